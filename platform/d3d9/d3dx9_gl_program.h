#pragma once
// GL programs of the D3DX objects (effects, sprites, fonts) and the record
// they share per device: linked programs cached by their source text, so an
// effect compiled again from the same text (the terrain recompiles on every
// edit) links nothing new. Internal to platform/d3d9.
#include <string>
#include <unordered_map>

#include "platform/d3d9/d3d9.h"

namespace qv {

// Compiles and links a GLSL 3.30 vertex/fragment pair. Returns the program,
// or 0 with *log holding the compiler's or linker's text (stage named).
unsigned CompileGlProgram(const std::string& vertex, const std::string& fragment,
                          std::string* log);

// One per device while any D3DX object of that device lives. Every holder
// also holds a device reference, so the device pointer stays a valid key.
// Programs are deleted with the record, with the device's GL context current.
class D3dxDeviceShared {
 public:
  static D3dxDeviceShared* Acquire(IDirect3DDevice9* device);
  void Release();

  // The linked program of this source pair, compiled on first request.
  // Failed pairs are not cached (their text is reported each time).
  unsigned Program(const std::string& vertex, const std::string& fragment, std::string* log);

  IDirect3DDevice9* Device() const { return device_; }

 private:
  explicit D3dxDeviceShared(IDirect3DDevice9* device) : device_(device) {}
  ~D3dxDeviceShared();
  IDirect3DDevice9* device_;
  int refs_ = 0;
  std::unordered_map<std::string, unsigned> programs_;
};

// Sets uniforms of a program that the device may not have bound: restores
// the previously bound program on destruction, so the device's record of GL
// state stays true (no program when that one had been deleted while current).
class ScopedGlProgram {
 public:
  explicit ScopedGlProgram(unsigned program);
  ~ScopedGlProgram();
  ScopedGlProgram(const ScopedGlProgram&) = delete;
  ScopedGlProgram& operator=(const ScopedGlProgram&) = delete;

 private:
  int previous_ = 0;
  bool changed_ = false;
};

}  // namespace qv
