#pragma once
// The internal seam between the GL device and its neighbours: the framework (present hook) and
// the D3DX effects, sprites and fonts (program override, texture names, shared GLSL).
//
// Rules for code that draws with its own GL program through the device:
// - Vertex attributes sit at fixed locations by semantic (constants below); a D3DCOLOR element
//   reaches the shader as a normalised vec4 in r, g, b, a order.
// - The vertex stage computes a D3D clip position (depth 0..w) and writes
//   gl_Position = qv_clip(position) (kGlslClipFunction). qv_clip maps depth to GL's -w..w (the
//   device never uses glClipControl) and moves the geometry by just under half a pixel right and
//   down, so that pixel centres sit where D3D9 has them (integer coordinates, top-left rule).
//   It reads the uniform `qv_pixelOffset`, which the device sets on every program it draws with.
// - Textures: bind through IDirect3DDevice9::SetTexture(unit, texture) and set filtering and
//   addressing through SetSamplerState(unit, ...): the device binds a GL sampler object on each
//   unit 0..7, which overrides texture parameters. Point the program's sampler uniforms at
//   those units.
// - Render states (blend, cull, depth, fill) go through SetRenderState as usual.
// - Whoever changes GL state behind the device's back (glBindTexture, glUseProgram,
//   glBindBuffer, capabilities, ...) calls GlDeviceInvalidateState before the next device draw.
#include "platform/d3d9/d3d9.h"

namespace qv {

// Attribute locations shared by every program.
constexpr unsigned kAttribPosition = 0;
constexpr unsigned kAttribNormal = 1;
constexpr unsigned kAttribTexCoord0 = 2;
constexpr unsigned kAttribTexCoord1 = 3;
constexpr unsigned kAttribTexCoord2 = 4;
constexpr unsigned kAttribColor0 = 5;

// GLSL (330 core) that declares `uniform vec2 qv_pixelOffset` and defines
// `vec4 qv_clip(vec4 d3dClip)`. Paste it after the #version line of a vertex stage.
extern const char* const kGlslClipFunction;

// Called by IDirect3DDevice9::Present; the framework swaps its window there. Null removes it.
void SetPresentHook(void (*hook)(void* user), void* user);

// When glProgram is non-zero, draws use that linked program instead of the device's own
// fixed-function or vertex-shader programs; 0 restores them. Streams, declaration, indices,
// textures, sampler and render states are still applied by the device.
void GlDeviceSetProgramOverride(IDirect3DDevice9* device, unsigned glProgram);

// Forget every cached GL binding; the next draw re-applies all device state.
void GlDeviceInvalidateState(IDirect3DDevice9* device);

// The GL texture name of a device texture (0 for null, system-memory textures and foreign
// objects).
unsigned GlTextureName(IDirect3DBaseTexture9* texture);

}  // namespace qv
