/*
 * Drives the axes of a motor library that is loaded at the first request, and returns from a move
 * only when it has ended or failed. A move checks the axis, loads the library, sends the order
 * that fits the motor type and then polls the status until the axis is at rest. While it polls,
 * the positions go into the configuration, where the rest of the module reads them. One flag is
 * shared by all axes, so only a single move runs at a time. The entry points are valid only while
 * the library is open, and loading and releasing change them together.
 */
#include "motor_library.h"

#include <utility>

#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_module.h"

namespace {

// A counter below this value means that the axis does not know where it is: -100000 is lost,
// -99999 is not.
constexpr int32_t kLostBelow = -99999;

kestrola::os::Clock& ClockOf(const VQMotorHost& host) {
    return VQProcessClock(host.root, host.ctx);
}

// Without a context there is nobody to ask for a stop, so the move runs to its own end.
bool StopAsked(const VQMotorHost& host) {
    return host.ctx && host.ctx->IsStopped();
}

// The library keeps status for its 20 axes only: an order to any other axis
// would go out unchecked and its wait could never learn the end.
bool Covered(const VQMotorHost& host, int32_t axis) {
    if (axis >= 0 && axis < kLibraryAxes) return true;
    if (host.root)
        host.root->ReportError("Belcour", axis, "Motor number out of range", 0, 0, host.ctx, 0);
    return false;
}

}  // namespace

// Returns at once when the library is already open, so each entry point calls it first. A failed
// attempt leaves nothing open, and the next call tries again.
int32_t CVQMotorLibrary::Load(const VQMotorHost& host) {
    if (m_Library.isOpen()) return 0;
    const auto found = kestrola::os::DynamicLibrary::find("KVMOTR.DLL", m_Folders);
    if (found && m_Library.open(*found)) {
        m_pStatus = m_Library.function<StatusFn>("Get_Motor_Status");
        m_pSet = m_Library.function<SetFn>("Set_Motor_Position");
        m_pStep = m_Library.function<MoveFn>("Move_to_Step_Position");
        m_pLimit = m_Library.function<MoveFn>("Move_to_Limit_Position");
        m_pDcm = m_Library.function<MoveFn>("DCM_Move_to_Position");
        m_pDcs = m_Library.function<MoveFn>("DCS_Move_to_Position");
        m_pStop = m_Library.function<StopFn>("Stop_Motor");
        // A library without one of them would take an order it cannot carry
        // out as done (or never learn the end of a move): it is not used.
        const std::pair<const void*, const char*> needed[] = {
            {reinterpret_cast<const void*>(m_pStatus), "Get_Motor_Status"},
            {reinterpret_cast<const void*>(m_pSet), "Set_Motor_Position"},
            {reinterpret_cast<const void*>(m_pStep), "Move_to_Step_Position"},
            {reinterpret_cast<const void*>(m_pLimit), "Move_to_Limit_Position"},
            {reinterpret_cast<const void*>(m_pDcm), "DCM_Move_to_Position"},
            {reinterpret_cast<const void*>(m_pDcs), "DCS_Move_to_Position"},
            {reinterpret_cast<const void*>(m_pStop), "Stop_Motor"}};
        for (const auto& [entry, name] : needed) {
            if (entry) continue;
            // Closed before the report, so that no half-filled set of entry points is left behind
            // and the open test above stays meaningful.
            Release();
            if (host.root) {
                const std::string detail = found->string() + ": no " + name;
                host.root->ReportError("Can not load KVMOTR.dll", 1, detail.c_str(), 0, 0, host.ctx, 0);
            }
            return E_FAIL;
        }
        // This entry is optional: a library without it is still accepted. What it writes is
        // dropped; the arrays only give it room.
        if (auto info = m_Library.function<InfoFn>("Get_System_Information")) {
            int32_t a = 0, b = 0, c[36] = {}, d[40] = {};
            info(&a, &b, c, d);
        }
        return 0;
    }
    // The file the module's own folder would hold.
    std::filesystem::path tried = found ? *found : std::filesystem::path("KVMOTR.so");
    if (!found && !m_Folders.empty()) tried = m_Folders.front() / "KVMOTR.so";
    if (host.root)
        host.root->ReportError("Can not load KVMOTR.dll", 1, tried.string().c_str(), 0, 0, host.ctx,
                               0);
    return E_FAIL;
}

// The pointers lead into the library's code and are invalid once it is closed. Cleared, they make
// Status and Move return E_FAIL instead of calling into it.
void CVQMotorLibrary::Release() {
    m_Library.close();
    m_pStatus = nullptr;
    m_pSet = nullptr;
    m_pStep = m_pLimit = m_pDcm = m_pDcs = nullptr;
    m_pStop = nullptr;
}

int32_t CVQMotorLibrary::Status(VQMotorStatus& status) {
    // Cleared first, so that a failed read shows zeros rather than values from an earlier poll.
    status = VQMotorStatus{};
    if (!m_pStatus) return E_FAIL;
    // The library gets the address of the first motion field of each array and writes on from
    // there, so the layout of VQMotorStatus is part of the interface and must not be rearranged.
    m_pStatus(0, &status.steps[0].motion, &status.dc[0].motion, &status.spare[0].motion);
    return 0;
}

// Records the position under motor and module, where the debug page shows it; without a context
// nothing is recorded.
void CVQMotorLibrary::Store(const VQMotorHost& host, int32_t motorKey, int32_t position) {
    if (host.ctx) ConfigRoot(host.ctx)["Common"]["MotorPos"][motorKey][host.moduleKey] = position;
}

// The order is passed as the address of the record's first field and the library reads the others
// behind it, so their sequence matters.
int32_t CVQMotorLibrary::Move(MoveFn fn, int32_t axis, const VQMoveRecord& record) {
    if (!fn) return E_FAIL;
    return fn(0, axis, &record.first);
}

// Returns 0 if the axis knows its position, 1 if it was lost and negative on failure. After a 1
// the counter reads 0 although nothing has moved, so the caller has to run to the reference before
// it trusts a position.
int32_t CVQMotorLibrary::ResetLostMotorPosition(const VQMotorHost& host, int32_t axis) {
    if (!Covered(host, axis)) return E_FAIL;
    if (const int32_t r = Load(host); r < 0) return r;
    VQMotorStatus status;
    Status(status);
    if (status.steps[axis].position >= kLostBelow) return 0;
    if (m_pSet) m_pSet(0, axis, 0);
    return 1;
}

// Declares the present position to be 0; the axis does not move.
int32_t CVQMotorLibrary::ZeroMotorPosition(const VQMotorHost& host, int32_t axis) {
    if (!Covered(host, axis)) return E_FAIL;
    if (const int32_t r = Load(host); r < 0) return r;
    if (m_pSet) m_pSet(0, axis, 0);
    return 0;
}

// Sends one order and blocks until Wait has seen its end. Type 0 is a step motor, types 1 and 2 go
// to the two DC entry points.
int32_t CVQMotorLibrary::MoveLibraryMotor(const VQMotorHost& host, int32_t motorKey, int32_t type,
                                          int32_t target, int32_t axis, int32_t speed,
                                          int32_t accel) {
    if (!Covered(host, axis)) return E_FAIL;
    if (const int32_t r = Load(host); r < 0) return r;
    if (type < 0 || type > 2) return E_FAIL;
    // The wait runs no second move: one would be nested in it (or race it).
    bool idle = false;
    if (!m_bWaiting.compare_exchange_strong(idle, true)) return E_FAIL;
    // Clears the flag on every way out. It is created only after the exchange succeeded, so a
    // refused call does not clear the flag of the move still running.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{m_bWaiting};
    if (type == 1) {
        Move(m_pDcm, axis, {0, target, 1000});
    } else if (type == 2) {
        Move(m_pDcs, axis, {0, target, 1000});
    } else {
        const bool filterB = motorKey == static_cast<int32_t>(GetHash("FilterB"));
        // A negative target sends a filter wheel to its limit instead of to a step position, and
        // that place becomes its 0. Axis 3 is recognised by its number, the second wheel by its
        // name, as its axis would otherwise count as a far one.
        if ((axis == 3 || filterB) && target < 0) {
            Move(m_pLimit, axis, {filterB ? 1 : 0, accel, speed});
            ZeroMotorPosition(host, axis);
            Store(host, motorKey, 0);
        } else {
            // The far axes take the order only when it is repeated.
            const int n = static_cast<uint32_t>(axis) > 3 && !filterB ? 14 : 1;
            for (int i = 0; i < n; ++i) Move(m_pStep, axis, {target, accel, speed});
        }
    }
    return Wait(host, motorKey, type, target, axis);
}

// Polls until the axis rests, and returns E_FAIL after a stall, after a stop that did not take
// effect in time or at the overall deadline.
int32_t CVQMotorLibrary::Wait(const VQMotorHost& host, int32_t motorKey, int32_t type,
                              int32_t target, int32_t axis) {
    using Clock = kestrola::os::Clock;
    Clock& clock = ClockOf(host);
    const Clock::time_point start = clock.now();
    const Clock::time_point dcEnd = start + kDc;
    const Clock::time_point overall = start + kOverall;
    Clock::time_point stall{}, stopEnd{};
    // stallSet makes the first poll start the stall timer. Without it an axis resting at 0 would
    // match the initial value of previous and count as stalled at once.
    bool stallSet = false, stopSent = false, reported = false;
    int32_t previous = 0;
    // The stop goes out once, and the time allowed for it is fixed then; later calls do not extend
    // it.
    auto stop = [&](Clock::time_point now) {
        if (stopSent) return;
        stopSent = true;
        stopEnd = now + kAfterStop;
        if (m_pStop) m_pStop(0, axis);
    };
    for (;;) {
        VQMotorStatus status;
        Status(status);
        const Clock::time_point now = clock.now();
        int32_t moving = 0;
        if (type == 0) {
            const VQStepStatus& s = status.steps[axis];
            moving = s.motion;
            Store(host, motorKey, s.position);
            // While the position stays the same, the stall deadline stands; any change moves it
            // on. A slow motor is thus not taken for a stalled one as long as it advances between
            // deadlines.
            if (s.position == previous && stallSet) {
                if (now > stall && !reported) {
                    // Stalled while it claims to move: reported once, and stopped.
                    reported = true;
                    const CVQVar name = ConfigRoot(
                        host.ctx)["Hardware"]["Motors"][motorKey][host.moduleKey]["Name"];
                    if (host.root)
                        host.root->ReportError("Motor timeout", axis,
                                               host.ctx ? name.GetString().c_str() : "", 0, 0,
                                               host.ctx, 0);
                    stop(now);
                }
            } else {
                stall = now + kStall;
                stallSet = true;
            }
            previous = s.position;
            // On a run towards the reference the switch defines the zero, so the counter is reset
            // and the position stored just above is replaced by 0.
            if (s.reference == 1 && target < 0) {
                if (m_pSet) m_pSet(0, axis, 0);
                Store(host, motorKey, 0);
            }
            if (StopAsked(host)) stop(now);
        } else if (type == 1) {
            // A DC motor still reported as moving after its time limit is taken as finished, not
            // as failed. No position is read for it, so the target is recorded.
            moving = now > dcEnd ? 0 : status.dc[axis].motion;
            Store(host, motorKey, target);
        } else if (type == 2) {
            // Type 2 reports no motion: moving stays 0 and the loop ends in its first pass.
            Store(host, motorKey, target);
        }
        // Only the two lowest bits mean motion. The test comes before the time limits, so an axis
        // that halts in time after a requested stop returns 0, while a reported stall still fails.
        if (!(moving & 3)) return reported ? E_FAIL : 0;
        if (stopSent && now >= stopEnd) return E_FAIL;
        // The last limit for any move, even one whose position keeps changing; the axis is told to
        // stop before the wait is given up.
        if (now >= overall) {
            stop(now);
            return E_FAIL;
        }
        clock.sleepFor(kPoll);
    }
}
