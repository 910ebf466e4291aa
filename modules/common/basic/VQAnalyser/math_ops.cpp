// Arithmetic on data: a formula in x and y over every spectrum of one data
// object, and a formula in a and b combining it with a second one whose
// spectra are matched by map position.

#include "math_ops.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "filter.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "treater.h"
#include "treater_data.h"

namespace {

constexpr uint32_t kPointsAB = 0x40;  // formula variables a and b instead of x and y
constexpr int32_t kMaxAxes = 16;

// Names of a formula as the formula service lists them (variables kept);
// the service's failure when it rejects the formula.
int32_t FormulaNames(IVQRoot* root, const char* formula, std::vector<std::string>* names) {
    constexpr int32_t kWidth = 64, kRows = 64;
    constexpr uint32_t kFormulaGiven = 0x80, kKeepVariables = 0x8, kNaturalOrder = 0x4;
    if (!formula || !*formula) return E_FAIL;
    std::vector<char> rows(static_cast<size_t>(kWidth) * kRows, 0);
    int32_t written = 0;
    const int32_t result =
        root->GetParameterNames(nullptr, rows.data(), kWidth, kRows, &written,
                                kFormulaGiven | kKeepVariables | kNaturalOrder, 0, formula);
    if (FAILED(result)) return result;
    for (int32_t r = 0; r < written && r < kRows; ++r)
        names->emplace_back(rows.data() + static_cast<size_t>(r) * kWidth);
    return 0;
}

bool NamesSecond(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name.size() == 1 &&
            (name[0] == 'b' || name[0] == 'B' || name[0] == 'y' || name[0] == 'Y'))
            return true;
    return false;
}

struct VQMathXYJob : VQRowJob {
    const char* formula = nullptr;
};

int32_t MathXYRow(const VQRowJob& row, float* line, int32_t points, int32_t, CVQStatus*) {
    const auto& job = static_cast<const VQMathXYJob&>(row);
    std::vector<float> out(static_cast<size_t>(points));
    CVQVar data = *job.data;
    const int32_t result = Treater().Root()->Evaluate(job.formula, job.x, line, out.data(),
                                                      static_cast<uint32_t>(points), nullptr, 0, 0,
                                                      nullptr, &data, -1, VQ_FLOAT, 0);
    if (FAILED(result)) return result;
    std::copy(out.begin(), out.end(), line);
    return 0;
}

// One map axis of A (k >= 2): its "Type" and values.
struct VQMapAxis {
    int32_t type = 0;
    std::vector<float> values;
};

// One axis of B (k >= 2): its size, limits, values and the A axis of the
// same "Type" (0 when none).
struct VQSecondAxis {
    int32_t size = 1;
    double lowest = 0, highest = 0;
    std::vector<float> values;
    int32_t matching = 0;
};

struct VQMathABJob : VQRowJob {
    const char* formula = nullptr;
    int32_t lo = 0, hi = 0;
    int32_t aAxes = 0;                  // K
    int32_t aSizes[kMaxAxes + 1] = {};  // by axis index
    std::vector<VQMapAxis> aMap;        // axes 2 ... K, at [k - 2]
    CVQVar second;                      // "Datas"/<B>
    std::vector<float> secondX;
    std::vector<VQSecondAxis> secondMap;  // axes 2 ... KB, at [k - 2]
    int32_t secondRows = 0;    // B's lines (with its "MaxRow")
    int32_t secondStored = 0;  // the rows B's values hold
    int32_t secondPlane = 0;  // rows per plane of B when its values are images, else 0
};

// B's row as floats interpolated onto A's points [lo, hi); zeros when B has
// no such row.
void SecondRow(const VQMathABJob& job, int32_t r, std::vector<float>& buffer) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    if (r < 0 || r >= job.secondRows || !job.second.Exists()) return;
    const CVQVar axis0 = job.second["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    void* block = nullptr;
    values.Call(kind, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return;
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    const auto points = static_cast<int32_t>(job.secondX.size());
    // The access widens its own count for colour kinds; a line is one colour
    // plane of as many points as B's axis.
    int32_t accessPoints = points;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                          &accessPoints, &mask, &real, &lookUp);
    // The stored rows bound where a "LookUp" entry may point.
    int32_t total = job.secondStored;
    const float* line = lines.GetLine(r, nullptr, nullptr, points, &total, nullptr, nullptr);
    if (!line) return;
    Treater().Root()->Interpolate(job.x + job.lo, buffer.data(), job.hi - job.lo,
                                  job.secondX.data(), line, points, VQ_FLOAT, 0, 0, 0, 1);
}

int32_t MathABRow(const VQRowJob& row, float* line, int32_t points, int32_t index, CVQStatus*) {
    const auto& job = static_cast<const VQMathABJob&>(row);
    IVQRoot* root = Treater().Root();
    if (job.hi > points) return 0;
    // A's map position of this row, axis 2 running fastest. Axis sizes come
    // from the data: their product is held only as far as it can still
    // exceed a row index, beyond that every row lies in plane 0.
    constexpr int64_t kBeyondRows = int64_t(1) << 32;
    int64_t perPlane = 1;
    for (int32_t k = 2; k <= job.aAxes; ++k)
        perPlane = std::min(kBeyondRows, perPlane * std::max(1, job.aSizes[k]));
    const int64_t plane = index / perPlane;
    int64_t rest = index % perPlane;
    double z[kMaxAxes + 1] = {};
    for (int32_t k = 2; k <= job.aAxes; ++k) {
        const int32_t size = std::max(1, job.aSizes[k]);
        const std::vector<float>& values = job.aMap[static_cast<size_t>(k - 2)].values;
        const auto p = static_cast<int32_t>(rest % size);
        rest /= size;
        z[k] = values[static_cast<size_t>(std::min<int32_t>(p, values.size() - 1))];
    }
    // B's row, in 64 bits and held below what B's sizes can make of it: a
    // row past B's rows reads as zeros.
    int64_t r = 0, stride = 1;
    for (const VQSecondAxis& axis : job.secondMap) {
        if (axis.matching != 0) {
            const double c = z[axis.matching];
            if (c < std::min(axis.lowest, axis.highest) || c > std::max(axis.lowest, axis.highest))
                return 0;  // outside B: the row stays as it is
            r = std::min(kBeyondRows,
                         r + root->FindNearest(axis.values.data(),
                                               static_cast<int32_t>(axis.values.size()), c) *
                                 stride);
        }
        stride = std::min(kBeyondRows, stride * axis.size);
    }
    r = std::min(kBeyondRows, r + plane * job.secondPlane);

    const int32_t count = job.hi - job.lo;
    std::vector<float> b(static_cast<size_t>(count)), out(static_cast<size_t>(count));
    SecondRow(job, r >= job.secondRows ? -1 : static_cast<int32_t>(r), b);
    CVQVar data = *job.data;
    const int32_t result = root->Evaluate(job.formula, line + job.lo, b.data(), out.data(),
                                          static_cast<uint32_t>(count), nullptr, 0, 0, nullptr,
                                          &data, -1, VQ_FLOAT, kPointsAB);
    if (FAILED(result)) return result;
    std::copy(out.begin(), out.end(), line + job.lo);
    return 0;
}

// Everything of A and B the rows need, read once; E_FAIL as the run fails.
int32_t PrepareAB(IVQRoot* root, VQMathABJob& job, const CVQVar& a, const CVQVar& b) {
    CVQVar pathA = a, pathB = b;
    int32_t lengths[kMaxAxes] = {};
    int32_t highest = 0, kind = 0, p2 = 0, p3 = 0;
    root->GetMatrixSize(&pathA, &highest, lengths, &kind, &p2, &p3);
    job.aAxes = std::min(highest, kMaxAxes);
    if (job.aAxes <= 0) return E_FAIL;
    for (int32_t k = 1; k <= job.aAxes; ++k) job.aSizes[k] = lengths[k - 1];
    for (int32_t k = 2; k <= job.aAxes; ++k) {
        VQMapAxis axis;
        axis.type = a["Matrix"]["Axis"][k]["Type"];
        axis.values = AxisValues(a, k);
        if (axis.values.empty()) return E_FAIL;
        job.aMap.push_back(std::move(axis));
    }
    const std::vector<float> ax = AxisValues(a, 1);
    job.secondX = AxisValues(b, 1);
    if (ax.empty() || job.secondX.empty()) return E_FAIL;
    const int32_t n = static_cast<int32_t>(ax.size());
    int32_t lo = root->FindNearest(ax.data(), n, job.secondX.front());
    int32_t hi = root->FindNearest(ax.data(), n, job.secondX.back());
    if (lo > hi) std::swap(lo, hi);
    lo = std::max(lo - 1, 0);
    hi = std::min(hi + 1, n - 1);
    if (lo == hi) return E_FAIL;
    job.lo = lo;
    job.hi = hi + 1;

    int32_t bLengths[kMaxAxes] = {};
    int32_t bHighest = 0, bKind = 0, bP2 = 0;
    root->GetMatrixSize(&pathB, &bHighest, bLengths, &bKind, &bP2, &p3);
    bHighest = std::min(bHighest, kMaxAxes);
    for (int32_t k = 2; k <= bHighest; ++k) {
        VQSecondAxis axis;
        axis.size = std::max(1, bLengths[k - 1]);
        const int32_t type = b["Matrix"]["Axis"][k]["Type"];
        for (int32_t j = 2; j <= job.aAxes; ++j)
            if (job.aMap[static_cast<size_t>(j - 2)].type == type) {
                axis.matching = j;
                break;
            }
        if (axis.matching != 0) {
            axis.values = AxisValues(b, k);
            if (axis.values.empty()) {
                axis.matching = 0;
            } else {
                root->GetLimits(&pathB, k, &axis.lowest, &axis.highest, nullptr, 0);
            }
        }
        job.secondMap.push_back(std::move(axis));
    }
    const int32_t bValueKind = bKind & VQ_KIND_MASK;
    if (bValueKind == 2 || bValueKind == 3) job.secondPlane = std::max(1, bP2);
    const int32_t bValues =
        b["Matrix"]["Axis"][0]["Values"].Call(bValueKind, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const auto bPoints = static_cast<int32_t>(job.secondX.size());
    job.secondStored = bValues / bPoints;
    job.secondRows = DataLineRows(b, bValues, bPoints);
    return 0;
}

}  // namespace

int32_t RunMathXY(int32_t dataID, const char* formula, int32_t flag, CVQStatus* ctx) {
    IVQRoot* root = Treater().Root();
    if (!root) return E_FAIL;
    VQMathXYJob job;
    job.row = MathXYRow;
    job.formula = formula;
    // The service evaluates a formula it cannot read as zeros: refuse it first.
    job.prepare = [root, formula] {
        std::vector<std::string> names;
        return FormulaNames(root, formula, &names);
    };
    CVQNamedValues logged;
    logged.Text("Formula", formula ? formula : "");
    return RunRows(dataID, "Math:XY", logged.List(), flag, false, job, ctx);
}

int32_t RunMathAB(int32_t a, const char* formula, int32_t b, int32_t flag, CVQStatus* ctx) {
    IVQRoot* root = Treater().Root();
    if (!root || !ctx || !ctx->m_pCurrVars || !formula) return E_FAIL;
    std::vector<std::string> names;
    const int32_t read = FormulaNames(root, formula, &names);
    if (SUCCEEDED(read) && !NamesSecond(names)) b = a;
    const CVQVar datas = DataList(ctx);
    VQMathABJob job;
    job.row = MathABRow;
    // A row's map position is that of its line, wherever the block stores it.
    job.lineIndex = true;
    job.formula = formula;
    job.second = datas[b];
    job.prepare = [&job, root, datas, a, b, read] {
        return FAILED(read) ? read : PrepareAB(root, job, datas[a], datas[b]);
    };
    CVQNamedValues logged;
    logged.Text("Formula", formula).WText("B", WideText(datas[b]["Title"]));
    return RunRows(a, "Math:AB", logged.List(), flag, false, job, ctx);
}

namespace {

// The formula of an "Apply equation" button: missing or emptied, it is the
// default again.
std::string FormulaOrDefault(const CVQVar& node, const char* fallback) {
    std::string text(node.GetString().c_str());
    if (text.empty()) {
        node = fallback;
        text = fallback;
    }
    return text;
}

}  // namespace

// "&CVQTreater::MathA,GetParam_(0),0": "Apply equation" of one object.
int32_t MathA(void*, int32_t, int32_t, CVQStatus* ctx) {
    const int32_t id = CurrentDataID(ctx);
    const std::string text = FormulaOrDefault(ModuleParams(ctx)["MathFunc1"], "Y/5");
    return RunMathXY(id, text.c_str(), 3, ctx);
}

// "&CVQTreater::MathB,GetParam_(...),0": the second data and "Apply equation"
// of two objects.
int32_t MathB(void*, int32_t command, int32_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar params = ModuleParams(ctx);
    const CVQVar datas = DataList(ctx);
    switch (command) {
        case VQI_MATH_ADD2: {
            const int32_t id = CurrentDataID(ctx);
            params["Math2ID"] = id;
            RememberDocument(datas[id], params["Math2Type"], params["Math2Name"]);
            return 0;
        }
        case VQI_MATH_DEL2:
            params["Math2Name"].Remove(1);
            params["Math2ID"].Remove(1);
            params["Math2Type"].Remove(1);
            return 0;
        case VQI_MATH_FUNC2:
            break;
        default:
            return 0;
    }
    int32_t b = params["Math2ID"];
    if (b == 0 || !IsRememberedDocument(datas[b], params["Math2Type"], params["Math2Name"])) {
        const CVQVar area = (*ctx->m_pCurrVars)["Areas"][(*ctx->m_pCurrVars)["ActArea"].Get(-1)];
        const int32_t active = area["ActData"].Get(-1);
        const int32_t shown = area["Datas"].GetSize();
        if (active < 0 || active >= shown) return E_FAIL;
        b = area["Datas"][(active + 1) % shown]["ID"];
    }
    const int32_t a = CurrentDataID(ctx);
    const std::string text = FormulaOrDefault(params["MathFunc2"], "A-B");
    return RunMathAB(a, text.c_str(), b, 3, ctx);
}
