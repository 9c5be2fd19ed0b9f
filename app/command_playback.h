#pragma once
#include <cstdint>

#include "foundation/counted_object.h"
#include "foundation/dyn_array.h"
#include "pathfinding/simulation/command.h"

// The recorded move commands of the demonstration, in recording order, each
// held by a counted handle. Grows to 2n + 8 entries when n do not fit; a
// failed allocation empties the list (the call reports false).
class CommandList {
 public:
  int Count() const { return m_commands.Count(); }
  int Capacity() const { return m_commands.Capacity(); }
  // No range check.
  Command* operator[](int i) const { return m_commands[i].Get(); }

  bool Reserve(int n);
  // Holds command (a reference is taken; null is refused).
  bool Append(Command* command);
  // Drops every command; the storage stays.
  void Clear();
  void Free() { m_commands.Free(); }

 private:
  DynArray<CountedPtr<Command>> m_commands;
};

// One entry of the timed queue: the key is the negated due time in
// frame-clock seconds, so the largest key is due first.
struct TimedCommand {
  CountedPtr<Command> command;
  double key = 0.0;
};

// A binary max-heap on the key: the earliest due command at index 0. Grows
// to 2n + 8 entries; a failed allocation empties the queue.
class TimedCommandQueue {
 public:
  int Count() const { return m_entries.Count(); }
  int Capacity() const { return m_entries.Capacity(); }
  bool IsEmpty() const { return m_entries.Count() == 0; }
  // No range check; index 0 is the root.
  const TimedCommand& At(int i) const { return m_entries[i]; }

  // Appends and sifts up while the parent's key is smaller (equal keys
  // stop). False (and the queue empty) when there was no room.
  bool Push(Command* command, double key);
  // False when empty. Else the root; the last entry moves to the root and
  // sifts down towards the larger child (the right one when the left key is
  // smaller), stopping when its key is larger than the child's.
  bool Pop(CountedPtr<Command>& command, double& key);
  // Drops every entry; the storage stays.
  void Clear();
  void Free() { m_entries.Free(); }

 private:
  DynArray<TimedCommand> m_entries;
};

namespace qv {

// The game clock the demonstration playback reads. The default is the
// process-wide FrameClock; tests and tools inject their own.
class PlaybackClock {
 public:
  virtual ~PlaybackClock() = default;
  // FrameClock::TotalSeconds of the process-wide frame clock.
  virtual double TotalSeconds() const;
  // FrameClock::TotalMilliseconds: the same time in whole ms, wrapping.
  virtual uint32_t TotalMilliseconds() const;
};

}  // namespace qv
