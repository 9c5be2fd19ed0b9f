#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/progress_meter.h"
#include "graphics/resources/texture_library.h"
#include "tests/graphics/texture_test_support.h"

namespace {

using qv::texlib_test::Gradient;
using qv::texlib_test::Image;
using qv::texlib_test::Message;
using qv::texlib_test::Picture;
using qv::texlib_test::ScratchWorkDir;
using qv::texlib_test::TakeMessages;

constexpr uint32_t kInvalid = 5001;
constexpr uint32_t kMissing = 0;
constexpr uint32_t kWarning = 0xFFFFFFFFu;

const char* const kList = "\\TextureData\\TextureList\\";

std::string Element(int i, const char* key) { return std::string(kList) + "{" + std::to_string(i) + "}\\" + key; }

void SetCount(DataTree& tree, double count) {
  tree.SetNumber(std::string(kList).append("Version").c_str(), 0);
  tree.SetNumber(std::string(kList).append("TextureCount").c_str(), count);
}

void AddRaw(DataTree& tree, int i, const char* name, int width, int height, const std::vector<uint32_t>& pixels) {
  tree.SetString(Element(i, "Name").c_str(), name);
  tree.SetNumber(Element(i, "RawDataWidth").c_str(), width);
  tree.SetNumber(Element(i, "RawDataHeight").c_str(), height);
  tree.SetBlob(Element(i, "RawDataARGB").c_str(), pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
}

void AddFile(DataTree& tree, int i, const std::string& name) {
  tree.SetString(Element(i, "Name").c_str(), name.c_str());
}

std::vector<uint32_t> Values(size_t count, uint32_t seed) {
  std::vector<uint32_t> v(count);
  for (auto& x : v) x = seed = seed * 2654435761u + 0x9E3779B9u;
  return v;
}

// The seven messages of a library that finds none of its required textures.
std::vector<Message> NoRequiredFiles() {
  std::vector<Message> out;
  for (const char* name : RequiredTextureNames)
    out.push_back({std::string("Couldn't find required Texture ") + name, kInvalid});
  return out;
}

std::vector<Message> Concat(std::vector<Message> a, const std::vector<Message>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TextureLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    TakeMessages();
  }
  void TearDown() override { TakeMessages(); }

  std::string Path(const std::string& relative) const { return work_.RealPath() + "/" + relative; }
  void WritePng(const std::string& relative, const Picture& p) {
    qv::texlib_test::MakeParents(work_.RealPath(), relative);
    ASSERT_TRUE(qv::texlib_test::WritePng(Path(relative), p));
  }
  void WriteBytes(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(work_.dir().WriteFile(relative, bytes));
  }

  ScratchWorkDir work_;
};

TEST(ImageTypeFromExtensionTest, EveryRowOfTheTableWithoutRegardToCase) {
  const struct {
    const char* extension;
    int number;
  } cases[] = {{"bmp", 1},  {"GIF", 2},  {"jpg", 3},  {"JPEG", 3}, {"Png", 4},  {"ico", 5},  {"tif", 6},
               {"TIFF", 6}, {"tga", 7},  {"pcx", 8},  {"wbmp", 9}, {"wmf", 10}, {"EMF", 10}, {"jp2", 11},
               {"j2k", 11}, {"jpc", 12}, {"j2c", 12}, {"pgx", 13}, {"pnm", 14}, {"pgm", 14}, {"PPM", 14},
               {"ras", 15}, {"dds", 0},  {"", 0},     {".png", 0}, {"pngx", 0}, {"jpe", 0}};
  for (const auto& c : cases) EXPECT_EQ(ImageTypeFromExtension(c.extension), c.number) << c.extension;
}

TEST_F(TextureLibraryTest, EmptySectionInAnEmptyDirectoryGivesSevenMissingRequiredTextures) {
  DataTree tree;
  SetCount(tree, 0);
  Image image(tree);
  TextureData library;
  EXPECT_TRUE(library.Load(image.reader()));
  EXPECT_EQ(library.Count(), 0);
  EXPECT_EQ(TakeMessages(), NoRequiredFiles());
}

TEST_F(TextureLibraryTest, MissingSectionOrListFailsWithCodeZero) {
  {
    DataTree tree;
    tree.SetNumber("\\GridData\\NumRow", 1);
    Image image(tree);
    TextureData library;
    EXPECT_FALSE(library.Load(image.reader()));
    // The required textures are looked for all the same.
    EXPECT_EQ(TakeMessages(), Concat({{"TextureData element not found in file", kMissing}}, NoRequiredFiles()));
  }
  {
    DataTree tree;
    tree.SetNumber("\\TextureData\\GroupList\\GroupCount", 1);
    Image image(tree);
    TextureData library;
    EXPECT_FALSE(library.Load(image.reader()));
    EXPECT_EQ(TakeMessages(),
              Concat({{"TextureList element not found under TextureData", kMissing}}, NoRequiredFiles()));
  }
  {
    // A list without a count holds no elements.
    DataTree tree;
    tree.SetNumber(std::string(kList).append("Version").c_str(), 0);
    Image image(tree);
    TextureData library;
    EXPECT_TRUE(library.Load(image.reader()));
    EXPECT_EQ(library.Count(), 0);
    EXPECT_EQ(TakeMessages(), NoRequiredFiles());
  }
}

// Whatever the section holds, the required textures come in: a saved level
// always has them, so a level loaded without them would differ from its own
// reload.
TEST_F(TextureLibraryTest, AMissingOrDamagedListStillLoadsTheRequiredTextures) {
  for (const char* name : RequiredTextureNames) WritePng(std::string("Textures/") + name + ".png", Gradient(2, 2));
  DataTree noSection;
  noSection.SetNumber("\\GridData\\NumRow", 1);
  DataTree hugeCount;
  SetCount(hugeCount, 1e6);
  DataTree noList;
  noList.SetNumber("\\TextureData\\GroupList\\GroupCount", 1);
  for (DataTree* tree : {&noSection, &hugeCount, &noList}) {
    Image image(*tree);
    TextureData library;
    EXPECT_FALSE(library.Load(image.reader()));
    TakeMessages();
    EXPECT_EQ(library.Count(), 7);
    for (const char* name : RequiredTextureNames) EXPECT_GE(library.Find(name), 0) << name;
  }
}

TEST_F(TextureLibraryTest, RawTextureRoundTripKeepsSizeAndPixelsBitForBit) {
  const std::vector<uint32_t> pixels = Values(3 * 2, 7);
  DataTree tree;
  SetCount(tree, 1);
  AddRaw(tree, 0, "Pattern", 3, 2, pixels);
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.Load(image.reader()));
  // The raw texture has no file to refresh it from.
  EXPECT_EQ(TakeMessages(), Concat({{"Couldn't find required Texture Pattern", kInvalid}}, NoRequiredFiles()));

  ASSERT_EQ(library.Count(), 1);
  const TextureEntry* entry = library.Get(0);
  EXPECT_STREQ(entry->GetName().CStr(), "Pattern");
  ASSERT_TRUE(entry->HasPixels());
  EXPECT_EQ(entry->GetWidth(), 3);
  EXPECT_EQ(entry->GetHeight(), 2);
  EXPECT_EQ(std::memcmp(entry->GetPixels(), pixels.data(), pixels.size() * 4), 0);
  // The image is rebuilt from the pixels: row 0 is its bottom row, the fourth byte its alpha.
  ASSERT_TRUE(entry->HasImage());
  const CxImage& picture = *entry->GetImage();
  EXPECT_EQ(picture.GetWidth(), 3u);
  EXPECT_EQ(picture.GetHeight(), 2u);
  ASSERT_TRUE(picture.AlphaIsValid());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * 3 + x];
      const RGBQUAD c = picture.GetPixelColor(x, y);
      EXPECT_EQ(c.rgbRed, (p >> 16) & 0xFF);
      EXPECT_EQ(c.rgbGreen, (p >> 8) & 0xFF);
      EXPECT_EQ(c.rgbBlue, p & 0xFF);
      EXPECT_EQ(picture.AlphaGet(x, y), p >> 24);
    }
  }

  DataTree saved;
  ASSERT_TRUE(library.Save(saved));
  Image again(saved);
  const void* blob = nullptr;
  uint32_t size = 0;
  double width = 0, height = 0;
  ASSERT_TRUE(again.reader().GetBlob(Element(0, "RawDataARGB").c_str(), blob, size));
  ASSERT_TRUE(again.reader().GetNumber(Element(0, "RawDataWidth").c_str(), width));
  ASSERT_TRUE(again.reader().GetNumber(Element(0, "RawDataHeight").c_str(), height));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  ASSERT_EQ(size, 24u);
  EXPECT_EQ(std::memcmp(blob, pixels.data(), size), 0);

  TextureData reloaded;
  ASSERT_TRUE(reloaded.Load(again.reader()));
  TakeMessages();
  ASSERT_EQ(reloaded.Count(), 1);
  EXPECT_EQ(std::memcmp(reloaded.Get(0)->GetPixels(), pixels.data(), pixels.size() * 4), 0);
}

TEST_F(TextureLibraryTest, SaveWritesTheListInOrderAndTheFixedGroupList) {
  DataTree tree;
  SetCount(tree, 2);
  AddRaw(tree, 0, "One", 1, 1, {0x01020304});
  AddRaw(tree, 1, "Two", 2, 1, {0x05060708, 0x090A0B0C});
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  ASSERT_EQ(library.Count(), 2);

  DataTree saved;
  ASSERT_TRUE(library.Save(saved));
  // The writer tree itself: TextureData { TextureList { Version, TextureCount, {0}, {1} },
  // GroupList { GroupCount, {0} } }.
  ASSERT_EQ(saved.ChildCount(), 1);
  const DataTree* section = saved.Child(0).Table();
  ASSERT_NE(section, nullptr);
  EXPECT_STREQ(saved.Child(0).Name().CStr(), "TextureData");
  ASSERT_EQ(section->ChildCount(), 2);
  const DataTree* list = section->Child(0).Table();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ChildCount(), 4);
  EXPECT_STREQ(list->Child(0).Name().CStr(), "Version");
  EXPECT_EQ(list->Child(0).Number(), 0.0);
  EXPECT_STREQ(list->Child(1).Name().CStr(), "TextureCount");
  EXPECT_EQ(list->Child(1).Number(), 2.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(list->Child(2 + i).IsNamed());
    EXPECT_EQ(list->Child(2 + i).Index(), static_cast<uint32_t>(i));
    const DataTree* element = list->Child(2 + i).Table();
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->ChildCount(), 4);
    const char* keys[] = {"Name", "RawDataWidth", "RawDataHeight", "RawDataARGB"};
    for (int k = 0; k < 4; ++k) EXPECT_STREQ(element->Child(k).Name().CStr(), keys[k]);
  }
  EXPECT_STREQ(list->Child(3).Table()->Child(0).Text().CStr(), "Two");

  const DataTree* groups = section->Child(1).Table();
  EXPECT_STREQ(section->Child(1).Name().CStr(), "GroupList");
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->ChildCount(), 2);
  EXPECT_STREQ(groups->Child(0).Name().CStr(), "GroupCount");
  EXPECT_EQ(groups->Child(0).Number(), 1.0);
  const DataValue& group = groups->Child(1);
  EXPECT_FALSE(group.IsNamed());
  EXPECT_EQ(group.Index(), 0u);
  ASSERT_EQ(group.Type(), DataValueType::Array);
  ASSERT_EQ(group.Array().Count(), 4);
  EXPECT_STREQ(group.Array().At(0).text.CStr(), "all");
  for (int k = 1; k < 4; ++k) EXPECT_EQ(group.Array().At(k).number, k - 1.0);
}

TEST_F(TextureLibraryTest, SaveFailsOnlyWhenTheListNumbersCannotBeSet) {
  TextureData library;
  library.AddTexture(CountedPtr<TextureEntry>::Create());
  DataTree blocked;
  blocked.SetNumber("\\TextureData", 1);  // a number where the section's table would go
  EXPECT_FALSE(library.Save(blocked));
  DataTree tree;
  EXPECT_TRUE(library.Save(tree));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureLibraryTest, AnEntryWithoutPixelsIsWrittenByNameOnly) {
  WritePng("GRASS0.png", Gradient(2, 2));
  DataTree tree;
  SetCount(tree, 1);
  AddRaw(tree, 0, "Kept", 1, 1, {0xFF00FF00});
  Image image(tree);
  TextureData library;
  // The required texture comes from its file, without pixels.
  ASSERT_TRUE(library.Load(image.reader()));
  TakeMessages();
  ASSERT_EQ(library.Count(), 2);
  EXPECT_TRUE(library.Get(0)->HasPixels());
  EXPECT_FALSE(library.Get(1)->HasPixels());

  DataTree saved;
  ASSERT_TRUE(library.Save(saved));
  Image again(saved);
  const void* blob = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(again.reader().GetBlob(Element(0, "RawDataARGB").c_str(), blob, size));
  EXPECT_EQ(size, 4u);
  EXPECT_FALSE(again.reader().GetBlob(Element(1, "RawDataARGB").c_str(), blob, size));
  double number = 0;
  EXPECT_FALSE(again.reader().GetNumber(Element(1, "RawDataWidth").c_str(), number));
  SharedString name;
  ASSERT_TRUE(again.reader().GetString(Element(1, "Name").c_str(), name));
  EXPECT_STREQ(name.CStr(), Path("GRASS0.png").c_str());

  // Once converted (as the texture cache does), it is written with its pixels.
  ASSERT_TRUE(library.Get(1)->ConvertImageToPixels());
  DataTree converted;
  ASSERT_TRUE(library.Save(converted));
  Image third(converted);
  EXPECT_TRUE(third.reader().GetBlob(Element(1, "RawDataARGB").c_str(), blob, size));
  EXPECT_EQ(size, 2u * 2 * 4);
}

TEST_F(TextureLibraryTest, RefreshReplacesFileTexturesToo) {
  WritePng("pics/stone.png", Gradient(4, 4));
  DataTree tree;
  SetCount(tree, 1);
  AddFile(tree, 0, Path("pics/stone.png"));
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.Load(image.reader()));
  EXPECT_EQ(TakeMessages(), Concat({{"Duplicate, Overwriting: stone.png", kWarning}}, NoRequiredFiles()));
  ASSERT_EQ(library.Count(), 1);
  EXPECT_STREQ(library.Get(0)->GetName().CStr(), Path("pics/stone.png").c_str());
  EXPECT_FALSE(library.Get(0)->HasPixels());
}

TEST_F(TextureLibraryTest, CountBeyondTheStoredElementsAddsOneEmptyEntry) {
  DataTree tree;
  SetCount(tree, 4);
  AddRaw(tree, 0, "First", 1, 1, {0xFF000000});
  tree.SetNumber("\\TextureData\\TextureList\\{2}", 0);  // {2} is no table
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(library.Count(), 2);
  EXPECT_STREQ(library.Get(0)->GetName().CStr(), "First");
  EXPECT_TRUE(library.Get(1)->GetName().IsEmpty());
  EXPECT_FALSE(library.Get(1)->HasImage());
  EXPECT_FALSE(library.Get(1)->HasPixels());
}

// Whatever a load made of the list, its save loads back to the same list:
// count, names, pixels and indices (grid cells name textures by index).
TEST_F(TextureLibraryTest, ASavedListLoadsBackWholeWithItsEmptyEntries) {
  WritePng("GRASS0.png", Gradient(2, 2));
  DataTree tree;
  SetCount(tree, 5);
  AddRaw(tree, 0, "First", 1, 1, {0xFF000001});
  tree.SetNumber("\\TextureData\\TextureList\\{1}", 7);  // a damaged element: no table
  AddRaw(tree, 2, "Third", 2, 1, {0xFF000003, 0xFF000033});
  AddRaw(tree, 3, "Fourth", 1, 1, {0xFF000004});
  AddRaw(tree, 4, "Fifth", 1, 1, {0xFF000005});
  Image image(tree);
  TextureData first;
  ASSERT_TRUE(first.Load(image.reader()));
  TakeMessages();
  ASSERT_EQ(first.Count(), 6);  // the five, then GRASS0 from its file
  EXPECT_TRUE(first.Get(1)->GetName().IsEmpty());

  // Twice round: an empty entry as the save writes it (an empty name, no pixels) reads back empty.
  const TextureData* previous = &first;
  TextureData second;
  TextureData third;
  for (TextureData* next : {&second, &third}) {
    DataTree saved;
    ASSERT_TRUE(previous->Save(saved));
    Image again(saved);
    ASSERT_TRUE(next->Load(again.reader()));
    TakeMessages();
    ASSERT_EQ(next->Count(), first.Count());
    for (int i = 0; i < first.Count(); ++i) {
      SCOPED_TRACE(i);
      const TextureEntry& a = *first.Get(i);
      const TextureEntry& b = *next->Get(i);
      EXPECT_STREQ(b.GetName().CStr(), a.GetName().CStr());
      ASSERT_EQ(b.HasPixels(), a.HasPixels());
      ASSERT_EQ(b.GetWidth(), a.GetWidth());
      ASSERT_EQ(b.GetHeight(), a.GetHeight());
      if (a.HasPixels()) {
        EXPECT_EQ(std::memcmp(a.GetPixels(), b.GetPixels(), static_cast<size_t>(a.GetWidth() * a.GetHeight()) * 4), 0);
      }
      if (!a.GetName().IsEmpty()) {
        EXPECT_EQ(next->Find(qv::BaseNameKey(a.GetName())), i);
      }
    }
    previous = next;
  }
}

// A list cut short by a failing element still gets its required textures, as
// its saved and reloaded form does.
TEST_F(TextureLibraryTest, AFailedListStillGetsTheRequiredTexturesItsReloadGets) {
  WritePng("ROCK0.png", Gradient(2, 2));
  DataTree tree;
  SetCount(tree, 2);
  AddRaw(tree, 0, "Kept", 1, 1, {0xFF000001});
  tree.SetString(Element(1, "Other").c_str(), "no name");
  Image image(tree);
  TextureData library;
  EXPECT_FALSE(library.Load(image.reader()));
  TakeMessages();
  ASSERT_EQ(library.Count(), 2);
  EXPECT_EQ(library.Find("ROCK0"), 1);

  DataTree saved;
  ASSERT_TRUE(library.Save(saved));
  Image again(saved);
  TextureData back;
  EXPECT_TRUE(back.Load(again.reader()));
  TakeMessages();
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Find("KEPT"), 0);
  EXPECT_EQ(back.Find("ROCK0"), 1);
}

TEST_F(TextureLibraryTest, TheFirstElementOfABaseNameWinsWithoutAMessage) {
  WritePng("a/rock0.png", Gradient(2, 2));
  Picture other = Gradient(8, 8);
  qv::texlib_test::MakeParents(work_.RealPath(), "b/ROCK0.bmp");
  ASSERT_TRUE(qv::texlib_test::WriteBmp24(Path("b/ROCK0.bmp"), other));
  DataTree tree;
  SetCount(tree, 2);
  AddFile(tree, 0, Path("a/rock0.png"));
  AddFile(tree, 1, Path("b/ROCK0.bmp"));
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(library.Count(), 1);
  EXPECT_STREQ(library.Get(0)->GetName().CStr(), Path("a/rock0.png").c_str());
  EXPECT_EQ(library.Find("ROCK0"), 0);
}

TEST_F(TextureLibraryTest, RefreshReplacesAnEntryByTheFileOfItsBaseName) {
  qv::texlib_test::MakeParents(work_.RealPath(), "art/x");
  ASSERT_TRUE(qv::texlib_test::WriteJpg(Path("art/grass0.JPG"), Gradient(4, 4)));
  DataTree tree;
  SetCount(tree, 1);
  AddRaw(tree, 0, "C:\\old\\GRASS0.bmp", 1, 1, {0xFF123456});
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.Load(image.reader()));
  std::vector<Message> expected = {{"Duplicate, Overwriting: grass0.JPG", kWarning}};
  for (const char* name : RequiredTextureNames) {
    if (std::string(name) != "GRASS0")
      expected.push_back({std::string("Couldn't find required Texture ") + name, kInvalid});
  }
  EXPECT_EQ(TakeMessages(), expected);
  ASSERT_EQ(library.Count(), 1);
  const TextureEntry* entry = library.Get(0);
  EXPECT_STREQ(entry->GetName().CStr(), Path("art/grass0.JPG").c_str());
  ASSERT_TRUE(entry->HasImage());
  EXPECT_EQ(entry->GetImage()->GetWidth(), 4u);
  // No pixels until the texture cache converts it.
  EXPECT_FALSE(entry->HasPixels());
}

TEST_F(TextureLibraryTest, RequiredTexturesComeFromTheFirstPatternThenTheFirstFind) {
  // ".jpg" is searched before ".png", and a found file shadows later ones of its base name.
  ASSERT_TRUE(qv::texlib_test::WriteJpg(Path("rock0.jpg"), Gradient(2, 2)));
  WritePng("rock0.png", Gradient(16, 16));
  WritePng("deep/down/Blend02.PNG", Gradient(8, 4));
  WritePng("DxutControls.png", Gradient(4, 8));
  WriteBytes("blend01.gif", "not a gif at all");
  DataTree tree;
  SetCount(tree, 0);
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.Load(image.reader()));
  EXPECT_EQ(TakeMessages(),
            (std::vector<Message>{
                {"Couldn't find required Texture GRASS0", kInvalid},
                {"Couldn't find required Texture BLEND00", kInvalid},
                {"Couldn't load Texture " + Path("blend01.gif") + " (File is not a GIF image)", kInvalid},
                {"Couldn't find required Texture BLEND03", kInvalid},
            }));
  ASSERT_EQ(library.Count(), 3);
  EXPECT_STREQ(library.Get(0)->GetName().CStr(), Path("rock0.jpg").c_str());
  EXPECT_STREQ(library.Get(1)->GetName().CStr(), Path("deep/down/Blend02.PNG").c_str());
  EXPECT_STREQ(library.Get(2)->GetName().CStr(), Path("DxutControls.png").c_str());
  EXPECT_EQ(library.Find("BLEND02"), 1);
  EXPECT_EQ(library.Find("DXUTCONTROLS"), 2);
  EXPECT_EQ(library.Get(0)->GetImage()->GetWidth(), 2u);
}

TEST_F(TextureLibraryTest, RequiredTexturesAlreadyInTheLibraryAreNotLoadedAgain) {
  DataTree tree;
  SetCount(tree, 7);
  int i = 0;
  for (const char* name : RequiredTextureNames) AddRaw(tree, i++, name, 1, 1, {0xFFFFFFFF});
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.Load(image.reader()));
  // Only the refresh pass reports: one message per entry without a file.
  EXPECT_EQ(TakeMessages(), NoRequiredFiles());
  EXPECT_EQ(library.Count(), 7);
}

TEST_F(TextureLibraryTest, FileTextureIsRelocatedUnderTheWorkingDirectory) {
  WritePng("pics/Wall.png", Gradient(3, 5));
  // Recorded on another machine: the scratch directory's own name anchors the tail.
  const std::string base = work_.RealPath().substr(work_.RealPath().rfind('/') + 1);
  DataTree tree;
  SetCount(tree, 1);
  AddFile(tree, 0, "D:\\other\\machine\\" + base + "\\PICS\\wall.png");
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(library.Count(), 1);
  const TextureEntry* entry = library.Get(0);
  // The name becomes the relocated full path; the pixels are converted at once.
  EXPECT_EQ(std::string(entry->GetName().CStr()).substr(0, work_.RealPath().size()), work_.RealPath());
  EXPECT_EQ(entry->GetWidth(), 4);
  EXPECT_EQ(entry->GetHeight(), 8);
  EXPECT_EQ(library.Find("WALL"), 0);
}

TEST_F(TextureLibraryTest, FailingFileTexturesEndTheListAndKeepTheEntriesBefore) {
  WriteBytes("notes.dds", "dds");
  WriteBytes("broken.png", "\x89PNG but not really");
  WriteBytes("other.png", "GIF89a");
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"C:\\nowhere\\nothere.png", "Missing texture file: nothere.png"},
      {Path("notes.dds"), "Unsupported File Type"},
      {Path("other.png"),
       "Level file not valid--Couldn't load Texture " + Path("other.png") + " (File is not a PNG image)"},
      {Path("broken.png"),
       "Level file not valid--Couldn't load Texture " + Path("broken.png") + " (Error reading the PNG file.)"},
  };
  for (const auto& c : cases) {
    DataTree tree;
    SetCount(tree, 3);
    AddRaw(tree, 0, "Before", 1, 1, {0xFF000000});
    AddFile(tree, 1, c.name);
    AddRaw(tree, 2, "After", 1, 1, {0xFF000000});
    Image image(tree);
    TextureData library;
    EXPECT_FALSE(library.Load(image.reader()));
    // The required textures are still looked for, after a refresh of the entry read.
    EXPECT_EQ(TakeMessages(), Concat({{c.message, kInvalid},
                                      {"TextureList element not found under TextureData", kMissing},
                                      {"Couldn't find required Texture Before", kInvalid}},
                                     NoRequiredFiles()));
    ASSERT_EQ(library.Count(), 1);
    EXPECT_STREQ(library.Get(0)->GetName().CStr(), "Before");
  }
  // A file element without a name.
  DataTree tree;
  SetCount(tree, 1);
  tree.SetNumber(Element(0, "Other").c_str(), 1);
  Image image(tree);
  TextureData library;
  EXPECT_FALSE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"Level file not valid--Texture number not found", kInvalid}}));
}

// Raw textures are file input: widths and heights are checked against the blob.
TEST_F(TextureLibraryTest, BrokenRawTexturesFailWithTheirMessages) {
  enum Leave { kNothing, kWidth, kHeight, kName };
  const struct {
    Leave leaveOut;
    double width, height;
    size_t blobValues;
    const char* message;
  } cases[] = {
      {kWidth, 2, 2, 4, "Missing width in texture data"},
      {kHeight, 2, 2, 4, "Missing height in texture data"},
      {kName, 2, 2, 4, "Level file not valid--Texture number not found"},
      {kNothing, 2, 2, 3, "Raw Texture Data could not be converted into bitmap"},          // blob too short
      {kNothing, 0, 2, 0, "Raw Texture Data could not be converted into bitmap"},          // no pixels
      {kNothing, -2, -2, 4, "Raw Texture Data could not be converted into bitmap"},        // negative sizes
      {kNothing, 65536, 65536, 4, "Raw Texture Data could not be converted into bitmap"},  // 2^34 bytes claimed
      {kNothing, 1e10, 1, 4, "Missing width in texture data"},                             // not an int
      {kNothing, std::numeric_limits<double>::quiet_NaN(), 1, 4, "Missing width in texture data"},
  };
  for (const auto& c : cases) {
    DataTree tree;
    SetCount(tree, 1);
    if (c.leaveOut != kName) tree.SetString(Element(0, "Name").c_str(), "Raw");
    if (c.leaveOut != kWidth) tree.SetNumber(Element(0, "RawDataWidth").c_str(), c.width);
    if (c.leaveOut != kHeight) tree.SetNumber(Element(0, "RawDataHeight").c_str(), c.height);
    const std::vector<uint32_t> blob(c.blobValues, 0xFFABCDEF);
    tree.SetBlob(Element(0, "RawDataARGB").c_str(), blob.data(), static_cast<uint32_t>(blob.size() * 4));
    Image image(tree);
    TextureData library;
    EXPECT_FALSE(library.ReadList(image.reader(), "TextureData\\TextureList")) << c.message;
    EXPECT_EQ(TakeMessages(), (std::vector<Message>{{c.message, kInvalid}}));
    EXPECT_EQ(library.Count(), 0);
  }
}

TEST_F(TextureLibraryTest, ALongerBlobKeepsTheClaimedPixelsOnly) {
  DataTree tree;
  SetCount(tree, 1);
  tree.SetString(Element(0, "Name").c_str(), "Raw");
  tree.SetNumber(Element(0, "RawDataWidth").c_str(), 1);
  tree.SetNumber(Element(0, "RawDataHeight").c_str(), 2);
  const std::vector<uint32_t> blob = {1, 2, 3};
  tree.SetBlob(Element(0, "RawDataARGB").c_str(), blob.data(), 12);
  Image image(tree);
  TextureData library;
  ASSERT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  DataTree saved;
  library.Save(saved);
  Image again(saved);
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(again.reader().GetBlob(Element(0, "RawDataARGB").c_str(), data, size));
  EXPECT_EQ(size, 8u);
}

TEST_F(TextureLibraryTest, ADamagedElementTableFails) {
  DataTree tree;
  SetCount(tree, 2);
  AddRaw(tree, 0, "Good", 1, 1, {0xFF000000});
  AddRaw(tree, 1, "Bad", 1, 1, {0xFF000000});
  Image image(tree);
  // Point element {1}'s named-entry array past the end of the file.
  qv::DataEntry entry;
  ASSERT_TRUE(image.reader().FindEntry(Element(1, "").substr(0, Element(1, "").size() - 1).c_str(), entry));
  ASSERT_EQ(entry.type, static_cast<uint32_t>(DataValueType::Table));
  std::vector<uint8_t> damaged = image.bytes();
  qv::StoreU32LE(damaged.data() + entry.offset + 4, 0xFFFFFF00u);
  Image bad(damaged);
  TextureData library;
  EXPECT_FALSE(library.Load(bad.reader()));
  EXPECT_EQ(TakeMessages(), Concat({{"Level file not valid--Texture information incorrect", kInvalid},
                                    {"TextureList element not found under TextureData", kMissing},
                                    {"Couldn't find required Texture Good", kInvalid}},
                                   NoRequiredFiles()));
  EXPECT_EQ(library.Count(), 1);
}

TEST_F(TextureLibraryTest, ACountTheFileCannotHoldIsRefusedAtOnce) {
  for (double count : {2147483647.0, 1e6}) {
    DataTree tree;
    SetCount(tree, count);
    AddRaw(tree, 0, "Only", 1, 1, {0xFF000000});
    Image image(tree);
    TextureData library;
    EXPECT_FALSE(library.Load(image.reader()));
    EXPECT_EQ(TakeMessages(), Concat({{"Level file not valid--Texture information incorrect", kInvalid},
                                      {"TextureList element not found under TextureData", kMissing}},
                                     NoRequiredFiles()));
    EXPECT_EQ(library.Count(), 0);
  }
  // Negative and unreadable counts read as no elements.
  for (double count : {-5.0, std::numeric_limits<double>::quiet_NaN()}) {
    DataTree tree;
    SetCount(tree, count);
    Image image(tree);
    TextureData library;
    EXPECT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
    EXPECT_EQ(library.Count(), 0);
  }
}

TEST_F(TextureLibraryTest, AddTextureReplacesByBaseNameAndWarnsWithTheFileName) {
  TextureData library;
  auto make = [](const char* name) {
    CountedPtr<TextureEntry> e = CountedPtr<TextureEntry>::Create();
    e->SetImage(name, std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP));
    return e;
  };
  library.AddTexture(make("grass0"));
  library.AddTexture(make("/maps/Rock0.bmp"));
  EXPECT_TRUE(TakeMessages().empty());
  CountedPtr<TextureEntry> replacement = make("C:\\new\\GRASS0.tif");
  library.AddTexture(replacement);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{"Duplicate, Overwriting: GRASS0.tif", kWarning}}));
  ASSERT_EQ(library.Count(), 2);
  EXPECT_EQ(library.Get(0), replacement.Get());
  EXPECT_EQ(library.Find("GRASS0"), 0);
  EXPECT_EQ(library.Find("ROCK0"), 1);
  EXPECT_EQ(replacement->ReferenceCount(), 2u);  // ours and the library's

  library.Clear();
  EXPECT_EQ(library.Count(), 0);
  EXPECT_EQ(library.Find("GRASS0"), -1);
  EXPECT_EQ(library.NameIndex().Buckets().Count(), StringHashMap::kBucketCount);
  EXPECT_EQ(replacement->ReferenceCount(), 1u);
  library.AddTexture(make("grass0.png"));
  EXPECT_EQ(library.Find("GRASS0"), 0);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureLibraryTest, ReadingStepsTheProgressMeterAndClosesIt) {
  DataTree tree;
  SetCount(tree, 2);
  AddRaw(tree, 0, "A", 1, 1, {0});
  AddRaw(tree, 1, "B", 1, 1, {0});
  Image image(tree);
  TextureData library;
  ProgressMeter::Instance().Reset();
  ASSERT_TRUE(library.ReadList(image.reader(), "TextureData\\TextureList"));
  EXPECT_EQ(ProgressMeter::Instance().Level(), 0);
  EXPECT_EQ(ProgressMeter::Instance().Value(), 0.0f);
}

}  // namespace
