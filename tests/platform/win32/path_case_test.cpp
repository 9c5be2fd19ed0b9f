/*
 * Tests the case-insensitive path layer: Windows-style pattern matching, the name order used for
 * listings, resolving each component to its on-disk spelling, following link chains, and FOpen and
 * CreateFileA on top of that resolution. Resolution runs against real files in a TempDir, so every
 * expected string is a spelling found on disk. When two entries differ only in case, an exact
 * spelling wins; otherwise the first in listing order is taken.
 */
#include "platform/win32/path_case.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win32/file_io.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::PathExists;
using qv::test::TempDir;

// '*.*' also matches names with no dot, including '..'. '?' stands for exactly one character. A
// pattern must cover the whole name, so demo.qvlm.bak fails *.QVLM.
TEST(FilePatternTest, MatchesLikeWindowsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.QVLM", "UserScenario.qvlm", true},
      {"*.QVLM", "demo.QVLM", true},
      {"*.QVLM", "demo.qvlm.bak", false},
      {"*.jpg", "grass0.JPG", true},
      {"*.jpg", "grass0.jpeg", false},
      {"*.fx", "MaterialTextureLight.fx", true},
      {"*.fx", "fx", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.*", "..", true},
      {"*", "anything", true},
      {"QVL?.TMP", "qvl1.tmp", true},
      {"QVL?.TMP", "QVL12.TMP", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"grass0.*", "grass0", true},  // ".*" also matches no extension
      {"grass0.*", "grass0.png", true},
      {"grass0.*", "grass01", false},
      {"Key", "KEY", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::MatchFilePattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// Names are compared upper-cased first. Only equal upper-cased names fall back to the bytes, where
// 'A' (0x41) sorts before 'a' (0x61).
TEST(FileNameOrderTest, SortsByUpperCasedNamesAsNtfsDoes) {
  EXPECT_TRUE(qv::FileNameLess("alpha", "Beta"));
  EXPECT_TRUE(qv::FileNameLess("Alpha", "beta"));
  EXPECT_TRUE(qv::FileNameLess("Z", "_x"));  // '_' sorts after the letters when upper-cased
  EXPECT_TRUE(qv::FileNameLess("ab", "abc"));
  EXPECT_TRUE(qv::FileNameLess("ABC", "abc"));  // ties by the exact bytes
  EXPECT_FALSE(qv::FileNameLess("abc", "abc"));
}

// Backslashes come back as '/', a doubled separator is collapsed and a trailing one is kept. Once
// one component is missing, every later component keeps the given spelling, as nothere/Assets
// shows.
TEST(ResolvePathCaseTest, FindsComponentsInAnyCaseWithEitherSeparator) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Assets/Effects/MaterialTextureLight.fx", "fx"));
  ASSERT_TRUE(dir.WriteFile("UI/DXUTControls.dds", "dds"));
  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      {dir.Path() + "\\Assets\\Effects\\MaterialTextureLight.fx", dir / "Assets/Effects/MaterialTextureLight.fx"},
      {dir / "assets/EFFECTS/materialtexturelight.FX", dir / "Assets/Effects/MaterialTextureLight.fx"},
      {dir / "ui\\dxutcontrols.DDS", dir / "UI/DXUTControls.dds"},
      // Missing pieces keep the caller's spelling from there on.
      {dir / "assets/NewFile.txt", dir / "Assets/NewFile.txt"},
      {dir / "nothere/Assets", dir / "nothere/Assets"},
      {dir / "assets//effects/", dir / "Assets/Effects/"},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::ResolvePathCase(c.given), c.expected) << c.given;
}

TEST(ResolvePathCaseTest, RelativeNamesResolveAgainstTheCurrentDirectory) {
  // Declared before dir, so it outlives dir and puts the working directory back for the tests that
  // follow.
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Assets/Effects/MaterialTextureLight.fx", "fx"));
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  EXPECT_EQ(qv::ResolvePathCase("Assets\\Effects\\MaterialTextureLight.fx"), "Assets/Effects/MaterialTextureLight.fx");
  EXPECT_EQ(qv::ResolvePathCase("assets\\effects\\materialtexturelight.fx"), "Assets/Effects/MaterialTextureLight.fx");
  // '.' and '..' are kept as written and each named component is still resolved, so both spellings
  // of assets become Assets.
  EXPECT_EQ(qv::ResolvePathCase("./ASSETS/../assets"), "./Assets/../Assets");
}

// With both files present, each exact spelling finds its own file. Readme.Txt matches neither
// exactly and takes README.TXT, which the byte tie-break lists first.
TEST(ResolvePathCaseTest, AnExactSpellingWinsOverAFoldedOne) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("readme.txt", "lower"));
  ASSERT_TRUE(dir.WriteFile("README.TXT", "upper"));
  EXPECT_EQ(qv::ResolvePathCase(dir / "readme.txt"), dir / "readme.txt");
  EXPECT_EQ(qv::ResolvePathCase(dir / "README.TXT"), dir / "README.TXT");
  // Neither spelling given: the first in listing order.
  EXPECT_EQ(qv::ResolvePathCase(dir / "Readme.Txt"), dir / "README.TXT");
}

// CREATE_ALWAYS under another case must truncate and rewrite UserScenario.qvlm instead of adding a
// second file. PathExists uses lstat, so not even a link under the new spelling may appear.
TEST(ResolvePathCaseTest, CreatingInAnyCaseReusesTheExistingFile) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("UserScenario.qvlm", "old"));
  HANDLE h = CreateFileA((dir / "USERSCENARIO.QVLM").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "new", 3, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(qv::test::ReadWholeFile(dir / "UserScenario.qvlm"), "new");
  EXPECT_FALSE(PathExists(dir / "USERSCENARIO.QVLM"));
}

// A name ends at the file its chain of links finally names; relative links
// count from their own folder; a name spelled in another case is found first.
TEST(FollowLinksTest, EndsAtTheFileALinkChainNames) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("maps"));
  ASSERT_TRUE(dir.WriteFile("maps/Real.qvlm", "x"));
  // Relative link targets count from the link's own folder: Mid.qvlm names maps/Real.qvlm, and
  // Saved.qvlm reaches that file through Mid.
  ASSERT_EQ(symlink("Real.qvlm", (dir / "maps/Mid.qvlm").c_str()), 0);
  ASSERT_EQ(symlink("maps/Mid.qvlm", (dir / "Saved.qvlm").c_str()), 0);
  ASSERT_EQ(symlink((dir / "maps/Real.qvlm").c_str(), (dir / "Absolute.qvlm").c_str()), 0);
  ASSERT_EQ(symlink("maps/Absent.qvlm", (dir / "Dangling.qvlm").c_str()), 0);
  ASSERT_EQ(symlink("LoopB.qvlm", (dir / "LoopA.qvlm").c_str()), 0);
  ASSERT_EQ(symlink("LoopA.qvlm", (dir / "LoopB.qvlm").c_str()), 0);
  struct Case {
    const char* name;
    std::string end;  // empty: fails
    int error;
  };
  // New.qvlm does not exist and comes back as given. A link to a missing file fails with ENOENT,
  // and the LoopA/LoopB cycle fails with ELOOP.
  const Case cases[] = {
      {"maps/Real.qvlm", dir / "maps/Real.qvlm", 0},
      {"Saved.qvlm", dir / "maps/Real.qvlm", 0},
      {"SAVED.QVLM", dir / "maps/Real.qvlm", 0},
      {"Absolute.qvlm", dir / "maps/Real.qvlm", 0},
      {"New.qvlm", dir / "New.qvlm", 0},
      {"Dangling.qvlm", "", ENOENT},
      {"LoopA.qvlm", "", ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel shows that a failing call leaves the output string untouched.
    std::string end = "unchanged";
    // Cleared so that a stale errno cannot satisfy the check of a failing case.
    errno = 0;
    const bool followed = qv::FollowLinks(dir / c.name, &end);
    EXPECT_EQ(followed, !c.end.empty());
    if (followed) {
      EXPECT_EQ(end, c.end);
    } else {
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(end, "unchanged");
    }
  }
}

TEST(FOpenTest, ResolvesCaseAndRefusesDirectoriesAndReadOnlyWrites) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Data/File.txt", "abc"));
  // Mixed case and a backslash still open Data/File.txt for reading.
  FILE* f = qv::FOpen((dir / "data\\file.TXT").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, 3, f), 3u);
  EXPECT_STREQ(buffer, "abc");
  std::fclose(f);

  // A directory is refused with EISDIR. A missing file only needs a null result.
  EXPECT_EQ(qv::FOpen((dir / "data").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(qv::FOpen((dir / "missing").c_str(), "r"), nullptr);

  ASSERT_EQ(chmod((dir / "Data/File.txt").c_str(), 0444), 0);
  // Opening a read-only file for writing fails without truncating it, and reading it still works.
  EXPECT_EQ(qv::FOpen((dir / "Data/File.txt").c_str(), "w"), nullptr);
  EXPECT_EQ(qv::test::ReadWholeFile(dir / "Data/File.txt"), "abc");
  f = qv::FOpen((dir / "Data/File.txt").c_str(), "r");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) std::fclose(f);
}

TEST(WideConversionTest, MatchesTheStringTypesConversion) {
  EXPECT_EQ(qv::Utf8FromWide(u"a\u00e9\u20ac"), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(qv::WideFromUtf8("a\xC3\xA9\xE2\x82\xAC"), u"a\u00e9\u20ac");
  // A four-byte UTF-8 sequence comes back as four U+FFFD units, not as a surrogate pair.
  EXPECT_EQ(qv::WideFromUtf8("\xF0\x9F\x98\x80"), std::u16string(4, u'\xFFFD'));
  // A null wide string converts to an empty string.
  EXPECT_EQ(qv::Utf8FromWide(nullptr), "");
}

}  // namespace
