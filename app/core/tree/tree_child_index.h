#pragma once
// Key index of a branch's children: a small open-addressed table from a key to
// the position of the first child holding it, kept beside the children block
// (its header points at it). Branches with few children are scanned instead.
//
// The index is a cache of the children's keys: whoever changes keys or
// positions in place drops it (DropChildIndex) or notes the one child added at
// the end (NoteChildAppended); a new or copied block starts without one.
// Readers that hold the tree lock shared may build a missing index: it is
// published with one compare-and-swap, so concurrent readers never see half
// of one. Dropping and noting need the tree lock for exclusive use.

#include <cstdint>

#include "app/core/tree/tree_node.h"

// Branches with fewer children are searched by a plain scan.
inline constexpr int32_t VQ_CHILD_INDEX_FROM = 8;

// Position of the first child of the branch whose key is key (a key, not a
// position), or the child count when there is none.
int32_t FindChild(const VQNodeRecord& branch, int32_t key);

// Forgets the index of the block (after keys or positions changed in place).
void DropChildIndex(VQBlockHeader* header);
inline void DropChildIndex(const VQNodeRecord& branch) {
    if (branch.IsBranch()) DropChildIndex(BlockHeaderOf(branch));
}

// The branch's last child was just added with a key no earlier child has.
void NoteChildAppended(const VQNodeRecord& branch);

// Test support: whether the branch's index (if it has one) answers exactly as
// a scan of its children would, for every key the children hold.
bool ChildIndexAgrees(const VQNodeRecord& branch);
// Test support: whether the branch currently has an index.
bool HasChildIndex(const VQNodeRecord& branch);
