// Background copies of page files (copy on write of paged blocks), the "Copy"
// worker that runs them, and the save jobs of the storage.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_storage.h"
#include "sdk/tests/recording_root.h"

namespace {

constexpr int32_t kCount = 400000;
constexpr int32_t kPoints = 1000;

float valueOf(int32_t k) {
    return float(k % 9973) + 0.5f;
}

// A stop word that outlives every worker of the test program.
std::atomic<int32_t> g_raised{1};

class TreeCopies : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        storage.StopCopyWorker();
    }
    void TearDown() override {
        storage.WaitForAllBackground();
        storage.SetRoot(nullptr);
        storage.StopCopyWorker();
        TreeTest::TearDown();
    }

    // Fills a paged float block line by line.
    void Fill(const CVQVar& path, float (*value)(int32_t)) {
        float* block = nullptr;
        ASSERT_EQ(path.Call(VQ_FLOAT, &block, kCount, VQT_NEW_BLOCK_PAGED), kCount);
        VQVectorAccess a = Access(block, VQT_NEW_BLOCK_PAGED);
        for (int32_t line = 0; line < kCount / kPoints; ++line) {
            a.nLine = line;
            ASSERT_EQ(path.Call(0, nullptr, 0, VQT_READ_VECTOR, &a), kPoints);
            for (int32_t i = 0; i < kPoints; ++i) a.pBuffer[i] = value(line * kPoints + i);
        }
        End(path, a);
        path.Release(block, VQT_NEW_BLOCK_PAGED);
    }

    // One line read without paging the block in.
    std::vector<float> Line(const CVQVar& path, int32_t line, int32_t code = VQT_GET_BLOCK_PAGED) {
        float* block = nullptr;
        path.Call(0, &block, 0, code);
        VQVectorAccess a = Access(block, code);
        a.nLine = line;
        std::vector<float> out;
        if (path.Call(0, nullptr, 0, VQT_READ_VECTOR, &a) == kPoints)
            out.assign(a.pBuffer, a.pBuffer + kPoints);
        End(path, a);
        path.Release(block, code);
        return out;
    }

    static VQVectorAccess Access(float* block, int32_t code) {
        return FloatLines(block, code, kCount, kPoints);
    }
    static void End(const CVQVar& path, VQVectorAccess& a) {
        a.nFlags |= VQV_END;
        path.Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    }

    // Copy on write: "w" becomes a copy of "v" and is then edited (un-shared).
    void CopyAndUnshare() {
        root["w"].CopyFrom(root["v"]);
        float* block = nullptr;
        ASSERT_EQ(root["w"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED), kCount);
        block[0] = -1.0f;  // in memory: the page is not touched
        root["w"].Release(block, VQT_EDIT_BLOCK_PAGED);
    }

    // A worker that stops at once: background copies stay pending.
    void NoWorker() {
        storage.StopCopyWorker();
        storage.StartCopyWorker(&g_raised);
        ASSERT_TRUE(storage.JoinCopyWorker(10000));
    }

    static bool WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    VQTreeStorage& storage = VQTreeStorage::Instance();
};

// The copy's page is filled in the background; a reader that comes first
// waits for (or does) the copy and never sees a page half written.
TEST_F(TreeCopies, ReadersOfACopyWaitForItsPage) {
    NoWorker();
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    EXPECT_EQ(storage.PendingBackground(), 1u);
    const std::vector<float> line = Line(root["w"], 300);  // beyond the first page
    ASSERT_EQ(line.size(), size_t(kPoints));
    for (int32_t i = 0; i < kPoints; ++i) ASSERT_EQ(line[size_t(i)], valueOf(300 * kPoints + i));
    EXPECT_EQ(storage.PendingBackground(), 0u);
    EXPECT_EQ(Line(root["w"], 0)[0], -1.0f);
}

// Writing the source, or the copy, waits until the copy is done, so neither
// sees the other's change.
TEST_F(TreeCopies, WritersWaitForTheCopy) {
    NoWorker();
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    Fill(root["v"], [](int32_t) { return 7.0f; });  // rewrites the source's page
    EXPECT_EQ(storage.PendingBackground(), 0u);
    EXPECT_EQ(Line(root["w"], 250)[5], valueOf(250 * kPoints + 5));
    EXPECT_EQ(Line(root["v"], 250)[5], 7.0f);

    root["x"].CopyFrom(root["w"]);
    float* block = nullptr;
    ASSERT_EQ(root["x"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED2), kCount);
    EXPECT_EQ(storage.PendingBackground(), 1u);
    VQVectorAccess a = Access(block, VQT_EDIT_BLOCK_PAGED2);
    a.nLine = 390;  // handed out unread, written back at the end
    root["x"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    for (int32_t i = 0; i < kPoints; ++i) a.pBuffer[i] = 3.0f;
    End(root["x"], a);
    root["x"].Release(block, VQT_EDIT_BLOCK_PAGED2);
    // the copy did not overwrite the line afterwards
    EXPECT_EQ(Line(root["x"], 390)[9], 3.0f);
    EXPECT_EQ(Line(root["x"], 389)[9], valueOf(389 * kPoints + 9));
}

// With the worker running the copy happens without any reader.
TEST_F(TreeCopies, TheWorkerCopiesInTheBackground) {
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    ASSERT_TRUE(WaitFor([&] { return storage.PendingBackground() == 0; }));
    EXPECT_TRUE(storage.CopyWorkerRunning());
    EXPECT_EQ(Line(root["w"], 399)[999], valueOf(kCount - 1));
}

// Many readers of a copy while the worker copies it: each line is whole.
TEST_F(TreeCopies, ConcurrentReadersSeeWholeLines) {
    Fill(root["v"], valueOf);
    for (int round = 0; round < 3; ++round) {
        root["w"].Remove(0);
        CopyAndUnshare();
        std::vector<std::future<bool>> readers;
        for (int t = 0; t < 4; ++t) {
            readers.push_back(std::async(std::launch::async, [&, t] {
                for (int32_t line = 399 - t; line >= 66; line -= 7) {
                    const std::vector<float> got = Line(root["w"], line);
                    if (got.size() != size_t(kPoints)) return false;
                    for (int32_t i = 0; i < kPoints; i += 97)
                        if (got[size_t(i)] != valueOf(line * kPoints + i)) return false;
                }
                return true;
            }));
        }
        for (auto& r : readers) {
            ASSERT_EQ(r.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            EXPECT_TRUE(r.get());
        }
    }
}

// A copy whose block goes away before it ran is dropped.
TEST_F(TreeCopies, CopyOfAFreedBlockIsDropped) {
    NoWorker();
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    root["w"].Remove(1);
    storage.WaitForAllBackground();
    EXPECT_EQ(storage.PendingBackground(), 0u);
    EXPECT_EQ(Line(root["v"], 200)[1], valueOf(200 * kPoints + 1));
}

// A copy of a copy: the first copy still runs when its block goes first.
TEST_F(TreeCopies, ACopyReadByAnotherCopyIsNotDropped) {
    NoWorker();
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    root["x"].CopyFrom(root["w"]);
    float* block = nullptr;
    ASSERT_EQ(root["x"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED), kCount);
    root["x"].Release(block, VQT_EDIT_BLOCK_PAGED);
    EXPECT_EQ(storage.PendingBackground(), 2u);
    root["w"].Remove(1);
    EXPECT_EQ(Line(root["x"], 333)[4], valueOf(333 * kPoints + 4));
}

// The worker counts itself with the root and ends with its stop word.
TEST_F(TreeCopies, WorkerIsCountedWithTheRoot) {
    CVQRecordingRoot recording;
    storage.SetRoot(&recording);
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    ASSERT_TRUE(WaitFor([&] { return storage.PendingBackground() == 0; }));
    storage.SetRoot(nullptr);  // stops and joins it
    EXPECT_FALSE(storage.CopyWorkerRunning());
    int32_t count = 0;
    for (const auto& call : recording.calls)
        if (call.code == VQR_THREAD_COUNT) count += call.i1;
    EXPECT_EQ(count, 0);
    ASSERT_GE(recording.calls.size(), 2u);
    EXPECT_EQ(recording.calls.front().code, VQR_THREAD_COUNT);
    EXPECT_EQ(recording.calls.front().i1, 1);
}

class TreeSaves : public TreeCopies {
protected:
    void SetUp() override {
        TreeCopies::SetUp();
        name = ScratchFile("kestrola-saves");
    }
    void TearDown() override {
        std::remove(name.c_str());
        TreeCopies::TearDown();
    }
    std::string name;
};

// Operation 44 right after a copy on write: the tail saved is the copied one.
TEST_F(TreeSaves, SavingACopyWaitsForItsPage) {
    NoWorker();
    Fill(root["v"], valueOf);
    CopyAndUnshare();
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    root["w"].Call(0, nullptr, 0, VQT_WRITE_STORE, out);
    ASSERT_TRUE(storage.ProcessCopies());
    storage.Close(out);
    FILE* in = std::fopen(name.c_str(), "rb");
    std::fseek(in, long(VQ_FILE_PATH_SIZE), SEEK_SET);
    root["back"].Call(0, nullptr, 0, VQT_READ_FILE, in);
    std::fclose(in);
    EXPECT_EQ(Line(root["back"], 399)[999], valueOf(kCount - 1));
    EXPECT_EQ(Line(root["back"], 0)[0], -1.0f);
}

// Save jobs belong to their thread: two threads saving at once each get their own file whole.
TEST_F(TreeSaves, ThreadsSaveTheirOwnJobs) {
    Fill(root["v"], valueOf);
    root["small"] = 5;
    std::string other = name + ".other";
    auto save = [&](const std::string& file, const CVQVar& what) {
        VQStorageFile* out = storage.OpenFile(file, VQS_WRITE);
        what.Call(0, nullptr, 0, VQT_WRITE_STORE, out);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the other saves meanwhile
        const bool ok = storage.ProcessCopies();
        const int64_t length = storage.GetLength(out);
        storage.Close(out);
        return ok ? length : -1;
    };
    auto big = std::async(std::launch::async, [&] { return save(name, root["v"]); });
    auto small = std::async(std::launch::async, [&] { return save(other, root["small"]); });
    EXPECT_EQ(big.get(), int64_t(VQ_FILE_PATH_SIZE + 24 + 4 * int64_t(kCount)));
    EXPECT_EQ(small.get(), int64_t(VQ_FILE_PATH_SIZE + 24));
    std::remove(other.c_str());
}

// Closing a file with save jobs still queued copies them first.
TEST_F(TreeSaves, CloseCompletesAForgottenSave) {
    Fill(root["v"], valueOf);
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    root["v"].Call(0, nullptr, 0, VQT_WRITE_STORE, out);
    storage.Close(out);
    FILE* in = std::fopen(name.c_str(), "rb");
    std::fseek(in, 0, SEEK_END);
    EXPECT_EQ(std::ftell(in), long(VQ_FILE_PATH_SIZE + 24 + 4 * int64_t(kCount)));
    std::fclose(in);
}

// For a call context: stopped by the context, progress through general call 1.
TEST_F(TreeSaves, ProcessCopiesForACallContext) {
    CVQRecordingRoot recording;
    storage.SetRoot(&recording);
    CVQStatus status;
    std::atomic<uint32_t> stopWord{0};
    status.m_pStopWord = &stopWord;
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    storage.QueueCopy({out, -1, 0, -1, 200000});
    EXPECT_TRUE(storage.ProcessCopies(&status));
    ASSERT_FALSE(recording.calls.empty());
    EXPECT_EQ(recording.calls.back().code, VQR_PROGRESS);
    EXPECT_EQ(recording.calls.back().i1, 100);
    EXPECT_EQ(recording.calls.back().i2, 101);
    EXPECT_EQ(storage.GetLength(out), 200000);
    stopWord = 1;
    storage.QueueCopy({out, -1, 0, -1, 1000});
    EXPECT_FALSE(storage.ProcessCopies(&status));
    EXPECT_EQ(storage.GetLength(out), 200000);
    storage.Close(out);
    storage.SetRoot(nullptr);
}

}  // namespace
