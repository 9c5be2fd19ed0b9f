#pragma once
// The framework's dialogs and controls, drawn through ID3DXSprite and ID3DXFont with one
// control-skin texture.
//
// Implemented:
//   [x] CDXUTDialog: AddStatic, AddButton, AddCheckBox, AddRadioButton, AddSlider, AddEditBox,
//       SetFont, SetBackgroundColors, SetCallback, GetControl (by id, by id and kind), MsgProc,
//       OnRender, SetLocation, SetSize, a caption bar, radio groups, keyboard focus
//   [x] CDXUTStatic::SetText (519 characters kept), CDXUTButton, CDXUTCheckBox::SetChecked,
//       CDXUTRadioButton::SetChecked (clears its group), CDXUTSlider::SetRange/SetValue/
//       SetValueInternal (clamped), CDXUTEditBox::SetText and typing (WM_CHAR, Backspace,
//       Delete, Left, Right, Home, End, Return), CDXUTControl::SetTextColor, SetVisible,
//       SetEnabled, elements with font index, text format and state colours
//   [x] CDXUTDialogResourceManager (fonts, sprite, skin texture nodes) and CDXUTResourceCache
//       with created/reset/lost/destroyed; DXUTGetGlobalDialogResourceManager,
//       DXUTGetGlobalResourceCache; DXUTReleaseFrameworkDeviceObjects,
//       DXUTRecreateFrameworkDeviceObjects
//   [x] the skin taken from the program's current texture cache (DialogSkinCache below),
//       never from a file of the dialogs' own
//   [ ] combo boxes, list boxes, scroll bars, IME edit boxes (the kind exists; none is ever
//       made), hot keys, default controls, keyboard navigation between controls, slider keys
//       and wheel, edit-box selection and clipboard, colour fades, minimising dialogs
//
// Events reach the dialog's callback as (event, control id, control, user context) when a user
// action changed the control; programmatic changes send nothing.
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_sprite.h"
#include "platform/win32/win_user.h"

// Events.
constexpr UINT EVENT_BUTTON_CLICKED = 0x0101;
constexpr UINT EVENT_COMBOBOX_SELECTION_CHANGED = 0x0201;
constexpr UINT EVENT_RADIOBUTTON_CHANGED = 0x0301;
constexpr UINT EVENT_CHECKBOX_CHANGED = 0x0401;
constexpr UINT EVENT_SLIDER_VALUE_CHANGED = 0x0501;
constexpr UINT EVENT_EDITBOX_STRING = 0x0601;  // Return pressed in an edit box
constexpr UINT EVENT_EDITBOX_CHANGE = 0x0602;  // the edit box's text changed

enum DXUT_CONTROL_TYPE : UINT {
  DXUT_CONTROL_BUTTON,
  DXUT_CONTROL_STATIC,
  DXUT_CONTROL_CHECKBOX,
  DXUT_CONTROL_RADIOBUTTON,
  DXUT_CONTROL_COMBOBOX,
  DXUT_CONTROL_SLIDER,
  DXUT_CONTROL_EDITBOX,
  DXUT_CONTROL_IMEEDITBOX,
  DXUT_CONTROL_LISTBOX,
  DXUT_CONTROL_SCROLLBAR,
};

enum DXUT_CONTROL_STATE : UINT {
  DXUT_STATE_NORMAL,
  DXUT_STATE_DISABLED,
  DXUT_STATE_HIDDEN,
  DXUT_STATE_FOCUS,
  DXUT_STATE_MOUSEOVER,
  DXUT_STATE_PRESSED,
};
constexpr int MAX_CONTROL_STATES = 6;

// The skin's registered name; only its base name matters to the texture cache.
constexpr const char16_t* kDXUTControlsSkinName = u"UI\\DXUTControls.dds";

class CDXUTDialog;
class CDXUTControl;

using PCALLBACKDXUTGUIEVENT = void (*)(UINT event, int controlId, CDXUTControl* control,
                                      void* userContext);

// One colour per control state; Current is the colour of the state last blended to (the
// change is immediate: no fades).
struct DXUTBlendColor {
  void Init(D3DCOLOR defaultColor, D3DCOLOR disabledColor = 0xC8808080, D3DCOLOR hiddenColor = 0);
  void Blend(UINT state, float elapsedTime, float rate = 0.7f);

  D3DCOLOR States[MAX_CONTROL_STATES] = {};
  D3DCOLOR Current = 0;
};

// How a part of a control is drawn: a rectangle of the dialog's skin texture and a font.
class CDXUTElement {
 public:
  void SetTexture(UINT texture, const RECT* rcTexture, D3DCOLOR defaultTextureColor = 0xFFFFFFFF);
  void SetFont(UINT font, D3DCOLOR defaultFontColor = 0xFFFFFFFF, DWORD textFormat = DT_CENTER | DT_VCENTER);

  UINT iTexture = 0;        // the dialog's texture index
  UINT iFont = 0;           // the dialog's font index
  DWORD dwTextFormat = 0;   // DT_* flags
  RECT rcTexture{};         // source rectangle in the skin
  DXUTBlendColor TextureColor;
  DXUTBlendColor FontColor;
};

class CDXUTControl {
 public:
  explicit CDXUTControl(CDXUTDialog* dialog = nullptr);
  virtual ~CDXUTControl() = default;
  CDXUTControl(const CDXUTControl&) = delete;
  CDXUTControl& operator=(const CDXUTControl&) = delete;

  virtual void Render(float elapsedTime);
  // WM_CHAR and other non-mouse, non-key messages; true when consumed.
  virtual bool MsgProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool HandleKeyboard(UINT message, WPARAM wParam, LPARAM lParam);
  // pt is relative to the dialog's client area.
  virtual bool HandleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam);
  virtual bool CanHaveFocus() { return false; }
  virtual void OnFocusIn() { m_bHasFocus = true; }
  virtual void OnFocusOut() { m_bHasFocus = false; }
  virtual void OnMouseEnter() { m_bMouseOver = true; }
  virtual void OnMouseLeave() { m_bMouseOver = false; }
  virtual bool ContainsPoint(POINT pt);
  virtual void SetEnabled(bool enabled) { m_bEnabled = enabled; }
  bool GetEnabled() const { return m_bEnabled; }
  virtual void SetVisible(bool visible) { m_bVisible = visible; }
  bool GetVisible() const { return m_bVisible; }

  UINT GetType() const { return m_Type; }
  int GetID() const { return m_ID; }
  void SetID(int id) { m_ID = id; }
  void SetLocation(int x, int y);
  void SetSize(int width, int height);
  // The normal-state font colour of the first element.
  void SetTextColor(D3DCOLOR color);

  UINT GetElementCount() const { return static_cast<UINT>(m_Elements.size()); }
  CDXUTElement* GetElement(UINT index) { return index < m_Elements.size() ? &m_Elements[index] : nullptr; }
  HRESULT SetElement(UINT index, const CDXUTElement* element);

  const RECT& GetBoundingBox() const { return m_rcBoundingBox; }

  int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  bool m_bVisible = true;
  bool m_bMouseOver = false;
  bool m_bHasFocus = false;
  bool m_bIsDefault = false;
  CDXUTDialog* m_pDialog;
  UINT m_Index = 0;  // position in the dialog

 protected:
  virtual void UpdateRects();
  // The state the elements are blended to this frame.
  UINT CurrentState(bool pressed = false) const;

  int m_ID = 0;
  UINT m_Type = DXUT_CONTROL_BUTTON;
  bool m_bEnabled = true;
  RECT m_rcBoundingBox{};
  std::vector<CDXUTElement> m_Elements;
};

class CDXUTStatic : public CDXUTControl {
 public:
  static constexpr int kMaxText = 519;  // characters kept by SetText

  explicit CDXUTStatic(CDXUTDialog* dialog = nullptr);
  void Render(float elapsedTime) override;
  bool ContainsPoint(POINT) override { return false; }
  // Keeps at most kMaxText characters; null clears the text.
  HRESULT SetText(LPCWSTR text);
  LPCWSTR GetText() const { return m_strText; }

 protected:
  WCHAR m_strText[kMaxText + 1] = {};
};

class CDXUTButton : public CDXUTStatic {
 public:
  explicit CDXUTButton(CDXUTDialog* dialog = nullptr);
  void Render(float elapsedTime) override;
  bool HandleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
  bool HandleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool ContainsPoint(POINT pt) override { return CDXUTControl::ContainsPoint(pt); }
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }

 protected:
  // What a completed click (mouse press and release inside, or space down and up) does; the
  // press and release tracking is shared by buttons, check boxes and radio buttons.
  virtual void OnClicked();
  bool m_bPressed = false;
};

class CDXUTCheckBox : public CDXUTButton {
 public:
  explicit CDXUTCheckBox(CDXUTDialog* dialog = nullptr);
  void Render(float elapsedTime) override;
  bool GetChecked() const { return m_bChecked; }
  // A programmatic change: no event.
  void SetChecked(bool checked) { SetCheckedInternal(checked, false); }

 protected:
  void UpdateRects() override;
  void OnClicked() override { SetCheckedInternal(!m_bChecked, true); }
  virtual void SetCheckedInternal(bool checked, bool fromInput);
  bool m_bChecked = false;
  RECT m_rcButton{};
  RECT m_rcText{};
};

class CDXUTRadioButton : public CDXUTCheckBox {
 public:
  explicit CDXUTRadioButton(CDXUTDialog* dialog = nullptr);
  // A programmatic change: no event. With clearGroup the other buttons of the group (in
  // this dialog) are unchecked first.
  void SetChecked(bool checked, bool clearGroup = true) { SetCheckedInternal(checked, clearGroup, false); }
  UINT GetButtonGroup() const { return m_nButtonGroup; }
  void SetButtonGroup(UINT group) { m_nButtonGroup = group; }

 protected:
  void OnClicked() override { SetCheckedInternal(true, true, true); }
  void SetCheckedInternal(bool checked, bool fromInput) override { SetCheckedInternal(checked, true, fromInput); }
  void SetCheckedInternal(bool checked, bool clearGroup, bool fromInput);
  UINT m_nButtonGroup = 0;
};

class CDXUTSlider : public CDXUTControl {
 public:
  explicit CDXUTSlider(CDXUTDialog* dialog = nullptr);
  void Render(float elapsedTime) override;
  bool HandleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
  bool ContainsPoint(POINT pt) override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }

  // min > max is taken as max..min. The value is clamped into the new range (no event).
  void SetRange(int min, int max);
  void GetRange(int& min, int& max) const {
    min = m_nMin;
    max = m_nMax;
  }
  int GetValue() const { return m_nValue; }
  void SetValue(int value) { SetValueInternal(value, false); }
  // Clamps to the range; an event only for a user change that moved the value.
  void SetValueInternal(int value, bool fromInput);

 protected:
  void UpdateRects() override;
  int ValueFromPos(int x) const;

  int m_nValue = 50, m_nMin = 0, m_nMax = 100;
  int m_nDragX = 0, m_nDragOffset = 0, m_nButtonX = 0;
  bool m_bPressed = false;
  RECT m_rcButton{};
};

class CDXUTEditBox : public CDXUTControl {
 public:
  explicit CDXUTEditBox(CDXUTDialog* dialog = nullptr);
  void Render(float elapsedTime) override;
  bool MsgProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool HandleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool HandleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
  bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }

  // Replaces the text (no event); the caret goes to its end. Selection is not offered, so
  // selected is ignored. Null clears the text.
  void SetText(LPCWSTR text, bool selected = false);
  LPCWSTR GetText() const { return m_Text.c_str(); }
  int GetTextLength() const { return static_cast<int>(m_Text.size()); }
  int GetCaret() const { return m_nCaret; }
  void ClearText() { SetText(nullptr); }

  static constexpr int kMaxText = 1023;  // typing stops here

 protected:
  void UpdateRects() override;
  void Changed();  // EVENT_EDITBOX_CHANGE from the user

  std::u16string m_Text;
  int m_nCaret = 0;
  int m_nBorder = 5;
  RECT m_rcText{};
};

// ---- Resources shared by all dialogs ----

struct DXUTTextureNode {
  WCHAR strFilename[260] = {};  // as registered by the dialogs
  UINT TextureIndex = 0;        // slot in the current texture cache
  UINT dwWidth = 0, dwHeight = 0;
};

struct DXUTFontNode {
  WCHAR strFace[LF_FACESIZE] = {};
  ID3DXFont* pFont = nullptr;
  LONG nHeight = 0;
  LONG nWeight = 0;
};

// Fonts, the sprite and the skin nodes of every dialog. It holds no reference to the device
// (borrowed from the framework) and none to the skin texture (the texture cache owns it).
class CDXUTDialogResourceManager {
 public:
  CDXUTDialogResourceManager() = default;
  ~CDXUTDialogResourceManager();
  CDXUTDialogResourceManager(const CDXUTDialogResourceManager&) = delete;
  CDXUTDialogResourceManager& operator=(const CDXUTDialogResourceManager&) = delete;

  // Fonts, the sprite and every skin node; the first failure is returned.
  HRESULT OnCreateDevice(IDirect3DDevice9* device);
  HRESULT OnResetDevice();
  void OnLostDevice();
  // Fonts and sprite released, device forgotten; the skin nodes are left alone.
  void OnDestroyDevice();

  // The node of an equal font or texture when there is one, else a new node (made at once
  // when a device exists). -1 when the name is null.
  int AddFont(LPCWSTR faceName, LONG height, LONG weight);
  int AddTexture(LPCWSTR fileName);

  // The node's texture index and level-0 size from the current texture cache.
  HRESULT CreateTexture(UINT index);
  HRESULT CreateFont(UINT index);

  DXUTFontNode* GetFontNode(int index);
  DXUTTextureNode* GetTextureNode(int index);
  int GetFontCount() const { return static_cast<int>(m_FontCache.size()); }
  int GetTextureCount() const { return static_cast<int>(m_TextureCache.size()); }
  IDirect3DDevice9* GetD3DDevice() const { return m_pd3dDevice; }

  ID3DXSprite* m_pSprite = nullptr;

 private:
  IDirect3DDevice9* m_pd3dDevice = nullptr;
  std::vector<std::unique_ptr<DXUTFontNode>> m_FontCache;
  std::vector<std::unique_ptr<DXUTTextureNode>> m_TextureCache;
};

// The framework's cache of files the application loads through it. The program loads
// nothing through it, so it holds nothing; it still follows the device events.
class CDXUTResourceCache {
 public:
  HRESULT OnCreateDevice(IDirect3DDevice9* device);
  HRESULT OnResetDevice(IDirect3DDevice9* device);
  HRESULT OnLostDevice();
  HRESULT OnDestroyDevice();
};

CDXUTDialogResourceManager* DXUTGetGlobalDialogResourceManager();
CDXUTResourceCache& DXUTGetGlobalResourceCache();

// A scenario switch's first step: the framework's own device objects (settings dialog,
// dialog resources, resource cache) are released; the application and the device are not
// told. Nothing happens when they are not reset. Returns 0.
HRESULT DXUTReleaseFrameworkDeviceObjects();
// A scenario switch's last step: the same objects made again on the current device, the skin
// from the current texture cache. DXUTERR_RESETTINGDEVICEOBJECTS when a step fails.
HRESULT DXUTRecreateFrameworkDeviceObjects();

// The device settings dialog: while shown it is drawn over the frame and takes every mouse
// and key message.
bool DXUTGetShowSettingsDialog();
void DXUTSetShowSettingsDialog(bool show);

// ---- The dialog ----

class CDXUTDialog {
 public:
  // Uses the global resource manager with the skin texture and font 0 ("Arial", 14).
  CDXUTDialog();
  ~CDXUTDialog();
  CDXUTDialog(const CDXUTDialog&) = delete;
  CDXUTDialog& operator=(const CDXUTDialog&) = delete;

  // Each returns S_OK or E_OUTOFMEMORY / E_INVALIDARG; created receives the control.
  HRESULT AddStatic(int id, LPCWSTR text, int x, int y, int width, int height,
                    bool isDefault = false, CDXUTStatic** created = nullptr);
  HRESULT AddButton(int id, LPCWSTR text, int x, int y, int width, int height, UINT hotkey = 0,
                    bool isDefault = false, CDXUTButton** created = nullptr);
  HRESULT AddCheckBox(int id, LPCWSTR text, int x, int y, int width, int height,
                      bool checked = false, UINT hotkey = 0, bool isDefault = false,
                      CDXUTCheckBox** created = nullptr);
  HRESULT AddRadioButton(int id, UINT buttonGroup, LPCWSTR text, int x, int y, int width,
                         int height, bool checked = false, UINT hotkey = 0,
                         bool isDefault = false, CDXUTRadioButton** created = nullptr);
  HRESULT AddSlider(int id, int x, int y, int width, int height, int min = 0, int max = 100,
                    int value = 50, bool isDefault = false, CDXUTSlider** created = nullptr);
  HRESULT AddEditBox(int id, LPCWSTR text, int x, int y, int width, int height,
                     bool isDefault = false, CDXUTEditBox** created = nullptr);
  HRESULT AddControl(std::unique_ptr<CDXUTControl> control);

  // Font slot index of this dialog: a resource-manager font of that face, height and weight.
  HRESULT SetFont(UINT index, LPCWSTR faceName, LONG height, LONG weight);
  DXUTFontNode* GetFont(UINT index);
  // Texture slot index of this dialog (slot 0 is the skin).
  HRESULT SetTexture(UINT index, LPCWSTR fileName);
  DXUTTextureNode* GetTexture(UINT index);

  void SetBackgroundColors(D3DCOLOR allCorners) { SetBackgroundColors(allCorners, allCorners, allCorners, allCorners); }
  void SetBackgroundColors(D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight);
  void SetCallback(PCALLBACKDXUTGUIEVENT callback, void* userContext = nullptr);

  // The first control with that id (and kind), or null.
  CDXUTControl* GetControl(int id);
  CDXUTControl* GetControl(int id, UINT type);
  CDXUTStatic* GetStatic(int id) { return static_cast<CDXUTStatic*>(GetControl(id, DXUT_CONTROL_STATIC)); }
  CDXUTButton* GetButton(int id) { return static_cast<CDXUTButton*>(GetControl(id, DXUT_CONTROL_BUTTON)); }
  CDXUTCheckBox* GetCheckBox(int id) { return static_cast<CDXUTCheckBox*>(GetControl(id, DXUT_CONTROL_CHECKBOX)); }
  CDXUTRadioButton* GetRadioButton(int id) { return static_cast<CDXUTRadioButton*>(GetControl(id, DXUT_CONTROL_RADIOBUTTON)); }
  CDXUTSlider* GetSlider(int id) { return static_cast<CDXUTSlider*>(GetControl(id, DXUT_CONTROL_SLIDER)); }
  CDXUTEditBox* GetEditBox(int id) { return static_cast<CDXUTEditBox*>(GetControl(id, DXUT_CONTROL_EDITBOX)); }
  // The first visible, enabled control under pt (dialog client coordinates), or null.
  CDXUTControl* GetControlAtPoint(POINT pt);
  int GetControlCount() const { return static_cast<int>(m_Controls.size()); }
  CDXUTControl* GetControlByIndex(int index);

  // True when a control of this dialog used the message.
  bool MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Background, caption and controls; nothing without a device.
  HRESULT OnRender(float elapsedTime);

  // Calls the callback for a user change (programmatic changes send nothing).
  void SendEvent(UINT event, bool triggeredByUser, CDXUTControl* control);
  void RequestFocus(CDXUTControl* control);
  static void ClearFocus();
  static CDXUTControl* GetFocus();
  // Unchecks every radio button of the group in this dialog (no events).
  void ClearRadioButtonGroup(UINT group);

  // Drawing for the controls; destination rectangles are dialog client coordinates.
  HRESULT DrawSprite(CDXUTElement* element, RECT* destination);
  HRESULT DrawText(LPCWSTR text, CDXUTElement* element, RECT* destination, bool shadow = false,
                   int count = -1);
  // Width in pixels of the first count characters in the element's font (0 without one).
  int CalcTextWidth(LPCWSTR text, int count, CDXUTElement* element);

  void SetLocation(int x, int y) {
    m_x = x;
    m_y = y;
  }
  void GetLocation(POINT& pt) const {
    pt.x = m_x;
    pt.y = m_y;
  }
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  void EnableCaption(bool enable) { m_bCaption = enable; }
  void SetCaptionText(LPCWSTR text);
  int GetCaptionHeight() const { return m_nCaptionHeight; }
  void SetVisible(bool visible) { m_bVisible = visible; }
  bool GetVisible() const { return m_bVisible; }
  // The defaults every new control of a kind gets (element i of the kind).
  HRESULT SetDefaultElement(UINT controlType, UINT index, const CDXUTElement* element);
  CDXUTElement* GetDefaultElement(UINT controlType, UINT index);

  CDXUTDialogResourceManager* GetManager() const { return m_pManager; }

 private:
  struct DefaultElement {
    UINT controlType;
    UINT index;
    CDXUTElement element;
  };
  void InitDefaultElements();
  HRESULT InitControl(CDXUTControl* control);
  void OnMouseMove(POINT pt);
  POINT ClientPoint(LPARAM lParam) const;

  CDXUTDialogResourceManager* m_pManager;
  std::vector<std::unique_ptr<CDXUTControl>> m_Controls;
  std::vector<DefaultElement> m_DefaultElements;
  std::vector<int> m_Fonts;     // resource-manager font node per font slot
  std::vector<int> m_Textures;  // resource-manager texture node per texture slot
  PCALLBACKDXUTGUIEVENT m_pCallbackEvent = nullptr;
  void* m_pCallbackEventUserContext = nullptr;
  CDXUTControl* m_pControlMouseOver = nullptr;
  D3DCOLOR m_colorTopLeft = 0, m_colorTopRight = 0, m_colorBottomLeft = 0, m_colorBottomRight = 0;
  int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  bool m_bVisible = true;
  bool m_bCaption = false;
  int m_nCaptionHeight = 18;
  std::u16string m_wszCaption;
  CDXUTElement m_CapElement;
};

namespace qv {

// The program's current texture cache as the dialogs see it: the skin is looked up by name
// and drawn from the cache's textures.
class DialogSkinCache {
 public:
  virtual ~DialogSkinCache() = default;
  // Slot of the texture with the file name's base name, -1 when there is none.
  virtual int FindTexture(const char16_t* fileName) = 0;
  virtual IDirect3DTexture9* GetSystemTexture(IDirect3DDevice9* device, int index) = 0;
  virtual IDirect3DTexture9* GetDeviceTexture(IDirect3DDevice9* device, int index) = 0;
};

// Returns the current cache, null when there is none.
using DialogSkinCacheGetter = DialogSkinCache* (*)();
// nullptr: no cache (the dialogs draw no skin).
void SetDialogSkinCacheGetter(DialogSkinCacheGetter getter);
DialogSkinCache* CurrentDialogSkinCache();

// Registers the dialogs' resources with the framework's device events (done by the first
// dialog; callable again without effect).
void RegisterDialogFrameworkObjects();

}  // namespace qv
