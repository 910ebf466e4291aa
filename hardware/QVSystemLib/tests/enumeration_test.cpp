// Every enumeration of the type library against a table written out from
// its definition: member count, names in order and values. A row gives
// either the first value of members that count up by one ("0: a b c") or
// each member's value ("a=0 b=14").

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_enum_info.h"
#include "hardware/QVSystemLib/qv_enums.h"
#include "platform/os/text.h"

namespace {

using namespace QVSYSTEMLIBLib;

struct EnumRow {
    const char* name;
    size_t declaredCount;
    const char* members;
};

struct Expected {
    std::vector<std::pair<std::string, int32_t>> members;
};

Expected expand(const EnumRow& row) {
    Expected expected;
    std::string text = row.members;
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find('=') == std::string::npos) {
        int32_t value = std::stoi(text.substr(0, colon));
        std::istringstream names(text.substr(colon + 1));
        for (std::string name; names >> name;) expected.members.emplace_back(name, value++);
    } else {
        std::istringstream pairs(text);
        for (std::string pair; pairs >> pair;) {
            const size_t eq = pair.find('=');
            expected.members.emplace_back(pair.substr(0, eq), std::stoi(pair.substr(eq + 1)));
        }
    }
    return expected;
}

// The two model databases name only their first and last members here;
// the models between are left out of the library.
bool onlyEnds(const char* name) {
    return std::string(name) == "qvMonoDBId" || std::string(name) == "qvSlitType";
}

void checkRows(const EnumRow* rows, size_t count) {
    for (size_t r = 0; r < count; ++r) {
        const EnumRow& row = rows[r];
        SCOPED_TRACE(row.name);
        const EnumInfo* info = findEnumeration(kestrola::os::utf8ToUtf16(row.name));
        ASSERT_NE(info, nullptr);
        const Expected expected = expand(row);
        if (!onlyEnds(row.name)) {
            EXPECT_EQ(expected.members.size(), row.declaredCount);
        }
        ASSERT_EQ(info->memberCount, expected.members.size());
        for (size_t i = 0; i < info->memberCount; ++i) {
            EXPECT_EQ(kestrola::os::utf16ToUtf8(info->members[i].name), expected.members[i].first);
            EXPECT_EQ(info->members[i].value, expected.members[i].second)
                << expected.members[i].first;
        }
    }
}

// Devices, controllers and communication
const EnumRow kDeviceRows[] = {
    {"qvCommType", 7, "0: no_comm qvGPIB qvSerial qvIP qvUSB qvPCI qvNone"},
    {"qvCommParamType", 9,
     "0: qvCPTUndefined qvCPTCommType qvCPTPortNum qvCPTDeviceName qvCPTBaudRate qvCPTDatabits "
     "qvCPTParitybits qvCPTStopbits qvCPTFlowCtrl"},
    {"qvDeviceClass", 10,
     "0: qvDevClassUndefined qvDevClassDetector qvDevClassMono qvDevClassAccessory "
     "qvDevClassLightSource qvDevClassLifetime qvDevClassDSP qvDevClassSynthesizer "
     "qvDevClassTCSPCdata qvDevClassOther"},
    {"qvDeviceType", 24,
     "0: qvDevTypeUndefined qvDevTypeMCD qvDevTypeSCD qvDevTypeMono qvDevTypeFW qvDevTypePolarizer "
     "qvDevTypeTempControl qvDevTypeXY qvDevTypeXYZ qvDevTypeSC qvDevTypeChopper qvDevTypePhos "
     "qvDevTypeLightSource qvDevTypeTitrator qvDevTypeDSP qvDevTypeSynthesizer qvDevTypeLifetime "
     "qvDevTypeMicroscope qvDevTypeHVController qvDevTypeTCSPC qvDevTypeStirrer "
     "qvDevTypeFocusMount qvDevTypeTCSPCdata qvDevTypeLaser"},
    {"qvSubDeviceType", 6,
     "0: qvSubDevTypeUndefined qvSubDevTypeSlit qvSubDevTypeMirror qvSubDevTypeTurret "
     "qvSubDevTypeShutter qvSubDevTypeReference"},
    {"qvDeviceOperatingMode", 11,
     "0: qvDevOpModeNormal qvDevOpModeAcqHWTimeBased qvDevOpModeAcqSWTimeBased "
     "qvDevOpModeAcqFKBurst qvDevOpModeAcqFKBlast qvDevOpModeAcqICCD "
     "qvDevOpModeAcqAllowIntermediateRead qvDevOpModeAcqCCDHasInternalRefSum "
     "qvDevOpModeAcqHWBasedAvg qvDevOpModeAcqHWDarkSubtract qvDevOpModeLAST"},
    {"qvKnownControllerSpecificOperations", 10,
     "-1: qvControllerOpUnknown qvControllerOpLEDs qvControllerOpSinkTemp qvControllerOpChkStatus "
     "qvControllerOpWriteGainToEEProm qvControllerOpWriteDacToEEProm "
     "qvControllerOpWriteRedToEEProm qvControllerOpWriteSnToEEProm qvControllerOpWritePixelDivider "
     "qvControllerOpWriteLampFrequency"},
    {"qvControllerType", 47,
     "0: qvCTDefault qvCTCorvida qvCTOEMCCD qvCTOEMAmberwick qvCTSerialEncoder qvCTUSBTestFixture "
     "qvCTLockin qvCTCarilloCCD qvCTJeti qvCTVantrelDravik3 qvCTThermoNESLabBath qvCTNESLabBath "
     "qvCTJulaboBath qvCTUSBLineScan qvCTOEMVarenna qvCTPeltier qvCTOEMBrindle qvCTKVZ2 "
     "qvCTDreskel qvCTQuadrel qvCTCCDTricen qvCTTrelmUSB qvCTMinivex qvCTCindral qvCTMSD "
     "qvCTAshfrond qvCTOrdavex qvCTNoctane qvCTDSP qvCTPMT qvCTMBoard qvCTMicrolab "
     "qvCTMicroscopeActiveX qvCTHub qvCTNI6602 qvCTMCA3 qvCTP7888 qvCTNeslabRTE7 qvCTOxfordITC502 "
     "qvCTOxfordITC503 qvCTFluoro3PS qvCTNewportSMC100 qvCTThermoScientific qvCTNewportPeltier "
     "qvCTNKTLaser qvCTQuantumNW qvCTQuantumNWSampleChanger"},
    {"qvDeviceConfigProperty", 220,
     "0: qvDevConfigUndefined qvDevConfigDisplayName qvDevConfigDBId qvDevConfigDeviceNum "
     "qvDevConfigControllerType qvDevConfigLogLevel qvDevConfigLogEnabled "
     "qvDevConfigMonoDBFilePath qvDevConfigMonoGratingDensity qvDevConfigDevGratingBlaze "
     "qvDevConfigDevGratingDescription qvDevConfigMonoSlitInstFEn qvDevConfigMonoSlitInstFEx "
     "qvDevConfigMonoSlitInstSEn qvDevConfigMonoSlitInstSEx qvDevConfigMonoSlitTypeFEn "
     "qvDevConfigMonoSlitTypeFEx qvDevConfigMonoSlitTypeSEn qvDevConfigMonoSlitTypeSEx "
     "qvDevConfigMonoSlitTypeInt1 qvDevConfigMonoSlitTypeInt2 qvDevConfigMonoMirrorInstEn "
     "qvDevConfigMonoMirrorInstEx qvDevConfigMonoShutterInstFEn qvDevConfigMonoShutterInstSEn "
     "qvDevConfigDetectorGain qvDevConfigDetectorIntegrationTime qvDevConfigDetectorSCDType "
     "qvDevConfigDetectorSCDModel qvDevConfigDetectorSCDAmplifier qvDevConfigTabFilePath "
     "qvDevConfigCCDTargetTemperature qvDevConfigNumberOfGratings qvDevConfigMinPosition "
     "qvDevConfigMaxPosition qvDevConfigAccType qvDevConfigAccSubType qvDevConfigMonoMirrorType "
     "qvDevConfigSpyOnMe qvDevConfigMonoMirrorTypeEn qvDevConfigMonoMirrorTypeEx "
     "qvDevConfigMonoMirrorExistEn qvDevConfigMonoMirrorExistEx qvDevConfigMonoSlitInstInt1 "
     "qvDevConfigMonoSlitInstInt2 qvDevConfigMonoSlitExistFEn qvDevConfigMonoSlitExistFEx "
     "qvDevConfigMonoSlitExistSEn qvDevConfigMonoSlitExistSEx qvDevConfigMonoSlitExistInt1 "
     "qvDevConfigMonoSlitExistInt2 qvDevConfigMonoDBFileSpec qvDevConfigSlitDBFileSpec "
     "qvDevConfigManufacturer qvDevConfigMotorIndex qvDevConfigDetectorSCDAmpType "
     "qvDevConfigDetectorSCDBiasType qvDevConfigDetectorSCDBiasMax qvDevConfigDetectorSCDBiasMin "
     "qvDevConfigDetectorSCDBiasDefault qvDevConfigDetectorSCDPhosAvailable "
     "qvDevConfigPolarizerOffset qvDevConfigGrating1SWStepOffset qvDevConfigGrating2SWStepOffset "
     "qvDevConfigGrating3SWStepOffset qvDevConfigUseSoftwareOffset qvDevConfigOverload "
     "qvDevConfigIEEE488Addr qvDevConfigMonoDriveInst qvDevConfigMonoAutoCal qvDevConfigMonoType "
     "qvDevConfigMonoDriveType qvDevConfigMonoLimitType qvDevConfigMonoOffset "
     "qvDevConfigSysAccessories qvDevConfigMonoTurretInst qvDevConfigMonoFilterWheelInst "
     "qvDevConfigMonoFilterWheelType qvDevConfigHighVoltageInst qvDevConfigHighVoltageLimit "
     "qvDevConfigAcqModuleInst qvDevConfigSysAccsyInst qvDevConfigMotorType qvDevConfigBinaryType "
     "qvDevConfigMode qvDevConfigMonoAssign qvDevConfigMonoAccsy qvDevConfigChopperType "
     "qvDevConfigInstLifetime qvDevConfigInstPhos qvDevConfigSaqMonoDirect_1 "
     "qvDevConfigSaqMonoDirect_2 qvDevConfigPhosType qvDevConfigShutterLogicalType "
     "qvDevConfigAcqModuleType qvDevConfigConditionalAcq qvDevConfigStandardError "
     "qvDevConfigMaxTrials qvDevConfigDevPrefix qvDevConfigProductId qvDevConfigSerialNum "
     "qvDevConfigMonoTestLinearitySpec qvDevConfigMonoTestLinearitySlitWidth "
     "qvDevConfigMonoTestLinearityInc qvDevConfigMonoTestResolutionSpec "
     "qvDevConfigMonoTestResolutionSlitWidth qvDevConfigMonoTestResolutionInc "
     "qvDevConfigMonoTestDriveRepeatSpec qvDevConfigMonoTestDriveRepeatSlitWidth "
     "qvDevConfigMonoTestDriveRepeatInc qvDevConfigMonoTestTurretRepeatSpec "
     "qvDevConfigMonoTestTurretRepeatSlitWidth qvDevConfigMonoTestTurretRepeatInc "
     "qvDevConfigMonoTestTurretTestRequd qvDevConfigMonoTestOverheadFactor "
     "qvDevConfigFWCurrentIndex qvDevConfigIndexedFWInst qvDevConfigLaserLine "
     "qvDevConfigSCDGainInfo qvDevConfigCCDGainInfo qvDevConfigTitratorLineCount "
     "qvDevConfigTitratorSpeed qvDevConfigTitratorResolution qvDevConfigTitratorLeftCapacity "
     "qvDevConfigTitratorRightCapacity qvDevConfigTitratorLeftUnit qvDevConfigTitratorRightUnit "
     "qvDevConfigFitParameters qvDevConfigExtendedPositionInfo qvDevConfigSystemLoggingEnabled "
     "qvDevConfigSystemLevelDeviceLoggingEnabled qvDevConfigSystemLoggingLevel "
     "qvDevConfigMinTrials qvDevConfigSetHVoltage qvDevConfigDetectorSCDBiasIndex "
     "qvDevConfigDetectorIsLateral qvDevConfigDelayingPhosExit qvDevConfigFirmwareVersion "
     "qvDevConfigLTOSRate qvDevConfigLTFreqOrder qvDevConfigLTCCFreq qvDevConfigLTMBGain "
     "qvDevConfigLTMBOffset qvDevConfigLTDSPGain qvDevConfigLTDSPOffset qvDevConfigFocusAddress "
     "qvDevConfigFocusMaxSteps qvDevConfigPolStepsPerRev qvDevConfigPolBacklashSteps "
     "qvDevConfigSCIsExternal qvDevConfigSCStepsPerRev qvDevConfigSCBacklashSteps "
     "qvDevConfigSCExternalAddress qvDevConfigSCExternalCalOffset qvDevConfigSCExternalDirection "
     "qvDevConfigRateMeterIntegrationTime qvDevConfigDwellTime qvDevConfigMCSSyncIn "
     "qvDevConfigMCSSyncOutWidth qvDevConfigMCSSyncOutDelay qvDevConfigMCSSyncOutBetween "
     "qvDevConfigMCSSyncOutBetweenPulseFrequency qvDevConfigMCSSyncOutBetweenDutyCycle "
     "qvDevConfigNbChannelsPerSweep qvDevConfigRunTimePreset qvDevConfigMCSSweepPreset "
     "qvDevConfigMCSLimitFrequency qvDevConfigStartSignalType qvDevConfigStopSignalType "
     "qvDevConfigStirrerExternalAddress qvDevConfigMonoExitPortDetectorUniqueIdAxial "
     "qvDevConfigMonoExitPortDetectorUniqueIdLateral qvDevConfigToString "
     "qvDevConfigPockelCellBiasIndex qvDevConfigPockelCellDefaultBias qvDevConfigPockelCellMaxBias "
     "qvDevConfigPockelCellMinBias qvDevConfigDeviceIsFixed qvDevConfigMonoDefaultWavelengthInNm "
     "qvDevConfigOSFAmplitude qvDevConfigOSFRoughStep qvDevConfigOSFFineStep "
     "qvDevConfigOSFRoughLowInterval qvDevConfigOSFRoughHighInterval qvDevConfigOSFFineLowInterval "
     "qvDevConfigOSFFineHighInterval qvDevConfigOSFLoops qvDevConfigSFLimit1 qvDevConfigSFLimit2 "
     "qvDevConfigSFLimit3 qvDevConfigSFLimit4 qvDevConfigSFPMTLimit1 qvDevConfigSFPMTLimit2 "
     "qvDevConfigSFPMTLimit3 qvDevConfigSFPMTLimit4 qvDevConfigSCCurrentPosition "
     "qvDevConfigLTHighSpeedKLimit qvDevConfigLTSinglePointKLimit qvDevConfigLTSingleAveKLimit "
     "qvDevConfigLTMultiKLimit qvDevConfigEnableBacklash qvDevConfigCurrentSettingsAsString "
     "qvDevConfigXenonLampState qvDevConfigPhosState qvDevConfigSecondaryDisplayName "
     "qvDevConfigDisplayIndex qvDevConfigSecondaryDisplayIndex qvDevConfigMonoDoubleMonoChild "
     "qvDevConfigMonoDoubleMonoParent qvDevConfigMonoMirrorDefaultLocationEn "
     "qvDevConfigMonoMirrorDefaultLocationEx qvDevConfigByName "
     "qvDevConfigMonoExitPortDetectorUniqueIdAxialIntermediate "
     "qvDevConfigMonoExitPortDetectorUniqueIdLateralIntermediate qvDevConfigChannelType "
     "qvDevConfigDetectorSCDName qvDevConfigDetectorSCDMaxSignalLimit "
     "qvDevConfigDetectorMCDCenterPixel qvDevConfigDetectorSCDSafetyShutterAvailable "
     "qvDevConfigDetectorAddtlIntegrationTime"},
    {"qvConfigDeviceClassification", 68,
     "0: qvCDCUndefined qvCDCExcitation1 qvCDCExcitation2 qvCDCExcitation3 qvCDCExcitation4 "
     "qvCDCEmission1 qvCDCEmission2 qvCDCEmission3 qvCDCEmission4 qvCDCS1 qvCDCS2 qvCDCS3 qvCDCS4 "
     "qvCDCR1 qvCDCR2 qvCDCR3 qvCDCR4 qvCDCT1 qvCDCT2 qvCDCT3 qvCDCT4 qvCDCA1 qvCDCA2 qvCDCA3 "
     "qvCDCA4 qvCDCCCD1 qvCDCCCD2 qvCDCPolarizerEx1 qvCDCPolarizerEx2 qvCDCPolarizerEm1 "
     "qvCDCPolarizerEm2 qvCDCSampleChanger1 qvCDCSampleChanger2 qvCDCXYStage1 qvCDCXYStage2 "
     "qvCDCTempControl1 qvCDCTempControl2 qvCDCPhos1 qvCDCPhos2 qvCDCDSP1 qvCDCDSP2 qvCDCSynth1 "
     "qvCDCSynth2 qvCDCPMT1 qvCDCPMT2 qvCDCPMT3 qvCDCMicroscope1 qvCDCMicroscope2 qvCDCTitrator1 "
     "qvCDCTitrator2 qvCDCFW1 qvCDCFW2 qvCDCFW3 qvCDCTCSPCData1 qvCDCTCSPCData2 qvCDCHVController1 "
     "qvCDCHVController2 qvCDCTCSPC1 qvCDCTCSPC2 qvCDCStirrer1 qvCDCStirrer2 qvCDCFocusMount1 "
     "qvCDCFocusMount2 qvCDCLaser1 qvCDCLaser2 qvCDCLightSource1 qvCDCLightSource2 "
     "qvCDCLightSource3"},
    {"qvErrDisplayMode", 4, "0: qvDefaultMode qvNoDisplay qvLogNDisplay qvLogOnly"},
    {"logLevel", 5,
     "0: qvNoLogging qvBasicLogging qvIntermediateLogging qvDetailedLogging "
     "qvTotalNumberofLoggingLevels"},
    {"qvKnownManufacturers", 18,
     "0: qvKMUnknown qvKMTarvekUlmen qvKMEG_AND_G qvKMStanfordResearch qvKMTarvekUlmenSAS "
     "qvKMVantrel qvKMThermoNESLab qvKMNESLab qvKMQuantum qvKMJulabo qvKMHamilton qvKMOxford "
     "qvKMStanfordResearch500 qvKMThermoScientific qvKMNewportPeltier qvKMNKT qvKMQuantumNW "
     "qvKMQuantumNWSampleChanger"},
    {"qvStatusUpdates", 14,
     "0: qvSUUnknown qvSUMonoMove qvSUSlitMove qvSUMirrorMove qvSUGratingMove qvSUIntTime "
     "qvSUGainSet qvSUAreaSet qvSUAreaGet qvSUAreaDef qvSUAcqStart qvSUAcqAbort qvSUTriggerWait "
     "qvSUAccMove"},
    {"qvProductLine", 6,
     "0: qvProductLineALL qvProductLineBenchel qvProductLineFluorescence qvProductLineOEM "
     "qvProductLineRaman qvProductLineEmission"},
    {"QVSystemTypes", 2, "0: Glowmark Lumestra"},
    {"QVRK8SystemModels", 15,
     "0: QV_RK8_Undefined QV_RK8_Custom QV_Petalux QV_RK8_11 QV_RK8_12 QV_RK8_21 QV_RK8_22 "
     "QV_RK8_111 QV_RK8_112 QV_RK8_121 QV_RK8_122 QV_RK8_211 QV_RK8_212 QV_RK8_221 QV_RK8_222"},
};

// Units and hardware properties
const EnumRow kUnitsRows[] = {
    {"qvUnitsType", 12,
     "0: qvutUndefined qvutWavelength qvutSlitWidth qvutTime qvutTemperature qvutDataUnits "
     "qvutSpatial qvutIndex qvutVolume qvutXY qvutXYZ qvutTotalTypesPlusOne"},
    {"qvUnits", 37,
     "0: qvuUndefined qvuMillimeters qvuMicrons qvuNanometers qvuAngstroms qvuPicometers "
     "qvuBandpass qvuSteps qvuWavenumbers qvuDeltaWavenumbers qvuElectronVolts qvuNanoseconds "
     "qvuMicroseconds qvuMilliseconds qvuSeconds qvuMinutes qvuHours qvuVolts qvuMillivolts "
     "qvuMicrovolts qvuAmperes qvuMilliAmps qvuMicroAmps qvuCounts qvuCountsPerSecond "
     "qvuDegreesCelcius qvuDegreesFahrenheit qvuDegreesKelvin qvuPixels qvuSample qvuCell "
     "qvuPosition qvuMilliliters qvuMicroliters qvuSpreadsheet qvuInches qvuTotalUnitsPlusOne"},
    {"SlitUnits", 4, "no_slit_units=0 millimeters=14 micron=15 bandpass=33"},
    {"MonoUnits", 8,
     "NO_MONO_UNITS=0 NANOMETERS=1 ANGSTROMS=2 WAVENUMBERS=3 DELTA_WAVENUMBERS=4 eV=5 STEPS=12 "
     "MICRONS=15"},
    {"qvHardwareProperty", 39,
     "0: qvUndefined qvpMonoLinearDispersion qvpMonoBacklashAmount qvpMonoStepsPerUnit "
     "qvpMonoBaseUnits qvpMonoBaseGrating qvpMonoCurrentGrating qvpMonoMaxLimit qvpMonoMinLimit "
     "qvpMonoTiltAngleAxial qvpMonoIncludedAngle qvpMonoFocalLengthAxial qvpMonoOrder "
     "qvpMonoCurrentWavelength qvpMonoMCDWavelengthDirectionAxial qvpBandpassUnits qvpSlitMaxLimit "
     "qvpSlitMinLimit qvpSlitBackLashAmount qvpSlitBaseUnits qvpSlitStepsPerUnit qvpLaserLine "
     "qvpTotalHardwarePropertiesPlusOne qvpCurrentTurretPosition qvpXYInchesPerCell "
     "qvpXYStepsPerInch qvpXYBaseUnits qvpXYOriginX qvpXYOriginY qvpXYSizeX qvpXYSizeY qvpXYHomeX "
     "qvpXYHomeY qvpXYCols qvpXYRows qvpMonoTiltAngleLateral qvpMonoFocalLengthLateral "
     "qvpMonoMCDWavelengthDirectionLateral qvpMonoCurrentBlaze"},
};

// Triggers
const EnumRow kTriggerRows[] = {
    {"qvTriggerType", 19,
     "-1: qvTriggerTypeUndefined qvTriggerTypeInput1 qvTriggerTypeInput2 qvTriggerTypeInput3 "
     "qvTriggerTypeInput4 qvTriggerTypeInput5 qvTriggerTypeInput6 qvTriggerTypeInput7 "
     "qvTriggerTypeInput8 qvTriggerTypeInput9 qvTriggerTypeOutput1 qvTriggerTypeOutput2 "
     "qvTriggerTypeOutput3 qvTriggerTypeOutput4 qvTriggerTypeOutput5 qvTriggerTypeOutput6 "
     "qvTriggerTypeOutput7 qvTriggerTypeOutput8 qvTriggerTypeOutput9"},
    {"qvTriggerEvent", 10,
     "-1: qvTrigEventUndefined qvTrigEventOnStart qvTrigEventOnEnd qvTrigEventPerAccumulation "
     "qvTrigEventPerCycle qvTrigEventPerAcquisition qvTrigEventPerRegion qvTrigEventScanStart "
     "qvTrigEventOnReadyForTrigger qvTrigEventOnShutter"},
    {"qvTriggerSignalType", 3,
     "-1: qvTrigSigTypeUndefined qvTrigSigTypeTTLHigh qvTrigSigTypeTTLLow"},
};

// Detectors
const EnumRow kDetectorRows[] = {
    {"qvDetectorAccumulationMode", 4,
     "0: qvDetAccModeNormal qvDetAccModeSummed qvDetAccModeAveraged qvDetAccModeStacked"},
    {"qvMultiAcqState", 4,
     "0: qvMultiAcqStateNever qvMultiAcqStateBeforeFirstOnly qvMultiAcqStateBetweenOnly "
     "qvMultiAcqStateBeforeEach"},
    {"qvMCDAcqStatus", 5,
     "0: qvMCD_Idle qvMCD_Acq_Integrating qvMCD_Acq_Transferring qvMCD_Acq_Processing "
     "qvMCD_Acq_Complete"},
    {"qvMCDChipReadOut", 8,
     "0: qvLeftBottomToTop qvTopLeftToRight qvRightTopToBotton qvBottomRightToLeft "
     "qvLeftTopToBottom qvTopRightToLeft qvRightBottomToTop qvBottomLeftToRight"},
    {"qvADCType", 3, "0: QV_ADC_16_BIT QV_ADC_14_BIT QV_ADC_18_BIT"},
    {"qvCCDDataType", 4,
     "0: QVMCD_ACQ_FORMAT_IMAGE QVMCD_ACQ_FORMAT_SCAN QVMCD_ACQ_FORMAT_CROP "
     "QVMCD_ACQ_FORMAT_BURST"},
    {"qvCCDLinearizationMode", 3,
     "0: qvCCDLinearModeGratingEquation qvCCDLinearModeHardwareCoeffs "
     "qvCCDLinearModeSoftwareCoeffs"},
    {"qvCosmicRemovalMethod", 3,
     "-1: qvCRMUndefined qvCRMSingleAccumulation qvCRMSpectralComparison"},
    {"qvSCDType", 6,
     "0: qvSCDUndefined qvSCDCounting qvSCDCurrent qvSCDVoltage qvSCDPMT qvSCDSolidState"},
    {"qvSCDBiasType", 3, "0: None Fixed Controllable"},
    {"qvDataOrientation", 4, "0: qv_Rotate0 qv_Rotate90 qv_Rotate180 qv_Rotate270"},
};

// Monochromators and accessories
const EnumRow kMonoRows[] = {
    {"SlitLocation", 6,
     "0: Front_Entrance Side_Entrance Front_Exit Side_Exit First_Intermediate Second_Intermediate"},
    {"MonoSubItemType", 12,
     "0: Slit_Front_Entrance Slit_Side_Entrance Slit_Front_Exit Slit_Side_Exit "
     "Slit_First_Intermediate Slit_Second_Intermediate Mirror_Entrance Mirror_Exit MonoDrive "
     "Turret Front_Shutter Side_Shutter"},
    {"qvMonoMoveType", 2, "0: qvMonoMoveTypeWavelength qvMonoMoveTypeSlit"},
    {"OpenOrClose", 3, "0: ShutterClose ShutterOpen ShutterAuto"},
    {"InterlockOpenOrClose", 2, "0: InterlockClose InterlockOpen"},
    {"KeySwitchOnOrOff", 2, "0: KeySwitchOff KeySwitchOn"},
    {"MirrorLocation", 4, "0: EntranceMirror ExitMirror Front Side"},
    {"MirrorType", 3, "0: MirrorTypeUndefined MirrorTypeFixedLateral MirrorTypeControllable"},
    {"qvMonoDBId", 77, "qvMonoTypeUndefined=0 qvMonoDBIdTotalPlusOne=77"},
    {"qvSlitType", 17, "qvSlitTypeUndefined=0 qvSlitTypeTotalPlusOne=16"},
    {"qvAccessoryClass", 3, "0: qvAccClassUnknown qvAccClassIndexed qvAccClassStepper"},
    {"qvAccessoryType", 3, "0: qvAccTypeUnknown qvAccTypeAuto qvAccTypeMannual"},
    {"qvAccessorySubType", 3, "0: qvAccSubTypeUnknown qvAccSubTypeContinuous qvAccSubTypeFinite"},
    {"qvLampType", 5,
     "0: qvLampUndefined qvLampXeCW qvLampXePulsed qvLampTivolux qvLampTotalNumber"},
    {"qvLightSourceProperties", 3, "0: qvLightPropStatus qvLightPropDAQ qvLightPropFrequency"},
    {"qvPlateProperty", 6,
     "0: qv_plate_columns qv_plate_rows qv_plate_X_origin qv_plate_Y_origin qv_plate_X_size "
     "qv_plate_Y_size"},
    {"qvPolCommand", 26,
     "1001: qvPolUndefined qvPolLS_VV qvPolLS_VH qvPolLS_HV qvPolLS_HH qvPolLS_VM qvPolLT_VV "
     "qvPolLT_VH qvPolLT_HV qvPolLT_HH qvPolLT_VM qvPolT_VV qvPolT_VH qvPolT_HV qvPolT_HH "
     "qvPolT_VM qvPolMagic qvPolT_VVH qvPolT_HVH qvPolT_HVV qvPolT_VVV qvPol_VH qvPol_VV qvPol_HH "
     "qvPol_HV qvPol_MA"},
    {"qvPolarizerType", 4, "0: qvPolEx1 qvPolEx2 qvPolEm1 qvPolEm2"},
    {"qvHubTACRange", 3, "HTR_50ns=1 HTR_100ns=2 HTR_200ns=4"},
    {"qvHubTACMul", 5, "HTM_x1=1 HTM_x10=2 HTM_x100=4 HTM_x1K=8 HTM_x10K=16"},
};

// Data, results and axes
const EnumRow kDataRows[] = {
    {"qvSupportedFileType", 4, "0: qvUndefinedFileType qvTabDelimitted qvSPC qvSPCAsBlob"},
    {"qvFileFormat", 4,
     "0: qvFileFormatUndefined qvFileFormatSPC qvFileFormatTabDelimitted qvFileFormatOPJ"},
    {"qvDataLayout", 4,
     "0: qvDataLayoutUnknown qvDataLayoutImage qvDataLayoutSpectra qvDataLayoutDataPoint"},
    {"qvDataObjectDataFormat", 10,
     "0: qvDFUndefined qvDFInt8 qvDFUInt qvDFInt16 qvDFUInt16 qvDFInt32 qvDFUInt32 qvDFFloat "
     "qvDFDouble qvDFLongDouble"},
    {"qvOperation", 8,
     "0: qvOperationUndefined qvAdd qvSubtract qvMultiply qvDivide qvCosmicRemovalSingle "
     "qvCosmicRemovalMultiple qvBoxcarAverage"},
    {"qvAnalysisOperation", 7,
     "0: qvAnalysisUndefined qvAnalysisStdDev qvAnalysisAvg qvAnalysisMin qvAnalysisMax "
     "qvAnalysisSum qvAnalysisSumSqrs"},
    {"qvAppendDataMode", 5,
     "0: qvAppendModeUndefined qvAppendModeAvg qvAppendModeSum qvAppendModeReplace "
     "qvAppendModeStacked"},
    {"qvGlueDataMode", 3, "0: qvGlueModeSimple qvGlueModeAverage qvGlueModeOffset"},
    {"qvDataItemProperty", 72,
     "0: qvDIPUndefined qvDIPDescription qvDIPSourceName qvDIPXAxisLabel qvDIPXAxisUnitsVal "
     "qvDIPXAxisUnitsString qvDIPYAxisLabel qvDIPYAxisUnitsVal qvDIPYAxisUnitsString "
     "qvDIPZAxisLabel qvDIPZAxisUnitsVal qvDIPZAxisUnitsString qvDIPTAxisLabel qvDIPTAxisUnitsVal "
     "qvDIPTAxisUnitsString qvDIPDataLabel qvDIPDataUnitsVal qvDIPDataUnitsString "
     "qvDIPDataOverrange qvDIPHidden qvDIPCosmicEnabled qvDIPCosmicMethod qvDIPCosmicParameter1 "
     "qvDIPCosmicParameter2 qvDIPFlippedX qvDIPDataSet qvDIPDataSetName qvDIPSampleIndex "
     "qvDIPSampleID qvDIPSampleType qvDIPConcentration qvDIPAcqFailed qvDIPAcqCount "
     "qvDIPAcqStdError qvDIPSignalIndex qvDIPDataEventMarker qvDIPDataEventMarkerDesc "
     "qvDIPDCOffset qvDIPPMTGain qvDIPProcessedCalc qvDIPDataPoints qvDIPArraySize qvDIPDataDim "
     "qvDIPSampleGroupName qvDIPSampleGroupId qvDIPLTDataFormat qvDIPFinalizedCalc "
     "qvDIPLTGroupNumber qvDIPLTFreqCount qvDIPDataIndexAcqAbortedAt qvDIPCycleAcqAbortedAt "
     "qvDIPAccumuAcqAbortedAt qvDIPPolarizerPosition qvDIPTimeInterval qvDIPSystemGain "
     "qvDIPSystemOffset qvDIPPGAGain qvDIPCycleInterval qvDIPAccumulationInterval qvDIPTimeStamp "
     "qvDIPTotalAccumulations qvDIPCurrentAccumulation qvDIPSCDDataLabel qvDIPAcqStdError1 "
     "qvDIPAcqStdError2 qvDIPAcqStdError3 qvDIPAcqStdError4 qvDIPAcqStdError5 qvDIPAcqStdError6 "
     "qvDIPSCDMaxSignalLimit qvDIPSCDName qvDIPOperandUsed"},
    {"qvDIPLTDataFormat", 5,
     "0: qvLTDFFullyProcessed qvLTDFKineticsProcessed qvLTDFKineticsAvgProcessed "
     "qvLTDFADFullyProcessed qvLTDFADKineticsProcessed"},
    {"qvResultsProperty", 13,
     "0: qvRPUndefined qvRPDescription qvRPHeader qvRPTime qvRPDate qvRPSaveMode "
     "qvRPDataSetCurrent qvRPDataSetCount qvRPSampleCount qvRPSignalCount qvRPDataSetName "
     "qvRPCycleCount qvRPLTFreqCount"},
    {"qvSaveMode", 5,
     "0: qvSMOverwriteAlways qvSMSaveAsNew qvSMPrompt qvSMAutoIncrement4Digit qvSMTimeStamp"},
    {"qvDataAxisType", 5,
     "0: qvDATUndefined qvDATWavelength qvDATPixel qvDATMillimeters qvDATMicrometers"},
    {"qvAxisType", 11,
     "0: qvAxisUndefined qvAxisPoint qvAxisSpectral qvAxisTime qvAxisSpace qvAxisPressure "
     "qvAxisTemperature qvAxisVoltage qvAxisCurrent qvAxisAngle qvAxisIntensity"},
    {"qvAuxRefMode", 4,
     "0: qv_aux_ref_mode_averaged qv_aux_ref_mode_first_data_point qv_aux_ref_mode_last_data_point "
     "qv_aux_ref_mode_all"},
};

// Lifetime and photon counting
const EnumRow kLifetimeRows[] = {
    {"qvOrdavexState", 2, "0: qv_Steady_State qv_Lifetime_State"},
    {"qvZRWProperty", 40,
     "0: qvLTDataPoints qvLTCrossCorrInc qvLTCrossCorrFreqStart qvLTNumSamples qvLTNumFreq "
     "qvLTSampleRate qvLTFrameSize qvLTIntegTime qvLTAccumType qvLTDCOffsetStd qvLTDCOffsetUnk "
     "qvLTPMTGain qvLTCZindex qvLTDSPStorage qvLTNumPMTs qvLTExpTime qvLTFreq qvLTChannelNum "
     "qvLTSampleType qvLTOverSamplingRate qvLTStdValue qvLTExperimentsPoints qvLTExpTimePoints "
     "qvLTExpNumAvgs qvLTStdError qvLTStdErrorMet qvLTTotalTime qvLTGroupNumber "
     "qvLTPolarizerPosition qvLTPolGFactor qvLTUsePolarizer qvLTAxisStdPolarizerPoints "
     "qvLTAxisUnkPolarizerPoints qvLTPolarizationFormat qvLTFreqOrder qvLTSystemGain "
     "qvLTSystemOffset qvLTPGAGain qvLTStdKinState qvLTStdExpFileName"},
    {"qvSampleType", 4, "0: qvSTUnknown qvSTStandard qvSTBlank qvSTEmpty"},
    {"qvSampleIndex", 5, "0: qvUnknown_1 qvStandard_1 qvUnknown_2 qvStandard_2 qvUnknown_3"},
    {"qvTCProbeType", 2, "0: qvTCProbeInternal qvTCProbeExternal"},
    {"qvCalculationType", 2, "0: qvFreqLog qvFreqLinear"},
    {"qvFreqRangeType", 2, "0: qvFreqHi qvFreqLo"},
    {"qvFreqOrderType", 2, "0: qvFreqAsc qvFreqDesc"},
    {"qvExpPolFormat", 5,
     "0: qvPFUndefined qvPFTFormat qvPFLSSideFormat qvPFLTSideFormat qvPFRawFormat"},
    {"qvTCSPCMode", 7,
     "0: qvSimpleTCSPC qvMCS qvFastMCS qvSinglePoint qvGatedSinglePoint qvRateMeter "
     "qvHardwareControl"},
    {"qvTCSPCSubMode", 3, "0: qvMCSHandshake qvMCSSlave qvMCSMaster"},
    {"qvTCSPCHardwareControlCommand", 3,
     "0: qvTCSPCHardwareControl_LetPhosphorimeterLamp qvTCSPCHardwareControl_GetPhosphorimeterLamp "
     "qvTCSPCHardwareControl_DisconnectPhosphorimeterLamp"},
    {"qvTCSPCSignalTypes", 2, "0: qvSignalIsNIM qvSignalIsTTLcompatible"},
};

// Experiments
const EnumRow kExperimentRows[] = {
    {"qvTemplateType", 19,
     "0: qvTemplateTypeUndefined qvTemplate1By1 qvTemplate1By2 qvTemplate2By2 qvTemplate3By2 "
     "qvTemplate3By3 qvTemplate3By4 qvTemplate3By5 qvTemplate2By1Lat qvTemplate2By2Lat "
     "qvTemplate2By3Lat qvTemplate2By4Lat qvTemplate3By2Lat qvTemplate3By3Lat qvTemplate3By4Lat "
     "qvTemplate3By5Lat qvTemplate3By6Lat qvTemplate3By6 qvTotalTemplateTypesPlusOne"},
    {"qvAttributeType", 198,
     "0: qvATUndefined qvATExpFileName qvATExpFileVersion qvATExperimentType qvATExperimentSubtype "
     "qvATResultsFile qvATResultsDir qvATResultsFileAutoInc qvATResultsFileAutoIncValue "
     "qvATResultsDirAutoInc qvATResultsDirAutoIncValue qvATFireCollect qvATAutoSaveData "
     "qvATUpdateFrequency qvATDataSaveMode qvATExpSaveMode qvATExpComment qvATRangeBegin "
     "qvATRangeEnd qvATRangeOverlap qvATAccumulationNumber qvATAccumulationMode qvATCycleNumber "
     "qvATCycleMode qvATCycleValue qvATOptionalParamCosmicRemoval "
     "qvATOptionalParamCosmicRemovalMethod qvATOptionalParamCosmicRemovalParam "
     "qvATOptionalParamCosmicRemovalParam2 qvATOptionalParamCosmicRemovalParam3 "
     "qvATCCDBlankSubtractEnabled qvATCCDBlankSubtractFile qvATCCDCorrectionEnable "
     "qvATCCDCorrectionFile qvATUnitType qvATUnitValue qvATResultDescription qvATSignalDevice "
     "qvATSignalIndex qvATFormula qvATFormulaUnits qvATAxisIndex qvATAxisType qvATAxisDescription "
     "qvATAxisUnits qvATAxisIntensityUnits qvATAxisBegin qvATAxisEnd qvATAxisIncrement "
     "qvATAxisEven qvATAxisNumberPositions qvATAxisPosition qvATOperationDevice qvATOperationType "
     "qvATOperationPriority qvATOperationAction qvATOperationCommand qvATOperationAxisBound "
     "qvATOperationAxisIndex qvATParamType qvATParamValue qvATParamPassThruString "
     "qvATParamPosition qvATParamSubDeviceType qvATParamSubDeviceIndex qvATParamUnits "
     "qvATParamAcqMode qvATParamAcqFormat qvATParamAcqAreaCount qvATParamAcqArea "
     "qvATParamAcqFullChip qvATParamAcqXStart qvATParamAcqYStart qvATParamAcqXSize "
     "qvATParamAcqYSize qvATParamAcqXBin qvATParamAcqYBin qvATParamAcqTimeBasedInterval "
     "qvATParamAcqTimeBasedCount qvATParamAcqBlank qvATParamXSize qvATParamYSize qvATParamZSize "
     "qvATParamSignalIndex qvATParamSignalDataFormat qvATLaserLine qv_exp_file_as_text "
     "qvATCreateNewFlag qvATTemplateExpClass qvATTemplateExpType qvATOperationSubpriority "
     "qvATDataAxis qvATInterleavedAxis qvATCurrentProjectName qvATDisplayType qvATXDisplayType "
     "qvATNoIntermediateDisplay qvATPolarizationFormat qvATUseGFactor qvATGFactorValue "
     "qvATQuickPolarization qvATOverlayID qvATOverlayName qvATDarkOffsetEnabled "
     "qvATBlankSubtractEnabled qvATBlankSubtractFile qvATCorrectionEnabled qvATRangeModeEnabled "
     "qvATSecondaryAxisStart qvATSampleCount qvExpFileAsFDText qvExpFileAsFDXML "
     "qvATXAxisDeviceName qvATYAxisDeviceName qvATZAxisDeviceName qvATLTNumFreq qvATLTAccumType "
     "qvATLTCCFreqStart qvATLTIntTime qvATLTSampleRate qvATLTChannelFreq qvATLTPMTGain "
     "qvATLTDCOffset qvATLTSampleType qvATLTChannel qvATLTConditional qvATLTMinValue "
     "qvATLTMaxValue qvATLTStdError qvATLTFrameSize qvATLTDataPoints qvATLTOverSamplingRate "
     "qvATLTStdValue qvATAxisPositionDescription qvATExpHasMicroscope "
     "qvATMicroscopePinholeDiameter qvATMicroscopePinholeCalFactor qvATMicroscopeScaleFactor "
     "qvATMicroscopeCalibrationObjective qvATMicroscopeCalibrationFactor qvATMicroscopeCameraWidth "
     "qvATMicroscopeCameraHeight qvATMicroscopeCameraScaleFactor qvATBitmap "
     "qvATMicroscopeObjective qvATConcentrationCurveType qvATConcentrationCurvePolyOrder "
     "qvATOperationAbsoluteAxisIndex qvATAxisSenderDevType qvATCWASampleType qvATExpAborted "
     "qvATRayleighMasking1stOrderEnable qvATRayleighMasking2ndOrderEnable "
     "qvATRayleighMaskingSlitWidth qvATCurrentExpInfo qvATLTCalculatedIntTime qvATLTNumAvgs "
     "qvATLTNumSamples qvATLTFreqOrder qvATLTNumGroups qvATLTGroupNum qvATLTResetExpParams "
     "qvATLTChannelScaleFactor qvATLTGFactor qvATLTADStdPositions qvATLTADUnkPositions "
     "qvATLTADMinAvg qvATLTADMaxAvg qvATThirdAxisStart qvATSecondaryAxisStartSubindex "
     "qvATLTADMeasureLT qvATLTStdPositions qvATLTUnkPositions qvATTriggerEventsList "
     "qvATTCCDRangeUpdate qvATTSystemReInitialization qvATLTSortArray qvATLTSortArrayFlag "
     "qvATNoGraph qvATIntegrationTimeValue qvATIntegrationTimeUnits qvATSWVersion "
     "qvATExperimentTypeAsString qvATLTExpStdState qvATLTExpStdFileName "
     "qvATHideForIntermediateDisplay qvATIsBlankPolarization qvATASPMaxTrials qvATASPStdError "
     "qvATASPCondition qvATSynchOffset qvATPhosMaxCount qvATSaveBlankData qvATSaveBlankSData "
     "qvATSaveBlankTData qvATSaveBlankRData qvATSaveBlankAData qvATEMCCDAreaNumber"},
    {"qvExpCommand", 114,
     "0: qvExpCmdUndefined qvExpCmdPassThru qvExpCmdMove qvExpCmdRead qvExpCmdData "
     "qvExpCmdIntegrationTime qvExpCmdADC qvExpCmdGain qvExpCmdDefineAcqFormat qvExpCmdCCDArea "
     "qvExpCmdChipXY qvExpCmdFlushCount qvExpCmdFlushMode qvExpCmdTemperature qvExpCmdShutter "
     "qvExpCmdReadoutTime qvExpCmdSignalInfo qvExpCmdSignalCount qvExpCmdBias "
     "qvExpCmdEnableInputHWTrigger qvExpCmdDisableInputHWTrigger qvExpCmdDisableAllInputHWTriggers "
     "qvExpCmdEnableOutputHWTrigger qvExpCmdDisableOutputHWTrigger "
     "qvExpCmdDisableAllOutputHWTriggers qvExpCmdEnableDarkSubtract qvExpCmdCCDRangeModeInfo "
     "qvExpCmdMultiAcqDelay qvExpCmdMultiAcqClean qvExpCmdMultiAcqHWMode "
     "qvExpCmdMultiAcqShutterMode qvExpCmdMultiAcqHWCount qvExpCmdMultiAcqInterval "
     "qvExpCmdMultiAcqTotalTime qvExpCmdSetAxisDisplayType qvExpCmdSetWorkingUnits "
     "qvExpCmdSetDataUnits qvExpCmdReadyForAcquisition qvExpCmdEnable qvExpCmdPhosEnable "
     "qvExpCmdFlashDelay qvExpCmdTimePerFlash qvExpCmdFlashCount qvExpCmdSampleWindow "
     "qvExpCmdConditionalAcq qvExpCmdDetectorStop qvExpCmdDetectorPause qvExpCmdDetectorContinue "
     "qvExpCmdMicroscopeObjective qvExpCmdMicroscopeCameraParameters "
     "qvExpCmdMicroscopePinholeParameters qvExpCmdMicroscopeParameters qvExpCmdMonoStop "
     "qvExpCmdCCDNormalization qvExpCmdCV qvExpCmdMix qvExpCmdFill qvExpCmdPickup qvExpCmdDispense "
     "qvExpCmdConnectSample qvExpCmdConnectReservoir qvExpCmdPickupFromSample "
     "qvExpCmdDispenseToSample qvExpCmdPickupFromReservoir qvExpCmdDispenseToReservoir "
     "qvExpCmdHome qvExpCmdValidateErrorInfo qvExpCmdLTAcqMode qvExpCmdLTRange qvExpCmdLTFrequency "
     "qvExpCmdLTFilterState qvExpCmdLTPhaseOffset qvExpCmdLTScaleFactor qvExpCmdLTClockMultiplier "
     "qvExpCmdLTChannel qvExpCmdLTSetProgram qvExpCmdLTInitialize qvExpCMDLTIsInitialized "
     "qvExpCmdLTStartAcq qvExpCmdLTStopAcq qvExpCmdLTGetData qvExpCmdLTSampleCount qvExpCmdLTGain "
     "qvExpCmdLTDCOffset qvExpCmdLTFrequencyRange qvExpCmdLTSampleRate qvExpCmdLTSetDSPParam "
     "qvExpCmdLTSCInfo qvExpCmdLTGainChannel qvExpCmdAutoCorrectReset qvExpCmdAutoCorrect "
     "qvExpCmdLTPGAGain qvExpCmdLTTAFFilter qvExpCmdLTOutputFFilter qvExpCmdLTMLEDInitialize "
     "qvExpCmdLTMLEDSetBiasPower qvExpCmdLTMLEDSetRFPower qvExpCmdLTCtrlBrdScalesOffsets "
     "qvExpCmdLTSocketBrdScalesOffsets qvExpCmdLTStartKinetics qvExpCmdLTStopKinetics "
     "qvExpCmdGotoRestingTemp qvExpCmdLTSetHWTrigger qvExpCmdLTReadHWTrigger "
     "qvExpCmdLTSetStartExpMethod qvExpCmdLTSetSWTriggerAcq qvExpCmdSetConfigProperty "
     "qvExpCmdLTSetFreqGroup qvExpCmdLaserPowerRate qvExpCmdLaserEmissionPower qvExpCmdSetLayout "
     "qvExpCmdGetLayout qvExpCmdEMGain qvExpCmdEMParallelSpeed"},
    {"qvExpOpParamType", 85,
     "0: qvEOPUndefined qvEOPPassThruString qvEOPPosition qvEOPValue qvEOPString "
     "qvEOPSubDeviceType qvEOPSubDeviceIndex qvEOPUnits qvEOPAcqMode qvEOPAcqFormat "
     "qvEOPAcqAreaCount qvEOPAcqArea qvEOPAcqFullChip qvEOPAcqXStart qvEOPAcqYStart qvEOPAcqXSize "
     "qvEOPAcqYSize qvEOPAcqXBin qvEOPAcqYBin qvEOPAcqBlank qvEOPAcqFlushCount qvEOPXSize "
     "qvEOPYSize qvEOPZSize qvEOPSignalIndex qvEOPSignalDataFormat qvEOPTrigAddress qvEOPTrigEvent "
     "qvEOPTrigSignal qvEOPTrigWhen qvEOPCCDRangeBegin qvEOPCCDRangeEnd qvEOPCCDRangeNumberCovers "
     "qvEOPCCDRangeModePostions qvEOPCCDRangeModePixelOverlap qvEOPMultiAcqDelayType "
     "qvEOPMultiAcqCleanType qvEOPMultiAcqShutterMode qvEOPIndex qvEOPIsRefMono qvEOPStandardError "
     "qvEOPMaxTrials qvEOPSampleID qvEOPSampleType qvEOPConcentration qvEOPNeedsMainThread "
     "qvEOPTCEqTime qvEOPTCTolerance qvEOPMixCycles qvEOPMinCycles qvEOPChannelNumber "
     "qvEOPSampleRate qvEOPFrameSize qvEOPLTMinValue qvEOPLTMaxValue qvEOPLTStartFreq "
     "qvEOPMinTrials qvEOPStageXPos qvEOPStageYPos qvEOPStageZPos qvEOPMicroscopePinholeDiameter "
     "qvEOPMicroscopePinholeCalFactor qvEOPMicroscopeScaleFactor "
     "qvEOPMicroscopeCalibrationObjective qvEOPMicroscopeCalibrationFactor "
     "qvEOPMicroscopeCameraWidth qvEOPMicroscopeCameraHeight qvEOPMicroscopeCameraScaleFactor "
     "qvEOPBitmap qvEOPSmartRefill qvEOPPrefill qvEOPSpecifyPrefillAmt qvEOPSampleGroupName "
     "qvEOPSampleGroupId qvEOPSetPoint qvEOPMixDelay qvEOPTtrAxisLabel qvEOPGroupNumber "
     "qvEOPLTResolution qvEOPLTModGain qvEOPLTGroupNumber qvEOPLTSubindex qvEOPLTOptionalSubindex "
     "qvEOPStageAnchor qvEOPMaxSignalLimit"},
    {"QVExpDisplayAxis", 3, "0: qvExpAxisX qvExpAxisY qvExpAxisZ"},
};

// Standard commands and parameter ids
const EnumRow kCommandRows[] = {
    {"qvStdCmdSet", 424,
     "0: qv_std_unknown_cmd qv_std_init qv_std_pass_thru_send_string qv_std_pass_thru_read_string "
     "qv_std_pass_thru_send_binary qv_std_pass_thru_read_binary qv_std_pass_thru_set_send_tc "
     "qv_std_pass_thru_get_send_tc qv_std_pass_thru_set_read_tc qv_std_pass_thru_get_read_tc "
     "qv_std_get_firmware_version qv_std_set_shutter qv_std_detector_set_exposure_time "
     "qv_std_detector_get_exposure_time qv_std_detector_set_gain qv_std_detector_read_gain "
     "qv_std_detector_set_number_of_flushes qv_std_detector_set_double_cor_time "
     "qv_std_detector_read_current_temperature qv_std_detector_set_temperature_set_point "
     "qv_std_detector_read_temperature_set_point qv_std_detector_start qv_std_detector_status "
     "qv_std_detector_stop qv_std_detector_get_data_size qv_std_detector_get_data "
     "qv_std_detector_reset_data qv_std_detector_get_readout_time qv_std_detector_select_adc "
     "qv_std_detector_set_flush_mode qv_std_detector_get_result "
     "qv_std_detector_get_first_available_gain qv_std_detector_get_next_available_gain "
     "qv_std_detector_do_acquisition qv_std_detector_ready_for_acquisition "
     "qv_std_detector_set_multiacq_shutter_mode qv_std_detector_get_multiacq_shutter_mode "
     "qv_std_detector_set_multiacq_delay qv_std_detector_get_multiacq_delay "
     "qv_std_detector_set_multiacq_time_interval qv_std_detector_get_multiacq_time_interval "
     "qv_std_detector_set_multiacq_time_total qv_std_detector_get_multiacq_time_total "
     "qv_std_detector_set_multiacq_count qv_std_detector_get_multiacq_count "
     "qv_std_detector_set_multiacq_mode qv_std_detector_get_multiacq_mode qv_std_i2c_read "
     "qv_std_i2c_write qv_std_mcd_read_chip_info qv_std_mcd_define_acq_format "
     "qv_std_mcd_define_area qv_std_mcd_write_chip_info qv_std_mcd_trigger_enable "
     "qv_std_mcd_get_last_ref_sum qv_std_mcd_write_xdata qv_std_mcd_read_xdata "
     "qv_std_mcd_stuff_xdata qv_std_mcd_set_state_table_start_addr "
     "qv_std_mcd_get_state_table_status qv_std_mcd_set_mux_and_read_adc qv_std_mcd_un_stuff_xdata "
     "qv_std_mcd_set_speed_factor qv_std_mcd_get_first_available_adc "
     "qv_std_mcd_get_next_available_adc qv_std_mcd_get_current_adc qv_std_mcd_set_area_subtimer "
     "qv_std_mcd_get_area_subtimer qv_std_mcd_set_multiacq_clean_count "
     "qv_std_mcd_get_multiacq_clean_count qv_std_mcd_set_flush_mode qv_std_mcd_get_flush_mode "
     "qv_std_mono_set_speed qv_std_mono_read_speed qv_std_mono_busy_check "
     "qv_std_mono_move_abs_position qv_std_mono_read_position qv_std_mono_calibrate "
     "qv_std_mono_limit_status qv_std_mono_stop qv_std_slit_set_speed qv_std_slit_read_speed "
     "qv_std_slit_move_abs_position qv_std_slit_read_position qv_std_slit_calibrate "
     "qv_std_acc_shutter_open qv_std_acc_shutter_close qv_std_acc_get_shutter_position "
     "qv_std_acc_move_turret_position qv_std_acc_get_turret_position qv_std_acc_mirror_move "
     "qv_std_acc_get_mirror_position qv_std_acc_busy_check qv_std_move_filterwheel "
     "qv_std_read_filterwheel qv_std_define_filterwheel_position qv_std_filterwheel_busy_check "
     "qv_std_init_polarizer qv_std_polarizer_disable qv_std_move_polarizer qv_std_read_polarizer "
     "qv_std_define_polarizer_position qv_std_polarizer_busy_check qv_std_stage_set_x_speed "
     "qv_std_stage_set_y_speed qv_std_stage_read_x_speed qv_std_stage_read_y_speed "
     "qv_std_stage_move_x_abs_position qv_std_stage_move_y_abs_position "
     "qv_std_stage_read_x_position qv_std_stage_read_y_position qv_std_stage_calibrate_x_position "
     "qv_std_stage_calibrate_y_position qv_std_stage_stop qv_std_stage_busy_check "
     "qv_std_acq_measure_offsets qv_std_acq_set_offsets qv_std_bias_set qv_std_bias_read "
     "qv_std_ttl_write_output qv_std_ttl_read_output qv_std_ttl_read_input "
     "qv_std_ttl_automatic_outputs qv_std_init_samplechanger qv_std_move_samplechanger "
     "qv_std_read_samplechanger qv_std_define_samplechanger_position "
     "qv_std_samplechanger_busy_check qv_std_moves_all_done_check "
     "qv_std_get_first_controller_specific_parameter qv_std_get_next_controller_specific_parameter "
     "qv_std_set_controller_specific_parameter qv_std_get_controller_specific_parameter "
     "qv_std_controller_specific_parameter_supported qv_std_diag_get_first_board "
     "qv_std_diag_get_next_board qv_std_diag_get_first_test qv_std_diag_get_next_test "
     "qv_std_diag_start_test qv_std_get_first_op_mode qv_std_get_next_op_mode "
     "qv_std_set_operating_mode_value qv_std_get_first_supported_input_trigger "
     "qv_std_get_next_supported_input_trigger qv_std_get_first_supported_input_trigger_event "
     "qv_std_get_next_supported_input_trigger_event "
     "qv_std_get_first_supported_input_trigger_signal "
     "qv_std_get_next_supported_input_trigger_signal qv_std_enable_input_trigger "
     "qv_std_disable_input_trigger qv_std_disable_all_input_triggers "
     "qv_std_get_first_supported_output_trigger qv_std_get_next_supported_output_trigger "
     "qv_std_get_first_supported_output_trigger_event "
     "qv_std_get_next_supported_output_trigger_event "
     "qv_std_get_first_supported_output_trigger_signal "
     "qv_std_get_next_supported_output_trigger_signal qv_std_enable_output_trigger "
     "qv_std_disable_output_trigger qv_std_disable_all_output_triggers qv_std_phos_enable "
     "qv_std_phos_state qv_std_phos_set_device_num qv_std_phos_set_int_time "
     "qv_std_phos_set_flash_delay qv_std_phos_set_time_per_flash qv_std_phos_set_flash_count "
     "qv_std_phos_set_sample_window qv_std_phos_set_acq_params qv_std_phos_get_acq_params "
     "qv_std_phos_start_acq qv_std_phos_stop_acq qv_std_phos_get_data qv_std_phos_status "
     "qv_std_read_lamp qv_std_select_lamp qv_std_turn_on_lamp qv_std_is_lamp_type_on "
     "qv_std_tc_get_current_temperature qv_std_tc_set_active_sensor qv_std_tc_set_enable "
     "qv_std_tc_get_enable qv_std_tc_set_temp_set_point qv_std_tc_get_temp_set_point "
     "qv_std_tc_set_temp_hi_limit qv_std_tc_get_temp_hi_limit qv_std_tc_set_temp_lo_limit "
     "qv_std_tc_get_temp_lo_limit qv_std_lifetime_set_hv qv_std_lifetime_get_hv "
     "qv_std_lifetime_set_frequency qv_std_lifetime_get_frequency "
     "qv_std_lifetime_pockelcell_set_enable qv_std_lifetime_pockelcell_get_enable "
     "qv_std_lifetime_get_state qv_std_lifetime_set_state qv_std_detector_ccd_read_ref_value "
     "qv_std_detector_ccd_set_ref_gain qv_std_detector_ccd_get_ref_gain "
     "qv_std_detector_ccd_get_first_ref_gain qv_std_detector_ccd_get_next_ref_gain "
     "qv_std_detector_ccd_set_ref_mode qv_std_detector_pause qv_std_detector_continue "
     "qv_std_software_assert_hardware_trigger qv_std_device_can_set_hardware_address "
     "qv_std_device_set_hardware_address qv_std_device_get_hardware_address "
     "qv_std_device_hardware_reboot qv_std_zrw_pmt_get_configdata qv_std_zrw_pmt_set_configdata "
     "qv_std_zrw_pmt_acq_mode qv_std_zrw_pmt_hw_device_type qv_std_zrw_pmt_get_bpfilter "
     "qv_std_zrw_pmt_set_bpfilter qv_std_zrw_pmt_freq_range qv_std_zrw_pmt_get_dcoffset "
     "qv_std_zrw_pmt_set_dcoffset qv_std_zrw_pmt_get_ltgain qv_std_zrw_pmt_set_ltgain "
     "qv_std_zrw_pmt_get_adc_channel qv_std_zrw_pmt_get_switches qv_std_zrw_pmt_set_leds "
     "qv_std_zrw_pmt_get_port qv_std_zrw_pmt_set_port qv_std_zrw_pmt_selftest "
     "qv_std_zrw_pmt_optimize qv_std_zrw_pmt_initialize qv_std_zrw_pmt_debug "
     "qv_std_zrw_pmt_lasterror qv_std_zrw_pmt_set_eeprom_addr qv_std_zrw_pmt_startkinetics "
     "qv_std_zrw_pmt_stopkinetics qv_std_zrw_pmt_get_kinetics_datacount "
     "qv_std_zrw_pmt_get_kinetics_data qv_std_zrw_pmt_get_socket_board_scales_offsets "
     "qv_std_zrw_pmt_set_socket_board_scales_offsets qv_std_zrw_pmt_get_ctrlr_board_scales_offsets "
     "qv_std_zrw_pmt_set_ctrlr_board_scales_offsets qv_std_zrw_pmt_get_i2c_address "
     "qv_std_zrw_pmt_set_i2c_address qv_std_zrw_pad_set_program qv_std_zrw_pad_get_program "
     "qv_std_zrw_pad_set_enable_channel qv_std_zrw_pad_get_enable_channel qv_std_zrw_pad_reset "
     "qv_std_zrw_pad_start_acq qv_std_zrw_pad_stop_acq qv_std_zrw_pad_acq_busy "
     "qv_std_zrw_pad_get_data qv_std_zrw_pad_set_init qv_std_zrw_pad_get_init "
     "qv_std_zrw_pad_set_sample_count qv_std_zrw_pad_get_sample_count qv_std_ttr_pickup "
     "qv_std_ttr_dispense qv_std_ttr_abs_move qv_std_ttr_valve_input qv_std_ttr_valve_output "
     "qv_std_ttr_valve_wash qv_std_ttr_halt qv_std_ttr_resume qv_std_ttr_reset qv_std_ttr_clear "
     "qv_std_ttr_get_speed qv_std_ttr_set_speed qv_std_ttr_get_resolution "
     "qv_std_ttr_set_resolution qv_std_ttr_get_syringe_position qv_std_ttr_get_valve_position "
     "qv_std_ttr_get_status qv_std_zrw_mb_get_config_data qv_std_zrw_mb_set_config_data "
     "qv_std_zrw_mb_get_frequency qv_std_zrw_mb_set_frequency qv_std_zrw_mb_get_phase_offset "
     "qv_std_zrw_mb_set_phase_offset qv_std_zrw_mb_get_scale_factor qv_std_zrw_mb_set_scale_factor "
     "qv_std_zrw_mb_get_clock_multiplier qv_std_zrw_mb_set_clock_multiplier "
     "qv_std_zrw_mb_get_filter_state qv_std_zrw_mb_set_filter_state qv_std_zrw_mb_get_register "
     "qv_std_zrw_mb_set_register qv_std_zrw_mb_get_status qv_std_zrw_mb_get_acqMode "
     "qv_std_zrw_mb_set_acqMode qv_std_zrw_mb_read_avsynths qv_std_zrw_mb_initiate "
     "qv_std_zrw_mb_initialize qv_std_zrw_dsp_start_acq qv_std_zrw_dsp_get_acq "
     "qv_std_stage_go_home qv_std_device_talk_usb qv_std_device_get_leds_on "
     "qv_std_device_set_leds_on qv_std_detector_ccd_set_fit_parameters qv_std_has_laser_control "
     "qv_std_get_laser_enabled qv_std_set_laser_enabled qv_std_set_laser_property "
     "qv_std_get_laser_property qv_std_has_lamp_control qv_std_get_lamp_enabled "
     "qv_std_set_lamp_enabled qv_std_set_lamp_property qv_std_get_lamp_property qv_std_lamp_fire "
     "qv_std_lamp_set_delay qv_std_lamp_set_frequency qv_std_lamp_sync_internal "
     "qv_std_set_display_text qv_std_set_biased_amp qv_std_set_tac_range qv_std_set_tac_mul "
     "qv_std_set_ns_delay qv_std_mono_enable qv_std_mono_shutter_auto qv_std_mopol_calibrate "
     "qv_std_temp_get qv_std_zpd_get_default qv_std_zpd_get_WCR qv_std_zpd_set_WCR "
     "qv_std_zpd_program qv_std_zp03_get_default qv_std_zp03_get_WCR qv_std_zp03_set_WCR "
     "qv_std_zp03_program qv_std_stirrer_set_dir qv_std_stirrer_get_dir qv_std_stirrer_set_speed "
     "qv_std_stirrer_get_speed qv_std_stirrer_get_status qv_std_stirrer_get_config "
     "qv_std_stirrer_start qv_std_stirrer_stop qv_std_SC_calibrate qv_std_move_focus "
     "qv_std_read_focus qv_std_calibrate_focus qv_std_focus_busy_check qv_std_set_livetime "
     "qv_std_get_livetime qv_std_get_runtime qv_std_set_runtime qv_std_detector_set_result "
     "qv_std_detector_set_data qv_std_get_nbofsweeps qv_std_set_nbofsweeps "
     "qv_std_get_command_implementation qv_std_control_hardware qv_std_hv_get_adc "
     "qv_std_hv_get_Coffset qv_std_hv_set_Coffset qv_std_hv_getHV qv_std_hv_setHV qv_std_hv_getI0 "
     "qv_std_hv_getIlock qv_std_hv_get_polarity qv_std_hv_get_Vlimit qv_std_hv_set_Vlimit "
     "qv_std_hv_get_Vo qv_std_hv_get_Vprog qv_std_hv_set_Vprog qv_std_hv_get_Vstep "
     "qv_std_hv_set_dacC qv_std_hv_set_dac qv_std_zrw_pmt_get_socket_configdata "
     "qv_std_zrw_pmt_set_socket_configdata qv_std_zrw_pmt_get_ta_filter_freq "
     "qv_std_zrw_pmt_set_ta_filter_freq qv_std_zrw_pmt_get_output_filter_freq "
     "qv_std_zrw_pmt_set_output_filter_freq qv_std_zrw_pmt_get_disc_threshold "
     "qv_std_zrw_pmt_set_disc_threshold qv_std_zrw_mb_mled_check qv_std_zrw_mb_mled_initialize "
     "qv_std_zrw_mb_mled_get_config qv_std_zrw_mb_mled_set_config "
     "qv_std_zrw_mb_mled_get_bias_power_state qv_std_zrw_mb_mled_set_bias_power_state "
     "qv_std_zrw_mb_mled_get_bias_value qv_std_zrw_mb_mled_set_bias_value "
     "qv_std_zrw_mb_mled_get_rf_power_state qv_std_zrw_mb_mled_set_rf_power_state "
     "qv_std_zrw_mb_mled_get_adc qv_std_zrw_mb_get_i2c_data qv_std_zrw_mb_set_i2c_data "
     "qv_std_zrw_pmt_testmode qv_std_zrw_pmt_trigger_kinetics qv_std_zrw_mb_set_enable_hw_trigger "
     "qv_std_zrw_mb_get_enable_hw_trigger qv_std_zrw_mb_set_start_exp_method "
     "qv_std_zrw_mb_set_sw_trigger_acq qv_std_device_get_serial_number "
     "qv_std_device_read_controller_time qv_std_mono_backlash_enable_set "
     "qv_std_mono_backlash_enable_get qv_std_detector_get_first_display_parameter "
     "qv_std_detector_get_next_display_parameter qv_std_detector_get_display_parameter "
     "qv_std_detector_set_display_parameter qv_std_laser_version qv_std_laser_power_emission "
     "qv_std_laser_set_power_rate qv_std_laser_get_power_rate qv_std_mono_set_layout "
     "qv_std_mono_get_layout qv_std_mcd_set_emgain qv_std_mcd_get_emgain "
     "qv_std_mcd_set_emfitparams qv_std_mcd_get_emfitparams qv_std_mcd_get_emstate "
     "qv_std_mcd_get_emmode qv_std_mcd_set_current_parallel_speed "
     "qv_std_mcd_get_current_parallel_speed qv_std_mcd_get_first_available_parallel_speed "
     "qv_std_mcd_get_next_available_parallel_speed qv_std_laser_set_enable qv_std_laser_get_enable "
     "qv_std_interlock_lid_get_status qv_std_key_switch_get_status qv_std_mono_get_system_type"},
    {"qvParamId", 182,
     "0: qv_pid_undefined_prop qv_pid_pass_thru_string qv_pid_pass_thru_char_count "
     "qv_pid_pass_thru_read_data qv_pid_pass_thru_term_char qv_pid_pass_thru_use_term "
     "qv_pid_firmware_version qv_pid_force_init qv_pid_log_level qv_pid_comm_type "
     "qv_pid_comm_port_num qv_pid_comm_bRate qv_pid_comm_databits qv_pid_comm_paritybits "
     "qv_pid_comm_stopbits qv_pid_comm_flowctrl qv_pid_comm_device_name qv_pid_device_number "
     "qv_pid_integration_time qv_pid_gain qv_pid_num_flushes qv_pid_temperature "
     "qv_pid_ccd_activeX_pixels qv_pid_ccd_activeY_pixels qv_pid_ccd_serial_before_pixels "
     "qv_pid_ccd_serial_after_pixels qv_pid_ccd_parallel_before_pixels "
     "qv_pid_ccd_parallel_after_pixels qv_pid_min_temp qv_pid_max_temp qv_pid_min_shutter "
     "qv_pid_max_shutter qv_pid_min_gain qv_pid_max_gain qv_pid_ccd_horizontal_pixel_spacing "
     "qv_pid_ccd_vertical_pixel_spacing qv_pid_ccd_parallel_pixels qv_pid_ccd_serial_pixels "
     "qv_pid_status qv_pid_shutter_flag qv_pid_acq_format qv_pid_ccd_num_areas "
     "qv_pid_ccd_area_number qv_pid_ccd_area_x_origin qv_pid_ccd_area_y_origin "
     "qv_pid_ccd_area_x_size qv_pid_ccd_area_y_size qv_pid_ccd_area_x_bin qv_pid_ccd_area_y_bin "
     "qv_pid_ccd_data_buf_size qv_pid_ccd_total_data_points_plus1 "
     "qv_pid_ccd_readout_register_location_direction qv_pid_ccd_chip_select "
     "qv_pid_ccd_address_to_write qv_pid_ccd_mux_channel_code qv_pid_ccd_head_type "
     "qv_pid_device_type qv_pid_detector_adc qv_pid_detector_multiacq_shutter_mode "
     "qv_pid_detector_multiacq_delay qv_pid_detector_multiacq_delay_mode "
     "qv_pid_detector_multiacq_time_interval qv_pid_detector_multiacq_time_total "
     "qv_pid_ccd_multiacq_clean_count qv_pid_ccd_multiacq_clean_mode qv_pid_ccd_flush_mode "
     "qv_pid_mono_min_frequency qv_pid_mono_max_frequency qv_pid_mono_ramp_time "
     "qv_pid_mono_busy_status qv_pid_mono_abs_position qv_pid_mono_steps_per_nm "
     "qv_pid_mono_limit_status qv_pid_mono_backlash qv_pid_index_device_type "
     "qv_pid_index_device_number qv_pid_index_device_position qv_pid_grating_density "
     "qv_pid_grating_density_all qv_pid_slit_number qv_pid_slit_frequency qv_pid_slit_position "
     "qv_pid_slit_calibrate qv_pid_acq_offsets qv_pid_acq_over_range_status qv_pid_bias_channel "
     "qv_pid_bias_level qv_pid_ttl_input_port_values qv_pid_ttl_threshold_values "
     "qv_pid_binary_data qv_pid_binary_data_length qv_pid_detector_result qv_pid_slit_backlash "
     "qv_pid_stage_min_frequency qv_pid_stage_max_frequency qv_pid_stage_ramp_time "
     "qv_pid_stage_position qv_pid_stage_calibrate qv_pid_units_default qv_pid_detector_data_size "
     "qv_pid_device_manufacturer_id qv_pid_controller_type qv_pid_diag_board_token "
     "qv_pid_diag_board_string qv_pid_diag_test_token qv_pid_diag_test_string "
     "qv_pid_diag_test_result_token qv_pid_diag_test_result_string qv_pid_short_description "
     "qv_pid_long_description qv_pid_value_token qv_pid_parameter_value "
     "qv_pid_parameter_last_set_value qv_pid_trig_address_token qv_pid_trig_address_string "
     "qv_pid_trig_event_token qv_pid_trig_event_string qv_pid_trig_signal_token "
     "qv_pid_trig_signal_string qv_pid_detector_ready_for_acquisition qv_pid_mono_number "
     "qv_pid_phos_num qv_pid_phos_enable qv_pid_flash_delay qv_pid_time_per_flash "
     "qv_pid_flash_count qv_pid_sample_window qv_pid_channel_num qv_pid_lamp_type "
     "qv_pid_lamp_status qv_pid_component_interface_ptr qv_pid_acq_count qv_pid_acq_std_err "
     "qv_pid_acq_failed qv_pid_log_enabled qv_pid_lifetime_enabled qv_pid_serial_num_string "
     "qv_pid_dev_prefix_string qv_pid_diag_usb_prod_id qv_pid_usb_request_type qv_pid_usb_request "
     "qv_pid_usb_value qv_pid_usb_index qv_pid_usb_length qv_pid_usb_data qv_pid_usb_direction "
     "qv_pid_zrw_min_frequency qv_pid_zrw_max_frequency qv_pid_pmt_bpfilter qv_pid_pmt_dcoffset "
     "qv_pid_pmt_ltgain qv_pid_select_ttr_line qv_pid_acq_type qv_pid_stage_position_ss "
     "qv_pid_mb_diode_current qv_pid_mb_diode_voltage qv_pid_mb_supply33 qv_pid_mb_rf_power "
     "qv_pid_mb_supply12 qv_pid_mb_temperature_sensor qv_pid_stirrer_speed qv_pid_stirrer_dir "
     "qv_pid_stirrer_status qv_pid_stirrer_config qv_pid_stirrer_number qv_pid_SC_isexternal "
     "qv_pid_SC_ExternalAddress qv_pid_SC_ExternalCalibrationOffset qv_pid_NbOfStepsPerRev "
     "qv_pid_NbOfBacklashSteps qv_pid_focus_address qv_pid_focus_max_steps qv_pid_zpd_bpot "
     "qv_pid_mode qv_pid_submode qv_pid_RMnumber qv_pid_Reverse qv_pid_RTpreset "
     "qv_pid_mono_enabled qv_pid_hv_Coffset qv_pid_data_size qv_pid_version"},
};

#define CHECK_GROUP(rows) checkRows(rows, std::size(rows))

TEST(EnumerationTest, DevicesControllersAndCommunication) {
    CHECK_GROUP(kDeviceRows);
}
TEST(EnumerationTest, UnitsAndHardwareProperties) {
    CHECK_GROUP(kUnitsRows);
}
TEST(EnumerationTest, Triggers) {
    CHECK_GROUP(kTriggerRows);
}
TEST(EnumerationTest, Detectors) {
    CHECK_GROUP(kDetectorRows);
}
TEST(EnumerationTest, MonochromatorsAndAccessories) {
    CHECK_GROUP(kMonoRows);
}
TEST(EnumerationTest, DataResultsAndAxes) {
    CHECK_GROUP(kDataRows);
}
TEST(EnumerationTest, LifetimeAndPhotonCounting) {
    CHECK_GROUP(kLifetimeRows);
}
TEST(EnumerationTest, Experiments) {
    CHECK_GROUP(kExperimentRows);
}
TEST(EnumerationTest, StandardCommandsAndParameterIds) {
    CHECK_GROUP(kCommandRows);
}

TEST(EnumerationTest, TheTablesCoverEveryEnumerationOfTheLibraryOnce) {
    std::set<std::string> tabled;
    size_t rows = 0;
    for (auto group :
         {std::span<const EnumRow>(kDeviceRows), std::span<const EnumRow>(kUnitsRows),
          std::span<const EnumRow>(kTriggerRows), std::span<const EnumRow>(kDetectorRows),
          std::span<const EnumRow>(kMonoRows), std::span<const EnumRow>(kDataRows),
          std::span<const EnumRow>(kLifetimeRows), std::span<const EnumRow>(kExperimentRows),
          std::span<const EnumRow>(kCommandRows)})
        for (const EnumRow& row : group) {
            tabled.insert(row.name);
            ++rows;
        }
    std::set<std::string> library;
    for (const EnumInfo& info : enumerations())
        library.insert(kestrola::os::utf16ToUtf8(info.name));
    EXPECT_EQ(rows, tabled.size());
    EXPECT_EQ(enumerations().size(), 91u);
    EXPECT_EQ(library, tabled);
}

TEST(EnumerationTest, ValuesThatCallersRelyOn) {
    static_assert(qvTriggerTypeUndefined == -1 && qvTriggerTypeInput1 == 0);
    static_assert(no_slit_units == 0 && millimeters == 14);
    static_assert(qvDevConfigDetectorAddtlIntegrationTime == 219);
    static_assert(qvATEMCCDAreaNumber == 197);
    static_assert(qv_std_mono_get_system_type == 423 && qv_pid_version == 181);
    static_assert(qvPolUndefined == 1001 && qvPol_MA == 1026);
    static_assert(sizeof(qvStdCmdSet) == 4 && sizeof(qvDeviceConfigProperty) == 4);
    for (const char* name : {"qvDeviceConfigProperty", "qvAttributeType"}) {
        const EnumInfo* info = findEnumeration(kestrola::os::utf8ToUtf16(name));
        ASSERT_NE(info, nullptr);
        for (size_t i = 0; i < info->memberCount; ++i) EXPECT_GE(info->members[i].value, 0);
    }
    EXPECT_EQ(findEnumeration(u"qvNoSuchEnumeration"), nullptr);
}

}  // namespace
