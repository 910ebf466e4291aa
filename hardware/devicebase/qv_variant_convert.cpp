#include "hardware/devicebase/qv_variant_convert.h"

#include "hardware/support/com_error.h"

using kestrola::com::Variant;

Variant QVConverted(const kestrola::com::VARIANT& value, VARTYPE type) {
    Variant copy(value);
    const HRESULT hr = copy.changeType(type);
    if (FAILED(hr)) throw _com_error(hr);
    return copy;
}

Variant QVExpParameter(QVSYSTEMLIBLib::IQVExpParamList* params,
                       QVSYSTEMLIBLib::qvExpOpParamType type, VARTYPE to) {
    Variant value;
    if (params) params->GetParameterByType(type, &value);
    return QVConverted(value, to);
}
