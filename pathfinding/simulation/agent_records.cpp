// Agent records in scenario files.
#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/record_values.h"

using qv::StoredNumberToFloat;
using qv::StoredWordToUInt32;

bool Agent::Save(DataTree& tree, const SharedString& prefix, int32_t place) const {
  return tree.SetNumber(prefix + "m_uObjectID", m_uObjectID) && tree.SetNumber(prefix + "m_nAgentSize", m_nAgentSize) &&
         tree.SetNumber(prefix + "m_uAgentObstructedTestMask", m_uAgentObstructedTestMask) &&
         tree.SetNumber(prefix + "m_uAgentReservedMask", m_uAgentReservedMask) &&
         tree.SetNumber(prefix + "m_fAgentVelocity", m_fAgentVelocity) &&
         tree.SetNumber(prefix + "GetTileIDTarget", place);
}

bool Agent::Load(DataTreeReader& reader, const SharedString& path, int32_t /*version*/) {
  if (!reader.HasRoot() || !reader.OpenTable(path)) return true;
  bool ok = true;
  double value = 0.0;

  uint32_t id = 0;
  if (reader.GetNumber("m_uObjectID", value) && qv::DoubleToUInt32(value, id)) {
    m_uObjectID = id;
  } else {
    ok = false;
  }

  int32_t size = 0;
  if (reader.GetNumber("m_nAgentSize", value) && qv::DoubleToInt32(value, size)) {
    m_nAgentSize = size;
  } else {
    ok = false;
  }

  // Files of the older key keep their mask from it, whatever the newer key says.
  uint32_t mask = 0;
  if (reader.GetNumber("m_nAgentObstructedTestMask", value) || reader.GetNumber("m_uAgentObstructedTestMask", value)) {
    if (StoredWordToUInt32(value, mask)) {
      m_uAgentObstructedTestMask = mask;
    } else {
      ok = false;
    }
  } else {
    ok = false;
  }

  float velocity = 0.0f;
  if (reader.GetNumber("m_fAgentVelocity", value) && StoredNumberToFloat(value, velocity)) {
    m_fAgentVelocity = velocity;
  } else {
    ok = false;
  }

  if (reader.GetNumber("m_uAgentReservedMask", value)) {
    if (StoredWordToUInt32(value, mask)) {
      m_uAgentReservedMask = mask;
    } else {
      ok = false;
    }
  } else {
    // Files from before the key existed: buildings obstruct their footprint as well. A
    // default that old files rely on is not an error.
    m_uAgentReservedMask = m_fAgentVelocity == 0.0f ? kAgentImmobileReservedMask : kAgentDefaultReservedMask;
  }
  // Saved earlier without it, an immobile object's footprint would open to units as soon as
  // collision detection takes the reservation bit away.
  m_uAgentReservedMask = ReservedBits(m_uAgentReservedMask);

  uint32_t target = 0;
  if (reader.GetNumber("GetTileIDTarget", value) && StoredWordToUInt32(value, target)) {
    if (target == kAgentRemovedMarker) {
      m_nTargetTile = 0;
      m_nState = kAgentRemoved;
    } else {
      m_nTargetTile = static_cast<int32_t>(target);
    }
  } else {
    ok = false;
  }

  if (m_uObjectID >= qv::NextAgentId()) qv::ResetAgentIdCounter(m_uObjectID + 1);
  return ok;
}
