// Timed playback of recorded commands, captions, the scenario interval and
// the camera step, against a clock set by the test.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/cinematic_data.h"
#include "tests/app/cinematic_test_support.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

using cinetest::FakeClock;
using cinetest::FakeGui;

// Drives CinematicData playback on a 32 by 32 map against a fake clock and GUI. Each Frame sets an
// absolute time and then runs one update, so a test reads as a timeline of frame times.
class PlaybackTest : public simtest::SimulationFixture {
 protected:
  void SetUp() override {
    SimulationFixture::SetUp();
    MakeMap(32, 32);
    // The clock has to be bound before any StartPlayback, because the start time and every due
    // time are read from it.
    data.SetClock(&clock);
  }

  // Move commands the manager has executed (each lowers its counter by one).
  uint32_t Executed() const { return SimulationManager::kFirstCommandCounter - manager->CommandCounter(); }

  // A dt of 0 leaves the camera walk where it is, so only the command, caption and interval logic
  // advance.
  void Frame(double seconds, float dt = 0.0f) {
    clock.SetSeconds(seconds);
    data.UpdatePlayback(*manager, camera, &gui, dt);
  }

  void RecordMove(std::initializer_list<Agent*> sources, int32_t tile) {
    Command command;
    Move(command, sources, tile);
    data.RecordCommand(command);
  }

  // The key the queue holds for a recorded command, or +1 when absent.
  double QueuedKey(int recorded) const {
    // The queue is a heap rather than a sorted list, so the entry is found by scanning all of it
    // and matching the pointer of the recorded command. Every real key is a negated due time, at
    // most 0, which is why a positive 1.0 can mean absent.
    for (int i = 0; i < data.m_TimedQueue.Count(); ++i) {
      if (data.m_TimedQueue.At(i).command.Get() == data.m_Commands[recorded]) return data.m_TimedQueue.At(i).key;
    }
    return 1.0;
  }

  CinematicData data;
  FakeClock clock;
  FakeGui gui;
  CameraMotion camera = DefaultCameraMotion;
};

TEST_F(PlaybackTest, RecordedCommandsRunHalfASecondAfterTheStartThenEveryLoopPeriod) {
  // Three commands at one 0.25 s spacing give a loop period of 0.5 + 3 x 0.25 = 1.25 s. The due
  // times are start + 0.5, + 0.75 and + 1.0, queued negated so that the largest key is the
  // earliest one.
  for (int i = 0; i < 3; ++i) RecordMove({}, Tile(5, 5 + i));
  clock.SetSeconds(10.0);
  data.StartPlayback(&gui);
  EXPECT_DOUBLE_EQ(data.m_dLoopPeriod, 1.25);
  EXPECT_EQ(data.m_TimedQueue.Count(), 3);
  EXPECT_DOUBLE_EQ(QueuedKey(0), -10.5);
  EXPECT_DOUBLE_EQ(QueuedKey(1), -10.75);
  EXPECT_DOUBLE_EQ(QueuedKey(2), -11.0);

  // Due strictly after their time; each runs again 1.25 s after it ran.
  const std::vector<std::pair<double, uint32_t>> frames = {
      {10.0, 0},  {10.49, 0}, {10.51, 1}, {10.74, 1}, {10.76, 2}, {10.99, 2}, {11.01, 3},
      {11.75, 3}, {11.77, 4}, {12.00, 4}, {12.02, 5}, {12.25, 5}, {12.27, 6}};
  // The command due at 10.5 runs at 10.51 and is queued again for 10.51 + 1.25 = 11.76. That is
  // why 11.75 still shows three executions and 11.77 shows four.
  for (const auto& [t, executed] : frames) {
    Frame(t);
    EXPECT_EQ(Executed(), executed) << "at " << t;
    if (t == 10.51) {
      EXPECT_DOUBLE_EQ(QueuedKey(0), -(10.51 + 1.25));
    }
  }
  // Executed commands are pushed back into the queue rather than dropped, so the count never
  // changes.
  EXPECT_EQ(data.m_TimedQueue.Count(), 3);
}

TEST_F(PlaybackTest, ALongFrameRunsEveryDueCommandOnceAndRequeuesThemAhead) {
  for (int i = 0; i < 4; ++i) RecordMove({}, Tile(3, 3));
  clock.SetSeconds(0.0);
  data.StartPlayback(&gui);
  // With four commands the period is 0.5 + 4 x 0.25 = 1.5 s. Overdue commands are requeued from
  // the frame time, 5.0, not from their old due time, so all four share one new key.
  Frame(5.0);  // all four are long overdue
  EXPECT_EQ(Executed(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(QueuedKey(i), -(5.0 + 1.5));
}

TEST_F(PlaybackTest, CommandsRecordedOrClearedDuringPlaybackCountFromTheNextStart) {
  RecordMove({}, Tile(4, 4));
  clock.SetSeconds(1.0);
  data.StartPlayback(&gui);
  // This command reaches only m_Commands. The queue was filled by StartPlayback, so it is not
  // played until the next start.
  RecordMove({}, Tile(6, 6));
  Frame(2.0);
  EXPECT_EQ(Executed(), 1u);

  // The queue keeps its own references: clearing the list does not stop them.
  data.ClearCommands();
  EXPECT_EQ(data.m_Commands.Count(), 0);
  // The one command queued at the start was requeued at 2.0 + 0.75 = 2.75, so it runs again at 2.8
  // even though the list is empty.
  Frame(2.8);
  EXPECT_EQ(Executed(), 2u);

  // A restart rebuilds the queue from m_Commands, which is now empty, so nothing runs at 10.0.
  data.StartPlayback(&gui);
  EXPECT_EQ(data.m_TimedQueue.Count(), 0);
  Frame(10.0);
  EXPECT_EQ(Executed(), 2u);
}

// Each case sets the states of the first sources in this order: walking, then immobile walking,
// then blocked. runs says whether the command executes in its first due frame.
struct BusyCase {
  int walking;          // movable sources still walking
  int immobileWalking;  // sources of velocity 0 in a moving machine state
  int blocked;          // movable sources waiting for a cell
  bool runs;
};

class PlaybackBusyTest : public PlaybackTest, public ::testing::WithParamInterface<BusyCase> {};

// Only movable sources in state 2 count as busy. The command waits while more than a third of them
// are busy, so with six sources 2 still runs and 3 waits. Sources of velocity 0 and blocked
// sources (state 3) do not count. A run requeues after the one-command period, 0.75 s, and a wait
// requeues after 1.0 s.
TEST_P(PlaybackBusyTest, ACommandWaitsWhileMoreThanAThirdOfItsSourcesWalk) {
  const BusyCase c = GetParam();
  std::vector<Agent*> agents;
  for (int i = 0; i < 6; ++i) agents.push_back(Place(2 + 2 * i, 2));
  int next = 0;
  for (int i = 0; i < c.walking; ++i) agents[next++]->m_movement.state = 2;
  for (int i = 0; i < c.immobileWalking; ++i) {
    agents[next]->m_fAgentVelocity = 0.0f;
    agents[next++]->m_movement.state = 2;
  }
  for (int i = 0; i < c.blocked; ++i) agents[next++]->m_movement.state = 3;

  Command command;
  Move(command, {agents[0], agents[1], agents[2], agents[3], agents[4], agents[5]}, Tile(20, 20));
  data.RecordCommand(command);
  clock.SetSeconds(0.0);
  data.StartPlayback(&gui);
  // At 0.6 the command, due at 0.5, is overdue.
  Frame(0.6);
  EXPECT_EQ(Executed(), c.runs ? 1u : 0u);
  EXPECT_DOUBLE_EQ(QueuedKey(0), c.runs ? -(0.6 + 0.75) : -(0.6 + 1.0));
}

INSTANTIATE_TEST_SUITE_P(Sources, PlaybackBusyTest,
                         ::testing::Values(BusyCase{0, 0, 0, true}, BusyCase{2, 0, 0, true},
                                           BusyCase{3, 0, 0, false}, BusyCase{6, 0, 0, false},
                                           BusyCase{2, 4, 0, true}, BusyCase{0, 6, 0, true},
                                           BusyCase{0, 0, 6, true}, BusyCase{2, 0, 4, true}));

TEST_F(PlaybackTest, AWaitingCommandIsLookedAtAgainOneSecondLater) {
  std::vector<Agent*> agents;
  for (int i = 0; i < 3; ++i) agents.push_back(Place(2, 2 + 2 * i));
  // Two busy sources out of three exceed 3 / 3 = 1, so the check at 0.55 waits and moves the next
  // look to 0.55 + 1.0 = 1.55.
  agents[0]->m_movement.state = 2;  // 2 busy of 3: above 3 / 3
  agents[1]->m_movement.state = 2;
  RecordMove({agents[0], agents[1], agents[2]}, Tile(20, 20));
  clock.SetSeconds(0.0);
  data.StartPlayback(&gui);
  Frame(0.55);
  EXPECT_EQ(Executed(), 0u);
  Frame(1.5);
  EXPECT_EQ(Executed(), 0u);
  agents[0]->m_movement.state = 4;  // arrived
  agents[1]->m_movement.state = 4;
  // Both sources have arrived, but the command is not due again until after 1.55, so it runs at
  // 1.56 and not at 1.54.
  Frame(1.54);
  EXPECT_EQ(Executed(), 0u);
  Frame(1.56);
  EXPECT_EQ(Executed(), 1u);
}

TEST_F(PlaybackTest, ExecutedCommandsOrderTheirSourcesToTheTile) {
  Agent* agent = Place(2, 2);
  RecordMove({agent}, Tile(10, 12));
  clock.SetSeconds(0.0);
  data.StartPlayback(&gui);
  Frame(0.6);
  // Executing a move sets the path request and target on each source; the agent itself does not
  // move within this frame.
  EXPECT_TRUE(agent->m_boPathWanted);
  EXPECT_EQ(agent->m_nRequestedTarget, Tile(10, 12));
}

TEST_F(PlaybackTest, ClearEmptiesTheScriptButKeepsTheScenarioInterval) {
  RecordMove({}, Tile(3, 3));
  for (int i = 0; i < 4; ++i) data.CaptureKey(DefaultCameraMotion);
  data.m_DemoTexts.Append(DemoText());
  data.m_fScenarioInterval = 25.0f;
  data.m_Path.m_fCameraSpeed = 40.0f;
  data.m_nCurrentText = 0;
  data.m_nEditedText = 0;
  data.StartPlayback(&gui);

  // Clear drops the commands, queue, camera keys, samples and texts, resets both text indices to
  // -1 and the camera speed to 10. It keeps the scenario interval, and with the queue empty no
  // command runs even at 100 s.
  data.Clear();
  EXPECT_EQ(data.m_Commands.Count(), 0);
  EXPECT_EQ(data.m_TimedQueue.Count(), 0);
  EXPECT_EQ(data.GetKeyCount(), 0);
  EXPECT_EQ(data.m_Path.m_nCurrentKey, -1);
  EXPECT_EQ(data.m_Path.m_Samples.Count(), 0);
  EXPECT_EQ(data.m_DemoTexts.Count(), 0);
  EXPECT_EQ(data.m_nCurrentText, -1);
  EXPECT_EQ(data.m_nEditedText, -1);
  EXPECT_EQ(data.m_Path.m_fCameraSpeed, 10.0f);
  EXPECT_EQ(data.m_fScenarioInterval, 25.0f);
  Frame(100.0);
  EXPECT_EQ(Executed(), 0u);
}

// ---- Captions ----

class CaptionTest : public PlaybackTest {
 protected:
  // Display and blank times are in seconds, while Run steps the clock in milliseconds.
  void AddText(const char* text, double display, double blank) {
    DemoText t;
    t.Text = text;
    t.TimeDisplay = display;
    t.TimeBlank = blank;
    data.m_DemoTexts.Append(t);
  }

  // Runs frames every `step` ms from start to end (exclusive) and logs each
  // change of the caption: "<ms> show <text>" or "<ms> hide".
  std::vector<std::string> Run(uint64_t start, uint64_t end, uint64_t step) {
    std::vector<std::string> log;
    // The log starts from the flag's current state, so only changes made during these frames are
    // recorded.
    bool shown = gui.captionFlag;
    for (uint64_t ms = start; ms < end; ms += step) {
      clock.SetMilliseconds(ms);
      data.UpdatePlayback(*manager, camera, &gui, 0.0f);
      if (gui.captionFlag != shown) {
        shown = gui.captionFlag;
        log.push_back(std::to_string(ms) + (shown ? " show " + gui.Text(149) : " hide"));
      }
    }
    return log;
  }
};

// A phase ends only in a frame strictly after its end, and the next phase counts from that frame.
// A is shown from 10010 until 12010, so it hides at 12020. B then shows at 13030, hides at 14040
// and the cycle wraps to A at 14550; each phase adds 10 ms of drift.
TEST_F(CaptionTest, EachTextIsShownForItsDisplayTimeThenBlankForItsBlankTime) {
  AddText("A", 2.0, 1.0);
  AddText("B", 1.0, 0.5);
  clock.SetMilliseconds(10000);
  data.StartPlayback(&gui);
  EXPECT_EQ(data.m_nCurrentText, -1);
  // A phase ends in the first frame after its end time.
  EXPECT_EQ(Run(10000, 17000, 10), (std::vector<std::string>{"10010 show A", "12020 hide", "13030 show B",
                                                              "14040 hide", "14550 show A", "16560 hide"}));
}

TEST_F(CaptionTest, WithoutTextsTheCaptionFlagIsClearedEveryFrame) {
  gui.captionFlag = true;
  clock.SetMilliseconds(0);
  data.StartPlayback(&gui);
  Run(0, 100, 10);
  EXPECT_FALSE(gui.captionFlag);
  // Ten frames, from 0 to 90 ms, give exactly ten writes of the cleared flag, and no caption text
  // is ever set.
  EXPECT_EQ(gui.flagWrites, 10);
  EXPECT_EQ(gui.Text(149), "<unset>");
}

TEST_F(CaptionTest, TimesFromTheEditorOrAFileThatNoClockCanHoldDoNotBreakTheCycle) {
  // 1e300 seconds cannot be held in milliseconds, yet the text is still shown and not hidden
  // within 100 ms.
  AddText("forever", 1e300, 0.0);
  clock.SetMilliseconds(1000);
  data.StartPlayback(&gui);
  EXPECT_EQ(Run(1000, 1100, 10), (std::vector<std::string>{"1010 show forever"}));

  // The editor replaced the texts while one was shown (its index is stale),
  // and the new text's blank time is not a number: both blanks last 0 ms.
  data.m_DemoTexts.Erase(0);
  AddText("n", 0.05, std::numeric_limits<double>::quiet_NaN());
  // Index 3 is beyond the one remaining text, and the frame that follows still shows n. The 0.05 s
  // display ends 50 ms after 1120 at 1170, so the text hides at 1180; its NaN blank lasts 0 ms, so
  // n shows again at 1190.
  data.m_nCurrentText = 3;
  data.m_uCaptionEndTime = 1100;
  EXPECT_EQ(Run(1110, 1200, 10),
            (std::vector<std::string>{"1110 hide", "1120 show n", "1180 hide", "1190 show n"}));
}

TEST_F(CaptionTest, ARestartBeginsWithTheFirstText) {
  AddText("A", 1.0, 1.0);
  AddText("B", 1.0, 1.0);
  clock.SetMilliseconds(0);
  data.StartPlayback(&gui);
  // With 100 ms steps, A shows at 100 and hides at 1200, and B shows at 2300, so B is the text at
  // 2400.
  Run(0, 2500, 100);
  EXPECT_EQ(gui.Text(149), "B");
  data.StartPlayback(&gui);
  EXPECT_FALSE(data.m_boCaptionShown);
  EXPECT_EQ(data.m_nCurrentText, -1);
  Run(2500, 2600, 100);
  EXPECT_EQ(gui.Text(149), "A");
  EXPECT_EQ(data.m_nCurrentText, 0);
}

// ---- Scenario interval ----

TEST_F(PlaybackTest, TheScenarioIntervalEndsInTheFirstFrameMoreThanItsLengthAfterTheStart) {
  struct Case {
    // over is whether the interval has ended at time now for a playback started at start, both in
    // milliseconds.
    float interval;
    uint64_t start;
    uint64_t now;
    bool over;
  };
  const Case cases[] = {
      {60.0f, 5000, 5000, false},        {60.0f, 5000, 65000, false},
      {60.0f, 5000, 65001, true},        {0.5f, 0, 501, true},
      {0.0f, 0, 10000000, false},        {-1.0f, 0, 10000000, false},
      {60.0f, 4294960000ull, 4294967296ull + 52704, false},  // across the ms clock's wrap
      {60.0f, 4294960000ull, 4294967296ull + 52705, true},
      {3.0e9f, 0, 2000000000, false},    // beyond what the ms difference can reach
  };
  // Each case restarts playback, which resets the interval start to the clock at that moment.
  for (const Case& c : cases) {
    data.m_fScenarioInterval = c.interval;
    clock.SetMilliseconds(c.start);
    data.StartPlayback(&gui);
    clock.SetMilliseconds(c.now);
    EXPECT_EQ(data.IsScenarioIntervalOver(), c.over) << c.interval << " " << c.start << " " << c.now;
  }
}

// ---- Camera ----

CameraMotion KeyAt(float x, float z) {
  // The keys differ only in X and Z; all sit at height 40 with speed 1.
  CameraMotion key = DefaultCameraMotion;
  key.X.value = x;
  key.Y.value = 40.0f;
  key.Z.value = z;
  key.Speed = 1.0f;
  return key;
}

TEST_F(PlaybackTest, FewerThanFourKeysLeaveTheCameraButRestartCaptionsAndInterval) {
  for (int i = 0; i < 3; ++i) data.CaptureKey(KeyAt(10.0f * i, 0.0f));
  DemoText text;
  text.Text = "T";
  text.TimeDisplay = 1.0;
  data.m_DemoTexts.Append(text);
  data.m_nCurrentText = 0;
  data.m_boCaptionShown = true;

  clock.SetMilliseconds(7000);
  // Even without a camera path, the start records the interval start and hides and rewinds the
  // captions.
  data.StartPlayback(&gui);
  EXPECT_EQ(data.m_uIntervalStart, 7000u);
  EXPECT_EQ(data.m_nCurrentText, -1);
  EXPECT_FALSE(data.m_boCaptionShown);
  EXPECT_EQ(data.m_Path.m_Samples.Count(), 0);

  camera.X.value = 123.0f;
  clock.SetMilliseconds(7100);
  data.UpdatePlayback(*manager, camera, &gui, 0.1f);
  // With no samples built, the update leaves the camera alone but still drives the captions,
  // showing T.
  EXPECT_EQ(camera.X.value, 123.0f);
  EXPECT_EQ(gui.Text(149), "T");
}

TEST_F(PlaybackTest, WithFourKeysTheCameraWalksThePathEachFrame) {
  const float corners[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  for (const auto& c : corners) data.CaptureKey(KeyAt(c[0], c[1]));
  clock.SetSeconds(0.0);
  data.StartPlayback(&gui);
  // Four keys are enough to build a path, sampled into 500 points.
  EXPECT_EQ(data.m_Path.m_Samples.Count(), 500);
  camera.X.value = -50.0f;
  Frame(0.1, 0.5f);
  // The walk starts at the first key and moves 10 x 0.5 units along the samples.
  EXPECT_NE(camera.X.value, -50.0f);
  // All keys are at Y 40, so any point on the walk keeps that height.
  EXPECT_NEAR(camera.Y.value, 40.0f, 1e-3);
  EXPECT_GT(data.m_Path.m_nSampleIndex, 0);
}

}  // namespace
