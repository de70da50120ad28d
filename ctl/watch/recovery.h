// What a watch finds left by an earlier one that ended hard (pure): from
// what the index, the index journal and the files in the folder say, the
// lines to append, the captures whose line is made from their .bin, and
// the forms to make. The Windows half (Folder::FinishIndex) reads the
// files and applies the plan.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ctl {

// A capture in the folder and the forms it has (kForm* bits).
struct FolderFile {
  std::uint32_t number;
  unsigned forms;
};

struct RecoveryPlan {
  // Whole lines of index.journal that the index lacks, each once.
  std::string journalLines;
  // Captures with a .bin and no line anywhere: their line is made from the
  // .bin (ascending).
  std::vector<std::uint32_t> fromBin;
  // Forms to make (without the .bin): those a run asked for, for a capture
  // without its line, and those a later capture has; newest first.
  std::vector<std::pair<std::uint32_t, unsigned>> toMake;
  // Every sequence with a line once the plan is applied (sorted).
  std::vector<std::uint32_t> indexed;
};

// indexText, journalText: the files' bytes ("" when missing); pending:
// this run's lines still waiting; spooled: captures in the spool (stored by
// the worker, left alone here); files: the captures in the folder; forms:
// what this run stores.
RecoveryPlan PlanRecovery(const std::string& indexText, const std::string& journalText,
                          const std::vector<std::uint32_t>& pending, const std::vector<std::uint32_t>& spooled,
                          std::vector<FolderFile> files, unsigned forms);

// Index rows in ascending sequence (each row ends with its line break).
std::string RowsInOrder(const std::string& lines);

}  // namespace ctl
