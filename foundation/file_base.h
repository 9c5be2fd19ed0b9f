#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/shared_string.h"

// The counted file interface. Three implementations: Win32File (buffered,
// foundation/win32_file.h), MappedFile (a whole file mapped into memory,
// foundation/mapped_file.h) and ErrorFile (what a failed open yields: every
// operation fails, and it carries the open's code and message). Files are
// held through FileRef; the count is atomic, the file itself is used by one
// thread at a time. Opening never raises: the caller always gets a handle and
// asks it for its error.
class FileBase {
 public:
  // GetKind values.
  static constexpr uint32_t kKindBuffered = 0;
  static constexpr uint32_t kKindError = 1;
  static constexpr uint32_t kKindMapped = 2;

  FileBase() = default;
  FileBase(const FileBase&) = delete;
  FileBase& operator=(const FileBase&) = delete;
  virtual ~FileBase() = default;

  // Size in bytes (a buffered file counts bytes not yet written back).
  virtual uint32_t GetSize() = 0;
  virtual uint32_t GetKind() = 0;
  // The resolved name the file was opened with; empty for a failed open.
  virtual SharedString GetFileName() = 0;
  // Three operations nothing calls; every implementation answers false.
  virtual bool IsLocked() { return false; }
  virtual bool LockRange(uint32_t /*offset*/, uint32_t /*length*/) { return false; }
  virtual bool UnlockRange(uint32_t /*offset*/, uint32_t /*length*/) { return false; }
  // read = bytes delivered (in text mode CR bytes are dropped).
  virtual bool Read(void* buffer, uint32_t n, uint32_t& read) = 0;
  // One line without its CR/LF; false when nothing more could be read.
  virtual bool ReadLine(SharedString& line) = 0;
  // Cuts the file at the position.
  virtual bool SetEndOfFile() = 0;
  virtual bool Seek(uint32_t position) = 0;
  virtual bool SeekFromEnd(int32_t distance) = 0;
  // A move before the start fails and leaves the position alone.
  virtual bool SeekRelative(int32_t distance) = 0;
  virtual uint32_t Tell() = 0;
  // The text's 8-bit form (UTF-16 text is converted to UTF-8); true when
  // every byte of it was written.
  virtual bool WriteString(const SharedString& text);
  // written = data bytes taken (in text mode each LF is stored as CR LF).
  virtual bool Write(const void* data, uint32_t n, uint32_t& written) = 0;
  // The text and a line end; true when both were written.
  virtual bool WriteLine(const SharedString& text);
  // Writes buffered bytes back and flushes them to the disk.
  virtual bool Flush() = 0;
  // The last system error recorded by an operation (0 when none ever
  // failed), or the code of a failed open.
  virtual uint32_t GetErrorCode() = 0;
  virtual SharedString GetErrorMessage() = 0;
  // The mapped bytes of a MappedFile (valid while a handle lives), else null.
  virtual uint8_t* GetData() = 0;

  void AddReference() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  // The last release deletes the file.
  void ReleaseReference() {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  uint32_t ReferenceCount() const { return m_refCount.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> m_refCount{0};
};

// One pointer to a FileBase, null allowed. Copies add a reference; the last
// release destroys the file (a buffered file writes its buffer back then).
class FileRef {
 public:
  // Create access codes (anything else than read or write means both).
  static constexpr uint32_t kAccessRead = 0;
  static constexpr uint32_t kAccessWrite = 1;
  static constexpr uint32_t kAccessReadWrite = 2;
  // Create share codes (anything else means none).
  static constexpr uint32_t kShareNone = 0;
  static constexpr uint32_t kShareRead = 1;
  static constexpr uint32_t kShareReadWrite = 2;
  // Error codes of a failed open.
  static constexpr uint32_t kErrorNameInvalid = 1;  // name invalid or not found
  static constexpr uint32_t kErrorOpenRefused = 2;  // the system refused the open
  static constexpr uint32_t kErrorNameTaken = 3;    // CreateNew: an entry of that name exists

  FileRef() noexcept = default;
  // Takes a reference to `file` (null allowed).
  explicit FileRef(FileBase* file);
  FileRef(const FileRef& other);
  FileRef(FileRef&& other) noexcept : m_file(other.m_file) { other.m_file = nullptr; }
  ~FileRef() { Release(); }
  FileRef& operator=(const FileRef& other);
  FileRef& operator=(FileRef&& other) noexcept;

  // Opens a new file for buffered access: the file is always created new (an
  // existing one is truncated), whatever the access. On failure the handle
  // holds an ErrorFile: code 1 "Invalid file name: " + name as passed, or
  // code 2 "Unable to open file: " + resolved name. Scenario files are saved
  // with (0, kAccessReadWrite, kShareNone, 0, 4096). `reserved` is unused;
  // text mode non-zero stores each LF as CR LF and drops CR on reading.
  bool Create(SharedString name, uint32_t textMode, uint32_t access, uint32_t share, uint32_t reserved,
              uint32_t bufferSize);
  // As Create, but only ever makes a new file: any existing entry of that
  // name (file, directory, symbolic link, dangling or not) fails with code 3
  // "File exists: " + resolved name, and no link is followed.
  bool CreateNew(SharedString name, uint32_t textMode, uint32_t access, uint32_t share, uint32_t bufferSize);
  // Maps an existing file; size 0 maps the whole file. kAccessRead opens it
  // for reading only and reads it into memory (a read-only file opens; writes
  // through the handle fail; a file changed during the read fails as one
  // that cannot be mapped); any other access maps it to read and write. On failure an
  // ErrorFile: code 1 "File not found: " + name as passed, or code 2 "Unable
  // to open file (write protected?): " + resolved name (a read-only file
  // opened for writing; "Unable to open file (not a file): " for a FIFO,
  // device or socket, which is never waited for). A file that opens but cannot be mapped (0 bytes,
  // 4 GiB or more, a size beyond the file's) still returns true: its error
  // code is set and GetData is null.
  bool OpenMapped(SharedString name, uint32_t textMode, uint32_t size, uint32_t access = kAccessReadWrite);
  // The handle takes a new ErrorFile.
  void SetErrorFile(SharedString message, uint32_t code);

  // Forwarders that answer for a null handle.
  bool Seek(uint32_t position) { return m_file ? m_file->Seek(position) : false; }
  uint32_t Tell() { return m_file ? m_file->Tell() : 0; }
  bool Flush() { return m_file ? m_file->Flush() : false; }
  bool Write(const void* data, uint32_t n, uint32_t& written) {
    if (m_file) return m_file->Write(data, n, written);
    written = 0;
    return false;
  }
  bool WriteLine(const SharedString& text) { return m_file ? m_file->WriteLine(text) : false; }
  uint32_t GetErrorCode() { return m_file ? m_file->GetErrorCode() : 0; }
  uint8_t* GetData() { return m_file ? m_file->GetData() : nullptr; }

  FileBase* Get() const { return m_file; }
  FileBase* operator->() const { return m_file; }
  explicit operator bool() const { return m_file != nullptr; }
  // Drops the reference; the handle becomes null.
  void Release();

 private:
  FileBase* m_file = nullptr;
};
