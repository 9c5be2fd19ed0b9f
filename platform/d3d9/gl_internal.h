#pragma once
// Internal classes of the GL device: resources, programs and the device itself. Only the
// platform/d3d9 sources include this.
#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace qv::gl {

class Device;

constexpr int kMaxStreams = 8;
constexpr int kMaxStages = 8;
constexpr int kMaxConstants = 256;
constexpr int kRenderStateCount = 256;
constexpr int kStageStateCount = 33;
constexpr int kSamplerStateCount = 14;
constexpr int kMaxElements = 16;
constexpr int kScratchTextureUnit = 8;  // uploads bind here, leaving the stage units alone

// Drops GL errors left by earlier calls (other code shares the context), so that a creation
// that checks glGetError afterwards sees only its own. Bounded: a lost context may keep
// reporting.
inline void DiscardGlErrors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Every object a device creates. The device keeps a list of the live ones so that it can orphan
// them when it goes first, and clears its bindings when one of them goes.
class DeviceChild {
 public:
  explicit DeviceChild(Device* device);
  virtual ~DeviceChild();
  Device* OwnerDevice() const { return device_; }
  // The device is going: release GL objects, forget it.
  virtual void OnDeviceGone() = 0;
  bool IsDefaultPool() const { return defaultPool_; }

 protected:
  HRESULT GetDeviceRef(IDirect3DDevice9** device);
  Device* device_;
  bool defaultPool_ = false;

 private:
  friend class Device;
  size_t registryIndex_ = 0;
};

template <class Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ULONG refs_ = 1;
};

// A buffer (vertex or index): a CPU copy that Lock hands out and Unlock uploads.
class BufferStore {
 public:
  ~BufferStore();
  bool Allocate(UINT size);
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, bool dynamic,
               bool faultable = true);
  HRESULT Unlock(GLuint name);
  uint8_t* Bytes() const { return bytes_; }
  UINT Size() const { return size_; }
  bool IsLocked() const { return locked_; }

 private:
  uint8_t* bytes_ = nullptr;
  UINT size_ = 0;
  bool locked_ = false;
  bool discard_ = false;
  UINT lockOffset_ = 0;
  UINT lockSize_ = 0;
};

class VertexBuffer final : public Counted<IDirect3DVertexBuffer9>, public DeviceChild {
 public:
  VertexBuffer(Device* device, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBuffer() override;
  bool Init(UINT length);
  void OnDeviceGone() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  GLuint Name() const { return name_; }
  UINT Size() const { return store_.Size(); }
  // The device's own discard lock of the first size bytes (never an injected fault).
  void* LockForDevice(UINT size);

 private:
  BufferStore store_;
  GLuint name_ = 0;
  DWORD usage_;
  DWORD fvf_;
  D3DPOOL pool_;
};

class IndexBuffer final : public Counted<IDirect3DIndexBuffer9>, public DeviceChild {
 public:
  IndexBuffer(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IndexBuffer() override;
  bool Init(UINT length);
  void OnDeviceGone() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  GLuint Name() const { return name_; }
  UINT IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }
  UINT IndexCount() const { return store_.Size() / IndexSize(); }
  // The largest index in [first, first + count).
  uint32_t MaxIndex(UINT first, UINT count) const;
  // The largest index in the whole buffer, as of the last Unlock.
  uint32_t MaxIndexOverall() const { return maxIndex_; }

 private:
  BufferStore store_;
  GLuint name_ = 0;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  uint32_t maxIndex_ = 0;
};

class Texture final : public Counted<IDirect3DTexture9>, public DeviceChild {
 public:
  Texture(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~Texture() override;
  HRESULT Init(UINT width, UINT height, UINT levels);
  void OnDeviceGone() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  GLuint Name() const { return name_; }
  D3DPOOL Pool() const { return pool_; }
  DWORD Usage() const { return usage_; }
  D3DFORMAT Format() const { return format_; }
  UINT LevelWidth(UINT level) const { return levels_[level].width; }
  UINT LevelHeight(UINT level) const { return levels_[level].height; }
  const uint8_t* LevelBytes(UINT level) const { return levels_[level].bytes; }
  // Uploads width x height texels (rows pitch bytes apart, top row first) into a level.
  void UploadLevel(UINT level, const uint8_t* bytes, UINT pitch);
  void GenerateMipmaps();

 private:
  struct Level {
    UINT width = 0, height = 0;
    uint8_t* bytes = nullptr;  // CPU copy for lockable pools, else null
    bool locked = false;
  };
  std::vector<Level> levels_;
  GLuint name_ = 0;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
};

// A vertex element resolved to a GL attribute.
struct GlElement {
  int stream;
  int offset;
  GLuint location;
  GLint size;  // components, or GL_BGRA for D3DCOLOR
  GLenum type;
  GLboolean normalized;
  int bytes;
};

struct VertexLayout {
  GlElement elements[kMaxElements];
  int count = 0;
  bool pretransformed = false;  // position is XYZRHW screen space
  // Resolves D3D elements (ended by stream 0xFF); false for what the device cannot feed.
  bool FromElements(const D3DVERTEXELEMENT9* decl, std::string* why);
  bool FromFvf(DWORD fvf);
  int StreamBytesNeeded(int stream) const;  // end of the last element of a stream
};

class VertexDeclaration final : public Counted<IDirect3DVertexDeclaration9>, public DeviceChild {
 public:
  VertexDeclaration(Device* device, const VertexLayout& layout)
      : DeviceChild(device), layout_(layout) {}
  void OnDeviceGone() override { device_ = nullptr; }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
  const VertexLayout& Layout() const { return layout_; }

 private:
  VertexLayout layout_;
};

// A linked program with the uniforms the device feeds.
struct Program {
  GLuint id = 0;
  GLint worldViewProj = -1;
  GLint pretransformed = -1;
  GLint viewportRect = -1;
  GLint pixelOffset = -1;
  GLint constants = -1;
  int constantCount = 0;
  GLint hasTexture = -1;
  GLint colorStage = -1;
  GLint alphaStage = -1;
  GLint textureFactor = -1;
  // Versions of the device state last uploaded into this program.
  uint64_t transformVersion = 0;
  uint64_t constantVersion = 0;
  uint64_t stageVersion = 0;
  uint64_t viewportVersion = 0;

  // Links vertexSource with the device's fragment stage; false with the log in *log.
  bool Build(const std::string& vertexSource, GLuint fragmentShader, std::string* log);
  void Destroy();
};

class VertexShader final : public Counted<IDirect3DVertexShader9>, public DeviceChild {
 public:
  explicit VertexShader(Device* device) : DeviceChild(device) {}
  ~VertexShader() override;
  void OnDeviceGone() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
  Program& GetProgram() { return program_; }

 private:
  Program program_;
};

// GLSL of the device's own stages.
extern const char* const kFragmentStageSource;
extern const char* const kFixedFunctionVertexSource;
GLuint CompileShader(GLenum kind, const std::string& source, std::string* log);

// The code buffer that D3DXAssembleShader makes and CreateVertexShader reads:
// [version token][kCodeTag][byte length of the GLSL, NUL included][GLSL, padded][end token].
constexpr DWORD kCodeTag = 0x4C47'5651;  // "QVGL"
constexpr DWORD kCodeEnd = 0x0000FFFF;
// The GLSL of a code buffer, or null when it is not one of ours.
const char* GlslFromCode(const DWORD* code);

}  // namespace qv::gl
