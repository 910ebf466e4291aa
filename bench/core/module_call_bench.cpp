// Cost per call of IVQRoot::CallModule on a loaded module and of the
// general-call dispatch (an unlocked code, a locked code, an unlisted code).
// The module is an in-process entry point behind a stand-in loader, so the
// figures are the host's own cost, not the module's.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/root.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace fs = std::filesystem;

namespace {

int32_t BenchEntry(IVQRoot*, int32_t key, CVQParList*, CVQStatus*) {
    return key & 1;
}

struct InProcessLoader final : IVQLibraryLoader {
    void* Open(const fs::path&, std::string*) override { return this; }
    void* Symbol(void*, const char* name) override {
        return std::string(name) == "VQEntryPoint" ? reinterpret_cast<void*>(&BenchEntry) : nullptr;
    }
};

struct BenchRoot {
    fs::path tree = fs::temp_directory_path() / ("kestrola-bench-" + std::to_string(::getpid()));
    InProcessLoader loader;
    CVQRoot root{0, &loader};
    CVQStatus ctx;

    BenchRoot() {
        fs::create_directories(tree / "Modules/Common/Basic");
        std::ofstream(tree / "Modules/Common/Basic/VQBench.so") << "";
        const std::u16string base = kestrola::os::utf8ToUtf16(tree.string());
        root.Runner().SetFolders(base, base);
        root.CallModule("VQBench", nullptr, nullptr, &ctx, 0);
    }
    ~BenchRoot() {
        std::error_code ignored;
        fs::remove_all(tree, ignored);
    }
};

BenchRoot& Shared() {
    static BenchRoot bench;
    return bench;
}

void BM_CallModuleByName(benchmark::State& state) {
    BenchRoot& b = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.root.CallModule("VQBench", "Display", nullptr, &b.ctx, 0));
}
BENCHMARK(BM_CallModuleByName);

void BM_CallModuleByKey(benchmark::State& state) {
    BenchRoot& b = Shared();
    const char* module = VQKeyAsText(GetHash("VQBench"));
    const char* command = VQKeyAsText(GetHash("Display"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.root.CallModule(module, command, nullptr, &b.ctx,
                                                   VQM_NAME_IS_KEY | VQM_COMMAND_IS_KEY));
    }
}
BENCHMARK(BM_CallModuleByKey);

void BM_RootCallUnlocked(benchmark::State& state) {
    BenchRoot& b = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            b.root.RootCall(VQR_IS_GUI_THREAD, &b.ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_RootCallUnlocked);

void BM_RootCallLocked(benchmark::State& state) {
    BenchRoot& b = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            b.root.RootCall(VQR_STATE_FLAGS, &b.ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_RootCallLocked);

void BM_RootCallUnlisted(benchmark::State& state) {
    BenchRoot& b = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            b.root.RootCall(VQR_UNUSED_58, &b.ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_RootCallUnlisted);

void BM_CallHooksOneMatch(benchmark::State& state) {
    BenchRoot& b = Shared();
    static bool registered = false;
    if (!registered) {
        registered = true;
        auto hook = [](void*, intptr_t, intptr_t, CVQStatus*) -> int32_t { return 1; };
        for (int i = 0; i < 32; ++i)
            VQRegisterHook(&b.root, i == 31 ? "BenchHook" : "Other", hook, nullptr, 0, VQH_CALL,
                           nullptr, &b.ctx);
    }
    for (auto _ : state) benchmark::DoNotOptimize(VQCallHooks(&b.root, "BenchHook", 0, 0, &b.ctx));
}
BENCHMARK(BM_CallHooksOneMatch);

}  // namespace

BENCHMARK_MAIN();
