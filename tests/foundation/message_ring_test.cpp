/*
 * Tests a ring that keeps at most 32 message texts, each with a code. Push adds an entry and, once
 * the ring is full, drops the oldest. Pop and PopText take entries newest first. JoinAndClear
 * joins what is left newest first with newlines and then empties the ring. A pushed text does not
 * change when the caller's string changes later, and Instance always returns the same ring.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/message_ring.h"
#include "foundation/shared_string.h"

namespace {

// Turning the text into a std::string makes EXPECT_EQ compare contents rather than pointers.
std::string Str(const SharedString& s) { return s.CStr(); }

TEST(MessageRing, JoinsNewestFirstAndEmpties) {
  MessageRing ring;
  ring.Push("A", MessageRing::kCodeInvalidScenarioData);
  ring.Push("B", MessageRing::kCodeMissingElement);
  ring.Push("C", MessageRing::kCodeWarning);
  EXPECT_EQ(Str(ring.JoinAndClear()), "C\nB\nA");
  EXPECT_TRUE(ring.JoinAndClear().IsEmpty());
}

TEST(MessageRing, PopReturnsNewestWithItsCode) {
  MessageRing ring;
  ring.Push("missing TextureData", MessageRing::kCodeMissingElement);
  ring.Push("bad grid size", MessageRing::kCodeInvalidScenarioData);
  ring.Push("slow device", MessageRing::kCodeWarning);
  struct Expect {
    const char* text;
    uint32_t code;
  };
  // These expected values fix the numbers the code constants carry: kCodeWarning comes back as
  // 0xFFFFFFFF, kCodeInvalidScenarioData as 5001 and kCodeMissingElement as 0.
  const Expect expected[] = {{"slow device", 0xFFFFFFFFu},
                             {"bad grid size", 5001},
                             {"missing TextureData", 0}};
  for (const Expect& e : expected) {
    SharedString text;
    // The code starts at a value no entry has, so a match proves that Pop wrote it.
    uint32_t code = 12345;
    ring.Pop(text, code);
    EXPECT_EQ(Str(text), e.text);
    EXPECT_EQ(code, e.code);
  }
  EXPECT_TRUE(ring.PopText().IsEmpty());
}

TEST(MessageRing, ThirtyThirdPushLosesTheOldest) {
  MessageRing ring;
  for (int i = 1; i <= 33; ++i) ring.Push(SharedString(i, 0, ' '), 0);
  std::string expected;
  // Builds "33\n32\n...\n2", which is 32 entries with no trailing newline; entry 1 was dropped by
  // the 33rd push.
  for (int i = 33; i >= 2; --i) expected += std::to_string(i) + (i > 2 ? "\n" : "");
  EXPECT_EQ(Str(ring.JoinAndClear()), expected);
}

TEST(MessageRing, WrapsAroundManyTimesAndKeepsTheLast32) {
  MessageRing ring;
  // 1000 pushes wrap the 32 slots many times; only pushes 968 to 999 survive, because 1000 - 32 =
  // 968.
  for (int i = 0; i < 1000; ++i) ring.Push(SharedString(i, 0, ' '), static_cast<uint32_t>(i));
  for (int i = 999; i >= 968; --i) {
    SharedString text;
    uint32_t code = 0;
    ring.Pop(text, code);
    ASSERT_EQ(Str(text), std::to_string(i));
    EXPECT_EQ(code, static_cast<uint32_t>(i));
  }
  EXPECT_TRUE(ring.PopText().IsEmpty());
}

TEST(MessageRing, PushAfterJoinStartsAfresh) {
  MessageRing ring;
  // Forty pushes overfill the ring before the join, so the single later push coming out alone
  // shows the join leaves no stale slots behind.
  for (int i = 0; i < 40; ++i) ring.Push("old", 0);
  ring.JoinAndClear();
  ring.Push("new", 1);
  EXPECT_EQ(Str(ring.JoinAndClear()), "new");
}

TEST(MessageRing, SharesTextWithThePusher) {
  MessageRing ring;
  SharedString text("long enough to need a pooled buffer");
  ring.Push(text, 0);
  // The append comes after the push, so the text popped later must still be the text as it was
  // pushed.
  text.Append(" and changed after the push");
  EXPECT_EQ(Str(ring.PopText()), "long enough to need a pooled buffer");
}

TEST(MessageRing, ProcessWideInstanceCollectsPushes) {
  MessageRing& ring = MessageRing::Instance();
  // The ring is cleared first because the process-wide instance may still hold messages from
  // earlier tests.
  ring.JoinAndClear();
  ring.Push("from a loader", MessageRing::kCodeInvalidScenarioData);
  EXPECT_EQ(&ring, &MessageRing::Instance());
  EXPECT_EQ(Str(MessageRing::Instance().JoinAndClear()), "from a loader");
}

}  // namespace
