#pragma once
// A serial motor-controller controller talking to its board persona over a
// pseudo-terminal, with a stand-in monochromator registered with it and the
// test clock installed, so no pause or busy poll waits.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/tests/support/command_lists.h"
#include "hardware/support/com_error.h"
#include "hardware/testing/mono/motor_board_persona.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"

namespace qvhardware_mono_testing {

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using kestrola::hw::testing::AshfrondPersona;
using kestrola::hw::testing::StandInMono;
using namespace QVSYSTEMLIBLib;

using Params = std::vector<std::pair<qvParamId, Variant>>;  // as CommandLists::Params

// A command whose target no controller may act on, and why.
struct UnusableTarget {
    std::string what;
    qvStdCmdSet cmd;
    Params params;
};

// Wavelength moves of device 0 whose target is text, missing, or in units
// the converter does not know, and, for a slit number of 0 or more, that
// slit's moves (in `slitUnits`) with a text or unknown units: each must be
// refused before anything goes to the board (never a move to 0).
inline std::vector<UnusableTarget> UnusableTargets(int32_t slit = -1,
                                                   qvUnits slitUnits = qvuMicrons) {
    const Variant dev(int32_t(0));
    const Variant nm{int32_t(qvuNanometers)};
    const Variant unknownUnits(int32_t(999));
    std::vector<UnusableTarget> cases = {
        {"grating text",
         qv_std_mono_move_abs_position,
         {{qv_pid_device_number, dev},
          {qv_pid_mono_abs_position, Variant(u"five hundred")},
          {qv_pid_units_default, nm}}},
        {"grating missing",
         qv_std_mono_move_abs_position,
         {{qv_pid_device_number, dev}, {qv_pid_units_default, nm}}},
        {"grating units",
         qv_std_mono_move_abs_position,
         {{qv_pid_device_number, dev},
          {qv_pid_mono_abs_position, Variant(500.0)},
          {qv_pid_units_default, unknownUnits}}},
    };
    if (slit < 0) return cases;
    const Params slitText = {{qv_pid_device_number, dev},
                             {qv_pid_slit_number, Variant(slit)},
                             {qv_pid_units_default, Variant(int32_t(slitUnits))},
                             {qv_pid_slit_position, Variant(u"wide")}};
    const Params slitUnknownUnits = {{qv_pid_device_number, dev},
                                     {qv_pid_slit_number, Variant(slit)},
                                     {qv_pid_units_default, unknownUnits},
                                     {qv_pid_slit_position, Variant(1.0)}};
    cases.push_back({"slit text", qv_std_slit_move_abs_position, slitText});
    cases.push_back({"slit units", qv_std_slit_move_abs_position, slitUnknownUnits});
    return cases;
}

using qvhardware_testing::RunCommand;

// The controller the serial selection makes for the identity reply `reply`
// on COM7 (`port`, or a stream without one) with the controller type `type`;
// none where no registered controller answers to it.
inline std::unique_ptr<CQVControllerBase> MadeForReply(
    std::string_view reply, kestrola::hw::CICommunications* port = nullptr, int32_t type = 0) {
    qvstream stream;
    if (port) stream.SetCommInterface(port);
    const std::string connection = "SERIAL:COM7";
    const QVControllerContext context{stream, type, 0, connection};
    return QVCreateSerialController(context, reply);
}

template <class Controller, class Persona>
class SerialMonoTest : public kestrola::hw::testing::ScratchSettingsTest,
                       public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::os::installClockForTests(&clock_);
    }
    void TearDown() override {
        controller_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }

    template <class... Args>
    Controller& connect(Args&&... args) {
        persona_ = std::make_unique<Persona>(std::forward<Args>(args)...);
        persona_->mapToPort(7);
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        EXPECT_EQ(port_->Create(Variant(u"S:7,19200")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        stream.SetTimeout(Variant(int32_t(2000)));
        controller_ = std::make_unique<Controller>(stream);
        return *controller_;
    }
    // A reconnection onto the board mapped to serial port `port`: a new
    // port and stream, handed to the controller as a reconnection does.
    void reconnectTo(int port) {
        freshPort_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        const std::string text = "S:" + std::to_string(port) + ",19200";
        ASSERT_EQ(freshPort_->Create(Variant(std::u16string(text.begin(), text.end()))), S_OK);
        qvstream stream;
        stream.SetCommInterface(freshPort_.get());
        stream.SetTimeout(Variant(int32_t(2000)));
        controller_->ReplaceStream(stream);
    }
    // A monochromator of `number`: nanometres, one step per nanometre,
    // gratings 1200/1200, a backlash of 20 nm, limits 0 to 100000 nm; slits
    // in micrometres with a step per micrometre, a backlash of 20 and limits
    // 0 to 3000.
    ComPtr<StandInMono> attachMono(int32_t number = 0) {
        auto mono = kestrola::com::makeObject<StandInMono>(number);
        mono->SetHardware(qvpMonoBaseUnits, int32_t(qvuNanometers));
        mono->SetHardware(qvpMonoStepsPerUnit, 1.0);
        mono->SetHardware(qvpMonoBaseGrating, 1200.0);
        mono->SetHardware(qvpMonoCurrentGrating, 1200.0);
        mono->SetHardware(qvpMonoBacklashAmount, 20.0);
        mono->SetHardware(qvpCurrentTurretPosition, int32_t(0));
        mono->SetHardware(qvpMonoMinLimit, 0.0);
        mono->SetHardware(qvpMonoMaxLimit, 100000.0);
        for (int32_t slit = 0; slit < 4; ++slit) {
            mono->SetSlit(qvpSlitBaseUnits, slit, double(qvuMicrons));
            mono->SetSlit(qvpSlitStepsPerUnit, slit, 1.0);
            mono->SetSlit(qvpSlitBackLashAmount, slit, 20.0);
            mono->SetSlit(qvpSlitMinLimit, slit, 0.0);
            mono->SetSlit(qvpSlitMaxLimit, slit, 3000.0);
        }
        mono->SetCurrentGrating(1200.0);
        EXPECT_EQ(controller_->AddControlledDevice(mono.get()), S_OK);
        return mono;
    }

    HRESULT run(qvStdCmdSet cmd, const Params& params = {}) {
        out_.reset();
        return RunCommand(*controller_, cmd, params, &in_, &out_);
    }
    double outputDouble(qvParamId id) {
        double value = -12345.0;
        output(id).toDouble(&value);
        return value;
    }
    bool outputFlag(qvParamId id) {
        bool value = false;
        output(id).toBool(&value);
        return value;
    }
    // Commands the persona received while `body` ran.
    template <class Body>
    std::vector<std::string> sent(Body body) {
        const size_t from = persona_->commandCount();
        body();
        return persona_->commandsSince(from);
    }

    kestrola::os::TestClock clock_;
    std::unique_ptr<Persona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    ComPtr<kestrola::hw::CICommunications> freshPort_;
    std::unique_ptr<Controller> controller_;
};

// Numbers of a reply beyond 32 bits and the 32-bit integers they are held to.
struct HeldReply {
    const char* reply;
    int32_t value;
};
inline constexpr HeldReply kHeldReplies[] = {
    {"9999999999", 2147483647}, {"-9999999999", -2147483647 - 1}, {"12.7", 12}};

}  // namespace qvhardware_mono_testing
