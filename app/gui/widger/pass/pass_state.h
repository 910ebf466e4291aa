#pragma once
// What the widget system keeps for the update pass, the GUI build, fonts and the general calls.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/gui/widger/widger.h"

class CVQWidgetServices;

// What the pass asks of subsystems it does not reach through the root's
// services. The program's wiring fills them; any may stay empty.
struct VQPassLinks {
    std::function<void(CVQStatus* ctx)> scriptRequestBuild;
    std::function<void(int32_t step)> scriptSwapBuffers;
    std::function<void(int32_t mode, CVQStatus* ctx)> tidy;  // mode 1: only when pending
    std::function<void(CVQStatus* ctx)> idleWork;
    std::function<void()> onQuit;  // the main loop is to end
};

struct CVQWidger::PassState {
    PassState();
    ~PassState();

    CVQRoot* pRoot = nullptr;
    VQPassLinks links;
    std::unique_ptr<CVQWidgetServices> services;

    // Requests from other threads.
    std::atomic<int32_t> pendingWakes{0};
    std::atomic<bool> fontRequest{false};
    std::atomic<bool> redrawAllRequest{false};
    std::atomic<bool> declarationReset{false};
    std::atomic<bool> mainPopupRequest{false};  // a command posted off the GUI thread

    // Posted and held commands (the posting thread writes under postLock).
    std::mutex postLock;
    int32_t postedCode = -1;
    int32_t postedValue = 0;
    int32_t postedArgument = 0;
    bool held = false;
    uint32_t heldDue = 0;
    int32_t heldCode = 0;
    int32_t heldValue = 0;
    int32_t heldArgument = 0;
    POINT heldAt{};

    // The panel-file request: 0 none, 1 load, 2 save.
    std::mutex panelLock;
    std::atomic<int32_t> panelMode{0};
    std::u16string panelFile;
    std::atomic<int32_t> panelLoads{0};

    MSG currentMessage;  // general call 83 hands out its address

    // Values of the quiet test, the throttle and the focus hand-back.
    int32_t lastChange = 0;
    int32_t lastRequests = 0;
    int32_t quietCountdown = 1;
    uint32_t throttleDeadline = 0;
    bool lastDialogOpen = false;
    uint32_t lastViewState = 0;
    int32_t fullPasses = 0;
    int32_t idlePasses = 0;

    // The GUI build.
    bool firstBuild = true;
    bool profileFontsDone = false;
    HFONT* ownerFonts = nullptr;  // the four fonts, deleted with the widget system
    int32_t fontSizeSeen = 0;
    uint32_t lastSkinMode = 0;
    int32_t lastSkin = 0;
    uint32_t displayFlags = 0;
    int32_t frameStyle = 0;
    int32_t menuRadius = 0;
    int32_t frameKey = 0;
    CVQDraw popupScheme;
    CVQDraw mainScheme;
    HFONT letterFont = 0;
    int32_t letterHeight = 0;
};
