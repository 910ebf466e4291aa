#include "app/data/adaptive_code_tree.h"

#include <gtest/gtest.h>

#include "app/data/bit_stream.h"
#include "app/data/tabled_code_tree.h"
#include "app/data/tests/scanning_code_tree.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The decoder's tree keeps no leaf places (TabledCodeTree::leafOf): its
// symbols are compared by the places' children alone.
::testing::AssertionResult sameTree(const AdaptiveCodeTree& tree, const testdata::ScanningTree& model,
                                    bool withLeafPlaces = true) {
    using namespace lzhuf;
    for (int i = 0; i < T; ++i) {
        if (tree.frequencyOf(i) != model.freq[i] || tree.childOf(i) != model.child[i] ||
            (i != R && tree.parentOf(i) != model.parent[i]))
            return ::testing::AssertionFailure() << "node " << i << " differs";
    }
    for (int c = 0; withLeafPlaces && c < kSymbols; ++c) {
        if (tree.leafOf(c) != model.parent[T + c])
            return ::testing::AssertionFailure() << "leaf of " << c << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Flat statistics give long runs of equal counts, skewed ones deep paths and
// frequent rebuilds, a drifting source both in turn, Fibonacci weights paths
// far below the decoder's table.
struct SymbolSource {
    const char* what;
    int (*next)(std::mt19937&, int);
};
const SymbolSource kSources[] = {
    {"uniform", [](std::mt19937& rng, int) { return static_cast<int>(rng() % lzhuf::kSymbols); }},
    {"narrow", [](std::mt19937& rng, int) { return static_cast<int>(rng() % 7); }},
    {"geometric",
     [](std::mt19937& rng, int) {
         int c = 0;
         while (c < lzhuf::kSymbols - 1 && rng() % 3 != 0) ++c;
         return c;
     }},
    {"drifting",
     [](std::mt19937& rng, int i) {
         const int centre = (i / 5000) * 37 % 256;
         return (centre + static_cast<int>(rng() % 24)) % lzhuf::kSymbols;
     }},
    {"fibonacci",
     [](std::mt19937&, int i) {
         // Runs of 237, 316, 553 ... of symbols 0 to 8, as in the test above.
         int at = i % 25122;
         int a = 3, b = 4;
         for (int sym = 0;; ++sym) {
             if (at < a * 79 || sym == 8) return sym;
             at -= a * 79;
             const int next = a + b;
             a = b;
             b = next;
         }
     }},
};

TEST(AdaptiveCodeTree, EvolvesExactlyLikeTheScanningModel) {
    for (const auto& source : kSources) {
        std::mt19937 rng(99);
        AdaptiveCodeTree tree;
        tree.ResetCodeTree();
        testdata::ScanningTree model;
        model.reset();
        ASSERT_TRUE(sameTree(tree, model)) << source.what;
        for (int i = 0; i < 200000; ++i) {
            const int c = source.next(rng, i);
            tree.CountSymbol(c);
            model.count(c);
            // Comparing every array each time is slow; every step of the first
            // thousand and then a sample catches a drift early enough.
            if (i < 1000 || i % 97 == 0) {
                ASSERT_TRUE(sameTree(tree, model)) << source.what << " step " << i;
            }
        }
        ASSERT_TRUE(sameTree(tree, model)) << source.what;
    }
}

// The decoder's tree reads each symbol through its table (or past it, one bit
// a level) from the codes the scanning model gives, and after every symbol
// the tree is the model's and the table the one built afresh from it: an
// entry left stale by an exchange, a rebuild or a deep climb shows here.
TEST(TabledCodeTree, DecodesTheModelsCodesAndKeepsItsTableExact) {
    for (const auto& source : kSources) {
        std::mt19937 rng(7);
        std::vector<int> symbols(60000);
        for (int i = 0; i < static_cast<int>(symbols.size()); ++i) symbols[i] = source.next(rng, i);
        std::vector<uint8_t> coded(symbols.size() * 8);
        BitWriter writer(coded.data(), coded.size());
        testdata::ScanningTree coder;
        coder.reset();
        int deepest = 0;
        for (const int c : symbols) {
            std::vector<int> bits;
            for (int k = coder.parent[lzhuf::T + c]; k != lzhuf::R; k = coder.parent[k])
                bits.push_back(k & 1);
            deepest = std::max(deepest, static_cast<int>(bits.size()));
            for (auto b = bits.rbegin(); b != bits.rend(); ++b) ASSERT_TRUE(writer.WriteBits(1, *b));
            coder.count(c);
        }
        ASSERT_TRUE(writer.FlushBits());
        if (std::string(source.what) == "fibonacci") {
            EXPECT_GT(deepest, 16);
        }

        auto tree = std::make_unique<TabledCodeTree>();
        tree->Reset();
        testdata::ScanningTree model;
        model.reset();
        ASSERT_TRUE(tree->TableHolds()) << source.what;
        BitReader reader(coded.data(), writer.size());
        // The first third one symbol at a time, the second with the root's
        // count carried by the caller, the last also with each code looked
        // up before the count of the symbol before it, as the chunk decoder
        // does: that look-up must be the one made afresh after the count.
        const size_t third = symbols.size() / 3;
        uint32_t root = 0;
        TabledCodeTree::Code code{};
        for (size_t i = 0; i < symbols.size(); ++i) {
            const bool carried = i >= third;
            const bool ahead = i >= 2 * third;
            if (i == third) root = tree->frequencyOf(lzhuf::R);
            if (!ahead) reader.Refill();
            if (i == 2 * third) code = tree->LookUp(reader);
            const int c = ahead     ? tree->DecodeSymbol(reader, root, code)
                          : carried ? tree->DecodeSymbol(reader, root)
                                    : tree->DecodeSymbol(reader);
            ASSERT_EQ(c, symbols[i]) << source.what << " symbol " << i;
            model.count(symbols[i]);
            if (i % third < 3000 || i % 61 == 0) {
                ASSERT_TRUE(sameTree(*tree, model, false)) << source.what << " step " << i;
                ASSERT_TRUE(tree->TableHolds()) << source.what << " step " << i;
                if (carried) {
                    ASSERT_EQ(root, tree->frequencyOf(lzhuf::R)) << source.what << " step " << i;
                }
            }
            if (ahead) {
                ASSERT_GE(reader.available(), TabledCodeTree::kTableBits);
                const TabledCodeTree::Code fresh = tree->LookUp(reader);
                ASSERT_EQ(code.word, fresh.word) << source.what << " step " << i;
            }
        }
        EXPECT_FALSE(reader.overrun());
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
