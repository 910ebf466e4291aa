// The "KVMOTR" stand-in: the motor-control library's entry points over 20
// simulated axes (see kvmotr_control.h). Every scalar argument is a 32-bit
// integer; the status buffers and move records are arrays of little-endian
// 32-bit integers.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "hardware/testing/kvmotr/kvmotr_control.h"
#include "platform/os/clock.h"

// Simulates the axes without a thread of its own: a move is stored as start, target, start time
// and duration, and the position is worked out when a call needs it. The motor calls log
// themselves, check the axis and go through Start() or change the axis directly; Update() brings
// an axis up to the present time. The KvStandIn exports set up and read the same single state,
// under the same lock. A test that installs a clock should do so before it starts moves, because
// start times are kept in that clock's milliseconds.
#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kAxes = 20;
constexpr int32_t kLost = -100000;

// One axis as last brought up to date; `position` is current only after Update(). `lost` changes
// just the reported position, not the real one.
struct Axis {
    int64_t position = 0;
    bool lost = false;
    int stuck = 0;
    bool moving = false;
    int kind = 0;  // 0 step, 1 DCM, 2 limit
    int64_t from = 0, to = 0;
    int64_t startMs = 0, durationMs = 0;
    // Set when a limit move completes and cleared by the next Start(); `atReference` is the test's
    // own setting and outlasts moves.
    bool onLimit = false;
    bool atReference = false;
    int64_t stuckSince = 0;
    int64_t low = -100000, high = 100000;
    bool hasSwitch = false;
    int64_t switchAt = 0;
};

struct State {
    std::recursive_mutex lock;
    Axis axes[kAxes];
    std::string log;
    int32_t polls = 0;
    kestrola::os::Clock* clock = nullptr;
    void (*onStatus)(void*) = nullptr;
    void* onStatusArg = nullptr;
};

State& S() {
    static State s;
    return s;
}

int64_t NowMs() {
    if (kestrola::os::Clock* c = S().clock)
        return std::chrono::duration_cast<std::chrono::milliseconds>(c->now().time_since_epoch())
            .count();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Appends one line to the log. INT32_MIN marks an argument that was not given. The motor calls log
// before they check the axis, so a call with a bad axis shows up too.
void Log(const char* name, int32_t a, int32_t b = INT32_MIN, int32_t c = INT32_MIN,
         int32_t d = INT32_MIN) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "%s %d", name, a);
    for (int32_t v : {b, c, d})
        if (v != INT32_MIN)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %d", v);
    S().log += line;
    S().log += '\n';
}

// Brings the axis to `now`. Callers do this before they read or replace a move, or the axis would
// stand where it was last looked at.
void Update(Axis& x, int64_t now) {
    // Creeps from the place where it got stuck: set at 500, it reads 502 after 250 ms.
    if (x.stuck == 2) x.position = x.from + (now - x.stuckSince) / 100;
    // A stuck axis makes no progress on its move and keeps `moving` as it is.
    if (!x.moving || x.stuck) return;
    const int64_t t = now - x.startMs;
    if (t >= x.durationMs) {
        x.position = x.to;
        x.moving = false;
        if (x.kind == 2) x.onLimit = true;
        return;
    }
    // Multiplies before dividing, so whole-number division loses less than a step: from 0 to 500
    // in 500 ms, the axis is at 200 after 200 ms.
    x.position = x.from + (x.to - x.from) * t / std::max<int64_t>(x.durationMs, 1);
}

void Start(Axis& x, int kind, int64_t to, int32_t speed) {
    const int64_t now = NowMs();
    // A new move replaces a running one from the place reached by now.
    Update(x, now);
    x.kind = kind;
    x.from = x.position;
    // A step move ends at the travel's ends, and going up at the axis's switch.
    if (kind == 0) to = std::clamp(to, x.low, x.high);
    // The switch counts only for a move that starts below it and would reach it: from 0 to 500
    // with a switch at 300, the move ends at 300.
    if (kind == 0 && x.hasSwitch && x.from < x.switchAt && to >= x.switchAt) to = x.switchAt;
    x.to = to;
    x.startMs = now;
    const int64_t rate = speed > 0 ? int64_t{speed} * 100 : 1000;
    // Speed 10 gives 1000 steps per second, so 500 steps take 500 ms.
    x.durationMs = std::llabs(to - x.position) * 1000 / rate;
    x.moving = true;
    x.onLimit = false;
    // A move of no length ends here, so an axis already at its target never reports motion, unless
    // it is stuck.
    Update(x, now);
}

bool Valid(int32_t axis) {
    return axis >= 0 && axis < kAxes;
}

}  // namespace

KV_EXPORT int32_t Get_System_Information(int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
    std::lock_guard hold(S().lock);
    if (a) *a = kAxes;
    if (b) *b = 1;
    // The sizes are bytes: the caller needs room for 36 values here and 40 in `d`.
    if (c) std::memset(c, 0, 144);
    if (d) std::memset(d, 0, 160);
    Log("Get_System_Information", 0);
    return 0;
}

// First buffer: 20 x 8 values (motion, -, reference, -, -, position, -, -);
// second: 20 x 3 (DC motion, -, -); third: 20 x 3, zeros.
KV_EXPORT int32_t Get_Motor_Status(int32_t, int32_t* first, int32_t* second, int32_t* third) {
    // A caller's message handler, as a window message pumped by the wait would run it.
    if (void (*fn)(void*) = S().onStatus) {
        // Cleared before the call, so a status request from inside `fn` does not run it again, and
        // `fn` may install a successor.
        S().onStatus = nullptr;
        fn(S().onStatusArg);
    }
    std::lock_guard hold(S().lock);
    ++S().polls;
    // One time for all axes makes the answer a single snapshot.
    const int64_t now = NowMs();
    for (int i = 0; i < kAxes; ++i) {
        Axis& x = S().axes[i];
        Update(x, now);
        // Step and limit moves show in the first buffer, DCM moves in the second; a stuck axis
        // shows in the first whatever its kind.
        const bool steps = x.stuck || (x.moving && x.kind != 1);
        if (first) {
            int32_t* r = first + 8 * i;
            std::fill(r, r + 8, 0);
            r[0] = steps ? 3 : 0;
            r[2] = x.onLimit || x.atReference ? 1 : 0;
            r[5] = x.lost ? kLost : static_cast<int32_t>(x.position);
        }
        if (second) {
            int32_t* r = second + 3 * i;
            std::fill(r, r + 3, 0);
            r[0] = x.moving && x.kind == 1 ? 3 : 0;
        }
        if (third) std::fill(third + 3 * i, third + 3 * i + 3, 0);
    }
    return 0;
}

KV_EXPORT int32_t Set_Motor_Position(int32_t, int32_t axis, int32_t position) {
    std::lock_guard hold(S().lock);
    Log("Set_Motor_Position", axis, position);
    if (!Valid(axis)) return -1;
    Axis& x = S().axes[axis];
    // A limit move whose time is already up still completes here and sets `onLimit` before the
    // position is replaced.
    Update(x, NowMs());
    x.position = position;
    x.lost = false;
    if (x.moving) {
        x.from = x.to = position;
        x.moving = false;
    }
    return 0;
}

// The partial copy lacks the step move, as an older or damaged library might.
#ifndef KESTROLA_KVMOTR_PARTIAL
KV_EXPORT int32_t Move_to_Step_Position(int32_t, int32_t axis, const int32_t* record) {
    std::lock_guard hold(S().lock);
    Log("Move_to_Step_Position", axis, record[0], record[1], record[2]);
    if (!Valid(axis)) return -1;
    // The record's value 0 is the target and value 2 the speed; value 1 is only logged.
    Start(S().axes[axis], 0, record[0], record[2]);
    return 0;
}
#endif

KV_EXPORT int32_t Move_to_Limit_Position(int32_t, int32_t axis, const int32_t* record) {
    std::lock_guard hold(S().lock);
    Log("Move_to_Limit_Position", axis, record[0], record[1], record[2]);
    if (!Valid(axis)) return -1;
    Axis& x = S().axes[axis];
    Update(x, NowMs());
    // The target is relative: from 500 the axis runs to -1500, in two seconds at speed 10.
    Start(x, 2, x.position - 2000, record[2]);
    return 0;
}

KV_EXPORT int32_t DCM_Move_to_Position(int32_t, int32_t axis, const int32_t* record) {
    std::lock_guard hold(S().lock);
    Log("DCM_Move_to_Position", axis, record[0], record[1], record[2]);
    if (!Valid(axis)) return -1;
    // The target is the record's value 1 here, and the speed is fixed whatever the record says.
    Start(S().axes[axis], 1, record[1], 10);
    return 0;
}

KV_EXPORT int32_t DCS_Move_to_Position(int32_t, int32_t axis, const int32_t* record) {
    std::lock_guard hold(S().lock);
    Log("DCS_Move_to_Position", axis, record[0], record[1], record[2]);
    if (!Valid(axis)) return -1;
    Axis& x = S().axes[axis];
    // Also drops a move that was still running, which would otherwise overwrite the new position.
    x.moving = false;
    x.position = record[1];
    return 0;
}

KV_EXPORT int32_t Stop_Motor(int32_t, int32_t axis) {
    std::lock_guard hold(S().lock);
    Log("Stop_Motor", axis);
    if (!Valid(axis)) return -1;
    Axis& x = S().axes[axis];
    // Stops the axis where it is now, not where the last status saw it.
    Update(x, NowMs());
    x.moving = false;
    return 0;
}

KV_EXPORT void KvStandInReset() {
    std::lock_guard hold(S().lock);
    for (Axis& x : S().axes) x = Axis{};
    S().log.clear();
    S().polls = 0;
    S().clock = nullptr;
    S().onStatus = nullptr;
}

KV_EXPORT void KvStandInSetClock(kestrola::os::Clock* clock) {
    std::lock_guard hold(S().lock);
    // Only the pointer is kept: the clock must outlive its use here, until a reset or another
    // clock replaces it.
    S().clock = clock;
}

KV_EXPORT void KvStandInSetPosition(int32_t axis, int32_t position) {
    std::lock_guard hold(S().lock);
    if (!Valid(axis)) return;
    // Unlike Set_Motor_Position, this leaves a lost position lost.
    S().axes[axis].position = position;
    S().axes[axis].moving = false;
}

KV_EXPORT int32_t KvStandInPosition(int32_t axis) {
    std::lock_guard hold(S().lock);
    if (!Valid(axis)) return 0;
    Update(S().axes[axis], NowMs());
    // Gives the real position even while the axis reports it as lost.
    return static_cast<int32_t>(S().axes[axis].position);
}

KV_EXPORT void KvStandInLosePosition(int32_t axis, int32_t lost) {
    std::lock_guard hold(S().lock);
    if (Valid(axis)) S().axes[axis].lost = lost != 0;
}

KV_EXPORT void KvStandInSetReference(int32_t axis, int32_t on) {
    std::lock_guard hold(S().lock);
    if (Valid(axis)) S().axes[axis].atReference = on != 0;
}

KV_EXPORT void KvStandInSetStuck(int32_t axis, int32_t stuck) {
    std::lock_guard hold(S().lock);
    if (!Valid(axis)) return;
    Axis& x = S().axes[axis];
    Update(x, NowMs());
    x.stuck = stuck;
    x.from = x.position;
    x.stuckSince = NowMs();
    // The move that was held up does not resume.
    if (!stuck) x.moving = false;
}

KV_EXPORT int32_t KvStandInLog(char* text, int32_t size) {
    std::lock_guard hold(S().lock);
    const std::string& log = S().log;
    if (text && size > 0) {
        const size_t n = std::min(log.size(), static_cast<size_t>(size - 1));
        std::memcpy(text, log.data(), n);
        text[n] = 0;
    }
    // The full length tells the caller whether the text was cut: a log of 300 bytes read with size
    // 100 gives 99 bytes and the 0, and returns 300.
    return static_cast<int32_t>(log.size());
}

KV_EXPORT void KvStandInSetSwitch(int32_t axis, int32_t present, int32_t position) {
    std::lock_guard hold(S().lock);
    if (!Valid(axis)) return;
    S().axes[axis].hasSwitch = present != 0;
    // Start() reads the switch, so a move already running keeps its target.
    S().axes[axis].switchAt = position;
}

KV_EXPORT void KvStandInOnNextStatus(void (*fn)(void*), void* arg) {
    std::lock_guard hold(S().lock);
    // Replaces a callback still waiting; `arg` must stay valid until the call.
    S().onStatus = fn;
    S().onStatusArg = arg;
}

KV_EXPORT int32_t KvStandInPolls() {
    std::lock_guard hold(S().lock);
    return S().polls;
}
