// watch's index journal (pure): the index lines that wait to be appended
// to index.csv, in order, and what a single append writes so that the
// index stays a table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/trigger/trigger_settings.h"

namespace ctl {

// watch's header row of index.csv (with its CR LF): its own columns (the
// record's, then the trigger settings'), then the figure columns of a run
// that measures (extra: "" or the figures' CSV header without a leading
// comma).
std::string IndexHeaderText(const std::string& extra = std::string());
// The same header as an earlier scopectl wrote it, without the trigger
// settings' columns ("" for a header that is not watch's).
std::string EarlierHeaderText(const std::string& header);

enum class IndexStart {
  kEmpty,    // no index yet (or an empty file): the header goes first
  kOurs,     // begins with this run's header
  kEarlier,  // this run's header as an earlier scopectl wrote it (without
             // the trigger settings): continued in that form
  kOtherColumns,  // a watch index with other figure columns (measured or not)
  kForeign,  // begins with something else: watch does not append to it
};
// head: the file's first bytes (at least the header's length when the file
// is that long); header: this run's.
IndexStart CheckIndexStart(const std::string& head, const std::string& header = IndexHeaderText());

// Index lines of this run's header (with the trigger settings' columns)
// in the form of the earlier header EarlierHeaderText gives: those four
// fields taken out. Lines of any other length stay as they are.
std::string InEarlierForm(const std::string& lines, const std::string& header);

// The text one append writes: the header into an empty index, a line
// break first when the file's last line lacks one, then the lines.
std::string AppendText(std::uint64_t fileSize, char lastByte, const std::string& lines,
                       const std::string& header = IndexHeaderText());

// The sequence numbers of an index's rows (the first field of every line
// after the header that begins with digits).
std::vector<std::uint32_t> IndexedSequences(const std::string& text);

// The time column of the index row of that sequence ("" when none).
std::string IndexedTime(const std::string& text, std::uint32_t sequence);
// The trigger settings' columns of that row, found by the header's names
// (none known when the index has no such columns or no such row).
TriggerFields IndexedTrigger(const std::string& text, std::uint32_t sequence);
// The format and format_name columns of that row; false when the row has
// no format (a capture recovered from its .bin alone) or there is no row.
bool IndexedFormat(const std::string& text, std::uint32_t sequence, std::uint32_t* format, std::string* name);

// Index lines waiting to be appended, and whether a wait is going on (so
// that a wait is announced once when it starts and once when it ends).
class IndexJournal {
 public:
  void Add(const std::string& line) {
    pending_ += line;
    ++count_;
  }
  const std::string& pending() const { return pending_; }
  std::size_t count() const { return count_; }
  bool waiting() const { return waiting_; }
  // The index could not be opened: true when this starts a wait.
  bool Held() {
    const bool starts = !waiting_;
    waiting_ = true;
    return starts;
  }
  // Every pending line was appended: true when this ends a wait.
  bool Appended() {
    pending_.clear();
    count_ = 0;
    const bool ends = waiting_;
    waiting_ = false;
    return ends;
  }

 private:
  std::string pending_;
  std::size_t count_ = 0;
  bool waiting_ = false;
};

}  // namespace ctl
