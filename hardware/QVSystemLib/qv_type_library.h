#pragma once
// The hardware type library QVSYSTEMLIBLib 1.0 ("QVSystemLib 1.0 Type
// Library"), the contract between the hardware components: its identity,
// the member table of every interface, and the class QVSimpleDevice. One
// declarative description per interface gives both late binding (names,
// dispatch ids, Invoke) and type information:
//
//   class CFilterWheel : public Object<DispatchImpl<IQVFilterWheelReqd, CFilterWheel>, ...> {
//   public:
//       static const InterfaceInfo& dispatchInfo() { return infoOf<IQVFilterWheelReqd>(); }
//       ...
//   };
//
// The table of a derived interface lists its bases' members first, so every
// member of the chain is reached by name through the most derived interface.
// An event interface's table lists its events, for the sinks that implement
// it.

#include "hardware/QVSystemLib/qv_interfaces_fwd.h"
#include "platform/com/dispatch_table.h"

namespace QVSYSTEMLIBLib {

inline constexpr kestrola::com::GUID LIBID_QVSYSTEMLIBLib =
    makeGuid("{638F5A15-35A6-4F7D-B8ED-B48A4CD4C619}");

template <class Interface>
const kestrola::com::InterfaceInfo& infoOf();

template <>
const kestrola::com::InterfaceInfo& infoOf<IQVDeviceReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVSystemReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVRT>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVSimpleDevice>();
template <>
const kestrola::com::InterfaceInfo& infoOf<_IQVDeviceReqdEvents>();
template <>
const kestrola::com::InterfaceInfo& infoOf<_IQVSystemReqdEvents>();
template <>
const kestrola::com::InterfaceInfo& infoOf<_IQVSimpleDeviceEvents>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVDetectorReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVCCDReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<_IQVDetectorEvents>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVSCDReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVPhosReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVZRWPMTReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVTCSPCdataReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVMonoReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<_IQVMonoEvents>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVAccessoryReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVAccIndexReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVFilterWheelReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVLaserReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVAccStepperReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVLightSourceReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVXYStageReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVSampleChangerReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVPolarizerReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVTitratorReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVTemperatureControllerReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVMicroscopeReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVStirrerReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVTCSPCReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVFocusMountReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVHVControllerReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVZRWDSPReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVZRWMBoardReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVDataObject>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVDataProvider>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVAxis>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVResultsObject>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVResultsProvider>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVEventInfo>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVConverter>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVAnalysisReqd>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVLogger>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVExpParamList>();
template <>
const kestrola::com::InterfaceInfo& infoOf<IQVExperimentRequired>();

// Identity, every interface and the class, for registration and type
// information.
const kestrola::com::TypeLibraryInfo& typeLibrary();

}  // namespace QVSYSTEMLIBLib
