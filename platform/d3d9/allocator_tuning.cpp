#include "platform/d3d9/allocator_tuning.h"

#include <malloc.h>

namespace qv {

void TuneAllocatorForGl() {
  // Blocks up to 32 MiB come from the heap rather than fresh mappings, and up to 512 MiB of free
  // heap top is kept: measured at about 4x the frame rate of a 131,000-triangle terrain under
  // llvmpipe, whose per-frame buffers otherwise fault in anew every frame.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace qv
