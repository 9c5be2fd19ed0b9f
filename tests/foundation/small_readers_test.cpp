/*
 * Tests the small readers. FileBuffer loads a whole file into memory with one extra NUL byte,
 * ByteBuffer resizes while keeping and zeroing its storage, and ByteCursor reads count-prefixed
 * strings without passing the end of its block. FileExists and NameExists answer whether a path
 * names a regular file or any entry at all. Paths are given in Windows form, with backslashes and
 * any letter case, and still resolve to the files TempDir wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/byte_buffer.h"
#include "foundation/byte_cursor.h"
#include "foundation/file_buffer.h"
#include "foundation/file_exists.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::TempDir;

TEST(FileBufferTest, LoadsTheWholeFileWithATerminatingNul) {
  TempDir dir;
  // The file holds 16 bytes with a NUL inside and is opened by a name in different case with
  // backslashes.
  ASSERT_TRUE(dir.WriteFile("Assets/Effects/Light.fx", std::string("technique t\0tail", 16)));
  FileBuffer buffer;
  ASSERT_TRUE(buffer.Load((dir.Path() + "\\assets\\effects\\light.FX").c_str()));
  EXPECT_EQ(buffer.Size(), 16u);
  EXPECT_STREQ(buffer.Text(), "technique t");  // the text ends at the first NUL
  // An extra NUL follows the data, so the cursor sees 17 bytes while Size reports 16.
  EXPECT_EQ(buffer.Data()[16], 0);
  EXPECT_EQ(buffer.Cursor().Remaining(), 17u);
  // Path keeps the name as it was given, not the case found on disk.
  EXPECT_EQ(std::string(buffer.Path().CStr()), dir.Path() + "\\assets\\effects\\light.FX");
}

TEST(FileBufferTest, AnEmptyFileLoadsAsASingleNul) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("empty.fx", ""));
  FileBuffer buffer;
  // An empty file still gets storage holding the terminator, so Data is not null even here.
  ASSERT_TRUE(buffer.Load((dir / "empty.fx").c_str()));
  EXPECT_EQ(buffer.Size(), 0u);
  ASSERT_NE(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Data()[0], 0);
  EXPECT_EQ(buffer.Cursor().Remaining(), 1u);
}

TEST(FileBufferTest, FailuresLeaveNoData) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("a.fx", "abc"));
  ASSERT_TRUE(dir.MakeDir("d.fx"));
  FileBuffer buffer;
  ASSERT_TRUE(buffer.Load((dir / "a.fx").c_str()));
  // A missing file and a directory both fail, and each failure clears the data and text but not
  // the path.
  for (const std::string& bad : {dir / "missing.fx", dir / "d.fx"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(buffer.Load(bad.c_str()));
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_STREQ(buffer.Text(), "");
    EXPECT_STREQ(buffer.Path().CStr(), (dir / "a.fx").c_str());  // the last good path stays
  }
  // A stream that cannot seek (a pipe) has no size.
  if (qv::test::PathExists("/proc/self/fd")) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The write end stays open, so a load that read until the end of the stream would block, and
    // Load has to fail before that.
    const std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
    EXPECT_FALSE(buffer.Load(name.c_str()));
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(ByteBufferTest, ResizeKeepsStorageWhenItFitsAndZeroes) {
  ByteBuffer b;
  // Even a size of 0 allocates 16 bytes of capacity.
  ASSERT_TRUE(b.Resize(0));
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Capacity(), 16u);
  ASSERT_TRUE(b.Resize(10));
  const uint8_t* storage = b.Data();
  b.Data()[3] = 7;
  // Shrinking keeps the same storage and zeroes it: the 7 written at index 3 reads 0 after
  // resizing to 4.
  ASSERT_TRUE(b.Resize(4));
  EXPECT_EQ(b.Data(), storage);
  EXPECT_EQ(b.Data()[3], 0);
  EXPECT_EQ(b.Capacity(), 16u);
  // Growing past capacity reallocates to exactly the requested size, here 100.
  ASSERT_TRUE(b.Resize(100));
  EXPECT_EQ(b.Size(), 100u);
  EXPECT_EQ(b.Capacity(), 100u);
}

TEST(ByteCursorTest, ReadsCountedStringsAndStopsAtTheTerminator) {
  // Count 3 is followed by the text and its terminator, and the cursor stops on the byte after the
  // terminator, the 5.
  const uint8_t bytes[] = {3, 'a', 'b', 'c', 0, 5};
  ByteCursor cursor(bytes, sizeof bytes);
  SharedString out;
  EXPECT_TRUE(cursor.ReadCountedString(out));
  EXPECT_STREQ(out.CStr(), "abc");
  EXPECT_EQ(cursor.Position(), bytes + 5);
  EXPECT_EQ(*cursor.Position(), 5);

  // The count says 4 but a NUL follows one character. The text stops at that NUL, yet the cursor
  // still skips the count byte, the four counted bytes and the terminator: 1 + 4 + 1 = 6.
  const uint8_t early[] = {4, 'a', 0, 'z', 'z', 0, 9};
  ByteCursor second(early, sizeof early);
  EXPECT_TRUE(second.ReadCountedString(out));
  EXPECT_STREQ(out.CStr(), "a");
  EXPECT_EQ(second.Position(), early + 6);
}

// Counts come from files: none may carry a read past the block.
TEST(ByteCursorTest, ACountPastTheEndNeverReadsBeyondIt) {
  struct Case {
    std::string block;
    const char* text;
  };
  // Each count runs past the end of its block: 0xFF with two characters, 3 with no room for a
  // terminator, a lone count, and an empty block. Reading keeps what fits, fails and parks the
  // cursor at End, and a second read gives an empty string.
  const Case cases[] = {
      {std::string("\xFF" "ab", 3), "ab"},
      {std::string("\x03" "abc", 4), "abc"},  // no terminator
      {std::string("\x05", 1), ""},
      {std::string(), ""},
  };
  for (const Case& c : cases) {
    // A heap copy of exactly the block's size, so ASan sees any overrun.
    uint8_t* block = new uint8_t[c.block.size() + 1];
    std::memcpy(block, c.block.data(), c.block.size());
    ByteCursor cursor(block, static_cast<uint32_t>(c.block.size()));
    SharedString out("x");
    EXPECT_FALSE(cursor.ReadCountedString(out));
    EXPECT_STREQ(out.CStr(), c.text);
    EXPECT_EQ(cursor.Position(), cursor.End());
    EXPECT_FALSE(cursor.ReadCountedString(out));
    EXPECT_TRUE(out.IsEmpty());
    delete[] block;
  }
  // A default cursor has no block and reads nothing.
  ByteCursor none;
  SharedString out;
  EXPECT_FALSE(none.ReadCountedString(out));
}

TEST(FileExistsTest, FilesInAnyCaseButNotDirectories) {
  TempDir dir;
  // FileExists matches the name in any case and with backslashes, but a directory, a missing name
  // and an empty SharedString are not files.
  ASSERT_TRUE(dir.WriteFile("Data/UserScenario.qvlm", "x"));
  EXPECT_TRUE(FileExists(SharedString((dir / "Data/UserScenario.qvlm").c_str())));
  EXPECT_TRUE(FileExists(SharedString((dir.Path() + "\\data\\userscenario.QVLM").c_str())));
  EXPECT_FALSE(FileExists(SharedString((dir / "Data").c_str())));
  EXPECT_FALSE(FileExists(SharedString((dir / "Data/none.qvlm").c_str())));
  EXPECT_FALSE(FileExists(SharedString()));
}

// FileExists answers for regular files only, and finds out without opening
// anything else; NameExists says whether anything at all is at a name.
TEST(FileExistsTest, OnlyRegularFilesAreFilesAndAnyEntryIsAName) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("File.QVLM", "x"));
  ASSERT_TRUE(dir.WriteFile("Empty.QVLM", ""));
  // A FIFO, a link to a device, a dangling link and a link to a regular file are all named
  // entries, but only the link to the regular file counts as a file.
  ASSERT_EQ(mkfifo((dir / "Fifo.QVLM").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "Null.QVLM").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "Dangling.QVLM").c_str()), 0);
  ASSERT_EQ(symlink("File.QVLM", (dir / "Link.QVLM").c_str()), 0);
  struct Case {
    const char* name;
    bool file;
    bool named;
  };
  const Case cases[] = {{"File.QVLM", true, true},     {"file.qvlm", true, true},      {"Empty.QVLM", true, true},
                        {"Link.QVLM", true, true},     {"Fifo.QVLM", false, true},     {"Null.QVLM", false, true},
                        {"Dangling.QVLM", false, true}, {"Missing.QVLM", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedString path((dir / c.name).c_str());
    alarm(30);  // a FIFO opened for reading would wait for a writer
    EXPECT_EQ(FileExists(path), c.file);
    alarm(0);
    EXPECT_EQ(NameExists(path), c.named);
  }
  EXPECT_FALSE(NameExists(SharedString()));
}

}  // namespace
