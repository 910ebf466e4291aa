// The painter object, the registration of its layers and the contributions
// of the graph-area object that default to drawing nothing.
#include "app/view/painter/painter.h"

#include <atomic>

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "sdk/vq_general_call.h"

namespace {

// Holds the one painter of the process and connects it to the paint events. The first painter
// constructed claims the pointer and gives it up when destroyed. Start-up passes the layer table
// to the root; when an event fires, the root calls a Hook instance, which turns the untyped
// arguments back into objects and runs its layer. The same file passes progress to the graph-area
// object and raises the "PaintImage" event for other hooks.
std::atomic<CVQPainter*> g_Painter{nullptr};

using Layer = int32_t (CVQPainter::*)(CVQVar*, CVQDrawer*, CVQStatus*);

// A paint hook is called as (object, data path, drawer, context).
template <Layer layer>
int32_t Hook(void* object, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    auto* painter = static_cast<CVQPainter*>(object);
    // The integer was made from an IVQDrawer pointer, so it must be cast back to that type first;
    // the static_cast then applies any offset between base and CVQDrawer.
    auto* d = static_cast<CVQDrawer*>(reinterpret_cast<IVQDrawer*>(drawer));
    if (!painter || !d) return E_FAIL;
    return (painter->*layer)(reinterpret_cast<CVQVar*>(data), d, ctx);
}

struct Registration {
    const char* event;
    VQHookProc proc;
};

// The order decides what covers what within a pass: curves before maps,
// cursors after them, then legends, scale bar and overlay.
constexpr Registration kLayers[] = {
    {"PaintFull", &Hook<&CVQPainter::PaintCursors>},
    {"PaintFull", &Hook<&CVQPainter::PaintAxes>},
    {"Paint", &Hook<&CVQPainter::PaintCurves>},
    {"Paint", &Hook<&CVQPainter::PaintBoxAxes>},
    {"Paint", &Hook<&CVQPainter::PaintMaps>},
    {"Paint", &Hook<&CVQPainter::PaintCursors>},
    {"Paint", &Hook<&CVQPainter::PaintLegends>},
    {"Paint", &Hook<&CVQPainter::PaintScaleBar>},
    {"PaintLim", &Hook<&CVQPainter::PaintScaleBar>},
    {"Paint", &Hook<&CVQPainter::PaintImpositions>},
    {"PaintFull", &Hook<&CVQPainter::PaintTitle>},
    {"PaintFull", &Hook<&CVQPainter::PaintScaleBar>},
};

}  // namespace

CVQPainter::CVQPainter() {
    CVQPainter* expected = nullptr;
    // Succeeds only while the pointer is null, so a second painter leaves the first one in place.
    g_Painter.compare_exchange_strong(expected, this);
}

CVQPainter::~CVQPainter() {
    // The exchange clears the pointer only if it still names this object; destroying a painter
    // that never claimed it changes nothing.
    CVQPainter* expected = this;
    g_Painter.compare_exchange_strong(expected, nullptr);
}

CVQPainter* CVQPainter::Instance() {
    return g_Painter.load();
}

int32_t CVQPainter::RegisterPaintHooks(IVQRoot* root, CVQStatus* ctx) {
    if (!root) return 0;
    // Registering in table order is what gives layers of the same event their covering order.
    for (const Registration& layer : kLayers)
        VQRegisterHook(root, layer.event, layer.proc, this, 0, VQH_PAINT, &VQ_MAIN_OWNER, ctx);
    return 0;
}

bool CVQPainter::GetCursorRecord(CVQDrawer* drawer, CVQVar* out, CVQStatus* ctx) {
    return drawer && VQProfileCursor(drawer->m_Area, ctx, out);
}

void CVQPainter::ReportProgress(int32_t phase, int32_t percent) {
    // Without a graph-area object the progress is simply dropped.
    if (CVQMouser* areas = CVQMouser::Instance()) {
        areas->m_nPhase = phase;
        areas->m_nPercent = percent;
    }
}

void CVQPainter::CallPaintImageHooks(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    CVQRoot* root = drawer->View().Root();
    if (!root) return;
    root->Host().CallHooks("PaintImage", 0, 0, ctx, reinterpret_cast<intptr_t>(data),
                           reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(drawer)), 0);
}
