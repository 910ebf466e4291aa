// Cost of one update pass over a panel of 2,000 declared widgets, plain and
// with a skin (rounded faces, gradient colour schemes), and of repainting the
// panel's 500 owner-drawn buttons with that skin (goal: both within a 16 ms frame). The full
// pass declares, matches, updates windows and shows values; the quiet pass
// (nothing changed, four passes after the last change) only runs idle work
// and must send no message to any window: the counter "messages" says how
// many messages the widget windows received per pass.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kRows = 500;  // four widgets a row

int64_t g_messages = 0;

int32_t BuildPanel(void*, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
    const CVQVar data = (*ctx->m_pCurrVars)["Bench"];
    w.AddWidget(VQW_KIND_MAIN, "Bench", nullptr, 0, 0, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_GRID, "", nullptr, 0, 4, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    for (int32_t row = 0; row < kRows; ++row) {
        CVQVar value = data["Value"][row], flags = data["Flags"][row];
        w.AddWidget(VQW_KIND_LABEL, "Parameter", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_EDIT, "", &value, 0, VQ_DOUBLE, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CHECK, "On", &flags, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_BUTTON, "Apply", nullptr, 0, 0, 0, nullptr, nullptr);
    }
    w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return 0;
}

// A widget system over its own root and trees, with the panel declared and shown.
struct Bench {
    Bench() {
        ui::ensureApplication();
        contexts = world.Contexts();
        root = std::make_unique<CVQRoot>();
        root->SetContexts(contexts);
        widger = std::make_unique<CVQWidger>(*root, *contexts);
        widger->RegisterWindowClasses();
        widger->Input().InstallInputFilter();
        widger->RegisterCalls();
        root->Host().RegisterHook("Main", &BuildPanel, nullptr, 0, VQH_BUILDER, nullptr);
        const CVQVar data = (*contexts->Context(0)->m_pCurrVars)["Bench"];
        for (int32_t row = 0; row < kRows; ++row) {
            data["Value"][row] = row * 0.5;
            data["Flags"][row] = row & 1;
        }
        widger->SetupFonts(2, contexts->Context(0));
        widger->RequestFirstLayout();
        for (int i = 0; i < 6; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
        CountMessages();
    }
    ~Bench() {
        widger.reset();
        root.reset();
    }
    void CountMessages() {
        for (int32_t i = 0; i < widger->Count(); ++i) {
            const HWND window = widger->Wid(i).m_hWnd;
            if (!window) continue;
            auto old = std::make_shared<ui::WNDPROC>();
            *old = ui::SubclassWindow(window, [old](HWND w, UINT m, WPARAM wp, LPARAM lp) {
                ++g_messages;
                return ui::CallWindowProcW(*old, w, m, wp, lp);
            });
        }
    }
    // Runs passes until one is idle.
    void Settle() {
        for (int i = 0; i < 10; ++i) {
            const int32_t idle = widger->Pass().IdlePasses();
            widger->Update();
            if (widger->Pass().IdlePasses() != idle) break;
        }
    }

    CVQContextTrees world;
    CVQCallContexts* contexts = nullptr;
    std::unique_ptr<CVQRoot> root;
    std::unique_ptr<CVQWidger> widger;
};

Bench& Shared() {
    static Bench* bench = new Bench;  // lives to the end of the process, like the program's
    return *bench;
}

void Report(benchmark::State& state, int64_t messages, int32_t fullBefore, int32_t idleBefore) {
    Bench& bench = Shared();
    const double passes = static_cast<double>(state.iterations());
    state.counters["widgets"] = bench.widger->Count();
    state.counters["messages"] = static_cast<double>(messages) / passes;
    state.counters["full"] = (bench.widger->Pass().FullPasses() - fullBefore) / passes;
    state.counters["idle"] = (bench.widger->Pass().IdlePasses() - idleBefore) / passes;
}

// Skin 1 with rounded faces and gradients for the background, button faces and menus.
void SetSkin(bool on) {
    Bench& bench = Shared();
    CVQStatus* ctx = bench.contexts->Context(0);
    const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = on ? 1 : 0;
    custom["SkinMode"][1] = static_cast<int32_t>(VQSKIN_ROUNDED | 0x1000);
    const CVQVar scheme = (*ctx->m_pConfigVars)["Setup"]["UserGraph"][0]["Main"];
    const int32_t words[CVQDraw::kWords] = {0x7FFFFF, 0xF5F0E8, 0xE0D8C8, 0,        0,
                                            0,        0,        0,        0,        0xFFFFFF,
                                            0xE8E0D0, 0,        0,        0xF8F0E0, 0xD8C8B0};
    for (int32_t i = 0; i < CVQDraw::kWords; ++i) scheme[i] = words[i];
    bench.widger->RequestUpdate();
    bench.widger->Update();
}

// Argument 1: with the skin, 0: without.
void BM_FullPass(benchmark::State& state) {
    Bench& bench = Shared();
    SetSkin(state.range(0) != 0);
    const int32_t full = bench.widger->Pass().FullPasses(),
                  idle = bench.widger->Pass().IdlePasses();
    g_messages = 0;
    for (auto _ : state) {
        bench.widger->RequestUpdate();
        bench.widger->Update();
    }
    Report(state, g_messages, full, idle);
    SetSkin(false);
}
BENCHMARK(BM_FullPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One edited value per pass: the counter sees the one text it changes.
void BM_FullPassOneChange(benchmark::State& state) {
    Bench& bench = Shared();
    const int32_t full = bench.widger->Pass().FullPasses(),
                  idle = bench.widger->Pass().IdlePasses();
    const CVQVar value = (*bench.contexts->Context(0)->m_pCurrVars)["Bench"]["Value"][7];
    g_messages = 0;
    int32_t turn = 0;
    for (auto _ : state) {
        value = 1000.0 + ++turn;
        bench.widger->Update();
    }
    Report(state, g_messages, full, idle);
}
BENCHMARK(BM_FullPassOneChange)->Unit(benchmark::kMillisecond);

void BM_FullPassWithLayout(benchmark::State& state) {
    Bench& bench = Shared();
    const int32_t full = bench.widger->Pass().FullPasses(),
                  idle = bench.widger->Pass().IdlePasses();
    g_messages = 0;
    for (auto _ : state) {
        bench.widger->RequestFirstLayout();
        bench.widger->RequestUpdate();
        bench.widger->Update();
    }
    Report(state, g_messages, full, idle);
}
BENCHMARK(BM_FullPassWithLayout)->Unit(benchmark::kMillisecond);

// Every owner-drawn button of the panel drawn once, as a full repaint does.
// Argument 1: with the skin, 0: without.
void BM_RepaintOwnerDrawn(benchmark::State& state) {
    Bench& bench = Shared();
    SetSkin(state.range(0) != 0);
    std::vector<HWND> buttons;
    for (int32_t i = 0; i < bench.widger->Count(); ++i)
        if (bench.widger->Wid(i).m_nKind == VQW_KIND_BUTTON && bench.widger->Wid(i).m_hWnd)
            buttons.push_back(bench.widger->Wid(i).m_hWnd);
    HDC dc = ui::CreateCompatibleDC(0);
    HBITMAP surface = ui::CreateCompatibleBitmap(dc, 120, 30);
    HGDIOBJ old = ui::SelectObject(dc, surface);
    for (auto _ : state) {
        for (HWND button : buttons) {
            DRAWITEMSTRUCT item;
            item.hDC = dc;
            item.hwndItem = button;
            item.rcItem = {0, 0, 100, 24};
            bench.widger->OnDrawItem(item);
        }
    }
    ui::SelectObject(dc, old);
    ui::DeleteObject(surface);
    ui::DeleteDC(dc);
    state.counters["controls"] = static_cast<double>(buttons.size());
    SetSkin(false);
}
BENCHMARK(BM_RepaintOwnerDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_QuietPass(benchmark::State& state) {
    Bench& bench = Shared();
    bench.Settle();
    const int32_t full = bench.widger->Pass().FullPasses(),
                  idle = bench.widger->Pass().IdlePasses();
    g_messages = 0;
    for (auto _ : state) bench.widger->Update();
    Report(state, g_messages, full, idle);
}
BENCHMARK(BM_QuietPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
