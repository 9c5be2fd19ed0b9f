/*
 * Tests for the Win32 file calls as they run over POSIX files, and for qv::OpenRegularFile. Each
 * test builds its files in a TempDir and calls the Win32-style functions. It checks their return
 * values and then GetLastError, read right after the call whose error it belongs to. It then looks
 * at the disk with POSIX calls or the test helpers. The OpenRegularFile tests move /proc out of
 * the way with WithoutProc and use SwapName as the seam for one scope; they watch targets with
 * OpenWatch, and some run their checks in forked children that have no controlling terminal or run
 * as another user.
 */
#include "platform/win32/file_io.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "platform/win32/path_case.h"
#include "tests/platform/win32/other_user.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

using qv::test::PathExists;
using qv::test::ReadWholeFile;
using qv::test::TempDir;

// Share mode 0 with CREATE_ALWAYS: creates the file, or truncates it if it exists.
HANDLE OpenForWrite(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}
// Fails when the file is missing; the access mode defaults to read and write.
HANDLE OpenExisting(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Win32FileTest, WriteSeekReadAndSizeRoundTrip) {
  TempDir dir;
  HANDLE h = OpenForWrite(dir / "a.bin");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  // From offset 2, a 16-byte read gets only the remaining 8 bytes.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, 16, &n, nullptr));
  EXPECT_EQ(n, 8u);  // end of file: fewer bytes, still success
  EXPECT_EQ(std::string(buffer, n), "23456789");
  // FILE_END - 3 on 10 bytes gives 7, then FILE_CURRENT - 1 gives 6, so SetEndOfFile cuts the file
  // to "012345".
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 6u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 6u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadWholeFile(dir / "a.bin"), "012345");
}

TEST(Win32FileTest, CreateAlwaysTruncatesAndOpenExistingNeedsTheFile) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("old.txt", "old contents"));
  HANDLE h = OpenForWrite(dir / "old.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS emptied the 12-byte file.
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
  // Created for reading only: still created new.
  ASSERT_TRUE(dir.WriteFile("old.txt", "old contents"));
  h = CreateFileA((dir / "old.txt").c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  // A missing file is not created by OPEN_EXISTING, and the error is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenExisting(dir / "missing.txt"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(PathExists(dir / "missing.txt"));
  // A missing parent directory fails too; its error code is not checked.
  EXPECT_EQ(OpenExisting(dir / "nodir/missing.txt"), INVALID_HANDLE_VALUE);
}

// CREATE_NEW makes a file only where no entry of any kind stands, and never
// follows a link: not even a dangling one is created through.
TEST(Win32FileTest, CreateNewRefusesEveryExistingEntryWithoutTouchingIt) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("file", "kept"));
  ASSERT_TRUE(dir.WriteFile("target", "kept"));
  // The file is write-only during the loop; the loop's "FILE" differs from "file" only in case and
  // must be refused as existing too.
  ASSERT_EQ(chmod((dir / "file").c_str(), 0200), 0);  // write-only
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  // The dangling link's target "absent" must still not exist afterwards.
  ASSERT_EQ(symlink("absent", (dir / "dangling").c_str()), 0);
  ASSERT_TRUE(dir.MakeDir("directory"));
  for (const char* name : {"file", "link", "dangling", "directory", "FILE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateFileA((dir / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  }
  // Mode 0600 is restored before ReadWholeFile reads the file back.
  ASSERT_EQ(chmod((dir / "file").c_str(), 0600), 0);  // readable again, also when not root
  EXPECT_EQ(ReadWholeFile(dir / "file"), "kept");
  EXPECT_EQ(ReadWholeFile(dir / "target"), "kept");
  EXPECT_FALSE(PathExists(dir / "absent"));

  HANDLE h = CreateFileA((dir / "new").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "fresh", 5, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(ReadWholeFile(dir / "new"), "fresh");
  // CREATE_NEW under a missing directory gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileA((dir / "nodir/new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32FileTest, DirectoriesCannotBeOpenedAsFiles) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("sub"));
  // Opening a directory as a file gives ERROR_ACCESS_DENIED, for reading and for writing.
  EXPECT_EQ(OpenExisting(dir / "sub", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenForWrite(dir / "sub"), INVALID_HANDLE_VALUE);
}

// The owner-write bit plays the read-only attribute, for root too.
TEST(Win32FileTest, ReadOnlyFileRefusesWritingAndKeepsItsBytes) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("ro.txt", "keep me"));
  // Mode 0444 clears the owner-write bit.
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);

  EXPECT_EQ(OpenForWrite(dir / "ro.txt"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // CREATE_ALWAYS is refused even with read-only access, so the file is never truncated.
  EXPECT_EQ(CreateFileA((dir / "ro.txt").c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenExisting(dir / "ro.txt"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadWholeFile(dir / "ro.txt"), "keep me");

  // A read-only open works, but writing through that handle fails with ERROR_ACCESS_DENIED.
  HANDLE h = OpenExisting(dir / "ro.txt", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);

  // Deleting the file, or replacing it by a move, is refused as well.
  EXPECT_FALSE(DeleteFileA((dir / "ro.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(dir.WriteFile("new.txt", "new"));
  EXPECT_FALSE(MoveFileExA((dir / "new.txt").c_str(), (dir / "ro.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadWholeFile(dir / "ro.txt"), "keep me");
}

TEST(Win32FileTest, SeeksBeforeTheStartOrPast32BitsFail) {
  TempDir dir;
  HANDLE h = OpenForWrite(dir / "s.bin");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // Two seeks of 0x7FFFFFFF reach 0xFFFFFFFE. One byte more, 0xFFFFFFFF, fails with an error set;
  // without a high word that value could not be told from INVALID_SET_FILE_POINTER.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_NE(GetLastError(), NO_ERROR);
  LONG high = 1;
  // With high = 1 the position is 2^32 + 5: the low word 5 is returned, the high word stays 1, and
  // the error is NO_ERROR, which marks the call as a success.
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);  // 4 GiB + 5, given the high word
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  CloseHandle(h);
}

TEST(Win32FileTest, InvalidHandlesAreRefused) {
  // n starts at 7 so the test sees the failed ReadFile set it to 0.
  DWORD n = 7;
  char c = 0;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &c, 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WriteFile(nullptr, &c, 1, &n, nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
}

// A write the file system takes only in part must come back as a failure,
// with the bytes that did get written; the next writer trusts this.
TEST(Win32FileTest, ShortWriteAtAFileSizeLimitIsReportedAsFailure) {
  TempDir dir;
  HANDLE h = OpenForWrite(dir / "limited.bin");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that passing the size limit makes the write come back short instead of
  // ending the process.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  struct rlimit limited = saved;
  // Only the soft limit drops to 1000 bytes; the hard limit stays as saved.
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  std::string data(4096, 'z');
  DWORD n = 0;
  const BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
  const DWORD error = GetLastError();

  // The limit and the signal handler are restored right after the write, before any check.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  CloseHandle(h);

  EXPECT_FALSE(ok);
  // 1000 of the 4096 bytes went to disk, yet the call reports failure with ERROR_FILE_TOO_LARGE.
  EXPECT_EQ(n, 1000u);
  EXPECT_EQ(error, ERROR_FILE_TOO_LARGE);
}

TEST(Win32FileTest, WriteToAFullDeviceReportsDiskFull) {
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  HANDLE h = CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // n starts at 9 so the test sees it reset to 0.
  DWORD n = 9;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  CloseHandle(h);
}

TEST(Win32MappingTest, ViewWritesThroughToTheFile) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("m.bin", "hello world"));
  HANDLE h = OpenExisting(dir / "m.bin");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A size of 0, 0 maps the whole file.
  HANDLE m = CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 11), "hello world");
  // The bytes written through the view appear in the file after the unmap and close.
  std::memcpy(view, "HELLO", 5);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // Unmapping the same view a second time fails with ERROR_INVALID_ADDRESS.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadWholeFile(dir / "m.bin"), "HELLO world");
}

// Windows would grow the file; here every such mapping fails up front, so no
// access can ever touch a page past the end (SIGBUS).
TEST(Win32MappingTest, EmptyFilesAndSizesBeyondTheFileFailCleanly) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("empty.bin", ""));
  ASSERT_TRUE(dir.WriteFile("ten.bin", "0123456789"));
  HANDLE empty = OpenExisting(dir / "empty.bin");
  ASSERT_NE(empty, INVALID_HANDLE_VALUE);
  // Mapping an empty file fails with ERROR_FILE_INVALID, and asking for 4 bytes of it fails too.
  EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 4, nullptr), nullptr);
  CloseHandle(empty);

  HANDLE ten = OpenExisting(dir / "ten.bin");
  ASSERT_NE(ten, INVALID_HANDLE_VALUE);
  // Sizes past the 10-byte file are refused: 11 bytes, and a high word of 1 (4 GiB).
  EXPECT_EQ(CreateFileMappingA(ten, nullptr, PAGE_READWRITE, 0, 11, nullptr), nullptr);
  EXPECT_EQ(CreateFileMappingA(ten, nullptr, PAGE_READWRITE, 1, 0, nullptr), nullptr);
  HANDLE m = CreateFileMappingA(ten, nullptr, PAGE_READWRITE, 0, 4, nullptr);
  ASSERT_NE(m, nullptr);
  // A view of 5 bytes is larger than the 4-byte mapping and is refused.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 5), nullptr);
  void* view = MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 4);
  ASSERT_NE(view, nullptr);
  UnmapViewOfFile(view);
  CloseHandle(m);
  CloseHandle(ten);
}

TEST(Win32MappingTest, ReadOnlyMappingRefusesAWritableView) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("r.bin", "abc"));
  HANDLE h = OpenExisting(dir / "r.bin", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingA(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  // A PAGE_READONLY mapping refuses a write view with ERROR_ACCESS_DENIED but gives a read view.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const void* view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, "abc", 3), 0);
  UnmapViewOfFile(view);
  CloseHandle(m);
  // A read-write mapping of a handle opened for reading cannot be viewed for writing.
  HANDLE rw = CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(rw, nullptr);
  // The handle was opened for reading only, so the write view is refused.
  EXPECT_EQ(MapViewOfFile(rw, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  CloseHandle(rw);
  CloseHandle(h);
}

TEST(Win32MoveTest, MoveReplacesOnlyWhenAskedAndAtomically) {
  TempDir dir;
  // QVL1.TMP has the form GetTempFileNameA produces below.
  ASSERT_TRUE(dir.WriteFile("QVL1.TMP", "new scenario"));
  ASSERT_TRUE(dir.WriteFile("Target.qvlm", "old scenario"));
  // MoveFileA never replaces: an existing target gives ERROR_ALREADY_EXISTS and keeps its
  // contents.
  EXPECT_FALSE(MoveFileA((dir / "QVL1.TMP").c_str(), (dir / "Target.qvlm").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadWholeFile(dir / "Target.qvlm"), "old scenario");

  // The target spelled in another case is the file replaced, not a second one.
  EXPECT_TRUE(MoveFileExA((dir / "QVL1.TMP").c_str(), (dir / "TARGET.QVLM").c_str(), MOVEFILE_REPLACE_EXISTING));
  // The replaced contents are found under the target's original spelling.
  EXPECT_EQ(ReadWholeFile(dir / "Target.qvlm"), "new scenario");
  EXPECT_FALSE(PathExists(dir / "TARGET.QVLM"));
  EXPECT_FALSE(PathExists(dir / "QVL1.TMP"));

  EXPECT_TRUE(MoveFileA((dir / "Target.qvlm").c_str(), (dir / "Other.qvlm").c_str()));
  EXPECT_EQ(ReadWholeFile(dir / "Other.qvlm"), "new scenario");
  // The source of the earlier move is gone, so moving it again gives ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(MoveFileA((dir / "Target.qvlm").c_str(), (dir / "x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// No open waits for a FIFO's other end; GetFileType tells a regular file
// from a FIFO, a socket or a device.
TEST(Win32OpenTest, NoOpenWaitsForAFifoAndTheKindOfEveryHandleIsKnown) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("file", "x"));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "socket";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding puts a socket entry at socketPath; the size check above ensures the path fits sun_path
  // for strcpy.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    DWORD type;
  };
  // The FIFO is opened for reading with no writer present; the open must return, not block, and so
  // must qv::FOpen.
  const Case cases[] = {{dir / "file", FILE_TYPE_DISK}, {dir / "fifo", FILE_TYPE_PIPE}, {"/dev/null", FILE_TYPE_CHAR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), c.type);
    CloseHandle(h);
    FILE* f = qv::FOpen(c.path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A socket cannot be opened at all.
  EXPECT_EQ(CreateFileA(socketPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // Writing to a FIFO nobody reads fails at once.
  EXPECT_EQ(CreateFileA((dir / "fifo").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // GetFileType on an invalid handle gives FILE_TYPE_UNKNOWN and sets ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  close(sock);
}

// Whether a path was opened (not only looked at: O_PATH raises no open event)
// since the watch began.
class OpenWatch {
 public:
  // The inotify descriptor is non-blocking, so Opened returns at once; only IN_OPEN events on the
  // path are queued.
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  // False when either inotify_init1 or inotify_add_watch failed.
  bool ok() const { return fd_ >= 0 && watch_ >= 0; }
  bool Opened() {
    char buffer[4096];
    // A read of more than 0 bytes means at least one open event is queued; with none queued, the
    // non-blocking read returns -1.
    return read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
  // Stays -1 when the inotify descriptor could not be made.
  int watch_ = -1;
};

// Runs body in a child that has left the test's session, so it has no
// controlling terminal; the child's failures make its status non-zero.
int RunWithoutTerminal(const std::function<void()>& body) {
  // Buffered output is flushed before fork so it is not written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // setsid gives the child a new session with no controlling terminal; exit status 3 means
    // setsid failed.
    if (setsid() < 0) _exit(3);
    body();
    std::fflush(nullptr);
    // _exit skips the test framework's teardown in the child; the status carries only whether body
    // failed.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // -1 when fork or waitpid fails; a child killed by a signal gives 128 + its number, for example
  // 137 for signal 9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Points OpenRegularFile away from /proc for one scope, as where it is
// missing (ENOENT) or cannot be searched.
class WithoutProc {
 public:
  // The default directory does not exist (ENOENT). The seam is handed on with it, and the
  // destructor passes nullptr for both.
  explicit WithoutProc(const char* directory = "/nonexistent-proc/self/fd", void (*seam)(const char*) = nullptr) {
    qv::SetSelfFdDirectoryForTests(directory, seam);
  }
  ~WithoutProc() { qv::SetSelfFdDirectoryForTests(nullptr, nullptr); }
};

// Reads a regular file through OpenRegularFile: its first byte, or -1 with
// the open's error in `error`.
int FirstByteThroughTheLook(const std::string& path, DWORD* error = nullptr) {
  HANDLE h = qv::OpenRegularFile(path.c_str(), false);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return -1;
  }
  char c = 0;
  DWORD read = 0;
  // Only a read of exactly one byte counts, so an empty file also gives -1.
  const bool ok = ReadFile(h, &c, 1, &read, nullptr) && read == 1;
  CloseHandle(h);
  // The cast keeps a byte of 0xFF as 255, apart from the -1 failure value.
  return ok ? static_cast<unsigned char>(c) : -1;
}

// Names that lead to no regular file (a FIFO, a terminal, directly or through
// a link) are looked at and refused, never opened: a terminal never becomes
// the controlling one of a program that has none, with /proc or without.
TEST(Win32OpenTest, TheRegularFileOpenNeverOpensWhatIsNoRegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The .QVLM link leads to the FIFO, so refusal through a link is covered too.
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "fifo.QVLM").c_str()), 0);
  // A chroot with /dev bound but no devpts inside has no pseudo-terminal, or none with a
  // name: only the FIFOs can be tried there.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // This path is never tried: each case whose target is it is skipped while terminalNamed is
  // false.
  std::string terminal = "/dev/pts/none";
  bool terminalNamed = false;
  // ptsname can return null; the name counts only if it exists on disk.
  if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && ptsname(master)) {
    terminal = ptsname(master);
    terminalNamed = access(terminal.c_str(), F_OK) == 0;
  }
  if (terminalNamed) {
    ASSERT_EQ(symlink(terminal.c_str(), (dir / "terminal.QVLM").c_str()), 0);
  } else {
    std::fprintf(stderr, "no pseudo-terminal with a name here: the terminal cases are left out\n");
  }

  // Runs once with /proc and once with it redirected away, each time in a child with no
  // controlling terminal.
  for (const bool proc : {true, false}) {
    SCOPED_TRACE(proc ? "with /proc" : "without /proc");
    const int status = RunWithoutTerminal([&] {
      // Created only for the run without /proc and deleted at the end of the child's body.
      WithoutProc* without = proc ? nullptr : new WithoutProc();
      const std::pair<std::string, std::string> names[] = {
          {dir / "fifo", dir / "fifo"},
          {dir / "fifo.QVLM", dir / "fifo"},
          {terminal, terminal},
          {dir / "terminal.QVLM", terminal}};
      for (const auto& [name, target] : names) {
        if (!terminalNamed && target == terminal) continue;
        SCOPED_TRACE(name);
        // The watch is on the target itself, so an open through the link would be seen as well.
        OpenWatch watch(target);
        ASSERT_TRUE(watch.ok());
        EXPECT_EQ(qv::OpenRegularFile(name.c_str(), false), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
        EXPECT_FALSE(watch.Opened());
      }
      // Still no controlling terminal.
      EXPECT_LT(open("/dev/tty", O_RDONLY | O_NOCTTY), 0);
      delete without;
    });
    EXPECT_EQ(status, 0);
  }
  if (master >= 0) close(master);
}

// Where /proc is missing, or mounted but not searchable, the file is opened
// by its name, but only when the name still leads to the file first looked
// at: swapped meanwhile for a FIFO, a link to one or another file, it is
// refused and nothing there is opened.
std::string g_swapDir;
// Which replacement SwapName makes: 0 a FIFO, 1 a link to g_swapDir/fifo, anything else a new
// empty regular file.
int g_swapKind = 0;
// Seam called with the path being opened: it unlinks the name and puts the chosen replacement
// there, and does nothing if the unlink fails.
void SwapName(const char* path) {
  const std::string name = path;
  if (unlink(name.c_str()) != 0) return;
  switch (g_swapKind) {
    case 0: mkfifo(name.c_str(), 0644); break;
    case 1: (void)!symlink((g_swapDir + "/fifo").c_str(), name.c_str()); break;
    default: {
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) close(fd);
    }
  }
}

TEST(Win32OpenTest, WithoutProcOnlyTheFileLookedAtIsOpenedByItsName) {
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("file", "A"));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  {
    WithoutProc without;
    // With /proc missing, a plain file and a link to it are both read by name.
    EXPECT_EQ(FirstByteThroughTheLook(dir / "file"), 'A');
    EXPECT_EQ(FirstByteThroughTheLook(dir / "link"), 'A');
  }
  {
    // Resolving "file/fd" fails with ENOTDIR, and the open still falls back to the name.
    const std::string notADirectory = dir / "file/fd";  // ENOTDIR
    WithoutProc through(notADirectory.c_str());
    EXPECT_EQ(FirstByteThroughTheLook(dir / "file"), 'A');
  }
  g_swapDir = dir.Path();
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(dir.WriteFile("swapped", "B"));
    g_swapKind = kind;
    // Watches dir/fifo, the target of the kind-1 link.
    OpenWatch watch(dir / "fifo");
    ASSERT_TRUE(watch.ok());
    DWORD error = 0;
    {
      WithoutProc without("/nonexistent-proc/self/fd", SwapName);
      // All three swaps are refused with ERROR_FILE_INVALID, including kind 2, which is a regular
      // file but not the one first looked at.
      EXPECT_EQ(FirstByteThroughTheLook(dir / "swapped", &error), -1);
    }
    EXPECT_EQ(error, ERROR_FILE_INVALID);
    EXPECT_FALSE(watch.Opened());
    unlink((dir / "swapped").c_str());
  }

  // A /proc that cannot be searched (EACCES) is as good as none.
  if (!qv::test::CanRunAsOtherUser()) GTEST_SKIP() << "only root can play another user";
  ASSERT_TRUE(dir.MakeDir("private"));
  // The private directory is 0700, so the other user cannot search it (EACCES), while the parent
  // directory 0755 and the file 0644 stay readable to that user.
  ASSERT_EQ(chmod((dir / "private").c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "file").c_str(), 0644), 0);
  const std::string hidden = dir / "private/fd";
  EXPECT_EQ(qv::test::RunAsOtherUser([&] {
              WithoutProc unsearchable(hidden.c_str());
              EXPECT_EQ(FirstByteThroughTheLook(dir / "file"), 'A');
            }),
            0);
}

// A write-through move is a move like any other (the folder sync cannot be seen here).
TEST(Win32MoveTest, AWriteThroughMoveRenamesWithOrWithoutReplacing) {
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("sub"));
  ASSERT_TRUE(dir.WriteFile("a", "first"));
  // MOVEFILE_WRITE_THROUGH alone moves into a new name in a subdirectory.
  EXPECT_TRUE(MoveFileExA((dir / "a").c_str(), (dir / "sub/b").c_str(), MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadWholeFile(dir / "sub/b"), "first");
  ASSERT_TRUE(dir.WriteFile("c", "second"));
  // Without MOVEFILE_REPLACE_EXISTING, an existing target is refused with ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(MoveFileExA((dir / "c").c_str(), (dir / "sub/b").c_str(), MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(
      MoveFileExA((dir / "c").c_str(), (dir / "sub/b").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadWholeFile(dir / "sub/b"), "second");
  EXPECT_FALSE(PathExists(dir / "c"));
}

TEST(Win32MoveTest, WideFormsConvertTheirNames) {
  TempDir dir;
  // A non-ASCII name written in UTF-8.
  ASSERT_TRUE(dir.WriteFile("caf\xC3\xA9.txt", "x"));
  const std::u16string from = qv::WideFromUtf8(dir / "caf\xC3\xA9.txt");
  const std::u16string to = qv::WideFromUtf8(dir / "t\xC3\xA9.txt");
  // The UTF-16 names go back to UTF-8 paths inside the wide calls.
  EXPECT_TRUE(MoveFileW(reinterpret_cast<LPCWSTR>(from.c_str()), reinterpret_cast<LPCWSTR>(to.c_str())));
  EXPECT_TRUE(PathExists(dir / "t\xC3\xA9.txt"));
  EXPECT_TRUE(DeleteFileW(to.c_str()));
  EXPECT_FALSE(PathExists(dir / "t\xC3\xA9.txt"));
  ASSERT_TRUE(dir.MakeDir("d"));
  // DeleteFileA refuses a directory with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(DeleteFileA((dir / "d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Win32TempNameTest, FormsTheNameWithoutCreatingAFile) {
  char out[MAX_PATH];
  // The name is the directory, the first three characters of the prefix, the unique value in
  // upper-case hex, and ".TMP": 1 gives QVL1.TMP, and 0x2A gives QV2A.TMP with no doubled slash.
  EXPECT_EQ(GetTempFileNameA("/work/demo", "QVLM", 1, out), 1u);
  EXPECT_STREQ(out, "/work/demo/QVL1.TMP");
  EXPECT_EQ(GetTempFileNameA("/work/demo/", "QV", 0x2A, out), 0x2Au);
  EXPECT_STREQ(out, "/work/demo/QV2A.TMP");
  EXPECT_FALSE(PathExists("/work/demo/QVL1.TMP"));
  // A unique value of 0 gives a return of 0.
  EXPECT_EQ(GetTempFileNameA("/x", "QVLM", 0, out), 0u);

  WCHAR wide[MAX_PATH];
  EXPECT_EQ(GetTempFileNameW(u"/d", u"QVLM", 1, wide), 1u);
  EXPECT_EQ(std::u16string(wide), u"/d/QVL1.TMP");
  const std::string longDir(300, 'a');
  // A 300-character directory is past MAX_PATH, which gives ERROR_FILENAME_EXCED_RANGE.
  EXPECT_EQ(GetTempFileNameA(longDir.c_str(), "QVLM", 1, out), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Win32CurrentDirectoryTest, ReportsNeededSizeAndChangesWithoutRegardToCase) {
  qv::test::CurrentDirGuard guard;
  TempDir dir;
  ASSERT_TRUE(dir.MakeDir("Assets"));
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
  char small[4];
  // A buffer that is too small gets back the size needed with the terminator; a 20-character path
  // gives 21.
  const DWORD needed = GetCurrentDirectoryA(sizeof small, small);
  EXPECT_EQ(needed, dir.Path().size() + 1);
  std::string buffer(needed, '\0');
  // With room enough, the length without the terminator comes back.
  EXPECT_EQ(GetCurrentDirectoryA(needed, buffer.data()), needed - 1);
  EXPECT_EQ(buffer.c_str(), dir.Path());

  // "ASSETS" finds the directory "Assets", and the current directory is reported in the spelling
  // on disk.
  ASSERT_TRUE(SetCurrentDirectoryA("ASSETS"));
  EXPECT_EQ(qv::test::CurrentDir(), dir / "Assets");
  WCHAR wide[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, wide), (dir / "Assets").size());
  EXPECT_EQ(qv::Utf8FromWide(wide), dir / "Assets");
  // A missing directory gives ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(SetCurrentDirectoryA("nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32ErrorTest, FormatMessageGivesTheTextOfACode) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its pointer in
  // `text`, freed below with LocalFree; the return value is the length without the terminator.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                 ERROR_DISK_FULL, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(n, std::strlen(text));
  EXPECT_STREQ(text, "There is not enough space on the disk.");
  LocalFree(text);
  char buffer[64];
  // A code with no known text still gets a generic message.
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_STREQ(buffer, "Unknown error 99999.");
  // A 4-byte buffer is too small for the text, so the call returns 0.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_DISK_FULL, 0, buffer, 4, nullptr), 0u);
}

}  // namespace
