// The cursor marker: its blades around the marked point, rebuilds after moves, the device
// life cycle, the cull mode it leaves, and what it draws.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/cursor_marker.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/drawables_test_support.h"

namespace qv::drawables_test {
namespace {

template <class T>
std::vector<T> ReadBack(const VertexBufferHolder& holder) {
  if (!holder.GetBuffer()) return {};
  void* data = nullptr;
  if (holder.GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return {};
  const T* first = static_cast<const T*>(data);
  std::vector<T> out(first, first + holder.GetCount());
  holder.GetBuffer()->Unlock();
  return out;
}

class CursorMarkerTest : public DrawableTest {
 protected:
  CursorMarker* NewMarker() { return new CursorMarker(list_, false); }
  // One frame of the marker alone, seen from 30 units in front of the origin along -z.
  bool Draw(CursorMarker* marker) {
    Begin();
    ApplyWorldCamera(D3DXVECTOR3(0, 0, -30), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    const bool drawn = marker->Render(&host_);
    End();
    return drawn;
  }
};

TEST_F(CursorMarkerTest, BladesEndTenUnitsAlongEachAxisFromThePoint) {
  CursorMarker* marker = NewMarker();
  marker->SetPosition(D3DXVECTOR3(5, 2, 7));
  ASSERT_TRUE(Draw(marker));
  const std::vector<D3DXVECTOR3> points = ReadBack<D3DXVECTOR3>(marker->Resources().positions);
  const std::vector<uint32_t> colours = ReadBack<uint32_t>(marker->Resources().colours);
  const std::vector<D3DXVECTOR3> expectedPoints = {
      {5, 2, 7}, {15, 3, 7}, {15, 2, 7}, {15, 2, 8},   // red along X
      {5, 2, 7}, {6, 12, 7}, {5, 12, 7}, {5, 12, 8},   // green along Y
      {5, 2, 7}, {6, 2, 17}, {5, 2, 17}, {5, 3, 17}};  // blue along Z
  const std::vector<uint32_t> expectedColours = {
      0xffffffff, 0xffff0000, 0xffff0000, 0xffff0000, 0xffffffff, 0xff00ff00,
      0xff00ff00, 0xff00ff00, 0xffffffff, 0xff0000ff, 0xff0000ff, 0xff0000ff};
  EXPECT_EQ(points, expectedPoints);
  EXPECT_EQ(colours, expectedColours);
}

TEST_F(CursorMarkerTest, MovesBeforeADrawRebuildOnceAtTheLastPoint) {
  CursorMarker* marker = NewMarker();
  EXPECT_FALSE(marker->IsDirty());
  ASSERT_TRUE(marker->OnResetDevice(&host_));
  IDirect3DVertexBuffer9* initial = marker->Resources().positions.GetBuffer();
  ASSERT_NE(initial, nullptr);
  marker->SetPosition(D3DXVECTOR3(1, 1, 1));
  marker->SetPosition(D3DXVECTOR3(-3, 4, 2));
  EXPECT_TRUE(marker->IsDirty());
  // Nothing happens to the buffers before the draw.
  EXPECT_EQ(marker->Resources().positions.GetBuffer(), initial);
  ASSERT_TRUE(Draw(marker));
  EXPECT_FALSE(marker->IsDirty());
  EXPECT_EQ(ReadBack<D3DXVECTOR3>(marker->Resources().positions)[2], D3DXVECTOR3(7, 4, 2));
  // An unmoved marker draws from the same buffers.
  IDirect3DVertexBuffer9* rebuilt = marker->Resources().positions.GetBuffer();
  ASSERT_TRUE(Draw(marker));
  EXPECT_EQ(marker->Resources().positions.GetBuffer(), rebuilt);
}

TEST_F(CursorMarkerTest, NewMarkerDrawsAtTheOriginAfterTheFirstReset) {
  CursorMarker* marker = NewMarker();
  EXPECT_TRUE(marker->OnInit(&host_));
  EXPECT_TRUE(marker->OnCreateDevice(&host_));
  EXPECT_EQ(marker->Resources().positions.GetBuffer(), nullptr);
  // Before any reset there is nothing to draw, and that is no failure.
  EXPECT_TRUE(Draw(marker));
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 0);

  ASSERT_TRUE(marker->OnResetDevice(&host_));
  EXPECT_EQ(ReadBack<D3DXVECTOR3>(marker->Resources().positions)[1], D3DXVECTOR3(10, 1, 0));
  ASSERT_TRUE(Draw(marker));
  // At 30 units a unit is about 31 pixels: the red blade runs right from the centre, the
  // green one up; both fade from white at the point into their colour.
  const uint32_t red = Rgb(806, 375);
  EXPECT_GT((red >> 16) & 0xff, 200u) << Hex(red);
  EXPECT_LT((red >> 8) & 0xff, 60u) << Hex(red);
  EXPECT_LT(red & 0xff, 60u) << Hex(red);
  const uint32_t green = Rgb(520, 92);
  EXPECT_LT((green >> 16) & 0xff, 60u) << Hex(green);
  EXPECT_GT((green >> 8) & 0xff, 200u) << Hex(green);
  EXPECT_EQ(Rgb(300, 600), 0u);
  EXPECT_EQ(Rgb(806, 300), 0u);
}

TEST_F(CursorMarkerTest, DrawingLeavesTheCullModeAsItWas) {
  CursorMarker* marker = NewMarker();
  ASSERT_TRUE(marker->OnResetDevice(&host_));
  for (DWORD mode : {DWORD{D3DCULL_CCW}, DWORD{D3DCULL_CW}, DWORD{D3DCULL_NONE}}) {
    Begin();
    ApplyWorldCamera(D3DXVECTOR3(0, 0, -30), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    device_->SetRenderState(D3DRS_CULLMODE, mode);
    ASSERT_TRUE(marker->Render(&host_));
    End();
    DWORD after = 0;
    device_->GetRenderState(D3DRS_CULLMODE, &after);
    EXPECT_EQ(after, mode);
    // Culling is off while the fan draws, so the blades show whichever way they face.
    EXPECT_GT(LitPixels(700, 340, 830, 385), 100) << mode;
  }
}

TEST_F(CursorMarkerTest, LossReleasesAndResetRebuildsAtTheCurrentPoint) {
  CursorMarker* marker = NewMarker();
  ASSERT_TRUE(marker->OnResetDevice(&host_));
  marker->SetPosition(D3DXVECTOR3(1, 2, 3));
  EXPECT_TRUE(marker->OnLostDevice(&host_));
  const qv::LineShaderResources& resources = marker->Resources();
  EXPECT_EQ(resources.positions.GetBuffer(), nullptr);
  EXPECT_EQ(resources.colours.GetBuffer(), nullptr);
  EXPECT_EQ(resources.shader, nullptr);
  EXPECT_EQ(resources.declaration, nullptr);
  ASSERT_TRUE(marker->OnResetDevice(&host_));
  EXPECT_EQ(ReadBack<D3DXVECTOR3>(resources.positions)[0], D3DXVECTOR3(1, 2, 3));
  EXPECT_NE(resources.shader, nullptr);
  EXPECT_TRUE(marker->OnDestroyDevice(&host_));
  EXPECT_EQ(resources.positions.GetBuffer(), nullptr);
  EXPECT_TRUE(marker->OnExit(&host_));
  // The move is still pending for the draw, which rebuilds once more.
  EXPECT_TRUE(marker->IsDirty());
  ASSERT_TRUE(Draw(marker));
  EXPECT_FALSE(marker->IsDirty());
  // A failed creation fails the reset and leaves nothing to draw.
  InjectFault(FaultPoint::Create);
  EXPECT_FALSE(marker->OnResetDevice(&host_));
  EXPECT_EQ(resources.positions.GetCount(), 0);
  EXPECT_TRUE(Draw(marker));
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 0);
}

}  // namespace
}  // namespace qv::drawables_test
