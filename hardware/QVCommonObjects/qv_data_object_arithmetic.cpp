// Arithmetic on the data object: a constant or another data object added,
// subtracted, multiplied or divided element by element within the operation
// window, an operand on another axis grid interpolated with a natural cubic
// spline first, and boxcar smoothing.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "hardware/QVCommonObjects/array_elements.h"
#include "hardware/QVCommonObjects/data_object_access.h"
#include "hardware/QVCommonObjects/natural_spline.h"
#include "hardware/QVCommonObjects/qv_data_kernels.h"
#include "hardware/QVCommonObjects/qv_data_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::Variant;
using com::VARIANT;

namespace {

// Either type can be read through punkVal, since an IDispatch pointer is also an IUnknown pointer.
bool IsObject(const VARIANT& v) {
    return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN;
}

// Calls `f` with the operation as a compile-time tag; false for anything
// but the four element-wise operations.
template <class F>
bool VisitOperation(qvOperation operation, F&& f) {
    using kernels::Op;
    switch (operation) {
        case qvAdd:
            f(std::integral_constant<Op, Op::Add>{});
            return true;
        case qvSubtract:
            f(std::integral_constant<Op, Op::Subtract>{});
            return true;
        case qvMultiply:
            f(std::integral_constant<Op, Op::Multiply>{});
            return true;
        case qvDivide:
            f(std::integral_constant<Op, Op::Divide>{});
            return true;
        default:
            return false;
    }
}

// The element of a one-point operand as a constant the constant rules know:
// an unsigned 32-bit point (VT_UI4) is a VT_I4 while it fits one, else a
// double, so its value is kept.
Variant AsConstant(Variant value) {
    // 5 becomes a VT_I4 of 5, while 3000000000 exceeds 2147483647 and becomes the double
    // 3000000000.0, which holds it exactly.
    if (value.vt != VT_UI4) return value;
    if (value.ulVal <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return Variant(static_cast<int32_t>(value.ulVal));
    return Variant(static_cast<double>(value.ulVal));
}

}  // namespace

// Tells whether an operand's elements may be applied to this object's format. 8-bit data takes
// only 8-bit operands, and the next group only formats of its own range, a test that relies on the
// order of the enum values. 32-bit integer and float data accept everything but log when precision
// may be lost; double data accepts everything silently.
bool CQVDataObject::IsDataFormatCompatible(int32_t operandFormat) const {
    switch (m_DataFormat) {
        case qvDFInt8:
            return operandFormat == qvDFInt8;
        case qvDFUInt:
        case qvDFInt16:
        case qvDFUInt16:
            return operandFormat >= qvDFUInt && operandFormat <= qvDFUInt16;
        case qvDFInt32:
        case qvDFUInt32:
            if (operandFormat != qvDFInt32 && operandFormat != qvDFUInt32)
                m_Log.Log(3400, "%s: Destination object is not float. Data may be truncated.\n",
                          "CQVDataObject::IsDataFormatCompatible");
            return true;
        case qvDFFloat:
            if (operandFormat != qvDFFloat)
                m_Log.Log(3400, "%s: Destination object is not float. Data may be truncated.\n",
                          "CQVDataObject::IsDataFormatCompatible");
            return true;
        case qvDFDouble:
        case qvDFLongDouble:
            return true;
        default:
            m_Log.Log(3400, "%s:Unknown Data Format [%d]\n",
                      "CQVDataObject::IsDataFormatCompatible", m_DataFormat);
            return false;
    }
}

// Judges a constant by its variant type alone, not by its value; whether the value fits is found
// out during conversion. Integer data wider than 8 bits takes floating-point constants with a
// warning, 8-bit data refuses them.
bool CQVDataObject::CheckIfConstantIsCompatible(const VARIANT& value) const {
    const int32_t t = VariantTypeToQVType(value.vt);
    switch (m_DataFormat) {
        case qvDFInt8:
            return t == qvDFInt8;
        case qvDFUInt:
        case qvDFInt16:
        case qvDFUInt16:
        case qvDFInt32:
        case qvDFUInt32:
            if (t == qvDFFloat || t == qvDFDouble) {
                m_Log.Log(3400,
                          "[%s]:WARNING: Double value operand in operation. May introduce "
                          "errors.\n",
                          "CQVDataObject::CheckIfConstantIsCompatible");
                return true;
            }
            return t == qvDFInt8 || (t >= qvDFInt16 && t <= qvDFUInt32);
        case qvDFFloat:
            return t == qvDFInt8 || (t >= qvDFInt16 && t <= qvDFDouble);
        case qvDFDouble:
        case qvDFLongDouble:
            return true;
        // An unknown own format passes here because the arithmetic methods answer it themselves,
        // with E_FAIL when VisitStorageType does not know it.
        default:
            m_Log.Log(3400, "Unknown Data Format [%d]", m_DataFormat);
            return true;
    }
}

// Decides whether an operand can be combined element by element. For the first operand of
// DoOperation a refusal is not final: it leads to the one-point or the interpolation path.
bool CQVDataObject::CheckIfDataObjectIsCompatible(CQVDataObject* operand, bool dimensionsOnly) {
    static const char* const kName = "CQVDataObject::CheckIfDataObjectIsCompatible";
    if (!operand) {
        m_Log.Log(3400, "%s: NULL interface in the operand. \n", kName);
        return false;
    }
    if (!IsDataFormatCompatible(operand->m_DataFormat)) return false;
    // Must come before the loop below, which uses this object's dimension index on the operand's
    // m_Dims as well.
    if (operand->m_NumberOfDimensions != m_NumberOfDimensions) {
        m_Log.Log(3400, "%s: Data Objects of Different Dimensions. INCOMPATIBLE\n", kName);
        return false;
    }
    // Axis-1 ranges, the operand's taken in single precision.
    auto range = [](const std::vector<double>& values, bool single) {
        double first = values.empty() ? 0 : values.front();
        double last = values.empty() ? 0 : values.back();
        if (single) {
            first = static_cast<float>(first);
            last = static_cast<float>(last);
        }
        // Ordering the two ends makes an axis that runs downwards compare equal to the same axis
        // running upwards.
        return std::pair(std::min(first, last), std::max(first, last));
    };
    std::optional<std::pair<double, double>> mine, theirs;
    for (size_t i = 0; i < m_Dims.size(); ++i) {
        if (m_Dims[i] != operand->m_Dims[i]) return false;
        if (dimensionsOnly) return true;
        if (!mine) {
            mine = range(AxisValues(1), false);
            theirs = range(operand->AxisValues(1), true);
        }
        // For a dimension with more than one element only the lower ends are compared, with a
        // tolerance of 0.001: an operand axis starting at 400.0005 matches one starting at 400. A
        // dimension of a single element needs both ends to be equal.
        if (m_Dims[i] > 1) {
            if (std::fabs(mine->first - theirs->first) > 0.001) return false;
        } else if (mine->first != theirs->first || mine->second != theirs->second) {
            return false;
        }
    }
    return true;
}

// Detects that an operation begins a new accumulation. An operation leaves the point index at the
// window end, and CommitOperation moves the window start there too, so after a committed window
// ending at 1024 both are 1024 and the index advances. At point 0 nothing has been processed yet,
// so it stays.
void CQVDataObject::AdvanceAccumulationForOperation() {
    if (m_CurrentDataPointIndex == m_OpWindowStart && m_CurrentDataPointIndex > 0)
        m_AccumulationIndex = Advanced(m_AccumulationIndex);
}

// Chooses the elements that the following operation works on, as a half-open range kept in
// m_OpWindowStart and m_OpWindowEnd. A complete frame is taken whole; a filling one is limited by
// the operand's progress or, without an operand object, to one row. The previous window is an
// input here, so the method must run once per operation, not once per operand.
void CQVDataObject::SetOperationWindow(CQVDataObject* operand) {
    const int64_t count = static_cast<int64_t>(ElementCount());
    const int64_t d1 = m_Dims.empty() ? 0 : m_Dims[0];
    const bool filling = IsFilling();
    if (operand) {
        if (filling) {
            int32_t operandIndex = 0;
            operand->get_CurrentDataPointIndex(&operandIndex);
            // The start is left from the previous window, so only elements the operand has gained
            // since the last commit are processed.
            m_OpWindowEnd = operandIndex;
            if (m_AccumulationCount < 2) {
                // In sum mode an operand that stands at the end of the committed range is being
                // added again, so the window reopens from 0. If neither side has made progress,
                // the next test takes the whole frame.
                if (m_OpWindowStart > 0 && m_OpWindowStart == m_OpWindowEnd &&
                    m_AppendMode == qvAppendModeSum)
                    m_OpWindowStart = 0;
                if (m_OpWindowStart == 0 && m_OpWindowEnd == 0) m_OpWindowEnd = count;
            } else {
                AdvanceAccumulationForOperation();
                // The operand's index counts within one row, so it is scaled to the stack: index
                // 1024 in accumulation 3 gives an end of 3072.
                m_OpWindowEnd *= m_AccumulationIndex;
            }
        } else {
            if (m_AccumulationCount > 1) AdvanceAccumulationForOperation();
            m_OpWindowStart = 0;
            m_OpWindowEnd = count;
        }
    } else if (filling) {
        if (m_AccumulationCount < 2) {
            // The old end has to be read as the new start before it is overwritten. If no points
            // came in between, stacked mode moves on by one row: an old end of 8, a point index of
            // 8 and rows of 4 give 8 to 12. Otherwise the window is the first row.
            m_OpWindowStart = m_OpWindowEnd;
            m_OpWindowEnd = m_CurrentDataPointIndex;
            if (m_OpWindowStart == m_OpWindowEnd && m_AppendMode == qvAppendModeStacked) {
                m_OpWindowEnd += d1;
            } else {
                m_OpWindowStart = 0;
                m_OpWindowEnd = d1;
            }
        } else {
            AdvanceAccumulationForOperation();
            // Accumulation 3 with rows of 1024 gives 2048 to 3072 when stacked; in the other modes
            // all accumulations share the first row.
            m_OpWindowStart =
                m_AppendMode == qvAppendModeStacked ? (int64_t{m_AccumulationIndex} - 1) * d1 : 0;
            m_OpWindowEnd = m_OpWindowStart + d1;
        }
    } else {
        m_OpWindowStart = 0;
        m_OpWindowEnd = count;
    }
    // Whatever the producer's indexes say, the window lies inside the data.
    m_OpWindowStart = std::clamp<int64_t>(m_OpWindowStart, 0, count);
    // The start, already limited, is the lower bound here. The end can therefore not fall below
    // it, and the unsigned count of end minus start in the arithmetic methods cannot wrap.
    m_OpWindowEnd = std::clamp<int64_t>(m_OpWindowEnd, m_OpWindowStart, count);
}

// Applies one operation with up to two operands in turn, over a single window. Everything that can
// be refused beforehand is checked before the window is set, because setting it also moves the
// accumulation state.
HRESULT CQVDataObject::DoOperation(qvOperation operation, const VARIANT& operand1,
                                   const VARIANT& operand2) {
    static const char* const kName = "CQVDataObject::DoOperation";
    Variant first, second;
    // Resolves by-reference variants first, so the type tests that follow see the plain type.
    com::VariantCopyInd(&first, &operand1);
    com::VariantCopyInd(&second, &operand2);
    CQVDataObject* object1 = nullptr;
    CQVDataObject* object2 = nullptr;
    for (auto [value, object] : {std::pair(&first, &object1), std::pair(&second, &object2)}) {
        if (!IsObject(*value)) continue;
        *object = DataObjectImplementationOf(value->punkVal);
        if (!*object) {
            m_Log.Log(3400, "%s:Failed to get Data Interface on Operand. HR[%l]", kName,
                      E_NOINTERFACE);
            // A null interface pointer is a bad argument, while an object of some other
            // implementation gives E_NOINTERFACE.
            return value->punkVal ? E_NOINTERFACE : E_INVALIDARG;
        }
    }
    // All objects involved stay locked for the whole operation. The list may hold null for
    // constants and may name the same object twice, for example when a frame is subtracted from
    // itself.
    ObjectLock lock({this, object1, object2});
    if (HRESULT hr = RequireInitialized(kName); FAILED(hr)) return hr;

    const bool compatible = object1 ? CheckIfDataObjectIsCompatible(object1, false)
                                    : CheckIfConstantIsCompatible(first);
    if (!compatible) {
        if (!object1) return E_INVALIDARG;
        if (object1->m_NumberOfDimensions >= 1 && object1->m_Dims[0] == 1) {
            // A one-point data object acts as the constant it holds.
            Variant value;
            // Element indexes count from 1. The call below enters DoOperation again with the locks
            // held, so they must be re-entrant; the second operand is passed on unchanged and is
            // resolved anew.
            const int32_t index = 1;
            object1->GetElement(1, &index, value.put());
            return DoOperation(operation, AsConstant(std::move(value)), operand2);
        }
        // This path sets no window and does not reach the cache invalidation at the end, so
        // DoInterpolateOperation does its own.
        return DoInterpolateOperation(operation, *object1);
    }
    if (!isMissing(second) && !(object2 ? CheckIfDataObjectIsCompatible(object2, false)
                                        : CheckIfConstantIsCompatible(second)))
        return E_INVALIDARG;

    // The first operand must not act when the second is bound to fail: a
    // second constant the operation cannot take (a zero divisor, a text
    // that is no number, a value past the elements' width) is tried first
    // over an empty window, which converts it and changes nothing.
    if (operation >= qvAdd && operation <= qvDivide && !object2 && !isMissing(second)) {
        // ApplyConstant sets m_CurrentDataPointIndex to the window end even for an empty window.
        // The index is therefore saved along with the window; otherwise SetOperationWindow would
        // start from 0 instead of the real progress.
        const int64_t start = m_OpWindowStart, end = m_OpWindowEnd;
        const int32_t index = m_CurrentDataPointIndex;
        m_OpWindowStart = m_OpWindowEnd = 0;
        const HRESULT tried = ApplyConstant(operation, second);
        m_OpWindowStart = start;
        m_OpWindowEnd = end;
        m_CurrentDataPointIndex = index;
        if (FAILED(tried)) return tried;
    }

    SetOperationWindow(object1);
    auto apply = [&](const Variant& operand, CQVDataObject* object) -> HRESULT {
        switch (operation) {
            case qvAdd:
            case qvSubtract:
            case qvMultiply:
            case qvDivide:
                return object ? ApplyDataObject(operation, *object)
                              : ApplyConstant(operation, operand);
            case qvBoxcarAverage:
                return BoxcarAverage(operand);
            case qvCosmicRemovalSingle:
            case qvCosmicRemovalMultiple:
                // Spikes are removed while accumulations are appended, not here.
                if (m_AccumulationCount > 1) {
                    Variant enabled;
                    GetPropertyValue(qvDIPCosmicEnabled, enabled.put());
                }
                return S_OK;
            default:
                m_Log.Log(3400, "%s: Unsupported Operation Encountered. OP[%d]", kName, operation);
                return E_NOTIMPL;
        }
    };
    HRESULT hr = apply(first, object1);
    // The second operand acts on the result of the first, over the same window, and not at all if
    // the first failed.
    if (SUCCEEDED(hr) && !isMissing(second)) hr = apply(second, object2);
    if (FAILED(hr)) return hr;
    InvalidateCaches();
    return S_OK;
}

// Does the work of several operations in one pass: subtract a scaled background and, if asked,
// shift the frame to a level. S_FALSE means that the shortcut does not apply and no element was
// changed, so the caller can still take the separate operations; S_OK means the frame is done. A
// null background gives E_INVALIDARG.
HRESULT CQVDataObject::SubtractScaled(IQVDataObject* background, double factor, bool level,
                                      int32_t levelCount, int32_t levelValue,
                                      int32_t* leadingMean) {
    CQVDataObject* dark = DataObjectImplementationOf(background);
    if (!dark) return background ? S_FALSE : E_INVALIDARG;
    if (dark == this) return S_FALSE;
    ObjectLock lock({this, dark});
    // Where the operations would give the same as one pass: whole
    // single-accumulation frames of 32-bit integers with the same shape, the
    // background an operand that qvSubtract takes element by element.
    const auto whole = [](const CQVDataObject& object) {
        return object.m_Initialized && !object.IsFilling() && object.m_AccumulationCount < 2 &&
               object.m_DataFormat == qvDFInt32;
    };
    if (!whole(*this) || !whole(*dark) || m_Dims != dark->m_Dims ||
        ElementCount() != dark->ElementCount() || !CheckIfDataObjectIsCompatible(dark, false))
        return S_FALSE;
    const size_t count = ElementCount();
    int32_t* elements = Elements<int32_t>();
    const int32_t* darkElements = dark->Elements<int32_t>();
    uint32_t addend = 0;
    if (level) {
        // The leading elements' differences first, by the same rule, for
        // the mean the whole frame is shifted by.
        const size_t leading = levelCount > 0 ? std::min(count, static_cast<size_t>(levelCount)) : 0;
        // The differences are formed in a copy, because the full pass below needs the original
        // elements. The sum is kept in 64 bits and the division truncates toward zero: a total of
        // -7 over two elements gives -3. With no leading elements the mean stays 0.
        int64_t mean = 0;
        if (leading) {
            std::vector<int32_t> first(elements, elements + leading);
            kernels::ScaledDifferenceInt32Plain(first.data(), darkElements, leading, factor, 0);
            int64_t total = 0;
            for (int32_t value : first) total += value;
            mean = total / static_cast<int64_t>(leading);
        }
        if (leadingMean) *leadingMean = static_cast<int32_t>(mean);
        // Unsigned subtraction lets a negative shift wrap without undefined behaviour: level 100
        // and mean 120 give 2^32 - 20, which acts as -20 when added in 32 bits.
        addend = static_cast<uint32_t>(levelValue) - static_cast<uint32_t>(static_cast<int32_t>(mean));
    }
    kernels::ScaledDifferenceInt32(elements, darkElements, count, factor, addend);
    // The state the operations leave: the whole frame as their window.
    m_OpWindowStart = 0;
    m_OpWindowEnd = static_cast<int64_t>(count);
    // The arithmetic methods also leave the point index at the window end, and
    // AdvanceAccumulationForOperation compares against it.
    m_CurrentDataPointIndex = static_cast<int32_t>(count);
    InvalidateCaches();
    return S_OK;
}

HRESULT CQVDataObject::ApplyConstant(qvOperation operation, const VARIANT& constant) {
    switch (operation) {
        case qvAdd:
            return AddConstantToDataObject(constant, false);
        case qvSubtract:
            return AddConstantToDataObject(constant, true);
        case qvMultiply:
            return MultiplyDataObjectByConstant(constant);
        // Division is the default, so callers must pass one of the four element-wise operations;
        // both calls in DoOperation make sure of that.
        default:
            return DivideDataObjectByConstant(constant);
    }
}

// Converts the constant once to the element type, then adds or subtracts it across the window. A
// failed conversion returns before the loop, so either the whole window changes or nothing does;
// the trial run in DoOperation depends on this.
HRESULT CQVDataObject::AddConstantToDataObject(const VARIANT& constant, bool subtract) {
    const size_t start = static_cast<size_t>(m_OpWindowStart);
    const size_t count = static_cast<size_t>(m_OpWindowEnd) - start;
    HRESULT hr = S_OK;
    const bool known = VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        T* elements = Elements<T>() + start;
        if constexpr (std::is_integral_v<T>) {
            // The constant travels as raw bits of the element's width. Signed and unsigned
            // elements can share this, since two's complement addition and subtraction give the
            // same bits for both.
            uint32_t bits = 0;
            hr = ConvertToWidth(constant, static_cast<int>(sizeof(T) * 8), &bits);
            if (FAILED(hr)) return;
            if (subtract)
                kernels::CombineWithBits<kernels::Op::Subtract>(elements, count, bits);
            else
                kernels::CombineWithBits<kernels::Op::Add>(elements, count, bits);
        } else {
            Variant converted;
            hr = com::VariantChangeType(&converted, &constant, 0,
                                        std::is_same_v<T, float> ? VT_R4 : VT_R8);
            if (FAILED(hr)) return;
            const T value = std::is_same_v<T, float> ? T(converted.fltVal) : T(converted.dblVal);
            if (subtract)
                for (size_t n = 0; n < count; ++n) elements[n] -= value;
            else
                for (size_t n = 0; n < count; ++n) elements[n] += value;
        }
    });
    if (!known) return E_FAIL;
    if (FAILED(hr)) return hr;
    m_CurrentDataPointIndex = static_cast<int32_t>(m_OpWindowEnd);
    return S_OK;
}

// The factor stays a double for every format, so an integer frame can be scaled by 1.5. It is
// converted before any element is touched.
HRESULT CQVDataObject::MultiplyDataObjectByConstant(const VARIANT& constant) {
    double factor = 0;
    if (HRESULT hr = Variant(constant).toDouble(&factor); FAILED(hr)) return hr;
    const size_t start = static_cast<size_t>(m_OpWindowStart);
    const size_t count = static_cast<size_t>(m_OpWindowEnd) - start;
    const bool known = VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        kernels::Scale(Elements<T>() + start, count, factor);
    });
    if (!known) return E_FAIL;
    m_CurrentDataPointIndex = static_cast<int32_t>(m_OpWindowEnd);
    return S_OK;
}

HRESULT CQVDataObject::DivideDataObjectByConstant(const VARIANT& constant) {
    static const char* const kName = "CQVDataObject::DivideDataObjectByConstant";
    const int32_t kind = VariantTypeToQVType(constant.vt);
    if (kind == qvDFUndefined) {
        m_Log.Log(3400, "%s: Unknown Data Format [%d]", kName, constant.vt);
        return E_FAIL;
    }
    double divisor = 0;
    if (HRESULT hr = Variant(constant).toDouble(&divisor); FAILED(hr)) return hr;
    // Refused before the loops, so no element is divided; this also keeps the integer divisor
    // below from being 0.
    if (divisor == 0) {
        m_Log.Log(3400, "%s: Divide By Zero", kName);
        return E_FAIL;
    }
    const bool integerDivisor = kind == qvDFInt8 || kind == qvDFInt16 || kind == qvDFInt32;
    const bool rounded = m_DataFormat == qvDFInt32 || m_DataFormat == qvDFUInt32;
    const size_t start = static_cast<size_t>(m_OpWindowStart);
    const size_t end = static_cast<size_t>(m_OpWindowEnd);
    const bool known = VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        T* elements = Elements<T>();
        if constexpr (std::is_integral_v<T>) {
            // 32-bit data adds 0.5 before truncating, so 7 / 2 gives 3.5 + 0.5 = 4. The narrower
            // formats get no such rounding: 7 / 2 gives 3 there, by 64-bit integer division for an
            // integer divisor and by truncating the quotient otherwise.
            if (rounded) {
                for (size_t n = start; n < end; ++n)
                    elements[n] = TruncateTo<T>(static_cast<double>(elements[n]) / divisor + 0.5);
            } else if (integerDivisor) {
                const int64_t whole = static_cast<int64_t>(divisor);
                for (size_t n = start; n < end; ++n)
                    elements[n] = static_cast<T>(static_cast<int64_t>(elements[n]) / whole);
            } else {
                for (size_t n = start; n < end; ++n)
                    elements[n] = TruncateTo<T>(static_cast<double>(elements[n]) / divisor);
            }
        } else {
            for (size_t n = start; n < end; ++n)
                elements[n] = static_cast<T>(static_cast<double>(elements[n]) / divisor);
        }
    });
    if (!known) return E_FAIL;
    m_CurrentDataPointIndex = static_cast<int32_t>(m_OpWindowEnd);
    return S_OK;
}

// Combines the window with the operand's elements at the same positions. Each step reads and
// writes only position n, so the operand may be this object itself.
HRESULT CQVDataObject::ApplyDataObject(qvOperation operation, CQVDataObject& operand) {
    if (operation == qvDivide) {
        DumpToFile(u"");
        operand.DumpToFile(u"");
    }
    const size_t start = static_cast<size_t>(m_OpWindowStart);
    // The operand may be shorter than the window: for a window of 8 to 12, an operand of 10
    // elements limits the loop to 8 to 10, and one of 6 elements leaves it empty instead of ending
    // before its start.
    const size_t end = std::max(start, std::min(static_cast<size_t>(m_OpWindowEnd),
                                                operand.ElementCount()));
    // One loop per operation, operand storage and own format; each element
    // follows the own format's rule:
    // - 8/16-bit and qvDFUInt: wrapping in their width with the operand's
    //   storage bits (zero-extended; a floating-point operand truncated).
    // - qvDFInt32 and qvDFUInt32: wrapping with an integer operand where
    //   that is what the rule gives (add and subtract; for qvDFUInt32 also
    //   divide), otherwise the operation in double truncated into 32 bits.
    // - qvDFFloat and qvDFDouble: the operation in double.
    // An operand of no known format counts as zeros.
    struct Zeros {
        uint8_t operator[](size_t) const { return 0; }
    };
    // Instantiated once for each pair of operation and operand storage; the switch on the own
    // format is taken once, outside the element loop. values[0] serves only to deduce the type and
    // is not evaluated, so an empty operand does no harm.
    const auto run = [&](auto tag, const auto& values) {
        using kernels::BitsOf;
        using kernels::Combine;
        using kernels::CombineBits;
        using kernels::Op;
        constexpr Op op = decltype(tag)::value;
        using S = std::decay_t<decltype(values[0])>;
        constexpr bool integral = std::is_integral_v<S>;
        const auto each = [&](auto* elements, auto rule) {
            for (size_t n = start; n < end; ++n) elements[n] = rule(elements[n], values[n]);
        };
        // Works in the element's own width, so 8-bit 5 - 10 gives 251.
        const auto bits = [](auto element, S value) {
            using U = decltype(element);
            return CombineBits<op, U>(element, static_cast<U>(BitsOf(value)));
        };
        switch (m_DataFormat) {
            case qvDFInt8:
                each(Elements<uint8_t>(), bits);
                break;
            case qvDFInt16:
            case qvDFUInt16:
                each(Elements<uint16_t>(), bits);
                break;
            case qvDFUInt:
                each(Elements<uint32_t>(), bits);
                break;
            case qvDFInt32:
                // Going through uint32_t makes 2147483647 + 1 wrap to -2147483648 instead of
                // overflowing a signed type. Division cannot share the bits: -6 would be read as
                // 4294967290 and divided by 2 would give 2147483645, so it is done in double.
                if constexpr (integral && (op == Op::Add || op == Op::Subtract))
                    each(Elements<int32_t>(), [&](int32_t element, S value) {
                        return static_cast<int32_t>(bits(static_cast<uint32_t>(element), value));
                    });
                else
                    each(Elements<int32_t>(), [](int32_t element, S value) {
                        return TruncateTo<int32_t>(
                            Combine<op>(element, static_cast<double>(value)));
                    });
                break;
            case qvDFUInt32:
                if constexpr (integral && op != Op::Multiply)
                    each(Elements<uint32_t>(), bits);
                else
                    each(Elements<uint32_t>(), [](uint32_t element, S value) {
                        return TruncateTo<uint32_t>(
                            Combine<op>(element, static_cast<double>(value)));
                    });
                break;
            case qvDFFloat:
                each(Elements<float>(), [](float element, S value) {
                    return static_cast<float>(Combine<op>(element, static_cast<double>(value)));
                });
                break;
            case qvDFDouble:
            case qvDFLongDouble:
                each(Elements<double>(), [](double element, S value) {
                    return Combine<op>(element, static_cast<double>(value));
                });
                break;
            default:
                m_Log.Log(3400, "Unknown Data Format [%d]", m_DataFormat);
                break;
        }
    };
    VisitOperation(operation, [&](auto tag) {
        const bool known = VisitStorageType(operand.m_DataFormat, [&](auto type) {
            run(tag, operand.Elements<decltype(type)>());
        });
        if (!known) run(tag, Zeros{});
    });
    m_CurrentDataPointIndex = static_cast<int32_t>(m_OpWindowEnd);
    return S_OK;
}

// Handles an operand that does not match this object directly: a spline through its values over
// axis 1 is evaluated at this object's abscissas. Only the first elements, one per abscissa, are
// changed, whatever the operation window says.
HRESULT CQVDataObject::DoInterpolateOperation(qvOperation operation, CQVDataObject& operand) {
    static const char* const kName = "CQVDataObject::DoInterpolateOperation";
    if (operation < qvAdd || operation > qvDivide) {
        m_Log.Log(3400, "%s: Unsupported Operation Encountered. OP[%d]", kName, operation);
        return E_NOTIMPL;
    }
    // The operand hands out one row per read while it is marked as used.
    operand.SetPropertyValue(qvDIPOperandUsed, Variant(true));
    // The destructor clears the mark on every way out, including the early returns below.
    struct Unmark {
        CQVDataObject& operand;
        ~Unmark() { operand.SetPropertyValue(qvDIPOperandUsed, Variant(false)); }
    } unmark{operand};

    const std::vector<double> x = operand.AxisValues(1);
    const size_t n = x.size();
    std::vector<double> y(n, 0.0);
    Variant data;
    operand.GetDataAsArray(data.put(), Variant::missing(), Variant::missing());
    // Values the operand's array cannot give as numbers count as 0.
    for (size_t i = 0; i < n && (data.vt & VT_ARRAY); ++i)
        if (FAILED(com::safeArrayElementAsDouble(data.parray, i, &y[i]))) y[i] = 0;
    NaturalSpline spline;
    if (n > 0 && !spline.Fit(x, y)) {
        // Two equal abscissas: there is no spline through the operand.
        m_Log.Log(3400, "%s: Bad xa input to routine splint", kName);
        return E_INVALIDARG;
    }

    const std::vector<double> X = AxisValues(1);
    const size_t m = X.size();
    if (m == 0 || n == 0) return S_OK;
    // Half the spacing of this axis, the margin within which a point just outside the operand's
    // range still counts: abscissas 400, 402, 404 give 1.
    const double h = m >= 3 ? (X[2] - X[1]) / 2 : m == 2 ? (X[1] - X[0]) / 2 : 0;
    // Nothing changes when this axis starts below the operand's and the two ranges do not overlap.
    // The empty cases were handled above, so the first and last entries exist.
    if (X[0] < x[0] && (!(x[0] < X[m - 1]) || !(X[0] < x[n - 1]))) return S_OK;

    // Points the operand does not cover use the value that leaves an element as it is: 0 for add
    // and subtract, 1 for multiply and divide.
    const double neutral = operation == qvAdd || operation == qvSubtract ? 0.0 : 1.0;
    const size_t count = std::min(m, ElementCount());
    for (size_t k = 0; k < count; ++k) {
        double v = neutral;
        // With the operand covering 400 to 500, this axis starting at 395.5 and a margin of 1, the
        // point 399.5 lies 0.5 outside and is still evaluated, while 397.5 gets the neutral value.
        // The margin applies, at both ends, only if this axis starts before the operand's.
        const bool inside = X[k] >= x[0] && X[k] <= x[n - 1];
        const bool nearBelowStart =
            X[0] < x[0] && !inside && (X[k] < x[0] ? x[0] - X[k] < h : X[k] - x[n - 1] < h);
        if (inside || nearBelowStart) v = spline.Evaluate(X[k]);
        const double element = ReadElementAsDouble(k);
        double result = element;
        switch (operation) {
            case qvAdd:
                result = element + v;
                break;
            case qvSubtract:
                result = element - v;
                break;
            case qvMultiply:
                result = element * v;
                break;
            default:
                // A spline value of exactly 0 divides by 1, so the element keeps its value.
                result = element / (v == 0 ? 1 : v);
                break;
        }
        WriteElementFromDouble(k, result);
    }
    InvalidateCaches();
    return S_OK;
}

// Smooths each row with a centred mean of up to 2 * width + 1 points. A missing or empty width, a
// width of 0 or less, and any format other than the 32-bit integers succeed without changing
// anything.
HRESULT CQVDataObject::BoxcarAverage(const VARIANT& halfWidth) {
    if (halfWidth.vt == VT_ERROR || halfWidth.vt == VT_EMPTY) return S_OK;
    int32_t width = 0;
    if (HRESULT hr = Variant(halfWidth).toInt32(&width); FAILED(hr)) return hr;
    if (m_DataFormat != qvDFInt32 && m_DataFormat != qvDFUInt32) return S_OK;
    const size_t d = m_Dims.empty() ? 0 : static_cast<size_t>(m_Dims[0]);
    if (d == 0 || width <= 0) return S_OK;
    // Every row of the first dimension is smoothed from a copy of itself.
    std::vector<double> row(d);
    VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        if constexpr (std::is_integral_v<T>) {
            T* elements = Elements<T>();
            for (size_t first = 0; first + d <= ElementCount(); first += d) {
                // The copy is needed because results are written in place; otherwise the next mean
                // would include neighbours that are already smoothed.
                for (size_t q = 0; q < d; ++q) row[q] = static_cast<double>(elements[first + q]);
                for (size_t q = 1; q + 1 < d; ++q) {
                    // Near the ends the window shrinks on both sides alike, and the first and last
                    // points stay as they are. With width 2, the row 1, 2, 3, 4, 10 becomes 1, 2,
                    // 4, 5, 10: the middle is 20 / 5, and the fourth is 17 / 3 with its fraction
                    // dropped.
                    const size_t c = std::min({static_cast<size_t>(width), q, d - 1 - q});
                    double sum = 0;
                    for (size_t i = q - c; i <= q + c; ++i) sum += row[i];
                    elements[first + q] = TruncateTo<T>(sum / static_cast<double>(2 * c + 1));
                }
            }
        }
    });
    m_CurrentDataPointIndex = static_cast<int32_t>(m_OpWindowEnd);
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
