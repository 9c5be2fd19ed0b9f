/*
 * Exercises the FindFirstFileA, FindNextFileA and FindClose emulation over real scratch
 * directories. Each test fills a TempDir, drains one search handle through FindAll into name and
 * attribute records, and checks the order, the attributes and the error codes. The expected order
 * compares upper-cased names and breaks ties by the exact bytes. A name spelled exactly as
 * searched comes first.
 */
#include "platform/win32/find_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::TempDir;

struct Found {
  std::string name;
  DWORD attributes;
};

// An invalid first handle yields an empty list. Otherwise the loop keeps going until FindNextFileA
// fails.
std::vector<Found> FindAll(const std::string& search) {
  std::vector<Found> out;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(search.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    out.push_back({data.cFileName, data.dwFileAttributes});
  } while (FindNextFileA(h, &data));
  // The loop stops on any failure, so this check tells a normal end of the listing from an error
  // part way through.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return out;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  return names;
}

TEST(FindFileTest, ListsMatchesSortedWithoutRegardToCase) {
  TempDir dir;
  // Every mixed-case .qvlm must match the upper-case pattern and notes.txt must not. '_' (0x5F)
  // sorts after every upper-cased letter, so _x.qvlm comes last.
  for (const char* name : {"zeta.QVLM", "UserScenario.qvlm", "alpha.qvlm", "Beta.QvLm", "notes.txt", "_x.qvlm"}) {
    ASSERT_TRUE(dir.WriteFile(name, "x"));
  }
  // A matching directory is listed among the files. In the upper-cased order A, B, S, U, Z, _ it
  // lands at index 2.
  ASSERT_TRUE(dir.MakeDir("sub.qvlm"));
  const std::vector<Found> found = FindAll(dir / "*.QVLM");
  EXPECT_EQ(Names(found), (std::vector<std::string>{"alpha.qvlm", "Beta.QvLm", "sub.qvlm", "UserScenario.qvlm",
                                                    "zeta.QVLM", "_x.qvlm"}));
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[2].attributes, FILE_ATTRIBUTE_DIRECTORY);
  // A plain file with no other attribute reports FILE_ATTRIBUTE_NORMAL, not zero.
  EXPECT_EQ(found[0].attributes, FILE_ATTRIBUTE_NORMAL);
}

TEST(FindFileTest, StarDotStarListsEverythingWithDotEntries) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("README", "x"));
  ASSERT_TRUE(dir.WriteFile("b.txt", "x"));
  // '.' and '..' come first. README follows b.txt because the comparison sees B.TXT before README.
  EXPECT_EQ(Names(FindAll(dir / "*.*")), (std::vector<std::string>{".", "..", "b.txt", "README"}));
}

TEST(FindFileTest, APlainNameFindsItsExactSpellingFirst) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Grass0.jpg", "x"));
  ASSERT_TRUE(dir.WriteFile("grass0.JPG", "x"));
  // Both spellings match. The one equal to the search text comes first and the other follows.
  EXPECT_EQ(Names(FindAll(dir / "grass0.JPG")), (std::vector<std::string>{"grass0.JPG", "Grass0.jpg"}));
  // Neither spelling given: listing order (ties by the exact bytes).
  EXPECT_EQ(Names(FindAll(dir / "GRASS0.jpg")), (std::vector<std::string>{"Grass0.jpg", "grass0.JPG"}));
}

TEST(FindFileTest, DirectoryPartResolvesWithoutRegardToCase) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Assets/Effects/MaterialTextureLight.fx", "x"));
  EXPECT_EQ(Names(FindAll(dir.Path() + "\\assets\\effects\\*.FX")),
            (std::vector<std::string>{"MaterialTextureLight.fx"}));
}

TEST(FindFileTest, LinksToDirectoriesAreMarkedAndDanglingLinksSkipped) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("real"));
  ASSERT_TRUE(dir.WriteFile("file.txt", "x"));
  // loop points at the scratch directory itself, link.txt at a file and dangling at nothing.
  ASSERT_EQ(symlink(dir.Path().c_str(), (dir / "loop").c_str()), 0);
  ASSERT_EQ(symlink((dir / "file.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(chmod((dir / "file.txt").c_str(), 0444), 0);
  const std::vector<Found> found = FindAll(dir / "*");
  // dangling is left out entirely instead of being reported with no attributes.
  ASSERT_EQ(Names(found), (std::vector<std::string>{".", "..", "file.txt", "link.txt", "loop", "real"}));
  EXPECT_EQ(found[2].attributes, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(found[3].attributes, FILE_ATTRIBUTE_READONLY);  // the target's attributes
  // A link to a directory keeps the reparse-point bit on top of the directory bit. link.txt, by
  // contrast, takes only its target's read-only bit.
  EXPECT_EQ(found[4].attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(found[5].attributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FindFileTest, FailuresSayWhatWasMissing) {
  TempDir dir;
  WIN32_FIND_DATAA data;
  // No match in an existing directory gives ERROR_FILE_NOT_FOUND, and a missing directory part
  // gives ERROR_PATH_NOT_FOUND. An invalid or null handle is refused.
  EXPECT_EQ(FindFirstFileA((dir / "*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA((dir / "missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
  EXPECT_FALSE(FindClose(nullptr));
}

TEST(FindFileTest, ReportsSizeAndWriteTime) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("five.bin", "12345"));
  struct timespec times[2] = {{0, 0}, {1000000000, 500}};  // 2001-09-09T01:46:40Z
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "five.bin").c_str(), times, 0), 0);
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir / "five.bin").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  const uint64_t written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601. Adding 11644473600 s moves the Unix epoch there,
  // 10000000 turns seconds into ticks, and the 500 ns become 5 ticks.
  EXPECT_EQ(written, (1000000000ull + 11644473600ull) * 10000000ull + 5);
}

}  // namespace
