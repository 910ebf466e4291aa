/*
 * Puts a CCD engine behind a COM object: the interface methods pass their arguments to the engine
 * in m_pEngine and answer with an HRESULT. Each call takes its own shared pointer under
 * m_EngineLock, so the engine it works on stays alive even when ReplaceEngine swaps in another.
 * Most calls run inside one of two guards: Wrapped, which records a raised _com_error in
 * m_ErrorInfo, or ComErrorStatus, which is given no access to that record. Initialize can trade
 * the engine for an emulator that takes over its settings. Uninitialize drops the engine, and
 * calls that need one then fail until put_Uniqueid or an emulating Initialize makes another.
 */
#include "hardware/QVCCD/ccd_com_object.h"

#include "hardware/QVCCD/ccd_emulator.h"
#include "hardware/support/com_error_status.h"
#include "platform/os/text.h"

namespace QVCCDLib {

namespace com = kestrola::com;
namespace os = kestrola::os;
using com::BStr;
using com::ComPtr;
using com::Variant;

namespace {

// Lets the engine, which writes int32_t outputs, store straight into the caller's enum variable.
// The assertion stops the build if an enum has another size, since the write would then overrun it
// or leave part of it unset. A null pointer stays null.
template <class Enum>
int32_t* asLong(Enum* p) {
    static_assert(sizeof(Enum) == sizeof(int32_t));
    return reinterpret_cast<int32_t*>(p);
}

// Makes a copy that does not depend on the caller's BSTR, which the caller may free as soon as the
// method returns.
std::u16string textOf(BSTR value) {
    return std::u16string(com::bstrView(value));
}

// The new BSTR belongs to the caller, who must free it. Whatever *out held before is overwritten
// without being freed, as usual for a COM output. A null out is accepted and still gives S_OK.
HRESULT putText(BSTR* out, const std::u16string& text) {
    if (out) *out = com::allocBstr(text);
    return S_OK;
}

// The error record adds the new line and tab itself: this entry names nothing.
inline constexpr const char* kUninitializeTrail = "";

}  // namespace

// ---- class ----

const com::CoClassInfo& CQVMCD::classInfo() {
    // A function-local static is built once, on the first call, and lives until the process ends,
    // so the reference returned here and the address stored by library() stay valid.
    static const com::CoClassInfo info{u"QVMCD", CLSID_QVMCD, &infoOf<IQVCCDReqd>(),
                                       &infoOf<_IQVDeviceReqdEvents>()};
    return info;
}

const com::ClassRegistration& CQVMCD::registration() {
    // The threading model "Both" lets the object live in a multithreaded apartment, where calls
    // can come in on several threads at once. That is why the engine pointer is reached only under
    // m_EngineLock.
    static const com::ClassRegistration registration{
        CLSID_QVMCD, u"QVCCD.QVMCD.1", u"QVCCD.QVMCD", u"QVMCD Class", u"Both", LIBID_QVCCDLib};
    return registration;
}

const com::TypeLibraryInfo& CQVMCD::library() {
    // Static like info, which is built from this array and outlives the call.
    static const com::CoClassInfo* classes[] = {&classInfo()};
    static const com::TypeLibraryInfo info{u"QVCCD 1.0 Type Library", LIBID_QVCCDLib, 1, 0, nullptr,
                                           0, classes, 1};
    return info;
}

CQVMCD::CQVMCD()
    : m_Window(u"CCD Event Monitor"),
      m_ErrorInfo(1),
      m_Events(identity(), CQVDeviceEvents::Updates::OneAtATime) {
    // This name stands in error records until Load or Configure has fetched the engine's own name.
    m_ErrorInfo.SetComponentName(u"CCD TO BE NAMED");
    m_ErrorInfo.SetSourceFromCLSID(CLSID_QVMCD);
    m_ErrorInfo.SetDisplayMode(qvDefaultMode);
    // Comes last in the body: ReplaceEngine hands the engine to m_Window together with m_Events,
    // so both must already be constructed. From here on the object has an engine until
    // Uninitialize, or a switch to the emulator, takes it away.
    ReplaceEngine(std::make_shared<CQVCCDBase>(&m_Window));
}

// Closes down in a fixed order: the engine is taken out of the member, stopped, detached from the
// window and released, and only then are the event sinks unadvised. The sinks are thus still
// connected while the engine is closing down.
CQVMCD::~CQVMCD() {
    std::shared_ptr<CQVCCDBase> engine;
    {
        // The lock covers only the move. The slow work below runs without it, so a thread that
        // calls CurrentEngine meanwhile gets null at once instead of waiting.
        std::lock_guard lock(m_EngineLock);
        engine = std::move(m_pEngine);
    }
    if (engine) {
        // An exception that leaves a destructor ends the process, so a communication failure at
        // this point is swallowed. Detach runs either way, and the window is not left with a
        // pointer to an engine that is about to go.
        try {
            engine->CloseCommunications();
            engine->Uninitialize();
        } catch (const _com_error&) {
        }
        m_Window.Detach(engine.get());
    }
    engine.reset();
    m_Events.UnadviseAll();
}

// Returns a counted copy, or null when there is no engine. It suits callers for which a missing
// engine is no error, such as CloseCommunications and Uninitialize; the others use Engine().
std::shared_ptr<CQVCCDBase> CQVMCD::CurrentEngine() const {
    std::lock_guard lock(m_EngineLock);
    return m_pEngine;
}

// Never returns null. Because it throws, it has to be called inside a body passed to Wrapped or
// ComErrorStatus, or inside a try block as in ValidateHW; there the missing engine becomes a
// status instead of an exception crossing the COM boundary.
std::shared_ptr<CQVCCDBase> CQVMCD::Engine() const {
    std::shared_ptr<CQVCCDBase> engine = CurrentEngine();
    if (!engine) throw _com_error(E_UNEXPECTED);
    return engine;
}

// The one place that installs an engine. Null removes the current one and installs nothing, which
// is how Uninitialize and the first half of SwitchToEmulator use it.
void CQVMCD::ReplaceEngine(std::shared_ptr<CQVCCDBase> engine) {
    std::shared_ptr<CQVCCDBase> old;
    {
        std::lock_guard lock(m_EngineLock);
        // The swap, SetComObject and Attach happen under one lock, so no other thread can fetch
        // the new engine before it knows its COM object and is tied to the window and the events.
        old = std::exchange(m_pEngine, engine);
        if (engine) {
            engine->SetComObject(identity());
            m_Window.Attach(engine.get(), &m_Events);
        }
    }
    // Runs after the lock is released: stopping the old engine joins its threads, and a joined
    // thread that was itself waiting for m_EngineLock would never end.
    if (old) {
        // Stop the old engine's work before it goes: its initialisation
        // worker and acquisition thread are joined, its events dropped.
        try {
            old->Uninitialize();
            old->Shutdown(0);
        } catch (const _com_error&) {
        }
        // Reached also when stopping raised a _com_error, so the window lets go of the old engine
        // in both cases. The local pointer then drops its reference; the engine is destroyed here
        // unless a call still running on another thread holds one.
        m_Window.Detach(old.get());
    }
}

// Runs a body and turns a raised _com_error into its HRESULT. A failing HRESULT that the body
// merely returns goes to the caller as it is, with no error record. For example, a call with no
// engine raises E_UNEXPECTED in Engine(), which is recorded under the trail name and returned.
// Exceptions of other types are not caught.
template <class Body>
HRESULT CQVMCD::Wrapped(const char* trail, Body&& body) {
    try {
        return body();
    } catch (const _com_error& error) {
        // One record serves every call on this object, so it is reset before this error is filled
        // in. The function name is added after the error is set and before the record is reported
        // and posted.
        m_ErrorInfo.Reset();
        m_ErrorInfo.SetFromComError(error);
        m_ErrorInfo.AddFunctionName(trail);
        m_ErrorInfo.Report();
        m_ErrorInfo.PostErrorInfo();
        return error.Error();
    }
}

// Does the same reporting as Wrapped for a fault found before the engine is asked, where there is
// no _com_error to take the details from. The answer is E_POINTER in every case, so callers can
// return it directly.
HRESULT CQVMCD::NullOutput(const char* trail, const char* message) {
    m_ErrorInfo.Reset();
    m_ErrorInfo.SetError(E_POINTER, message);
    m_ErrorInfo.AddFunctionName(trail);
    m_ErrorInfo.Report();
    m_ErrorInfo.PostErrorInfo();
    return E_POINTER;
}

// ---- events ----

HRESULT CQVMCD::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    return m_Events.Enumerate(points);
}

HRESULT CQVMCD::FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) {
    return m_Events.Find(iid, point);
}

// ---- IQVDeviceReqd ----

HRESULT CQVMCD::Load() {
    return Wrapped("CQVMCD::Load", [&] {
        // Held in a local so that Load and GetName go to the same engine even if another thread
        // swaps the member in between. Calling Engine() twice would not ensure that.
        auto engine = Engine();
        HRESULT hr = S_OK;
        try {
            hr = engine->Load();
        } catch (...) {
            throw;
        }
        // Read after loading, so later error records carry the name as it stands then. This also
        // happens when Load returned a failing status, but not when it raised: the record then
        // keeps its earlier component name.
        std::u16string name;
        engine->GetName(&name);
        m_ErrorInfo.SetComponentName(name);
        return hr;
    });
}

HRESULT CQVMCD::Save() {
    return Wrapped("CQVMCD::Save", [&] { return Engine()->Save(); });
}

HRESULT CQVMCD::OpenCommunicationsEx(qvCommType commType, int32_t portNum, VARIANT devName,
                                     VARIANT bRate, VARIANT databits, VARIANT parityBits,
                                     VARIANT stopbits) {
    return Wrapped("CQVMCD::OpenCommunicationsEx", [&] {
        auto engine = Engine();
        // The identity is set before the port is opened, so the engine already has it during the
        // opening. OpenCommunications keeps the same order.
        engine->SetComponentInterface(identity());
        return engine->OpenCommunicationsEx(commType, portNum, devName, bRate, databits,
                                            parityBits, stopbits);
    });
}

HRESULT CQVMCD::OpenCommunications() {
    return Wrapped("CQVMCD::OpenCommunications", [&] {
        auto engine = Engine();
        engine->SetComponentInterface(identity());
        // The caller gets S_OK unless this raises a _com_error, in contrast to
        // OpenCommunicationsEx, which passes the engine's own status on.
        engine->OpenCommunications();
        return S_OK;
    });
}

HRESULT CQVMCD::SendString(BSTR stringToSend, VARIANT countToSend) {
    return Wrapped("CQVMCD::SendString",
                   [&] { return Engine()->SendString(stringToSend, countToSend); });
}

// charCount is only read here: it tells how many characters are wanted, and a null pointer asks
// for 0. It is not written back.
HRESULT CQVMCD::ReadString(int32_t* charCount, BSTR* stringRead) {
    return Wrapped("CQVMCD::ReadString",
                   [&] { return Engine()->ReadString(charCount ? *charCount : 0, stringRead); });
}

HRESULT CQVMCD::get_PassThruSendTerminationCharacter(BSTR* pVal) {
    return Wrapped("CQVMCD::get_PassThruSendTerminationCharacter",
                   [&] { return Engine()->GetPassThruTerminatingSendCharacter(pVal); });
}

HRESULT CQVMCD::put_PassThruSendTerminationCharacter(BSTR newVal) {
    return Wrapped("CQVMCD::put_PassThruSendTerminationCharacter",
                   [&] { return Engine()->SetPassThruTerminatingSendCharacter(newVal); });
}

HRESULT CQVMCD::get_FirmwareVersion(BSTR* pVal) {
    return Wrapped("CQVMCD::get_FirmwareVersion", [&] { return Engine()->GetFirmwareVersion(pVal); });
}

HRESULT CQVMCD::get_Emulating(VariantBool* pVal) {
    return Wrapped("CQVMCD::get_Emulating", [&] {
        const int32_t emulating = Engine()->GetEmulating();
        // Keeps the low 16 bits, the width of a VARIANT_BOOL: -1 becomes 0xFFFF, which is
        // VARIANT_TRUE, and 0 stays 0. A null pVal is skipped, and the answer is still S_OK.
        if (pVal) pVal->value = static_cast<VARIANT_BOOL>(emulating & 0xFFFF);
        return S_OK;
    });
}

HRESULT CQVMCD::get_Name(BSTR* Name) {
    return Wrapped("CQVMCD::get_Name", [&] {
        std::u16string name;
        const HRESULT hr = Engine()->GetName(&name);
        // Done whatever hr holds, so a caller who passed a pointer has a string to free even when
        // the returned status is a failure. Only a raised error skips it.
        putText(Name, name);
        return hr;
    });
}

HRESULT CQVMCD::put_Name(BSTR newVal) {
    return Wrapped("CQVMCD::put_Name", [&] { return Engine()->SetName(textOf(newVal)); });
}

HRESULT CQVMCD::CloseCommunications() {
    // With no engine there is nothing to close, and that counts as success. Going through Engine()
    // would give E_UNEXPECTED instead, so this could then not be called after Uninitialize.
    auto engine = CurrentEngine();
    if (!engine) return S_OK;
    return Wrapped("CQVMCD::CloseCommunications", [&] { return engine->CloseCommunications(); });
}

// Replaces the engine by an emulator and carries the identity, monochromator and logging settings
// over. It has no guard of its own: failures are raised to Initialize, which calls it inside
// Wrapped. The order is to read everything from the old engine, drop it, install the emulator,
// load its stored settings and then apply the carried values.
void CQVMCD::SwitchToEmulator() {
    auto old = CurrentEngine();
    std::u16string uniqueId;
    // This and the other starting values stand when there is no old engine to ask: an empty id,
    // the detector class, no monochromator and empty variants.
    qvDeviceClass deviceClass = qvDevClassDetector;
    ComPtr<IQVSystemReqd> mono;
    Variant lateral, logging, deviceLogging, level;
    // The statuses of these reads are not looked at; a raised failure ends
    // the switch with the old engine still in place.
    if (old) {
        old->GetUniqueId(&uniqueId);
        old->GetDeviceClass(&deviceClass);
        old->GetMono(mono.put());
        old->GetDeviceConfigProperty(qvDevConfigDetectorIsLateral, lateral.put());
        old->GetDeviceConfigProperty(qvDevConfigSystemLoggingEnabled, logging.put());
        old->GetDeviceConfigProperty(qvDevConfigSystemLevelDeviceLoggingEnabled,
                                     deviceLogging.put());
        old->GetDeviceConfigProperty(qvDevConfigSystemLoggingLevel, level.put());
    }
    // The old engine is stopped and dropped before the new one takes over.
    ReplaceEngine(nullptr);
    // This local pointer would otherwise keep the old engine alive until the end of the function,
    // next to the emulator. Released here, the old engine is gone before the emulator is
    // constructed, unless another call still holds it.
    old.reset();
    auto emulator = std::make_shared<CQVCCDEmulator>(&m_Window);
    ReplaceEngine(emulator);
    // A device never configured keeps the default id: there are no stored
    // settings to load, and nobody is asked about a configuration. Settings
    // that cannot be loaded fail the switch (the emulator stays, set up so
    // far), rather than an emulator of default settings answering S_OK.
    std::u16string defaultId;
    // Asked while the emulator is still untouched; once SetUniqueId has run, the answer would no
    // longer be the default to compare with.
    emulator->GetUniqueId(&defaultId);
    if (uniqueId != defaultId) {
        emulator->SetUniqueId(uniqueId);
        // Comes before the setters below, so what the old engine had in use is applied last and
        // prevails over what was stored.
        emulator->Load();
    }
    emulator->SetDeviceClass(deviceClass);
    // Used as it stands if the conversion on the next line writes nothing. Afterwards the low 16
    // bits are passed on with the monochromator, and only when the old engine had one.
    int32_t exitPort = 1;
    lateral.toInt32(&exitPort);
    if (mono) emulator->SetMono(mono.get(), static_cast<VARIANT_BOOL>(exitPort & 0xFFFF));
    // Fills the three further value arguments of SetDeviceConfigProperty, which these properties
    // are given no value for.
    const Variant zero(int32_t{0});
    const std::pair<qvDeviceConfigProperty, const Variant*> carried[] = {
        {qvDevConfigSystemLoggingEnabled, &logging},
        {qvDevConfigSystemLevelDeviceLoggingEnabled, &deviceLogging},
        {qvDevConfigSystemLoggingLevel, &level}};
    // A variant that is still empty was not filled by the old engine. It is skipped, so the
    // emulator keeps its own value for that property instead of being handed an empty one.
    for (const auto& [property, value] : carried)
        if (!value->isEmpty())
            emulator->SetDeviceConfigProperty(property, *value, zero, zero, zero);
    emulator->SetEmulating(1);
    emulator->SetComponentInterface(identity());
}

HRESULT CQVMCD::Initialize(VARIANT forceInit, VARIANT emulate, VARIANT nonThreaded) {
    return Wrapped("CQVMCD::Initialize", [&] {
        // Only a true VT_BOOL switches. A VT_I4 of 1 or an omitted optional argument, which COM
        // passes as VT_ERROR, leaves the engine as it is. Each call with a true value builds a new
        // emulator, also when the current engine is one already.
        if (emulate.vt == VT_BOOL && emulate.boolVal != 0) SwitchToEmulator();
        // The engine is fetched after the switch, so this reaches the emulator. Fetching it
        // earlier would initialise the engine that has just been dropped.
        return Engine()->Initialize(forceInit, emulate, nonThreaded);
    });
}

HRESULT CQVMCD::get_LastError(HRESULT* hr) {
    return Wrapped("CQVMCD::get_LastError", [&] { return Engine()->GetLastError(hr); });
}

// Stops the engine and leaves the object without one. A second call finds no engine and returns
// S_OK. If the engine raises, the steps after it are skipped and the engine stays installed, so
// the call can be repeated.
HRESULT CQVMCD::Uninitialize() {
    auto engine = CurrentEngine();
    if (!engine) return S_OK;
    return Wrapped(kUninitializeTrail, [&] {
        const HRESULT hr = engine->Uninitialize();
        // Gives up this reference first, so that the one inside ReplaceEngine can be the last and
        // the engine is destroyed there. ReplaceEngine calls Uninitialize once more and then
        // Shutdown, so the engine must accept being uninitialised twice.
        engine.reset();
        ReplaceEngine(nullptr);
        return hr;
    });
}

HRESULT CQVMCD::put_ErrDisplayMode(qvErrDisplayMode newVal) {
    // Modes 1 to 3 are kept and anything else is stored as 0, so 4 and -1 both become 0. The
    // engine is not involved, which means the mode can be set while there is none.
    m_ErrorInfo.SetDisplayMode(newVal >= 1 && newVal <= 3 ? newVal : 0);
    return S_OK;
}

HRESULT CQVMCD::get_ErrDisplayMode(qvErrDisplayMode* pVal) {
    const int32_t mode = m_ErrorInfo.GetDisplayMode();
    // The same range is applied on the way out, because the record's mode can also be set by other
    // means than put_ErrDisplayMode, as the constructor does.
    if (pVal) *pVal = static_cast<qvErrDisplayMode>(mode >= 1 && mode <= 3 ? mode : 0);
    return S_OK;
}

HRESULT CQVMCD::get_SupportFilesPath(BSTR* path) {
    return Wrapped("CQVMCD::get_SupportFilesPath", [&] {
        // The engine holds this path as narrow text in code page 1252, so it is widened for the
        // caller here and narrowed in put_SupportFilesPath. A character outside that code page has
        // no form of its own in the stored path.
        std::string narrow;
        Engine()->GetSupportFilesPath(&narrow);
        putText(path, os::cp1252ToUtf16(narrow));
        return S_OK;
    });
}

HRESULT CQVMCD::put_SupportFilesPath(BSTR newVal) {
    return Wrapped("CQVMCD::put_SupportFilesPath", [&] {
        Engine()->SetSupportFilesPath(os::utf16ToCp1252(com::bstrView(newVal)));
        return S_OK;
    });
}

HRESULT CQVMCD::ReadCommSetting(qvCommParamType commParamType, VARIANT* value) {
    return Wrapped("CQVMCD::ReadCommSetting",
                   [&] { return Engine()->ReadCommSetting(commParamType, value); });
}

HRESULT CQVMCD::UpdateCommSetting(qvCommParamType commParamType, VARIANT newVal) {
    return Wrapped("CQVMCD::UpdateCommSetting",
                   [&] { return Engine()->UpdateCommSetting(commParamType, newVal); });
}

// Guarded by ComErrorStatus, not by Wrapped: m_ErrorInfo is neither reset nor filled here, so
// after a failure it still describes an earlier one. The same holds for each method that uses this
// guard.
HRESULT CQVMCD::CheckLightPath(int32_t inPort, int32_t outPort, VariantBool* ok) {
    return ComErrorStatus(
        [&] { return Engine()->CheckLightPath(inPort, outPort, com::boolOut(ok)); });
}

HRESULT CQVMCD::WriteI2C(int32_t i2cAddr, int32_t length, VARIANT txData) {
    return Wrapped("CQVMCD::WriteI2C", [&] {
        // Success means only that nothing was raised: the method returns S_OK itself and passes no
        // engine status on. ReadI2C does the same.
        Engine()->WriteI2C(i2cAddr, length, txData);
        return S_OK;
    });
}

HRESULT CQVMCD::ReadI2C(int32_t i2cAddr, int32_t length, VARIANT* rxData) {
    return Wrapped("CQVMCD::ReadI2C", [&] {
        Engine()->ReadI2C(i2cAddr, length, rxData);
        return S_OK;
    });
}

HRESULT CQVMCD::get_InitializeComplete(VariantBool* initComplete) {
    return ComErrorStatus(
        [&] { return Engine()->GetInitializeComplete(com::boolOut(initComplete)); });
}

HRESULT CQVMCD::ValidateHW() {
    try {
        // Engine() is inside the try block, so a missing engine also ends as E_FAIL here, where
        // other methods would report E_UNEXPECTED.
        Engine()->ValidateHW();
        return S_OK;
    } catch (...) {
        // Whatever was raised: no error record, only the failure.
        return E_FAIL;
    }
}

HRESULT CQVMCD::get_SerialNumber(BSTR* SerialNumber) {
    return ComErrorStatus([&] { return Engine()->get_SerialNumber(SerialNumber); });
}

HRESULT CQVMCD::GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini,
                                    int32_t* buildNum, BSTR* verAsString) {
    return ComErrorStatus(
        [&] { return Engine()->GetComponentVersion(major, minor, mini, buildNum, verAsString); });
}

// ---- IQVSystemReqd ----

HRESULT CQVMCD::Configure() {
    return Wrapped("CQVMCD::Configure", [&] {
        // As in Load, one pointer serves both calls, and the name is read again afterwards because
        // configuring may have changed it.
        auto engine = Engine();
        engine->Configure();
        std::u16string name;
        engine->GetName(&name);
        m_ErrorInfo.SetComponentName(name);
        return S_OK;
    });
}

HRESULT CQVMCD::Setup() {
    return Wrapped("CQVMCD::Setup", [&] { return Engine()->Setup(); });
}

HRESULT CQVMCD::get_Uniqueid(BSTR* Uniqueid) {
    return Wrapped("CQVMCD::get_Uniqueid", [&] {
        std::u16string id;
        const HRESULT hr = Engine()->GetUniqueId(&id);
        putText(Uniqueid, id);
        return hr;
    });
}

HRESULT CQVMCD::put_Uniqueid(BSTR newVal) {
    return Wrapped("CQVMCD::put_Uniqueid", [&] {
        // Brings the object back into use after Uninitialize: setting an id creates an engine when
        // there is none. The new one is a plain CQVCCDBase, even if the engine dropped before was
        // an emulator. An engine that already exists is kept and only gets the new id.
        if (!CurrentEngine()) ReplaceEngine(std::make_shared<CQVCCDBase>(&m_Window));
        return Engine()->SetUniqueId(textOf(newVal));
    });
}

HRESULT CQVMCD::get_DeviceClass(qvDeviceClass* devClass) {
    return Wrapped("CQVMCD::get_DeviceClass", [&] { return Engine()->GetDeviceClass(devClass); });
}

HRESULT CQVMCD::get_DeviceType(qvDeviceType* devType) {
    return Wrapped("CQVMCD::get_DeviceType", [&] { return Engine()->GetDeviceType(devType); });
}

namespace {

// The units enumeration: the text to the caller only when asked for.
template <class Step>
HRESULT unitsStep(Step&& step, qvUnits* pVal, VARIANT* pStrVal, Variant text) {
    // The engine gets a real variant for the text even when the caller passed none, so it need not
    // deal with a null there. The unit itself goes straight into the caller's variable.
    step(asLong(pVal), text.put());
    if (pStrVal) {
        // Frees what the caller's variant held before the new text moves in; without it an earlier
        // string would leak. The caller must therefore pass an initialised VARIANT, since clearing
        // random bytes could free a wild pointer. detach then hands the text over, and the caller
        // has to clear it.
        com::VariantClear(pStrVal);
        text.detach(pStrVal);
    }
    return S_OK;
}

}  // namespace

// No position is kept in this layer: First and Next each make one engine call, so the state of the
// enumeration is the engine's. If the engine raises, unitsStep does not get as far as the caller's
// text, which stays unchanged.
HRESULT CQVMCD::GetFirstSupportedUnits(qvUnitsType unitsType, qvUnits* pVal, VARIANT* pStrVal) {
    return Wrapped("CQVMCD::GetFirstSupportedUnits", [&] {
        auto engine = Engine();
        return unitsStep([&](int32_t* u, VARIANT* t) { engine->GetFirstSupportedUnits(unitsType, u, t); },
                         pVal, pStrVal, Variant());
    });
}

HRESULT CQVMCD::GetNextSupportedUnits(qvUnitsType unitsType, qvUnits* pVal, VARIANT* pStrVal) {
    return Wrapped("CQVMCD::GetNextSupportedUnits", [&] {
        auto engine = Engine();
        return unitsStep([&](int32_t* u, VARIANT* t) { engine->GetNextSupportedUnits(unitsType, u, t); },
                         pVal, pStrVal, Variant());
    });
}

HRESULT CQVMCD::GetDefaultUnits(qvUnitsType type, qvUnits* pVal, VARIANT* pStrVal) {
    return Wrapped("CQVMCD::GetDefaultUnits", [&] {
        auto engine = Engine();
        // The text starts as the integer 0, not as an empty variant, so a caller sees a VT_I4 of 0
        // if the engine leaves it alone. The two enumerating methods above start from empty.
        return unitsStep([&](int32_t* u, VARIANT* t) { engine->GetDefaultUnits(type, u, t); }, pVal,
                         pStrVal, Variant(int32_t{0}));
    });
}

HRESULT CQVMCD::SetDefaultUnits(qvUnitsType type, qvUnits newVal) {
    return Wrapped("CQVMCD::SetDefaultUnits", [&] { return Engine()->SetDefaultUnits(type, newVal); });
}

HRESULT CQVMCD::GetConverterReference(IQVConverter** pVal) {
    return Wrapped("CQVMCD::GetConverterReference",
                   [&] { return Engine()->GetConverterReference(pVal); });
}

HRESULT CQVMCD::get_ControllerChannelIndex(VARIANT* pVal) {
    return Wrapped("CQVMCD::get_ControllerChannelIndex",
                   [&] { return Engine()->GetControllerChannelIndex(pVal); });
}

HRESULT CQVMCD::put_ControllerChannelIndex(VARIANT newVal) {
    return Wrapped("CQVMCD::put_ControllerChannelIndex",
                   [&] { return Engine()->SetControllerChannelIndex(newVal); });
}

HRESULT CQVMCD::GetFirstControllerOperation(qvKnownControllerSpecificOperations* token,
                                            BSTR* Description, double* currentValue) {
    // The token is an enum for COM and an int32_t for the engine, so asLong passes the caller's
    // own variable through. Neither this nor GetNextControllerOperation checks the pointers here;
    // they reach the engine as given.
    return Wrapped("CQVMCD::GetFirstControllerOperation", [&] {
        return Engine()->GetFirstControllerOperation(asLong(token), Description, currentValue);
    });
}

HRESULT CQVMCD::GetNextControllerOperation(qvKnownControllerSpecificOperations* token,
                                           BSTR* Description, double* currentValue) {
    return Wrapped("CQVMCD::GetNextControllerOperation", [&] {
        return Engine()->GetNextControllerOperation(asLong(token), Description, currentValue);
    });
}

HRESULT CQVMCD::SetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                            double newValue) {
    return Wrapped("CQVMCD::SetControllerOperationValue",
                   [&] { return Engine()->SetControllerOperationValue(token, newValue); });
}

HRESULT CQVMCD::GetControllerOperationValue(qvKnownControllerSpecificOperations token,
                                            double* lastSet, double* value) {
    return Wrapped("GetControllerOperationValue",
                   [&] { return Engine()->GetControllerOperationValue(token, lastSet, value); });
}

HRESULT CQVMCD::IsControllerOperationSupported(qvKnownControllerSpecificOperations whichOperation,
                                               VariantBool* supported) {
    // boolOut adapts the caller's VariantBool pointer to the output type the engine takes. Setters
    // go the other way and pass the value member, as put_DarkSubtract does.
    return ComErrorStatus([&] {
        return Engine()->IsControllerOperationSupported(whichOperation, com::boolOut(supported));
    });
}

HRESULT CQVMCD::GetFirstOperatingMode(BSTR* modeName, int32_t* modeToken) {
    return ComErrorStatus([&] { return Engine()->GetFirstOperatingMode(modeName, modeToken); });
}

HRESULT CQVMCD::GetNextOperatingMode(BSTR* modeName, int32_t* modeToken) {
    return ComErrorStatus([&] { return Engine()->GetNextOperatingMode(modeName, modeToken); });
}

HRESULT CQVMCD::GetOperatingModeValue(qvDeviceOperatingMode whichOpMode, VARIANT* pOpModeVal) {
    return ComErrorStatus([&] { return Engine()->GetOperatingModeValue(whichOpMode, pOpModeVal); });
}

HRESULT CQVMCD::SetOperatingModeValue(qvDeviceOperatingMode whichOpMode, VARIANT newOpModeVal) {
    return ComErrorStatus(
        [&] { return Engine()->SetOperatingModeValue(whichOpMode, newOpModeVal); });
}

HRESULT CQVMCD::IsOperatingModeSupported(qvDeviceOperatingMode opModeToCheck,
                                         VariantBool* isSupported) {
    return ComErrorStatus([&] {
        return Engine()->IsOperatingModeSupported(opModeToCheck, com::boolOut(isSupported));
    });
}

// Defines a whole method: the signature supplies the parameter names that the call then uses, and
// a fresh Engine() is taken for each call. Commas within the parentheses of either argument do not
// split it, but one outside them would. Failures do not reach m_ErrorInfo; a method that must
// leave an error record needs QVMCD_WRAP, defined further down, or Wrapped itself.
#define QVMCD_FORWARD(signature, call)                         \
    HRESULT CQVMCD::signature {                                \
        return ComErrorStatus([&] { return Engine()->call; }); \
    }

// Triggers are listed on three levels: the addresses, the events of one address, and the signal
// types of one address and event. Each narrower list takes the values found on the wider ones as
// arguments, so a client has to walk them in that order. Input and output triggers have separate
// sets of calls.
QVMCD_FORWARD(GetFirstSupportedInputTriggerAddress(int32_t* a, BSTR* s),
              GetFirstSupportedInputTriggerAddress(a, s))
QVMCD_FORWARD(GetNextSupportedInputTriggerAddress(int32_t* a, BSTR* s),
              GetNextSupportedInputTriggerAddress(a, s))
QVMCD_FORWARD(GetFirstSupportedInputTriggerEvent(int32_t a, qvTriggerEvent* e, BSTR* s),
              GetFirstSupportedInputTriggerEvent(a, asLong(e), s))
QVMCD_FORWARD(GetNextSupportedInputTriggerEvent(int32_t a, qvTriggerEvent* e, BSTR* s),
              GetNextSupportedInputTriggerEvent(a, asLong(e), s))
QVMCD_FORWARD(GetFirstSupportedInputTriggerSignalType(int32_t a, qvTriggerEvent e,
                                                      qvTriggerSignalType* t, BSTR* s),
              GetFirstSupportedInputTriggerSignalType(a, e, asLong(t), s))
QVMCD_FORWARD(GetNextSupportedInputTriggerSignalType(int32_t a, qvTriggerEvent e,
                                                     qvTriggerSignalType* t, BSTR* s),
              GetNextSupportedInputTriggerSignalType(a, e, asLong(t), s))
QVMCD_FORWARD(EnableInputTrigger(int32_t a, qvTriggerEvent e, qvTriggerSignalType t),
              EnableInputTrigger(a, e, t))
QVMCD_FORWARD(DisableInputTrigger(int32_t a, qvTriggerEvent e, qvTriggerSignalType t),
              DisableInputTrigger(a, e, t))
QVMCD_FORWARD(DisableAllInputTriggers(), DisableAllInputTriggers())
QVMCD_FORWARD(GetFirstSupportedOutputTriggerAddress(int32_t* a, BSTR* s),
              GetFirstSupportedOutputTriggerAddress(a, s))
QVMCD_FORWARD(GetNextSupportedOutputTriggerAddress(int32_t* a, BSTR* s),
              GetNextSupportedOutputTriggerAddress(a, s))
QVMCD_FORWARD(GetFirstSupportedOutputTriggerEvent(int32_t a, qvTriggerEvent* e, BSTR* s),
              GetFirstSupportedOutputTriggerEvent(a, asLong(e), s))
QVMCD_FORWARD(GetNextSupportedOutputTriggerEvent(int32_t a, qvTriggerEvent* e, BSTR* s),
              GetNextSupportedOutputTriggerEvent(a, asLong(e), s))
QVMCD_FORWARD(GetFirstSupportedOutputTriggerSignalType(int32_t a, qvTriggerEvent e,
                                                       qvTriggerSignalType* t, BSTR* s),
              GetFirstSupportedOutputTriggerSignalType(a, e, asLong(t), s))
QVMCD_FORWARD(GetNextSupportedOutputTriggerSignalType(int32_t a, qvTriggerEvent e,
                                                      qvTriggerSignalType* t, BSTR* s),
              GetNextSupportedOutputTriggerSignalType(a, e, asLong(t), s))
QVMCD_FORWARD(EnableOutputTrigger(int32_t a, qvTriggerEvent e, qvTriggerSignalType t),
              EnableOutputTrigger(a, e, t))
QVMCD_FORWARD(DisableOutputTrigger(int32_t a, qvTriggerEvent e, qvTriggerSignalType t),
              DisableOutputTrigger(a, e, t))
QVMCD_FORWARD(DisableAllOutputTriggers(), DisableAllOutputTriggers())
QVMCD_FORWARD(IsInputTriggerSupported(int32_t a, qvTriggerEvent e, qvTriggerSignalType t,
                                      VariantBool* r),
              IsInputTriggerSupported(a, e, t, com::boolOut(r)))
QVMCD_FORWARD(Shutdown(int32_t msToWait), Shutdown(msToWait))
QVMCD_FORWARD(SetDeviceAddress(VARIANT newAddress), SetDeviceAddress(newAddress))
QVMCD_FORWARD(GetDeviceAddress(VARIANT* devAddress), GetDeviceAddress(devAddress))
QVMCD_FORWARD(RebootDevice(), RebootDevice())
QVMCD_FORWARD(CanDeviceChangeAddress(VariantBool* canChange),
              CanDeviceChangeAddress(com::boolOut(canChange)))
QVMCD_FORWARD(TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,
                      int32_t direction, VARIANT* data),
              TalkUSB(request, index, value, length, direction, data))
QVMCD_FORWARD(SoftwareAssertHardwareTrigger(), SoftwareAssertHardwareTrigger())

HRESULT CQVMCD::IsOutputTriggerSupported(int32_t, qvTriggerEvent, qvTriggerSignalType,
                                         VariantBool*) {
    // Neither the engine nor the output is touched, here and in the two queries below. The
    // caller's flag keeps its earlier value, so the status has to be looked at before the flag.
    return E_NOTIMPL;
}
HRESULT CQVMCD::IsInputTriggerEnabled(int32_t, qvTriggerEvent, qvTriggerSignalType, VariantBool*) {
    return E_NOTIMPL;
}
HRESULT CQVMCD::IsOutputTriggerEnabled(int32_t, qvTriggerEvent, qvTriggerSignalType,
                                       VariantBool*) {
    return E_NOTIMPL;
}

HRESULT CQVMCD::get_Description(BSTR* Name) {
    return Wrapped("CQVMCD::get_Description", [&] {
        std::u16string text;
        // Same pattern as get_Name: the engine fills a local string, and the caller gets a BSTR of
        // it together with the engine's status.
        const HRESULT hr = Engine()->GetDescription(&text);
        putText(Name, text);
        return hr;
    });
}

HRESULT CQVMCD::put_Description(BSTR newVal) {
    return Wrapped("CQVMCD::put_Description",
                   [&] { return Engine()->SetDescription(textOf(newVal)); });
}

HRESULT CQVMCD::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    // The engine's answer is the caller's: no place for the value, or a copy
    // that failed, is no success.
    return Wrapped("CQVMCD::GetDeviceConfigProperty",
                   [&] { return Engine()->GetDeviceConfigProperty(property, pVal); });
}

HRESULT CQVMCD::SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT newVal,
                                        VARIANT newVal2, VARIANT newVal3, VARIANT newVal4) {
    return Wrapped("CQVMCD::SetDeviceConfigProperty", [&] {
        // The caller gets S_OK unless this raises. The getter above differs: it returns the status
        // the engine gives.
        Engine()->SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
        return S_OK;
    });
}

// ---- IQVDetectorReqd ----

HRESULT CQVMCD::AcquisitionBusy(VariantBool* busy) {
    // Checked before the engine is fetched, so a null pointer gives E_POINTER even when there is
    // no engine. The check is needed here because the body itself writes through busy.
    if (!busy) return NullOutput("CQVMCD::AcquisitionBusy", "Pointer busy == NULL");
    return Wrapped("CQVMCD::AcquisitionBusy", [&] {
        // Cut to 16 bits in the same way as in get_Emulating, so a busy value of -1 arrives as
        // VARIANT_TRUE.
        busy->value = static_cast<VARIANT_BOOL>(Engine()->IsBusy() & 0xFFFF);
        return S_OK;
    });
}

HRESULT CQVMCD::StartAcquisition(VariantBool ShutterOpen) {
    return Wrapped("CQVMCD::StartAcquisition",
                   [&] { return Engine()->StartAcquisition(ShutterOpen.value); });
}

HRESULT CQVMCD::GetData(VARIANT* dataPtr) {
    return Wrapped("CQVMCD::GetData", [&] { return Engine()->GetData(dataPtr); });
}

HRESULT CQVMCD::get_DataSize(int32_t* pVal) {
    // The same engine call as in GetDataSize near the end; the two methods differ only in the name
    // that goes into the error record.
    return Wrapped("CQVMCD::get_DataSize", [&] { return Engine()->GetDataSize(pVal); });
}

HRESULT CQVMCD::get_IntegrationTime(double* pVal) {
    return Wrapped("CQVMCD::get_IntegrationTime",
                   [&] { return Engine()->GetIntegrationTime(pVal); });
}

HRESULT CQVMCD::put_IntegrationTime(double newVal) {
    return Wrapped("CQVMCD::put_IntegrationTime",
                   [&] { return Engine()->SetIntegrationTime(newVal); });
}

// From here to StopAcquisition a failure gives a status but no error record, whereas the
// integration time methods above do record one. Enum outputs go through asLong and flags through
// boolOut; enum inputs are passed as they are.
QVMCD_FORWARD(GetFirstGain(BSTR* Description, int32_t* gainVal), GetFirstGain(Description, gainVal))
QVMCD_FORWARD(GetNextGain(BSTR* Description, int32_t* gainVal), GetNextGain(Description, gainVal))
QVMCD_FORWARD(get_AccumulationMode(qvDetectorAccumulationMode* pVal),
              GetAccumulationMode(asLong(pVal)))
QVMCD_FORWARD(put_AccumulationMode(qvDetectorAccumulationMode newVal), SetAccumulationMode(newVal))
QVMCD_FORWARD(get_NumberOfAccumulations(int32_t* pVal), GetNumberOfAccumulations(pVal))
QVMCD_FORWARD(put_NumberOfAccumulations(int32_t newVal), SetNumberOfAccumulations(newVal))
QVMCD_FORWARD(get_TimeInterval(double* pVal), GetTimeInterval(pVal))
QVMCD_FORWARD(put_TimeInterval(double newVal), SetTimeInterval(newVal))
QVMCD_FORWARD(get_ReadyForAcquisition(VariantBool* ready),
              get_ReadyForAcquisition(com::boolOut(ready)))
QVMCD_FORWARD(get_MultiAcqShutterMode(qvMultiAcqState* mode), GetMultiAcqShutterMode(asLong(mode)))
QVMCD_FORWARD(put_MultiAcqShutterMode(qvMultiAcqState newVal), SetMultiAcqShutterMode(newVal))
QVMCD_FORWARD(SetMultiAcqDelay(qvMultiAcqState s, double d), SetMultiAcqDelay(s, d))
QVMCD_FORWARD(GetMultiAcqDelay(qvMultiAcqState s, double* d), GetMultiAcqDelay(s, d))
QVMCD_FORWARD(SetMultiAcqCleanCount(qvMultiAcqState s, int32_t c), SetMultiAcqCleanCount(s, c))
QVMCD_FORWARD(GetMultiAcqCleanCount(qvMultiAcqState s, int32_t* c), GetMultiAcqCleanCount(s, c))
QVMCD_FORWARD(get_MultiAcqHardwareMode(VariantBool* enabled),
              GetMultiAcqHardwareMode(com::boolOut(enabled)))
QVMCD_FORWARD(put_MultiAcqHardwareMode(VariantBool newVal), SetMultiAcqHardwareMode(newVal.value))
QVMCD_FORWARD(get_MultiAcqTotalTime(double* t), GetMultiAcqTotalTime(t))
QVMCD_FORWARD(put_MultiAcqTotalTime(double t), SetMultiAcqTotalTime(t))
QVMCD_FORWARD(StopAcquisition(), StopAcquisition())

// ---- IQVCCDReqd ----

#define QVMCD_WRAP(signature, trail, call) \
    HRESULT CQVMCD::signature { return Wrapped(trail, [&] { return Engine()->call; }); }

QVMCD_WRAP(DefineAcquisitionFormat(qvCCDDataType format, int32_t numAreas),
           "CQVMCD::DefineAcquisitionFormat", DefineAcqFormat(format, numAreas))
QVMCD_WRAP(DefineArea(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, int32_t xb,
                      int32_t yb),
           "CQVMCD::DefineArea", DefineArea(n, x, y, w, h, xb, yb))
QVMCD_WRAP(SelectADC(qvADCType adc), "CQVMCD::SelectADC", SetADC(adc))
QVMCD_WRAP(OpenShutter(), "CQVMCD::OpenShutter", OpenShutter())
QVMCD_WRAP(CloseShutter(), "CQVMCD::CloseShutter", CloseShutter())
QVMCD_WRAP(get_FlushCount(int32_t* pVal), "CQVMCD::get_FlushCount", GetFlushCount(pVal))
QVMCD_WRAP(put_FlushCount(int32_t newVal), "CQVMCD::put_FlushCount", SetFlushCount(newVal))
QVMCD_WRAP(get_Gain(int32_t* pVal), "CQVMCD::get_Gain", GetGain(pVal))
QVMCD_WRAP(put_Gain(int32_t newVal), "CQVMCD::put_Gain", SetGain(newVal))
QVMCD_WRAP(get_TemperatureSetPoint(double* pVal), "CQVMCD::get_TemperatureSetPoint",
           GetTemperatureSetPoint(pVal))
QVMCD_WRAP(put_TemperatureSetPoint(double newVal), "CQVMCD::put_TemperatureSetPoint",
           SetTemperatureSetPoint(newVal))
QVMCD_WRAP(TriggerEnable(VariantBool enable, int32_t flags), "CQVMCD::TriggerEnable",
           TriggerEnable(enable.value, flags))
QVMCD_WRAP(GetChipSize(int32_t* w, int32_t* h), "CQVMCD::GetChipSize", GetChipSize(w, h))
QVMCD_WRAP(GetPixelSpacing(int32_t* h, int32_t* v), "CQVMCD::GetPixelSpacing",
           GetPixelSpacing(h, v))
QVMCD_WRAP(DoAcquisition(VariantBool ShutterOpen), "CQVMCD::DoAcquisition",
           DoAcquisition(ShutterOpen.value))
QVMCD_WRAP(get_AcquisitionCount(int32_t* pVal), "CQVMCD::GetAcquisitionCount",
           GetAcquisitionCount(pVal))
QVMCD_WRAP(put_AcquisitionCount(int32_t newVal), "CQVMCD::put_AcquisitionCount",
           SetAcquisitionCount(newVal))
QVMCD_WRAP(GetChipReadoutLocationAndDirection(int32_t* location),
           "CQVMCD::GetChipReadoutLocationAndDirection",
           GetChipReadoutLocationAndDirection(location))

HRESULT CQVMCD::get_CurrentTemperature(double* pVal) {
    // The pointer is refused here and not left to the engine, so the error record names this
    // method and the call ends before any temperature is read.
    if (!pVal) return NullOutput("CQVMCD::get_CurrentTemperature", "tempPtr == NULL");
    return Wrapped("CQVMCD::get_CurrentTemperature",
                   [&] { return Engine()->ReadTemperature(pVal); });
}

HRESULT CQVMCD::GetResult(IQVResultsObject** resultObj) {
    return Wrapped("CQVMCD::GetResultObject", [&] {
        // The status is this method's own S_OK; a failure reaches the caller only when the engine
        // raises it. resultObj is handed on as it came, without a null check at this level.
        Engine()->GetResult(resultObj);
        return S_OK;
    });
}

HRESULT CQVMCD::get_ChipDescription(BSTR* pVal) {
    return Wrapped("CQVMCD::get_ChipDescription", [&] {
        std::u16string text;
        const HRESULT hr = Engine()->GetChipDescription(&text);
        // The text is handed over even when hr is a failure, as in get_Name, and the caller frees
        // it.
        putText(pVal, text);
        return hr;
    });
}

HRESULT CQVMCD::put_ChipDescription(BSTR newVal) {
    return Wrapped("CQVMCD::put_ChipDescription",
                   [&] { return Engine()->SetChipDescription(textOf(newVal)); });
}

// put_CurrentADC ends in the same SetADC as SelectADC above, but only SelectADC leaves an error
// record when it fails. Interface pointers in this group, such as those of SetMono, GetMono and
// GetAxisAs, are passed through with no AddRef or Release in this layer, so reference counting is
// settled between the caller and the engine.
QVMCD_FORWARD(GetFirstADC(BSTR* Description, int32_t* token), GetFirstADC(Description, token))
QVMCD_FORWARD(GetNextADC(BSTR* Description, int32_t* token), GetNextADC(Description, token))
QVMCD_FORWARD(get_CurrentADC(int32_t* pVal), GetCurrentADC(pVal))
QVMCD_FORWARD(put_CurrentADC(int32_t newVal), SetADC(newVal))
QVMCD_FORWARD(SetMono(IQVSystemReqd* iMono, VariantBool onExitPortAxial),
              SetMono(iMono, onExitPortAxial.value))
QVMCD_FORWARD(SetMonoProperty(qvHardwareProperty whichProperty, VARIANT propVal),
              SetMonoProperty(whichProperty, propVal))
QVMCD_FORWARD(GetAxisAs(IQVDataObject* dataObj, int32_t whichAxis, qvDataAxisType axisType,
                        IQVAxis** axis),
              GetAxisAs(dataObj, whichAxis, axisType, axis))
QVMCD_FORWARD(SetAreaSubtimer(int32_t areaNum, double time), SetAreaSubtimer(areaNum, time))
QVMCD_FORWARD(GetAreaSubtimer(int32_t areaNum, double* time), GetAreaSubtimer(areaNum, time))
QVMCD_FORWARD(get_DarkSubtract(VariantBool* doSubtraction),
              GetDarkSubtract(com::boolOut(doSubtraction)))
QVMCD_FORWARD(put_DarkSubtract(VariantBool newVal), SetDarkSubtract(newVal.value))
QVMCD_FORWARD(GetMono(IQVSystemReqd** iMono), GetMono(iMono))
QVMCD_FORWARD(GetWavelengthCoverage(double position, qvUnits Units, double* start, double* end),
              GetWavelengthCoverage(position, Units, start, end))
QVMCD_FORWARD(ReadReferenceValue(double* pRefVal), ReadReferenceValue(pRefVal))
QVMCD_FORWARD(SetReferenceGain(int32_t gainToken), SetReferenceGain(gainToken))
QVMCD_FORWARD(GetReferenceGain(int32_t* pGainToken), GetReferenceGain(pGainToken))
QVMCD_FORWARD(GetFirstReferenceGain(BSTR* text, int32_t* token), GetFirstReferenceGain(text, token))
QVMCD_FORWARD(GetNextReferenceGain(BSTR* text, int32_t* token), GetNextReferenceGain(text, token))
QVMCD_FORWARD(put_ReferenceMode(int32_t newVal), SetReferenceMode(newVal))
QVMCD_FORWARD(put_AutoNormalize(VariantBool newVal), SetAutoNormalize(newVal.value))
// The engine keeps the auto-normalise flag: the getter reports it.
QVMCD_FORWARD(get_AutoNormalize(VariantBool* pNormalize),
              GetAutoNormalize(com::boolOut(pNormalize)))
QVMCD_FORWARD(CalculateRangeModePositions(double b, double e, int32_t overlap, int32_t* covers,
                                          VARIANT* positions),
              CalculateRangeModePositions(b, e, overlap, covers, positions))
QVMCD_FORWARD(put_LedsOn(VariantBool newVal), SetLedsOn(newVal.value))
QVMCD_FORWARD(get_HasLaserControl(VariantBool* has), HasLaserControl(com::boolOut(has)))
QVMCD_FORWARD(put_LaserEnabled(VariantBool newVal), SetLaserEnabled(newVal.value))
QVMCD_FORWARD(get_LaserEnabled(VariantBool* enabled), GetLaserEnabled(com::boolOut(enabled)))
QVMCD_FORWARD(SetLaserProperty(qvLightSourceProperties p, VARIANT v), SetLaserProperty(p, v))
QVMCD_FORWARD(GetLaserProperty(qvLightSourceProperties p, VARIANT* v), GetLaserProperty(p, v))
QVMCD_FORWARD(get_HasLampControl(VariantBool* has), HasLampControl(com::boolOut(has)))
QVMCD_FORWARD(put_LampEnabled(VariantBool newVal), SetLampEnabled(newVal.value))
QVMCD_FORWARD(get_LampEnabled(VariantBool* enabled), GetLampEnabled(com::boolOut(enabled)))
QVMCD_FORWARD(SetLampProperty(qvLightSourceProperties p, VARIANT v), SetLampProperty(p, v))
QVMCD_FORWARD(GetLampProperty(qvLightSourceProperties p, VARIANT* v), GetLampProperty(p, v))
QVMCD_FORWARD(LampFire(), LampFire())
QVMCD_FORWARD(GetFirstCalibrationCoefficient(float* c), GetFirstCalibrationCoefficient(c))
QVMCD_FORWARD(GetNextCalibrationCoefficient(float* c), GetNextCalibrationCoefficient(c))
QVMCD_FORWARD(put_LinearizationMode(qvCCDLinearizationMode mode), SetLinearizationMode(mode))
QVMCD_FORWARD(get_LinearizationMode(qvCCDLinearizationMode* mode),
              GetLinearizationMode(asLong(mode)))
QVMCD_FORWARD(SetLinearizationParams(VARIANT values), SetLinearizationParams(values))
QVMCD_FORWARD(GetLinearizationParams(VARIANT* values), GetLinearizationParams(values))
QVMCD_FORWARD(put_EMGain(int32_t newVal), SetEMGain(newVal))
QVMCD_FORWARD(get_EMGain(int32_t* pVal), GetEMGain(pVal))
QVMCD_FORWARD(SetEMFitParams(int32_t count, VARIANT values), SetEMFitParams(count, values))
QVMCD_FORWARD(GetEMFitParams(int32_t* count, VARIANT* values), GetEMFitParams(count, values))
QVMCD_FORWARD(GetEMState(VariantBool* state), GetEMState(com::boolOut(state)))
QVMCD_FORWARD(GetEMADCMode(VariantBool* mode), GetEMADCMode(com::boolOut(mode)))
QVMCD_FORWARD(GetFirstParallelSpeed(BSTR* text, int32_t* token), GetFirstParallelSpeed(text, token))
QVMCD_FORWARD(GetNextParallelSpeed(BSTR* text, int32_t* token), GetNextParallelSpeed(text, token))
QVMCD_FORWARD(get_CurrentParallelSpeed(int32_t* pVal), GetParallelSpeed(pVal))
QVMCD_FORWARD(put_CurrentParallelSpeed(int32_t newVal), SetParallelSpeed(newVal))

// ---- operations outside the interfaces ----

QVMCD_WRAP(get_ReadoutTime(int32_t* time), "CQVMCD::get_ReadoutTime", GetReadoutTime(time))
QVMCD_WRAP(get_TimeBasedCount(int32_t* count), "CQVMCD::get_TimeBasedCount",
           GetTimeBasedCount(count))
QVMCD_WRAP(put_TimeBasedCount(int32_t count), "CQVMCD::put_TimeBasedCount",
           SetTimeBasedCount(count))
QVMCD_WRAP(GetDataSize(int32_t* size), "CQVMCD::GetDataSize", GetDataSize(size))
QVMCD_WRAP(put_DeviceClass(qvDeviceClass deviceClass), "CQVMCD::put_DeviceClass",
           SetDeviceClass(deviceClass))
QVMCD_WRAP(put_DeviceType(qvDeviceType deviceType), "CQVMCD::put_DeviceType",
           SetDeviceType(deviceType))

// The engine keeps no readable reference mode or LED state.
HRESULT CQVMCD::get_ReferenceMode(int32_t*) {
    // The pointer is not written, here and in get_LedsOn, so the caller's variable keeps the value
    // it had. No engine is needed for either answer.
    return S_OK;
}
HRESULT CQVMCD::get_LedsOn(VariantBool*) {
    return S_OK;
}

// ---- IQVRT and IQVExperimentRequired ----

QVMCD_FORWARD(Test(BSTR file, BSTR* summary, VariantBool* passed),
              Test(file, summary, com::boolOut(passed)))
QVMCD_FORWARD(ValidateConfigs(BSTR file, BSTR* summary, VariantBool* passed),
              ValidateConfigs(file, summary, com::boolOut(passed)))
QVMCD_FORWARD(ActionSet(qvExpCommand cmd, IQVExpParamList* params), ActionSet(cmd, params))
QVMCD_FORWARD(ActionGet(qvExpCommand cmd, IQVExpParamList* params), ActionGet(cmd, params))
QVMCD_FORWARD(ValidateSet(qvExpCommand cmd, IQVExpParamList* params), ValidateSet(cmd, params))
QVMCD_FORWARD(ValidateGet(qvExpCommand cmd, IQVExpParamList* params), ValidateGet(cmd, params))

}  // namespace QVCCDLib
