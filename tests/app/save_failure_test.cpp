// Failed saves are shown: quitting with the user scenario, the "Save" action.
// A quit whose save failed is refused once, with a box that says so.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/message_ring.h"
#include "tests/app/demo_tools_test_support.h"
#include "tests/foundation/file_replacement_support.h"
#include "tests/platform/win32/other_user.h"

namespace qv::tools_test {
namespace {

using qv::test::BoxCapture;
using qv::test::ReadWholeFile;

class SaveFailureTest : public DemoSceneTest {
 protected:
  Scenario MakeScenario() override {
    Scenario s;
    s.fileName = "UserScenario.qvlm";
    return s;
  }
  void SetUp() override {
    DemoSceneTest::SetUp();
    if (HasFatalFailure()) return;
    boxes_ = std::make_unique<BoxCapture>();
    saved_ = ReadWholeFile("UserScenario.qvlm");
    ASSERT_GT(saved_.size(), 100u);
  }
  void TearDown() override {
    boxes_.reset();
    DemoSceneTest::TearDown();
  }
  void Protect(bool readOnly) { ASSERT_EQ(chmod("UserScenario.qvlm", readOnly ? 0444 : 0644), 0); }
  const std::vector<test::CapturedBox>& Boxes() { return boxes_->boxes(); }
  void RaiseSave() {
    for (int i = 0; i < InputMapper::kActionCount; ++i) Actions()[i] = false;
    Actions()[qv::kActionSave] = true;
    Scene().HandleActions(&App());
  }

  std::unique_ptr<BoxCapture> boxes_;
  std::string saved_;
};

const char kReason[] = "Unable to rename tempfile to: UserScenario.qvlm\nPermission denied";

TEST_F(SaveFailureTest, AQuitWhoseSaveFailedIsRefusedOnceAndTheNextQuitsWithoutSaving) {
  ASSERT_TRUE(App().IsUserScenario());
  ASSERT_TRUE(Gui().m_boGuiVisible);
  Protect(true);
  Cinematic().m_fScenarioInterval = 17.0f;
  Key(VK_ESCAPE);
  EXPECT_FALSE(Quits());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Save failed");
  EXPECT_EQ(Boxes()[0].text, std::string(kReason) + "\n" + qv::kQuitRefusedText);
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), saved_);

  // Quitting again quits, without another save or box.
  Key(VK_ESCAPE);
  EXPECT_TRUE(Quits());
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), saved_);
}

TEST_F(SaveFailureTest, ASuccessfulSaveBringsBackTheSavingQuit) {
  Protect(true);
  Key(VK_ESCAPE);
  ASSERT_FALSE(Quits());
  ASSERT_EQ(Boxes().size(), 1u);

  // The "Save" action fails the same way and says so, then works once the file may be written.
  RaiseSave();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].caption, "Save failed");
  EXPECT_EQ(Boxes()[1].text, kReason);
  Protect(false);
  Cinematic().m_fScenarioInterval = 29.0f;
  RaiseSave();
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_NE(ReadWholeFile("UserScenario.qvlm"), saved_);

  // The next quit saves again, and is refused again when that save fails.
  Protect(true);
  const std::string now = ReadWholeFile("UserScenario.qvlm");
  Key(VK_ESCAPE);
  EXPECT_FALSE(Quits());
  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), now);
}

TEST_F(SaveFailureTest, AnEscapeThatOnlyStopsTheDemonstrationShowsTheFailureWithoutRefusingAnything) {
  Scene().m_boDemoRunning = true;
  Gui().m_boGuiVisible = false;
  Protect(true);
  Key(VK_ESCAPE);
  EXPECT_FALSE(Scene().m_boDemoRunning);
  EXPECT_TRUE(Gui().m_boGuiVisible);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, kReason);
  // The quit that follows still tries to save, and is refused.
  Key(VK_ESCAPE);
  EXPECT_FALSE(Quits());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, std::string(kReason) + "\n" + qv::kQuitRefusedText);
  Key(VK_ESCAPE);
  EXPECT_TRUE(Quits());
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), saved_);
}

// The window's close button is the program's one quit, from any state: the user
// scenario is saved and the framework may close the window (0); a failed save
// keeps the window (consumed, 1) once, as Escape does.
TEST_F(SaveFailureTest, TheCloseButtonSavesAndQuitsFromAnyState) {
  Scene().m_boDemoRunning = true;
  Gui().m_boGuiVisible = false;
  Cinematic().m_fScenarioInterval = 23.0f;
  EXPECT_EQ(App().MsgProc(nullptr, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_NE(ReadWholeFile("UserScenario.qvlm"), saved_);
}

TEST_F(SaveFailureTest, ACloseWhoseSaveFailedIsRefusedOnceAndTheNextClosesWithoutSaving) {
  Protect(true);
  Cinematic().m_fScenarioInterval = 17.0f;
  EXPECT_EQ(App().MsgProc(nullptr, WM_CLOSE, 0, 0), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Save failed");
  EXPECT_EQ(Boxes()[0].text, std::string(kReason) + "\n" + qv::kQuitRefusedText);
  EXPECT_EQ(App().MsgProc(nullptr, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), saved_);
}

// The end of the session (a signal) asks nobody: it saves, and a failed save is
// shown but keeps nothing open.
TEST_F(SaveFailureTest, TheEndOfTheSessionSavesWithoutAsking) {
  Cinematic().m_fScenarioInterval = 19.0f;
  EXPECT_EQ(App().MsgProc(nullptr, WM_ENDSESSION, TRUE, 0), 0);
  EXPECT_TRUE(Boxes().empty());
  const std::string saved = ReadWholeFile("UserScenario.qvlm");
  EXPECT_NE(saved, saved_);

  Protect(true);
  Cinematic().m_fScenarioInterval = 21.0f;
  EXPECT_EQ(App().MsgProc(nullptr, WM_ENDSESSION, TRUE, 0), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, std::string(kReason) + "\n" + qv::kEndedUnsavedText);
  EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), saved);
}

// A user scenario that is a link to nothing: the save says why in its box
// and makes no file, neither at the link nor where it points.
TEST_F(SaveFailureTest, ASaveThroughADanglingLinkShowsWhyAndMakesNothing) {
  ASSERT_EQ(unlink("UserScenario.qvlm"), 0);
  ASSERT_EQ(symlink("gone/UserScenario.qvlm", "UserScenario.qvlm"), 0);
  RaiseSave();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Save failed");
  EXPECT_EQ(Boxes()[0].text, "Unable to follow link:UserScenario.qvlm\nThe file was not found.");
  struct stat st {};
  ASSERT_EQ(lstat("UserScenario.qvlm", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(lstat("gone", &st), 0);
  EXPECT_NE(lstat("QVL1.TMP", &st), 0);
}

// The save's rename is done but its folder cannot be opened to be synced
// (mode 0300): the save succeeded, so the quit goes ahead without a box.
// Root opens every folder, so it plays the folder's owner.
TEST_F(SaveFailureTest, ASaveWhoseFolderCannotBeSyncedSucceedsAndTheQuitIsNotRefused) {
  Cinematic().m_fScenarioInterval = 31.0f;
  const auto quit = [&] {
    ASSERT_EQ(chmod(".", 0300), 0);
    Key(VK_ESCAPE);
    EXPECT_TRUE(Quits());
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(chmod(".", 0700), 0);
    EXPECT_NE(ReadWholeFile("UserScenario.qvlm"), saved_);
  };
  if (qv::test::CanRunAsOtherUser()) {
    ASSERT_EQ(chown(".", qv::test::kOtherUser, qv::test::kOtherGroup), 0);
    ASSERT_EQ(chown("UserScenario.qvlm", qv::test::kOtherUser, qv::test::kOtherGroup), 0);
    EXPECT_EQ(qv::test::RunAsOtherUser(quit), 0);
  } else {
    quit();
  }
  EXPECT_NE(ReadWholeFile("UserScenario.qvlm"), saved_);
  struct stat st {};
  EXPECT_NE(lstat("QVL1.TMP", &st), 0);
}

// Another program holding the scenario locked, exclusive or shared (as a
// backup tool reading it does): the box says it is in use and that nothing
// was changed. A write-protected scenario is told as such, locked or not.
TEST_F(SaveFailureTest, ASaveOverAScenarioAnotherProgramHasLockedSaysItIsInUse) {
  const std::string inUse = std::string("Unable to save to:UserScenario.qvlm\n") +
                            "It is in use by another program, which has it locked. Nothing was changed.";
  const struct {
    const char* what;
    int lock;
    bool readOnly;
    std::string text;
  } cases[] = {
      {"an exclusive lock", LOCK_EX, false, inUse},
      {"a shared lock", LOCK_SH, false, inUse},
      {"a write-protected scenario locked", LOCK_EX, true, kReason},
  };
  const qv::test::TurnWaitScope wait(std::chrono::milliseconds(200));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Protect(c.readOnly);
    auto holder = qv::test::HoldLock("UserScenario.qvlm", c.lock);
    ASSERT_TRUE(holder);
    const size_t before = Boxes().size();
    RaiseSave();
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().caption, "Save failed");
    EXPECT_EQ(Boxes().back().text, c.text);
    EXPECT_EQ(ReadWholeFile("UserScenario.qvlm"), saved_);
    EXPECT_TRUE(qv::test::TemporaryFiles(".").empty());
    EXPECT_EQ(holder->Finish(), 0);
  }
}

// Where the file system has no flock, the save lands and says nothing: no
// box, no message.
TEST_F(SaveFailureTest, WhereLocksAreNotSupportedTheSaveLandsWithoutABox) {
  float interval = 37.0f;
  for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(error));
    const qv::test::LockStandInScope unsupported([error](int, int) { return error; });
    const std::string before = ReadWholeFile("UserScenario.qvlm");
    const uint64_t messages = MessageRing::Instance().PushCount();
    Cinematic().m_fScenarioInterval = interval++;
    RaiseSave();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(MessageRing::Instance().PushCount(), messages);
    EXPECT_NE(ReadWholeFile("UserScenario.qvlm"), before);
    EXPECT_TRUE(qv::test::TemporaryFiles(".").empty());
  }
}

}  // namespace
}  // namespace qv::tools_test
