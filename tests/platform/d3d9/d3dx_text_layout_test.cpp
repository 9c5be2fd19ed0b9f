/*
 * Tests the text layout helpers without a device. BreakLines splits text into lines, given a
 * per-character advance, and records each line's begin and end offsets and pixel width; PlaceLines
 * puts those lines in a rectangle by the DT_ alignment flags and returns each line's left edge,
 * the block's top and the covered rectangle. A fixed advance of 10 per printable character makes
 * every expected width a multiple of ten.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_text_layout.h"

namespace {

// Every character is 10 pixels wide, blanks too; control characters 0.
struct Laid {
  // The lines BreakLines produced, and the text each one covers, so cases can be written as
  // strings.
  std::vector<qv::TextLine> lines;
  std::vector<std::u32string> texts;
};

Laid Break(const std::u32string& text, DWORD format, int maxWidth) {
  std::vector<int> advances;
  // Characters below 0x20, such as newline and carriage return, add no width.
  for (char32_t c : text) advances.push_back(c < 0x20 ? 0 : 10);
  Laid out;
  qv::BreakLines(text.data(), advances.data(), static_cast<int>(text.size()), format, maxWidth,
                 &out.lines);
  // Each line covers the half-open range [begin, end) of the input.
  for (const qv::TextLine& l : out.lines) out.texts.push_back(text.substr(l.begin, l.end - l.begin));
  return out;
}

TEST(D3dxTextLayout, LineBreaksAndWordWrap) {
  struct Case {
    const char* what;
    std::u32string text;
    DWORD format;
    int maxWidth;
    std::vector<std::u32string> lines;
    std::vector<int> widths;
  } cases[] = {
      {"one line", U"abc", 0, 5, {U"abc"}, {30}},
      {"newline kinds", U"ab\ncd\r\nef\rg", 0, 1000, {U"ab", U"cd", U"ef", U"g"}, {20, 20, 20, 10}},
      {"single line ignores breaks", U"ab\ncd", DT_SINGLELINE, 1000, {U"ab\ncd"}, {40}},
      {"single line does not wrap", U"aa bb cc", DT_SINGLELINE | DT_WORDBREAK, 30, {U"aa bb cc"}, {80}},
      {"wrap at blanks", U"aa bb cc", DT_WORDBREAK, 50, {U"aa bb", U"cc"}, {50, 20}},
      {"wrap every word", U"aa bb cc", DT_WORDBREAK, 25, {U"aa", U"bb", U"cc"}, {20, 20, 20}},
      {"trailing blanks not counted", U"aa   bb", DT_WORDBREAK, 40, {U"aa", U"bb"}, {20, 20}},
      {"long word stays whole", U"abcdefgh ij", DT_WORDBREAK, 30, {U"abcdefgh", U"ij"}, {80, 20}},
      {"no wrap without the flag", U"aa bb cc", 0, 25, {U"aa bb cc"}, {80}},
      {"empty line between", U"a\n\nb", 0, 100, {U"a", U"", U"b"}, {10, 0, 10}},
      {"empty text is one empty line", U"", DT_WORDBREAK, 100, {U""}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Laid laid = Break(c.text, c.format, c.maxWidth);
    // The line count is checked first, so the indexed loop below stays in range.
    ASSERT_EQ(laid.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Trailing blanks are trimmed before comparing text, while the width check below shows they
      // are not counted.
      std::u32string shown = laid.texts[i];
      while (!shown.empty() && shown.back() == U' ') shown.pop_back();
      EXPECT_TRUE(shown == c.lines[i]) << "line " << i;
      EXPECT_EQ(laid.lines[i].width, c.widths[i]) << "line " << i;
    }
  }
}

TEST(D3dxTextLayout, PlacementFollowsAlignmentFlags) {
  // Two lines of widths 40 and 20, line height 10, in the rectangle
  // (100, 200)-(200, 260).
  const std::vector<qv::TextLine> lines = {{0, 4, 40}, {5, 7, 20}};
  const RECT rect{100, 200, 200, 260};
  // Centre gives 100 + (100 - 40) / 2 = 130 and 140, right gives 200 - 40 = 160 and 180, vertical
  // centre 200 + (60 - 20) / 2 = 220, and bottom 260 - 20 = 240.
  struct Case {
    DWORD format;
    int top;
    int left0, left1;
  } cases[] = {
      {DT_LEFT | DT_TOP, 200, 100, 100},
      {DT_CENTER, 200, 130, 140},
      {DT_RIGHT, 200, 160, 180},
      {DT_VCENTER, 220, 100, 100},
      {DT_BOTTOM, 240, 100, 100},
      {DT_RIGHT | DT_BOTTOM, 240, 160, 180},
      {DT_CENTER | DT_VCENTER, 220, 130, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<int> left;
    int top = 0;
    // The line height of 10 makes the two-line block 20 pixels tall.
    const RECT covered = qv::PlaceLines(rect, c.format, 10, lines, &left, &top);
    EXPECT_EQ(top, c.top);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], c.left0);
    EXPECT_EQ(left[1], c.left1);
    EXPECT_EQ(covered.top, c.top);
    EXPECT_EQ(covered.bottom, c.top + 20);
    EXPECT_EQ(covered.left, std::min(c.left0, c.left1));
    // The covered rectangle spans the leftmost start to the furthest right end over both lines.
    EXPECT_EQ(covered.right, std::max(c.left0 + 40, c.left1 + 20));
  }
}

TEST(D3dxTextLayout, BlockTallerThanRectangleCentresAboveIt) {
  const std::vector<qv::TextLine> lines = {{0, 1, 10}, {1, 2, 10}, {2, 3, 10}};
  std::vector<int> left;
  int top = 0;
  qv::PlaceLines(RECT{0, 50, 100, 60}, DT_VCENTER, 10, lines, &left, &top);
  // 50 + (10 - 30) / 2 = 40: a negative slack moves the top above the rectangle.
  EXPECT_EQ(top, 40);  // 30 pixels of text centred on a 10-pixel band
  qv::PlaceLines(RECT{0, 50, 100, 60}, DT_BOTTOM, 10, lines, &left, &top);
  // 60 - 30 = 30, so bottom alignment also starts above the rectangle's top of 50.
  EXPECT_EQ(top, 30);
}

}  // namespace
