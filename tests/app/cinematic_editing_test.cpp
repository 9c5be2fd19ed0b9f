// Editing camera keys with the live camera and caption texts through the
// editor's three controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cinematic_data.h"
#include "tests/app/cinematic_test_support.h"

namespace {

using cinetest::FakeGui;

// Tests of CinematicData's editing of camera keys and caption texts. KeyEditingTest drives
// CaptureKey, DeleteKey, ModifyKey and the four key-navigation calls against a live CameraMotion.
// It checks the key list by its X values and checks the current index m_nCurrentKey, where -1
// means no current key. TextEditingTest drives the text calls through a FakeGui whose controls
// 150, 151 and 152 hold the text, the display time and the blank time. It checks both the stored
// DemoText list and what those controls show. The two strings are what the first control shows for
// an empty list and for the list start before the first text.
const char* const kEmptyList = "<Empty Text List - Use Add to Add a Text Block>";
const char* const kListStart = "<Start of List - Use Add to Insert a New Starting Text Block>";

class KeyEditingTest : public ::testing::Test {
 protected:
  // The live camera at x, with a marker in a controller parameter that
  // moving the camera to a key must not touch.
  void Aim(float x) {
    // Y is set 1000 above X and Speed to x/10, so any key shows which Aim call made it. For
    // example, Aim(5) gives Y 1005 and Speed 0.5.
    cam.X.value = x;
    cam.Y.value = x + 1000.0f;
    cam.Speed = x / 10.0f;
  }

  // Returns the X values in index order, so one vector comparison checks both which keys exist and
  // their order.
  std::vector<float> KeyXs() const {
    std::vector<float> xs;
    for (int i = 0; i < data.GetKeyCount(); ++i) xs.push_back(data.m_Path.m_Keys[i].X.value);
    return xs;
  }

  // Each capture goes through CaptureKey, so the insertion point follows m_nCurrentKey as it
  // changes after every capture.
  void CaptureAt(std::initializer_list<float> xs) {
    for (float x : xs) {
      Aim(x);
      data.CaptureKey(cam);
    }
  }

  CinematicData data;
  CameraMotion cam = DefaultCameraMotion;
};

// CaptureKey puts the new key right after the current key and makes it current. Capturing 0, 1 and
// 2 leaves current at 2. Resetting current to 0 and capturing 5 inserts at index 1, which gives 0,
// 5, 1, 2 with current 1.
TEST_F(KeyEditingTest, CaptureAppendsAtTheEndAndInsertsAfterAnEarlierCurrentKey) {
  CaptureAt({0});
  EXPECT_EQ(KeyXs(), std::vector<float>({0}));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 0);
  CaptureAt({1});  // current was the last index: appended
  EXPECT_EQ(KeyXs(), std::vector<float>({0, 1}));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 1);
  CaptureAt({2});
  data.m_Path.m_nCurrentKey = 0;
  CaptureAt({5});
  EXPECT_EQ(KeyXs(), std::vector<float>({0, 5, 1, 2}));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 1);
  // A captured key is a full copy of the camera, the Speed field with it.
  EXPECT_EQ(data.m_Path.m_Keys[1].Y.value, 1005.0f);
  EXPECT_EQ(data.m_Path.m_Keys[1].Speed, 0.5f);
}

// Deleting the current last key of 10, 20, 30 makes index 1 current and copies that key into the
// camera: X 20, Y 1020 and Speed 2, all from Aim(20).
TEST_F(KeyEditingTest, DeletingTheLastOfThreeKeysMovesTheCameraToTheNewLast) {
  CaptureAt({10, 20, 30});
  data.DeleteKey(cam);
  EXPECT_EQ(KeyXs(), std::vector<float>({10, 20}));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 1);
  EXPECT_EQ(cam.X.value, 20.0f);
  EXPECT_EQ(cam.Y.value, 1020.0f);
  EXPECT_EQ(cam.Speed, 2.0f);

  // Deleting index 0 of {10, 20} leaves {20} with current still 0. Deleting that key empties the
  // list and sets current to -1.
  data.m_Path.m_nCurrentKey = 0;
  data.DeleteKey(cam);
  EXPECT_EQ(KeyXs(), std::vector<float>({20}));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 0);
  data.DeleteKey(cam);
  EXPECT_EQ(data.GetKeyCount(), 0);
  EXPECT_EQ(data.m_Path.m_nCurrentKey, -1);
  Aim(77);
  data.DeleteKey(cam);  // nothing to delete: the camera stays
  EXPECT_EQ(cam.X.value, 77.0f);
}

TEST_F(KeyEditingTest, NavigationWrapsRoundTheKeysAndMovesOnlyTheCameraTargets) {
  CaptureAt({10, 20, 30});
  // Drag and velocity are set on the live camera before navigating, so the final checks show that
  // moving to a key leaves them alone.
  cam.X.drag = 9.0f;
  cam.X.velocity = 3.0f;

  struct Step {
    const char* call;
    int current;
    float x;
  };
  // Each step gives the call, the expected current index and the expected camera X. Three captures
  // leave current at 2, so the first NextKey wraps to 0. A later PrevKey from 0 wraps to 2, and so
  // does the last step after FirstKey.
  const Step steps[] = {{"next", 0, 10}, {"next", 1, 20}, {"last", 2, 30}, {"next", 0, 10},
                        {"prev", 2, 30}, {"prev", 1, 20}, {"first", 0, 10}, {"prev", 2, 30}};
  for (const Step& s : steps) {
    const std::string call = s.call;
    bool moved = false;
    if (call == "next") moved = data.NextKey(cam);
    if (call == "prev") moved = data.PrevKey(cam);
    if (call == "first") moved = data.FirstKey(cam);
    if (call == "last") moved = data.LastKey(cam);
    EXPECT_TRUE(moved) << call;
    EXPECT_EQ(data.m_Path.m_nCurrentKey, s.current) << call;
    EXPECT_EQ(cam.X.value, s.x) << call;
  }
  // The controller's parameters and motion stay the live camera's.
  EXPECT_EQ(cam.X.drag, 9.0f);
  EXPECT_EQ(cam.X.velocity, 3.0f);
}

TEST_F(KeyEditingTest, WithoutKeysNavigationFailsAndClearsTheCurrentKey) {
  Aim(5);
  for (bool (CinematicData::*step)(CameraMotion&) :
       {&CinematicData::FirstKey, &CinematicData::LastKey, &CinematicData::NextKey, &CinematicData::PrevKey}) {
    // A stale current of 3 is set before each of the four calls through the member pointer. Each
    // call must fail on the empty list, set current to -1 and leave the camera at 5.
    data.m_Path.m_nCurrentKey = 3;
    EXPECT_FALSE((data.*step)(cam));
    EXPECT_EQ(data.m_Path.m_nCurrentKey, -1);
    EXPECT_EQ(cam.X.value, 5.0f);
  }
}

TEST_F(KeyEditingTest, ModifyReplacesTheCurrentKeyWithTheCamera) {
  CaptureAt({10, 20});
  // ModifyKey overwrites key 0 in place and keeps the count. The key takes Speed 1.5 from Aim(15),
  // and the camera is not moved.
  data.FirstKey(cam);
  Aim(15);
  data.ModifyKey(cam);
  EXPECT_EQ(KeyXs(), std::vector<float>({15, 20}));
  EXPECT_EQ(data.m_Path.m_Keys[0].Speed, 1.5f);
  EXPECT_EQ(cam.X.value, 15.0f);

  data.m_Path.m_nCurrentKey = -1;
  Aim(99);
  data.ModifyKey(cam);  // no current key: nothing
  EXPECT_EQ(KeyXs(), std::vector<float>({15, 20}));
}

TEST_F(KeyEditingTest, AStaleCurrentIndexNeverReachesPastTheKeys) {
  CaptureAt({10, 20, 30});
  // With three keys, a current of 7 is out of range. PrevKey lands on the last key (2), NextKey
  // wraps to 0, and CaptureKey appends as if the last key were current, leaving current at 3.
  data.m_Path.m_nCurrentKey = 7;
  EXPECT_TRUE(data.PrevKey(cam));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 2);
  data.m_Path.m_nCurrentKey = 7;
  EXPECT_TRUE(data.NextKey(cam));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 0);
  data.m_Path.m_nCurrentKey = 7;
  Aim(40);
  data.CaptureKey(cam);  // appended
  EXPECT_EQ(KeyXs(), std::vector<float>({10, 20, 30, 40}));
  EXPECT_EQ(data.m_Path.m_nCurrentKey, 3);
}

// ---- Caption texts ----

class TextEditingTest : public ::testing::Test {
 protected:
  // The three editor controls as the user sees them.
  std::vector<std::string> Editor() const { return {gui.Text(150), gui.Text(151), gui.Text(152)}; }

  // Writes the three controls as if typed. Nothing reaches m_DemoTexts until a CinematicData call
  // stores the edited text.
  void Type(const char* text, const char* display, const char* blank) {
    gui.texts[150] = text;
    gui.texts[151] = display;
    gui.texts[152] = blank;
  }

  // Renders each text as "text|display|blank", so one comparison checks all three fields of every
  // entry.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < data.m_DemoTexts.Count(); ++i) {
      const DemoText& t = data.m_DemoTexts[i];
      out.push_back(std::string(t.Text.CStr()) + "|" + SharedString(t.TimeDisplay, 0, ' ').CStr() + "|" +
                    SharedString(t.TimeBlank, 0, ' ').CStr());
    }
    return out;
  }

  CinematicData data;
  FakeGui gui;
};

TEST_F(TextEditingTest, AnEmptyListOffersAddAndAddShowsTheNewBlock) {
  // The stale "old" shows that switching editing on rewrites every control, even on an empty list.
  gui.texts[151] = "old";
  data.SetTextEditing(true, &gui);
  EXPECT_EQ(Editor(), (std::vector<std::string>{kEmptyList, "", ""}));
  EXPECT_EQ(data.m_nEditedText, -1);

  // AddText creates a default block with display 5 and blank 1, makes it current and shows it.
  data.AddText(&gui);
  EXPECT_EQ(Texts(), std::vector<std::string>({"<New Text Block>|5|1"}));
  EXPECT_EQ(data.m_nCurrentText, 0);
  EXPECT_EQ(Editor(), (std::vector<std::string>{"<New Text Block>", "5", "1"}));
}

TEST_F(TextEditingTest, TypingSurvivesNavigationAndTheListStartSitsBetweenLastAndFirst) {
  data.SetTextEditing(true, &gui);
  data.AddText(&gui);
  Type("Hello", "2.5", "0.75");
  data.AddText(&gui);  // stores "Hello", inserts after it
  Type("World", "3", "1");
  // Two AddText calls leave current at 1, the second block. Its typed "World" values are stored by
  // the NextText below.
  EXPECT_EQ(data.m_nCurrentText, 1);

  data.NextText(&gui);  // from the last text: the list start
  EXPECT_EQ(data.m_nCurrentText, -1);
  EXPECT_EQ(Editor(), (std::vector<std::string>{kListStart, "", ""}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Hello|2.5|0.75", "World|3|1"}));

  data.NextText(&gui);
  EXPECT_EQ(Editor(), (std::vector<std::string>{"Hello", "2.5", "0.75"}));
  data.PrevText(&gui);  // back to the list start
  EXPECT_EQ(data.m_nCurrentText, -1);
  data.PrevText(&gui);  // below the start: the last text
  EXPECT_EQ(Editor(), (std::vector<std::string>{"World", "3", "1"}));
  data.FirstText(&gui);
  EXPECT_EQ(data.m_nCurrentText, 0);
  // The list start holds nothing to store: typing there is dropped.
  data.NextText(&gui);
  data.NextText(&gui);
  // The typed values are in the controls while the list start is current, so the following
  // NextText discards them.
  Type("lost", "9", "9");
  data.NextText(&gui);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Hello|2.5|0.75", "World|3|1"}));
}

TEST_F(TextEditingTest, TimesThatAreNotNumbersAreStoredAsZero) {
  data.SetTextEditing(true, &gui);
  data.AddText(&gui);
  // Each pair is the typed display time and the value stored for it. "1.5s" keeps its leading
  // number 1.5. " 2e1" accepts the leading space and the exponent, giving 20.
  const char* const inputs[][2] = {{"abc", "0"}, {"", "0"}, {"1.5s", "1.5"}, {" 2e1", "20"}, {"-3", "-3"}};
  for (const auto& input : inputs) {
    Type("t", input[0], "1");
    data.SetTextEditing(false, &gui);  // switching the editor off keeps the input
    EXPECT_EQ(Texts(), std::vector<std::string>({std::string("t|") + input[1] + "|1"})) << input[0];
  }
}

TEST_F(TextEditingTest, AddFromTheListStartInsertsAtTheFront) {
  data.SetTextEditing(true, &gui);
  data.AddText(&gui);
  Type("second", "1", "1");
  // Moving to the list start stores "second" first. AddText from current -1 then inserts at index
  // 0.
  data.NextText(&gui);  // the list start
  data.AddText(&gui);
  EXPECT_EQ(data.m_nCurrentText, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"<New Text Block>|5|1", "second|1|1"}));
}

TEST_F(TextEditingTest, DeleteRemovesTheCurrentTextAndShowsItsSuccessor) {
  data.SetTextEditing(true, &gui);
  for (const char* name : {"a", "b", "c"}) {
    data.AddText(&gui);
    // AddText stores the previous block before inserting, so after the loop "c" is still only in
    // the controls. That is why StoreEditedText is called next.
    Type(name, "1", "1");
  }
  data.StoreEditedText(&gui);
  data.FirstText(&gui);
  data.NextText(&gui);  // "b"
  // Deleting "b" at index 1 shows its successor "c", which now sits at the same index.
  data.DeleteText(&gui);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a|1|1", "c|1|1"}));
  EXPECT_EQ(Editor()[0], "c");
  data.DeleteText(&gui);  // the last: current falls back to the new last
  EXPECT_EQ(data.m_nCurrentText, 0);
  EXPECT_EQ(Editor()[0], "a");
  data.DeleteText(&gui);
  EXPECT_EQ(data.m_nCurrentText, -1);
  EXPECT_EQ(Editor(), (std::vector<std::string>{kEmptyList, "", ""}));
  data.DeleteText(&gui);  // nothing left: nothing happens
  EXPECT_EQ(data.m_DemoTexts.Count(), 0);
}

TEST_F(TextEditingTest, NavigationWithoutTextsOrWithoutAGuiIsHarmless) {
  // With no texts, navigation writes to none of the controls.
  data.NextText(&gui);
  data.PrevText(&gui);
  data.FirstText(&gui);
  EXPECT_TRUE(gui.texts.empty());

  // Without a GUI, AddText still adds a default block. Two adds and one delete leave one block,
  // and nothing from the controls is stored.
  data.AddText(nullptr);
  data.AddText(nullptr);
  data.DeleteText(nullptr);
  data.NextText(nullptr);
  data.SetTextEditing(true, nullptr);
  data.StoreEditedText(nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>({"<New Text Block>|5|1"}));
}

TEST_F(TextEditingTest, StartingTheDemonstrationKeepsTheEditorsInput) {
  data.SetTextEditing(true, &gui);
  data.AddText(&gui);
  Type("typed", "4", "2");
  cinetest::FakeClock clock;
  data.SetClock(&clock);
  // StartPlayback stores the controls' contents before it runs, so "typed|4|2" is in the list.
  data.StartPlayback(&gui);
  EXPECT_EQ(Texts(), std::vector<std::string>({"typed|4|2"}));
}

}  // namespace
