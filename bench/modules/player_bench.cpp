// Cost of the main window's GUI pass with a map and five spectra open: the
// staged main layout module declares the whole window through the real
// widget system (offscreen), which matches, updates and shows it. The
// declarations alone are measured too, through a widget service that only
// counts. Goal: a full pass under 16 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/assembly/testing/test_widget_service.h"
#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/root.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kSpectra = 5;

std::u16string Wide(const char* text) {
    return kestrola::os::utf8ToUtf16(text);
}

void Floats(const CVQVar& node, int32_t count, float start, float step) {
    float* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) return;
    for (int32_t i = 0; i < count; ++i) block[i] = start + step * static_cast<float>(i);
    node.Release(block, VQT_NEW_BLOCK);
}

// Counts declarations and answers like a widget service that lays nothing out.
class CountingWidger final : public IVQWidger {
public:
    int32_t AddWidget(int32_t, const void*, CVQVar*, uint32_t, int32_t, int32_t, const char*,
                      const void*) override {
        return ++widgets;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    int64_t widgets = 0;
};

struct Bench {
    Bench() {
        ui::ensureApplication();
        contexts = world.Contexts();
        root = std::make_unique<CVQRoot>();
        root->SetContexts(contexts);
        const std::u16string stage = Wide(KESTROLA_STAGE_DIR) + u"/";
        root->Runner().SetFolders(stage, stage);
        widger = std::make_unique<CVQWidger>(*root, *contexts);
        widger->RegisterWindowClasses();
        widger->Input().InstallInputFilter();
        widger->RegisterCalls();
        CVQStatus* ctx = contexts->Context(0);
        const CVQVar cur = *ctx->m_pCurrVars;
        // No splash: the whole window from the first pass.
        (*ctx->m_pConfigVars)["Setup"][static_cast<int32_t>(GetHash("VQPlayer"))]["Mode"] = 1;
        loaded = root->Host().LoadModule("VQPlayer", ctx, 0, false) != nullptr;
        // Five spectra in the spectrum area, a 60 x 40 map in a data tab.
        const CVQVar spectra = cur["Areas"]["Spectrum"];
        for (int32_t k = 0; k < kSpectra; ++k) {
            const int32_t id = 4097 + k;
            const CVQVar data = cur["Datas"][id];
            data["Type"] = "Spectrum";
            data["Title"] =
                (u"Spectrum " + std::u16string(1, static_cast<char16_t>(u'1' + k))).c_str();
            data["Matrix"]["Axis"][1]["Type"] = "Spectr";
            Floats(data["Matrix"]["Axis"][1]["Values"], 1024, 100.0f, 1.0f);
            Floats(data["Matrix"]["Axis"][0]["Values"], 1024, 0.0f, 0.5f);
            spectra["Datas"][id]["ID"] = id;
            spectra["Datas"][id]["Color"] = 0x2040ff * (k + 1);
        }
        cur["ActArea"] = spectra.GetID();
        const int32_t mapID = 4097 + kSpectra;
        const CVQVar map = cur["Datas"][mapID];
        map["Type"] = "Map";
        map["Title"] = u"Silicon map";
        map["Matrix"]["Axis"][1]["Type"] = "X";
        map["Matrix"]["Axis"][2]["Type"] = "Y";
        Floats(map["Matrix"]["Axis"][1]["Values"], 60, 0.0f, 0.5f);
        Floats(map["Matrix"]["Axis"][2]["Values"], 40, 0.0f, 0.5f);
        Floats(map["Matrix"]["Axis"][0]["Values"], 60 * 40, 0.0f, 1.0f);
        cur["Areas"]["CustAr0"]["Datas"][mapID]["ID"] = mapID;
        widger->SetupFonts(2, ctx);
        widger->RequestFirstLayout();
        for (int i = 0; i < 6; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
    }
    ~Bench() {
        widger.reset();
        root.reset();
    }

    CVQContextTrees world;
    CVQCallContexts* contexts = nullptr;
    std::unique_ptr<CVQRoot> root;
    std::unique_ptr<CVQWidger> widger;
    bool loaded = false;
};

Bench& Shared() {
    static Bench* bench = new Bench;  // lives to the end of the process, like the program's
    return *bench;
}

void BM_MainWindowFullPass(benchmark::State& state) {
    Bench& bench = Shared();
    if (!bench.loaded) state.SkipWithError("VQPlayer is not staged");
    for (auto _ : state) {
        bench.widger->RequestUpdate();
        bench.widger->Update();
    }
    state.counters["widgets"] = bench.widger->Count();
}
BENCHMARK(BM_MainWindowFullPass)->Unit(benchmark::kMillisecond);

void BM_MainWindowFullPassWithLayout(benchmark::State& state) {
    Bench& bench = Shared();
    if (!bench.loaded) state.SkipWithError("VQPlayer is not staged");
    for (auto _ : state) {
        bench.widger->RequestFirstLayout();
        bench.widger->RequestUpdate();
        bench.widger->Update();
    }
    state.counters["widgets"] = bench.widger->Count();
}
BENCHMARK(BM_MainWindowFullPassWithLayout)->Unit(benchmark::kMillisecond);

void BM_MainWindowDeclarationsOnly(benchmark::State& state) {
    Bench& bench = Shared();
    if (!bench.loaded) state.SkipWithError("VQPlayer is not staged");
    // The module's own part: the hooks of one pass declaring into a counter
    // that stands in for the widget system.
    CountingWidger counter;
    kestrola::testing::TestWidgetService service;
    service.current = &counter;
    const VQServices saved = bench.root->Services();
    VQServices counting = saved;
    counting.pWidgets = &service;
    bench.root->SetServices(counting);
    CVQStatus* ctx = bench.contexts->Context(0);
    for (auto _ : state) {
        bench.root->Host().CallHooks("Main", 0, 0, ctx, 0, 0, 0);
        bench.root->Host().CallHooks("MainOverlay", 0, 0, ctx, 0, 0, 0);
    }
    bench.root->SetServices(saved);
    state.counters["declarations"] =
        static_cast<double>(counter.widgets) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MainWindowDeclarationsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
