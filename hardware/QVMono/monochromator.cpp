// CMonochromator: creation and teardown, the event window's events, and the
// device-level methods (IQVDeviceReqd, IQVSystemReqd, IQVRT,
// IQVExperimentRequired).
#include "hardware/QVMono/monochromator.h"

#include "hardware/QVMono/mono_work_emulate.h"
#include "platform/com/bstr.h"
#include "platform/os/text.h"

namespace QVMONOLib {

namespace com = kestrola::com;
using com::boolOut;
using com::Variant;

namespace {

// The name the object carries until TakeDeviceName replaces it, which happens in Load, Configure
// and put_Name.
constexpr const char16_t* kDefaultComponentName =
    u"A Mono.  Can be named with Config, Load, or put_Name";

// Copies the text into a new BSTR. It is handed out through [out] parameters, so by the COM
// convention the caller owns it and frees it.
BSTR newBstr(std::u16string_view text) {
    return com::allocBstr(text);
}

}  // namespace

// The entry is a function-local static: it is built once, on the first call, and the returned
// reference stays valid for the life of the program. The threading model "Both" lets the object
// live in a single-threaded or a multithreaded apartment, so its methods can't count on being
// called from one thread.
const com::ClassRegistration& CMonochromator::registration() {
    static const com::ClassRegistration entry{CLSID_Monochromator, u"QVMono.Monochromator.1",
                                              kMonoProgId, u"Monochromator Class", u"Both",
                                              LIBID_QVMONOLib};
    return entry;
}

// The three records point at each other (info to classes, classes to monochromator), so all of
// them have to be static; a plain local would leave a dangling pointer in the returned info.
const com::TypeLibraryInfo& CMonochromator::library() {
    static const com::CoClassInfo monochromator{u"Monochromator", CLSID_Monochromator,
                                                &infoOf<IQVMonoReqd>(),
                                                &infoOf<_IQVDeviceReqdEvents>()};
    static const com::CoClassInfo* classes[] = {&monochromator};
    // The numbers 1, 0 are the library version and agree with the "1.0" in its name. The last
    // argument is the length of classes and has to grow with that array.
    static const com::TypeLibraryInfo info{u"QVMono 1.0 Type Library", LIBID_QVMONOLib, 1, 0,
                                           nullptr, 0, classes, 1};
    return info;
}

// A constructor has no return value, so a failure to build the driver or the error handler is
// caught here, recorded by FailCreation and ends the construction early. The object then exists
// without its driver, and the destructor has to cope with that.
CMonochromator::CMonochromator()
    : m_eventWindow(u"Mono Event Monitor"), m_events(identity()) {
    m_log.Initialize("[CMonochromator]");
    m_log.SetEnabled(1);
    try {
        m_driver = std::make_unique<CMonoWork>(&m_eventWindow, &m_log);
    } catch (...) {
        FailCreation(u"new CMonoWork failed");
        return;
    }
    // The driver gets the object's own lock, so its work and the methods here can exclude each
    // other on one mutex. SwapInEmulator has to repeat this call and the Attach below, since both
    // are tied to the driver object and not to the pointer that holds it.
    m_driver->SetObjectLock(&m_lock);
    m_eventWindow.Attach(m_driver.get(), &m_events);
    try {
        m_errHandler = std::make_unique<CQVErrHandler>(1, &m_log);
    } catch (...) {
        // The driver goes first, so that its closing leaves the creator's
        // error information as it is set here.
        ReleaseDriver();
        FailCreation(u"new CQVErrHandler failed");
        return;
    }
    // The handler is given the same name as m_componentName. The two are set together here and in
    // TakeDeviceName, so that an error names the component as the client knows it.
    m_componentName = kDefaultComponentName;
    m_errHandler->SetComponentName(m_componentName);
    m_errHandler->SetSourceFromCLSID(CLSID_Monochromator);
    m_errHandler->SetDisplayMode(0);
}

// The creator gets DISP_E_EXCEPTION with this description and the class's
// ProgID as its source, and frees the object.
void CMonochromator::FailCreation(const char16_t* description) {
    // The result is kept in m_creationResult because the constructor can't return it. reportError
    // is given the ProgID from registration(), so the source text and the registered class can't
    // drift apart.
    m_creationResult = com::reportError(registration().progId, description, com::GUID_NULL,
                                        DISP_E_EXCEPTION);
}

// The driver was given pointers to m_eventWindow, m_log and m_lock, which are members and outlive
// this body, so it is released here explicitly and before them. The clients' event connections are
// dropped only after the driver has gone. After Uninitialize both pointers are already null and
// the first two steps do nothing.
CMonochromator::~CMonochromator() {
    m_errHandler.reset();
    ReleaseDriver();
    m_events.UnadviseAll();
}

// Closes the port, then uninitialises, then destroys the driver. Both calls share one try block,
// so a _com_error from the closing skips Uninitialize, and the driver is still destroyed. A null
// driver is accepted, which lets the destructor call this after a failed construction or an
// earlier Uninitialize.
void CMonochromator::ReleaseDriver() {
    if (!m_driver) return;
    try {
        m_driver->CloseCommunications();
        m_driver->Uninitialize();
    } catch (const _com_error&) {
        // The driver goes all the same.
    }
    m_driver.reset();
}

// The common answer when m_driver is null. It records E_POINTER as the last error and, if the
// error handler still exists, fills it afresh and posts it as error information for the caller.
// With `report` false only the Report step is left out; the posting is done either way.
// Uninitialize destroys the handler along with the driver, hence the null check.
HRESULT CMonochromator::NoDriver(const char* trail, bool report) {
    m_lastError = E_POINTER;
    if (m_errHandler) {
        m_errHandler->Reset();
        m_errHandler->SetFromSystemError(E_POINTER, "m_myDevicePtr = NULL");
        m_errHandler->AddFunctionName(trail);
        if (report) m_errHandler->Report();
        m_errHandler->PostErrorInfo();
    }
    return E_POINTER;
}

// Reads the name back from the driver and does not take it from the caller, so m_componentName and
// the error handler hold what the driver really has. It needs a live driver, and it replaces
// m_lastError with the result of GetName.
void CMonochromator::TakeDeviceName() {
    std::u16string name;
    m_lastError = m_driver->GetName(&name);
    m_componentName = name;
    if (m_errHandler) m_errHandler->SetComponentName(m_componentName);
}

// Gives the driver this object's IUnknown. It is called before every opening and initialisation,
// because the driver may have been exchanged since the last one and a new driver has not been told
// its owner. The local reference is released on return. When QueryInterface fails the driver is
// left as it was and the failure stays in m_lastError.
void CMonochromator::HandOwnerToDriver() {
    com::ComPtr<com::IUnknown> self;
    m_lastError = QueryInterface(com::IUnknown::iid, reinterpret_cast<void**>(self.put()));
    if (SUCCEEDED(m_lastError)) m_driver->SetComponentInterface(self.get());
}

// The emulated driver takes the place of the real one, with its identity,
// default units and logging settings. The old driver is uninitialised first,
// so that no initialisation worker of it is left running.
void CMonochromator::SwapInEmulator() {
    // Everything that is to survive the exchange is read first, while the old driver still exists:
    // the unique id, the device class, the two default units and the three logging properties.
    std::u16string uniqueId;
    m_driver->GetUniqueId(&uniqueId);
    // The preset stands if the driver leaves the variable alone, so the emulator is given a
    // defined device class in either case.
    qvDeviceClass deviceClass = qvDevClassMono;
    m_driver->GetDeviceClass(&deviceClass);
    int32_t wavelengthUnits = 0, slitUnits = 0;
    // The qualified call picks the base class's GetDefaultUnits and not one that CMonoWork may
    // declare itself. The text is not needed here, hence the null third argument.
    m_driver->CQVDevice::GetDefaultUnits(qvutWavelength, &wavelengthUnits, nullptr);
    m_driver->CQVDevice::GetDefaultUnits(qvutSlitWidth, &slitUnits, nullptr);
    constexpr qvDeviceConfigProperty kLogging[] = {qvDevConfigSystemLoggingEnabled,
                                                   qvDevConfigSystemLevelDeviceLoggingEnabled,
                                                   qvDevConfigSystemLoggingLevel};
    Variant logging[3];
    for (int i = 0; i < 3; ++i) m_driver->GetDeviceConfigProperty(kLogging[i], &logging[i]);
    try {
        m_driver->Uninitialize();
    } catch (const _com_error&) {
        // Uninitialised as far as it goes; the worker is joined when it goes.
    }
    // The old driver is destroyed before the new one is built, so two drivers are never attached
    // to the one event window or sharing the log at the same time.
    m_driver.reset();
    m_driver = std::make_unique<CMonoWorkEmulate>(&m_eventWindow, &m_log);
    m_driver->SetObjectLock(&m_lock);
    m_eventWindow.Attach(m_driver.get(), &m_events);
    // The id goes in before Load, so that the loading is done under the old driver's identity.
    // Device class, units, emulation flag and logging follow after Load, so that the values
    // carried over are the ones that stand, whatever Load brings in.
    m_driver->SetUniqueId(uniqueId);
    m_driver->Load();
    m_driver->SetDeviceClass(deviceClass);
    m_driver->SetDefaultUnits(qvutWavelength, static_cast<qvUnits>(wavelengthUnits));
    m_driver->SetDefaultUnits(qvutSlitWidth, static_cast<qvUnits>(slitUnits));
    m_driver->SetEmulating(1);
    // SetDeviceConfigProperty takes four values, but a logging property has just the one that was
    // read above; the other three are filled with zero.
    const Variant zero(int32_t{0});
    for (int i = 0; i < 3; ++i)
        m_driver->SetDeviceConfigProperty(kLogging[i], logging[i], zero, zero, zero);
}

// ---- events ----

HRESULT CMonochromator::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    return m_events.Enumerate(points);
}

HRESULT CMonochromator::FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) {
    return m_events.Find(iid, point);
}

// ---- IQVDeviceReqd ----

HRESULT CMonochromator::Load() {
    return Guarded("CMonochromator::Load", [&](CMonoWork& d) {
        m_lastError = d.Load();
        TakeDeviceName();
        return S_OK;
    });
}

HRESULT CMonochromator::Save() {
    // The driver raises its own failures; what it returns is the failure of
    // a double monochromator's second half, which must not read as saved.
    return Guarded("CMonochromator::Save", [&](CMonoWork& d) {
        // Success codes other than S_OK are folded into S_OK, so a client sees either S_OK or a
        // failure: S_FALSE from the driver becomes S_OK, while E_FAIL is passed on as E_FAIL.
        const HRESULT hr = d.Save();
        return FAILED(hr) ? hr : S_OK;
    });
}

// Works in three steps: check the driver and the communication type, hand the settings to the
// driver, then open the port through OpenCommunications. The final result is therefore that of
// OpenCommunications, including its S_FALSE for a port that would not open.
HRESULT CMonochromator::OpenCommunicationsEx(qvCommType commType, int32_t portNum, VARIANT devName,
                                             VARIANT bRate, VARIANT databits, VARIANT parityBits,
                                             VARIANT stopBits) {
    const char* trail = "CMonochromator::OpenCommunicationsEx ";
    {
        // The lock covers only this block of checks and is released at its end, before the
        // settings are passed on and the port is opened.
        std::lock_guard lock(m_lock);
        if (!m_driver) return NoDriver(trail, false);
        // no_comm names no port to open, so it is turned away before the driver's settings are
        // touched. Unlike the missing driver above, this error is also reported and not merely
        // posted.
        if (commType == no_comm) {
            m_lastError = E_INVALIDARG;
            if (m_errHandler) {
                m_errHandler->Reset();
                m_errHandler->SetFromSystemError(E_INVALIDARG, "no_comm == commType");
                m_errHandler->AddFunctionName(trail);
                m_errHandler->Report();
                m_errHandler->PostErrorInfo();
            }
            return E_INVALIDARG;
        }
    }
    const HRESULT set = Guarded(trail, [&](CMonoWork& d) {
        HandOwnerToDriver();
        return d.OpenCommunicationsEx(commType, portNum, devName, bRate, databits, parityBits,
                                      stopBits);
    });
    // Only a failure code stops here. A success code such as S_FALSE from the settings step still
    // goes on to open the port.
    if (FAILED(set)) return set;
    return OpenCommunications();
}

// A port that can't be opened is not a COM failure: the driver's error is kept in m_lastError and
// the caller gets S_FALSE. If the driver returns E_FAIL, for example, the call returns S_FALSE and
// get_LastError gives E_FAIL. SUCCEEDED alone thus doesn't tell a client that the port is open; it
// has to compare with S_OK.
HRESULT CMonochromator::OpenCommunications() {
    return Guarded("CMonochromator::OpenCommunications", [&](CMonoWork& d) {
        HandOwnerToDriver();
        m_lastError = d.OpenCommunications();
        return FAILED(m_lastError) ? S_FALSE : S_OK;
    });
}

HRESULT CMonochromator::SendString(BSTR stringToSend, VARIANT countToSend) {
    return Guarded("CMonochromator::SendString", [&](CMonoWork& d) {
        // The driver's return value is not passed on. The method answers S_OK whenever the call
        // comes back normally, so only a failure that the driver raises can show.
        d.SendString(stringToSend, countToSend);
        return S_OK;
    });
}

// charCount is input only: it gives the number of characters to ask for and is not updated with
// the number read. A null pointer asks for 0. The driver's return value is dropped, as in
// SendString.
HRESULT CMonochromator::ReadString(int32_t* charCount, BSTR* stringRead) {
    if (!stringRead) return E_POINTER;
    return Guarded("CMonochromator::ReadString", [&](CMonoWork& d) {
        d.ReadString(charCount ? *charCount : 0, stringRead);
        return S_OK;
    });
}

HRESULT CMonochromator::get_PassThruSendTerminationCharacter(BSTR* pVal) {
    // A null result pointer is refused before Guarded is entered, here and in the similar getters.
    // Such a call doesn't reach the driver, leaves m_lastError alone and posts no error
    // information.
    if (!pVal) return E_POINTER;
    return Guarded("CMonochromator::get_PassThruSendTerminationCharacter", [&](CMonoWork& d) {
        d.GetPassThruTerminatingSendCharacter(pVal);
        return S_OK;
    });
}

HRESULT CMonochromator::put_PassThruSendTerminationCharacter(BSTR newVal) {
    return Guarded("CMonochromator::put_PassThruSendTerminationCharacter", [&](CMonoWork& d) {
        d.SetPassThruTerminatingSendCharacter(newVal);
        return S_OK;
    });
}

HRESULT CMonochromator::get_FirmwareVersion(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    // A double monochromator whose second half cannot say fails the reading:
    // the failure, and no text, reach the caller.
    *pVal = nullptr;
    return Guarded("CMonochromator::get_FirmwareVersion",
                   [&](CMonoWork& d) { return d.GetFirmwareVersion(pVal); });
}

// The value is a truncated flag and not a normalised VARIANT_BOOL. A flag of 1 comes out as 1, a
// flag of 0xFFFF as -1, which is VARIANT_TRUE. Callers should therefore test for nonzero and not
// compare with VARIANT_TRUE.
HRESULT CMonochromator::get_Emulating(VariantBool* pVal) {
    if (!pVal) return E_POINTER;
    return Guarded("CMonochromator::get_Emulating", [&](CMonoWork& d) {
        // The low 16 bits of the device's flag, as the device keeps it.
        pVal->value = static_cast<VARIANT_BOOL>(d.IsEmulating() & 0xFFFF);
        return S_OK;
    });
}

HRESULT CMonochromator::get_Name(BSTR* Name) {
    if (!Name) return E_POINTER;
    return Guarded("CMonochromator::get_Name", [&](CMonoWork& d) {
        std::u16string name;
        d.GetName(&name);
        *Name = newBstr(name);
        return S_OK;
    });
}

HRESULT CMonochromator::put_Name(BSTR newVal) {
    return Guarded("CMonochromator::put_Name", [&](CMonoWork& d) {
        d.SetName(com::bstrView(newVal));
        // The name is read back after being set, so the cached copy and the error handler follow
        // the driver even if it keeps something other than the text it was given.
        TakeDeviceName();
        return S_OK;
    });
}

HRESULT CMonochromator::CloseCommunications() {
    std::lock_guard lock(m_lock);
    // Closing without a driver counts as done, so a client may close after Uninitialize without
    // getting the E_POINTER that NoDriver would give.
    if (!m_driver) return S_OK;
    return Guarded("CMonochromator::CloseCommunications", [&](CMonoWork& d) {
        d.CloseCommunications();
        return S_OK;
    });
}

// The lambda leaves its driver parameter unnamed on purpose: SwapInEmulator destroys that object,
// so the reference would dangle. Everything after the swap goes through m_driver.
HRESULT CMonochromator::Initialize(VARIANT forceInit, VARIANT emulate, VARIANT nonThreaded) {
    return Guarded("CMonochromator::Initialize", [&](CMonoWork&) {
        // Only a VT_BOOL that is nonzero asks for emulation; an integer 1 in a VT_I4 does not.
        // Each such call builds a new emulator, so positions and other state held by an earlier
        // one are lost and it starts again at 500 nm. A later call without the flag keeps
        // whichever driver is in place.
        if (emulate.vt == VT_BOOL && emulate.boolVal != 0) SwapInEmulator();
        HandOwnerToDriver();
        // The return value of the driver's Initialize is not handed on, so S_OK means that the
        // call came back and not that the device is ready. A client learns of the end from
        // get_InitializeComplete or from the notification.
        m_driver->Initialize(forceInit, emulate, nonThreaded);
        return S_OK;
    });
}

// Reads the stored result without going to the driver, so it still answers after Uninitialize has
// removed it.
HRESULT CMonochromator::get_LastError(HRESULT* hr) {
    if (!hr) return E_POINTER;
    std::lock_guard lock(m_lock);
    *hr = m_lastError;
    return S_OK;
}

// This goes further than the driver's own Uninitialize: on success it also destroys the driver and
// the error handler. A repeated call finds no driver and returns S_OK.
HRESULT CMonochromator::Uninitialize() {
    std::lock_guard lock(m_lock);
    if (!m_driver) return S_OK;
    const HRESULT hr = Guarded("CMonochromator::Uninitialize", [&](CMonoWork& d) {
        d.Uninitialize();
        return S_OK;
    });
    // On failure both objects are kept, so the client can still query the device or try again.
    if (FAILED(hr)) return hr;
    m_driver.reset();
    m_errHandler.reset();
    return S_OK;
}

// Accepts the modes 1 to 3 and turns everything else into 0: 3 stays 3, while 4 and -1 become 0.
// Without an error handler the value is dropped and the call still succeeds; the getter then
// answers 0.
HRESULT CMonochromator::put_ErrDisplayMode(qvErrDisplayMode newVal) {
    std::lock_guard lock(m_lock);
    const int32_t mode = newVal >= 1 && newVal <= 3 ? newVal : 0;
    if (m_errHandler) m_errHandler->SetDisplayMode(mode);
    return S_OK;
}

HRESULT CMonochromator::get_ErrDisplayMode(qvErrDisplayMode* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard lock(m_lock);
    *pVal = static_cast<qvErrDisplayMode>(m_errHandler ? m_errHandler->GetDisplayMode() : 0);
    return S_OK;
}

// The driver keeps the folder in Windows code page 1252, and the conversion to and from UTF-16 is
// done in this pair of methods. Characters outside that code page don't survive being set and read
// back.
HRESULT CMonochromator::get_SupportFilesPath(BSTR* path) {
    if (!path) return E_POINTER;
    return Guarded("CMonochromator::get_SupportFilesPath", [&](CMonoWork& d) {
        std::string folder;
        d.GetSupportFilesPath(&folder);
        *path = newBstr(kestrola::os::cp1252ToUtf16(folder));
        return S_OK;
    });
}

HRESULT CMonochromator::put_SupportFilesPath(BSTR newVal) {
    const std::string folder = kestrola::os::utf16ToCp1252(com::bstrView(newVal));
    return Guarded("CMonochromator::put_SupportFilesPath", [&](CMonoWork& d) {
        d.SetSupportFilesPath(folder);
        return S_OK;
    });
}

// The driver's own result is returned unchanged here and in the similar one-line forwarders,
// unlike in methods such as SendString that answer S_OK. The pointer is handed on as it came, with
// no null check at this level.
HRESULT CMonochromator::ReadCommSetting(qvCommParamType commParamType, VARIANT* value) {
    return Guarded("CMonochromator::ReadCommSetting",
                   [&](CMonoWork& d) { return d.ReadCommSetting(commParamType, value); });
}

HRESULT CMonochromator::UpdateCommSetting(qvCommParamType commParamType, VARIANT newVal) {
    return Guarded("CMonochromator::UpdateCommSetting",
                   [&](CMonoWork& d) { return d.UpdateCommSetting(commParamType, newVal); });
}

// boolOut adapts the interface's VariantBool pointer to the type the driver's method takes, so no
// local copy of the answer is needed.
HRESULT CMonochromator::CheckLightPath(int32_t inPort, int32_t outPort, VariantBool* ok) {
    return Guarded("CMonochromator::CheckLightPath",
                   [&](CMonoWork& d) { return d.CheckLightPath(inPort, outPort, boolOut(ok)); });
}

HRESULT CMonochromator::WriteI2C(int32_t i2cAddr, int32_t length, VARIANT txData) {
    return Guarded("CMonochromator::WriteI2C",
                   [&](CMonoWork& d) { return d.WriteI2C(i2cAddr, length, txData); });
}

HRESULT CMonochromator::ReadI2C(int32_t i2cAddr, int32_t length, VARIANT* rxData) {
    return Guarded("CMonochromator::ReadI2C",
                   [&](CMonoWork& d) { return d.ReadI2C(i2cAddr, length, rxData); });
}

HRESULT CMonochromator::get_InitializeComplete(VariantBool* initComplete) {
    return Guarded("CMonochromator::get_InitializeComplete",
                   [&](CMonoWork& d) { return d.GetInitializeComplete(boolOut(initComplete)); });
}

// The second attempt is made only when the first returns a failure code. OpenCommunications
// reports a port that would not open as S_FALSE, which is a success code, so that answer is
// returned after a single attempt.
HRESULT CMonochromator::ValidateHW() {
    HRESULT hr = OpenCommunications();
    if (FAILED(hr)) hr = OpenCommunications();
    return hr;
}

HRESULT CMonochromator::get_SerialNumber(BSTR* SerialNumber) {
    return Guarded("CMonochromator::get_SerialNumber",
                   [&](CMonoWork& d) { return d.get_SerialNumber(SerialNumber); });
}

HRESULT CMonochromator::GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini,
                                            int32_t* buildNum, BSTR* verAsString) {
    return Guarded("CMonochromator::GetComponentVersion", [&](CMonoWork& d) {
        return d.GetComponentVersion(major, minor, mini, buildNum, verAsString);
    });
}

// ---- IQVSystemReqd ----

HRESULT CMonochromator::Configure() {
    return Guarded("CMonochromator::Configure", [&](CMonoWork& d) {
        d.Configure();
        TakeDeviceName();
        return S_OK;
    });
}

HRESULT CMonochromator::Setup() {
    return Guarded("CMonochromator::Setup", [&](CMonoWork& d) {
        d.Setup();
        return S_OK;
    });
}

HRESULT CMonochromator::get_Uniqueid(BSTR* Uniqueid) {
    if (!Uniqueid) return E_POINTER;
    return Guarded("CMonochromator::get_Uniqueid", [&](CMonoWork& d) {
        std::u16string id;
        d.GetUniqueId(&id);
        *Uniqueid = newBstr(id);
        return S_OK;
    });
}

// Sets the id and nothing more: the settings are not loaded again. SwapInEmulator shows the order
// to use, first the id and then Load.
HRESULT CMonochromator::put_Uniqueid(BSTR newVal) {
    return Guarded("CMonochromator::put_Uniqueid", [&](CMonoWork& d) {
        d.SetUniqueId(com::bstrView(newVal));
        return S_OK;
    });
}

HRESULT CMonochromator::get_DeviceClass(qvDeviceClass* devClass) {
    return Guarded("CMonochromator::get_DeviceClass", [&](CMonoWork& d) {
        d.GetDeviceClass(devClass);
        return S_OK;
    });
}

HRESULT CMonochromator::get_DeviceType(qvDeviceType* devType) {
    return Guarded("CMonochromator::get_DeviceType", [&](CMonoWork& d) {
        d.GetDeviceType(devType);
        return S_OK;
    });
}

// The driver writes into locals, so either output pointer may be null and the enum is filled by a
// cast and not through a pointer of another type. If the driver writes nothing, the caller gets
// units 0 and an empty VARIANT.
HRESULT CMonochromator::GetFirstSupportedUnits(qvUnitsType unitsType, qvUnits* pVal,
                                               VARIANT* pStrVal) {
    return Guarded("CMonochromator::GetFirstSupportedUnits", [&](CMonoWork& d) {
        int32_t units = 0;
        Variant text;
        d.GetFirstSupportedUnits(unitsType, &units, &text);
        if (pVal) *pVal = static_cast<qvUnits>(units);
        if (pStrVal) {
            // The old content is released before the text is moved in, otherwise a string already
            // held there would leak. The caller's VARIANT must therefore have been initialised.
            // detach passes the content on, so the local's destructor doesn't free it.
            com::VariantClear(pStrVal);
            text.detach(pStrVal);
        }
        return S_OK;
    });
}

HRESULT CMonochromator::GetNextSupportedUnits(qvUnitsType unitsType, qvUnits* pVal,
                                              VARIANT* pStrVal) {
    return Guarded("CMonochromator::GetNextSupportedUnits", [&](CMonoWork& d) {
        int32_t units = 0;
        Variant text;
        d.GetNextSupportedUnits(unitsType, &units, &text);
        if (pVal) *pVal = static_cast<qvUnits>(units);
        if (pStrVal) {
            com::VariantClear(pStrVal);
            text.detach(pStrVal);
        }
        return S_OK;
    });
}

// For a slit width in bandpass only the text is replaced; the second query passes null for the
// units. With nanometres as the wavelength units the caller gets qvuBandpass as the value together
// with the text for nanometres, so the value and not the text tells what the units are.
HRESULT CMonochromator::GetDefaultUnits(qvUnitsType type, qvUnits* pVal, VARIANT* pStrVal) {
    return Guarded("CMonochromator::GetDefaultUnits", [&](CMonoWork& d) {
        int32_t units = 0;
        Variant text;
        d.CQVDevice::GetDefaultUnits(type, &units, &text);
        // A bandpass slit width is shown in the wavelength units.
        if (type == qvutSlitWidth && units == qvuBandpass)
            d.CQVDevice::GetDefaultUnits(qvutWavelength, nullptr, &text);
        if (pVal) *pVal = static_cast<qvUnits>(units);
        if (pStrVal) {
            com::VariantClear(pStrVal);
            text.detach(pStrVal);
        }
        return S_OK;
    });
}

HRESULT CMonochromator::SetDefaultUnits(qvUnitsType type, qvUnits newVal) {
    return Guarded("CMonochromator::SetDefaultUnits",
                   [&](CMonoWork& d) { return d.SetDefaultUnits(type, newVal); });
}

HRESULT CMonochromator::GetConverterReference(IQVConverter** pVal) {
    return Guarded("CMonochromator::GetConverterReference",
                   [&](CMonoWork& d) { return d.GetConverterReference(pVal); });
}

HRESULT CMonochromator::get_ControllerChannelIndex(VARIANT* pVal) {
    return Guarded("CMonochromator::get_ControllerChannelIndex",
                   [&](CMonoWork& d) { return d.GetControllerChannelIndex(pVal); });
}

HRESULT CMonochromator::put_ControllerChannelIndex(VARIANT newVal) {
    return Guarded("CMonochromator::put_ControllerChannelIndex",
                   [&](CMonoWork& d) { return d.SetControllerChannelIndex(newVal); });
}

// The token passes through an int32_t because the driver doesn't use the enum type. It is written
// even when the driver returns a failure, and is then 0 unless the driver set it, so the HRESULT
// has to be looked at first. Description and currentValue go straight to the driver.
HRESULT CMonochromator::GetFirstControllerOperation(qvKnownControllerSpecificOperations* token,
                                                    BSTR* Description, double* currentValue) {
    return Guarded("CMonochromator::GetFirstControllerOperation", [&](CMonoWork& d) {
        int32_t value = 0;
        const HRESULT hr = d.GetFirstControllerOperation(&value, Description, currentValue);
        if (token) *token = static_cast<qvKnownControllerSpecificOperations>(value);
        return hr;
    });
}

HRESULT CMonochromator::GetNextControllerOperation(qvKnownControllerSpecificOperations* token,
                                                   BSTR* Description, double* currentValue) {
    return Guarded("CMonochromator::GetNextControllerOperation", [&](CMonoWork& d) {
        int32_t value = 0;
        const HRESULT hr = d.GetNextControllerOperation(&value, Description, currentValue);
        if (token) *token = static_cast<qvKnownControllerSpecificOperations>(value);
        return hr;
    });
}

HRESULT CMonochromator::SetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                                    double newValue) {
    return Guarded("CMonochromator::SetControllerOperationValue",
                   [&](CMonoWork& d) { return d.SetControllerOperationValue(token, newValue); });
}

HRESULT CMonochromator::GetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                                    double* lastSet, double* value) {
    return Guarded("CMonochromator::GetControllerOperationValue", [&](CMonoWork& d) {
        return d.GetControllerOperationValue(token, lastSet, value);
    });
}

HRESULT CMonochromator::IsControllerOperationSupported(
    qvKnownControllerSpecificOperations whichOperation, VariantBool* supported) {
    return Guarded("CMonochromator::IsControllerOperationSupported", [&](CMonoWork& d) {
        return d.IsControllerOperationSupported(whichOperation, boolOut(supported));
    });
}

HRESULT CMonochromator::GetFirstOperatingMode(BSTR* modeName, int32_t* modeToken) {
    return Guarded("CMonochromator::GetFirstOperatingMode",
                   [&](CMonoWork& d) { return d.GetFirstOperatingMode(modeName, modeToken); });
}

HRESULT CMonochromator::GetNextOperatingMode(BSTR* modeName, int32_t* modeToken) {
    return Guarded("CMonochromator::GetNextOperatingMode",
                   [&](CMonoWork& d) { return d.GetNextOperatingMode(modeName, modeToken); });
}

HRESULT CMonochromator::GetOperatingModeValue(qvDeviceOperatingMode whichOpMode,
                                              VARIANT* pOpModeVal) {
    return Guarded("CMonochromator::GetOperatingModeValue",
                   [&](CMonoWork& d) { return d.GetOperatingModeValue(whichOpMode, pOpModeVal); });
}

// A double monochromator has to run both halves in the same mode, so the value is also sent to the
// child. The child is set even when the first half returned a failure code, but not when it raised
// one.
HRESULT CMonochromator::SetOperatingModeValue(qvDeviceOperatingMode whichOpMode,
                                              VARIANT newOpModeVal) {
    return Guarded("CMonochromator::SetOperatingModeValue", [&](CMonoWork& d) {
        const HRESULT hr = d.SetOperatingModeValue(whichOpMode, newOpModeVal);
        if (d.HasChild() && d.Child()) {
            const HRESULT child = d.Child()->SetOperatingModeValue(whichOpMode, newOpModeVal);
            // The child's failure takes precedence; otherwise the first half's result stands. S_OK
            // with E_FAIL from the child gives E_FAIL, and E_FAIL with S_OK from the child gives
            // E_FAIL too.
            if (FAILED(child)) return child;
        }
        return hr;
    });
}

HRESULT CMonochromator::IsOperatingModeSupported(qvDeviceOperatingMode opModeToCheck,
                                                 VariantBool* isSupported) {
    return Guarded("CMonochromator::IsOperatingModeSupported", [&](CMonoWork& d) {
        return d.IsOperatingModeSupported(opModeToCheck, boolOut(isSupported));
    });
}

// The trigger methods differ only in name within each group, so each group has one macro. The
// macro argument supplies the method's name, the driver call and, through #Method, the text of the
// error trail, which keeps the three in step. Each macro is undefined after its group.
#define MONO_TRIGGER_ADDRESS(Method)                                                      \
    HRESULT CMonochromator::Method(int32_t* trigAddress, BSTR* text) {                    \
        return Guarded("CMonochromator::" #Method,                                       \
                       [&](CMonoWork& d) { return d.Method(trigAddress, text); });        \
    }
// First and Next are separate calls to the driver and no position is kept in this class, so where
// an enumeration stands is the driver's affair.
MONO_TRIGGER_ADDRESS(GetFirstSupportedInputTriggerAddress)
MONO_TRIGGER_ADDRESS(GetNextSupportedInputTriggerAddress)
MONO_TRIGGER_ADDRESS(GetFirstSupportedOutputTriggerAddress)
MONO_TRIGGER_ADDRESS(GetNextSupportedOutputTriggerAddress)
#undef MONO_TRIGGER_ADDRESS

#define MONO_TRIGGER_EVENT(Method)                                                         \
    HRESULT CMonochromator::Method(int32_t trigAddress, qvTriggerEvent* eventPtr, BSTR* text) { \
        return Guarded("CMonochromator::" #Method, [&](CMonoWork& d) {                     \
            int32_t event = 0;                                                             \
            const HRESULT hr = d.Method(trigAddress, &event, text);                        \
            if (eventPtr) *eventPtr = static_cast<qvTriggerEvent>(event);                  \
            return hr;                                                                     \
        });                                                                                \
    }
MONO_TRIGGER_EVENT(GetFirstSupportedInputTriggerEvent)
MONO_TRIGGER_EVENT(GetNextSupportedInputTriggerEvent)
MONO_TRIGGER_EVENT(GetFirstSupportedOutputTriggerEvent)
MONO_TRIGGER_EVENT(GetNextSupportedOutputTriggerEvent)
#undef MONO_TRIGGER_EVENT

#define MONO_TRIGGER_SIGNAL(Method)                                                        \
    HRESULT CMonochromator::Method(int32_t trigAddress, qvTriggerEvent event,              \
                                   qvTriggerSignalType* trigSigType, BSTR* text) {         \
        return Guarded("CMonochromator::" #Method, [&](CMonoWork& d) {                     \
            int32_t signal = 0;                                                            \
            const HRESULT hr = d.Method(trigAddress, event, &signal, text);                \
            if (trigSigType) *trigSigType = static_cast<qvTriggerSignalType>(signal);      \
            return hr;                                                                     \
        });                                                                                \
    }
MONO_TRIGGER_SIGNAL(GetFirstSupportedInputTriggerSignalType)
MONO_TRIGGER_SIGNAL(GetNextSupportedInputTriggerSignalType)
MONO_TRIGGER_SIGNAL(GetFirstSupportedOutputTriggerSignalType)
MONO_TRIGGER_SIGNAL(GetNextSupportedOutputTriggerSignalType)
#undef MONO_TRIGGER_SIGNAL

#define MONO_TRIGGER_SET(Method)                                                          \
    HRESULT CMonochromator::Method(int32_t trigAddress, qvTriggerEvent event,             \
                                   qvTriggerSignalType sigType) {                         \
        return Guarded("CMonochromator::" #Method,                                       \
                       [&](CMonoWork& d) { return d.Method(trigAddress, event, sigType); }); \
    }
MONO_TRIGGER_SET(EnableInputTrigger)
MONO_TRIGGER_SET(DisableInputTrigger)
MONO_TRIGGER_SET(EnableOutputTrigger)
MONO_TRIGGER_SET(DisableOutputTrigger)
#undef MONO_TRIGGER_SET

#define MONO_TRIGGER_QUERY(Method)                                                         \
    HRESULT CMonochromator::Method(int32_t trigAddress, qvTriggerEvent event,              \
                                   qvTriggerSignalType sigType, VariantBool* answer) {     \
        return Guarded("CMonochromator::" #Method, [&](CMonoWork& d) {                     \
            return d.Method(trigAddress, event, sigType, boolOut(answer));                 \
        });                                                                                \
    }
MONO_TRIGGER_QUERY(IsInputTriggerSupported)
MONO_TRIGGER_QUERY(IsOutputTriggerSupported)
MONO_TRIGGER_QUERY(IsInputTriggerEnabled)
MONO_TRIGGER_QUERY(IsOutputTriggerEnabled)
#undef MONO_TRIGGER_QUERY

HRESULT CMonochromator::DisableAllInputTriggers() {
    return Guarded("CMonochromator::DisableAllInputTriggers",
                   [&](CMonoWork& d) { return d.DisableAllInputTriggers(); });
}

HRESULT CMonochromator::DisableAllOutputTriggers() {
    return Guarded("CMonochromator::DisableAllOutputTriggers",
                   [&](CMonoWork& d) { return d.DisableAllOutputTriggers(); });
}

// Unlike Uninitialize, this leaves the driver object and the error handler in place, so the object
// can still be used to query or reopen the device.
HRESULT CMonochromator::Shutdown(int32_t msToWait) {
    return Guarded("CMonochromator::Shutdown", [&](CMonoWork& d) { return d.Shutdown(msToWait); });
}

HRESULT CMonochromator::get_Description(BSTR* Name) {
    if (!Name) return E_POINTER;
    return Guarded("CMonochromator::get_Description", [&](CMonoWork& d) {
        std::u16string text;
        d.GetDescription(&text);
        *Name = newBstr(text);
        return S_OK;
    });
}

// Nothing is cached here for the description, so, unlike in put_Name, no reading back is needed.
HRESULT CMonochromator::put_Description(BSTR newVal) {
    return Guarded("CMonochromator::put_Description", [&](CMonoWork& d) {
        d.SetDescription(com::bstrView(newVal));
        return S_OK;
    });
}

// The driver's return value is not passed on; the caller sees S_OK unless a failure is raised.
HRESULT CMonochromator::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    return Guarded("CMonochromator::GetDeviceConfigProperty", [&](CMonoWork& d) {
        d.GetDeviceConfigProperty(property, pVal);
        return S_OK;
    });
}

// All four values are always passed on, so a caller with a property of one value has to fill the
// rest, as SwapInEmulator does with zeros.
HRESULT CMonochromator::SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT newVal,
                                                VARIANT newVal2, VARIANT newVal3,
                                                VARIANT newVal4) {
    return Guarded("CMonochromator::SetDeviceConfigProperty", [&](CMonoWork& d) {
        d.SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
        return S_OK;
    });
}

HRESULT CMonochromator::SetDeviceAddress(VARIANT newAddress) {
    return Guarded("CMonochromator::SetDeviceAddress",
                   [&](CMonoWork& d) { return d.SetDeviceAddress(newAddress); });
}

HRESULT CMonochromator::GetDeviceAddress(VARIANT* devAddress) {
    return Guarded("CMonochromator::GetDeviceAddress",
                   [&](CMonoWork& d) { return d.GetDeviceAddress(devAddress); });
}

// Only forwards the request. The port is not opened again and the device is not initialised
// afterwards; that is left to the client.
HRESULT CMonochromator::RebootDevice() {
    return Guarded("CMonochromator::RebootDevice", [&](CMonoWork& d) { return d.RebootDevice(); });
}

HRESULT CMonochromator::CanDeviceChangeAddress(VariantBool* canChange) {
    return Guarded("CMonochromator::CanDeviceChangeAddress",
                   [&](CMonoWork& d) { return d.CanDeviceChangeAddress(boolOut(canChange)); });
}

// Note the argument order: index comes before value, the reverse of wValue and wIndex in a USB
// setup packet. Both are int32_t, so the compiler won't catch a swap.
HRESULT CMonochromator::TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,
                                int32_t direction, VARIANT* data) {
    return Guarded("CMonochromator::TalkUSB", [&](CMonoWork& d) {
        return d.TalkUSB(request, index, value, length, direction, data);
    });
}

HRESULT CMonochromator::SoftwareAssertHardwareTrigger() {
    return Guarded("CMonochromator::SoftwareAssertHardwareTrigger",
                   [&](CMonoWork& d) { return d.SoftwareAssertHardwareTrigger(); });
}

// ---- IQVRT and IQVExperimentRequired ----

HRESULT CMonochromator::Test(BSTR detailedResultsFile, BSTR* resultsSummary, VariantBool* passed) {
    return Guarded("CMonochromator::Test", [&](CMonoWork& d) {
        return d.Test(detailedResultsFile, resultsSummary, boolOut(passed));
    });
}

HRESULT CMonochromator::ValidateConfigs(BSTR detailedResultsFile, BSTR* resultsSummary,
                                        VariantBool* passed) {
    return Guarded("CMonochromator::ValidateConfigs", [&](CMonoWork& d) {
        return d.ValidateConfigs(detailedResultsFile, resultsSummary, boolOut(passed));
    });
}

// A failure raised by an action is the action's result: it never leaves the
// object as an exception.
HRESULT CMonochromator::ActionSet(qvExpCommand cmd, IQVExpParamList* params) {
    return Guarded("CMonochromator::ActionSet", [&](CMonoWork& d) { return d.ActionSet(cmd, params); },
                   false);
}

HRESULT CMonochromator::ActionGet(qvExpCommand cmd, IQVExpParamList* params) {
    return Guarded("CMonochromator::ActionGet", [&](CMonoWork& d) { return d.ActionGet(cmd, params); },
                   false);
}

// The final false is the same as for the actions: a failure raised while validating comes back as
// the method's result. The flag has to stay on all four of these methods, so that a caller can
// handle them alike.
HRESULT CMonochromator::ValidateSet(qvExpCommand cmd, IQVExpParamList* params) {
    return Guarded("CMonochromator::ValidateSet",
                   [&](CMonoWork& d) { return d.ValidateSet(cmd, params); }, false);
}

HRESULT CMonochromator::ValidateGet(qvExpCommand cmd, IQVExpParamList* params) {
    return Guarded("CMonochromator::ValidateGet",
                   [&](CMonoWork& d) { return d.ValidateGet(cmd, params); }, false);
}

}  // namespace QVMONOLib
