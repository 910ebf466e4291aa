// "Combine data": every data object of the active graph area joined into one,
// every axis the union of the sources' axes; each map position takes, from
// every source covering it, the spectrum at the nearest position weighted by
// how central that position lies in the source, so overlapping tiles
// cross-fade as the spectral pieces do.

#include "area_combine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "math_ops.h"
#include "sdk/module_request.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_panel.h"
#include "stitch.h"
#include "treater.h"
#include "treater_data.h"

namespace {

constexpr int32_t kMaxAxes = 16;
constexpr uint32_t kDisabled = 0x100;

int32_t SignificantAxes(IVQRoot* root, const CVQVar& data) {
    CVQVar path = data;
    int32_t highest = 0, kind = 0, p2 = 0, p3 = 0;
    int32_t lengths[kMaxAxes] = {};
    root->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &p3);
    return std::min(highest, kMaxAxes);
}

// A source's map axes 2 ... u: values, and its own map position count.
struct VQAreaSource {
    int32_t id = 0;
    double lower = 0;
    std::vector<std::vector<float>> axes;  // [k] for k = 2 ... u
    int32_t positions = 1;
};

// Weight of a source at the position z on one of its map axes: 1 at its
// centre down to 0.05 at its edges; 0 outside.
double MapFactor(const std::vector<float>& axis, double z) {
    const double v = axis.front(), x = axis.back();
    if (z < std::min(v, x) || z > std::max(v, x)) return 0;
    const double half = std::abs((x - v) / 2);
    if (half == 0) return 0.05;
    return std::max(0.05, 1 - std::abs(z - (v + x) / 2) / half);
}

// The combination announced to the operation observer for the new data,
// and its end reported when the scope ends, whatever the observer answered
// to the announcement: "OK" only for a combination that was finished and not
// stopped, "Stop" for one stopped or ended by a failure.
class CombineEvents {
public:
    CombineEvents(IVQRoot* root, int32_t id, CVQStatus* ctx)
        : m_pRoot(root), m_nId(id), m_pCtx(ctx) {
        Send("Start");
    }
    ~CombineEvents() { Send(m_bDone && !(m_pCtx && m_pCtx->IsStopped()) ? "OK" : "Stop"); }
    void Done() { m_bDone = true; }
    CombineEvents(const CombineEvents&) = delete;
    CombineEvents& operator=(const CombineEvents&) = delete;

private:
    void Send(const char* phase) {
        int32_t answer = 0;
        m_pRoot->RootCall(VQR_OPERATION_EVENT, m_pCtx, CVQOperationLog::kKind, m_nId, &answer,
                          const_cast<char*>("Treatment"), const_cast<char*>("Combine datas"),
                          const_cast<char*>(phase));
    }
    IVQRoot* m_pRoot;
    int32_t m_nId;
    CVQStatus* m_pCtx;
    bool m_bDone = false;
};

}  // namespace

int32_t CombineArea(int32_t, const int32_t* ids, int32_t count, int32_t* newID, CVQStatus* ctx) {
    IVQRoot* root = Treater().Root();
    if (!root || !ctx || !ctx->m_pCurrVars || !ids || count <= 0) return E_FAIL;
    const CVQVar datas = DataList(ctx);
    const int32_t u = SignificantAxes(root, datas[ids[0]]);
    if (u < 1) return E_FAIL;

    // Sources by lower spectral limit, ties in input order.
    std::vector<VQAreaSource> order;
    for (int32_t s = 0; s < count; ++s) {
        const std::vector<float> x = AxisValues(datas[ids[s]], 1);
        if (x.empty()) return E_FAIL;
        VQAreaSource source;
        source.id = ids[s];
        source.lower = std::min(x.front(), x.back());
        source.axes.resize(static_cast<size_t>(u) + 1);
        for (int32_t k = 2; k <= u; ++k) {
            source.axes[static_cast<size_t>(k)] = AxisValues(datas[ids[s]], k);
            if (source.axes[static_cast<size_t>(k)].empty()) return E_FAIL;
            const int64_t positions =
                static_cast<int64_t>(source.positions) *
                static_cast<int64_t>(source.axes[static_cast<size_t>(k)].size());
            if (positions > INT32_MAX) return E_FAIL;  // axes no values block can follow
            source.positions = static_cast<int32_t>(positions);
        }
        const auto at =
            std::upper_bound(order.begin(), order.end(), source.lower,
                             [](double v, const VQAreaSource& e) { return v < e.lower; });
        order.insert(at, std::move(source));
    }
    // Unions from the highest axis down; the pieces left are the spectral axis's.
    std::vector<std::vector<float>> unions(static_cast<size_t>(u) + 1);
    std::vector<int32_t> pieces;
    for (int32_t k = u; k >= 1; --k) {
        pieces.clear();
        for (const VQAreaSource& source : order) {
            const std::vector<float> values = AxisValues(datas[source.id], k);
            if (values.empty()) return E_FAIL;
            AxisUnion(unions[static_cast<size_t>(k)], pieces, values.data(),
                      static_cast<int32_t>(values.size()));
        }
    }

    // The new values hold every point of every union position: in 64 bits,
    // and refused before anything is made when no block holds that many.
    int64_t cells = static_cast<int64_t>(unions[1].size());
    for (int32_t k = 2; k <= u && cells <= INT32_MAX; ++k)
        cells *= static_cast<int64_t>(unions[static_cast<size_t>(k)].size());
    if (cells <= 0 || cells > INT32_MAX) return E_FAIL;

    int32_t id = -1;
    if (root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr) != 0)
        return E_FAIL;
    CombineEvents events(root, id, ctx);
    const CVQVar data = datas[id];
    const CVQVar first = datas[order.front().id];
    data.CopyFrom(first);
    data["File"].Remove(1);
    data["Title"] = CommonTitle(datas, ids, count).c_str();
    data["FileType"] = 1;
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    for (const char* name : {"Stamp", "Mask", "Real", "LookUp", "Values"}) axis0[name].Remove(1);

    const int32_t n = static_cast<int32_t>(unions[1].size());
    int32_t positions = 1;
    for (int32_t k = 2; k <= u; ++k) positions *= static_cast<int32_t>(unions[k].size());
    const int32_t total = n * positions;
    // The values keep the first source's kind: grey pictures stay grey (the
    // tree rounds each written line to its bytes). A colour source's lines
    // are merged one plane each, so its result stays floats.
    const int32_t firstKind = first["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
    const int32_t kind = firstKind == VQ_GRAY ? VQ_GRAY : VQ_FLOAT;
    // "Values" was removed above: its new block is zero until the rows below.
    {
        void* block = nullptr;
        axis0["Values"].Call(kind, &block, total, VQT_NEW_BLOCK_PAGED);
        if (!block) return E_FAIL;
        axis0["Values"].Release(block, VQT_NEW_BLOCK_PAGED);
    }
    for (int32_t k = 1; k <= u; ++k) {
        const auto size = static_cast<int32_t>(unions[k].size());
        if (!NewFloatBlock(data["Matrix"]["Axis"][k]["Values"], unions[k].data(), size, size))
            return E_FAIL;
    }
    const CVQVar spectral = data["Matrix"]["Axis"][1];
    spectral["Pieces"].Remove(1);
    for (size_t i = 0; i < pieces.size(); ++i)
        spectral["Pieces"][static_cast<int32_t>(i)] = pieces[i];

    const int32_t rows = DataRows(data, total, n);
    // Rows are written one at a time without paging the new values in; the
    // access writes the last one back when its scope ends.
    {
        const CVQVar valuesNode = axis0["Values"];
        void* block = nullptr;
        if (valuesNode.Call(kind, &block, 0, VQT_EDIT_BLOCK_PAGED) < total || !block) {
            if (block) valuesNode.Release(block, VQT_EDIT_BLOCK_PAGED);
            return E_FAIL;
        }
        int32_t linePoints = n;
        CVQMatrixAccess lines(&valuesNode, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, kind,
                              &linePoints);
        std::vector<float> row(static_cast<size_t>(n));
        std::vector<double> weights(static_cast<size_t>(n));
        std::vector<int32_t> p(static_cast<size_t>(u) + 1, 0);
        for (int32_t j = 0; j < rows; ++j) {
            if (!data.Exists()) break;
            std::fill(row.begin(), row.end(), 0.0f);
            std::fill(weights.begin(), weights.end(), 0.0);
            for (const VQAreaSource& source : order) {
                int32_t r = (j / positions) * source.positions, o = 1;
                double factor = 1;
                for (int32_t k = 2; k <= u && factor != 0; ++k) {
                    const std::vector<float>& axis = source.axes[static_cast<size_t>(k)];
                    const double z = unions[static_cast<size_t>(k)][static_cast<size_t>(p[k])];
                    factor *= MapFactor(axis, z);
                    if (factor == 0) break;
                    r += root->FindNearest(axis.data(), static_cast<int32_t>(axis.size()), z) * o;
                    o *= static_cast<int32_t>(axis.size());
                }
                if (factor == 0) continue;
                if (FAILED(MergeSourceRow(root, datas[source.id], r, row.data(), unions[1].data(),
                                          n, weights.data(), static_cast<float>(factor), ctx)))
                    return E_FAIL;
            }
            int32_t all = rows;
            float* line = lines.GetLine(j, nullptr, nullptr, n, &all, nullptr, nullptr);
            if (!line) return E_FAIL;
            std::copy(row.begin(), row.end(), line);
            for (int32_t k = 2; k <= u; ++k) {
                if (++p[k] < static_cast<int32_t>(unions[static_cast<size_t>(k)].size())) break;
                p[k] = 0;
            }
        }
    }
    JoinAcqTexts(data, datas, ids, count);
    events.Done();
    root->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (newID) *newID = id;
    return 0;
}

int32_t BeterOper(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    if (p1 != VQI_MATH_COMBINE || !ctx || !ctx->m_pCurrVars) return 0;
    IVQRoot* root = Treater().Root();
    if (!root) return 0;
    const CVQVar current = *ctx->m_pCurrVars;
    const CVQVar shown = current["Areas"][current["ActArea"].Get(-1)]["Datas"];
    const CVQVar datas = DataList(ctx);
    std::vector<int32_t> ids;
    int32_t reference = -1;
    for (int32_t i = 0; i < shown.GetSize(); ++i) {
        const int32_t id = shown[i]["ID"];
        const int32_t axes = SignificantAxes(root, datas[id]);
        if (reference < 0) reference = axes;
        if (axes == reference) ids.push_back(id);
    }
    if (ids.empty()) return 0;  // an empty area has nothing to combine
    int32_t newID = 0;
    CombineArea(ModuleParams(ctx)["CombMode"].Get(0) & 1, ids.data(),
                static_cast<int32_t>(ids.size()), &newID, ctx);
    return 0;
}

void DeclareCombineSection(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger || !ctx || !ctx->m_pCurrVars) return;
    CVQTreater& treater = Treater();
    const int32_t moduleKey = treater.ModuleKey();
    const CVQVar current = *ctx->m_pCurrVars;
    const uint32_t d =
        current["Areas"][current["ActArea"].Get(-1)]["Datas"].GetSize() < 2 ? kDisabled : 0;
    CVQPanelWriter p(widger, ctx, moduleKey, &treater.m_Beter);
    p.Separator(1, "Combine data");
    p.Property(VQWP_NEXT_NAME, static_cast<int32_t>(GetHash("CombMode")) + 10);
    p.Grid(460, 0, 3);
    CVQVar mode = ModuleParams(ctx)["CombMode"];
    p.Add(VQW_KIND_CHECK, "Adjust overlapping intensities", &mode, d | 1, 1);
    p.NoCommand();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, d | 0x2000830, 0, 0, "Run", "Combine");
    p.Bind(BeterOper, VQI_MATH_COMBINE, 0,
           "&CVQBeter::Oper,GetParam_(VQI_MATH_COMBINE),GetParam_()");
    p.Close();
}
