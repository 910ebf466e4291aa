#pragma once
// Nodes and value blocks of the data tree.
//
// A node record holds small values inline; larger ones live in a block: a
// 16-byte header (share count, access count, a branch's child index) followed
// by the elements. Blocks
// are shared between copies and copied on write. In memory the record holds a
// real pointer; the 24-byte file form is written field by field (tree_files).
// Everything here runs under the tree lock (tree_state.h); value readers
// walk branches and read numbers without it while no holder may change the
// shape.

#include <cstddef>
#include <cstdint>

#include "sdk/vq_tree.h"

struct VQChildIndex;

struct VQBlockHeader {
    int32_t nShare;   // owners beyond the first; -1 = orphaned (freed by the last access release)
    int32_t nAccess;  // open accesses (block pointers handed out)
    VQChildIndex* pIndex;  // a branch's key index, made on demand (tree_child_index.h)
};

struct VQBlockRef {
    uint8_t* pElements;  // just behind the header
    int32_t nCount;      // for a text the count includes the terminator; for a branch the children
};

union VQNodeValue {
    int32_t nValue;
    double dValue;
    float aPair[2];
    char szText[8];       // at most 7 characters and the terminator
    char16_t szWText[4];  // at most 3 characters and the terminator
    VQBlockRef block;     // with VQ_BLOCK_FLAG
    uint8_t aRaw[16];
};

struct VQNodeRecord {
    int32_t nKind = 0;  // VQKind in the low byte, VQ_BLOCK_FLAG, in files maybe VQ_PART_FLAG
    int32_t nStamp = 0;
    int32_t nKey = 0;
    int32_t nReserved = 0;
    VQNodeValue v{};

    int32_t Kind() const { return nKind & VQ_KIND_MASK; }
    bool HasBlock() const { return (nKind & VQ_BLOCK_FLAG) && v.block.pElements; }
    int32_t Count() const { return HasBlock() ? v.block.nCount : 0; }
    bool IsBranch() const { return Kind() == VQ_BRANCH; }
    // Children of a branch (null when it has none).
    VQNodeRecord* Children() const {
        return HasBlock() && IsBranch() ? reinterpret_cast<VQNodeRecord*>(v.block.pElements)
                                        : nullptr;
    }
    int32_t ChildCount() const { return Children() ? v.block.nCount : 0; }
};

// Kinds that never hold anything but inline values.
inline constexpr int32_t VQ_BLOCK_ELEMENTS_MAX = 0x0F000000;
inline constexpr int32_t VQ_PAGE_ELEMENTS = 65536;  // float elements kept in memory when paged

inline VQBlockHeader* BlockHeaderOf(const uint8_t* elements) {
    return reinterpret_cast<VQBlockHeader*>(const_cast<uint8_t*>(elements) - sizeof(VQBlockHeader));
}
inline VQBlockHeader* BlockHeaderOf(const VQNodeRecord& node) {
    return node.HasBlock() ? BlockHeaderOf(node.v.block.pElements) : nullptr;
}

// Element size in memory of a kind word (the low byte decides; unknown kinds
// give 1). A branch's element is a child record.
int32_t GetKindSize(int32_t kindWord);

// Clears the node when (kindWord AND 0x10FF) differs from its own, then sets it.
void SetKind(VQNodeRecord& node, int32_t kindWord);

// Drops the node's value and sub-tree; key and stamp stay.
void Clear(VQNodeRecord& node);

// which = 0: one more owner of the block; which = 1: one more access.
void AddRef(VQNodeRecord& node, int which);

// Gives the node a private block of count elements (-1 keeps the count) of the
// kind, copying on write; code is the tree operation (decides about paging).
// False when memory ran out: the node is then empty.
bool AllocateBlock(VQNodeRecord& node, int32_t kind, int32_t count, int32_t code);

// Enlarges a private branch to count children (new ones zeroed). Without
// memory the branch stays as it was and the allocation-failure count goes up.
bool GrowBranch(VQNodeRecord& node, int32_t count);

// Frees a block whose owners and accesses are gone (also forgets its page).
void FreeBlock(VQBlockHeader* header);

// Paging codes keep large float blocks' tails in a page file.
inline bool IsPagingCode(int32_t code) {
    return code == VQT_GET_BLOCK_PAGED || code == VQT_NEW_BLOCK_PAGED ||
           code == VQT_EDIT_BLOCK_PAGED || code == VQT_EDIT_BLOCK_PAGED2 ||
           code == VQT_ACCESS_BLOCK_PAGED_W;
}
inline bool IsWritingAccess(int32_t code) {
    return code == VQT_NEW_BLOCK || code == VQT_EDIT_BLOCK || code == VQT_NEW_BLOCK_PAGED ||
           code == VQT_EDIT_BLOCK_PAGED || code == VQT_EDIT_BLOCK_PAGED2 ||
           code == VQT_ACCESS_BLOCK_PAGED_W;
}
