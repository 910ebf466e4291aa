#pragma once
// Binary search trees over the window strings of the chunk encoder, one tree
// per first byte, giving the longest (then nearest) earlier match.

#include <array>
#include <cstdint>

#include "app/data/lzhuf_tables.h"

class MatchTrees {
public:
    explicit MatchTrees(const uint8_t* window) : window_(window) {}

    void ResetMatchTrees();
    // Inserts the string at r and records the best match found on the way.
    void AddString(int r);
    void RemoveString(int p);

    int matchPosition() const { return matchPosition_; }
    int matchLength() const { return matchLength_; }
    void setMatchLength(int length) { matchLength_ = length; }

private:
    void replaceNode(int p, int r);

    const uint8_t* window_;
    std::array<int32_t, lzhuf::N + 1> left_{};
    std::array<int32_t, lzhuf::N + 257> right_{};
    std::array<int32_t, lzhuf::N + 1> parent_{};
    int matchPosition_ = 0;
    int matchLength_ = 0;
};
