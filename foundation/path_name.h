#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/shared_string.h"

// A parsed path: prefix, directory components (outermost first, none empty)
// and file name. Both '\' and '/' separate components on input; texts built
// from a path use '/'.
//
// Prefixes:
//   "/"              the POSIX root (where a Windows path has its drive);
//   "C:"             a drive, kept so that a Windows name stored in a
//                    scenario file ("C:\maps\grass0.jpg") still parses and
//                    can be relocated by its tail; "C:file" is drive-relative;
//   "//server/share" a UNC share;
//   "name|"          a named volume; the tagged data files parse their key
//                    paths as "dummy|" + path, so no component is taken for a
//                    drive and no current directory is prepended.
// A relative text is taken under the current directory. A text ending in a
// separator has the file name "*.*"; a text with an empty component (two
// separators in a row) parses to the empty path (empty prefix), whose texts
// are empty.
class PathName {
 public:
  PathName() = default;
  explicit PathName(const SharedString& text) { Parse(text); }
  PathName(const PathName& other) = default;
  PathName& operator=(const PathName& other) = default;
  ~PathName() = default;

  void Parse(const SharedString& text);

  // Empty when the prefix is; else the prefix, a '/' unless the prefix is the
  // root or drive-relative, each component followed by '/', the file name.
  SharedString ToString() const;
  // ToString without the file name (ends with '/').
  SharedString GetDirectory() const;
  const SharedString& GetFileName() const { return m_fileName; }
  // The file name's text after its last '.'; empty without one.
  SharedString GetExtension() const;
  // The file name without everything from its last '.'; the name itself
  // without one.
  SharedString GetBaseName() const;

  // For a stored absolute name recorded on another machine: true when the
  // file exists as named; else the path's directory components are matched
  // (without regard to case, last first) against the current directory's,
  // and the first existing "current directory up to the match + the path's
  // components after it + file name" becomes this path. False (path
  // unchanged) when none exists.
  bool RelocateUnderCurrentDirectory();

  const SharedString& GetPrefix() const { return m_prefix; }
  // 1 when a drive prefix is not followed by a separator ("C:file").
  uint32_t GetDriveRelative() const { return m_driveRelative; }
  const ChunkedArray<SharedString>& GetComponents() const { return m_components; }
  bool IsEmpty() const { return m_prefix.IsEmpty(); }
  void SetFileName(const SharedString& name) { m_fileName = name; }

 private:
  void Clear();

  SharedString m_prefix;
  uint32_t m_driveRelative = 0;
  ChunkedArray<SharedString> m_components;
  SharedString m_fileName;
};

// Appends each piece of `text` before a separator ('\' or '/'), empty pieces
// too, then the rest when it is not empty.
void SplitPath(const SharedString& text, ChunkedArray<SharedString>& components);
// Drops a leading separator of b; adds '/' to a non-empty a that does not
// end in one; appends b.
void JoinPath(SharedString& a, const SharedString& b);
SharedString JoinPaths(const SharedString& a, const SharedString& b);
// JoinPaths with a final '/' added when missing.
SharedString JoinDirectory(const SharedString& a, const SharedString& b);

// The process's current directory; out unchanged on failure.
void GetCurrentDirectoryText(SharedString& out);
bool ChangeCurrentDirectory(const SharedString& path);
