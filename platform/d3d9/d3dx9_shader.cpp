// The vs_1_1 assembler: translates the small instruction subset the engine's shaders use into a
// GLSL vertex stage for the device.
#include "platform/d3d9/d3dx9_shader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/gl_internal.h"

namespace {

// A heap block owned through a reference count that starts at one. The destructor is private, so
// only the Release that drops the count to zero frees the block, using std::free to match the
// calloc in D3DXCreateBuffer.
class Buffer final : public ID3DXBuffer {
 public:
  explicit Buffer(void* bytes, DWORD size) : bytes_(bytes), size_(size) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void* GetBufferPointer() override { return bytes_; }
  DWORD GetBufferSize() override { return size_; }

 private:
  ~Buffer() override { std::free(bytes_); }
  void* bytes_;
  DWORD size_;
  ULONG refs_ = 1;
};

// Copies the text with its terminating NUL so callers can read the message as a C string. If
// allocation fails, *out is left null and nothing is copied.
HRESULT MakeTextBuffer(const std::string& text, LPD3DXBUFFER* out) {
  HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), out);
  if (hr == D3D_OK) std::memcpy((*out)->GetBufferPointer(), text.c_str(), text.size() + 1);
  return hr;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Parses digits at the whole of s into *value (at most 3 digits).
bool ParseIndex(std::string_view s, int* value) {
  // Three digits bound the value at 999, so it cannot overflow. Callers still check the register
  // range themselves, and an empty string or any non-digit, including a sign, is rejected.
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Holds the state of one assembly pass. Glsl reads the declarations, temporaries and constants
// that Assemble gathered, so it is meaningful only after Assemble returns true. line and the
// tables are never reset, so each text needs a fresh instance.
struct Assembler {
  static constexpr int kInputs = 16;
  static constexpr int kTemps = 12;
  static constexpr int kConstants = 256;

  // Maps each input register v0..v15 to the GLSL attribute location its declaration chose. -1, set
  // for all by the constructor, marks an undeclared register.
  int inputLocation[kInputs];
  // Set when an instruction writes r#. Reading a temp not yet set fails, and Glsl declares only
  // the set ones.
  bool tempUsed[kTemps] = {};
  // One past the highest constant index read; it sizes the uniform array c[], and zero means no
  // array is emitted.
  int constantCount = 0;
  std::string body;
  std::string error;
  int line = 0;

  Assembler() { std::fill(std::begin(inputLocation), std::end(inputLocation), -1); }

  bool Fail(const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  bool Declare(std::string_view usage, std::string_view reg) {
    // dcl_position, dcl_normal, dcl_texcoord[0-2], dcl_color[0], each with an optional index.
    std::string name = Lower(usage);
    int index = 0;
    // The usage index is the trailing digits. For example, 'texcoord1' gives index 1 and name
    // 'texcoord', which maps to kAttribTexCoord0 + 1; no digits means index 0.
    size_t digits = name.find_first_of("0123456789");
    if (digits != std::string::npos) {
      if (!ParseIndex(std::string_view(name).substr(digits), &index))
        return Fail("bad usage index in 'dcl_" + name + "'");
      name.resize(digits);
    }
    int location = -1;
    if (name == "position" && index == 0) location = static_cast<int>(qv::kAttribPosition);
    else if (name == "normal" && index == 0) location = static_cast<int>(qv::kAttribNormal);
    else if (name == "texcoord" && index <= 2) location = static_cast<int>(qv::kAttribTexCoord0) + index;
    else if (name == "color" && index == 0) location = static_cast<int>(qv::kAttribColor0);
    if (location < 0) return Fail("unsupported declaration 'dcl_" + Lower(usage) + "'");
    std::string r = Lower(Trim(reg));
    int v = 0;
    if (r.size() < 2 || r[0] != 'v' || !ParseIndex(std::string_view(r).substr(1), &v) || v >= kInputs)
      return Fail("declaration needs an input register v0..v15, not '" + r + "'");
    // Each register and each usage may be declared once. The loop over inputLocation catches two
    // registers bound to the same attribute location.
    if (inputLocation[v] >= 0) return Fail("v" + std::to_string(v) + " declared twice");
    for (int other : inputLocation)
      if (other == location) return Fail("usage 'dcl_" + Lower(usage) + "' declared twice");
    inputLocation[v] = location;
    return true;
  }

  // A source operand as a GLSL vec4 expression.
  bool Source(std::string_view text, std::string* out, int* constantBase = nullptr) {
    std::string s = Lower(Trim(text));
    bool negate = false;
    if (!s.empty() && s[0] == '-') {
      negate = true;
      s = Lower(Trim(std::string_view(s).substr(1)));
    }
    std::string swizzle;
    // A swizzle shorter than four letters is padded with its last letter, e.g. '.xy' becomes
    // '.xyyy', so the expression stays a vec4.
    if (size_t dot = s.find('.'); dot != std::string::npos) {
      swizzle = s.substr(dot + 1);
      s.resize(dot);
      if (swizzle.empty() || swizzle.size() > 4 ||
          swizzle.find_first_not_of("xyzw") != std::string::npos)
        return Fail("bad swizzle '." + swizzle + "'");
      while (swizzle.size() < 4) swizzle += swizzle.back();  // the last component repeats
    }
    int index = 0;
    if (s.size() < 2 || !ParseIndex(std::string_view(s).substr(1), &index))
      return Fail("bad source register '" + s + "'");
    std::string reg;
    switch (s[0]) {
      case 'v':
        if (index >= kInputs || inputLocation[index] < 0)
          return Fail("input register " + s + " is read but not declared");
        reg = s;
        break;
      case 'r':
        if (index >= kTemps) return Fail("temporary register " + s + " out of range");
        if (!tempUsed[index]) return Fail("temporary register " + s + " is read before written");
        reg = s;
        break;
      case 'c':
        if (index >= kConstants) return Fail("constant register " + s + " out of range");
        // Any constant read grows the uniform array to cover it; for example, reading c7 makes it
        // at least c[8].
        constantCount = std::max(constantCount, index + 1);
        reg = "c[" + std::to_string(index) + "]";
        break;
      default:
        return Fail("unsupported source register '" + s + "'");
    }
    // For m4x4 the operand names the first of four consecutive rows. That is why c253 and higher
    // are rejected and the array is grown to base + 4; for example, c4 reserves c[4]..c[7].
    if (constantBase) {
      if (s[0] != 'c' || negate || !swizzle.empty() || index + 4 > kConstants)
        return Fail("m4x4 needs a plain constant register c0..c252 as its matrix");
      *constantBase = index;
      constantCount = std::max(constantCount, index + 4);
    }
    if (!swizzle.empty()) reg += "." + swizzle;
    *out = negate ? "(-" + reg + ")" : reg;
    return true;
  }

  // A destination: its GLSL name and write mask (".xyz" or empty for all).
  bool Destination(std::string_view text, std::string* name, std::string* mask) {
    std::string s = Lower(Trim(text));
    mask->clear();
    if (size_t dot = s.find('.'); dot != std::string::npos) {
      std::string m = s.substr(dot + 1);
      s.resize(dot);
      static const std::string kOrder = "xyzw";
      // Mask letters must appear in strictly increasing xyzw order, so '.xz' is accepted while
      // '.zx' or '.xx' fail.
      size_t last = 0;
      for (char c : m) {
        size_t at = kOrder.find(c);
        if (at == std::string::npos || (mask->size() > 0 && at <= last))
          return Fail("bad write mask '." + m + "'");
        last = at;
        *mask += c;
      }
      if (mask->empty()) return Fail("empty write mask");
      *mask = "." + *mask;
    }
    if (s == "opos") *name = "oPos";
    else if (s == "od0") *name = "oD0";
    else if (s == "ot0" || s == "ot1" || s == "ot2") *name = "oT" + s.substr(2);
    else if (s.size() >= 2 && s[0] == 'r') {
      int index = 0;
      if (!ParseIndex(std::string_view(s).substr(1), &index) || index >= kTemps)
        return Fail("bad temporary register '" + s + "'");
      // Marking the temp here, after Instruction has read the sources, is what makes later reads
      // of it legal.
      tempUsed[index] = true;
      *name = s;
    } else {
      return Fail("unsupported destination register '" + s + "'");
    }
    return true;
  }

  bool Instruction(std::string_view op, std::string_view operands) {
    std::vector<std::string_view> args;
    while (true) {
      // Operands are split on every comma and trimmed. An empty operand, such as one left by a
      // stray comma, fails either the operand count check or Source.
      size_t comma = operands.find(',');
      args.push_back(Trim(operands.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      operands.remove_prefix(comma + 1);
    }
    const std::string o = Lower(op);
    struct Shape {
      const char* name;
      size_t sources;
    };
    static const Shape kShapes[] = {{"mov", 1}, {"add", 2}, {"mul", 2},
                                    {"dp3", 2}, {"dp4", 2}, {"m4x4", 2}};
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
      if (o == s.name) shape = &s;
    if (!shape) return Fail("unsupported instruction '" + o + "'");
    if (args.size() != shape->sources + 1 || args[0].empty())
      return Fail("'" + o + "' takes " + std::to_string(shape->sources + 1) + " operands");
    // Sources are read before the destination is marked written (so "mov r0, r0" fails).
    std::string a, b;
    int base = 0;
    if (!Source(args[1], &a)) return false;
    if (shape->sources == 2 && !Source(args[2], &b, o == "m4x4" ? &base : nullptr)) return false;
    std::string dst, mask;
    if (!Destination(args[0], &dst, &mask)) return false;
    std::string value;
    if (o == "mov") value = a;
    else if (o == "add") value = "(" + a + " + " + b + ")";
    else if (o == "mul") value = "(" + a + " * " + b + ")";
    else if (o == "dp3") value = "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
    else if (o == "dp4") value = "vec4(dot(" + a + ", " + b + "))";
    else {
      value = "vec4(";
      // Expands to four dot products of the source with rows base..base+3. For example, m4x4 oPos,
      // v0, c4 gives vec4(dot(v0, c[4]), ..., dot(v0, c[7])).
      for (int row = 0; row < 4; ++row)
        value += (row ? ", dot(" : "dot(") + a + ", c[" + std::to_string(base + row) + "])";
      value += ")";
    }
    // The mask is applied to both sides so the component counts match; for example, 'add r0.xy,
    // v0, v1' becomes 'r0.xy = (v0 + v1).xy'.
    body += "  " + dst + mask + " = " + value + (mask.empty() ? "" : mask) + ";\n";
    return true;
  }

  bool Assemble(std::string_view text) {
    bool haveVersion = false;
    size_t pos = 0;
    // Using <= lets a last line without a newline be read. A text ending in a newline yields one
    // more empty row, which is skipped.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view row = text.substr(pos, end - pos);
      pos = end + 1;
      ++line;
      // Everything after '//' and then after ';' is removed before trimming, so a comment-only
      // line counts as empty.
      if (size_t c = row.find("//"); c != std::string_view::npos) row = row.substr(0, c);
      if (size_t c = row.find(';'); c != std::string_view::npos) row = row.substr(0, c);
      row = Trim(row);
      if (row.empty()) continue;
      size_t space = row.find_first_of(" \t");
      std::string_view op = row.substr(0, space);
      std::string_view rest = space == std::string_view::npos ? "" : Trim(row.substr(space));
      const std::string lop = Lower(op);
      if (!haveVersion) {
        if ((lop != "vs_1_1" && lop != "vs.1.1") || !rest.empty())
          return Fail("expected 'vs_1_1', found '" + std::string(row) + "'");
        haveVersion = true;
      } else if (lop.rfind("dcl_", 0) == 0) {
        if (!Declare(op.substr(4), rest)) return false;
      } else if (!Instruction(op, rest)) {
        return false;
      }
    }
    if (!haveVersion) return Fail("empty shader: expected 'vs_1_1'");
    return true;
  }

  std::string Glsl() const {
    std::string out = "#version 330 core\n";
    for (int v = 0; v < kInputs; ++v)
      if (inputLocation[v] >= 0)
        out += "layout(location = " + std::to_string(inputLocation[v]) + ") in vec4 v" +
               std::to_string(v) + ";\n";
    // Constants are declared only when read, so a shader without c# registers has no uniform
    // array.
    if (constantCount > 0) out += "uniform vec4 c[" + std::to_string(constantCount) + "];\n";
    out += "out vec4 qv_diffuse;\nout vec2 qv_tex0;\n";
    out += qv::kGlslClipFunction;
    // Outputs start at fixed defaults (origin with w = 1, white diffuse), so an output never
    // written still has a defined value. oT1 and oT2 exist so that writes to them compile.
    out += "void main() {\n  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oD0 = vec4(1.0);\n";
    out += "  vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oT1 = oT0;\n  vec4 oT2 = oT0;\n";
    for (int r = 0; r < kTemps; ++r)
      if (tempUsed[r]) out += "  vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    out += body;
    // Only oPos through qv_clip, oD0 clamped to 0..1 and the xy of oT0 leave the stage.
    out += "  gl_Position = qv_clip(oPos);\n  qv_diffuse = clamp(oD0, 0.0, 1.0);\n";
    out += "  qv_tex0 = oT0.xy;\n}\n";
    return out;
  }
};

}  // namespace

// At least one byte is allocated, so a size of zero still gives a usable pointer while
// GetBufferSize reports zero. The block starts zero-filled.
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  void* bytes = std::calloc(size ? size : 1, 1);
  if (!bytes) return E_OUTOFMEMORY;
  *buffer = new Buffer(bytes, size);
  return D3D_OK;
}

HRESULT D3DXAssembleShader(LPCSTR source, UINT length, const D3DXMACRO* defines,
                           LPD3DXINCLUDE include, DWORD, LPD3DXBUFFER* shader,
                           LPD3DXBUFFER* errors) {
  if (shader) *shader = nullptr;
  if (errors) *errors = nullptr;
  if (!source) return D3DERR_INVALIDCALL;
  auto fail = [&](const std::string& message) {
    if (errors) MakeTextBuffer(message, errors);
    return D3DXERR_INVALIDDATA;
  };
  if (qv::ConsumeFault(qv::FaultPoint::Assemble)) return fail("assembly refused (injected fault)");
  if ((defines && defines->Name) || include)
    return fail("macro definitions and include handlers are not supported");

  Assembler assembler;
  // strnlen stops at the first NUL within length, so a NUL-terminated string passed with a larger
  // length is read only up to its end.
  const std::string_view text(source, strnlen(source, length));
  if (!assembler.Assemble(text)) return fail(assembler.error);
  // Without a shader out-parameter the call only checks the text.
  if (!shader) return D3D_OK;

  const std::string glsl = assembler.Glsl();
  const DWORD bytes = static_cast<DWORD>(glsl.size() + 1);
  // The GLSL and its NUL are rounded up to whole DWORDs, and four more words hold the version,
  // tag, byte count and end token. For example, 10 characters give bytes 11, words 3 and a 28-byte
  // buffer with the end token in code[6]; the zero-filled buffer pads the tail.
  const DWORD words = (bytes + 3) / 4;
  HRESULT hr = D3DXCreateBuffer((4 + words) * 4, shader);
  if (hr != D3D_OK) return hr;
  auto* code = static_cast<DWORD*>((*shader)->GetBufferPointer());
  code[0] = D3DVS_VERSION(1, 1);
  code[1] = qv::gl::kCodeTag;
  code[2] = bytes;
  std::memcpy(code + 3, glsl.c_str(), bytes);
  code[3 + words] = qv::gl::kCodeEnd;
  return D3D_OK;
}
