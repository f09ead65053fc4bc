// ProcessMemory: how the program's allocator takes memory from the system
// and what it does with the memory a statement frees, set once by the
// program entry.
#pragma once

namespace dbms {

// Tunes the allocator for statements over millions of rows:
// - each thread's heap is made usable a whole heap (64 MiB) at a time
//   rather than a few pages at a time. Every such step is a system call
//   that takes the process's lock on its memory map, which the other
//   threads' page faults then wait for: in a fresh process, an operation
//   shared out among the threads spent as long waiting there as working;
// - the memory freed by one statement is kept for the next instead of
//   being handed back to the system at once: large blocks (up to the
//   allocator's limit) come from the heap rather than from fresh
//   mappings, and the heap is trimmed only when much of it lies free. A
//   statement then reuses the pages of the one before it rather than
//   faulting in and zeroing new ones. The operations' blocks of their own
//   (MappedBlocks.h) are kept in the same way, up to as many bytes.
// Process-wide: for the program entry (and the benchmarks that measure as
// the program runs), never for the library.
void tuneAllocator();

}  // namespace dbms
