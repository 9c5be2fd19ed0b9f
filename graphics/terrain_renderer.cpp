/*
 * Draws the edit grid as textured terrain through Direct3D 9 effects. Build runs on each device
 * reset: it computes blend codes, builds the mesh, groups cells by their 16-bit blend key into one
 * index buffer per key, fills five vertex streams and compiles a surface effect and a blend
 * effect. When heights or textures are marked dirty, Render first rebuilds through OnLostDevice
 * and OnResetDevice. It then sets fixed render state and shader constants and draws each batch.
 * Unblended cells use the surface effect; blended cells use the blend effect with two textures and
 * a mask. Long steps poll qv::QuitRequested and end with kGivenUp.
 */
#include "graphics/terrain_renderer.h"

#include <cstring>

#include "foundation/container_alloc.h"
#include "foundation/quit_request.h"
#include "foundation/shared_string.h"
#include "graphics/check_hresult.h"
#include "graphics/render_technique.h"
#include "graphics/textured_technique.h"
#include "graphics/resources/effect_library.h"
#include "graphics/texture_device_cache.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"

namespace qv {
namespace {

// Five streams, each in its own vertex buffer: position and normal at stride 12, then three
// texture coordinate sets at stride 8.
const D3DVERTEXELEMENT9 kTerrainDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {3, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {4, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    D3DDECL_END()};

// Lighting and material constants that Render sets on both effects every frame.
constexpr float kLightAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
constexpr float kLightColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMaterialDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMaterialSpecular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
constexpr float kLightDir[4] = {0.0f, -1.0f, -1.0f, 0.0f};
constexpr float kShininess = 90.0f;

// Bits 8-23 of a cell: the blend key as one number.
constexpr int kKeySlotCount = 1 << 16;

// Render's fallback when no scene camera matrices are available: every matrix is set to identity.
bool IdentityCamera(GraphicsHost*, TechniqueCameraMatrices* out) {
  D3DXMatrixIdentity(&out->worldViewProj);
  D3DXMatrixIdentity(&out->world);
  D3DXMatrixIdentity(&out->worldInverseTranspose);
  D3DXMatrixIdentity(&out->inverseView);
  return true;
}

// Shown once per run of the program for each effect, whatever the scenario.
bool g_surfaceMessageShown = false;
bool g_blendMessageShown = false;

// What a failed buffer fill says of its cause.
TerrainRenderer::BuildEnd FillFailure(HRESULT result) {
  // Running out of system or video memory becomes kOutOfMemory, which makes OnResetDevice give
  // everything back; any other error becomes kFailed.
  return result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY ? TerrainRenderer::BuildEnd::kOutOfMemory
                                                                      : TerrainRenderer::BuildEnd::kFailed;
}

IDirect3DTexture9* DeviceTexture(GraphicsHost* application, IDirect3DDevice9* device, int64_t index) {
  TextureDeviceCache* cache = application ? application->GetTextureDeviceCache() : nullptr;
  // A negative slot, such as the -1 FindBlendTextures leaves for a missing mask, yields a null
  // texture, and DrawBatch then skips the batch.
  if (!cache || index < 0 || index > INT32_MAX) return nullptr;
  return cache->GetDeviceTexture(device, static_cast<int>(index));
}

}  // namespace

// Lets the next failed technique validation show its message again.
void ResetTerrainTechniqueMessages() {
  g_surfaceMessageShown = false;
  g_blendMessageShown = false;
}

}  // namespace qv

TerrainRenderer::TerrainRenderer(DeviceObjectList& list, bool startReferenced,
                                 std::unique_ptr<TerrainGeometry> editGrid)
    : DeviceObject(list, startReferenced),
      m_pEditGrid(editGrid ? std::move(editGrid) : std::make_unique<TerrainGeometry>()) {}

TerrainRenderer::~TerrainRenderer() {
  qv::ReleaseDeviceObject(m_pDeclaration);
  qv::ReleaseDeviceObject(m_pSurfaceEffect);
  qv::ReleaseDeviceObject(m_pBlendEffect);
  DestroyBatches();
}

void TerrainRenderer::DestroyBatches() {
  m_batches.reset();
  m_batchCount = 0;
}

void TerrainRenderer::FillEmptyGrid() { m_pEditGrid->AllocateCells(); }

bool TerrainRenderer::OnInit(qv::GraphicsHost*) {
  // A grid without cells gets its cell array before the first build reads it.
  if (!m_pEditGrid->HasCells()) FillEmptyGrid();
  return true;
}

bool TerrainRenderer::OnCreateDevice(qv::GraphicsHost*) { return true; }

bool TerrainRenderer::OnDestroyDevice(qv::GraphicsHost*) { return true; }

bool TerrainRenderer::OnExit(qv::GraphicsHost*) { return true; }

// There is no culling: the terrain always counts as visible.
bool TerrainRenderer::IsInVolume(const Frustum&) { return true; }

void TerrainRenderer::FindBlendTextures(qv::GraphicsHost* application) {
  TextureDeviceCache* cache = application ? application->GetTextureDeviceCache() : nullptr;
  // Mask i serves blend pattern i + 1; a missing cache or texture leaves -1.
  for (int i = 0; i < 4; ++i) m_blendMasks[i] = cache ? cache->FindTexture(SharedString(kBlendMaskNames[i])) : -1;
}

TerrainRenderer::BuildEnd TerrainRenderer::BuildBatches(IDirect3DDevice9* device) {
  TerrainGeometry& grid = *m_pEditGrid;
  // Old batches go before any early return, so a failed build never leaves batches from an older
  // grid behind.
  DestroyBatches();
  const int64_t cellCount = grid.CellCount();
  const uint32_t* cells = grid.Cells();
  // A grid without cells counts as built, with no batches.
  if (!cells || cellCount <= 0) return BuildEnd::kBuilt;
  // Indices beyond 32 bits could never be had.
  if (cellCount * 6 > INT32_MAX) return BuildEnd::kOutOfMemory;

  // Blend keys in order of first appearance; a key's slot is found through its 16 bits.
  m_keySlots.Reserve(qv::kKeySlotCount);
  if (!m_keySlots.Data()) return BuildEnd::kOutOfMemory;
  m_keySlots.SetCount(qv::kKeySlotCount);
  // Every byte set to 0xff makes every slot -1, which marks a key not yet seen.
  std::memset(m_keySlots.Data(), 0xff, sizeof(int32_t) * qv::kKeySlotCount);
  int keyCount = 0;
  for (int64_t i = 0; i < cellCount; ++i) {
    int32_t& slot = m_keySlots[static_cast<int>((cells[i] >> qv::kCellTextureShift) & 0xffff)];
    // Slots number the keys in order of first appearance: cells with keys K, J, K, L give K slot
    // 0, J slot 1 and L slot 2.
    if (slot < 0) slot = keyCount++;
  }
  m_batches.reset(qv::NewContainerArray<TerrainBatch>(static_cast<size_t>(keyCount)));
  if (!m_batches) return BuildEnd::kOutOfMemory;
  m_batchCount = keyCount;
  // This pass records each batch's texture, partner and pattern at its key's first cell, and stops
  // once every key has been seen.
  for (int64_t i = 0, seen = 0; i < cellCount && seen < keyCount; ++i) {
    const int32_t slot = m_keySlots[static_cast<int>((cells[i] >> qv::kCellTextureShift) & 0xffff)];
    TerrainBatch& batch = m_batches[slot];
    if (slot == seen) {
      const BlendKey key = BlendKey::OfCell(cells[i]);
      batch.texture = key.texture;
      batch.partner = key.partner;
      batch.pattern = key.pattern;
      ++seen;
    }
  }

  // Six indices per cell cover the largest possible batch, where every cell shares one key; the
  // same scratch is reused for each batch.
  m_indexScratch.Reserve(static_cast<int>(cellCount * 6));
  if (!m_indexScratch.Data()) return BuildEnd::kOutOfMemory;
  const uint32_t columns = static_cast<uint32_t>(grid.NumCol);
  for (int k = 0; k < keyCount; ++k) {
    if (qv::QuitRequested()) return BuildEnd::kGivenUp;
    TerrainBatch& batch = m_batches[k];
    // Packs the fields back into the cell word's 16-bit key layout (texture 6 bits, partner 6,
    // pattern 4), so each cell can be compared to it directly.
    const uint32_t keyBits = batch.texture | batch.partner << 6 | batch.pattern << 12;
    uint32_t* out = m_indexScratch.Data();
    int count = 0;
    for (int64_t i = 0; i < cellCount; ++i) {
      if (((cells[i] >> qv::kCellTextureShift) & 0xffff) != keyBits) continue;
      // Example: cell i = 515 in a 256-column grid is row 2, column 3, so v = 517 and w = 774.
      const uint32_t r = static_cast<uint32_t>(i / columns);
      const uint32_t c = static_cast<uint32_t>(i % columns);
      const uint32_t v = r * (columns + 1) + c;
      const uint32_t w = v + columns + 1;
      // Two triangles per cell, (v, w, v + 1) and (v + 1, w, w + 1), sharing the diagonal from v +
      // 1 to w.
      out[count++] = v;
      out[count++] = w;
      out[count++] = v + 1;
      out[count++] = v + 1;
      out[count++] = w;
      out[count++] = w + 1;
    }
    // Element size 4 means 32-bit indices; vertex numbers pass 65535 once a grid is as large as
    // 256 x 256.
    const HRESULT filled = batch.indices.Fill(device, out, count, 4);
    if (filled != D3D_OK) return qv::FillFailure(filled);
  }
  return BuildEnd::kBuilt;
}

bool TerrainRenderer::CompileEffect(qv::GraphicsHost* application, const char* name, ID3DXEffect** effect,
                                    bool* messageShown) {
  EffectData* library = application ? application->GetEffectData() : nullptr;
  if (library) {
    // Through the library, a false result or a null effect fails the compile.
    if (!library->CreateEffect(application, SharedString(name), effect) || !*effect) return false;
  } else {
    // Without a library (tools, tests) the effect comes straight from its file.
    qv::ReleaseDeviceObject(*effect);
    IDirect3DDevice9* device = DXUTGetD3DDevice();
    if (!device) return false;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result =
        D3DXCreateEffectFromFileW(device, SharedString(name).WStr(), nullptr, nullptr, 0, nullptr, effect, &errors);
    qv::ReleaseDeviceObject(errors);
    // CheckHResult is true on failure, as in all its uses here.
    if (CheckHResult(result) || !*effect) return false;
  }
  // Each effect must validate the "textured" technique, the one Render selects; a failure means
  // the card lacks support.
  if (CheckHResult((*effect)->ValidateTechnique((*effect)->GetTechniqueByName("textured")))) {
    // The flag points to a per-effect global, so each effect's message appears at most once until
    // ResetTerrainTechniqueMessages.
    if (!*messageShown) {
      *messageShown = true;
      MessageBoxW(nullptr, u"Could not get technique - not supported on this card", u"Error", MB_OK);
    }
    return false;
  }
  return true;
}

bool TerrainRenderer::OnResetDevice(qv::GraphicsHost* application) {
  m_lastBuild = Build(application);
  // A build that ran out of memory gives back all it made at once: nothing of a half-made
  // terrain is drawn, and the program that has to tell of it needs memory to do so.
  if (m_lastBuild == BuildEnd::kOutOfMemory) GiveBack();
  return m_lastBuild == BuildEnd::kBuilt;
}

void TerrainRenderer::GiveBack() {
  // Called by class name, so a derived override does not run. After the device objects go, the
  // batches, key slots, scratch and mesh memory go too.
  TerrainRenderer::OnLostDevice(nullptr);
  DestroyBatches();
  m_keySlots.Free();
  m_indexScratch.Free();
  m_pEditGrid->FreeMesh();
}

TerrainRenderer::BuildEnd TerrainRenderer::Build(qv::GraphicsHost* application) {
  // A large map takes long at every step: a program asked to end stops between them.
  FindBlendTextures(application);
  // Blend codes are written into the cells before the mesh and the batches read them.
  m_pEditGrid->ComputeBlendCodes();
  if (qv::QuitRequested()) return BuildEnd::kGivenUp;
  // BuildMesh returns only false on failure, so a pending quit request is what tells a given-up
  // build from one that ran out of memory.
  if (!m_pEditGrid->BuildMesh()) return qv::QuitRequested() ? BuildEnd::kGivenUp : BuildEnd::kOutOfMemory;
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return BuildEnd::kFailed;
  const BuildEnd batches = BuildBatches(device);
  if (batches != BuildEnd::kBuilt) return batches;

  const TerrainGeometry& grid = *m_pEditGrid;
  const int vertices = grid.VertexCount();
  struct Stream {
    VertexBufferHolder* holder;
    const void* data;
    UINT stride;
  };
  // The strides are element sizes: three floats for positions and normals, two for texture
  // coordinates. All three coordinate streams get the same grid coordinates.
  const Stream streams[] = {{&m_positions, grid.Positions(), 12},
                            {&m_normals, grid.Normals(), 12},
                            {&m_texCoords[0], grid.TexCoords(), 8},
                            {&m_texCoords[1], grid.TexCoords(), 8},
                            {&m_texCoords[2], grid.TexCoords(), 8}};
  for (const Stream& stream : streams) {
    if (qv::QuitRequested()) return BuildEnd::kGivenUp;
    const HRESULT filled = stream.holder->Fill(device, stream.data, vertices, stream.stride);
    if (filled != D3D_OK) return qv::FillFailure(filled);
  }

  qv::ReleaseDeviceObject(m_pDeclaration);
  if (CheckHResult(device->CreateVertexDeclaration(qv::kTerrainDeclaration, &m_pDeclaration))) {
    // Left null on failure, so later releases skip it.
    m_pDeclaration = nullptr;
    return BuildEnd::kFailed;
  }
  if (!CompileEffect(application, kSurfaceEffectName, &m_pSurfaceEffect, &qv::g_surfaceMessageShown)) {
    return BuildEnd::kFailed;
  }
  if (!CompileEffect(application, kBlendEffectName, &m_pBlendEffect, &qv::g_blendMessageShown)) {
    return BuildEnd::kFailed;
  }
  return BuildEnd::kBuilt;
}

bool TerrainRenderer::OnLostDevice(qv::GraphicsHost*) {
  // Only device resources go; the batch array stays, with its index buffers cleared.
  qv::ReleaseDeviceObject(m_pDeclaration);
  qv::ReleaseDeviceObject(m_pSurfaceEffect);
  qv::ReleaseDeviceObject(m_pBlendEffect);
  m_positions.Clear();
  m_normals.Clear();
  for (VertexBufferHolder& texCoords : m_texCoords) texCoords.Clear();
  for (int i = 0; i < m_batchCount; ++i) m_batches[i].indices.Clear();
  return true;
}

bool TerrainRenderer::DrawBatch(IDirect3DDevice9* device, qv::GraphicsHost* application, const TerrainBatch& batch) {
  ID3DXEffect* effect = nullptr;
  // Pattern 0 marks an unblended cell, drawn with the surface effect and one texture.
  if (batch.pattern == 0) {
    IDirect3DTexture9* texture = qv::DeviceTexture(application, device, batch.texture);
    if (!texture) return true;  // a missing texture leaves a hole, not a failure
    device->SetTexture(0, texture);
    effect = m_pSurfaceEffect;
    effect->SetTexture("diffuseTexture", texture);
  } else {
    // Patterns 1 to 4 pick masks 0 to 3; any other pattern gets slot -1, so no mask is found and
    // the batch is skipped.
    const int32_t maskSlot = batch.pattern <= 4 ? m_blendMasks[batch.pattern - 1] : -1;
    IDirect3DTexture9* texture0 = qv::DeviceTexture(application, device, batch.texture);
    IDirect3DTexture9* texture1 = qv::DeviceTexture(application, device, batch.partner);
    IDirect3DTexture9* mask = qv::DeviceTexture(application, device, maskSlot);
    // A missing texture skips the batch without failing the frame.
    if (!texture0 || !texture1 || !mask) return true;
    device->SetTexture(0, texture0);
    device->SetTexture(1, texture1);
    device->SetTexture(2, mask);
    effect = m_pBlendEffect;
    effect->SetTexture("diffuseTexture0", texture0);
    effect->SetTexture("diffuseTexture1", texture1);
    effect->SetTexture("diffuseTexture2", mask);
  }

  // A large map's batch may hold more triangles than one draw takes: it goes in pieces.
  D3DCAPS9 caps{};
  // Example: 100000 triangles with a 65535-triangle limit are drawn as 65535 from index 0, then
  // 34465 from index 196605.
  const UINT perDraw = device->GetDeviceCaps(&caps) == D3D_OK && caps.MaxPrimitiveCount > 0 ? caps.MaxPrimitiveCount : 65535u;
  const UINT triangles = static_cast<UINT>(batch.indices.GetCount() / 3);
  bool ok = true;
  UINT passes = 0;
  if (CheckHResult(effect->Begin(&passes, 0))) {
    ok = false;
  } else {
    for (UINT pass = 0; pass < passes && ok; ++pass) {
      effect->BeginPass(pass);
      for (UINT first = 0; first < triangles && ok; first += perDraw) {
        const UINT count = triangles - first < perDraw ? triangles - first : perDraw;
        // Each draw spans every vertex, since a batch's cells can lie anywhere in the grid.
        if (CheckHResult(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_positions.GetCount()),
                                                      3 * first, count))) {
          ok = false;
        }
      }
      effect->EndPass();
    }
    effect->End();
  }
  // The textures are unbound from the effect after drawing, whether or not the draws succeeded.
  if (batch.pattern == 0) {
    effect->SetTexture("diffuseTexture", nullptr);
  } else {
    effect->SetTexture("diffuseTexture0", nullptr);
    effect->SetTexture("diffuseTexture1", nullptr);
    effect->SetTexture("diffuseTexture2", nullptr);
  }
  return ok;
}

bool TerrainRenderer::Render(qv::GraphicsHost* application) {
  // Either dirty flag triggers a full rebuild; both flags are cleared first.
  if (m_heightsDirty || m_texturesDirty) {
    m_heightsDirty = m_texturesDirty = 0;
    // The old effects are held over the rebuild so that the device keeps its compiled
    // programs: the new effects find them in its cache instead of compiling and linking again.
    ID3DXEffect* old[2] = {m_pSurfaceEffect, m_pBlendEffect};
    for (ID3DXEffect* effect : old)
      if (effect) effect->AddRef();
    // Through the virtual slots, so a derived terrain's versions run.
    OnLostDevice(application);
    OnResetDevice(application);
    for (ID3DXEffect* effect : old)
      if (effect) effect->Release();
  }
  // Without both effects, as after a build that did not complete, nothing is drawn.
  if (!m_pSurfaceEffect || !m_pBlendEffect) return false;
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;

  // Point sampling on stage 0, a less-or-equal depth test, counter-clockwise culling and blending
  // off (source one, destination zero).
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
  device->SetRenderState(D3DRS_FILLMODE, m_wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

  device->SetVertexDeclaration(m_pDeclaration);
  // The strides match the buffers filled in Build.
  if (CheckHResult(device->SetStreamSource(0, m_positions.GetBuffer(), 0, 12))) return false;
  if (CheckHResult(device->SetStreamSource(1, m_normals.GetBuffer(), 0, 12))) return false;
  for (UINT stream = 0; stream < 3; ++stream)
    if (CheckHResult(device->SetStreamSource(2 + stream, m_texCoords[stream].GetBuffer(), 0, 8))) return false;

  qv::TechniqueCameraMatrices camera;
  // The scene camera is used when there is one; otherwise identity matrices.
  if (!qv::CurrentSceneCameraMatrices(application, &camera)) qv::IdentityCamera(application, &camera);
  // Both effects get the same lights, material and camera, since a frame can draw batches of
  // either kind.
  for (ID3DXEffect* effect : {m_pSurfaceEffect, m_pBlendEffect}) {
    effect->SetTechnique(effect->GetTechniqueByName("textured"));
    effect->SetValue("lightAmbient", qv::kLightAmbient, sizeof qv::kLightAmbient);
    effect->SetValue("lightColor", qv::kLightColor, sizeof qv::kLightColor);
    effect->SetValue("materialDiffuse", qv::kMaterialDiffuse, sizeof qv::kMaterialDiffuse);
    effect->SetValue("materialSpecular", qv::kMaterialSpecular, sizeof qv::kMaterialSpecular);
    effect->SetValue("lightDir", qv::kLightDir, sizeof qv::kLightDir);
    effect->SetFloat("shininess", qv::kShininess);
    effect->SetMatrix("worldViewProj", &camera.worldViewProj);
    effect->SetMatrix("world", &camera.world);
    effect->SetMatrix("worldInverseTranspose", &camera.worldInverseTranspose);
    effect->SetMatrix("viewInverse", &camera.inverseView);
  }

  for (int i = 0; i < m_batchCount; ++i) {
    const TerrainBatch& batch = m_batches[i];
    // Each batch binds its own index buffer over the shared vertex streams.
    if (CheckHResult(device->SetIndices(batch.indices.GetBuffer()))) return false;
    if (!DrawBatch(device, application, batch)) return false;
  }

  // Streams 3 and 4 stay bound.
  device->SetVertexDeclaration(nullptr);
  device->SetStreamSource(0, nullptr, 0, 12);
  device->SetStreamSource(1, nullptr, 0, 12);
  device->SetStreamSource(2, nullptr, 0, 8);
  // Unbinds the textures of stages 0 to 4.
  for (DWORD stage = 0; stage < 5; ++stage) device->SetTexture(stage, nullptr);
  device->SetIndices(nullptr);
  return true;
}
