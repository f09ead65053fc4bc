// ProcessMemory: how the program's allocator treats the memory a statement
// frees, set once by the program entry.
#pragma once

namespace dbms {

// Keeps the memory freed by one statement for the next instead of handing
// it back to the system at once: large blocks (up to the allocator's
// limit) come from the heap rather than from fresh mappings, and the heap
// is trimmed only when much of it lies free. A statement over millions of
// rows then reuses the pages of the one before it rather than faulting in
// and zeroing new ones. Process-wide: for the program entry (and the
// benchmarks that measure as the program runs), never for the library.
void keepFreedMemoryForReuse();

}  // namespace dbms
