/*
 * Finds the longest earlier match for the encoder through binary search trees over window
 * positions, one tree per first byte. AddString both inserts a position and leaves the best match
 * met on its way down, which the encoder reads before its next insertion. RemoveString must take a
 * position out before its window byte is overwritten, since the ordering depends on those bytes.
 */
#include "app/data/match_trees.h"

#include <bit>
#include <cstring>

using lzhuf::F;
using lzhuf::kNil;
using lzhuf::kThreshold;
using lzhuf::N;

void MatchTrees::ResetMatchTrees() {
    // Roots use only their right link, because each descent starts with cmp = 1; node links are
    // set on insertion.
    for (int i = N + 1; i <= N + 256; ++i) right_[i] = kNil;
    for (int i = 0; i < N; ++i) parent_[i] = kNil;
}

// Node r takes the place of p, which held the same F bytes.
void MatchTrees::replaceNode(int p, int r) {
    parent_[r] = parent_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    parent_[left_[p]] = r;
    parent_[right_[p]] = r;
    if (right_[parent_[p]] == p) {
        right_[parent_[p]] = r;
    } else {
        left_[parent_[p]] = r;
    }
    parent_[p] = kNil;
}

namespace {

// Length of the common prefix of a and b within [1, F), and the sign of the
// first difference (0 when all F bytes agree). Eight bytes at a time.
int commonPrefix(const uint8_t* a, const uint8_t* b, int& cmp) {
    int i = 1;
    // Byte 0 is already equal, as both strings share a root. With F = 60 the blocks start at 1, 9,
    // ... 49, leaving bytes 57 to 59 to the tail loop.
    for (; i + 8 <= F; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            const uint64_t diff = x ^ y;
            const int at =
                i + (std::endian::native == std::endian::little ? std::countr_zero(diff) / 8
                                                                : std::countl_zero(diff) / 8);
            cmp = int(a[at]) - int(b[at]);
            return at;
        }
    }
    for (; i < F; ++i) {
        if (a[i] != b[i]) {
            cmp = int(a[i]) - int(b[i]);
            return i;
        }
    }
    cmp = 0;
    return F;
}

}  // namespace

void MatchTrees::AddString(int r) {
    const uint8_t* key = window_ + r;
    int cmp = 1;
    int p = N + 1 + key[0];
    right_[r] = left_[r] = kNil;
    matchLength_ = 0;
    for (;;) {
        auto& next = cmp >= 0 ? right_[p] : left_[p];
        if (next == kNil) {
            next = r;
            parent_[r] = p;
            return;
        }
        p = next;
        const int i = commonPrefix(key, window_ + p, cmp);
        if (i <= kThreshold) continue;
        // Stored one less than the real distance, wrapping at the window end: r = 5 and p = 4090
        // give 11 - 1 = 10.
        const int distance = ((r - p) & (N - 1)) - 1;
        if (i > matchLength_) {
            matchPosition_ = distance;
            matchLength_ = i;
            if (i >= F) break;
        } else if (i == matchLength_ && distance < matchPosition_) {
            matchPosition_ = distance;
        }
    }
    replaceNode(p, r);
}

void MatchTrees::RemoveString(int p) {
    // Normal for positions never inserted or already replaced by an identical string.
    if (parent_[p] == kNil) return;
    int q;
    if (right_[p] == kNil) {
        q = left_[p];
    } else if (left_[p] == kNil) {
        q = right_[p];
    } else {
        // With two children, the largest node of the left subtree moves up, which keeps the order.
        q = left_[p];
        if (right_[q] != kNil) {
            do {
                q = right_[q];
            } while (right_[q] != kNil);
            right_[parent_[q]] = left_[q];
            parent_[left_[q]] = parent_[q];
            left_[q] = left_[p];
            parent_[left_[p]] = q;
        }
        right_[q] = right_[p];
        parent_[right_[p]] = q;
    }
    parent_[q] = parent_[p];
    if (right_[parent_[p]] == p) {
        right_[parent_[p]] = q;
    } else {
        left_[parent_[p]] = q;
    }
    parent_[p] = kNil;
}
