// The one buffer holder: every device object that owns buffers uses it, so their headers meet
// in one file; fills, releases that keep the count, clears, the lock scope, and failures that
// leave nothing unwritten to draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/message_ring.h"
#include "graphics/buffer_holder.h"
#include "graphics/cursor_marker.h"
#include "graphics/line_renderer.h"
#include "graphics/model_object.h"
#include "graphics/terrain_renderer.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::test {
namespace {

// Models, the terrain, the line renderer and the cursor marker all hold the same two types.
static_assert(std::is_same_v<decltype(std::declval<const ModelObject&>().GetPositions()),
                             const VertexBufferHolder&>);
static_assert(std::is_same_v<decltype(ModelGroupRecord::indices), IndexBufferHolder>);
static_assert(std::is_same_v<decltype(TerrainBatch::indices), IndexBufferHolder>);
static_assert(std::is_same_v<decltype(LineShaderResources::positions), VertexBufferHolder>);
static_assert(std::is_same_v<decltype(std::declval<const CursorMarker&>().Resources().colours),
                             VertexBufferHolder>);

// What the device says of a buffer; an index buffer has no FVF, a vertex buffer no index format.
struct Desc {
  D3DPOOL pool;
  DWORD usage;
  UINT size;
  DWORD fvf;
  D3DFORMAT indexFormat;
};

Desc DescOf(IDirect3DVertexBuffer9* buffer) {
  D3DVERTEXBUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return {desc.Pool, desc.Usage, desc.Size, desc.FVF, D3DFMT_UNKNOWN};
}

Desc DescOf(IDirect3DIndexBuffer9* buffer) {
  D3DINDEXBUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return {desc.Pool, desc.Usage, desc.Size, 0, desc.Format};
}

// The words of a holder's buffer, read back under a read-only lock.
template <typename Buffer>
std::vector<uint32_t> Words(const BufferHolder<Buffer>& holder, UINT bytes) {
  void* data = nullptr;
  if (!holder.GetBuffer() || holder.GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return {};
  const uint32_t* first = static_cast<const uint32_t*>(data);
  std::vector<uint32_t> out(first, first + bytes / 4);
  holder.GetBuffer()->Unlock();
  return out;
}

int RingCount() {
  int count = 0;
  while (!MessageRing::Instance().PopText().IsEmpty()) ++count;
  return count;
}

class BufferHolderTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    MessageRing::Instance().JoinAndClear();
  }
  void TearDown() override {
    MessageRing::Instance().JoinAndClear();
    DeviceTest::TearDown();
  }

  // Fill, then the count-keeping release, a refill and the clear, on one holder.
  template <typename Buffer>
  void CheckLifeCycle(UINT elementSize, D3DFORMAT expectedFormat) {
    SCOPED_TRACE(elementSize);
    const std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const int count = static_cast<int>(words.size() * 4 / elementSize);
    BufferHolder<Buffer> holder;
    EXPECT_EQ(holder.GetBuffer(), nullptr);
    EXPECT_EQ(holder.GetCount(), 0);

    ASSERT_EQ(holder.Fill(device_, words.data(), count, elementSize), D3D_OK);
    ASSERT_NE(holder.GetBuffer(), nullptr);
    EXPECT_EQ(holder.GetCount(), count);
    EXPECT_EQ(holder.GetLockCount(), 0);
    const Desc desc = DescOf(holder.GetBuffer());
    EXPECT_EQ(desc.pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(desc.size, count * elementSize);
    EXPECT_EQ(desc.fvf, 0u);
    EXPECT_EQ(desc.indexFormat, expectedFormat);
    EXPECT_EQ(Words(holder, desc.size), words);

    // Released with its device, the holder still tells what it held.
    holder.Release();
    EXPECT_EQ(holder.GetBuffer(), nullptr);
    EXPECT_EQ(holder.GetCount(), count);

    // A refill replaces the old buffer; an empty one leaves none.
    ASSERT_EQ(holder.Fill(device_, words.data() + 4, 1, elementSize), D3D_OK);
    EXPECT_EQ(holder.GetCount(), 1);
    EXPECT_EQ(Words(holder, elementSize), std::vector<uint32_t>(words.begin() + 4, words.begin() + 4 + elementSize / 4));
    for (int empty : {0, -3}) {
      ASSERT_EQ(holder.Fill(device_, words.data(), 1, elementSize), D3D_OK);
      EXPECT_EQ(holder.Fill(device_, nullptr, empty, elementSize), D3D_OK) << empty;
      EXPECT_EQ(holder.GetBuffer(), nullptr) << empty;
      EXPECT_EQ(holder.GetCount(), 0) << empty;
    }

    ASSERT_EQ(holder.Fill(device_, words.data(), count, elementSize), D3D_OK);
    holder.Clear();
    EXPECT_EQ(holder.GetBuffer(), nullptr);
    EXPECT_EQ(holder.GetCount(), 0);
    EXPECT_EQ(RingCount(), 0);
  }
};

TEST_F(BufferHolderTest, VertexAndIndexHoldersFillReleaseAndClear) {
  CheckLifeCycle<IDirect3DVertexBuffer9>(12, D3DFMT_UNKNOWN);
  CheckLifeCycle<IDirect3DVertexBuffer9>(8, D3DFMT_UNKNOWN);
  CheckLifeCycle<IDirect3DVertexBuffer9>(4, D3DFMT_UNKNOWN);
  CheckLifeCycle<IDirect3DIndexBuffer9>(4, D3DFMT_INDEX32);
}

TEST_F(BufferHolderTest, FailedFillsLeaveNoBufferAndNoCountAndAreReported) {
  const uint32_t indices[3] = {0, 1, 2};
  struct Case {
    const char* what;
    FaultPoint fault;
    bool inject;
    bool noDevice;
    bool noData;
    HRESULT expected;
  };
  const Case cases[] = {
      {"creation", FaultPoint::Create, true, false, false, D3DERR_OUTOFVIDEOMEMORY},
      {"lock", FaultPoint::Lock, true, false, false, D3DERR_INVALIDCALL},
      {"no device", FaultPoint::Create, false, true, false, D3DERR_INVALIDCALL},
      {"no data", FaultPoint::Create, false, false, true, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexBufferHolder holder;
    // The old buffer goes first, whatever happens to the new one.
    ASSERT_EQ(holder.Fill(device_, indices, 3, 4), D3D_OK);
    if (c.inject) InjectFault(c.fault);
    EXPECT_EQ(holder.Fill(c.noDevice ? nullptr : device_, c.noData ? nullptr : indices, 3, 4), c.expected);
    EXPECT_EQ(holder.GetBuffer(), nullptr);
    EXPECT_EQ(holder.GetCount(), 0);
    EXPECT_EQ(holder.GetLockCount(), 0);
    EXPECT_EQ(RingCount(), 1);
    ClearFaults();
  }
}

TEST_F(BufferHolderTest, LockRaisesTheCountOnlyWhileTheBufferIsLocked) {
  VertexBufferHolder holder;
  const float point[3] = {1, 2, 3};
  ASSERT_EQ(holder.Fill(device_, point, 1, 12), D3D_OK);
  int locks = 0;
  {
    BufferLock<IDirect3DVertexBuffer9> lock(holder.GetBuffer(), locks);
    EXPECT_EQ(lock.Result(), D3D_OK);
    EXPECT_NE(lock.Data(), nullptr);
    EXPECT_EQ(locks, 1);
    lock.Unlock();
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(lock.Data(), nullptr);
    lock.Unlock();  // a second unlock changes nothing
    EXPECT_EQ(locks, 0);
  }
  EXPECT_EQ(locks, 0);
  {
    BufferLock<IDirect3DVertexBuffer9> lock(holder.GetBuffer(), locks);
    EXPECT_EQ(locks, 1);
  }
  EXPECT_EQ(locks, 0);  // the scope unlocks

  InjectFault(FaultPoint::Lock);
  {
    BufferLock<IDirect3DVertexBuffer9> lock(holder.GetBuffer(), locks);
    EXPECT_NE(lock.Result(), D3D_OK);
    EXPECT_EQ(lock.Data(), nullptr);
    EXPECT_EQ(locks, 0);
  }
  BufferLock<IDirect3DIndexBuffer9> none(nullptr, locks);
  EXPECT_EQ(none.Result(), E_FAIL);
  EXPECT_EQ(none.Data(), nullptr);
  EXPECT_EQ(locks, 0);
}

}  // namespace
}  // namespace qv::test
