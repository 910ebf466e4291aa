// The well-by-well run: on an aligned plate, one spectrum at each of 1, 9 or
// 25 points of every visible well, averaged per well into one "SpIm" result.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "multiwell.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_motor_codes.h"

namespace {

// ORed into the mode of each point's "Acq" call, because this run moves the shutter itself, once
// per well. When the user's own mode already holds the bit, the run leaves the shutter alone
// during the wells.
constexpr int32_t kKeepShutter = 16384;
constexpr int32_t kAutoExposure = 0x200000;
// Counts only together with kAutoExposure: the run clears it when the exposure is fixed, so later
// tests of this bit alone also imply automatic exposure.
constexpr int32_t kExposureEach = 0x2000000;
// Kept out of the single-point calls and applied once by the end steps, to the plate's result and
// not to a spectrum it is built from.
constexpr int32_t kRemoveSaved = 0x20000;

// Factors that bend the square 5 x 5 grid onto two rings, indexed by row and then by point. With a
// grid step s, the corner (2s, 2s) times 0.707 and the point (1s, 2s) times (0.765, 0.924) both
// land at radius 2s; the inner corner (s, s) lands at radius s. A factor of 0 falls only where the
// offset is 0 already. The rows read the same in both directions, so the reversed rows of the
// point pattern can use them unchanged.
const double kCircleX[25] = {0.707, 0.765, 0, 0.765, 0.707, 0.924, 0.707, 0, 0.707, 0.924, 1, 1, 1,
                             1,     1,     0.924, 0.707, 0, 0.707, 0.924, 0.707, 0.765, 0, 0.765, 0.707};
const double kCircleY[25] = {0.707, 0.924, 1, 0.924, 0.707, 0.765, 0.707, 1, 0.707, 0.765, 0, 0, 0,
                             0,     0,     0.765, 0.707, 1, 0.707, 0.765, 0.707, 0.924, 1, 0.924, 0.707};

// Letters compared as bytes: std::tolower takes no negative char.
bool SameText(const std::string& a, const char* b) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    // The length test comes first and keeps std::equal from reading past the end of b.
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The stem the result is saved under, from the sequencer's file name.
std::u16string FileStem(std::u16string name) {
    // The search starts at index 1, so a name that begins with the extension is not cut down to
    // nothing.
    const auto at = name.find(u".k6s", 1);
    if (at != std::u16string::npos) name.resize(at);
    // Drops an underscore and the two characters after it, whatever they are: "plate_01.k6s"
    // becomes "plate_01" and then "plate", and "run_ab" becomes "run". The numbered save then
    // starts from the bare stem.
    if (name.size() >= 3 && name[name.size() - 3] == u'_') name.resize(name.size() - 3);
    return name;
}

// Line `position` (of `len` points) of the result's values, handed to
// `edit` through line access, so that a paged block stays paged. False when
// the block cannot be opened; a line past its end is left alone.
template <typename Edit>
bool EditResultLine(const CVQVar& result, int32_t position, int32_t len, Edit edit) {
    const CVQVar values = result["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return false;
    // A separate variable because the access takes the line length by pointer, while len is still
    // needed unchanged below.
    int32_t points = len;
    // The access releases the block when it ends.
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &points);
    // Whole lines in the block; a len of 0 gives no lines instead of a division by zero.
    int32_t total = len > 0 ? count / len : 0;
    if (position >= 0 && position < total)
        if (float* line = lines.GetLine(position, nullptr, nullptr, len, &total, nullptr, nullptr)) edit(line);
    return true;
}

// Line 0 of an acquired spectrum's values as floats, read as the number kind
// the sequencer stored them in; empty when there are none to read.
std::vector<float> SpectrumLine(const CVQVar& acquired, int32_t points) {
    const CVQVar values = acquired["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    // Kind 0 asks for the block as it is stored, and the real kind comes back through the last
    // argument. The float cast further down is only a pointer type: the kind handed to the access
    // says how the numbers are to be read.
    const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    if (!block) return {};
    kind &= VQ_KIND_MASK;
    // A colour block holds no line of numbers.
    if (kind != VQ_FLOAT && kind != VQ_DOUBLE && kind != VQ_INT && kind != VQ_GRAY) {
        // No access object exists yet on this path, so the block has to be released by hand.
        values.Release(block, VQT_GET_BLOCK);
        return {};
    }
    // The matrix size and the block's own count may differ; the smaller one keeps the read inside
    // the block.
    int32_t n = std::min(points, count);
    // The access releases the block when it ends.
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK, kind, &n);
    int32_t total = 1;
    const float* line =
        n > 0 ? access.GetLine(0, nullptr, nullptr, n, &total, nullptr, nullptr) : nullptr;
    return line ? std::vector<float>(line, line + n) : std::vector<float>();
}

}  // namespace

// Walks the plate row by row and measures the points of a visible well one after another. The
// first measured point does the extra work: it settles the fill level, creates the result document
// and fixes its line length, and picks the exposure and the file name. Later points only add to
// that result. Returns E_FAIL when the plate is not aligned, no well is visible or a step failed;
// a stop by the user or a refused fill level returns 0.
int32_t CVQManager::RunAcquisition(CVQStatus* ctx) {
    IVQRoot* root = Root();
    if (m_nState.load() != VQ_MW_ALIGNED) return E_FAIL;
    const CVQVar params = Params(ctx);
    // Held to the set-up panel's limits, as the panel holds them: a size
    // written past them walks no wells off the plate (and W x H stays small).
    const int32_t W = multiwell::HeldColumns(params["W"]), H = multiwell::HeldRows(params["H"]);
    // Hidden wells are numbered over the full plate width, which can exceed the W columns in use.
    // With 12 plate columns and W = 8, the first well of the second row is 12, not 8.
    const int32_t stride = m_nColumns > 0 ? m_nColumns : W;
    int32_t total = W * H;
    for (int32_t r = 0; r < H; ++r)
        for (int32_t c = 0; c < W; ++c)
            if (IsWellHidden(r * stride + c, ctx)) --total;
    m_nTotal = total;
    // Leaves before the running state is set and before the end steps exist, so there is nothing
    // to undo here.
    if (total <= 0) return E_FAIL;
    CVQOperationLog start(0, "Acquisition", "MultiWell", "Start", ctx);

    // The point pattern inside a well.
    const double spacing[2] = {static_cast<double>(params["Spacing"][0]) * 1000,
                               static_cast<double>(params["Spacing"][1]) * 1000};
    // AcqMode 0, 1 or 2 gives n = 1, 2 or 3, and the pattern has (2n - 1) squared points: 1, 9 or
    // 25. The clamp also keeps the pattern within the 25 entries of dx and dy.
    const int32_t n = std::clamp<int32_t>(params["AcqMode"], 0, 2) + 1;
    std::vector<double> dx(25, 0.0), dy(25, 0.0);
    int32_t k = 1;
    if (n > 1) {
        double extent[2];
        for (int32_t a = 0; a < 2; ++a) {
            extent[a] = static_cast<double>(params["WellSize"][a]) * 1000;
            // A well size that is zero, negative or not a number, or larger than the distance
            // between wells, is replaced by that distance, so that points do not reach into the
            // neighbouring well. The spacing may be negative, hence fabs.
            if (!(extent[a] > 0) || extent[a] > std::fabs(spacing[a])) extent[a] = std::fabs(spacing[a]);
        }
        // The outermost point lies (n - 1) steps from the centre, inside the half width of n
        // steps. An extent of 6000 with n = 3 gives steps of 1000 and offsets from -2000 to 2000,
        // against an edge at 3000.
        const double sx = extent[0] / (2 * n), sy = extent[1] / (2 * n);
        k = 0;
        // Flips after each row so that the rows are walked in alternating directions: one ends at
        // the x where the next begins, which saves the stage a trip back across the well.
        double sign = 1;
        for (int32_t r = -(n - 1); r <= n - 1; ++r, sign = -sign)
            for (int32_t m = -(n - 1); m <= n - 1; ++m, ++k) {
                dx[k] = m * sx * sign;
                dy[k] = r * sy;
            }
        if (static_cast<int32_t>(params["Shape"]) == 0) {
            for (int32_t i = 0; i < k; ++i) {
                if (k == 9) {
                    // In the 3 x 3 grid the even indexes are the corners and the centre. Scaling
                    // by 0.707 pulls the corners onto the circle through the edge midpoints; the
                    // centre stays at 0.
                    if (i % 2 == 0) {
                        dx[i] *= 0.707;
                        dy[i] *= 0.707;
                    }
                } else {
                    dx[i] *= kCircleX[i];
                    dy[i] *= kCircleY[i];
                }
            }
        }
    }

    m_nState = VQ_MW_RUNNING;
    const CVQVar seq = ParamRoot(ctx)["Params"]["VQAcquisition"];
    int32_t acqMode = static_cast<int32_t>(seq["AcqMode"]) | 0x4010000;
    int32_t acqExt = seq["AcqExt"];
    const int32_t accum = seq["Accum"];
    double expo = seq["Expo"];
    double from = 0, to = 0;
    // The range is converted to nm from the unit now selected. Without this mode bit, From and To
    // are passed as 0.
    if (acqMode & 1) {
        const CVQVar info = CurrentRoot(ctx)["Info"];
        const std::string unit =
            info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
        from = root->ConvertUnits(seq["Unit"]["FromW"][0], unit.c_str(), "nm", nullptr, nullptr, 0,
                                  nullptr, 0, 0);
        to = root->ConvertUnits(seq["Unit"]["ToW"][0], unit.c_str(), "nm", nullptr, nullptr, 0,
                                nullptr, 0, 0);
    }
    // The shutter's position before the run. If it is 0, the run moves it to 1 for a well's points
    // and back to 0 afterwards; at another value it is not moved at all.
    const int32_t shutter = VQClampToInt32(root->MoveMotor("LaserShutter", ctx, VQMF_VALUE, nullptr, nullptr));
    multiwell::CallMode(root, "StageXY", "Setup", 1, ctx, 0x20000);
    // From here on the total counts points, not wells, to match m_nDone: 96 visible wells of 9
    // points make 864.
    m_nTotal = total * k;
    m_nEndTick = 0;
    m_nDone = 0;

    int32_t resultId = 0;
    CVQVar result;
    std::u16string fileName;
    uint32_t firstTick = 0;
    double expoSum = 0;
    int32_t expoCount = 0;
    int32_t len = 0;
    bool failed = false;

    // The end steps run on every way out, an early failure included.
    struct EndSteps {
        // The members are references because several of these values are set or changed only after
        // this object is built; the destructor must see them as they stand when the run ends. The
        // object is declared after those locals, so it is destroyed before them.
        CVQManager& m;
        CVQStatus* ctx;
        const int32_t& shutter;
        const std::u16string& fileName;
        const int32_t& acqExt;
        const int32_t& resultId;
        ~EndSteps() {
            IVQRoot* root = m.Root();
            m.m_nEndTick = 0;
            // An empty fileName means the result was never saved, and then it stays in the tree
            // even if removal was asked for.
            if (!fileName.empty() && (acqExt & kRemoveSaved) && resultId > 0)
                CurrentRoot(ctx)["Datas"][resultId].Remove(1);
            if (shutter == 0) root->MoveStage("LaserShutter", 0, ctx, 0, nullptr, 0, 0, 0);
            m.StopLiveVideo(ctx);
            multiwell::CallMode(root, "StageXY", "Setup", 2, ctx, 0x20000);
            m.CoreState(ctx, 0, 2);
            // Back to the aligned state that a run requires on entry, so another run can follow
            // without a new alignment.
            m.m_nState = VQ_MW_ALIGNED;
            m.Params(ctx)["Progress"] = 0;
            CVQOperationLog end(0, "Acquisition", "MultiWell", ctx && ctx->IsStopped() ? "Stop" : "OK", ctx);
        }
    } endSteps{*this, ctx, shutter, fileName, acqExt, resultId};

    auto zeroLine = [&](int32_t position) {
        if (!resultId) return true;
        return EditResultLine(result, position, len, [&](float* line) { std::fill(line, line + len, 0.0f); });
    };

    // The well's line in the result, row * W + column. It advances for hidden wells too, so the
    // lines keep their place on the plate. It differs from the stride index used for hidden wells
    // when the plate is wider than W.
    int32_t position = 0;
    for (int32_t row = 0; row < H && !ctx->IsStopped() && !failed; ++row) {
        for (int32_t column = 0; column < W && !ctx->IsStopped() && !failed; ++column, ++position) {
            if (IsWellHidden(row * stride + column, ctx)) {
                // Before the first finished point there is no result to write to. Those lines are
                // zero anyway, as the block is created zeroed.
                if (m_nDone.load() == 0) continue;
                if (!zeroLine(position)) failed = true;
                if (!fileName.empty())
                    root->DataOperation(VQD_SAVE, resultId, ctx, nullptr, nullptr, 0, fileName.c_str(),
                                        nullptr, nullptr);
                continue;
            }
            CoreState(ctx, 2, 0);
            for (int32_t p = 0; p < k; ++p) {
                if (ctx->IsStopped()) break;
                root->RootCall(VQR_PROGRESS, ctx, -1, -1, const_cast<char*>("Move stage"), nullptr,
                               nullptr, nullptr);
                MoveToWell(ctx, column, row, dx[p], dy[p], 0);
                // The fill level is asked for after the stage has reached the first point, so the
                // user focuses on a real well. The "Trucal" position skips the question and uses a
                // height of 0.
                if (m_nDone.load() != 0) {
                    multiwell::CallMode(root, "VQAcquisition", "Setup", 8, ctx);
                } else {
                    if (SameText(multiwell::InstrumentPositionName(root, ctx), "Trucal")) {
                        m_dFillHeight = 0;
                    } else if (!DefineFillLevel(ctx)) {
                        break;
                    }
                    m_nFillLevel = 1;
                    if (multiwell::CallMode(root, "VQAcquisition", "Setup", 0x108, ctx) < 0) break;
                }
                if (p == 0 && shutter == 0 && !(acqMode & kKeepShutter))
                    root->MoveStage("LaserShutter", 1, ctx, 0, nullptr, 0, 0, 0);
                // Stays 0 if the sequencer delivers no spectrum. The run detects a failed
                // acquisition by this, as the call's return value is not looked at.
                int32_t dataId = 0;
                CVQParList acq("AcqMode", CVQPar(acqMode | kKeepShutter), "AcqExtMode",
                               CVQPar(acqExt & ~kRemoveSaved), "Expo", CVQPar(expo), "Accum",
                               CVQPar(accum), "DataID", CVQPar::ByPointer(VQ_INT, &dataId), "From",
                               CVQPar(from), "To", CVQPar(to));
                root->CallModule("VQAcquisition", "Acq", &acq, ctx, 0);
                CoreState(ctx, 2, 0);
                const uint32_t now = kestrola::os::tickCount();
                const int32_t done = m_nDone.load();
                // The remaining time is the mean time per point since the first one finished,
                // times the points left. With 100 points, 10 done before this one and 20 s
                // elapsed, that is 2 s x 89 = 178 s. Counting from the end of the first point
                // leaves out the time spent on the fill level dialogs. The product is formed in 64
                // bits, since points times ticks can pass 32.
                if (done == 0)
                    firstTick = now;
                else
                    m_nEndTick = now + static_cast<uint32_t>(
                                           static_cast<int64_t>(m_nTotal.load() - done - 1) *
                                           kestrola::os::tickDiff(now, firstTick) / done);
                // On a stop the point is dropped before anything of it is stored, and the end
                // steps see to the shutter.
                if (ctx->IsStopped()) break;
                if (shutter == 0 && p >= k - 1 && !(acqMode & kKeepShutter))
                    root->MoveStage("LaserShutter", 0, ctx, 0, nullptr, 0, 0, 0);
                params["Progress"] = (done + 1) * 100 / std::max(m_nTotal.load(), 1);
                CVQVar acquired = CurrentRoot(ctx)["Datas"][dataId];
                if (dataId == 0 || !acquired.Exists()) {
                    failed = true;
                    break;
                }
                acquired["Mode"] |= 4;
                int32_t lengths[VQ_MAX_AXES] = {};
                root->GetMatrixSize(&acquired, nullptr, lengths, nullptr, nullptr, nullptr);
                const int32_t points = lengths[0];
                // The first spectrum serves as the template: the result is a copy of it with its
                // values replaced by a block of W x H lines.
                if (done == 0) {
                    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &resultId, 0, nullptr,
                                                   nullptr, nullptr))) {
                        failed = true;
                        break;
                    }
                    result = CurrentRoot(ctx)["Datas"][resultId];
                    result.CopyFrom(acquired);
                    result["Type"] = "SpIm";
                    // A new document: its file name comes from its own save only.
                    result["File"].Remove(1);
                    // Fixed for the whole run by the first spectrum. A later spectrum of another
                    // length is cut, or leaves the tail of its line untouched.
                    len = points;
                    const CVQVar axes = result["Matrix"]["Axis"];
                    float* block = nullptr;
                    // A line of the spectrum's points for every well, counted
                    // in 64 bits: a data block counts its values in 32.
                    const int64_t resultValues = int64_t{len} * W * H;
                    if (resultValues > INT32_MAX) {
                        const std::string text = std::to_string(W * H) + " wells of " + std::to_string(len) +
                                                 " points are more values than a data block holds: the "
                                                 "run is stopped.";
                        root->ReportError("MultiWell", 4, text.c_str(), 0, 0, ctx, 0);
                        failed = true;
                        break;
                    }
                    const auto all = static_cast<int32_t>(resultValues);
                    // Allocated once at its full size, paged, and zero: the
                    // spectrum's own values copied with the document go first.
                    axes[0]["Values"].Remove(1);
                    const int32_t made = axes[0]["Values"].Call(VQ_FLOAT, &block, all, VQT_NEW_BLOCK_PAGED);
                    // Released before the check, so a block of the wrong size is not left held.
                    if (block) axes[0]["Values"].Release(block, VQT_NEW_BLOCK_PAGED);
                    if (made != all || !block) {
                        failed = true;
                        break;
                    }
                    // Axes 2 and 3 carry the column and row numbers, counted from 1 like the probe
                    // cursor set further down.
                    for (int32_t a = 2; a <= 3; ++a) {
                        const int32_t count = a == 2 ? W : H;
                        float* values = nullptr;
                        if (axes[a]["Values"].Call(VQ_FLOAT, &values, count, VQT_NEW_BLOCK) != count ||
                            !values) {
                            failed = true;
                            // Leaves only the axis loop; the test of failed after it leaves the
                            // point loop.
                            break;
                        }
                        for (int32_t i = 0; i < count; ++i) values[i] = static_cast<float>(i + 1);
                        axes[a]["Values"].Release(values, VQT_NEW_BLOCK);
                        axes[a]["Type"] = a == 2 ? "Column" : "Row";
                        axes[a]["Unit"] = "Number";
                    }
                    if (failed) break;
                    result["FileType"] = 1;
                    result["Mode"] &= ~16;
                    TransferConfigTable(ctx, 0, result);
                    root->DataOperation(VQD_SHOW, resultId, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                        nullptr);
                    // Three cases. Automatic exposure for each point keeps both flags, and the
                    // table shows a word because there is no single value. Automatic exposure
                    // alone is used once: the time found for the first point is then fixed for the
                    // rest. With a fixed exposure there is nothing to record per well, so that
                    // flag is dropped.
                    if ((acqMode & kAutoExposure) && (acqExt & kExposureEach)) {
                        result["Tables"]["Acq"]["Expo"]["Value"] = "AutoExposure";
                    } else if (acqMode & kAutoExposure) {
                        acqMode &= ~kAutoExposure;
                        expo = acquired["Tables"]["Acq"]["Expo"]["Value"];
                    } else {
                        acqExt &= ~kExposureEach;
                    }
                }
                // Average the well's points into its line.
                {
                    const std::vector<float> in = SpectrumLine(acquired, points);
                    if (in.empty()) {
                        failed = true;
                        break;
                    }
                    EditResultLine(result, position, len, [&](float* line) {
                        const int32_t c = std::min(len, static_cast<int32_t>(in.size()));
                        double scale = 1;
                        // Points taken with different exposures are comparable only per unit of
                        // exposure, so each is divided by its own. An exposure of 0 counts as 1 to
                        // avoid dividing by zero.
                        if (acqMode & kAutoExposure) {
                            double e = acquired["Tables"]["Acq"]["Expo"]["Value"];
                            if (e == 0) e = 1;
                            expoSum += e;
                            ++expoCount;
                            scale = 1 / e;
                        }
                        for (int32_t i = 0; i < c; ++i) {
                            const auto v = static_cast<float>(in[i] * scale);
                            // Running mean, with p points already in the line. Values 2, 4 and 9
                            // give 2, then (1 * 2 + 4) / 2 = 3, then (2 * 3 + 9) / 3 = 5. The
                            // first point overwrites whatever the line held.
                            line[i] = p == 0 ? v
                                             : (static_cast<float>(p) * line[i] + v) /
                                                   static_cast<float>(p + 1);
                        }
                    });
                }
                if ((acqExt & kExposureEach) && p >= k - 1) {
                    float* e = nullptr;
                    const CVQVar node = result["Expo"];
                    int32_t size = node.Call(VQ_FLOAT, &e, 0, VQT_EDIT_BLOCK);
                    // The exposure block is made when the first well is complete and holds one
                    // value per well, indexed like the result's lines. It starts at zero, so wells
                    // that were not measured read 0.
                    if (!e) {
                        size = node.Call(VQ_FLOAT, &e, W * H, VQT_NEW_BLOCK);
                        if (e) std::fill(e, e + size, 0.0f);
                    }
                    const double mean = expoSum / std::max(expoCount, 1);
                    if (e && position < size) e[position] = static_cast<float>(mean);
                    if (e) node.Release(e, size == W * H ? VQT_EDIT_BLOCK : VQT_NEW_BLOCK);
                    if (!e) {
                        failed = true;
                        break;
                    }
                    // The points were averaged per unit exposure: back to the well's mean.
                    EditResultLine(result, position, len, [&](float* line) {
                        // For example, 100 at exposure 2 and 300 at exposure 3 average to (50 +
                        // 100) / 2 = 75 per unit; times the mean exposure of 2.5 this gives 187.5.
                        for (float* v = line; v < line + len; ++v) *v = static_cast<float>(*v * mean);
                    });
                    // The sums belong to one well and must start from zero for the next.
                    expoSum = 0;
                    expoCount = 0;
                }
                const CVQVar probe = CurrentRoot(ctx)["Cursors"]["Probe"]["Values"][0];
                probe["Column"][0] = static_cast<double>(column + 1);
                probe["Row"][0] = static_cast<double>(row + 1);
                // This bit is set for the first point alone. That spectrum's file name gives the
                // stem for the result, and clearing the bit sends later points to the plain save
                // below.
                if (acqMode & 0x10000) {
                    acqMode &= ~0x10000;
                    const std::u16string file = acquired["File"].GetWString().c_str();
                    if (!file.empty()) {
                        // The plate's result takes the place of the sequencer's file.
                        std::error_code ignored;
                        std::filesystem::remove(kestrola::os::utf16ToUtf8(file), ignored);
                        const std::u16string stem = FileStem(file);
                        const int32_t saved = root->DataOperation(VQD_SAVE_NUMBERED, resultId, ctx, nullptr,
                                                                  nullptr, 0, stem.c_str(), nullptr, nullptr);
                        if (SUCCEEDED(saved)) {
                            // The name actually given by the numbered save. Once it is set, later
                            // points save the result again, so an interrupted run leaves its last
                            // state on disk.
                            fileName = result["File"].GetWString().c_str();
                        } else {
                            // Unsaved, the result stays in the tree for the user to save.
                            const std::string text = "The plate's result could not be saved as " +
                                                     kestrola::os::utf16ToUtf8(stem) +
                                                     ": it stays open, unsaved.";
                            root->ReportError("MultiWell", saved, text.c_str(), 0, 0, ctx, 0);
                        }
                    }
                } else if (!fileName.empty()) {
                    root->DataOperation(VQD_SAVE, resultId, ctx, nullptr, nullptr, 0, fileName.c_str(),
                                        nullptr, nullptr);
                }
                // Counted only after the point is in the result: a value of 0 is what marks the
                // first point, with its fill level and result set-up, on the next pass.
                ++m_nDone;
            }
            // 0 here means the user refused the fill level. The run ends without an error unless a
            // step had failed.
            if (m_nFillLevel.load() == 0) return failed ? E_FAIL : 0;
        }
    }
    return failed ? E_FAIL : 0;
}

// Settles the focus height of the sample before the first point. It either keeps the previous
// height or has the user focus on live video and takes the change in Z. True means measuring may
// start. False comes from a refusal, which also clears the stored level, or from a stop.
bool CVQManager::DefineFillLevel(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const char* fillTitle = "Set sample fill height";
    const char* acqTitle = "MultiWell acquisition";
    const char* acqMode = "Please set the system in acquisition mode then click OK.";
    const char* joystick =
        "Please use the joystick to adjust the focus to the sample fill level then click OK";
    auto giveUp = [&] {
        m_nFillLevel = 0;
        m_dFillHeight = 0;
        return false;
    };
    // Offered only when a level is already stored. 6 is the answer Yes and 1, in the other
    // dialogs, is OK.
    if (m_nFillLevel.load() &&
        ShowMessageWait("Sample fill level needs to be defined.<%1\n>Do you want to use the previous value?",
                        fillTitle, VQ_MW_MSG_YESNO, ctx) == 6) {
        if (ShowMessageWait(acqMode, acqTitle, VQ_MW_MSG_OKCANCEL, ctx) == 1) return true;
        return giveUp();
    }
    double base = root->MoveMotor("Z", ctx, VQMF_VALUE, nullptr, nullptr);
    // Z already includes the earlier fill height, so it is taken off to get back to the bare
    // position. At Z = 500 with an old height of 120 the base is 380; if the user then focuses at
    // 530, the new height is 150.
    if (m_nFillLevel.load()) base -= m_dFillHeight;
    if (!(CoreState(ctx) & 0x20)) {
        ShowMessageWait(joystick, fillTitle, VQ_MW_MSG_WAIT, ctx);
        StartLiveVideo(1, ctx);
        VQPause(root, 7000, ctx);
    }
    // The run holds the stage in mode 1. It is switched to mode 2, as at the run's end, while the
    // user works with the joystick, and back once the answer is in.
    multiwell::CallMode(root, "StageXY", "Setup", 2, ctx, 0x20000);
    PostMessage(joystick, fillTitle, VQ_MW_MSG_OKCANCEL);
    // The answer is stored directly as the level: 1 for OK lets the method go on, and other values
    // end in giveUp below unless a stop comes first.
    m_nFillLevel = WaitAnswer(ctx);
    multiwell::CallMode(root, "StageXY", "Setup", 1, ctx, 0x20000);
    const int32_t runMode = ParamRoot(ctx)["Params"]["VQAcquisition"]["RunMode"];
    if (LiveVideoPending() && !(runMode & 1)) {
        if (m_nFillLevel.load() == 1) ShowMessageWait(acqMode, acqTitle, VQ_MW_MSG_WAIT, ctx);
        // A single stop is lost when it reaches the video module before the
        // live request has begun (the user may answer at once): re-sent
        // until the job has ended.
        StopLiveVideo(ctx);
        auto& clock = VQProcessClock(root, ctx);
        const auto limit = clock.now() + std::chrono::seconds(10);
        // Waits for both the video job and the core's 0x20 bit to clear, but for 10 seconds at
        // most, so a video that does not end cannot hang the run.
        while ((m_nVideoJob.load() || (CoreState(ctx) & 0x20)) && !ctx->IsStopped() && clock.now() < limit)
            VQPause(root, 200, ctx);
        int32_t moving = 0;
        for (;;) {
            // Asked without a motor name, the call reports through its flag whether something is
            // still moving. Z is read further down, so it must have come to rest first. There is
            // no time limit here; a stop also ends the wait.
            root->MoveMotor(nullptr, ctx, VQMF_VALUE, &moving, nullptr);
            if (!(moving & 1) || ctx->IsStopped()) break;
            VQPause(root, 100, ctx);
        }
        // A stop ends the point loop; the answer the user gave stays, with
        // the fill height it had (nothing was refused).
        if (ctx->IsStopped()) return false;
    }
    // If the first answer was not OK, the second dialog is not shown. Z is read after this last
    // confirmation, so a focus change made up to then still counts.
    if (m_nFillLevel.load() == 1 && ShowMessageWait(acqMode, acqTitle, VQ_MW_MSG_OKCANCEL, ctx) == 1) {
        m_dFillHeight = root->MoveMotor("Z", ctx, VQMF_VALUE, nullptr, nullptr) - base;
        return true;
    }
    // Clears the level to 0, which makes the caller leave the run after this well's point loop.
    return giveUp();
}
