#pragma once
// Key index of a branch's children: a small open-addressed table from a key to
// the position of the first child holding it, kept beside the children block
// (its header points at it). Branches with few children are scanned instead.
//
// The index is a cache of the children's keys: whoever changes keys or
// positions in place drops it (DropChildIndex) or notes the one child added at
// the end (NoteChildAppended); a new or copied block starts without one.
// Readers that hold the tree lock shared, and value readers (tree_state.h),
// may build a missing index: it is published with one compare-and-swap, so
// concurrent readers never see half of one. Dropping and noting need the
// tree lock for exclusive use.

#include <atomic>
#include <cstdint>

#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_state.h"

// Branches with fewer children are searched by a plain scan.
inline constexpr int32_t VQ_CHILD_INDEX_FROM = 8;

struct VQChildIndex {
    struct Slot {
        int32_t nKey;
        int32_t nPosition;  // -1: free
    };
    uint32_t nShift;    // 32 - log2(slots)
    uint32_t nMask;     // slots - 1
    int32_t nUsed;      // keys held
    int32_t nChildren;  // children covered: positions 0 .. nChildren - 1
    Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* Slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    uint32_t FirstSlot(int32_t key) const {
        return (static_cast<uint32_t>(key) * 0x9E3779B9u) >> nShift;
    }
};

// The search when the children have no usable index yet (makes one).
int32_t FindChildSlow(const VQNodeRecord* children, int32_t count, int32_t key);

// Position of the first of the children (a branch's block of count records)
// whose key is key (a key, not a position), or count when there is none.
inline int32_t FindChildIn(const VQNodeRecord* children, int32_t count, int32_t key) {
    if (count < VQ_CHILD_INDEX_FROM) {
        int32_t position = 0;
        while (position < count && children[position].nKey != key) ++position;
        return position;
    }
    VQBlockHeader* header = BlockHeaderOf(reinterpret_cast<const uint8_t*>(children));
    const VQChildIndex* index =
        std::atomic_ref<VQChildIndex*>(header->pIndex).load(std::memory_order_acquire);
    if (!index || index->nChildren != count) return FindChildSlow(children, count, key);
    const VQChildIndex::Slot* slots = index->Slots();
    for (uint32_t s = index->FirstSlot(key);; s = (s + 1) & index->nMask) {
        // a free slot holds key 0, which is a position and never searched for
        if (slots[s].nKey == key) return slots[s].nPosition;
        if (slots[s].nPosition < 0) return count;
    }
}

// The same for a branch (its child count when none has the key).
inline int32_t FindChild(const VQNodeRecord& branch, int32_t key) {
    return FindChildIn(branch.Children(), branch.ChildCount(), key);
}

// Forgets the index of the block (after keys or positions changed in place).
void DropChildIndex(VQBlockHeader* header);
// Also a change of shape (tree_path_cache.h): paths may now lead elsewhere.
inline void DropChildIndex(const VQNodeRecord& branch) {
    if (!branch.IsBranch()) return;
    NoteShapeChange();
    DropChildIndex(BlockHeaderOf(branch));
}

// The branch's last child was just added with a key no earlier child has.
void NoteChildAppended(const VQNodeRecord& branch);

// Test support: whether the branch's index (if it has one) answers exactly as
// a scan of its children would, for every key the children hold.
bool ChildIndexAgrees(const VQNodeRecord& branch);
// Test support: whether the branch currently has an index.
bool HasChildIndex(const VQNodeRecord& branch);
