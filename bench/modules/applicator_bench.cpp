// The data manager through its services: resize of a paged map along axis 1
// on all cores beside positioned reads of the same bytes on as many threads,
// and text export and import of a 100 x 100 x 1,024 map beside
// std::to_chars / std::from_chars over the same numbers.
//
// The resize map is 250 x 250 x 1,024 here: 2,000 x 2,000 x 1,024 floats
// (16 GB) exceed both the 32-bit element count of a value block and this
// machine's memory. Bytes per second make the sizes comparable.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/worker_pool.h"
#include "app/data/tree_values.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 1024;

struct Bench {
    // The order matters for the pointers handed on: root gets its contexts and stage folders
    // first, then the subsystems and the worker pool are built on root. gui is already set, as it
    // comes from a member initialiser.
    Bench() {
        ResetTreeStateForTests();
        fs::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        root.SetContexts(&contexts);
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/";
        root.Runner().SetFolders(stage, stage);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        pool = std::make_unique<CVQWorkerPool>(&root);
        pool->Register(root.Calls());
    }
    // Takes things down in a fixed order: the subsystems, then the quit word, which is set before
    // Join waits for the pool, then the pool itself. root and contexts are declared earlier and so
    // outlive both. The folder goes last, and a failure to remove it is ignored.
    ~Bench() {
        subsystems.reset();
        root.Runner().m_QuitWord = 1;
        pool->Join(10000);
        pool.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Looks the node up by id on each call, so it needs an id that is still present in the current
    // tree.
    CVQVar Node(int32_t id) const { return (*gui->m_pCurrVars)["Datas"][id]; }

    int32_t NewMap(int nx, int ny, bool paged) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar node = Node(id);
        node["Type"] = "SpIm";
        auto axis = [&](int a, int n) {
            BlockAccess x(node["Matrix"]["Axis"][a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
            for (int i = 0; i < n; ++i) x.floats()[i] = 100.0f + 0.37f * static_cast<float>(i);
        };
        axis(1, kPoints);
        axis(2, nx);
        axis(3, ny);
        // Filled line by line, as an acquisition fills a paged map.
        const int32_t lines = nx * ny;
        const CVQVar values = node["Matrix"]["Axis"][0]["Values"];
        // The same code must go to the call that makes the block and to the accessor below, so
        // that both treat it as paged or as plain memory.
        const int32_t code = paged ? VQT_NEW_BLOCK_PAGED : VQT_NEW_BLOCK;
        void* block = nullptr;
        // The element count is a 32-bit int: 250 * 250 * 1,024 = 64,000,000 fits, so larger sides
        // need checking against 2,147,483,647 first.
        values.Call(VQ_FLOAT, &block, lines * kPoints, code);
        int32_t linePoints = kPoints, total = lines;
        CVQMatrixAccess access(&values, static_cast<float*>(block), code, VQ_FLOAT, &linePoints);
        for (int32_t n = 0; n < lines; ++n) {
            // Each line is fetched, filled completely and then left; no line pointer is kept
            // across calls.
            float* line = access.GetLine(n, nullptr, nullptr, kPoints, &total, nullptr, nullptr);
            for (int i = 0; i < kPoints; ++i) {
                const int64_t at = int64_t{n} * kPoints + i;
                // A repeatable spread of values from 0 to about 14,285.57. The product is computed
                // in 64 bits: point 1 gives 2,654,435,761 % 100,000 = 35,761, and divided by 7
                // that is about 5,108.71. SameNumbers repeats this formula, so change both
                // together.
                line[i] = static_cast<float>((at * 2654435761u) % 100000) / 7.0f;
            }
        }
        return id;
    }

    // Passes the module's result straight back; the benchmarks take any value other than 0 as a
    // failure.
    int32_t Service(const char* name, CVQParList& params) {
        return root.CallModule("VQApplicator", name, &params, gui, 0);
    }

    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-applicator-bench-" + std::to_string(::getpid()));
    std::array<CVQTree, CVQCallContexts::kTrees> trees;
    CVQEmptyTree empty;
    // Holds the addresses of the trees and of empty, so both must be declared before it and
    // outlive it. gui below is in turn read from contexts and must stay after it.
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    std::unique_ptr<CVQSubsystems> subsystems;
    std::unique_ptr<CVQWorkerPool> pool;
    CVQStatus* gui = contexts.Context(CVQCallContexts::kGuiContext);
};

// Gives 62,500 lines of 4,096 bytes, 256,000,000 bytes in all, for the resize and for the
// positioned reads alike.
constexpr int kResizeSide = 250;

void BM_ResizeAxis1AllCores(benchmark::State& state) {
    Bench bench;
    const int32_t id = bench.NewMap(kResizeSide, kResizeSide, true);
    // Alternates between 1,000 and 1,024, starting from a map of 1,024 points, so that each pass
    // really changes the size instead of asking for the one already there.
    int target = 1000;
    for (auto _ : state) {
        // Indexed by axis: entry 1 is the new length, entries 2 and 3 repeat the present sides.
        // Only the raw pointer is passed on, so the vector must live through the call.
        std::vector<int32_t> sizes{0, target, kResizeSide, kResizeSide};
        CVQParList params("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "NewSizes",
                          CVQPar(static_cast<void*>(sizes.data())), "Flag", CVQPar(int32_t{0}));
        if (bench.Service("ReSize", params) != 0) state.SkipWithError("resize failed");
        target = target == 1000 ? 1024 : 1000;
    }
    // Counts the map at 1,024 points for both directions, which keeps the rate comparable with the
    // positioned reads.
    state.SetBytesProcessed(state.iterations() * int64_t{kResizeSide} * kResizeSide * kPoints * 4);
}
BENCHMARK(BM_ResizeAxis1AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes read back from a file with positioned reads, one share of
// the lines per thread and no lock between them.
void BM_PositionedReadsAllCores(benchmark::State& state) {
    const int64_t lines = int64_t{kResizeSide} * kResizeSide;
    const fs::path path = fs::temp_directory_path() /
                          ("kestrola-applicator-bench-pread-" + std::to_string(::getpid()));
    {
        // One line is written at each offset, so the whole file has real contents. The braces end
        // the writer's life before the file is opened again for reading.
        std::vector<float> line(kPoints, 1.5f);
        kestrola::os::File file;
        file.open(path, kestrola::os::OpenMode::readWrite | kestrola::os::OpenMode::create |
                            kestrola::os::OpenMode::truncate);
        for (int64_t j = 0; j < lines; ++j)
            file.writeAt(static_cast<uint64_t>(j) * kPoints * 4, line.data(), kPoints * 4);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    // At least 2 and at most 16 threads, whatever the processor count.
    const int threads = static_cast<int>(std::clamp(CVQWorkerPool::UsableProcessors(), 2u, 16u));
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::vector<float> line(kPoints);
                double sum = 0;
                for (int64_t j = t; j < lines; j += threads) {
                    if (::pread(fd, line.data(), kPoints * 4, static_cast<off_t>(j * kPoints * 4)) <
                        0)
                        break;
                    // One number of each line feeds a sum that is kept alive below, so the loop
                    // has a visible result.
                    sum += line[0];
                }
                benchmark::DoNotOptimize(sum);
            });
        // Joined inside the timed loop, so starting and ending the threads is part of the measured
        // time.
        for (std::thread& w : workers) w.join();
    }
    ::close(fd);
    fs::remove(path);
    state.SetBytesProcessed(state.iterations() * lines * kPoints * 4);
}
BENCHMARK(BM_PositionedReadsAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kTextSide = 100;

void BM_TextExport(benchmark::State& state) {
    Bench bench;
    const int32_t id = bench.NewMap(kTextSide, kTextSide, false);
    std::u16string name = kestrola::os::utf8ToUtf16((bench.folder / "map.txt").string());
    int64_t bytes = 0;
    for (auto _ : state) {
        // A copy for each pass, because the parameter is passed by address and id itself is const.
        int32_t dataID = id;
        CVQParList params("Mode", CVQPar(int32_t{0x1 | 0x2}), "DataID",
                          CVQPar::ByPointer(VQ_INT, &dataID), "FileName",
                          CVQPar::ByPointer(VQ_WTEXT, name.data()));
        if (bench.Service("LoadSave", params) != 0) state.SkipWithError("export failed");
        // Added up from the file itself, since the length of the text depends on the numbers
        // written.
        bytes += static_cast<int64_t>(fs::file_size(bench.folder / "map.txt"));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TextExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextImport(benchmark::State& state) {
    Bench bench;
    const int32_t id = bench.NewMap(kTextSide, kTextSide, false);
    std::u16string name = kestrola::os::utf8ToUtf16((bench.folder / "map.txt").string());
    {
        // One export off the clock makes the file that the timed imports read.
        int32_t dataID = id;
        CVQParList params("Mode", CVQPar(int32_t{0x1 | 0x2}), "DataID",
                          CVQPar::ByPointer(VQ_INT, &dataID), "FileName",
                          CVQPar::ByPointer(VQ_WTEXT, name.data()));
        bench.Service("LoadSave", params);
    }
    const int64_t size = static_cast<int64_t>(fs::file_size(bench.folder / "map.txt"));
    for (auto _ : state) {
        // The import reports the new data's id here; it is needed below to remove that data.
        int32_t loaded = 0;
        CVQParList params("Mode", CVQPar(int32_t{0x2 | 0x4}), "DataID",
                          CVQPar::ByPointer(VQ_INT, &loaded), "FileName",
                          CVQPar::ByPointer(VQ_WTEXT, name.data()));
        if (bench.Service("LoadSave", params) != 0) state.SkipWithError("import failed");
        state.PauseTiming();
        // Removed while the clock is stopped, so that imported maps do not gather in memory from
        // pass to pass.
        bench.Node(loaded).Remove(1);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_TextImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values of NewMap's 100 x 100 map in the same order, since its running index n * kPoints + i
// is simply i here.
std::vector<float> SameNumbers() {
    const int64_t total = int64_t{kTextSide} * kTextSide * kPoints;
    std::vector<float> values(static_cast<size_t>(total));
    for (int64_t i = 0; i < total; ++i)
        values[i] = static_cast<float>((i * 2654435761u) % 100000) / 7.0f;
    return values;
}

// The numbers as "%g" with tabs, through std::to_chars.
std::string AsText(const std::vector<float>& values) {
    std::string text;
    char buffer[32];
    for (float v : values) {
        // Six significant digits, so 5,108.714 becomes "5108.71". The longest texts here, such as
        // "14285.6", are far shorter than the buffer. No terminating zero is written; r.ptr marks
        // the end.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v),
                                     std::chars_format::general, 6);
        text.append(buffer, r.ptr);
        // The last number gets a tab too, and BM_FromCharsReference relies on that.
        text += '\t';
    }
    return text;
}

void BM_ToCharsReference(benchmark::State& state) {
    const std::vector<float> values = SameNumbers();
    std::string text;
    for (auto _ : state) {
        text = AsText(values);
        benchmark::DoNotOptimize(text.data());
    }
    // Every pass makes the same text, so the size of the last one stands for all; text is declared
    // outside the loop for this.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToCharsReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FromCharsReference(benchmark::State& state) {
    const std::vector<float> values = SameNumbers();
    const std::string text = AsText(values);
    std::vector<float> back(values.size());
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        size_t i = 0;
        while (p < end && i < back.size()) {
            double d = 0;
            const auto r = std::from_chars(p, end, d);
            back[i++] = static_cast<float>(d);
            // Steps over the tab. After the last number this lands exactly on end and stops the
            // loop.
            p = r.ptr + 1;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FromCharsReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
