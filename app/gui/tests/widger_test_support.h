#pragma once
// A widget system over a root with the twelve call contexts on real trees,
// for tests under the offscreen platform. Declare() runs one declaration pass
// of the given builder and then builds, lays out and refreshes the windows,
// the way a full update pass does without the rest of the pass.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/tests/root_world.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

using VQBuilder = std::function<void(IVQWidger& widger)>;

class WidgerFixture : public ::testing::Test, protected VQTestRootWorld {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        StartRoot();
        widger = std::make_unique<CVQWidger>(*root, *contexts);
        widger->RegisterWindowClasses();
        widger->RegisterCalls();
    }
    void TearDown() override {
        widger.reset();
        EndRoot();
    }

    // A new widget system in place of the test's, for table cases that each need a fresh one.
    void Renew() {
        widger.reset();
        widger = std::make_unique<CVQWidger>(*root, *contexts);
        widger->RegisterWindowClasses();
        widger->RegisterCalls();
    }

    CVQStatus* Context(int32_t index = 0) { return contexts->Context(index); }
    // The current data ("Datas", "Info" ...) and the configuration ("Setup") of context 0.
    CVQVar Data() { return *Context(0)->m_pCurrVars; }
    CVQVar Config() { return *Context(0)->m_pConfigVars; }

    // One declaration pass of the builder, then windows, layout and values.
    void Declare(const VQBuilder& builder) {
        widger->Declarations().BeginDeclarationPass();
        widger->AddWidget(VQW_KIND_MAIN, "Probe", nullptr, 0, 0, 0, nullptr, nullptr);
        widger->AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        builder(*widger);
        widger->AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        widger->CreateWidgetWindows();
        if (widger->Wid(0).m_hWnd) widger->LayoutWindows(widger->Wid(0).m_hWnd, Context(0));
        widger->RefreshWidgets(Context(0));
        kestrola::ui::FlushWindowEvents();
    }
    // The first widget declared with this kind after `after`, -1 when none.
    int32_t Find(int32_t kind, int32_t after = 0) const {
        for (int32_t i = after + 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == kind) return i;
        return -1;
    }

    std::unique_ptr<CVQWidger> widger;
};
