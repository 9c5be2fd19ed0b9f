#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/byte_buffer.h"
#include "foundation/byte_cursor.h"
#include "foundation/shared_string.h"

// A whole file read into memory with a terminating NUL. Not copyable.
class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer();

  // Reads the file (UTF-8 name, resolved without regard to case). On success
  // Data() holds Size() bytes and a NUL, the cursor spans them with the NUL,
  // and the path is kept. Any open, size, seek, allocation or read failure
  // (and a file of 4 GiB or more) returns false with no data. The stream
  // stays open until the next Load or destruction.
  bool Load(const char* path);

  const uint8_t* Data() const { return m_data; }
  // The loaded text (the file's bytes up to the first NUL).
  const char* Text() const { return m_data != nullptr ? reinterpret_cast<const char*>(m_data) : ""; }
  uint32_t Size() const { return m_size; }
  const SharedString& Path() const { return m_path; }
  ByteCursor& Cursor() { return m_cursor; }

 private:
  void CloseStream();

  FILE* m_stream = nullptr;
  SharedString m_path;
  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  ByteCursor m_cursor;
  ByteBuffer m_storage;
};
