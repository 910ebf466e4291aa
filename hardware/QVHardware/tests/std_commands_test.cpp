#include <gtest/gtest.h>

#include <string>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/firmware_errors.h"
#include "hardware/QVHardware/std_commands.h"

namespace {

TEST(StdCommandsTest, EnumerationsRunInTheirOrder) {
    EXPECT_EQ(qv_std_unknown_cmd, 0);
    EXPECT_EQ(qv_std_detector_do_acquisition, 33);
    EXPECT_EQ(qv_std_stage_busy_check, 114);
    EXPECT_EQ(qv_std_zrw_pmt_debug, 228);
    EXPECT_EQ(qv_std_mono_get_layout, 408);
    EXPECT_EQ(qv_std_mono_get_system_type, kQvStdCommandCount - 1);
    EXPECT_EQ(qv_pid_undefined_prop, 0);
    EXPECT_EQ(qv_pid_comm_type, 9);
    EXPECT_EQ(qv_pid_comm_device_name, 16);
    EXPECT_EQ(qv_pid_serial_num_string, 136);
    EXPECT_EQ(qv_pid_version, kQvParamIdCount - 1);
}

TEST(StdCommandsTest, NamesCoverTheTableAndEverythingElseIsUnknown) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "qv_std_unknown_cmd"},
        {1, "qv_std_init"},
        {33, "qv_std_detector_do_acquisition"},
        {114, "qv_std_stage_busy_check"},
        {228, "qv_std_zrw_pmt_debug"},
        {229, "Unknown"},
        {234, "Unknown"},
        {235, "qv_std_zrw_pmt_get_socket_board_scales_offsets"},
        {298, "qv_std_has_laser_control"},
        {299, "Unknown"},
        {302, "Unknown"},
        {303, "qv_std_has_lamp_control"},
        {304, "Unknown"},
        {396, "Unknown"},
        {397, "qv_std_mono_backlash_enable_set"},
        {408, "qv_std_mono_get_layout"},
        {409, "Unknown"},
        {423, "Unknown"},
        {424, "Unknown"},
        {-1, "Unknown"},
    };
    for (auto [id, name] : cases)
        EXPECT_STREQ(GetStdCommandName(static_cast<qvStdCmdSet>(id)), name) << id;
    int named = 0;
    for (int32_t id = 0; id < kQvStdCommandCount; ++id)
        named += std::string(GetStdCommandName(static_cast<qvStdCmdSet>(id))) != "Unknown";
    EXPECT_EQ(named, 306);
}

// Controllers ask the controller base for a command's name.
TEST(StdCommandsTest, TheControllerBaseNamesCommands) {
    EXPECT_STREQ(CQVControllerBase::GetStdCommandName(qv_std_stage_busy_check),
                 "qv_std_stage_busy_check");
    EXPECT_STREQ(CQVControllerBase::GetStdCommandName(qv_std_mono_get_layout),
                 "qv_std_mono_get_layout");
    EXPECT_STREQ(CQVControllerBase::GetStdCommandName(static_cast<qvStdCmdSet>(229)), "Unknown");
}

TEST(FirmwareErrorsTest, NamesByNumber) {
    EXPECT_EQ(FirmwareErrorCount(), 144u);
    const std::pair<int32_t, const char*> cases[] = {
        {1, "SYSTEM_IS_NOT_INITIALIZED"}, {8, "HW_INIT_MTRDRVERR"},
        {29, "DEVICE_DOES_NOT_EXIST"},    {39, "HW_INIT_MTRDRVERR"},
        {40, "UNKNOWN ERROR CODE"},       {157, "E_SCAN_ERR_ START_FAILED OR ALL_FREQS_NOT_SET"},
        {199, "E_SCAN_ERR_MEMORY"},       {334, "LIFETIME_NOT_ENABLED"},
        {708, "RECAL_lost_drive_index"},  {800, "LT_NO_DATA_SAMPLING"},
        {0, "UNKNOWN ERROR CODE"},        {999, "UNKNOWN ERROR CODE"},
        {-5, "UNKNOWN ERROR CODE"},
    };
    for (auto [number, name] : cases) EXPECT_STREQ(FirmwareErrorName(number), name) << number;
}

}  // namespace
