// The program's allocator settings: that they reach the allocator.
#include <dbms/ProcessMemory.h>
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A block of a megabyte is mapped afresh by glibc's default settings and
// comes from the heap once the program's settings hold. Catches settings
// that never reach the allocator (compiled out, or set after the fact).
TEST(TuneAllocator, MegabyteBlockComesFromTheHeap) {
#if defined(__GLIBC__)
    dbms::tuneAllocator();
    const size_t mappedBefore = ::mallinfo2().hblks;
    // Kept in a volatile pointer, so that the allocation is not left out.
    void* volatile block = std::malloc(size_t{1} << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(::mallinfo2().hblks, mappedBefore);
    std::free(block);
#else
    GTEST_SKIP() << "the allocator settings are glibc's; this C library keeps its own";
#endif
}

}  // namespace
