// watch's spool (the write-ahead log of what it took), the end of a run's
// precedence, and the readers that give recovered captures their events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/cmdline.h"
#include "ctl/output/quoting.h"
#include "ctl/exitcodes.h"
#include "ctl/watch/events.h"
#include "ctl/watch/journal.h"
#include "ctl/watch/outcome.h"
#include "ctl/watch/progress.h"
#include "ctl/watch/recovery.h"
#include "ctl/watch/spool.h"

namespace {

using ctl::SpoolKind;
using ctl::SpoolRead;

struct Written {
  SpoolKind kind;
  std::uint32_t sequence, count;
  std::uint64_t taken;
  std::uint32_t format;
  std::string name, data;
};

std::string Encode(const Written& w) {
  return ctl::SpoolRecord(w.kind, w.sequence, w.count, w.taken, w.format, w.name,
                          reinterpret_cast<const std::uint8_t*>(w.data.data()),
                          static_cast<std::uint32_t>(w.data.size()));
}

const std::vector<Written> kStream = {
    {SpoolKind::kCapture, 7, 0, 0x01DB2F0A12345678ull, 0xC1F3, "VARNIK capture", std::string("WAV\0\x01\x02", 6)},
    {SpoolKind::kMiss, 0, 3, 0x01DB2F0A12345679ull, 0, "", ""},
    {SpoolKind::kCapture, 8, 0, 0x01DB2F0A1234567Aull, 0xC1F3, "", std::string(3000, '\x7F')},
    // A capture with the trigger settings seen when it was taken.
    {SpoolKind::kTrigger, 9, 0, 0x01DB2F0A1234567Bull, 0, "", "2 200 set 133489"},
    {SpoolKind::kCapture, 9, 0, 0x01DB2F0A1234567Bull, 0xC1F3, "VARNIK capture", "WAV"},
};

// Reads every record from the head on: what was read, and the bytes lost.
struct Replay {
  std::vector<Written> read;
  std::uint64_t lost = 0;
  SpoolRead last = SpoolRead::kEnd;
};
Replay ReplayAll(const std::string& bytes) {
  ctl::MemorySpool source(bytes);
  Replay r;
  std::vector<std::uint8_t> buffer;
  for (std::uint64_t at = ctl::kSpoolHeadSize;;) {
    ctl::SpoolEntry e;
    const ctl::SpoolStep step = ctl::NextSpoolRecord(source, at, source.size(), &buffer, &e);
    r.lost += step.skipped;
    r.last = step.read;
    if (step.read != SpoolRead::kRecord) break;
    r.read.push_back({e.kind, e.sequence, e.count, e.taken, e.format, e.formatName,
                      std::string(reinterpret_cast<const char*>(e.data), e.size)});
    at = step.next;
  }
  return r;
}

void ExpectSame(const Written& a, const Written& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.sequence, b.sequence);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.taken, b.taken);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.data, b.data);
}

std::string Spool(const std::vector<Written>& records) {
  std::string s = ctl::SpoolHead(ctl::kSpoolHeadSize);
  for (const Written& w : records) s += Encode(w);
  return s;
}

TEST(WatchSpool, ReplaysWhatWasAppendedInOrder) {
  const Replay r = ReplayAll(Spool(kStream));
  ASSERT_EQ(r.read.size(), kStream.size());
  for (std::size_t i = 0; i < kStream.size(); ++i) ExpectSame(r.read[i], kStream[i]);
  EXPECT_EQ(r.lost, 0u);
  EXPECT_EQ(r.last, SpoolRead::kEnd);
  std::uint64_t done = 0;
  const std::string head = ctl::SpoolHead(1234);
  ASSERT_TRUE(ctl::ParseSpoolHead(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), &done));
  EXPECT_EQ(done, 1234u);
  EXPECT_FALSE(ctl::ParseSpoolHead(reinterpret_cast<const std::uint8_t*>("SCOPESPX12345678"), 16, &done));
}

// A power cut while the last record was written: at every length it could
// have been cut to, the records before it come back whole, and what was
// written of it is counted as lost, never read as a capture.
TEST(WatchSpool, ARecordCutShortAtAnyByteIsDroppedWithItsBytes) {
  const std::string whole = Spool(kStream);
  const std::size_t last = Encode(kStream.back()).size();
  for (std::size_t kept = 0; kept < last; ++kept) {
    const Replay r = ReplayAll(whole.substr(0, whole.size() - last + kept));
    ASSERT_EQ(r.read.size(), kStream.size() - 1) << "kept " << kept;
    ExpectSame(r.read[1], kStream[1]);
    EXPECT_EQ(r.lost, kept) << "kept " << kept;
    EXPECT_EQ(r.last, kept == 0 ? SpoolRead::kEnd : SpoolRead::kDamaged);
  }
}

// A damaged byte anywhere in a record (its head, name, data or checksum)
// drops that record alone: the reader finds the next whole one.
TEST(WatchSpool, AChecksumMismatchDropsOnlyThatRecord) {
  const std::string whole = Spool(kStream);
  const std::size_t first = Encode(kStream[0]).size();
  for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{30}, std::size_t{38}, first - 10, first - 1}) {
    std::string damaged = whole;
    damaged[ctl::kSpoolHeadSize + at] ^= 0x20;
    const Replay r = ReplayAll(damaged);
    ASSERT_EQ(r.read.size(), kStream.size() - 1) << "byte " << at;
    for (std::size_t i = 1; i < kStream.size(); ++i) ExpectSame(r.read[i - 1], kStream[i]);
    EXPECT_EQ(r.lost, first) << "byte " << at;
  }
  // A length that points past the end is no record either.
  std::string longer = whole;
  longer[ctl::kSpoolHeadSize + 35] = '\x7F';
  EXPECT_EQ(ReplayAll(longer).read.size(), kStream.size() - 1);
}

TEST(WatchOutcome, OnePrecedenceForEveryReasonThatApplied) {
  using R = ctl::EndReason;
  struct Case {
    std::vector<R> seen;
    bool library;
    unsigned long long stored;
    R reason;
    int code;
  } cases[] = {
      {{}, false, 3, R::kCount, ctl::kExitDone},
      {{R::kInterrupted}, false, 3, R::kInterrupted, ctl::kExitDone},
      {{R::kInterrupted}, false, 0, R::kInterrupted, ctl::kExitInterrupted},
      {{R::kIdle, R::kLimits}, false, 5, R::kLimits, ctl::kExitLimits},  // idle never hides a failure
      {{R::kInterrupted, R::kLimits}, false, 5, R::kLimits, ctl::kExitLimits},
      {{R::kIdle, R::kApplicationGone}, false, 1, R::kApplicationGone, ctl::kExitNotRunning},
      {{R::kLimits, R::kBudget}, false, 5, R::kBudget, ctl::kExitBudget},
      {{R::kLimits, R::kError, R::kIdle}, false, 5, R::kError, ctl::kExitNotStored},
      {{R::kError}, true, 0, R::kError, ctl::kExitLibrary},
  };
  for (const Case& c : cases) {
    const ctl::Outcome o = ctl::DecideOutcome(c.seen, c.library, c.stored);
    EXPECT_EQ(o.reason(), c.reason) << ctl::EndReasonName(c.reason);
    EXPECT_EQ(o.code, c.code) << ctl::EndReasonName(c.reason);
    EXPECT_EQ(o.reasons.size(), c.seen.empty() ? 1 : c.seen.size());
  }
  const ctl::Outcome both = ctl::DecideOutcome({R::kIdle, R::kLimits, R::kIdle}, false, 2);
  ASSERT_EQ(both.reasons.size(), 2u);
  EXPECT_EQ(both.reasons[1], R::kIdle);
}

// The end event gets every reason's fields and the reasons in precedence
// order; the closing line is the one scripts read.
TEST(WatchOutcome, TheEndEventsFieldsAndTheClosingLine) {
  using R = ctl::EndReason;
  ctl::RunEnd end;
  end.Add(R::kIdle, ",\"since_utc\":\"T\"");
  end.AddFields(",\"passed\":1,\"failed\":1");
  end.Add(R::kLimits);
  const ctl::Outcome o = end.Decide(false, 2);
  EXPECT_EQ(o.code, ctl::kExitLimits);
  EXPECT_TRUE(end.Saw(R::kIdle));
  EXPECT_FALSE(end.Saw(R::kError));
  EXPECT_EQ(end.FieldsJson(o), ",\"since_utc\":\"T\",\"passed\":1,\"failed\":1,\"reasons\":[\"limits\",\"idle\"]");
  struct Case {
    unsigned long long stored, missed;
    bool judged;
    unsigned long passed, failed;
    bool interrupted;
    const char* text;
  } cases[] = {
      {1, 0, false, 0, 0, false, "stored 1 capture, missed 0 in D"},
      {12, 3, false, 0, 0, true, "stored 12 captures, missed 3 in D (interrupted)"},
      {2, 0, true, 1, 1, false, "stored 2 captures, missed 0 in D: 1 passed, 1 failed the limits"},
      {0, 0, true, 0, 0, true, "stored 0 captures, missed 0 in D: 0 passed, 0 failed the limits (interrupted)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ctl::ClosingText(c.stored, c.missed, "D", c.judged, c.passed, c.failed, c.interrupted), c.text);
}

// Storing behind is said past a minute (not at exactly one), again only
// after ten minutes, and its end once nothing waits; the rate and the time
// left of a drain.
TEST(WatchProgress, BehindTheRateAndTheTimeLeft) {
  using Say = ctl::BehindAlarm::Say;
  ctl::BehindAlarm alarm;
  struct Step {
    std::uint32_t now;
    bool waiting;
    std::uint64_t ageS;
    Say say;
  } steps[] = {
      {1000, true, 60, Say::kNothing},        // exactly a minute: not behind
      {2000, true, 61, Say::kBehind},
      {3000, true, 120, Say::kNothing},       // said once
      {2000 + 599999, true, 700, Say::kNothing},
      {2000 + 600000, true, 700, Say::kBehind},  // again after ten minutes
      {700000, true, 10, Say::kNothing},      // catching up, still waiting
      {701000, false, 0, Say::kCaughtUp},
      {702000, false, 0, Say::kNothing},
      {703000, true, 61, Say::kBehind},       // behind again: said at once
  };
  for (const Step& s : steps) EXPECT_EQ(alarm.Check(s.now, s.waiting, s.ageS), s.say) << s.now;
  ctl::BehindAlarm wrapped;  // the tick wraps past 2^32 ms
  EXPECT_EQ(wrapped.Check(0xFFFFF000u, true, 61), Say::kBehind);
  EXPECT_EQ(wrapped.Check(0x00001000u, true, 61), Say::kNothing);

  ctl::StoreRate rate;
  EXPECT_EQ(rate.PerSecond(), 0);
  rate.Add(0xFFFFFC18u, 10);  // 1 s before the tick wraps
  rate.Add(1000, 30);
  EXPECT_DOUBLE_EQ(rate.PerSecond(), 10.0);
  for (std::uint32_t t = 2000; t <= 120000; t += 1000) rate.Add(t, 30 + (t / 1000) * 5);
  EXPECT_DOUBLE_EQ(rate.PerSecond(), 5.0);  // the last minute only

  EXPECT_EQ(ctl::TimeLeftText(10, 0), "");
  EXPECT_EQ(ctl::TimeLeftText(0, 5), "about 1 s");
  EXPECT_EQ(ctl::TimeLeftText(295, 5), "about 59 s");
  EXPECT_EQ(ctl::TimeLeftText(300, 5), "about 1 min 0 s");
  EXPECT_EQ(ctl::TimeLeftText(1200, 7.06), "about 2 min 50 s");
}

// What a restarted watch reads to give index lines without a capture event
// theirs: the capture events' sequences (whole lines only) and an index
// row's time.
TEST(WatchRecovery, CaptureEventsAndIndexTimes) {
  const std::string log =
      "{\"schema\":1,\"event\":\"start\",\"time_utc\":\"x\"}\n"
      "{\"schema\":1,\"event\":\"capture\",\"time_utc\":\"x\",\"station\":\"s\",\"run\":\"r\",\"sequence\":1,\"files\":[]}\n"
      "{\"schema\":1,\"event\":\"missed\",\"count\":2,\"after_sequence\":1}\n"
      "{\"schema\":1,\"event\":\"capture\",\"time_utc\":\"x\",\"sequence\":12}\n"
      "{\"schema\":1,\"event\":\"capture\",\"time_utc\":\"x\",\"sequence\":13";  // cut short
  EXPECT_EQ(ctl::CaptureEventSequences(log), (std::vector<std::uint32_t>{1, 12}));
  const std::string index = ctl::IndexHeaderText() + "1,2024-05-01T12:00:00.000Z,40\r\n12,2024-05-01T12:00:01.500Z,40\r\n";
  EXPECT_EQ(ctl::IndexedTime(index, 12), "2024-05-01T12:00:01.500Z");
  EXPECT_EQ(ctl::IndexedTime(index, 2), "");
}

// What a restarted watch plans from what an earlier one left: the cases a
// hard kill leaves, one table.
TEST(WatchRecovery, ThePlanFromTheIndexTheJournalAndTheFiles) {
  using ctl::kFormBin;
  using ctl::kFormCsv;
  using ctl::kFormSvg;
  auto row = [](int n) { return std::to_string(n) + ",2024-05-01T12:00:00.000Z,40\r\n"; };
  const std::string index = ctl::IndexHeaderText() + row(1) + row(2);
  struct Case {
    const char* what;
    std::string journal;
    std::vector<std::uint32_t> pending, spooled;
    std::vector<ctl::FolderFile> files;
    std::string journalLines;
    std::vector<std::uint32_t> fromBin;
    std::vector<std::pair<std::uint32_t, unsigned>> toMake;
    std::vector<std::uint32_t> indexed;
  } cases[] = {
      {"nothing left", "", {}, {}, {{1, kFormBin | kFormCsv}, {2, kFormBin | kFormCsv}}, "", {}, {}, {1, 2}},
      {"a .bin without its line or forms (killed after the .bin)", "", {}, {},
       {{1, kFormBin | kFormCsv}, {2, kFormBin | kFormCsv}, {3, kFormBin}}, "", {3}, {{3, kFormCsv}}, {1, 2, 3}},
      {"the journal's lines the index has already are not appended again", row(2) + row(3), {}, {},
       {{3, kFormBin | kFormCsv}}, row(3), {}, {}, {1, 2, 3}},
      {"a journal line twice, and one cut short", row(4) + row(4) + "5,2024", {}, {}, {}, row(4), {}, {}, {1, 2, 4}},
      {"captures in the spool are the worker's", "", {}, {3}, {{3, kFormBin}}, "", {}, {}, {1, 2}},
      {"this run's waiting lines count as lines", "", {3}, {}, {{3, kFormBin | kFormCsv}}, "", {}, {}, {1, 2, 3}},
      {"a form a later capture has is made for an earlier one", "", {}, {},
       {{1, kFormBin | kFormCsv}, {2, kFormBin | kFormCsv | kFormSvg}}, "", {}, {{1, kFormSvg}}, {1, 2}},
      {"forms without their .bin are not a capture to index", "", {}, {}, {{6, kFormCsv}}, "", {}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    const ctl::RecoveryPlan plan =
        ctl::PlanRecovery(index, c.journal, c.pending, c.spooled, c.files, kFormBin | kFormCsv);
    EXPECT_EQ(plan.journalLines, c.journalLines) << c.what;
    EXPECT_EQ(plan.fromBin, c.fromBin) << c.what;
    EXPECT_EQ(plan.toMake, c.toMake) << c.what;
    EXPECT_EQ(plan.indexed, c.indexed) << c.what;
  }
  EXPECT_EQ(ctl::RowsInOrder(row(10) + row(9) + row(100)), row(9) + row(10) + row(100));
  // A Label holding a line break keeps its row whole.
  const std::string broken = "7,t,40,,,\"a,\"\"b\r\nc\",36\r\n";
  EXPECT_EQ(ctl::RowsInOrder(broken + row(5)), row(5) + broken);
  EXPECT_EQ(ctl::CsvRows(broken + row(5) + "6,cut"), (std::vector<std::string>{broken, row(5)}));
}

}  // namespace
