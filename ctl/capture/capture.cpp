// The capture commands show, save and plot (watch is in watch.cpp).
#include "ctl/capture/capture.h"

#include "ctl/output/maskcmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "ctl/capture/names.h"
#include "ctl/capture/notify.h"
#include "ctl/capture/store.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/figures.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"
#include "ctl/watch/host.h"

namespace ctl {

int TakeFromClipboard(ClipLibrary& library, std::uint32_t waitMs, Capture* capture) {
  std::string why;
  if (!library.Load(&why)) {
    Message(why);
    return kExitLibrary;
  }
  if (Interrupted()) return kExitInterrupted;
  Take take = library.TakeCapture(100, capture, &why);
  HeldClipboard clipboard;
  bool again = take == Take::kNone && clipboard.LookAgain();
  if (take == Take::kNone && waitMs > 0) {
    ClipboardNotifier notifier;
    notifier.Start();
    const DWORD start = GetTickCount();
    while (take == Take::kNone) {
      const DWORD spent = GetTickCount() - start;
      if (spent >= waitMs) break;
      // Notifications wake the wait; while another program holds the
      // clipboard with something on it, its closing sends none, so look
      // again at short intervals until it lets go.
      DWORD slice = waitMs - spent;
      if (again && slice > kHeldRetryMs) slice = kHeldRetryMs;
      const ClipboardNotifier::Wait w = notifier.WaitForChange(slice);
      if (w == ClipboardNotifier::kInterrupted) return kExitInterrupted;
      if (w == ClipboardNotifier::kTimeout && !again) break;
      if (w == ClipboardNotifier::kChanged) clipboard.Changed();
      again = false;
      if (CountClipboardFormats() != 0) {
        take = library.TakeCapture(10, capture, &why);
        again = take == Take::kNone && clipboard.LookAgain();
      }
    }
  }
  switch (take) {
    case Take::kTaken: return kExitDone;
    case Take::kNone: {
      std::string text = "no capture on the clipboard";
      if (waitMs > 0)
        text += " within " + std::to_string(waitMs / 1000) +
                (waitMs % 1000 ? "." + std::to_string(1000 + waitMs % 1000).substr(1) : "") + " s";
      if (clipboard.held()) text += " (another program holds the clipboard open)";
      Message(text);
      return kExitNoCapture;
    }
    case Take::kLibrary: Message(why); return kExitLibrary;
    case Take::kMemory: Message(why); return kExitNotStored;
  }
  return kExitNoCapture;
}

bool FlushToFile(void* file, const char* data, std::size_t n) {
  return static_cast<NewFile*>(file)->Write(data, n);
}

bool FlushToStdout(void*, const char* data, std::size_t n) { return WriteOut(data, n); }

int Usage(const char* command, const std::string& text) {
  Message(std::string(command) + ": " + text + "; scopectl --help");
  return kExitUsage;
}

bool WaitOf(const ParsedArgs& args, std::uint32_t* ms) {
  *ms = 0;
  const std::string* w = args.Value("--wait");
  return w == nullptr || ParseSeconds(*w, ms);
}

std::string WaitError(const ParsedArgs& args) {
  return "--wait " + Quoted(*args.Value("--wait")) + ": takes seconds, 0 to 86400";
}

Source::~Source() { std::free(fileBytes); }

// A record shorter than its header: the fields it lacks read as 0 in
// every form (as the viewer shows them), which is said once on stderr so
// that no one takes them for values the application wrote.
namespace {
void SayIfShort(const Record& r) {
  if (r.size > 0 && r.size < scope::kHeaderSize)
    Message("the record holds " + std::to_string(r.size) + (r.size == 1 ? " byte" : " bytes") + ", fewer than the " +
            std::to_string(scope::kHeaderSize) + " of its header: the fields it lacks are shown as 0, and it has no samples");
}
}  // namespace

int Obtain(const char* command, const ParsedArgs& args, ClipLibrary& library, Source* source,
           Record* record) {
  std::uint32_t waitMs = 0;
  if (!WaitOf(args, &waitMs)) return Usage(command, WaitError(args));
  if (args.positional.size() > 1) return Usage(command, Quoted(args.positional[1]) + " is one word too many: takes one FILE at most");
  if (args.positional.size() == 1) {
    if (args.Has("--keep") || args.Has("--wait"))
      return Usage(command, std::string(args.Has("--keep") ? "--keep" : "--wait") +
                                " applies to the clipboard, not to a FILE (" + Quoted(args.positional[0]) + ")");
    std::int32_t size = 0;
    std::string error;
    if (args.positional[0].empty()) return Usage(command, "FILE '' is empty: name a capture file");
    if (!ReadWholeFile(args.positional[0], &source->fileBytes, &size, &error)) {
      Message(error);
      return kExitNoCapture;
    }
    if (size == 0) {
      Message(args.positional[0] + " holds no capture record (0 bytes)");
      return kExitNoCapture;
    }
    *record = Record{source->fileBytes, size, false, 0, std::string()};
    SayIfShort(*record);
    return kExitDone;
  }
  const int code = TakeFromClipboard(library, waitMs, &source->capture);
  if (code != kExitDone) return code;
  source->fromClipboard = true;
  *record = source->capture.AsRecord();
  SayIfShort(*record);
  return kExitDone;
}

int Finish(const Source& source, bool keep, bool failed, const std::string& folder) {
  if (!source.fromClipboard) return failed ? kExitNotStored : kExitDone;
  if (failed) {
    RescueCapture(source.capture, folder);
    return kExitNotStored;
  }
  if (keep) {
    const PutBack put = PutBackOnClipboard(source.capture, nullptr);
    if (put == PutBack::kClipboardChanged)
      Message("--keep: not put back, another program has placed something on the clipboard meanwhile");
    else if (put != PutBack::kPlaced)
      Message("--keep: the capture could not be put back on the clipboard");
  }
  return kExitDone;
}

// When a file was last written (for a capture stored by save or watch:
// when it was taken); "" when that cannot be read.
std::string FileTimeText(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  SYSTEMTIME t;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &t))
    return std::string();
  return UtcOf(t);
}

bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The name of a path without its folder.
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// What Windows knows a file or folder by (its volume and file index): the
// same for every name of it (a short name, another drive letter, \\?\).
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId& o) const { return volume == o.volume && high == o.high && low == o.low; }
};
bool IdOf(const std::string& path, FileId* id) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (ok) *id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return ok;
}

// Whether two names name one file or folder: by their text, else by what
// Windows knows them by (both must exist for that).
bool SameFile(const std::string& a, const std::string& b) {
  if (SamePlace(a) == SamePlace(b)) return true;
  FileId x, y;
  return IdOf(a, &x) && IdOf(b, &y) && x == y;
}

}  // namespace

bool NamesAnInput(const std::string& out, const std::vector<std::string>& inputs) {
  const std::string full = FullPath(out), folder = FolderOf(full);
  // The name the file goes by (a short name of an existing one in full).
  std::string name = NameOf(full);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(full.c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    name = found.cFileName;
    FindClose(h);
  }
  const char* const kRunFiles[] = {"index.csv", "index.journal", "events.ndjson", "events.journal", "watch.spool"};
  bool runFile = CaptureNumberOf(name) != 0 ||
                 (name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".bin") == 0);
  for (const char* f : kRunFiles) runFile |= lstrcmpiA(name.c_str(), f) == 0;
  for (const std::string& in : inputs) {
    if (SameFile(in, out)) return true;
    // A file of the run: in the folder given, or in the folder of a capture
    // given.
    if (runFile && SameFile(IsFolder(in) ? in : FolderOf(FullPath(in)), folder)) return true;
  }
  return false;
}

// The *.bin files of a folder, by name.
bool CapturesIn(const std::string& dir, std::vector<std::string>* paths, std::string* error) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(JoinPath(dir, "*.bin").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true;
    *error = "cannot list " + dir + ": " + ErrorText(e);
    return false;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) paths->push_back(JoinPath(dir, found.cFileName));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  std::sort(paths->begin(), paths->end());
  return true;
}

int ReadScaleOption(const char* command, const ParsedArgs& args, Scale* scale) {
  std::string error;
  if (const std::string* s = args.Value("--scale"))
    if (!ParseScale(*s, scale, &error)) return Usage(command, error);
  if (const std::string* unit = args.Value("--unit")) {
    if (!scale->on) return Usage(command, "--unit " + Quoted(*unit) + " names the unit of --scale A,B, which is not given");
    scale->unit = *unit;
    scale->unitUtf8 = AnsiToUtf8(*unit);
  }
  return kExitDone;
}

bool CaptureFilesOf(const std::vector<std::string>& words, std::vector<std::string>* paths, std::string* error) {
  for (const std::string& p : words) {
    if (IsFolder(p)) {
      if (!CapturesIn(p, paths, error)) return false;
    } else {
      paths->push_back(p);
    }
  }
  return true;
}

namespace {

const OptionSpec kShowOptions[] = {{"--as", true}, {"--keep", false}, {"--wait", true}, {"--from-trigger", false}};
const OptionSpec kSaveOptions[] = {{"--keep", false}, {"--wait", true}};
const OptionSpec kPlotOptions[] = {{"--svg", true},           {"--keep", false},  {"--wait", true},
                                   {"--from-trigger", false}, {"--limits", true}, {"--mask", true}};

int Show(const ParsedArgs& args) {
  const std::string* as = args.Value("--as");
  const std::string form = as != nullptr ? *as : "report";
  if (form != "report" && form != "csv" && form != "json")
    return Usage("show", "--as " + Quoted(form) + ": takes report, csv or json");
  if (args.Has("--from-trigger") && form != "csv")
    return Usage("show", "--from-trigger applies to --as csv, not --as " + Quoted(form));
  ClipLibrary library;
  Source source;
  Record record{};
  const int code = Obtain("show", args, library, &source, &record);
  if (code != kExitDone) return code;
  Sink out(FlushToStdout, nullptr);
  if (form == "report") out.Put(ReportText(record));
  else if (form == "csv") WriteCsv(record, out, args.Has("--from-trigger"));
  else WriteJson(record, out);
  const bool failed = !out.Finish();
  if (failed) Message("cannot write to stdout: " + ErrorText(GetLastError()));
  return Finish(source, args.Has("--keep"), failed, "");
}

// Writes the text of `write` into a new file that then replaces target.
template <typename Writer>
bool StoreText(const std::string& target, Writer write, std::string* error) {
  NewFile file;
  if (!file.CreateBeside(target, error)) return false;
  Sink sink(FlushToFile, &file);
  // A writer that returns false has put its reason in *error: the new
  // file is dropped and target stays as it was.
  if constexpr (std::is_same_v<decltype(write(sink)), bool>) {
    if (!write(sink)) return false;
  } else {
    write(sink);
  }
  sink.Finish();
  return file.Close(error, true) && file.MoveTo(target, true, error);
}

int Save(const ParsedArgs& args) {
  if (args.positional.size() != 1) return Usage("save", WordCountError(args.positional, "FILE"));
  std::uint32_t waitMs = 0;
  if (!WaitOf(args, &waitMs)) return Usage("save", WaitError(args));
  const std::string& target = args.positional[0];
  if (target.empty()) return Usage("save", "FILE '' is empty: name the file to store the capture in");
  ClipLibrary library;
  Source source;
  const int code = TakeFromClipboard(library, waitMs, &source.capture);
  if (code != kExitDone) return code;
  source.fromClipboard = true;
  std::string error;
  const bool stored = StoreText(
      target,
      [&](Sink& s) { s.Put(reinterpret_cast<const char*>(source.capture.bytes),
                           static_cast<std::size_t>(source.capture.size)); },
      &error);
  if (!stored) Message(error);
  return Finish(source, args.Has("--keep"), !stored, FolderOf(target));
}

// A file's first bytes (up to a header's) and its size, for an overlay's
// axes before its samples are read.
bool ReadHead(const std::string& path, OverlayHead* head, std::string* error) {
  return ReadFileStart(path, head->header, sizeof head->header, &head->size, error);
}

// plot FILE FILE... or plot DIR: every capture in one picture.
int PlotOverlay(const ParsedArgs& args, const std::string& out, const SvgOptions& options) {
  if (args.Has("--keep") || args.Has("--wait"))
    return Usage("plot", "--keep and --wait apply to the clipboard, not to files");
  std::vector<std::string> paths;
  std::string error;
  if (!CaptureFilesOf(args.positional, &paths, &error)) {
    Message(error);
    return kExitNoCapture;
  }
  if (paths.empty()) {
    Message("plot: no capture files (*.bin) in " + args.positional[0]);
    return kExitNoCapture;
  }
  // The headers first, for the axes; then the captures one at a time, so
  // that only one is in memory.
  std::vector<OverlayHead> heads(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!ReadHead(paths[i], &heads[i], &error)) {
      Message(error);
      return kExitNoCapture;
    }
    if (heads[i].size == 0) {
      Message(paths[i] + " holds no capture record (0 bytes)");
      return kExitNoCapture;
    }
    heads[i].time = FileTimeText(paths[i]);
    heads[i].name = NameOf(paths[i]);
  }
  bool unread = false;  // a capture could not be read: nothing is written
  auto draw = [&](Sink& s) {
    OverlaySvg overlay(heads, options, s);
    for (const std::string& path : paths) {
      std::uint8_t* bytes = nullptr;
      std::int32_t size = 0;
      if (!ReadWholeFile(path, &bytes, &size, &error)) {
        unread = true;
        return false;
      }
      overlay.Add(Record{bytes, size, false, 0, std::string()});
      std::free(bytes);
    }
    overlay.Finish();
    return true;
  };
  bool ok;
  if (out == "-") {
    Sink sink(FlushToStdout, nullptr);
    ok = draw(sink);
    if (ok) {
      ok = sink.Finish();
      if (!ok) error = "cannot write to stdout: " + ErrorText(GetLastError());
    }
  } else {
    ok = StoreText(out, draw, &error);
  }
  if (!ok) Message(error);
  return ok ? kExitDone : unread ? kExitNoCapture : kExitNotStored;
}

int Plot(const ParsedArgs& args) {
  const std::string* out = args.Value("--svg");
  if (out == nullptr) return Usage("plot", "needs --svg OUT (- for stdout)");
  if (out->empty()) return Usage("plot", "--svg '': needs a file name OUT (- for stdout)");
  SvgOptions options;
  options.fromTrigger = args.Has("--from-trigger");
  std::vector<Limit> limits;
  std::string error;
  if (const std::string* spec = args.Value("--limits")) {
    if (!ParseLimits(*spec, &limits, &error)) return Usage("plot", error);
    options.limits = &limits;
  }
  Mask mask;
  bool masked = false;
  if (const int code = ReadMaskOption("plot", args, &mask, &masked)) return code;
  if (masked) options.mask = &mask;
  // The picture never takes the place of what it draws (a capture, a
  // run's file, the mask).
  std::vector<std::string> inputs = args.positional;
  if (const std::string* m = args.Value("--mask")) inputs.push_back(*m);
  if (*out != "-" && NamesAnInput(*out, inputs))
    return Usage("plot", "--svg " + Quoted(*out) + " names a file plot reads: give the picture a name of its own");
  if (args.positional.size() > 1 || (args.positional.size() == 1 && IsFolder(args.positional[0])))
    return PlotOverlay(args, *out, options);
  ClipLibrary library;
  Source source;
  Record record{};
  const int code = Obtain("plot", args, library, &source, &record);
  if (code != kExitDone) return code;
  const std::vector<SvgTrace> traces = {
      SvgTrace{record, source.fromClipboard ? NowUtc() : FileTimeText(args.positional[0]),
               source.fromClipboard ? std::string() : NameOf(args.positional[0])}};
  bool ok;
  if (*out == "-") {
    Sink sink(FlushToStdout, nullptr);
    WritePlotSvg(traces, options, sink);
    ok = sink.Finish();
    if (!ok) error = "cannot write to stdout: " + ErrorText(GetLastError());
  } else {
    ok = StoreText(*out, [&](Sink& s) { WritePlotSvg(traces, options, s); }, &error);
  }
  if (!ok) Message(error);
  return Finish(source, args.Has("--keep"), !ok, *out == "-" ? "" : FolderOf(*out));
}

}  // namespace

const Command kShowCommand = {"show", kShowOptions, 4, Show};
const Command kSaveCommand = {"save", kSaveOptions, 2, Save};
const Command kPlotCommand = {"plot", kPlotOptions, sizeof kPlotOptions / sizeof *kPlotOptions, Plot};

}  // namespace ctl
