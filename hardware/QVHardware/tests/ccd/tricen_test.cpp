#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/tests/ccd/ccd_fixture.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/registry.h"

namespace qvhardware_ccd_testing {
namespace {

const char* const kCodes[8] = {"stid", "serw", "serc", "serb", "part", "bcon", "econ", "nidl"};

// --- initialisation and tables ----------------------------------------------

TEST_F(CcdTest, InitDownloadsEveryTablePlaneThenTheConstantPlanesAndTheGeometry) {
    writeTableSet("1601");
    writeCcdLoad(chip());
    connect("1.8");
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);

    std::vector<std::string> expected = {"Z300,0"};
    for (int file = 0; file < 8; ++file)
        for (int plane = 0; plane < 4; ++plane)
            expected.push_back("Z340,0," + std::to_string(plane) + "," +
                               std::to_string(53248 + 1024 * file) + ",2");
    expected.push_back("Z340,0,6,53248,8192");
    expected.push_back("Z340,0,7,53248,8192");
    expected.push_back("Z328,0,0,16,4,1,2,3,4,0,9,10,11,12,13,14,15,16,11,19");
    EXPECT_EQ(commandsSince(from), expected);

    // The memory equals the files: plane 3 holds each entry's first digit
    // pair; the third file sits at 55296. Planes 6 and 7 were overwritten
    // by the constants afterwards only at their own plane numbers.
    for (int file = 0; file < 8; ++file)
        for (int plane = 0; plane < 4; ++plane) {
            const uint8_t first = static_cast<uint8_t>(0x10 * (4 - plane) + file);
            const uint8_t second = static_cast<uint8_t>(0xA0 + 0x10 * (3 - plane) + file);
            EXPECT_EQ(persona_->memory(plane, 53248 + 1024 * file, 2),
                      (std::vector<uint8_t>{first, second}))
                << kCodes[file] << " plane " << plane;
        }
    EXPECT_EQ(persona_->memory(2, 55296, 2), (std::vector<uint8_t>{0x22, 0xB2}));
    EXPECT_EQ(persona_->memory(6, 53248, 8192), std::vector<uint8_t>(8192, 0));
    EXPECT_EQ(persona_->memory(7, 53248, 8192), std::vector<uint8_t>(8192, 128));
    EXPECT_TRUE(controller_->IsOldConnect());
}

// The built-in table folder is Tab1 under the user's data folder, never a
// folder at the root of the file system.
TEST_F(CcdTest, TheBuiltInTableFolderIsUnderTheUserData) {
    connect("1.8");
    writeTableSet("1601");
    EXPECT_EQ(controller_->FillTableFileList(0, 1), 1);
    EXPECT_EQ(controller_->TableFiles().front(), "C:\\Tab1\\stid1601.tab");
    std::filesystem::remove_all(tables_);
    EXPECT_EQ(controller_->FillTableFileList(0, 1), 0);
}

TEST_F(CcdTest, AGainLoadsItsOwnTablesAndAMissingSetKeepsTheOldOnes) {
    connect("1.8");
    writeTableSet("1601");
    writeTableSet("1603");
    struct Case {
        int32_t gain;
        const char* suffix;  // of the tables sent; nullptr: none sent
        int32_t gainAfter;
    } cases[] = {
        {3, "1603", 3},
        {7, "1601", 7},   // not in the list: the default tables
        {2, nullptr, 7},  // its files are missing: nothing changes
        // A set whose download fails (a damaged first file, so no plane goes
        // out) keeps the gain sent, as the electronics has it.
        {4, nullptr, 4},
    };
    writeTableSet("1604");
    writeTable("stid1604.tab", {"01020304"}, "0000XYZ1");
    for (const Case& c : cases) {
        const size_t from = persona_->commands().size();
        run(qv_std_detector_set_gain, {{qv_pid_gain, Variant(c.gain)}});
        const auto sent = commandsSince(from);
        // 32 planes, then the gain command itself.
        EXPECT_EQ(sent.size(), c.suffix ? 33u : 1u) << c.gain;
        EXPECT_EQ(sent.back(), "Z302,0," + std::to_string(c.gain));
        EXPECT_EQ(controller_->Gain(), c.gainAfter);
        if (c.suffix) {
            EXPECT_EQ(controller_->TableFiles().back(),
                      std::string("C:\\Tab1\\nidl") + c.suffix + ".tab");
        }
    }
}

TEST_F(CcdTest, ADamagedTableFileIsRefusedBeforeAnyOfItIsSent) {
    connect("1.8");
    struct Case {
        const char* what;
        const char* count;
        std::vector<std::string> entries;
    } cases[] = {
        {"count FFFFFFFF", "FFFFFFFF", {"01020304"}},
        {"count above one block", "00000401", {"01020304"}},
        {"count not hexadecimal", "0000XYZ1", {"01020304"}},
        {"fewer entries than the count", "00000003", {"01020304", "05060708"}},
        {"entry not hexadecimal", "00000001", {"0102G304"}},
    };
    for (const Case& c : cases) {
        writeTableSet("1601");
        writeTable("stid1601.tab", c.entries, c.count);
        ASSERT_EQ(controller_->FillTableFileList(0, 1), 1);
        const size_t from = persona_->commands().size();
        EXPECT_EQ(controller_->LoadTables(), E_FAIL) << c.what;
        EXPECT_TRUE(commandsSince(from).empty()) << c.what;
    }
}

// The set of an ADC and gain: "140" for ADC 1, "160" for the others, then the
// gain digit; a gain that is not in the controller's list takes gain 1.
TEST_F(CcdTest, EachAdcAndGainSelectsItsOwnTableSet) {
    connect("1.8");
    for (const char* set : {"1402", "1601", "1401", "1604"}) writeTableSet(set);
    const struct {
        int32_t adc, gain;
        const char* suffix;
    } cases[] = {{1, 2, "1402"}, {0, -1, "1601"}, {1, 7, "1401"}, {0, 4, "1604"}, {2, 1, "1601"}};
    for (const auto& c : cases) {
        ASSERT_EQ(controller_->FillTableFileList(c.adc, c.gain), 1) << c.suffix;
        const auto& files = controller_->TableFiles();
        ASSERT_EQ(files.size(), 8u);
        EXPECT_EQ(files.front(), std::string("C:\\Tab1\\stid") + c.suffix + ".tab");
        EXPECT_EQ(files.back(), std::string("C:\\Tab1\\nidl") + c.suffix + ".tab");
    }
}

// A set of which some files are missing is never half downloaded: at
// initialisation nothing of it goes to the electronics, and an ADC whose set
// is incomplete keeps the list of the set there was.
TEST_F(CcdTest, AnIncompleteTableSetIsNeverPartlyDownloaded) {
    writeTableSet("1601");
    std::filesystem::remove(tables_ / "serb1601.tab");  // the fourth of eight
    writeCcdLoad(chip());
    connect("1.8");
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_EQ(commandsSince(from),
              (std::vector<std::string>{"Z300,0", "Z340,0,6,53248,8192", "Z340,0,7,53248,8192",
                                        "Z328,0,0,16,4,1,2,3,4,0,9,10,11,12,13,14,15,16,11,19"}));
    EXPECT_TRUE(controller_->TableFiles().empty());

    writeTableSet("1601");
    writeTableSet("1401");
    std::filesystem::remove(tables_ / "part1401.tab");
    ASSERT_EQ(controller_->FillTableFileList(0, 1), 1);
    const auto complete = controller_->TableFiles();
    EXPECT_EQ(controller_->FillTableFileList(1, 1), 0);
    EXPECT_EQ(controller_->TableFiles(), complete);
}

// A listed file that has gone by the download fails it with a beep; the
// files before it are already in the electronics.
TEST_F(CcdTest, ATableFileGoneByTheDownloadFailsItWithABeep) {
    struct Beeps : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest&) override { return 1; }
        void Beep(uint32_t hertz, uint32_t ms) override { heard.emplace_back(hertz, ms); }
        std::vector<std::pair<uint32_t, uint32_t>> heard;
    } beeps;
    connect("1.8");
    writeTableSet("1601");
    ASSERT_EQ(controller_->FillTableFileList(0, 1), 1);
    std::filesystem::remove(tables_ / "serc1601.tab");
    const size_t from = persona_->commands().size();
    QVSetErrorPrompt(&beeps);
    const HRESULT hr = controller_->LoadTables();
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(beeps.heard, (std::vector<std::pair<uint32_t, uint32_t>>{{50, 500}}));
    EXPECT_EQ(commandsSince(from).size(), 8u);  // the four planes of the first two files
}

// The table folder is the detector's support-files folder, with a backslash
// appended; a device without one keeps the folder there was.
TEST_F(CcdTest, TheTableFolderIsTheDetectorsSupportFolder) {
    connect("1.8");
    controller_->ReadTableDirectory();
    EXPECT_EQ(controller_->TablePath(), "C:\\Tab1\\");  // no device
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector.get()), S_OK);
    controller_->ReadTableDirectory();
    EXPECT_EQ(controller_->TablePath(), "C:\\Tab1\\");  // no folder named
    tables_ = kestrola::os::userDataFolder() / "Tab2";
    std::filesystem::create_directories(tables_);
    writeTableSet("1401");
    detector->SetSupportFilesPath(u"C:\\Tab2");
    controller_->ReadTableDirectory();
    EXPECT_EQ(controller_->TablePath(), "C:\\Tab2\\");
    // The ADC is 0 and the gain unknown at first: the default tables of ADC 0
    // are missing there; ADC 1 finds its own.
    EXPECT_TRUE(controller_->TableFiles().empty());
    ASSERT_EQ(controller_->FillTableFileList(1, -1), 1);
    EXPECT_EQ(controller_->TableFiles().front(), "C:\\Tab2\\stid1401.tab");
    // The folder is the first device's; a second detector does not replace it.
    auto second = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    second->SetSupportFilesPath(u"C:\\Tab3");
    ASSERT_EQ(controller_->AddControlledDevice(second.get()), S_OK);
    controller_->ReadTableDirectory();
    EXPECT_EQ(controller_->TablePath(), "C:\\Tab2\\");
}

// The chip's total pixels are summed beyond 32 bits and sent as they are.
TEST_F(CcdTest, TheGeometryTotalsOfAChipFileAtTheLimitsAreSentWhole) {
    auto values = chip();
    values[3] = 2147483647, values[6] = 1, values[7] = 2;
    values[2] = -2147483647 - 1, values[4] = -1, values[5] = -2;
    writeCcdLoad(values);
    connect("1.8");
    const size_t from = persona_->commands().size();
    ASSERT_EQ(controller_->SendChipGeometry(), S_OK);
    EXPECT_EQ(commandsSince(from).back(),
              "Z328,0,0,-2147483648,2147483647,-1,-2,1,2,0,9,10,11,12,13,14,15,16,"
              "2147483650,-2147483651");
}

// The chip geometry goes out step by step, each step only after the one
// before was confirmed: without a chip file nothing is sent; a constant
// plane the electronics refuses gets no payload and ends the geometry; a
// refused "Z328" fails it after both planes.
TEST_F(CcdTest, TheChipGeometryStopsAtTheFirstStepThatFails) {
    connect("1.8");
    size_t from = persona_->commands().size();
    EXPECT_TRUE(FAILED(controller_->SendChipGeometry()));
    EXPECT_TRUE(commandsSince(from).empty());

    writeCcdLoad(chip());
    persona_->setReply("Z328", "b");
    from = persona_->commands().size();
    EXPECT_EQ(controller_->SendChipGeometry(), E_FAIL);
    EXPECT_EQ(commandsSince(from),
              (std::vector<std::string>{"Z340,0,6,53248,8192", "Z340,0,7,53248,8192",
                                        "Z328,0,0,16,4,1,2,3,4,0,9,10,11,12,13,14,15,16,11,19"}));
    EXPECT_EQ(persona_->memory(7, 53248, 8192), std::vector<uint8_t>(8192, 128));

    persona_->setReply("Z340", "b");
    from = persona_->commands().size();
    EXPECT_EQ(controller_->SendChipGeometry(), E_FAIL);
    EXPECT_EQ(commandsSince(from), (std::vector<std::string>{"Z340,0,6,53248,8192"}));
}

TEST_F(CcdTest, TheAdcCommandNeedsFirmwareAbove168) {
    for (const auto& [firmware, sent] : {std::pair{"1.68", false}, std::pair{"1.69", true}}) {
        connect(firmware);
        persona_->setRowPrefix(3);
        const size_t from = persona_->commands().size();
        run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(0))}});
        const auto commands = commandsSince(from);
        EXPECT_EQ(!commands.empty() && commands.front() == "Z352,0,0", sent) << firmware;
        controller_.reset();
    }
}

// Numbers from the controller beyond 32 bits become the nearest 32-bit
// integer: the data size.
// Regression: the series delay and interval were taken as milliseconds
// whatever the detector's time unit (2.5 s went out as an interval of 2 ms),
// and an exposure or set point beyond 32 bits was converted undefined.
TEST_F(CcdTest, TimesComeInTheDetectorsUnitAndLargeValuesAreHeld) {
    auto& controller = connect("1.8");
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuMilliseconds, 1.0}, {qvuSeconds, 1000.0}, {qvuDegreesKelvin, 1.0}};
    auto detector =
        kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    detector->SetConverter(converter.get());
    detector->SetDefaultUnit(qvutTime, qvuSeconds);
    detector->SetDefaultUnit(qvutTemperature, qvuDegreesKelvin);
    controller.AddControlledDevice(detector.get());

    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                  {{qv_pid_parameter_value, Variant(2.5)}}),
              S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z331,0,2500"});
    EXPECT_EQ(controller.SmartScan().m_interval, 2500);
    EXPECT_EQ(controller.SmartScan().m_delay1, 2500.0);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_delay,
                  {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(2))},
                   {qv_pid_detector_multiacq_delay, Variant(0.25)}}),
              S_OK);
    EXPECT_EQ(controller.SmartScan().m_delay2, 250.0);

    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_integration_time, Variant(1e12)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    EXPECT_EQ(controller.SmartScan().m_minInterval, 2147483647.0);
    ASSERT_EQ(run(qv_std_detector_set_temperature_set_point,
                  {{qv_pid_temperature, Variant(-1e12)}}),
              S_OK);
    EXPECT_EQ(controller.SetPoint(), -2147483647 - 1);
}

// A set point that is no number is refused before anything is sent (it went
// out as text, and 0 was kept as the set point read back); the set point
// kept before stays.
TEST_F(CcdTest, ASetPointThatIsNoNumberIsRefusedUnsent) {
    auto& controller = connect("1.8");
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuDegreesKelvin, 1.0}};
    auto detector =
        kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    detector->SetConverter(converter.get());
    detector->SetDefaultUnit(qvutTemperature, qvuDegreesKelvin);
    controller.AddControlledDevice(detector.get());
    const auto setPoint = [&](double kelvin) {
        return run(qv_std_detector_set_temperature_set_point, {{qv_pid_temperature, Variant(kelvin)}});
    };
    size_t from = persona_->commands().size();
    ASSERT_EQ(setPoint(250.0), S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z307,0,250"});
    // Text and a missing value as well: they were read as 0 and sent as 0 K.
    const Variant refused[] = {Variant(std::nan("")), Variant(HUGE_VAL), Variant(-HUGE_VAL),
                               Variant(u"warm"), Variant()};
    for (const Variant& bad : refused) {
        SCOPED_TRACE(bad.vt);
        from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_temperature_set_point, {{qv_pid_temperature, bad}}),
                  E_INVALIDARG);
        EXPECT_TRUE(commandsSince(from).empty());
        EXPECT_NE(postedError().find(u"The set point is no number"), std::u16string::npos);
        EXPECT_EQ(controller.SetPoint(), 250);
    }
}

// A series delay or interval that is no number is refused: it was read as 0,
// stored and (the interval) sent as 0 ms.
TEST_F(CcdTest, ASeriesDelayOrIntervalThatIsNoNumberIsRefused) {
    auto& controller = connect("1.8");
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval, {{qv_pid_parameter_value, Variant(40.0)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_delay,
                  {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(1))},
                   {qv_pid_detector_multiacq_delay, Variant(30.0)}}),
              S_OK);
    for (const Variant& bad : {Variant(u"soon"), Variant(std::nan(""))}) {
        SCOPED_TRACE(bad.vt);
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_multiacq_time_interval, {{qv_pid_parameter_value, bad}}),
                  E_INVALIDARG);
        EXPECT_EQ(run(qv_std_detector_set_multiacq_delay,
                      {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(1))},
                       {qv_pid_detector_multiacq_delay, bad}}),
                  E_INVALIDARG);
        EXPECT_TRUE(commandsSince(from).empty());
        EXPECT_EQ(controller.SmartScan().m_interval, 40);
        EXPECT_EQ(controller.SmartScan().m_delay1, 30.0);
    }
}

// A gain, status or data-size reply that never comes fails its command: the
// numbers of the reply before are not answered in its place.
TEST_F(CcdTest, AReadingWhoseReplyNeverComesFailsInsteadOfAnsweringTheLastOne) {
    connect("1.8");
    const struct {
        qvStdCmdSet cmd;
        const char* word;
        const char* reply;
        qvParamId id;
    } cases[] = {
        {qv_std_detector_read_gain, "Z303", "o4\r", qv_pid_gain},
        {qv_std_detector_status, "Z312", "o1\r", qv_pid_status},
        {qv_std_detector_get_data_size, "Z327", "o1000,20\r", qv_pid_ccd_data_buf_size},
    };
    for (const auto& c : cases) {
        persona_->setReply(c.word, c.reply);
        ASSERT_EQ(run(c.cmd), S_OK) << c.word;
        EXPECT_TRUE(output(c.id).vt != VT_EMPTY) << c.word;
        persona_->setReply(c.word, "o");
        EXPECT_TRUE(FAILED(run(c.cmd))) << c.word;
    }
}

TEST_F(CcdTest, ControllerNumbersBeyondThirtyTwoBitsAreHeldToTheRange) {
    connect("1.8");
    persona_->setReply("Z327", "o9999999999,-9999999999\r");
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    EXPECT_EQ(output(qv_pid_ccd_data_buf_size).lVal, 2147483647);
    EXPECT_EQ(output(qv_pid_ccd_total_data_points_plus1).lVal, -2147483647 - 1);
}

// --- commands and replies ---------------------------------------------------

// A Tricen controller that shows the gain it keeps.
class GainProbe : public CQVCCDTricenCtrlr {
public:
    using CQVCCDTricenCtrlr::CQVCCDTricenCtrlr;
    int32_t Gain() const { return m_gain; }
};

struct SentCase {
    qvStdCmdSet cmd;
    std::vector<std::pair<qvParamId, Variant>> params;
    std::vector<std::string> sent;
};

// Each command as its "Z3" text: the device number first ("0" when the list
// has none), area numbers and origins counted from 0, the trigger argument by
// its event; the settings the controller keeps send nothing.
TEST_F(CcdTest, CommandsGoOutAsTheirZ3Texts) {
    auto& controller = connect("1.8");
    const SentCase cases[] = {
        {qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t(1))}}, {"Z320,0,1"}},
        {qv_std_detector_set_gain,
         {{qv_pid_device_number, Variant(int32_t(3))}, {qv_pid_gain, Variant(int32_t(2))}},
         {"Z302,3,2"}},
        {qv_std_detector_read_gain, {}, {"Z303,0"}},
        // Clean count 2 is kept; the command carries clean count 1.
        {qv_std_detector_set_number_of_flushes,
         {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(2))},
          {qv_pid_ccd_multiacq_clean_count, Variant(int32_t(7))}},
         {"Z305,0,1"}},
        {qv_std_mcd_set_multiacq_clean_count,
         {{qv_pid_ccd_multiacq_clean_count, Variant(int32_t(4))}},
         {"Z305,0,4"}},
        {qv_std_detector_set_double_cor_time,
         {{qv_pid_parameter_value, Variant(int32_t(9))}},
         {"Z306,0"}},
        // Without a controlled device the set point goes without a value.
        {qv_std_detector_set_temperature_set_point,
         {{qv_pid_temperature, Variant(250.0)}},
         {"Z307,0"}},
        {qv_std_detector_status, {}, {"Z312,0"}},
        // The stop closes the shutter afterwards.
        {qv_std_detector_stop, {}, {"Z314,0", "Z320,0,0"}},
        {qv_std_detector_reset_data, {}, {"Z317,0"}},
        {qv_std_mcd_read_chip_info, {}, {"Z310,0"}},
        {qv_std_mcd_read_chip_info, {}, {}},  // loaded: not asked again
        {qv_std_mcd_define_acq_format,
         {{qv_pid_acq_format, Variant(int32_t(1))}, {qv_pid_ccd_num_areas, Variant(int32_t(2))}},
         {"Z325,0,1,2"}},
        {qv_std_mcd_define_area,
         {{qv_pid_ccd_area_number, Variant(int32_t(1))},
          {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
          {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
          {qv_pid_ccd_area_x_size, Variant(int32_t(10))},
          {qv_pid_ccd_area_y_size, Variant(int32_t(3))},
          {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
          {qv_pid_ccd_area_y_bin, Variant(int32_t(3))}},
         {"Z326,0,0,0,0,10,3,1,3"}},
        {qv_std_mcd_write_chip_info, {}, {"Z328,0"}},
        {qv_std_mcd_trigger_enable, {{qv_pid_trig_event_token, Variant(int32_t(4))}}, {"Z330,0,2"}},
        {qv_std_enable_input_trigger,
         {{qv_pid_trig_event_token, Variant(int32_t(0))}},
         {"Z330,0,1"}},
        {qv_std_enable_input_trigger, {}, {"Z330,0,1"}},
        {qv_std_disable_input_trigger, {}, {"Z330,0,0"}},
        {qv_std_disable_all_input_triggers, {}, {"Z330,0,0"}},
        {qv_std_mcd_write_xdata, {}, {"Z340,0"}},
        {qv_std_mcd_read_xdata, {}, {"Z341,0"}},
        {qv_std_mcd_stuff_xdata, {}, {"Z342,0"}},
        {qv_std_detector_ccd_read_ref_value, {}, {"Z350,0"}},
        {qv_std_detector_read_temperature_set_point, {}, {}},
        {qv_std_detector_set_multiacq_shutter_mode,
         {{qv_pid_detector_multiacq_shutter_mode, Variant(int32_t(1))}},
         {}},
        {qv_std_detector_set_multiacq_time_total,
         {{qv_pid_parameter_value, Variant(int32_t(9000))}},
         {}},
        {qv_std_mcd_set_flush_mode, {{qv_pid_ccd_flush_mode, Variant(int32_t(3))}}, {}},
        {qv_std_detector_ccd_set_ref_gain, {{qv_pid_gain, Variant(int32_t(6))}}, {}},
        {qv_std_detector_ccd_set_ref_mode, {{qv_pid_value_token, Variant(int32_t(1))}}, {}},
        {qv_std_detector_get_first_available_gain, {}, {}},
        {qv_std_mcd_get_first_available_adc, {}, {}},
        {qv_std_get_first_supported_input_trigger, {}, {}},
        {qv_std_get_first_supported_output_trigger, {}, {}},
        {qv_std_enable_output_trigger, {}, {}},
        {qv_std_disable_all_output_triggers, {}, {}},
    };
    for (const SentCase& c : cases) {
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(c.cmd, c.params), S_OK) << c.cmd;
        EXPECT_EQ(commandsSince(from), c.sent) << c.cmd;
    }
    // What the unsent settings kept, as the controller answers them.
    const auto& smart = controller.SmartScan();
    EXPECT_EQ(smart.m_cleanCount2, 7);
    EXPECT_EQ(smart.m_cleanCount1, 4);
    EXPECT_EQ(smart.m_shutterMode, 1);
    EXPECT_EQ(smart.m_totalTime, 9000);
    EXPECT_EQ(smart.m_flushMode, 3);
    EXPECT_EQ(controller.SetPoint(), 240);
    ASSERT_EQ(run(qv_std_detector_ccd_get_ref_gain), S_OK);
    EXPECT_EQ(output(qv_pid_gain).lVal, 6);
    ASSERT_EQ(run(qv_std_mcd_get_multiacq_clean_count,
                  {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(2))}}),
              S_OK);
    EXPECT_EQ(output(qv_pid_ccd_multiacq_clean_count).lVal, 7);
    ASSERT_EQ(run(qv_std_mcd_get_flush_mode), S_OK);
    EXPECT_EQ(output(qv_pid_ccd_flush_mode).lVal, 3);
    ASSERT_EQ(run(qv_std_detector_get_multiacq_shutter_mode), S_OK);
    EXPECT_EQ(output(qv_pid_detector_multiacq_shutter_mode).lVal, 1);
}

// An area counted from 1 goes out counted from 0, the lowest 32-bit number
// too: it stays the number below it instead of wrapping to the highest.
TEST_F(CcdTest, AreaNumbersAndOriginsGoOutOneLowerWithoutWrapping) {
    connect("1.8");
    const size_t from = persona_->commands().size();
    run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(INT32_MIN)},
                                 {qv_pid_ccd_area_x_origin, Variant(INT32_MIN)},
                                 {qv_pid_ccd_area_y_origin, Variant(INT32_MAX)},
                                 {qv_pid_ccd_area_x_size, Variant(int32_t(10))},
                                 {qv_pid_ccd_area_y_size, Variant(int32_t(3))},
                                 {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                                 {qv_pid_ccd_area_y_bin, Variant(int32_t(3))}});
    const auto sent = commandsSince(from);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "Z326,0,-2147483649,-2147483649,2147483646,10,3,1,3");
}

// While a hardware series is running, the commands that would disturb it are
// held back and the replies come from what the controller keeps; the stop
// still goes out.
TEST_F(CcdTest, ASeriesHoldsBackItsCommandsAndAnswersFromWhatItKeeps) {
    auto& controller = connect("1.8");
    persona_->setReply("Z327", "o1000,1001\r");
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    const int32_t size = output(qv_pid_ccd_data_buf_size).lVal;
    ASSERT_EQ(size, 1000);
    auto& smart = controller.SmartScan();
    smart.m_acquisitionCount = 3;
    smart.m_active = 1;
    smart.m_lastAcqReturned = 2;
    smart.m_referenceSums[2] = 4321;
    ASSERT_FALSE(smart.CanAskHardware());
    const SentCase cases[] = {
        {qv_std_detector_set_number_of_flushes, {}, {}},
        {qv_std_detector_status, {}, {}},
        {qv_std_detector_get_data_size, {}, {}},
        {qv_std_detector_get_data, {}, {}},
        {qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))}}, {}},
        {qv_std_mcd_trigger_enable, {}, {}},
        {qv_std_disable_input_trigger, {}, {}},
        {qv_std_detector_set_multiacq_time_interval, {{qv_pid_parameter_value, Variant(5.0)}}, {}},
        {qv_std_detector_ccd_read_ref_value, {}, {}},
        {qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}, {}},
        {qv_std_detector_stop, {}, {"Z314,0", "Z320,0,0"}},
    };
    for (const SentCase& c : cases) {
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(c.cmd, c.params), S_OK) << c.cmd;
        EXPECT_EQ(commandsSince(from), c.sent) << c.cmd;
    }
    EXPECT_EQ(smart.m_interval, 0);
    EXPECT_FALSE(smart.m_doingDark);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL);
    EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_FALSE);
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    EXPECT_EQ(output(qv_pid_ccd_data_buf_size).lVal, size);
    EXPECT_EQ(output(qv_pid_ccd_total_data_points_plus1).lVal, size + 1);
    ASSERT_EQ(run(qv_std_detector_ccd_read_ref_value), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 4321);
    // A start with the shutter closed marks the series' dark acquisition.
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    EXPECT_TRUE(smart.m_doingDark);

    // A series whose electronics reported an error is not ready, and says why.
    smart.m_errorCode = 5;
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).boolVal, VARIANT_FALSE);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 5);
    std::u16string why;
    output(qv_pid_short_description).toText(&why);
    EXPECT_EQ(why,
              u"[CQVCCDTricenCtrlr::PostCommandEx] Failed on Ready for Acquisition. CCD Smart Scan "
              u"Error Code [5]\n");
    smart.m_errorCode = 0;
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).boolVal, VARIANT_TRUE);
}

// An initialisation of a controller found running sends nothing but the gain
// read-back, unless a forced one is asked for (a C-style 1 counts as true).
TEST_F(CcdTest, AControllerFoundRunningIsInitialisedOnlyWhenForced) {
    writeTableSet("1601");
    writeCcdLoad(chip());
    auto& controller = connect("1.8");
    controller.SetOldConnect(true);
    for (const Variant& force : {Variant(), Variant(false), Variant(int32_t(0))}) {
        const size_t from = persona_->commands().size();
        ASSERT_EQ(run(qv_std_init, {{qv_pid_force_init, force}}), S_OK) << force.vt;
        EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z303,0"}) << force.vt;
    }
    for (const Variant& force : {Variant(true), Variant(int32_t(1))}) {
        const size_t from = persona_->commands().size();
        ASSERT_EQ(run(qv_std_init, {{qv_pid_force_init, force}}), S_OK) << force.vt;
        const auto sent = commandsSince(from);
        ASSERT_FALSE(sent.empty()) << force.vt;
        EXPECT_EQ(sent.front(), "Z300,0") << force.vt;
        EXPECT_EQ(sent.back().substr(0, 5), "Z328,") << force.vt;
        EXPECT_TRUE(controller.IsOldConnect());
    }
}

// The multi-acquisition count re-sends the acquisition format when it
// crosses 1, not otherwise.
TEST_F(CcdTest, TheAcquisitionFormatIsResentWhenTheCountCrossesOne) {
    connect("1.8");
    const auto count = [&](int32_t n) {
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(n)}}),
                  S_OK);
        return commandsSince(from);
    };
    const std::vector<std::string> resent{"Z325,0,1,0", "Z327,0"};
    EXPECT_EQ(count(5), resent);
    EXPECT_EQ(count(3), std::vector<std::string>{});
    EXPECT_EQ(count(3), std::vector<std::string>{});
    EXPECT_EQ(count(1), resent);
}

// The temperature reading walks the sixteen multiplexer channels, then
// leaves the multiplexer on channel 206 after a 14-bit ADC selection and on
// 255 otherwise.
TEST_F(CcdTest, TheTemperatureReadingLeavesTheMultiplexerByTheAdc) {
    connect("1.9");
    const std::vector<int32_t> codes = {207, 203, 193, 194, 195, 196, 197, 198,
                                        199, 200, 201, 202, 192, 204, 205, 206};
    for (const auto& [adc, last] : {std::pair{0, "Z345,0,255"}, std::pair{1, "Z345,0,206"}}) {
        ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(adc))}}),
                  S_OK);
        const size_t from = persona_->commands().size();
        ASSERT_EQ(run(qv_std_detector_read_current_temperature), S_OK);
        std::vector<std::string> expected{"Z345,0,207"};
        for (const int32_t code : codes) expected.push_back("Z345,0," + std::to_string(code));
        expected.push_back(last);
        EXPECT_EQ(commandsSince(from), expected) << adc;
    }
}

// Each channel is taken against the ground channel and scaled; the reference
// channel sets the divisor of itself and of every channel after it. A
// multiplexer that does not answer fails the reading and leaves the values.
TEST_F(CcdTest, MultiplexerChannelsAreTakenAgainstGroundAndScaledByTheReference) {
    auto& controller = connect("1.9");
    const int32_t ground = 65546;  // raw 32778 after the 32768 offset
    persona_->setMuxReading(207, ground);
    persona_->setMuxReading(203, ground + 1200);  // ADC_REF: divisor 100
    persona_->setMuxReading(193, ground + 400);
    persona_->setMuxReading(201, ground + 200);   // CCD_TEMP, scale 25000
    std::array<int32_t, 16> values{};
    ASSERT_EQ(controller.ReadMuxAndAdc(0, &values), S_OK);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 30);
    EXPECT_EQ(values[2], 10);
    EXPECT_EQ(values[10], 5000);
    EXPECT_EQ(values[3], -819);     // 32768 reads as raw 0: 0 - 32778
    EXPECT_EQ(values[11], -819450);

    persona_->goSilentAt("Z345");
    std::array<int32_t, 16> kept;
    kept.fill(7);
    EXPECT_TRUE(FAILED(controller.ReadMuxAndAdc(0, &kept)));
    for (const int32_t v : kept) EXPECT_EQ(v, 7);
}

// A reading is truncated to a whole number before the 32768 offset is taken
// off: a fractional reply below the offset does not round towards it.
TEST_F(CcdTest, AFractionalMultiplexerReadingIsTruncatedBeforeTheOffset) {
    auto& controller = connect("1.9");
    persona_->setReply("Z345", "o3999.5\r");  // every channel: 3999, raw 3999 - 32768
    std::array<int32_t, 16> values{};
    ASSERT_EQ(controller.ReadMuxAndAdc(0, &values), S_OK);
    // Ground: d = (3999 - 32768 as 16 bits) - 32768 = 3999; 3999 * 250 / 10000 / 100.
    EXPECT_EQ(values[0], 0);
    for (int32_t c = 1; c < 16; ++c) EXPECT_EQ(values[c], 0) << "channel " << c << " equals ground";
}

// The exposure goes out in the controller's time unit through the detector's
// converter; without a converter it is refused with "Converter NULL" and
// nothing is sent.
TEST_F(CcdTest, TheExposureNeedsTheDetectorsConverter) {
    auto& controller = connect("1.8");
    const Params exposure = {{qv_pid_integration_time, Variant(0.5)},
                             {qv_pid_units_default, Variant(int32_t(qvuSeconds))}};
    size_t from = persona_->commands().size();
    freshLists(exposure);
    EXPECT_EQ(controller.SendCommandEx(qv_std_detector_set_exposure_time, in_.get()), E_POINTER);
    EXPECT_TRUE(commandsSince(from).empty());
    EXPECT_NE(postedError().find(u"Converter NULL"), std::u16string::npos);

    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuMilliseconds, 1.0}, {qvuSeconds, 1000.0}};
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    detector->SetConverter(converter.get());
    controller.AddControlledDevice(detector.get());
    from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_detector_set_exposure_time, exposure), S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z301,0,500"});
    EXPECT_EQ(controller.SmartScan().m_minInterval, 500.0);
}

// An exposure the converter cannot take (a unit it does not know, a time
// that is no number) fails and sends nothing: it went out unconverted, a
// time in minutes taken as milliseconds, and text as 0.
TEST_F(CcdTest, AnExposureTheConverterCannotTakeSendsNothing) {
    auto& controller = connect("1.8");
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuMilliseconds, 1.0}, {qvuSeconds, 1000.0}};
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    detector->SetConverter(converter.get());
    controller.AddControlledDevice(detector.get());
    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_integration_time, Variant(1.5)},
                   {qv_pid_units_default, Variant(int32_t(qvuSeconds))}}),
              S_OK);
    const struct {
        Variant time;
        qvUnits units;
    } refused[] = {{Variant(1.5), qvuMinutes}, {Variant(u"soon"), qvuSeconds}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.units);
        const size_t from = persona_->commands().size();
        kestrola::com::SetErrorInfo(0, nullptr);
        freshLists({{qv_pid_integration_time, c.time},
                    {qv_pid_units_default, Variant(int32_t(c.units))}});
        EXPECT_TRUE(FAILED(controller.SendCommandEx(qv_std_detector_set_exposure_time, in_.get())));
        EXPECT_TRUE(commandsSince(from).empty());
        EXPECT_NE(postedError().find(u"The exposure time could not be converted"),
                  std::u16string::npos);
        EXPECT_EQ(controller.SmartScan().m_minInterval, 1500.0);
    }
}

// Temperatures are reported in the controlled detector's own unit, through
// its converter; without a detector the reply holds nothing.
TEST_F(CcdTest, TemperaturesAreReportedInTheDetectorsUnit) {
    auto& controller = connect("1.8");
    ASSERT_EQ(run(qv_std_detector_read_temperature_set_point), S_OK);
    EXPECT_EQ(output(qv_pid_temperature).vt, VT_EMPTY);

    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuDegreesKelvin, 1.0}, {qvuDegreesCelcius, 1.0}};
    converter->offsets = {{qvuDegreesCelcius, 273.0}};
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    detector->SetConverter(converter.get());
    detector->SetDefaultUnit(qvutTemperature, qvuDegreesCelcius);
    controller.AddControlledDevice(detector.get());
    ASSERT_EQ(run(qv_std_detector_read_temperature_set_point), S_OK);
    double celsius = 0;
    ASSERT_EQ(output(qv_pid_temperature).toDouble(&celsius), S_OK);
    EXPECT_DOUBLE_EQ(celsius, 240.0 - 273.0);  // the set point kept from construction, in kelvin

    // A set point given in Celsius is kept and sent in kelvin.
    const size_t from = persona_->commands().size();
    ASSERT_EQ(
        run(qv_std_detector_set_temperature_set_point, {{qv_pid_temperature, Variant(-40.0)}}),
        S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z307,0,233"});
    EXPECT_EQ(controller.SetPoint(), 233);
    ASSERT_EQ(run(qv_std_detector_read_temperature_set_point), S_OK);
    ASSERT_EQ(output(qv_pid_temperature).toDouble(&celsius), S_OK);
    EXPECT_DOUBLE_EQ(celsius, -40.0);
}

// A gain read back as 0 is reported as 0 and kept as gain 1.
TEST_F(CcdTest, AGainReadAsZeroIsKeptAsGainOne) {
    auto& controller = connect<GainProbe>("1.8");
    for (const auto& [answer, kept] : {std::pair{3, 3}, std::pair{0, 1}}) {
        persona_->setGain(answer);
        ASSERT_EQ(run(qv_std_detector_read_gain), S_OK);
        EXPECT_EQ(output(qv_pid_gain).lVal, answer);
        EXPECT_EQ(controller.Gain(), kept);
    }
}

// The 14-bit ADC is offered after the 16-bit one only by firmware above 1.68.
TEST_F(CcdTest, TheSecondAdcIsOfferedOnlyAbove168) {
    for (const auto& [firmware, second] : {std::pair{"1.68", -1}, std::pair{"1.69", 1}}) {
        connect(firmware);
        ASSERT_EQ(run(qv_std_mcd_get_first_available_adc), S_OK);
        EXPECT_EQ(output(qv_pid_value_token).lVal, 0) << firmware;
        ASSERT_EQ(run(qv_std_mcd_get_next_available_adc), S_OK);
        EXPECT_EQ(output(qv_pid_value_token).lVal, second) << firmware;
        std::u16string text;
        output(qv_pid_short_description).toText(&text);
        EXPECT_EQ(text, second == 1 ? u"14 Bit*" : u"End Of List") << firmware;
        controller_.reset();
    }
}

// Each controller keeps its own place in the ADC list: a second detector's
// list walked in between neither ends nor restarts the first one's.
TEST_F(CcdTest, EachControllerWalksItsOwnAdcList) {
    connect("1.69");
    qvstream stream;
    stream.SetCommInterface(port_.get());
    stream.SetTimeout(Variant(int32_t(3000)));
    CQVCCDTricenCtrlr second(stream);
    const auto next = [&](CQVControllerBase& controller, qvStdCmdSet cmd) {
        freshLists({});
        EXPECT_EQ(qvhardware_testing::RunCommandPhases(controller, cmd, in_.get(), out_.get()),
                  S_OK);
        return output(qv_pid_value_token).lVal;
    };
    freshLists({});
    ASSERT_EQ(qvhardware_testing::RunCommandPhases(second, qv_std_get_firmware_version, in_.get(),
                                                   out_.get()),
              S_OK);
    EXPECT_EQ(next(*controller_, qv_std_mcd_get_first_available_adc), 0);
    EXPECT_EQ(next(second, qv_std_mcd_get_first_available_adc), 0);
    EXPECT_EQ(next(*controller_, qv_std_mcd_get_next_available_adc), 1);
    EXPECT_EQ(next(second, qv_std_mcd_get_next_available_adc), 1);
    EXPECT_EQ(next(*controller_, qv_std_mcd_get_first_available_adc), 0);
    EXPECT_EQ(next(second, qv_std_mcd_get_next_available_adc), -1);
}

// The chip information reports the sixteen geometry and limit values of the
// chip file as four-byte integers, with the two totals; neither the chip
// type nor the read-out direction is among them.
TEST_F(CcdTest, TheChipInformationReportsSixteenValuesOfTheChipFile) {
    writeCcdLoad({0, 7, 1024, 256, 3, 5, 2, 6, 3, -90, 20, 5, 60000, 1, 4, 26, 27, 0, 0, 0, 0});
    connect("1.8");
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    const std::vector<std::pair<qvParamId, int32_t>> expected = {
        {qv_pid_ccd_activeX_pixels, 1024},        {qv_pid_ccd_activeY_pixels, 256},
        {qv_pid_ccd_serial_before_pixels, 3},     {qv_pid_ccd_serial_after_pixels, 5},
        {qv_pid_ccd_parallel_before_pixels, 2},   {qv_pid_ccd_parallel_after_pixels, 6},
        {qv_pid_min_temp, -90},                   {qv_pid_max_temp, 20},
        {qv_pid_min_shutter, 5},                  {qv_pid_max_shutter, 60000},
        {qv_pid_min_gain, 1},                     {qv_pid_max_gain, 4},
        {qv_pid_ccd_horizontal_pixel_spacing, 26}, {qv_pid_ccd_vertical_pixel_spacing, 27},
        {qv_pid_ccd_parallel_pixels, 256 + 2 + 6}, {qv_pid_ccd_serial_pixels, 1024 + 3 + 5}};
    const auto entries = out_->Entries();
    EXPECT_EQ(entries.size(), expected.size());
    for (const auto& [id, value] : expected) {
        const Variant v = output(id);
        EXPECT_EQ(v.vt, VT_I4) << id;
        EXPECT_EQ(v.lVal, value) << id;
    }
    // A later request repeats them from memory, on a fresh list.
    writeCcdLoad(chip());
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(output(qv_pid_ccd_activeX_pixels).lVal, 1024);
}

// The answers kept in the controller: the multi-acquisition delay of the
// mode asked for (none for another mode), the reference gains' one entry and
// end, the ADC in use, and the status the electronics report (any non-zero
// number is true).
TEST_F(CcdTest, KeptSettingsAndTheStatusAreAnsweredAsTheyStand) {
    auto& controller = connect("1.8");
    auto& smart = controller.SmartScan();
    smart.m_delay1 = 1.5;
    smart.m_delay2 = 2.5;
    for (const auto& [mode, delay] : {std::pair{1, 1.5}, std::pair{2, 2.5}, std::pair{3, 0.0}}) {
        ASSERT_EQ(run(qv_std_detector_get_multiacq_delay,
                      {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(mode))}}),
                  S_OK);
        const Variant v = output(qv_pid_detector_multiacq_delay);
        if (mode == 3) {
            EXPECT_EQ(v.vt, VT_EMPTY);
        } else {
            EXPECT_EQ(v.vt, VT_R8) << mode;
            EXPECT_EQ(v.dblVal, delay) << mode;
        }
    }
    const auto text = [&](qvParamId id) {
        std::u16string t;
        output(id).toText(&t);
        return t;
    };
    ASSERT_EQ(run(qv_std_detector_ccd_get_first_ref_gain), S_OK);
    EXPECT_EQ(text(qv_pid_short_description), u"AUXIN FIXED");
    EXPECT_EQ(output(qv_pid_value_token).lVal, 0);
    ASSERT_EQ(run(qv_std_detector_ccd_get_next_ref_gain), S_OK);
    EXPECT_EQ(text(qv_pid_short_description), u"");
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
    ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(1))}}), S_OK);
    ASSERT_EQ(run(qv_std_mcd_get_current_adc), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 1);
    for (const auto& [reply, busy] : {std::pair{"o0\r", VARIANT_FALSE}, {"o1\r", VARIANT_TRUE},
                                      {"o2\r", VARIANT_TRUE}}) {
        persona_->setReply("Z312", reply);
        ASSERT_EQ(run(qv_std_detector_status), S_OK) << reply;
        EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL) << reply;
        EXPECT_EQ(output(qv_pid_status).boolVal, busy) << reply;
    }
}

// --- read-out ---------------------------------------------------------------

class TricenReadoutTest : public CcdTest {
protected:
    // Two areas of 10 x 3 and 6 x 2 pixels, row prefix 4, ADC 0.
    void prepare(const std::string& firmware = "1.8", std::array<int32_t, 21> values = chip()) {
        writeCcdLoad(values);
        connect(firmware);
        persona_->setRowPrefix(4);
        ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(0))}}),
                  S_OK);
        ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
        defineAreas({{10, 3, 1, 1}, {6, 2, 1, 1}});
    }
    // A hardware series of 3 started on that firmware ("Z329" sent, its
    // block on the way).
    void startSeries(const std::string& firmware) {
        prepare(firmware);
        controller_->BuildOperatingModeList();
        run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                              {qv_pid_parameter_value, Variant(true)}});
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(3))}});
        defineAreas({{10, 3, 1, 1}, {6, 2, 1, 1}});
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_get_data_size);
        const size_t from = persona_->commands().size();
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        ASSERT_EQ(commandsSince(from), std::vector<std::string>{"Z329,0,3,1"});
    }
    HRESULT acquire(IQVResultsProvider* results) {
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        run(qv_std_detector_get_data_size);
        return getResult(results);
    }
};

TEST_F(TricenReadoutTest, AreasHoldTheirPixelsWithTheAdcOffsetAndWithoutThePrefix) {
    prepare();
    auto results = newResults();
    ASSERT_EQ(acquire(results.get()), S_OK);
    int32_t count = 0;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 2);
    const auto first = elements(results.get(), u"0001:AREA1:1");
    const auto second = elements(results.get(), u"0002:AREA2:1");
    ASSERT_EQ(first.size(), 30u);
    ASSERT_EQ(second.size(), 12u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(first[y * 10 + x], (CcdPersona::PixelValue(1, 1, x, y) + 32768) % 65536);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(second[y * 6 + x], (CcdPersona::PixelValue(1, 2, x, y) + 32768) % 65536);
}

TEST_F(TricenReadoutTest, TheAdcOffsetWrapsAtSixteenBits) {
    prepare();
    for (const auto& [raw, value] : {std::pair{0, 32768}, std::pair{50000, 17232}}) {
        persona_->setConstantPoint(raw);
        auto results = newResults();
        ASSERT_EQ(acquire(results.get()), S_OK);
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), std::vector<int32_t>(30, value));
    }
}

// CCDLOAD's direction 5 is stored as 3 (bottom right to left): the rows of
// the acquisition come in reverse order.
TEST_F(TricenReadoutTest, DirectionThreeReversesTheRows) {
    auto values = chip();
    values[8] = 5;
    prepare("1.8", values);
    EXPECT_EQ(controller_->ChipInfo().readOutDirection, 3);
    // Both areas as wide so the reversed rows land on whole rows.
    defineAreas({{10, 2, 1, 1}, {10, 1, 1, 1}});
    auto results = newResults();
    ASSERT_EQ(acquire(results.get()), S_OK);
    const auto first = elements(results.get(), u"0001:AREA1:1");
    const auto second = elements(results.get(), u"0002:AREA2:1");
    // Raw rows: A1r0 A1r1 A2r0; reversed: A2r0 A1r1 A1r0.
    const auto raw = [](int area, int x, int y) {
        return (CcdPersona::PixelValue(1, area, x, y) + 32768) % 65536;
    };
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(first[x], raw(2, x, 0));
        EXPECT_EQ(first[10 + x], raw(1, x, 1));
        EXPECT_EQ(second[x], raw(1, x, 0));
    }
}

TEST_F(TricenReadoutTest, SilenceAfterTheReadCommandFailsWithoutHandingOutData) {
    prepare();
    controller_->SetReadoutTimeout(300);
    port_->put_TimeOut(Variant(int32_t(300)));
    persona_->goSilentAt("Z315");
    auto results = newResults();
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    run(qv_std_detector_get_data_size);
    EXPECT_TRUE(FAILED(getResult(results.get())));
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(TricenReadoutTest, AShortBlockIsAnErrorForEveryFirmware) {
    for (const char* firmware : {"1.8", "2.0"}) {
        prepare(firmware);
        controller_->SetReadoutTimeout(300);
        persona_->shortenBlock(6);
        auto results = newResults();
        EXPECT_TRUE(FAILED(acquire(results.get()))) << firmware;
        int32_t count = -1;
        results->get_DataObjectCount(&count);
        EXPECT_EQ(count, 0) << firmware;
        controller_.reset();
    }
}

// Regression: a read size the chip cannot fill was taken as it stood: near
// 2^31 the block buffer took about 2 GB. It is refused before anything is
// read or allocated.
TEST_F(TricenReadoutTest, AReadSizeBeyondWhatTheChipHoldsIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.8", "10000000"}, {"1.8", "2147483000"}, {"2.0", "2147483000"}};
    for (const auto& [firmware, size] : cases) {
        prepare(firmware);
        controller_->SetReadoutTimeout(300);
        persona_->setReply("Z327", std::string("o1000,") + size + "\r");
        auto results = newResults();
        ASSERT_EQ(acquire(results.get()), E_INVALIDARG) << size;
        EXPECT_NE(postedError().find(u"more than its chip"), std::u16string::npos) << size;
        int32_t objects = -1;
        results->get_DataObjectCount(&objects);
        EXPECT_EQ(objects, 0) << size;
        controller_.reset();
    }
}

// A row prefix near 2^31 from the electronics: the rows it describes are not
// in any block read, so the read-out fails and hands out nothing (the row
// stride is worked out in 64 bits, for either read-out direction).
TEST_F(TricenReadoutTest, ARowPrefixBeyondTheBlockFailsTheReadOut) {
    for (const int32_t direction : {0, 5}) {
        auto values = chip();
        values[8] = direction;
        prepare("2.0", values);
        EXPECT_EQ(controller_->ChipInfo().readOutDirection == 3, direction == 5);
        controller_->SetReadoutTimeout(300);
        controller_->SetRowPrefixCount(INT32_MAX - 2);
        auto results = newResults();
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        EXPECT_TRUE(FAILED(getResult(results.get()))) << direction;
        int32_t count = -1;
        results->get_DataObjectCount(&count);
        EXPECT_EQ(count, 0) << direction;
        controller_.reset();
    }
}

// Chip type 2: odd pixels, then even ones; 101: the odd pixels reversed into
// the odd places. A row of an odd count keeps its even pixels too (the last
// odd place is count - 2), so no pixel is lost.
TEST_F(TricenReadoutTest, ChipTypesReorderTheRowPixels) {
    const struct {
        int32_t type;
        std::vector<uint16_t> expected;
    } cases[] = {{2, {1, 3, 5, 0, 2, 4}}, {101, {0, 5, 2, 3, 4, 1}}, {7, {0, 1, 2, 3, 4, 5}},
                 {2, {1, 3, 0, 2, 4}},    {101, {0, 3, 2, 1, 4}}};
    for (const auto& [type, expected] : cases) {
        auto values = chip();
        values[1] = type;
        values[2] = static_cast<int32_t>(expected.size());
        writeCcdLoad(values);
        connect("1.8");
        controller_->LoadCCDLoadIni();
        run(qv_std_mcd_read_chip_info);
        // Row prefix 0: A B C D E F as 0 1 2 3 4 5.
        std::vector<uint16_t> row(expected.size());
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint16_t>(i);
        controller_->ReorderPixelsBasedOnChipType(row.data(), row.size());
        EXPECT_EQ(row, expected) << type << " " << expected.size();
        // A block shorter than a row of the chip is left as it is.
        std::vector<uint16_t> part = {0, 1, 2, 3};
        controller_->ReorderPixelsBasedOnChipType(part.data(), part.size());
        EXPECT_EQ(part, (std::vector<uint16_t>{0, 1, 2, 3})) << type;
        controller_.reset();
    }
}

// Direction 3: the electronics reads the chip from its far end, so a block
// begins with the rows of the last area. Each acquisition's rows are laid
// out again from its end backwards, the row widths (with their prefix) taken
// from the last area to the first; points inside a row keep their order.
// Another direction, or a block shorter than the acquisitions, stays as it is.
TEST_F(CcdTest, DirectionThreeLaysEachAcquisitionsRowsOutFromTheEnd) {
    connect("1.8");
    defineAreas({{3, 1, 1, 1}, {2, 2, 1, 1}});
    controller_->SetRowPrefixCount(1);  // rows of 4 and 3 points: 10 an acquisition
    std::vector<uint16_t> block(21);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint16_t>(i);
    const std::vector<uint16_t> flipped = {6,  7,  8,  9,  3,  4,  5,  0,  1,  2, 16,
                                           17, 18, 19, 13, 14, 15, 10, 11, 12, 20};
    const struct {
        int32_t direction, acquisitions, points;
        bool changes;
    } cases[] = {{3, 2, 21, true}, {5, 2, 21, false}, {0, 2, 21, false}, {3, 2, 19, false}};
    for (const auto& c : cases) {
        auto data = block;
        controller_->ReorderRawDataBasedOnChipType(reinterpret_cast<uint8_t*>(data.data()),
                                                   c.points * 2, c.direction, c.acquisitions);
        EXPECT_EQ(data, c.changes ? flipped : block) << c.direction << " " << c.points;
    }
}

// --- SmartScan --------------------------------------------------------------

// An exposure beyond 32 bits holds the interval at the type's end (its plain
// conversion was undefined and gave a negative interval), and the count of
// the longest series is held too (it passed 2^31 - 1).
TEST(SmartScanStateTest, TheCountFollowsTotalTimeAndInterval) {
    struct Case {
        int32_t total, interval;
        double minInterval;
        int32_t count, heldInterval;
    } cases[] = {{10000, 2500, 0, 5, 2500},
                 {10000, 2500, 4500, 3, 4500},
                 // Without a total time or an interval the count stays as it was.
                 {0, 2500, 0, 7, 2500},
                 {10000, 0, 0, 7, 0},
                 {10000, 2500, 1e12, 1, 2147483647},
                 {2147483647, 1, 0, 2147483647, 1}};
    for (const Case& c : cases) {
        CQVSmartScanState state;
        state.m_acquisitionCount = 7;
        state.m_totalTime = c.total;
        state.m_interval = c.interval;
        state.m_minInterval = c.minInterval;
        state.UpdateCount();
        EXPECT_EQ(state.m_acquisitionCount, c.count) << c.total << "/" << c.interval;
        EXPECT_EQ(state.m_interval, c.heldInterval) << c.minInterval;
    }
}

// The gate: a single acquisition may always ask; a series read from the
// electronics keeps it closed until every acquisition went back and the
// series ended; stored dark results keep it closed too.
TEST(SmartScanStateTest, TheGateOpensWhenTheSeriesHasNothingLeftToHandOut) {
    CQVSmartScanState state;
    state.m_active = 1;
    state.m_doingDark = true;
    state.m_lastAcqRead = 3;
    EXPECT_TRUE(state.CanAskHardware()) << "a count of 1 always asks";

    state.m_acquisitionCount = 3;
    EXPECT_FALSE(state.CanAskHardware()) << "series active";
    state.m_active = 0;
    state.m_doingDark = false;
    for (int32_t returned = 0; returned < 3; ++returned) {
        state.m_lastAcqReturned = returned;
        EXPECT_FALSE(state.CanAskHardware()) << returned;
    }
    state.m_lastAcqReturned = 3;
    EXPECT_TRUE(state.CanAskHardware());

    state.m_doingDark = true;
    EXPECT_TRUE(state.CanAskHardware()) << "a dark start with nothing stored asks";
    qvhardware_testing::RegisterDataAndResultsClasses();
    const auto dark = qvhardware_testing::NewResultsObject();
    state.m_darkResults = dark.get();
    EXPECT_FALSE(state.CanAskHardware()) << "the stored dark results go back";

    // Ending the series keeps the settings; a reset keeps the reference sums.
    state.m_interval = 2500;
    state.m_referenceSums[1] = 7;
    state.ClearActive();
    EXPECT_EQ(state.m_interval, 2500);
    EXPECT_FALSE(state.m_darkResults);
    EXPECT_EQ(state.m_lastAcqRead, 0);
    state.Reset();
    EXPECT_EQ(state.m_acquisitionCount, 1);
    EXPECT_EQ(state.m_interval, 0);
    EXPECT_EQ(state.m_referenceSums.size(), 1u);
}

TEST_F(TricenReadoutTest, AHardwareSeriesIsReadOnceAndHandedOutOneAcquisitionPerResult) {
    startSeries("2.0");
    const int32_t frame = persona_->FrameBytes();

    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    // One block of (b - 1) x 3 + 1 bytes arrived: the read used it all.
    EXPECT_EQ(controller_->SmartScan().m_lastAcqRead, 3);
    const auto firstRead = persona_->commands().size();
    for (int32_t k = 2; k <= 3; ++k) {
        auto next = newResults();
        ASSERT_EQ(getResult(next.get()), S_OK);
        const std::u16string name = u"0001:AREA1:" + std::u16string(1, char16_t(u'0' + k));
        const auto pixels = elements(next.get(), name);
        ASSERT_EQ(pixels.size(), 30u) << k;
        EXPECT_EQ(pixels[0], (CcdPersona::PixelValue(k, 1, 0, 0) + 32768) % 65536);
    }
    EXPECT_EQ(persona_->commands().size(), firstRead);  // nothing on the line
    EXPECT_EQ(controller_->SmartScan().m_active, 0);
    EXPECT_TRUE(controller_->SmartScan().CanAskHardware());
    EXPECT_GT(frame, 0);
}

// Hardware timing switched off after a count of 3 was set: the start is a
// single "Z311", the electronics sends one acquisition, and the preparation
// before it has put the count back to 1, so the read-out takes that one
// acquisition and no series is left running.
TEST_F(TricenReadoutTest, ACountWithoutHardwareTimingReadsTheOneAcquisitionSent) {
    for (const char* firmware : {"2.0", "1.8"}) {
        prepare(firmware);
        controller_->SetReadoutTimeout(300);
        controller_->BuildOperatingModeList();
        const auto timing = [&](bool on) {
            run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                  {qv_pid_parameter_value, Variant(on)}});
        };
        timing(true);
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(3))}});
        defineAreas({{10, 3, 1, 1}, {6, 2, 1, 1}});
        timing(false);
        ASSERT_EQ(controller_->SmartScan().m_acquisitionCount, 3) << firmware;
        const size_t from = persona_->commands().size();
        auto results = newResults();
        const HRESULT hr = acquire(results.get());
        EXPECT_EQ(commandsSince(from),
                  (std::vector<std::string>{"Z311,0,1", "Z327,0", "Z315,0"}))
            << firmware;
        ASSERT_EQ(hr, S_OK) << firmware;
        EXPECT_EQ(controller_->SmartScan().m_active, 0) << firmware;
        EXPECT_EQ(controller_->SmartScan().m_acquisitionCount, 1) << firmware;
        int32_t objects = 0;
        results->get_DataObjectCount(&objects);
        EXPECT_EQ(objects, 2) << firmware;
        const auto first = elements(results.get(), u"0001:AREA1:1");
        ASSERT_EQ(first.size(), 30u) << firmware;
        EXPECT_EQ(first[29], (CcdPersona::PixelValue(1, 1, 9, 2) + 32768) % 65536) << firmware;
        controller_.reset();
    }
}

// The start: a single acquisition ("Z311", the shutter as 1 or 0, a closed
// one marking the dark pass) unless hardware timing is on, the count is at
// least 2 and the shutter is open; then the hardware series ("Z329" with the
// count and 1 for the shutter modes 2 and 3) starts and the format sent is 2.
TEST_F(CcdTest, TheStartIsASeriesOnlyWithHardwareTimingTwoAcquisitionsAndAnOpenShutter) {
    const struct {
        bool hardwareTimed;
        int32_t count;
        bool open;
        int32_t shutterMode;
        const char* command;
        bool active, dark;
        int32_t format;
    } cases[] = {
        {false, 1, true, 2, "Z311,3,1", false, false, 7},
        {false, 1, false, 2, "Z311,3,0", false, true, 7},
        {false, 4, true, 2, "Z311,3,1", false, false, 7},
        {true, 1, true, 2, "Z311,3,1", false, false, 7},
        {true, 4, false, 2, "Z311,3,0", false, true, 2},
        {true, 4, true, 2, "Z329,3,4,1", true, false, 2},
        {true, 4, true, 3, "Z329,3,4,1", true, false, 2},
        {true, 4, true, 1, "Z329,3,4,0", true, false, 2},
        {true, 4, true, 0, "Z329,3,4,0", true, false, 2},
    };
    for (const auto& c : cases) {
        auto& controller = connect("2.0");
        controller.BuildOperatingModeList();
        if (c.hardwareTimed)
            run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                  {qv_pid_parameter_value, Variant(true)}});
        auto& smart = controller.SmartScan();
        smart.m_acquisitionCount = c.count;
        smart.m_shutterMode = c.shutterMode;
        smart.m_doingDark = !c.open;  // the start sets it either way
        freshLists({{qv_pid_device_number, Variant(int32_t(3))},
                    {qv_pid_shutter_flag, Variant(c.open)},
                    {qv_pid_acq_format, Variant(int32_t(7))}});
        std::string command;
        controller.BuildStartCommand(&command, in_.get());
        EXPECT_EQ(command, c.command) << c.command;
        EXPECT_EQ(smart.m_active != 0, c.active) << c.command;
        EXPECT_EQ(smart.m_doingDark, c.dark) << c.command;
        EXPECT_EQ(controller.GetCCDTricenAcqFormatToSend(in_.get()), c.format) << c.command;
        controller_.reset();
    }
}

// The acquisitions of a hardware series share one reference sum: the reply
// of "Z350,0" after the block on firmware above 1.8, 1 on older firmware
// (whose electronics sends every acquisition with its own trailing byte).
TEST_F(TricenReadoutTest, TheAcquisitionsOfASeriesShareOneReferenceSum) {
    for (const auto& [firmware, reference, asked] :
         {std::tuple{"2.0", 4321, true}, std::tuple{"1.8", 1, false}}) {
        startSeries(firmware);
        persona_->setReference(4321);
        const size_t from = persona_->commands().size();
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK) << firmware;
        EXPECT_EQ(commandsSince(from),
                  asked ? std::vector<std::string>{"Z350,0"} : std::vector<std::string>{})
            << firmware;
        const auto& sums = controller_->SmartScan().m_referenceSums;
        for (int32_t k = 1; k <= 3; ++k) {
            ASSERT_EQ(sums.count(k), 1u) << firmware << " " << k;
            EXPECT_EQ(sums.at(k), reference) << firmware << " " << k;
        }
        for (int32_t k = 2; k <= 3; ++k) {
            // While the series runs, the sum is answered from what it keeps.
            ASSERT_EQ(run(qv_std_detector_ccd_read_ref_value), S_OK);
            EXPECT_EQ(output(qv_pid_value_token).lVal, reference) << firmware << " " << k;
            auto next = newResults();
            ASSERT_EQ(getResult(next.get()), S_OK) << firmware;
            const auto pixels = elements(next.get(), QVAreaResultName(2, k));
            ASSERT_EQ(pixels.size(), 12u) << firmware << " " << k;
            EXPECT_EQ(pixels[11], (CcdPersona::PixelValue(k, 2, 5, 1) + 32768) % 65536)
                << firmware << " " << k;
        }
        controller_.reset();
    }
}

// Regression: the reference sum's reply was not checked; when it never came,
// the first number of the reply before (the data size) became the sum of
// every acquisition. The read-out now fails with that said, and the series
// ends with nothing handed out.
TEST_F(TricenReadoutTest, AReferenceSumThatNeverComesFailsTheSeries) {
    startSeries("2.0");
    controller_->SetReadoutTimeout(300);
    port_->put_TimeOut(Variant(int32_t(300)));
    persona_->goSilentAt("Z350");
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_NE(postedError().find(u"reference sum"), std::u16string::npos);
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(controller_->SmartScan().m_active, 0);
}

// Regression: a dark start while a series was running (nothing is sent then)
// read only one acquisition's bytes of the series block the electronics
// sends, and the rest was taken as the next replies. The whole block is read
// and its first acquisition handed out and kept as the dark results.
TEST_F(TricenReadoutTest, ADarkPassDuringASeriesReadsTheWholeBlock) {
    // No input flush after the read: what the read leaves stays on the line.
    const std::u16string key =
        u"SOFTWARE\\Tarvek Ulmen\\General Settings\\ControllerTypes\\CCDTricen";
    HKEY created = 0;
    kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &created);
    kestrola::os::regCloseKey(created);
    startSeries("2.0");
    ASSERT_FALSE(controller_->FlushForGPIBTiming());
    persona_->setReference(4321);
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    EXPECT_TRUE(controller_->SmartScan().m_doingDark);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z350,0"});
    EXPECT_EQ(controller_->SmartScan().m_referenceSums[1], 4321);
    const auto pixels = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(pixels.size(), 30u);
    EXPECT_EQ(pixels[29], (CcdPersona::PixelValue(1, 1, 9, 2) + 32768) % 65536);
    EXPECT_TRUE(controller_->SmartScan().m_darkResults);
    EXPECT_FALSE(controller_->SmartScan().m_doingDark);

    // The next dark pass of the running series is the stored one, each data
    // object under its own description, with nothing asked of the electronics.
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    const size_t replayFrom = persona_->commands().size();
    auto replayed = newResults();
    ASSERT_EQ(getResult(replayed.get()), S_OK);
    EXPECT_EQ(commandsSince(replayFrom), std::vector<std::string>{});
    int32_t count = 0;
    replayed->get_DataObjectCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(elements(replayed.get(), u"0001:AREA1:1"), pixels);
    EXPECT_EQ(elements(replayed.get(), u"0002:AREA2:1").size(), 12u);
    EXPECT_FALSE(controller_->SmartScan().m_doingDark);
    kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, key.c_str());
}

TEST_F(CcdTest, TheCountNeedsHardwareTimingWhenTheModeIsListed) {
    connect("1.8");
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(5))}});
    EXPECT_EQ(controller_->SmartScan().m_acquisitionCount, 5);  // no mode list before init
    controller_->BuildOperatingModeList();
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(4))}});
    EXPECT_EQ(controller_->SmartScan().m_acquisitionCount, 1);
}

// The same series count again keeps the series settings; another count
// starts them afresh. Devices 4 to 9 are the sub-timers.
TEST_F(CcdTest, ANewSeriesCountResetsTheSeriesAndDevicesFourToNineAreSubTimers) {
    connect("1.8");
    const auto count = [&](int32_t n) {
        ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(n)}}),
                  S_OK);
    };
    count(3);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                  {{qv_pid_parameter_value, Variant(int32_t(7))}}),
              S_OK);
    count(3);
    EXPECT_EQ(controller_->SmartScan().m_interval, 7);
    count(4);
    EXPECT_EQ(controller_->SmartScan().m_interval, 0);
    EXPECT_EQ(controller_->SmartScan().m_acquisitionCount, 4);
    for (const auto& [device, subTimer] : {std::pair{3, false}, std::pair{4, true},
                                           std::pair{9, true}, std::pair{10, false}}) {
        freshLists({{qv_pid_device_number, Variant(int32_t(device))}});
        EXPECT_EQ(controller_->IsSubTimerDevice(in_.get()), subTimer) << device;
    }
}

// An area is made in every acquisition of the series: one dimension when its
// rows bin to one, its origin as offset, described and labelled; copies made
// for acquisitions added later hold unsigned data and carry no description.
TEST_F(CcdTest, AnAreaIsMadeInEveryAcquisitionAndLaterOnesAreUndescribedCopies) {
    connect("1.8");
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(2))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_mcd_define_acq_format,
                  {{qv_pid_acq_format, Variant(int32_t(1))}, {qv_pid_ccd_num_areas, Variant(int32_t(2))}}),
              S_OK);
    const auto area = [&](int32_t number, int32_t yOrigin) {
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(number)},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(3))},
                                               {qv_pid_ccd_area_y_origin, Variant(yOrigin)},
                                               {qv_pid_ccd_area_x_size, Variant(int32_t(8))},
                                               {qv_pid_ccd_area_y_size, Variant(int32_t(2))},
                                               {qv_pid_ccd_area_x_bin, Variant(int32_t(0))},
                                               {qv_pid_ccd_area_y_bin, Variant(int32_t(2))}}),
                  S_OK);
    };
    area(1, 1);
    area(2, 4);
    const auto description = [](IQVDataObject* object) {
        kestrola::com::BSTR text = nullptr;
        object->get_Description(&text);
        std::u16string value(kestrola::com::bstrView(text));
        kestrola::com::SysFreeString(text);
        return value;
    };
    for (int32_t acquisition = 1; acquisition <= 2; ++acquisition) {
        for (uint32_t number = 1; number <= 2; ++number) {
            CQVAreaInfo* info = controller_->GetAreaInfo(number, acquisition);
            ASSERT_TRUE(info->data) << acquisition << " " << number;
            EXPECT_EQ(info->xBin, 1) << "a binning of 0 is 1";
            ComPtr<IQVDataObject> object = info->data.as<IQVDataObject>();
            int32_t dimensions = 0, size = 0, offset = 0;
            qvDataObjectDataFormat format{};
            object->get_NumberOfDimensions(&dimensions);
            object->GetDimension(1, &size);
            object->GetOffset(1, &offset);
            object->get_DataFormat(&format);
            EXPECT_EQ(dimensions, 1);
            EXPECT_EQ(size, 8);
            EXPECT_EQ(offset, 3);
            EXPECT_EQ(format, qvDFInt32);
            EXPECT_EQ(description(object.get()), u"CCD Data");
            for (const auto& [property, text] :
                 {std::pair{qvDIPXAxisLabel, u"Pixels"}, std::pair{qvDIPXAxisUnitsString, u"Pixel#"},
                  std::pair{qvDIPYAxisLabel, u"Intensity"}, std::pair{qvDIPYAxisUnitsString, u"Counts"}}) {
                Variant value;
                object->GetPropertyValue(property, value.put());
                std::u16string shown;
                value.toText(&shown);
                EXPECT_EQ(shown, text) << property;
            }
        }
    }
    EXPECT_EQ(controller_->ReplicateAreas(), S_OK);  // every acquisition present: nothing to do
    controller_->SmartScan().m_acquisitionCount = 3;
    ASSERT_EQ(controller_->ReplicateAreas(), S_OK);
    for (uint32_t number = 1; number <= 2; ++number) {
        CQVAreaInfo* copy = controller_->GetAreaInfo(number, 3);
        ASSERT_TRUE(copy->data) << number;
        EXPECT_EQ(copy->yOrigin, number == 1 ? 1 : 4);
        ComPtr<IQVDataObject> object = copy->data.as<IQVDataObject>();
        qvDataObjectDataFormat format{};
        object->get_DataFormat(&format);
        EXPECT_EQ(format, qvDFUInt32);
        EXPECT_NE(description(object.get()), u"CCD Data") << "left undescribed";
    }
}

// --- the chip file and bad pixels -------------------------------------------

TEST_F(CcdTest, BadPixelLinesGivePairsAndAReloadDoesNotRepeatThem) {
    connect("1.8");
    auto values = chip();
    values[20] = 3;
    writeCcdLoad(values, {"10 20 30 40 ; note", "10,20", "10 20 30"});
    using Pixels = std::vector<std::pair<int32_t, int32_t>>;
    const Pixels expected = {{10, 20}, {30, 40}, {10, 0}, {10, 20}, {30, 0}};
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    EXPECT_EQ(controller_->BadPixels(), expected);
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    EXPECT_EQ(controller_->BadPixels(), expected);
    std::filesystem::remove(tables_ / "CCDLOAD.INI");
    EXPECT_EQ(controller_->LoadCCDLoadIni(), E_FAIL);
}

// Regression: chip values beyond their 16-bit fields (40000 active pixels, or
// totals of 33000 rows) were cut to 16 bits and kept. Now the request fails,
// keeps nothing and takes the mended file at the next request.
TEST_F(CcdTest, AChipValueBeyondItsFieldFailsAndIsTakenAgain) {
    auto wide = chip();
    wide[2] = 40000;
    auto tall = chip();
    tall[3] = 30000;
    tall[6] = 3000;
    for (const auto& values : {wide, tall}) {
        SCOPED_TRACE(values[2]);
        writeCcdLoad(values);
        connect("1.8");
        ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
        const CQVChipInfo before = controller_->ChipInfo();
        EXPECT_TRUE(FAILED(run(qv_std_mcd_read_chip_info)));
        EXPECT_EQ(controller_->ChipInfo().activeX, before.activeX);
        EXPECT_EQ(controller_->ChipInfo().totalParallel, before.totalParallel);
        writeCcdLoad(chip());
        ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
        ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
        Variant x = output(qv_pid_ccd_activeX_pixels);
        ASSERT_EQ(x.changeType(VT_I4), S_OK);
        EXPECT_EQ(x.lVal, 16);
        controller_.reset();
    }
}

// A chip file that cannot be read to its end (a bad-pixel line of 500
// characters or more) fails the load and leaves every value and bad pixel of
// the last good load.
TEST_F(CcdTest, AChipFileThatCannotBeReadKeepsTheLastGoodLoad) {
    connect("1.8");
    auto good = chip();
    good[8] = 5;  // stored as 3
    good[18] = 1;
    good[20] = 1;
    writeCcdLoad(good, {"10 20"});
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    const auto values = controller_->CCDLoadValues();
    const auto pixels = controller_->BadPixels();

    auto damaged = chip();
    damaged[8] = 1;
    damaged[18] = 2;
    damaged[20] = 2;
    writeCcdLoad(damaged, {"1 2", std::string(600, '7')});
    EXPECT_EQ(controller_->LoadCCDLoadIni(), E_FAIL);
    EXPECT_EQ(controller_->CCDLoadValues(), values);
    EXPECT_EQ(controller_->ChipInfo().readOutDirection, 3);
    EXPECT_EQ(controller_->BadPixels(), pixels);
    EXPECT_EQ(controller_->BadPixelMode(), 1);
}

// Numbers beyond 32 bits read as the nearest limit (a plain conversion was
// undefined); a bad-pixel count beyond the lines the file holds ends with
// the file.
TEST_F(CcdTest, ChipFileNumbersBeyondThirtyTwoBitsReadAsTheNearestLimit) {
    connect("1.8");
    {
        std::ofstream file(tables_ / "CCDLOAD.INI");
        file << "CCD LOAD FILE\n99999999999\n-99999999999\n";
        for (int i = 3; i <= 19; ++i) file << "1\n";
        file << "99999999999 ; bad-pixel lines\n";
        file << "99999999999 -99999999999 ; one pair\n";
    }
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    EXPECT_EQ(controller_->CCDLoadValues()[1], 2147483647);
    EXPECT_EQ(controller_->CCDLoadValues()[2], -2147483647 - 1);
    EXPECT_EQ(controller_->CCDLoadValues()[20], 2147483647);
    EXPECT_EQ(controller_->BadPixels(),
              (std::vector<std::pair<int32_t, int32_t>>{{2147483647, -2147483647 - 1}}));
    EXPECT_EQ(controller_->BadPixelMode(), 1);
}

TEST_F(TricenReadoutTest, BadPixelsAreReplacedInsideTheirBinnedArea) {
    struct Case {
        int32_t mode, value;
        std::array<int32_t, 4> area;  // x size, y size, x bin, y bin
        const char* pixel;            // chip coordinates
        int32_t index;                // element replaced; -1: none
    } cases[] = {
        {1, 7, {10, 3, 1, 1}, "3 2", 12},   // unbinned: (y - 1) x 10 + (x - 1)
        {1, 7, {10, 3, 1, 1}, "11 1", -1},  // x = x0 + xs lies outside
        {1, 7, {10, 4, 2, 2}, "10 4", 9},   // binned 5 x 2: column 4, row 1
        {2, 0, {10, 3, 1, 1}, "3 2", -1},   // half-width 0 changes nothing
        {2, 1, {10, 3, 1, 1}, "3 2", 12},
        {2, 1, {10, 3, 1, 1}, "1 1", -1},   // no neighbour before the first element
        {2, 1, {10, 3, 1, 1}, "10 3", -1},  // nor after the last
        {2, 40, {10, 3, 1, 1}, "3 2", -1},  // a half-width wider than the area
    };
    for (const Case& c : cases) {
        auto values = chip();
        values[18] = c.mode;
        values[19] = c.value;
        values[20] = 1;
        writeCcdLoad(values, {c.pixel});
        connect("1.8");
        persona_->setRowPrefix(0);
        ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
        defineAreas({c.area});
        auto results = newResults();
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        run(qv_std_detector_get_data_size);
        ASSERT_EQ(getResult(results.get()), S_OK);
        const auto pixels = elements(results.get(), u"0001:AREA1:1");
        const int32_t columns = c.area[0] / c.area[2];
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int32_t x = static_cast<int32_t>(i) % columns,
                          y = static_cast<int32_t>(i) / columns;
            int32_t expected = (CcdPersona::PixelValue(1, 1, x, y) + 32768) % 65536;
            if (static_cast<int32_t>(i) == c.index)
                expected = c.mode == 1
                               ? c.value
                               : ((CcdPersona::PixelValue(1, 1, x - 1, y) + 32768) % 65536 +
                                  (CcdPersona::PixelValue(1, 1, x + 1, y) + 32768) % 65536) /
                                     2;
            EXPECT_EQ(pixels[i], expected) << c.mode << " " << c.pixel << " element " << i;
        }
        controller_.reset();
    }
}

// --- construction -----------------------------------------------------------

TEST_F(CcdTest, AnAreaWithoutADataObjectFailsItsDefinition) {
    kestrola::com::ClassRegistry::instance().resetForTests();  // no data class
    connect("1.8");
    run(qv_std_mcd_define_acq_format, {{qv_pid_ccd_num_areas, Variant(int32_t(1))}});
    EXPECT_TRUE(
        FAILED(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                            {qv_pid_ccd_area_x_size, Variant(int32_t(4))},
                                            {qv_pid_ccd_area_y_size, Variant(int32_t(1))}})));
}

TEST_F(CcdTest, TheGpibFlushFollowsTheRegistryValue) {
    const std::u16string key =
        u"SOFTWARE\\Tarvek Ulmen\\General Settings\\ControllerTypes\\CCDTricen";
    struct Case {
        bool makeKey;
        int64_t value;  // -1: no value
        bool flush;
    } cases[] = {{false, -1, true}, {true, -1, false}, {true, 0, false}, {true, 5, true}};
    for (const Case& c : cases) {
        kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, key.c_str());
        if (c.makeKey) {
            HKEY created = 0;
            kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &created);
            kestrola::os::regCloseKey(created);
        }
        if (c.value >= 0)
            kestrola::os::regSetDword(HKEY_LOCAL_MACHINE, key, u"dwFlushForGPIBTiming",
                                      static_cast<uint32_t>(c.value));
        connect("1.8");
        EXPECT_EQ(controller_->FlushForGPIBTiming(), c.flush) << c.makeKey << " " << c.value;
        controller_.reset();
    }
}

TEST_F(CcdTest, TheSelectionMakesTheCcdControllersOfKindsOneAndTwo) {
    QVRegisterCCDControllers();
    connect("1.8");
    qvstream stream;
    stream.SetCommInterface(port_.get());
    const std::string connection = "S:5";
    const QVControllerContext context{stream, 0, 0, connection, nullptr};
    auto tricen = QVCreateSerialController(context, "oCCD_TRICEN 1.8");
    EXPECT_NE(dynamic_cast<CQVCCDTricenCtrlr*>(tricen.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CQVCCDQuessenCtrlr*>(tricen.get()), nullptr);
    auto quessen = QVCreateSerialController(context, "oCCD_Quessen 3.0");
    EXPECT_NE(dynamic_cast<CQVCCDQuessenCtrlr*>(quessen.get()), nullptr);
    QVResetControllerCatalogForTests();
}

// The lists the controller declares: its five operating modes beside the
// base's (only "InternalRefSum" starts true), one input and one output
// trigger line with their events, each of the one signal "TTL High", and two
// diagnostic boards of five tests each.
TEST_F(CcdTest, TheControllerDeclaresItsModesTriggerLinesAndBoards) {
    CQVCCDTricenCtrlr& controller = connect("1.7");
    EXPECT_EQ(controller.BuildOperatingModeList(), 0);  // as the initialisation's reply does
    const auto text = [&](qvParamId pid) {
        std::u16string t;
        output(pid).toText(&t);
        return t;
    };
    using Entries = std::vector<std::pair<int32_t, std::u16string>>;
    // A walk of first / next until the token -1.
    const auto walk = [&](qvStdCmdSet first, qvStdCmdSet next, qvParamId token, qvParamId name) {
        Entries seen;
        run(first);
        while (output(token).lVal != -1 && seen.size() < 20) {
            seen.emplace_back(output(token).lVal, text(name));
            run(next);
        }
        return seen;
    };

    std::map<int32_t, std::pair<std::u16string, bool>> modes;
    run(qv_std_get_first_op_mode);
    for (int i = 0; i < 20 && output(qv_pid_value_token).lVal != -1; ++i) {
        Variant value = output(qv_pid_parameter_value);
        bool on = false;
        value.toBool(&on);
        modes[output(qv_pid_value_token).lVal] = {text(qv_pid_short_description), on};
        run(qv_std_get_next_op_mode);
    }
    const std::map<int32_t, std::pair<std::u16string, bool>> own = {
        {1, {u"HW Time Based", false}}, {4, {u"FK Blast", false}}, {3, {u"FK Burst", false}},
        {5, {u"ICCD", false}},          {7, {u"InternalRefSum", true}}};
    for (const auto& [id, mode] : own) {
        ASSERT_TRUE(modes.count(id)) << id;
        EXPECT_EQ(modes[id], mode) << id;
    }

    EXPECT_EQ(walk(qv_std_get_first_supported_input_trigger, qv_std_get_next_supported_input_trigger,
                   qv_pid_trig_address_token, qv_pid_trig_address_string),
              (Entries{{0, u"CCD In 1"}}));
    run(qv_std_get_first_supported_input_trigger);
    EXPECT_EQ(walk(qv_std_get_first_supported_input_trigger_event,
                   qv_std_get_next_supported_input_trigger_event, qv_pid_trig_event_token,
                   qv_pid_trig_event_string),
              (Entries{{0, u"On Start"}, {4, u"Per Acquisition"}}));
    EXPECT_EQ(walk(qv_std_get_first_supported_output_trigger,
                   qv_std_get_next_supported_output_trigger, qv_pid_trig_address_token,
                   qv_pid_trig_address_string),
              (Entries{{9, u"CCD Out 1"}}));
    run(qv_std_get_first_supported_output_trigger);
    Entries events;
    run(qv_std_get_first_supported_output_trigger_event);
    while (output(qv_pid_trig_event_token).lVal != -1 && events.size() < 10) {
        events.emplace_back(output(qv_pid_trig_event_token).lVal, text(qv_pid_trig_event_string));
        run(qv_std_get_first_supported_output_trigger_signal);
        EXPECT_EQ(output(qv_pid_trig_signal_token).lVal, 0);
        EXPECT_EQ(text(qv_pid_trig_signal_string), u"TTL High");
        run(qv_std_get_next_supported_output_trigger_signal);
        EXPECT_EQ(output(qv_pid_trig_signal_token).lVal, -1);
        run(qv_std_get_next_supported_output_trigger_event);
    }
    // In the order of their tokens.
    EXPECT_EQ(events, (Entries{{2, u"Per Accumulation"},
                               {4, u"Per Acquisition"},
                               {5, u"Per Region"},
                               {6, u"Scan Start"}}));

    EXPECT_EQ(walk(qv_std_diag_get_first_board, qv_std_diag_get_next_board,
                   qv_pid_diag_board_token, qv_pid_diag_board_string),
              (Entries{{1, u"Diag Board 1"}, {2, u"Diag Board 2"}}));
    // The tests follow the board under the board cursor.
    for (int32_t board : {1, 2}) {
        run(board == 1 ? qv_std_diag_get_first_board : qv_std_diag_get_next_board);
        Entries tests;
        for (int32_t t = 1; t <= 5; ++t)
            tests.emplace_back(t, (board == 1 ? u"Board 1 - Test " : u"Board 2 - Test ") +
                                      std::u16string(1, board == 1 ? char16_t(u'0' + t)
                                                                   : char16_t(u'A' + t - 1)));
        EXPECT_EQ(walk(qv_std_diag_get_first_test, qv_std_diag_get_next_test,
                       qv_pid_diag_test_token, qv_pid_diag_test_string),
                  tests)
            << board;
    }
}

TEST_F(CcdTest, GainsAndAdcsAreEnumeratedWithTheirEnd) {
    connect("1.7");
    std::vector<std::pair<int32_t, std::u16string>> gains;
    run(qv_std_detector_get_first_available_gain);
    for (int i = 0; i < 7; ++i) {
        std::u16string text;
        output(qv_pid_short_description).toText(&text);
        gains.emplace_back(output(qv_pid_value_token).lVal, text);
        run(qv_std_detector_get_next_available_gain);
    }
    const std::vector<std::pair<int32_t, std::u16string>> expected = {
        {1, u"1x"},           {2, u"3x"},           {3, u"6x"},          {4, u"12x"},
        {-1, u"End Of List"}, {-1, u"End Of List"}, {-1, u"End Of List"}};
    EXPECT_EQ(gains, expected);
    run(qv_std_mcd_get_first_available_adc);
    run(qv_std_mcd_get_next_available_adc);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 1);
    run(qv_std_mcd_get_next_available_adc);
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
}

}  // namespace
}  // namespace qvhardware_ccd_testing
