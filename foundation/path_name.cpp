/*
 * Parses path texts into prefix, directory components and file name, and rebuilds texts from them.
 * It also supplies helpers to split and join path texts and to read or change the process's
 * current directory. Parse turns every '\' into '/', picks the prefix kind, then walks the rest
 * collecting components; GetDirectory and ToString reassemble them. RelocateUnderCurrentDirectory
 * uses FileExists, SplitPath and the join helpers to search for the file, then re-parses the text
 * that exists.
 */
#include "foundation/path_name.h"

#include <string>
#include <vector>

#include "foundation/file_exists.h"
#include "platform/win32/file_io.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

SharedString FromStd(const std::string& text) { return SharedString(text.c_str(), static_cast<int>(text.size())); }

// The whole current directory, whatever its length; false on failure.
bool ReadCurrentDirectory(std::string& out) {
  std::vector<char> buffer(1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return false;
    // GetCurrentDirectoryA returns the copied length when the text fits, else the size it needs
    // including the terminator. So only n below the buffer size means success; otherwise the
    // buffer becomes n + 1 and the call is retried, at most four times.
    if (n < buffer.size()) {
      out.assign(buffer.data(), n);
      return true;
    }
    buffer.resize(n + 1);  // it grew between the calls, or the buffer was short
  }
  return false;
}

}  // namespace

void PathName::Clear() {
  m_prefix = SharedString();
  m_driveRelative = 0;
  m_components.Clear();
  m_fileName = SharedString();
}

void PathName::Parse(const SharedString& input) {
  Clear();
  std::string text = input.CStr();
  // Turning separators into '/' first lets every later test look for '/' alone.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty()) return;

  size_t start = 0;
  std::string prefix;
  // Example: "\\srv\data\x.txt" becomes "//srv/data/x.txt"; the prefix is "//srv/data" and
  // components start at "x.txt".
  if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
    // A UNC share: "//server/share", then the components.
    const size_t serverEnd = text.find('/', 2);
    // A UNC text lacking a server or a share ends here, and the path stays empty.
    if (serverEnd == std::string::npos) return;
    const size_t shareEnd = text.find('/', serverEnd + 1);
    if (shareEnd == std::string::npos) return;  // nothing after the share
    prefix = text.substr(0, shareEnd);
    start = shareEnd + 1;
  } else if (text[0] == '/') {
    prefix = "/";
    start = 1;
  } else if (text.size() >= 2 && text[1] == ':') {
    prefix = text.substr(0, 2);
    if (text.size() >= 3 && text[2] == '/') {
      start = 3;
    } else {
      start = 2;
      m_driveRelative = 1;
    }
  } else {
    const size_t bar = text.find('|');
    const size_t separator = text.find('/');
    // A '|' before any '/' marks a named volume: "dummy|a/b.txt" gives the prefix "dummy|" and
    // starts at "a".
    if (bar != std::string::npos && (separator == std::string::npos || bar < separator)) {
      prefix = text.substr(0, bar + 1);
      start = (bar + 1 < text.size() && text[bar + 1] == '/') ? bar + 2 : bar + 1;
    } else {
      // A relative text: under the current directory, which starts at the root.
      std::string directory;
      // A current directory that cannot be read or does not begin with '/' leaves the path empty.
      if (!ReadCurrentDirectory(directory) || directory.empty() || directory[0] != '/') return;
      if (directory.back() != '/') directory += '/';
      text = directory + text;
      prefix = "/";
      start = 1;
    }
  }

  std::string component;
  // Each '/' closes a component. Whatever follows the last '/' stays in component and becomes the
  // file name.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] != '/') {
      component += text[i];
      continue;
    }
    // Example: "/a//b" meets a '/' with component still empty.
    if (component.empty()) {
      Clear();  // an empty component makes the whole path empty
      return;
    }
    m_components.Append(FromStd(component));
    component.clear();
  }
  // The prefix and file name are set only after the loop, so every early return above leaves the
  // path empty.
  m_prefix = FromStd(prefix);
  m_fileName = component.empty() ? SharedString("*.*") : FromStd(component);
}

SharedString PathName::GetDirectory() const {
  if (m_prefix.IsEmpty()) return SharedString();
  SharedString out = m_prefix;
  // Example: prefix "C:" gives "C:/". Prefix "/" gets no second slash. A drive-relative "C:" is
  // followed directly by its components.
  if (m_driveRelative == 0 && !m_prefix.Equals("/")) out.Append('/');
  for (int i = 0; i < m_components.Count(); ++i) {
    out.Append(m_components.At(i));
    out.Append('/');
  }
  return out;
}

SharedString PathName::ToString() const {
  if (m_prefix.IsEmpty()) return SharedString();
  SharedString out = GetDirectory();
  out.Append(m_fileName);
  return out;
}

SharedString PathName::GetExtension() const {
  int dot = 0;
  // Example: "a.tar.gz" has its last '.' at 5, giving "gz". "name." gives an empty extension,
  // because Mid starts at the end.
  if (!m_fileName.ReverseFind('.', dot)) return SharedString();
  return m_fileName.Mid(dot + 1, -1);
}

SharedString PathName::GetBaseName() const {
  int dot = 0;
  if (!m_fileName.ReverseFind('.', dot)) return m_fileName;
  // Example: "grass0.jpg" gives "grass0".
  return m_fileName.Left(dot);
}

bool PathName::RelocateUnderCurrentDirectory() {
  if (FileExists(ToString())) return true;
  SharedString current;
  GetCurrentDirectoryText(current);
  if (current.IsEmpty()) return false;
  ChunkedArray<SharedString> pathParts;
  ChunkedArray<SharedString> currentParts;
  // GetDirectory ends in '/', so SplitPath adds no trailing empty piece. A leading "/" does give
  // an empty first piece.
  SplitPath(GetDirectory(), pathParts);
  SplitPath(current, currentParts);
  // Example: directory "C:/game/maps/" splits to "C:", "game", "maps", and current "/home/u/game"
  // splits to "", "home", "u", "game". The last current part "game" misses "maps", then matches
  // "game", so the candidate is "/home/u/game/maps/grass0.jpg".
  for (int c = currentParts.Count() - 1; c >= 0; --c) {
    for (int p = pathParts.Count() - 1; p >= 0; --p) {
      if (currentParts.At(c).Compare(pathParts.At(p), SharedString::kCompareNoCase) != 0) continue;
      SharedString candidate;
      // JoinDirectory("", "") is "/", so an empty first piece makes the candidate start at the
      // root.
      for (int k = 0; k <= c; ++k) candidate = JoinDirectory(candidate, currentParts.At(k));
      for (int k = p + 1; k < pathParts.Count(); ++k) candidate = JoinDirectory(candidate, pathParts.At(k));
      candidate = JoinPaths(candidate, m_fileName);
      if (FileExists(candidate)) {
        // Re-parsing the found text keeps prefix, components and file name consistent with it.
        Parse(candidate);
        return true;
      }
    }
  }
  return false;
}

void SplitPath(const SharedString& text, ChunkedArray<SharedString>& components) {
  const char* s = text.CStr();
  int begin = 0;
  int i = 0;
  for (; s[i] != 0; ++i) {
    if (IsSeparator(s[i])) {
      components.Append(SharedString(s + begin, i - begin));
      begin = i + 1;
    }
  }
  if (i > begin) components.Append(SharedString(s + begin, i - begin));
}

void JoinPath(SharedString& a, const SharedString& b) {
  const int aLength = a.Length();
  if (aLength > 0 && !IsSeparator(a.CharAt(aLength - 1))) a.Append('/');
  if (b.Length() > 0 && IsSeparator(b.CharAt(0))) {
    a.Append(b.Mid(1, -1));
  } else {
    a.Append(b);
  }
}

SharedString JoinPaths(const SharedString& a, const SharedString& b) {
  SharedString out = a;
  JoinPath(out, b);
  return out;
}

SharedString JoinDirectory(const SharedString& a, const SharedString& b) {
  SharedString out = JoinPaths(a, b);
  const int length = out.Length();
  if (length == 0 || !IsSeparator(out.CharAt(length - 1))) out.Append('/');
  return out;
}

void GetCurrentDirectoryText(SharedString& out) {
  std::string directory;
  if (ReadCurrentDirectory(directory)) out = FromStd(directory);
}

// SetCurrentDirectoryA returns nonzero on success.
bool ChangeCurrentDirectory(const SharedString& path) { return SetCurrentDirectoryA(path.CStr()) != FALSE; }
