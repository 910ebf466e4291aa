#pragma once
// The device and system interfaces every device component presents, the
// self-test interface, the simple device and the device events.
//
// Methods are in slot order; a property's halves are get_<Name> and
// put_<Name>. The dispatch ids and late binding come from the member tables
// (infoOf<Interface>() in qv_type_library.h).

#include "hardware/QVSystemLib/qv_enums.h"
#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

namespace QVSYSTEMLIBLib {

struct IQVDeviceReqd : IDispatch {
    static constexpr IID iid = makeGuid("{7C269B67-FABB-4998-B00F-A43043E6F86C}");
    using Base = IDispatch;
    virtual HRESULT Load() = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT OpenCommunicationsEx(qvCommType commType, int32_t portNum, VARIANT devName,
                                         VARIANT bRate, VARIANT databits, VARIANT parityBits,
                                         VARIANT qv_pid_comm_stopbits) = 0;
    virtual HRESULT OpenCommunications() = 0;
    virtual HRESULT SendString(BSTR stringToSend, VARIANT countToSend) = 0;
    virtual HRESULT ReadString(int32_t* charCount, BSTR* stringRead) = 0;
    virtual HRESULT get_PassThruSendTerminationCharacter(BSTR* pVal) = 0;
    virtual HRESULT put_PassThruSendTerminationCharacter(BSTR newVal) = 0;
    virtual HRESULT get_FirmwareVersion(BSTR* pVal) = 0;
    virtual HRESULT get_Emulating(VariantBool* pVal) = 0;
    virtual HRESULT get_Name(BSTR* Name) = 0;
    virtual HRESULT put_Name(BSTR newVal) = 0;
    virtual HRESULT CloseCommunications() = 0;
    virtual HRESULT Initialize(VARIANT forceInit, VARIANT emulate, VARIANT nonThreaded) = 0;
    virtual HRESULT get_LastError(HRESULT* hr) = 0;
    virtual HRESULT Uninitialize() = 0;
    virtual HRESULT put_ErrDisplayMode(qvErrDisplayMode newVal) = 0;
    virtual HRESULT get_ErrDisplayMode(qvErrDisplayMode* pVal) = 0;
    virtual HRESULT get_SupportFilesPath(BSTR* path) = 0;
    virtual HRESULT put_SupportFilesPath(BSTR newVal) = 0;
    virtual HRESULT ReadCommSetting(qvCommParamType commParamType, VARIANT* value) = 0;
    virtual HRESULT UpdateCommSetting(qvCommParamType commParamType, VARIANT newVal) = 0;
    virtual HRESULT CheckLightPath(int32_t inPort, int32_t outPort, VariantBool* ok) = 0;
    virtual HRESULT WriteI2C(int32_t i2cAddr, int32_t length, VARIANT txData) = 0;
    virtual HRESULT ReadI2C(int32_t i2cAddr, int32_t length, VARIANT* rxData) = 0;
    virtual HRESULT get_InitializeComplete(VariantBool* initComplete) = 0;
    virtual HRESULT ValidateHW() = 0;
    virtual HRESULT get_SerialNumber(BSTR* SerialNumber) = 0;
    virtual HRESULT GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini,
                                        int32_t* buildNum, BSTR* verAsString) = 0;
};

struct IQVSystemReqd : IQVDeviceReqd {
    static constexpr IID iid = makeGuid("{3B59085A-B951-45C9-ABAD-41E8E96B8DE5}");
    using Base = IQVDeviceReqd;
    virtual HRESULT Configure() = 0;
    virtual HRESULT Setup() = 0;
    virtual HRESULT get_Uniqueid(BSTR* Uniqueid) = 0;
    virtual HRESULT put_Uniqueid(BSTR newVal) = 0;
    virtual HRESULT get_DeviceClass(qvDeviceClass* devClass) = 0;
    virtual HRESULT get_DeviceType(qvDeviceType* devType) = 0;
    virtual HRESULT GetFirstSupportedUnits(qvUnitsType unitsType, qvUnits* pVal,
                                           VARIANT* pStrVal) = 0;
    virtual HRESULT GetNextSupportedUnits(qvUnitsType unitsType, qvUnits* pVal,
                                          VARIANT* pStrVal) = 0;
    virtual HRESULT GetDefaultUnits(qvUnitsType type, qvUnits* pVal, VARIANT* pStrVal) = 0;
    virtual HRESULT SetDefaultUnits(qvUnitsType type, qvUnits newVal) = 0;
    virtual HRESULT GetConverterReference(IQVConverter** pVal) = 0;
    virtual HRESULT get_ControllerChannelIndex(VARIANT* pVal) = 0;
    virtual HRESULT put_ControllerChannelIndex(VARIANT newVal) = 0;
    virtual HRESULT GetFirstControllerOperation(qvKnownControllerSpecificOperations* token,
                                                BSTR* Description, double* currentValue) = 0;
    virtual HRESULT GetNextControllerOperation(qvKnownControllerSpecificOperations* token,
                                               BSTR* Description, double* currentValue) = 0;
    virtual HRESULT SetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                                double newValue) = 0;
    virtual HRESULT GetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                                double* lastSet, double* value) = 0;
    virtual HRESULT IsControllerOperationSupported(
        qvKnownControllerSpecificOperations whichOperation, VariantBool* supported) = 0;
    virtual HRESULT GetFirstOperatingMode(BSTR* modeName, int32_t* modeToken) = 0;
    virtual HRESULT GetNextOperatingMode(BSTR* modeName, int32_t* modeToken) = 0;
    virtual HRESULT GetOperatingModeValue(qvDeviceOperatingMode whichOpMode,
                                          VARIANT* pOpModeVal) = 0;
    virtual HRESULT SetOperatingModeValue(qvDeviceOperatingMode whichOpMode,
                                          VARIANT newOpModeVal) = 0;
    virtual HRESULT IsOperatingModeSupported(qvDeviceOperatingMode opModeToCheck,
                                             VariantBool* isSupported) = 0;
    virtual HRESULT GetFirstSupportedInputTriggerAddress(int32_t* trigAddress,
                                                         BSTR* trigAddressString) = 0;
    virtual HRESULT GetNextSupportedInputTriggerAddress(int32_t* trigAddress,
                                                        BSTR* trigAddressString) = 0;
    virtual HRESULT GetFirstSupportedInputTriggerEvent(int32_t trigAddress,
                                                       qvTriggerEvent* eventPtr,
                                                       BSTR* trigEventString) = 0;
    virtual HRESULT GetNextSupportedInputTriggerEvent(int32_t trigAddress, qvTriggerEvent* eventPtr,
                                                      BSTR* trigEventString) = 0;
    virtual HRESULT GetFirstSupportedInputTriggerSignalType(int32_t trigAddress,
                                                            qvTriggerEvent event,
                                                            qvTriggerSignalType* trigSigType,
                                                            BSTR* trigSigTypeString) = 0;
    virtual HRESULT GetNextSupportedInputTriggerSignalType(int32_t trigAddress,
                                                           qvTriggerEvent event,
                                                           qvTriggerSignalType* trigSigType,
                                                           BSTR* trigSigTypeString) = 0;
    virtual HRESULT EnableInputTrigger(int32_t trigAddress, qvTriggerEvent event,
                                       qvTriggerSignalType sigType) = 0;
    virtual HRESULT DisableInputTrigger(int32_t trigAddress, qvTriggerEvent event,
                                        qvTriggerSignalType sigType) = 0;
    virtual HRESULT DisableAllInputTriggers() = 0;
    virtual HRESULT GetFirstSupportedOutputTriggerAddress(int32_t* trigAddress,
                                                          BSTR* trigAddressString) = 0;
    virtual HRESULT GetNextSupportedOutputTriggerAddress(int32_t* trigAddress,
                                                         BSTR* trigAddressString) = 0;
    virtual HRESULT GetFirstSupportedOutputTriggerEvent(int32_t trigAddress,
                                                        qvTriggerEvent* eventPtr,
                                                        BSTR* trigEventString) = 0;
    virtual HRESULT GetNextSupportedOutputTriggerEvent(int32_t trigAddress,
                                                       qvTriggerEvent* eventPtr,
                                                       BSTR* trigEventString) = 0;
    virtual HRESULT GetFirstSupportedOutputTriggerSignalType(int32_t trigAddress,
                                                             qvTriggerEvent event,
                                                             qvTriggerSignalType* trigSigType,
                                                             BSTR* trigSigTypeString) = 0;
    virtual HRESULT GetNextSupportedOutputTriggerSignalType(int32_t trigAddress,
                                                            qvTriggerEvent event,
                                                            qvTriggerSignalType* trigSigType,
                                                            BSTR* trigSigTypeString) = 0;
    virtual HRESULT EnableOutputTrigger(int32_t trigAddress, qvTriggerEvent event,
                                        qvTriggerSignalType sigType) = 0;
    virtual HRESULT DisableOutputTrigger(int32_t trigAddress, qvTriggerEvent event,
                                         qvTriggerSignalType sigType) = 0;
    virtual HRESULT DisableAllOutputTriggers() = 0;
    virtual HRESULT IsInputTriggerSupported(int32_t trigAddress, qvTriggerEvent event,
                                            qvTriggerSignalType sigType,
                                            VariantBool* isSupported) = 0;
    virtual HRESULT IsOutputTriggerSupported(int32_t trigAddress, qvTriggerEvent event,
                                             qvTriggerSignalType sigType,
                                             VariantBool* isSupported) = 0;
    virtual HRESULT IsInputTriggerEnabled(int32_t trigAddress, qvTriggerEvent event,
                                          qvTriggerSignalType sigType, VariantBool* isEnabled) = 0;
    virtual HRESULT IsOutputTriggerEnabled(int32_t trigAddress, qvTriggerEvent event,
                                           qvTriggerSignalType sigType, VariantBool* isEnabled) = 0;
    virtual HRESULT Shutdown(int32_t msToWait) = 0;
    virtual HRESULT get_Description(BSTR* Name) = 0;
    virtual HRESULT put_Description(BSTR newVal) = 0;
    virtual HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) = 0;
    virtual HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT newVal,
                                            VARIANT newVal2, VARIANT newVal3, VARIANT newVal4) = 0;
    virtual HRESULT SetDeviceAddress(VARIANT newAddress) = 0;
    virtual HRESULT GetDeviceAddress(VARIANT* devAddress) = 0;
    virtual HRESULT RebootDevice() = 0;
    virtual HRESULT CanDeviceChangeAddress(VariantBool* canChange) = 0;
    virtual HRESULT TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,
                            int32_t direction, VARIANT* data) = 0;
    virtual HRESULT SoftwareAssertHardwareTrigger() = 0;
};

struct IQVRT : IDispatch {
    static constexpr IID iid = makeGuid("{21C10911-AE2C-4853-B1ED-0A8C348070E2}");
    using Base = IDispatch;
    virtual HRESULT Test(BSTR detailedResultsFile, BSTR* resultsSummary, VariantBool* passed) = 0;
    virtual HRESULT ValidateConfigs(BSTR detailedResultsFile, BSTR* resultsSummary,
                                    VariantBool* passed) = 0;
};

// The default interface of QVSimpleDevice: no members of its own.
struct IQVSimpleDevice : IDispatch {
    static constexpr IID iid = makeGuid("{E92305DF-097A-4486-90FA-3F3FF41B37DE}");
    using Base = IDispatch;
};

struct _IQVDeviceReqdEvents : IDispatch {
    static constexpr IID iid = makeGuid("{A2C81A78-CA13-4A39-8FCB-CD51BD4E9376}");
    using Base = IDispatch;
    virtual HRESULT Initialize(int32_t status, IQVEventInfo* eventInfo) = 0;
    virtual HRESULT OperationStatus(int32_t status, IQVEventInfo* eventInfo) = 0;
    virtual HRESULT Update(int32_t updateType, IQVEventInfo* eventInfo) = 0;
    virtual HRESULT CriticalError(int32_t status, IQVEventInfo* eventInfo) = 0;
};

struct _IQVSystemReqdEvents : IDispatch {
    static constexpr IID iid = makeGuid("{BD10288E-8ADE-4323-A063-4D7276B5C59F}");
    using Base = IDispatch;
    virtual HRESULT Initialized(int32_t status, IQVEventInfo* eventInfo) = 0;
    virtual HRESULT OperationStatus(int32_t status, IQVEventInfo* eventInfo) = 0;
    virtual HRESULT Update(int32_t updateType, IQVEventInfo* eventInfo) = 0;
    virtual HRESULT CriticalError(int32_t status, IQVEventInfo* eventInfo) = 0;
};

struct _IQVSimpleDeviceEvents : IDispatch {
    static constexpr IID iid = makeGuid("{D2D15381-61CC-4D68-B656-51BD0CEF804F}");
    using Base = IDispatch;
    virtual HRESULT SimpleEvent() = 0;
};

}  // namespace QVSYSTEMLIBLib
