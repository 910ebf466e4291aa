// Block access: callers get the block's elements themselves and give the
// access back with VQT_RELEASE_BLOCK and the same access code.
#include "app/core/tree/tree_child_index.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"

namespace {

bool mayAllocateKind(int32_t kind) {
    return (kind >= VQ_GRAY && kind <= VQ_FLOAT) || kind == VQ_BYTES || kind == VQ_PAIR;
}

bool allocate(VQOpContext& op, VQNodeRecord& node) {
    const int32_t kind = op.inOut ? (*static_cast<const int32_t*>(op.inOut) & VQ_KIND_MASK) : 0;
    const int32_t count = op.second ? *static_cast<const int32_t*>(op.second) : 0;
    if (count == -1) return false;
    if (op.code == VQT_NEW_BLOCK) {
        if (count <= 0) return false;
        if (count > VQ_BLOCK_ELEMENTS_MAX) {
            ++TreeCounters().nAllocFailures;
            return false;
        }
    }
    if (count < 0 || !mayAllocateKind(kind)) return false;
    return AllocateBlock(node, kind, count, op.code);
}

}  // namespace

int32_t RunBlockAccess(VQOpContext& op) {
    VQNodeRecord& node = *op.where.pNode;
    if (op.code == VQT_GET_BLOCK_SIZE) return node.Count();
    auto** blockPlace = static_cast<void**>(op.options);
    if (blockPlace) *blockPlace = nullptr;
    if (op.code == VQT_NEW_BLOCK || op.code == VQT_NEW_BLOCK_PAGED) {
        if (!allocate(op, node)) return 0;
        op.changed = true;
    }
    if (op.inOut) *static_cast<int32_t*>(op.inOut) = node.nKind;
    const bool unshare = op.code == VQT_EDIT_BLOCK || op.code == VQT_EDIT_BLOCK_PAGED ||
                         op.code == VQT_EDIT_BLOCK_PAGED2;
    if (unshare && node.HasBlock()) AllocateBlock(node, node.Kind(), -1, op.code);
    if (!node.HasBlock() || node.v.block.nCount == 0) return 0;
    if (!blockPlace) return node.v.block.nCount;
    const bool pageIn =
        op.code == VQT_GET_BLOCK || op.code == VQT_NEW_BLOCK || op.code == VQT_EDIT_BLOCK;
    if (pageIn && VQPagingStore::Instance().IsPaged(BlockHeaderOf(node))) {
        if (!AllocateBlock(node, node.Kind(), -1, op.code)) return 0;
    }
    AddRef(node, 1);
    // the caller may change children in place: their keys are searched again
    if (IsWritingAccess(op.code)) DropChildIndex(node);
    *blockPlace = node.v.block.pElements;
    return node.v.block.nCount;
}

int32_t ReleaseBlock(CVQTree& tree, const CVQVar& path, void* block, int32_t accessCode) {
    if (!block) return 0;
    auto* elements = static_cast<uint8_t*>(block);
    VQBlockHeader* header = BlockHeaderOf(elements);
    --header->nAccess;
    if (header->nAccess <= 0 && header->nShare < 0) {
        FreeBlock(header);
        return 0;
    }
    if (!IsWritingAccess(accessCode)) return 0;
    DropChildIndex(header);
    VQResolution where;
    const bool held = tree.Resolve(path, false, VQT_RELEASE_BLOCK, where) &&
                      where.pNode->HasBlock() && where.pNode->v.block.pElements == elements;
    // children a caller may have changed in place (a branch's, or a block no
    // longer known as this node's): paths may now lead elsewhere
    if (!held || where.pNode->IsBranch()) NoteShapeChange();
    if (held) tree.RenewStamps(path, where, path.m_nCount);
    return 0;
}
