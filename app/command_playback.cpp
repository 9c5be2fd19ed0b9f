/*
 * Holds counted command references in growable arrays: CommandList keeps them in recording order,
 * and TimedCommandQueue keeps them in a binary max-heap on the key. The playback code pushes
 * negated due times, so the top entry is the command due earliest. Whenever either array fails to
 * grow, it is freed entirely. PlaybackClock passes the frame clock's totals through.
 */
#include "app/command_playback.h"

#include <utility>

#include "foundation/frame_clock.h"

namespace {

// Room for n entries in a 2n + 8 growing array; a failed allocation (or a
// size that cannot be counted) leaves it empty.
template <typename T>
bool GrowOrEmpty(DynArray<T>& array, int n) {
  // n of 0 or less, or enough capacity already, needs no growth.
  if (n <= 0 || (array.Data() && n <= array.Capacity())) return true;
  array.Grow(n);
  if (!array.Data() || array.Capacity() < n) {
    array.Free();
    return false;
  }
  return true;
}

}  // namespace

// ---- CommandList ----

bool CommandList::Reserve(int n) { return GrowOrEmpty(m_commands, n); }

bool CommandList::Append(Command* command) {
  if (!command) return false;
  // Taken before growing because a failed growth frees the array.
  CountedPtr<Command> held(command);  // keeps it alive if the list is emptied
  const int count = m_commands.Count();
  if (!GrowOrEmpty(m_commands, count + 1)) return false;
  m_commands[count] = std::move(held);
  m_commands.SetCount(count + 1);
  return true;
}

void CommandList::Clear() {
  for (int i = 0; i < m_commands.Count(); ++i) m_commands[i].Release();
  m_commands.SetCount(0);
}

// ---- TimedCommandQueue ----

bool TimedCommandQueue::Push(Command* command, double key) {
  // Held before growing, since a failure empties the queue.
  CountedPtr<Command> held(command);
  const int count = m_entries.Count();
  if (!GrowOrEmpty(m_entries, count + 1)) return false;
  int i = count;
  m_entries.SetCount(count + 1);
  while (i > 0) {
    const int parent = (i - 1) / 2;
    // Sift-up: the new entry rises past each parent with a smaller key; it stops at an equal key,
    // so it stays behind earlier pushes with the same key.
    if (!(m_entries[parent].key < key)) break;
    m_entries[i] = std::move(m_entries[parent]);
    i = parent;
  }
  m_entries[i].command = std::move(held);
  m_entries[i].key = key;
  return true;
}

bool TimedCommandQueue::Pop(CountedPtr<Command>& command, double& key) {
  const int count = m_entries.Count();
  if (count == 0) return false;
  command = std::move(m_entries[0].command);
  key = m_entries[0].key;

  const int last = count - 1;
  // The last entry fills the root's place and sinks past any larger child.
  TimedCommand moving = std::move(m_entries[last]);
  m_entries.SetCount(last);
  if (last == 0) return true;

  int i = 0;
  for (;;) {
    const int left = 2 * i + 1;
    if (left >= last) break;
    int child = left;
    if (left + 1 < last && m_entries[left].key < m_entries[left + 1].key) child = left + 1;
    // On equal keys the moving entry keeps sinking.
    if (moving.key > m_entries[child].key) break;
    m_entries[i] = std::move(m_entries[child]);
    i = child;
  }
  m_entries[i] = std::move(moving);
  return true;
}

void TimedCommandQueue::Clear() {
  // Releases the references but keeps the capacity.
  for (int i = 0; i < m_entries.Count(); ++i) m_entries[i].command.Release();
  m_entries.SetCount(0);
}

// ---- PlaybackClock ----

namespace qv {

double PlaybackClock::TotalSeconds() const { return FrameClock::Instance().TotalSeconds(); }

uint32_t PlaybackClock::TotalMilliseconds() const { return FrameClock::Instance().TotalMilliseconds(); }

}  // namespace qv
