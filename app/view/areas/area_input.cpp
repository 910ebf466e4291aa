// The mouse, the wheel and the cursor keys of area windows, and the root's
// record of the active area and data. Every entry runs on the GUI thread
// except SyncActiveArea, which the area check calls on the "Check" thread.
#include <cmath>
#include <ctime>

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

// OnAreaWheel and SyncActiveArea leave areas with this style bit alone, and the search in
// ActivateArea skips them. OnAreaMouse passes their messages on without the activating click that
// other areas need first.
constexpr uint32_t kStatic = 0x8000;
constexpr uint32_t kVideoState = 0x1;  // bit 0 of the core state word: live video

CVQVar RootOf(CVQStatus* ctx) {
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}

uint32_t StyleOf(const CVQVar& area) {
    return static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
}

// A style with no kind bit set counts as neither raster nor curves, so it gives false here.
bool IsRaster(uint32_t style) {
    return (style & VQAS_KIND_MASK) != 0 && !(style & VQAS_CURVES);
}

// The item index clamped into the area's list (0 for an empty list).
int32_t ClampedItem(const CVQVar& area) {
    int32_t a = area["ActData"];
    const int32_t n = area["Datas"].GetSize();
    // An index out of range on either side goes to the last item, not to the nearest: with three
    // items both -1 and 7 become 2.
    if (a >= n || a < 0) a = std::max(n - 1, 0);
    return a;
}

// Whole seconds, so two areas activated within the same second carry equal stamps.
int32_t Now() {
    return static_cast<int32_t>(std::time(nullptr));
}

}  // namespace

uint32_t CVQMouser::StateFlags(CVQStatus* ctx) {
    return static_cast<uint32_t>(
        m_Root.RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
}

bool CVQMouser::IsLiveVideo(const CVQVar& area, CVQStatus* ctx) {
    return (StateFlags(ctx) & kVideoState) &&
           static_cast<int32_t>(area["Type"]) == static_cast<int32_t>(GetHash("Video"));
}

// The callers here ignore the return value; hooks answer through the drawer's fields, such as its
// cursor and its go-on word.
int32_t CVQMouser::CallMouseHooks(const char* event, int32_t subKey, CVQDrawer& drawer,
                                  CVQStatus* ctx) {
    return m_Root.Host().CallHooks(event, subKey, 0, ctx,
                                   reinterpret_cast<intptr_t>(&drawer.m_Data),
                                   reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), 0);
}

// The "RTDVideo" hooks of modules see the event first. A hook takes it by
// clearing the limits-message word or, since a module sees only the fields
// of IVQDrawer, the go-on word.
bool CVQMouser::VideoHookTakes(CVQDrawer& drawer, CVQStatus* ctx) {
    // The go-on word must be set before each call, or a 0 left by an earlier hook would read as
    // "taken". The caller must likewise put a nonzero value in the limits-message word:
    // OnAreaMouse puts the message there and OnAreaWheel its nonzero delta.
    drawer.m_nGoOn = 1;
    CallMouseHooks("Mouse", static_cast<int32_t>(GetHash("RTDVideo")), drawer, ctx);
    return drawer.m_nLimitsMsg == 0 || drawer.m_nGoOn == 0;
}

// A message goes through a chain of takers: activation of an inactive area, the hot spots, the
// live video hooks and last the hooks of the current tool. The first that takes it ends the chain.
// The cursor a taker leaves in the drawer is kept in m_hSetCursor and offered as the starting
// cursor with the next message. The result is 0 on every path.
intptr_t CVQMouser::OnAreaMouse(CVQVar* node, int32_t x, int32_t y, uint32_t msg,
                                const RECT* client, HWND wnd, CVQStatus* ctx) {
    if (!node || !client || !ctx || !ctx->m_pCurrVars) return 0;
    CVQVar area = *node;
    CVQVar root = RootOf(ctx);
    const HCURSOR arrow = ui::LoadCursorW(0, IDC_ARROW);
    if (area["Datas"].GetSize() == 0) {
        if (msg == WM_SETCURSOR) ui::SetCursor(arrow);
        return 0;
    }
    if (msg == WM_LBUTTONDOWN) {
        m_hFrozenWnd = 0;
        m_nButtons.fetch_or(1);
        m_Root.Runner().m_BusyDeadline = 0;
        ui::SetFocus(wnd);
    } else if (msg == WM_LBUTTONUP) {
        m_nButtons.fetch_and(~1);
    }
    const HCURSOR cursor = (!m_hSetCursor || msg == WM_SETCURSOR) ? arrow : m_hSetCursor;

    const uint32_t style = StyleOf(area);
    const int32_t areaID = area.GetID();
    const bool active = static_cast<int32_t>(root["ActArea"]) == areaID;
    // The click that activates an area does not reach its tools, since the method returns either
    // way. Static areas skip this step and work while inactive.
    if (!(style & kStatic) && !active) {
        // A click on an inactive area only activates it, on release.
        if (msg == WM_LBUTTONUP) ActivateArea(&area, ctx, true);
        m_hSetCursor = 0;
        ui::SetCursor(cursor);
        return 0;
    }

    RECT rect = *client;
    // Built without a drawing context: this drawer only provides the layout that the hooks need to
    // turn mouse positions into plot positions.
    CVQDrawer drawer(ctx, &area, 0, 0, &rect, 0, wnd, cursor, 1.0, nullptr);
    drawer.m_nItem = active ? VQIF_ACTIVE_AREA : 0;
    m_nMouseMsg = msg;
    m_hMouseWnd = wnd;
    CVQVar data = root["Datas"][area["Datas"][drawer.m_nActData]["ID"].Get(-1)];
    // While the cursor tool is the current tool, the press goes to the "Cursor" hooks instead of
    // the tool's own.
    const bool editing =
        static_cast<int32_t>(area["CursorTool"]) == static_cast<int32_t>(area["ActTool"]);
    drawer.m_ptMouse = POINT{x, y};
    drawer.m_nMouseMsg = msg;
    drawer.m_nLimitsMsg = msg;
    drawer.m_hLimitsWnd = wnd;
    drawer.Layout(&data, drawer.m_nActData, ctx);
    // Set again after Layout, so that the hooks get the message whatever Layout did with this
    // word; a 0 left in it would read as an event already taken.
    drawer.m_nLimitsMsg = msg;
    if (msg != WM_SETCURSOR) root["MouseArea"] = areaID;
    // Axis titles, scales and legend entries take the message first.
    if (Links().mouseHotSpots && !Links().mouseHotSpots(drawer, ctx)) {
        m_hSetCursor = drawer.m_hCursor;
        return 0;
    }

    if (IsLiveVideo(area, ctx) && VideoHookTakes(drawer, ctx)) {
        m_hSetCursor = drawer.m_hCursor;
        return 0;
    }

    // A drag belongs to the place where it began. After a press in the plot, moves and the release
    // go to the tool even when the pointer has left the plot; moves of a drag begun outside are
    // withheld. With no button down, WM_SETCURSOR is the message that brings hovering to the
    // hooks.
    bool inPlot = m_bPressInPlot.load() != 0;
    const RECT& plot = drawer.m_rcPlot;
    const bool overPlot = x >= plot.left && x < plot.right && y >= plot.top && y < plot.bottom;
    if (msg == WM_LBUTTONDOWN || (msg == WM_SETCURSOR && !m_bPressInPlot.load())) inPlot = overPlot;
    if (msg == WM_LBUTTONDOWN) m_bPressInPlot = inPlot ? 1 : 0;
    if (inPlot) {
        const int32_t tool = editing ? static_cast<int32_t>(GetHash("Cursor"))
                                     : static_cast<int32_t>(area["ActTool"]);
        CallMouseHooks("Mouse", tool, drawer, ctx);
    }
    // Cleared only after the hooks have run, or the release that ends a drag would not reach the
    // tool.
    if (msg == WM_LBUTTONUP) m_bPressInPlot = 0;
    m_hSetCursor = drawer.m_hCursor;
    return 0;
}

// Works only while the cursor tool is the current one. The hooks find the window message in
// m_nMouseMsg and the key code in m_nLimitsMsg, which is filled after Layout so that Layout does
// not run with a key code in it.
void CVQMouser::SendCursorKey(CVQVar* node, HWND wnd, uint32_t message, int32_t key,
                              CVQStatus* ctx) {
    if (!node || !ctx || !ctx->m_pCurrVars) return;
    CVQVar area = *node;
    if (static_cast<int32_t>(area["CursorTool"]) != static_cast<int32_t>(area["ActTool"])) return;
    CVQVar root = RootOf(ctx);
    RECT rect{0, 0, 0, 0};
    ui::GetClientRect(wnd, &rect);
    CVQDrawer drawer(ctx, &area, 0, 0, &rect, 0, wnd, 0, 1.0, nullptr);
    const bool active = static_cast<int32_t>(root["ActArea"]) == area.GetID();
    drawer.m_nItem = active ? VQIF_ACTIVE_AREA : 0;
    m_nMouseMsg = message;
    m_hMouseWnd = wnd;
    CVQVar data = root["Datas"][area["Datas"][drawer.m_nActData]["ID"].Get(-1)];
    drawer.m_nMouseMsg = message;
    drawer.Layout(&data, drawer.m_nActData, ctx);
    drawer.m_nLimitsMsg = static_cast<uint32_t>(key);
    CallMouseHooks("Key", static_cast<int32_t>(GetHash("Cursor")), drawer, ctx);
}

void CVQMouser::OnAreaSize(CVQVar* node, HWND wnd, int32_t delta, CVQStatus* ctx) {
    OnAreaWheel(node, wnd, delta, ctx);
}

void CVQMouser::OnAreaWheel(CVQVar* node, HWND wnd, int32_t delta, CVQStatus* ctx) {
    // A zero delta has nothing to zoom, and in VideoHookTakes it would look like an event already
    // taken.
    if (!node || delta == 0) return;
    CVQVar area = *node;
    const uint32_t style = StyleOf(area);
    if (style & kStatic) return;
    RECT r{0, 0, 0, 0};
    ui::GetClientRect(wnd, &r);
    if (IsLiveVideo(area, ctx)) {
        CVQDrawer drawer(ctx, &area, 0, 0, &r, 0, wnd, 0, 1.0, nullptr);
        drawer.m_nMouseMsg = WM_MOUSEWHEEL;
        drawer.m_nLimitsMsg = static_cast<uint32_t>(delta);
        if (VideoHookTakes(drawer, ctx)) return;
        drawer.m_nLimitsMsg = 0;
    }
    const bool raster = IsRaster(style);
    // Raster areas zoom axis 1 by the window's width and axis 2 by its height, moving both ends.
    // Other areas zoom only axis 0, and there only the second limit, so the first stays where it
    // is.
    if (raster) ZoomAxis(&area, delta, r.right - r.left, 1, true);
    ZoomAxis(&area, delta, r.bottom - r.top, raster ? 2 : 0, raster);
    area["Axis"]["Mode"] |= 7;
}

// Moves the limits by a share of the span that grows faster than the wheel's turn. With limits 0
// and 100, a size of 400 and a delta of 120, f is -2: both ends give 2 to 98, one end gives 0 to
// 98. A delta of -120 widens them to -2 and 102 instead.
void CVQMouser::ZoomAxis(CVQVar* area, int32_t delta, int32_t size, int32_t axis, bool both) {
    if (!area || size == 0) return;
    CVQVar limits = (*area)["Limits"][axis];
    const double l0 = limits[0], l1 = limits[1];
    // The span keeps its sign, so reversed limits work too: 100 and 0 become 98 and 2.
    const double span = l0 - l1;
    const double sign = delta >= 0 ? 1.0 : -1.0;
    const double f = std::pow(std::fabs(delta / 120.0), 1.5) * sign * span * 8.0 / size;
    const double a = both ? l0 - f : l0;
    // With limits 0 and 100 and a size of 400, a delta of 1200 would give about 63 and 37, so
    // nothing is changed. The test is written as a negation because a comparison with NaN is false
    // and must also end here.
    const double b = l1 + f;
    // The limits would swap or join, or are no numbers to zoom (an open end).
    if (!((a - b) * (l0 - l1) > 0)) return;
    if (both) limits[0] = l0 - f;
    limits[1] = l1 + f;
}

// With thisArea the given area becomes active. Without it, the visible, non-static area with the
// latest stamp is chosen, and the given one serves only when none is found. Frames, "ActArea",
// "ActData" and the measuring areas then follow.
void CVQMouser::ActivateArea(CVQVar* node, CVQStatus* ctx, bool thisArea) {
    if (!node || !ctx || !ctx->m_pCurrVars) return;
    CVQVar root = RootOf(ctx);
    CVQVar a = *node;
    if (!thisArea) {
        CVQVar areas = root["Areas"];
        int32_t best = -1;
        int32_t bestTime = 0;
        for (int32_t i = 0, n = areas.GetSize(); i < n; ++i) {
            const CVQVar candidate = areas[i];
            if (StyleOf(candidate) & kStatic) continue;
            const auto wnd = static_cast<HWND>(static_cast<int32_t>(candidate["Temp"]["HWND"]));
            if (!wnd || !WindowState(wnd).visible) continue;
            const int32_t time = candidate["Stamp"]["Time"];
            // The test on best lets the first candidate in even with a time of 0 or less. On equal
            // times the earlier area in the list stays.
            if (best < 0 || time > bestTime) best = i, bestTime = time;
        }
        if (best >= 0) a = areas[best];
    }
    // Stamped before the early return below, so a click on the area that is already active still
    // makes it the most recent one.
    a["Stamp"]["Time"] = Now();
    const int32_t id = a.GetID();
    const int32_t previous = root["ActArea"];
    if (previous == id) return;
    // Frames: the previous active area's is drawn inactive and A's active.
    auto frame = [&](const CVQVar& area, bool isActive) {
        const auto wnd = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
        if (!wnd) return;
        // Only the GUI thread draws the frame directly. SyncActiveArea comes here from the "Check"
        // thread, where the window is asked to repaint instead.
        if (OnGuiThread() && !OnCheckThread()) {
            RECT r;
            if (!ui::GetClientRect(wnd, &r)) return;
            CVQVar path = area;
            DrawAreaFrame(&path, wnd, 0, &r, isActive, FrameMargin(ctx), ctx);
        } else if (Links().redraw) {
            Links().redraw(wnd);  // the window's paint handler draws the frame
        }
    };
    if (previous != 0 && previous != -1) frame(root["Areas"][previous], false);
    root["ActArea"] = id;
    frame(a, true);
    const int32_t item = ClampedItem(a);
    const int32_t data = a["Datas"][item]["ID"];
    // An item without data records -1. An ID whose document no longer exists leaves the previous
    // "ActData" in place.
    if (data == 0 || root["Datas"][data].Exists()) root["ActData"] = data == 0 ? -1 : data;
    if (static_cast<int32_t>(a["ActTool"]) == static_cast<int32_t>(GetHash("Length")))
        a["Redraw"] += 1;
    RedrawMeasureAreas(0, ctx);
}

// Repairs the root's records on each area check: it picks a new active area when the recorded one
// has no visible window, then updates the active data, the last one-dimensional data and the last
// data of each type. An inactive area only fills records that have gone dead, so it does not
// displace what the user last worked with.
void CVQMouser::SyncActiveArea(CVQVar* node, CVQStatus* ctx) {
    if (!node || !ctx || !ctx->m_pCurrVars) return;
    CVQVar area = *node;
    if (StyleOf(area) & kStatic) return;
    CVQVar root = RootOf(ctx);
    auto windowOf = [&](int32_t areaID) {
        return static_cast<HWND>(static_cast<int32_t>(root["Areas"][areaID]["Temp"]["HWND"]));
    };
    // A modal state never blocks an area window here, so "ActArea" is not cleared for it.
    // The area counts as active by the record read here, before a new area
    // is chosen: one chosen now is taken as active from the next pass on.
    const int32_t actArea = root["ActArea"];
    // Both 0 and -1 stand for "no active area" and give window 0, which leads to a new choice
    // below.
    const HWND w = (actArea != 0 && actArea != -1) ? windowOf(actArea) : 0;
    if (!w || !WindowState(w).visible || actArea == 0) ActivateArea(&area, ctx, false);
    const int32_t item = ClampedItem(area);
    const int32_t id = area["Datas"][item]["ID"];
    CVQVar doc = root["Datas"][id];
    const bool isActive = area.GetID() == actArea;
    if (isActive && (id == 0 || doc.Exists())) root["ActData"] = id == 0 ? -1 : id;
    if (id == 0) return;
    if (!doc.Exists()) return;
    int32_t dimension = 0;
    // Without a document service the dimension stays 0: the one-dimensional record is skipped,
    // while the record by type is still updated.
    if (IVQDocumentService* documents = Documents())
        dimension = documents->GetMatrixSize(&doc, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (dimension == 1) {
        const int32_t lastArea = root["ActArea1"];
        const HWND lastWnd = lastArea ? windowOf(lastArea) : 0;
        const CVQVar lastData = root["ActData1"];
        // An inactive area takes over this record only when the remembered window is gone or
        // hidden, or the remembered data no longer exists.
        if (isActive || !lastWnd || !WindowState(lastWnd).visible || !lastData.Exists() ||
            !root["Datas"][static_cast<int32_t>(lastData)].Exists()) {
            root["ActData1"] = id;
            root["ActArea1"] = area.GetID();
        }
    }
    const CVQVar typeNode = doc["Type"];
    // A document without a type counts as -1 and is recorded under that key; types from 0 to 4096
    // are not recorded.
    const int32_t t = typeNode.Exists() ? static_cast<int32_t>(typeNode) : -1;
    if (t >= 0 && t <= 4096) return;
    CVQVar byType = root["ActDataType"][t];
    const int32_t d = byType;
    if (!isActive && d != 0 && root["Datas"][d].Exists() &&
        static_cast<int32_t>(area["Datas"][d]["ID"]) != d)
        return;
    // Written only on a real change, since this check runs again and again.
    if (d != id) byType = id;
}
