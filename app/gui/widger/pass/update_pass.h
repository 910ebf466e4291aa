#pragma once
// The update pass: one pass drains the thread's message queue, decides
// whether anything changed since the last full pass, and then either does
// only idle work or runs a full pass (the GUI build declares every widget,
// windows are made, the layout runs when asked, values are shown). Other
// threads ask for passes by counting a request, waking the loop or posting
// a command; they never touch windows. Also the general calls the widget
// system answers and quitting the user interface.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
class CVQWidgetServices;
struct CVQStatus;
struct VQPassState;

// What the pass asks of subsystems it does not reach through the root's
// services. The program's wiring fills them; any may stay empty.
struct VQPassLinks {
    std::function<void(CVQStatus* ctx)> scriptRequestBuild;
    std::function<void(int32_t step)> scriptSwapBuffers;
    std::function<void(int32_t mode, CVQStatus* ctx)> tidy;  // mode 1: only when pending
    std::function<void(CVQStatus* ctx)> idleWork;
    std::function<void()> onQuit;  // the main loop is to end
};

class CVQUpdatePass {
public:
    explicit CVQUpdatePass(CVQWidger& widger);
    ~CVQUpdatePass();
    CVQUpdatePass(const CVQUpdatePass&) = delete;
    CVQUpdatePass& operator=(const CVQUpdatePass&) = delete;

    // One pass; GUI thread only.
    void Update();
    // Counts a request, then runs passes while a dialog is open or a rebuild
    // is needed (and flags, when given, has bit 0); at least one pass.
    void PumpUpdates(CVQStatus* ctx, const int32_t* flags);
    // Any thread.
    void RequestUpdate() { m_nUpdateRequests.fetch_add(1); }
    int32_t UpdateRequests() const { return m_nUpdateRequests.load(); }
    // Posts the wake-up message; at most three between two pumps.
    void Wake();
    // Hands a command to the next GUI build's "MainPopUp" hooks, or holds it
    // while a hover is being handled.
    void PostCommand(int32_t code, int32_t value, int32_t argument, int32_t delayMs);
    // Tries to post the held command: due time + graceMs passed and the cursor
    // stayed; true when it was posted.
    bool ReleaseHeldCommand(uint32_t graceMs);
    // Forgets the held command, posted or not.
    void DropHeldCommand();
    // The command last posted; false while none ever was (code -1).
    bool PostedCommand(int32_t* code, int32_t* value, int32_t* argument);
    // The hover test of posted commands: -1 asks the input part (hovering while it
    // handles WM_SETCURSOR), 0 not hovering, 1 hovering.
    void SetHoverTest(int32_t override) { m_nHoverOverride = override; }
    // Loads (mode 0) or saves (mode 1) the "RightAcq" panel through the GUI
    // thread; waits for the pass that serves it unless the context is stopped.
    int32_t SendToMainLoop(int32_t mode, const char16_t* file, CVQStatus* ctx);
    // The panel-file request waiting for a pass: 0 none, 1 load, 2 save.
    int32_t PanelFileRequest() const;
    // "Info"/"Run" and the run-state word, before every pass.
    void UpdateRunInfo(CVQStatus* ctx);
    std::atomic<int32_t>& RunStateWord() { return m_nRunState; }
    // Clears the start flags, sets the quit flag, drops the tooltip window.
    void Quit();
    bool QuitRequested() const { return m_bQuit.load(); }
    // Sets the quit flag alone (the main window closed).
    void NoteQuit() { m_bQuit.store(true); }
    // The general calls the widget system answers.
    void RegisterCalls();
    void SetLinks(VQPassLinks links);
    // The root's widget service and message pump go with the widget system.
    void UninstallServices();

    // The start flags kept for the run (VQSF_LOG: input recording), and
    // kRightsDisabled once a widget is disabled by rights.
    static constexpr uint32_t kRightsDisabled = 0x10000;
    uint32_t Options() const { return m_nOptions.load(); }
    void SetStartFlags(uint32_t flags) { m_nOptions.store(flags); }
    void AddOptions(uint32_t bits) { m_nOptions.fetch_or(bits); }
    // 0 until the program's start-up has run, then 1 (general call 35).
    void MarkStarted() { m_nStartWord.store(1); }
    int32_t StartWord() const { return m_nStartWord.load(); }

    // Bit 0 of the window-state word: the main window is minimised (renewed by every pass).
    void NoteWindowState();
    bool MainMinimised() const { return (m_nWindowState & 1u) != 0; }
    // A widget window that gets the focus at the end of the next pass.
    void SetFocusRestore(HWND window) { m_hFocusRestore = window; }
    // Any thread: the next full pass brings this window forward (the tab
    // pages that hold it are selected).
    void RequestBringForward(HWND window) {
        m_nBringForward.store(static_cast<int32_t>(window));
        RequestUpdate();
    }
    HWND FocusRestoreWindow() const { return m_hFocusRestore; }
    // The message the pump took last and the cursor with it (general call 83).
    void NoteQueuedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT cursor);
    const MSG& CurrentMessage() const;
    void RestoreCurrentMessage(const MSG& message);
    // The part of the skinned scroll bars that last scrolled (general call 83 hands it out once).
    void SetLastScrollPart(int32_t part) { m_nLastScrollPart = part; }
    // Frame values: the children of `widget` loaded (mode bit 0 clear) or saved.
    // General call 37: saves (mode bit 0) or loads the values inside the
    // first frame bound to the path; false when no frame is, or when a value
    // could not be written.
    bool FrameValuesFile(int32_t mode, const char16_t* file, const CVQVar& path, CVQStatus* ctx);
    // False when a value could not be written (saving) into the file.
    bool SaveFrameVars(int32_t widget, int32_t mode, const char16_t* file, CVQStatus* ctx,
                       bool top);

    // Counters for tests and benchmarks.
    int32_t FullPasses() const;
    int32_t IdlePasses() const;

private:
    bool PostIsHeld() const;
    void PumpMessages();
    bool IsQuietPass();
    void RunIdleWork(CVQStatus* mainCtx);
    bool ThrottleDrag(CVQStatus* passCtx);
    void RunFullPass(CVQStatus* mainCtx, CVQStatus* passCtx);
    void ShowPassResults(CVQStatus* mainCtx, CVQStatus* passCtx);
    void RestoreFocus();
    void CheckPostedCommand();
    void ServePanelFile(CVQStatus* mainCtx);
    // Takes the panel-file request when none waits (the panel lock held);
    // ticket gets the count of requests served before it.
    bool ClaimPanelFile(int32_t mode, const char16_t* file, uint32_t* ticket);
    // Waits on the panel signal until `done` holds (true) or `stopped` does.
    bool WaitForPanel(const std::function<bool()>& done, const std::function<bool()>& stopped);
    void DropTooltip();
    void RegisterRefreshCalls();
    void RegisterCloseCalls();
    void RegisterMouseCalls();
    // General call 18: scroll bars of a widget, or the first layout; bit 0 resets declarations.
    void RebuildRequest(int32_t widget, uint32_t bits);
    // General call 29.
    int32_t PanelFileCall(int32_t i1, const char16_t* file, CVQStatus* ctx);
    bool SaveFrameLevel(int32_t widget, int32_t mode, const char16_t* file, CVQStatus* ctx,
                        bool top, int32_t depth);

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQPassState> m_pState;
    std::atomic<int32_t> m_nUpdateRequests{0};
    std::atomic<bool> m_bQuit{false};
    std::atomic<int32_t> m_nRunState{0};  // run-state word every context points to
    std::atomic<uint32_t> m_nOptions{0};
    std::atomic<int32_t> m_nStartWord{0};
    bool m_bRebuildNeeded = false;
    uint32_t m_nWindowState = 0;
    HWND m_hFocusRestore = 0;
    std::atomic<int32_t> m_nBringForward{0};
    int32_t m_nHoverOverride = -1;
    int32_t m_nLastScrollPart = -1;
};
