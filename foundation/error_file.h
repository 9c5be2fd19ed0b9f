/*
 * Stands in for a file whose open failed. Every read, write, seek and flush answers false with
 * zero counts, size and position read 0, the name is empty and GetData is null. GetErrorCode and
 * GetErrorMessage return the code and message passed in, so a caller always holds a handle it can
 * query.
 */
#pragma once
#include <cstdint>

#include "foundation/file_base.h"

// What a failed open yields: refuses every operation and carries the code
// and message of the failure.
class ErrorFile : public FileBase {
 public:
  ErrorFile(uint32_t code, const SharedString& message) : m_code(code), m_message(message) {}

  uint32_t GetSize() override { return 0; }
  uint32_t GetKind() override { return kKindError; }
  SharedString GetFileName() override { return SharedString(); }
  bool Read(void*, uint32_t, uint32_t& read) override {
    // Zeroed so a caller that adds up delivered counts sees nothing read.
    read = 0;
    return false;
  }
  bool ReadLine(SharedString&) override { return false; }
  bool SetEndOfFile() override { return false; }
  bool Seek(uint32_t) override { return false; }
  bool SeekFromEnd(int32_t) override { return false; }
  bool SeekRelative(int32_t) override { return false; }
  uint32_t Tell() override { return 0; }
  bool WriteString(const SharedString&) override { return false; }
  bool Write(const void*, uint32_t, uint32_t& written) override {
    // Zeroed for the same reason as Read: no byte was taken.
    written = 0;
    return false;
  }
  bool WriteLine(const SharedString&) override { return false; }
  bool Flush() override { return false; }
  uint32_t GetErrorCode() override { return m_code; }
  SharedString GetErrorMessage() override { return m_message; }
  uint8_t* GetData() override { return nullptr; }

 private:
  uint32_t m_code;
  SharedString m_message;
};
