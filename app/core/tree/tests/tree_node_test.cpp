/*
 * Checks which nodes an access creates, how change stamps spread and wrap, and how nodes share
 * blocks until one of them is written. Blocks are opened with Call, which returns the number of
 * elements, and each successful one is given back by Release with the same pointer and code. The
 * last test is built only without the address and thread sanitizers, since these reserve huge
 * address ranges that a limit on the address space would upset.
 */
#include <limits>

#include "app/core/tree/tests/tree_test_support.h"
#include "platform/os/testing/address_space_limit.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using TreeNodes = TreeTest;

// The modules' element width of a block kind is the one the tree allocates
// by (branches hold records, which modules never address as elements).
TEST(TreeKinds, TheModulesElementWidthIsTheTreesForEveryValueKind) {
    // The loop relies on the kinds being consecutive numbers; a kind added after VQ_PAIR is not
    // covered until this bound moves.
    for (int32_t kind = VQ_EMPTY; kind <= VQ_PAIR; ++kind) {
        if (kind == VQ_BRANCH) continue;
        EXPECT_EQ(VQElementBytes(kind), GetKindSize(kind)) << kind;
    }
}

TEST_F(TreeNodes, DataNodesAreNeverCreatedBelowDatasOnTheMainTree) {
    root["Datas"]["x"] = 1;  // "Datas" exists
    // The data node is missing, so the write to its "Title" is dropped rather than creating both.
    // Only a value assigned to the node itself, as for 4097 below, creates it, and then its
    // children can be written.
    root["Datas"][5]["Title"] = "a";
    EXPECT_FALSE(root["Datas"][5].Exists());
    root["Datas"][4097]["Title"] = "a";
    EXPECT_FALSE(root["Datas"][4097].Exists());
    root["Datas"][4097] = 1;
    EXPECT_TRUE(root["Datas"][4097].Exists());
    root["Datas"][4097]["Title"] = "abc";
    EXPECT_STREQ(root["Datas"][4097]["Title"].GetString(), "abc");
}

TEST_F(TreeNodes, ABranchEmptiedOfItsChildrenKeepsAVisibleBlockAndGrowsAgain) {
    const CVQVar list = root["List"];
    list["a"] = 1;
    list["a"].Remove(1);
    EXPECT_TRUE(list.Exists());
    // An emptied branch has size 0 but still exists, unlike a node that was removed itself.
    EXPECT_EQ(list.GetSize(), 0);
#if defined(__SANITIZE_ADDRESS__)
    // The empty block's only pointer is its first element: inside the block.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    list["b"] = 2;
    list["c"] = 3;
    EXPECT_EQ(list.GetSize(), 2);
    EXPECT_EQ(int32_t(list["c"]), 3);
}

TEST_F(TreeNodes, OtherTreesCreateDataNodesFreely) {
    CVQTree second;
    CVQVar other = second.Root();
    // The same path as on the main tree, but here the missing data node is created on the way to
    // "Title".
    other["Datas"][4097]["Title"] = 3;
    EXPECT_EQ(int32_t(other["Datas"][4097]["Title"]), 3);
}

TEST_F(TreeNodes, PositionsAreCreatedOnlyBelowLevelOne) {
    root["Axis"][3] = 1;
    EXPECT_FALSE(root["Axis"][3].Exists());
    // One level deeper the position is created, and the gap before it is filled: writing position
    // 3 makes four children. The fillers have ID 0, and only the written one gets its position as
    // ID.
    root["Matrix"]["Axis"][3] = 7;
    ASSERT_EQ(root["Matrix"]["Axis"].GetSize(), 4);
    const int32_t expected[] = {0, 0, 0, 3};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(root["Matrix"]["Axis"][i].GetID(), expected[i]);
    EXPECT_EQ(int32_t(root["Matrix"]["Axis"][3]), 7);
}

TEST_F(TreeNodes, StampsStopAtTheNearestStampLevel) {
    root["Datas"][4097] = 0;
    root["Datas"][4097]["Stamp"]["FileDirty"] = 1;
    // Taken after "Stamp" was created, so the second write changes only an existing value. That
    // write renews "FileDirty" and "Stamp", skips the data node, and still renews the root.
    const int32_t data = root["Datas"][4097].GetStamp();
    const int32_t rootBefore = root.GetStamp();
    root["Datas"][4097]["Stamp"]["FileDirty"] = 2;
    EXPECT_EQ(root["Datas"][4097].GetStamp(), data);
    EXPECT_GT(root["Datas"][4097]["Stamp"]["FileDirty"].GetStamp(), data);
    EXPECT_GT(root["Datas"][4097]["Stamp"].GetStamp(), data);
    EXPECT_GT(root.GetStamp(), rootBefore);
}

TEST_F(TreeNodes, StampCounterWrapsToOne) {
    root["a"] = 1;
    TreeCounters().nStamp = std::numeric_limits<int32_t>::max();
    root["b"] = 1;  // renews "b" and the root: 1 and 2
    EXPECT_TRUE(TreeCounters().bWrapped);
    EXPECT_EQ(root["b"].GetStamp(), 1);
    TreeCounters().nStamp = 5;
    root["c"] = 9;
    // "c" was stamped 6; a stamp above the counter after a wrap is renewed on reading
    root["d"] = 1;
    // After the counter was set to 5, "c" got 6 and the root 7, then "d" got 8 and the root 9.
    // With the counter back at 2, the 8 of "d" lies above it, so reading gives "d" the next stamp,
    // 3.
    TreeCounters().nStamp = 2;
    const int32_t renewed = root["d"].GetStamp();
    EXPECT_EQ(renewed, 3);
    EXPECT_EQ(TreeCounters().nRenewedAfterWrap, 1);
}

TEST_F(TreeNodes, CopyThenWriteLeavesTheSourceAlone) {
    root["src"]["v"] = 1.5;
    root["src"]["t"] = "a long text value";
    root["dst"].CopyFrom(root["src"]);
    // Read after the copy and before the writes to "dst", so the later check shows that those
    // writes leave the stamp of the source alone as well as its value.
    const int32_t stamp = root["src"]["v"].GetStamp();
    root["dst"]["v"] = 2.5;
    root["dst"]["t"] = "changed";
    EXPECT_EQ(double(root["src"]["v"]), 1.5);
    EXPECT_STREQ(root["src"]["t"].GetString(), "a long text value");
    EXPECT_EQ(root["src"]["v"].GetStamp(), stamp);
    EXPECT_EQ(double(root["dst"]["v"]), 2.5);
}

TEST_F(TreeNodes, SharedFloatBlockIsCopiedOnWrite) {
    float* data = nullptr;
    ASSERT_EQ(root["a"].Call(VQ_FLOAT, &data, 10, VQT_NEW_BLOCK), 10);
    for (int i = 0; i < 10; ++i) data[i] = float(i);
    root["a"].Release(data, VQT_NEW_BLOCK);
    root["b"].CopyFrom(root["a"]);
    float* edit = nullptr;
    // Kind 0 and count 0 keep the block as it is. Opening it for editing is what separates "b"
    // from "a", so the 99 lands in the copy and "a" still holds 3 there.
    ASSERT_EQ(root["b"].Call(0, &edit, 0, VQT_EDIT_BLOCK), 10);
    edit[3] = 99;
    root["b"].Release(edit, VQT_EDIT_BLOCK);
    float* read = nullptr;
    root["a"].Call(0, &read, 0, VQT_GET_BLOCK);
    EXPECT_EQ(read[3], 3.0f);
    root["a"].Release(read, VQT_GET_BLOCK);
}

TEST_F(TreeNodes, ClearingKeepsABlockHeldByATextReference) {
    // A short text would be stored inline, with no block of its own for the reference to keep
    // alive.
    root["t"] = "a text too long to be inline";
    {
        CVQString held = root["t"].GetString();
        root["t"].Remove(1);
        EXPECT_FALSE(root["t"].Exists());
        EXPECT_STREQ(held, "a text too long to be inline");  // still alive (ASan checks)
    }
}

// A block with an open access is not private: a write copies it, the reader
// keeps the values it was given, and the old block (a float block, and a
// branch with a long text below it) goes with the last release (ASan checks).
TEST_F(TreeNodes, AWriteDuringAnOpenAccessCopiesTheBlockTheReaderKeeps) {
    float* data = nullptr;
    ASSERT_EQ(root["a"].Call(VQ_FLOAT, &data, 4, VQT_NEW_BLOCK), 4);
    for (int i = 0; i < 4; ++i) data[i] = float(i + 1);
    root["a"].Release(data, VQT_NEW_BLOCK);
    float* read = nullptr;
    ASSERT_EQ(root["a"].Call(0, &read, 0, VQT_GET_BLOCK), 4);
    float* edit = nullptr;
    // The read access is still open here, so the edit must get a block of its own with the four
    // values copied into it.
    ASSERT_EQ(root["a"].Call(0, &edit, 0, VQT_EDIT_BLOCK), 4);
    EXPECT_NE(edit, read);
    edit[0] = 9;
    root["a"].Release(edit, VQT_EDIT_BLOCK);
    EXPECT_EQ(read[0], 1.0f);
    // The node has moved on to the new block by now, so this release concerns a block that only
    // the reader still held.
    root["a"].Release(read, VQT_GET_BLOCK);
    EXPECT_EQ(AllFloats(root["a"]), (std::vector<float>{9, 2, 3, 4}));

    root["b"]["t"] = "a text too long to be inline";
    void* children = nullptr;
    ASSERT_EQ(root["b"].Call(0, &children, 0, VQT_GET_BLOCK), 1);
    root["b"]["n"] = 5;  // makes "b" private: a copy with both children
    EXPECT_STREQ(root["b"]["t"].GetString(), "a text too long to be inline");
    EXPECT_EQ(int32_t(root["b"]["n"]), 5);
    // The last hold on the old branch block goes here. The long text below it must outlive that,
    // since the new block of "b" still uses it.
    root["b"].Release(children, VQT_GET_BLOCK);
    root["b"]["t"] = "another text, long as well";
    EXPECT_STREQ(root["b"]["t"].GetString(), "another text, long as well");
    EXPECT_EQ(Failures(), 0);
}

TEST_F(TreeNodes, CopyIntoOwnDescendantSnapshotsTheSource) {
    root["a"]["x"] = 1;
    // Looking up "b" creates it, empty, before the copy starts, so the source already contains its
    // own target. Copying from a snapshot ends with a holding x and b, and b holding x and an
    // empty b; copying from the live branch could nest without end.
    root["a"]["b"].CopyFrom(root["a"]);
    EXPECT_EQ(int32_t(root["a"]["b"]["x"]), 1);
    EXPECT_TRUE(root["a"]["b"]["b"].Exists());  // the old, empty "b"
    EXPECT_EQ(root["a"]["b"]["b"].GetSize(), 0);
    root["a"]["b"]["x"] = 2;
    EXPECT_EQ(int32_t(root["a"]["x"]), 1);
}

TEST_F(TreeNodes, AssignSharesUntilWritten) {
    root["v"] = 4;
    CVQTree copy;
    copy.Assign(*tree);
    CVQVar other = copy.Root();
    EXPECT_EQ(int32_t(other["v"]), 4);
    // Both trees share their blocks after Assign; this write gives the copy its own.
    other["v"] = 5;
    EXPECT_EQ(int32_t(root["v"]), 4);
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A block that cannot grow keeps its elements where they were: the write
// fails and is counted, the node still holds its old count and values.
TEST_F(TreeNodes, ABlockThatCannotGrowKeepsItsValues) {
    const struct {
        int32_t kind;
        int32_t size;
    } kinds[] = {{VQ_FLOAT, 4}, {VQ_DOUBLE, 8}, {VQ_BYTES, 1}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        // Sets the failure count back, so that each kind can expect exactly one failure.
        ResetTreeStateForTests();
        const CVQVar node = root["v"];
        node.Remove(1);
        uint8_t* block = nullptr;
        ASSERT_EQ(node.Call(k.kind, &block, 4, VQT_NEW_BLOCK), 4);
        // Each byte gets a different value, 1 to 32 for the doubles, so a lost or moved element
        // would show.
        for (int32_t i = 0; i < 4 * k.size; ++i) block[i] = uint8_t(i + 1);
        node.Release(block, VQT_NEW_BLOCK);
        int32_t grown = -1;
        {
            // The limit covers only this inner scope, so the checks after it can allocate
            // normally.
            const kestrola::testing::AddressSpaceLimit tight(64u << 20);
            if (!tight.ok()) GTEST_SKIP() << "the address space cannot be limited here";
            block = nullptr;
            grown = node.Call(k.kind, &block, VQ_BLOCK_ELEMENTS_MAX, VQT_NEW_BLOCK);
            // Should the call succeed after all, its access is closed here, and the check on
            // "grown" reports it.
            if (grown > 0) node.Release(block, VQT_NEW_BLOCK);
        }
        EXPECT_EQ(grown, 0);
        EXPECT_EQ(Failures(), 1);
        // The mask leaves only the kind itself from what GetKind returns.
        EXPECT_EQ(node.GetKind() & VQ_KIND_MASK, k.kind);
        uint8_t* read = nullptr;
        ASSERT_EQ(node.Call(0, &read, 0, VQT_GET_BLOCK), 4);
        for (int32_t i = 0; i < 4 * k.size; ++i) EXPECT_EQ(read[i], uint8_t(i + 1)) << i;
        node.Release(read, VQT_GET_BLOCK);
    }
}
#endif
