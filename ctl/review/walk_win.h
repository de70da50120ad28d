// Reading what runs left (Win32, thin over reading.h): every capture of
// the folders (index.csv's rows with the figures a run that measured wrote
// there, else each .bin through the figures of measure) and .bin files
// given, and each line of the folders' event logs, one at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/record.h"
#include "ctl/review/reading.h"
#include "ctl/review/stats.h"

namespace ctl {

// What the walk hands on besides the statistics (the report's pictures).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A capture within the time asked for: its facts, its figures as shown
  // and its verdict, the path of its .bin, and the record when the walk
  // read it for its figures (null when they came from the index: the .bin
  // may then be gone).
  virtual void Capture(const CaptureFacts& facts, const CaptureRef& ref, const Figures& shown, const Verdict& v,
                       const std::string& binPath, const Record* record) = 0;
  virtual void Event(const EventFacts& e, std::size_t folder) = 0;
};

struct WalkOptions {
  std::string since, until;  // stamps (ParseTimeBound), "" for no bound
};

// Reads the inputs into *stats (and the observer, when given), each place
// once however it is named. Returns an exit code: 0, 1 with the message
// said (an input that is no folder or file, a folder without captures,
// nothing within the times asked for) or 2 (a file that is no .bin).
int WalkRuns(const std::vector<std::string>& inputs, const WalkOptions& options, Statistics* stats,
             RunObserver* observer);

// The folder of an input: itself, or a file's folder ("." for a bare name).
std::string PlaceOf(const std::string& input);

// Whether the folder holds that file.
bool FolderHas(const std::string& dir, const std::string& name);

}  // namespace ctl
