/*
 * Builds, publishes, searches and drops the table that maps a child's key to its first position. A
 * search that finds no table makes one from the children and offers it through the atomic pointer
 * in the block header; a reader that loses that race uses the winner's. Appending extends the
 * table in place, and a table that would grow past half full is dropped so that the next search
 * builds a larger one. When no table can be used, a plain scan answers.
 */
#include "app/core/tree/tree_child_index.h"

#include <atomic>
#include <cstdlib>

namespace {

// Compared as unsigned, so a negative component counts as a key too; only 0 up to VQ_FIRST_KEY - 1
// are positions.
bool isKey(int32_t component) {
    return static_cast<uint32_t>(component) >= static_cast<uint32_t>(VQ_FIRST_KEY);
}

std::atomic_ref<VQChildIndex*> indexOf(VQBlockHeader* header) {
    return std::atomic_ref<VQChildIndex*>(header->pIndex);
}

// Where key sits, or the free slot where it would go.
VQChildIndex::Slot& slotFor(VQChildIndex& index, int32_t key) {
    VQChildIndex::Slot* slots = index.Slots();
    // Linear probing with wrap-around; the loop ends because insertFirst keeps half the slots
    // free.
    uint32_t s = index.FirstSlot(key);
    while (slots[s].nPosition >= 0 && slots[s].nKey != key) s = (s + 1) & index.nMask;
    return slots[s];
}

// False when the table is at half its slots: it is then made again, larger.
bool insertFirst(VQChildIndex& index, int32_t key, int32_t position) {
    VQChildIndex::Slot& slot = slotFor(index, key);
    if (slot.nPosition >= 0) return true;  // an earlier child holds the key
    // With 16 slots the eighth key is still taken and the ninth is refused.
    if (static_cast<uint32_t>(index.nUsed + 1) > (index.nMask + 1) / 2) return false;
    slot.nKey = key;
    slot.nPosition = position;
    ++index.nUsed;
    return true;
}

VQChildIndex* build(const VQNodeRecord* children, int32_t count) {
    // At least three slots per child: 8 children need 24 and get 32, 11 need 33 and get 64.
    // insertFirst thus cannot refuse during a build, and its result is ignored below.
    uint32_t bits = 4;
    while ((1u << bits) < 3u * static_cast<uint32_t>(count)) ++bits;
    const size_t slots = size_t{1} << bits;
    auto* index = static_cast<VQChildIndex*>(
        std::malloc(sizeof(VQChildIndex) + slots * sizeof(VQChildIndex::Slot)));
    if (!index) return nullptr;
    index->nShift = 32 - bits;
    index->nMask = static_cast<uint32_t>(slots - 1);
    index->nUsed = 0;
    index->nChildren = count;
    VQChildIndex::Slot* s = index->Slots();
    for (size_t i = 0; i < slots; ++i) s[i] = {0, -1};
    // Ascending order makes the first of several equal keys win.
    for (int32_t i = 0; i < count; ++i)
        if (isKey(children[i].nKey)) insertFirst(*index, children[i].nKey, i);
    return index;
}

int32_t scan(const VQNodeRecord* children, int32_t count, int32_t key) {
    int32_t position = 0;
    while (position < count && children[position].nKey != key) ++position;
    return position;
}

}  // namespace

int32_t FindChildSlow(const VQNodeRecord* children, int32_t count, int32_t key) {
    VQBlockHeader* header = BlockHeaderOf(reinterpret_cast<const uint8_t*>(children));
    VQChildIndex* index = indexOf(header).load(std::memory_order_acquire);
    if (!index) {
        VQChildIndex* made = build(children, count);
        if (!made) return scan(children, count, key);
        VQChildIndex* none = nullptr;
        // On failure the exchange stores the winner's pointer in none.
        if (indexOf(header).compare_exchange_strong(none, made, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
            index = made;
        } else {
            std::free(made);  // another reader was first
            index = none;
        }
    }
    // The table may cover a different number of children than the caller passes; then the scan
    // answers and the table stays.
    if (index->nChildren != count) return scan(children, count, key);
    const VQChildIndex::Slot& slot = slotFor(*index, key);
    return slot.nPosition >= 0 ? slot.nPosition : count;
}

void DropChildIndex(VQBlockHeader* header) {
    // most blocks have none (every writing block access comes here): a read
    // spares the locked exchange
    if (!header || !indexOf(header).load(std::memory_order_acquire)) return;
    std::free(indexOf(header).exchange(nullptr, std::memory_order_acq_rel));
}

void NoteChildAppended(const VQNodeRecord& branch) {
    VQBlockHeader* header = BlockHeaderOf(branch);
    if (!header) return;
    VQChildIndex* index = indexOf(header).load(std::memory_order_relaxed);
    if (!index) return;
    const VQNodeRecord* children = branch.Children();
    const int32_t count = branch.ChildCount();
    // There are fewer children than the table covers, so it may hold positions past the end.
    if (index->nChildren > count) {
        DropChildIndex(header);
        return;
    }
    for (int32_t i = index->nChildren; i < count; ++i) {
        if (isKey(children[i].nKey) && !insertFirst(*index, children[i].nKey, i)) {
            DropChildIndex(header);  // the next search makes a larger one
            return;
        }
    }
    index->nChildren = count;
}

bool HasChildIndex(const VQNodeRecord& branch) {
    VQBlockHeader* header = branch.IsBranch() ? BlockHeaderOf(branch) : nullptr;
    return header && indexOf(header).load(std::memory_order_acquire) != nullptr;
}

bool ChildIndexAgrees(const VQNodeRecord& branch) {
    if (!HasChildIndex(branch)) return true;
    VQChildIndex& index = *indexOf(BlockHeaderOf(branch)).load(std::memory_order_acquire);
    const VQNodeRecord* children = branch.Children();
    const int32_t count = branch.ChildCount();
    if (index.nChildren != count) return false;
    int32_t distinct = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = children[i].nKey;
        if (!isKey(key)) continue;
        const int32_t first = scan(children, count, key);
        if (first == i) ++distinct;
        const VQChildIndex::Slot& slot = slotFor(index, key);
        if (slot.nPosition != first) return false;
    }
    // Every key of a child matched above; equal totals also rule out leftover keys that no child
    // holds.
    return distinct == index.nUsed;
}
