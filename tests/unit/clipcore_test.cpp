/*
 * Drives the clipboard reader against a simulated clipboard and checks the results, the state left
 * behind and the exact platform calls. A successful open holds the clipboard in the shared
 * ClipState; a read then takes the capture and empties the clipboard, while a close or a detach
 * leaves the capture there. The global g_clipboard plays the system side and records calls and
 * trace lines, so it is replaced between cases that count them. The last test swaps in its own
 * platform functions to report block sizes that no real buffer has to back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cliplib/clipcore.h"
#include "sim_clipboard.h"

namespace {

using sim::g_clipboard;

// Holds one ClipState for each test and attaches it to an empty simulated clipboard before the
// test body runs.
class ClipLib : public ::testing::Test {
 protected:
  // Some tests call this again in the middle to start over. Replacing the clipboard clears its
  // recorded calls and trace, and attaching again makes the state idle.
  void SetUp() override {
    g_clipboard = sim::Clipboard{};
    scope::ClipAttach(state, &sim::kSimClipPlatform);
  }
  // The bytes count up from 1, so byte 39 holds 40. No byte of a 40-byte capture is 0, which tells
  // copied bytes from the zeros a buffer was filled with.
  void PlaceCapture(std::uint32_t format = 0xC1F3, std::size_t size = 40,
                    const std::string& name = "VarnikCapture") {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    g_clipboard.Place(format, bytes, name);
  }
  scope::ClipState state{};
};

// The argument counts retries after the first try: 0 gives one attempt, 100 gives 101, and a
// negative number gives none at all.
TEST_F(ClipLib, AttemptsAndSleepsWithoutACapture) {
  struct {
    std::int32_t attempts;
    int expected;
  } cases[] = {{-1, 0}, {0, 1}, {100, 101}};
  for (auto c : cases) {
    g_clipboard = sim::Clipboard{};
    g_clipboard.Place(1, {'h', 'i'});  // plain text only
    EXPECT_EQ(scope::ClipOpen(state, c.attempts), -1);
    EXPECT_EQ(g_clipboard.Count("OpenClipboard"), c.expected);
    // Every open that finds no capture must be paired with a close before the sleep, or other
    // programs would be locked out while the library waits.
    EXPECT_EQ(g_clipboard.Count("CloseClipboard"), c.expected);
    EXPECT_EQ(g_clipboard.Count("Sleep(1)"), c.expected);
    // The format number alone rules the text out, so its data is never asked for.
    EXPECT_EQ(g_clipboard.Count("GetClipboardData"), 0);
    EXPECT_EQ(state.ClipIsOpen, 0);
    EXPECT_FALSE(g_clipboard.openByUs);
    EXPECT_EQ(g_clipboard.entries.size(), 1u);
  }
  g_clipboard = sim::Clipboard{};
  EXPECT_EQ(scope::ClipOpen(state, 0), -1);
  // The sleep follows the last failed attempt too, so even a single attempt ends with one.
  EXPECT_EQ(g_clipboard.calls, (std::vector<std::string>{"OpenClipboard", "EnumClipboardFormats(0)",
                                                          "CloseClipboard", "Sleep(1)"}));
}

// The last three formats carry 0xC02A or 0xC000 in their low 16 bits. They must be refused, so the
// range check has to use the full 32-bit number.
TEST_F(ClipLib, OnlyTheFirstFormatAndOnlyC000ToCFFF) {
  struct {
    std::uint32_t format;
    bool accepted;
  } cases[] = {{0xC000, true},     {0xCFFF, true},      {0xBFFF, false},
               {0xD000, false},    {0xFFFF, false},     {1, false},
               {0x1C02A, false},   {0xFFFFC02A, false}, {0x1C000, false}};
  for (auto c : cases) {
    g_clipboard = sim::Clipboard{};
    // The accepted case before may have left the state holding, and an open while holding answers
    // -1. Attaching again clears that.
    scope::ClipAttach(state, &sim::kSimClipPlatform);
    PlaceCapture(c.format, 12);
    // An accepted format returns the size of the block, here 12 bytes; a refused one returns -1
    // after three attempts.
    EXPECT_EQ(scope::ClipOpen(state, 2), c.accepted ? 12 : -1) << std::hex << c.format;
    EXPECT_EQ(state.ClipIsOpen, c.accepted ? 1 : 0);
    EXPECT_EQ(g_clipboard.openByUs, c.accepted);
  }
  // A capture behind plain text is never found, and both stay.
  g_clipboard = sim::Clipboard{};
  scope::ClipAttach(state, &sim::kSimClipPlatform);
  g_clipboard.Place(1, {'t'});
  PlaceCapture();
  // The text was placed first and stays the first format, so all 101 attempts stop at it and none
  // looks further.
  EXPECT_EQ(scope::ClipOpen(state, 100), -1);
  EXPECT_EQ(g_clipboard.Count("OpenClipboard"), 101);
  EXPECT_EQ(g_clipboard.entries.size(), 2u);
}

// Follows one capture through open, name copy and read, the order a caller uses, and pins down the
// platform calls made on the way.
TEST_F(ClipLib, FullCycleTakesTheCaptureAndEmptiesTheClipboard) {
  PlaceCapture(0xC1F3, 40, "VarnikCapture");
  ASSERT_EQ(scope::ClipOpen(state, 100), 40);
  // A limit of 50 counts characters without the closing zero, so the buffer needs 51 bytes.
  char name[51];
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(scope::ClipFormatNameCopy(state, name, 50), 0xC1F3);
  EXPECT_STREQ(name, "VarnikCapture");
  std::vector<unsigned char> buffer(10000, 0);
  EXPECT_EQ(scope::ClipRead(state, buffer.data(), 40), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(buffer[i], i + 1);
  // The buffer is far larger than the capture; the byte after the 40 copied ones must be
  // untouched.
  EXPECT_EQ(buffer[40], 0);
  EXPECT_TRUE(g_clipboard.entries.empty());
  EXPECT_FALSE(g_clipboard.openByUs);
  // 49651 is 0xC1F3. The size is taken during the open and the data is locked only in the read.
  // The clipboard is emptied before it is closed, because emptying needs it open.
  EXPECT_EQ(g_clipboard.calls,
            (std::vector<std::string>{"OpenClipboard", "EnumClipboardFormats(0)",
                                      "GetClipboardData(49651)", "GlobalSize",
                                      "GetClipboardFormatNameA(100)", "GlobalLock", "GlobalUnlock",
                                      "EmptyClipboard", "CloseClipboard"}));
  // Afterwards: Idle, and no capture until a new one is placed.
  EXPECT_EQ(scope::ClipFormatNameCopy(state, name, 50), -1);
  // The idle call still writes an empty string, so the caller does not go on with the earlier
  // name.
  EXPECT_STREQ(name, "");
  EXPECT_EQ(scope::ClipOpen(state, 0), -1);
}

// An open that fails because another program holds the clipboard uses up one attempt and one
// sleep, like an attempt that finds no capture.
TEST_F(ClipLib, BusyClipboardIsRetried) {
  PlaceCapture();
  g_clipboard.busyOpens = 5;
  EXPECT_EQ(scope::ClipOpen(state, 100), 40);
  // Five busy attempts and the successful sixth; success returns without a sleep.
  EXPECT_EQ(g_clipboard.Count("OpenClipboard"), 6);
  EXPECT_EQ(g_clipboard.Count("Sleep(1)"), 5);
  g_clipboard = sim::Clipboard{};
  scope::ClipAttach(state, &sim::kSimClipPlatform);
  PlaceCapture();
  // More busy opens than the 101 attempts allowed, so the call gives up and the capture remains
  // for a later one.
  g_clipboard.busyOpens = 1000;
  EXPECT_EQ(scope::ClipOpen(state, 100), -1);
  EXPECT_EQ(g_clipboard.entries.size(), 1u);
}

// The second open must answer -1 without a single platform call and without touching the size, so
// the capture already held can still be read.
TEST_F(ClipLib, OpenWhileHoldingChangesNothing) {
  PlaceCapture(0xC001, 40);
  ASSERT_EQ(scope::ClipOpen(state, 0), 40);
  const auto before = g_clipboard.calls.size();
  EXPECT_EQ(scope::ClipOpen(state, 100), -1);
  EXPECT_EQ(g_clipboard.calls.size(), before);
  EXPECT_EQ(state.ClipSize, 40);
  std::vector<unsigned char> buffer(40, 0);
  scope::ClipRead(state, buffer.data(), 40);
  EXPECT_EQ(buffer[39], 40);
}

// The limit is a count of characters: 5 gives "ABCDE" and a zero at index 5. A negative limit
// means no limit, INT32_MIN included.
TEST_F(ClipLib, NameCopyLimits) {
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  PlaceCapture(0xC100, 4, twenty);
  ASSERT_EQ(scope::ClipOpen(state, 0), 4);
  struct {
    std::int32_t max;
    std::string expected;
  } cases[] = {{50, twenty}, {5, "ABCDE"}, {0, ""}, {-1, twenty}, {INT32_MIN, twenty}};
  for (const auto& c : cases) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(scope::ClipFormatNameCopy(state, buffer, c.max), 0xC100);
    EXPECT_EQ(std::string(buffer), c.expected) << c.max;
    // The byte right after the closing zero must still be the filler.
    EXPECT_EQ(buffer[c.expected.size() + 1], '#') << "wrote past the zero";
  }
  // A 120-character registered name reaches the caller as its first 99.
  g_clipboard.names[0xC100] = std::string(120, 'n');
  // The name is fetched with room for 100 characters, one of them the closing zero, which leaves
  // 99. Changing the name while holding shows up here because each copy fetches it afresh.
  char buffer[128];
  scope::ClipFormatNameCopy(state, buffer, -1);
  EXPECT_EQ(std::string(buffer), std::string(99, 'n'));
  // A format without a registered name has an empty name, never the
  // name fetched before it.
  g_clipboard.names.clear();
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(scope::ClipFormatNameCopy(state, buffer, 50), 0xC100);
  EXPECT_EQ(std::string(buffer), "");
}

// The count limits what is copied, but not whether the capture is taken: any read while holding
// empties and closes the clipboard.
TEST_F(ClipLib, ReadCounts) {
  PlaceCapture(0xC100, 40);
  ASSERT_EQ(scope::ClipOpen(state, 0), 40);
  std::vector<unsigned char> buffer(100, 0xEE);
  scope::ClipRead(state, buffer.data(), 0);  // nothing copied, still taken
  EXPECT_EQ(buffer[0], 0xEE);
  // With nothing to copy the block is not even locked.
  EXPECT_EQ(g_clipboard.Count("GlobalLock"), 0);
  EXPECT_TRUE(g_clipboard.entries.empty());
  EXPECT_EQ(state.ClipIsOpen, 0);

  PlaceCapture(0xC100, 40);
  ASSERT_EQ(scope::ClipOpen(state, 0), 40);
  // The copy is cut to the 40 bytes of the block, so the buffer past them keeps its filler.
  scope::ClipRead(state, buffer.data(), 100);  // more room than data
  EXPECT_EQ(buffer[39], 40);
  EXPECT_EQ(buffer[40], 0xEE);
  // Idle: read and close do nothing.
  const auto before = g_clipboard.calls.size();
  EXPECT_EQ(scope::ClipRead(state, buffer.data(), 100), 0);
  EXPECT_EQ(scope::ClipClose(state), 0);
  // An unchanged call count shows that the idle read and close returned 0 without reaching the
  // platform.
  EXPECT_EQ(g_clipboard.calls.size(), before);
}

// Letting go without a read must never empty the clipboard, be it by a close or by a detach.
TEST_F(ClipLib, CloseLeavesTheCaptureAndDetachToo) {
  PlaceCapture(0xC100, 40);
  ASSERT_EQ(scope::ClipOpen(state, 0), 40);
  EXPECT_EQ(scope::ClipClose(state), 0);
  EXPECT_FALSE(g_clipboard.openByUs);
  EXPECT_EQ(scope::ClipOpen(state, 0), 40);  // same capture found again
  scope::ClipDetach(state);
  EXPECT_FALSE(g_clipboard.openByUs);
  EXPECT_EQ(g_clipboard.entries.size(), 1u);
  EXPECT_EQ(g_clipboard.Count("EmptyClipboard"), 0);
}

TEST_F(ClipLib, MissingDataAndFailedLockStillTakeTheCapture) {
  g_clipboard.PlaceWithoutData(0xC100);
  // Size 0 is a successful open and differs from -1: the clipboard is held and must be let go by a
  // read or a close.
  EXPECT_EQ(scope::ClipOpen(state, 0), 0);
  EXPECT_EQ(state.ClipIsOpen, 1);
  std::vector<unsigned char> buffer(10, 0xEE);
  scope::ClipRead(state, buffer.data(), 10);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_TRUE(g_clipboard.entries.empty());
  EXPECT_FALSE(g_clipboard.openByUs);

  PlaceCapture(0xC100, 10);
  g_clipboard.lockFails = true;
  ASSERT_EQ(scope::ClipOpen(state, 0), 10);
  scope::ClipRead(state, buffer.data(), 10);
  EXPECT_EQ(buffer[0], 0xEE);
  // A lock that failed must not be followed by an unlock.
  EXPECT_EQ(g_clipboard.Count("GlobalUnlock"), 0);
  EXPECT_TRUE(g_clipboard.entries.empty());
}

}  // namespace

namespace {

// FindCapture tells apart the reasons that ClipOpen reports as one -1, and the trace gives each in
// words.
TEST_F(ClipLib, OutcomesAndTheTraceSayWhy) {
  using O = scope::OpenOutcome;
  auto traced = [](const std::string& line) {
    for (const auto& l : g_clipboard.trace)
      if (l == line) return true;
    return false;
  };
  EXPECT_EQ(scope::FindCapture(state, -1), O::NoAttempts);
  EXPECT_TRUE(traced("scopeclip: attempts -1: no attempt made"));

  EXPECT_EQ(scope::FindCapture(state, 100), O::NoCapture);
  EXPECT_TRUE(traced("scopeclip: 101 attempts, first format on the clipboard none (empty, or "
                     "held open by another program): no capture, -1"));

  g_clipboard.Place(1, {'h', 'i', 0});
  PlaceCapture();
  EXPECT_EQ(scope::FindCapture(state, 0), O::NoCapture);
  EXPECT_TRUE(traced("scopeclip: 1 attempts, first format on the clipboard 0x1 (a capture needs "
                     "0xC000 to 0xCFFF): no capture, -1"));

  // Starts over, since the text placed above would stay the first format.
  SetUp();
  // Two busy opens make the third attempt the one that succeeds, the number the later trace line
  // reports.
  g_clipboard.busyOpens = 2;
  PlaceCapture();
  EXPECT_EQ(scope::FindCapture(state, 5), O::Captured);
  EXPECT_EQ(state.ClipSize, 40);
  EXPECT_EQ(scope::FindCapture(state, 5), O::AlreadyHolding);
  EXPECT_EQ(state.ClipSize, 40);
  // That caller's mistake is traced at once (the clipboard is held before
  // and after it anyway); from here on the cycle must write nothing while
  // holding.
  g_clipboard.tracedWhileOpen = 0;
  // Nothing is traced about the capture while the clipboard is held: the
  // trace must not lengthen the time nobody else can use the clipboard.
  const std::size_t lines = g_clipboard.trace.size();
  char buffer[50];
  scope::ClipFormatNameCopy(state, buffer, 50);
  EXPECT_EQ(g_clipboard.trace.size(), lines);
  // Copies 10 of the 40 bytes, so the trace line shows the size and the copied count as different
  // numbers.
  scope::ClipRead(state, buffer, 10);
  EXPECT_TRUE(traced("scopeclip: capture of format 0xC1F3 (found at attempt 3, 40 bytes): copied "
                     "10 bytes (count 10); clipboard emptied and closed"));
  EXPECT_EQ(g_clipboard.tracedWhileOpen, 0) << "a line was written while the clipboard was held";
  // Left on the clipboard, and unloaded while holding.
  PlaceCapture();
  // The close after this leaves the capture in place, which is why the next FindCapture succeeds
  // without placing another.
  ASSERT_EQ(scope::FindCapture(state, 0), O::Captured);
  scope::ClipClose(state);
  EXPECT_TRUE(traced("scopeclip: capture of format 0xC1F3 (found at attempt 1, 40 bytes): left on "
                     "the clipboard, clipboard closed"));
  ASSERT_EQ(scope::FindCapture(state, 0), O::Captured);
  scope::ClipDetach(state);
  EXPECT_EQ(g_clipboard.tracedWhileOpen, 0);
  EXPECT_TRUE(traced("scopeclip: unloaded while holding the capture of format 0xC1F3 (found at "
                     "attempt 1, 40 bytes): clipboard closed, the capture stays on it"));
}

}  // namespace

namespace {

// The clipboard belongs to the thread that opened it. Reading, closing or
// unloading the library on another thread cannot close it: the trace says
// that the clipboard stays held and by which thread, instead of claiming
// it closed; the same calls on the opening thread close it.
TEST_F(ClipLib, ACloseFromAnotherThreadSaysTheClipboardStaysHeld) {
  const std::string capture = "scopeclip: capture of format 0xC1F3 (found at attempt 1, 40 bytes)";
  const std::string unloaded =
      "scopeclip: unloaded while holding the capture of format 0xC1F3 (found at attempt 1, 40 "
      "bytes)";
  const std::string held =
      "; the clipboard stays held by thread 1, which opened it (this is thread 2): no other "
      "program can use it until thread 1 closes it or ends";
  char buffer[40];
  struct Case {
    const char* what;
    // The lambdas use the fixture's state by reference, so the list can be built once and run
    // after every SetUp.
    std::function<bool()> let_go;  // true when the library says it closed the clipboard
    std::string on_other_thread, on_same_thread;
  } cases[] = {
      {"ReadClipBoard", [&] { return scope::ClipRead(state, buffer, 40) == 0; },
       capture + ": copied 40 bytes (count 40); EmptyClipboard and CloseClipboard failed" + held,
       capture + ": copied 40 bytes (count 40); clipboard emptied and closed"},
      {"CloseClipBoard", [&] { return scope::ClipClose(state) == 0; },
       capture + ": left on the clipboard; CloseClipboard failed" + held,
       capture + ": left on the clipboard, clipboard closed"},
      {"FreeLibrary", [&] { return scope::ClipDetach(state); },
       unloaded + ": CloseClipboard failed" + held,
       unloaded + ": clipboard closed, the capture stays on it"},
  };
  for (const auto& c : cases) {
    // Thread 2 comes first and leaves the clipboard held; SetUp at the top of the next round
    // clears that before thread 1 runs.
    for (const std::uint32_t thread : {2u, 1u}) {
      SetUp();
      PlaceCapture();
      ASSERT_EQ(scope::ClipOpen(state, 0), 40) << c.what;
      // The thread changes only after the open, so the clipboard belongs to thread 1, the one
      // named in the expected lines.
      g_clipboard.thread = thread;
      const bool said_closed = c.let_go();
      // The library's own state turns idle even when the platform refused to close, so only the
      // trace and the simulated clipboard show that it is still held.
      EXPECT_EQ(state.ClipIsOpen, 0) << c.what;
      EXPECT_EQ(g_clipboard.openByUs, thread == 2) << c.what << " on thread " << thread;
      // The result is compared for the detach alone; for the read and the close, the state and the
      // trace line decide.
      if (std::string(c.what) == "FreeLibrary") EXPECT_EQ(said_closed, thread == 1) << c.what;
      ASSERT_FALSE(g_clipboard.trace.empty());
      EXPECT_EQ(g_clipboard.trace.back(), thread == 2 ? c.on_other_thread : c.on_same_thread)
          << c.what;
    }
  }
}

}  // namespace

namespace {

// A block of 2 GiB or more must not wrap to a negative size, which would
// read as "no capture" while the clipboard stays held.
TEST(ClipLibSizes, BlocksOf2GiBOrMoreReportTheLargestSize) {
  // Static, so that the lambdas can use them without a capture; only lambdas without captures
  // convert to the plain function pointers of the platform table.
  static std::size_t reported;
  static bool open;
  // Starts as a copy of the simulated table, so the functions not replaced below stay usable.
  scope::ClipPlatform os = sim::kSimClipPlatform;
  os.OpenClipboard = [](scope::Handle) { return int(open = true); };
  os.EnumClipboardFormats = [](std::uint32_t) -> std::uint32_t { return 0xC0DE; };
  os.GetClipboardData = [](std::uint32_t) -> scope::Handle { return 1; };
  os.GlobalSize = [](scope::Handle) { return reported; };
  // As a signed 32-bit number, 0x80000000 would be negative, 0xFFFFFFFF would be -1, and
  // 0x100000028 would shrink to 40. The first size is the largest that fits and passes unchanged.
  for (std::size_t size : {std::size_t{0x7FFFFFFF}, std::size_t{0x80000000}, std::size_t{0xFFFFFFFF},
                           std::size_t{0x100000028}}) {
    reported = size;
    scope::ClipState state{};
    scope::ClipAttach(state, &os);
    EXPECT_EQ(scope::ClipOpen(state, 0), 0x7FFFFFFF) << size;
    EXPECT_EQ(state.ClipIsOpen, 1);
  }
}

}  // namespace
