// Model objects through the device's life cycle: what a reset makes, what a lost device gives
// back, rebuilding after a model change, and the bounding sphere that culling and picking use.
#include <gtest/gtest.h>

#include "graphics/model_object.h"
#include "graphics/view_frustum.h"
#include "tests/graphics/model_object_test_support.h"

namespace qv::models_test {
namespace {

using ModelObjectLifecycleTest = ModelObjectTest;

// Two groups over four vertices: the first names a library texture by a path with another
// case and extension, the second a texture the library lacks.
CountedPtr<Model> TwoGroupModel() {
  // The positions span x 0..2, y 0..4 and z 0..4, so their box has centre (1, 2, 2) and a
  // half-diagonal of sqrt(1 + 4 + 4) = 3, which is the sphere the tests below expect.
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  MeshData& mesh = model->GetMesh();
  AddVertex(mesh, D3DXVECTOR3(0, 0, 0));
  AddVertex(mesh, D3DXVECTOR3(2, 0, 0));
  AddVertex(mesh, D3DXVECTOR3(0, 4, 0));
  AddVertex(mesh, D3DXVECTOR3(2, 4, 4));
  // Six indices make two triangles and three make one; the reset test expects index buffers of
  // those counts, this path in slot 1, and the unknown name in slot 0.
  AddGroup(mesh, "C:\\art\\BLUE.bmp", {0, 1, 2, 2, 1, 3});
  AddGroup(mesh, "nowhere.png", {0, 1, 3});
  return model;
}

// Checks that the holder owns an unlocked buffer of count elements and bytes bytes, made
// write-only in the managed pool with FVF 0, so the layout has to come from the object's separate
// vertex declaration.
void ExpectVertexBuffer(const VertexBufferHolder& holder, int count, UINT bytes) {
  ASSERT_NE(holder.GetBuffer(), nullptr);
  EXPECT_EQ(holder.GetCount(), count);
  EXPECT_EQ(holder.GetLockCount(), 0);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(holder.GetBuffer()->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, bytes);
  EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.FVF, 0u);
}

TEST_F(ModelObjectLifecycleTest, ConstructionRegistersAnEmptyModelAndTheDefaultSphere) {
  ModelObject* object = NewObject();
  EXPECT_EQ(object->ReferenceCount(), 1u);
  EXPECT_EQ(objects_.IndexOf(object), 0);
  ASSERT_TRUE(object->GetModel());
  EXPECT_EQ(object->GetModel()->GetMesh().Vertices.Count(), 0);
  EXPECT_FALSE(object->NeedsRebuild());
  EXPECT_EQ(object->GetBoundingCentre().x, 0.0f);
  EXPECT_EQ(object->GetBoundingCentre().y, 0.0f);
  EXPECT_EQ(object->GetBoundingCentre().z, 0.0f);
  EXPECT_EQ(object->GetBoundingRadius(), 0.5f);

  // With true the constructor also keeps a reference for the caller, giving 2; after this release
  // the list still owns it and the fixture's Clear frees it.
  ModelObject* held = new ModelObject(objects_, true);
  EXPECT_EQ(held->ReferenceCount(), 2u);
  held->ReleaseReference();  // the creator's; the list keeps it
}

TEST_F(ModelObjectLifecycleTest, SetModelTakesTheSphereAroundThePositionsBox) {
  ModelObject* object = NewObject();
  CountedPtr<Model> model = TwoGroupModel();
  object->SetModel(model);
  EXPECT_EQ(object->GetModel().Get(), model.Get());
  EXPECT_TRUE(object->NeedsRebuild());
  // Worked: box min (0, 0, 0) and max (2, 4, 4) give centre (1, 2, 2), and half the diagonal
  // sqrt(4 + 16 + 16) = 6 gives radius 3.
  EXPECT_FLOAT_EQ(object->GetBoundingCentre().x, 1.0f);
  EXPECT_FLOAT_EQ(object->GetBoundingCentre().y, 2.0f);
  EXPECT_FLOAT_EQ(object->GetBoundingCentre().z, 2.0f);
  EXPECT_FLOAT_EQ(object->GetBoundingRadius(), 3.0f);
}

TEST_F(ModelObjectLifecycleTest, ResetBuildsStreamsGroupsAndDeclarationAndLostGivesThemBack) {
  ModelObject* object = NewObject();
  object->SetModel(TwoGroupModel());
  // Both the list's calls and the direct calls return true and make nothing; buffers appear only
  // at OnResetDevice.
  objects_.CallAll(&DeviceObject::OnInit, &host_);
  objects_.CallAll(&DeviceObject::OnCreateDevice, &host_);
  EXPECT_TRUE(object->OnInit(&host_));
  EXPECT_TRUE(object->OnCreateDevice(&host_));
  EXPECT_EQ(object->GetPositions().GetBuffer(), nullptr);  // nothing is made at creation
  EXPECT_EQ(object->GetGroupCount(), 0);

  // A second round shows that a reset after OnLostDevice rebuilds the same buffers, groups and
  // declaration as the first.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(object->OnResetDevice(&host_));
    // Three floats per position or normal give 4 × 12 = 48 bytes; two floats per texture
    // coordinate give 4 × 8 = 32.
    ExpectVertexBuffer(object->GetPositions(), 4, 48);
    ExpectVertexBuffer(object->GetNormals(), 4, 48);
    ExpectVertexBuffer(object->GetTexCoords(), 4, 32);
    ASSERT_NE(object->GetDeclaration(), nullptr);
    ASSERT_EQ(object->GetGroupCount(), 2);
    const struct {
      int slot;
      int indices;
    } groups[] = {{1, 6}, {0, 3}};  // "BLUE.bmp" is slot 1; a missing texture takes slot 0
    for (int j = 0; j < 2; ++j) {
      const ModelGroupRecord& group = object->GetGroup(j);
      EXPECT_EQ(group.textureSlot, groups[j].slot) << j;
      EXPECT_NE(group.effect, nullptr) << j;
      ASSERT_NE(group.indices.GetBuffer(), nullptr) << j;
      EXPECT_EQ(group.indices.GetCount(), groups[j].indices) << j;
      D3DINDEXBUFFER_DESC desc{};
      ASSERT_EQ(group.indices.GetBuffer()->GetDesc(&desc), D3D_OK);
      EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
      EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
      EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
      // Four bytes per 32-bit index: 6 × 4 = 24 bytes for the first group, 3 × 4 = 12 for the
      // second.
      EXPECT_EQ(desc.Size, static_cast<UINT>(groups[j].indices * 4));
    }
    // Every group has its own effect.
    EXPECT_NE(object->GetGroup(0).effect, object->GetGroup(1).effect);

    // Lost arrives through the list; every device resource must go while the group records remain
    // for the next reset to refill.
    objects_.CallAll(&DeviceObject::OnLostDevice, &host_);
    EXPECT_EQ(object->GetPositions().GetBuffer(), nullptr);
    EXPECT_EQ(object->GetNormals().GetBuffer(), nullptr);
    EXPECT_EQ(object->GetTexCoords().GetBuffer(), nullptr);
    EXPECT_EQ(object->GetPositions().GetCount(), 0);
    EXPECT_EQ(object->GetDeclaration(), nullptr);
    ASSERT_EQ(object->GetGroupCount(), 2);  // the records stay, emptied
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(object->GetGroup(j).effect, nullptr);
      EXPECT_EQ(object->GetGroup(j).indices.GetBuffer(), nullptr);
    }
  }
  // Neither the missing texture nor the two cycles may show a message box or leave a ring message,
  // so the fall-back to slot 0 is silent.
  EXPECT_TRUE(object->OnDestroyDevice(&host_));
  EXPECT_TRUE(object->OnExit(&host_));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(RingTexts().empty());
}

TEST_F(ModelObjectLifecycleTest, DestroyingAResetObjectReleasesEverythingItMade) {
  // The fixture's device must end with no reference left (checked at tear-down).
  ModelObject* object = NewObject();
  object->SetModel(TwoGroupModel());
  ASSERT_TRUE(object->OnResetDevice(&host_));
  // Clear drops the list's only reference while the reset's buffers, declaration and effects are
  // still held and no OnLostDevice came first, so destruction alone must release them.
  objects_.Clear();
}

TEST_F(ModelObjectLifecycleTest, ModelsWithoutGroupsOrWithoutStreamsStillReset) {
  // One model has two vertices but no group, the other one group with no indices and no vertices;
  // both must reset.
  CountedPtr<Model> noGroups = CountedPtr<Model>::Create();
  AddVertex(noGroups->GetMesh(), D3DXVECTOR3(0, 0, 0));
  AddVertex(noGroups->GetMesh(), D3DXVECTOR3(1, 0, 0));
  CountedPtr<Model> noStreams = CountedPtr<Model>::Create();
  AddGroup(noStreams->GetMesh(), "red", {});

  ModelObject* object = NewObject();
  object->SetModel(noGroups);
  ASSERT_TRUE(object->OnResetDevice(&host_));
  EXPECT_EQ(object->GetGroupCount(), 0);
  // Two vertices: 2 × 12 = 24 bytes of positions and 2 × 8 = 16 of texture coordinates.
  ExpectVertexBuffer(object->GetPositions(), 2, 24);
  ExpectVertexBuffer(object->GetTexCoords(), 2, 16);
  EXPECT_NE(object->GetDeclaration(), nullptr);
  Begin();
  // Render with no groups still returns true, and the centre pixel stays opaque black, so nothing
  // was drawn.
  EXPECT_TRUE(object->Render(&host_));  // nothing to draw
  End();
  EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), 0xFF000000u);

  object->SetModel(noStreams);
  // With no vertices no vertex buffer is made and every count is 0, yet the group still gets an
  // effect and the declaration is still created; its empty index list makes no index buffer.
  ASSERT_TRUE(object->OnResetDevice(&host_));
  for (const VertexBufferHolder* holder : {&object->GetPositions(), &object->GetNormals(), &object->GetTexCoords()}) {
    EXPECT_EQ(holder->GetBuffer(), nullptr);
    EXPECT_EQ(holder->GetCount(), 0);
  }
  ASSERT_EQ(object->GetGroupCount(), 1);
  EXPECT_EQ(object->GetGroup(0).indices.GetBuffer(), nullptr);
  EXPECT_NE(object->GetGroup(0).effect, nullptr);
  EXPECT_NE(object->GetDeclaration(), nullptr);
  EXPECT_TRUE(RingTexts().empty());
}

TEST_F(ModelObjectLifecycleTest, TheFirstRenderAfterSetModelRebuildsAndTheSecondDoesNot) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel());
  ASSERT_TRUE(object->OnResetDevice(&host_));

  CountedPtr<Model> square = CountedPtr<Model>::Create();
  for (float x : {0.0f, 1.0f}) {
    for (float y : {0.0f, 1.0f}) AddVertex(square->GetMesh(), D3DXVECTOR3(x, y, 0.5f));
  }
  AddGroup(square->GetMesh(), "blue", {0, 1, 2, 2, 1, 3});
  object->SetModel(square);
  // Still the old buffers until the next draw.
  EXPECT_EQ(object->GetPositions().GetCount(), 3);

  Begin();
  // The first Render rebuilds: four positions, the square's "blue" group in slot 1, and the
  // rebuild flag cleared.
  EXPECT_TRUE(object->Render(&host_));
  EXPECT_FALSE(object->NeedsRebuild());
  EXPECT_EQ(object->GetPositions().GetCount(), 4);
  EXPECT_EQ(object->GetGroup(0).textureSlot, 1);
  const IDirect3DVertexBuffer9* rebuilt = object->GetPositions().GetBuffer();
  const ID3DXEffect* effect = object->GetGroup(0).effect;
  // The second Render must keep the same vertex buffer and effect pointers, so it did not rebuild
  // again.
  EXPECT_TRUE(object->Render(&host_));
  EXPECT_EQ(object->GetPositions().GetBuffer(), rebuilt);
  EXPECT_EQ(object->GetGroup(0).effect, effect);
  End();
  EXPECT_TRUE(RingTexts().empty());
}

TEST_F(ModelObjectLifecycleTest, FirstRenderOfANewModelMakesItsResourcesWithoutAReset) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel());
  Begin();
  // The object was never reset, so this Render has to make the buffers and effect itself; the
  // triangle covers the centre, which must read red within a tolerance of 2.
  EXPECT_TRUE(object->Render(&host_));
  End();
  EXPECT_EQ(object->GetPositions().GetCount(), 3);
  EXPECT_NE(object->GetGroup(0).effect, nullptr);
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), kRed, 2)) << Hex(Pixel(kWidth / 2, kHeight / 2));
}

// ---- Picking --------------------------------------------------------------------------------

TEST_F(ModelObjectLifecycleTest, RayPicksTestTheSegmentAgainstTheSphereAndReportItsCentre) {
  ModelObject* object = NewObject();
  object->SetModel(TwoGroupModel());  // centre (1, 2, 2), radius 3
  const struct {
    const char* what;
    D3DXVECTOR3 start, end;
    bool hit;
  } cases[] = {
      {"through the centre", {1, 2, -10}, {1, 2, 10}, true},
      {"grazing inside the radius", {3.9f, 2, -10}, {3.9f, 2, 10}, true},
      {"passing outside the radius", {4.1f, 2, -10}, {4.1f, 2, 10}, false},
      {"ending before the sphere", {1, 2, -10}, {1, 2, -1.5f}, false},
      {"starting beyond the sphere", {1, 2, 5.5f}, {1, 2, 10}, false},
      {"wholly inside", {1, 2, 1}, {1, 2, 3}, true},
      {"pointing away", {1, 2, -4}, {1, 2, -20}, false},
  };
  for (const auto& c : cases) {
    // Prefilled with -7 so a miss can be shown to leave the output alone; a hit reports the
    // sphere's centre, not an entry point. Against centre (1, 2, 2) and radius 3: x = 3.9 passes
    // 2.9 from the centre and hits, x = 4.1 passes 3.1 and misses, and segments ending at z = -1.5
    // or starting at z = 5.5 stay 3.5 away.
    float hit[3] = {-7, -7, -7};
    EXPECT_EQ(object->IntersectRay(&c.start.x, &c.end.x, hit), c.hit) << c.what;
    if (c.hit) {
      EXPECT_EQ(hit[0], 1.0f) << c.what;
      EXPECT_EQ(hit[1], 2.0f) << c.what;
      EXPECT_EQ(hit[2], 2.0f) << c.what;
    } else {
      EXPECT_EQ(hit[0], -7.0f) << c.what;  // untouched on a miss
    }
  }
}

TEST_F(ModelObjectLifecycleTest, NewObjectsPickAsTheHalfUnitSphereAtTheOrigin) {
  ModelObject* object = NewObject();
  // Radius 0.5 at the origin: lines at x = 0.45 pass inside it, lines at x = 0.55 outside.
  const D3DXVECTOR3 inside0(0.45f, 0, -5), inside1(0.45f, 0, 5);
  const D3DXVECTOR3 outside0(0.55f, 0, -5), outside1(0.55f, 0, 5);
  float hit[3];
  EXPECT_TRUE(object->IntersectRay(&inside0.x, &inside1.x, hit));
  EXPECT_FALSE(object->IntersectRay(&outside0.x, &outside1.x, hit));
}

// A box volume from x0..x1, y0..y1, z0..z1 (planes facing inwards).
Frustum BoxVolume(float x0, float x1, float y0, float y1, float z0, float z1) {
  // Corners are listed with x changing fastest, then y, then z.
  const D3DXVECTOR3 corners[8] = {{x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0},
                                  {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}};
  Frustum volume;
  volume.FromCorners(corners);
  return volume;
}

TEST_F(ModelObjectLifecycleTest, VolumePicksAndCullingUseTheSphereAgainstTheVolume) {
  ModelObject* object = NewObject();
  object->SetModel(TwoGroupModel());  // centre (1, 2, 2), radius 3
  const struct {
    const char* what;
    Frustum volume;
    bool inside;
  } cases[] = {
      {"around the centre", BoxVolume(0, 2, 1, 3, 1, 3), true},
      {"touching the sphere's edge", BoxVolume(3.9f, 10, -10, 10, -10, 10), true},
      {"beyond the sphere on x", BoxVolume(4.1f, 10, -10, 10, -10, 10), false},
      {"below the sphere", BoxVolume(-10, 10, -10, -1.1f, -10, 10), false},
      {"in front of the sphere", BoxVolume(-10, 10, -10, 10, -10, -1.1f), false},
  };
  // A volume counts when it overlaps the sphere, not only when it holds it: the box from x = 3.9
  // meets just the sliver reaching x = 4. The sphere's lowest y is 2 - 3 = -1 and its nearest z is
  // -1, so boxes ending at -1.1 miss.
  for (const auto& c : cases) EXPECT_EQ(object->IsInVolume(c.volume), c.inside) << c.what;
}

}  // namespace
}  // namespace qv::models_test
