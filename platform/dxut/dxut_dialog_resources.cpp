// The dialogs' shared resources (fonts, sprite, skin nodes), the resource cache, and the
// framework's operations that release and rebuild them around a change of texture cache.
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_settings_dialog.h"

namespace {

// Set through SetDialogSkinCacheGetter. While it is null, CurrentDialogSkinCache returns null, so
// CreateTexture leaves every skin node at texture index 0.
qv::DialogSkinCacheGetter g_skinCacheGetter = nullptr;

// Exact comparison of two null-terminated strings, case included; both must be non-null. "Arial"
// against "Arialx" stops at a's terminator and compares 0 with 'x', so the result is false.
bool SameText(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Copies at most N-1 characters and always writes a terminator; a null source gives an empty
// string. With N = 4 and "Arial", n stops at 3 and the target holds "Ari".
template <size_t N>
void CopyText(char16_t (&to)[N], const char16_t* from) {
  size_t n = 0;
  for (; from && from[n] && n + 1 < N; ++n) to[n] = from[n];
  to[n] = 0;
}

// ---- The framework's own device objects, told after the application ----

HRESULT FrameworkCreate(IDirect3DDevice9* device) {
  // Order is settings dialog, then dialog resources, then resource cache. The first failure is
  // returned at once, and the objects after it are not created. The settings dialog may not exist.
  if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) {
    const HRESULT hr = settings->OnCreateDevice(device);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = DXUTGetGlobalDialogResourceManager()->OnCreateDevice(device);
  if (FAILED(hr)) return hr;
  return DXUTGetGlobalResourceCache().OnCreateDevice(device);
}

// Same order and early return as FrameworkCreate. The cache's reset is the only step that takes
// the device again.
HRESULT FrameworkReset(IDirect3DDevice9* device) {
  if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) {
    const HRESULT hr = settings->OnResetDevice();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = DXUTGetGlobalDialogResourceManager()->OnResetDevice();
  if (FAILED(hr)) return hr;
  return DXUTGetGlobalResourceCache().OnResetDevice(device);
}

// Same order as creation; none of these calls reports failure.
void FrameworkLost() {
  if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) settings->OnLostDevice();
  DXUTGetGlobalDialogResourceManager()->OnLostDevice();
  DXUTGetGlobalResourceCache().OnLostDevice();
}

void FrameworkDestroy() {
  if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) settings->OnDestroyDevice();
  DXUTGetGlobalDialogResourceManager()->OnDestroyDevice();
  DXUTGetGlobalResourceCache().OnDestroyDevice();
}

// True only while the settings dialog exists, is shown and consumed the message. When it is
// hidden, its MsgProc is not called at all.
bool FrameworkMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog();
  return settings && DXUTGetShowSettingsDialog() && settings->MsgProc(window, message, wParam, lParam);
}

// The overlay gets its own BeginScene/EndScene pair; if BeginScene fails, the frame has no
// settings dialog drawn.
void FrameworkOverlay(IDirect3DDevice9* device, float elapsed) {
  CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog();
  if (!settings || !DXUTGetShowSettingsDialog() || !device) return;
  if (FAILED(device->BeginScene())) return;
  settings->OnRender(elapsed);
  device->EndScene();
}

}  // namespace

// ---- Resource manager ----

CDXUTDialogResourceManager::~CDXUTDialogResourceManager() {
  // Releases whatever fonts and sprite are still held when OnDestroyDevice did not run. After
  // OnDestroyDevice they are null, so nothing is released twice.
  for (auto& font : m_FontCache) {
    if (font->pFont) font->pFont->Release();
  }
  if (m_pSprite) m_pSprite->Release();
}

HRESULT CDXUTDialogResourceManager::OnCreateDevice(IDirect3DDevice9* device) {
  // Stored before the loops because CreateFont and CreateTexture read m_pd3dDevice. Nodes
  // registered while there was no device get their resources here.
  m_pd3dDevice = device;
  for (size_t i = 0; i < m_FontCache.size(); ++i) {
    const HRESULT hr = CreateFont(static_cast<UINT>(i));
    if (FAILED(hr)) return hr;
  }
  for (size_t i = 0; i < m_TextureCache.size(); ++i) {
    const HRESULT hr = CreateTexture(static_cast<UINT>(i));
    if (FAILED(hr)) return hr;
  }
  // OnDestroyDevice nulls the sprite, so each new device gets a fresh sprite while a repeated
  // create keeps the existing one.
  if (!m_pSprite && device) {
    const HRESULT hr = D3DXCreateSprite(device, &m_pSprite);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CDXUTDialogResourceManager::OnResetDevice() {
  // Font reset results are ignored; only the sprite's result is returned.
  for (auto& font : m_FontCache) {
    if (font->pFont) font->pFont->OnResetDevice();
  }
  if (m_pSprite) return m_pSprite->OnResetDevice();
  return S_OK;
}

void CDXUTDialogResourceManager::OnLostDevice() {
  for (auto& font : m_FontCache) {
    if (font->pFont) font->pFont->OnLostDevice();
  }
  if (m_pSprite) m_pSprite->OnLostDevice();
}

void CDXUTDialogResourceManager::OnDestroyDevice() {
  // Forgetting the device means AddFont and AddTexture, until the next create, only record nodes
  // and make no resources.
  m_pd3dDevice = nullptr;
  for (auto& font : m_FontCache) {
    if (font->pFont) font->pFont->Release();
    font->pFont = nullptr;
  }
  if (m_pSprite) m_pSprite->Release();
  m_pSprite = nullptr;
  // The skin nodes stay: their textures belong to the texture cache.
}

// Reuses a node only when height, weight and face all match. AddFont("Arial", 14, w) twice gives
// the same index; ("Arial", 16, w) gets a new one.
int CDXUTDialogResourceManager::AddFont(LPCWSTR faceName, LONG height, LONG weight) {
  if (!faceName) return -1;
  for (size_t i = 0; i < m_FontCache.size(); ++i) {
    const DXUTFontNode& node = *m_FontCache[i];
    if (node.nHeight == height && node.nWeight == weight && SameText(node.strFace, faceName)) {
      return static_cast<int>(i);
    }
  }
  auto node = std::make_unique<DXUTFontNode>();
  CopyText(node->strFace, faceName);
  node->nHeight = height;
  node->nWeight = weight;
  m_FontCache.push_back(std::move(node));
  const int index = static_cast<int>(m_FontCache.size()) - 1;
  // The HRESULT is dropped: the node keeps a null font, and the next OnCreateDevice tries it
  // again, since that call walks every node.
  if (m_pd3dDevice) CreateFont(static_cast<UINT>(index));
  return index;
}

int CDXUTDialogResourceManager::AddTexture(LPCWSTR fileName) {
  if (!fileName) return -1;
  // Matching here is on the whole registered name; base-name matching happens only in the cache
  // lookup inside CreateTexture.
  for (size_t i = 0; i < m_TextureCache.size(); ++i) {
    if (SameText(m_TextureCache[i]->strFilename, fileName)) return static_cast<int>(i);
  }
  auto node = std::make_unique<DXUTTextureNode>();
  CopyText(node->strFilename, fileName);
  m_TextureCache.push_back(std::move(node));
  const int index = static_cast<int>(m_TextureCache.size()) - 1;
  if (m_pd3dDevice) CreateTexture(static_cast<UINT>(index));
  return index;
}

HRESULT CDXUTDialogResourceManager::CreateFont(UINT index) {
  DXUTFontNode* node = GetFontNode(static_cast<int>(index));
  if (!node) return E_INVALIDARG;
  // Any earlier font is released first, so recreating a node leaves it holding at most one font.
  if (node->pFont) node->pFont->Release();
  node->pFont = nullptr;
  return D3DXCreateFontW(m_pd3dDevice, node->nHeight, 0, static_cast<UINT>(node->nWeight), 1, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         node->strFace, &node->pFont);
}

HRESULT CDXUTDialogResourceManager::CreateTexture(UINT index) {
  DXUTTextureNode* node = GetTextureNode(static_cast<int>(index));
  if (!node) return E_INVALIDARG;
  // A node with an empty name keeps its index and size and counts as success.
  if (node->strFilename[0] == 0) return S_OK;
  // Reset to 0 before the lookup, so a missing cache or an unknown name leaves the node at slot 0
  // with S_OK.
  node->TextureIndex = 0;
  qv::DialogSkinCache* cache = qv::CurrentDialogSkinCache();
  if (!cache) return S_OK;
  // Only the base name counts: "UI\DXUTControls.dds" finds the library's DXUTCONTROLS.
  const int found = cache->FindTexture(node->strFilename);
  if (found < 0) return S_OK;
  node->TextureIndex = static_cast<UINT>(found);
  IDirect3DTexture9* texture = cache->GetSystemTexture(m_pd3dDevice, found);
  // The name was found but no texture came back: the only failure this method reports besides a
  // bad index.
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc{};
  // If the level description fails, the size is left as it was and the result is still S_OK.
  if (SUCCEEDED(texture->GetLevelDesc(0, &desc))) {
    node->dwWidth = desc.Width;
    node->dwHeight = desc.Height;
  }
  return S_OK;
}

DXUTFontNode* CDXUTDialogResourceManager::GetFontNode(int index) {
  // Null for a negative index or one at or past the count: with 3 nodes, index 3 gives null, which
  // CreateFont turns into E_INVALIDARG.
  return index >= 0 && index < GetFontCount() ? m_FontCache[static_cast<size_t>(index)].get() : nullptr;
}

DXUTTextureNode* CDXUTDialogResourceManager::GetTextureNode(int index) {
  return index >= 0 && index < GetTextureCount() ? m_TextureCache[static_cast<size_t>(index)].get() : nullptr;
}

// ---- Resource cache ----

HRESULT CDXUTResourceCache::OnCreateDevice(IDirect3DDevice9*) { return S_OK; }
// The cache holds nothing, so each device event simply succeeds.
HRESULT CDXUTResourceCache::OnResetDevice(IDirect3DDevice9*) { return S_OK; }
HRESULT CDXUTResourceCache::OnLostDevice() { return S_OK; }
HRESULT CDXUTResourceCache::OnDestroyDevice() { return S_OK; }

// Never destroyed: the framework's clean-up at process exit still sends destroyed to it,
// whatever the order of static destruction.
CDXUTDialogResourceManager* DXUTGetGlobalDialogResourceManager() {
  static CDXUTDialogResourceManager* manager = new CDXUTDialogResourceManager;
  return manager;
}

CDXUTResourceCache& DXUTGetGlobalResourceCache() {
  // A function-local static: built on first use and destroyed with the other statics, unlike the
  // manager above.
  static CDXUTResourceCache cache;
  return cache;
}

// ---- Release and rebuild around a change of texture cache ----

HRESULT DXUTReleaseFrameworkDeviceObjects() {
  // The settings dialog is released whether or not deviceObjectsReset is set.
  if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) {
    settings->OnLostDevice();
    settings->OnDestroyDevice();
  }
  qv::DxutFrameworkState& state = qv::DxutState();
  // Only DXUTRecreateFrameworkDeviceObjects sets this flag, so a second release with no recreate
  // in between leaves the manager and cache untouched.
  if (!state.deviceObjectsReset) return S_OK;
  state.insideDeviceCallback = true;
  CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
  CDXUTResourceCache& cache = DXUTGetGlobalResourceCache();
  // Lost comes before destroyed for both objects, the same order the device events use.
  manager->OnLostDevice();
  cache.OnLostDevice();
  manager->OnDestroyDevice();
  cache.OnDestroyDevice();
  state.deviceObjectsReset = false;
  state.insideDeviceCallback = false;
  return S_OK;
}

HRESULT DXUTRecreateFrameworkDeviceObjects() {
  qv::DxutFrameworkState& state = qv::DxutState();
  IDirect3DDevice9* device = state.device;
  // Without a device nothing is created, and the settings dialog is not touched either.
  if (!device) return DXUTERR_RESETTINGDEVICEOBJECTS;
  if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) {
    // Create, then reset; if either fails, the original HRESULT is replaced by the framework's
    // error.
    if (FAILED(settings->OnCreateDevice(device)) || FAILED(settings->OnResetDevice())) {
      return DXUTERR_RESETTINGDEVICEOBJECTS;
    }
  }
  CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
  CDXUTResourceCache& cache = DXUTGetGlobalResourceCache();
  // Both objects are created before either is reset, mirroring the release's lost-then-destroy
  // order.
  HRESULT hr = manager->OnCreateDevice(device);
  if (FAILED(hr)) return DXUTERR_RESETTINGDEVICEOBJECTS;
  hr = cache.OnCreateDevice(device);
  if (FAILED(hr)) return DXUTERR_RESETTINGDEVICEOBJECTS;
  hr = manager->OnResetDevice();
  if (FAILED(hr)) return DXUTERR_RESETTINGDEVICEOBJECTS;
  hr = cache.OnResetDevice(device);
  if (FAILED(hr)) return DXUTERR_RESETTINGDEVICEOBJECTS;
  // Set only after all four steps succeed, which is what lets the next release run.
  state.deviceObjectsReset = true;
  return hr;
}

namespace qv {

// Takes effect at the next CreateTexture; existing nodes keep their indices until they are
// recreated.
void SetDialogSkinCacheGetter(DialogSkinCacheGetter getter) { g_skinCacheGetter = getter; }

// Asked on every texture creation, so the getter decides which cache is current at that moment.
DialogSkinCache* CurrentDialogSkinCache() { return g_skinCacheGetter ? g_skinCacheGetter() : nullptr; }

void RegisterDialogFrameworkObjects() {
  // Assigns the same six functions each time, so a repeated call changes nothing.
  DxutFrameworkObjects& objects = DxutState().frameworkObjects;
  objects.onCreateDevice = FrameworkCreate;
  objects.onResetDevice = FrameworkReset;
  objects.onLostDevice = FrameworkLost;
  objects.onDestroyDevice = FrameworkDestroy;
  objects.msgProc = FrameworkMsgProc;
  objects.renderOverlay = FrameworkOverlay;
}

}  // namespace qv
