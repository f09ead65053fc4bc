// Uninitialized: room for values that are all written before they are
// read, taken without the zeroing make_unique does, so that only the
// pages written to become resident.
#pragma once

#include <cstddef>
#include <memory>

namespace dbms {

// Room for n values, left unwritten (the WebAssembly build's library has
// no make_unique_for_overwrite).
template <typename T>
std::unique_ptr<T[]> uninitialized(size_t n) {
    return std::unique_ptr<T[]>(new T[n]);  // NOLINT(modernize-make-unique)
}

}  // namespace dbms
