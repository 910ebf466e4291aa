// The general calls the widget system answers.
#include <filesystem>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/widger/call_handler.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/widget_services.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/ui/window.h"

namespace {

// The version number general call 35 writes for modules that ask.
constexpr int32_t kVersionNumber = 73;

int32_t Word(const void* pointer) {
    return pointer ? *static_cast<const int32_t*>(pointer) : 0;
}

}  // namespace

void CVQUpdatePass::RegisterCalls() {
    auto& pass = *m_pState;
    if (!pass.services) pass.services = std::make_unique<CVQWidgetServices>(m_Widger);
    pass.services->Install();

    CVQGeneralCallTable& calls = m_Widger.Root().Calls();
    calls.Register(VQR_TEMPLATE_FILE, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       r = w.TemplatePath(c.i1, c.i2, static_cast<const char16_t*>(c.p1),
                                          static_cast<int32_t*>(c.p2), c.pCtx);
                       return true;
                   }));
    calls.Register(VQR_POST_COMMAND, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.PostCommand(c.i1, c.i2, Word(c.p1), Word(c.p2));
                       return true;
                   }));
    calls.Register(VQR_REBUILD_WIDGETS, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.Pass().RebuildRequest(c.i1, static_cast<uint32_t>(c.i2));
                       return true;
                   }));
    calls.Register(VQR_PANEL_FILE, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       r = w.Pass().PanelFileCall(c.i1, static_cast<const char16_t*>(c.p1), c.pCtx);
                       return true;
                   }));
    calls.Register(VQR_REFRESH_NOW, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       // Passes touch windows: another thread only asks for one.
                       if (w.Root().Runner().IsGuiThread())
                           w.PumpUpdates(c.pCtx, nullptr);
                       else
                           w.RequestUpdate();
                       return true;
                   }));
    // The help index (first integer 1) or context help for a topic, or for
    // the window under the cursor when no topic is given.
    calls.Register(VQR_HELP, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       CVQStatus* ctx = c.pCtx ? c.pCtx : w.Context(0);
                       if (c.i1 == 1) {
                           w.Help().ShowHelpIndex(ctx);
                       } else {
                           if (ctx->m_pCurrVars) (*ctx->m_pCurrVars)["Info"]["Help"]["Mode"] |= 2;
                           // as after a left click: without a topic, the window under the cursor
                           const auto* topic = static_cast<const char16_t*>(c.p1);
                           w.Help().ShowContextHelp(WM_LBUTTONDOWN, topic, ctx);
                       }
                       w.RequestUpdate();
                       r = 0;
                       return true;
                   }));
    // Painting threads ask too: both answer from words, without the lock.
    calls.Register(VQR_VERSION, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       if (c.p1) *static_cast<int32_t*>(c.p1) = kVersionNumber;
                       r = w.Pass().StartWord();
                       return true;
                   }));
    calls.Register(VQR_WIDGET_HELPER_STATE, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall&, int32_t& r) {
                       r = w.HotSpots().PressedSpot();
                       return true;
                   }));
    calls.Register(VQR_ACTIVATE_FRAME, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       const auto* path = static_cast<const CVQVar*>(c.p2);
                       r = path && w.Pass().FrameValuesFile(c.i1, static_cast<const char16_t*>(c.p1),
                                                           *path, c.pCtx ? c.pCtx : w.Context(0))
                               ? 0
                               : 1;
                       return true;
                   }));
    RegisterRefreshCalls();
    RegisterCloseCalls();
    RegisterMouseCalls();
    m_Widger.Input().RegisterCalls();
    m_Widger.Declarations().RegisterCalls();
}

// The words that steer the refresh of the widget windows, and the main window.
void CVQUpdatePass::RegisterRefreshCalls() {
    CVQGeneralCallTable& calls = m_Widger.Root().Calls();
    calls.Register(VQR_SET_FOCUS_AREA, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.Refresh().SetFocusArea(c.i1);
                       return true;
                   }));
    // i1 is the host mode word (bit 0: values are shown in hidden windows too,
    // and on the GUI thread every widget is refreshed at once); i2 the host window.
    calls.Register(VQR_WIDGET_UPDATE_MODE, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.Refresh().SetHostWindowMode((c.i1 & 1) != 0);
                       w.Refresh().SetHostWindow(static_cast<HWND>(c.i2));
                       if ((c.i1 & 1) && w.Root().Runner().IsGuiThread())
                           w.RefreshWidgets(c.pCtx);
                       return true;
                   }));
    calls.Register(VQR_MAIN_WINDOW, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       const HWND main = w.Wid(0).m_hWnd;
                       // Windows belong to the GUI thread: another thread only asks.
                       if (c.i1 != 0 && main && w.Root().Runner().IsGuiThread())
                           kestrola::ui::ShowWindow(main, SW_SHOW);
                       r = static_cast<int32_t>(main);
                       return true;
                   }));
}

void CVQUpdatePass::RegisterCloseCalls() {
    CVQGeneralCallTable& calls = m_Widger.Root().Calls();
    calls.Register(VQR_CLOSE_OR_LOCK, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       if (c.i1 != 0) return false;  // the close lock runs under the lock
                       w.Quit();
                       return true;
                   }));
    calls.Register(VQR_CLOSE_OR_LOCK, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       if (c.i1 == 2)
                           r = w.Input().ChangeCloseLock(1);
                       else if (c.i1 == 3)
                           r = w.Input().ChangeCloseLock(-1);
                       else
                           r = w.Input().RefusedCloses();
                       return true;
                   }));
}

void CVQUpdatePass::RegisterMouseCalls() {
    CVQGeneralCallTable& calls = m_Widger.Root().Calls();
    calls.Register(VQR_DELAY_REFRESH, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       if (c.i1 != 0) w.Input().PostponeMouseInput(c.i1);
                       if (c.p1) *static_cast<int32_t*>(c.p1) = w.Input().LeftButtonDown() ? 1 : 0;
                       IVQAreaService* areas = w.Root().Services().pAreas;
                       r = areas ? static_cast<int32_t>(areas->MouseState()) : 0;
                       if (c.p2) *static_cast<int32_t*>(c.p2) = r;
                       return true;
                   }));
    // i1 = 0: the last mouse movement over a widget window; any other i1 asks
    // the tree's renewals after a stamp wrap, as before the widget system ran.
    calls.Register(VQR_COUNTERS, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       r = c.i1 != 0 ? TreeCounters().nRenewedAfterWrap.load()
                                     : static_cast<int32_t>(w.Input().LastMouseMoveTime());
                       return true;
                   }));
    calls.Register(VQR_LAYOUT_INFO, VQCallLock::Unlocked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       if (c.p1) *static_cast<void**>(c.p1) = &w.Pass().m_pState->currentMessage;
                       if (c.p2) *static_cast<HDC*>(c.p2) = w.Painting().CurrentPaintDC();
                       if (c.p3) *static_cast<int32_t*>(c.p3) = 0;
                       if (c.p4) {
                           *static_cast<int32_t*>(c.p4) = w.Pass().m_nLastScrollPart;
                           w.Pass().m_nLastScrollPart = -1;
                       }
                       return true;
                   }));
}

void CVQUpdatePass::RebuildRequest(int32_t widget, uint32_t bits) {
    if (bits & 2) {
        if (m_Widger.Root().Runner().IsGuiThread())
            m_Widger.UpdateScrollBars(widget, (bits & 4) != 0);
        else
            RequestUpdate();  // windows belong to the GUI thread
    } else {
        m_Widger.RequestFirstLayout();
    }
    if (bits & 1) {
        m_Widger.Build().RequestDeclarationReset();
        RequestUpdate();
    }
}

// Mode 1 saves, after the old file is gone and its folders exist; i1 = 0
// counts the loads, i1 = 4 only reads that count.
int32_t CVQUpdatePass::PanelFileCall(int32_t i1, const char16_t* file, CVQStatus* ctx) {
    auto& pass = *m_pState;
    if (i1 == 4) return pass.panelLoads.load();
    if (!file) return 0;
    const int32_t mode = i1 & 1;
    if (mode == 1) {
        std::error_code error;
        std::filesystem::remove(
            kestrola::os::mapPath(std::u16string_view(file), kestrola::os::PathAccess::write),
            error);
        m_Widger.GeneralCall(VQR_MAKE_DIRS, ctx, 0, 0, const_cast<char16_t*>(file));
    }
    SendToMainLoop(mode, file, ctx);
    if (i1 == 0) ++pass.panelLoads;
    return 0;
}
