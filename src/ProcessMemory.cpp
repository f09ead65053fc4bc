// ProcessMemory: the allocator's settings for memory a statement frees.
#include "ProcessMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dbms {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB, the most glibc allows here, come from the heap.
    constexpr int kHeapBlocksUpTo = 32 << 20;
    // Free memory at the top of the heap is given back past 512 MiB.
    constexpr int kTrimPast = 512 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
    ::mallopt(M_TRIM_THRESHOLD, kTrimPast);
#endif
}

}  // namespace dbms
