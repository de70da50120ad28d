/*
 * Stands in for the Win32 clipboard calls through the table kSimClipPlatform, with g_clipboard as
 * the state behind all of them. A successful Open records the calling thread; GetData and Enum
 * then need the clipboard open, and Empty and Close look at the thread as well. Handles are block
 * indices plus one, so that 0 can mean no handle.
 */
#include "sim_clipboard.h"

#include <cstring>

namespace sim {

Clipboard g_clipboard;

namespace {

Clipboard& C() { return g_clipboard; }

// Each failed try uses up one of busyOpens and is still logged: with busyOpens at 2, the third
// call succeeds.
int Open(scope::Handle) {
  C().calls.push_back("OpenClipboard");
  if (C().busyOpens > 0) {
    --C().busyOpens;
    return 0;
  }
  C().openByUs = true;
  C().openedBy = C().thread;
  return 1;
}
// Gives the first format only; a nonzero f returns 0, which ends an enumeration after one step.
std::uint32_t Enum(std::uint32_t f) {
  C().calls.push_back("EnumClipboardFormats(" + std::to_string(f) + ")");
  if (!C().openByUs || f != 0 || C().entries.empty()) return 0;
  return C().entries.front().format;
}
scope::Handle GetData(std::uint32_t f) {
  C().calls.push_back("GetClipboardData(" + std::to_string(f) + ")");
  if (!C().openByUs) return 0;
  for (const auto& e : C().entries)
    if (e.format == f) return e.block < 0 ? 0 : static_cast<scope::Handle>(e.block + 1);
  return 0;
}
Block* BlockOf(scope::Handle h) {
  if (h == 0 || h > C().blocks.size()) return nullptr;
  return &C().blocks[h - 1];
}
std::size_t Size(scope::Handle h) {
  C().calls.push_back("GlobalSize");
  Block* b = BlockOf(h);
  return b ? b->bytes.size() : 0;
}
void* Lock(scope::Handle h) {
  C().calls.push_back("GlobalLock");
  Block* b = BlockOf(h);
  if (b == nullptr || C().lockFails) return nullptr;
  return b->bytes.data();
}
int Unlock(scope::Handle) {
  C().calls.push_back("GlobalUnlock");
  return 0;
}
// Keeps one place for the zero: a 60-character name with capacity 50 gives 49 characters and
// returns 49.
int Name(std::uint32_t f, char* out, int capacity) {
  C().calls.push_back("GetClipboardFormatNameA(" + std::to_string(capacity) + ")");
  auto it = C().names.find(f);
  if (it == C().names.end() || capacity <= 0) return 0;  // writes nothing
  const std::size_t n = std::min(it->second.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, it->second.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
// Clears the entries but not the blocks, so a handle fetched earlier still leads to its bytes.
int Empty() {
  C().calls.push_back("EmptyClipboard");
  if (!C().openByUs || C().openedBy != C().thread) return 0;
  C().entries.clear();
  return 1;
}
// Returns 0 both when another thread holds the clipboard, which then stays open, and when it
// wasn't open.
int Close() {
  C().calls.push_back("CloseClipboard");
  if (C().openByUs && C().openedBy != C().thread) return 0;
  const bool was = C().openByUs;
  C().openByUs = false;
  return was;
}
void Sleep(std::uint32_t ms) { C().calls.push_back("Sleep(" + std::to_string(ms) + ")"); }
std::uint32_t ThreadId() { return C().thread; }
void Trace(const char* line) {
  g_clipboard.trace.push_back(line);
  g_clipboard.tracedWhileOpen += g_clipboard.openByUs;
}

}  // namespace

const scope::ClipPlatform kSimClipPlatform = {
    .OpenClipboard = Open,
    .EnumClipboardFormats = Enum,
    .GetClipboardData = GetData,
    .GlobalSize = Size,
    .GlobalLock = Lock,
    .GlobalUnlock = Unlock,
    .GetClipboardFormatNameA = Name,
    .EmptyClipboard = Empty,
    .CloseClipboard = Close,
    .Sleep = Sleep,
    .GetCurrentThreadId = ThreadId,
    .Trace = Trace,
};

}  // namespace sim
