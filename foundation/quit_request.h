#pragma once
// Whether the program is to end now (a kill, Ctrl+C, a logout) while it is busy: long work
// (reading a scenario, making its map and terrain) asks between its steps and gives up, so
// that the end comes within moments instead of after the work. The program installs its
// check once at start; without one nothing is ever asked to give up.
namespace qv {

// check: true once the program is to end (read from a flag a signal handler sets). Null
// removes it.
void SetQuitCheck(bool (*check)());
bool QuitRequested();

}  // namespace qv
