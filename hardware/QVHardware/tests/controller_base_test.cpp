#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/generic_emulator.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/win_constants.h"

namespace {

using kestrola::com::BSTR;
using kestrola::com::BStr;
using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using kestrola::com::Variant;

struct Event {
    QVDiagnosticEvent kind;
    int32_t status;
    std::u16string text;
    int32_t board, test;
};

// Collects a controller's diagnostic events; waits are bounded generously.
class EventLog {
public:
    explicit EventLog(CQVControllerBase& controller) {
        controller.SetDiagnosticEventSink(
            [this](QVDiagnosticEvent kind, const CQVDiagnosticEventInfo& info) {
                std::lock_guard lock(m_);
                events_.push_back({kind, info.GetStatusToken(), info.GetStatusText(),
                                   info.GetBoardToken(), info.GetTestToken()});
                cv_.notify_all();
            });
    }
    // Waits for the n-th TestComplete and returns every event so far.
    std::vector<Event> waitForCompletions(size_t n) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return completions() >= n; });
        return events_;
    }
    void waitForEvents(size_t n) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= n; });
    }
    std::vector<Event> snapshot() {
        std::lock_guard lock(m_);
        return events_;
    }

private:
    size_t completions() const {
        size_t n = 0;
        for (const auto& e : events_) n += e.kind == QVDiagnosticEvent::TestComplete;
        return n;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// The emulator without its pauses, and with the base's abort so that an
// abort and a later run can be shown.
class QuickEmulator : public CQVGenericControllerEmulator {
public:
    using CQVGenericControllerEmulator::CQVGenericControllerEmulator;
    // Its own override runs on the worker, so it stops the worker first.
    ~QuickEmulator() override { StopDiagnosticWorker(); }
    HRESULT Abort() override { return CQVControllerBase::Abort(); }
    void Pause(int32_t) override {}
};

std::u16string textOf(const Variant& v) {
    return v.vt == VT_BSTR ? std::u16string(kestrola::com::bstrView(v.bstrVal)) : u"<not text>";
}

Variant get(CQVParameterList& list, qvParamId id) {
    Variant v;
    list.GetParameterById(id, v.put());
    return v;
}

TEST(ControllerBaseTest, FreshBaseAnswersItsDefaults) {
    CQVNullController base{qvstream()};
    EXPECT_EQ(base.GetControllerName(), u"Base Controller");
    EXPECT_EQ(base.GetFirmwareVersionText(), u"Unknown");
    EXPECT_EQ(base.GetSerialNumber(), u"S/N Unavailable");
    EXPECT_EQ(base.GetFirmwareVersion(), 0.0);
    EXPECT_EQ(base.GetConnectStatus(), 2);
    EXPECT_FALSE(base.IsOldConnect());
    EXPECT_EQ(base.ReservedOperationA(), E_NOTIMPL);
    EXPECT_EQ(base.ControllerConfigure(), E_NOTIMPL);
    EXPECT_EQ(base.GetMinimumFirmwareVersion(), 0.0);
    EXPECT_EQ(base.GetTimeUnit(), QVSYSTEMLIBLib::qvuMilliseconds);
    EXPECT_EQ(static_cast<int32_t>(base.GetTimeUnit()), 13);
    EXPECT_EQ(base.GetReplySeparator(), ",");
    EXPECT_EQ(base.GetControllerTypesKey(),
              u"SOFTWARE\\Tarvek Ulmen\\General Settings\\ControllerTypes");
    EXPECT_EQ(base.GetAuxiliaryObject(), nullptr);
}

TEST(ControllerBaseTest, TheAuxiliaryObjectStaysTheDerivedControllersOwn) {
    // The base keeps the pointer and never frees it: an object on the stack
    // (which a free would corrupt under the sanitizer) outlives the controller.
    int owned = 7;
    {
        CQVNullController base{qvstream()};
        base.SetAuxiliaryObject(&owned);
        EXPECT_EQ(base.GetAuxiliaryObject(), &owned);
    }
    EXPECT_EQ(owned, 7);
}

TEST(ControllerBaseTest, VariablesShowOnlyBypassAndTokensAreProcessWide) {
    CQVNullController first{qvstream()};
    CQVNullController second{qvstream()};
    int32_t token = 0;
    BStr description;
    Variant value;
    ASSERT_EQ(first.GetFirstVariable(&token, description.put(), value.put(), nullptr), S_OK);
    EXPECT_EQ(description.str(), u"Bypass Operator Input");
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_FALSE);
    EXPECT_EQ(token, first.GetBypassOperatorInputToken());
    EXPECT_EQ(first.GetNextVariable(&token, description.put(), value.put(), nullptr),
              static_cast<HRESULT>(0x80000057));
    EXPECT_EQ(token, -1);
    EXPECT_NE(first.GetBypassOperatorInputToken(), second.GetBypassOperatorInputToken());

    for (int32_t hidden : {0x10001, 0x10002}) {
        EXPECT_EQ(first.GetVariable(hidden, value.put(), description.put(), nullptr), S_OK);
        EXPECT_EQ(description.str(), hidden == 0x10001 ? u"Continuous Operation" : u"Test Cleanup");
    }
    EXPECT_EQ(first.SetVariable(0x7777, Variant(int32_t(1))), static_cast<HRESULT>(0x80000057));
}

// A controller's own variables carry its token base; the enumeration walks
// them in token order past every hidden one, and a hidden variable is still
// read and written by its token.
TEST(ControllerBaseTest, OwnVariablesCarryTheTokenBaseAndHiddenOnesStayOutOfTheWalk) {
    class OwnVariables : public CQVNullController {
    public:
        OwnVariables() : CQVNullController(qvstream()) {
            m_nVariableTokenBase = 0x200000;
            AddDiagnosticVariable(&gain, u"Gain", Variant(int32_t{4}), 7);
            AddDiagnosticVariableWithToken(0x210000, u"Hidden Offset", Variant(int32_t{1}), 0);
            AddDiagnosticVariable(&offset, u"Offset", Variant(int32_t{-3}), 0);
        }
        int32_t gain = 0, offset = 0;
    };
    OwnVariables controller;
    EXPECT_EQ(controller.gain & 0x7FFF0000, 0x200000);
    EXPECT_EQ(controller.offset & 0x7FFF0000, 0x200000);
    EXPECT_GT(controller.offset, controller.gain);

    std::vector<std::pair<int32_t, std::u16string>> walked;
    int32_t token = 0, type = -1;
    BStr description;
    Variant value;
    for (HRESULT hr = controller.GetFirstVariable(&token, description.put(), value.put(), &type);
         hr == S_OK; hr = controller.GetNextVariable(&token, description.put(), value.put(), &type))
        walked.emplace_back(token, description.str());
    EXPECT_EQ(token, -1);
    EXPECT_EQ(walked, (std::vector<std::pair<int32_t, std::u16string>>{
                          {controller.GetBypassOperatorInputToken(), u"Bypass Operator Input"},
                          {controller.gain, u"Gain"},
                          {controller.offset, u"Offset"}}));

    ASSERT_EQ(controller.SetVariable(0x210000, Variant(int32_t{9})), S_OK);
    ASSERT_EQ(controller.GetVariable(0x210000, value.put(), description.put(), &type), S_OK);
    EXPECT_EQ(value.lVal, 9);
    EXPECT_EQ(description.str(), u"Hidden Offset");
    ASSERT_EQ(controller.GetVariable(controller.gain, value.put(), nullptr, &type), S_OK);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(value.lVal, 4);
}

// Without boards both walks end at once; a test token given twice keeps the
// first description.
TEST(ControllerBaseTest, AnEmptyBoardListEndsTheWalkAndADuplicateTestIsNotAdded) {
    class Boards : public CQVNullController {
    public:
        Boards() : CQVNullController(qvstream()) {}
        void add() {
            const CQVBoardTestName tests[] = {{3, u"First"}, {3, u"Second"}, {1, u"Other"}};
            auto lock = LockDiagnostics();
            PutBoard(4, u"Board", tests);
        }
    };
    Boards controller;
    int32_t token = 0;
    BStr description;
    for (int pass = 0; pass < 2; ++pass) {
        token = 0;
        EXPECT_EQ(pass ? controller.GetNextBoard(&token, description.put())
                       : controller.GetFirstBoard(&token, description.put()),
                  S_OK);
        EXPECT_EQ(token, -1);
        EXPECT_EQ(description.str(), u"No Boards Available for Test");
    }
    controller.add();
    std::vector<std::pair<int32_t, std::u16string>> tests;
    for (controller.GetFirstTest(4, &token, description.put()); token != -1;
         controller.GetNextTest(4, &token, description.put()))
        tests.emplace_back(token, description.str());
    EXPECT_EQ(tests, (std::vector<std::pair<int32_t, std::u16string>>{{1, u"Other"}, {3, u"First"}}));
}

TEST(ControllerBaseTest, OperatingModesKeepTheFirstRecordAndTheValueType) {
    CQVNullController base{qvstream()};
    for (const char16_t* name : {u"First", u"Second"}) {
        auto mode = std::make_unique<CQVOperatingModeInfo>();
        mode->name = name;
        mode->value = Variant(int32_t(1));
        base.AppendOperatingMode(7, std::move(mode));
    }
    EXPECT_EQ(base.GetLocalOperatingMode(7)->name, u"First");
    EXPECT_EQ(base.GetLocalOperatingMode(8), nullptr);

    auto in = makeObject<CQVParameterList>();
    in->AddParameter(Variant(int32_t(7)), qv_pid_value_token);
    in->AddParameter(Variant(2.5), qv_pid_parameter_value);
    EXPECT_EQ(base.UpdateLocalOperatingMode(in.get()), S_OK);
    EXPECT_EQ(base.GetLocalOperatingMode(7)->value.vt, VT_R8);
    EXPECT_EQ(base.GetLocalOperatingMode(7)->value.dblVal, 2.5);
    in->AddParameter(Variant(int32_t(9)), qv_pid_value_token);
    EXPECT_EQ(base.UpdateLocalOperatingMode(in.get()), static_cast<HRESULT>(0xFFFFFFFF));
}

// A client may send the set-mode command without an input list: it names no
// mode, so even a listed mode 0 keeps its value.
TEST(ControllerBaseTest, ASetModeCommandWithoutAListChangesNoMode) {
    CQVNullController base{qvstream()};
    auto normal = std::make_unique<CQVOperatingModeInfo>();
    normal->name = u"Normal";
    normal->value = Variant(int32_t(4));
    base.AppendOperatingMode(0, std::move(normal));
    EXPECT_EQ(base.UpdateLocalOperatingMode(nullptr), static_cast<HRESULT>(0xFFFFFFFF));
    EXPECT_EQ(base.GetLocalOperatingMode(0)->value.vt, VT_I4);
    EXPECT_EQ(base.GetLocalOperatingMode(0)->value.lVal, 4);
    EXPECT_EQ(base.CQVControllerBase::SendCommandEx(qv_std_set_operating_mode_value, nullptr), S_OK);
    EXPECT_EQ(base.GetLocalOperatingMode(0)->value.lVal, 4);
}

// A client's number arrives in whatever type it chose (a script's small
// integer is 16-bit, its other numbers real): each is read by its value.
TEST(ControllerBaseTest, ParametersAreReadAsIntegersWhateverTheirType) {
    struct Case {
        const char* what;
        Variant value;
        int32_t expected;
    };
    const Case cases[] = {
        {"32-bit", Variant(int32_t(7)), 7},
        {"16-bit negative", Variant(int16_t(-1)), -1},
        {"boolean true", Variant(true), -1},
        {"real", Variant(3.0), 3},
        {"decimal text", Variant(u"12"), 12},
    };
    for (const Case& c : cases) {
        auto in = makeObject<CQVParameterList>();
        in->AddParameter(c.value, qv_pid_diag_board_token);
        EXPECT_EQ(CQVControllerBase::GetParameterAsLong(in.get(), qv_pid_diag_board_token),
                  c.expected)
            << c.what;
    }
    auto empty = makeObject<CQVParameterList>();
    EXPECT_EQ(CQVControllerBase::GetParameterAsLong(empty.get(), qv_pid_diag_board_token), 0);
    EXPECT_EQ(CQVControllerBase::GetParameterAsLong(nullptr, qv_pid_diag_board_token), 0);
}

// Each enumeration: "first" then "next" until the end answer, which repeats.
TEST(ControllerBaseTest, EnumerationCommandsEndWithMinusOneAndTheirText) {
    QuickEmulator emulator{qvstream()};
    auto mode = std::make_unique<CQVOperatingModeInfo>();
    mode->name = u"Mode";
    mode->value = Variant(int32_t(3));
    emulator.AppendOperatingMode(4, std::move(mode));

    struct Case {
        qvStdCmdSet first, next;
        qvParamId token, name;
        std::vector<int32_t> tokens;
        const char16_t* endFirst;
        const char16_t* endNext;
    };
    const Case cases[] = {
        {qv_std_get_first_op_mode,
         qv_std_get_next_op_mode,
         qv_pid_value_token,
         qv_pid_short_description,
         {4},
         u"End Of List",
         u"End Of List"},
        {qv_std_diag_get_first_board,
         qv_std_diag_get_next_board,
         qv_pid_diag_board_token,
         qv_pid_diag_board_string,
         {1, 2},
         u"No Boards To Diagnose",
         u"No MORE Boards To Diagnose"},
        {qv_std_get_first_controller_specific_parameter,
         qv_std_get_next_controller_specific_parameter,
         qv_pid_value_token,
         qv_pid_short_description,
         {},
         u"None",
         u"None"},
        {qv_std_get_first_supported_input_trigger,
         qv_std_get_next_supported_input_trigger,
         qv_pid_trig_address_token,
         qv_pid_trig_address_string,
         {},
         u"No Trigger",
         u"No Trigger"},
    };
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        std::vector<int32_t> seen;
        out->Clear();
        emulator.ExecuteCommandExLocal(c.first, in.get(), out.get());
        while (get(*out, c.token).lVal != -1 && seen.size() < 10) {
            seen.push_back(get(*out, c.token).lVal);
            out->Clear();
            emulator.ExecuteCommandExLocal(c.next, in.get(), out.get());
        }
        EXPECT_EQ(seen, c.tokens);
        EXPECT_EQ(textOf(get(*out, c.name)), seen.empty() ? c.endFirst : c.endNext);
        out->Clear();
        emulator.ExecuteCommandExLocal(c.next, in.get(), out.get());
        EXPECT_EQ(get(*out, c.token).lVal, -1);
    }

    // The mode enumeration clears what the list held; an empty one gives
    // exactly its three end entries.
    CQVNullController base{qvstream()};
    out->AddParameter(Variant(int32_t(5)), qv_pid_gain);
    base.CQVControllerBase::PostCommandEx(qv_std_get_first_op_mode, in.get(), out.get());
    const auto entries = out->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(get(*out, qv_pid_parameter_value).vt, VT_I2);

    // Boards and tests through the protocol operations.
    int32_t token = 0;
    BStr description;
    emulator.GetFirstBoard(&token, description.put());
    emulator.GetNextBoard(&token, description.put());
    emulator.GetNextBoard(&token, description.put());
    EXPECT_EQ(token, -1);
    EXPECT_EQ(description.str(), u"No Boards Available for Test");
    emulator.GetFirstTest(2, &token, description.put());
    EXPECT_EQ(token, 3);
    emulator.GetNextTest(2, &token, description.put());
    EXPECT_EQ(token, 4);
    emulator.GetNextTest(2, &token, description.put());
    EXPECT_EQ(token, -1);
    emulator.GetFirstTest(9, &token, description.put());
    EXPECT_EQ(description.str(), u"No Tests for Board");
    EXPECT_EQ(emulator.GetFirstBoard(nullptr, description.put()), E_POINTER);
}

class TriggerController : public CQVNullController {
public:
    explicit TriggerController() : CQVNullController(qvstream()) {
        auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
        line->SetAddress(QVSYSTEMLIBLib::qvTriggerTypeInput1);
        line->SetName(u"CCD In 1");
        line->AddSupportedEvent(QVSYSTEMLIBLib::qvTrigEventOnStart, u"On Start");
        line->AddSupportedSignal(QVSYSTEMLIBLib::qvTrigEventOnStart,
                                 QVSYSTEMLIBLib::qvTrigSigTypeTTLHigh, u"TTL High");
        m_InputTriggers.emplace(line->GetAddress(), std::move(line));
    }
};

TEST(ControllerBaseTest, TriggerEventsFollowTheLineAndSignalsTheEvent) {
    TriggerController controller;
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    const auto run = [&](qvStdCmdSet cmd, qvParamId token) {
        out->Clear();
        controller.CQVControllerBase::PostCommandEx(cmd, in.get(), out.get());
        return get(*out, token).lVal;
    };
    // No line placed yet: no event, no signal.
    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger_event, qv_pid_trig_event_token), -1);
    EXPECT_EQ(textOf(get(*out, qv_pid_trig_event_string)), u"No Trigger Event");
    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger_signal, qv_pid_trig_signal_token), -1);

    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger, qv_pid_trig_address_token), 0);
    EXPECT_EQ(textOf(get(*out, qv_pid_trig_address_string)), u"CCD In 1");
    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger_event, qv_pid_trig_event_token), 0);
    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger_signal, qv_pid_trig_signal_token), 0);
    EXPECT_EQ(textOf(get(*out, qv_pid_trig_signal_string)), u"TTL High");
    EXPECT_EQ(run(qv_std_get_next_supported_input_trigger_signal, qv_pid_trig_signal_token), -1);
    EXPECT_EQ(textOf(get(*out, qv_pid_trig_signal_string)), u"No Trigger Signal");
    // The output lines are a list of their own.
    EXPECT_EQ(run(qv_std_get_first_supported_output_trigger, qv_pid_trig_address_token), -1);

    controller.ClearTriggerLists();
    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger, qv_pid_trig_address_token), -1);
}

TEST(ControllerBaseTest, LocalAnswersAndUnknownCommands) {
    CQVNullController base{qvstream()};
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    EXPECT_EQ(base.CQVControllerBase::SendCommandEx(qv_std_diag_start_test, in.get()), E_FAIL);
    EXPECT_EQ(base.CQVControllerBase::SendCommandEx(qv_std_get_first_op_mode, in.get()), S_OK);

    in->AddParameter(Variant(int32_t(42)), qv_pid_value_token);
    base.CQVControllerBase::PostCommandEx(qv_std_get_controller_specific_parameter, in.get(),
                                          out.get());
    EXPECT_EQ(get(*out, qv_pid_parameter_value).dblVal, -1.0);
    EXPECT_EQ(get(*out, qv_pid_parameter_last_set_value).dblVal, -2.0);
    base.CQVControllerBase::PostCommandEx(qv_std_device_get_serial_number, in.get(), out.get());
    EXPECT_EQ(textOf(get(*out, qv_pid_parameter_value)), u"S/N Unavailable");
    out->Clear();
    base.CQVControllerBase::PostCommandEx(qv_std_detector_get_first_display_parameter, in.get(),
                                          out.get());
    EXPECT_EQ(textOf(get(*out, qv_pid_short_description)), u"Intensity");
    EXPECT_EQ(get(*out, qv_pid_parameter_value).vt, VT_I4);
    EXPECT_EQ(get(*out, qv_pid_parameter_value).lVal, 1);  // the first display channel
    base.CQVControllerBase::PostCommandEx(qv_std_detector_get_next_display_parameter, in.get(),
                                          out.get());
    EXPECT_EQ(textOf(get(*out, qv_pid_short_description)), u"End Of List");
    EXPECT_EQ(get(*out, qv_pid_parameter_value).lVal, -1);
}

// A base controller whose diagnostics start is counted rather than run, with
// controller operations and boards of the test's, and a send step that can
// fail through the error record.
class StepController : public CQVControllerBase {
public:
    StepController() : CQVControllerBase(qvstream()) {}
    HRESULT InitializeDiagnostics(VARIANT_BOOL*) override {
        ++initialisations;
        return S_OK;
    }
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override {
        if (cmd == failing) {
            m_ErrHandler.Reset();
            m_ErrHandler.SetError(static_cast<HRESULT>(0x80040777), "Send failed.");
            m_ErrHandler.AddFunctionName("StepController::SendCommandEx");
            m_ErrHandler.PostErrorInfo();
        }
        return CQVControllerBase::SendCommandEx(cmd, in);
    }
    void AddOperation(int32_t id, const char16_t* name, Variant value, Variant last) {
        auto op = std::make_unique<CQVControllerOperation>();
        op->id = id;
        op->name = name;
        op->value = std::move(value);
        op->lastSetValue = std::move(last);
        m_Operations.emplace(id, std::move(op));
    }
    void AddBoard(int32_t token) { PutBoard(token, u"Board"); }

    int initialisations = 0;
    qvStdCmdSet failing = static_cast<qvStdCmdSet>(-1);
};

// The fixed answers of the base: each command's entries, of their types.
TEST(ControllerBaseTest, FixedAnswersCarryTheirValuesAndTypes) {
    struct Entry {
        qvParamId id;
        VARTYPE type;
        int32_t value;
    };
    struct Case {
        int32_t cmd;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {34, {{qv_pid_detector_ready_for_acquisition, VT_I2, -1}}},
        {196, {{qv_pid_value_token, VT_I4, 1}}},
        {198, {{qv_pid_gain, VT_I4, 1}}},
        {199, {{qv_pid_value_token, VT_I4, -1}}},
        {200, {{qv_pid_value_token, VT_I4, -1}}},
        {205, {{qv_pid_parameter_value, VT_I2, 0}}},
        {298, {{qv_pid_parameter_value, VT_I2, 0}}},
        {299, {{qv_pid_parameter_value, VT_I2, 0}}},
        {303, {{qv_pid_parameter_value, VT_I2, 0}}},
        {304, {{qv_pid_parameter_value, VT_I2, 0}}},
        {302, {{qv_pid_parameter_value, VT_I4, -1}}},
        {307, {{qv_pid_parameter_value, VT_I4, -1}}},
        {398, {{qv_pid_parameter_value, VT_I2, -1}}},
        {131, {}},
        {148, {}},
        {300, {}},
    };
    StepController base;
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        out->Clear();
        const auto cmd = static_cast<qvStdCmdSet>(c.cmd);
        // The reference-gain answers are the answer step's alone: the send
        // step does not know those commands.
        const bool sent = c.cmd >= 196 && c.cmd <= 200;
        EXPECT_EQ(base.CQVControllerBase::SendCommandEx(cmd, in.get()), sent ? E_FAIL : S_OK);
        EXPECT_EQ(base.ExecuteCommandExLocal(cmd, in.get(), out.get()), S_OK);
        ASSERT_EQ(out->Entries().size(), c.entries.size());
        for (const Entry& e : c.entries) {
            const Variant v = get(*out, e.id);
            EXPECT_EQ(v.vt, e.type) << e.id;
            EXPECT_EQ(e.type == VT_I2 ? v.iVal : v.lVal, e.value) << e.id;
        }
    }
    // An unknown command is traced and fails its send step; the chain still
    // answers S_OK and leaves the output list as it was.
    out->Clear();
    out->AddParameter(Variant(int32_t(5)), qv_pid_gain);
    EXPECT_EQ(base.CQVControllerBase::SendCommandEx(static_cast<qvStdCmdSet>(500), in.get()), E_FAIL);
    EXPECT_EQ(base.ExecuteCommandExLocal(static_cast<qvStdCmdSet>(500), in.get(), out.get()), S_OK);
    EXPECT_EQ(out->Entries().size(), 1u);
}

TEST(ControllerBaseTest, ControllerOperationsAreWalkedAndLookedUpByToken) {
    StepController base;
    base.AddOperation(7, u"Gate", Variant(2.5), Variant(1.5));
    base.AddOperation(3, u"Speed", Variant(int32_t(9)), Variant(int32_t(8)));
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    const auto run = [&](qvStdCmdSet cmd) {
        out->Clear();
        EXPECT_EQ(base.ExecuteCommandExLocal(cmd, in.get(), out.get()), S_OK);
    };
    run(qv_std_get_first_controller_specific_parameter);
    EXPECT_EQ(get(*out, qv_pid_value_token).lVal, 3);
    EXPECT_EQ(textOf(get(*out, qv_pid_short_description)), u"Speed");
    EXPECT_EQ(get(*out, qv_pid_parameter_value).vt, VT_I4);
    run(qv_std_get_next_controller_specific_parameter);
    EXPECT_EQ(get(*out, qv_pid_value_token).lVal, 7);
    EXPECT_EQ(get(*out, qv_pid_parameter_value).dblVal, 2.5);
    for (int i = 0; i < 2; ++i) {
        run(qv_std_get_next_controller_specific_parameter);
        EXPECT_EQ(get(*out, qv_pid_value_token).lVal, -1);
        EXPECT_EQ(get(*out, qv_pid_parameter_value).dblVal, -1.0);
        EXPECT_EQ(textOf(get(*out, qv_pid_short_description)), u"None");
    }

    struct Case {
        Variant token;
        double value, last;
        int16_t supported;
    };
    for (const Case& c : {Case{Variant(int32_t(7)), 2.5, 1.5, -1}, Case{Variant(u"7"), 2.5, 1.5, -1},
                          Case{Variant(int32_t(4)), -1.0, -2.0, 0}}) {
        in->Clear();
        in->AddParameter(c.token, qv_pid_value_token);
        run(qv_std_get_controller_specific_parameter);
        EXPECT_EQ(get(*out, qv_pid_parameter_value).dblVal, c.value);
        EXPECT_EQ(get(*out, qv_pid_parameter_last_set_value).dblVal, c.last);
        run(qv_std_controller_specific_parameter_supported);
        EXPECT_EQ(get(*out, qv_pid_parameter_value).vt, VT_I2);
        EXPECT_EQ(get(*out, qv_pid_parameter_value).iVal, c.supported);
    }
}

// The board walk starts the diagnostics only while fewer than two boards are
// known; the test walk follows the board under the cursor.
TEST(ControllerBaseTest, TheBoardWalkStartsDiagnosticsForFewerThanTwoBoards) {
    StepController base;
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    base.ExecuteCommandExLocal(qv_std_diag_get_first_board, in.get(), out.get());
    EXPECT_EQ(base.initialisations, 1);
    out->Clear();
    base.ExecuteCommandExLocal(qv_std_diag_get_first_test, in.get(), out.get());
    EXPECT_EQ(get(*out, qv_pid_diag_test_token).lVal, -1);
    EXPECT_EQ(textOf(get(*out, qv_pid_diag_test_string)), u"No Boards To Get Tests From");

    base.AddBoard(1);
    base.ExecuteCommandExLocal(qv_std_diag_get_first_board, in.get(), out.get());
    EXPECT_EQ(base.initialisations, 2);
    out->Clear();
    base.ExecuteCommandExLocal(qv_std_diag_get_first_test, in.get(), out.get());
    EXPECT_EQ(get(*out, qv_pid_diag_test_token).lVal, -1);
    EXPECT_EQ(textOf(get(*out, qv_pid_diag_test_string)), u"No Tests On Board");

    base.AddBoard(2);
    base.ExecuteCommandExLocal(qv_std_diag_get_first_board, in.get(), out.get());
    EXPECT_EQ(base.initialisations, 2);
}

// A step that fails through the error record ends the chain: the error
// leaves the local execution again with this function on its trail.
TEST(ControllerBaseTest, AFailingStepLeavesTheLocalExecutionAsAComError) {
    StepController base;
    base.failing = qv_std_detector_ccd_get_ref_gain;
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    try {
        base.ExecuteCommandExLocal(qv_std_detector_ccd_get_ref_gain, in.get(), out.get());
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), static_cast<HRESULT>(0x80040777));
        const std::u16string description = error.Description();
        EXPECT_NE(description.find(u"CQVControllerBase::ExecuteCommandExLocal"), std::u16string::npos);
        EXPECT_NE(description.find(u"StepController::SendCommandEx"), std::u16string::npos);
        EXPECT_NE(description.find(u"Send failed."), std::u16string::npos);
    }
    EXPECT_TRUE(out->Entries().empty()) << "the answer step did not run";
}

// Counts the commands that reach the controller's own steps.
class CountingController : public CQVNullController {
public:
    using CQVNullController::CQVNullController;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList*) override {
        sent.push_back(cmd);
        return S_OK;
    }
    std::vector<qvStdCmdSet> sent;
};

TEST(ControllerBaseTest, WriteI2CTakesOnlyByteArrays) {
    CountingController base{qvstream()};
    kestrola::com::SAFEARRAYBOUND bound{4, 0};
    Variant longs;
    longs.vt = VT_ARRAY | VT_I4;
    longs.parray = kestrola::com::SafeArrayCreate(VT_I4, 1, &bound);
    // What an earlier command left in the lists is gone, and nothing is sent.
    base.CommandInputList()->AddParameter(Variant(int32_t{7}), qv_pid_device_number);
    EXPECT_EQ(base.WriteI2C(0x50, 4, longs), E_INVALIDARG);
    EXPECT_TRUE(static_cast<CQVParameterList*>(base.CommandInputList())->Entries().empty());
    EXPECT_TRUE(base.sent.empty());

    Variant bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = kestrola::com::SafeArrayCreate(VT_UI1, 1, &bound);
    // A length other than the bytes given would have the controller take
    // fewer bytes than follow (the rest read as its commands) or wait for
    // more: refused like any other bad argument, nothing sent.
    for (const int32_t length : {3, 5, -1, 0}) {
        EXPECT_EQ(base.WriteI2C(0x50, length, bytes), E_INVALIDARG) << length;
        EXPECT_TRUE(static_cast<CQVParameterList*>(base.CommandInputList())->Entries().empty());
        EXPECT_TRUE(base.sent.empty()) << length;
    }
    EXPECT_EQ(base.WriteI2C(0x50, 4, bytes), S_OK);
    EXPECT_EQ(base.sent, std::vector<qvStdCmdSet>{qv_std_i2c_write});
    auto& in = *static_cast<CQVParameterList*>(base.CommandInputList());
    EXPECT_EQ(get(in, qv_pid_device_number).lVal, 0x50);
    EXPECT_EQ(get(in, qv_pid_binary_data_length).lVal, 4);
    EXPECT_EQ(get(in, qv_pid_binary_data).vt, VT_ARRAY | VT_UI1);
}

// A base controller with one board of two tests whose command steps note
// what reaches them: the test start (138) with its tokens, and the I2C
// commands, which answer from a byte table of the test's.
class DiagnosticBase : public CQVNullController {
public:
    DiagnosticBase() : CQVNullController(qvstream()) {
        const CQVBoardTestName tests[] = {{2, u"Test B"}, {5, u"Test E"}};
        auto lock = LockDiagnostics();
        PutBoard(1, u"Board A", tests);
    }
    ~DiagnosticBase() override { StopDiagnosticWorker(); }
    void stop() { StopDiagnosticWorker(); }
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override {
        std::lock_guard lock(m);
        trail.push_back("send " + std::to_string(cmd) + " " +
                        std::to_string(GetParameterAsLong(in, qv_pid_diag_board_token)) + "/" +
                        std::to_string(GetParameterAsLong(in, qv_pid_diag_test_token)) + "/" +
                        std::to_string(GetParameterAsLong(in, qv_pid_device_number)) + "/" +
                        std::to_string(GetParameterAsLong(in, qv_pid_binary_data_length)));
        if (cmd == qv_std_i2c_read && failRead) throw _com_error(static_cast<HRESULT>(0x80040204));
        cv.notify_all();
        return S_OK;
    }
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList*, IQVParameterList* out) override {
        if (cmd != qv_std_i2c_read) return S_OK;
        kestrola::com::SAFEARRAYBOUND bound{2, 0};
        Variant bytes;
        bytes.vt = VT_ARRAY | VT_UI1;
        bytes.parray = kestrola::com::SafeArrayCreate(VT_UI1, 1, &bound);
        static_cast<uint8_t*>(bytes.parray->pvData)[0] = 0x12;
        static_cast<uint8_t*>(bytes.parray->pvData)[1] = 0x34;
        out->AddParameter(bytes, qv_pid_binary_data);
        return S_OK;
    }
    void note(std::string line) {
        std::lock_guard lock(m);
        trail.push_back(std::move(line));
        cv.notify_all();
    }
    std::vector<std::string> waitForTrail(size_t n) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return trail.size() >= n; });
        return trail;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> trail;
    bool failRead = false;
};

// A queued test: its heading goes out with the board and test of the
// request before the test's own steps see command 138 with the two tokens;
// a request for a test the board does not have is dropped without a word.
TEST(ControllerBaseTest, AQueuedTestIsAnnouncedThenRunThroughTheStartCommand) {
    DiagnosticBase base;
    std::vector<Event> events;
    base.SetDiagnosticEventSink([&](QVDiagnosticEvent kind, const CQVDiagnosticEventInfo& info) {
        events.push_back({kind, info.GetStatusToken(), info.GetStatusText(), info.GetBoardToken(),
                          info.GetTestToken()});
        base.note("event");
    });
    ASSERT_EQ(base.InitializeDiagnostics(nullptr), S_OK);
    EXPECT_EQ(base.StartTest(1, 9), S_OK);
    EXPECT_EQ(base.StartTest(7, 2), S_OK);
    EXPECT_EQ(base.StartTest(1, 2), S_OK);
    const auto trail = base.waitForTrail(2);
    base.stop();
    EXPECT_EQ(trail, (std::vector<std::string>{"event", "send 138 1/2/0/0"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, QVDiagnosticEvent::TestStatus);
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(events[0].text, u"[Board A:Test B]\n");
    EXPECT_EQ(events[0].board, 1);
    EXPECT_EQ(events[0].test, 2);
    EXPECT_EQ(base.EventRecord().GetBoardDescription(), u"Board A");
    EXPECT_EQ(base.EventRecord().GetTestDescription(), u"Test B");
}

// A test started after an abort runs once the aborted one returns; the
// start itself does not wait for that (the aborted test here looks at no
// flag and only ends when it is let go).
TEST(ControllerBaseTest, AStartAfterAnAbortRunsLaterWithoutWaitingForTheAbortedTest) {
    class HeldBase : public DiagnosticBase {
    public:
        ~HeldBase() override {
            let();
            stop();
        }
        HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override {
            const HRESULT hr = DiagnosticBase::SendCommandEx(cmd, in);
            std::unique_lock lock(m);
            if (cmd == qv_std_diag_start_test && !held++)
                cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
            return hr;
        }
        void let() {
            std::lock_guard lock(m);
            released = true;
            cv.notify_all();
        }
        int held = 0;
        bool released = false;
    };
    HeldBase base;
    ASSERT_EQ(base.InitializeDiagnostics(nullptr), S_OK);
    base.StartTest(1, 2);
    base.waitForTrail(1);  // the first test is in its send step, held
    ASSERT_EQ(base.Abort(), S_OK);

    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread starter([&] {
        base.StartTest(1, 5);
        std::lock_guard lock(m);
        returned = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return returned; }))
            << "the start waited for the aborted test";
    }
    base.let();
    starter.join();
    const auto trail = base.waitForTrail(2);
    EXPECT_EQ(trail, (std::vector<std::string>{"send 138 1/2/0/0", "send 138 1/5/0/0"}));
    bool abort = true, terminate = true;
    base.GetAbortFlags(&abort, &terminate);
    EXPECT_FALSE(abort);
    EXPECT_FALSE(terminate);
}

TEST(ControllerBaseTest, DescriptionsNameOnlyListedBoardsAndTests) {
    DiagnosticBase base;
    struct Case {
        int32_t board, test;
        HRESULT hr;
        const char16_t* boardText;
        const char16_t* testText;
    };
    const Case cases[] = {
        {1, 5, S_OK, u"Board A", u"Test E"},
        {1, 3, E_HANDLE, u"", u""},
        {2, 2, E_HANDLE, u"", u""},
    };
    for (const Case& c : cases) {
        BStr board, test;
        EXPECT_EQ(base.GetBoardAndTestDescription(c.board, c.test, board.put(), test.put()), c.hr)
            << c.board << "/" << c.test;
        EXPECT_EQ(board.str(), c.boardText);
        EXPECT_EQ(test.str(), c.testText);
    }
    int32_t token = 0;
    BStr description;
    EXPECT_EQ(base.GetFirstTest(2, &token, description.put()), S_OK);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(description.str(), u"No Tests for Board");
    EXPECT_EQ(base.GetFirstTest(1, &token, description.put()), S_OK);
    EXPECT_EQ(token, 2);
    EXPECT_EQ(base.GetNextTest(1, &token, description.put()), S_OK);
    EXPECT_EQ(description.str(), u"Test E");
    EXPECT_EQ(base.GetNextTest(1, &token, description.put()), S_OK);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(base.GetNextBoard(nullptr, description.put()), E_POINTER);
}

// An I2C read hands back the bytes of the read command's answer, with the
// address and length in its input; a failed read leaves the caller's value.
TEST(ControllerBaseTest, ReadI2CAnswersTheReadCommandsBytes) {
    DiagnosticBase base;
    Variant data;
    ASSERT_EQ(base.ReadI2C(0x50, 2, data.put()), S_OK);
    ASSERT_EQ(data.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(static_cast<uint8_t*>(data.parray->pvData)[1], 0x34);
    EXPECT_EQ(base.trail.back(), "send 47 0/0/80/2");

    base.failRead = true;
    Variant kept(int32_t{9});
    // The step's error leaves the read as a COM error, as every local command's.
    EXPECT_EQ(ComErrorStatus([&] { return base.ReadI2C(0x51, 1, &kept); }),
              static_cast<HRESULT>(0x80040204));
    EXPECT_EQ(kept.vt, VT_I4);
    EXPECT_EQ(kept.lVal, 9);
}

TEST(ControllerBaseTest, EventRecordGettersRefuseNullPointers) {
    auto info = makeObject<CQVDiagnosticEventInfo>();
    info->SetBoardInfo(1, std::u16string_view(u"Board"));
    info->SetTestInfo(2, std::u16string_view(u"Test"));
    info->SetStatus(0, std::u16string_view(u"[Board:Test]\n"));
    int32_t token = 0;
    BStr textOut;
    EXPECT_EQ(info->GetStatus(nullptr, textOut.put()), E_POINTER);
    EXPECT_EQ(info->GetStatus(&token, nullptr), E_POINTER);
    EXPECT_EQ(info->GetBoardToken(static_cast<int32_t*>(nullptr)), E_POINTER);
    EXPECT_EQ(info->GetBoardDescription(nullptr), E_POINTER);
    EXPECT_EQ(info->GetTestToken(static_cast<int32_t*>(nullptr)), E_POINTER);
    EXPECT_EQ(info->GetTestDescription(nullptr), E_POINTER);

    ASSERT_EQ(info->GetStatus(&token, textOut.put()), S_OK);
    EXPECT_EQ(token, 0);
    EXPECT_EQ(kestrola::com::bstrView(textOut.get()), u"[Board:Test]\n");
    ASSERT_EQ(info->GetBoardToken(&token), S_OK);
    EXPECT_EQ(token, 1);
    ASSERT_EQ(info->GetTestToken(&token), S_OK);
    EXPECT_EQ(token, 2);
}

TEST(ControllerBaseTest, ResultTextsCarryTheDuration) {
    CQVNullController base{qvstream()};
    EventLog log(base);
    base.ReportTestResult(1, 1, 12);
    base.ReportTestResult(0, 0, 3);
    base.ReportTestLine("a", "b");
    base.ReportTaggedText("t");
    // The program's code page beyond ASCII (degree, euro), then a shorter
    // ASCII line in the same record.
    base.ReportText("25 \xB0" "C \x80");
    base.ReportText("ok");
    const auto events = log.snapshot();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].text, u"Passed \t DURATION={TIME(Sec):12}");
    EXPECT_EQ(events[0].kind, QVDiagnosticEvent::TestComplete);
    EXPECT_EQ(events[1].text, u"Failed \t DURATION={TIME(Sec):3}");
    EXPECT_EQ(events[2].text, u"a  \tb");
    EXPECT_EQ(events[3].text, u"\t<t> ");
    EXPECT_EQ(events[4].text, u"25 \u00B0C \u20AC");
    EXPECT_EQ(events[5].text, u"ok");
}

TEST(ControllerBaseTest, NarrowTextsTakeTheCodePageWhereverABytePastAsciiLies) {
    // Widened 16 bytes at a time, the rest one by one: a byte past ASCII in
    // the first or a later block or in the rest, then ASCII texts longer and
    // shorter than the one before in the same record.
    const std::string pad(40, 'x');
    struct Case {
        std::string text;
        std::u16string expected;
    };
    const std::u16string wide(pad.begin(), pad.end());
    const Case cases[] = {
        {pad.substr(0, 5) + "\xB0" + pad.substr(0, 34), wide.substr(0, 5) + u"\u00B0" + wide.substr(0, 34)},
        {pad.substr(0, 17) + "\x80" + pad.substr(0, 22), wide.substr(0, 17) + u"\u20AC" + wide.substr(0, 22)},
        {pad.substr(0, 15) + "\xE9", wide.substr(0, 15) + u"\u00E9"},
        {pad.substr(0, 32) + "\x9C", wide.substr(0, 32) + u"\u0153"},
        {pad + pad, wide + wide},
        {"ok", u"ok"},
        {"", u""},
    };
    CQVNullController base{qvstream()};
    EventLog log(base);
    for (const Case& c : cases) base.ReportText(c.text);
    const auto events = log.snapshot();
    ASSERT_EQ(events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(events[i].text, cases[i].expected) << "case " << i;
}

TEST(ControllerBaseTest, EventsGoToTheSinkSetWhenTheyAreRaised) {
    CQVNullController base{qvstream()};
    std::vector<std::u16string> first, second;
    base.ReportText("before any sink");
    base.SetDiagnosticEventSink([&](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
        first.push_back(info.GetStatusText());
    });
    base.ReportText("one");
    base.SetDiagnosticEventSink(nullptr);
    base.ReportText("unheard");
    base.SetDiagnosticEventSink([&](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
        second.push_back(info.GetStatusText());
    });
    base.ReportText("two");
    EXPECT_EQ(first, std::vector<std::u16string>{u"one"});
    EXPECT_EQ(second, std::vector<std::u16string>{u"two"});
}

// A controller whose report step looks at its text after the event went out.
class ReportWatcher : public CQVNullController {
public:
    using CQVNullController::CQVNullController;
    HRESULT ReportTestStatus(const std::string& text, int32_t token) override {
        const HRESULT hr = CQVNullController::ReportTestStatus(text, token);
        seen.push_back(text);
        return hr;
    }
    std::vector<std::string> seen;
};

TEST(ControllerBaseTest, ALineReportedFromAnEventHandlerLeavesTheLineOnItsWayWhole) {
    ReportWatcher watcher{qvstream()};
    std::vector<std::u16string> texts;
    watcher.SetDiagnosticEventSink([&](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
        texts.push_back(info.GetStatusText());
        if (texts.size() == 1) watcher.ReportTestLine("inner", "line");
    });
    watcher.ReportTestLine("outer", "line of the test");
    watcher.ReportTestLine("next", "line");
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"outer  \tline of the test", u"inner  \tline", u"next  \tline"}));
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{"inner  \tline", "outer  \tline of the test", "next  \tline"}));
}

// --- the emulator's tests on the worker ------------------------------------

std::vector<std::u16string> progressTexts() {
    std::vector<std::u16string> texts = {u"[Generic Board Under Test 1:Generic Test 2]\n",
                                         u"Doing Test #2", u"\t<Doing Test #2> "};
    for (int n = 0; n < 15; ++n) {
        std::string line = "Part [" + std::to_string(n) + "] of Test 2";
        texts.emplace_back(line.begin(), line.end());
    }
    return texts;
}

void expectProgressRun(const std::vector<Event>& events, size_t from) {
    const auto texts = progressTexts();
    ASSERT_GE(events.size(), from + texts.size() + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(events[from + i].kind, QVDiagnosticEvent::TestStatus);
        EXPECT_EQ(events[from + i].text, texts[i]);
        EXPECT_EQ(events[from + i].board, 1);
        EXPECT_EQ(events[from + i].test, 2);
    }
    const Event& done = events[from + texts.size()];
    EXPECT_EQ(done.kind, QVDiagnosticEvent::TestComplete);
    EXPECT_EQ(done.text.rfind(u"Passed", 0), 0u);
    EXPECT_EQ(done.status, 1);
}

TEST(GenericEmulatorTest, ProgressTestReportsAndPassesAndRunsAgainAfterAnAbort) {
    QuickEmulator emulator{qvstream()};
    EventLog log(emulator);
    ASSERT_EQ(emulator.InitializeDiagnostics(nullptr), S_OK);
    // A second start does not add a worker.
    ASSERT_EQ(emulator.InitializeDiagnostics(nullptr), S_OK);
    emulator.StartTest(1, 3);  // no such test: dropped without events
    emulator.StartTest(1, 2);
    auto events = log.waitForCompletions(1);
    ASSERT_EQ(events.size(), 19u);
    expectProgressRun(events, 0);

    ASSERT_EQ(emulator.Abort(), S_OK);
    emulator.StartTest(1, 2);
    events = log.waitForCompletions(2);
    ASSERT_EQ(events.size(), 38u);
    expectProgressRun(events, 19);
    bool abort = true;
    emulator.GetAbortFlags(&abort, nullptr);
    EXPECT_FALSE(abort);
}

// The duration in the result counts the test's own pauses on the program's
// clock: the progress test's fifteen half seconds are 7 whole seconds.
TEST(GenericEmulatorTest, TheResultCarriesTheSecondsTheTestTookOnTheProgramsClock) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    struct ClockScope {
        ~ClockScope() { kestrola::os::installClockForTests(nullptr); }
    } restore;
    CQVGenericControllerEmulator emulator{qvstream()};
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(1, 2);
    const auto events = log.waitForCompletions(1);
    ASSERT_EQ(events.size(), 19u);
    EXPECT_EQ(events.back().text, u"Passed \t DURATION={TIME(Sec):7}");
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(7500));
}

TEST(GenericEmulatorTest, WeekdayTestFailsWhenItIsNotFriday) {
    struct NoPrompt : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest&) override { return IDNO; }
    } prompt;
    QVSetErrorPrompt(&prompt);
    QuickEmulator emulator{qvstream()};
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(2, 4);
    const auto events = log.waitForCompletions(1);
    QVSetErrorPrompt(nullptr);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].text, u"it's not friday yet... back to work :-( ");
    EXPECT_EQ(events[4].text.rfind(u"Failed", 0), 0u);
    EXPECT_EQ(events[4].status, 0);
}

// The two demonstration boards and their tests, walked to their ends; a
// board the emulator lacks has no tests, and its I2C access is not there.
TEST(GenericEmulatorTest, BoardsAndTestsAreTheTwoDemonstrationBoards) {
    CQVGenericControllerEmulator emulator{qvstream()};
    struct Step {
        int32_t token;
        std::u16string text;
    };
    const auto walk = [](auto first, auto next) {
        std::vector<Step> steps;
        int32_t token = 0;
        BSTR text = nullptr;
        EXPECT_EQ(first(&token, &text), S_OK);
        for (int i = 0; i < 4; ++i) {
            steps.push_back({token, std::u16string(kestrola::com::bstrView(text))});
            kestrola::com::SysFreeString(text);
            text = nullptr;
            if (token == -1) break;
            EXPECT_EQ(next(&token, &text), S_OK);
        }
        return steps;
    };
    const auto boards = walk([&](int32_t* t, BSTR* d) { return emulator.GetFirstBoard(t, d); },
                             [&](int32_t* t, BSTR* d) { return emulator.GetNextBoard(t, d); });
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0].token, 1);
    EXPECT_EQ(boards[0].text, u"Generic Board Under Test 1");
    EXPECT_EQ(boards[1].token, 2);
    EXPECT_EQ(boards[1].text, u"Generic Board Under Test 2");
    EXPECT_EQ(boards[2].token, -1);
    EXPECT_EQ(boards[2].text, u"No Boards Available for Test");

    struct Case {
        int32_t board;
        std::vector<int32_t> tokens;
        std::vector<std::u16string> texts;
    };
    for (const Case& c : {Case{1, {1, 2, -1}, {u"Generic Test 1", u"Generic Test 2", u"No Tests for Board"}},
                          Case{2, {3, 4, -1}, {u"Generic Test 3", u"Generic Test 4", u"No Tests for Board"}},
                          Case{3, {-1}, {u"No Tests for Board"}}}) {
        const auto tests = walk(
            [&](int32_t* t, BSTR* d) { return emulator.GetFirstTest(c.board, t, d); },
            [&](int32_t* t, BSTR* d) { return emulator.GetNextTest(c.board, t, d); });
        ASSERT_EQ(tests.size(), c.tokens.size()) << "board " << c.board;
        for (size_t i = 0; i < tests.size(); ++i) {
            EXPECT_EQ(tests[i].token, c.tokens[i]) << "board " << c.board;
            EXPECT_EQ(tests[i].text, c.texts[i]) << "board " << c.board;
        }
    }
    BSTR board = nullptr, test = nullptr;
    EXPECT_EQ(emulator.GetBoardAndTestDescription(1, 3, &board, &test), E_HANDLE);

    Variant bytes;
    EXPECT_EQ(emulator.WriteI2C(0x50, 1, bytes), E_NOTIMPL);
    EXPECT_EQ(emulator.ReadI2C(0x50, 1, bytes.put()), E_NOTIMPL);
}

// The emulator takes no device type: every device is refused as for a
// controller that cannot drive it, and none is kept.
TEST(GenericEmulatorTest, NoDeviceIsAccepted) {
    CQVGenericControllerEmulator emulator{qvstream()};
    EXPECT_EQ(emulator.GetControllerName(), u"Base Controller");
    using namespace QVSYSTEMLIBLib;
    for (const auto& [deviceClass, type] :
         {std::pair{qvDevClassDetector, qvDevTypeMCD}, std::pair{qvDevClassMono, qvDevTypeMono},
          std::pair{qvDevClassAccessory, qvDevTypeFW}}) {
        auto device = makeObject<qvhardware_testing::FakeSystemDevice>(deviceClass, type);
        try {
            emulator.AddControlledDevice(device.get());
            ADD_FAILURE() << "device type " << type << " was accepted";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_FAIL);
            EXPECT_NE(std::u16string(error.Description()).find(u"Invalid Controller"),
                      std::u16string::npos);
        }
    }
    EXPECT_EQ(emulator.ControlledDeviceCount(), 0u);
}

TEST(GenericEmulatorTest, AbortIsNotImplementedAndSetsNothing) {
    CQVGenericControllerEmulator emulator{qvstream()};
    EXPECT_EQ(emulator.Abort(), E_NOTIMPL);
    bool abort = true, terminate = true;
    emulator.GetAbortFlags(&abort, &terminate);
    EXPECT_FALSE(abort);
    EXPECT_FALSE(terminate);
}

// Regression: the four diagnostic events had system-wide names, so one
// controller's abort ended every other controller's tests.
TEST(GenericEmulatorTest, OneControllersAbortLeavesAnotherRunning) {
    QuickEmulator first{qvstream()};
    QuickEmulator second{qvstream()};
    EventLog log(second);
    first.InitializeDiagnostics(nullptr);
    second.InitializeDiagnostics(nullptr);
    first.Abort();
    second.StartTest(1, 2);
    expectProgressRun(log.waitForCompletions(1), 0);
}

// The worker runs a test's command steps under the command lock, so they
// never interleave with a device's command: while the test runs, another
// thread cannot take the lock.
TEST(GenericEmulatorTest, WorkerWaitsForTheCommandLock) {
    class ProbingEmulator : public QuickEmulator {
    public:
        using QuickEmulator::QuickEmulator;
        ~ProbingEmulator() override { StopDiagnosticWorker(); }
        HRESULT RunTest(int32_t board, int32_t test) override {
            std::thread other([this] {
                if (CommandLock().try_lock()) {
                    lockFree = true;
                    CommandLock().unlock();
                }
            });
            other.join();
            return QuickEmulator::RunTest(board, test);
        }
        std::atomic<bool> lockFree{false};
    };
    ProbingEmulator emulator{qvstream()};
    std::recursive_mutex interfaceLock;
    emulator.SetCommandLock(&interfaceLock);
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(1, 2);
    expectProgressRun(log.waitForCompletions(1), 0);
    EXPECT_FALSE(emulator.lockFree) << "the test ran without the command lock";
}

// Regression: the destructor left the worker running on a dead object.
TEST(GenericEmulatorTest, DestructionStopsTheWorkerWithTestsQueued) {
    class HeldEmulator : public CQVGenericControllerEmulator {
    public:
        using CQVGenericControllerEmulator::CQVGenericControllerEmulator;
        ~HeldEmulator() override { StopDiagnosticWorker(); }
        // The first pause says the test is under way; none waits.
        void Pause(int32_t) override {
            std::lock_guard lock(m);
            started = true;
            cv.notify_all();
        }
        void waitUntilStarted() {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return started; });
        }
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
    };
    for (int round = 0; round < 3; ++round) {
        HeldEmulator emulator{qvstream()};
        emulator.InitializeDiagnostics(nullptr);
        for (int i = 0; i < 3; ++i) emulator.StartTest(1, 2);
        emulator.waitUntilStarted();
    }
    SUCCEED();
}

namespace {

// The emulator whose tests stand in their first pause until released, with
// an abort that queues its request for the worker.
class AckEmulator : public CQVGenericControllerEmulator {
public:
    using CQVGenericControllerEmulator::CQVGenericControllerEmulator;
    ~AckEmulator() override {
        release();
        StopDiagnosticWorker();
    }
    // The limit only guards against a hang.
    HRESULT Abort() override { return QueueAbortRequest(std::chrono::seconds(30)); }
    void Pause(int32_t) override {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return !hold; });
    }
    void release() {
        std::lock_guard lock(m);
        hold = false;
        cv.notify_all();
    }
    // An abort that does not wait: with the worker held in a test, it is
    // not acknowledged.
    HRESULT AbortGivingUp() { return QueueAbortRequest(std::chrono::milliseconds(0)); }

private:
    std::mutex m;
    std::condition_variable cv;
    bool hold = true;
};

size_t completionsIn(const std::vector<Event>& events) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const Event& e) {
        return e.kind == QVDiagnosticEvent::TestComplete;
    }));
}

}  // namespace

// Regression: an abort that queued a request for the worker waited for an
// acknowledgement that never came.
TEST(GenericEmulatorTest, QueuedAbortIsAcknowledgedWithinItsLimit) {
    AckEmulator emulator{qvstream()};
    EventLog log(emulator);
    EXPECT_EQ(emulator.Abort(), S_OK);  // no worker: nothing to wait for
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(1, 2);
    emulator.StartTest(1, 2);
    // The first test is stuck in its pause: the abort gives up after its limit.
    log.waitForEvents(4);
    EXPECT_EQ(emulator.AbortGivingUp(), kQVAbortNotAcknowledged);
    // Once the test goes on, an abort is taken and acknowledged: its answer
    // is the worker's acknowledgement of this very request.
    emulator.release();
    EXPECT_EQ(emulator.Abort(), S_OK);
    // Only the first test ran; the queued second one was dropped.
    emulator.StartTest(1, 2);
    const auto events = log.waitForCompletions(2);
    EXPECT_EQ(events.size(), 38u);
}

// An abort the worker takes only after its caller gave up drops the tests
// queued before it, not one started after the caller was told.
TEST(GenericEmulatorTest, AnAbortTakenLateSparesTheTestsStartedAfterIt) {
    AckEmulator emulator{qvstream()};
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(1, 2);
    emulator.StartTest(1, 2);
    log.waitForEvents(4);
    ASSERT_EQ(emulator.AbortGivingUp(), kQVAbortNotAcknowledged);
    emulator.StartTest(1, 2);
    emulator.release();
    // The first test and the one started after the abort complete; the one
    // queued before the abort is dropped.
    log.waitForCompletions(2);
    ASSERT_TRUE(emulator.WaitForTestEnd(std::chrono::seconds(30)));
    EXPECT_TRUE(emulator.IsTestQueueEmpty());
    EXPECT_EQ(completionsIn(log.snapshot()), 2u);
}

class FirmwareTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    // Opens serial port 5 on the instrument and has the stream read it with
    // the timeout; the port stays open for the rest of the test.
    void Connect(kestrola::hw::testing::SerialInstrument& instrument, qvstream& stream,
                 int32_t timeoutMs) {
        kestrola::hw::testing::mapSerialPort(5, instrument.devicePath());
        port = makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port->Create(Variant(u"S:5,19200")), S_OK);
        stream.SetCommInterface(port.get());
        stream.SetTimeout(Variant(timeoutMs));
    }
    decltype(makeObject<kestrola::hw::CICommunications>()) port;
};

TEST_F(FirmwareTest, ReplyGivesTextAndLeadingNumber) {
    using namespace kestrola::hw::testing;
    for (const auto& [reply, number] :
         std::vector<std::pair<std::string, double>>{{"VER 2.05", 2.05},
                                                     {"none", 0.0},
                                                     {"REV 3.5E2 build 2", 350.0},
                                                     // The digit is sought in the first 100 characters.
                                                     {std::string(99, 'v') + "1.5", 1.5},
                                                     {std::string(100, 'v') + "1.5", 0.0}}) {
        SerialInstrument instrument({answer("z", "o" + reply + "\r")});
        qvstream stream;
        ASSERT_NO_FATAL_FAILURE(Connect(instrument, stream, 2000));
        CQVControllerBase base(stream);
        auto in = makeObject<CQVParameterList>();
        auto out = makeObject<CQVParameterList>();
        EXPECT_EQ(base.ExecuteCommandExLocal(qv_std_get_firmware_version, in.get(), out.get()),
                  S_OK);
        // The text as the stream reads it, terminator included.
        const std::u16string wide = std::u16string(reply.begin(), reply.end()) + u"\r";
        EXPECT_EQ(base.GetFirmwareVersionText(), wide);
        EXPECT_EQ(base.GetFirmwareVersion(), number);
        EXPECT_EQ(textOf(get(*out, qv_pid_firmware_version)), wide);
    }
}

// A query whose "z" cannot be sent (no port behind the stream) is answered
// from whatever the stream then offers: an empty text and the number 0.0.
TEST(ControllerBaseTest, AFirmwareQueryThatCannotBeSentStillEnds) {
    CQVControllerBase base{qvstream()};
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    EXPECT_NE(base.CQVControllerBase::SendCommandEx(qv_std_get_firmware_version, in.get()), S_OK);
    EXPECT_EQ(base.ExecuteCommandExLocal(qv_std_get_firmware_version, in.get(), out.get()), S_OK);
    EXPECT_EQ(base.GetFirmwareVersionText(), u"");
    EXPECT_EQ(base.GetFirmwareVersion(), 0.0);
    EXPECT_EQ(get(*out, qv_pid_firmware_version).vt, VT_BSTR);
}

// Without an answer list the firmware reply is still read and kept, so it is
// not left in the stream for the next command.
TEST_F(FirmwareTest, WithoutAnAnswerListTheReplyIsStillReadAndKept) {
    using namespace kestrola::hw::testing;
    SerialInstrument instrument({answer("z", "oVER 2.05\r")});
    qvstream stream;
    ASSERT_NO_FATAL_FAILURE(Connect(instrument, stream, 2000));
    CQVControllerBase base(stream);
    auto in = makeObject<CQVParameterList>();
    EXPECT_EQ(base.ExecuteCommandExLocal(qv_std_get_firmware_version, in.get(), nullptr), S_OK);
    EXPECT_EQ(base.GetFirmwareVersionText(), u"VER 2.05\r");
    EXPECT_EQ(base.GetFirmwareVersion(), 2.05);
    // The next query reads its own reply.
    auto out = makeObject<CQVParameterList>();
    EXPECT_EQ(base.ExecuteCommandExLocal(qv_std_get_firmware_version, in.get(), out.get()), S_OK);
    EXPECT_EQ(textOf(get(*out, qv_pid_firmware_version)), u"VER 2.05\r");
    EXPECT_EQ(instrument.received(), "zz");
}

// An instrument that never answers the query leaves an empty version text
// and the number 0.0, and the command still ends.
TEST_F(FirmwareTest, ASilentInstrumentLeavesAnEmptyVersion) {
    using namespace kestrola::hw::testing;
    SerialInstrument instrument;
    qvstream stream;
    ASSERT_NO_FATAL_FAILURE(Connect(instrument, stream, 100));
    CQVControllerBase base(stream);
    auto in = makeObject<CQVParameterList>();
    auto out = makeObject<CQVParameterList>();
    EXPECT_EQ(base.ExecuteCommandExLocal(qv_std_get_firmware_version, in.get(), out.get()), S_OK);
    EXPECT_EQ(base.GetFirmwareVersionText(), u"");
    EXPECT_EQ(base.GetFirmwareVersion(), 0.0);
    EXPECT_EQ(textOf(get(*out, qv_pid_firmware_version)), u"");
}

}  // namespace

// --- questions to the operator ----------------------------------------------

namespace {

// An operator at the "Operator Input" dialog: answers the modal dialog with
// `modalVerdict`, and the modeless one with `modelessVerdict` once it has
// beeped `beepsBeforeAnswer` times. Records what the dialog showed.
class Operator final : public IQVErrorPrompt {
public:
    int32_t modalVerdict = kQVVerdictPassed;
    int32_t modelessVerdict = kQVVerdictPassed;
    int beepsBeforeAnswer = 0;

    int32_t Ask(const QVPromptRequest&) override { return IDOK; }
    int32_t AskOperator(const QVOperatorInputRequest& request) override {
        std::lock_guard guard(m_);
        shown.push_back(request);
        return modalVerdict;
    }
    void ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override {
        std::lock_guard guard(m_);
        shown.push_back(request);
        shownIds.push_back(id);
        answer_ = std::move(answer);
        if (beeps >= beepsBeforeAnswer) answer_(modelessVerdict);
    }
    void HideOperatorInput(uint64_t id) override {
        std::lock_guard guard(m_);
        hidden.push_back(id);
    }
    void Beep(uint32_t hertz, uint32_t ms) override {
        {
            std::lock_guard guard(m_);
            EXPECT_EQ(hertz, 1000u);
            EXPECT_EQ(ms, 500u);
            ++beeps;
        }
        beeped_.notify_all();
    }
    // Waits (with a limit that only catches a hang) for `count` beeps.
    bool waitForBeeps(int count) {
        std::unique_lock guard(m_);
        return beeped_.wait_for(guard, std::chrono::seconds(30), [&] { return beeps >= count; });
    }
    // The verdict, late (the dialog may be gone by then).
    void answerNow(int32_t verdict) {
        std::function<void(int32_t)> answer;
        {
            std::lock_guard guard(m_);
            answer = answer_;
        }
        if (answer) answer(verdict);
    }

    std::mutex m_;
    std::vector<QVOperatorInputRequest> shown;
    std::vector<uint64_t> shownIds, hidden;
    int beeps = 0;

private:
    std::function<void(int32_t)> answer_;
    std::condition_variable beeped_;
};

struct PromptScope {
    explicit PromptScope(IQVErrorPrompt* prompt) { QVSetErrorPrompt(prompt); }
    ~PromptScope() { QVSetErrorPrompt(nullptr); }
};

std::vector<std::u16string> statusTexts(const std::vector<Event>& events) {
    std::vector<std::u16string> texts;
    for (const auto& e : events) texts.push_back(e.text);
    return texts;
}

}  // namespace

TEST(GenericEmulatorTest, BeepingTestFailsUnattended) {
    QVHeadlessErrorPrompt().ClearLog();
    QuickEmulator emulator{qvstream()};
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(1, 1);
    const auto events = log.waitForCompletions(1);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].text, u"Beeping Test  \tBeeping Test Starting");
    EXPECT_EQ(events[2].text, u"Beeping Test  \tFailed");
    EXPECT_EQ(events[3].text.rfind(u"Failed", 0), 0u);
    EXPECT_EQ(events[3].status, 0);
    const auto asked = QVHeadlessErrorPrompt().OperatorQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].board, u"Modeless Operation Test");
    EXPECT_EQ(asked[0].test, u"Beeping Test");
    EXPECT_FALSE(asked[0].redoEnabled);
    EXPECT_TRUE(asked[0].buttonsEnabled);
}

TEST(GenericEmulatorTest, BeepingTestBeepsUntilTheOperatorAnswers) {
    Operator op;
    op.beepsBeforeAnswer = 11;
    PromptScope scope(&op);
    QuickEmulator emulator{qvstream()};
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(1, 1);
    const auto events = log.waitForCompletions(1);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].text, u"Beeping Test  \tPassed");
    EXPECT_EQ(events[3].status, 1);

    std::lock_guard guard(op.m_);
    EXPECT_EQ(op.beeps, 11);
    // Shown once, then brought to the top before and refreshed after each beep.
    ASSERT_EQ(op.shown.size(), 1u + 2 * 11);
    auto afterBeep = [&](int n) { return op.shown[2 * n].instruction; };
    EXPECT_EQ(afterBeep(6), u"Beeping Test Starting");
    EXPECT_EQ(afterBeep(7), u"PLEASE Make it stop!");
    EXPECT_EQ(afterBeep(10), u"PLEASE Make it stop!");
    EXPECT_EQ(afterBeep(11), u"PLEASE Make it stop! NOW ");
    // One dialog throughout.
    for (uint64_t id : op.shownIds) EXPECT_EQ(id, op.shownIds.front());
}

// The operator never answers and the controller goes (the program closes):
// the beeping ends as failed instead of holding the worker, and with it the
// controller's destruction, for ever.
TEST(GenericEmulatorTest, BeepingTestEndsWhenItsControllerGoesUnanswered) {
    // On the heap: a failed run leaves them to the still beeping worker.
    auto* op = new Operator;
    op->beepsBeforeAnswer = std::numeric_limits<int>::max();
    QVSetErrorPrompt(op);
    // Three beeps go at once; the fourth pause lasts until the controller
    // starts to go, and every pause after it is over at once.
    class SteadyEmulator : public QuickEmulator {
    public:
        using QuickEmulator::QuickEmulator;
        ~SteadyEmulator() override {
            {
                std::lock_guard guard(m_);
                going_ = true;
            }
            changed_.notify_all();
            StopDiagnosticWorker();
        }
        void Pause(int32_t) override {
            std::unique_lock guard(m_);
            if (++pauses_ <= 3) return;
            changed_.wait(guard, [&] { return going_; });
        }

    private:
        std::mutex m_;
        std::condition_variable changed_;
        int pauses_ = 0;
        bool going_ = false;
    };
    auto* emulator = new SteadyEmulator(qvstream());
    auto* log = new EventLog(*emulator);
    emulator->InitializeDiagnostics(nullptr);
    emulator->StartTest(1, 1);
    ASSERT_TRUE(op->waitForBeeps(3));
    struct Gone {
        std::mutex m;
        std::condition_variable changed;
        bool gone = false;
    };
    auto gone = std::make_shared<Gone>();
    std::thread destroy([emulator, gone] {
        delete emulator;
        {
            std::lock_guard guard(gone->m);
            gone->gone = true;
        }
        gone->changed.notify_all();
    });
    bool ended = false;
    {
        // The limit only catches the hang this test is about.
        std::unique_lock guard(gone->m);
        ended = gone->changed.wait_for(guard, std::chrono::seconds(30), [&] { return gone->gone; });
    }
    if (!ended) {
        destroy.detach();
        FAIL() << "the controller's destruction waited for an answer that never came";
    }
    destroy.join();
    QVSetErrorPrompt(nullptr);
    const auto events = log->snapshot();
    delete log;
    delete op;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].text, u"Beeping Test  \tBeeping Test Starting");
    EXPECT_EQ(events[2].text, u"Beeping Test  \tFailed");
}

TEST(GenericEmulatorTest, ModalDialogTestFollowsTheVerdict) {
    const struct {
        int32_t verdict;
        const char16_t* text;
        int32_t status;
    } cases[] = {
        {kQVVerdictPassed, u"Passed Test In Modal Dlg", 1},
        {kQVVerdictFailed, u"Failed Test In Modal Dlg", 0},
        {kQVVerdictNone, u"Unknown Result In Modal Dlg", 0},  // "Redo Test"
    };
    for (const auto& c : cases) {
        Operator op;
        op.modalVerdict = c.verdict;
        PromptScope scope(&op);
        QuickEmulator emulator{qvstream()};
        EventLog log(emulator);
        emulator.InitializeDiagnostics(nullptr);
        emulator.StartTest(2, 3);
        const auto events = log.waitForCompletions(1);
        ASSERT_EQ(events.size(), 3u) << c.verdict;
        EXPECT_EQ(events[1].text, c.text);
        EXPECT_EQ(events[2].status, c.status);
        std::lock_guard guard(op.m_);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].board, u"Test #3 With Modal Dialog Feedback from User");
        EXPECT_EQ(op.shown[0].test, u"Detailed Test #3 Description");
        EXPECT_EQ(op.shown[0].instruction, u"Dialogs Stats Log");
    }
    // Unattended, the modal question is answered "Failed".
    QuickEmulator emulator{qvstream()};
    EventLog log(emulator);
    emulator.InitializeDiagnostics(nullptr);
    emulator.StartTest(2, 3);
    EXPECT_EQ(statusTexts(log.waitForCompletions(1))[1], u"Failed Test In Modal Dlg");
}

// The weekday test's two questions and what each answer reports.
TEST(GenericEmulatorTest, WeekdayTestFollowsTheTwoAnswers) {
    struct Answers : IQVErrorPrompt {
        std::vector<int32_t> answers;
        std::vector<QVPromptRequest> asked;
        int32_t Ask(const QVPromptRequest& request) override {
            asked.push_back(request);
            return asked.size() <= answers.size() ? answers[asked.size() - 1] : IDNO;
        }
    };
    const struct {
        std::vector<int32_t> answers;
        std::vector<std::u16string> reports;  // after the two intro lines
        int32_t status;
    } cases[] = {
        {{IDYES, IDYES}, {u"IT'S FRIDAY!!!", u"No Fun For You! >:-|"}, 0},
        {{IDYES, IDNO}, {u"IT'S FRIDAY!!!", u"Have a nice weekend :-) "}, 1},
        {{IDNO}, {u"it's not friday yet... back to work :-( "}, 0},
    };
    for (const auto& c : cases) {
        Answers prompt;
        prompt.answers = c.answers;
        QVSetErrorPrompt(&prompt);
        QuickEmulator emulator{qvstream()};
        EventLog log(emulator);
        emulator.InitializeDiagnostics(nullptr);
        emulator.StartTest(2, 4);
        const auto events = log.waitForCompletions(1);
        QVSetErrorPrompt(nullptr);
        const auto texts = statusTexts(events);
        ASSERT_EQ(texts.size(), 3 + c.reports.size() + 1) << c.status;
        EXPECT_EQ(texts[1], u"Doing Test #4 - Only Passes on Friday :) ");
        EXPECT_EQ(std::vector<std::u16string>(texts.begin() + 3, texts.end() - 1), c.reports);
        EXPECT_EQ(events.back().kind, QVDiagnosticEvent::TestComplete);
        EXPECT_EQ(events.back().status, c.status);
        ASSERT_EQ(prompt.asked.size(), c.answers.size());
        EXPECT_EQ(prompt.asked[0].text, u"Is it Friday?");
        EXPECT_EQ(prompt.asked[0].caption, u"WEEKEND CHECK");
        EXPECT_EQ(prompt.asked[0].boxType & 0xF, uint32_t(MB_YESNO));
        if (prompt.asked.size() > 1) {
            EXPECT_EQ(prompt.asked[1].text, u"Are you working this weekend?");
            EXPECT_EQ(prompt.asked[1].caption, u"Fun Check");
        }
    }
}

TEST(OperatorInputDialogTest, ALateAnswerAfterTheDialogIsGoneIsHarmless) {
    Operator op;
    op.beepsBeforeAnswer = 1000;  // never answers by itself
    PromptScope scope(&op);
    uint64_t id = 0;
    {
        COperatorInputDlg dialog;
        dialog.ShowModeless();
        EXPECT_EQ(dialog.GetVerdict(), kQVVerdictNone);
        op.answerNow(kQVVerdictPassed);
        EXPECT_EQ(dialog.GetVerdict(), kQVVerdictPassed);
        id = op.shownIds.at(0);
    }
    ASSERT_EQ(op.hidden.size(), 1u);
    EXPECT_EQ(op.hidden[0], id);
    op.answerNow(kQVVerdictFailed);
}
