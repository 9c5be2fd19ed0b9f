// The dialog: controls, message routing, focus and drawing.
#include <algorithm>

#include "platform/d3d9/d3dx9_math.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"

namespace {

// Rectangles of the control skin (a 256 x 256 sheet of 32-pixel tiles with light edges); the
// top edge row of a tile is opaque and serves for solid marks.
constexpr RECT kSkinButton{0, 0, 32, 32};
constexpr RECT kSkinCheckBox{32, 0, 64, 32};
constexpr RECT kSkinRadioButton{64, 0, 96, 32};
// Points at the one-pixel opaque top row of the button tile; stretched over any rectangle it gives
// a flat block tinted by the element's texture colour, and the check box, radio button and edit
// box use it as element 1.
constexpr RECT kSkinSolid{0, 0, 32, 1};
constexpr RECT kSkinSliderTrack{0, 32, 32, 64};
constexpr RECT kSkinSliderButton{32, 32, 64, 64};
constexpr RECT kSkinEditBox{0, 64, 32, 96};
constexpr RECT kSkinCaption{0, 96, 32, 128};

// The control that has the keyboard, shared by all dialogs.
CDXUTControl* g_focus = nullptr;

// MsgProc routes only these ten messages through focus and hit testing; WM_MOUSEWHEEL and
// WM_MOUSELEAVE are handled before that check and so are left out.
bool IsMouseMessage(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

// The fields follow the FVF order, pre-transformed position then diffuse colour, and
// sizeof(ScreenVertex) is the stride given to DrawPrimitiveUP, so adding or reordering fields
// breaks the background quad.
struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};

// Render and sampler states the dialog changes, put back after it has drawn.
struct SavedStates {
  // Every render state OnRender sets directly is in this list; ZWRITEENABLE and CULLMODE are kept
  // as well because the sprite is begun with D3DXSPRITE_DONOTSAVESTATE and leaves behind whatever
  // it sets.
  static constexpr D3DRENDERSTATETYPE kRender[] = {
      D3DRS_ZENABLE,         D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
      D3DRS_DESTBLEND,       D3DRS_CULLMODE,     D3DRS_FILLMODE,         D3DRS_ALPHATESTENABLE,
      D3DRS_FOGENABLE,       D3DRS_LIGHTING};
  // Only sampler 0 is saved and restored, the one the skin texture is drawn through.
  static constexpr D3DSAMPLERSTATETYPE kSampler[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MINFILTER,
                                                     D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER};
  // Exactly the four stage-0 states the background quad changes; other texture stages are neither
  // touched nor saved.
  static constexpr D3DTEXTURESTAGESTATETYPE kStage[] = {D3DTSS_COLOROP, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                                         D3DTSS_ALPHAARG2};
  // Each array is sized from its key list, so a saved value sits at the same index as the state it
  // belongs to, and adding a key needs no other change.
  DWORD render[std::size(kRender)] = {};
  DWORD sampler[std::size(kSampler)] = {};
  DWORD stage[std::size(kStage)] = {};

  // Save has to run before the dialog changes any state, and Restore after the sprite has ended,
  // or the caller's values are lost.
  void Save(IDirect3DDevice9* device) {
    for (size_t i = 0; i < std::size(kRender); ++i) device->GetRenderState(kRender[i], &render[i]);
    for (size_t i = 0; i < std::size(kSampler); ++i) device->GetSamplerState(0, kSampler[i], &sampler[i]);
    for (size_t i = 0; i < std::size(kStage); ++i) device->GetTextureStageState(0, kStage[i], &stage[i]);
  }
  void Restore(IDirect3DDevice9* device) const {
    for (size_t i = 0; i < std::size(kRender); ++i) device->SetRenderState(kRender[i], render[i]);
    for (size_t i = 0; i < std::size(kSampler); ++i) device->SetSamplerState(0, kSampler[i], sampler[i]);
    for (size_t i = 0; i < std::size(kStage); ++i) device->SetTextureStageState(0, kStage[i], stage[i]);
  }
};

}  // namespace

// Font slot 0 and texture slot 0 are registered with the shared resource manager before the
// default elements are built, because every default element refers to font 0 and texture 0.
CDXUTDialog::CDXUTDialog() : m_pManager(DXUTGetGlobalDialogResourceManager()) {
  qv::RegisterDialogFrameworkObjects();
  SetFont(0, u"Arial", 14, FW_NORMAL);
  SetTexture(0, kDXUTControlsSkinName);
  InitDefaultElements();
}

// g_focus is shared by all dialogs, so it is cleared only when it points into this dialog;
// OnFocusOut is not called, since the control is about to go.
CDXUTDialog::~CDXUTDialog() {
  // The focus must not outlive its control.
  if (g_focus && g_focus->m_pDialog == this) g_focus = nullptr;
}

// SetDefaultElement copies the element, so one local is reused and reset with CDXUTElement{}
// between entries. Colours are ARGB, e.g. 0xC8FFFFFF is white at alpha 200 of 255.
void CDXUTDialog::InitDefaultElements() {
  // The caption has its own element, not a default element, and is drawn only by OnRender.
  m_CapElement.SetTexture(0, &kSkinCaption, 0xC8FFFFFF);
  m_CapElement.SetFont(0, 0xFFFFFFFF, DT_LEFT | DT_VCENTER);

  CDXUTElement e;
  // Static: text only.
  e.SetFont(0, 0xFFFFFFFF, DT_LEFT | DT_VCENTER);
  e.FontColor.States[DXUT_STATE_DISABLED] = 0xC8C8C8C8;
  SetDefaultElement(DXUT_CONTROL_STATIC, 0, &e);

  // Button: face and caption.
  e = CDXUTElement{};
  // The face is a little transparent at rest and fully opaque under the mouse; pressing tints it
  // toward blue.
  e.SetTexture(0, &kSkinButton, 0xC8FFFFFF);
  e.TextureColor.States[DXUT_STATE_MOUSEOVER] = 0xFFFFFFFF;
  e.TextureColor.States[DXUT_STATE_PRESSED] = 0xFFC8C8FF;
  e.TextureColor.States[DXUT_STATE_FOCUS] = 0xE6FFFFFF;
  e.SetFont(0, 0xFFFFFFFF, DT_CENTER | DT_VCENTER);
  e.FontColor.States[DXUT_STATE_MOUSEOVER] = 0xFF000000;
  SetDefaultElement(DXUT_CONTROL_BUTTON, 0, &e);

  // Check box and radio button: box with caption, then the mark.
  for (UINT type : {DXUT_CONTROL_CHECKBOX, DXUT_CONTROL_RADIOBUTTON}) {
    e = CDXUTElement{};
    // Box index 0 carries the caption text and is faint at alpha 0x96, brighter when focused or
    // pressed; index 1 is the solid mark drawn opaque white.
    e.SetTexture(0, type == DXUT_CONTROL_CHECKBOX ? &kSkinCheckBox : &kSkinRadioButton, 0x96FFFFFF);
    e.TextureColor.States[DXUT_STATE_FOCUS] = 0xC8FFFFFF;
    e.TextureColor.States[DXUT_STATE_PRESSED] = 0xFFFFFFFF;
    e.SetFont(0, 0xFFFFFFFF, DT_LEFT | DT_VCENTER);
    e.FontColor.States[DXUT_STATE_DISABLED] = 0xC8C8C8C8;
    SetDefaultElement(type, 0, &e);
    e = CDXUTElement{};
    e.SetTexture(0, &kSkinSolid, 0xFFFFFFFF);
    SetDefaultElement(type, 1, &e);
  }

  // Slider: track, then thumb.
  e = CDXUTElement{};
  // The track is faint until the slider has focus; the thumb, element 1, is always opaque.
  e.SetTexture(0, &kSkinSliderTrack, 0x96FFFFFF);
  e.TextureColor.States[DXUT_STATE_FOCUS] = 0xC8FFFFFF;
  SetDefaultElement(DXUT_CONTROL_SLIDER, 0, &e);
  e = CDXUTElement{};
  e.SetTexture(0, &kSkinSliderButton, 0xFFFFFFFF);
  SetDefaultElement(DXUT_CONTROL_SLIDER, 1, &e);

  // Edit box: background with the text, then the caret.
  e = CDXUTElement{};
  // Element 1 gives the caret a solid white block.
  e.SetTexture(0, &kSkinEditBox, 0xC8FFFFFF);
  e.TextureColor.States[DXUT_STATE_FOCUS] = 0xFFFFFFFF;
  e.SetFont(0, 0xFFFFFFFF, DT_LEFT | DT_VCENTER);
  SetDefaultElement(DXUT_CONTROL_EDITBOX, 0, &e);
  e = CDXUTElement{};
  e.SetTexture(0, &kSkinSolid, 0xFFFFFFFF);
  SetDefaultElement(DXUT_CONTROL_EDITBOX, 1, &e);
}

// A second call for the same control type and index replaces the entry, so the list holds no
// duplicates. Controls copy their elements when added, so a change here reaches only controls
// added later.
HRESULT CDXUTDialog::SetDefaultElement(UINT controlType, UINT index, const CDXUTElement* element) {
  if (!element) return E_INVALIDARG;
  for (DefaultElement& d : m_DefaultElements) {
    if (d.controlType == controlType && d.index == index) {
      d.element = *element;
      return S_OK;
    }
  }
  m_DefaultElements.push_back(DefaultElement{controlType, index, *element});
  return S_OK;
}

// The pointer is into the vector and can be invalidated by a later SetDefaultElement that appends.
CDXUTElement* CDXUTDialog::GetDefaultElement(UINT controlType, UINT index) {
  for (DefaultElement& d : m_DefaultElements) {
    if (d.controlType == controlType && d.index == index) return &d.element;
  }
  return nullptr;
}

// Runs before AddControl's push_back, so m_Index is the slot the control is about to take, e.g.
// the fourth control added gets 3. Every default element of the control's type is copied in list
// order.
HRESULT CDXUTDialog::InitControl(CDXUTControl* control) {
  control->m_Index = static_cast<UINT>(m_Controls.size());
  for (const DefaultElement& d : m_DefaultElements) {
    if (d.controlType == control->GetType()) control->SetElement(d.index, &d.element);
  }
  return S_OK;
}

// The dialog takes ownership; m_pDialog is set first so the control already knows its dialog
// during InitControl.
HRESULT CDXUTDialog::AddControl(std::unique_ptr<CDXUTControl> control) {
  if (!control) return E_INVALIDARG;
  control->m_pDialog = this;
  InitControl(control.get());
  m_Controls.push_back(std::move(control));
  return S_OK;
}

// Shared setup for every Add method, done before the control joins the dialog.
template <class T>
static T* Place(T* control, int id, int x, int y, int width, int height, bool isDefault) {
  control->SetID(id);
  control->SetLocation(x, y);
  control->SetSize(width, height);
  control->m_bIsDefault = isDefault;
  return control;
}

HRESULT CDXUTDialog::AddStatic(int id, LPCWSTR text, int x, int y, int width, int height, bool isDefault,
                               CDXUTStatic** created) {
  auto control = std::make_unique<CDXUTStatic>(this);
  // The raw pointer stays valid after the unique_ptr is moved into m_Controls, since the object
  // itself does not move; the dialog owns it, so callers must not delete what is returned through
  // created.
  CDXUTStatic* p = Place(control.get(), id, x, y, width, height, isDefault);
  p->SetText(text);
  AddControl(std::move(control));
  if (created) *created = p;
  return S_OK;
}

HRESULT CDXUTDialog::AddButton(int id, LPCWSTR text, int x, int y, int width, int height, UINT, bool isDefault,
                               CDXUTButton** created) {
  auto control = std::make_unique<CDXUTButton>(this);
  CDXUTButton* p = Place(control.get(), id, x, y, width, height, isDefault);
  p->SetText(text);
  AddControl(std::move(control));
  if (created) *created = p;
  return S_OK;
}

HRESULT CDXUTDialog::AddCheckBox(int id, LPCWSTR text, int x, int y, int width, int height, bool checked, UINT,
                                 bool isDefault, CDXUTCheckBox** created) {
  auto control = std::make_unique<CDXUTCheckBox>(this);
  CDXUTCheckBox* p = Place(control.get(), id, x, y, width, height, isDefault);
  p->SetText(text);
  AddControl(std::move(control));
  // The checked state is set only after the control is in the dialog.
  p->SetChecked(checked);
  if (created) *created = p;
  return S_OK;
}

HRESULT CDXUTDialog::AddRadioButton(int id, UINT buttonGroup, LPCWSTR text, int x, int y, int width, int height,
                                    bool checked, UINT, bool isDefault, CDXUTRadioButton** created) {
  auto control = std::make_unique<CDXUTRadioButton>(this);
  // The group is set before AddControl, and the button is checked only afterwards and only when
  // asked, so it is checked once it already belongs to the dialog and has its group.
  CDXUTRadioButton* p = Place(control.get(), id, x, y, width, height, isDefault);
  p->SetText(text);
  p->SetButtonGroup(buttonGroup);
  AddControl(std::move(control));
  if (checked) p->SetChecked(true);
  if (created) *created = p;
  return S_OK;
}

HRESULT CDXUTDialog::AddSlider(int id, int x, int y, int width, int height, int min, int max, int value,
                               bool isDefault, CDXUTSlider** created) {
  auto control = std::make_unique<CDXUTSlider>(this);
  CDXUTSlider* p = Place(control.get(), id, x, y, width, height, isDefault);
  AddControl(std::move(control));
  // Range and value are applied after the slider has joined the dialog, range first.
  p->SetRange(min, max);
  p->SetValue(value);
  if (created) *created = p;
  return S_OK;
}

HRESULT CDXUTDialog::AddEditBox(int id, LPCWSTR text, int x, int y, int width, int height, bool isDefault,
                                CDXUTEditBox** created) {
  auto control = std::make_unique<CDXUTEditBox>(this);
  CDXUTEditBox* p = Place(control.get(), id, x, y, width, height, isDefault);
  p->SetText(text);
  AddControl(std::move(control));
  if (created) *created = p;
  return S_OK;
}

HRESULT CDXUTDialog::SetFont(UINT index, LPCWSTR faceName, LONG height, LONG weight) {
  // The slot stores the manager's node index, not the font itself. Asking for slot 2 with one slot
  // filled grows the list to three, leaves slot 1 at -1 and sets slot 2; a negative node returns
  // E_INVALIDARG and leaves the slots unchanged.
  const int node = m_pManager->AddFont(faceName, height, weight);
  if (node < 0) return E_INVALIDARG;
  if (index >= m_Fonts.size()) m_Fonts.resize(index + 1, -1);
  m_Fonts[index] = node;
  return S_OK;
}

DXUTFontNode* CDXUTDialog::GetFont(UINT index) {
  // An index past the end gives nullptr; an unfilled slot passes -1 to the manager.
  return index < m_Fonts.size() ? m_pManager->GetFontNode(m_Fonts[index]) : nullptr;
}

HRESULT CDXUTDialog::SetTexture(UINT index, LPCWSTR fileName) {
  const int node = m_pManager->AddTexture(fileName);
  if (node < 0) return E_INVALIDARG;
  // Same slot scheme as SetFont, with -1 marking unfilled texture slots.
  if (index >= m_Textures.size()) m_Textures.resize(index + 1, -1);
  m_Textures[index] = node;
  return S_OK;
}

DXUTTextureNode* CDXUTDialog::GetTexture(UINT index) {
  return index < m_Textures.size() ? m_pManager->GetTextureNode(m_Textures[index]) : nullptr;
}

void CDXUTDialog::SetBackgroundColors(D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                                      D3DCOLOR bottomRight) {
  m_colorTopLeft = topLeft;
  m_colorTopRight = topRight;
  m_colorBottomLeft = bottomLeft;
  m_colorBottomRight = bottomRight;
}

void CDXUTDialog::SetCallback(PCALLBACKDXUTGUIEVENT callback, void* userContext) {
  m_pCallbackEvent = callback;
  m_pCallbackEventUserContext = userContext;
}

// A null pointer becomes an empty caption, so DrawText always gets a valid string.
void CDXUTDialog::SetCaptionText(LPCWSTR text) { m_wszCaption = text ? text : u""; }

// Controls are searched in the order they were added, so with a repeated ID the earliest one is
// returned.
CDXUTControl* CDXUTDialog::GetControl(int id) {
  for (auto& control : m_Controls) {
    if (control->GetID() == id) return control.get();
  }
  return nullptr;
}

CDXUTControl* CDXUTDialog::GetControl(int id, UINT type) {
  for (auto& control : m_Controls) {
    if (control->GetID() == id && control->GetType() == type) return control.get();
  }
  return nullptr;
}

CDXUTControl* CDXUTDialog::GetControlByIndex(int index) {
  // The index is signed, so negative values are rejected along with those at or past the count.
  return index >= 0 && index < GetControlCount() ? m_Controls[static_cast<size_t>(index)].get() : nullptr;
}

// The first visible, enabled control in add order wins; since controls are drawn in the same
// order, where two overlap the one drawn underneath receives the mouse.
CDXUTControl* CDXUTDialog::GetControlAtPoint(POINT pt) {
  for (auto& control : m_Controls) {
    if (control->GetVisible() && control->GetEnabled() && control->ContainsPoint(pt)) return control.get();
  }
  return nullptr;
}

// Unchecks every radio button of the group anywhere in this dialog; the static_cast relies on the
// GetType check above.
void CDXUTDialog::ClearRadioButtonGroup(UINT group) {
  for (auto& control : m_Controls) {
    if (control->GetType() != DXUT_CONTROL_RADIOBUTTON) continue;
    auto* radio = static_cast<CDXUTRadioButton*>(control.get());
    if (radio->GetButtonGroup() == group) radio->SetChecked(false, false);
  }
}

void CDXUTDialog::SendEvent(UINT event, bool triggeredByUser, CDXUTControl* control) {
  // Changes made by code, not by the user, never reach the callback; a null control reports ID 0.
  if (!triggeredByUser || !m_pCallbackEvent) return;
  m_pCallbackEvent(event, control ? control->GetID() : 0, control, m_pCallbackEventUserContext);
}

void CDXUTDialog::RequestFocus(CDXUTControl* control) {
  // Null, the current focus, and controls that refuse focus are ignored. The old control gets
  // OnFocusOut before the new one gets OnFocusIn, and g_focus changes last, so focus can also move
  // from another dialog.
  if (g_focus == control || !control || !control->CanHaveFocus()) return;
  if (g_focus) g_focus->OnFocusOut();
  control->OnFocusIn();
  g_focus = control;
}

void CDXUTDialog::ClearFocus() {
  // Unlike the destructor, this notifies the control it is losing focus.
  if (g_focus) g_focus->OnFocusOut();
  g_focus = nullptr;
}

CDXUTControl* CDXUTDialog::GetFocus() { return g_focus; }

POINT CDXUTDialog::ClientPoint(LPARAM lParam) const {
  // Mouse positions become relative to the control area below the caption. With the dialog at
  // (100, 50), an 18-pixel caption and the mouse at (130, 90), the result is (30, 22); a click on
  // the caption gives a negative y.
  POINT pt{GET_X_LPARAM(lParam) - m_x, GET_Y_LPARAM(lParam) - m_y};
  if (m_bCaption) pt.y -= m_nCaptionHeight;
  return pt;
}

// Leave and enter are sent only when the control under the mouse changes, the old one's leave
// first.
void CDXUTDialog::OnMouseMove(POINT pt) {
  CDXUTControl* control = GetControlAtPoint(pt);
  if (control == m_pControlMouseOver) return;
  if (m_pControlMouseOver) m_pControlMouseOver->OnMouseLeave();
  m_pControlMouseOver = control;
  if (control) control->OnMouseEnter();
}

// Returns true when a control consumed the message. A hidden dialog passes everything on, and
// focus counts here only if it is enabled and belongs to this dialog.
bool CDXUTDialog::MsgProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_bVisible) return false;
  CDXUTControl* focus = (g_focus && g_focus->m_pDialog == this && g_focus->GetEnabled()) ? g_focus : nullptr;

  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // Key messages go only to the focused control; without one they are left to the caller.
      return focus && focus->HandleKeyboard(message, wParam, lParam);
    case WM_MOUSELEAVE:
      // The cursor has left the window, so the hover control is told and forgotten.
      if (m_pControlMouseOver) {
        m_pControlMouseOver->OnMouseLeave();
        m_pControlMouseOver = nullptr;
      }
      return false;
    case WM_MOUSEWHEEL:
      return false;  // no control here takes the wheel
    default:
      break;
  }

  if (IsMouseMessage(message)) {
    const POINT pt = ClientPoint(lParam);
    // The focused control sees the mouse first, so a drag goes on outside it.
    if (focus && focus->HandleMouse(message, pt, wParam, lParam)) return true;
    // Hit testing runs only when the focused control did not take the message.
    CDXUTControl* control = GetControlAtPoint(pt);
    if (control) {
      if (control->HandleMouse(message, pt, wParam, lParam)) return true;
    } else if (message == WM_LBUTTONDOWN && focus) {
      // A click on nothing of this dialog takes the keyboard away from it.
      focus->OnFocusOut();
      // Cleared directly, as in ClearFocus, after notifying the control.
      g_focus = nullptr;
    }
    // Hover is updated only for moves that no control consumed.
    if (message == WM_MOUSEMOVE) OnMouseMove(pt);
    return false;
  }

  // Characters and anything else go to the focused control.
  return focus && focus->MsgProc(message, wParam, lParam);
}

// ---- Drawing ----

HRESULT CDXUTDialog::DrawSprite(CDXUTElement* element, RECT* destination) {
  // The destination is in dialog coordinates; it is shifted by the dialog position and, when
  // shown, the caption height before drawing.
  if (!element || !destination) return E_INVALIDARG;
  // A transparent colour draws nothing.
  if ((element->TextureColor.Current & 0xFF000000u) == 0) return S_OK;
  ID3DXSprite* sprite = m_pManager->m_pSprite;
  if (!sprite) return E_FAIL;

  RECT rcTexture = element->rcTexture;
  RECT rcScreen = *destination;
  const LONG offsetY = m_y + (m_bCaption ? m_nCaptionHeight : 0);
  rcScreen.left += m_x;
  rcScreen.right += m_x;
  rcScreen.top += offsetY;
  rcScreen.bottom += offsetY;

  const float texWidth = static_cast<float>(rcTexture.right - rcTexture.left);
  const float texHeight = static_cast<float>(rcTexture.bottom - rcTexture.top);
  // An empty texture rectangle draws nothing and also guards the divisions below.
  if (texWidth <= 0.0f || texHeight <= 0.0f) return S_OK;
  // The sprite transform scales the position too, so the position is divided by the scale. A
  // 32-pixel tile into a 64-pixel rectangle at screen x 110 gives scaleX 2 and position.x 55,
  // which scales back to 110.
  const float scaleX = static_cast<float>(rcScreen.right - rcScreen.left) / texWidth;
  const float scaleY = static_cast<float>(rcScreen.bottom - rcScreen.top) / texHeight;
  // A zero-size destination draws nothing and avoids dividing the position by zero.
  if (scaleX == 0.0f || scaleY == 0.0f) return S_OK;
  D3DXMATRIX scaling;
  D3DXMatrixScaling(&scaling, scaleX, scaleY, 1.0f);
  sprite->SetTransform(&scaling);
  D3DXVECTOR3 position;
  position.x = static_cast<float>(rcScreen.left) / scaleX;
  position.y = static_cast<float>(rcScreen.top) / scaleY;
  position.z = 0.0f;

  // The skin belongs to the program's texture cache; without one nothing is drawn.
  qv::DialogSkinCache* cache = qv::CurrentDialogSkinCache();
  DXUTTextureNode* node = GetTexture(element->iTexture);
  if (!cache || !node) return E_FAIL;
  IDirect3DDevice9* device = nullptr;
  // GetDevice adds a reference, released as soon as the texture lookup is done.
  sprite->GetDevice(&device);
  IDirect3DTexture9* texture = cache->GetDeviceTexture(device, static_cast<int>(node->TextureIndex));
  if (device) device->Release();
  return sprite->Draw(texture, &rcTexture, nullptr, &position, element->TextureColor.Current);
}

HRESULT CDXUTDialog::DrawText(LPCWSTR text, CDXUTElement* element, RECT* destination, bool shadow, int count) {
  if (!text || !element || !destination) return E_INVALIDARG;
  // Fully transparent text is skipped; a missing font is not an error and draws nothing.
  if ((element->FontColor.Current & 0xFF000000u) == 0) return S_OK;
  DXUTFontNode* font = GetFont(element->iFont);
  if (!font || !font->pFont) return S_OK;
  ID3DXSprite* sprite = m_pManager->m_pSprite;
  // DrawSprite leaves its scaling on the shared sprite, so the transform is reset to identity
  // before text goes through it.
  if (sprite) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    sprite->SetTransform(&identity);
  }
  RECT rc = *destination;
  const LONG offsetY = m_y + (m_bCaption ? m_nCaptionHeight : 0);
  rc.left += m_x;
  rc.right += m_x;
  rc.top += offsetY;
  rc.bottom += offsetY;
  if (shadow) {
    // The shadow is drawn one pixel down and right in black with the text's alpha, and first, so
    // the text lands on top.
    RECT rcShadow = rc;
    ++rcShadow.left;
    ++rcShadow.top;
    ++rcShadow.right;
    ++rcShadow.bottom;
    font->pFont->DrawTextW(sprite, text, count, &rcShadow, element->dwTextFormat,
                           element->FontColor.Current & 0xFF000000u);
  }
  font->pFont->DrawTextW(sprite, text, count, &rc, element->dwTextFormat, element->FontColor.Current);
  return S_OK;
}

int CDXUTDialog::CalcTextWidth(LPCWSTR text, int count, CDXUTElement* element) {
  if (!text || count <= 0 || !element) return 0;
  DXUTFontNode* font = GetFont(element->iFont);
  if (!font || !font->pFont) return 0;
  RECT rc{0, 0, 0, 0};
  // DT_CALCRECT only measures: with a zero rectangle and single-line format, the right edge grows
  // to the text width and nothing is drawn.
  font->pFont->DrawTextW(nullptr, text, count, &rc, DT_CALCRECT | DT_SINGLELINE | DT_LEFT, 0xFFFFFFFF);
  return rc.right - rc.left;
}

// Saves device state, draws background, caption and controls through one sprite batch, then puts
// the state back; a hidden dialog or a missing device draws nothing.
HRESULT CDXUTDialog::OnRender(float elapsedTime) {
  if (!m_bVisible) return S_OK;
  IDirect3DDevice9* device = m_pManager->GetD3DDevice();
  if (!device) return S_OK;

  SavedStates saved;
  saved.Save(device);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The terrain may have left wireframe set; panels are always filled.
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

  // Background: one quad with a colour per corner.
  const bool background = ((m_colorTopLeft | m_colorTopRight | m_colorBottomLeft | m_colorBottomRight) &
                           0xFF000000u) != 0;
  if (background) {
    const float left = static_cast<float>(m_x), top = static_cast<float>(m_y);
    const float right = left + static_cast<float>(m_width), bottom = top + static_cast<float>(m_height);
    // Pre-transformed vertices in the order top-left, top-right, bottom-left, bottom-right form
    // two triangles as a strip.
    const ScreenVertex quad[4] = {{left, top, 0.5f, 1.0f, m_colorTopLeft},
                                  {right, top, 0.5f, 1.0f, m_colorTopRight},
                                  {left, bottom, 0.5f, 1.0f, m_colorBottomLeft},
                                  {right, bottom, 0.5f, 1.0f, m_colorBottomRight}};
    // Colour and alpha straight from the vertices.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  }

  // The skin texture of the current cache goes on stage 0 before the sprite starts.
  qv::DialogSkinCache* cache = qv::CurrentDialogSkinCache();
  if (cache) {
    DXUTTextureNode* node = GetTexture(0);
    // Without a texture node the cache is asked for index 0.
    device->SetTexture(0, cache->GetDeviceTexture(device, node ? static_cast<int>(node->TextureIndex) : 0));
  }

  ID3DXSprite* sprite = m_pManager->m_pSprite;
  // With D3DXSPRITE_DONOTSAVESTATE the sprite neither saves nor restores state; SavedStates does
  // that instead.
  if (sprite) sprite->Begin(D3DXSPRITE_DONOTSAVESTATE);

  if (m_bCaption) {
    // The caption bar sits above the controls, inside the dialog's rectangle.
    RECT rc{0, -m_nCaptionHeight, m_width, 0};
    // The caption has no other states, so it always blends toward its normal colours.
    m_CapElement.TextureColor.Blend(DXUT_STATE_NORMAL, elapsedTime);
    m_CapElement.FontColor.Blend(DXUT_STATE_NORMAL, elapsedTime);
    DrawSprite(&m_CapElement, &rc);
    rc.left += 5;
    DrawText(m_wszCaption.c_str(), &m_CapElement, &rc, true);
  }
  for (auto& control : m_Controls) {
    // Controls draw in add order, so later ones appear on top of earlier ones.
    if (control->GetVisible()) control->Render(elapsedTime);
  }

  // The batch is ended before the states are restored, so everything queued is drawn with the
  // dialog's states.
  if (sprite) sprite->End();
  saved.Restore(device);
  return S_OK;
}
