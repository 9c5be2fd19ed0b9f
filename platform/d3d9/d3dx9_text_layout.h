#pragma once
// Line breaking and placement of D3DX text (the DrawText format flags),
// apart from glyphs and drawing so it can be tested on its own. Internal to
// platform/d3d9.
#include <vector>

#include "platform/win32/windows_types.h"

namespace qv {

// [begin, end) in code points; width in pixels without trailing blanks.
struct TextLine {
  int begin = 0;
  int end = 0;
  int width = 0;
};

// Splits text into at least one line. Unless DT_SINGLELINE, "\n", "\r\n" and
// "\r" end a line; with DT_WORDBREAK a line is broken at its last blank run
// before the word that would pass maxWidth (a word longer than maxWidth
// stays whole on its own line). advances[i] is the width of text[i].
void BreakLines(const char32_t* text, const int* advances, int count, DWORD format, int maxWidth,
                std::vector<TextLine>* lines);

// Top of the block and left edge of each line in rect: DT_CENTER / DT_RIGHT
// per line, DT_VCENTER / DT_BOTTOM for the whole block (also for several
// lines). Returns the rectangle the text covers.
RECT PlaceLines(const RECT& rect, DWORD format, int lineHeight, const std::vector<TextLine>& lines,
                std::vector<int>* lineLeft, int* blockTop);

}  // namespace qv
