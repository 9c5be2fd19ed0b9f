// Damaged scenario files are outside input: every one loads as far as it can
// (the load reports success, the ring holds the reasons), and nothing reads
// out of bounds or crashes, also through the binding to scene and simulation
// and a save of whatever was loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/app/level_test_support.h"

namespace qv::level_test {
namespace {

using qv::test::BoxCapture;
using qv::test::ReadWholeFile;
using qv::test::RingMessage;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

bool HasMessage(const std::vector<RingMessage>& messages, const char* text, uint32_t code) {
  for (const RingMessage& m : messages) {
    if (m.text == text && m.code == code) return true;
  }
  return false;
}

class CorruptScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    qv::SetApplicationPathOverride((work_.dir() / "no-program/quorvelin").c_str());
    ASSERT_TRUE(WriteSampleScenario("Sample.QVLM"));
    sample_ = ReadWholeFile(work_.dir() / "Sample.QVLM");
    ASSERT_GT(sample_.size(), 1000u);
    TakeMessages();
  }
  void TearDown() override {
    qv::SetApplicationPathOverride("");
    TakeMessages();
  }

  // Loads bytes as a scenario through the whole switch, then saves what was
  // loaded under another name. Returns the load's result.
  bool SwitchTo(const std::string& bytes) {
    if (!work_.dir().WriteFile("Damaged.QVLM", bytes)) return false;
    const bool loaded = files_.SwitchLevel("Damaged.QVLM");
    loadMessages_ = TakeMessages();
    if (loaded) {
      level_.SetFileName("Resaved.QVLM");
      level_.Save();
    }
    return loaded;
  }

  ScratchWorkDir work_;
  DemoLevel level_;
  FakeHost host_{level_};
  qv::ScenarioFiles files_{level_, host_};
  BoxCapture boxes_;
  std::string sample_;
  std::vector<RingMessage> loadMessages_;
};

// A message other than those every load in an empty directory gives.
bool HasSectionFailure(const std::vector<RingMessage>& messages) {
  for (const RingMessage& m : messages) {
    if (m.text.rfind("Couldn't find required Texture", 0) != 0) return true;
  }
  return false;
}

TEST_F(CorruptScenarioTest, AFileOfAnotherFormatLoadsAsAnEmptyLevelWithItsReasons) {
  ASSERT_TRUE(SwitchTo("This is a text file with a scenario's name, not a scenario.\n"));
  const std::vector<RingMessage>& messages = loadMessages_;
  EXPECT_TRUE(HasMessage(messages, "TextureData element not found in file", 0));
  EXPECT_TRUE(HasMessage(messages, "GridData element not found in file", 0));
  EXPECT_TRUE(HasMessage(messages, "CinematicData element not found in file", 0));
  EXPECT_TRUE(files_.IsScenarioLoaded());
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 0);
  // The empty grid became a zeroed default one, all rough.
  const GridData& grid = level_.GetGridData();
  ASSERT_TRUE(grid.HasCells());
  EXPECT_EQ(grid.CellCount(), int64_t{GridData::kDefaultSize} * GridData::kDefaultSize);
  EXPECT_EQ(grid.Cells()[0], 0x10000000u);
  EXPECT_TRUE(host_.scene->terrain.HasCells());
}

TEST_F(CorruptScenarioTest, EveryTruncationLoadsWhatItCanAndSaysWhy) {
  std::vector<size_t> lengths;
  for (size_t n = 1; n < 64; ++n) lengths.push_back(n);
  for (size_t n = 64; n < sample_.size(); n += 37) lengths.push_back(n);
  lengths.push_back(sample_.size() - 1);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(SwitchTo(sample_.substr(0, n)));
    EXPECT_TRUE(HasSectionFailure(loadMessages_));
  }
  // A file of no bytes cannot be mapped: the open fails with its box.
  EXPECT_FALSE(SwitchTo(""));
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_EQ(boxes_.boxes().back().text, "Unable to open file:Damaged.QVLM Possible Read-Only?");

  // The whole file still loads cleanly after all that.
  EXPECT_TRUE(SwitchTo(sample_));
  EXPECT_FALSE(HasSectionFailure(loadMessages_));
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  EXPECT_EQ(level_.GetGridData().NumCol, kSampleColumns);
}

TEST_F(CorruptScenarioTest, HundredsOfMutatedFilesLoadBindAndSave) {
  std::mt19937 random(20240611u);
  const uint32_t words[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffff0u, 0x00010000u};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = sample_;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0:  // one bit
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
          break;
        case 1:  // one byte
          bytes[at] = static_cast<char>(random());
          break;
        case 2: {  // a whole aligned word: counts, offsets, sizes, types
          const size_t word = at & ~size_t{3};
          const uint32_t value = words[random() % std::size(words)];
          for (size_t k = 0; k < 4 && word + k < bytes.size(); ++k) bytes[word + k] = static_cast<char>(value >> (8 * k));
          break;
        }
        default:  // a run cut short inside the file
          bytes.erase(at, 1 + random() % 16);
          if (bytes.empty()) bytes = "x";
          break;
      }
    }
    EXPECT_TRUE(SwitchTo(bytes));
    TakeMessages();
  }
}

}  // namespace
}  // namespace qv::level_test
