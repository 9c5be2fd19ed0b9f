// The "CinematicData" section: round trips, older files, damaged and hostile
// files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/cinematic_data.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "tests/app/cinematic_test_support.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

using cinetest::DrainMessages;

// Tests CinematicData::Write and Read on the "CinematicData" section of a DataTree. Each tree is
// saved to a byte image and read back through DataTreeReader, as it would be from a file. Trees
// are also built by hand with the Path and ListKey helpers to model older, damaged and oversized
// sections. Each test checks what Read returns, which commands, keys and texts it keeps, and which
// messages it posts, collected by DrainMessages. The two message strings are what Read posts for a
// bad command list and for a bad camera or text list.
const char* const kCommandsInvalid = "5001:Level file not valid--Command information incorrect";
const char* const kCinematicInvalid = "5001:Level file not valid--Cinematic information incorrect";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the path of one field of element i. For example, Path("CameraList", 2, "X") gives
// \CinematicData\CameraList\{2}\X.
std::string Path(const char* list, int i, const char* key) {
  return std::string("\\CinematicData\\") + list + "\\{" + std::to_string(i) + "}\\" + key;
}

std::string ListKey(const char* list, const char* key) {
  return std::string("\\CinematicData\\") + list + "\\" + key;
}

// ASSERT_TRUE inside a void helper returns only from the helper, so a failed store is reported but
// the calling test goes on.
void Set(DataTree& tree, const std::string& path, double value) { ASSERT_TRUE(tree.SetNumber(path.c_str(), value)); }

// A camera key table in the stored form, leaving out or spoiling one field.
void StoreKey(DataTree& tree, int i, float x, const char* skip = "", double spoiled = 0.0, bool withSpeed = true) {
  // The field named by skip is left out when spoiled is 0, or stored as spoiled otherwise. For
  // example, skip "Y" with NaN stores NaN for Y. Passing withSpeed false drops Speed, which
  // matches the version 0 layout.
  const std::pair<const char*, double> fields[] = {{"X", x},          {"Y", 50.0},   {"Z", x + 1.0},
                                                   {"RotateY", 0.25}, {"Tilt", 0.5}, {"Speed", 2.0}};
  for (const auto& [name, value] : fields) {
    if (!withSpeed && std::string(name) == "Speed") continue;
    if (std::string(name) == skip) {
      if (spoiled != 0.0) Set(tree, Path("CameraList", i, name), spoiled);  // NaN too
      continue;
    }
    Set(tree, Path("CameraList", i, name), value);
  }
}

void StoreText(DataTree& tree, int i, const char* text, double display = 2.0, double blank = 1.0) {
  ASSERT_TRUE(tree.SetString(Path("DemoTextList", i, "Text").c_str(), text));
  Set(tree, Path("DemoTextList", i, "TimeDisplay"), display);
  Set(tree, Path("DemoTextList", i, "TimeBlank"), blank);
}

class SectionTest : public simtest::SimulationFixture {
 protected:
  // Messages from building the map are drained, so each test's message checks see only what Read
  // posts.
  void SetUp() override {
    SimulationFixture::SetUp();
    MakeMap(16, 16);
    DrainMessages();
  }
  void TearDown() override {
    DrainMessages();
    SimulationFixture::TearDown();
  }

  // The tree goes through bytes_ so Read sees the serialized form a level file has. The buffer is
  // cleared on each call.
  bool ReadInto(DataTree& tree, CinematicData& into) {
    bytes_.clear();
    EXPECT_TRUE(qv::SaveDataTreeToBuffer(tree, bytes_));
    DataTreeReader reader(bytes_.data(), bytes_.size());
    return into.Read(reader, *manager);
  }

  std::vector<uint8_t> bytes_;
};

TEST_F(SectionTest, WriteThenReadReproducesTheWholeScript) {
  Agent* a = Place(2, 2);
  Agent* b = Place(2, 6);
  Agent* c = Place(8, 8, 2);

  CinematicData script;
  Command first;
  // The second command has both sources and a target, so sources and targets are each checked
  // after the round trip.
  Move(first, {a, b}, Tile(10, 10));
  script.RecordCommand(first);
  Command second;
  Move(second, {c}, Tile(3, 12));
  second.AddTarget(a);
  script.RecordCommand(second);
  for (int i = 0; i < 5; ++i) {
    CameraMotion key = DefaultCameraMotion;
    key.X.value = 10.0f * i;
    key.Y.value = 30.0f + i;
    key.Z.value = 100.0f - i;
    key.RotateY.value = 0.5f * i;
    key.Tilt.value = 0.1f * i;
    key.Speed = 1.0f + i;
    script.CaptureKey(key);
  }
  // Camera speed and scenario interval are set to values no default holds, so matching them after
  // the read shows they came from the file.
  script.m_Path.m_fCameraSpeed = 17.5f;
  const char* const texts[] = {"Welcome", "", "Agents of 1 to 6 tiles"};
  for (int i = 0; i < 3; ++i) {
    DemoText t;
    t.Text = texts[i];
    t.TimeDisplay = 1.5 + i;
    t.TimeBlank = 0.25 * i;
    script.m_DemoTexts.Append(t);
  }
  script.m_fScenarioInterval = 42.0f;

  DataTree tree;
  ASSERT_TRUE(script.Write(tree, *manager));

  // Keys are built from the loading level's camera template.
  CinematicData loaded;
  // Drag 7 appears in every loaded key, which shows the keys are built from the reader's own
  // template. The interval of 1 is replaced by the file's 42.
  loaded.X.drag = 7.0f;
  loaded.m_fScenarioInterval = 1.0f;
  ASSERT_TRUE(ReadInto(tree, loaded));
  EXPECT_TRUE(DrainMessages().empty());

  ASSERT_EQ(loaded.m_Commands.Count(), 2);
  const Command& one = *loaded.m_Commands[0];
  EXPECT_EQ(one.m_command, kCommandMove);
  EXPECT_TRUE(one.m_boTileIDValid);
  EXPECT_EQ(one.m_uTileIDTarget, Tile(10, 10));
  ASSERT_EQ(one.m_sources.Count(), 2);
  EXPECT_EQ(one.m_sources.At(0).Get(), a);
  EXPECT_EQ(one.m_sources.At(1).Get(), b);
  const Command& two = *loaded.m_Commands[1];
  ASSERT_EQ(two.m_sources.Count(), 1);
  EXPECT_EQ(two.m_sources.At(0).Get(), c);
  ASSERT_EQ(two.m_targets.Count(), 1);
  EXPECT_EQ(two.m_targets.At(0).Get(), a);

  ASSERT_EQ(loaded.GetKeyCount(), 5);
  EXPECT_EQ(loaded.m_Path.m_fCameraSpeed, 17.5f);
  for (int i = 0; i < 5; ++i) {
    const CameraMotion& key = loaded.m_Path.m_Keys[i];
    EXPECT_EQ(key.X.value, 10.0f * i);
    EXPECT_EQ(key.Y.value, 30.0f + i);
    EXPECT_EQ(key.Z.value, 100.0f - i);
    EXPECT_EQ(key.RotateY.value, 0.5f * i);
    EXPECT_EQ(key.Tilt.value, 0.1f * i);
    EXPECT_EQ(key.Speed, 1.0f + i);
    // lastX and lastZ are expected to equal the loaded position.
    EXPECT_EQ(key.lastX, key.X.value);
    EXPECT_EQ(key.lastZ, key.Z.value);
    EXPECT_EQ(key.X.drag, 7.0f);
  }

  ASSERT_EQ(loaded.m_DemoTexts.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(loaded.m_DemoTexts[i].Text.CStr(), texts[i]);
    EXPECT_EQ(loaded.m_DemoTexts[i].TimeDisplay, 1.5 + i);
    EXPECT_EQ(loaded.m_DemoTexts[i].TimeBlank, 0.25 * i);
  }
  EXPECT_EQ(loaded.m_fScenarioInterval, 42.0f);
}

// The loader starts with two commands, one key and one text. After reading, the file's one command
// has replaced the commands, while keys and texts grow to 1 + 1 = 2 each.
TEST_F(SectionTest, ReadingReplacesCommandsButAppendsKeysAndTexts) {
  CinematicData script;
  script.RecordCommand(Command());
  script.CaptureKey(DefaultCameraMotion);
  script.m_DemoTexts.Append(DemoText());
  DataTree tree;
  ASSERT_TRUE(script.Write(tree, *manager));

  CinematicData loaded;
  loaded.RecordCommand(Command());
  loaded.RecordCommand(Command());
  loaded.CaptureKey(DefaultCameraMotion);
  loaded.m_DemoTexts.Append(DemoText());
  ASSERT_TRUE(ReadInto(tree, loaded));
  EXPECT_EQ(loaded.m_Commands.Count(), 1);
  EXPECT_EQ(loaded.GetKeyCount(), 2);
  EXPECT_EQ(loaded.m_DemoTexts.Count(), 2);
}

// A CameraList of version 0 stores no Speed, and each of its keys gets 10 on reading.
TEST_F(SectionTest, KeysOfVersionZeroHaveNoSpeedAndTakeTen) {
  DataTree tree;
  Set(tree, ListKey("CommandList", "Version"), 2);
  Set(tree, ListKey("CommandList", "CommandCount"), 0);
  Set(tree, ListKey("CameraList", "Version"), 0);
  Set(tree, ListKey("CameraList", "CameraCount"), 3);
  for (int i = 0; i < 3; ++i) StoreKey(tree, i, 5.0f * i, "", 0.0, false);
  Set(tree, ListKey("DemoTextList", "DemoTextCount"), 0);

  CinematicData loaded;
  EXPECT_TRUE(ReadInto(tree, loaded));
  ASSERT_EQ(loaded.GetKeyCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.m_Path.m_Keys[i].Speed, 10.0f);
    EXPECT_EQ(loaded.m_Path.m_Keys[i].X.value, 5.0f * i);
  }
}

TEST_F(SectionTest, AKeyWithoutAValueStopsLaterKeysAndTextsButNotTheInterval) {
  struct Case {
    const char* field;
    double stored;  // 0: left out; otherwise stored in place of the value
  };
  // A stored value of 0 leaves the field out. NaN, 1e39 (beyond float range) and -1e300 are stored
  // instead of the value. Key 1 is spoiled in each case, so only key 0 survives. Key 2 and the
  // text are not read, yet the interval 33 is, and no message is posted.
  const Case cases[] = {{"Tilt", 0.0}, {"X", 0.0}, {"Speed", 0.0}, {"Y", kNaN}, {"RotateY", 1e39}, {"Z", -1e300}};
  for (const Case& c : cases) {
    DataTree tree;
    Set(tree, ListKey("CommandList", "CommandCount"), 0);
    Set(tree, ListKey("CameraList", "CameraCount"), 3);
    StoreKey(tree, 0, 1.0f);
    StoreKey(tree, 1, 2.0f, c.field, c.stored);
    StoreKey(tree, 2, 3.0f);
    Set(tree, ListKey("DemoTextList", "DemoTextCount"), 1);
    StoreText(tree, 0, "never shown");
    Set(tree, ListKey("ScenarioList", "ScenarioInterval"), 33.0);

    CinematicData loaded;
    EXPECT_FALSE(ReadInto(tree, loaded)) << c.field;
    ASSERT_EQ(loaded.GetKeyCount(), 1) << c.field;
    EXPECT_EQ(loaded.m_Path.m_Keys[0].X.value, 1.0f);
    EXPECT_EQ(loaded.m_DemoTexts.Count(), 0) << c.field;
    EXPECT_EQ(loaded.m_fScenarioInterval, 33.0f) << c.field;
    EXPECT_TRUE(DrainMessages().empty());
  }
}

TEST_F(SectionTest, ATextWithoutAValueIsLeftOut) {
  const char* const fields[] = {"Text", "TimeDisplay", "TimeBlank"};
  for (const char* field : fields) {
    DataTree tree;
    Set(tree, ListKey("CommandList", "CommandCount"), 0);
    Set(tree, ListKey("CameraList", "CameraCount"), 0);
    // Text 1 lacks the field under test. Read fails, keeps text 0, and never reaches "after" at
    // index 2.
    Set(tree, ListKey("DemoTextList", "DemoTextCount"), 3);
    StoreText(tree, 0, "kept");
    if (std::string(field) != "Text") {
      ASSERT_TRUE(tree.SetString(Path("DemoTextList", 1, "Text").c_str(), "x"));
    }
    if (std::string(field) != "TimeDisplay") Set(tree, Path("DemoTextList", 1, "TimeDisplay"), 1.0);
    if (std::string(field) != "TimeBlank") Set(tree, Path("DemoTextList", 1, "TimeBlank"), 1.0);
    StoreText(tree, 2, "after");

    CinematicData loaded;
    EXPECT_FALSE(ReadInto(tree, loaded)) << field;
    ASSERT_EQ(loaded.m_DemoTexts.Count(), 1) << field;
    EXPECT_STREQ(loaded.m_DemoTexts[0].Text.CStr(), "kept");
  }
}

TEST_F(SectionTest, OlderFilesWithoutTextsOrIntervalStillRead) {
  // No CommandList clears the result, no DemoTextList sets it again.
  DataTree tree;
  // Only a camera count of 0 is stored. Read succeeds, leaves no commands and keeps the interval
  // of 12.
  Set(tree, ListKey("CameraList", "CameraCount"), 0);
  CinematicData loaded;
  loaded.m_fScenarioInterval = 12.0f;
  EXPECT_TRUE(ReadInto(tree, loaded));
  EXPECT_EQ(loaded.m_Commands.Count(), 0);
  EXPECT_EQ(loaded.m_fScenarioInterval, 12.0f);

  // A CameraList without a version is current: its keys carry Speed.
  DataTree current;
  Set(current, ListKey("CommandList", "CommandCount"), 0);
  Set(current, ListKey("CameraList", "CameraCount"), 1);
  StoreKey(current, 0, 4.0f);
  CinematicData keyed;
  EXPECT_TRUE(ReadInto(current, keyed));
  ASSERT_EQ(keyed.GetKeyCount(), 1);
  EXPECT_EQ(keyed.m_Path.m_Keys[0].Speed, 2.0f);
}

TEST_F(SectionTest, AMissingCommandTableEndsTheReadBeforeTheKeys) {
  Agent* a = Place(1, 1);
  DataTree tree;
  // The count claims two commands but only table 0 is stored. Command 0 stays and the error is
  // posted once. The camera list is never read, so no key is loaded.
  Set(tree, ListKey("CommandList", "CommandCount"), 2);
  Command command;
  Move(command, {a}, Tile(5, 5));
  ASSERT_TRUE(command.Save(tree, "\\CinematicData\\CommandList\\{0}\\"));
  Set(tree, ListKey("CameraList", "CameraCount"), 1);
  StoreKey(tree, 0, 1.0f);

  CinematicData loaded;
  EXPECT_FALSE(ReadInto(tree, loaded));
  EXPECT_EQ(DrainMessages(), std::vector<std::string>{kCommandsInvalid});
  EXPECT_EQ(loaded.m_Commands.Count(), 1);  // what was read before stays
  EXPECT_EQ(loaded.GetKeyCount(), 0);
}

TEST_F(SectionTest, AMissingSectionOrCountIsReported) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // numbers set to 0
    std::vector<std::string> messages;
  };
  // Each case stores only the listed keys, all set to 0. A missing section posts its own message.
  // Each missing count makes Read fail without posting any message.
  const Case cases[] = {
      {"no section", {"\\Other\\Value"}, {"0:CinematicData element not found in file"}},
      {"no command count", {ListKey("CommandList", "Version")}, {}},
      {"no camera count", {ListKey("CommandList", "CommandCount"), ListKey("CameraList", "CameraSpeed")}, {}},
      {"no text count",
       {ListKey("CommandList", "CommandCount"), ListKey("CameraList", "CameraCount"),
        ListKey("DemoTextList", "Version")},
       {}},
  };
  for (const Case& c : cases) {
    DataTree tree;
    for (const std::string& key : c.keys) Set(tree, key, 0.0);
    CinematicData loaded;
    EXPECT_FALSE(ReadInto(tree, loaded)) << c.name;
    EXPECT_EQ(DrainMessages(), c.messages) << c.name;
  }

  // A key table missing from the list: the keys before it stay.
  DataTree tree;
  Set(tree, ListKey("CommandList", "CommandCount"), 0);
  // The count is 2 but only key 0 is stored.
  Set(tree, ListKey("CameraList", "CameraCount"), 2);
  StoreKey(tree, 0, 1.0f);
  CinematicData loaded;
  EXPECT_FALSE(ReadInto(tree, loaded));
  EXPECT_EQ(DrainMessages(), std::vector<std::string>{kCinematicInvalid});
  EXPECT_EQ(loaded.GetKeyCount(), 1);

  // The same for a text table.
  DataTree texts;
  Set(texts, ListKey("CommandList", "CommandCount"), 0);
  Set(texts, ListKey("CameraList", "CameraCount"), 0);
  // Only text 1 is stored. The missing text 0 ends the read before any text is kept.
  Set(texts, ListKey("DemoTextList", "DemoTextCount"), 2);
  StoreText(texts, 1, "second only");
  CinematicData withTexts;
  EXPECT_FALSE(ReadInto(texts, withTexts));
  EXPECT_EQ(DrainMessages(), std::vector<std::string>{kCinematicInvalid});
  EXPECT_EQ(withTexts.m_DemoTexts.Count(), 0);
}

TEST_F(SectionTest, CountsTheFileCannotHoldAreRefusedBeforeAnythingIsReserved) {
  struct List {
    const char* name;
    const char* countKey;
    const char* message;
  };
  const List lists[] = {{"CommandList", "CommandCount", kCommandsInvalid},
                        {"CameraList", "CameraCount", kCinematicInvalid},
                        {"DemoTextList", "DemoTextCount", kCinematicInvalid}};
  // These counts are negative, NaN, at or beyond the int range, or 5000, which fits an int but is
  // more than this tiny tree holds. Each must be refused with its list's message, and the
  // capacities staying under 100 show no storage was reserved from the count.
  const double counts[] = {-1.0, kNaN, 1e9, 2147483647.0, 2147483648.0, 1e300, -1e300, 5000.0};
  for (const List& list : lists) {
    for (double count : counts) {
      DataTree tree;
      // Readers take the first of two equal keys: each count is set once.
      for (const List& other : lists) {
        // Only the list under test gets the bad count, and the other lists get 0.
        Set(tree, ListKey(other.name, other.countKey), &other == &list ? count : 0.0);
      }
      CinematicData loaded;
      EXPECT_FALSE(ReadInto(tree, loaded)) << list.name << " " << count;
      EXPECT_EQ(DrainMessages(), std::vector<std::string>{list.message}) << list.name << " " << count;
      EXPECT_LT(loaded.m_Commands.Capacity(), 100);
      EXPECT_LT(loaded.m_Path.m_Keys.Capacity(), 100);
      EXPECT_LT(loaded.m_DemoTexts.Capacity(), 100);
    }
  }
}

TEST_F(SectionTest, DamagedImagesNeverReadOutsideTheFile) {
  Agent* a = Place(2, 2);
  CinematicData script;
  Command command;
  Move(command, {a}, Tile(9, 9));
  script.RecordCommand(command);
  // Four keys, one command and one caption give the image content in every list for the damage
  // below to hit.
  for (int i = 0; i < 4; ++i) {
    CameraMotion key = DefaultCameraMotion;
    key.X.value = static_cast<float>(i);
    script.CaptureKey(key);
  }
  DemoText text;
  text.Text = "caption";
  script.m_DemoTexts.Append(text);
  DataTree tree;
  ASSERT_TRUE(script.Write(tree, *manager));
  std::vector<uint8_t> image;
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, image));

  // Every truncation, and every byte spoiled in turn: a result and messages,
  // never a read past the image (the sanitizer build checks).
  for (size_t size = 0; size < image.size(); ++size) {
    // Each prefix of the image is read as a file cut short at that size. Whatever Read decides, it
    // must not load more than the four keys written.
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    DataTreeReader reader(cut.data(), cut.size());
    CinematicData loaded;
    loaded.Read(reader, *manager);
    EXPECT_LE(loaded.GetKeyCount(), 4);
  }
  for (size_t at = 0; at < image.size(); ++at) {
    // Each byte is flipped with 0xff and then with 0x7f. Only the absence of out-of-bounds reads
    // is checked, not the outcome.
    for (uint8_t spoil : {uint8_t{0xff}, uint8_t{0x7f}}) {
      std::vector<uint8_t> bad = image;
      bad[at] ^= spoil;
      DataTreeReader reader(bad.data(), bad.size());
      CinematicData loaded;
      loaded.Read(reader, *manager);
    }
  }
  // The messages differ with the damage, so they are only drained.
  DrainMessages();
}

TEST_F(SectionTest, WritingStopsAtTheFirstValueThatCannotBeStored) {
  CinematicData script;
  script.RecordCommand(Command());
  script.CaptureKey(DefaultCameraMotion);

  DataTree blockedSection;
  // A number stored at \CinematicData occupies the section's own path, so Write fails.
  ASSERT_TRUE(blockedSection.SetNumber("\\CinematicData", 1.0));
  EXPECT_FALSE(script.Write(blockedSection, *manager));

  DataTree blockedKeys;
  // A number at CameraList lets the command list be written, as the count of 1 shows. Writing
  // stops at the camera list, so DemoTextCount is never written.
  ASSERT_TRUE(blockedKeys.SetNumber("\\CinematicData\\CameraList", 1.0));
  EXPECT_FALSE(script.Write(blockedKeys, *manager));
  std::vector<uint8_t> image;
  ASSERT_TRUE(qv::SaveDataTreeToBuffer(blockedKeys, image));
  DataTreeReader reader(image.data(), image.size());
  double count = -1.0;
  EXPECT_TRUE(reader.GetNumber("\\CinematicData\\CommandList\\CommandCount", count));
  EXPECT_EQ(count, 1.0);
  qv::DataEntry entry;
  EXPECT_FALSE(reader.FindEntry("\\CinematicData\\DemoTextList\\DemoTextCount", entry));
}

}  // namespace
