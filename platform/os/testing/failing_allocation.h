#pragma once
// This test program's operator new, for tests of what code does when memory
// runs out. Include it in exactly one source of a program. While a size is
// set, allocations of that size let `passing` through and the next one fails
// (std::bad_alloc, or null from the no-throw form); the size is then cleared.
// The array forms count as the plain ones.
// Any thread's allocation counts. The plain and the no-throw forms allocate
// with malloc and free with free.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kestrola::testing {

inline std::atomic<std::size_t> failingAllocationSize{0};
inline std::atomic<int> passingAllocations{0};

// Fails the allocation of `size` that comes after `passing` others of it.
inline void FailAllocation(std::size_t size, int passing = 0) {
    passingAllocations = passing;
    failingAllocationSize = size;
}

// Whether the failure set last has happened; no failure is set afterwards.
inline bool AllocationFailed() {
    const bool failed = failingAllocationSize.load() == 0;
    failingAllocationSize = 0;
    return failed;
}

inline bool AllocationFailsNow(std::size_t size) {
    if (size == 0 || size != failingAllocationSize.load()) return false;
    if (passingAllocations.fetch_sub(1) > 0) return false;
    failingAllocationSize = 0;
    return true;
}

}  // namespace kestrola::testing

// The compiler, which takes operator new for its own, would call the pair's
// malloc and free a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (kestrola::testing::AllocationFailsNow(size)) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// The array forms go through the plain ones: a sanitizer's own array forms
// would not see the failure set.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop
