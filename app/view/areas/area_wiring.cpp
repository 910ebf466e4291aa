/*
 * Connects the graph areas and their previews to an application's start-up, running and shutdown,
 * and answers their questions from the widget system. Start-up builds both objects in one shared
 * state, hands over links and layers, publishes them as root services and registers the hooks
 * last; shutdown stops their work, withdraws the services and then frees them. In between, the
 * painter records text spots through the links and the mouse handling reads them, with one lock
 * around both. The links look the widget system up at the time of the call, so they can be made
 * early and give a default when it is absent.
 */
#include "app/view/areas/area_wiring.h"

#include "app/view/areas/preview.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/core/root.h"
#include "app/gui/commands/command_runner.h"
#include "app/gui/widger/input/area_hot_spots.h"
#include "app/gui/widger/show/skin.h"
#include "app/gui/widger/widger.h"
#include "app/gui/widger/wiring.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/vq_draw_codes.h"

namespace ui = kestrola::ui;

namespace {

// The skin element of an active area window's frame strips.
constexpr int32_t kAreaFrameElement = 17;

// The app pointer tells whose objects these are, so that the shutdown of another application
// leaves them alone. An empty areas pointer means that nothing is built.
struct GraphAreas {
    std::unique_ptr<CVQMouser> areas;
    std::unique_ptr<CVQAnticipation> previews;
    CVQApplication* app = nullptr;
};

// A static inside the function is built at the first call, so it does not depend on the order in
// which source files initialise their globals.
GraphAreas& Areas() {
    static GraphAreas areas;
    return areas;
}

// Returns at once when nothing is built or the objects belong to another application, which also
// makes a second call do nothing.
void EndGraphAreas(CVQApplication& app) {
    GraphAreas& state = Areas();
    if (!state.areas || state.app != &app) return;
    // The background work stops while both objects still exist and are still published; freeing
    // them first would leave that work running on dead objects.
    state.areas->StopChecks();
    if (state.previews) state.previews->Stop();
    VQServices services = app.Root().Services();
    // A service pointer is cleared when it still names our object; one that somebody else has
    // installed since then stays.
    if (services.pAreas == state.areas.get()) services.pAreas = nullptr;
    if (services.pPreview == state.previews.get()) services.pPreview = nullptr;
    app.Root().SetServices(services);
    state.previews.reset();
    state.areas.reset();
    state.app = nullptr;
}

// A repeated call for the same application keeps the existing objects. For a different one the old
// set is ended first, so two sets do not exist side by side.
void MakeGraphAreas(CVQApplication& app, CVQStatus* context0, const VQGraphAreaLinks& links) {
    GraphAreas& state = Areas();
    if (state.areas) {
        if (state.app == &app) return;
        EndGraphAreas(*state.app);
    }
    state.app = &app;
    state.areas = std::make_unique<CVQMouser>(app.Root());
    CVQMouser& areas = *state.areas;
    // Links and layers go in before the hooks are registered at the end, so that a hook finds them
    // ready.
    areas.SetLinks(VQWidgetViewLinks(app));
    for (const CVQMouser::PaintLayers& layers : links.layers) areas.AddPaintLayers(layers);
    state.previews = std::make_unique<CVQAnticipation>(app.Root());
    state.previews->SetRunningCommands([] {
        CVQWidger* widger = VQWidgetSystem();
        return widger ? widger->Runner().RunningCount() : 0;
    });
    // The current services are taken, two pointers changed and the whole set written back, which
    // keeps the other services as they were.
    VQServices services = app.Root().Services();
    services.pAreas = &areas;
    services.pPreview = state.previews.get();
    app.Root().SetServices(services);
    areas.RegisterMouseHooks(context0);
    areas.RegisterPaintHooks(context0);
}

// The painting thread records the spots while the GUI thread reads them.
std::mutex& HotSpotLock() {
    static std::mutex lock;
    return lock;
}

uint32_t CoreState(CVQWidger& widger, CVQStatus* ctx) {
    return static_cast<uint32_t>(widger.GeneralCall(VQR_STATE_FLAGS, ctx, 0));
}

bool QuickFormatOn(CVQWidger& widger) {
    return (widger.Build().AppMode() & 0x40000) != 0;
}

// False means that nothing was recorded: no widget or drawer, another kind of item, or key mode
// 16.
bool TrackText(CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               uint32_t flags) {
    CVQWidger* widger = VQWidger();
    if (!widger || !drawer || kind != static_cast<int32_t>(VQDB_TRACK)) return false;
    CVQAreaHotSpots& spots = widger->HotSpots();
    if (spots.KeyMode() == 16) return false;
    CVQAreaHotSpots::PaintContext paint;
    paint.area = drawer->m_hWnd;
    paint.style = drawer->m_nStyle;
    // Printed and exported pictures have no mouse: only the window's own paint records.
    paint.mode = drawer->m_nPaint & (VQPF_PRINT_MARGINS | VQPF_OTHER_DEVICE);
    // A window's real paint gets flags 9 (1 and 8); a layout-only pass or a drawer without a
    // window gets 0.
    const bool onScreen = drawer->m_hWnd && !(drawer->m_nPaint & VQPF_LAYOUT_ONLY);
    paint.paintFlags = onScreen ? 1u | 8u : 0u;
    paint.quickFormat = QuickFormatOn(*widger);
    paint.coreState = CoreState(*widger, drawer->m_pCtx);
    // The corners may come in either order: (40, 10) and (5, 30) give left 5, top 10, right 40,
    // bottom 30.
    const RECT rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    // Taken after the paint context is filled, so the calls into the widget and the core do not
    // run under the lock.
    std::lock_guard guard(HotSpotLock());
    return spots.TrackText(paint, kind, rect, flags);
}

// False when a hot spot took the message; a press on one posts "QFormat".
bool MouseHotSpots(CVQDrawer& drawer, CVQStatus* ctx) {
    CVQWidger* widger = VQWidger();
    if (!widger) return true;
    CVQVar area = drawer.m_Area;
    // With the zoom tool active the spots stay out of it, and true lets the message go on to the
    // area.
    if (static_cast<int32_t>(area["ActTool"]) == static_cast<int32_t>(GetHash("Zoom"))) return true;
    // Happens for each message that gets this far, whether or not it hits a spot.
    widger->Live().CancelPendingUpdate();
    CVQAreaHotSpots& spots = widger->HotSpots();
    // The results are copied out of the locked block, so the redraw, the command and the pointer
    // shape are handled after the lock is released.
    bool open = false;
    bool over = false;
    int32_t hover = -1, before = -1;
    {
        std::lock_guard guard(HotSpotLock());
        // Read under the same lock as the move, so a difference from hover comes from this message
        // and not from a paint in between.
        before = spots.HoverSpot();
        over =
            spots.OnMouseMove(drawer.m_hWnd, drawer.m_nStyle, QuickFormatOn(*widger),
                              CoreState(*widger, ctx), drawer.m_ptMouse, drawer.m_nMouseMsg, &open);
        hover = spots.HoverSpot();
    }
    // The underline follows the mouse in the next picture.
    if (hover != before) area["Redraw"] += 1;
    if (open) widger->PostCommand(static_cast<int32_t>(GetHash("QFormat")), 0, 0, 0);
    // Off the spots the area's own arrow comes back.
    if (!over) drawer.DrawShape(VQDS_ANY, 6, 0, 0, 0, 0);
    return !over;
}

}  // namespace

// The gradient of the first enclosing widget whose colour scheme holds two colours.
VQFrameGradient VQAreaFrameGradient(CVQWidger& widger, int32_t widget, HWND window,
                                    const RECT& rect) {
    VQFrameGradient gradient;
    RECT area;
    if (!ui::GetWindowRect(window, &area)) return gradient;
    int32_t index = widget;
    const CVQWidgetTable& table = widger.Table();
    // The step limit ends the walk even if parent links formed a ring, and IsIndex ends it at a
    // parent that is no widget.
    for (int32_t step = 0; step < CVQWidgetTable::kMaxWalk && table.IsIndex(index); ++step) {
        const CVQWid& w = table.Wid(index);
        if (w.m_hWnd && table.HasScheme(w.m_nScheme)) {
            const int32_t* words = table.Scheme(w.m_nScheme).m_Words;
            gradient.c1 = words[1];
            // A zero word counts as no colour, and the walk then goes on to the parent.
            if (words[1] != 0 && words[2] != 0) {
                RECT frame;
                ui::GetWindowRect(w.m_hWnd, &frame);
                gradient.found = true;
                gradient.c2 = words[2];
                gradient.vertical = words[0] & 1;
                if (gradient.vertical) {
                    // Window rectangles are in screen coordinates, so the differences bring the
                    // frame into the area's. With frame 100 to 360, area 130 to 340 and
                    // rect.bottom 200, start is -30 and end is 200 + 360 - 340 = 220.
                    gradient.start = frame.top - area.top;
                    gradient.end = rect.bottom + frame.bottom - area.bottom;
                } else {
                    gradient.start = frame.left - area.left;
                    gradient.end = rect.right + frame.right - area.right;
                }
                break;
            }
        }
        // Widget 0 is the top: its scheme is still looked at, but its parent is not followed.
        if (index == 0) break;
        index = w.m_nParent;
    }
    return gradient;
}

void VQAddHotSpotLinks(VQViewLinks& links) {
    links.hotSpotState = [] {
        CVQWidger* widger = VQWidger();
        return widger ? widger->HotSpots().KeyMode() : 0;
    };
    links.trackText = [](CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, uint32_t flags,
                         void*) { return TrackText(drawer, kind, x1, y1, x2, y2, flags); };
    links.trackTextOnly = true;  // TrackText looks at VQDB_TRACK items only
    // The window is ignored: the reset goes to the widget's one set of spots, under the lock
    // because a paint may be recording.
    links.resetHotSpots = [](HWND, int32_t mode) {
        CVQWidger* widger = VQWidger();
        if (!widger) return;
        std::lock_guard guard(HotSpotLock());
        widger->HotSpots().Reset(mode);
    };
    links.mouseHotSpots = MouseHotSpots;
    links.areaKey = [](const CVQVar& area) {
        CVQWidger* widger = VQWidger();
        return widger && widger->HotSpots().RestoreSwitched(area);
    };
}

void VQAddPopupLinks(VQViewLinks& links) {
    links.popupParameter = [] {
        int32_t parameter = 0;
        // The first two results are not wanted, hence the nulls; the parameter stays 0 if nothing
        // is filled in.
        if (CVQWidger* widger = VQWidger())
            widger->Pass().PostedCommand(nullptr, nullptr, &parameter);
        return parameter;
    };
}

VQViewLinks VQWidgetViewLinks(CVQApplication& app) {
    VQViewLinks links;
    links.requestUpdate = [] {
        if (CVQWidger* widger = VQWidgetSystem()) widger->RequestUpdate();
    };
    links.liveDeadline = [] {
        CVQWidger* widger = VQWidgetSystem();
        return widger ? widger->Live().Deadline() : 0u;
    };
    links.translate = [](const char* text) {
        CVQWidger* widger = VQWidgetSystem();
        // The translation may lie in this local buffer, so it is copied into a string before
        // returning. Without a translation the text itself is converted from code page 1252.
        char16_t buffer[CVQWidger::kTextChars];
        const char16_t* translated =
            widger ? widger->Translator().Translate(text, buffer, CVQWidger::kTextChars) : nullptr;
        return translated ? std::u16string(translated) : kestrola::os::cp1252ToUtf16(text);
    };
    links.guiFont = []() -> HFONT {
        CVQWidger* widger = VQWidgetSystem();
        return widger ? widger->Build().Font(0) : 0;
    };
    links.backColour = [](HWND window) -> COLORREF {
        CVQWidger* widger = VQWidgetSystem();
        return widger && window ? widger->GetBackColor(window) : 0;
    };
    links.frameGradient = [](int32_t widget, HWND window, const RECT& rect) {
        CVQWidger* widger = VQWidgetSystem();
        return widger ? VQAreaFrameGradient(*widger, widget, window, rect) : VQFrameGradient{};
    };
    links.frameElement = [](HWND window, HDC dc, const RECT& strip) {
        CVQWidger* widger = VQWidgetSystem();
        // Without a widget system the strip takes the device context's background colour. The
        // brush is made per call and has to be deleted here, or GDI objects would pile up.
        if (!widger) {
            const HBRUSH brush = ui::CreateSolidBrush(ui::GetBkColor(dc));
            ui::FillRect(dc, &strip, brush);
            ui::DeleteObject(brush);
            return;
        }
        CVQSkin& skin = widger->Painting().Skin();
        const CVQWidgetTable* table = skin.Table();
        // No table, no window or a negative lookup result all end at widget 0.
        const int32_t widget = table && window ? std::max(table->WidgetOfWindow(window), 0) : 0;
        skin.DrawOrFill(window, dc, strip, widget, kAreaFrameElement, 0, 0, 0, CVQSkin::kClipExact);
    };
    // Holds the application by reference, so the links must not outlive it. The repaint is posted
    // to the main loop, and the window may be gone when the task runs, hence the IsWindow test.
    links.redraw = [&app](HWND window) {
        app.Loop().PostTask([window] {
            if (ui::IsWindow(window)) ui::InvalidateRect(window, nullptr, 0);
        });
    };
    VQAddHotSpotLinks(links);
    VQAddPopupLinks(links);
    return links;
}

// The links are captured by value because the step runs after this function has returned.
void VQWireGraphAreas(VQApplicationWiring& wiring, VQGraphAreaLinks links) {
    wiring.subsystems.emplace_back("graph areas",
                                   [links](CVQApplication& app, CVQStatus* context0) {
                                       MakeGraphAreas(app, context0, links);
                                   });
    // The handler set so far is wrapped, not replaced: the areas end first, then it runs, if there
    // was one.
    auto previous = wiring.afterShutDown;
    wiring.afterShutDown = [previous](CVQApplication& app, CVQStatus* ctx) {
        EndGraphAreas(app);
        if (previous) previous(app, ctx);
    };
}

CVQMouser* VQGraphAreas() {
    return Areas().areas.get();
}
