// "Autofocus": the Z services, the focus scan with its coarse and linear
// passes, the spectral measure and the focus-curve record. Whatever way a
// run ends, Z, the laser shutter, the spectrometer and the live video are
// put back as the run found them (or Z where the run was meant to leave it).

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "accessory.h"
#include "focus_measures.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

// Carries out the Z services and finds the focus by stepping Z and measuring a signal at each
// stop. Run turns mode, type and stored parameters into a kind of measure, answers the plain Z
// requests itself and passes modes 0 and 2 to Autofocus. That scans in one or two passes, has each
// curve evaluated for its best Z and may record it into documents. The spectral measure can shift
// the spectrometer on the way, and a Scan object carries its old position to the common finish,
// where the devices are put back.
IVQRoot* Root() {
    return g_Accessory.Root();
}
CVQVar Params(const CVQStatus* ctx) {
    return ParamRoot(ctx)["Params"]["VQAccessory"];
}

// Kinds count from 0 while the Type argument of the service counts from 1, so type 2 asks for the
// spectral measure. Kind 3 leaves the search to the focus controller.
constexpr int32_t kReflection = 0, kSpectral = 1, kVideo = 2, kControllerSearch = 3;
// The most points of one pass: what the count holds.
constexpr double kMostPoints = 2147483647.0;

void ReportControllerError(int32_t code, CVQStatus* ctx) {
    const std::string error = TakeFocusError();
    if (!error.empty()) Root()->ReportError("Pifoc", 1, error.c_str(), code, 0, ctx, 0);
}

// The sequencer's size first, then the spectrum into the buffer (resized,
// the new part zeroed); sizeX becomes the points delivered when fewer came.
// False, reported, for a size no detector delivers: its buffer would throw
// or take gigabytes on this thread.
bool AcquireSpectrum(int32_t& sizeX, int32_t& sizeY, std::vector<float>& buffer, double expo, CVQStatus* ctx) {
    {
        CVQParList sizes("Mode", CVQPar(2048), "SizeX", CVQPar::ByPointer(VQ_INT, &sizeX), "SizeY",
                         CVQPar::ByPointer(VQ_INT, &sizeY));
        Root()->CallModule("VQAcquisition", "GetData", &sizes, ctx, 0);
    }
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the test.
    if (sizeX < 0 || sizeY < 0 || int64_t{sizeX} * std::max(sizeY, 1) > VQG_MOST_PIXELS) {
        const std::string text = "The spectrum size " + std::to_string(sizeX) + " x " + std::to_string(sizeY) +
                                 " is beyond any detector (at most " + std::to_string(VQG_MOST_PIXELS) +
                                 " points): no spectrum is acquired and Z goes back";
        Root()->ReportError("Autofocus", 4, text.c_str(), 0, 0, ctx, 0);
        return false;
    }
    // A height of 0 counts as one line, so 1024 x 0 gives a buffer of 1024 values.
    sizeY = std::max(sizeY, 1);
    buffer.resize(static_cast<size_t>(sizeX) * static_cast<size_t>(sizeY), 0.0f);
    if (sizeX > 0) {
        double e = expo;
        // The module gets copies of the size to write to, so an answer larger than the buffer
        // cannot widen what the caller reads.
        int32_t x = sizeX, y = sizeY;
        CVQParList acquire("Mode", CVQPar(2048), "Expo", CVQPar(e), "pBuff", CVQPar(static_cast<void*>(buffer.data())),
                           "SizeX", CVQPar::ByPointer(VQ_INT, &x), "SizeY", CVQPar::ByPointer(VQ_INT, &y));
        Root()->CallModule("VQAcquisition", "GetData", &acquire, ctx, 0);
        // Fewer points delivered are measured as such; more than the buffer
        // was made for are not there to read.
        if (x >= 0 && x < sizeX) sizeX = x;
    }
    return true;
}

}  // namespace

// What one run keeps from point to point: the spectrum buffer, reused for each measure, and the
// spectrometer position to return to. spectroRestore has a meaning only once spectroMoved is set.
struct CVQAutofocus::Scan {
    int32_t kind = 0;
    double spectroRestore = 0;
    bool spectroMoved = false;
    std::vector<float> spectrum;
};

// The selector gives the index of the accessory motor, -1 when none is stored, and the first entry
// of that motor's MotorPos is the position. Skip uses it to pick the record of the accessory in
// place.
int32_t CVQAutofocus::AccessoryPosition(const CVQStatus* ctx) const {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t s = config["Hardware"]["Selectors"]["Accessory"].Get(-1);
    return config["Common"]["MotorPos"][s][0];
}

int32_t CVQAutofocus::Skip(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"]["Accessory"][AccessoryPosition(ctx)]["Skip"];
}

// The controller flag must be the same for reading and moving, as the two branches ask different
// devices for Z. Run and Autofocus derive it by the same rule.
double CVQAutofocus::CurrentZ(bool controller, CVQStatus* ctx) {
    if (controller) return FocusControl(4, 0, ctx);
    return Root()->MoveMotor("Z", ctx, 0, nullptr, nullptr);
}

void CVQAutofocus::MoveZ(bool controller, double z, CVQStatus* ctx) {
    if (controller) FocusControl(3, z, ctx);
    else Root()->MoveStage("Z", z, ctx, 0, nullptr, 0, 0, 0);
}

// Modes 0 and 2 focus, 1 keeps the present Z, 4 returns to the kept one, 3 moves to *z, 5 reads Z
// and 6 reads the reflection; any other mode fails. With type 0 the measure comes from the stored
// parameters.
int32_t CVQAutofocus::Run(double* z, int32_t mode, int32_t type, CVQStatus* ctx) {
    // While the diode source is still -1 one reading is made first, because the controller test
    // further down depends on that field.
    if (m_nDiodeSource.load() == -1) ReadReflection(ctx, -1);
    const CVQVar params = Params(ctx);
    const int32_t skipBit = (Skip(ctx) & 0x10) ? 1 : 0;
    // With bit 0x10 of Skip the panel's list has no reflection entry, so a stored index is one too
    // low: index 0 then means kind 1, spectral. An explicit type is not shifted.
    int32_t kind = type >= 1 ? type - 1 : static_cast<int32_t>(params["Type"]) + skipBit;
    bool surface = false;
    int32_t surfaceMode = 0;
    // With a topography the stored Mode replaces Type. 0 and 1 are the surface entries; from 2 on
    // the plain measures follow, so Mode 3 without the skip bit gives 3 - 2 = 1, spectral. An
    // explicit type bypasses this.
    if ((mode == 0 || mode == 2) && type == 0 && FindTopography(ctx) != 0) {
        surfaceMode = params["Mode"];
        if (surfaceMode <= 0) {
            kind = skipBit;
            surface = true;
        } else if (surfaceMode == 1) {
            kind = kSpectral;
            surface = true;
        } else {
            kind = surfaceMode - 2 + skipBit;
        }
    }
    const bool controller = kind == kControllerSearch && m_nDiodeSource.load() != 1;
    switch (mode) {
        case 1:
            m_dKeptZ = CurrentZ(controller, ctx);
            // Besides serving mode 4, a kept Z becomes the centre of later scans until mode 4
            // clears the flag.
            m_nZKept = 1;
            return 0;
        case 3: MoveZ(controller, z ? *z : 0.0, ctx); return 0;
        case 4:
            if (!m_nZKept) return E_FAIL;
            // One keep allows one return: a second mode 4 without a new mode 1 fails.
            m_nZKept = 0;
            MoveZ(controller, m_dKeptZ, ctx);
            return 0;
        case 5:
            if (z) *z = CurrentZ(controller, ctx);
            return 0;
        case 6:
            if (z) *z = ReadReflection(ctx, -1);
            return 0;
        case 0:
        case 2: return Autofocus(z, mode, kind, surface, surfaceMode, ctx);
        default: return E_FAIL;
    }
}

// Mode 0 leaves Z at the focus plus the offset; mode 2 reports that position but returns Z to
// where it stood. A stopped or failed scan ends at the entry Z in both modes.
int32_t CVQAutofocus::Autofocus(double* z, int32_t mode, int32_t kind, bool surface, int32_t surfaceMode,
                                CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    const bool controller = kind == kControllerSearch && m_nDiodeSource.load() != 1;
    const double entryZ = CurrentZ(controller, ctx);
    const double offset = params["OffsetAF"].Get(0.0);
    // The scan is centred on the kept Z if there is one, yet what a stop or failure restores is
    // entryZ, the position at the call.
    double start = m_nZKept ? m_dKeptZ : entryZ;
    if (surface) {
        // Below 0 is the surface mode, as the measure was chosen for it.
        const int32_t done = SurfaceFollowUp(start, offset, surfaceMode <= 0 ? mode : -1, z, ctx);
        // Any result but 1 ends the run here, before the shutter or the running flag has been
        // touched.
        if (done != 1) return done;
    }
    // The shutter: closed for the video measure, open for the others.
    const bool wasOpen = Root()->MoveMotor("LaserShutter", ctx, 0, nullptr, nullptr) != 0;
    const bool wantOpen = kind != kVideo;
    if (kind == kVideo) VideoFocus(ctx, 1);
    const bool shutterMoved = wasOpen != wantOpen;
    if (shutterMoved) Root()->MoveStage("LaserShutter", wantOpen ? 1 : 0, ctx, 0, nullptr, 0, 0, 0);
    // Cleared on both ways out below; a new early return after this line must clear it and restore
    // the shutter too.
    m_nRunning = 1;
    // The status is a parameter because the finish of a scan uses a copy that is not stopped,
    // while the controller branch passes its own.
    auto restoreShutter = [&](CVQStatus* status) {
        if (shutterMoved) Root()->MoveStage("LaserShutter", wasOpen ? 1 : 0, status, 0, nullptr, 0, 0, 0);
    };
    if (controller) {
        // The controller searches by itself and returns the Z it found; no curve is measured or
        // recorded. With 12.5 found and an offset of 0.5, *z becomes 13. The extra move is needed
        // only for an offset that is not 0.
        const double found = FocusControl(2, entryZ, ctx);
        if (z) *z = found + offset;
        if (mode == 2) FocusControl(3, entryZ, ctx);
        else if (offset != 0) FocusControl(3, found + offset, ctx);
        restoreShutter(ctx);
        ReportControllerError(386, ctx);
        m_nRunning = 0;
        return 0;
    }

    Scan scan;
    scan.kind = kind;
    double step = params["Step"].Get(0.0);
    if (step == 0) step = 1;
    // From and To are relative to the start: a start of 100 with -10 and 10 scans 90 to 110.
    double lower = start + params["From"].Get(0.0), upper = start + params["To"].Get(0.0);
    // The step takes the direction of the range. From 10 to -10 with step 1 gives 1 * -20 < 0, so
    // the step becomes -1, and later comparisons are multiplied by step to hold both ways.
    if (step * (upper - lower) < 0) step = -step;
    bool stopped = false;
    bool failed = false;
    double best = start;
    double previous = 0;
    // A failed spectrum is signalled through the failed flag while the returned number is just the
    // previous value, so the flag has to be tested after each call.
    auto measure = [&]() -> double {
        switch (kind) {
            case kReflection: previous = ReadReflection(ctx, -1); break;
            case kSpectral:
                if (const std::optional<double> value = SpectralMeasure(scan, ctx)) previous = *value;
                else failed = true;
                break;
            case kVideo: previous = VideoFocus(ctx, 0); break;
            default: break;
        }
        return previous;
    };
    bool coarse = true;
    // The first pass covers the asked range, with growing strides if it is long; the second covers
    // only the part that the evaluation of the first left between its two limits.
    for (int32_t pass = 1; pass <= 2 && !stopped && !failed; ++pass) {
        // A range that is no number, or more steps than a count holds, is no
        // scan: Z goes back to the entry Z.
        const double count = std::trunc((upper - lower) / step + 1.5);
        // Written as a negated comparison so that a NaN count is refused as well, before the cast
        // to int32_t.
        if (!(count < kMostPoints)) {
            Root()->ReportError("Autofocus", 3, "The focus scan has no usable range or step: Z goes back", 0, 0,
                                ctx, 0);
            failed = true;
            break;
        }
        // At least three points, and an odd number so that one lies on the centre: 4 becomes 5.
        int32_t n = static_cast<int32_t>(std::max(count, 3.0)) | 1;
        std::vector<double> values, positions;
        try {
            values.assign(static_cast<size_t>(n), 0.0);
            positions.assign(static_cast<size_t>(n), 0.0);
        } catch (const std::bad_alloc&) {
            Root()->ReportError("Autofocus", 3, "The focus scan has too many points: Z goes back", 0, 0, ctx, 0);
            failed = true;
            break;
        }
        const double centre = (lower + upper) / 2;
        // The limits are laid out anew around the centre to fit the odd count. A range of 0 to 3
        // with step 1 has 5 points and runs from -0.5 to 3.5.
        lower = centre - (n / 2) * step;
        upper = centre + (n / 2) * step;
        // Only a first pass of more than 20 points uses growing strides; it is then followed by a
        // linear one.
        const bool adaptive = pass == 1 && n > 20;
        coarse = adaptive;
        double bestValue = 0, bestPosition = entryZ, factor = 3.0, position = 0;
        int32_t index = 0, measured = 0;
        if (adaptive) {
            if (ctx->IsStopped()) {
                stopped = true;
                break;
            }
            // The reference signal is taken where Z stands, without a move and outside the curve.
            // Index -1 makes the loop move to lower before its first recorded point.
            bestValue = measure();
            if (failed) break;
            index = -1;
        } else {
            position = lower;
            positions[0] = position;
            Root()->MoveStage("Z", position, ctx, 0, nullptr, 0, 0, 0);
        }
        for (;;) {
            if (ctx->IsStopped()) {
                stopped = true;
                break;
            }
            if (index >= 0) {
                values[static_cast<size_t>(index)] = measure();
                if (failed) break;
                // Counts the points really measured. A pass with growing strides fills only the
                // front of the arrays, and the zeros behind must not reach the evaluation.
                measured = index + 1;
                if (index + 1 >= n || step * (position - upper) >= 0) break;
            }
            const int32_t next = index + 1;
            // Computed from lower each time rather than added up, so rounding errors do not gather
            // over a long linear pass.
            double target = lower + step * next;
            if (adaptive && index >= 0) {
                double v = values[static_cast<size_t>(index)];
                // The strides divide by v, so zero and negative signals count as 1 here; the
                // stored curve keeps the real value.
                if (v <= 0) v = 1;
                if (v > bestValue) {
                    bestValue = v;
                    bestPosition = position;
                    // While the signal rises the stride shrinks to two steps: a factor of 3 gives
                    // 0.2 * 11 = 2.2, then 0.2 * 10 = 2, where it stays.
                    factor = 0.2 * std::trunc(factor + 8);
                } else {
                    // Away from the best point the stride may grow with distance and signal loss.
                    // At 20 steps distance the limit is 6, held to 4; with a fifth of the best
                    // signal t is 4, and a factor of 3 becomes 0.2 * trunc(19.3) = 3.8. It levels
                    // off at 4 steps. As t never drops below 2, strides stay at two steps or more
                    // and the points fit the arrays.
                    const double limit = std::clamp(std::fabs((position - bestPosition) * 0.3 / step), 2.0, 4.0);
                    const double t = std::min(bestValue / v + 1, limit);
                    factor = 0.2 * std::trunc(4 * t + factor + 0.3);
                }
                target = position + step * factor;
                // The pass ends when the next stride would overshoot, so the far limit itself may
                // stay unmeasured.
                if (step * (target - upper) > 0) break;
            }
            position = target;
            positions[static_cast<size_t>(next)] = position;
            Root()->MoveStage("Z", position, ctx, 0, nullptr, 0, 0, 0);
            index = next;
        }
        if (stopped || failed || measured == 0) break;
        double maximum = 0, left = lower, right = upper;
        if (EvaluateFocusCurve(&maximum, values.data(), positions.data(), &best, &left, &right, measured) != 0) {
            Root()->ReportError("Autofocus", 2, "The focus signal is not a number: Z goes back", 0, 0, ctx, 0);
            failed = true;
            break;
        }
        bool again = coarse;
        // The peak is handed to the diode reader as a level, as AGC does with its reading. An
        // answer other than 0 asks for a second pass even if the first was already linear.
        if (kind == kReflection && ReadReflection(ctx, maximum) != 0) again = true;
        const int32_t profile = CurrentRoot(ctx)["Widgets"]["VQAccessory"]["Profile"];
        // Bit 0x400 of the Profile node turns recording off. A record that cannot be written fails
        // the run, and Z then goes back to the entry Z.
        if (!(profile & 0x400) &&
            RecordProfile(pass == 1 ? 1 : 0, measured, values.data(), positions.data(), best, ctx) != 0)
            failed = true;
        if (!again) break;
        // The two limits may come in either order. They are sorted and then turned to the
        // direction of the step, since lower is where the next pass starts; equal limits leave
        // nothing to scan.
        lower = std::min(left, right);
        upper = std::max(left, right);
        if (step < 0) std::swap(lower, upper);
        if (lower == upper) break;
    }

    // The finish, on every path: the measure's own devices, the shutter, Z
    // and the spectrometer go back. After a stop the moves are made under a
    // status that is not stopped, or the motor service would not make them.
    CVQStatus calm = *ctx;
    calm.m_nStopMask = 0;
    if (kind == kSpectral) {
        CVQParList run("Mode", CVQPar(1));
        Root()->CallModule("Detector", "Run", &run, &calm, VQM_NAME_IS_SELECTOR);
    }
    if (kind == kVideo) VideoFocus(&calm, -1);
    restoreShutter(&calm);
    // For a stop or failure the offset is left out as well, so the value returned through z is the
    // plain entry Z.
    const double final = (stopped || failed) ? entryZ : best + offset;
    // A stopped run still hands the stage its final position (the entry Z);
    // a failed one hands it nothing.
    if (mode == 2 && !failed) {
        CVQParList kesto("Mode", CVQPar(5), "Step", CVQPar(final));
        Root()->CallModule("StageXY", "KESTO", &kesto, &calm, VQM_NAME_IS_SELECTOR);
        Root()->MoveStage("Z", entryZ, &calm, 0, nullptr, 0, 0, 0);
    } else {
        Root()->MoveStage("Z", final, &calm, 0, nullptr, 0, 0, 0);
    }
    if (z) *z = final;
    // The flag 1 matches the one used when this position was read; PlaceSpectralWindow reads and
    // moves with 0. The pairs must stay alike.
    if (scan.spectroMoved) Root()->MoveStage("Spectro", scan.spectroRestore, &calm, 1, nullptr, 0, 0, 0);
    ReportControllerError(386, ctx);
    m_nRunning = 0;
    // A stop counts as success; only a failure gives an error code.
    return failed ? E_FAIL : 0;
}

// One spectrum reduced to one number: the sum over the chosen points, or their spread about the
// mean. No value means the spectrum could not be taken, and the scan gives up.
std::optional<double> CVQAutofocus::SpectralMeasure(Scan& scan, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    const double expo = params["Expo"].SetDefault(0.3).Get(0.3);
    // The detector module's key; a damaged stored value names none, and no
    // other module's parameters are written in its place.
    const int32_t detector = VQNameKeyOf(Root()->MoveMotor("Detector", ctx, 0, nullptr, nullptr));
    if (detector != 0) ParamRoot(ctx)["Params"][detector]["Expo"] = expo;
    int32_t sizeX = 0, sizeY = 0;
    if (!AcquireSpectrum(sizeX, sizeY, scan.spectrum, expo, ctx)) return std::nullopt;
    const int32_t spMode = params["SpMode"];
    // With no points last is -1, the summing loop does not run and the result is 0.
    int32_t first = 0, last = sizeX - 1;
    // Bit 1 of SpMode limits the measure to SpFrom to SpTo; without it the whole first line
    // counts.
    if ((spMode & 1) && sizeX > 1) {
        const CVQVar info = CurrentRoot(ctx)["Info"];
        const std::string unit = info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
        const double a = Root()->ConvertUnits(params["Unit"]["SpFrom"].Get(0.0), unit.c_str(), "nm", nullptr, nullptr,
                                              0, nullptr, 0, 0);
        const double b = Root()->ConvertUnits(params["Unit"]["SpTo"].Get(0.0), unit.c_str(), "nm", nullptr, nullptr,
                                              0, nullptr, 0, 0);
        bool found = false;
        // The first attempt uses the spectrometer as it stands, the second follows a move made by
        // PlaceSpectralWindow. The axis is computed anew each time because it changes with the
        // position.
        for (int32_t attempt = 0; attempt < 2 && !found; ++attempt) {
            std::vector<float> axis(static_cast<size_t>(sizeX), 0.0f);
            Root()->ComputeSpectralAxis(axis.data(), sizeX, nullptr, "nm", nullptr, 0, nullptr);
            const int32_t i = Root()->FindNearest(axis.data(), sizeX, a);
            const int32_t j = Root()->FindNearest(axis.data(), sizeX, b);
            first = std::min(i, j);
            last = std::max(i, j);
            // A range off the detector has both limits nearest to the same end. With 1024 points
            // that is 0 and 0, or 1023 and 1023, and both are refused here.
            if (last > 0 && first < sizeX - 1) {
                found = true;
                break;
            }
            // The position before the first move is the one the run puts
            // back: a later one is a window this run placed.
            if (!scan.spectroMoved) scan.spectroRestore = Root()->MoveMotor("Spectro", ctx, 1, nullptr, nullptr);
            scan.spectroMoved = true;
            if (attempt == 1 || PlaceSpectralWindow(a, b, ctx) != 0) break;
        }
        // If the range cannot be brought onto the detector, the whole line is measured instead of
        // failing the scan.
        if (!found) {
            first = 0;
            last = sizeX - 1;
        }
    }
    double sum = 0, squares = 0;
    for (int32_t k = first; k <= last && k < sizeX; ++k) {
        const double v = scan.spectrum[static_cast<size_t>(k)];
        sum += v;
        squares += v * v;
    }
    // Bit 2 removes the base: this is the sum of squared deviations from the mean. Values 1, 2, 3
    // give 14 - 36 / 3 = 2, while a flat 5, 5, 5 gives 0. With fewer than three points the plain
    // sum is used.
    if ((spMode & 2) && first + 1 < last) return squares - sum * sum / (last - first + 1);
    return sum;
}

// Looks for a spectrometer position whose window reaches the range a to b, by halving an interval
// of trial positions. The motor moves once, at the end, and 0 is returned only then; other results
// tell the caller that nothing was moved.
int32_t CVQAutofocus::PlaceSpectralWindow(double a, double b, CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    // A damaged stored value names no device rather than an undefined one.
    const int32_t instrument =
        VQClampToInt32(Root()->MoveMotor("Instrument", ctx, 0, nullptr, nullptr));
    const CVQVar security = config["Hardware"]["Devices"][instrument]["Security"];
    if (a > b) std::swap(a, b);
    if (static_cast<int32_t>(security["Mode"]) & 1) {
        const double laser = Root()->MoveMotor("Laser", ctx, 0, nullptr, nullptr);
        // The laser guard band is checked before any trial, so a refused range leaves the
        // spectrometer where it is.
        if (!ClearOfGuardBand(a, b, laser, security["Limits"].Get(0.0))) return E_FAIL;
    }
    // Asking for an axis of two points yields just the two ends of the window at a trial position.
    // They are sorted because the axis may run either way.
    auto window = [&](double position, double& lo, double& hi) {
        float pair[2] = {0, 0};
        double centre = position;
        const int32_t r = Root()->ComputeSpectralAxis(pair, 2, &centre, "nm", nullptr, 0, nullptr);
        lo = std::min(pair[0], pair[1]);
        hi = std::max(pair[0], pair[1]);
        return r;
    };
    const double p = Root()->MoveMotor("Spectro", ctx, 0, nullptr, nullptr);
    double lo = 0, hi = 0;
    if (int32_t r = window(p, lo, hi); r < 0) return r;
    // The window already lies inside the range, so a move would gain nothing.
    if (lo >= a && hi <= b) return E_FAIL;
    const double k = b - 0.1, aa = a + 0.1;
    double low = 0, high = 0;
    // A window starting above a has to go down, so the search runs between a and the present
    // position; otherwise it runs up to b. A window that covers the whole range is turned away.
    const bool below = lo > a;
    if (below) {
        low = a;
        high = p;
    } else {
        if (hi >= b) return E_FAIL;
        low = p;
        high = b;
    }
    double m = p;
    for (int i = 0; i < 64; ++i) {
        m = (low + high) / 2;
        double u = 0, v = 0;
        if (int32_t r = window(m, u, v); r < 0) return r;
        // For a range of 500 to 520 the search downwards accepts a window that starts between 500
        // and 500.1 and reaches at least 519.9. A window ending too early raises the lower bound,
        // one starting too late lowers the upper bound.
        if (below) {
            if (v < k) low = m;
            else if (u > aa) high = m;
            else if (u >= a) break;
            else low = m;
        } else {
            if (u > aa) high = m;
            else if (v < k) low = m;
            else if (v <= b) break;
            else high = m;
        }
        // A narrow window may never meet the acceptance test; the search then ends once the
        // midpoint shifts by less than 0.1.
        if (std::fabs(m - (low + high) / 2) < 0.1) break;
    }
    if (std::fabs(m - p) < 0.1) return E_FAIL;
    Root()->MoveStage("Spectro", m, ctx, 0, nullptr, 0, 0, 0);
    return 0;
}

namespace {

// The n values into every line of the document's axis-0 block (one line of
// n values as the block is made); false when a block cannot be opened.
bool WriteProfileLines(const CVQVar& data, int32_t n, const double* values) {
    const CVQVar axes = data["Matrix"]["Axis"];
    const CVQVar z = axes[1]["Values"], signal = axes[0]["Values"];
    float* zBlock = nullptr;
    z.Call(VQ_FLOAT, &zBlock, 0, VQT_GET_BLOCK);
    if (!zBlock) return false;
    int32_t zPoints = n;
    const CVQVar zMask = axes[1]["Mask"], zReal = axes[1]["Real"], zLookUp = axes[1]["LookUp"];
    CVQMatrixAccess zAccess(&z, zBlock, VQT_GET_BLOCK, VQ_FLOAT, &zPoints, &zMask, &zReal, &zLookUp);
    void* block = nullptr;
    const int32_t length = signal.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED2);
    if (!block) return false;
    int32_t points = n;
    const CVQVar mask = axes[0]["Mask"], real = axes[0]["Real"], lookUp = axes[0]["LookUp"];
    CVQMatrixAccess writer(&signal, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED2, VQ_FLOAT, &points, &mask,
                           &real, &lookUp);
    // A block of 63 values with n = 21 holds 3 lines; the test for n avoids a division by zero.
    int32_t lines = n > 0 ? length / n : 0;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    lines = VQLinesUpToMaxRow(lines, maxRow);
    for (int32_t line = 0; line < lines; ++line) {
        int32_t total = lines;
        float* target = writer.GetLine(line, nullptr, nullptr, n, &total, nullptr, nullptr);
        // The document can vanish while lines are being written, so its existence is checked
        // before each copy.
        if (!target || !data.Exists()) break;
        for (int32_t i = 0; i < n; ++i) target[i] = static_cast<float>(values[i]);
    }
    return true;
}

}  // namespace

int32_t CVQAutofocus::RecordProfile(int32_t pass, int32_t n, const double* values, const double* positions,
                                    double best, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    // A first pass goes to DataID1 and then DataID, a second to DataID alone. DataID thus ends
    // with the latest curve while DataID1 keeps the first.
    for (int32_t document = pass; document >= 0; --document) {
        const CVQVar idNode = params[document == 1 ? "DataID1" : "DataID"];
        int32_t id = idNode;
        CVQVar path;
        if (FAILED(Root()->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &path, &id, 0, nullptr, nullptr, nullptr)))
            return E_FAIL;
        // The id is stored back so that the next run writes to the same document instead of making
        // another.
        idNode = id;
        const CVQVar data = CurrentRoot(ctx)["Datas"][id];
        data["Mode"] = static_cast<int32_t>(data["Mode"]) | 1;
        const CVQVar axes = data["Matrix"]["Axis"];
        const CVQVar signalNode = axes[0]["Values"], zNode = axes[1]["Values"];
        float* signal = nullptr;
        float* zs = nullptr;
        const int32_t made = signalNode.Call(VQ_FLOAT, &signal, n, VQT_NEW_BLOCK_PAGED);
        // This block is only created at the right size here and given back at once; the values
        // follow by line access. Releasing before the size test keeps a failure from holding it.
        if (signal) signalNode.Release(signal, VQT_NEW_BLOCK_PAGED);
        if (made != n || !signal) return E_FAIL;
        if (zNode.Call(VQ_FLOAT, &zs, n, VQT_NEW_BLOCK) != n || !zs) {
            if (zs) zNode.Release(zs, VQT_NEW_BLOCK);
            return E_FAIL;
        }
        for (int32_t i = 0; i < n; ++i) zs[i] = static_cast<float>(positions[i]);
        zNode.Release(zs, VQT_NEW_BLOCK);
        // The curve goes in through line access, as the document's readers
        // take it: its "LookUp", "Real" and "Mask" tables and its "MaxRow".
        if (!WriteProfileLines(data, n, values)) return E_FAIL;
        data["Type"] = "AfProfile";
        axes[1]["Type"] = "Z";
        // Marks the found Z, without the offset, on the graph; the panel selects the same entry 4
        // as the active one.
        CurrentRoot(ctx)["Cursors"]["AfProfile"]["Values"][4]["Z"][0] = best;
        Root()->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    return 0;
}
