// The "SimulationManager" section of scenario files.
#include <vector>

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "pathfinding/simulation/record_values.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr int32_t kObjectListVersion = 1;
const char* const kTargetGroupKey = "\\SimulationManager\\TargetGroupType";
const char* const kObjectList = "\\SimulationManager\\ObjectList";

// "\SimulationManager\ObjectList\{i}".
SharedString ObjectTablePath(int32_t i) {
  SharedString path;
  path.Format("%s\\{%d}", kObjectList, i);
  return path;
}

SharedString ObjectListKey(const char* key) {
  SharedString path;
  path.Format("%s\\%s", kObjectList, key);
  return path;
}

// Every stored object needs at least its indexed entry and its table record, so a file
// cannot hold more objects than this.
int64_t MaxObjectsInImage(const DataTreeReader& reader) {
  return static_cast<int64_t>(reader.Image().Size()) / (qv::kDataIndexedEntrySize + qv::kDataTableRecordSize);
}

}  // namespace

bool SimulationManager::Save(DataTree& tree) {
  TargetGroupType = 0;
  if (!tree.SetNumber(kTargetGroupKey, 0.0)) return false;

  int32_t stored = 0;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    if (m_objects.At(i)->m_nState != kAgentRemoved) ++stored;
  }
  if (!tree.SetNumber(ObjectListKey("Version"), kObjectListVersion) ||
      !tree.SetNumber(ObjectListKey("ObjectCount"), stored) ||
      !tree.SetNumber(ObjectListKey("SimulationSpeed"), SimulationSpeed) ||
      !tree.SetNumber(ObjectListKey("CollisionDetect"), m_boCollisionDetect ? 1.0 : 0.0)) {
    return false;
  }

  // Where each object is to stand when loaded. A unit whose order waits for its search holds
  // where it stands until its place is decided, then that place, so that no unit is given a
  // place over another's (the first of them served would have reserved it).
  const int32_t count = m_objects.Count();
  std::vector<int32_t> places(static_cast<size_t>(count), -1);
  std::vector<HiddenMarks> held(static_cast<size_t>(count), HiddenMarks{Footprint{}, 0});
  auto hold = [&](int32_t i, int32_t cell) {
    const Agent& agent = *m_objects.At(i);
    const Footprint footprint{cell, agent.m_nAgentSize};
    if (!m_marks.OnMap(footprint)) return;
    m_marks.Add(footprint, agent.m_uAgentReservedMask);
    held[static_cast<size_t>(i)] = {footprint, agent.m_uAgentReservedMask};
  };
  auto release = [&](int32_t i) {
    HiddenMarks& marks = held[static_cast<size_t>(i)];
    if (marks.footprint.cell >= 0) m_marks.Remove(marks.footprint, marks.bits);
    marks = HiddenMarks{Footprint{}, 0};
  };
  for (int32_t i = 0; i < count; ++i) {
    const Agent& agent = *m_objects.At(i);
    places[static_cast<size_t>(i)] = agent.m_nTargetTile;
    if (SearchWaits(agent)) hold(i, agent.m_movement.currentCell);
  }
  std::vector<int32_t> aside;
  for (int32_t i = 0; i < count; ++i) {
    Agent& agent = *m_objects.At(i);
    if (!SearchWaits(agent)) continue;
    release(i);
    // Its start is judged by what lies there now: where others whose places are still to be
    // decided stand is set aside for its own question (places decided stay).
    const Footprint start{agent.m_movement.currentCell, agent.m_nAgentSize};
    aside.clear();
    for (int32_t k = i + 1; k < count; ++k) {
      const HiddenMarks& marks = held[static_cast<size_t>(k)];
      if (!marks.footprint.Overlaps(start, m_pMap->columns)) continue;
      m_marks.Remove(marks.footprint, marks.bits);
      aside.push_back(k);
    }
    const int32_t place = SavedPlace(agent);
    for (int32_t k : aside) m_marks.Add(held[static_cast<size_t>(k)].footprint, held[static_cast<size_t>(k)].bits);
    places[static_cast<size_t>(i)] = place;
    if (place != agent.m_nTargetTile) hold(i, place);
  }

  bool saved = true;
  int32_t number = 0;
  for (int32_t i = 0; saved && i < count; ++i) {
    const Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState == kAgentRemoved) continue;
    saved = agent->Save(tree, ObjectTablePath(number) + "\\", places[static_cast<size_t>(i)]);
    ++number;
  }
  for (int32_t i = 0; i < count; ++i) release(i);
  return saved;
}

bool SimulationManager::SearchWaits(const Agent& agent) const {
  return agent.m_boPathWanted && agent.m_nState != kAgentRemoved && !agent.m_boNotPlaced &&
         agent.m_fAgentVelocity != 0.0f && m_pMap;
}

int32_t SimulationManager::SavedPlace(Agent& agent) {
  // Asked as its search will be: for the tile the order sent it to (its target meanwhile may
  // be a place kept from before), its own reservation lifted. Judged by its footprint's walk
  // in either path mode: where that reaches, its one-cell machine does too.
  const Footprint reserved = agent.m_reserved;
  const uint32_t bits = agent.m_uReservedBits;
  if (reserved.cell >= 0) m_marks.Remove(reserved, bits);
  const int32_t place = agent.PlaceInReach(agent.m_nRequestedTarget);
  if (reserved.cell >= 0) m_marks.Add(reserved, bits);
  return place;
}

bool SimulationManager::Load(DataTreeReader& reader) {
  m_requestQueue.Clear();
  TargetGroupType = 0;
  double value = 0.0;
  int32_t number = 0;
  if (reader.GetNumber(kTargetGroupKey, value) && qv::DoubleToInt32(value, number)) TargetGroupType = number;

  int32_t version = 0;
  if (!reader.OpenTable(kObjectList) || !reader.GetNumber(ObjectListKey("Version"), value) ||
      !qv::DoubleToInt32(value, version) || version < kObjectListVersion) {
    return false;
  }

  float speed = 1.0f;
  if (reader.GetNumber(ObjectListKey("SimulationSpeed"), value)) qv::StoredNumberToFloat(value, speed);
  SimulationSpeed = speed;
  // Non-zero after truncation; NaN reads as off.
  bool collision = false;
  if (reader.GetNumber(ObjectListKey("CollisionDetect"), value)) collision = value >= 1.0 || value <= -1.0;
  m_boCollisionDetect = collision;

  // The count is the file's word only: objects are appended as they load, never slots
  // made in advance, and a count the file cannot hold is refused outright.
  int32_t count = 0;
  if (!reader.GetNumber(ObjectListKey("ObjectCount"), value) || !qv::DoubleToInt32(value, count) || count < 0 ||
      count > MaxObjectsInImage(reader)) {
    return false;
  }

  for (int32_t i = 0; i < count; ++i) {
    const SharedString table = ObjectTablePath(i);
    // A missing table is a damaged list, not an agent with default values at tile 0.
    if (!reader.OpenTable(table)) return false;
    // The id indexes the id map: refuse ids that would make it huge (or wrap id + 1), and
    // ids already taken, before the agent moves the id counter past them.
    uint32_t id = 0;
    if (!reader.GetNumber(table + "\\m_uObjectID", value) || !qv::DoubleToUInt32(value, id) || id > kMaxObjectId ||
        FindObject(id)) {
      return false;
    }
    CountedPtr<Agent> agent = CountedPtr<Agent>::Create();
    if (!agent->Load(reader, table, version)) return false;
    if (!Adopt(agent)) return false;
    agent->SetCollisionDetect(m_boCollisionDetect);
  }
  m_statistics.agentCount = m_objects.Count();
  return true;
}
