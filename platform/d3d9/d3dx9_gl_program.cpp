/*
 * Compiles and links GLSL vertex/fragment pairs, and keeps one heap record per device that caches
 * linked programs by their source text. Acquire finds or creates the record in a process-wide map
 * and counts its holders. Release drops a holder and, at zero, erases the map entry and deletes
 * the record, whose destructor deletes every cached program, so a GL context must be current then.
 * ScopedGlProgram binds a program for one scope and then puts back the one bound before.
 */
#include "platform/d3d9/d3dx9_gl_program.h"

#include <epoxy/gl.h>

#include <vector>

namespace qv {

namespace {

// Reads the log length first; zero or less gives an empty string. The buffer is one longer and
// zero-filled, so it stays terminated whatever the driver writes. Trailing newlines and blanks are
// trimmed.
std::string InfoLog(unsigned object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  if (program) {
    glGetProgramInfoLog(object, length, nullptr, text.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, text.data());
  }
  std::string log(text.data());
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
  return log;
}

// Returns the compiled shader or 0. On failure the shader object is deleted and *log, when given,
// names the stage before the compiler text.
unsigned CompileStage(GLenum kind, const std::string& source, std::string* log) {
  const unsigned shader = glCreateShader(kind);
  if (shader == 0) {
    if (log) *log = "cannot create a GL shader object (no current context?)";
    return 0;
  }
  const char* text = source.c_str();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log) {
      *log = (kind == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ");
      *log += InfoLog(shader, false);
    }
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Allocated once and never freed, so records released during static destruction still find the
// map.
std::unordered_map<IDirect3DDevice9*, D3dxDeviceShared*>& Records() {
  static auto* records = new std::unordered_map<IDirect3DDevice9*, D3dxDeviceShared*>();
  return *records;
}

}  // namespace

unsigned CompileGlProgram(const std::string& vertex, const std::string& fragment,
                          std::string* log) {
  const unsigned vs = CompileStage(GL_VERTEX_SHADER, vertex, log);
  if (vs == 0) return 0;
  const unsigned fs = CompileStage(GL_FRAGMENT_SHADER, fragment, log);
  if (fs == 0) {
    glDeleteShader(vs);
    return 0;
  }
  const unsigned program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The linked program keeps what it needs, so the shaders are detached and deleted before the
  // link status is even checked.
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log) *log = "link: " + InfoLog(program, true);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

D3dxDeviceShared* D3dxDeviceShared::Acquire(IDirect3DDevice9* device) {
  auto& records = Records();
  auto it = records.find(device);
  D3dxDeviceShared* shared = nullptr;
  if (it == records.end()) {
    shared = new D3dxDeviceShared(device);
    records.emplace(device, shared);
  } else {
    shared = it->second;
  }
  // refs_ starts at 0, so the first Acquire leaves it at 1; each later Acquire of the same device
  // shares the record.
  ++shared->refs_;
  return shared;
}

void D3dxDeviceShared::Release() {
  if (--refs_ > 0) return;
  Records().erase(device_);
  delete this;
}

D3dxDeviceShared::~D3dxDeviceShared() {
  // A program still current from the last draw would only be flagged for deletion and freed at
  // the next switch, leaving a name that nobody may select again: unbind it first.
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  for (auto& entry : programs_) {
    if (static_cast<GLint>(entry.second) == current) glUseProgram(0);
    glDeleteProgram(entry.second);
  }
}

unsigned D3dxDeviceShared::Program(const std::string& vertex, const std::string& fragment,
                                   std::string* log) {
  // The key joins both texts around a separator byte, so text moved from one stage to the other
  // gives a different key. A cache hit returns at once and leaves *log untouched.
  std::string key;
  key.reserve(vertex.size() + fragment.size() + 1);
  key += vertex;
  key += '\x01';  // cannot occur in GLSL text
  key += fragment;
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second;
  const unsigned program = CompileGlProgram(vertex, fragment, log);
  if (program != 0) programs_.emplace(std::move(key), program);
  return program;
}

ScopedGlProgram::ScopedGlProgram(unsigned program) {
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous_);
  if (previous_ != 0) {
    // A deleted program lives only while current: switching away frees its name, and
    // selecting it again would raise GL_INVALID_VALUE. Put back no program instead.
    GLint deleted = GL_FALSE;
    glGetProgramiv(static_cast<GLuint>(previous_), GL_DELETE_STATUS, &deleted);
    if (deleted == GL_TRUE) previous_ = 0;
  }
  // When the requested program is already current, nothing is bound here and the destructor binds
  // nothing either.
  if (static_cast<unsigned>(previous_) != program) {
    glUseProgram(program);
    changed_ = true;
  }
}

ScopedGlProgram::~ScopedGlProgram() {
  if (changed_) glUseProgram(static_cast<unsigned>(previous_));
}

}  // namespace qv
