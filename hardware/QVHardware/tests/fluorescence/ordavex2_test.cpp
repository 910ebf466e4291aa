#include <gtest/gtest.h>

#include "hardware/QVHardware/boards/ordavex2_controller.h"
#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/testing/outside/acq_controller_persona.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::AcqControllerPersona;
using Strings = std::vector<std::string>;

class Ordavex2Test : public SerialMonoTest<CQVOrdavex2Ctrlr, AcqControllerPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
};

TEST_F(Ordavex2Test, ThePxn2IdentitySelectsTheSecondGenerationController) {
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    auto made = MadeForReply("zPXN2 1.3", port_.get());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CQVOrdavex2Ctrlr*>(made.get()), nullptr);
    QVResetControllerCatalogForTests();
}

TEST_F(Ordavex2Test, TheBiasAlwaysGoesToChannelZero) {
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_bias_set, {{qv_pid_bias_channel, Variant(int32_t(2))},
                                                  {qv_pid_bias_level, Variant(int32_t(900))}}),
                            S_OK);
              }),
              (Strings{"U0,900"}));
    EXPECT_EQ(QVParamLong(in_.get(), qv_pid_bias_channel, -1), 0);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_set_shutter), S_OK); }), Strings{});
}

TEST_F(Ordavex2Test, TriggersSetTheScanBlockAndTheOutputLines) {
    ASSERT_EQ(run(qv_std_enable_input_trigger,
                  {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventPerAcquisition))}}),
              S_OK);
    EXPECT_TRUE(controller_->InputTriggerArmed());
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    const Strings block =
        sent([&] { ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK); });
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0], "p3,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,1,3,0");

    const struct {
        int32_t address;
        std::string text;
    } lines[] = {{9, "m0"}, {10, "m1"}, {12, "m3"}, {13, ""}};
    for (const auto& line : lines)
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_enable_output_trigger,
                                    {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventScanStart))},
                                     {qv_pid_trig_address_token, Variant(line.address)}}),
                                S_OK);
                  }),
                  (Strings{line.text}))
            << line.address;
}

TEST_F(Ordavex2Test, APhotomultiplierOnChannelZeroReadsInCountsPerSecond) {
    const struct {
        double value;
        int32_t channel, type, integration;
        double out;
    } cases[] = {{-40.0, 0, qvSCDPMT, 500, 80.0},
                 {-40.0, 1, qvSCDPMT, 500, -40.0},
                 {-40.0, 0, 2, 500, -40.0},
                 {5.0, 0, qvSCDPMT, 0, 5.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(
            CQVOrdavex2Ctrlr::ScaledValue(c.value, c.channel, c.type, c.integration), c.out)
            << c.channel << " " << c.type << " " << c.integration;
}

TEST_F(Ordavex2Test, WithoutADetectorInitialisationKeepsNoGains) {
    EXPECT_EQ(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), S_OK);
    EXPECT_TRUE(controller_->IsOldConnect());
    EXPECT_TRUE(controller_->GainNames().empty());
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
}

}  // namespace
}  // namespace qvhardware_mono_testing
