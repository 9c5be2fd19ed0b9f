/*
 * Checks that CheckHResult returns false for a zero result and records nothing, while each other
 * result tried here returns true and pushes a warning text into the process-wide MessageRing. The
 * ring keeps only its 32 newest entries. The fixture empties the ring before and after each test
 * so that every count starts from nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/message_ring.h"
#include "graphics/check_hresult.h"

namespace {

class CheckHResultTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageRing::Instance().JoinAndClear(); }
  void TearDown() override { MessageRing::Instance().JoinAndClear(); }

  // Newest ring entry as 8-bit text, with its code.
  static std::string PopNewest(uint32_t& code) {
    SharedString text;
    MessageRing::Instance().Pop(text, code);
    // An empty popped text means the ring had nothing left; the last test counts entries until
    // this happens.
    return text.IsEmpty() ? std::string() : std::string(text.CStr());
  }
};

TEST_F(CheckHResultTest, SuccessRecordsNothing) {
  EXPECT_FALSE(CheckHResult(0));
  // An empty result from JoinAndClear shows that no entry was recorded.
  EXPECT_TRUE(MessageRing::Instance().JoinAndClear().IsEmpty());
}

TEST_F(CheckHResultTest, OwnTextsForThreeResults) {
  const struct {
    uint32_t result;
    const char* text;
  } cases[] = {
      {0x8876086Cu, "The method call is invalid. For example, a method's parameter may have an invalid value. "},
      {0x8876017Cu, "Direct3D does not have enough display memory to perform the operation. "},
      {0x8876086Au, "This device does not support the queried technique. "},
  };
  for (const auto& c : cases) {
    // These three results have their own texts, each ending in a space, and each is recorded as a
    // warning.
    EXPECT_TRUE(CheckHResult(static_cast<HRESULT>(c.result)));
    uint32_t code = 0;
    EXPECT_EQ(PopNewest(code), c.text);
    EXPECT_EQ(code, MessageRing::kCodeWarning);
  }
}

TEST_F(CheckHResultTest, PositiveAndUnknownResultsFailWithTheirNames) {
  EXPECT_TRUE(CheckHResult(S_FALSE));
  uint32_t code = 0;
  // S_FALSE is not negative, yet it still counts as a failure and is recorded under its name.
  EXPECT_EQ(PopNewest(code), "S_FALSE");
  EXPECT_EQ(code, MessageRing::kCodeWarning);

  EXPECT_TRUE(CheckHResult(E_OUTOFMEMORY));
  EXPECT_FALSE(PopNewest(code).empty());
  EXPECT_TRUE(CheckHResult(static_cast<HRESULT>(0x87654321u)));
  EXPECT_FALSE(PopNewest(code).empty());
}

TEST_F(CheckHResultTest, RingKeepsTheLast32Failures) {
  for (int i = 0; i < 32; ++i) CheckHResult(E_FAIL);
  CheckHResult(static_cast<HRESULT>(0x8876086Au));  // the 33rd overwrites the oldest
  uint32_t code = 0;
  EXPECT_EQ(PopNewest(code), "This device does not support the queried technique. ");
  int remaining = 0;
  while (!PopNewest(code).empty()) ++remaining;
  // 33 pushes into 32 slots drop one E_FAIL entry, and popping the newest leaves the other 31.
  EXPECT_EQ(remaining, 31);
}

}  // namespace
