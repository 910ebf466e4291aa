// Formula lists in the tree: evaluation of a list's sum, exchange of its
// parameter vector and the listing of its parameter names.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/math/parser.h"
#include "platform/os/case_compare.h"

using kestrola::os::equalsNoCaseAscii;
namespace {

// Treats a list of formula records as one summed curve with one long parameter vector. Each item
// takes one slot for each name of its formula, in the order CompileNames finds them and with x
// counted too, then one reserved slot. For "a*x+b" that is a, x, b and the reserved one, so the
// next item starts 4 further on. EvaluateList and ExchangeParameters both derive positions by this
// rule and have to stay in step. EvaluateList goes back through Evaluate for each item, with list
// mode switched off.
constexpr int32_t kOneItem = 0x1;
constexpr int32_t kWriteTree = 0x2;
constexpr int32_t kNaturalOrder = 0x4;
constexpr int32_t kKeepVariables = 0x8;
constexpr int32_t kListMode = 0x10;
constexpr int32_t kAddPosition = 0x20;
constexpr int32_t kFormulaGiven = 0x80;

std::string FormulaOf(const CVQVar& item) {
    CVQString text = item["Formula"].GetString();
    const char* value = text;
    return value ? std::string(value) : std::string();
}

}  // namespace

HRESULT CVQParser::Evaluate(const char* formula, const void* x, const void* y, void* results,
                            uint32_t count, const float* parameters, uint32_t parameterCount,
                            int32_t handedOn, const CVQVar* list, const CVQVar* data, int32_t item,
                            int32_t kind, int32_t options) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::strcpy(m_szXName, "x");
    std::strcpy(m_szYName, "y");
    m_nOptions = options;
    // List mode without a list falls through to the single formula.
    if ((options & kListMode) && list) {
        if (kind == VQ_FLOAT)
            return EvaluateList(x, y, static_cast<float*>(results), count, parameters,
                                parameterCount, handedOn, list, data, item, kind, options);
        return EvaluateList(x, y, static_cast<double*>(results), count, parameters, parameterCount,
                            handedOn, list, data, item, kind, options);
    }
    if (!formula || !*formula) {
        m_nOptions = 0;
        return E_FAIL;
    }
    if (!list && !parameters)
        return EvaluatePoints(data, formula, -1, results, nullptr, nullptr, 0, x, y, count, kind,
                              false);

    // Parameters are bound in order to the formula's names; with a list, names
    // beyond the given values are read from the item.
    VQNameList names;
    const HRESULT hr = CompileNames(formula, &names);
    if (FAILED(hr)) {
        m_nOptions = 0;
        return hr;
    }
    // A name with neither a given value nor a list stays 0.
    double values[VQNameList::kCapacity] = {};
    for (int32_t k = 0; k < names.m_nCount; ++k) {
        if (parameters && static_cast<uint32_t>(k) < parameterCount)
            values[k] = parameters[k];
        else if (list)
            values[k] = (*list)[item][names[k]];
    }
    return EvaluatePoints(data, formula, -1, results, &names, values, names.m_nCount, x, y, count,
                          kind, false);
}

template <typename T>
HRESULT CVQParser::EvaluateList(const void* x, const void* y, T* results, uint32_t count,
                                const float* parameters, uint32_t parameterCount, int32_t handedOn,
                                const CVQVar* list, const CVQVar* data, int32_t item, int32_t kind,
                                int32_t options) {
    const bool one = (options & kOneItem) != 0;
    // Without clearing kListMode the Evaluate call for an item would come straight back here and
    // never end.
    const int32_t inner = options & ~(kListMode | kOneItem);
    // Items after the first are added into the results.
    if (!results && count) {
        m_nOptions = 0;
        return E_POINTER;
    }
    const int32_t items = list->GetSize();
    // Zeroed before the item check, so an item out of range answers S_OK with a curve of zeros.
    std::fill(results, results + count, T(0));
    if (one) {
        // One item is evaluated from its own record: the records before it
        // matter only for where its values stand in a given parameter vector.
        if (item < 0 || item >= items) {
            m_nOptions = 0;
            return S_OK;
        }
        uint32_t position = 0;
        // Earlier formulas are compiled only when a vector is given, so without one a broken
        // earlier record does no harm.
        for (int32_t i = 0; parameters && i < item; ++i) {
            VQNameList names;
            const HRESULT hr = CompileNames(FormulaOf((*list)[i]).c_str(), &names);
            if (FAILED(hr)) {
                m_nOptions = 0;
                return hr;
            }
            position += static_cast<uint32_t>(names.m_nCount + 1);
        }
        const std::string formula = FormulaOf((*list)[item]);
        VQNameList names;
        // A syntax error is reported from here, as the result of the Evaluate call below is not
        // looked at.
        const HRESULT hr = CompileNames(formula.c_str(), &names);
        if (FAILED(hr)) {
            m_nOptions = 0;
            return hr;
        }
        const bool has = parameters && position < parameterCount;
        Evaluate(formula.c_str(), x, y, results, count, has ? parameters + position : nullptr,
                 has ? parameterCount - position : 0, handedOn, list, data, item, kind, inner);
        m_nOptions = 0;
        return S_OK;
    }
    std::vector<T> work;
    uint32_t position = 0;
    for (int32_t i = 0; i < items; ++i) {
        const CVQVar entry = (*list)[i];
        const std::string formula = FormulaOf(entry);
        VQNameList names;
        const HRESULT hr = CompileNames(formula.c_str(), &names);
        if (FAILED(hr)) {
            m_nOptions = 0;
            return hr;
        }
        // The first item writes straight into the results, later ones into work and are then
        // added. If a later formula fails to compile, the results keep the sum of the items before
        // it.
        T* target = results;
        if (i > 0) {
            work.assign(count, T(0));
            target = work.data();
        }
        // Items past the end of the vector get null and read their values from their own records.
        // With 4 values and a first item of two names, the second starts at slot 3, gets one value
        // from the vector and takes the rest from its record.
        const bool has = parameters && position < parameterCount;
        Evaluate(formula.c_str(), x, y, target, count, has ? parameters + position : nullptr,
                 has ? parameterCount - position : 0, handedOn, list, data, i, kind, inner);
        if (i > 0)
            for (uint32_t p = 0; p < count; ++p) results[p] += work[p];
        // An item with an empty formula adds nothing to the curve, but still moves the position on
        // by its reserved slot.
        position += static_cast<uint32_t>(names.m_nCount + 1);
    }
    m_nOptions = 0;
    return S_OK;
}

HRESULT CVQParser::ExchangeParameters(const CVQVar* list, float* vector, int32_t capacity,
                                      int32_t* total, int32_t options, int32_t item,
                                      int32_t /*ignored*/, const char* name, int32_t* index) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (index) *index = -1;
    int32_t base = 0;
    const int32_t items = list ? list->GetSize() : 0;
    for (int32_t i = 0; i < items; ++i) {
        // Skipped items do not advance base, so in one-item mode the vector starts with that
        // item's first name.
        if ((options & kOneItem) && i != item) continue;
        const CVQVar entry = (*list)[i];
        VQNameList names;
        const HRESULT hr = CompileNames(FormulaOf(entry).c_str(), &names);
        if (FAILED(hr)) return hr;
        const int32_t k = names.m_nCount;
        if (name && index && i == item) {
            // "ar" stands for the reserved slot after the item's names. Its index can be asked
            // for, but the loop below neither reads nor writes that slot.
            if (equalsNoCaseAscii(name, "ar")) {
                *index = base + k;
            } else {
                const int32_t at = names.Find(name);
                if (at >= 0) *index = base + at;
            }
            // A plain index query ends here; the formulas after the item are not compiled.
            if (!vector && !total) return S_OK;
        }
        for (int32_t j = 0; vector && j < k; ++j) {
            // Running out of capacity stops the copying, not the counting: total still gives the
            // full size, and a call with a null vector can ask for it.
            if (base + j >= capacity) break;
            if (options & kWriteTree)
                entry[names[j]] = static_cast<double>(vector[base + j]);
            else
                vector[base + j] = static_cast<float>(static_cast<double>(entry[names[j]]));
        }
        base += k + 1;
    }
    if (total) *total = base;
    return S_OK;
}

HRESULT CVQParser::GetParameterNames(const CVQVar* list, char* rows, int32_t rowWidth,
                                     int32_t maxRows, int32_t* rowsWritten, int32_t options,
                                     int32_t item, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The same argument has two meanings: the formula itself with kFormulaGiven, otherwise a
    // prefix for each row.
    const bool single = (options & kFormulaGiven) && text;
    const std::string prefix = (!single && text) ? text : "";
    int32_t written = 0;
    const bool canWrite = rows && rowWidth > 0;

    auto writeRow = [&](const char* name) {
        if (!canWrite || written >= maxRows) return;
        std::string row = prefix + name;
        if (row.size() > static_cast<size_t>(rowWidth - 1)) row.resize(rowWidth - 1);
        // Compared after cutting and without regard to case. With a rowWidth of 4, "width1" and
        // "width2" both become "wid" and share one row.
        for (int32_t r = 0; r < written; ++r)
            if (equalsNoCaseAscii(rows + static_cast<size_t>(r) * rowWidth, row.c_str())) return;
        char* target = rows + static_cast<size_t>(written) * rowWidth;
        std::memcpy(target, row.c_str(), row.size() + 1);
        ++written;
    };
    auto listNames = [&](const VQNameList& names) {
        if (!canWrite || written >= maxRows) return;
        // x and xn are left out of the rows although x has its slot in the parameter vector, so a
        // row number is not a vector index.
        auto skipped = [&](const char* n) {
            return !(options & kKeepVariables) &&
                   (std::strcmp(n, "x") == 0 || std::strcmp(n, "xn") == 0);
        };
        if (options & kNaturalOrder) {
            for (int32_t k = 0; k < names.m_nCount; ++k)
                if (!skipped(names[k])) writeRow(names[k]);
            return;
        }
        // Outside natural order p leads the rows: names h, x, p give p, h.
        const int32_t position = names.Find("p");
        if (position >= 0) writeRow(names[position]);
        for (int32_t k = 0; k < names.m_nCount; ++k)
            if (k != position && !skipped(names[k])) writeRow(names[k]);
    };
    auto collect = [&](const char* formula) -> HRESULT {
        VQNameList names;
        const HRESULT hr = CompileNames(formula, &names);
        if (FAILED(hr)) return hr;
        // If the formula already has a p, writeRow still keeps a single row for it.
        if (options & kAddPosition) names.Add("p", 1);
        listNames(names);
        return S_OK;
    };

    HRESULT result = S_OK;
    if (single) {
        result = collect(text);
    } else {
        const int32_t items = list ? list->GetSize() : 0;
        std::string previous;
        bool havePrevious = false;
        // A formula that does not compile (one still being typed) gives no
        // names; the items after it still give theirs, and the call answers
        // the first failure.
        for (int32_t i = 0; i < items; ++i) {
            if ((options & kOneItem) && i != item) continue;
            const std::string formula = FormulaOf((*list)[i]);
            // Neighbours with the same formula would add no new row, so the second compile is
            // saved.
            if (havePrevious && equalsNoCaseAscii(formula.c_str(), previous.c_str())) continue;
            previous = formula;
            havePrevious = true;
            const HRESULT hr = collect(formula.c_str());
            if (SUCCEEDED(result)) result = hr;
        }
    }
    // Written only after at least one name and only if a row is free; with maxRows 3 and three
    // names it is left out.
    if (written >= 1 && written < maxRows) writeRow("ar");
    // Set on failure too. Without a row buffer it is 0, so this call cannot be used to ask for the
    // number of rows.
    if (rowsWritten) *rowsWritten = written;
    return result;
}
