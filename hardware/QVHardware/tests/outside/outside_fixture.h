#pragma once
// An outside instrument's controller talking to its persona: over a
// pseudo-terminal (serial) or on the GPIB simulator, with the test clock
// installed (every fixed wait passes at once; each wait also gives the
// persona a little real time) and the stand-in devices the controllers
// convert through.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>

#include "hardware/PortLink/communications.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/tests/support/command_lists.h"
#include "hardware/support/com_error.h"
#include "hardware/testing/gpib_simulator.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace qvhardware_outside_testing {

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using kestrola::hw::testing::StandInMono;
using namespace QVSYSTEMLIBLib;

using Params = std::vector<std::pair<qvParamId, Variant>>;
using Strings = std::vector<std::string>;

using qvhardware_testing::RunCommand;

class OutsideTest : public kestrola::hw::testing::ScratchSettingsTest,
                    public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        clock_.setRealPause(std::chrono::milliseconds(20));
        kestrola::os::installClockForTests(&clock_);
    }
    void TearDown() override {
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }

    // Points the PortLink driver folder setting, where the vendor libraries
    // are looked for, at `folder`.
    static void pointDriverFolder(const char* folder) {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink",
                                   u"DriverFolder", kestrola::os::utf8ToUtf16(folder));
    }

    // A serial port on COM7 (mapped to the persona first) with a short read
    // time-out, so a silent instrument costs little.
    ComPtr<kestrola::hw::CICommunications> serialPort() {
        auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        EXPECT_EQ(port->Create(Variant(u"S:7,19200")), S_OK);
        EXPECT_EQ(port->put_TimeOut(Variant(int32_t{250})), S_OK);
        return port;
    }
    ComPtr<kestrola::hw::CICommunications> gpibPort(int32_t address) {
        kestrola::hw::installGpibDriver(bus_);
        auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        const std::u16string device = u"G:" + kestrola::os::cp1252ToUtf16(std::to_string(address));
        EXPECT_EQ(port->Create(Variant(std::u16string_view(device))), S_OK);
        return port;
    }
    static qvstream streamOn(kestrola::hw::IICommunications* port) {
        qvstream stream;
        stream.SetCommInterface(port);
        return stream;
    }

    // A temperature device working in `units`.
    static ComPtr<StandInMono> temperatureDevice(qvUnits units) {
        auto device =
            kestrola::com::makeObject<StandInMono>(0, qvDevClassAccessory, qvDevTypeTempControl);
        device->UseDefaultUnits(units);
        return device;
    }

    template <class Controller>
    HRESULT run(Controller& controller, qvStdCmdSet cmd, const Params& params = {}) {
        out_.reset();
        return RunCommand(controller, cmd, params, &in_, &out_);
    }
    double outputDouble(qvParamId id) {
        double value = -12345.0;
        output(id).toDouble(&value);
        return value;
    }
    size_t outputCount() {
        size_t n = 0;
        Variant v;
        for (HRESULT hr = out_->GetFirstParameter(v.put()); hr == S_OK;
             hr = out_->GetNextParameter(v.put()))
            ++n;
        return n;
    }

    kestrola::os::TestClock clock_;
    std::shared_ptr<kestrola::hw::testing::GpibSimulator> bus_ =
        std::make_shared<kestrola::hw::testing::GpibSimulator>();
};

#ifdef KESTROLA_M530_STAND_IN_DIR
// A controller on a vendor library's stand-in, built beside the tests: the
// driver folder points at the stand-ins, and the test opens the library for
// its own controls (closed after the controller has gone).
class StandInLibraryTest : public OutsideTest {
protected:
    void TearDown() override {
        if (handle_) ::dlclose(handle_);
        handle_ = nullptr;
        OutsideTest::TearDown();
    }
    // False when the library does not open.
    bool openStandIn(const std::string& library) {
        pointDriverFolder(KESTROLA_M530_STAND_IN_DIR);
        handle_ =
            ::dlopen((std::string(KESTROLA_M530_STAND_IN_DIR "/") + library).c_str(), RTLD_NOW);
        return handle_ != nullptr;
    }
    template <class F>
    F control(const char* name) {
        return reinterpret_cast<F>(::dlsym(handle_, name));
    }

    void* handle_ = nullptr;
};
#endif

// The commands a persona received while `body` ran.
template <class Persona, class Body>
Strings SentTo(Persona& persona, Body body) {
    const size_t from = persona.commandCount();
    body();
    return persona.commandsSince(from);
}

// A bath (or another instrument on a serial line) on COM7 with its
// controller: connect() makes the persona (with its arguments) and the
// controller on the port, ending an earlier controller first.
template <class Controller, class Persona>
class BathTest : public OutsideTest {
protected:
    template <class... Args>
    void connect(Args&&... args) {
        controller_.reset();
        persona_ = std::make_unique<Persona>(std::forward<Args>(args)...);
        persona_->mapToPort(7);
        port_ = serialPort();
        controller_ = std::make_unique<Controller>(streamOn(port_.get()));
    }
    void TearDown() override {
        controller_.reset();
        OutsideTest::TearDown();
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        return OutsideTest::run(*controller_, cmd, params);
    }
    Strings sent(const std::function<void()>& body) { return SentTo(*persona_, body); }
    // A line the bath takes without an answer reaches the persona's thread
    // after the command has returned: waited for until `lines` have come (at
    // most 5 s of real time, the bound of a line that never comes).
    Strings sentUnanswered(size_t lines, const std::function<void()>& body) {
        const size_t from = persona_->commandCount();
        body();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (persona_->commandCount() < from + lines && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return persona_->commandsSince(from);
    }
    void attach(qvUnits units) {
        device_ = temperatureDevice(units);
        ASSERT_EQ(controller_->AddControlledDevice(device_.get()), S_OK);
    }
    // Each command, given `value`, is refused with E_INVALIDARG and sends nothing.
    void expectRefusedUnsent(std::initializer_list<qvStdCmdSet> commands, double value) {
        for (qvStdCmdSet cmd : commands) {
            const Strings exchanged = sent([&] {
                EXPECT_EQ(run(cmd, {{qv_pid_parameter_value, value}}), E_INVALIDARG)
                    << cmd << " " << value;
            });
            EXPECT_TRUE(exchanged.empty()) << cmd << " " << value;
        }
    }
    // Each reading fails with E_INVALIDARG and gives no output.
    void expectReadingsRefused(std::initializer_list<qvStdCmdSet> commands) {
        for (qvStdCmdSet cmd : commands) {
            EXPECT_EQ(run(cmd), E_INVALIDARG) << cmd;
            EXPECT_EQ(outputCount(), 0u) << cmd;
        }
    }

    std::unique_ptr<Persona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<Controller> controller_;
    ComPtr<StandInMono> device_;
};

}  // namespace qvhardware_outside_testing
