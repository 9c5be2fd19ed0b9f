// Lazy fonts through the font cache: creation at the first draw or reset, re-creation after a
// device destroy, no font after exit, the default format, and a font that cannot be made.
#include <gtest/gtest.h>

#include "graphics/font_cache.h"
#include "graphics/font_resource.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/technique_test_support.h"

namespace qv::engine_test {
namespace {

class FontResourceTest : public EngineDeviceTest {
 protected:
  FontResource* Arial12() {
    return host_.fonts->Acquire(&host_, FontDescriptor{SharedString("Arial"), 12, 0});
  }
  // Lit pixels in a rectangle [x0, x1) x [y0, y1).
  int LitPixels(int x0, int y0, int x1, int y1) const {
    const std::vector<uint32_t> pixels = context_->ReadPixels();
    int lit = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((pixels[static_cast<size_t>(y) * kWidth + x] & 0x00FFFFFF) != 0) ++lit;
    return lit;
  }
};

TEST_F(FontResourceTest, FontAcquiredBeforeTheDeviceIsMadeByTheFirstDraw) {
  DxutState().device = nullptr;
  FontResource* font = Arial12();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->PendingCreate());
  EXPECT_EQ(font->Font(), nullptr);
  EXPECT_TRUE(host_.fonts->OnCreateDevice(&host_));
  EXPECT_EQ(font->Font(), nullptr);

  DxutState().device = device_;
  Begin();
  EXPECT_TRUE(font->DrawText(100, 100, 0xFFFFFFFF, SharedString("Hello"), 0));
  End();
  EXPECT_FALSE(font->PendingCreate());
  ASSERT_NE(font->Font(), nullptr);
  // "W" measured once: the cell height of a 12-unit font.
  EXPECT_GE(font->LineHeight(), 10);
  EXPECT_LE(font->LineHeight(), 16);
  EXPECT_GT(LitPixels(100, 100, 160, 100 + font->LineHeight()), 0);

  // After exit the font is gone for good.
  EXPECT_TRUE(host_.fonts->OnExit(&host_));
  EXPECT_EQ(font->Font(), nullptr);
  EXPECT_FALSE(font->PendingCreate());
  EXPECT_FALSE(font->DrawText(100, 100, 0xFFFFFFFF, SharedString("Hello"), 0));
  EXPECT_TRUE(host_.fonts->OnResetDevice(&host_));
  EXPECT_EQ(font->Font(), nullptr);
}

TEST_F(FontResourceTest, DestroyAndResetMakeTheFontAgain) {
  FontResource* font = Arial12();
  EXPECT_TRUE(host_.fonts->OnResetDevice(&host_));  // the reset comes first here
  ASSERT_NE(font->Font(), nullptr);
  const int32_t height = font->LineHeight();
  ASSERT_GT(height, 0);
  EXPECT_TRUE(host_.fonts->OnLostDevice(&host_));
  EXPECT_TRUE(host_.fonts->OnResetDevice(&host_));  // passed on to the same font
  EXPECT_FALSE(font->PendingCreate());

  EXPECT_TRUE(host_.fonts->OnLostDevice(&host_));
  EXPECT_TRUE(host_.fonts->OnDestroyDevice(&host_));
  EXPECT_EQ(font->Font(), nullptr);
  EXPECT_TRUE(font->PendingCreate());
  EXPECT_TRUE(host_.fonts->OnCreateDevice(&host_));
  EXPECT_TRUE(font->PendingCreate());
  EXPECT_TRUE(host_.fonts->OnResetDevice(&host_));
  ASSERT_NE(font->Font(), nullptr);
  EXPECT_FALSE(font->PendingCreate());
  EXPECT_EQ(font->LineHeight(), height);

  float width = 0.0f;
  float measured = 0.0f;
  ASSERT_TRUE(font->Measure(SharedString("WW"), width, measured));
  EXPECT_GT(width, 0.0f);
  EXPECT_EQ(static_cast<int32_t>(measured), height);
  EXPECT_FALSE(font->Measure(SharedString(), width, measured));
}

TEST_F(FontResourceTest, FormatZeroDrawsUnclippedSingleLineAtTheBottomOfTheBand) {
  FontResource* font = Arial12();
  ASSERT_TRUE(host_.fonts->OnResetDevice(&host_));
  const int32_t h = font->LineHeight();
  const SharedString text("Wide text line");

  Begin();
  ASSERT_TRUE(font->DrawText(200.7f, 300.9f, 0xFFFFFFFF, text, 0));
  End();
  const std::vector<uint32_t> byDefault = context_->ReadPixels();
  // Unclipped: the line runs far right of its one-pixel rectangle; in its band only.
  EXPECT_GT(LitPixels(210, 300, 300, 300 + h), 0);
  EXPECT_EQ(LitPixels(0, 0, kWidth, 300), 0);
  EXPECT_EQ(LitPixels(0, 300 + h, kWidth, kHeight), 0);

  Begin();
  ASSERT_TRUE(font->DrawText(200.7f, 300.9f, 0xFFFFFFFF, text, FontResource::kDefaultFormat));
  End();
  EXPECT_TRUE(context_->ReadPixels() == byDefault);

  // Without DT_NOCLIP the same rectangle keeps only one column.
  Begin();
  ASSERT_TRUE(font->DrawText(200, 300, 0xFFFFFFFF, text, 0x28));
  End();
  EXPECT_EQ(LitPixels(202, 0, kWidth, kHeight), 0);
}

TEST_F(FontResourceTest, FontThatCannotBeMadeDrawsNothing) {
  FontResource* font = Arial12();
  InjectFault(FaultPoint::Create);
  Begin();
  EXPECT_FALSE(font->DrawText(10, 10, 0xFFFFFFFF, SharedString("x"), 0));
  End();
  EXPECT_EQ(font->Font(), nullptr);
  EXPECT_EQ(font->LineHeight(), 0);
  EXPECT_FALSE(font->PendingCreate());
  float w = 0.0f;
  float h = 0.0f;
  EXPECT_FALSE(font->Measure(SharedString("x"), w, h));
  EXPECT_TRUE(MessageRing::Instance().PopText().IsEmpty());  // nothing recorded
  // A destroyed device flags it again; the next reset makes it.
  EXPECT_TRUE(host_.fonts->OnDestroyDevice(&host_));
  EXPECT_TRUE(host_.fonts->OnResetDevice(&host_));
  EXPECT_NE(font->Font(), nullptr);
}

TEST_F(FontResourceTest, LongFaceNamesAreCutToThirtyTwoUnits) {
  FontResource* font =
      host_.fonts->Acquire(&host_, FontDescriptor{SharedString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"), 12, 0});
  ASSERT_TRUE(host_.fonts->OnResetDevice(&host_));
  ASSERT_NE(font->Font(), nullptr);
  D3DXFONT_DESCW desc{};
  font->Font()->GetDescW(&desc);
  EXPECT_EQ(std::u16string(desc.FaceName).substr(0, 31), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  EXPECT_EQ(desc.Height, 12);
  EXPECT_EQ(desc.MipLevels, 1u);
  EXPECT_EQ(desc.CharSet, DEFAULT_CHARSET);
}

}  // namespace
}  // namespace qv::engine_test
