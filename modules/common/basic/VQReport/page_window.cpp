// The page window: pages are drawn into a bitmap on the module's drawing
// thread and the window only shows the last finished one.

#include <string>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

constexpr const char16_t* kPageClass = u"VQReportPage";
// Messages from WM_APP upwards are left to applications, so this one cannot collide with a system
// message.
static_assert(kPageDrawnMessage == WM_APP + 1);

// The cast to 16 signed bits matters while the mouse is captured: left of the window the
// coordinate is negative, and 0xFFFB must become -5, not 65531.
int32_t LowWord(LPARAM value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
int32_t HighWord(LPARAM value) {
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

// Runs on the GUI thread. Cases that break still reach DefWindowProcW; those that return have
// dealt with the message completely. The client size goes along with each mouse message because
// OnPageMouse converts between pixels and page fractions.
LRESULT PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CVQReporter& reporter = Reporter();
    CVQStatus* ctx = &reporter.m_PageContext;
    RECT client{};
    ui::GetClientRect(window, &client);
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            const HDC dc = ui::BeginPaint(window, &paint);
            reporter.RenderPage(dc, client, ctx);
            ui::EndPaint(window, &paint);
            return 0;
        }
        case WM_RBUTTONDOWN: {
            const HWND parent = ui::GetParent(window);
            const HWND grand = parent ? ui::GetParent(parent) : 0;
            if (IVQRoot* root = ReportRoot())
                root->RootCall(VQR_CONTEXT_MENU, nullptr, static_cast<int32_t>(grand), 0, nullptr,
                               nullptr, nullptr, nullptr);
            break;
        }
        case WM_SETCURSOR: {
            // WM_SETCURSOR carries no mouse position, so it is asked for and converted to client
            // coordinates.
            POINT at{};
            ui::GetCursorPos(&at);
            ui::ScreenToClient(window, &at);
            reporter.OnPageMouse(32, at.x, at.y, w, h, ctx);
            return 1;  // the cursor is set
        }
        case WM_LBUTTONDOWN:
            // With the capture a drag keeps getting moves and the release outside the window. The
            // focus brings the key messages here, which Delete depends on.
            ui::SetCapture(window);
            ui::SetFocus(window);
            reporter.OnPageMouse(513, LowWord(lParam), HighWord(lParam), w, h, ctx);
            break;
        case WM_MOUSEMOVE:
            // Only moves with the left button held are passed on; the cursor while hovering is
            // handled by WM_SETCURSOR.
            if (wParam & 1) reporter.OnPageMouse(512, LowWord(lParam), HighWord(lParam), w, h, ctx);
            break;
        case WM_LBUTTONUP:
            reporter.OnPageMouse(514, LowWord(lParam), HighWord(lParam), w, h, ctx);
            ui::ReleaseCapture();
            break;
        case WM_KEYDOWN:
            reporter.OnPageKey(static_cast<int32_t>(wParam), ctx);
            break;
        case kPageDrawnMessage:
            // Leads to a WM_PAINT, in which RenderPage shows the new bitmap. The background is not
            // erased first.
            ui::InvalidateRect(window, nullptr, 0);
            return 0;
        case WM_DESTROY: {
            // The drawing thread tests this handle and posts to it under the same lock. Once it is
            // zero, UpdatePageWindow creates a new window.
            CVQLock lock(&reporter.m_DrawLock);
            reporter.m_hPageWnd = 0;
            break;
        }
        default:
            break;
    }
    return ui::DefWindowProcW(window, message, wParam, lParam);
}

void ShowBitmap(HDC target, HBITMAP bitmap) {
    SIZE size{};
    ui::GetBitmapSize(bitmap, &size);
    const HDC source = ui::CreateCompatibleDC(0);
    const HGDIOBJ previous = ui::SelectObject(source, bitmap);
    ui::BitBlt(target, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
    ui::SelectObject(source, previous);
    ui::DeleteDC(source);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CVQReporter::CVQReporter() = default;

CVQReporter::~CVQReporter() {
    // The thread has to end first, as it replaces m_hPageBitmap when a drawing finishes.
    StopDrawingThread();
    if (m_hPageBitmap) ui::DeleteObject(m_hPageBitmap);
}

void CVQReporter::StopDrawingThread() {
    // The order matters: the queue is told to stop, the thread is joined, and only then are the
    // queue and the contexts freed, since the thread uses both through plain pointers. A later
    // QueuePageDrawing starts everything anew.
    if (m_pQueue) m_pQueue->Stop();
    if (m_Thread.joinable()) m_Thread.join();
    m_pQueue.reset();
    m_bThreadStarted = false;
    m_bThreadRegistered = false;
    m_ThreadId = std::thread::id();
    std::lock_guard guard(m_JobLock);
    m_Jobs.clear();
}

void CVQReporter::ResetForTests() {
    // Must come before the lock: the thread takes m_DrawLock itself, and joining it while holding
    // that lock could wait forever.
    StopDrawingThread();
    CVQLock lock(&m_DrawLock);
    m_hPageWnd = 0;
    m_rcPage = RECT{};
    if (m_hPageBitmap) ui::DeleteObject(m_hPageBitmap);
    m_hPageBitmap = 0;
    m_Drag = FrameDrag{};
    m_nDragMode = 0;
    m_hCursor = 0;
    m_fScreenDpi = 0.0;
    m_RefusedPaper = RefusedPaper{};
    m_nLastStamp = 0;
    m_nDrawn = 0;
}

void CVQReporter::WaitDrawn() {
    if (m_pQueue) m_pQueue->WaitEmpty();
}

int32_t CVQReporter::QueuedJobs() const {
    return m_pQueue ? m_pQueue->NotedSize() : 0;
}

HBITMAP CVQReporter::PageBitmap() {
    CVQLock lock(&m_DrawLock);
    // The reporter keeps ownership; the next finished drawing deletes this bitmap, so the handle
    // must not be kept.
    return m_hPageBitmap;
}

void CVQReporter::UpdatePageWindow(HWND host, CVQStatus* ctx) {
    if (!host || !ui::IsWindowVisible(host) || !ctx) return;
    int32_t stamp = ModuleParams(ctx).GetStamp();
    if (!m_hPageWnd) {
        if (!ui::IsWindowClassRegistered(kPageClass))
            ui::RegisterWindowClass(kPageClass, PageProc, 0, CS_DBLCLKS);
        RECT client{};
        ui::GetClientRect(host, &client);
        const HWND page =
            ui::CreateWindowExW(0, kPageClass, u"", WS_CHILD | WS_VISIBLE, client.left, client.top,
                                client.right - client.left, client.bottom - client.top, host,
                                static_cast<uintptr_t>(-1));
        // No frame edits behind the program's modal dialogs.
        ui::DisableWhileModal(page);
        CVQLock lock(&m_DrawLock);
        m_hPageWnd = page;
        // Nothing is queued yet, because the page size becomes known only when the first WM_PAINT
        // stores it in m_rcPage.
        return;
    }
    if (ctx->m_pCurrVars) {
        // The newest of the stamps counts, and receivers of the event below get a pointer to it.
        // With 12, 15 and 9 the result is 15, and a drawing is queued only if the last one noted
        // was different.
        stamp = std::max(stamp, (*ctx->m_pCurrVars)["ActData"].GetStamp());
        stamp = std::max(stamp, ModuleLocals(ctx)["Temp"]["Area"].GetStamp());
    }
    if (IVQRoot* root = ReportRoot())
        VQSendEvent(root, VQEV_REPORT_STAMP, 0, &stamp, nullptr, nullptr, nullptr, ctx);
    RECT page{};
    {
        CVQLock lock(&m_DrawLock);
        page = m_rcPage;
    }
    if (stamp != m_nLastStamp && page.right != page.left && page.bottom != page.top) {
        QueuePageDrawing(ctx);
        m_nLastStamp = stamp;
    }
}

void CVQReporter::QueuePageDrawing(CVQStatus* ctx) {
    if (!m_pQueue) m_pQueue = std::make_unique<CVQJobQueue>();
    m_pQueue->m_pOwner = this;
    // A call from the drawing thread itself is dropped, so a drawing cannot queue the next one.
    if (!ctx || std::this_thread::get_id() == m_ThreadId.load()) return;
    // The job carries its own copy of the context: the panel rewrites its
    // context on every pass while the thread reads the job's.
    CVQContextCopy* copy = nullptr;
    {
        std::lock_guard guard(m_JobLock);
        // m_Jobs owns the copy and the queue carries just its address. The entry is made before
        // Push, since the thread may take the job at once.
        m_Jobs.push_back(std::make_unique<CVQContextCopy>(*ctx));
        copy = m_Jobs.back().get();
    }
    const CVQPar job = CVQPar::ByPointer(0, copy);
    if (!m_pQueue->Push(&job, 1, CVQJobQueue::kSkipWhenTwoWaiting)) {
        std::lock_guard guard(m_JobLock);
        // The queue did not take the job, so no one else would release its context.
        m_Jobs.remove_if([copy](const auto& held) { return held.get() == copy; });
        return;
    }
    if (!m_bThreadStarted) {
        m_bThreadStarted = true;
        if (IVQRoot* root = ReportRoot()) {
            // Registration comes before the thread starts, because DrawThread reads
            // m_bThreadRegistered at its beginning.
            VQRegisterWorker(root, *m_pQueue, ctx);
            m_bThreadRegistered = true;
        }
        m_Thread = std::thread([this, queue = m_pQueue.get()] { DrawThread(queue); });
        // The thread stores the same id itself, so the check above works whichever of the two gets
        // there first.
        m_ThreadId = m_Thread.get_id();
    }
}

void CVQReporter::DrawThread(CVQJobQueue* queue) {
    m_ThreadId = std::this_thread::get_id();
    VQRunWorkerLoop(*queue, "DrawWait", m_bThreadRegistered ? ReportRoot() : nullptr, nullptr,
                    [this](const CVQPar* job, int32_t) {
                        auto* copy =
                            static_cast<CVQContextCopy*>(const_cast<CVQPar*>(job)->GetData());
                        // The job's context goes with the job, also when its drawing fails.
                        struct Release {
                            CVQReporter* self;
                            CVQContextCopy* copy;
                            ~Release() {
                                std::lock_guard guard(self->m_JobLock);
                                self->m_Jobs.remove_if(
                                    [this](const auto& held) { return held.get() == copy; });
                            }
                        } release{this, copy};
                        RECT rect{};
                        {
                            CVQLock lock(&m_DrawLock);
                            rect = m_rcPage;
                        }
                        RenderPage(0, rect, &copy->status);
                        {
                            CVQLock lock(&m_DrawLock);
                            // The window belongs to the GUI thread: it is told, not touched.
                            if (m_hPageWnd) ui::PostMessageW(m_hPageWnd, kPageDrawnMessage, 0, 0);
                        }
                    });
}

// Works in two ways. With a target, on WM_PAINT, it shows the finished bitmap or, if there is none
// for this size, a white page. With a null target, on the drawing thread, it draws the report and
// stores the result as the new bitmap.
int32_t CVQReporter::RenderPage(HDC target, const RECT& rect, CVQStatus* ctx) {
    RECT area = rect;
    {
        CVQLock lock(&m_DrawLock);
        if (target) {
            // Queued before m_rcPage is updated, but the thread needs the lock held here to read
            // the size, so it sees the new one. This takes m_JobLock inside m_DrawLock; code
            // holding m_JobLock must therefore not ask for m_DrawLock.
            if (!SameRect(rect, m_rcPage)) QueuePageDrawing(ctx);
            if (m_hPageBitmap && SameRect(rect, m_rcPage)) {
                ShowBitmap(target, m_hPageBitmap);
                return 0;
            }
            m_rcPage = rect;
        } else {
            area = m_rcPage;
        }
    }
    VQMemoryPage page(area.right - area.left, area.bottom - area.top);
    if (!target) {
        uint8_t more = 0;
        PageRequest request{
            this, area.right - area.left, area.bottom - area.top, 0, -1, 0, &more, -1, 0, 0, ctx,
            1.0};
        // Any zoom other than 0 means a screen drawing, and DrawReportPage replaces the value with
        // the real one. If it refuses the paper size, the page stays white and is stored like
        // that.
        DrawReportPage(page.dc, 0, request);
    }
    const HBITMAP bitmap = page.Take();
    CVQLock lock(&m_DrawLock);
    if (target) {
        ShowBitmap(target, bitmap);
        ui::DeleteObject(bitmap);
    } else {
        // The swap happens under the lock, so a paint in progress never has its bitmap deleted
        // while copying it.
        if (m_hPageBitmap) ui::DeleteObject(m_hPageBitmap);
        m_hPageBitmap = bitmap;
        ++m_nDrawn;
    }
    return 0;
}
