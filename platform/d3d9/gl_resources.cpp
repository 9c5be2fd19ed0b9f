// Buffers, textures, declarations and shaders of the GL device.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/gl_device_impl.h"

namespace qv::gl {

// ---- DeviceChild ----------------------------------------------------------------------------

DeviceChild::DeviceChild(Device* device) : device_(device) { device_->Register(this); }

// OnDeviceGone clears device_, so a child the device has already orphaned skips Unregister and
// never calls into that device.
DeviceChild::~DeviceChild() {
  if (device_) device_->Unregister(this);
}

// The out pointer is written before device_ is checked, so an orphaned child hands back null
// together with D3DERR_INVALIDCALL. On success the caller owns the one reference added here.
HRESULT DeviceChild::GetDeviceRef(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  if (!device_) return D3DERR_INVALIDCALL;
  device_->AddRef();
  return D3D_OK;
}

// ---- BufferStore ----------------------------------------------------------------------------

BufferStore::~BufferStore() { std::free(bytes_); }

// calloc zero-fills, so a buffer read before its first write yields zeros. size_ stays 0 when the
// allocation fails.
bool BufferStore::Allocate(UINT size) {
  bytes_ = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!bytes_) return false;
  size_ = size;
  return true;
}

// The checks run in order: null out pointer, already locked or offset past the end, then the
// range. Size 0 means "to the end". With size_ 100 and offset 40, size 0 becomes 60, while size 70
// fails because 70 > 100 - 40. Comparing against size_ - offset avoids the overflow that offset +
// size could hit.
HRESULT BufferStore::Lock(UINT offset, UINT size, void** data, DWORD flags, bool dynamic,
                          bool faultable) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (locked_ || offset > size_) return D3DERR_INVALIDCALL;
  if (size == 0) size = size_ - offset;
  if (size > size_ - offset) return D3DERR_INVALIDCALL;
  // A fault is consumed only after every argument check passes, so invalid calls still fail on
  // their own and do not use up an injected fault.
  if (faultable && ConsumeFault(FaultPoint::Lock)) return D3DERR_INVALIDCALL;
  locked_ = true;
  // Discard hands out memory the GPU is done with: orphaning the GL store at Unlock does that.
  discard_ = dynamic && (flags & D3DLOCK_DISCARD) != 0;
  // A read-only lock records an empty range, so its Unlock uploads nothing unless the lock was a
  // discard.
  lockOffset_ = (flags & D3DLOCK_READONLY) ? 0 : offset;
  lockSize_ = (flags & D3DLOCK_READONLY) ? 0 : size;
  *data = bytes_ + offset;
  return D3D_OK;
}

// Unlock always clears the lock first. With no GL buffer (name 0) or nothing written, it stops
// there. A discard, or a write covering the whole buffer, respecifies the store from the full CPU
// copy. Any other write sends only the locked range: with size_ 256, offset 64 and size 32, that
// is 32 bytes at 64.
HRESULT BufferStore::Unlock(GLuint name) {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (name == 0 || (lockSize_ == 0 && !discard_)) return D3D_OK;
  // The copy-write target leaves the array and element bindings (VAO state) alone.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  if (discard_ || (lockOffset_ == 0 && lockSize_ == size_)) {
    glBufferData(GL_COPY_WRITE_BUFFER, size_, bytes_, discard_ ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, bytes_ + lockOffset_);
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return D3D_OK;
}

// Errors left by earlier calls are dropped first, so the final glGetError reflects only this
// creation. The storage starts without data; contents arrive at the first Unlock.
static bool CreateGlBuffer(GLuint* name, UINT size, bool dynamic) {
  DiscardGlErrors();
  glGenBuffers(1, name);
  if (*name == 0) return false;
  glBindBuffer(GL_COPY_WRITE_BUFFER, *name);
  glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

// ---- VertexBuffer ---------------------------------------------------------------------------

VertexBuffer::VertexBuffer(Device* device, DWORD usage, DWORD fvf, D3DPOOL pool)
    : DeviceChild(device), usage_(usage), fvf_(fvf), pool_(pool) {
  defaultPool_ = pool == D3DPOOL_DEFAULT;
}

// The GL buffer is deleted only while the device is known; once orphaned, OnDeviceGone has already
// deleted it and zeroed name_.
VertexBuffer::~VertexBuffer() {
  if (device_ && name_) glDeleteBuffers(1, &name_);
}

// The CPU copy is allocated first, then a GL buffer of the same length. Dynamic usage selects
// GL_STREAM_DRAW for the initial store.
bool VertexBuffer::Init(UINT length) {
  return store_.Allocate(length) &&
         CreateGlBuffer(&name_, length, (usage_ & D3DUSAGE_DYNAMIC) != 0);
}

// Deleting here, while the device still exists, and zeroing name_ make later Unlocks skip the
// upload and the destructor skip the delete.
void VertexBuffer::OnDeviceGone() {
  if (name_) glDeleteBuffers(1, &name_);
  name_ = 0;
  device_ = nullptr;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  return store_.Lock(offset, size, data, flags, (usage_ & D3DUSAGE_DYNAMIC) != 0);
}

HRESULT VertexBuffer::Unlock() { return store_.Unlock(name_); }

// This is passed as dynamic even for a static buffer, so the Unlock that follows always
// respecifies the whole store with GL_STREAM_DRAW. Injected faults are off. The result is null
// when the lock fails, for example when the buffer is already locked or size exceeds Size().
void* VertexBuffer::LockForDevice(UINT size) {
  void* data = nullptr;
  store_.Lock(0, size, &data, D3DLOCK_DISCARD, true, false);
  return data;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage_, pool_, store_.Size(), fvf_};
  return D3D_OK;
}

// ---- IndexBuffer ----------------------------------------------------------------------------

IndexBuffer::IndexBuffer(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceChild(device), usage_(usage), format_(format), pool_(pool) {
  defaultPool_ = pool == D3DPOOL_DEFAULT;
}

IndexBuffer::~IndexBuffer() {
  if (device_ && name_) glDeleteBuffers(1, &name_);
}

bool IndexBuffer::Init(UINT length) {
  return store_.Allocate(length) &&
         CreateGlBuffer(&name_, length, (usage_ & D3DUSAGE_DYNAMIC) != 0);
}

void IndexBuffer::OnDeviceGone() {
  if (name_) glDeleteBuffers(1, &name_);
  name_ = 0;
  device_ = nullptr;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  return store_.Lock(offset, size, data, flags, (usage_ & D3DUSAGE_DYNAMIC) != 0);
}

// Every successful Unlock rescans the whole buffer, read-only locks included, so MaxIndexOverall
// costs nothing at draw time. The scan itself grows with the index count.
HRESULT IndexBuffer::Unlock() {
  HRESULT hr = store_.Unlock(name_);
  if (hr == D3D_OK) maxIndex_ = MaxIndex(0, IndexCount());
  return hr;
}

// The scan reads the CPU copy, never the GL store. It starts from 0, so an empty range yields 0.
// For 16-bit indices {3, 7, 2}, first 1 and count 2 give 7. It expects first + count to be at most
// IndexCount().
uint32_t IndexBuffer::MaxIndex(UINT first, UINT count) const {
  uint32_t highest = 0;
  if (format_ == D3DFMT_INDEX32) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(store_.Bytes()) + first;
    for (UINT i = 0; i < count; ++i) highest = std::max(highest, p[i]);
  } else {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(store_.Bytes()) + first;
    for (UINT i = 0; i < count; ++i) highest = std::max<uint32_t>(highest, p[i]);
  }
  return highest;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, store_.Size()};
  return D3D_OK;
}

// ---- Texture --------------------------------------------------------------------------------

Texture::Texture(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceChild(device), usage_(usage), format_(format), pool_(pool) {
  defaultPool_ = pool == D3DPOOL_DEFAULT;
}

// The CPU copies are freed unconditionally; the GL texture is deleted only while the device is
// known.
Texture::~Texture() {
  for (Level& level : levels_) std::free(level.bytes);
  if (device_ && name_) glDeleteTextures(1, &name_);
}

// The full chain halves each side down to 1 until both reach 1. For 256x64 the levels are 256x64,
// 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, giving chain = 9.
HRESULT Texture::Init(UINT width, UINT height, UINT levels) {
  UINT chain = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
    ++chain;
  // A texture that makes its own mipmaps shows one level to the caller.
  if (usage_ & D3DUSAGE_AUTOGENMIPMAP) levels = pool_ == D3DPOOL_DEFAULT ? chain : 1;
  // A request of 0 levels means the full chain; a request above it is refused.
  if (levels == 0) levels = chain;
  if (levels > chain) return D3DERR_INVALIDCALL;
  // Only lockable textures keep CPU copies, always 4 bytes per texel whatever the format. A
  // default-pool, non-dynamic level keeps null bytes, so LockRect refuses it and glTexImage2D
  // leaves its storage undefined.
  const bool lockable = pool_ != D3DPOOL_DEFAULT || (usage_ & D3DUSAGE_DYNAMIC) != 0;
  levels_.resize(levels);
  UINT w = width, h = height;
  for (Level& level : levels_) {
    level.width = w;
    level.height = h;
    if (lockable) {
      level.bytes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * h, 4));
      // Levels allocated before a failure stay in levels_, and the destructor frees them.
      if (!level.bytes) return E_OUTOFMEMORY;
    }
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  // System-memory and scratch textures get no GL name. With name_ 0, UnlockRect, UploadLevel and
  // GenerateMipmaps skip all GL work.
  if (pool_ == D3DPOOL_SYSTEMMEM || pool_ == D3DPOOL_SCRATCH) return D3D_OK;  // never sampled

  DiscardGlErrors();
  glGenTextures(1, &name_);
  // Work on the scratch unit leaves the textures bound to the stage units as they were.
  glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // A maximum level of levels - 1 keeps the texture complete with only the levels allocated here.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  // X8R8G8B8 has an unused byte where alpha would be, so its alpha is swizzled to one and always
  // samples as opaque.
  if (format_ == D3DFMT_X8R8G8B8) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  for (UINT i = 0; i < levels; ++i) {
    // Little-endian A8R8G8B8 texels lie in memory as B, G, R, A, which GL_BGRA with unsigned bytes
    // reads directly.
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8,
                 static_cast<GLsizei>(levels_[i].width), static_cast<GLsizei>(levels_[i].height),
                 0, GL_BGRA, GL_UNSIGNED_BYTE, levels_[i].bytes);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // Any GL error during creation is reported as D3DERR_OUTOFVIDEOMEMORY.
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void Texture::OnDeviceGone() {
  if (name_) glDeleteTextures(1, &name_);
  name_ = 0;
  device_ = nullptr;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0,
           levels_[level].width, levels_[level].height};
  return D3D_OK;
}

// The lock flags are ignored and the pitch is always width * 4. The rect is exclusive on right and
// bottom. For a level 64 wide, a rect at left 8 and top 2 starts (2 * 64 + 8) * 4 = 544 bytes in.
// Only one lock per level may be held.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
  locked->pBits = nullptr;
  locked->Pitch = 0;
  Level& l = levels_[level];
  if (!l.bytes || l.locked) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
        rect->top >= rect->bottom || static_cast<UINT>(rect->right) > l.width ||
        static_cast<UINT>(rect->bottom) > l.height)
      return D3DERR_INVALIDCALL;
    offset = (static_cast<size_t>(rect->top) * l.width + static_cast<size_t>(rect->left)) * 4;
  }
  if (ConsumeFault(FaultPoint::Lock)) return D3DERR_INVALIDCALL;
  l.locked = true;
  locked->Pitch = static_cast<INT>(l.width * 4);
  locked->pBits = l.bytes + offset;
  return D3D_OK;
}

// The whole level is uploaded, not just the locked rect. Only unlocking level 0 regenerates the
// mip chain of an autogen texture.
HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size() || !levels_[level].locked) return D3DERR_INVALIDCALL;
  Level& l = levels_[level];
  l.locked = false;
  if (name_ && device_) {
    UploadLevel(level, l.bytes, l.width * 4);
    if (level == 0 && (usage_ & D3DUSAGE_AUTOGENMIPMAP)) GenerateMipmaps();
  }
  return D3D_OK;
}

// GL_UNPACK_ROW_LENGTH is in texels, so a pitch of 1024 bytes reads rows 256 texels apart even
// when the level is narrower. It is reset to 0 afterwards so later uploads read tight rows again.
void Texture::UploadLevel(UINT level, const uint8_t* bytes, UINT pitch) {
  if (!name_) return;
  glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
  // Row 0 of the D3D level (the top) goes to GL row 0, which texture coordinate v = 0 samples.
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0,
                  static_cast<GLsizei>(levels_[level].width),
                  static_cast<GLsizei>(levels_[level].height), GL_BGRA, GL_UNSIGNED_BYTE, bytes);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::GenerateMipmaps() {
  // GL builds levels 1 to GL_TEXTURE_MAX_LEVEL from level 0, so a single-level texture has nothing
  // to generate.
  if (!name_ || levels_.size() < 2) return;
  glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
  glBindTexture(GL_TEXTURE_2D, name_);
  glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- VertexLayout ---------------------------------------------------------------------------

namespace {

// The locations match the fixed-function vertex shader: position 0, normal 1, texcoords 2 to 4,
// colour 5. TEXCOORD index 1 maps to 3. The location is written even when the usage index is
// refused.
bool LocationOf(BYTE usage, BYTE index, GLuint* location) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
      *location = 0;
      return index == 0;
    case D3DDECLUSAGE_NORMAL:
      *location = 1;
      return index == 0;
    case D3DDECLUSAGE_TEXCOORD:
      *location = 2u + index;
      return index <= 2;
    case D3DDECLUSAGE_COLOR:
      *location = 5;
      return index == 0;
    default:
      return false;
  }
}

// Defaults are float and not normalized. D3DCOLOR passes GL_BGRA as the size, which GL accepts
// only with normalized unsigned bytes.
bool TypeOf(BYTE type, GlElement* e) {
  e->normalized = GL_FALSE;
  e->type = GL_FLOAT;
  switch (type) {
    case D3DDECLTYPE_FLOAT1: e->size = 1; e->bytes = 4; return true;
    case D3DDECLTYPE_FLOAT2: e->size = 2; e->bytes = 8; return true;
    case D3DDECLTYPE_FLOAT3: e->size = 3; e->bytes = 12; return true;
    case D3DDECLTYPE_FLOAT4: e->size = 4; e->bytes = 16; return true;
    case D3DDECLTYPE_D3DCOLOR:
      // Bytes B, G, R, A in memory; GL_BGRA size swizzles them to r, g, b, a.
      e->size = GL_BGRA;
      e->type = GL_UNSIGNED_BYTE;
      e->normalized = GL_TRUE;
      e->bytes = 4;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Elements are read up to the one whose stream is 0xFF. On failure, *why must be non-null, and
// count holds the elements accepted so far.
bool VertexLayout::FromElements(const D3DVERTEXELEMENT9* decl, std::string* why) {
  count = 0;
  pretransformed = false;
  uint32_t seen = 0;
  for (const D3DVERTEXELEMENT9* e = decl; e->Stream != 0xFF; ++e) {
    GlElement out{};
    if (count == kMaxElements) {
      *why = "too many elements";
      return false;
    }
    if (e->Stream >= kMaxStreams) {
      *why = "stream out of range";
      return false;
    }
    if (e->Method != D3DDECLMETHOD_DEFAULT || !TypeOf(e->Type, &out)) {
      *why = "unsupported element type or method";
      return false;
    }
    if (!LocationOf(e->Usage, e->UsageIndex, &out.location)) {
      *why = "unsupported usage";
      return false;
    }
    // One bit per location rejects duplicates, so POSITION and POSITIONT together fail, since both
    // map to location 0.
    if (seen & (1u << out.location)) {
      *why = "usage declared twice";
      return false;
    }
    seen |= 1u << out.location;
    if (e->Usage == D3DDECLUSAGE_POSITIONT) pretransformed = true;
    out.stream = e->Stream;
    out.offset = e->Offset;
    elements[count++] = out;
  }
  return true;
}

// Elements are packed on stream 0 in FVF order: position, normal, diffuse, texcoord. For XYZRHW |
// DIFFUSE | TEX1, the position is at 0, the colour at 16 and the texcoord at 20, for 28 bytes.
bool VertexLayout::FromFvf(DWORD fvf) {
  count = 0;
  pretransformed = false;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK;
  // Any bit outside the known set, such as specular or texcoord-size bits, makes the FVF
  // unsupported, as does a second texture set.
  if ((fvf & ~known) != 0 || texCount > 1) return false;
  if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) return false;
  int offset = 0;
  auto add = [&](GLuint location, BYTE type) {
    GlElement e{};
    TypeOf(type, &e);
    e.stream = 0;
    e.offset = offset;
    e.location = location;
    offset += e.bytes;
    elements[count++] = e;
  };
  if (position == D3DFVF_XYZ) {
    add(0, D3DDECLTYPE_FLOAT3);
  } else {
    add(0, D3DDECLTYPE_FLOAT4);
    pretransformed = true;
  }
  if (fvf & D3DFVF_NORMAL) add(1, D3DDECLTYPE_FLOAT3);
  if (fvf & D3DFVF_DIFFUSE) add(5, D3DDECLTYPE_D3DCOLOR);
  if (texCount == 1) add(2, D3DDECLTYPE_FLOAT2);
  return true;
}

// An unused stream needs 0 bytes. For the layout above, stream 0 needs 20 + 8 = 28 bytes.
int VertexLayout::StreamBytesNeeded(int stream) const {
  int end = 0;
  for (int i = 0; i < count; ++i) {
    if (elements[i].stream == stream) end = std::max(end, elements[i].offset + elements[i].bytes);
  }
  return end;
}

// ---- Programs -------------------------------------------------------------------------------

GLuint CompileShader(GLenum kind, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The buffer holds at least one character, so data() is writable even for an empty log.
    // Copying through c_str() stops at the first NUL and drops the padding.
    std::string text_log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text_log.data());
    if (log) *log = text_log.c_str();
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Each program compiles its own vertex shader but shares the device's fragment shader. That shader
// is only detached here, never deleted. The vertex shader is deleted once linked, since the
// program keeps the linked code.
bool Program::Build(const std::string& vertexSource, GLuint fragmentShader, std::string* log) {
  GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
  if (!vs) return false;
  id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fragmentShader);
  glLinkProgram(id);
  glDetachShader(id, vs);
  glDetachShader(id, fragmentShader);
  glDeleteShader(vs);
  GLint ok = GL_FALSE;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(id, length, nullptr, text.data());
    if (log) *log = text.c_str();
    // A failed link leaves id at 0.
    Destroy();
    return false;
  }
  // Uniforms the program does not use stay at -1.
  worldViewProj = glGetUniformLocation(id, "qv_worldViewProj");
  pretransformed = glGetUniformLocation(id, "qv_pretransformed");
  viewportRect = glGetUniformLocation(id, "qv_viewportRect");
  pixelOffset = glGetUniformLocation(id, "qv_pixelOffset");
  // The constant count comes from the size of the active array. Drivers may name it "c" or "c[0]",
  // so both names are matched.
  constants = glGetUniformLocation(id, "c");
  if (constants >= 0) {
    GLint size = 0;
    GLenum type = 0;
    GLint uniforms = 0;
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
      char name[64];
      glGetActiveUniform(id, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      if (std::strcmp(name, "c") == 0 || std::strcmp(name, "c[0]") == 0) constantCount = size;
    }
  }
  hasTexture = glGetUniformLocation(id, "qv_hasTexture");
  colorStage = glGetUniformLocation(id, "qv_colorStage");
  alphaStage = glGetUniformLocation(id, "qv_alphaStage");
  textureFactor = glGetUniformLocation(id, "qv_textureFactor");
  // The sampler is tied to unit 0 once here. No program is left current afterwards.
  glUseProgram(id);
  glUniform1i(glGetUniformLocation(id, "qv_texture0"), 0);
  glUseProgram(0);
  return true;
}

void Program::Destroy() {
  if (id) glDeleteProgram(id);
  id = 0;
}

// The program is destroyed only while the device is known; once orphaned, OnDeviceGone has already
// done it.
VertexShader::~VertexShader() {
  if (device_) program_.Destroy();
}

void VertexShader::OnDeviceGone() {
  program_.Destroy();
  device_ = nullptr;
}

// The buffer must carry a version token of major version 1 whose high word is 0xFFFE, followed by
// kCodeTag. The byte count must be between 1 and 1 MiB, the text must end in NUL, and kCodeEnd
// must follow the padded text. With bytes 13, words is 4 and the end token is code[7].
const char* GlslFromCode(const DWORD* code) {
  if (!code || D3DSHADER_VERSION_MAJOR(code[0]) != 1 || (code[0] & 0xFFFF0000u) != 0xFFFE0000u ||
      code[1] != kCodeTag)
    return nullptr;
  const DWORD bytes = code[2];
  if (bytes == 0 || bytes > (1u << 20)) return nullptr;
  const char* text = reinterpret_cast<const char*>(code + 3);
  const DWORD words = (bytes + 3) / 4;
  if (text[bytes - 1] != '\0' || code[3 + words] != kCodeEnd) return nullptr;
  return text;
}

}  // namespace qv::gl
