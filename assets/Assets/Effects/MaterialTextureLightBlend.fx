// The terrain's blended cells: the cell's texture (diffuseTexture0) gives way
// to its partner's (diffuseTexture1) where the corner mask (diffuseTexture2)
// is set. The partner's weight is the mask's red times its alpha, so both a
// grey opaque mask and a white mask with alpha work. Lighting as in
// MaterialTextureLight.fx. The three texture coordinate sets arrive on
// streams 2, 3 and 4.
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
texture diffuseTexture0
texture diffuseTexture1
texture diffuseTexture2

technique textured
  pass p0 vertex=blendVertex fragment=blendFragment

@vertex blendVertex
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord0;
layout(location = 3) in vec2 inTexCoord1;
layout(location = 4) in vec2 inTexCoord2;
out vec3 worldNormal;
out vec3 worldPosition;
out vec2 texCoord0;
out vec2 texCoord1;
out vec2 texCoord2;
void main() {
  vec4 position = vec4(inPosition, 1.0);
  worldPosition = (position * world).xyz;
  worldNormal = (vec4(inNormal, 0.0) * worldInverseTranspose).xyz;
  texCoord0 = inTexCoord0;
  texCoord1 = inTexCoord1;
  texCoord2 = inTexCoord2;
  gl_Position = qv_clip(position * worldViewProj);
}

@fragment blendFragment
in vec3 worldNormal;
in vec3 worldPosition;
in vec2 texCoord0;
in vec2 texCoord1;
in vec2 texCoord2;
out vec4 fragColor;
void main() {
  vec3 n = normalize(worldNormal);
  vec3 toLight = -normalize(lightDir.xyz);
  vec3 eye = (vec4(0.0, 0.0, 0.0, 1.0) * viewInverse).xyz;
  vec3 toEye = normalize(eye - worldPosition);
  float diffuse = max(dot(n, toLight), 0.0);
  float specular = 0.0;
  if (diffuse > 0.0) specular = pow(max(dot(n, normalize(toLight + toEye)), 0.0), shininess);
  vec4 mask = texture(diffuseTexture2, texCoord2);
  vec4 texel = mix(texture(diffuseTexture0, texCoord0), texture(diffuseTexture1, texCoord1),
                   clamp(mask.r * mask.a, 0.0, 1.0));
  vec3 lit = texel.rgb * (lightAmbient.rgb + materialDiffuse.rgb * lightColor.rgb * diffuse) +
             materialSpecular.rgb * lightColor.rgb * specular;
  fragColor = vec4(min(lit, vec3(1.0)), texel.a * materialDiffuse.a);
}
@end
