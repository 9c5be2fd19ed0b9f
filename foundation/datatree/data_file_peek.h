#pragma once
#include <cstdint>
#include <vector>
#include <string_view>

#include "foundation/shared_string.h"
#include "platform/win32/windows_types.h"

// A few values of a saved tagged data file, read without reading the file whole: small
// positioned reads, every offset and count checked against the file's size before it is
// followed. For sizing a file up before it is loaded.
//
// Lookups follow the reader's rules for named entries: the first entry of a name wins, a
// table whose record or entry array does not fit the file is missing, a name over 31
// characters is never found. Only named entries are looked up (no "{n}"), and only the
// first kMaxScannedEntries entries of a table: a peek that finds nothing tells nothing.
class DataFilePeek {
 public:
  static constexpr uint32_t kMaxScannedEntries = 4096;

  // Opens the file for reading as FileRef::OpenMapped resolves and opens it (a regular file
  // only); a file that cannot be opened has nothing to find.
  explicit DataFilePeek(const SharedString& name);
  ~DataFilePeek();
  DataFilePeek(const DataFilePeek&) = delete;
  DataFilePeek& operator=(const DataFilePeek&) = delete;

  // The file's size in bytes when it is open.
  bool IsOpen() const { return m_file != nullptr; }
  uint64_t Size() const { return m_size; }

  // path: the names of the tables from the root, then the value's own name.
  bool GetNumber(const std::vector<std::string_view>& path, double& value);
  bool GetBlobSize(const std::vector<std::string_view>& path, uint32_t& size);

 private:
  // The type and body offset of the entry at path.
  bool Find(const std::vector<std::string_view>& path, uint32_t& type, uint32_t& offset);
  // The named entry `name` of the table whose record is at `record`.
  bool FindNamed(uint32_t record, std::string_view name, uint32_t& type, uint32_t& offset);
  bool ReadAt(uint64_t offset, void* out, uint32_t bytes);

  HANDLE m_file = nullptr;
  uint64_t m_size = 0;
};
