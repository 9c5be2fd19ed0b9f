#pragma once
// The D3DX utility library over our device: math, effects, fonts, sprites,
// texture filtering and shader assembly. Each header lists what it implements.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_math.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "platform/d3d9/d3dx9_sprite.h"
#include "platform/d3d9/d3dx9_texture.h"
