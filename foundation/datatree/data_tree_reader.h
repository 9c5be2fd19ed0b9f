#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/key_path.h"
#include "foundation/file_base.h"
#include "foundation/shared_string.h"

namespace qv {

// A table record read from the image and checked: its record and both entry
// arrays lie inside the image.
struct DataTableView {
  uint32_t record = 0;
  DataTable fields;
};

// An entry found in a table: the value's type and the offset of its body.
struct DataEntry {
  uint32_t type = 0;
  uint32_t offset = 0;
};

}  // namespace qv

// Where relative lookups start: the root until a table is opened.
struct DataCursor {
  uint32_t valid = 0;  // 1 after a successful OpenTable
  qv::DataTableView table;
  int32_t namedIndex = 0;
  int32_t indexedIndex = 0;
};

// Reads a saved tagged data file in place. Paths: a leading '\' starts at the
// root, otherwise at the current table (the root until OpenTable succeeds);
// "{n}" selects indexed entry n; when a table holds the same name or index
// twice the first entry wins; a name over 31 characters is never found.
//
// The image is outside input: every offset and count is checked against its
// size before it is followed. A file shorter than the header, or whose root
// record does not lie inside it (0xFFFFFFFF after an interrupted save), has
// no root and every lookup fails. A table whose record or entry arrays do not
// fit, a string without its NUL and a blob that runs past the end count as
// missing entries. Lookups never recurse and take one bounded scan per path
// component, so no file (self-referencing tables included) can stall them.
//
// Getters return false on failure; GetNumber, GetString and GetBlob reset
// their outputs first, GetInt leaves its output unchanged on failure.
class DataTreeReader {
 public:
  // Reads a mapped file (FileRef::OpenMapped, text mode 0, whole file), kept
  // open while the reader lives. A file without mapped bytes has no root.
  explicit DataTreeReader(FileRef file);
  // Reads an image in memory; the bytes are not copied and must outlive the
  // reader.
  DataTreeReader(const void* image, size_t size);
  ~DataTreeReader();
  DataTreeReader(const DataTreeReader&) = delete;
  DataTreeReader& operator=(const DataTreeReader&) = delete;

  // Makes the table at path current. The path is taken from the root whether
  // or not it starts with '\'; "" and "\" open the root. A failed open keeps
  // the current table.
  bool OpenTable(SharedString path);

  bool GetNumber(SharedString path, double& value);
  // GetNumber truncated toward zero; false (value unchanged) also for a NaN
  // or a number outside the int range.
  bool GetInt(SharedString path, int& value);
  // The text after the count word, up to its NUL (the count is not used).
  bool GetString(SharedString path, SharedString& value);
  // data points into the image (valid while the reader lives).
  bool GetBlob(SharedString path, const void*& data, uint32_t& size);
  // Type of the first indexed entry with that index in the current table; 0
  // (also the number type) when there is none.
  uint32_t GetIndexedType(uint32_t index);

  // Lookup operations.
  bool HasRoot() const { return m_hasRoot; }
  const qv::ByteView& Image() const { return m_image; }
  // The checked table record at an offset; false when it does not fit.
  bool ReadTable(uint32_t recordOffset, qv::DataTableView& table) const;
  bool FindNamedEntry(const qv::DataTableView& table, std::string_view name, qv::DataEntry& entry) const;
  bool FindIndexedEntry(const qv::DataTableView& table, uint32_t index, qv::DataEntry& entry) const;
  // Follows the directory components of path from start; false when one is
  // missing, not a table, or an invalid table.
  bool WalkPath(const qv::KeyPath& path, const qv::DataTableView& start, qv::DataTableView& table) const;
  // The entry a getter would read at path, of any type.
  bool FindEntry(const SharedString& path, qv::DataEntry& entry) const;

  // Reference count (atomic: the handle crosses section readers by value).
  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  uint32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

 private:
  bool TableFits(const qv::DataTableView& table) const;
  bool FindComponent(const qv::DataTableView& table, const qv::KeyComponent& c, qv::DataEntry& entry) const;
  bool FindValue(const SharedString& path, DataValueType type, qv::DataEntry& entry) const;

  void Open(const void* image, size_t size);
  // Lookup indexes of big tables (first entry per key), built on the first
  // lookup in such a table so that reading a list of N tables by index is not
  // N^2; a few are kept, the oldest replaced.
  struct EntryIndex {
    uint32_t record = 0;
    bool named = false;
    uint32_t* slots = nullptr;  // entry position + 1; 0 is empty
    uint32_t capacity = 0;
  };
  static constexpr int kEntryIndexCount = 4;
  const EntryIndex* IndexFor(const qv::DataTableView& table, bool named) const;
  int32_t FindNamedPosition(const qv::DataTableView& table, std::string_view name) const;
  int32_t FindIndexedPosition(const qv::DataTableView& table, uint32_t index) const;

  std::atomic<uint32_t> m_refCount{0};
  FileRef m_file;
  qv::ByteView m_image;
  bool m_hasRoot = false;
  qv::DataTableView m_root;
  DataCursor m_cursor;
  mutable EntryIndex m_indexes[kEntryIndexCount];
  mutable int m_nextIndex = 0;
};

// The counted handle of a reader; releasing the last reference destroys it.
class DataTreeReaderRef {
 public:
  DataTreeReaderRef() = default;
  explicit DataTreeReaderRef(DataTreeReader* reader) : m_reader(reader) {
    if (m_reader) m_reader->AddRef();
  }
  DataTreeReaderRef(const DataTreeReaderRef& other) : DataTreeReaderRef(other.m_reader) {}
  DataTreeReaderRef& operator=(const DataTreeReaderRef& other) {
    if (other.m_reader) other.m_reader->AddRef();
    Release();
    m_reader = other.m_reader;
    return *this;
  }
  ~DataTreeReaderRef() { Release(); }

  void Release() {
    if (m_reader) {
      DataTreeReader* r = m_reader;
      m_reader = nullptr;
      r->Release();
    }
  }
  DataTreeReader* Get() const { return m_reader; }
  DataTreeReader* operator->() const { return m_reader; }
  DataTreeReader& operator*() const { return *m_reader; }
  explicit operator bool() const { return m_reader != nullptr; }

 private:
  DataTreeReader* m_reader = nullptr;
};
