/*
 * Puts one controller object behind a COM interface and passes it commands, diagnostic calls and
 * configuration requests. adoptController installs the controller and routes its events through
 * raise to the connected sinks; a replaced controller is parked in m_Retired until a later command
 * or the destructor deletes it. ExecuteCommandEx runs a command in three phases, prepare, send and
 * post, under m_CommandLock, while pass-through strings go past the controller to the stream or
 * port. The diagnostic methods need a controller and answer E_POINTER without one; the
 * acquisition-board methods work on a separate object made on first use.
 */
#include "hardware/QVHardware/controller_interface.h"

#include "hardware/QVHardware/analog_input_daq.h"
#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/qv_err_handler.h"
#include "platform/com/error_info.h"
#include "platform/os/text.h"

using kestrola::com::BSTR;
using kestrola::com::ComPtr;
using kestrola::com::Variant;
using kestrola::com::VARIANT;

namespace {

const char* const kExecute = "CQVControllerInterface::ExecuteCommandEx";

bool isPassThru(qvStdCmdSet cmd) {
    // An inclusive range test: it holds only while the pass-through commands are numbered in one
    // run between these two values.
    return cmd >= qv_std_pass_thru_send_string && cmd <= qv_std_pass_thru_get_read_tc;
}

// The forced-initialisation request as a 16-bit word: the low 16 bits of the
// value, so that a true held unsigned (0xFFFF) asks as VARIANT_TRUE does.
// Missing or not a number: 0.
uint16_t ForceWord(const Variant& force) {
    if (force.vt == VT_EMPTY) return 0;
    Variant whole;
    // Signed conversion first: VARIANT_TRUE is -1 and gives 0xFFFF, the same as an unsigned 65535.
    // Only the low word counts, so 0x10000 gives 0 and asks for nothing.
    if (SUCCEEDED(kestrola::com::VariantChangeType(&whole, &force, 0, VT_I8)))
        return static_cast<uint16_t>(whole.llVal & 0xFFFF);
    if (SUCCEEDED(kestrola::com::VariantChangeType(&whole, &force, 0, VT_UI8)))
        return static_cast<uint16_t>(whole.ullVal & 0xFFFF);
    return 0;
}

// The two controller statuses that stop a command before it is sent.
bool stopsCommand(HRESULT hr) {
    // Both values have the top bit clear, so FAILED is false for them; without this test such a
    // command would go on to be sent.
    return hr == static_cast<HRESULT>(0x00040604) || hr == static_cast<HRESULT>(0x00040605);
}

}  // namespace

const kestrola::com::InterfaceInfo& QVSimpleDiagnosticProtocolDispatch::dispatchInfo() {
    return qvSimpleDiagnosticProtocolInfo();
}

const kestrola::com::InterfaceInfo& CQVControllerInterface::dispatchInfo() {
    return qvControllerInterfaceInfo();
}

CQVControllerInterface::CQVControllerInterface()
    : m_DiagnosticEvents(identity(), _IQVSimpleDiagnosticProtocolEvents::iid) {
    m_Points.add(&m_DiagnosticEvents);
    m_Stream.SetLogger(&m_Logger);
}

CQVControllerInterface::~CQVControllerInterface() {
    m_DiagnosticEvents.unadviseAll();
    // The controllers' workers stop in their destructors; no event may reach
    // a sink after that.
    if (m_pController) m_pController->ReleaseControlledDevices();
    // The current and the retired controllers go before the stream lets go of the port and the
    // port is destroyed, so their workers have stopped by the time it disappears.
    m_pController.reset();
    retireControllers();
    m_Stream.SetCommInterface(nullptr);
    m_pPort.reset();
}

// --- error reports -----------------------------------------------------------

HRESULT CQVControllerInterface::reportFailure(HRESULT hr, const char* text, const char* function) {
    CQVErrHandler record(1, nullptr);
    record.SetError(hr, text);
    record.AddFunctionName(function);
    record.SetSourceFromCLSID(CLSID_QVControllerInterface);
    record.PostErrorInfo();
    return hr;
}

HRESULT CQVControllerInterface::shortReport(HRESULT hr, const char16_t* text) {
    return kestrola::com::reportError(kQVControllerInterfaceProgId, text,
                                      IQVControllerInterface::iid, hr);
}

// Builds the record from the thrown error and returns that error's own status. With setSource
// false this class is not entered as the source, which is what ConfigHardware asks for.
HRESULT CQVControllerInterface::caughtComError(const _com_error& error, const char* function,
                                               bool setSource) {
    CQVErrHandler record(1, nullptr);
    record.SetFromComError(error);
    record.AddFunctionName(function);
    if (setSource) record.SetSourceFromCLSID(CLSID_QVControllerInterface);
    record.PostErrorInfo();
    return error.Error();
}

// --- controllers ---------------------------------------------------------------

void CQVControllerInterface::adoptController(std::unique_ptr<CQVControllerBase> controller) {
    if (m_pController) {
        // The sink is taken away first, so a replaced controller raises no more events here. It is
        // parked rather than deleted because one of its commands may still be running, and its
        // workers may need the command lock to stop.
        m_pController->SetDiagnosticEventSink(nullptr);
        std::lock_guard guard(m_RetiredLock);
        m_Retired.push_back(std::move(m_pController));
    }
    m_pController = std::move(controller);
    // A null controller is allowed and leaves the object without one; commands then answer
    // E_POINTER until another is adopted.
    if (!m_pController) return;
    m_pController->SetControllerInterface(this);
    m_pController->SetCommandLock(&m_CommandLock);
    m_pController->SetDiagnosticEventSink(
        [this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            raise(event, info);
        });
}

void CQVControllerInterface::retireControllers() {
    // The controllers are destroyed when this vector goes out of scope, after the inner block has
    // freed m_RetiredLock, so a slow stop of a worker does not hold up adoptController.
    std::vector<std::unique_ptr<CQVControllerBase>> retired;
    {
        std::lock_guard guard(m_RetiredLock);
        retired.swap(m_Retired);
    }
}

void CQVControllerInterface::raise(QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
    // The record travels as the dispatch reference of the controller's own
    // event object.
    auto* record = const_cast<CQVDiagnosticEventInfo*>(&info);
    const Variant argument(
        static_cast<kestrola::com::IDispatch*>(static_cast<IQVDiagnosticEventInfo*>(record)));
    // Anything but TestComplete goes out as a status event, so a new event kind with its own id
    // needs a branch here.
    const kestrola::com::DISPID id =
        event == QVDiagnosticEvent::TestComplete ? kDispidTestComplete : kDispidTestStatus;
    m_DiagnosticEvents.fire(id, std::span<const Variant>(&argument, 1));
}

// --- commands -----------------------------------------------------------------

void CQVControllerInterface::applyForcedInitialisation(qvStdCmdSet cmd, IQVParameterList* in) {
    // Runs between PreCommandEx and SendCommandEx of an init, with m_CommandLock held, so that
    // devices sharing a connection do not each force it. m_ForcedInit maps device id to connection
    // string. Say A forces on C: nothing matches, the request stands, and {A: C} is kept. B then
    // forces on C: the request is set to false in its list, PreCommandEx runs again with the
    // changed list, and B is added. If A asks again, its id is a key, the map is emptied, and the
    // forced init goes through.
    Variant force;
    if (in) in->GetParameterById(qv_pid_force_init, force.put());
    // A null list leaves the value empty and so ends here, which is why in can be used without a
    // check further down.
    if (ForceWord(force) == 0) return;
    const std::string uniqueId = QVDeviceUniqueId(in);
    if (m_ForcedInit.count(uniqueId)) m_ForcedInit.clear();
    for (const auto& [id, connection] : m_ForcedInit) {
        if (connection != m_strConnection) continue;
        m_Logger.Log(3400, "[%s] Already forced init on this comm setting[%s]\n", kExecute,
                     m_strConnection.c_str());
        in->AddParameter(Variant(false), qv_pid_force_init);
        m_pController->PreCommandEx(cmd, in);
    }
    m_ForcedInit[uniqueId] = m_strConnection;
}

HRESULT CQVControllerInterface::ExecuteCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                                 IQVParameterList* out) {
    if (!m_pController) return reportFailure(E_POINTER, "m_controllerObjectPtr == NULL", kExecute);
    // Controllers retired by an earlier command are deleted once this one
    // holds the lock (none of theirs runs then) and after it let go of it
    // (their workers take it while they stop).
    std::vector<std::unique_ptr<CQVControllerBase>> retired;
    try {
        std::lock_guard lock(m_CommandLock);
        {
            std::lock_guard guard(m_RetiredLock);
            retired.swap(m_Retired);
        }
        // Pass-through commands skip the three phases but still hold the command lock, so their
        // traffic does not mix with that of a command run by this method.
        if (isPassThru(cmd)) {
            executePassThru(cmd, in, out);
            return S_OK;
        }
        HRESULT hr = m_pController->PreCommandEx(cmd, in);
        if (FAILED(hr) || stopsCommand(hr)) return hr;
        if (cmd == qv_std_init) applyForcedInitialisation(cmd, in);
        m_pController->SendCommandEx(cmd, in);
        return m_pController->PostCommandEx(cmd, in, out);
    } catch (const _com_error& error) {
        return caughtComError(error, kExecute);
    }
}

HRESULT CQVControllerInterface::executePassThru(qvStdCmdSet cmd, IQVParameterList* in,
                                                IQVParameterList* out) {
    if (cmd == qv_std_pass_thru_send_string) {
        // Only the first character of the terminator decides: none gives qvsendNullTerm, 13
        // (carriage return) gives qvsendCR, anything else qvsendRaw. A terminator of 13 followed
        // by 10 therefore sends in the same mode as 13 alone.
        const qvsendmode& mode = m_strSendTerminator.empty()    ? qvsendNullTerm
                                 : m_strSendTerminator[0] == 13 ? qvsendCR
                                                                : qvsendRaw;
        Variant text;
        if (in) in->GetParameterById(qv_pid_pass_thru_string, text.put());
        std::u16string wide;
        // A missing string is not an error: wide stays empty and is still sent with the chosen
        // mode. For a value that cannot be turned into text an error is thrown, and the calling
        // method makes it its return status.
        if (text.vt != VT_EMPTY && FAILED(text.toText(&wide)))
            throw _com_error(DISP_E_TYPEMISMATCH);
        m_Stream << std::u16string_view(wide) << mode;
    } else if (cmd == qv_std_pass_thru_read_string) {
        Variant count;
        if (in) in->GetParameterById(qv_pid_pass_thru_char_count, count.put());
        int32_t n = 0;
        // A count that cannot be read, or is 0, leads to a read through the stream. Any other
        // count, say 12, is asked of the port directly, past the stream's operator.
        if (!VariantValueToLong(count, &n)) n = 0;
        std::u16string reply;
        if (n != 0) {
            if (!m_pPort) throw _com_error(E_POINTER);
            Variant read;
            const HRESULT hr = m_pPort->ReadData(Variant(n), read.put());
            if (FAILED(hr)) throw _com_error(hr);
            if (read.vt != VT_EMPTY && FAILED(read.toText(&reply)))
                throw _com_error(DISP_E_TYPEMISMATCH);
        } else {
            m_Stream >> reply;
        }
        // With no output list the reply is still read and then dropped. A given list is cleared
        // first, so that parameters left from an earlier use do not stand beside the reply.
        if (out) {
            out->Clear();
            out->AddParameter(Variant(std::u16string_view(reply)), qv_pid_pass_thru_string);
        }
    }
    return S_OK;
}

// Stops after SendCommandEx: PostCommandEx is not run, and the output list is filled only by a
// pass-through read.
HRESULT CQVControllerInterface::ExecuteCommandAsync(qvStdCmdSet cmd, IQVParameterList* in,
                                                    IQVParameterList* out) {
    if (!m_pController) return shortReport(E_POINTER, u"m_controllerObjectPtr == NULL");
    return ComErrorStatus([&]() -> HRESULT {
        if (isPassThru(cmd)) {
            executePassThru(cmd, in, out);
            return S_OK;
        }
        HRESULT hr = m_pController->PreCommandEx(cmd, in);
        if (FAILED(hr)) return shortReport(hr, u"Error in PreCommandEx");
        hr = m_pController->SendCommandEx(cmd, in);
        if (FAILED(hr)) return shortReport(hr, u"Error in SendCommandEx");
        return S_OK;
    });
}

HRESULT CQVControllerInterface::get_PassThruTerminatingSendChar(BSTR* pVal) {
    if (!pVal)
        return reportFailure(E_POINTER, nullptr,
                             "CQVControllerInterface::get_PassThruTerminatingSendChar");
    *pVal = kestrola::com::allocBstr(m_strSendTerminator);
    return S_OK;
}

HRESULT CQVControllerInterface::put_PassThruTerminatingSendChar(BSTR newVal) {
    m_strSendTerminator = kestrola::com::bstrView(newVal);
    return S_OK;
}

HRESULT CQVControllerInterface::get_PassThruTerminatingReadChar(BSTR* pVal) {
    if (!pVal)
        return reportFailure(E_POINTER, nullptr,
                             "CQVControllerInterface::get_PassThruTerminatingReadChar");
    *pVal = kestrola::com::allocBstr(m_strReadTerminator);
    return S_OK;
}

HRESULT CQVControllerInterface::put_PassThruTerminatingReadChar(BSTR newVal) {
    m_strReadTerminator = kestrola::com::bstrView(newVal);
    return S_OK;
}

HRESULT CQVControllerInterface::AddControlledDevice(kestrola::com::IUnknown* device) {
    // A null device is accepted and ignored, even with no controller; any other device needs a
    // controller, since it is registered with that and not here.
    if (!device) return S_OK;
    if (!m_pController) return E_FAIL;
    return ComErrorStatus([&] { m_pController->AddControlledDevice(device); });
}

HRESULT CQVControllerInterface::ControllerConfigure() {
    if (!m_pController) return E_POINTER;
    return ComErrorStatus([&] { return m_pController->ControllerConfigure(); });
}

HRESULT CQVControllerInterface::ConfigHardware() {
    if (!m_pController) return shortReport(E_POINTER, u"m_controllerObjectPtr == NULL");
    try {
        // The steps run in this order, and a COM error thrown by the first keeps the second from
        // running.
        m_pController->HardwareConfigStep1();
        m_pController->HardwareConfigStep2();
        return S_OK;
    } catch (const _com_error& error) {
        return caughtComError(error, "CQVControllerInterface::ConfigHardware", false);
    }
}

// --- diagnostic protocol ---------------------------------------------------------

namespace {

// Runs a controller operation; a thrown COM error ends it with its status.
template <class Call>
HRESULT forward(CQVControllerBase* controller, Call call) {
    if (!controller) return E_POINTER;
    return ComErrorStatus([&] { return call(*controller); });
}

}  // namespace

HRESULT CQVControllerInterface::InitializeDiagnostics(kestrola::com::VariantBool* successful) {
    return forward(m_pController.get(), [&](CQVControllerBase& c) {
        // In and out: a controller may read a request in the value passed.
        VARIANT_BOOL value = successful ? successful->value : VARIANT_FALSE;
        const HRESULT hr = c.InitializeDiagnostics(&value);
        // Written back even when hr is a failure; if the controller throws, the caller's value
        // stays as it was. A null pointer is accepted, and the answer is then dropped.
        if (successful) successful->value = value;
        return hr;
    });
}

// Like the next three methods, needs both output pointers and refuses the call before the
// controller is reached, even when there is none.
HRESULT CQVControllerInterface::GetFirstBoard(int32_t* token, BSTR* description) {
    if (!token || !description) return E_POINTER;
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.GetFirstBoard(token, description); });
}

HRESULT CQVControllerInterface::GetNextBoard(int32_t* token, BSTR* description) {
    if (!token || !description) return E_POINTER;
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.GetNextBoard(token, description); });
}

HRESULT CQVControllerInterface::GetFirstTest(int32_t board, int32_t* token, BSTR* description) {
    if (!token || !description) return E_POINTER;
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.GetFirstTest(board, token, description); });
}

HRESULT CQVControllerInterface::GetNextTest(int32_t board, int32_t* token, BSTR* description) {
    if (!token || !description) return E_POINTER;
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.GetNextTest(board, token, description); });
}

HRESULT CQVControllerInterface::StartTest(int32_t board, int32_t test) {
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.StartTest(board, test); });
}

HRESULT CQVControllerInterface::Abort() {
    return forward(m_pController.get(), [&](CQVControllerBase& c) { return c.Abort(); });
}

HRESULT CQVControllerInterface::GetFirstVariable(int32_t* token, BSTR* description, VARIANT* value,
                                                 int32_t* type) {
    return forward(m_pController.get(), [&](CQVControllerBase& c) {
        return c.GetFirstVariable(token, description, value, type);
    });
}

HRESULT CQVControllerInterface::GetNextVariable(int32_t* token, BSTR* description, VARIANT* value,
                                                int32_t* type) {
    return forward(m_pController.get(), [&](CQVControllerBase& c) {
        return c.GetNextVariable(token, description, value, type);
    });
}

HRESULT CQVControllerInterface::SetVariable(int32_t token, VARIANT value) {
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.SetVariable(token, value); });
}

HRESULT CQVControllerInterface::GetVariable(int32_t token, BSTR* description, VARIANT* value,
                                            int32_t* type) {
    return forward(m_pController.get(), [&](CQVControllerBase& c) {
        // The controller takes value before description, the reverse of this method and of the two
        // enumerations above.
        return c.GetVariable(token, value, description, type);
    });
}

HRESULT CQVControllerInterface::WriteI2C(int32_t address, int32_t length, VARIANT data) {
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.WriteI2C(address, length, data); });
}

HRESULT CQVControllerInterface::ReadI2C(int32_t address, int32_t length, VARIANT* data) {
    return forward(m_pController.get(),
                   [&](CQVControllerBase& c) { return c.ReadI2C(address, length, data); });
}

// Clients connect their sinks through this method and the next; raise fires to the sinks of
// m_DiagnosticEvents, the point added in the constructor.
HRESULT CQVControllerInterface::EnumConnectionPoints(
    kestrola::com::IEnumConnectionPoints** points) {
    return m_Points.enumerate(points);
}

HRESULT CQVControllerInterface::FindConnectionPoint(const kestrola::com::IID& iid,
                                                    kestrola::com::IConnectionPoint** point) {
    return m_Points.find(iid, point);
}

// --- the acquisition-board test interface -------------------------------------------

const kestrola::com::InterfaceInfo& QVZRWTestDispatch::dispatchInfo() {
    return qvZRWTestInfo();
}

// Made on the first call that needs it and then kept, so that setting a program, enabling channels
// and starting an acquisition all reach the same object. It does not depend on m_pController, so
// these methods can be called without a controller.
CQVAnalogInputDAQ& CQVControllerInterface::acquisition() {
    if (!m_pAcquisition) m_pAcquisition = std::make_unique<CQVAnalogInputDAQ>();
    return *m_pAcquisition;
}

// The program, the initialisation and its state answer what the acquisition
// object answers: without its outside component, or with a board that cannot
// start, nothing was kept or started and the call says so.
HRESULT CQVControllerInterface::PADSetProgram(BSTR program) {
    return acquisition().SetProgram(program);
}

HRESULT CQVControllerInterface::PADGetProgram(BSTR* program) {
    // Checked before acquisition(), so a call with a null pointer does not create the object.
    if (!program) return E_POINTER;
    return acquisition().GetProgram(program);
}

HRESULT CQVControllerInterface::PADEnableChannel(int32_t index,
                                                 kestrola::com::VariantBool enabled) {
    // Any value but VARIANT_FALSE, which is 0, counts as enabled: 1 does so as well as the usual
    // -1.
    return acquisition().EnableChannel(index, enabled.value != VARIANT_FALSE);
}

HRESULT CQVControllerInterface::PADIsChannelEnabled(int32_t index,
                                                    kestrola::com::VariantBool* enabled) {
    if (!enabled) return E_POINTER;
    bool on = false;
    const HRESULT hr = acquisition().IsChannelEnabled(index, &on);
    // Written on failure too: on starts as false, so unless the call set it, the caller reads
    // VARIANT_FALSE. The mapping is needed because COM's true is -1 and not 1.
    enabled->value = on ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT CQVControllerInterface::PADStartAcquisition(int32_t type, int32_t amount,
                                                    int32_t frameSize) {
    return acquisition().StartAcquisition(type, amount, frameSize);
}

HRESULT CQVControllerInterface::PADAcquisitionBusy(int32_t channel,
                                                   kestrola::com::VariantBool* busy) {
    if (!busy) return E_POINTER;
    bool value = false;
    const HRESULT hr = acquisition().AcquisitionBusy(channel, &value);
    busy->value = value ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT CQVControllerInterface::PADGetData(int32_t dataType, int32_t channel, VARIANT* data,
                                           int32_t* payload) {
    if (!data) return E_POINTER;
    return acquisition().GetData(dataType, channel, data, payload);
}

HRESULT CQVControllerInterface::PADInitialize(int32_t forceInit, int32_t emulate) {
    return acquisition().Initialize(forceInit, emulate);
}

HRESULT CQVControllerInterface::PADIsInitialized(kestrola::com::VariantBool* initialized) {
    if (!initialized) return E_POINTER;
    bool value = false;
    // hr tells whether the question could be answered and value what the answer is, so a caller
    // has to look at both.
    const HRESULT hr = acquisition().IsInitialized(&value);
    initialized->value = value ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT CQVControllerInterface::PADStopAcquisition() {
    return acquisition().StopAcquisition();
}
