// GLSL of the device's own stages: the fixed-function vertex transform and the stage-0 texture
// blend that stands in for the fixed-function pixel pipeline.
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/gl_internal.h"

namespace qv {

// D3D clips 0 <= z <= w, GL -w <= z <= w: z' = 2z - w keeps the clip volume and gives window
// depth z / w, D3D's own. The offset (set by the device per viewport) moves everything by
// 0.5 - 1/256 pixel right and down: D3D9's pixel centres are at integer coordinates, GL's at
// half-integers, and stopping just short of half a pixel keeps edges on integer coordinates off
// GL's sample points, so they fall as D3D9's top-left rule puts them.
const char* const kGlslClipFunction =
    "uniform vec2 qv_pixelOffset;\n"
    "vec4 qv_clip(vec4 p) {\n"
    "  return vec4(p.xy + qv_pixelOffset * p.w, 2.0 * p.z - p.w, p.w);\n"
    "}\n";

}  // namespace qv

namespace qv::gl {

const char* const kFixedFunctionVertexSource = R"(#version 330 core
layout(location = 0) in vec4 qv_position;
layout(location = 2) in vec2 qv_texcoord0;
layout(location = 5) in vec4 qv_color0;
uniform mat4 qv_worldViewProj;   // D3D row-major world x view x projection, sent untransposed
uniform int qv_pretransformed;   // position is x, y in pixels, z, 1/w
uniform vec4 qv_viewportRect;    // x, y, width, height in pixels
out vec4 qv_diffuse;
out vec2 qv_tex0;
uniform vec2 qv_pixelOffset;
vec4 qv_clip(vec4 p) { return vec4(p.xy + qv_pixelOffset * p.w, 2.0 * p.z - p.w, p.w); }
void main() {
  vec4 clip;
  if (qv_pretransformed != 0) {
    float w = qv_position.w != 0.0 ? 1.0 / qv_position.w : 1.0;
    vec2 ndc = vec2((qv_position.x - qv_viewportRect.x) * 2.0 / qv_viewportRect.z - 1.0,
                    1.0 - (qv_position.y - qv_viewportRect.y) * 2.0 / qv_viewportRect.w);
    clip = vec4(ndc * w, qv_position.z * w, w);
  } else {
    clip = qv_worldViewProj * vec4(qv_position.xyz, 1.0);
  }
  gl_Position = qv_clip(clip);
  qv_diffuse = qv_color0;
  qv_tex0 = qv_texcoord0;
}
)";

// Stage 0 of the texture blend: operation and arguments as D3D numbers (ops DISABLE 1,
// SELECTARG1 2, SELECTARG2 3, MODULATE 4, MODULATE2X 5, MODULATE4X 6, ADD 7; arguments DIFFUSE 0,
// CURRENT 1, TEXTURE 2, TFACTOR 3 with COMPLEMENT 0x10 and ALPHAREPLICATE 0x20). With no
// texture bound a texture argument reads opaque white, so untextured draws show their colour.
const char* const kFragmentStageSource = R"(#version 330 core
in vec4 qv_diffuse;
in vec2 qv_tex0;
uniform sampler2D qv_texture0;
uniform int qv_hasTexture;
uniform ivec3 qv_colorStage;
uniform ivec3 qv_alphaStage;
uniform vec4 qv_textureFactor;
out vec4 qv_fragColor;
vec4 qv_arg(int arg, vec4 tex) {
  int select = arg & 15;
  vec4 v = select == 2 ? tex : (select == 3 ? qv_textureFactor : qv_diffuse);
  if ((arg & 32) != 0) v = vec4(v.a);
  if ((arg & 16) != 0) v = vec4(1.0) - v;
  return v;
}
vec4 qv_op(ivec3 stage, vec4 tex) {
  vec4 a = qv_arg(stage.y, tex);
  vec4 b = qv_arg(stage.z, tex);
  if (stage.x == 2) return a;
  if (stage.x == 3) return b;
  if (stage.x == 4) return a * b;
  if (stage.x == 5) return clamp(2.0 * a * b, 0.0, 1.0);
  if (stage.x == 6) return clamp(4.0 * a * b, 0.0, 1.0);
  if (stage.x == 7) return clamp(a + b, 0.0, 1.0);
  return qv_diffuse;
}
void main() {
  vec4 tex = qv_hasTexture != 0 ? texture(qv_texture0, qv_tex0) : vec4(1.0);
  if (qv_colorStage.x == 1) {
    qv_fragColor = qv_diffuse;
  } else {
    qv_fragColor = vec4(qv_op(qv_colorStage, tex).rgb, qv_op(qv_alphaStage, tex).a);
  }
}
)";

}  // namespace qv::gl
