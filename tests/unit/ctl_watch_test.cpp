// watch's pure pieces: the accounting of captures taken and missed (over a
// small model of the clipboard's notifications) and the index journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/trigger/trigger_settings.h"
#include "ctl/watch/accounting.h"
#include "ctl/watch/events.h"
#include "ctl/watch/journal.h"

namespace {

using Found = ctl::Accounting::Found;

// The clipboard as the taker sees it: every change moves the sequence
// number (under Wine a placement by two, an emptying and a format; watch's
// take by one; text of three formats by four; other steps are tried too)
// and posts one notification to
// the taker's queue, where it may arrive late (after the taker has looked
// at what it announces); the taker drains the queue and looks. It keeps
// the truth too: the captures lost in each gap between two takes.
struct Clip {
  ctl::Accounting a;
  std::uint32_t queued = 0;  // notifications not yet seen
  std::uint32_t late = 0;    // notifications still on their way
  std::uint32_t sequence = 100, lastLook = 100;
  enum What { kEmpty, kCapture, kText } what = kEmpty;
  bool emptiedByOther = false;
  std::uint32_t placed = 0;
  bool oneAtATime = false;  // each notification drained on its own (Notified(1) each)
  bool numbers = true;      // the taker gives the accounting the sequence numbers
  std::uint32_t placeStep = 2, ownStep = 1;  // how far a placement and a take move the number
  std::uint32_t lost = 0, counted = 0;  // in the gap since the last take: truly, and as counted
  std::vector<std::uint32_t> lostGaps, countedGaps;  // per take, and after the last

  Clip() { a.CountFrom(sequence); }
  void Changed(std::uint32_t step, bool lateNote) { sequence += step, ++(lateNote ? late : queued); }
  void Overwrite() { lost += what == kCapture ? 1 : 0; }
  void Place(bool lateNote = false) {
    Overwrite();
    what = kCapture, ++placed, emptiedByOther = false, Changed(placeStep, lateNote);
  }
  void PlacedBeforeStart() { what = kCapture, ++placed; }
  void Text() { Overwrite(), what = kText, emptiedByOther = false, Changed(4, false); }
  void OtherTakes(bool lateNote = false) { Overwrite(), what = kEmpty, emptiedByOther = true, Changed(1, lateNote); }
  void Deliver() { queued += late, late = 0; }
  void DeliverOne() { if (late > 0) --late, ++queued; }
  // The taker drains its notifications, looks, and takes what is there
  // (lateOwn: the take's own notification comes late; raced: a placement
  // comes between the number's read and the take, which gets it; then: a
  // placement comes right after the take, before the number's read; half:
  // one begins after the take, its emptying before the number's read, its
  // data after).
  std::uint32_t Look(bool take = true, bool lateOwn = false, bool raced = false, bool then = false,
                     bool half = false, bool afterDrain = false) {
    const std::uint32_t number = numbers ? sequence : 0;  // read right after the notifications
    if (oneAtATime) {
      for (; queued > 0; --queued) a.Notified(1, number);
    } else {
      a.Notified(queued, number);
      queued = 0;
    }
    if (afterDrain) Place(true);
    const std::uint32_t misses = LookAt(take, lateOwn, raced, then, half);
    lastLook = sequence;
    return misses;
  }
  std::uint32_t LookAt(bool take, bool lateOwn, bool raced, bool then, bool half) {
    ctl::Accounting::Numbers n;
    if (numbers) n.before = n.after = sequence;
    std::uint32_t misses = 0;
    if (what == kEmpty) {
      misses = a.Look(emptiedByOther ? Found::kEmptyForeign : Found::kEmptyOwn, false, n);
    } else if (what == kText) {
      misses = a.Look(Found::kNotCapture, false, n);
    } else if (!take) {
      misses = a.Look(Found::kLeft, false, n);
    } else {
      const bool changed = sequence != lastLook;
      if (raced) Place(true);
      what = kEmpty;
      emptiedByOther = false;
      a.OwnChange();
      Changed(ownStep, lateOwn);  // the take's own notification
      lostGaps.push_back(lost);
      lost = 0;
      if (then) Place(true);
      if (half) sequence += ownStep;  // the placement's emptying
      if (numbers) n.after = sequence, n.filledAfter = what != kEmpty;
      if (half) sequence -= ownStep, Place(true);
      misses = a.Look(Found::kTaken, changed, n);
      countedGaps.push_back(counted + misses);
      counted = 0;
      return misses;
    }
    counted += misses;
    return misses;
  }
  void End() {
    Deliver();
    Look();  // every notification in
    lostGaps.push_back(lost), countedGaps.push_back(counted);
  }
};

// P place, p place (its notification late), D the late notifications
// arrive, d one late notification arrives, S a capture there before watch
// started, T text, O another program takes (o: its notification late), L look, l look (the take's own
// notification late), r look (a placement, its notification late, between
// the number's read and the take), a look (a placement, its notification
// late, right after the take, before the number's read), h look (the same,
// the number read between the placement's emptying and its data), K look
// without taking, x look (a placement, its notification late, between the
// drain and the look).
void Play(Clip& clip, const std::vector<char>& steps) {
  for (char s : steps) {
    if (s == 'P') clip.Place();
    if (s == 'p') clip.Place(true);
    if (s == 'D') clip.Deliver();
    if (s == 'd') clip.DeliverOne();
    if (s == 'S') clip.PlacedBeforeStart();
    if (s == 'T') clip.Text();
    if (s == 'O') clip.OtherTakes();
    if (s == 'o') clip.OtherTakes(true);
    if (s == 'L') clip.Look();
    if (s == 'l') clip.Look(true, true);
    if (s == 'r') clip.Look(true, false, true);
    if (s == 'a') clip.Look(true, false, false, true);
    if (s == 'h') clip.Look(true, false, false, false, true);
    if (s == 'x') clip.Look(true, false, false, false, false, true);
    if (s == 'K') clip.Look(false);
  }
  clip.End();
}

TEST(WatchAccounting, EveryPlacementIsTakenOrCountedMissed) {
  struct Case {
    const char* name;
    std::vector<char> steps;
    std::uint64_t taken, missed;
  };
  const Case cases[] = {
      {"each taken at once", {'P', 'L', 'P', 'L', 'P', 'L'}, 3, 0},
      {"placed faster than taken", {'P', 'P', 'P', 'L', 'P', 'L', 'P', 'P', 'L'}, 3, 3},
      {"another program takes one", {'P', 'L', 'P', 'O', 'L', 'P', 'L'}, 2, 1},
      {"text in between", {'P', 'L', 'T', 'L', 'P', 'L', 'T', 'L', 'L'}, 2, 0},
      {"queue full: left, then taken", {'P', 'K', 'L', 'P', 'L'}, 2, 0},
      {"queue full: left, then overwritten", {'P', 'K', 'P', 'L'}, 1, 1},
      {"looks without changes", {'L', 'L', 'P', 'L', 'L'}, 1, 0},
      {"taken before its notification came", {'p', 'L', 'D', 'L', 'P', 'L'}, 2, 0},
      {"notification late, with another's", {'p', 'L', 'P', 'D', 'L', 'P', 'L'}, 3, 0},
      {"late notifications of one taken and one overwritten", {'P', 'L', 'p', 'p', 'L', 'D', 'L'}, 2, 1},
      {"there before the start: no notification to come", {'S', 'L', 'P', 'P', 'L'}, 2, 1},
      {"there before the start, then late ones", {'S', 'L', 'p', 'p', 'L', 'D', 'L'}, 2, 1},
      // Several of watch's own takes wait for their notifications, which
      // then come among placements (one at a time, each pays for one).
      {"takes ahead of every notification", {'p', 'l', 'p', 'l', 'p', 'l', 'D', 'L'}, 3, 0},
      {"own notifications among placements", {'p', 'l', 'p', 'l', 'd', 'P', 'd', 'L', 'd', 'd', 'L'}, 3, 0},
      {"own notifications among overwritten ones",
       {'p', 'l', 'p', 'l', 'P', 'P', 'd', 'L', 'd', 'p', 'd', 'l', 'D', 'L'}, 4, 1},
      {"a placement between the number and the take", {'P', 'L', 'P', 'r', 'D', 'P', 'L'}, 3, 1},
      {"a placement right after the take", {'P', 'L', 'P', 'a', 'D', 'L', 'P', 'L'}, 4, 0},
      {"half a placement before the number", {'P', 'L', 'P', 'h', 'P', 'L', 'D', 'P', 'L'}, 4, 1},
      // Another program takes each capture at once: each placement's
      // notification finds the clipboard emptied already, and the
      // emptying's comes next.
      {"another program takes every one", {'P', 'L', 'P', 'o', 'L', 'D', 'L', 'P', 'o', 'L', 'D', 'L'}, 1, 2},
  };
  // Wine's steps, none (no numbers), a number that moves once a placement
  // (no more than a take: of no use) and a placement of two formats.
  struct Steps {
    bool numbers;
    std::uint32_t place, own;
  };
  for (const Steps st : {Steps{true, 2, 1}, Steps{false, 2, 1}, Steps{true, 1, 1}, Steps{true, 3, 1}}) {
    const bool numbers = st.numbers;
    for (bool oneAtATime : {false, true}) {
      for (const Case& c : cases) {
        // Only the number tells an emptiness seen again from a new one.
        if (!numbers && std::string(c.name) == "another program takes every one") continue;
        Clip clip;
        clip.numbers = numbers;
        clip.placeStep = st.place, clip.ownStep = st.own;
        clip.oneAtATime = oneAtATime;
        Play(clip, c.steps);
        const std::string how = std::string(oneAtATime ? " (one notification at a time)" : "") +
                                (numbers ? " (steps " + std::to_string(st.place) + "," +
                                               std::to_string(st.own) + ")"
                                         : " (no sequence numbers)");
        EXPECT_EQ(clip.a.taken() + clip.a.missed(), clip.placed) << c.name << how;
        EXPECT_EQ(clip.a.taken(), c.taken) << c.name << how;
        EXPECT_EQ(clip.a.missed(), c.missed) << c.name << how;
      }
    }
  }
}

TEST(WatchAccounting, EachMissIsCountedInItsGap) {
  // Misses counted at a look go before the next capture taken: each gap
  // between two takes gets the captures lost in it, however late their
  // notifications come. Each stream starts with a capture taken at once
  // (the accounting learns a placement's step from it).
  const std::vector<std::vector<char>> streams = {
      {'P', 'L', 'P', 'p', 'L', 'D', 'P', 'L', 'P', 'L'},               // the overwriting one notified late
      {'P', 'L', 'p', 'p', 'L', 'P', 'L', 'D', 'P', 'L'},               // both late, delivered two takes on
      {'P', 'L', 'P', 'P', 'p', 'L', 'P', 'L', 'D', 'L'},               // two lost, the last notified late
      {'P', 'l', 'P', 'p', 'l', 'd', 'P', 'l', 'd', 'd', 'L'},          // own notifications late as well
      {'P', 'L', 'P', 'L', 'P', 'p', 'L', 'P', 'p', 'p', 'L', 'D', 'L'},  // a stream with two gaps
      {'P', 'L', 'P', 'r', 'D', 'P', 'L'},                              // a placement raced the take
      {'P', 'L', 'P', 'a', 'P', 'L', 'D', 'P', 'L'},                    // a placement right after a take
      {'P', 'L', 'P', 'h', 'P', 'L', 'D', 'P', 'L'},                    // half of one before the number
      {'P', 'L', 'p', 'p', 'p', 'p', 'L', 'D', 'P', 'L'},               // three lost, none notified in time
  };
  // The first capture lost before watch's first take, the next placement's
  // notification late: the step is learnt from the first notification.
  for (bool oneAtATime : {false, true}) {
    Clip clip;
    clip.oneAtATime = oneAtATime;
    Play(clip, {'P', 'x', 'D', 'P', 'L'});
    EXPECT_EQ(clip.countedGaps, clip.lostGaps) << "lost before the first take" << (oneAtATime ? " (one at a time)" : "");
  }
  for (const std::uint32_t placeStep : {2u, 3u}) {
    for (bool oneAtATime : {false, true}) {
      for (std::size_t i = 0; i < streams.size(); ++i) {
        Clip clip;
        clip.oneAtATime = oneAtATime;
        clip.placeStep = placeStep;
        std::vector<char> steps = {'P', 'L'};
        steps.insert(steps.end(), streams[i].begin(), streams[i].end());
        Play(clip, steps);
        EXPECT_EQ(clip.countedGaps, clip.lostGaps)
            << "stream " << i << ", placement step " << placeStep << (oneAtATime ? " (one at a time)" : "");
      }
    }
  }
}

TEST(WatchAccounting, TextLookedAtAgainCountsOnceAtMost) {
  // Text of three formats (the number moves by four) is found, to be
  // looked at again; a capture comes over it before that look. The text
  // counts as one miss (the count errs high), not as the placements its
  // steps would make.
  Clip clip;
  Play(clip, {'P', 'L', 'P', 'L'});
  clip.Text();
  clip.a.Notified(clip.queued, clip.sequence);
  clip.queued = 0;
  clip.a.Doubt();
  EXPECT_EQ(clip.a.Look(Found::kUnknown), 0u);
  clip.Place();
  clip.Look();
  EXPECT_EQ(clip.a.taken(), 3u);
  EXPECT_EQ(clip.a.missed(), 1u);
}

TEST(WatchAccounting, OwnChangesAreNoMisses) {
  // The take's notification comes with the next placement's; a put-back
  // (--keep) is a change of watch's own too.
  ctl::Accounting a;
  a.Notified(1);
  EXPECT_EQ(a.Look(Found::kTaken), 0u);
  a.OwnChange();  // the take
  a.OwnChange();  // the put-back
  a.Notified(2);
  EXPECT_EQ(a.Look(Found::kEmptyOwn), 0u);  // its own capture is there
  a.Notified(1);                             // the application replaces it
  EXPECT_EQ(a.Look(Found::kTaken), 0u);
  EXPECT_EQ(a.missed(), 0u);
}

TEST(WatchAccounting, AMissSeenOnlyAfterTheTakeIsCounted) {
  // A placed and seen; B overwrites A before the take, which gets B; B's
  // notification comes after the take and finds the clipboard as watch
  // left it: A was missed.
  ctl::Accounting a;
  a.Notified(1);
  EXPECT_EQ(a.Look(Found::kTaken), 0u);
  a.OwnChange();
  a.Notified(2);  // B's placement and the take
  EXPECT_EQ(a.Look(Found::kEmptyOwn), 1u);
  EXPECT_EQ(a.taken() + a.missed(), 2u);
}

TEST(WatchAccounting, HeldClipboardKeepsChangesForTheNextLook) {
  ctl::Accounting a;
  a.Notified(2);
  EXPECT_EQ(a.Look(Found::kUnknown), 0u);
  EXPECT_EQ(a.Look(Found::kTaken), 1u);
}

TEST(WatchJournal, AppendsStartOnALineOfTheirOwn) {
  const std::string header = ctl::IndexHeaderText();
  EXPECT_EQ(ctl::AppendText(0, 0, "1,a\r\n"), header + "1,a\r\n");
  EXPECT_EQ(ctl::AppendText(50, '\n', "2,b\r\n"), "2,b\r\n");
  EXPECT_EQ(ctl::AppendText(50, '9', "2,b\r\n"), "\r\n2,b\r\n");  // an editor dropped the last break
  EXPECT_EQ(ctl::AppendText(50, '\r', "2,b\r\n"), "\r\n2,b\r\n");
}

TEST(WatchJournal, IndexStartAndSequences) {
  const std::string header = ctl::IndexHeaderText();
  EXPECT_EQ(ctl::CheckIndexStart(""), ctl::IndexStart::kEmpty);
  EXPECT_EQ(ctl::CheckIndexStart(header + "1,x"), ctl::IndexStart::kOurs);
  EXPECT_EQ(ctl::CheckIndexStart("sequence,time_utc,size\r\n"), ctl::IndexStart::kForeign);
  EXPECT_EQ(ctl::CheckIndexStart("a;b;c"), ctl::IndexStart::kForeign);
  // A run that measures has the figure columns after watch's own; an index
  // of a run with other figure columns (or none) is not appended to.
  const std::string measured = ctl::IndexHeaderText("samples,min");
  EXPECT_EQ(measured.substr(0, header.size() - 2) + ",samples,min\r\n", measured);
  EXPECT_EQ(ctl::CheckIndexStart(measured + "1,x", measured), ctl::IndexStart::kOurs);
  EXPECT_EQ(ctl::CheckIndexStart(header + "1,t,40,,", measured), ctl::IndexStart::kOtherColumns);
  EXPECT_EQ(ctl::CheckIndexStart(measured.substr(0, header.size()), header), ctl::IndexStart::kOtherColumns);
  EXPECT_EQ(ctl::AppendText(0, 0, "1,a\r\n", measured), measured + "1,a\r\n");
  // An index an earlier scopectl made (no trigger columns) is continued in
  // its own form when its figure columns are this run's; with others it is
  // another table, as above.
  const std::string trigger = std::string(",") + ctl::kTriggerColumns;
  ASSERT_NE(header.find(trigger), std::string::npos);
  std::string earlier = header, earlierMeasured = measured;
  earlier.erase(earlier.find(trigger), trigger.size());
  earlierMeasured.erase(earlierMeasured.find(trigger), trigger.size());
  EXPECT_EQ(ctl::EarlierHeaderText(header), earlier);
  EXPECT_EQ(ctl::EarlierHeaderText(measured), earlierMeasured);
  EXPECT_EQ(ctl::EarlierHeaderText("a,b\r\n"), "");
  EXPECT_EQ(ctl::CheckIndexStart(earlier + "1,x", header), ctl::IndexStart::kEarlier);
  EXPECT_EQ(ctl::CheckIndexStart(earlierMeasured + "1,x", measured), ctl::IndexStart::kEarlier);
  EXPECT_EQ(ctl::CheckIndexStart(earlierMeasured + "1,x", header), ctl::IndexStart::kOtherColumns);
  EXPECT_EQ(ctl::CheckIndexStart(earlier + "1,x", measured), ctl::IndexStart::kOtherColumns);
  // Lines made before the index's form was known (it was held) are put in
  // the earlier form: the four trigger fields out, the rest as written.
  const std::string fresh = "1,t,40,49194,\"a, \"\"b\"\"\",L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,/,200,set,3,55\r\n";
  const std::string old = "1,t,40,49194,\"a, \"\"b\"\"\",L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,55\r\n";
  EXPECT_EQ(ctl::InEarlierForm(fresh + fresh, ctl::IndexHeaderText("min")), old + old);
  EXPECT_EQ(ctl::InEarlierForm(old, ctl::IndexHeaderText("min")), old);  // already in it
  const std::string index = header + "1,t,40\r\n2,t,40\r\n\r\nx,y\r\n17,t,40" + "\r\n3";
  EXPECT_EQ(ctl::IndexedSequences(index), (std::vector<std::uint32_t>{1, 2, 17}));
}

// A settings event is written when any setting differs from the capture
// before, naming those that do; a recovered capture event takes the
// trigger settings its index row holds (and only well-formed ones).
TEST(WatchSettings, ChangesAreNamedAndRowsGiveTheirTriggerSettings) {
  const ctl::Settings a = {"1e-06", "1000", "10", "5", "0.25", "0", "1", "/", "100"};
  ctl::Settings b = a;
  EXPECT_TRUE(ctl::ChangedSettings({}, a).empty());  // the first: nothing before
  EXPECT_TRUE(ctl::ChangedSettings(a, b).empty());
  b[0] = "2e-06";
  b[8] = "200";
  EXPECT_EQ(ctl::ChangedSettings(a, b), (std::vector<std::string>{"dT", "trigger_level"}));
  b = a;
  b[7] = "";  // the front no longer shown
  EXPECT_EQ(ctl::ChangedSettings(a, b), (std::vector<std::string>{"trigger_front"}));

  const std::string header = ctl::IndexHeaderText("min");
  const std::string index = header + "1,t,40,49194,\"a, b\",L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,\\,200,set,12,55\r\n" +
                            "2,t,40,49194,n,L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,?,2000,set,x,55\r\n" +
                            "3,t,40,49194,n,L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,X,007,set,0012,55\r\n";
  const ctl::TriggerFields one = ctl::IndexedTrigger(index, 1);
  EXPECT_EQ(ctl::TriggerCsv(one), ",\\,200,set,12");
  EXPECT_EQ(ctl::TriggerCsv(ctl::IndexedTrigger(index, 2)), ",,,,");  // edited cells are not known
  EXPECT_EQ(ctl::TriggerCsv(ctl::IndexedTrigger(index, 3)), ",X,,,");  // 007 is no number JSON takes
  EXPECT_EQ(ctl::TriggerCsv(ctl::IndexedTrigger(index, 4)), ",,,,");
  std::string earlier = ctl::EarlierHeaderText(header) + "1,t,40,49194,n,L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,55\r\n";
  EXPECT_EQ(ctl::TriggerCsv(ctl::IndexedTrigger(earlier, 1)), ",,,,");
  // The format of a recovered capture event: as its line names it.
  std::uint32_t format = 0;
  std::string name;
  ASSERT_TRUE(ctl::IndexedFormat(index, 1, &format, &name));
  EXPECT_EQ(format, 49194u);
  EXPECT_EQ(name, "a, b");
  const std::string fromBin = header + "4,t,40,,,L,36,50,1000,500,1e-06,0,10,5,0.25,0,1,,,,,55\r\n";
  EXPECT_FALSE(ctl::IndexedFormat(fromBin, 4, &format, &name));  // a line made from a .bin has none
  EXPECT_EQ(name, "");
  EXPECT_FALSE(ctl::IndexedFormat(index, 9, &format, &name));
}

TEST(WatchJournal, OneWarningWhenAWaitStartsAndOneWhenItEnds) {
  ctl::IndexJournal j;
  j.Add("1\r\n");
  EXPECT_FALSE(j.Appended());  // no wait: nothing to say
  j.Add("2\r\n");
  EXPECT_TRUE(j.Held());
  j.Add("3\r\n");
  EXPECT_FALSE(j.Held());
  EXPECT_EQ(j.pending(), "2\r\n3\r\n");
  EXPECT_EQ(j.count(), 2u);
  EXPECT_TRUE(j.Appended());
  EXPECT_EQ(j.count(), 0u);
  EXPECT_FALSE(j.waiting());
}

}  // namespace
