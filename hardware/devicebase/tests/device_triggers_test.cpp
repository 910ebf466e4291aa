// Hardware trigger lines: the model a device learns from its controller,
// its enumeration, and enabling and disabling with the input-armed flag.

#include <gtest/gtest.h>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/support/qv_status.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using kestrola::com::BStr;

// A controller's trigger lines, answered by the enumeration commands the
// way a controller walks its own model.
struct Line {
    // Tokens here must be zero or more, because -1 in a reply marks the end of a list.
    int32_t address;
    std::u16string name;
    // Each pair is the token and its display name, served in this order.
    std::vector<std::pair<int32_t, std::u16string>> events;
    std::vector<std::pair<int32_t, std::u16string>> signals;  // the same for every event
};

// Installs a handler that plays the controller's side of the first/next dialogue. The lists are
// captured by value, so the handler stays usable after the caller's arguments are gone. It keeps
// separate positions for inputs and outputs, so walking one direction does not disturb the other.
void ServeLines(StandInController& controller, std::vector<Line> inputs,
                std::vector<Line> outputs) {
    // Positions in the three nested lists. A "first" command sets its own position to 0 and a
    // "next" command adds one; neither touches the other two positions.
    struct Cursor {
        size_t line = 0, event = 0, signal = 0;
    };
    // The positions sit behind a shared pointer because a lambda's by-value captures are const in
    // its body and would be duplicated with each copy of the handler. The first cursor serves
    // inputs, the second outputs.
    auto state = std::make_shared<std::pair<Cursor, Cursor>>();
    controller.SetHandler([inputs, outputs, state](qvStdCmdSet command, const Values& in,
                                                   Values& out) -> HRESULT {
        // The range test and the step computed below rely on the six commands of a direction
        // having consecutive values, in the order first and next line, first and next event, first
        // and next signal.
        const bool input = command >= qv_std_get_first_supported_input_trigger &&
                           command <= qv_std_get_next_supported_input_trigger_signal;
        const bool output = command >= qv_std_get_first_supported_output_trigger &&
                            command <= qv_std_get_next_supported_output_trigger_signal;
        // Commands outside both ranges are not part of the enumeration and get no output values.
        if (!input && !output) return S_FALSE;
        const std::vector<Line>& lines = input ? inputs : outputs;
        Cursor& cursor = input ? state->first : state->second;
        // Gives 0 to 5: an even step starts a list and an odd step continues it. For example, the
        // "next event" command is step 3.
        const int step = command - (input ? qv_std_get_first_supported_input_trigger
                                          : qv_std_get_first_supported_output_trigger);
        // Finds the line by the address in the request, not by the line cursor, so events and
        // signals depend on what the device sends. A missing or unknown address gives null, which
        // the cases below answer as an empty list.
        const auto lineOf = [&]() -> const Line* {
            const auto it = in.find(qv_pid_trig_address_token);
            for (const Line& l : lines)
                if (it != in.end() && l.address == it->second.lVal) return &l;
            return nullptr;
        };
        switch (step) {
            case 0:
            case 1:
                // With two lines, step 0 serves index 0, the first step 1 serves index 1, and the
                // second step 1 reaches index 2, which is past the end and yields the -1 reply.
                cursor.line = step == 0 ? 0 : cursor.line + 1;
                if (cursor.line < lines.size()) {
                    out[qv_pid_trig_address_token] = Variant(lines[cursor.line].address);
                    out[qv_pid_trig_address_string] = Variant(lines[cursor.line].name);
                } else {
                    // The end of a list is a successful reply with token -1 and a filler name, not
                    // an error status.
                    out[qv_pid_trig_address_token] = Variant(int32_t{-1});
                    out[qv_pid_trig_address_string] = Variant(u"No Trigger");
                }
                return S_OK;
            case 2:
            case 3: {
                const Line* line = lineOf();
                cursor.event = step == 2 ? 0 : cursor.event + 1;
                if (line && cursor.event < line->events.size()) {
                    out[qv_pid_trig_event_token] = Variant(line->events[cursor.event].first);
                    out[qv_pid_trig_event_string] = Variant(line->events[cursor.event].second);
                } else {
                    out[qv_pid_trig_event_token] = Variant(int32_t{-1});
                    out[qv_pid_trig_event_string] = Variant(u"No Trigger Event");
                }
                return S_OK;
            }
            // Steps 4 and 5. The requested event is not looked at, since a line offers the same
            // signals for all its events.
            default: {
                const Line* line = lineOf();
                cursor.signal = step == 4 ? 0 : cursor.signal + 1;
                if (line && cursor.signal < line->signals.size()) {
                    out[qv_pid_trig_signal_token] = Variant(line->signals[cursor.signal].first);
                    out[qv_pid_trig_signal_string] = Variant(line->signals[cursor.signal].second);
                } else {
                    out[qv_pid_trig_signal_token] = Variant(int32_t{-1});
                    out[qv_pid_trig_signal_string] = Variant(u"No Trigger Signal");
                }
                return S_OK;
            }
        }
    });
}

class TriggersTest : public ::testing::Test {
protected:
    // The connection has to be open before the lists are built: an unconnected device builds empty
    // lists and still returns S_OK. The function returns void because the ASSERT macros require
    // it.
    void ConnectWithLines() {
        ASSERT_EQ(device->OpenCommunications(), S_OK);
        // Input addresses 0 and 2 leave a gap and the output uses 9, so an address mistaken for an
        // index or for the other direction shows up. The inputs give 2 events times 2 signals on
        // the first line plus 1 times 1 on the second, five combinations in all.
        ServeLines(world.Controller(),
                   {{0,
                     u"CCD In 1",
                     {{0, u"On Start"}, {4, u"Per Acquisition"}},
                     {{0, u"TTL High"}, {1, u"TTL Low"}}},
                    {2, u"CCD In 3", {{1, u"On End"}}, {{0, u"TTL High"}}}},
                   {{9, u"CCD Out 1", {{8, u"On Shutter"}}, {{1, u"TTL Low"}}}});
        ASSERT_EQ(device->BuildInputTriggerList(), S_OK);
        ASSERT_EQ(device->BuildOutputTriggerList(), S_OK);
    }
    // Everything the input enumeration offers, as "address:name/event:name/signal:name".
    std::vector<std::u16string> InputModel() {
        std::vector<std::u16string> model;
        // Starting at -1 means that a call which fails without writing the address leaves the loop
        // unentered. The event and signal loops start the same way.
        int32_t address = -1;
        BStr name;
        device->GetFirstSupportedInputTriggerAddress(&address, name.put());
        for (; address >= 0; device->GetNextSupportedInputTriggerAddress(&address, name.put())) {
            // Adding to the character 0 gives one digit, so this text form suits tokens 0 to 9
            // only.
            const std::u16string line =
                std::u16string(1, char16_t(u'0' + address)) + u":" + name.str();
            int32_t event = -1;
            BStr eventName;
            device->GetFirstSupportedInputTriggerEvent(address, &event, eventName.put());
            for (; event >= 0;
                 device->GetNextSupportedInputTriggerEvent(address, &event, eventName.put())) {
                int32_t signal = -1;
                BStr signalName;
                device->GetFirstSupportedInputTriggerSignalType(address, event, &signal,
                                                                signalName.put());
                // A row is added only at this innermost level, so a line without events, or an
                // event without signals, leaves no trace in the result.
                for (; signal >= 0; device->GetNextSupportedInputTriggerSignalType(
                         address, event, &signal, signalName.put()))
                    model.push_back(line + u"/" + std::u16string(1, char16_t(u'0' + event)) + u":" +
                                    eventName.str() + u"/" +
                                    std::u16string(1, char16_t(u'0' + signal)) + u":" +
                                    signalName.str());
            }
        }
        return model;
    }

    DeviceWorld world;
    DeviceHarness<TestDevice> harness;
    // Borrowed from the harness, which must be declared first because member initializers run in
    // declaration order.
    TestDevice* device = harness.engine.get();
};

TEST_F(TriggersTest, WithoutControllerThereAreNoLinesAndNoCurrentLine) {
    // The outputs start at 0, a valid token, so that reading -1 afterwards proves the call wrote
    // it.
    int32_t address = 0, event = 0, signal = 0;
    BStr text;
    ASSERT_EQ(device->GetFirstSupportedInputTriggerAddress(&address, text.put()), S_OK);
    EXPECT_EQ(address, -1);
    EXPECT_EQ(text, u"No Input Triggers");
    EXPECT_EQ(device->GetFirstSupportedInputTriggerEvent(0, &event, text.put()), E_INVALIDARG);
    ASSERT_EQ(device->GetFirstSupportedOutputTriggerAddress(&address, text.put()), S_OK);
    EXPECT_EQ(text, u"No output Triggers");
    EXPECT_EQ(device->GetFirstSupportedInputTriggerAddress(nullptr, text.put()), E_POINTER);
    EXPECT_EQ(device->GetFirstSupportedInputTriggerSignalType(0, 0, &signal, nullptr), E_POINTER);
    EXPECT_EQ(device->BuildInputTriggerList(), S_OK);
    // The model still changes; nothing is sent and the flag stays.
    EXPECT_EQ(device->EnableInputTrigger(0, 0, 0), S_OK);
    EXPECT_FALSE(device->IsInputTriggerArmed());
}

TEST_F(TriggersTest, TheControllersLinesEventsAndSignalsAreEnumeratedAsAModel) {
    ConnectWithLines();
    EXPECT_EQ(InputModel(),
              (std::vector<std::u16string>{
                  u"0:CCD In 1/0:On Start/0:TTL High", u"0:CCD In 1/0:On Start/1:TTL Low",
                  u"0:CCD In 1/4:Per Acquisition/0:TTL High",
                  u"0:CCD In 1/4:Per Acquisition/1:TTL Low", u"2:CCD In 3/1:On End/0:TTL High"}));
    int32_t address = 0, event = 0, signal = 0;
    BStr text;
    // Past the ends the answers say so and keep saying so.
    for (int i = 0; i < 2; ++i) {
        // InputModel has already walked past the last line, so both calls ask beyond the end.
        device->GetNextSupportedInputTriggerAddress(&address, text.put());
        EXPECT_EQ(address, -1);
        EXPECT_EQ(text, u"No Input Triggers");
    }
    EXPECT_EQ(device->GetFirstSupportedInputTriggerSignalType(0, 0, &signal, text.put()), S_OK);
    device->GetNextSupportedInputTriggerSignalType(0, 0, &signal, text.put());
    device->GetNextSupportedInputTriggerSignalType(0, 0, &signal, text.put());
    EXPECT_EQ(signal, -1);
    EXPECT_EQ(text, u"No Signals");
    EXPECT_EQ(device->GetFirstSupportedInputTriggerSignalType(5, 0, &signal, text.put()),
              E_INVALIDARG);
    EXPECT_EQ(signal, -1);
    EXPECT_EQ(text, u"No Trigger");
    EXPECT_EQ(device->GetFirstSupportedInputTriggerSignalType(0, 7, &signal, text.put()),
              E_INVALIDARG);
    EXPECT_EQ(text, u"No Events on Trigger");
    // An address of the other direction is no line here.
    EXPECT_EQ(device->GetFirstSupportedInputTriggerEvent(9, &event, text.put()), E_INVALIDARG);
    ASSERT_EQ(device->GetFirstSupportedOutputTriggerAddress(&address, text.put()), S_OK);
    EXPECT_EQ(address, 9);
    EXPECT_EQ(text, u"CCD Out 1");
    ASSERT_EQ(device->GetFirstSupportedOutputTriggerEvent(9, &event, text.put()), S_OK);
    EXPECT_EQ(event, 8);
    ASSERT_EQ(device->GetNextSupportedOutputTriggerEvent(9, &event, text.put()), S_OK);
    EXPECT_EQ(text, u"No output Events");
}

TEST_F(TriggersTest, RebuildingReplacesLinesAndForgetsTheCurrentOne) {
    ConnectWithLines();
    int32_t address = 0, event = 0;
    BStr text;
    device->GetFirstSupportedInputTriggerAddress(&address, text.put());
    ASSERT_EQ(device->BuildInputTriggerList(), S_OK);
    EXPECT_EQ(device->GetFirstSupportedInputTriggerEvent(0, &event, text.put()), E_INVALIDARG);
    // Five rows, not ten: the second build replaced the first one's lines instead of adding to
    // them. InputModel starts with the first address, which makes a line current again.
    EXPECT_EQ(InputModel().size(), 5u);
}

TEST_F(TriggersTest, AControllerThatRepeatsALineEndsTheList) {
    ASSERT_EQ(device->OpenCommunications(), S_OK);
    world.Controller().Answer(qv_std_get_first_supported_input_trigger,
                              {{qv_pid_trig_address_token, Variant(int32_t{1})},
                               {qv_pid_trig_address_string, Variant(u"Again")}});
    // This reply never turns into -1, so a build that waited only for the end mark would not
    // finish.
    world.Controller().Answer(qv_std_get_next_supported_input_trigger,
                              {{qv_pid_trig_address_token, Variant(int32_t{1})},
                               {qv_pid_trig_address_string, Variant(u"Again")}});
    world.Controller().Answer(qv_std_get_first_supported_input_trigger_event,
                              {{qv_pid_trig_event_token, Variant(int32_t{-1})},
                               {qv_pid_trig_event_string, Variant(u"")}});
    ASSERT_EQ(device->BuildInputTriggerList(), S_OK);
    // One "next" command is enough: it returns address 1, which is already listed, and the build
    // stops there.
    EXPECT_EQ(world.Controller().CountOf(qv_std_get_next_supported_input_trigger), 1u);
}

// A controller that fails while listing raises its error; the lines it
// listed before stay in the model.
TEST_F(TriggersTest, AFailureWhileListingKeepsTheLinesListedBefore) {
    ASSERT_EQ(device->OpenCommunications(), S_OK);
    StandInController& controller = world.Controller();
    controller.Answer(qv_std_get_first_supported_input_trigger,
                      {{qv_pid_trig_address_token, Variant(int32_t{0})},
                       {qv_pid_trig_address_string, Variant(u"CCD In 1")}});
    controller.Answer(qv_std_get_first_supported_input_trigger_event,
                      {{qv_pid_trig_event_token, Variant(int32_t{-1})},
                       {qv_pid_trig_event_string, Variant(u"")}});
    controller.Answer(qv_std_get_next_supported_input_trigger, {}, QV_E_INSTRUMENT_ERROR);
    EXPECT_THROW(device->BuildInputTriggerList(), _com_error);
    int32_t address = -1, event = 0;
    BStr text;
    ASSERT_EQ(device->GetFirstSupportedInputTriggerAddress(&address, text.put()), S_OK);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(text, u"CCD In 1");
    // A known line without events answers S_OK with -1, unlike an unknown line, which answers
    // E_INVALIDARG.
    ASSERT_EQ(device->GetFirstSupportedInputTriggerEvent(0, &event, text.put()), S_OK);
    EXPECT_EQ(event, -1);
    EXPECT_EQ(text, u"No Input Events");
    device->GetNextSupportedInputTriggerAddress(&address, text.put());
    EXPECT_EQ(address, -1);
}

// A reply without its token ends its list: no line, event or signal is
// made up as token 0. A token that is no number is raised.
TEST_F(TriggersTest, AReplyWithoutAUsableTokenListsNothing) {
    ASSERT_EQ(device->OpenCommunications(), S_OK);
    // An empty reply, a name without a token, and a token that is text. The first two end the list
    // quietly and the third throws.
    const struct {
        Values reply;
        bool raised;
    } cases[] = {
        {{}, false},
        {{{qv_pid_trig_address_string, Variant(u"CCD In 1")}}, false},
        {{{qv_pid_trig_address_token, Variant(u"first")},
          {qv_pid_trig_address_string, Variant(u"CCD In 1")}},
         true},
    };
    for (const auto& c : cases) {
        // The cases hold 0, 1 and 2 values, so the size identifies the failing one.
        SCOPED_TRACE(c.reply.size());
        world.Controller().Answer(qv_std_get_first_supported_input_trigger, c.reply);
        if (c.raised)
            EXPECT_THROW(device->BuildInputTriggerList(), _com_error);
        else
            EXPECT_EQ(device->BuildInputTriggerList(), S_OK);
        // Checked after the throwing case as well: the failed build must leave an empty list, not
        // a half-made line.
        int32_t address = 0;
        BStr text;
        ASSERT_EQ(device->GetFirstSupportedInputTriggerAddress(&address, text.put()), S_OK);
        EXPECT_EQ(address, -1);
        EXPECT_EQ(text, u"No Input Triggers");
    }
    // A line whose event reply lacks its token has no events.
    world.Controller().Answer(qv_std_get_first_supported_input_trigger,
                              {{qv_pid_trig_address_token, Variant(int32_t{2})},
                               {qv_pid_trig_address_string, Variant(u"CCD In 3")}});
    world.Controller().Answer(qv_std_get_next_supported_input_trigger,
                              {{qv_pid_trig_address_token, Variant(int32_t{-1})}});
    world.Controller().Answer(qv_std_get_first_supported_input_trigger_event, {});
    ASSERT_EQ(device->BuildInputTriggerList(), S_OK);
    EXPECT_EQ(InputModel().size(), 0u);
    int32_t address = -1, event = 0;
    BStr text;
    device->GetFirstSupportedInputTriggerAddress(&address, text.put());
    EXPECT_EQ(address, 2);
    ASSERT_EQ(device->GetFirstSupportedInputTriggerEvent(2, &event, text.put()), S_OK);
    EXPECT_EQ(event, -1);
    // Signals are asked for per event, so without an event the command is not sent.
    EXPECT_EQ(world.Controller().CountOf(qv_std_get_first_supported_input_trigger_signal), 0u);
}

TEST_F(TriggersTest, EnablingChangesTheModelAndTheControllerAndOneFlagArmsEveryInput) {
    ConnectWithLines();
    StandInController& controller = world.Controller();
    // Set before enabling, because the number travels with the command and is checked in the
    // recorded inputs.
    device->SetDeviceNumber(3);
    ASSERT_EQ(device->EnableInputTrigger(0, 4, 1), S_OK);
    EXPECT_TRUE(device->IsInputTriggerArmed());
    const Values sent = controller.Last(qv_std_enable_input_trigger)->inputs;
    EXPECT_EQ(sent.at(qv_pid_device_number).lVal, 3);
    EXPECT_EQ(sent.at(qv_pid_trig_address_token).lVal, 0);
    EXPECT_EQ(sent.at(qv_pid_trig_event_token).lVal, 4);
    EXPECT_EQ(sent.at(qv_pid_trig_signal_token).lVal, 1);
    VARIANT_BOOL supported = 0;
    ASSERT_EQ(device->IsInputTriggerSupported(0, 4, 1, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_TRUE);
    // Here an unknown address is an ordinary "no" with S_OK, whereas the enumeration calls reject
    // it with E_INVALIDARG.
    ASSERT_EQ(device->IsInputTriggerSupported(5, 4, 1, &supported), S_OK);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(device->IsInputTriggerEnabled(0, 4, 1, &supported), E_NOTIMPL);
    EXPECT_EQ(device->IsOutputTriggerSupported(9, 8, 1, &supported), E_NOTIMPL);
    EXPECT_EQ(device->IsOutputTriggerEnabled(9, 8, 1, &supported), E_NOTIMPL);

    // Disabling another line disarms them all.
    ASSERT_EQ(device->DisableInputTrigger(2, 1, 0), S_OK);
    EXPECT_FALSE(device->IsInputTriggerArmed());
    // Arms again, so that the following check shows the flag being cleared by disabling all
    // inputs.
    ASSERT_EQ(device->EnableInputTrigger(0, 0, 0), S_OK);
    ASSERT_EQ(device->DisableAllInputTriggers(), S_OK);
    EXPECT_FALSE(device->IsInputTriggerArmed());
    // This command carries no values, not even the device number.
    EXPECT_TRUE(controller.Last(qv_std_disable_all_input_triggers)->inputs.empty());

    ASSERT_EQ(device->EnableOutputTrigger(9, 8, 1), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_enable_output_trigger), 1u);
    ASSERT_EQ(device->DisableAllOutputTriggers(), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_disable_all_output_triggers), 1u);

    // A failed command raises and leaves the flag as it was.
    controller.Answer(qv_std_enable_input_trigger, {}, QV_E_INSTRUMENT_ERROR);
    // Removes the enumeration handler, leaving the failing answer as the one set here for the
    // enable command.
    controller.SetHandler({});
    EXPECT_THROW(device->EnableInputTrigger(0, 0, 0), _com_error);
    // The flag was already down from disabling all inputs, so a device that raised it before the
    // command had succeeded would be caught here.
    EXPECT_FALSE(device->IsInputTriggerArmed());
}

}  // namespace
