#pragma once
#include <cstdint>
#include <vector>

#include "foundation/chunked_array.h"
#include "foundation/datatree/data_format.h"
#include "foundation/file_base.h"
#include "foundation/datatree/key_path.h"
#include "foundation/shared_string.h"

class DataTree;
class PathName;

namespace qv {

class DataTreeWriter;

// The shared bytes of a blob value: copies of the value share one block.
struct DataBlobBlock {
  uint32_t refCount;
  uint32_t size;
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// Where a tree is written: a file, or memory for tests and tools. Write is
// false on a short write; Finish flushes and reports whether the target holds
// no error.
class DataSink {
 public:
  virtual ~DataSink() = default;
  virtual bool Seek(uint32_t position) = 0;
  virtual bool Write(const void* data, uint32_t size) = 0;
  virtual bool Finish() = 0;
};

}  // namespace qv

// One element of an array value: a number or a string.
struct DataArrayElement {
  uint32_t kind = kDataElementNumber;  // kDataElementNumber or kDataElementString
  double number = 0.0;
  SharedString text;

  // Writes the body at the file's position: the offset, or -1 on a short write.
  int32_t Write(FileRef file) const;
};

// An array value: numbers and strings in order.
class DataArray {
 public:
  DataArray() = default;

  // The array becomes [text, a, b, c].
  void SetStringAndThreeNumbers(const SharedString& text, double a, double b, double c);
  void AppendNumber(double number);
  void AppendString(const SharedString& text);
  void Clear() { m_elements.Clear(); }

  int Count() const { return m_elements.Count(); }
  const DataArrayElement& At(int index) const { return m_elements.At(index); }

 private:
  ChunkedArray<DataArrayElement> m_elements;
};

// One child of a table: a named or indexed entry holding a number, a string,
// an array, a table or a blob. Copies share the table and the blob bytes and
// copy the array.
class DataValue {
 public:
  DataValue();  // an indexed number 0
  DataValue(const SharedString& name, double number);
  DataValue(const SharedString& name, const SharedString& text);
  DataValue(const SharedString& name, const DataArray& array);
  DataValue(const SharedString& name, DataTree* table);  // takes a reference
  DataValue(const SharedString& name, const void* data, uint32_t size);  // copies the bytes
  DataValue(uint32_t index, double number);
  DataValue(uint32_t index, const SharedString& text);
  DataValue(uint32_t index, const DataArray& array);
  DataValue(uint32_t index, DataTree* table);
  DataValue(uint32_t index, const void* data, uint32_t size);
  DataValue(const DataValue& other);
  DataValue(DataValue&& other) noexcept;
  DataValue& operator=(const DataValue& other);
  DataValue& operator=(DataValue&& other) noexcept;
  ~DataValue();

  bool IsNamed() const { return m_named != 0; }
  const SharedString& Name() const { return m_name; }
  uint32_t Index() const { return m_index; }
  DataValueType Type() const { return static_cast<DataValueType>(m_type); }
  double Number() const { return m_number; }
  const SharedString& Text() const { return m_text; }
  const DataArray& Array() const { return m_array; }
  DataTree* Table() const { return m_table; }
  const void* BlobData() const { return m_blob ? m_blob->Bytes() : nullptr; }
  uint32_t BlobSize() const { return m_blob ? m_blob->size : 0; }
  // -1 until the value has been written, then the offset of its body (for an
  // array its count word, for a table its record), as a u32 bit pattern.
  int32_t FileOffset() const { return m_fileOffset; }

  // Writes the body at the file's position (a table: its whole layout) and
  // records its offset; the offset, or -1 on failure.
  int32_t Write(FileRef file);

 private:
  friend class DataTree;
  friend class qv::DataTreeWriter;
  void SetKey(const SharedString& name);
  void SetKey(uint32_t index);
  void SetBlob(const void* data, uint32_t size);
  void Drop();
  void ShareFrom(const DataValue& other);

  uint32_t m_named = 0;
  SharedString m_name;
  uint32_t m_index = 0;
  uint32_t m_type = static_cast<uint32_t>(DataValueType::Number);
  double m_number = 0.0;
  SharedString m_text;
  DataArray m_array;
  DataTree* m_table = nullptr;
  qv::DataBlobBlock* m_blob = nullptr;
  int32_t m_fileOffset = -1;
};

// The writer side of a tagged data file: a table of values in the order they
// were added, built by key paths and saved in one forward pass.
//
// Paths: components separated by '\', "{n}" an indexed entry, anything else a
// named entry (exact, case-sensitive). Every component but the last is a
// table, found (the first child of that name or index) or created; the last is
// the key. A setter always appends: setting a path twice stores two entries,
// and readers find the first. Setters return false only for a path that
// parses to nothing or that runs through a non-table. Names are stored cut to
// 31 bytes.
//
// A nested table is counted by the values that hold it (created with count 0,
// deleted with its last holder); the root belongs to whoever made it.
class DataTree {
 public:
  DataTree();
  ~DataTree();
  DataTree(const DataTree&) = delete;
  DataTree& operator=(const DataTree&) = delete;

  void Clear();

  void AddNamed(const SharedString& name, double number);
  void AddNamed(const SharedString& name, const SharedString& text);
  void AddNamed(const SharedString& name, const DataArray& array);
  void AddNamed(const SharedString& name, DataTree* table);
  void AddNamed(const SharedString& name, const void* data, uint32_t size);
  void AddIndexed(uint32_t index, double number);
  void AddIndexed(uint32_t index, const SharedString& text);
  void AddIndexed(uint32_t index, const DataArray& array);
  void AddIndexed(uint32_t index, DataTree* table);
  void AddIndexed(uint32_t index, const void* data, uint32_t size);

  bool SetNumber(SharedString path, double number);
  bool SetString(SharedString path, const SharedString& text);
  bool SetArray(SharedString path, const DataArray& array);
  bool SetBlob(SharedString path, const void* data, uint32_t size);

  // The table named by the directory components of path, created where
  // missing; null when a component names a non-table or memory ran out.
  DataTree* FindOrCreateTable(const PathName& path);
  DataTree* FindOrCreateTable(const qv::KeyPath& path);

  // Writes the whole file: the header (root 0xFFFFFFFF), the root table, the
  // header again with the root's offset. False on any short write, on a file
  // that would pass offset 0xFFFFFFFF, and when the target ends in error.
  bool Save(FileRef file);
  bool Save(qv::DataSink& sink);
  // Writes this table's layout at the file's position: the offset of its
  // record, or -1 on failure. Offsets are u32 bit patterns; only -1 fails.
  int32_t Write(FileRef file);

  int ChildCount() const { return m_children.Count(); }
  const DataValue& Child(int index) const { return m_children.At(index); }

  void AddReference() { ++m_refCount; }
  void ReleaseReference();
  uint32_t ReferenceCount() const { return m_refCount; }

 private:
  friend class qv::DataTreeWriter;
  void Append(DataValue&& value);
  template <typename Value>
  bool SetByPath(const SharedString& path, const Value& value);
  template <typename NextComponent>
  DataTree* FindOrCreate(NextComponent next);
  // Position of the first child with the component's kind and key, or -1.
  int FindChild(const qv::KeyComponent& key);
  void IndexChildren();
  bool RebuildIndex(uint32_t capacity);
  void InsertIntoIndex(int position);

  ChunkedArray<DataValue> m_children;
  uint32_t m_refCount = 0;
  // Lookup index of large tables (first child per key), built on demand so
  // that a setter's table lookup stays O(1) when a list has thousands of
  // children. Slots hold position + 1; 0 is empty.
  uint32_t* m_indexSlots = nullptr;
  uint32_t m_indexCapacity = 0;
  int m_indexedChildren = 0;
  bool m_indexFailed = false;
};

namespace qv {

// Saves a tree into memory (the exact bytes Save writes to a file).
bool SaveDataTreeToBuffer(DataTree& tree, std::vector<uint8_t>& bytes);

}  // namespace qv
