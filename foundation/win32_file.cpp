#include "foundation/win32_file.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/system_error_text.h"
#include "platform/win32/file_io.h"

namespace {
constexpr uint64_t kMaxPosition = 0xFFFFFFFFull;

// Moves the handle's pointer to a 32-bit position (positions of 2 GiB and
// more need the high word, or they would read as negative distances).
bool SetPointer(HANDLE file, uint32_t position) {
  LONG high = 0;
  return SetFilePointer(file, static_cast<LONG>(position), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
         GetLastError() == NO_ERROR;
}
}  // namespace

Win32File::Win32File(HANDLE file, const SharedString& name, uint32_t textMode, uint32_t access, uint32_t share,
                     uint32_t bufferSize)
    : m_file(file),
      m_name(name),
      m_textMode(textMode),
      m_access(access),
      m_share(share),
      m_bufferSize(bufferSize < 2 ? 2 : bufferSize),
      m_buffer(new (std::nothrow) uint8_t[m_bufferSize]()) {}

Win32File::~Win32File() {
  if (Usable()) WriteBack();  // a failure here has nobody to tell: callers Flush first
  if (m_file != nullptr && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  delete[] m_buffer;
}

bool Win32File::Usable() const { return m_buffer != nullptr && m_file != nullptr && m_file != INVALID_HANDLE_VALUE; }

void Win32File::RecordError(uint32_t code) {
  // A failure must never read as "no error": the tagged data writer trusts the code.
  m_errorCode = code != 0 ? code : ERROR_GEN_FAILURE;
  m_errorText = qv::SystemErrorText(m_errorCode);
}

bool Win32File::WriteBack() {
  if (!m_dirty) return true;
  if (!SetPointer(m_file, m_bufferFilePosition)) {
    RecordError(GetLastError());
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(m_file, m_buffer, m_bufferFill, &written, nullptr) || written != m_bufferFill) {
    RecordError(GetLastError());
    return false;
  }
  m_dirty = false;
  return true;
}

bool Win32File::RestartWindow() {
  if (!WriteBack()) return false;
  m_bufferFilePosition = m_position;
  m_bufferFill = 0;
  return true;
}

uint32_t Win32File::GetSize() {
  DWORD high = 0;
  const DWORD low = GetFileSize(m_file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    RecordError(GetLastError());
    return 0;
  }
  uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
  // Bytes still in the buffer belong to the file already.
  if (m_dirty) {
    const uint64_t buffered = static_cast<uint64_t>(m_bufferFilePosition) + m_bufferFill;
    if (buffered > size) size = buffered;
  }
  return size > kMaxPosition ? static_cast<uint32_t>(kMaxPosition) : static_cast<uint32_t>(size);
}

bool Win32File::Read(void* buffer, uint32_t n, uint32_t& read) {
  read = 0;
  if (!Usable()) return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (read < n) {
    if (m_position < m_bufferFilePosition ||
        m_position >= static_cast<uint64_t>(m_bufferFilePosition) + m_bufferFill) {
      if (!WriteBack()) return false;
      m_bufferFilePosition = m_position;
      m_bufferFill = 0;
      if (!SetPointer(m_file, m_position)) {
        RecordError(GetLastError());
        return false;
      }
      // Never past a 32-bit position.
      const uint64_t room = kMaxPosition - m_position;
      const DWORD want = room < m_bufferSize ? static_cast<DWORD>(room) : m_bufferSize;
      DWORD got = 0;
      if (!ReadFile(m_file, m_buffer, want, &got, nullptr)) {
        RecordError(GetLastError());
        return false;
      }
      m_bufferFill = got;
      if (got == 0) break;
    }
    uint32_t offset = m_position - m_bufferFilePosition;
    if (!m_textMode) {
      uint32_t count = m_bufferFill - offset;
      if (count > n - read) count = n - read;
      std::memcpy(out + read, m_buffer + offset, count);
      m_position += count;
      read += count;
    } else {
      while (read < n && offset < m_bufferFill) {
        const uint8_t byte = m_buffer[offset++];
        ++m_position;
        if (byte != '\r') out[read++] = byte;
      }
    }
  }
  return read != 0;
}

bool Win32File::Write(const void* data, uint32_t n, uint32_t& written) {
  written = 0;
  if (!Usable()) return false;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // Positions are 32-bit: refuse a write that could carry the position past
  // them rather than wrap around over the start of the file.
  if (static_cast<uint64_t>(m_position) + (m_textMode ? 2ull * n : n) > kMaxPosition) {
    RecordError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  const uint64_t size = m_bufferSize;
  while (written < n) {
    const uint64_t start = m_bufferFilePosition;
    const uint64_t fillEnd = start + m_bufferFill;
    // A write must continue the buffered bytes: starting past the fill would
    // leave a gap of stale buffer bytes that the write-back would store over
    // the file's own bytes.
    const bool gap = m_position > fillEnd;
    if (!m_textMode) {
      if (m_position < start || m_position >= start + size || gap) {
        if (!RestartWindow()) return false;
      }
      const uint32_t offset = m_position - m_bufferFilePosition;
      uint32_t count = static_cast<uint32_t>(size - offset);
      if (count > n - written) count = n - written;
      std::memcpy(m_buffer + offset, in + written, count);
      m_position += count;
      written += count;
    } else {
      // The text window keeps one byte spare, so that a line end (two bytes)
      // is never split; only a byte other than LF may take the last place.
      if (m_position < start || m_position >= start + size - 1 || gap) {
        const bool lastPlace = m_position == start + size - 1 && !gap && in[written] != '\n';
        if (!lastPlace && !RestartWindow()) return false;
      }
      uint32_t offset = m_position - m_bufferFilePosition;
      while (written < n && offset < size) {
        const uint8_t byte = in[written];
        if (byte == '\n') {
          if (size - offset < 2) break;  // the line end waits for the next window
          m_buffer[offset++] = '\r';
          m_buffer[offset++] = '\n';
        } else {
          m_buffer[offset++] = byte;
        }
        ++written;
      }
      m_position = m_bufferFilePosition + offset;
    }
    if (m_position - m_bufferFilePosition > m_bufferFill) m_bufferFill = m_position - m_bufferFilePosition;
    m_dirty = true;
  }
  return written != 0;
}

bool Win32File::ReadLine(SharedString& line) {
  line = SharedString();
  std::string text;
  for (;;) {
    uint8_t byte = 0;
    uint32_t got = 0;
    if (!Read(&byte, 1, got) || got == 0) break;
    if (byte == '\n') {
      line = SharedString(text.c_str(), static_cast<int>(text.size()));
      return true;
    }
    if (byte != '\r') text += static_cast<char>(byte);
  }
  line = SharedString(text.c_str(), static_cast<int>(text.size()));
  return !line.IsEmpty();
}

bool Win32File::SetEndOfFile() {
  if (!Usable()) return false;
  if (!WriteBack()) return false;
  m_bufferFill = 0;
  if (!SetPointer(m_file, m_position) || !::SetEndOfFile(m_file)) {
    RecordError(GetLastError());
    return false;
  }
  return true;
}

bool Win32File::Seek(uint32_t position) {
  m_position = position;
  return true;
}

bool Win32File::SeekFromEnd(int32_t distance) {
  if (!Usable()) return false;
  if (!WriteBack()) return false;
  // The distance counts back from the end, as for a mapped file.
  const int64_t move = -static_cast<int64_t>(distance);
  LONG high = static_cast<LONG>(move >> 32);
  const DWORD low = SetFilePointer(m_file, static_cast<LONG>(move), &high, FILE_END);
  if ((low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) || high != 0) {
    RecordError(high != 0 ? ERROR_FILE_TOO_LARGE : GetLastError());
    m_position = 0;
    return false;
  }
  m_position = low;
  return true;
}

bool Win32File::SeekRelative(int32_t distance) {
  const int64_t target = static_cast<int64_t>(m_position) + distance;
  if (target < 0 || target > static_cast<int64_t>(kMaxPosition)) return false;
  m_position = static_cast<uint32_t>(target);
  return true;
}

bool Win32File::Flush() {
  if (!Usable()) return false;
  const bool written = WriteBack();
  if (!FlushFileBuffers(m_file)) {
    RecordError(GetLastError());
    return false;
  }
  return written;
}
