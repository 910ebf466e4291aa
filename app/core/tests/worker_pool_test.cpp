#include "app/core/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/messages/message_service.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/clock.h"

namespace {

constexpr int32_t kLines = 200;
constexpr int32_t kPoints = 1024;

float Sample(int32_t line, int32_t i) {
    return static_cast<float>(line * 0.5 + i * 0.25);
}
float Treated(float value, int32_t index) {
    return value * 2.0f + static_cast<float>(index);
}

int32_t Treat(void*, float* line, int32_t points, int32_t* index, CVQStatus*) {
    for (int32_t i = 0; i < points; ++i) line[i] = Treated(line[i], *index);
    return S_OK;
}

class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        tree = std::make_unique<CVQTree>();
        root = std::make_unique<CVQRoot>();
        pool = std::make_unique<CVQWorkerPool>(root.get());
        pool->Register(root->Calls());
        data = tree->Root()["Datas"][4097];
        data = 0;  // a data node is made on its own, never by a deeper path
        MakeMap(kLines, kPoints);
        VQHeadlessPrompt().ClearLog();
    }
    void TearDown() override {
        root->Runner().m_QuitWord = 1;
        EXPECT_TRUE(pool->Join(10000));
        pool.reset();
        root.reset();
        tree.reset();
    }
    void MakeMap(int32_t lines, int32_t points) {
        float* block = nullptr;
        CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        values.Call(VQ_FLOAT, &block, lines * points, VQT_NEW_BLOCK);
        for (int32_t l = 0; l < lines; ++l)
            for (int32_t i = 0; i < points; ++i) block[l * points + i] = Sample(l, i);
        values.Release(block, VQT_NEW_BLOCK);
        CVQVar axis = data["Matrix"]["Axis"][1]["Values"];
        axis.Call(VQ_FLOAT, &block, points, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < points; ++i) block[i] = static_cast<float>(i);
        axis.Release(block, VQT_NEW_BLOCK);
    }
    std::vector<float> Values() {
        float* block = nullptr;
        CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> copy(block, block + count);
        values.Release(block, VQT_GET_BLOCK);
        return copy;
    }
    int32_t Run(VQLineProc proc, void* object = nullptr, int32_t access = VQT_EDIT_BLOCK,
                int32_t points = kPoints) {
        VQParallelJob job{&data, points, proc, object};
        return VQRunParallel(root.get(), &ctx, access, job);
    }

    std::unique_ptr<CVQTree> tree;
    std::unique_ptr<CVQRoot> root;
    std::unique_ptr<CVQWorkerPool> pool;
    CVQVar data;
    CVQStatus ctx;
};

TEST_F(WorkerPoolTest, SameResultAsPlainLoopOnTwoToSixteenWorkers) {
    for (int32_t workers : {2, 3, 7, 16}) {
        SCOPED_TRACE(workers);
        MakeMap(kLines, kPoints);
        auto fresh = std::make_unique<CVQWorkerPool>(root.get());
        fresh->SetWorkerCount(workers);
        root->Calls().Register(VQR_PARALLEL, VQCallLock::Unlocked, {});  // the slot takes one
        ASSERT_TRUE(fresh->Register(root->Calls()));
        ASSERT_EQ(Run(Treat), S_OK);
        const std::vector<float> result = Values();
        ASSERT_EQ(result.size(), size_t(kLines * kPoints));
        for (int32_t l = 0; l < kLines; ++l)
            for (int32_t i = 0; i < kPoints; ++i)
                ASSERT_EQ(result[size_t(l * kPoints + i)], Treated(Sample(l, i), l));
        root->Runner().m_QuitWord = 1;
        EXPECT_TRUE(fresh->Join(10000));
        root->Runner().m_QuitWord = 0;
        root->Calls().Register(VQR_PARALLEL, VQCallLock::Unlocked, {});
        ASSERT_TRUE(pool->Register(root->Calls()));
    }
}

TEST_F(WorkerPoolTest, WorkerCountIsClampedToTwoToSixteen) {
    EXPECT_EQ(CVQWorkerPool::ClampWorkers(0), 2);
    EXPECT_EQ(CVQWorkerPool::ClampWorkers(1), 2);
    EXPECT_EQ(CVQWorkerPool::ClampWorkers(9), 9);
    EXPECT_EQ(CVQWorkerPool::ClampWorkers(64), 16);
}

struct Counter {
    std::atomic<int32_t> lines{0};
    std::atomic<int32_t> highest{-1};
};

int32_t CountLine(void* object, float*, int32_t, int32_t* index, CVQStatus*) {
    auto* counter = static_cast<Counter*>(object);
    counter->lines++;
    int32_t seen = counter->highest.load();
    while (*index > seen && !counter->highest.compare_exchange_weak(seen, *index)) {
    }
    return S_OK;
}

TEST_F(WorkerPoolTest, MaxRowLimitsLinesUnlessCodeIgnoresIt) {
    data["Temp"]["MaxRow"] = 9;
    Counter limited;
    EXPECT_EQ(Run(CountLine, &limited, VQT_EDIT_BLOCK_PAGED), S_OK);
    EXPECT_EQ(limited.lines.load(), 10);
    EXPECT_EQ(limited.highest.load(), 9);
    Counter all;
    EXPECT_EQ(Run(CountLine, &all, VQT_EDIT_BLOCK_PAGED_NOLIMIT), S_OK);
    EXPECT_EQ(all.lines.load(), kLines);
}

TEST_F(WorkerPoolTest, WrongArgumentsAndFailedSharesAreReported) {
    VQParallelJob job{&data, kPoints, Treat, nullptr};
    EXPECT_EQ(
        root->RootCall(VQR_PARALLEL, &ctx, 14, VQT_EDIT_BLOCK, &job, nullptr, nullptr, nullptr),
        E_INVALIDARG);
    ASSERT_FALSE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().title, u"Wrong parallel argument count");
    EXPECT_EQ(Run(Treat, nullptr, 99), E_INVALIDARG);                     // not a block-access code
    EXPECT_EQ(Run(Treat, nullptr, VQT_EDIT_BLOCK, kPoints - 1), E_FAIL);  // points differ
    data["Matrix"]["Axis"][1].Remove(1);
    EXPECT_EQ(Run(Treat), E_FAIL);  // no axis values
}

int32_t FailOnLineFive(void*, float*, int32_t, int32_t* index, CVQStatus*) {
    return *index == 5 ? E_OUTOFMEMORY : S_OK;
}

int32_t ThrowOnLineSeven(void*, float*, int32_t, int32_t* index, CVQStatus*) {
    if (*index == 7) throw std::runtime_error("line 7");
    return S_OK;
}

TEST_F(WorkerPoolTest, RoutineFailureAndExceptionFailTheCall) {
    EXPECT_EQ(Run(FailOnLineFive), E_OUTOFMEMORY);
    EXPECT_EQ(Run(ThrowOnLineSeven), E_FAIL);
    // the worker shows the exception after the call has its answer
    for (int i = 0; i < 1000 && VQHeadlessPrompt().Asked().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().title, u"Exception");
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().text.substr(0, 5), u"CallR");
    EXPECT_EQ(Run(Treat), S_OK);  // the workers went on
}

int32_t StopAfterOneLine(void* object, float*, int32_t, int32_t* index, CVQStatus*) {
    static_cast<Counter*>(object)->lines++;
    *index = -1;
    return S_OK;
}

TEST_F(WorkerPoolTest, RoutineEndsItsShareThroughTheIndex) {
    Counter counter;
    pool->SetWorkerCount(2);
    EXPECT_EQ(Run(StopAfterOneLine, &counter, VQT_EDIT_BLOCK | VQP_ROW_INDEX), S_OK);
    EXPECT_EQ(counter.lines.load(), 2);  // each worker's share ended after its first line
}

struct Lines {
    std::mutex lock;
    std::vector<int32_t> indexes;
};

int32_t NoteIndex(void* object, float*, int32_t, int32_t* index, CVQStatus*) {
    auto* lines = static_cast<Lines*>(object);
    std::lock_guard guard(lines->lock);
    lines->indexes.push_back(*index);
    return S_OK;
}

// The map's mask selects lines 1, 3 and 16.
void SelectLinesOneThreeAndSixteen(const CVQVar& data) {
    uint8_t* mask = nullptr;
    const CVQVar maskNode = data["Matrix"]["Axis"][0]["Mask"];
    maskNode.Call(VQ_BYTES, &mask, kLines / 8, VQT_NEW_BLOCK);
    mask[0] = 0x0A;  // lines 1 and 3
    mask[2] = 0x01;  // line 16
    maskNode.Release(mask, VQT_NEW_BLOCK);
}

TEST_F(WorkerPoolTest, CompactModeRunsOnlyTheLinesOfTheMask) {
    SelectLinesOneThreeAndSixteen(data);
    Lines compact;
    EXPECT_EQ(Run(NoteIndex, &compact, VQT_GET_BLOCK | VQP_COMPACT), S_OK);
    std::sort(compact.indexes.begin(), compact.indexes.end());
    EXPECT_EQ(compact.indexes, (std::vector<int32_t>{1, 3, 16}));
    Lines rows;
    EXPECT_EQ(Run(NoteIndex, &rows, VQT_GET_BLOCK | VQP_COMPACT | VQP_ROW_INDEX), S_OK);
    std::sort(rows.indexes.begin(), rows.indexes.end());
    EXPECT_EQ(rows.indexes, (std::vector<int32_t>{0, 1, 2}));
}

// Compact mode over a map of 20 lines of which the "Real" table stores 16
// (lines 2, 5, 11 and 17 were never measured): every stored line is run,
// also those past the first 16 lines.
TEST_F(WorkerPoolTest, CompactModeRunsEveryStoredLineOfARealTable) {
    data["Matrix"]["Axis"][0].Remove(1);
    MakeMap(16, kPoints);
    uint8_t* real = nullptr;
    const CVQVar realNode = data["Matrix"]["Axis"][0]["Real"];
    realNode.Call(VQ_BYTES, reinterpret_cast<void**>(&real), 3, VQT_NEW_BLOCK);
    const uint32_t present = 0xFFFFFu & ~((1u << 2) | (1u << 5) | (1u << 11) | (1u << 17));
    for (int32_t b = 0; b < 3; ++b) real[b] = static_cast<uint8_t>(present >> (8 * b));
    realNode.Release(real, VQT_NEW_BLOCK);
    Lines compact;
    EXPECT_EQ(Run(NoteIndex, &compact, VQT_GET_BLOCK | VQP_COMPACT), S_OK);
    std::sort(compact.indexes.begin(), compact.indexes.end());
    std::vector<int32_t> stored(16);
    for (int32_t i = 0; i < 16; ++i) stored[static_cast<size_t>(i)] = i;
    EXPECT_EQ(compact.indexes, stored);
}

// Each line handed out: its logical number and the first value it holds.
struct FirstValues {
    std::mutex lock;
    std::vector<std::pair<int32_t, float>> lines;
};

int32_t NoteFirstValue(void* object, float* line, int32_t, int32_t* index, CVQStatus*) {
    auto* seen = static_cast<FirstValues*>(object);
    std::lock_guard guard(seen->lock);
    seen->lines.emplace_back(*index, line[0]);
    return S_OK;
}

// Outside compact mode over the same map, every line the "Real" table covers
// is handed out, the stored ones with their values and the absent ones (the
// lines never measured and those past the last, up to the table's end) as
// zeroed lines; "MaxRow" still limits them.
TEST_F(WorkerPoolTest, EveryLineOfARealTableIsHandedOut) {
    data["Matrix"]["Axis"][0].Remove(1);
    MakeMap(16, kPoints);
    uint8_t* real = nullptr;
    const CVQVar realNode = data["Matrix"]["Axis"][0]["Real"];
    realNode.Call(VQ_BYTES, reinterpret_cast<void**>(&real), 3, VQT_NEW_BLOCK);
    const uint32_t present = 0xFFFFFu & ~((1u << 2) | (1u << 5) | (1u << 11) | (1u << 17));
    for (int32_t b = 0; b < 3; ++b) real[b] = static_cast<uint8_t>(present >> (8 * b));
    realNode.Release(real, VQT_NEW_BLOCK);
    const auto expected = [&](int32_t lines) {
        std::vector<std::pair<int32_t, float>> result;
        for (int32_t n = 0, stored = 0; n < lines; ++n)
            result.emplace_back(n, (present >> n) & 1 ? Sample(stored++, 0) : 0.0f);
        return result;
    };
    struct Case {
        int32_t maxRow, access, lines;
    };
    for (const Case& c : {Case{0, VQT_GET_BLOCK, 24}, Case{0, VQT_EDIT_BLOCK, 24},
                          Case{18, VQT_GET_BLOCK_PAGED, 19},
                          Case{18, VQT_EDIT_BLOCK_PAGED_NOLIMIT, 24}}) {
        SCOPED_TRACE(testing::Message() << "MaxRow " << c.maxRow << ", access " << c.access);
        data["Temp"]["MaxRow"] = c.maxRow;
        FirstValues seen;
        EXPECT_EQ(Run(NoteFirstValue, &seen, c.access | VQP_LINE_INDEX), S_OK);
        std::sort(seen.lines.begin(), seen.lines.end());
        EXPECT_EQ(seen.lines, expected(c.lines));
    }
}

// Compact mode over a map whose lines go through a look-up table: the
// selected lines are checked against the stored lines, not against how many
// lines the mask selects.
TEST_F(WorkerPoolTest, CompactModeReadsTheSelectedLinesThroughTheLookUpTable) {
    int32_t* entries = nullptr;
    CVQVar lookUp = data["Matrix"]["Axis"][0]["LookUp"];
    lookUp.Call(VQ_INT, reinterpret_cast<void**>(&entries), kLines, VQT_NEW_BLOCK);
    for (int32_t l = 0; l < kLines; ++l) entries[l] = kLines - l;  // one-based, reversed
    lookUp.Release(entries, VQT_NEW_BLOCK);
    SelectLinesOneThreeAndSixteen(data);
    Lines compact;
    EXPECT_EQ(Run(NoteIndex, &compact, VQT_GET_BLOCK | VQP_COMPACT), S_OK);
    std::sort(compact.indexes.begin(), compact.indexes.end());
    EXPECT_EQ(compact.indexes, (std::vector<int32_t>{kLines - 17, kLines - 4, kLines - 2}));
}

// A look-up table of the lines names a stored line that is not there: the
// call fails instead of answering success with that line untreated.
TEST_F(WorkerPoolTest, ALineThatCannotBeReadFailsTheCall) {
    int32_t* entries = nullptr;
    CVQVar lookUp = data["Matrix"]["Axis"][0]["LookUp"];
    lookUp.Call(VQ_INT, reinterpret_cast<void**>(&entries), 3, VQT_NEW_BLOCK);
    entries[0] = 1;
    entries[1] = 2;
    entries[2] = kLines + 100;  // one-based: stored line kLines + 99
    lookUp.Release(entries, VQT_NEW_BLOCK);
    Lines seen;
    EXPECT_EQ(Run(NoteIndex, &seen, VQT_GET_BLOCK), E_FAIL);
    lookUp.Remove(1);
    EXPECT_EQ(Run(NoteIndex, &seen, VQT_GET_BLOCK), S_OK);
}

// A look-up entry naming a stored line past "MaxRow" (a map still being
// acquired) is left for a later pass; the lines filled so far are treated.
TEST_F(WorkerPoolTest, ALookedUpLinePastMaxRowWaitsForALaterPass) {
    int32_t* entries = nullptr;
    CVQVar lookUp = data["Matrix"]["Axis"][0]["LookUp"];
    lookUp.Call(VQ_INT, reinterpret_cast<void**>(&entries), 3, VQT_NEW_BLOCK);
    entries[0] = 1;
    entries[1] = 3;  // one-based: stored line 2, not filled yet
    entries[2] = 2;
    lookUp.Release(entries, VQT_NEW_BLOCK);
    data["Temp"]["MaxRow"] = 1;
    Lines seen;
    EXPECT_EQ(Run(NoteIndex, &seen, VQT_GET_BLOCK), S_OK);
    std::sort(seen.indexes.begin(), seen.indexes.end());
    EXPECT_EQ(seen.indexes, (std::vector<int32_t>{0, 1}));
}

// A colour image is three planes of lines (blue, green, red), each of the
// image's width: every line of every plane is handed out once.
TEST_F(WorkerPoolTest, EveryPlaneOfAColourImageIsHandedOut) {
    for (const int32_t kind : {VQ_RGB, VQ_PIXEL}) {
        SCOPED_TRACE(kind);
        constexpr int32_t kWidth = 4, kHeight = 2;
        const int32_t bytes = kind == VQ_RGB ? 3 : 4;
        uint8_t* pixels = nullptr;
        CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        values.Call(kind, reinterpret_cast<void**>(&pixels), kWidth * kHeight, VQT_NEW_BLOCK);
        // Byte c of pixel (x, y): plane c, row y, column x.
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t c = 0; c < bytes; ++c)
                    pixels[(y * kWidth + x) * bytes + c] = static_cast<uint8_t>(100 * c + 10 * y + x);
        values.Release(pixels, VQT_NEW_BLOCK);
        float* axis = nullptr;
        CVQVar xs = data["Matrix"]["Axis"][1]["Values"];
        xs.Call(VQ_FLOAT, &axis, kWidth, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < kWidth; ++i) axis[i] = static_cast<float>(i);
        xs.Release(axis, VQT_NEW_BLOCK);
        FirstValues seen;
        EXPECT_EQ(Run(NoteFirstValue, &seen, VQT_GET_BLOCK, kWidth), S_OK);
        std::sort(seen.lines.begin(), seen.lines.end());
        const std::vector<std::pair<int32_t, float>> want = {
            {0, 0.0f}, {1, 10.0f}, {2, 100.0f}, {3, 110.0f}, {4, 200.0f}, {5, 210.0f}};
        EXPECT_EQ(seen.lines, want);
    }
}

struct Nested {
    CVQWorkerPool::Call* unused = nullptr;
    IVQRoot* root = nullptr;
    CVQVar* inner = nullptr;
    std::atomic<int32_t> innerResult{S_OK};
    std::atomic<int32_t> outerLines{0};
};

int32_t InnerLine(void*, float*, int32_t, int32_t*, CVQStatus*) {
    return S_OK;
}

int32_t OuterLine(void* object, float*, int32_t, int32_t* index, CVQStatus* ctx) {
    auto* nested = static_cast<Nested*>(object);
    nested->outerLines++;
    if (*index % 50 == 0) {
        VQParallelJob job{nested->inner, kPoints, InnerLine, nullptr};
        const int32_t result = VQRunParallel(nested->root, ctx, VQT_GET_BLOCK, job);
        if (FAILED(result)) nested->innerResult = result;
    }
    return S_OK;
}

TEST_F(WorkerPoolTest, CallFromInsideARoutineCompletes) {
    Nested nested;
    nested.root = root.get();
    nested.inner = &data;
    EXPECT_EQ(Run(OuterLine, &nested, VQT_GET_BLOCK), S_OK);
    EXPECT_EQ(nested.outerLines.load(), kLines);
    EXPECT_EQ(nested.innerResult.load(), S_OK);
}


// Worker 0 runs every line but the one worker 1 waits on; each of its lines
// moves the held tick count on by a second, so its progress checks fall due.
struct Paced {
    std::atomic<int32_t> firstWorkerLines{0};
    uint32_t tick = 0;
};

int32_t PacedLine(void* object, float*, int32_t, int32_t*, CVQStatus*) {
    auto* paced = static_cast<Paced*>(object);
    if (std::string(VQThreadName()) != "CallR0") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (paced->firstWorkerLines.load() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return S_OK;
    }
    paced->tick += 1000;
    kestrola::os::holdTickCountForTests(paced->tick);
    paced->firstWorkerLines++;
    return S_OK;
}

// Progress of the lines goes to "Info"/"Progress" and to the pane timer,
// unless the caller shows its own (the pane timer's switch -5).
TEST_F(WorkerPoolTest, ProgressIsReportedUnlessTheCallerShowsItsOwn) {
    CVQMessageService messages(*root);
    VQServices services;
    services.pMessages = &messages;
    root->SetServices(services);
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> paneSteps;
    root->Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked,
                           [&](VQGeneralCall& c, int32_t& r) {
                               std::lock_guard guard(lock);
                               paneSteps.emplace_back(c.i1, c.i2);
                               r = 0;
                               return true;
                           });
    CVQVar info = tree->Root()["Ui"];
    ctx.m_pCurrVars = &info;
    pool->SetWorkerCount(2);
    for (const bool silenced : {false, true}) {
        SCOPED_TRACE(silenced ? "silenced" : "reported");
        info.Remove(0);
        paneSteps.clear();
        messages.Progress().PaneTimer(silenced ? -5 : -4, 0, nullptr, nullptr, nullptr);
        Paced paced;
        paced.tick = 5000;
        kestrola::os::holdTickCountForTests(paced.tick);
        EXPECT_EQ(Run(PacedLine, &paced, VQT_GET_BLOCK), S_OK);
        kestrola::os::resetTickCountForTests();
        EXPECT_EQ(info["Info"]["Progress"].Exists(), silenced ? 0 : 1);
        EXPECT_EQ(paneSteps.empty(), silenced);
        for (const auto& [step, count] : paneSteps) {
            EXPECT_GE(step, 0);
            EXPECT_EQ(count, kLines);
        }
    }
    // A call from the idle or the background thread numbers its workers from
    // the worker count on: with two workers (indexes 2 and 3) none is a
    // multiple of 8, so none reports.
    messages.Progress().PaneTimer(-4, 0, nullptr, nullptr, nullptr);
    for (const char* caller : {"Idle", "Back"}) {
        SCOPED_TRACE(caller);
        info.Remove(0);
        paneSteps.clear();
        Paced paced;
        paced.tick = 5000;
        kestrola::os::holdTickCountForTests(paced.tick);
        int32_t result = E_FAIL;
        std::thread([&] {
            VQSetThreadName(caller);
            result = Run(PacedLine, &paced, VQT_GET_BLOCK);
        }).join();
        kestrola::os::resetTickCountForTests();
        EXPECT_EQ(result, S_OK);
        EXPECT_FALSE(info["Info"]["Progress"].Exists());
        EXPECT_TRUE(paneSteps.empty());
    }
    root->Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, {});
    root->SetServices({});
}

// The status's stop word ends every share at its next line: a routine that
// sets it on its first line leaves the rest of the map untouched.
struct Stopping {
    std::atomic<uint32_t>* word = nullptr;
    std::atomic<int32_t> lines{0};
};

int32_t StopTheCall(void* object, float*, int32_t, int32_t*, CVQStatus*) {
    auto* stopping = static_cast<Stopping*>(object);
    stopping->lines++;
    stopping->word->store(1);
    return S_OK;
}

TEST_F(WorkerPoolTest, TheStopWordEndsEveryShareAtItsNextLine) {
    std::atomic<uint32_t> word{0};
    ctx.m_pStopWord = &word;
    pool->SetWorkerCount(4);
    Stopping stopping;
    stopping.word = &word;
    EXPECT_EQ(Run(StopTheCall, &stopping, VQT_GET_BLOCK), S_OK);
    EXPECT_GE(stopping.lines.load(), 1);
    EXPECT_LE(stopping.lines.load(), 4) << "at most the line each worker was on";
    // A stop bit outside the status's mask stops nothing.
    word = 2;
    Counter all;
    EXPECT_EQ(Run(CountLine, &all, VQT_GET_BLOCK), S_OK);
    EXPECT_EQ(all.lines.load(), kLines);
    ctx.m_pStopWord = nullptr;
}

}  // namespace
