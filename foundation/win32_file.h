#pragma once
#include <cstdint>

#include "foundation/file_base.h"
#include "platform/win32/windows_types.h"

// A buffered file over a system handle; made by FileRef::Create. Reads and
// writes go through one window of the buffer size and are written back
// lazily: when the window moves, on Flush, SetEndOfFile, SeekFromEnd and at
// destruction (where a failure is ignored: call Flush to know). Seek and
// SeekRelative only move the position. A failed system call records its code
// and text (GetErrorCode, GetErrorMessage), the operation returns false and
// the file stays usable; a failed write-back keeps the bytes for the next try.
class Win32File : public FileBase {
 public:
  // Takes ownership of the open handle. A buffer size below 2 is raised to 2
  // (a text-mode line end needs two bytes of room).
  Win32File(HANDLE file, const SharedString& name, uint32_t textMode, uint32_t access, uint32_t share,
            uint32_t bufferSize);
  ~Win32File() override;

  uint32_t GetSize() override;
  uint32_t GetKind() override { return kKindBuffered; }
  SharedString GetFileName() override { return m_name; }
  bool Read(void* buffer, uint32_t n, uint32_t& read) override;
  bool ReadLine(SharedString& line) override;
  bool SetEndOfFile() override;
  bool Seek(uint32_t position) override;
  bool SeekFromEnd(int32_t distance) override;
  bool SeekRelative(int32_t distance) override;
  uint32_t Tell() override { return m_position; }
  bool Write(const void* data, uint32_t n, uint32_t& written) override;
  bool Flush() override;
  uint32_t GetErrorCode() override { return m_errorCode; }
  SharedString GetErrorMessage() override { return m_errorText; }
  uint8_t* GetData() override { return nullptr; }

 private:
  bool WriteBack();
  // Writes back and starts an empty window at the position.
  bool RestartWindow();
  void RecordError(uint32_t code);
  bool Usable() const;

  HANDLE m_file;
  SharedString m_name;
  uint32_t m_textMode;
  uint32_t m_access;
  uint32_t m_share;
  uint32_t m_errorCode = 0;
  SharedString m_errorText;
  uint32_t m_bufferSize;
  uint32_t m_bufferFilePosition = 0;  // where the buffer's first byte belongs in the file
  uint32_t m_bufferFill = 0;          // valid bytes in the buffer
  uint32_t m_position = 0;            // file position of the next read or write
  uint8_t* m_buffer;
  bool m_dirty = false;
};
