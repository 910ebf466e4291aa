/*
 * Takes parameter lists through the whole connection sequence: rate search, boot handshake,
 * identity, creation of the controller object, sharing through the factory, and reconnection. Two
 * tests talk to a simulator over a pseudo-terminal; the others register a fake port whose shared
 * PortLog scripts the answers and records the calls. A reply script gets the command last sent and
 * the number of bytes wanted, so the same command can yield a status byte at one read and text at
 * the next. A test has to register its port class before it connects. Waits run on the fixture's
 * simulated clock, which makes elapsed time an exact check, except in the cancellation test, which
 * needs real ones.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "hardware/QVHardware/connection_string.h"
#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/generic_emulator.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/QVHardware/tests/support/controller_simulator.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/error_info.h"
#include "platform/os/win_constants.h"

namespace {

using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using kestrola::com::Variant;
using namespace qvhardware_testing;

// The controller the tests' identity replies select.
class TestController : public CQVNullController {
public:
    using CQVNullController::CQVNullController;
};

// Holds the process-wide state that a connection uses: the installed clock, the factory singleton
// and the controller catalog. SetUp puts each into a known state and TearDown undoes it, since
// whatever stayed behind would be seen by the next test.
class ConnectionTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        ASSERT_EQ(RegisterQVHardwareClasses(), S_OK);
        // The simulated controllers answer on their own thread over a pseudo-terminal.
        clock_.setRealPause(std::chrono::milliseconds(20));
        // The installed clock is a plain pointer to a member of this fixture, so TearDown has to
        // take it out before the fixture is destroyed.
        kestrola::os::installClockForTests(&clock_);
        // The factory first: its first construction registers the real
        // controller classes, which the test's own must replace.
        CQVControllerFactory::CreateSingleton(IQVControllerFactory::iid, factory_.putVoid());
        // After this reset the catalog has no real classes, so a connection that ends with a
        // TestController can have got it just from the registration below.
        QVResetControllerCatalogForTests();
        QVRegisterControllerKind(5, [](const QVControllerContext& c) {
            return std::make_unique<TestController>(c.stream);
        });
        // The factory is a singleton and outlives a test; without the reset, connections cached by
        // one test could be handed out in the next.
        factoryObject()->ResetForTests();
    }
    void TearDown() override {
        // The factory lets go of its connections while the simulated clock and the test's catalog
        // are still in place; both are removed after it.
        factoryObject()->ResetForTests();
        kestrola::os::installClockForTests(nullptr);
        QVSetErrorPrompt(nullptr);
        QVResetControllerCatalogForTests();
        ScratchSettingsTest::TearDown();
    }
    // Gives access to the members that the interface lacks, such as the cache and its reset. The
    // cast relies on factory_ having been filled by CreateSingleton in SetUp.
    CQVControllerFactory* factoryObject() {
        return static_cast<CQVControllerFactory*>(factory_.get());
    }
    // Builds the settings of a serial device, communication type 2. For example, serialList(4,
    // 9600) leads to the connection string "SERIAL:4,9600,8,0,0,0"; the device name is not part of
    // it. A test can add an identifier again to override the value set here, as the socket case
    // does with the type.
    static ComPtr<CQVParameterList> serialList(int port, int baud) {
        auto list = makeObject<CQVParameterList>();
        list->AddParameter(Variant(int32_t{2}), qv_pid_comm_type);
        list->AddParameter(Variant(int32_t{port}), qv_pid_comm_port_num);
        list->AddParameter(Variant(int32_t{baud}), qv_pid_comm_bRate);
        list->AddParameter(Variant(int32_t{8}), qv_pid_comm_databits);
        list->AddParameter(Variant(int32_t{0}), qv_pid_comm_paritybits);
        list->AddParameter(Variant(int32_t{0}), qv_pid_comm_stopbits);
        list->AddParameter(Variant(int32_t{0}), qv_pid_comm_flowctrl);
        list->AddParameter(Variant(u"Spectrograph"), qv_pid_comm_device_name);
        return list;
    }
    static ComPtr<CQVControllerInterface> newInterface() {
        return makeObject<CQVControllerInterface>();
    }

    SimulatedClock clock_;
    ComPtr<IQVControllerFactory> factory_;
};

// The simulator runs at 57600 while the list asks for 19200, so the first connection has to
// search. The later parts depend on its result: the rate found becomes part of the key under which
// the factory shares the interface.
TEST_F(ConnectionTest, AutobaudFindsTheControllerOnTheThirdRateAndTheFactorySharesIt) {
    ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
    ControllerSimulator simulator(57600, "vQUADREL 2.0");
    // Port 1 of the parameter list now leads to the simulator's pseudo-terminal; without the
    // mapping the connection would not reach it.
    kestrola::hw::testing::mapSerialPort(1, simulator.devicePath());

    auto first = serialList(1, 19200);
    ComPtr<IQVControllerInterface> shared;
    ASSERT_EQ(factory_->GetControllerInterface(first.get(), shared.put()), S_OK);
    auto* connected = static_cast<CQVControllerInterface*>(shared.get());
    ASSERT_NE(dynamic_cast<TestController*>(connected->Controller()), nullptr);
    // Booted by "O2000": a new connection.
    EXPECT_EQ(connected->Controller()->GetConnectStatus(), 2);
    EXPECT_FALSE(connected->Controller()->IsOldConnect());
    // The search writes the rate it found back into the caller's list. The cache key below is
    // therefore built with 57600 and not with the 19200 that was asked for.
    EXPECT_EQ(CQVControllerBase::GetParameterAsString(first.get(), qv_pid_comm_bRate), "57600");
    EXPECT_EQ(factoryObject()->CachedConnections(),
              std::set<std::string>{"SERIAL:1,57600,8,0,0,0"});
    // The terminating zero belongs to the command on the wire, so it is part of the text searched
    // for.
    EXPECT_NE(simulator.understood().find(std::string("O2000") + '\0'), std::string::npos);
    // Rates 19200 (configured, four passes), 9600 and 19200 again were garbage.
    EXPECT_GT(simulator.garbageAnswers(), 0);

    // A second device with the settings the first ended with shares it.
    auto second = serialList(1, 57600);
    // A separate pointer receives the second result, so that comparing it with the first shows one
    // shared object and not two equal ones.
    ComPtr<IQVControllerInterface> again;
    ASSERT_EQ(factory_->GetControllerInterface(second.get(), again.put()), S_OK);
    EXPECT_EQ(again.get(), shared.get());
    // A device still configured with the wrong rate misses the cache and runs
    // the connection sequence again, which here meets the port the shared
    // interface holds: its string is the failed one, the cache stays.
    auto stale = serialList(1, 19200);
    ComPtr<IQVControllerInterface> third;
    EXPECT_TRUE(FAILED(factory_->GetControllerInterface(stale.get(), third.put())));
    EXPECT_EQ(third.get(), nullptr);
    // The failed string carries the configured 19200, although the search goes on to other rates
    // after that one.
    EXPECT_EQ(factoryObject()->FailedConnections(),
              (std::map<std::string, std::string>{{"", "SERIAL:1,19200,8,0,0,0"}}));
    EXPECT_EQ(factoryObject()->CachedConnections(),
              std::set<std::string>{"SERIAL:1,57600,8,0,0,0"});
    IQVControllerInterface* handed = again.get();
    // One release is enough to empty the cache here, although the interface was handed out twice.
    factory_->ReleaseControllerInterface(&handed);
    EXPECT_TRUE(factoryObject()->CachedConnections().empty());
}

// Counterpart of the boot case: the simulator starts with its main program running, so the probe
// finds it at once. The status is 3 instead of 2, and no "O2000" is sent, which would start a
// program that already runs.
TEST_F(ConnectionTest, ARunningControllerIsAnOldConnection) {
    ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
    ControllerSimulator simulator(9600, "vQUADREL 2.0", /*booted=*/true);
    kestrola::hw::testing::mapSerialPort(2, simulator.devicePath());
    auto controller = newInterface();
    ASSERT_EQ(controller->ConnectToController(serialList(2, 9600).get()), S_OK);
    EXPECT_EQ(controller->Controller()->GetConnectStatus(), 3);
    EXPECT_TRUE(controller->Controller()->IsOldConnect());
    EXPECT_EQ(simulator.understood().find("O2000"), std::string::npos);
}

// Each script breaks the sequence one step later than the one before: the answer to "O2000", the
// probe after it, the status byte of "z", and last the creation of the object from the identity.
TEST_F(ConnectionTest, HandshakeFailuresHaveTheirOwnStatus) {
    const struct {
        const char* name;
        std::function<std::string(const std::string&, int32_t)> reply;
        HRESULT expected;
        const char16_t* message;
    } cases[] = {
        {"boot without confirmation",
         [](const std::string& sent, int32_t) { return sent == " " ? "B" : "x"; },
         static_cast<HRESULT>(0x80040205), nullptr},
        {"no flash",  // still "B" after "O2000" was confirmed
         [](const std::string& sent, int32_t) {
             // The "*" confirms the start command, yet the next space still brings "B": the boot
             // program is still the one answering.
             return sent == " " ? "B" : sent == "O2000" ? "*" : "";
         },
         static_cast<HRESULT>(0x80040201), u"Controller unable to reach Flash"},
        {"identity not confirmed",
         [](const std::string& sent, int32_t) {
             return sent == " " ? "F" : sent == "z" ? "?" : "";
         },
         static_cast<HRESULT>(0x80040202), u"QV_E_COMMAND_CONFIRM_NOT_OK for \"z\"."},
        {"unknown identity",
         [](const std::string& sent, int32_t n) {
             // The one-byte read gets the status "o" and the longer read gets the text up to its
             // carriage return. The handshake thus succeeds, and the failure comes from a name for
             // which no controller can be made.
             return sent == " " ? "F" : sent == "z" ? (n == 1 ? "o" : "vNOTHING 9.9\r") : "";
         },
         static_cast<HRESULT>(0x80040201), u"Unable to create controller object"},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<PortLog>();
        log->clock = &clock_;
        log->reply = c.reply;
        // Registering again for each case ties the port class to that case's own log, so no calls
        // or answers carry over.
        ASSERT_EQ(RegisterFakePort(log), S_OK);
        auto controller = newInterface();
        EXPECT_EQ(controller->ConnectToController(serialList(4, 9600).get()), c.expected) << c.name;
        // The status alone does not separate all cases: "no flash" and "unknown identity" both
        // give 0x80040201, and the description tells them apart. A null message skips this check.
        if (c.message) {
            ComPtr<kestrola::com::IErrorInfo> info;
            ASSERT_EQ(kestrola::com::GetErrorInfo(0, info.put()), S_OK) << c.name;
            kestrola::com::BSTR text = nullptr;
            info->GetDescription(&text);
            EXPECT_NE(std::u16string(kestrola::com::bstrView(text)).find(c.message),
                      std::u16string::npos)
                << c.name;
            // GetDescription hands the string over to the caller, who has to free it.
            kestrola::com::SysFreeString(text);
        }
    }
}

// An answer of "b" to "z" means a scan is running. The sequence must stop it with "Z551", wait for
// the "*" and ask for the identity again; otherwise it would fail on a status byte other than "o".
TEST_F(ConnectionTest, AScanningControllerIsStoppedBeforeItsIdentityIsRead) {
    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    int zs = 0;
    log->reply = [&](const std::string& sent, int32_t n) -> std::string {
        if (sent == " ") return "F";
        // The counter goes up with each read, not with each command: the first read gets "b", the
        // second, after the stop, gets "o", and the third gets the text.
        if (sent == "z") return ++zs == 1 ? "b" : (n == 1 ? "o" : "vQUADREL 1.0\r");
        if (sent == "Z551") return "*";
        return "";
    };
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    auto controller = newInterface();
    ASSERT_EQ(controller->ConnectToController(serialList(4, 9600).get()), S_OK);
    const auto& calls = log->calls;
    const auto stop = std::find(calls.begin(), calls.end(), "SendDataCR Z551");
    ASSERT_NE(stop, calls.end());
    // Counting starts at the stop command, so the "z" that was answered with "b" is left out and
    // exactly one repeat is allowed.
    EXPECT_EQ(std::count(stop, calls.end(), "SendData z"), 1);
}

// The log level is an unsigned 32-bit number, however the list holds it: the
// port gets it as it is and the controller its bit pattern.
TEST_F(ConnectionTest, TheLogLevelIsReadAsAnUnsignedNumber) {
    // The values sit at the edges of the signed range, where a conversion through int32_t would
    // fail or clamp. The text entry shows that a level held as a string is converted too.
    const struct {
        Variant level;
        uint32_t expected;
    } cases[] = {
        {Variant(uint32_t{0xFFFFFFFF}), 0xFFFFFFFF},
        {Variant(uint32_t{0x80000000}), 0x80000000},
        {Variant(int32_t{-1}), 0xFFFFFFFF},
        {Variant(int32_t{2200}), 2200},
        {Variant(u"3400"), 3400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto log = std::make_shared<PortLog>();
        log->clock = &clock_;
        log->reply = [](const std::string& sent, int32_t n) -> std::string {
            if (sent == " ") return "F";
            if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
            return "";
        };
        ASSERT_EQ(RegisterFakePort(log), S_OK);
        auto list = serialList(4, 9600);
        list->AddParameter(c.level, qv_pid_log_level);
        auto controller = newInterface();
        ASSERT_EQ(controller->ConnectToController(list.get()), S_OK);
        EXPECT_EQ(log->logLevel, c.expected);
        // The controller's logger keeps a signed number, so 0xFFFFFFFF is expected as -1 and
        // 0x80000000 as -2147483648.
        EXPECT_EQ(controller->Controller()->Logger().GetLogLevel(),
                  static_cast<int32_t>(c.expected));
    }
}

// The whole search against a port that never answers: four probe passes at
// the configured rate, then one pass at each of the fifteen rates, each
// pass ended by the first read that times out.
TEST_F(ConnectionTest, ADeadPortCostsABoundedSearchOnTheSimulatedClock) {
    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    auto list = serialList(3, 19200);
    auto controller = newInterface();
    EXPECT_EQ(controller->ConnectToController(list.get()), static_cast<HRESULT>(0x80040205));
    // One space and one read for each pass show that a time-out ends the pass; a pass that gets
    // answers it cannot use goes on to ten tries.
    EXPECT_EQ(log->spaces, 4 + 15);
    EXPECT_EQ(log->reads, 4 + 15);
    // Each pass costs a 500 ms wait after its space and a read time-out of 1000 ms, so 19 passes
    // take 28500 ms of simulated time.
    EXPECT_EQ(clock_.elapsed().count(), (4 + 15) * (500 + 1000));
    int creates = 0;
    for (const auto& call : log->calls) creates += call.rfind("Create SERIAL:3,", 0) == 0;
    // The four passes at the configured rate share one port, while each of the fifteen rates needs
    // a port made anew: 16 in all.
    EXPECT_EQ(creates, 1 + 15);
    // The list keeps the last rate tried.
    EXPECT_EQ(CQVControllerBase::GetParameterAsString(list.get(), qv_pid_comm_bRate), "110");
}

TEST_F(ConnectionTest, ACancelledConnectionEndsAtItsNextWait) {
    auto log = std::make_shared<PortLog>();
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    // On the simulated clock the search would be over almost at once and leave nothing to cancel.
    kestrola::os::installClockForTests(nullptr);  // real waits, ended by the cancellation
    auto controller = newInterface();
    HRESULT result = S_OK;
    std::thread connecting(
        [&] { result = controller->ConnectToController(serialList(5, 9600).get()); });
    // The first space shows that the connection has reached its probe. The lock is taken anew in
    // every round, so the connecting thread can get in and record its calls.
    while (true) {
        std::lock_guard guard(log->lock);
        if (log->spaces > 0) break;
    }
    controller->CancelConnection();
    // The join comes before the result is read, because the other thread writes it through a
    // reference.
    connecting.join();
    EXPECT_EQ(result, E_ABORT);
}

// Covers the version check first by itself and then inside a connection, where a refusal also has
// to tell the user why.
TEST_F(ConnectionTest, OldAcquisitionControllersAreRefused) {
    // The version is read from the four characters after the first: "x5.08" gives 5.08, just under
    // the limit of 5.09, and "x 5.2" gives " 5.2", whose leading blank is accepted. An identity
    // without the Ordavex name passes whatever its number, as "x4.00 other" does.
    const struct {
        const char* identity;
        int32_t expected;
    } cases[] = {
        {"x5.08 Ordavex", 0},
        {"x5.09 Ordavex", 1},
        {"x4.00 other", 1},
        {"Ordavex", 0},
        // the four characters are a decimal number or none: no infinity,
        // not-a-number or hexadecimal reading lets an old controller through
        {"?INFO Ordavex 5.20", 0},
        {"xnan Ordavex", 0},
        {"x0x9F Ordavex", 0},
        {"x 5.2 Ordavex", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQVControllerInterface::CheckOrdavexVersion(c.identity), c.expected)
            << c.identity;

    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    log->reply = [](const std::string& sent, int32_t n) -> std::string {
        if (sent == " ") return "F";
        if (sent == "z") return n == 1 ? "o" : "x5.08 Ordavex\r";
        return "";
    };
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    // The headless prompt keeps its log beyond a test, so it is cleared to make the count of one
    // below belong to this connection.
    QVHeadlessErrorPrompt().ClearLog();
    auto controller = newInterface();
    EXPECT_EQ(controller->ConnectToController(serialList(4, 9600).get()), E_ABORT);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              u"This ordavex version, x5.08, is too old.\nYou must have version 5.09 or better.");
}

// Communication type 0 selects the emulator. The fake port is registered all the same, so that any
// use of a port would show up in the log.
TEST_F(ConnectionTest, EmulationNeedsNoPort) {
    auto log = std::make_shared<PortLog>();
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    auto list = makeObject<CQVParameterList>();
    list->AddParameter(Variant(int32_t{0}), qv_pid_comm_type);
    auto controller = newInterface();
    ASSERT_EQ(controller->ConnectToController(list.get()), S_OK);
    EXPECT_NE(dynamic_cast<CQVGenericControllerEmulator*>(controller->Controller()), nullptr);
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(ConnectionTest, FixedTypesAreProbedBeforeAnyHandshake) {
    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    // The creator below captures this flag by reference and reads it at each creation. Changing it
    // between two connections therefore turns the hardware from absent to present without a second
    // registration.
    bool present = false;
    class Probed : public CQVNullController {
    public:
        Probed(const qvstream& s, bool present) : CQVNullController(s), present_(present) {}
        bool IsHardwarePresent() override { return present_; }

    private:
        bool present_;
    };
    QVRegisterFixedController(9, {[&](const QVControllerContext& c) {
                                      return std::make_unique<Probed>(c.stream, present);
                                  },
                                  true, false, "[%s]Unable to Detect Dravik III Controller"});
    auto list = serialList(6, 9600);
    list->AddParameter(Variant(int32_t{9}), qv_pid_controller_type);
    EXPECT_EQ(newInterface()->ConnectToController(list.get()), E_FAIL);
    present = true;
    auto controller = newInterface();
    EXPECT_EQ(controller->ConnectToController(list.get()), S_OK);
    EXPECT_NE(dynamic_cast<Probed*>(controller->Controller()), nullptr);
    // Neither the refused nor the accepted connection sent a space: a fixed type is decided by its
    // presence check and not by the serial probe.
    EXPECT_EQ(log->spaces, 0);
    // A type without a registered class gets no controller.
    list->AddParameter(Variant(int32_t{12}), qv_pid_controller_type);
    // The result is E_FAIL, the same as for hardware that is not detected.
    EXPECT_EQ(newInterface()->ConnectToController(list.get()), E_FAIL);
}

// The controller object must survive a reconnection, since its users hold pointers to it; the port
// beneath it is closed and made again from the settings of the first connection.
TEST_F(ConnectionTest, ReconnectionRecreatesThePortAndKeepsTheController) {
    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    log->reply = [](const std::string& sent, int32_t n) -> std::string {
        if (sent == " ") return "F";
        if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
        return "";
    };
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    auto controller = newInterface();
    EXPECT_EQ(controller->ReConnectToController(), E_FAIL);  // never connected
    ASSERT_EQ(controller->ConnectToController(serialList(4, 9600).get()), S_OK);
    CQVControllerBase* before = controller->Controller();
    // Clearing the log here means that the checks below see nothing of the first connection.
    log->calls.clear();
    ASSERT_EQ(controller->ReConnectToController(), S_OK);
    EXPECT_EQ(controller->Controller(), before);
    // The close has to come first, because the new port opens the same device as the old one.
    EXPECT_EQ(log->calls.front(), "CloseComm");
    EXPECT_NE(std::find(log->calls.begin(), log->calls.end(), "Create SERIAL:4,9600,8,0,0,0"),
              log->calls.end());
    EXPECT_EQ(before->GetConnectStatus(), 3);
}

// A CCD controller of the Tricen line (type 20) is given ten seconds to
// restart before its port is made anew; other serial controllers are probed
// at once. A "*" whose 0xF7 handshake is not answered with "=" is no status:
// the probe tries again.
TEST_F(ConnectionTest, ATricenControllerIsGivenTenSecondsBeforeItsReconnection) {
    const struct {
        int32_t type;
        int64_t waitedMs;
    } cases[] = {{0, 500}, {20, 10000 + 500}};
    // Expected totals are 500 + 3000 = 3500 ms for type 0 and 10500 + 3000 = 13500 ms for type 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto log = std::make_shared<PortLog>();
        log->clock = &clock_;
        log->reply = [](const std::string& sent, int32_t n) -> std::string {
            if (sent == " ") return "F";
            if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
            return "";
        };
        ASSERT_EQ(RegisterFakePort(log), S_OK);
        auto list = serialList(4, 9600);
        list->AddParameter(Variant(int32_t{c.type}), qv_pid_controller_type);
        auto controller = newInterface();
        ASSERT_EQ(controller->ConnectToController(list.get()), S_OK);
        CQVControllerBase* before = controller->Controller();
        int stars = 0;
        // The script is exchanged after the first connection, which needed a plain "F". From here
        // two spaces bring "*" and the third brings "F".
        log->reply = [&](const std::string& sent, int32_t n) -> std::string {
            if (sent == " ") return ++stars <= 2 ? "*" : "F";
            if (sent == "\xF7") return "?";
            if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
            return "";
        };
        // Time is measured from here, so the waits of the first connection do not count.
        const auto start = clock_.elapsed();
        ASSERT_EQ(controller->ReConnectToController(), S_OK);
        // Two tries of a "*" without "=" (three waits each), then the "F".
        EXPECT_EQ((clock_.elapsed() - start).count(), c.waitedMs + 2 * 3 * 500);
        EXPECT_EQ(controller->Controller(), before);
        EXPECT_EQ(before->GetConnectStatus(), 3);
        EXPECT_TRUE(before->IsOldConnect());
    }
}

// A second connection keeps the port it has, and with it the settings that
// port was made with: a reconnection recreates that port, not one on the
// second list's settings.
TEST_F(ConnectionTest, ASecondConnectionKeepsThePortsSettingsForTheReconnection) {
    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    log->reply = [](const std::string& sent, int32_t n) -> std::string {
        if (sent == " ") return "F";
        if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
        return "";
    };
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    auto controller = newInterface();
    ASSERT_EQ(controller->ConnectToController(serialList(4, 9600).get()), S_OK);
    // This succeeds although its list names port 5 at 19200, because the interface goes on using
    // the port it already has.
    ASSERT_EQ(controller->ConnectToController(serialList(5, 19200).get()), S_OK);
    log->calls.clear();
    ASSERT_EQ(controller->ReConnectToController(), S_OK);
    EXPECT_NE(std::find(log->calls.begin(), log->calls.end(), "Create SERIAL:4,9600,8,0,0,0"),
              log->calls.end());
    EXPECT_EQ(std::find(log->calls.begin(), log->calls.end(), "Create SERIAL:5,19200,8,0,0,0"),
              log->calls.end());
}

// A reconnection puts the port's time-out back on the new port; an encoder
// (type 14) gets its port again without any handshake, and a serial
// controller that answers "z" with "b" is refused without the scan stop of
// the first connection, keeping its controller.
TEST_F(ConnectionTest, AReconnectionKeepsTheTimeOutAndAsksNoMoreThanItShould) {
    auto log = std::make_shared<PortLog>();
    log->clock = &clock_;
    bool scanning = false;
    int zs = 0;
    log->reply = [&](const std::string& sent, int32_t n) -> std::string {
        if (sent == " ") return "F";
        // Because of the short-circuit, reads are not counted until scanning is set. The first "z"
        // of the reconnection then gets "b", however many were read before.
        if (sent == "z") return scanning && ++zs == 1 ? "b" : (n == 1 ? "o" : "vQUADREL 1.0\r");
        // The stop command would be answered if it came, so its absence from the log later means
        // that it was not sent, not that it failed.
        if (sent == "Z551") return "*";
        return "";
    };
    ASSERT_EQ(RegisterFakePort(log), S_OK);
    QVRegisterFixedController(14, {[](const QVControllerContext& c) {
                                       return std::make_unique<CQVNullController>(c.stream);
                                   },
                                   false, false, ""});
    auto list = serialList(4, 9600);
    list->AddParameter(Variant(int32_t{14}), qv_pid_controller_type);
    auto encoder = newInterface();
    ASSERT_EQ(encoder->ConnectToController(list.get()), S_OK);
    // Stands for a time-out changed after the connection; the reconnection has to read it before
    // it gives up the old port.
    log->timeoutMs = 2500;
    log->calls.clear();
    log->spaces = 0;
    ASSERT_EQ(encoder->ReConnectToController(), S_OK);
    EXPECT_EQ(log->spaces, 0);
    // The recorded call matters more than the value below, which could simply be left over from
    // the assignment above.
    EXPECT_NE(std::find(log->calls.begin(), log->calls.end(), "TimeOut 2500"), log->calls.end());
    EXPECT_EQ(log->timeoutMs, 2500u);

    auto serial = newInterface();
    ASSERT_EQ(serial->ConnectToController(serialList(4, 9600).get()), S_OK);
    CQVControllerBase* before = serial->Controller();
    scanning = true;
    log->calls.clear();
    // This is the status of an identity that was not confirmed: during a reconnection "b" counts
    // like any other wrong status byte.
    EXPECT_EQ(serial->ReConnectToController(), static_cast<HRESULT>(0x80040202));
    EXPECT_EQ(std::find(log->calls.begin(), log->calls.end(), "SendDataCR Z551"), log->calls.end());
    // A refused reconnection must not drop the controller, so that pointers to it stay valid.
    EXPECT_EQ(serial->Controller(), before);
}

// A controller that answers the first pass's spaces with noise gets the
// serial wake-up bytes, a carriage return and the pass's 2 s wait; in the
// second pass its "*" leads to the 0xF7 handshake, and "=" makes it a new
// connection that is then started with "O2000".
TEST_F(ConnectionTest, TheProbeWakesASilentControllerAndTakesTheHandshakeOfItsStar) {
    // The same script runs over both connection types. The expected sends differ in one byte,
    // 0xF8, which goes out on a serial line but not on a socket.
    const struct {
        const char* name;
        int commType;
        bool serialWake;
    } cases[] = {
        {"serial", 2, true},
        {"socket", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's clock, so each one measures from its own start.
        const auto start = clock_.elapsed();
        auto log = std::make_shared<PortLog>();
        log->clock = &clock_;
        int spaces = 0;
        log->reply = [&](const std::string& sent, int32_t n) -> std::string {
            // Spaces 1 to 10 fill the first pass with noise, the 11th gets the "*" that opens the
            // handshake, and the 12th, after "O2000", finds the main program.
            if (sent == " ") return ++spaces <= 10 ? "x" : (spaces == 11 ? "*" : "F");
            if (sent == "\xF7") return "=";
            if (sent == "O2000") return "*";
            if (sent == "z") return n == 1 ? "o" : "vQUADREL 1.0\r";
            return "";
        };
        ASSERT_EQ(RegisterFakePort(log), S_OK);
        auto list = serialList(4, 9600);
        list->AddParameter(Variant(int32_t{c.commType}), qv_pid_comm_type);
        auto controller = newInterface();
        ASSERT_EQ(controller->ConnectToController(list.get()), S_OK);
        EXPECT_EQ(controller->Controller()->GetConnectStatus(), 2);
        EXPECT_FALSE(controller->Controller()->IsOldConnect());

        std::vector<std::string> sent;
        // Keeps just the sending calls, in order, so that port creation and other calls do not
        // disturb the exact comparison below.
        for (const auto& call : log->calls)
            if (call.rfind("Send", 0) == 0) sent.push_back(call);
        std::vector<std::string> expected(10, "SendData  ");
        if (c.serialWake) expected.push_back("SendData \xF8");
        expected.insert(expected.end(),
                        {"SendData \xDE", "SendData \r", "SendData  ", "SendData \xF7",
                         "SendDataNullTerm O2000", "SendData  ", "SendData z"});
        EXPECT_EQ(sent, expected);
        // Ten tries and the pass's wait; one try with its two extra waits;
        // the wait after "O2000".
        EXPECT_EQ((clock_.elapsed() - start).count(), 10 * 500 + 2000 + 3 * 500 + 500);
    }
}

}  // namespace
