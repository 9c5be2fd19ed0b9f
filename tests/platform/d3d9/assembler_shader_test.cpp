// The vs_1_1 assembler, its error messages, and the names of result codes.
#include <cstring>
#include <string>

#include "platform/d3d9/d3dx9_shader.h"
#include "platform/d3d9/dxerr9.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::test {
namespace {

// Result of one assembly. The error text is copied out; the caller owns code and must Release it
// when it is non-null.
struct Assembled {
  HRESULT result;
  std::string errors;
  ID3DXBuffer* code;
};

// Passes no macros, no include handler and no flags. The error buffer is copied into a string and
// released at once, so only the code buffer outlives the call.
Assembled Assemble(const std::string& text) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  Assembled out{D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr,
                                   0, &code, &errors),
                "", code};
  if (errors) {
    out.errors = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return out;
}

TEST(AssemblerTest, RejectsWhatItDoesNotTranslateWithAReadableLine) {
  struct Case {
    const char* text;
    const char* expected;  // a part of the message
  };
  const Case cases[] = {
      {"", "expected 'vs_1_1'"},
      {"vs_2_0\nmov oPos, v0", "line 1: expected 'vs_1_1', found 'vs_2_0'"},
      {"vs_1_1\ndcl_position v0\nm3x3 oPos, v0, c0", "line 3: unsupported instruction 'm3x3'"},
      {"vs_1_1\nmov oPos, v0", "line 2: input register v0 is read but not declared"},
      {"vs_1_1\ndcl_position v0\nmov oPos, r1", "line 3: temporary register r1 is read before written"},
      {"vs_1_1\ndcl_blendweight v1", "line 2: unsupported declaration 'dcl_blendweight'"},
      {"vs_1_1\ndcl_position v0\ndcl_normal v0", "line 3: v0 declared twice"},
      {"vs_1_1\ndcl_position v0\nmov oFog, v0", "unsupported destination register 'ofog'"},
      {"vs_1_1\ndcl_position v0\nmov oPos.zx, v0", "bad write mask"},
      {"vs_1_1\ndcl_position v0\nmov oPos, v0.q", "bad swizzle"},
      {"vs_1_1\ndcl_position v0\nmov oPos", "'mov' takes 2 operands"},
      {"vs_1_1\ndcl_position v0\nm4x4 oPos, v0, v0", "m4x4 needs a plain constant register"},
      {"vs_1_1\ndcl_position v0\nmov oPos, c256", "out of range"},
  };
  for (const Case& c : cases) {
    const Assembled a = Assemble(c.text);
    EXPECT_EQ(a.result, D3DXERR_INVALIDDATA) << c.text;
    EXPECT_EQ(a.code, nullptr);
    EXPECT_NE(a.errors.find(c.expected), std::string::npos)
        << "text: " << c.text << "\nmessage: " << a.errors;
  }
}

TEST(AssemblerTest, AcceptsTheSubsetWithCommentsAndBlankLines) {
  // Exercises leading spaces, CRLF endings, blank lines, both // and ; comments, an uppercase
  // mnemonic, partial write masks, a negated swizzled source and the numbered dcl_texcoord0.
  const Assembled a = Assemble(
      "  vs_1_1   // version\r\n"
      "\r\n"
      "dcl_position v0 ; position\n"
      "dcl_normal v1\n"
      "dcl_texcoord0 v2\n"
      "dcl_color v5\n"
      "DP4 oPos.x, v0, c0\n"
      "dp4 oPos.y, v0, c1\n"
      "dp4 oPos.zw, v0, c2\n"
      "dp3 r0, v1, -c4.xyzz\n"
      "mul r1, r0.x, v5\n"
      "add oD0, r1, c5\n"
      "mov oT0.xy, v2\n");
  EXPECT_EQ(a.result, D3D_OK) << a.errors;
  EXPECT_EQ(a.errors, "");
  ASSERT_NE(a.code, nullptr);
  // The first DWORD of the code is the vs_1_1 version token.
  EXPECT_EQ(static_cast<const DWORD*>(a.code->GetBufferPointer())[0], D3DVS_VERSION(1, 1));
  a.code->Release();
}

TEST(AssemblerTest, MacrosAndIncludeHandlersAreRefused) {
  const char* text = "vs_1_1";
  const D3DXMACRO defines[] = {{"X", "1"}, {nullptr, nullptr}};
  ID3DXBuffer* errors = nullptr;
  // Any macro makes even valid text fail, and an error buffer is still returned. Passing null text
  // with null outputs is a call error, D3DERR_INVALIDCALL, rather than a data error.
  EXPECT_EQ(D3DXAssembleShader(text, 6, defines, nullptr, 0, nullptr, &errors), D3DXERR_INVALIDDATA);
  ASSERT_NE(errors, nullptr);
  errors->Release();
  EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST(AssemblerTest, InjectedFaultGivesAMessage) {
  // The fault fires once: the first assembly fails with an "injected" message, and the same text
  // then assembles.
  InjectFault(FaultPoint::Assemble);
  const Assembled a = Assemble("vs_1_1");
  EXPECT_EQ(a.result, D3DXERR_INVALIDDATA);
  EXPECT_NE(a.errors.find("injected"), std::string::npos);
  const Assembled b = Assemble("vs_1_1");
  EXPECT_EQ(b.result, D3D_OK);
  if (b.code) b.code->Release();
}

TEST(AssemblerTest, BufferHoldsItsSize) {
  ID3DXBuffer* buffer = nullptr;
  // Ten bytes are allocated and the last one reads 0. AddRef then two Releases take the count from
  // 2 to 1 to 0.
  ASSERT_EQ(D3DXCreateBuffer(10, &buffer), D3D_OK);
  EXPECT_EQ(buffer->GetBufferSize(), 10u);
  EXPECT_EQ(static_cast<const char*>(buffer->GetBufferPointer())[9], 0);
  buffer->AddRef();
  EXPECT_EQ(buffer->Release(), 1u);
  EXPECT_EQ(buffer->Release(), 0u);
}

using AssemblerDeviceTest = DeviceTest;

// Temporaries, masks, swizzles and negation reach the screen as vs_1_1 would compute them.
TEST_F(AssemblerDeviceTest, AssembledArithmeticDrawsTheExpectedColour) {
  // Worked colour: the vertex is red (1,0,0,1). The zyxw swizzle gives blue (0,0,1,1). Multiplying
  // xyz by c4.x = 0.5 gives (0,0,0.5,1), and adding -c5 changes nothing. About 0.5 * 255 lands
  // near 0x80, so the expected pixel is 0xFF000080.
  const Assembled a = Assemble(
      "vs_1_1\n"
      "dcl_position v0\n"
      "dcl_color0 v5\n"
      "m4x4 oPos, v0, c0\n"
      "mov r0, v5.zyxw\n"       // swap red and blue
      "mul r0.xyz, r0, c4.x\n"  // halve the colour
      "add oD0, r0, -c5\n");    // minus (0, 0, 0, 0)
  ASSERT_EQ(a.result, D3D_OK) << a.errors;
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(static_cast<const DWORD*>(a.code->GetBufferPointer()),
                                        &shader),
            D3D_OK);
  a.code->Release();
  // m4x4 takes the dot product of v0 with each of c0 to c3 as a row, so the matrix is transposed
  // before it is loaded into those four registers.
  const D3DMATRIX m = Transpose(PixelToClip());
  const float c4[4] = {0.5f, 0, 0, 0};
  const float c5[4] = {0, 0, 0, 0};
  device_->SetVertexShaderConstantF(0, &m.m[0][0], 4);
  device_->SetVertexShaderConstantF(4, c4, 1);
  device_->SetVertexShaderConstantF(5, c5, 1);
  Begin();
  device_->SetVertexShader(shader);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const auto quad = Rect(0, 0, 16, 16, 0xFFFF0000);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ColorVertex)),
            D3D_OK);
  End();
  // (8, 8) is the middle of the 16 by 16 quad.
  EXPECT_TRUE(Near(context_->Pixel(8, 8), 0xFF000080)) << Hex(context_->Pixel(8, 8));
  // The shader is unbound before its last reference is released.
  device_->SetVertexShader(nullptr);
  shader->Release();
}

TEST(ResultNameTest, EveryCodeOfTheLayerHasItsName) {
  struct Case {
    HRESULT result;
    const char* name;
  };
  // Each code maps to its name, and a code the layer does not define gives "Unknown".
  const Case cases[] = {{D3D_OK, "S_OK"},
                        {S_FALSE, "S_FALSE"},
                        {E_FAIL, "E_FAIL"},
                        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
                        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
                        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
                        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
                        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
                        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
                        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
                        {static_cast<HRESULT>(0x12345678), "Unknown"}};
  for (const Case& c : cases) {
    const WCHAR* name = DXGetErrorString9W(c.result);
    std::string narrow;
    // Dropping the high byte of each WCHAR is enough here because the expected names are plain
    // ASCII.
    for (const WCHAR* p = name; *p; ++p) narrow += static_cast<char>(*p);
    EXPECT_EQ(narrow, c.name);
  }
  // Pins the numeric values of these codes, not just their names.
  EXPECT_EQ(static_cast<uint32_t>(D3DERR_INVALIDCALL), 0x8876086Cu);
  EXPECT_EQ(static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
  EXPECT_EQ(static_cast<uint32_t>(D3DERR_NOTAVAILABLE), 0x8876086Au);
}

}  // namespace
}  // namespace qv::test
