/*
 * Lists files through the Win32 find functions from inside each directory. EnterDirectory switches
 * the current directory and reads its full name, EntryPath joins that name to each entry, and
 * every return path puts the saved directory back. WalkFiles lists a directory's matches, then
 * recurses into each subdirectory it finds; FindFiles keeps only the full paths.
 */
#include "foundation/find_files.h"

#include <cstdio>

#include "foundation/path_name.h"
#include "platform/win32/find_file.h"

namespace {

// Saves the current directory, enters `directory` and reads its full name;
// on failure the current directory is what it was.
bool EnterDirectory(const SharedString& directory, SharedString& saved, SharedString& full) {
  GetCurrentDirectoryText(saved);
  // With no saved name there would be nothing to go back to, so the directory is not entered.
  if (saved.IsEmpty()) return false;
  if (!ChangeCurrentDirectory(directory)) return false;
  GetCurrentDirectoryText(full);
  // The full name is read after entering, so a relative name yields the directory's real path;
  // failing that, the change is undone.
  if (full.IsEmpty()) {
    ChangeCurrentDirectory(saved);
    return false;
  }
  return true;
}

SharedString EntryPath(const SharedString& full, const char* name) {
  SharedString out = full;
  const int length = out.Length();
  // The slash is added only when missing: "/data" gives "/data/x", and "/" gives "/x".
  if (length == 0 || out.CharAt(length - 1) != '/') out.Append('/');
  out.Append(name);
  return out;
}

// True only for "." and ".."; a name such as "..x" is a real entry.
bool IsDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

}  // namespace

bool ListFiles(const SharedString& directory, const SharedString& pattern, ChunkedArray<FileListEntry>& list) {
  SharedString saved;
  SharedString full;
  if (!EnterDirectory(directory, saved, full)) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.CStr(), &entry);
  // ERROR_FILE_NOT_FOUND means there was no match, which gives an empty listing, not a failure.
  if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
    // A folder that may be entered but not read is no empty folder.
    ChangeCurrentDirectory(saved);
    return false;
  }
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      FileListEntry item;
      item.fullPath = EntryPath(full, entry.cFileName);
      item.fileName = SharedString(entry.cFileName);
      item.lastWriteTime = (static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                           entry.ftLastWriteTime.dwLowDateTime;
      list.Append(item);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return ChangeCurrentDirectory(saved);
}

bool WalkFiles(const SharedString& directory, const SharedString& pattern, ChunkedArray<FileListEntry>& list,
               bool listStart) {
  if (listStart && !ListFiles(directory, pattern, list)) return false;
  SharedString saved;
  SharedString full;
  if (!EnterDirectory(directory, saved, full)) return false;
  WIN32_FIND_DATAA entry;
  // This search takes every name, not the pattern, so subdirectories are found even when their
  // names do not match.
  HANDLE search = FindFirstFileA("*.*", &entry);
  if (search == INVALID_HANDLE_VALUE) {
    std::printf("Invalid File Handle. Get Last Error reports %d\n", static_cast<int>(GetLastError()));
    ChangeCurrentDirectory(saved);
    return false;
  }
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(entry.cFileName)) continue;
    // A link to a directory may lead back up the tree: never entered.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    // Each child walk restores the current directory before it returns. A failed child ends the
    // walk with this search closed.
    if (!WalkFiles(EntryPath(full, entry.cFileName), pattern, list, true)) {
      FindClose(search);
      ChangeCurrentDirectory(saved);
      return false;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return ChangeCurrentDirectory(saved);
}

bool FindFiles(const SharedString& directory, const SharedString& pattern, ChunkedArray<SharedString>& out,
               bool listStart) {
  ChunkedArray<FileListEntry> list;
  const bool ok = WalkFiles(directory, pattern, list, listStart);
  if (ok) {
    // A failed walk leaves `out` untouched, although its scratch list may hold entries.
    for (int i = 0; i < list.Count(); ++i) out.Append(list.At(i).fullPath);
  }
  return ok;
}
