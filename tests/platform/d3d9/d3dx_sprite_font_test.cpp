/*
 * Pixel tests for the D3DX sprite, font and texture-filter helpers, drawn on the offscreen device
 * from D3dxDeviceTest and read back. A local fixture adds a 4 x 4 two-colour texture, the bounding
 * box of pixels that differ from the background, and a font factory. Sprite tests check source
 * rectangles, centre offsets, colour modulation, transforms and state save and restore; font tests
 * check DT_CALCRECT measurement, alignment, clipping, drawing through a caller's sprite and
 * creation limits; the last test checks box-filtered mip levels. Fault injection is armed just
 * before a creation call and cleared before its test ends.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_sprite.h"
#include "platform/d3d9/d3dx9_texture.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/platform/d3d9/d3dx_fixture.h"

namespace {

using qv::test::D3dxDeviceTest;

class D3dxSpriteFontTest : public D3dxDeviceTest {
 protected:
  // A 4 x 4 texture: left half white, right half red (opaque).
  IDirect3DTexture9* MakeTexture() {
    IDirect3DTexture9* t = nullptr;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      // Rows are reached through Pitch, which may be wider than 4 pixels x 4 bytes.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      // Columns 0 and 1 are opaque white, columns 2 and 3 opaque red.
      for (int x = 0; x < 4; ++x) row[x] = x < 2 ? 0xffffffffu : 0xffff0000u;
    }
    t->UnlockRect(0);
    return t;
  }

  // The bounding box of pixels that differ from the background.
  RECT InkBox(D3DCOLOR background) {
    // Starts inverted, so a box whose right is still -1 means no pixel differed; tests use this to
    // assert that nothing was drawn.
    RECT box{kWidth, kHeight, -1, -1};
    const std::vector<uint32_t> pixels = context_->ReadPixels();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!Near(pixels[static_cast<size_t>(y) * kWidth + x], background, 40)) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          // right and bottom are exclusive, one past the last inked pixel.
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
  }

  LPD3DXFONT MakeFont(const char16_t* face, INT height, UINT weight = FW_NORMAL) {
    LPD3DXFONT font = nullptr;
    // Width 0, one mip level, not italic; the pointer is returned even when creation fails, so
    // callers check it against nullptr.
    const HRESULT hr = D3DXCreateFontW(device_, height, 0, weight, 1, FALSE, DEFAULT_CHARSET,
                                       OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face, &font);
    EXPECT_EQ(hr, D3D_OK);
    return font;
  }
};

TEST_F(D3dxSpriteFontTest, SpriteDrawsSourceRectangleAtPositionWithColour) {
  LPD3DXSPRITE sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(device_, &sprite), D3D_OK);
  IDirect3DTexture9* texture = MakeTexture();
  Clear(0xff000000);
  device_->BeginScene();
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  const RECT whole{0, 0, 4, 4};
  const D3DXVECTOR3 at(10, 20, 0);
  // The colour multiplies each texel, so white becomes 0x808080 and red 0x800000.
  EXPECT_EQ(sprite->Draw(texture, &whole, nullptr, &at, 0xff808080), D3D_OK);  // half brightness
  const RECT redHalf{2, 0, 4, 4};
  // The centre is a point in the source rectangle that lands on the position, so the top-left
  // moves by (-1, -2).
  const D3DXVECTOR3 centre(1, 2, 0);
  const D3DXVECTOR3 at2(31, 32, 0);  // top-left at (30, 30)
  EXPECT_EQ(sprite->Draw(texture, &redHalf, &centre, &at2, 0xffffffff), D3D_OK);
  EXPECT_EQ(sprite->End(), D3D_OK);
  device_->EndScene();

  // First: 4 x 4 pixels at (10, 20), white and red halves at half brightness.
  EXPECT_TRUE(Near(Pixel(10, 20), 0xff808080, 4)) << std::hex << Pixel(10, 20);
  EXPECT_TRUE(Near(Pixel(11, 23), 0xff808080, 4)) << std::hex << Pixel(11, 23);
  // Columns 2 and 3 are the red texels, scaled by the half-brightness colour.
  EXPECT_TRUE(Near(Pixel(12, 20), 0xff800000, 4)) << std::hex << Pixel(12, 20);
  EXPECT_TRUE(Near(Pixel(13, 23), 0xff800000, 4)) << std::hex << Pixel(13, 23);
  // One pixel past the left, right and bottom edges of the 4 x 4 sprite stays black.
  EXPECT_TRUE(Near(Pixel(9, 20), 0xff000000)) << std::hex << Pixel(9, 20);
  EXPECT_TRUE(Near(Pixel(14, 20), 0xff000000)) << std::hex << Pixel(14, 20);
  EXPECT_TRUE(Near(Pixel(10, 24), 0xff000000)) << std::hex << Pixel(10, 24);
  // Second: the red half only, 2 x 4 at (30, 30).
  EXPECT_TRUE(Near(Pixel(30, 30), 0xffff0000)) << std::hex << Pixel(30, 30);
  EXPECT_TRUE(Near(Pixel(31, 33), 0xffff0000)) << std::hex << Pixel(31, 33);
  // x = 32 is one past the 2-pixel width of the red half.
  EXPECT_TRUE(Near(Pixel(32, 30), 0xff000000)) << std::hex << Pixel(32, 30);
  EXPECT_TRUE(Near(Pixel(29, 30), 0xff000000)) << std::hex << Pixel(29, 30);

  LPDIRECT3DDEVICE9 owner = nullptr;
  // GetDevice adds a reference to the device, which is released right after.
  EXPECT_EQ(sprite->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, device_);
  owner->Release();
  texture->Release();
  sprite->Release();
}

TEST_F(D3dxSpriteFontTest, SpriteTransformScalesAndStateIsRestored) {
  LPD3DXSPRITE sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(device_, &sprite), D3D_OK);
  IDirect3DTexture9* texture = MakeTexture();
  // A cull mode unlike the fixture's, set before Begin, so the restore after End can be seen.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  Clear(0xff000000);
  device_->BeginScene();
  ASSERT_EQ(sprite->Begin(0), D3D_OK);
  // A second Begin while the first is open fails and leaves the first in effect.
  EXPECT_NE(sprite->Begin(0), D3D_OK);  // already begun
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 2, 3, 1);
  EXPECT_EQ(sprite->SetTransform(&scale), D3D_OK);
  // The transform applies after positioning: (5, 4) scales to (10, 12) and the 4 x 4 texture to 8
  // x 12.
  const D3DXVECTOR3 at(5, 4, 0);  // scaled: (10, 12), 8 x 12 pixels
  EXPECT_EQ(sprite->Draw(texture, nullptr, nullptr, &at, 0xffffffff), D3D_OK);
  EXPECT_EQ(sprite->End(), D3D_OK);
  device_->EndScene();
  EXPECT_TRUE(Near(Pixel(10, 12), 0xffffffff)) << std::hex << Pixel(10, 12);
  // The last covered pixel, (10 + 8 - 1, 12 + 12 - 1), comes from a red texel.
  EXPECT_TRUE(Near(Pixel(17, 23), 0xffff0000)) << std::hex << Pixel(17, 23);
  EXPECT_TRUE(Near(Pixel(18, 12), 0xff000000)) << std::hex << Pixel(18, 12);
  EXPECT_TRUE(Near(Pixel(10, 24), 0xff000000)) << std::hex << Pixel(10, 24);
  DWORD cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  // Begin with flags 0 saves device state and End restores it.
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));

  // Misuse fails without drawing.
  EXPECT_NE(sprite->Draw(texture, nullptr, nullptr, &at, 0xffffffff), D3D_OK);  // not begun
  EXPECT_NE(sprite->End(), D3D_OK);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_DONOTSAVESTATE), D3D_OK);
  // A null texture is refused even inside Begin and End.
  EXPECT_NE(sprite->Draw(nullptr, nullptr, nullptr, &at, 0xffffffff), D3D_OK);
  EXPECT_EQ(sprite->End(), D3D_OK);
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  // The sprite's own cull mode, none, is left in place when DONOTSAVESTATE is given.
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));  // not restored on request
  texture->Release();
  sprite->Release();
}

TEST_F(D3dxSpriteFontTest, CalcRectMeasuresWithoutDrawing) {
  LPD3DXFONT font = MakeFont(u"Arial", 15, FW_BOLD);
  ASSERT_NE(font, nullptr);
  Clear(0xff000000);
  // The measurement the font cache makes: "W", DT_CALCRECT | DT_SINGLELINE | DT_BOTTOM.
  RECT r{0, 50, 1, 51};
  // Text length 1 is passed explicitly; with DT_CALCRECT the rectangle is only resized.
  const INT h = font->DrawTextW(nullptr, u"W", 1, &r, DT_CALCRECT | DT_SINGLELINE | DT_BOTTOM, 0);
  EXPECT_EQ(h, r.bottom - r.top);
  EXPECT_NEAR(h, 15, 1);  // a positive height is the cell height
  // With DT_BOTTOM the rectangle grows upward and keeps its bottom edge at 51.
  EXPECT_EQ(r.bottom, 51);
  EXPECT_GT(r.right - r.left, 8);
  EXPECT_EQ(InkBox(0xff000000).right, -1);  // nothing drawn

  // Width grows with the text; two lines are twice as tall.
  RECT one{0, 0, 0, 0}, two{0, 0, 0, 0};
  font->DrawTextW(nullptr, u"Hello", -1, &one, DT_CALCRECT, 0);
  // Text length -1 means terminated text; the newline gives a second line of the same height h.
  EXPECT_EQ(font->DrawTextW(nullptr, u"Hello\nHello world", -1, &two, DT_CALCRECT, 0), 2 * h);
  EXPECT_EQ(two.bottom - two.top, 2 * h);
  EXPECT_GT(two.right, one.right);
  // Word wrap at the rectangle's width.
  RECT narrow{0, 0, one.right + 2, 0};
  // The width fits one "Hello" plus a little, so each word wraps to its own line.
  EXPECT_EQ(font->DrawTextW(nullptr, u"Hello Hello Hello", -1, &narrow, DT_CALCRECT | DT_WORDBREAK, 0),
            3 * h);
  // Empty text, null text and a null rectangle give 0.
  RECT e{0, 0, 0, 0};
  EXPECT_EQ(font->DrawTextW(nullptr, u"", -1, &e, DT_CALCRECT, 0), 0);
  // Null text returns 0 even without DT_CALCRECT.
  EXPECT_EQ(font->DrawTextW(nullptr, nullptr, -1, &e, 0, 0), 0);
  EXPECT_EQ(font->DrawTextW(nullptr, u"x", -1, nullptr, 0, 0), 0);

  // A negative height is the character height: a smaller cell than +15.
  LPD3DXFONT small = MakeFont(u"Arial", -15);
  ASSERT_NE(small, nullptr);
  RECT s{0, 0, 0, 0};
  // A cell for a 15-pixel character height is taller than 15.
  EXPECT_GT(small->DrawTextW(nullptr, u"W", 1, &s, DT_CALCRECT, 0), 15);
  small->Release();
  font->Release();
}

TEST_F(D3dxSpriteFontTest, TextIsDrawnInsideItsRectangleByAlignment) {
  LPD3DXFONT font = MakeFont(u"Arial", 14);
  ASSERT_NE(font, nullptr);
  RECT measured{0, 0, 0, 0};
  // The measured width and height of "Hi" fix where each alignment should put the ink.
  const INT h = font->DrawTextW(nullptr, u"Hi", -1, &measured, DT_CALCRECT, 0);
  const LONG w = measured.right;
  struct Case {
    const char* what;
    DWORD format;
    LONG left, top;  // where the measured box should land in the rectangle (4, 6)-(60, 42)
  } cases[] = {
      {"left top", DT_LEFT, 4, 6},
      {"right", DT_RIGHT, 60 - w, 6},
      {"centre, vertical centre", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 4 + (56 - w) / 2, 6 + (36 - h) / 2},
      {"bottom", DT_BOTTOM | DT_SINGLELINE, 4, 42 - h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(0xff000000);
    device_->BeginScene();
    RECT r{4, 6, 60, 42};
    // Drawing returns the same height as measuring, so measurement and drawing agree.
    EXPECT_EQ(font->DrawTextW(nullptr, u"Hi", -1, &r, c.format, 0xffffffff), h);
    device_->EndScene();
    const RECT ink = InkBox(0xff000000);
    // With nothing drawn the box bounds are still inverted, so the test stops before comparing
    // them.
    ASSERT_GE(ink.right, 0) << "nothing drawn";
    // The ink must fall within the measured box, with one pixel of slack for glyph overhang.
    EXPECT_GE(ink.left, c.left - 1);
    EXPECT_LE(ink.right, c.left + w + 1);
    EXPECT_GE(ink.top, c.top);
    EXPECT_LE(ink.bottom, c.top + h);
    EXPECT_LE(ink.left, c.left + 3);  // the text starts near the box's left edge
  }
  font->Release();
}

TEST_F(D3dxSpriteFontTest, TextIsClippedUnlessNoClip) {
  LPD3DXFONT font = MakeFont(u"Arial", 14);
  ASSERT_NE(font, nullptr);
  // The font cache's drawing rectangle is one pixel wide.
  Clear(0xff000000);
  device_->BeginScene();
  // A rectangle only one pixel wide.
  RECT r{10, 10, 11, 30};
  EXPECT_GT(font->DrawTextW(nullptr, u"WWWW", -1, &r, DT_SINGLELINE, 0xffffffff), 0);
  device_->EndScene();
  const RECT clipped = InkBox(0xff000000);
  // The one clipped column may hold no ink at all, so bounds are checked only when something was
  // drawn.
  if (clipped.right >= 0) {
    EXPECT_GE(clipped.left, 10);
    EXPECT_LE(clipped.right, 11);
  }
  Clear(0xff000000);
  device_->BeginScene();
  r = RECT{10, 10, 11, 30};
  // With DT_NOCLIP the text spills past the one-pixel rectangle; DT_BOTTOM keeps it above y = 30.
  EXPECT_GT(font->DrawTextW(nullptr, u"WWWW", -1, &r, DT_NOCLIP | DT_SINGLELINE | DT_BOTTOM, 0xffffffff), 0);
  device_->EndScene();
  const RECT whole = InkBox(0xff000000);
  // Four W glyphs at height 14 are wider than 30 pixels.
  EXPECT_GT(whole.right - whole.left, 30);
  EXPECT_LE(whole.bottom, 30);
  font->Release();
}

TEST_F(D3dxSpriteFontTest, TextThroughACallersSpriteIsDrawnAtItsEnd) {
  LPD3DXFONT font = MakeFont(u"Courier New", 16);
  ASSERT_NE(font, nullptr);
  LPD3DXSPRITE sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(device_, &sprite), D3D_OK);
  Clear(0xff000000);
  device_->BeginScene();
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_DONOTSAVESTATE), D3D_OK);
  RECT r{2, 2, 62, 46};
  // Text drawn through a sprite the caller began goes into that sprite's batch.
  EXPECT_GT(font->DrawTextW(sprite, u"ab", -1, &r, DT_LEFT, 0xff00ff00), 0);
  EXPECT_EQ(InkBox(0xff000000).right, -1);  // queued, not yet drawn
  EXPECT_EQ(sprite->End(), D3D_OK);
  device_->EndScene();
  const RECT ink = InkBox(0xff000000);
  ASSERT_GE(ink.right, 0);
  // Green text: no red or blue anywhere.
  const std::vector<uint32_t> pixels = context_->ReadPixels();
  // Green text over black can only add green, so any red or blue above 2 means the colour's
  // channels were mixed.
  for (uint32_t p : pixels) {
    ASSERT_LE(Channel(p, 16), 2);
    ASSERT_LE(Channel(p, 0), 2);
  }
  sprite->Release();
  font->Release();
}

TEST_F(D3dxSpriteFontTest, FontCreationEdgeCases) {
  // A 32-unit face name with no terminator is read safely.
  D3DXFONT_DESCW desc{};
  desc.Height = 12;
  desc.Weight = FW_NORMAL;
  // All LF_FACESIZE slots are filled, leaving no terminator in the name.
  for (int i = 0; i < LF_FACESIZE; ++i) desc.FaceName[i] = u'A';
  LPD3DXFONT font = nullptr;
  ASSERT_EQ(D3DXCreateFontIndirectW(device_, &desc, &font), D3D_OK);  // falls back to a default face
  D3DXFONT_DESCW back{};
  EXPECT_EQ(font->GetDescW(&back), D3D_OK);
  // The description read back has a terminator in the last slot.
  EXPECT_EQ(back.FaceName[LF_FACESIZE - 1], 0);
  font->Release();

  // D3DXCreateFontW cuts a long name with room for the terminator.
  const std::u16string longName(40, u'B');
  ASSERT_EQ(D3DXCreateFontW(device_, 12, 0, 0, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, longName.c_str(), &font),
            D3D_OK);
  font->GetDescW(&back);
  // 40 characters are cut to 31, one short of LF_FACESIZE, leaving room for the terminator.
  EXPECT_EQ(std::u16string(back.FaceName), std::u16string(31, u'B'));
  // Losing and resetting the device succeed on a font with no outstanding draw.
  EXPECT_EQ(font->OnLostDevice(), D3D_OK);
  EXPECT_EQ(font->OnResetDevice(), D3D_OK);
  font->Release();

  qv::InjectFault(qv::FaultPoint::Create);
  // A non-null sentinel shows that a failed creation sets the output to nullptr.
  font = reinterpret_cast<LPD3DXFONT>(1);
  EXPECT_NE(D3DXCreateFontIndirectW(device_, &desc, &font), D3D_OK);
  EXPECT_EQ(font, nullptr);
  // Armed again before the sprite creation.
  qv::InjectFault(qv::FaultPoint::Create);
  LPD3DXSPRITE sprite = nullptr;
  EXPECT_NE(D3DXCreateSprite(device_, &sprite), D3D_OK);
  EXPECT_EQ(sprite, nullptr);
  // Cleared so that no armed fault outlasts this test.
  qv::ClearFaults();
}

TEST_F(D3dxSpriteFontTest, FilterTextureBoxFiltersLockableLevels) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  // Zero levels requests the full chain: 4 x 2, 2 x 1 and 1 x 1.
  ASSERT_EQ(t->GetLevelCount(), 3u);  // 4x2, 2x1, 1x1
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const uint32_t top[4] = {0xff000000, 0xff0000ff, 0xffff0000, 0xffff0000};
  const uint32_t bottom[4] = {0xff000000, 0xff0000ff, 0xff00ff00, 0xff00ff00};
  // Row 0 is black, blue, red, red; row 1 below it is black, blue, green, green.
  std::memcpy(locked.pBits, top, 16);
  std::memcpy(static_cast<uint8_t*>(locked.pBits) + locked.Pitch, bottom, 16);
  t->UnlockRect(0);
  ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  ASSERT_EQ(t->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint32_t* level1 = static_cast<const uint32_t*>(locked.pBits);
  EXPECT_EQ(level1[0], 0xff000080u);  // (0 + 255 + 0 + 255) / 4 blue, rounded
  // The right 2 x 2 block has red in two texels and green in two: (255 + 255) / 4 = 127.5 rounds
  // to 0x80 for each.
  EXPECT_EQ(level1[1], 0xff808000u);
  t->UnlockRect(1);
  ASSERT_EQ(t->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Averaging level 1's two texels gives (0x80 + 0) / 2 = 0x40 in each colour channel.
  EXPECT_EQ(*static_cast<const uint32_t*>(locked.pBits), 0xff404040u);
  t->UnlockRect(2);
  // Source level 5 is past the chain of three levels, so the call fails.
  EXPECT_NE(D3DXFilterTexture(t, nullptr, 5, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_NE(D3DXFilterTexture(nullptr, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  t->Release();

  // A default-pool texture fills its levels on the GL side.
  ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
  // No level of a default-pool texture is locked here, yet filtering still succeeds.
  EXPECT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  t->Release();
}

}  // namespace
