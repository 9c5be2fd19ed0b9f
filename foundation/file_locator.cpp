/*
 * Expands a name into candidate paths and resolves them. Candidates splits a volume's
 * ';'-separated search list into directories and joins each with the rest of the name, while a
 * plain name is its own single candidate. ResolveForWriting takes the first candidate;
 * ResolveForReading searches candidates in order for the first match of the wanted kind.
 */
#include "foundation/file_locator.h"

#include "foundation/path_name.h"
#include "platform/win32/find_file.h"

FileLocator& FileLocator::Instance() {
  static FileLocator instance;
  return instance;
}

void FileLocator::Candidates(ChunkedArray<SharedString>& list, const SharedString& name) const {
  const PathName path(name);
  const SharedString& prefix = path.GetPrefix();
  const int prefixLength = prefix.Length();
  // A prefix ending in '|' marks a volume; for example, the prefix "data|" gives the volume
  // "data".
  if (prefixLength > 0 && prefix.CharAt(prefixLength - 1) == '|') {
    // A volume: one candidate per directory of its search list.
    const SharedString volume = prefix.Left(prefixLength - 1);
    SharedString rest = path.ToString();
    rest.KeepMid(prefixLength, -1);
    for (int v = 0; v < m_volumeNames.Count(); ++v) {
      if (!m_volumeNames.At(v).Equals(volume)) continue;
      ChunkedArray<SharedString> directories;
      const SharedString& searchList = m_searchLists.At(v);
      const char* s = searchList.CStr();
      int begin = 0;
      for (int i = 0;; ++i) {
        // Walks to each ';' or the terminating NUL, either of which ends one directory.
        if (s[i] != ';' && s[i] != 0) continue;
        SharedString directory(s + begin, i - begin);
        const int length = directory.Length();
        // One trailing '/' or '\' is trimmed before joining, and empty entries such as those from
        // ";;" are skipped.
        if (length > 0 && (directory.CharAt(length - 1) == '/' || directory.CharAt(length - 1) == '\\')) {
          directory.Erase(length - 1, 1);
        }
        if (!directory.IsEmpty()) list.Append(JoinPaths(directory, rest));
        if (s[i] == 0) break;
        begin = i + 1;
      }
    }
    // A volume prefix with no matching volume yields no candidates at all, not the name itself.
    return;
  }
  list.Append(name);
}

void FileLocator::ResolveForWriting(SharedString& out, const SharedString& name) const {
  ChunkedArray<SharedString> candidates;
  Candidates(candidates, name);
  out = candidates.Count() > 0 ? PathName(candidates.At(0)).ToString() : SharedString();
}

void FileLocator::ResolveForReading(SharedString& out, const SharedString& name, bool wantDirectory) const {
  out = SharedString();
  ChunkedArray<SharedString> candidates;
  Candidates(candidates, name);
  for (int i = 0; i < candidates.Count(); ++i) {
    const SharedString& candidate = candidates.At(i);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(candidate.CStr(), &entry);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Each match of the search is tried, and the first whose directory flag agrees with
      // wantDirectory is kept.
      if (isDirectory == wantDirectory) {
        PathName path(candidate);
        path.SetFileName(SharedString(entry.cFileName));
        out = path.ToString();
        FindClose(search);
        return;
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
}
