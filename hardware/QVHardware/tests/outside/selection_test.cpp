#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/outside/generic_temp_controller.h"
#include "hardware/QVHardware/outside/outside_registration.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/testing/outside/bath_personas.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;

class SelectionTest : public OutsideTest {
protected:
    void SetUp() override {
        OutsideTest::SetUp();
        QVResetControllerCatalogForTests();
        QVRegisterOutsideControllers();
    }
    void TearDown() override {
        QVResetControllerCatalogForTests();
        OutsideTest::TearDown();
    }
};

// Each serial instrument is created by its controller type, kept while its
// persona answers the probe and dropped once it falls silent; the kept
// temperature controllers then run a set point and read-back in degrees
// Fahrenheit.
TEST_F(SelectionTest, EachSerialInstrumentIsKeptOnlyWhileItAnswers) {
    const struct {
        int32_t type, manufacturer;
        std::function<std::unique_ptr<PtyPersona>()> persona;
        bool roundTrip;
    } cases[] = {
        {qvCTJulaboBath, 0, [] { return std::make_unique<JulaboPersona>(); }, true},
        {qvCTOxfordITC502, 0, [] { return std::make_unique<ItcPersona>(502); }, false},
        {qvCTOxfordITC503, 0, [] { return std::make_unique<ItcPersona>(503); }, false},
        {qvCTPeltier, 0, [] { return std::make_unique<PeltierPersona>(); }, true},
        {qvCTThermoScientific, 0, [] { return std::make_unique<Ac200Persona>(); }, true},
        {qvCTNESLabBath, 0, [] { return std::make_unique<Rte111Persona>(); }, true},
        {qvCTNeslabRTE7, 0, [] { return std::make_unique<NeslabFramePersona>(); }, false},
        {qvCTThermoNESLabBath, 0, [] { return std::make_unique<NeslabFramePersona>(); }, true},
        {qvCTQuantumNW, 0, [] { return std::make_unique<QnwPersona>(); }, true},
        {qvCTQuantumNWSampleChanger, 0, [] { return std::make_unique<QnwPersona>(); }, true},
        {qvCTMicrolab, qvKMHamilton, [] { return std::make_unique<MicrolabPersona>(); }, false},
        {qvCTNKTLaser, 0, [] { return std::make_unique<NktPersona>(); }, false},
    };
    for (const auto& c : cases) {
        auto persona = c.persona();
        persona->mapToPort(7);
        auto port = serialPort();
        const qvstream stream = streamOn(port.get());
        const std::string connection = "SERIAL:COM7";
        const QVControllerContext context{stream, c.type, c.manufacturer, connection};
        bool registered = false;
        auto controller = QVCreateFixedController(context, &registered);
        EXPECT_TRUE(registered) << c.type;
        ASSERT_NE(controller, nullptr) << c.type;
        if (c.roundTrip) {
            auto device = temperatureDevice(qvuDegreesFahrenheit);
            ASSERT_EQ(controller->AddControlledDevice(device.get()), S_OK);
            ASSERT_EQ(run(*controller, qv_std_init), S_OK) << c.type;
            EXPECT_EQ(
                run(*controller, qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 95.0}}),
                S_OK)
                << c.type;
            ASSERT_EQ(run(*controller, qv_std_tc_get_temp_set_point), S_OK) << c.type;
            // 35 degrees Celsius on the instrument side, except for QNW,
            // which passes the device's units through unchanged.
            EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 95.0, 0.1) << c.type;
        }
        controller.reset();
        persona->goSilent();
        EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr) << c.type;
    }
}

TEST_F(SelectionTest, TheTitratorIsOnlyForItsMakerAndTheDeviceTypeIsChecked) {
    MicrolabPersona persona;
    persona.mapToPort(7);
    auto port = serialPort();
    const qvstream stream = streamOn(port.get());
    const std::string connection = "SERIAL:COM7";
    const QVControllerContext context{stream, qvCTMicrolab, qvKMStanfordResearch, connection};
    bool registered = false;
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
    EXPECT_TRUE(persona.commands().empty());

    CQVGenericTempCtrlr generic(stream);
    auto mono = kestrola::com::makeObject<StandInMono>(0);
    // A monochromator is no temperature device.
    EXPECT_THROW(generic.AddControlledDevice(mono.get()), _com_error);
    EXPECT_TRUE(generic.IsHardwarePresent());
}

// The controllers probed for their controller type: a port failure during
// the probe is no answer of the instrument's, so none of them takes it for
// missing hardware; it reaches the connection, which reports it with its own
// status. Each writes its own line, or none, when nothing answers, under its
// probe's name.
TEST_F(SelectionTest, AProbedControllerLetsAPortFailureReachTheConnection) {
    QVRegisterFluorescenceControllers();
    QVRegisterMonoControllers();
    const struct {
        int32_t type;
        const char* trace;
        const char* probe;
    } cases[] = {
        {qvCTVantrelDravik3, "[%s]Unable to Detect Dravik III Controller", "GetDravik3Controller"},
        {qvCTThermoNESLabBath, "[%s]Unable to Detect ThermoNESLab Controller", "GetThermoNESController"},
        {qvCTNESLabBath, "[%s]Unable to Detect NESLabRTE111 Controller", "GetNESLabBath"},
        {qvCTJulaboBath, "[%s]Unable to Detect JulaboHD4 Controller", "GetJulaboBath"},
        {qvCTPeltier, "[%s] Unable to Detect Peltier Device", "GetPeltierDevice"},
        {qvCTThermoScientific, "", "GetThermoScientificBath"},
        {qvCTNewportPeltier, "", "GetNewportPeltierCtrlr"},
        {qvCTQuantumNW, "[%s]Unable to Detect Quantum NorthWest Controller", "GetQuantumNWCtrlr"},
        {qvCTQuantumNWSampleChanger,
         "[%s]Unable to Detect Quantum NorthWest Controller with Sample Changer", "GetQuantumNWCtrlrSC"},
        {qvCTNKTLaser, "", "GetNKTLaserCtrlr"},
        {qvCTNeslabRTE7, "[%s] Unable to Detect NeslabR TE7", "GetNeslabRTE7Device"},
        {qvCTOxfordITC502, "[%s] Unable to Detect Oxford ITC502 Device", "GetOxfordTempControlITC502Device"},
        {qvCTOxfordITC503, "[%s] Unable to Detect Oxford ITC503 Device", "GetOxfordTempControlITC503Device"},
        {qvCTHub, "[%s] Unable to Detect hub controller", "GetHubDevice"},
        {qvCTNI6602, "[%s] Unable to Detect NI PCI-6602 card (controller)", "GetNI6602Device"},
        {qvCTMCA3, "[%s] Unable to Detect MCA3 card (controller)", "GetMCA3Device"},
        {qvCTP7888, "[%s] Unable to Detect P7888 card (controller)", "GetP7888Device"},
        {qvCTFluoro3PS, "[%s] Unable to Detect Fluoro 3PS controller", "GetFluoro3PSDevice"},
        {qvCTNewportSMC100, "", "GetSMC100Device"},
    };
    for (const auto& c : cases) {
        const std::optional<QVControllerClass> cls = QVFixedControllerClassForTests(c.type);
        ASSERT_TRUE(cls) << c.type;
        EXPECT_TRUE(cls->probe) << c.type;
        EXPECT_FALSE(cls->catchesComErrors) << c.type;
        EXPECT_EQ(cls->noHardwareTrace, c.trace) << c.type;
        EXPECT_EQ(cls->function, std::string("CQVControllerInterface::") + c.probe) << c.type;
    }
}

}  // namespace
}  // namespace qvhardware_outside_testing
