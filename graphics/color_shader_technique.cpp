/*
 * Batches coloured triangles so each flush is one draw call. Begin locks the position, colour and
 * index buffers. AddGeometry appends to them, flushing and relocking when they fill. Flush
 * unlocks, binds the assembled shader, the declaration and the two streams, draws the batch and
 * restores the cull and blend states it read. The device objects are built in OnResetDevice and
 * released on a lost or destroyed device.
 */
#include "graphics/color_shader_technique.h"

#include "foundation/profiler.h"
#include "foundation/shared_string.h"
#include "graphics/check_hresult.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"

namespace qv {

// Each line padded with blanks to 22 characters.
const char kColorVertexShaderText[] =
    "vs_1_1                \r\n"
    "dcl_position v0       \r\n"
    "dcl_color0 v5         \r\n"
    "m4x4 oPos, v0, c0     \r\n"
    "mov oD0, v5           \r\n";
// Ties the stated length to the text; the +1 is the terminating null, which is not passed to the
// assembler.
static_assert(sizeof kColorVertexShaderText == kColorVertexShaderTextLength + 1);

// Positions and colours come from separate streams, so their buffers (12 and 4 bytes per element)
// fill independently.
const D3DVERTEXELEMENT9 kPositionColorDeclaration[3] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END()};

bool CreateColorVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9** shader) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  // Assembled from source on every call, with no defines, no include handler and no flags.
  const HRESULT assembled = D3DXAssembleShader(kColorVertexShaderText, kColorVertexShaderTextLength,
                                               nullptr, nullptr, 0, &code, &errors);
  if (assembled != D3D_OK || !code) {
    // The assembler's text when there is any; otherwise the box shows an empty message.
    SharedString text(errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    MessageBoxW(nullptr, text.WStr(), u"Error", MB_OK);
    CheckHResult(assembled);
    ReleaseDeviceObject(errors);
    ReleaseDeviceObject(code);
    return false;
  }
  ReleaseDeviceObject(errors);
  // The old shader is released before the new one is written into *shader.
  ReleaseDeviceObject(*shader);
  const HRESULT created =
      device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
  // The bytecode is no longer needed once creation has been tried, whether it succeeded or not.
  code->Release();
  if (CheckHResult(created)) {
    ReleaseDeviceObject(*shader);
    return false;
  }
  return true;
}

}  // namespace qv

ColorShaderTechnique::ColorShaderTechnique(const TechniqueDescriptor& descriptor)
    : RenderTechnique(descriptor) {}

ColorShaderTechnique::~ColorShaderTechnique() { ReleaseDeviceObjects(); }

ColorShaderTechnique* ColorShaderTechnique::FromTechnique(RenderTechnique* technique) {
  // The kind is the only test: a technique whose descriptor is kColorShader is taken to be this
  // class.
  if (!technique || technique->Descriptor().kind != TechniqueDescriptor::kColorShader) return nullptr;
  return static_cast<ColorShaderTechnique*>(technique);
}

void ColorShaderTechnique::ReleaseDeviceObjects() {
  qv::ReleaseDeviceObject(declaration_);
  qv::ReleaseDeviceObject(shader_);
  positions_.Release();
  colours_.Release();
  indices_.Release();
}

bool ColorShaderTechnique::OnDestroyDevice(qv::GraphicsHost*) {
  ReleaseDeviceObjects();
  return true;
}

bool ColorShaderTechnique::OnLostDevice(qv::GraphicsHost*) {
  // Released on loss as on destruction; OnResetDevice recreates all of them.
  ReleaseDeviceObjects();
  return true;
}

bool ColorShaderTechnique::OnResetDevice(qv::GraphicsHost*) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;
  // Released first, so each reset starts from a null declaration.
  qv::ReleaseDeviceObject(declaration_);
  if (CheckHResult(device->CreateVertexDeclaration(qv::kPositionColorDeclaration, &declaration_))) {
    qv::ReleaseDeviceObject(declaration_);
    return false;
  }
  if (!qv::CreateColorVertexShader(device, &shader_)) return false;
  DynamicBuffer* buffers[] = {&positions_, &colours_, &indices_};
  return CreateAll(device, buffers, 3);
}

bool ColorShaderTechnique::Matches(const TechniqueDescriptor& descriptor) const {
  return descriptor.kind == TechniqueDescriptor::kColorShader;
}

bool ColorShaderTechnique::LockBuffers() {
  DynamicBuffer* buffers[] = {&positions_, &colours_, &indices_};
  return LockAll(buffers, 3);
}

bool ColorShaderTechnique::Begin(qv::GraphicsHost*) { return LockBuffers(); }

bool ColorShaderTechnique::Flush(qv::GraphicsHost*) {
  // A lock count of 0 or less means the batch is not locked, so there is nothing to unlock or
  // draw.
  if (positions_.LockCount() <= 0) return false;
  positions_.Unlock();
  colours_.Unlock();
  indices_.Unlock();
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return false;

  device->SetTexture(0, nullptr);
  // The prior alpha-blend and cull states are read so they can be put back after the draw.
  DWORD alphaBlend = 0;
  DWORD cullMode = D3DCULL_CCW;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
  device->GetRenderState(D3DRS_CULLMODE, &cullMode);
  // Under clockwise culling, triangles wound counter-clockwise on screen are the ones kept.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

  if (CheckHResult(device->SetVertexShader(shader_))) return false;
  device->SetVertexDeclaration(declaration_);
  if (CheckHResult(device->SetIndices(indices_.IndexBuffer()))) return false;
  // The strides match the declaration: 12 bytes of FLOAT3 and 4 bytes of D3DCOLOR.
  if (CheckHResult(device->SetStreamSource(0, positions_.VertexBuffer(), 0, 12))) return false;
  if (CheckHResult(device->SetStreamSource(1, colours_.VertexBuffer(), 0, 4))) return false;

  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The triangle count is indices / 3: 8 positions and 36 indices draw 12 triangles over vertices
  // 0..7.
  if (CheckHResult(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                static_cast<UINT>(positions_.Used()), 0,
                                                static_cast<UINT>(indices_.Used() / 3)))) {
    return false;
  }

  device->SetRenderState(D3DRS_CULLMODE, cullMode);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
  // Unbinding leaves none of this batch's buffers or shader bound for the next drawer.
  device->SetVertexShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  device->SetIndices(nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetStreamSource(1, nullptr, 0, 0);
  return true;
}

bool ColorShaderTechnique::AddGeometry(qv::GraphicsHost* application, const D3DXVECTOR3* positions,
                                       int positionCount, const D3DCOLOR* colours, int colourCount,
                                       const uint32_t* indices, int indexCount) {
  // A negative count refuses the whole geometry.
  if (positionCount < 0 || colourCount < 0 || indexCount < 0) return false;
  // Only positions and indices trigger the flush here; colours are checked with the others below.
  if (positions_.Free() < positionCount || indices_.Free() < indexCount) {
    bool locked;
    {
      // The flush and relock are timed under the drawing section.
      qv::ProfileScope scope(Profiler::kDrawing);
      Flush(application);
      locked = LockBuffers();
    }
    if (!locked) return false;
  }
  // All three are checked before anything is written, so a refused geometry leaves no
  // orphaned vertices in the batch.
  if (!positions_.HasRoom(positionCount) || !colours_.HasRoom(colourCount) ||
      !indices_.HasRoom(indexCount)) {
    return false;
  }
  // base is the number of positions already in the batch, and AppendRebased adds it to each index.
  // With 40 positions already appended, a given index 2 is stored as 42.
  const uint32_t base = static_cast<uint32_t>(positions_.Used());
  positions_.Append(positions, positionCount);
  colours_.Append(colours, colourCount);
  indices_.AppendRebased(indices, indexCount, base);
  return true;
}
