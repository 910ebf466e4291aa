/*
 * Turns the commands that panels declare into results computed ahead of time, and hands such a
 * result over when the same command is asked for. A pass fills a call list and Reset publishes its
 * length; Schedule queues a job after the quiet period; the worker drops outdated entries, runs
 * the remaining calls on copies, and files each result under "AntiRes" in the preview tree.
 * ApplyReady later looks for an exact match there. Position k in m_Ready and branch k of "AntiRes"
 * belong together, so both change under m_Lock. The job state has a separate lock, m_QueueLock.
 */
#include "app/view/areas/preview.h"

#include <algorithm>
#include <chrono>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/widger/widget_record.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace os = kestrola::os;
namespace ui = kestrola::ui;

namespace {

std::atomic<CVQChangeMonitor*> g_Monitor{nullptr};
std::atomic<CVQAnticipation*> g_Anticipation{nullptr};

constexpr size_t kLabelChars = 32;
constexpr uint32_t kPreviewable = 0x2;        // second option word: a treatment that may be previewed
constexpr uint32_t kTakePreview = 0x2000000;  // command flag: the runner may take a preview

CVQVar RootOf(CVQStatus* ctx) {
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}

// The stop word is reached through a pointer, so only the bits in this context's mask are set or
// cleared and the other bits keep their value.
void SetStop(CVQStatus* ctx, bool on) {
    if (!ctx || !ctx->m_pStopWord) return;
    if (on)
        ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
    else
        ctx->m_pStopWord->fetch_and(~ctx->m_nStopMask);
}

// The active document of the type "SpIm" of the context.
int32_t ActiveImage(CVQStatus* ctx) {
    const CVQVar root = RootOf(ctx);
    const int32_t id = root["ActDataType"][static_cast<int32_t>(GetHash("SpIm"))];
    // The noted id may name a document that is not in "Datas"; 0 then stands for "no active
    // image", and Run gives up on it.
    return root["Datas"][id].Exists() ? root["Datas"][id].GetID() : 0;
}

}  // namespace

// ---- the change monitor ----

CVQChangeMonitor::CVQChangeMonitor() {
    CVQChangeMonitor* expected = nullptr;
    // The first monitor constructed becomes the instance; a later one leaves the pointer alone.
    // The destructor likewise clears it only if it still points to the object being destroyed.
    g_Monitor.compare_exchange_strong(expected, this);
}

CVQChangeMonitor::~CVQChangeMonitor() {
    CVQChangeMonitor* expected = this;
    g_Monitor.compare_exchange_strong(expected, nullptr);
}

CVQChangeMonitor* CVQChangeMonitor::Instance() {
    return g_Monitor.load();
}

// Operations whose context lacks flag bit 1 are ignored, and so is a null context.
void CVQChangeMonitor::NoteResult(int32_t result, CVQStatus* ctx) {
    if (!ctx || !(ctx->m_nFlags & 1)) return;
    // A stopped operation clears the pending mark but leaves the noted counter, result and stamps
    // as they were.
    if (ctx->IsStopped()) {
        m_bPending = false;
        return;
    }
    m_nCounter = TreeCounters().nStamp.load();
    m_nResult = result;
    NoteStamps(ctx);
}

void CVQChangeMonitor::SkipStamp(int32_t counter) {
    int32_t expected = counter;
    // The counter moves forward only if it still equals the value at which the bookkeeping began.
    // Noted 40, begun at 40, tree now at 43: the noted value becomes 43. Noted 38, begun at 40: it
    // stays 38, so the earlier change still shows.
    m_nCounter.compare_exchange_strong(expected, TreeCounters().nStamp.load());
}

void CVQChangeMonitor::NoteStamps(CVQStatus* ctx) {
    const CVQVar root = RootOf(ctx);
    m_nStamps = std::max(root["Datas"].GetStamp(), root["Areas"].GetStamp());
}

// ---- the preview queue ----

CVQAnticipation::CVQAnticipation(CVQRoot& root) : m_Root(root) {
    CVQAnticipation* expected = nullptr;
    g_Anticipation.compare_exchange_strong(expected, this);
}

CVQAnticipation::~CVQAnticipation() {
    // The worker uses the locks, lists and root of this object, so it must have ended before any
    // member is destroyed.
    Stop();
    CVQAnticipation* expected = this;
    g_Anticipation.compare_exchange_strong(expected, nullptr);
}

CVQAnticipation* CVQAnticipation::Instance() {
    return g_Anticipation.load();
}

void CVQAnticipation::Stop() {
    {
        // Set under the queue lock, so the worker cannot test the flag, miss the change and then
        // go to sleep past the notification.
        std::lock_guard guard(m_QueueLock);
        m_bStop = true;
    }
    m_Wake.notify_all();
    // Asks a preview call in progress to return early; the join below waits for it. Because of
    // that join, Stop must not be called on the worker itself.
    SetStop(Preview(), true);
    if (m_Thread.joinable()) m_Thread.join();
}

CVQStatus* CVQAnticipation::Preview() {
    CVQCallContexts* contexts = m_Root.Contexts();
    return contexts ? contexts->Context(CVQCallContexts::kBackgroundContext) : nullptr;
}

// The GUI context wins whenever the root has contexts; ctx is only the fallback for a root without
// them.
CVQStatus* CVQAnticipation::First(CVQStatus* ctx) {
    CVQCallContexts* contexts = m_Root.Contexts();
    return contexts ? contexts->Context(CVQCallContexts::kGuiContext) : ctx;
}

// The mode is read from the GUI context's tree, whichever context the caller passes, so all
// threads see the same switches.
uint32_t CVQAnticipation::AppMode(CVQStatus* ctx) const {
    CVQCallContexts* contexts = const_cast<CVQRoot&>(m_Root).Contexts();
    CVQStatus* first = contexts ? contexts->Context(CVQCallContexts::kGuiContext) : ctx;
    return static_cast<uint32_t>(static_cast<int32_t>(RootOf(first)["Info"]["AppMode"]));
}

int32_t CVQAnticipation::AddCall(const CVQWid* w) {
    if (!w || !(AppMode(nullptr) & kPreviewsOn) || !w->m_pObject ||
        !(w->m_nOptions2 & kPreviewable))
        return 0;
    // A widget without a window leaves the label of its place as it was.
    std::optional<std::u16string> label;
    if ((AppMode(nullptr) & kShowStates) && w->m_hWnd) {
        // One unit more than the label length leaves room for the terminator, so a label holds at
        // most 32 characters.
        char16_t text[kLabelChars + 1] = {};
        ui::GetWindowTextW(w->m_hWnd, text, static_cast<int32_t>(kLabelChars + 1));
        label = text;
        if (label->empty()) label = u"Smooth";
    }
    AddPreviewCall(CVQAntiCall{w->m_pMethod, w->m_pObject, w->m_nParam1, w->m_nParam2,
                               m_Root.Host().CurrentOwnerKey()},
                   label);
    return 0;
}

void CVQAnticipation::AddPreviewCall(const CVQAntiCall& call,
                                     const std::optional<std::u16string>& label) {
    if (!(AppMode(nullptr) & kPreviewsOn)) return;
    // Taken after the mode check and released before returning; callers must not hold m_Lock, as
    // the mutex is not recursive.
    std::lock_guard guard(m_Lock);
    const auto at = static_cast<size_t>(m_nCount);
    // The lists grow but are not shortened when a new pass begins: entries are overwritten in
    // place, and m_nCount alone says how many belong to this pass.
    if (m_Calls.size() <= at) m_Calls.resize(at + 1);
    m_Calls[at] = call;
    if (label && (AppMode(nullptr) & kShowStates)) {
        std::u16string text = *label;
        // The suffix depends on the position in the pass: the second call (count 1) gets " Base"
        // and the fourth (count 3) " Peak". With the text "Gauss" at position 1 the label is
        // "Gauss Base".
        if (m_nCount == 1) text += u" Base";
        if (m_nCount == 3) text += u" Peak";
        if (m_Labels.size() <= at) m_Labels.resize(at + 1);
        m_Labels[at] = text;
    }
    ++m_nCount;
}

// Mode 1 opens a pass by rewinding the count; another mode closes it by publishing the count to
// the worker. Between the two, m_nToRun keeps the length of the previous pass.
void CVQAnticipation::Reset(int32_t mode) {
    std::lock_guard guard(m_Lock);
    if (mode == 1)
        m_nCount = 0;
    else
        m_nToRun = m_nCount;
}

void CVQAnticipation::Schedule(uint32_t flags, CVQStatus* ctx) {
    if (!(AppMode(ctx) & kPreviewsOn)) return;
    const uint32_t now = os::tickCount();
    // Held while m_RunningCommands is called, so that function must not come back into a method
    // that takes this lock.
    std::unique_lock queue(m_QueueLock);
    if ((flags & 1) || (m_RunningCommands && m_RunningCommands() > 0)) {
        // Input is waiting or a command runs: a running preview stops and the
        // quiet period starts again.
        m_nQuietUntil = now + kQuietMs;
        queue.unlock();
        SetStop(Preview(), true);
        return;
    }
    const int32_t counter = TreeCounters().nStamp.load();
    // Any change of the tree counter restarts the wait. If a new counter is first seen at tick
    // 1000, the quiet period ends at 1300: a call at 1200 returns, and one at 1300 queues a job.
    if (counter != m_nLastCounter) {
        m_nLastCounter = counter;
        m_nQuietUntil = now + kQuietMs;
        return;
    }
    if (os::tickDiff(now, m_nQuietUntil) < 0) return;
    // A preview call may itself reach Schedule on the worker thread; it must not queue further
    // work from there.
    if (m_ThreadId.load() == std::this_thread::get_id()) return;
    // Waiting input may have left the stop bit set; without clearing it, RunCalls would return at
    // its first check.
    SetStop(Preview(), false);
    if (m_bStop) return;
    // Two jobs are enough: the one being run and one more that picks up whatever changed
    // meanwhile. Further requests fold into the second.
    m_nPending = std::min(m_nPending + 1, 2);
    m_pJobCtx = First(ctx);
    // The thread starts with the first job, so a program that never previews has no worker.
    if (!m_Thread.joinable()) m_Thread = std::thread([this] { Worker(); });
    queue.unlock();
    m_Wake.notify_one();
}

void CVQAnticipation::Worker() {
    m_ThreadId = std::this_thread::get_id();
    // Counted among the program's threads; the root hands over its quit word,
    // which ends the worker as Stop does.
    std::atomic<int32_t>* quit = nullptr;
    // The count of 1 added here is taken back with -1 after the loop, so each way out of the loop
    // must pass through that second call.
    m_Root.RootCall(VQR_THREAD_COUNT, nullptr, 1, 0, &quit, nullptr, nullptr, nullptr);
    const auto ending = [this, quit] { return m_bStop || (quit && quit->load() != 0); };
    for (;;) {
        CVQStatus* ctx = nullptr;
        {
            std::unique_lock queue(m_QueueLock);
            // The quit word is set without a wake-up: it is looked at every 50 ms.
            while (!ending() && m_nPending == 0)
                m_Wake.wait_for(queue, std::chrono::milliseconds(50));
            // Ending takes precedence over pending jobs; those still queued are dropped.
            if (ending()) break;
            ctx = m_pJobCtx;
        }
        try {
            Run(ctx);
        } catch (...) {
            m_Root.ShowMessage("Run", ctx, "Exception", MB_OK, 0, 0, 0, 0);
        }
        std::lock_guard queue(m_QueueLock);
        // Changed under the queue lock, on which WaitForRuns tests its condition, so the
        // notification cannot slip between test and wait.
        ++m_nRuns;
        if (m_nPending > 0) --m_nPending;
        m_RunDone.notify_all();
    }
    m_Root.RootCall(VQR_THREAD_COUNT, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
    std::lock_guard queue(m_QueueLock);
    m_bEnded = true;
    m_RunDone.notify_all();
}

void CVQAnticipation::Run(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    // Outdated entries go first, so that the positions RunCalls counts from are those of entries
    // still valid.
    DropStale(ctx);
    const CVQVar root = RootOf(ctx);
    if (root["Datas"].GetSize() == 0) return;
    const int32_t id = ActiveImage(ctx);
    if (id == 0) return;
    RunCalls(root["Datas"][id], root["BackUp"][id], Preview());
}

void CVQAnticipation::RunCalls(const CVQVar& data, const CVQVar& backup, CVQStatus* preview) {
    if (!preview || !preview->m_pCurrVars) return;
    CVQStatus* first = First(nullptr);
    const int32_t id = data.GetID();
    int32_t calls = 0;
    size_t ready = 0;
    {
        // The number of ready entries is fixed here as the base for storing. The number of calls
        // is capped by the list's size, so the index below stays in range.
        std::lock_guard guard(m_Lock);
        calls = std::min<int32_t>(m_nToRun, static_cast<int32_t>(m_Calls.size()));
        ready = m_Ready.size();
    }
    size_t stored = 0;
    const CVQVar proot = *preview->m_pCurrVars;
    for (int32_t i = 0; i < calls; ++i) {
        if (preview->IsStopped()) return;
        CVQAntiCall c;
        {
            // The call is copied out because a new pass may overwrite or reallocate the list while
            // the preview runs.
            std::lock_guard guard(m_Lock);
            c = m_Calls[static_cast<size_t>(i)];
        }
        const CVQVar params =
            first && first->m_pParamVars ? (*first->m_pParamVars)["Params"][c.owner] : CVQVar();
        // The stamps are read before the copies are made: if the document changes meanwhile, the
        // entry no longer matches it and ApplyReady passes it over.
        const CVQAntiReady r{c, id, data.GetStamp(), params.GetStamp()};
        {
            std::lock_guard guard(m_Lock);
            // Only entries present when the run began are compared, and only a full match of call,
            // document and both stamps is skipped. A call registered twice in one pass therefore
            // gets two entries.
            if (std::find(m_Ready.begin(), m_Ready.begin() + static_cast<long>(ready), r) !=
                m_Ready.begin() + static_cast<long>(ready))
                continue;
        }
        CVQVar previewParams =
            preview->m_pParamVars ? (*preview->m_pParamVars)["Params"][c.owner] : CVQVar();
        // The working copies go, and the state word says "no call runs",
        // however the call ends (a call that throws too).
        struct Working {
            CVQAnticipation* self;
            CVQStatus* first;
            CVQVar data, backup, params;
            bool running = false;
            ~Working() {
                if (running) self->SetState(2, 0, 0, first);
                data.Remove(1);
                backup.Remove(1);
                params.Remove(1);
            }
        } working{this, first, proot["Datas"][id], proot["BackUp"][id], previewParams};
        // The copies are made after the guard exists, so even a copy that throws halfway is
        // removed from the preview tree.
        proot["Datas"][id].CopyFrom(data);
        proot["BackUp"][id].CopyFrom(backup);
        previewParams.CopyFrom(params);
        if (!proot["Datas"][id].Exists() || !c.method) continue;  // nothing to compute on
        // The call gets its own context record, so the document id set for it does not stay behind
        // in the shared preview context.
        CVQStatus call = *preview;
        call.m_nCurrData = id;
        SetState(1, 0, 0, first);
        working.running = true;
        const int32_t result = c.method(c.object, c.p1, c.p2, &call);
        // Cleared before the state is reported, so the guard's destructor does not report the end
        // a second time.
        working.running = false;
        SetState(2, 0, 0, first);
        // A call that failed leaves no result: the command itself runs when
        // it is asked for and reports its failure.
        if (result < 0 || preview->IsStopped()) continue;
        bool kept = false;
        {
            std::lock_guard guard(m_Lock);
            // The place the entry will take in m_Ready. With 2 entries at the start, the first
            // result kept goes to 2 and the next to 3; a result that is not kept leaves its number
            // to the next one.
            const auto k = static_cast<int32_t>(ready + stored);
            const CVQVar results = proot["AntiRes"];
            results["Data"][k].CopyFrom(proot["Datas"][id]);
            results["Back"][k].CopyFrom(proot["BackUp"][id]);
            kept = results["Data"][k].Exists();
            if (kept) {
                ++stored;
                m_Ready.push_back(r);
            } else {
                // Without the data a backup copy is of no use, so whatever was stored under k is
                // removed again.
                ResetResult(k, preview);
            }
        }
        // Called after the block above has released m_Lock, since SetState takes the same lock.
        if (kept) SetState(0, id, i, first);
    }
}

void CVQAnticipation::DropStale(CVQStatus* ctx) {
    const int32_t sp = ActiveImage(ctx);
    const CVQVar root = RootOf(ctx);
    CVQStatus* first = First(ctx);
    // The index advances only past an entry that stays. After an erase the next entry has moved to
    // position i and must be checked there.
    for (size_t i = 0;;) {
        CVQAntiReady e;
        {
            std::lock_guard guard(m_Lock);
            if (i >= m_Ready.size()) break;
            e = m_Ready[i];
        }
        const CVQVar params = first && first->m_pParamVars
                                  ? (*first->m_pParamVars)["Params"][e.call.owner]
                                  : CVQVar();
        // An entry is also stale when another document has become active, even if its own document
        // did not change.
        const bool stale = e.id != sp || root["Datas"][e.id].GetStamp() != e.dataStamp ||
                           params.GetStamp() != e.paramStamp;
        if (!stale) {
            ++i;
            continue;
        }
        size_t left = 0;
        {
            std::lock_guard guard(m_Lock);
            m_Ready.erase(m_Ready.begin() + static_cast<long>(i));
            ResetResult(static_cast<int32_t>(i), Preview());
            left = m_Ready.size();
        }
        // The number of entries left becomes the shown value; at 0 BadgeText returns nothing and
        // the badge disappears.
        SetState(0, sp, static_cast<int32_t>(left), ctx);
    }
}

void CVQAnticipation::ResetResult(int32_t k, CVQStatus* preview) {
    if (!preview || !preview->m_pCurrVars) return;
    const CVQVar results = (*preview->m_pCurrVars)["AntiRes"];
    results["Data"][k].Remove(1);
    results["Back"][k].Remove(1);
}

bool CVQAnticipation::QueuePreview(uint32_t flags, VQCommandProc method, void* object, int32_t p1,
                                   int32_t p2, int32_t*, CVQStatus* ctx) {
    // True tells the caller that the document already holds the result; on false the command has
    // to run as usual. The result parameter is left untouched.
    if (!(flags & kTakePreview) || !ctx || !ctx->m_pCurrVars) return false;
    const CVQVar root = *ctx->m_pCurrVars;
    // The context's own document comes first; "ActData" is used only when the context names none.
    const int32_t id = ctx->m_nCurrData ? ctx->m_nCurrData : static_cast<int32_t>(root["ActData"]);
    return ApplyReady(root["Datas"][id], method, object, p1, p2, ctx);
}

bool CVQAnticipation::ApplyReady(const CVQVar& data, VQCommandProc method, void* object, int32_t p1,
                                 int32_t p2, CVQStatus* ctx) {
    if (!(AppMode(ctx) & kPreviewsOn)) return false;
    CVQStatus* preview = Preview();
    if (!preview || !preview->m_pCurrVars) return false;
    const CVQVar results = (*preview->m_pCurrVars)["AntiRes"];
    const int32_t id = data.GetID();
    // Held through the copying below, so the worker can neither drop nor add an entry while its
    // result is being taken.
    std::lock_guard guard(m_Lock);
    for (size_t k = 0; k < m_Ready.size(); ++k) {
        const CVQAntiReady& e = m_Ready[k];
        if (e.id != id || e.call.method != method || e.call.object != object || e.call.p1 != p1 ||
            e.call.p2 != p2)
            continue;
        const CVQVar params =
            ctx->m_pParamVars ? (*ctx->m_pParamVars)["Params"][e.call.owner] : CVQVar();
        // The same command may be stored for several states of the document, so a stamp that
        // differs moves on to the next entry instead of ending the search.
        if (data.GetStamp() != e.dataStamp || params.GetStamp() != e.paramStamp) continue;
        // A result missing from the preview tree never replaces the document.
        if (!results["Data"][static_cast<int32_t>(k)].Exists()) break;
        data.CopyFrom(results["Data"][static_cast<int32_t>(k)]);
        (*ctx->m_pCurrVars)["BackUp"][id].CopyFrom(results["Back"][static_cast<int32_t>(k)]);
        // Records in the preview tree whether the latest search found a usable result; the way out
        // below writes "False".
        results["Copy"] = "True";
        return true;
    }
    results["Copy"] = "False";
    return false;
}

bool CVQAnticipation::WaitForRuns(int32_t runs, std::chrono::milliseconds limit) {
    std::unique_lock queue(m_QueueLock);
    return m_RunDone.wait_for(queue, limit, [&] { return m_nRuns.load() >= runs; });
}

bool CVQAnticipation::WaitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock queue(m_QueueLock);
    // The flag is set only by the worker, so if no job ever started one, this waits out the whole
    // limit and returns false.
    return m_RunDone.wait_for(queue, limit, [&] { return m_bEnded; });
}

size_t CVQAnticipation::ReadyCount() {
    std::lock_guard guard(m_Lock);
    return m_Ready.size();
}

// Mode 1 marks a call as running, 2 marks the end of it, and 0 records what the badge shows and
// asks for a refresh; other modes do nothing. Callers must not hold m_Lock.
void CVQAnticipation::SetState(int32_t mode, int32_t id, int32_t value, CVQStatus* ctx) {
    if (!(AppMode(ctx) & kShowStates)) return;
    IVQWidgetService* widgets = m_Root.Services().pWidgets;
    switch (mode) {
        case 1:
            m_nState = 1;
            if (widgets) widgets->RequestUpdate(0);
            break;
        case 2:
            m_nState = 0;
            if (widgets) widgets->RequestUpdate(0);
            break;
        case 0: {
            {
                // the painting thread reads them under the same lock
                std::lock_guard guard(m_Lock);
                m_nShownID = id;
                m_nShown = value;
            }
            RootOf(ctx)["Areas"]["SpIm"]["Refresh"] += 1;
            break;
        }
        default:
            break;
    }
}

std::u16string CVQAnticipation::BadgeText(int32_t dataId) {
    std::lock_guard guard(m_Lock);
    if (m_nShown == 0 || dataId != m_nShownID) return {};
    std::u16string text = u"Anti:";
    for (size_t i = 0; i < m_Ready.size(); ++i) {
        // Labels are matched to results by position; a result without a label adds an empty text
        // but keeps its comma. Labels "Gauss" and "Gauss Base" with two results give "Anti:Gauss,
        // Gauss Base".
        text += i < m_Labels.size() ? m_Labels[i] : u"";
        if (i + 1 < m_Ready.size()) text += u", ";
    }
    return text;
}

void CVQAnticipation::DrawBadge(CVQDrawer* drawer, CVQStatus* ctx) {
    const uint32_t mode = AppMode(ctx);
    if (!drawer || !(mode & kPreviewsOn) || !(mode & kShowStates)) return;
    const std::u16string text = BadgeText(drawer->m_Data.GetID());
    if (text.empty()) return;
    CVQVar temp = drawer->m_Area["Temp"];
    CVQVar bc = temp["BackColor"], bs = temp["BackStyle"], pc = temp["Color"], ps = temp["Pen"],
           fc = temp["FontColor"], fs = drawer->m_Area["Font"];
    CVQDrawScope brush(drawer, VQST_BRUSH, &bc, &bs, 0xCDFFFF, 0, 0);
    CVQDrawScope pen(drawer, VQST_PEN, &pc, &ps, 0xFF8000, 0, 0);
    CVQDrawScope font(drawer, VQST_FONT, &fc, &fs, 0xFF8000, 0, 0);
    // The drawer takes narrow pointers; VQDL_WIDE marks the text as UTF-16 and must go with this
    // pointer in both calls below.
    const char* wide = reinterpret_cast<const char*>(text.c_str());
    SIZE size{0, 0};
    drawer->TextExtent(wide, &size, VQDL_WIDE);
    const int32_t w = size.cx, h = size.cy, u = h / 5;
    const RECT& plot = drawer->m_rcPlot;
    // The margin scales with the text height. For a text 100 wide and 20 high, u is 4 and cx is
    // left + 62, so the frame starts at left + 8 and the text at left + 12.
    const int32_t cx = plot.left + w / 2 + 3 * u, cy = plot.top + h / 2 + 3 * u;
    // Transparent mode keeps the text from painting its own background over the frame; the
    // previous mode is put back at the end because the device context is shared with the rest of
    // the drawing.
    const int32_t bk = ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
    vqdraw::RoundRect(drawer->m_hDC, cx - w / 2 - u, cy - h / 2 - u, cx + w / 2 + u, cy + h / 2 + u,
                      2 * u);
    drawer->DrawLabel(cx - w / 2, cy - h / 2, wide, VQDL_WIDE, nullptr, 0.0, nullptr);
    ui::SetBkMode(drawer->m_hDC, bk);
}
