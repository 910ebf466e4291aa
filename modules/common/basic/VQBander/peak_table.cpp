// The peak table of a data document: shapes, placing a peak, width limits.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace {

constexpr const char* kShapes[] = {" ",        "Gauss()",  "Loren()",    "GaussLor()",
                                   "AGauss()", "ALoren()", "AGaussLor()"};

// The slot of user formula k: the (k+1)-th set bit of ShapeUse, or 5 (empty) past the last.
int32_t UserSlot(int32_t use, int32_t k) {
    int32_t slot = 0;
    for (; slot < 5; ++slot)
        if ((use >> slot) & 1)
            if (k-- == 0) return slot;
    return slot;
}

}  // namespace

// A number below the first data ID names no data (a missing "DataID" reads
// as 0): as a path it would pick a data by its place in the list.
CVQVar DataPath(CVQStatus* ctx, int32_t id) {
    return DataNode(ctx, VQDataKey(id));
}

CVQVar ModuleParams(CVQStatus* ctx) {
    return Params(ctx, BanderKey());
}

CVQVar ModuleLocals(CVQStatus* ctx) {
    return Locals(ctx, BanderKey());
}

int32_t SpectrumCount(const CVQVar& data) {
    CVQVar path = data;
    int32_t highest = 0, from2 = 1;
    BanderRoot()->GetMatrixSize(&path, &highest, nullptr, nullptr, &from2, nullptr);
    return highest >= 2 && from2 > 0 ? from2 : 1;
}

int32_t SetPeak(CVQPeaker& module, const CVQVar& data, int32_t n, bool height, bool width, CVQStatus* ctx,
                bool checkShape, double position, double heightValue) {
    if (n < 0 || n >= kMaxPeaks) return E_FAIL;
    const CVQVar params = ModuleParams(ctx);
    const int32_t shape = params["PeakShape"].SetDefault(kDefaultPeakShape);
    if (shape < 0 && checkShape) return E_FAIL;
    const CVQVar record = data["Peaks"]["Table"][n];
    record["p"] = position;
    record["Origin"]["p"] = position;
    const bool hasFormula = record["Formula"].GetString().c_str()[0] != 0;
    if (shape >= 7) {
        const int32_t slot = UserSlot(params["ShapeUse"], shape - 7);
        if (!hasFormula) record["Formula"] = params["ShapeForm"][slot].GetString().c_str();
        // Full names: cutting them would make "amp1" and "amp2" one parameter.
        constexpr int32_t kWidth = 64, kRows = 8;
        char names[kRows * kWidth] = {};
        int32_t written = 0;
        CVQVar table = data["Peaks"]["Table"];
        BanderRoot()->GetParameterNames(&table, names, kWidth, kRows, &written, 0x1, n, nullptr);
        bool hasA = false, hasW = false;
        for (int32_t r = 0; r < written; ++r) {
            const char* name = names + r * kWidth;
            if (!std::strcmp(name, "x") || !std::strcmp(name, "xn")) continue;
            if (!strcasecmp(name, "a")) hasA = true;
            if (!strcasecmp(name, "w")) hasW = true;
            if (!strcasecmp(name, "p") || !strcasecmp(name, "a") || !strcasecmp(name, "w"))
                continue;
            if (!record[name].Exists()) record[name] = params["FitLim"][name]["Init"].Get(0.0);
        }
        height = height && hasA;
        width = width && hasW;
        // The pop-up menu's column entries name the parameters of the peak
        // placed last, whole as the table binds them; the area comes last.
        int32_t cells = 0;
        bool hasArea = false;
        std::memset(module.m_Names, 0, sizeof module.m_Names);
        for (int32_t r = 0; r < written && cells < kNameCells; ++r) {
            const char* name = names + r * kWidth;
            if (!std::strcmp(name, "x") || !std::strcmp(name, "xn")) continue;
            hasArea = hasArea || !strcasecmp(name, "ar");
            std::memcpy(module.m_Names[cells++], name,
                        std::min<size_t>(std::strlen(name), kVarNameWidth - 1));
        }
        if (cells < kNameCells && !hasArea) std::memcpy(module.m_Names[cells++], "ar", 2);
        module.m_nNames = cells;
    } else if (!hasFormula) {
        record["Formula"] = kShapes[shape >= 0 ? shape : 0];
    }
    if (shape >= 4 && shape <= 6 && !record["t"].Exists()) record["t"] = 0.5;
    if ((shape == 3 || shape == 6) && !record["g"].Exists()) record["g"] = 0.5;
    const int32_t mode = params["FitMode"].SetDefault(0);
    if (height && (mode & 0x100)) record["a"] = heightValue;
    if (width && (mode & 0x4)) record["w"] = params["RelUnit"]["InitW"].SetDefault(10.0).Get(10.0);
    return 0;
}

int32_t ClampWidth(const CVQVar& record, double* width, CVQStatus* ctx) {
    if (!record["w"].Exists()) return E_FAIL;
    const CVQVar unit = ModuleParams(ctx)["RelUnit"];
    const double low = std::fabs(unit["MinW"].SetDefault(0.01).Get(0.01));
    const double high = std::fabs(unit["MaxW"].SetDefault(200.0).Get(200.0));
    if (*width < low) *width = low;
    if (*width > high) *width = high;
    record["w"] = *width;
    return 0;
}

int32_t InitialiseWithMode(CVQPeaker& module, const CVQVar& data, CVQStatus* ctx, bool background) {
    return InitialisePeaks(module, data, ModuleParams(ctx)["FitMode"].SetDefault(0), ctx,
                           background);
}

int32_t EvaluatePeak(const CVQVar& data, int32_t n, const float* x, float* out, int32_t count,
                     const float* row, int32_t rowLength) {
    // The peak's own formula alone: the table's other formulas (one that does
    // not compile among them) have no say in this peak's values.
    CVQVar table = data["Peaks"]["Table"];
    CVQVar path = data;
    const CVQString text = table[n]["Formula"].GetString();
    return BanderRoot()->Evaluate(text.c_str(), x, nullptr, out, static_cast<uint32_t>(count), row,
                                  static_cast<uint32_t>(row ? rowLength : 0), 0, &table, &path, n,
                                  VQ_FLOAT, 0);
}

int32_t EvaluateAllPeaks(const CVQVar& data, int32_t index, const float* x, float* out,
                         int32_t count) {
    CVQVar table = data["Peaks"]["Table"];
    CVQVar path = data;
    const uint32_t options = index >= 0 ? 0x11u : 0x10u;
    const int32_t hr =
        BanderRoot()->Evaluate(nullptr, x, nullptr, out, static_cast<uint32_t>(count), nullptr, 0,
                               0, &table, &path, index >= 0 ? index : 0, VQ_FLOAT, options);
    return hr;
}

CVQFloatBlock::CVQFloatBlock(const CVQVar& path, int32_t accessCode, int32_t size) : node(path) {
    Open(accessCode, size);
}

void CVQFloatBlock::Open(int32_t accessCode, int32_t size) {
    Release();
    code = accessCode;
    count = 0;
    if (accessCode == 0) return;
    void* block = nullptr;
    // Only a float block is one: a block of another kind read as floats
    // would be read past its end (bytes) or as other numbers.
    int32_t kind = VQ_FLOAT;
    const int32_t n = node.Call(VQ_FLOAT, &block, size, accessCode, &kind);
    if (block && n > 0 && (kind & VQ_KIND_MASK) == VQ_FLOAT) {
        data = static_cast<float*>(block);
        count = n;
    } else if (block) {
        node.Release(block, accessCode);
    }
}

CVQFloatBlock::~CVQFloatBlock() {
    Release();
}

void CVQFloatBlock::Release() {
    if (data) node.Release(data, code);
    data = nullptr;
}
