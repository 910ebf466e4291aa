#pragma once
// A memory provider a caller may hand to a numeric service so that the
// service takes its work area from the caller instead of the heap.

#include <cstddef>

class IVQAllocator {
public:
    // A block of at least bytes bytes, owned by the provider; null when none.
    virtual void* Allocate(size_t bytes) = 0;

protected:
    ~IVQAllocator() = default;
};
