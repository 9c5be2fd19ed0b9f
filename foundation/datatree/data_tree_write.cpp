/*
 * Serializes a DataTree into a little-endian byte layout through a DataSink. DataTreeWriter walks
 * the tree depth first and keeps the absolute position of the next byte. Each table writes its
 * children's bodies first, then its named entries, then its indexed entries, then its record.
 * WriteValue stores each value's body offset in the value, and WriteTable reads it back when
 * encoding entries. Save writes a placeholder header, writes the root table after it, then seeks
 * back to store the root record's offset. The Write methods on DataTree, DataValue and
 * DataArrayElement write one body at the file's current position and return its offset, or -1.
 */
#include <cstring>
#include <string_view>

#include "foundation/datatree/data_tree.h"

namespace qv {

// Writes tables strictly forward: every body before the entry that points at
// it, so no offset is patched later. Positions are counted here in 64 bits
// (a file's own u32 position would wrap): a write that would put a byte at
// offset 0xFFFFFFFF or beyond fails the save.
class DataTreeWriter {
 public:
  // position is the absolute offset the next byte lands at: Save starts at 0, and the per-object
  // Write helpers start at file.Tell().
  DataTreeWriter(DataSink& sink, uint64_t position) : m_sink(sink), m_position(position) {}

  uint64_t Position() const { return m_position; }

  bool Put(const void* data, uint64_t size) {
    // The first test makes the subtraction unable to wrap. For example, with m_position at
    // kDataMaxFileSize - 3 and size 4, the room is 3, which is less than 4, so the call fails
    // before anything reaches the sink.
    if (m_position > kDataMaxFileSize || kDataMaxFileSize - m_position < size) return false;
    // A zero-size write never reaches the sink, yet still counts as success.
    if (size && !m_sink.Write(data, static_cast<uint32_t>(size))) return false;
    m_position += size;
    return true;
  }

  bool PutU32(uint32_t value) {
    uint8_t b[4];
    StoreU32LE(b, value);
    return Put(b, 4);
  }

  bool PutText(const SharedString& text) {  // u32 count, the text, its NUL
    const char* bytes = text.CStr();
    const uint32_t count = static_cast<uint32_t>(text.Length());
    // Writes count + 1 bytes so the NUL from CStr is stored. "ab" takes 4 + 3 = 7 bytes, and an
    // empty text takes 5.
    return PutU32(count) && Put(bytes, uint64_t{count} + 1);
  }

  bool WriteElement(const DataArrayElement& e, uint32_t& offset) {
    offset = static_cast<uint32_t>(m_position);
    // Any kind other than string is written as an 8-byte double, which is the size WriteArray's
    // offset sums assume.
    if (e.kind == kDataElementString) return PutText(e.text);
    uint8_t b[8];
    StoreF64LE(b, e.number);
    return Put(b, 8);
  }

  bool WriteValue(DataValue& v, uint32_t& offset) {
    // This is preset to the body start; the array and table cases overwrite it with the position
    // of their count word or record, which follows their children's bodies.
    offset = static_cast<uint32_t>(m_position);
    bool ok = false;
    switch (v.Type()) {
      case DataValueType::Number: {
        uint8_t b[8];
        StoreF64LE(b, v.Number());
        ok = Put(b, 8);
        break;
      }
      case DataValueType::String:
        ok = PutText(v.Text());
        break;
      case DataValueType::Blob:
        ok = PutU32(v.BlobSize()) && Put(v.BlobData(), v.BlobSize());
        break;
      case DataValueType::Array:
        ok = WriteArray(v.Array(), offset);
        break;
      case DataValueType::Table:
        if (v.Table()) {
          ok = WriteTable(*v.Table(), offset);
        } else {
          DataTree empty;  // a table value without a tree is written as an empty table
          ok = WriteTable(empty, offset);
        }
        break;
    }
    if (!ok) return false;  // also for a type outside 0 .. 4
    // WriteTable reads this back through FileOffset() to encode the entry, so it must be set
    // before the parent's entry passes run.
    v.m_fileOffset = static_cast<int32_t>(offset);
    return true;
  }

  bool WriteArray(const DataArray& array, uint32_t& offset) {
    // Element bodies first, then the count and the {kind, offset} pairs. The
    // pairs are gathered a page at a time so that no list is allocated.
    const int count = array.Count();
    // Element bodies are laid out back to back from here, so the pair loop recomputes each body's
    // offset by summing sizes rather than storing a list.
    const uint64_t firstBody = m_position;
    for (int i = 0; i < count; ++i) {
      uint32_t unused;
      if (!WriteElement(array.At(i), unused)) return false;
    }
    offset = static_cast<uint32_t>(m_position);
    if (!PutU32(static_cast<uint32_t>(count))) return false;
    uint64_t body = firstBody;
    uint8_t pairs[64 * kDataArrayPairSize];
    for (int i = 0; i < count;) {
      int n = 0;
      for (; n < 64 && i < count; ++n, ++i) {
        const DataArrayElement& e = array.At(i);
        // Non-string kinds are recorded as numbers, matching how WriteElement wrote them.
        StoreU32LE(pairs + n * kDataArrayPairSize, e.kind == kDataElementString ? kDataElementString : kDataElementNumber);
        StoreU32LE(pairs + n * kDataArrayPairSize + 4, static_cast<uint32_t>(body));
        // Worked example: "hi" then 1.5 with firstBody 100. The first pair gets offset 100 and the
        // string takes 4 + 2 + 1 = 7, so the second pair gets 107.
        body += e.kind == kDataElementString ? 4 + static_cast<uint64_t>(e.text.Length()) + 1 : 8;
      }
      // n is the number of pairs filled in this chunk, 1 to 64.
      if (!Put(pairs, uint64_t{static_cast<uint32_t>(n)} * kDataArrayPairSize)) return false;
    }
    return true;
  }

  bool WriteTable(DataTree& tree, uint32_t& recordOffset) {
    const int count = tree.m_children.Count();
    uint32_t namedCount = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t unused;
      DataValue& v = tree.m_children.At(i);
      if (!WriteValue(v, unused)) return false;
      namedCount += v.IsNamed() ? 1 : 0;
    }
    DataTable record;
    record.namedCount = namedCount;
    // With no named children this equals indexedOffset, since no named entry is written.
    record.namedOffset = static_cast<uint32_t>(m_position);
    for (int i = 0; i < count; ++i) {
      const DataValue& v = tree.m_children.At(i);
      if (!v.IsNamed()) continue;
      uint8_t b[kDataNamedEntrySize];
      const char* name = v.Name().CStr();
      DataNamedEntry::Encode(b, std::string_view(name, static_cast<size_t>(v.Name().Length())),
                             static_cast<uint32_t>(v.Type()), static_cast<uint32_t>(v.FileOffset()));
      if (!Put(b, sizeof b)) return false;
    }
    // Both entry passes keep the children's order, each skipping the other kind.
    record.indexedCount = static_cast<uint32_t>(count) - namedCount;
    record.indexedOffset = static_cast<uint32_t>(m_position);
    for (int i = 0; i < count; ++i) {
      const DataValue& v = tree.m_children.At(i);
      if (v.IsNamed()) continue;
      uint8_t b[kDataIndexedEntrySize];
      DataIndexedEntry::Encode(b, v.Index(), static_cast<uint32_t>(v.Type()), static_cast<uint32_t>(v.FileOffset()));
      if (!Put(b, sizeof b)) return false;
    }
    // The record follows both entry lists; this offset is what a parent's entry or the header
    // stores.
    recordOffset = static_cast<uint32_t>(m_position);
    uint8_t b[kDataTableRecordSize];
    record.Encode(b);
    return Put(b, sizeof b);
  }

  bool PutHeader(uint32_t rootOffset) {
    DataFileHeader header;
    header.rootOffset = rootOffset;
    uint8_t b[kDataHeaderSize];
    header.Encode(b);
    // This writes straight to the sink and not through Put, so m_position does not move; Save
    // therefore sets it to kDataHeaderSize by hand.
    return m_sink.Write(b, sizeof b);
  }

  static bool Save(DataTree& tree, DataSink& sink) {
    DataTreeWriter writer(sink, 0);
    // The header is written first with kDataNoRoot, so the root table's bytes start after it.
    if (!sink.Seek(0) || !writer.PutHeader(kDataNoRoot)) return false;
    writer.m_position = kDataHeaderSize;
    uint32_t root;
    if (!writer.WriteTable(tree, root)) return false;
    // This rewrites the header in place with the root record's offset; Finish runs only after
    // every byte is out.
    if (!sink.Seek(0) || !writer.PutHeader(root)) return false;
    return sink.Finish();
  }

 private:
  DataSink& m_sink;
  uint64_t m_position;
};

namespace {

class BufferSink : public DataSink {
 public:
  explicit BufferSink(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  bool Seek(uint32_t position) override {
    m_position = position;
    return true;
  }
  bool Write(const void* data, uint32_t size) override {
    // A write after a Seek back overwrites bytes in place and grows the vector only past its end.
    // For example, size 10 with 4 bytes at position 8 resizes it to 12.
    const size_t end = m_position + size;
    if (end > m_bytes.size()) m_bytes.resize(end);
    std::memcpy(m_bytes.data() + m_position, data, size);
    m_position = end;
    return true;
  }
  bool Finish() override { return true; }

 private:
  std::vector<uint8_t>& m_bytes;
  size_t m_position = 0;
};

}  // namespace

// A file through its handle: the buffered file takes the many small writes.
class FileSink : public DataSink {
 public:
  explicit FileSink(FileRef& file) : m_file(file) {}
  bool Seek(uint32_t position) override { return m_file.Seek(position); }
  bool Write(const void* data, uint32_t size) override {
    uint32_t written = 0;
    // A short write counts as a failure, even though Write itself returned true.
    return m_file.Write(data, size, written) && written == size;
  }
  bool Finish() override {
    m_file.Flush();  // its failure is recorded in the file's error code
    // This also fails for an error recorded by any earlier operation on the file, not just by the
    // flush.
    return m_file.GetErrorCode() == 0;
  }

 private:
  FileRef& m_file;
};

bool SaveDataTreeToBuffer(DataTree& tree, std::vector<uint8_t>& bytes) {
  // The vector is cleared first so it holds only this save; after a failure it keeps whatever was
  // written.
  bytes.clear();
  BufferSink sink(bytes);
  return DataTreeWriter::Save(tree, sink);
}

}  // namespace qv

bool DataTree::Save(qv::DataSink& sink) { return qv::DataTreeWriter::Save(*this, sink); }

bool DataTree::Save(FileRef file) {
  // file is a by-value copy whose reference keeps the file alive while the sink refers to it.
  qv::FileSink sink(file);
  return qv::DataTreeWriter::Save(*this, sink);
}

int32_t DataTree::Write(FileRef file) {
  qv::FileSink sink(file);
  // No header is written; the table lands at the file's current position, and the result is its
  // record offset.
  qv::DataTreeWriter writer(sink, file.Tell());
  uint32_t offset;
  return writer.WriteTable(*this, offset) ? static_cast<int32_t>(offset) : -1;
}

int32_t DataValue::Write(FileRef file) {
  qv::FileSink sink(file);
  qv::DataTreeWriter writer(sink, file.Tell());
  uint32_t offset;
  return writer.WriteValue(*this, offset) ? static_cast<int32_t>(offset) : -1;
}

int32_t DataArrayElement::Write(FileRef file) const {
  qv::FileSink sink(file);
  qv::DataTreeWriter writer(sink, file.Tell());
  uint32_t offset;
  return writer.WriteElement(*this, offset) ? static_cast<int32_t>(offset) : -1;
}
