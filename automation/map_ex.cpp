// Spectral maps a script assembles from its own spectra (MapEx): a new map
// shaped by the script's X and Y axes, a spectrum put into one row, one row
// taken out again as a spectrum.

#include <algorithm>
#include <cstring>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "platform/com/bstr.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// One block access of a node, given back when it ends.
class CVQBlock {
public:
    CVQBlock(const CVQVar& node, int32_t code, int32_t count = 0) : m_Node(node), m_nCode(code) {
        m_nCount = m_Node.Call(VQ_FLOAT, &m_pBlock, count, code);
        if (!m_pBlock) m_nCount = 0;
    }
    ~CVQBlock() {
        if (m_pBlock) m_Node.Release(m_pBlock, m_nCode);
    }
    CVQBlock(const CVQBlock&) = delete;
    CVQBlock& operator=(const CVQBlock&) = delete;
    bool Ok() const { return m_pBlock && m_nCount > 0; }
    float* Values() const { return static_cast<float*>(m_pBlock); }
    int32_t Count() const { return m_nCount; }

private:
    CVQVar m_Node;
    int32_t m_nCode;
    void* m_pBlock = nullptr;
    int32_t m_nCount = 0;
};

int32_t LengthOf(const CVQVar& item) {
    CVQBlock axis(item["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    return axis.Ok() ? axis.Count() : 0;
}

// Rows of an item: values of axis 0 over its length, limited to the rows
// acquired so far.
int32_t RowsOf(const CVQVar& item, int32_t values, int32_t length) {
    if (length <= 0) return 0;
    int32_t rows = values / length;
    const int32_t maxRow = item["Temp"]["MaxRow"];
    if (maxRow != 0 && maxRow != -1) rows = std::min(rows, maxRow + 1);
    return rows;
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

bool FillAxis(const CVQVar& axis, const std::vector<Variant>& values, const std::string& label,
              const std::string& unit) {
    {
        CVQBlock block(axis["Values"], VQT_NEW_BLOCK, static_cast<int32_t>(values.size()));
        if (!block.Ok() && !values.empty()) return false;
        for (size_t i = 0; i < values.size() && i < static_cast<size_t>(block.Count()); ++i) {
            CVQVariantReader reader(&values[i]);
            block.Values()[i] = static_cast<float>(reader.AsDouble());
        }
    }
    axis["Type"] = label.c_str();
    axis["Unit"] = unit.c_str();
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
    const CVQVar datas = CurrentData()["Datas"];
    return Guarded([&] {
        switch (Mode) {
            case 0: {
                const std::vector<Variant> xs = ElementsOf(AxisX), ys = ElementsOf(AxisY),
                                           labels = ElementsOf(Labels), units = ElementsOf(Units);
                int32_t map = MapID;
                CVQParList params("Mode", CVQPar(2), "SpImID", CVQPar::ByPointer(VQ_INT, &map),
                                  "SpectrumID", CVQPar(SpectrumID));
                root->CallModule("VQMapping", "Run", &params, status, 0);
                const CVQVar m = datas[map];
                const CVQVar axes = m["Matrix"]["Axis"];
                if (!FillAxis(axes[2], xs, TextOf(labels, 0), TextOf(units, 0)) ||
                    !FillAxis(axes[3], ys, TextOf(labels, 1), TextOf(units, 1))) {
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
                    CVQBlock old(axes[0]["Values"], VQT_GET_BLOCK);
                    if (old.Ok()) first.assign(old.Values(), old.Values() + old.Count());
                }
                CVQBlock grown(axes[0]["Values"], VQT_NEW_BLOCK_PAGED, static_cast<int32_t>(total));
                if (!grown.Ok()) {
                    *result = E_FAIL;
                    return;
                }
                std::fill(grown.Values(), grown.Values() + grown.Count(), 0.0f);
                std::copy_n(first.begin(), std::min<size_t>(first.size(), size_t(grown.Count())),
                            grown.Values());
                *result = map;
                return;
            }
            case 1: {
                const CVQVar m = datas[MapID];
                const int32_t length = LengthOf(m);
                if (length <= 0) {
                    *result = E_FAIL;
                    return;
                }
                CVQBlock rows(m["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK_PAGED);
                if (!rows.Ok()) {
                    *result = E_FAIL;
                    return;
                }
                const auto index = static_cast<uint32_t>(SpectrumIndex);
                if (index >= static_cast<uint32_t>(RowsOf(m, rows.Count(), length))) return;
                const CVQVar s = datas[SpectrumID];
                const int32_t n = LengthOf(s);
                CVQBlock spectrum(s["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK_PAGED);
                if (n <= 0 || !spectrum.Ok()) {
                    *result = E_FAIL;
                    return;
                }
                if (n == length && spectrum.Count() >= n)
                    std::memcpy(rows.Values() + static_cast<size_t>(index) * size_t(length),
                                spectrum.Values(), sizeof(float) * size_t(n));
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
                    CVQBlock rows(m["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK_PAGED);
                    if (!rows.Ok()) {
                        *result = E_FAIL;
                        return;
                    }
                    const auto index = static_cast<uint32_t>(SpectrumIndex);
                    if (index >= static_cast<uint32_t>(RowsOf(m, rows.Count(), length))) return;
                    const float* at = rows.Values() + static_cast<size_t>(index) * size_t(length);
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
                CVQBlock values(f["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK_PAGED, length);
                if (!values.Ok()) {
                    *result = E_FAIL;
                    return;
                }
                std::copy(row.begin(), row.end(), values.Values());
                *result = spectrum;
                return;
            }
            default: return;
        }
    });
}

}  // namespace VQAUTOMATIONLib
