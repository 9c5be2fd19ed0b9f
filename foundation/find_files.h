#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/shared_string.h"

// Directory listing. Patterns match without regard to case ("*.QVLM" finds
// "UserScenario.qvlm"; "*.*" matches every name). Entries come sorted by name
// without regard to case, so listings are the same from run to run. The
// functions change the process's current directory while they run and put it
// back before returning; symbolic links to directories are never entered.
// Failures return false; entries appended before a failure stay in the list.

struct FileListEntry {
  SharedString fullPath;   // the directory's full name + '/' + file name
  SharedString fileName;   // as found on disk
  uint64_t lastWriteTime = 0;  // 100 ns intervals since 1601-01-01 (a Windows file time)
};

// Appends the files (not directories) of `directory` that match `pattern`. False too when
// the directory can be entered but not read (no match at all is no failure).
bool ListFiles(const SharedString& directory, const SharedString& pattern, ChunkedArray<FileListEntry>& list);
// ListFiles of `directory` when `listStart`, then of every sub-directory,
// recursively (each sub-directory listed before its own sub-directories).
bool WalkFiles(const SharedString& directory, const SharedString& pattern, ChunkedArray<FileListEntry>& list,
               bool listStart);
// WalkFiles into a scratch list; on success every full path is appended to
// `out`. Returns the walk's result.
bool FindFiles(const SharedString& directory, const SharedString& pattern, ChunkedArray<SharedString>& out,
               bool listStart);
