// libFuzzer target: the clipboard library's state machine over a clipboard
// whose every call may fail or answer oddly (open refused, enumeration
// ending early, no data handle, lock failure, sizes from 0 to past 2^31),
// driven by random sequences of the four operations with random arguments
// and a process detach at the end. Invariants, checked after every call:
// nothing is written past the caller's count or name limit; the library
// never says Holding while the clipboard is closed, nor leaves it open
// while Idle; a read while Holding empties and closes it; detach closes it;
// results are only those the contract allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cliplib/clipcore.h"
#include "common/trace.h"
#include "check.h"

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kRealBlock = 70000;  // bytes behind any block, whatever its size says

struct Clipboard {
  FuzzedDataProvider* in;
  bool open;
  bool emptied;
  std::size_t blockSize;  // what GlobalSize reports
  std::vector<std::uint8_t> block;
  std::uint32_t firstFormat;
};
Clipboard g;


int Open(scope::Handle) {
  if (g.in->ConsumeBool()) return 0;  // another program holds it
  g.open = true;
  return 1;
}
std::uint32_t Enum(std::uint32_t) {
  if (!g.open || g.in->ConsumeBool()) return 0;  // closed to us, or ends early
  switch (g.in->ConsumeIntegralInRange(0, 3)) {
    case 0: return g.in->ConsumeIntegralInRange<std::uint32_t>(0xC000, 0xCFFF);
    case 1: return g.in->ConsumeIntegral<std::uint32_t>();
    case 2: return 1;
    default: return g.firstFormat;
  }
}
scope::Handle GetData(std::uint32_t) {
  if (!g.open || g.in->ConsumeBool()) return 0;
  switch (g.in->ConsumeIntegralInRange(0, 3)) {
    case 0: g.blockSize = 0; break;
    case 1: g.blockSize = g.in->ConsumeIntegralInRange<std::size_t>(0, kRealBlock); break;
    case 2: g.blockSize = g.in->ConsumeIntegralInRange<std::size_t>(0x7FFFFF00u, 0x1FFFFFFFFull); break;
    default: g.blockSize = g.in->ConsumeIntegral<std::uint32_t>(); break;
  }
  return 0x1000;
}
std::size_t Size(scope::Handle h) { return h == 0 ? 0 : g.blockSize; }
void* Lock(scope::Handle h) {
  if (h == 0 || g.in->ConsumeBool()) return nullptr;
  return g.block.data();
}
int Unlock(scope::Handle) { return 1; }
int Name(std::uint32_t, char* out, int capacity) {
  if (g.in->ConsumeBool()) return 0;  // writes nothing
  const std::string name = g.in->ConsumeRandomLengthString(300);
  const std::size_t n = std::min(std::strlen(name.c_str()), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
int Empty() {
  if (g.open) g.emptied = true;
  return g.open;
}
int Close() {
  const bool was = g.open;
  g.open = false;
  return was;
}
void Sleep(std::uint32_t) {}
std::uint32_t ThreadId() { return 1; }
void Trace(const char* line) { Check(std::strlen(line) < scope::TraceLine::kCapacity); }

const scope::ClipPlatform kFaulty = {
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

std::int32_t SomeInt(FuzzedDataProvider& in, std::int32_t low, std::int32_t high) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return INT32_MIN;
    case 1: return INT32_MAX;
    default: return in.ConsumeIntegralInRange(low, high);
  }
}

void CheckState(const scope::ClipState& s) {
  Check(s.ClipIsOpen == 0 || s.ClipIsOpen == 1);
  Check(s.ClipIsOpen == (g.open ? 1 : 0));  // Holding exactly while the clipboard is open
  Check(s.ClipIsOpen == 0 || (s.ClipFormat & 0xF000) == 0xC000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  g = Clipboard{&in, false, false, 0, std::vector<std::uint8_t>(kRealBlock, 0x3C), 0xC123};
  scope::ClipState s;
  std::memset(&s, 0x5A, sizeof s);  // attach must set every field it relies on
  scope::ClipAttach(s, &kFaulty);
  CheckState(s);
  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    const bool wasHolding = s.ClipIsOpen == 1;
    const std::int32_t sizeBefore = s.ClipSize;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::int32_t attempts = in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 6)
                                                       : SomeInt(in, -100, 100);
        if (attempts > 50) break;  // every attempt may be refused: keep runs short
        const std::int32_t r = scope::ClipOpen(s, attempts);
        if (wasHolding) Check(r == -1 && s.ClipSize == sizeBefore && s.ClipIsOpen == 1);
        else Check(r == -1 ? s.ClipIsOpen == 0 : (r >= 0 && s.ClipIsOpen == 1 && r == s.ClipSize));
        break;
      }
      case 1: {
        const std::int32_t max = in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 120)
                                                  : SomeInt(in, -1000, 1000);
        // Room the contract asks for: max + 1 bytes, 100 for a negative max;
        // a name is never longer than 99, so more is never needed.
        const std::size_t room = max < 0 ? 100 : std::min<std::int64_t>(std::int64_t{max} + 1, 100);
        std::vector<std::uint8_t> buffer(room + 16, kGuard);
        const std::int32_t r = scope::ClipFormatNameCopy(s, reinterpret_cast<char*>(buffer.data()), max);
        for (std::size_t i = room; i < buffer.size(); ++i) Check(buffer[i] == kGuard);
        Check(std::memchr(buffer.data(), 0, room) != nullptr);
        if (wasHolding) Check(r == s.ClipFormat && (r & 0xF000) == 0xC000);
        else Check(r == -1 && buffer[0] == 0);
        break;
      }
      case 2: {
        std::int32_t count = in.ConsumeBool() ? in.ConsumeIntegralInRange(-5, 5000)
                                              : SomeInt(in, -100000, 100000);
        // The caller's buffer holds count bytes; a count past what can be
        // had here is only passed when the capture is smaller.
        std::size_t room = count < 0 ? 0 : static_cast<std::size_t>(count);
        if (room > kRealBlock) {
          if (wasHolding && static_cast<std::size_t>(s.ClipSize) <= kRealBlock) room = s.ClipSize;
          else count = static_cast<std::int32_t>(room = kRealBlock);
        }
        std::vector<std::uint8_t> buffer(room + 16, kGuard);
        g.emptied = false;
        Check(scope::ClipRead(s, buffer.data(), count) == 0);
        for (std::size_t i = room; i < buffer.size(); ++i) Check(buffer[i] == kGuard);
        if (wasHolding) Check(g.emptied && !g.open && s.ClipIsOpen == 0);
        break;
      }
      default:
        Check(scope::ClipClose(s) == 0);
        Check(s.ClipIsOpen == 0);
        break;
    }
    CheckState(s);
  }
  scope::ClipDetach(s);
  Check(!g.open && s.ClipIsOpen == 0);
  return 0;
}
