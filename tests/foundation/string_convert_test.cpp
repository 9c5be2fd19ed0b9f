/*
 * Checks the UTF-8 and UTF-16 converters. Decoding handles one- to three-byte forms and puts
 * U+FFFD where bytes cannot be used. Encoding writes one to three bytes per unit, with surrogates
 * written as plain three-byte values. Both return -2 for bad arguments and -1 for output that is
 * too small, terminate every result, and count units or bytes without the terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/string_convert.h"

namespace {

constexpr char16_t R = 0xFFFD;

// Decodes into a 64-unit array and checks the terminator that follows the returned count.
std::u16string Decode(const std::string& bytes) {
  char16_t out[64];
  int n = Utf8ToUtf16(bytes.data(), static_cast<int>(bytes.size()), out, 64);
  EXPECT_GE(n, 0);
  EXPECT_EQ(out[n < 0 ? 0 : n], 0);  // terminated
  return std::u16string(out, n < 0 ? 0 : n);
}

TEST(Utf8ToUtf16, DecoderCases) {
  // Four-byte leads, overlong forms with zero top bits and cut sequences all give U+FFFD, and an
  // ASCII byte after a cut sequence still decodes. A C1 lead and a lone surrogate half are passed
  // through.
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"ascii", "Ab~", u"Ab~"},
      {"two bytes", "\xC3\xA9", u"\u00e9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20ac"},
      {"overlong NUL", std::string("\xC0\x80", 2), {R, R}},
      {"lone continuation", "\x80", {R}},
      {"truncated two-byte at end", "\xC3", {R}},
      {"two-byte lead before ASCII", "\xC3" "A", {R, u'A'}},
      {"truncated three-byte at end", "\xE2\x82", {R}},
      {"three-byte missing last", "\xE2\x82" "A", {R, u'A'}},
      {"three-byte with zero top bits", "\xE0\x80\x80", {R, R, R}},
      {"three-byte lowest kept", "\xE0\xA0\x80", u"\u0800"},
      {"four-byte lead", "\xF0\x9F\x98\x80", {R, R, R, R}},
      {"surrogate decoded as a unit", "\xED\xA0\xBD", {0xD83D}},
      {"C1 lead accepted", "\xC1\xBF", u"\u007f"},
      {"embedded NUL counted", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.units) << c.name;
}

TEST(Utf16ToUtf8, EncoderCases) {
  struct Case {
    char16_t unit;
    const char* bytes;
  } cases[] = {
      {0x41, "A"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},     {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},   {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0xD83D, "\xED\xA0\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    char out[8];
    int n = Utf16ToUtf8(&c.unit, 1, out, sizeof out);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.bytes))) << std::hex << unsigned{c.unit};
    EXPECT_STREQ(out, c.bytes) << std::hex << unsigned{c.unit};
    EXPECT_EQ(Utf8Length(&c.unit, 1), n);
  }
}

TEST(Utf16ToUtf8, EveryUnitRoundTrips) {
  // Every non-zero unit, surrogates included, must encode and then decode back to exactly one
  // identical unit.
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    char16_t unit = static_cast<char16_t>(u);
    char bytes[4];
    int n = Utf16ToUtf8(&unit, 1, bytes, sizeof bytes);
    ASSERT_GT(n, 0) << u;
    char16_t back[2];
    ASSERT_EQ(Utf8ToUtf16(bytes, n, back, 2), 1) << u;
    ASSERT_EQ(back[0], unit) << u;
  }
}

TEST(StringConversion, FitAndBadArguments) {
  const char16_t e[] = u"\u00e9";
  char out8[4];
  EXPECT_EQ(Utf16ToUtf8(e, 1, out8, 2), -1);  // two bytes and a terminator
  EXPECT_EQ(Utf16ToUtf8(e, 1, out8, 3), 2);
  // A null input, a negative count or a null output returns -2 rather than -1.
  EXPECT_EQ(Utf16ToUtf8(nullptr, 1, out8, 3), -2);
  EXPECT_EQ(Utf16ToUtf8(e, -1, out8, 3), -2);
  EXPECT_EQ(Utf16ToUtf8(e, 1, nullptr, 3), -2);

  char16_t out16[4];
  // Three units plus a terminator need four slots, so a capacity of 3 gives -1.
  EXPECT_EQ(Utf8ToUtf16("abc", 3, out16, 3), -1);
  EXPECT_EQ(Utf8ToUtf16("abc", 3, out16, 4), 3);
  EXPECT_EQ(Utf8ToUtf16("", 0, out16, 1), 0);
  EXPECT_EQ(out16[0], 0);
  EXPECT_EQ(Utf8ToUtf16(nullptr, 3, out16, 4), -2);
  // A capacity of zero counts as a bad argument, not as a buffer that is too small.
  EXPECT_EQ(Utf8ToUtf16("abc", 3, out16, 0), -2);

  // The three-byte sequence is one unit, 'a' is one and the stray 0x80 is one U+FFFD, giving 3.
  EXPECT_EQ(qv::Utf16LengthOfUtf8("\xE2\x82\xAC" "a\x80", 5), 3);
}

}  // namespace
