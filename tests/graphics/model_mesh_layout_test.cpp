// A mesh read back from a scenario section feeds the device as the model
// objects do: three streams (positions and normals 12 bytes, texture
// coordinates 8), 32-bit indices, and the textured effect from the library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/datatree/data_tree.h"
#include "graphics/resources/effect_library.h"
#include "graphics/resources/mesh_data.h"
#include "graphics/resources/model_library.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "tests/graphics/resource_test_support.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace {

using qv::test::SavedImage;
using qv::test::TakeMessages;

// Goes up three levels from this source file (tests/graphics, tests, the root), then reads the
// effect from assets/Assets/Effects; this needs __FILE__ to hold a full path.
std::string ShippedEffect(const char* fileName) {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  return qv::test::ReadWholeFile((root / "assets" / "Assets" / "Effects" / fileName).string());
}

// Returns a managed, write-only buffer holding a copy of the array, or nullptr if creation or lock
// fails; the buffer is released on a failed lock. Each element is sizeof(T) bytes: 12 for
// D3DXVECTOR3 and 8 for D3DXVECTOR2, the strides used below.
template <typename T>
IDirect3DVertexBuffer9* StreamBuffer(IDirect3DDevice9* device, const DynArray<T>& array) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  const UINT bytes = static_cast<UINT>(sizeof(T) * static_cast<size_t>(array.Count()));
  if (device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK) {
    return nullptr;
  }
  void* data = nullptr;
  // A null data pointer is handled like a failed lock.
  if (buffer->Lock(0, 0, &data, 0) != D3D_OK || !data) {
    buffer->Release();
    return nullptr;
  }
  std::memcpy(data, array.Data(), bytes);
  buffer->Unlock();
  return buffer;
}

// Every COM object the test makes is kept here and released in TearDown, so an ASSERT that ends
// the test early still releases them.
class ModelMeshLayoutTest : public qv::test::DeviceTest {
 protected:
  void TearDown() override {
    for (IUnknown* object : objects_) {
      if (object) object->Release();
    }
    TakeMessages();
    DeviceTest::TearDown();
  }
  template <typename T>
  T* Keep(T* object) {
    objects_.push_back(object);
    return object;
  }
  std::vector<IUnknown*> objects_;
};

TEST_F(ModelMeshLayoutTest, AMeshReadFromItsSectionDrawsWithTheModelVertexLayout) {
  // A screen-filling quad facing the viewer; u runs from 0 on the left to 1 on the right.
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  model->SetName("quad");
  MeshData& source = model->GetMesh();
  for (const D3DXVECTOR3& p : {D3DXVECTOR3(-1, -1, 0.5f), D3DXVECTOR3(1, -1, 0.5f), D3DXVECTOR3(-1, 1, 0.5f),
                               D3DXVECTOR3(1, 1, 0.5f)}) {
    source.Vertices.Append(p);
    source.Normals.Append(D3DXVECTOR3(0, 0, -1));
    // u is 1 where x > 0 and v is 0 where y > 0, so the left half samples the first texel and the
    // right half the second.
    source.UVs.Append(D3DXVECTOR2(p.x > 0 ? 1.0f : 0.0f, p.y > 0 ? 0.0f : 1.0f));
  }
  TriangleGroup group;
  group.ColorTextureName = "twoTexels";
  // The two triangles 0,1,2 and 2,1,3 cover the whole quad.
  for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) group.Indices.Append(i);
  source.Triangles.Append(group);

  ModelData saved;
  saved.AddModel(model);
  DataTree tree;
  ASSERT_TRUE(saved.Save(tree));
  SavedImage image(tree);
  ModelData library;
  ASSERT_TRUE(library.Load(image.reader()));
  ASSERT_EQ(library.Count(), 1);
  // Everything below reads the loaded copy rather than source, so the draw checks the
  // saved-and-loaded mesh.
  const MeshData& mesh = library.GetModel(0)->GetMesh();
  ASSERT_EQ(mesh.Triangles.Count(), 1);
  const DynArray<uint32_t>& indices = mesh.Triangles[0].Indices;

  IDirect3DVertexBuffer9* positions = Keep(StreamBuffer(device_, mesh.Vertices));
  IDirect3DVertexBuffer9* normals = Keep(StreamBuffer(device_, mesh.Normals));
  IDirect3DVertexBuffer9* uvs = Keep(StreamBuffer(device_, mesh.UVs));
  ASSERT_TRUE(positions && normals && uvs);
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  // Four bytes per 32-bit index: six indices make 24 bytes.
  ASSERT_EQ(device_->CreateIndexBuffer(static_cast<UINT>(indices.Count() * 4), D3DUSAGE_WRITEONLY, D3DFMT_INDEX32,
                                       D3DPOOL_MANAGED, &indexBuffer, nullptr),
            D3D_OK);
  Keep(indexBuffer);
  void* data = nullptr;
  ASSERT_EQ(indexBuffer->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, indices.Data(), static_cast<size_t>(indices.Count()) * 4);
  indexBuffer->Unlock();

  // Each stream holds one element at offset 0: positions in stream 0, normals in 1 and texture
  // coordinates in 2, matching the strides 12, 12 and 8 set below.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  Keep(declaration);

  // Left texel red, right texel blue.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  Keep(texture);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // In A8R8G8B8, 0xFFFF0000 is opaque red and 0xFF0000FF opaque blue; the two texels share one
  // row.
  static_cast<uint32_t*>(locked.pBits)[0] = 0xFFFF0000u;
  static_cast<uint32_t*>(locked.pBits)[1] = 0xFF0000FFu;
  texture->UnlockRect(0);

  EffectData effects;
  CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
  // The entry is stored under a full path, while the compile below names only the relative path.
  entry->Set("C:\\demo\\Assets\\Effects\\MaterialTextureLight.fx", ShippedEffect("MaterialTextureLight.fx").c_str());
  effects.AddEffect(entry);
  ID3DXEffect* effect = nullptr;
  ASSERT_TRUE(effects.CompileEffect(device_, "Assets\\Effects\\MaterialTextureLight.fx", &effect));
  Keep(effect);

  // Only the diffuse term with the light straight along the normals: a
  // wrong normal stream darkens the quad, a wrong texture stream mixes the texels.
  const D3DXMATRIX identity = qv::test::Identity();
  // No ambient and no specular, and a white light and material, so the lit quad shows each texel's
  // own colour.
  const D3DXVECTOR4 ambient(0, 0, 0, 1), white(1, 1, 1, 1), noSpecular(0, 0, 0, 1), lightDir(0, 0, 1, 0);
  ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("textured")), D3D_OK);
  for (const char* name : {"worldViewProj", "world", "worldInverseTranspose", "viewInverse"}) {
    ASSERT_EQ(effect->SetMatrix(name, &identity), D3D_OK);
  }
  effect->SetValue("lightAmbient", &ambient, 16);
  effect->SetValue("lightColor", &white, 16);
  effect->SetValue("materialDiffuse", &white, 16);
  effect->SetValue("materialSpecular", &noSpecular, 16);
  effect->SetValue("lightDir", &lightDir, 16);
  effect->SetFloat("shininess", 90.0f);
  effect->SetTexture("diffuseTexture", texture);

  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Point filtering keeps each half a single texel instead of a blend of red and blue.
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  Begin();
  ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
  ASSERT_EQ(device_->SetStreamSource(0, positions, 0, 12), D3D_OK);
  ASSERT_EQ(device_->SetStreamSource(1, normals, 0, 12), D3D_OK);
  ASSERT_EQ(device_->SetStreamSource(2, uvs, 0, 8), D3D_OK);
  ASSERT_EQ(device_->SetIndices(indexBuffer), D3D_OK);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(passes, 1u);
  ASSERT_EQ(effect->BeginPass(0), D3D_OK);
  // Four vertices and 6 / 3 = 2 triangles.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mesh.Vertices.Count(), 0, indices.Count() / 3),
            D3D_OK);
  effect->EndPass();
  effect->End();
  End();
  // The texture, streams, indices and declaration are unbound before TearDown releases the
  // objects.
  effect->SetTexture("diffuseTexture", nullptr);
  device_->SetStreamSource(0, nullptr, 0, 12);
  device_->SetStreamSource(1, nullptr, 0, 12);
  device_->SetStreamSource(2, nullptr, 0, 8);
  device_->SetIndices(nullptr);
  device_->SetVertexDeclaration(nullptr);

  // Three rows are sampled: x 200 must be red and x kWidth - 200 blue, each within a tolerance of
  // 4.
  for (int y : {100, qv::test::kHeight / 2, qv::test::kHeight - 100}) {
    EXPECT_TRUE(qv::test::Near(context_->Pixel(200, y), 0xFFFF0000u, 4)) << qv::test::Hex(context_->Pixel(200, y));
    EXPECT_TRUE(qv::test::Near(context_->Pixel(qv::test::kWidth - 200, y), 0xFF0000FFu, 4))
        << qv::test::Hex(context_->Pixel(qv::test::kWidth - 200, y));
  }
}

}  // namespace
