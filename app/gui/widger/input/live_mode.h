#pragma once
// The live mode: a command previewed on a copy of the data while the user
// drags a slider with the live option, browses an open colour list or hovers
// with Ctrl over an entry that opens on hover. The whole data tree is copied
// into the live tree, activations write there and commands run in call
// context 1 (the "CallP" thread); leaving stops context 1.

#include <atomic>
#include <cstdint>

#include "platform/ui/gdi_types.h"

class CVQWidger;

class CVQLiveMode {
public:
    static constexpr uint32_t kHoldMs = 15000;
    static constexpr uint32_t kAfterDelayMs = 300;

    explicit CVQLiveMode(CVQWidger& widger);

    // Enters (copying the tree the first time) and activates the widget live.
    void Enter(HWND window, int32_t type, int32_t step, bool hold);
    // Nothing while held and not forced; otherwise stops the live context and leaves.
    void Leave(bool afterDelay, bool force);
    bool IsLive() const { return m_bLive; }
    // A slider with the live option is being dragged.
    bool IsLiveDrag() const { return m_bLiveDrag; }
    // The area view's checks wait for this time.
    uint32_t Deadline() const { return m_nDeadline; }
    // Hovering over a graph area: an update still pending after a preview is
    // not made (a deadline of 1 passes without one).
    void CancelPendingUpdate() { m_nDeadline = 1; }
    // Around the dispatch of a queued message: a press on a live slider starts
    // a held live mode, its release ends it.
    void BeforeDispatch(const MSG& message);
    void AfterDispatch(const MSG& message);

private:
    CVQWidger& m_Widger;
    bool m_bLive = false;  // the live byte: the pass works with call context 1
    bool m_bHold = false;
    bool m_bLiveDrag = false;
    std::atomic<uint32_t> m_nDeadline{0};  // read by the areas' check threads
};
