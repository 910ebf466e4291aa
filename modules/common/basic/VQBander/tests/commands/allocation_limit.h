#pragma once
// A machine short of memory for one test: while a limit is set, every
// single allocation of at least that many bytes throws std::bad_alloc.

#include <cstddef>

class CScopedAllocationLimit {
public:
    explicit CScopedAllocationLimit(std::size_t bytes);
    ~CScopedAllocationLimit();
    CScopedAllocationLimit(const CScopedAllocationLimit&) = delete;
    CScopedAllocationLimit& operator=(const CScopedAllocationLimit&) = delete;
};
