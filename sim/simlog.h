// The log of scopesim, the substitute oscilloscope application: the
// protocol between scopesim and the test drivers that read what it
// received. One line per event, written and flushed as it happens:
//
//   READY                          the windows are up; nothing before this
//                                  line was sent by a tool
//   MSG <control> <message> <wParam> <lParam>
//                                  a message from outside reached a control:
//                                  WM_SETFOCUS, WM_KILLFOCUS or BM_SETSTATE
//                                  with their numbers, or WM_SETTEXT with
//                                  the text itself as <lParam>
//   APPLIED front <caption>        the front button stepped to / \ or X
//   APPLIED level <n>              "Upd" took the level n (0 to 255)
//   REJECTED level '<text>'        "Upd" found no level in the box
//   DECOY <control> pressed        a control a right search never touches
//   COPIED <n> bytes               a capture record went to the clipboard
//   IGNORED front press            --front-ignores-presses: the front stays
//   HUNG                           --hang-after-ms: from now on the
//                                  application handles no message
//   PLACED <seq> <hex>             (stream) capture <seq> went to the clipboard:
//                                  its bytes in hexadecimal
//   BUSY <seq>                     (stream) the clipboard stayed held by
//                                  another program: capture <seq> not placed
//
// Controls: front, ch2-front, second-front, upd, upd-decoy-high,
// upd-decoy-low, upd-decoy-fourth, box, box-decoy-high, box-decoy-low,
// box-decoy-fourth.
#pragma once

namespace simlog {

constexpr char kReady[] = "READY";
constexpr char kMessage[] = "MSG ";
constexpr char kApplied[] = "APPLIED ";
constexpr char kRejected[] = "REJECTED ";
constexpr char kDecoy[] = "DECOY ";
constexpr char kCopied[] = "COPIED ";
constexpr char kIgnored[] = "IGNORED ";
constexpr char kHung[] = "HUNG";
constexpr char kPlaced[] = "PLACED ";
constexpr char kBusy[] = "BUSY ";

// The title of scopesim's main window.
constexpr char kMainTitle[] = "VARNIK digital oscilloscope - substitute";

}  // namespace simlog
