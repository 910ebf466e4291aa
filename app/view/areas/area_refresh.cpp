// The refresh pipeline: the GUI thread asks for passes, the "Check" thread
// repaints every visible area whose combined stamp moved.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/view/areas/mouser.h"
#include "app/view/areas/preview.h"
#include "app/view/drawer/draw_scopes.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"

namespace os = kestrola::os;
namespace ui = kestrola::ui;

namespace {

// Name keys of the nodes a pass reads, made once: a pass over unchanged
// areas is little more than these lookups.
struct Keys {
    const uint32_t kActArea = GetHash("ActArea");
    const uint32_t kActData = GetHash("ActData");
    const uint32_t kActTool = GetHash("ActTool");
    const uint32_t kAppMode = GetHash("AppMode");
    const uint32_t kAreas = GetHash("Areas");
    const uint32_t kAxis = GetHash("Axis");
    const uint32_t kAxisMode = GetHash("AxisMode");
    const uint32_t kAxisStylem = GetHash("AxisStylem");
    const uint32_t kBitmap = GetHash("Bitmap");
    const uint32_t kCommon = GetHash("Common");
    const uint32_t kCommonMode = GetHash("CommonMode");
    const uint32_t kCursor = GetHash("Cursor");
    const uint32_t kCursors = GetHash("Cursors");
    const uint32_t kDatas = GetHash("Datas");
    const uint32_t kDirty = GetHash("Dirty");
    const uint32_t kFrame = GetHash("Frame");
    const uint32_t kHWND = GetHash("HWND");
    const uint32_t kID = GetHash("ID");
    const uint32_t kImpoDirty = GetHash("ImpoDirty");
    const uint32_t kImposition = GetHash("Imposition");
    const uint32_t kInfo = GetHash("Info");
    const uint32_t kPane = GetHash("Pane");
    const uint32_t kStamp = GetHash("Stamp");
    const uint32_t kStyle = GetHash("Style");
    const uint32_t kTemp = GetHash("Temp");
    const uint32_t kTopShift = GetHash("TopShift");
    const uint32_t kType = GetHash("Type");
};
const Keys& K() {
    static const Keys keys;
    return keys;
}

constexpr uint32_t kSlowPassMs = 1000;

// Runs `reset` when the scope ends, also when a paint layer throws: the words
// others wait on must not say "painting" after the pass is gone.
template <class Reset>
struct OnScopeEnd {
    Reset reset;
    ~OnScopeEnd() { reset(); }
};
template <class Reset>
OnScopeEnd(Reset) -> OnScopeEnd<Reset>;

CVQVar RootOf(CVQStatus* ctx) {
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}

HWND WindowOf(const CVQVar& area) {
    return static_cast<HWND>(static_cast<int32_t>(area[K().kTemp][K().kHWND]));
}

// The axis style column of an area: 2 for 3-D, 1 for raster, else 0; an
// area that shows curves in a raster kind is a curve area, as its drawer
// takes it.
int32_t AxisSlot(uint32_t style) {
    if (style & VQAS_CURVES) return 0;
    if (style & 2) return 2;
    if (style & 1) return 1;
    return 0;
}

// The status bar's cursor panes (1 to 3) and their tips emptied: the data
// whose cursor they read out is no longer in the active area. Written only
// when they hold something, so that an empty area asks for no new pass.
void ClearCursorPanes(const CVQVar& root) {
    const CVQVar info = root["Info"];
    for (const CVQVar& node : {info["Pane"][1], info["Pane"][2], info["Pane"][3],
                               info["ToolTip"][1], info["ToolTip"][2], info["ToolTip"][3]}) {
        const bool empty = !node.Exists() || ((node.GetKind() & VQ_KIND_MASK) == VQ_TEXT &&
                                              node.GetString().c_str()[0] == 0);
        if (!empty) node = "";
    }
}

}  // namespace

void CVQMouser::NoteSlowPass() {
    const uint32_t t = m_nCheckTick.load();
    const uint32_t now = os::tickCount();
    if (t == 0) {
        m_nNotedTick = 0;
        m_hNotedWnd = 0;
        m_nNotedPercent = -1;
        return;
    }
    if (os::tickDiff(now, t) <= static_cast<int32_t>(kSlowPassMs)) return;
    const HWND note = m_hNoteWnd.load();
    const int32_t percent = m_nPercent.load();
    if (m_nNotedTick == t && m_hNotedWnd == note && m_nNotedPercent == percent) return;
    m_nNotedTick = t, m_hNotedWnd = note, m_nNotedPercent = percent;
    if (note && ui::IsWindow(note) && ui::IsWindowVisible(note)) {
        ui::InvalidateRect(note, nullptr, 0);
        ui::UpdateWindow(note);
    }
}

void CVQMouser::QueueRefresh(bool live, CVQStatus* ctx) {
    if (OnCheckThread()) return;
    NoteSlowPass();
    SnapshotWindows(ctx);
    std::lock_guard guard(m_QueueLock);
    if (!m_pQueue) {
        m_pQueue = std::make_unique<CVQJobQueue>();
        m_pQueue->m_pOwner = this;
    }
    // The job's two values are not used: a pass always looks at every area.
    const CVQPar job[2] = {CVQPar(live ? 1 : 0), CVQPar(0)};
    m_pQueue->Push(job, 2, CVQJobQueue::kSkipWhenTwoWaiting);
    if (!m_CheckThread.joinable()) {
        CVQStatus* first = m_Root.Contexts() ? m_Root.Contexts()->Context(0) : ctx;
        VQRegisterWorker(&m_Root, *m_pQueue, first);
        m_CheckThread = std::thread([this] { CheckThread(); });
    }
}

// The store hands back, untyped, the IVQDrawer that was given to GetLimits.
bool CVQMouser::DrawerOutOfDate(void* drawer) {
    auto* own = dynamic_cast<CVQDrawer*>(static_cast<IVQDrawer*>(drawer));
    return own && own->NeedsRepaint(nullptr);
}

void CVQMouser::DrawerProgress(void*, int32_t percent) {
    m_nPercent = percent;
}

bool CVQMouser::IsStale(CVQStatus*) const {
    const uint32_t t = m_nCheckTick.load();
    return t != 0 && os::tickDiff(os::tickCount(), t) > static_cast<int32_t>(kSlowPassMs);
}

void CVQMouser::CheckThread() {
    m_CheckThreadId = std::this_thread::get_id();
    CVQJobQueue* queue = nullptr;
    {
        std::lock_guard guard(m_QueueLock);
        queue = m_pQueue.get();
    }
    CVQStatus* first = m_Root.Contexts() ? m_Root.Contexts()->Context(0) : nullptr;
    VQRunWorkerLoop(*queue, "Check", &m_Root, first,
                    [this](const CVQPar*, int32_t) { RunChecks(); });
}

void CVQMouser::RunChecks() {
    CVQCallContexts* contexts = m_Root.Contexts();
    if (!contexts) return;
    int32_t painted = 0;
    do {
        const uint32_t deadline = m_nLiveDeadline.load();
        const bool live = deadline != 0 && os::tickDiff(os::tickCount(), deadline) < 0;
        painted = 0;
        m_nCheckTick = os::tickCount() | 1;  // never 0 while a pass runs
        const OnScopeEnd passEnded{[this] { m_nCheckTick = 0; }};
        CheckAreas(
            live, &painted,
            contexts->Context(live ? CVQCallContexts::kLiveContext : CVQCallContexts::kGuiContext));
    } while (painted != 0);
}

int32_t CVQMouser::CombinedStamp(const CVQVar& area, uint32_t style, CVQStatus* ctx) {
    CVQVar root = RootOf(ctx);
    int32_t stamp = 0;
    if (const int32_t cursor = area[K().kCursor]; cursor != 0)
        stamp = root[K().kCursors][cursor].GetStamp();
    stamp = std::max(stamp, area.GetStamp());
    const int32_t act = area[K().kActData];
    CVQVar items = area[K().kDatas];
    const int32_t n = (style & VQAS_SEVERAL) ? items.GetSize() : 1;
    for (int32_t u = 0; u < n; ++u) {
        const int32_t v = (style & VQAS_SEVERAL) ? u : act;
        CVQVar item = items[v];
        const int32_t id = item.Exists() ? static_cast<int32_t>(item[K().kID]) : -1;
        CVQRunner& runner = m_Root.Runner();
        const uint32_t deadline = runner.m_BusyDeadline.load();
        if (id == runner.m_BusyWord.load() && deadline != 0) {
            if (os::tickDiff(os::tickCount(), deadline) < 0) continue;  // held
            runner.m_BusyDeadline = 0;
            continue;
        }
        stamp = std::max(stamp, root[K().kDatas][id].GetStamp());
    }
    return stamp;
}

bool CVQMouser::TestDirty(int32_t stamp, int32_t areaID, CVQStatus* ctx) {
    CVQVar dirty = RootOf(ctx)[K().kAreas][areaID][K().kStamp][K().kDirty];
    if (static_cast<int32_t>(dirty) == stamp) return true;
    // Below "Stamp" a write renews no stamp of the area itself; the change
    // monitor hears that it is bookkeeping, not a change of the user's.
    const int32_t counter = TreeCounters().nStamp.load();
    dirty = stamp;
    if (CVQChangeMonitor* monitor = CVQChangeMonitor::Instance()) monitor->SkipStamp(counter);
    return false;
}

void CVQMouser::UpdateImposition(CVQVar* area, uint32_t style, CVQStatus* ctx) {
    if (!area || !(style & VQAS_RECEIVES_OVERLAYS) || (style & VQAS_KEEP_OVERLAY_SUM)) return;
    CVQVar root = RootOf(ctx);
    CVQVar areas = root[K().kAreas];
    // Stamps run up to the largest int32: their sum wraps, unsigned.
    uint32_t sum = 0;
    const auto add = [&sum](int32_t stamp) { sum += static_cast<uint32_t>(stamp); };
    for (int32_t j = 0, n = areas.GetSize(); j < n; ++j) {
        CVQVar other = areas[j];
        const int32_t imposition = other[K().kImposition];
        if (!(imposition & 0x20) || !(imposition & 0x1F)) continue;
        if (static_cast<int32_t>(other[K().kStyle]) & static_cast<int32_t>(VQAS_RECEIVES_OVERLAYS))
            continue;
        add(1);
        add(other.GetStamp());
        CVQVar items = other[K().kDatas];
        for (int32_t k = 0, m = items.GetSize(); k < m; ++k)
            add(root[K().kDatas][static_cast<int32_t>(items[k][K().kID])].GetStamp());
    }
    (*area)[K().kImpoDirty] = static_cast<int32_t>(sum);
}

void CVQMouser::FrameRate(const CVQVar& area, CVQStatus* ctx) {
    const bool video =
        (m_Root.Runner().m_StateFlags.load() & 1) &&
        static_cast<int32_t>(area[K().kType]) == static_cast<int32_t>(GetHash("Video"));
    if (!(m_Root.Runner().m_StateFlags.load() & 1)) {
        m_nFrames = 0;
        return;
    }
    if (!video) return;
    CVQVar root = RootOf(ctx);
    const int32_t id = area[K().kDatas][static_cast<int32_t>(area[K().kActData])][K().kID];
    const int32_t frame = root[K().kDatas][id][K().kFrame];
    if (frame == m_nLastFrame) return;
    m_nLastFrame = frame;
    const uint32_t now = os::tickCount();
    if (m_nFrames == 0) m_nFrameStart = now;
    uint32_t dt = now - m_nFrameStart;
    if (dt <= 1) dt = 1;
    const double rate = m_nFrames * 1000.0 / dt;
    if (rate < 1000 && rate != 0 && m_nFrames > 10) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f f/s", rate);
        root[K().kInfo][K().kPane][3].Set(text, VQT_OPT_QUIET);
    }
    ++m_nFrames;
}

// Outside a live drag a pass would also bring the active area in step with
// the active data; that belongs to the mouse handling, which is not here yet.
// An area that Shift switched to the "Graph" tool gets its tools back once
// the key is up: a drag begun meanwhile ends, and the panels show the tools.
void CVQMouser::AreaKey(const CVQVar& area) {
    if (!Links().areaKey || !Links().areaKey(area)) return;
    m_nButtons.fetch_and(~1);
    if (Links().requestUpdate) Links().requestUpdate();
}

void CVQMouser::CheckAreas([[maybe_unused]] bool live, int32_t* painted, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    std::lock_guard lock(m_AreaLock);
    ++m_nPasses;
    CVQVar root = RootOf(ctx);
    CVQStatus* first = m_Root.Contexts() ? m_Root.Contexts()->Context(0) : ctx;
    const int32_t graphTool = static_cast<int32_t>(GetHash("Graph"));
    m_nHover.fetch_and(~0x2000Fu);

    CVQVar areas = root[K().kAreas];
    int32_t repeat = -1;  // an area painted again at once to show its hovered item
    for (int32_t i = 0; i < areas.GetSize(); ++i) {
        CVQVar area = areas[i];
        const bool again = repeat == i;
        repeat = -1;
        const HWND wnd = WindowOf(area);
        if (!wnd || wnd == m_hFrozenWnd.load()) continue;
        const VQWindowState window = WindowState(wnd);
        if (!window.visible) continue;
        if (!live) SyncActiveArea(&area, ctx);

        uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(area[K().kStyle]));
        const int32_t mode = root[K().kInfo][K().kAreas][K().kAxisMode];
        // Plain writes: a common style chosen anew changes the area's stamp,
        // so the area repaints in this pass (an unchanged one renews nothing).
        area[K().kAxis][K().kCommon] = static_cast<int32_t>(
            root[K().kInfo][K().kAreas][K().kAxisStylem][3 * mode + AxisSlot(style)]);
        area[K().kAxis][K().kCommonMode] = mode;
        const int32_t areaID = area.GetID();
        const bool active = static_cast<int32_t>(root[K().kActArea]) == areaID;
        if (active && static_cast<int32_t>(area[K().kActTool]) == graphTool)
            m_nHover.fetch_or(VQH_TRACKING | VQH_TRACKING_IDLE);
        else
            m_nHover.fetch_and(~VQH_TRACKING);

        UpdateImposition(&area, style, ctx);
        // Items whose documents are gone leave the list.
        CVQVar items = area[K().kDatas];
        for (int32_t k = 0; k < items.GetSize();) {
            const int32_t id = items[k][K().kID];
            if (id < VQ_FIRST_KEY || !root[K().kDatas][id].Exists()) {
                items[k].Remove(1);
                DropBackUp(areaID, ctx);
            } else {
                ++k;
            }
        }
        if (active && items.GetSize() == 0) ClearCursorPanes(root);
        style = static_cast<uint32_t>(static_cast<int32_t>(area[K().kStyle]));
        const int32_t stamp = CombinedStamp(area, style, ctx);

        if (TestDirty(stamp, areaID, first) && !m_bForceAll.load() && !again) {
            if (!(m_nHover.load() & VQH_TRACKING)) {
                AreaKey(area);
                continue;
            }
            const POINT p = CursorPos();
            if (std::abs(p.x - m_ptLastHover.x) <= 1 && std::abs(p.y - m_ptLastHover.y) <= 1)
                continue;
            m_ptLastHover = p;
            if (m_HotItem.StillHot(&p, wnd)) continue;
        }

        RECT r = window.client;
        if (r.right - r.left < 10 || r.bottom - r.top < 10) continue;
        int32_t abort = 0;
        m_bPainting = 1;
        m_hNoteWnd = wnd;
        const OnScopeEnd areaEnded{[this] {
            m_bPainting = 0;
            m_hNoteWnd = 0;
            m_hPaintWnd = 0;
        }};
        const int32_t topShift = area[K().kTopShift];
        {
            HDC dc = 0;
            const CVQVar bitmapNode = area[K().kTemp][K().kBitmap];
            CVQMemDC picture(&dc, r.right - r.left, r.bottom - r.top, &bitmapNode, &abort);
            const int32_t margin = (style & VQAS_STATIC) ? 0 : FrameMargin(ctx);
            ++*painted;
            ++m_nPaints;
            r.left += margin, r.top += margin, r.right -= margin, r.bottom -= margin;
            m_hPaintWnd = wnd;
            if (wnd != m_hFrozenWnd.load())
                DrawArea(&area, wnd, dc, dc, &r, 0, 1.0, nullptr, &abort, ctx);
            const bool keepShift = !(ctx->m_nFlags & 1) ||
                                   (static_cast<int32_t>(root[K().kInfo][K().kAppMode]) & 0x20000);
            if (keepShift && static_cast<int32_t>(area[K().kTopShift]) != topShift &&
                wnd != m_hFrozenWnd.load())
                DrawArea(&area, wnd, dc, dc, &r, 0, 1.0, nullptr, &abort, ctx);
            m_hNoteWnd = 0;
            m_hPaintWnd = 0;
            r.left -= margin, r.top -= margin, r.right += margin, r.bottom += margin;
            if (margin != 0) DrawAreaFrame(&area, wnd, dc, &r, active, margin, ctx);
            FrameRate(area, ctx);

            if (m_nHover.load() & VQH_TRACKING) {
                const uint32_t old = m_nHover.load();
                const uint32_t next = (old & ~0xF00u) | ((old & 0xF) << 8);
                m_nHover = next;
                if ((old & 0xF00) != (next & 0xF00)) {
                    if (Links().requestUpdate) Links().requestUpdate();
                    m_bPainting = 0;
                    repeat = i--;  // the same area again, with the highlight
                    continue;
                }
            }
            AreaKey(area);
            uint32_t hover = m_nHover.load();
            m_Root.Runner().SetWatch(&hover, &m_HoverColour, m_nHoverColourDefault, &m_HoverStyle,
                                     m_nHoverWidthDefault);
            m_bPainting = 0;
        }
        if (!abort && Links().redraw) Links().redraw(wnd);
    }
    m_bForceAll = 0;
}
