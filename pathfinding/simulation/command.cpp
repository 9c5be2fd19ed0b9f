#include "pathfinding/simulation/command.h"

Command::Command() = default;

Command::Command(const Command& other)
    : CountedObject(),
      m_command(other.m_command),
      m_sources(other.m_sources),
      m_targets(other.m_targets),
      m_boTileIDValid(other.m_boTileIDValid),
      m_uTileIDTarget(other.m_uTileIDTarget) {}

Command::~Command() {
  m_sources.Clear();
  m_targets.Clear();
}

void Command::RemoveImmobileSources() {
  const int count = m_sources.Count();
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    CountedPtr<Agent>& source = m_sources.At(i);
    if (source && source->m_fAgentVelocity == 0.0f) continue;
    if (kept != i) m_sources.At(kept) = source;
    ++kept;
  }
  // Slots past the count keep their values in a paged array: drop those references now
  // rather than when the list is cleared.
  for (int i = kept; i < count; ++i) m_sources.At(i) = nullptr;
  m_sources.SetCount(kept);
}

void Command::FilterSources() {
  if (m_command == kCommandMove) RemoveImmobileSources();
}
