// Cost per call of IVQRoot::CallModule on a loaded module and of the
// general-call dispatch (an unlocked code, a locked code, an unlisted code).
// The modules are in-process entry points behind a stand-in loader, so the
// figures are the host's own cost, not the module's; one entry reads four
// named parameters through the module kit (its first-call rule and readers),
// beside one that reads them by hand from the list.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/root.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace fs = std::filesystem;

namespace {

int32_t BenchEntry(IVQRoot*, int32_t key, CVQParList*, CVQStatus*) {
    return key & 1;
}

CVQModuleState g_KitModule;

// A command reading a data ID, a factor, a name and a count it writes back,
// through the kit.
int32_t KitEntry(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_KitModule.IsFirstCall(key, params)) {
        g_KitModule.Start(root, key, ctx);
        return 0;
    }
    int32_t local = 0;
    int32_t* count = IntPlace(params, "Count", &local);
    const int32_t id = Int(params, "DataID", -1);
    const double scale = Double(params, "Scale", 1.0);
    const std::string name = Text(params, "Name");
    *count = id + static_cast<int32_t>(scale) + static_cast<int32_t>(name.size());
    return 0;
}

// The same reads written by hand, as a module without the kit does them.
int32_t HandEntry(IVQRoot*, int32_t, CVQParList* params, CVQStatus*) {
    if (!params) return 0;
    const CVQPar countPar = params->GetParam("Count");
    int32_t local = 0;
    int32_t* count = (countPar.m_nKind & VQ_BLOCK_FLAG) && countPar.m_pValue
                         ? static_cast<int32_t*>(countPar.m_pValue)
                         : &local;
    const CVQPar idPar = params->GetParam("DataID");
    const int32_t id = idPar.m_nKind ? idPar.GetInt() : -1;
    const CVQPar scalePar = params->GetParam("Scale");
    const double scale = scalePar.m_nKind ? scalePar.GetDouble() : 1.0;
    const CVQPar namePar = params->GetParam("Name");
    const std::string name = (namePar.m_nKind & VQ_BLOCK_FLAG) && namePar.m_pValue
                                 ? static_cast<const char*>(namePar.m_pValue)
                                 : "";
    *count = id + static_cast<int32_t>(scale) + static_cast<int32_t>(name.size());
    return 0;
}

// Each module file opens as its own handle, whose entry point is one of the above.
struct InProcessLoader final : IVQLibraryLoader {
    void* Open(const fs::path& file, std::string*) override {
        const std::string name = file.stem().string();
        if (name == "VQKitBench") return reinterpret_cast<void*>(&KitEntry);
        if (name == "VQHandBench") return reinterpret_cast<void*>(&HandEntry);
        return reinterpret_cast<void*>(&BenchEntry);
    }
    void* Symbol(void* handle, const char* name) override {
        return std::string(name) == "VQEntryPoint" ? handle : nullptr;
    }
};

struct BenchRoot {
    fs::path tree = fs::temp_directory_path() / ("kestrola-bench-" + std::to_string(::getpid()));
    InProcessLoader loader;
    CVQRoot root{0, &loader};
    CVQStatus ctx;

    BenchRoot() {
        fs::create_directories(tree / "Modules/Common/Basic");
        for (const char* module : {"VQBench", "VQKitBench", "VQHandBench"})
            std::ofstream(tree / "Modules/Common/Basic" / (std::string(module) + ".so")) << "";
        const std::u16string base = kestrola::os::utf8ToUtf16(tree.string());
        root.Runner().SetFolders(base, base);
        for (const char* module : {"VQBench", "VQKitBench", "VQHandBench"})
            root.CallModule(module, nullptr, nullptr, &ctx, 0);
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

// A command with four named parameters, read through the kit and by hand.
void CallWithParameters(benchmark::State& state, const char* module) {
    BenchRoot& b = Shared();
    int32_t count = 0;
    char name[] = "Silicon";
    CVQParList params("DataID", CVQPar(int32_t{4097}), "Scale", CVQPar(2.5), "Name",
                      CVQPar(static_cast<void*>(name)), "Count",
                      CVQPar::ByPointer(VQ_INT, &count));
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.root.CallModule(module, "Treat", &params, &b.ctx, 0));
        benchmark::DoNotOptimize(count);
    }
    if (count != 4097 + 2 + 7) state.SkipWithError("the parameters were not read");
}
void BM_CallModuleKitReaders(benchmark::State& state) {
    CallWithParameters(state, "VQKitBench");
}
BENCHMARK(BM_CallModuleKitReaders);
void BM_CallModuleHandReaders(benchmark::State& state) {
    CallWithParameters(state, "VQHandBench");
}
BENCHMARK(BM_CallModuleHandReaders);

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
