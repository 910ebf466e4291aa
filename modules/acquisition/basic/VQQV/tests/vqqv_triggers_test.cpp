// VQQV's trigger input and output on the real CCD component, whose persona
// lists one input line (events Start, Each frame and End, nine signal
// types on Each frame) and one output line (Shutter A, Busy, shutter B).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "modules/acquisition/basic/VQQV/tests/vqqv_persona.h"
#include "modules/acquisition/testing/widget_recorder.h"

namespace {

using ccd_component_testing::PersonaChoice;
using ccd_component_testing::PersonaTriggerLine;
using vqqv_testing::VqqvPersona;

class VqqvTriggers : public VqqvPersona {
protected:
    VqqvTriggers() {
        std::vector<PersonaChoice> nine;
        for (int32_t i = 0; i < 9; ++i)
            nine.push_back({100 + i, u"Signal " + std::u16string(1, u'A' + i), u""});
        persona.inputTriggers = {
            {0,
             u"Input",
             {{1, u"Start", {{50, u"Rising", u""}}}, {7, u"Each frame", nine}, {3, u"End", {}}}}};
        persona.outputTriggers = {
            {2,
             u"Output",
             {{10, u"Shutter A", {{20, u"High", u""}}},
              {11, u"Busy", {{21, u"High", u""}}},
              {12, u"shutter B", {{30, u"Pulse", u""}, {31, u"Level", u""}}}}}};
    }
    int32_t Acquire(int32_t extMode) {
        std::vector<int32_t> frame(1024, 0);
        int32_t format = 0;
        CVQParList p("Format", CVQPar::ByPointer(0x1000, &format), "Size", CVQPar(1024), "pData",
                     CVQPar(static_cast<void*>(frame.data())), "AcqExtMode", CVQPar(extMode),
                     "AcqMode", CVQPar(0));
        return w.Call("VQQV", "GetData", &p);
    }
    size_t Count(qvStdCmdSet command) { return factory->Controller().CountOf(command); }
    int32_t LastInput(qvStdCmdSet command, qvParamId id) {
        const auto last = factory->Controller().Last(command);
        return last && last->inputs.count(id) ? last->inputs.at(id).lVal : -99;
    }
    CVQVar Par() { return w.ModuleParams("VQQV0"); }
};

TEST_F(VqqvTriggers, AnExternallyTriggeredRequestArmsTheEachFrameEventOnceAndAPlainOneDisarms) {
    w.Device("VQQV0")["SuppMode"] |= 4;
    ASSERT_EQ(Acquire(0x200000), S_OK);
    ASSERT_GE(Count(qv_std_enable_input_trigger), 1u);
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_address_token), 0);
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_event_token), 7)
        << "the event described as Each frame";
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_signal_token), 100)
        << "signal entry 0";
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigSignals"]), 8) << "at most eight signal types";
    EXPECT_EQ(std::string(Par()["TrigSignalName"][7].GetString().c_str()), "Signal H");
    EXPECT_FALSE(Par()["TrigSignalName"][8].Exists());

    const size_t armed = Count(qv_std_enable_input_trigger);
    ASSERT_EQ(Acquire(0x200000), S_OK);
    EXPECT_EQ(Count(qv_std_enable_input_trigger), armed) << "already armed: nothing sent";

    const size_t disarmed = Count(qv_std_disable_all_input_triggers);
    ASSERT_EQ(Acquire(0), S_OK);
    EXPECT_EQ(Count(qv_std_disable_all_input_triggers), disarmed + 1);

    // A chosen signal beyond the list counts as entry 0; a listed one is used.
    Par()["TrigSignal"] = 9;
    ASSERT_EQ(Acquire(0x200000), S_OK);
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_signal_token), 100);
    ASSERT_EQ(Acquire(0), S_OK);
    Par()["TrigSignal"] = 3;
    ASSERT_EQ(Acquire(0x200000), S_OK);
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_signal_token), 103);
}

TEST_F(VqqvTriggers, WithoutTriggerSupportTheRequestBitArmsNothing) {
    ASSERT_EQ(Acquire(0x200000), S_OK);
    EXPECT_EQ(Count(qv_std_enable_input_trigger), 0u);
}

TEST_F(VqqvTriggers,
       TheInitialisationListsTheOutputEventsAndPreparesTheLastShutterEventWithoutEnablingIt) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigOutEvents"]), 3);
    EXPECT_EQ(std::string(Par()["TrigOutEventName"][1].GetString().c_str()), "Busy");
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigOutEvent"]), 2)
        << "the last event that mentions a shutter";
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigOutSignal"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigOutSignals"]), 2) << "the signal types of shutter B";
    EXPECT_EQ(std::string(Par()["TrigOutSignalName"][1].GetString().c_str()), "Level");
    EXPECT_EQ(Count(qv_std_enable_output_trigger), 0u);
}

// The descriptions are kept as the narrow texts the pages show, in the
// 1252 code page: a character of that page as its one byte, one outside it
// as '?'.
TEST_F(VqqvTriggers, TheTriggerDescriptionsAreStoredInTheNarrowCodePage) {
    persona.outputTriggers[0].events[1].name = u"Busy \u00b5s";
    persona.outputTriggers[0].events[2].signals[1].shortText = u"Level \u03a9";
    persona.inputTriggers[0].events[1].signals[0].shortText = u"Front mont\u00e9e";
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    EXPECT_EQ(std::string(Par()["TrigOutEventName"][1].GetString().c_str()), "Busy \xB5s");
    EXPECT_EQ(std::string(Par()["TrigOutSignalName"][1].GetString().c_str()), "Level ?");
    w.Device("VQQV0")["SuppMode"] |= 4;
    ASSERT_EQ(Acquire(0x200000), S_OK);
    EXPECT_EQ(std::string(Par()["TrigSignalName"][0].GetString().c_str()), "Front mont\xE9" "e");
}

// In service mode every pass of the page applies the output choice: the one
// prepared by the initialisation enables nothing, another signal of the
// chosen event enables the output once with it, and the next pass with the
// same choice again enables nothing.
TEST_F(VqqvTriggers, TheServicePageEnablesTheOutputOnlyForAChangedChoice) {
    w.Data()["Info"]["Modules"] = 2;  // service mode
    const auto pass = [&] {
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                                 static_cast<int32_t>(GetHash("VQQV0")));
    };
    // Before the component is opened there is nothing to apply: the page
    // writes no choice and enables nothing.
    pass();
    EXPECT_FALSE(Par()["TrigOutEvent"].Exists());
    EXPECT_FALSE(Par()["TrigOutSignals"].Exists());
    EXPECT_EQ(Count(qv_std_enable_output_trigger), 0u);
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    pass();
    EXPECT_EQ(Count(qv_std_enable_output_trigger), 0u) << "the prepared choice";
    Par()["TrigOut"] = 1;
    Par()["TrigOutSignal"] = 1;
    pass();
    ASSERT_EQ(Count(qv_std_enable_output_trigger), 1u);
    EXPECT_EQ(LastInput(qv_std_enable_output_trigger, qv_pid_trig_address_token), 2);
    EXPECT_EQ(LastInput(qv_std_enable_output_trigger, qv_pid_trig_event_token), 12);
    EXPECT_EQ(LastInput(qv_std_enable_output_trigger, qv_pid_trig_signal_token), 31);
    pass();
    EXPECT_EQ(Count(qv_std_enable_output_trigger), 1u) << "unchanged";
    Par()["TrigOutEvent"] = 1;  // Busy, whose one signal is entry 0
    Par()["TrigOutSignal"] = 0;
    pass();
    ASSERT_EQ(Count(qv_std_enable_output_trigger), 2u);
    EXPECT_EQ(LastInput(qv_std_enable_output_trigger, qv_pid_trig_event_token), 11);
    EXPECT_EQ(LastInput(qv_std_enable_output_trigger, qv_pid_trig_signal_token), 21);
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigOutSignals"]), 1);
}

// The input event is the first one whose description holds "Each" or
// "each", exactly so written; without one it is 2, whether or not the
// component lists an event 2. The lists are read at the first arming only:
// an arm after a disarm enables again from the lists as they stand.
struct InputEventCase {
    std::vector<std::pair<int32_t, std::u16string>> events;
    int32_t event;
};

class VqqvInputEvent : public VqqvTriggers, public ::testing::WithParamInterface<InputEventCase> {
protected:
    VqqvInputEvent() {
        std::vector<ccd_component_testing::PersonaTriggerEvent> events;
        for (const auto& [token, name] : GetParam().events)
            events.push_back({token, name, {{40 + token, u"High", u""}}});
        persona.inputTriggers = {{0, u"Input", events}};
    }
};

TEST_P(VqqvInputEvent, TheEachEventIsArmedAndTheListsAreReadOnce) {
    w.Device("VQQV0")["SuppMode"] |= 4;
    ASSERT_EQ(Acquire(0x200000), S_OK);
    ASSERT_GE(Count(qv_std_enable_input_trigger), 1u);
    const int32_t event = GetParam().event;
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_event_token), event);
    // The signal types of the chosen event; an event the component does not
    // list gives no list and the signal value 0.
    const bool listed = std::any_of(GetParam().events.begin(), GetParam().events.end(),
                                    [&](const auto& e) { return e.first == event; });
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_signal_token),
              listed ? 40 + event : 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["TrigSignals"]), listed ? 1 : 0);

    // A list changed between armings stays as it is: the lists are not read again.
    ASSERT_EQ(Acquire(0), S_OK);
    Par()["TrigSignals"] = 1;
    Par()["TrigSignalItem"][0] = 77;
    ASSERT_EQ(Acquire(0x200000), S_OK);
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_event_token), event);
    EXPECT_EQ(LastInput(qv_std_enable_input_trigger, qv_pid_trig_signal_token), 77);
}

INSTANTIATE_TEST_SUITE_P(
    Events, VqqvInputEvent,
    ::testing::Values(InputEventCase{{{1, u"Start"}, {5, u"Frame"}, {3, u"End"}}, 2},
                      InputEventCase{{{1, u"Start"}, {2, u"Frame"}, {3, u"End"}}, 2},
                      InputEventCase{{{1, u"Start"}, {5, u"On each frame"}, {6, u"Each scan"}},
                                     5},
                      InputEventCase{{{1, u"EACH frame"}, {6, u"Every frame"}}, 2}));

}  // namespace
