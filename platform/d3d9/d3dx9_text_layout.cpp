/*
 * Breaks a string of code points into lines and places them in a rectangle, following the DrawText
 * format flags. BreakLines makes one pass over the text, tracking the width since the line start
 * and the last blank run after a word, and hands each finished line to Emit. PlaceLines takes
 * those lines and a line height and returns each line's left edge, the block's top and the covered
 * rectangle.
 */
#include "platform/d3d9/d3dx9_text_layout.h"

#include <algorithm>

#include "platform/d3d9/d3dx9_font.h"

namespace qv {

namespace {

bool Blank(char32_t c) { return c == U' ' || c == U'\t'; }

// The line keeps its trailing blanks in [begin, end), but they add nothing to width, so alignment
// ignores them: "ab " with advances 5, 5, 3 gives end 3 and width 10.
void Emit(const char32_t* text, const int* advances, int begin, int end,
          std::vector<TextLine>* lines) {
  int last = end;
  while (last > begin && Blank(text[last - 1])) --last;
  int width = 0;
  for (int i = begin; i < last; ++i) width += advances[i];
  lines->push_back(TextLine{begin, end, width});
}

}  // namespace

void BreakLines(const char32_t* text, const int* advances, int count, DWORD format, int maxWidth,
                std::vector<TextLine>* lines) {
  lines->clear();
  const bool single = (format & DT_SINGLELINE) != 0;
  const bool wrap = (format & DT_WORDBREAK) != 0 && !single;
  int lineStart = 0;
  int width = 0;       // of text[lineStart, i)
  int breakAt = -1;    // first blank of the last blank run after a word
  int resumeAt = -1;   // first character after that run
  for (int i = 0; i < count; ++i) {
    const char32_t c = text[i];
    if (!single && (c == U'\n' || c == U'\r')) {
      Emit(text, advances, lineStart, i, lines);
      if (c == U'\r' && i + 1 < count && text[i + 1] == U'\n') ++i;
      lineStart = i + 1;
      width = 0;
      breakAt = resumeAt = -1;
      continue;
    }
    if (wrap) {
      if (Blank(c)) {
        // Only the first blank after a word sets breakAt, and blanks at the line start set none;
        // resumeAt moves past every blank of the run.
        if (i > lineStart && !Blank(text[i - 1])) breakAt = i;
        resumeAt = i + 1;
      } else if (width + advances[i] > maxWidth && breakAt > lineStart) {
        Emit(text, advances, lineStart, breakAt, lines);
        lineStart = resumeAt;
        width = 0;
        for (int k = lineStart; k < i; ++k) width += advances[k];
        breakAt = resumeAt = -1;
      }
    }
    width += advances[i];
  }
  // Always runs, so empty text still yields one line {0, 0, 0}.
  Emit(text, advances, lineStart, count, lines);
}

RECT PlaceLines(const RECT& rect, DWORD format, int lineHeight, const std::vector<TextLine>& lines,
                std::vector<int>* lineLeft, int* blockTop) {
  // DT_BOTTOM wins over DT_VCENTER and DT_RIGHT over DT_CENTER; centering truncates. Example: a
  // rect from 0 to 100 with three 20-pixel lines gives top 20.
  const int blockHeight = lineHeight * static_cast<int>(lines.size());
  int top = rect.top;
  if (format & DT_BOTTOM) {
    top = rect.bottom - blockHeight;
  } else if (format & DT_VCENTER) {
    top = rect.top + (rect.bottom - rect.top - blockHeight) / 2;
  }
  *blockTop = top;
  lineLeft->clear();
  RECT covered{0, top, 0, top + blockHeight};
  bool first = true;
  for (const TextLine& line : lines) {
    int left = rect.left;
    if (format & DT_RIGHT) {
      left = rect.right - line.width;
    } else if (format & DT_CENTER) {
      left = rect.left + (rect.right - rect.left - line.width) / 2;
    }
    lineLeft->push_back(left);
    if (first) {
      covered.left = left;
      covered.right = left + line.width;
      first = false;
    } else {
      covered.left = std::min(covered.left, static_cast<LONG>(left));
      covered.right = std::max(covered.right, static_cast<LONG>(left + line.width));
    }
  }
  return covered;
}

}  // namespace qv
