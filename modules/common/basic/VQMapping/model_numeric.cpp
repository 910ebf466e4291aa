// The least-squares core of the mapping models.

#include "modules/common/basic/VQMapping/model_numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// The sum runs in double, so that small points are not lost beside a large total of floats. With n
// of zero or less the answer is 0. RunPLS compares these sums to pick its start row from the
// second factor on.
double SumAbs(const float* values, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(values[i]);
    return s;
}

namespace {

// Forward elimination turns a into an upper triangle while b, which starts as the identity, takes
// the same row operations; back elimination and a division by the diagonal then leave the inverse
// in b. Example: a = {2, 4; 1, 3} has pivot 2 and f = -0.5, giving a second row {0, 1} and b row
// {-0.5, 1}. Then t = -4 makes the first b row {3, -4}, and dividing by 2 gives {1.5, -2}. On -1,
// b holds a half-done result.
template <typename T>
int32_t Invert(T* a, T* b, int32_t n) {
    const T eps = static_cast<T>(1e-10);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < n; ++k) b[i * n + k] = i == k ? T(1) : T(0);
    for (int32_t i = 0; i < n; ++i) {
        // The negated comparison also sends a NaN pivot into the search for another row. The limit
        // is absolute, not relative to the size of the entries, so the scale of the input decides
        // what counts as singular.
        if (!(std::fabs(a[i * n + i]) > eps)) {
            int32_t swap = -1;
            // The first row below with a large enough entry is taken, not the largest one. Rows
            // above i are finished and must not be exchanged again.
            for (int32_t k = i + 1; k < n; ++k)
                if (std::fabs(a[k * n + i]) >= eps) {
                    swap = k;
                    break;
                }
            if (swap < 0) return -1;
            for (int32_t k = 0; k < n; ++k) {
                std::swap(a[i * n + k], a[swap * n + k]);
                std::swap(b[i * n + k], b[swap * n + k]);
            }
        }
        const T pivot = a[i * n + i];
        for (int32_t j = i + 1; j < n; ++j) {
            const T f = -a[j * n + i] / pivot;
            if (f == T(0)) continue;
            for (int32_t k = i; k < n; ++k) a[j * n + k] += f * a[i * n + k];
            for (int32_t k = 0; k < n; ++k) b[j * n + k] += f * b[i * n + k];
        }
    }
    // Only b is updated here. Row i has zeros left of its diagonal, so clearing column i above it
    // changes no entry of a that a later step reads, and the diagonal needed for the final
    // division stays intact.
    for (int32_t i = n - 1; i >= 1; --i)
        for (int32_t j = 0; j < i; ++j) {
            const T t = -a[j * n + i] / a[i * n + i];
            for (int32_t k = 0; k < n; ++k) b[j * n + k] += t * b[i * n + k];
        }
    for (int32_t i = 0; i < n; ++i) {
        const T d = a[i * n + i];
        for (int32_t k = 0; k < n; ++k) b[i * n + k] /= d;
    }
    return 0;
}

// Subsets by size from count down, masks ascending within a size.
std::vector<uint32_t> SubsetOrder(int32_t count, bool fullOnly) {
    // For count 3 the order is 7, then 3, 5, 6, then 1, 2, 4. FitCore walks the table one size at
    // a time and relies on equal sizes lying together, largest first.
    std::vector<uint32_t> masks;
    if (count <= 0) return masks;
    // Shifting a 32-bit value by 32 is undefined, so from 32 references on the mask is written
    // out. The m != 0 test in the loop below ends it when m wraps past that largest mask.
    const uint32_t all = count >= 32 ? 0xffffffffu : ((1u << count) - 1u);
    if (fullOnly) return {all};
    masks.reserve(all);
    for (int32_t i = count; i >= 1; --i)
        for (uint32_t m = 1; m <= all && m != 0; ++m)
            if (std::popcount(m) == i) masks.push_back(m);
    return masks;
}

// The members of subset s in ascending order; their count. A table of the full
// set alone may hold more references than a mask has bits: its one subset is
// every reference.
template <typename T>
int32_t SubsetMembers(const CVQGramInverses<T>& table, size_t s, int32_t count,
                      int32_t* members) {
    if (table.fullSetOnly) {
        for (int32_t k = 0; k < count; ++k) members[k] = k;
        return count;
    }
    const uint32_t m = table.masks[s];
    // Mask 5 with count 3 gives members {0, 2} and returns 2. Ascending order matters: row and
    // column a of a subset's block belong to members[a], both when the block is built and when it
    // is used in a fit.
    int32_t i = 0;
    for (int32_t k = 0; k < count && k < 32; ++k)
        if (m & (1u << k)) members[i++] = k;
    return i;
}

// The size comes from the count for a full-set table, because beyond 32 references the number of
// mask bits would fall short of it.
template <typename T>
int32_t SubsetSize(const CVQGramInverses<T>& table, size_t s) {
    return table.fullSetOnly ? table.count : std::popcount(table.masks[s]);
}

// T is the type of the stored inverses and Sum the type in which their dot products are added up.
// The table is laid out first, then each subset's Gram matrix is formed and inverted straight into
// its block. A singular subset does not fail the build, it only gets valid = 0.
template <typename T, typename Sum>
int32_t BuildTable(const float* refs, CVQGramInverses<T>* out, int32_t count, int32_t n,
                   bool fullOnly) {
    out->blocks.clear();
    out->masks.clear();
    out->offsets.clear();
    out->valid.clear();
    // The count stays 0 until the layout is in place. FitCore compares it with its own count, so a
    // table whose build was refused answers zero coefficients instead of being read.
    out->count = 0;
    if (count <= 0 || !refs) return -1;
    out->exact = count <= kMaxExactReferences;
    out->fullSetOnly = fullOnly || !out->exact;
    // The table grows steeply: 16 references need 16 * 17 * 2^14 = 4,456,448 values. Running out
    // of memory here is therefore an expected answer, given as -1 with the layout emptied.
    try {
        out->masks = SubsetOrder(count, out->fullSetOnly);
        int64_t total = 0;
        out->offsets.reserve(out->masks.size());
        for (uint32_t m : out->masks) {
            // Blocks are packed without gaps, size * size values each. For count 2 the masks 3, 1,
            // 2 get offsets 0, 4, 5 and the total is 6.
            out->offsets.push_back(total);
            const int64_t size = out->fullSetOnly ? count : std::popcount(m);
            total += size * size;
        }
        out->blocks.assign(static_cast<size_t>(total), T(0));
        out->valid.assign(out->masks.size(), 0);
    } catch (const std::bad_alloc&) {
        out->blocks.clear();
        out->masks.clear();
        out->offsets.clear();
        out->valid.clear();
        return -1;
    }
    std::vector<int32_t> members(count);
    std::vector<T> g(static_cast<size_t>(count) * count);
    // This matrix is kept in double whatever T is, since the quadratic residual in FitCore
    // subtracts large, nearly equal terms.
    out->gram.assign(static_cast<size_t>(count) * count, 0.0);
    for (int32_t l = 0; l < count; ++l)
        for (int32_t k = l; k < count; ++k) {
            double sum = 0.0;
            const float* rl = refs + static_cast<int64_t>(l) * n;
            const float* rk = refs + static_cast<int64_t>(k) * n;
            for (int32_t d = 0; d < n; ++d) sum += static_cast<double>(rl[d]) * rk[d];
            out->gram[l * count + k] = out->gram[k * count + l] = sum;
        }
    out->count = count;
    for (size_t s = 0; s < out->masks.size(); ++s) {
        const int32_t i = SubsetMembers(*out, s, count, members.data());
        for (int32_t l = 0; l < i; ++l)
            for (int32_t k = l; k < i; ++k) {
                // The products are summed again in Sum rather than taken from gram, so a float
                // table is inverted from float sums. g is packed i by i at the front of its buffer
                // and must be refilled for each subset, because Invert destroys it.
                Sum sum = 0;
                const float* rl = refs + static_cast<int64_t>(members[l]) * n;
                const float* rk = refs + static_cast<int64_t>(members[k]) * n;
                for (int32_t d = 0; d < n; ++d) sum += static_cast<Sum>(rl[d]) * rk[d];
                g[l * i + k] = g[k * i + l] = static_cast<T>(sum);
            }
        out->valid[s] = Invert<T>(g.data(), out->blocks.data() + out->offsets[s], i) == 0 ? 1 : 0;
    }
    return 0;
}

template <typename T>
bool Finite(const T* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Each valid subset's coefficients are its inverse block times the dot products of the spectrum
// with its members. Subsets that break the sign rules are dropped, and the rest compete by
// residual. Point l of the spectrum is x[l * stride], while the references are always contiguous
// rows of n.
template <typename T>
int32_t FitCore(const float* x, const float* refs, const CVQGramInverses<T>& inv, int32_t count,
                int32_t n, float* coefficients, double* residual, int32_t allowNegative,
                bool runCriterion, bool stopAtFirstLevel, int32_t freeCount, int32_t stride) {
    for (int32_t k = 0; k < count; ++k) coefficients[k] = 0.0f;
    *residual = 0.0;
    if (count <= 0 || inv.count != count || inv.masks.empty()) return 0;
    // Such a table holds just the full set, which cannot show which references to leave out when a
    // coefficient turns negative. With negative coefficients allowed, that one subset is enough
    // and the code goes on below.
    if (!inv.exact && !allowNegative) {
        std::vector<double> c(count);
        SolveNnls(x, refs, count, n, freeCount, c.data(), stride);
        for (int32_t k = 0; k < count; ++k) coefficients[k] = static_cast<float>(c[k]);
        *residual = ResidualMeasure(x, refs, coefficients, count, n, runCriterion, stride);
        return 0;
    }
    std::vector<float> r(count), c(count);
    for (int32_t k = 0; k < count; ++k) {
        float sum = 0.0f;
        const float* rk = refs + static_cast<int64_t>(k) * n;
        for (int32_t l = 0; l < n; ++l) sum += x[static_cast<int64_t>(l) * stride] * rk[l];
        r[k] = sum;
    }
    // Without the run criterion the residual of a subset is |x|^2 - 2 c.p + c'Gc:
    // K^2 work per subset instead of a pass over the points.
    double xx = 0.0;
    std::vector<double> p(count, 0.0);
    const bool quadratic = !runCriterion && inv.gram.size() == size_t(count) * count;
    // Here p holds the double dot products of the spectrum with the references. Example: spectrum
    // (3, 4) and the single reference (1, 0) give xx = 25, p = 3, c = 3 and G = 1, so e = 25 - 18
    // + 9 = 16, the square of the 4 left over.
    if (quadratic) {
        for (int32_t l = 0; l < n; ++l) {
            const double v = x[static_cast<int64_t>(l) * stride];
            xx += v * v;
        }
        for (int32_t k = 0; k < count; ++k) {
            const float* rk = refs + static_cast<int64_t>(k) * n;
            double sum = 0.0;
            for (int32_t l = 0; l < n; ++l)
                sum += static_cast<double>(x[static_cast<int64_t>(l) * stride]) * rk[l];
            p[k] = sum;
        }
    }
    std::vector<int32_t> members(count);
    bool taken = false;
    double best = 0.0;
    // s runs on across the sizes and is not reset, so each subset is visited at most once.
    size_t s = 0;
    for (int32_t size = count; size >= 1 && s < inv.masks.size(); --size) {
        for (; s < inv.masks.size() && SubsetSize(inv, s) == size; ++s) {
            if (!inv.valid[s]) continue;
            const int32_t i = SubsetMembers(inv, s, count, members.data());
            const T* block = inv.blocks.data() + inv.offsets[s];
            // c is indexed by reference, not by position in the subset. References outside the
            // subset must read 0, since the residual, the baseline test and the copy to the caller
            // use the whole array.
            std::fill(c.begin(), c.end(), 0.0f);
            bool valid = true;
            for (int32_t a = 0; a < i && valid; ++a) {
                float sum = 0.0f;
                for (int32_t b = 0; b < i; ++b)
                    sum += static_cast<float>(block[a * i + b]) * r[members[b]];
                c[members[a]] = sum;
                // The baseline rows are the last freeCount references, and their single
                // coefficients may be negative; the baseline they form together is tested below.
                if (!allowNegative && members[a] < count - freeCount && sum < 0.0f) valid = false;
            }
            // A NaN coefficient passes the sign test, because NaN < 0 is false, so it has to be
            // caught here before it can reach the comparison of residuals.
            if (!valid || !Finite(c.data(), count)) continue;
            if (!allowNegative && freeCount > 0 &&
                !BaselineNonNegative(refs, c.data(), count, n, freeCount))
                continue;
            double e;
            if (quadratic) {
                e = xx;
                for (int32_t a = 0; a < i; ++a) {
                    const int32_t ka = members[a];
                    const double ca = c[ka];
                    e -= 2.0 * ca * p[ka];
                    for (int32_t b = 0; b < i; ++b)
                        e += ca * static_cast<double>(c[members[b]]) *
                             inv.gram[ka * count + members[b]];
                }
                // Rounding can push a near-perfect fit slightly below zero, which would let it
                // beat another perfect fit by noise alone.
                e = std::max(e, 0.0);
            } else {
                e = ResidualMeasure(x, refs, c.data(), count, n, runCriterion, stride);
            }
            if (!taken || e < best) {
                taken = true;
                best = e;
                std::copy(c.begin(), c.end(), coefficients);
                *residual = e;
            }
        }
        // With allowNegative equal to 1 an accepted full set ends the search; if it was singular,
        // smaller subsets are still tried. Other non-zero values lift the sign rules but keep
        // visiting. stopAtFirstLevel ends after the first size with an accepted subset, once that
        // whole size has been compared.
        if (taken && size == count && allowNegative == 1) break;
        if (taken && stopAtFirstLevel) break;
    }
    return 0;
}

}  // namespace

int32_t InvertMatrix(float* a, float* inverse, int32_t n) {
    return Invert<float>(a, inverse, n);
}
int32_t InvertMatrixD(double* a, double* inverse, int32_t n) {
    return Invert<double>(a, inverse, n);
}

void ReserveBaselineRows(CVQFloatArray& rows, int32_t h, int32_t s, int32_t l) {
    if (l == 0) return;
    // The extra one in s + 1 gives one more float per row, used as the spare part behind the rows.
    // For s = 4, h = 2 and l = 1 that is 15 floats: 12 for three rows and 3 spare.
    const int64_t need = static_cast<int64_t>(s + 1) * (h + l);
    // The array's count is 32-bit: a size past it is not had, and the rows stay.
    if (need > INT32_MAX) return;
    if (rows.GetSize() < need) rows.SetSize(static_cast<int32_t>(need));
}

void AppendBaselineRows(float** data, CVQFloatArray& rows, int32_t* n, int32_t s, int32_t l,
                        float** spare) {
    // On each early return n and *data keep their values, so an unchanged n tells the caller that
    // nothing was appended.
    if (l == 0) return;
    const int64_t need = static_cast<int64_t>(s + 1) * (*n + l);
    if (need > INT32_MAX) return;
    if (rows.GetSize() < need && !rows.SetSize(static_cast<int32_t>(need))) return;
    // The pointer is taken after the resize, which may have moved the storage.
    float* base = rows.GetData();
    for (int32_t i = 0; i < s; ++i) {
        // The positions run from 0 to 1 whatever s is, which keeps the powers in range. With s = 5
        // the rows are 1, 1, 1, 1, 1, then 0, 0.25, 0.5, 0.75, 1, then 0, 0.0625, 0.25, 0.5625, 1.
        const double x = s > 1 ? static_cast<double>(i) / (s - 1) : 0.0;
        double p = 1.0;
        for (int32_t k = 0; k < l; ++k) {
            base[static_cast<int64_t>(*n + k) * s + i] = static_cast<float>(p);
            p *= x;
        }
    }
    *data = base;
    *n += l;
    if (spare) *spare = base + static_cast<int64_t>(*n) * s;
}

int32_t BaselineNonNegative(const float* rows, const float* coefficients, int32_t t, int32_t s,
                            int32_t l) {
    if (l <= 0) return 1;
    auto value = [&](int32_t i) {
        double v = 0.0;
        for (int32_t k = 0; k < l; ++k)
            v += static_cast<double>(rows[static_cast<int64_t>(t - l + k) * s + i]) *
                 coefficients[t - l + k];
        return v;
    };
    // One point settles a constant baseline, and a straight line is lowest at one of its ends, so
    // two points settle l = 2. From three terms on the curve can dip in between and each point is
    // tested.
    if (value(0) < 0.0) return 0;
    if (l == 2) {
        if (s > 1 && value(s - 1) < 0.0) return 0;
    } else if (l >= 3) {
        for (int32_t i = 1; i < s; ++i)
            if (value(i) < 0.0) return 0;
    }
    return 1;
}

int32_t BuildGramInverses(const float* references, CVQGramTable* inverses, int32_t* count,
                          int32_t n, int32_t fullSetOnly, int32_t polyCount,
                          CVQFloatArray* polyArray) {
    const float* rows = references;
    if (polyArray && polyCount > 0) {
        const int64_t have = static_cast<int64_t>(*count) * n;
        // The rows with the baseline rows and their spare row live in a
        // CVQFloatArray, whose count is 32-bit: a size beyond it cannot be
        // had, and is refused before anything is allocated or copied.
        const int64_t withBaseline = static_cast<int64_t>(*count) + polyCount;
        // The larger of two needs is checked: the copy below sizes the array for the references
        // and one more row, and AppendBaselineRows wants n + 1 floats for each row including the
        // baseline.
        const int64_t rowsNeed = std::max(have + n, (static_cast<int64_t>(n) + 1) * withBaseline);
        if (rowsNeed > INT32_MAX) {
            *count = 0;
            return -1;
        }
        // References that already lie at the start of polyArray are not copied, and a null pointer
        // means the array's present rows are used.
        if (references && references != polyArray->GetData()) {
            if (polyArray->GetSize() < have + n &&
                !polyArray->SetSize(static_cast<int32_t>(have + n))) {
                *count = 0;
                return -1;
            }
            std::memmove(polyArray->GetData(), references, static_cast<size_t>(have) * 4);
        }
        float* data = nullptr;
        AppendBaselineRows(&data, *polyArray, count, n, polyCount, nullptr);
        // Appending may have moved the array, so the rows are read from it again. The count has
        // grown by then, and the table covers the baseline rows like other references.
        rows = polyArray->GetData();
    }
    if (BuildTable<float, float>(rows, inverses, *count, n, fullSetOnly != 0) != 0) {
        *count = 0;
        return -1;
    }
    return 0;
}

// Both the sums and the inverses are double here, and no baseline rows are added. This is the
// table that FitReferencesStrided takes.
int32_t BuildGramInversesD(const float* references, CVQGramTableD* inverses, int32_t count,
                           int32_t n, int32_t fullSetOnly) {
    return BuildTable<double, double>(references, inverses, count, n, fullSetOnly != 0);
}

int32_t FitReferences(const float* spectrum, const float* references, const CVQGramTable& inverses,
                      int32_t count, int32_t n, float* coefficients, double* residual,
                      int32_t allowNegative, bool runCriterion, bool stopAtFirstLevel,
                      int32_t freeCount) {
    return FitCore<float>(spectrum, references, inverses, count, n, coefficients, residual,
                          allowNegative, runCriterion, stopAtFirstLevel, freeCount, 1);
}

// The stride lets a spectrum be read as a column of a matrix without copying it. freeCount is 0,
// so unless negative values are allowed the sign rule covers all coefficients.
int32_t FitReferencesStrided(const float* spectrum, const float* references,
                             const CVQGramTableD& inverses, int32_t count, int32_t n,
                             float* coefficients, double* residual, int32_t allowNegative,
                             bool runCriterion, bool stopAtFirstLevel, int32_t stride) {
    return FitCore<double>(spectrum, references, inverses, count, n, coefficients, residual,
                           allowNegative, runCriterion, stopAtFirstLevel, 0, stride);
}

// The inverses must have been built for count + polyCount references, as BuildGramInverses does
// with the same polyCount; with another count the fit answers zeros.
int32_t FitReferencesWithBaseline(const CVQBaselineFit& f) {
    if (f.polyCount <= 0 || !f.polyArray)
        return FitReferences(f.spectrum, f.references, *f.inverses, f.count, f.n, f.coefficients,
                             f.residual, f.allowNegative, f.runCriterion, f.stopAtFirstLevel, 0);
    // A fit never fails: what cannot be fitted answers no coefficients.
    std::fill(f.coefficients, f.coefficients + std::max(f.count, 0), 0.0f);
    *f.residual = 0.0;
    CVQFloatArray& work = *f.polyArray;
    const int32_t total = f.count + f.polyCount;
    // The total of rowsEnd + total equals (n + 1) * total, the same size AppendBaselineRows asks
    // for. For count 2, polyCount 1 and n = 4 the rows end at 12 and the three coefficients take
    // 12 to 14.
    const int64_t rowsEnd = static_cast<int64_t>(total) * f.n;
    // The array's count is 32-bit: rows beyond it are not had, and the
    // caller's array keeps what it holds.
    if (rowsEnd + total > INT32_MAX) return 0;
    if (work.GetSize() < rowsEnd + total && !work.SetSize(static_cast<int32_t>(rowsEnd + total)))
        return 0;
    if (f.references && f.references != work.GetData())
        std::memmove(work.GetData(), f.references, static_cast<size_t>(f.count) * f.n * 4);
    int32_t k = f.count;
    float* data = nullptr;
    AppendBaselineRows(&data, work, &k, f.n, f.polyCount, nullptr);
    if (work.GetSize() < rowsEnd + total && !work.SetSize(static_cast<int32_t>(rowsEnd + total)))
        return 0;
    float* rows = work.GetData();
    // The fit writes its coefficients behind the rows because there are more of them than the
    // caller's array has room for.
    float* room = rows + rowsEnd;
    FitReferences(f.spectrum, rows, *f.inverses, total, f.n, room, f.residual, f.allowNegative,
                  f.runCriterion, f.stopAtFirstLevel, f.polyCount);
    std::copy(room, room + f.count, f.coefficients);
    // This points into polyArray, so it holds only until that array is resized or refilled. The
    // early returns above leave it unwritten.
    if (f.baseline) *f.baseline = room + f.count;
    return 0;
}

double ResidualMeasure(const float* x, const float* rows, const float* c, int32_t count, int32_t n,
                       bool runCriterion, int32_t stride) {
    double s = 0.0;
    int32_t run = 0;
    for (int32_t l = 0; l < n; ++l) {
        double e = x[static_cast<int64_t>(l) * stride];
        for (int32_t k = 0; k < count; ++k)
            if (c[k] != 0.0f)
                e -= static_cast<double>(c[k]) * rows[static_cast<int64_t>(k) * n + l];
        if (!runCriterion) {
            s += e * e;
            continue;
        }
        // The sign of run is the sign of the current run, so a negative product means the residual
        // changed sides. Residuals 1, 1, 1, 1, 2, 3, -1 count 4 + 9 = 13. Negative runs count
        // downwards and add nothing; an exact zero neither lengthens nor ends a run.
        if (run * e < 0.0) run = 0;
        if (e < 0.0)
            --run;
        else if (e > 0.0)
            ++run;
        if (run > 4) s += e * e;
    }
    return s;
}

int32_t SolveNnls(const float* x, const float* a, int32_t count, int32_t n, int32_t freeCount,
                  double* c, int32_t stride) {
    // Normal equations: G = A A^T, b = A x; the active-set loop then runs on G alone.
    const int32_t k = count;
    std::vector<double> g(static_cast<size_t>(k) * k), b(k);
    for (int32_t i = 0; i < k; ++i) {
        const float* ri = a + static_cast<int64_t>(i) * n;
        double s = 0.0;
        for (int32_t l = 0; l < n; ++l) s += static_cast<double>(ri[l]) * x[int64_t(l) * stride];
        b[i] = s;
        for (int32_t j = i; j < k; ++j) {
            const float* rj = a + static_cast<int64_t>(j) * n;
            double t = 0.0;
            for (int32_t l = 0; l < n; ++l) t += static_cast<double>(ri[l]) * rj[l];
            g[i * k + j] = g[j * k + i] = t;
        }
    }
    const int32_t firstFree = k - freeCount;
    std::vector<uint8_t> passive(k, 0);
    // The free terms stay in the passive set from start to end: the loops that add or remove
    // members stop at firstFree.
    for (int32_t i = firstFree; i < k; ++i) passive[i] = 1;
    std::fill(c, c + k, 0.0);
    std::vector<double> z(k), sub, subInv, rhs;
    // Puts into z the unconstrained least-squares solution over the passive set, with 0 elsewhere.
    // c is not touched, so the caller decides how far to move towards z. A singular set returns
    // false.
    auto solve = [&]() -> bool {
        std::vector<int32_t> p;
        for (int32_t i = 0; i < k; ++i)
            if (passive[i]) p.push_back(i);
        const int32_t m = static_cast<int32_t>(p.size());
        std::fill(z.begin(), z.end(), 0.0);
        if (m == 0) return true;
        sub.assign(static_cast<size_t>(m) * m, 0.0);
        subInv.assign(static_cast<size_t>(m) * m, 0.0);
        for (int32_t i = 0; i < m; ++i)
            for (int32_t j = 0; j < m; ++j) sub[i * m + j] = g[p[i] * k + p[j]];
        if (InvertMatrixD(sub.data(), subInv.data(), m) != 0) return false;
        for (int32_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (int32_t j = 0; j < m; ++j) s += subInv[i * m + j] * b[p[j]];
            z[p[i]] = s;
        }
        return true;
    };
    double scale = 0.0;
    for (int32_t i = 0; i < k; ++i) scale = std::max(scale, std::fabs(b[i]));
    // The tolerance follows the largest entry of b but never drops below 1e-12, so a zero spectrum
    // does not make it zero.
    const double tol = 1e-12 * std::max(scale, 1.0);
    // The free terms are fitted alone first, so that the first reference is chosen by what the
    // baseline leaves unexplained.
    if (freeCount > 0 && solve())
        for (int32_t i = firstFree; i < k; ++i) c[i] = z[i];
    int32_t iterations = 0;
    const int32_t limit = 3 * k + 10;
    while (iterations++ < limit) {
        int32_t best = -1;
        double wBest = tol;
        for (int32_t i = 0; i < firstFree; ++i) {
            if (passive[i]) continue;
            // w is the dot product of reference i with the current residual, written as b - Gc. A
            // positive value means that raising c[i] from 0 lowers the squared error; the largest
            // one enters the set, and none above the tolerance ends the search.
            double w = b[i];
            for (int32_t j = 0; j < k; ++j) w -= g[i * k + j] * c[j];
            if (w > wBest) {
                wBest = w;
                best = i;
            }
        }
        if (best < 0) break;
        passive[best] = 1;
        for (int32_t inner = 0; inner < limit; ++inner) {
            // A reference that makes the set singular is taken out again, and c is returned as it
            // stood.
            if (!solve()) {
                passive[best] = 0;
                return iterations;
            }
            bool feasible = true;
            for (int32_t i = 0; i < firstFree; ++i)
                if (passive[i] && z[i] <= 0.0) feasible = false;
            if (feasible) {
                std::copy(z.begin(), z.end(), c);
                break;
            }
            // alpha is the longest part of the way from c to z that keeps the constrained terms at
            // or above 0. With c = 2 and z = -2 it is 2 / 4 = 0.5, which lands that term on 0.
            double alpha = 1.0;
            for (int32_t i = 0; i < firstFree; ++i)
                if (passive[i] && z[i] <= 0.0) alpha = std::min(alpha, c[i] / (c[i] - z[i]));
            for (int32_t i = 0; i < k; ++i) c[i] += alpha * (z[i] - c[i]);
            // Terms that reached the bound leave the set and are set to exactly 0, then the
            // smaller set is solved again.
            for (int32_t i = 0; i < firstFree; ++i)
                if (passive[i] && c[i] <= tol) {
                    passive[i] = 0;
                    c[i] = 0.0;
                }
        }
    }
    return iterations;
}
