#include "ctl/cmdline.h"

#include <cstring>

namespace ctl {

bool ParsedArgs::Has(const char* name) const { return Value(name) != nullptr; }

// The pointer leads into `options`, so adding another option can invalidate it.
const std::string* ParsedArgs::Value(const char* name) const {
  for (const auto& o : options)
    if (o.first == name) return &o.second;
  return nullptr;
}

bool ParseArgs(int argc, const char* const* argv, const OptionSpec* specs, std::size_t specCount,
               ParsedArgs* out, std::string* error) {
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    // A lone "-" or a single-dash word such as "-5" is positional.
    if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      out->positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    // Only the first '=' splits, so a value may itself contain '=': "--limits=pp=1:2" gives
    // "pp=1:2".
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.resize(eq);
      hasValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (std::size_t s = 0; s < specCount; ++s)
      if (word == specs[s].name) spec = &specs[s];
    if (spec == nullptr) {
      *error = "unknown option " + Quoted(word);
      return false;
    }
    // Looks in *out itself, so *out must start empty; "--as bin --as=csv" is refused too.
    if (out->Has(spec->name)) {
      *error = "option " + word + " given twice";
      return false;
    }
    if (spec->takesValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = "option " + word + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, even "--" or another option's name.
      value = argv[++i];
    } else if (!spec->takesValue && hasValue) {
      *error = "option " + word + " takes no value (given " + Quoted(value) + ")";
      return false;
    }
    // A flag is stored with an empty value, which still gives Has() a non-null pointer.
    out->options.emplace_back(spec->name, value);
  }
  return true;
}

const wchar_t* AfterProgramName(const wchar_t* p) {
  if (*p == L'"') {
    ++p;
    while (*p != 0 && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

std::string Quoted(const std::string& word) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "'";
  // Unsigned, so that bytes from 0x80 up are not negative and pass through unchanged.
  for (unsigned char c : word) {
    if (c < 0x20 || c == 0x7F) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else out += static_cast<char>(c);
  }
  return out + "'";
}

// Call only with no words or at least two: with exactly one, words[1] would be out of range.
std::string WordCountError(const std::vector<std::string>& words, const std::string& what) {
  if (words.empty()) return "needs one " + what;
  return Quoted(words[1]) + " is one word too many: takes one " + what;
}

bool ParseCount(const std::string& text, std::int32_t* value) {
  // Ten digits at most keep v far inside 64 bits, so the range test below sees the true number.
  if (text.empty() || text.size() > 10) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 0x7FFFFFFF) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

bool ParseSeconds(const std::string& text, std::uint32_t* ms) {
  std::uint64_t whole = 0, fraction = 0;
  int fractionDigits = 0, wholeDigits = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (point) {
        // Digits past the third are dropped, not rounded: "0.0019" gives 1 ms.
        if (fractionDigits < 3) fraction = fraction * 10 + static_cast<unsigned>(c - '0'), ++fractionDigits;
      } else {
        if (++wholeDigits > 6) return false;
        whole = whole * 10 + static_cast<unsigned>(c - '0');
      }
    } else {
      return false;
    }
  }
  // Refuses "" and "." but lets ".5" and "5." through. Padding then makes the fraction
  // thousandths: "1.25" has 25, becomes 250, and gives 1250 ms.
  if (wholeDigits == 0 && fractionDigits == 0) return false;
  while (fractionDigits < 3) fraction *= 10, ++fractionDigits;
  const std::uint64_t total = whole * 1000 + fraction;
  if (total > 86400000u) return false;
  *ms = static_cast<std::uint32_t>(total);
  return true;
}

bool ParseForms(const std::string& text, unsigned* forms, std::string* error) {
  static const struct {
    const char* name;
    Form form;
  } kForms[] = {{"bin", kFormBin}, {"csv", kFormCsv}, {"json", kFormJson}, {"svg", kFormSvg}};
  unsigned result = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    unsigned bit = 0;
    for (const auto& f : kForms)
      if (name == f.name) bit = f.form;
    // An empty name matches nothing, so empty text, "bin," and "bin,,csv" all fail here. "bin,svg"
    // gives 1 | 8 = 9.
    if (bit == 0) {
      *error = "--as: unknown form " + Quoted(name) + " (bin, csv, json, svg)";
      return false;
    }
    if (result & bit) {
      *error = "--as: form " + Quoted(name) + " named twice";
      return false;
    }
    result |= bit;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *forms = result;
  return true;
}

}  // namespace ctl
