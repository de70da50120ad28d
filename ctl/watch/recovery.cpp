#include "ctl/watch/recovery.h"

#include <algorithm>
#include <cstdlib>

#include "ctl/cmdline.h"
#include "ctl/output/quoting.h"
#include "ctl/watch/journal.h"

namespace ctl {

RecoveryPlan PlanRecovery(const std::string& indexText, const std::string& journalText,
                          const std::vector<std::uint32_t>& pending, const std::vector<std::uint32_t>& spooled,
                          std::vector<FolderFile> files, unsigned forms) {
  RecoveryPlan plan;
  std::vector<std::uint32_t> indexed = IndexedSequences(indexText);
  // Lines this run has waiting (the journal holds them too): appended by
  // the worker, not here.
  indexed.insert(indexed.end(), pending.begin(), pending.end());
  auto has = [](const std::vector<std::uint32_t>& v, std::uint32_t n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  // The journal's whole lines, each once, and none the index has.
  const std::string text = IndexHeaderText() + journalText;
  std::size_t at = text.find('\n') + 1;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end + 1 - at);
    const auto seq = IndexedSequences(IndexHeaderText() + line);
    if (seq.empty() || has(indexed, seq[0])) continue;
    indexed.push_back(seq[0]);
    plan.journalLines += line;
  }
  // Newest first: a form that a later capture has is one the run stored.
  std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.number > b.number; });
  unsigned later = 0;
  for (const FolderFile& f : files) {
    if (has(spooled, f.number)) continue;
    if (!(f.forms & kFormBin)) {
      later |= f.forms;
      continue;
    }
    const bool unindexed = !has(indexed, f.number);
    const unsigned wanted = (later | (unindexed ? forms : 0)) & ~kFormBin & ~f.forms;
    if (wanted != 0) plan.toMake.push_back({f.number, wanted});
    later |= f.forms;
    if (!unindexed) continue;
    plan.fromBin.push_back(f.number);
    indexed.push_back(f.number);
  }
  std::reverse(plan.fromBin.begin(), plan.fromBin.end());
  std::sort(indexed.begin(), indexed.end());
  plan.indexed = indexed;
  return plan;
}

std::string RowsInOrder(const std::string& lines) {
  std::vector<std::string> rows = CsvRows(lines);  // a Label's line break stays in its row
  std::stable_sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
    return std::strtoul(a.c_str(), nullptr, 10) < std::strtoul(b.c_str(), nullptr, 10);
  });
  std::string sorted;
  for (const std::string& r : rows) sorted += r;
  return sorted;
}

}  // namespace ctl
