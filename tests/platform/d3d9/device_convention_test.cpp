// Pixel tests that pin the D3D conventions the device translates to GL.
#include <cstring>

#include "platform/d3d9/d3dx9_shader.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::test {
namespace {

using DeviceConventionTest = DeviceTest;

TEST_F(DeviceConventionTest, ClearWritesColourAndAlphaInArgbOrder) {
  // Every byte differs and alpha includes 0x80 and 0x00, so any byte swap or forced-opaque alpha
  // would show.
  for (D3DCOLOR colour : {0x80000000u, 0x12345678u, 0xFFFF0000u, 0x0000FF00u}) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(Hex(context_->Pixel(0, 0)), Hex(colour));
    // Both corners are read, so the whole target is cleared and not just the origin.
    EXPECT_EQ(Hex(context_->Pixel(kWidth - 1, kHeight - 1)), Hex(colour));
  }
}

TEST_F(DeviceConventionTest, ClearCoversOnlyTheViewport) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  // X, Y, width, height and depth range: the viewport covers pixels 100 to 299 and 50 to 149.
  const D3DVIEWPORT9 viewport{100, 50, 200, 100, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(context_->Pixel(100, 50), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(299, 149), 0xFFFFFFFFu);
  // Each check reads one pixel past an edge of the viewport, which must keep the black of the
  // first clear.
  EXPECT_EQ(context_->Pixel(99, 50), 0xFF000000u);
  EXPECT_EQ(context_->Pixel(100, 49), 0xFF000000u);
  EXPECT_EQ(context_->Pixel(300, 149), 0xFF000000u);
  EXPECT_EQ(context_->Pixel(299, 150), 0xFF000000u);
}

TEST_F(DeviceConventionTest, VertexColourKeepsItsByteOrder) {
  Begin();
  // 0xFF336699 has a different value in each colour byte, so a red and blue swap changes the
  // result.
  for (D3DCOLOR colour : {0xFF336699u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
    ASSERT_EQ(DrawPixelTriangles(Rect(10, 10, 20, 20, colour)), D3D_OK);
    // The comparison allows a small tolerance per channel.
    EXPECT_TRUE(Near(context_->Pixel(15, 15), colour)) << Hex(context_->Pixel(15, 15));
  }
  End();
}

TEST_F(DeviceConventionTest, RowVectorMatricesPutTranslationInTheLastRow) {
  Begin();
  // World moves the 10 x 10 square at the origin by (100, 50) pixels: v' = v x World x Proj.
  const D3DMATRIX world = Translation(100, 50, 0);
  const D3DMATRIX ortho = PixelToClip();
  const D3DMATRIX identity = Identity();
  device_->SetTransform(D3DTS_WORLD, &world);
  device_->SetTransform(D3DTS_VIEW, &identity);
  device_->SetTransform(D3DTS_PROJECTION, &ortho);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const auto square = Rect(0, 0, 10, 10, 0xFFFFFFFF);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, square.data(), sizeof(ColorVertex)),
            D3D_OK);
  End();
  // The 10 x 10 square moved by (100, 50) covers pixels 100 to 109 and 50 to 59.
  EXPECT_EQ(context_->Pixel(100, 50), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(109, 59), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(110, 59), 0xFF000000u);
  // Where the untranslated square would have been stays black.
  EXPECT_EQ(context_->Pixel(5, 5), 0xFF000000u);
}

TEST_F(DeviceConventionTest, LeftHandedPerspectiveShowsPositiveZInFront) {
  Begin();
  // Camera at the origin looking along +z: a square at z = 10 is visible, one at z = -10 not.
  const D3DMATRIX proj = PerspectiveFovLH(3.14159265f / 4, 4.0f / 3.0f, 1.0f, 1000.0f);
  const D3DMATRIX identity = Identity();
  device_->SetTransform(D3DTS_WORLD, &identity);
  device_->SetTransform(D3DTS_VIEW, &identity);
  device_->SetTransform(D3DTS_PROJECTION, &proj);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // Two triangles forming a square of side 2 at z = 10, ahead of the camera.
  const ColorVertex front[] = {{-1, -1, 10, 0xFFFF0000}, {1, -1, 10, 0xFFFF0000},
                               {1, 1, 10, 0xFFFF0000},   {-1, -1, 10, 0xFFFF0000},
                               {1, 1, 10, 0xFFFF0000},   {-1, 1, 10, 0xFFFF0000}};
  ColorVertex behind[6];
  std::memcpy(behind, front, sizeof front);
  for (ColorVertex& v : behind) {
    // The same square at z = -10, behind the camera.
    v.z = -10;
    v.color = 0xFF00FF00;
    v.x *= 20;  // large enough to cover the screen if it were not clipped away
    v.y *= 20;
  }
  // Drawn first, so if it were not clipped it would show outside the red square.
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, behind, sizeof(ColorVertex)), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, front, sizeof(ColorVertex)), D3D_OK);
  End();
  // The red square at z = 10 covers the centre of the screen.
  EXPECT_EQ(context_->Pixel(512, 384), 0xFFFF0000u);
  // This corner lies outside the red square, so black here shows the square behind the camera was
  // clipped.
  EXPECT_EQ(context_->Pixel(10, 10), 0xFF000000u);
}

TEST_F(DeviceConventionTest, DepthRangeIsZeroToOne) {
  // Pixel space with clip z = z: depth outside 0..1 is clipped as D3D does (GL alone would keep
  // -0.1), and the depth test sees z itself.
  struct Case {
    float z;
    bool visible;
  };
  // Depth 0, on the near plane, still draws, and 0.999 just short of 1 draws; -0.1 and 1.1 lie
  // outside.
  const Case cases[] = {{-0.1f, false}, {0.0f, true}, {0.5f, true}, {0.999f, true}, {1.1f, false}};
  for (const Case& c : cases) {
    Begin();
    ASSERT_EQ(DrawPixelTriangles(Rect(0, 0, 64, 64, 0xFFFFFFFF, c.z)), D3D_OK);
    End();
    EXPECT_EQ(context_->Pixel(32, 32) == 0xFFFFFFFFu, c.visible) << "z = " << c.z;
  }
}

TEST_F(DeviceConventionTest, DepthTestUsesD3dDepthValues) {
  Begin();
  // A red square at depth 0.5 fills the depth buffer across the target.
  ASSERT_EQ(DrawPixelTriangles(Rect(0, 0, 64, 64, 0xFFFF0000, 0.5f)), D3D_OK);
  // Behind (0.6) is hidden, in front (0.4) shows, equal (0.5) passes LESSEQUAL.
  ASSERT_EQ(DrawPixelTriangles(Rect(0, 0, 20, 64, 0xFF00FF00, 0.6f)), D3D_OK);
  ASSERT_EQ(DrawPixelTriangles(Rect(20, 0, 40, 64, 0xFF0000FF, 0.4f)), D3D_OK);
  ASSERT_EQ(DrawPixelTriangles(Rect(40, 0, 64, 64, 0xFFFFFF00, 0.5f)), D3D_OK);
  // With LESS the cyan square at the same depth 0.5 fails, so the yellow drawn under LESSEQUAL
  // stays.
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  ASSERT_EQ(DrawPixelTriangles(Rect(40, 0, 64, 64, 0xFF00FFFF, 0.5f)), D3D_OK);
  End();
  // Green at 0.6 was behind the red, so red remains.
  EXPECT_EQ(context_->Pixel(10, 32), 0xFFFF0000u);
  EXPECT_EQ(context_->Pixel(30, 32), 0xFF0000FFu);
  // Yellow and not cyan: equal depth passes LESSEQUAL but not LESS.
  EXPECT_EQ(context_->Pixel(50, 32), 0xFFFFFF00u);
}

TEST_F(DeviceConventionTest, CullModesFollowOnScreenWinding) {
  // On screen (y down) (0,0) -> (64,0) -> (0,64) turns clockwise.
  const std::vector<ColorVertex> clockwise = {
      {0, 0, 0.5f, 0xFFFFFFFF}, {64, 0, 0.5f, 0xFFFFFFFF}, {0, 64, 0.5f, 0xFFFFFFFF}};
  // Swapping the last two vertices reverses the winding.
  const std::vector<ColorVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool clockwiseShown, counterShown;
  };
  // D3DCULL_CCW drops counter-clockwise triangles and D3DCULL_CW clockwise ones, both judged on
  // screen.
  const Case cases[] = {
      {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
  for (const Case& c : cases) {
    for (bool cw : {true, false}) {
      Begin();
      device_->SetRenderState(D3DRS_CULLMODE, c.cull);
      ASSERT_EQ(DrawPixelTriangles(cw ? clockwise : counter), D3D_OK);
      End();
      // (10, 10) lies inside the triangle, since 10 + 10 < 64.
      EXPECT_EQ(context_->Pixel(10, 10) == 0xFFFFFFFFu, cw ? c.clockwiseShown : c.counterShown)
          << "cull " << c.cull << (cw ? " clockwise" : " counter-clockwise");
    }
  }
}

TEST_F(DeviceConventionTest, DefaultCullModeIsCounterClockwise) {
  DWORD cull = 0;
  // No state is set in the test first, so this reads the value the device holds after the
  // fixture's setup.
  ASSERT_EQ(device_->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
}

// The outline of the screen-space overlays: 12 vertices, 8 triangles, through the assembled
// colour shader and a camera that maps pixel (x, y) to (x - W/2, H/2 - y).
TEST_F(DeviceConventionTest, OnePixelOutlineCoversExactlyItsBorder) {
  // The shader transforms the position by constants c0 to c3 and copies the vertex colour through.
  const char* lines[] = {"vs_1_1", "dcl_position v0", "dcl_color0 v5", "m4x4 oPos, v0, c0",
                         "mov oD0, v5"};
  std::string text;
  for (const char* line : lines) {
    std::string padded(line);
    // Each line is padded with spaces to 22 characters and ended with CRLF, so the text is 5 x 24
    // = 120 bytes as checked next; the assembler must accept trailing blanks and CRLF line ends.
    padded.resize(22, ' ');
    text += padded + "\r\n";
  }
  ASSERT_EQ(text.size(), 120u);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  // The length is passed explicitly, with no defines, no include handler and flags 0.
  ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                               &code, &errors),
            D3D_OK);
  // A successful assembly returns no error buffer.
  EXPECT_EQ(errors, nullptr);
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
            D3D_OK);
  code->Release();
  // Position comes from stream 0 and colour from stream 1, matching dcl_position v0, dcl_color0 v5
  // and the two vertex buffers.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);

  const float x0 = 100, y0 = 50, x1 = 200, y1 = 100, t = 1;
  // Four outer corners, then the inner corners of a top strip and of a bottom strip, t = 1 pixel
  // in from the outer edges.
  const float px[12][2] = {{x0, y0},         {x1, y0},         {x1, y1},         {x0, y1},
                           {x0 + t, y0},     {x1 - t, y0},     {x1 - t, y0 + t}, {x0 + t, y0 + t},
                           {x0 + t, y1 - t}, {x1 - t, y1 - t}, {x1 - t, y1},     {x0 + t, y1}};
  float positions[12][3];
  D3DCOLOR colours[12];
  for (int i = 0; i < 12; ++i) {
    positions[i][0] = px[i][0] - kWidth / 2.0f;
    // y is negated because pixel rows grow downward while this camera's y grows upward.
    positions[i][1] = kHeight / 2.0f - px[i][1];
    positions[i][2] = 0;
    colours[i] = 0xFFFF0000;
  }
  // Two triangles per side: the left column (0, 3, 11, 4), the top strip (4, 5, 6, 7), the right
  // column (5, 1, 2, 10) and the bottom strip (8, 9, 10, 11); the strips stop at the columns, so
  // no pixel is covered twice.
  const uint32_t indices[24] = {0, 11, 4, 0, 3, 11, 4, 6, 5, 4, 7, 6,
                                5, 2, 1, 5, 10, 2, 8, 10, 9, 8, 11, 10};
  IDirect3DVertexBuffer9* vb[2] = {};
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof positions, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                        D3DPOOL_DEFAULT, &vb[0], nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof colours, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                        D3DPOOL_DEFAULT, &vb[1], nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                       D3DFMT_INDEX32, D3DPOOL_DEFAULT, &ib, nullptr),
            D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb[0]->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  std::memcpy(p, positions, sizeof positions);
  vb[0]->Unlock();
  ASSERT_EQ(vb[1]->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  std::memcpy(p, colours, sizeof colours);
  vb[1]->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  std::memcpy(p, indices, sizeof indices);
  ib->Unlock();

  // Orthographic W x H projection (one unit per pixel, depth 1..1000), view 100 units back.
  D3DMATRIX proj{};
  proj._11 = 2.0f / kWidth;
  proj._22 = 2.0f / kHeight;
  // Depth maps as (z - 1) / 999, so the view distance of 100 gives 99 / 999, inside 0 to 1.
  proj._33 = 1.0f / (1000.0f - 1.0f);
  proj._43 = -1.0f / (1000.0f - 1.0f);
  proj._44 = 1.0f;
  const D3DMATRIX view = Translation(0, 0, 100);
  // m4x4 takes the dot product of the position with each of c0 to c3, so the constants must hold
  // the columns of the row-vector matrix: hence the transpose.
  const D3DMATRIX wvpT = Transpose(Multiply(view, proj));

  Begin();
  // The indices wind counter-clockwise on screen, for example (100, 50) to (101, 100) to (101,
  // 50), so culling clockwise triangles keeps all eight.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  ASSERT_EQ(device_->SetVertexShaderConstantF(0, &wvpT.m[0][0], 4), D3D_OK);
  ASSERT_EQ(device_->SetVertexShader(shader), D3D_OK);
  ASSERT_EQ(device_->SetVertexDeclaration(decl), D3D_OK);
  ASSERT_EQ(device_->SetIndices(ib), D3D_OK);
  // Stride 12 is three floats for stream 0; stride 4 below is one D3DCOLOR for stream 1.
  ASSERT_EQ(device_->SetStreamSource(0, vb[0], 0, 12), D3D_OK);
  ASSERT_EQ(device_->SetStreamSource(1, vb[1], 0, 4), D3D_OK);
  // Base vertex 0, 12 vertices from index 0, 8 triangles from 24 indices.
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 8), D3D_OK);
  End();

  const std::vector<uint32_t> pixels = context_->ReadPixels();
  int wrong = 0, covered = 0;
  // The scan takes in a 10-pixel margin, so stray pixels outside the rectangle also count as
  // wrong.
  for (int y = 40; y < 110; ++y) {
    for (int x = 90; x < 210; ++x) {
      const bool inside = x >= 100 && x < 200 && y >= 50 && y < 100;
      const bool border = inside && (x == 100 || x == 199 || y == 50 || y == 99);
      const bool lit = pixels[static_cast<size_t>(y) * kWidth + x] == 0xFFFF0000u;
      covered += lit ? 1 : 0;
      if (lit != border) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The columns are 50 pixels tall and the strips 98 wide: 2 x 50 + 2 x 98 = 2 x 100 + 2 x 48 =
  // 296 lit pixels.
  EXPECT_EQ(covered, 2 * 100 + 2 * 48);

  // Everything is unbound before release, leaving the device with no shader, declaration, indices
  // or streams set.
  device_->SetVertexShader(nullptr);
  device_->SetVertexDeclaration(nullptr);
  device_->SetIndices(nullptr);
  device_->SetStreamSource(0, nullptr, 0, 12);
  device_->SetStreamSource(1, nullptr, 0, 4);
  ib->Release();
  vb[0]->Release();
  vb[1]->Release();
  decl->Release();
  shader->Release();
}

TEST_F(DeviceConventionTest, FractionalEdgesFallAsD3d9PixelCentresSay) {
  // D3D9 pixel x is lit when its centre x (an integer) lies in [left, right): [10.3, 12.3)
  // lights 11 and 12; [20.5, 21.5) lights 21.
  Begin();
  // Pixel centres 11 and 12 lie in [10.3, 12.3); 10 and 13 do not.
  ASSERT_EQ(DrawPixelTriangles(Rect(10.3f, 0, 12.3f, 4, 0xFFFFFFFF)), D3D_OK);
  // Only the centre 21 lies in [20.5, 21.5).
  ASSERT_EQ(DrawPixelTriangles(Rect(20.5f, 0, 21.5f, 4, 0xFFFFFFFF)), D3D_OK);
  End();
  EXPECT_EQ(context_->Pixel(10, 2), 0xFF000000u);
  EXPECT_EQ(context_->Pixel(11, 2), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(12, 2), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(13, 2), 0xFF000000u);
  EXPECT_EQ(context_->Pixel(20, 2), 0xFF000000u);
  EXPECT_EQ(context_->Pixel(21, 2), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(22, 2), 0xFF000000u);
}

TEST_F(DeviceConventionTest, ColouredLineListDrawsEachLineInItsColour) {
  Begin();
  const std::vector<ColorVertex> lines = {{10, 20, 0.5f, 0xFFFF0000}, {110, 20, 0.5f, 0xFFFF0000},
                                          {50, 100, 0.5f, 0xFF00FF00}, {50, 200, 0.5f, 0xFF00FF00}};
  ASSERT_EQ(DrawPixelTriangles(lines, D3DPT_LINELIST), D3D_OK);
  End();
  const std::vector<uint32_t> pixels = context_->ReadPixels();
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; };
  int red = 0, green = 0;
  for (int x = 0; x < 200; ++x) {
    red += at(x, 20) == 0xFFFF0000u;
    // The rows above and below stay free of red, so the line is one pixel thick.
    EXPECT_NE(at(x, 19), 0xFFFF0000u);
    EXPECT_NE(at(x, 21), 0xFFFF0000u);
  }
  for (int y = 90; y < 210; ++y) {
    green += at(50, y) == 0xFF00FF00u;
    EXPECT_NE(at(49, y), 0xFF00FF00u);
    EXPECT_NE(at(51, y), 0xFF00FF00u);
  }
  // 100 pixels long, with one pixel of slack for whether an endpoint pixel is drawn.
  EXPECT_NEAR(red, 100, 1);
  EXPECT_NEAR(green, 100, 1);
  EXPECT_EQ(at(60, 20), 0xFFFF0000u);
  EXPECT_EQ(at(50, 150), 0xFF00FF00u);
}

TEST_F(DeviceConventionTest, TextureRowZeroIsTheTopOfTheImage) {
  IDirect3DTexture9* system = nullptr;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                   D3DPOOL_SYSTEMMEM, &system, nullptr),
            D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(system->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(system->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // One colour per texel, so flipping rows or columns puts the wrong colour in some quadrant.
  const uint32_t texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
  for (int row = 0; row < 2; ++row)
    std::memcpy(static_cast<char*>(locked.pBits) + row * locked.Pitch, texels[row], 8);
  ASSERT_EQ(system->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(2, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  // Zero levels for a 2 x 2 texture gives the 2 x 2 and 1 x 1 levels.
  EXPECT_EQ(texture->GetLevelCount(), 2u);
  // UpdateTexture copies the system-memory texels into the default-pool texture that is drawn.
  ASSERT_EQ(device_->UpdateTexture(system, texture), D3D_OK);

  Begin();
  device_->SetTexture(0, texture);
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // Texture v = 0 is at screen y = 0, the top of the quad.
  const ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {64, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                               {64, 64, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                               {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  End();
  // The top-left quadrant shows texel row 0, column 0, and so on for each quadrant.
  EXPECT_EQ(Hex(context_->Pixel(10, 10)), Hex(0xFFFF0000));
  EXPECT_EQ(Hex(context_->Pixel(50, 10)), Hex(0xFF00FF00));
  EXPECT_EQ(Hex(context_->Pixel(10, 50)), Hex(0xFF0000FF));
  EXPECT_EQ(Hex(context_->Pixel(50, 50)), Hex(0xFFFFFFFF));
  device_->SetTexture(0, nullptr);
  texture->Release();
  system->Release();
}

TEST_F(DeviceConventionTest, TexturedQuadMapsTexelsOneToOneWithPointFiltering) {
  constexpr int kSize = 64;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture,
                                   nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Red is 4x and green 4y (at most 63 x 4 = 252, so no carry into the next byte), and blue
  // alternates 0 and 255 in a checkerboard, so any shift of a texel changes a compared value.
  auto texel = [](int x, int y) -> uint32_t {
    return 0x00000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4) << 8 |
           ((x + y) % 2 ? 0xFFu : 0x00u);
  };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = texel(x, y);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

  Begin();
  device_->SetTexture(0, texture);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // MODULATE with the white vertex colour leaves each texel as it is.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // The quad starts on whole pixels, so each texel should land on exactly one pixel.
  const float x0 = 300, y0 = 200;
  const ScreenVertex quad[] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {x0 + kSize, y0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                               {x0 + kSize, y0 + kSize, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                               {x0, y0 + kSize, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  End();
  const std::vector<uint32_t> pixels = context_->ReadPixels();
  int wrong = 0;
  // Every pixel of the 64 x 64 region is compared, and the mismatches are counted.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      wrong += pixels[static_cast<size_t>(y0 + y) * kWidth + static_cast<size_t>(x0 + x)] !=
               (texel(x, y) | 0xFF000000u);  // X8R8G8B8 samples as opaque
  EXPECT_EQ(wrong, 0);
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DeviceConventionTest, AlphaBlendMixesSourceOverDestination) {
  Begin(0xFF0000FF);
  // Alpha from the vertex colour (the default takes it from the texture, white when unbound).
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(DrawPixelTriangles(Rect(0, 0, 32, 32, 0x80FF0000)), D3D_OK);
  // With blending off again (D3D's default ONE/ZERO would also just copy) the colour replaces.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  ASSERT_EQ(DrawPixelTriangles(Rect(32, 0, 64, 32, 0x80FF0000)), D3D_OK);
  End();
  const uint32_t blended = context_->Pixel(16, 16);
  // Over the blue background, red is 255 x 128 / 255 = 128 = 0x80 and blue is 255 x 127 / 255 =
  // 127 = 0x7F.
  EXPECT_TRUE(Near(blended & 0x00FFFFFF, 0x0080007F)) << Hex(blended);
  // With blending off, the vertex colour is written as is, alpha 0x80 included.
  EXPECT_EQ(Hex(context_->Pixel(48, 16)), Hex(0x80FF0000));
}

TEST_F(DeviceConventionTest, StageZeroCombinesTextureAndDiffuse) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  *static_cast<uint32_t*>(locked.pBits) = 0x40FF8000;
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  struct Case {
    DWORD colorOp, colorArg1, alphaOp, alphaArg1;
    bool textured;
    uint32_t expected;
  };
  // For the first case, red is 0xFF x 0x80 / 255 = 0x80 and green is 0x80 x 0x80 / 255 = 64.25,
  // about 0x40, with the texture's alpha 0x40; the other cases select one source per channel.
  const Case cases[] = {
      // Defaults: colour = texture x diffuse, alpha = texture.
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, true, 0x40804000},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, true, 0x80FF8000},
      {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, true, 0x40808080},
      // No texture: texture arguments read opaque white, so the diffuse colour shows.
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, false, 0xFF808080},
      // Stage disabled: the diffuse colour and alpha.
      {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_TEXTURE, true, 0x80808080},
  };
  for (const Case& c : cases) {
    Begin();
    device_->SetTexture(0, c.textured ? texture : nullptr);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0x80808080, 0, 0},
                                 {8, 0, 0.5f, 1, 0x80808080, 1, 0},
                                 {8, 8, 0.5f, 1, 0x80808080, 1, 1},
                                 {0, 8, 0.5f, 1, 0x80808080, 0, 1}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    End();
    // A tolerance is used because modulation such as 128 x 128 / 255 does not come out whole.
    EXPECT_TRUE(Near(context_->Pixel(4, 4), c.expected))
        << Hex(context_->Pixel(4, 4)) << " expected " << Hex(c.expected);
  }
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DeviceConventionTest, WireframeFillLeavesTheInteriorEmpty) {
  Begin();
  device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(DrawPixelTriangles(Rect(100, 100, 300, 300, 0xFFFFFFFF)), D3D_OK);
  device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  ASSERT_EQ(DrawPixelTriangles(Rect(400, 100, 600, 300, 0xFFFFFFFF)), D3D_OK);
  End();
  // This point lies inside the square but off its diagonal, so in wireframe only edges are drawn.
  EXPECT_EQ(context_->Pixel(150, 250), 0xFF000000u);  // inside, off the diagonal
  EXPECT_EQ(context_->Pixel(200, 100), 0xFFFFFFFFu);  // on the top edge
  // Solid fill, set again, fills the second square.
  EXPECT_EQ(context_->Pixel(500, 200), 0xFFFFFFFFu);
}

TEST_F(DeviceConventionTest, TriangleFanDrawsAroundItsFirstVertex) {
  Begin();
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const std::vector<ColorVertex> fan = {{100, 100, 0.5f, 0xFFFFFFFF},
                                        {200, 100, 0.5f, 0xFFFFFFFF},
                                        {200, 200, 0.5f, 0xFFFFFFFF},
                                        {100, 200, 0.5f, 0xFFFFFFFF}};
  // The fan forms triangles (v0, v1, v2) and (v0, v2, v3), which together cover the square.
  ASSERT_EQ(DrawPixelTriangles(fan, D3DPT_TRIANGLEFAN), D3D_OK);
  End();
  // (190, 110) lies in the first triangle and (110, 190) in the second.
  EXPECT_EQ(context_->Pixel(190, 110), 0xFFFFFFFFu);
  EXPECT_EQ(context_->Pixel(110, 190), 0xFFFFFFFFu);
  // (210, 150) lies outside the square.
  EXPECT_EQ(context_->Pixel(210, 150), 0xFF000000u);
}

}  // namespace
}  // namespace qv::test
