#pragma once
// The paging store: float blocks of more than 65,536 elements allocated or
// edited with a paging code keep elements 0..65,535 in memory and the rest
// (the tail) in a page file, where element k lies at base + 4 * k. A page is
// private (a temporary file, removed with the page) or borrowed (the data file
// it was read from, opened a second time; copied to a private file before the
// first write). Its own lock guards the page table; tail transfers use
// positioned I/O, so line access may run without the tree lock. A page's fd,
// base and borrowed change only under its change mutex, its io lock held
// exclusively and the store's lock together (in that order), so holding any
// one of them keeps them still: each transfer holds io shared across its I/O
// and never meets a descriptor being closed or reused.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_storage.h"

class VQPagingStore {
public:
    static VQPagingStore& Instance();

    bool IsPaged(const VQBlockHeader* block) const;
    size_t PageCount() const;

    // Whether page files can be made at all (the temporary folder is usable).
    bool CanMakePageFiles() const;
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
    // Copy on write of a paged block: the new block's page gets a private file
    // that the "Copy" worker fills with the old page's tail (up to count
    // elements) in the background. Readers of the new page wait until the copy
    // has passed what they read; writers of either page until it is done.
    // False when no page file could be made.
    bool CopyPage(const VQBlockHeader* from, VQBlockHeader* to, int32_t count);

    // Every page borrowed from this file moves to a private file (before the
    // file is written). False when one could not: the file must stay as it is.
    bool UnborrowFile(const std::string& file);

    // A second handle on the page's file and the byte of element 65,536 in it
    // (-1 when the page has no file yet: its tail is all zeros). heldBytes, when
    // given, gets how many bytes from there on belong to the block at most
    // (those beyond are zeros).
    int DuplicateTail(const VQBlockHeader* block, int64_t& tailPosition,
                      int64_t* heldBytes = nullptr) const;

    // Part files: whether the page lives in that very file (same inode), and
    // moving a page into a file that now holds its whole array (element k at
    // byte 4k); the page's earlier file is let go.
    bool LivesIn(const VQBlockHeader* block, dev_t device, ino_t inode) const;
    bool MoveToFile(VQBlockHeader* block, const std::string& file);
    // Pages borrowed from a file of that name that has since been replaced keep
    // their open handle but no longer answer to the name.
    void ForgetReplacedFile(const std::string& file, dev_t device, ino_t inode);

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
        // Elements below this the page's file holds for the block: a borrowed
        // file goes on with other data past the block's end, which a grown
        // block reads as zeros. Unbounded for a private page file.
        int64_t held = INT64_MAX;
        VQBackgroundCopyPtr incoming;  // the background copy that fills this page
        std::vector<std::weak_ptr<VQBackgroundCopy>> outgoing;  // copies reading from it
        std::mutex change;     // one change of file at a time (held across a private copy)
        std::shared_mutex io;  // shared by each transfer, exclusive while the file changes
        ~Page();
    };
    using PagePtr = std::shared_ptr<Page>;

    PagePtr find(const VQBlockHeader* block) const;
    bool makePrivate(const PagePtr& page);
    bool isBorrowed(const PagePtr& page) const;
    // Waits until the page's incoming copy has written elements below end.
    static void awaitIncoming(const PagePtr& page, int64_t end);
    // Waits until no background copy writes or reads the page.
    void settle(const PagePtr& page) const;

    mutable std::mutex m_lock;
    std::atomic<size_t> m_nPages{0};  // lets IsPaged answer without the lock when nothing is paged
    std::unordered_map<const VQBlockHeader*, PagePtr> m_pages;
};
