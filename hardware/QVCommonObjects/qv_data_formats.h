#pragma once
// Element formats of the data object: their sizes, the variant types under
// which their elements travel, and the conversions of single values into an
// element's width.
//
// Storage by format: qvDFInt8 unsigned 8-bit; qvDFInt16 and qvDFUInt16
// unsigned 16-bit; qvDFUInt, qvDFUInt32 unsigned 32-bit; qvDFInt32 signed
// 32-bit; qvDFFloat 32-bit float; qvDFDouble and qvDFLongDouble 64-bit float.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "hardware/QVSystemLib/qv_data_enums.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

namespace com = kestrola::com;

using QVSYSTEMLIBLib::qvDataObjectDataFormat;

// Element size in bytes; 0 for an undefined or unknown format.
int32_t GetBytesForFormat(int32_t format);
// The type of an exported array's elements; VT_EMPTY for qvDFUInt,
// qvDFLongDouble and unknown formats, which have none.
VARTYPE VariantTypeFromQVFormat(int32_t format);
// The format a value of this type is taken as (VT_I2/VT_UI2 16-bit, VT_I4
// 32-bit, VT_R4, VT_R8, VT_UI1); 0 for every other type.
int32_t VariantTypeToQVType(VARTYPE vt);

// The low `bits` bits of a value converted to an integer of that width: the
// unsigned type is tried first, then the signed one, so -1 and 0xFFFF give
// the same 16 bits. Fails with the conversion's status when neither fits.
HRESULT ConvertToWidth(const com::VARIANT& value, int bits, uint32_t* result);

// A double to an integer element: truncation toward zero, values beyond the
// 64-bit range saturate, NaN gives 0, then the low bits of T are kept.
template <class T>
T TruncateTo(double value) {
    static_assert(std::is_integral_v<T>);
    if (std::isnan(value)) return 0;
    constexpr double lo = -9.2233720368547758e18, hi = 9.2233720368547748e18;
    const int64_t whole = value <= lo   ? std::numeric_limits<int64_t>::min()
                          : value >= hi ? std::numeric_limits<int64_t>::max()
                                        : static_cast<int64_t>(value);
    return static_cast<T>(whole);
}

// Calls `f` with a value of the storage type of `format` (its value is
// unused); returns false for qvDFUndefined and unknown formats.
template <class F>
bool VisitStorageType(int32_t format, F&& f) {
    switch (format) {
        case QVSYSTEMLIBLib::qvDFInt8:
            f(uint8_t{});
            return true;
        case QVSYSTEMLIBLib::qvDFInt16:
        case QVSYSTEMLIBLib::qvDFUInt16:
            f(uint16_t{});
            return true;
        case QVSYSTEMLIBLib::qvDFUInt:
        case QVSYSTEMLIBLib::qvDFUInt32:
            f(uint32_t{});
            return true;
        case QVSYSTEMLIBLib::qvDFInt32:
            f(int32_t{});
            return true;
        case QVSYSTEMLIBLib::qvDFFloat:
            f(float{});
            return true;
        case QVSYSTEMLIBLib::qvDFDouble:
        case QVSYSTEMLIBLib::qvDFLongDouble:
            f(double{});
            return true;
        default:
            return false;
    }
}

}  // namespace QVCOMMONOBJECTSLib
