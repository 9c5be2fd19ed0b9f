#pragma once
#include "foundation/chunked_array.h"
#include "foundation/shared_string.h"

// Turns a name into the candidate paths a file is looked for at. Plain names
// pass through unchanged; a name with a volume prefix ("name|...") finds no
// directory, since no volume is ever registered. Process-wide, made on first
// use.
class FileLocator {
 public:
  static FileLocator& Instance();

  // Appends the candidates for `name` to `list`.
  void Candidates(ChunkedArray<SharedString>& list, const SharedString& name) const;
  // The first candidate made absolute under the current directory ('/'
  // separators); empty when there is none or it does not parse.
  void ResolveForWriting(SharedString& out, const SharedString& name) const;
  // The first candidate naming an existing entry that is a directory when
  // `wantDirectory`, anything else otherwise; absolute, its file name as
  // found on disk (names resolve without regard to case). Empty when none.
  void ResolveForReading(SharedString& out, const SharedString& name, bool wantDirectory) const;

 private:
  FileLocator() = default;

  ChunkedArray<SharedString> m_volumeNames;
  ChunkedArray<SharedString> m_searchLists;  // per volume, directories separated by ';'
};
