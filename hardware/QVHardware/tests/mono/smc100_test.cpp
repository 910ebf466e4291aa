#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/mono/smc100_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::Smc100Persona;
using Strings = std::vector<std::string>;

class Smc100Test : public SerialMonoTest<CNewportSMC100Ctrlr, Smc100Persona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
        folder_ = kestrola::os::userDataFolder() / "SMC100";
        std::filesystem::create_directories(folder_);
        mono_ = attachMono();
        const std::string text = folder_.string();
        mono_->SetProperty(qvDevConfigMonoDBFilePath,
                           Variant(std::u16string_view(std::u16string(text.begin(), text.end()))));
    }
    void writeTable(const std::string& text) {
        std::ofstream(folder_ / CNewportSMC100Ctrlr::kCalibrationFile) << text;
    }
    HRESULT moveTo(double value) {
        return run(qv_std_mono_move_abs_position, {{qv_pid_mono_abs_position, Variant(value)}});
    }
    std::filesystem::path folder_;
    ComPtr<StandInMono> mono_;
};

TEST_F(Smc100Test, InitHomesTwiceAndLoadsTheCalibration) {
    persona_->SetBusyPolls(2);
    writeTable("; position value\n0 400\n10 500\n20 600\n");
    const Strings commands = sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); });
    const Strings home = {"1OR", "1TS", "1TS", "1TS", "1ID?", "1VE", "1TP?", "1SL?", "1SR?"};
    Strings expected = home;
    expected.insert(expected.end(), home.begin(), home.end());
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(controller_->RowCount(), 3);
    EXPECT_EQ(persona_->State(), 0x32);
}

TEST_F(Smc100Test, ValuesAndPositionsInterpolateBothWaysAndBelowTheFirstRow) {
    const struct {
        const char* table;
        double value;
        const char* move;
    } cases[] = {
        {"0 400\n10 500\n20 600\n", 450.0, "1PA5.00000"},
        {"0 600\n10 500\n20 400\n", 450.0, "1PA15.00000"},
        {"0 400\n10 500\n20 600\n", 350.0, "1PA-5.00000"},
        {"0 600\n10 500\n20 400\n", 350.0, "1PA25.00000"},
    };
    for (const auto& c : cases) {
        writeTable(c.table);
        controller_->LoadCalibration(folder_);
        // A move is not answered: wait until it has arrived.
        ASSERT_EQ(moveTo(c.value), S_OK);
        EXPECT_TRUE(persona_->waitForCommand(c.move)) << c.table;
    }
    writeTable("0 400\n10 500\n20 600\n");
    controller_->LoadCalibration(folder_);
    for (auto [stage, value] : {std::pair{15.0, 550.0}, {-5.0, 350.0}, {25.0, 0.0}})
        EXPECT_DOUBLE_EQ(controller_->PositionToValue(stage), value) << stage;
    // Two first rows at one stage position: below them no segment reaches,
    // and the reading is none rather than an infinite or undefined value.
    writeTable("0 400\n0 500\n10 600\n");
    controller_->LoadCalibration(folder_);
    for (auto [stage, value] : {std::pair{-5.0, 0.0}, {0.0, 0.0}, {5.0, 550.0}})
        EXPECT_DOUBLE_EQ(controller_->PositionToValue(stage), value) << stage;
}

TEST_F(Smc100Test, CommentsAreSkippedOnlyAtTheStartOfALine) {
    writeTable(";0 400\n\n   \n ;0 400\n10 500\n");
    controller_->LoadCalibration(folder_);
    EXPECT_EQ(controller_->RowCount(), 2);
    EXPECT_DOUBLE_EQ(controller_->PositionToValue(5.0), 450.0);
}

TEST_F(Smc100Test, TheStateSaysBusyWhileMovingAndTheReadingIsCalibrated) {
    EXPECT_EQ(CNewportSMC100Ctrlr::HexToWord("28zz"), 0x28);
    writeTable("0 400\n10 500\n20 600\n");
    controller_->LoadCalibration(folder_);
    persona_->SetBusyPolls(1);
    ASSERT_EQ(moveTo(550.0), S_OK);
    for (bool busy : {true, false}) {
        ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
        EXPECT_EQ(outputFlag(qv_pid_mono_busy_status), busy);
    }
    EXPECT_EQ(persona_->State(), 0x33);
    ASSERT_EQ(run(qv_std_mono_read_position), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 550.0);
    ASSERT_EQ(run(qv_std_mono_stop), S_OK);
    ASSERT_TRUE(persona_->waitForCommand("1ST"));
    // A calibration sends nothing: the next command is the first to arrive.
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_mono_calibrate), S_OK);
                  ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
              }),
              Strings{"1TS"});
}

// A silent controller is neither "not busy" nor at position 0, nor homed:
// each fails, and answers again once it does.
TEST_F(Smc100Test, AControllerThatDoesNotAnswerFailsItsQueriesAndTheHome) {
    persona_->SetSilent(true);
    for (qvStdCmdSet cmd : {qv_std_mono_busy_check, qv_std_mono_read_position, qv_std_init})
        EXPECT_TRUE(FAILED(run(cmd))) << cmd;
    persona_->SetSilent(false);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
}

// The stage's own error digits, the home's waiting and what it found go to
// the debug output; error digits 0000 say nothing.
TEST_F(Smc100Test, StageErrorsAndTheHomeAreWrittenToTheDebugOutput) {
    std::vector<std::string> lines;
    kestrola::os::setLogLevel(kestrola::os::LogLevel::debug);
    kestrola::os::setLogSinkForTests([&](kestrola::os::LogLevel, const std::string&,
                                         const std::string& text) { lines.push_back(text); });
    const auto count = [&](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    persona_->SetPositionerError(0x0080);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    persona_->SetPositionerError(0);
    persona_->SetBusyPolls(2);
    ASSERT_EQ(run(qv_std_init), S_OK);
    kestrola::os::resetLogForTests();
    EXPECT_EQ(count("Stage Err Detected: [0080]"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Stage Err"); }),
              1);
    EXPECT_EQ(count("SMC100 Busy...\n"), 4) << "each home waits two state queries";
    // The replies' line ends are no part of the texts they carry.
    EXPECT_EQ(count("Found Controller ID[SMC100-STAGE]\n"), 2);
    EXPECT_EQ(count("Found Controller Ver[SMC_CC 2.0.0]\n"), 2);
    EXPECT_EQ(count("Controller Found at [0.00000]\n"), 2);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    std::u16string version;
    ASSERT_TRUE(SUCCEEDED(output(qv_pid_firmware_version).toText(&version)));
    EXPECT_EQ(version, u"SMC_CC 2.0.0");
}

// A state reply without its state digits is no "not busy", and a position
// reply without a number no reading: each query fails with what was wrong,
// and the home does not go on as if the stage had stopped.
TEST_F(Smc100Test, RepliesWithoutTheirDigitsFailTheirQueries) {
    writeTable("0 400\n10 500\n20 600\n");
    controller_->LoadCalibration(folder_);
    persona_->SetGarbled(true);
    EXPECT_EQ(run(qv_std_mono_busy_check), E_FAIL);
    EXPECT_EQ(run(qv_std_mono_read_position), E_FAIL);
    EXPECT_EQ(run(qv_std_init), E_FAIL);
    persona_->SetGarbled(false);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    ASSERT_EQ(run(qv_std_mono_read_position), S_OK);
}

// A target that is no number, and one that a segment of equal values turns
// into no stage position, are refused and nothing goes to the stage.
TEST_F(Smc100Test, AMoveWithoutANumberOrStagePositionIsRefusedUnsent) {
    writeTable("0 400\n10 400\n20 500\n");
    controller_->LoadCalibration(folder_);
    const Variant targets[] = {Variant(u"blue"), Variant(), Variant(400.0), Variant(1e300)};
    for (const Variant& target : targets) {
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(
                          run(qv_std_mono_move_abs_position, {{qv_pid_mono_abs_position, target}}),
                          E_INVALIDARG);
                      ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
                  }),
                  Strings{"1TS"});
    }
    ASSERT_EQ(moveTo(450.0), S_OK);
    EXPECT_TRUE(persona_->waitForCommand("1PA15.00000"));
    // A stage position of a hundred digits goes out whole, not cut short.
    writeTable("0 0\n3e38 1e-30\n");
    controller_->LoadCalibration(folder_);
    const Strings commands = sent([&] {
        ASSERT_EQ(moveTo(-1e30), S_OK);
        ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    });
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].rfind("1PA-3", 0), 0u) << commands[0];
    EXPECT_GT(commands[0].size(), 100u) << commands[0];
    EXPECT_EQ(commands[0].substr(commands[0].size() - 6), ".00000") << commands[0];
}

// The database folder is read as the Unicode text it is.
TEST_F(Smc100Test, TheCalibrationIsFoundInAFolderWithAnAccentedName) {
    const std::filesystem::path folder =
        kestrola::os::userDataFolder() / std::filesystem::path(u8"Donn\u00e9es SMC");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / CNewportSMC100Ctrlr::kCalibrationFile) << "0 400\n10 500\n20 600\n";
    const std::u16string text = folder.u16string();
    mono_->SetProperty(qvDevConfigMonoDBFilePath, Variant(std::u16string_view(text)));
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(controller_->RowCount(), 3);
}

// The monochromator keeps its database folder in Windows form (a drive,
// backslashes, any letter case): the calibration is found through the folder map.
TEST_F(Smc100Test, TheCalibrationIsFoundInAFolderGivenInWindowsForm) {
    writeTable("0 400\n10 500\n20 600\n");
    std::u16string text = u"C:" + (folder_.parent_path() / "smc100").u16string();
    std::replace(text.begin(), text.end(), u'/', u'\\');
    mono_->SetProperty(qvDevConfigMonoDBFilePath, Variant(std::u16string_view(text)));
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(controller_->RowCount(), 3);
    ASSERT_EQ(moveTo(450.0), S_OK);
    EXPECT_TRUE(persona_->waitForCommand("1PA5.00000"));
}

TEST_F(Smc100Test, AHomeThatNeverEndsFailsAtTheDeadline) {
    persona_->SetStuck(true);
    EXPECT_EQ(run(qv_std_init), CQVMWBasedCtrl::kBusyTimeout);
    EXPECT_GE(clock_.elapsed().count(), CNewportSMC100Ctrlr::kHomeDeadlineMs);
}

TEST_F(Smc100Test, OnlyAnAnsweringControllerIsKept) {
    QVResetControllerCatalogForTests();
    QVRegisterMonoControllers();
    qvstream stream;
    stream.SetCommInterface(port_.get());
    stream.SetTimeout(Variant(int32_t(300)));
    const std::string connection = "SERIAL:COM7";
    QVControllerContext context{stream, qvCTNewportSMC100, 0, connection};
    bool registered = false;
    EXPECT_NE(QVCreateFixedController(context, &registered), nullptr);
    EXPECT_TRUE(registered);
    persona_->goSilent();
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
}

}  // namespace
}  // namespace qvhardware_mono_testing
