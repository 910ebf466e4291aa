#pragma once
// Progress of long operations as the status pane shows it: an estimated-time
// timer (general call 23) that drives "Info"/"Progress", and an
// acquisition-time timer (general call 24) whose steps give the remaining-time
// text of "Info"/"Pane"/0. Callers on any thread start, step and stop the
// timers; the GUI thread's update pass turns them into the two nodes. Every
// entry takes the core lock, so the timers change as one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct CVQStatus;

class CVQProgress {
public:
    // Bit of PaneFlags set by general call 24 with -5 (cleared with -4): the
    // caller shows its own progress, and the worker pool reports none.
    static constexpr uint32_t kSecondSwitch = 0x2;

    explicit CVQProgress(std::recursive_mutex& coreLock) : m_Lock(coreLock) {}
    CVQProgress(const CVQProgress&) = delete;
    CVQProgress& operator=(const CVQProgress&) = delete;

    // General call 23: stop is not 0 stops the timer and clears "Info"/"Progress";
    // 0 starts it for an operation expected to last durationMs.
    void TimeEstimate(int32_t stop, int32_t durationMs, CVQStatus* ctx);
    // General call 24: -3 holds the pane, -4 releases it, -5 sets the second
    // switch; another negative step stops the timer and empties the pane text;
    // a step of 0 or more records it with the count, the expected time (per step
    // or total) and the correction (either may be null).
    void PaneTimer(int32_t step, int32_t count, const int32_t* expectedMs,
                   const int32_t* correctionMs, CVQStatus* ctx);
    // On the GUI thread, every update pass.
    void UpdateProgress(CVQStatus* ctx);

    // Read without the lock: the worker pool asks it while it runs lines.
    uint32_t PaneFlags() const { return m_PaneFlags.load(std::memory_order_relaxed); }

private:
    static constexpr int32_t kEstimateMode = 23;
    static constexpr int32_t kPaneMode = 24;

    std::recursive_mutex& m_Lock;
    int32_t m_EstimateMode = 0;
    int32_t m_EstimateDuration = 0;
    uint32_t m_EstimateStart = 0;
    int32_t m_PaneMode = 0;
    int32_t m_Step = 0;
    int32_t m_Count = 0;
    int32_t m_Expected = 0;
    int32_t m_Correction = 0;
    uint32_t m_Tick0 = 0;
    uint32_t m_Tick1 = 0;
    uint32_t m_TickLast = 0;
    std::atomic<uint32_t> m_PaneFlags{0};
};

// The pane text for a step of a count, a label and the seconds left:
// "Ready %i%%. " (with more than one step), the label, then the time as
// "%i sec.", "%i:%02i." or "%i:%02i:%02i.".
std::string VQRemainingTimeText(int32_t step, int32_t count, const char* label, int64_t seconds);
