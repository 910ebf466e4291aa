#pragma once
// What the detector controllers read from a command's input list alike: the
// caller's results object and its first data object, a value converted by
// the controlled detector's units converter, and the exposure time so
// converted.

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVSystemLib/qv_interfaces.h"

// The object of qv_pid_detector_result as the interface `Wanted`; null
// without one or where it has no such interface.
template <class Wanted>
kestrola::com::ComPtr<Wanted> QVDetectorResultAs(IQVParameterList* in) {
    kestrola::com::Variant holder;
    if (in) in->GetParameterById(QVSYSTEMLIBLib::qv_pid_detector_result, holder.put());
    kestrola::com::ComPtr<Wanted> result;
    kestrola::com::IUnknown* unknown = holder.vt == VT_DISPATCH  ? holder.pdispVal
                                       : holder.vt == VT_UNKNOWN ? holder.punkVal
                                                                 : nullptr;
    if (unknown) unknown->QueryInterface(Wanted::iid, reinterpret_cast<void**>(result.put()));
    return result;
}

// The results object of qv_pid_detector_result; null without one.
inline kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsProvider> QVResultsProviderOf(
    IQVParameterList* in) {
    return QVDetectorResultAs<QVSYSTEMLIBLib::IQVResultsProvider>(in);
}

// The data provider of the first data object of qv_pid_detector_result's
// results, where a single reading goes; null without one.
kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataProvider> QVFirstDataProviderOf(IQVParameterList* in);

// `value` from `from` to `to` by the converter of the controlled detector of
// the list's device number (of `deviceType`, the CCD by default); false
// without a converter or on its failure.
bool QVConvertForDetector(CQVControllerBase& controller, IQVParameterList* in,
                          const kestrola::com::VARIANT& value, int32_t from, int32_t to,
                          double* result,
                          QVSYSTEMLIBLib::qvDeviceType deviceType = QVSYSTEMLIBLib::qvDevTypeMCD);

// qv_pid_integration_time of the list, from its qv_pid_units_default to whole
// milliseconds (cut, not rounded) by QVConvertForDetector into `exposureMs`;
// false, and `exposureMs` as it was, where the conversion fails.
bool QVExposureMsOf(CQVControllerBase& controller, IQVParameterList* in, int32_t* exposureMs);
