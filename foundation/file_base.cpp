/*
 * Supplies the default text writers, FileRef's reference counting, and the three ways FileRef
 * opens a file. Each open resolves the name through FileLocator and opens it with Win32 calls. On
 * success it replaces the handle's file with a Win32File or MappedFile that takes the system
 * handle. On any failure it installs an ErrorFile carrying a code and message, so a failed open
 * never leaves the FileRef null. SystemErrorText turns a system error code into its message text.
 */
#include "foundation/file_base.h"

#include <cstring>

#include "foundation/error_file.h"
#include "foundation/file_locator.h"
#include "foundation/mapped_file.h"
#include "foundation/system_error_text.h"
#include "foundation/win32_file.h"
#include "platform/win32/file_io.h"

namespace qv {
SharedString SystemErrorText(uint32_t code) {
  char* text = nullptr;
  SharedString out;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its pointer in
  // text, which is why &text is cast to LPSTR.
  if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr) != 0) {
    out = SharedString(text);
  }
  LocalFree(text);
  return out;
}
}  // namespace qv

bool FileBase::WriteString(const SharedString& text) {
  const char* bytes = text.CStr();
  // The length runs up to the first NUL of CStr, not SharedString's own length.
  const uint32_t length = static_cast<uint32_t>(std::strlen(bytes));
  uint32_t written = 0;
  // Success is judged on the count taken, not on Write's return value.
  Write(bytes, length, written);
  return written == length;
}

bool FileBase::WriteLine(const SharedString& text) {
  // Both parts must land: a line whose text was lost is not a written line.
  const bool textWritten = WriteString(text);
  uint32_t written = 0;
  // The line end is written even when the text failed, so the two parts do not depend on each
  // other.
  Write("\n", 1, written);
  return textWritten && written == 1;
}

FileRef::FileRef(FileBase* file) : m_file(file) {
  if (m_file) m_file->AddReference();
}

FileRef::FileRef(const FileRef& other) : m_file(other.m_file) {
  if (m_file) m_file->AddReference();
}

FileRef& FileRef::operator=(const FileRef& other) {
  // Referenced before the old file is released, so self-assignment is safe.
  FileBase* old = m_file;
  m_file = other.m_file;
  if (m_file) m_file->AddReference();
  if (old) old->ReleaseReference();
  return *this;
}

// The pointer is taken over without a new reference, and other becomes null; only the old file is
// released.
FileRef& FileRef::operator=(FileRef&& other) noexcept {
  if (this != &other) {
    FileBase* old = m_file;
    m_file = other.m_file;
    other.m_file = nullptr;
    if (old) old->ReleaseReference();
  }
  return *this;
}

void FileRef::Release() {
  FileBase* old = m_file;
  m_file = nullptr;
  if (old) old->ReleaseReference();
}

void FileRef::SetErrorFile(SharedString message, uint32_t code) {
  *this = FileRef(new ErrorFile(code, message));
}

namespace {

// Example: kAccessReadWrite, or any unlisted value such as 7, gives read and write.
DWORD AccessRights(uint32_t access) {
  return access == FileRef::kAccessRead    ? GENERIC_READ
         : access == FileRef::kAccessWrite ? GENERIC_WRITE
                                           : GENERIC_READ | GENERIC_WRITE;
}

// kShareNone and any unlisted value give 0, an exclusive open.
DWORD ShareMode(uint32_t share) {
  return share == FileRef::kShareRead        ? FILE_SHARE_READ
         : share == FileRef::kShareReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                             : 0;
}

}  // namespace

bool FileRef::CreateNew(SharedString name, uint32_t textMode, uint32_t access, uint32_t share, uint32_t bufferSize) {
  SharedString resolved;
  FileLocator::Instance().ResolveForWriting(resolved, name);
  // An empty resolution means FileLocator rejected the name, so the message quotes the name as
  // passed.
  if (resolved.IsEmpty()) {
    SetErrorFile("Invalid file name: " + name, kErrorNameInvalid);
    return false;
  }
  HANDLE handle = CreateFileA(resolved.CStr(), AccessRights(access), ShareMode(share), nullptr, CREATE_NEW, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // CREATE_NEW fails on an existing entry; only that error gets its own code, and every other
    // refusal gets kErrorOpenRefused.
    if (GetLastError() == ERROR_FILE_EXISTS) {
      SetErrorFile("File exists: " + resolved, kErrorNameTaken);
    } else {
      SetErrorFile("Unable to open file: " + resolved, kErrorOpenRefused);
    }
    return false;
  }
  *this = FileRef(new Win32File(handle, resolved, textMode, access, share, bufferSize));
  return true;
}

bool FileRef::Create(SharedString name, uint32_t textMode, uint32_t access, uint32_t share, uint32_t /*reserved*/,
                     uint32_t bufferSize) {
  SharedString resolved;
  FileLocator::Instance().ResolveForWriting(resolved, name);
  if (resolved.IsEmpty()) {
    SetErrorFile("Invalid file name: " + name, kErrorNameInvalid);
    return false;
  }
  HANDLE handle =
      CreateFileA(resolved.CStr(), AccessRights(access), ShareMode(share), nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrorFile("Unable to open file: " + resolved, kErrorOpenRefused);
    return false;
  }
  *this = FileRef(new Win32File(handle, resolved, textMode, access, share, bufferSize));
  return true;
}

bool FileRef::OpenMapped(SharedString name, uint32_t textMode, uint32_t size, uint32_t access) {
  SharedString resolved;
  FileLocator::Instance().ResolveForReading(resolved, name, false);
  if (resolved.IsEmpty()) {
    SetErrorFile("File not found: " + name, kErrorNameInvalid);
    return false;
  }
  const bool writable = access != kAccessRead;
  // Only a regular file is read: a FIFO or a device has no content to load,
  // and is not even opened (an open alone can act on a device).
  HANDLE handle = qv::OpenRegularFile(resolved.CStr(), writable);
  if (handle == INVALID_HANDLE_VALUE) {
    // Both failures use code 2; only ERROR_FILE_INVALID selects the "(not a file)" text.
    SetErrorFile((GetLastError() == ERROR_FILE_INVALID ? "Unable to open file (not a file): "
                                                       : "Unable to open file (write protected?): ") +
                     resolved,
                 kErrorOpenRefused);
    return false;
  }
  *this = FileRef(new MappedFile(handle, resolved, textMode, size, writable));
  return true;
}
