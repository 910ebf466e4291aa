// KESTO fast mapping on the scan mirror: each map line is written into the
// card as a list of points (pixel mode, or jumps with laser-on delays for
// long dwells); lists 1 and 2 alternate so the card runs one while the next
// is written. Runs hold the stage's lock, so a spot drawing never writes into
// a list being scanned, and every wait for the card ends at a deadline: the
// time the list it runs takes, and 30 s more.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "rtc4_card.h"
#include "sdk/vq_clock.h"
#include "tandrel.h"

namespace {

constexpr int32_t kDelayPiece = 50000;
constexpr auto kCardLimit = std::chrono::seconds(30);

// A card coordinate: truncated toward zero and held to the card's field
// (held before the conversion, which is undefined beyond the int range).
int Clamp(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -32767.0, 32767.0));
}

// A set-up value a line can be drawn with: a number, and for the dwell no
// more ticks than the card's delay counts hold.
bool Usable(double delay, double step) {
    return std::fabs(100.0 * 1000.0 * delay) < 9.0e18 && std::isfinite(step);
}

void Delay(int64_t ticks) {
    for (; ticks > kDelayPiece; ticks -= kDelayPiece) Rtc4().long_delay(kDelayPiece);
    if (ticks > 0) Rtc4().long_delay(static_cast<int>(ticks));
}

}  // namespace

bool CVQStage::WaitIdle(CVQStatus* ctx, double listTicks) {
    kestrola::os::Clock& clock = VQProcessClock(TandrelModule().Root(), ctx);
    // A tick is 10 us (a dwell of D ms is 100 D ticks); held to about three
    // years so the deadline stays within the clock.
    const double seconds = std::clamp(listTicks * 1e-5, 0.0, 1e8);
    const auto deadline = clock.now() + kCardLimit +
                          std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    for (;;) {
        uint16_t status = 0, position = 0;
        Rtc4().get_status(&status, &position);
        if (status == 0) return true;
        if (clock.now() >= deadline) {
            TandrelModule().Root()->ReportError("Tandrel", 2, "The scan card does not finish its list",
                                               0, 0, ctx, 0);
            return false;
        }
        clock.sleepFor(std::chrono::milliseconds(1));
    }
}

int32_t CVQStage::FastMap(int32_t mode, int32_t count, CVQStatus* ctx, double delay, double* step) {
    if (cardState == -1) return E_FAIL;
    if (mode < 4) {
        if (!Usable(delay, *step)) return E_FAIL;
        dwell = 1000 * delay;
        lineAxis = mode & 1;
        lineStep = *step;
        pointsPerLine = count < INT32_MAX ? count + 1 : count;
        DrawSpot(0, 0, 0, 0, 0, 0, ctx);
        return 0;
    }
    if (mode == 8 || mode == 9) {
        double fx = 1, fy = 1;
        GetScanScale(ctx, &fx, &fy);
        *step = 1 / (mode == 8 ? fx : fy);
        return 0;
    }
    if (mode == 7 && !std::isfinite(*step)) return E_FAIL;
    if (mode == 4 || mode == 7) return RunLines(mode, count, ctx, *step);
    return 0;
}

int32_t CVQStage::RunLines(int32_t mode, int32_t count, CVQStatus* ctx, double between) {
    std::lock_guard guard(lock);
    if (cardState == 0 && LoadScanCard(ctx) != 0) return E_FAIL;
    cardState = 1;
    const VQRtc4Calls& card = Rtc4();
    card.stop_execution();
    const int32_t lines = mode == 4 ? 1 : count;
    const int32_t n = pointsPerLine;
    if (mode == 7 && (count < 1 || n < 2)) return E_FAIL;
    int axis = lineAxis;
    double start[2] = {static_cast<double>(offsetX), static_cast<double>(offsetY)};
    double delta[2] = {0, 0};
    delta[axis] = -lineStep;
    delta[1 - axis] = mode == 7 ? -between : 0;
    const int32_t flags = TandrelDevice(ctx)["MacroFlags"];
    if (flags & 2) start[0] = -start[0], delta[0] = -delta[0];
    if (flags & 4) start[1] = -start[1], delta[1] = -delta[1];
    if (flags & 1) std::swap(start[0], start[1]), std::swap(delta[0], delta[1]), axis ^= 1;
    double fx = 1, fy = 1;
    GetScanScale(ctx, &fx, &fy);
    start[0] *= fx * 0.1, delta[0] *= fx;
    start[1] *= fy * 0.1, delta[1] *= fy;
    const CVQVar speedNode = TandrelDevice(ctx)["MacroSpeed"];
    const double speed = speedNode.SetDefault(1000).Get(1000.0);
    const auto h = static_cast<int64_t>(100 * dwell + 0.49);
    int64_t ticks = h - 1;
    card.set_start_list(1);
    card.set_jump_speed(speed);
    if (mode == 4) {
        card.laser_on_list(1);
        Delay(ticks + 5000);
    }
    const bool pixels = h <= kDelayPiece;
    if (pixels) ticks = std::max<int64_t>(h, 1);
    else if (speed > 0)  // the time a jump of one step takes; none without a speed
        ticks = std::max<int64_t>(
            ticks, static_cast<int64_t>(std::min(std::fabs(delta[axis]) * 100 / speed, 9.0e18)));
    // The longest list of the run: a line with the lead-in or the trailing
    // pulses. Each wait for the card allows that much beyond its limit.
    const double listTicks = static_cast<double>(n) * static_cast<double>(ticks) +
                             (mode == 4 ? std::max<double>(h + 4999, 0) : 33.0 * ticks);
    int list = 1;
    const int other = 1 - axis;
    for (int32_t k = 0; k < lines; ++k) {
        int first[2];
        first[axis] = Clamp(start[axis]);
        first[other] = Clamp(start[other] + k * delta[other]);
        if (pixels) {
            card.jump_abs(first[0], first[1]);
            card.set_pixel_line(1, static_cast<int>(ticks), axis == 0 ? delta[0] : 0.0,
                                axis == 1 ? delta[1] : 0.0);
            for (int32_t j = 0; j < n; ++j) card.set_pixel(40, 0, 0);
        } else {
            for (int32_t j = 0; j < n; ++j) {
                // Stepped from the line's first point as the card holds it,
                // as the pixel mode steps.
                int p[2] = {first[0], first[1]};
                p[axis] = Clamp(first[axis] + j * delta[axis]);
                card.jump_abs(p[0], p[1]);
                card.laser_on_list(1);
                Delay(ticks);
            }
        }
        if (k + 1 < lines) {
            card.set_end_of_list();
            if (!WaitIdle(ctx, listTicks)) return E_FAIL;
            card.execute_list(list);
            list = 3 - list;
            card.set_start_list(list);
            card.set_jump_speed(speedNode.Get(1000.0));
        }
    }
    if (mode == 7) {
        for (int i = 0; i < 33; ++i) {
            card.laser_on_list(1);
            Delay(ticks);
        }
        if (!WaitIdle(ctx, listTicks)) return E_FAIL;
    }
    card.set_end_of_list();
    card.execute_list(list);  // the list written last (list 1 for an odd number of lines)
    VQPause(TandrelModule().Root(), 15, ctx);
    return WaitIdle(ctx, listTicks) ? 0 : E_FAIL;
}
