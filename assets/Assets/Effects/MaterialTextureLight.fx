// Lit, textured surfaces: models and the terrain's single-texture cells.
// One directional light (lightDir is the direction the light travels; w is
// ignored), ambient plus diffuse on the texture, Blinn-Phong specular on top.
effect 1
parameter float4x4 worldViewProj
parameter float4x4 world
parameter float4x4 worldInverseTranspose
parameter float4x4 viewInverse
parameter float4 lightAmbient
parameter float4 lightColor
parameter float4 lightDir
parameter float4 materialDiffuse
parameter float4 materialSpecular
parameter float shininess
texture diffuseTexture

technique textured
  pass p0 vertex=litVertex fragment=texturedFragment

@vertex litVertex
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
out vec3 worldNormal;
out vec3 worldPosition;
out vec2 texCoord;
void main() {
  vec4 position = vec4(inPosition, 1.0);
  worldPosition = (position * world).xyz;
  worldNormal = (vec4(inNormal, 0.0) * worldInverseTranspose).xyz;
  texCoord = inTexCoord;
  gl_Position = qv_clip(position * worldViewProj);
}

@fragment texturedFragment
in vec3 worldNormal;
in vec3 worldPosition;
in vec2 texCoord;
out vec4 fragColor;
void main() {
  vec3 n = normalize(worldNormal);
  vec3 toLight = -normalize(lightDir.xyz);
  vec3 eye = (vec4(0.0, 0.0, 0.0, 1.0) * viewInverse).xyz;
  vec3 toEye = normalize(eye - worldPosition);
  float diffuse = max(dot(n, toLight), 0.0);
  float specular = 0.0;
  if (diffuse > 0.0) specular = pow(max(dot(n, normalize(toLight + toEye)), 0.0), shininess);
  vec4 texel = texture(diffuseTexture, texCoord);
  vec3 lit = texel.rgb * (lightAmbient.rgb + materialDiffuse.rgb * lightColor.rgb * diffuse) +
             materialSpecular.rgb * lightColor.rgb * specular;
  fragColor = vec4(min(lit, vec3(1.0)), texel.a * materialDiffuse.a);
}
@end
