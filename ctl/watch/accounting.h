// watch's accounting of captures (pure): how many the application placed
// that watch did not take, from the clipboard's change notifications.
//
// Every change of the clipboard posts one notification (a placement: the
// placer's EmptyClipboard + SetClipboardData + CloseClipboard; a take: the
// taker's EmptyClipboard + CloseClipboard). watch's own changes (its takes,
// its put-backs) are subtracted; each change of someone else's that a look
// at the clipboard does not explain (the capture taken now, or the text or
// emptying found there) was a capture that went before watch could take it:
// overwritten by the next one, or taken by another program. Where several
// changes come between two looks and some of them were not captures (text
// copied in the same instant), they are counted as misses: the count can be
// too high, never too low.
//
// A notification is posted, so it can come after the look it belongs to:
// the taker drains its queue, the application places a capture, the taker
// looks and takes it; the placement's notification arrives with the next
// change. When a take finds no notification to explain (none came) and
// the capture is new since the last look, the notification of its
// placement is still to come: it is expected, and paid when it arrives, so
// that it is not taken for a capture missed. A capture that can be the one
// the last look saw (there before watch started, left, held, or one a take
// failed on) has had its notification already, or never gets one: nothing
// is expected.
//
// The clipboard's sequence number places a miss whose notification comes
// late: at a take, the number has moved once for each placement since the
// last look, notified or not. watch's own take's step is the smallest
// seen, and so is a placement's where one notification came (larger when
// notifications are still to come, which only counts fewer; never as small
// as watch's own step: a placement empties the clipboard and puts its data
// there, and a number read between the two saw only the emptying). Where
// the take moved the number further than its own step, a placement came
// between the take and the number read before or after it: it counts from
// the next look on when it came after (the clipboard holds something again
// right after the take, or only a part of a placement's step is there).
// Placements the number shows beyond the notifications are counted at this
// take, before the capture taken, and their notifications expected: at
// most kMostLate more than the notifications that came since the last
// look, so that another program's copy of many formats in the same instant
// does not turn into many misses.
#pragma once
#include <cstdint>

namespace ctl {

class Accounting {
 public:
  // n clipboard notifications arrived: the first ones pay for watch's own
  // changes, the rest were others'. sequence: the clipboard's number read
  // right after them (0: not known).
  void Notified(std::uint64_t n, std::uint32_t sequence = 0) {
    const std::uint64_t own = n < own_ ? n : own_;
    own_ -= own;
    n -= own;
    const std::uint64_t expected = n < expected_ ? n : expected_;
    expected_ -= expected;
    paid_ += expected;
    carried_ += n - expected;
    if (sequence != 0 && from_ != 0 && carried_ == 1 && !doubt_) LearnPlaceStep(sequence - from_);
  }
  // watch changed the clipboard itself (a take, a put-back): one of the
  // notifications that come from now on is its own.
  void OwnChange() { ++own_; }

  enum class Found {
    kTaken,         // a capture, taken now
    kLeft,          // a capture, left on the clipboard (the queue is full)
    kNotCapture,    // something else: text, another format, a false take
    kEmptyForeign,  // empty, emptied by someone else since watch's last change
    kEmptyOwn,      // empty as watch left it (or its own put-back is there)
    kUnknown,       // could not look (another program holds the clipboard)
  };
  // Accounts for one look at the clipboard; returns the misses it found.
  // changed (takes only): the capture is new since the last look (that
  // look took one or found the clipboard empty, or the clipboard's
  // sequence number moved since it); in doubt false, so that the count
  // errs high.
  std::uint32_t Look(Found found, bool changed = false);
  // The clipboard's sequence numbers around a look: before it (a take's:
  // read just before the take) and once it is done (a take's: right after
  // watch emptied the clipboard). 0: not known.
  struct Numbers {
    std::uint32_t before = 0, after = 0;
    bool filledAfter = false;  // a take's: the clipboard held something again once the number was read
  };
  std::uint32_t Look(Found found, bool changed, Numbers numbers);
  // The number to count from, when watch starts or after a change of its
  // own that is not a take (a put-back).
  void CountFrom(std::uint32_t sequence) { from_ = sequence; }
  // Something other than a capture is there and is looked at again later:
  // until then the number's moves are not all placements, and only the
  // notifications count.
  void Doubt() { doubt_ = true; }

  static constexpr std::uint64_t kMostLate = 8;

  std::uint64_t taken() const { return taken_; }
  std::uint64_t missed() const { return missed_; }

 private:
  std::uint64_t own_ = 0;      // own changes whose notification is still to come
  std::uint64_t expected_ = 0;  // others' notifications still to come for captures taken
  std::uint64_t carried_ = 0;  // others' changes not yet explained
  std::uint64_t paid_ = 0;     // notifications since the last look that paid for expected ones
  std::uint64_t taken_ = 0;
  std::uint64_t missed_ = 0;
  std::uint32_t from_ = 0;       // the number at the last look that explained changes (0: not known)
  std::uint32_t placeStep_ = 0;  // how far a placement moves it (0: not learnt yet)
  std::uint32_t ownStep_ = 0;    // how far watch's take moves it
  bool doubt_ = false;           // something other than a capture since the last look
  std::uint32_t emptySeen_ = 0;  // the number when the last look found the clipboard empty
  std::uint64_t PlacedSince(Numbers numbers, std::uint32_t* next);
  // One notification since the last look, and the number moved by seen
  // (before watch's first take, when its own step is not known yet, a
  // placement's emptying and data move it at least twice).
  void LearnPlaceStep(std::uint32_t seen) {
    const std::uint32_t least = ownStep_ != 0 ? ownStep_ + 1 : 2;
    if (seen >= least && (placeStep_ == 0 || seen < placeStep_)) placeStep_ = seen;
  }
};

}  // namespace ctl
