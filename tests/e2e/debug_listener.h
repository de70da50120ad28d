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
// process first); a reading listener has offered the buffer once it
// returns. False when another program listens already or the system
// refuses.
bool StartDebugListener(Listener how = Listener::Reading);
void StopDebugListener();
// The lines received since the last call (or since the start) that begin
// with `prefix`, in order; the others are dropped. Every line that a
// writer finished before the call is among them.
std::vector<std::string> TakeDebugLines(const char* prefix);

// Stops this process's listener; then, when another program listens on the
// channel (its buffer exists), returns the reason to give for not testing
// the channel, naming that program's process where the system tells it;
// "" when nobody else listens.
std::string AnotherDebugListener();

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

// Keeps every processor busy with spinning threads of normal priority for
// the life of the object, as other work on a loaded machine would.
class BusyProcessors {
 public:
  BusyProcessors();
  ~BusyProcessors();
  int count() const { return count_; }

 private:
  static constexpr int kMax = 64;
  HANDLE threads_[kMax] = {};
  int count_ = 0;
  volatile LONG stop_ = 0;
};

}  // namespace e2e
