/*
 * Runs the textured technique's device lifetime and its draw. Each reset and flush first resolves
 * an overridable table of four hooks (texture lookup, device texture, effect creation, camera
 * matrices), and any null hook falls back to the application's texture device cache, its effect
 * library or the effect file, or the current scene's camera. OnResetDevice finds the texture slot,
 * creates the declaration and the effect, validates "textured" and creates the five buffers. Begin
 * locks the buffers for a caller to fill. Flush unlocks them, binds everything, draws once per
 * pass and unbinds. A lost or destroyed device releases every device object, so the next reset
 * must rebuild them all.
 */
#include "graphics/textured_technique.h"

#include "graphics/camera.h"
#include "graphics/check_hresult.h"
#include "graphics/resources/effect_library.h"
#include "graphics/scene_graph.h"
#include "graphics/texture_device_cache.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"

namespace qv {
namespace {

// With no application or no cache the slot is -1, so the texture lookup in Flush later finds
// nothing and the draw returns false.
int CacheFindTexture(GraphicsHost* application, const SharedString& name) {
  TextureDeviceCache* cache = application ? application->GetTextureDeviceCache() : nullptr;
  return cache ? cache->FindTexture(name) : -1;
}

IDirect3DTexture9* CacheDeviceTexture(GraphicsHost* application, IDirect3DDevice9* device, int index) {
  TextureDeviceCache* cache = application ? application->GetTextureDeviceCache() : nullptr;
  return cache ? cache->GetDeviceTexture(device, index) : nullptr;
}

// The application's effect library when it has one; else straight from the file.
bool LibraryEffect(GraphicsHost* application, const SharedString& name, ID3DXEffect** effect) {
  EffectData* library = application ? application->GetEffectData() : nullptr;
  if (library) return library->CreateEffect(application, name, effect) && *effect;
  // The file path releases the old effect before compiling into the same pointer, so an effect
  // from an earlier reset is not overwritten while it still holds a reference.
  ReleaseDeviceObject(*effect);
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  ID3DXBuffer* errors = nullptr;
  // The compile errors are released unread; any result other than D3D_OK, or no effect, gives
  // false.
  const HRESULT result = D3DXCreateEffectFromFileW(device, name.WStr(), nullptr, nullptr, 0,
                                                   nullptr, effect, &errors);
  ReleaseDeviceObject(errors);
  return result == D3D_OK && *effect;
}

// Used when the camera hook fails: all four matrices become identity, so positions reach the
// effect untransformed.
bool IdentityCamera(GraphicsHost*, TechniqueCameraMatrices* out) {
  D3DXMatrixIdentity(&out->worldViewProj);
  D3DXMatrixIdentity(&out->world);
  D3DXMatrixIdentity(&out->worldInverseTranspose);
  D3DXMatrixIdentity(&out->inverseView);
  return true;
}

// Zero-initialised, so every hook starts null and falls back until SetTexturedTechniqueServices
// installs a table.
TexturedTechniqueServices g_services;

// Each hook falls back on its own, so a table may override just one of them. The copy is taken on
// every reset and flush, so a new table takes effect at the next one.
TexturedTechniqueServices Resolved() {
  TexturedTechniqueServices s = g_services;
  if (!s.findTexture) s.findTexture = CacheFindTexture;
  if (!s.getDeviceTexture) s.getDeviceTexture = CacheDeviceTexture;
  if (!s.createEffect) s.createEffect = LibraryEffect;
  if (!s.cameraMatrices) s.cameraMatrices = CurrentSceneCameraMatrices;
  return s;
}

// One element per stream, each at offset 0, giving 12-byte positions, 12-byte normals and 8-byte
// texture coordinates; these sizes match the strides Flush passes to SetStreamSource.
const D3DVERTEXELEMENT9 kTexturedDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

// Fixed lighting and material values that Flush sends to the effect on every draw.
constexpr float kLightAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
constexpr float kLightColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMaterialDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMaterialSpecular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
constexpr float kLightDir[4] = {0.0f, -1.0f, -1.0f, 0.0f};
constexpr float kShininess = 90.0f;

}  // namespace

void SetTexturedTechniqueServices(const TexturedTechniqueServices* services) {
  g_services = services ? *services : TexturedTechniqueServices{};
}

// UpdateMatrices runs before the read, so the matrices follow the camera as it is now and not as
// it was at its last update.
bool CurrentSceneCameraMatrices(GraphicsHost*, TechniqueCameraMatrices* out) {
  Camera* camera = CurrentScene ? CurrentScene->GetCamera() : nullptr;
  if (!camera) return false;
  camera->UpdateMatrices();
  out->worldViewProj = camera->WorldViewProj();
  out->world = camera->World();
  out->worldInverseTranspose = camera->WorldInverseTranspose();
  out->inverseView = camera->InverseView();
  return true;
}

}  // namespace qv

MaterialTextureLightTechnique::MaterialTextureLightTechnique(const TechniqueDescriptor& descriptor)
    : RenderTechnique(descriptor) {}

MaterialTextureLightTechnique::~MaterialTextureLightTechnique() { ReleaseDeviceObjects(); }

void MaterialTextureLightTechnique::ReleaseDeviceObjects() {
  qv::ReleaseDeviceObject(declaration_);
  qv::ReleaseDeviceObject(effect_);
  positions_.Release();
  colours_.Release();
  indices_.Release();
  normals_.Release();
  texCoords_.Release();
}

bool MaterialTextureLightTechnique::OnDestroyDevice(qv::GraphicsHost*) {
  ReleaseDeviceObjects();
  return true;
}

bool MaterialTextureLightTechnique::OnLostDevice(qv::GraphicsHost*) {
  ReleaseDeviceObjects();
  return true;
}

bool MaterialTextureLightTechnique::OnResetDevice(qv::GraphicsHost* application) {
  const qv::TexturedTechniqueServices services = qv::Resolved();
  textureIndex_ = services.findTexture(application, descriptor_.name);
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;

  // The old declaration goes first, so repeated resets never hold two of them.
  qv::ReleaseDeviceObject(declaration_);
  if (CheckHResult(device->CreateVertexDeclaration(qv::kTexturedDeclaration, &declaration_))) {
    qv::ReleaseDeviceObject(declaration_);
    return false;
  }
  // The hook replaces whatever effect_ holds; a true result with a null effect still counts as
  // failure.
  if (!services.createEffect(application, SharedString(kEffectName), &effect_) || !effect_) {
    return false;
  }
  // The box appears on every failed reset, and the buffers are then never created.
  if (CheckHResult(effect_->ValidateTechnique(effect_->GetTechniqueByName("textured")))) {
    MessageBoxW(nullptr, u"Could not get technique", u"Error", MB_OK);
    return false;
  }
  DynamicBuffer* buffers[] = {&positions_, &normals_, &texCoords_, &colours_, &indices_};
  return CreateAll(device, buffers, 5);
}

bool MaterialTextureLightTechnique::Matches(const TechniqueDescriptor& descriptor) const {
  return descriptor.kind == TechniqueDescriptor::kTexturedEffect &&
         descriptor_.name.Equals(descriptor.name);
}

// Flush refuses to draw unless this lock raised the position buffer's lock count, so Begin must
// come first.
bool MaterialTextureLightTechnique::Begin(qv::GraphicsHost*) {
  DynamicBuffer* buffers[] = {&positions_, &normals_, &texCoords_, &colours_, &indices_};
  return LockAll(buffers, 5);
}

bool MaterialTextureLightTechnique::Flush(qv::GraphicsHost* application) {
  if (positions_.LockCount() <= 0 || !effect_) return false;
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  const qv::TexturedTechniqueServices services = qv::Resolved();

  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);

  // The device cannot draw from locked buffers. If a later step fails, the buffers stay unlocked
  // and the states above stay set.
  positions_.Unlock();
  normals_.Unlock();
  texCoords_.Unlock();
  colours_.Unlock();
  indices_.Unlock();

  // A slot of -1 or an empty slot yields null here, and nothing is drawn.
  IDirect3DTexture9* texture = services.getDeviceTexture(application, device, textureIndex_);
  if (!texture) return false;
  device->SetTexture(0, texture);
  effect_->SetTexture("diffuseTexture", texture);

  device->SetVertexShader(nullptr);
  // The caller's cull mode is saved and the draw uses clockwise culling; only the full success
  // path restores the saved mode.
  DWORD cullMode = D3DCULL_CCW;
  device->GetRenderState(D3DRS_CULLMODE, &cullMode);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetVertexDeclaration(declaration_);
  // A failed binding returns at once, leaving the declaration, the texture and clockwise culling
  // in place.
  if (CheckHResult(device->SetStreamSource(0, positions_.VertexBuffer(), 0, 12))) return false;
  if (CheckHResult(device->SetStreamSource(1, normals_.VertexBuffer(), 0, 12))) return false;
  if (CheckHResult(device->SetStreamSource(2, texCoords_.VertexBuffer(), 0, 8))) return false;

  effect_->SetTechnique(effect_->GetTechniqueByName("textured"));
  effect_->SetValue("lightAmbient", qv::kLightAmbient, sizeof qv::kLightAmbient);
  effect_->SetValue("lightColor", qv::kLightColor, sizeof qv::kLightColor);
  effect_->SetValue("materialDiffuse", qv::kMaterialDiffuse, sizeof qv::kMaterialDiffuse);
  effect_->SetValue("materialSpecular", qv::kMaterialSpecular, sizeof qv::kMaterialSpecular);
  effect_->SetValue("lightDir", qv::kLightDir, sizeof qv::kLightDir);
  effect_->SetFloat("shininess", qv::kShininess);
  qv::TechniqueCameraMatrices camera;
  // When no scene camera is available, the identity matrices from the fallback are used.
  if (!services.cameraMatrices(application, &camera)) qv::IdentityCamera(application, &camera);
  effect_->SetMatrix("worldViewProj", &camera.worldViewProj);
  effect_->SetMatrix("world", &camera.world);
  effect_->SetMatrix("worldInverseTranspose", &camera.worldInverseTranspose);
  effect_->SetMatrix("viewInverse", &camera.inverseView);

  if (CheckHResult(device->SetIndices(indices_.IndexBuffer()))) return false;
  // A failed draw returns before the unbinding below, so the streams, indices and texture stay
  // bound.
  if (!DrawPasses(device)) return false;

  effect_->SetTexture("diffuseTexture", nullptr);
  device->SetVertexDeclaration(nullptr);
  for (UINT stream = 0; stream < 3; ++stream) device->SetStreamSource(stream, nullptr, 0, 0);
  device->SetTexture(0, nullptr);
  device->SetIndices(nullptr);
  device->SetRenderState(D3DRS_CULLMODE, cullMode);
  return true;
}

// Every pass draws the same list. The vertex count is positions_.Used() and the triangle count is
// indices_.Used() divided by three: with 6 indices that is 2 triangles.
bool MaterialTextureLightTechnique::DrawPasses(IDirect3DDevice9* device) {
  UINT passes = 0;
  if (effect_->Begin(&passes, 0) != D3D_OK) return false;
  for (UINT pass = 0; pass < passes; ++pass) {
    effect_->BeginPass(pass);
    if (CheckHResult(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                  static_cast<UINT>(positions_.Used()), 0,
                                                  static_cast<UINT>(indices_.Used() / 3)))) {
      // The pass's program must not stay in the device's draw path for everyone else.
      effect_->EndPass();
      // The effect's Begin is closed here as well, so Begin and End stay paired even on the
      // failure path.
      effect_->End();
      return false;
    }
    effect_->EndPass();
  }
  effect_->End();
  return true;
}
