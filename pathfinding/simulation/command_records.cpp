// Command records in scenario files.
#include <bit>
#include <cstring>
#include <vector>

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "pathfinding/simulation/command.h"
#include "pathfinding/simulation/record_values.h"

namespace {

uint32_t FromLittleEndian(uint32_t word) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(word);
  return word;
}

// The ids of the objects still on the map, as little-endian u32 words.
std::vector<uint32_t> StoredIds(const ChunkedArray<CountedPtr<Agent>>& list) {
  std::vector<uint32_t> ids;
  ids.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    const Agent* agent = list.At(i).Get();
    if (!agent || agent->m_nState == kAgentRemoved) continue;
    ids.push_back(FromLittleEndian(agent->m_uObjectID));
  }
  return ids;
}

bool SaveBlob(DataTree& tree, const SharedString& key, const std::vector<uint32_t>& ids) {
  if (ids.empty()) return true;
  return tree.SetBlob(key, ids.data(), static_cast<uint32_t>(ids.size() * sizeof(uint32_t)));
}

// One list: its count and, for a count above 0, a blob of exactly count x 4 bytes. The
// count comes from the file, so the product is taken in 64 bits and checked against the
// blob's own size before a word is read. Anything amiss appends nothing.
bool LoadList(DataTreeReader& reader, const char* countKey, const char* blobKey, ChunkedArray<CountedPtr<Agent>>& list,
              Command::FindObjectFn find, void* context) {
  double value = 0.0;
  int32_t count = 0;
  if (!reader.GetNumber(countKey, value) || !qv::DoubleToInt32(value, count) || count < 0) return false;
  if (count == 0) return true;
  const void* data = nullptr;
  uint32_t size = 0;
  if (!reader.GetBlob(blobKey, data, size)) return false;
  if (static_cast<uint64_t>(count) * sizeof(uint32_t) != size) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    std::memcpy(&id, bytes + static_cast<size_t>(i) * sizeof(uint32_t), sizeof id);  // blobs are not aligned
    Agent* agent = find(context, FromLittleEndian(id));
    if (agent) list.Append(CountedPtr<Agent>(agent));
  }
  return true;
}

}  // namespace

bool Command::Save(DataTree& tree, const SharedString& prefix) const {
  const std::vector<uint32_t> sources = StoredIds(m_sources);
  const std::vector<uint32_t> targets = StoredIds(m_targets);
  return tree.SetNumber(prefix + "m_command", m_command) &&
         tree.SetNumber(prefix + "m_boTileIDValid", m_boTileIDValid ? 1.0 : 0.0) &&
         tree.SetNumber(prefix + "m_uTileIDTarget", static_cast<uint32_t>(m_uTileIDTarget)) &&
         tree.SetNumber(prefix + "SourceCount", static_cast<double>(sources.size())) &&
         tree.SetNumber(prefix + "TargetCount", static_cast<double>(targets.size())) &&
         SaveBlob(tree, prefix + "SourceBlob", sources) && SaveBlob(tree, prefix + "TargetBlob", targets);
}

bool Command::LoadRecord(DataTreeReader& reader, FindObjectFn find, void* context) {
  bool ok = true;
  double value = 0.0;

  int32_t kind = 0;
  if (reader.GetNumber("m_command", value) && qv::DoubleToInt32(value, kind)) {
    m_command = kind;
  } else {
    ok = false;
  }

  if (reader.GetNumber("m_boTileIDValid", value)) {
    m_boTileIDValid = value != 0.0;
  } else {
    ok = false;
  }

  // Stored as unsigned (-1 is 4294967295); a signed -1 from an older writer reads the same.
  uint32_t tile = 0;
  if (reader.GetNumber("m_uTileIDTarget", value) && qv::StoredWordToUInt32(value, tile)) {
    m_uTileIDTarget = static_cast<int32_t>(tile);
  } else {
    ok = false;
  }

  if (!LoadList(reader, "SourceCount", "SourceBlob", m_sources, find, context)) ok = false;
  if (!LoadList(reader, "TargetCount", "TargetBlob", m_targets, find, context)) ok = false;
  return ok;
}
