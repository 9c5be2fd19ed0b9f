// The colour technique: device objects per reset, the batch protocol, appends with rebased
// indices, flushes when full, failure paths, and what it draws.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/message_ring.h"
#include "foundation/profiler.h"
#include "graphics/color_shader_technique.h"
#include "graphics/technique_cache.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "platform/d3d9/dxerr9.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/technique_test_support.h"

namespace qv::engine_test {
namespace {

// A quad of pixel corners (x0, y0) - (x1, y1), counter-clockwise on screen (the technique
// culls clockwise faces).
struct Quad {
  D3DXVECTOR3 positions[4];
  D3DCOLOR colours[4];
  // Indices are local to the quad: triangles 0-1-2 and 0-2-3 share the diagonal from corner 0 to
  // corner 2, and AddGeometry rebases them onto the batch.
  uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  // Corners go (x0,y0), (x0,y1), (x1,y1), (x1,y0), all at depth 0.5. For example, Quad(10, 10, 50,
  // 50, c) covers pixels 10 to 50 on both axes.
  Quad(float x0, float y0, float x1, float y1, D3DCOLOR c) {
    positions[0] = {x0, y0, 0.5f};
    positions[1] = {x0, y1, 0.5f};
    positions[2] = {x1, y1, 0.5f};
    positions[3] = {x1, y0, 0.5f};
    // Every corner gets the same colour, so the quad is flat and any sampled pixel inside it
    // should show c.
    for (D3DCOLOR& colour : colours) colour = c;
  }
};

// Records the profiler section and batch state at each flush.
class RecordingColorTechnique : public ColorShaderTechnique {
 public:
  using ColorShaderTechnique::ColorShaderTechnique;
  // Records before delegating, so the values are those at the moment the flush starts, before the
  // base flush empties the batch.
  bool Flush(GraphicsHost* application) override {
    sections.push_back(Profiler::Instance().CurrentSection());
    // The number of positions in the batch that this flush draws.
    flushedPositions.push_back(Positions().Used());
    return ColorShaderTechnique::Flush(application);
  }
  // Parallel to flushedPositions, with one entry per flush call.
  std::vector<int> sections;
  std::vector<int> flushedPositions;
};

class ColorTechniqueTest : public EngineDeviceTest {
 protected:
  // The default descriptor is kind 0, which the colour technique matches whatever the name.
  // FromTechnique turns the cache's result into the colour type.
  ColorShaderTechnique* Acquire() {
    return ColorShaderTechnique::FromTechnique(host_.techniques->Acquire(&host_, TechniqueDescriptor{}));
  }
  // Each quad adds four positions, four colours and six indices.
  bool Add(ColorShaderTechnique* technique, const Quad& quad) {
    return technique->AddGeometry(&host_, quad.positions, 4, quad.colours, 4, quad.indices, 6);
  }
};

TEST_F(ColorTechniqueTest, ResetMakesDeclarationShaderAndDefaultBuffers) {
  ColorShaderTechnique* technique = Acquire();
  ASSERT_NE(technique, nullptr);
  // No buffers exist before the first reset. OnResetDevice creates them.
  EXPECT_EQ(technique->Positions().Capacity(), 0);
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  EXPECT_NE(technique->Declaration(), nullptr);
  EXPECT_NE(technique->Shader(), nullptr);
  // A batch holds 18000 positions and 18000 colours, with twice as many indices.
  EXPECT_EQ(technique->Positions().Capacity(), 18000);
  EXPECT_EQ(technique->Colours().Capacity(), 18000);
  EXPECT_EQ(technique->Indices().Capacity(), 36000);
  D3DVERTEXBUFFER_DESC vertexDesc{};
  technique->Positions().VertexBuffer()->GetDesc(&vertexDesc);
  // 12 bytes per position, because a D3DXVECTOR3 is three floats.
  EXPECT_EQ(vertexDesc.Size, 18000u * 12u);
  EXPECT_EQ(vertexDesc.Usage, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  EXPECT_EQ(vertexDesc.Pool, D3DPOOL_DEFAULT);
  D3DINDEXBUFFER_DESC indexDesc{};
  technique->Indices().IndexBuffer()->GetDesc(&indexDesc);
  // 32-bit indices at 4 bytes each. This matches the uint32_t index arrays the tests pass.
  EXPECT_EQ(indexDesc.Size, 36000u * 4u);
  EXPECT_EQ(indexDesc.Format, D3DFMT_INDEX32);

  // A second reset replaces every object; loss releases them and leaves the counters.
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  ASSERT_TRUE(technique->Begin(&host_));
  // An opened batch with nothing in it still flushes successfully.
  ASSERT_TRUE(technique->Flush(&host_));
  End();
  EXPECT_TRUE(host_.techniques->OnLostDevice(&host_));
  EXPECT_EQ(technique->Shader(), nullptr);
  EXPECT_EQ(technique->Declaration(), nullptr);
  EXPECT_FALSE(technique->Positions().Exists());
  // Loss also leaves the lock count at zero, so nothing stays locked into a released buffer.
  EXPECT_EQ(technique->Positions().LockCount(), 0);
  // With the buffers gone, a batch cannot be opened.
  EXPECT_FALSE(technique->Begin(&host_));
  EXPECT_TRUE(host_.techniques->OnDestroyDevice(&host_));
  // No warning reached the message ring at any step of the create, reset, draw, lose and destroy
  // sequence.
  EXPECT_TRUE(MessageRing::Instance().PopText().IsEmpty());
}

TEST_F(ColorTechniqueTest, ShaderTextIsFivePaddedLines) {
  // The string is built from the explicit length, so it is compared byte for byte with no reliance
  // on a terminator.
  const std::string text(kColorVertexShaderText, kColorVertexShaderTextLength);
  EXPECT_EQ(text,
            "vs_1_1                \r\n"
            "dcl_position v0       \r\n"
            "dcl_color0 v5         \r\n"
            "m4x4 oPos, v0, c0     \r\n"
            "mov oD0, v5           \r\n");
}

TEST_F(ColorTechniqueTest, FlushWithoutBeginDrawsNothing) {
  ColorShaderTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  // Flush returns false when Begin has not opened a batch.
  EXPECT_FALSE(technique->Flush(&host_));
  // Appending outside a batch is refused too.
  EXPECT_FALSE(Add(technique, Quad(10, 10, 50, 50, 0xFFFF0000)));
  EXPECT_FALSE(technique->Flush(&host_));
  End();
  // The pixel still has the clear colour, so the refused quad was never drawn.
  EXPECT_EQ(Pixel(30, 30), 0xFF000000u);
}

// Worked case: the first geometry lands in an empty batch, so its indices 0, 9, 5 stay as they
// are. The second geometry's 0, 1, 2 are offset by the 10 positions already held, giving 10, 11,
// 12.
TEST_F(ColorTechniqueTest, IndicesAreRebasedOnTheBatchPositions) {
  ColorShaderTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  // BeginAll opens a batch on every technique in the cache.
  ASSERT_TRUE(host_.techniques->BeginAll(&host_));
  std::vector<D3DXVECTOR3> ten(10);
  std::vector<D3DCOLOR> tenColours(10, 0xFF00FF00);
  const uint32_t first[] = {0, 9, 5};
  ASSERT_TRUE(technique->AddGeometry(&host_, ten.data(), 10, tenColours.data(), 10, first, 3));
  D3DXVECTOR3 three[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  D3DCOLOR threeColours[3] = {1, 2, 3};
  const uint32_t second[] = {0, 1, 2};
  ASSERT_TRUE(technique->AddGeometry(&host_, three, 3, threeColours, 3, second, 3));

  // Data reads what was written into the locked index buffer.
  const auto* indices = static_cast<const uint32_t*>(technique->Indices().Data());
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(indices, indices + 6), (std::vector<uint32_t>{0, 9, 5, 10, 11, 12}));
  const auto* positions = static_cast<const D3DXVECTOR3*>(technique->Positions().Data());
  // The second geometry's position 1 sits at 10 + 1 = 11.
  EXPECT_EQ(positions[11], D3DXVECTOR3(4, 5, 6));
  const auto* colours = static_cast<const D3DCOLOR*>(technique->Colours().Data());
  // Its colour 2 sits at 10 + 2 = 12.
  EXPECT_EQ(colours[12], 3u);
  // 10 + 3 = 13 positions and 3 + 3 = 6 indices.
  EXPECT_EQ(technique->Positions().Used(), 13);
  EXPECT_EQ(technique->Colours().Used(), 13);
  EXPECT_EQ(technique->Indices().Used(), 6);
  EXPECT_TRUE(host_.techniques->FlushAll(&host_));
  End();
}

TEST_F(ColorTechniqueTest, FullBatchFlushesUnderDrawingAndStartsAgain) {
  // The recording technique is added to the cache by hand. The assertion checks that Acquire finds
  // it instead of creating a new one.
  auto recording = CountedPtr<RecordingColorTechnique>::Create(TechniqueDescriptor{});
  host_.techniques->Members().Append(CountedPtr<RenderTechnique>(recording));
  ASSERT_EQ(host_.techniques->Acquire(&host_, TechniqueDescriptor{}), recording.Get());
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  ASSERT_TRUE(host_.techniques->BeginAll(&host_));

  // 17999 positions leave room for exactly one more in an 18000-position batch.
  std::vector<D3DXVECTOR3> many(17999);
  std::vector<D3DCOLOR> manyColours(17999, 0xFF0000FF);
  const uint32_t triangle[] = {0, 1, 2};
  ASSERT_TRUE(recording->AddGeometry(&host_, many.data(), 17999, manyColours.data(), 17999, triangle, 3));
  // The first add fits, so no flush has happened yet.
  EXPECT_TRUE(recording->sections.empty());

  {
    // 17999 + 2 > 18000, so this add flushes first. The assertions show the flush runs under the
    // drawing section, and the outer section is current again afterwards.
    ProfileScope outer(Profiler::kDynamicBufferCopy);
    // Zero indices: only positions and colours are appended.
    ASSERT_TRUE(recording->AddGeometry(&host_, many.data(), 2, manyColours.data(), 2, triangle, 0));
    EXPECT_EQ(Profiler::Instance().CurrentSection(), Profiler::kDynamicBufferCopy);
  }
  ASSERT_EQ(recording->sections.size(), 1u);
  EXPECT_EQ(recording->sections[0], Profiler::kDrawing);
  // The flush drew the 17999 old positions. The two new ones then start the fresh batch.
  EXPECT_EQ(recording->flushedPositions[0], 17999);
  EXPECT_EQ(recording->Positions().Used(), 2);

  const uint32_t next[] = {0, 1, 0};
  // The batch holds 2 positions, so the indices 0, 1, 0 are offset by 2 and become 2, 3, 2.
  ASSERT_TRUE(recording->AddGeometry(&host_, many.data(), 1, manyColours.data(), 1, next, 3));
  const auto* indices = static_cast<const uint32_t*>(recording->Indices().Data());
  EXPECT_EQ(std::vector<uint32_t>(indices, indices + 3), (std::vector<uint32_t>{2, 3, 2}));
  EXPECT_TRUE(host_.techniques->FlushAll(&host_));
  End();
}

TEST_F(ColorTechniqueTest, GeometryLargerThanABatchIsRefused) {
  ColorShaderTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  ASSERT_TRUE(technique->Begin(&host_));
  std::vector<D3DXVECTOR3> tooMany(18001);
  std::vector<D3DCOLOR> colours(18001);
  const uint32_t triangle[] = {0, 1, 2};
  // 18001 positions can never fit in one batch, so the add is refused and nothing is appended.
  EXPECT_FALSE(technique->AddGeometry(&host_, tooMany.data(), 18001, colours.data(), 18001, triangle, 3));
  EXPECT_EQ(technique->Positions().Used(), 0);
  std::vector<uint32_t> tooManyIndices(36003, 0);
  // 36003 indices exceed the 36000-index capacity.
  EXPECT_FALSE(technique->AddGeometry(&host_, tooMany.data(), 3, colours.data(), 3, tooManyIndices.data(), 36003));
  // Exactly a full batch fits.
  EXPECT_TRUE(technique->AddGeometry(&host_, tooMany.data(), 18000, colours.data(), 18000, tooManyIndices.data(), 36000));
  // A colour list longer than the room left refuses the whole geometry.
  EXPECT_TRUE(technique->Flush(&host_));
  ASSERT_TRUE(technique->Begin(&host_));
  // Colours count separately from positions: 1 position with 17999 colours is accepted.
  ASSERT_TRUE(technique->AddGeometry(&host_, tooMany.data(), 1, colours.data(), 17999, triangle, 0));
  // 17999 + 2 = 18001 colours exceeds 18000, so the add is refused. Positions and indices stay as
  // the previous add left them.
  EXPECT_FALSE(technique->AddGeometry(&host_, tooMany.data(), 1, colours.data(), 2, triangle, 3));
  EXPECT_EQ(technique->Positions().Used(), 1);
  EXPECT_EQ(technique->Indices().Used(), 0);
  EXPECT_TRUE(technique->Flush(&host_));
  End();
}

TEST_F(ColorTechniqueTest, MatchesEveryKindZeroDescriptor) {
  // For kind 0, only the kind is compared: any name, including an empty one, matches, and kinds 1
  // and 2 do not.
  ColorShaderTechnique technique(TechniqueDescriptor{0, SharedString("grass0")});
  EXPECT_TRUE(technique.Matches(TechniqueDescriptor{0, SharedString("grass0")}));
  EXPECT_TRUE(technique.Matches(TechniqueDescriptor{0, SharedString("anything")}));
  EXPECT_TRUE(technique.Matches(TechniqueDescriptor{0, SharedString()}));
  EXPECT_FALSE(technique.Matches(TechniqueDescriptor{1, SharedString("grass0")}));
  EXPECT_FALSE(technique.Matches(TechniqueDescriptor{2, SharedString("grass0")}));
}

TEST_F(ColorTechniqueTest, FailedAssemblyShowsTheAssemblerTextAndFailsTheReset) {
  ColorShaderTechnique* technique = Acquire();
  // The box comes first, the result check after it.
  struct Seen {
    // Boxes shown during the reset, plus whether the message ring was empty at the moment a box
    // appeared.
    std::vector<CapturedBox> boxes;
    bool ringEmptyAtBox = false;
  } seen;
  SetMessageBoxCapture(
      [](const std::u16string& text, const std::u16string& caption, UINT type, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->boxes.push_back({text, caption, type});
        // JoinAndClear drains the ring. It was empty when the box showed, so the warning popped
        // below was pushed after the box.
        s->ringEmptyAtBox = MessageRing::Instance().JoinAndClear().IsEmpty();
      },
      &seen);
  // The next shader assembly fails.
  InjectFault(FaultPoint::Assemble);
  EXPECT_FALSE(host_.techniques->OnResetDevice(&host_));
  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0].caption, u"Error");
  // The box text carries the assembler's own message.
  EXPECT_NE(seen.boxes[0].text.find(u"assembly refused"), std::u16string::npos);
  EXPECT_EQ(seen.boxes[0].type, MB_OK);
  EXPECT_TRUE(seen.ringEmptyAtBox);
  SharedString text;
  uint32_t code = 0;
  MessageRing::Instance().Pop(text, code);
  // The warning text is the D3DX error string for D3DXERR_INVALIDDATA.
  EXPECT_TRUE(text.Equals(SharedString(DXGetErrorString9W(D3DXERR_INVALIDDATA)))) << text.CStr();
  EXPECT_EQ(code, MessageRing::kCodeWarning);
  // Exactly one message was queued.
  EXPECT_TRUE(MessageRing::Instance().JoinAndClear().IsEmpty());
  EXPECT_EQ(technique->Shader(), nullptr);
  // Nothing after the shader was made: the batch cannot open.
  EXPECT_FALSE(technique->Positions().Exists());
  EXPECT_FALSE(technique->Begin(&host_));
  EXPECT_FALSE(technique->Flush(&host_));
  // The next reset recovers.
  EXPECT_TRUE(host_.techniques->OnResetDevice(&host_));
  // The recovering reset shows no second box.
  EXPECT_EQ(seen.boxes.size(), 1u);
}

TEST_F(ColorTechniqueTest, FailedDeclarationFailsTheResetThroughTheResultCheck) {
  ColorShaderTechnique* technique = Acquire();
  InjectFault(FaultPoint::Create);
  EXPECT_FALSE(host_.techniques->OnResetDevice(&host_));
  EXPECT_EQ(technique->Declaration(), nullptr);
  EXPECT_FALSE(technique->Positions().Exists());
  EXPECT_FALSE(technique->Begin(&host_));
  EXPECT_FALSE(technique->Flush(&host_));
  SharedString text;
  uint32_t code = 0;
  MessageRing::Instance().Pop(text, code);
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_EQ(code, MessageRing::kCodeWarning);
  // Unlike an assembly failure, a declaration failure shows no box. It reports only through the
  // message ring.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(host_.techniques->OnResetDevice(&host_));
}

TEST_F(ColorTechniqueTest, DynamicBufferCreationAndLockFailures) {
  DynamicBuffer buffer(DynamicBuffer::Kind::Vertex, 12);
  InjectFault(FaultPoint::Create);
  // Creation fails, and the capacity stays 0.
  EXPECT_FALSE(buffer.Create(device_));
  EXPECT_EQ(buffer.Capacity(), 0);
  EXPECT_FALSE(buffer.Exists());
  // Nothing to lock: the count still moves, data stays null.
  EXPECT_EQ(buffer.Lock(), nullptr);
  EXPECT_EQ(buffer.LockCount(), 1);
  const float xyz[3] = {1, 2, 3};
  // Append needs a locked data pointer, so it fails here.
  EXPECT_FALSE(buffer.Append(xyz, 1));
  buffer.Unlock();

  ASSERT_TRUE(buffer.Create(device_));
  // Once created, the buffer has the same 18000-element capacity as the technique buffers.
  EXPECT_EQ(buffer.Capacity(), 18000);
  InjectFault(FaultPoint::Lock);
  // A failed lock also counts and leaves the used count at 0.
  EXPECT_EQ(buffer.Lock(), nullptr);
  EXPECT_EQ(buffer.LockCount(), 1);
  EXPECT_EQ(buffer.Used(), 0);
  EXPECT_FALSE(buffer.Append(xyz, 1));
  buffer.Unlock();
  // After Unlock, the fault is spent and a new lock succeeds.
  ASSERT_NE(buffer.Lock(), nullptr);
  EXPECT_TRUE(buffer.Append(xyz, 1));
  EXPECT_EQ(buffer.Used(), 1);
  // Locked again without an unlock: the buffer is given back and relocked, not refused.
  EXPECT_NE(buffer.Lock(), nullptr);
  EXPECT_EQ(buffer.LockCount(), 2);
  // The relock starts a fresh batch, resetting the used count and raising the lock count to 2.
  EXPECT_EQ(buffer.Used(), 0);
  buffer.Unlock();
  // Releasing a locked buffer drops the pointer into it.
  ASSERT_NE(buffer.Lock(), nullptr);
  buffer.Release();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_FALSE(buffer.Append(xyz, 1));
}

TEST_F(ColorTechniqueTest, FailedLockClosesTheBatch) {
  ColorShaderTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  // The position buffer's lock fails: Begin stops there and the later buffers stay unlocked.
  InjectFault(FaultPoint::Lock, 1);
  EXPECT_FALSE(technique->Begin(&host_));
  // A colour lock count of 0 shows that Begin stopped at the position buffer.
  EXPECT_EQ(technique->Colours().LockCount(), 0);
  EXPECT_FALSE(Add(technique, Quad(10, 10, 50, 50, 0xFFFF0000)));
  // The result is ignored here. The call only closes the half-opened batch.
  technique->Flush(&host_);

  // A full batch whose relock fails refuses the append.
  ASSERT_TRUE(technique->Begin(&host_));
  std::vector<D3DXVECTOR3> many(18000);
  std::vector<D3DCOLOR> colours(18000);
  // 18000 positions fill the batch. A null index list with a count of 0 is accepted.
  ASSERT_TRUE(technique->AddGeometry(&host_, many.data(), 18000, colours.data(), 18000, nullptr, 0));
  InjectFault(FaultPoint::Lock, 1);
  // The quad does not fit, so the technique flushes and relocks. That relock fails, so the append
  // is refused.
  EXPECT_FALSE(Add(technique, Quad(10, 10, 50, 50, 0xFFFF0000)));
  technique->Flush(&host_);
  End();
  // Removes any faults still pending, so the next frame runs normally.
  ClearFaults();
  // The next frame works again.
  Begin();
  ASSERT_TRUE(technique->Begin(&host_));
  SetPixelCamera();
  // After SetPixelCamera, the quad's pixel corners land on screen pixels, so pixel (30, 30) lies
  // inside it.
  EXPECT_TRUE(Add(technique, Quad(10, 10, 50, 50, 0xFFFF0000)));
  EXPECT_TRUE(technique->Flush(&host_));
  End();
  EXPECT_TRUE(Near(Pixel(30, 30), 0xFFFF0000));
}

TEST_F(ColorTechniqueTest, DrawsABatchOfTrianglesAndThinLinesInOneFlush) {
  ASSERT_NE(Acquire(), nullptr);
  ColorShaderTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  // Non-default states are set before drawing, so the checks after the flush can show they were
  // put back.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  SetPixelCamera();
  ASSERT_TRUE(host_.techniques->BeginAll(&host_));
  ASSERT_TRUE(Add(technique, Quad(100, 100, 200, 150, 0xFFFF0000)));
  ASSERT_TRUE(Add(technique, Quad(300, 100, 400, 150, 0xFF00FF00)));
  // One-pixel lines as thin quads: a row and a column.
  ASSERT_TRUE(Add(technique, Quad(500, 300, 700, 301, 0xFFFFFF00)));
  // Alpha 0x80 makes this line half transparent. The check at 483 uses it to see whether blending
  // was applied.
  ASSERT_TRUE(Add(technique, Quad(600, 400, 601, 600, 0x8000FFFF)));
  // A clockwise quad is culled.
  Quad clockwise(100, 500, 200, 600, 0xFFFFFFFF);
  // Swapping indices 1 and 2, and 4 and 5, gives triangles 0-2-1 and 0-3-2. Both now wind
  // clockwise on screen.
  std::swap(clockwise.indices[1], clockwise.indices[2]);
  std::swap(clockwise.indices[4], clockwise.indices[5]);
  ASSERT_TRUE(Add(technique, clockwise));
  ASSERT_TRUE(host_.techniques->FlushAll(&host_));
  End();

  EXPECT_TRUE(Near(Pixel(150, 125), 0xFFFF0000)) << Hex(Pixel(150, 125));
  EXPECT_TRUE(Near(Pixel(350, 125), 0xFF00FF00)) << Hex(Pixel(350, 125));
  EXPECT_TRUE(Near(Pixel(600, 300), 0xFFFFFF00)) << Hex(Pixel(600, 300));
  // The rows above and below stay black, so the line from y 300 to 301 is one pixel tall.
  EXPECT_EQ(Pixel(600, 299), 0xFF000000u);
  EXPECT_EQ(Pixel(600, 301), 0xFF000000u);
  // Blending is off while the batch draws: the half-transparent line is full cyan.
  EXPECT_TRUE(Near(Pixel(600, 500) | 0xFF000000u, 0xFF00FFFF)) << Hex(Pixel(600, 500));
  // Column 601 lies past the line's 600 to 601 span.
  EXPECT_EQ(Pixel(601, 500), 0xFF000000u);
  // The centre of the clockwise quad stays black, because it was culled.
  EXPECT_EQ(Pixel(150, 550), 0xFF000000u);
  // This pixel lies in the gap between the red and green quads.
  EXPECT_EQ(Pixel(250, 125), 0xFF000000u);

  // Cull mode and blending are restored, the shader and streams unbound.
  DWORD value = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_NONE));
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  EXPECT_TRUE(MessageRing::Instance().PopText().IsEmpty());
}

TEST_F(ColorTechniqueTest, FlushOnFullBufferDrawsBothBatches) {
  ColorShaderTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  SetPixelCamera();
  ASSERT_TRUE(host_.techniques->BeginAll(&host_));
  // 4,501 quads of 4 positions: the last one does not fit beside the first 4,500.
  constexpr int kQuads = 4501;
  // The index of the quad whose add made the batch flush.
  int drawnBeforeFlush = 0;
  for (int i = 0; i < kQuads; ++i) {
    // 100 quads per row on a 10-pixel grid, each 8 pixels wide, leaving 2-pixel gaps.
    const float x = static_cast<float>((i % 100) * 10);
    const float y = static_cast<float>((i / 100) * 10);
    const D3DCOLOR colour = i == kQuads - 1 ? 0xFF00FF00 : 0xFFFF0000;
    const int usedBefore = technique->Positions().Used();
    ASSERT_TRUE(Add(technique, Quad(x, y, x + 8, y + 8, colour))) << i;
    // The used count only falls when a flush emptied the batch.
    if (technique->Positions().Used() < usedBefore) drawnBeforeFlush = i;
  }
  // 4500 × 4 = 18000 positions fill the batch exactly, so only quad index 4500 triggers the flush.
  EXPECT_EQ(drawnBeforeFlush, kQuads - 1);
  // After the flush, the batch holds only the last quad's 4 positions.
  EXPECT_EQ(technique->Positions().Used(), 4);
  ASSERT_TRUE(host_.techniques->FlushAll(&host_));
  End();
  EXPECT_TRUE(Near(Pixel(4, 4), 0xFFFF0000)) << Hex(Pixel(4, 4));            // first quad
  // Quad index 4499 is at x = 99 × 10 = 990 and y = 44 × 10 = 440. Its centre is (994, 444).
  EXPECT_TRUE(Near(Pixel(994, 444), 0xFFFF0000)) << Hex(Pixel(994, 444));    // 4,500th quad
  // Quad index 4500 starts row 45 at (0, 450). It is drawn green in the second batch.
  EXPECT_TRUE(Near(Pixel(4, 454), 0xFF00FF00)) << Hex(Pixel(4, 454));        // the last one
  // x = 9 falls in the gap between quad 0 (0 to 8) and quad 1 (10 to 18).
  EXPECT_EQ(Pixel(9, 4), 0xFF000000u);
}

}  // namespace
}  // namespace qv::engine_test
