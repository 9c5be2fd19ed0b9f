/*
 * Routes MessageBoxW through file-level hooks. Every box first writes one line to stderr, then
 * goes to the capture hook if one is set, else to the display hook, and IDOK is returned without
 * waiting. UTF-16 is converted to UTF-8 for the line and the display hook, while the capture hook
 * gets it as given.
 */
#include "platform/win32/message_box.h"

#include <cstdio>

namespace {

qv::MessageBoxDisplay g_display = nullptr;
qv::MessageBoxCapture g_capture = nullptr;
void* g_captureUser = nullptr;

// Encodes one code point in 1 to 4 bytes, so 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ToUtf8(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    // A high surrogate followed by a low one combines, so 0xD83D 0xDE00 gives 0x1F600. The
    // terminator is no low surrogate, so p[1] stays inside the string.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

int MessageBoxW(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string line = qv::MessageBoxLine(text, caption);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // Capture wins over display, so tests see boxes without any being shown.
  if (g_capture) {
    g_capture(text ? std::u16string(text) : std::u16string(),
              caption ? std::u16string(caption) : std::u16string(), type, g_captureUser);
  } else if (g_display) {
    g_display(ToUtf8(text), ToUtf8(caption), type);
  }
  return IDOK;
}

namespace qv {

void SetMessageBoxDisplay(MessageBoxDisplay display) { g_display = display; }

void SetMessageBoxCapture(MessageBoxCapture capture, void* user) {
  g_capture = capture;
  g_captureUser = user;
}

std::string MessageBoxLine(LPCWSTR text, LPCWSTR caption) {
  std::string line = "MessageBox [" + ToUtf8(caption) + "]: ";
  for (char c : ToUtf8(text)) {
    // Keeps the box on one line: "a\r\nb" gives "a b".
    if (c == '\r') continue;
    line += (c == '\n') ? ' ' : c;
  }
  return line;
}

}  // namespace qv
