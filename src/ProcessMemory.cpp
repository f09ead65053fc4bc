// ProcessMemory: the allocator's settings for large statements.
#include "ProcessMemory.h"

#include <cstddef>

// Any C library header tells which library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "MappedBlocks.h"

namespace dbms {

void tuneAllocator() {
    // The large blocks of the operations are kept up to the same bound as
    // the heap's free memory.
    constexpr size_t kKeptBlockBytes = size_t{512} << 20;
    keepFreedBlocks(kKeptBlockBytes);
#if defined(__GLIBC__)
    // A thread's heap is 64 MiB at most: with this much extra taken at
    // each growth, glibc makes a new heap usable whole, in one call.
    constexpr int kGrowthPad = 64 << 20;
    // Blocks up to 32 MiB, the most glibc allows here, come from the heap.
    constexpr int kHeapBlocksUpTo = 32 << 20;
    // Free memory at the top of the heap is given back past 512 MiB.
    constexpr int kTrimPast = 512 << 20;
    ::mallopt(M_TOP_PAD, kGrowthPad);
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
    ::mallopt(M_TRIM_THRESHOLD, kTrimPast);
#endif
}

}  // namespace dbms
