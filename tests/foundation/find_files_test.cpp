/*
 * Tests how files matching a pattern are listed in one folder with ListFiles and gathered from a
 * whole tree with FindFiles. ListFiles fills entries carrying a name, a full path and a write
 * time, sorted by name. FindFiles appends full paths. Most tests chdir into a temporary folder and
 * pass relative paths, so each keeps a CurrentDirGuard and checks that the call put the current
 * directory back. A failing call must leave entries already in the output list as they were.
 */
#include "foundation/find_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/path_name.h"
#include "tests/platform/win32/other_user.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::TempDir;

SharedString S(const std::string& text) { return SharedString(text.c_str()); }

// Copies each entry's C string into a std::vector, so a whole result compares in one EXPECT_EQ and
// a mismatch prints every path.
std::vector<std::string> Paths(const ChunkedArray<SharedString>& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.At(i).CStr());
  return out;
}

TEST(ListFilesTest, ListsMatchingFilesSortedAndRestoresTheDirectory) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  for (const char* name : {"zeta.QVLM", "UserScenario.qvlm", "Alpha.qvlm", "notes.txt"}) {
    ASSERT_TRUE(dir.WriteFile(name, "x"));
  }
  ASSERT_TRUE(dir.MakeDir("folder.qvlm"));
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  ChunkedArray<FileListEntry> list;
  // "*.QVLM" also matches the lower-case ".qvlm" names, so matching ignores case. notes.txt and
  // the folder folder.qvlm are left out, which gives the count of 3.
  ASSERT_TRUE(ListFiles(S("."), S("*.QVLM"), list));
  EXPECT_EQ(qv::test::CurrentDir(), dir.Path());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_STREQ(list.At(0).fileName.CStr(), "Alpha.qvlm");
  EXPECT_STREQ(list.At(1).fileName.CStr(), "UserScenario.qvlm");
  EXPECT_STREQ(list.At(2).fileName.CStr(), "zeta.QVLM");
  EXPECT_STREQ(list.At(0).fullPath.CStr(), (dir / "Alpha.qvlm").c_str());
  // The existing comment says this value marks 1970 on lastWriteTime's scale, so a zero or unset
  // time fails the check.
  EXPECT_GT(list.At(0).lastWriteTime, 116444736000000000ull);  // after 1970
}

TEST(ListFilesTest, AMissingDirectoryFailsAndLeavesTheListAlone) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("a.fx", "x"));
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  ChunkedArray<FileListEntry> list;
  ASSERT_TRUE(ListFiles(S("."), S("*.fx"), list));
  // The entry from the first call is kept rather than cleared, so the count stays at 1.
  EXPECT_FALSE(ListFiles(S("missing"), S("*.fx"), list));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(qv::test::CurrentDir(), dir.Path());
  EXPECT_TRUE(ListFiles(S("."), S("*.none"), list));  // no match is not a failure
  EXPECT_EQ(list.Count(), 1);
}

// A directory that may be entered but not read is no empty directory: the listing fails and
// the current directory is put back. Only root can play another user (root reads everything).
TEST(ListFilesTest, ADirectoryThatCannotBeReadFails) {
  if (!qv::test::CanRunAsOtherUser()) GTEST_SKIP() << "only root can play another user";
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("locked"));
  ASSERT_TRUE(dir.WriteFile("locked/a.QVLM", "x"));
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  // With mode 0311, everyone but the owner may enter the folder but not read it. Root reads
  // regardless, hence the run as another user.
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0311), 0);
  EXPECT_EQ(qv::test::RunAsOtherUser([&] {
              ASSERT_EQ(chdir(dir.Path().c_str()), 0);
              ChunkedArray<FileListEntry> list;
              EXPECT_FALSE(ListFiles(S("locked"), S("*.QVLM"), list));
              EXPECT_EQ(list.Count(), 0);
              EXPECT_EQ(qv::test::CurrentDir(), dir.Path());
            }),
            0);
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0755), 0);
}

TEST(FindFilesTest, WalksTheWholeTreeDepthFirstInListingOrder) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  for (const char* name : {"top.fx", "Assets/Effects/MaterialTextureLight.fx", "Assets/Effects/MaterialTextureLightBlend.FX",
                           "Assets/readme.txt", "b/deeper/x.fx", "a/y.Fx"}) {
    ASSERT_TRUE(dir.WriteFile(name, "x"));
  }
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  ChunkedArray<SharedString> found;
  // The folders are taken as a, Assets, b. An ASCII sort would put Assets first, so folder order
  // here ignores case. A folder's own files come before its subfolders, which is why top.fx leads.
  ASSERT_TRUE(FindFiles(S("."), S("*.fx"), found, true));
  EXPECT_EQ(Paths(found), (std::vector<std::string>{
                              dir / "top.fx",
                              dir / "a/y.Fx",
                              dir / "Assets/Effects/MaterialTextureLight.fx",
                              dir / "Assets/Effects/MaterialTextureLightBlend.FX",
                              dir / "b/deeper/x.fx",
                          }));
  EXPECT_EQ(qv::test::CurrentDir(), dir.Path());

  ChunkedArray<SharedString> below;
  ASSERT_TRUE(FindFiles(S(dir.Path()), S("*.fx"), below, false));  // the start directory itself skipped
  // Five matches minus top.fx in the start folder gives 4.
  EXPECT_EQ(below.Count(), 4);
}

TEST(FindFilesTest, LinksToDirectoriesAreNotEntered) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("sub/t.png", "x"));
  // The loop link points back at the tree's root, so following it would walk the tree again. Only
  // the link to a file, alias.png, is reported, under the link's own path.
  ASSERT_EQ(symlink(dir.Path().c_str(), (dir / "sub/loop").c_str()), 0);
  ASSERT_EQ(symlink((dir / "sub/t.png").c_str(), (dir / "alias.png").c_str()), 0);
  ChunkedArray<SharedString> found;
  ASSERT_TRUE(FindFiles(S(dir.Path()), S("*.png"), found, true));
  EXPECT_EQ(Paths(found), (std::vector<std::string>{dir / "alias.png", dir / "sub/t.png"}));
}

TEST(FindFilesTest, AFailedWalkReturnsFalseAndKeepsNothing) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ChunkedArray<SharedString> found;
  found.Append(S("kept"));
  EXPECT_FALSE(FindFiles(S(dir / "missing"), S("*.*"), found, true));
  EXPECT_EQ(Paths(found), (std::vector<std::string>{"kept"}));
}

}  // namespace
