#pragma once
// The clock a module's pauses and time-outs go through: the program's own
// (general call 6, VQR_PROCESS_CLOCK), so a test that installs its test clock in the program
// also moves the modules' waits. A module keeps its own copy of the os
// layer, whose installed clock nobody sets; it is the fallback when the root
// does not answer.

#include <chrono>
#include <cstdint>

#include "platform/os/clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"

// General call 6: *p1 receives the process's clock (kestrola::os::Clock*).
inline constexpr int32_t VQR_PROCESS_CLOCK = VQR_UNUSED_6;

inline kestrola::os::Clock& VQProcessClock(IVQRoot* root, CVQStatus* ctx = nullptr) {
    kestrola::os::Clock* clock = nullptr;
    if (root) root->RootCall(VQR_PROCESS_CLOCK, ctx, 0, 0, &clock, nullptr, nullptr, nullptr);
    return clock ? *clock : kestrola::os::currentClock();
}

// Waits ms milliseconds on the program's clock; 0 or less returns at once.
inline void VQPause(IVQRoot* root, int64_t ms, CVQStatus* ctx = nullptr) {
    if (ms > 0) VQProcessClock(root, ctx).sleepFor(std::chrono::milliseconds(ms));
}

// The program's clock as a 32-bit millisecond tick (it wraps: compare two by
// their signed difference), for a module's own times that a test clock must
// move, such as a window's closing time.
inline uint32_t VQTickCount(IVQRoot* root, CVQStatus* ctx = nullptr) {
    const auto since = VQProcessClock(root, ctx).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
