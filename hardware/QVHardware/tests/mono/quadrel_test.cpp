#include <gtest/gtest.h>

#include <cstring>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/mono/quadrel_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"

namespace qvhardware_mono_testing {
namespace {

using Strings = std::vector<std::string>;

class QuadrelTest : public SerialMonoTest<CQVQuadrelCtrlr, AshfrondPersona> {
protected:
    // Base grating 1200, current 600, a backlash of 5 drive units.
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect(std::string("v1.9 QUADREL"), std::string("1.9"));
        mono_ = attachMono();
        mono_->SetHardware(qvpMonoCurrentGrating, 600.0);
        mono_->SetHardware(qvpMonoBacklashAmount, 5.0);
    }
    HRESULT moveTo(double nm) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_mono_abs_position, Variant(nm)},
                    {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
    }
    HRESULT readPosition() {
        return run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}});
    }
    HRESULT moveSlit(double microns, int32_t slit = 1) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_slit_number, Variant(slit)},
                    {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                    {qv_pid_slit_position, Variant(microns)}});
    }
    ComPtr<StandInMono> mono_;
};

TEST_F(QuadrelTest, TheDriveCarriesTheWavelengthForTheBaseGrating) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,250"});
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 500.0);
}

TEST_F(QuadrelTest, ADownwardMoveApproachesFromBelowAfterTheNextIdleCheck) {
    persona_->SetDrive(0, 300.0);
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,245"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "Z61,0,250"}));
    EXPECT_EQ(output(qv_pid_mono_busy_status).iVal, -1);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_DOUBLE_EQ(persona_->Drive(0), 250.0);
    // Upwards: one move.
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(600.0), S_OK); }), Strings{"Z61,0,300"});
}

TEST_F(QuadrelTest, AClosingSlitOvershootsByTheBacklashAndAnOpeningOneDoesNot) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1000.0), S_OK); }), Strings{"k0,1,1000"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), Strings{"k0,1,-220"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "k0,1,20"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), Strings{});
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1000.0), S_OK); }), Strings{"k0,1,200"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), Strings{"E"});
    EXPECT_EQ(persona_->Position(1), 1000);
}

TEST_F(QuadrelTest, SlitNumbersOutsideTheTablesAndBadMirrorsAreRefusedUnsent) {
    for (int32_t slit : {-1, 6, 90})
        EXPECT_EQ(sent([&] { EXPECT_EQ(moveSlit(100.0, slit), E_INVALIDARG); }), Strings{}) << slit;
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(qv_std_acc_mirror_move,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_number, Variant(int32_t(1))},
                                 {qv_pid_index_device_position, Variant(int32_t(3))}}),
                            S_OK);
                  EXPECT_EQ(run(qv_std_acc_mirror_move,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_number, Variant(int32_t(1))},
                                 {qv_pid_index_device_position, Variant(int32_t(1))}}),
                            E_INVALIDARG);
              }),
              Strings{"e0"});
}

TEST_F(QuadrelTest, AZeroGratingDensityIsRefusedAfterTheRangeCheck) {
    mono_->SetHardware(qvpMonoBaseGrating, 0.0);
    EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(500.0), E_FAIL); }), Strings{});
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_I4);
}

TEST_F(QuadrelTest, InitReadsTheSubItemsAndTheTurret) {
    const Strings commands = sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); });
    const Strings expected = {"A",  "Z62,0", "j0,0", "j0,1",       "j0,2", "j0,3",
                              "d0", "f0",    "X0",   "Z452,0,2,0", "z"};
    EXPECT_EQ(commands, expected);
}

// The one-letter commands this controller shares with the other motor
// boards (a missing device number stays empty), and the all-moves-done
// answer after its three busy checks.
TEST_F(QuadrelTest, TheSharedLetterCommandsGoOutWithTheDeviceNumber) {
    const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
    const std::pair<qvParamId, Variant> slit{qv_pid_slit_number, Variant(int32_t(1))};
    const struct {
        qvStdCmdSet cmd;
        Params params;
        Strings expected;
    } cases[] = {
        {qv_std_mono_set_speed,
         {dev,
          {qv_pid_mono_min_frequency, Variant(int32_t(1000))},
          {qv_pid_mono_max_frequency, Variant(int32_t(8000))},
          {qv_pid_mono_ramp_time, Variant(int32_t(200))}},
         {"B0,1000,8000,200"}},
        {qv_std_mono_read_speed, {dev}, {"C0"}},
        {qv_std_mono_limit_status, {dev}, {"K"}},
        {qv_std_mono_stop, {dev}, {"L"}},
        {qv_std_slit_set_speed,
         {dev, slit, {qv_pid_slit_frequency, Variant(int32_t(500))}},
         {"g0,1,500"}},
        {qv_std_slit_read_speed, {dev, slit}, {"h0,1"}},
        {qv_std_acc_shutter_open, {dev}, {"W0"}},
        {qv_std_acc_shutter_close, {dev}, {"X0"}},
        {qv_std_move_filterwheel,
         {dev, {qv_pid_index_device_position, Variant(int32_t(2))}},
         {"Z3,0,2"}},
        {qv_std_read_filterwheel, {dev}, {"Z4,0"}},
        {qv_std_read_filterwheel, {}, {"Z4,"}},
        {qv_std_moves_all_done_check, {}, {"E", "l", "Z5"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), S_OK); }), c.expected) << c.cmd;
    // The answer is "all done": true with every part idle.
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

// The configuration block: 51 bytes below firmware 2.0, 57 from it on.
class QuadrelConfigTest : public QuadrelTest {
protected:
    void SetUp() override { SerialMonoTest::SetUp(); }
    void load(const char* version, size_t length) {
        connect(std::string("v") + version + " QUADREL", std::string(version));
        std::vector<uint8_t> block(length, 0);
        block[12] = 0x5A, block[13] = 0x5A;
        const float density = 1199.9f;
        std::memcpy(block.data() + (length == 57 ? 45 : 39), &density, 4);
        persona_->setBlock(block);
        ASSERT_EQ(controller_->Config().ReadFromController(), S_OK);
    }
    HRESULT setItem(int32_t item, int32_t sub, Variant value) {
        return controller_->Config().SetItem(item, 0, sub, value);
    }
};

TEST_F(QuadrelConfigTest, TheFirmwareChoosesTheBlockLength) {
    load("1.9", 51);
    EXPECT_EQ(controller_->Config().BlockLength(), 51);
    load("2.0", 57);
    EXPECT_EQ(controller_->Config().BlockLength(), 57);
}

TEST_F(QuadrelConfigTest, DensitiesAreWrittenAsTheirIntegerPartAndOffsetsKeepTheirWidth) {
    load("1.9", 51);
    Variant value;
    EXPECT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 3, value.put()),
              E_INVALIDARG);
    EXPECT_EQ(setItem(qvDevConfigMonoOffset, 2, Variant(int32_t(70000))), S_OK);
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 2, value.put()), S_OK);
    EXPECT_EQ(value.lVal, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(setItem(qvDevConfigMonoGratingDensity, 1, Variant(600.0)), S_OK);
    ASSERT_EQ(controller_->Config().WriteToController(), S_OK);
    const std::vector<uint8_t> block = persona_->block();
    EXPECT_EQ(block[2] << 8 | block[3], 1199);
    EXPECT_EQ(block[4] << 8 | block[5], 0);  // the VT_R8 density was ignored
    EXPECT_EQ(block[21] & 0x02, 0x02);
}

TEST_F(QuadrelTest, TheSelectionMakesAQuadrelControllerForKind5) {
    QVResetControllerCatalogForTests();
    QVRegisterMonoControllers();
    EXPECT_EQ(QVControllerKindOf("oQUADREL v2.0"), 5);
    qvstream stream;
    const std::string connection = "SERIAL:COM7";
    QVControllerContext context{stream, 0, 0, connection};
    auto made = QVCreateSerialController(context, "oQUADREL v2.0");
    EXPECT_NE(dynamic_cast<CQVQuadrelCtrlr*>(made.get()), nullptr);
}

}  // namespace
}  // namespace qvhardware_mono_testing
