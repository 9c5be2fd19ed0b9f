/*
 * Looks up a few values in a saved tagged data file through small positioned reads. The
 * constructor opens the file and records its size, and ReadAt refuses any range beyond that size.
 * Find starts at the header's root record and resolves one named entry per path component through
 * FindNamed. The getters then read the body that the last entry points at.
 */
#include "foundation/datatree/data_file_peek.h"

#include <cstring>

#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_format.h"
#include "foundation/file_locator.h"
#include "platform/win32/file_io.h"

namespace {

// Named entries are read this many at a time.
constexpr uint32_t kEntriesPerRead = 64;

}  // namespace

DataFilePeek::DataFilePeek(const SharedString& name) {
  SharedString resolved;
  // An empty resolved name leaves m_file null, so IsOpen is false and every read fails.
  FileLocator::Instance().ResolveForReading(resolved, name, false);
  if (resolved.IsEmpty()) return;
  HANDLE file = qv::OpenRegularFile(resolved.CStr(), false);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // A low word of 0xFFFFFFFF can be part of a real size, so only GetLastError tells a failure
  // apart.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    CloseHandle(file);
    return;
  }
  m_file = file;
  m_size = uint64_t{high} << 32 | low;
}

DataFilePeek::~DataFilePeek() {
  if (m_file != nullptr) CloseHandle(m_file);
}

bool DataFilePeek::ReadAt(uint64_t offset, void* out, uint32_t bytes) {
  // Testing m_size - offset against bytes avoids the overflow that offset + bytes could reach.
  if (m_file == nullptr || offset > m_size || m_size - offset < bytes || offset > qv::kDataMaxFileSize) return false;
  // The offset is passed as two 32-bit halves, and the same GetLastError test separates an error
  // from a real position.
  LONG high = static_cast<LONG>(offset >> 32);
  if (SetFilePointer(m_file, static_cast<LONG>(offset & 0xffffffffu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    return false;
  }
  DWORD read = 0;
  return ReadFile(m_file, out, bytes, &read, nullptr) && read == bytes;
}

bool DataFilePeek::FindNamed(uint32_t record, std::string_view name, uint32_t& type, uint32_t& offset) {
  // Stored names are cut to 31 bytes, so a longer name never matches.
  if (name.size() > qv::kDataMaxNameLength) return false;
  uint8_t fields[qv::kDataTableRecordSize];
  if (!ReadAt(record, fields, sizeof fields)) return false;
  const DataTable table = DataTable::Decode(fields);
  // As for the reader: a table whose arrays do not fit the file is missing.
  if (table.namedCount != 0 && (table.namedOffset > m_size ||
                                (m_size - table.namedOffset) / qv::kDataNamedEntrySize < table.namedCount)) {
    return false;
  }
  // Dividing the room after the offset by the entry size cannot overflow. With 1000 bytes and
  // offset 900, two 40-byte entries fit, so a count of 3 fails. The indexed array is checked here
  // even though it is never searched.
  if (table.indexedCount != 0 && (table.indexedOffset > m_size ||
                                  (m_size - table.indexedOffset) / qv::kDataIndexedEntrySize < table.indexedCount)) {
    return false;
  }
  // Scans at most kMaxScannedEntries entries, reading 64 entries (2560 bytes) at a time.
  const uint32_t count = table.namedCount < kMaxScannedEntries ? table.namedCount : kMaxScannedEntries;
  uint8_t entries[kEntriesPerRead * qv::kDataNamedEntrySize];
  for (uint32_t first = 0; first < count; first += kEntriesPerRead) {
    const uint32_t n = count - first < kEntriesPerRead ? count - first : kEntriesPerRead;
    if (!ReadAt(uint64_t{table.namedOffset} + uint64_t{first} * qv::kDataNamedEntrySize, entries,
                n * qv::kDataNamedEntrySize)) {
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* entry = entries + i * qv::kDataNamedEntrySize;
      const void* nul = std::memchr(entry, 0, qv::kDataNameBytes);
      // An entry with no NUL among its 32 name bytes is skipped.
      if (nul == nullptr) continue;
      const std::string_view stored(reinterpret_cast<const char*>(entry),
                                    static_cast<size_t>(static_cast<const uint8_t*>(nul) - entry));
      if (stored != name) continue;
      // The first match wins; its type and offset follow the 32 name bytes.
      type = qv::LoadU32LE(entry + 32);
      offset = qv::LoadU32LE(entry + 36);
      return true;
    }
  }
  return false;
}

bool DataFilePeek::Find(const std::vector<std::string_view>& path, uint32_t& type, uint32_t& offset) {
  uint8_t header[qv::kDataHeaderSize];
  if (path.empty() || !ReadAt(0, header, sizeof header)) return false;
  uint32_t table = qv::LoadU32LE(header + qv::kDataRootOffsetPosition);
  size_t left = path.size();
  for (std::string_view name : path) {
    if (!FindNamed(table, name, type, offset)) return false;
    if (--left == 0) return true;
    // Only a table entry leads further; its body offset is that table's record.
    if (type != static_cast<uint32_t>(DataValueType::Table)) return false;
    table = offset;
  }
  return false;
}

bool DataFilePeek::GetNumber(const std::vector<std::string_view>& path, double& value) {
  uint32_t type = 0;
  uint32_t offset = 0;
  uint8_t bytes[8];
  if (!Find(path, type, offset) || type != static_cast<uint32_t>(DataValueType::Number) ||
      !ReadAt(offset, bytes, sizeof bytes)) {
    return false;
  }
  value = qv::LoadF64LE(bytes);
  return true;
}

bool DataFilePeek::GetBlobSize(const std::vector<std::string_view>& path, uint32_t& size) {
  uint32_t type = 0;
  uint32_t offset = 0;
  uint8_t bytes[4];
  if (!Find(path, type, offset) || type != static_cast<uint32_t>(DataValueType::Blob) ||
      !ReadAt(offset, bytes, sizeof bytes)) {
    return false;
  }
  const uint32_t stored = qv::LoadU32LE(bytes);
  // As for the reader: the bytes must lie inside the file.
  if (m_size - offset - 4 < stored) return false;
  size = stored;
  return true;
}
