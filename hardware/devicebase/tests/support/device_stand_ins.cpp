#include "hardware/devicebase/tests/support/device_stand_ins.h"

#include <cmath>

#include "hardware/QVHardware/parameter_list.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/com/class_registry.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"

namespace devicebase_testing {

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;
namespace os = kestrola::os;

// Reads through the concrete CQVParameterList, since the cast gives access to Entries(). A null
// list, or another implementation of the interface, yields an empty map. emplace keeps the first
// value if an id occurs twice.
Values ListValues(IQVParameterList* list) {
    Values values;
    if (auto* concrete = dynamic_cast<CQVParameterList*>(list))
        for (auto& [id, value] : concrete->Entries()) values.emplace(id, value);
    return values;
}

// ---- controller ----

void StandInController::Answer(qvStdCmdSet command, Values outputs, HRESULT result) {
    std::lock_guard lock(m_Lock);
    // A single set of outputs is stored as a sequence of one, so the clamping in ExecuteCommandEx
    // repeats it for each call. Replacing the entry also restarts its position at 0.
    m_Answers[command] = Answers{{std::move(outputs)}, 0, result};
}

void StandInController::AnswerInTurn(qvStdCmdSet command, std::vector<Values> outputs) {
    std::lock_guard lock(m_Lock);
    // An empty vector is allowed: the command then succeeds without outputs from the table.
    m_Answers[command] = Answers{std::move(outputs), 0, S_OK};
}

void StandInController::SetHandler(Handler handler) {
    std::lock_guard lock(m_Lock);
    m_Handler = std::move(handler);
}

HRESULT StandInController::ExecuteCommandEx(qvStdCmdSet cmd, IQVParameterList* inParams,
                                            IQVParameterList* outParams) {
    // The inputs are copied before anything runs, so later changes to the caller's list don't
    // alter the record. The thread id lets a test check which thread issued the command.
    RecordedCommand record{cmd, ListValues(inParams), std::this_thread::get_id()};
    Handler handler;
    {
        // The handler is copied out and called after the lock is released. m_Lock is not
        // recursive, so a handler that called Commands() or Answer() with it held would deadlock.
        // The command is already recorded by then, even if the handler fails.
        std::lock_guard lock(m_Lock);
        m_Commands.push_back(record);
        handler = m_Handler;
    }
    Values outputs;
    // S_FALSE means "not answered yet": it is the starting value when there is no handler, and
    // what a handler returns to defer to the table. A handler therefore can't pass S_FALSE on to
    // the caller, but a table entry can.
    HRESULT result = S_FALSE;
    if (handler) result = handler(cmd, record.inputs, outputs);
    if (result == S_FALSE) {
        std::lock_guard lock(m_Lock);
        const auto it = m_Answers.find(cmd);
        if (it == m_Answers.end()) {
            // A command nobody configured succeeds, so a test need only set up the answers it
            // cares about.
            result = S_OK;
        } else {
            Answers& answers = it->second;
            if (!answers.outputs.empty()) {
                // The index stops at the last element. With two outputs, next runs 0, 1, 2 and
                // picks elements 0, 1, 1. The emptiness check above keeps size() - 1 from wrapping
                // around.
                outputs = answers.outputs[std::min(answers.next, answers.outputs.size() - 1)];
                ++answers.next;
            }
            result = answers.result;
        }
    }
    // Outputs are delivered whatever the result is, so a failing answer can still carry values.
    if (outParams)
        for (auto& [id, value] : outputs)
            outParams->AddParameter(value, static_cast<qvParamId>(id));
    return result;
}

std::vector<RecordedCommand> StandInController::Commands() const {
    std::lock_guard lock(m_Lock);
    return m_Commands;
}

std::vector<qvStdCmdSet> StandInController::CommandIds() const {
    std::vector<qvStdCmdSet> ids;
    // Works on the copy from Commands(), which takes the lock itself; locking here as well would
    // deadlock.
    for (const auto& c : Commands()) ids.push_back(c.command);
    return ids;
}

size_t StandInController::CountOf(qvStdCmdSet command) const {
    std::lock_guard lock(m_Lock);
    size_t count = 0;
    for (const auto& c : m_Commands) count += c.command == command;
    return count;
}

std::optional<RecordedCommand> StandInController::Last(qvStdCmdSet command) const {
    std::lock_guard lock(m_Lock);
    for (auto it = m_Commands.rbegin(); it != m_Commands.rend(); ++it)
        if (it->command == command) return *it;
    return std::nullopt;
}

// Forgets only the recorded commands. The answers, their positions in a sequence and the handler
// stay as they are.
void StandInController::ClearRecord() {
    std::lock_guard lock(m_Lock);
    m_Commands.clear();
}

HRESULT StandInController::get_PassThruTerminatingSendChar(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard lock(m_Lock);
    *pVal = com::allocBstr(m_SendChar);
    return S_OK;
}

HRESULT StandInController::put_PassThruTerminatingSendChar(BSTR newVal) {
    std::lock_guard lock(m_Lock);
    m_SendChar = com::bstrView(newVal);
    return S_OK;
}

HRESULT StandInController::AddControlledDevice(com::IUnknown* device) {
    // Only the raw pointer is kept, without a reference, so what ControlledDevice() returns is
    // usable only while the device is alive.
    m_Controlled = device;
    return S_OK;
}

// ---- factory ----

StandInControllerFactory::StandInControllerFactory()
    : m_pController(com::makeObject<StandInController>()) {}

std::vector<Values> StandInControllerFactory::Requests() const {
    std::lock_guard lock(m_Lock);
    return m_Requests;
}

HRESULT StandInControllerFactory::GetControllerInterface(IQVParameterList* inParams,
                                                         IQVControllerInterface** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    {
        std::lock_guard lock(m_Lock);
        // Recorded before the failure check, so refused requests show up in Requests() too.
        m_Requests.push_back(ListValues(inParams));
    }
    // The status is read before the countdown changes it. After FailNext(hr, 2) the first request
    // leaves 1, the second leaves 0 and clears m_Failure yet still fails, and the third succeeds.
    // With FailWith alone the count is 0, the countdown is skipped and the failure persists.
    const HRESULT failure = m_Failure;
    if (m_FailuresLeft > 0 && --m_FailuresLeft == 0) m_Failure = S_OK;
    if (FAILED(failure))
        return com::reportError(u"QVHardware.QVControllerFactory",
                                u"No controller on that connection", IQVControllerFactory::iid,
                                failure);
    // Successful requests share the one controller made in the constructor, so its record spans
    // all connections.
    return m_pController->QueryInterface(IQVControllerInterface::iid,
                                         reinterpret_cast<void**>(ppv));
}

HRESULT StandInControllerFactory::ReleaseControllerInterface(IQVControllerInterface**) {
    // Just counts the call for ReleaseCount(); the shared controller stays available for later
    // requests.
    ++m_Releases;
    return S_OK;
}

// ---- event info ----

HRESULT StandInEventInfo::get_Source(IQVDeviceReqd** pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard lock(m_Lock);
    return m_Source.copyTo(pVal);
}

HRESULT StandInEventInfo::put_Source(IQVDeviceReqd* newVal) {
    std::lock_guard lock(m_Lock);
    m_Source = newVal;
    return S_OK;
}

HRESULT StandInEventInfo::get_Description(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard lock(m_Lock);
    *pVal = com::allocBstr(m_Description);
    return S_OK;
}

HRESULT StandInEventInfo::put_Description(BSTR newVal) {
    std::lock_guard lock(m_Lock);
    m_Description = com::bstrView(newVal);
    return S_OK;
}

HRESULT StandInEventInfo::get_Val(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard lock(m_Lock);
    return com::VariantCopy(pVal, &m_Val);
}

HRESULT StandInEventInfo::put_Val(VARIANT newVal) {
    std::lock_guard lock(m_Lock);
    m_Val = Variant(newVal);
    return S_OK;
}

// ---- converter ----

namespace {

// Returns 0 for a unit that is not a time, which Convert uses to reject it.
double secondsPer(qvUnits units) {
    switch (units) {
        case qvuNanoseconds:
            return 1e-9;
        case qvuMicroseconds:
            return 1e-6;
        case qvuMilliseconds:
            return 1e-3;
        case qvuSeconds:
            return 1;
        case qvuMinutes:
            return 60;
        case qvuHours:
            return 3600;
        default:
            return 0;
    }
}

}  // namespace

// Also names temperature units, although Convert handles only times.
std::u16string StandInConverter::NameOf(qvUnits units) {
    switch (units) {
        case qvuNanoseconds:
            return u"ns";
        case qvuMicroseconds:
            return u"us";
        case qvuMilliseconds:
            return u"ms";
        case qvuSeconds:
            return u"s";
        case qvuMinutes:
            return u"min";
        case qvuHours:
            return u"h";
        case qvuDegreesCelcius:
            return u"C";
        case qvuDegreesFahrenheit:
            return u"F";
        case qvuDegreesKelvin:
            return u"K";
        default:
            return u"?";
    }
}

HRESULT StandInConverter::Convert(VARIANT sourceVal, qvUnits convertFrom, qvUnits convertTo,
                                  VARIANT* convertedVal) {
    if (!convertedVal) return E_POINTER;
    Variant value(sourceVal);
    // The conversion changes a local Variant, and the output is not touched until all checks have
    // passed, so a failed call leaves it as it was.
    if (FAILED(value.changeType(VT_R8))) return DISP_E_TYPEMISMATCH;
    const double from = secondsPer(convertFrom), to = secondsPer(convertTo);
    if (from == 0 || to == 0) return E_INVALIDARG;
    com::VariantInit(convertedVal);
    convertedVal->vt = VT_R8;
    // Goes through seconds: 2 minutes to milliseconds is 2 * 60 / 1e-3 = 120000.
    convertedVal->dblVal = value.dblVal * from / to;
    return S_OK;
}

HRESULT StandInConverter::GetStringFromUnits(qvUnits curUnits, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = com::allocBstr(NameOf(curUnits));
    return S_OK;
}

// ---- experiment parameter list ----

Variant StandInExpParamList::Get(qvExpOpParamType type) const {
    const auto it = m_Values.find(type);
    // An absent parameter and one stored as empty look the same here; Has() tells them apart.
    return it == m_Values.end() ? Variant() : it->second;
}

HRESULT StandInExpParamList::Clear() {
    m_Values.clear();
    return S_OK;
}

HRESULT StandInExpParamList::AddParameter(qvExpOpParamType type, VARIANT Val) {
    // Overwrites an existing value. UpdateParameterByType forwards here, so an update also adds a
    // parameter that was absent.
    m_Values.insert_or_assign(type, Variant(Val));
    return S_OK;
}

HRESULT StandInExpParamList::GetParameterByType(qvExpOpParamType type, VARIANT* Val) {
    if (!Val) return E_POINTER;
    // Initialised before the lookup, so an absent type gives an empty variant together with S_OK
    // rather than an error.
    com::VariantInit(Val);
    const auto it = m_Values.find(type);
    if (it != m_Values.end()) com::VariantCopy(Val, &it->second);
    return S_OK;
}

// ---- the world ----

namespace {

const com::CLSID kFactoryClsid = com::makeGuid("{5B2E3C1A-6D0F-4E7B-9A51-3F2C8D7E6A10}");
const com::CLSID kEventInfoClsid = com::makeGuid("{5B2E3C1A-6D0F-4E7B-9A51-3F2C8D7E6A11}");
const com::CLSID kConverterClsid = com::makeGuid("{5B2E3C1A-6D0F-4E7B-9A51-3F2C8D7E6A12}");

}  // namespace

// The settings made here are global to the process, so two worlds alive at once would overwrite
// each other's. m_Scratch is declared first and therefore exists before the body uses its paths.
DeviceWorld::DeviceWorld(WorldOptions options)
    : m_pFactory(com::makeObject<StandInControllerFactory>()) {
    os::setUserDataFolderForTests(m_Scratch / "data");
    os::setConfigFolderForTests(m_Scratch / "config");
    os::setInstallRoot(m_Scratch / "install");
    os::resetRegistryForTests(m_Scratch / "registry", m_Scratch / "manifest");
    com::ClassRegistry& classes = com::ClassRegistry::instance();
    // Must come before the registrations below, which it would otherwise wipe out.
    classes.resetForTests();
    QVHeadlessErrorPrompt().ClearLog();

    // The parameter list is the real class and is registered whatever the options say; ListValues
    // relies on that concrete type.
    RegisterQVParameterListClass();
    if (options.controllerFactory) {
        // The lambda holds its own reference and hands out this same factory each time, so an
        // engine that creates one by ProgID reaches the object Factory() returns. The other two
        // classes are registered with a creation function instead.
        ComPtr<StandInControllerFactory> factory = m_pFactory;
        classes.registerClass({kFactoryClsid, u"QVHardware.QVControllerFactory.1",
                               kQVControllerFactoryProgId, u"QVControllerFactory Class"},
                              [factory](const com::IID& iid, void** object) {
                                  return factory->QueryInterface(iid, object);
                              });
    }
    if (options.eventInfo)
        classes.registerClass({kEventInfoClsid, u"QVCommonObjects.QVEventInfo.1",
                               kQVEventInfoProgId, u"QVEventInfo Class"},
                              &com::createObjectAs<StandInEventInfo>);
    if (options.converter)
        classes.registerClass({kConverterClsid, u"QVCommonObjects.QVConverterInterface.1",
                               kQVConverterProgId, u"QVConverterInterface Class"},
                              &com::createObjectAs<StandInConverter>);
}

DeviceWorld::~DeviceWorld() {
    // Runs while the members still exist: the registrations and folder settings are dropped before
    // m_Scratch is destroyed.
    com::ClassRegistry::instance().resetForTests();
    os::resetFolderMapForTests();
    // The constructor doesn't set the separator; this undoes an override a test may have made.
    QVSetUserDecimalSeparatorForTests(std::nullopt);
    QVHeadlessErrorPrompt().ClearLog();
}

// ---- engines ----

TestDetector::TestDetector(CQVEventWindow* window) : TestEngine<CQVDetector>(window) {
    SetDeviceClass(qvDevClassDetector);
    SetDeviceType(qvDevTypeMCD);
    // For a detector, TestEngine forwards this to the real base, whereas for a plain CQVDevice it
    // does nothing.
    SetSupportedUnits();
}

// ---- client side ----

HRESULT EventsSink::Record(com::DISPID id, int32_t status, IQVEventInfo* info) {
    // The event is filled in before the lock is taken, so no call into the info object happens
    // under it. Only the presence of a source is kept; its reference goes at the end of the block,
    // so recorded events don't prolong the device's life.
    ReceivedEvent event;
    event.id = id;
    event.status = status;
    event.thread = std::this_thread::get_id();
    if (info) {
        com::BStr text;
        info->get_Description(text.put());
        event.description = text.str();
        info->get_Val(event.val.put());
        ComPtr<IQVDeviceReqd> source;
        info->get_Source(source.put());
        event.hasSource = static_cast<bool>(source);
    }
    std::lock_guard lock(m_Lock);
    m_Events.push_back(std::move(event));
    return S_OK;
}

HRESULT EventsSink::Initialize(int32_t status, IQVEventInfo* eventInfo) {
    // The ids 1 to 4 used by these four methods are what CountOf() and ReceivedEvent::id are
    // compared with.
    return Record(1, status, eventInfo);
}
HRESULT EventsSink::OperationStatus(int32_t status, IQVEventInfo* eventInfo) {
    return Record(2, status, eventInfo);
}
HRESULT EventsSink::Update(int32_t updateType, IQVEventInfo* eventInfo) {
    // For this event the status field holds the update type.
    return Record(3, updateType, eventInfo);
}
HRESULT EventsSink::CriticalError(int32_t status, IQVEventInfo* eventInfo) {
    return Record(4, status, eventInfo);
}

std::vector<ReceivedEvent> EventsSink::Events() const {
    std::lock_guard lock(m_Lock);
    return m_Events;
}

size_t EventsSink::CountOf(com::DISPID id) const {
    std::lock_guard lock(m_Lock);
    size_t count = 0;
    for (const auto& e : m_Events) count += e.id == id;
    return count;
}

TestComponent::TestComponent() : m_Events(identity()) {}

TestComponent::~TestComponent() {
    // Drops connections a client never closed, while m_Events is still intact.
    m_Events.UnadviseAll();
}

HRESULT TestComponent::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    return m_Events.Enumerate(points);
}

HRESULT TestComponent::FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) {
    return m_Events.Find(iid, point);
}

// ---- pumping ----

bool PumpThreadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto dispatcher = com::ThreadDispatcher::current();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that comes true during the last wait
    // still counts as success, and one already true returns without pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The short wait lets the condition be checked again even when nothing is queued, as when
        // a worker thread changes it without posting here.
        dispatcher->waitAndPump(std::chrono::milliseconds(10));
    }
    return true;
}

size_t PumpThread() {
    return com::ThreadDispatcher::current()->pump();
}

Variant Missing() {
    return Variant::missing();
}

Variant Bool(bool value) {
    return Variant(value);
}

std::u16string TextOf(const VARIANT& value) {
    // Converts a copy, leaving the caller's value alone. A value with no text form gives a marker
    // string, so a comparison fails readably.
    Variant text(value);
    if (FAILED(text.changeType(VT_BSTR))) return u"<not text>";
    return std::u16string(com::bstrView(text.bstrVal));
}

}  // namespace devicebase_testing
