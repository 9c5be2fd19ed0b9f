#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/resources/texture_entry.h"
#include "platform/image/cx_image.h"
#include "tests/graphics/texture_test_support.h"

namespace {

using qv::texlib_test::Gradient;
using qv::texlib_test::Picture;
using qv::texlib_test::ScratchWorkDir;

uint32_t Argb(const RGBQUAD& c, uint32_t alpha) {
  return alpha << 24 | static_cast<uint32_t>(c.rgbRed) << 16 | static_cast<uint32_t>(c.rgbGreen) << 8 | c.rgbBlue;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

class TextureImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(work_.entered()); }
  std::string Path(const std::string& relative) const { return work_.RealPath() + "/" + relative; }

  // An entry holding the decoded file.
  CountedPtr<TextureEntry> Decoded(const std::string& relative, DWORD format) {
    auto image = std::make_unique<CxImage>(Path(relative).c_str(), format);
    EXPECT_TRUE(image->IsValid()) << image->GetLastError();
    EXPECT_STREQ(image->GetLastError(), "");
    CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
    entry->SetImage(Path(relative).c_str(), std::move(image));
    return entry;
  }

  ScratchWorkDir work_;
};

TEST(TextureSideTest, SmallestPowerOfTwoNotBelow) {
  const struct {
    uint32_t n, side;
  } cases[] = {{0, 1},
               {1, 1},
               {2, 2},
               {3, 4},
               {64, 64},
               {100, 128},
               {257, 512},
               {300, 512},
               {1u << 30, 1u << 30},
               {(1u << 30) + 1, 0},
               {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(qv::TextureSideFor(c.n), c.side) << c.n;
}

TEST_F(TextureImageTest, ConversionPadsToPowersOfTwoWithOpaqueWhiteAndKeepsTheBottomRowFirst) {
  const Picture picture = Gradient(300, 100);
  ASSERT_TRUE(qv::texlib_test::WriteBmp24(Path("wide.bmp"), picture));
  CountedPtr<TextureEntry> entry = Decoded("wide.bmp", CXIMAGE_FORMAT_BMP);
  ASSERT_TRUE(entry->ConvertImageToPixels());
  ASSERT_EQ(entry->GetWidth(), 512);
  ASSERT_EQ(entry->GetHeight(), 128);
  const uint32_t* pixels = entry->GetPixels();
  int wrongPicture = 0, wrongPadding = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 512; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * 512 + x];
      if (x < 300 && y < 100) {
        // Buffer row 0 is the picture's bottom row; no alpha channel means opaque.
        wrongPicture += p != picture.At(x, 99 - y);
      } else {
        wrongPadding += p != 0xFFFFFFFFu;
      }
    }
  }
  EXPECT_EQ(wrongPicture, 0);
  EXPECT_EQ(wrongPadding, 0);
  EXPECT_FALSE(entry->GetImage()->AlphaIsValid());
}

TEST_F(TextureImageTest, PaletteImageWithATransparentIndexGivesAlphaZeroThereOnly) {
  // 3 x 2, top row first: index 2 is transparent.
  const std::vector<uint32_t> palette = {0x102030, 0x405060, 0x708090};
  const std::vector<uint8_t> indices = {0, 1, 2, 2, 1, 0};
  ASSERT_TRUE(work_.dir().WriteFile("keyed.png", qv::texlib_test::PalettePng(3, 2, palette, indices, 2)));
  CountedPtr<TextureEntry> entry = Decoded("keyed.png", CXIMAGE_FORMAT_PNG);
  const CxImage& image = *entry->GetImage();
  EXPECT_EQ(image.GetTransIndex(), 2);
  EXPECT_FALSE(image.AlphaIsValid());
  EXPECT_TRUE(image.IsTransparent(2, 1));  // top row, last column
  EXPECT_FALSE(image.IsTransparent(0, 1));

  ASSERT_TRUE(entry->ConvertImageToPixels());
  ASSERT_EQ(entry->GetWidth(), 4);
  ASSERT_EQ(entry->GetHeight(), 2);
  const uint32_t* p = entry->GetPixels();
  // Row 0 is the bottom row: indices 2, 1, 0.
  EXPECT_EQ(p[0] >> 24, 0u);
  EXPECT_EQ(p[1], 0xFF405060u);
  EXPECT_EQ(p[2], 0xFF102030u);
  EXPECT_EQ(p[3], 0xFFFFFFFFu);
  EXPECT_EQ(p[4], 0xFF102030u);
  EXPECT_EQ(p[5], 0xFF405060u);
  EXPECT_EQ(p[6] >> 24, 0u);
}

TEST_F(TextureImageTest, ImageWithAnAlphaChannelKeepsItsAlphaValues) {
  Picture picture = Gradient(4, 2);
  const uint32_t alphas[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x40, 0xC0};
  for (int i = 0; i < 8; ++i)
    picture.topDown[static_cast<size_t>(i)] = (picture.topDown[static_cast<size_t>(i)] & 0xFFFFFF) | alphas[i] << 24;
  ASSERT_TRUE(qv::texlib_test::WritePng(Path("alpha.png"), picture));
  CountedPtr<TextureEntry> entry = Decoded("alpha.png", CXIMAGE_FORMAT_PNG);
  EXPECT_TRUE(entry->GetImage()->AlphaIsValid());
  ASSERT_TRUE(entry->ConvertImageToPixels());
  ASSERT_EQ(entry->GetWidth(), 4);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint32_t expected = picture.At(x, 1 - y);
      const uint32_t got = entry->GetPixels()[static_cast<size_t>(y) * 4 + x];
      // Fully transparent PNG pixels may lose their colour; the alpha always stays.
      EXPECT_EQ(got >> 24, expected >> 24);
      if ((expected >> 24) != 0) {
        EXPECT_EQ(got, expected);
      }
    }
  }
}

TEST_F(TextureImageTest, JpegDecodesOpaque) {
  const Picture picture = Gradient(16, 8);
  ASSERT_TRUE(qv::texlib_test::WriteJpg(Path("photo.jpeg"), picture));
  CountedPtr<TextureEntry> entry = Decoded("photo.jpeg", CXIMAGE_FORMAT_JPG);
  ASSERT_TRUE(entry->ConvertImageToPixels());
  int wrong = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      wrong += !Near(entry->GetPixels()[static_cast<size_t>(y) * 16 + x], picture.At(x, 7 - y), 24);
  EXPECT_EQ(wrong, 0);
}

TEST_F(TextureImageTest, NamesResolveWithBackslashesAndWithoutRegardToCase) {
  qv::texlib_test::MakeParents(work_.RealPath(), "Sub/x");
  ASSERT_TRUE(qv::texlib_test::WritePng(Path("Sub/pic.png"), Gradient(2, 2)));
  CxImage image((work_.RealPath() + "\\SUB\\Pic.PNG").c_str(), CXIMAGE_FORMAT_PNG);
  EXPECT_TRUE(image.IsValid()) << image.GetLastError();
  CxImage relative("sub\\PIC.png", CXIMAGE_FORMAT_PNG);
  EXPECT_TRUE(relative.IsValid()) << relative.GetLastError();
}

TEST_F(TextureImageTest, DecodingFailuresLeaveAnInvalidImageAndAReason) {
  ASSERT_TRUE(qv::texlib_test::WritePng(Path("real.png"), Gradient(2, 2)));
  ASSERT_TRUE(work_.dir().WriteFile("empty.bmp", ""));
  ASSERT_TRUE(work_.dir().MakeDir("folder.png"));
  const struct {
    std::string name;
    DWORD format;
    std::string reason;
  } cases[] = {
      {"real.png", CXIMAGE_FORMAT_BMP, "File is not a BMP image"},  // a format is decoded as itself only
      {"real.png", CXIMAGE_FORMAT_JPG, "File is not a JPEG image"},
      {"real.png", CXIMAGE_FORMAT_WBMP, "Unsupported image format"},
      {"real.png", CXIMAGE_FORMAT_UNKNOWN, "Unsupported image format"},
      {"missing.png", CXIMAGE_FORMAT_PNG, "Couldn't open missing.png"},
      {"folder.png", CXIMAGE_FORMAT_PNG, "Couldn't open folder.png"},
      {"empty.bmp", CXIMAGE_FORMAT_BMP, "File is not a BMP image"},
  };
  for (const auto& c : cases) {
    CxImage image(c.name.c_str(), c.format);
    EXPECT_FALSE(image.IsValid()) << c.name;
    EXPECT_EQ(std::string(image.GetLastError()), c.reason) << c.name;
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(Argb(image.GetPixelColor(0, 0), image.AlphaGet(0, 0)), 0u);
  }
  SharedString error;
  EXPECT_EQ(qv::DecodeImageFile("picture.dds", error), nullptr);
  EXPECT_STREQ(error.CStr(), "Unsupported File Type");
  EXPECT_NE(qv::DecodeImageFile(Path("REAL.PNG").c_str(), error), nullptr);
  EXPECT_TRUE(error.IsEmpty());
}

TEST(CxImageArrayTest, CreateFromArrayReadsRowsBottomFirstUnlessFlipped) {
  // Two rows of two 24-bit pixels, each row padded to 8 bytes.
  const BYTE rows[] = {1, 2, 3, 4, 5, 6, 0, 0, /* row 1 */ 7, 8, 9, 10, 11, 12, 0, 0};
  CxImage image(CXIMAGE_FORMAT_BMP);
  ASSERT_TRUE(image.CreateFromArray(rows, 2, 2, 24, 8, false));
  EXPECT_FALSE(image.AlphaIsValid());
  EXPECT_EQ(Argb(image.GetPixelColor(0, 0), 0xFF), 0xFF030201u);
  EXPECT_EQ(Argb(image.GetPixelColor(1, 1), 0xFF), 0xFF0C0B0Au);
  ASSERT_TRUE(image.CreateFromArray(rows, 2, 2, 24, 8, true));
  EXPECT_EQ(Argb(image.GetPixelColor(0, 0), 0xFF), 0xFF090807u);

  const uint32_t argb[] = {0x80112233u};
  ASSERT_TRUE(image.CreateFromArray(reinterpret_cast<const BYTE*>(argb), 1, 1, 32, 4, false));
  EXPECT_TRUE(image.AlphaIsValid());
  EXPECT_EQ(image.AlphaGet(0, 0), 0x80);
  EXPECT_EQ(Argb(image.GetPixelColor(0, 0), image.GetPixelColor(0, 0).rgbReserved), 0x80112233u);
  EXPECT_EQ(image.GetPixelColor(0, 0, false).rgbReserved, 0);
  // Outside the picture: nothing.
  EXPECT_EQ(image.AlphaGet(1, 0), 0);
  EXPECT_EQ(image.AlphaGet(-1, 0), 0);
  EXPECT_FALSE(image.IsTransparent(0, 5));
}

TEST(CxImageArrayTest, CreateFromArrayRefusesWhatItCannotRead) {
  const BYTE bytes[16] = {};
  CxImage image(CXIMAGE_FORMAT_BMP);
  EXPECT_FALSE(image.AlphaCreate());  // no pixels yet
  ASSERT_TRUE(image.CreateFromArray(bytes, 2, 2, 32, 8, false));
  const struct {
    const BYTE* array;
    DWORD width, height, bits, pitch;
  } cases[] = {{nullptr, 1, 1, 32, 4}, {bytes, 0, 1, 32, 4}, {bytes, 1, 0, 32, 4},
               {bytes, 1, 1, 16, 4},   {bytes, 2, 1, 32, 4}, {bytes, 2, 1, 24, 5}};
  for (const auto& c : cases) {
    EXPECT_FALSE(image.CreateFromArray(c.array, c.width, c.height, c.bits, c.pitch, false));
    EXPECT_STRNE(image.GetLastError(), "");
    EXPECT_EQ(image.GetWidth(), 2u);  // the image stays as it was
  }
}

TEST(TextureEntryTest, AnEntryWithoutAValidImageHasNothingToConvert) {
  TextureEntry entry;
  EXPECT_FALSE(entry.ConvertImageToPixels());
  entry.SetImage("x", std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP));
  EXPECT_FALSE(entry.ConvertImageToPixels());
  EXPECT_FALSE(entry.HasPixels());
  EXPECT_EQ(entry.GetWidth(), 0);
}

}  // namespace
