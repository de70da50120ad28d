// scopesim's waveform: drawn live with its trigger level, and placed on the
// clipboard as a capture record (36-byte header, one byte per sample).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim.h"
#include "simlog.h"

namespace sim {
namespace {

constexpr int kSamples = 1000;

// One sample of the displayed waveform: a damped square-ish wave riding
// on a sine, 0..255.
int Sample(int i, int phase) {
  const double t = (i + phase) * 0.0314159;
  const double v = 128 + 70 * std::sin(t) + 25 * std::sin(3 * t) + 6 * std::sin(17 * t);
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

void PutLE32(unsigned char* p, const void* v) { std::memcpy(p, v, 4); }  // x86 is little-endian

}  // namespace

void CopyCapture() {
  const int size = 36 + kSamples;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!mem) return;
  auto* r = static_cast<unsigned char*>(GlobalLock(mem));
  std::memset(r, 0, size);
  std::memcpy(r, "CH1WAV", 6);
  r[6] = 36;                              // AtrLen
  r[7] = 50;                              // smpGrid: samples per division
  r[8] = kSamples >> 8; r[9] = kSamples & 0xFF;          // smpLen, big-endian
  r[10] = (kSamples / 2) >> 8; r[11] = (kSamples / 2) & 0xFF;  // smpTrig
  const float dT = 1e-6f, delay = -5e-4f, att = 10.0f, range = 5.0f, mid = 0.25f;
  PutLE32(r + 12, &dT);
  PutLE32(r + 16, &delay);
  PutLE32(r + 20, &att);
  PutLE32(r + 24, &range);
  PutLE32(r + 28, &mid);
  r[32] = 0x00;  // DigMode: analogue capture
  r[34] = 0x01;  // ChanMode: channel 1 on, DC coupling
  for (int i = 0; i < kSamples; ++i) r[36 + i] = static_cast<unsigned char>(Sample(i, g_phase));
  GlobalUnlock(mem);
  if (OpenClipboard(g_main)) {
    EmptyClipboard();
    if (!SetClipboardData(g_format, mem)) GlobalFree(mem);
    CloseClipboard();
    Log("%s%d bytes", simlog::kCopied, size);
    char text[160], name[64] = "";
    GetClipboardFormatNameA(g_format, name, sizeof name);
    wsprintfA(text, "Copied a capture of %d bytes to the clipboard as format 0x%X \"%s\".", size,
              g_format, name);
    SetWindowTextA(g_status, text);
  } else {
    GlobalFree(mem);
    SetWindowTextA(g_status, "The clipboard is in use by another program: nothing copied.");
  }
}

void DrawScope(HDC dc, const RECT& area) {
  HBRUSH black = CreateSolidBrush(RGB(0, 20, 0));
  FillRect(dc, &area, black);
  DeleteObject(black);
  const int w = area.right - area.left, h = area.bottom - area.top;
  HPEN grid = CreatePen(PS_DOT, 1, RGB(0, 90, 0));
  HGDIOBJ old = SelectObject(dc, grid);
  SetBkMode(dc, TRANSPARENT);
  for (int i = 1; i < 10; ++i) {
    MoveToEx(dc, area.left + w * i / 10, area.top, nullptr);
    LineTo(dc, area.left + w * i / 10, area.bottom);
  }
  for (int i = 1; i < 8; ++i) {
    MoveToEx(dc, area.left, area.top + h * i / 8, nullptr);
    LineTo(dc, area.right, area.top + h * i / 8);
  }
  auto y = [&](int v) { return area.bottom - 1 - v * (h - 2) / 255; };
  HPEN trace = CreatePen(PS_SOLID, 2, RGB(80, 255, 80));
  SelectObject(dc, trace);
  const int shown = 500;
  for (int i = 0; i < shown; ++i) {
    const int x = area.left + i * w / shown;
    if (i == 0) MoveToEx(dc, x, y(Sample(i, g_phase)), nullptr);
    else LineTo(dc, x, y(Sample(i, g_phase)));
  }
  HPEN trig = CreatePen(PS_DASH, 1, RGB(255, 200, 0));
  SelectObject(dc, trig);
  MoveToEx(dc, area.left, y(g_level), nullptr);
  LineTo(dc, area.right, y(g_level));
  SelectObject(dc, old);
  DeleteObject(grid);
  DeleteObject(trace);
  DeleteObject(trig);
  char text[96];
  std::snprintf(text, sizeof text, "CH1  Trigger level %d  front %s", g_level, kFronts[g_front]);
  SetTextColor(dc, RGB(255, 200, 0));
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TextOutA(dc, area.left + 6, area.top + 4, text, lstrlenA(text));
}

}  // namespace sim

namespace sim {

// The stream: each tick places a capture whose Label carries its sequence
// number and whose samples move on, so that every capture differs. A
// clipboard held by another program (a tool taking the previous capture)
// is tried again for up to a second before the capture is given up.
void StreamTick() {
  static DWORD seq = 0;
  static DWORD placedAt = 0;  // the clipboard's sequence number once the last was placed
  if (g_opt.copyCount && seq >= g_opt.copyCount) {
    KillTimer(g_main, kStreamTimer);
    return;
  }
  // Nobody has touched the clipboard since: the last capture is still there.
  if (g_opt.copyWhenTaken && seq > 0 && GetClipboardSequenceNumber() == placedAt) return;
  ++seq;
  const int size = 36 + 1000;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!mem) return;
  auto* r = static_cast<unsigned char*>(GlobalLock(mem));
  std::memset(r, 0, size);
  char label[8];
  std::snprintf(label, sizeof label, "S%05lu", static_cast<unsigned long>(seq % 100000));
  std::memcpy(r, label, 6);
  r[6] = 36;
  r[7] = 50;
  r[8] = 1000 >> 8; r[9] = 1000 & 0xFF;
  r[10] = 500 >> 8; r[11] = 500 & 0xFF;
  const float dT = 1e-6f, delay = -5e-4f, att = 10.0f, range = 5.0f, mid = 0.25f;
  std::memcpy(r + 12, &dT, 4);
  std::memcpy(r + 16, &delay, 4);
  std::memcpy(r + 20, &att, 4);
  std::memcpy(r + 24, &range, 4);
  std::memcpy(r + 28, &mid, 4);
  r[34] = 0x01;
  for (int i = 0; i < 1000; ++i) r[36 + i] = static_cast<unsigned char>(Sample(i, static_cast<int>(seq * 37)));
  static char hex[2 * size + 1];
  for (int i = 0; i < size; ++i) std::snprintf(hex + 2 * i, 3, "%02X", r[i]);
  GlobalUnlock(mem);
  // While waiting, handle what is sent to our windows: the program that
  // holds the clipboard may be emptying it, which waits for its owner (us).
  bool open = false;
  for (int i = 0; i < 1000 && !(open = OpenClipboard(g_main)); ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE)) {}
    Sleep(1);
  }
  if (!open) {
    GlobalFree(mem);
    Log("%s%lu", simlog::kBusy, static_cast<unsigned long>(seq));
    return;
  }
  EmptyClipboard();
  const bool placed = SetClipboardData(g_format, mem) != nullptr;
  if (!placed) GlobalFree(mem);
  CloseClipboard();
  placedAt = GetClipboardSequenceNumber();
  if (placed) Log("%s%lu %s", simlog::kPlaced, static_cast<unsigned long>(seq), hex);
  else Log("%s%lu", simlog::kBusy, static_cast<unsigned long>(seq));
}

}  // namespace sim
