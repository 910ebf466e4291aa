#include "sdk/module_utils.h"
#include "sdk/module_utils_backup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "sdk/tests/recording_root.h"
#include "sdk/vq_area_lock.h"
#include "sdk/vq_codes.h"

namespace {

TEST(ModuleUtils, RoundTakesHalvesAwayFromZero) {
    const struct {
        double value;
        int32_t rounded;
    } cases[] = {{0.5, 1},         {-0.5, -1},        {1.4999, 1},         {2.5, 3},
                 {-2.5, -3},       {-0.4, 0},         {0.0, 0},            {2147483646.6, INT32_MAX},
                 {3.26e10, INT32_MAX}, {-3.26e10, INT32_MIN}, {-2147483648.4, INT32_MIN},
                 {std::nan(""), 0},     {0.49999999999999994, 0}, {-0.49999999999999994, 0},
                 {std::nextafter(1.5, 0.0), 1}};
    for (const auto& c : cases) EXPECT_EQ(Round(c.value), c.rounded) << c.value;
}

TEST(ModuleUtils, SetSizeZeroesGrowthKeepsPrefixAndCopiesFromIndex) {
    CVQIntArray array;
    const int32_t source[] = {1, 2, 3, 4};
    ASSERT_TRUE(array.SetSize(4, source));
    array.SetSize(6);
    EXPECT_EQ(array[3], 4);
    EXPECT_EQ(array[4], 0);
    EXPECT_EQ(array[5], 0);
    array.SetSize(2);
    EXPECT_EQ(array.m_nCount, 2);
    EXPECT_EQ(array[1], 2);
    const int32_t more[] = {9};
    array.SetSize(2, more, 1);  // same count: only the copy
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[1], 9);
    int32_t* out = nullptr;
    CVQDoubleArray zeroed(3, nullptr, reinterpret_cast<double**>(&out));
    EXPECT_EQ(zeroed[2], 0.0);
    array.Clear();
    EXPECT_EQ(array.m_pData, nullptr);
}

TEST(ModuleUtils, TryLockHoldsNothingWhenBusy) {
    CVQCriticalSection section;
    CVQLock held(&section);
    bool other = true;
    std::thread([&] {
        CVQLock attempt(&section, 1);
        other = attempt.IsHeld();
    }).join();
    EXPECT_FALSE(other);
}

TEST(ModuleUtils, PushWithSkipDropsAJobOnlyWhenTwoWait) {
    CVQJobQueue queue;
    CVQPar job[2] = {CVQPar(1), CVQPar(2)};
    EXPECT_TRUE(queue.Push(job, 2, CVQJobQueue::kSkipWhenTwoWaiting));
    EXPECT_TRUE(queue.Push(job, 2, CVQJobQueue::kSkipWhenTwoWaiting));
    EXPECT_FALSE(queue.Push(job, 2, CVQJobQueue::kSkipWhenTwoWaiting));
    EXPECT_EQ(queue.NotedSize(), 4);
    EXPECT_TRUE(queue.Push(job, 2));  // without the flag it is always queued
    std::vector<CVQPar> read;
    ASSERT_TRUE(queue.WaitAndRead(read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].m_nValue, 2);
    queue.Take();
    EXPECT_EQ(queue.NotedSize(), 4);
}

// Render requests coalesce: with one waiting behind the one being served a
// third is dropped. A stopped queue hands out nothing and removes nothing:
// its read returns at once leaving the destination as it was.
TEST(ModuleUtils, CoalescedRequestsKeepTwoAndAStoppedQueueNeitherReadsNorRemoves) {
    CVQJobQueue queue;
    for (int32_t i = 1; i <= 3; ++i) {
        CVQPar request(i);
        EXPECT_EQ(queue.Push(&request, 1, CVQJobQueue::kSkipWhenTwoWaiting), i < 3) << i;
    }
    EXPECT_EQ(queue.NotedSize(), 2);
    std::atomic<int32_t> stop{1};
    queue.SetStopWord(&stop);
    std::vector<CVQPar> read{CVQPar(7)};
    // Jobs are queued, so nothing here can make the read wait: a read that
    // took the stop bit too late would hand out the first job instead.
    EXPECT_FALSE(queue.WaitAndRead(read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_nValue, 7);
    queue.Take();
    ASSERT_EQ(queue.NotedSize(), 2);
    // Running again, the first request is served, then the second.
    stop = 0;
    for (int32_t expected : {1, 2}) {
        ASSERT_TRUE(queue.WaitAndRead(read));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].m_nValue, expected);
        queue.Take();
    }
    EXPECT_EQ(queue.NotedSize(), 0);
    queue.Take();  // on an empty queue: nothing to remove
    EXPECT_EQ(queue.NotedSize(), 0);
    CVQPar next(4);
    EXPECT_TRUE(queue.Push(&next, 1, CVQJobQueue::kSkipWhenTwoWaiting));
    EXPECT_EQ(queue.NotedSize(), 1);
}

// The area-view lock: mode bit 0 holds nothing and calls nothing; otherwise
// it is entered once and left once, by Unlock or at the end of the scope.
TEST(ModuleUtils, TheAreaLockIsLeftOnceAndNotTakenWithModeBitZero) {
    const auto lockCalls = [](const CVQRecordingRoot& root) {
        std::vector<int32_t> enters;
        for (const auto& c : root.calls)
            if (c.code == VQR_AREA_LOCK) enters.push_back(c.i1);
        return enters;
    };
    {
        CVQRecordingRoot root;
        {
            CVQAreaLock lock(&root, 1);
            lock.Unlock();
        }
        EXPECT_TRUE(lockCalls(root).empty());
    }
    {
        CVQRecordingRoot root;
        {
            CVQAreaLock lock(&root, 0);
            EXPECT_EQ(lockCalls(root), (std::vector<int32_t>{0}));
            lock.Unlock();
            lock.Unlock();
        }
        EXPECT_EQ(lockCalls(root), (std::vector<int32_t>{0, 1}));
    }
    {
        CVQRecordingRoot root;
        { CVQAreaLock lock(&root, 2); }
        EXPECT_EQ(lockCalls(root), (std::vector<int32_t>{0, 1}));
    }
}

TEST(ModuleUtils, WorkerLoopShowsAnExceptionAndGoesOn) {
    CVQRecordingRoot root;
    CVQJobQueue queue;
    VQRegisterWorker(&root, queue, nullptr);  // the recording root hands out no word
    std::atomic<int32_t> ran{0};
    std::thread worker([&] {
        VQRunWorkerLoop(queue, "CallR0", &root, nullptr, [&](const CVQPar* job, int32_t) {
            ran++;
            ran.notify_all();
            if (job[0].m_nValue == 1) throw std::runtime_error("job");
        });
    });
    CVQPar first(1), second(2);
    queue.Push(&first, 1);
    queue.WaitEmpty();
    queue.Push(&second, 1);
    queue.WaitEmpty();
    for (int32_t seen = ran.load(); seen < 2; seen = ran.load()) ran.wait(seen);
    queue.StopWord()->store(1);
    worker.join();
    EXPECT_EQ(ran.load(), 2);
    ASSERT_EQ(root.messages.size(), 1u);
    EXPECT_EQ(root.messages[0], "Exception:CallR0");
    ASSERT_GE(root.calls.size(), 2u);
    EXPECT_EQ(root.calls.front().code, VQR_THREAD_COUNT);
    EXPECT_EQ(root.calls.front().i1, 1);
    EXPECT_EQ(root.calls.back().code, VQR_THREAD_COUNT);
    EXPECT_EQ(root.calls.back().i1, -1);
}

TEST(ModuleUtils, WaitsEndOnceTheStopBitIsSet) {
    CVQJobQueue queue;
    CVQPar job(1);
    queue.Push(&job, 1);
    std::atomic<int32_t> stop{1};
    queue.SetStopWord(&stop);
    queue.WaitEmpty();  // returns although a job waits
    std::vector<CVQPar> read;
    EXPECT_FALSE(queue.WaitAndRead(read));
}

TEST(ModuleUtils, CommandMacroFunctions) {
    EXPECT_EQ(GetParam_(), 0);
    EXPECT_EQ(GetParam_(7), 7);
    EXPECT_EQ(GetParam1_(nullptr, 3, 4, 5), 3);
    EXPECT_EQ(GetParam2_(nullptr, 3, 4), 4);
    EXPECT_EQ(NoParam_(1, 2), -1);
    EXPECT_EQ(CombineFlags(0x10, 0x3), 0x13);
}

}  // namespace

// A file dialog is announced with its starting folder as a narrow path that
// ends with a slash; the folder an observer puts in its place is the one the
// dialog starts in, and without a change the given folder stays as it was.
TEST(ModuleUtils, AFileDialogStartsInTheFolderItsObserversLeave) {
    CVQRecordingRoot root;
    CVQStatus ctx;
    std::vector<std::string> seen;
    std::string replacement;
    root.onEvent = [&](int32_t kind, int32_t dialog, void* start) {
        ASSERT_EQ(kind, VQEV_FILE_DIALOG);
        EXPECT_EQ(dialog, VQEV_DIALOG_DATA_SAVE);
        auto& path = *static_cast<std::string*>(start);
        seen.push_back(path);
        if (!replacement.empty()) path = replacement;
    };
    EXPECT_EQ(VQAnnounceFileDialog(&root, &ctx, VQEV_DIALOG_DATA_SAVE, u"/data/r\u00e9sum\u00e9s"),
              u"/data/r\u00e9sum\u00e9s");
    replacement = "/enforced/caf\xC3\xA9/";
    EXPECT_EQ(VQAnnounceFileDialog(&root, &ctx, VQEV_DIALOG_DATA_SAVE, u"/elsewhere/"),
              u"/enforced/caf\u00e9/");
    EXPECT_EQ(seen, (std::vector<std::string>{"/data/r\xC3\xA9sum\xC3\xA9s/", "/elsewhere/"}));
    EXPECT_EQ(VQAnnounceFileDialog(nullptr, &ctx, VQEV_DIALOG_DATA_SAVE, u"/kept"), u"/kept");
}

// A folder dialog is announced in a buffer an observer may fill with up to
// 1023 characters; an untouched buffer gives back the folder as it was.
TEST(ModuleUtils, AFolderDialogStartsInTheFolderItsObserversWrite) {
    CVQRecordingRoot root;
    CVQStatus ctx;
    std::vector<std::u16string> seen;
    std::u16string replacement;
    root.onEvent = [&](int32_t kind, int32_t dialog, void* start) {
        ASSERT_EQ(kind, VQEV_FOLDER_DIALOG);
        EXPECT_EQ(dialog, VQEV_DIALOG_DATA_SAVE);
        auto* buffer = static_cast<char16_t*>(start);
        seen.emplace_back(buffer);
        if (!replacement.empty())
            std::char_traits<char16_t>::copy(buffer, replacement.c_str(), replacement.size() + 1);
    };
    EXPECT_EQ(VQAnnounceFolderDialog(&root, &ctx, VQEV_DIALOG_DATA_SAVE, u"/data"), u"/data");
    replacement = u"/enforced/" + std::u16string(1000, u'f');
    EXPECT_EQ(VQAnnounceFolderDialog(&root, &ctx, VQEV_DIALOG_DATA_SAVE, u""), replacement);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"/data", u""}));
    EXPECT_EQ(VQAnnounceFolderDialog(nullptr, &ctx, VQEV_DIALOG_DATA_SAVE, u"/kept"), u"/kept");
}

TEST(NamedValuesTest, ListKeepsOrderKindsAndTextsAfterTheBuilderIsCopied) {
    CVQNamedValues built;
    built.Int("Size", 5)
        .Double("Factor", 0.5)
        .Text("Formula", std::string(40, 'y'))
        .WText("B", u"\u00b5m");
    CVQNamedValues copy = built;
    built = CVQNamedValues();  // the original's texts are gone
    const VQNamedValueList* list = copy.List();
    ASSERT_EQ(list->count, 4);
    EXPECT_STREQ(list->items[0].name, "Size");
    EXPECT_EQ(list->items[0].kind, VQ_INT);
    EXPECT_EQ(list->items[0].value.i, 5);
    EXPECT_EQ(list->items[1].kind, VQ_DOUBLE);
    EXPECT_EQ(list->items[1].value.d, 0.5);
    EXPECT_EQ(std::string(list->items[2].value.text), std::string(40, 'y'));
    EXPECT_EQ(std::u16string(list->items[3].value.wtext), u"\u00b5m");
}
