#include "foundation/datatree/key_path.h"

namespace qv {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view DropLeadingSeparator(std::string_view text) {
  if (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
  return text;
}

// Pieces closed by a separator must not be empty: no separator at the start
// and no two in a row.
bool ClosedPiecesAreNonEmpty(std::string_view text) {
  bool atPieceStart = true;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (atPieceStart) return false;
      atPieceStart = true;
    } else {
      atPieceStart = false;
    }
  }
  return true;
}

}  // namespace

int KeyTextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && !(text[i] >= '0' && text[i] <= '9') && text[i] != '-' && text[i] != '+') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  } else if (i < text.size() && text[i] == '+') {
    ++i;
  }
  uint32_t value = 0;  // unsigned, so that overflow wraps instead of being undefined
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int>(negative ? 0u - value : value);
}

KeyComponent MakeKeyComponent(std::string_view text) {
  KeyComponent c;
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    c.indexed = true;
    c.index = static_cast<uint32_t>(KeyTextToInt(text.substr(1, text.size() - 2)));
  } else {
    c.name = text;
  }
  return c;
}

KeyPath KeyPath::ForValue(std::string_view path) {
  KeyPath p;
  p.m_startsAtRoot = !path.empty() && path.front() == '\\';
  std::string_view body = DropLeadingSeparator(path);
  size_t last = body.find_last_of("\\/");
  if (last == std::string_view::npos) {
    p.m_key = body;
  } else {
    p.m_dirs = body.substr(0, last + 1);
    p.m_key = body.substr(last + 1);
  }
  if (p.m_key.empty()) p.m_key = "*.*";
  p.m_valid = ClosedPiecesAreNonEmpty(p.m_dirs);
  return p;
}

KeyPath KeyPath::ForTable(std::string_view path) {
  KeyPath p;
  p.m_startsAtRoot = !path.empty() && path.front() == '\\';
  p.m_valid = true;
  // The path with a '\' added when it does not end in one; for the empty path
  // that added '\' is the dropped leading one, leaving the root.
  if (path.empty()) return p;
  std::string_view body = DropLeadingSeparator(path);
  p.m_dirs = body;
  p.m_tailIsDirectory = path.back() != '\\';
  if (p.m_tailIsDirectory) {
    size_t last = body.find_last_of("\\/");
    std::string_view tail = last == std::string_view::npos ? body : body.substr(last + 1);
    if (tail.empty()) p.m_valid = false;
  }
  if (!ClosedPiecesAreNonEmpty(body)) p.m_valid = false;
  return p;
}

bool KeyPath::NextDirectory(size_t& position, KeyComponent& out) const {
  if (position >= m_dirs.size()) return false;
  std::string_view rest = m_dirs.substr(position);
  size_t sep = rest.find_first_of("\\/");
  if (sep == std::string_view::npos) {
    if (!m_tailIsDirectory) return false;
    out = MakeKeyComponent(rest);
    position = m_dirs.size();
    return true;
  }
  out = MakeKeyComponent(rest.substr(0, sep));
  position += sep + 1;
  return true;
}

}  // namespace qv
