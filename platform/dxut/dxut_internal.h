#pragma once
// Shared between the framework's own files; not for the program.
#include <string>

#include "platform/dxut/dxut.h"

struct SDL_Window;

namespace qv {

std::u16string DxutWiden(const std::string& utf8);
std::string DxutNarrow(const char16_t* text);

// Display hook of MessageBoxW: an SDL box on a helper thread when a display exists; held
// until DxutWindowShown while no window has shown (see DxutStartMessageBoxes).
void DxutShowMessageBox(const std::string& text, const std::string& caption, UINT type);
bool DxutDisplayExists();
// The window is on screen: the held boxes come up over it, and later boxes at once.
void DxutWindowShown();

// The process the framework was started in. SDL shows each box in a process of its own forked
// from ours, which inherits our handlers and exit-time clean-up and must run none of it.
void DxutNoteOwnProcess();
bool DxutInOwnProcess();

// From now on a lost connection to the X server ends the process at once (status 1): no
// clean-up at exit, which would wait on the dead connection. No effect off X.
void DxutWatchDisplayLoss();

// Statistics: a new device (renderer text), and one presented frame.
void DxutDeviceCreated(const DXUTDeviceSettings& settings);
void DxutCountFrame();

// The window's size in pixels as the X server has it, one round trip; false off X. SDL keeps
// the size it asked for when it switches to full screen, even where no window manager granted
// it.
bool DxutX11WindowSize(SDL_Window* window, int* width, int* height);

}  // namespace qv
