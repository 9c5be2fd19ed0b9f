#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "pathfinding/simulation/agent.h"

class DataTree;
class DataTreeReader;

constexpr int32_t kCommandMove = 1;

// One order given to a group of simulation objects: its kind, the agents that carry it
// out (sources), the objects it refers to (targets) and an optional target tile. Only
// the move kind is executed; targets are kept and stored for every kind.
class Command : public CountedObject {
 public:
  // Kind 0, no sources or targets, no tile (-1).
  Command();
  // A separate counted object holding the same agents (a reference each).
  Command(const Command& other);
  Command& operator=(const Command&) = delete;
  ~Command() override;

  void AddSource(Agent* agent) { m_sources.Append(CountedPtr<Agent>(agent)); }
  void AddTarget(Agent* agent) { m_targets.Append(CountedPtr<Agent>(agent)); }

  // Drops every source whose velocity is 0.0 (buildings); the rest keep their order.
  void RemoveImmobileSources();
  // For a move: RemoveImmobileSources. Other kinds are left alone.
  void FilterSources();

  // Under prefix + key: "m_command", "m_boTileIDValid", "m_uTileIDTarget" (as unsigned),
  // "SourceCount", "TargetCount", then "SourceBlob" and "TargetBlob" (the ids as
  // little-endian u32, only when the count is above 0). Objects in state 12 are left out.
  // False at the first value that cannot be stored.
  bool Save(DataTree& tree, const SharedString& prefix) const;

  // Reads the command from the reader's current table; ids become agents through
  // finder.FindObject(id) (returning Agent* or null; ids without an object are skipped).
  // A missing or unusable key makes the result false and reading goes on; a count that
  // is negative, or whose blob is missing or of another size than count x 4 bytes,
  // appends nothing from that list. version is not used.
  template <class Finder>
  bool Load(DataTreeReader& reader, int32_t version, Finder& finder) {
    (void)version;
    return LoadRecord(
        reader, [](void* context, uint32_t id) -> Agent* { return static_cast<Finder*>(context)->FindObject(id); },
        const_cast<void*>(static_cast<const void*>(&finder)));
  }

  using FindObjectFn = Agent* (*)(void* context, uint32_t id);
  bool LoadRecord(DataTreeReader& reader, FindObjectFn find, void* context);

  int32_t m_command = 0;  // 1 = move
  ChunkedArray<CountedPtr<Agent>> m_sources;
  ChunkedArray<CountedPtr<Agent>> m_targets;
  bool m_boTileIDValid = false;
  int32_t m_uTileIDTarget = -1;  // cell index of the target tile, -1 when none
};
