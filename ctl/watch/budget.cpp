#include "ctl/watch/budget.h"

#include <algorithm>

#include "ctl/cmdline.h"
#include "ctl/output/plot.h"

namespace ctl {

namespace {

// Changes A to Z only, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::uint64_t kSizeCeiling = std::uint64_t{1} << 62;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Takes digits, an optional fraction, spaces and a unit in either case; *bytes is written only on
// success. "1.5 KB" gives whole 1, fraction 5 and scale 10, so 1024 + 5 * 1024 / 10 = 1536.
bool ParseSize(const std::string& text, std::uint64_t* bytes) {
  std::size_t i = 0;
  std::uint64_t whole = 0;
  const std::size_t digitsFrom = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
    if (whole > kSizeCeiling) return false;
  }
  // A number must start with a digit: ".5" is refused, and so is "1." further down.
  if (i == digitsFrom) return false;
  // Up to 9 digits of a fraction count; more would be below a byte anyway.
  std::uint64_t fraction = 0, scale = 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fractionFrom = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (scale < 1000000000) {
        fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
        scale *= 10;
      }
    }
    if (i == fractionFrom) return false;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint64_t unit = 1;
  std::string rest;
  for (; i < text.size(); ++i) rest += Lower(text[i]);
  // "k", "kb" and "kib" all mean 1024. Whatever is left after the unit, as the "x" of "kx", makes
  // the text invalid.
  if (!rest.empty() && (rest[0] == 'k' || rest[0] == 'm' || rest[0] == 'g')) {
    unit = rest[0] == 'k' ? 1024 : rest[0] == 'm' ? 1024 * 1024 : 1024 * 1024 * 1024;
    rest.erase(0, 1);
    if (rest == "b" || rest == "ib") rest.clear();
  } else if (rest == "b") {
    rest.clear();
  }
  if (!rest.empty()) return false;
  // Dividing the ceiling instead of multiplying first keeps whole * unit from wrapping.
  if (whole > kSizeCeiling / unit) return false;
  // fraction < scale <= 10^9 and unit <= 2^30: the product stays below 2^60.
  const std::uint64_t total = whole * unit + fraction * unit / scale;
  // The fraction can still lift a whole part that just fitted over the ceiling.
  if (total > kSizeCeiling) return false;
  *bytes = total;
  return true;
}

// Rounds down to a tenth: 1535 bytes give 10 + 511 * 10 / 1024 = 14 tenths, "1.4 KB". TB is the
// last unit, so larger sizes just get more digits.
std::string SizeText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  std::uint64_t unit = 1024;
  int u = 0;
  while (u < 3 && bytes / unit >= 1024) unit *= 1024, ++u;
  const std::uint64_t tenths = bytes / unit * 10 + bytes % unit * 10 / unit;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[u];
}

std::string LimitText(BudgetLimit limit, const BudgetLimits& limits) {
  switch (limit) {
    case BudgetLimit::kCaptures: return "--max-captures " + std::to_string(limits.maxCaptures);
    case BudgetLimit::kBytes: return "--max-bytes " + SizeText(limits.maxBytes);
    case BudgetLimit::kFree: return "--min-free " + SizeText(limits.minFree);
    case BudgetLimit::kNone: break;
  }
  return "";
}

void FolderCaptures::Add(std::uint32_t sequence, std::uint64_t bytes) {
  auto at = std::lower_bound(list_.begin(), list_.end(), sequence,
                             [](const FolderCapture& c, std::uint32_t s) { return c.sequence < s; });
  if (at != list_.end() && at->sequence == sequence) at->bytes += bytes;
  else list_.insert(at, FolderCapture{sequence, bytes});
}

std::vector<FolderCapture> FolderCaptures::TakeOldest(std::size_t n) {
  if (n > list_.size()) n = list_.size();
  std::vector<FolderCapture> taken(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(n));
  list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(n));
  return taken;
}

BudgetPlan PlanStore(const BudgetLimits& limits, const std::vector<FolderCapture>& inFolder,
                     std::uint64_t newBytes, std::uint64_t freeBytes) {
  std::uint64_t folderBytes = 0;
  for (const FolderCapture& c : inFolder) folderBytes += c.bytes;
  const bool freeKnown = freeBytes != UINT64_MAX;
  // The first limit that a store breaks after removing the k oldest
  // (removing also gives their bytes back to the disk).
  std::uint64_t removed = 0;
  BudgetPlan plan;
  for (std::size_t k = 0;; ++k) {
    BudgetLimit broken = BudgetLimit::kNone;
    if (limits.maxCaptures != 0 && inFolder.size() - k + 1 > limits.maxCaptures)
      broken = BudgetLimit::kCaptures;
    else if (limits.maxBytes != 0 && folderBytes - removed + newBytes > limits.maxBytes)
      broken = BudgetLimit::kBytes;
    else if (limits.minFree != 0 && freeKnown && freeBytes + removed < limits.minFree + newBytes)
      broken = BudgetLimit::kFree;
    if (broken == BudgetLimit::kNone) {
      plan.remove = k;
      return plan;
    }
    if (!limits.rotate || k == inFolder.size()) {
      plan.stop = broken;
      return plan;
    }
    removed += inFolder[k].bytes;
  }
}

// Lists the folders outermost first, so creating them in order makes each parent before its child:
// "C:\a\b" gives "C:\a" and "C:\a\b".
std::vector<std::string> FolderChain(const std::string& path) {
  std::size_t start = 0;  // where the first folder name begins
  // Tested first, because this prefix also begins with two backslashes and would pass for a server
  // path.
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    start = 4;
    if (path.compare(4, 4, "UNC\\") == 0) start = 8;  // \\?\UNC\server\share
    else if (path.size() >= 6 && path[5] == ':') start = 6;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    start = 2;  // \\server\share
  } else if (path.size() >= 2 && path[1] == ':') {
    start = 2;
  }
  // A start of 2 comes from a drive or from a server path; the colon tells them apart.
  const bool unc = start == 2 ? path[1] != ':' : start == 8;
  std::vector<std::string> chain;
  int skip = unc ? 2 : 0;  // the server and the share exist or cannot be made
  std::size_t i = start;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    // A trailing separator adds no entry.
    if (i == path.size()) break;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    if (skip > 0) {
      --skip;
      continue;
    }
    chain.push_back(path.substr(0, i));
  }
  return chain;
}

}  // namespace ctl
