#pragma once
// A scenario file that holds only a grid section, its cells a hole in the file (no disk is
// taken): a map of any size the format allows, made at once, for tests of maps too large to
// load.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "foundation/datatree/byte_view.h"
#include "foundation/datatree/data_format.h"

namespace qv::test {

// Writes path: header, then the table GridData {NumRow, NumCol, Grid (rows x columns x 4
// bytes, all zero)} and the root table naming it. False when the file cannot be written or the
// grid does not fit the format.
inline bool WriteGridOnlyScenario(const char* path, int32_t rows, int32_t columns) {
  const uint64_t gridBytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * 4;
  constexpr uint64_t kNumRowAt = qv::kDataHeaderSize;
  constexpr uint64_t kNumColAt = kNumRowAt + 8;
  constexpr uint64_t kGridAt = kNumColAt + 8;
  const uint64_t entriesAt = kGridAt + 4 + gridBytes;
  const uint64_t gridRecordAt = entriesAt + 3 * qv::kDataNamedEntrySize;
  const uint64_t rootEntryAt = gridRecordAt + qv::kDataTableRecordSize;
  const uint64_t rootRecordAt = rootEntryAt + qv::kDataNamedEntrySize;
  if (rows < 1 || columns < 1 || rootRecordAt + qv::kDataTableRecordSize > qv::kDataMaxFileSize) return false;

  std::vector<uint8_t> head(kGridAt + 4);
  DataFileHeader header;
  header.rootOffset = static_cast<uint32_t>(rootRecordAt);
  header.Encode(head.data());
  qv::StoreF64LE(head.data() + kNumRowAt, rows);
  qv::StoreF64LE(head.data() + kNumColAt, columns);
  qv::StoreU32LE(head.data() + kGridAt, static_cast<uint32_t>(gridBytes));

  std::vector<uint8_t> tail(rootRecordAt + qv::kDataTableRecordSize - entriesAt);
  uint8_t* p = tail.data();
  DataNamedEntry::Encode(p, "NumRow", static_cast<uint32_t>(DataValueType::Number), static_cast<uint32_t>(kNumRowAt));
  DataNamedEntry::Encode(p + 40, "NumCol", static_cast<uint32_t>(DataValueType::Number), static_cast<uint32_t>(kNumColAt));
  DataNamedEntry::Encode(p + 80, "Grid", static_cast<uint32_t>(DataValueType::Blob), static_cast<uint32_t>(kGridAt));
  DataTable grid{3, static_cast<uint32_t>(entriesAt), 0, static_cast<uint32_t>(gridRecordAt)};
  grid.Encode(p + 120);
  DataNamedEntry::Encode(p + 136, "GridData", static_cast<uint32_t>(DataValueType::Table),
                         static_cast<uint32_t>(gridRecordAt));
  DataTable root{1, static_cast<uint32_t>(rootEntryAt), 0, static_cast<uint32_t>(rootRecordAt)};
  root.Encode(p + 176);

  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool written = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                       pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(entriesAt)) ==
                           static_cast<ssize_t>(tail.size());
  return close(fd) == 0 && written;
}

}  // namespace qv::test
