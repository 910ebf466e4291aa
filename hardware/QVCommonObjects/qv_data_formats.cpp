#include "hardware/QVCommonObjects/qv_data_formats.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;

int32_t GetBytesForFormat(int32_t format) {
    switch (format) {
        case qvDFInt8:
            return 1;
        case qvDFInt16:
        case qvDFUInt16:
            return 2;
        case qvDFUInt:
        case qvDFInt32:
        case qvDFUInt32:
        case qvDFFloat:
            return 4;
        case qvDFDouble:
        case qvDFLongDouble:
            return 8;
        default:
            return 0;
    }
}

VARTYPE VariantTypeFromQVFormat(int32_t format) {
    switch (format) {
        case qvDFInt8:
            return VT_UI1;
        case qvDFInt16:
        case qvDFUInt16:
            return VT_UI2;
        case qvDFInt32:
        case qvDFUInt32:
            return VT_I4;
        case qvDFFloat:
            return VT_R4;
        case qvDFDouble:
            return VT_R8;
        default:
            return VT_EMPTY;
    }
}

int32_t VariantTypeToQVType(VARTYPE vt) {
    switch (vt) {
        case VT_I2:
        case VT_UI2:
            return qvDFInt16;
        case VT_I4:
            return qvDFInt32;
        case VT_R4:
            return qvDFFloat;
        case VT_R8:
            return qvDFDouble;
        case VT_UI1:
            return qvDFInt8;
        default:
            return qvDFUndefined;
    }
}

HRESULT ConvertToWidth(const com::VARIANT& value, int bits, uint32_t* result) {
    VARTYPE unsignedType = VT_UI4, signedType = VT_I4;
    if (bits == 8) {
        unsignedType = VT_UI1;
        signedType = VT_I1;
    } else if (bits == 16) {
        unsignedType = VT_UI2;
        signedType = VT_I2;
    }
    com::Variant converted;
    HRESULT hr = com::VariantChangeType(&converted, &value, 0, unsignedType);
    if (SUCCEEDED(hr)) {
        *result = bits == 8 ? converted.bVal : bits == 16 ? converted.uiVal : converted.ulVal;
        return S_OK;
    }
    hr = com::VariantChangeType(&converted, &value, 0, signedType);
    if (FAILED(hr)) return hr;
    *result = bits == 8    ? static_cast<uint8_t>(converted.cVal)
              : bits == 16 ? static_cast<uint16_t>(converted.iVal)
                           : static_cast<uint32_t>(converted.lVal);
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
