// The line renderer: its lists, their growth, rebuilds only after a change, the device life
// cycle, failures of the device, and the lines it draws.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/container_alloc.h"
#include "foundation/message_ring.h"
#include "graphics/line_renderer.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "platform/d3d9/dxerr9.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/drawables_test_support.h"

namespace qv::drawables_test {
namespace {

// The contents of a managed buffer, read back under a read-only lock.
template <class T>
std::vector<T> ReadBack(const VertexBufferHolder& holder) {
  // An empty holder yields an empty vector, and so does a failed lock, so callers never read from
  // a buffer that was not locked.
  if (!holder.GetBuffer()) return {};
  void* data = nullptr;
  // Offset and size 0 lock the whole buffer; the read-only flag says the contents are only read
  // here.
  if (holder.GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return {};
  const T* first = static_cast<const T*>(data);
  // Copies GetCount elements of T, so T must be the element type the holder was filled with: two
  // D3DXVECTOR3 positions read 24 bytes.
  std::vector<T> out(first, first + holder.GetCount());
  // The unlock comes only after the copy, because the locked pointer is not valid once the buffer
  // is unlocked.
  holder.GetBuffer()->Unlock();
  return out;
}

// Screen pixel to the world point of the screen camera (one unit per pixel).
D3DXVECTOR3 At(float x, float y) { return D3DXVECTOR3(x - kWidth / 2.0f, kHeight / 2.0f - y, 0); }

// The list_, host_, device_, context_ and the Begin, End, ApplyScreenCamera and LitPixels helpers
// used below come from DrawableTest.
class LineRendererTest : public DrawableTest {
 protected:
  void TearDown() override {
    // Resetting the gate here means a test that stops between setting and clearing it does not
    // leave later tests unable to allocate.
    SetContainerAllocationGateForTesting(nullptr);
    DrawableTest::TearDown();
  }
  LineRenderer* NewRenderer() { return new LineRenderer(list_, false); }
  // One frame of the renderer alone under the screen camera.
  bool Draw(LineRenderer* lines) {
    // The renderer's result is taken before End, so a failed draw is reported even when the scene
    // still closes normally.
    Begin();
    ApplyScreenCamera();
    const bool drawn = lines->Render(&host_);
    End();
    return drawn;
  }
};

// A new renderer starts dirty; the first draw clears the flag even though no buffer is made for
// zero points.
TEST_F(LineRendererTest, RendererWithoutLinesDrawsNothing) {
  LineRenderer* lines = NewRenderer();
  EXPECT_TRUE(lines->IsDirty());
  EXPECT_TRUE(lines->OnInit(&host_));
  EXPECT_TRUE(lines->OnCreateDevice(&host_));
  EXPECT_TRUE(Draw(lines));
  EXPECT_FALSE(lines->IsDirty());
  EXPECT_EQ(lines->Resources().positions.GetBuffer(), nullptr);
  EXPECT_EQ(lines->Resources().positions.GetCount(), 0);
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 0);
  // Picking and culling never concern it.
  Frustum nothing{};
  // Even a zero-filled frustum reports the renderer inside, and a ray from the origin to the
  // origin reports no hit.
  EXPECT_TRUE(lines->IsInVolume(nothing));
  const float p[3] = {0, 0, 0};
  float hit[3];
  EXPECT_FALSE(lines->IntersectRay(p, p, hit));
  // An empty renderer logs nothing, so it does not count as a failure.
  EXPECT_TRUE(MessageRing::Instance().PopText().IsEmpty());
}

// AddRay stores the origin and origin + direction * length, both in the ray's colour: (1,2,3) +
// (0.6,0,0.8) * 5 = (4,2,7).
TEST_F(LineRendererTest, RayAddsItsTwoEndsInItsColour) {
  LineRenderer* lines = NewRenderer();
  lines->AddRay(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 1.0f, 0xffff0000);
  lines->AddRay(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0.6f, 0, 0.8f), 5.0f, 0xff00ff00);
  ASSERT_EQ(lines->Points().Count(), 4);
  ASSERT_EQ(lines->Colours().Count(), 4);
  EXPECT_EQ(lines->Points()[0], D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(lines->Points()[1], D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(lines->Points()[2], D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(lines->Points()[3], D3DXVECTOR3(1 + 0.6f * 5, 2, 3 + 0.8f * 5));
  EXPECT_EQ(lines->Colours()[0], 0xffff0000u);
  EXPECT_EQ(lines->Colours()[1], 0xffff0000u);
  EXPECT_EQ(lines->Colours()[2], 0xff00ff00u);
  EXPECT_EQ(lines->Colours()[3], 0xff00ff00u);
}

// Points are appended one at a time and each growth takes 2 * the needed count + 8: 1 gives 10, 11
// gives 30, 31 gives 70, 71 gives 150 and 151 gives 310, which holds all 200 points.
TEST_F(LineRendererTest, ListsGrowToTwiceTheCountPlusEight) {
  LineRenderer* lines = NewRenderer();
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    lines->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), 0xffffffff);
    if (capacities.empty() || capacities.back() != lines->Points().Capacity()) {
      capacities.push_back(lines->Points().Capacity());
    }
  }
  EXPECT_EQ(capacities, (std::vector<int>{10, 30, 70, 150, 310}));
  // The colour list grows in step with the points, one entry per point.
  EXPECT_EQ(lines->Colours().Capacity(), 310);
  // Clearing keeps the storage.
  lines->Clear();
  EXPECT_EQ(lines->Points().Count(), 0);
  // Clear sets the count to 0 but keeps the capacity, and it marks the renderer dirty so the next
  // draw rebuilds.
  EXPECT_EQ(lines->Points().Capacity(), 310);
  EXPECT_TRUE(lines->IsDirty());
}

TEST_F(LineRendererTest, ListsStayInStepWhenMemoryRunsOut) {
  LineRenderer* lines = NewRenderer();
  for (int i = 0; i < 5; ++i) lines->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 1);
  // Five lines are ten points, which fills the first capacity of 10, so the sixth line must grow
  // both lists.
  ASSERT_EQ(lines->Points().Capacity(), 10);
  // The sixth line needs new storage for both lists; the points' growth fails.
  SetContainerAllocationGateForTesting([] { return false; });
  lines->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 1);
  SetContainerAllocationGateForTesting(nullptr);
  // After the refused growth both lists are emptied together rather than one holding a point the
  // other lacks.
  EXPECT_EQ(lines->Points().Count(), 0);
  EXPECT_EQ(lines->Colours().Count(), 0);
  // Drawing the emptied lists still succeeds.
  EXPECT_TRUE(Draw(lines));
  // And the renderer works on afterwards.
  lines->AddLine(At(100, 100), At(200, 100), 0xffff0000);
  EXPECT_EQ(lines->Points().Count(), 2);
  EXPECT_EQ(lines->Colours().Count(), 2);
  EXPECT_TRUE(Draw(lines));
  // The red line runs from x 100 to 200 on row 100, so more than 90 lit pixels in rows 99 to 101
  // shows that it was drawn.
  EXPECT_GT(LitPixels(100, 99, 200, 102), 90);
}

TEST_F(LineRendererTest, BuffersAreManagedAndRebuiltOnlyAfterAChange) {
  LineRenderer* lines = NewRenderer();
  lines->AddLine(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), 0xff123456);
  ASSERT_TRUE(Draw(lines));
  const VertexBufferHolder& positions = lines->Resources().positions;
  ASSERT_NE(positions.GetBuffer(), nullptr);
  D3DVERTEXBUFFER_DESC desc{};
  positions.GetBuffer()->GetDesc(&desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY);
  // 24 bytes is two points of 12 bytes (three floats) each.
  EXPECT_EQ(desc.Size, 24u);
  // A lock count of 0 means every lock made while filling was matched by an unlock.
  EXPECT_EQ(positions.GetLockCount(), 0);
  EXPECT_EQ(ReadBack<D3DXVECTOR3>(positions),
            (std::vector<D3DXVECTOR3>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(ReadBack<uint32_t>(lines->Resources().colours),
            (std::vector<uint32_t>{0xff123456, 0xff123456}));
  EXPECT_NE(lines->Resources().shader, nullptr);
  EXPECT_NE(lines->Resources().declaration, nullptr);

  // An unchanged list draws from the same buffers.
  IDirect3DVertexBuffer9* first = positions.GetBuffer();
  ASSERT_TRUE(Draw(lines));
  // The same buffer pointer shows that an unchanged list was not uploaded again.
  EXPECT_EQ(positions.GetBuffer(), first);
  // A change rebuilds at the next draw.
  lines->AddLine(D3DXVECTOR3(7, 8, 9), D3DXVECTOR3(0, 0, 0), 0xff000001);
  EXPECT_TRUE(lines->IsDirty());
  ASSERT_TRUE(Draw(lines));
  // Two lines make four points, and the colour of the second line's far end is at index 3.
  EXPECT_EQ(positions.GetCount(), 4);
  EXPECT_EQ(ReadBack<uint32_t>(lines->Resources().colours)[3], 0xff000001u);
}

TEST_F(LineRendererTest, LossAndResetRebuildFromTheUnchangedLists) {
  LineRenderer* lines = NewRenderer();
  lines->AddLine(At(100, 300), At(400, 300), 0xff00ff00);
  ASSERT_TRUE(Draw(lines));
  EXPECT_TRUE(lines->OnLostDevice(&host_));
  // Losing the device releases both buffers, the shader and the declaration.
  EXPECT_EQ(lines->Resources().positions.GetBuffer(), nullptr);
  EXPECT_EQ(lines->Resources().colours.GetBuffer(), nullptr);
  EXPECT_EQ(lines->Resources().shader, nullptr);
  EXPECT_EQ(lines->Resources().declaration, nullptr);
  // The holders remember what they held.
  EXPECT_EQ(lines->Resources().positions.GetCount(), 2);
  EXPECT_TRUE(lines->OnResetDevice(&host_));
  // The reset rebuilds straight away, so the renderer is not left dirty.
  EXPECT_FALSE(lines->IsDirty());
  EXPECT_EQ(ReadBack<D3DXVECTOR3>(lines->Resources().positions).size(), 2u);
  ASSERT_TRUE(Draw(lines));
  // The green line is about 300 pixels long, from x 100 to 400.
  EXPECT_GT(LitPixels(100, 299, 400, 302), 290);
  EXPECT_TRUE(lines->OnDestroyDevice(&host_));
  // Destroying the device releases the buffers again before OnExit.
  EXPECT_EQ(lines->Resources().positions.GetBuffer(), nullptr);
  EXPECT_TRUE(lines->OnExit(&host_));
}

TEST_F(LineRendererTest, ClearedListDrawsOnlyTheNewLinesInTheirOwnColours) {
  LineRenderer* lines = NewRenderer();
  lines->AddLine(At(100, 500), At(900, 500), 0xffffffff);
  ASSERT_TRUE(Draw(lines));
  ASSERT_GT(LitPixels(100, 499, 900, 502), 700);

  lines->Clear();
  lines->AddLine(At(100, 100), At(300, 100), 0xffff0000);  // a red row
  lines->AddLine(At(600, 200), At(600, 400), 0xff00ff00);  // a green column
  ASSERT_TRUE(Draw(lines));
  // No pixel is lit around row 500, so Clear dropped the white line.
  EXPECT_EQ(LitPixels(0, 480, kWidth, 520), 0);
  int red = 0;
  int green = 0;
  const std::vector<uint32_t> pixels = context_->ReadPixels();
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Alpha is masked off so that only the colour is compared.
    const uint32_t rgb = pixels[i] & 0x00FFFFFF;
    // The pixels are read row by row, kWidth to a row.
    const int x = static_cast<int>(i % kWidth);
    const int y = static_cast<int>(i / kWidth);
    if (rgb == 0xFF0000) {
      ++red;
      // The red row at y 100 may spread one pixel above and below.
      EXPECT_TRUE(x >= 100 && x <= 300 && y >= 99 && y <= 101) << x << "," << y;
    } else if (rgb == 0x00FF00) {
      ++green;
      // The green column at x 600 may spread one pixel to each side, over rows 200 to 400.
      EXPECT_TRUE(x >= 599 && x <= 601 && y >= 200 && y <= 400) << x << "," << y;
    } else {
      EXPECT_EQ(rgb, 0u) << x << "," << y;
    }
  }
  // A 200-pixel span checked against 195 leaves room for a few unlit end pixels.
  EXPECT_GE(red, 195);
  EXPECT_GE(green, 195);
}

TEST_F(LineRendererTest, FailedBufferCreationDrawsNothingUntilTheNextChange) {
  LineRenderer* lines = NewRenderer();
  lines->AddLine(At(100, 100), At(300, 100), 0xffff0000);
  // The injected fault makes a device creation fail; the draw still returns true and only logs a
  // warning.
  InjectFault(FaultPoint::Create);
  EXPECT_TRUE(Draw(lines));
  EXPECT_EQ(lines->Resources().positions.GetBuffer(), nullptr);
  // The count is also zeroed, so nothing is drawn from a buffer that does not exist.
  EXPECT_EQ(lines->Resources().positions.GetCount(), 0);
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 0);
  SharedString text;
  uint32_t code = 0;
  MessageRing::Instance().Pop(text, code);
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_EQ(code, MessageRing::kCodeWarning);
  // A reset (or any change) rebuilds.
  EXPECT_TRUE(lines->OnResetDevice(&host_));
  EXPECT_TRUE(Draw(lines));
  EXPECT_GT(LitPixels(100, 99, 300, 102), 190);
}

TEST_F(LineRendererTest, FailedLockLeavesNoBufferToDrawFrom) {
  VertexBufferHolder holder;
  const uint32_t colours[2] = {1, 2};
  InjectFault(FaultPoint::Lock);
  // Two 4-byte elements; the refused lock makes the fill return D3DERR_INVALIDCALL.
  EXPECT_EQ(holder.Fill(device_, colours, 2, 4), D3DERR_INVALIDCALL);
  // Unwritten contents are not kept: no buffer, no elements to draw.
  EXPECT_EQ(holder.GetBuffer(), nullptr);
  EXPECT_EQ(holder.GetCount(), 0);
  EXPECT_EQ(holder.GetLockCount(), 0);
  // With the fault spent, the same fill succeeds and the buffer reads back as written.
  EXPECT_EQ(holder.Fill(device_, colours, 2, 4), D3D_OK);
  EXPECT_EQ(ReadBack<uint32_t>(holder), (std::vector<uint32_t>{1, 2}));
  // An empty fill succeeds with no buffer.
  EXPECT_EQ(holder.Fill(device_, colours, 0, 4), D3D_OK);
  EXPECT_EQ(holder.GetBuffer(), nullptr);
  EXPECT_EQ(holder.GetCount(), 0);

}

TEST_F(LineRendererTest, FailedAssemblyShowsTheAssemblerText) {
  LineRenderer* lines = NewRenderer();
  lines->AddLine(At(100, 100), At(300, 100), 0xffff0000);
  ASSERT_TRUE(Draw(lines));
  lines->OnLostDevice(&host_);
  // Emptying the ring first means the Pop below reads the assembler's message and nothing earlier.
  MessageRing::Instance().JoinAndClear();
  InjectFault(FaultPoint::Assemble);
  // The failed assembly fails the reset and shows exactly one box captioned Error.
  EXPECT_FALSE(lines->OnResetDevice(&host_));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, u"Error");
  // The result check records the code as well.
  SharedString text;
  uint32_t code = 0;
  MessageRing::Instance().Pop(text, code);
  // The logged text equals the error string for D3DXERR_INVALIDDATA.
  EXPECT_TRUE(text.Equals(SharedString(DXGetErrorString9W(D3DXERR_INVALIDDATA)))) << text.CStr();
  EXPECT_EQ(code, MessageRing::kCodeWarning);
  EXPECT_EQ(lines->Resources().shader, nullptr);
  // The buffers were made before the shader; without a shader nothing is drawn.
  EXPECT_NE(lines->Resources().positions.GetBuffer(), nullptr);
  Begin();
  ApplyScreenCamera();
  // Render's result is not checked here; only the screen is, and it stays unlit.
  lines->Render(&host_);
  End();
  EXPECT_EQ(LitPixels(0, 0, kWidth, kHeight), 0);
  // A later reset without the fault assembles the shader, and the line draws again.
  EXPECT_TRUE(lines->OnResetDevice(&host_));
  EXPECT_TRUE(Draw(lines));
  EXPECT_GT(LitPixels(100, 99, 300, 102), 190);
}

}  // namespace
}  // namespace qv::drawables_test
