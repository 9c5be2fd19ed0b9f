#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/shared_string.h"

namespace {

constexpr uint32_t k8 = SharedString::kEncoding8Bit;
constexpr uint32_t k16 = SharedString::kEncodingUtf16;

TEST(SharedStringConstruct, FromTextsAndCharacters) {
  EXPECT_EQ(SharedString().Buffer(), nullptr);
  EXPECT_EQ(SharedString(static_cast<const char*>(nullptr)).Buffer(), nullptr);
  EXPECT_STREQ(SharedString("abc").CStr(), "abc");
  EXPECT_STREQ(SharedString("abcdef", 3).CStr(), "abc");
  EXPECT_STREQ(SharedString("ab", 10).CStr(), "ab");  // at most the text's length
  EXPECT_EQ(SharedString("abc", 0).Length(), 0);

  SharedString wide(u"h\u00e9");
  EXPECT_EQ(wide.Encoding(), k16);
  EXPECT_EQ(wide.Length(), 2);

  SharedString one('x');
  EXPECT_EQ(one.Length(), 1);
  EXPECT_EQ(one.Encoding(), k8);
  EXPECT_STREQ(one.CStr(), "x");
}

TEST(SharedStringConstruct, NumbersWithWidthAndFill) {
  EXPECT_STREQ(SharedString(7, 5, '0').CStr(), "00007");
  EXPECT_STREQ(SharedString(-42, 6, ' ').CStr(), "   -42");
  EXPECT_STREQ(SharedString(12345, 3, '0').CStr(), "12345");
  EXPECT_STREQ(SharedString(3.25, 0, ' ').CStr(), "3.25");
  EXPECT_STREQ(SharedString(1.0 / 3.0, 0, ' ').CStr(), "0.3333333333");
  EXPECT_STREQ(SharedString(2.5, 7, '0').CStr(), "00002.5");
  EXPECT_STREQ(SharedString(1e20, 0, ' ').CStr(), "1e+20");
}

TEST(SharedStringCopy, SharesTheBufferUntilAChange) {
  SharedString a("shared");
  SharedString b(a);
  ASSERT_EQ(a.Buffer(), b.Buffer());
  EXPECT_EQ(a.Buffer()->refCount, 2u);

  b.Append("!");
  EXPECT_STREQ(a.CStr(), "shared");
  EXPECT_STREQ(b.CStr(), "shared!");
  EXPECT_NE(a.Buffer(), b.Buffer());
  EXPECT_EQ(a.Buffer()->refCount, 1u);

  SharedString& self = a;
  a = self;
  EXPECT_STREQ(a.CStr(), "shared");
  EXPECT_EQ(a.Buffer()->refCount, 1u);
}

TEST(SharedStringAssign, CStringReusesAnUnsharedBufferOnly) {
  SharedString a("a longer first text");
  const StringBuffer* before = a.Buffer();
  a = "short";
  EXPECT_EQ(a.Buffer(), before);
  EXPECT_STREQ(a.CStr(), "short");

  SharedString b(a);
  b = "other";
  EXPECT_STREQ(a.CStr(), "short");
  EXPECT_STREQ(b.CStr(), "other");

  a = a.CStr() + 2;  // overlapping tail of its own buffer
  EXPECT_STREQ(a.CStr(), "ort");
  a = static_cast<const char*>(nullptr);
  EXPECT_EQ(a.Buffer(), nullptr);
}

TEST(SharedStringAppend, GrowsAcrossPoolClassesAndLargeSteps) {
  SharedString s;
  for (int i = 0; i < 600; ++i) s.Append(static_cast<char>('a' + i % 26));
  EXPECT_EQ(s.Length(), 600);
  EXPECT_EQ(s.Buffer()->capacity, 4096u);
  EXPECT_EQ(s.CharAt(599), static_cast<char>('a' + 599 % 26));
}

TEST(SharedStringFormat, ReplacesTextAndReportsLength) {
  SharedString s("old");
  EXPECT_EQ(s.Format("%d", 42), 2);
  EXPECT_STREQ(s.CStr(), "42");
  EXPECT_EQ(s.Format("%s", ""), 0);
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.Format("%.2f", 1.5), 4);
  EXPECT_STREQ(s.CStr(), "1.50");  // the decimal point stays '.'
}

}  // namespace
