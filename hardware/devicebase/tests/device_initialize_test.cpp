// Initialisation on the worker thread and the device events: every event
// reaches the component's clients on the thread that created the component,
// with the status of what really happened, and no thread waits for another
// for ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/support/qv_status.h"
#include "platform/os/clock.h"
#include "platform/os/log.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using kestrola::com::BStr;

constexpr kestrola::com::DISPID kInitialize = 1, kOperationStatus = 2, kUpdate = 3,
                                kCriticalError = 4;

// Holds a controller command until opened.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(m_Mutex);
        m_Entered = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_Open; });
    }
    void WaitEntered() {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Entered; });
    }
    void Open() {
        std::lock_guard lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Entered = false;
    bool m_Open = false;
};

class InitializeTest : public ::testing::Test {
protected:
    void Connect() { ASSERT_EQ(harness.engine->OpenCommunications(), S_OK); }
    bool WaitForInitializeEvents(size_t count) {
        return harness.PumpUntil([&] { return harness.sink->CountOf(kInitialize) >= count; });
    }
    VARIANT_BOOL InitializeComplete() {
        VARIANT_BOOL complete = 0;
        harness.engine->GetInitializeComplete(&complete);
        return complete;
    }

    // The controller's init command waits for the gate.
    void HoldInitialisation(Gate& gate) {
        world.Controller().SetHandler([&gate](qvStdCmdSet command, const Values&, Values&) {
            if (command == qv_std_init) gate.Wait();
            return S_FALSE;
        });
    }

    DeviceWorld world;
    DeviceHarness<TestDetector> harness;
};

TEST_F(InitializeTest, TheWorkerRunsTheInitCommandAndTheEventReachesTheOwnersThread) {
    Connect();
    ASSERT_EQ(harness.engine->SetDeviceNumber(3), S_OK);
    ASSERT_EQ(harness.engine->Initialize(Bool(true), Missing(), Missing()), S_OK);
    // Nothing reaches the client before its thread pumps.
    EXPECT_EQ(harness.sink->CountOf(kInitialize), 0u);
    ASSERT_TRUE(WaitForInitializeEvents(1));

    const ReceivedEvent event = harness.sink->Events().front();
    EXPECT_EQ(event.thread, std::this_thread::get_id());
    EXPECT_EQ(event.status, S_OK);
    EXPECT_EQ(event.description, u"Initialization");
    EXPECT_TRUE(event.hasSource);
    EXPECT_EQ(InitializeComplete(), VARIANT_TRUE);
    EXPECT_TRUE(harness.engine->GetInitializedEventFlag());

    const std::optional<RecordedCommand> init = world.Controller().Last(qv_std_init);
    ASSERT_TRUE(init);
    EXPECT_NE(init->thread, std::this_thread::get_id());
    EXPECT_EQ(init->inputs.at(qv_pid_device_number).lVal, 3);
    EXPECT_EQ(init->inputs.at(qv_pid_force_init).boolVal, VARIANT_TRUE);
    const Variant& component = init->inputs.at(qv_pid_component_interface_ptr);
    EXPECT_EQ(component.vt, VT_UNKNOWN);
    EXPECT_EQ(component.punkVal, harness.component->identity());
    // The handler built the detector's modes.
    BStr name;
    int32_t token = -1;
    EXPECT_EQ(harness.engine->GetFirstOperatingMode(name.put(), &token), S_OK);
}

TEST_F(InitializeTest, TheInitializeEventCarriesTheStatusOfAFailedInitialisation) {
    Connect();
    for (const HRESULT result : {E_FAIL, QV_E_INSTRUMENT_ERROR, QV_E_INSTRUMENT_BAD_COMMAND}) {
        world.Controller().Answer(qv_std_init, {}, result);
        const size_t before = harness.sink->CountOf(kInitialize);
        ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
        ASSERT_TRUE(WaitForInitializeEvents(before + 1));
        EXPECT_EQ(harness.sink->Events().back().status, result);
    }
}

TEST_F(InitializeTest, NonThreadedReturnsOnlyAfterTheEventWasHandled) {
    Connect();
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Variant(int16_t{VARIANT_TRUE})),
              S_OK);
    EXPECT_EQ(harness.sink->CountOf(kInitialize), 1u);
    EXPECT_EQ(world.Controller().Last(qv_std_init)->thread, std::this_thread::get_id());
    // A client's C-style true (1, as a number or in a VT_BOOL) asks the same.
    Variant cStyleBool;
    cStyleBool.vt = VT_BOOL;
    cStyleBool.boolVal = 1;
    size_t events = 1;
    for (const Variant& asked : {Variant(int32_t{1}), cStyleBool}) {
        ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), asked), S_OK);
        EXPECT_EQ(harness.sink->CountOf(kInitialize), ++events);
        EXPECT_EQ(world.Controller().Last(qv_std_init)->thread, std::this_thread::get_id());
    }
    // Any other value runs on a worker.
    for (const Variant& asked : {Variant(int32_t{2}), Bool(false), Variant(u"yes")}) {
        ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), asked), S_OK);
        ASSERT_TRUE(WaitForInitializeEvents(++events));
        EXPECT_NE(world.Controller().Last(qv_std_init)->thread, std::this_thread::get_id());
    }
}

TEST_F(InitializeTest, ADeviceWithoutControllerStillInitialisesAndEmulationOnlyEverTurnsOn) {
    // Never connected: nothing is sent, the device comes out initialised.
    ASSERT_EQ(harness.engine->Initialize(Missing(), Bool(true), Missing()), S_OK);
    ASSERT_TRUE(WaitForInitializeEvents(1));
    EXPECT_EQ(harness.sink->Events().front().status, S_OK);
    EXPECT_TRUE(world.Controller().Commands().empty());
    EXPECT_EQ(InitializeComplete(), VARIANT_TRUE);
    EXPECT_EQ(harness.engine->GetEmulating(), 1);

    ASSERT_EQ(harness.engine->Initialize(Missing(), Bool(false), Missing()), S_OK);
    ASSERT_TRUE(WaitForInitializeEvents(2));
    EXPECT_EQ(harness.engine->GetEmulating(), 1);
}

TEST_F(InitializeTest, NoCommunicationTypeIsRefusedWithItsMessage) {
    ASSERT_EQ(harness.engine->OpenCommunicationsEx(no_comm, 1, Missing(), Missing(), Missing(),
                                                   Missing(), Missing()),
              S_OK);
    try {
        harness.engine->Initialize(Missing(), Missing(), Missing());
        FAIL() << "no exception";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_NE(error.Description().find(u"m_commParams.commType == no_comm"),
                  std::u16string::npos);
        EXPECT_NE(error.Description().find(u"CQVDevice::Initialize"), std::u16string::npos);
    }
    EXPECT_EQ(InitializeComplete(), VARIANT_FALSE);
    EXPECT_EQ(harness.sink->CountOf(kInitialize), 0u);
}

// The program's clock, which opens `gate` the first time the test's own
// thread waits on it: the second Initialize is then inside its wait for the
// first worker.
class GateOpeningClock final : public kestrola::os::Clock {
public:
    explicit GateOpeningClock(Gate& gate) : m_Gate(gate) {}
    time_point now() override { return m_Real.now(); }
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel) override {
        return m_Real.sleepUntil(deadline, cancel);
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   time_point deadline, const std::function<bool()>& done) override {
        if (std::this_thread::get_id() == m_Waiter && !m_bOpened) {
            m_bOpened = true;
            m_Gate.Open();
        }
        return m_Real.waitUntil(lock, wake, deadline, done);
    }
    void interrupt() override { m_Real.interrupt(); }
    bool Opened() const { return m_bOpened; }

private:
    Gate& m_Gate;
    const std::thread::id m_Waiter = std::this_thread::get_id();
    bool m_bOpened = false;  // read and written on the waiter's thread only
    kestrola::os::SteadyClock m_Real;
};

TEST_F(InitializeTest, ASecondInitializeWaitsForTheFirstWorkerWithoutDeadlock) {
    Connect();
    Gate gate;
    struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() { gate.Open(); }  // a worker still held is never left waiting
    } openAtEnd{gate};
    GateOpeningClock clock(gate);
    kestrola::os::installClockForTests(&clock);
    struct Uninstall {
        ~Uninstall() { kestrola::os::installClockForTests(nullptr); }
    } uninstall;
    std::atomic<int> running{0}, overlapped{0}, calls{0};
    world.Controller().SetHandler([&](qvStdCmdSet command, const Values&, Values&) {
        if (command != qv_std_init) return S_FALSE;
        if (running.fetch_add(1) > 0) ++overlapped;
        if (calls.fetch_add(1) == 0) gate.Wait();
        running.fetch_sub(1);
        return S_OK;
    });
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    gate.WaitEntered();
    // Waits for the first worker, which the clock lets go only now and which
    // in turn waits for this thread to handle its message: both go on.
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    EXPECT_TRUE(clock.Opened()) << "the second Initialize waited for the first worker";
    ASSERT_TRUE(WaitForInitializeEvents(2));
    EXPECT_EQ(overlapped.load(), 0);
    EXPECT_EQ(calls.load(), 2);
    for (const auto& event : harness.sink->Events())
        EXPECT_EQ(event.thread, std::this_thread::get_id());
}

// A worker that does not end: the second Initialize waits for it four
// periods of 5 s, 20 s in all, then gives up the wait and starts its own
// worker; Shutdown waits only its own time. Both answer S_OK, and the held
// worker still delivers its event once it ends.
TEST_F(InitializeTest, AWaitForAHangingWorkerIsGivenUpAfterTwentySeconds) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    struct Uninstall {
        ~Uninstall() { kestrola::os::installClockForTests(nullptr); }
    } uninstall;
    Connect();
    Gate gate;
    std::atomic<int> calls{0};
    world.Controller().SetHandler([&](qvStdCmdSet command, const Values&, Values&) {
        if (command == qv_std_init && calls.fetch_add(1) == 0) gate.Wait();
        return S_OK;
    });
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    gate.WaitEntered();
    EXPECT_EQ(harness.engine->Shutdown(300), S_OK);
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(300));
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(300 + 20000)) << "four periods of 5 s";
    ASSERT_TRUE(harness.PumpUntil([&] { return calls.load() == 2; })) << "the second worker runs";
    gate.Open();
    ASSERT_TRUE(WaitForInitializeEvents(2));
    EXPECT_EQ(harness.engine->Uninitialize(), S_OK);
}

TEST_F(InitializeTest, DestroyingTheEngineJoinsItsWorkerAndDropsItsEvent) {
    Connect();
    Gate gate;
    HoldInitialisation(gate);
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    gate.WaitEntered();
    // The worker goes on only once the engine has left its window.
    harness.engine->hooks.onDestroy = [&gate] { gate.Open(); };
    harness.engine.reset();  // returns once the worker has ended
    harness.Pump();
    EXPECT_EQ(harness.sink->CountOf(kInitialize), 0u);
}

TEST_F(InitializeTest, ShutdownStopsWaitingAfterItsTimeAndTheWorkerIsStillJoinedLater) {
    Connect();
    Gate gate;
    HoldInitialisation(gate);
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    gate.WaitEntered();
    {
        // Its 20 ms pass on the test clock; the join below waits on the
        // worker itself.
        kestrola::os::TestClock clock;
        kestrola::os::installClockForTests(&clock);
        EXPECT_EQ(harness.engine->Shutdown(20), S_OK);
        EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(20));
        kestrola::os::installClockForTests(nullptr);
    }
    gate.Open();
    EXPECT_EQ(harness.engine->Uninitialize(), S_OK);
    ASSERT_TRUE(WaitForInitializeEvents(1));
}

TEST_F(InitializeTest, OnInitializedRunsOncePerFlagClearingAndEachMessageStillFiresTheEvent) {
    // A derived engine may send the message itself (an emulator does).
    harness.window.SendMessage(QVMSG_INITIALIZE, 0, nullptr);
    harness.window.SendMessage(QVMSG_INITIALIZE, 0, nullptr);
    EXPECT_EQ(harness.engine->hooks.onInitialized, 1);
    EXPECT_EQ(harness.sink->CountOf(kInitialize), 2u);

    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    ASSERT_TRUE(WaitForInitializeEvents(3));
    EXPECT_EQ(harness.engine->hooks.onInitialized, 2);
    // Building the lists twice keeps one set of modes.
    BStr name;
    int32_t token = 0;
    int modes = 0;
    for (HRESULT hr = harness.engine->GetFirstOperatingMode(name.put(), &token);
         SUCCEEDED(hr) && token != -1;
         hr = harness.engine->GetNextOperatingMode(name.put(), &token))
        ++modes;
    EXPECT_EQ(modes, 2);
}

TEST_F(InitializeTest, AFailureWhileBuildingTheListsIsTheInitializeEventsStatus) {
    Connect();
    world.Controller().Answer(qv_std_get_first_supported_input_trigger, {}, QV_E_INSTRUMENT_ERROR);
    ASSERT_EQ(harness.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    ASSERT_TRUE(WaitForInitializeEvents(1));
    EXPECT_EQ(harness.sink->Events().front().status, QV_E_INSTRUMENT_ERROR);
    EXPECT_TRUE(harness.engine->GetInitializedEventFlag());
}

TEST_F(InitializeTest, StatusUpdateAndCriticalErrorEventsArriveOnTheOwnersThreadWithTheirSource) {
    std::thread worker([&] {
        harness.engine->PostStatusEvent(u"WAITING FOR TRIGGER", qvSUTriggerWait, 0);
        ComPtr<IQVEventInfo> info;
        kestrola::com::createInstance(kQVEventInfoProgId, &info);
        harness.window.PostMessage(QVMSG_UPDATE, 7, info.detach());
        kestrola::com::createInstance(kQVEventInfoProgId, &info);
        harness.window.PostMessage(QVMSG_CRITICAL_ERROR, E_FAIL, info.detach());
    });
    worker.join();
    EXPECT_TRUE(harness.sink->Events().empty());
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.sink->Events().size() == 3; }));

    const auto events = harness.sink->Events();
    EXPECT_EQ(events[0].id, kOperationStatus);
    EXPECT_EQ(events[0].status, qvSUTriggerWait);
    EXPECT_EQ(events[0].description, u"WAITING FOR TRIGGER");
    EXPECT_EQ(events[0].val.vt, VT_I4);
    EXPECT_EQ(events[0].val.lVal, 0);
    EXPECT_EQ(events[1].id, kUpdate);
    EXPECT_EQ(events[1].status, 7);
    EXPECT_EQ(events[2].id, kCriticalError);
    EXPECT_EQ(events[2].status, E_FAIL);
    for (const auto& event : events) {
        EXPECT_EQ(event.thread, std::this_thread::get_id());
        EXPECT_TRUE(event.hasSource);
    }
}

// A status whose device handler throws is not fired; the window says so in
// its debug output and handles the next status as usual.
TEST_F(InitializeTest, AStatusWhoseHandlerThrowsIsSkippedAndTheWindowGoesOn) {
    std::vector<std::string> lines;
    kestrola::os::setLogLevel(kestrola::os::LogLevel::debug);
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel, const std::string&, const std::string& text) {
            lines.push_back(text);
        });
    harness.engine->hooks.statusThrows = true;
    harness.engine->PostStatusEvent(u"first", 1, 0);
    harness.Pump();
    harness.engine->hooks.statusThrows = false;
    harness.engine->PostStatusEvent(u"second", 2, 0);
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.sink->CountOf(kOperationStatus) == 1; }));
    kestrola::os::resetLogForTests();
    const auto events = harness.sink->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].description, u"second");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("Exception caught in OnStatus Msg... Continuing\n")),
              1);
}

// Numbers beside the four events (2024, 2029) are no event of the window:
// nothing is fired, the initialised flag is left alone, their records go,
// and the next status arrives as usual.
TEST_F(InitializeTest, MessagesOfOtherNumbersFireNothingAndTheirRecordsAreReleased) {
    const int alive = StandInEventInfo::Alive();
    for (const uint32_t message : {2024u, 2029u}) {
        ComPtr<IQVEventInfo> info;
        kestrola::com::createInstance(kQVEventInfoProgId, &info);
        ASSERT_TRUE(info);
        harness.window.PostMessage(message, 5, info.detach());
        harness.window.SendMessage(message, 6, nullptr);
    }
    harness.Pump();
    EXPECT_TRUE(harness.sink->Events().empty());
    EXPECT_EQ(StandInEventInfo::Alive(), alive);
    EXPECT_EQ(harness.engine->hooks.onInitialized, 0);
    EXPECT_FALSE(harness.engine->GetInitializedEventFlag());
    harness.engine->PostStatusEvent(u"after", 3, 0);
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.sink->CountOf(kOperationStatus) == 1; }));
    EXPECT_EQ(harness.sink->Events().back().description, u"after");
}

TEST_F(InitializeTest, EventsQueuedForAnEngineThatWentAreDroppedAndTheirRecordsReleased) {
    const int alive = StandInEventInfo::Alive();
    harness.engine->PostStatusEvent(u"late", 1, 0);
    EXPECT_EQ(StandInEventInfo::Alive(), alive + 1);
    harness.engine.reset();  // with it goes the engine's own record
    harness.Pump();
    EXPECT_TRUE(harness.sink->Events().empty());
    EXPECT_EQ(StandInEventInfo::Alive(), alive - 1);
}

TEST_F(InitializeTest, WithoutTheEventRecordClassTheEventsCarryNoRecordButStillArrive) {
    DeviceWorld bare({.controllerFactory = false, .eventInfo = false});
    DeviceHarness<TestDetector> plain;
    ASSERT_EQ(plain.engine->Initialize(Missing(), Missing(), Missing()), S_OK);
    ASSERT_TRUE(plain.PumpUntil([&] { return plain.sink->CountOf(kInitialize) == 1; }));
    EXPECT_EQ(plain.sink->Events().front().description, u"");
    // A status event needs its record.
    EXPECT_THROW(plain.engine->PostStatusEvent(u"x", 1, 0), _com_error);
}

}  // namespace
