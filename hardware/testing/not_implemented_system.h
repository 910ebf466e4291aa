#pragma once
// Every member of the device and system-device interfaces answering
// E_NOTIMPL, below any interface derived from them: stand-in devices override
// only what the code under test calls.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/dispatch.h"

namespace kestrola::hw::testing {

using namespace QVSYSTEMLIBLib;

// The members of IQVDeviceReqd.
template <class Interface>
class NotImplementedDevice : public Interface {
public:
    HRESULT Load() override { return E_NOTIMPL; }
    HRESULT Save() override { return E_NOTIMPL; }
    HRESULT OpenCommunicationsEx(qvCommType, int32_t, VARIANT, VARIANT, VARIANT, VARIANT,
                                 VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT OpenCommunications() override { return E_NOTIMPL; }
    HRESULT SendString(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT ReadString(int32_t*, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_PassThruSendTerminationCharacter(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_PassThruSendTerminationCharacter(BSTR) override { return E_NOTIMPL; }
    HRESULT get_FirmwareVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Emulating(VariantBool*) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT CloseCommunications() override { return E_NOTIMPL; }
    HRESULT Initialize(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT get_LastError(HRESULT*) override { return E_NOTIMPL; }
    HRESULT Uninitialize() override { return E_NOTIMPL; }
    HRESULT put_ErrDisplayMode(qvErrDisplayMode) override { return E_NOTIMPL; }
    HRESULT get_ErrDisplayMode(qvErrDisplayMode*) override { return E_NOTIMPL; }
    HRESULT get_SupportFilesPath(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_SupportFilesPath(BSTR) override { return E_NOTIMPL; }
    HRESULT ReadCommSetting(qvCommParamType, VARIANT*) override { return E_NOTIMPL; }
    HRESULT UpdateCommSetting(qvCommParamType, VARIANT) override { return E_NOTIMPL; }
    HRESULT CheckLightPath(int32_t, int32_t, VariantBool*) override { return E_NOTIMPL; }
    HRESULT WriteI2C(int32_t, int32_t, VARIANT) override { return E_NOTIMPL; }
    HRESULT ReadI2C(int32_t, int32_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_InitializeComplete(VariantBool*) override { return E_NOTIMPL; }
    HRESULT ValidateHW() override { return E_NOTIMPL; }
    HRESULT get_SerialNumber(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetComponentVersion(int32_t*, int32_t*, int32_t*, int32_t*, BSTR*) override {
        return E_NOTIMPL;
    }
};

// The members IQVSystemReqd adds.
template <class Interface>
class NotImplementedSystem : public NotImplementedDevice<Interface> {
public:
    HRESULT Configure() override { return E_NOTIMPL; }
    HRESULT Setup() override { return E_NOTIMPL; }
    HRESULT get_Uniqueid(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Uniqueid(BSTR) override { return E_NOTIMPL; }
    HRESULT get_DeviceClass(qvDeviceClass*) override { return E_NOTIMPL; }
    HRESULT get_DeviceType(qvDeviceType*) override { return E_NOTIMPL; }
    HRESULT GetFirstSupportedUnits(qvUnitsType, qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetNextSupportedUnits(qvUnitsType, qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetDefaultUnits(qvUnitsType, qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetDefaultUnits(qvUnitsType, qvUnits) override { return E_NOTIMPL; }
    HRESULT GetConverterReference(IQVConverter**) override { return E_NOTIMPL; }
    HRESULT get_ControllerChannelIndex(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_ControllerChannelIndex(VARIANT) override { return E_NOTIMPL; }
    HRESULT GetFirstControllerOperation(qvKnownControllerSpecificOperations*, BSTR*,
                                        double*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextControllerOperation(qvKnownControllerSpecificOperations*, BSTR*,
                                       double*) override {
        return E_NOTIMPL;
    }
    HRESULT SetControllerOperationValue(qvKnownControllerSpecificOperations, double) override {
        return E_NOTIMPL;
    }
    HRESULT GetControllerOperationValue(qvKnownControllerSpecificOperations, double*,
                                        double*) override {
        return E_NOTIMPL;
    }
    HRESULT IsControllerOperationSupported(qvKnownControllerSpecificOperations,
                                           VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT GetFirstOperatingMode(BSTR*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetNextOperatingMode(BSTR*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOperatingModeValue(qvDeviceOperatingMode, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetOperatingModeValue(qvDeviceOperatingMode, VARIANT) override { return E_NOTIMPL; }
    HRESULT IsOperatingModeSupported(qvDeviceOperatingMode, VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT GetFirstSupportedInputTriggerAddress(int32_t*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetNextSupportedInputTriggerAddress(int32_t*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetFirstSupportedInputTriggerEvent(int32_t, qvTriggerEvent*, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextSupportedInputTriggerEvent(int32_t, qvTriggerEvent*, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT GetFirstSupportedInputTriggerSignalType(int32_t, qvTriggerEvent, qvTriggerSignalType*,
                                                    BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextSupportedInputTriggerSignalType(int32_t, qvTriggerEvent, qvTriggerSignalType*,
                                                   BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT EnableInputTrigger(int32_t, qvTriggerEvent, qvTriggerSignalType) override {
        return E_NOTIMPL;
    }
    HRESULT DisableInputTrigger(int32_t, qvTriggerEvent, qvTriggerSignalType) override {
        return E_NOTIMPL;
    }
    HRESULT DisableAllInputTriggers() override { return E_NOTIMPL; }
    HRESULT GetFirstSupportedOutputTriggerAddress(int32_t*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetNextSupportedOutputTriggerAddress(int32_t*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetFirstSupportedOutputTriggerEvent(int32_t, qvTriggerEvent*, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextSupportedOutputTriggerEvent(int32_t, qvTriggerEvent*, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT GetFirstSupportedOutputTriggerSignalType(int32_t, qvTriggerEvent, qvTriggerSignalType*,
                                                     BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextSupportedOutputTriggerSignalType(int32_t, qvTriggerEvent, qvTriggerSignalType*,
                                                    BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT EnableOutputTrigger(int32_t, qvTriggerEvent, qvTriggerSignalType) override {
        return E_NOTIMPL;
    }
    HRESULT DisableOutputTrigger(int32_t, qvTriggerEvent, qvTriggerSignalType) override {
        return E_NOTIMPL;
    }
    HRESULT DisableAllOutputTriggers() override { return E_NOTIMPL; }
    HRESULT IsInputTriggerSupported(int32_t, qvTriggerEvent, qvTriggerSignalType,
                                    VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT IsOutputTriggerSupported(int32_t, qvTriggerEvent, qvTriggerSignalType,
                                     VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT IsInputTriggerEnabled(int32_t, qvTriggerEvent, qvTriggerSignalType,
                                  VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT IsOutputTriggerEnabled(int32_t, qvTriggerEvent, qvTriggerSignalType,
                                   VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT Shutdown(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Description(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Description(BSTR) override { return E_NOTIMPL; }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty, VARIANT, VARIANT, VARIANT,
                                    VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT SetDeviceAddress(VARIANT) override { return E_NOTIMPL; }
    HRESULT GetDeviceAddress(VARIANT*) override { return E_NOTIMPL; }
    HRESULT RebootDevice() override { return E_NOTIMPL; }
    HRESULT CanDeviceChangeAddress(VariantBool*) override { return E_NOTIMPL; }
    HRESULT TalkUSB(int32_t, int32_t, int32_t, int32_t, int32_t, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT SoftwareAssertHardwareTrigger() override { return E_NOTIMPL; }
};

// The members of IDispatch, for a stand-in that is reached early-bound only.
template <class Base>
class NotImplementedDispatch : public Base {
public:
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, uint32_t, com::LCID,
                          com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
        return E_NOTIMPL;
    }
};

}  // namespace kestrola::hw::testing
