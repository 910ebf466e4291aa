// The scan commands of VQPMTAcquisition: a spectrum point by point, stepped
// or swept, with the laser line kept off the photomultiplier; and the step of
// a planned scan fitted to the smallest drive step.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pmt_acquisition.h"
#include "sdk/name_key.h"
#include "sdk/tree_stamps.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "modules/acquisition/shared/selector_registration.h"

namespace {

double Motor(const char* name, CVQStatus* ctx, uint32_t flags = VQMF_VALUE,
             double* target = nullptr, int32_t* state = nullptr) {
    return PmtRoot()->MoveMotor(name, ctx, flags, state, target);
}

void Move(const char* name, double target, CVQStatus* ctx, uint32_t flags = 0) {
    PmtRoot()->MoveStage(name, target, ctx, flags, nullptr, 0.0, 0.0, 0.0);
}

CVQVar InstrumentNode(CVQStatus* ctx) {
    // A configured value past the integer range names no instrument.
    const int32_t instrument = VQClampToInt32(Motor("Instrument", ctx));
    return ConfigRoot(ctx)["Hardware"]["Devices"][instrument];
}

bool InsideBand(double nm, double low, double high) {
    return nm > low && nm < high;
}

// The module name of the current "Detector" choice.
std::string SelectedDetectorName(CVQStatus* ctx) {
    const int32_t choice = VQClampToInt32(Motor("Detector", ctx, VQMF_ENTRY_INDEX));
    return SelectorRecord("Detector", ctx)["Modules"][choice].GetString().c_str();
}

// What one scan keeps besides its request: the unit, the band and whether a
// failing detector was reported already.
struct ScanState {
    const PmtScanRequest& request;
    CVQStatus* ctx;
    std::string unit;
    double low = 0.0, high = 0.0;
    bool failureReported = false;
    DetectorSettings settings;
    // The detector switching of "AcqExt", kept while "Params" keeps the stamp it had before the read.
    bool routingKept = false;
    int32_t routing = 0, routingStamp = 0;
};

void ReportError(CVQStatus* ctx, const char* source, int32_t id, const std::string& text,
                 uint32_t flags = 0) {
    PmtRoot()->ReportError(source, id, text.c_str(), 0, 0, ctx, flags);
}

// The keys a scan's every point reads, hashed once.
struct PointKeys {
    uint32_t params = GetHash("Params"), acquisition = GetHash("VQAcquisition"), acqExt = GetHash("AcqExt"),
             expoTime = GetHash("ExpoTime"), intensityUnit = GetHash("IntensityUnit"),
             hardware = GetHash("Hardware"), selectors = GetHash("Selectors"), detector = GetHash("Detector"),
             common = GetHash("Common"), motorPos = GetHash("MotorPos"), motors = GetHash("Motors"),
             link = GetHash("Link");
};
const PointKeys& Keys() {
    static const PointKeys keys;
    return keys;
}

// The key of the selected detector: the integer part of the motor service's
// "Detector" (flags 0). Kept in the settings while the hardware branch and
// the stored positions of the selector and the detector keep their stamps;
// a detector entry linked to another motor is never kept (its position is
// stored elsewhere).
int32_t DetectorKey(CVQStatus* ctx, DetectorSettings* settings) {
    if (!settings) return VQNameKeyOf(Motor("Detector", ctx));
    DetectorSettings& kept = *settings;
    const CVQVar config = ConfigRoot(ctx);
    if (kept.bKeyKept && SameNode(kept.config, config) &&
        StampAsItIs(kept.hardware) == kept.nHardwareStamp &&
        StampAsItIs(kept.detectorPosition) == kept.nPositionStamp &&
        StampAsItIs(kept.selectorPosition) == kept.nSelectorStamp)
        return kept.nKey;
    const PointKeys& k = Keys();
    // The stamps before the reads: a change during them is seen at the next reading.
    kept.config = config;
    kept.hardware = config[k.hardware];
    kept.nHardwareStamp = StampAsItIs(kept.hardware);
    const int32_t selector = kept.hardware[k.selectors][k.detector].Get(-1);
    kept.selectorPosition = config[k.common][k.motorPos][selector];
    kept.nSelectorStamp = StampAsItIs(kept.selectorPosition);
    kept.detectorPosition = config[k.common][k.motorPos][k.detector];
    kept.nPositionStamp = StampAsItIs(kept.detectorPosition);
    const int32_t record = kept.selectorPosition[0];
    const bool linked = kept.hardware[k.motors][k.detector][record][k.link].GetString().c_str()[0] != 0;
    kept.nKey = VQNameKeyOf(Motor("Detector", ctx));
    kept.bKeyKept = !linked && kept.nHardwareStamp != 0 && StampAsItIs(kept.hardware) == kept.nHardwareStamp;
    return kept.nKey;
}

// One reading; paramsStamp: the stamp of "Params" its caller has just read, 0 to read it here.
double ReadDetector(CVQStatus* ctx, double exposure, int32_t* result, DetectorSettings* settings,
                    int32_t paramsStamp) {
    const PointKeys& k = Keys();
    const CVQVar params = ParamRoot(ctx)[k.params];
    // "Params" as it is before the checks: while it keeps this stamp, nothing below it changed.
    if (settings && paramsStamp == 0) paramsStamp = StampAsItIs(params);
    const int32_t detector = DetectorKey(ctx, settings);
    const CVQVar branch = params[detector];
    const CVQVar ownUnit = params[PmtModule().Key()][k.intensityUnit];
    const bool same = settings && settings->bKept && settings->nDetector == detector &&
                      settings->dExposure == exposure &&
                      ((paramsStamp != 0 && paramsStamp == settings->nParamsStamp) ||
                       (StampAsItIs(branch) == settings->nBranchStamp &&
                        StampAsItIs(ownUnit) == settings->nUnitStamp));
    if (settings) settings->nParamsStamp = paramsStamp;
    // A selector that names no detector module gives no name key: 0 as a
    // position would address another module's branch of "Params".
    if (!same && detector != 0) {
        branch[k.expoTime] = exposure;
        // The detector's unit taken over, "Counts" when it gives none.
        const CVQString unit = branch[k.intensityUnit].GetString();
        const char* shown = unit.c_str()[0] ? unit.c_str() : "Counts";
        ownUnit = shown;
        if (settings) {
            // The stamps after the writes, kept only if the values read back
            // are still those written (a change in between is not missed).
            settings->nBranchStamp = StampAsItIs(branch);
            settings->nUnitStamp = StampAsItIs(ownUnit);
            settings->nDetector = detector;
            settings->dExposure = exposure;
            settings->bKept = settings->nBranchStamp != 0 && settings->nUnitStamp != 0 &&
                              branch[k.expoTime].Get(exposure + 1.0) == exposure &&
                              std::strcmp(branch[k.intensityUnit].GetString().c_str(), unit.c_str()) == 0 &&
                              std::strcmp(ownUnit.GetString().c_str(), shown) == 0;
        }
    }
    double value = 0.0;
    CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
    const int32_t answer =
        PmtRoot()->CallModule("Detector", "GetPMTData", &list, ctx, VQM_NAME_IS_SELECTOR);
    if (result) *result = answer;
    return value;
}

void ReadPoint(ScanState& scan, double pos, bool measured) {
    const PmtScanRequest& r = scan.request;
    CVQStatus* ctx = scan.ctx;
    const PointKeys& k = Keys();
    const CVQVar params = ParamRoot(ctx)[k.params];
    const int32_t paramsStamp = StampAsItIs(params);
    if (!scan.routingKept || paramsStamp != scan.routingStamp) {
        scan.routing = (static_cast<int32_t>(params[k.acquisition][k.acqExt]) >> 13) & 3;
        scan.routingStamp = paramsStamp;
        scan.routingKept = paramsStamp != 0;
    }
    const bool switching = (r.expo > 0.5 && scan.routing == 2) || scan.routing == 0;
    if (switching) SwitchDetectorPath(ctx, true);
    double sum = 0.0;
    for (int32_t i = 0; i < r.accum; ++i) {
        int32_t result = 0;
        // The first reading goes by the stamp just read, unless the detector path was switched since.
        sum += ReadDetector(ctx, r.expo, &result, &scan.settings, i == 0 && !switching ? paramsStamp : 0);
        // E_FAIL is a detector's emulated reading; any other failure is a
        // device that gave no reading at all (its point then holds 0).
        if (FAILED(result) && result != E_NOTIMPL && !scan.failureReported) {
            ReportError(ctx, "VQPMTAcquisition", 2,
                        "The point detector " + SelectedDetectorName(ctx) +
                            (result == E_FAIL ? " gave no reading from its device (emulated values)"
                                              : " did not answer: its points hold 0"));
            scan.failureReported = true;
        }
    }
    const double average = sum / r.accum;
    if (switching) SwitchDetectorPath(ctx, false);
    if (!r.module || !r.callBack) return;
    std::string unit = PmtModule().Params(ctx)["IntensityUnit"].GetString().c_str();
    const double shown = measured ? FromNm(Motor("Spectro", ctx), scan.unit) : pos;
    CVQParList list("Pos", CVQPar(shown), "Value", CVQPar(average), "Unit",
                    CVQPar(static_cast<void*>(unit.data())));
    PmtRoot()->CallModule(VQKeyAsText(static_cast<uint32_t>(r.module)),
                          VQKeyAsText(static_cast<uint32_t>(r.callBack)), &list, ctx,
                          VQM_NAME_IS_KEY | VQM_COMMAND_IS_KEY);
}

void Sweep(ScanState& scan, double start, double step, int32_t count) {
    CVQStatus* ctx = scan.ctx;
    const double end = start + (count - 1) * step;
    const double startNm = ToNm(start, scan.unit), endNm = ToNm(end, scan.unit);
    Move("Spectro", startNm, ctx);
    Move("Spectro", endNm, ctx, VQMS_NO_WAIT);
    // The way the spectrometer moves in nm: in a unit whose values fall as the
    // wavelength rises ("eV", "1/cm abs") it is the opposite of the caller's.
    const bool rising = startNm <= endNm;
    for (int32_t p = 0; p < count && !ctx->IsStopped(); ++p) {
        const double x = start + p * step;
        const double nm = ToNm(x, scan.unit);
        if (InsideBand(nm, scan.low, scan.high)) continue;
        for (;;) {
            int32_t state = 0;
            const double at = Motor("Spectro", ctx, VQMF_VALUE, nullptr, &state);
            const bool ahead = rising ? nm > at : nm < at;
            if (!ahead || state == 0) break;
        }
        ReadPoint(scan, x, true);
    }
}

void Step(ScanState& scan, double start, double step, int32_t count) {
    CVQStatus* ctx = scan.ctx;
    for (int32_t p = 0; p < count && !ctx->IsStopped(); ++p) {
        const double x = start + p * step;
        const double nm = ToNm(x, scan.unit);
        if (InsideBand(nm, scan.low, scan.high)) continue;
        Move("Spectro", nm, ctx, VQMS_NO_BACKLASH);
        ReadPoint(scan, x, false);
    }
}

}  // namespace

std::string CallerUnit(CVQStatus* ctx) {
    const CVQVar info = CurrentRoot(ctx)["Info"];
    const int32_t index = info["IndexUnit"];
    std::string unit = info["NameUnits"][index].GetString().c_str();
    return unit.empty() ? "nm" : unit;
}

double ToNm(double value, const std::string& unit) {
    if (unit == "nm") return value;
    return PmtRoot()->ConvertUnits(value, unit.c_str(), "nm", nullptr, nullptr, 1, nullptr, 0, 0);
}

double FromNm(double value, const std::string& unit) {
    if (unit == "nm") return value;
    return PmtRoot()->ConvertUnits(value, "nm", unit.c_str(), nullptr, nullptr, 1, nullptr, 0, 0);
}

double ReadPointDetector(CVQStatus* ctx, double exposure, int32_t* result, DetectorSettings* settings) {
    return ReadDetector(ctx, exposure, result, settings, 0);
}

void GetPmtSecurityBand(double& low, double& high, CVQStatus* ctx) {
    const CVQVar instrument = InstrumentNode(ctx);
    if (!(static_cast<int32_t>(instrument["PMTSecurity"]["Mode"]) & 1)) return;
    const double laser = Motor("Laser", ctx);
    const double width = std::fabs(instrument["Security"]["PMTLimits"].Get(0.0));
    low = laser - width;
    high = laser + width;
}

void SwitchDetectorPath(CVQStatus* ctx, bool on) {
    const CVQVar record = SelectorRecord("Detector", ctx);
    if (on) {
        const int32_t position = (static_cast<int32_t>(record["UseOrder"]) & 1)
                                     ? static_cast<int32_t>(record["Order"][0])
                                     : 0;
        Move("DetShutter", position, ctx);
    }
    double first = 0.0;
    const int32_t n =
        VQClampToInt32(Motor("Detector", ctx, VQMF_ENTRY_INDEX | VQMS_GIVEN_VISIBLE_ENTRY, &first));
    const std::string module = SelectorRecord("Detector", ctx)["Modules"][n].GetString().c_str();
    if (module.empty()) return;
    CVQParList run("Mode", CVQPar(int32_t{on ? 0 : 1}));
    PmtRoot()->CallModule(module.c_str(), "Run", &run, ctx, 0);
}

int32_t ScanPmtSpectrum(const PmtScanRequest& r, CVQStatus* ctx) {
    // A scan of fewer than two points, an empty or unbounded range or no
    // reading per point has no step to go by: refused before anything moves.
    if (r.size < 2 || r.from == r.to || !std::isfinite(r.to - r.from) || r.accum < 1) {
        char text[160];
        std::snprintf(text, sizeof text, "PMT scan refused: Size=%i From=%g To=%g Accum=%i",
                      r.size, r.from, r.to, r.accum);
        ReportError(ctx, "VQPMTAcquisition", 1, text);
        return E_INVALIDARG;
    }
    ScanState scan{r, ctx, CallerUnit(ctx)};
    double step = (r.to - r.from) / (r.size - 1);
    GetPmtSecurityBand(scan.low, scan.high, ctx);
    Move("LaserShutter", 1.0, ctx);
    SwitchDetectorPath(ctx, true);
    double start = r.from, end = r.to;
    if (r.acqMode & 0x10) {
        const double at = Motor("Spectro", ctx);
        if (std::fabs(ToNm(r.to, scan.unit) - at) < std::fabs(ToNm(r.from, scan.unit) - at))
            std::swap(start, end);
    }
    step = std::fabs(step);
    if (start > end) step = -step;
    // Rounded to the nearest whole count: (end - start) / step is a whole
    // number of steps up to the rounding of the division.
    const int32_t count = static_cast<int32_t>(std::floor((end - start) / step + 1e-9)) + 1;
    if (r.acqExtMode & 0x100)
        Sweep(scan, start, step, count);
    else
        Step(scan, start, step, count);
    if (r.acqMode & 0x4000) Move("LaserShutter", 1.0, ctx);
    SwitchDetectorPath(ctx, false);
    return 0;
}

int32_t AdjustPmtStep(int32_t* size, double* step, double from, double to, CVQStatus* ctx) {
    const int32_t minimum = PmtModule().Params(ctx)["MinPMTStepSize"];
    const std::string unit = CallerUnit(ctx);
    const double fromNm = ToNm(from, unit), toNm = ToNm(to, unit);
    const int32_t grating = VQClampToInt32(Motor("Grating", ctx, VQMF_ENTRY_INDEX));
    const double af = InstrumentNode(ctx)["Af"][grating].Get(0.0);
    const double smallest = minimum * af;
    // A falling range counts its steps as the rising one does; its step keeps the sign.
    if (!(smallest > std::fabs(*step))) return 0;
    const double span = toNm - fromNm;
    const double steps = std::floor(std::fabs(span) / smallest + 1e-9);
    if (!(std::fabs(steps) < INT32_MAX - 1)) {
        // No scan holds that many points: the request stays as it was.
        char text[96];
        std::snprintf(text, sizeof text, "PMT Step=%g: too many points from %g to %g nm",
                      smallest, fromNm, toNm);
        ReportError(ctx, "V58000", 1, text);
        return 0;
    }
    const int32_t points = static_cast<int32_t>(steps) + 1;
    // A range narrower than one smallest step keeps one step over the range.
    *size = std::max(points, 2);
    *step = span / (*size - 1);
    char text[96];
    std::snprintf(text, sizeof text, "PMT Step=%g Size=%i", *step, *size);
    ReportError(ctx, "V58000", 1, text, VQE_WARNING);
    return 0;
}
