// Reading JSON that scopectl wrote (pure): the members of one object, its
// strings decoded to UTF-8 and other values handed on as their text (a
// nested object or array whole), so that a reader picks the members it
// knows. Strict enough for JSON from outside: anything malformed is
// refused, never half read.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

namespace ctl {

// Calls member(key, text, isString) for each member of the object in
// text (blanks around it allowed); false when text is no JSON object.
template <typename Member>
bool ReadJsonObject(const std::string& text, Member member);

namespace jsonread {
class ObjectReader {
 public:
  explicit ObjectReader(const std::string& text) : s_(text) {}
  // After Read: whether only blanks follow the object.
  bool AtEnd() {
    Blank();
    return i_ == s_.size();
  }
  template <typename Member>
  bool Read(Member member) {
    Blank();
    if (!Eat('{')) return false;
    Blank();
    if (Eat('}')) return true;
    for (;;) {
      Blank();
      std::string key;
      if (!String(&key)) return false;
      Blank();
      if (!Eat(':')) return false;
      Blank();
      const std::size_t from = i_;
      std::string text;
      bool isString = false;
      if (i_ < s_.size() && s_[i_] == '"') {
        if (!String(&text)) return false;
        isString = true;
      } else {
        if (!Skip(0)) return false;
        text = s_.substr(from, i_ - from);
      }
      member(key, text, isString);
      Blank();
      if (Eat('}')) return true;
      if (!Eat(',')) return false;
    }
  }

 private:
  void Blank() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  static void Utf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Hex4(std::uint32_t* v) {
    if (i_ + 4 > s_.size()) return false;
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      *v <<= 4;
      if (c >= '0' && c <= '9') *v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') *v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') *v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': *out += e; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            const std::size_t back = i_;
            i_ += 2;
            std::uint32_t low = 0;
            if (Hex4(&low) && low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else i_ = back;
          }
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
          Utf8(cp, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Passes over one value that is no string (nested ones whole).
  bool Skip(int depth) {
    if (depth > 64 || i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') {
      std::string ignored;
      return String(&ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      Blank();
      if (Eat(close)) return true;
      for (;;) {
        Blank();
        if (c == '{') {
          std::string ignored;
          if (!String(&ignored)) return false;
          Blank();
          if (!Eat(':')) return false;
          Blank();
        }
        if (!Skip(depth + 1)) return false;
        Blank();
        if (Eat(close)) return true;
        if (!Eat(',')) return false;
      }
    }
    const std::size_t from = i_;
    while (i_ < s_.size() && std::strchr(",}] \t\r\n", s_[i_]) == nullptr) ++i_;
    return i_ > from;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace jsonread

template <typename Member>
bool ReadJsonObject(const std::string& text, Member member) {
  jsonread::ObjectReader reader(text);
  return reader.Read(member) && reader.AtEnd();
}

}  // namespace ctl
