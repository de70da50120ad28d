// End-to-end scenarios of scopectl's trigger commands (level, front,
// status) against the substitute oscilloscope application and its fault
// options: every exit code but access denied (which Windows shows only for
// an application with higher rights; the native tests cover it), and
// status in each state, its JSON read by a strict parser.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "generated/buildversion.h"
#include "scenario.h"
#include "sim/simlog.h"

namespace {

using e2e::Sim;
using e2e::StartSim;
using e2e::StopSim;

// --- a strict JSON reader (RFC 8259): the whole text one value, nothing
// after it but white space.
struct Json {
  // A Json starts as kNull, and the reader fills just the fields that go with the kind it finds.
  // The others keep their defaults, so reading b of a null gives false and number gives 0.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool b = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  // A member of an object (a null value when absent).
  const Json& operator[](const char* name) const {
    // An absent name yields this shared null, whose own members are empty, so a chain such as
    // j["a"]["b"] is valid even when "a" is missing. A missing flag therefore reads as b == false,
    // and a check that must tell the two apart looks at kind as well.
    static const Json kAbsent;
    auto it = members.find(name);
    return it == members.end() ? kAbsent : it->second;
  }
};

// A recursive descent reader with one cursor, i_. On success a method leaves the cursor just past
// what it took; on failure the cursor and the half-filled Json mean nothing, so a reader serves
// for one Read.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  bool Read(Json* out) {
    if (!Value(out, 0)) return false;
    Space();
    // Anything left after the trailing white space fails the text: "{} x" stops with the cursor on
    // the x, short of the end.
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Moves the cursor on a match alone, so Value can try the next word at the same place. Near the
  // end compare sees a shorter piece, and "tru" is simply unequal. For "truex" the x is left over,
  // and the caller refuses it.
  bool Word(const char* w) {
    const std::string word(w);
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  bool Value(Json* v, int depth) {
    // Bounds the recursion. The outermost value has depth 0, so 33 nested arrays are read and a
    // 34th fails.
    if (depth > 32) return false;
    Space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    // The comma expression sets the kind first and then returns what String returns; the lines for
    // the words below work the same way.
    if (c == '"') return v->kind = Json::kString, String(&v->text);
    if (Word("true")) return v->kind = Json::kBool, v->b = true, true;
    if (Word("false")) return v->kind = Json::kBool, v->b = false, true;
    if (Word("null")) return v->kind = Json::kNull, true;
    // Whatever is left must be a number; Number refuses any other first character, such as a stray
    // ']' or a letter.
    return Number(v);
  }
  bool Object(Json* v, int depth) {
    v->kind = Json::kObject;
    ++i_;
    Space();
    // The empty object is settled here, so the loop can insist on a name each time round. That is
    // what refuses a trailing comma: in {"a":1,} a '}' stands where a quote is needed.
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    for (;;) {
      Space();
      std::string name;
      if (i_ >= s_.size() || s_[i_] != '"' || !String(&name)) return false;
      // String appends to its target, so without this test a second value for the same name would
      // run on from the text of the first.
      if (v->members.count(name)) return false;  // a name given twice
      Space();
      // The cursor moves even when the character is wrong, which does no harm because the whole
      // read then fails. The length test comes first and keeps the index in range.
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      if (!Value(&v->members[name], depth + 1)) return false;
      Space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == '}') return ++i_, true;
      if (s_[i_++] != ',') return false;
    }
  }
  bool Array(Json* v, int depth) {
    v->kind = Json::kArray;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    for (;;) {
      // The element is added before it is read, and Value gets a pointer into the vector. The
      // pointer stays good because v->items does not grow again until that element is complete;
      // nested arrays grow their own items.
      v->items.emplace_back();
      if (!Value(&v->items.back(), depth + 1)) return false;
      Space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ']') return ++i_, true;
      if (s_[i_++] != ',') return false;
    }
  }
  // Called with the cursor on the opening quote. Appends the decoded characters to out and ends
  // just past the closing quote.
  bool String(std::string* out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and
      // fail the control character test below. They are copied through unchanged.
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      // JSON allows control characters in a string only as escapes, so a raw line break inside one
      // is an error.
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': *out += e; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= h - '0';
            else if (h >= 'a' && h <= 'f') code |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') code |= h - 'A' + 10;
            else return false;
          }
          *out += code < 0x100 ? static_cast<char>(code) : '?';
          break;
        }
        default: return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  bool Number(Json* v) {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
    // A leading zero stands alone. Of "012" just the 0 is taken, and the caller then refuses the 1
    // where it wants a comma, a bracket or the end.
    if (s_[i_] == '0') ++i_;
    else while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      // A point needs a digit after it, so "1." fails; the exponent below has the same rule, after
      // an optional sign.
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    v->kind = Json::kNumber;
    // strtod sees just the piece checked above, so the forms it would accept beyond JSON, such as
    // "inf" or hexadecimal, cannot get in.
    v->number = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    return true;
  }
  // A reference, not a copy: the text has to outlive the reader. In Status the Run that holds it
  // does.
  const std::string& s_;
  std::size_t i_ = 0;
};

// --- running scopectl

struct Run {
  long code;
  std::string output;  // stdout and stderr
};

// Hands back the exit code without judging it, since many scenarios expect a failure.
Run Ctl(const std::string& args) {
  Run r;
  r.code = e2e::RunConsole(e2e::Tool("scopectl.exe"), args, e2e::g_folders.scratch, &r.output);
  return r;
}

// Looks for the exact text, case and spacing included, anywhere in the combined output.
bool Says(const Run& r, const std::string& part) { return r.output.find(part) != std::string::npos; }

// status --json: its exit code and its object (it writes nothing else).
Json Status(long expectedCode, const char* state) {
  // The expected code is checked three ways: as the process's exit code, as exit_code in the JSON,
  // and through ready, which must be true for 0 and false for the rest.
  const Run r = Ctl("status --json");
  E2E_EQ(r.code, expectedCode, std::string("status exit code: ") + state + "\n" + r.output);
  Json j;
  // The output holds stderr too, so a stray message there also breaks the parse. kind is looked at
  // only after a successful read.
  E2E_CHECK(JsonReader(r.output).Read(&j) && j.kind == Json::kObject,
            std::string("status --json is one JSON object: ") + state + "\n" + r.output);
  E2E_EQ(j["exit_code"].number, static_cast<double>(expectedCode), std::string("exit_code: ") + state);
  E2E_EQ(j["ready"].b, expectedCode == 0, std::string("ready: ") + state);
  return j;
}

void CheckNothingSent(const Sim& sim, const char* what) {
  // Compares all that the Sim has received so far with an empty list, so it has to come before the
  // first command that is meant to press or set something on the same Sim.
  E2E_LINES(sim.Received(), std::vector<std::string>{}, std::string("nothing sent: ") + what);
}

// --- scenarios

void LevelAndFront() {
  // The front button steps through /, \, X and back to /, one step a press. Starting at / fixes
  // how many presses the commands below need.
  Sim sim = StartSim("--front /");
  Run r = Ctl("level 77");
  E2E_EQ(r.code, 0, "level 77\n" + r.output);
  E2E_EQ(r.output, std::string(), "nothing printed");
  r = Ctl("front X");
  E2E_EQ(r.code, 0, "front X\n" + r.output);
  r = Ctl("front falling");
  E2E_EQ(r.code, 0, "front falling\n" + r.output);
  // The command before left the button at \, so this one must succeed without a press.
  r = Ctl("front \\");
  E2E_EQ(r.code, 0, "front \\ while it is shown\n" + r.output);
  // The list is compared whole. From /, "front X" takes two presses (\, X), "front falling" two
  // more (/, \), and the last command none: four front lines after the level. A decoy's press
  // would add a line and fail the comparison.
  E2E_LINES(sim.Applied(),
            (std::vector<std::string>{"APPLIED level 77", "APPLIED front \\", "APPLIED front X",
                                      "APPLIED front /", "APPLIED front \\"}),
            "applied, decoys untouched");
  StopSim(sim);
}

void StatusWhenReady() {
  Sim sim = StartSim("--front X");
  Json j = Status(0, "ready");
  const Json& main = j["main_window"];
  E2E_CHECK(main["found"].b, "main window found");
  E2E_EQ(main["title"].text, std::string(simlog::kMainTitle), "title");
  E2E_EQ(main["process_id"].number, static_cast<double>(sim.process.id), "process id");
  // The expected value comes from this test program's own pointer size: 4 bytes give 32, 8 bytes
  // give 64.
  E2E_EQ(main["bits"].number, static_cast<double>(sizeof(void*) * 8), "scopesim's bits (built as this kit)");
  // The kind is checked first because a null or absent value would also read as false and pass the
  // next check.
  E2E_EQ(main["higher_rights"].kind, Json::kBool, "higher rights known");
  E2E_CHECK(!main["higher_rights"].b, "no higher rights than scopectl");
  E2E_CHECK(main["responding"].b, "responding");
  E2E_CHECK(j["ch1_frame"]["found"].b, "CH1 frame");
  E2E_EQ(j["front_button"]["caption"].text, std::string("X"), "front caption");
  E2E_EQ(j["front_button"]["front"].text, std::string("both"), "front word");
  const Json& dialog = j["settings_dialog"];
  E2E_CHECK(dialog["found"].b && dialog["open"].b, "dialog found and open");
  // The limit is relative to the dialog's top edge, so the check holds wherever the dialog stands
  // on the screen.
  E2E_EQ(dialog["band_limit"].number, dialog["top"].number + 150, "band limit");
  // scopesim's real "Upd" and box lie 80 pixels into the dialog's client
  // area, below its decoys at 4 and above the ones out of the band.
  E2E_EQ(j["upd_button"]["candidates"].number, 3.0, "Upd: the first three examined");
  E2E_EQ(j["level_box"]["candidates"].number, 3.0, "box: the first three examined");
  E2E_CHECK(j["upd_button"]["top"].number < dialog["band_limit"].number, "Upd above the band limit");
  const Run text = Ctl("status");
  E2E_EQ(text.code, 0, "status as text\n" + text.output);
  E2E_CHECK(Says(text, "front button:     found, shows \"X\" (both)") && Says(text, "result:           ready"),
            "the text\n" + text.output);
  // Closed the way a person closes it: scopesim hides the dialog, which
  // the search still finds and works.
  HWND dialogWindow = FindWindowA("ThunderRT5Form", "Device Ch1 setting");
  // PostMessage returns before the dialog has handled the close, hence the wait below. Subtracting
  // unsigned tick counts stays right when the counter wraps. If the time runs out the loop just
  // ends, and the "not open" check after it reports the failure.
  PostMessageA(dialogWindow, WM_CLOSE, 0, 0);
  for (DWORD t = GetTickCount(); IsWindowVisible(dialogWindow) && GetTickCount() - t < e2e::Ms(10000);)
    e2e::Pause(20);
  // A hidden dialog still counts as ready, so the code stays 0 while open turns false.
  j = Status(0, "dialog hidden");
  E2E_CHECK(j["settings_dialog"]["found"].b && !j["settings_dialog"]["open"].b, "found, not open");
  // Covers the three status runs above, two as JSON and one as text.
  CheckNothingSent(sim, "status");
  StopSim(sim);
}

// The part of the title both application windows share; it identifies the other window whichever
// of the two is listed first.
const char kTitleStart[] = "VARNIK digital oscilloscope";

// Two windows with the application's title: status counts them and names
// the one level and front work (the first Windows lists), and a front goes
// to that one.
void StatusWithTwoMainWindows() {
  Sim sim = StartSim("--front / --second-main");
  // The scenario does not assume which window Windows lists first. It asks, and derives the
  // expected title and the expected result of the front command from the answer.
  const HWND first = e2e::FirstApplicationWindow();
  char firstTitle[100] = {0};
  GetWindowTextA(first, firstTitle, sizeof firstTitle);
  const Json j = Status(0, "two main windows");
  const Json& main = j["main_window"];
  E2E_EQ(main["matching_windows"].number, 2.0, "two windows match");
  E2E_EQ(main["title"].text, std::string(firstTitle), "the main window is the first Windows lists");
  E2E_EQ(main["others"].items.size(), static_cast<std::size_t>(1), "one other");
  // Guards the index, so that an empty list gives a failed check below rather than a read past the
  // end.
  const std::string otherTitle = main["others"].items.empty() ? "" : main["others"].items[0]["title"].text;
  E2E_CHECK(otherTitle != firstTitle && otherTitle.find(kTitleStart) == 0, "the other: " + otherTitle);
  const Run text = Ctl("status");
  E2E_CHECK(Says(text, "matching windows: 2 ") && Says(text, "also matching:") && Says(text, otherTitle),
            "the text says so\n" + text.output);
  // Has to stand before "front X", which does press a button.
  CheckNothingSent(sim, "status");
  const Run r = Ctl("front X");
  // The word "second" in the title tells which window was listed first, and so which of the two
  // outcomes below is right.
  const bool secondFirst = std::string(firstTitle).find("second") != std::string::npos;
  if (secondFirst) {
    // The second window's button only logs its presses: its caption stays.
    E2E_EQ(r.code, 15, "front X on the second window, whose button does not step\n" + r.output);
    const std::vector<std::string> applied = sim.Applied();
    // Starting from "not empty" keeps an empty list from passing; after that one line of any other
    // kind turns the result false.
    bool secondOnly = !applied.empty();
    for (const std::string& line : applied) secondOnly &= line == "DECOY second-front pressed";
    E2E_CHECK(secondOnly, "pressed in the second window only");
  } else {
    E2E_EQ(r.code, 0, "front X\n" + r.output);
    // From / it takes two presses to reach X, and both steps are logged.
    E2E_LINES(sim.Applied(), (std::vector<std::string>{"APPLIED front \\", "APPLIED front X"}),
              "pressed in the first window, named as the main window");
  }
  StopSim(sim);
}

// Starts no Sim, so it relies on earlier scenarios having ended theirs, be it by StopSim or by
// Kill.
void NotRunning() {
  for (const char* args : {"level 5", "front /", "status"}) {
    const Run r = Ctl(args);
    E2E_EQ(r.code, 10, std::string(args) + "\n" + r.output);
    E2E_CHECK(Says(r, "not running"), std::string(args) + " says why\n" + r.output);
  }
  const Json j = Status(10, "not running");
  E2E_CHECK(!j["main_window"]["found"].b && !j["settings_dialog"]["found"].b, "nothing found");
}

void DialogClosed() {
  Sim sim = StartSim("--no-dialog --front /");
  const Run r = Ctl("level 5");
  E2E_EQ(r.code, 11, "level without the dialog\n" + r.output);
  E2E_CHECK(Says(r, "\"Device Ch1 setting\" is closed"), "says why\n" + r.output);
  const Json j = Status(11, "dialog closed");
  // A kind of kNull, not a false, is wanted for the button: false would mean it was searched for
  // and not found, as in ControlsMissing.
  E2E_CHECK(!j["settings_dialog"]["found"].b && j["upd_button"]["found"].kind == Json::kNull,
            "dialog not found, its controls not looked for");
  CheckNothingSent(sim, "level and status without the dialog");
  // Comes after the check that nothing was sent, and shows that the front command does not depend
  // on the dialog.
  E2E_EQ(Ctl("front rising").code, 0, "the front still works (it is shown)");
  StopSim(sim);
}

// Each case takes away one control and runs a command that needs it. With --upd-below-band the
// buttons exist but lie outside the search band, so the message must give the number examined
// instead of "no candidate".
void ControlsMissing() {
  struct {
    const char* options;
    const char* command;
    const char* names;       // on stderr
    const char* jsonObject;  // the status member that is not found
  } cases[] = {
      {"--no-level-box", "level 5", "the empty level box (no candidate", "level_box"},
      {"--no-upd", "level 5", "the \"Upd\" button (no candidate", "upd_button"},
      {"--upd-below-band", "level 5", "the \"Upd\" button (2 candidates examined, none above the band",
       "upd_button"},
      {"--no-front-button", "front X", "the front button", "front_button"},
  };
  for (const auto& c : cases) {
    // A new Sim for each case, so the check that nothing was sent covers that case alone.
    Sim sim = StartSim(c.options);
    const Run r = Ctl(c.command);
    E2E_EQ(r.code, 12, std::string(c.options) + ": " + c.command + "\n" + r.output);
    E2E_CHECK(Says(r, std::string("control missing: ") + c.names), std::string(c.options) + " names it\n" + r.output);
    const Json j = Status(12, c.options);
    // Here found must be a real false: the control was looked for. A null would read as false too,
    // hence the test of kind.
    E2E_CHECK(j[c.jsonObject]["found"].kind == Json::kBool && !j[c.jsonObject]["found"].b,
              std::string(c.options) + ": " + c.jsonObject + " not found");
    // For "level 5" with no Upd button this also means that the level box was not touched before
    // the missing button was noticed.
    CheckNothingSent(sim, c.options);
    StopSim(sim);
  }
}

void FrontNotShown() {
  // From / the button needs two presses to show X. This one takes them without stepping, so after
  // the two the command has to report failure, not success.
  Sim sim = StartSim("--front / --front-ignores-presses");
  const Run r = Ctl("front X");
  E2E_EQ(r.code, 15, "front X with a button that ignores presses\n" + r.output);
  E2E_CHECK(Says(r, "the front button shows \"/\" after 2 presses, not \"X\" (both)"), "says what it shows\n" + r.output);
  int ignored = 0, applied = 0;
  for (const auto& line : sim.Received()) {
    // A comparison that holds adds 1. The next line compares the first 8 characters, the length of
    // "APPLIED" and its space; a shorter line is just unequal.
    ignored += line == "IGNORED front press";
    applied += line.compare(0, 8, simlog::kApplied) == 0;
  }
  E2E_EQ(ignored, 2, "both presses reached the button" + e2e::ShowLines(sim.Received()));
  E2E_EQ(applied, 0, "nothing applied");
  StopSim(sim);
}

// "Too slow": the front button takes 6 s for each message; scopectl gives
// each 5 s.
void TooSlow() {
  Sim sim = StartSim("--hang-ms 6000");
  const Run r = Ctl("front X");
  E2E_EQ(r.code, 13, "front X against a slow button\n" + r.output);
  // Two messages are accepted because Windows may itself come to regard the window as hung while
  // the button is busy, and which is noticed first depends on timing.
  E2E_CHECK(Says(r, "the application is too slow: the front button did not take WM_SETFOCUS within 5 s") ||
                Says(r, "not responding (hung)"),
            "says why\n" + r.output);
  e2e::Kill(sim.process);
}

// "Hung": scopesim stops handling messages altogether; once Windows takes
// it to be hung, status says so and the commands give up at once.
void Hung() {
  Sim sim = StartSim("--hang-after-ms 1000");
  HWND main = FindWindowA("ThunderRT5Form", simlog::kMainTitle);
  // Windows calls a window hung only after it has left its messages unhandled for some seconds, so
  // the state is polled for. The commands below must not run earlier, or they could meet the slow
  // case instead of the hung one.
  const DWORD start = GetTickCount();
  while (!IsHungAppWindow(main) && GetTickCount() - start < e2e::Ms(30000)) e2e::Pause(100);
  E2E_CHECK(IsHungAppWindow(main), "Windows takes scopesim to be hung");
  const Json j = Status(13, "hung");
  E2E_EQ(j["main_window"]["responding"].kind, Json::kBool, "responding known");
  E2E_CHECK(!j["main_window"]["responding"].b, "not responding");
  for (const char* args : {"level 5", "front X"}) {
    const Run r = Ctl(args);
    E2E_EQ(r.code, 13, std::string(args) + " against a hung application\n" + r.output);
    E2E_CHECK(Says(r, "not responding (hung)"), std::string(args) + " says why\n" + r.output);
  }
  // The log holds the HUNG line and nothing more, so neither status nor the two commands got a
  // message handled.
  E2E_LINES(sim.Received(), std::vector<std::string>{simlog::kHung}, "nothing handled after HUNG");
  // A process that handles no messages cannot answer a request to close, so it is ended from
  // outside.
  e2e::Kill(sim.process);
}

// A usage error is 2, and its message shows the word it refused.
void Usage() {
  // No Sim runs here, so getting 2 and not 10 also shows that the arguments are judged before the
  // application is looked for. "--json" is an option of status, and level has to refuse it.
  const struct {
    const char* args;
    const char* named;
  } cases[] = {{"level", "needs one LEVEL"}, {"level 256", "'256'"}, {"level -1", "'-1'"},
               {"level 5 6", "'6'"}, {"front", "needs one FRONT"}, {"front Y", "'Y'"},
               {"front rise", "'rise'"}, {"status extra", "'extra'"}, {"level 5 --json", "'--json'"},
               {"front / --wait 1", "'--wait'"}};
  for (const auto& c : cases) {
    const Run r = Ctl(c.args);
    E2E_EQ(r.code, 2, std::string(c.args) + "\n" + r.output);
    E2E_CHECK(Says(r, c.named), std::string(c.args) + ": names " + c.named + "\n" + r.output);
  }
  // Code 14 has no scenario here; its line in the help is all that is checked of it.
  const Run help = Ctl("--help");
  E2E_CHECK(Says(help, "  14  access denied") && Says(help, "  15  front:"), "--help lists the codes");
}

// scopesim is a GUI program: --help and an unknown option write the
// options to the handles it was given (here the kit's pipe), end with 0
// and 2, and start no application window (nothing logged).
void ScopesimHelp() {
  const struct {
    const char* args;
    long code;
    const char* says;
  } cases[] = {{"--help", 0, "Usage: scopesim.exe [OPTIONS]"},
               {"--bogus", 2, "'--bogus' is not an option"},
               {"--front / --level", 2, "'--level' needs a value"}};
  for (const auto& c : cases) {
    const std::string log = e2e::g_folders.scratch + "\\help.log";
    // Removes the log of the case before, so that a file found afterwards can only come from this
    // run.
    DeleteFileA(log.c_str());
    std::string output;
    // --log goes before the options of the case, so the path is already given when the faulty
    // option is reached.
    const long code = e2e::RunConsole(e2e::Tool("scopesim.exe"), "--log \"" + log + "\" " + c.args,
                                      e2e::g_folders.scratch, &output);
    E2E_EQ(code, c.code, std::string("scopesim ") + c.args + "\n" + output);
    // Both texts are needed: the first is particular to the case, the second shows that the list
    // of options is printed even after an error.
    E2E_CHECK(output.find(c.says) != std::string::npos && output.find("--copy-every MS") != std::string::npos,
              std::string("scopesim ") + c.args + " shows the options\n" + output);
    E2E_CHECK(GetFileAttributesA(log.c_str()) == INVALID_FILE_ATTRIBUTES,
              std::string("scopesim ") + c.args + ": the application did not start");
  }
}

// The programs under test say which build they are, and it is the kit's
// own: a kit unpacked over another release's tools says so here.
void VersionsNameThisBuild() {
  const Run ctl = Ctl("--version");
  E2E_EQ(ctl.code, 0L, "scopectl --version: " + ctl.output);
  // The version macro is a string literal joined to its neighbours at compile time. The whole
  // output is compared, so extra text or a different line end fails; scopesim's line below ends in
  // \r\n, this one in \n.
  E2E_EQ(ctl.output, std::string("scopectl " SCOPE_BUILD_VERSION "\n"), "scopectl --version");
  std::string output;
  const long code = e2e::RunConsole(e2e::Tool("scopesim.exe"), "--version", e2e::g_folders.scratch, &output);
  E2E_EQ(code, 0L, "scopesim --version: " + output);
  E2E_EQ(output, std::string("scopesim " SCOPE_BUILD_VERSION "\r\n"), "scopesim --version");
}

// Initialising this constant is what registers the scenarios, before main runs; its value is not
// used in this file. A new scenario function does not run until it has an entry here.
const bool registered = e2e::RegisterScenarios(
    "CtlTrigger",
    {
        {"LevelAndFrontAreApplied", LevelAndFront},
        {"StatusWhenReadySendsNothing", StatusWhenReady},
        {"StatusNamesTheWindowOfTwoThatIsWorked", StatusWithTwoMainWindows},
        {"NotRunningIs10", NotRunning},
        {"DialogClosedIs11", DialogClosed},
        {"AMissingControlIs12AndNamed", ControlsMissing},
        {"ASlowApplicationIs13", TooSlow},
        {"AHungApplicationIs13", Hung},
        {"AFrontNotShownIs15", FrontNotShown},
        {"UsageIs2", Usage},
        {"ScopesimHelpAndUnknownOptions", ScopesimHelp},
        {"VersionsNameThisBuild", VersionsNameThisBuild},
    });

}  // namespace
