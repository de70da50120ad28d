#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scopelib/drivecore.h"
#include "sim_windows.h"

namespace {

using scope::Handle;
using sim::g_desktop;

std::string Msg(Handle h, int msg, int w, const std::string& l) {
  return std::to_string(h) + ":" + std::to_string(msg) + ":" + std::to_string(w) + ":" + l;
}
std::vector<std::string> Press(Handle h) {
  return {Msg(h, 7, 1, "0"), Msg(h, 243, 1, "0"), Msg(h, 8, 1, "0")};
}
std::vector<std::string> SetText(Handle h, const std::string& t) {
  return {Msg(h, 7, 1, "0"), Msg(h, 12, 0, t), Msg(h, 8, 1, "0")};
}
std::vector<std::string> Repeat(const std::vector<std::string>& seq, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), seq.begin(), seq.end());
  return out;
}

class Drive : public ::testing::Test {
 protected:
  void SetUp() override {
    g_desktop = sim::Desktop{};
    scope::DriveAttach(state, &sim::kSimWinPlatform);
  }
  // The oscilloscope's main window with its channel frame and front button.
  Handle AddScope(const std::string& front = "/") {
    main = g_desktop.Add(0, "ThunderRT5Form", "VARNIK digital oscilloscope v1.0");
    g_desktop.Add(main, "ThunderRT5Frame", "  CH2");
    frame = g_desktop.Add(main, "ThunderRT5Frame", "  CH1");
    button = g_desktop.Add(frame, "ThunderRT5CommandButton", front);
    return main;
  }
  // The settings dialog at top 100 (band limit 250) with an "Upd" button
  // and an empty text box inside the band.
  Handle AddDialog() {
    dialog = g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting", 100);
    update = g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 200);
    box = g_desktop.Add(dialog, "ThunderRT5TextBox", "", 180);
    return dialog;
  }
  // A trace line begins with (or, for a part, contains) the text.
  bool Traced(const std::string& part) const {
    for (const auto& l : g_desktop.trace)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string TraceText() const {
    std::string t;
    for (const auto& l : g_desktop.trace) t += l + "\n";
    return t;
  }
  scope::DriveState state{};
  Handle main = 0, frame = 0, button = 0, dialog = 0, update = 0, box = 0;
};

TEST_F(Drive, MainWindowIsTheFirstWhoseTextBeginsWithTheTitle) {
  struct {
    const char* text;
    bool matches;
  } cases[] = {{"VARNIK digital oscilloscope", true},
               {"VARNIK digital oscilloscope - CH1 running", true},
               {"varnik digital oscilloscope", false},
               {"VARNIK digital", false},
               {"VARNIK digital oscilloscop", false},
               {"", false}};
  for (auto c : cases) {
    SetUp();
    const Handle w = g_desktop.Add(0, "AnyClass", c.text);
    EXPECT_EQ(scope::FindMainWindow(state), c.matches ? w : 0) << c.text;
  }
  // Of two matches the first is recorded and the second never read.
  SetUp();
  g_desktop.Add(0, "Other", "Notepad");
  const Handle first = g_desktop.Add(0, "A", "VARNIK digital oscilloscope 1");
  const Handle second = g_desktop.Add(0, "B", "VARNIK digital oscilloscope 2");
  EXPECT_EQ(scope::FindMainWindow(state), first);
  EXPECT_EQ(g_desktop.Count("GetWindowTextA " + std::to_string(second)), 0);
  EXPECT_EQ(g_desktop.Count("EnumWindows value=0"), 1);
  // A later search that matches nothing keeps the recorded window.
  g_desktop.Close(first);
  g_desktop.Close(second);
  EXPECT_EQ(scope::FindMainWindow(state), first);
}

// A title cannot forge a line of the trace: control characters in quoted
// texts are escaped.
TEST_F(Drive, QuotedTitlesEscapeControlCharacters) {
  g_desktop.Add(0, "F", "VARNIK digital oscilloscope\r\nscopedrive: forged\t\x01\x1f");
  ASSERT_NE(scope::FindMainWindow(state), 0u);
  ASSERT_FALSE(g_desktop.trace.empty());
  const std::string& line = g_desktop.trace.back();
  EXPECT_NE(line.find("\"VARNIK digital oscilloscope\\r\\nscopedrive: forged\\t\\x01\\x1F\""),
            std::string::npos)
      << line;
  for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
}

TEST_F(Drive, WindowTextIsReadAsAtMost99Characters) {
  const Handle w = g_desktop.Add(0, "A", std::string(150, 'v'));
  char text[scope::kWindowTextMax];
  scope::ReadWindowText(state, w, text);
  EXPECT_EQ(std::string(text), std::string(99, 'v'));
  EXPECT_EQ(g_desktop.calls.back(), "GetWindowTextA " + std::to_string(w) + " 100");
}

TEST_F(Drive, BandSearchPicksTheLowestTopAboveTheLimit) {
  struct Case {
    std::vector<int> tops;
    std::int16_t highest;
    int chosenIndex;  // -1: none
  } cases[] = {
      {{180, 260, 200, 240}, 2, 2},  // 260 is below the band, 240 never examined
      {{150, 150}, 2, 0},            // equal tops keep the first
      {{250, 100}, 2, 1},            // a top equal to the limit is passed over
      {{-32768, -40000}, 2, -1},     // at or above -32768 nothing qualifies
      {{-32767}, 2, 0},
      {{100, 200}, -1, -1},          // a negative highest index examines none
      {{100, 200}, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    const Handle parent = g_desktop.Add(0, "P", "p");
    std::vector<Handle> kids;
    for (int top : c.tops) kids.push_back(g_desktop.Add(parent, "Btn", "Upd", top));
    state.BandLimit = 250;
    const Handle got = scope::FindChildInBand(state, parent, c.highest, "btn", "UPD");
    EXPECT_EQ(got, c.chosenIndex < 0 ? 0 : kids[c.chosenIndex]) << c.tops[0];
    if (c.highest < 0) EXPECT_TRUE(g_desktop.calls.empty());
  }
  SetUp();
  const Handle parent = g_desktop.Add(0, "P", "p");
  g_desktop.Add(parent, "Other", "Upd", 100);
  EXPECT_EQ(scope::FindChildInBand(state, parent, 2, "Btn", "Upd"), 0u);
  EXPECT_EQ(g_desktop.Count("GetWindowRect"), 0);
}

TEST_F(Drive, PressAndSetTextSendExactlyThreeMessages) {
  const Handle w = g_desktop.Add(0, "A", "a");
  EXPECT_TRUE(scope::PressButton(state, w));
  EXPECT_EQ(g_desktop.Messages(), Press(w));
  EXPECT_EQ(g_desktop.calls.size(), 3u);
  g_desktop.calls.clear();
  EXPECT_TRUE(scope::SetControlText(state, w, "123"));
  EXPECT_EQ(g_desktop.Messages(), SetText(w, "123"));
  EXPECT_EQ(g_desktop.calls.size(), 3u);
  EXPECT_EQ(g_desktop[w].text, "123");
}

TEST_F(Drive, FrontPressesStepForwardThroughTheCycle) {
  struct {
    const char* shown;
    std::int32_t wanted;
    int presses;
  } cases[] = {
      {"/", 1, 0},   {"/", 2, 1},  {"/", 3, 2},   {"\\", 1, 2},  {"\\", 2, 0},
      {"\\", 3, 1},  {"X", 1, 1},  {"X", 2, 2},   {"X", 3, 0},   {"/", 257, 0},
      {"/", 0, 2},   {"\\", 0, 1}, {"X", 0, 0},   {"/", 10, 9},  {"x", 3, 0},
      {"/", -255, 0},  {"/", 129, 128}, {"/", 384, 127}, {"\\", 255, 253},
  };
  for (auto c : cases) {
    SetUp();
    AddScope(c.shown);
    EXPECT_EQ(scope::SetTriggerFront(state, c.wanted), 1) << c.shown << " " << c.wanted;
    EXPECT_EQ(g_desktop.Messages(), Repeat(Press(button), c.presses)) << c.shown << " " << c.wanted;
  }
  // With buttons "X" and "/" both present, "/" is taken as the front.
  SetUp();
  AddScope("X");
  const Handle slash = g_desktop.Add(frame, "ThunderRT5CommandButton", "/");
  EXPECT_EQ(scope::SetTriggerFront(state, 2), 1);
  EXPECT_EQ(g_desktop.Messages(), Press(slash));
}

TEST_F(Drive, LevelIsWrittenAsTheLowEightBitsThenUpdIsPressed) {
  struct {
    std::int32_t level;
    const char* text;
  } cases[] = {{200, "200"}, {-1, "255"}, {256, "0"}, {1000, "232"}, {0, "0"}};
  for (auto c : cases) {
    SetUp();
    AddDialog();
    EXPECT_EQ(scope::SetTriggerLevel(state, c.level), 1);
    std::vector<std::string> expected = SetText(box, c.text);
    for (const auto& m : Press(update)) expected.push_back(m);
    EXPECT_EQ(g_desktop.Messages(), expected) << c.level;
    EXPECT_EQ(state.BandLimit, 250);
    EXPECT_EQ(g_desktop.Count("EnumWindows"), 0);
    EXPECT_TRUE(Traced("candidates under 0x1 with tops 200; band ends at 250; chose the one at "
                       "200, 0x2"))
        << TraceText();
  }
}

TEST_F(Drive, BandDecoysAndTheFirstThreeRule) {
  dialog = g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting", 1000);
  g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 1010);       // higher in band
  update = g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 1120);
  g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 1150);       // on the band limit
  g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 1140);       // fourth: never examined
  g_desktop.Add(dialog, "ThunderRT5TextBox", "12", 1130);              // holds text
  box = g_desktop.Add(dialog, "ThunderRT5TextBox", "", 1100);
  EXPECT_EQ(scope::SetTriggerLevel(state, 7), 1);
  std::vector<std::string> expected = SetText(box, "7");
  for (const auto& m : Press(update)) expected.push_back(m);
  EXPECT_EQ(g_desktop.Messages(), expected);

  // The rightful control can be the third candidate of either search.
  SetUp();
  dialog = g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting", 0);
  g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 200);  // below the band
  g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 150);  // on the band limit
  update = g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 20);
  g_desktop.Add(dialog, "ThunderRT5TextBox", "", 170);
  g_desktop.Add(dialog, "ThunderRT5TextBox", "", 151);
  box = g_desktop.Add(dialog, "ThunderRT5TextBox", "", 40);
  EXPECT_EQ(scope::SetTriggerLevel(state, 9), 1);
  expected = SetText(box, "9");
  for (const auto& m : Press(update)) expected.push_back(m);
  EXPECT_EQ(g_desktop.Messages(), expected);
}

TEST_F(Drive, EveryMissingWindowReturnsZeroBeforeAnythingIsSent) {
  using O = scope::DriveOutcome;
  struct Case {
    const char* what;
    void (*stage)(Drive&);
    bool front;  // which export
    O outcome;
    const char* trace;  // a line of the trace says this
  } cases[] = {
      {"no main window", [](Drive&) { g_desktop.Add(0, "X", "Another program"); }, true,
       O::NoMainWindow,
       "scopedrive: no top-level window whose title begins with \"VARNIK digital oscilloscope\""},
      {"no CH1 frame",
       [](Drive&) {
         const Handle m = g_desktop.Add(0, "F", "VARNIK digital oscilloscope");
         const Handle f2 = g_desktop.Add(m, "ThunderRT5Frame", "  CH2");
         g_desktop.Add(f2, "ThunderRT5CommandButton", "/");
       }, true, O::NoChannelFrame,
       "scopedrive: main window 0x1 has no direct child of class ThunderRT5Frame captioned "
       "\"  CH1\""},
      {"frame not a direct child",
       [](Drive&) {
         const Handle m = g_desktop.Add(0, "F", "VARNIK digital oscilloscope");
         const Handle panel = g_desktop.Add(m, "Panel", "");
         const Handle f = g_desktop.Add(panel, "ThunderRT5Frame", "  CH1");
         g_desktop.Add(f, "ThunderRT5CommandButton", "/");
       }, true, O::NoChannelFrame, "has no direct child of class ThunderRT5Frame"},
      {"no front button",
       [](Drive&) {
         const Handle m = g_desktop.Add(0, "F", "VARNIK digital oscilloscope");
         const Handle f = g_desktop.Add(m, "ThunderRT5Frame", "  CH1");
         g_desktop.Add(f, "ThunderRT5CommandButton", "Auto");
       }, true, O::NoFrontButton,
       "scopedrive: frame \"  CH1\" 0x2 has no ThunderRT5CommandButton captioned \"/\", "
       "\"\\\" or \"X\""},
      {"no settings dialog",
       [](Drive&) { g_desktop.Add(0, "ThunderRT5Form", "Device Ch2 setting"); }, false,
       O::NoSettingsDialog,
       "scopedrive: no top-level window of class ThunderRT5Form titled \"Device Ch1 setting\""},
      {"Upd below the band",
       [](Drive&) {
         const Handle d = g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting", 100);
         g_desktop.Add(d, "ThunderRT5CommandButton", "Upd", 255);
         g_desktop.Add(d, "ThunderRT5CommandButton", "Upd", 260);
         g_desktop.Add(d, "ThunderRT5CommandButton", "Upd", 250);
         g_desktop.Add(d, "ThunderRT5TextBox", "", 150);
       }, false, O::NoUpdateButton,
       "scopedrive: \"Upd\" ThunderRT5CommandButton candidates under 0x1 with tops 255, 260, "
       "250; band ends at 250; none lies above it"},
      {"level box holds text",
       [](Drive&) {
         const Handle d = g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting", 100);
         g_desktop.Add(d, "ThunderRT5CommandButton", "Upd", 150);
         g_desktop.Add(d, "ThunderRT5TextBox", "128", 150);
       }, false, O::NoLevelBox,
       "scopedrive: empty ThunderRT5TextBox candidates under 0x1 with tops: none; band ends at "
       "250; none lies above it"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.stage(*this);
    const scope::DriveResult r =
        c.front ? scope::TriggerFront(state, 2) : scope::TriggerLevel(state, 100);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    ASSERT_NE(r.control, nullptr) << c.what;  // the missing window is named
    EXPECT_EQ(r.message, 0u) << c.what;
    EXPECT_TRUE(g_desktop.Messages().empty()) << c.what;
    EXPECT_TRUE(Traced(c.trace)) << c.what << ":\n" << TraceText();
    // The exports fold every one of these into 0.
    SetUp();
    c.stage(*this);
    EXPECT_EQ(c.front ? scope::SetTriggerFront(state, 2) : scope::SetTriggerLevel(state, 100), 0);
  }
}

// The main window matched once is kept: a later call that finds no window
// with the title works the kept one while it still has its controls (its
// title changed), and says it may have closed when they are gone.
TEST_F(Drive, TheKeptMainWindowAfterItsTitleChangedOrItClosed) {
  AddScope("/");
  EXPECT_EQ(scope::SetTriggerFront(state, 1), 1);
  g_desktop[main].text = "Untitled";
  g_desktop.calls.clear();
  EXPECT_EQ(scope::SetTriggerFront(state, 2), 1);
  EXPECT_EQ(g_desktop.Messages(), Press(button));
  EXPECT_TRUE(Traced("; using the main window recorded earlier, 0x1")) << TraceText();

  g_desktop.Close(main);
  g_desktop.calls.clear();
  g_desktop.trace.clear();
  const scope::DriveResult r = scope::TriggerFront(state, 2);
  EXPECT_EQ(r.outcome, scope::DriveOutcome::NoChannelFrame);
  EXPECT_EQ(r.mainWindow, main);
  EXPECT_TRUE(g_desktop.Messages().empty());
  EXPECT_EQ(state.MainWindow, main);
  EXPECT_TRUE(Traced("scopedrive: main window 0x1 has no direct child of class ThunderRT5Frame "
                     "captioned \"  CH1\" (it was matched by an earlier call and may have "
                     "closed)"))
      << TraceText();

  // A new application window is found afresh and replaces the kept one.
  const Handle kept = main;
  AddScope("X");
  EXPECT_EQ(scope::SetTriggerFront(state, 3), 1);
  EXPECT_NE(state.MainWindow, kept);
}

// The steps that send nothing report what a level and a front need.
TEST_F(Drive, FindingTheControlsSendsNothing) {
  AddScope("\\");
  AddDialog();
  const scope::DriveResult front = scope::FindFront(state);
  EXPECT_EQ(front.outcome, scope::DriveOutcome::Done);
  EXPECT_EQ(front.mainWindow, main);
  EXPECT_EQ(front.frame, frame);
  EXPECT_EQ(front.frontButton, button);
  EXPECT_EQ(front.front, scope::FrontBackslash);
  const scope::DriveResult level = scope::FindLevelControls(state);
  EXPECT_EQ(level.outcome, scope::DriveOutcome::Done);
  EXPECT_EQ(level.dialog, dialog);
  EXPECT_EQ(level.updateButton, update);
  EXPECT_EQ(level.levelBox, box);
  EXPECT_EQ(state.BandLimit, 250);
  EXPECT_TRUE(g_desktop.Messages().empty());
}

// A message that is not handled ends the sequence; the outcome and the
// trace say which message, to which control, and why: the application
// hangs (Windows gives up at once), the time ran out, the window is gone,
// or Windows refused it because the application runs with higher rights.
TEST_F(Drive, EachReasonAMessageWasNotHandled) {
  using O = scope::DriveOutcome;
  struct Case {
    const char* what;
    void (*fault)(sim::Window&);
    O outcome;
    std::uint32_t error, elapsedMs;
    const char* words;  // what the trace line says after the control
  } cases[] = {
      {"hung", [](sim::Window& w) { w.hung = true; }, O::NotResponding, 1460, 0,
       "did not take WM_SETFOCUS: the application is not responding (hung); Windows gave up "
       "after 0 ms; the rest of the sequence was not sent"},
      {"slow", [](sim::Window& w) { w.slow = true; }, O::TimedOut, 1460, 5000,
       "did not handle WM_SETFOCUS within 5000 ms: the application is too slow or stopped "
       "answering (the message may still be handled later); the rest of the sequence was not "
       "sent"},
      {"Windows 2000's timeout", [](sim::Window& w) { w.timeoutError = 0; w.slow = true; },
       O::TimedOut, 0, 5000, "did not handle WM_SETFOCUS within 5000 ms"},
      // Found, then closed before the message went out.
      {"gone", [](sim::Window& w) { w.refuse = 1400; }, O::WindowGone, 1400, 0,
       "is gone (WM_SETFOCUS: error 1400, invalid window handle): the application closed it or "
       "ended; the rest of the sequence was not sent"},
      {"higher rights", [](sim::Window& w) { w.refuse = 5; }, O::AccessDenied, 5, 0,
       "refused WM_SETFOCUS (error 5, access denied): the application runs with higher rights "
       "than this tool (as administrator); start the tool as administrator too; the rest of the "
       "sequence was not sent"},
      {"another error", [](sim::Window& w) { w.refuse = 87; }, O::SendFailed, 87, 0,
       "did not take WM_SETFOCUS: error 87; the rest of the sequence was not sent"},
  };
  for (const auto& c : cases) {
    // The front button: only its first message is sent.
    SetUp();
    AddScope("/");
    c.fault(g_desktop[button]);
    scope::DriveResult r = scope::TriggerFront(state, 3);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.message, scope::kWmSetFocus) << c.what;
    EXPECT_EQ(r.window, button) << c.what;
    EXPECT_STREQ(r.control, "front button") << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.elapsedMs, c.elapsedMs) << c.what;
    EXPECT_EQ(g_desktop.Messages(), (std::vector<std::string>{Msg(button, 7, 1, "0")})) << c.what;
    EXPECT_TRUE(Traced(std::string("scopedrive: the front button 0x4 ") + c.words))
        << c.what << ":\n" << TraceText();
    SetUp();
    AddScope("/");
    c.fault(g_desktop[button]);
    EXPECT_EQ(scope::SetTriggerFront(state, 3), 0) << c.what;

    // The level box: "Upd" is not pressed.
    SetUp();
    AddDialog();
    c.fault(g_desktop[box]);
    r = scope::TriggerLevel(state, 5);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_STREQ(r.control, "level box") << c.what;
    EXPECT_EQ(g_desktop.Messages(), (std::vector<std::string>{Msg(box, 7, 1, "0")})) << c.what;
    EXPECT_TRUE(Traced(std::string("scopedrive: the level box 0x3 ") + c.words))
        << c.what << ":\n" << TraceText();
  }
}

// A failure part-way through: "Upd" refuses its pushed state after the
// level was written; the result names that message.
TEST_F(Drive, AFailureAfterTheFirstMessageNamesThatMessage) {
  AddDialog();
  g_desktop[update].refuse = 5;
  const scope::DriveResult r = scope::TriggerLevel(state, 7);
  EXPECT_EQ(r.outcome, scope::DriveOutcome::AccessDenied);
  EXPECT_EQ(r.window, update);
  EXPECT_EQ(r.message, scope::kWmSetFocus);
  EXPECT_STREQ(r.control, "\"Upd\" button");
  EXPECT_EQ(g_desktop.Messages().size(), 4u);  // the text set, then the press refused
}

}  // namespace
