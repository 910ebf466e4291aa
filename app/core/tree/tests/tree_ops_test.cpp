/*
 * Checks the node operations of the tree through path handles built from `root`: plain writes,
 * conversions between kinds, copies, removal, moves, raw blocks and line access. Results are
 * judged by three things: the value read back, the change stamps of the node and its root, and the
 * failure count. A stamp is sampled just before the operation under test, so that setup writes
 * stay out of the comparison. Block tests follow a fixed order: `Call` opens an access under a
 * code, the data is used, and `Release` gives it back under the same code.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/core/tree/tests/tree_test_support.h"

namespace {

using TreeOps = TreeTest;

// A text of `chunks` x 64 KiB of one repeated unit and a terminator, held
// in address space only: the same 64 KiB are mapped again and again, so a
// text of hundreds of megabytes costs a few pages.
class MappedText {
public:
    // Reserves the whole range first, then lays the same memory file over every chunk but the
    // last. With `chunks` = 2 the range is 192 KiB: two windows onto one 64 KiB file, then 64 KiB
    // of zeros. A failing step leaves `ok()` false instead of throwing, so callers must ask before
    // using the text.
    template <class Unit>
    MappedText(Unit unit, size_t chunks) : m_Size((chunks + 1) * kChunk) {
        const int fd = ::memfd_create("text", 0);
        if (fd < 0 || ::ftruncate(fd, kChunk) != 0) return;
        void* area = ::mmap(nullptr, m_Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);  // the last chunk stays anonymous zeros: the terminator
        if (area == MAP_FAILED) return;
        m_pArea = static_cast<char*>(area);
        for (size_t i = 0; i < chunks; ++i) {
            // MAP_FIXED replaces pages of the range reserved above, so it cannot hit a foreign
            // mapping. MAP_SHARED is what makes one fill enough: with private windows, the writes
            // below would show up in the first window only.
            void* at = ::mmap(m_pArea + i * kChunk, kChunk, PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_FIXED, fd, 0);
            if (at == MAP_FAILED) m_bOk = false;
        }
        ::close(fd);
        // The mappings keep the memory file alive after its descriptor is closed. Filling the
        // first window, 65,536 `char` or 32,768 `char16_t`, therefore fills all of them.
        auto* first = reinterpret_cast<Unit*>(m_pArea);
        for (size_t i = 0; i < kChunk / sizeof(Unit); ++i) first[i] = unit;
    }
    ~MappedText() {
        // One call over the full range drops the windows and the zero chunk together, since all of
        // them lie inside the reserved area.
        if (m_pArea) ::munmap(m_pArea, m_Size);
    }
    bool ok() const { return m_pArea && m_bOk; }
    // `Unit` must be the type given to the constructor, which does not record it. The pointer is
    // null when the reservation failed.
    template <class Unit>
    const Unit* text() const {
        return reinterpret_cast<const Unit*>(m_pArea);
    }
    // Has to be a multiple of the page size, as fixed mappings must start on a page boundary, and
    // of the unit size, so that no unit straddles two windows.
    static constexpr size_t kChunk = 64 * 1024;

private:
    // Includes the terminator chunk, because the destructor unmaps by this length.
    size_t m_Size;
    char* m_pArea = nullptr;
    bool m_bOk = true;
};

// A text longer than a block may hold is refused like any block asked
// beyond the limit: the node keeps its value and the refusal is counted,
// so the program tells "Not enough memory".
TEST_F(TreeOps, ATextBeyondTheBlockLimitIsRefusedAndCounted) {
    const size_t narrowChunks = VQ_BLOCK_ELEMENTS_MAX / MappedText::kChunk;
    const MappedText narrow('a', narrowChunks);
    // A `char16_t` takes two bytes, so twice the chunks give the same number of characters as the
    // narrow text.
    const MappedText wide(u'a', 2 * narrowChunks);
    if (!narrow.ok() || !wide.ok()) GTEST_SKIP() << "the long texts cannot be mapped here";
    // Proves that the limit divides evenly into chunks. The text alone just reaches the limit; its
    // terminator is the one element too many.
    ASSERT_EQ(std::strlen(narrow.text<char>()), size_t(VQ_BLOCK_ELEMENTS_MAX));
    root["t"] = "the text before";
    root["w"] = u"the wide text before";
    root["t"] = narrow.text<char>();
    EXPECT_EQ(Failures(), 1);
    root["w"] = wide.text<char16_t>();
    EXPECT_EQ(Failures(), 2);
    EXPECT_STREQ(root["t"].GetString(), "the text before");
    EXPECT_TRUE(std::u16string(root["w"].GetWString()) == u"the wide text before");
}

TEST_F(TreeOps, ExchangeOptions) {
    // With "keep set" no stamp is renewed, whether the value stays or is stored.
    root["a"] = 7;
    const int32_t stamp = root["a"].GetStamp();
    // On a non-zero integer "keep set" stores nothing and returns the number offered, 3, not the 7
    // that stays in the node. A zero counts as unset, which is why `z` below does take the 3. With
    // VQT_OPT_EXCHANGE the return value is the old one: 5 comes back and 9 is stored.
    EXPECT_EQ(root["a"].Exchange(3, VQT_OPT_KEEP_SET), 3);
    EXPECT_EQ(int32_t(root["a"]), 7);
    root["z"] = 0;
    const int32_t zeroStamp = root["z"].GetStamp();
    const int32_t rootStamp = root.GetStamp();
    root["z"].Exchange(3, VQT_OPT_KEEP_SET);
    EXPECT_EQ(int32_t(root["z"]), 3);
    EXPECT_EQ(root["a"].GetStamp(), stamp);
    EXPECT_EQ(root["z"].GetStamp(), zeroStamp);
    EXPECT_EQ(root.GetStamp(), rootStamp);
    root["b"] = 5;
    EXPECT_EQ(root["b"].Exchange(9, VQT_OPT_EXCHANGE), 5);
    EXPECT_EQ(int32_t(root["b"]), 9);
}

// A watcher of the root's stamp is not told about a new integer 0, but is told about a new 0.0,
// although both read as zero.
TEST_F(TreeOps, NewZeroIntegerRenewsNothingButNewDoubleDoes) {
    root["x"] = 1;
    const int32_t before = root.GetStamp();
    root["i"] = 0;
    EXPECT_EQ(root.GetStamp(), before);
    root["d"] = 0.0;
    EXPECT_GT(root.GetStamp(), before);
}

// Any non-zero options word makes a setter's write quiet: the value is
// stored, no stamp is renewed.
TEST_F(TreeOps, QuietWritesStoreWithoutRenewingStamps) {
    const int32_t quiet = 1;
    // The lambdas capture nothing, so they convert to plain function pointers, and one loop can
    // drive every setter with its matching check.
    const struct {
        const char* name;
        void (*write)(const CVQVar&, int32_t);
        bool (*holds)(const CVQVar&);
    } setters[] = {
        {"int", [](const CVQVar& n, int32_t o) { n.Exchange(8, o); },
         [](const CVQVar& n) { return int32_t(n) == 8; }},
        {"double", [](const CVQVar& n, int32_t o) { n.Set(2.5, o); },
         [](const CVQVar& n) { return double(n) == 2.5; }},
        {"text", [](const CVQVar& n, int32_t o) { n.Set("a quiet long text", o); },
         [](const CVQVar& n) { return std::string(n.GetString()) == "a quiet long text"; }},
        {"wide", [](const CVQVar& n, int32_t o) { n.Set(u"wide quiet", o); },
         [](const CVQVar& n) { return std::u16string(n.GetWString()) == u"wide quiet"; }},
        {"pair", [](const CVQVar& n, int32_t o) { n.SetPointEx(nullptr, 3.0f, 4.0f, o); },
         [](const CVQVar& n) { return n.GetPoint().x == 3.0f && n.GetPoint().y == 4.0f; }},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        const CVQVar node = root["q"][s.name];
        node = 1;  // exists, of another kind or value
        // Sampled after the assignment above, which may itself renew stamps. The quiet write is
        // then the only change between the two readings.
        const int32_t nodeStamp = node.GetStamp();
        const int32_t rootStamp = root.GetStamp();
        s.write(node, quiet);
        EXPECT_TRUE(s.holds(node));
        EXPECT_EQ(node.GetStamp(), nodeStamp);
        EXPECT_EQ(root.GetStamp(), rootStamp);
    }
    // a copy of a missing source onto an empty node changes nothing
    root["empty"].Remove(0);
    const int32_t rootStamp = root.GetStamp();
    root["empty"].CopyFrom(root["missing"]);
    EXPECT_EQ(root.GetStamp(), rootStamp);
}

TEST_F(TreeOps, NumbersOfOtherKinds) {
    root["t"] = "Temp";
    root["w"] = u"Datas";
    root["d"] = -2.9;
    // A text read as an integer gives a number derived from its characters, not 0 and not the
    // caller's default, as the wide text read with -1 shows.
    EXPECT_EQ(uint32_t(int32_t(root["t"])), 0x786D6574u);
    EXPECT_EQ(uint32_t(root["w"].Get(-1)), 0x697461D7u);
    EXPECT_EQ(int32_t(root["d"]), -2);
    EXPECT_EQ(root["missing"].Get(-1), -1);
    EXPECT_EQ(root["missing"].Get(2.5), 2.5);
    root["i"] = 3;
    EXPECT_EQ(double(root["i"]), 3.0);
    // doubles read as integers: truncated toward zero, clamped, NaN as 0
    const struct {
        double value;
        int32_t expected;
    } cases[] = {{2.9, 2},
                 {-2147483649.0, INT32_MIN},
                 {3e9, INT32_MAX},
                 {2147483647.0, INT32_MAX},
                 {std::nan(""), 0}};
    for (const auto& c : cases) {
        root["d"] = c.value;
        EXPECT_EQ(int32_t(root["d"]), c.expected) << c.value;
        // A start value that no case expects, so the check on `out` proves that the call filled it
        // in besides returning the number.
        int32_t out = -5;
        EXPECT_EQ(root["d"].Call(0, nullptr, 0, VQT_GET_INT, &out), c.expected);
        EXPECT_EQ(out, c.expected);
    }
    // a number's read of another kind leaves the caller's default only when absent
    EXPECT_EQ(root["i"].Get(7.5), 3.0);
    // `d` still holds the NaN of the last case. It exists, so the read gives its integer value 0
    // and not the default 7.
    EXPECT_EQ(root["d"].Get(7), 0);
}

TEST_F(TreeOps, IntegerArithmetic) {
    root["v"] = 6;
    // Each operator returns the new value and works on the result of the line before: 6 | 1 = 7, 7
    // & 3 = 3, 3 ^ 1 = 2, 2 + 40 = 42.
    EXPECT_EQ(root["v"] |= 1, 7);
    EXPECT_EQ(root["v"] &= 3, 3);
    EXPECT_EQ(root["v"] ^= 1, 2);
    EXPECT_EQ(root["v"] += 40, 42);
    // A negative mask clears its one missing bit and keeps every other.
    root["v"] = -1;
    // -33 has every bit set except 0x20, so -1 becomes -33, and 0x7F below loses just that bit and
    // becomes 0x5F.
    EXPECT_EQ(root["v"] &= -33, -33);
    root["v"] = 0x7F;
    EXPECT_EQ(root["v"] &= -33, 0x5F);
    EXPECT_EQ(static_cast<int32_t>(root["v"]), 0x5F);
}

// XOR, OR and AND change the node only when its value moves; ADD always does.
TEST_F(TreeOps, CombiningCodesRenewStampsOnlyWhenTheValueMoves) {
    root["v"] = 6;
    const struct {
        int32_t code, operand, result;
        bool changed;
    } cases[] = {{VQT_XOR_INT, 0, 6, false}, {VQT_OR_INT, 2, 6, false}, {VQT_AND_INT, 7, 6, false},
                 {VQT_AND_INT, 3, 2, true},  {VQT_ADD_INT, 0, 2, true}, {VQT_XOR_INT, 1, 3, true}};
    // The cases depend on their order, because the value carries over from one to the next: 6, 6,
    // 6, 2, 2, 3. Adding 0 renews the stamp although the 2 stays a 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const int32_t stamp = root.GetStamp();
        int32_t operand = c.operand;
        EXPECT_EQ(root["v"].Call(0, nullptr, 0, c.code, &operand), c.result);
        EXPECT_EQ(root.GetStamp() != stamp, c.changed);
    }
}

// A copy keeps the destination's key unless the options ask for the
// source's; a missing source leaves the destination empty.
TEST_F(TreeOps, CopyKeepsTheDestinationKeyUnlessAsked) {
    root["src"] = 7;
    root["dst"] = 1;
    root["dst"].CopyFrom(root["src"]);
    EXPECT_EQ(int32_t(root["dst"]), 7);
    // A small integer index addresses a child by position: `src` is 0, `dst` is 1 and `renamed`
    // becomes 2.
    EXPECT_EQ(root[1].GetID(), Key("dst"));
    root["renamed"] = 1;
    root["renamed"].CopyFrom(root["src"], 1);
    // With option 1 the node at position 2 takes over the key of `src`, so its old name no longer
    // finds it. Sibling keys need not be unique after such a copy.
    EXPECT_EQ(root["renamed"].Exists(), 0);
    EXPECT_EQ(root[2].GetID(), Key("src"));
    EXPECT_EQ(int32_t(root[2]), 7);
    const int32_t stamp = root.GetStamp();
    // Here the destination held a value, so emptying it is a change and renews the stamp, unlike a
    // missing source copied onto a node that is already empty.
    root["dst"].CopyFrom(root["missing"]);
    EXPECT_EQ(root["dst"].GetKind(), 0);
    EXPECT_GT(root.GetStamp(), stamp);
}

// Code 41 hands out the shared block itself (no private copy) and its
// release still counts as a write; only the listed kinds may be allocated.
TEST_F(TreeOps, AccessWithoutUnsharingCountsAsAWrite) {
    float* data = nullptr;
    root["b"].Call(VQ_FLOAT, &data, 4, VQT_NEW_BLOCK);
    root["b"].Release(data, VQT_NEW_BLOCK);
    root["c"].CopyFrom(root["b"]);
    float* written = nullptr;
    float* shared = nullptr;
    ASSERT_EQ(root["b"].Call(0, &written, 0, VQT_ACCESS_BLOCK_PAGED_W), 4);
    ASSERT_EQ(root["c"].Call(0, &shared, 0, VQT_GET_BLOCK), 4);
    // Equal pointers show that the writing access did not split the block which `b` and `c` share
    // since the copy. Anything written through it would show in both nodes.
    EXPECT_EQ(written, shared);
    const int32_t stamp = root["b"].GetStamp();
    root["b"].Release(written, VQT_ACCESS_BLOCK_PAGED_W);
    root["c"].Release(shared, VQT_GET_BLOCK);
    EXPECT_GT(root["b"].GetStamp(), stamp);

    void* block = nullptr;
    // The refused kinds answer 0 elements, while the accepted ones below answer the count asked
    // for. The explicit `int32_t` gives the list a single element type.
    for (const int32_t kind :
         {int32_t{VQ_TEXT}, int32_t{VQ_WTEXT}, int32_t{VQ_BRANCH}, int32_t{12}})
        EXPECT_EQ(root["k"].Call(kind, &block, 5, VQT_NEW_BLOCK), 0) << kind;
    for (const int32_t kind :
         {int32_t{VQ_GRAY}, int32_t{VQ_FLOAT}, int32_t{VQ_BYTES}, int32_t{VQ_PAIR}}) {
        EXPECT_EQ(root["k"].Call(kind, &block, 5, VQT_NEW_BLOCK), 5) << kind;
        root["k"].Release(block, VQT_NEW_BLOCK);
    }
}

TEST_F(TreeOps, RemoveCounts) {
    struct Case {
        // A count of -1 removes everything from the position to the end, and 10 from position 3 is
        // cut to the two nodes left there. A count of 0 empties the node but keeps it, so all five
        // remain.
        int32_t position, count, left;
    } cases[] = {{1, -1, 1}, {3, 10, 3}, {0, 1, 4}, {2, 0, 5}};
    for (const Case& c : cases) {
        root["list"].Remove(-1);
        // The index works out to 4096 + 2 * i, that is 4096, 4098 up to 4104. Numbers this large
        // act as keys and not as positions, so each pass creates a new child.
        for (int32_t i = 0; i < 5; ++i) root["list"][i + 100 * 0 + 4096 + i] = i;
        ASSERT_EQ(root["list"].GetSize(), 5);
        root["list"][c.position].Remove(c.count);
        EXPECT_EQ(root["list"].GetSize(), c.left) << c.position << " " << c.count;
    }
    root["list"][2].Remove(0);  // empties it, keeps it
    EXPECT_TRUE(root["list"][2].Exists());
    EXPECT_EQ(root["list"][2].GetKind(), 0);
}

TEST_F(TreeOps, RemoveShiftsLaterSiblings) {
    for (const char* n : {"a", "b", "c", "d"}) root["l"][n] = n;
    // Takes out `b` and the sibling after it, `c`, so `d` moves from position 3 to 1.
    root["l"]["b"].Remove(2);
    ASSERT_EQ(root["l"].GetSize(), 2);
    EXPECT_STREQ(root["l"][1].GetString(), "d");
}

TEST_F(TreeOps, MoveSwapsWithClampedSibling) {
    for (int32_t i = 0; i < 3; ++i) root["l"][i + 5000] = i;
    int32_t offset = 1;
    // The last child cannot move further on: the target is clamped to its own position and nothing
    // changes.
    root["l"][2].Call(0, nullptr, 0, VQT_MOVE, &offset);
    EXPECT_EQ(int32_t(root["l"][2]), 2);
    offset = -100;
    // Clamped to position 0. The two nodes trade places, giving 2, 1, 0; shifting the others along
    // would have given 2, 0, 1.
    root["l"][2].Call(0, nullptr, 0, VQT_MOVE, &offset);
    EXPECT_EQ(int32_t(root["l"][0]), 2);
    EXPECT_EQ(int32_t(root["l"][2]), 0);
}

TEST_F(TreeOps, MoveInASharedBranchLeavesTheOtherCopy) {
    for (int32_t i = 0; i < 3; ++i) root["l"][i + 5000] = i;
    root["m"].CopyFrom(root["l"]);
    int32_t offset = 2;
    // The copy shares its children with `l` until one side changes. The move has to give `m` a
    // branch of its own first, or `l` would be reordered too.
    root["m"][0].Call(0, nullptr, 0, VQT_MOVE, &offset);
    EXPECT_EQ(int32_t(root["m"][0]), 2);
    EXPECT_EQ(int32_t(root["l"][0]), 0);
}

TEST_F(TreeOps, NewBlockLimits) {
    void* block = nullptr;
    EXPECT_EQ(root["b"].Call(VQ_FLOAT, &block, 0x0F000001, VQT_NEW_BLOCK), 0);
    EXPECT_EQ(Failures(), 1);
    EXPECT_EQ(root["b"].Call(VQ_FLOAT, &block, 0, VQT_NEW_BLOCK), 0);
    EXPECT_EQ(root["b"].Call(VQ_BRANCH, &block, 5, VQT_NEW_BLOCK), 0);
    EXPECT_EQ(root["b"].Call(VQ_FLOAT, &block, -1, VQT_NEW_BLOCK_PAGED), 0);
    // the paged form tries it: only 65,536 floats live in memory
    ASSERT_EQ(root["b"].Call(VQ_FLOAT, &block, 0x0F000001, VQT_NEW_BLOCK_PAGED), 0x0F000001);
    root["b"].Release(block, VQT_NEW_BLOCK_PAGED);
    // Still 1: the requests for zero elements, for a branch and for a negative count were refused
    // without being counted. Only the oversized one was.
    EXPECT_EQ(Failures(), 1);
}

// Eight bytes, terminator included, fit in the node itself. That is 7 narrow characters or 3 wide
// ones (4 units of 2 bytes); one character more moves the text to a block, which the flag in the
// kind shows. The block size counts the terminator: 8 + 1 = 9.
TEST_F(TreeOps, TextInlineLimit) {
    root["s7"] = "1234567";
    root["s8"] = "12345678";
    EXPECT_EQ(root["s7"].GetKind(), VQ_TEXT);
    EXPECT_EQ(root["s8"].GetKind(), VQ_TEXT | VQ_BLOCK_FLAG);
    EXPECT_EQ(root["s8"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 9);
    root["w3"] = u"abc";
    root["w4"] = u"abcd";
    EXPECT_EQ(root["w3"].GetKind(), VQ_WTEXT);
    EXPECT_EQ(root["w4"].GetKind(), VQ_WTEXT | VQ_BLOCK_FLAG);
    EXPECT_TRUE(std::u16string(root["w4"].GetWString()) == u"abcd");
    EXPECT_TRUE(std::u16string(root["w3"].GetWString()) == u"abc");
}

TEST_F(TreeOps, SameTextIsNoChange) {
    root["s"] = "a longer text";
    const int32_t stamp = root.GetStamp();
    root["s"] = "a longer text";
    EXPECT_EQ(root.GetStamp(), stamp);
    root["s"] = "other";
    EXPECT_GT(root.GetStamp(), stamp);
}

TEST_F(TreeOps, ReleaseRenewsStampsOnlyForWritingAccess) {
    float* data = nullptr;
    root["b"].Call(VQ_FLOAT, &data, 4, VQT_NEW_BLOCK);
    root["b"].Release(data, VQT_NEW_BLOCK);
    int32_t stamp = root["b"].GetStamp();
    root["b"].Call(0, &data, 0, VQT_GET_BLOCK);
    root["b"].Release(data, VQT_GET_BLOCK);
    EXPECT_EQ(root["b"].GetStamp(), stamp);
    // Nothing is written through `data` here. The code passed to `Release` alone decides that the
    // access counts as a change.
    root["b"].Call(0, &data, 0, VQT_EDIT_BLOCK);
    root["b"].Release(data, VQT_EDIT_BLOCK);
    EXPECT_GT(root["b"].GetStamp(), stamp);
}

// A writer's release after its node's block was replaced (by a new block
// or another value) gives its access back, but renews no stamps: the node
// no longer holds what was written. The block is freed when nobody else
// holds it, and lives on in a copy that shares it.
TEST_F(TreeOps, AReleaseAfterTheBlockWasReplacedRenewsNoStamps) {
    const struct {
        const char* what;
        void (*replace)(const CVQVar& node);
    } cases[] = {
        {"a number", [](const CVQVar& node) { node = 3; }},
        {"a new block",
         [](const CVQVar& node) {
             float* fresh = nullptr;
             // A failed ASSERT returns from this lambda only, not from the test; the loop that
             // called it goes on.
             ASSERT_EQ(node.Call(VQ_FLOAT, &fresh, 2, VQT_NEW_BLOCK), 2);
             node.Release(fresh, VQT_NEW_BLOCK);
         }},
    };
    for (const auto& c : cases) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shared ? ", shared" : ""));
            const CVQVar node = root["b"], copy = root["c"];
            // Drops the copy left by an earlier round, so that in the unshared case no second node
            // holds the block.
            copy.Remove(1);
            float* held = nullptr;
            // This access stays open across the replacement below, and is what keeps the old block
            // alive.
            ASSERT_EQ(node.Call(VQ_FLOAT, &held, 4, VQT_NEW_BLOCK), 4);
            held[3] = 2.0f;
            if (shared) copy.CopyFrom(node);
            c.replace(node);
            held[3] = 2.5f;  // the held block stays alive until its release
            // Read after the replacement, which renews stamps in its own right, so only the late
            // release is measured.
            const int32_t nodeStamp = node.GetStamp(), rootStamp = root.GetStamp();
            node.Release(held, VQT_NEW_BLOCK);
            EXPECT_EQ(node.GetStamp(), nodeStamp);
            EXPECT_EQ(root.GetStamp(), rootStamp);
            // the node keeps what replaced the block
            EXPECT_NE(node.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 4);
            if (shared) {
                float* kept = nullptr;
                ASSERT_EQ(copy.Call(0, &kept, 0, VQT_GET_BLOCK), 4);
                // The 2.5 was written after the node had let go of the block. Seeing it here shows
                // that the copy holds the very same block and not a duplicate of it.
                EXPECT_EQ(kept[3], 2.5f);
                copy.Release(kept, VQT_GET_BLOCK);
            }
        }
    }
}

TEST_F(TreeOps, SizeQueryWithoutBlockPlaceTakesNoAccess) {
    float* data = nullptr;
    root["b"].Call(VQ_FLOAT, &data, 4, VQT_NEW_BLOCK);
    root["b"].Release(data, VQT_NEW_BLOCK);
    int32_t kind = 0;
    // Without a place for the block pointer the call only reports count and kind, so no `Release`
    // is due.
    EXPECT_EQ(root["b"].Call(0, nullptr, 0, VQT_GET_BLOCK, &kind), 4);
    EXPECT_EQ(kind, VQ_FLOAT | VQ_BLOCK_FLAG);
    root["b"].Remove(1);  // would leak or fail under ASan if an access were left open
}

TEST_F(TreeOps, PairsKeysAndCodesAboveTheTable) {
    root["p"].SetPoint({1.5f, -2.0f});
    VQPoint p = root["p"].GetPoint();
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.0f);
    EXPECT_EQ(root["none"].GetPoint().x, 0.0f);
    root["k"] = 1;
    int32_t key = static_cast<int32_t>(GetHash("renamed"));
    // Changes the key in place: the value 1 stays and is found under the new name.
    root["k"].Call(0, nullptr, 0, VQT_SET_KEY, &key);
    EXPECT_EQ(int32_t(root["renamed"]), 1);
    EXPECT_EQ(root["renamed"].Call(0, nullptr, 0, 45), 0);
}

TEST_F(TreeOps, GetKeyFastPathAndMinusOne) {
    EXPECT_EQ(root["Datas"][4097].GetID(), 4097);
    root["a"] = 1;
    // Finding `a` at position 0 also shows that asking for the ID under `Datas` created no node.
    EXPECT_EQ(root[0].GetID(), Key("a"));
    EXPECT_EQ(root[-1].Exists(), 0);
    // A write through index -1 is dropped and does not turn `a` into a branch.
    root["a"][-1] = 5;
    EXPECT_EQ(root["a"].GetSize(), 0);
}

TEST_F(TreeOps, InitialisersOnlyFillEmptyNodes) {
    root["i"].SetDefault(4);
    root["i"].SetDefault(5);
    // `SetDefault` returns the node, so calls can be chained; the first value wins.
    root["d"].SetDefault(1.5).SetDefault(2.5);
    root["t"].SetDefault("x");
    root["t"].SetDefault("y");
    EXPECT_EQ(int32_t(root["i"]), 4);
    EXPECT_EQ(double(root["d"]), 1.5);
    EXPECT_STREQ(root["t"].GetString(), "x");
}

TEST_F(TreeOps, StampModes) {
    root["a"] = 1;
    const int32_t stored = root["a"].GetStamp();
    int32_t mode = 1;
    const int32_t forced = root["a"].Call(0, nullptr, 0, VQT_GET_STAMP, &mode);
    // Mode 1 gives the node a new stamp and returns it. Mode 2 then reads that stamp back without
    // renewing it.
    EXPECT_GT(forced, stored);
    mode = 2;
    EXPECT_EQ(root["a"].Call(0, nullptr, 0, VQT_GET_STAMP, &mode), forced);
}

TEST_F(TreeOps, OverLongPathsAndTheEmptyTreeAnswerZero) {
    CVQVar deep = root;
    // Assigning one handle to another moves the handle to a new path, whereas assigning a number
    // writes to the node. Twelve levels below `root` still hold a value; the thirteenth yields a
    // handle on the empty tree, where writes vanish and reads give the default.
    for (int i = 0; i < 12; ++i) deep = deep["n"];
    deep = 5;
    EXPECT_EQ(int32_t(deep), 5);
    CVQVar tooDeep = deep["more"];
    tooDeep = 9;
    EXPECT_EQ(tooDeep.Get(-1), -1);
    EXPECT_EQ(tooDeep.m_pTree, VQGetEmptyTree());
    CVQVar nowhere;
    nowhere = 3;
    EXPECT_EQ(int32_t(nowhere), 0);
}

TEST_F(TreeOps, VectorAccessOfAMatrixIsPointMajor) {
    float* data = nullptr;
    ASSERT_EQ(root["m"].Call(VQ_FLOAT, &data, 12, VQT_NEW_BLOCK), 12);
    for (int i = 0; i < 12; ++i) data[i] = float(i);
    VQVectorAccess a;
    a.nPoints = 4;
    a.nTotal = 12;
    a.nKind = VQ_FLOAT;
    a.nAccess = VQT_NEW_BLOCK;
    a.pBlock = data;
    a.nDims = 2;
    a.aDims[0] = 3;
    a.aDims[1] = 4;
    a.nLine = 1;
    ASSERT_EQ(root["m"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a), 4);
    EXPECT_EQ(a.pBuffer[0], 1.0f);
    EXPECT_EQ(a.pBuffer[3], 10.0f);
    a.pBuffer[2] = -1;
    // The edited line lives in the buffer. This closing call stores it back in the block, so it
    // must come before `Release`.
    a.nFlags |= VQV_END;
    root["m"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    EXPECT_EQ(data[7], -1.0f);
    a.nLine = 3;  // outside the matrix
    // The end flag from the closing call has to be cleared before the same structure can ask for
    // another line.
    a.nFlags = 0;
    EXPECT_EQ(root["m"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a), 0);
    root["m"].Release(data, VQT_NEW_BLOCK);
}

TEST_F(TreeOps, VectorAccessOfPixelsRoundsAndClamps) {
    uint8_t* data = nullptr;
    ASSERT_EQ(root["g"].Call(VQ_GRAY, &data, 8, VQT_NEW_BLOCK), 8);
    VQVectorAccess a;
    a.nPoints = 4;
    a.nTotal = 8;
    a.nKind = VQ_GRAY;
    a.nAccess = VQT_NEW_BLOCK;
    a.pBlock = data;
    a.nLine = 1;
    ASSERT_EQ(root["g"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a), 4);
    a.pBuffer[0] = 2.5f;
    a.pBuffer[1] = 300.0f;
    a.pBuffer[2] = -4.0f;
    a.pBuffer[3] = 7.4f;
    a.nFlags |= VQV_END;
    root["g"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    const uint8_t expected[] = {0, 0, 0, 0, 3, 255, 0, 7};
    EXPECT_EQ(std::memcmp(data, expected, 8), 0);
    root["g"].Release(data, VQT_NEW_BLOCK);
}

}  // namespace
