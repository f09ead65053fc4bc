// MappedBlocks: blocks in mappings of their own, and the blocks kept for
// reuse between statements.
#include "MappedBlocks.h"

#include <sys/mman.h>

#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace dbms {

namespace {

struct KeptBlock {
    void* address;
    size_t mapped;
};

// The blocks given back and kept, oldest first, and the bound on their
// bytes (0: none are kept).
struct Kept {
    std::mutex lock;
    std::deque<KeptBlock> blocks;
    size_t bytes = 0;
    size_t most = 0;
};

Kept& kept() {
    static Kept* const blocks = new Kept;  // never destroyed: threads may give blocks back until the end
    return *blocks;
}

// The smallest kept block that holds `bytes`, taken out of the kept ones;
// nothing (address null) when none does.
KeptBlock takeKept(size_t bytes) {
    Kept& all = kept();
    const std::lock_guard<std::mutex> hold(all.lock);
    auto best = all.blocks.end();
    for (auto it = all.blocks.begin(); it != all.blocks.end(); ++it) {
        if (it->mapped >= bytes && (best == all.blocks.end() || it->mapped < best->mapped)) {
            best = it;
        }
    }
    if (best == all.blocks.end()) return {nullptr, 0};
    const KeptBlock taken = *best;
    all.blocks.erase(best);
    all.bytes -= taken.mapped;
    return taken;
}

// Takes the oldest kept blocks out until the rest are within the bound;
// returns them, for the caller to unmap once the lock is let go.
// Precondition: the caller holds the lock.
std::deque<KeptBlock> takeBeyondBound(Kept& all) {
    std::deque<KeptBlock> beyond;
    while (all.bytes > all.most) {
        beyond.push_back(all.blocks.front());
        all.bytes -= all.blocks.front().mapped;
        all.blocks.pop_front();
    }
    return beyond;
}

void unmap(const std::deque<KeptBlock>& blocks) {
    for (const KeptBlock& gone : blocks) ::munmap(gone.address, gone.mapped);
}

// Keeps the block when blocks are kept and it fits the bound, giving the
// oldest back to make room; else gives it back.
void keepOrUnmap(KeptBlock block) {
    Kept& all = kept();
    std::deque<KeptBlock> unmapped;
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        if (block.mapped > all.most) {
            unmapped.push_back(block);
        } else {
            all.blocks.push_back(block);
            all.bytes += block.mapped;
            unmapped = takeBeyondBound(all);
        }
    }
    unmap(unmapped);
}

// Gives every kept block back to the system; the bound stays.
void unmapKept() {
    Kept& all = kept();
    std::deque<KeptBlock> unmapped;
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        unmapped.swap(all.blocks);
        all.bytes = 0;
    }
    unmap(unmapped);
}

// A new mapping of `bytes`, or null when the system has none.
void* freshMapping(size_t bytes) {
    void* made = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return made == MAP_FAILED ? nullptr : made;
}

}  // namespace

MappedBlock::MappedBlock(size_t bytes) {
    const KeptBlock reused = takeKept(bytes);
    if (reused.address != nullptr) {
        address = reused.address;
        mapped = reused.mapped;
        return;
    }
    void* made = freshMapping(bytes);
    // The kept blocks too small for this one may be what the system lacks.
    if (made == nullptr) {
        unmapKept();
        made = freshMapping(bytes);
    }
    if (made == nullptr) throw std::bad_alloc();
    address = made;
    mapped = bytes;
}

MappedBlock::~MappedBlock() { giveBack(); }

MappedBlock::MappedBlock(MappedBlock&& other) noexcept
    : address(std::exchange(other.address, nullptr)), mapped(std::exchange(other.mapped, 0)) {}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
    if (this != &other) {
        giveBack();
        address = std::exchange(other.address, nullptr);
        mapped = std::exchange(other.mapped, 0);
    }
    return *this;
}

void MappedBlock::giveBack() {
    if (address == nullptr) return;
    keepOrUnmap({address, mapped});
    address = nullptr;
    mapped = 0;
}

void keepFreedBlocks(size_t bytes) {
    Kept& all = kept();
    std::deque<KeptBlock> unmapped;
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        all.most = bytes;
        unmapped = takeBeyondBound(all);
    }
    unmap(unmapped);
}

}  // namespace dbms
