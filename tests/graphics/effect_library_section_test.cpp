// The effect library's section, its name index and the merging of effect files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "graphics/resources/effect_library.h"
#include "tests/graphics/resource_test_support.h"

namespace {

using qv::test::RingMessage;
using qv::test::SavedImage;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

// The codes expected alongside each ring message; kWarning is -1 cast to unsigned, 0xFFFFFFFF.
constexpr uint32_t kMissing = 0;
constexpr uint32_t kInvalid = 5001;
constexpr uint32_t kWarning = static_cast<uint32_t>(-1);

CountedPtr<EffectEntry> Entry(const char* name, const char* source) {
  CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
  entry->Set(name, source);
  return entry;
}

// A comparable name/source pair, so whole library contents can be checked with one vector
// comparison.
struct NameAndSource {
  std::string name;
  std::string source;
  bool operator==(const NameAndSource& o) const { return name == o.name && source == o.source; }
};

// Snapshots the entries in index order, 0 to Count()-1.
std::vector<NameAndSource> Contents(const EffectData& library) {
  std::vector<NameAndSource> out;
  for (int i = 0; i < library.Count(); ++i) {
    const EffectEntry* e = library.Get(i);
    out.push_back({e->GetName().CStr(), e->GetSource().CStr()});
  }
  return out;
}

std::string Text(DataTreeReader& reader, const char* path) {
  SharedString value;
  return reader.GetString(path, value) ? std::string(value.CStr()) : std::string("<none>");
}

// Every test runs in an empty working directory unless it writes files there.
class EffectLibrarySectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    TakeMessages();
  }
  // Drains messages so each test starts with an empty ring.
  void TearDown() override { TakeMessages(); }

  // A section with the given elements at "\EffectData\EffectList\{i}".
  static void AddElement(DataTree& tree, int i, const char* name, const char* source) {
    // For i = 2 the prefix is "\EffectData\EffectList\{2}\"; a null name or source leaves that key
    // out, giving an element that lacks it.
    SharedString path;
    path.Format("\\EffectData\\EffectList\\{%d}\\", i);
    if (name) tree.SetString(path + "EffectName", name);
    if (source) tree.SetString(path + "EffectSource", source);
  }

  // The absolute path under the scratch directory, which is how entries read from disk are named.
  std::string Cwd(const std::string& relative) const { return work_.dir() / relative; }

  ScratchWorkDir work_;
};

TEST_F(EffectLibrarySectionTest, SaveWritesTheSectionAndLoadReadsItBack) {
  EffectData library;
  library.AddEffect(Entry("C:\\demo\\Assets\\Effects\\A.fx", "effect 1\n// a\n"));
  library.AddEffect(Entry("B.fx", "effect 1\n// b\n"));
  DataTree tree;
  ASSERT_TRUE(library.Save(tree));
  // SavedImage serialises the tree to bytes and reads them back, so Load sees what Save really
  // wrote.
  SavedImage image(tree);
  ASSERT_TRUE(image.ok());

  DataTreeReader& reader = image.reader();
  double number = -1.0;
  ASSERT_TRUE(reader.GetNumber("\\EffectData\\EffectList\\Version", number));
  EXPECT_EQ(number, 0.0);
  ASSERT_TRUE(reader.GetNumber("\\EffectData\\EffectList\\EffectCount", number));
  EXPECT_EQ(number, 2.0);
  EXPECT_EQ(Text(reader, "\\EffectData\\EffectList\\{0}\\EffectName"), "C:\\demo\\Assets\\Effects\\A.fx");
  EXPECT_EQ(Text(reader, "\\EffectData\\EffectList\\{1}\\EffectSource"), "effect 1\n// b\n");

  EffectData loaded;
  EXPECT_TRUE(loaded.Load(reader));
  EXPECT_EQ(Contents(loaded), Contents(library));
  EXPECT_TRUE(TakeMessages().empty());
}

// Load fails in each case, but the effect files on disk are still merged, so Disk.fx is the one
// entry.
TEST_F(EffectLibrarySectionTest, MissingSectionOrListFailsButStillTakesInTheFiles) {
  ASSERT_TRUE(work_.dir().WriteFile("Assets/Effects/Disk.fx", "effect 1\n// disk\n"));
  const struct {
    const char* what;
    const char* setPath;
    std::vector<RingMessage> messages;
  } cases[] = {
      {"no section", "\\Other\\Value", {{"EffectData element not found in file", kMissing}}},
      {"no list", "\\EffectData\\Other", {{"EffectList element not found under EffectData", kMissing}}},
      {"list not a table", "\\EffectData\\EffectList", {{"EffectList element not found under EffectData", kMissing}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataTree tree;
    // Storing a number at setPath keeps the tree non-empty; for the last case it puts a number
    // where the list table should be.
    tree.SetNumber(c.setPath, 1.0);
    SavedImage image(tree);
    EffectData library;
    EXPECT_FALSE(library.Load(image.reader()));
    EXPECT_EQ(TakeMessages(), c.messages);
    ASSERT_EQ(library.Count(), 1);
    EXPECT_EQ(std::string(library.Get(0)->GetName().CStr()), Cwd("Assets/Effects/Disk.fx"));
    EXPECT_EQ(std::string(library.Get(0)->GetSource().CStr()), "effect 1\n// disk\n");
  }
}

// The bad element at {1} stops the read: First.fx is kept, Third.fx is never read, and the
// element's message comes before the list-not-found one.
TEST_F(EffectLibrarySectionTest, AFailingElementEndsTheReadAndKeepsTheEntriesBeforeIt) {
  const struct {
    const char* what;
    const char* name;
    const char* source;
    const char* message;
  } cases[] = {
      {"no name", nullptr, "text", "Missing Effect Name"},
      {"no source", "Second.fx", nullptr, "Missing Effect Source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataTree tree;
    tree.SetNumber("\\EffectData\\EffectList\\EffectCount", 3);
    AddElement(tree, 0, "First.fx", "one");
    AddElement(tree, 1, c.name, c.source);
    AddElement(tree, 2, "Third.fx", "three");
    SavedImage image(tree);
    EffectData library;
    EXPECT_FALSE(library.Load(image.reader()));
    EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{c.message, kInvalid},
                                                        {"EffectList element not found under EffectData", kMissing}}));
    EXPECT_EQ(Contents(library), (std::vector<NameAndSource>{{"First.fx", "one"}}));
  }
}

TEST_F(EffectLibrarySectionTest, ADamagedElementTableIsReportedAsIncorrect) {
  DataTree tree;
  tree.SetNumber("\\EffectData\\EffectList\\EffectCount", 2);
  AddElement(tree, 0, "First.fx", "one");
  AddElement(tree, 1, "Second.fx", "two");
  SavedImage image(tree);
  // Corrupting the {1} table gives the "information incorrect" message instead of a missing-key
  // message, and only the entry before it survives.
  const std::vector<uint8_t> damaged = qv::test::WithDamagedTable(image.bytes(), "\\EffectData\\EffectList\\{1}");
  ASSERT_FALSE(damaged.empty());
  DataTreeReader reader(damaged.data(), damaged.size());
  EffectData library;
  EXPECT_FALSE(library.Load(reader));
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Level file not valid--Effect information incorrect", kInvalid},
                                                      {"EffectList element not found under EffectData", kMissing}}));
  EXPECT_EQ(library.Count(), 1);
}

// A non-table {1} and a missing {2} below the count are not errors: each becomes an entry with
// empty name and source, is saved back as empty strings, and reloads to the same four entries.
TEST_F(EffectLibrarySectionTest, HolesBelowTheCountBecomeEmptyEntriesAndAreWrittenBack) {
  DataTree tree;
  tree.SetNumber("\\EffectData\\EffectList\\Version", 0);
  tree.SetNumber("\\EffectData\\EffectList\\EffectCount", 4);
  AddElement(tree, 0, "First.fx", "one");
  tree.SetNumber("\\EffectData\\EffectList\\{1}", 7.0);  // not a table
  AddElement(tree, 3, "Last.fx", "four");                 // {2} missing
  SavedImage image(tree);
  EffectData library;
  EXPECT_TRUE(library.Load(image.reader()));
  EXPECT_TRUE(TakeMessages().empty());
  const std::vector<NameAndSource> expected = {{"First.fx", "one"}, {"", ""}, {"", ""}, {"Last.fx", "four"}};
  EXPECT_EQ(Contents(library), expected);

  DataTree saved;
  ASSERT_TRUE(library.Save(saved));
  SavedImage again(saved);
  EXPECT_EQ(Text(again.reader(), "\\EffectData\\EffectList\\{2}\\EffectName"), "");
  EXPECT_EQ(Text(again.reader(), "\\EffectData\\EffectList\\{2}\\EffectSource"), "");
  EffectData reloaded;
  EXPECT_TRUE(reloaded.Load(again.reader()));
  EXPECT_EQ(Contents(reloaded), expected);
}

// A missing or negative count reads no elements even though {0} exists; counts of 1e9 and 1e12
// fail the load. A count of 2 with only {0} stored reads {1} as a hole, giving 2 entries.
TEST_F(EffectLibrarySectionTest, CountsFromTheFile) {
  const struct {
    const char* what;
    double count;  // NaN: no count stored
    bool loads;
    int entries;
  } cases[] = {
      {"missing count means no elements", std::nan(""), true, 0},
      {"negative count means no elements", -5.0, true, 0},
      {"count beyond the file", 1e9, false, 0},
      {"count beyond int", 1e12, false, 0},
      {"count one past the elements", 2.0, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataTree tree;
    if (!std::isnan(c.count)) tree.SetNumber("\\EffectData\\EffectList\\EffectCount", c.count);
    AddElement(tree, 0, "First.fx", "one");
    SavedImage image(tree);
    EffectData library;
    EXPECT_EQ(library.Load(image.reader()), c.loads);
    EXPECT_EQ(library.Count(), c.entries);
    const std::vector<RingMessage> messages = TakeMessages();
    if (c.loads) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages,
                (std::vector<RingMessage>{{"EffectList element not found under EffectData", kMissing}}));
    }
  }
}

// Keys drop everything up to the last backslash or slash and compare without case, but keep the
// extension: ".txt" and a bare name do not match. A failed find leaves found null.
TEST_F(EffectLibrarySectionTest, NamesMatchWithoutRegardToCaseOrDirectoryButWithTheExtension) {
  EffectData library;
  library.AddEffect(Entry("C:\\demo\\ASSETS\\EFFECTS\\materialtexturelightblend.fx", "blend"));
  library.AddEffect(Entry("/srv/demo/MaterialTextureLight.fx", "plain"));
  CountedPtr<EffectEntry> found;
  ASSERT_TRUE(library.FindEffect("Assets\\Effects\\MaterialTextureLightBlend.fx", found));
  EXPECT_STREQ(found->GetSource().CStr(), "blend");
  ASSERT_TRUE(library.FindEffect("materialtexturelight.FX", found));
  EXPECT_STREQ(found->GetSource().CStr(), "plain");
  EXPECT_FALSE(library.FindEffect("Assets\\Effects\\MaterialTextureLight.txt", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(library.FindEffect("MaterialTextureLight", found));
  EXPECT_STREQ(EffectData::KeyOf("Assets\\Effects\\MaterialTextureLight.fx").CStr(), "MATERIALTEXTURELIGHT.FX");
}

// Load keeps both same-key elements and finds the first. AddEffect replaces that first one in
// place at index 0, warning with the added name's last part, "same.Fx"; the second duplicate
// stays.
TEST_F(EffectLibrarySectionTest, DuplicatesStayWhenReadAndTheFirstIsReplacedWhenAdded) {
  DataTree tree;
  tree.SetNumber("\\EffectData\\EffectList\\EffectCount", 3);
  AddElement(tree, 0, "a\\Same.fx", "first");
  AddElement(tree, 1, "b\\SAME.FX", "second");
  AddElement(tree, 2, "Other.fx", "other");
  SavedImage image(tree);
  EffectData library;
  ASSERT_TRUE(library.Load(image.reader()));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(library.Count(), 3);
  CountedPtr<EffectEntry> found;
  ASSERT_TRUE(library.FindEffect("same.fx", found));
  EXPECT_STREQ(found->GetSource().CStr(), "first");

  library.AddEffect(Entry("c\\same.Fx", "third"));
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Duplicate, Overwriting: same.Fx", kWarning}}));
  EXPECT_EQ(Contents(library), (std::vector<NameAndSource>{
                                   {"c\\same.Fx", "third"}, {"b\\SAME.FX", "second"}, {"Other.fx", "other"}}));
}

// A file on disk with the same key replaces the stored entry at its position, renamed to the
// absolute path, with a warning; Kept.fx stays.
TEST_F(EffectLibrarySectionTest, FilesOnDiskWinOverStoredText) {
  ASSERT_TRUE(work_.dir().WriteFile("Assets/Effects/MaterialTextureLight.fx", "effect 1\n// from disk\n"));
  DataTree tree;
  tree.SetNumber("\\EffectData\\EffectList\\EffectCount", 2);
  AddElement(tree, 0, "C:\\demo\\Assets\\Effects\\MaterialTextureLight.fx", "effect 1\n// stored\n");
  AddElement(tree, 1, "C:\\demo\\Assets\\Effects\\Kept.fx", "kept");
  SavedImage image(tree);
  EffectData library;
  ASSERT_TRUE(library.Load(image.reader()));
  EXPECT_EQ(TakeMessages(),
            (std::vector<RingMessage>{{"Duplicate, Overwriting: MaterialTextureLight.fx", kWarning}}));
  EXPECT_EQ(Contents(library),
            (std::vector<NameAndSource>{{Cwd("Assets/Effects/MaterialTextureLight.fx"), "effect 1\n// from disk\n"},
                                        {"C:\\demo\\Assets\\Effects\\Kept.fx", "kept"}}));
}

// The whole tree is searched and the extension matched without case; notes.txt and the directory
// folder.fx are skipped. Read through CStr, top.fx's text ends at the embedded NUL.
TEST_F(EffectLibrarySectionTest, EffectFilesAreFoundInTheWholeTreeWithoutRegardToCase) {
  ASSERT_TRUE(work_.dir().WriteFile("top.fx", std::string("before NUL\0after", 16)));
  ASSERT_TRUE(work_.dir().WriteFile("Assets/Effects/Blend.FX", "blend"));
  ASSERT_TRUE(work_.dir().WriteFile("Assets/notes.txt", "not an effect"));
  ASSERT_TRUE(work_.dir().MakeDir("folder.fx"));
  EffectData library;
  library.LoadEffectFiles();
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(Contents(library), (std::vector<NameAndSource>{{Cwd("top.fx"), "before NUL"},
                                                           {Cwd("Assets/Effects/Blend.FX"), "blend"}}));
}

TEST_F(EffectLibrarySectionTest, AnUnreadableEffectFileIsReportedAndSkipped) {
  ASSERT_TRUE(work_.dir().WriteFile("good.fx", "good"));
  // A sparse file too big to read into memory.
  ASSERT_TRUE(work_.dir().WriteFile("huge.fx", ""));
  // Extends the empty file sparsely to 4 GiB (0x100000000 bytes), so reading it fails without
  // using disk space.
  ASSERT_EQ(truncate((work_.dir() / "huge.fx").c_str(), 0x100000000LL), 0);
  EffectData library;
  library.LoadEffectFiles();
  const std::vector<RingMessage> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (RingMessage{"Couldn't load Effect File " + Cwd("huge.fx"), kMissing}));
  // The unreadable file gets one message and no entry; good.fx is still taken in.
  EXPECT_EQ(Contents(library), (std::vector<NameAndSource>{{Cwd("good.fx"), "good"}}));
}

TEST_F(EffectLibrarySectionTest, SaveTakesInTheFilesFirstAndTwoSavesWriteTheSameSection) {
  ASSERT_TRUE(work_.dir().WriteFile("Assets/Effects/One.fx", "one"));
  ASSERT_TRUE(work_.dir().WriteFile("Two.fx", "two"));
  EffectData library;
  library.AddEffect(Entry("Stored.fx", "stored"));
  DataTree first;
  ASSERT_TRUE(library.Save(first));
  SavedImage firstImage(first);
  double count = 0.0;
  ASSERT_TRUE(firstImage.reader().GetNumber("\\EffectData\\EffectList\\EffectCount", count));
  // Save merges the disk files first: Stored.fx, One.fx and Two.fx give a count of 3.
  EXPECT_EQ(count, 3.0);
  EXPECT_TRUE(TakeMessages().empty());

  DataTree second;
  ASSERT_TRUE(library.Save(second));
  SavedImage secondImage(second);
  // The second save merges the same files again; each replaces its own entry in place, so the
  // bytes match and only the warnings differ.
  EXPECT_EQ(firstImage.bytes(), secondImage.bytes());
  // The working directory's own files come before its sub-directories'.
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Duplicate, Overwriting: Two.fx", kWarning},
                                                      {"Duplicate, Overwriting: One.fx", kWarning}}));
}

TEST_F(EffectLibrarySectionTest, ClearEmptiesTheLibraryAndItsIndex) {
  EffectData library;
  library.AddEffect(Entry("A.fx", "a"));
  library.AddEffect(Entry("B.fx", "b"));
  // Clear empties both the entries and the name index, so the old names are not found and Get(0)
  // is null.
  library.Clear();
  EXPECT_EQ(library.Count(), 0);
  CountedPtr<EffectEntry> found;
  EXPECT_FALSE(library.FindEffect("A.fx", found));
  EXPECT_EQ(library.Get(0), nullptr);
  // With the index empty, adding B.fx again gives no duplicate warning.
  library.AddEffect(Entry("B.fx", "b again"));
  ASSERT_TRUE(library.FindEffect("b.fx", found));
  EXPECT_STREQ(found->GetSource().CStr(), "b again");
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
