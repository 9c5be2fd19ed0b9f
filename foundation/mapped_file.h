#pragma once
#include <cstdint>

#include "foundation/file_base.h"
#include "platform/win32/windows_types.h"

// A whole file (or its first `size` bytes) mapped into memory, read-write or
// read-only; opened through FileRef::OpenMapped. Reads and writes copy from
// and into the view at the position (a read-only view refuses every write);
// the file never grows through the view. The bytes
// of GetData stay valid until the last handle is released. When the mapping
// could not be made (0 bytes, 4 GiB or more, a size beyond the file's), the
// error is recorded, the size is 0 and every read, write and GetData fails.
//
// A read-only file is not mapped but read into memory in one read: a mapped
// file cut short by another process would raise SIGBUS in whoever reads the
// view. A file whose size is not the same after the read as before it
// (changed during the read) fails as above with ERROR_FILE_INVALID. The read
// stops with ERROR_OPERATION_ABORTED once the program is to end
// (qv::QuitRequested).
class MappedFile : public FileBase {
 public:
  // Takes ownership of the open file handle (opened for writing too when
  // writable); size 0 maps the whole file.
  MappedFile(HANDLE file, const SharedString& name, uint32_t textMode, uint32_t size, bool writable = true);
  ~MappedFile() override;

  uint32_t GetSize() override { return m_size; }
  uint32_t GetKind() override { return kKindMapped; }
  SharedString GetFileName() override { return m_name; }
  bool Read(void* buffer, uint32_t n, uint32_t& read) override;
  bool ReadLine(SharedString& line) override;
  bool SetEndOfFile() override { return false; }
  // Stops at the size.
  bool Seek(uint32_t position) override;
  bool SeekFromEnd(int32_t distance) override;
  bool SeekRelative(int32_t distance) override;
  uint32_t Tell() override { return m_position; }
  bool Write(const void* data, uint32_t n, uint32_t& written) override;
  bool Flush() override { return false; }
  uint32_t GetErrorCode() override { return m_errorCode; }
  SharedString GetErrorMessage() override { return m_errorText; }
  uint8_t* GetData() override { return m_view; }
  // The read-only file's size changed while it was read (its error is then
  // ERROR_FILE_INVALID): what the file holds now is no file it was.
  bool ChangedWhileRead() const { return m_changedWhileRead; }

 private:
  void RecordError(uint32_t code);
  void ReadWhole(uint32_t bytes);

  HANDLE m_file;
  HANDLE m_mapping = nullptr;
  uint8_t* m_view = nullptr;  // the mapping, or the bytes read of a read-only file
  SharedString m_name;
  uint32_t m_textMode;
  uint32_t m_position = 0;
  uint32_t m_size = 0;
  bool m_writable;
  bool m_wholeFile;  // the size was the file's own, taken at the open
  bool m_changedWhileRead = false;
  uint32_t m_errorCode = 0;
  SharedString m_errorText;
};

namespace qv {
// Tests and the program's test-only controls: called with the file's name
// when a read-only file's size has been taken, before its bytes are read
// (null: nothing).
void SetMappedFileReadSeam(void (*seam)(const SharedString& name));
}  // namespace qv
