#pragma once
#include <cstdint>
#include <string_view>

// Key paths of the tagged data files: components separated by '\' ('/' counts
// as '\'), "{n}" selecting indexed entry n, any other component a named entry
// compared exactly. Every component but the last names a table; the last is
// the key. The split is the one the path parser gives for the volume path
// "dummy|" + path, without building that text: a leading separator is
// dropped, two separators in a row make the path invalid, and an empty key
// reads as "*.*".
namespace qv {

struct KeyComponent {
  bool indexed = false;
  uint32_t index = 0;     // when indexed
  std::string_view name;  // when named
};

// "{n}" -> indexed n (n read as SharedString::ToInt reads it); else named.
KeyComponent MakeKeyComponent(std::string_view text);

// The integer reading of SharedString::ToInt on 8-bit text: skips every
// character that is neither a digit nor a sign, then an optional sign and
// decimal digits; wraps on overflow.
int KeyTextToInt(std::string_view text);

class KeyPath {
 public:
  // A setter's or getter's path: directories, then the key.
  static KeyPath ForValue(std::string_view path);
  // An OpenTable path: every component is a directory ("" and "\" name the root).
  static KeyPath ForTable(std::string_view path);

  // False when the path parses to nothing (an empty component).
  bool IsValid() const { return m_valid; }
  // The raw path's first character is '\' (lookups then start at the root).
  bool StartsAtRoot() const { return m_startsAtRoot; }
  bool HasDirectories() const { return !m_dirs.empty() || m_tailIsDirectory; }

  // Walks the directory components in order: start with position 0.
  bool NextDirectory(size_t& position, KeyComponent& out) const;
  // The key of a ForValue path.
  KeyComponent Key() const { return MakeKeyComponent(m_key); }
  std::string_view KeyText() const { return m_key; }

 private:
  std::string_view m_dirs;  // pieces, each closed by a separator (see m_tailIsDirectory)
  std::string_view m_key;
  bool m_tailIsDirectory = false;  // the piece after m_dirs' last separator is a directory too
  bool m_valid = false;
  bool m_startsAtRoot = false;
};

}  // namespace qv
