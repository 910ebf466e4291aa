#pragma once
// Conversions of the values the device classes receive: a failed conversion
// is raised as a _com_error carrying its status (DISP_E_TYPEMISMATCH ...),
// so it leaves the operation like any other failure of the layer.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/variant.h"

// A copy of `value` converted to `type`.
kestrola::com::Variant QVConverted(const kestrola::com::VARIANT& value, VARTYPE type);
// The experiment list's parameter of `type` (empty when it has none),
// converted.
kestrola::com::Variant QVExpParameter(QVSYSTEMLIBLib::IQVExpParamList* params,
                                      QVSYSTEMLIBLib::qvExpOpParamType type, VARTYPE to);
