// Extra channels beside another detector: the "AcqTrigger" hook acquires the
// extra channels at every accumulation of a point and divides each finished
// spectrum by the normalisation value measured while it was taken.

#include <algorithm>

#include "ktv.h"
#include "ktv_lines.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

// Follows the sequencer's events while another detector is selected. Set-up clears the counters,
// start calls the board without a value buffer, and each accumulation measures the extra channels.
// Finished data is multiplied by one over the normalisation value, maps through Normalise and a
// single spectrum through OnSpectrum. Counts and norm values live in the detector record between
// events, so set-up has to come first. RunDetectorModules works around an image scan instead: it
// places the detector shutter and runs the module attached to the detector position.
constexpr int32_t kSetUp = 7, kStart = 0, kAccumulated = 3, kSpectrum = 4;

// Selector answers are doubles from the configuration: one past the 32-bit
// range names no module and no position of ours.
int32_t SelectorAnswer(CVQStatus* ctx, const char* selector, uint32_t form) {
    return VQClampToInt32(KtvRoot()->MoveMotor(selector, ctx, form, nullptr, nullptr));
}

// Besides answering, this notes the shutter position and entry index of the other detector that is
// selected. RunDetectorModules relies on both, so the call has an effect even for events that then
// do nothing.
bool IsAssignedDetector(CVQDetector& d, CVQStatus* ctx) {
    const bool assigned =
        SelectorAnswer(ctx, "Detector", VQMF_VALUE) == static_cast<int32_t>(GetHash("VQKTV"));
    if (!assigned) {
        d.shutterPosition = SelectorAnswer(ctx, "DetShutter", VQMF_VALUE);
        d.detectorPositionIndex = SelectorAnswer(ctx, "Detector", VQMF_ENTRY_INDEX);
    }
    return assigned;
}

int32_t LineLength(const CVQVar& data) {
    return BlockSize(data["Matrix"]["Axis"][1]["Values"]);
}

// The lines the root reports for the data: the product of the axes above
// the spectral axis.
int32_t LineCount(const CVQVar& data) {
    CVQVar path = data;
    int32_t highest = 0;
    int32_t lengths[VQ_MAX_AXES] = {};
    KtvRoot()->GetMatrixSize(&path, &highest, lengths, nullptr, nullptr, nullptr);
    // With highest 3 and lengths 1024, 5 and 4 the answer is 5 * 4 = 20. A length of 0 counts as
    // 1, and a lone spectral axis gives 1.
    int32_t lines = 1;
    for (int32_t axis = 2; axis <= highest && axis <= VQ_MAX_AXES; ++axis)
        lines *= std::max(1, lengths[axis - 1]);
    return lines;
}

// The point's last accumulation: divides its line (and, at the second point
// of a map, the first point's line by the first point's norm value).
int32_t Normalise(CVQDetector& d, const CVQVar& data, int32_t row) {
    if (d.normValue == 0.0) return 0;
    // Reset before the data is opened, so the next point counts from 0 even if the edit fails.
    d.accumulationIndex = 0;
    float factor = 1.0f / static_cast<float>(d.normValue);
    int32_t start = row;
    if (row == 1) {
        start = 0;
        factor = d.firstNormValue != 0.0 ? 1.0f / static_cast<float>(d.firstNormValue) : 1.0f;
    }
    const int32_t length = LineLength(data);
    if (length <= 0) return E_FAIL;
    CVQValueLines lines(data, length, VQT_EDIT_BLOCK_PAGED);
    if (!lines.IsOpen()) return E_FAIL;
    for (int32_t q = start; q < lines.Lines(); ++q) {
        float* line = lines.Line(q);
        if (!line) break;
        for (int32_t i = 0; i < length; ++i) line[i] *= factor;
        if (q > 0) break;
        factor = 1.0f / static_cast<float>(d.normValue);
    }
    return 0;
}

int32_t OnAccumulated(CVQDetector& d, int32_t id, CVQStatus* ctx) {
    const CVQVar data = DataNode(ctx, id);
    if (!data.Exists()) return 0;
    int32_t row = 0;
    if (LineCount(data) > 1) {
        row = data["Temp"]["MaxRow"];
        // With 3 accumulations per point the index reaches row 1 as 3 and wraps to 0, which starts
        // a new average. The zero test guards the modulo in live runs, where the count is not
        // learnt.
        if (row != 0 && d.normIndex >= 0 && d.accumulationsPerPoint != 0)
            d.accumulationIndex %= d.accumulationsPerPoint;
    }
    // A point's accumulations average into its values: they start from 0
    // at its first accumulation only.
    const int32_t n = std::max(d.extraCount, d.normIndex + 1);
    const int32_t accumulation = d.accumulationIndex++;
    if (accumulation == 0) std::fill(std::begin(d.extraValues), std::end(d.extraValues), 0.0f);
    if (AcquireBoard(d, ctx, 1, d.extraValues, n, accumulation) >= 0) d.extraFreshness = 0xFFF;
    // At row 0 each accumulation overwrites the count and the first norm value, so those of the
    // point's last one stand. The division waits for row 1 or, for a single spectrum, for
    // OnSpectrum.
    if (row == 0 && !d.live) {
        d.firstNormValue = d.normValue;
        d.accumulationsPerPoint = d.accumulationIndex;
        return 0;
    }
    // In a live run accumulationsPerPoint stays 0, so with a normalisation channel each
    // accumulation goes straight to Normalise.
    if (d.normIndex >= 0 && d.accumulationIndex >= d.accumulationsPerPoint) return Normalise(d, data, row);
    return 0;
}

int32_t OnSpectrum(CVQDetector& d, int32_t id, CVQStatus* ctx) {
    const CVQVar data = DataNode(ctx, id);
    if (!data.Exists() || d.normIndex < 0 || d.normValue == 0.0 || d.live) return 0;
    // Map lines are divided in OnAccumulated; scaling them here as well would divide them twice.
    if (LineCount(data) > 1) return 0;
    const int32_t length = LineLength(data);
    if (length <= 0) return E_FAIL;
    CVQValueLines lines(data, length, VQT_EDIT_BLOCK_PAGED);
    if (!lines.IsOpen()) return E_FAIL;
    if (lines.Lines() >= 1)
        if (float* line = lines.Line(0))
            for (int32_t i = 0; i < length; ++i) line[i] *= 1.0f / static_cast<float>(d.normValue);
    return 0;
}

}  // namespace

int32_t KtvOnAcqTrigger(CVQDetector& d, int32_t event, intptr_t argument, CVQStatus* ctx) {
    std::lock_guard guard(d.lock);
    const bool assigned = IsAssignedDetector(d, ctx);
    // Set-up is handled ahead of the check below, because a leftover index above the count would
    // otherwise block the very event that clears it.
    if (event == kSetUp) {
        d.exposure = KtvParams(ctx)["ExtraTime"];
        d.accumulationsPerPoint = 0;
        d.normValue = 0.0;
        d.accumulationIndex = 0;
        d.extraFreshness = 0;
        const auto* word = reinterpret_cast<const int32_t*>(argument);
        d.live = word && (*word & 0x10) ? 1 : 0;
        return 0;
    }
    if (d.accumulationIndex > d.accumulationsPerPoint || assigned) return 0;
    switch (event) {
        case kStart: {
            const CVQVar acquisition = ParamRoot(ctx)["Params"]["VQAcquisition"];
            d.exposure = d.live ? acquisition["Live"] : acquisition["Expo"];
            AcquireBoard(d, ctx, 1, nullptr, d.extraCount, 0);
            d.extraFreshness = 0;
            return 0;
        }
        case kAccumulated: return OnAccumulated(d, static_cast<int32_t>(argument), ctx);
        case kSpectrum: return OnSpectrum(d, static_cast<int32_t>(argument), ctx);
        default: return 0;
    }
}

int32_t RunDetectorModules(CVQDetector& d, CVQStatus* ctx, int32_t runMode) {
    if (runMode != 0 && runMode != 1) return 0;
    IVQRoot* root = KtvRoot();
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["Detector"].Get(-1);
    const int32_t position = config["Common"]["MotorPos"][selector][0];
    const CVQVar branch = config["Hardware"]["Motors"]["Detector"][position];
    if (runMode == 0) {
        // A negative position means none has been noted yet. Once learnt it is kept, so later
        // changes to "Order" do not move the shutter elsewhere.
        if (d.shutterPosition < 0) {
            double first = 0.0;
            d.detectorPositionIndex = VQClampToInt32(root->MoveMotor(
                "Detector", ctx, VQMS_GIVEN_VISIBLE_ENTRY | VQMF_ENTRY_INDEX, nullptr, &first));
            d.shutterPosition = (static_cast<int32_t>(branch["UseOrder"]) & 1) ? branch["Order"][0] : 0;
        }
        root->MoveStage("DetShutter", d.shutterPosition, ctx, 0, nullptr, 0, 0, 0);
        root->MoveStage("DetShutter", d.shutterPosition, ctx, VQMS_RESEND, nullptr, 0, 0, 0);
    }
    const std::string module = branch["Modules"][d.detectorPositionIndex].GetString().c_str();
    if (!module.empty()) {
        CVQParList list("Mode", CVQPar(runMode));
        root->CallModule(module.c_str(), "Run", &list, ctx, 0);
    }
    return 0;
}
