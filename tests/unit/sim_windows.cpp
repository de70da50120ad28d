/*
 * Simulates the window calls of scope::WinPlatform on one shared g_desktop, reached through the
 * table kSimWinPlatform. Except for Tick and Trace, each platform function logs its call before it
 * can fail, so tests can check failed attempts and their order too. Messages and Count read that
 * log back. Flags on a Window decide how Send answers, and a successful Send can change the text
 * that later lookups see.
 */
#include "sim_windows.h"

#include <strings.h>

#include <cstring>

namespace sim {

Desktop g_desktop;

// Keeps only the entries that start with the 12 characters of "SendMessage " and strips that
// prefix.
std::vector<std::string> Desktop::Messages() const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.compare(0, 12, "SendMessage ") == 0) out.push_back(c.substr(12));
  return out;
}

int Desktop::Count(const std::string& prefix) const {
  int n = 0;
  for (const auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}

namespace {

Desktop& D() { return g_desktop; }

// Has to come before D()[h] for a handle from outside, since the index operator uses at() and
// throws on 0 or an unknown handle.
bool Alive(scope::Handle h) { return h >= 1 && h <= D().windows.size() && D()[h].alive; }

int Enum(scope::EnumProc proc, std::intptr_t value, void* context) {
  D().calls.push_back("EnumWindows value=" + std::to_string(value));
  // Loops over a copy, so the list may change while proc runs; Alive is asked at each step, so a
  // window closed meanwhile is skipped.
  const auto order = D().topLevel;
  for (scope::Handle h : order)
    if (Alive(h) && proc(h, value, context) == 0) break;
  return 1;
}

int GetText(scope::Handle h, char* buffer, int capacity) {
  D().calls.push_back("GetWindowTextA " + std::to_string(h) + " " + std::to_string(capacity));
  if (!Alive(h) || capacity <= 0) return 0;
  const std::string& t = D()[h].text;
  const std::size_t n = std::min(t.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Class names and texts compare without regard to letter case; an empty
// caption matches only an empty text.
bool Matches(const Window& w, const char* cls, const char* caption) {
  return w.alive && strcasecmp(w.className.c_str(), cls) == 0 &&
         (caption == nullptr || strcasecmp(w.text.c_str(), caption) == 0);
}

// Searches direct children in handle order, starting behind after. If after is not a child of
// parent, passed stays false and the result is 0.
scope::Handle FindEx(scope::Handle parent, scope::Handle after, const char* cls,
                     const char* caption) {
  D().calls.push_back("FindWindowExA " + std::to_string(parent) + " " + std::to_string(after) +
                      " " + cls + " '" + (caption ? caption : "(null)") + "'");
  if (!Alive(parent)) return 0;
  bool passed = after == 0;
  for (scope::Handle h = 1; h <= D().windows.size(); ++h) {
    if (D()[h].parent != parent) continue;
    if (!passed) {
      passed = h == after;
      continue;
    }
    if (Matches(D()[h], cls, caption)) return h;
  }
  return 0;
}

scope::Handle Find(const char* cls, const char* title) {
  D().calls.push_back(std::string("FindWindowA ") + cls + " '" + title + "'");
  for (scope::Handle h : D().topLevel)
    if (Matches(D()[h], cls, title)) return h;
  return 0;
}

int Rect(scope::Handle h, scope::Rect* r) {
  D().calls.push_back("GetWindowRect " + std::to_string(h));
  if (!Alive(h)) return 0;
  // The bottom edge is added in unsigned arithmetic, because top + 20 would overflow a signed
  // value near INT32_MAX.
  const std::int32_t top = D()[h].top;
  *r = {10, top, 100, static_cast<std::int32_t>(static_cast<std::uint32_t>(top) + 20)};
  return 1;
}

// The checks run in order: dead, refusing, hung, slow. Each sets *error and returns 0 before any
// text changes. Only a slow window moves the clock, by the full timeout.
int Send(scope::Handle h, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
         std::uint32_t timeoutMs, std::uint32_t* error) {
  // lParam is a text pointer only for kWmSetText; for other messages it is logged as a number.
  std::string l = msg == scope::kWmSetText ? std::string(reinterpret_cast<const char*>(lParam))
                                           : std::to_string(lParam);
  D().calls.push_back("SendMessage " + std::to_string(h) + ":" + std::to_string(msg) + ":" +
                      std::to_string(wParam) + ":" + l);
  if (!Alive(h)) return *error = scope::kErrorInvalidWindowHandle, 0;
  const Window& w = D()[h];
  if (w.refuse != 0) return *error = w.refuse, 0;
  if (w.hung) return *error = w.timeoutError, 0;
  if (w.slow) {
    D().clock += timeoutMs;
    return *error = w.timeoutError, 0;
  }
  if (msg == scope::kWmSetText) D()[h].text = l;
  if (msg == scope::kBmSetState && wParam == 1 && w.stepsFront)
    D()[h].text = w.text == "/" ? "\\" : w.text == "\\" ? "X" : "/";
  return 1;
}

std::uint32_t Tick() { return D().clock; }

void Trace(const char* line) { D().trace.push_back(line); }

}  // namespace

const scope::WinPlatform kSimWinPlatform = {
    .EnumWindows = Enum,
    .GetWindowTextA = GetText,
    .FindWindowExA = FindEx,
    .FindWindowA = Find,
    .GetWindowRect = Rect,
    .SendMessageTimeoutA = Send,
    .GetTickCount = Tick,
    .Trace = Trace,
};

}  // namespace sim
