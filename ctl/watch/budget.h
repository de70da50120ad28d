// watch's disk budget and folders (pure): sizes as the command line gives
// them, whether the next capture fits the limits, which of the oldest
// captures rotation removes to make it fit, and the folders to create for
// a DIR whose parents are missing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


namespace ctl {

// "500", "64K", "1.5G", "2MB", "10 GiB" (case ignored): bytes, with
// K = 1024, M = 1024^2, G = 1024^3; a fraction is cut to whole bytes.
// False for anything else, and above 2^62 bytes.
bool ParseSize(const std::string& text, std::uint64_t* bytes);

// "512 bytes", "64.0 KB", "1.2 GB" (1024-based, one decimal, cut).
std::string SizeText(std::uint64_t bytes);

// The limits; 0 for "no limit".
struct BudgetLimits {
  std::uint64_t maxCaptures = 0;
  std::uint64_t maxBytes = 0;  // the captures' files together
  std::uint64_t minFree = 0;   // free space that stays on DIR's disk
  bool rotate = false;         // remove the oldest captures instead of stopping
  bool Any() const { return maxCaptures != 0 || maxBytes != 0 || minFree != 0; }
};

// A capture in the folder: its sequence and the bytes of all its files.
struct FolderCapture {
  std::uint32_t sequence;
  std::uint64_t bytes;
};

enum class BudgetLimit { kNone, kCaptures, kBytes, kFree };

// "--max-captures 100", "--max-bytes 1.0 GB", "--min-free 500.0 MB".
std::string LimitText(BudgetLimit limit, const BudgetLimits& limits);

struct BudgetPlan {
  // kNone: store after removing the `remove` oldest; else the limit that
  // stops the store (with rotation: even after removing every capture).
  BudgetLimit stop = BudgetLimit::kNone;
  std::size_t remove = 0;
};

// The captures in the folder by sequence, oldest first.
class FolderCaptures {
 public:
  // Adds bytes to the capture `sequence` (one call per file).
  void Add(std::uint32_t sequence, std::uint64_t bytes);
  // Takes the n oldest off the list and returns them.
  std::vector<FolderCapture> TakeOldest(std::size_t n);
  const std::vector<FolderCapture>& list() const { return list_; }

 private:
  std::vector<FolderCapture> list_;
};

// Whether a capture of newBytes fits beside `inFolder` (oldest first) with
// freeBytes free on the disk (UINT64_MAX: unknown): at most maxCaptures
// captures and maxBytes bytes once it is stored, and at least minFree
// free. A limit reached exactly still fits.
BudgetPlan PlanStore(const BudgetLimits& limits, const std::vector<FolderCapture>& inFolder,
                     std::uint64_t newBytes, std::uint64_t freeBytes);

// The folders that make up path, each parent before its child, to be
// created in turn where missing: "D:\lab\run1" gives "D:\lab" and
// "D:\lab\run1". The root of a drive, a UNC share (\\server\share) and a
// \\?\ prefix are not among them; both separators are taken, repeated
// ones and a trailing one ignored.
std::vector<std::string> FolderChain(const std::string& path);

}  // namespace ctl
