// Spectral maps a script assembles from its own spectra (MapEx): a new map
// shaped by the script's X and Y axes, a spectrum put into one row, one row
// taken out again as a spectrum; and spectral profiles (Profile), spectra
// kept in order along one outside quantity.

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "platform/com/bstr.h"
#include "sdk/vq_block.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// Path components, keyed once: MapEx runs once per map row.
struct Keys {
    uint32_t matrix = GetHash("Matrix"), axis = GetHash("Axis"), values = GetHash("Values"),
             temp = GetHash("Temp"), maxRow = GetHash("MaxRow"), datas = GetHash("Datas");
};
const Keys& K() {
    static const Keys keys;
    return keys;
}
// A path below `base` built in one copy (MapEx runs once per map row, and a
// chain of extensions copies the whole path at each step).
template <size_t N>
CVQVar Below(const CVQVar& base, const int32_t (&keys)[N]) {
    CVQVar path(base);
    if (path.m_nCount + static_cast<int32_t>(N) > VQ_MAX_PATH) {
        path.m_pTree = VQGetEmptyTree();
        return path;
    }
    std::memcpy(path.m_aKeys + path.m_nCount, keys, sizeof keys);
    path.m_nCount += static_cast<int32_t>(N);
    return path;
}
int32_t Key(uint32_t key) {
    return static_cast<int32_t>(key);
}
CVQVar ValuesOf(const CVQVar& item, int32_t axis) {
    return Below(item, {Key(K().matrix), Key(K().axis), axis, Key(K().values)});
}

// One spectrum into its row of a map. A script fills a map a row at a
// time and reads none of it back meanwhile, so the rows are written past
// the caches: the map's lines are not read in first only to be replaced.
void CopyRow(float* row, const float* spectrum, size_t n) {
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(row) & 15) == 0 && n * sizeof(float) >= 1024) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128 a = _mm_loadu_ps(spectrum + i), b = _mm_loadu_ps(spectrum + i + 4),
                         c = _mm_loadu_ps(spectrum + i + 8), d = _mm_loadu_ps(spectrum + i + 12);
            _mm_stream_ps(row + i, a);
            _mm_stream_ps(row + i + 4, b);
            _mm_stream_ps(row + i + 8, c);
            _mm_stream_ps(row + i + 12, d);
        }
        _mm_sfence();
        std::memcpy(row + i, spectrum + i, sizeof(float) * (n - i));
        return;
    }
#endif
    std::memcpy(row, spectrum, sizeof(float) * n);
}

// The number of values of an item's spectral axis, without an access.
int32_t LengthOf(const CVQVar& item) {
    return ValuesOf(item, 1).Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
}

// Rows of an item: values of axis 0 over its length, limited to the rows
// acquired so far. A damaged limit (below -1, or the largest integer) never
// counts rows the block does not hold.
int32_t RowsOf(const CVQVar& item, int32_t values, int32_t length) {
    if (length <= 0 || values <= 0) return 0;
    int64_t rows = values / length;
    const int32_t maxRow = Below(item, {Key(K().temp), Key(K().maxRow)});
    if (maxRow != 0 && maxRow != -1) rows = std::min<int64_t>(rows, int64_t{maxRow} + 1);
    return static_cast<int32_t>(std::max<int64_t>(rows, 0));
}

// The elements of a script's array argument (a reference to a VARIANT
// holding an array of VARIANTs, or that array itself).
std::vector<Variant> ElementsOf(const VARIANT& argument) {
    std::vector<Variant> out;
    SAFEARRAY* array = VariantArrayOf(Deref(argument));
    if (!array) return out;
    CVQArrayElements elements(array);
    for (uint64_t i = 0; i < elements.Count(); ++i) out.emplace_back(*elements.At(i));
    return out;
}

std::string TextOf(const std::vector<Variant>& values, size_t i) {
    if (i >= values.size()) return {};
    CVQVariantReader reader(&values[i]);
    return reader.AsString();
}

// One position axis: its values first, then its label and unit (element
// `text` of Labels and Units, empty when the script gave fewer). A value or
// text that does not convert throws, and what was written before stays.
bool FillAxis(const CVQVar& axis, const std::vector<Variant>& values, const std::vector<Variant>& labels,
              const std::vector<Variant>& units, size_t text) {
    {
        CVQBlock block(axis["Values"], VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
        if (!block.IsUsable() && !values.empty()) return false;
        for (size_t i = 0; i < values.size() && i < static_cast<size_t>(block.Count()); ++i) {
            CVQVariantReader reader(&values[i]);
            block.Floats()[i] = static_cast<float>(reader.AsDouble());
        }
    }
    axis["Type"] = TextOf(labels, text).c_str();
    axis["Unit"] = TextOf(units, text).c_str();
    return true;
}

}  // namespace

HRESULT CVQAutomationCtrl::MapEx(int32_t Mode, int32_t MapID, int32_t SpectrumID,
                                 int32_t SpectrumIndex, VARIANT AxisX, VARIANT AxisY,
                                 VARIANT Labels, VARIANT Units, int32_t* result) {
    *result = MapID;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const CVQVar datas = CurrentData()[K().datas];
    return Guarded([&] {
        switch (Mode) {
            case 0: {
                const std::vector<Variant> xs = ElementsOf(AxisX), ys = ElementsOf(AxisY),
                                           labels = ElementsOf(Labels), units = ElementsOf(Units);
                int32_t map = MapID;
                CVQParList params("Mode", CVQPar(2), "SpImID", CVQPar::ByPointer(VQ_INT, &map),
                                  "SpectrumID", CVQPar(SpectrumID));
                // A spectrum the module refused made no map: the item the ID
                // names (the caller's, or by place the first) is not reshaped.
                if (FAILED(root->CallModule("VQMapping", "Run", &params, status, 0))) {
                    *result = E_FAIL;
                    return;
                }
                const CVQVar m = datas[map];
                const CVQVar axes = m["Matrix"]["Axis"];
                if (!FillAxis(axes[2], xs, labels, units, 0) || !FillAxis(axes[3], ys, labels, units, 1)) {
                    *result = E_FAIL;
                    return;
                }
                const int64_t total = static_cast<int64_t>(xs.size()) *
                                      static_cast<int64_t>(ys.size()) * LengthOf(datas[SpectrumID]);
                if (total <= 0 || total > INT32_MAX) {
                    *result = E_FAIL;
                    return;
                }
                // Existing values stay: row 0 keeps the first spectrum.
                std::vector<float> first;
                {
                    CVQBlock old(axes[0]["Values"], VQT_GET_BLOCK, VQ_FLOAT);
                    if (old.IsUsable()) first.assign(old.Floats(), old.Floats() + old.Count());
                }
                CVQBlock grown(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(total));
                if (!grown.IsUsable()) {
                    *result = E_FAIL;
                    return;
                }
                std::fill(grown.Floats(), grown.Floats() + grown.Count(), 0.0f);
                std::copy_n(first.begin(), std::min<size_t>(first.size(), size_t(grown.Count())),
                            grown.Floats());
                *result = map;
                return;
            }
            case 1: {
                const CVQVar m = Below(datas, {MapID});
                const int32_t length = LengthOf(m);
                if (length <= 0) {
                    *result = E_FAIL;
                    return;
                }
                CVQBlock rows(ValuesOf(m, 0), VQT_EDIT_BLOCK, VQ_FLOAT);
                if (!rows.IsUsable()) {
                    *result = E_FAIL;
                    return;
                }
                const auto index = static_cast<uint32_t>(SpectrumIndex);
                if (index >= static_cast<uint32_t>(RowsOf(m, rows.Count(), length))) return;
                const CVQVar s = Below(datas, {SpectrumID});
                const int32_t n = LengthOf(s);
                CVQBlock spectrum(ValuesOf(s, 0), VQT_GET_BLOCK, VQ_FLOAT);
                if (n <= 0 || !spectrum.IsUsable()) {
                    *result = E_FAIL;
                    return;
                }
                if (n == length && spectrum.Count() >= n)
                    CopyRow(rows.Floats() + static_cast<size_t>(index) * size_t(length),
                            spectrum.Floats(), size_t(n));
                return;
            }
            case 2: {
                const CVQVar m = datas[MapID];
                const int32_t length = LengthOf(m);
                if (length <= 0) {
                    *result = E_FAIL;
                    return;
                }
                std::vector<float> row;
                {
                    CVQBlock rows(m["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT);
                    if (!rows.IsUsable()) {
                        *result = E_FAIL;
                        return;
                    }
                    const auto index = static_cast<uint32_t>(SpectrumIndex);
                    if (index >= static_cast<uint32_t>(RowsOf(m, rows.Count(), length))) return;
                    const float* at = rows.Floats() + static_cast<size_t>(index) * size_t(length);
                    row.assign(at, at + length);
                }
                int32_t spectrum = E_FAIL;
                const BStr type(u"Spectrum");
                CreateDataObject(type.get(), length, 1, -1, &spectrum);
                if (spectrum == static_cast<int32_t>(E_FAIL)) {
                    *result = E_FAIL;
                    return;
                }
                const CVQVar f = datas[spectrum];
                f["Matrix"]["Axis"][1].CopyFrom(m["Matrix"]["Axis"][1]);
                CVQBlock values(f["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, length);
                if (!values.IsUsable()) {
                    *result = E_FAIL;
                    return;
                }
                std::copy(row.begin(), row.end(), values.Floats());
                *result = spectrum;
                return;
            }
            default: return;
        }
    });
}

namespace {

std::vector<float> FloatsIn(const CVQVar& node, bool* ok) {
    CVQBlock block(node, VQT_GET_BLOCK, VQ_FLOAT);
    *ok = block.IsUsable() && (node.GetKind() & VQ_KIND_MASK) == VQ_FLOAT;
    if (!*ok) return {};
    return std::vector<float>(block.Floats(), block.Floats() + block.Count());
}

bool WriteFloats(const CVQVar& node, const std::vector<float>& values) {
    CVQBlock block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    if (!block.IsUsable()) return false;
    std::copy(values.begin(), values.end(), block.Floats());
    return true;
}

// A script's row number (a double cut towards zero), taken as unsigned: a
// negative one, or one no integer holds, lies beyond every profile.
uint32_t RowNumberOf(double value) {
    if (!(value > -1.0) || value >= 4294967296.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace

HRESULT CVQAutomationCtrl::Profile(int32_t Mode, int32_t ProfileID, int32_t SpectrumID,
                                   double Value, BSTR Unit, BSTR Label, int32_t* result) {
    *result = ProfileID;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const CVQVar datas = CurrentData()["Datas"];
    const std::string unit = Narrow(Unit), label = Narrow(Label);
    int32_t profile = ProfileID;
    auto fail = [&] { *result = E_FAIL; };
    switch (Mode) {
        case 0: {
            CVQParList params("Mode", CVQPar(2), "SpImID", CVQPar::ByPointer(VQ_INT, &profile),
                              "SpectrumID", CVQPar(SpectrumID));
            // A spectrum the module refused made no profile: the item the ID
            // names (the caller's, or by place the first) is not touched.
            if (FAILED(root->CallModule("VQMapping", "Run", &params, status, 0))) return fail(), S_OK;
            const CVQVar axis = datas[profile]["Matrix"]["Axis"][2];
            if (!WriteFloats(axis["Values"], {static_cast<float>(Value)})) return fail(), S_OK;
            axis["Type"] = label.c_str();
            axis["Unit"] = unit.c_str();
            *result = profile;
            return S_OK;
        }
        case 1: {
            const CVQVar axis = datas[profile]["Matrix"]["Axis"][2];
            bool ok = false;
            std::vector<float> v = FloatsIn(axis["Values"], &ok);
            if (!ok) return fail(), S_OK;
            const size_t m = v.size();
            size_t e = m;
            for (size_t i = 0; i < m; ++i) {
                const bool ascending = v[m - 1] > v[0], descending = v[m - 1] < v[0];
                if ((ascending && Value <= v[i]) || (descending && Value >= v[i])) {
                    e = i;
                    break;
                }
            }
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(e), static_cast<float>(Value));
            CVQParList params("Mode", CVQPar(1), "SpImID", CVQPar::ByPointer(VQ_INT, &profile),
                              "SpectrumID", CVQPar(SpectrumID), "Index",
                              CVQPar(static_cast<int32_t>(e)));
            // No position goes in without its row.
            if (FAILED(root->CallModule("VQMapping", "Run", &params, status, 0))) return fail(), S_OK;
            const CVQVar after = datas[profile]["Matrix"]["Axis"][2];
            if (!WriteFloats(after["Values"], v)) return fail(), S_OK;
            if (!label.empty()) after["Type"] = label.c_str();
            if (!unit.empty()) after["Unit"] = unit.c_str();
            *result = profile;
            return S_OK;
        }
        case 2: {
            const CVQVar axis = datas[profile]["Matrix"]["Axis"][2];
            axis["Type"] = label.c_str();
            axis["Unit"] = unit.c_str();
            return S_OK;
        }
        case 3: {
            const CVQVar p = datas[profile];
            const int32_t length = LengthOf(p);
            if (length <= 0) return fail(), S_OK;
            std::vector<float> row;
            {
                CVQBlock rows(p["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT);
                if (!rows.IsUsable()) return fail(), S_OK;
                const uint32_t k = RowNumberOf(Value);
                if (k >= static_cast<uint32_t>(RowsOf(p, rows.Count(), length))) return S_OK;
                const float* at = rows.Floats() + static_cast<size_t>(k) * size_t(length);
                row.assign(at, at + length);
            }
            int32_t spectrum = E_FAIL;
            const BStr type(u"Spectrum");
            CreateDataObject(type.get(), length, 1, -1, &spectrum);
            if (spectrum == static_cast<int32_t>(E_FAIL)) return fail(), S_OK;
            const CVQVar f = datas[spectrum];
            f["Matrix"]["Axis"][1].CopyFrom(p["Matrix"]["Axis"][1]);
            CVQBlock values(f["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, length);
            if (!values.IsUsable()) return fail(), S_OK;
            std::copy(row.begin(), row.end(), values.Floats());
            *result = spectrum;
            return S_OK;
        }
        case 4: {
            // The positions, once the item extends along any axis past its
            // spectral one.
            CVQVar p = datas[profile];
            const int32_t highest = root->GetMatrixSize(&p, nullptr, nullptr, nullptr, nullptr, nullptr);
            *result = highest > 1 ? std::max(ValuesOf(p, 2).Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 0) : 0;
            return S_OK;
        }
        case 5: {
            const CVQVar p = datas[profile];
            const int32_t length = LengthOf(p);
            if (length <= 0) return fail(), S_OK;
            CVQBlock rows(p["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK, VQ_FLOAT);
            if (!rows.IsUsable()) return fail(), S_OK;
            const uint32_t count = static_cast<uint32_t>(RowsOf(p, rows.Count(), length));
            // A row beyond the profile writes nothing, whatever the spectrum.
            const uint32_t first = RowNumberOf(Value);
            if (first >= count) return S_OK;
            const CVQVar s = datas[SpectrumID];
            if (LengthOf(s) <= 0) return fail(), S_OK;
            CVQBlock spectrum(s["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT);
            if (!spectrum.IsUsable()) return fail(), S_OK;
            // A spectrum shorter than the profile's spectral axis is refused
            // (its block would be read past its end), and the script told so.
            if (spectrum.Count() < length) return fail(), S_OK;
            for (uint32_t r = first; r < count; ++r)
                std::copy_n(spectrum.Floats(), length,
                            rows.Floats() + static_cast<size_t>(r) * size_t(length));
            return S_OK;
        }
        default: return S_OK;
    }
}

}  // namespace VQAUTOMATIONLib
