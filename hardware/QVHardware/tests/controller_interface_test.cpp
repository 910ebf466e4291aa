/*
 * Exercises the controller interface and its factory against a scripted fake port, a simulated
 * clock and fake devices. The fixture registers a controller kind that logs its command steps;
 * tests turn parameter lists into connection strings, send them through the factory's caches of
 * live and failed connections, then run commands and compare logged steps, port traffic and
 * returned statuses. The factory is a single object shared by the tests, so it is reset before and
 * after each one. Later groups cover diagnostic events sent to a sink, the lifetime of controllers
 * and devices, and the board test interface, called directly and by dispatch id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "hardware/QVHardware/connection_string.h"
#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"

namespace {

using kestrola::com::BSTR;
using kestrola::com::ComPtr;
using kestrola::com::IUnknown;
using kestrola::com::makeObject;
using kestrola::com::Variant;
using namespace qvhardware_testing;

// Records the command steps it is given, with the force flag of each.
class RecordingController : public CQVNullController {
public:
    using CQVNullController::CQVNullController;
    // Logs the force flag as the list holds it at this call, so a request that is rewritten and
    // prepared again shows as two "Pre" entries with different endings. The status comes from
    // preResult, which lets a test stop a command here.
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override {
        steps.push_back("Pre " + std::to_string(cmd) + forceOf(in));
        return preResult;
    }
    // The step is logged before the throw, so a failing send still appears in steps. An error
    // record is posted first, which lets a test tell whether the caller replaced that record or
    // left it alone.
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList*) override {
        steps.push_back("Send " + std::to_string(cmd));
        if (FAILED(sendThrows)) {
            kestrola::com::reportError(u"Controller", u"no answer from the board",
                                       IQVControllerInterface::iid, sendThrows);
            throw _com_error(sendThrows);
        }
        return S_OK;
    }
    // Adds the value 7 to the output list, so an output list that stays empty is evidence that the
    // completion step did not run.
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList*, IQVParameterList* out) override {
        steps.push_back("Post " + std::to_string(cmd));
        if (out) out->AddParameter(Variant(int32_t{7}), qv_pid_value_token);
        return S_OK;
    }
    // Gives three answers: nothing when there is no list or no force parameter, " unforced" for a
    // VT_BOOL holding VARIANT_FALSE, and " forced" for everything else. A numeric 0 therefore logs
    // " forced", which matters when counting entries for requests that carry plain numbers.
    static std::string forceOf(IQVParameterList* in) {
        Variant force;
        if (in) in->GetParameterById(qv_pid_force_init, force.put());
        if (force.vt == VT_EMPTY) return "";
        return force.vt == VT_BOOL && force.boolVal == VARIANT_FALSE ? " unforced" : " forced";
    }
    std::vector<std::string> steps;
    // Returned by the pre step; a test sets it to a range or failure status to see which later
    // steps still run.
    HRESULT preResult = S_OK;
    HRESULT sendThrows = S_OK;  // a failure: the send step throws it
};

// Gives each test a registered fake port, a catalog holding the recording controller as kind 5,
// and an empty factory. Tests that need another controller register kind 5 again after SetUp.
class ControllerInterfaceTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        ASSERT_EQ(RegisterQVHardwareClasses(), S_OK);
        // The clock is a member of the fixture, so the installed pointer must be withdrawn in
        // TearDown before the fixture is destroyed.
        kestrola::os::installClockForTests(&clock_);
        // The factory first: its first construction registers the real
        // controller classes, which the test's own must replace.
        CQVControllerFactory::CreateSingleton(IQVControllerFactory::iid, factory_.putVoid());
        QVResetControllerCatalogForTests();
        // Connections made with the scripted replies below end up with this kind, which is what
        // makes the casts to RecordingController in the tests valid.
        QVRegisterControllerKind(5, [](const QVControllerContext& c) {
            return std::make_unique<RecordingController>(c.stream);
        });
        log_->clock = &clock_;
        // The answer depends on the text sent and on n. For text starting with "abc", n of 0 gives
        // the whole waiting line and other values give "12345"; for "z", n of 1 gives "o" and
        // other values the version line. Without this script a connection attempt ends in
        // 0x80040205, as the dead port tests show.
        log_->reply = [](const std::string& sent, int32_t n) -> std::string {
            if (sent == " ") return "F";
            if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
            if (sent.rfind("abc", 0) == 0) return n == 0 ? "every byte waiting\r" : "12345";
            return "";
        };
        // The port and the fixture share one log, so a test can change the reply or clear the
        // calls after connecting and the port sees the change.
        ASSERT_EQ(RegisterFakePort(log_), S_OK);
        // The factory outlives a single test, so entries left by an earlier one would upset the
        // tests that compare the caches exactly.
        factory()->ResetForTests();
    }
    // Lets go of the factory's connections while the clock and the controller catalog are still in
    // place, then withdraws those, and leaves the base class's settings for last.
    void TearDown() override {
        factory()->ResetForTests();
        kestrola::os::installClockForTests(nullptr);
        QVResetControllerCatalogForTests();
        ScratchSettingsTest::TearDown();
    }
    // The cast reaches members that the interface lacks, such as CachedConnections and
    // FailedConnections. It holds because SetUp fills factory_ from CQVControllerFactory's own
    // singleton.
    CQVControllerFactory* factory() { return static_cast<CQVControllerFactory*>(factory_.get()); }
    // Builds a complete serial request: comm type 2, 9600 baud and zero for the other four
    // settings. Port 3, for example, yields the connection string "SERIAL:3,9600,0,0,0,0".
    static ComPtr<CQVParameterList> serialList(int port, IUnknown* device = nullptr) {
        auto list = makeObject<CQVParameterList>();
        list->AddParameter(Variant(int32_t{2}), qv_pid_comm_type);
        list->AddParameter(Variant(int32_t{port}), qv_pid_comm_port_num);
        list->AddParameter(Variant(int32_t{9600}), qv_pid_comm_bRate);
        for (qvParamId id : {qv_pid_comm_databits, qv_pid_comm_paritybits, qv_pid_comm_stopbits,
                             qv_pid_comm_flowctrl})
            list->AddParameter(Variant(int32_t{0}), id);
        // Left out entirely when there is no device, rather than added as a null object; the
        // factory then files a failure under the empty unique id.
        if (device) list->AddParameter(Variant(device), qv_pid_component_interface_ptr);
        return list;
    }
    // Makes a new interface directly instead of asking the factory, so two calls give two separate
    // interfaces even though the port is the same. EXPECT is used because gtest's fatal ASSERT
    // needs a function that returns void.
    ComPtr<CQVControllerInterface> connected() {
        auto controller = makeObject<CQVControllerInterface>();
        EXPECT_EQ(controller->ConnectToController(serialList(4).get()), S_OK);
        return controller;
    }
    // Matches on the prefix, so SendData, SendDataCR and SendDataNullTerm calls are all returned,
    // in the order they were made. The result is a copy, usable after the log's lock is released.
    std::vector<std::string> sends() {
        std::vector<std::string> found;
        std::lock_guard guard(log_->lock);
        for (const auto& call : log_->calls)
            if (call.rfind("Send", 0) == 0) found.push_back(call);
        return found;
    }

    SimulatedClock clock_;
    std::shared_ptr<PortLog> log_ = std::make_shared<PortLog>();
    ComPtr<IQVControllerFactory> factory_;
};

std::u16string errorDescription() { return qvhardware_testing::PostedErrorText(); }

// --- connection strings -------------------------------------------------------

// A component may make the controller interface a part of its own object:
// the interface then answers for that object, and only IUnknown may be asked
// for at the creation.
TEST_F(ControllerInterfaceTest, TheInterfaceCanBeAggregatedIntoAComponentsObject) {
    auto& registry = kestrola::com::ClassRegistry::instance();
    const auto clsid = QVControllerInterfaceRegistration().clsid;
    // The outer object is a parameter list because the controller interface does not offer
    // IQVParameterList itself; finding that interface through the part later proves the question
    // went to the outer object.
    ComPtr<IUnknown> outer = makeObject<CQVParameterList>().as<IUnknown>();
    ComPtr<IUnknown> inner;
    // Under COM's aggregation rules the creator must receive the inner object's own IUnknown,
    // which does not delegate. Asking for another interface at creation would lose it, so the
    // request is refused.
    EXPECT_EQ(registry.createInstance(clsid, outer.get(), IQVControllerInterface::iid,
                                      inner.putVoid()),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(registry.createInstance(clsid, outer.get(), IUnknown::iid, inner.putVoid()), S_OK);
    ComPtr<IQVControllerInterface> part;
    // The inner IUnknown answers for the part itself. The pointer it hands back delegates, so
    // questions put to the part are answered by the outer object.
    ASSERT_EQ(inner->QueryInterface(IQVControllerInterface::iid, part.putVoid()), S_OK);
    // COM identity: two pointers belong to one object when their IUnknown pointers are equal, so
    // the part must report the outer object's.
    EXPECT_EQ(part.as<IUnknown>().get(), outer.get());
    EXPECT_TRUE(part.as<IQVParameterList>()) << "the outer object's interfaces through the part";
}

// One parameter list can give two strings: one that the factory uses as its key and one that opens
// the port. They differ for emulation, which has the key "Emulation:" but no port string.
TEST_F(ControllerInterfaceTest, ConnectionStringsByCommType) {
    struct Entry {
        qvParamId id;
        Variant value;
    };
    // A setting that is not given keeps its place: the USB case has no entry for the middle field
    // and yields "USB:p,,42". The serial number 42 is supplied as a number and is converted to
    // text. Comm type 9 is not recognised and gives an empty string for both uses.
    const struct {
        std::vector<Entry> entries;
        const char* factory;
        const char* port;
    } cases[] = {
        {{{qv_pid_comm_type, Variant(int32_t{0})}}, "Emulation:", ""},
        {{{qv_pid_comm_type, Variant(int32_t{1})}, {qv_pid_comm_port_num, Variant(int32_t{8})}},
         "GPIB:8",
         "GPIB:8"},
        {{{qv_pid_comm_type, Variant(int32_t{3})},
          {qv_pid_comm_device_name, Variant(u"10.0.0.2")},
          {qv_pid_comm_port_num, Variant(int32_t{5025})}},
         "IP:10.0.0.2,5025",
         "IP:10.0.0.2,5025"},
        {{{qv_pid_comm_type, Variant(int32_t{4})},
          {qv_pid_dev_prefix_string, Variant(u"p")},
          {qv_pid_serial_num_string, Variant(int32_t{42})}},
         "USB:p,,42",
         "USB:p,,42"},
        {{{qv_pid_comm_type, Variant(int32_t{5})}, {qv_pid_comm_device_name, Variant(u"card")}},
         "PCI:card",
         "PCI:card"},
        {{{qv_pid_comm_type, Variant(int32_t{9})}}, "", ""},
    };
    for (const auto& c : cases) {
        auto list = makeObject<CQVParameterList>();
        for (const auto& e : c.entries) list->AddParameter(e.value, e.id);
        EXPECT_EQ(QVBuildConnectionString(list.get(), QVConnectionStringUse::Factory), c.factory);
        EXPECT_EQ(QVBuildConnectionString(list.get(), QVConnectionStringUse::Port), c.port);
    }
    // The list already holds 9600 baud and 0 data bits. Adding the same ids again makes the later
    // values count, so the string carries 19200 and 8, with zeros for the three settings left
    // alone.
    auto serial = serialList(1);
    serial->AddParameter(Variant(int32_t{19200}), qv_pid_comm_bRate);
    serial->AddParameter(Variant(int32_t{8}), qv_pid_comm_databits);
    EXPECT_EQ(QVBuildConnectionString(serial.get(), QVConnectionStringUse::Factory),
              "SERIAL:1,19200,8,0,0,0");
}

// --- the factory ----------------------------------------------------------------

TEST_F(ControllerInterfaceTest, EmulatedDevicesShareOneInterface) {
    // Emulation has no port or address in its string, so two such requests have the same key,
    // "Emulation:", and the second is answered from the cache.
    auto emulated = makeObject<CQVParameterList>();
    emulated->AddParameter(Variant(int32_t{0}), qv_pid_comm_type);
    ComPtr<IQVControllerInterface> a, b;
    ASSERT_EQ(factory_->GetControllerInterface(emulated.get(), a.put()), S_OK);
    ASSERT_EQ(factory_->GetControllerInterface(emulated.get(), b.put()), S_OK);
    EXPECT_EQ(a.get(), b.get());
    // Not cached: nothing changes.
    auto other = makeObject<CQVControllerInterface>();
    // This interface was made directly, so the factory holds no entry for it. Releasing it still
    // answers S_OK, and the single entry shared by a and b stays.
    IQVControllerInterface* stranger = other.get();
    EXPECT_EQ(factory_->ReleaseControllerInterface(&stranger), S_OK);
    EXPECT_EQ(factory()->CachedConnections().size(), 1u);
}

// The factory is one object: every creation gets it, and a request to make
// it a part of another object is refused.
TEST_F(ControllerInterfaceTest, TheFactoryIsOneObjectThatCannotBeAggregated) {
    auto& registry = kestrola::com::ClassRegistry::instance();
    const auto clsid = QVControllerFactoryRegistration().clsid;
    ComPtr<IQVControllerFactory> again;
    // Creating through the class registry must lead to the same object that SetUp obtained from
    // CreateSingleton, or callers would see separate caches.
    ASSERT_EQ(registry.createInstance(clsid, nullptr, IQVControllerFactory::iid, again.putVoid()),
              S_OK);
    EXPECT_EQ(again.get(), factory_.get());
    ComPtr<IUnknown> outer = makeObject<CQVParameterList>().as<IUnknown>();
    ComPtr<IUnknown> inner;
    // Even a request for IUnknown is refused here, unlike the controller interface, which accepts
    // an outer object on that condition. A shared object cannot belong to one owner.
    EXPECT_EQ(registry.createInstance(clsid, outer.get(), IUnknown::iid, inner.putVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(inner);
}

// Regression: the cache held no reference, so an interface whose devices
// had all let go left an entry naming a dead object.
TEST_F(ControllerInterfaceTest, TheCacheKeepsItsInterfaceAlive) {
    auto emulated = makeObject<CQVParameterList>();
    emulated->AddParameter(Variant(int32_t{0}), qv_pid_comm_type);
    // A plain pointer that holds no reference. It is kept for comparing addresses and must not be
    // called through.
    IQVControllerInterface* first = nullptr;
    {
        // The caller's reference ends with this block, so after it the cache alone can be keeping
        // the interface alive.
        ComPtr<IQVControllerInterface> held;
        ASSERT_EQ(factory_->GetControllerInterface(emulated.get(), held.put()), S_OK);
        first = held.get();
    }
    ComPtr<IQVControllerInterface> again;
    ASSERT_EQ(factory_->GetControllerInterface(emulated.get(), again.put()), S_OK);
    // Equal addresses are not enough, since a new object could be placed where a deleted one was.
    // The call that follows adds to it: E_NOTIMPL is the answer with a controller attached,
    // whereas an interface without one answers E_POINTER.
    EXPECT_EQ(again.get(), first);
    // A live object still answers.
    EXPECT_EQ(again->ControllerConfigure(), E_NOTIMPL);
}

// Two statuses tell the cases apart: 0x80040205 means the port was really tried, E_FAIL means the
// request was turned away because another device had already failed on the same string.
TEST_F(ControllerInterfaceTest, AFailedConnectionFailsOthersAtOnceUntilItsDeviceRetries) {
    log_->reply = nullptr;  // a dead port
    auto deviceA = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    auto deviceB = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    // Failures are filed by unique id, so the devices need different ids for the factory to tell a
    // retry from a request by someone else.
    static_cast<FakeSystemDevice*>(deviceA.get())->SetUniqueId(u"A");
    static_cast<FakeSystemDevice*>(deviceB.get())->SetUniqueId(u"B");
    ComPtr<IQVControllerInterface> none;

    EXPECT_EQ(factory_->GetControllerInterface(serialList(3, deviceA.get()).get(), none.put()),
              static_cast<HRESULT>(0x80040205));
    // Counts the port calls made so far; the count staying equal or growing shows whether a later
    // request reached the port. The lambda keeps the log's lock only for the read.
    const int creates = [&] {
        std::lock_guard guard(log_->lock);
        return static_cast<int>(log_->calls.size());
    }();
    EXPECT_EQ(factory_->GetControllerInterface(serialList(3, deviceB.get()).get(), none.put()),
              E_FAIL);
    EXPECT_EQ(static_cast<int>(log_->calls.size()), creates);  // no port activity
    using Failed = std::map<std::string, std::string>;
    // B is recorded too, although it never reached the port: the entry holds the string it asked
    // for.
    EXPECT_EQ(factory()->FailedConnections(),
              (Failed{{"A", "SERIAL:3,9600,0,0,0,0"}, {"B", "SERIAL:3,9600,0,0,0,0"}}));

    // B failed on the string it asked for; A asking again empties the cache
    // and really tries.
    EXPECT_EQ(factory_->GetControllerInterface(serialList(3, deviceA.get()).get(), none.put()),
              static_cast<HRESULT>(0x80040205));
    EXPECT_GT(static_cast<int>(log_->calls.size()), creates);
    // A's retry emptied the whole cache before connecting, so B's entry is gone and A is recorded
    // afresh by its second failure.
    EXPECT_EQ(factory()->FailedConnections(), (Failed{{"A", "SERIAL:3,9600,0,0,0,0"}}));
    // A's new entry is enough to turn B away again, so B waits on A's retry and not on its own
    // number of attempts.
    EXPECT_EQ(factory_->GetControllerInterface(serialList(3, deviceB.get()).get(), none.put()),
              E_FAIL);
}

// A request that names no device component is recorded under the empty
// unique id, and its next request empties the failed-connection cache.
TEST_F(ControllerInterfaceTest, ARequestWithoutADeviceFailsUnderTheEmptyId) {
    log_->reply = nullptr;  // a dead port
    auto deviceB = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    static_cast<FakeSystemDevice*>(deviceB.get())->SetUniqueId(u"B");
    // Called several times below, so the lock is taken and released inside each call rather than
    // held across requests to the factory.
    const auto calls = [&] {
        std::lock_guard guard(log_->lock);
        return log_->calls.size();
    };
    using Failed = std::map<std::string, std::string>;
    const std::string serial = "SERIAL:3,9600,0,0,0,0";
    ComPtr<IQVControllerInterface> none;

    EXPECT_EQ(factory_->GetControllerInterface(serialList(3).get(), none.put()),
              static_cast<HRESULT>(0x80040205));
    // The empty id is a key like any other, so a request without a device takes part in the same
    // rules as one with a device.
    EXPECT_EQ(factory()->FailedConnections(), (Failed{{"", serial}}));
    const size_t afterFirst = calls();
    // A named device is turned away by the entry under the empty id, just as it would be by
    // another device's entry.
    EXPECT_EQ(factory_->GetControllerInterface(serialList(3, deviceB.get()).get(), none.put()),
              E_FAIL);
    EXPECT_EQ(calls(), afterFirst);
    EXPECT_EQ(factory()->FailedConnections(), (Failed{{"", serial}, {"B", serial}}));

    // The empty id is already in the cache, so this request counts as its own retry: both entries
    // are dropped, the port is tried, and only the new failure remains.
    EXPECT_EQ(factory_->GetControllerInterface(serialList(3).get(), none.put()),
              static_cast<HRESULT>(0x80040205));
    EXPECT_GT(calls(), afterFirst) << "the retry really connects";
    EXPECT_EQ(factory()->FailedConnections(), (Failed{{"", serial}}));
    // Failed attempts are kept apart from live connections, so none of the four requests left
    // anything here.
    EXPECT_TRUE(factory()->CachedConnections().empty());
}

// Four threads race for one serial connection. The later ones must get the finished interface and
// not open the port a second time.
TEST_F(ControllerInterfaceTest, ConcurrentRequestsForOneConnectionConnectOnce) {
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not move; no lock is needed.
    std::vector<ComPtr<IQVControllerInterface>> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            // COM is initialised per thread, so each worker does it for itself and balances the
            // call before it ends.
            kestrola::com::CoInitializeEx(nullptr, 0);
            EXPECT_EQ(factory_->GetControllerInterface(serialList(4).get(), got[i].put()), S_OK);
            kestrola::com::CoUninitialize();
        });
    // After the joins the results can be read without a lock, and the last port call has been
    // logged.
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());
    std::lock_guard guard(log_->lock);
    // "SendData z" is logged once for a connection, so it serves as the connection count: 4
    // requests, 1 entry.
    EXPECT_EQ(std::count_if(log_->calls.begin(), log_->calls.end(),
                            [](const std::string& c) { return c == "SendData z"; }),
              1);
}

// --- commands -----------------------------------------------------------------------

TEST_F(ControllerInterfaceTest, CommandsNeedAController) {
    // This interface has never been connected, so it has no controller behind it.
    auto idle = makeObject<CQVControllerInterface>();
    auto out = makeObject<CQVParameterList>();
    EXPECT_EQ(idle->ExecuteCommandEx(qv_std_init, nullptr, out.get()), E_POINTER);
    EXPECT_NE(errorDescription().find(u"m_controllerObjectPtr == NULL"), std::u16string::npos);
    EXPECT_EQ(idle->ExecuteCommandAsync(qv_std_init, nullptr, out.get()), E_POINTER);
    // A null device is accepted even without a controller, while the real device below is refused
    // with E_FAIL.
    EXPECT_EQ(idle->AddControlledDevice(nullptr), S_OK);
    auto device = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    EXPECT_EQ(idle->AddControlledDevice(device.get()), E_FAIL);
    int32_t token = 0;
    EXPECT_EQ(idle->GetFirstBoard(&token, nullptr), E_POINTER);
    EXPECT_EQ(idle->ControllerConfigure(), E_POINTER);
}

// The synchronous form passes a stopping status back to its caller; the asynchronous form carries
// on past a range status and answers S_OK.
TEST_F(ControllerInterfaceTest, StepsRunInOrderAndStatusesStopACommand) {
    auto controller = connected();
    // The controller belongs to the interface, so this pointer is good only while the interface is
    // held and not connected again.
    auto* recording = static_cast<RecordingController*>(controller->Controller());
    auto out = makeObject<CQVParameterList>();
    ASSERT_EQ(controller->ExecuteCommandEx(qv_std_get_firmware_version, nullptr, out.get()), S_OK);
    const std::string cmd = std::to_string(qv_std_get_firmware_version);
    EXPECT_EQ(recording->steps,
              (std::vector<std::string>{"Pre " + cmd, "Send " + cmd, "Post " + cmd}));
    // The first two statuses have the severity bit clear and count as successes for FAILED(), yet
    // they must stop the command as the real failure does. A check with FAILED() alone would let
    // the send step run.
    for (HRESULT stop : {static_cast<HRESULT>(0x00040604), static_cast<HRESULT>(0x00040605),
                         static_cast<HRESULT>(0x80040203)}) {
        recording->steps.clear();
        recording->preResult = stop;
        EXPECT_EQ(controller->ExecuteCommandEx(qv_std_get_firmware_version, nullptr, out.get()),
                  stop);
        EXPECT_EQ(recording->steps, (std::vector<std::string>{"Pre " + cmd}));
    }
    // The asynchronous form does not stop on the range statuses and never
    // runs the completion step.
    recording->preResult = static_cast<HRESULT>(0x00040604);
    recording->steps.clear();
    // A new list, because out already holds the value that the completion step added in the first
    // command.
    auto untouched = makeObject<CQVParameterList>();
    EXPECT_EQ(
        controller->ExecuteCommandAsync(qv_std_get_firmware_version, nullptr, untouched.get()),
        S_OK);
    EXPECT_EQ(recording->steps, (std::vector<std::string>{"Pre " + cmd, "Send " + cmd}));
    EXPECT_TRUE(untouched->Entries().empty());
}

// The connection remembers which devices have asked for a forced initialisation, by unique id. The
// first stays forced, and another device's request is turned into an ordinary one.
TEST_F(ControllerInterfaceTest, ASecondForcedInitialisationOnOneConnectionIsOrdinary) {
    auto controller = connected();
    auto* recording = static_cast<RecordingController*>(controller->Controller());
    auto first = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    auto second = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    static_cast<FakeSystemDevice*>(first.get())->SetUniqueId(u"ccd");
    static_cast<FakeSystemDevice*>(second.get())->SetUniqueId(u"mono");
    // Builds a new parameter list for each call, since the command may change the force flag of
    // the list it is given. Clearing steps first makes the returned log cover this one command.
    auto init = [&](IUnknown* device) {
        auto in = makeObject<CQVParameterList>();
        in->AddParameter(Variant(true), qv_pid_force_init);
        in->AddParameter(Variant(device), qv_pid_component_interface_ptr);
        recording->steps.clear();
        EXPECT_EQ(controller->ExecuteCommandEx(qv_std_init, in.get(), nullptr), S_OK);
        return recording->steps;
    };
    const std::string cmd = std::to_string(qv_std_init);
    const std::vector<std::string> forced{"Pre " + cmd + " forced", "Send " + cmd, "Post " + cmd};
    EXPECT_EQ(init(first.get()), forced);
    // The pre step runs twice here: once with the request as it came, then again after the force
    // flag was turned off. Send and post follow once.
    EXPECT_EQ(init(second.get()),
              (std::vector<std::string>{"Pre " + cmd + " forced", "Pre " + cmd + " unforced",
                                        "Send " + cmd, "Post " + cmd}));
    // The first device again: the cache is emptied first and it stays forced.
    EXPECT_EQ(init(first.get()), forced);
}

// The request is taken as a 16-bit word: a true held unsigned (0xFFFF) or a
// wider number whose low 16 bits are set asks for a forced initialisation
// as VARIANT_TRUE does; one whose low 16 bits are clear does not.
TEST_F(ControllerInterfaceTest, AForceRequestCountsByItsLow16Bits) {
    // Worked values: 0x10001 keeps 0x0001 in its low word and asks, while 0x10000 keeps 0x0000 and
    // does not, although the whole number is not zero.
    const struct {
        const char* name;
        Variant value;
        bool asks;
    } cases[] = {{"VARIANT_TRUE", Variant(true), true},
                 {"unsigned 16-bit true", Variant(uint16_t{0xFFFF}), true},
                 {"unsigned 32-bit true", Variant(uint32_t{0xFFFFFFFF}), true},
                 {"low bits set", Variant(int32_t{0x10001}), true},
                 {"low bits clear", Variant(int32_t{0x10000}), false},
                 {"zero", Variant(int32_t{0}), false}};
    const std::string cmd = std::to_string(qv_std_init);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, since the devices that have asked for force are
        // remembered on it and would carry over into the next case.
        auto controller = connected();
        auto* recording = static_cast<RecordingController*>(controller->Controller());
        // Both devices have the same class and type and differ in unique id alone. The first gets
        // its request as it is; the second is the one that can be made ordinary.
        for (const char16_t* id : {u"ccd", u"mono"}) {
            auto device = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
            static_cast<FakeSystemDevice*>(device.get())->SetUniqueId(id);
            auto in = makeObject<CQVParameterList>();
            in->AddParameter(c.value, qv_pid_force_init);
            in->AddParameter(Variant(device.get()), qv_pid_component_interface_ptr);
            // Cleared for each device, so after the loop the log holds the second device's steps
            // only.
            recording->steps.clear();
            ASSERT_EQ(controller->ExecuteCommandEx(qv_std_init, in.get(), nullptr), S_OK);
        }
        // " unforced" is logged for a boolean false alone. A request of plain 0 logs " forced" and
        // is not counted, so the entry can come only from the interface rewriting the flag.
        const bool madeOrdinary = std::count(recording->steps.begin(), recording->steps.end(),
                                             "Pre " + cmd + " unforced") == 1;
        EXPECT_EQ(madeOrdinary, c.asks) << "the second device's request";
    }
}

// The terminator chosen for sending decides which port call carries the text; the text itself is
// passed without it.
TEST_F(ControllerInterfaceTest, PassThroughFollowsTheSendTerminator) {
    auto controller = connected();
    const struct {
        const char16_t* terminator;
        const char* sent;
    } cases[] = {
        {u"\n", "SendData abc"},  // the default
        {u"\r", "SendDataCR abc"},
        {u"", "SendDataNullTerm abc"},
    };
    for (const auto& c : cases) {
        kestrola::com::BStr terminator(c.terminator);
        controller->put_PassThruTerminatingSendChar(terminator.get());
        // Drops the traffic of connecting and of the previous case, so the comparison sees just
        // this command's send.
        log_->calls.clear();
        auto in = makeObject<CQVParameterList>();
        in->AddParameter(Variant(u"abc"), qv_pid_pass_thru_string);
        EXPECT_EQ(controller->ExecuteCommandEx(qv_std_pass_thru_send_string, in.get(), nullptr),
                  S_OK);
        EXPECT_EQ(sends(), std::vector<std::string>{c.sent}) << c.sent;
    }
    // A count of 5 reads five characters, and 0 reads whatever is waiting. The scripted port gives
    // these texts only after something starting with "abc", so the reads depend on the sends
    // above.
    for (int32_t count : {5, 0}) {
        auto in = makeObject<CQVParameterList>();
        in->AddParameter(Variant(count), qv_pid_pass_thru_char_count);
        auto out = makeObject<CQVParameterList>();
        out->AddParameter(Variant(int32_t{1}), qv_pid_value_token);  // cleared first
        ASSERT_EQ(controller->ExecuteCommandEx(qv_std_pass_thru_read_string, in.get(), out.get()),
                  S_OK);
        EXPECT_EQ(CQVControllerBase::GetParameterAsString(out.get(), qv_pid_pass_thru_string),
                  count ? "12345" : "every byte waiting\r");
        // One entry means the value put in beforehand is gone and only the string that was read
        // remains.
        EXPECT_EQ(out->Entries().size(), 1u);
    }
    // The read terminator is only kept.
    kestrola::com::BStr cr(u"\r");
    controller->put_PassThruTerminatingReadChar(cr.get());
    // The getters hand over strings that the caller owns, so both are freed below. The send
    // terminator is still the empty one from the last case, which shows that setting the read
    // terminator did not touch it.
    BSTR read = nullptr, send = nullptr;
    controller->get_PassThruTerminatingReadChar(&read);
    controller->get_PassThruTerminatingSendChar(&send);
    EXPECT_EQ(kestrola::com::bstrView(read), u"\r");
    EXPECT_EQ(kestrola::com::bstrView(send), u"");
    kestrola::com::SysFreeString(read);
    kestrola::com::SysFreeString(send);
    EXPECT_EQ(controller->get_PassThruTerminatingSendChar(nullptr), E_POINTER);
}

// A send step that throws ends the command with the thrown status: the
// synchronous form posts its own record (with its function in the trail)
// and lets go of the command lock, the asynchronous one leaves the
// thrower's record as it is; neither runs the completion step.
TEST_F(ControllerInterfaceTest, AThrownStepEndsTheCommandWithItsStatusAndFreesTheLock) {
    auto controller = connected();
    auto* recording = static_cast<RecordingController*>(controller->Controller());
    const auto failure = static_cast<HRESULT>(0x80040210);
    const std::string cmd = std::to_string(qv_std_get_firmware_version);
    // Set after connecting, so the failure applies to the commands of this test and not to the
    // connection.
    recording->sendThrows = failure;
    auto out = makeObject<CQVParameterList>();
    EXPECT_EQ(controller->ExecuteCommandEx(qv_std_get_firmware_version, nullptr, out.get()), failure);
    EXPECT_EQ(recording->steps, (std::vector<std::string>{"Pre " + cmd, "Send " + cmd}));
    // The completion step would have added a value, so the empty list agrees with the missing
    // "Post" entry.
    EXPECT_TRUE(out->Entries().empty());
    EXPECT_NE(errorDescription().find(u"CQVControllerInterface::ExecuteCommandEx"),
              std::u16string::npos)
        << std::string(errorDescription().begin(), errorDescription().end());
    bool free = false;
    // The lock must be tried from another thread. On the same thread a recursive lock would be
    // granted even if still held, and a plain mutex gives no defined answer.
    std::thread other([&] {
        free = recording->CommandLock().try_lock();
        // Given back at once, because the asynchronous command below runs on this same controller.
        if (free) recording->CommandLock().unlock();
    });
    // The join also makes the plain bool readable here, since the thread that wrote it has ended.
    other.join();
    EXPECT_TRUE(free) << "the command lock is left when the step throws";

    recording->steps.clear();
    EXPECT_EQ(controller->ExecuteCommandAsync(qv_std_get_firmware_version, nullptr, out.get()),
              failure);
    EXPECT_EQ(recording->steps, (std::vector<std::string>{"Pre " + cmd, "Send " + cmd}));
    // This is the text SendCommandEx posted before throwing, unchanged; the synchronous form above
    // had put its own function name in the record.
    EXPECT_EQ(errorDescription(), u"no answer from the board");
}

// The object answers for its seven interfaces, IDispatch being the
// controller interface's late binding, and for no other.
TEST_F(ControllerInterfaceTest, TheObjectAnswersForItsSevenInterfaces) {
    auto controller = makeObject<CQVControllerInterface>();
    // COM lets an object refuse an interface only if it does so consistently, so dropping one of
    // these would break clients that ask for it.
    for (const auto& iid : {IUnknown::iid, kestrola::com::IDispatch::iid, IQVControllerInterface::iid,
                            kestrola::com::ISupportErrorInfo::iid,
                            kestrola::com::IConnectionPointContainer::iid,
                            IQVSimpleDiagnosticProtocol::iid, IQVZRWTest::iid}) {
        ComPtr<IUnknown> answer;
        EXPECT_EQ(controller->QueryInterface(iid, answer.putVoid()), S_OK);
        EXPECT_TRUE(answer);
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(controller->QueryInterface(IQVParameterList::iid, none.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(controller->QueryInterface(_IQVSimpleDiagnosticProtocolEvents::iid, none.putVoid()),
              E_NOINTERFACE)
        << "the events are reached through the connection point";
    ComPtr<kestrola::com::IDispatch> dispatch;
    ASSERT_EQ(controller->QueryInterface(kestrola::com::IDispatch::iid, dispatch.putVoid()), S_OK);
    // This method belongs to the controller interface and not to the board test interface, so
    // finding its name shows whose late binding IDispatch stands for.
    const char16_t* name = u"ExecuteCommandAsync";
    kestrola::com::DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(kestrola::com::IID_NULL, &name, 1, 0, &id), S_OK);
    // Late bound clients may keep a dispatch id instead of looking it up again, so the number has
    // to stay 5.
    EXPECT_EQ(id, 5);
}

// --- diagnostics through the connection point ------------------------------------------

class DiagnosticSink final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<_IQVSimpleDiagnosticProtocolEvents, DiagnosticSink>> {
public:
    // Supplies the description of the event interface, from which DispatchImpl can serve calls
    // made by dispatch id as well as direct ones.
    static const kestrola::com::InterfaceInfo& dispatchInfo() {
        return qvSimpleDiagnosticProtocolEventsInfo();
    }
    // Both events end in note(); the flag keeps them apart in the list, true for a completion and
    // false for a progress report.
    HRESULT TestComplete(IQVDiagnosticEventInfo* info) override { return note(true, info); }
    HRESULT TestStatus(IQVDiagnosticEventInfo* info) override { return note(false, info); }

    // Guards events and completions, which are written as events arrive and read by the waiting
    // test.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<bool, std::u16string>> events;
    int completions = 0;

private:
    // Fetches the text before taking the lock, so the sink does not hold its lock while calling
    // back into the event object.
    HRESULT note(bool complete, IQVDiagnosticEventInfo* info) {
        int32_t token = 0;
        BSTR text = nullptr;
        info->GetStatus(&token, &text);
        std::lock_guard guard(lock);
        // Copied into a string of its own before the BSTR, which the sink owns after GetStatus, is
        // freed.
        events.emplace_back(complete, std::u16string(kestrola::com::bstrView(text)));
        kestrola::com::SysFreeString(text);
        // The flag adds 1 for a completion and 0 for a status event, so the wait can test for the
        // end without searching the list.
        completions += complete;
        arrived.notify_all();
        return S_OK;
    }
};

// Uses an emulated connection, so the boards and tests are the generic ones and the port script
// plays no part.
TEST_F(ControllerInterfaceTest, DiagnosticEventsReachConnectedSinks) {
    auto emulated = makeObject<CQVParameterList>();
    emulated->AddParameter(Variant(int32_t{0}), qv_pid_comm_type);
    auto controller = makeObject<CQVControllerInterface>();
    ASSERT_EQ(controller->ConnectToController(emulated.get()), S_OK);
    // Quick progress steps: this test is about delivery.
    auto sink = makeObject<DiagnosticSink>();
    // Identifies this subscription and is needed again to end it.
    uint32_t cookie = 0;
    ASSERT_EQ(
        kestrola::com::adviseSink(static_cast<IQVControllerInterface*>(controller.get()),
                                  _IQVSimpleDiagnosticProtocolEvents::iid, sink.get(), &cookie),
        S_OK);
    ComPtr<IQVSimpleDiagnosticProtocol> diagnostics;
    ASSERT_EQ(controller->QueryInterface(IQVSimpleDiagnosticProtocol::iid, diagnostics.putVoid()),
              S_OK);
    kestrola::com::VariantBool ok;
    ASSERT_EQ(diagnostics->InitializeDiagnostics(&ok), S_OK);
    int32_t board = 0;
    BSTR description = nullptr;
    ASSERT_EQ(diagnostics->GetFirstBoard(&board, &description), S_OK);
    EXPECT_EQ(kestrola::com::bstrView(description), u"Generic Board Under Test 1");
    kestrola::com::SysFreeString(description);
    // The typed pointer reaches the sink's lock and lists; sink keeps the object alive for as long
    // as it is used.
    auto* sinkObject = static_cast<DiagnosticSink*>(sink.get());
    ASSERT_EQ(diagnostics->StartTest(2, 4), S_OK);  // the weekday test: one question
    {
        // Waiting releases the lock, which note() needs in order to record anything. The block
        // ends before the sink is disconnected, so a delivery cannot be left waiting for the
        // test's lock.
        std::unique_lock guard(sinkObject->lock);
        // The condition is checked before sleeping, so a completion that arrives early is not
        // missed. The 30 seconds are an upper limit; a normal run returns as soon as the test
        // completes.
        sinkObject->arrived.wait_for(guard, std::chrono::seconds(30),
                                     [&] { return sinkObject->completions == 1; });
        // Fatal on purpose: with a completion recorded, events is not empty, so front() and back()
        // below are valid.
        ASSERT_EQ(sinkObject->completions, 1);
        EXPECT_EQ(sinkObject->events.front().second,
                  u"[Generic Board Under Test 2:Generic Test 4]\n");
        // The completion must come last, after the progress reports.
        EXPECT_TRUE(sinkObject->events.back().first);
    }
    EXPECT_EQ(kestrola::com::unadviseSink(static_cast<IQVControllerInterface*>(controller.get()),
                                          _IQVSimpleDiagnosticProtocolEvents::iid, cookie),
              S_OK);
}

TEST_F(ControllerInterfaceTest, ErrorInformationIsSupportedForTheControllerInterfaceOnly) {
    auto controller = makeObject<CQVControllerInterface>();
    ComPtr<kestrola::com::ISupportErrorInfo> errors;
    ASSERT_EQ(controller->QueryInterface(kestrola::com::ISupportErrorInfo::iid, errors.putVoid()),
              S_OK);
    // The answers are compared exactly because S_FALSE is a success code: a check with SUCCEEDED()
    // would pass for both interfaces.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVControllerInterface::iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVSimpleDiagnosticProtocol::iid), S_FALSE);
}

}  // namespace

namespace {

// Counts the controllers alive across the test. It is global because the controllers are made by a
// factory function and deleted by the interface, out of the test's reach.
std::atomic<int> g_liveControllers{0};

// Ties the count to construction and destruction, so a controller that is replaced but never
// deleted leaves the count too high.
class CountedController : public CQVNullController {
public:
    explicit CountedController(const qvstream& s) : CQVNullController(s) { ++g_liveControllers; }
    ~CountedController() override { --g_liveControllers; }
};

// Regression: a second connection and a reconnection leaked the controller
// they replaced.
TEST_F(ControllerInterfaceTest, AReplacedControllerIsDeletedAfterTheNextCommandBegins) {
    // Takes the place of the recording controller registered by SetUp; the count of 1 after
    // connecting confirms that this kind is used.
    QVRegisterControllerKind(5, [](const QVControllerContext& c) {
        return std::make_unique<CountedController>(c.stream);
    });
    {
        auto controller = connected();
        EXPECT_EQ(g_liveControllers.load(), 1);
        ASSERT_EQ(controller->ConnectToController(serialList(4).get()), S_OK);
        EXPECT_EQ(g_liveControllers.load(), 2);  // retired, not yet deleted
        // Beginning a command deletes the retired controller, so the count falls from 2 to 1. The
        // command's own result does not matter here.
        controller->ExecuteCommandEx(qv_std_get_firmware_version, nullptr, nullptr);
        EXPECT_EQ(g_liveControllers.load(), 1);
        // Replaces the controller once more without a command after it, so the block ends with 2
        // alive and the interface's destructor has both a current and a retired one to delete.
        ASSERT_EQ(controller->ConnectToController(serialList(4).get()), S_OK);
    }
    EXPECT_EQ(g_liveControllers.load(), 0);  // the interface deletes both
}

// Two devices on one shared controller: one that lets go of it leaves the
// other registered (found by class, type and number, and still the system
// device); the factory forgets the entry only, and the devices are let go
// with the interface.
TEST_F(ControllerInterfaceTest, ADeviceReleasingASharedControllerLeavesTheOtherFound) {
    // Kind 5 is registered again with a controller that declares the type of the two devices
    // below.
    QVRegisterControllerKind(5, [](const QVControllerContext& c) {
        auto controller = std::make_unique<RecordingController>(c.stream);
        controller->AddSupportedDeviceType(qvDevTypeMCD);
        return controller;
    });
    // The devices share class and type and differ only in number, 0 and 1, so the later search has
    // to use the number to find the right one.
    auto first = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD, 0);
    auto second = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD, 1);
    ComPtr<IQVControllerInterface> a, b;
    ASSERT_EQ(factory_->GetControllerInterface(serialList(4, first.get()).get(), a.put()), S_OK);
    ASSERT_EQ(a->AddControlledDevice(first.get()), S_OK);
    ASSERT_EQ(factory_->GetControllerInterface(serialList(4, second.get()).get(), b.put()), S_OK);
    ASSERT_EQ(a.get(), b.get()) << "one shared controller";
    ASSERT_EQ(b->AddControlledDevice(second.get()), S_OK);
    auto* own = static_cast<CQVControllerInterface*>(b.get());
    // Neither own nor controller holds a reference. They are good only while a or b keeps the
    // interface alive.
    CQVControllerBase* controller = own->Controller();
    // Reads a reference count by adding one and taking it away again: Release returns what is
    // left, so the count is unchanged afterwards. The figure is exact only while no other thread
    // uses the device.
    const auto references = [](IUnknown* device) {
        device->AddRef();
        return device->Release();
    };
    // Taken once both devices are registered, so it includes the reference held on behalf of the
    // controller.
    const uint32_t held = references(second.get());

    // The factory is given the address of a separate plain pointer, so a change to it would show
    // without disturbing what a holds.
    IQVControllerInterface* handed = a.get();
    EXPECT_EQ(factory_->ReleaseControllerInterface(&handed), S_OK);
    EXPECT_EQ(handed, a.get()) << "the caller's pointer is left alone";
    EXPECT_TRUE(factory()->CachedConnections().empty());
    // The search returns a pointer that already carries a reference. adopt() takes that one over,
    // where an ordinary ComPtr would add another and the device would never be let go.
    ComPtr<IQVSystemReqd> found =
        ComPtr<IQVSystemReqd>::adopt(controller->FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, 1));
    EXPECT_TRUE(kestrola::com::isSameObject(found.get(), second.get())) << "the other is still found";
    // Must be dropped before the count is read, or the result would be one higher than held.
    found.reset();
    EXPECT_TRUE(kestrola::com::isSameObject(controller->GetSystemDevice().get(), second.get()));
    // An unchanged count shows that forgetting the cache entry released neither the second device
    // nor its registration.
    EXPECT_EQ(references(second.get()), held);
    // The devices go with the last reference to the interface.
    own = nullptr;
    // The cache entry has already gone, so a and b are the last references, and dropping both
    // destroys the interface with its controller.
    a.reset();
    b.reset();
    // The remaining 1 is the test's own ComPtr.
    EXPECT_EQ(references(first.get()), 1u);
    EXPECT_EQ(references(second.get()), 1u);
}

}  // namespace

namespace {

// Follows the calls from refused arguments, through the making of the board object, to what it
// answers without its outside component.
TEST_F(ControllerInterfaceTest, TheBoardTestInterfaceAnswersAsForAMissingBoard) {
    auto controller = makeObject<CQVControllerInterface>();  // no controller needed
    ComPtr<IQVZRWTest> test;
    ASSERT_EQ(controller->QueryInterface(IQVZRWTest::iid, test.putVoid()), S_OK);
    EXPECT_EQ(test->PADReset(), S_OK);
    int32_t count = 0;
    // The pointer is checked first: a good one gets E_NOTIMPL and a null one E_POINTER, although
    // neither can give a count.
    EXPECT_EQ(test->get_PADDataSampleCount(&count), E_NOTIMPL);
    EXPECT_EQ(test->get_PADDataSampleCount(nullptr), E_POINTER);
    EXPECT_EQ(test->PADGetData(1, 1, nullptr, &count), E_POINTER);
    EXPECT_EQ(test->put_PADDataSampleCount(8), E_NOTIMPL);
    // A missing answer pointer is refused before the board object is made.
    EXPECT_EQ(test->PADGetProgram(nullptr), E_POINTER);
    EXPECT_EQ(test->PADIsChannelEnabled(1, nullptr), E_POINTER);
    EXPECT_EQ(test->PADAcquisitionBusy(1, nullptr), E_POINTER);
    EXPECT_FALSE(controller->HasAcquisitionObject());

    EXPECT_EQ(test->PADIsInitialized(nullptr), E_POINTER);
    EXPECT_FALSE(controller->HasAcquisitionObject());

    // Without the outside component nothing is kept or started: the calls
    // say so rather than answer success over nothing done.
    kestrola::com::BStr program(u"scan 4");
    // The status is a failure, yet the call has made the board object, which later calls then use.
    EXPECT_EQ(test->PADSetProgram(program.get()), E_POINTER);
    EXPECT_TRUE(controller->HasAcquisitionObject());
    BSTR back = nullptr;
    EXPECT_EQ(test->PADGetProgram(&back), E_POINTER);
    EXPECT_EQ(kestrola::com::bstrView(back), u"");  // no component kept it
    kestrola::com::SysFreeString(back);
    // Channel flags are kept without the outside component, so enabling channel 2 succeeds and
    // reads back as true. Channel 5 is refused.
    EXPECT_EQ(test->PADEnableChannel(2, kestrola::com::VariantBool(true)), S_OK);
    EXPECT_EQ(test->PADEnableChannel(5, kestrola::com::VariantBool(true)), E_FAIL);
    kestrola::com::VariantBool on;
    EXPECT_EQ(test->PADIsChannelEnabled(2, &on), S_OK);
    EXPECT_EQ(on.value, VARIANT_TRUE);
    EXPECT_EQ(test->PADInitialize(1, 0), E_POINTER);
    // on still holds true from the channel query, so reading false proves that this call wrote its
    // answer.
    EXPECT_EQ(test->PADIsInitialized(&on), S_OK);
    EXPECT_EQ(on.value, VARIANT_FALSE);
    EXPECT_EQ(test->PADStartAcquisition(0, 10, 1), E_POINTER);
    EXPECT_EQ(test->PADStopAcquisition(), E_POINTER);
    Variant data;
    // Starts at -1, so a count of 0 can only have been written by PADGetData.
    count = -1;
    // Reading succeeds with no data: the caller gets an array of doubles and a count of 0, and can
    // handle it like a real result.
    EXPECT_EQ(test->PADGetData(1, 1, data.put(), &count), S_OK);
    EXPECT_EQ(data.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(count, 0);
}

// Scripts reach the board test interface by name and dispatch id.
TEST_F(ControllerInterfaceTest, TheBoardTestInterfaceBindsLateByItsDispatchIds) {
    auto controller = makeObject<CQVControllerInterface>();
    ComPtr<IQVZRWTest> test;
    ASSERT_EQ(controller->QueryInterface(IQVZRWTest::iid, test.putVoid()), S_OK);
    // Scripts depend on these numbers, so a reordered or renumbered member would break them even
    // if the names stayed. PADDataSampleCount is a property and has one id for reading and
    // writing.
    const std::pair<const char16_t*, kestrola::com::DISPID> ids[] = {
        {u"PADSetProgram", 1},      {u"PADGetProgram", 2},       {u"PADEnableChannel", 3},
        {u"PADIsChannelEnabled", 4}, {u"PADReset", 5},            {u"PADStartAcquisition", 6},
        {u"PADAcquisitionBusy", 7},  {u"PADGetData", 8},          {u"PADDataSampleCount", 9},
        {u"PADInitialize", 10},      {u"PADIsInitialized", 11},   {u"PADStopAcquisition", 12},
    };
    for (const auto& [name, expected] : ids) {
        // Reset to -1 for each name, so an id left from the previous one cannot pass for an
        // answer.
        kestrola::com::DISPID id = -1;
        EXPECT_EQ(test->GetIDsOfNames(kestrola::com::IID_NULL, &name, 1, 0, &id), S_OK)
            << expected;
        EXPECT_EQ(id, expected);
    }
    // A failing member answers DISP_E_EXCEPTION with its code in the record.
    const auto invoke = [&](kestrola::com::DISPID id, uint16_t flags) {
        kestrola::com::DISPPARAMS none;
        Variant result;
        kestrola::com::EXCEPINFO exception;
        const HRESULT hr = test->Invoke(id, kestrola::com::IID_NULL, 0, flags, &none,
                                        result.put(), &exception, nullptr);
        // Brings both ways of failing into one code: the member's own status from the record when
        // the call reports an exception, otherwise the status of Invoke itself.
        const HRESULT code = hr == DISP_E_EXCEPTION ? exception.scode : hr;
        // The record may own strings, so it is cleared once its code has been copied out.
        kestrola::com::clearExcepInfo(&exception);
        return code;
    };
    EXPECT_EQ(invoke(5, kestrola::com::DISPATCH_METHOD), S_OK);
    // Invoked as a property read, since id 9 names a property and not a method.
    EXPECT_EQ(invoke(9, kestrola::com::DISPATCH_PROPERTYGET), E_NOTIMPL);
    // Neither the reset nor the refused property read needed the board object.
    EXPECT_FALSE(controller->HasAcquisitionObject());
    // Without the outside acquisition component the stop has nothing to reach.
    EXPECT_EQ(invoke(12, kestrola::com::DISPATCH_METHOD), E_POINTER);
    EXPECT_TRUE(controller->HasAcquisitionObject());
}

}  // namespace

namespace {

// A parameter value that has no text form (an object as the port number)
// fails the request with the conversion's status: no connection is tried
// and neither cache changes.
TEST_F(ControllerInterfaceTest, AValueWithoutTextFailsTheRequestAndLeavesBothCaches) {
    log_->reply = nullptr;  // a dead port: device A leaves a failed connection
    auto deviceA = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    static_cast<FakeSystemDevice*>(deviceA.get())->SetUniqueId(u"A");
    ComPtr<IQVControllerInterface> none;
    EXPECT_EQ(factory_->GetControllerInterface(serialList(3, deviceA.get()).get(), none.put()),
              static_cast<HRESULT>(0x80040205));
    // A copy taken before the odd request, to compare the cache with afterwards.
    const auto failed = factory()->FailedConnections();
    ASSERT_EQ(failed.size(), 1u);
    // Called at once so that the lock is released before the next request, which may need it to
    // log port calls.
    const size_t calls = [&] {
        std::lock_guard guard(log_->lock);
        return log_->calls.size();
    }();

    // Starts from a complete request by the same device and swaps just the port number, so the
    // missing text form is the one thing that can make the outcome differ.
    auto odd = serialList(3, deviceA.get());
    odd->ClearParameterById(qv_pid_comm_port_num);
    // The cast selects the object form of Variant, a value that cannot be written into a
    // connection string.
    odd->AddParameter(Variant(static_cast<IUnknown*>(deviceA.get())), qv_pid_comm_port_num);
    // A is in the failed cache, so with a valid string this would count as its retry, empty the
    // cache and try the port. The conversion fails before that point.
    const HRESULT hr = factory_->GetControllerInterface(odd.get(), none.put());
    EXPECT_TRUE(FAILED(hr));
    // E_FAIL would mean the request was matched against an earlier failure, which needs a finished
    // connection string.
    EXPECT_NE(hr, E_FAIL) << "not the failed-connection answer";
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(factory()->FailedConnections(), failed) << "A's entry stays: the request never got to it";
    EXPECT_TRUE(factory()->CachedConnections().empty());
    std::lock_guard guard(log_->lock);
    EXPECT_EQ(log_->calls.size(), calls) << "no port activity";
}

}  // namespace
