/*
 * Translates COM calls on an accessory into calls on a C++ engine object. Most calls go through
 * one of two wrappers that first test for an engine; one also catches the engine's raised errors
 * and records them, the other does not. Initialize can put an emulator in the engine's place and
 * Uninitialize destroys the engine, so the pointer may be null or point to a different object from
 * one call to the next. The event window and connection points stay the same across such changes
 * and have to outlive each engine. Before opening communications the engine is given a link back
 * to its component.
 */
#pragma once
// CQVAccessoryComponent: the COM side shared by the accessory components
// (filter wheel, laser). One object owns one engine (a CQVAccessory) and one
// error record of its own that does not throw, and implements the device,
// system and accessory interfaces, the experiment and self-test interfaces,
// error information and the device events' connection point by forwarding
// to the engine.
//
//   Traits::Reqd        the component's device interface (IQVFilterWheelReqd ...)
//   Traits::Own         its own dual interface (no members of its own)
//   Traits::Engine      the engine class, Traits::Emulator its emulator
//   Traits::kClassName  the prefix of the call trail ("CQVLaserInterface")
//   Traits::kComponentName, kEventWindowTitle, kClsid
//   Traits::kAlwaysThreaded  Initialize always runs on the worker
// Self derives from this and adds the methods of Traits::Reqd beyond the
// accessory's.
//
// Method families: a guarded method checks its output pointers (E_POINTER,
// the text "<name> == NULL" in the record, posted, not shown), calls the
// engine and turns a raised _com_error into its HRESULT after reporting it
// through the component's record with "<class>::<method>" in front of the
// call trail; a forward passes the engine's HRESULT through. Without an
// engine (after Uninitialize) every method but CloseCommunications,
// Uninitialize and an emulating Initialize answers E_UNEXPECTED.
//
// IDispatch (and the own interface) late-binds the members of Traits::Reqd,
// so scripts can drive the component by name.
//
// Events: the engine's notifications reach the hidden event window (created
// with the object, on its thread); the window fires them through the
// object's CQVDeviceEvents to every advised sink in turn, each call guarded
// on its own.

#include <memory>
#include <mutex>
#include <string>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/devicebase/qv_accessory.h"
#include "hardware/devicebase/qv_device_object.h"
#include "hardware/devicebase/qv_event_window.h"
#include "hardware/support/qv_err_handler.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/os/text.h"

namespace kestrola::devicebase {

namespace com = kestrola::com;
namespace os = kestrola::os;
using com::BSTR;
using com::VARIANT;
using com::VariantBool;
using namespace QVSYSTEMLIBLib;

// What the engine keeps of its component: the component's interfaces on
// request, without a reference that would keep the component alive (the
// engine is the component's own member). Empty once the component goes.
class CQVComponentLink final : public com::Object<com::IUnknown> {
public:
    // The pointer is stored without AddRef, so the component has to call Clear before it goes
    // away.
    explicit CQVComponentLink(com::IUnknown* component) : m_Component(component) {}
    HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The lock is held during the forwarded call, so Clear cannot return while a query is
        // still inside the component. The mutex is not recursive: the component's QueryInterface
        // must not come back to this link on the same thread.
        std::lock_guard lock(m_Lock);
        // A request for IUnknown is forwarded too, so callers get the component's identity and not
        // the link's. After Clear the answer is E_NOINTERFACE with a null object.
        return m_Component ? m_Component->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    // Waits for a query in progress to finish; queries that come later find no component.
    void Clear() {
        std::lock_guard lock(m_Lock);
        m_Component = nullptr;
    }

private:
    // Guards m_Component, which is read by queries and set to null by Clear, possibly on different
    // threads.
    std::mutex m_Lock;
    com::IUnknown* m_Component;
};

// Self is the final component class. The device interface is dispatched through Self and so uses
// dispatchInfo below, while the experiment and self-test interfaces bring their own through
// LibraryDispatch.
template <class Traits, class Self>
class CQVAccessoryComponent
    : public com::Object<
          com::DispatchImpl<typename Traits::Reqd, Self>,
          com::DispatchImpl<IQVExperimentRequired, LibraryDispatch<IQVExperimentRequired>>,
          com::DispatchImpl<IQVRT, LibraryDispatch<IQVRT>>, com::ISupportErrorInfo,
          com::IConnectionPointContainer> {
public:
    using Engine = typename Traits::Engine;
    using Emulator = typename Traits::Emulator;

    static const com::InterfaceInfo& dispatchInfo() { return infoOf<typename Traits::Reqd>(); }

    // Members are initialised in declaration order, so the window already exists when the engine
    // receives its address, and the link exists before any method can hand it out.
    CQVAccessoryComponent()
        : m_Window(Traits::kEventWindowTitle),
          m_Events(this->identity(), CQVDeviceEvents::Updates::Direct,
                   CQVDeviceEvents::Clients::Guarded),
          m_Error(1),
          m_Link(com::makeObject<CQVComponentLink>(this->identity())),
          m_pEngine(std::make_unique<Engine>(&m_Window)) {
        // The window is joined to the engine and the connection points here, once all three exist.
        // SwapInEmulator repeats this step for each emulator.
        m_Window.Attach(m_pEngine.get(), &m_Events);
        m_Error.SetComponentName(Traits::kComponentName);
        m_Error.SetSourceFromCLSID(Traits::kClsid);
        m_Error.SetDisplayMode(0);
    }

    // The engine, for the tests and the dialogs; null after Uninitialize.
    Engine* GetEngine() { return m_pEngine.get(); }
    // The record and the window belong to the component, so unlike the engine they remain
    // available after Uninitialize.
    CQVErrHandler& ErrorRecord() { return m_Error; }
    CQVEventWindow& EventWindow() { return m_Window; }

    // ---- events ----
    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override {
        // Connection points do not depend on the engine, so sinks stay advised when an emulator
        // takes its place.
        return m_Events.Enumerate(points);
    }
    HRESULT FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) override {
        return m_Events.Find(iid, point);
    }
    // Error information for the own interface only, as the class declares.
    HRESULT InterfaceSupportsErrorInfo(const com::IID& iid) override {
        return iid == Traits::Own::iid ? S_OK : S_FALSE;
    }

    // ---- IQVDeviceReqd ----
    HRESULT Load() override {
        return Guarded("Load", [&] { return m_pEngine->Load(); });
    }
    HRESULT Save() override {
        return Guarded("Save", [&] { return m_pEngine->Save(); });
    }
    HRESULT OpenCommunicationsEx(qvCommType commType, int32_t portNum, VARIANT devName,
                                 VARIANT bRate, VARIANT databits, VARIANT parityBits,
                                 VARIANT stopBits) override {
        // Opening takes two steps: the engine first receives the port settings, then opens with
        // them. Both run under the same method name, so an error from either shows the same entry
        // in the call trail.
        const HRESULT hr = Guarded("OpenCommunicationsEx", [&] {
            // The link is handed over first, so the engine can already reach its component while
            // it opens.
            HandOwner();
            return m_pEngine->OpenCommunicationsEx(commType, portNum, devName, bRate, databits,
                                                   parityBits, stopBits);
        });
        // A failure in the first step is returned as it is. Opened applies to the second step
        // only, so even a component that always reports success on opening passes this failure on.
        if (FAILED(hr)) return hr;
        return Guarded("OpenCommunicationsEx", [&] { return Opened(m_pEngine->OpenCommunications()); });
    }
    HRESULT OpenCommunications() override {
        return Guarded("OpenCommunications", [&] {
            HandOwner();
            return Opened(m_pEngine->OpenCommunications());
        });
    }
    HRESULT SendString(BSTR text, VARIANT count) override {
        return Guarded("SendString", [&] { return m_pEngine->SendString(text, count); });
    }
    HRESULT ReadString(int32_t* charCount, BSTR* stringRead) override {
        // The pointers are tested in this order, so when both are null the record names charCount.
        if (!charCount) return PointerError("ReadString", "charCount == NULL");
        if (!stringRead) return PointerError("ReadString", "stringRead == NULL");
        return Guarded("ReadString", [&] {
            // The engine's own result is not passed on here: the caller sees S_OK unless the
            // engine raises an error.
            m_pEngine->ReadString(*charCount, stringRead);
            return S_OK;
        });
    }
    HRESULT get_PassThruSendTerminationCharacter(BSTR* pVal) override {
        if (!pVal) return PointerError("get_PassThruSendTerminationCharacter", "pVal == NULL");
        return Guarded("get_PassThruSendTerminationCharacter",
                       [&] { return m_pEngine->GetPassThruTerminatingSendCharacter(pVal); });
    }
    HRESULT put_PassThruSendTerminationCharacter(BSTR newVal) override {
        return Guarded("put_PassThruSendTerminationCharacter",
                       [&] { return m_pEngine->SetPassThruTerminatingSendCharacter(newVal); });
    }
    HRESULT get_FirmwareVersion(BSTR* pVal) override {
        if (!pVal) return PointerError("get_FirmwareVersion", "pVal == NULL");
        return Guarded("get_FirmwareVersion", [&] { return m_pEngine->GetFirmwareVersion(pVal); });
    }
    HRESULT get_Emulating(VariantBool* pVal) override {
        if (!pVal) return PointerError("get_Emulating", "pVal == NULL");
        return Guarded("get_Emulating", [&] {
            *pVal = m_pEngine->IsEmulating() ? VARIANT_BOOL(1) : VARIANT_BOOL(0);
            return S_OK;
        });
    }
    HRESULT get_Name(BSTR* name) override {
        if (!name) return PointerError("get_Name", "Name == NULL");
        // The text is collected in a local string and turned into a BSTR only after the engine
        // call returns. A raised error therefore leaves the output untouched; on success the
        // caller has to free the string.
        return Guarded("get_Name", [&] {
            std::u16string text;
            m_pEngine->GetName(&text);
            *name = com::allocBstr(text);
            return S_OK;
        });
    }
    HRESULT put_Name(BSTR newVal) override {
        return Guarded("put_Name", [&] {
            m_pEngine->SetName(com::bstrView(newVal));
            return S_OK;
        });
    }
    HRESULT CloseCommunications() override {
        // With no engine there is nothing to close, so closing after Uninitialize succeeds instead
        // of answering E_UNEXPECTED.
        if (!m_pEngine) return S_OK;
        return Guarded("CloseCommunications", [&] { return m_pEngine->CloseCommunications(); });
    }
    HRESULT Initialize(VARIANT forceInit, VARIANT emulate, VARIANT nonThreaded) override {
        // Only a VT_BOOL that is not zero asks for emulation. A VT_I4 holding 1 does not count, so
        // after Uninitialize such a call answers E_UNEXPECTED.
        const bool emulation = emulate.vt == VT_BOOL && emulate.boolVal;
        if (!m_pEngine && !emulation) return E_UNEXPECTED;
        // The engine test is switched off for this call because the line above has already made
        // it, and because an emulating call may start without an engine and create one inside the
        // body.
        return Guarded("Initialize", [&] {
            // The swap has to come before Initialize so that the emulator is what gets
            // initialised. Each emulating call builds a new emulator, even when one is already in
            // place.
            if (emulation) SwapInEmulator();
            // Here the caller's `nonThreaded` is ignored and false is passed in its place. The
            // choice is made at compile time from the traits.
            if constexpr (Traits::kAlwaysThreaded) {
                com::Variant threaded(false);
                return m_pEngine->Initialize(forceInit, emulate, threaded);
            } else {
                return m_pEngine->Initialize(forceInit, emulate, nonThreaded);
            }
        }, /*needsEngine=*/false);
    }
    HRESULT get_LastError(HRESULT* hr) override {
        if (!hr) return PointerError("get_LastError", "hr == NULL");
        // This is the error kept by the engine, not the content of the component's own record.
        return Guarded("get_LastError", [&] { return m_pEngine->GetLastError(hr); });
    }
    HRESULT Uninitialize() override {
        // Calling this again is harmless: the second call finds no engine and answers S_OK.
        if (!m_pEngine) return S_OK;
        return Guarded("Uninitialize", [&] {
            // The result is saved before the engine is destroyed. If Uninitialize raises an error,
            // the reset is skipped and the engine stays in place.
            const HRESULT hr = m_pEngine->Uninitialize();
            m_pEngine.reset();
            return hr;
        });
    }
    HRESULT put_ErrDisplayMode(qvErrDisplayMode mode) override {
        const int32_t value = static_cast<int32_t>(mode);
        // Values outside 1 to 3 become 0: mode 2 is kept, while 4 and -1 both turn into 0. No
        // engine is needed, because the mode belongs to the component's record.
        m_Error.SetDisplayMode(value >= 1 && value <= 3 ? value : 0);
        return S_OK;
    }
    HRESULT get_ErrDisplayMode(qvErrDisplayMode* mode) override {
        if (!mode) return E_POINTER;
        // The range is applied again on reading because the record can also be changed directly
        // through ErrorRecord.
        const int32_t value = m_Error.GetDisplayMode();
        *mode = static_cast<qvErrDisplayMode>(value >= 1 && value <= 3 ? value : 0);
        return S_OK;
    }
    HRESULT get_SupportFilesPath(BSTR* path) override {
        // This answers a bare E_POINTER and leaves the error record alone, unlike the methods that
        // use PointerError.
        if (!path) return E_POINTER;
        return Guarded("get_SupportFilesPath", [&] {
            // The engine hands out bytes in code page 1252, which are widened to UTF-16 for the
            // BSTR. Characters outside that page cannot survive the way through
            // put_SupportFilesPath and back.
            std::string text;
            m_pEngine->GetSupportFilesPath(&text);
            *path = com::allocBstr(os::cp1252ToUtf16(text));
            return S_OK;
        });
    }
    HRESULT put_SupportFilesPath(BSTR newVal) override {
        return Guarded("put_SupportFilesPath", [&] {
            // The engine keeps the path in the ANSI code page.
            m_pEngine->SetSupportFilesPath(os::utf16ToCp1252(com::bstrView(newVal)));
            return S_OK;
        });
    }
    HRESULT ReadCommSetting(qvCommParamType type, VARIANT* value) override {
        return Guarded("ReadCommSetting", [&] { return m_pEngine->ReadCommSetting(type, value); });
    }
    HRESULT UpdateCommSetting(qvCommParamType type, VARIANT value) override {
        return Guarded("UpdateCommSetting",
                       [&] { return m_pEngine->UpdateCommSetting(type, value); });
    }
    HRESULT CheckLightPath(int32_t inPort, int32_t outPort, VariantBool* ok) override {
        // boolOut adapts the interface's boolean pointer to the one the engine expects. The same
        // adapter is used by the other forwards that return a flag.
        return Forward(
            [&](Engine& e) { return e.CheckLightPath(inPort, outPort, com::boolOut(ok)); });
    }
    HRESULT WriteI2C(int32_t address, int32_t length, VARIANT data) override {
        return Forward([&](Engine& e) { return e.WriteI2C(address, length, data); });
    }
    HRESULT ReadI2C(int32_t address, int32_t length, VARIANT* data) override {
        return Forward([&](Engine& e) { return e.ReadI2C(address, length, data); });
    }
    HRESULT get_InitializeComplete(VariantBool* complete) override {
        return Forward([&](Engine& e) { return e.GetInitializeComplete(com::boolOut(complete)); });
    }
    HRESULT ValidateHW() override {
        // A failed opening is tried once more, and the second result is final. A successful check
        // leaves communications open. Where kOpenAlwaysSucceeds is set, only a raised error or a
        // missing engine counts as a failure.
        HRESULT hr = OpenCommunications();
        if (FAILED(hr)) hr = OpenCommunications();
        return hr;
    }
    HRESULT get_SerialNumber(BSTR* serial) override {
        return Forward([&](Engine& e) { return e.get_SerialNumber(serial); });
    }
    HRESULT GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini, int32_t* build,
                                BSTR* text) override {
        return Forward(
            [&](Engine& e) { return e.GetComponentVersion(major, minor, mini, build, text); });
    }

    // ---- IQVSystemReqd ----
    HRESULT Configure() override {
        return Guarded("Configure", [&] { return m_pEngine->Configure(); });
    }
    HRESULT Setup() override {
        return Guarded("Setup", [&] { return m_pEngine->Setup(); });
    }
    HRESULT get_Uniqueid(BSTR* id) override {
        if (!id) return PointerError("get_Uniqueid", "Uniqueid == NULL");
        return Guarded("get_Uniqueid", [&] {
            std::u16string text;
            m_pEngine->GetUniqueId(&text);
            *id = com::allocBstr(text);
            return S_OK;
        });
    }
    HRESULT put_Uniqueid(BSTR id) override {
        return Guarded("put_Uniqueid", [&] { return m_pEngine->SetUniqueId(com::bstrView(id)); });
    }
    HRESULT get_DeviceClass(qvDeviceClass* deviceClass) override {
        if (!deviceClass) return PointerError("get_DeviceClass", "devClass == NULL");
        return Guarded("get_DeviceClass", [&] { return m_pEngine->GetDeviceClass(deviceClass); });
    }
    HRESULT get_DeviceType(qvDeviceType* deviceType) override {
        if (!deviceType) return PointerError("get_DeviceType", "devType == NULL");
        return Guarded("get_DeviceType", [&] { return m_pEngine->GetDeviceType(deviceType); });
    }
    HRESULT GetFirstSupportedUnits(qvUnitsType type, qvUnits* units, VARIANT* text) override {
        // The empty start value is what the caller receives as text when the engine supplies no
        // name.
        return Units("GetFirstSupportedUnits", text, com::Variant(), [&](int32_t* u, VARIANT* t) {
            return m_pEngine->GetFirstSupportedUnits(type, u, t);
        }, units);
    }
    HRESULT GetNextSupportedUnits(qvUnitsType type, qvUnits* units, VARIANT* text) override {
        return Units("GetNextSupportedUnits", text, com::Variant(), [&](int32_t* u, VARIANT* t) {
            return m_pEngine->GetNextSupportedUnits(type, u, t);
        }, units);
    }
    HRESULT GetDefaultUnits(qvUnitsType type, qvUnits* units, VARIANT* text) override {
        // Here the text starts as the integer 0 and not as an empty VARIANT, so a caller whose
        // engine supplies no name receives a VT_I4 holding 0.
        return Units("GetDefaultUnits", text, com::Variant(int32_t{0}),
                     [&](int32_t* u, VARIANT* t) { return m_pEngine->GetDefaultUnits(type, u, t); },
                     units);
    }
    HRESULT SetDefaultUnits(qvUnitsType type, qvUnits units) override {
        return Guarded("SetDefaultUnits", [&] { return m_pEngine->SetDefaultUnits(type, units); });
    }
    HRESULT GetConverterReference(IQVConverter** converter) override {
        return Guarded("GetConverterReference",
                       [&] { return m_pEngine->GetConverterReference(converter); });
    }
    HRESULT get_ControllerChannelIndex(VARIANT* index) override {
        return Guarded("get_ControllerChannelIndex",
                       [&] { return m_pEngine->GetControllerChannelIndex(index); });
    }
    HRESULT put_ControllerChannelIndex(VARIANT index) override {
        return Guarded("put_ControllerChannelIndex",
                       [&] { return m_pEngine->SetControllerChannelIndex(index); });
    }
    HRESULT GetFirstControllerOperation(qvKnownControllerSpecificOperations* token,
                                        BSTR* description, double* value) override {
        return Guarded("GetFirstControllerOperation", [&] {
            // The engine writes its token through an int32_t pointer into the caller's enumeration
            // variable, so the enumeration has to be 32 bits wide. The other reinterpret_casts in
            // this class rest on the same condition.
            return m_pEngine->GetFirstControllerOperation(reinterpret_cast<int32_t*>(token),
                                                          description, value);
        });
    }
    HRESULT GetNextControllerOperation(qvKnownControllerSpecificOperations* token,
                                       BSTR* description, double* value) override {
        return Guarded("GetNextControllerOperation", [&] {
            return m_pEngine->GetNextControllerOperation(reinterpret_cast<int32_t*>(token),
                                                         description, value);
        });
    }
    HRESULT SetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                        double value) override {
        return Guarded("SetControllerOperationValue",
                       [&] { return m_pEngine->SetControllerOperationValue(token, value); });
    }
    HRESULT GetControllerOperationValue(qvKnownControllerSpecificOperations token, double* lastSet,
                                        double* value) override {
        return Guarded("GetControllerOperationValue", [&] {
            return m_pEngine->GetControllerOperationValue(token, lastSet, value);
        });
    }
    HRESULT IsControllerOperationSupported(qvKnownControllerSpecificOperations token,
                                           VariantBool* supported) override {
        return Forward([&](Engine& e) {
            return e.IsControllerOperationSupported(token, com::boolOut(supported));
        });
    }
    HRESULT GetFirstOperatingMode(BSTR* name, int32_t* token) override {
        return Forward([&](Engine& e) { return e.GetFirstOperatingMode(name, token); });
    }
    HRESULT GetNextOperatingMode(BSTR* name, int32_t* token) override {
        return Forward([&](Engine& e) { return e.GetNextOperatingMode(name, token); });
    }
    HRESULT GetOperatingModeValue(qvDeviceOperatingMode mode, VARIANT* value) override {
        return Forward([&](Engine& e) { return e.GetOperatingModeValue(mode, value); });
    }
    HRESULT SetOperatingModeValue(qvDeviceOperatingMode mode, VARIANT value) override {
        return Forward([&](Engine& e) { return e.SetOperatingModeValue(mode, value); });
    }
    HRESULT IsOperatingModeSupported(qvDeviceOperatingMode mode, VariantBool* supported) override {
        return Forward(
            [&](Engine& e) { return e.IsOperatingModeSupported(mode, com::boolOut(supported)); });
    }
// The interface method and the engine method share one name, so a single macro argument yields
// both the override and the call it forwards to.
#define QV_TRIGGER_ADDRESS(Name)                                                                   \
    HRESULT Name(int32_t* address, BSTR* text) override {                                          \
        return Forward([&](Engine& e) { return e.Name(address, text); });                          \
    }
// The address goes in and the event comes out, written by the engine through an int32_t pointer.
#define QV_TRIGGER_EVENT(Name)                                                                     \
    HRESULT Name(int32_t address, qvTriggerEvent* event, BSTR* text) override {                    \
        return Forward(                                                                            \
            [&](Engine& e) { return e.Name(address, reinterpret_cast<int32_t*>(event), text); });  \
    }
// The event is an input in this shape; only the signal type and the text come back.
#define QV_TRIGGER_SIGNAL(Name)                                                                    \
    HRESULT Name(int32_t address, qvTriggerEvent event, qvTriggerSignalType* signal, BSTR* text)   \
        override {                                                                                 \
        return Forward([&](Engine& e) {                                                            \
            return e.Name(address, event, reinterpret_cast<int32_t*>(signal), text);               \
        });                                                                                        \
    }
// Everything is passed by value, so the HRESULT is the only answer.
#define QV_TRIGGER_SET(Name)                                                                       \
    HRESULT Name(int32_t address, qvTriggerEvent event, qvTriggerSignalType signal) override {     \
        return Forward([&](Engine& e) { return e.Name(address, event, signal); });                 \
    }
// The answer is a flag, which is why this shape needs boolOut on top of the plain forwarding.
#define QV_TRIGGER_QUERY(Name)                                                                \
    HRESULT Name(int32_t address, qvTriggerEvent event, qvTriggerSignalType signal,           \
                 VariantBool* answer) override {                                              \
        return Forward(                                                                       \
            [&](Engine& e) { return e.Name(address, event, signal, com::boolOut(answer)); }); \
    }
    // The two DisableAll methods take no arguments and fit none of the macros, so they are written
    // out by hand. The macros are undefined after the last use to keep them out of files that
    // include this header.
    QV_TRIGGER_ADDRESS(GetFirstSupportedInputTriggerAddress)
    QV_TRIGGER_ADDRESS(GetNextSupportedInputTriggerAddress)
    QV_TRIGGER_EVENT(GetFirstSupportedInputTriggerEvent)
    QV_TRIGGER_EVENT(GetNextSupportedInputTriggerEvent)
    QV_TRIGGER_SIGNAL(GetFirstSupportedInputTriggerSignalType)
    QV_TRIGGER_SIGNAL(GetNextSupportedInputTriggerSignalType)
    QV_TRIGGER_SET(EnableInputTrigger)
    QV_TRIGGER_SET(DisableInputTrigger)
    HRESULT DisableAllInputTriggers() override {
        return Forward([&](Engine& e) { return e.DisableAllInputTriggers(); });
    }
    QV_TRIGGER_ADDRESS(GetFirstSupportedOutputTriggerAddress)
    QV_TRIGGER_ADDRESS(GetNextSupportedOutputTriggerAddress)
    QV_TRIGGER_EVENT(GetFirstSupportedOutputTriggerEvent)
    QV_TRIGGER_EVENT(GetNextSupportedOutputTriggerEvent)
    QV_TRIGGER_SIGNAL(GetFirstSupportedOutputTriggerSignalType)
    QV_TRIGGER_SIGNAL(GetNextSupportedOutputTriggerSignalType)
    QV_TRIGGER_SET(EnableOutputTrigger)
    QV_TRIGGER_SET(DisableOutputTrigger)
    HRESULT DisableAllOutputTriggers() override {
        return Forward([&](Engine& e) { return e.DisableAllOutputTriggers(); });
    }
    QV_TRIGGER_QUERY(IsInputTriggerSupported)
    QV_TRIGGER_QUERY(IsOutputTriggerSupported)
    QV_TRIGGER_QUERY(IsInputTriggerEnabled)
    QV_TRIGGER_QUERY(IsOutputTriggerEnabled)
#undef QV_TRIGGER_ADDRESS
#undef QV_TRIGGER_EVENT
#undef QV_TRIGGER_SIGNAL
#undef QV_TRIGGER_SET
#undef QV_TRIGGER_QUERY
    HRESULT Shutdown(int32_t msToWait) override {
        // Unlike Uninitialize, this keeps the engine object, so later calls still reach it.
        return Forward([&](Engine& e) { return e.Shutdown(msToWait); });
    }
    HRESULT get_Description(BSTR* text) override {
        if (!text) return PointerError("get_Description", "Description == NULL");
        return Guarded("get_Description", [&] {
            std::u16string description;
            m_pEngine->GetDescription(&description);
            *text = com::allocBstr(description);
            return S_OK;
        });
    }
    HRESULT put_Description(BSTR text) override {
        return Guarded("put_Description", [&] {
            m_pEngine->SetDescription(com::bstrView(text));
            return S_OK;
        });
    }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        if (!value) return E_POINTER;
        return Guarded("GetDeviceConfigProperty", [&] {
            // The HRESULT is dropped, so only an error raised as _com_error shows up as a failure.
            // An accessory with an empty position table, for example, answers S_OK and leaves
            // `value` as passed.
            m_pEngine->GetDeviceConfigProperty(property, value);
            return S_OK;
        });
    }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT newVal,
                                    VARIANT newVal2, VARIANT newVal3, VARIANT newVal4) override {
        return Guarded("SetDeviceConfigProperty", [&] {
            // As in the getter, the engine's HRESULT is not passed on; a caller who needs to know
            // whether the value was taken has to read it back.
            m_pEngine->SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
            return S_OK;
        });
    }
    HRESULT SetDeviceAddress(VARIANT address) override {
        return Forward([&](Engine& e) { return e.SetDeviceAddress(address); });
    }
    HRESULT GetDeviceAddress(VARIANT* address) override {
        return Forward([&](Engine& e) { return e.GetDeviceAddress(address); });
    }
    HRESULT RebootDevice() override {
        return Forward([&](Engine& e) { return e.RebootDevice(); });
    }
    HRESULT CanDeviceChangeAddress(VariantBool* canChange) override {
        return Forward(
            [&](Engine& e) { return e.CanDeviceChangeAddress(com::boolOut(canChange)); });
    }
    HRESULT TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,
                    int32_t direction, VARIANT* data) override {
        return Forward(
            [&](Engine& e) { return e.TalkUSB(request, index, value, length, direction, data); });
    }
    HRESULT SoftwareAssertHardwareTrigger() override {
        return Forward([&](Engine& e) { return e.SoftwareAssertHardwareTrigger(); });
    }

    // ---- IQVAccessoryReqd ----
    HRESULT get_AccessoryClass(qvAccessoryClass* value) override {
        if (!value) return PointerError("get_AccessoryClass", "pVal == NULL");
        return Guarded("get_AccessoryClass", [&] {
            return m_pEngine->GetAccessoryClass(reinterpret_cast<int32_t*>(value));
        });
    }
    HRESULT get_AccessoryType(qvAccessoryType* value) override {
        if (!value) return PointerError("get_AccessoryType", "pVal == NULL");
        return Guarded("get_AccessoryType", [&] {
            return m_pEngine->GetAccessoryType(reinterpret_cast<int32_t*>(value));
        });
    }
    HRESULT get_AccessoryBusy(VariantBool* busy) override {
        if (!busy) return E_POINTER;
        // CQVAccessory's version writes nothing, so unless the engine class replaces it, `busy`
        // keeps the value the caller put there.
        return Guarded("get_AccessoryBusy",
                       [&] { return m_pEngine->GetAccessoryBusy(com::boolOut(busy)); });
    }
    HRESULT get_AccessoryReady(VariantBool* ready) override {
        if (!ready) return E_POINTER;
        // This runs a command on the controller and does not read a stored flag, so it can raise
        // an error, which Guarded turns into an HRESULT.
        return Guarded("get_AccessoryReady",
                       [&] { return m_pEngine->GetAccessoryReady(com::boolOut(ready)); });
    }

    // ---- IQVExperimentRequired ----
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override {
        // The four experiment methods hand over the command and the parameter list unread, so a
        // null list reaches the engine.
        return Guarded("ActionSet", [&] { return m_pEngine->ActionSet(command, params); });
    }
    HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params) override {
        return Guarded("ActionGet", [&] { return m_pEngine->ActionGet(command, params); });
    }
    HRESULT ValidateSet(qvExpCommand command, IQVExpParamList* params) override {
        return Guarded("ValidateSet", [&] { return m_pEngine->ValidateSet(command, params); });
    }
    HRESULT ValidateGet(qvExpCommand command, IQVExpParamList* params) override {
        return Guarded("ValidateGet", [&] { return m_pEngine->ValidateGet(command, params); });
    }

    // ---- IQVRT ----
    HRESULT Test(BSTR file, BSTR* summary, VariantBool* passed) override {
        return Forward([&](Engine& e) { return e.Test(file, summary, com::boolOut(passed)); });
    }
    HRESULT ValidateConfigs(BSTR file, BSTR* summary, VariantBool* passed) override {
        return Forward(
            [&](Engine& e) { return e.ValidateConfigs(file, summary, com::boolOut(passed)); });
    }

protected:
    ~CQVAccessoryComponent() override {
        // The link is cut first. Otherwise an engine still at work could query a component whose
        // destruction has begun and take a reference that no longer keeps it alive.
        m_Link->Clear();
        // The engine goes while the window and the connection points still exist, since it may use
        // both until its destructor ends.
        m_pEngine.reset();
        // Sinks are released last, when no engine is left to raise an event for them.
        m_Events.UnadviseAll();
    }

    void* queryExtra(const com::IID& iid) override {
        // The own interface is answered with the pointer to Traits::Reqd. This holds only while
        // Traits::Own adds no members, because a new one would have no slot in that table. The
        // cast goes through Self to pick the right base.
        if (iid == Traits::Own::iid)
            return static_cast<typename Traits::Reqd*>(static_cast<Self*>(this));
        return nullptr;
    }

    // Runs `body` (which answers an HRESULT) on the engine, reporting a raised
    // error through the component's record.
    template <class Body>
    HRESULT Guarded(const char* method, Body&& body, bool needsEngine = true) {
        // The test comes before the try block, so a missing engine leaves the error record
        // unchanged.
        if (needsEngine && !m_pEngine) return E_UNEXPECTED;
        // Only _com_error is turned into a result; an exception of another type passes through to
        // the caller.
        try {
            return body();
        } catch (const _com_error& error) {
            // The record is emptied first so that it describes this error alone. The method name
            // has to be added before Report and PostErrorInfo, or both would work without it.
            m_Error.Reset();
            m_Error.SetFromComError(error);
            m_Error.AddFunctionName(Qualified(method).c_str());
            m_Error.Report();
            m_Error.PostErrorInfo();
            return error.Error();
        }
    }
    template <class Body>
    HRESULT Forward(Body&& body) {
        // Nothing is caught here, so a raised error would leave the COM method as an exception.
        // Use this wrapper only for engine calls that report through their HRESULT, and Guarded
        // for the rest.
        if (!m_pEngine) return E_UNEXPECTED;
        return body(*m_pEngine);
    }
    HRESULT PointerError(const char* method, const char* text) {
        // There is no engine test on this path, so a null pointer is answered with E_POINTER even
        // after Uninitialize. Report is not called, so the error is posted without going through
        // it.
        m_Error.SetFromSystemError(E_POINTER, text);
        m_Error.AddFunctionName(Qualified(method).c_str());
        m_Error.PostErrorInfo();
        return E_POINTER;
    }

private:
    static std::string Qualified(const char* method) {
        // With the class name "CQVLaserInterface" and the method "Save" this gives
        // "CQVLaserInterface::Save".
        return std::string(Traits::kClassName) + "::" + method;
    }

    // The engine reaches its component (event sources, the controller's
    // controlled device) through the link, so no cycle keeps either alive.
    void HandOwner() { m_pEngine->SetComponentInterface(m_Link.get()); }
    // The laser answers S_OK whatever the engine answered, the wheel passes
    // it on.
    HRESULT Opened(HRESULT hr) { return Traits::kOpenAlwaysSucceeds ? S_OK : hr; }

    // Quietly: an unconfigured device is no error for the emulator.
    static bool HasStoredSettings(Engine& engine) {
        CQVRegKey key;
        try {
            // Both a success code and an open key are required. SwapInEmulator uses the answer to
            // decide whether the emulator calls Load.
            return SUCCEEDED(engine.GetComponentRegistryKey(key.Put())) && key;
        } catch (const _com_error&) {
            return false;
        }
    }

    // An emulator built from the current engine's stored settings (when it has
    // any) replaces it;
    // the old engine is uninitialised first, so no worker of it still runs.
    void SwapInEmulator() {
        // These starting values apply when there is no engine to copy from, as after Uninitialize;
        // Load is then skipped.
        std::u16string uniqueId;
        bool configured = false;
        qvDeviceClass deviceClass = qvDevClassUndefined;
        // The values and the property list below are matched by index, so both have to keep the
        // same length and order.
        com::Variant logging[3];
        constexpr qvDeviceConfigProperty kLogging[] = {
            qvDevConfigSystemLoggingEnabled, qvDevConfigSystemLevelDeviceLoggingEnabled,
            qvDevConfigSystemLoggingLevel};
        // Everything worth keeping is read before Uninitialize and reset, because afterwards the
        // old engine can no longer be asked.
        if (m_pEngine) {
            m_pEngine->GetUniqueId(&uniqueId);
            configured = HasStoredSettings(*m_pEngine);
            m_pEngine->GetDeviceClass(&deviceClass);
            for (size_t i = 0; i < 3; ++i) m_pEngine->GetDeviceConfigProperty(kLogging[i], &logging[i]);
            m_pEngine->Uninitialize();
            m_pEngine.reset();
        }
        auto emulator = std::make_unique<Emulator>(&m_Window);
        // The window is pointed at the emulator before ownership moves. Moving the unique_ptr does
        // not change the object's address, so the attached pointer stays valid.
        m_Window.Attach(emulator.get(), &m_Events);
        m_pEngine = std::move(emulator);
        // A device never stored emulates with its defaults, under its own id.
        m_pEngine->SetUniqueId(uniqueId);
        // Load runs after the id is set, but before the class and logging settings, so the values
        // carried over from the old engine win over the loaded ones.
        if (configured) m_pEngine->Load();
        m_pEngine->SetDeviceClass(deviceClass);
        // The setter takes four values and the logging properties carry theirs in the first; zeros
        // fill the other three.
        const com::Variant zero(int32_t{0});
        for (size_t i = 0; i < 3; ++i)
            m_pEngine->SetDeviceConfigProperty(kLogging[i], logging[i], zero, zero, zero);
        // The emulator is a new object that has never received the link. Without this step it
        // could not reach its component until communications were opened.
        HandOwner();
    }

    // Units answer S_OK; the name goes to `text` only when it is given.
    template <class Call>
    HRESULT Units(const char* method, VARIANT* text, com::Variant start, Call&& call,
                  qvUnits* units) {
        return Guarded(method, [&] {
            // The engine writes into locals, so the caller's variables are touched only if the
            // call returns without raising. Its HRESULT is not used: an engine that writes nothing
            // gives units 0 and the start value as text.
            int32_t value = 0;
            com::Variant name(start);
            call(&value, &name);
            // Either output may be null and is then skipped, so a caller can ask for the units or
            // the text alone.
            if (units) *units = static_cast<qvUnits>(value);
            if (text) {
                // The caller's old value is released before the copy, so `text` must point to an
                // initialised VARIANT.
                com::VariantClear(text);
                com::VariantCopy(text, &name);
            }
            return S_OK;
        });
    }

    // The window outlives the engine, which posts to it.
    CQVEventWindow m_Window;
    // Declared before the engine, so it is built earlier and destroyed later; the window holds its
    // address.
    CQVDeviceEvents m_Events;
    CQVErrHandler m_Error;
    // Shared with the engine by reference count, so the link object may outlive the component.
    // Clear is what makes it harmless then.
    com::ComPtr<CQVComponentLink> m_Link;
    // Declared last because its construction needs the window. It is null between Uninitialize and
    // the next emulating Initialize, and it may hold an Emulator, which is then destroyed through
    // an Engine pointer.
    std::unique_ptr<Engine> m_pEngine;
};

}  // namespace kestrola::devicebase
