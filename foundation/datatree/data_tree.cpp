/*
 * Keeps a tree of keyed values for a tagged data file in memory. Each DataTree holds its children
 * in append order. Each DataValue has a named or indexed key and one payload, sharing child tables
 * through their reference counts and blobs through a counted malloc block. Lookups return the
 * first child with a key, by a linear scan or, past sixteen children, by a hash index that is
 * filled lazily. The path setters find or create each table on the way, then append under the
 * final key.
 */
#include "foundation/datatree/data_tree.h"

#include "foundation/path_name.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace {

// Keys are hashed and compared as these byte views of the strings.
std::string_view TextOf(const SharedString& s) {
  const char* text = s.CStr();  // first, so that Length counts 8-bit bytes
  return std::string_view(text, static_cast<size_t>(s.Length()));
}

// One malloc block holds the counted header followed by the bytes, and the count starts at 1 for
// the value that receives it. Null data with a nonzero size gives zeroed bytes.
qv::DataBlobBlock* NewBlob(const void* data, uint32_t size) {
  void* memory = std::malloc(sizeof(qv::DataBlobBlock) + size);
  if (!memory) return nullptr;
  qv::DataBlobBlock* block = static_cast<qv::DataBlobBlock*>(memory);
  block->refCount = 1;
  block->size = size;
  if (size && data) std::memcpy(block->Bytes(), data, size);
  else if (size) std::memset(block->Bytes(), 0, size);
  return block;
}

// Null is ignored; the block is freed when its last share goes.
void ReleaseBlob(qv::DataBlobBlock* block) {
  if (block && --block->refCount == 0) std::free(block);
}

// Tables with more children than this get a lookup index.
constexpr int kIndexThreshold = 16;

// The hash only picks the first probe slot, and SameKey decides equality, so a collision costs
// extra probes only. For example, index 0 hashes to 0x5bd1e995; named keys hash their bytes.
uint32_t HashKey(bool named, uint32_t index, std::string_view name) {
  if (!named) return (index * 0x9E3779B1u) ^ 0x5bd1e995u;
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

}  // namespace

// --- DataArray --------------------------------------------------------------

void DataArray::SetStringAndThreeNumbers(const SharedString& text, double a, double b, double c) {
  // Replaces the elements with exactly four: the text, then a, b and c.
  m_elements.Clear();
  AppendString(text);
  AppendNumber(a);
  AppendNumber(b);
  AppendNumber(c);
}

void DataArray::AppendNumber(double number) {
  DataArrayElement e;
  e.kind = kDataElementNumber;
  e.number = number;
  m_elements.Append(e);
}

void DataArray::AppendString(const SharedString& text) {
  DataArrayElement e;
  e.kind = kDataElementString;
  e.text = text;
  m_elements.Append(e);
}

// --- DataValue --------------------------------------------------------------

DataValue::DataValue() = default;

// The flag decides which key field SameKey and HashOf read; the other field is left untouched.
void DataValue::SetKey(const SharedString& name) {
  m_named = 1;
  m_name = name;
}

void DataValue::SetKey(uint32_t index) {
  m_named = 0;
  m_index = index;
}

void DataValue::SetBlob(const void* data, uint32_t size) {
  m_type = static_cast<uint32_t>(DataValueType::Blob);
  m_blob = NewBlob(data, size);  // null on failure: written as an empty blob
}

DataValue::DataValue(const SharedString& name, double number) : m_number(number) { SetKey(name); }
DataValue::DataValue(const SharedString& name, const SharedString& text)
    : m_type(static_cast<uint32_t>(DataValueType::String)), m_text(text) {
  SetKey(name);
}
DataValue::DataValue(const SharedString& name, const DataArray& array)
    : m_type(static_cast<uint32_t>(DataValueType::Array)), m_array(array) {
  SetKey(name);
}
// The value holds one reference on the table until Drop releases it.
DataValue::DataValue(const SharedString& name, DataTree* table)
    : m_type(static_cast<uint32_t>(DataValueType::Table)), m_table(table) {
  SetKey(name);
  if (m_table) m_table->AddReference();
}
DataValue::DataValue(const SharedString& name, const void* data, uint32_t size) {
  SetKey(name);
  SetBlob(data, size);
}
DataValue::DataValue(uint32_t index, double number) : m_number(number) { SetKey(index); }
DataValue::DataValue(uint32_t index, const SharedString& text)
    : m_type(static_cast<uint32_t>(DataValueType::String)), m_text(text) {
  SetKey(index);
}
DataValue::DataValue(uint32_t index, const DataArray& array)
    : m_type(static_cast<uint32_t>(DataValueType::Array)), m_array(array) {
  SetKey(index);
}
DataValue::DataValue(uint32_t index, DataTree* table)
    : m_type(static_cast<uint32_t>(DataValueType::Table)), m_table(table) {
  SetKey(index);
  if (m_table) m_table->AddReference();
}
DataValue::DataValue(uint32_t index, const void* data, uint32_t size) {
  SetKey(index);
  SetBlob(data, size);
}

// Copies every field and takes one more share of the table and the blob for this value.
void DataValue::ShareFrom(const DataValue& other) {
  m_named = other.m_named;
  m_name = other.m_name;
  m_index = other.m_index;
  m_type = other.m_type;
  m_number = other.m_number;
  m_text = other.m_text;
  m_array = other.m_array;
  m_table = other.m_table;
  if (m_table) m_table->AddReference();
  m_blob = other.m_blob;
  if (m_blob) ++m_blob->refCount;
  m_fileOffset = other.m_fileOffset;
}

// The pointers are nulled before releasing, so a second Drop, or one after a move, releases
// nothing.
void DataValue::Drop() {
  DataTree* table = std::exchange(m_table, nullptr);
  if (table) table->ReleaseReference();
  ReleaseBlob(std::exchange(m_blob, nullptr));
}

DataValue::DataValue(const DataValue& other) { ShareFrom(other); }

DataValue::DataValue(DataValue&& other) noexcept { *this = std::move(other); }

DataValue& DataValue::operator=(const DataValue& other) {
  if (this == &other) return *this;
  // Hold the other's shares before dropping ours: other may live inside a
  // table that only this value keeps alive.
  DataValue copy(other);
  *this = std::move(copy);
  return *this;
}

// This value's shares are dropped first. Then other's table and blob pointers are taken over and
// nulled.
DataValue& DataValue::operator=(DataValue&& other) noexcept {
  if (this == &other) return *this;
  Drop();
  m_named = other.m_named;
  m_name = std::move(other.m_name);
  m_index = other.m_index;
  m_type = other.m_type;
  m_number = other.m_number;
  m_text = std::move(other.m_text);
  m_array = std::move(other.m_array);
  m_table = std::exchange(other.m_table, nullptr);
  m_blob = std::exchange(other.m_blob, nullptr);
  m_fileOffset = other.m_fileOffset;
  return *this;
}

DataValue::~DataValue() { Drop(); }

// --- DataTree ---------------------------------------------------------------

DataTree::DataTree() = default;

DataTree::~DataTree() { Clear(); }

void DataTree::Clear() {
  // Destroying the children releases their shares. Resetting every index field, m_indexFailed
  // included, lets a later lookup build a fresh index.
  m_children.Clear();
  delete[] m_indexSlots;
  m_indexSlots = nullptr;
  m_indexCapacity = 0;
  m_indexedChildren = 0;
  m_indexFailed = false;
}

// A count already at zero is left alone instead of deleting the tree.
void DataTree::ReleaseReference() {
  if (m_refCount > 0 && --m_refCount == 0) delete this;
}

void DataTree::Append(DataValue&& value) {
  // Moved into place rather than copied: an array value is copied element by
  // element otherwise.
  const int n = m_children.Count();
  // When growth fails, the count stays unchanged. The value, never moved, is then destroyed with
  // the caller's temporary, which releases its shares.
  m_children.Grow(n + 1);
  if (!m_children.IsOk() || m_children.Capacity() < n + 1) return;  // not reported, as for any append
  m_children.At(n) = std::move(value);
  m_children.SetCount(n + 1);
}

void DataTree::AddNamed(const SharedString& name, double number) { Append(DataValue(name, number)); }
void DataTree::AddNamed(const SharedString& name, const SharedString& text) { Append(DataValue(name, text)); }
void DataTree::AddNamed(const SharedString& name, const DataArray& array) { Append(DataValue(name, array)); }
void DataTree::AddNamed(const SharedString& name, DataTree* table) { Append(DataValue(name, table)); }
void DataTree::AddNamed(const SharedString& name, const void* data, uint32_t size) {
  Append(DataValue(name, data, size));
}
void DataTree::AddIndexed(uint32_t index, double number) { Append(DataValue(index, number)); }
void DataTree::AddIndexed(uint32_t index, const SharedString& text) { Append(DataValue(index, text)); }
void DataTree::AddIndexed(uint32_t index, const DataArray& array) { Append(DataValue(index, array)); }
void DataTree::AddIndexed(uint32_t index, DataTree* table) { Append(DataValue(index, table)); }
void DataTree::AddIndexed(uint32_t index, const void* data, uint32_t size) {
  Append(DataValue(index, data, size));
}

namespace {

bool SameKey(const DataValue& v, const qv::KeyComponent& key) {
  if (key.indexed) return !v.IsNamed() && v.Index() == key.index;
  return v.IsNamed() && TextOf(v.Name()) == key.name;
}

uint32_t HashOf(const DataValue& v) {
  return v.IsNamed() ? HashKey(true, 0, TextOf(v.Name())) : HashKey(false, v.Index(), {});
}

uint32_t HashOf(const qv::KeyComponent& key) { return HashKey(!key.indexed, key.index, key.name); }

qv::KeyComponent KeyOf(const DataValue& v) {
  qv::KeyComponent k;
  k.indexed = !v.IsNamed();
  k.index = v.Index();
  if (v.IsNamed()) k.name = TextOf(v.Name());
  return k;
}

}  // namespace

// Slots hold the child position plus one, so zero marks an empty slot. Linear probing wraps by the
// mask, and the capacity is a power of two kept at most half full, so an empty slot is always
// found.
void DataTree::InsertIntoIndex(int position) {
  const DataValue& v = m_children.At(position);
  const qv::KeyComponent key = KeyOf(v);
  const uint32_t mask = m_indexCapacity - 1;
  for (uint32_t slot = HashOf(v) & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = m_indexSlots[slot];
    if (held == 0) {
      m_indexSlots[slot] = static_cast<uint32_t>(position) + 1;
      return;
    }
    if (SameKey(m_children.At(static_cast<int>(held - 1)), key)) return;  // the first child keeps the key
  }
}

// The old index is replaced only once the zeroed new one is allocated. Only the first
// m_indexedChildren children are re-inserted here; IndexChildren inserts the rest.
bool DataTree::RebuildIndex(uint32_t capacity) {
  uint32_t* slots = new (std::nothrow) uint32_t[capacity]();
  if (!slots) return false;
  delete[] m_indexSlots;
  m_indexSlots = slots;
  m_indexCapacity = capacity;
  // Re-inserted in child order, so each key again maps to its first child.
  for (int i = 0; i < m_indexedChildren; ++i) InsertIntoIndex(i);
  return true;
}

// Only tables with more than 16 children are indexed, and nothing is done after a failure or once
// every child is indexed. Capacity starts at 64 and doubles until it is at least twice the count:
// 40 children need 128, since 64 < 80.
void DataTree::IndexChildren() {
  const int count = m_children.Count();
  if (m_indexFailed || count <= kIndexThreshold || m_indexedChildren == count) return;
  // Keep the load at most one half.
  uint64_t wanted = m_indexCapacity ? m_indexCapacity : 64;
  while (wanted < 2 * static_cast<uint64_t>(count)) wanted *= 2;
  // An unchanged capacity skips the rebuild, leaving only the newly appended children to insert. A
  // size above 2^31 counts as a failed allocation.
  if (wanted != m_indexCapacity && (wanted > 0x80000000u || !RebuildIndex(static_cast<uint32_t>(wanted)))) {
    // Without memory for the index, lookups scan as before.
    m_indexFailed = true;
    return;
  }
  for (; m_indexedChildren < count; ++m_indexedChildren) InsertIntoIndex(m_indexedChildren);
}

// The index answers only when it covers every child; otherwise the children are scanned in order.
// Either way the first child with the key wins, or the result is -1.
int DataTree::FindChild(const qv::KeyComponent& key) {
  IndexChildren();
  if (m_indexSlots && !m_indexFailed && m_indexedChildren == m_children.Count()) {
    const uint32_t mask = m_indexCapacity - 1;
    for (uint32_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
      const uint32_t held = m_indexSlots[slot];
      if (held == 0) return -1;
      if (SameKey(m_children.At(static_cast<int>(held - 1)), key)) return static_cast<int>(held - 1);
    }
  }
  for (int i = 0; i < m_children.Count(); ++i) {
    if (SameKey(m_children.At(i), key)) return i;
  }
  return -1;
}

// Descends along the components that next yields, creating missing tables. Returns the last table
// reached, this when there are no components, or null on failure.
template <typename NextComponent>
DataTree* DataTree::FindOrCreate(NextComponent next) {
  DataTree* table = this;
  bool created = false;
  qv::KeyComponent c;
  while (next(c)) {
    if (!created) {
      const int found = table->FindChild(c);
      if (found >= 0) {
        const DataValue& v = table->m_children.At(found);
        // Only the first child of that key counts, even if a later one is a table.
        if (v.Type() != DataValueType::Table || !v.Table()) return nullptr;
        table = v.Table();
        continue;
      }
    }
    // Once a table is created the rest of the path is new: no search.
    DataTree* child = new (std::nothrow) DataTree;
    if (!child) return nullptr;
    const int before = table->ChildCount();
    if (c.indexed) {
      table->AddIndexed(c.index, child);
    } else {
      table->AddNamed(SharedString(c.name.data(), static_cast<int>(c.name.size())), child);
    }
    if (table->ChildCount() != before + 1) return nullptr;  // the value (and child) went with the failed append
    table = child;
    created = true;
  }
  return table;
}

DataTree* DataTree::FindOrCreateTable(const qv::KeyPath& path) {
  if (!path.IsValid()) return nullptr;
  size_t position = 0;
  // NextDirectory fills c with the next component and advances position; false ends the walk.
  return FindOrCreate([&](qv::KeyComponent& c) { return path.NextDirectory(position, c); });
}

// Every component names a table, and MakeKeyComponent turns each one's text into a key.
DataTree* DataTree::FindOrCreateTable(const PathName& path) {
  const ChunkedArray<SharedString>& components = path.GetComponents();
  int i = 0;
  return FindOrCreate([&](qv::KeyComponent& c) {
    if (i >= components.Count()) return false;
    c = qv::MakeKeyComponent(TextOf(components.At(i++)));
    return true;
  });
}

// The value is appended, not replaced: an earlier child with the same key stays, and lookups keep
// finding it first. True means the table was reached; whether the append itself succeeded is not
// checked.
template <typename Value>
bool DataTree::SetByPath(const SharedString& path, const Value& value) {
  const qv::KeyPath parsed = qv::KeyPath::ForValue(TextOf(path));
  if (!parsed.IsValid()) return false;  // parses to nothing: no key
  DataTree* table = FindOrCreateTable(parsed);
  if (!table) return false;
  const qv::KeyComponent key = parsed.Key();
  if (key.indexed) {
    value(*table, key.index);
  } else {
    value(*table, SharedString(key.name.data(), static_cast<int>(key.name.size())));
  }
  return true;
}

// Each lambda's generic key parameter takes either the index or the name that SetByPath passes.
bool DataTree::SetNumber(SharedString path, double number) {
  return SetByPath(path, [&](DataTree& t, const auto& key) { t.Append(DataValue(key, number)); });
}

bool DataTree::SetString(SharedString path, const SharedString& text) {
  return SetByPath(path, [&](DataTree& t, const auto& key) { t.Append(DataValue(key, text)); });
}

bool DataTree::SetArray(SharedString path, const DataArray& array) {
  return SetByPath(path, [&](DataTree& t, const auto& key) { t.Append(DataValue(key, array)); });
}

bool DataTree::SetBlob(SharedString path, const void* data, uint32_t size) {
  return SetByPath(path, [&](DataTree& t, const auto& key) { t.Append(DataValue(key, data, size)); });
}
