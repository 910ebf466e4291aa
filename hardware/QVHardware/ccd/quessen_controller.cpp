/*
 * Drives a CCD controller over a text stream: it sends Z-commands, splits the comma-separated
 * replies and turns them into diagnostic boards and tests, trigger tables and catalogue entries.
 * Enumerations go through RunOwnCommand, which pushes one command through the pre, send and post
 * steps and hands back a shared output list that the next call empties. Starting a test first
 * makes sure the table files of the chosen directory are checked, and its reply ends in a
 * diagnostic event, sometimes after an operator dialog. The board map is filled under the
 * diagnostics lock, because a worker runs from construction until the destructor stops it.
 */
#include "hardware/QVHardware/ccd/quessen_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kQuessenVariablePrefix = 262144;

std::string narrowText(std::u16string_view text) {
    return kestrola::os::utf16ToCp1252(text);
}

// An empty variant and one that can't be converted both count as false, so a variable that was
// never set behaves like a switch that is off.
bool flagOf(const Variant& value) {
    bool flag = false;
    return !value.isEmpty() && SUCCEEDED(value.toBool(&flag)) && flag;
}

}  // namespace

CQVCCDQuessenCtrlr::CQVCCDQuessenCtrlr(const qvstream& stream) : CQVCCDTricenCtrlr(stream) {
    m_strControllerName = u"CCD Quessen Controller";
    AddSupportedDeviceType(qvDevTypeSCD);
    m_bytesPerDataPoint = 4;
    // No GPIB flush for this series, whatever the registry says.
    m_flushForGPIBTiming = false;
    // This variable holds the token of another variable, not a path. It is registered with the
    // placeholder 0 because the path variables, whose tokens it can hold, don't exist yet.
    AddDiagnosticVariable(&m_configPathToken, u"Config Path", Variant(int32_t(0)), 1);
    int32_t first = 0, second = 0;
    AddDiagnosticVariable(&first, u"Config Path 1",
                          Variant(kestrola::os::cp1252ToUtf16(m_tablePath)), 0);
    // Makes the first path the default choice by storing its token. It has to follow the
    // registration of that path, since the token is known only then.
    SetVariable(m_configPathToken, Variant(first));
    AddDiagnosticVariable(&second, u"Config Path 2", Variant(u"C:\\Tab2\\"), 0);
    m_temperatureUnits = 27;
    // Comes last, so the diagnostic variables and settings above are in place before the worker
    // can run.
    StartDiagnosticWorker();
}

CQVCCDQuessenCtrlr::~CQVCCDQuessenCtrlr() {
    // Stops, wakes and joins the worker before any member it uses goes.
    StopDiagnosticWorker();
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
}

// Setting the gain is accepted here without reaching the base class. The area time is checked
// before the base class sees the command, so a bad value is refused with E_INVALIDARG instead of
// being prepared for sending.
HRESULT CQVCCDQuessenCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_detector_set_gain) return S_OK;
    // An area time that is no number would go out as 0 ms.
    if (cmd == qv_std_mcd_set_area_subtimer && !qvmono::TargetNumber(in, qv_pid_integration_time))
        return Fail(E_INVALIDARG, "The area time is no number", "CQVCCDQuessenCtrlr::PreCommandEx");
    return CQVCCDTricenCtrlr::PreCommandEx(cmd, in);
}

// Runs one command synchronously through the same three steps as an outside command, using the
// member lists m_pCmdIn and m_pCmdOut. The returned pointer is the same list every time and its
// contents last until the next call, so callers must copy what they need first. The step results
// are not passed on; callers judge success by what they find in the list.
CQVParameterList* CQVCCDQuessenCtrlr::RunOwnCommand(
    qvStdCmdSet cmd, std::initializer_list<std::pair<qvParamId, Variant>> inputs) {
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    for (const auto& [id, value] : inputs) m_pCmdIn->AddParameter(value, id);
    PreCommandEx(cmd, m_pCmdIn.get());
    SendCommandEx(cmd, m_pCmdIn.get());
    PostCommandEx(cmd, m_pCmdIn.get(), m_pCmdOut.get());
    return m_pCmdOut.get();
}

void CQVCCDQuessenCtrlr::RefreshChipInfo() {
    RunOwnCommand(qv_std_mcd_read_chip_info, {{qv_pid_device_number, Variant(int32_t(0))}});
}

// Reads one reply and splits it at the commas, dropping trailing line ends. "12,OK\r\n" gives "12"
// and "OK", and "a,,b" keeps its empty middle field. The result holds at least one field, even for
// an empty reply, which is what lets callers use back() without a test.
std::vector<std::u16string> CQVCCDQuessenCtrlr::ReadTokenList() {
    std::u16string reply;
    m_Stream >> reply;
    while (!reply.empty() && (reply.back() == u'\r' || reply.back() == u'\n')) reply.pop_back();
    std::vector<std::u16string> fields;
    size_t start = 0;
    for (size_t comma = reply.find(u','); comma != std::u16string::npos;
         comma = reply.find(u',', start)) {
        fields.push_back(reply.substr(start, comma - start));
        start = comma + 1;
    }
    // Adds what follows the last comma, or the whole reply if there was none. This line is what
    // guarantees at least one field.
    fields.push_back(reply.substr(start));
    return fields;
}

HRESULT CQVCCDQuessenCtrlr::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                                  const kestrola::com::VARIANT& value,
                                                  int32_t type) {
    // Set again on each call, before the base class registers the variable, so variables added
    // through this override use this class's token base.
    m_nVariableTokenBase = kQuessenVariablePrefix;
    return CQVControllerBase::AddDiagnosticVariable(token, description, value, type);
}

// Resolves the token of a path variable to its text. A token that can't be read gives an empty
// string, which then goes into the table check as the path.
std::string CQVCCDQuessenCtrlr::ConfigPathText(int32_t token) {
    Variant value;
    if (FAILED(GetVariable(token, value.put(), nullptr, nullptr))) return {};
    std::u16string text;
    value.toText(&text);
    return narrowText(text);
}

// Intercepts a change of the selected config path once the tables have been checked. The new
// directory must pass the check and load before the base class stores the value, so a refused
// directory leaves both the variable and the table state as they were. Before that first check a
// new choice is simply stored, and StartTest picks it up.
HRESULT CQVCCDQuessenCtrlr::SetVariable(int32_t token, const kestrola::com::VARIANT& value) {
    int32_t type = 0;
    GetVariable(token, nullptr, nullptr, &type);
    if (token == m_configPathToken && m_tablesChecked && type == 1) {
        const std::string saved = m_tablePath;
        const auto savedFiles = m_tableFiles;
        int32_t pathToken = 0;
        // The incoming value is the token of a path variable, so it takes two steps to reach the
        // directory: value to token, then token to text.
        VariantValueToLong(value, &pathToken);
        // The path is replaced before the check because the check and the load take no argument.
        // That is why the old path and file list were saved above.
        m_tablePath = ConfigPathText(pathToken);
        // A directory that fails its check or its upload is not switched to:
        // the tables in force stay those of the directory before.
        const auto keepPrevious = [&](HRESULT hr) {
            m_tablePath = saved;
            m_tableFiles = savedFiles;
            return hr;
        };
        if (!CheckTableFiles()) return keepPrevious(static_cast<HRESULT>(0x8000010B));
        if (const HRESULT loaded = LoadTables(); FAILED(loaded)) return keepPrevious(loaded);
    }
    return CQVControllerBase::SetVariable(token, value);
}

// --- diagnostics --------------------------------------------------------------

HRESULT CQVCCDQuessenCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    StartDiagnosticWorker();
    if (!m_bBoardsRead) {
        // Straight through the command steps of the enumeration, so a
        // controller with fewer than two boards never comes back here.
        m_bBoardsRead = true;
        // Two nested enumerations share one output list: the outer loop walks the boards, the
        // inner one the tests of the current board. A negative or missing token ends a level, and
        // the limit of 1000 stops a controller that never reports an end.
        CQVParameterList* out = RunOwnCommand(qv_std_diag_get_first_board, {});
        for (int guard = 0; guard < 1000; ++guard) {
            const int32_t board = QVParamLong(out, qv_pid_diag_board_token, -1);
            if (board < 0) break;
            auto record = std::make_unique<CQVBoardDiagnostic>(&m_Logger);
            record->SetBoardToken(board);
            std::u16string text;
            Variant name;
            // The board's name must be read before the first test is requested, because that
            // request clears the list it sits in.
            out->GetParameterById(qv_pid_diag_board_string, name.put());
            name.toText(&text);
            record->SetBoardDescription(text);
            out = RunOwnCommand(qv_std_diag_get_first_test,
                                {{qv_pid_diag_board_token, Variant(board)}});
            for (int tests = 0; tests < 1000; ++tests) {
                const int32_t test = QVParamLong(out, qv_pid_diag_test_token, -1);
                if (test < 0) break;
                Variant testName;
                out->GetParameterById(qv_pid_diag_test_string, testName.put());
                std::u16string description;
                testName.toText(&description);
                record->AddTest(test, description);
                out = RunOwnCommand(qv_std_diag_get_next_test,
                                    {{qv_pid_diag_board_token, Variant(board)}});
            }
            {
                // The lock is held just for the insertion, not during the exchange with the
                // controller. The record is already complete, so other threads never see a board
                // with half its tests. A board token reported twice replaces the earlier record.
                const auto lock = LockDiagnostics();
                m_Boards[board] = std::move(record);
            }
            out = RunOwnCommand(qv_std_diag_get_next_board, {});
        }
        {
            const auto lock = LockDiagnostics();
            // Puts the cursor at the end of the filled map, so it points to no board until an
            // enumeration positions it.
            m_BoardCursor = m_Boards.end();
        }
        m_bDiagnosticsInitialised = true;
    }
    if (successful) *successful = VARIANT_TRUE;
    return S_OK;
}

HRESULT CQVCCDQuessenCtrlr::StartTest(int32_t board, int32_t test) {
    // The table files are checked on the first test rather than at start-up, which leaves time to
    // choose another config path. A failed check leaves m_tablesChecked unset, so the next start
    // tries again.
    if (!m_tablesChecked) {
        int32_t pathToken = 0;
        Variant value;
        GetVariable(m_configPathToken, value.put(), nullptr, nullptr);
        VariantValueToLong(value, &pathToken);
        m_tablePath = ConfigPathText(pathToken);
        if (!CheckTableFiles()) {
            // The shared event record is filled before each raise. A listener gets the "ERROR"
            // status first and then a completion with the reason, so a test that never started
            // still ends for whoever waits on it.
            EventRecord().SetBoardInfo(board, std::u16string_view());
            EventRecord().SetTestInfo(test, std::u16string_view());
            EventRecord().SetStatus(0, std::u16string_view(u"ERROR"));
            RaiseDiagnosticEvent(QVDiagnosticEvent::TestStatus);
            EventRecord().SetStatus(0, std::u16string_view(u"Invalid Table Files Directory!"));
            RaiseDiagnosticEvent(QVDiagnosticEvent::TestComplete);
            return static_cast<HRESULT>(0x8000010B);
        }
        LoadTables();
        m_tablesChecked = 1;
    }
    return CQVControllerBase::StartTest(board, test);
}

HRESULT CQVCCDQuessenCtrlr::Abort() {
    // The abort is queued rather than sent from here, with m_abortLimitMs as its limit in
    // milliseconds.
    return QueueAbortRequest(std::chrono::milliseconds(m_abortLimitMs));
}

// Turns the reply to a test into output parameters and a completion event. The result 10 means the
// operator has to judge the test; any other result is reported as it stands. For the reply
// "10,Lamp\t Is it lit?" the result is 10, the text is "Lamp\t Is it lit?" and the instruction
// becomes "Is it lit?".
void CQVCCDQuessenCtrlr::ReportTestResultLine(IQVParameterList* in, IQVParameterList* out) {
    const std::vector<std::u16string> fields = ReadTokenList();
    // A result that is no number reads 0, one beyond 32 bits the nearest
    // 32-bit integer: a garbled reply must not end the worker.
    const int32_t result =
        fields.size() > 1
            ? qvmono::HeldSum(std::strtoll(narrowText(fields[0]).c_str(), nullptr, 10))
            : 0;
    // For a reply without a comma this is the whole reply, and the result above is 0.
    const std::u16string text = fields.back();
    if (out) {
        out->AddParameter(Variant(result), qv_pid_diag_test_result_token);
        out->AddParameter(Variant(text), qv_pid_diag_test_result_string);
    }
    const int32_t boardToken = QVParamLong(in, qv_pid_diag_board_token, -1);
    const int32_t testToken = QVParamLong(in, qv_pid_diag_test_token, -1);
    std::u16string boardText, testText;
    // The reply carries no names, so the board and test descriptions are looked up from the tokens
    // the command was sent with.
    ListedDescriptions(boardToken, testToken, &boardText, &testText);
    EventRecord().SetBoardInfo(boardToken, boardText);
    EventRecord().SetTestInfo(testToken, testText);
    if (result != 10) {
        EventRecord().SetStatus(result, text);
        RaiseDiagnosticEvent(QVDiagnosticEvent::TestComplete);
        return;
    }
    // Operator input: the instruction follows the result text's first tab.
    std::u16string instruction;
    if (const size_t tab = text.find(u'\t'); tab != std::u16string::npos) {
        instruction = text.substr(tab + 1);
        // If the instruction is empty or all spaces, the search returns npos and erase removes
        // everything, leaving an empty string.
        instruction.erase(0, instruction.find_first_not_of(u' '));
    }
    m_OperatorDlg.SetBoardDescription(boardText);
    m_OperatorDlg.SetTestDescription(testText);
    m_OperatorDlg.SetInstruction(instruction);
    // Skipped unless the step says otherwise: in continuous operation the
    // steps after the first leave the verdict as it is, and no operator has
    // judged those tests.
    int32_t verdict = 2;
    if (RunOperatorInputStep(&verdict) != 1) {
        // "Redo Test": the same test once more.
        SendCommandEx(qv_std_diag_start_test, in);
        PostCommandEx(qv_std_diag_start_test, in, out);
        return;
    }
    const char16_t* outcome = verdict == 1   ? u"OPERATOR PASSED"
                              : verdict == 2 ? u"OP Input Skipped"
                                             : u"OPERATOR FAILED";
    EventRecord().SetStatus(verdict, std::u16string(outcome) + u"\tOPERATOR INPUT" + instruction);
    RaiseDiagnosticEvent(QVDiagnosticEvent::TestComplete);
}

// Gets the operator's verdict for one test. A return of 1 means the verdict stands and the test
// can be completed; any other value makes the caller run the test again. m_operatorInputState is 2
// while the modeless dialog of a continuous run is open, and it carries that fact from one test to
// the next.
int32_t CQVCCDQuessenCtrlr::RunOperatorInputStep(int32_t* verdict) {
    const auto flag = [this](int32_t token) {
        Variant value;
        GetVariable(token, value.put(), nullptr, nullptr);
        return flagOf(value);
    };
    const bool bypass = flag(GetBypassOperatorInputToken());
    const bool continuous = flag(0x10001);
    // Tested before the bypass flag, so a dialog that is already open is still updated and hidden
    // even if bypass has been switched on meanwhile. The verdict is left alone here, so the
    // caller's preset value counts.
    if (m_operatorInputState == 2) {
        m_OperatorDlg.ShowInstruction();
        if (!continuous || flag(0x10002)) {
            m_OperatorDlg.Hide();
            m_operatorInputState = 0;
        }
        return 1;
    }
    if (bypass) {
        *verdict = 2;
        return 1;
    }
    if (continuous) {
        *verdict = 2;
        // A continuous run must not wait for an operator, so the dialog is shown without blocking
        // and with its buttons disabled, and the test counts as skipped.
        m_OperatorDlg.EnableButtons(false);
        m_OperatorDlg.ShowModeless();
        m_operatorInputState = 2;
        return 1;
    }
    // Blocks until the operator answers. The dialog's own return value is handed on, so the caller
    // can tell a verdict from a request to redo the test.
    const int32_t shown = m_OperatorDlg.DoModal();
    *verdict = m_OperatorDlg.GetVerdict();
    return shown;
}

// --- catalogues -------------------------------------------------------------------

HRESULT CQVCCDQuessenCtrlr::ReadCatalogueGroupCount() {
    m_Stream << "Z515" << qvsendCR;
    m_Stream.Confirm();
    m_Stream.Read();
    const int32_t count = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
    m_catalogueGroupCount = std::max(0, count);
    if (count <= kMaxCatalogueGroups) return S_OK;
    m_catalogueGroupCount = 0;
    m_Logger.Log(1, "[%s] %d catalogue groups reported, at most %d are read\n",
                 "CQVCCDQuessenCtrlr::ReadCatalogueGroupCount", count, kMaxCatalogueGroups);
    return E_INVALIDARG;
}

// Rebuilds the whole catalogue in one flat vector, with each entry tagged by its group. Z513 asks
// for the first entry of a group and Z514 for the following ones. A group that doesn't end
// properly doesn't stop the others from being read; it just makes the final result E_FAIL.
HRESULT CQVCCDQuessenCtrlr::ReadControllerCatalogue() {
    m_controllerCatalogue.clear();
    m_unendedCatalogueGroup = -1;
    const auto entry = [this](int32_t group) {
        CQVCatalogueEntry e;
        e.group = group;
        const std::vector<std::u16string> fields = ReadTokenList();
        e.value = -1;
        // Each field but the last is parsed in turn and overwrites the one before, so "1,7,abc"
        // gives the value 7 and the text "abc". A reply without a comma skips the loop and keeps
        // -1, which ends the group.
        for (size_t i = 0; i + 1 < fields.size(); ++i)
            e.value = qvmono::HeldSum(std::strtoll(narrowText(fields[i]).c_str(), nullptr, 10));
        e.text = fields.back();
        return e;
    };
    // A group ends at the value -1. A silent controller reads -1 at once; one
    // that does not move on (it gives an entry of the group again) or that
    // lists more entries than a group holds ends the group there, and the
    // init says so.
    HRESULT result = S_OK;
    for (int32_t g = 0; g < m_catalogueGroupCount; ++g) {
        m_Stream << "Z513" << g << qvsendCR;
        m_Stream.Confirm();
        const size_t start = m_controllerCatalogue.size();
        CQVCatalogueEntry e = entry(g);
        bool complete = e.value == -1;
        // The first entry is stored even when it is the end mark, so an empty group leaves one
        // entry with the value -1. An end mark that comes later is not stored.
        m_controllerCatalogue.push_back(std::move(e));
        // Compares with the entries of the current group only, from start onwards, since different
        // groups may list the same entry. Value and text must both match, so a repeated value with
        // a new text is still accepted.
        const auto given = [&](const CQVCatalogueEntry& next) {
            for (size_t i = start; i < m_controllerCatalogue.size(); ++i)
                if (m_controllerCatalogue[i].value == next.value && m_controllerCatalogue[i].text == next.text)
                    return true;
            return false;
        };
        while (!complete) {
            if (m_controllerCatalogue.size() - start >= kMaxCatalogueEntries) break;
            m_Stream << "Z514" << g << qvsendCR;
            m_Stream.Confirm();
            CQVCatalogueEntry next = entry(g);
            if (next.value == -1) {
                complete = true;
            } else if (given(next)) {
                break;
            } else {
                m_controllerCatalogue.push_back(std::move(next));
            }
        }
        if (!complete) {
            m_Logger.Log(1, "[%s] catalogue group %d did not end after %d entries\n",
                         "CQVCCDQuessenCtrlr::ReadControllerCatalogue", g,
                         static_cast<int32_t>(m_controllerCatalogue.size() - start));
            // Records the first group that failed to end. Later ones are logged but leave the
            // stored number unchanged.
            if (SUCCEEDED(result)) {
                result = E_FAIL;
                m_unendedCatalogueGroup = g;
            }
        }
    }
    return result;
}

// Fills the input or the output trigger table through three nested enumerations: addresses, the
// events of each address, and the signals of each event. The cached flag is cleared first and set
// at the end, so it is never true while the table is being rebuilt.
HRESULT CQVCCDQuessenCtrlr::ReadTriggerCatalogue(bool input) {
    bool& cached = input ? m_inputTriggersCached : m_outputTriggersCached;
    TriggerLines& lines = input ? m_InputTriggers : m_OutputTriggers;
    const qvStdCmdSet first = input ? qv_std_get_first_supported_input_trigger
                                    : qv_std_get_first_supported_output_trigger;
    // Relies on the order of the command enumeration. Counted from the first command, 0 and 1 are
    // first and next address, 2 and 3 first and next event, 4 and 5 first and next signal. The
    // input and output commands must both keep this layout; inserting a value between them would
    // send the wrong commands.
    const auto step = [first](int32_t k) { return static_cast<qvStdCmdSet>(first + k); };
    cached = false;
    lines.clear();
    const auto text = [](CQVParameterList* out, qvParamId id) {
        Variant value;
        out->GetParameterById(id, value.put());
        std::u16string t;
        value.toText(&t);
        return t;
    };
    // An enumeration ends at a negative token, and also at a token it has
    // already given: a controller that does not move on (a reply without a
    // comma reads as token 0 every time) would otherwise be asked 256 times
    // at each of the three levels.
    const auto repeated = [](std::set<int32_t>& seen, int32_t token) {
        // insert reports false in its second member when the token was already in the set. For the
        // tokens 0, 1, 1 the third call returns true, and the level ends with two entries.
        return !seen.insert(token).second;
    };
    std::set<int32_t> addresses;
    CQVParameterList* out = RunOwnCommand(step(0), {});
    for (int guard = 0; guard < 256; ++guard) {
        const int32_t address = QVParamLong(out, qv_pid_trig_address_token, -1);
        if (address < 0 || repeated(addresses, address)) break;
        auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
        line->SetAddress(static_cast<qvTriggerType>(address));
        line->SetName(text(out, qv_pid_trig_address_string));
        out = RunOwnCommand(step(2), {{qv_pid_trig_address_token, Variant(address)}});
        // A fresh set for each address, because different addresses may offer the same event
        // tokens. The signal set below is likewise new for each event.
        std::set<int32_t> events;
        for (int guardEvents = 0; guardEvents < 256; ++guardEvents) {
            const int32_t event = QVParamLong(out, qv_pid_trig_event_token, -1);
            if (event < 0 || repeated(events, event)) break;
            // Copied now because the signal request on the next line empties the list that holds
            // the name.
            const std::u16string eventName = text(out, qv_pid_trig_event_string);
            out = RunOwnCommand(step(4), {{qv_pid_trig_address_token, Variant(address)},
                                          {qv_pid_trig_event_token, Variant(event)}});
            line->AddSupportedEvent(static_cast<qvTriggerEvent>(event), eventName);
            std::set<int32_t> signals;
            for (int guardSignals = 0; guardSignals < 256; ++guardSignals) {
                const int32_t signal = QVParamLong(out, qv_pid_trig_signal_token, -1);
                if (signal < 0 || repeated(signals, signal)) break;
                line->AddSupportedSignal(static_cast<qvTriggerEvent>(event),
                                         static_cast<qvTriggerSignalType>(signal),
                                         text(out, qv_pid_trig_signal_string));
                out = RunOwnCommand(step(5), {{qv_pid_trig_address_token, Variant(address)},
                                              {qv_pid_trig_event_token, Variant(event)}});
            }
            // By now the list holds the reply that ended the signals, so the next event has to be
            // requested before the loop reads an event token again.
            out = RunOwnCommand(step(3), {{qv_pid_trig_address_token, Variant(address)}});
        }
        // The line is stored once all its events and signals are in. The address is known to be
        // new at this point, so no earlier line is overwritten.
        lines[address] = std::move(line);
        out = RunOwnCommand(step(1), {});
    }
    cached = true;
    return S_OK;
}

HRESULT CQVCCDQuessenCtrlr::ReadInputTriggerCatalogue() {
    return ReadTriggerCatalogue(true);
}

HRESULT CQVCCDQuessenCtrlr::ReadOutputTriggerCatalogue() {
    return ReadTriggerCatalogue(false);
}

void CQVCCDQuessenCtrlr::SetTemperatureSetPoint(IQVParameterList* in) {
    kestrola::com::ComPtr<IQVSystemReqd> device;
    // attach takes over the reference that the search returns without adding another, and the
    // smart pointer releases it on every way out.
    device.attach(FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, -1));
    if (!device) return;
    Variant target;
    device->GetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, target.put());
    int32_t kelvin = -1;
    // Nothing is sent if the target is no number or is negative. Zero passes the test and is sent.
    if (!VariantValueToLong(target, &kelvin) || kelvin < 0) return;
    m_Logger.Log(1, "[%s] Temperature Set Point being set to [%ld]Kelvin\n",
                 "CQVCCDQuessenCtrlr::SetTemperatureSetPoint", kelvin);
    m_Stream << "Z507" << QVParamText(in, qv_pid_device_number, "0").c_str() << kelvin << qvsendCR;
    // The method returns nothing, so a set point the controller doesn't confirm shows up in the
    // log and nowhere else.
    if (m_Stream.Confirm() != S_OK)
        m_Logger.Log(1, "[%s]Failed to confirm: %ld\n",
                     "CQVCCDQuessenCtrlr::SetTemperatureSetPoint",
                     kestrola::hw::TruncInt32(m_Stream.GetValue(0)));
}
