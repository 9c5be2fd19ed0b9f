#include "graphics/texture_device_cache.h"

#include <cstring>

#include "foundation/message_ring.h"
#include "graphics/check_hresult.h"
#include "graphics/resources/texture_library.h"
#include "platform/d3d9/d3dx9_texture.h"

namespace {

TextureDeviceCache* g_currentCache = nullptr;

void ReleaseSlots(ChunkedArray<IDirect3DTexture9*>& slots) {
  for (int i = 0; i < slots.Count(); ++i) {
    if (IDirect3DTexture9* texture = slots.At(i)) {
      slots.At(i) = nullptr;
      texture->Release();
    }
  }
}

// Exactly n null slots; false when the array cannot grow.
bool ResizeSlots(ChunkedArray<IDirect3DTexture9*>& slots, int n) {
  if (n > 0) slots.Grow(n);
  if (n > slots.Capacity()) return false;
  for (int i = 0; i < n; ++i) slots.At(i) = nullptr;
  slots.SetCount(n);
  return true;
}

}  // namespace

TextureLevelLock::TextureLevelLock(IDirect3DTexture9* texture) : m_texture(texture) {
  if (!m_texture) return;
  m_hasDesc = !CheckHResult(m_texture->GetLevelDesc(0, &m_desc));
  if (m_hasDesc) m_locked = !CheckHResult(m_texture->LockRect(0, &m_rect, nullptr, 0));
}

void TextureLevelLock::Unlock() {
  if (!m_locked) return;
  m_locked = false;
  CheckHResult(m_texture->UnlockRect(0));
}

TextureDeviceCache::TextureDeviceCache()
    : m_systemTextures(ChunkedArray<IDirect3DTexture9*>::kDefaultPageSize),
      m_deviceTextures(ChunkedArray<IDirect3DTexture9*>::kDefaultPageSize) {
  g_currentCache = this;
}

TextureDeviceCache::~TextureDeviceCache() {
  ChunkedArray<HashBucket>& buckets = m_nameIndex.Buckets();
  for (int i = 0; i < buckets.Count(); ++i) buckets.At(i).Clear();
  ReleaseAll();
  // The application makes the next cache before it drops the old one, so
  // this only clears the pointer when the current cache itself goes: the
  // dialogs then see no cache rather than a dead one.
  if (g_currentCache == this) g_currentCache = nullptr;
}

TextureDeviceCache* TextureDeviceCache::GetCurrent() { return g_currentCache; }

void TextureDeviceCache::ReleaseAll() {
  ReleaseSlots(m_deviceTextures);
  ReleaseSlots(m_systemTextures);
}

bool TextureDeviceCache::OnCreateDevice(IDirect3DDevice9* device, TextureData& library) {
  m_nameIndex = library.NameIndex();
  ReleaseAll();
  const int count = library.Count();
  if (!ResizeSlots(m_systemTextures, count) || !ResizeSlots(m_deviceTextures, count)) return false;
  if (!device) return count == 0;

  for (int i = 0; i < count; ++i) {
    TextureEntry* entry = library.Get(i);
    // An entry without an image (an element that was no table) has nothing
    // to show: its slots stay null and it draws as no texture.
    if (!entry || !entry->HasImage()) continue;
    const uint32_t width = qv::TextureSideFor(entry->GetImage()->GetWidth());
    const uint32_t height = qv::TextureSideFor(entry->GetImage()->GetHeight());
    if (width == 0 || height == 0) return false;

    IDirect3DTexture9* texture = nullptr;
    if (CheckHResult(device->CreateTexture(width, height, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                           &texture, nullptr))) {
      return false;
    }
    m_systemTextures.At(i) = texture;

    TextureLevelLock lock(texture);
    if (!lock.IsLocked()) return false;
    const D3DSURFACE_DESC& desc = lock.Desc();
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
      MessageRing::Instance().Push("Unknown texture format", MessageRing::kCodeWarning);
      return false;
    }
    if (!entry->ConvertImageToPixels()) return false;
    // Buffer row r goes to level row r; only the overlap is copied should the
    // level and the buffer ever differ in size.
    const uint32_t rows = static_cast<uint32_t>(entry->GetHeight()) < desc.Height ? entry->GetHeight() : desc.Height;
    const uint32_t columns = static_cast<uint32_t>(entry->GetWidth()) < desc.Width ? entry->GetWidth() : desc.Width;
    const uint32_t* pixels = entry->GetPixels();
    auto* bits = static_cast<uint8_t*>(lock.Bits());
    for (uint32_t r = 0; r < rows; ++r) {
      std::memcpy(bits + static_cast<size_t>(r) * static_cast<size_t>(lock.Pitch()),
                  pixels + static_cast<size_t>(r) * static_cast<size_t>(entry->GetWidth()),
                  static_cast<size_t>(columns) * 4);
    }
    lock.Unlock();
  }
  return true;
}

bool TextureDeviceCache::OnLostDevice(IDirect3DDevice9* /*device*/) {
  ReleaseAll();
  return true;
}

IDirect3DTexture9* TextureDeviceCache::GetDeviceTexture(IDirect3DDevice9* device, int index) {
  if (index < 0 || index >= m_deviceTextures.Count() || index >= m_systemTextures.Count()) return nullptr;
  if (IDirect3DTexture9* texture = m_deviceTextures.At(index)) return texture;

  IDirect3DTexture9* system = m_systemTextures.At(index);
  if (system && device) {
    D3DSURFACE_DESC desc{};
    if (CheckHResult(system->GetLevelDesc(0, &desc))) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (CheckHResult(
            device->CreateTexture(desc.Width, desc.Height, 0, 0, desc.Format, D3DPOOL_DEFAULT, &texture, nullptr))) {
      return nullptr;
    }
    // A texture that never got its pixels is not kept: the next call tries again.
    if (CheckHResult(device->UpdateTexture(system, texture))) {
      texture->Release();
      return nullptr;
    }
    m_deviceTextures.At(index) = texture;
  }
  IDirect3DTexture9* texture = m_deviceTextures.At(index);
  if (!texture) return nullptr;
  // A failed filter leaves the texture in its slot; later calls return it as it is.
  if (CheckHResult(D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_BOX))) return nullptr;
  return texture;
}

IDirect3DTexture9* TextureDeviceCache::GetSystemTexture(IDirect3DDevice9* /*device*/, int index) const {
  if (index < 0 || index >= m_systemTextures.Count()) return nullptr;
  return m_systemTextures.At(index);
}

int TextureDeviceCache::FindTexture(const SharedString& name) const {
  uint32_t position = 0;
  if (!m_nameIndex.Find(qv::BaseNameKey(name), position)) return -1;
  return static_cast<int>(position);
}
