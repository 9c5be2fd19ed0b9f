// The check long work asks whether the program is to end, and the read of a scenario file
// that stops on it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/file_base.h"
#include "foundation/quit_request.h"
#include "platform/win32/win32_error.h"
#include "tests/platform/win32/temp_dir.h"

namespace {

bool g_answer = false;
bool Answer() { return g_answer; }

class QuitRequestTest : public ::testing::Test {
 protected:
  void TearDown() override { qv::SetQuitCheck(nullptr); }
};

TEST_F(QuitRequestTest, WithoutACheckNothingIsAskedToEndAndWithOneItsAnswerCounts) {
  EXPECT_FALSE(qv::QuitRequested());
  qv::SetQuitCheck(Answer);
  g_answer = false;
  EXPECT_FALSE(qv::QuitRequested());
  g_answer = true;
  EXPECT_TRUE(qv::QuitRequested());
  qv::SetQuitCheck(nullptr);
  EXPECT_FALSE(qv::QuitRequested());
}

// A read-only file is read into memory; a program that is to end gets no bytes and an error
// that says why, and holds nothing of the file.
TEST_F(QuitRequestTest, AReadOnlyFileIsNotReadOnceTheProgramIsToEnd) {
  qv::test::TempDir dir;
  const std::string path = dir / "scenario.bin";
  ASSERT_TRUE(dir.WriteFile("scenario.bin", std::string(100000, 'x')));
  qv::SetQuitCheck(Answer);
  g_answer = true;
  FileRef file;
  file.OpenMapped(path.c_str(), 0, 0, FileRef::kAccessRead);
  EXPECT_EQ(file.GetData(), nullptr);
  EXPECT_EQ(file.GetErrorCode(), ERROR_OPERATION_ABORTED);

  g_answer = false;
  FileRef again;
  again.OpenMapped(path.c_str(), 0, 0, FileRef::kAccessRead);
  ASSERT_NE(again.GetData(), nullptr);
  EXPECT_EQ(again.GetErrorCode(), 0u);
  EXPECT_EQ(again->GetSize(), 100000u);
}

}  // namespace
