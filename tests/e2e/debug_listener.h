// Listens to the debug-string channel (the DBWIN protocol that
// OutputDebugString and the tools' own trace writer speak) as a
// debug-output viewer does, or as a broken one would.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

enum class Listener {
  Reading,       // takes every line on a thread of its own
  NeverReading,  // offers the buffer but never takes a line (a frozen viewer)
};

// Starts listening the given way (stopping an earlier listener of this
// process first); false when another program listens already or the
// system refuses.
bool StartDebugListener(Listener how = Listener::Reading);
void StopDebugListener();
// The lines received since the last call (or since the start) that begin
// with `prefix`, in order; the others are dropped.
std::vector<std::string> TakeDebugLines(const char* prefix);

// Holds the channel's mutex "DBWinMutex" on a thread of its own for the
// life of the object, as a hung writer would.
class ChannelMutexHolder {
 public:
  ChannelMutexHolder();
  ~ChannelMutexHolder();
  bool holding() const { return holding_; }

 private:
  HANDLE release_ = nullptr, held_ = nullptr, thread_ = nullptr;
  bool holding_ = false;
};

}  // namespace e2e
