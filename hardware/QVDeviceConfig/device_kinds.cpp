#include "hardware/QVDeviceConfig/device_kinds.h"

#include "hardware/QVSystemLib/qv_interfaces.h"

using namespace QVSYSTEMLIBLib;

namespace {

const QVDeviceKind kKinds[] = {
    {1, 1, u"CCD", u"QVCCD.QVMCD", IQVCCDReqd::iid},
    {1, 2, u"SCD", u"QVSCD.QVSCD", IQVSCDReqd::iid},
    {2, 0, u"Mono", u"QVMono.Monochromator", IQVMonoReqd::iid},
    {3, 4, u"FW", u"QVFilterWheel.QVFilterWheelInterface", IQVFilterWheelReqd::iid},
    {3, 5, u"Pol", u"QVPolarizer.QVPolarizerInterface", IQVPolarizerReqd::iid},
    {3, 6, u"TC", u"QVTemperatureController.QVTemperatureControllerInterface.1",
     IQVTemperatureControllerReqd::iid},
    {3, 7, u"XYS", u"QVXYStage.QVXYStageInterface", IQVXYStageReqd::iid},
    {3, 9, u"SC", u"QVSampleChanger.QVSampleChangerInterface", IQVSampleChangerReqd::iid},
    {3, 13, u"Titr", u"QVTitrator.QVTitratorInterface", IQVTitratorReqd::iid},
    {3, 17, u"Microscope", u"QVMicroscope.QVMicroscopeInterface", IQVMicroscopeReqd::iid},
    {3, 18, u"HV", u"QVHVController.QVHVControllerInterface", IQVHVControllerReqd::iid},
    {3, 19, u"TCSPC", u"QVTCSPC.QVTCSPChubInterface", IQVTCSPCReqd::iid},
    {3, 20, u"Stir", u"QVStirrer.QVStirrerInterface", IQVStirrerReqd::iid},
    {3, 21, u"Focus", u"QVFocusMount.QVFocusMountInterface", IQVFocusMountReqd::iid},
    {3, 23, u"Laser", u"QVLaser.QVLaserInterface", IQVLaserReqd::iid},
    {4, 12, u"LS", u"QVLightSource.QVLightSourceInterface", IQVLightSourceReqd::iid},
};

}  // namespace

const QVDeviceKind* QVFindDeviceKind(int32_t deviceClass, int32_t deviceType) {
    for (const QVDeviceKind& kind : kKinds)
        if (kind.deviceClass == deviceClass && (kind.deviceType == 0 || kind.deviceType == deviceType))
            return &kind;
    return nullptr;
}
