#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_object.h"
#include "sdk/name_key.h"

namespace {

CVQTree& sharedTree() {
    static CVQTree tree;
    return tree;
}

// Depth-4 paths: "Params"/"Module"/"Group<g>"/"Value<v>", 16 groups of 16 values.
std::vector<CVQVar> makePaths(CVQTree& tree) {
    std::vector<CVQVar> paths;
    CVQVar base = tree.Root()["Params"]["Module"];
    for (int g = 0; g < 16; ++g)
        for (int v = 0; v < 16; ++v) {
            CVQVar p =
                base[("Group" + std::to_string(g)).c_str()][("Value" + std::to_string(v)).c_str()];
            p = g * 16 + v;
            paths.push_back(p);
        }
    return paths;
}

void BM_TreeGetSetInt(benchmark::State& state) {
    static std::vector<CVQVar> paths = makePaths(sharedTree());
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) {
        const CVQVar& p = paths[i++ % paths.size()];
        const int32_t v = p;
        p = v + 1;
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_TreeGetSetInt)->Threads(1)->Threads(2)->Threads(4)->Threads(16)->UseRealTime();

void BM_TreeGetSetDouble(benchmark::State& state) {
    static std::vector<CVQVar> paths = makePaths(sharedTree());
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) {
        const CVQVar& p = paths[i++ % paths.size()];
        const double v = p;
        p = v + 0.5;
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_TreeGetSetDouble)->Threads(1)->Threads(2)->Threads(4)->Threads(16)->UseRealTime();

// The reference: the same values in a hash map with integer keys under one
// mutex. Each key is made once from the four names' hashes, as a tree path
// holds its names hashed beforehand, so no call hashes a string.
struct Reference {
    std::mutex lock;
    std::unordered_map<uint64_t, double> values;
    std::vector<uint64_t> keys;
    Reference() {
        for (int g = 0; g < 16; ++g)
            for (int v = 0; v < 16; ++v) {
                uint64_t key = 0;
                for (const std::string& name : {std::string("Params"), std::string("Module"),
                                                "Group" + std::to_string(g),
                                                "Value" + std::to_string(v)})
                    key = key * 0x100000001B3ull ^ static_cast<uint32_t>(GetHash(name.c_str()));
                keys.push_back(key);
                values[key] = g * 16 + v;
            }
    }
};

void BM_MapGetSetUnderMutex(benchmark::State& state) {
    static Reference ref;
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) {
        const uint64_t key = ref.keys[i++ % ref.keys.size()];
        double v;
        {
            std::lock_guard guard(ref.lock);
            v = ref.values.find(key)->second;
        }
        {
            std::lock_guard guard(ref.lock);
            ref.values.find(key)->second = v + 1;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_MapGetSetUnderMutex)->Threads(1)->Threads(2)->Threads(4)->Threads(16)->UseRealTime();

// A call that takes the lock for exclusive use and may change the shape (a
// stamp read is not a pure read), as most calls other than numbers do.
void BM_TreeGetStamp(benchmark::State& state) {
    static std::vector<CVQVar> paths = makePaths(sharedTree());
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) benchmark::DoNotOptimize(paths[i++ % paths.size()].GetStamp());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeGetStamp)->Threads(1)->Threads(16)->UseRealTime();

// Reads alone: the tree's number readers take no lock, the reference's take the mutex.
void BM_TreeGetDouble(benchmark::State& state) {
    static std::vector<CVQVar> paths = makePaths(sharedTree());
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) {
        const double v = paths[i++ % paths.size()];
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeGetDouble)->Threads(1)->Threads(2)->Threads(4)->Threads(16)->UseRealTime();

void BM_MapGetUnderMutex(benchmark::State& state) {
    static Reference ref;
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) {
        const uint64_t key = ref.keys[i++ % ref.keys.size()];
        double v;
        {
            std::lock_guard guard(ref.lock);
            v = ref.values.find(key)->second;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapGetUnderMutex)->Threads(1)->Threads(2)->Threads(4)->Threads(16)->UseRealTime();

void BM_GetHash(benchmark::State& state) {
    const char* names[] = {"Datas", "Values", "Temp", "Stamp", "VQAcquisition", "FileDirty"};
    size_t bytes = 0;
    for (const char* n : names) bytes += std::string(n).size();
    for (auto _ : state)
        for (const char* n : names) benchmark::DoNotOptimize(GetHash(n));
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_GetHash);

// A data document: a 1,000 x 1,000 float map and a few hundred small nodes (~4 MB).
CVQVar& sampleDocument() {
    static CVQTree tree;
    static CVQVar doc = [] {
        CVQVar d = tree.Root()["doc"];
        float* block = nullptr;
        d["Axis"][0]["Values"].Call(VQ_FLOAT, &block, 1000000, VQT_NEW_BLOCK);
        for (int i = 0; i < 1000000; ++i) block[i] = float(i);
        d["Axis"][0]["Values"].Release(block, VQT_NEW_BLOCK);
        for (int i = 0; i < 300; ++i) d["Info"][("Item" + std::to_string(i)).c_str()] = i;
        return d;
    }();
    return doc;
}

void BM_SubTreeWrite(benchmark::State& state) {
    CVQVar& doc = sampleDocument();
    FILE* f = std::tmpfile();
    for (auto _ : state) {
        std::rewind(f);
        doc.Call(0, nullptr, 0, VQT_WRITE_FILE, f);
        std::fflush(f);
    }
    state.SetBytesProcessed(std::ftell(f) * state.iterations());
    std::fclose(f);
}
BENCHMARK(BM_SubTreeWrite)->Unit(benchmark::kMillisecond);

void BM_SubTreeRead(benchmark::State& state) {
    CVQVar& doc = sampleDocument();
    FILE* f = std::tmpfile();
    doc.Call(0, nullptr, 0, VQT_WRITE_FILE, f);
    const long size = std::ftell(f);
    CVQVar copy = CVQVar(doc.m_pTree)["copy"];
    for (auto _ : state) {
        std::fseek(f, long(VQ_FILE_PATH_SIZE), SEEK_SET);
        copy.Call(0, nullptr, 0, VQT_READ_FILE, f);
    }
    state.SetBytesProcessed(size * state.iterations());
    std::fclose(f);
}
BENCHMARK(BM_SubTreeRead)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state) {
    std::vector<char> bytes(4000000 + 300 * 24 + 200, 'x');
    FILE* f = std::tmpfile();
    for (auto _ : state) {
        std::rewind(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
    }
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
    std::fclose(f);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    std::vector<char> bytes(4000000 + 300 * 24 + 200, 'x');
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
    std::fclose(f);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
