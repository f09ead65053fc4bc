// MappedBlocks: memory for the large arrays an operation fills before it
// reads them (a join's key entries), each block a mapping of its own, and
// the blocks a statement gives back kept for the next once the program
// asks.
#pragma once

#include <cstddef>

namespace dbms {

// Room for `bytes` bytes in a mapping of its own, unwritten: its bytes are
// whatever its last user left (zero when fresh). Given back when it goes.
//
// Giving hundreds of MiB back to the system costs it about 0.3 µs a page
// of 4 KiB (40 ms for a 10M-row join's two arrays of key entries), and
// more threads do not shorten it. Once keepFreedBlocks() is called, a
// block given back is kept instead, up to a bound, and handed out again
// for the next block that fits: the next statement neither faults its
// pages in again nor waits for them to be given back. Threads may take and
// give back blocks at once.
//
// Moved, not copied.
class MappedBlock {
public:
    // Precondition: bytes > 0. Throws std::bad_alloc when the system has
    // no memory for it.
    explicit MappedBlock(size_t bytes);
    ~MappedBlock();
    MappedBlock(MappedBlock&& other) noexcept;
    MappedBlock& operator=(MappedBlock&& other) noexcept;
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;

    void* data() const { return address; }

private:
    void giveBack();

    void* address = nullptr;
    size_t mapped = 0;  // the bytes of the mapping, at least those asked for
};

// From now on, blocks given back are kept for reuse, at most `bytes` of
// them at once (the oldest beyond that are given back to the system).
// Process-wide: for the program entry, never for the library.
void keepFreedBlocks(size_t bytes);

}  // namespace dbms
