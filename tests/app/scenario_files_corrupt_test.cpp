// Damaged scenario files are outside input: every one loads as far as it can
// (the load reports success, the ring holds the reasons), and nothing reads
// out of bounds or crashes, also through the binding to scene and simulation
// and a save of whatever was loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/mapped_file.h"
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

// Whatever a damaged file loaded as, its save is a file the program reads
// back whole: switched to and saved again, it gives the same bytes. The first
// fixture is the texture list with a damaged entry that used to lose every
// texture after it.
TEST_F(CorruptScenarioTest, ASavedFileLoadsBackToTheSameBytes) {
  std::vector<std::string> inputs;
  {
    DemoLevel level;
    FillSampleLevel(level);
    level.GetTextureData().AddTexture(MakeTexture("dirt1", 0xff604020u));
    DataTree tree;
    level.SaveSections(tree);
    tree.SetNumber("\\TextureData\\TextureList\\{1}", 3.0);  // the entry's table is gone
    std::vector<uint8_t> buffer;
    ASSERT_TRUE(qv::SaveDataTreeToBuffer(tree, buffer));
    inputs.emplace_back(buffer.begin(), buffer.end());
  }
  // Bytes and whole words (counts, offsets, types) changed at random.
  std::mt19937 random(777u);
  const uint32_t words[] = {0u, 1u, 2u, 3u, 0x7fffffffu, 0xffffffffu};
  for (int round = 0; round < 150; ++round) {
    std::string bytes = sample_;
    for (int c = 0; c < 3; ++c) {
      const size_t at = random() % bytes.size();
      if (random() % 2 == 0) {
        bytes[at] = static_cast<char>(random());
      } else {
        const uint32_t value = words[random() % std::size(words)];
        for (size_t k = 0; k < 4 && (at & ~size_t{3}) + k < bytes.size(); ++k) {
          bytes[(at & ~size_t{3}) + k] = static_cast<char>(value >> (8 * k));
        }
      }
    }
    inputs.push_back(bytes);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(SwitchTo(inputs[i]));
    const int textures = level_.GetTextureData().Count();
    const std::string saved = ReadWholeFile(work_.dir() / "Resaved.QVLM");
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(SwitchTo(saved));
    EXPECT_FALSE(HasSectionFailure(loadMessages_));
    EXPECT_EQ(level_.GetTextureData().Count(), textures);
    const std::string again = ReadWholeFile(work_.dir() / "Resaved.QVLM");
    EXPECT_TRUE(again == saved) << "sizes " << saved.size() << " and " << again.size();
    if (i == 0) {
      EXPECT_EQ(textures, 4);
    }
  }
}

// A scenario changed by another process while it loads never brings the
// program down: cut short or grown between its size being taken and the end
// of the read, the load fails with the box of a damaged file (not the
// read-only guess of a file that cannot be opened), and the loaded level
// stays.
void CutToHalf(const SharedString& name) {
  struct stat st {};
  if (stat(name.CStr(), &st) == 0 && truncate(name.CStr(), st.st_size / 2) != 0) ADD_FAILURE() << "truncate";
}

TEST_F(CorruptScenarioTest, AFileCutWhileItLoadsFailsWithTheDamagedFileBox) {
  ASSERT_TRUE(SwitchTo(sample_));
  ASSERT_TRUE(work_.dir().WriteFile("Other.QVLM", sample_));
  const size_t boxes = boxes_.boxes().size();
  qv::SetMappedFileReadSeam(CutToHalf);
  const bool loaded = files_.LoadLevel("Other.QVLM");
  qv::SetMappedFileReadSeam(nullptr);
  EXPECT_FALSE(loaded);
  ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
  EXPECT_EQ(boxes_.boxes().back().text, std::string("Unable to open file:Other.QVLM") + qv::kChangedWhileReadText);
  EXPECT_STREQ(files_.CurrentFileName().CStr(), "Damaged.QVLM");
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  EXPECT_EQ(level_.GetGridData().NumCol, kSampleColumns);
  // The file as it is now (half of it) loads as a damaged one.
  EXPECT_TRUE(files_.LoadLevel("Other.QVLM"));
  EXPECT_TRUE(HasSectionFailure(TakeMessages()));
}

// Another thread cuts the file to nothing and writes it again, over and over,
// while it is loaded a fixed number of times: every load gives the whole
// content, a damaged level with its messages, or a failed open's box.
TEST_F(CorruptScenarioTest, AFileRewrittenOverAndOverWhileItLoadsNeverCrashesTheLoader) {
  ASSERT_TRUE(work_.dir().WriteFile("Damaged.QVLM", sample_));
  const std::string path = work_.dir() / "Damaged.QVLM";
  std::atomic<bool> stop{false};
  std::atomic<int> rewrites{0};
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const size_t half = sample_.size() / 2;
    while (!stop.load()) {
      bool ok = ftruncate(fd, 0) == 0;
      ok = ok && pwrite(fd, sample_.data(), half, 0) == static_cast<ssize_t>(half);
      ok = ok && pwrite(fd, sample_.data() + half, sample_.size() - half, static_cast<off_t>(half)) ==
                     static_cast<ssize_t>(sample_.size() - half);
      if (!ok) break;
      rewrites.fetch_add(1);
    }
    close(fd);
  });
  int whole = 0, damaged = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    const size_t boxes = boxes_.boxes().size();
    const bool loaded = files_.SwitchLevel("Damaged.QVLM");
    const std::vector<RingMessage> messages = TakeMessages();
    if (!loaded) {
      ++refused;
      ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
      // Cut to nothing when it was opened, or changed while it was read.
      const std::string& text = boxes_.boxes().back().text;
      EXPECT_TRUE(text == "Unable to open file:Damaged.QVLM Possible Read-Only?" ||
                  text == std::string("Unable to open file:Damaged.QVLM") + qv::kChangedWhileReadText)
          << text;
    } else if (HasSectionFailure(messages)) {
      ++damaged;
    } else {
      ++whole;
      EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
      EXPECT_EQ(level_.GetGridData().NumCol, kSampleColumns);
    }
  }
  stop.store(true);
  writer.join();
  EXPECT_GT(rewrites.load(), 0);
  std::printf("loads: %d whole, %d damaged, %d refused; %d rewrites\n", whole, damaged, refused, rewrites.load());
}

}  // namespace
}  // namespace qv::level_test
