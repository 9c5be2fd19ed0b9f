#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "foundation/string_hash_map.h"
#include "platform/d3d9/d3d9.h"

class TextureData;

// Reads level 0's description and, when that works, locks the whole level
// for writing; the destructor unlocks what was locked. Failures go through
// the result check.
class TextureLevelLock {
 public:
  explicit TextureLevelLock(IDirect3DTexture9* texture);
  ~TextureLevelLock() { Unlock(); }
  TextureLevelLock(const TextureLevelLock&) = delete;
  TextureLevelLock& operator=(const TextureLevelLock&) = delete;

  bool HasDesc() const { return m_hasDesc; }
  bool IsLocked() const { return m_locked; }
  void Unlock();

  const D3DSURFACE_DESC& Desc() const { return m_desc; }
  INT Pitch() const { return m_rect.Pitch; }
  void* Bits() const { return m_rect.pBits; }

 private:
  IDirect3DTexture9* m_texture;
  D3DSURFACE_DESC m_desc{};
  D3DLOCKED_RECT m_rect{};
  bool m_hasDesc = false;
  bool m_locked = false;
};

// The Direct3D textures of the texture library: slot i holds entry i's
// system-memory texture (made at every device creation and reset) and its
// default-pool texture (made from the system one on first use). The cache
// holds one reference to each texture in its slots; callers borrow them.
//
// The newest cache constructed is the process-wide current one, through
// which the framework dialogs fetch their control skin.
class TextureDeviceCache : public CountedObject {
 public:
  TextureDeviceCache();
  ~TextureDeviceCache() override;

  // The newest cache constructed; null before the first and after the
  // current one is destroyed.
  static TextureDeviceCache* GetCurrent();

  // Copies the library's name index, releases every texture and makes one
  // system-memory texture per entry from its image (an entry without an
  // image keeps null slots). False when a texture cannot be made, locked or
  // filled; the textures made so far stay.
  bool OnCreateDevice(IDirect3DDevice9* device, TextureData& library);
  bool OnResetDevice(IDirect3DDevice9* device, TextureData& library) { return OnCreateDevice(device, library); }
  // Releases every texture (slots null, counts kept). Always true.
  bool OnLostDevice(IDirect3DDevice9* device);

  // The default-pool texture of slot index, made from the system texture on
  // first use (with its mip levels filtered); null outside the slots, without
  // a system texture, or when making it fails.
  IDirect3DTexture9* GetDeviceTexture(IDirect3DDevice9* device, int index);
  // The system-memory texture of slot index or null; the device is not used.
  IDirect3DTexture9* GetSystemTexture(IDirect3DDevice9* device, int index) const;
  // The slot of the texture with the name's base name (any directory, case
  // or extension), -1 when there is none.
  int FindTexture(const SharedString& name) const;

  int Count() const { return m_systemTextures.Count(); }

  // The terrain tools' paint texture index, -1 in a new cache.
  int32_t GetPaintTexture() const { return m_paintTexture; }
  void SetPaintTexture(int32_t index) { m_paintTexture = index; }

 private:
  void ReleaseAll();

  ChunkedArray<IDirect3DTexture9*> m_systemTextures;
  ChunkedArray<IDirect3DTexture9*> m_deviceTextures;
  StringHashMap m_nameIndex;
  int32_t m_paintTexture = -1;
};
