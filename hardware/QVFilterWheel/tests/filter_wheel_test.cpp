// The filter-wheel component on the accessory persona: a stored wheel loaded,
// connected and initialised, moves that wait for the wheel on the test clock,
// refused positions, the filter list in the registry, emulation, events and
// the COM identity.

#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "hardware/QVFilterWheel/filter_wheel_dialogs.h"
#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/devicebase/tests/support/window_prompt.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/accessory/accessory_persona.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/os/text.h"
#include "platform/os/clock.h"
#include "platform/os/wide_format.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using namespace QVFILTERWHEELLib;
using kestrola::com::BStr;
using kestrola::hw_testing::AccessoryPersona;
namespace com = kestrola::com;
namespace os = kestrola::os;

// The ids under which the sinks count what they receive. The update event has an id of its own,
// declared in the one test that counts it.
constexpr com::DISPID kInitializeEvent = 1, kOperationStatus = 2;
// The last part, FW1, is the unique id the tests give the wheel. Filter positions appear below
// this key as Position1, Position2 and so on.
const std::u16string kWheelKey = u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1";

class FilterWheelTest : public ::testing::Test {
protected:
    // The members, the wheel among them, exist before this body runs, so the clock and the handler
    // are in place before a test makes its first call. The handler keeps a pointer to the fixture
    // and reads the persona through it.
    FilterWheelTest() {
        os::installClockForTests(&clock);
        world.Controller().SetHandler([this](qvStdCmdSet command, const Values& in, Values& out) {
            return persona.Answer(command, in, out);
        });
    }
    // The order matters: the sinks are disconnected while the wheel still exists, the wheel is
    // released while the test clock and the controller still serve it, and the process clock comes
    // back last.
    ~FilterWheelTest() override {
        for (auto& [sink, cookie] : sinks)
            com::unadviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, cookie);
        wheel = nullptr;
        os::installClockForTests(nullptr);
    }

    // Writes the least a wheel needs to be found: its key, the range 1 to 6 and the channel. The
    // channel comes back in each command as qv_pid_device_number, so StoreWheel(5) leads to
    // commands that carry 5. A failing ASSERT leaves this helper and not the test that called it.
    void StoreWheel(uint32_t channel = 2) {
        CQVRegKey key;
        ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, kWheelKey.c_str(), key.Put()), ERROR_SUCCESS);
        WriteRegistryDword(key.Get(), u"dwMinPosition", 1);
        WriteRegistryDword(key.Get(), u"dwMaxPosition", 6);
        WriteRegistryDword(key.Get(), u"dwDevNum", channel);
    }
    // Connects a new sink and notes it with its cookie, so the destructor can disconnect it. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    ComPtr<EventsSink> Advise() {
        auto sink = com::makeObject<EventsSink>();
        uint32_t cookie = 0;
        EXPECT_EQ(com::adviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, sink.get(), &cookie),
                  S_OK);
        sinks.emplace_back(sink, cookie);
        return sink;
    }
    // Load, connect and initialise FW1 on the worker; true once initialised.
    bool BringUp(EventsSink& sink) {
        // The id comes first because Load finds the component key by it, and the connection needs
        // the loaded settings. Initialize only starts the work; its end is the posted event, so
        // the sink must already be connected, or the wait runs out and the answer is false.
        if (wheel->put_Uniqueid(BStr(u"FW1").get()) != S_OK) return false;
        if (wheel->Load() != S_OK || wheel->OpenCommunications() != S_OK) return false;
        if (wheel->Initialize(Missing(), Missing(), Missing()) != S_OK) return false;
        return PumpThreadUntil([&] { return sink.CountOf(kInitializeEvent) >= 1; },
                               std::chrono::seconds(10));
    }
    // Takes the experiment path, which polls the busy state until the wheel stops and then posts a
    // status event. Tests that need just the bare command call SetIndexPosition instead.
    HRESULT Move(int32_t position) {
        auto params = com::makeObject<StandInExpParamList>();
        params->AddParameter(qvEOPPosition, Variant(position));
        return wheel->ActionSet(qvExpCmdMove, params.get());
    }

    // The declaration order is also a lifetime order: the clock and the world are built before the
    // wheel and destroyed after it, and the sinks go first.
    os::TestClock clock;
    DeviceWorld world;
    AccessoryPersona persona;
    // Created without an id and without stored settings, so a test that needs those calls
    // put_Uniqueid and Load, or BringUp, first.
    ComPtr<CQVFilterWheelInterface> wheel = com::makeObject<CQVFilterWheelInterface>();
    std::vector<std::pair<ComPtr<EventsSink>, uint32_t>> sinks;
};

// Follows one move from the command through the polling to the event and the position read back.
TEST_F(FilterWheelTest, AStoredWheelMovesAndReportsThePositionOnceItStops) {
    StoreWheel(2);
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    // A second pump delivers whatever is still queued, so the count of one below also rules out a
    // repeated initialise event.
    PumpThread();
    EXPECT_EQ(sink->CountOf(kInitializeEvent), 1u);

    // Drops the commands of the bring-up, so Last and CountOf below speak of this move alone.
    world.Controller().ClearRecord();
    const auto start = clock.elapsed();
    ASSERT_EQ(Move(3), S_OK);

    const auto move = world.Controller().Last(qv_std_move_filterwheel);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->inputs.at(qv_pid_index_device_type).lVal, 4);
    // The 2 is the channel given to StoreWheel, while the 3 below is the requested position;
    // different numbers show that the two are not exchanged.
    EXPECT_EQ(move->inputs.at(qv_pid_device_number).lVal, 2);
    EXPECT_EQ(move->inputs.at(qv_pid_index_device_position).lVal, 3);
    // More than one check means that at least one answer was busy and the wheel was asked again.
    EXPECT_GT(world.Controller().CountOf(qv_std_filterwheel_busy_check), 1u);
    // The time passes on the test clock. With a pause of 50 ms between polls, 2000 ms corresponds
    // to about 40 pauses.
    EXPECT_GE(clock.elapsed() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(persona.Position(), 3);

    // Move has already returned, but its status event is still in the queue, so the thread is
    // pumped until it arrives.
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kOperationStatus) == 1; },
                                std::chrono::seconds(10)));
    const auto events = sink->Events();
    EXPECT_EQ(events.back().status, qvSUAccMove);
    EXPECT_EQ(events.back().description, u"Position: 3");

    int32_t position = 0;
    EXPECT_EQ(wheel->GetIndexPosition(&position, Missing()), S_OK);
    EXPECT_EQ(position, 3);
}

// Each of the wheel's three commands carries the wheel's type, the stored
// channel and the caller's wheel number as it was given; an experiment
// command other than a move sends nothing and still posts the move status
// (no text, value 1).
TEST_F(FilterWheelTest, TheWheelsCommandsCarryTheirChannelAndWheelNumber) {
    StoreWheel(5);
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    PumpThread();

    world.Controller().ClearRecord();
    ASSERT_EQ(Move(4), S_OK);
    const auto move = world.Controller().Last(qv_std_move_filterwheel);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->inputs.at(qv_pid_device_number).lVal, 5);
    // The type is checked beside the value, because an empty variant could also show 0 in lVal.
    EXPECT_EQ(move->inputs.at(qv_pid_index_device_number).vt, VT_I4);
    EXPECT_EQ(move->inputs.at(qv_pid_index_device_number).lVal, 0);
    const auto busy = world.Controller().Last(qv_std_filterwheel_busy_check);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->inputs.at(qv_pid_device_number).lVal, 5);

    world.Controller().ClearRecord();
    int32_t position = 0;
    // The 7 is the caller's wheel number and goes out as qv_pid_index_device_number. The channel
    // stays 5, so the two numbers are kept apart on the way to the controller.
    ASSERT_EQ(wheel->GetIndexPosition(&position, Variant(int32_t{7})), S_OK);
    EXPECT_EQ(position, 4);
    const auto read = world.Controller().Last(qv_std_read_filterwheel);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inputs.at(qv_pid_index_device_type).lVal, 4);
    EXPECT_EQ(read->inputs.at(qv_pid_device_number).lVal, 5);
    EXPECT_EQ(read->inputs.at(qv_pid_index_device_number).lVal, 7);

    // The status of the earlier move is awaited first; the count of 2 further down can then only
    // be reached by the event of the read command.
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kOperationStatus) == 1; },
                                std::chrono::seconds(10)));
    world.Controller().ClearRecord();
    auto params = com::makeObject<StandInExpParamList>();
    // The position is supplied on purpose: even with a target at hand, a command other than a move
    // must not turn the wheel.
    params->AddParameter(qvEOPPosition, Variant(int32_t{2}));
    EXPECT_EQ(wheel->ActionSet(qvExpCmdRead, params.get()), S_OK);
    EXPECT_FALSE(world.Controller().Last(qv_std_move_filterwheel));
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kOperationStatus) == 2; },
                                std::chrono::seconds(10)));
    const auto events = sink->Events();
    EXPECT_EQ(events.back().status, qvSUAccMove);
    EXPECT_EQ(events.back().description, u"");
    EXPECT_EQ(events.back().val.lVal, 1);
}

// The stored range is not a filter on moves: the controller receives every
// position as it was asked for.
TEST_F(FilterWheelTest, PositionsOutsideTheRangeGoToTheControllerUnchanged) {
    // The default range is 1 to 6, so 0 lies below it, 7 just above it and 99 far above it.
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    for (int32_t position : {0, 7, 99}) {
        // Without clearing, Last could answer the move of the previous round when this round sent
        // none.
        world.Controller().ClearRecord();
        // The result is left aside, since this test is about what was sent and not how the persona
        // answers it.
        wheel->SetIndexPosition(position, Missing());
        const auto move = world.Controller().Last(qv_std_move_filterwheel);
        ASSERT_TRUE(move) << position;
        EXPECT_EQ(move->inputs.at(qv_pid_index_device_position).lVal, position);
    }
}

// An error the wheel raises comes back as its HRESULT, with the component's
// own record naming the component and the method in front of the trail; a
// missing output pointer names itself there too.
TEST_F(FilterWheelTest, ARaisedErrorIsAnsweredWithTheMethodsNameInTheComponentsRecord) {
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    // A silent persona makes the busy query fail below the component, after the wheel is fully
    // initialised, so the error has to travel up through the engine.
    persona.SetSilent(true);
    VariantBool busy = VARIANT_BOOL(0);
    const HRESULT hr = wheel->get_AccessoryBusy(&busy);
    EXPECT_TRUE(FAILED(hr));
    // This is a reference to the wheel's own record, so the same name shows the second error after
    // the later call.
    CQVErrHandler& record = wheel->ErrorRecord();
    EXPECT_EQ(record.GetHResult(), hr);
    EXPECT_EQ(record.GetComponentName(), u"FilterWheel TO BE NAMED");
    const std::u16string text = record.GetDescription();
    EXPECT_NE(text.find(u"CQVFilterWheelInterface::get_AccessoryBusy"), std::u16string::npos)
        << std::string(text.begin(), text.end());
    // The persona answers again, so the next failure can only come from the missing pointer.
    persona.SetSilent(false);
    EXPECT_EQ(wheel->GetIndexMaxPosition(nullptr, Missing()), E_POINTER);
    EXPECT_EQ(record.GetHResult(), E_POINTER);
    EXPECT_NE(record.GetDescription().find(u"CQVFilterWheelInterface::GetIndexMaxPosition"),
              std::u16string::npos);
    EXPECT_NE(record.GetDescription().find(u"pVal == NULL"), std::u16string::npos);
}

// Sets two failures side by side: a wheel that answers but stays busy ends in the component's own
// time-out, while a controller that does not answer gives its own error code.
TEST_F(FilterWheelTest, AMoveFailsWithATimeOutWhenTheWheelIsSilentOrNeverStops) {
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));

    persona.SetStuck(true);
    const auto start = clock.elapsed();
    EXPECT_EQ(Move(2), kQVFilterWheelTimeout);
    // The whole limit of 30 seconds has to pass on the test clock before the wait gives up, which
    // at 50 ms a pause is about 600 pauses.
    EXPECT_GE(clock.elapsed() - start, kQVFilterWheelMoveLimit);

    persona.SetStuck(false);
    persona.SetSilent(true);
    // The persona's code comes back unchanged and is not replaced by the wheel's time-out.
    EXPECT_EQ(Move(2), AccessoryPersona::kSilent);
    // Pumping first matters: an event that a failed move had posted would otherwise still sit in
    // the queue and escape the count.
    PumpThread();
    EXPECT_EQ(sink->CountOf(kOperationStatus), 0u);
}

// Writes a list with gaps through one component and reads it through another. The gaps at 1, 3 and
// 6 show that records are stored by position and not by their order.
TEST_F(FilterWheelTest, TheFilterListComesBackUnderItsOwnPositionsWithExactWavelengths) {
    StoreWheel();
    // Save writes under the key of this id, so the id has to be set although nothing is loaded.
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->SetFilterInfo(2, BStr(u"Green").get(), 532.9, 540), S_OK);
    ASSERT_EQ(wheel->SetFilterInfo(4, BStr(u"Red").get(), 630, 640), S_OK);
    // Both wavelengths are zero, and the position still counts as a record and comes back with the
    // list.
    ASSERT_EQ(wheel->SetFilterInfo(5, BStr(u"ND 1").get(), 0, 0), S_OK);
    ASSERT_EQ(wheel->SetExtendedPositionInfo(4, Variant(int32_t{17})), S_OK);
    ASSERT_EQ(wheel->Save(), S_OK);

    // Readers that know only the whole nanometres see 532.
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, kWheelKey + u"\\Position2", u"dwMinWavelength"),
              532u);
    // Position 1 never received a record, so no value is found for it.
    EXPECT_FALSE(os::regGetDword(HKEY_LOCAL_MACHINE, kWheelKey + u"\\Position1", u"dwMinWavelength"));

    // A second component starts with an empty list, so whatever it answers was read from the
    // registry.
    auto fresh = com::makeObject<CQVFilterWheelInterface>();
    ASSERT_EQ(fresh->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(fresh->Load(), S_OK);
    EXPECT_EQ(fresh->GetEngine()->FilterPositions(), (std::vector<int32_t>{2, 4, 5}));
    // The caller owns the returned text and releases it with SysFreeString.
    com::BSTR description = nullptr;
    double low = 0, high = 0;
    ASSERT_EQ(fresh->GetFilterInfo(2, &description, &low, &high), S_OK);
    EXPECT_EQ(com::bstrView(description), u"Green");
    // The whole number stored is 532, so 532.9 can only come from the exact text beside it.
    EXPECT_DOUBLE_EQ(low, 532.9);
    EXPECT_DOUBLE_EQ(high, 540);
    com::SysFreeString(description);
    Variant extended;
    ASSERT_EQ(fresh->GetExtendedPositionInfo(4, &extended), S_OK);
    EXPECT_EQ(extended.lVal, 17);
}

// The whole-nanometre values hold what a DWORD can: wavelengths past it are
// stored as its largest value, a non-number as 0; the exact text keeps them.
TEST_F(FilterWheelTest, WavelengthsPastADwordAreSavedAsItsLargestValue) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    // The last two rows mark the edge. 4294967295.5 lies above the largest DWORD and is held at
    // 4294967295, while 4294967294.9 still fits and loses its fraction, giving 4294967294 instead
    // of rounding up.
    const struct {
        int32_t position;
        double wavelength;
        uint32_t whole;
    } kCases[] = {{1, 5e9, UINT32_MAX}, {2, 1e300, UINT32_MAX},
                  {3, std::numeric_limits<double>::infinity(), UINT32_MAX},
                  {4, std::numeric_limits<double>::quiet_NaN(), 0u}, {5, 4294967295.5, UINT32_MAX},
                  {6, 4294967294.9, 4294967294u}};
    for (const auto& c : kCases)
        ASSERT_EQ(wheel->SetFilterInfo(c.position, BStr(u"F").get(), c.wavelength, 1), S_OK);
    ASSERT_EQ(wheel->Save(), S_OK);
    // A second loop reads the values back, because nothing is in the registry until the one Save
    // has run.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.position);
        // Builds the sub-key's name from the position, for example Position4 for the case that is
        // not a number.
        const std::u16string sub = kWheelKey + u"\\Position" + os::formatW(u"%d", c.position);
        EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, sub, u"dwMinWavelength"), c.whole);
    }
}

// The number in the name gives the position: Position3 gives 3, Position12b gives 12 from its
// leading digits, and PositionX has no digits and gives 0. The prefix is compared with its case,
// so position4 is passed over. The long names begin with A and Q, which sort before and after the
// Position names.
TEST_F(FilterWheelTest, SubKeyNamesDecideThePosition) {
    StoreWheel();
    const struct {
        const char16_t* name;
        uint32_t wavelength;
    } kKeys[] = {{u"Position3", 300}, {u"PositionX", 111}, {u"position4", 400}, {u"Position12b", 120}};
    for (const auto& entry : kKeys) {
        const std::u16string path = kWheelKey + u"\\" + entry.name;
        ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, path, u"dwMinWavelength", entry.wavelength),
                  ERROR_SUCCESS);
    }
    // A sub-key whose name is too long to be a position's is passed over;
    // the positions after it still load.
    for (const char16_t letter : {u'A', u'Q'})
        ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, kWheelKey + u"\\" + std::u16string(300, letter),
                                  u"dwMinWavelength", 1),
                  ERROR_SUCCESS);
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    // The positions come in ascending order because the list is a map keyed by position.
    EXPECT_EQ(wheel->GetEngine()->FilterPositions(), (std::vector<int32_t>{0, 3, 12}));
    double low = 0, high = 0;
    com::BSTR description = nullptr;
    wheel->GetFilterInfo(0, &description, &low, &high);
    // The 111 belongs to PositionX. That sub-key has no exact text, so the whole number is used.
    EXPECT_EQ(low, 111);
    EXPECT_EQ(com::bstrView(description), u"");  // a sub-key without a description
    com::SysFreeString(description);
}

// A wheel whose component key is missing fails to load, names the
// component, and keeps its range and filter list as they were.
TEST_F(FilterWheelTest, AWheelWithoutItsKeyFailsToLoadAndKeepsItsList) {
    // The engine is used directly, as its SetUniqueId can be called with an id that has no key.
    CQVFilterWheelObject& engine = *wheel->GetEngine();
    engine.SetUniqueId(u"FW9");  // refused as unknown, yet kept as the id
    // This record is the marker: if the failed load had cleared or rebuilt the list, position 2
    // would be gone.
    ASSERT_EQ(engine.SetFilterInfo(2, u"Green", 500.0, 560.0), S_OK);
    EXPECT_EQ(wheel->Load(), E_FAIL);
    // The device base names the component it did not find.
    EXPECT_NE(wheel->ErrorRecord().GetDescription().find(u"[FW9]"), std::u16string::npos);
    EXPECT_EQ(engine.FilterPositions(), (std::vector<int32_t>{2}));
    // Both start at 0, a value neither bound has, so the checks below also show that the calls
    // wrote them.
    int32_t low = 0, high = 0;
    EXPECT_EQ(wheel->GetIndexMinPosition(&low, Missing()), S_OK);
    EXPECT_EQ(wheel->GetIndexMaxPosition(&high, Missing()), S_OK);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 6);
}

// Nothing is stored or loaded here, so the range, the kinds and the empty list are what
// construction alone provides.
TEST_F(FilterWheelTest, ANewWheelHasSixPositionsAndIsAFilterWheelAccessory) {
    int32_t low = 0, high = 0;
    EXPECT_EQ(wheel->GetIndexMinPosition(&low, Missing()), S_OK);
    EXPECT_EQ(wheel->GetIndexMaxPosition(&high, Missing()), S_OK);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 6);
    qvDeviceType type{};
    qvDeviceClass deviceClass{};
    qvAccessoryClass accessoryClass{};
    EXPECT_EQ(wheel->get_DeviceType(&type), S_OK);
    EXPECT_EQ(wheel->get_DeviceClass(&deviceClass), S_OK);
    EXPECT_EQ(wheel->get_AccessoryClass(&accessoryClass), S_OK);
    EXPECT_EQ(type, qvDevTypeFW);
    EXPECT_EQ(deviceClass, qvDevClassAccessory);
    EXPECT_EQ(accessoryClass, qvAccClassIndexed);
    EXPECT_TRUE(wheel->GetEngine()->FilterPositions().empty());
    Variant kind;
    EXPECT_EQ(wheel->GetDeviceConfigProperty(qvDevConfigToString, &kind), S_OK);
    EXPECT_EQ(TextOf(kind), u"Filter Wheel");
}

// First passes the number 1 as the emulate argument, then a Boolean true, and compares the engine
// after each. The second half uses the emulator through the same component calls a client would
// make.
TEST_F(FilterWheelTest, EmulationSwapsInTheEmulatorOnlyForATrueBoolean) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    // Kept only to compare addresses: the emulator later takes this engine's place, so the pointer
    // must not be used after that.
    CQVFilterWheelObject* real = wheel->GetEngine();
    ASSERT_EQ(wheel->Initialize(Missing(), Variant(int32_t{1}), Bool(true)), S_OK);
    EXPECT_EQ(wheel->GetEngine(), real);
    VariantBool emulating;
    EXPECT_EQ(wheel->get_Emulating(&emulating), S_OK);
    EXPECT_EQ(emulating.value, 1);

    auto sink = Advise();
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // The cast succeeds only for the emulator class, which tells a real swap from a flag that was
    // merely set.
    EXPECT_NE(dynamic_cast<CQVFilterWheelEmulator*>(wheel->GetEngine()), nullptr);
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kInitializeEvent) == 1; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(sink->Events()[0].description, u"Filter Wheel Initialized(EMULATION MODE)");
    com::BSTR firmware = nullptr;
    EXPECT_EQ(wheel->get_FirmwareVersion(&firmware), S_OK);
    EXPECT_EQ(com::bstrView(firmware), u"QV Emulating FW - V 1.0");
    com::SysFreeString(firmware);
    VariantBool ready, busy;
    EXPECT_EQ(wheel->get_AccessoryReady(&ready), S_OK);
    EXPECT_EQ(wheel->get_AccessoryBusy(&busy), S_OK);
    EXPECT_EQ(ready.value, 1) << "the emulated wheel is ready as 1, not VARIANT true";
    EXPECT_EQ(busy.value, VARIANT_FALSE);

    // The emulated move blocks for its move time and is never seen busy; a
    // position past the range is taken as the real wheel's controller would.
    int32_t position = -1;
    // The variable starts at -1, so the 0 is written by the call. It is the emulator's position
    // before its first move.
    EXPECT_EQ(wheel->GetIndexPosition(&position, Missing()), S_OK);
    EXPECT_EQ(position, 0);
    const auto start = clock.elapsed();
    EXPECT_EQ(wheel->SetIndexPosition(5, Missing()), S_OK);
    // Equality is possible because the test clock moves only when something waits on it; the move
    // has to wait exactly 1000 ms and nothing else may wait.
    EXPECT_EQ(clock.elapsed() - start, kQVEmulatedMoveTime);
    EXPECT_EQ(wheel->get_AccessoryBusy(&busy), S_OK);
    EXPECT_EQ(busy.value, VARIANT_FALSE);
    EXPECT_EQ(wheel->GetIndexPosition(&position, Missing()), S_OK);
    EXPECT_EQ(position, 5);
    // The same waiting path as for a real wheel runs here. Since the emulator is never busy, the
    // wait ends without the time-out.
    EXPECT_EQ(Move(99), S_OK);
    EXPECT_EQ(wheel->GetIndexPosition(&position, Missing()), S_OK);
    EXPECT_EQ(position, 99);
}

// The emulator takes over the wheel as it stands: its unique id, the stored
// range and filter list, its device class and the three logging settings.
TEST_F(FilterWheelTest, TheEmulatorCarriesTheWheelsStoredSettingsAndLogging) {
    StoreWheel();
    // Replaces the 6 from StoreWheel, as 6 is also the range of a new wheel and could not show
    // that the stored value was carried over.
    ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, kWheelKey, u"dwMaxPosition", 8), ERROR_SUCCESS);
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    ASSERT_EQ(wheel->SetFilterInfo(3, BStr(u"Blue").get(), 450, 470), S_OK);
    ASSERT_EQ(wheel->Save(), S_OK);
    const qvDeviceConfigProperty logging[] = {qvDevConfigSystemLoggingEnabled,
                                              qvDevConfigSystemLevelDeviceLoggingEnabled,
                                              qvDevConfigSystemLoggingLevel};
    // Paired by index with the properties above: the two switches get 1 and the level gets 4.
    const int32_t values[] = {1, 1, 4};
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(wheel->SetDeviceConfigProperty(logging[i], Variant(values[i]), Missing(), Missing(),
                                                 Missing()), S_OK);
    // The class is noted before the swap and compared after it, so the test does not depend on
    // which class it is.
    qvDeviceClass before = qvDevClassUndefined;
    ASSERT_EQ(wheel->get_DeviceClass(&before), S_OK);

    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // Guards the rest of the test: without the swap, the settings below would match simply because
    // the engine had not changed.
    ASSERT_NE(dynamic_cast<CQVFilterWheelEmulator*>(wheel->GetEngine()), nullptr);
    com::BSTR id = nullptr;
    ASSERT_EQ(wheel->get_Uniqueid(&id), S_OK);
    EXPECT_EQ(com::bstrView(id), u"FW1");
    com::SysFreeString(id);
    int32_t highest = 0;
    EXPECT_EQ(wheel->GetIndexMaxPosition(&highest, Missing()), S_OK);
    EXPECT_EQ(highest, 8);
    com::BSTR description = nullptr;
    double low = 0, high = 0;
    ASSERT_EQ(wheel->GetFilterInfo(3, &description, &low, &high), S_OK);
    EXPECT_EQ(com::bstrView(description), u"Blue");
    EXPECT_DOUBLE_EQ(high, 470);
    com::SysFreeString(description);
    qvDeviceClass after = qvDevClassUndefined;
    EXPECT_EQ(wheel->get_DeviceClass(&after), S_OK);
    EXPECT_EQ(after, before);
    for (size_t i = 0; i < 3; ++i) {
        Variant value;
        ASSERT_EQ(wheel->GetDeviceConfigProperty(logging[i], &value), S_OK);
        EXPECT_EQ(value.lVal, values[i]) << i;
    }
    // The units come back even with nowhere to put their name.
    qvUnits units = qvUnits(-1);
    EXPECT_EQ(wheel->GetDefaultUnits(qvUnitsType(0), &units, nullptr), S_OK);
    EXPECT_NE(static_cast<int>(units), -1);
}

// Three clients listen to one wheel, with the failing one connected first, so the other two are
// reached only if firing goes on after it.
TEST_F(FilterWheelTest, EveryAdvisedClientGetsTheSameRecordAndAFailingOneStopsNoOther) {
    // Fails in two ways: Initialize answers an error code, while OperationStatus throws. The
    // firing code has to get past both.
    class FailingSink final
        : public com::Object<com::DispatchImpl<_IQVDeviceReqdEvents, FailingSink>> {
    public:
        static const com::InterfaceInfo& dispatchInfo() {
            return infoOf<_IQVDeviceReqdEvents>();
        }
        HRESULT Initialize(int32_t, IQVEventInfo*) override { return E_FAIL; }
        HRESULT OperationStatus(int32_t, IQVEventInfo*) override { throw std::runtime_error("x"); }
        HRESULT Update(int32_t, IQVEventInfo*) override { return E_FAIL; }
        HRESULT CriticalError(int32_t, IQVEventInfo*) override { return E_FAIL; }
    };
    // This sink is not entered in the fixture's list, so the test disconnects it itself at the
    // end.
    auto failing = com::makeObject<FailingSink>();
    uint32_t failingCookie = 0;
    ASSERT_EQ(com::adviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, failing.get(),
                              &failingCookie), S_OK);
    auto first = Advise();
    auto second = Advise();

    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // Waiting for the client connected last means that the first one has had its turn when it is
    // checked next.
    ASSERT_TRUE(PumpThreadUntil([&] { return second->CountOf(kInitializeEvent) == 1; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(first->CountOf(kInitializeEvent), 1u);
    EXPECT_EQ(first->Events()[0].description, second->Events()[0].description);

    // A status event: the throwing client (advised first) stops no other,
    // and the window goes on working.
    for (int32_t position : {2, 3}) {
        ASSERT_EQ(Move(position), S_OK);
        ASSERT_TRUE(PumpThreadUntil(
            [&] { return second->CountOf(kOperationStatus) == static_cast<size_t>(position - 1); },
            std::chrono::seconds(10)));
    }
    EXPECT_EQ(first->Events().back().description, u"Position: 3");

    // Messages the window does not know reach no client.
    for (uint32_t message : {2024u, 2029u}) wheel->EventWindow().PostMessage(message, 0, nullptr);
    PumpThread();
    // Three is the one initialise event and the two moves, so the posted messages have added
    // nothing.
    EXPECT_EQ(first->Events().size(), 3u);
    com::unadviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, failingCookie);
}

// A client that listens to several kinds of events answers IDispatch with
// another of its event interfaces: the wheel's events still go through the
// interface the client connected, never through that other one.
TEST_F(FilterWheelTest, AClientWithSeveralEventInterfacesHearsTheWheelOnTheOneItConnected) {
    using kestrola::devicebase::LibraryDispatch;
    // The side the wheel must not use: its methods all lead to one counter, so a single stray call
    // of whatever kind is noticed.
    struct SystemSide
        : com::DispatchImpl<_IQVSystemReqdEvents, LibraryDispatch<_IQVSystemReqdEvents>> {
        HRESULT Initialized(int32_t, IQVEventInfo*) override { return Heard(); }
        HRESULT OperationStatus(int32_t, IQVEventInfo*) override { return Heard(); }
        HRESULT Update(int32_t, IQVEventInfo*) override { return Heard(); }
        HRESULT CriticalError(int32_t, IQVEventInfo*) override { return Heard(); }
        HRESULT Heard() {
            ++systemEvents;
            return S_OK;
        }
        int systemEvents = 0;
    };
    // The side that is connected. It keeps the status codes themselves, so the test can also tell
    // that the code arrived unchanged.
    struct DeviceSide
        : com::DispatchImpl<_IQVDeviceReqdEvents, LibraryDispatch<_IQVDeviceReqdEvents>> {
        HRESULT Initialize(int32_t, IQVEventInfo*) override { return S_OK; }
        HRESULT OperationStatus(int32_t status, IQVEventInfo*) override {
            statuses.push_back(status);
            return S_OK;
        }
        HRESULT Update(int32_t, IQVEventInfo*) override { return S_OK; }
        HRESULT CriticalError(int32_t, IQVEventInfo*) override { return S_OK; }
        std::vector<int32_t> statuses;
    };
    // SystemSide is the first base, and its pointer is the one given to adviseSink below.
    class TwoSidedSink final : public com::Object<SystemSide, DeviceSide> {};
    auto sink = com::makeObject<TwoSidedSink>();
    uint32_t cookie = 0;
    // The cast names one side, because the sink inherits from two event interfaces and a plain
    // conversion to the common base would be ambiguous. The interface id passed along says which
    // side is meant.
    ASSERT_EQ(com::adviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid,
                              static_cast<SystemSide*>(sink.get()), &cookie),
              S_OK);
    // Posting straight to the event window leaves out the controller and the move. The 13 has no
    // meaning here beyond being recognised on arrival.
    wheel->EventWindow().PostMessage(QVMSG_STATUS, 13, nullptr);
    PumpThread();
    EXPECT_EQ(sink->statuses, std::vector<int32_t>{13});
    EXPECT_EQ(sink->systemEvents, 0);
    com::unadviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, cookie);
}

// A client may leave, or send another away, from inside an event: nothing
// waits on the wheel's lock, and a client sent away before its turn in that
// firing is not called.
TEST_F(FilterWheelTest, AClientSentAwayDuringAnEventIsNotCalledInThatEvent) {
    // On its first update it disconnects the client whose cookie it holds, from inside the wheel's
    // own call. Without a cookie it only counts.
    class UnadvisingSink final
        : public com::Object<com::DispatchImpl<_IQVDeviceReqdEvents, UnadvisingSink>> {
    public:
        static const com::InterfaceInfo& dispatchInfo() { return infoOf<_IQVDeviceReqdEvents>(); }
        HRESULT Initialize(int32_t, IQVEventInfo*) override { return S_OK; }
        HRESULT OperationStatus(int32_t, IQVEventInfo*) override { return S_OK; }
        HRESULT Update(int32_t, IQVEventInfo*) override {
            ++updates;
            // The cookie is cleared after use, so the second update does not disconnect the same
            // client again.
            if (cookie) com::unadviseSink(owner, _IQVDeviceReqdEvents::iid, cookie);
            cookie = 0;
            return S_OK;
        }
        HRESULT CriticalError(int32_t, IQVEventInfo*) override { return S_OK; }
        // A plain pointer without a reference, so the sink does not keep the wheel alive.
        com::IUnknown* owner = nullptr;
        uint32_t cookie = 0;  // the client to send away
        int updates = 0;
    };
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    auto leaving = com::makeObject<UnadvisingSink>();
    uint32_t leavingCookie = 0;
    // Connected before the other client, so its turn in each firing comes first. That order is
    // what gives it the chance to send the other one away.
    ASSERT_EQ(com::adviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, leaving.get(),
                              &leavingCookie),
              S_OK);
    auto later = com::makeObject<EventsSink>();
    // The cookie of the later client is written directly into the leaving sink, which thereby
    // knows whom to disconnect.
    ASSERT_EQ(com::adviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, later.get(),
                              &leaving->cookie),
              S_OK);
    leaving->owner = wheel->identity();
    constexpr com::DISPID kUpdateEvent = 3;
    // The first update removes the later client before its turn. The second shows that the wheel
    // goes on firing to the client that stayed.
    for (int i = 0; i < 2; ++i) wheel->EventWindow().PostMessage(QVMSG_UPDATE, 7, nullptr);
    ASSERT_TRUE(PumpThreadUntil([&] { return leaving->updates == 2; }, std::chrono::seconds(10)));
    // A count of zero covers both firings: the one during which the client was removed and the one
    // after.
    EXPECT_EQ(later->CountOf(kUpdateEvent), 0u);
    com::unadviseSink(wheel->identity(), _IQVDeviceReqdEvents::iid, leavingCookie);
}

TEST_F(FilterWheelTest, OutputPointersAreCheckedWithTheParametersName) {
    // The description is null in this call and the next, yet the record names a wavelength. The
    // lower bound is checked before the upper, so supplying low moves the complaint on to max_wl.
    EXPECT_EQ(wheel->GetFilterInfo(1, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_NE(wheel->ErrorRecord().GetDescription().find(u"min_wl == NULL"), std::u16string::npos);
    double low = 0;
    EXPECT_EQ(wheel->GetFilterInfo(1, nullptr, &low, nullptr), E_POINTER);
    EXPECT_NE(wheel->ErrorRecord().GetDescription().find(u"max_wl == NULL"), std::u16string::npos);
    EXPECT_EQ(wheel->ReadString(nullptr, nullptr), E_POINTER);
    EXPECT_NE(wheel->ErrorRecord().GetDescription().find(u"charCount == NULL"), std::u16string::npos);

    // The value 7 is accepted with S_OK but not kept. Reading back gives 0, and starting from 5
    // shows that the call really wrote it.
    EXPECT_EQ(wheel->put_ErrDisplayMode(qvErrDisplayMode(7)), S_OK);
    qvErrDisplayMode mode = qvErrDisplayMode(5);
    EXPECT_EQ(wheel->get_ErrDisplayMode(&mode), S_OK);
    EXPECT_EQ(static_cast<int>(mode), 0);
}

// Uninitialize removes the engine. Closing and uninitialising again then have nothing to do and
// succeed, Load has no engine to work on, and an emulating Initialize provides a new one.
TEST_F(FilterWheelTest, AfterUninitializeOnlyClosingAndEmulationWork) {
    EXPECT_EQ(wheel->Uninitialize(), S_OK);
    EXPECT_EQ(wheel->GetEngine(), nullptr);
    EXPECT_EQ(wheel->CloseCommunications(), S_OK);
    EXPECT_EQ(wheel->Uninitialize(), S_OK);
    EXPECT_EQ(wheel->Load(), E_UNEXPECTED);
    EXPECT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    EXPECT_NE(wheel->GetEngine(), nullptr);
}

// Validating the hardware tries the connection a second time when the first
// attempt fails, and answers the last attempt.
TEST_F(FilterWheelTest, ValidatingTheHardwareTriesTheConnectionASecondTime) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    // One failure is prepared, so the first request fails and the second succeeds, which makes two
    // requests in all.
    world.Factory().FailNext(E_FAIL, 1);
    EXPECT_EQ(wheel->ValidateHW(), S_OK);
    EXPECT_EQ(world.Factory().Requests().size(), 2u);
    // Closes the connection that the successful attempt left open, so the next validation has to
    // connect anew.
    ASSERT_EQ(wheel->CloseCommunications(), S_OK);
    world.Factory().FailNext(E_FAIL, 2);
    EXPECT_TRUE(FAILED(wheel->ValidateHW()));
    // The factory counts from the start of the test: two requests from the first validation and
    // two from this one.
    EXPECT_EQ(world.Factory().Requests().size(), 4u) << "two attempts, no third";
}

// First compares the interface pointers of one wheel, then creates a second wheel inside an outer
// object and asks that one for an accessory interface.
TEST_F(FilterWheelTest, EveryDeviceInterfaceIsTheOneImplementationAndAggregationWorks) {
    void* reqd = nullptr;
    ASSERT_EQ(wheel->QueryInterface(IQVFilterWheelReqd::iid, &reqd), S_OK);
    for (const com::IID& iid : {IQVAccIndexReqd::iid, IQVAccessoryReqd::iid, IQVSystemReqd::iid,
                                IQVDeviceReqd::iid}) {
        void* other = nullptr;
        ASSERT_EQ(wheel->QueryInterface(iid, &other), S_OK);
        // Equal addresses mean that the whole chain is answered by a single implementation. A
        // separate copy for one of them would have an address of its own.
        EXPECT_EQ(other, reqd);
        // QueryInterface hands out a counted reference, so each successful one is released here.
        static_cast<com::IUnknown*>(other)->Release();
    }
    static_cast<com::IUnknown*>(reqd)->Release();
    EXPECT_EQ(wheel->InterfaceSupportsErrorInfo(IQVFilterWheelReqd::iid), S_FALSE);
    EXPECT_EQ(wheel->InterfaceSupportsErrorInfo(IQVFilterWheelInterface::iid), S_OK);
    com::IConnectionPoint* point = nullptr;
    // The component offers no events of the system kind, so asking for that connection point must
    // fail.
    EXPECT_EQ(wheel->FindConnectionPoint(_IQVSystemReqdEvents::iid, &point), CONNECT_E_NOCONNECTION);

    // Stands in for the outer object of an aggregation. Only its identity is used, so the factory
    // methods do no work.
    class Outer final : public com::Object<com::IClassFactory> {
    public:
        HRESULT CreateInstance(com::IUnknown*, const com::IID&, void**) override { return E_NOTIMPL; }
        HRESULT LockServer(int32_t) override { return S_OK; }
    };
    auto outer = com::makeObject<Outer>();
    com::IUnknown* inner = nullptr;
    // COM lets an aggregated object be created only with a request for IUnknown. The pointer
    // received is the inner object's own, through which the outer one controls its lifetime.
    ASSERT_EQ(com::createAggregatedAs<CQVFilterWheelInterface>(outer->identity(),
                                                               com::IUnknown::iid,
                                                               reinterpret_cast<void**>(&inner)),
              S_OK);
    void* accessory = nullptr;
    EXPECT_EQ(inner->QueryInterface(IQVAccessoryReqd::iid, &accessory), S_OK);
    // Released before inner, whose reference keeps the aggregated wheel alive.
    static_cast<com::IUnknown*>(accessory)->Release();
    inner->Release();
}

// The wheel answers its own, the error-information, the connection-point,
// its device interface chain, the indexed-accessory, the self-test and the
// experiment interfaces, and none of the laser's.
TEST_F(FilterWheelTest, TheClassAnswersItsInterfaceListAndNoOther) {
    // The second list holds the interface ids that the wheel must refuse, so an interface added to
    // the class by accident is noticed too.
    kestrola::hw_testing::CheckInterfaceList(
        wheel->identity(), IQVFilterWheelInterface::iid,
        {IQVFilterWheelInterface::iid, com::ISupportErrorInfo::iid,
         com::IConnectionPointContainer::iid, IQVFilterWheelReqd::iid, IQVRT::iid,
         com::IDispatch::iid, IQVAccIndexReqd::iid, IQVAccessoryReqd::iid, IQVDeviceReqd::iid,
         IQVSystemReqd::iid, IQVExperimentRequired::iid},
        {IQVLaserReqd::iid, com::makeGuid("{6A04F07C-406A-438E-A7C4-C288355394CE}"), com::IClassFactory::iid});
}

// A client that binds late reaches the accessory, indexed-accessory and
// filter-wheel members by name under their dispatch identifiers, through
// IDispatch and the class's own dual interface alike, and calls them.
TEST_F(FilterWheelTest, LateBoundClientsReachTheWheelByNameAndDispatchId) {
    // Scripts may keep either the name or the number, so a change to one of these pairs breaks
    // clients that are already bound.
    const std::pair<const char16_t*, com::DISPID> members[] = {
        {u"AccessoryClass", 700},          {u"AccessoryType", 701},
        {u"AccessoryBusy", 702},           {u"AccessoryReady", 703},
        {u"SetIndexPosition", 800},        {u"GetIndexPosition", 801},
        {u"GetIndexMinPosition", 802},     {u"GetIndexMaxPosition", 803},
        {u"GetExtendedPositionInfo", 804}, {u"SetExtendedPositionInfo", 805},
        {u"GetFilterInfo", 1100},          {u"SetFilterInfo", 1101}};
    // Both interfaces are tried, because the class could answer IDispatch from another base than
    // its own dual interface.
    for (const com::IID& iid : {com::IDispatch::iid, IQVFilterWheelInterface::iid}) {
        ComPtr<com::IDispatch> dispatch;
        ASSERT_EQ(wheel->QueryInterface(iid, dispatch.putVoid()), S_OK);
        for (const auto& [name, expected] : members) {
            // Reset for each name to 0, which no member in the table uses.
            com::DISPID id = 0;
            const char16_t* list[] = {name};
            EXPECT_EQ(dispatch->GetIDsOfNames(com::IID_NULL, list, 1, 0, &id), S_OK)
                << os::utf16ToUtf8(name);
            EXPECT_EQ(id, expected) << os::utf16ToUtf8(name);
        }
    }

    // Emulation gives the calls below an engine that needs no controller.
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    ComPtr<com::IDispatch> dispatch;
    ASSERT_EQ(wheel->QueryInterface(com::IDispatch::iid, dispatch.putVoid()), S_OK);
    // SetFilterInfo(4, "Green", 520, 540): the arguments come last first.
    Variant args[] = {Variant(540.0), Variant(520.0), Variant(std::u16string_view(u"Green")),
                      Variant(int32_t{4})};
    com::DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 4;
    Variant result;
    // The 1101 is SetFilterInfo in the table above.
    ASSERT_EQ(dispatch->Invoke(1101, com::IID_NULL, 0, com::DISPATCH_METHOD, &params, result.put(),
                               nullptr, nullptr),
              S_OK);
    com::BSTR description = nullptr;
    double low = 0, high = 0;
    // Read back through the direct call, which shows that the late-bound call reached the same
    // wheel and put its arguments in the right places.
    ASSERT_EQ(wheel->GetFilterInfo(4, &description, &low, &high), S_OK);
    EXPECT_EQ(com::bstrView(description), u"Green");
    EXPECT_DOUBLE_EQ(low, 520);
    EXPECT_DOUBLE_EQ(high, 540);
    com::SysFreeString(description);
    com::DISPPARAMS none;
    Variant ready;
    // The 703 is AccessoryReady, read as a property and therefore with an empty argument block.
    ASSERT_EQ(dispatch->Invoke(703, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, ready.put(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(ready.vt, VT_BOOL);
    EXPECT_EQ(ready.boolVal, 1);  // the emulated wheel's ready
}

// ---- dialogs ----

TEST_F(FilterWheelTest, TheSetupDialogShowsThePositionAndMovesTheWheelWithTheSpin) {
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    wheel->SetFilterInfo(3, BStr(u"Green 532").get(), 532.6, 545);
    wheel->SetFilterInfo(4, BStr(u"Red").get(), 630, 640);
    ASSERT_EQ(wheel->SetIndexPosition(3, Missing()), S_OK);

    // The dialog is built directly on the engine and opens no window, so the test reads its fields
    // and calls its handlers itself.
    CFilterWheelSetupDlg dialog(wheel->GetEngine());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Fields().at(u"Position"), u"3");
    EXPECT_EQ(dialog.Fields().at(u"Min"), u"1");
    EXPECT_EQ(dialog.Fields().at(u"Max"), u"6");
    EXPECT_EQ(dialog.Fields().at(u"Description"), u"Green 532");
    // The dialog rounds 532.6 to 533, unlike the registry's whole number, which drops the
    // fraction.
    EXPECT_EQ(dialog.Fields().at(u"MinWavelength"), u"533");

    const auto request = dialog.Request();
    // The text names the control and the step, so 3 and 1 lead to position 4. The answer holds the
    // fields to show after the move.
    const std::u16string shown = request.act(u"spin", u"Position\t1\n");
    EXPECT_EQ(persona.Position(), 4);
    EXPECT_EQ(QVDecodeDialogFields(shown).at(u"Description"), u"Red");
    world.Controller().ClearRecord();
    // From 4, a step of 3 would give 7, past the stored maximum of 6. The dialog keeps to the
    // range itself, since the device would send the position as it is.
    dialog.OnDeltaposPositionSpin(3);  // past the highest position
    EXPECT_EQ(world.Controller().CountOf(qv_std_move_filterwheel), 0u);
}

// A move the controller refuses in the setup window is the device's own
// report: the window stays up and goes on showing where the wheel is.
TEST_F(FilterWheelTest, ASetupMoveThatFailsLeavesTheWindowShowingThePositionItHas) {
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    wheel->SetFilterInfo(3, BStr(u"Green").get(), 532, 545);
    wheel->SetFilterInfo(4, BStr(u"Red").get(), 630, 640);
    ASSERT_EQ(wheel->SetIndexPosition(3, Missing()), S_OK);
    // The handler reads this variable by reference, so changing it turns the refusal on or off
    // without installing another handler.
    HRESULT refusal = S_OK;
    // A refused move is answered here and never reaches the persona, whose position therefore
    // stays 3. Other commands, such as reading the position, still work while moves fail.
    world.Controller().SetHandler([&](qvStdCmdSet command, const Values& in, Values& out) {
        if (command == qv_std_move_filterwheel && FAILED(refusal)) return refusal;
        return persona.Answer(command, in, out);
    });
    CFilterWheelSetupDlg dialog(wheel->GetEngine());
    dialog.OnInitDialog();
    const auto request = dialog.Request();
    for (const HRESULT failure : {E_FAIL, AccessoryPersona::kSilent}) {
        SCOPED_TRACE(failure);
        refusal = failure;
        // Cleared in each round, so exactly one message has to belong to this round's refusal.
        QVHeadlessErrorPrompt().ClearLog();
        std::u16string shown;
        EXPECT_NO_THROW(shown = request.act(u"spin", u"Position\t1\n"));
        const auto asked = QVHeadlessErrorPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        // Searching backwards from index 0 tests the beginning of the text only; what follows the
        // position may differ between the two errors.
        EXPECT_EQ(asked[0].text.rfind(u"Unable to move the filter wheel to position 4", 0), 0u);
        EXPECT_EQ(dialog.Fields().at(u"Position"), u"3");
        EXPECT_EQ(dialog.Fields().at(u"Description"), u"Green");
        EXPECT_EQ(persona.Position(), 3);
    }
    // With the refusal switched off, the same dialog and the same request must work again, which
    // shows that the failures left nothing behind.
    refusal = S_OK;
    QVHeadlessErrorPrompt().ClearLog();
    const QVDialogFields moved = QVDecodeDialogFields(request.act(u"spin", u"Position\t1\n"));
    EXPECT_EQ(moved.at(u"Position"), u"4");
    EXPECT_EQ(moved.at(u"Description"), u"Red");
    EXPECT_EQ(persona.Position(), 4);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
}

// The setup dialog shows each wavelength as the digits of its whole number,
// however large: no sign, no decimals.
TEST_F(FilterWheelTest, TheSetupDialogShowsEveryWavelengthAsItsWholeNumber) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // The sizes go past the integer types one after another: 5e9 does not fit 32 bits, 9.3e18 does
    // not fit a signed 64-bit number, and 1e20 does not fit an unsigned one. The sign of -632.4 is
    // dropped, and 0.4 rounds to 0.
    const struct {
        double wavelength;
        const char16_t* shown;
    } kCases[] = {{532.6, u"533"}, {-632.4, u"632"}, {0.4, u"0"}, {5e9, u"5000000000"},
                  {1e20, u"100000000000000000000"}, {9.3e18, u"9300000000000000000"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.wavelength);
        // The record goes to position 0 because the emulator stands there before its first move,
        // and the dialog shows the filter of the current position.
        ASSERT_EQ(wheel->SetFilterInfo(0, BStr(u"F").get(), c.wavelength, c.wavelength), S_OK);
        // A new dialog for each case, as the fields are filled by OnInitDialog.
        CFilterWheelSetupDlg dialog(wheel->GetEngine());
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Fields().at(u"MinWavelength"), c.shown);
        EXPECT_EQ(dialog.Fields().at(u"MaxWavelength"), c.shown);
    }
}

// A device call that fails during the configure dialog's OK is the device's
// own report: no failure leaves the dialog, the steps before it are done,
// and the dialog closes all the same.
TEST_F(FilterWheelTest, TheConfigureDialogClosesWhenSavingFails) {
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    // The wheel stands at 3, so the edited description belongs to that position's record.
    ASSERT_EQ(wheel->SetIndexPosition(3, Missing()), S_OK);
    CFilterWheelConfigDlg dialog(wheel->GetEngine());
    dialog.OnInitDialog();
    const auto request = dialog.Request();
    QVDialogFields edited = dialog.Fields();
    edited[u"FilterDescription"] = u"Edited";
    // The id is changed after the dialog has read its fields, so OK runs normally up to the point
    // where it saves.
    wheel->GetEngine()->SetUniqueId(u"Unknown");  // Save refuses a device without its id
    std::u16string answer;
    EXPECT_NO_THROW(answer = request.act(u"ok", QVEncodeDialogAction({u"", u"", edited})));
    // A refusal in the answer would keep the dialog open, so its absence means that the dialog
    // closes.
    EXPECT_FALSE(QVDecodeDialogFields(answer).contains(kQVDialogRefusal));
    std::u16string description;
    // The edit reached the engine before the save failed, and it is not taken back.
    wheel->GetEngine()->GetFilterInfo(3, &description, nullptr, nullptr);
    EXPECT_EQ(description, u"Edited");
}

TEST_F(FilterWheelTest, SetupLeavesOneWindowUpUntilUninitialize) {
    StoreWheel();
    auto sink = Advise();
    ASSERT_TRUE(BringUp(*sink));
    ASSERT_EQ(wheel->SetIndexPosition(3, Missing()), S_OK);
    // Replaces the headless prompt with one that records which windows are shown and hidden, and
    // keeps the action callback of each.
    WindowPrompt prompt;
    QVSetErrorPrompt(&prompt);
    EXPECT_EQ(wheel->Setup(), S_OK);
    EXPECT_EQ(wheel->Setup(), S_OK);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].second.name, kQVFilterWheelSetupDialog);
    EXPECT_EQ(prompt.shown[0].first, prompt.shown[1].first) << "one window for both calls";
    EXPECT_EQ(prompt.shown[1].second.texts.at(u"Position"), u"3");
    // The window's spin moves the wheel after Setup returned.
    const auto act = prompt.shown[1].second.act;
    EXPECT_NE(act(u"spin", u"Position\t1\n"), u"");
    EXPECT_EQ(persona.Position(), 4);
    // Uninitialize has to hide the window by the same number under which it was shown. The
    // callback kept by the test outlives it and is tried once more below.
    EXPECT_EQ(wheel->Uninitialize(), S_OK);
    EXPECT_EQ(prompt.hidden, std::vector<uint64_t>{prompt.shown[0].first});
    world.Controller().ClearRecord();
    EXPECT_EQ(act(u"spin", u"Position\t1\n"), u"") << "a late click reaches no wheel";
    EXPECT_EQ(world.Controller().CountOf(qv_std_move_filterwheel), 0u);
    // The prompt is a local object, so the installed pointer is taken back before the object ends.
    QVSetErrorPrompt(nullptr);
}

// Separates the two stages of an edit. Leaving a position by the spin stores the edit in the
// engine, and only OK writes the list to the registry.
TEST_F(FilterWheelTest, TheConfigureDialogKeepsLeftPositionsButSavesOnlyOnOK) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // The dialog opens on the current position, so the first edit belongs to position 2.
    wheel->SetIndexPosition(2, Missing());
    wheel->OpenCommunicationsEx(qvSerial, 3, Missing(), Missing(), Missing(), Missing(), Missing());
    wheel->SetDeviceConfigProperty(qvDevConfigLogLevel, Variant(int32_t{3}), Missing(), Missing(),
                                   Missing());

    CFilterWheelConfigDlg dialog(wheel->GetEngine());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Fields().at(u"Interface"), u"2");
    EXPECT_EQ(dialog.Fields().at(u"LoggingLevel"), u"3");
    QVDialogFields edited = dialog.Fields();
    edited[u"FilterDescription"] = u"Edited";
    // Stores the edited fields under position 2 before moving on to 3. In the other order the text
    // would land on the wrong position.
    dialog.OnDeltaposPositionSpin(edited, 1);
    EXPECT_EQ(dialog.Fields().at(u"Position"), u"3");
    // Cancel: the engine keeps position 2's edit, the registry has nothing.
    std::u16string description;
    wheel->GetEngine()->GetFilterInfo(2, &description, nullptr, nullptr);
    EXPECT_EQ(description, u"Edited");
    EXPECT_FALSE(os::regGetString(HKEY_LOCAL_MACHINE, kWheelKey + u"\\Position2", u"szDescription"));

    dialog.OnEnableLogging(false);
    EXPECT_EQ(dialog.Fields().at(u"LoggingLevel.enabled"), u"0");
    edited = dialog.Fields();
    edited[u"FilterDescription"] = u"Blue";
    edited[u"MinWavelength"] = u"450.5";
    // OK takes over the fields of position 3 and then saves the whole list, so the earlier edit of
    // position 2 reaches the registry with it.
    dialog.OnOK(edited);
    EXPECT_EQ(os::regGetString(HKEY_LOCAL_MACHINE, kWheelKey + u"\\Position3", u"szDescription"),
              u"Blue");
    EXPECT_EQ(os::regGetString(HKEY_LOCAL_MACHINE, kWheelKey + u"\\Position2", u"szDescription"),
              u"Edited");
}

// The port and the wavelengths are digit fields, read as an integer and as
// numbers, and the extended information is read as an integer: OK or a spin step with one that the framework cannot read answers
// its message, which keeps the dialog open, and stores nothing.
TEST_F(FilterWheelTest, TheConfigureDialogRefusesUnreadableFieldsAndStoresNothing) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    wheel->SetIndexPosition(2, Missing());
    // These values are the reference: after each refusal the engine must still answer Green and
    // 520.
    wheel->SetFilterInfo(2, BStr(u"Green").get(), 520, 540);
    CFilterWheelConfigDlg dialog(wheel->GetEngine());
    dialog.OnInitDialog();
    const auto request = dialog.Request();
    // The unedited fields serve as the starting point of each case, so exactly one field is
    // unreadable at a time.
    const QVDialogFields shown = dialog.Fields();
    // Digits only, as they are typed.
    for (const auto& row : request.tables.at(u"form")) {
        // In a row of the form table the first entry is the field's name and the second its kind.
        if (row[0] == u"Port" || row[0] == u"MinWavelength" || row[0] == u"MaxWavelength") {
            EXPECT_EQ(row[1], u"digits") << os::utf16ToUtf8(row[0]);
        }
    }
    // One unreadable value for one field, with the message it must lead to. The value 3O0 holds a
    // letter O and not a zero, which is easy to miss when reading.
    struct Case {
        const char16_t *key, *value, *message;
    } cases[] = {
        {u"Port", u"", u"Please enter an integer."},
        {u"Port", u"3x", u"Please enter an integer."},
        {u"MinWavelength", u"abc", u"Please enter a number."},
        {u"MinWavelength", u"", u"Please enter a number."},
        {u"MaxWavelength", u"3O0", u"Please enter a number."},
        // Saved as a 32-bit number: a text would come back as 0.
        {u"ExtendedInfo", u"abc", u"Please enter an integer."},
        {u"ExtendedInfo", u"12x", u"Please enter an integer."},
    };
    for (const Case& c : cases) {
        // Each of the seven cases runs through both OK and a spin step, because both read the
        // fields before they act.
        for (const auto& [action, argument] : {std::pair{u"ok", u""}, {u"spin", u"Position\t1"}}) {
            QVDialogFields edited = shown;
            // A readable edit travels with the unreadable field. If the dialog stored fields one
            // by one before finding the bad one, the description would show it.
            edited[u"FilterDescription"] = u"Edited";
            edited[c.key] = c.value;
            // The short argument is decoded first, so the control and step of the spin are kept
            // and only the fields are added.
            QVDialogAction decoded = QVDecodeDialogAction(argument);
            decoded.fields = edited;
            const QVDialogFields answer =
                QVDecodeDialogFields(request.act(action, QVEncodeDialogAction(decoded)));
            // The answer must consist of the refusal alone; further fields beside it would fail
            // the comparison.
            EXPECT_EQ(answer, (QVDialogFields{{kQVDialogRefusal, c.message}}))
                << os::utf16ToUtf8(std::u16string(action) + u" " + c.key + u"=" + c.value);
            std::u16string description;
            double low = 0;
            wheel->GetEngine()->GetFilterInfo(2, &description, &low, nullptr);
            EXPECT_EQ(description, u"Green");
            EXPECT_EQ(low, 520);
            // The spin step was refused as well, so the dialog has not gone on to position 3.
            EXPECT_EQ(dialog.Fields().at(u"Position"), u"2");
            EXPECT_FALSE(
                os::regGetString(HKEY_LOCAL_MACHINE, kWheelKey + u"\\Position2", u"szDescription"));
        }
    }
}

// Clicking "Enable" reads the controls before the window shows the fields
// anew: a description and wavelength typed but not yet stored stay as typed,
// and OK stores them.
TEST_F(FilterWheelTest, TheLoggingCheckBoxKeepsWhatWasTypedInTheOtherFields) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    wheel->SetIndexPosition(2, Missing());
    wheel->SetFilterInfo(2, BStr(u"Green").get(), 520, 540);
    CFilterWheelConfigDlg dialog(wheel->GetEngine());
    dialog.OnInitDialog();
    const auto request = dialog.Request();
    // Plays the state of the window's controls, which the engine does not know yet.
    QVDialogFields typed = dialog.Fields();
    typed[u"FilterDescription"] = u"Typed";
    typed[u"MaxWavelength"] = u"560";
    typed[u"LoggingEnabled"] = u"0";
    // The action carries the name of the check box, its new state and all the fields as they stand
    // in the window.
    const QVDialogFields answer = QVDecodeDialogFields(
        request.act(u"check", QVEncodeDialogAction({u"LoggingEnabled", u"0", typed})));
    EXPECT_EQ(answer.at(u"FilterDescription"), u"Typed");
    EXPECT_EQ(answer.at(u"MaxWavelength"), u"560");
    EXPECT_EQ(answer.at(u"LoggingLevel.enabled"), u"0");
    // The answer is sent back as the fields of OK, as a window showing it would do.
    request.act(u"ok", QVEncodeDialogAction({u"", u"", answer}));
    std::u16string description;
    double high = 0;
    wheel->GetEngine()->GetFilterInfo(2, &description, nullptr, &high);
    EXPECT_EQ(description, u"Typed");
    EXPECT_EQ(high, 560);
}

TEST_F(FilterWheelTest, HeadlessTheDialogsAreSkippedAndNothingIsWritten) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // The log is shared between tests, so earlier entries are removed before the dialogs are
    // counted.
    QVHeadlessErrorPrompt().ClearLog();
    // Both calls succeed without a window. The prompt only notes that a dialog was asked for, in
    // the order of the calls.
    EXPECT_EQ(wheel->Configure(), S_OK);
    EXPECT_EQ(wheel->Setup(), S_OK);
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              (std::vector<std::u16string>{kQVFilterWheelConfigDialog, kQVFilterWheelSetupDialog}));
    // The component key exists, but no Position sub-key does, so skipping the dialog did not count
    // as OK.
    EXPECT_TRUE(os::regSubkeyNames(HKEY_LOCAL_MACHINE, kWheelKey).empty());
}

}  // namespace

namespace {

// A client that lets go of an initialised wheel without uninitialising it
// frees it: the engine keeps no reference to its component.
TEST_F(FilterWheelTest, AWheelDroppedWithoutUninitializingIsFreed) {
    // The fixture's own wheel is released and its queued messages are handled first, so the count
    // taken next does not change for other reasons.
    wheel = nullptr;
    PumpThread();
    const int32_t before = com::moduleObjectCount();
    {
        // The block's end drops the last reference the test holds, without a call to Uninitialize.
        auto dropped = com::makeObject<CQVFilterWheelInterface>();
        ASSERT_EQ(dropped->Initialize(Missing(), Bool(true), Missing()), S_OK);
        // Shows that the counter reacts to this wheel at all; otherwise the final comparison could
        // pass without proving anything.
        EXPECT_GT(com::moduleObjectCount(), before);
    }
    // The thread's error slot holds a reference to its record, which would keep the count above
    // its start value.
    com::SetErrorInfo(0, nullptr);  // the error record the missing settings left
    // The count is polled while pumping, since messages still in the queue can hold objects until
    // they are handled.
    EXPECT_TRUE(PumpThreadUntil([&] { return com::moduleObjectCount() == before; },
                                std::chrono::seconds(10)))
        << com::moduleObjectCount() - before << " objects left, of which event records: "
        << StandInEventInfo::Alive();
}

}  // namespace

TEST_F(FilterWheelTest, ABooleanAnswerWithNowhereToGoReachesTheDeviceAsNull) {
    StoreWheel();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    // Emulation gives the component an engine without a controller, so the answers below come from
    // the device code and not from a failed connection.
    ASSERT_EQ(wheel->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // The component hands a missing out-pointer on as null (never a member of
    // a null object): the device refuses it or answers without writing.
    const std::vector<std::tuple<const char*, HRESULT, HRESULT>> answers = {
        {"CheckLightPath", wheel->CheckLightPath(0, 0, nullptr), S_OK},
        {"get_InitializeComplete", wheel->get_InitializeComplete(nullptr), E_POINTER},
        {"IsOperatingModeSupported",
         wheel->IsOperatingModeSupported(static_cast<QVSYSTEMLIBLib::qvDeviceOperatingMode>(0),
                                         nullptr),
         S_OK},
        {"IsInputTriggerSupported",
         wheel->IsInputTriggerSupported(0, static_cast<QVSYSTEMLIBLib::qvTriggerEvent>(0),
                                        static_cast<QVSYSTEMLIBLib::qvTriggerSignalType>(0),
                                        nullptr),
         E_POINTER},
        {"IsInputTriggerEnabled",
         wheel->IsInputTriggerEnabled(0, static_cast<QVSYSTEMLIBLib::qvTriggerEvent>(0),
                                      static_cast<QVSYSTEMLIBLib::qvTriggerSignalType>(0), nullptr),
         E_NOTIMPL},
        {"CanDeviceChangeAddress", wheel->CanDeviceChangeAddress(nullptr), S_OK},
        {"get_AccessoryBusy", wheel->get_AccessoryBusy(nullptr), E_POINTER},
        {"get_AccessoryReady", wheel->get_AccessoryReady(nullptr), E_POINTER},
    };
    // The calls were already made while the list was built. Comparing with EXPECT in a loop
    // reports each wrong answer by its name and does not stop at the first.
    for (const auto& [name, answer, expected] : answers) EXPECT_EQ(answer, expected) << name;
}
