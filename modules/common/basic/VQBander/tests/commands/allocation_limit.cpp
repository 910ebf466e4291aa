// The program's allocation functions for this test program: plain malloc and
// free (every form, so that a sanitizer sees one kind of block), refusing
// large blocks while a limit is set.

#include "modules/common/basic/VQBander/tests/commands/allocation_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_Limit{0};  // 0: no limit

void* Allocate(std::size_t size) {
    const std::size_t limit = g_Limit.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) return nullptr;
    return std::malloc(size ? size : 1);
}

}  // namespace

CScopedAllocationLimit::CScopedAllocationLimit(std::size_t bytes) {
    g_Limit = bytes;
}
CScopedAllocationLimit::~CScopedAllocationLimit() {
    g_Limit = 0;
}

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
