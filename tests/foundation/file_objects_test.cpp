#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/error_file.h"
#include "foundation/file_base.h"
#include "foundation/mapped_file.h"
#include "foundation/win32_file.h"
#include "platform/win32/win32_error.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::ReadWholeFile;
using qv::test::TempDir;

SharedString S(const std::string& text) { return SharedString(text.c_str()); }

FileRef CreateFile(const std::string& path, uint32_t textMode = 0, uint32_t bufferSize = 4096) {
  FileRef file;
  EXPECT_TRUE(file.Create(S(path), textMode, FileRef::kAccessReadWrite, FileRef::kShareNone, 0, bufferSize));
  return file;
}

TEST(FileRefTest, CopiesShareOneCountedFile) {
  TempDir dir;
  FileRef a = CreateFile(dir / "f.bin");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ReferenceCount(), 1u);
  {
    FileRef b = a;
    EXPECT_EQ(a->ReferenceCount(), 2u);
    b = b;  // self-assignment keeps the file
    EXPECT_EQ(b->ReferenceCount(), 2u);
  }
  EXPECT_EQ(a->ReferenceCount(), 1u);
  a.Release();
  EXPECT_FALSE(a);
}

TEST(FileRefTest, NullHandleForwardersAnswerSafely) {
  FileRef none;
  uint32_t written = 9;
  EXPECT_FALSE(none.Seek(3));
  EXPECT_EQ(none.Tell(), 0u);
  EXPECT_FALSE(none.Flush());
  EXPECT_FALSE(none.Write("x", 1, written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(none.WriteLine(S("x")));
  EXPECT_EQ(none.GetErrorCode(), 0u);
  EXPECT_EQ(none.GetData(), nullptr);
}

TEST(FileRefTest, FailedOpensCarryTheirCodeAndMessage) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("ro.qvlm", "data"));
  ASSERT_EQ(chmod((dir / "ro.qvlm").c_str(), 0444), 0);
  ASSERT_TRUE(dir.MakeDir("sub"));
  struct Case {
    const char* what;
    bool mapped;
    std::string name;
    uint32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"empty component", false, dir / "a//b.bin", 1, "Invalid file name: " + (dir / "a//b.bin")},
      {"unknown volume", false, "nowhere|x.bin", 1, "Invalid file name: nowhere|x.bin"},
      {"directory missing", false, dir / "none/x.bin", 2, "Unable to open file: " + (dir / "none/x.bin")},
      {"read-only target", false, dir / "ro.qvlm", 2, "Unable to open file: " + (dir / "ro.qvlm")},
      {"missing file", true, dir / "missing.qvlm", 1, "File not found: " + (dir / "missing.qvlm")},
      {"only a directory", true, dir / "sub", 1, "File not found: " + (dir / "sub")},
      {"read-only mapped", true, dir / "RO.QVLM", 2, "Unable to open file (write protected?): " + (dir / "ro.qvlm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileRef file;
    const bool ok = c.mapped ? file.OpenMapped(S(c.name), 0, 0)
                             : file.Create(S(c.name), 0, FileRef::kAccessReadWrite, 0, 0, 4096);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetKind(), FileBase::kKindError);
    EXPECT_EQ(file.GetErrorCode(), c.code);
    EXPECT_STREQ(file->GetErrorMessage().CStr(), c.message.c_str());
  }
  EXPECT_EQ(ReadWholeFile(dir / "ro.qvlm"), "data");
}

TEST(ErrorFileTest, RefusesEveryOperation) {
  FileRef file;
  file.SetErrorFile(S("Unable to open file: x"), 2);
  FileBase& f = *file.Get();
  char buffer[4];
  uint32_t n = 7;
  SharedString line("keep");
  EXPECT_EQ(f.GetSize(), 0u);
  EXPECT_TRUE(f.GetFileName().IsEmpty());
  EXPECT_FALSE(f.IsLocked());
  EXPECT_FALSE(f.LockRange(0, 1));
  EXPECT_FALSE(f.UnlockRange(0, 1));
  EXPECT_FALSE(f.Read(buffer, 4, n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_FALSE(f.SetEndOfFile());
  EXPECT_FALSE(f.Seek(0));
  EXPECT_FALSE(f.SeekFromEnd(0));
  EXPECT_FALSE(f.SeekRelative(0));
  EXPECT_EQ(f.Tell(), 0u);
  EXPECT_FALSE(f.WriteString(S("")));
  EXPECT_FALSE(f.Write("x", 1, n));
  EXPECT_FALSE(f.WriteLine(S("x")));
  EXPECT_FALSE(f.Flush());
  EXPECT_EQ(f.GetErrorCode(), 2u);
  EXPECT_STREQ(f.GetErrorMessage().CStr(), "Unable to open file: x");
  EXPECT_EQ(f.GetData(), nullptr);
}

TEST(Win32FileTest, CreateResolvesRelativeNamesAndTruncates) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Timing.csv", "old contents"));
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  FileRef file = CreateFile("timing.CSV");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetKind(), FileBase::kKindBuffered);
  EXPECT_STREQ(file->GetFileName().CStr(), (dir / "timing.CSV").c_str());
  EXPECT_EQ(file->GetSize(), 0u);
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "Timing.csv"), "");
}

TEST(Win32FileTest, OverwritingTheStartKeepsTheRest) {
  TempDir dir;
  FileRef file = CreateFile(dir / "ten.bin");
  uint32_t n = 0;
  ASSERT_TRUE(file.Write("0123456789", 10, n));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(file->GetSize(), 10u);  // counts the bytes still buffered
  ASSERT_TRUE(file.Seek(0));
  ASSERT_TRUE(file.Write("abcd", 4, n));
  EXPECT_EQ(file.Tell(), 4u);
  file.Release();  // written back on destruction
  EXPECT_EQ(ReadWholeFile(dir / "ten.bin"), "abcd456789");
}

TEST(Win32FileTest, TextModeStoresLineEndsAsCrLfAndReadsThemBack) {
  TempDir dir;
  FileRef file = CreateFile(dir / "t.txt", 1);
  uint32_t n = 0;
  ASSERT_TRUE(file.Write("a\nb", 3, n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(file.Tell(), 4u);
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(ReadWholeFile(dir / "t.txt"), "a\r\nb");

  ASSERT_TRUE(file.Seek(0));
  char buffer[8] = {};
  ASSERT_TRUE(file->Read(buffer, 8, n));
  EXPECT_EQ(std::string(buffer, n), "a\nb");
  EXPECT_EQ(file.Tell(), 4u);
}

// Windows of every size, down to 2 bytes, in both modes: what is read back is
// what was written, and the file holds the expected bytes.
TEST(Win32FileTest, SmallWindowsKeepLongWritesIntact) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text += (i % 7 == 3) ? '\n' : static_cast<char>('a' + i % 26);
  std::string stored;
  for (char c : text) stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (uint32_t textMode : {0u, 1u}) {
    for (uint32_t window : {0u, 1u, 2u, 3u, 5u, 16u, 4096u}) {
      SCOPED_TRACE("text mode " + std::to_string(textMode) + ", window " + std::to_string(window));
      const std::string path = dir / ("w" + std::to_string(textMode) + "_" + std::to_string(window));
      FileRef file = CreateFile(path, textMode, window);
      uint32_t n = 0;
      for (size_t i = 0; i < text.size(); i += 7) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(7, text.size() - i));
        ASSERT_TRUE(file.Write(text.data() + i, chunk, n));
        ASSERT_EQ(n, chunk);
      }
      ASSERT_TRUE(file.Flush());
      EXPECT_EQ(ReadWholeFile(path), textMode ? stored : text);
      ASSERT_TRUE(file.Seek(0));
      std::string back(text.size() + 8, '\0');
      ASSERT_TRUE(file->Read(back.data(), static_cast<uint32_t>(back.size()), n));
      EXPECT_EQ(back.substr(0, n), text);
    }
  }
}

// Seeking forward inside the window and writing there must not store the
// window's stale bytes over the file's own bytes in between.
TEST(Win32FileTest, WriteAfterAForwardSeekKeepsTheBytesBetween) {
  TempDir dir;
  FileRef file = CreateFile(dir / "gap.bin", 0, 64);
  uint32_t n = 0;
  const std::string first(100, 'A');
  ASSERT_TRUE(file.Write(first.data(), 100, n));
  ASSERT_TRUE(file.Seek(10));
  ASSERT_TRUE(file.Write("bb", 2, n));
  ASSERT_TRUE(file.Seek(40));
  ASSERT_TRUE(file.Write("cc", 2, n));
  ASSERT_TRUE(file.Flush());
  std::string expected = first;
  expected.replace(10, 2, "bb");
  expected.replace(40, 2, "cc");
  EXPECT_EQ(ReadWholeFile(dir / "gap.bin"), expected);
}

TEST(Win32FileTest, ReadLineDropsCrAndEndsAtLf) {
  TempDir dir;
  FileRef file;
  ASSERT_TRUE(file.Create(S(dir / "lines.txt"), 0, FileRef::kAccessReadWrite, 0, 0, 4));
  uint32_t n = 0;
  ASSERT_TRUE(file.Write("first\r\nsecond\n\nlast", 19, n));
  ASSERT_TRUE(file.Seek(0));
  SharedString line;
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_STREQ(line.CStr(), "first");
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_STREQ(line.CStr(), "second");
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_STREQ(line.CStr(), "");
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_STREQ(line.CStr(), "last");
  EXPECT_FALSE(file->ReadLine(line));
}

TEST(Win32FileTest, SeeksSetEndOfFileAndWriteLines) {
  TempDir dir;
  FileRef file = CreateFile(dir / "s.txt");
  ASSERT_TRUE(file.WriteLine(S("AgentSize, DirectDistance")));
  ASSERT_TRUE(file->WriteString(S("1, 2")));
  EXPECT_TRUE(file->WriteString(S("")));
  EXPECT_EQ(file.Tell(), 30u);
  ASSERT_TRUE(file->SeekFromEnd(4));  // back from the end
  EXPECT_EQ(file.Tell(), 26u);
  ASSERT_TRUE(file->SeekRelative(-2));
  EXPECT_EQ(file.Tell(), 24u);
  EXPECT_FALSE(file->SeekRelative(-25));  // before the start
  EXPECT_EQ(file.Tell(), 24u);
  ASSERT_TRUE(file->SetEndOfFile());
  EXPECT_EQ(file->GetSize(), 24u);
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "s.txt"), "AgentSize, DirectDistanc");
}

// A write that the disk takes only in part must surface through the error
// code, which is what the tagged data writer checks after its Flush.
TEST(Win32FileTest, AShortWriteBackIsAnErrorNeverASuccess) {
  TempDir dir;
  FileRef file = CreateFile(dir / "limited.bin", 0, 4096);
  uint32_t n = 0;
  const std::string data(3000, 'x');
  ASSERT_TRUE(file.Write(data.data(), 3000, n));  // buffered: nothing written yet

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool flushed = file.Flush();
  const uint32_t code = file.GetErrorCode();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(flushed);
  EXPECT_EQ(code, ERROR_FILE_TOO_LARGE);
  EXPECT_STREQ(file->GetErrorMessage().CStr(), "The file is too large.");
  // The bytes are kept: a later write-back can still succeed.
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(file.GetErrorCode(), ERROR_FILE_TOO_LARGE);  // the code stays until the file goes
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "limited.bin"), data);
}

TEST(Win32FileTest, DiskFullFailsFlushAndWriteLine) {
  if (!qv::test::PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileRef file = CreateFile("/dev/full", 0, 8);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file.WriteLine(S("abc")));  // still in the buffer
  EXPECT_FALSE(file.Flush());
  EXPECT_EQ(file.GetErrorCode(), ERROR_DISK_FULL);
  // A line that does not fit the window forces a write-back, which fails.
  EXPECT_FALSE(file.WriteLine(S("a longer line")));
}

TEST(MappedFileTest, ReadsAndWritesInPlaceWithoutGrowing) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("m.bin", "0123456789"));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir / "m.bin"), 0, 0));
  EXPECT_EQ(file.GetErrorCode(), 0u);
  EXPECT_EQ(file->GetKind(), FileBase::kKindMapped);
  EXPECT_EQ(file->GetSize(), 10u);
  ASSERT_NE(file.GetData(), nullptr);
  EXPECT_EQ(std::memcmp(file.GetData(), "0123456789", 10), 0);

  uint32_t n = 0;
  ASSERT_TRUE(file.Seek(8));
  ASSERT_TRUE(file.Write("abcd", 4, n));
  EXPECT_EQ(n, 2u);  // the view ends at the file's end
  EXPECT_EQ(file.Tell(), 10u);
  char buffer[8];
  ASSERT_TRUE(file->Read(buffer, 8, n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file->SetEndOfFile());
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "m.bin"), "01234567ab");
}

TEST(MappedFileTest, SeeksStopAtTheSize) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("m.bin", "0123456789"));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir / "m.bin"), 0, 0));
  EXPECT_TRUE(file.Seek(50));
  EXPECT_EQ(file.Tell(), 10u);
  EXPECT_TRUE(file->SeekFromEnd(0));
  EXPECT_EQ(file.Tell(), 10u);
  EXPECT_TRUE(file->SeekFromEnd(3));
  EXPECT_EQ(file.Tell(), 7u);
  EXPECT_TRUE(file->SeekRelative(-7));
  EXPECT_EQ(file.Tell(), 0u);
  EXPECT_FALSE(file->SeekRelative(-1));
  EXPECT_FALSE(file->SeekFromEnd(11));
  EXPECT_EQ(file.Tell(), 0u);
}

TEST(MappedFileTest, ReadLineSplitsCrLfLines) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("l.txt", "x\r\ny"));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir / "l.txt"), 0, 0));
  SharedString line;
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_STREQ(line.CStr(), "x");
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_STREQ(line.CStr(), "y");
  EXPECT_FALSE(file->ReadLine(line));
  EXPECT_EQ(file.Tell(), 4u);
}

TEST(MappedFileTest, TextModeRoundTrip) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("t.txt", "....."));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir / "t.txt"), 1, 0));
  uint32_t n = 0;
  ASSERT_TRUE(file.Write("a\nb", 3, n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(file.Tell(), 4u);
  ASSERT_TRUE(file.Write("\n", 1, n));
  EXPECT_EQ(n, 0u);  // one byte of room: a line end is never split
  ASSERT_TRUE(file.Seek(0));
  char buffer[8];
  ASSERT_TRUE(file->Read(buffer, 8, n));
  EXPECT_EQ(std::string(buffer, n), "a\nb.");
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "t.txt"), "a\r\nb.");
}

// A file that opens but cannot be mapped: the open succeeds, the error is
// recorded, and nothing reads through a missing view.
TEST(MappedFileTest, UnmappableFilesFailEveryAccessCleanly) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("empty.qvlm", ""));
  ASSERT_TRUE(dir.WriteFile("short.qvlm", "abc"));
  struct Case {
    const char* name;
    uint32_t size;
  };
  for (const Case& c : {Case{"empty.qvlm", 0}, Case{"short.qvlm", 4}}) {
    SCOPED_TRACE(c.name);
    FileRef file;
    EXPECT_TRUE(file.OpenMapped(S(dir / c.name), 0, c.size));
    EXPECT_NE(file.GetErrorCode(), 0u);
    EXPECT_FALSE(file->GetErrorMessage().IsEmpty());
    EXPECT_EQ(file.GetData(), nullptr);
    EXPECT_EQ(file->GetSize(), 0u);
    char buffer[4];
    uint32_t n = 5;
    EXPECT_FALSE(file->Read(buffer, 4, n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(file.Write("x", 1, n));
    SharedString line;
    EXPECT_FALSE(file->ReadLine(line));
  }
}

// Scenarios are mapped for reading: a read-only file opens, and the view
// refuses writes instead of faulting.
TEST(MappedFileTest, AReadOnlyFileMapsForReadingOnly) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("ro.bin", "QVLM data"));
  ASSERT_EQ(chmod((dir / "ro.bin").c_str(), 0444), 0);
  FileRef writable;
  EXPECT_FALSE(writable.OpenMapped(S(dir / "ro.bin"), 0, 0));
  EXPECT_EQ(writable.GetErrorCode(), FileRef::kErrorOpenRefused);

  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir / "ro.bin"), 0, 0, FileRef::kAccessRead));
  ASSERT_EQ(file.GetErrorCode(), 0u);
  ASSERT_NE(file.GetData(), nullptr);
  EXPECT_EQ(std::memcmp(file.GetData(), "QVLM", 4), 0);
  uint32_t n = 9;
  EXPECT_FALSE(file.Write("xxxx", 4, n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(file.GetErrorCode(), ERROR_ACCESS_DENIED);
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "ro.bin"), "QVLM data");
}

// A FIFO's writer waiting for a reader is let go by any open for reading,
// even one closed at once: a load that opened the FIFO before looking at it
// would act on it. Neither the FIFO nor a link to it is opened: the writer
// still sleeps in its open after the loads. (A reader's open wakes it within
// the call that opens, so the check needs no wait.)
TEST(MappedFileTest, ALoadLooksAtTheFileTypeBeforeOpeningAnything) {
  TempDir dir;
  const std::string fifo = dir / "pipe.qvlm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(symlink("pipe.qvlm", (dir / "link.qvlm").c_str()), 0);
  std::atomic<pid_t> writerThread{0};
  std::thread writer([&] {
    writerThread = gettid();
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    if (fd >= 0) close(fd);
  });
  // The writer sleeps in its open: its state in /proc is S, its system call an open.
  const auto writerWaits = [&] {
    if (writerThread == 0) return false;
    const std::string task = "/proc/self/task/" + std::to_string(writerThread);
    const std::string stat = ReadWholeFile(task + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') return false;
    const std::string call = ReadWholeFile(task + "/syscall");
    bool open = call.rfind(std::to_string(SYS_openat) + " ", 0) == 0;
#ifdef SYS_open
    open = open || call.rfind(std::to_string(SYS_open) + " ", 0) == 0;
#endif
    return open;
  };
  // Waits for it; the bound is for a hang only.
  for (int i = 0; i < 300000 && !writerWaits(); ++i) usleep(1000);
  ASSERT_TRUE(writerWaits()) << "the writer never waited in its open";
  for (const char* name : {"pipe.qvlm", "link.qvlm"}) {
    for (const uint32_t access : {FileRef::kAccessRead, FileRef::kAccessReadWrite}) {
      SCOPED_TRACE(std::string(name) + (access == FileRef::kAccessRead ? ", read" : ", read and write"));
      FileRef file;
      EXPECT_FALSE(file.OpenMapped(S(dir / name), 0, 0, access));
      EXPECT_EQ(file.GetErrorCode(), FileRef::kErrorOpenRefused);
      EXPECT_EQ(std::string(file->GetErrorMessage().CStr()).rfind("Unable to open file (not a file): ", 0), 0u)
          << file->GetErrorMessage().CStr();
    }
  }
  EXPECT_TRUE(writerWaits()) << "the FIFO was opened: its writer was let go";
  // Let the writer go.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) close(reader);
}

// CreateNew tells a taken name (code 3) from any other failure (code 2).
TEST(FileRefTest, CreateNewTakesOnlyAFreeName) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("taken", "kept"));
  ASSERT_EQ(symlink("absent", (dir / "dangling").c_str()), 0);
  for (const char* name : {"taken", "dangling"}) {
    FileRef file;
    EXPECT_FALSE(file.CreateNew(S(dir / name), 0, FileRef::kAccessWrite, FileRef::kShareNone, 4096)) << name;
    EXPECT_EQ(file.GetErrorCode(), FileRef::kErrorNameTaken) << name;
  }
  FileRef missing;
  EXPECT_FALSE(missing.CreateNew(S(dir / "nodir/x"), 0, FileRef::kAccessWrite, FileRef::kShareNone, 4096));
  EXPECT_NE(missing.GetErrorCode(), FileRef::kErrorNameTaken);
  FileRef file;
  ASSERT_TRUE(file.CreateNew(S(dir / "free"), 0, FileRef::kAccessWrite, FileRef::kShareNone, 4096));
  EXPECT_TRUE(file.WriteLine("line"));
  file.Release();
  EXPECT_EQ(ReadWholeFile(dir / "free"), "line\n");
  EXPECT_EQ(ReadWholeFile(dir / "taken"), "kept");
}

TEST(MappedFileTest, FilesOfFourGibibytesAreRefused) {
  TempDir dir;
  const std::string path = dir / "huge.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const bool sized = ftruncate(fileno(f), 0x100000000ll) == 0;  // sparse
  std::fclose(f);
  if (!sized) GTEST_SKIP() << "no sparse 4 GiB file here";
  FileRef file;
  EXPECT_TRUE(file.OpenMapped(S(path), 0, 0));
  EXPECT_EQ(file.GetErrorCode(), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(file.GetData(), nullptr);
}

TEST(MappedFileTest, OpensANameInAnyCaseWithEitherSeparator) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Scenarios/UserScenario.qvlm", "QVLM"));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir.Path() + "\\scenarios\\USERSCENARIO.QVLM"), 0, 0));
  EXPECT_STREQ(file->GetFileName().CStr(), (dir / "scenarios/UserScenario.qvlm").c_str());
  ASSERT_NE(file.GetData(), nullptr);
  EXPECT_EQ(std::memcmp(file.GetData(), "QVLM", 4), 0);
}

}  // namespace

// A file opened for reading only is read into memory, not mapped: another
// process cutting it short can no longer fault its reader, and a file whose
// size changed while it was read fails like one that cannot be mapped.
namespace {

void (*g_change)(const std::string& path) = nullptr;
int g_seamCalls = 0;
void Seam(const SharedString& name) {
  ++g_seamCalls;
  if (g_change) g_change(name.CStr());
}

TEST(MappedFileTest, AReadOnlyFileChangedWhileItIsReadFailsInsteadOfFaulting) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    bool opens;
  };
  const Case cases[] = {
      {"unchanged", nullptr, true},
      {"cut to nothing", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }, false},
      {"cut to half", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 5000), 0); }, false},
      {"one byte short", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 9999), 0); }, false},
      {"grown", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 20000), 0); }, false},
  };
  const std::string content(10000, 'q');
  qv::SetMappedFileReadSeam(Seam);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("s.qvlm", content));
    g_change = c.change;
    g_seamCalls = 0;
    FileRef file;
    ASSERT_TRUE(file.OpenMapped(S(dir / "s.qvlm"), 0, 0, FileRef::kAccessRead));
    EXPECT_EQ(g_seamCalls, 1);
    if (c.opens) {
      EXPECT_EQ(file.GetErrorCode(), 0u);
      ASSERT_NE(file.GetData(), nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file->GetSize()), content);
    } else {
      EXPECT_EQ(file.GetErrorCode(), ERROR_FILE_INVALID);
      EXPECT_EQ(file.GetData(), nullptr);
      EXPECT_EQ(file->GetSize(), 0u);
      char byte = 0;
      uint32_t n = 7;
      EXPECT_FALSE(file->Read(&byte, 1, n));
      EXPECT_EQ(n, 0u);
    }
  }
  qv::SetMappedFileReadSeam(nullptr);
  g_change = nullptr;
}

// Once read, the bytes are the reader's own: the file cut to nothing after the
// open leaves them whole (a mapped view would raise SIGBUS on the first touch).
TEST(MappedFileTest, AReadOnlyFileCutAfterTheOpenKeepsItsBytes) {
  TempDir dir;
  const std::string content(3 * 4096 + 17, 'z');
  ASSERT_TRUE(dir.WriteFile("s.qvlm", content));
  FileRef file;
  ASSERT_TRUE(file.OpenMapped(S(dir / "s.qvlm"), 0, 0, FileRef::kAccessRead));
  ASSERT_EQ(truncate((dir / "s.qvlm").c_str(), 0), 0);
  ASSERT_NE(file.GetData(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file->GetSize()), content);
  std::string line(8, '\0');
  uint32_t n = 0;
  ASSERT_TRUE(file->Seek(4096));
  EXPECT_TRUE(file->Read(line.data(), 8, n));
  EXPECT_EQ(line, "zzzzzzzz");
}

}  // namespace
