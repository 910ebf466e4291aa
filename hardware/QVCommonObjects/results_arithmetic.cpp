// Arithmetic of the results object: which data objects meet which operand,
// after a check that the operands are compatible. The element arithmetic is
// each data object's own DoOperation.
//
// The walks work on snapshots of this result and read another result by
// index, so neither this result's nor the other's enumeration cursors move.

#include <algorithm>
#include <cmath>

#include "hardware/QVCommonObjects/data_object_access.h"
#include "hardware/QVCommonObjects/results_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kTraceLevel = 3400;
constexpr double kAxisTolerance = 0.001;

struct Routines {
    const char* result;
    const char* dataObject;
    const char* constant;
};

// Trace names of the routines, by operation (1 to 4).
constexpr Routines kRoutines[] = {
    {"AddResultToResult", "AddDataObjectToResult", "AddConstantToResult"},
    {"SubtractResultFromResult", "SubtractDataObjectFromResult", "SubtractConstantFromResult"},
    {"MultiplyResultByResult", "MultiplyResultByDataObject", "MultiplyResultByConstant"},
    {"DivideResultByResult", "DivideResultByDataObject", "DivideResultByConstant"},
};

const Routines& routinesOf(qvOperation operation) {
    return kRoutines[operation - qvAdd];
}

void apply(IQVDataObject* object, qvOperation operation, const VARIANT& operand) {
    object->DoOperation(operation, operand, Variant::missing());
}

// Smallest and largest value of the first axis (0 and 0 without values).
std::pair<double, double> firstAxisRange(IQVDataObject* object) {
    double first = 0;
    double last = 0;
    if (!firstAxisEnds(object, &first, &last)) return {0, 0};
    return {std::min(first, last), std::max(first, last)};
}

bool pairIsCompatible(IQVDataObject* own, IQVDataObject* other) {
    int32_t ownDims = 0;
    int32_t otherDims = 0;
    own->get_NumberOfDimensions(&ownDims);
    other->get_NumberOfDimensions(&otherDims);
    if (ownDims != otherDims) return false;
    const auto [oLow, oHigh] = firstAxisRange(own);
    const auto [xLow, xHigh] = firstAxisRange(other);
    const bool differ =
        std::fabs(xLow - oLow) > kAxisTolerance || std::fabs(xHigh - oHigh) > kAxisTolerance;
    const bool shifted = (oLow < xLow && oHigh < xHigh) || (oLow > xLow && oHigh > xHigh);
    const bool reachesBeyond = oLow < xLow && oHigh > xHigh;
    return !(differ && (shifted || reachesBeyond));
}

}  // namespace

HRESULT CQVResultsObject::DoOperation(qvOperation operation, const VARIANT& operand1,
                                      const VARIANT& operand2) {
    if (operation < qvAdd || operation > qvDivide) {
        log_.Log(kTraceLevel, "%s: Unsupported operation requested[%d]",
                 "CQVResultsObject::DoOperation", operation);
        return E_FAIL;
    }
    HRESULT hr = applyOperand(operation, operand1);
    if (!isMissing(operand2)) hr = applyOperand(operation, operand2);
    return hr;
}

HRESULT CQVResultsObject::applyOperand(qvOperation operation, const VARIANT& operand) {
    if (operand.vt == VT_DISPATCH && operand.pdispVal) {
        ComPtr<IDispatch> object(operand.pdispVal);
        if (auto other = object.as<IQVResultsObject>()) return applyResult(operation, other.get());
        if (auto dataObj = object.as<IQVDataObject>())
            return applyDataObject(operation, dataObj.get());
    }
    return applyConstant(operation, operand);
}

HRESULT CQVResultsObject::applyResult(qvOperation operation, IQVResultsObject* other) {
    const char* routine = routinesOf(operation).result;
    if (!resultIsCompatible(other, routine)) {
        log_.Log(kTraceLevel, "%s: Unable to add results (See details above)\n", routine);
        return E_INVALIDARG;
    }
    const Entries own = snapshot();
    const auto theirs = objectsOfResult(other);
    if (theirs.size() == own.size()) {
        for (size_t i = 0; i < own.size(); ++i)
            apply(own[i].second.get(), operation,
                  Variant(static_cast<IDispatch*>(theirs[i].get())));
        return S_OK;
    }
    // A result of one object meets every own object.
    if (theirs.size() == 1) return applyDataObject(operation, theirs.front().get());
    return S_OK;
}

HRESULT CQVResultsObject::applyDataObject(qvOperation operation, IQVDataObject* operand) {
    const char* routine = routinesOf(operation).dataObject;
    if (!dataObjectIsCompatible(operand, routine)) {
        log_.Log(kTraceLevel,
                 "%s: Data Object is not compatible with results (See Above for Details)", routine);
        return E_INVALIDARG;
    }
    const Variant value(static_cast<IDispatch*>(operand));
    const std::vector<CQVDataSet*> sets = dataSetsOneToCount();
    bool haveDataSets = false;
    {
        std::lock_guard guard(lock_);
        haveDataSets = !dataSets_.empty();
    }
    if (haveDataSets) {
        for (CQVDataSet* set : sets)
            for (const auto& object : set->objects()) apply(object.get(), operation, value);
        return S_OK;
    }
    for (const auto& entry : snapshot()) {
        // A division of integer data would lose the fraction.
        if (operation == qvDivide) entry.second->ConvertToDouble();
        apply(entry.second.get(), operation, value);
    }
    return S_OK;
}

HRESULT CQVResultsObject::applyConstant(qvOperation operation, const VARIANT& constant) {
    for (const auto& entry : snapshot()) apply(entry.second.get(), operation, constant);
    return S_OK;
}

bool CQVResultsObject::resultIsCompatible(IQVResultsObject* other, const char* routine) {
    const Entries own = snapshot();
    const auto theirs = objectsOfResult(other);
    const size_t l = own.size();
    const size_t r = theirs.size();
    bool single = false;
    if (r != l || r == 0) {
        if (r != 1) {
            log_.Log(kTraceLevel, "%s: Non Symetric Result.  Local Count[%l] Remote Count[%l]\n",
                     routine, l, r);
            return false;
        }
        single = true;
    }
    if (own.empty()) return false;
    for (size_t i = 0; i < l; ++i) {
        IQVDataObject* mine = own[i].second.get();
        IQVDataObject* their = theirs[single ? 0 : i].get();
        if (!pairIsCompatible(mine, their)) {
            log_.Log(kTraceLevel,
                     i == 0 ? "%s: Found Incompatible Data Objects. Local [%s], Remote [%s]\n"
                            : "%s: Found Incompatible Data Objects. Local [%s], Remote [%s]",
                     routine, descriptionOf(mine), descriptionOf(their));
            return false;
        }
    }
    return true;
}

bool CQVResultsObject::dataObjectIsCompatible(IQVDataObject* dataObj, const char* routine) {
    std::vector<DataObjectPtr> own;
    for (auto& entry : snapshot()) own.push_back(std::move(entry.second));
    if (own.empty()) {
        // Objects only in data sets: the first object of each of the sets 1
        // to N stands for its set (a missing set has none to test).
        for (CQVDataSet* set : dataSetsOneToCount())
            if (auto first = set->first()) own.push_back(std::move(first));
    }
    for (size_t i = 0; i < own.size(); ++i) {
        if (!pairIsCompatible(own[i].get(), dataObj)) {
            log_.Log(kTraceLevel,
                     i == 0 ? "%s: Found Incompatible Data Objects. Local [%s], Remote [%s]\n"
                            : "%s: Found Incompatible Data Objects. Local [%s], Remote [%s]",
                     routine, descriptionOf(own[i].get()), descriptionOf(dataObj));
            return false;
        }
    }
    return true;
}

}  // namespace QVCOMMONOBJECTSLib
