#include "ctl/trigger/trigger.h"

#include <cstdio>
#include <cstring>

#include "ctl/exitcodes.h"
#include "ctl/output/quoting.h"

namespace ctl {
namespace {

using scope::DriveOutcome;
using scope::DriveResult;
using scope::DriveState;

const char kNotRunning[] =
    "the oscilloscope application is not running (no window whose title begins with "
    "\"VARNIK digital oscilloscope\")";
const char kDialogClosed[] =
    "the settings dialog \"Device Ch1 setting\" is closed: open it in the application";
const char kHigherRights[] =
    "access denied: the application runs with higher rights than scopectl (as "
    "administrator); start scopectl as administrator too";

std::string Number(long long v) { return std::to_string(v); }

std::string HexHandle(scope::Handle h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(h));
  return text;
}

// The band rule's result for "Upd" or the level box when none was chosen.
std::string BandWhy(int candidates, std::int32_t bandLimit) {
  if (candidates == 0) return "no candidate among the dialog's direct children";
  return Number(candidates) + (candidates == 1 ? " candidate" : " candidates") +
         " examined, none above the band limit " + Number(bandLimit) +
         " (150 pixels below the dialog's top edge)";
}

// EnumWindows callback of AllMainWindows: notes each window whose title
// begins with the main window's title, and goes on to the end.
struct MatchList {
  DriveState* s;
  std::vector<Status::Match>* matches;
};

int NoteMatch(scope::Handle window, std::intptr_t, void* context) {
  MatchList& m = *static_cast<MatchList*>(context);
  char text[scope::kWindowTextMax];
  scope::ReadWindowText(*m.s, window, text);
  if (std::strncmp(text, m.s->MainTitle, std::strlen(m.s->MainTitle)) == 0)
    m.matches->push_back(Status::Match{window, text});
  return 1;
}

std::string Missing(const DriveResult& r) {
  std::string m = std::string("control missing: ") + (r.control ? r.control : "?");
  if (r.outcome == DriveOutcome::NoUpdateButton)
    m += " (" + BandWhy(r.updateCandidates, r.bandLimit) + ")";
  else if (r.outcome == DriveOutcome::NoLevelBox)
    m += " (" + BandWhy(r.levelBoxCandidates, r.bandLimit) + ")";
  return m;
}

// The exit code and message of a failed search (nothing was sent).
int SearchCode(DriveState& s, const DriveResult& r, std::string* message) {
  switch (r.outcome) {
    case DriveOutcome::NoMainWindow: *message = kNotRunning; return kExitNotRunning;
    case DriveOutcome::NoSettingsDialog:
      // The dialog is looked for by its title alone: without a main window
      // the whole application is missing, not just its dialog.
      if (scope::FindMainWindow(s) == 0) {
        *message = kNotRunning;
        return kExitNotRunning;
      }
      *message = kDialogClosed;
      return kExitDialogClosed;
    default: *message = Missing(r); return kExitControlMissing;
  }
}

// The exit code and message of any outcome but Done. `refind` searches
// again (sending nothing) after a control's window went away mid-sequence.
int CodeOf(DriveState& s, const DriveResult& r, DriveResult (*refind)(DriveState&),
           std::string* message) {
  if (!scope::IsSendFailure(r.outcome)) return SearchCode(s, r, message);
  const std::string what = std::string("the ") + r.control + " did not take " +
                           scope::DriveMessageName(r.message);
  switch (r.outcome) {
    case DriveOutcome::AccessDenied: *message = kHigherRights; return kExitAccessDenied;
    case DriveOutcome::NotResponding:
      *message = "the application is not responding (hung): " + what + "; nothing more was sent";
      return kExitNotResponding;
    case DriveOutcome::TimedOut:
      *message = "the application is too slow: " + what + " within 5 s; nothing more was sent "
                 "(the message may still be handled later)";
      return kExitNotResponding;
    case DriveOutcome::WindowGone: {
      const DriveResult again = refind(s);
      if (again.outcome != DriveOutcome::Done) return SearchCode(s, again, message);
      *message = std::string("control missing: the ") + r.control +
                 " went away while it was being worked; nothing more was sent";
      return kExitControlMissing;
    }
    default:
      *message = what + " (error " + Number(r.error) + "); nothing more was sent";
      return kExitNotResponding;
  }
}

bool SameLetters(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Window texts and reasons: bytes of the system's code page, written as
// Latin-1 (as the record's texts are).
void JsonString(std::string& out, const std::string& s) { AppendJsonString(&out, Latin1ToUtf8(s)); }

const char* Bool(bool b) { return b ? "true" : "false"; }
const char* TriJson(Tri t) { return t == Tri::kYes ? "true" : t == Tri::kNo ? "false" : "null"; }
const char* TriText(Tri t) { return t == Tri::kYes ? "yes" : t == Tri::kNo ? "no" : "unknown"; }
Tri Not(Tri t) { return t == Tri::kYes ? Tri::kNo : t == Tri::kNo ? Tri::kYes : Tri::kUnknown; }

}  // namespace

bool ParseLevel(const std::string& word, std::int32_t* level) {
  if (word.empty() || word.size() > 3) return false;
  std::int32_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 255) return false;
  *level = v;
  return true;
}

bool ParseFront(const std::string& word, std::int32_t* front) {
  static const char* const kWords[4] = {nullptr, "rising", "falling", "both"};
  for (std::int32_t f = scope::FrontSlash; f <= scope::FrontX; ++f)
    if (scope::FrontOfCaption(word.c_str()) == f || SameLetters(word, kWords[f])) {
      *front = f;
      return true;
    }
  return false;
}

const char* FrontWord(std::int32_t front) {
  switch (front) {
    case scope::FrontSlash: return "rising";
    case scope::FrontBackslash: return "falling";
    case scope::FrontX: return "both";
  }
  return nullptr;
}

int SetLevel(const TriggerHost& host, std::int32_t level, std::string* message, scope::Handle* dialog) {
  DriveState s{};
  scope::DriveAttach(s, host.os);
  const DriveResult r = scope::TriggerLevel(s, level);
  if (dialog != nullptr) *dialog = r.dialog;
  if (r.outcome == DriveOutcome::Done) return kExitDone;
  return CodeOf(s, r, scope::FindLevelControls, message);
}

int SetFront(const TriggerHost& host, std::int32_t front, std::string* message) {
  DriveState s{};
  scope::DriveAttach(s, host.os);
  const DriveResult r = scope::TriggerFront(s, front);
  if (r.outcome != DriveOutcome::Done) return CodeOf(s, r, scope::FindFront, message);
  if (r.front == front) return kExitDone;  // found by that caption; nothing pressed
  // The button's caption after the presses: the front the application took.
  char caption[scope::kWindowTextMax];
  if (scope::ReadFront(s, r.frontButton, &caption) == front) return kExitDone;
  const int presses = (front - r.front + 3) % 3;
  *message = std::string("the front button shows \"") + caption + "\" after " + Number(presses) +
             (presses == 1 ? " press" : " presses") + ", not \"" + scope::FrontCaption(front) +
             "\" (" + FrontWord(front) + "): the application did not take the front";
  return kExitFrontNotShown;
}

bool ApplicationRunning(const scope::WinPlatform* os) { return SeeFront(os).mainWindow != 0; }

FrontSeen SeeFront(const scope::WinPlatform* os) {
  DriveState s{};
  scope::DriveAttach(s, os);
  const DriveResult f = scope::FindFront(s);
  scope::DriveDetach(s);
  FrontSeen seen;
  seen.mainWindow = f.mainWindow;
  seen.front = f.outcome == DriveOutcome::Done ? f.front : 0;
  return seen;
}

Status GatherStatus(const TriggerHost& host) {
  DriveState s{};
  scope::DriveAttach(s, host.os);
  Status st;
  const DriveResult f = scope::FindFront(s);
  st.mainWindow = f.mainWindow;
  st.mainFound = f.mainWindow != 0;
  if (st.mainFound) {
    char title[scope::kWindowTextMax];
    scope::ReadWindowText(s, f.mainWindow, title);
    st.title = title;
    host.DescribeProcess(f.mainWindow, &st.process);
    MatchList list{&s, &st.matches};
    host.os->EnumWindows(NoteMatch, 0, &list);
  }
  st.frameFound = f.frame != 0;
  st.buttonFound = f.frontButton != 0;
  st.front = f.front;
  const DriveResult l = scope::FindLevelControls(s);
  st.dialogFound = l.dialog != 0;
  st.dialogVisible = st.dialogFound && host.IsWindowVisible(l.dialog);
  st.dialogTop = l.dialogTop;
  st.bandLimit = l.bandLimit;
  st.updFound = l.updateButton != 0;
  st.boxFound = l.levelBox != 0;
  st.updCandidates = l.updateCandidates;
  st.boxCandidates = l.levelBoxCandidates;
  st.updTop = l.updateTop;
  st.boxTop = l.levelBoxTop;

  // The first thing missing, in the order the commands meet them.
  if (!st.mainFound) st.code = kExitNotRunning, st.reason = kNotRunning;
  else if (st.process.higherRights == Tri::kYes) st.code = kExitAccessDenied, st.reason = kHigherRights;
  else if (st.process.hung == Tri::kYes)
    st.code = kExitNotResponding, st.reason = "the application is not responding (hung)";
  else if (f.outcome != DriveOutcome::Done) st.code = kExitControlMissing, st.reason = Missing(f);
  else if (!st.dialogFound) st.code = kExitDialogClosed, st.reason = kDialogClosed;
  else if (l.outcome != DriveOutcome::Done) st.code = kExitControlMissing, st.reason = Missing(l);
  return st;
}

std::string StatusText(const Status& st) {
  std::string t;
  auto line = [&t](const char* name, const std::string& value) {
    t += name;
    t.append(18 - std::string(name).size(), ' ');
    t += value + "\r\n";
  };
  if (!st.mainFound) {
    line("main window:", "not found");
  } else {
    line("main window:", "found " + HexHandle(st.mainWindow) + " \"" + st.title + "\"");
    if (st.matches.size() > 1) {
      line("matching windows:", Number(static_cast<long long>(st.matches.size())) +
                                    " top-level windows have the main window's title; level and front"
                                    " work the first, " + HexHandle(st.mainWindow) + " (above)");
      for (const Status::Match& m : st.matches)
        if (m.window != st.mainWindow) line("also matching:", HexHandle(m.window) + " \"" + m.title + "\" (not used)");
    }
    line("process:", "id " + (st.process.id ? Number(st.process.id) : std::string("unknown")) +
                         ", " + (st.process.bits ? Number(st.process.bits) + "-bit" : std::string("bits unknown")) +
                         ", higher rights than scopectl: " + TriText(st.process.higherRights) +
                         ", responding: " + TriText(Not(st.process.hung)));
  }
  line("CH1 frame:", !st.mainFound ? "not looked for" : st.frameFound ? "found" : "not found");
  if (!st.frameFound)
    line("front button:", "not looked for");
  else if (!st.buttonFound)
    line("front button:", "not found (no button captioned \"/\", \"\\\" or \"X\")");
  else
    line("front button:", std::string("found, shows \"") + scope::FrontCaption(st.front) + "\" (" +
                              FrontWord(st.front) + ")");
  if (!st.dialogFound)
    line("settings dialog:", "not found");
  else
    line("settings dialog:", std::string("found, ") + (st.dialogVisible ? "open" : "hidden") +
                                 " (top " + Number(st.dialogTop) + ", band limit " +
                                 Number(st.bandLimit) + ")");
  auto band = [&](const char* name, bool lookedFor, bool found, int candidates, std::int32_t top) {
    if (!lookedFor) line(name, "not looked for");
    else if (found)
      line(name, "found at top " + Number(top) + " (" + Number(candidates) + " of the first 3 examined)");
    else line(name, "not found: " + BandWhy(candidates, st.bandLimit));
  };
  band("\"Upd\" button:", st.dialogFound, st.updFound, st.updCandidates, st.updTop);
  band("level box:", st.updFound, st.boxFound, st.boxCandidates, st.boxTop);
  line("result:", st.code == 0 ? std::string("ready: a level and a front can be set now")
                               : "not ready (exit code " + Number(st.code) + "): " + st.reason);
  return t;
}

std::string StatusJson(const Status& st) {
  std::string j = "{\"ready\":";
  j += Bool(st.code == 0);
  j += ",\"exit_code\":" + Number(st.code) + ",\"reason\":";
  if (st.code == 0) j += "null";
  else JsonString(j, st.reason);
  j += ",\"main_window\":{\"found\":";
  j += Bool(st.mainFound);
  if (st.mainFound) {
    j += ",\"handle\":";
    JsonString(j, HexHandle(st.mainWindow));
    j += ",\"title\":";
    JsonString(j, st.title);
    j += ",\"matching_windows\":" + Number(static_cast<long long>(st.matches.size()));
    j += ",\"others\":[";
    bool first = true;
    for (const Status::Match& m : st.matches) {
      if (m.window == st.mainWindow) continue;
      j += first ? "{\"handle\":" : ",{\"handle\":";
      first = false;
      JsonString(j, HexHandle(m.window));
      j += ",\"title\":";
      JsonString(j, m.title);
      j += "}";
    }
    j += "]";
    j += ",\"process_id\":" + (st.process.id ? Number(st.process.id) : std::string("null"));
    j += ",\"bits\":" + (st.process.bits ? Number(st.process.bits) : std::string("null"));
    j += std::string(",\"higher_rights\":") + TriJson(st.process.higherRights);
    j += std::string(",\"responding\":") + TriJson(Not(st.process.hung));
  }
  j += "},\"ch1_frame\":{\"found\":";
  j += Bool(st.frameFound);
  j += "},\"front_button\":{\"found\":";
  j += Bool(st.buttonFound);
  if (st.buttonFound) {
    j += ",\"caption\":";
    JsonString(j, scope::FrontCaption(st.front));
    j += std::string(",\"front\":\"") + FrontWord(st.front) + "\"";
  }
  j += "},\"settings_dialog\":{\"found\":";
  j += Bool(st.dialogFound);
  if (st.dialogFound) {
    j += std::string(",\"open\":") + Bool(st.dialogVisible);
    j += ",\"top\":" + Number(st.dialogTop) + ",\"band_limit\":" + Number(st.bandLimit);
  }
  auto band = [&](const char* name, bool lookedFor, bool found, int candidates, std::int32_t top) {
    j += std::string("},\"") + name + "\":{\"found\":" + (lookedFor ? Bool(found) : "null");
    if (lookedFor) j += ",\"candidates\":" + Number(candidates);
    if (found) j += ",\"top\":" + Number(top);
  };
  band("upd_button", st.dialogFound, st.updFound, st.updCandidates, st.updTop);
  band("level_box", st.updFound, st.boxFound, st.boxCandidates, st.boxTop);
  j += "}}\n";
  return j;
}

}  // namespace ctl
