/*
 * Holds the life cycle of the graph-area object and the small services around its painting.
 * Construction registers the two picture calls with the root, and destruction stops the "Check"
 * thread before it withdraws them. Window and pointer queries are answered live on the GUI thread
 * and from a locked snapshot on other threads; SnapshotWindows fills that snapshot and
 * DetachWindow removes a window from it. Painter layers have to be added before RegisterPaintHooks
 * runs, since that happens once.
 */
#include "app/view/areas/mouser.h"

#include "app/core/root.h"
#include "app/view/areas/preview.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

// A paint call of the root: p1 the data, p2 the picture it fills (`drawn`
// telling whether it did), p3 the zoom (1 when not given), i1 the flags.
template <typename Picture, typename Paint>
auto PaintCall(Paint paint) {
    // Adapts a paint method to the root's untyped call. A call without a picture fails with
    // E_INVALIDARG before anything is read through it; otherwise the result also sets the drawn
    // flag, so a failed paint clears an older 1.
    return [paint](VQGeneralCall& c, int32_t& r) {
        if (!c.p2) {
            r = E_INVALIDARG;
            return true;
        }
        const double zoom = c.p3 ? *static_cast<const double*>(c.p3) : 1.0;
        auto& picture = *static_cast<Picture*>(c.p2);
        r = paint(static_cast<CVQVar*>(c.p1), picture, static_cast<uint32_t>(c.i1), zoom, c.pCtx);
        picture.drawn = SUCCEEDED(r) ? 1 : 0;
        return true;
    };
}

}  // namespace

CVQMouser::CVQMouser(CVQRoot& root)
    : m_Root(root), m_Undo(root), m_Cursors(*this, root), m_EditTools(root) {
    SetRoot(&root);
    // Unlocked: a picture takes the area lock, as PaintArea does.
    m_bPictureCallRegistered = m_Root.Calls().Register(
        VQR_PAINT_PICTURE, VQCallLock::Unlocked,
        PaintCall<VQAreaPixels>([this](auto&&... a) { return PaintPixels(a...); }));
    m_bVectorCallRegistered = m_Root.Calls().Register(
        VQR_PAINT_VECTOR, VQCallLock::Unlocked,
        PaintCall<VQAreaVector>([this](auto&&... a) { return PaintVector(a...); }));
}

// The thread must end first, as it works on the members destroyed afterwards. The calls are then
// replaced by empty ones because their lambdas hold this; a call whose registration failed is left
// alone.
CVQMouser::~CVQMouser() {
    StopChecks();
    if (m_bPictureCallRegistered)
        m_Root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
    if (m_bVectorCallRegistered)
        m_Root.Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
}

CVQMouser* CVQMouser::Instance() {
    return dynamic_cast<CVQMouser*>(CVQViewState::Instance());
}

// Empty functions are dropped, since calling one later would throw.
void CVQMouser::AddPaintLayers(PaintLayers layers) {
    if (layers) m_PaintLayers.push_back(std::move(layers));
}

// Stops the queue under the lock but joins without it, so a worker that needs the lock can still
// finish. A second call finds no queue and no joinable thread and does nothing.
void CVQMouser::StopChecks() {
    std::unique_ptr<CVQJobQueue> queue;
    {
        std::lock_guard guard(m_QueueLock);
        if (m_pQueue) m_pQueue->Stop();
    }
    if (m_CheckThread.joinable()) m_CheckThread.join();
    std::lock_guard guard(m_QueueLock);
    // Moved into a local declared before the guard, so the queue is destroyed after the lock is
    // released.
    queue = std::move(m_pQueue);
}

void CVQMouser::WaitForChecks() {
    CVQJobQueue* queue = nullptr;
    {
        std::lock_guard guard(m_QueueLock);
        queue = m_pQueue.get();
    }
    // Waits outside the lock so others can still reach the queue. The "Check" thread itself is
    // excluded, because it would wait for its own work to end.
    if (queue && !OnCheckThread()) queue->WaitEmpty();
}

bool CVQMouser::OnCheckThread() const {
    return m_CheckThreadId.load() == std::this_thread::get_id();
}

bool CVQMouser::OnGuiThread() const {
    return const_cast<CVQRoot&>(m_Root).Runner().IsGuiThread();
}

// A zero dc selects the second drawer. The result is a member, so the next call of the same kind
// overwrites its contexts; the caller must not delete it.
IVQDrawer* CVQMouser::SelectDrawer(int32_t dc, int32_t attribDC) {
    CVQDrawer& drawer = dc != 0 ? m_Drawer : m_Drawer2;
    drawer.m_hDC = static_cast<HDC>(dc);
    drawer.m_hAttribDC = static_cast<HDC>(attribDC);
    if (CVQStatus* first = m_Root.Contexts() ? m_Root.Contexts()->Context(0) : nullptr;
        first && first->m_pCurrVars)
        LoadDataFont(*first->m_pCurrVars);
    return &drawer;
}

// Bit 0 of the flags releases, anything else acquires. The held flag is written while the mutex is
// owned in both branches, which is why the two orders mirror each other.
void CVQMouser::Lock(int32_t flags) {
    if (flags & 1) {
        m_bLockHeld = 0;
        m_AreaLock.unlock();
    } else {
        m_AreaLock.lock();
        m_bLockHeld = 1;
    }
}

// Clears the handle in the tree and in the snapshot, so the "Check" thread no longer finds a state
// for a window that is going away.
void CVQMouser::DetachWindow(HWND window, CVQStatus* ctx) {
    if (!window || !ctx || !ctx->m_pCurrVars) return;
    CVQVar areas = (*ctx->m_pCurrVars)["Areas"];
    for (int32_t i = 0, n = areas.GetSize(); i < n; ++i)
        if (static_cast<HWND>(static_cast<int32_t>(areas[i]["Temp"]["HWND"])) == window)
            areas[i]["Temp"]["HWND"] = 0;
    std::lock_guard guard(m_SnapshotLock);
    m_Windows.erase(window);
}

void CVQMouser::RedrawMeasureAreas(int32_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    CVQVar areas = (*ctx->m_pCurrVars)["Areas"];
    const int32_t length = static_cast<int32_t>(GetHash("Length"));
    const int32_t integral = static_cast<int32_t>(GetHash("Int"));
    for (int32_t i = 0, n = areas.GetSize(); i < n; ++i) {
        const int32_t tool = areas[i]["ActTool"];
        if (tool == length || tool == integral) areas[i]["Redraw"] += 1;
    }
}

void CVQMouser::RegisterPaintHooks(CVQStatus* ctx) {
    // The start-up registers the painter once, before any module is loaded.
    if (m_bPaintHooksRegistered) return;
    // Set before the layers run, so a layer that calls back here does not start a second round.
    m_bPaintHooksRegistered = true;
    for (const PaintLayers& layers : m_PaintLayers) layers(*this, ctx);
}

// A window missing from the snapshot gets a default state, not an error.
VQWindowState CVQMouser::WindowState(HWND window) {
    if (OnGuiThread() && !OnCheckThread()) return CVQViewState::WindowState(window);
    std::lock_guard guard(m_SnapshotLock);
    const auto found = m_Windows.find(window);
    return found != m_Windows.end() ? found->second : VQWindowState{};
}

POINT CVQMouser::CursorPos() {
    if (OnGuiThread() && !OnCheckThread()) return CVQViewState::CursorPos();
    std::lock_guard guard(m_SnapshotLock);
    return m_ptCursor;
}

void CVQMouser::SnapshotWindows(CVQStatus* ctx) {
    std::map<HWND, VQWindowState> windows;
    auto take = [&](CVQStatus* context) {
        if (!context || !context->m_pCurrVars) return;
        CVQVar areas = (*context->m_pCurrVars)["Areas"];
        for (int32_t i = 0, n = areas.GetSize(); i < n; ++i) {
            const auto window = static_cast<HWND>(static_cast<int32_t>(areas[i]["Temp"]["HWND"]));
            // Several areas and contexts may name the same window; it is queried once.
            if (window && !windows.count(window))
                windows[window] = CVQViewState::WindowState(window);
        }
    };
    take(ctx);
    if (CVQCallContexts* contexts = m_Root.Contexts()) {
        take(contexts->Context(CVQCallContexts::kGuiContext));
        take(contexts->Context(CVQCallContexts::kLiveContext));
    }
    const POINT cursor = CVQViewState::CursorPos();
    m_nLiveDeadline = Links().liveDeadline ? Links().liveDeadline() : 0;
    // The map is built without the lock, which then covers just the exchange. Replacing it as a
    // whole also drops windows that no area names any more.
    std::lock_guard guard(m_SnapshotLock);
    m_Windows = std::move(windows);
    m_ptCursor = cursor;
}

uint32_t CVQMouser::PreviewState() const {
    const CVQAnticipation* previews = CVQAnticipation::Instance();
    return previews ? static_cast<uint32_t>(previews->m_nState.load()) : 0;
}
