#include "app/math/diff_function.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/math/formula_rows.h"
#include "app/math/math_host.h"
#include "app/math/parser.h"
#include "platform/os/case_compare.h"

using kestrola::os::equalsNoCaseAscii;
namespace {

bool Reversed(double lowest, double highest) {
    return highest < lowest;
}

}  // namespace

CVQDiffFunction::CVQDiffFunction(IVQMathHost* host, const float* x, const float* y, uint32_t count,
                                 const CVQVar* list1, const CVQVar* list2, const CVQVar* data,
                                 void* outside1, float* outside2)
    : m_pHost(host),
      m_pObserved(y),
      m_pX(x),
      m_nPoints(x && y ? count : 0),
      m_Data(data ? *data : CVQVar()),
      m_bHasData(data != nullptr),
      m_List1(list1 ? *list1 : CVQVar()),
      m_List2(list2 ? *list2 : CVQVar()),
      m_bHasList1(list1 != nullptr),
      m_bHasList2(list2 != nullptr),
      m_pOutside1(outside1),
      m_pOutside2(outside2) {}

bool CVQDiffFunction::IsFree(const char* name) {
    return !equalsNoCaseAscii(name, "x") && !equalsNoCaseAscii(name, "xn");
}

HRESULT CVQDiffFunction::LoadItems() {
    m_Items.clear();
    CVQParser* parser = m_pHost ? m_pHost->GetParser() : nullptr;
    if (!parser) return E_FAIL;
    // The formulas are read from the tree first: the parser, which other
    // fits running side by side may share, is held only for their names.
    std::vector<Item> items;
    for (int32_t number = 1; number <= 2; ++number) {
        if (!(number == 1 ? m_bHasList1 : m_bHasList2)) continue;
        const CVQVar& list = number == 1 ? m_List1 : m_List2;
        const int32_t count = list.GetSize();
        for (int32_t h = 0; h < count; ++h) {
            Item item;
            item.list = list;
            item.listNumber = number;
            item.index = h;
            CVQString text = list[h]["Formula"].GetString();
            item.formula = static_cast<const char*>(text) ? static_cast<const char*>(text) : "";
            items.push_back(std::move(item));
        }
    }
    std::lock_guard<std::recursive_mutex> lock(parser->Lock());
    int32_t offset = 0;
    for (Item& item : items) {
        const HRESULT hr = parser->GetFormulaNames(item.formula.c_str(), &item.names);
        if (FAILED(hr)) return hr;
        item.offset = offset;
        offset += item.names.m_nCount;
        m_Items.push_back(item);
    }
    m_nTotal = offset;
    return S_OK;
}

double CVQDiffFunction::OutsideValue(const Item& item, int32_t g, double fallback) const {
    if (item.listNumber == 1 && m_pOutside1) {
        if (m_nOptions & kDoubleOutside) return static_cast<const double*>(m_pOutside1)[g];
        return static_cast<const float*>(m_pOutside1)[g];
    }
    if (item.listNumber == 2 && m_pOutside2) return m_pOutside2[g];
    return fallback;
}

bool CVQDiffFunction::StoreOutside(const Item& item, int32_t g, double value) {
    if (item.listNumber == 1 && m_pOutside1) {
        if (m_nOptions & kDoubleOutside)
            static_cast<double*>(m_pOutside1)[g] = value;
        else
            static_cast<float*>(m_pOutside1)[g] = static_cast<float>(value);
        return true;
    }
    if (item.listNumber == 2 && m_pOutside2) {
        m_pOutside2[g] = static_cast<float>(value);
        return true;
    }
    return false;
}

HRESULT CVQDiffFunction::TransferParameters(const CVQVar* data, int32_t options, int32_t* count,
                                            double** vector, uint8_t** fixed, double** lower,
                                            double** upper, const CVQVar* settings,
                                            int32_t direction) {
    m_nOptions = options;
    if (direction == 1) {
        const HRESULT hr = LoadItems();
        if (FAILED(hr)) return hr;
        // Every place is written below: sized once, not grown one by one.
        m_Parameters.SetSize(m_nTotal);
        m_Lower.SetSize(m_nTotal);
        m_Upper.SetSize(m_nTotal);
        m_Fixed.SetSize(m_nTotal);
        for (AxisRange& range : m_AxisRanges) range.known = false;
    }
    int32_t g = 0;
    int32_t previousList = 0;
    for (const Item& item : m_Items) {
        if (item.listNumber != previousList) g = 0;
        previousList = item.listNumber;
        const CVQVar entry = item.list[item.index];
        for (int32_t j = 0; j < item.names.m_nCount; ++j, ++g) {
            const char* name = item.names[j];
            const int32_t at = item.offset + j;
            if (direction == 1) {
                m_Parameters[at] = OutsideValue(item, g, entry[name].Get(0.0));
                double lo = 0.0, hi = 0.0;
                ParameterLimits(data, name, &lo, &hi, settings, entry["Origin"][name].Get(0.0),
                                entry, options);
                m_Lower[at] = lo;
                m_Upper[at] = hi;
                m_Fixed[at] = IsFree(name) ? (entry["Mode"][name].Get(0) & 1) : 1;
            } else if (!m_Fixed[at]) {
                if (!StoreOutside(item, g, m_Parameters[at])) entry[name] = m_Parameters[at];
            }
        }
        ++g;  // the reserved entry after each item
    }
    if (count) *count = m_nTotal;
    if (vector) *vector = m_Parameters.GetData();
    if (fixed) *fixed = m_Fixed.GetData();
    if (lower) *lower = m_Lower.GetData();
    if (upper) *upper = m_Upper.GetData();
    return S_OK;
}

void CVQDiffFunction::AxisLimits(const CVQVar* data, int32_t axis, double* lowest,
                                 double* highest) {
    AxisRange& range = m_AxisRanges[axis];
    if (!range.known) {
        range = {true, 0.0, 1.0};
        if (!data || !m_pHost ||
            m_pHost->GetLimits(data, axis, &range.lowest, &range.highest, nullptr, 0) != 0) {
            // Without a data document the fit's own points give the ranges.
            const float* values = axis == 0 ? m_pObserved : m_pX;
            if (values && m_nPoints != 0) {
                const auto [lo, hi] = std::minmax_element(values, values + m_nPoints);
                range.lowest = *lo;
                range.highest = *hi;
            }
        }
    }
    *lowest = range.lowest;
    *highest = range.highest;
}

void CVQDiffFunction::ParameterLimits(const CVQVar* data, const char* name, double* lower,
                                      double* upper, const CVQVar* settings, double reference,
                                      const CVQVar& item, int32_t options) {
    const CVQVar minNode = item["Min"][name], maxNode = item["Max"][name];
    if (minNode.Exists() && maxNode.Exists()) {
        const double lo = minNode.Get(0.0), hi = maxNode.Get(0.0);
        if (lo != 0.0 || hi != 0.0) {
            *lower = lo;
            *upper = hi;
            return;
        }
    }
    if (settings) {
        const CVQVar relUnit = (*settings)["RelUnit"];
        const CVQVar centre = relUnit[(std::string("Center") + name).c_str()];
        if (centre.Exists()) {
            const double half = centre.Get(0.0);
            *lower = reference - half;
            *upper = reference + half;
            return;
        }
        const CVQVar limits = (*settings)["FitLim"][name];
        const double lo = limits["Min"].Exists()
                              ? limits["Min"].Get(0.0)
                              : relUnit[(std::string("Min") + name).c_str()].Get(0.0);
        const double hi = limits["Max"].Exists()
                              ? limits["Max"].Get(0.0)
                              : relUnit[(std::string("Max") + name).c_str()].Get(0.0);
        if (lo != 0.0 || hi != 0.0) {
            *lower = lo;
            *upper = hi;
            return;
        }
    }
    double lo = 0.0, hi = 1.0;
    if (equalsNoCaseAscii(name, "a")) {
        if ((options & kAmplitudeFromValues) && m_pObserved && m_nPoints) {
            const auto [mn, mx] = std::minmax_element(m_pObserved, m_pObserved + m_nPoints);
            lo = *mn;
            hi = *mx;
        } else {
            AxisLimits(data, 0, &lo, &hi);
        }
        if (Reversed(lo, hi)) std::swap(lo, hi);
        hi += std::fabs(hi - lo) / 3.0;
        *upper = hi;
        *lower = (options & kSignedAmplitude) ? -hi : 0.0;
    } else if (name[0] == 'a' || name[0] == 'A') {
        AxisLimits(data, 0, &lo, &hi);
        const double m = std::max(std::fabs(lo), std::fabs(hi));
        *lower = -10.0 * m;
        *upper = 10.0 * m;
    } else if (equalsNoCaseAscii(name, "p") || equalsNoCaseAscii(name, "x")) {
        AxisLimits(data, 1, &lo, &hi);
        if (Reversed(lo, hi)) std::swap(lo, hi);
        const double widen = std::fabs(hi - lo) / 3.0;
        *lower = lo - widen;
        *upper = hi + widen;
    } else if (equalsNoCaseAscii(name, "w")) {
        *lower = 0.0;
        *upper = 300.0;
    } else if (equalsNoCaseAscii(name, "t")) {
        *lower = 0.001;
        *upper = 10.0;
    } else {
        *lower = 0.0;
        *upper = 1.0;
    }
}

HRESULT CVQDiffFunction::EvaluateItem(const Item& item, int32_t derive, float* out,
                                      const double* values) {
    CVQParser* parser = m_pHost ? m_pHost->GetParser() : nullptr;
    if (!parser) {
        std::fill(out, out + m_nPoints, 0.0f);
        return E_FAIL;
    }
    std::lock_guard<std::recursive_mutex> lock(parser->Lock());
    return parser->EvaluatePoints(m_bHasData ? &m_Data : nullptr, item.formula.c_str(), derive, out,
                                  &item.names, values, item.names.m_nCount, m_pX, m_pObserved,
                                  m_nPoints, VQ_FLOAT, true);
}

void CVQDiffFunction::ComputeModel(const double* parameters, bool withDerivatives) {
    m_Model.assign(m_nPoints, 0.0f);
    m_Work.resize(m_nPoints);
    if (withDerivatives) {
        m_Computed.assign(m_nTotal, 0);
        m_Columns.resize(static_cast<size_t>(m_nTotal) * m_nPoints);
        m_bProductsValid = false;
    }
    CVQParser* parser = m_pHost ? m_pHost->GetParser() : nullptr;
    std::vector<float*>& columns = m_ItemColumns;
    for (const Item& item : m_Items) {
        const double* values = parameters + item.offset;
        bool done = false;
        if (withDerivatives && parser) {
            // Value and derivatives of a peak shape from one pass.
            columns.assign(item.names.m_nCount, nullptr);
            for (int32_t j = 0; j < item.names.m_nCount; ++j) {
                const int32_t k = item.offset + j;
                if (k < m_Fixed.GetSize() && m_Fixed[k]) continue;
                columns[j] = m_Columns.data() + static_cast<size_t>(k) * m_nPoints;
            }
            done = parser->EvaluateShapeColumns(m_bHasData ? &m_Data : nullptr,
                                                item.formula.c_str(), m_Work.data(), columns.data(),
                                                &item.names, values, m_pX, m_nPoints);
            if (done)
                for (int32_t j = 0; j < item.names.m_nCount; ++j)
                    if (columns[j]) m_Computed[item.offset + j] = 1;
        }
        if (!done) EvaluateItem(item, -1, m_Work.data(), values);
        for (uint32_t i = 0; i < m_nPoints; ++i) m_Model[i] += m_Work[i];
        if (!withDerivatives || done) continue;
        for (int32_t j = 0; j < item.names.m_nCount; ++j) {
            const int32_t k = item.offset + j;
            if (k < m_Fixed.GetSize() && m_Fixed[k]) continue;
            EvaluateItem(item, j, m_Columns.data() + static_cast<size_t>(k) * m_nPoints, values);
            m_Computed[k] = 1;
        }
    }
}

void CVQDiffFunction::ComputeProducts() {
    // Every product of two computed derivative columns at once: the columns
    // are turned into rows of one point each, a block of points at a time,
    // and each row of the triangle keeps its sums in registers over the
    // block. Each sum still adds its points in order, as a single Curvature
    // would (a float times a float is exact in a double).
    const size_t total = m_Computed.size();
    m_Products.assign(total * total, 0.0);
    std::vector<uint32_t> computed;
    for (uint32_t k = 0; k < total; ++k)
        if (m_Computed[k]) computed.push_back(k);
    const int32_t m = static_cast<int32_t>(computed.size());
    constexpr uint32_t kBlock = 64;
    const int32_t stride = m + formula_rows::kSumChunk;
    std::vector<double> rows(static_cast<size_t>(stride) * kBlock, 0.0);
    std::vector<double> triangle(static_cast<size_t>(m) * (m + 1) / 2, 0.0);
    for (uint32_t from = 0; from < m_nPoints; from += kBlock) {
        const uint32_t n = std::min(kBlock, m_nPoints - from);
        for (int32_t c = 0; c < m; ++c) {
            const float* column = m_Columns.data() + static_cast<size_t>(computed[c]) * m_nPoints;
            for (uint32_t i = 0; i < n; ++i)
                rows[static_cast<size_t>(i) * stride + c] = column[from + i];
        }
        double* sums = triangle.data();
        for (int32_t c = 0; c < m; ++c) {
            formula_rows::AccumulateRow(sums, m - c, rows.data() + c, stride, rows.data() + c,
                                        stride, n);
            sums += m - c;
        }
    }
    const double* sums = triangle.data();
    for (int32_t c = 0; c < m; ++c)
        for (int32_t d = c; d < m; ++d) {
            const size_t i = computed[c], j = computed[d];
            m_Products[i * total + j] = m_Products[j * total + i] = *sums++;
        }
    m_bProductsValid = true;
}

HRESULT CVQDiffFunction::Evaluate(double* chiSquare, const double* parameters,
                                  int32_t withDerivatives) {
    ComputeModel(parameters, withDerivatives != 0);
    double sum = 0.0;
    for (uint32_t i = 0; i < m_nPoints; ++i) {
        const double e = static_cast<double>(m_Model[i]) - m_pObserved[i];
        sum += e * e;
    }
    if (chiSquare) *chiSquare = sum;
    return S_OK;
}

HRESULT CVQDiffFunction::Gradient(double* value, const double*, uint32_t k) {
    double sum = 0.0;
    if (m_nPoints && k < m_Computed.size() && m_Computed[k]) {
        const float* column = m_Columns.data() + static_cast<size_t>(k) * m_nPoints;
        for (uint32_t i = 0; i < m_nPoints; ++i)
            sum -= (static_cast<double>(m_Model[i]) - m_pObserved[i]) * column[i];
    }
    if (value) *value = sum;
    return S_OK;
}

HRESULT CVQDiffFunction::Curvature(double* value, const double*, uint32_t i, uint32_t j) {
    double sum = 0.0;
    if (m_nPoints && i < m_Computed.size() && j < m_Computed.size() && m_Computed[i] &&
        m_Computed[j]) {
        if (!m_bProductsValid) ComputeProducts();
        sum = m_Products[static_cast<size_t>(i) * m_Computed.size() + j];
    }
    if (value) *value = sum;
    return S_OK;
}
