// Replays the fuzz seed corpus under the ordinary test build, and runs the
// round-trip harness over pseudo-random inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "tests/fuzz/datatree/reader_script.h"
#include "tests/fuzz/datatree/round_trip.h"

namespace {

std::filesystem::path FuzzDir() {
  // The build names the repository root: clang gives __FILE__ relative to the build directory.
  return std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fuzz" / "datatree";
}

std::vector<std::vector<uint8_t>> Corpus(const char* name) {
  std::vector<std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(FuzzDir() / name)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

TEST(DataTreeFuzzCorpus, ReaderSeedsKeepTheReaderContracts) {
  const auto files = Corpus("corpus_reader");
  EXPECT_GE(files.size(), 5u);
  for (const auto& f : files) {
    std::string why;
    EXPECT_TRUE(datatree_fuzz::RunReaderScript(f.data(), f.size(), &why)) << why;
  }
}

TEST(DataTreeFuzzCorpus, RoundTripSeedsGiveBackEveryValue) {
  const auto files = Corpus("corpus_round_trip");
  EXPECT_GE(files.size(), 3u);
  for (const auto& f : files) {
    std::string why;
    EXPECT_TRUE(datatree_fuzz::RunRoundTrip(f.data(), f.size(), &why)) << why;
  }
}

TEST(DataTreeRoundTrip, RandomTreesGiveBackEveryValue) {
  qv::SeedRand15(20240611);
  for (int run = 0; run < 300; ++run) {
    std::vector<uint8_t> bytes(64 + qv::Rand15() % 1500);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(qv::Rand15());
    std::string why;
    ASSERT_TRUE(datatree_fuzz::RunRoundTrip(bytes.data(), bytes.size(), &why)) << "run " << run << ": " << why;
  }
}

}  // namespace
