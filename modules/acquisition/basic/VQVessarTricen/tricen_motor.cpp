// The "Motor" hook of the microscope spectrometer: the move of a motor on
// its board, the laser shutter closed around a filter move, and the wait for
// the settle deadline of the motors moved. The selectors that stand for
// light paths, the microscope, the polarisation modules and the edge-filter
// mounts are not handled here yet: they move as plain motors.

#include <algorithm>

#include "sdk/vq_clock.h"
#include "tricen.h"

namespace {

constexpr uint32_t kLastStep = 0x8000000;

}  // namespace

int32_t CVQInstrument::MotorHook(int32_t k, int32_t target, CVQStatus* ctx) {
    const int32_t r = DispatchMotor(k, target, ctx);
    kestrola::os::Clock& clock = VQProcessClock(Root(), ctx);
    while (clock.now() < deadline && !(ctx && ctx->IsStopped()))
        clock.sleepFor(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(100),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now())));
    return r;
}

int32_t CVQInstrument::DispatchMotor(int32_t k, int32_t v, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    if (!entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1)) return 0;
    const int32_t laserShutter = Hash("LaserShutter");
    if (k == Hash("Filter")) {
        // The laser shutter closes for a filter move and reopens after its last step.
        const int32_t s = Pos(ctx, laserShutter);
        if (s != 0) {
            DispatchMotor(laserShutter, 0, ctx);
            Pos(ctx, laserShutter) = 0;
            shutterMemory = s;
        }
    } else {
        shutterMemory = 0;
    }
    if (k == 0) return 0;
    const int32_t result = MoveOnElectronics(k, v, entry["Card"], entry["Type"], entry["Addr"], entry["Speed"],
                                             entry["Accel"], ctx);
    if (shutterMemory != 0) {
        int32_t flags = 0;
        Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(k)), ctx, 0x2001000, &flags, nullptr);
        if (flags & kLastStep) {
            const int32_t s = shutterMemory;
            DispatchMotor(laserShutter, s, ctx);
            Pos(ctx, laserShutter) = s;
            shutterMemory = 0;
        }
    }
    // A board that cannot be reached fails the move, so the motor service
    // keeps the old position.
    return result < 0 ? result : 0;
}
