// libFuzzer target: the window search and actuation over random window
// trees (random classes, captions, tops, hung or vanished windows), with
// random sequences of the two operations on one library state. Each result
// is compared with a direct reading of the window contract over the same
// tree: nothing is sent unless every window the operation needs was found;
// the messages sent are the exact sequence, or a prefix of it that ends at
// a window that did not answer; the "Upd" button and the level box are the
// band's rightful ones; the exports give only 0 or 1.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "scopelib/drivecore.h"
#include "tests/unit/sim_windows.h"
#include "check.h"

namespace {

using scope::Handle;
using sim::g_desktop;


const char* const kClasses[] = {"ThunderRT5Form", "ThunderRT5Frame", "ThunderRT5CommandButton",
                                "ThunderRT5TextBox", "thunderrt5commandbutton", "Other"};
const char* const kTexts[] = {"VARNIK digital oscilloscope", "VARNIK digital oscilloscope v2",
                              "VARNIK digital", "varnik digital oscilloscope", "  CH1", "  ch1",
                              "CH1", "/", "\\", "X", "x", "Upd", "UPD", "", "", "128",
                              "Device Ch1 setting", "device ch1 setting"};

std::int32_t Top(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return in.ConsumeIntegral<std::int32_t>();
    case 1: return in.ConsumeIntegralInRange(-32770, -32766);
    case 2: return in.ConsumeIntegralInRange(140, 160);
    default: return in.ConsumeIntegralInRange(-20, 300);
  }
}

void BuildTree(FuzzedDataProvider& in) {
  g_desktop = sim::Desktop{};
  const int count = in.ConsumeIntegralInRange(0, 24);
  for (int i = 0; i < count; ++i) {
    const std::size_t existing = g_desktop.windows.size();
    const Handle parent =
        existing == 0 || in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<Handle>(1, existing);
    const Handle h = g_desktop.Add(parent, in.PickValueInArray(kClasses), in.PickValueInArray(kTexts),
                                   Top(in));
    g_desktop[h].hung = in.ConsumeIntegralInRange(0, 7) == 0;
    g_desktop[h].alive = in.ConsumeIntegralInRange(0, 9) != 0;
  }
}

bool Alive(Handle h) { return h >= 1 && h <= g_desktop.windows.size() && g_desktop[h].alive; }

// Direct readings of the contract over the tree, without the library.
Handle Child(Handle parent, const char* cls, const char* text) {
  if (!Alive(parent)) return 0;
  for (Handle h = 1; h <= g_desktop.windows.size(); ++h) {
    const sim::Window& w = g_desktop[h];
    if (w.parent == parent && w.alive && strcasecmp(w.className.c_str(), cls) == 0 &&
        strcasecmp(w.text.c_str(), text) == 0)
      return h;
  }
  return 0;
}

Handle Banded(Handle dialog, const char* cls, const char* text, std::int32_t limit) {
  Handle chosen = 0;
  std::int64_t best = -32768;
  int seen = 0;
  for (Handle h = 1; h <= g_desktop.windows.size() && seen < 3; ++h) {
    const sim::Window& w = g_desktop[h];
    if (w.parent != dialog || !w.alive || strcasecmp(w.className.c_str(), cls) != 0 ||
        strcasecmp(w.text.c_str(), text) != 0)
      continue;
    ++seen;
    if (w.top > best && w.top < limit) best = w.top, chosen = h;
  }
  return chosen;
}

std::string Msg(Handle h, int m, int wp, const std::string& lp) {
  return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(wp) + ":" + lp;
}
void Press(std::vector<std::string>& out, Handle h) {
  for (int m : {7, 243, 8}) out.push_back(Msg(h, m, 1, "0"));
}

// The messages sent must be the expected ones, or a prefix of them that ends
// at a window that did not handle its message.
void CheckSent(const std::vector<std::string>& expected, scope::DriveOutcome outcome) {
  const std::vector<std::string> sent = g_desktop.Messages();
  Check(sent.size() <= expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) Check(sent[i] == expected[i]);
  using O = scope::DriveOutcome;
  if (outcome == O::Done) {
    Check(sent.size() == expected.size());
  } else {
    // The reason matches the window that did not answer (SendFailed: the
    // export's 0, which gives no reason).
    Check(scope::IsSendFailure(outcome) && !sent.empty());
    const Handle last = std::stoul(sent.back().substr(0, sent.back().find(':')));
    Check(!Alive(last) || g_desktop[last].hung);
    if (outcome != O::SendFailed) Check(outcome == (Alive(last) ? O::NotResponding : O::WindowGone));
  }
}

// Runs the operation either as the logic (which says why) or as the export
// (which folds that into 1 or 0). A 0 of the export is read back from what
// was sent: nothing sent matches the reason `want` gives for a missing
// window; a cut sequence is a window that did not answer.
scope::DriveOutcome Run(FuzzedDataProvider& in,
                        scope::DriveResult (*logic)(scope::DriveState&, std::int32_t),
                        std::int32_t (*exported)(scope::DriveState&, std::int32_t),
                        scope::DriveState& s, std::int32_t arg, scope::DriveOutcome want) {
  using O = scope::DriveOutcome;
  if (in.ConsumeBool()) {
    const scope::DriveResult r = logic(s, arg);
    // A missing window is named; a failed message is one that was sent.
    if (r.outcome != O::Done) Check(r.control != nullptr);
    if (scope::IsSendFailure(r.outcome)) Check(r.message != 0 && r.window != 0);
    return r.outcome;
  }
  const std::int32_t r = exported(s, arg);
  Check(r == 0 || r == 1);
  if (r == 1) return O::Done;
  return g_desktop.Messages().empty() && want != O::Done ? want : O::SendFailed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  BuildTree(in);
  scope::DriveState s{};
  scope::DriveAttach(s, &sim::kSimWinPlatform);
  Handle recorded = 0;
  using O = scope::DriveOutcome;
  for (int step = 0; step < 6 && in.remaining_bytes() > 0; ++step) {
    g_desktop.calls.clear();
    const std::int32_t arg = in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 300)
                                              : in.ConsumeIntegral<std::int32_t>();
    if (in.ConsumeBool()) {
      // The main window: the first top-level window whose text (read as at
      // most 99 characters) begins with the title; else the one recorded.
      for (Handle h : g_desktop.topLevel)
        if (Alive(h) && g_desktop[h].text.substr(0, 99).rfind("VARNIK digital oscilloscope", 0) == 0) {
          recorded = h;
          break;
        }
      const Handle frame = Child(recorded, "ThunderRT5Frame", "  CH1");
      Handle button = 0;
      int current = 0;
      for (int f = 1; f <= 3 && button == 0; ++f, ++current)
        button = Child(frame, "ThunderRT5CommandButton", f == 1 ? "/" : f == 2 ? "\\" : "X");
      const O want = recorded == 0 ? O::NoMainWindow
                     : frame == 0  ? O::NoChannelFrame
                     : button == 0 ? O::NoFrontButton
                                   : O::Done;
      std::vector<std::string> expected;
      int presses = (arg & 0xFF) - current;
      if (presses < 0) presses += 3;
      if (want == O::Done)
        for (int i = 0; i < presses; ++i) Press(expected, button);
      const O got = Run(in, scope::TriggerFront, scope::SetTriggerFront, s, arg, want);
      Check(s.MainWindow == recorded);
      if (want != O::Done) Check(got == want && g_desktop.Messages().empty());
      else CheckSent(expected, got);
    } else {
      Handle dialog = 0;
      for (Handle h : g_desktop.topLevel)
        if (Alive(h) && strcasecmp(g_desktop[h].className.c_str(), "ThunderRT5Form") == 0 &&
            strcasecmp(g_desktop[h].text.c_str(), "Device Ch1 setting") == 0) {
          dialog = h;
          break;
        }
      const std::int32_t limit =
          dialog ? static_cast<std::int32_t>(static_cast<std::uint32_t>(g_desktop[dialog].top) + 150)
                 : 0;
      const Handle update = dialog ? Banded(dialog, "ThunderRT5CommandButton", "Upd", limit) : 0;
      const Handle box = update ? Banded(dialog, "ThunderRT5TextBox", "", limit) : 0;
      const O want = dialog == 0 ? O::NoSettingsDialog
                     : update == 0 ? O::NoUpdateButton
                     : box == 0    ? O::NoLevelBox
                                   : O::Done;
      std::vector<std::string> expected;
      if (want == O::Done) {
        const std::string text = std::to_string(arg & 0xFF);
        expected = {Msg(box, 7, 1, "0"), Msg(box, 12, 0, text), Msg(box, 8, 1, "0")};
        Press(expected, update);
      }
      const O got = Run(in, scope::TriggerLevel, scope::SetTriggerLevel, s, arg, want);
      if (dialog) Check(s.BandLimit == limit);
      if (want != O::Done) Check(got == want && g_desktop.Messages().empty());
      else CheckSent(expected, got);
      // A level box that was written holds text now; the next search skips it.
    }
  }
  return 0;
}
