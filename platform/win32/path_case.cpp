/*
 * Maps Windows-style file names onto POSIX paths. ResolvePathCase turns backslashes into slashes.
 * If the result does not exist as written, it walks the path one component at a time, replacing
 * each missing component with a case-folded match from its directory listing, and stops folding at
 * the first component that has no match. FOpen and FollowLinks open or chase symbolic links on top
 * of that resolution. FindFoldedEntry chooses among matches with FileNameEqualsNoCase and
 * FileNameLess. MatchFilePattern applies Windows wildcard rules through Glob, and the two text
 * converters work one UTF-16 unit at a time.
 */
#include "platform/win32/path_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/posix_file.h"

namespace qv {
namespace {

// Only ASCII a–z are folded; bytes of UTF-8 sequences pass through unchanged, so non-ASCII letters
// match only byte for byte.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The directory entry of `dir` equal to `component` without regard to case;
// the first in listing order when several are. Empty when there is none.
std::string FindFoldedEntry(const std::string& dir, std::string_view component) {
  std::string found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    // Keeping the FileNameLess-smallest match makes the choice independent of readdir order: with
    // "readme.txt" and "README.TXT" both present, the folded names tie and the exact bytes decide
    // ('R' 0x52 < 'r' 0x72), so "README.TXT" wins.
    if (FileNameEqualsNoCase(entry, component) && (found.empty() || FileNameLess(entry, found))) {
      found.assign(entry);
    }
  }
  closedir(d);
  return found;
}

// Matches with one backtrack point: after a mismatch following a '*', the star absorbs one more
// name character and matching resumes. For pattern "a*c" and name "abbc", 'c' fails against both
// 'b's, starN moves to 3, and 'c' matches.
bool Glob(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars have already been skipped, so any pattern left over here needs characters the
  // name does not have.
  return p == pattern.size();
}

}  // namespace

bool FileNameEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Compares the upper-cased bytes as unsigned, so bytes of 0x80 and above sort after all ASCII.
bool FileNameLess(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  // A folded prefix sorts first: "ab" before "ABC".
  if (a.size() != b.size()) return a.size() < b.size();
  // Names that are equal after folding and have equal length are ordered by their exact bytes,
  // which keeps the order strict.
  return a < b;
}

std::string ResolvePathCase(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  struct stat st;
  // lstat counts a dangling link as existing, so such a path is returned as typed. An empty name
  // comes back empty.
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;

  std::string out;
  size_t i = 0;
  // Leading slashes collapse into one root "/". Before each component is appended, out is either
  // empty or ends in '/'.
  if (path[0] == '/') {
    out = "/";
    while (i < path.size() && path[i] == '/') ++i;
  }
  // Once false, the remaining components are appended as given, so a name that is about to be
  // created keeps the caller's spelling.
  bool folding = true;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string_view component = std::string_view(path).substr(i, j - i);
    // Empty components from doubled slashes are dropped, so "a//b" becomes "a/b".
    if (!component.empty()) {
      std::string candidate = out;
      candidate.append(component);
      // "." and ".." are appended as given, without any lookup.
      if (folding && component != "." && component != "..") {
        if (lstat(candidate.c_str(), &st) != 0) {
          // Only a missing entry is looked for in another spelling; any other
          // failure (a file in the way, no permission) stays the caller's.
          std::string found;
          // A relative path with nothing resolved yet is searched in the current directory.
          if (errno == ENOENT) found = FindFoldedEntry(out.empty() ? std::string(".") : out, component);
          if (found.empty()) {
            folding = false;
          } else {
            candidate = out + found;
          }
        }
      }
      out = std::move(candidate);
      // The last component's j still points at a trailing slash, so "a/b/" keeps it.
      if (j < path.size()) out += '/';
    }
    // When j equals the size, i passes the end by one and the loop stops.
    i = j + 1;
  }
  return out;
}

FILE* FOpen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string path = ResolvePathCase(name);
  // Any 'w', 'a' or '+' may write, so "r+" is also refused on a read-only file.
  const bool writes = std::strpbrk(mode, "wa+") != nullptr;
  if (writes && IsReadOnlyPath(path.c_str())) {
    errno = EACCES;
    return nullptr;
  }
  // open() rather than fopen(): without O_NONBLOCK the open of a FIFO waits
  // for its other end forever.
  int flags = std::strchr(mode, '+') != nullptr ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  // "r+" gets O_RDWR without O_CREAT, so the file must already exist.
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  // "wx" or "ax" fails with EEXIST when the file exists; an 'x' in an 'r' mode is ignored.
  if (mode[0] != 'r' && std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  // The 0666 mode is narrowed further by the process umask.
  const int fd = OpenNoWait(AT_FDCWD, path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  std::string fdMode;
  // 'x' and 'e' have already been turned into open flags (O_EXCL here, close-on-exec inside
  // OpenNoWait), so fdopen receives only the standard letters.
  for (const char* m = mode; *m; ++m) {
    if (*m != 'x' && *m != 'e') fdMode += *m;
  }
  FILE* f = fdopen(fd, fdMode.c_str());
  if (f == nullptr) {
    // close can overwrite errno, so the fdopen error is saved and restored.
    const int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  struct stat st;
  // open() succeeds on a directory in read-only mode, so the check happens after opening. A failed
  // fstat is reported as EISDIR too.
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

bool MatchFilePattern(std::string_view pattern, std::string_view name) {
  // Glob alone would require a dot in the name.
  if (pattern == "*.*") return true;
  if (Glob(pattern, name)) return true;
  // With "readme.*", a dotless "readme" is tried against "readme"; a name that has a dot has
  // already had its chance in Glob.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool IsReadOnlyPath(const char* path) {
  struct stat st;
  // stat follows links. A missing file counts as not read-only, so creating it can proceed.
  return stat(path, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// Each unit is encoded on its own into one to three bytes; for example 0xE9 gives 0xC3 0xA9. A
// null text gives an empty string.
std::string Utf8FromWide(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) {
    const unsigned u = *text;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// Decodes one- to three-byte sequences. Lead bytes of 0xF0 and above, stray tail bytes and the
// rejected overlong leads become U+FFFD.
std::u16string WideFromUtf8(std::string_view text) {
  std::u16string out;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto isTail = [](unsigned c) { return (c & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned b = byte(i);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && (b & 0x1F) != 0 && i + 1 < text.size() && isTail(byte(i + 1))) {
      out += static_cast<char16_t>(((b & 0x1F) << 6) | (byte(i + 1) & 0x3F));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && i + 1 < text.size() && isTail(byte(i + 1)) &&
               ((byte(i + 1) & 0x20) != 0 || (b & 0x1F) != 0)) {
      // The lead and first tail have passed the three-byte test. A missing or bad third byte turns
      // both into one U+FFFD, so "E4 B8" at the end of the text gives one replacement, not two.
      if (i + 2 < text.size() && isTail(byte(i + 2))) {
        out += static_cast<char16_t>(((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
        i += 3;
      } else {
        out += u'\xFFFD';
        i += 2;
      }
    } else {
      // Costs one byte, so decoding picks up again at the next byte.
      out += u'\xFFFD';
      i += 1;
    }
  }
  return out;
}

namespace {
// The text of a symbolic link, however long (some links report no size).
bool ReadLinkText(const std::string& path, std::string* out) {
  // Sizes double from 256 to 1 MiB (13 tries). A reply that fills the whole buffer may be cut
  // short, so only n < size is accepted.
  for (size_t size = 256; size <= (1u << 20); size *= 2) {
    std::string text(size, '\0');
    const ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < size) {
      text.resize(static_cast<size_t>(n));
      *out = text;
      return true;
    }
  }
  // Reached only when even a 1 MiB buffer was filled.
  errno = ENAMETOOLONG;
  return false;
}
}  // namespace

bool FollowLinks(std::string_view name, std::string* out) {
  std::string path = ResolvePathCase(name);
  // The kernel's own limit on links followed in one lookup.
  constexpr int kMaxLinks = 40;
  // links is the number of links already followed; the limit is checked only once lstat shows yet
  // another link.
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      // A missing name is where a new file goes; a link to nothing is no place to write.
      if (links == 0 && errno == ENOENT) break;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    std::string target;
    if (!ReadLinkText(path, &target)) return false;
    // A relative target is joined to the link's folder. A path with no '/' leaves the target
    // relative to the current directory, which is that same folder.
    if (target.empty() || target[0] != '/') {
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  *out = path;
  return true;
}

}  // namespace qv
