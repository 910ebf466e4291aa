#pragma once
// What the COM objects of the device components built on CQVDevice (the CCD
// detector, the monochromator) share around their engines:
//
//   QV_SYSTEM_REQD_METHODS  declares, inside the object's class, every method
//       of IQVSystemReqd and its base IQVDeviceReqd as an override; the object
//       defines each one (how it reaches its engine is its own).
//   LibraryDispatch<I>  the dispatch description of a second dual interface
//       (IQVExperimentRequired, IQVRT) from the system type library; the
//       accessory components use it too.
//   CQVDeviceEvents  the device events (_IQVDeviceReqdEvents): the object's
//       connection point, the list its IConnectionPointContainer methods
//       answer from, and the sink its event window fires, on that window's
//       thread, to every advised client at once. The accessory components
//       use it too, each client's call guarded on its own.

#include <cstdint>
#include <mutex>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/devicebase/qv_event_window.h"
#include "platform/com/connection_point.h"

#define QV_SYSTEM_REQD_METHODS                                                                    \
    HRESULT Load() override;                                                                      \
    HRESULT Save() override;                                                                      \
    HRESULT OpenCommunicationsEx(                                                                 \
        ::QVSYSTEMLIBLib::qvCommType commType, int32_t portNum, ::kestrola::com::VARIANT devName, \
        ::kestrola::com::VARIANT bRate, ::kestrola::com::VARIANT databits,                        \
        ::kestrola::com::VARIANT parityBits, ::kestrola::com::VARIANT stopBits) override;         \
    HRESULT OpenCommunications() override;                                                        \
    HRESULT SendString(::kestrola::com::BSTR stringToSend, ::kestrola::com::VARIANT countToSend)  \
        override;                                                                                 \
    HRESULT ReadString(int32_t* charCount, ::kestrola::com::BSTR* stringRead) override;           \
    HRESULT get_PassThruSendTerminationCharacter(::kestrola::com::BSTR* pVal) override;           \
    HRESULT put_PassThruSendTerminationCharacter(::kestrola::com::BSTR newVal) override;          \
    HRESULT get_FirmwareVersion(::kestrola::com::BSTR* pVal) override;                            \
    HRESULT get_Emulating(::kestrola::com::VariantBool* pVal) override;                           \
    HRESULT get_Name(::kestrola::com::BSTR* Name) override;                                       \
    HRESULT put_Name(::kestrola::com::BSTR newVal) override;                                      \
    HRESULT CloseCommunications() override;                                                       \
    HRESULT Initialize(::kestrola::com::VARIANT forceInit, ::kestrola::com::VARIANT emulate,      \
                       ::kestrola::com::VARIANT nonThreaded) override;                            \
    HRESULT get_LastError(HRESULT* hr) override;                                                  \
    HRESULT Uninitialize() override;                                                              \
    HRESULT put_ErrDisplayMode(::QVSYSTEMLIBLib::qvErrDisplayMode newVal) override;               \
    HRESULT get_ErrDisplayMode(::QVSYSTEMLIBLib::qvErrDisplayMode* pVal) override;                \
    HRESULT get_SupportFilesPath(::kestrola::com::BSTR* path) override;                           \
    HRESULT put_SupportFilesPath(::kestrola::com::BSTR newVal) override;                          \
    HRESULT ReadCommSetting(::QVSYSTEMLIBLib::qvCommParamType commParamType,                      \
                            ::kestrola::com::VARIANT* value) override;                            \
    HRESULT UpdateCommSetting(::QVSYSTEMLIBLib::qvCommParamType commParamType,                    \
                              ::kestrola::com::VARIANT newVal) override;                          \
    HRESULT CheckLightPath(int32_t inPort, int32_t outPort, ::kestrola::com::VariantBool* ok)     \
        override;                                                                                 \
    HRESULT WriteI2C(int32_t i2cAddr, int32_t length, ::kestrola::com::VARIANT txData) override;  \
    HRESULT ReadI2C(int32_t i2cAddr, int32_t length, ::kestrola::com::VARIANT* rxData) override;  \
    HRESULT get_InitializeComplete(::kestrola::com::VariantBool* initComplete) override;          \
    HRESULT ValidateHW() override;                                                                \
    HRESULT get_SerialNumber(::kestrola::com::BSTR* SerialNumber) override;                       \
    HRESULT GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini, int32_t* buildNum, \
                                ::kestrola::com::BSTR* verAsString) override;                     \
    HRESULT Configure() override;                                                                 \
    HRESULT Setup() override;                                                                     \
    HRESULT get_Uniqueid(::kestrola::com::BSTR* Uniqueid) override;                               \
    HRESULT put_Uniqueid(::kestrola::com::BSTR newVal) override;                                  \
    HRESULT get_DeviceClass(::QVSYSTEMLIBLib::qvDeviceClass* devClass) override;                  \
    HRESULT get_DeviceType(::QVSYSTEMLIBLib::qvDeviceType* devType) override;                     \
    HRESULT GetFirstSupportedUnits(::QVSYSTEMLIBLib::qvUnitsType unitsType,                       \
                                   ::QVSYSTEMLIBLib::qvUnits* pVal,                               \
                                   ::kestrola::com::VARIANT* pStrVal) override;                   \
    HRESULT GetNextSupportedUnits(::QVSYSTEMLIBLib::qvUnitsType unitsType,                        \
                                  ::QVSYSTEMLIBLib::qvUnits* pVal,                                \
                                  ::kestrola::com::VARIANT* pStrVal) override;                    \
    HRESULT GetDefaultUnits(::QVSYSTEMLIBLib::qvUnitsType type, ::QVSYSTEMLIBLib::qvUnits* pVal,  \
                            ::kestrola::com::VARIANT* pStrVal) override;                          \
    HRESULT SetDefaultUnits(::QVSYSTEMLIBLib::qvUnitsType type, ::QVSYSTEMLIBLib::qvUnits newVal) \
        override;                                                                                 \
    HRESULT GetConverterReference(::QVSYSTEMLIBLib::IQVConverter** pVal) override;                \
    HRESULT get_ControllerChannelIndex(::kestrola::com::VARIANT* pVal) override;                  \
    HRESULT put_ControllerChannelIndex(::kestrola::com::VARIANT newVal) override;                 \
    HRESULT GetFirstControllerOperation(                                                          \
        ::QVSYSTEMLIBLib::qvKnownControllerSpecificOperations* token,                             \
        ::kestrola::com::BSTR* Description, double* currentValue) override;                       \
    HRESULT GetNextControllerOperation(                                                           \
        ::QVSYSTEMLIBLib::qvKnownControllerSpecificOperations* token,                             \
        ::kestrola::com::BSTR* Description, double* currentValue) override;                       \
    HRESULT SetControllerOperationValue(                                                          \
        ::QVSYSTEMLIBLib::qvKnownControllerSpecificOperations token, double newValue) override;   \
    HRESULT GetControllerOperationValue(                                                          \
        ::QVSYSTEMLIBLib::qvKnownControllerSpecificOperations token, double* lastSet,             \
        double* value) override;                                                                  \
    HRESULT IsControllerOperationSupported(                                                       \
        ::QVSYSTEMLIBLib::qvKnownControllerSpecificOperations whichOperation,                     \
        ::kestrola::com::VariantBool* supported) override;                                        \
    HRESULT GetFirstOperatingMode(::kestrola::com::BSTR* modeName, int32_t* modeToken) override;  \
    HRESULT GetNextOperatingMode(::kestrola::com::BSTR* modeName, int32_t* modeToken) override;   \
    HRESULT GetOperatingModeValue(::QVSYSTEMLIBLib::qvDeviceOperatingMode whichOpMode,            \
                                  ::kestrola::com::VARIANT* pOpModeVal) override;                 \
    HRESULT SetOperatingModeValue(::QVSYSTEMLIBLib::qvDeviceOperatingMode whichOpMode,            \
                                  ::kestrola::com::VARIANT newOpModeVal) override;                \
    HRESULT IsOperatingModeSupported(::QVSYSTEMLIBLib::qvDeviceOperatingMode opModeToCheck,       \
                                     ::kestrola::com::VariantBool* isSupported) override;         \
    HRESULT GetFirstSupportedInputTriggerAddress(                                                 \
        int32_t* trigAddress, ::kestrola::com::BSTR* trigAddressString) override;                 \
    HRESULT GetNextSupportedInputTriggerAddress(                                                  \
        int32_t* trigAddress, ::kestrola::com::BSTR* trigAddressString) override;                 \
    HRESULT GetFirstSupportedInputTriggerEvent(int32_t trigAddress,                               \
                                               ::QVSYSTEMLIBLib::qvTriggerEvent* eventPtr,        \
                                               ::kestrola::com::BSTR* trigEventString) override;  \
    HRESULT GetNextSupportedInputTriggerEvent(int32_t trigAddress,                                \
                                              ::QVSYSTEMLIBLib::qvTriggerEvent* eventPtr,         \
                                              ::kestrola::com::BSTR* trigEventString) override;   \
    HRESULT GetFirstSupportedInputTriggerSignalType(                                              \
        int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,                              \
        ::QVSYSTEMLIBLib::qvTriggerSignalType* trigSigType,                                       \
        ::kestrola::com::BSTR* trigSigTypeString) override;                                       \
    HRESULT GetNextSupportedInputTriggerSignalType(                                               \
        int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,                              \
        ::QVSYSTEMLIBLib::qvTriggerSignalType* trigSigType,                                       \
        ::kestrola::com::BSTR* trigSigTypeString) override;                                       \
    HRESULT EnableInputTrigger(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,       \
                               ::QVSYSTEMLIBLib::qvTriggerSignalType sigType) override;           \
    HRESULT DisableInputTrigger(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,      \
                                ::QVSYSTEMLIBLib::qvTriggerSignalType sigType) override;          \
    HRESULT DisableAllInputTriggers() override;                                                   \
    HRESULT GetFirstSupportedOutputTriggerAddress(                                                \
        int32_t* trigAddress, ::kestrola::com::BSTR* trigAddressString) override;                 \
    HRESULT GetNextSupportedOutputTriggerAddress(                                                 \
        int32_t* trigAddress, ::kestrola::com::BSTR* trigAddressString) override;                 \
    HRESULT GetFirstSupportedOutputTriggerEvent(int32_t trigAddress,                              \
                                                ::QVSYSTEMLIBLib::qvTriggerEvent* eventPtr,       \
                                                ::kestrola::com::BSTR* trigEventString) override; \
    HRESULT GetNextSupportedOutputTriggerEvent(int32_t trigAddress,                               \
                                               ::QVSYSTEMLIBLib::qvTriggerEvent* eventPtr,        \
                                               ::kestrola::com::BSTR* trigEventString) override;  \
    HRESULT GetFirstSupportedOutputTriggerSignalType(                                             \
        int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,                              \
        ::QVSYSTEMLIBLib::qvTriggerSignalType* trigSigType,                                       \
        ::kestrola::com::BSTR* trigSigTypeString) override;                                       \
    HRESULT GetNextSupportedOutputTriggerSignalType(                                              \
        int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,                              \
        ::QVSYSTEMLIBLib::qvTriggerSignalType* trigSigType,                                       \
        ::kestrola::com::BSTR* trigSigTypeString) override;                                       \
    HRESULT EnableOutputTrigger(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,      \
                                ::QVSYSTEMLIBLib::qvTriggerSignalType sigType) override;          \
    HRESULT DisableOutputTrigger(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,     \
                                 ::QVSYSTEMLIBLib::qvTriggerSignalType sigType) override;         \
    HRESULT DisableAllOutputTriggers() override;                                                  \
    HRESULT IsInputTriggerSupported(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,  \
                                    ::QVSYSTEMLIBLib::qvTriggerSignalType sigType,                \
                                    ::kestrola::com::VariantBool* isSupported) override;          \
    HRESULT IsOutputTriggerSupported(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event, \
                                     ::QVSYSTEMLIBLib::qvTriggerSignalType sigType,               \
                                     ::kestrola::com::VariantBool* isSupported) override;         \
    HRESULT IsInputTriggerEnabled(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,    \
                                  ::QVSYSTEMLIBLib::qvTriggerSignalType sigType,                  \
                                  ::kestrola::com::VariantBool* isEnabled) override;              \
    HRESULT IsOutputTriggerEnabled(int32_t trigAddress, ::QVSYSTEMLIBLib::qvTriggerEvent event,   \
                                   ::QVSYSTEMLIBLib::qvTriggerSignalType sigType,                 \
                                   ::kestrola::com::VariantBool* isEnabled) override;             \
    HRESULT Shutdown(int32_t msToWait) override;                                                  \
    HRESULT get_Description(::kestrola::com::BSTR* Name) override;                                \
    HRESULT put_Description(::kestrola::com::BSTR newVal) override;                               \
    HRESULT GetDeviceConfigProperty(::QVSYSTEMLIBLib::qvDeviceConfigProperty property,            \
                                    ::kestrola::com::VARIANT* pVal) override;                     \
    HRESULT SetDeviceConfigProperty(                                                              \
        ::QVSYSTEMLIBLib::qvDeviceConfigProperty property, ::kestrola::com::VARIANT newVal,       \
        ::kestrola::com::VARIANT newVal2, ::kestrola::com::VARIANT newVal3,                       \
        ::kestrola::com::VARIANT newVal4) override;                                               \
    HRESULT SetDeviceAddress(::kestrola::com::VARIANT newAddress) override;                       \
    HRESULT GetDeviceAddress(::kestrola::com::VARIANT* devAddress) override;                      \
    HRESULT RebootDevice() override;                                                              \
    HRESULT CanDeviceChangeAddress(::kestrola::com::VariantBool* canChange) override;             \
    HRESULT TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,                \
                    int32_t direction, ::kestrola::com::VARIANT* data) override;                  \
    HRESULT SoftwareAssertHardwareTrigger() override;

namespace kestrola::devicebase {

template <class Interface>
struct LibraryDispatch {
    static const kestrola::com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<Interface>();
    }
};

}  // namespace kestrola::devicebase

class CQVDeviceEvents final : public IQVDeviceEventSink {
public:
    // Direct: every event goes straight to the clients. OneAtATime: an Update
    // waits until the one before it has reached every client.
    enum class Updates { Direct, OneAtATime };
    // Together: the connection point calls the clients in turn. Guarded: each
    // client is called on its own, and one that fails or throws stops no
    // other.
    enum class Clients { Together, Guarded };

    // `owner` is the object's identity; the object answers
    // IConnectionPointContainer with Enumerate and Find.
    explicit CQVDeviceEvents(kestrola::com::IUnknown* owner, Updates updates = Updates::Direct,
                             Clients clients = Clients::Together);

    HRESULT Enumerate(kestrola::com::IEnumConnectionPoints** points) const;
    HRESULT Find(const kestrola::com::IID& iid, kestrola::com::IConnectionPoint** point) const;
    // Drops every client's connection (the object is going).
    void UnadviseAll();

    void FireInitialize(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;
    void FireCriticalError(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;
    void FireOperationStatus(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;
    void FireUpdate(int32_t updateType, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;

private:
    void Fire(kestrola::com::DISPID id, int32_t value, QVSYSTEMLIBLib::IQVEventInfo* eventInfo);
    static void FireGuarded(kestrola::com::IUnknown* sink, kestrola::com::DISPID id, int32_t value,
                            QVSYSTEMLIBLib::IQVEventInfo* eventInfo);

    kestrola::com::ConnectionPoint m_Point;
    kestrola::com::ConnectionPoints m_Points;
    const Updates m_Updates;
    const Clients m_Clients;
    std::mutex m_UpdateLock;
};
