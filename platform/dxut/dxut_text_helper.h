#pragma once
// Lines of text on the device's font and sprite, one below the other.
// Implemented: the constructor (font, sprite, line height), Begin, SetInsertionPos,
// SetForegroundColor, DrawTextLine, End. Not implemented: formatted lines, right-aligned
// or rectangle-bound text.
#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_math.h"
#include "platform/d3d9/d3dx9_sprite.h"

class CDXUTTextHelper {
 public:
  // Borrows font and sprite (no references taken); either may be null: without a font nothing
  // is drawn, without a sprite the font draws through its own.
  CDXUTTextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight);

  // Starts the sprite batch (alpha blended); the lines are drawn at End.
  void Begin();
  void SetInsertionPos(int x, int y);
  void SetForegroundColor(D3DXCOLOR color);
  // Draws at the insertion position and moves it down one line. Fails without a font or
  // when the font draws nothing.
  HRESULT DrawTextLine(LPCWSTR text);
  void End();

 private:
  ID3DXFont* m_font;
  ID3DXSprite* m_sprite;
  int m_lineHeight;
  D3DXCOLOR m_color{1.0f, 1.0f, 1.0f, 1.0f};
  int m_x = 0, m_y = 0;
  bool m_begun = false;
};
