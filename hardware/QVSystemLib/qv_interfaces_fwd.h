#pragma once
// Forward declarations of the type library's interfaces, and the names the
// interface headers use.

#include "platform/com/dispatch.h"

namespace QVSYSTEMLIBLib {

using kestrola::com::BSTR;
using kestrola::com::IDispatch;
using kestrola::com::IID;
using kestrola::com::makeGuid;
using kestrola::com::VARIANT;
using kestrola::com::VariantBool;

// No XML document object model is part of this system: the document and
// node objects of the experiment parameter lists travel as plain dispatch
// objects.
using IXMLDOMDocument = IDispatch;
using IXMLDOMNode = IDispatch;

struct IQVDeviceReqd;
struct IQVSystemReqd;
struct IQVRT;
struct IQVSimpleDevice;
struct _IQVDeviceReqdEvents;
struct _IQVSystemReqdEvents;
struct _IQVSimpleDeviceEvents;
struct IQVDetectorReqd;
struct IQVCCDReqd;
struct _IQVDetectorEvents;
struct IQVSCDReqd;
struct IQVPhosReqd;
struct IQVZRWPMTReqd;
struct IQVTCSPCdataReqd;
struct IQVMonoReqd;
struct _IQVMonoEvents;
struct IQVAccessoryReqd;
struct IQVAccIndexReqd;
struct IQVFilterWheelReqd;
struct IQVLaserReqd;
struct IQVAccStepperReqd;
struct IQVLightSourceReqd;
struct IQVXYStageReqd;
struct IQVSampleChangerReqd;
struct IQVPolarizerReqd;
struct IQVTitratorReqd;
struct IQVTemperatureControllerReqd;
struct IQVMicroscopeReqd;
struct IQVStirrerReqd;
struct IQVTCSPCReqd;
struct IQVFocusMountReqd;
struct IQVHVControllerReqd;
struct IQVZRWDSPReqd;
struct IQVZRWMBoardReqd;
struct IQVDataObject;
struct IQVDataProvider;
struct IQVAxis;
struct IQVResultsObject;
struct IQVResultsProvider;
struct IQVEventInfo;
struct IQVConverter;
struct IQVAnalysisReqd;
struct IQVLogger;
struct IQVExpParamList;
struct IQVExperimentRequired;

}  // namespace QVSYSTEMLIBLib
