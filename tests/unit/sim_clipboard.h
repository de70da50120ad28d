// A simulated clipboard that behaves as the library expects of the Win32
// one and records every call in order.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "cliplib/clipcore.h"

namespace sim {

struct Block {
  std::vector<unsigned char> bytes;
};

struct Clipboard {
  struct Entry {
    std::uint32_t format;
    int block;  // index into blocks, -1: no data handle
  };
  std::vector<Entry> entries;         // in the order they were placed
  std::vector<Block> blocks;          // handle = index + 1
  std::map<std::uint32_t, std::string> names;
  bool openByUs = false;
  int busyOpens = 0;      // this many OpenClipboard calls fail (another program holds it)
  bool lockFails = false;
  std::vector<std::string> calls;
  // The thread that calls (ids 1 and 2); the clipboard belongs to the one
  // that opened it, and only that one can empty or close it.
  std::uint32_t thread = 1;
  std::uint32_t openedBy = 0;
  std::vector<std::string> trace;  // the library's debug-string lines
  int tracedWhileOpen = 0;         // lines written while the clipboard was held

  void Place(std::uint32_t format, std::vector<unsigned char> bytes, const std::string& name = "") {
    blocks.push_back({std::move(bytes)});
    entries.push_back({format, static_cast<int>(blocks.size()) - 1});
    if (!name.empty()) names[format] = name;
  }
  void PlaceWithoutData(std::uint32_t format) { entries.push_back({format, -1}); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

// The one clipboard of the simulated system; reset it per test.
extern Clipboard g_clipboard;
extern const scope::ClipPlatform kSimClipPlatform;

}  // namespace sim
