// A correction request on a whole data object, the corrector spectrum kept
// as a data object of its own, and the panel command that fills requests.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "correction.h"
#include "filter.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "treater.h"
#include "treater_data.h"

namespace {

// Bit of the instrument's "CommonMode" that makes RunCorrection replace the sum, area and maximum
// normalisations by another one.
constexpr int32_t kCommonModeNormalisation = 0x200;

CVQVar DataOf(CVQStatus* ctx, int32_t id) {
    return DataList(ctx)[id];
}

// The corrector named by "CorrID" while it is still the spectrum that was
// added as corrector; 0 otherwise (removed, or another document by now).
int32_t ValidCorrector(CVQStatus* ctx, int32_t id) {
    // 0 stands for "no corrector", both as input and as result.
    if (id == 0) return 0;
    const CVQVar data = DataOf(ctx, id);
    const CVQVar params = ModuleParams(ctx);
    // The type is compared by the hash of the text that AddCorrector writes into the node.
    if (!data.Exists() ||
        static_cast<int32_t>(data["Type"]) != static_cast<int32_t>(GetHash("Corrector")))
        return 0;
    // The ID alone is not enough, as another document may carry it by now. The title must also
    // equal the name stored by AddCorrector, so a corrector whose title has changed no longer
    // counts as valid.
    if (!params["CorrName"].Exists() || WideText(data["Title"]) != WideText(params["CorrName"]))
        return 0;
    return id;
}

// Copies the data object named by the request into the corrector's own data object, reusing a
// valid corrector, and stores the ID and title that ValidCorrector later checks.
int32_t AddCorrector(IVQRoot* root, const VQCorrectionRequest& request) {
    CVQStatus* ctx = request.ctx;
    CVQVar data = DataOf(ctx, request.dataID);
    int32_t highest = 0, kind = 0, p2 = 0, p3 = 0;
    int32_t lengths[16] = {};
    // Checked before an ID is requested, so a refusal leaves no new data object behind.
    if (!data.Exists() || root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3) != 1)
        return E_FAIL;
    // A stale "CorrID" must not overwrite an unrelated document: a new one then.
    int32_t id = ValidCorrector(ctx, request.correctorID);
    CVQVar path;
    // id goes in as the wanted ID and comes back as the one to use.
    if (root->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &path, &id, 0, nullptr, nullptr,
                            nullptr) != 0)
        return E_FAIL;
    const CVQVar corrector = DataOf(ctx, id);
    // The copy comes first because it brings the source's nodes along; the type and axis settings
    // below must overwrite them.
    corrector.CopyFrom(data);
    corrector["Type"] = "Corrector";
    // The copy must not keep the source's file entry.
    corrector["File"].Remove(1);
    corrector["Matrix"]["Axis"][1]["Type"] = "Spectr";
    root->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    const CVQVar params = ModuleParams(ctx);
    params["CorrID"] = id;
    // Taken from the corrector after the copy, so that the pair "CorrID" and "CorrName" matches
    // what ValidCorrector compares.
    params["CorrName"].CopyFrom(corrector["Title"]);
    return 0;
}

// Closes the corrector only while it is valid, so a stale ID never closes an unrelated document.
// Having nothing to close is no error. The stored parameters stay, as ValidCorrector rejects them
// from then on.
int32_t RemoveCorrector(IVQRoot* root, const VQCorrectionRequest& request) {
    const int32_t id = ValidCorrector(request.ctx, request.correctorID);
    if (id != 0)
        root->DataOperation(VQD_CLOSE, id, request.ctx, nullptr, nullptr, 0, nullptr, nullptr,
                            nullptr);
    return 0;
}

// Both constants of a pair share a name; every mode without a case of its own is logged as a
// normalisation.
const char* HistoryName(int32_t mode) {
    switch (mode) {
        case VQI_CORRECTOR_THR:
        case VQI_CORRECTOR_THRS:
            return "Correction:Threshold";
        case VQI_CORRECTOR_ZERO:
        case VQC_NOISE_SHIFT:
            return "Correction:Shift";
        case VQI_CORRECTOR_CORR:
        case VQI_CORRECTOR_CORRS:
            return "Correction:Corr";
        case VQI_CORRECTOR_DESPIKE:
        case VQI_CORRECTOR_DESPIKES:
            return "Correction:Despike";
        default:
            return "Correction:Norma";
    }
}

// The History parameters of a correction, in the order the entry lists them;
// the range only when the request is limited to it.
CVQNamedValues HistoryParams(const VQCorrectionRequest& request, const CVQVar& params) {
    // Works on the request as RunCorrection has adjusted it, so a normalisation changed by the
    // instrument's common mode is logged as the one that runs.
    CVQNamedValues logged;
    const int32_t flags = request.flags;
    switch (request.mode) {
        case VQI_CORRECTOR_THR:
        case VQI_CORRECTOR_THRS:
            logged.Text("Mode", (flags & VQC_AVERAGE) ? "Average" : "Maximum")
                .Double("Thr", request.value)
                .Text("Remove", (flags & VQC_ABOVE) ? "Above" : "Below")
                .Text("Value", (flags & VQC_ABSOLUTE_THRESHOLD) ? "Absolute" : "Relative");
            break;
        case VQI_CORRECTOR_ZERO:
        case VQC_NOISE_SHIFT:
            logged.Text("Mode", (static_cast<int32_t>(params["ShiftMode"]) & 1) ? "Noise" : "Zero");
            break;
        case VQI_CORRECTOR_CORR:
        case VQI_CORRECTOR_CORRS:
            logged.Double("Koeff", static_cast<double>(params["CorrConst"]))
                .Text("Unit",
                      (static_cast<int32_t>(params["CorrectMode"]) & VQC_ABSOLUTE_COEFFICIENT)
                          ? "Absolute"
                          : "Relative");
            break;
        case VQI_CORRECTOR_DESPIKE:
        case VQI_CORRECTOR_DESPIKES:
            logged.Int("Size", static_cast<int32_t>(request.value));
            break;
        default: {
            static constexpr const char* kModes[] = {"Sum", "Area", "Maximum", "Unit", "Variate"};
            // The five normalisation modes index the table directly; any other value falls back to
            // 0 so that the access stays inside it.
            const int32_t mode =
                request.mode >= 0 && request.mode <= VQC_VARIATE ? request.mode : 0;
            logged.Text("Mode", kModes[mode]);
        }
    }
    if (flags & VQC_LIMITS) logged.Double("From", request.from).Double("To", request.to);
    return logged;
}

// State of one run. RunCorrection fills the request, PrepareCorrection the range, the resampled
// corrector and the size of the hidden set; the rows then read it all and write only hidden, which
// WriteHidden finally moves into the mask. It is mutable because the rows receive the job as
// const.
struct VQCorrectionJob : VQRowJob {
    VQCorrectionRequest request;
    int32_t from = 0, to = 0;
    std::vector<float> corrector;
    bool hides = false;
    mutable VQHiddenSet hidden;  // bits set by the rows under the correction lock
};

int32_t CorrectionRow(const VQRowJob& row, float* line, int32_t points, int32_t index,
                      CVQStatus* ctx) {
    // The cast holds because RunCorrection installs this callback only on a VQCorrectionJob.
    const auto& job = static_cast<const VQCorrectionJob&>(row);
    // The range was found on the axis, so it is cut to the points this line really has.
    return CorrectSpectrum(ctx, line, job.corrector.data(), points, &index, job.request.mode,
                           std::min(job.from, points), std::min(job.to, points), job.request.value,
                           job.request.flags, job.x, &job.hidden, job.request.dataID);
}

// Range, resampled corrector and hidden set, before the first spectrum.
int32_t PrepareCorrection(IVQRoot* root, VQCorrectionJob& job) {
    const VQCorrectionRequest& request = job.request;
    const CVQVar data = DataOf(request.ctx, request.dataID);
    const std::vector<float> x = AxisValues(data, 1);
    const int32_t n = static_cast<int32_t>(x.size());
    if (n <= 0) return E_FAIL;
    // Asks for the size only, without fetching the values; a data object without values is
    // refused.
    const int32_t values =
        data["Matrix"]["Axis"][0]["Values"].Call(VQ_FLOAT, nullptr, 0, VQT_GET_BLOCK_SIZE);
    if (values <= 0) return E_FAIL;
    job.hides = (request.mode == VQI_CORRECTOR_THR || request.mode == VQI_CORRECTOR_THRS) &&
                (request.flags & VQC_HIDE);
    // The hidden set counts logical lines, as the "Mask" does: a "Real" table
    // or a "LookUp" names more of them than are stored.
    if (job.hides) {
        const CVQVar axis0 = data["Matrix"]["Axis"][0];
        // Takes the largest of the three line counts. 1000 values of 100 points are 10 stored
        // lines, but a "Real" table of 2 bytes names 16, so the set gets 16 / 8 + 1 = 3 bytes. The
        // extra byte covers a count that is no multiple of 8.
        int64_t lines = values / n;
        lines = std::max<int64_t>(lines, int64_t{axis0["Real"].Call(VQ_BYTES, nullptr, 0, VQT_GET_BLOCK_SIZE)} * 8);
        lines = std::max<int64_t>(lines, axis0["LookUp"].Call(VQ_INT, nullptr, 0, VQT_GET_BLOCK_SIZE));
        job.hidden.bits.assign(static_cast<size_t>(lines / 8 + 1), 0);
    }
    // The range is half open, [from, to), and covers the whole axis unless the request is limited.
    job.from = 0;
    job.to = n;
    if (request.flags & VQC_LIMITS) {
        int32_t i1 = root->FindNearest(x.data(), n, request.from);
        int32_t i2 = root->FindNearest(x.data(), n, request.to);
        // The limits may come in either order, and on a descending axis the lower value has the
        // higher index.
        if (i2 < i1) std::swap(i1, i2);
        job.from = i1;
        // The upper point belongs to the range: nearest indices 10 and 20 give [10, 21). Two
        // limits at the same point still leave one point.
        job.to = i2 + 1;
    }
    // Filled for every mode since CorrectionRow always passes its pointer; only the corrector
    // modes go on to give it values.
    job.corrector.assign(static_cast<size_t>(n), 0.0f);
    if (request.mode != VQI_CORRECTOR_CORR && request.mode != VQI_CORRECTOR_CORRS) return 0;
    // Checked again at the start of the run, as the corrector may have been closed or replaced
    // since its ID was stored.
    const int32_t id = ValidCorrector(request.ctx, request.correctorID);
    if (id == 0) return E_FAIL;
    const CVQVar corrector = DataOf(request.ctx, id);
    const std::vector<float> cx = AxisValues(corrector, 1);
    const std::vector<float> cy = FloatsOf(corrector["Matrix"]["Axis"][0]["Values"]);
    if (cx.empty() || cy.empty()) return E_FAIL;
    const int32_t points = static_cast<int32_t>(cx.size());
    // The corrector is brought onto the data's own abscissa, so that CorrectSpectrum can subtract
    // point by point. Only its first row is handed over. Without a complete row the zeros remain,
    // and their zero sum makes CorrectSpectrum leave the spectra unchanged.
    if (DataRows(corrector, static_cast<int32_t>(cy.size()), points) > 0)
        root->Interpolate(x.data(), job.corrector.data(), n, cx.data(), cy.data(), points, VQ_FLOAT,
                          0, 0, 0, 1);
    return 0;
}

// Spectra hidden by the threshold leave the data's mask; bits are only cleared.
int32_t WriteHidden(const VQCorrectionJob& job) {
    // Without a hiding threshold the set was never sized, and the mask must not be touched.
    if (!job.hides) return 0;
    const CVQVar axis0 = DataOf(job.request.ctx, job.request.dataID)["Matrix"]["Axis"][0];
    const CVQVar maskNode = axis0["Mask"];
    // The old mask is copied out first, because the new block requested below takes its place.
    std::vector<uint8_t> old;
    {
        void* block = nullptr;
        const int32_t count = maskNode.Call(VQ_BYTES, &block, 0, VQT_GET_BLOCK);
        if (block && count > 0)
            old.assign(static_cast<const uint8_t*>(block),
                       static_cast<const uint8_t*>(block) + count);
        // Released whenever a block was handed out, even if it held no bytes.
        if (block) maskNode.Release(block, VQT_GET_BLOCK);
    }
    // A longer mask keeps its lines past the hidden set as they were.
    const int32_t size =
        static_cast<int32_t>(std::max(job.hidden.bits.size(), old.size()));
    void* block = nullptr;
    maskNode.Call(VQ_BYTES, &block, size, VQT_NEW_BLOCK);
    if (!block) return E_FAIL;
    auto* mask = static_cast<uint8_t*>(block);
    // A missing or shorter mask counts as changed even when no spectrum is hidden.
    bool changed = static_cast<int32_t>(old.size()) != size;
    for (int32_t b = 0; b < size; ++b) {
        const uint8_t hidden = static_cast<size_t>(b) < job.hidden.bits.size()
                                   ? job.hidden.bits[static_cast<size_t>(b)]
                                   : uint8_t(0);
        // Bytes the old mask did not have count as 0xFF, all lines shown.
        const uint8_t was =
            b < static_cast<int32_t>(old.size()) ? old[static_cast<size_t>(b)] : uint8_t(0xFF);
        // Clearing bits only means that spectra hidden earlier stay hidden: 0xFF with bit 2 in the
        // hidden set becomes 0xFB.
        mask[b] = static_cast<uint8_t>(was & ~hidden);
        if (mask[b] != was) changed = true;
    }
    maskNode.Release(block, VQT_NEW_BLOCK);
    // Made only for a mask that differs, so a run that hides nothing new leaves the stamp of the
    // values alone.
    if (changed) axis0["Values"].Call(1, nullptr, 0, VQT_GET_STAMP);
    return 0;
}

}  // namespace

// Takes the request by value because it is completed here: relative thresholds, the common mode
// and the despike size are resolved before the job copies it. Adding and removing the corrector
// work on whole data objects and return before any row job is set up.
int32_t RunCorrection(VQCorrectionRequest request) {
    IVQRoot* root = Treater().Root();
    CVQStatus* ctx = request.ctx;
    if (!root || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    if (request.mode == VQI_CORRECTOR_ADD_SP) return AddCorrector(root, request);
    if (request.mode == VQI_CORRECTOR_DEL_SP) return RemoveCorrector(root, request);
    CVQVar data = DataOf(ctx, request.dataID);
    // A relative threshold is a percentage of the whole data object's intensity span, so all its
    // spectra are compared with the same value: limits 200 and 1200 with 50 % give 700.
    if ((request.mode == VQI_CORRECTOR_THR || request.mode == VQI_CORRECTOR_THRS) &&
        !(request.flags & VQC_ABSOLUTE_THRESHOLD)) {
        double lowest = 0, highest = 0;
        root->GetLimits(&data, 0, &lowest, &highest, nullptr, 0);
        request.value = request.value * (highest - lowest) / 100.0 + lowest;
    }
    if (request.mode >= VQI_CORRECTOR_NORMA && request.mode <= VQC_MAXIMUM && ctx->m_pConfigVars) {
        // The position as the motor reports it: any double, NaN included.
        const int32_t instrument =
            VQClampToInt32(root->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr));
        const int32_t common =
            (*ctx->m_pConfigVars)["Hardware"]["Devices"][instrument]["CommonMode"];
        // Sum becomes area, area becomes maximum, and maximum becomes variate, stepping over unit.
        // Unit and variate themselves do not get here.
        if (common & kCommonModeNormalisation)
            request.mode = request.mode == VQC_MAXIMUM ? VQC_VARIATE : request.mode + 1;
    }
    // CorrectSpectrum reads the despike size from value, so it replaces the threshold that Corr
    // put there.
    if (request.mode == VQI_CORRECTOR_DESPIKE || request.mode == VQI_CORRECTOR_DESPIKES)
        request.value = ModuleParams(ctx)["CorrDespike"].SetDefault(3).Get(3);

    auto job = std::make_unique<VQCorrectionJob>();
    job->row = CorrectionRow;
    job->request = request;
    job->shownOnly = true;
    job->lineIndex = true;  // a hidden spectrum's bit is its line's
    // Both callbacks refer to the job without owning it; the unique_ptr keeps it alive until
    // RunRows has returned.
    VQCorrectionJob& ref = *job;
    job->prepare = [root, &ref] { return PrepareCorrection(root, ref); };
    job->finish = [&ref] { return WriteHidden(ref); };
    // Kept in a named variable so that the list passed to RunRows stays valid during the call.
    CVQNamedValues logged = HistoryParams(request, ModuleParams(ctx));
    return RunRows(request.dataID, HistoryName(request.mode), logged.List(), request.logFlags,
                   false, *job, ctx);
}

// Turns the panel's parameters into a request. Two constants never reach RunCorrection:
// VQI_CORRECTOR_INIT places the range cursors and VQI_CORRECTOR_LIM updates "CorrLim".
int32_t Corr(void*, int32_t constant, int32_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
    IVQRoot* root = Treater().Root();
    const CVQVar params = ModuleParams(ctx);
    const CVQVar current = *ctx->m_pCurrVars;
    // The same two cursor values are set by the initialisation and read for the request below.
    const CVQVar range = current["Cursors"]["Corrector"]["Values"][3]["Spectr"];
    if (constant == VQI_CORRECTOR_INIT) {
        const int32_t id = ValidCorrector(ctx, params["CorrID"]);
        if (id == 0 || !root) return 0;
        CVQVar corrector = DataOf(ctx, id);
        // A corrector without spectral values has no axis to take a third
        // of: the range stays where the user put it.
        const CVQVar values = corrector["Matrix"]["Axis"][1]["Values"];
        if (!values.Exists() ||
            values.Call(values.GetKind() & VQ_KIND_MASK, nullptr, 0, VQT_GET_BLOCK_SIZE) <= 0)
            return E_FAIL;
        double lowest = 0, highest = 0;
        if (FAILED(root->GetLimits(&corrector, 1, &lowest, &highest, nullptr, 0))) return E_FAIL;
        // The cursors go to one and two thirds of the corrector's axis: an axis from 300 to 900
        // gives 500 and 700.
        const double extent = highest - lowest;
        range[0].SetDefault(600.0);
        range[0] = lowest + extent / 3;
        range[1].SetDefault(800.0);
        range[1] = lowest + extent * 2 / 3;
        return 0;
    }
    if (constant == VQI_CORRECTOR_LIM) {
        // The limit follows the size of the coefficient without its sign, so -3 gives 3. A
        // coefficient of 0.01 or less leaves the limit as it was.
        const double k = std::abs(params["CorrConst"].Get(0.0));
        if (k > 0.01) {
            params["CorrLim"].SetDefault(5.0);
            params["CorrLim"] = k;
        }
        return 0;
    }
    VQCorrectionRequest request;
    request.ctx = ctx;
    request.mode = constant;
    if (constant == VQI_CORRECTOR_NORMA) {
        // One of the five normalisations; any other stored value would name
        // another correction (a shift, the corrector's subtraction or removal).
        const int32_t normalisation = params["NormaMode"].Get(0);
        if (normalisation < VQI_CORRECTOR_NORMA || normalisation > VQC_VARIATE) return E_FAIL;
        // The base constant is 0 and the normalisations are numbered 0 to 4, so the sum is the
        // mode itself.
        request.mode += normalisation;
    }
    // The corrector is taken from "ActData1"; every other correction works on the context's
    // current data object or, when that is 0, on "ActData".
    if (constant == VQI_CORRECTOR_ADD_SP)
        request.dataID = current["ActData1"].Get(-1);
    else
        request.dataID = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : current["ActData"].Get(-1);
    // Set for every mode; only the threshold modes use it as a threshold.
    request.value = params["CorrectThr"].SetDefault(50.0).Get(50.0);
    // The shift constant stands for two corrections: "ShiftMode" selects the noise level,
    // otherwise the minimum of the range is subtracted.
    if (constant == VQI_CORRECTOR_ZERO) {
        if (params["ShiftMode"].Get(0) != 0)
            request.mode = VQC_NOISE_SHIFT;
        else
            request.value = 0;
    }
    // Only these flags set the three constants apart from their counterparts; CorrectSpectrum
    // treats both of a pair alike.
    request.logFlags = (constant == VQI_CORRECTOR_THRS || constant == VQI_CORRECTOR_CORRS ||
                        constant == VQI_CORRECTOR_DESPIKES)
                           ? 2
                           : 3;
    // Read for every request, but used only when the flags contain VQC_LIMITS; PrepareCorrection
    // puts the two in order.
    request.to = range[1].SetDefault(800.0).Get(800.0);
    request.from = range[0].SetDefault(600.0).Get(600.0);
    request.flags = params["CorrectMode"].Get(0);
    request.correctorID = params["CorrID"].Get(0);
    return RunCorrection(request);
}
