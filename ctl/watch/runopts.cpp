#include "ctl/watch/runopts.h"

#include <utility>

#include "ctl/output/quoting.h"

namespace ctl {

const OptionSpec kRunOptionSpecs[8] = {
    {"--ndjson", false},       {"--quiet", false},    {"--idle", true},     {"--stop-when-gone", false},
    {"--max-captures", true},  {"--max-bytes", true}, {"--min-free", true}, {"--when-full", true},
};

// Works on a local copy and assigns it at the end, so *out keeps its old contents when an option
// is refused.
bool ParseRunOptions(const ParsedArgs& args, RunOptions* out, std::string* error) {
  RunOptions o;
  o.ndjson = args.Has("--ndjson");
  o.quiet = args.Has("--quiet");
  o.stopWhenGone = args.Has("--stop-when-gone");
  if (const std::string* v = args.Value("--idle")) {
    // A typed 0 is refused because idleMs 0 already stands for no time limit.
    if (!ParseSeconds(*v, &o.idleMs) || o.idleMs == 0) {
      *error = "--idle " + Quoted(*v) + ": takes SECONDS above 0, up to 86400";
      return false;
    }
  }
  if (const std::string* v = args.Value("--max-captures")) {
    std::int32_t n = 0;
    if (!ParseCount(*v, &n)) {
      *error = "--max-captures " + Quoted(*v) + ": takes a whole number from 1 on";
      return false;
    }
    o.budget.maxCaptures = static_cast<std::uint64_t>(n);
  }
  if (const std::string* v = args.Value("--max-bytes")) {
    if (!ParseSize(*v, &o.budget.maxBytes) || o.budget.maxBytes == 0) {
      *error = "--max-bytes " + Quoted(*v) + ": takes a SIZE above 0: bytes, or a number with K, M or G";
      return false;
    }
  }
  if (const std::string* v = args.Value("--min-free")) {
    if (!ParseSize(*v, &o.budget.minFree) || o.budget.minFree == 0) {
      *error = "--min-free " + Quoted(*v) + ": takes a SIZE above 0: bytes, or a number with K, M or G";
      return false;
    }
  }
  if (const std::string* v = args.Value("--when-full")) {
    if (*v != "stop" && *v != "rotate") {
      *error = "--when-full " + Quoted(*v) + ": takes stop or rotate";
      return false;
    }
    // Asked only after the three limits are read, since it tests the budget they fill; the order
    // on the command line does not matter.
    if (!o.budget.Any()) {
      *error = "--when-full needs --max-captures, --max-bytes or --min-free";
      return false;
    }
    o.budget.rotate = *v == "rotate";
  }
  *out = o;
  return true;
}

std::string OptionsJson(std::int32_t count, unsigned forms, bool keep, const RunOptions& o) {
  auto number = [](std::uint64_t v) { return v == 0 ? std::string("null") : std::to_string(v); };
  std::string as;
  const char* const names[] = {"bin", "csv", "json", "svg"};
  // The names follow the bit order: forms 5 (bits 0 and 2) gives "bin","json", and 0 gives an
  // empty array.
  for (unsigned bit = 0; bit < 4; ++bit)
    if (forms & (1u << bit)) as += std::string(as.empty() ? "" : ",") + "\"" + names[bit] + "\"";
  // Nothing needs escaping, as only numbers, booleans and fixed words go in. idle_s gets three
  // decimals when there is a remainder: for 1050 ms, 1050 / 1000 is 1, and 1000 + 50 without its
  // first digit is 050, so 1.050.
  return "{\"count\":" + number(static_cast<std::uint64_t>(count > 0 ? count : 0)) + ",\"as\":[" + as +
         "],\"keep\":" + (keep ? "true" : "false") + ",\"ndjson\":" + (o.ndjson ? "true" : "false") +
         ",\"quiet\":" + (o.quiet ? "true" : "false") + ",\"idle_s\":" +
         (o.idleMs == 0 ? std::string("null")
                        : std::to_string(o.idleMs / 1000) +
                              (o.idleMs % 1000 ? "." + std::to_string(1000 + o.idleMs % 1000).substr(1) : "")) +
         ",\"stop_when_gone\":" + (o.stopWhenGone ? "true" : "false") +
         ",\"max_captures\":" + number(o.budget.maxCaptures) + ",\"max_bytes\":" + number(o.budget.maxBytes) +
         ",\"min_free\":" + number(o.budget.minFree) + ",\"when_full\":\"" +
         (o.budget.rotate ? "rotate" : "stop") + "\"}";
}

const OptionSpec kWatchOptionSpecs[18] = {
    {"--count", true},           {"--as", true},           {"--keep", false},
    {"--ndjson", false},         {"--quiet", false},       {"--idle", true},
    {"--stop-when-gone", false}, {"--max-captures", true}, {"--max-bytes", true},
    {"--min-free", true},        {"--when-full", true},    {"--measure", false},
    {"--limits", true},          {"--scale", true},        {"--unit", true},
    {"--stop-on-fail", false},   {"--from-trigger", false}, {"--mask", true},
};

bool ParseWatchSettings(const ParsedArgs& args, std::string (*toUtf8)(const std::string&), WatchSettings* out,
                        std::string* error) {
  WatchSettings s;
  auto refuse = [&](const std::string& text) {
    *error = text;
    return false;
  };
  if (args.positional.size() != 1) return refuse(WordCountError(args.positional, "DIR"));
  s.dir = args.positional[0];
  if (s.dir.empty()) return refuse("DIR '' is empty: name the folder to store the captures in");
  if (s.dir == "-") return refuse("DIR '-' is not a folder (watch writes files; --ndjson puts its events on stdout)");
  if (const std::string* c = args.Value("--count")) {
    s.counted = true;
    if (!ParseCount(*c, &s.count)) return refuse("--count " + Quoted(*c) + ": takes a whole number from 1 on");
  }
  if (const std::string* as = args.Value("--as"))
    if (!ParseForms(*as, &s.forms, error)) return false;
  // The raw record is always kept; --as adds the other forms to it.
  s.forms |= kFormBin;
  s.keep = args.Has("--keep");
  if (!ParseRunOptions(args, &s.run, error)) return false;
  Measuring& m = s.measuring;
  m.on = args.Has("--measure");
  if (const std::string* spec = args.Value("--limits")) {
    if (!ParseLimits(*spec, &m.limits, error)) return false;
    m.on = true;  // a verdict goes with the figures it judges
    s.limits = {true, toUtf8(*spec)};
  }
  if (const std::string* v = args.Value("--scale")) {
    if (!m.on) return refuse("--scale " + Quoted(*v) + " scales the figures: it needs --measure or --limits");
    if (!ParseScale(*v, &m.scale, error)) return false;
    s.scale = {true, toUtf8(*v)};
  }
  if (const std::string* unit = args.Value("--unit")) {
    if (!m.scale.on) return refuse("--unit " + Quoted(*unit) + " names the unit of --scale A,B, which is not given");
    m.scale.unit = *unit;
    m.scale.unitUtf8 = toUtf8(*unit);
    s.unit = {true, m.scale.unitUtf8};
  }
  if (const std::string* mask = args.Value("--mask")) {
    if (mask->empty()) return refuse("--mask '': name the mask file (made by mask make)");
    m.maskPath = *mask;
    m.masked = true;  // read before anything is taken
    m.on = true;      // a verdict goes with the figures
    s.mask = {true, toUtf8(*mask)};
  }
  m.stopOnFail = args.Has("--stop-on-fail");
  if (m.stopOnFail && !m.Judged())
    return refuse("--stop-on-fail stops at the first capture that fails its limits: it needs --limits SPEC or --mask FILE");
  s.fromTrigger = args.Has("--from-trigger");
  if (s.fromTrigger && !(s.forms & kFormCsv))
    return refuse("--from-trigger sets the time of the csv form: it needs csv in --as");
  *out = std::move(s);
  return true;
}

std::string StartOptionsJson(const WatchSettings& s) {
  auto text = [](const GivenText& t) { return t.given ? JsonString(t.utf8) : std::string("null"); };
  std::string json = OptionsJson(s.counted ? s.count : 0, s.forms, s.keep, s.run);
  json.insert(json.size() - 1, std::string(",\"measure\":") + (s.measuring.on ? "true" : "false") +
                                   ",\"limits\":" + text(s.limits) + ",\"scale\":" + text(s.scale) +
                                   ",\"unit\":" + text(s.unit) + ",\"stop_on_fail\":" +
                                   (s.measuring.stopOnFail ? "true" : "false") + ",\"from_trigger\":" +
                                   (s.fromTrigger ? "true" : "false") + ",\"mask\":" + text(s.mask));
  return json;
}

}  // namespace ctl
