// PLS prediction: concentration images of a map, the concentrations of the
// probe or of a single spectrum, and the calibration profiles of the model.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_pls.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

// Default colours by component, used by Colour where the parameters name none.
constexpr int32_t kPlsColours[11] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067, 0x00BFFF, 0xCC9900,
                                     0x009965, 0xCB65FF, 0xFF0080, 0xFF8080, 0x80A080};

// Stored without renewing change stamps; true when the value differed.
bool Remember(const CVQVar& node, int32_t value) {
    // A missing node counts as changed. Callers add the result to a counter, where true is 1.
    if (node.Exists() && node.Get(0) == value) return false;
    node.Exchange(value, 1);
    return true;
}
// The comparison is exact, so even the smallest change of a setting counts as a difference.
bool Remember(const CVQVar& node, double value) {
    if (node.Exists() && node.Get(0.0) == value) return false;
    node.Set(value, 1);
    return true;
}

// The number of spectra is the number of values over the points per spectrum: 10240 values at 1024
// points are 10 rows, which MaxRow may reduce further. A point count of 0 or less gives 0 rows and
// avoids the division.
int32_t RowsOf(const CVQVar& data, int32_t s) {
    if (s <= 0) return 0;
    int32_t rows = data["Matrix"]["Axis"][0]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) / s;
    rows = VQLinesUpToMaxRow(rows, data["Temp"]["MaxRow"]);
    return std::max(rows, 0);
}

// Rows of floats in the root's temporary store.
class StoreRows final : public CVQModelEngine::RowFile {
public:
    // Opened at once: a store that cannot be created stops the computation before it starts.
    StoreRows(IVQRoot* root, CVQStatus* ctx) : m_File(root, ctx) { m_File.Open(); }
    // Rows are addressed by their own width at 4 bytes per float: row 3 of width 1024 starts at
    // byte 12288. A file must therefore be read with the width it was written with. A short read
    // is a failure.
    bool ReadRow(int64_t row, float* data, int32_t width) override {
        return m_File.IsOpen() && m_File.Seek(row * width * 4, 0) >= 0 &&
               m_File.Read(data, 4, width) == width;
    }
    bool WriteRow(int64_t row, const float* data, int32_t width) override {
        return m_File.IsOpen() && m_File.Seek(row * width * 4, 0) >= 0 &&
               m_File.Write(data, 4, width) == width;
    }
    bool IsOpen() const { return m_File.IsOpen(); }

private:
    CVQTempFile m_File;
};

// IDs of data lie above the positions: 0 and -1 (no probe, no target) name
// none, where a position would name another data's entry.
bool NamesData(const CVQVar& cur, int32_t id) {
    return id > VQ_FIRST_KEY && cur["Datas"][id].Exists();
}

// A colour set in the parameters wins. Otherwise the defaults repeat after eleven, so component 12
// gets entry 1.
int32_t Colour(const CVQVar& params, int32_t c) {
    const CVQVar node = params["PLSColors"][c];
    return node.Exists() ? node.Get(0) : kPlsColours[c % 11];
}

}  // namespace

// One mode bit selects the model chosen in the local settings, and without it the model linked to
// the map is taken. The id is -1 when there is none, and the returned node may not exist, so
// callers test it.
CVQVar CVQMapPls::GetPlsModel(int32_t mapId, int32_t* modelId, CVQStatus* ctx) const {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t id = (Params(ctx)["ModelMode"].Get(0) & 0x8000000)
                           ? Locals(ctx)["PredID"].Get(-1)
                           : cur["Depends"][mapId]["PLS"][0].Get(-1);
    if (modelId) *modelId = id;
    return cur["Datas"][id];
}

// m_Pls remembers map, probe and model of the last pass, and the differences decide what to hide,
// show or redraw. The scores are updated before the probe, because the probe is fitted with the
// loadings the engine holds after that step.
int32_t CVQMapPls::UpdatePls(int32_t q, int32_t r, int32_t, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t mode = Params(ctx)["ModelMode"];
    // In this mode the model target serves as both map and probe, which leads to the q == r branch
    // below.
    if (mode & 0x10000) {
        const CVQVar target = GetModelTarget(ctx, 0);
        q = r = target.Exists() ? target.GetID() : -1;
        m_Pls.singleMap = q;
    }
    if (r != m_Pls.probe) {
        const CVQVar old = cur["Links"][m_Pls.probe]["PLS"];
        // The probe left behind loses its link to the model and is redrawn, so it no longer shows
        // a prediction.
        if (m_Pls.probe && old.Exists()) {
            old.Remove(1);
            m_pRoot->DataOperation(VQD_REDRAW, m_Pls.probe, ctx, nullptr, nullptr, 1, nullptr,
                                   nullptr, nullptr);
        }
        m_Pls.probe = r;
    }
    int32_t b = -1;
    const CVQVar model = GetPlsModel(q, &b, ctx);
    const int32_t plsArea = static_cast<int32_t>(GetHash("PLS"));
    if (b != m_Pls.model) {
        if (m_Pls.model > 0) Show(VQD_HIDE, m_Pls.model, ctx);
        if (model.Exists())
            m_pRoot->DataOperation(VQD_SHOW, b, ctx, nullptr, nullptr, plsArea, nullptr, nullptr,
                                   nullptr);
        m_Pls.model = b;
    }
    const CVQVar scores = cur["Depends"][q]["PLSScore"];
    const bool hidden = (mode & 0x4000000) != 0;
    // Hiding keeps the images and their stamps. The flag makes the next visible pass count as a
    // change, since otherwise unchanged stamps would leave the images hidden.
    if (hidden) {
        for (int32_t c = 0; c < scores.GetSize(); ++c) Show(VQD_HIDE, scores[c].Get(0), ctx);
        cur["Datas"][r]["ModelMode"] = mode;
        m_Pls.hidden = 1;
        return 0;
    }
    int32_t changes = q != m_Pls.map ? 1 : 0;
    // Kept apart from changes because UpdatePlsScores overwrites that counter when it finds work
    // to do. It is added again after the call.
    const bool mapChanged = q != m_Pls.map;
    m_Pls.map = q;
    int32_t count = 0;
    UpdatePlsScores(q, b, &count, &changes, ctx);
    if (q == r) {
        // A missing link reads as -2, which also differs from the -1 of no model, so a first link
        // is stored and drawn.
        const CVQVar link = cur["Links"][r]["PLS"][0];
        if (b != -1 && NamesData(cur, r) && link.Get(-2) != b) {
            link = b;
            m_pRoot->DataOperation(VQD_REDRAW, r, ctx, nullptr, nullptr, 1, nullptr, nullptr,
                                   nullptr);
        }
    } else {
        UpdatePlsProbe(r, b, changes, count, ctx);
    }
    if (m_Pls.hidden != 0 || mapChanged) ++changes;
    m_Pls.hidden = 0;
    if (changes) {
        const CVQVar shown = cur["Areas"]["PLS"]["Datas"];
        const int32_t first = shown.GetSize() ? shown[0]["ID"].Get(-1) : -1;
        // Whatever other data stands first in the area is hidden before the model is shown there.
        if (first > 0 && first != b) Show(VQD_HIDE, first, ctx);
        if (model.Exists())
            m_pRoot->DataOperation(VQD_SHOW, b, ctx, nullptr, nullptr, plsArea, nullptr, nullptr,
                                   nullptr);
    }
    // The images under "Score", then the calibration profiles under "PLSConc".
    const CVQVar params = Params(ctx);
    // Both groups get the same treatment: show and colour the current entries, delete the surplus
    // ones, hide those of another parent. The profiles take part only when their mode bit is set
    // and their area exists.
    for (int32_t group = 0; group < 2; ++group) {
        const bool profiles = group == 1;
        if (profiles && (!(mode & 0x1000000) || !cur["Areas"]["PLSConc"].Exists())) break;
        const char* areaName = profiles ? "PLSConc" : "Score";
        const CVQVar list = profiles ? cur["Depends"][b]["PLSConc"] : scores;
        const CVQVar area = cur["Areas"][areaName]["Datas"];
        if (changes)
            for (int32_t c = 0; c < count && c < list.GetSize(); ++c) {
                const int32_t id = list[c];
                if (!cur["Datas"][id].Exists()) continue;
                cur["Datas"][id]["Title"].CopyFrom(model["PLSName"][c]);
                Show(VQD_SHOW, id, ctx);
                area[id]["Color"] = Colour(params, c);
            }
        // With a count of 0, as when there is no model, this deletes all entries of the list.
        // Working from the end keeps the remaining indexes valid.
        while (list.GetSize() > count) {
            const int32_t at = list.GetSize() - 1;
            const int32_t id = list[at];
            Show(VQD_CLOSE, id, ctx);
            if (cur["Datas"][id].Exists()) cur["Datas"][id].Remove(1);
            list[at].Remove(1);
        }
        // Images belong to the map, profiles to the model they were calibrated from.
        const int32_t parent = profiles ? b : q;
        if (parent == -1) continue;
        // The loop runs backwards, so an entry that leaves the area on being hidden does not shift
        // those still to be visited. Data not made by PLS stays in view.
        for (int32_t k = area.GetSize() - 1; k >= 0; --k) {
            const CVQVar data = cur["Datas"][area[k]["ID"].Get(-1)];
            if (std::strcmp(data["Process"].GetString().c_str(), "PLS") == 0 &&
                data["Parent"].Get(-1) != parent)
                Show(VQD_HIDE, data.GetID(), ctx);
        }
    }
    return 0;
}

// Compares the inputs with the stamps kept in the map, predicts again only if one of them differs,
// and writes the result as images for a map or as a list of numbers for a single spectrum. If
// nothing differs, changes keeps the caller's value.
int32_t CVQMapPls::UpdatePlsScores(int32_t a, int32_t b, int32_t* count, int32_t* changes,
                                   CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar map = cur["Datas"][a];
    *count = 0;
    if (a == 0 || !map.Exists()) return 0;
    const CVQVar model = cur["Datas"][b];
    const bool hasModel = b != 0 && model.Exists();
    // A model without a stored count is treated as having one component, and no more than ten are
    // used.
    const int32_t k = hasModel ? std::clamp(model["PLSCount"].Get(0), 1, 10) : 0;
    *count = k;
    const CVQVar params = Params(ctx);
    const int32_t mode = params["ModelMode"];
    const CVQVar options = (mode & 0x8000000) ? params : map;
    // Every degree below 0 is no baseline; the terms are only remembered, so
    // the largest degree is taken whole rather than past the integers.
    const int64_t degree = options["ModelDegree"].Get(0);
    // A polynomial of degree 2 has three terms and one of degree 0 has one. Without the mode bit
    // the number is 0.
    const int32_t baseTerms = (options["ModelMode"].Get(0) & 0x20000000)
                                  ? static_cast<int32_t>(std::clamp<int64_t>(degree + 1, 0, INT32_MAX))
                                  : 0;
    const int32_t calibration = hasModel ? RowsOf(model, model["Matrix"]["Axis"][1]["Values"].Call(
                                                             0, nullptr, 0, VQT_GET_BLOCK_SIZE))
                                         : 0;
    // There cannot be more factors than calibration spectra: 8 requested with 5 spectra gives 5.
    // The inner maximum keeps the upper bound at 1 or more, as clamp needs its bounds in order.
    const int32_t latent =
        std::clamp(model["PLSFactor"].Get(0), 1, std::max(1, std::min(calibration, 100)));
    const double threshold = params["ModelThr"].Get(10.0);
    const CVQVar stamps = map["Stamp"]["PLS"];
    int32_t data = 0;
    // The results are summed rather than joined with a logical or, so every stamp is refreshed
    // even after the first difference. Otherwise one edit could trigger several passes.
    data += Remember(stamps["DirtyParent"], StampOf(map["Matrix"]));
    data += Remember(stamps["DirtyPred"], hasModel ? StampOf(model) : 0);
    data += Remember(stamps["Count"], k);
    data += Remember(stamps["Latent"], latent);
    // Only the masked bits enter the comparison, so switching other mode bits does not start a new
    // prediction.
    data += Remember(stamps["ModelMode"], mode & 0x200000a4);
    data += Remember(stamps["ModelThr"], threshold);
    data += Remember(stamps["ModelBase"], baseTerms);
    // The stamps live in the map's data but the loadings only in the engine. If the engine has
    // none, matching stamps are not enough and the prediction runs again.
    if (k > 0 && m_Engine.m_PlsLoadings.empty()) ++data;
    int32_t display = 0;
    // These two only affect how results are shown. They lead to a pass without a new prediction.
    display += Remember(stamps["Colors"], StampOf(params["PLSColors"]));
    display += Remember(stamps["ConcShow"], mode & 0x1000000);
    if (data == 0 && display == 0) return 0;
    *changes = data + display;
    // A pass that fails keeps no stamp of its inputs: the next pass makes
    // the results again instead of taking them as done.
    struct Retry {
        const CVQVar stamp;
        bool done = false;
        // This runs on every return after this point. One spoiled stamp is enough, because any
        // single difference makes data greater than 0.
        ~Retry() {
            if (!done) stamp.Exchange(INT32_MIN, 1);
        }
    } retry{stamps["DirtyParent"]};
    if ((mode & 0x1000000) && cur["Areas"]["PLSConc"].Exists() && hasModel) {
        for (int32_t c = 0; c < k; ++c) {
            const CVQVar list = cur["Depends"][b]["PLSConc"];
            const CVQVar profile = DerivedData(m_pRoot, list[c], "PLSConc", ctx);
            int32_t points = 0;
            SetupDerived(model, model["Matrix"], profile, profile["Stamp"]["PLSConc"], 2, 3,
                         &points, false);
            // Limited to the 100 calibration spectra that PredictPls uses, and to at least one
            // value.
            const int32_t n = std::clamp(points, 1, 100);
            // The axis keeps as many entries as the profile has values.
            const CVQVar axis = profile["Matrix"]["Axis"][1]["Values"];
            std::vector<float> positions;
            {
                // The positions are copied out in a scope of their own, so the block being read is
                // given back before the same node receives a new, shorter one.
                CVQBlock held(axis, VQT_GET_BLOCK);
                if (held.IsFloats() && held.Count() > n)
                    positions.assign(held.Floats(), held.Floats() + n);
            }
            if (!positions.empty()) {
                CVQBlock cut(axis, VQT_NEW_BLOCK, VQ_FLOAT, n);
                if (!cut.IsFloats()) return E_FAIL;
                std::copy(positions.begin(), positions.end(), cut.Floats());
            }
            CVQBlock values(profile["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
            if (!values.IsFloats()) return E_FAIL;
            for (int32_t s = 0; s < n; ++s)
                values.Floats()[s] = static_cast<float>(model["PLSTable"][c][s].Get(0.0));
            profile["Color"] = Colour(params, c);
            profile["Process"] = "PLS";
            profile["Matrix"]["Axis"][0]["Type"] = "Concentration";
            profile["Matrix"]["Axis"][0]["Unit"] = "a.u.";
        }
    }
    std::vector<float> predictions;
    std::vector<uint8_t> kept;
    bool predicted = false;
    if (data > 0 && k > 0) {
        const int32_t result = PredictPls(map, model, k, latent, predictions, kept, mode, threshold,
                                          baseTerms, ctx);
        if (result == E_FAIL) return E_FAIL;
        // A singular calibration gives no concentrations: the images show zeros.
        predicted = result == 0;
    }
    const int32_t dims = MatrixDimensions(m_pRoot, map);
    int32_t g = 0;
    // kept holds 0 or 1 per map point, so the sum is the number of spectra that were predicted.
    for (uint8_t on : kept) g += on;
    if (dims > 1) {
        const CVQVar list = cur["Depends"][a]["PLSScore"];
        for (int32_t c = 0; c < k; ++c) {
            const CVQVar score = DerivedData(m_pRoot, list[c], "Score", ctx);
            int32_t points = 0;
            SetupDerived(map, map["Matrix"], score, score["Stamp"]["Score"], 2, 16, &points, false);
            CVQBlock values(score["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
            if (!values.IsFloats()) return E_FAIL;
            if (data > 0) {
                score["Matrix"]["Axis"][0]["Type"] = "Concentration";
                score["Matrix"]["Axis"][0]["Unit"] = (mode & 0x20) ? "%" : "a.u.";
                int32_t e = 0;
                // Predictions are packed: each component has g values in a row, for kept points
                // only, and e counts the kept points passed so far. With kept = 1, 0, 1 and g = 2,
                // point 2 of component 1 reads element 1 * 2 + 1 = 3, while point 1 gets 0.
                for (int32_t i = 0; i < points; ++i) {
                    const bool on = predicted && i < static_cast<int32_t>(kept.size()) && kept[i];
                    values.Floats()[i] = on ? predictions[static_cast<size_t>(c) * g + e] : 0.0f;
                    e += on;
                }
            }
            score["Color"] = Colour(params, c);
            score["Process"] = "PLS";
        }
    } else if (data > 0) {
        const CVQVar conc = map["PLSConc"];
        int32_t written = 0;
        // A single spectrum gives k concentrations and one extra value at index k. If it was
        // dropped by the threshold, predictions holds one element only, nothing is written, and
        // the loop after it clears the old numbers.
        if (predicted && static_cast<int32_t>(predictions.size()) > k)
            for (; written <= k; ++written) conc[written] = static_cast<double>(predictions[written]);
        while (conc.GetSize() > written) conc[conc.GetSize() - 1].Remove(1);
    }
    // Set only once all results are written, so that each earlier return leaves the inputs marked
    // for another pass.
    retry.done = true;
    return 0;
}

// Brings the calibration onto the map's axis, stores the spectra that pass the threshold both by
// spectrum and by point, and lets the engine compute. Returns 0 on success, 1 for a singular
// calibration and E_FAIL otherwise. kept has one entry per map row, predictions one run of values
// per component.
int32_t CVQMapPls::PredictPls(const CVQVar& map, const CVQVar& model, int32_t count,
                              int32_t latent, std::vector<float>& predictions,
                              std::vector<uint8_t>& kept, int32_t mode, double thresholdPercent,
                              int32_t, CVQStatus* ctx) {
    if (MatrixDimensions(m_pRoot, model) < 2) return E_FAIL;
    const bool single = MatrixDimensions(m_pRoot, map) <= 1;
    if (single) mode &= ~0x80;
    CVQBlock axis(map["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    CVQBlock modelAxis(model["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats() || !modelAxis.IsFloats()) return E_FAIL;
    const int32_t s = axis.Count(), ms = modelAxis.Count();
    // n is at least 1 even for a model without rows. The size test on the calibration block then
    // rejects such a model.
    const int32_t n = std::clamp(RowsOf(model, ms), 1, 100);
    count = std::clamp(count, 1, 10);
    latent = std::clamp(latent, 1, n);
    std::vector<float> xc(static_cast<size_t>(n) * s), yc(static_cast<size_t>(n) * count);
    {
        CVQBlock calibration(model["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!calibration.IsFloats() || calibration.Count() < n * ms) return E_FAIL;
        // Model and map may be measured at different points, so each calibration spectrum is
        // interpolated from its ms points to the s points of the map. All later steps can then
        // share one width.
        for (int32_t r = 0; r < n; ++r)
            m_pRoot->Interpolate(axis.Floats(), xc.data() + static_cast<int64_t>(r) * s, s,
                                 modelAxis.Floats(),
                                 calibration.Floats() + static_cast<int64_t>(r) * ms, ms, VQ_FLOAT,
                                 0, 0, 0, 0);
    }
    // Concentrations are stored by calibration spectrum, with the components side by side. An
    // entry missing from the table counts as 0.
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < count; ++c)
            yc[static_cast<size_t>(r) * count + c] =
                static_cast<float>(model["PLSTable"][c][r].Get(0.0));
    double lo = 0.0, hi = 0.0, span = 0.0;
    CVQVar limitsOf = map;
    m_pRoot->GetLimits(&limitsOf, 0, &lo, &hi, &span, 0);
    // The percentage applies to the range of the map, not to its maximum: limits of 100 and 1100
    // with 10 percent give 200.
    const double t = lo + (hi - lo) * thresholdPercent / 100.0;
    const int32_t rows = RowsOf(map, s);
    // The spectra go to temporary files rather than memory, once with a row per spectrum and once
    // with a row per point. Both must open before any work starts.
    StoreRows spectra(m_pRoot, ctx), transposed(m_pRoot, ctx);
    if (!spectra.IsOpen() || !transposed.IsOpen()) return E_FAIL;
    kept.assign(static_cast<size_t>(rows), 0);
    int32_t g = 0;
    double lastSquares = 0.0;
    {
        // A paged map holds only its first page in memory: its spectra are
        // read as lines. The access holds the block and gives it back.
        const CVQVar values = map["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t elements = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
        if (!block) return E_FAIL;
        if ((kind & VQ_KIND_MASK) != VQ_FLOAT || elements < rows * s) {
            // No access object exists yet at this point, so the block has to be given back by
            // hand.
            values.Release(block, VQT_GET_BLOCK_PAGED);
            return E_FAIL;
        }
        int32_t points = s;
        CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT,
                              &points);
        CVQFloatArray work;
        for (int32_t e = 0; e < rows; ++e) {
            int32_t total = rows;
            const float* line = lines.GetLine(e, nullptr, nullptr, s, &total, nullptr, nullptr);
            if (!line) return E_FAIL;
            const float* x = CVQModelEngine::PrepareSpectrum(work, t, mode & 0xff, line, s, false);
            // A spectrum that yields no prepared data is left out. Its kept entry stays 0 and g
            // does not advance, so the rows in the file have no gaps.
            if (!x) continue;
            if (!spectra.WriteRow(g, x, s)) return E_FAIL;
            // Only the sum of the last kept spectrum survives the loop. It is used for a single
            // spectrum, where that is the only one.
            lastSquares = 0.0;
            for (int32_t j = 0; j < s; ++j) lastSquares += double(x[j]) * x[j];
            kept[static_cast<size_t>(e)] = 1;
            ++g;
        }
    }
    // The one element beyond the g * count concentrations is the extra value that a single
    // spectrum reports.
    predictions.assign(static_cast<size_t>(g) * count + 1, 0.0f);
    // With nothing above the threshold the pass still succeeds, and the caller writes zeros for
    // all points.
    if (g == 0) return 0;
    // Blocks of 16 points of every kept spectrum, written point by point.
    std::vector<float> block(static_cast<size_t>(g) * 16), line(static_cast<size_t>(s)),
        column(static_cast<size_t>(g));
    // Turning the rows in steps of 16 points needs memory for g * 16 values instead of g * s, at
    // the price of reading all spectra once per step: 1000 points take 63 passes, the last one 8
    // points wide.
    for (int32_t j0 = 0; j0 < s; j0 += 16) {
        const int32_t width = std::min(16, s - j0);
        for (int32_t e = 0; e < g; ++e) {
            if (!spectra.ReadRow(e, line.data(), s)) return E_FAIL;
            for (int32_t j = 0; j < width; ++j) block[static_cast<size_t>(j) * g + e] = line[j0 + j];
        }
        for (int32_t j = 0; j < width; ++j)
            if (!transposed.WriteRow(j0 + j, block.data() + static_cast<int64_t>(j) * g, g))
                return E_FAIL;
    }
    int32_t result;
    {
        // UpdatePlsProbe reads the engine's loadings under the same lock, so it cannot see them
        // while a run is changing them.
        CVQLock held(&m_Engine.m_Lock);
        result = m_Engine.RunPLS(spectra, transposed, xc.data(), yc.data(), predictions.data(), s,
                                 g, n, count, latent);
    }
    // Tested before the general negative case, because E_FAIL is negative too and a file error
    // would be reported as a singular matrix.
    if (result == E_FAIL) {
        m_pRoot->ReportError("VQMapping", 0,
                             "PLS prediction: the temporary file of the spectra could not be "
                             "read or written: the computation was abandoned",
                             0, 0, ctx, 0);
        return E_FAIL;
    }
    if (result < 0) {
        m_pRoot->ReportError("VQMapping", 0,
                             "PLS prediction: the calibration's score matrix is singular", 0, 0,
                             ctx, 0);
        // Unlike E_FAIL, this lets the caller finish and keep its stamps, so the same singular
        // calibration is not tried again until an input changes.
        return 1;
    }
    // Scales the components of each spectrum to a sum of 100: values of 2 and 6 are divided by
    // 0.08 and become 25 and 75. A sum of 0 is left alone to avoid dividing by it.
    if (mode & 0x20)
        for (int32_t e = 0; e < g; ++e) {
            double sum = 0.0;
            for (int32_t c = 0; c < count; ++c) sum += predictions[static_cast<size_t>(c) * g + e];
            if (sum != 0.0)
                for (int32_t c = 0; c < count; ++c)
                    predictions[static_cast<size_t>(c) * g + e] /= static_cast<float>(sum / 100.0);
        }
    // With g = 1 the extra element lies at index count. It becomes a percentage of the spectrum's
    // sum of squares, and the lower limit prevents a division by zero for an empty spectrum.
    if (single && g == 1)
        predictions[count] *= static_cast<float>(100.0 / std::max(lastSquares, 1e-32));
    return 0;
}

// Fits the probe's spectrum with the loadings of the last run and turns the fit coefficients into
// concentrations, without running the calibration again.
int32_t CVQMapPls::UpdatePlsProbe(int32_t p, int32_t b, int32_t changes, int32_t count,
                                  CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    if (!NamesData(cur, p)) return 0;
    const CVQVar probe = cur["Datas"][p];
    probe["ModelMode"] = Params(ctx)["ModelMode"].Get(0);
    const CVQVar stamps = probe["Stamp"]["PLS"];
    int32_t changed = Remember(stamps["DirtyParent"], StampOf(probe["Matrix"]));
    changed += Remember(stamps["DirtyDraw"], StampOf(Locals(ctx)["ConcDraw"]));
    // A change found in the map pass also forces the probe to be computed, even if its own
    // spectrum is the same.
    if (changed == 0 && changes == 0) return 0;
    if (b > 0 && count > 0) {
        CVQBlock values(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        // Held to the end of the block, because factor count, loadings and coefficients must all
        // come from the same run.
        CVQLock held(&m_Engine.m_Lock);
        // The width follows from the loadings: 5 factors with 5120 values mean 1024 points. The
        // maximum avoids a division by zero before the first run.
        const int32_t m = m_Engine.m_nPlsFactors, s = static_cast<int32_t>(
                                                       m_Engine.m_PlsLoadings.size()) /
                                                   std::max(m, 1);
        const int32_t k = m_Engine.m_nPlsComponents;
        // A probe with fewer points than the loadings, or an engine run with fewer components than
        // asked for, would lead to reads beyond the arrays.
        if (m > 0 && values.IsFloats() && values.Count() >= s && k >= count) {
            CVQGramTable inverses;
            int32_t rows = m;
            // The concentrations need a coefficient for every factor, so a result that covers
            // fewer rows than m is not used.
            if (BuildGramInverses(m_Engine.m_PlsLoadings.data(), &inverses, &rows, s, 1, 0,
                                  nullptr) == 0 &&
                rows == m) {
                std::vector<float> a(static_cast<size_t>(m));
                double residual = 0.0;
                FitReferences(values.Floats(), m_Engine.m_PlsLoadings.data(), inverses, m, s,
                              a.data(), &residual, 1, true, true, 0);
                std::vector<double> conc(static_cast<size_t>(count), 0.0);
                double sum = 0.0;
                // Each concentration is the sum over the factors of coefficient times fit
                // amplitude. Rows of m_PlsB are k wide, the engine's own component count, which
                // can be larger than count.
                for (int32_t c = 0; c < count; ++c) {
                    for (int32_t f = 0; f < m; ++f)
                        conc[c] += double(m_Engine.m_PlsB[static_cast<size_t>(f) * k + c]) * a[f];
                    sum += conc[c];
                }
                if ((Params(ctx)["ModelMode"].Get(0) & 0x20) && sum != 0.0)
                    for (double& v : conc) v *= 100.0 / sum;
                double squares = 0.0;
                for (int32_t j = 0; j < s; ++j) squares += double(values.Floats()[j]) * values.Floats()[j];
                for (int32_t c = 0; c < count; ++c) probe["PLSConc"][c] = conc[c];
                // The residual follows the concentrations at index count, the place
                // UpdatePlsScores uses for a single spectrum. A residual of 2 against a sum of
                // squares of 400 is stored as 0.5 percent.
                probe["PLSConc"][count] = 100.0 * residual / std::max(squares, 1e-32);
            }
        }
    }
    const CVQVar draw = Locals(ctx)["ConcDraw"];
    // Entries are copied under their own ids rather than by position, so each one replaces its
    // earlier copy in the probe.
    for (int32_t i = 0; i < draw.GetSize(); ++i) probe["ConcDraw"][draw[i].GetID()].CopyFrom(draw[i]);
    // This is the link that UpdatePls removes once another probe takes over.
    if (b > 0) cur["Links"][p]["PLS"][0] = b;
    return 0;
}
