// Automatic baseline of a spectrum (a polynomial refitted without the points
// well above it), its subtraction, and the baseline operations on a data.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_codes.h"

namespace {

enum { kFit = 0, kSub = 1, kCopy = 2, kPaste = 3, kClear = 4 };

void ClampFitRange(const CVQPeaker& module, int32_t count, int32_t* first, int32_t* k) {
    int32_t a = std::clamp(module.m_nFitFirst, 0, count - 1);
    int32_t b = std::clamp(module.m_nFitLast, 0, count - 1);
    if (a > b) std::swap(a, b);
    if (b >= a + 3) {
        *first = a;
        *k = b - a + 1;
        return;
    }
    a = std::max(a - 1, 0);
    if (a + 3 <= count - 1) {
        *first = a;
        *k = 4;
    }
}

}  // namespace

int32_t FitBaseline(CVQPeaker& module, const CVQVar& data, int32_t degree, float* y, const float* x,
                    int32_t count, float* rows, int32_t rowIndex, int32_t m, int32_t flags,
                    int32_t maxPoints, int32_t noisePoints) {
    IVQRoot* root = BanderRoot();
    int32_t first = 0, k = count;
    const CVQVar norma = data["Base"]["FitNorma"];
    if (flags & 0x8) {
        ClampFitRange(module, count, &first, &k);
        norma[0] = static_cast<double>(x[first]);
        norma[1] = static_cast<double>(x[first + k - 1]);
    } else {
        norma.Remove(1);
    }
    if (k < 1) return 0;
    std::vector<float> X(x + first, x + first + k), Y(y + first, y + first + k);
    std::vector<double> c(static_cast<size_t>(std::max(degree, 0) + 3), 0.0);
    CVQVar path = data;
    double low = 0, high = 0, span = 0;
    root->GetLimits(&path, 0, &low, &high, &span, 0);
    const double tol = (high - low) * 0.01 / 100;
    double x0 = 0, xspan = 0, xhigh = 0;
    root->GetLimits(&path, 1, &x0, &xhigh, &xspan, 0x40);
    maxPoints = std::max(maxPoints, 4);
    if (flags & 0x4)
        for (int32_t i = 0; i < k; ++i)
            Y[i] = static_cast<float>(NoiseMean(y + first, k, 0.0, noisePoints / 2, i));
    auto value = [&](double at) { return root->PolyValue(degree, c.data(), at, nullptr, 0, 0); };
    for (;;) {
        const int32_t prev = k;
        root->PolyFit(X.data(), Y.data(), k, degree, c.data(), &x0, &xspan, nullptr, 0);
        double s = 0;
        for (int32_t i = 0; i < k; ++i) s += (value(X[i]) - Y[i]) * (value(X[i]) - Y[i]);
        const double rms = std::sqrt(s / k);
        int32_t kept = 0, need = 2, left = k;
        for (int32_t i = 0; i < k; ++i, --left) {
            const double f = value(X[i]);
            const bool candidate = std::fabs(f - Y[i]) > rms && Y[i] > f;
            if (!candidate || (kept <= 1 && left <= need)) {
                X[kept] = X[i];
                Y[kept] = Y[i];
                --need;
                ++kept;
            }
        }
        k = kept;
        if (k == prev || rms <= tol || k <= maxPoints) break;
    }
    if (!(flags & 0x1) && SpectrumCount(data) == 1) {
        const int32_t w = std::min(k, maxPoints);
        const CVQVar points = data["Base"]["Points"];
        for (int32_t i = 0; i < w; ++i) {
            const int32_t j = w > 1 ? i * (k - 1) / (w - 1) : 0;
            points[i].SetPoint({X[j], Y[j]});
        }
        while (points.GetSize() > w) points[w].Remove(1);
    }
    if (flags & 0x1)
        for (int32_t i = 0; i < count; ++i) y[i] -= static_cast<float>(value(x[i]));
    if (flags & 0x2) WriteBaseFormula(data, c.data(), degree);
    if (rows && m) {
        float* row = rows + static_cast<size_t>(rowIndex) * m;
        for (int32_t i = 0; i <= degree; ++i) {
            const int32_t j = i <= 1 ? i : i + 1;
            if (j < m) row[j] = static_cast<float>(c[i]);
        }
    }
    return 0;
}

int32_t TreatBase(int32_t dataID, int32_t operation, int32_t from, int32_t to, int32_t mode,
                  int32_t method, int32_t degree, int32_t options, CVQStatus* ctx) {
    CVQPeaker& module = Peaker();
    if (mode & 0x8) {
        module.m_nFitFirst = from;
        module.m_nFitLast = to;
    }
    const CVQVar data = DataPath(ctx, dataID);
    const CVQVar base = data["Base"];
    const CVQVar params = ModuleParams(ctx);
    if (operation == kCopy) {
        if (base.Exists()) {
            params["BaseCopy"].Remove(1);
            params["BaseCopy"].CopyFrom(base);
        }
        return 0;
    }
    if ((operation == kPaste && !params["BaseCopy"].Exists()) ||
        (operation == kClear && !base.Exists()))
        return 0;
    if (operation != kPaste && operation != kClear) {
        base["Degree"] = degree;
        base["Mode"] = mode;
        base["BaseType"] = method;
    }
    const int32_t rows = SpectrumCount(data);
    const int32_t m = rows > 1 ? degree + 2 : 0;
    const bool hasPoints = base["Points"].GetSize() > 0;
    const bool fitting = operation == kFit || (operation != kPaste && operation != kClear &&
                                               operation != kFit && !hasPoints);
    const char* name = operation == kFit     ? "Base:Fit"
                       : operation == kPaste ? "Base:Paste"
                       : operation == kClear ? "Base:Clear"
                       : hasPoints           ? "Base:Sub"
                                             : "Base:Fit Sub";
    const int32_t maxPoints = fitting ? params["MaxBasePoints"].SetDefault(64).Get(64) : 64;
    const int32_t noise = params["NoisePoints"].SetDefault(10).Get(10);
    std::string detail;
    if (fitting) {
        char text[96];
        std::snprintf(text, sizeof text, "Degree=%i;Max Points=%i", static_cast<int>(degree),
                      static_cast<int>(maxPoints));
        detail = text;
        if (mode & 0x4) detail += ";Noise Points=" + std::to_string(noise);
    }
    int32_t id = dataID;
    CVQOperationLog log(&id, "Treatment", name, "Start", options, ctx);
    if (((options & 1) && log.IsRefused()) || dataID == -1) return E_FAIL;
    CVQDataBackup change(dataID, options, name, detail.c_str(), ctx);
    auto stopped = [&] { return !data.Exists() || ((options & 1) && ctx && ctx->IsStopped()); };

    if (operation == kPaste) {
        base.Remove(1);
        base.CopyFrom(params["BaseCopy"]);
        data["BaseArray"].Remove(1);
        return 0;
    }
    if (operation == kClear) {
        base.Remove(1);
        data["BaseArray"].Remove(1);
        return 0;
    }
    IVQRoot* root = BanderRoot();
    if (operation == kFit) {
        int32_t flags = (mode & 0xC) | 0x2;
        CVQFloatBlock coefficients(data["BaseArray"], VQT_NEW_BLOCK, rows > 1 ? rows * m : 0);
        if (rows > 1) {
            if (coefficients.count != rows * m) return change.m_hResult = E_FAIL;
            std::fill(coefficients.data, coefficients.data + coefficients.count, 0.0f);
        }
        CVQFloatBlock x(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        CVQFloatBlock y(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!x.data || !y.data) return change.m_hResult = E_FAIL;
        const int32_t n = x.count;
        const int32_t lines = RowCount(data, y.count, n);
        std::vector<float> line(static_cast<size_t>(n));
        for (int32_t r = 0; r < lines; ++r) {
            if (stopped()) break;
            if (lines > 1)
                root->RootCall(VQR_PROGRESS, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
            if (rows != lines) break;
            std::copy(y.data + static_cast<size_t>(r) * n, y.data + static_cast<size_t>(r + 1) * n,
                      line.begin());
            FitBaseline(module, data, degree, line.data(), x.data, n, coefficients.data, r, m,
                        flags, maxPoints, noise);
            flags &= ~0x2;
        }
        if (rows > 1) base["Points"].Remove(1);
        return 0;
    }
    // Subtraction, of the stored baseline or of one fitted now.
    const int32_t flags = (mode & 0x4) | 0x1;
    CVQFloatBlock coefficients(data["BaseArray"], VQT_GET_BLOCK);
    const bool rowsFit = rows > 1 && coefficients.data && coefficients.count == rows * m;
    CVQFloatBlock x(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    CVQFloatBlock y(data["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
    if (!x.data || !y.data) return change.m_hResult = E_FAIL;
    const int32_t n = x.count;
    const int32_t lines = RowCount(data, y.count, n);
    std::vector<float> b(static_cast<size_t>(n));
    for (int32_t r = 0; r < lines; ++r) {
        if (stopped()) break;
        if (lines > 1)
            root->RootCall(VQR_PROGRESS, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
        float* line = y.data + static_cast<size_t>(r) * n;
        if (base["Points"].GetSize() > 0 || rowsFit) {
            EvaluateBaseline(b.data(), x.data, data, x.data, n, line, n, true, ctx,
                             rowsFit ? coefficients.data + static_cast<size_t>(r) * m : nullptr,
                             rowsFit ? m : 0);
            for (int32_t i = 0; i < n; ++i) line[i] -= b[i];
        } else {
            FitBaseline(module, data, degree, line, x.data, n, nullptr, 0, 0, flags, maxPoints,
                        noise);
        }
    }
    coefficients.Release();
    data["BaseArray"].Remove(1);
    base["Table"].Remove(1);
    base["Points"].Remove(1);
    return 0;
}
