// Screen-space overlays: corner ordering, the pixel-to-screen mapping of the viewport, the
// outline's four bands and the filled rectangle as appended and as drawn, the technique and
// font over the device events, and text lists on screen.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/profiler.h"
#include "graphics/font_cache.h"
#include "graphics/screen_overlay.h"
#include "tests/graphics/drawables_test_support.h"

namespace qv::drawables_test {
namespace {

class OverlayTest : public DrawableTest {
 protected:
  std::vector<D3DXVECTOR3> BatchPositions() {
    ColorShaderTechnique* technique = ColorTechnique();
    const auto* positions = static_cast<const D3DXVECTOR3*>(technique->Positions().Data());
    return std::vector<D3DXVECTOR3>(positions, positions + technique->Positions().Used());
  }
  // Lit pixels must be exactly those of the predicate, in colour (red, green and blue).
  template <class Inside>
  void ExpectExactly(Inside inside, uint32_t rgb) {
    const std::vector<uint32_t> pixels = context_->ReadPixels();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t expected = inside(x, y) ? rgb : 0u;
        if ((pixels[static_cast<size_t>(y) * kWidth + x] & 0x00FFFFFF) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << Hex(pixels[static_cast<size_t>(y) * kWidth + x]);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(OverlayTest, CornersAreOrderedPerAxis) {
  RectOutline* outline = new RectOutline(list_, false);
  EXPECT_EQ(outline->X1(), 1.0f);
  EXPECT_EQ(outline->Thickness(), 1.0f);
  EXPECT_EQ(outline->Colour(), 0x80ff0000u);
  outline->SetCorners(300, 200, 100, 50);
  EXPECT_EQ(outline->X0(), 100.0f);
  EXPECT_EQ(outline->Y0(), 50.0f);
  EXPECT_EQ(outline->X1(), 300.0f);
  EXPECT_EQ(outline->Y1(), 200.0f);

  FilledRect* rect = new FilledRect(list_, false);
  EXPECT_EQ(rect->Colour(), 0x80ff0000u);
  rect->SetRect(10, 20, -5, 30);
  EXPECT_EQ(rect->X0(), 5.0f);
  EXPECT_EQ(rect->X1(), 10.0f);
  EXPECT_EQ(rect->Y0(), 20.0f);
  EXPECT_EQ(rect->Y1(), 50.0f);
  // A bar's width moves its right edge only, even below the left one.
  rect->SetRect(370, 58, 0, 2);
  rect->SetWidth(12);
  EXPECT_EQ(rect->X0(), 370.0f);
  EXPECT_EQ(rect->X1(), 382.0f);
  EXPECT_EQ(rect->Y1(), 60.0f);
  rect->SetWidth(-3);
  EXPECT_EQ(rect->X1(), 367.0f);
}

TEST_F(OverlayTest, PixelsMapOntoTheViewportCentredScreen) {
  struct Case {
    DWORD width, height;
    float x, y;
    D3DXVECTOR3 expected;
  };
  const Case cases[] = {
      {1024, 768, 0, 0, {-512, 384, 0}},
      {1024, 768, 1024, 768, {512, -384, 0}},
      {1024, 768, 512, 384, {0, 0, 0}},
      {640, 480, 0, 0, {-320, 240, 0}},
      {640, 480, 100.5f, 40, {-219.5f, 200, 0}},
  };
  FilledRect* rect = new FilledRect(list_, false);
  rect->OnInit(&host_);
  for (const Case& c : cases) {
    const D3DVIEWPORT9 viewport{0, 0, c.width, c.height, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
    rect->SetRect(c.x, c.y, 0, 0);
    BeginFrame();
    ASSERT_TRUE(rect->Render(&host_));
    const std::vector<D3DXVECTOR3> positions = BatchPositions();
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], c.expected) << c.width << " " << c.x << "," << c.y;
    EndFrame();
  }
}

TEST_F(OverlayTest, OutlineCoversExactlyItsOnePixelBorder) {
  RectOutline* outline = new RectOutline(list_, false);
  outline->OnInit(&host_);
  outline->SetCorners(300, 150, 200, 100);  // 100 x 50 pixels
  outline->SetThickness(1.0f);
  outline->SetColour(0xffff0000);
  BeginFrame();
  ApplyScreenCamera();
  ASSERT_TRUE(outline->Render(&host_));
  // Twelve vertices, eight triangles; the left and right bands span the full height (1 x 50),
  // the top and bottom ones lie between them (98 x 1).
  const std::vector<D3DXVECTOR3> positions = BatchPositions();
  ASSERT_EQ(positions.size(), 12u);
  EXPECT_EQ(ColorTechnique()->Indices().Used(), 24);
  EXPECT_EQ(positions[4].x - positions[0].x, 1.0f);
  EXPECT_EQ(positions[5].x - positions[4].x, 98.0f);
  EXPECT_EQ(positions[0].y - positions[3].y, 50.0f);
  EndFrame();
  ExpectExactly(
      [](int x, int y) {
        const bool inRect = x >= 200 && x < 300 && y >= 100 && y < 150;
        const bool onBorder = x == 200 || x == 299 || y == 100 || y == 149;
        return inRect && onBorder;
      },
      0xff0000);
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 2 * 50 + 2 * 98);
}

TEST_F(OverlayTest, ThickOutlineAndOverlappingBandsAreNotClamped) {
  RectOutline* outline = new RectOutline(list_, false);
  outline->OnInit(&host_);
  outline->SetCorners(400, 300, 460, 340);
  outline->SetThickness(5.0f);
  outline->SetColour(0xff00ff00);
  BeginFrame();
  ApplyScreenCamera();
  ASSERT_TRUE(outline->Render(&host_));
  EndFrame();
  ExpectExactly(
      [](int x, int y) {
        const bool inRect = x >= 400 && x < 460 && y >= 300 && y < 340;
        const bool inside = x >= 405 && x < 455 && y >= 305 && y < 335;
        return inRect && !inside;
      },
      0x00ff00);

  // Narrower than twice the thickness: the inner points cross over and stay where they are.
  outline->SetCorners(10, 10, 13, 30);
  outline->SetThickness(2.0f);
  BeginFrame();
  ApplyScreenCamera();
  ASSERT_TRUE(outline->Render(&host_));
  const std::vector<D3DXVECTOR3> positions = BatchPositions();
  EXPECT_EQ(positions[4].x, 12.0f - 512.0f);  // x0 + t
  EXPECT_EQ(positions[5].x, 11.0f - 512.0f);  // x1 - t
  EndFrame();
  // The full-height side bands still cover the whole width.
  EXPECT_EQ(LitPixels(10, 10, 13, 30), 3 * 20);
}

TEST_F(OverlayTest, FilledRectangleAndZeroWidthBar) {
  FilledRect* rect = new FilledRect(list_, false);
  rect->OnInit(&host_);
  rect->SetRect(100, 200, 50, 30);
  rect->SetColour(0x8000ff00);
  FilledRect* bar = new FilledRect(list_, false);
  bar->OnInit(&host_);
  bar->SetRect(370, 58, 0, 2);
  bar->SetWidth(0);
  BeginFrame();
  ApplyScreenCamera();
  ASSERT_TRUE(rect->Render(&host_));
  // A zero-width bar still appends its two degenerate triangles.
  ASSERT_TRUE(bar->Render(&host_));
  EXPECT_EQ(ColorTechnique()->Positions().Used(), 8);
  EXPECT_EQ(ColorTechnique()->Indices().Used(), 12);
  EndFrame();
  ExpectExactly([](int x, int y) { return x >= 100 && x < 150 && y >= 200 && y < 230; },
                0x00ff00);
}

TEST_F(OverlayTest, RectanglesHoldTheirTechniqueBetweenResetAndLoss) {
  RectOutline* outline = new RectOutline(list_, false);
  FilledRect* rect = new FilledRect(list_, false);
  ColorShaderTechnique* shared = ColorTechnique();
  list_.CallAll(&DeviceObject::OnInit, &host_);
  EXPECT_EQ(outline->Technique(), shared);
  EXPECT_EQ(rect->Technique(), shared);
  list_.CallAll(&DeviceObject::OnLostDevice, &host_);
  EXPECT_EQ(outline->Technique(), nullptr);
  EXPECT_EQ(rect->Technique(), nullptr);
  // The outline takes its technique itself when drawn; the filled rectangle draws only with
  // the one the device events gave it.
  const int before = Profiler::Instance().CurrentSection();
  BeginFrame();
  ApplyScreenCamera();
  EXPECT_TRUE(outline->Render(&host_));
  EXPECT_FALSE(rect->Render(&host_));
  EXPECT_EQ(Profiler::Instance().CurrentSection(), before);
  EndFrame();
  list_.CallAll(&DeviceObject::OnResetDevice, &host_);
  EXPECT_EQ(rect->Technique(), shared);
  list_.CallAll(&DeviceObject::OnDestroyDevice, &host_);
  EXPECT_EQ(outline->Technique(), nullptr);
  EXPECT_EQ(rect->Technique(), nullptr);
  list_.CallAll(&DeviceObject::OnCreateDevice, &host_);
  EXPECT_EQ(rect->Technique(), shared);
  EXPECT_EQ(host_.techniques->Count(), 1);
  // Outside an open batch both refuse, with the profiler section restored.
  Begin();
  EXPECT_FALSE(outline->Render(&host_));
  EXPECT_FALSE(rect->Render(&host_));
  End();
  EXPECT_EQ(Profiler::Instance().CurrentSection(), before);
  // Never picked, never culled.
  Frustum nothing{};
  const float p[3] = {0, 0, 0};
  float hit[3];
  EXPECT_TRUE(outline->IsInVolume(nothing));
  EXPECT_FALSE(rect->IntersectRay(p, p, hit));
}

TEST_F(OverlayTest, TextListDrawsItsLinesInOrderAndKeepsItsFont) {
  TextList* text = new TextList(list_, false);
  text->SetFontDescription(FontDescriptor{SharedString("Arial"), 12, 0});
  // No items: nothing drawn, still true.
  Begin();
  EXPECT_TRUE(text->Render(&host_));
  End();
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 0);
  FontResource* font = text->Font();
  ASSERT_NE(font, nullptr);  // the draw took the font

  text->AddText(175, 51, 0xFFFFFF00, SharedString("Total"), 0);
  text->AddText(175, 71, 0xFFFFFF00, SharedString("Overhead"), 0);
  text->AddText(600, 400, 0xFF00FFFF, SharedString("Drawing"), 0);
  ASSERT_EQ(text->Count(), 3);
  EXPECT_STREQ(text->Item(1).text.CStr(), "Overhead");
  EXPECT_EQ(text->Item(2).colour, 0xFF00FFFFu);
  Begin();
  EXPECT_TRUE(text->Render(&host_));
  End();
  const int line = font->LineHeight();
  ASSERT_GT(line, 0);
  EXPECT_GT(LitPixels(175, 51, 230, 51 + line), 20);
  EXPECT_GT(LitPixels(175, 71, 260, 71 + line), 20);
  EXPECT_GT(LitPixels(600, 400, 680, 400 + line), 20);
  EXPECT_EQ(LitPixels(0, 0, kWidth, 45), 0);
  EXPECT_EQ(LitPixels(0, 100, 590, kHeight), 0);
  EXPECT_EQ(LitPixels(700, 0, kWidth, kHeight), 0);
  // Each line in its own colour (antialiased edges keep the hue).
  auto hues = [&](int x0, int y0, int x1, int y1, bool cyan) {
    int strong = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t c = Rgb(x, y);
        const uint32_t r = c >> 16, g = (c >> 8) & 0xff, b = c & 0xff;
        if (cyan) {
          EXPECT_TRUE(r == 0 && g == b) << x << "," << y << " " << Hex(c);
        } else {
          EXPECT_TRUE(b == 0 && g == r) << x << "," << y << " " << Hex(c);
        }
        if (g > 0xc0) ++strong;
      }
    }
    return strong;
  };
  EXPECT_GT(hues(600, 400, 680, 400 + line, true), 5);
  EXPECT_GT(hues(175, 51, 260, 91 + line, false), 10);

  // Device loss and destruction keep the font; the events ask the cache only once.
  EXPECT_TRUE(text->OnLostDevice(&host_));
  EXPECT_TRUE(text->OnDestroyDevice(&host_));
  EXPECT_EQ(text->Font(), font);
  EXPECT_TRUE(text->OnResetDevice(&host_));
  EXPECT_TRUE(text->OnCreateDevice(&host_));
  EXPECT_TRUE(text->OnInit(&host_));
  EXPECT_TRUE(text->OnExit(&host_));
  EXPECT_EQ(text->Font(), font);
  EXPECT_EQ(host_.fonts->Count(), 1);
  EXPECT_TRUE(font->Matches(FontDescriptor{SharedString("Arial"), 12, 0}));
}

}  // namespace
}  // namespace qv::drawables_test
