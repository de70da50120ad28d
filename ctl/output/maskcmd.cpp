// mask make: a mask from golden captures (files, or a folder's .bin), and
// the mask a --mask FILE names, for measure and plot.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ctl/capture/capture.h"
#include "ctl/capture/store.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/mask.h"
#include "ctl/output/quoting.h"
#include "ctl/output/maskcmd.h"
#include "ctl/watch/host.h"

namespace ctl {

bool LoadMask(const std::string& path, Mask* mask, std::string* error) {
  std::string text;
  if (path.empty() || !ReadTextFile(path, &text)) {
    *error = "cannot read the mask file";
    return false;
  }
  return ReadMask(text, mask, error);
}

int ReadMaskOption(const char* command, const ParsedArgs& args, Mask* mask, bool* given) {
  *given = false;
  const std::string* path = args.Value("--mask");
  if (path == nullptr) return kExitDone;
  std::string error;
  if (!LoadMask(*path, mask, &error)) return Usage(command, "--mask " + Quoted(*path) + ": " + error);
  *given = true;
  return kExitDone;
}

namespace {

const OptionSpec kMaskOptions[] = {{"--out", true}, {"--tolerance", true}, {"--scale", true}, {"--unit", true}};

int MaskMake(const ParsedArgs& args) {
  if (args.positional.empty() || args.positional[0] != "make")
    return Usage("mask", "takes make GOLDEN... --out FILE");
  const std::string* out = args.Value("--out");
  if (out == nullptr || out->empty()) return Usage("mask", "make needs --out FILE (the mask to write)");
  if (*out == "-") return Usage("mask", "--out -: a mask is a file that measure, plot and watch read; give it a name");
  const std::vector<std::string> words(args.positional.begin() + 1, args.positional.end());
  for (const std::string& p : words)
    if (p.empty()) return Usage("mask", "an empty GOLDEN '': name a capture file or a folder");
  std::vector<std::string> goldens;
  std::string error;
  if (!CaptureFilesOf(words, &goldens, &error)) {
    Message(error);
    return kExitNoCapture;
  }
  if (goldens.empty())
    return args.positional.size() > 1 ? (Message("mask make: no capture files (*.bin) in " + args.positional[1]), kExitNoCapture)
                                      : Usage("mask", "make needs GOLDEN... (capture files, or a folder of them)");
  // Each golden once however it is named, and never the mask itself.
  {
    std::vector<std::string> once, places;
    for (const std::string& g : goldens) {
      const std::string place = SamePlace(g);
      if (std::find(places.begin(), places.end(), place) != places.end()) continue;
      places.push_back(place);
      once.push_back(g);
    }
    goldens.swap(once);
    if (NamesAnInput(*out, words))
      return Usage("mask", "--out " + Quoted(*out) + " names a golden capture or a file of their run: give the "
                                                     "mask a name of its own");
  }
  double level = 0;
  std::int64_t samples = 0;
  if (const std::string* t = args.Value("--tolerance"))
    if (!ParseTolerance(*t, &level, &samples, &error)) return Usage("mask", error);
  Scale scale;
  if (const int code = ReadScaleOption("mask", args, &scale)) return code;
  // A tolerance in the scaled unit is so many raw counts.
  const double levelRaw = scale.on ? level / std::fabs(scale.a) : level;
  MaskMaker maker;
  for (const std::string& path : goldens) {
    std::uint8_t* bytes = nullptr;
    std::int32_t size = 0;
    if (!ReadWholeFile(path, &bytes, &size, &error)) {
      Message(error);
      return kExitNoCapture;
    }
    const Record r{bytes, size, false, 0, std::string()};
    const bool added = size > 36 &&
                       maker.Add(r, Mask::Source{AnsiToUtf8(NameOf(path)), Latin1ToUtf8(Header(r).r.Label),
                                                 FileTimeText(path)},
                                 &error);
    std::free(bytes);
    if (size <= 36) {
      Message(path + " holds no samples (" + std::to_string(size) + " bytes)");
      return kExitNoCapture;
    }
    if (!added) {
      Message("mask make: " + path + " is " + error + "; a mask is made from captures of one setting only");
      return kExitUsage;
    }
  }
  const Mask mask = maker.Finish(level, levelRaw, samples, scale.on ? scale.unitUtf8.empty() ? "scaled" : scale.unitUtf8 : "");
  NewFile file;
  bool ok = file.CreateBeside(*out, &error);
  if (ok) {
    Sink sink(FlushToFile, &file);
    WriteMask(mask, sink);
    sink.Finish();
    ok = file.Close(&error, true) && file.MoveTo(*out, true, &error);
  }
  if (!ok) {
    Message(error);
    return kExitNotStored;
  }
  Message("mask of " + std::to_string(maker.count()) + (maker.count() == 1 ? " capture" : " captures") + ", " +
          std::to_string(mask.lo.size()) + " samples, tolerance " + DoubleText(level) +
          (scale.on ? " " + (scale.unit.empty() ? std::string("(scaled)") : scale.unit) + " (" + DoubleText(levelRaw) + " raw)"
                    : std::string(" raw")) +
          " and " + std::to_string(samples) + (samples == 1 ? " sample" : " samples") + ": " + *out);
  return kExitDone;
}

}  // namespace

const Command kMaskCommand = {"mask", kMaskOptions, sizeof kMaskOptions / sizeof *kMaskOptions, MaskMake};

}  // namespace ctl
