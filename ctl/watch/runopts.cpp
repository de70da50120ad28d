#include "ctl/watch/runopts.h"

namespace ctl {

const OptionSpec kRunOptionSpecs[8] = {
    {"--ndjson", false},       {"--quiet", false},    {"--idle", true},     {"--stop-when-gone", false},
    {"--max-captures", true},  {"--max-bytes", true}, {"--min-free", true}, {"--when-full", true},
};

bool ParseRunOptions(const ParsedArgs& args, RunOptions* out, std::string* error) {
  RunOptions o;
  o.ndjson = args.Has("--ndjson");
  o.quiet = args.Has("--quiet");
  o.stopWhenGone = args.Has("--stop-when-gone");
  if (const std::string* v = args.Value("--idle")) {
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
  for (unsigned bit = 0; bit < 4; ++bit)
    if (forms & (1u << bit)) as += std::string(as.empty() ? "" : ",") + "\"" + names[bit] + "\"";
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

}  // namespace ctl
