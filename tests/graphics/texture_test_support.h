#pragma once
// Helpers for the grid and texture tests: tagged data images in memory, the
// message ring as a list, a scratch working directory and small image files
// written through SDL.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"
#include "tests/platform/win32/temp_dir.h"

namespace qv::texlib_test {

struct Message {
  std::string text;
  uint32_t code = 0;
  bool operator==(const Message& o) const { return text == o.text && code == o.code; }
};

inline void PrintTo(const Message& m, std::ostream* os) { *os << "{\"" << m.text << "\", " << m.code << "}"; }

// The pending messages, oldest first; the ring is left empty.
inline std::vector<Message> TakeMessages() {
  std::vector<Message> out;
  for (;;) {
    SharedString text;
    uint32_t code = 0;
    MessageRing::Instance().Pop(text, code);
    if (text.IsEmpty()) break;
    out.insert(out.begin(), Message{text.CStr(), code});
  }
  return out;
}

// A saved tree (or raw bytes) and a reader over them.
class Image {
 public:
  explicit Image(DataTree& tree) : Image(Save(tree)) {}
  explicit Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    reader_ = std::make_unique<DataTreeReader>(bytes_.data(), bytes_.size());
  }
  DataTreeReader& reader() { return *reader_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  static std::vector<uint8_t> Save(DataTree& tree) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(SaveDataTreeToBuffer(tree, bytes));
    return bytes;
  }
  std::vector<uint8_t> bytes_;
  std::unique_ptr<DataTreeReader> reader_;
};

// A scratch directory that is the working directory while it lives.
class ScratchWorkDir {
 public:
  ScratchWorkDir() { entered_ = !dir_.Path().empty() && chdir(dir_.Path().c_str()) == 0; }
  bool entered() const { return entered_; }
  const qv::test::TempDir& dir() const { return dir_; }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }
  // The real path of the directory (mkdtemp's name may pass through a link).
  std::string RealPath() const {
    char* real = realpath(dir_.Path().c_str(), nullptr);
    std::string out = real ? real : dir_.Path();
    free(real);
    return out;
  }

 private:
  qv::test::TempDir dir_;            // removed last,
  qv::test::CurrentDirGuard guard_;  // after the old working directory is back
  bool entered_ = false;
};

// Makes the directories of a relative file path under root.
inline void MakeParents(const std::string& root, const std::string& relative) {
  for (size_t i = 0; i < relative.size(); ++i) {
    if (relative[i] == '/') mkdir((root + "/" + relative.substr(0, i)).c_str(), 0755);
  }
}

// An ARGB picture given top row first (as one looks at it).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> topDown;  // 0xAARRGGBB
  uint32_t At(int x, int yFromTop) const { return topDown[static_cast<size_t>(yFromTop) * width + x]; }
};

// A picture whose every pixel differs: red = x, green = y, blue = x ^ y.
inline Picture Gradient(int width, int height, uint32_t alpha = 0xFF) {
  Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.topDown[static_cast<size_t>(y) * width + x] = alpha << 24 | static_cast<uint32_t>(x & 0xFF) << 16 |
                                                      static_cast<uint32_t>(y & 0xFF) << 8 |
                                                      static_cast<uint32_t>((x ^ y) & 0xFF);
    }
  }
  return p;
}

// An ARGB8888 surface of the picture (top row first, as SDL keeps it).
inline SDL_Surface* MakeSurface(const Picture& p) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, p.width, p.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                &p.topDown[static_cast<size_t>(y) * p.width], static_cast<size_t>(p.width) * 4);
  }
  return s;
}

// Writes a picture as a 32-bit PNG with alpha.
inline bool WritePng(const std::string& path, const Picture& p) {
  SDL_Surface* s = MakeSurface(p);
  const bool ok = s && IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

// Writes a picture as a 24-bit BMP (alpha dropped).
inline bool WriteBmp24(const std::string& path, const Picture& p) {
  SDL_Surface* s = MakeSurface(p);
  SDL_Surface* rgb = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
  const bool ok = rgb && SDL_SaveBMP(rgb, path.c_str()) == 0;
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(s);
  return ok;
}

// Writes a picture as a JPEG (lossy: compare with a tolerance).
inline bool WriteJpg(const std::string& path, const Picture& p) {
  SDL_Surface* s = MakeSurface(p);
  const bool ok = s && IMG_SaveJPG(s, path.c_str(), 100) == 0;
  SDL_FreeSurface(s);
  return ok;
}

namespace detail {

inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void PutU32BE(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

inline void Chunk(std::string& out, const char* type, const std::string& data) {
  PutU32BE(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutU32BE(out, Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

}  // namespace detail

// An 8-bit palette PNG (top row first) whose tRNS chunk makes one index
// transparent: written by hand, as SDL's saver drops the colour key. The
// image data is one stored (uncompressed) deflate block.
inline std::string PalettePng(int width, int height, const std::vector<uint32_t>& paletteRgb,
                              const std::vector<uint8_t>& indicesTopDown, int transparentIndex) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  detail::PutU32BE(ihdr, static_cast<uint32_t>(width));
  detail::PutU32BE(ihdr, static_cast<uint32_t>(height));
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // depth 8, palette, deflate, filter 0, no interlace
  detail::Chunk(png, "IHDR", ihdr);
  std::string plte;
  for (uint32_t c : paletteRgb) {
    plte.push_back(static_cast<char>(c >> 16));
    plte.push_back(static_cast<char>(c >> 8));
    plte.push_back(static_cast<char>(c));
  }
  detail::Chunk(png, "PLTE", plte);
  std::string trns(static_cast<size_t>(transparentIndex) + 1, '\xFF');
  trns[static_cast<size_t>(transparentIndex)] = '\0';
  detail::Chunk(png, "tRNS", trns);

  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter none
    for (int x = 0; x < width; ++x)
      raw.push_back(static_cast<char>(indicesTopDown[static_cast<size_t>(y) * width + x]));
  }
  std::string z("\x78\x01", 2);
  z.push_back('\x01');  // final stored block
  const uint16_t len = static_cast<uint16_t>(raw.size());
  z.push_back(static_cast<char>(len & 0xFF));
  z.push_back(static_cast<char>(len >> 8));
  z.push_back(static_cast<char>(~len & 0xFF));
  z.push_back(static_cast<char>((~len >> 8) & 0xFF));
  z += raw;
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  detail::PutU32BE(z, b << 16 | a);
  detail::Chunk(png, "IDAT", z);
  detail::Chunk(png, "IEND", "");
  return png;
}

}  // namespace qv::texlib_test
