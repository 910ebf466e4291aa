#include "app/core/tree/tree_node.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/tree/tree_child_index.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"

namespace {

// in memory a child record holds a real pointer; files use 24-byte records
constexpr int32_t kElementSizes[12] = {1, 1, 3, 4, 4, 8, 4, 1, 2, sizeof(VQNodeRecord), 1, 8};

// What the block holds in memory: a paged float block only its first 65,536.
int64_t memoryCount(int32_t count, bool paged) {
    return paged ? std::min<int64_t>(count, VQ_PAGE_ELEMENTS) : count;
}

// calloc gives a large block fresh zero pages without a clearing pass; a
// block of megabytes asks for huge pages, which fault in hundreds of times
// fewer than small ones (a video frame or a map is written whole at once).
VQBlockHeader* allocateZeroed(int64_t bytes) {
    void* block = std::calloc(1, static_cast<size_t>(bytes));
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (block && static_cast<uint64_t>(bytes) >= 2 * kHuge) {
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(bytes)) & ~(kHuge - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return static_cast<VQBlockHeader*>(block);
}

// An empty block keeps room for one element: the node's only pointer to it
// (the first element) then lies inside the allocation, where leak checkers
// see it, not just past its end.
size_t blockBytes(int32_t kind, int64_t elements) {
    return sizeof(VQBlockHeader) +
           static_cast<size_t>(GetKindSize(kind)) * std::max<int64_t>(elements, 1);
}

void pointAt(VQNodeRecord& node, VQBlockHeader* header, int32_t count) {
    node.v.block.pElements = reinterpret_cast<uint8_t*>(header + 1);
    node.v.block.nCount = count;
}

void becomeEmpty(VQNodeRecord& node) {
    node.nKind = 0;
    std::memset(&node.v, 0, sizeof node.v);
    ++TreeCounters().nAllocFailures;
}

// The tail of the new block's page: elements 65,536 .. count - 1 from the old
// block (its page, copied in the background, or its memory).
bool fillNewPage(VQBlockHeader* oldBlock, bool oldPaged, int32_t oldCount, VQBlockHeader* newBlock,
                 int32_t count) {
    auto& paging = VQPagingStore::Instance();
    const int32_t keep = std::min(oldCount, count);
    if (keep <= VQ_PAGE_ELEMENTS) return true;
    if (oldPaged) return paging.CopyPage(oldBlock, newBlock, keep);
    const auto* floats = reinterpret_cast<const float*>(oldBlock + 1);
    return paging.WriteTail(newBlock, VQ_PAGE_ELEMENTS, keep - VQ_PAGE_ELEMENTS,
                            floats + VQ_PAGE_ELEMENTS);
}

// Reads the old page's tail into a block that holds everything in memory.
void readPageIntoMemory(VQBlockHeader* pageOwner, VQBlockHeader* target, int32_t keep) {
    if (keep <= VQ_PAGE_ELEMENTS) return;
    auto* floats = reinterpret_cast<float*>(target + 1);
    VQPagingStore::Instance().ReadTail(pageOwner, VQ_PAGE_ELEMENTS, keep - VQ_PAGE_ELEMENTS,
                                       floats + VQ_PAGE_ELEMENTS);
}

// Copy on write: the node gets a new private block; the old one loses this owner.
bool copyBlock(VQNodeRecord& node, VQBlockHeader* old, int32_t kind, int32_t oldCount,
               int32_t count, bool oldPaged, bool newPaged) {
    const int64_t oldMem = memoryCount(oldCount, oldPaged);
    const int64_t newMem = memoryCount(count, newPaged);
    VQBlockHeader* fresh = allocateZeroed(blockBytes(kind, newMem));
    if (!fresh) return false;
    std::memcpy(fresh + 1, old + 1,
                static_cast<size_t>(GetKindSize(kind)) * std::min(oldMem, newMem));
    auto& paging = VQPagingStore::Instance();
    if (newPaged) {
        paging.Register(fresh, count);
        if (!fillNewPage(old, oldPaged, oldCount, fresh, count)) {
            // no page file: the copy is kept whole in memory
            paging.Drop(fresh);
            std::free(fresh);
            return copyBlock(node, old, kind, oldCount, count, oldPaged, false);
        }
    } else if (oldPaged) {
        readPageIntoMemory(old, fresh, std::min(oldCount, count));
    }
    if (kind == VQ_BRANCH) {
        // the children records now exist twice: each child block gains an owner
        auto* children = reinterpret_cast<VQNodeRecord*>(fresh + 1);
        for (int64_t i = 0; i < std::min(oldMem, newMem); ++i) AddRef(children[i], 0);
    }
    --old->nShare;
    if (old->nShare < 0 && kind == VQ_BRANCH) {
        // orphaned while accessed: its children records give their owners back now
        auto* children = reinterpret_cast<VQNodeRecord*>(old + 1);
        for (int64_t i = 0; i < oldMem; ++i) Clear(children[i]);
    }
    if (old->nShare < 0 && old->nAccess == 0) FreeBlock(old);
    pointAt(node, fresh, count);
    return true;
}

// An unpaged block that is to become paged: its page is registered and gets
// the elements beyond the first page; false (and no page) when that fails.
bool startPage(VQBlockHeader* block, int32_t oldCount, int32_t count) {
    auto& paging = VQPagingStore::Instance();
    paging.Register(block, count);
    if (fillNewPage(block, false, oldCount, block, count)) return true;
    paging.Drop(block);
    return false;
}

// The block is private: resize it where it lies.
bool resizeBlock(VQNodeRecord& node, VQBlockHeader* old, int32_t kind, int32_t oldCount,
                 int32_t count, bool oldPaged, bool wantPaged) {
    auto& paging = VQPagingStore::Instance();
    // without a page file for its tail the block stays whole in memory
    const bool newPaged = wantPaged && (oldPaged || startPage(old, oldCount, count));
    const int64_t oldMem = memoryCount(oldCount, oldPaged);
    const int64_t newMem = memoryCount(count, newPaged);
    if (oldPaged && newPaged) paging.SetCount(old, count);
    VQBlockHeader* grown = old;
    if (newMem != oldMem || oldPaged != newPaged) {
        grown = static_cast<VQBlockHeader*>(std::realloc(old, blockBytes(kind, newMem)));
        if (!grown) {
            if (!oldPaged && newPaged) paging.Drop(old);
            return false;
        }
        if (newMem > oldMem) {
            std::memset(reinterpret_cast<uint8_t*>(grown + 1) + GetKindSize(kind) * oldMem, 0,
                        static_cast<size_t>(GetKindSize(kind)) * (newMem - oldMem));
        }
    }
    // The page store knows the block by its address; the old address is only
    // a key there, never read through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    if (oldPaged || newPaged) paging.Move(old, grown);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    if (oldPaged && !newPaged) {
        readPageIntoMemory(grown, grown, std::min(oldCount, count));
        paging.Drop(grown);
    }
    pointAt(node, grown, count);
    // the callers set the keys of new children afterwards
    if (kind == VQ_BRANCH && count != oldCount) DropChildIndex(grown);
    return true;
}

}  // namespace

int32_t GetKindSize(int32_t kindWord) {
    const int32_t kind = kindWord & VQ_KIND_MASK;
    return kind < 12 ? kElementSizes[kind] : 1;
}

void SetKind(VQNodeRecord& node, int32_t kindWord) {
    if ((kindWord & 0x10FF) == (node.nKind & 0x10FF)) return;
    Clear(node);
    node.nKind = kindWord;
}

void Clear(VQNodeRecord& node) {
    if (node.IsBranch() && node.HasBlock()) NoteShapeChange();  // its children go
    if (VQBlockHeader* header = BlockHeaderOf(node)) {
        if (header->nShare > 0) {
            --header->nShare;
        } else {
            header->nShare = -1;
            if (node.IsBranch()) {
                VQNodeRecord* children = node.Children();
                const int64_t n = memoryCount(node.v.block.nCount, false);
                for (int64_t i = 0; i < n; ++i) Clear(children[i]);
            }
            if (header->nAccess == 0) FreeBlock(header);
        }
    }
    node.nKind = 0;
    node.nReserved = 0;
    std::memset(&node.v, 0, sizeof node.v);
}

void AddRef(VQNodeRecord& node, int which) {
    VQBlockHeader* header = BlockHeaderOf(node);
    if (!header) return;
    // a branch shared or accessed is no longer private: writers walk it anew
    if (node.IsBranch()) NoteShapeChange();
    if (which == 0)
        ++header->nShare;
    else
        ++header->nAccess;
}

void FreeBlock(VQBlockHeader* header) {
    DropChildIndex(header);
    VQPagingStore::Instance().Drop(header);
    std::free(header);
}

bool AllocateBlock(VQNodeRecord& node, int32_t kind, int32_t count, int32_t code) {
    kind &= VQ_KIND_MASK;
    SetKind(node, kind | VQ_BLOCK_FLAG);
    VQBlockHeader* old = BlockHeaderOf(node);
    const int32_t oldCount = old ? node.v.block.nCount : 0;
    if (count < 0) count = oldCount;
    // the common case of every writer's path walk: already private, same size,
    // and too small to be paged
    if (old && old->nShare == 0 && old->nAccess == 0 && count == oldCount &&
        (kind != VQ_FLOAT || count <= VQ_PAGE_ELEMENTS))
        return true;
    if (kind == VQ_BRANCH) NoteShapeChange();  // the children may move
    auto& paging = VQPagingStore::Instance();
    const bool oldPaged = old && paging.IsPaged(old);
    // a block becomes paged only where a page file can be made for its tail
    const bool newPaged = kind == VQ_FLOAT && count > VQ_PAGE_ELEMENTS && IsPagingCode(code) &&
                          (oldPaged || paging.CanMakePageFiles());
    bool ok = true;
    if (old) {
        const bool shared = old->nShare != 0 || old->nAccess != 0;
        if (!shared && count == oldCount && oldPaged == newPaged) return true;
        if (!shared) {
            // a private block that cannot be resized stays as it was, with
            // its count and elements; only the failure is counted
            if (resizeBlock(node, old, kind, oldCount, count, oldPaged, newPaged)) return true;
            ++TreeCounters().nAllocFailures;
            return false;
        }
        ok = copyBlock(node, old, kind, oldCount, count, oldPaged, newPaged);
    } else {
        VQBlockHeader* fresh = allocateZeroed(blockBytes(kind, memoryCount(count, newPaged)));
        ok = fresh != nullptr;
        if (ok) {
            if (newPaged) paging.Register(fresh, count);
            pointAt(node, fresh, count);
        }
    }
    if (!ok) {
        Clear(node);  // a failed copy gives the shared block back to its other owners
        becomeEmpty(node);
    }
    return ok;
}

bool GrowBranch(VQNodeRecord& node, int32_t count) {
    VQBlockHeader* old = BlockHeaderOf(node);
    const int32_t oldCount = old ? node.v.block.nCount : 0;
    if (old && (old->nShare != 0 || old->nAccess != 0))
        return AllocateBlock(node, VQ_BRANCH, count, 0);
    if (count <= oldCount) return true;
    const size_t bytes = blockBytes(VQ_BRANCH, count);
    auto* grown =
        static_cast<VQBlockHeader*>(old ? std::realloc(old, bytes) : std::calloc(1, bytes));
    if (!grown) {
        ++TreeCounters().nAllocFailures;
        return false;
    }
    if (old && grown != old) NoteShapeChange();  // the children moved
    auto* children = reinterpret_cast<VQNodeRecord*>(grown + 1);
    std::memset(static_cast<void*>(children + oldCount), 0,
                sizeof(VQNodeRecord) * static_cast<size_t>(count - oldCount));
    node.nKind = VQ_BRANCH | VQ_BLOCK_FLAG;
    pointAt(node, grown, count);
    return true;
}
