// The type library as registration and type information see it.

#include "hardware/QVSystemLib/qv_type_library.h"

#include <iterator>

#include "hardware/QVSystemLib/qv_simple_device.h"

namespace QVSYSTEMLIBLib {

using kestrola::com::CoClassInfo;
using kestrola::com::InterfaceInfo;
using kestrola::com::TypeLibraryInfo;

const TypeLibraryInfo& typeLibrary() {
    static const InterfaceInfo* const interfaces[] = {
        &infoOf<IQVDeviceReqd>(),
        &infoOf<IQVSystemReqd>(),
        &infoOf<IQVRT>(),
        &infoOf<IQVSimpleDevice>(),
        &infoOf<_IQVDeviceReqdEvents>(),
        &infoOf<_IQVSystemReqdEvents>(),
        &infoOf<_IQVSimpleDeviceEvents>(),
        &infoOf<IQVDetectorReqd>(),
        &infoOf<IQVCCDReqd>(),
        &infoOf<_IQVDetectorEvents>(),
        &infoOf<IQVSCDReqd>(),
        &infoOf<IQVPhosReqd>(),
        &infoOf<IQVZRWPMTReqd>(),
        &infoOf<IQVTCSPCdataReqd>(),
        &infoOf<IQVMonoReqd>(),
        &infoOf<_IQVMonoEvents>(),
        &infoOf<IQVAccessoryReqd>(),
        &infoOf<IQVAccIndexReqd>(),
        &infoOf<IQVFilterWheelReqd>(),
        &infoOf<IQVLaserReqd>(),
        &infoOf<IQVAccStepperReqd>(),
        &infoOf<IQVLightSourceReqd>(),
        &infoOf<IQVXYStageReqd>(),
        &infoOf<IQVSampleChangerReqd>(),
        &infoOf<IQVPolarizerReqd>(),
        &infoOf<IQVTitratorReqd>(),
        &infoOf<IQVTemperatureControllerReqd>(),
        &infoOf<IQVMicroscopeReqd>(),
        &infoOf<IQVStirrerReqd>(),
        &infoOf<IQVTCSPCReqd>(),
        &infoOf<IQVFocusMountReqd>(),
        &infoOf<IQVHVControllerReqd>(),
        &infoOf<IQVZRWDSPReqd>(),
        &infoOf<IQVZRWMBoardReqd>(),
        &infoOf<IQVDataObject>(),
        &infoOf<IQVDataProvider>(),
        &infoOf<IQVAxis>(),
        &infoOf<IQVResultsObject>(),
        &infoOf<IQVResultsProvider>(),
        &infoOf<IQVEventInfo>(),
        &infoOf<IQVConverter>(),
        &infoOf<IQVAnalysisReqd>(),
        &infoOf<IQVLogger>(),
        &infoOf<IQVExpParamList>(),
        &infoOf<IQVExperimentRequired>(),
    };
    static const CoClassInfo* const classes[] = {&CQVSimpleDevice::classInfo()};
    static const TypeLibraryInfo library{u"QVSystemLib 1.0 Type Library",
                                         LIBID_QVSYSTEMLIBLib,
                                         1,
                                         0,
                                         interfaces,
                                         std::size(interfaces),
                                         classes,
                                         std::size(classes)};
    return library;
}

}  // namespace QVSYSTEMLIBLib
