// scopectl's trigger commands over the simulated window system: one exit
// code per reason, the front read back after pressing, and a status that
// sends nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ctl/exitcodes.h"
#include "ctl/trigger/trigger.h"
#include "ctl/trigger/trigger_settings.h"
#include "sim_windows.h"

namespace {

using scope::Handle;
using sim::g_desktop;

// Describe hands this out for whatever window is asked about, so a test sets process facts by
// assigning here. SetUp puts the defaults back: process 1234, 32 bits, and kNo for both remaining
// facts.
ctl::ProcessFacts g_facts;
bool g_visible = true;
void Describe(Handle, ctl::ProcessFacts* f) { *f = g_facts; }
bool Visible(Handle) { return g_visible; }
// The host takes plain function pointers, which can't carry test state; that is why the facts and
// the visibility sit in globals.
const ctl::TriggerHost kHost = {&sim::kSimWinPlatform, Describe, Visible};

// The handles stay 0 until AddScope or AddDialog fills them. They are public because the lambdas
// in the case tables reach them through a CtlTrigger&.
class CtlTrigger : public ::testing::Test {
 public:
  // Runs before each test and is also called by hand between table cases. It replaces the desktop
  // and the globals but leaves the handle members alone, so handles from an earlier case are stale
  // until AddScope or AddDialog runs again.
  void SetUp() override {
    g_desktop = sim::Desktop{};
    g_facts = ctl::ProcessFacts{1234, 32, ctl::Tri::kNo, ctl::Tri::kNo};
    g_visible = true;
  }
  // Builds the nesting the search walks: main form, then the frame whose caption starts with two
  // spaces, then the front button. With stepsFront on, a press changes the caption; the test of a
  // button that ignores presses turns it off.
  void AddScope(const char* front = "/") {
    main = g_desktop.Add(0, "ThunderRT5Form", "VARNIK digital oscilloscope - bench 3");
    frame = g_desktop.Add(main, "ThunderRT5Frame", "  CH1");
    button = g_desktop.Add(frame, "ThunderRT5CommandButton", front);
    g_desktop[button].stepsFront = true;
  }
  // The dialog at top 100 (band limit 250).
  void AddDialog() {
    dialog = g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting", 100);
    // Both controls sit above the limit of 250: Upd at 200 and the box at 180. The box starts with
    // empty text because that is how it is recognised; cases that want a control missing move Upd
    // down or fill the box.
    update = g_desktop.Add(dialog, "ThunderRT5CommandButton", "Upd", 200);
    box = g_desktop.Add(dialog, "ThunderRT5TextBox", "", 180);
  }
  // Counts messages sent, from the desktop's own record. Comparing it with 0 or with an earlier
  // count is how the tests show that a command left the application alone.
  int Sent() const { return g_desktop.Count("SendMessage"); }
  Handle main = 0, frame = 0, button = 0, dialog = 0, update = 0, box = 0;
};

// Each word goes through both parsers, so a row also shows that a level is refused as a front and
// the reverse. Leading zeros stay decimal (\"077\" is 77, not octal 63), and the words for fronts
// match in either case but only whole: \"rise\" and \"bothx\" fail.
TEST_F(CtlTrigger, WordsOfTheCommandLine) {
  struct {
    const char* word;
    std::int32_t level, front;  // -1: refused
  } cases[] = {{"0", 0, -1},     {"255", 255, -1}, {"077", 77, -1},   {"256", -1, -1},
               {"-1", -1, -1},   {"", -1, -1},     {"1e2", -1, -1},   {"1000", -1, -1},
               {"/", -1, 1},     {"\\", -1, 2},    {"X", -1, 3},      {"x", -1, 3},
               {"rising", -1, 1}, {"Falling", -1, 2}, {"BOTH", -1, 3}, {"//", -1, -1},
               {"rise", -1, -1}, {"bothx", -1, -1}, {"|", -1, -1}};
  for (const auto& c : cases) {
    // -1 stands for refusal on both sides of the comparison. It can't hide a wrong result, since
    // accepted levels run from 0 to 255 and accepted fronts are 1, 2 or 3.
    std::int32_t v = -1;
    EXPECT_EQ(ctl::ParseLevel(c.word, &v) ? v : -1, c.level) << c.word;
    v = -1;
    EXPECT_EQ(ctl::ParseFront(c.word, &v) ? v : -1, c.front) << c.word;
  }
}

TEST_F(CtlTrigger, LevelAndFrontDoWhatTheExportsDo) {
  AddScope("/");
  AddDialog();
  std::string message;
  // Setting a level has two visible effects: the number is written into the box as text, and Upd
  // is pressed once so that the dialog takes it.
  EXPECT_EQ(ctl::SetLevel(kHost, 200, &message), ctl::kExitDone) << message;
  EXPECT_EQ(g_desktop[box].text, "200");
  EXPECT_EQ(g_desktop.Count("SendMessage " + std::to_string(update) + ":243:1"), 1);
  EXPECT_EQ(ctl::SetFront(kHost, scope::FrontX, &message), ctl::kExitDone) << message;
  EXPECT_EQ(g_desktop[button].text, "X");
  // The button starts at \"/\" and reaches \"X\" after two presses, so two press entries are
  // expected for this handle. A count of 1 or 3 would mean the loop stopped early or ran past the
  // wanted front.
  EXPECT_EQ(g_desktop.Count("SendMessage " + std::to_string(button) + ":243:1"), 2);
  // Already shown: nothing pressed, nothing read back.
  const int before = Sent();
  EXPECT_EQ(ctl::SetFront(kHost, scope::FrontX, &message), ctl::kExitDone);
  EXPECT_EQ(Sent(), before);
}

// One case a reason: the desktop it needs, the command, the exit code and
// a part of the message on stderr.
TEST_F(CtlTrigger, EveryReasonHasItsExitCode) {
  const bool kLevel = true, kFront = false;
  struct Case {
    const char* name;
    // The setup runs on the fixture after a fresh SetUp. It has to call AddScope or AddDialog
    // before it touches t.button, t.update or t.box, because those calls assign the handles.
    std::function<void(CtlTrigger&)> setup;
    bool level;
    int code;
    const char* says;
  } cases[] = {
      {"nothing running, level", [](CtlTrigger&) {}, kLevel, ctl::kExitNotRunning, "not running"},
      {"nothing running, front", [](CtlTrigger&) {}, kFront, ctl::kExitNotRunning, "not running"},
      {"dialog closed", [](CtlTrigger& t) { t.AddScope(); }, kLevel, ctl::kExitDialogClosed,
       "\"Device Ch1 setting\" is closed"},
      {"no frame",
       [](CtlTrigger& t) { g_desktop.Add(0, "ThunderRT5Form", "VARNIK digital oscilloscope"); },
       kFront, ctl::kExitControlMissing, "the frame \"  CH1\""},
      {"no front button",
       [](CtlTrigger& t) {
         t.AddScope();
         // \"Y\" is not one of the captions for a front, so the button is not recognised although
         // its class and its parent are right.
         g_desktop[t.button].text = "Y";
       },
       kFront, ctl::kExitControlMissing, "the front button"},
      {"Upd below the band",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // The limit itself is already outside: a top of 250 is not above 250. The button still
         // counts as examined, hence \"1 candidate\" in the message.
         g_desktop[t.update].top = 250;
       },
       kLevel, ctl::kExitControlMissing,
       "the \"Upd\" button (1 candidate examined, none above the band limit 250"},
      {"no level box",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // A box that holds text is no candidate, so the message reports none at all, unlike the
         // Upd case above, where a candidate was seen and turned down for its position.
         g_desktop[t.box].text = "12";
       },
       kLevel, ctl::kExitControlMissing,
       "the empty level box (no candidate among the dialog's direct children)"},
      {"hung", [](CtlTrigger& t) { t.AddScope(); t.AddDialog(); g_desktop[t.box].hung = true; },
       kLevel, ctl::kExitNotResponding, "not responding (hung): the level box did not take WM_SETFOCUS"},
      {"too slow",
       [](CtlTrigger& t) { t.AddScope(); g_desktop[t.button].slow = true; }, kFront,
       ctl::kExitNotResponding, "too slow: the front button did not take WM_SETFOCUS within 5 s"},
      {"access denied, level",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // refuse holds the error that the simulated window gives back when a message is sent to
         // it. Here the search succeeds and the failure comes from the send.
         g_desktop[t.box].refuse = scope::kErrorAccessDenied;
       },
       kLevel, ctl::kExitAccessDenied, "start scopectl as administrator too"},
      {"access denied, front",
       [](CtlTrigger& t) { t.AddScope(); g_desktop[t.button].refuse = scope::kErrorAccessDenied; },
       kFront, ctl::kExitAccessDenied, "higher rights"},
      {"the box went away mid-sequence",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // The box's handle turns invalid while the main window is still there, so the code is
         // that of a missing control and not that of an application that isn't running.
         g_desktop[t.box].refuse = scope::kErrorInvalidWindowHandle;
       },
       kLevel, ctl::kExitControlMissing, "the level box went away"},
      {"the application ended mid-sequence",
       [](CtlTrigger& t) {
         t.AddScope();
         g_desktop[t.button].refuse = scope::kErrorInvalidWindowHandle;
         // What the search finds afterwards: nothing.
         g_desktop[t.main].text = "closed";
       },
       kFront, ctl::kExitNotRunning, "not running"},
      {"the front button ignores presses",
       [](CtlTrigger& t) { t.AddScope(); g_desktop[t.button].stepsFront = false; }, kFront,
       ctl::kExitFrontNotShown, "shows \"/\" after 2 presses, not \"X\" (both)"},
  };
  for (auto& c : cases) {
    // Without this reset, windows, refusals and captions from the previous case would still be on
    // the desktop and could be found first.
    SetUp();
    c.setup(*this);
    std::string message;
    // Either command can serve a case because both report through an exit code and a message.
    // FrontX differs from the \"/\" that AddScope shows by default, so the front cases need a
    // press and can't finish as already done.
    const int code = c.level ? ctl::SetLevel(kHost, 9, &message)
                             : ctl::SetFront(kHost, scope::FrontX, &message);
    EXPECT_EQ(code, c.code) << c.name << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
  }
}

TEST_F(CtlTrigger, StatusSendsNothingAndSaysWhatIsThere) {
  AddScope("\\");
  AddDialog();
  // Differs from the 32 set in SetUp, so the 64 expected in the JSON shows that the value came
  // through Describe.
  g_facts.bits = 64;
  const ctl::Status st = ctl::GatherStatus(kHost);
  EXPECT_EQ(Sent(), 0);
  EXPECT_EQ(st.code, 0);
  // Compared as a whole, so the order of the keys, the nulls and the closing line end are all
  // fixed here. A new field in the status has to be added to this text too.
  EXPECT_EQ(ctl::StatusJson(st),
            "{\"ready\":true,\"exit_code\":0,\"reason\":null,\"main_window\":{\"found\":true,"
            "\"handle\":\"0x1\",\"title\":\"VARNIK digital oscilloscope - bench 3\","
            "\"matching_windows\":1,\"others\":[],\"process_id\":1234,\"bits\":64,\"higher_rights\":false,\"responding\":true},"
            "\"ch1_frame\":{\"found\":true},\"front_button\":{\"found\":true,\"caption\":\"\\\\\","
            "\"front\":\"falling\"},\"settings_dialog\":{\"found\":true,\"open\":true,\"top\":100,"
            "\"band_limit\":250},\"upd_button\":{\"found\":true,\"candidates\":1,\"top\":200},"
            "\"level_box\":{\"found\":true,\"candidates\":1,\"top\":180}}\n");
  const std::string text = ctl::StatusText(st);
  EXPECT_EQ(text.find("matching"), std::string::npos) << "one window: no more said\n" << text;
  EXPECT_NE(text.find("front button:     found, shows \"\\\" (falling)"), std::string::npos) << text;
  EXPECT_NE(text.find("result:           ready"), std::string::npos) << text;
}

// The code names the first obstacle, and what could not be looked for after it is null in the JSON
// instead of false: without a dialog, Upd and the level box are both null.
TEST_F(CtlTrigger, StatusGivesTheCodeOfTheFirstThingMissing) {
  struct Case {
    const char* name;
    std::function<void(CtlTrigger&)> setup;
    int code;
    const char* json;  // a part of the JSON
  } cases[] = {
      {"nothing", [](CtlTrigger&) {}, ctl::kExitNotRunning, "\"main_window\":{\"found\":false}"},
      {"higher rights",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // Every control is present, yet the status is not ready: the rights of the process are
         // enough to decide the code.
         g_facts.higherRights = ctl::Tri::kYes;
       },
       ctl::kExitAccessDenied, "\"higher_rights\":true"},
      {"rights unknown",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // Default facts stand for a process that could not be described. Its fields become null
         // and the code stays 0, since unknown rights are not held against it.
         g_facts = ctl::ProcessFacts{};
       },
       0, "\"process_id\":null,\"bits\":null,\"higher_rights\":null,\"responding\":null"},
      {"hung",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         g_facts.hung = ctl::Tri::kYes;
       },
       ctl::kExitNotResponding, "\"responding\":false"},
      {"no front button",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         g_desktop[t.button].text = "?";
       },
       ctl::kExitControlMissing, "\"front_button\":{\"found\":false}"},
      {"no dialog", [](CtlTrigger& t) { t.AddScope(); }, ctl::kExitDialogClosed,
       "\"settings_dialog\":{\"found\":false},\"upd_button\":{\"found\":null},"
       "\"level_box\":{\"found\":null}"},
      {"hidden dialog: still worked by the search",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // Visibility changes the \"open\" field alone; the code stays 0 because the controls of a
         // hidden dialog are still found.
         g_visible = false;
       },
       0, "\"open\":false"},
      {"Upd below the band",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // Below the limit of 250, so Upd is false with one candidate. The level box then reads
         // null although it exists, because its search comes after Upd's.
         g_desktop[t.update].top = 260;
       },
       ctl::kExitControlMissing,
       "\"upd_button\":{\"found\":false,\"candidates\":1},\"level_box\":{\"found\":null}"},
      {"no level box",
       [](CtlTrigger& t) {
         t.AddScope();
         t.AddDialog();
         // The text is still empty, but the class no longer matches, so the box isn't counted:
         // candidates is 0.
         g_desktop[t.box].className = "Edit";
       },
       ctl::kExitControlMissing, "\"level_box\":{\"found\":false,\"candidates\":0}"},
  };
  for (auto& c : cases) {
    SetUp();
    c.setup(*this);
    const ctl::Status st = ctl::GatherStatus(kHost);
    EXPECT_EQ(st.code, c.code) << c.name << ": " << st.reason;
    EXPECT_EQ(Sent(), 0) << c.name;
    const std::string json = ctl::StatusJson(st);
    EXPECT_NE(json.find(c.json), std::string::npos) << c.name << ": " << json;
    // The comma belongs to the search text: without it, an expected code of 1 would also match 10
    // or 12.
    EXPECT_NE(json.find("\"exit_code\":" + std::to_string(c.code) + ","), std::string::npos) << json;
  }
}

// Two windows whose titles begin the same: status counts both, names the
// one level and front work (the first in enumeration order, the one the
// library's search takes) and the other; a front goes to the first only.
TEST_F(CtlTrigger, StatusWithTwoMatchingWindowsSaysWhichIsWorked) {
  // Added first and with the same class, so taking the first form on the desktop would pick the
  // wrong window. The title has to decide.
  const Handle decoy = g_desktop.Add(0, "ThunderRT5Form", "Other program");
  AddScope("/");
  AddDialog();
  const Handle second = g_desktop.Add(0, "ThunderRT5Form", "VARNIK digital oscilloscope (2)");
  const Handle secondFrame = g_desktop.Add(second, "ThunderRT5Frame", "  CH1");
  const Handle secondButton = g_desktop.Add(secondFrame, "ThunderRT5CommandButton", "/");
  // The second button would step as well, so a press sent to it by mistake would change its
  // caption and fail the last check.
  g_desktop[secondButton].stepsFront = true;
  const ctl::Status st = ctl::GatherStatus(kHost);
  EXPECT_EQ(Sent(), 0);
  EXPECT_EQ(st.code, 0) << st.reason;
  EXPECT_EQ(st.mainWindow, main);
  const std::string json = ctl::StatusJson(st);
  // The expected handle is \"0x\" plus decimal digits, which equals hexadecimal only below 10. The
  // second window is the eighth one added here; a test that adds more windows before it would need
  // real hexadecimal formatting.
  EXPECT_NE(json.find("\"handle\":\"0x" + std::to_string(main) + "\",\"title\":\"VARNIK digital oscilloscope - bench 3\","
                      "\"matching_windows\":2,\"others\":[{\"handle\":\"0x" + std::to_string(second) +
                      "\",\"title\":\"VARNIK digital oscilloscope (2)\"}]"),
            std::string::npos)
      << json;
  const std::string text = ctl::StatusText(st);
  EXPECT_NE(text.find("matching windows: 2 top-level windows have the main window's title; level and front work "
                      "the first, 0x" + std::to_string(main) + " (above)\r\n"
                      "also matching:    0x" + std::to_string(second) + " \"VARNIK digital oscilloscope (2)\" (not used)\r\n"),
            std::string::npos)
      << text;
  std::string message;
  EXPECT_EQ(ctl::SetFront(kHost, scope::FrontX, &message), ctl::kExitDone) << message;
  EXPECT_EQ(g_desktop[button].text, "X");
  EXPECT_EQ(g_desktop[secondButton].text, "/") << "the window status named as not used";
  (void)decoy;
}

TEST_F(CtlTrigger, StatusJsonEscapesTheTitle) {
  main = g_desktop.Add(0, "ThunderRT5Form", "VARNIK digital oscilloscope \"a\\b\"\t\xE9");
  const std::string json = ctl::StatusJson(ctl::GatherStatus(kHost));
  EXPECT_NE(json.find("\"title\":\"VARNIK digital oscilloscope \\\"a\\\\b\\\"\\t\\u00E9\""),
            std::string::npos)
      << json;
}

// What watch reads once a second: the main window and the front shown,
// sending nothing; no front where the frame or the button is missing.
TEST_F(CtlTrigger, WatchSeesTheFrontWithoutSendingAnything) {
  EXPECT_EQ(ctl::SeeFront(&sim::kSimWinPlatform).mainWindow, 0u);
  AddScope("X");
  ctl::FrontSeen seen = ctl::SeeFront(&sim::kSimWinPlatform);
  EXPECT_EQ(seen.mainWindow, main);
  EXPECT_EQ(seen.front, 3);
  g_desktop[button].text = "?";
  seen = ctl::SeeFront(&sim::kSimWinPlatform);
  EXPECT_EQ(seen.mainWindow, main);
  EXPECT_EQ(seen.front, 0);
  EXPECT_EQ(Sent(), 0);
}

// The trigger settings recorded with each capture: the spool's text read
// back, the index's fields and their age, the kept level's file, and the
// level used only for the process that took it.

TEST(TriggerSettings, ReadingsRoundTripAndOddTextsAreRefused) {
  const ctl::TriggerReading readings[] = {
      {},
      {1, 200, ctl::LevelSource::kSet, 134435525281015518ull},
      {3, -1, ctl::LevelSource::kNone, 0},
      {0, 0, ctl::LevelSource::kShown, 0},
  };
  for (const auto& r : readings) {
    ctl::TriggerReading back;
    ASSERT_TRUE(ctl::DecodeReading(ctl::EncodeReading(r), &back)) << ctl::EncodeReading(r);
    EXPECT_TRUE(back == r) << ctl::EncodeReading(r);
  }
  for (const char* odd : {"", "1 200 set", "4 200 set 0", "1 256 set 0", "1 200 guess 0", "1 -1 set 0",
                          "1 200 none 0", "1 200 set 0 7", "01 200 set 0", "1  200 set 0", "1 200 set -5"}) {
    ctl::TriggerReading r;
    EXPECT_FALSE(ctl::DecodeReading(odd, &r)) << odd;
  }
}

TEST(TriggerSettings, FieldsAndTheLevelsAge) {
  const std::uint64_t kSecond = 10000000;
  struct Case {
    ctl::TriggerReading r;
    std::uint64_t taken;
    const char* csv;
  } cases[] = {
      {{}, 0, ",,,,"},
      {{2, -1, ctl::LevelSource::kNone, 0}, 0, ",\\,,,"},
      {{1, 200, ctl::LevelSource::kSet, 100 * kSecond}, 172 * kSecond + 9999999, ",/,200,set,72"},
      {{3, 0, ctl::LevelSource::kSet, 100 * kSecond}, 50 * kSecond, ",X,0,set,0"},  // the clock set back
      {{0, 7, ctl::LevelSource::kShown, 0}, 5 * kSecond, ",,7,shown,"},
  };
  for (const Case& c : cases) EXPECT_EQ(ctl::TriggerCsv(ctl::FieldsOf(c.r, c.taken)), c.csv) << c.csv;
}

TEST(TriggerSettings, TheKeptLevelCountsOnlyForItsProcess) {
  ctl::KeptLevel k;
  k.level = 200;
  k.setAt = 134435525281015518ull;
  k.process = 32;
  const std::string text = ctl::KeptLevelText(k, "2027-01-04T16:08:48.101Z");
  EXPECT_NE(text.find("set_utc=2027-01-04T16:08:48.101Z\r\n"), std::string::npos) << text;
  ctl::KeptLevel back;
  ASSERT_TRUE(ctl::ParseKeptLevel(text, &back));
  EXPECT_EQ(back.level, 200);
  EXPECT_EQ(back.setAt, k.setAt);
  EXPECT_EQ(back.process, 32u);
  const std::string odds[] = {std::string(), "level=200\r\n", text.substr(0, text.find("process=")),
                              "scopectl trigger level\nlevel=300\nset_filetime=1\nprocess=2\n",
                              "scopectl trigger level\nlevel=x\nset_filetime=1\nprocess=2\n",
                              "scopectl trigger level\nlevel=-5\nset_filetime=1\nprocess=2\n",
                              "scopectl trigger level\nlevel=-0\nset_filetime=1\nprocess=2\n",
                              "scopectl trigger level\nlevel=07\nset_filetime=1\nprocess=2\n"};
  for (const std::string& odd : odds)
    EXPECT_FALSE(ctl::ParseKeptLevel(odd, &back)) << odd;
  EXPECT_TRUE(ctl::ParseKeptLevel("scopectl trigger level\nlevel=5\nset_filetime=1\nprocess=2", &back));

  const ctl::TriggerReading same = ctl::ReadingOf(2, 32, k.setAt - 1, &k);
  EXPECT_EQ(same.level, 200);
  EXPECT_EQ(same.source, ctl::LevelSource::kSet);
  EXPECT_EQ(same.setAt, k.setAt);
  EXPECT_EQ(same.front, 2);
  // Started again since (another process id, or the same one given out
  // again: it started after the setting), its start not known, gone, or
  // nothing kept: not known.
  for (const ctl::TriggerReading& r :
       {ctl::ReadingOf(2, 33, k.setAt - 1, &k), ctl::ReadingOf(2, 32, k.setAt + 1, &k), ctl::ReadingOf(2, 32, 0, &k),
        ctl::ReadingOf(0, 0, 0, &k), ctl::ReadingOf(1, 32, k.setAt - 1, nullptr)}) {
    EXPECT_EQ(r.level, -1);
    EXPECT_EQ(r.source, ctl::LevelSource::kNone);
  }
}

}  // namespace
