// The root and the general call over the program's own data trees.

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_storage.h"

namespace {

// Member order matters: the contexts take the addresses of the trees and the root takes that of
// the contexts, so each is built after what it points to and destroyed before it.
struct RealTrees : ::testing::Test {
    std::array<CVQTree, 7> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    RealTrees() { root.SetContexts(&contexts); }
};

}  // namespace

TEST_F(RealTrees, ProgressLandsInTheContextsDataTree) {
    CVQStatus* gui = contexts.Context(0);
    // Step 5 of 11 has to read 50, which is 5 * 100 / (11 - 1); dividing by 11 would give 45.
    root.RootCall(VQR_PROGRESS, gui, 5, 11, const_cast<char*>("Fitting"), nullptr, nullptr,
                  nullptr);
    const CVQVar info = (*gui->m_pCurrVars)["Info"];
    EXPECT_EQ(static_cast<int32_t>(info["Progress"]), 50);
    EXPECT_STREQ(info["Pane"][0].GetString().c_str(), "Fitting");
    root.RootCall(VQR_PROGRESS, contexts.Context(8), 1, 2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE((*contexts.Context(8)->m_pCurrVars)["Info"]["Progress"].Exists());
}

TEST_F(RealTrees, UndoReadsTheActiveDataOfTheContext) {
    // Works on a copy, so the changed data number does not reach the fixture's own context.
    CVQStatus copy = *contexts.Context(0);
    copy.m_nCurrData = 4099;
    // Without a data-document store the undo only asks and changes nothing.
    EXPECT_EQ(root.RootCall(VQR_UNDO, &copy, 2, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST(RootThreads, GuiThreadIsTheConstructingOne) {
    CVQRoot root;
    CVQStatus ctx;
    EXPECT_EQ(root.RootCall(VQR_IS_GUI_THREAD, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // The async policy is needed: a deferred call would run inside get() on the constructing
    // thread and answer 1.
    auto other = std::async(std::launch::async, [&] {
        return root.RootCall(VQR_IS_GUI_THREAD, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(other.get(), 0);
}

TEST(RootThreads, ConcurrentCallersOfLockedAndUnlockedCodes) {
    CVQRoot root;
    CVQStatus ctx;
    // Each round sets and clears the worker's own bit and moves the thread count up and down by
    // one, so everything cancels out. An update lost between the two threads could leave a bit or
    // a count behind.
    auto worker = [&root, &ctx](int32_t bit) {
        for (int i = 0; i < 2000; ++i) {
            root.RootCall(VQR_STATE_FLAGS, &ctx, bit, 0, nullptr, nullptr, nullptr, nullptr);
            root.RootCall(VQR_STATE_FLAGS, &ctx, 0, bit, nullptr, nullptr, nullptr, nullptr);
            root.RootCall(VQR_THREAD_COUNT, &ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
            root.RootCall(VQR_THREAD_COUNT, &ctx, -1, 0, nullptr, nullptr, nullptr, nullptr);
        }
    };
    // The workers need different bits; with a shared one, either could clear what the other had
    // just set, and a lost update would be harder to notice.
    auto a = std::async(std::launch::async, worker, 0x1);
    auto b = std::async(std::launch::async, worker, 0x2);
    // Both workers must have finished before the totals are read.
    a.get();
    b.get();
    EXPECT_EQ(root.Runner().m_StateFlags, 0u);
    EXPECT_EQ(root.Runner().m_ThreadCount, 0);
}

TEST(RootStorage, TemporaryStorageFileRoundTrip) {
    CVQRoot root;
    CVQStatus ctx;
    VQStorageFile* file = nullptr;
    root.RootCall(VQR_STORE_FILE, &ctx, 0, 0, &file, nullptr, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    int32_t values[3] = {7, 8, 9};
    int32_t size = 4, count = 3;
    // Size is the bytes per item and count the number of items; count also brings back how many
    // were transferred.
    root.RootCall(VQR_STORE_FILE, &ctx, 4, 0, file, values, &size, &count);
    EXPECT_EQ(count, 3);
    // Byte 4 is the start of the second 4-byte item, so the read below must give 8 and 9 and not
    // 7.
    int64_t position = 4;
    root.RootCall(VQR_STORE_FILE, &ctx, 2, 0, file, &position, nullptr, nullptr);
    EXPECT_EQ(position, 4);
    int32_t back[2] = {};
    // Set again because the write left 3 in it, while back has room for only two items.
    count = 2;
    root.RootCall(VQR_STORE_FILE, &ctx, 3, 0, file, back, &size, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(back[0], 8);
    EXPECT_EQ(back[1], 9);
    root.RootCall(VQR_STORE_FILE, &ctx, 1, 0, file, nullptr, nullptr, nullptr);
}

// Positioned transfers leave the file position alone, so threads can share
// one store file without a seek lock.
TEST(RootStorage, PositionedTransfersOfManyThreadsShareOneFile) {
    CVQRoot root;
    CVQStatus ctx;
    VQStorageFile* file = nullptr;
    root.RootCall(VQR_STORE_FILE, &ctx, 0, 0, &file, nullptr, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    constexpr int kThreads = 8, kRows = 64, kWidth = 256;
    // Thread t owns rows t, t + 8, t + 16 and so on, so no two threads touch the same row. Each
    // reads back only rows it wrote in its own first pass and needs no wait for the others. The
    // outcome is returned as a bool and checked on the main thread.
    auto worker = [&](int t) {
        std::vector<float> row(kWidth), back(kWidth);
        bool same = true;
        for (int pass = 0; pass < 2; ++pass)
            for (int r = t; r < kRows; r += kThreads) {
                // The offset is in bytes: row 3 starts at 3 * 256 * 4 = 3072.
                int64_t at = int64_t(r) * kWidth * 4;
                int32_t count = kWidth;
                if (pass == 0) {
                    // Each value is unique in the file, so a row landing in the wrong place shows
                    // up. The largest, 63 * 256 + 255 = 16383, is still exact in a float.
                    for (int i = 0; i < kWidth; ++i) row[i] = float(r * kWidth + i);
                    root.RootCall(VQR_STORE_FILE, &ctx, 6, 4, file, row.data(), &at, &count);
                    same = same && count == kWidth;
                } else {
                    root.RootCall(VQR_STORE_FILE, &ctx, 5, 4, file, back.data(), &at, &count);
                    same = same && count == kWidth &&
                           back[kWidth - 1] == float(r * kWidth + kWidth - 1) &&
                           back[0] == float(r * kWidth);
                }
            }
        return same;
    };
    std::vector<std::future<bool>> runs;
    for (int t = 0; t < kThreads; ++t) runs.push_back(std::async(std::launch::async, worker, t));
    for (auto& run : runs) EXPECT_TRUE(run.get());
    // The sequential position never moved.
    int64_t position = 0;
    // A move by 0 with mode 1 asks for the current position, unlike the absolute seek with mode 0
    // in the round trip test.
    root.RootCall(VQR_STORE_FILE, &ctx, 2, 1, file, &position, nullptr, nullptr);
    EXPECT_EQ(position, 0);
    // Past the end: nothing read; a negative position: nothing written.
    float one = 1.0f;
    // 64 * 256 * 4 = 65536 is exactly the size written, so this is the first offset with no data.
    int64_t at = int64_t(kRows) * kWidth * 4;
    int32_t count = 1;
    root.RootCall(VQR_STORE_FILE, &ctx, 5, 4, file, &one, &at, &count);
    EXPECT_EQ(count, 0);
    at = -4;
    // The read before left 0 here, which would make the check on the write pass without proving
    // anything.
    count = 1;
    root.RootCall(VQR_STORE_FILE, &ctx, 6, 4, file, &one, &at, &count);
    EXPECT_EQ(count, 0);
    root.RootCall(VQR_STORE_FILE, &ctx, 1, 0, file, nullptr, nullptr, nullptr);
}

TEST(RootStorage, TreeCountersAreReported) {
    // The counters live outside the root, so they are reset before the test and again after it;
    // otherwise the 3 would carry over into later tests.
    ResetTreeStateForTests();
    CVQRoot root;
    CVQStatus ctx;
    TreeCounters().nAllocFailures = 3;
    EXPECT_EQ(root.RootCall(VQR_ALLOC_FAILURES, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr), 3);
    ResetTreeStateForTests();
}
