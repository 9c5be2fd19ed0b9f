#pragma once
// MessageBoxW: user-visible failure notices.
// Implemented: MessageBoxW with the MB_OK family of flags; it never blocks and
// answers IDOK. Every box writes one line to stderr; a window layer may also
// show it on screen (display hook, installed by platform/dxut when a display
// exists), and tests capture the boxes instead (capture hook).
// Not implemented: owner windows (ignored), button choices (always IDOK).
#include <string>

#include "platform/win32/windows_types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// text and caption may be null (no text, no caption). Returns IDOK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace qv {

// Shows a box on screen; must return at once. Text and caption are UTF-8.
using MessageBoxDisplay = void (*)(const std::string& text, const std::string& caption, UINT type);
void SetMessageBoxDisplay(MessageBoxDisplay display);

// Receives every box (UTF-16, as given; null becomes empty); while a capture
// hook is installed nothing is shown on screen.
using MessageBoxCapture = void (*)(const std::u16string& text, const std::u16string& caption,
                                   UINT type, void* user);
void SetMessageBoxCapture(MessageBoxCapture capture, void* user);

// The stderr line of a box: `MessageBox [caption]: text`, line breaks as blanks.
std::string MessageBoxLine(LPCWSTR text, LPCWSTR caption);

}  // namespace qv
