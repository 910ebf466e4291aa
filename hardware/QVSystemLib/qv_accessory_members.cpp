// Member tables of the accessory interfaces: dispatch ids, kinds and parameter
// types, from which late binding and type information come.

#include "hardware/QVSystemLib/qv_type_library.h"

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_left_out_arguments.h"
#include "hardware/QVSystemLib/qv_member_chain.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

namespace {

// Builds the late-binding descriptions of the accessory interfaces in two stages. Constant tables
// pair a member's address with its public name and dispatch id, and each table holds only what its
// own interface adds. The infoOf specializations then join a table to the description of the base
// interface, so a request for a derived interface first builds its ancestors, up to IQVSystemReqd,
// which is described elsewhere. Nothing is built until the first request, and later requests get
// the same object. Dispatch ids are part of the contract with clients, which may have them
// compiled in, so existing numbers must stay as they are.
constexpr MemberInfo kIQVAccessoryReqdOwn[] = {
    propGet<&IQVAccessoryReqd::get_AccessoryClass>(u"AccessoryClass", 700),
    propGet<&IQVAccessoryReqd::get_AccessoryType>(u"AccessoryType", 701),
    propGet<&IQVAccessoryReqd::get_AccessoryBusy>(u"AccessoryBusy", 702),
    propGet<&IQVAccessoryReqd::get_AccessoryReady>(u"AccessoryReady", 703),
};

// The template argument is checked by the compiler, so renaming an interface method breaks the
// build here. The string and the id are plain data: a misspelt name or a wrong number still
// compiles and shows up only when a late-bound client looks the member up. The trailing 1 on the
// first four rows is the same argument that GetCurrentTemperature carries further down for a
// sensor that may be left out; the two ExtendedPositionInfo rows do not have it.
constexpr MemberInfo kIQVAccIndexReqdOwn[] = {
    methodNoResult<&IQVAccIndexReqd::SetIndexPosition>(u"SetIndexPosition", 800, 1),
    methodNoResult<&IQVAccIndexReqd::GetIndexPosition>(u"GetIndexPosition", 801, 1),
    methodNoResult<&IQVAccIndexReqd::GetIndexMinPosition>(u"GetIndexMinPosition", 802, 1),
    methodNoResult<&IQVAccIndexReqd::GetIndexMaxPosition>(u"GetIndexMaxPosition", 803, 1),
    methodNoResult<&IQVAccIndexReqd::GetExtendedPositionInfo>(u"GetExtendedPositionInfo", 804),
    methodNoResult<&IQVAccIndexReqd::SetExtendedPositionInfo>(u"SetExtendedPositionInfo", 805),
};

// Holds only the two members added to IQVAccIndexReqd. The index positioning members are not
// repeated, because they come in through the base handed to the chain; listing them here as well
// would describe them twice.
constexpr MemberInfo kIQVFilterWheelReqdOwn[] = {
    methodNoResult<&IQVFilterWheelReqd::GetFilterInfo>(u"GetFilterInfo", 1100),
    methodNoResult<&IQVFilterWheelReqd::SetFilterInfo>(u"SetFilterInfo", 1101),
};

// PowerPercentage takes two rows with one id, 2901. Under the Automation rules a name resolves to
// a single id, and the invoke flags then tell a read from a write, so the getter and setter must
// keep the same name and the same number. GetVersion uses method rather than methodNoResult
// because its value is the result of the call.
constexpr MemberInfo kIQVLaserReqdOwn[] = {
    method<&IQVLaserReqd::GetVersion>(u"GetVersion", 2900),
    propGet<&IQVLaserReqd::get_PowerPercentage>(u"PowerPercentage", 2901),
    propPut<&IQVLaserReqd::put_PowerPercentage>(u"PowerPercentage", 2901),
    methodNoResult<&IQVLaserReqd::SetEmissionLightOn>(u"SetEmissionLightOn", 2902),
    methodNoResult<&IQVLaserReqd::SetEmissionLightOff>(u"SetEmissionLightOff", 2903),
};

// Mirrors the first four rows of the index table, but with its own names and the ids 900 to 903.
// The two tables belong to sibling interfaces that both extend IQVAccessoryReqd, so neither set of
// members is visible through the other.
constexpr MemberInfo kIQVAccStepperReqdOwn[] = {
    methodNoResult<&IQVAccStepperReqd::SetStepperPosition>(u"SetStepperPosition", 900, 1),
    methodNoResult<&IQVAccStepperReqd::GetStepperPosition>(u"GetStepperPosition", 901, 1),
    methodNoResult<&IQVAccStepperReqd::GetStepperMinPosition>(u"GetStepperMinPosition", 902, 1),
    methodNoResult<&IQVAccStepperReqd::GetStepperMaxPosition>(u"GetStepperMaxPosition", 903, 1),
};

// Twelve ids, 1001 to 1012, fill thirteen rows because On has both a getter and a setter under
// 1007. Auto has only a getter row, so late-bound clients can read it but find no setter for 1008.
// GetOperatingFrequency is the one plain method here with a result; the lamp queries, such as
// GetCurrentLamp, are registered without one, so a script cannot use them as an expression that
// yields the lamp.
constexpr MemberInfo kIQVLightSourceReqdOwn[] = {
    methodNoResult<&IQVLightSourceReqd::GetFirstAvailableLampType>(u"GetFirstAvailableLampType",
                                                                   1001),
    methodNoResult<&IQVLightSourceReqd::GetNextAvailableLampType>(u"GetNextAvailableLampType",
                                                                  1002),
    methodNoResult<&IQVLightSourceReqd::GetCurrentLamp>(u"GetCurrentLamp", 1003),
    methodNoResult<&IQVLightSourceReqd::SetCurrentLamp>(u"SetCurrentLamp", 1004, 1),
    methodNoResult<&IQVLightSourceReqd::SetOperatingFrequency>(u"SetOperatingFrequency", 1005),
    method<&IQVLightSourceReqd::GetOperatingFrequency>(u"GetOperatingFrequency", 1006),
    propGet<&IQVLightSourceReqd::get_On>(u"On", 1007),
    propPut<&IQVLightSourceReqd::put_On>(u"On", 1007),
    propGet<&IQVLightSourceReqd::get_Auto>(u"Auto", 1008),
    methodNoResult<&IQVLightSourceReqd::SetLampInfo>(u"SetLampInfo", 1009, 1),
    methodNoResult<&IQVLightSourceReqd::GetLampInfo>(u"GetLampInfo", 1010, 1),
    methodNoResult<&IQVLightSourceReqd::SetLampSyncDelay>(u"SetLampSyncDelay", 1011),
    methodNoResult<&IQVLightSourceReqd::SetLampSyncInternal>(u"SetLampSyncInternal", 1012),
};

// Of the 21 rows only the three plate lookups, 1208 to 1210, are registered with a result. The
// position and limit getters are not, despite their names, so changing one of them to method would
// alter what late-bound callers see. The _SS rows are separate members with their own ids, 1216 to
// 1219, and not overloads of the plain position calls: dispatch lookup goes by name, so each
// variant needs a distinct one.
constexpr MemberInfo kIQVXYStageReqdOwn[] = {
    methodNoResult<&IQVXYStageReqd::SetXPosition>(u"SetXPosition", 1200),
    methodNoResult<&IQVXYStageReqd::SetYPosition>(u"SetYPosition", 1201),
    methodNoResult<&IQVXYStageReqd::GetXPosition>(u"GetXPosition", 1202),
    methodNoResult<&IQVXYStageReqd::GetYPosition>(u"GetYPosition", 1203),
    methodNoResult<&IQVXYStageReqd::GetMinXPosition>(u"GetMinXPosition", 1204),
    methodNoResult<&IQVXYStageReqd::GetMaxXPosition>(u"GetMaxXPosition", 1205),
    methodNoResult<&IQVXYStageReqd::GetMinYPosition>(u"GetMinYPosition", 1206),
    methodNoResult<&IQVXYStageReqd::GetMaxYPosition>(u"GetMaxYPosition", 1207),
    method<&IQVXYStageReqd::GetFirstPlate>(u"GetFirstPlate", 1208),
    method<&IQVXYStageReqd::GetNextPlate>(u"GetNextPlate", 1209),
    method<&IQVXYStageReqd::GetCurrentPlate>(u"GetCurrentPlate", 1210),
    methodNoResult<&IQVXYStageReqd::SetCurrentPlate>(u"SetCurrentPlate", 1211),
    methodNoResult<&IQVXYStageReqd::GetCurrentPlateProperty>(u"GetCurrentPlateProperty", 1212),
    methodNoResult<&IQVXYStageReqd::SetPlateInfo>(u"SetPlateInfo", 1213),
    methodNoResult<&IQVXYStageReqd::SetStageInfo>(u"SetStageInfo", 1214),
    methodNoResult<&IQVXYStageReqd::GetStageInfo>(u"GetStageInfo", 1215),
    methodNoResult<&IQVXYStageReqd::GetXPosition_SS>(u"GetXPosition_SS", 1216),
    methodNoResult<&IQVXYStageReqd::GetYPosition_SS>(u"GetYPosition_SS", 1217),
    methodNoResult<&IQVXYStageReqd::SetXPosition_SS>(u"SetXPosition_SS", 1218),
    methodNoResult<&IQVXYStageReqd::SetYPosition_SS>(u"SetYPosition_SS", 1219),
    methodNoResult<&IQVXYStageReqd::SetHomePosition>(u"SetHomePosition", 1220),
};

// The ids go from 1301 straight to 1303. Dispatch ids need not be contiguous, so the gap does no
// harm, and closing it by renumbering Calibrate would break clients bound to 1303.
constexpr MemberInfo kIQVSampleChangerReqdOwn[] = {
    methodNoResult<&IQVSampleChangerReqd::SetDSP>(u"SetDSP", 1300),
    method<&IQVSampleChangerReqd::GetSampleType>(u"GetSampleType", 1301),
    methodNoResult<&IQVSampleChangerReqd::Calibrate>(u"Calibrate", 1303),
};

// SetDSP and Calibrate also appear in the sample changer table with other ids, 1300 and 1303 there
// against 1407 and 1406 here. That causes no clash, since an id has meaning only within one
// interface and its bases, and these two interfaces are siblings. A client must therefore not
// carry an id from one to the other. GetPosition has no result, while GetPolarizerPosition has
// one, so the two are not interchangeable for a script.
constexpr MemberInfo kIQVPolarizerReqdOwn[] = {
    methodNoResult<&IQVPolarizerReqd::Enable>(u"Enable", 1400, 1),
    methodNoResult<&IQVPolarizerReqd::Disable>(u"Disable", 1401),
    methodNoResult<&IQVPolarizerReqd::DefinePosition>(u"DefinePosition", 1402),
    methodNoResult<&IQVPolarizerReqd::SetPosition>(u"SetPosition", 1403),
    methodNoResult<&IQVPolarizerReqd::GetPosition>(u"GetPosition", 1404),
    method<&IQVPolarizerReqd::IsDisabled>(u"IsDisabled", 1405),
    methodNoResult<&IQVPolarizerReqd::Calibrate>(u"Calibrate", 1406),
    methodNoResult<&IQVPolarizerReqd::SetDSP>(u"SetDSP", 1407),
    methodNoResult<&IQVPolarizerReqd::SetCurrentSubindex>(u"SetCurrentSubindex", 1408),
    method<&IQVPolarizerReqd::GetPolarizerPosition>(u"GetPolarizerPosition", 1409),
};

// There are no properties in this table, so no id occurs twice: 25 rows use 1600 to 1624. Reading
// and writing a related value are therefore separate members with separate ids, such as
// GetSyringeCapacity at 1607 and SetCapacity at 1622. Only 1606, 1607, 1608 and 1620 return a
// result. SetSpeed and SetSyringeSpeed are likewise two independent entries.
constexpr MemberInfo kIQVTitratorReqdOwn[] = {
    methodNoResult<&IQVTitratorReqd::Pickup>(u"Pickup", 1600),
    methodNoResult<&IQVTitratorReqd::Dispense>(u"Dispense", 1601),
    methodNoResult<&IQVTitratorReqd::ConnectToReservoir>(u"ConnectToReservoir", 1602),
    methodNoResult<&IQVTitratorReqd::ConnectToSample>(u"ConnectToSample", 1603),
    methodNoResult<&IQVTitratorReqd::SetSpeed>(u"SetSpeed", 1604),
    methodNoResult<&IQVTitratorReqd::SetSyringeResolution>(u"SetSyringeResolution", 1605),
    method<&IQVTitratorReqd::GetSyringePosition>(u"GetSyringePosition", 1606),
    method<&IQVTitratorReqd::GetSyringeCapacity>(u"GetSyringeCapacity", 1607),
    method<&IQVTitratorReqd::GetStatus>(u"GetStatus", 1608),
    methodNoResult<&IQVTitratorReqd::Stop>(u"Stop", 1609),
    methodNoResult<&IQVTitratorReqd::Resume>(u"Resume", 1610),
    methodNoResult<&IQVTitratorReqd::Clear>(u"Clear", 1611),
    methodNoResult<&IQVTitratorReqd::Reset>(u"Reset", 1612),
    methodNoResult<&IQVTitratorReqd::Fill>(u"Fill", 1613),
    methodNoResult<&IQVTitratorReqd::PickupFromSample>(u"PickupFromSample", 1614),
    methodNoResult<&IQVTitratorReqd::DispenseToSample>(u"DispenseToSample", 1615),
    methodNoResult<&IQVTitratorReqd::PickupFromReservoir>(u"PickupFromReservoir", 1616),
    methodNoResult<&IQVTitratorReqd::DispenseToReservoir>(u"DispenseToReservoir", 1617),
    methodNoResult<&IQVTitratorReqd::CV>(u"CV", 1618),
    methodNoResult<&IQVTitratorReqd::Mix>(u"Mix", 1619),
    method<&IQVTitratorReqd::GetSyringeUnits>(u"GetSyringeUnits", 1620),
    methodNoResult<&IQVTitratorReqd::SetSyringeSpeed>(u"SetSyringeSpeed", 1621),
    methodNoResult<&IQVTitratorReqd::SetCapacity>(u"SetCapacity", 1622),
    methodNoResult<&IQVTitratorReqd::SetLabel>(u"SetLabel", 1623),
    methodNoResult<&IQVTitratorReqd::SetUnits>(u"SetUnits", 1624),
};

// The sensor may be left out.
constexpr MemberInfo kGetCurrentTemperatureBound =
    methodNoResult<&IQVTemperatureControllerReqd::GetCurrentTemperature>(u"GetCurrentTemperature",
                                                                         1800, 1);

// The first row is the only one to pass through leftOutAsEmpty, which takes the bound member as a
// template argument; that is why the member is a named constexpr object above and is not written
// in place. Eight properties have paired rows, so ids 1800 to 1820 give 29 rows.
// RestingTemperature is not one of them: its get_ and put_ forms are ordinary methods with the
// prefix in the public name and two ids, 1819 and 1820, so clients call them by the full name
// instead of assigning to a property.
constexpr MemberInfo kIQVTemperatureControllerReqdOwn[] = {
    leftOutAsEmpty<kGetCurrentTemperatureBound>(),
    methodNoResult<&IQVTemperatureControllerReqd::SetActiveSensor>(u"SetActiveSensor", 1801),
    propGet<&IQVTemperatureControllerReqd::get_enabled>(u"enabled", 1802),
    propPut<&IQVTemperatureControllerReqd::put_enabled>(u"enabled", 1802),
    propGet<&IQVTemperatureControllerReqd::get_SetPoint>(u"SetPoint", 1803),
    propPut<&IQVTemperatureControllerReqd::put_SetPoint>(u"SetPoint", 1803),
    propGet<&IQVTemperatureControllerReqd::get_TemperatureLimitHi>(u"TemperatureLimitHi", 1804),
    propPut<&IQVTemperatureControllerReqd::put_TemperatureLimitHi>(u"TemperatureLimitHi", 1804),
    propGet<&IQVTemperatureControllerReqd::get_TemperatureLimitLo>(u"TemperatureLimitLo", 1805),
    propPut<&IQVTemperatureControllerReqd::put_TemperatureLimitLo>(u"TemperatureLimitLo", 1805),
    methodNoResult<&IQVTemperatureControllerReqd::GetFirstTableSetPoint>(u"GetFirstTableSetPoint",
                                                                         1806),
    method<&IQVTemperatureControllerReqd::GetNextTableSetPoint>(u"GetNextTableSetPoint", 1807),
    methodNoResult<&IQVTemperatureControllerReqd::ClearTemperatureTable>(u"ClearTemperatureTable",
                                                                         1808),
    methodNoResult<&IQVTemperatureControllerReqd::AddSetPointToTable>(u"AddSetPointToTable", 1809),
    methodNoResult<&IQVTemperatureControllerReqd::WaitForTemp>(u"WaitForTemp", 1810, 1),
    methodNoResult<&IQVTemperatureControllerReqd::putDefaultSetPoint>(u"putDefaultSetPoint", 1811),
    methodNoResult<&IQVTemperatureControllerReqd::getDefaultSetPoint>(u"getDefaultSetPoint", 1812),
    methodNoResult<&IQVTemperatureControllerReqd::isTemperatureValid>(u"isTemperatureValid", 1813),
    propGet<&IQVTemperatureControllerReqd::get_TemperatureStatus>(u"TemperatureStatus", 1814),
    propPut<&IQVTemperatureControllerReqd::put_TemperatureStatus>(u"TemperatureStatus", 1814),
    propPut<&IQVTemperatureControllerReqd::put_tolerance>(u"tolerance", 1815),
    propGet<&IQVTemperatureControllerReqd::get_tolerance>(u"tolerance", 1815),
    propPut<&IQVTemperatureControllerReqd::put_EqTime>(u"EqTime", 1816),
    propGet<&IQVTemperatureControllerReqd::get_EqTime>(u"EqTime", 1816),
    propGet<&IQVTemperatureControllerReqd::get_Circulate>(u"Circulate", 1817),
    propPut<&IQVTemperatureControllerReqd::put_Circulate>(u"Circulate", 1817),
    method<&IQVTemperatureControllerReqd::GetActiveSensor>(u"GetActiveSensor", 1818),
    methodNoResult<&IQVTemperatureControllerReqd::get_RestingTemperature>(u"get_RestingTemperature",
                                                                          1819),
    methodNoResult<&IQVTemperatureControllerReqd::put_RestingTemperature>(u"put_RestingTemperature",
                                                                          1820),
};

// The 44 ids from 2300 to 2343 produce 68 rows: 20 methods with one row each and 24 properties
// with two. A property here is always readable and writable, and no method has a result. Related
// members need not be neighbours: StageXAxisDirection is 2306 and StageYAxisDirection is 2327. A
// new member should take an unused id and not shift the ones that follow.
constexpr MemberInfo kIQVMicroscopeReqdOwn[] = {
    methodNoResult<&IQVMicroscopeReqd::StageMove>(u"StageMove", 2300),
    methodNoResult<&IQVMicroscopeReqd::StageRead>(u"StageRead", 2301),
    methodNoResult<&IQVMicroscopeReqd::StageMoveX>(u"StageMoveX", 2302),
    methodNoResult<&IQVMicroscopeReqd::StageMoveY>(u"StageMoveY", 2303),
    methodNoResult<&IQVMicroscopeReqd::StageMoveZ>(u"StageMoveZ", 2304),
    propGet<&IQVMicroscopeReqd::get_StageJoystickEnabled>(u"StageJoystickEnabled", 2305),
    propPut<&IQVMicroscopeReqd::put_StageJoystickEnabled>(u"StageJoystickEnabled", 2305),
    propGet<&IQVMicroscopeReqd::get_StageXAxisDirection>(u"StageXAxisDirection", 2306),
    propPut<&IQVMicroscopeReqd::put_StageXAxisDirection>(u"StageXAxisDirection", 2306),
    propGet<&IQVMicroscopeReqd::get_StageCOMPort>(u"StageCOMPort", 2307),
    propPut<&IQVMicroscopeReqd::put_StageCOMPort>(u"StageCOMPort", 2307),
    methodNoResult<&IQVMicroscopeReqd::CameraCaptureStillPicture>(u"CameraCaptureStillPicture",
                                                                  2308),
    propGet<&IQVMicroscopeReqd::get_CameraName>(u"CameraName", 2309),
    propPut<&IQVMicroscopeReqd::put_CameraName>(u"CameraName", 2309),
    propGet<&IQVMicroscopeReqd::get_CameraLiveMode>(u"CameraLiveMode", 2310),
    propPut<&IQVMicroscopeReqd::put_CameraLiveMode>(u"CameraLiveMode", 2310),
    propGet<&IQVMicroscopeReqd::get_CameraContrast>(u"CameraContrast", 2311),
    propPut<&IQVMicroscopeReqd::put_CameraContrast>(u"CameraContrast", 2311),
    propGet<&IQVMicroscopeReqd::get_CameraBrightness>(u"CameraBrightness", 2312),
    propPut<&IQVMicroscopeReqd::put_CameraBrightness>(u"CameraBrightness", 2312),
    propGet<&IQVMicroscopeReqd::get_CameraGain>(u"CameraGain", 2313),
    propPut<&IQVMicroscopeReqd::put_CameraGain>(u"CameraGain", 2313),
    propGet<&IQVMicroscopeReqd::get_CameraImageVisible>(u"CameraImageVisible", 2314),
    propPut<&IQVMicroscopeReqd::put_CameraImageVisible>(u"CameraImageVisible", 2314),
    propGet<&IQVMicroscopeReqd::get_CameraImageWidth>(u"CameraImageWidth", 2315),
    propPut<&IQVMicroscopeReqd::put_CameraImageWidth>(u"CameraImageWidth", 2315),
    propGet<&IQVMicroscopeReqd::get_CameraImageHeight>(u"CameraImageHeight", 2316),
    propPut<&IQVMicroscopeReqd::put_CameraImageHeight>(u"CameraImageHeight", 2316),
    propGet<&IQVMicroscopeReqd::get_Objective>(u"Objective", 2317),
    propPut<&IQVMicroscopeReqd::put_Objective>(u"Objective", 2317),
    propGet<&IQVMicroscopeReqd::get_CalibrationObjective>(u"CalibrationObjective", 2318),
    propPut<&IQVMicroscopeReqd::put_CalibrationObjective>(u"CalibrationObjective", 2318),
    propGet<&IQVMicroscopeReqd::get_PinholeDiameter>(u"PinholeDiameter", 2319),
    propPut<&IQVMicroscopeReqd::put_PinholeDiameter>(u"PinholeDiameter", 2319),
    propGet<&IQVMicroscopeReqd::get_AnchorPicture>(u"AnchorPicture", 2320),
    propPut<&IQVMicroscopeReqd::put_AnchorPicture>(u"AnchorPicture", 2320),
    propGet<&IQVMicroscopeReqd::get_CalibrationFactor>(u"CalibrationFactor", 2321),
    propPut<&IQVMicroscopeReqd::put_CalibrationFactor>(u"CalibrationFactor", 2321),
    propGet<&IQVMicroscopeReqd::get_RotationAngle>(u"RotationAngle", 2322),
    propPut<&IQVMicroscopeReqd::put_RotationAngle>(u"RotationAngle", 2322),
    propGet<&IQVMicroscopeReqd::get_PinholeCalibrationFactor>(u"PinholeCalibrationFactor", 2323),
    propPut<&IQVMicroscopeReqd::put_PinholeCalibrationFactor>(u"PinholeCalibrationFactor", 2323),
    methodNoResult<&IQVMicroscopeReqd::MoveToTargetPosition>(u"MoveToTargetPosition", 2324),
    methodNoResult<&IQVMicroscopeReqd::SetupSinglePoint>(u"SetupSinglePoint", 2325),
    methodNoResult<&IQVMicroscopeReqd::SetupMapping>(u"SetupMapping", 2326),
    propGet<&IQVMicroscopeReqd::get_StageYAxisDirection>(u"StageYAxisDirection", 2327),
    propPut<&IQVMicroscopeReqd::put_StageYAxisDirection>(u"StageYAxisDirection", 2327),
    methodNoResult<&IQVMicroscopeReqd::StageCalibrateX>(u"StageCalibrateX", 2328),
    methodNoResult<&IQVMicroscopeReqd::StageCalibrateY>(u"StageCalibrateY", 2329),
    methodNoResult<&IQVMicroscopeReqd::StageCalibrateZ>(u"StageCalibrateZ", 2330),
    methodNoResult<&IQVMicroscopeReqd::StageMoveRelative>(u"StageMoveRelative", 2331),
    methodNoResult<&IQVMicroscopeReqd::CameraPropertiesDialog>(u"CameraPropertiesDialog", 2332),
    methodNoResult<&IQVMicroscopeReqd::CalibrateDialog>(u"CalibrateDialog", 2333),
    methodNoResult<&IQVMicroscopeReqd::ShowAnchorDialog>(u"ShowAnchorDialog", 2334),
    methodNoResult<&IQVMicroscopeReqd::ShowStageControlDialog>(u"ShowStageControlDialog", 2335),
    methodNoResult<&IQVMicroscopeReqd::CameraCaptureToFile>(u"CameraCaptureToFile", 2336),
    propGet<&IQVMicroscopeReqd::get_ScaleFactor>(u"ScaleFactor", 2337),
    propPut<&IQVMicroscopeReqd::put_ScaleFactor>(u"ScaleFactor", 2337),
    propGet<&IQVMicroscopeReqd::get_CameraScaleFactor>(u"CameraScaleFactor", 2338),
    propPut<&IQVMicroscopeReqd::put_CameraScaleFactor>(u"CameraScaleFactor", 2338),
    methodNoResult<&IQVMicroscopeReqd::Display2DMap>(u"Display2DMap", 2339),
    propGet<&IQVMicroscopeReqd::get_PinholeX>(u"PinholeX", 2340),
    propPut<&IQVMicroscopeReqd::put_PinholeX>(u"PinholeX", 2340),
    propGet<&IQVMicroscopeReqd::get_PinholeY>(u"PinholeY", 2341),
    propPut<&IQVMicroscopeReqd::put_PinholeY>(u"PinholeY", 2341),
    propGet<&IQVMicroscopeReqd::get_StageBaudRate>(u"StageBaudRate", 2342),
    propPut<&IQVMicroscopeReqd::put_StageBaudRate>(u"StageBaudRate", 2342),
    methodNoResult<&IQVMicroscopeReqd::SetTimePerPoint>(u"SetTimePerPoint", 2343),
};

// The rows are not sorted by id: the getters for 2401 to 2403 come first, then the setters for
// 2401 and 2402. A getter and its setter are tied together by name and id, not by standing next to
// each other. IsStirrerRunning has no setter row, so clients cannot start a stirrer by assigning
// to it and have to use the Start and Stop methods.
constexpr MemberInfo kIQVStirrerReqdOwn[] = {
    propGet<&IQVStirrerReqd::get_StirrerDirection>(u"StirrerDirection", 2401),
    propGet<&IQVStirrerReqd::get_StirrerSpeed>(u"StirrerSpeed", 2402),
    propGet<&IQVStirrerReqd::get_IsStirrerRunning>(u"IsStirrerRunning", 2403),
    propPut<&IQVStirrerReqd::put_StirrerDirection>(u"StirrerDirection", 2401),
    propPut<&IQVStirrerReqd::put_StirrerSpeed>(u"StirrerSpeed", 2402),
    methodNoResult<&IQVStirrerReqd::GetStirrerConfig>(u"GetStirrerConfig", 2404),
    methodNoResult<&IQVStirrerReqd::StartAllStirrers>(u"StartAllStirrers", 2405),
    methodNoResult<&IQVStirrerReqd::StopAllStirrers>(u"StopAllStirrers", 2406),
    methodNoResult<&IQVStirrerReqd::StartOneStirrer>(u"StartOneStirrer", 2407),
    methodNoResult<&IQVStirrerReqd::StopOneStirrer>(u"StopOneStirrer", 2408),
};

// Lists four getters and then their four setters, so each setter row sits four places below its
// getter and repeats its id; BiasAmpOn, for example, is 2501 in the first and the fifth row.
// Nineteen rows thus cover the 15 ids from 2501 to 2515. The ZPD_ and ZP03_ groups have the same
// four operations, and each ZP03_ id is its ZPD_ counterpart plus 4, as with ZPD_GetWCR at 2509
// and ZP03_GetWCR at 2513.
constexpr MemberInfo kIQVTCSPCReqdOwn[] = {
    propGet<&IQVTCSPCReqd::get_BiasAmpOn>(u"BiasAmpOn", 2501),
    propGet<&IQVTCSPCReqd::get_NsDelay>(u"NsDelay", 2502),
    propGet<&IQVTCSPCReqd::get_TACrange>(u"TACrange", 2503),
    propGet<&IQVTCSPCReqd::get_TACmultiplier>(u"TACmultiplier", 2504),
    propPut<&IQVTCSPCReqd::put_BiasAmpOn>(u"BiasAmpOn", 2501),
    propPut<&IQVTCSPCReqd::put_NsDelay>(u"NsDelay", 2502),
    propPut<&IQVTCSPCReqd::put_TACrange>(u"TACrange", 2503),
    propPut<&IQVTCSPCReqd::put_TACmultiplier>(u"TACmultiplier", 2504),
    methodNoResult<&IQVTCSPCReqd::DisplayStatusMessage>(u"DisplayStatusMessage", 2505),
    methodNoResult<&IQVTCSPCReqd::EnableMonoPort>(u"EnableMonoPort", 2506),
    methodNoResult<&IQVTCSPCReqd::GetSampleTemperature>(u"GetSampleTemperature", 2507),
    methodNoResult<&IQVTCSPCReqd::ZPD_GetDefault>(u"ZPD_GetDefault", 2508),
    methodNoResult<&IQVTCSPCReqd::ZPD_GetWCR>(u"ZPD_GetWCR", 2509),
    methodNoResult<&IQVTCSPCReqd::ZPD_SetWCR>(u"ZPD_SetWCR", 2510),
    methodNoResult<&IQVTCSPCReqd::ZPD_Program>(u"ZPD_Program", 2511),
    methodNoResult<&IQVTCSPCReqd::ZP03_GetDefault>(u"ZP03_GetDefault", 2512),
    methodNoResult<&IQVTCSPCReqd::ZP03_GetWCR>(u"ZP03_GetWCR", 2513),
    methodNoResult<&IQVTCSPCReqd::ZP03_SetWCR>(u"ZP03_SetWCR", 2514),
    methodNoResult<&IQVTCSPCReqd::ZP03_Program>(u"ZP03_Program", 2515),
};

// Still an array although it has one row, because the chain is given a table of members in the
// same form for each interface. More members can be added without changing the function that uses
// it, since no row count is written there.
constexpr MemberInfo kIQVFocusMountReqdOwn[] = {
    methodNoResult<&IQVFocusMountReqd::Calibrate>(u"Calibrate", 2603),
};

// POLARITY and ILOCK have getters only and so are read-only to late-bound clients, while HV,
// V_LIMIT and V_PROG can also be written. Adding a setter row for either of the first two would
// widen what scripts may do to the hardware and needs a matching put_ method on the interface.
constexpr MemberInfo kIQVHVControllerReqdOwn[] = {
    propGet<&IQVHVControllerReqd::get_POLARITY>(u"POLARITY", 2701),
    propGet<&IQVHVControllerReqd::get_HV>(u"HV", 2702),
    propPut<&IQVHVControllerReqd::put_HV>(u"HV", 2702),
    propGet<&IQVHVControllerReqd::get_ILOCK>(u"ILOCK", 2703),
    propGet<&IQVHVControllerReqd::get_V_LIMIT>(u"V_LIMIT", 2704),
    propPut<&IQVHVControllerReqd::put_V_LIMIT>(u"V_LIMIT", 2704),
    propGet<&IQVHVControllerReqd::get_V_PROG>(u"V_PROG", 2705),
    propPut<&IQVHVControllerReqd::put_V_PROG>(u"V_PROG", 2705),
};

// Two properties, 2009 and 2014, list the setter before the getter; the row helper, propPut or
// propGet, decides the kind, so the order within a pair does not change which is which.
// SetSampleChanger and SetPolarizer have their Get counterparts as separate methods without a
// result, at 2017 and 2018, whereas PADGetProgram and the PADIs queries do return one.
constexpr MemberInfo kIQVZRWDSPReqdOwn[] = {
    methodNoResult<&IQVZRWDSPReqd::PADSetProgram>(u"PADSetProgram", 2001),
    method<&IQVZRWDSPReqd::PADGetProgram>(u"PADGetProgram", 2002),
    methodNoResult<&IQVZRWDSPReqd::PADEnableChannel>(u"PADEnableChannel", 2003),
    method<&IQVZRWDSPReqd::PADIsChannelEnabled>(u"PADIsChannelEnabled", 2004),
    methodNoResult<&IQVZRWDSPReqd::PADReset>(u"PADReset", 2005),
    methodNoResult<&IQVZRWDSPReqd::PADStartAcquisition>(u"PADStartAcquisition", 2006),
    method<&IQVZRWDSPReqd::PADAcquisitionBusy>(u"PADAcquisitionBusy", 2007),
    methodNoResult<&IQVZRWDSPReqd::PADGetData>(u"PADGetData", 2008),
    propPut<&IQVZRWDSPReqd::put_PADDataSampleCount>(u"PADDataSampleCount", 2009),
    propGet<&IQVZRWDSPReqd::get_PADDataSampleCount>(u"PADDataSampleCount", 2009),
    methodNoResult<&IQVZRWDSPReqd::PADInitialize>(u"PADInitialize", 2010),
    method<&IQVZRWDSPReqd::PADIsInitialized>(u"PADIsInitialized", 2011),
    method<&IQVZRWDSPReqd::PADGetChannelCount>(u"PADGetChannelCount", 2012),
    methodNoResult<&IQVZRWDSPReqd::PADStopAcquisition>(u"PADStopAcquisition", 2013),
    propPut<&IQVZRWDSPReqd::put_LifetimeProperty>(u"LifetimeProperty", 2014),
    propGet<&IQVZRWDSPReqd::get_LifetimeProperty>(u"LifetimeProperty", 2014),
    methodNoResult<&IQVZRWDSPReqd::SetSampleChanger>(u"SetSampleChanger", 2015),
    methodNoResult<&IQVZRWDSPReqd::SetPolarizer>(u"SetPolarizer", 2016),
    methodNoResult<&IQVZRWDSPReqd::GetSampleChanger>(u"GetSampleChanger", 2017),
    methodNoResult<&IQVZRWDSPReqd::GetPolarizer>(u"GetPolarizer", 2018),
};

// The largest table: 51 ids, 2101 to 2151, in 77 rows, because 26 of the ids are properties with
// both a getter and a setter. Measured-sounding values such as MLED_DiodeCurrent and
// MLED_TemperatureSensor are writable too. Five settings have an Em twin that is an independent
// property with its own id, for instance frequency at 2102 and EmFrequency at 2137, so writing one
// dispatch id does not address the other. ClockMultiplier's twin is spelt EmClockMult, and clients
// must use that exact spelling.
constexpr MemberInfo kIQVZRWMBoardReqdOwn[] = {
    propGet<&IQVZRWMBoardReqd::get_ConfigData>(u"ConfigData", 2101),
    propPut<&IQVZRWMBoardReqd::put_ConfigData>(u"ConfigData", 2101),
    propGet<&IQVZRWMBoardReqd::get_frequency>(u"frequency", 2102),
    propPut<&IQVZRWMBoardReqd::put_frequency>(u"frequency", 2102),
    propGet<&IQVZRWMBoardReqd::get_PhaseOffset>(u"PhaseOffset", 2103),
    propPut<&IQVZRWMBoardReqd::put_PhaseOffset>(u"PhaseOffset", 2103),
    propGet<&IQVZRWMBoardReqd::get_ScaleFactor>(u"ScaleFactor", 2104),
    propPut<&IQVZRWMBoardReqd::put_ScaleFactor>(u"ScaleFactor", 2104),
    propGet<&IQVZRWMBoardReqd::get_ClockMultiplier>(u"ClockMultiplier", 2105),
    propPut<&IQVZRWMBoardReqd::put_ClockMultiplier>(u"ClockMultiplier", 2105),
    propGet<&IQVZRWMBoardReqd::get_FilterState>(u"FilterState", 2106),
    propPut<&IQVZRWMBoardReqd::put_FilterState>(u"FilterState", 2106),
    propGet<&IQVZRWMBoardReqd::get_Register>(u"Register", 2107),
    propPut<&IQVZRWMBoardReqd::put_Register>(u"Register", 2107),
    propGet<&IQVZRWMBoardReqd::get_AcqMode>(u"AcqMode", 2108),
    propPut<&IQVZRWMBoardReqd::put_AcqMode>(u"AcqMode", 2108),
    method<&IQVZRWMBoardReqd::AcquisitionBusy>(u"AcquisitionBusy", 2109),
    method<&IQVZRWMBoardReqd::ReadAvSynths>(u"ReadAvSynths", 2110),
    methodNoResult<&IQVZRWMBoardReqd::Initiate>(u"Initiate", 2111),
    methodNoResult<&IQVZRWMBoardReqd::SynthInitialize>(u"SynthInitialize", 2112),
    methodNoResult<&IQVZRWMBoardReqd::SetAllFreqs>(u"SetAllFreqs", 2113),
    propGet<&IQVZRWMBoardReqd::get_FrequencyRange>(u"FrequencyRange", 2114),
    propPut<&IQVZRWMBoardReqd::put_FrequencyRange>(u"FrequencyRange", 2114),
    method<&IQVZRWMBoardReqd::GetFirstSet>(u"GetFirstSet", 2115),
    method<&IQVZRWMBoardReqd::GetNextSet>(u"GetNextSet", 2116),
    method<&IQVZRWMBoardReqd::ReadAvFreqs>(u"ReadAvFreqs", 2117),
    method<&IQVZRWMBoardReqd::GetNumGroups>(u"GetNumGroups", 2118),
    methodNoResult<&IQVZRWMBoardReqd::SetAllGroups>(u"SetAllGroups", 2119),
    method<&IQVZRWMBoardReqd::GetFreqSet>(u"GetFreqSet", 2120),
    method<&IQVZRWMBoardReqd::GetTotalNumFreqs>(u"GetTotalNumFreqs", 2121),
    method<&IQVZRWMBoardReqd::IsMLEDPresent>(u"IsMLEDPresent", 2122),
    method<&IQVZRWMBoardReqd::InitializeMLED>(u"InitializeMLED", 2123),
    propGet<&IQVZRWMBoardReqd::get_MLED_Config>(u"MLED_Config", 2124),
    propPut<&IQVZRWMBoardReqd::put_MLED_Config>(u"MLED_Config", 2124),
    propGet<&IQVZRWMBoardReqd::get_MLED_BiasPowerState>(u"MLED_BiasPowerState", 2125),
    propPut<&IQVZRWMBoardReqd::put_MLED_BiasPowerState>(u"MLED_BiasPowerState", 2125),
    propGet<&IQVZRWMBoardReqd::get_MLED_BiasValue>(u"MLED_BiasValue", 2126),
    propPut<&IQVZRWMBoardReqd::put_MLED_BiasValue>(u"MLED_BiasValue", 2126),
    propGet<&IQVZRWMBoardReqd::get_MLED_RFPowerState>(u"MLED_RFPowerState", 2127),
    propPut<&IQVZRWMBoardReqd::put_MLED_RFPowerState>(u"MLED_RFPowerState", 2127),
    propGet<&IQVZRWMBoardReqd::get_I2CData>(u"I2CData", 2128),
    propPut<&IQVZRWMBoardReqd::put_I2CData>(u"I2CData", 2128),
    method<&IQVZRWMBoardReqd::ReadMLED_ADC>(u"ReadMLED_ADC", 2129),
    propGet<&IQVZRWMBoardReqd::get_MLED_DiodeCurrent>(u"MLED_DiodeCurrent", 2130),
    propPut<&IQVZRWMBoardReqd::put_MLED_DiodeCurrent>(u"MLED_DiodeCurrent", 2130),
    propGet<&IQVZRWMBoardReqd::get_MLED_DiodeVoltage>(u"MLED_DiodeVoltage", 2131),
    propPut<&IQVZRWMBoardReqd::put_MLED_DiodeVoltage>(u"MLED_DiodeVoltage", 2131),
    propGet<&IQVZRWMBoardReqd::get_MLED_Supply33>(u"MLED_Supply33", 2132),
    propPut<&IQVZRWMBoardReqd::put_MLED_Supply33>(u"MLED_Supply33", 2132),
    propGet<&IQVZRWMBoardReqd::get_MLED_RFPower>(u"MLED_RFPower", 2133),
    propPut<&IQVZRWMBoardReqd::put_MLED_RFPower>(u"MLED_RFPower", 2133),
    propGet<&IQVZRWMBoardReqd::get_MLED_Supply12>(u"MLED_Supply12", 2134),
    propPut<&IQVZRWMBoardReqd::put_MLED_Supply12>(u"MLED_Supply12", 2134),
    propGet<&IQVZRWMBoardReqd::get_MLED_TemperatureSensor>(u"MLED_TemperatureSensor", 2135),
    propPut<&IQVZRWMBoardReqd::put_MLED_TemperatureSensor>(u"MLED_TemperatureSensor", 2135),
    method<&IQVZRWMBoardReqd::ReadGroupPGAGain>(u"ReadGroupPGAGain", 2136),
    propGet<&IQVZRWMBoardReqd::get_EmFrequency>(u"EmFrequency", 2137),
    propPut<&IQVZRWMBoardReqd::put_EmFrequency>(u"EmFrequency", 2137),
    propGet<&IQVZRWMBoardReqd::get_EmScaleFactor>(u"EmScaleFactor", 2138),
    propPut<&IQVZRWMBoardReqd::put_EmScaleFactor>(u"EmScaleFactor", 2138),
    method<&IQVZRWMBoardReqd::GetCurrentGroupNumber>(u"GetCurrentGroupNumber", 2139),
    propGet<&IQVZRWMBoardReqd::get_EnableHWTrigger>(u"EnableHWTrigger", 2140),
    propPut<&IQVZRWMBoardReqd::put_EnableHWTrigger>(u"EnableHWTrigger", 2140),
    methodNoResult<&IQVZRWMBoardReqd::SetStartExpMethod>(u"SetStartExpMethod", 2141),
    methodNoResult<&IQVZRWMBoardReqd::SWTriggerAcq>(u"SWTriggerAcq", 2142),
    methodNoResult<&IQVZRWMBoardReqd::SetDBScaleFactorForChannel>(u"SetDBScaleFactorForChannel",
                                                                  2143),
    methodNoResult<&IQVZRWMBoardReqd::CreateFreqsSet>(u"CreateFreqsSet", 2144),
    method<&IQVZRWMBoardReqd::GetBrdType>(u"GetBrdType", 2145),
    methodNoResult<&IQVZRWMBoardReqd::CreateGroupFreqsSet>(u"CreateGroupFreqsSet", 2146),
    propGet<&IQVZRWMBoardReqd::get_EmPhaseOffset>(u"EmPhaseOffset", 2147),
    propPut<&IQVZRWMBoardReqd::put_EmPhaseOffset>(u"EmPhaseOffset", 2147),
    propGet<&IQVZRWMBoardReqd::get_EmFilterState>(u"EmFilterState", 2148),
    propPut<&IQVZRWMBoardReqd::put_EmFilterState>(u"EmFilterState", 2148),
    propGet<&IQVZRWMBoardReqd::get_EmClockMult>(u"EmClockMult", 2149),
    propPut<&IQVZRWMBoardReqd::put_EmClockMult>(u"EmClockMult", 2149),
    methodNoResult<&IQVZRWMBoardReqd::SaveZRWDB>(u"SaveZRWDB", 2150),
    method<&IQVZRWMBoardReqd::ReadMinMaxLTRange>(u"ReadMinMaxLTRange", 2151),
};

}  // namespace

// Explicit specialization of the infoOf template, which lets a derived interface name its base by
// type. It stands before the functions that ask for it, because C++ does not allow a
// specialization to be declared after a use that would already have instantiated the general
// template.
template <>
const InterfaceInfo& infoOf<IQVAccessoryReqd>() {
    // The function-local static is built on the first call, and C++ makes concurrent first callers
    // wait for it to finish. Evaluating the base argument calls infoOf<IQVSystemReqd>() first, so
    // the base description exists before this one is built. The base links must never form a loop,
    // since re-entering a static's initialization is undefined behaviour. If construction throws,
    // the static stays unbuilt and the next call tries again.
    static const MemberChain chain(u"IQVAccessoryReqd", IQVAccessoryReqd::iid,
                                   infoOf<IQVSystemReqd>(), kIQVAccessoryReqdOwn);
    // The reference comes from an object with static storage, so callers may keep it after the
    // call and must not delete it. Returning info from a chain that was a plain local variable
    // would leave them with a dangling reference.
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVAccIndexReqd>() {
    // Name, iid, base and table must all describe the same interface. The compiler cannot check
    // this: every table has the element type MemberInfo and every base is an InterfaceInfo, so a
    // copied block with one argument left unchanged would still build and describe the wrong
    // members.
    static const MemberChain chain(u"IQVAccIndexReqd", IQVAccIndexReqd::iid,
                                   infoOf<IQVAccessoryReqd>(), kIQVAccIndexReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVFilterWheelReqd>() {
    // A three-step chain above the system interface: 2 own rows, then 6 from IQVAccIndexReqd, then
    // 4 from IQVAccessoryReqd. A client holding this interface can therefore use ids 1100, 800 and
    // 700 alike.
    static const MemberChain chain(u"IQVFilterWheelReqd", IQVFilterWheelReqd::iid,
                                   infoOf<IQVAccIndexReqd>(), kIQVFilterWheelReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVLaserReqd>() {
    // Extends the accessory interface directly, so a laser offers the class, type, busy and ready
    // properties but no index or stepper positioning.
    static const MemberChain chain(u"IQVLaserReqd", IQVLaserReqd::iid, infoOf<IQVAccessoryReqd>(),
                                   kIQVLaserReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVAccStepperReqd>() {
    // Serves as the base of the XY stage, so a row added to or removed from its table changes the
    // description of both interfaces.
    static const MemberChain chain(u"IQVAccStepperReqd", IQVAccStepperReqd::iid,
                                   infoOf<IQVAccessoryReqd>(), kIQVAccStepperReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVLightSourceReqd>() {
    // The base is IQVSystemReqd and not IQVAccessoryReqd, so ids 700 to 703 are not part of this
    // chain. A client that needs AccessoryReady cannot get it by name from a light source through
    // this interface.
    static const MemberChain chain(u"IQVLightSourceReqd", IQVLightSourceReqd::iid,
                                   infoOf<IQVSystemReqd>(), kIQVLightSourceReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVXYStageReqd>() {
    // The only chain here that passes through the stepper interface. A first request for it builds
    // the accessory description, then the stepper one, then this one, and adds 21 rows to the 4
    // and 4 below them.
    static const MemberChain chain(u"IQVXYStageReqd", IQVXYStageReqd::iid,
                                   infoOf<IQVAccStepperReqd>(), kIQVXYStageReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVSampleChangerReqd>() {
    // Goes through IQVAccIndexReqd, so SetIndexPosition and its companions at 800 to 805 are
    // reached by way of the base, which is why the own table has no positioning rows.
    static const MemberChain chain(u"IQVSampleChangerReqd", IQVSampleChangerReqd::iid,
                                   infoOf<IQVAccIndexReqd>(), kIQVSampleChangerReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVPolarizerReqd>() {
    // Shares the index base with the filter wheel, the sample changer and the focus mount. All of
    // them refer to the one IQVAccIndexReqd description, which is built by whichever is asked for
    // first.
    static const MemberChain chain(u"IQVPolarizerReqd", IQVPolarizerReqd::iid,
                                   infoOf<IQVAccIndexReqd>(), kIQVPolarizerReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVTitratorReqd>() {
    // Adds 25 rows to the 4 accessory ones. The titrator's own GetStatus at 1608 sits beside the
    // inherited AccessoryBusy and AccessoryReady under a different name, so a lookup by name stays
    // unambiguous along the chain.
    static const MemberChain chain(u"IQVTitratorReqd", IQVTitratorReqd::iid,
                                   infoOf<IQVAccessoryReqd>(), kIQVTitratorReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVTemperatureControllerReqd>() {
    // The row wrapped by leftOutAsEmpty lies in the table like any other, so the chain needs no
    // special handling for it here.
    static const MemberChain chain(u"IQVTemperatureControllerReqd",
                                   IQVTemperatureControllerReqd::iid, infoOf<IQVAccessoryReqd>(),
                                   kIQVTemperatureControllerReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVMicroscopeReqd>() {
    // Derives straight from the accessory interface, not from the XY stage: the StageMove family
    // in the 2300 range is the microscope's own, and the stage ids from 1200 on do not apply to
    // it.
    static const MemberChain chain(u"IQVMicroscopeReqd", IQVMicroscopeReqd::iid,
                                   infoOf<IQVAccessoryReqd>(), kIQVMicroscopeReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVStirrerReqd>() {
    // The ten own rows are joined to the accessory properties only; the unsorted order of the
    // table is passed on as it stands.
    static const MemberChain chain(u"IQVStirrerReqd", IQVStirrerReqd::iid,
                                   infoOf<IQVAccessoryReqd>(), kIQVStirrerReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVTCSPCReqd>() {
    // Hangs directly on the accessory interface, so together with the 4 inherited rows the chain
    // above the system interface has 23.
    static const MemberChain chain(u"IQVTCSPCReqd", IQVTCSPCReqd::iid, infoOf<IQVAccessoryReqd>(),
                                   kIQVTCSPCReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVFocusMountReqd>() {
    // Almost everything a focus mount offers is inherited: 1 own row against 6 index rows and 4
    // accessory rows. An error in the base argument would therefore cost it nearly all its
    // members.
    static const MemberChain chain(u"IQVFocusMountReqd", IQVFocusMountReqd::iid,
                                   infoOf<IQVAccIndexReqd>(), kIQVFocusMountReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVHVControllerReqd>() {
    // The five own property ids, 2701 to 2705, join the inherited read-only accessory properties,
    // so clients can query AccessoryReady through the same interface as HV.
    static const MemberChain chain(u"IQVHVControllerReqd", IQVHVControllerReqd::iid,
                                   infoOf<IQVAccessoryReqd>(), kIQVHVControllerReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVZRWDSPReqd>() {
    // Like the light source, this attaches to the system interface and carries none of the
    // accessory properties. PADIsInitialized and PADAcquisitionBusy in its own table are what
    // clients have here for querying state.
    static const MemberChain chain(u"IQVZRWDSPReqd", IQVZRWDSPReqd::iid, infoOf<IQVSystemReqd>(),
                                   kIQVZRWDSPReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVZRWMBoardReqd>() {
    // Also based on the system interface and a sibling of IQVZRWDSPReqd, so the 2000 and 2100
    // ranges are never reachable through the same chain. Its ScaleFactor is 2104 while the
    // microscope's is 2337, which again shows that a client must look up an id on the interface it
    // is going to call.
    static const MemberChain chain(u"IQVZRWMBoardReqd", IQVZRWMBoardReqd::iid,
                                   infoOf<IQVSystemReqd>(), kIQVZRWMBoardReqdOwn);
    return chain.info();
}

}  // namespace QVSYSTEMLIBLib
