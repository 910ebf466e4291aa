#pragma once
// The paging store: float blocks of more than 65,536 elements allocated or
// edited with a paging code keep elements 0..65,535 in memory and the rest
// (the tail) in a page file, where element k lies at base + 4 * k. A page is
// private (a temporary file, removed with the page) or borrowed (the data file
// it was read from, opened a second time; copied to a private file before the
// first write). Its own lock guards the page table; tail transfers use
// positioned I/O, so line access may run without the tree lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/core/tree/tree_node.h"

class VQPagingStore {
public:
    static VQPagingStore& Instance();

    bool IsPaged(const VQBlockHeader* block) const;
    size_t PageCount() const;

    // A block that became paged; its page file is made on first write.
    void Register(VQBlockHeader* block, int32_t count);
    // A page living in an existing file from byte base (element k at base + 4k).
    bool RegisterBorrowed(VQBlockHeader* block, int32_t count, const std::string& file,
                          int64_t base);
    // realloc moved the block: its page follows.
    void Move(VQBlockHeader* from, VQBlockHeader* to);
    // The block's count changed; the page forgets elements beyond it.
    void SetCount(VQBlockHeader* block, int32_t count);
    // Forgets the page (a private page file goes with it).
    void Drop(VQBlockHeader* block);

    // Elements first .. first + n - 1, all at or beyond 65,536. Never-written
    // elements read as 0. False on an I/O error (the buffer is then zeroed).
    bool ReadTail(const VQBlockHeader* block, int64_t first, int64_t n, float* out) const;
    bool WriteTail(VQBlockHeader* block, int64_t first, int64_t n, const float* in);
    // Copies the tail of one page into another block's page (up to count elements).
    bool CopyTail(const VQBlockHeader* from, VQBlockHeader* to, int32_t count);

    // Every page borrowed from this file moves to a private file (before the
    // file is written).
    void UnborrowFile(const std::string& file);

    // A second handle on the page's file and the byte of element 65,536 in it
    // (-1 when the page has no file yet: its tail is all zeros).
    int DuplicateTail(const VQBlockHeader* block, int64_t& tailPosition) const;

    // Test support: forgets every page (only when no tree holds a paged block).
    void ResetForTests();
    // Test support: the name of the file a page lives in ("" when private or none).
    std::string BorrowedFile(const VQBlockHeader* block) const;
    bool HasPageFile(const VQBlockHeader* block) const;

private:
    struct Page {
        int fd = -1;
        bool borrowed = false;
        std::string file;  // borrowed pages only
        int32_t count = 0;
        int64_t base = 0;
        ~Page();
    };
    using PagePtr = std::shared_ptr<Page>;

    PagePtr find(const VQBlockHeader* block) const;
    bool makePrivate(const PagePtr& page);

    mutable std::mutex m_lock;
    std::atomic<size_t> m_nPages{0};  // lets IsPaged answer without the lock when nothing is paged
    std::unordered_map<const VQBlockHeader*, PagePtr> m_pages;
};
