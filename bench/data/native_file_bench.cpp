// Native data files: save and open of a 10 x 20 x 1024 map, plain and
// compressed, beside writing and reading the same number of bytes raw.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/data/documents.h"
#include "app/data/tests/spectral_samples.h"
#include "app/data/tree_values.h"
#include "platform/os/text.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    CVQTree tree;
    CVQDocuments docs;
    VQDataContext ctx;
    int32_t id = 0;
    fs::path folder = fs::temp_directory_path() / ("kestrola-bench-" + std::to_string(getpid()));
    size_t valueBytes = 0;

    Fixture() {
        ctx.data = tree.Root();
        ctx.config = tree.Root()["Setup"];
        fs::create_directories(folder);
        docs.DataOperation(VQD_NEW_ID, 0, &ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = ctx.data["Datas"][id]["Matrix"]["Axis"];
        const auto bytes = testdata::spectrumBytes(10 * 20 * 1024, 21);
        valueBytes = bytes.size();
        BlockAccess values(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 10 * 20 * 1024);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        BlockAccess spectral(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 1024);
        for (int i = 0; i < 1024; ++i) spectral.floats()[i] = 100.f + i;
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::u16string name(const char* file) const {
        return kestrola::os::utf8ToUtf16((folder / file).string());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void Save(benchmark::State& state) {
    Fixture& f = fixture();
    const int32_t flags = static_cast<int32_t>(state.range(0));
    const auto file = f.name(flags ? "packed.k6i" : "plain.k6i");
    for (auto _ : state) {
        f.docs.DataOperation(VQD_SAVE, f.id, &f.ctx, nullptr, nullptr, flags, file.c_str(), nullptr,
                             nullptr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.valueBytes));
    state.counters["file_bytes"] =
        static_cast<double>(fs::file_size(kestrola::os::utf16ToUtf8(file)));
}

void Open(benchmark::State& state) {
    Fixture& f = fixture();
    const int32_t flags = static_cast<int32_t>(state.range(0));
    const auto file = f.name(flags ? "packed-open.k6i" : "plain-open.k6i");
    f.docs.DataOperation(VQD_SAVE, f.id, &f.ctx, nullptr, nullptr, flags, file.c_str(), nullptr,
                         nullptr);
    for (auto _ : state) {
        int32_t back = -1;
        f.docs.DataOperation(VQD_OPEN, 0, &f.ctx, nullptr, &back, 0, file.c_str(), nullptr,
                             nullptr);
        if (BlockSize(f.ctx.data["Datas"][back]["Matrix"]["Axis"][0]["Values"]) != 10 * 20 * 1024) {
            state.SkipWithError("open read nothing");
            break;
        }
        f.docs.DataOperation(VQD_CLOSE, back, &f.ctx, nullptr, nullptr, 0, nullptr, nullptr,
                             nullptr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.valueBytes));
}

void RawWrite(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<uint8_t> bytes(f.valueBytes, 1);
    const auto path = (f.folder / "raw.bin").string();
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fflush(out);
        if (state.range(0)) fsync(fileno(out));
        std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.valueBytes));
}

void RawRead(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint8_t> bytes(f.valueBytes, 1);
    const auto path = (f.folder / "raw-read.bin").string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    for (auto _ : state) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), in));
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.valueBytes));
}

}  // namespace

// Argument: save flags (0 plain, 1 compressed); for RawWrite 1 adds an fsync
// as the atomic save does.
BENCHMARK(Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
