#pragma once
// Widget records and their windows made by hand, for the input, live-mode and
// activation tests: each record is linked under its parent as a declaration
// pass would link it, bound to a node of the main data tree, and given a
// window of the widget class or of a standard control.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/root_services.h"
#include "app/gui/tests/widger_test_support.h"
#include "platform/os/clock.h"
#include "platform/ui/input_state.h"

// What the counting command saw.
struct InputCommandLog {
    std::atomic<int32_t> calls{0};
    std::atomic<CVQStatus*> lastCtx{nullptr};
    std::atomic<int32_t> lastMessage{0};
    std::mutex lock;
    std::thread::id lastThread;
};

inline int32_t CountingCommand(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto* log = static_cast<InputCommandLog*>(object);
    {
        std::lock_guard hold(log->lock);
        log->lastThread = std::this_thread::get_id();
    }
    log->lastCtx = ctx;
    log->lastMessage = ctx ? ctx->m_nMessage : 0;
    ++log->calls;
    return 0;
}

// Pumps the GUI thread until done or a generous limit; false on a hang.
inline bool PumpUntil(const std::function<bool()>& done, int32_t limitMs = 5000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        kestrola::ui::FlushWindowEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class WidgerInputFixture : public WidgerFixture {
protected:
    void SetUp() override {
        WidgerFixture::SetUp();
        kestrola::ui::ResetInputStateForTests();
        if (!kestrola::ui::IsWindowClassRegistered(u"VQGui"))
            kestrola::ui::RegisterWindowClass(u"VQGui", CVQWidger::WidgetWindowProc, -1,
                                              CS_DBLCLKS);
        widger->Input().InstallInputFilter();
        widger->Input().RegisterCalls();
        CVQWid& main = widger->Wid(0);
        main.m_nKind = VQW_KIND_MAIN;
        main.m_hWnd = kestrola::ui::CreateWindowExW(
            0, u"VQGui", u"Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0);
        kestrola::ui::SetWindowLongPtrW(main.m_hWnd, GWLP_USERDATA, 0);
    }
    void TearDown() override {
        for (int32_t i = widger->Count() - 1; i >= 0; --i)
            if (HWND window = widger->Wid(i).m_hWnd; window && kestrola::ui::IsWindow(window))
                kestrola::ui::DestroyWindow(window);
        kestrola::ui::FlushWindowEvents();
        WidgerFixture::TearDown();
    }

    HWND Main() { return widger->Wid(0).m_hWnd; }

    // A record of the kind under parent, bound to Data()[name] when name is given.
    int32_t Add(int32_t kind, int32_t parent = 0, const char* name = nullptr, uint32_t flags = 0,
                int32_t valueA = 0, int32_t valueB = 0) {
        const int32_t index = widger->Table().Append();
        CVQWid& widget = widger->Wid(index);
        widget.m_nKind = kind;
        widget.m_nParent = parent;
        widget.m_nFlags = flags;
        widget.m_nValueA = valueA;
        widget.m_nValueB = valueB;
        CVQWid& owner = widger->Wid(parent);
        widget.m_nPosition = owner.m_nChildCount;
        if (owner.m_nChildCount == 0) {
            owner.m_nFirstChild = index;
        } else {
            int32_t last = owner.m_nFirstChild;
            while (widger->Wid(last).m_nNext) last = widger->Wid(last).m_nNext;
            widger->Wid(last).m_nNext = index;
        }
        ++owner.m_nChildCount;
        if (name) {
            widget.m_nVarIndex = widger->Table().BindVar(Data()[name]);
            widget.m_nState |= VQWS_HAS_NODE;
        }
        return index;
    }
    void Command(int32_t index, InputCommandLog& log) {
        widger->Wid(index).m_pMethod = CountingCommand;
        widger->Wid(index).m_pObject = &log;
    }
    // The record's window: the widget class or a standard control, in its parent's window.
    HWND Window(int32_t index, const char16_t* className = u"VQGui", uint32_t style = 0,
                RECT at = {10, 10, 110, 40}, const char16_t* text = u"") {
        CVQWid& widget = widger->Wid(index);
        const HWND parent = widger->Wid(widget.m_nParent).m_hWnd;
        const HWND window = kestrola::ui::CreateWindowExW(
            0, className, text, WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right - at.left,
            at.bottom - at.top, parent, static_cast<uintptr_t>(index));
        kestrola::ui::SetWindowLongPtrW(window, GWLP_USERDATA, index);
        widget.m_hWnd = window;
        widget.m_x = at.left;
        widget.m_y = at.top;
        widget.m_nWidth = at.right - at.left;
        widget.m_nHeight = at.bottom - at.top;
        return window;
    }
    CVQVar Node(const char* name) { return Data()[name]; }
    CVQVar LiveNode(const char* name) { return (*Context(1)->m_pCurrVars)[name]; }
    void Activate(int32_t index, int32_t type, int32_t step = 0, bool live = false) {
        widger->ActivateWidget(widger->Wid(index).m_hWnd, type, step, live, false, false);
    }
};
