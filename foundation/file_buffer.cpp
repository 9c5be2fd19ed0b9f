/*
 * Loads a whole file into owned storage with a NUL after its bytes and points a ByteCursor at data
 * and terminator alike. Load clears the previous result first, so a failed load leaves data null
 * and size 0.
 */
#include "foundation/file_buffer.h"

#include "platform/win32/path_case.h"

FileBuffer::~FileBuffer() { CloseStream(); }

void FileBuffer::CloseStream() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
}

bool FileBuffer::Load(const char* path) {
  CloseStream();
  m_data = nullptr;
  m_size = 0;
  m_cursor = ByteCursor();
  m_stream = qv::FOpen(path, "rb");
  if (m_stream == nullptr) return false;
  if (std::fseek(m_stream, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(m_stream);
  // A failed size query, or a size that leaves no room for the NUL in 32 bits.
  if (size < 0 || static_cast<unsigned long>(size) >= 0xFFFFFFFFul) return false;
  if (std::fseek(m_stream, 0, SEEK_SET) != 0) return false;
  const uint32_t bytes = static_cast<uint32_t>(size);
  if (!m_storage.Resize(bytes + 1)) return false;
  if (bytes > 0 && std::fread(m_storage.Data(), 1, bytes, m_stream) != bytes) return false;
  m_storage.Data()[bytes] = 0;
  m_data = m_storage.Data();
  m_size = bytes;
  // The cursor range includes the NUL, so it spans bytes + 1.
  m_cursor.Reset(m_data, bytes + 1);
  m_path = SharedString(path);
  return true;
}
