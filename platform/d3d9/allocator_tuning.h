#pragma once
namespace qv {

// Keeps large freed blocks in the heap instead of returning them to the system: the software
// rasteriser reallocates big vertex and bin buffers every frame and otherwise spends most of a
// large frame in page faults. Call once at start, before the GL context exists.
void TuneAllocatorForGl();

}  // namespace qv
