// The stitching engine behind "Combine".

#include "stitch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "platform/os/case_compare.h"
#include "sdk/module_request.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_tree.h"
#include "treater.h"
#include "treater_data.h"

namespace {

constexpr int32_t kDontShow = 2;
constexpr int32_t kCloseSources = 4;
constexpr int32_t kMerge = 8;

struct VQSource {
    int32_t id;
    double lower;
};

// The new data object: a copy of first with the common title, the given
// axis and piece boundaries, and a zeroed block of spectra rows that may stay
// paged. *id is the new object's, which stays when a later step fails.
int32_t NewCombined(IVQRoot* root, const CVQVar& datas, const CVQVar& first, const int32_t* ids,
                    int32_t count, const std::vector<float>& axis,
                    const std::vector<int32_t>& pieces, int32_t spectra, int32_t* id,
                    CVQStatus* ctx) {
    if (root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, id, 0, nullptr, nullptr, nullptr) != 0)
        return E_FAIL;
    const CVQVar data = datas[*id];
    data.CopyFrom(first);
    data["File"].Remove(1);
    const std::u16string title = CommonTitle(datas, ids, count);
    data["Title"] = title.c_str();
    data["FileType"] = 1;
    const CVQVar spectral = data["Matrix"]["Axis"][1];
    const auto points = static_cast<int32_t>(axis.size());
    if (int64_t{points} * spectra > INT32_MAX) return E_FAIL;
    if (!NewFloatBlock(data["Matrix"]["Axis"][0]["Values"], nullptr, points * spectra, points) ||
        !NewFloatBlock(spectral["Values"], axis.data(), points, points))
        return E_FAIL;
    // The rows are written in their logical order, every one stored: the
    // first source's tables of where its rows were stored would move them.
    data["Matrix"]["Axis"][0]["Real"].Remove(1);
    data["Matrix"]["Axis"][0]["LookUp"].Remove(1);
    spectral["Pieces"].Remove(1);
    for (size_t i = 0; i < pieces.size(); ++i)
        spectral["Pieces"][static_cast<int32_t>(i)] = pieces[i];
    return 0;
}

// Rows 0 .. rows - 1 of the new data (n points each) as fill makes them, one
// at a time into its paged block. E_FAIL when fill fails or the block cannot
// be opened; the loop ends early when the data goes.
int32_t FillRows(const CVQVar& data, int32_t n, int32_t rows,
                 const std::function<int32_t(int32_t, float*)>& fill) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    if (values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED) < n * rows || !block) {
        if (block) values.Release(block, VQT_EDIT_BLOCK_PAGED);
        return E_FAIL;
    }
    int32_t linePoints = n;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                          &linePoints);
    std::vector<float> row(static_cast<size_t>(n));
    for (int32_t j = 0; j < rows && data.Exists(); ++j) {
        std::fill(row.begin(), row.end(), 0.0f);
        if (FAILED(fill(j, row.data()))) return E_FAIL;
        int32_t all = rows;
        float* line = lines.GetLine(j, nullptr, nullptr, n, &all, nullptr, nullptr);
        if (!line) break;
        std::copy(row.begin(), row.end(), line);
    }
    return 0;
}

// Shown and the sources closed as the mode asks; the new ID handed back.
int32_t FinishCombined(IVQRoot* root, int32_t id, const int32_t* ids, int32_t count,
                       int32_t mode, int32_t* newID, CVQStatus* ctx) {
    if (!(mode & kDontShow))
        root->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (mode & kCloseSources)
        for (int32_t s = 0; s < count; ++s)
            root->DataOperation(VQD_CLOSE, ids[s], ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr);
    if (newID) *newID = id;
    return 0;
}

// Every line of the first source gets its row, also those of a map that
// stores only some of its lines.
int32_t SpectraOf(const CVQVar& data) {
    const int32_t points =
        data["Matrix"]["Axis"][1]["Values"].Call(VQ_FLOAT, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t values =
        data["Matrix"]["Axis"][0]["Values"].Call(VQ_FLOAT, nullptr, 0, VQT_GET_BLOCK_SIZE);
    return std::max(1, DataLines(data, values, std::max(1, points)));
}

// Interleaves the points of all sources on one sorted axis, each source's
// intensities scaled to the first one's level.
int32_t Merge(IVQRoot* root, const CVQVar& datas, int32_t mode, const int32_t* ids, int32_t count,
              int32_t* newID, CVQStatus* ctx) {
    struct Triple {
        float x;
        int32_t source;
        int32_t position;
    };
    std::vector<Triple> triples;
    for (int32_t s = 0; s < count; ++s) {
        const CVQVar axis = datas[ids[s]]["Matrix"]["Axis"][1]["Values"];
        if ((axis.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return E_FAIL;
        const std::vector<float> x = FloatsOf(axis);
        if (x.empty()) return E_FAIL;
        for (size_t i = 0; i < x.size(); ++i) triples.push_back({x[i], s, static_cast<int32_t>(i)});
    }
    std::sort(triples.begin(), triples.end(),
              [](const Triple& a, const Triple& b) { return a.x < b.x; });
    const int32_t n = static_cast<int32_t>(triples.size());
    std::vector<float> axis;
    for (const Triple& t : triples) axis.push_back(t.x);
    const CVQVar first = datas[ids[0]];
    const int32_t spectra = SpectraOf(first);
    int32_t id = -1;
    if (FAILED(NewCombined(root, datas, first, ids, count, axis, {}, spectra, &id, ctx)))
        return E_FAIL;
    std::vector<int32_t> points(static_cast<size_t>(count));
    for (int32_t s = 0; s < count; ++s)
        points[s] = datas[ids[s]]["Matrix"]["Axis"][1]["Values"].Call(VQ_FLOAT, nullptr, 0,
                                                                       VQT_GET_BLOCK_SIZE);
    std::vector<float> line;
    const auto fill = [&](int32_t j, float* row) {
        double reference = 1;
        for (int32_t s = 0; s < count; ++s) {
            const int32_t k = points[s];
            if (ReadSourceRow(datas[ids[s]], j, k, line) != 0 || line.empty()) continue;
            double level = 0;
            for (int32_t i = 0; i + 1 < k; ++i) level += std::min(line[i], line[i + 1]);
            if (level == 0) level = 1;
            if (s == 0) reference = level;
            for (int32_t t = 0; t < n; ++t)
                if (triples[t].source == s && triples[t].position < k)
                    row[t] = static_cast<float>(line[triples[t].position] * reference / level);
        }
        return 0;
    };
    // As stitched: the copy keeps the first source's row limit.
    const int32_t rows = DataRows(datas[id], n * spectra, n);
    if (FAILED(FillRows(datas[id], n, rows, fill))) return E_FAIL;
    return FinishCombined(root, id, ids, count, mode, newID, ctx);
}

}  // namespace

// The longest common start of the sources' titles, without a closing '_'.
std::u16string CommonTitle(const CVQVar& datas, const int32_t* ids, int32_t count) {
    std::u16string title(datas[ids[0]]["Title"].GetWString().c_str());
    size_t v = title.size();
    for (int32_t s = 0; s < count && v > 0; ++s) {
        const std::u16string other(datas[ids[s]]["Title"].GetWString().c_str());
        // Titles are the user's texts: letters fold as everywhere else in the
        // program, whatever the process locale.
        auto same = [&](size_t length) {
            if (other.size() < length) return false;
            for (size_t i = 0; i < length; ++i)
                if (kestrola::os::toLowerUtf16(title[i]) != kestrola::os::toLowerUtf16(other[i]))
                    return false;
            return true;
        };
        while (v > 0 && !same(v)) --v;
    }
    if (v > 0 && title[v - 1] == u'_') --v;
    return v > 0 ? title.substr(0, v) : std::u16string(u"Combine");
}

void AxisUnion(std::vector<float>& axis, std::vector<int32_t>& pieces, const float* values,
               int32_t count) {
    if (count <= 0) return;
    bool overlapped = false;
    if (axis.empty()) {
        axis.push_back(values[0]);
        overlapped = true;
    }
    const float lo = axis.front(), hi = axis.back();
    const size_t before = axis.size();
    // Each value beyond the range goes after the equal ones already there:
    // sorted stably and merged behind equal union values, as inserting them
    // one by one would place them, without moving the union for each (a
    // descending axis of a million points took minutes). A value that is no
    // number follows the others.
    std::vector<float> added, odd;
    for (int32_t i = 0; i < count; ++i) {
        if (lo <= values[i] && values[i] <= hi) {
            overlapped = true;
            continue;
        }
        (std::isnan(values[i]) ? odd : added).push_back(values[i]);
    }
    std::stable_sort(added.begin(), added.end());
    std::vector<float> merged;
    merged.reserve(axis.size() + added.size() + odd.size());
    std::merge(axis.begin(), axis.end(), added.begin(), added.end(), std::back_inserter(merged));
    merged.insert(merged.end(), odd.begin(), odd.end());
    axis.swap(merged);
    if (!overlapped) pieces.push_back(static_cast<int32_t>(before));
}

void BlendRow(float* result, double* weights, const float* source, int32_t lo, int32_t hi,
              float factor) {
    const int32_t span = hi - lo;
    for (int32_t i = lo; i < hi; ++i) {
        const float w = factor * static_cast<float>(span - std::abs(2 * i - lo - hi) + 1);
        result[i] = static_cast<float>((source[i - lo] * double(w) + result[i] * weights[i]) /
                                       (w + weights[i]));
        weights[i] += w;
    }
}

bool NewFloatBlock(const CVQVar& node, const float* values, int32_t count, int32_t linePoints) {
    if (count <= 0 || linePoints <= 0 || count % linePoints != 0) return false;
    void* block = nullptr;
    node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK_PAGED);
    if (!block) return false;
    if (!values) {
        node.Release(block, VQT_NEW_BLOCK_PAGED);
        return true;
    }
    // The access holds the block from here on and gives it back; it writes
    // what lies beyond the block's first page to the page.
    int32_t points = linePoints;
    CVQMatrixAccess lines(&node, static_cast<float*>(block), VQT_NEW_BLOCK_PAGED, VQ_FLOAT,
                          &points);
    const int32_t total = count / linePoints;
    for (int32_t j = 0; j < total; ++j) {
        int32_t all = total;
        float* line = lines.GetLine(j, nullptr, nullptr, linePoints, &all, nullptr, nullptr);
        if (!line) return false;
        std::copy_n(values + static_cast<size_t>(j) * linePoints, linePoints, line);
    }
    return true;
}

int32_t ReadSourceRow(const CVQVar& source, int32_t j, int32_t k, std::vector<float>& line) {
    line.clear();
    const CVQVar axis0 = source["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    if (k <= 0 || !values.Exists()) return E_FAIL;
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    const int32_t elements = values.Call(kind, nullptr, 0, VQT_GET_BLOCK_SIZE);
    if (!source.Exists() || j >= DataLineRows(source, elements, k)) return 0;
    void* block = nullptr;
    values.Call(kind, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return E_FAIL;
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = k;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind, &points,
                          &mask, &real, &lookUp);
    // The stored rows bound where a "LookUp" entry may point.
    int32_t total = elements / k;
    const float* read = lines.GetLine(j, nullptr, nullptr, k, &total, nullptr, nullptr);
    if (read) line.assign(read, read + k);
    return 0;
}

int32_t MergeSourceRow(IVQRoot* root, const CVQVar& source, int32_t j, float* row,
                       const float* axis, int32_t n, double* weights, float factor,
                       CVQStatus* ctx) {
    const CVQVar spectral = source["Matrix"]["Axis"][1]["Values"];
    if ((spectral.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return E_FAIL;
    const std::vector<float> x = FloatsOf(spectral);
    const int32_t k = static_cast<int32_t>(x.size());
    std::vector<float> line;
    if (FAILED(ReadSourceRow(source, j, k, line))) return E_FAIL;
    if (line.empty()) return 0;
    int32_t lo = root->FindNearest(axis, n, x.front());
    int32_t hi = root->FindNearest(axis, n, x.back());
    if (lo > hi) std::swap(lo, hi);
    ++hi;
    std::vector<float> buffer(static_cast<size_t>(hi - lo));
    root->Interpolate(axis + lo, buffer.data(), hi - lo, x.data(), line.data(), k, VQ_FLOAT, 0, 0,
                      0, 1);
    if (ctx && ctx->m_pParamVars &&
        ((*ctx->m_pParamVars)["Params"][Treater().ModuleKey()]["CombMode"].Get(0) & 1)) {
        CVQParList params("Start", CVQPar(lo), "Size", CVQPar(hi - lo), "Overlap",
                          CVQPar::ByPointer(VQ_DOUBLE, &weights[lo]), "From",
                          CVQPar::ByPointer(VQ_FLOAT, buffer.data()), "To",
                          CVQPar::ByPointer(VQ_FLOAT, row));
        root->CallModule("VQAcqTreatment", "Adjust", &params, ctx, 0);
    }
    BlendRow(row, weights, buffer.data(), lo, hi, factor);
    return 0;
}

void JoinAcqTexts(const CVQVar& target, const CVQVar& datas, const int32_t* ids, int32_t count) {
    for (const char* name : {"Range", "Windows"}) {
        const CVQVar acq = target["Tables"]["Acq"][name];
        if (!acq.Exists()) continue;
        std::u16string joined;
        for (int32_t s = 0; s < count; ++s) {
            const CVQVar value = datas[ids[s]]["Tables"]["Acq"][name]["Value"];
            std::u16string text;
            const int32_t kind = value.GetKind() & VQ_KIND_MASK;
            if (kind == VQ_TEXT || kind == VQ_WTEXT) text = value.GetWString().c_str();
            if (text.empty() && value.Exists() && kind != VQ_TEXT && kind != VQ_WTEXT) {
                char number[32];
                std::snprintf(number, sizeof number, "%g", value.Get(0.0));
                text.assign(number, number + std::strlen(number));
            }
            if (text.empty()) continue;
            if (!joined.empty()) joined += u" & ";
            joined += text;
        }
        acq["Value"] = joined.c_str();
    }
}

int32_t Stitch(int32_t mode, const int32_t* ids, int32_t count, int32_t* newID, CVQStatus* ctx) {
    IVQRoot* root = Treater().Root();
    if (!root || !ctx || !ctx->m_pCurrVars || !ids || count <= 0) return E_FAIL;
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    if (mode & kMerge) return Merge(root, datas, mode, ids, count, newID, ctx);

    std::vector<VQSource> order;
    for (int32_t s = 0; s < count; ++s) {
        const std::vector<float> x = FloatsOf(datas[ids[s]]["Matrix"]["Axis"][1]["Values"]);
        if (x.empty()) return E_FAIL;
        const double lower = std::min(x.front(), x.back());
        const auto at = std::upper_bound(order.begin(), order.end(), lower,
                                         [](double v, const VQSource& e) { return v < e.lower; });
        order.insert(at, VQSource{ids[s], lower});
    }
    std::vector<float> axis;
    std::vector<int32_t> pieces;
    for (const VQSource& source : order) {
        const std::vector<float> x = FloatsOf(datas[source.id]["Matrix"]["Axis"][1]["Values"]);
        AxisUnion(axis, pieces, x.data(), static_cast<int32_t>(x.size()));
    }

    const CVQVar first = datas[order.front().id];
    const int32_t spectra = SpectraOf(first);
    const int32_t n = static_cast<int32_t>(axis.size());
    int32_t id = -1;
    if (FAILED(NewCombined(root, datas, first, ids, count, axis, pieces, spectra, &id, ctx)))
        return E_FAIL;
    const CVQVar data = datas[id];
    // The new data is a copy of the first source and so keeps its row limit;
    // the rows past it stay 0.
    const int32_t rows = DataRows(data, n * spectra, n);
    std::vector<double> weights(static_cast<size_t>(n));
    const auto fill = [&](int32_t j, float* row) {
        std::fill(weights.begin(), weights.end(), 0.0);
        for (const VQSource& source : order)
            if (FAILED(MergeSourceRow(root, datas[source.id], j, row, axis.data(), n,
                                      weights.data(), 1.0f, ctx)))
                return E_FAIL;
        return 0;
    };
    if (FAILED(FillRows(data, n, rows, fill))) return E_FAIL;
    JoinAcqTexts(data, datas, ids, count);
    return FinishCombined(root, id, ids, count, mode, newID, ctx);
}
