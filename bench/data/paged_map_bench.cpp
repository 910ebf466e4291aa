// A large map through a native data file: filled line by line into a paged
// block (as an acquisition does), saved, opened again and read back line by
// line. Reports each phase's time and the resident memory, which stays far
// below the map's size while the values stay paged.
//
// KESTROLA_MAP="columns,rows,points" sets the map (default 100,100,1024, 40 MB);
// KESTROLA_MAP_FOLDER the folder of the data file (default: the temporary folder).
// One float block holds at most 2,147,483,647 values (its count is 32-bit).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_paging.h"
#include "app/data/documents.h"
#include "app/data/tree_values.h"
#include "platform/os/text.h"
#include "sdk/vq_matrix_access.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

float valueAt(int64_t k) {
    return float(k % 65521) * 0.25f;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lines of a values block under one access code; false when a line is missing.
template <typename Visit>
bool walkLines(const CVQVar& node, int32_t code, int32_t points, int32_t allocate, Visit visit) {
    void* block = nullptr;
    const int32_t count = node.Call(VQ_FLOAT, &block, allocate, code);
    if (!block) return false;
    int32_t linePoints = points, lines = count / points;
    CVQMatrixAccess access(&node, static_cast<float*>(block), code, VQ_FLOAT, &linePoints);
    for (int32_t n = 0; n < count / points; ++n) {
        float* line = access.GetLine(n, nullptr, nullptr, points, &lines, nullptr, nullptr);
        if (!line || !visit(n, line)) return false;
    }
    return true;
}

void LargePagedMap(benchmark::State& state) {
    int columns = 100, rows = 100, points = 1024;
    if (const char* map = std::getenv("KESTROLA_MAP"))
        std::sscanf(map, "%d,%d,%d", &columns, &rows, &points);
    const int64_t values = int64_t(columns) * rows * points;
    if (values > 2147483647 || values <= 65536) {
        state.SkipWithError("the map must hold 65,537 to 2,147,483,647 values");
        return;
    }
    const char* where = std::getenv("KESTROLA_MAP_FOLDER");
    const fs::path folder = fs::path(where ? where : fs::temp_directory_path().string()) /
                            ("kestrola-map-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::u16string file = kestrola::os::utf8ToUtf16((folder / "large.k6i").string());
    const int32_t lines = columns * rows;

    for (auto _ : state) {
        CVQTree tree;
        CVQDocuments docs;
        VQDataContext ctx;
        ctx.data = tree.Root();
        ctx.config = tree.Root()["Setup"];
        const int64_t baseline = residentBytes();
        int64_t peak = 0;
        auto sample = [&] { peak = std::max(peak, residentBytes() - baseline); };

        int32_t id = 0;
        docs.DataOperation(VQD_NEW_ID, 0, &ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = ctx.data["Datas"][id]["Matrix"]["Axis"];
        {
            BlockAccess spectral(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
            for (int i = 0; i < points; ++i) spectral.floats()[i] = 100.f + i;
        }
        auto start = Clock::now();
        walkLines(axes[0]["Values"], VQT_NEW_BLOCK_PAGED, points, int32_t(values),
                  [&](int32_t n, float* line) {
                      for (int i = 0; i < points; ++i) line[i] = valueAt(int64_t(n) * points + i);
                      if (n % 65536 == 0) sample();
                      return true;
                  });
        state.counters["fill_s"] = secondsSince(start);
        sample();

        start = Clock::now();
        const HRESULT saved = docs.DataOperation(VQD_SAVE, id, &ctx, nullptr, nullptr, 0,
                                                 file.c_str(), nullptr, nullptr);
        state.counters["save_s"] = secondsSince(start);
        sample();
        if (FAILED(saved)) {
            state.SkipWithError("save failed");
            break;
        }
        docs.DataOperation(VQD_CLOSE, id, &ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);

        start = Clock::now();
        int32_t back = -1;
        docs.DataOperation(VQD_OPEN, 0, &ctx, nullptr, &back, 0, file.c_str(), nullptr, nullptr);
        state.counters["open_s"] = secondsSince(start);
        sample();
        state.counters["resident_after_open_MB"] = double(residentBytes() - baseline) / 1e6;
        const CVQVar reopened = ctx.data["Datas"][back]["Matrix"]["Axis"][0]["Values"];

        start = Clock::now();
        bool same = true;
        walkLines(reopened, VQT_GET_BLOCK_PAGED, points, 0, [&](int32_t n, float* line) {
            for (int i = 0; i < points; ++i)
                same = same && line[i] == valueAt(int64_t(n) * points + i);
            if (n % 65536 == 0) sample();
            return same;
        });
        state.counters["read_s"] = secondsSince(start);
        sample();
        if (!same || BlockSize(reopened) != values) state.SkipWithError("values differ");
        state.counters["peak_resident_MB"] = double(peak) / 1e6;
        state.counters["map_MB"] = double(values) * 4 / 1e6;
        state.counters["lines"] = lines;
        std::error_code ec;
        state.counters["file_MB"] = double(fs::file_size(folder / "large.k6i", ec)) / 1e6;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(LargePagedMap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
