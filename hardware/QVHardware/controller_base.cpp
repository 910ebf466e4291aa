/*
 * Runs controller commands in three steps, prepare, send and answer, and answers the list queries
 * from maps held in memory with a cursor each: a "first" command sets the cursor and a "next"
 * command moves it. Diagnostic tests go into a queue that one worker thread empties, running each
 * test through the same three steps under the command lock. The queue, the worker's flags and the
 * board walk share m_DiagLock, and condition variables carry wake-ups and acknowledgements.
 * Progress reaches the client through an event sink, and errors thrown in a step become a posted
 * error and a status.
 */
#include "hardware/QVHardware/controller_base.h"

#include <algorithm>
#include <chrono>

#include "hardware/PortLink/crt_text.h"
#include "hardware/support/com_error_status.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

using kestrola::com::BSTR;
using kestrola::com::Variant;
using kestrola::com::VARIANT;

namespace {

// Variable tokens are numbered process-wide; controllers may be built on
// several threads at once.
std::atomic<int32_t> g_nVariableCounter{1};

// Narrow texts are in the system code page.
std::u16string widen(std::string_view text) {
    return kestrola::os::cp1252ToUtf16(text);
}
std::string narrow(std::u16string_view text) {
    return kestrola::os::utf16ToCp1252(text);
}

// These helpers differ in the C++ type they hand to Variant. Clients see that type in the answer,
// so changing an addI2 to an addI4 changes the reply.
void addI4(IQVParameterList* out, qvParamId id, int32_t value) {
    out->AddParameter(Variant(value), id);
}
void addI2(IQVParameterList* out, qvParamId id, int16_t value) {
    out->AddParameter(Variant(value), id);
}
void addR8(IQVParameterList* out, qvParamId id, double value) {
    out->AddParameter(Variant(value), id);
}
void addText(IQVParameterList* out, qvParamId id, std::u16string_view text) {
    out->AddParameter(Variant(text), id);
}

// Stepping past the end is undefined for an iterator. Staying there makes repeated "next" commands
// answer the end of the list each time.
template <class Map, class It>
void advanceCursor(Map& map, It& cursor) {
    if (cursor != map.end()) ++cursor;
}

}  // namespace

// --- boards and tests -------------------------------------------------------

void CQVBoardDiagnostic::AddTest(int32_t token, std::u16string_view description) {
    // The first test with a token wins; a second one is logged and dropped.
    if (m_Tests.count(token)) {
        if (m_pLogger)
            m_pLogger->Log(3400, "[%s] Test Already existed. Not Adding Again\n",
                           "CQVBoardDiagnostic::AddTest");
        return;
    }
    auto test = std::make_unique<CQVDiagnosticTest>();
    test->SetToken(token);
    test->SetDescription(description);
    m_Tests.emplace(token, std::move(test));
}

CQVDiagnosticTest* CQVBoardDiagnostic::FindTest(int32_t token) const {
    const auto it = m_Tests.find(token);
    return it == m_Tests.end() ? nullptr : it->second.get();
}

// Each board has its own cursor, so walking the tests of one board does not move another's.
CQVDiagnosticTest* CQVBoardDiagnostic::GetFirstTest() {
    m_Cursor = m_Tests.begin();
    return m_Cursor == m_Tests.end() ? nullptr : m_Cursor->second.get();
}

CQVDiagnosticTest* CQVBoardDiagnostic::GetNextTest() {
    advanceCursor(m_Tests, m_Cursor);
    return m_Cursor == m_Tests.end() ? nullptr : m_Cursor->second.get();
}

// --- construction -----------------------------------------------------------

CQVControllerBase::CQVControllerBase(const qvstream& stream)
    : m_Stream(stream),
      m_ErrHandler(0, &m_Logger),
      m_pCmdIn(kestrola::com::makeObject<CQVParameterList>()),
      m_pCmdOut(kestrola::com::makeObject<CQVParameterList>()),
      m_EventInfo(kestrola::com::makeObject<CQVDiagnosticEventInfo>()) {
    // The logger is set up before the stream is given a pointer to it.
    m_Logger.Initialize(0, "[CQVControllerBase]", 0, 0);
    m_Stream.SetLogger(&m_Logger);
    // Errors posted before a derived controller names its record still say
    // which controller failed.
    m_ErrHandler.SetControllerName(m_strControllerName);
    // With the cursors at the end, a "next" command that arrives before any "first" answers "end
    // of list" and does not use an unset iterator.
    m_OpModeCursor = m_OpModes.end();
    m_DisplayCursor = m_DisplayParams.end();
    m_OperationCursor = m_Operations.end();
    m_InputCursor = m_InputTriggers.end();
    m_OutputCursor = m_OutputTriggers.end();
    m_BoardCursor = m_Boards.end();
    m_VariableCursor = m_Variables.end();

    const Variant no(false);
    // Named with the class because a virtual call from a constructor does not reach a derived
    // override anyway.
    CQVControllerBase::AddDiagnosticVariableWithToken(0x10002, u"Test Cleanup", no, 0);
    CQVControllerBase::AddDiagnosticVariableWithToken(0x10001, u"Continuous Operation", no, 0);
    // This variable takes its token from the process-wide counter, so the token is kept in a
    // member for later lookups; the two above have fixed ones.
    CQVControllerBase::AddDiagnosticVariable(&m_nBypassToken, u"Bypass Operator Input", no, 0);
    auto intensity = std::make_unique<CQVDisplayParameter>();
    intensity->value = 1;
    intensity->name = u"Intensity";
    m_DisplayParams.emplace(0, std::move(intensity));
}

// The worker uses members of this object and must end before they go. Derived parts are already
// destroyed here, so a derived controller whose overrides the worker calls has to stop it in its
// own destructor.
CQVControllerBase::~CQVControllerBase() {
    StopDiagnosticWorker();
    ClearTriggerLists();
}

void CQVControllerBase::StopDiagnosticWorker() {
    {
        // m_bStopping makes this end final for StartTest: neither a restart request nor a new
        // worker follows until InitializeDiagnostics clears the flags.
        std::lock_guard lock(m_DiagLock);
        m_bTerminate = true;
        m_bStopping = true;
        m_bRestartRequested = false;
        m_bWakeSignalled = true;
    }
    m_WakeUp.notify_all();
    // Joined without m_DiagLock, which the worker needs to finish. A test in progress is waited
    // for, so this must not be called from the worker itself. A second call finds nothing to join.
    if (m_Worker.joinable()) m_Worker.join();
}

void CQVControllerBase::Pause(int32_t ms) {
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms));
}

// m_HasSink mirrors whether a sink is set, so raise can leave without taking the lock when nobody
// listens.
void CQVControllerBase::SetDiagnosticEventSink(QVDiagnosticEventSink sink) {
    std::lock_guard lock(m_SinkLock);
    m_Sink = std::move(sink);
    m_HasSink.store(static_cast<bool>(m_Sink), std::memory_order_release);
}

void CQVControllerBase::SetCommandLock(std::recursive_mutex* lock) {
    // Null goes back to the controller's own lock, so the pointer can be used without a check. A
    // lock passed in must outlive its use here.
    m_pCommandLock = lock ? lock : &m_OwnCommandLock;
}

// --- parameters and operating modes ----------------------------------------

std::string CQVControllerBase::GetParameterAsString(IQVParameterList* list, qvParamId id) {
    Variant value;
    // A null list, a missing parameter, an empty value and one without a text form all give an
    // empty string, so the caller cannot tell them apart.
    if (!list || FAILED(list->GetParameterById(id, value.put())) || value.vt == VT_EMPTY) return {};
    std::u16string text;
    if (FAILED(value.toText(&text))) return {};
    return narrow(text);
}

int32_t CQVControllerBase::GetParameterAsLong(IQVParameterList* list, qvParamId id) {
    // Read by the value, whatever type the client sent it in: the integer
    // field of a 16-bit number, a real or a text holds something else.
    Variant value;
    if (!list || FAILED(list->GetParameterById(id, value.put()))) return 0;
    int32_t number = 0;
    // The general conversion below is only tried when this one refuses the value; if both fail the
    // answer is 0, the same as for a missing parameter.
    if (VariantValueToLong(value, &number)) return number;
    Variant converted;
    if (SUCCEEDED(kestrola::com::VariantChangeType(&converted, &value, 0, VT_I4)))
        return converted.lVal;
    return 0;
}

HRESULT CQVControllerBase::AppendOperatingMode(int32_t id,
                                               std::unique_ptr<CQVOperatingModeInfo> record) {
    // The mode already listed stays, and the new record is destroyed on return. S_OK is returned
    // all the same, so only the log shows it.
    if (m_OpModes.count(id)) {
        m_Logger.Log(3400, "[%s] Operating Mode [%ld] already existed. NOT appending...\n",
                     "CQVControllerBase::AppendOperatingMode", id);
        return S_OK;
    }
    m_OpModes.emplace(id, std::move(record));
    return S_OK;
}

HRESULT CQVControllerBase::UpdateLocalOperatingMode(IQVParameterList* in) {
    int32_t id = 0;
    Variant token;
    if (in) in->GetParameterById(qv_pid_value_token, token.put());
    VariantValueToLong(token, &id);
    // Without a list no mode is named, not even mode 0 ("Normal").
    const auto it = in ? m_OpModes.find(id) : m_OpModes.end();
    if (it == m_OpModes.end()) {
        m_Logger.Log(3400,
                     "[%s] Attempt To Update Operating Mode not in Local List[%ld] (Possibly "
                     "Component Level Only)\n",
                     "CQVControllerBase::UpdateLocalOperatingMode", id);
        // As an HRESULT this is -1 and so a failure. SendCommandEx ignores it, and setting an
        // unlisted mode still succeeds for the client.
        return static_cast<HRESULT>(0xFFFFFFFF);
    }
    Variant value;
    in->GetParameterById(qv_pid_parameter_value, value.put());
    // Only the stored copy changes here; nothing is sent to the controller.
    it->second->value = value;
    int32_t asLong = 0;
    VariantValueToLong(value, &asLong);
    m_Logger.Log(3400, "[%s] Updated Op Mode[%ld] to [%ld]\n",
                 "CQVControllerBase::UpdateLocalOperatingMode", id, asLong);
    return S_OK;
}

// The pointer belongs to the map; the caller must not delete it or keep it beyond the entry.
CQVOperatingModeInfo* CQVControllerBase::GetLocalOperatingMode(int32_t id) {
    const auto it = m_OpModes.find(id);
    if (it != m_OpModes.end()) return it->second.get();
    m_Logger.Log(3400, "[%s] Operating mode[%ld] requested not supported\n.",
                 "CQVControllerBase::GetLocalOperatingMode", id);
    return nullptr;
}

void CQVControllerBase::ClearTriggerLists() {
    m_InputTriggers.clear();
    m_OutputTriggers.clear();
    // The cursors and the two event pointers refer into the lists just emptied, so they are reset
    // along with them.
    m_InputCursor = m_InputTriggers.end();
    m_OutputCursor = m_OutputTriggers.end();
    m_pInputEvent = m_pOutputEvent = nullptr;
}

// --- command steps ----------------------------------------------------------

HRESULT CQVControllerBase::PreCommandEx(qvStdCmdSet, IQVParameterList*) {
    return S_OK;
}

// Where exceptions end: a _com_error from any of the three steps is reported, posted and returned
// as its status. Other exception types pass through.
HRESULT CQVControllerBase::ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                                 IQVParameterList* out) {
    try {
        RunCommandSteps(cmd, in, out);
    } catch (const _com_error& error) {
        return ReportComError(error, "CQVControllerBase::ExecuteCommandExLocal");
    }
    return S_OK;
}

// The statuses the steps return are not looked at. Only a thrown _com_error stops the sequence, so
// a step that must keep the answer step from running has to throw, as ReadReply does.
void CQVControllerBase::RunCommandSteps(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    PreCommandEx(cmd, in);
    SendCommandEx(cmd, in);
    PostCommandEx(cmd, in, out);
}

void CQVControllerBase::ReadReply(const char* function) {
    const HRESULT hr = m_Stream.Read();
    // On failure the error is posted with the controller's name and then thrown, so code after a
    // ReadReply call can count on a reply being there.
    if (SUCCEEDED(hr)) return;
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr, "No reply from the controller.");
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.SetControllerName(m_strControllerName);
    m_ErrHandler.PostErrorInfo();
    throw _com_error(hr);
}

HRESULT CQVControllerBase::ReportComError(const _com_error& error, const char* function) {
    // Reset comes first so that function names and texts of an earlier error do not mix with this
    // one.
    m_ErrHandler.Reset();
    m_ErrHandler.SetFromComError(error);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.Report();
    m_ErrHandler.PostErrorInfo();
    return error.Error();
}

HRESULT CQVControllerBase::RunOnOwnLists(
    qvStdCmdSet cmd, const kestrola::com::Variant& device,
    std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra) {
    // The controller's own input list is reused from call to call; without the clearing,
    // parameters of the previous command would go along with this one.
    m_pCmdIn->Clear();
    m_pCmdIn->AddParameter(device, qv_pid_device_number);
    for (const auto& [id, value] : extra) m_pCmdIn->AddParameter(value, id);
    return ExecuteCommandExLocal(cmd, m_pCmdIn.get(), m_pCmdOut.get());
}

namespace {
// Commands that need no exchange with the controller: SendCommandEx accepts them without action,
// and PostCommandEx builds whatever answer there is. A number left out here is logged as unknown.
bool isLocalCommand(int32_t cmd) {
    return cmd == 34 || (cmd >= 129 && cmd <= 133) || (cmd >= 135 && cmd <= 137) || cmd == 139 ||
           cmd == 140 || (cmd >= 142 && cmd <= 159) || (cmd >= 202 && cmd <= 208) ||
           (cmd >= 297 && cmd <= 308) || cmd == 395 || (cmd >= 397 && cmd <= 400);
}
}  // namespace

// The base sends only the firmware query. The other commands it knows work on local state, and an
// unknown one is logged and gets E_FAIL.
HRESULT CQVControllerBase::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_get_firmware_version:
            // ComErrorStatus wraps the write and supplies the status that is returned.
            return ComErrorStatus([&] { m_Stream << "z" << qvsendRaw; });
        case qv_std_diag_get_first_board:
            // Fewer than two boards means the diagnostics still need to be set up. BoardCount and
            // InitializeDiagnostics both take m_DiagLock themselves, so it is taken here only
            // afterwards, for the flag.
            if (BoardCount() < 2) {
                InitializeDiagnostics(nullptr);
                std::lock_guard lock(m_DiagLock);
                m_bDiagInitialised = true;
            }
            return S_OK;
        case qv_std_set_operating_mode_value:
            UpdateLocalOperatingMode(in);
            return S_OK;
        default:
            if (isLocalCommand(cmd)) return S_OK;
            m_Logger.Log(
                3400, "***************\n[%s] Received unknown command [%ld]\n******************\n",
                "CQVControllerBase::SendCommandEx", static_cast<int32_t>(cmd));
            return E_FAIL;
    }
}

void CQVControllerBase::postFirmwareVersion(IQVParameterList* out) {
    // A failed confirmation is only logged; the reply is still read and used.
    if (FAILED(m_Stream.Confirm()))
        m_Logger.Log(3400, "[%s] Failed to confirm firmware version read",
                     "CQVControllerBase::PostCommandEx");
    std::u16string reply;
    m_Stream >> reply;
    m_strFirmwareVersion = reply;
    const std::string text = narrow(reply.substr(0, 100));
    // The number starts at the first digit among the first 100 characters: "V3.20" has it at index
    // 1, and "3.20" gives 3.2. A reply without a digit gives version 0.0.
    const size_t digit = text.find_first_of("0123456789");
    if (digit == std::string::npos) {
        m_Logger.Log(3400, "[%s] Incomplete Firmware Version Read [qv_std_get_firmware_version]\n",
                     "CQVControllerBase::PostCommandEx");
        m_dFirmwareVersion = 0.0;
    } else {
        // The C run-time's number rule (an exponent included), in the C
        // locale whatever the user's locale.
        m_dFirmwareVersion = kestrola::hw::crtAtof(narrow(reply).substr(digit));
    }
    if (out) addText(out, qv_pid_firmware_version, reply);
}

// Serves input commands 142 to 147 and output commands 151 to 156 with one body. The commands form
// a walk of three levels, line, event and signal, and each level works on what the level above
// last selected.
void CQVControllerBase::postTriggerAnswers(qvStdCmdSet cmd, IQVParameterList* out) {
    const bool input = cmd <= 147;
    TriggerLines& lines = input ? m_InputTriggers : m_OutputTriggers;
    TriggerLines::iterator& cursor = input ? m_InputCursor : m_OutputCursor;
    CQVTriggerEvent*& event = input ? m_pInputEvent : m_pOutputEvent;
    // Taken before the switch, so the event commands use the line that an earlier command
    // selected.
    CQVSupportedTriggerInfo* line = cursor == lines.end() ? nullptr : cursor->second.get();
    // Both ranges become 0 to 5: 0 and 1 are the first and next line, 2 and 3 the event, 4 and 5
    // the signal. Command 153, for example, gives 2, the first event of an output line.
    switch (input ? cmd - 142 : cmd - 151) {
        case 0:
        case 1:
            if (input ? cmd == 142 : cmd == 151)
                cursor = lines.begin();
            else
                advanceCursor(lines, cursor);
            // Moving to another line leaves the selected event alone. A client has to ask for the
            // first event before it asks for signals of the new line.
            if (cursor == lines.end()) {
                addI4(out, qv_pid_trig_address_token, -1);
                addText(out, qv_pid_trig_address_string, u"No Trigger");
            } else {
                addI4(out, qv_pid_trig_address_token, cursor->second->GetAddress());
                addText(out, qv_pid_trig_address_string, cursor->second->GetName());
            }
            break;
        case 2:
        case 3: {
            const bool first = input ? cmd == 144 : cmd == 153;
            // Kept in the member behind the reference, because the signal commands that follow
            // start from it.
            event = line ? (first ? line->GetFirstEvent() : line->GetNextEvent()) : nullptr;
            if (!event) {
                addI4(out, qv_pid_trig_event_token, -1);
                addText(out, qv_pid_trig_event_string, u"No Trigger Event");
            } else {
                addI4(out, qv_pid_trig_event_token, event->GetId());
                addText(out, qv_pid_trig_event_string, event->GetName());
            }
            break;
        }
        default: {
            const bool first = input ? cmd == 146 : cmd == 155;
            // Without a selected event the answer is the end marker -1, the same as for an event
            // whose signals are used up.
            CQVTriggerSignal* signal =
                event ? (first ? event->GetFirstSignal() : event->GetNextSignal()) : nullptr;
            if (!signal) {
                addI4(out, qv_pid_trig_signal_token, -1);
                addText(out, qv_pid_trig_signal_string, u"No Trigger Signal");
            } else {
                addI4(out, qv_pid_trig_signal_token, signal->GetType());
                addText(out, qv_pid_trig_signal_string, signal->GetName());
            }
        }
    }
}

// Adds the answer to `out`. End-of-list replies are ordinary answers with a token or value of -1
// and a text, and the status stays S_OK.
HRESULT CQVControllerBase::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                         IQVParameterList* out) {
    if (!out) {
        // Without an answer list the firmware reply is still read, so that
        // it is kept and not left in the stream for the next command.
        if (cmd == qv_std_get_firmware_version) postFirmwareVersion(nullptr);
        return S_OK;
    }
    const auto operationAnswer = [&] {
        if (m_OperationCursor == m_Operations.end()) {
            addI4(out, qv_pid_value_token, -1);
            addR8(out, qv_pid_parameter_value, -1.0);
            addText(out, qv_pid_short_description, u"None");
            return;
        }
        const auto& op = *m_OperationCursor->second;
        addI4(out, qv_pid_value_token, op.id);
        out->AddParameter(op.value, qv_pid_parameter_value);
        addText(out, qv_pid_short_description, op.name);
    };
    // Needs m_DiagLock held by the caller, since the board map is shared with other threads. The
    // end text differs between the first and the next command.
    const auto boardAnswerTo = [&](const char16_t* endText) {
        if (m_BoardCursor == m_Boards.end()) {
            addI4(out, qv_pid_diag_board_token, -1);
            addText(out, qv_pid_diag_board_string, endText);
            return;
        }
        addI4(out, qv_pid_diag_board_token, m_BoardCursor->second->GetBoardToken());
        addText(out, qv_pid_diag_board_string, m_BoardCursor->second->GetBoardDescription());
    };
    // Tests come from the board the board cursor stands on, so a client must have walked to a
    // board with command 134 or 135 first.
    const auto testAnswer = [&](bool first) {
        if (m_BoardCursor == m_Boards.end()) {
            addI4(out, qv_pid_diag_test_token, -1);
            addText(out, qv_pid_diag_test_string, u"No Boards To Get Tests From");
            return;
        }
        auto& board = *m_BoardCursor->second;
        const CQVDiagnosticTest* test = first ? board.GetFirstTest() : board.GetNextTest();
        if (!test) {
            addI4(out, qv_pid_diag_test_token, -1);
            addText(out, qv_pid_diag_test_string, u"No Tests On Board");
            return;
        }
        addI4(out, qv_pid_diag_test_token, test->GetToken());
        addText(out, qv_pid_diag_test_string, test->GetDescription());
    };
    // Clears the list before answering, unlike the operation, board and test answers, so a client
    // can pass the same list through a whole walk.
    const auto modeAnswer = [&] {
        out->Clear();
        if (m_OpModeCursor == m_OpModes.end()) {
            addI4(out, qv_pid_value_token, -1);
            addText(out, qv_pid_short_description, u"End Of List");
            addI2(out, qv_pid_parameter_value, 0);
            return;
        }
        const auto& mode = *m_OpModeCursor->second;
        addI4(out, qv_pid_value_token, m_OpModeCursor->first);
        addText(out, qv_pid_short_description, mode.name);
        out->AddParameter(mode.value, qv_pid_parameter_value);
    };
    const auto displayAnswer = [&] {
        out->Clear();
        if (m_DisplayCursor == m_DisplayParams.end()) {
            addText(out, qv_pid_short_description, u"End Of List");
            addI4(out, qv_pid_parameter_value, -1);
            return;
        }
        addText(out, qv_pid_short_description, m_DisplayCursor->second->name);
        addI4(out, qv_pid_parameter_value, m_DisplayCursor->second->value);
    };
    // Returns null for a token that is not listed; each caller turns that into its own answer.
    const auto lookupOperation = [&]() -> CQVControllerOperation* {
        Variant id;
        if (in) in->GetParameterById(qv_pid_value_token, id.put());
        int32_t token = 0;
        VariantValueToLong(id, &token);
        const auto it = m_Operations.find(token);
        return it == m_Operations.end() ? nullptr : it->second.get();
    };

    switch (static_cast<int32_t>(cmd)) {
        case qv_std_get_firmware_version:
            postFirmwareVersion(out);
            break;
        case 34:
            addI2(out, qv_pid_detector_ready_for_acquisition, -1);
            break;
        case 129:
            m_OperationCursor = m_Operations.begin();
            operationAnswer();
            break;
        case 130:
            advanceCursor(m_Operations, m_OperationCursor);
            operationAnswer();
            break;
        case 132:
            if (const auto* op = lookupOperation()) {
                out->AddParameter(op->value, qv_pid_parameter_value);
                out->AddParameter(op->lastSetValue, qv_pid_parameter_last_set_value);
            } else {
                // An unknown operation gets two different values, -1.0 and -2.0, so the current
                // and the last set value do not look equal.
                addR8(out, qv_pid_parameter_value, -1.0);
                addR8(out, qv_pid_parameter_last_set_value, -2.0);
            }
            break;
        case 133:
            // -1 says the operation exists and 0 that it does not, the VARIANT_BOOL form of true
            // and false.
            addI2(out, qv_pid_parameter_value, lookupOperation() ? -1 : 0);
            break;
        case 134: {
            // m_BoardCursor is also moved by GetFirstBoard and GetNextBoard, so the two ways of
            // walking the boards disturb each other.
            std::lock_guard lock(m_DiagLock);
            m_BoardCursor = m_Boards.begin();
            boardAnswerTo(u"No Boards To Diagnose");
            break;
        }
        case 135: {
            std::lock_guard lock(m_DiagLock);
            advanceCursor(m_Boards, m_BoardCursor);
            boardAnswerTo(u"No MORE Boards To Diagnose");
            break;
        }
        case 136:
        case 137: {
            std::lock_guard lock(m_DiagLock);
            testAnswer(cmd == 136);
            break;
        }
        case 139:
            // The cursor is set before the answer lambda runs, because the lambda reads whatever
            // the cursor points at.
            m_OpModeCursor = m_OpModes.begin();
            modeAnswer();
            break;
        case 140:
            advanceCursor(m_OpModes, m_OpModeCursor);
            modeAnswer();
            break;
        case 142:
        case 143:
        case 144:
        case 145:
        case 146:
        case 147:
        case 151:
        case 152:
        case 153:
        case 154:
        case 155:
        case 156:
            postTriggerAnswers(cmd, out);
            break;
        // Fixed answers for commands the base has no data for. This number is not in
        // isLocalCommand, and neither are the next three; their answers still go out because
        // RunCommandSteps does not check what SendCommandEx returned.
        case 196:
            addI4(out, qv_pid_value_token, 1);
            break;
        case 198:
            addI4(out, qv_pid_gain, 1);
            break;
        case 199:
        case 200:
            addI4(out, qv_pid_value_token, -1);
            break;
        // Fixed 16-bit zeros; a controller that can do more has to override this step.
        case 205:
        case 298:
        case 299:
        case 303:
        case 304:
            addI2(out, qv_pid_parameter_value, 0);
            break;
        case 302:
        case 307:
            addI4(out, qv_pid_parameter_value, -1);
            break;
        case 395:
            addText(out, qv_pid_parameter_value, m_strSerial);
            break;
        case 398:
            addI2(out, qv_pid_parameter_value, -1);
            break;
        case 399:
            m_DisplayCursor = m_DisplayParams.begin();
            displayAnswer();
            break;
        case 400:
            advanceCursor(m_DisplayParams, m_DisplayCursor);
            displayAnswer();
            break;
        default:
            break;
    }
    return S_OK;
}

// --- diagnostics: boards, tests, variables ----------------------------------

HRESULT CQVControllerBase::InitializeDiagnostics(VARIANT_BOOL*) {
    // Starts the worker, or replaces one that is ending. The lock is given up while the old thread
    // is joined, so the state is checked again afterwards.
    std::unique_lock lock(m_DiagLock);
    // One worker per controller: a running one is kept; one that an abort or
    // a stop is ending is joined and replaced, with the flags cleared.
    if (m_bWorkerRunning && !m_bTerminate) return S_OK;
    // A test that calls this on the worker would otherwise join its own thread.
    if (m_Worker.get_id() == std::this_thread::get_id()) return S_OK;
    // Moving the handle out under the lock leaves it with one caller, so two callers cannot join
    // the same thread. The join needs the lock free, as the worker takes it on its way out.
    std::thread ending = std::move(m_Worker);
    lock.unlock();
    if (ending.joinable()) ending.join();
    lock.lock();
    if (m_Worker.joinable()) return S_OK;  // another caller started one meanwhile
    // Cleared only after the old worker is gone; earlier, it could miss its order to end and go on
    // next to the new one.
    m_bAbort = m_bTerminate = false;
    m_bStopping = m_bRestartRequested = false;
    // Requests may have been queued while no worker ran; the new one must find the signal already
    // set for them.
    m_bWakeSignalled = !m_TestQueue.empty();
    try {
        // The lock is still held, so the new thread waits at its first lock until the running
        // flags below are set.
        m_Worker = std::thread([this] { DiagnosticWorker(); });
    } catch (const std::system_error&) {
        // No thread could be created; queued requests stay for a later attempt.
        return E_FAIL;
    }
    m_bWorkerRunning = true;
    m_bWorkerStarted = true;
    return S_OK;
}

// Shared by GetFirstBoard and GetNextBoard, which check the pointers and hold m_DiagLock. The
// caller owns the allocated description and frees it.
HRESULT CQVControllerBase::boardAnswer(int32_t* token, BSTR* description) {
    if (m_BoardCursor == m_Boards.end()) {
        *token = -1;
        *description = kestrola::com::allocBstr(u"No Boards Available for Test");
    } else {
        *token = m_BoardCursor->second->GetBoardToken();
        *description = kestrola::com::allocBstr(m_BoardCursor->second->GetBoardDescription());
    }
    return S_OK;
}

CQVBoardDiagnostic& CQVControllerBase::PutBoard(int32_t token, std::u16string_view description,
                                                std::span<const CQVBoardTestName> tests) {
    // The record is filled completely before it enters the map. A board with the same token is
    // replaced along with its tests and test cursor, and references to the old one become invalid.
    // This method does not take m_DiagLock itself.
    auto record = std::make_unique<CQVBoardDiagnostic>(&m_Logger);
    record->SetBoardToken(token);
    record->SetBoardDescription(description);
    for (const CQVBoardTestName& test : tests) record->AddTest(test.token, test.description);
    CQVBoardDiagnostic& board = *record;
    m_Boards.insert_or_assign(token, std::move(record));
    return board;
}

size_t CQVControllerBase::BoardCount() {
    std::lock_guard lock(m_DiagLock);
    return m_Boards.size();
}

// False only for an unknown board. A known board with an unknown test gives true and an empty test
// text, whereas GetBoardAndTestDescription fails in that case.
bool CQVControllerBase::ListedDescriptions(int32_t board, int32_t test, std::u16string* boardText,
                                           std::u16string* testText) {
    std::lock_guard lock(m_DiagLock);
    const auto it = m_Boards.find(board);
    if (it == m_Boards.end()) return false;
    const CQVDiagnosticTest* found = it->second->FindTest(test);
    if (boardText) *boardText = it->second->GetBoardDescription();
    if (testText) *testText = found ? found->GetDescription() : std::u16string();
    return true;
}

HRESULT CQVControllerBase::GetFirstBoard(int32_t* token, BSTR* description) {
    if (!token || !description) return E_POINTER;
    std::lock_guard lock(m_DiagLock);
    // Starts the walk over; GetNextBoard goes on from here and stays at the end once it gets
    // there.
    m_BoardCursor = m_Boards.begin();
    return boardAnswer(token, description);
}

HRESULT CQVControllerBase::GetNextBoard(int32_t* token, BSTR* description) {
    if (!token || !description) return E_POINTER;
    std::lock_guard lock(m_DiagLock);
    advanceCursor(m_Boards, m_BoardCursor);
    return boardAnswer(token, description);
}

// Names its board by token and moves only that board's test cursor, so the walk over the boards is
// not disturbed. An unknown board and a board without tests give the same answer, token -1.
HRESULT CQVControllerBase::GetFirstTest(int32_t board, int32_t* testToken, BSTR* description) {
    if (!testToken || !description) return E_POINTER;
    std::lock_guard lock(m_DiagLock);
    const auto it = m_Boards.find(board);
    const CQVDiagnosticTest* test = it == m_Boards.end() ? nullptr : it->second->GetFirstTest();
    *testToken = test ? test->GetToken() : -1;
    *description = kestrola::com::allocBstr(test ? test->GetDescription() : u"No Tests for Board");
    return S_OK;
}

HRESULT CQVControllerBase::GetNextTest(int32_t board, int32_t* testToken, BSTR* description) {
    if (!testToken || !description) return E_POINTER;
    std::lock_guard lock(m_DiagLock);
    const auto it = m_Boards.find(board);
    // Continues the walk GetFirstTest began on this board. Commands 136 and 137 use the same
    // cursor.
    const CQVDiagnosticTest* test = it == m_Boards.end() ? nullptr : it->second->GetNextTest();
    *testToken = test ? test->GetToken() : -1;
    *description = kestrola::com::allocBstr(test ? test->GetDescription() : u"No Tests for Board");
    return S_OK;
}

HRESULT CQVControllerBase::GetBoardAndTestDescription(int32_t board, int32_t test,
                                                      BSTR* boardDescription,
                                                      BSTR* testDescription) {
    std::lock_guard lock(m_DiagLock);
    const auto it = m_Boards.find(board);
    const CQVDiagnosticTest* found = it == m_Boards.end() ? nullptr : it->second->FindTest(test);
    // Both the board and the test must be listed. runRequest drops a request when this fails, so a
    // controller that runs unlisted tests has to override this method.
    if (!found) return E_HANDLE;
    if (boardDescription)
        *boardDescription = kestrola::com::allocBstr(it->second->GetBoardDescription());
    if (testDescription) *testDescription = kestrola::com::allocBstr(found->GetDescription());
    return S_OK;
}

// Only queues the test and returns. If no worker was ever started, the request waits until
// InitializeDiagnostics is called.
HRESULT CQVControllerBase::StartTest(int32_t board, int32_t test) {
    auto request = std::make_unique<CQVDiagnosticTestRequest>();
    request->board = board;
    request->test = test;
    request->controller = this;
    bool restart = false;
    {
        std::lock_guard lock(m_DiagLock);
        m_TestQueue.push_back(std::move(request));
        m_bWakeSignalled = true;
        // A worker that an abort ended comes back for it; one that is still
        // in the aborted test serves on once that test returns, so the
        // caller does not wait for it.
        if (m_bWorkerRunning && m_bTerminate && !m_bStopping)
            m_bRestartRequested = true;
        else
            restart = m_bWorkerStarted && !m_bWorkerRunning && !m_bStopping;
    }
    m_WakeUp.notify_one();
    // Decided under the lock but done after it, because InitializeDiagnostics takes m_DiagLock
    // itself.
    if (restart) InitializeDiagnostics(nullptr);
    return S_OK;
}

// Returns true when the command was a diagnostic one and has been handled, so the caller does not
// send it any further.
bool CQVControllerBase::SendFixtureDiagnosticCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                                     bool listBuilt) {
    switch (cmd) {
        case qv_std_diag_get_first_board:
        case qv_std_diag_get_next_board:
        case qv_std_diag_get_first_test:
        case qv_std_diag_get_next_test:
            // A controller that has already built its board list skips the setup.
            if (!listBuilt) InitializeDiagnostics(nullptr);
            return true;
        case qv_std_diag_start_test:
            StartTest(GetParameterAsLong(in, qv_pid_diag_board_token),
                      GetParameterAsLong(in, qv_pid_diag_test_token));
            return true;
        default:
            return false;
    }
}

// Runs on the worker through the same three steps as a client's command and uses the shared
// parameter lists. runRequest holds the command lock around it for that reason.
HRESULT CQVControllerBase::RunTest(int32_t board, int32_t test) {
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    addI4(m_pCmdIn.get(), qv_pid_diag_board_token, board);
    addI4(m_pCmdIn.get(), qv_pid_diag_test_token, test);
    PreCommandEx(qv_std_diag_start_test, m_pCmdIn.get());
    SendCommandEx(qv_std_diag_start_test, m_pCmdIn.get());
    PostCommandEx(qv_std_diag_start_test, m_pCmdIn.get(), m_pCmdOut.get());
    return S_OK;
}

HRESULT CQVControllerBase::Abort() {
    // Returns at once and does not end a test in progress; the test has to see the flag through
    // GetAbortFlags. The worker then ends, unlike with QueueAbortRequest, and a later StartTest
    // brings it back.
    std::lock_guard lock(m_DiagLock);
    // What is queued now is dropped; a test started later runs.
    m_TestQueue.clear();
    m_bAbort = true;
    m_bTerminate = true;
    m_bRestartRequested = false;
    m_bWakeSignalled = true;
    m_WakeUp.notify_all();
    return S_OK;
}

// Drops the waiting tests but keeps the worker. The request goes to the front of the queue, and
// the caller waits up to `limit` for the worker to take it.
HRESULT CQVControllerBase::QueueAbortRequest(std::chrono::milliseconds limit) {
    auto request = std::make_unique<CQVDiagnosticTestRequest>();
    request->abortRequest = 1;
    request->controller = this;
    std::unique_lock lock(m_DiagLock);
    // No worker is there to acknowledge anything, so the queue is emptied directly.
    if (!m_bWorkerRunning || m_bTerminate) {
        m_TestQueue.clear();
        m_bRestartRequested = false;
        return S_OK;
    }
    // The wait below looks for a change of this counter, so an acknowledgement from before this
    // call cannot end it.
    const uint64_t before = m_nAcknowledged;
    // Counted before the request goes in, so it does not count itself. With three tests waiting
    // and a fourth started after the time limit, the worker later drops three and still runs the
    // fourth.
    request->queuedBefore = m_TestQueue.size();
    m_TestQueue.push_front(std::move(request));
    m_bWakeSignalled = true;
    m_WakeUp.notify_all();
    // Bounded: a worker stuck in a test must not hang the caller. A request
    // not taken in time stays queued and, when taken, drops only what was
    // queued before it.
    if (m_Acknowledge.wait_for(lock, limit, [&] { return m_nAcknowledged != before; })) return S_OK;
    // The time ran out, usually because a test is still running. The request remains in the queue.
    return kQVAbortNotAcknowledged;
}

HRESULT CQVControllerBase::GetAbortFlags(bool* abort, bool* terminate) {
    std::lock_guard lock(m_DiagLock);
    if (abort) *abort = m_bAbort;
    if (terminate) *terminate = m_bTerminate;
    return S_OK;
}

bool CQVControllerBase::IsTestQueueEmpty() {
    std::lock_guard lock(m_DiagLock);
    return m_TestQueue.empty();
}

bool CQVControllerBase::IsTestRunning() {
    std::lock_guard lock(m_DiagLock);
    // The flag stays set from the first test taken until the worker finds no more to run, so it
    // does not drop between two queued tests.
    return m_bTestRunning;
}

// Waits for the whole run of queued tests and not just the current one, and returns false if the
// limit passes first. A test that is queued but not yet taken does not count as running, so the
// call can return true before it starts.
bool CQVControllerBase::WaitForTestEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_DiagLock);
    return m_Acknowledge.wait_for(lock, limit, [this] { return !m_bTestRunning; });
}

void CQVControllerBase::runRequest(const CQVDiagnosticTestRequest& request) {
    // A controller may run tests its list does not announce: the names come
    // from its (virtual) description, not from the list.
    BSTR boardName = nullptr, testName = nullptr;
    // A test without a description is dropped with no event and no error.
    if (FAILED(GetBoardAndTestDescription(request.board, request.test, &boardName, &testName))) return;
    // Copied so that both BSTRs can be freed before any event goes out.
    const std::u16string boardText(kestrola::com::bstrView(boardName));
    const std::u16string testText(kestrola::com::bstrView(testName));
    kestrola::com::SysFreeString(boardName);
    kestrola::com::SysFreeString(testName);
    m_EventInfo->SetBoardInfo(request.board, boardText);
    m_EventInfo->SetTestInfo(request.test, testText);
    m_EventInfo->SetStatus(0, u"[" + boardText + u":" + testText + u"]\n");
    raise(QVDiagnosticEvent::TestStatus);
    // A test's command steps run like any device command: under the lock.
    std::lock_guard commandLock(*m_pCommandLock);
    RunTest(request.board, request.test);
}

// Sleeps until signalled, empties the queue, then settles its flags and either sleeps again,
// starts afresh after an abort or ends. m_DiagLock is held only for the bookkeeping and not while
// a test runs.
void CQVControllerBase::DiagnosticWorker() {
    for (;;) {
        {
            std::unique_lock lock(m_DiagLock);
            // Waits on a flag and not on the notification alone, so a signal given while the
            // worker was busy is not lost.
            m_WakeUp.wait(lock, [this] { return m_bWakeSignalled; });
            // Cleared before the queue is looked at. A request that arrives later sets it again,
            // and the next wait returns at once.
            m_bWakeSignalled = false;
        }
        for (;;) {
            std::unique_ptr<CQVDiagnosticTestRequest> request;
            {
                std::lock_guard lock(m_DiagLock);
                // Checked before each request, so an abort takes effect between two tests.
                if (m_TestQueue.empty() || m_bAbort || m_bTerminate) break;
                request = std::move(m_TestQueue.front());
                m_TestQueue.pop_front();
                if (request->abortRequest) {
                    // Limited to the present size, as the queue may have become shorter since the
                    // request was made.
                    const auto dropped = static_cast<std::ptrdiff_t>(
                        std::min(request->queuedBefore, m_TestQueue.size()));
                    m_TestQueue.erase(m_TestQueue.begin(), m_TestQueue.begin() + dropped);
                    ++m_nAcknowledged;
                    // Releases the caller waiting in QueueAbortRequest. Others waiting on the same
                    // condition check their own predicate and go back to sleep.
                    m_Acknowledge.notify_all();
                    continue;
                }
                // Set under the same lock that took the request out, so no one can see an empty
                // queue and no running test while one is about to start.
                m_bTestRunning = true;
            }
            runRequest(*request);
        }
        // Held to the end of the pass, so StartTest sees the worker either still able to serve a
        // restart request or already marked as ended.
        std::lock_guard lock(m_DiagLock);
        m_bTestActive = false;
        m_bTestRunning = false;
        m_Acknowledge.notify_all();
        if (m_bTerminate && m_bRestartRequested && !m_bStopping) {
            // A test was started after the abort: serve it with the flags
            // cleared, as a new worker would.
            m_bRestartRequested = false;
            m_bAbort = m_bTerminate = false;
            m_bWakeSignalled = !m_TestQueue.empty();
            continue;
        }
        if (m_bTerminate) {
            // Set under the lock as the last act. From then on StartTest starts a new worker
            // instead of asking this one to go on.
            m_bWorkerRunning = false;
            return;
        }
    }
}

// A variable with the same token is replaced as a whole, its type and description included.
HRESULT CQVControllerBase::AddDiagnosticVariableWithToken(int32_t token,
                                                          std::u16string_view description,
                                                          const VARIANT& value, int32_t type) {
    CQVDiagnosticVariable variable;
    variable.token = token;
    variable.type = type;
    variable.description = description;
    variable.value = Variant(value);
    m_Variables.insert_or_assign(token, std::move(variable));
    return S_OK;
}

HRESULT CQVControllerBase::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                                 const VARIANT& value, int32_t type) {
    // Combines the controller's base with a process-wide number, so a base of 0x20000 and a
    // counter at 5 give 0x20005. The base must leave the low bits clear, or different counts could
    // give the same token.
    const int32_t newToken = m_nVariableTokenBase | g_nVariableCounter.fetch_add(1);
    if (token) *token = newToken;
    return AddDiagnosticVariableWithToken(newToken, description, value, type);
}

HRESULT CQVControllerBase::variableAnswer(int32_t* token, BSTR* description, VARIANT* value,
                                          int32_t* type) {
    // Hidden variables are passed over in the walk but can still be read and set by their token.
    while (m_VariableCursor != m_Variables.end() &&
           (m_VariableCursor->first & kQVHiddenVariableBit))
        ++m_VariableCursor;
    if (m_VariableCursor == m_Variables.end()) return static_cast<HRESULT>(0x80000057);
    const auto& variable = m_VariableCursor->second;
    *token = variable.token;
    if (description) *description = kestrola::com::allocBstr(variable.description);
    if (value) {
        // The caller's variant is treated as uninitialised memory: anything it held is not
        // released.
        kestrola::com::VariantInit(value);
        kestrola::com::VariantCopy(value, &variable.value);
    }
    if (type) *type = variable.type;
    // Moved on after answering, so this cursor stands on the next variable to report, whereas the
    // board and mode cursors stand on the one last reported.
    ++m_VariableCursor;
    return S_OK;
}

HRESULT CQVControllerBase::GetFirstVariable(int32_t* token, BSTR* description, VARIANT* value,
                                            int32_t* type) {
    // Only the token is required; the other outputs may be null. It is set to -1 first, which is
    // what the caller finds if the walk has nothing to give.
    if (!token) return E_POINTER;
    *token = -1;
    if (m_Variables.empty()) return static_cast<HRESULT>(0x80000057);
    m_VariableCursor = m_Variables.begin();
    return variableAnswer(token, description, value, type);
}

HRESULT CQVControllerBase::GetNextVariable(int32_t* token, BSTR* description, VARIANT* value,
                                           int32_t* type) {
    if (!token) return E_POINTER;
    *token = -1;
    // Goes on from where the last answer left the cursor; before any GetFirstVariable that is the
    // end, and the call fails.
    return variableAnswer(token, description, value, type);
}

HRESULT CQVControllerBase::SetVariable(int32_t token, const VARIANT& value) {
    const auto it = m_Variables.find(token);
    if (it == m_Variables.end()) return static_cast<HRESULT>(0x80000057);
    // Replaces the value only; the declared type is not compared with that of the new value.
    it->second.value = Variant(value);
    return S_OK;
}

HRESULT CQVControllerBase::GetVariable(int32_t token, VARIANT* value, BSTR* description,
                                       int32_t* type) {
    // Looks the variable up by token without touching the cursor, so it can be called in the
    // middle of a walk.
    const auto it = m_Variables.find(token);
    if (it == m_Variables.end()) return static_cast<HRESULT>(0x80000057);
    if (value) {
        kestrola::com::VariantInit(value);
        kestrola::com::VariantCopy(value, &it->second.value);
    }
    if (type) *type = it->second.type;
    if (description) *description = kestrola::com::allocBstr(it->second.description);
    return S_OK;
}

HRESULT CQVControllerBase::WriteI2C(int32_t address, int32_t length, const VARIANT& data) {
    // The shared lists are emptied before the checks, so a refused call leaves them empty too.
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    // The type must match exactly: an array of another element type, or one passed by reference,
    // is refused and not converted.
    if (data.vt != (VT_ARRAY | VT_UI1)) return E_INVALIDARG;
    // The controller takes `length` bytes after its command: a length other
    // than the bytes given would leave some of them to be read as commands,
    // or have it wait for bytes that never come.
    if (length < 0 || !data.parray ||
        kestrola::com::safeArrayElementCount(data.parray) != static_cast<uint64_t>(length))
        return E_INVALIDARG;
    addI4(m_pCmdIn.get(), qv_pid_device_number, address);
    addI4(m_pCmdIn.get(), qv_pid_binary_data_length, length);
    m_pCmdIn->AddParameter(data, qv_pid_binary_data);
    return ExecuteCommandExLocal(qv_std_i2c_write, m_pCmdIn.get(), m_pCmdOut.get());
}

HRESULT CQVControllerBase::ReadI2C(int32_t address, int32_t length, VARIANT* data) {
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    addI4(m_pCmdIn.get(), qv_pid_device_number, address);
    addI4(m_pCmdIn.get(), qv_pid_binary_data_length, length);
    const HRESULT hr = ExecuteCommandExLocal(qv_std_i2c_read, m_pCmdIn.get(), m_pCmdOut.get());
    // `data` is filled only after a successful command; otherwise it keeps what the caller had in
    // it.
    if (SUCCEEDED(hr) && data) m_pCmdOut->GetParameterById(qv_pid_binary_data, data);
    return hr;
}

// --- reports ----------------------------------------------------------------

void CQVControllerBase::raise(QVDiagnosticEvent event) {
    if (!m_HasSink.load(std::memory_order_acquire)) return;  // nobody listens
    // The sink is copied under the lock and called without it, so a handler may replace the sink
    // or cause further events without a deadlock.
    QVDiagnosticEventSink sink;
    {
        std::lock_guard lock(m_SinkLock);
        sink = m_Sink;
    }
    if (sink) sink(event, *m_EventInfo);
}

HRESULT CQVControllerBase::ReportTestStatus(const std::string& text, int32_t statusToken) {
    // The event object is shared: each report overwrites the status the last one left, and the
    // board and test names stay as runRequest set them.
    m_EventInfo->SetStatusNarrow(statusToken, text);
    raise(QVDiagnosticEvent::TestStatus);
    return S_OK;
}

HRESULT CQVControllerBase::ReportTestResult(int32_t passed, int32_t statusToken, int32_t seconds) {
    // Only the value 1 counts as passed; 0, -1 and the rest read "Failed". With passed = 1 and 12
    // seconds the text is "Passed", a tab and "DURATION={TIME(Sec):12}".
    const std::string text = std::string(passed == 1 ? "Passed" : "Failed") +
                             " \t DURATION={TIME(Sec):" + std::to_string(seconds) + "}";
    m_EventInfo->SetStatus(statusToken, widen(text));
    raise(QVDiagnosticEvent::TestComplete);
    return S_OK;
}

HRESULT CQVControllerBase::ReportTestLine(const std::string& a, const std::string& b) {
    // The line's storage is kept per thread from line to line; a line
    // reported while another is on its way (from an event's handler) gets
    // storage of its own.
    thread_local std::string kept;
    // Per thread, like the kept line, so it needs no lock.
    thread_local bool inUse = false;
    std::string own;
    // Chosen before the flag is set: a nested call finds it true and writes to `own`, leaving the
    // outer line as it was.
    std::string& line = inUse ? own : kept;
    line.assign(a).append("  \t").append(b);
    // Puts back the earlier value and not simply false, so the end of a nested call does not free
    // the storage the outer call still uses. It also does so when the sink throws.
    struct Use {
        bool& flag;
        bool was;
        ~Use() { flag = was; }
    } use{inUse, inUse};
    inUse = true;
    return ReportTestStatus(line, 0);
}

HRESULT CQVControllerBase::ReportText(const std::string& text) {
    return ReportTestStatus(text, 0);
}

// The tab, the angle brackets and the closing space become part of the text the client receives.
HRESULT CQVControllerBase::ReportTaggedText(std::string text) {
    return ReportTestStatus("\t<" + text + "> ", 0);
}
