/*
 * Exercises SharedString, which holds text either as 8-bit bytes or as UTF-16 units, in a buffer
 * that copies share through a reference count and that is copied only when one of them changes.
 * The tests pin down construction, copy-on-write sharing, conversion between the two encodings on
 * read, searching and substrings, number parsing, in-place edits, Format and comparison. Many
 * cases check that empty text leaves no buffer at all, so a null Buffer() and an empty string must
 * be treated as the same value everywhere.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/shared_string.h"

namespace {

// Encoding tags that the tests compare against Encoding().
constexpr uint32_t k8 = SharedString::kEncoding8Bit;
constexpr uint32_t k16 = SharedString::kEncodingUtf16;

TEST(SharedStringConstruct, FromTextsAndCharacters) {
  EXPECT_EQ(SharedString().Buffer(), nullptr);
  EXPECT_EQ(SharedString(static_cast<const char*>(nullptr)).Buffer(), nullptr);
  EXPECT_STREQ(SharedString("abc").CStr(), "abc");
  EXPECT_STREQ(SharedString("abcdef", 3).CStr(), "abc");
  EXPECT_STREQ(SharedString("ab", 10).CStr(), "ab");  // at most the text's length
  EXPECT_EQ(SharedString("abc", 0).Length(), 0);

  // A char16_t literal makes a UTF-16 string whose length counts units, here two.
  SharedString wide(u"h\u00e9");
  EXPECT_EQ(wide.Encoding(), k16);
  EXPECT_EQ(wide.Length(), 2);

  SharedString one('x');
  EXPECT_EQ(one.Length(), 1);
  EXPECT_EQ(one.Encoding(), k8);
  EXPECT_STREQ(one.CStr(), "x");
}

TEST(SharedStringConstruct, NumbersWithWidthAndFill) {
  // The width pads on the left with the fill character, and a longer number, like 12345 in width
  // 3, is never cut.
  EXPECT_STREQ(SharedString(7, 5, '0').CStr(), "00007");
  EXPECT_STREQ(SharedString(-42, 6, ' ').CStr(), "   -42");
  EXPECT_STREQ(SharedString(12345, 3, '0').CStr(), "12345");
  EXPECT_STREQ(SharedString(3.25, 0, ' ').CStr(), "3.25");
  // One third prints with ten fractional digits, 3.25 shows that trailing zeros are dropped, and
  // 1e20 switches to exponent form.
  EXPECT_STREQ(SharedString(1.0 / 3.0, 0, ' ').CStr(), "0.3333333333");
  // Width applies to doubles too: "2.5" is three characters, so four zeros pad it to seven.
  EXPECT_STREQ(SharedString(2.5, 7, '0').CStr(), "00002.5");
  EXPECT_STREQ(SharedString(1e20, 0, ' ').CStr(), "1e+20");
}

TEST(SharedStringCopy, SharesTheBufferUntilAChange) {
  SharedString a("shared");
  SharedString b(a);
  // A copy shares the buffer, so the count is two until one side changes.
  ASSERT_EQ(a.Buffer(), b.Buffer());
  EXPECT_EQ(a.Buffer()->refCount, 2u);

  // Appending to a shared buffer gives b its own copy and drops the count of a's buffer back to
  // one.
  b.Append("!");
  EXPECT_STREQ(a.CStr(), "shared");
  EXPECT_STREQ(b.CStr(), "shared!");
  EXPECT_NE(a.Buffer(), b.Buffer());
  EXPECT_EQ(a.Buffer()->refCount, 1u);

  // Assigning a string to itself leaves its text and its count unchanged.
  SharedString& self = a;
  a = self;
  EXPECT_STREQ(a.CStr(), "shared");
  EXPECT_EQ(a.Buffer()->refCount, 1u);
}

TEST(SharedStringAssign, CStringReusesAnUnsharedBufferOnly) {
  SharedString a("a longer first text");
  const StringBuffer* before = a.Buffer();
  // An unshared buffer that is big enough is overwritten in place rather than replaced.
  a = "short";
  EXPECT_EQ(a.Buffer(), before);
  EXPECT_STREQ(a.CStr(), "short");

  // Once b shares a's buffer, assigning to b must leave a's text alone.
  SharedString b(a);
  b = "other";
  EXPECT_STREQ(a.CStr(), "short");
  EXPECT_STREQ(b.CStr(), "other");

  // The source overlaps the destination, so the copy has to cope with overlap: "ort" starts at the
  // third byte of "short".
  a = a.CStr() + 2;  // overlapping tail of its own buffer
  EXPECT_STREQ(a.CStr(), "ort");
  a = static_cast<const char*>(nullptr);
  EXPECT_EQ(a.Buffer(), nullptr);
}

TEST(SharedStringAppend, GrowsAcrossPoolClassesAndLargeSteps) {
  SharedString s;
  // 600 characters plus the terminator land in the 4096 class, because requests from 513 to 4096
  // bytes round up to it.
  for (int i = 0; i < 600; ++i) s.Append(static_cast<char>('a' + i % 26));
  EXPECT_EQ(s.Length(), 600);
  EXPECT_EQ(s.Buffer()->capacity, 4096u);
  EXPECT_EQ(s.CharAt(599), static_cast<char>('a' + 599 % 26));
}

TEST(SharedStringFormat, ReplacesTextAndReportsLength) {
  SharedString s("old");
  // Format returns the new length and replaces the old text entirely.
  EXPECT_EQ(s.Format("%d", 42), 2);
  EXPECT_STREQ(s.CStr(), "42");
  // An empty result leaves no buffer behind.
  EXPECT_EQ(s.Format("%s", ""), 0);
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.Format("%.2f", 1.5), 4);
  EXPECT_STREQ(s.CStr(), "1.50");  // the decimal point stays '.'
}

TEST(SharedStringRead, CharAtInBothEncodings) {
  // CharAt returns 0 for any index outside the text, negative ones included, and also for a string
  // with no buffer.
  SharedString narrow("a\xE9");
  SharedString wide(u"a\u00e9\u0141");
  struct Case {
    const SharedString* s;
    int index;
    char expected;
  } cases[] = {
      {&narrow, 0, 'a'}, {&narrow, 1, '\xE9'}, {&narrow, 2, 0},     {&narrow, -1, 0},
      {&wide, 0, 'a'},   {&wide, 1, '\xFF'},  {&wide, 2, 0x41},     {&wide, 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.s->CharAt(c.index), c.expected) << c.index;
  EXPECT_EQ(SharedString().CharAt(0), 0);
}

// CStr on UTF-16 text converts the buffer itself to UTF-8, so the one unit becomes two bytes and
// the length becomes 2, and WStr converts it back.
TEST(SharedStringRead, CStrAndWStrConvertInPlace) {
  SharedString e(u"\u00e9");
  const char* bytes = e.CStr();
  EXPECT_STREQ(bytes, "\xC3\xA9");
  EXPECT_EQ(e.Encoding(), k8);
  EXPECT_EQ(e.Length(), 2);
  EXPECT_EQ(e.CStr(), bytes);  // no second conversion

  const char16_t* units = e.WStr();
  EXPECT_EQ(std::u16string(units), u"\u00e9");
  EXPECT_EQ(e.Encoding(), k16);
  EXPECT_EQ(e.Length(), 1);

  // A sharer keeps its encoding.
  SharedString wide(u"abc");
  // A shared buffer cannot be converted in place, so the sharer gets its own 8-bit buffer while
  // wide stays UTF-16.
  SharedString sharer(wide);
  EXPECT_STREQ(sharer.CStr(), "abc");
  EXPECT_EQ(wide.Encoding(), k16);
  EXPECT_EQ(sharer.Encoding(), k8);

  // Even without a buffer, CStr and WStr return an empty terminated string, not null.
  EXPECT_STREQ(SharedString().CStr(), "");
  EXPECT_EQ(SharedString().WStr()[0], 0);
}

TEST(SharedStringRead, FindAndReverseFind) {
  struct Case {
    SharedString s;
    char c;
    bool found;
    int first, last;
  } cases[] = {
      {SharedString("a.b.c"), '.', true, 1, 3},
      {SharedString(u"a.b.c"), '.', true, 1, 3},
      {SharedString("abc"), 'x', false, -7, -7},
      {SharedString("abc"), '\0', true, 3, 3},  // the terminator
      {SharedString("a\xE9"), '\xE9', false, -7, -7},
      {SharedString(), '.', false, -7, -7},
  };
  // -7 is a sentinel that a failed search must leave untouched. Searching for '\0' finds the
  // terminator at the length, and a byte above 0x7F is not found even when it is present.
  for (const Case& c : cases) {
    int first = -7, last = -7;
    EXPECT_EQ(c.s.Find(c.c, first), c.found);
    EXPECT_EQ(c.s.ReverseFind(c.c, last), c.found);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(SharedStringRead, MidLeftRight) {
  SharedString s("abcdef");
  struct Case {
    int position, count;
    const char* expected;
  } cases[] = {{2, -1, "cdef"}, {6, 1, ""},    {-3, 2, "ab"}, {1, 100, "bcdef"},
               {0, 0, ""},      {2, INT_MAX, "cdef"}, {5, 1, "f"}, {INT_MAX, 1, ""}};
  // Mid moves a negative start to zero but keeps the count, so (-3, 2) gives "ab". A count of -1,
  // or one that runs past the end, takes the rest, and INT_MAX in either argument must not
  // overflow.
  for (const Case& c : cases) {
    EXPECT_STREQ(s.Mid(c.position, c.count).CStr(), c.expected) << c.position << "," << c.count;
  }
  EXPECT_STREQ(s.Left(3).CStr(), "abc");
  EXPECT_STREQ(s.Right(2).CStr(), "ef");
  EXPECT_STREQ(s.Right(10).CStr(), "abcdef");
  SharedString wide(u"xyz");
  // Mid keeps the source's encoding.
  SharedString mid = wide.Mid(1, 1);
  EXPECT_EQ(mid.Encoding(), k16);
  EXPECT_TRUE(mid.Equals("y"));
}

// ToInt skips anything before the first sign or digit and stops at the first non-digit. A doubled
// sign yields 0, and overflow wraps: 4294967297 is 2^32 + 1 and becomes 1.
TEST(SharedStringRead, ToInt) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"  -42x", -42}, {"7", 7},    {"", 0},      {"abc12", 12},   {"+5", 5},
      {"--5", 0},      {"x-3", -3}, {"  ", 0},    {"12 34", 12},
      {"2147483647", 2147483647},   {"2147483648", INT_MIN},  // wraps
      {"4294967297", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SharedString(c.text).ToInt(), c.expected) << '"' << c.text << '"';
  }
  // UTF-16 text parses the same way, skipping the brace.
  EXPECT_EQ(SharedString(u"{-12}").ToInt(), -12);
}

TEST(SharedStringRead, ParseHexAndDouble) {
  // ParseHex accepts an optional 0x prefix and gives 0 when there are no hex digits.
  EXPECT_EQ(SharedString("ff").ParseHex(), 255u);
  EXPECT_EQ(SharedString("0x1A").ParseHex(), 26u);
  EXPECT_EQ(SharedString("zz").ParseHex(), 0u);
  EXPECT_EQ(SharedString("").ParseHex(), 0u);
  EXPECT_EQ(SharedString(u"10").ParseHex(), 16u);
  EXPECT_DOUBLE_EQ(SharedString("3.5").ParseDouble(), 3.5);
  EXPECT_DOUBLE_EQ(SharedString(" 1e3").ParseDouble(), 1000.0);
  EXPECT_DOUBLE_EQ(SharedString("abc").ParseDouble(), 0.0);
  EXPECT_DOUBLE_EQ(SharedString().ParseDouble(), 0.0);
  SharedString wide(u"2.25");
  EXPECT_DOUBLE_EQ(wide.ParseDouble(), 2.25);
  EXPECT_EQ(wide.Encoding(), k16);  // parsed from a copy
}

TEST(SharedStringAppend, CharactersAndTextsInBothEncodings) {
  SharedString s;
  // Appending NUL or a byte above 0x7F to an empty string adds nothing, so no buffer is made.
  s.Append('\0');
  s.Append('\xE9');
  EXPECT_EQ(s.Buffer(), nullptr);
  s.Append('a');
  EXPECT_EQ(s.Encoding(), k8);
  // Null and empty texts are ignored, and multi-byte UTF-8 is copied byte for byte into 8-bit
  // text.
  s.Append(static_cast<const char*>(nullptr));
  s.Append("");
  s.Append("b\xC3\xA9");
  EXPECT_STREQ(s.CStr(), "ab\xC3\xA9");

  SharedString wide(u"x");
  wide.Append('y');
  wide.Append("\xC3\xA9");  // decoded into one unit
  EXPECT_EQ(wide.Encoding(), k16);
  EXPECT_EQ(std::u16string(wide.WStr()), u"xy\u00e9");
}

TEST(SharedStringAppend, MixedEncodingsMeetInUtf16) {
  SharedString narrow("a\xC3\xA9");
  SharedString wide(u"\u0141");
  SharedString left(narrow);
  // Mixing encodings makes the result UTF-16, decoding the 8-bit side as UTF-8, while narrow, the
  // sharer, keeps its own 8-bit buffer.
  left.Append(wide);
  EXPECT_EQ(left.Encoding(), k16);
  EXPECT_EQ(std::u16string(left.WStr()), u"a\u00e9\u0141");
  EXPECT_EQ(narrow.Encoding(), k8);

  SharedString right(wide);
  right.Append(narrow);
  EXPECT_EQ(std::u16string(right.WStr()), u"\u0141a\u00e9");

  // An empty string takes on the encoding of the string appended to it.
  SharedString empty;
  empty.Append(wide);
  EXPECT_EQ(empty.Encoding(), k16);

  SharedString same("ab");
  same.Append(SharedString());
  // Appending the string itself, or a pointer into its own buffer, must give the right text even
  // though that buffer grows during the call.
  same.Append(same);
  EXPECT_STREQ(same.CStr(), "abab");
  same.Append(same.CStr() + 2);  // text from its own buffer
  EXPECT_STREQ(same.CStr(), "ababab");
}

TEST(SharedStringAppend, Concatenation) {
  SharedString a("ab");
  // Concatenation in either order returns a new string and leaves a unchanged.
  EXPECT_STREQ((a + SharedString("cd")).CStr(), "abcd");
  EXPECT_STREQ((a + "cd").CStr(), "abcd");
  EXPECT_STREQ(("cd" + a).CStr(), "cdab");
  EXPECT_STREQ(a.CStr(), "ab");
}

TEST(SharedStringEdit, InsertClampsAndRefusesNonAscii) {
  SharedString s("bc");
  // Insert clamps the position into 0 to the length and ignores NUL and bytes above 0x7F. "bc"
  // becomes "abc", then "abcd", then "ab-cd", and the last two inserts change nothing.
  s.Insert(-5, 'a');
  s.Insert(100, 'd');
  s.Insert(2, '-');
  s.Insert(1, '\x80');
  s.Insert(1, '\0');
  EXPECT_STREQ(s.CStr(), "ab-cd");
  SharedString wide(u"ac");
  wide.Insert(1, 'b');
  EXPECT_EQ(std::u16string(wide.WStr()), u"abc");
  SharedString empty;
  // Inserting into an empty string at any position makes a one-character string.
  empty.Insert(3, 'z');
  EXPECT_STREQ(empty.CStr(), "z");
}

TEST(SharedStringEdit, Erase) {
  struct Case {
    int position, count;
    const char* expected;
  } cases[] = {{1, 2, "adef"}, {4, 100, "abcd"}, {6, 1, "abcdef"}, {-1, 1, "abcdef"},
               {0, 0, "abcdef"}, {2, INT_MAX, "ab"}, {0, 6, ""}};
  // Each case starts from a fresh shared pair to show that Erase copies before changing. A start
  // outside the text changes nothing, and a count past the end stops at the end.
  for (const Case& c : cases) {
    SharedString s("abcdef");
    SharedString sharer(s);
    s.Erase(c.position, c.count);
    EXPECT_STREQ(s.CStr(), c.expected) << c.position << "," << c.count;
    EXPECT_STREQ(sharer.CStr(), "abcdef");
  }
  SharedString wide(u"abcdef");
  wide.Erase(1, 4);
  EXPECT_EQ(std::u16string(wide.WStr()), u"af");
}

TEST(SharedStringEdit, KeepMid) {
  SharedString braces("{}");
  // Keeping zero characters drops the buffer entirely.
  braces.KeepMid(1, 0);
  EXPECT_EQ(braces.Buffer(), nullptr);

  SharedString s("{abc}");
  SharedString sharer(s);
  s.KeepMid(1, 3);
  EXPECT_STREQ(s.CStr(), "abc");
  EXPECT_STREQ(sharer.CStr(), "{abc}");
  // Negative arguments leave the text unchanged, while a start at the length (3 in "abc") empties
  // it.
  s.KeepMid(-2, -1);
  EXPECT_STREQ(s.CStr(), "abc");
  s.KeepMid(3, 1);
  EXPECT_EQ(s.Buffer(), nullptr);

  SharedString wide(u"[xy]");
  wide.KeepMid(1, 2);
  EXPECT_EQ(std::u16string(wide.WStr()), u"xy");
}

TEST(SharedStringEdit, SetAt) {
  SharedString s("abc");
  // SetAt returns 0 and changes nothing for an index outside the text, and on success it returns
  // the stored character.
  EXPECT_EQ(s.SetAt(5, 'x'), 0);
  EXPECT_EQ(s.SetAt(-1, 'x'), 0);
  EXPECT_STREQ(s.CStr(), "abc");
  SharedString sharer(s);
  EXPECT_EQ(s.SetAt(1, 'X'), 'X');
  EXPECT_STREQ(s.CStr(), "aXc");
  EXPECT_STREQ(sharer.CStr(), "abc");
  EXPECT_EQ(s.SetAt(2, '\xE9'), '\xE9');  // any byte in 8-bit text

  SharedString wide(u"abc");
  // UTF-16 text refuses bytes above 0x7F but accepts ASCII.
  EXPECT_EQ(wide.SetAt(0, '\xE9'), 0);
  EXPECT_EQ(wide.SetAt(0, 'z'), 'z');
  EXPECT_EQ(std::u16string(wide.WStr()), u"zbc");
  SharedString empty;
  // An empty string has no index to set and gains no buffer.
  EXPECT_EQ(empty.SetAt(0, 'a'), 0);
  EXPECT_EQ(empty.Buffer(), nullptr);
}

TEST(SharedStringEdit, CaseMappingTouchesAsciiLettersOnly) {
  // Only ASCII letters change case: the two UTF-8 bytes, the digit and the dash stay as they are,
  // and the sharer keeps the original.
  SharedString s("Grass-0 \xC3\xA9z");
  SharedString sharer(s);
  s.ToUpper();
  EXPECT_STREQ(s.CStr(), "GRASS-0 \xC3\xA9Z");
  s.ToLower();
  EXPECT_STREQ(s.CStr(), "grass-0 \xC3\xA9z");
  EXPECT_STREQ(sharer.CStr(), "Grass-0 \xC3\xA9z");
  SharedString wide(u"a\u00e9Z[");
  wide.ToUpper();
  EXPECT_EQ(std::u16string(wide.WStr()), u"A\u00e9Z[");
  wide.ToLower();
  EXPECT_EQ(std::u16string(wide.WStr()), u"a\u00e9z[");
}

TEST(SharedStringEdit, ConvertTo) {
  SharedString empty;
  // Converting an empty string creates a buffer, so the requested encoding has somewhere to be
  // recorded.
  empty.ConvertTo(k16);
  ASSERT_NE(empty.Buffer(), nullptr);
  EXPECT_EQ(empty.Encoding(), k16);
  EXPECT_EQ(empty.Length(), 0);

  // The three-byte sequence becomes one UTF-16 unit, so with '!' the length is 2, and converting
  // back restores the same bytes.
  SharedString s("\xE2\x82\xAC!");
  s.ConvertTo(k16);
  EXPECT_EQ(s.Length(), 2);
  s.ConvertTo(k8);
  EXPECT_STREQ(s.CStr(), "\xE2\x82\xAC!");
  s.ConvertTo(7);  // not an encoding
  EXPECT_EQ(s.Encoding(), k8);

  SharedString bad("\x80z");  // invalid UTF-8 decodes to U+FFFD
  bad.ConvertTo(k16);
  EXPECT_EQ(std::u16string(bad.WStr()), u"\ufffdz");
}

TEST(SharedStringFormat, LongResultsAreTruncatedNotOverrun) {
  // A result longer than kFormatBufferBytes minus one is cut to that length, and the return value
  // reports the cut length, not the full one.
  std::string big(40000, 'q');
  SharedString s;
  EXPECT_EQ(s.Format("%s", big.c_str()), SharedString::kFormatBufferBytes - 1);
  EXPECT_EQ(s.Length(), SharedString::kFormatBufferBytes - 1);
  EXPECT_EQ(s.CharAt(32766), 'q');

  SharedString medium;
  std::string text(1000, 'm');
  // 1000 characters plus the two angle brackets give 1002.
  EXPECT_EQ(medium.Format("<%s>", text.c_str()), 1002);
  EXPECT_EQ(medium.CharAt(1001), '>');

  SharedString self("abc");
  // The arguments point into the text being replaced, so they must be read before it is rewritten.
  // The result has 7 characters.
  EXPECT_EQ(self.Format("%s-%s", self.CStr(), self.CStr()), 7);
  EXPECT_STREQ(self.CStr(), "abc-abc");

  SharedString wide(u"w");
  // Format leaves a UTF-16 string holding 8-bit text.
  wide.Format("%d", 1);
  EXPECT_EQ(wide.Encoding(), k8);
}

TEST(SharedStringCompare, Equals) {
  // Equals compares content across encodings, so UTF-8 bytes match the UTF-16 unit they encode.
  EXPECT_TRUE(SharedString("abc").Equals(SharedString(u"abc")));
  EXPECT_TRUE(SharedString(u"abc").Equals(SharedString("abc")));
  EXPECT_TRUE(SharedString("\xC3\xA9").Equals(SharedString(u"\u00e9")));
  EXPECT_FALSE(SharedString("abc").Equals(SharedString("abd")));
  EXPECT_FALSE(SharedString("abc").Equals(SharedString("ab")));
  EXPECT_TRUE(SharedString().Equals(SharedString()));

  // A string whose only character is set to NUL equals an empty one in both directions, so
  // comparison stops at the terminator.
  SharedString nul("x");
  nul.SetAt(0, '\0');
  EXPECT_TRUE(SharedString().Equals(nul));
  EXPECT_TRUE(nul.Equals(SharedString()));
  EXPECT_FALSE(SharedString().Equals(SharedString("a")));

  // A null C string and "" both equal a string with no buffer.
  EXPECT_TRUE(SharedString().Equals(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(SharedString().Equals(""));
  EXPECT_FALSE(SharedString().Equals("a"));
  EXPECT_TRUE(SharedString("abc").Equals("abc"));
  EXPECT_TRUE(SharedString(u"\u00e9").Equals("\xC3\xA9"));
  EXPECT_FALSE(SharedString(u"abc").Equals("abcd"));
}

TEST(SharedStringCompare, ModesAndEmptyStrings) {
  // Only the sign of Compare is checked.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // Mode 1 ignores ASCII case, modes 0 and 2 are case-sensitive for these inputs, and mode 3 gives
  // 0 for "a" against "b". An empty string sorts before any non-empty one.
  struct Case {
    SharedString a, b;
    int mode, expected;
  } cases[] = {
      {SharedString("ABC"), SharedString("abc"), 1, 0},
      {SharedString("ABC"), SharedString("abc"), 0, -1},
      {SharedString(), SharedString("a"), 0, -1},
      {SharedString("a"), SharedString(), 0, 1},
      {SharedString(), SharedString(), 0, 0},
      {SharedString("abc"), SharedString("abd"), 0, -1},
      {SharedString("ab"), SharedString("abc"), 0, -1},
      {SharedString("\xE9"), SharedString("a"), 0, 1},  // bytes are unsigned
      {SharedString("b"), SharedString(u"a"), 0, 1},
      {SharedString(u"A"), SharedString("b"), 1, -1},
      {SharedString("a"), SharedString("b"), 2, -1},
      {SharedString(u"b"), SharedString(u"a"), 2, 1},
      {SharedString("a"), SharedString("b"), 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(c.a.Compare(c.b, c.mode)), c.expected)
        << c.a.CStr() << " vs " << c.b.CStr() << " mode " << c.mode;
  }
}

}  // namespace
