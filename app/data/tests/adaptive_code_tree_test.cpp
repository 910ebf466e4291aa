#include "app/data/adaptive_code_tree.h"

#include <gtest/gtest.h>

#include "app/data/bit_stream.h"

namespace {

int depthOf(const AdaptiveCodeTree& tree, int symbol) {
    int depth = 0;
    for (int k = tree.leafOf(symbol); k != lzhuf::R; k = tree.parentOf(k)) ++depth;
    return depth;
}

int deepestLeaf(const AdaptiveCodeTree& tree) {
    int deepest = 0;
    for (int c = 0; c < lzhuf::kSymbols; ++c) deepest = std::max(deepest, depthOf(tree, c));
    return deepest;
}

// Fibonacci-weighted counts are the worst case of a Huffman tree; they push
// the rare symbols well past 16 levels.
TEST(AdaptiveCodeTree, FibonacciCountsGrowTheTreePastSixteenLevels) {
    AdaptiveCodeTree tree;
    tree.ResetCodeTree();
    // Weights 237, 395, 632 ... above the 305 leaves still at weight 1.
    int a = 3, b = 4;
    for (int sym = 0; sym < 9; ++sym) {
        for (int k = 0; k < a * 79; ++k) tree.CountSymbol(sym);
        const int next = a + b;
        a = b;
        b = next;
    }
    EXPECT_GT(deepestLeaf(tree), 16);
}

// Every leaf stays reachable from the root, also across many rebuilds.
TEST(AdaptiveCodeTree, LeavesStayConsistentAcrossRebuilds) {
    AdaptiveCodeTree tree;
    tree.ResetCodeTree();
    uint32_t x = 1;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        const int sym =
            static_cast<int>((x >> 16) % 7 == 0 ? (x >> 8) % lzhuf::kSymbols : (x >> 20) % 5);
        tree.CountSymbol(sym);
    }
    for (int c = 0; c < lzhuf::kSymbols; ++c) {
        const int leaf = tree.leafOf(c);
        ASSERT_EQ(tree.childOf(leaf), lzhuf::T + c);
        ASSERT_LT(depthOf(tree, c), lzhuf::T);
    }
}

TEST(BitStream, CodesLongerThanSixteenBitsRoundTrip) {
    uint8_t buffer[64] = {};
    BitWriter writer(buffer, sizeof buffer);
    const struct {
        int bits;
        uint32_t value;
    } codes[] = {{17, 0x1ABCD}, {3, 5}, {32, 0xDEADBEEF}, {1, 1}, {23, 0x7FFFFF}, {9, 0x100}};
    for (const auto& c : codes) ASSERT_TRUE(writer.WriteBits(c.bits, c.value));
    ASSERT_TRUE(writer.FlushBits());
    BitReader reader(buffer, writer.size());
    for (const auto& c : codes) {
        uint32_t value = 0;
        for (int i = 0; i < c.bits; ++i)
            value = (value << 1) | static_cast<uint32_t>(reader.ReadBit());
        EXPECT_EQ(value, c.value);
    }
    EXPECT_FALSE(reader.overrun());
}

TEST(BitStream, WriterStopsAtCapacity) {
    uint8_t buffer[2] = {};
    BitWriter writer(buffer, sizeof buffer);
    EXPECT_TRUE(writer.WriteBits(16, 0xFFFF));
    EXPECT_FALSE(writer.WriteBits(8, 0xFF));
    EXPECT_TRUE(writer.full());
}

}  // namespace
