/*
 * Reads a saved tagged data file in place. Open takes the root offset from the header and checks
 * the root record with ReadTable; that record also seeds the cursor. A lookup parses the path,
 * WalkPath follows each directory component to a checked table, and FindNamedEntry or
 * FindIndexedEntry finds the last key, either by a linear scan or through a hash index that
 * IndexFor builds on first use. The four cached indexes are mutable so const lookups can fill
 * them, and the destructor frees them. Getters then read the value body at the entry's offset with
 * bounds-checked ByteView reads.
 */
#include "foundation/datatree/data_tree_reader.h"

#include <climits>
#include <cstring>
#include <new>

#include "foundation/datatree/checked_number.h"

namespace {

// Tables with more entries of a kind than this get a lookup index.
constexpr uint32_t kIndexThreshold = 32;
// Bigger ones (only a hostile file has them) are scanned.
constexpr uint32_t kIndexMaxEntries = 1u << 22;

// The same hash is used to build and to probe an index, so equal stored names always land on the
// same probe chain.
uint32_t HashName(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

// The multiplier is odd, so multiplying by it is a bijection modulo any power of two: indices
// 0..capacity-1 fill distinct slots after masking, and a list indexed 0..99 in a 256-slot index
// needs no probing.
uint32_t HashIndex(uint32_t index) { return index * 0x9E3779B1u; }

// The stored name of a named entry; false when its 32 bytes hold no NUL (such
// an entry matches nothing).
bool StoredName(const uint8_t* entry, std::string_view& name) {
  // The search is bounded by the name field, so a field without a NUL never reads into the type
  // and offset words; a 31-byte name with its NUL in byte 31 gives length 31.
  const void* nul = std::memchr(entry, 0, qv::kDataNameBytes);
  if (!nul) return false;
  name = std::string_view(reinterpret_cast<const char*>(entry),
                          static_cast<size_t>(static_cast<const uint8_t*>(nul) - entry));
  return true;
}

std::string_view TextOf(const SharedString& s) {
  const char* text = s.CStr();  // first, so that Length counts 8-bit bytes
  return std::string_view(text, static_cast<size_t>(s.Length()));
}

}  // namespace

DataTreeReader::DataTreeReader(const void* image, size_t size) { Open(image, size); }

DataTreeReader::DataTreeReader(FileRef file) : m_file(file) {
  const uint8_t* data = m_file.GetData();
  // The size is asked for only when mapped bytes exist; otherwise Open gets size 0, fails the
  // header check, and the reader has no root.
  Open(data, data ? m_file->GetSize() : 0);
}

void DataTreeReader::Open(const void* image, size_t size) {
  m_image = qv::ByteView(image, size);
  uint32_t rootOffset = qv::kDataNoRoot;
  // A root offset of kDataNoRoot, or any record that does not fit, makes ReadTable fail, so
  // m_hasRoot stays false.
  if (m_image.Size() >= qv::kDataHeaderSize && m_image.ReadU32(qv::kDataRootOffsetPosition, rootOffset)) {
    m_hasRoot = ReadTable(rootOffset, m_root);
  }
  // The cursor starts at the root even when there is none; every lookup through it first checks
  // m_hasRoot.
  m_cursor.table = m_root;
}

DataTreeReader::~DataTreeReader() {
  for (EntryIndex& index : m_indexes) delete[] index.slots;
}

void DataTreeReader::Release() {
  // fetch_sub returns the previous count, so 1 means this call dropped the last reference; acq_rel
  // makes the other holders' earlier work visible before the delete.
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool DataTreeReader::ReadTable(uint32_t recordOffset, qv::DataTableView& table) const {
  const uint8_t* p = m_image.At(recordOffset, qv::kDataTableRecordSize);
  if (!p) return false;
  const DataTable fields = DataTable::Decode(p);
  // A count of 0 leaves its offset unused (an empty array only records where
  // it would start), so only non-empty arrays are checked.
  if (fields.namedCount != 0 &&
      !m_image.Contains(fields.namedOffset, uint64_t{fields.namedCount} * qv::kDataNamedEntrySize)) {
    return false;
  }
  if (fields.indexedCount != 0 &&
      !m_image.Contains(fields.indexedOffset, uint64_t{fields.indexedCount} * qv::kDataIndexedEntrySize)) {
    return false;
  }
  table.record = recordOffset;
  table.fields = fields;
  return true;
}

const DataTreeReader::EntryIndex* DataTreeReader::IndexFor(const qv::DataTableView& table, bool named) const {
  // A cached index matches on both the table record and the entry kind, because the named and
  // indexed arrays of one table get separate indexes.
  for (const EntryIndex& index : m_indexes) {
    if (index.slots && index.record == table.record && index.named == named) return &index;
  }
  const uint32_t count = named ? table.fields.namedCount : table.fields.indexedCount;
  // The capacity is a power of two so that masking replaces modulo. For a count of 100 it grows 64
  // → 128 → 256, because 128 is still under 200. Callers pass at most kIndexMaxEntries, so 2 *
  // count cannot overflow.
  uint32_t capacity = 64;
  while (capacity < 2 * count) capacity *= 2;  // load at most one half
  uint32_t* slots = new (std::nothrow) uint32_t[capacity]();
  // On allocation failure the callers fall back to the linear scan, which gives the same
  // first-match answer.
  if (!slots) return nullptr;
  const uint32_t mask = capacity - 1;
  const uint32_t offset = named ? table.fields.namedOffset : table.fields.indexedOffset;
  const uint32_t size = named ? qv::kDataNamedEntrySize : qv::kDataIndexedEntrySize;
  const uint8_t* entry = m_image.Base() + offset;  // the table was checked: all entries lie inside
  for (uint32_t i = 0; i < count; ++i, entry += size) {
    std::string_view name;
    uint32_t slot;
    if (named) {
      // A name field without a NUL is left out of the index, just as the linear scan never matches
      // it.
      if (!StoredName(entry, name)) continue;
      slot = HashName(name) & mask;
    } else {
      slot = HashIndex(qv::LoadU32LE(entry)) & mask;
    }
    // In entry order, a key already present keeps its first entry.
    for (;; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) {
        slots[slot] = i + 1;
        break;
      }
      const uint8_t* held = m_image.Base() + offset + uint64_t{slots[slot] - 1} * size;
      std::string_view heldName;
      if (named ? (StoredName(held, heldName) && heldName == name) : qv::LoadU32LE(held) == qv::LoadU32LE(entry)) {
        break;
      }
    }
  }
  // The cache is a ring: the oldest of the four indexes is freed and replaced.
  EntryIndex& index = m_indexes[m_nextIndex];
  m_nextIndex = (m_nextIndex + 1) % kEntryIndexCount;
  delete[] index.slots;
  index.record = table.record;
  index.named = named;
  index.slots = slots;
  index.capacity = capacity;
  return &index;
}

int32_t DataTreeReader::FindNamedPosition(const qv::DataTableView& table, std::string_view name) const {
  const uint32_t count = table.fields.namedCount;
  const uint8_t* entries = m_image.Base() + table.fields.namedOffset;
  // Small tables and oversized ones skip the index and are scanned; both paths return the first
  // entry with the name.
  if (count > kIndexThreshold && count <= kIndexMaxEntries) {
    if (const EntryIndex* index = IndexFor(table, true)) {
      const uint32_t mask = index->capacity - 1;
      // The load is at most one half, so an empty slot always ends the probe.
      for (uint32_t slot = HashName(name) & mask; index->slots[slot] != 0; slot = (slot + 1) & mask) {
        const uint32_t i = index->slots[slot] - 1;
        std::string_view stored;
        if (StoredName(entries + uint64_t{i} * qv::kDataNamedEntrySize, stored) && stored == name) {
          return static_cast<int32_t>(i);
        }
      }
      // Every entry with a readable name is in the index, so a miss here needs no fallback scan.
      return -1;
    }
  }
  const uint8_t* p = entries;
  for (uint32_t i = 0; i < count; ++i, p += qv::kDataNamedEntrySize) {
    std::string_view stored;
    if (StoredName(p, stored) && stored == name) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t DataTreeReader::FindIndexedPosition(const qv::DataTableView& table, uint32_t key) const {
  const uint32_t count = table.fields.indexedCount;
  const uint8_t* entries = m_image.Base() + table.fields.indexedOffset;
  if (count > kIndexThreshold && count <= kIndexMaxEntries) {
    if (const EntryIndex* index = IndexFor(table, false)) {
      const uint32_t mask = index->capacity - 1;
      for (uint32_t slot = HashIndex(key) & mask; index->slots[slot] != 0; slot = (slot + 1) & mask) {
        const uint32_t i = index->slots[slot] - 1;
        if (qv::LoadU32LE(entries + uint64_t{i} * qv::kDataIndexedEntrySize) == key) return static_cast<int32_t>(i);
      }
      return -1;
    }
  }
  const uint8_t* p = entries;
  for (uint32_t i = 0; i < count; ++i, p += qv::kDataIndexedEntrySize) {
    if (qv::LoadU32LE(p) == key) return static_cast<int32_t>(i);
  }
  return -1;
}

bool DataTreeReader::TableFits(const qv::DataTableView& table) const {
  // Views come from ReadTable; a caller's own is checked the same way.
  qv::DataTableView checked;
  // Re-reading the record rejects a caller-built view whose fields differ from what the image
  // holds, so entry arrays are only read where ReadTable has checked them.
  return ReadTable(table.record, checked) && checked.fields.namedCount == table.fields.namedCount &&
         checked.fields.namedOffset == table.fields.namedOffset &&
         checked.fields.indexedCount == table.fields.indexedCount &&
         checked.fields.indexedOffset == table.fields.indexedOffset;
}

bool DataTreeReader::FindNamedEntry(const qv::DataTableView& table, std::string_view name,
                                    qv::DataEntry& entry) const {
  // Stored names hold at most kDataMaxNameLength bytes, so a longer name can never match and is
  // rejected before any scan.
  if (name.size() > qv::kDataMaxNameLength) return false;  // stored names are cut to 31 bytes
  if (!TableFits(table)) return false;
  const int32_t i = FindNamedPosition(table, name);
  if (i < 0) return false;
  const uint8_t* p = m_image.Base() + table.fields.namedOffset + uint64_t{static_cast<uint32_t>(i)} * qv::kDataNamedEntrySize;
  // The type and offset words follow the 32-byte name field of a named entry.
  entry.type = qv::LoadU32LE(p + 32);
  entry.offset = qv::LoadU32LE(p + 36);
  return true;
}

bool DataTreeReader::FindIndexedEntry(const qv::DataTableView& table, uint32_t index, qv::DataEntry& entry) const {
  if (!TableFits(table)) return false;
  const int32_t i = FindIndexedPosition(table, index);
  if (i < 0) return false;
  const uint8_t* p =
      m_image.Base() + table.fields.indexedOffset + uint64_t{static_cast<uint32_t>(i)} * qv::kDataIndexedEntrySize;
  // An indexed entry holds its key at byte 0, its type at byte 4 and its offset at byte 8.
  entry.type = qv::LoadU32LE(p + 4);
  entry.offset = qv::LoadU32LE(p + 8);
  return true;
}

bool DataTreeReader::FindComponent(const qv::DataTableView& table, const qv::KeyComponent& c,
                                   qv::DataEntry& entry) const {
  return c.indexed ? FindIndexedEntry(table, c.index, entry) : FindNamedEntry(table, c.name, entry);
}

bool DataTreeReader::WalkPath(const qv::KeyPath& path, const qv::DataTableView& start,
                              qv::DataTableView& table) const {
  qv::DataTableView current = start;
  size_t position = 0;
  qv::KeyComponent c;
  // Every directory component must be a table whose record fits. Each costs one lookup, so a
  // self-referencing table only repeats once per component and cannot loop.
  while (path.NextDirectory(position, c)) {
    qv::DataEntry entry;
    if (!FindComponent(current, c, entry)) return false;
    if (entry.type != static_cast<uint32_t>(DataValueType::Table)) return false;
    if (!ReadTable(entry.offset, current)) return false;
  }
  table = current;
  return true;
}

bool DataTreeReader::FindEntry(const SharedString& path, qv::DataEntry& entry) const {
  if (!m_hasRoot) return false;
  const qv::KeyPath key = qv::KeyPath::ForValue(TextOf(path));
  if (!key.IsValid()) return false;
  qv::DataTableView table;
  // A relative path starts at the cursor's table, which is the root until OpenTable succeeds.
  if (!WalkPath(key, key.StartsAtRoot() ? m_root : m_cursor.table, table)) return false;
  return FindComponent(table, key.Key(), entry);
}

bool DataTreeReader::FindValue(const SharedString& path, DataValueType type, qv::DataEntry& entry) const {
  if (!FindEntry(path, entry)) return false;
  return entry.type == static_cast<uint32_t>(type);
}

bool DataTreeReader::OpenTable(SharedString path) {
  qv::DataTableView table;
  const qv::KeyPath key = qv::KeyPath::ForTable(TextOf(path));
  // On failure only the valid flag is cleared; the cursor's table stays as it was.
  if (!m_hasRoot || !key.IsValid() || !WalkPath(key, m_root, table)) {
    m_cursor.valid = 0;
    return false;
  }
  m_cursor.valid = 1;
  m_cursor.table = table;
  m_cursor.namedIndex = 0;
  m_cursor.indexedIndex = 0;
  return true;
}

bool DataTreeReader::GetNumber(SharedString path, double& value) {
  value = 0.0;
  qv::DataEntry entry;
  if (!FindValue(path, DataValueType::Number, entry)) return false;
  // ReadF64 fails when the 8-byte body does not lie inside the image.
  return m_image.ReadF64(entry.offset, value);
}

bool DataTreeReader::GetInt(SharedString path, int& value) {
  double number;
  if (!GetNumber(path, number)) return false;
  int32_t truncated;
  if (!qv::DoubleToInt32(number, truncated)) return false;
  value = truncated;
  return true;
}

bool DataTreeReader::GetString(SharedString path, SharedString& value) {
  value = SharedString();
  qv::DataEntry entry;
  if (!FindValue(path, DataValueType::String, entry)) return false;
  // The text follows the 4-byte count word. For an entry at offset 100, the text starts at 104 and
  // its length is found by TextLength, which searches for the NUL inside the image.
  const uint64_t textOffset = uint64_t{entry.offset} + 4;
  size_t length;
  if (!m_image.Contains(entry.offset, 4) || !m_image.TextLength(textOffset, length)) return false;
  // SharedString takes an int length, so longer text is treated as missing.
  if (length > static_cast<size_t>(INT_MAX)) return false;
  if (length != 0) {
    value = SharedString(reinterpret_cast<const char*>(m_image.Base() + textOffset), static_cast<int>(length));
  }
  return true;
}

bool DataTreeReader::GetBlob(SharedString path, const void*& data, uint32_t& size) {
  data = nullptr;
  size = 0;
  qv::DataEntry entry;
  uint32_t stored;
  // The 4-byte size comes first and the bytes follow; the start is computed in 64 bits so that an
  // offset near the top of the range cannot wrap.
  if (!FindValue(path, DataValueType::Blob, entry) || !m_image.ReadU32(entry.offset, stored)) return false;
  const uint64_t bytes = uint64_t{entry.offset} + 4;
  if (!m_image.Contains(bytes, stored)) return false;
  data = m_image.Base() + bytes;
  size = stored;
  return true;
}

uint32_t DataTreeReader::GetIndexedType(uint32_t index) {
  qv::DataEntry entry;
  // This reads the cursor's table directly, whether or not OpenTable has succeeded.
  if (!m_hasRoot || !FindIndexedEntry(m_cursor.table, index, entry)) return 0;
  return entry.type;
}
