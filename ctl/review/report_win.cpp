#include "ctl/review/report_win.h"

#include <windows.h>

#include <cstdlib>

#include "ctl/capture/capture.h"
#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/plot.h"
#include "ctl/watch/host.h"

namespace ctl {
namespace {

// The capture files to draw, and what the report gathers.
class Gather : public RunObserver {
 public:
  Gather(ReportData* data, const std::vector<std::string>& dirs) : data_(data), dirs_(dirs) {}
  void Capture(const CaptureFacts&, const CaptureRef& ref, const Figures& shown, const Verdict& v,
               const std::string& binPath, const Record* record) override {
    // The overlay's head: from the record read, else from the file's first
    // bytes (which also tell whether the .bin is still there).
    OverlayHead head{};
    bool there = record != nullptr;
    if (there) {
      head = OverlayHead::Of(*record, ref.utc, ref.file);
    } else {
      std::string ignored;
      there = ReadFileStart(binPath, head.header, sizeof head.header, &head.size, &ignored) && head.size > 0;
      head.time = ref.utc;
      head.name = ref.file;
    }
    const bool failing = v.judged && !v.pass && data_->failing().size() < ReportData::kFailingDrawn;
    const std::string svg = ref.file.size() > 4 ? ref.file.substr(0, ref.file.size() - 4) + ".svg" : ref.file;
    data_->Capture(ref, shown, v, failing && FolderHas(dirs_[ref.folder], svg));
    if (failing) failingBins_.push_back(there ? binPath : std::string());
    if (there) {
      bins_.push_back(binPath);
      heads_.push_back(std::move(head));
    }
  }
  void Event(const EventFacts& e, std::size_t folder) override { data_->AddEvent(e, folder, dirs_.size()); }

  std::vector<std::string> bins_, failingBins_;
  std::vector<OverlayHead> heads_;

 private:
  ReportData* data_;
  const std::vector<std::string>& dirs_;
};

}  // namespace

int WriteReport(const std::vector<std::string>& inputs, const WalkOptions& walk, const std::string& htmlPath,
                ReportInput input, const Scale& scale) {
  std::vector<std::string> dirs;
  for (const std::string& i : inputs) dirs.push_back(PlaceOf(i));
  // The report never takes the place of what it reports on: a run's own
  // file (its index, log, spool, a capture) or a capture file given.
  if (NamesAnInput(htmlPath, inputs)) {
    Message("report: --html " + htmlPath + " names a file of the run it reports on: give the report a name of its own");
    return kExitUsage;
  }
  Statistics stats(scale, input.limits);
  ReportData data;
  Gather gather(&data, dirs);
  if (const int code = WalkRuns(inputs, walk, &stats, &gather)) return code;

  // Links from the report's folder, so that the report works wherever the
  // folders go together.
  const std::string reportDir = FolderOf(FullPath(htmlPath));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    input.folders.push_back(AnsiToUtf8(inputs[i]));
    input.links.push_back(FolderHref(AnsiToUtf8(reportDir.empty() ? FullPath(".") : reportDir),
                                     AnsiToUtf8(FullPath(dirs[i]))));
  }
  // Links only to files that are there (a budget may have removed a
  // capture whose figures the index still holds).
  for (const GroupStats& g : stats.groups())
    for (const FigureStats& f : g.figures)
      for (const CaptureRef* r : {&f.minAt, &f.maxAt}) {
        if (f.n == 0 || r->file.size() <= 4) continue;
        if (FolderHas(dirs[r->folder], r->file)) input.withBin.push_back({r->folder, r->sequence});
        if (FolderHas(dirs[r->folder], r->file.substr(0, r->file.size() - 4) + ".svg"))
          input.withSvg.push_back({r->folder, r->sequence});
      }
  // The failing captures' small pictures.
  for (std::size_t i = 0; i < data.failing().size() && i < gather.failingBins_.size(); ++i) {
    std::uint8_t* bytes = nullptr;
    std::int32_t size = 0;
    std::string ignored;
    if (!gather.failingBins_[i].empty() && ReadWholeFile(gather.failingBins_[i], &bytes, &size, &ignored)) {
      data.failing()[i].picture = SmallTraceSvg(Record{bytes, size, false, 0, std::string()}, 240, 60, true);
      std::free(bytes);
    }
  }
  // The run in one picture, as plot DIR draws it: the heads first (the
  // axes), then one capture at a time.
  std::string overlay;
  if (!gather.bins_.empty()) {
    const std::vector<OverlayHead>& heads = gather.heads_;
    bool ok = true;
    {
      StringSink svg;
      SvgOptions options;
      options.limits = input.limits.empty() ? nullptr : &input.limits;
      {
        OverlaySvg picture(heads, options, svg.sink);
        for (const std::string& path : gather.bins_) {
          std::uint8_t* bytes = nullptr;
          std::int32_t size = 0;
          std::string ignored;
          if (!ReadWholeFile(path, &bytes, &size, &ignored)) {
            ok = false;
            break;
          }
          picture.Add(Record{bytes, size, false, 0, std::string()});
          std::free(bytes);
        }
        if (ok) picture.Finish();
      }
      svg.sink.Finish();
      if (ok) overlay = svg.text;
    }
    if (!ok) Message("report: a capture file could not be read again: the run is not drawn in one picture");
  }
  NewFile file;
  std::string error;
  bool written = file.CreateBeside(htmlPath, &error);
  if (written) {
    Sink sink(FlushToFile, &file);
    WriteReportHtml(stats, data, input, overlay, sink);
    sink.Finish();
    written = file.Close(&error, true) && file.MoveTo(htmlPath, true, &error);
  }
  if (!written) {
    Message(error);
    return kExitNotStored;
  }
  return stats.judged() && stats.failed() > 0 ? kExitLimits : kExitDone;
}

}  // namespace ctl
