/*
 * Tests PathName, which splits a text into a prefix (root "/", a drive, a UNC "//server/share" or
 * a volume "name|"), a drive-relative flag, directory components and a file name, and rebuilds it
 * with forward slashes. Relative texts are placed under the working directory at construction. The
 * helpers for splitting, joining and changing directory are covered too, along with relocating a
 * stored absolute name onto a file under the working directory and FileLocator's read and write
 * resolution. Tests that chdir hold a CurrentDirGuard and build files in a TempDir.
 */
#include "foundation/path_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/file_locator.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::TempDir;

// Builds a SharedString from the std::string's c_str.
SharedString S(const std::string& text) { return SharedString(text.c_str()); }

// Copies each component in order so whole lists can be compared with one EXPECT_EQ.
std::vector<std::string> Components(const PathName& path) {
  std::vector<std::string> out;
  for (int i = 0; i < path.GetComponents().Count(); ++i) out.push_back(path.GetComponents().At(i).CStr());
  return out;
}

// One parse expectation: the input text, then the prefix, the drive-relative flag, the components,
// the file name and the ToString result it must give.
struct ParseCase {
  std::string text;
  std::string prefix;
  uint32_t driveRelative;
  std::vector<std::string> components;
  std::string fileName;
  std::string rebuilt;
};

void ExpectParse(const ParseCase& c) {
  // The cases run in one loop, so the trace tags each failure with the input text.
  SCOPED_TRACE(c.text);
  const PathName path(S(c.text));
  EXPECT_STREQ(path.GetPrefix().CStr(), c.prefix.c_str());
  EXPECT_EQ(path.GetDriveRelative(), c.driveRelative);
  EXPECT_EQ(Components(path), c.components);
  EXPECT_STREQ(path.GetFileName().CStr(), c.fileName.c_str());
  EXPECT_STREQ(path.ToString().CStr(), c.rebuilt.c_str());
}

TEST(PathNameTest, ParsesAbsoluteDriveUncAndVolumeTexts) {
  // A text that ends in a separator gets the file name "*.*". "C:file" is the only drive-relative
  // case. A volume rebuilds with "/" after the bar even when the input had none. Backslashes never
  // survive the rebuild.
  const ParseCase cases[] = {
      {"/a/b.txt", "/", 0, {"a"}, "b.txt", "/a/b.txt"},
      {"\\a\\b\\c.fx", "/", 0, {"a", "b"}, "c.fx", "/a/b/c.fx"},
      {"/a\\b/c", "/", 0, {"a", "b"}, "c", "/a/b/c"},
      {"/", "/", 0, {}, "*.*", "/*.*"},
      {"/maps/", "/", 0, {"maps"}, "*.*", "/maps/*.*"},
      {"C:/a/b.txt", "C:", 0, {"a"}, "b.txt", "C:/a/b.txt"},
      {"C:\\maps\\grass0.jpg", "C:", 0, {"maps"}, "grass0.jpg", "C:/maps/grass0.jpg"},
      {"C:file", "C:", 1, {}, "file", "C:file"},
      {"\\\\server\\share\\dir\\f.txt", "//server/share", 0, {"dir"}, "f.txt", "//server/share/dir/f.txt"},
      {"name|\\A\\B\\Key", "name|", 0, {"A", "B"}, "Key", "name|/A/B/Key"},
      {"name|Key", "name|", 0, {}, "Key", "name|/Key"},
      {"dummy|{3}\\Grid\\{0}", "dummy|", 0, {"{3}", "Grid"}, "{0}", "dummy|/{3}/Grid/{0}"},
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

TEST(PathNameTest, TextsThatDoNotParseGiveTheEmptyPath) {
  // These fail to parse because of a doubled separator (an empty component), empty text, or a UNC
  // prefix with nothing after the share. Every accessor must then give empty results, not partial
  // ones.
  for (const char* text : {"", "/a//b.txt", "C:\\a\\\\b", "name|A\\\\Key", "\\\\server", "\\\\server\\share",
                           "//", "dummy|\\\\x"}) {
    SCOPED_TRACE(text);
    const PathName path(S(text));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_TRUE(path.ToString().IsEmpty());
    EXPECT_TRUE(path.GetDirectory().IsEmpty());
    EXPECT_EQ(path.GetComponents().Count(), 0);
    EXPECT_TRUE(path.GetFileName().IsEmpty());
  }
}

TEST(PathNameTest, RelativeTextsGoUnderTheCurrentDirectory) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("work"));
  // Relative texts are resolved against the directory that is current when the PathName is built,
  // so the chdir must come first.
  ASSERT_EQ(chdir((dir / "work").c_str()), 0);
  const std::string base = dir / "work";
  EXPECT_STREQ(PathName(S("sub\\f.txt")).ToString().CStr(), (base + "/sub/f.txt").c_str());
  EXPECT_STREQ(PathName(S("sub/f.txt")).GetDirectory().CStr(), (base + "/sub/").c_str());
  EXPECT_STREQ(PathName(S("f.txt")).ToString().CStr(), (base + "/f.txt").c_str());
  // A trailing separator makes "Assets" a directory and supplies the "*.*" file name.
  EXPECT_STREQ(PathName(S("Assets\\")).ToString().CStr(), (base + "/Assets/*.*").c_str());
  EXPECT_TRUE(PathName(S("a\\\\b")).IsEmpty());
  // With "/" as the working directory, "f.txt" must become "/f.txt" and not "//f.txt".
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_STREQ(PathName(S("f.txt")).ToString().CStr(), "/f.txt");
}

TEST(PathNameTest, ExtensionAndBaseName) {
  struct Case {
    const char* text;
    const char* extension;
    const char* base;
  };
  // The extension is the text after the last dot. "name." gives an empty extension and base
  // "name". ".hidden" gives extension "hidden" and an empty base, so a leading dot gets no special
  // handling.
  const Case cases[] = {
      {"/d/archive.tar.gz", "gz", "archive.tar"},
      {"/d/README", "", "README"},
      {"C:\\maps\\grass0.jpg", "jpg", "grass0"},
      {"UI\\DXUTControls.dds", "dds", "DXUTControls"},
      {"/d/name.", "", "name"},
      {"/d/.hidden", "hidden", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PathName path(S(c.text));
    EXPECT_STREQ(path.GetExtension().CStr(), c.extension);
    EXPECT_STREQ(path.GetBaseName().CStr(), c.base);
  }
}

TEST(PathNameTest, CopiesAreIndependent) {
  PathName a(S("/x/y/z.txt"));
  // The copy is taken before a is changed; b keeping the old name shows the two share no
  // components. The assignment at the end copies the change across.
  PathName b = a;
  a.SetFileName(S("other"));
  EXPECT_STREQ(b.ToString().CStr(), "/x/y/z.txt");
  EXPECT_STREQ(a.ToString().CStr(), "/x/y/other");
  b = a;
  EXPECT_STREQ(b.ToString().CStr(), "/x/y/other");
}

TEST(PathHelpersTest, SplitAndJoin) {
  ChunkedArray<SharedString> parts;
  // A leading separator gives an empty first part and a trailing one adds no empty last part; both
  // separator kinds split, giving 4 parts here.
  SplitPath(S("/work/demo\\Assets/"), parts);
  ASSERT_EQ(parts.Count(), 4);
  EXPECT_STREQ(parts.At(0).CStr(), "");
  EXPECT_STREQ(parts.At(1).CStr(), "work");
  EXPECT_STREQ(parts.At(2).CStr(), "demo");
  EXPECT_STREQ(parts.At(3).CStr(), "Assets");
  parts.Clear();
  // The doubled separator keeps an empty middle part, so "a//b" splits into 3.
  SplitPath(S("a//b"), parts);
  EXPECT_EQ(parts.Count(), 3);

  // JoinPaths trims the separator on each side of the seam and puts one back, keeping a backslash
  // when the left side ended in one. An empty left side gives the right side with no leading
  // separator. JoinDirectory always ends in "/", so two empty texts give "/".
  EXPECT_STREQ(JoinPaths(S("a"), S("b")).CStr(), "a/b");
  EXPECT_STREQ(JoinPaths(S("a/"), S("/b")).CStr(), "a/b");
  EXPECT_STREQ(JoinPaths(S("a\\"), S("\\b")).CStr(), "a\\b");
  EXPECT_STREQ(JoinPaths(S(""), S("/b")).CStr(), "b");
  EXPECT_STREQ(JoinDirectory(S(""), S("")).CStr(), "/");
  EXPECT_STREQ(JoinDirectory(S("/"), S("work")).CStr(), "/work/");
  EXPECT_STREQ(JoinDirectory(S("/work/"), S("demo/")).CStr(), "/work/demo/");
}

TEST(PathHelpersTest, CurrentDirectoryTextAndChange) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("Assets"));
  ASSERT_TRUE(ChangeCurrentDirectory(S(dir.Path())));
  SharedString text("unchanged");
  // The text starts non-empty so the check proves it was overwritten.
  GetCurrentDirectoryText(text);
  EXPECT_STREQ(text.CStr(), dir.Path().c_str());
  // The lowercase "assets" still enters "Assets", and the working directory then reads with the
  // spelling on disk.
  EXPECT_TRUE(ChangeCurrentDirectory(S("assets")));
  EXPECT_EQ(qv::test::CurrentDir(), dir / "Assets");
  // A failed change returns false and leaves the working directory where it was.
  EXPECT_FALSE(ChangeCurrentDirectory(S("missing")));
  EXPECT_EQ(qv::test::CurrentDir(), dir / "Assets");
}

// A name stored on another machine finds the same file under the current
// directory by its tail.
TEST(PathNameTest, RelocatesAStoredAbsoluteNameUnderTheCurrentDirectory) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("demo/Assets/t.png", "png"));
  ASSERT_TRUE(dir.WriteFile("demo/Assets/Textures/Grass0.JPG", "jpg"));
  ASSERT_EQ(chdir((dir / "demo/Assets").c_str()), 0);
  struct Case {
    const char* stored;
    std::string expected;
  };
  // Relocation matches a trailing part of the stored name against the working directory without
  // regard to case. The result keeps the working directory's spelling up to the matched directory
  // and the stored spelling for the rest. For example, "assets\textures\grass0.jpg" maps onto
  // demo/Assets and then "textures/grass0.jpg", even though the disk holds Textures/Grass0.JPG.
  const Case cases[] = {
      {"X:\\old\\Assets\\t.png", dir / "demo/Assets/t.png"},
      {"C:\\maps\\assets\\textures\\grass0.jpg", dir / "demo/Assets/textures/grass0.jpg"},
      {"/home/someone/demo/assets/T.PNG", dir / "demo/Assets/T.PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PathName path(S(c.stored));
    EXPECT_TRUE(path.RelocateUnderCurrentDirectory());
    EXPECT_STREQ(path.ToString().CStr(), c.expected.c_str());
  }
  // A name that exists as it stands is kept as it is.
  PathName here(S(dir / "demo/Assets/t.png"));
  EXPECT_TRUE(here.RelocateUnderCurrentDirectory());
  EXPECT_STREQ(here.ToString().CStr(), (dir / "demo/Assets/t.png").c_str());
  // Nothing matches: false, path unchanged.
  PathName missing(S("X:\\old\\Other\\none.png"));
  EXPECT_FALSE(missing.RelocateUnderCurrentDirectory());
  // When nothing matches, the path keeps its parsed form, which is rebuilt with forward slashes.
  EXPECT_STREQ(missing.ToString().CStr(), "X:/old/Other/none.png");
}

TEST(FileLocatorTest, PlainNamesPassAndVolumesFindNothing) {
  FileLocator& locator = FileLocator::Instance();
  EXPECT_EQ(&locator, &FileLocator::Instance());
  ChunkedArray<SharedString> list;
  // A plain relative name comes back unchanged as the only candidate, while a volume name gives
  // none.
  locator.Candidates(list, S("Assets\\x.fx"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.At(0).CStr(), "Assets\\x.fx");
  list.Clear();
  locator.Candidates(list, S("dummy|\\A\\B"));
  EXPECT_EQ(list.Count(), 0);

  // The output starts non-empty so the empty results below prove ResolveForWriting clears it. A
  // parsable name comes back rebuilt with '/', while a volume name or a doubled separator gives
  // empty text.
  SharedString out("x");
  locator.ResolveForWriting(out, S("/a/b\\c.bin"));
  EXPECT_STREQ(out.CStr(), "/a/b/c.bin");
  locator.ResolveForWriting(out, S("vol|x.bin"));
  EXPECT_TRUE(out.IsEmpty());
  locator.ResolveForWriting(out, S("/a//c.bin"));
  EXPECT_TRUE(out.IsEmpty());
}

TEST(FileLocatorTest, ReadingFindsFilesOrDirectoriesAsAsked) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Assets/Effects/MaterialTextureLight.fx", "fx"));
  FileLocator& locator = FileLocator::Instance();
  SharedString out;
  // The last argument asks for a directory when true and a file when false. The directories keep
  // the asked spelling and the final name takes its spelling on disk: "materialtexturelight.FX"
  // comes back as "MaterialTextureLight.fx" and "EFFECTS" as "Effects".
  locator.ResolveForReading(out, S(dir.Path() + "\\assets\\effects\\materialtexturelight.FX"), false);
  EXPECT_STREQ(out.CStr(), (dir / "assets/effects/MaterialTextureLight.fx").c_str());
  locator.ResolveForReading(out, S(dir / "Assets/Effects"), false);
  EXPECT_TRUE(out.IsEmpty());  // only a directory
  locator.ResolveForReading(out, S(dir / "assets/EFFECTS"), true);
  EXPECT_STREQ(out.CStr(), (dir / "assets/Effects").c_str());
  locator.ResolveForReading(out, S(dir / "Assets/Effects/missing.fx"), false);
  EXPECT_TRUE(out.IsEmpty());
  locator.ResolveForReading(out, S("vol|Assets"), true);
  EXPECT_TRUE(out.IsEmpty());
}

}  // namespace
