#include "app/view/areas/area_wiring.h"

#include "app/view/areas/preview.h"

#include <memory>

#include "app/core/root.h"
#include "app/gui/widger/widger.h"
#include "app/gui/widger/wiring.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

struct GraphAreas {
    std::unique_ptr<CVQMouser> areas;
    std::unique_ptr<CVQAnticipation> previews;
    CVQApplication* app = nullptr;
};

GraphAreas& Areas() {
    static GraphAreas areas;
    return areas;
}

void EndGraphAreas(CVQApplication& app) {
    GraphAreas& state = Areas();
    if (!state.areas || state.app != &app) return;
    state.areas->StopChecks();
    if (state.previews) state.previews->Stop();
    VQServices services = app.Root().Services();
    if (services.pAreas == state.areas.get()) services.pAreas = nullptr;
    if (services.pPreview == state.previews.get()) services.pPreview = nullptr;
    app.Root().SetServices(services);
    state.previews.reset();
    state.areas.reset();
    state.app = nullptr;
}

void MakeGraphAreas(CVQApplication& app, CVQStatus* context0, const VQGraphAreaLinks& links) {
    GraphAreas& state = Areas();
    if (state.areas) {
        if (state.app == &app) return;
        EndGraphAreas(*state.app);
    }
    state.app = &app;
    state.areas = std::make_unique<CVQMouser>(app.Root());
    CVQMouser& areas = *state.areas;
    areas.SetLinks(VQWidgetViewLinks(app));
    for (const CVQMouser::PaintLayers& layers : links.layers) areas.AddPaintLayers(layers);
    state.previews = std::make_unique<CVQAnticipation>(app.Root());
    VQServices services = app.Root().Services();
    services.pAreas = &areas;
    services.pPreview = state.previews.get();
    app.Root().SetServices(services);
    areas.RegisterMouseHooks(context0);
    areas.RegisterPaintHooks(context0);
}

// The gradient of the first enclosing widget whose colour scheme holds two colours.
VQFrameGradient FrameGradient(CVQWidger& widger, int32_t widget, HWND window, const RECT& rect) {
    VQFrameGradient gradient;
    RECT area;
    if (!ui::GetWindowRect(window, &area)) return gradient;
    int32_t index = widget;
    const CVQWidgetTable& table = widger.Table();
    for (int32_t step = 0; step < CVQWidgetTable::kMaxWalk && table.IsIndex(index); ++step) {
        const CVQWid& w = table.Wid(index);
        if (w.m_hWnd && table.HasScheme(w.m_nScheme)) {
            const int32_t* words = table.Scheme(w.m_nScheme).m_Words;
            gradient.c1 = words[1];
            if (words[1] != 0 && words[2] != 0) {
                RECT frame;
                ui::GetWindowRect(w.m_hWnd, &frame);
                gradient.found = true;
                gradient.c2 = words[2];
                gradient.vertical = words[0] & 1;
                if (gradient.vertical) {
                    gradient.start = frame.top - area.top;
                    gradient.end = rect.bottom + frame.bottom - area.bottom;
                } else {
                    gradient.start = frame.left - area.left;
                    gradient.end = rect.right + frame.right - area.right;
                }
                break;
            }
        }
        if (index == 0) break;
        index = w.m_nParent;
    }
    return gradient;
}

}  // namespace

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
        return widger ? FrameGradient(*widger, widget, window, rect) : VQFrameGradient{};
    };
    links.redraw = [&app](HWND window) {
        app.Loop().PostTask([window] {
            if (ui::IsWindow(window)) ui::InvalidateRect(window, nullptr, 0);
        });
    };
    return links;
}

void VQWireGraphAreas(VQApplicationWiring& wiring, VQGraphAreaLinks links) {
    wiring.subsystems.emplace_back("graph areas",
                                   [links](CVQApplication& app, CVQStatus* context0) {
                                       MakeGraphAreas(app, context0, links);
                                   });
    auto previous = wiring.afterShutDown;
    wiring.afterShutDown = [previous](CVQApplication& app, CVQStatus* ctx) {
        EndGraphAreas(app);
        if (previous) previous(app, ctx);
    };
}

CVQMouser* VQGraphAreas() {
    return Areas().areas.get();
}
