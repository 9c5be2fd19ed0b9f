#include "platform/dxut/dxut_text_helper.h"

CDXUTTextHelper::CDXUTTextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight)
    : m_font(font), m_sprite(sprite), m_lineHeight(lineHeight) {}

void CDXUTTextHelper::Begin() {
  if (m_sprite && !m_begun) m_begun = SUCCEEDED(m_sprite->Begin(D3DXSPRITE_ALPHABLEND));
}

void CDXUTTextHelper::SetInsertionPos(int x, int y) {
  m_x = x;
  m_y = y;
}

void CDXUTTextHelper::SetForegroundColor(D3DXCOLOR color) { m_color = color; }

HRESULT CDXUTTextHelper::DrawTextLine(LPCWSTR text) {
  if (!m_font || !text) return E_INVALIDARG;
  RECT rc{m_x, m_y, m_x, m_y};
  const INT height = m_font->DrawTextW(m_begun ? m_sprite : nullptr, text, -1, &rc, DT_NOCLIP,
                                       static_cast<D3DCOLOR>(m_color));
  m_y += m_lineHeight;
  return height == 0 && text[0] != 0 ? E_FAIL : S_OK;
}

void CDXUTTextHelper::End() {
  if (m_begun) m_sprite->End();
  m_begun = false;
}
