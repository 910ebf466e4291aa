#pragma once
// What the update pass keeps. Internal to the pass part.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/gui/widger/pass/update_pass.h"
#include "app/gui/widger/widger.h"

struct VQPassState {
    VQPassState();
    ~VQPassState();

    VQPassLinks links;
    std::unique_ptr<CVQWidgetServices> services;

    // Requests from other threads.
    std::atomic<int32_t> pendingWakes{0};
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
    std::atomic<uint32_t> panelServed{0};  // requests served so far
    std::condition_variable panelWake;     // a request served, or the pass quits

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
};
