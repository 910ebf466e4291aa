#pragma once
// Helpers for the tests of declarations, properties and rights: windows for
// records that have none yet, a do-nothing command, and lookups by text.

#include <list>
#include <string>
#include <vector>

#include "app/gui/tests/widger_test_support.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

inline int32_t VQNoCommand(void*, int32_t, int32_t, CVQStatus*) {
    return 0;
}

class DeclareFixture : public WidgerFixture {
protected:
    void TearDown() override {
        for (HWND window : ownWindows) kestrola::ui::DestroyWindow(window);
        ownWindows.clear();
        WidgerFixture::TearDown();
    }

    // Gives the widget a window of the class when the window build made none
    // (a plain surface when none is named or the widget classes are not registered yet).
    HWND EnsureWindow(int32_t index, const char16_t* className = nullptr) {
        CVQWid& widget = widger->Wid(index);
        if (widget.m_hWnd) return widget.m_hWnd;
        if (!className)
            className = kestrola::ui::IsWindowClassRegistered(u"VQGui") ? u"VQGui" : u"static";
        const HWND parent = index == 0 ? 0 : widger->Wid(widget.m_nParent).m_hWnd;
        const uint32_t style = parent ? WS_CHILD : 0;
        const HWND window =
            kestrola::ui::CreateWindowExW(0, className, u"", style, 0, 0, 80, 20, parent, 0);
        if (window) {
            kestrola::ui::SetWindowLongPtrW(window, GWLP_USERDATA, index);
            widget.m_hWnd = window;
            ownWindows.push_back(window);
        }
        return window;
    }

    // A builder that declares `inner` from a builder hook of the module `module`,
    // so the widgets carry that module's key as their owner.
    VQBuilder AsModule(const char* module, VQBuilder inner) {
        const std::string hook = "DeclareTestPanel" + std::to_string(panels.size());
        panels.push_back({widger.get(), std::move(inner)});
        const auto owner = static_cast<int32_t>(GetHash(module));
        VQRegisterHook(root.get(), hook.c_str(), RunPanel, &panels.back(), 0, VQH_BUILDER, &owner,
                       Context());
        return [this, hook](IVQWidger&) { VQCallHooks(root.get(), hook.c_str(), 0, 0, Context()); };
    }

    // The first record of this kind whose name key is that of the text, -1 when none.
    int32_t Named(const char* text, int32_t kind = -1) const {
        const auto key = static_cast<int32_t>(GetHash(text));
        for (int32_t i = 0; i < widger->Count(); ++i) {
            const CVQWid& widget = widger->Wid(i);
            if (widget.m_nNameKey == key && (kind < 0 || widget.m_nKind == kind) &&
                (widget.m_nState & VQWS_DECLARED))
                return i;
        }
        return -1;
    }

    static void Open(IVQWidger& w) {
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    }
    static void Close(IVQWidger& w) {
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    }
    static void Add(IVQWidger& w, int32_t kind, const char* text, uint32_t flags = 0,
                    CVQVar* node = nullptr, int32_t valueA = 0, int32_t valueB = 0) {
        w.AddWidget(kind, text, node, flags, valueA, valueB, nullptr, nullptr);
    }

    // The node next to a tab's: its first value names the page shown floating.
    static CVQVar TabCompanion(const CVQVar& tabNode) {
        CVQVar companion = tabNode;
        companion.m_aKeys[companion.m_nCount - 1] += 1;
        return companion;
    }
    // A tab "Tabs" on the node with the pages One, Two and Three, each a label "in <page>".
    static void DeclareThreePageTab(IVQWidger& w, CVQVar& tabNode) {
        Add(w, VQW_KIND_TAB, "Tabs", 0, &tabNode);
        Open(w);
        for (const char* page : {"One", "Two", "Three"}) {
            Add(w, VQW_KIND_BOX, page);
            Open(w);
            Add(w, VQW_KIND_LABEL, (std::string("in ") + page).c_str());
            Close(w);
        }
        Close(w);
    }

    struct Panel {
        CVQWidger* widger;
        VQBuilder builder;
    };
    static int32_t RunPanel(void* object, intptr_t, intptr_t, CVQStatus*) {
        auto* panel = static_cast<Panel*>(object);
        panel->builder(*panel->widger);
        return 0;
    }

    std::vector<HWND> ownWindows;
    std::list<Panel> panels;
};
