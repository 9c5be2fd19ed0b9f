#include "foundation/mapped_file.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/quit_request.h"
#include "foundation/system_error_text.h"
#include "platform/win32/file_io.h"

namespace {
void (*g_readSeam)(const SharedString& name) = nullptr;
// A read-only file is read this much at a time.
constexpr uint32_t kReadPieceBytes = 64u << 20;
}  // namespace

void qv::SetMappedFileReadSeam(void (*seam)(const SharedString& name)) { g_readSeam = seam; }

MappedFile::MappedFile(HANDLE file, const SharedString& name, uint32_t textMode, uint32_t size, bool writable)
    : m_file(file), m_name(name), m_textMode(textMode), m_writable(writable), m_wholeFile(size == 0) {
  uint32_t bytes = size;
  if (bytes == 0) {
    DWORD high = 0;
    const DWORD low = GetFileSize(m_file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
      RecordError(GetLastError());
      return;
    }
    // Positions and sizes are 32-bit; a larger file cannot be mapped whole.
    if (high != 0) {
      RecordError(ERROR_FILE_TOO_LARGE);
      return;
    }
    bytes = low;
  }
  if (!m_writable) {
    ReadWhole(bytes);
    return;
  }
  // A 0-byte file or a size beyond the file's fails here (the mapping never
  // grows the file), so the view never reaches past the end.
  m_mapping = CreateFileMappingA(m_file, nullptr, m_writable ? PAGE_READWRITE : PAGE_READONLY, 0, bytes, nullptr);
  if (m_mapping == nullptr) {
    RecordError(GetLastError());
    return;
  }
  m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, m_writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, bytes));
  if (m_view == nullptr) {
    RecordError(GetLastError());
    return;
  }
  m_size = bytes;
}

void MappedFile::ReadWhole(uint32_t bytes) {
  DWORD high = 0;
  const DWORD before = GetFileSize(m_file, &high);
  if (before == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    RecordError(GetLastError());
    return;
  }
  // As for a mapping: no bytes, or more than the file has, cannot be read.
  // The whole file cut short since its size was taken changed meanwhile.
  if (bytes == 0 || (high == 0 && bytes > before)) {
    m_changedWhileRead = bytes != 0 && m_wholeFile;
    RecordError(bytes == 0 ? ERROR_FILE_INVALID : ERROR_INVALID_PARAMETER);
    return;
  }
  if (g_readSeam != nullptr) g_readSeam(m_name);
  uint8_t* data = new (std::nothrow) uint8_t[bytes];
  if (data == nullptr) {
    RecordError(ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  // In pieces, so that a program asked to end stops reading a large file.
  uint32_t read = 0;
  BOOL done = SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  while (done && read < bytes) {
    if (qv::QuitRequested()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      done = FALSE;
      break;
    }
    DWORD piece = 0;
    const uint32_t want = bytes - read < kReadPieceBytes ? bytes - read : kReadPieceBytes;
    done = ReadFile(m_file, data + read, want, &piece, nullptr);
    read += piece;
    if (piece < want) break;  // the end of the file: cut short meanwhile
  }
  if (!done) {
    RecordError(GetLastError());
    delete[] data;
    return;
  }
  // Cut short or grown while it was read: what was read is no file's content.
  DWORD highAfter = 0;
  const DWORD after = GetFileSize(m_file, &highAfter);
  if (read != bytes || highAfter != high || after != before) {
    m_changedWhileRead = true;
    RecordError(ERROR_FILE_INVALID);
    delete[] data;
    return;
  }
  m_view = data;
  m_size = bytes;
}

MappedFile::~MappedFile() {
  // Bytes read into memory have no mapping.
  if (m_view != nullptr && m_mapping != nullptr) UnmapViewOfFile(m_view);
  if (m_view != nullptr && m_mapping == nullptr) delete[] m_view;
  if (m_mapping != nullptr) CloseHandle(m_mapping);
  if (m_file != nullptr && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

void MappedFile::RecordError(uint32_t code) {
  m_errorCode = code != 0 ? code : ERROR_GEN_FAILURE;
  m_errorText = qv::SystemErrorText(m_errorCode);
}

bool MappedFile::Read(void* buffer, uint32_t n, uint32_t& read) {
  read = 0;
  if (m_view == nullptr) return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (!m_textMode) {
    uint32_t count = m_size - m_position;
    if (count > n) count = n;
    std::memcpy(out, m_view + m_position, count);
    m_position += count;
    read = count;
    return true;
  }
  while (read < n && m_position < m_size) {
    const uint8_t byte = m_view[m_position++];
    if (byte != '\r') out[read++] = byte;
  }
  return true;
}

bool MappedFile::ReadLine(SharedString& line) {
  line = SharedString();
  if (m_view == nullptr) return false;
  std::string text;
  while (m_position < m_size) {
    const uint8_t byte = m_view[m_position++];
    if (byte == '\n') {
      line = SharedString(text.c_str(), static_cast<int>(text.size()));
      return true;
    }
    if (byte != '\r') text += static_cast<char>(byte);
  }
  line = SharedString(text.c_str(), static_cast<int>(text.size()));
  return !line.IsEmpty();
}

bool MappedFile::Seek(uint32_t position) {
  m_position = position < m_size ? position : m_size;
  return true;
}

bool MappedFile::SeekFromEnd(int32_t distance) {
  const int64_t target = static_cast<int64_t>(m_size) - distance;
  if (target < 0) return false;
  return Seek(target > m_size ? m_size : static_cast<uint32_t>(target));
}

bool MappedFile::SeekRelative(int32_t distance) {
  const int64_t target = static_cast<int64_t>(m_position) + distance;
  if (target < 0) return false;
  return Seek(target > m_size ? m_size : static_cast<uint32_t>(target));
}

bool MappedFile::Write(const void* data, uint32_t n, uint32_t& written) {
  written = 0;
  if (m_view == nullptr) return false;
  // A read-only view would fault on the first byte.
  if (!m_writable) {
    RecordError(ERROR_ACCESS_DENIED);
    return false;
  }
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (!m_textMode) {
    uint32_t count = m_size - m_position;
    if (count > n) count = n;
    std::memcpy(m_view + m_position, in, count);
    m_position += count;
    written = count;
    return true;
  }
  while (written < n && m_position < m_size) {
    const uint8_t byte = in[written];
    if (byte == '\n') {
      if (m_size - m_position < 2) break;  // no room for the whole line end
      m_view[m_position++] = '\r';
      m_view[m_position++] = '\n';
    } else {
      m_view[m_position++] = byte;
    }
    ++written;
  }
  return true;
}
