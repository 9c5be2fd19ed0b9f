/*
 * Defines the Win32 scalar types, opaque handle types, geometry structs and HRESULT helpers on
 * fixed-width integers. Each handle except HANDLE points to its own incomplete struct, so
 * different handle types do not convert into one another.
 */
#pragma once
// Basic Win32 types and result codes that the program's interfaces are written
// against. Implemented: the scalar types, RECT/POINT/SIZE, HRESULT helpers,
// the handle types as opaque pointers. Wide text is UTF-16 (char16_t).
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using FLOAT = float;
using INT64 = int64_t;
using UINT64 = uint64_t;
using LONGLONG = int64_t;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using HRESULT = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using D3DCOLOR = DWORD;

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
using HANDLE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct SIZE {
  LONG cx, cy;
};

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// Failure codes have the high bit set, which makes them negative as int32_t, so the sign alone
// tells success from failure.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xffff); }
// Takes bits 16–31 only, so the upper half of a 64-bit value is ignored.
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xffff); }
// Each part is masked to 16 bits: (-1, 2) gives 0x0002FFFF, and the uint32_t cast keeps the LPARAM
// non-negative.
inline LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xffff) | ((hi & 0xffff) << 16)));
}
