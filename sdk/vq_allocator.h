#pragma once
// A memory provider a caller may hand to a numeric service so that the
// service takes its work area from the caller instead of the heap.

#include <cstddef>
#include <cstdlib>

class IVQAllocator {
public:
    // A block of at least bytes bytes, owned by the provider; null when none.
    virtual void* Allocate(size_t bytes) = 0;

protected:
    ~IVQAllocator() = default;
};

// The grow-only work block a module hands to the root's polynomial fit, so
// that the passes of one fit reuse one block: a request not larger than the
// block held gets that block, a larger one grows it to exactly that size.
// When growing fails the block is released and the answer is null. The
// block goes with the allocator.
class CVQAllocator final : public IVQAllocator {
public:
    CVQAllocator() = default;
    CVQAllocator(const CVQAllocator&) = delete;
    CVQAllocator& operator=(const CVQAllocator&) = delete;
    ~CVQAllocator() { std::free(m_pBlock); }

    void* Allocate(size_t bytes) override {
        if (m_pBlock && bytes <= m_nSize) return m_pBlock;
        void* grown = std::realloc(m_pBlock, bytes ? bytes : 1);
        if (!grown) {
            std::free(m_pBlock);
            m_pBlock = nullptr;
            m_nSize = 0;
            return nullptr;
        }
        m_pBlock = grown;
        m_nSize = bytes;
        return m_pBlock;
    }
    size_t Size() const { return m_nSize; }

private:
    void* m_pBlock = nullptr;
    size_t m_nSize = 0;
};
