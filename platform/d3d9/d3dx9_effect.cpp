/*
 * Builds D3DX effects from a line-based text format rather than HLSL. The text is an "effect 1"
 * header, then parameter, texture, technique and pass directives, then GLSL stage bodies opened by
 * @vertex or @fragment lines and closed by @end. Parser checks the text into a ParsedEffect, and
 * Effect links each pass into a GL program with every parameter declared as a uniform and caches
 * each uniform's location. BeginPass installs the pass program on the device, binds texture
 * parameters with their sampler options and uploads every value. Setters store values and upload
 * at once only while a pass is active.
 */
#include "platform/d3d9/d3dx9_effect.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/d3dx9_gl_program.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/gl_device.h"
#include "platform/win32/path_case.h"

namespace {

// Texture parameters get units 0 to 7 in declaration order; a ninth texture directive fails the
// parse.
constexpr int kMaxTextures = 8;

enum class ParamType { Float1, Float2, Float3, Float4, Matrix, Texture };

// Sampler options of one texture directive, applied each time a pass begins; a zero or false field
// leaves the device's current state alone.
struct SamplerSpec {
  DWORD minMag = 0;  // 0: leave the device's state
  bool setMip = false;
  DWORD mip = D3DTEXF_NONE;
  // 0 means unset; any other value goes to both ADDRESSU and ADDRESSV.
  DWORD address = 0;
};

// values holds up to 16 floats, enough for a 4x4 matrix, and Upload reads as many as the type
// needs. unit stays -1 except for textures.
struct Param {
  std::string name;
  ParamType type = ParamType::Float4;
  float values[16] = {};
  // Released when SetTexture replaces it and in ~Effect.
  IDirect3DBaseTexture9* texture = nullptr;  // held reference
  int unit = -1;
  SamplerSpec sampler;
};

// firstLine feeds a #line directive so GL compiler messages cite the effect text's own line
// numbers. A name may be used once as a vertex stage and once as a fragment stage.
struct Stage {
  std::string name;
  bool vertex = true;
  int firstLine = 0;  // line number of the first body line
  std::string body;
};

// program stays 0 until Link. locations has one entry per parameter, in params order, and is -1
// where the program does not use that uniform.
struct Pass {
  std::string name;
  std::string vertex, fragment;  // stage names
  int line = 0;
  unsigned program = 0;
  std::vector<GLint> locations;  // per parameter
};

struct Technique {
  std::string name;
  std::vector<Pass> passes;
};

// The order of params fixes both the texture units and the order of uniform declarations in every
// stage.
struct ParsedEffect {
  std::vector<Param> params;
  std::vector<Technique> techniques;
  std::vector<Stage> stages;
};

// Splits on spaces and tabs only, so runs of them yield no empty tokens: "  pass p\tvertex=v"
// gives pass, p and vertex=v. A blank line gives none.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Accepts 1 to 64 letters, underscores and digits, with no digit first: "_a1" passes, "1a" fails.
// The names become GLSL uniform names, which must be identifiers.
bool ValidName(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!alpha && !(digit && i > 0)) return false;
  }
  return true;
}

// Reads the text once, line by line. sawVersion_ records whether the "effect 1" line has been met.
class Parser {
 public:
  Parser(std::string_view text, std::string name) : text_(text), name_(std::move(name)) {}

  bool Run(ParsedEffect* out);
  const std::string& Error() const { return error_; }

 private:
  // Builds "<name>(<line>): error: <message>", e.g. "memory(3): error: no technique". It returns
  // false so callers can return its result directly.
  bool Fail(int line, const std::string& message) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(%d): error: ", line);
    error_ = name_ + prefix + message;
    return false;
  }
  bool HeaderLine(int line, std::string_view text, ParsedEffect* out);
  bool SamplerOption(int line, std::string_view option, SamplerSpec* spec);

  // A view, not a copy: the caller's text must outlive Run.
  std::string_view text_;
  std::string name_;
  std::string error_;
  bool sawVersion_ = false;
};

// Takes one key=value option. A repeated key overwrites the earlier value, so "address=wrap
// address=clamp" ends as clamp.
bool Parser::SamplerOption(int line, std::string_view option, SamplerSpec* spec) {
  const size_t eq = option.find('=');
  if (eq == std::string_view::npos) return Fail(line, "expected key=value, found '" + std::string(option) + "'");
  const std::string_view key = option.substr(0, eq), value = option.substr(eq + 1);
  auto filter = [](std::string_view v, DWORD* f) {
    if (v == "none") *f = D3DTEXF_NONE;
    else if (v == "point") *f = D3DTEXF_POINT;
    else if (v == "linear") *f = D3DTEXF_LINEAR;
    else return false;
    return true;
  };
  // "none" is refused here because D3DTEXF_NONE is 0, the value that means "leave the device's
  // filter alone".
  if (key == "filter") {
    if (!filter(value, &spec->minMag) || spec->minMag == D3DTEXF_NONE)
      return Fail(line, "filter must be point or linear");
  } else if (key == "mipfilter") {
    if (!filter(value, &spec->mip)) return Fail(line, "mipfilter must be none, point or linear");
    // The separate flag is needed because a mipfilter of none is also 0 and could not otherwise be
    // told from unset.
    spec->setMip = true;
  } else if (key == "address") {
    if (value == "wrap") spec->address = D3DTADDRESS_WRAP;
    else if (value == "clamp") spec->address = D3DTADDRESS_CLAMP;
    else if (value == "mirror") spec->address = D3DTADDRESS_MIRROR;
    else return Fail(line, "address must be wrap, clamp or mirror");
  } else {
    return Fail(line, "unknown texture option '" + std::string(key) + "'");
  }
  return true;
}

// Handles a line before any stage. A blank line, or one whose first token starts with "//", is
// skipped. The first other line must be exactly "effect 1".
bool Parser::HeaderLine(int line, std::string_view text, ParsedEffect* out) {
  const auto tok = Tokens(text);
  if (tok.empty() || tok[0].substr(0, 2) == "//") return true;
  const std::string_view word = tok[0];
  if (!sawVersion_) {
    if (word != "effect" || tok.size() != 2 || tok[1] != "1")
      return Fail(line, "not an effect of this system: the text must start with 'effect 1' "
                        "(HLSL effects are not supported)");
    sawVersion_ = true;
    return true;
  }
  // Parameters and textures share one list and so one namespace: a texture cannot reuse a
  // parameter's name.
  auto nameExists = [out](std::string_view n) {
    for (const Param& p : out->params)
      if (p.name == n) return true;
    return false;
  };
  if (word == "parameter") {
    if (tok.size() != 3) return Fail(line, "expected 'parameter <type> <name>'");
    Param p;
    if (tok[1] == "float") p.type = ParamType::Float1;
    else if (tok[1] == "float2") p.type = ParamType::Float2;
    else if (tok[1] == "float3") p.type = ParamType::Float3;
    else if (tok[1] == "float4") p.type = ParamType::Float4;
    else if (tok[1] == "float4x4") p.type = ParamType::Matrix;
    else return Fail(line, "unknown parameter type '" + std::string(tok[1]) + "'");
    if (!ValidName(tok[2])) return Fail(line, "invalid parameter name '" + std::string(tok[2]) + "'");
    if (nameExists(tok[2])) return Fail(line, "parameter '" + std::string(tok[2]) + "' declared twice");
    p.name = tok[2];
    out->params.push_back(std::move(p));
    return true;
  }
  if (word == "texture") {
    if (tok.size() < 2) return Fail(line, "expected 'texture <name> [options]'");
    if (!ValidName(tok[1])) return Fail(line, "invalid texture name '" + std::string(tok[1]) + "'");
    if (nameExists(tok[1])) return Fail(line, "parameter '" + std::string(tok[1]) + "' declared twice");
    // The unit is the number of textures declared before, so the third texture gets unit 2.
    int units = 0;
    for (const Param& p : out->params) units += p.type == ParamType::Texture;
    if (units >= kMaxTextures) return Fail(line, "more than 8 textures");
    Param p;
    p.type = ParamType::Texture;
    p.name = tok[1];
    p.unit = units;
    for (size_t i = 2; i < tok.size(); ++i)
      if (!SamplerOption(line, tok[i], &p.sampler)) return false;
    out->params.push_back(std::move(p));
    return true;
  }
  // Each later pass line attaches to the technique declared last.
  if (word == "technique") {
    if (tok.size() != 2 || !ValidName(tok[1])) return Fail(line, "expected 'technique <name>'");
    for (const Technique& t : out->techniques)
      if (t.name == tok[1]) return Fail(line, "technique '" + std::string(tok[1]) + "' declared twice");
    out->techniques.push_back(Technique{std::string(tok[1]), {}});
    return true;
  }
  if (word == "pass") {
    if (out->techniques.empty()) return Fail(line, "a pass outside a technique");
    // Exactly four tokens; the vertex= and fragment= tokens may come in either order. Any other
    // token leaves a stage name empty and fails below.
    if (tok.size() != 4) return Fail(line, "expected 'pass <name> vertex=<stage> fragment=<stage>'");
    Pass pass;
    pass.name = tok[1];
    pass.line = line;
    for (size_t i = 2; i < 4; ++i) {
      const std::string_view t = tok[i];
      if (t.substr(0, 7) == "vertex=") pass.vertex = t.substr(7);
      else if (t.substr(0, 9) == "fragment=") pass.fragment = t.substr(9);
    }
    if (pass.vertex.empty() || pass.fragment.empty())
      return Fail(line, "expected 'pass <name> vertex=<stage> fragment=<stage>'");
    out->techniques.back().passes.push_back(std::move(pass));
    return true;
  }
  return Fail(line, "unknown directive '" + std::string(word) + "'");
}

// Splits on '\n' and numbers lines from 1. '@' lines open or close stages, other lines join the
// open stage's body, and before the first stage they go to HeaderLine. After the loop, every
// technique must have a pass and every pass's stages must exist.
bool Parser::Run(ParsedEffect* out) {
  int line = 0;
  size_t pos = 0;
  Stage* stage = nullptr;
  bool ended = false;
  while (pos < text_.size()) {
    size_t end = text_.find('\n', pos);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view text = text_.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    // Drops the '\r' of CRLF text, so line numbers and tokens match either line ending.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find('\0') != std::string_view::npos) return Fail(line, "NUL character in the text");

    if (!text.empty() && text[0] == '@') {
      // tok cannot be empty, because the line starts with '@'.
      const auto tok = Tokens(text);
      if (!sawVersion_) return Fail(line, "a stage before 'effect 1'");
      // Closes the open stage. Only blank lines may follow until the next stage line, and a "//"
      // comment there fails too.
      if (tok[0] == "@end") {
        stage = nullptr;
        ended = true;
        continue;
      }
      if ((tok[0] != "@vertex" && tok[0] != "@fragment") || tok.size() != 2 || !ValidName(tok[1]))
        return Fail(line, "expected '@vertex <name>', '@fragment <name>' or '@end'");
      const bool vertex = tok[0] == "@vertex";
      for (const Stage& s : out->stages)
        if (s.name == tok[1] && s.vertex == vertex)
          return Fail(line, "stage '" + std::string(tok[1]) + "' defined twice");
      // The body starts on the next line, hence line + 1. stage points into the vector, so it is
      // re-taken after every push_back.
      out->stages.push_back(Stage{std::string(tok[1]), vertex, line + 1, std::string()});
      stage = &out->stages.back();
      ended = false;
      continue;
    }
    if (stage) {
      stage->body.append(text);
      stage->body += '\n';
    } else if (ended || !out->stages.empty()) {
      if (!Tokens(text).empty()) return Fail(line, "text after '@end'");
    } else if (!HeaderLine(line, text, out)) {
      return false;
    }
  }
  if (!sawVersion_) return Fail(line > 0 ? line : 1, "not an effect of this system: no 'effect 1' line");
  if (out->techniques.empty()) return Fail(line, "no technique");
  for (const Technique& t : out->techniques) {
    if (t.passes.empty()) return Fail(line, "technique '" + t.name + "' has no pass");
    for (const Pass& p : t.passes) {
      bool v = false, f = false;
      for (const Stage& s : out->stages) {
        v = v || (s.vertex && s.name == p.vertex);
        f = f || (!s.vertex && s.name == p.fragment);
      }
      // The error cites the pass line, where the unknown stage name was written.
      if (!v) return Fail(p.line, "no vertex stage '" + p.vertex + "'");
      if (!f) return Fail(p.line, "no fragment stage '" + p.fragment + "'");
    }
  }
  return true;
}

// GLSL types for the uniform declarations. The final return is reached only by a value outside the
// enum.
const char* GlslType(ParamType t) {
  switch (t) {
    case ParamType::Float1: return "float";
    case ParamType::Float2: return "vec2";
    case ParamType::Float3: return "vec3";
    case ParamType::Float4: return "vec4";
    case ParamType::Matrix: return "mat4";
    case ParamType::Texture: return "sampler2D";
  }
  return "float";
}

// The byte size each type stores. It is SetValue's upper bound and SetVector's copy size; textures
// store no bytes.
UINT ParamBytes(ParamType t) {
  switch (t) {
    case ParamType::Float1: return 4;
    case ParamType::Float2: return 8;
    case ParamType::Float3: return 12;
    case ParamType::Float4: return 16;
    case ParamType::Matrix: return 64;
    case ParamType::Texture: return 0;
  }
  return 0;
}

// Builds the stage: version line, then one #define per macro until a null Name, then the clip
// function for vertex stages, then a uniform for every parameter, then #line and the body.
// {"FOG","1"} becomes "#define FOG 1". A null Definition leaves the macro empty.
std::string StageSource(const ParsedEffect& fx, const Stage& stage, const D3DXMACRO* defines) {
  std::string s = "#version 330 core\n";
  if (defines) {
    for (const D3DXMACRO* d = defines; d->Name; ++d) {
      s += "#define ";
      s += d->Name;
      s += ' ';
      if (d->Definition) s += d->Definition;
      s += '\n';
    }
  }
  if (stage.vertex) {
    s += qv::kGlslClipFunction;
    s += '\n';
  }
  for (const Param& p : fx.params) {
    s += "uniform ";
    s += GlslType(p.type);
    s += ' ';
    s += p.name;
    s += ";\n";
  }
  s += "#line " + std::to_string(stage.firstLine) + "\n";
  s += stage.body;
  return s;
}

// Run has checked every pass's stages, so Link never gets null from here.
const Stage* FindStage(const ParsedEffect& fx, const std::string& name, bool vertex) {
  for (const Stage& s : fx.stages)
    if (s.vertex == vertex && s.name == name) return &s;
  return nullptr;
}

// Copies the text with its closing NUL into a new buffer. With errors null it does nothing. If the
// buffer cannot be made, *errors stays null and the failure code returns, which callers ignore.
HRESULT MakeErrors(const std::string& text, LPD3DXBUFFER* errors) {
  if (!errors) return D3D_OK;
  *errors = nullptr;
  LPD3DXBUFFER buffer = nullptr;
  const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), &buffer);
  if (FAILED(hr)) return hr;
  std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
  *errors = buffer;
  return D3D_OK;
}

// Holds a device reference and a shared-program reference for its whole life. Pointers into fx_'s
// vectors (current_, activePass_, Technique* handles) stay valid because no vector is resized
// after construction.
class Effect final : public ID3DXEffect {
 public:
  Effect(IDirect3DDevice9* device, ParsedEffect fx)
      : device_(device), shared_(qv::D3dxDeviceShared::Acquire(device)), fx_(std::move(fx)) {
    device_->AddRef();
    // Run guarantees at least one technique; the first one is current until SetTechnique.
    current_ = &fx_.techniques[0];
  }

  // Links every pass; false with *log on the first failure.
  bool Link(const D3DXMACRO* defines, const std::string& name, std::string* log) {
    for (Technique& t : fx_.techniques) {
      for (Pass& p : t.passes) {
        const Stage* vs = FindStage(fx_, p.vertex, true);
        const Stage* fs = FindStage(fx_, p.fragment, false);
        std::string glLog;
        // A result of 0 means compiling or linking failed, with the GL message in glLog.
        p.program = shared_->Program(StageSource(fx_, *vs, defines), StageSource(fx_, *fs, defines),
                                     &glLog);
        if (p.program == 0) {
          *log = name + ": technique '" + t.name + "', pass '" + p.name + "' (vertex '" +
                 p.vertex + "', fragment '" + p.fragment + "'): " + glLog;
          return false;
        }
        // A location of -1 marks a uniform the program dropped; Upload skips it.
        p.locations.resize(fx_.params.size());
        for (size_t i = 0; i < fx_.params.size(); ++i)
          p.locations[i] = glGetUniformLocation(p.program, fx_.params[i].name.c_str());
      }
    }
    return true;
  }

  ULONG AddRef() override { return ++refs_; }
  // Reaching 0 deletes the effect; the private destructor leaves Release as the only way.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // The handle is the technique's stored name, valid while the effect lives.
  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    Technique* t = FindTechnique(name);
    return t ? t->name.c_str() : nullptr;
  }

  HRESULT ValidateTechnique(D3DXHANDLE technique) override {
    if (!FindTechnique(technique)) return D3DERR_INVALIDCALL;
    if (qv::ConsumeFault(qv::FaultPoint::Validate)) return E_FAIL;
    return D3D_OK;
  }

  HRESULT SetTechnique(D3DXHANDLE technique) override {
    Technique* t = FindTechnique(technique);
    if (!t) return D3DERR_INVALIDCALL;
    current_ = t;
    return D3D_OK;
  }

  D3DXHANDLE GetCurrentTechnique() override { return current_->name.c_str(); }

  // bytes may be fewer than the type's size, and the rest keep their old values: 8 bytes into a
  // float4 replace x and y only.
  HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) override {
    Param* p = FindParam(parameter);
    if (!p || !data || p->type == ParamType::Texture || bytes > ParamBytes(p->type))
      return D3DERR_INVALIDCALL;
    std::memcpy(p->values, data, bytes);
    return Changed(*p);
  }

  // Writes only the first float; a float3 keeps its y and z.
  HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) override {
    Param* p = FindParam(parameter);
    if (!p || p->type == ParamType::Texture || p->type == ParamType::Matrix)
      return D3DERR_INVALIDCALL;
    p->values[0] = value;
    return Changed(*p);
  }

  // Copies ParamBytes floats' worth from x onward, so a float2 takes x and y and ignores z and w.
  HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* value) override {
    Param* p = FindParam(parameter);
    if (!p || !value || p->type == ParamType::Texture || p->type == ParamType::Matrix)
      return D3DERR_INVALIDCALL;
    std::memcpy(p->values, &value->x, ParamBytes(p->type));
    return Changed(*p);
  }

  HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override {
    Param* p = FindParam(parameter);
    if (!p || !matrix || p->type != ParamType::Matrix) return D3DERR_INVALIDCALL;
    std::memcpy(p->values, &matrix->m[0][0], 64);
    return Changed(*p);
  }

  // AddRef comes before Release so that setting the texture already held cannot free it in
  // between.
  HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override {
    Param* p = FindParam(parameter);
    if (!p || p->type != ParamType::Texture) return D3DERR_INVALIDCALL;
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    return Changed(*p);
  }

  // Flags are ignored. Writes the current technique's pass count.
  HRESULT Begin(UINT* passes, DWORD /*flags*/) override {
    if (begun_) End();  // a caller that returned early must not lock the effect for good
    begun_ = true;
    if (passes) *passes = static_cast<UINT>(current_->passes.size());
    return D3D_OK;
  }

  // Ends any active pass first. Then it installs this pass's program, binds each texture parameter
  // to its unit with its sampler options, and uploads every parameter.
  HRESULT BeginPass(UINT pass) override {
    if (!begun_ || pass >= current_->passes.size()) return D3DERR_INVALIDCALL;
    if (activePass_) EndPass();
    activePass_ = &current_->passes[pass];
    // EndPass sets the override back to 0.
    qv::GlDeviceSetProgramOverride(device_, activePass_->program);
    for (const Param& p : fx_.params) {
      if (p.type != ParamType::Texture) continue;
      device_->SetTexture(static_cast<DWORD>(p.unit), p.texture);
      const DWORD unit = static_cast<DWORD>(p.unit);
      if (p.sampler.minMag) {
        device_->SetSamplerState(unit, D3DSAMP_MINFILTER, p.sampler.minMag);
        device_->SetSamplerState(unit, D3DSAMP_MAGFILTER, p.sampler.minMag);
      }
      if (p.sampler.setMip) device_->SetSamplerState(unit, D3DSAMP_MIPFILTER, p.sampler.mip);
      if (p.sampler.address) {
        device_->SetSamplerState(unit, D3DSAMP_ADDRESSU, p.sampler.address);
        device_->SetSamplerState(unit, D3DSAMP_ADDRESSV, p.sampler.address);
      }
    }
    // glUniform* writes to the program in use, so the pass's program is made current for the
    // uploads.
    qv::ScopedGlProgram use(activePass_->program);
    for (size_t i = 0; i < fx_.params.size(); ++i) Upload(fx_.params[i], activePass_->locations[i]);
    return D3D_OK;
  }

  // Setters already upload at once inside a pass, so nothing is left to commit.
  HRESULT CommitChanges() override { return begun_ ? D3D_OK : D3DERR_INVALIDCALL; }

  HRESULT EndPass() override {
    if (!activePass_) return D3DERR_INVALIDCALL;
    activePass_ = nullptr;
    qv::GlDeviceSetProgramOverride(device_, 0);
    return D3D_OK;
  }

  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    if (activePass_) EndPass();
    begun_ = false;
    return D3D_OK;
  }

 private:
  // Closes any open Begin, then releases held textures, the shared programs and, last, the device.
  ~Effect() override {
    if (begun_) End();
    for (Param& p : fx_.params)
      if (p.texture) p.texture->Release();
    shared_->Release();
    device_->Release();
  }

  // Compares the pointer first, so handles from GetTechniqueByName match. It then compares text,
  // so plain names work too.
  Technique* FindTechnique(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    for (Technique& t : fx_.techniques)
      if (t.name.c_str() == handle) return &t;
    for (Technique& t : fx_.techniques)
      if (t.name == handle) return &t;
    return nullptr;
  }

  // Matches by string content, so a parameter handle is just its name.
  Param* FindParam(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    for (Param& p : fx_.params)
      if (p.name == handle) return &p;
    return nullptr;
  }

  // Inside a pass a change reaches the program at once.
  HRESULT Changed(const Param& p) {
    if (!activePass_) return D3D_OK;
    // A texture change only rebinds the unit; the sampler uniform already holds that unit from
    // BeginPass.
    if (p.type == ParamType::Texture) {
      device_->SetTexture(static_cast<DWORD>(p.unit), p.texture);
      return D3D_OK;
    }
    // p is an element of fx_.params in every caller (each passes the result of FindParam), so this
    // gives its index.
    const size_t index = static_cast<size_t>(&p - fx_.params.data());
    qv::ScopedGlProgram use(activePass_->program);
    Upload(p, activePass_->locations[index]);
    return D3D_OK;
  }

  static void Upload(const Param& p, GLint location) {
    if (location < 0) return;
    switch (p.type) {
      case ParamType::Float1: glUniform1fv(location, 1, p.values); break;
      case ParamType::Float2: glUniform2fv(location, 1, p.values); break;
      case ParamType::Float3: glUniform3fv(location, 1, p.values); break;
      case ParamType::Float4: glUniform4fv(location, 1, p.values); break;
      // Row-major D3D storage read as rows: GLSL v * M is D3D's v x M.
      case ParamType::Matrix: glUniformMatrix4fv(location, 1, GL_TRUE, p.values); break;
      // A sampler uniform takes the unit number, not the texture.
      case ParamType::Texture: glUniform1i(location, p.unit); break;
    }
  }

  // The first reference belongs to whoever created the effect.
  ULONG refs_ = 1;
  IDirect3DDevice9* device_;
  qv::D3dxDeviceShared* shared_;
  ParsedEffect fx_;
  Technique* current_ = nullptr;
  Pass* activePass_ = nullptr;
  bool begun_ = false;
};

// Nulls both outputs, then parses, builds the effect and links it. Parse and link errors both
// return E_FAIL with their message in *errors. A failed link frees the effect through its only
// reference.
HRESULT CreateNamed(LPDIRECT3DDEVICE9 device, std::string_view text, const std::string& name,
                    const D3DXMACRO* defines, LPD3DXEFFECT* effect, LPD3DXBUFFER* errors) {
  if (errors) *errors = nullptr;
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  if (qv::ConsumeFault(qv::FaultPoint::Create)) return D3DERR_OUTOFVIDEOMEMORY;
  ParsedEffect fx;
  Parser parser(text, name);
  if (!parser.Run(&fx)) {
    MakeErrors(parser.Error(), errors);
    return E_FAIL;
  }
  Effect* created = new Effect(device, std::move(fx));
  std::string log;
  if (!created->Link(defines, name, &log)) {
    created->Release();
    MakeErrors(log, errors);
    return E_FAIL;
  }
  *effect = created;
  return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 device, const void* source, UINT length,
                         const D3DXMACRO* defines, LPD3DXINCLUDE /*include*/, DWORD /*flags*/,
                         LPD3DXEFFECTPOOL /*pool*/, LPD3DXEFFECT* effect, LPD3DXBUFFER* errors) {
  if (!source && length > 0) {
    if (effect) *effect = nullptr;
    if (errors) *errors = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // The text is only viewed during this call; stage bodies and names are copied into strings, so
  // source need not outlive it.
  const std::string_view text(static_cast<const char*>(source), source ? length : 0);
  return CreateNamed(device, text, "memory", defines, effect, errors);
}

// Converts the path to UTF-8, which also names the file in error messages, and reads the whole
// file. Returns D3DERR_NOTFOUND if it cannot be opened and E_FAIL on a read error.
HRESULT D3DXCreateEffectFromFileW(LPDIRECT3DDEVICE9 device, LPCWSTR path,
                                  const D3DXMACRO* defines, LPD3DXINCLUDE /*include*/,
                                  DWORD /*flags*/, LPD3DXEFFECTPOOL /*pool*/,
                                  LPD3DXEFFECT* effect, LPD3DXBUFFER* errors) {
  if (effect) *effect = nullptr;
  if (errors) *errors = nullptr;
  if (!path || !effect) return D3DERR_INVALIDCALL;
  const std::string name = qv::Utf8FromWide(path);
  FILE* file = qv::FOpen(name.c_str(), "rb");
  if (!file) {
    MakeErrors(name + ": error: cannot open the effect file", errors);
    return D3DERR_NOTFOUND;
  }
  std::string text;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  // fread returns 0 both at end of file and on error; ferror tells them apart.
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) {
    MakeErrors(name + ": error: cannot read the effect file", errors);
    return E_FAIL;
  }
  return CreateNamed(device, text, name, defines, effect, errors);
}
