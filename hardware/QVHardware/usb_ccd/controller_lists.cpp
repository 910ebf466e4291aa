/*
 * Takes the inputs of a detector command out of its parameter list and reports failure as a null
 * pointer or false, not as an HRESULT. An exposure time passes from QVExposureMsOf through
 * QVConvertForDetector, which borrows the converter of the controlled detector, so without that
 * detector no time can be converted.
 */
#include "hardware/QVHardware/usb_ccd/controller_lists.h"

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

ComPtr<IQVDataProvider> QVFirstDataProviderOf(IQVParameterList* in) {
    const ComPtr<IQVResultsObject> results = QVDetectorResultAs<IQVResultsObject>(in);
    if (!results) return {};
    ComPtr<IQVDataObject> first;
    results->GetFirstDataObject(first.put());
    return first.as<IQVDataProvider>();
}

bool QVConvertForDetector(CQVControllerBase& controller, IQVParameterList* in,
                          const kestrola::com::VARIANT& value, int32_t from, int32_t to,
                          double* result, qvDeviceType deviceType) {
    ComPtr<IQVConverter> converter;
    controller.GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                            Variant(QVParamLong(in, qv_pid_device_number)),
                                            deviceType);
    if (!converter) return false;
    Variant converted;
    // The order matters: the converted value is looked at only once Convert has succeeded.
    return SUCCEEDED(converter->Convert(value, static_cast<qvUnits>(from), static_cast<qvUnits>(to),
                                        converted.put())) &&
           SUCCEEDED(converted.toDouble(result));
}

bool QVExposureMsOf(CQVControllerBase& controller, IQVParameterList* in, int32_t* exposureMs) {
    Variant time;
    if (in) in->GetParameterById(qv_pid_integration_time, time.put());
    double ms = 0;
    // A list without a time sends an empty VARIANT to the converter, which decides whether that
    // fails. The local ms keeps a failed conversion away from the caller's variable; 12.5 ms is
    // stored as 12.
    if (!QVConvertForDetector(controller, in, time, QVParamLong(in, qv_pid_units_default),
                              qvuMilliseconds, &ms))
        return false;
    *exposureMs = kestrola::hw::TruncInt32(ms);
    return true;
}
