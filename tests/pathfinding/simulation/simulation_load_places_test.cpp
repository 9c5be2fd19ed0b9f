// Where a load puts the objects of a file: each unit that cannot stand where the file put it
// goes to the nearest free place on square rings round its saved tile, whatever the map's
// shape and however far the free ground; a building the load leaves off the map pushes no
// unit away; and a program asked to end stops placing at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/quit_request.h"
#include "pathfinding/simulation/load_places.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/map_marks.h"
#include "tests/pathfinding/simulation/saved_section.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

constexpr uint32_t kRough = 0x10000000u;
constexpr uint32_t kWall = 0x20000000u;
constexpr uint32_t kDefaultMask = 0xb0000000u;

// ---- The order of the rings ----

// Every cell of the map, each once, in the order of the rings round the centre: nearest ring
// first, on each ring the cells fewest diagonal steps from its middles first, each group from
// the top clockwise. A walk taken on from where another found a cell goes on the same way.
TEST(RingWalkTest, VisitsEveryCellOnceInRingOrderAndGoesOnFromAnyCell) {
  const struct {
    int64_t rows, columns;
  } shapes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 7}, {7, 5}, {6, 6}, {2, 11}};
  for (const auto& shape : shapes) {
    for (int64_t row = 0; row < shape.rows; ++row) {
      for (int64_t column = 0; column < shape.columns; ++column) {
        SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns) + " round (" +
                     std::to_string(row) + ", " + std::to_string(column) + ")");
        // The order written out: every offset of every ring, those off the map and those seen
        // before left out.
        std::vector<int64_t> expected;
        std::vector<bool> seen(static_cast<size_t>(shape.rows * shape.columns), false);
        const int64_t reach = std::max(shape.rows, shape.columns);
        for (int64_t k = 0; k <= reach; ++k) {
          for (int64_t l = 0; l <= k; ++l) {
            const int64_t offsets[8][2] = {{-k, -l}, {-k, l}, {-l, k}, {l, k}, {k, l}, {k, -l}, {l, -k}, {-l, -k}};
            for (const auto& offset : offsets) {
              const int64_t r = row + offset[0];
              const int64_t c = column + offset[1];
              if (r < 0 || r >= shape.rows || c < 0 || c >= shape.columns) continue;
              const size_t cell = static_cast<size_t>(r * shape.columns + c);
              if (seen[cell]) continue;
              seen[cell] = true;
              expected.push_back(static_cast<int64_t>(cell));
            }
          }
        }
        ASSERT_EQ(expected.size(), seen.size());

        RingWalk walk(shape.rows, shape.columns, row, column, RingWalk::Position{});
        std::vector<int64_t> cells;
        std::vector<RingWalk::Position> positions;
        int64_t r = 0;
        int64_t c = 0;
        while (walk.Next(&r, &c)) {
          cells.push_back(r * shape.columns + c);
          positions.push_back(walk.At());
        }
        ASSERT_EQ(cells, expected);
        for (size_t i = 1; i < positions.size(); ++i) EXPECT_TRUE(positions[i - 1] < positions[i]);
        for (size_t i = 0; i < positions.size(); ++i) {
          RingWalk rest(shape.rows, shape.columns, row, column, positions[i]);
          std::vector<int64_t> after;
          while (rest.Next(&r, &c)) after.push_back(r * shape.columns + c);
          ASSERT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + static_cast<std::ptrdiff_t>(i),
                                 expected.end()))
              << "from cell " << i;
        }
      }
    }
  }
}

// On a map one row high a walk costs a few steps a ring, not the ring's whole length.
TEST(RingWalkTest, AWalkAlongAMapOneCellWideTakesAFewStepsARing) {
  for (const bool tall : {false, true}) {
    const int64_t length = 65536;
    RingWalk walk(tall ? length : 1, tall ? 1 : length, 0, 0, RingWalk::Position{});
    int64_t r = 0;
    int64_t c = 0;
    int64_t count = 0;
    while (walk.Next(&r, &c)) ++count;
    EXPECT_EQ(count, length);
    EXPECT_LE(walk.Steps(), 8 * (length + 1));
  }
}

// ---- The distance to the nearest place ----

// The field holds, for each cell, the ring on which the nearest place lies where the
// footprint fits clear of the terrain bits and the covered cells.
TEST(PlaceDistancesTest, HoldsTheRingOfTheNearestPlaceTheFootprintFits) {
  std::mt19937 random(11);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 400; ++round) {
    const int32_t rows = uniform(1, 12);
    const int32_t columns = uniform(1, 12);
    const int32_t size = uniform(1, 4);
    const int blockedPercent = uniform(0, 90);
    const size_t count = static_cast<size_t>(rows * columns);
    std::vector<uint32_t> terrain(count);
    std::vector<uint8_t> cover(count);
    for (size_t i = 0; i < count; ++i) {
      terrain[i] = (uniform(0, 99) < blockedPercent ? kRough : 0u) | static_cast<uint32_t>(uniform(0, 255));
      cover[i] = uniform(0, 9) == 0 ? CoverRecord::kObject : uniform(0, 9) == 0 ? CoverRecord::kBuilding : 0;
    }
    std::vector<uint16_t> field(count + static_cast<size_t>(columns));
    bool any = false;
    QuitPacer pacer;
    ASSERT_TRUE(PlaceDistances(terrain.data(), kRough, cover.data(), CoverRecord::kObject, rows, columns, size,
                               field.data(), &any, pacer));
    const auto fits = [&](int32_t r, int32_t c) {
      if (r + size > rows || c + size > columns) return false;
      for (int32_t y = r; y < r + size; ++y) {
        for (int32_t x = c; x < c + size; ++x) {
          const size_t i = static_cast<size_t>(y * columns + x);
          if ((terrain[i] & kRough) || (cover[i] & CoverRecord::kObject)) return false;
        }
      }
      return true;
    };
    bool anyFits = false;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) anyFits = anyFits || fits(r, c);
    }
    ASSERT_EQ(any, anyFits) << "round " << round;
    if (!any) continue;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        int32_t nearest = kFarPlace;
        for (int32_t y = 0; y < rows; ++y) {
          for (int32_t x = 0; x < columns; ++x) {
            if (fits(y, x)) nearest = std::min(nearest, std::max(std::abs(y - r), std::abs(x - c)));
          }
        }
        ASSERT_EQ(field[static_cast<size_t>(r * columns + c)], nearest) << "round " << round << " at " << r << ", " << c;
      }
    }
  }
}

// ---- Loads ----

// An object of a file.
struct Saved {
  int32_t size;
  uint32_t mask;
  bool building;
  int32_t tile;
};

struct Outcome {
  bool placed;
  int32_t tile;
};

// Where the objects of a file go, by the rule as a user sees it, written plainly: buildings
// stand where the terrain of their mask lets their footprint lie on the map; units stand
// where the terrain lets them and, when their mask has the obstruction bit, no building on
// the map covers them; every other unit, in list order, takes the first cell of the rings
// round its saved tile (its row brought onto the map) where the terrain lets it stand, clear
// of every object on the map and of every unit moved before it.
std::vector<Outcome> ByTheRule(int32_t rows, int32_t columns, const std::vector<uint32_t>& terrain,
                               const std::vector<Saved>& objects) {
  const size_t count = static_cast<size_t>(rows * columns);
  std::vector<uint8_t> building(count, 0);
  std::vector<uint8_t> taken(count, 0);
  const auto ground = [&](int32_t tile, const Saved& object) {
    if (!Footprint{tile, object.size}.OnMap(rows, columns)) return false;
    return !Footprint{tile, object.size}.AnyCell(rows, columns, [&](int32_t i) {
      return (terrain[static_cast<size_t>(i)] & object.mask & ~(kAgentReservationBit | kAgentOccupyBit)) != 0;
    });
  };
  const auto any = [&](const std::vector<uint8_t>& marks, int32_t tile, int32_t size) {
    return Footprint{tile, size}.AnyCell(rows, columns, [&](int32_t i) { return marks[static_cast<size_t>(i)] != 0; });
  };
  const auto mark = [&](std::vector<uint8_t>& marks, int32_t tile, int32_t size) {
    Footprint{tile, size}.ForEachCell(rows, columns, [&](int32_t i) { marks[static_cast<size_t>(i)] = 1; });
  };
  std::vector<Outcome> out;
  for (const Saved& object : objects) out.push_back({false, object.tile});
  for (size_t i = 0; i < objects.size(); ++i) {
    const Saved& object = objects[i];
    if (!object.building || !ground(object.tile, object)) continue;
    out[i].placed = true;
    mark(building, object.tile, object.size);
    mark(taken, object.tile, object.size);
  }
  std::vector<size_t> misplaced;
  for (size_t i = 0; i < objects.size(); ++i) {
    const Saved& object = objects[i];
    if (object.building) continue;
    if (ground(object.tile, object) && (!(object.mask & kWall) || !any(building, object.tile, object.size))) {
      out[i].placed = true;
      mark(taken, object.tile, object.size);
    } else {
      misplaced.push_back(i);
    }
  }
  for (size_t i : misplaced) {
    const Saved& object = objects[i];
    const int64_t tile = object.tile;
    const int64_t saved = tile >= 0 ? tile / columns : -((-tile + columns - 1) / columns);
    const int64_t column = tile - saved * columns;
    const int64_t row = std::clamp<int64_t>(saved, 0, rows - 1);
    const int64_t reach = std::max(rows, columns);
    bool found = false;
    for (int64_t k = 0; k <= reach && !found; ++k) {
      for (int64_t l = 0; l <= k && !found; ++l) {
        const int64_t offsets[8][2] = {{-k, -l}, {-k, l}, {-l, k}, {l, k}, {k, l}, {k, -l}, {l, -k}, {-l, -k}};
        for (const auto& offset : offsets) {
          const int64_t r = row + offset[0];
          const int64_t c = column + offset[1];
          if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
          const int32_t cell = static_cast<int32_t>(r * columns + c);
          if (!ground(cell, object) || any(taken, cell, object.size)) continue;
          out[i] = {true, cell};
          mark(taken, cell, object.size);
          found = true;
          break;
        }
      }
    }
  }
  return out;
}

class LoadPlacesTest : public simtest::SimulationFixture {
 protected:
  void Fresh() {
    TearDown();
    SetUp();
  }

  // The objects loaded from a file (ids 2, 3, ...) and placed on a map of those cells; the
  // objects the placement left off the map.
  std::vector<Agent*> LoadAndPlace(int32_t rows, int32_t columns, const std::vector<uint32_t>& cells,
                                   const std::vector<Saved>& objects) {
    simtest::SectionBuilder file;
    for (size_t i = 0; i < objects.size(); ++i) {
      const Saved& o = objects[i];
      file.Add(static_cast<double>(i + 2), o.tile, o.size, o.building ? 0.0 : 1.0, o.mask);
    }
    const std::vector<uint8_t> bytes = file.Finish();
    DataTreeReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(manager->Load(reader));
    MakeMap(rows, columns, cells);
    return manager->PlaceLoadedObjects();
  }

  Agent* Loaded(size_t index) const { return manager->FindObject(static_cast<uint32_t>(index + 2)); }

  // Each object where the rule puts it (or off the map, holding nothing), the objects left
  // off the map returned in the rule's order (buildings first), and the map's marks whole.
  void ExpectByTheRule(const std::vector<Saved>& objects, const std::vector<Agent*>& unplaced) {
    const std::vector<Outcome> expected = ByTheRule(rows_, columns_, terrain_, objects);
    std::vector<Agent*> left;
    for (const bool buildings : {true, false}) {
      for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].building == buildings && !expected[i].placed) left.push_back(Loaded(i));
      }
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      const Agent* object = Loaded(i);
      ASSERT_NE(object, nullptr);
      SCOPED_TRACE("object " + std::to_string(i) + " saved at " + std::to_string(objects[i].tile));
      EXPECT_EQ(!object->m_boNotPlaced, expected[i].placed);
      if (expected[i].placed) {
        EXPECT_EQ(object->m_nTargetTile, expected[i].tile);
        EXPECT_EQ(object->m_movement.currentCell, expected[i].tile);
        EXPECT_EQ(object->ReservedTile(), expected[i].tile);
      }
    }
    EXPECT_EQ(unplaced, left);
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
    EXPECT_EQ(manager->Marks().Faults(), 0u);
  }
};

// Files of every kind of misplaced object, on maps of every shape: each object goes where the
// rule puts it. Among them a map whose free ground is one corner far from most saved tiles,
// and files where many units share a saved tile.
TEST_F(LoadPlacesTest, EveryObjectGoesWhereTheRulePutsIt) {
  const struct {
    int32_t rows, columns;
    int roughPercent;  // -1: all rough but the bottom-right corner
    int objects;
  } maps[] = {{24, 24, 50, 60}, {1, 300, 70, 60}, {300, 1, 70, 60}, {9, 40, 60, 60},
              {40, 9, 60, 60},  {3, 3, 30, 12},   {64, 64, -1, 120}};
  const uint32_t masks[] = {kDefaultMask, 0xa0000000u, 0x90000000u, 0xb1000000u, 0xb0000001u};
  for (const auto& map : maps) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::to_string(map.rows) + " x " + std::to_string(map.columns) + ", seed " + std::to_string(seed));
      Fresh();
      std::mt19937 random(seed);
      const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
      const size_t count = static_cast<size_t>(map.rows * map.columns);
      std::vector<uint32_t> cells(count);
      for (size_t i = 0; i < count; ++i) {
        const int32_t r = static_cast<int32_t>(i) / map.columns;
        const int32_t c = static_cast<int32_t>(i) % map.columns;
        const bool rough = map.roughPercent < 0 ? r < map.rows - 12 || c < map.columns - 12
                                                : uniform(0, 99) < map.roughPercent;
        cells[i] = (rough ? kRough : 0u) | (uniform(0, 19) == 0 ? kWall : 0u) |
                   (uniform(0, 9) == 0 ? 0x01000000u : 0u) | static_cast<uint32_t>(uniform(0, 255));
      }
      std::vector<Saved> objects;
      for (int n = 0; n < map.objects; ++n) {
        Saved o;
        o.building = uniform(0, 4) == 0;
        const int sizeDraw = uniform(0, 19);
        o.size = sizeDraw < 11 ? 1 : sizeDraw < 17 ? 2 : sizeDraw < 19 ? 3 : uniform(0, 1) ? 0 : 400;
        o.mask = o.building ? kDefaultMask : masks[uniform(0, 4)];
        if (!objects.empty() && uniform(0, 2) == 0) {
          o.tile = objects[static_cast<size_t>(uniform(0, static_cast<int>(objects.size()) - 1))].tile;
        } else {
          o.tile = uniform(-2 * map.columns, map.rows * map.columns + 2 * map.columns);
        }
        objects.push_back(o);
      }
      const std::vector<Agent*> unplaced = LoadAndPlace(map.rows, map.columns, cells, objects);
      ExpectByTheRule(objects, unplaced);
      if (HasFailure()) return;
    }
  }
}

// A map one cell wide (the shipped sandbox's cells in one long row or column): a thousand
// units saved at the near end, all of whose free ground is at the far end, each go to the
// next free cell there in list order; units too large for the map stay off it.
TEST_F(LoadPlacesTest, OnAMapOneCellWideUnitsFindFreeGroundAtTheFarEnd) {
  constexpr int32_t kLength = 65536;
  constexpr int32_t kFree = 1000;
  for (const bool tall : {true, false}) {
    SCOPED_TRACE(tall ? "65536 x 1" : "1 x 65536");
    Fresh();
    std::vector<uint32_t> cells(kLength, kRough);
    std::fill(cells.end() - kFree, cells.end(), 0u);
    std::vector<Saved> objects;
    for (int32_t i = 0; i < kFree; ++i) objects.push_back({1, kDefaultMask, false, (i % 2) ? 0 : i});
    for (int32_t i = 0; i < 50; ++i) objects.push_back({2, kDefaultMask, false, i * 1000});
    const std::vector<Agent*> unplaced = LoadAndPlace(tall ? kLength : 1, tall ? 1 : kLength, cells, objects);
    std::vector<Agent*> tooLarge;
    for (int32_t i = 0; i < 50; ++i) tooLarge.push_back(Loaded(static_cast<size_t>(kFree + i)));
    EXPECT_EQ(unplaced, tooLarge);
    for (int32_t i = 0; i < kFree; ++i) {
      ASSERT_EQ(Loaded(static_cast<size_t>(i))->m_nTargetTile, kLength - kFree + i) << "unit " << i;
    }
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
  }
}

// A building the load leaves off the map (over the map's edge, or over rough ground) is
// nowhere: a unit saved on its tile stays there, whether the file lists the building before
// or after the unit, and the file saved after the load loads and saves again to the same
// bytes, the unit where it was.
TEST_F(LoadPlacesTest, ABuildingLeftOffTheMapPushesNoUnitAndSaveLoadSaveKeepsTheFile) {
  constexpr int32_t kSide = 12;
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  cells[6 * kSide + 6] = kRough;
  const struct {
    const char* name;
    int32_t building;  // its saved tile (size 2)
    int32_t unit;      // the unit's saved tile, on the building's footprint
  } cases[] = {{"over the right edge", 3 * kSide + 11, 3 * kSide + 11},
               {"over the bottom edge", 11 * kSide + 4, 11 * kSide + 5},
               {"over rough ground", 5 * kSide + 5, 5 * kSide + 5}};
  for (const auto& c : cases) {
    for (const bool buildingFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (buildingFirst ? ", building first" : ", unit first"));
      Fresh();
      const Saved building{2, kDefaultMask, true, c.building};
      const Saved unit{1, kDefaultMask, false, c.unit};
      const std::vector<Saved> objects = buildingFirst ? std::vector<Saved>{building, unit}
                                                       : std::vector<Saved>{unit, building};
      const size_t b = buildingFirst ? 0 : 1;
      const size_t u = 1 - b;
      const std::vector<Agent*> unplaced = LoadAndPlace(kSide, kSide, cells, objects);
      EXPECT_EQ(unplaced, std::vector<Agent*>{Loaded(b)});
      EXPECT_EQ(Loaded(u)->m_nTargetTile, c.unit);
      EXPECT_FALSE(Loaded(u)->m_boNotPlaced);

      DataTree first;
      ASSERT_TRUE(manager->Save(first));
      const std::vector<uint8_t> saved = simtest::Bytes(first);
      SimulationManager again;
      again.SetSources(&sources);
      DataTreeReader reader(saved.data(), saved.size());
      ASSERT_TRUE(again.Load(reader));
      ASSERT_TRUE(again.SetMap(kSide, kSide, cells.data(), CountedPtr<qv::TileOverlayTarget>()));
      EXPECT_EQ(again.PlaceLoadedObjects().size(), 1u);
      DataTree second;
      ASSERT_TRUE(again.Save(second));
      EXPECT_EQ(simtest::Bytes(second), saved);
      EXPECT_EQ(again.FindObject(Loaded(u)->m_uObjectID)->m_nTargetTile, c.unit);
    }
  }
}

// The program asked to end while the units are placed: placing stops at the first answer
// that says so and asks no more. The units placed by then are where the rule puts them, the
// others are off the map, holding nothing, and returned; the map's marks are whole.
int g_answersLeft = -1;  // answers "go on" before the first "end"; -1: never "end"
bool g_ended = false;
int g_askedAfterEnd = 0;
bool EndAfterAnswers() {
  if (g_ended) {
    ++g_askedAfterEnd;
    return true;
  }
  if (g_answersLeft < 0) return false;
  if (g_answersLeft-- > 0) return false;
  return g_ended = true;
}

class LoadPlacesQuitTest : public LoadPlacesTest {
 protected:
  void TearDown() override {
    qv::SetQuitCheck(nullptr);
    LoadPlacesTest::TearDown();
  }
};

TEST_F(LoadPlacesQuitTest, AnEndAskedForWhileUnitsArePlacedStopsAtTheFirstYes) {
  // Units saved at the near end of a long row, each at its own tile, whose free ground is
  // at the far end: each walk passes the places taken by the ones before.
  constexpr int32_t kLength = 65536;
  constexpr int32_t kUnits = 400;
  std::vector<uint32_t> cells(kLength, kRough);
  std::fill(cells.end() - kUnits, cells.end(), 0u);
  std::vector<Saved> objects;
  for (int32_t i = 0; i < kUnits; ++i) objects.push_back({1, kDefaultMask, false, i});
  int cuts = 0;
  int cutsAmongUnits = 0;
  for (int answers = 0;; ++answers) {
    SCOPED_TRACE("the end after " + std::to_string(answers) + " answers");
    Fresh();
    simtest::SectionBuilder file;
    for (size_t i = 0; i < objects.size(); ++i) file.Add(static_cast<double>(i + 2), objects[i].tile);
    const std::vector<uint8_t> bytes = file.Finish();
    DataTreeReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(manager->Load(reader));
    MakeMap(1, kLength, cells);
    g_answersLeft = answers;
    g_ended = false;
    g_askedAfterEnd = 0;
    qv::SetQuitCheck(EndAfterAnswers);
    const std::vector<Agent*> unplaced = manager->PlaceLoadedObjects();
    qv::SetQuitCheck(nullptr);
    if (!g_ended) {
      EXPECT_TRUE(unplaced.empty());
      break;
    }
    ++cuts;
    EXPECT_EQ(g_askedAfterEnd, 0);
    // The units placed are the first ones of the list, each where the rule puts it.
    int32_t placed = 0;
    while (placed < kUnits && !Loaded(static_cast<size_t>(placed))->m_boNotPlaced) ++placed;
    for (int32_t i = 0; i < kUnits; ++i) {
      const Agent* unit = Loaded(static_cast<size_t>(i));
      if (i < placed) {
        ASSERT_EQ(unit->m_nTargetTile, kLength - kUnits + i) << "unit " << i;
      } else {
        ASSERT_TRUE(unit->m_boNotPlaced) << "unit " << i;
      }
    }
    EXPECT_EQ(unplaced.size(), static_cast<size_t>(kUnits - placed));
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
    if (placed > 0) ++cutsAmongUnits;
    ASSERT_LT(answers, 10000);
  }
  EXPECT_GE(cuts, 3);
  EXPECT_GE(cutsAmongUnits, 1);
}

}  // namespace
