#pragma once
// Helpers for the resource library tests: tagged data images built in memory,
// the message ring as a list, captured message boxes, and a scratch working
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"
#include "platform/win32/message_box.h"
#include "tests/platform/win32/temp_dir.h"

namespace qv::test {

struct RingMessage {
  std::string text;
  uint32_t code = 0;
  bool operator==(const RingMessage& o) const { return text == o.text && code == o.code; }
};

inline void PrintTo(const RingMessage& m, std::ostream* os) { *os << "{\"" << m.text << "\", " << m.code << "}"; }

// The pending messages, oldest first; the ring is left empty.
inline std::vector<RingMessage> TakeMessages() {
  std::vector<RingMessage> out;
  for (;;) {
    SharedString text;
    uint32_t code = 0;
    MessageRing::Instance().Pop(text, code);
    if (text.IsEmpty()) break;
    out.insert(out.begin(), RingMessage{text.CStr(), code});
  }
  return out;
}

// A saved tree and a reader over its bytes.
class SavedImage {
 public:
  explicit SavedImage(DataTree& tree) {
    ok_ = SaveDataTreeToBuffer(tree, bytes_);
    reader_ = std::make_unique<DataTreeReader>(bytes_.data(), bytes_.size());
  }
  bool ok() const { return ok_; }
  DataTreeReader& reader() { return *reader_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  bool ok_ = false;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<DataTreeReader> reader_;
};

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

struct CapturedBox {
  std::string text;
  std::string caption;
  UINT type = 0;
};

// Message boxes shown while it lives.
class BoxCapture {
 public:
  BoxCapture() { SetMessageBoxCapture(&BoxCapture::Capture, this); }
  ~BoxCapture() { SetMessageBoxCapture(nullptr, nullptr); }
  BoxCapture(const BoxCapture&) = delete;
  BoxCapture& operator=(const BoxCapture&) = delete;
  const std::vector<CapturedBox>& boxes() const { return boxes_; }

 private:
  static void Capture(const std::u16string& text, const std::u16string& caption, UINT type, void* user) {
    static_cast<BoxCapture*>(user)->boxes_.push_back({Narrow(text), Narrow(caption), type});
  }
  std::vector<CapturedBox> boxes_;
};

// A scratch directory that is the working directory while it lives.
class ScratchWorkDir {
 public:
  ScratchWorkDir() { entered_ = !dir_.Path().empty() && chdir(dir_.Path().c_str()) == 0; }
  bool entered() const { return entered_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;            // removed last,
  CurrentDirGuard guard_;  // after the old working directory is back
  bool entered_ = false;
};

}  // namespace qv::test

namespace qv::test {

// A copy of an image in which the table at path has a record that points
// outside the file (a damaged table); empty when there is no table there.
inline std::vector<uint8_t> WithDamagedTable(const std::vector<uint8_t>& bytes, const char* path) {
  DataTreeReader reader(bytes.data(), bytes.size());
  qv::DataEntry entry;
  if (!reader.FindEntry(path, entry) || entry.type != static_cast<uint32_t>(DataValueType::Table)) return {};
  std::vector<uint8_t> damaged = bytes;
  if (uint64_t{entry.offset} + 8 > damaged.size()) return {};
  qv::StoreU32LE(damaged.data() + entry.offset + 4, 0xFFFFFF00u);  // named-entry array offset
  return damaged;
}

}  // namespace qv::test
