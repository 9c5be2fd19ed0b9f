// Buffered file writes against one system call per write; path parsing
// against the string concatenation its callers do anyway; opening a name in
// another case against its exact spelling.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/file_base.h"
#include "foundation/file_exists.h"
#include "foundation/path_name.h"
#include "platform/win32/file_io.h"

namespace {

// 16,384 writes of 4 bytes make 65,536 bytes per iteration, the figure both write benchmarks
// report through SetBytesProcessed.
constexpr int kSmallWrites = 16384;  // 64 KiB in 4-byte pieces, like the tagged data writer's fields

// A scratch directory removed with its files at exit.
struct Scratch {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array
  // rather than a string literal; if mkdtemp fails, path stays empty.
  Scratch() {
    char pattern[] = "/tmp/qv_bench_files_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) path = made;
  }
  // An empty path means no directory was made, so nothing is removed; remove_all reports errors
  // into ignored instead of throwing during teardown at exit.
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string ScratchDir() {
  // Function-local static: the directory is made on the first call, shared by every benchmark in
  // this file, and removed once when the program exits.
  static Scratch scratch;
  return scratch.path;
}

void BM_BufferedSmallWrites(benchmark::State& state) {
  const std::string path = ScratchDir() + "/buffered.bin";
  const uint32_t value = 0x12345678;
  for (auto _ : state) {
    // Create and Release sit inside the timed loop, so opening and closing the file count toward
    // each measured iteration, as they do in the unbuffered baseline below.
    FileRef file;
    file.Create(SharedString(path.c_str()), 0, FileRef::kAccessReadWrite, FileRef::kShareNone, 0, 4096);
    uint32_t written = 0;
    for (int i = 0; i < kSmallWrites; ++i) file.Write(&value, 4, written);
    file.Release();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kSmallWrites * 4);
}
BENCHMARK(BM_BufferedSmallWrites);

void BM_SystemCallPerSmallWrite(benchmark::State& state) {
  const std::string path = ScratchDir() + "/unbuffered.bin";
  const uint32_t value = 0x12345678;
  for (auto _ : state) {
    // CREATE_ALWAYS truncates the file each iteration, and each WriteFile below is its own call
    // with nothing buffered in between.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    for (int i = 0; i < kSmallWrites; ++i) WriteFile(h, &value, 4, &written, nullptr);
    CloseHandle(h);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kSmallWrites * 4);
}
BENCHMARK(BM_SystemCallPerSmallWrite);

const char* const kKeyPath = "SimulationManager\\Agents\\{12}\\m_fAgentVelocity";

void BM_KeyPathConcatenation(benchmark::State& state) {
  const SharedString key(kKeyPath);
  for (auto _ : state) {
    SharedString text = "dummy|" + key;
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_KeyPathConcatenation);

void BM_KeyPathParse(benchmark::State& state) {
  const SharedString key(kKeyPath);
  for (auto _ : state) {
    // Same concatenation as BM_KeyPathConcatenation, so the difference between the two timings is
    // the cost of PathName parsing the result.
    PathName path("dummy|" + key);
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_KeyPathParse);

void BM_FileExistsExactName(benchmark::State& state) {
  const std::string dir = ScratchDir();
  for (int i = 0; i < 64; ++i) {
    FileRef f;
    f.Create(SharedString((dir + "/Texture" + std::to_string(i) + ".jpg").c_str()), 0, 2, 0, 0, 16);
  }
  const SharedString name((dir + "/Texture42.jpg").c_str());
  for (auto _ : state) benchmark::DoNotOptimize(FileExists(name));
}
BENCHMARK(BM_FileExistsExactName);

void BM_FileExistsOtherCase(benchmark::State& state) {
  // Relies on the 64 files BM_FileExistsExactName created in the shared scratch directory, since
  // registration order is run order; this name differs from Texture42.jpg only in case.
  const SharedString name((ScratchDir() + "/TEXTURE42.JPG").c_str());
  for (auto _ : state) benchmark::DoNotOptimize(FileExists(name));
}
BENCHMARK(BM_FileExistsOtherCase);

}  // namespace
