// Damaged scenario files are outside input: one that is no whole scenario
// file is refused with its box, every other one loads as far as it can (the
// ring holds the reasons, a box names what is missing), and nothing reads out
// of bounds or crashes, also through the binding to scene and simulation and
// a save of whatever was loaded.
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

TEST_F(CorruptScenarioTest, AFileOfAnotherFormatIsRefusedAndTheLoadedLevelStays) {
  ASSERT_TRUE(SwitchTo(sample_));
  EXPECT_FALSE(SwitchTo("This is a text file with a scenario's name, not a scenario.\n"));
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_EQ(boxes_.boxes().back().caption, qv::kSkippedCaption);
  EXPECT_EQ(boxes_.boxes().back().text, std::string(qv::kUnableToLoadText) + "Damaged.QVLM\n" +
                                            qv::kNotAScenarioText + "\n" + qv::kSkippedText);
  EXPECT_TRUE(files_.IsScenarioLoaded());
  EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  EXPECT_EQ(level_.GetGridData().NumCol, kSampleColumns);
}

TEST_F(CorruptScenarioTest, EveryTruncationIsRefusedAsCutShortAndTheLoadedLevelStays) {
  ASSERT_TRUE(SwitchTo(sample_));
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 64; ++n) lengths.push_back(n);
  for (size_t n = 64; n < sample_.size(); n += 37) lengths.push_back(n);
  lengths.push_back(sample_.size() - 1);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    const size_t boxes = boxes_.boxes().size();
    EXPECT_FALSE(SwitchTo(sample_.substr(0, n)));
    ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
    const char* why = n == 0 ? qv::kEmptyFileText : n < 28 ? qv::kNotAScenarioText : qv::kCutShortText;
    EXPECT_EQ(boxes_.boxes().back().text,
              std::string(qv::kUnableToLoadText) + "Damaged.QVLM\n" + why + "\n" + qv::kSkippedText);
    EXPECT_EQ(level_.GetSimulationManager().ObjectCount(), 3);
  }

  // The whole file still loads cleanly after all that.
  EXPECT_TRUE(SwitchTo(sample_));
  EXPECT_FALSE(HasSectionFailure(loadMessages_));
  EXPECT_FALSE(files_.IsDamaged());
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
    // Refused (with its box) or loaded as far as it goes: either way the program goes on.
    const size_t boxes = boxes_.boxes().size();
    if (!SwitchTo(bytes)) {
      ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
      EXPECT_EQ(boxes_.boxes().back().caption, qv::kSkippedCaption);
    } else {
      // A damaged load says so; a whole one shows nothing.
      EXPECT_EQ(boxes_.boxes().size(), boxes + (files_.IsDamaged() ? 1u : 0u));
    }
    EXPECT_TRUE(files_.IsScenarioLoaded());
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
    if (!SwitchTo(inputs[i])) continue;  // refused: nothing was loaded to save
    const int textures = level_.GetTextureData().Count();
    const std::string saved = ReadWholeFile(work_.dir() / "Resaved.QVLM");
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(SwitchTo(saved));
    EXPECT_FALSE(HasSectionFailure(loadMessages_));
    EXPECT_FALSE(files_.IsDamaged());  // a save of the program's own is never taken for damage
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
  // The file as it is now (half of it) is refused as cut short.
  EXPECT_FALSE(files_.LoadLevel("Other.QVLM"));
  EXPECT_EQ(boxes_.boxes().back().text,
            std::string(qv::kUnableToLoadText) + "Other.QVLM\n" + qv::kCutShortText + "\n" + qv::kSkippedText);
}

// Another thread cuts the file to nothing and writes it again, over and over,
// while it is loaded a fixed number of times: every load gives the whole
// content, or a refusal (cut to nothing or short when it was opened, or
// changed while it was read) whose box, when one is due, says so. A box is due
// once per state of the file, and rewrites within one tick of the file
// system's clock may leave the same state.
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
      EXPECT_LE(boxes_.boxes().size(), boxes + 1);
      if (boxes_.boxes().size() == boxes) continue;
      const std::string& text = boxes_.boxes().back().text;
      const std::string skipped = std::string(qv::kUnableToLoadText) + "Damaged.QVLM\n";
      EXPECT_TRUE(text == skipped + qv::kEmptyFileText + "\n" + qv::kSkippedText ||
                  text == skipped + qv::kCutShortText + "\n" + qv::kSkippedText ||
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
