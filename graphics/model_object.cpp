#include "graphics/model_object.h"

#include <new>

#include "graphics/camera.h"
#include "graphics/check_hresult.h"
#include "graphics/intersection.h"
#include "graphics/render_technique.h"
#include "graphics/resources/effect_library.h"
#include "graphics/scene_graph.h"
#include "graphics/texture_device_cache.h"
#include "graphics/view_frustum.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"

namespace qv {
namespace {

const D3DVERTEXELEMENT9 kModelDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

constexpr float kLightAmbient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kLightColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMaterialDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMaterialSpecular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
constexpr float kLightDir[4] = {0.0f, -1.0f, -1.0f, 1.0f};
constexpr float kShininess = 90.0f;

constexpr UINT kVec3Bytes = 12;
constexpr UINT kVec2Bytes = 8;
constexpr UINT kIndexBytes = 4;

}  // namespace
}  // namespace qv

void ModelGroupRecord::Release() {
  indices.Clear();
  qv::ReleaseDeviceObject(effect);
}

// ---- Model object ---------------------------------------------------------------------------

ModelObject::ModelObject(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced), m_model(CountedPtr<Model>::Create()) {}

ModelObject::~ModelObject() { OnLostDevice(nullptr); }

void ModelObject::SetModel(CountedPtr<Model> model) {
  m_model = model ? model : CountedPtr<Model>::Create();
  m_rebuild = true;
  const DynArray<D3DXVECTOR3>& positions = m_model->GetMesh().Vertices;
  D3DXVECTOR3 minimum, maximum;
  ComputeBounds(positions.Data(), positions.Count(), &minimum, &maximum);
  const D3DXVECTOR3 half((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
                         (maximum.z - minimum.z) * 0.5f);
  m_boundingCentre = D3DXVECTOR3(minimum.x + half.x, minimum.y + half.y, minimum.z + half.z);
  m_boundingRadius = D3DXVec3Length(&half);
}

bool ModelObject::OnInit(qv::GraphicsHost*) { return true; }
bool ModelObject::OnCreateDevice(qv::GraphicsHost*) { return true; }
bool ModelObject::OnDestroyDevice(qv::GraphicsHost*) { return true; }
bool ModelObject::OnExit(qv::GraphicsHost*) { return true; }

bool ModelObject::OnResetDevice(qv::GraphicsHost* application) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  if (!BuildGroups(application, device)) return false;

  const MeshData& mesh = m_model->GetMesh();
  if (m_positions.Fill(device, mesh.Vertices.Data(), mesh.Vertices.Count(), qv::kVec3Bytes) != D3D_OK ||
      m_normals.Fill(device, mesh.Normals.Data(), mesh.Normals.Count(), qv::kVec3Bytes) != D3D_OK ||
      m_texCoords.Fill(device, mesh.UVs.Data(), mesh.UVs.Count(), qv::kVec2Bytes) != D3D_OK) {
    return false;
  }

  qv::ReleaseDeviceObject(m_declaration);
  if (CheckHResult(device->CreateVertexDeclaration(qv::kModelDeclaration, &m_declaration))) {
    qv::ReleaseDeviceObject(m_declaration);
    return false;
  }
  return true;
}

bool ModelObject::BuildGroups(qv::GraphicsHost* application, IDirect3DDevice9* device) {
  const MeshData& mesh = m_model->GetMesh();
  const int count = mesh.Triangles.Count();
  m_groups.reset();
  m_groupCount = 0;
  if (count > 0) {
    m_groups.reset(new (std::nothrow) ModelGroupRecord[count]);
    if (!m_groups) return false;
    m_groupCount = count;
  }

  TextureDeviceCache* textures = application ? application->GetTextureDeviceCache() : nullptr;
  EffectData* effects = application ? application->GetEffectData() : nullptr;
  for (int j = 0; j < count; ++j) {
    const TriangleGroup& source = mesh.Triangles[j];
    ModelGroupRecord& group = m_groups[j];
    // A colour texture missing from the library draws with the library's first texture.
    const int slot = textures ? textures->FindTexture(source.ColorTextureName) : -1;
    group.textureSlot = slot == -1 ? 0 : slot;

    if (group.indices.Fill(device, source.Indices.Data(), source.Indices.Count(), qv::kIndexBytes) != D3D_OK) {
      return false;
    }
    if (!effects || !effects->CreateEffect(application, SharedString(kEffectName), &group.effect) ||
        !group.effect) {
      return false;
    }
    if (CheckHResult(group.effect->ValidateTechnique(group.effect->GetTechniqueByName(kTechniqueName)))) {
      MessageBoxW(nullptr, u"Couldn't get technique 'textured' from effect", u"Error", MB_OK);
      return false;
    }
  }
  return true;
}

bool ModelObject::OnLostDevice(qv::GraphicsHost*) {
  qv::ReleaseDeviceObject(m_declaration);
  m_positions.Clear();
  m_normals.Clear();
  m_texCoords.Clear();
  for (int j = 0; j < m_groupCount; ++j) m_groups[j].Release();
  return true;
}

bool ModelObject::Render(qv::GraphicsHost* application) {
  if (m_rebuild) {
    OnLostDevice(application);
    OnResetDevice(application);
    m_rebuild = false;
  }
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;

  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

  const bool drawn = DrawGroups(application, device);

  // Unbound on every way out, so no later draw reads this model's buffers.
  device->SetVertexDeclaration(nullptr);
  device->SetTexture(0, nullptr);
  device->SetIndices(nullptr);
  device->SetStreamSource(0, nullptr, 0, qv::kVec3Bytes);
  device->SetStreamSource(1, nullptr, 0, qv::kVec3Bytes);
  device->SetStreamSource(2, nullptr, 0, qv::kVec2Bytes);
  return drawn;
}

bool ModelObject::DrawGroups(qv::GraphicsHost* application, IDirect3DDevice9* device) {
  device->SetVertexDeclaration(m_declaration);
  if (CheckHResult(device->SetStreamSource(0, m_positions.GetBuffer(), 0, qv::kVec3Bytes)) ||
      CheckHResult(device->SetStreamSource(1, m_normals.GetBuffer(), 0, qv::kVec3Bytes)) ||
      CheckHResult(device->SetStreamSource(2, m_texCoords.GetBuffer(), 0, qv::kVec2Bytes))) {
    return false;
  }

  D3DXMATRIX worldViewProj, world, worldInverseTranspose, inverseView;
  Camera* camera = CurrentScene ? CurrentScene->GetCamera() : nullptr;
  if (camera) {
    camera->UpdateMatrices();
    worldViewProj = camera->WorldViewProj();
    world = camera->World();
    worldInverseTranspose = camera->WorldInverseTranspose();
    inverseView = camera->InverseView();
  } else {
    D3DXMatrixIdentity(&worldViewProj);
    D3DXMatrixIdentity(&world);
    D3DXMatrixIdentity(&worldInverseTranspose);
    D3DXMatrixIdentity(&inverseView);
  }

  TextureDeviceCache* textures = application ? application->GetTextureDeviceCache() : nullptr;
  for (int j = 0; j < m_groupCount; ++j) {
    ModelGroupRecord& group = m_groups[j];
    ID3DXEffect* effect = group.effect;
    if (!effect) return false;
    effect->SetTechnique(effect->GetTechniqueByName(kTechniqueName));
    effect->SetValue("lightAmbient", qv::kLightAmbient, sizeof qv::kLightAmbient);
    effect->SetValue("lightColor", qv::kLightColor, sizeof qv::kLightColor);
    effect->SetValue("materialDiffuse", qv::kMaterialDiffuse, sizeof qv::kMaterialDiffuse);
    effect->SetValue("materialSpecular", qv::kMaterialSpecular, sizeof qv::kMaterialSpecular);
    effect->SetValue("lightDir", qv::kLightDir, sizeof qv::kLightDir);
    effect->SetFloat("shininess", qv::kShininess);
    effect->SetMatrix("worldViewProj", &worldViewProj);
    effect->SetMatrix("world", &world);
    effect->SetMatrix("worldInverseTranspose", &worldInverseTranspose);
    effect->SetMatrix("viewInverse", &inverseView);

    if (CheckHResult(device->SetIndices(group.indices.GetBuffer()))) return false;
    IDirect3DTexture9* texture = textures ? textures->GetDeviceTexture(device, group.textureSlot) : nullptr;
    if (!texture) continue;
    if (!DrawGroup(device, group, texture)) return false;
  }
  return true;
}

bool ModelObject::DrawGroup(IDirect3DDevice9* device, ModelGroupRecord& group, IDirect3DTexture9* texture) {
  ID3DXEffect* effect = group.effect;
  device->SetTexture(0, texture);
  effect->SetTexture("diffuseTexture", texture);
  UINT passes = 0;
  if (CheckHResult(effect->Begin(&passes, 0))) {
    effect->SetTexture("diffuseTexture", nullptr);
    return false;
  }
  bool drawn = true;
  for (UINT pass = 0; drawn && pass < passes; ++pass) {
    effect->BeginPass(pass);
    drawn = !CheckHResult(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                       static_cast<UINT>(m_positions.GetCount()), 0,
                                                       static_cast<UINT>(group.indices.GetCount() / 3)));
    // Ended even after a failed draw: a pass left open keeps its program in the device's
    // draw path for everything drawn after it.
    effect->EndPass();
  }
  effect->End();
  effect->SetTexture("diffuseTexture", nullptr);
  return drawn;
}

bool ModelObject::IsInVolume(const Frustum& volume) {
  return volume.IsSphereInside(m_boundingCentre, m_boundingRadius);
}

bool ModelObject::IntersectRay(const float* segmentStart, const float* segmentEnd, float* hitPoint) {
  const D3DXVECTOR3 p0(segmentStart[0], segmentStart[1], segmentStart[2]);
  const D3DXVECTOR3 p1(segmentEnd[0], segmentEnd[1], segmentEnd[2]);
  int count = 0;
  D3DXVECTOR3 hit1, hit2;
  if (!IntersectSegmentSphere(p0, p1, m_boundingCentre, m_boundingRadius, &count, &hit1, &hit2)) return false;
  hitPoint[0] = m_boundingCentre.x;
  hitPoint[1] = m_boundingCentre.y;
  hitPoint[2] = m_boundingCentre.z;
  return true;
}
