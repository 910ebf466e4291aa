// Operations on a node's place in the tree: copy, remove, move, re-key.
#include <algorithm>
#include <cstring>

#include "app/core/tree/tree_child_index.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"

namespace {

bool isAncestorOrSelf(const VQNodeRecord* node, const VQResolution& where, int32_t levels) {
    for (int32_t i = 0; i < levels; ++i)
        if (where.aLevels[i] == node) return true;
    return false;
}

int32_t copyNode(VQOpContext& op) {
    const auto* sourcePath = static_cast<const CVQVar*>(op.inOut);
    VQNodeRecord& target = *op.where.pNode;
    auto* sourceTree = sourcePath ? dynamic_cast<CVQTree*>(sourcePath->m_pTree) : nullptr;
    VQResolution from;
    const bool found = sourceTree && sourceTree->Resolve(*sourcePath, false, VQT_COPY, from);
    const bool keepKey = !op.options || *static_cast<const int32_t*>(op.options) == 0;
    if (!found) {
        op.changed = target.nKind != 0 || target.HasBlock();
        Clear(target);
        return 0;
    }
    VQNodeRecord copy = *from.pNode;
    // The reference is taken before Clear(target): the source may be the target itself or lie
    // beneath it, and clearing could then release the block this copy still points to.
    AddRef(copy, 0);
    const bool intoItself =
        from.pNode != &target && isAncestorOrSelf(from.pNode, op.where, op.path.m_nCount);
    if (intoItself && copy.HasBlock()) {
        // the copy would contain itself: snapshot the source's own block first
        if (!AllocateBlock(copy, copy.Kind(), -1, 0)) copy = VQNodeRecord{};
    }
    // The assignment below overwrites the whole record, so the old key is put back unless a
    // non-zero options word asks for the source's. Only a differing key makes the parent's index
    // stale.
    const int32_t key = target.nKey;
    Clear(target);
    target = copy;
    if (keepKey) target.nKey = key;
    if (target.nKey != key && op.where.pParent) DropChildIndex(*op.where.pParent);
    op.changed = true;
    return 0;
}

int32_t removeNodes(VQOpContext& op) {
    VQResolution where;
    if (!op.tree.Resolve(op.path, true, VQT_REMOVE, where) || !where.pParent) {
        // the root itself: only its value can go
        if (op.path.m_nCount == 0) {
            Clear(op.tree.RootNode());
            op.changed = true;
        }
        return 0;
    }
    op.where = where;
    VQNodeRecord& parent = *where.pParent;
    const int32_t position = where.nPosition;
    const int32_t children = parent.ChildCount();
    Clear(*where.pNode);
    op.changed = true;
    // No count means one node, 0 clears the node but leaves it in place, a negative count runs to
    // the last sibling. With 10 children and position 7, both -1 and 5 become 3.
    int32_t n = op.inOut ? *static_cast<const int32_t*>(op.inOut) : 1;
    if (n == 0) return 0;
    if (n < 0) n = children - position;
    n = std::clamp(n, 1, children - position);
    VQNodeRecord* list = parent.Children();
    for (int32_t i = position + 1; i < position + n; ++i) Clear(list[i]);
    // The records move as raw bytes, so no reference is counted anew; the vacated tail is zeroed,
    // or two records would claim one block. Removing 2 of 10 at position 7 moves record 9 to 7,
    // zeroes 8 and 9 and leaves 8 children.
    std::memmove(static_cast<void*>(list + position), list + position + n,
                 sizeof(VQNodeRecord) * static_cast<size_t>(children - position - n));
    std::memset(static_cast<void*>(list + children - n), 0,
                sizeof(VQNodeRecord) * static_cast<size_t>(n));
    DropChildIndex(parent);
    AllocateBlock(parent, VQ_BRANCH, children - n, 0);
    return 0;
}

int32_t moveNode(VQOpContext& op) {
    VQResolution where;
    if (!op.tree.Resolve(op.path, true, VQT_MOVE, where) || !where.pParent) return 0;
    VQNodeRecord* list = where.pParent->Children();
    const int32_t count = where.pParent->ChildCount();
    const int32_t offset = op.inOut ? *static_cast<const int32_t*>(op.inOut) : 0;
    // 64 bits keep position plus offset from overflowing before the clamp. The two nodes trade
    // places and those between stay: with 5 children, position 1 and offset 10 give 11, clamped to
    // 4, so 1 and 4 are swapped.
    const int64_t wanted = static_cast<int64_t>(where.nPosition) + offset;
    const int32_t target = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, count - 1));
    if (target == where.nPosition) return 0;
    std::swap(list[target], list[where.nPosition]);
    DropChildIndex(*where.pParent);
    op.where = where;
    op.changed = true;
    return 0;
}

int32_t setKey(VQOpContext& op) {
    VQResolution where;
    if (!op.tree.Resolve(op.path, true, VQT_SET_KEY, where)) return 0;
    // Without a key word the key stays, yet a change is still reported. Siblings are not compared
    // here, so one key may occur twice.
    if (op.inOut) where.pNode->nKey = *static_cast<const int32_t*>(op.inOut);
    if (where.pParent) DropChildIndex(*where.pParent);
    op.where = where;
    op.changed = true;
    return 0;
}

}  // namespace

int32_t RunStructureOperation(VQOpContext& op) {
    switch (op.code) {
        case VQT_COPY:
            return copyNode(op);
        case VQT_REMOVE:
            return removeNodes(op);
        case VQT_MOVE:
            return moveNode(op);
        case VQT_SET_KEY:
            return setKey(op);
        default:
            return 0;
    }
}
