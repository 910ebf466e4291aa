#pragma once
// The graph-area object: one per program, a member of the assembled
// program beside the root. It owns everything that turns the tree into
// pictures in the areas' windows:
//
// - the "Check" worker paints every area whose data changed (its combined
//   stamp moved) off-screen and hands the finished bitmap to the area's node
//   "Temp"/"Bitmap" in one tree exchange; the window is then asked to redraw;
// - a window's paint handler (PaintAreaWindow, GUI thread) only copies the
//   newest bitmap into the window, paints a plain background while none
//   exists, draws the area frame and asks for a new check when the bitmap is
//   missing, of the wrong size or stale;
// - DrawArea draws one area into any context by raising the paint events
//   "PaintFull", "Paint" and "PaintAfter" for its data items; the painter's
//   layers and the paint hooks of modules draw the picture.
//
// Threads: PaintAreaWindow, QueueRefresh and DetachWindow run on the GUI
// thread, CheckAreas and every paint hook on the "Check" thread, PaintArea on
// its caller's. The graph-area lock is held by a whole check pass and by
// PaintArea. The words one thread writes and another reads are atomics; the
// "Check" thread never touches a window: it reads the windows' visibility,
// size and position from the snapshot the GUI thread takes when it asks for
// a pass.
//
// CVQMouser is the facade: it implements IVQAreaService and owns its parts,
// each of which keeps its state to itself:
//   area_undo.h     CVQAreaUndo (undo and redo of area settings)
//   cursor_tool.h   CVQCursorTool (the cursor tool, the cursor menu and polygon traces)
//   edit_tools.h    CVQEditTools (editing spectra: constants, pen, spikes)
//   tool_cursors.h  CVQToolCursors (the pointer pictures of the tools)
//
// Painter layers join through VQPaintLayers (area_wiring.h): each registers
// its paint hooks from RegisterPaintHooks, as kind-0 hooks called with
// (object, CVQVar* data path, IVQDrawer* drawer, context); the drawer is a
// CVQDrawer laid out for the data item.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/root_services.h"
#include "app/view/areas/area_undo.h"
#include "app/view/areas/cursor_tool.h"
#include "app/view/areas/edit_tools.h"
#include "app/view/areas/tool_cursors.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "sdk/module_utils.h"
#include "sdk/vq_picture.h"

class CVQRoot;
class IVQWidger;

// The owner word of the main program's hooks and command keys: the first
// four bytes of "main4" read as a little-endian integer.
inline constexpr int32_t VQ_MAIN_OWNER = 'm' | ('a' << 8) | ('i' << 16) | ('n' << 24);
// The key of a main-program command: its text's name key plus the owner word,
// wrapping as unsigned words do.
inline int32_t VQMainCommandKey(const char* text) {
    return static_cast<int32_t>(GetHash(text) + static_cast<uint32_t>(VQ_MAIN_OWNER));
}

// The drag state of the view tools (one drag at a time, shared by all areas).
struct VQDragState {
    POINT start{0, 0};
    POINT corner{0, 0};     // the zoom band's previous corner
    double dx = 0, dy = 0;  // shift: value per pixel
    double limits[4] = {};  // shift: the limits of the two axes at the press
    double k = 0;           // intensity: the grabbed value's constant
    bool intensActive = false;
    double f1 = 0, f2 = 0;  // 3-D: the angles at the press
};

class CVQMouser final : public CVQViewState, public IVQAreaService {
public:
    using PaintLayers = std::function<void(CVQMouser& areas, CVQStatus* ctx)>;

    explicit CVQMouser(CVQRoot& root);
    ~CVQMouser() override;

    // The process-wide instance, null while none exists.
    static CVQMouser* Instance();

    // Layers the painter adds; RegisterPaintHooks runs each once, in order.
    void AddPaintLayers(PaintLayers layers);
    // Ends the "Check" thread (before the root goes); idempotent.
    void StopChecks();
    // Returns once the "Check" thread has served every pass asked for so far
    // (tests, benchmarks); not while StopChecks runs.
    void WaitForChecks();

    // ---- the refresh pipeline (area_refresh.cpp) ----
    // GUI thread: snapshots the area windows and asks the "Check" thread for a pass.
    void QueueRefresh(bool live, CVQStatus* ctx) override;
    bool IsStale(CVQStatus* ctx) const override;
    bool DrawerOutOfDate(void* drawer) override;
    void DrawerProgress(void* drawer, int32_t percent) override;
    // One pass over all areas; *painted counts the areas painted.
    void CheckAreas(bool live, int32_t* painted, CVQStatus* ctx);
    // The area keyboard handler's turn at an area the check passes.
    void AreaKey(const CVQVar& area);
    // Repeats CheckAreas until a pass paints nothing.
    void RunChecks();
    // True when the area's picture is up to date; else records the stamp.
    bool TestDirty(int32_t stamp, int32_t areaID, CVQStatus* ctx);
    void UpdateImposition(CVQVar* area, uint32_t style, CVQStatus* ctx);
    // The data stamp an area's picture is made from.
    int32_t CombinedStamp(const CVQVar& area, uint32_t style, CVQStatus* ctx);
    // Takes the windows' state for the "Check" thread (GUI thread).
    void SnapshotWindows(CVQStatus* ctx);
    // Number of passes run and areas painted since construction (tests, benchmarks).
    int32_t PassCount() const { return m_nPasses.load(); }
    int32_t PaintCount() const { return m_nPaints.load(); }

    // ---- window painting (area_window.cpp) ----
    void PaintAreaWindow(int32_t widget, CVQVar* area, HWND wnd, HDC dc, const RECT* rect,
                         CVQStatus* ctx);
    void DrawWaitNote(HWND wnd, HDC dc, const RECT* rect, bool onlyWhenSlow);

    // ---- drawing one area (area_draw.cpp) ----
    int32_t PaintArea(CVQVar* area, HDC dc, HDC attribDC, RECT* rect, CVQStatus* ctx,
                      uint32_t paintFlags, double zoom, RECT* bounds) override;
    void DrawArea(CVQVar* area, HWND wnd, HDC dc, HDC attribDC, RECT* rect, uint32_t paintFlags,
                  double zoom, RECT* bounds, int32_t* abort, CVQStatus* ctx);
    // The data font of the outlook settings, which text drawn through the
    // drawers uses: read before an area is drawn and when a module takes a
    // drawer, so a module's first text has the same size as later ones.
    void LoadDataFont(const CVQVar& root);
    // A picture of the area drawn over the caller's pixels: the way modules,
    // whose drawing contexts this painter cannot see, get pictures (general
    // call VQR_PAINT_PICTURE).
    int32_t PaintPixels(CVQVar* area, const VQAreaPixels& picture, uint32_t paintFlags, double zoom,
                        CVQStatus* ctx);
    // The area painted onto a new SVG or PDF document whose bytes go into
    // picture.document (general call VQR_PAINT_VECTOR).
    int32_t PaintVector(CVQVar* area, VQAreaVector& picture, uint32_t paintFlags, double zoom,
                        CVQStatus* ctx);
    int32_t PickDataColor(CVQDrawer* drawer, CVQVar* area, int32_t count, CVQVar* data);

    // ---- backgrounds and frames (area_background.cpp) ----
    static CVQVar GetBackPar(const CVQVar& area, uint32_t style);
    void PaintParentBackground(CVQVar* area, HDC dc, const RECT* rect, CVQDrawer* drawer);
    void PaintBackPart(CVQVar* area, HDC dc, const RECT* rect);
    void PaintImageMargins(CVQVar* area, HDC dc, const RECT* plot, int32_t row0, int32_t col0,
                           int32_t row1, int32_t col1, int32_t rows, int32_t cols);
    void DrawAreaFrame(CVQVar* area, HWND wnd, HDC dc, const RECT* rect, bool active, int32_t width,
                       CVQStatus* ctx);
    static int32_t Darker(int32_t a, int32_t b);
    // The skin's area-frame width + 2 (the margin of a non-static area).
    int32_t FrameMargin(CVQStatus* ctx);

    // ---- IVQAreaService (mouser.cpp) ----
    IVQDrawer* SelectDrawer(int32_t dc, int32_t attribDC) override;
    void Lock(int32_t flags) override;
    int32_t IsLockHeld() const override { return m_bLockHeld.load(); }
    int32_t NoOp() const { return 0; }
    void BackUpArea(int32_t widget, int32_t kind, CVQVar* node, CVQStatus* ctx) override {
        m_Undo.BackUpArea(widget, kind, node, ctx);
    }
    int32_t StepBackUp(CVQVar* area, int32_t direction, bool checkOnly, CVQStatus* ctx) override {
        return m_Undo.StepBackUp(area, direction, checkOnly, ctx);
    }
    int32_t RestoreArea(CVQVar* area, int32_t direction, CVQStatus* ctx) override {
        return m_Undo.RestoreArea(area, direction, ctx);
    }
    void DropBackUp(int32_t areaKey, CVQStatus* ctx) override { m_Undo.DropBackUp(areaKey, ctx); }
    bool IsPainting() const override { return m_bPainting.load() != 0; }
    void RequestRepaintAll() override { m_bForceAll = 1; }
    uint32_t MouseState() const override { return static_cast<uint32_t>(m_nButtons.load()); }
    uint32_t ViewState() const override { return m_nHover.load(); }
    // 1 while a treatment preview runs.
    uint32_t PreviewState() const override;
    void RegisterMouseHooks(CVQStatus* ctx) override;
    void RegisterPaintHooks(CVQStatus* ctx) override;
    intptr_t OnAreaMouse(CVQVar* node, int32_t x, int32_t y, uint32_t message, const RECT* client,
                         HWND window, CVQStatus* ctx) override;
    void OnAreaSize(CVQVar* node, HWND window, int32_t wheel, CVQStatus* ctx) override;
    void PrepareAreaPaint(int32_t widget, CVQVar* node, HWND window, HDC dc, const RECT* rect,
                          CVQStatus* ctx) override {
        PaintAreaWindow(widget, node, window, dc, rect, ctx);
    }
    void DetachWindow(HWND window, CVQStatus* ctx) override;
    void SendCursorKey(CVQVar* area, HWND window, uint32_t message, int32_t key,
                       CVQStatus* ctx) override;
    void RedrawMeasureAreas(int32_t which, CVQStatus* ctx) override;
    void ClearToolState() override {}

    // ---- mouse, wheel and keys (area_input.cpp) ----
    void OnAreaWheel(CVQVar* area, HWND wnd, int32_t delta, CVQStatus* ctx);
    void ZoomAxis(CVQVar* area, int32_t delta, int32_t size, int32_t axis, bool both);
    void ActivateArea(CVQVar* area, CVQStatus* ctx, bool thisArea);
    void SyncActiveArea(CVQVar* area, CVQStatus* ctx);
    // Runs the hooks of the event with the sub key as (data path, drawer, context).
    int32_t CallMouseHooks(const char* event, int32_t subKey, CVQDrawer& drawer, CVQStatus* ctx);
    // Runs the "RTDVideo" hooks; true when one of them took the event.
    bool VideoHookTakes(CVQDrawer& drawer, CVQStatus* ctx);
    uint32_t StateFlags(CVQStatus* ctx);
    bool IsLiveVideo(const CVQVar& area, CVQStatus* ctx);

    // ---- area undo (area_undo.h) ----
    CVQAreaUndo& Undo() { return m_Undo; }

    // ---- mouse tools and the tool bar (mouse_tools.cpp) ----
    int32_t BuildMouseTools(IVQWidger* widger, CVQStatus* ctx);
    int32_t ZoomTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t ShiftTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t IntensityTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t RotateTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    // Whether the first motor of the selected spectrometer or stage may follow the mouse.
    bool MotorMovable(bool stage, CVQStatus* ctx);

    // ---- cursors (cursor_tool.h) ----
    CVQCursorTool& Cursors() { return m_Cursors; }
    int32_t SetCursor(int32_t key, int32_t index, CVQStatus* ctx) {
        return m_Cursors.SetCursor(key, index, ctx);
    }
    int32_t OperCursor(int32_t code, int32_t index, CVQStatus* ctx) {
        return m_Cursors.OperCursor(code, index, ctx);
    }
    int32_t BuildCursorMenu(IVQWidger* widger, CVQStatus* ctx) {
        return m_Cursors.BuildCursorMenu(widger, ctx);
    }
    int32_t CursorTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
        return m_Cursors.CursorTool(data, drawer, ctx);
    }

    // ---- editing spectra (edit_tools.h) ----
    int32_t AddConstantTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
        return m_EditTools.AddConstantTool(data, drawer, ctx);
    }
    int32_t MultiplyConstantTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
        return m_EditTools.MultiplyConstantTool(data, drawer, ctx);
    }
    int32_t PenTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
        return m_EditTools.PenTool(data, drawer, ctx);
    }
    int32_t SpikeTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
        return m_EditTools.SpikeTool(data, drawer, ctx);
    }

    // ---- CVQViewState ----
    VQWindowState WindowState(HWND window) override;
    // The system shapes, and the program's own pictures made once (tool_cursors.h).
    HCURSOR GetToolCursor(uint32_t code) override { return m_ToolCursors.GetToolCursor(code); }
    POINT CursorPos() override;

    CVQRoot& RootObject() { return m_Root; }

    // ---- state (order as the painter and the mouse tools know it) ----
    CVQDrawer m_Drawer;
    CVQDrawer m_Drawer2;
    std::atomic<uint8_t> m_bForceAll{0};  // repaint every visible area at the next pass
    std::atomic<int32_t> m_bLockHeld{0};
    std::atomic<int32_t> m_nButtons{0};   // bit 0: the left button is down in an area
    std::atomic<HWND> m_hFrozenWnd{0};    // left alone while a mouse tool drags in it
    std::atomic<HWND> m_hPaintWnd{0};     // whose picture the "Check" thread is making
    std::atomic<uint8_t> m_bPainting{0};  // 1 while the "Check" thread paints an area
    std::atomic<int32_t> m_nPhase{0};     // 0 at each data item, 1 while hooks run
    std::atomic<int32_t> m_nPercent{0};   // progress of the current picture
    std::atomic<uint32_t> m_nPaintStyle{0};
    std::atomic<int32_t> m_nDataCount{0};
    std::atomic<HWND> m_hNoteWnd{0};  // may show the wait note
    HCURSOR m_hSetCursor = 0;
    std::atomic<uint32_t> m_nMouseMsg{0};
    std::atomic<int32_t> m_bPressInPlot{0};
    std::atomic<HWND> m_hMouseWnd{0};
    std::atomic<uint32_t> m_nCheckTick{0};  // start of the running pass, 0 while none

    // The drag state of the view tools (GUI thread).
    VQDragState m_Drag;

private:
    void WaitAndFreeze(HWND wnd);
    void RubberBand(HWND wnd, POINT a, POINT b);

    void CheckThread();
    void FrameRate(const CVQVar& area, CVQStatus* ctx);
    void NoteSlowPass();
    bool OnCheckThread() const;
    bool OnGuiThread() const;

    CVQRoot& m_Root;
    std::recursive_mutex m_AreaLock;
    std::vector<PaintLayers> m_PaintLayers;
    bool m_bPaintHooksRegistered = false;
    bool m_bPictureCallRegistered = false;
    bool m_bVectorCallRegistered = false;
    bool m_bMouseHooksRegistered = false;
    CVQAreaUndo m_Undo;
    CVQCursorTool m_Cursors;
    CVQEditTools m_EditTools;
    CVQToolCursors m_ToolCursors;

    // The "Check" worker: its queue, its thread and its id.
    std::mutex m_QueueLock;
    std::unique_ptr<CVQJobQueue> m_pQueue;
    std::thread m_CheckThread;
    std::atomic<std::thread::id> m_CheckThreadId{};

    // What the GUI thread last saw of the area windows and the mouse.
    mutable std::mutex m_SnapshotLock;
    std::map<HWND, VQWindowState> m_Windows;
    POINT m_ptCursor;
    // The live drag's deadline as the GUI thread last saw it.
    std::atomic<uint32_t> m_nLiveDeadline{0};

    // The last forced redraw of a slow pass: its start tick, window and percent.
    uint32_t m_nNotedTick = 0;
    HWND m_hNotedWnd = 0;
    int32_t m_nNotedPercent = -1;
    // Frame rate of live video: frames seen, start time, last frame (check thread).
    int32_t m_nFrames = 0;
    uint32_t m_nFrameStart = 0;
    int32_t m_nLastFrame = -1;
    // The pointer at the last hover look (check thread).
    POINT m_ptLastHover{-100000, -100000};

    std::atomic<int32_t> m_nPasses{0};
    std::atomic<int32_t> m_nPaints{0};
};
