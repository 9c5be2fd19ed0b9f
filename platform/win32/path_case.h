#pragma once
// How names given to the file stand-ins become POSIX paths.
//
// - Both '\' and '/' separate components: the system's own names are written
//   with backslashes ("Assets\Effects\MaterialTextureLight.fx"). A POSIX name
//   holding a literal backslash therefore cannot be reached.
// - Names resolve without regard to case, as on Windows: each component is
//   taken exactly when it exists, else the first directory entry (in listing
//   order) equal to it under ASCII case folding. A component that does not
//   exist in either form ends the folding; the rest is kept as given, so a
//   name to be created keeps the caller's spelling.
// - File patterns match without regard to case; "*.*" matches every name.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32/windows_types.h"

namespace qv {

// The POSIX path a Win32-style name stands for (separators turned into '/',
// each existing component in its on-disk spelling).
std::string ResolvePathCase(std::string_view name);

// The file a name finally stands for: the resolved name itself, or, when it
// is a symbolic link, the end of its chain of links (a relative link counts
// from the link's own folder). A name that does not exist is its own end.
// False with errno set for a dangling link (ENOENT) or a loop (ELOOP).
bool FollowLinks(std::string_view name, std::string* out);

// fopen over ResolvePathCase, close-on-exec. Like the Windows runtime it
// refuses directories (EISDIR) and, for modes that write, files whose
// owner-write bit is clear (EACCES).
FILE* FOpen(const char* name, const char* mode);

// Windows file-pattern match: '*' any run, '?' one character, ASCII letters
// without regard to case; "*.*" matches every name and a pattern ending in
// ".*" also matches the same name without an extension.
bool MatchFilePattern(std::string_view pattern, std::string_view name);

// Listing order of directory entries: as NTFS returns them, by the
// upper-cased names (ASCII), ties by the exact bytes.
bool FileNameLess(std::string_view a, std::string_view b);
// ASCII case-insensitive equality.
bool FileNameEqualsNoCase(std::string_view a, std::string_view b);

// True when the entry exists and its owner-write bit is clear (the Windows
// read-only attribute). Follows symbolic links.
bool IsReadOnlyPath(const char* path);

// UTF-16 to UTF-8, each unit by itself (the string type's conversion, so a
// wide name and its 8-bit form reach the same file); UTF-8 to UTF-16.
std::string Utf8FromWide(const char16_t* text);
std::u16string WideFromUtf8(std::string_view text);

}  // namespace qv
