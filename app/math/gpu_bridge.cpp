#include "app/math/gpu_bridge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/math/diff_function.h"
#include "app/math/formula_math.h"
#include "app/math/formula_rows.h"
#include "app/math/libm_rows.h"
#include "app/math/math_host.h"
#include "platform/os/case_compare.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/folders.h"

using kestrola::os::equalsNoCaseAscii;
namespace {

struct TypeLayout {
    const char* packed[4];    // packed order after the type code
    const char* numbered[4];  // GPU parameter order (derivatives, results)
    int32_t count;
    const char* variable;  // the fixed variable the formula also names
};

const TypeLayout kLayouts[] = {
    {{"a", "w", "p"}, {"a", "w", "p"}, 3, "x"},
    {{"a", "w", "p"}, {"a", "w", "p"}, 3, "x"},
    {{"a", "w", "p", "g"}, {"a", "g", "w", "p"}, 4, "x"},
    {{"a0"}, {"a0"}, 1, nullptr},
    {{"a0", "a1"}, {"a0", "a1"}, 2, "xn"},
    {{"a0", "a1", "a2"}, {"a0", "a1", "a2"}, 3, "xn"},
    {{"a0", "a1", "a2", "a3"}, {"a0", "a1", "a2", "a3"}, 4, "xn"},
};

struct FormulaType {
    const char* text;
    int32_t type;
};
const FormulaType kFormulaTypes[] = {
    {"Gauss()", CVQGPU::kGauss},
    {"Loren()", CVQGPU::kLoren},
    {"GaussLor()", CVQGPU::kGaussLor},
    {"GaussLoren()", CVQGPU::kGaussLor},
    {"A0", CVQGPU::kPoly0},
    {"A0+A1*xn", CVQGPU::kPoly1},
    {"A0+A1*xn+A2*xn*xn", CVQGPU::kPoly2},
    {"A0+A1*xn+A2*(xn^2)", CVQGPU::kPoly2},
    {"A0+A1*xn+A2*xn*xn+A3*xn*xn*xn", CVQGPU::kPoly3},
    {"A0+A1*xn+A2*(xn^2)+A3*(xn^3)", CVQGPU::kPoly3},
};

// Process-wide GPU state shared by every bridge.
std::atomic<int32_t> g_state{0};
std::atomic<bool> g_busy{false};
std::mutex g_loadLock;
bool g_loadTried = false;
VQCudaPointFunction g_entry = nullptr;
std::function<VQCudaPointFunction()> g_testLoader;
std::mutex g_gpuLock;

int32_t IndexIn(const char* const* names, int32_t count, const char* name) {
    for (int32_t i = 0; i < count; ++i)
        if (equalsNoCaseAscii(names[i], name)) return i;
    return -1;
}

}  // namespace

CVQGPU::CVQGPU(IVQMathHost* host) : m_pHost(host) {}

CVQGPU::~CVQGPU() {
    Release();
}

int32_t CVQGPU::GpuState() {
    return g_state.load();
}

void CVQGPU::SetModuleLoaderForTests(std::function<VQCudaPointFunction()> loader) {
    std::lock_guard<std::mutex> lock(g_loadLock);
    g_testLoader = std::move(loader);
}

void CVQGPU::ResetProcessStateForTests() {
    std::lock_guard<std::mutex> lock(g_loadLock);
    g_state = 0;
    g_busy = false;
    g_loadTried = false;
    g_entry = nullptr;
    g_testLoader = nullptr;
}

int32_t CVQGPU::ClassifyFormula(const char* formula) {
    if (!formula) return -1;
    for (const FormulaType& t : kFormulaTypes)
        if (equalsNoCaseAscii(formula, t.text)) return t.type;
    return -1;
}

int32_t CVQGPU::GpuIndexOf(int32_t fullIndex) const {
    if (fullIndex < 0 || static_cast<size_t>(fullIndex) >= m_Map.size()) return -1;
    return m_Map[fullIndex];
}

bool CVQGPU::ClassifyItems(CVQDiffFunction* function) {
    m_Types.clear();
    m_Map.assign(m_nLength, -1);
    m_PackedFrom.clear();
    int32_t gpuBase = 0;
    for (const CVQDiffFunction::Item& item : function->Items()) {
        const int32_t type = ClassifyFormula(item.formula.c_str());
        if (type < 0) return false;
        const TypeLayout& layout = kLayouts[type];
        // The names must be the shape's own; a rewritten preset goes to the parser.
        int32_t seen = 0;
        const size_t packedStart = m_PackedFrom.size();
        m_PackedFrom.push_back(-1);
        m_PackedFrom.resize(packedStart + 1 + layout.count, -1);
        for (int32_t j = 0; j < item.names.m_nCount; ++j) {
            const char* name = item.names[j];
            const int32_t full = item.offset + j;
            if (layout.variable && equalsNoCaseAscii(name, layout.variable)) continue;
            const int32_t numbered = IndexIn(layout.numbered, layout.count, name);
            const int32_t packed = IndexIn(layout.packed, layout.count, name);
            if (numbered < 0 || packed < 0 || full >= m_nLength) return false;
            m_Map[full] = gpuBase + numbered;
            m_PackedFrom[packedStart + 1 + packed] = full;
            ++seen;
        }
        if (seen != layout.count) return false;
        m_Types.push_back(type);
        gpuBase += layout.count;
    }
    return !m_Types.empty();
}

IVQFunction* CVQGPU::Prepare(CVQDiffFunction* function, const float* x, const float* y,
                             uint32_t count, int32_t length, int32_t kind, const CVQVar* data,
                             int32_t options) {
    m_Record = VQGpuCall();
    m_Record.pError = m_szError;
    m_Record.nErrorSize = sizeof m_szError;
    m_pEntry = nullptr;
    if (kind != VQ_FLOAT || !function || !x || !y) return function;
    m_nLength = length;
    if (!ClassifyItems(function)) return function;
    m_pX = x;
    m_pY = y;
    m_nPoints = count;
    m_nOptions = options;
    m_nItems = static_cast<int32_t>(m_Types.size());
    m_nPacked = static_cast<int32_t>(m_PackedFrom.size());
    m_nParams = m_nPacked - m_nItems;
    const size_t results = 1 + m_nParams + static_cast<size_t>(m_nParams) * (m_nParams + 1) / 2;
    m_Packed.resize(m_nPacked);
    m_Results.resize(results);
    m_Sums.resize(results);
    m_Row.resize(m_nParams);
    // Rows of the Gauss factors as the blocks compute them (whole groups of
    // four lanes per block), and the chi-squares, of this fit only.
    const size_t rowLength = (static_cast<size_t>(count) + 3) & ~static_cast<size_t>(3);
    // Fewer rows per item for large fits, none when even two would not fit.
    const size_t perRow = sizeof(double) * rowLength * static_cast<size_t>(m_nItems);
    m_nKeptRows =
        static_cast<int32_t>(std::min<size_t>(kKeptRows, perRow ? kKeptBytes / perRow : kKeptRows));
    if (m_nKeptRows < 2) m_nKeptRows = 0;
    m_KeptShapes.assign(static_cast<size_t>(m_nItems) * m_nKeptRows, KeptShape());
    m_KeptRowData.resize(m_KeptShapes.size() * rowLength);
    for (size_t k = 0; k < m_KeptShapes.size(); ++k)
        m_KeptShapes[k].row = m_KeptRowData.data() + k * rowLength;
    m_Reuse.assign(m_nItems, nullptr);
    m_Keep.assign(m_nItems, nullptr);
    m_KeptChiSquares.assign(kKeptRows, KeptChiSquare());
    for (KeptChiSquare& kept : m_KeptChiSquares) kept.packed.resize(m_nPacked);
    m_nUses = 0;
    // Asked once a fit: the mode lives in the tree, whose lock every
    // evaluation of every spectrum of a parallel map fit would take.
    m_bGpuMode = m_pHost && (m_pHost->AppMode() & kAppModeGpu) != 0;
    // "xn" runs over the data's fit normalisation; without a data (or when
    // its span is 0) over the first and last abscissa, as the GPU module
    // normalises; with no span at all xn is 0.
    m_dX0 = 0.0;
    m_dFactor = 0.0;
    double span = 0.0;
    if (data && m_pHost) {
        m_pHost->GetLimits(data, 1, &m_dX0, nullptr, &span, 0x40);
        if (!std::isfinite(m_dX0) || !std::isfinite(span)) span = 0.0;
    }
    if (span == 0.0 && count > 0) {
        m_dX0 = std::min(x[0], x[count - 1]);
        span = std::fabs(static_cast<double>(x[count - 1]) - x[0]);
    }
    if (span != 0.0) m_dFactor = 1.0 / span;
    return this;
}

void CVQGPU::Pack(const double* parameters) {
    size_t item = 0;
    for (size_t i = 0; i < m_PackedFrom.size(); ++i) {
        const int32_t full = m_PackedFrom[i];
        m_Packed[i] =
            full < 0 ? static_cast<float>(m_Types[item++]) : static_cast<float>(parameters[full]);
    }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROLA_BRIDGE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTROLA_BRIDGE_CLONES
#endif

// The Gauss factors exp(-k u^2) of each item over all points, one row per
// item: taken from `reuse` where an earlier evaluation had the item's width
// and position, else computed and, where `keep` has a row, kept. A row holds
// each block's lanes as the block computes them (its odd last lane included),
// so a reused row gives every sum the very same values. Both arrays may be
// null, and so may any entry.
struct ShapeRows {
    const double* const* reuse = nullptr;
    double* const* keep = nullptr;
    bool Reused(int32_t item) const { return reuse && reuse[item]; }
    bool Kept(int32_t item) const { return keep && keep[item]; }
};

// How many packed floats follow an item's type: a peak's amplitude, width and
// position (and the Gauss share of a mixed one), or a polynomial's terms.
int32_t ItemFloats(int32_t type) {
    return type <= CVQGPU::kGaussLor ? (type == CVQGPU::kGaussLor ? 4 : 3)
                                     : type - CVQGPU::kPoly0 + 1;
}

// A peak item's amplitude, width, position and Gauss share (1 for a pure
// Gauss, 0 for a pure Lorentz), read from the floats after its type.
struct PeakValues {
    double a, w, p, g;
};
PeakValues ReadPeak(int32_t type, const float* block) {
    return {block[0], block[1], block[2],
            type == CVQGPU::kGauss   ? 1.0
            : type == CVQGPU::kLoren ? 0.0
                                     : block[3]};
}

// Points from..from+n of a block as doubles: positions in xd, values in e;
// the lanes after the last point, up to a whole group of `lanes`, are zero.
void LoadBlock(const float* x, const float* y, uint32_t from, uint32_t n, double* xd, double* e,
               uint32_t lanes = 2) {
    for (uint32_t i = 0; i < n; ++i) {
        e[i] = y[from + i];
        xd[i] = x[from + i];
    }
    for (uint32_t i = n; i % lanes != 0; ++i) e[i] = xd[i] = 0.0;
}

// The packed items in their order: `peak(item, type, values)` for each peak,
// `polynomial(terms, count)` for each polynomial.
template <typename Peak, typename Polynomial>
__attribute__((always_inline)) inline void ForEachItem(const float* packed, int32_t items,
                                                       Peak&& peak, Polynomial&& polynomial) {
    const float* block = packed;
    for (int32_t it = 0; it < items; ++it) {
        const int32_t type = static_cast<int32_t>(*block++);
        if (type <= CVQGPU::kGaussLor)
            peak(it, type, ReadPeak(type, block));
        else
            polynomial(block, ItemFloats(type));
        block += ItemFloats(type);
    }
}

// A polynomial item taken off the block's residuals e: its terms in powers of
// (x - x0) * factor. With `columns`, each power goes to the column of its term
// (columns `stride` apart), the term's derivative.
void SubtractPolynomial(const float* terms, int32_t count, const double* xd, uint32_t n, double x0,
                        double factor, double* e, double* columns, uint32_t stride) {
    for (uint32_t i = 0; i < n; ++i) {
        const double xn = (xd[i] - x0) * factor;
        double power = 1.0;
        for (int32_t t = 0; t < count; ++t) {
            e[i] -= terms[t] * power;
            if (columns) columns[t * stride + i] = power;
            power *= xn;
        }
    }
}

// The point loop with the derivatives, a block of points at a time: the
// derivative columns item by item over the block (four points per
// instruction, each lane rounding as one scalar), then point by point the
// residual, gradient and Gauss-Newton sums, in the order of the points.
KESTROLA_BRIDGE_CLONES void SumPointsBlocked(const float* packed, int32_t items, int32_t params,
                                             const float* x, const float* y, uint32_t count,
                                             double x0, double factor, double* sums, double* row,
                                             const ShapeRows& shapes) {
    using Pair = double __attribute__((vector_size(32)));
    // Four doubles anywhere in a row; the helpers pass them by reference, as
    // the baseline form has no registers for them.
    using Lanes = double __attribute__((vector_size(32), aligned(8), may_alias));
    constexpr uint32_t kBlock = 64;  // a multiple of four: the loops cover whole blocks
    constexpr double k = formula_math::kGaussK;
    alignas(32) double e[kBlock], dx[kBlock], u[kBlock], G[kBlock], L[kBlock], xd[kBlock];
    // One row of kBlock per parameter; grows once per thread.
    thread_local std::vector<double> columns;
    if (columns.size() < static_cast<size_t>(params) * kBlock)
        columns.resize(static_cast<size_t>(params) * kBlock);
    // Rows of one point each: the parameters, then zeros.
    const int32_t stride = params + formula_rows::kSumChunk;
    thread_local std::vector<double> rows;
    rows.assign(static_cast<size_t>(stride) * kBlock, 0.0);
    auto pair = [](const double* at) __attribute__((always_inline))->const Lanes& {
        return *reinterpret_cast<const Lanes*>(at);
    };
    auto store = [](double* at, const Pair& v) __attribute__((always_inline)) {
        *reinterpret_cast<Lanes*>(at) = v;
    };
    double* gradient = sums + 1;
    for (uint32_t from = 0; from < count; from += kBlock) {
        const uint32_t n = std::min(kBlock, count - from);
        const uint32_t quads = (n + 3) / 4;  // the lanes past n are computed and not used
        LoadBlock(x, y, from, n, xd, e, 4);
        double* column = columns.data();
        ForEachItem(
            packed, items,
            [&](int32_t it, int32_t type, const PeakValues& values) __attribute__((always_inline)) {
                const auto [a, w, p, g] = values;
                for (uint32_t q = 0; q < quads; ++q)
                    store(dx + 4 * q, pair(xd + 4 * q) - Pair{p, p, p, p});
                if (w != 0.0) {
                    for (uint32_t q = 0; q < quads; ++q)
                        store(u + 4 * q, pair(dx + 4 * q) / Pair{w, w, w, w});
                } else {
                    std::fill(u, u + 4 * quads, 0.0);
                }
                if (type == CVQGPU::kLoren) {
                    std::fill(G, G + 4 * quads, 0.0);
                } else if (shapes.Reused(it)) {
                    std::memcpy(G, shapes.reuse[it] + from, sizeof(double) * 4 * quads);
                } else {
                    for (uint32_t q = 0; q < quads; ++q) {
                        const Pair v = pair(u + 4 * q);
                        store(G + 4 * q, Pair{-k, -k, -k, -k} * v * v);
                    }
                    formula_math::ExpRow(G, G, n);
                    if (shapes.Kept(it))
                        std::memcpy(shapes.keep[it] + from, G, sizeof(double) * 4 * quads);
                }
                if (type == CVQGPU::kGauss) {
                    std::fill(L, L + 4 * quads, 0.0);
                } else {
                    for (uint32_t q = 0; q < quads; ++q) {
                        const Pair v = pair(u + 4 * q);
                        store(L + 4 * q,
                              Pair{1.0, 1.0, 1.0, 1.0} /
                                  (Pair{4.0, 4.0, 4.0, 4.0} * v * v + Pair{1.0, 1.0, 1.0, 1.0}));
                    }
                }
                const Pair aa = Pair{a, a, a, a}, gg = Pair{g, g, g, g},
                           rest = Pair{1.0 - g, 1.0 - g, 1.0 - g, 1.0 - g};
                double* ca = column;
                double* cg = type == CVQGPU::kGaussLor ? column + kBlock : nullptr;
                double* cw = column + (cg ? 2 : 1) * kBlock;
                double* cp = cw + kBlock;
                column = cp + kBlock;
                for (uint32_t q = 0; q < quads; ++q) {
                    const Pair Gv = pair(G + 4 * q), Lv = pair(L + 4 * q);
                    const Pair shape = gg * Gv + rest * Lv;
                    store(e + 4 * q, pair(e + 4 * q) - aa * (gg * Gv + rest * Lv));
                    store(ca + 4 * q, shape);
                    if (cg) store(cg + 4 * q, aa * Gv - aa * Lv);
                }
                if (w != 0.0) {
                    const Pair ww = Pair{w, w, w, w}, w2 = Pair{w * w, w * w, w * w, w * w};
                    for (uint32_t q = 0; q < quads; ++q) {
                        const Pair Gv = pair(G + 4 * q), Lv = pair(L + 4 * q);
                        const Pair v = pair(u + 4 * q), d = pair(dx + 4 * q);
                        const Pair gw =
                            aa * Gv * Pair{2.0, 2.0, 2.0, 2.0} * Pair{k, k, k, k} * v * d / w2;
                        const Pair gp =
                            aa * Gv * Pair{2.0, 2.0, 2.0, 2.0} * Pair{k, k, k, k} * v / ww;
                        const Pair lw = Pair{8.0, 8.0, 8.0, 8.0} * aa * v * Lv * Lv * d / w2;
                        const Pair lp = Pair{8.0, 8.0, 8.0, 8.0} * aa * v * Lv * Lv / ww;
                        store(cw + 4 * q, gg * gw + rest * lw);
                        store(cp + 4 * q, gg * gp + rest * lp);
                    }
                } else {
                    const Pair zero = Pair{0.0, 0.0, 0.0, 0.0};
                    for (uint32_t q = 0; q < quads; ++q) {
                        store(cw + 4 * q, gg * zero + rest * zero);
                        store(cp + 4 * q, gg * zero + rest * zero);
                    }
                }
            },
            [&](const float* terms, int32_t termCount) __attribute__((always_inline)) {
                SubtractPolynomial(terms, termCount, xd, n, x0, factor, e, column, kBlock);
                column += termCount * kBlock;
            });
        // Point rows of the parameters' derivatives, then each sum over the
        // block's points in order: the chi-square, the gradient (e times a
        // derivative) and the Gauss-Newton matrix row by row (derivative j
        // times derivatives j to the last).
        for (uint32_t i = 0; i < n; ++i) {
            double* r = rows.data() + static_cast<size_t>(i) * stride;
            for (int32_t j = 0; j < params; ++j) r[j] = columns[j * kBlock + i];
        }
        for (uint32_t i = 0; i < n; ++i) sums[0] += e[i] * e[i];
        formula_rows::AccumulateRow(gradient, params, e, 1, rows.data(), stride, n);
        formula_rows::AccumulateTriangle(sums + 1 + params, params, rows.data(), stride, n);
    }
    // The last point's derivatives stay in `row`, as one point at a time left them.
    if (row && count > 0 && params > 0)
        std::memcpy(row, rows.data() + static_cast<size_t>((count - 1) % kBlock) * stride,
                    sizeof(double) * params);
}

// The chi-square alone, a block of points at a time: item by item over the
// block, four points per instruction where the arithmetic allows (an AVX2
// form beside the baseline one, picked when the program loads; neither fuses
// a multiply and an add), the exponentials in a tight loop. Every point sees
// the operations of SumPoints in the same order (each lane rounds as a
// scalar), so every sum is the same.
KESTROLA_BRIDGE_CLONES void SumResiduals(const float* packed, int32_t items, const float* x,
                                         const float* y, uint32_t count, double x0, double factor,
                                         double* sums, const ShapeRows& shapes) {
    using Pair = double __attribute__((vector_size(32)));
    // Four doubles anywhere in a row; the helpers pass them by reference, as
    // the baseline form has no registers for them.
    using Lanes = double __attribute__((vector_size(32), aligned(8), may_alias));
    constexpr uint32_t kBlock = 64;  // a multiple of four: the loops cover whole blocks
    constexpr double k = formula_math::kGaussK;
    alignas(32) double e[kBlock], u[kBlock], G[kBlock], L[kBlock], xd[kBlock];
    auto pair = [](const double* at) __attribute__((always_inline))->const Lanes& {
        return *reinterpret_cast<const Lanes*>(at);
    };
    auto store = [](double* at, const Pair& v) __attribute__((always_inline)) {
        *reinterpret_cast<Lanes*>(at) = v;
    };
    for (uint32_t from = 0; from < count; from += kBlock) {
        const uint32_t n = std::min(kBlock, count - from);
        const uint32_t quads = (n + 3) / 4;  // the lanes past n are computed and not used
        LoadBlock(x, y, from, n, xd, e, 4);
        ForEachItem(
            packed, items,
            [&](int32_t it, int32_t type, const PeakValues& values) __attribute__((always_inline)) {
                const auto [a, w, p, g] = values;
                // Gauss factors kept from an earlier evaluation are read where
                // they lie, new ones are computed where they are to be kept.
                const bool reused = type != CVQGPU::kLoren && shapes.Reused(it);
                const double* Gb = reused ? shapes.reuse[it] + from : G;
                // A kept pure Gauss shape needs no u at all.
                if (!(reused && type == CVQGPU::kGauss)) {
                    if (w != 0.0) {
                        const Pair pp = {p, p, p, p}, ww = {w, w, w, w};
                        for (uint32_t q = 0; q < quads; ++q)
                            store(u + 4 * q, (pair(xd + 4 * q) - pp) / ww);
                    } else {
                        std::fill(u, u + 4 * quads, 0.0);
                    }
                }
                if (type != CVQGPU::kLoren && !reused) {
                    double* out = shapes.Kept(it) ? shapes.keep[it] + from : G;
                    const Pair kk = {-k, -k, -k, -k};
                    for (uint32_t q = 0; q < quads; ++q) {
                        const Pair v = pair(u + 4 * q);
                        store(out + 4 * q, kk * v * v);
                    }
                    formula_math::ExpRow(out, out, n);
                    Gb = out;
                }
                if (type != CVQGPU::kGauss) {
                    const Pair one = {1.0, 1.0, 1.0, 1.0}, four = {4.0, 4.0, 4.0, 4.0};
                    for (uint32_t q = 0; q < quads; ++q) {
                        const Pair v = pair(u + 4 * q);
                        store(L + 4 * q, one / (four * v * v + one));
                    }
                }
                const Pair aa = {a, a, a, a};
                if (type == CVQGPU::kGauss) {
                    // a (1 G + 0 L) with L = 0 is a G: G is never -0 where
                    // it counts (exp gives +0 at the least), so adding the
                    // zero term changes no bit.
                    for (uint32_t q = 0; q < quads; ++q)
                        store(e + 4 * q, pair(e + 4 * q) - aa * pair(Gb + 4 * q));
                } else if (type == CVQGPU::kLoren) {
                    // a (0 G + 1 L) with G = 0 is a L, L being +0 at the least.
                    for (uint32_t q = 0; q < quads; ++q)
                        store(e + 4 * q, pair(e + 4 * q) - aa * pair(L + 4 * q));
                } else {
                    const Pair gg = {g, g, g, g}, rest = {1.0 - g, 1.0 - g, 1.0 - g, 1.0 - g};
                    for (uint32_t q = 0; q < quads; ++q)
                        store(e + 4 * q, pair(e + 4 * q) -
                                             aa * (gg * pair(Gb + 4 * q) + rest * pair(L + 4 * q)));
                }
            },
            [&](const float* terms, int32_t termCount) __attribute__((always_inline)) {
                SubtractPolynomial(terms, termCount, xd, n, x0, factor, e, nullptr, 0);
            });
        for (uint32_t i = 0; i < n; ++i) sums[0] += e[i] * e[i];
    }
}

}  // namespace

void CVQGPU::ComputePoints(const float* packed, int32_t items, int32_t params, const float* x,
                           const float* y, uint32_t count, double x0, double factor,
                           bool withDerivatives, double* sums, double* row) {
    const size_t total = 1 + params + static_cast<size_t>(params) * (params + 1) / 2;
    for (size_t i = 0; i < total; ++i) sums[i] = 0.0;
    if (withDerivatives)
        SumPointsBlocked(packed, items, params, x, y, count, x0, factor, sums, row, ShapeRows());
    else
        SumResiduals(packed, items, x, y, count, x0, factor, sums, ShapeRows());
}

void CVQGPU::ComputeKept(bool withDerivatives) {
    const size_t total = 1 + m_nParams + static_cast<size_t>(m_nParams) * (m_nParams + 1) / 2;
    std::fill(m_Sums.begin(), m_Sums.begin() + total, 0.0);
    // A chi-square of the same packed vector is the same chi-square: the
    // parameters reach the points as floats, so nearby trials often meet.
    const size_t packedBytes = sizeof(float) * m_nPacked;
    if (!withDerivatives) {
        for (KeptChiSquare& kept : m_KeptChiSquares)
            if (kept.valid && std::memcmp(kept.packed.data(), m_Packed.data(), packedBytes) == 0) {
                kept.used = ++m_nUses;
                m_Sums[0] = kept.value;
                return;
            }
    }
    // Per peak item: a kept row for its width and position, else the row
    // used longest ago receives this evaluation's.
    const float* block = m_Packed.data();
    for (int32_t it = 0; it < m_nItems; ++it) {
        const int32_t type = static_cast<int32_t>(*block++);
        m_Reuse[it] = nullptr;
        m_Keep[it] = nullptr;
        const int32_t count = ItemFloats(type);
        if (type == kGauss || type == kGaussLor) {
            KeptShape* slots = m_KeptShapes.data() + static_cast<size_t>(it) * m_nKeptRows;
            KeptShape* oldest = slots;
            for (int32_t k = 0; k < m_nKeptRows; ++k) {
                KeptShape& slot = slots[k];
                if (slot.valid && std::memcmp(slot.wp, block + 1, sizeof slot.wp) == 0) {
                    slot.used = ++m_nUses;
                    m_Reuse[it] = slot.row;
                    break;
                }
                if (!slot.valid || slot.used < oldest->used) oldest = &slot;
            }
            if (!m_Reuse[it] && m_nKeptRows > 0) {
                std::memcpy(oldest->wp, block + 1, sizeof oldest->wp);
                oldest->valid = true;
                oldest->used = ++m_nUses;
                m_Keep[it] = oldest->row;
            }
        }
        block += count;
    }
    const ShapeRows shapes{m_Reuse.data(), m_Keep.data()};
    if (withDerivatives) {
        SumPointsBlocked(m_Packed.data(), m_nItems, m_nParams, m_pX, m_pY, m_nPoints, m_dX0,
                         m_dFactor, m_Sums.data(), m_Row.data(), shapes);
        return;
    }
    SumResiduals(m_Packed.data(), m_nItems, m_pX, m_pY, m_nPoints, m_dX0, m_dFactor, m_Sums.data(),
                 shapes);
    KeptChiSquare* oldest = m_KeptChiSquares.data();
    for (KeptChiSquare& kept : m_KeptChiSquares)
        if (!kept.valid || kept.used < oldest->used) oldest = &kept;
    std::memcpy(oldest->packed.data(), m_Packed.data(), packedBytes);
    oldest->value = m_Sums[0];
    oldest->valid = true;
    oldest->used = ++m_nUses;
}

VQCudaPointFunction CVQGPU::LoadModule() {
    std::lock_guard<std::mutex> lock(g_loadLock);
    if (g_loadTried) return g_entry;
    g_loadTried = true;
    if (g_testLoader) {
        g_entry = g_testLoader();
    } else if (m_pHost) {
        const std::filesystem::path folder = kestrola::os::resolveCaseInsensitive(
            m_pHost->ModuleBaseFolder(), u"MODULES\\COMMON\\BASIC");
        const auto file = kestrola::os::DynamicLibrary::find("VQCuda.dll", {folder});
        // Only the module folder counts, and the module stays loaded for the
        // life of the process.
        static kestrola::os::DynamicLibrary library;
        if (file && (library.isOpen() || library.open(*file)))
            g_entry = library.function<VQCudaPointFunction>("VQCudaPoint");
    }
    if (!g_entry) {
        g_state = -1;
        if (m_pHost) m_pHost->ReportError("GPU Cuda", 0, "Cannot load VQCuda.dll");
    }
    return g_entry;
}

bool CVQGPU::TryGpu(bool withDerivatives, double* chiSquare, HRESULT* result) {
    if (!m_pHost || !m_bGpuMode || g_state.load() == -1) return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    bool idle = false;
    if (!g_busy.compare_exchange_strong(idle, true)) return false;
    struct Busy {
        ~Busy() { g_busy = false; }
    } busy;
    const VQCudaPointFunction entry = LoadModule();
    if (!entry) return false;

    const bool holdLock = (m_pHost->DisplayOptions() & kDisplayGpuLock) != 0;
    std::unique_lock<std::mutex> gpu(g_gpuLock, std::try_to_lock);
    if (!holdLock && gpu.owns_lock()) gpu.unlock();
    if (holdLock && !gpu.owns_lock()) return false;

    m_Record.pX = m_pX;
    m_Record.pY = m_pY;
    m_Record.pPacked = m_Packed.data();
    m_Record.nPoints = static_cast<int32_t>(m_nPoints);
    m_Record.nPacked = m_nPacked;
    m_Record.nParams = m_nParams;
    m_Record.nItems = m_nItems;
    m_Record.nMode = withDerivatives ? 1 : 0;
    m_Record.pResults = m_Results.data();
    m_Record.pError = m_szError;
    m_Record.nErrorSize = sizeof m_szError;
    const int32_t status = entry(&m_Record);
    m_pEntry = entry;
    if (status >= 0) {
        g_state = 1;
        const size_t used = withDerivatives ? m_Results.size() : 1;
        for (size_t i = 0; i < used; ++i) m_Sums[i] = m_Results[i];
        *chiSquare = m_Sums[0];
        *result = status;
        return true;
    }
    m_szError[sizeof m_szError - 1] = 0;
    m_pHost->ReportError("GPU Cuda", 0, m_szError);
    g_state = -1;
    return false;
}

HRESULT CVQGPU::Evaluate(double* chiSquare, const double* parameters, int32_t withDerivatives) {
    Pack(parameters);
    double value = 0.0;
    HRESULT result = S_OK;
    if (TryGpu(withDerivatives != 0, &value, &result)) {
        if (chiSquare) *chiSquare = value;
        return result;
    }
    ComputeKept(withDerivatives != 0);
    if (chiSquare) *chiSquare = m_Sums[0];
    return S_OK;
}

HRESULT CVQGPU::Gradient(double* value, const double*, uint32_t index) {
    const int32_t a = GpuIndexOf(static_cast<int32_t>(index));
    if (value) *value = a >= 0 ? m_Sums[1 + a] : 0.0;
    return S_OK;
}

HRESULT CVQGPU::Curvature(double* value, const double*, uint32_t i, uint32_t j) {
    const int32_t a = GpuIndexOf(static_cast<int32_t>(i));
    const int32_t b = GpuIndexOf(static_cast<int32_t>(j));
    double result = 0.0;
    if (a >= 0 && b >= 0) {
        const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
        result = m_Sums[1 + m_nParams + (hi + lo * m_nParams - lo * (lo + 1) / 2)];
    }
    if (value) *value = result;
    return S_OK;
}

void CVQGPU::Release() {
    // A large fit's kept rows are not held between fits (each fit lays them out anew).
    if (m_KeptRowData.capacity() * sizeof(double) > kHeldBetweenFits) {
        m_KeptShapes.clear();
        m_KeptRowData = {};
    }
    if (!m_pEntry || !m_Record.pDevice) return;
    m_Record.nMode = -1;
    m_pEntry(&m_Record);
    m_Record.pDevice = nullptr;
}
