#pragma once
// Names of result codes. Implemented: DXGetErrorString9W.
#include "platform/win32/windows_types.h"

// The symbolic name of a result ("D3DERR_INVALIDCALL", "S_OK", ...); "Unknown" for a value
// this layer never produces. The text is static.
const WCHAR* DXGetErrorString9W(HRESULT result);
