#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/tests/ccd/ccd_fixture.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/registry.h"

namespace qvhardware_ccd_testing {
namespace {

const char* const kKinds[12] = {"serc", "part", "sert", "bcon", "econ", "nidl",
                                "sidl", "spix", "eofr", "spxn", "imst", "pard"};

class QuessenTest : public CcdTest {
protected:
    // A controlled detector whose converter takes milliseconds and seconds;
    // kept for the rest of the test.
    void AddTimeConvertingDetector() {
        converter_ = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
        converter_->sizes = {{qvuMilliseconds, 1.0}, {qvuSeconds, 1000.0}};
        detector_ = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
            qvDevClassDetector, qvDevTypeMCD);
        detector_->SetConverter(converter_.get());
        q().AddControlledDevice(detector_.get());
    }
    // A Quessen with firmware 3.0 and a chip of one row of six pixels (the
    // chip file's type `fileType`), `width` bytes a point, one area over it,
    // ready to acquire.
    void PrepareSixPixelRow(int width, int fileType) {
        auto values = chip();
        values[1] = fileType;
        writeCcdLoad(values);
        connect<CQVCCDQuessenCtrlr>("3.0");
        persona_->setQuessen(3, width);
        persona_->setReply("Z310", "o2,6,1,0,0,0,0,0,150,300,1,100000,1,4,26,26,1,6,3,0\r");
        run(qv_std_mcd_read_chip_info);
        q().LoadCCDLoadIni();
        defineAreas({{6, 1, 1, 1}});
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_get_data_size);
    }
    // The twelve files of each set; file k of set s holds two words.
    void writeSets(std::initializer_list<int> sets) {
        for (int set : sets)
            for (int kind = 0; kind < 12; ++kind) {
                char name[16], a[9], b[9];
                std::snprintf(name, sizeof name, "%s%04d.tab", kKinds[kind], set);
                std::snprintf(a, sizeof a, "%08X", static_cast<unsigned>(set * 0x1000 + kind));
                std::snprintf(b, sizeof b, "%08X", 0xFFFFFF00u + static_cast<unsigned>(kind));
                writeTable(name, {a, b});
            }
    }
    CQVCCDQuessenCtrlr& quessen(const std::string& firmware, int32_t headType = 3) {
        // The persona must speak the series before the first command.
        CQVCCDQuessenCtrlr& c = connectQuessen(firmware, headType);
        c.SetTablePath("C:\\Tab1\\");
        return c;
    }
    CQVCCDQuessenCtrlr& connectQuessen(const std::string& firmware, int32_t headType) {
        auto& c = connect<CQVCCDQuessenCtrlr>(firmware);
        persona_->setQuessen(headType);
        // The head type as the chip information reports it.
        run(qv_std_mcd_read_chip_info);
        return c;
    }
    CQVCCDQuessenCtrlr& q() { return static_cast<CQVCCDQuessenCtrlr&>(*controller_); }

    kestrola::com::ComPtr<qvhardware_testing::FakeConverter> converter_;
    kestrola::com::ComPtr<qvhardware_testing::FakeSystemDevice> detector_;
};

// The chip information read through the controller's own steps brings the
// head type the controller reports.
TEST_F(QuessenTest, RefreshingTheChipInformationReadsTheHeadType) {
    auto& c = connect<CQVCCDQuessenCtrlr>("3.0");
    persona_->setQuessen(7);
    EXPECT_EQ(c.HeadType(), 3);
    c.RefreshChipInfo();
    EXPECT_EQ(c.HeadType(), 7);
}

// The chip information is read once: every value rounded to the nearest
// whole number (halves to even), the 32-bit ones as well as the 16-bit ones;
// a second request reports the stored values without asking the controller.
TEST_F(QuessenTest, TheChipInformationIsRoundedAndReadOnlyOnce) {
    connect<CQVCCDQuessenCtrlr>("3.0");
    persona_->setQuessen(3);
    persona_->setReply("Z310", "o2,6.5,1.5,0,0,0,0,0,150.6,300.5,1.5,99999.5,0.4,4.6,26,26,1,6,7,0\r");
    struct Expected {
        qvParamId id;
        int32_t value;
    };
    const Expected expected[] = {{qv_pid_ccd_activeX_pixels, 6},   {qv_pid_ccd_activeY_pixels, 2},
                                 {qv_pid_min_temp, 151},            {qv_pid_max_temp, 300},
                                 {qv_pid_min_shutter, 2},           {qv_pid_max_shutter, 100000},
                                 {qv_pid_min_gain, 0},              {qv_pid_max_gain, 5},
                                 {qv_pid_ccd_head_type, 7}};
    const auto check = [&](const char* when) {
        for (const Expected& e : expected) {
            Variant v = output(e.id);
            ASSERT_EQ(v.changeType(VT_I4), S_OK) << when << " " << e.id;
            EXPECT_EQ(v.lVal, e.value) << when << " " << e.id;
        }
    };
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    check("first");
    persona_->setReply("Z310", "o2,99,99,0,0,0,0,0,1,2,3,4,5,6,26,26,1,6,9,0\r");
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_TRUE(commandsSince(from).empty());
    check("second");
}

// A chip information value beyond its field (40000 pixels in a 16-bit one,
// 3e9 in a 32-bit one) fails the request and keeps nothing: the next request
// asks the controller again and takes a sound reply.
TEST_F(QuessenTest, AChipValueBeyondItsFieldFailsAndIsAskedForAgain) {
    for (const char* reply : {"o2,40000,1,0,0,0,0,0,150,300,1,100000,1,4,26,26,1,6,7,0\r",
                              "o2,6,1,0,0,0,0,0,150,300,1,3e9,1,4,26,26,1,6,7,0\r"}) {
        SCOPED_TRACE(reply);
        connect<CQVCCDQuessenCtrlr>("3.0");
        persona_->setQuessen(3);
        persona_->setReply("Z310", reply);
        EXPECT_TRUE(FAILED(run(qv_std_mcd_read_chip_info)));
        persona_->setReply("Z310", "o2,6,1,0,0,0,0,0,150,300,1,100000,1,4,26,26,1,6,7,0\r");
        const size_t from = persona_->commands().size();
        ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
        EXPECT_FALSE(commandsSince(from).empty());
        Variant x = output(qv_pid_ccd_activeX_pixels);
        ASSERT_EQ(x.changeType(VT_I4), S_OK);
        EXPECT_EQ(x.lVal, 6);
    }
}

// Replies that answer without the controller: reference gains before
// firmware 2.0, and a temperature with no detector to convert it.
TEST_F(QuessenTest, OldFirmwareHasNoReferenceGainsAndNoDetectorNoTemperature) {
    quessen("1.5");
    for (qvStdCmdSet command :
         {qv_std_detector_ccd_get_first_ref_gain, qv_std_detector_ccd_get_next_ref_gain}) {
        const size_t from = persona_->commands().size();
        ASSERT_EQ(run(command), S_OK);
        EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
        std::u16string text;
        output(qv_pid_short_description).toText(&text);
        EXPECT_EQ(text, u"NO REF GAINS");
        EXPECT_TRUE(commandsSince(from).empty());
    }
    ASSERT_EQ(run(qv_std_detector_read_temperature_set_point), S_OK);
    EXPECT_EQ(output(qv_pid_temperature).vt, VT_EMPTY);
}

// The tables go up at the first initialisation; a second one uploads them
// only when forced.
TEST_F(QuessenTest, ASecondInitUploadsTheTablesOnlyWhenForced) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    const auto uploads = [&](const Params& in) {
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_init, in), S_OK);
        int count = 0;
        for (const std::string& command : commandsSince(from))
            count += command.rfind("Z440", 0) == 0 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(uploads({}), 60);
    EXPECT_TRUE(q().IsOldConnect());
    EXPECT_EQ(uploads({}), 0);
    EXPECT_EQ(uploads({{qv_pid_force_init, Variant(false)}}), 0);
    EXPECT_EQ(uploads({{qv_pid_force_init, Variant(true)}}), 60);
}

// Before the chip information is read: head type 3; "Config Path" names the
// first path variable; the three variables carry the series' token prefix.
TEST_F(QuessenTest, AFreshControllerHasHeadTypeThreeAndItsThreePathVariables) {
    CQVCCDQuessenCtrlr fresh{qvstream()};
    EXPECT_EQ(fresh.HeadType(), 3);
    struct Row {
        int32_t token;
        std::u16string description;
        Variant value;
        int32_t type;
    };
    std::vector<Row> rows;
    int32_t token = 0, type = 0;
    kestrola::com::BStr description;
    Variant value;
    for (HRESULT hr = fresh.GetFirstVariable(&token, description.put(), value.put(), &type);
         hr == S_OK && token != -1;
         hr = fresh.GetNextVariable(&token, description.put(), value.put(), &type)) {
        if ((token & 262144) == 0) continue;  // the inherited ones
        rows.push_back({token, std::u16string(kestrola::com::bstrView(description.get())), value,
                        type});
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].description, u"Config Path");
    EXPECT_EQ(rows[0].token, fresh.ConfigPathToken());
    EXPECT_EQ(rows[0].type, 1);
    EXPECT_EQ(rows[1].description, u"Config Path 1");
    EXPECT_EQ(rows[2].description, u"Config Path 2");
    EXPECT_EQ(rows[1].type, 0);
    EXPECT_EQ(rows[2].type, 0);
    ASSERT_TRUE(SUCCEEDED(rows[0].value.changeType(VT_I4)));
    EXPECT_EQ(rows[0].value.lVal, rows[1].token);
    std::u16string text;
    rows[1].value.toText(&text);
    EXPECT_EQ(text, u"C:\\Tab1\\");
    rows[2].value.toText(&text);
    EXPECT_EQ(text, u"C:\\Tab2\\");
}

// The series takes single-channel detectors beside the CCD, never flushes
// for GPIB timing whatever the registry holds, and a gain change uploads no
// tables (the controller chooses them itself).
TEST_F(QuessenTest, TheSeriesTakesSubTimerDevicesNoGpibFlushAndNoGainTables) {
    const std::u16string key =
        u"SOFTWARE\\Tarvek Ulmen\\General Settings\\ControllerTypes\\CCDTricen";
    kestrola::os::regSetDword(HKEY_LOCAL_MACHINE, key, u"dwFlushForGPIBTiming", 1);
    struct Remove {
        const std::u16string& key;
        ~Remove() { kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, key.c_str()); }
    } remove{key};
    writeSets({1, 2, 3, 4, 5});
    for (const char* suffix : {"1401", "1402", "1601", "1602"}) writeTableSet(suffix);
    quessen("3.0");
    EXPECT_FALSE(q().FlushForGPIBTiming());
    EXPECT_TRUE(q().IsSupportedDeviceType(qvDevTypeMCD));
    EXPECT_TRUE(q().IsSupportedDeviceType(qvDevTypeSCD));
    ASSERT_TRUE(q().CheckTableFiles());
    const size_t from = persona_->commands().size();
    EXPECT_EQ(q().PreCommandEx(qv_std_detector_set_gain, nullptr), S_OK);
    run(qv_std_detector_set_gain,
        {{qv_pid_device_number, Variant(int32_t(0))}, {qv_pid_gain, Variant(int32_t(2))}});
    for (const std::string& command : commandsSince(from))
        EXPECT_NE(command.rfind("Z440", 0), 0u) << command;
}

TEST_F(QuessenTest, TheTableCheckListsTheSetsTheFirmwareLooksFor) {
    writeSets({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* firmware;
        size_t names;
    } cases[] = {{"3.0", 72}, {"2.9", 60}};
    for (const Case& c : cases) {
        quessen(c.firmware);
        EXPECT_TRUE(q().CheckTableFiles()) << c.firmware;
        EXPECT_EQ(q().TableFiles().size(), c.names) << c.firmware;
        controller_.reset();
    }
}

// The table directory is the one the detector's configuration names, with
// a backslash appended, and it is checked at once.
TEST_F(QuessenTest, TheTableDirectoryComesFromTheDetectorsConfiguration) {
    tables_ = kestrola::os::userDataFolder() / "Tab2";
    std::filesystem::create_directories(tables_);
    writeSets({1, 2, 3, 4, 5});
    quessen("3.0");
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    detector->SetTabFilePath(u"C:\\Tab2");
    ASSERT_EQ(q().AddControlledDevice(detector.get()), S_OK);
    EXPECT_EQ(q().ReadTableDirectory(), S_OK);
    EXPECT_EQ(q().TablePath(), "C:\\Tab2\\");
    ASSERT_EQ(q().TableFiles().size(), 60u);
    EXPECT_EQ(*std::next(q().TableFiles().begin(), 13), "C:\\Tab2\\part0002.tab");
}

// Every attached CCD names the directory in turn and each is checked: the
// last one's stands, and an empty one is reported instead of passed over.
TEST_F(QuessenTest, EveryCcdsTableDirectoryIsCheckedAndAnEmptyOneReported) {
    for (const char* folder : {"Tab1", "Tab2"}) {
        tables_ = kestrola::os::userDataFolder() / folder;
        std::filesystem::create_directories(tables_);
        writeSets({1, 2, 3, 4, 5});
    }
    quessen("3.0");
    const auto attach = [&](const char16_t* path) {
        auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
            qvDevClassDetector, qvDevTypeMCD);
        detector->config[qvDevConfigTabFilePath] = Variant(std::u16string_view{path});
        EXPECT_EQ(q().AddControlledDevice(detector.get()), S_OK);
    };
    attach(u"C:\\Tab2");
    attach(u"C:\\Tab1\\");
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(q().ReadTableDirectory(), S_OK);
    EXPECT_EQ(q().TablePath(), "C:\\Tab1\\");
    EXPECT_EQ(q().TableFiles().size(), 60u);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());

    attach(u"");
    EXPECT_EQ(q().ReadTableDirectory(), S_OK);
    EXPECT_EQ(q().TablePath(), "\\");
    EXPECT_TRUE(q().TableFiles().empty());
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Couldn't Find Table Files ADC1-20khz - file name[\\serc0001.tab]");
}

TEST_F(QuessenTest, EveryTableFileGoesAsOneBlockOfWords) {
    writeSets({1, 2, 3, 4, 5});
    quessen("3.0");
    ASSERT_TRUE(q().CheckTableFiles());
    const size_t from = persona_->commands().size();
    ASSERT_EQ(q().LoadTables(), S_OK);
    const auto sent = commandsSince(from);
    ASSERT_EQ(sent.size(), 60u);
    EXPECT_EQ(sent[0], "Z440,0,0,2");
    EXPECT_EQ(sent[59], "Z440,0,59,2");
    ASSERT_TRUE(persona_->waitForTableWords(59, 2));
    // Upload 14 is set 2's third kind ("sert").
    EXPECT_EQ(persona_->tableWords(14), (std::vector<uint32_t>{0x2002, 0xFFFFFF02}));
}

TEST_F(QuessenTest, AMissingRequiredSetFailsTheCheckAndTheFirstTest) {
    writeSets({1, 2, 4, 5});
    quessen("3.0");
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_FALSE(q().CheckTableFiles());
    EXPECT_EQ(q().TableFiles().size(), 24u);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Table File Error");
    EXPECT_EQ(asked[0].text.rfind(u"Couldn't Find Table Files ADC2-1Mhz - file name[", 0), 0u);
    EXPECT_EQ(q().StartTest(1, 1), static_cast<HRESULT>(0x8000010B));
}

// The first test over an incomplete directory reports "ERROR" and then
// "Invalid Table Files Directory!" for the board and test asked for, with
// empty descriptions, and runs nothing; a missing optional set is only traced.
TEST_F(QuessenTest, AFirstTestOverIncompleteTablesReportsTheDirectoryAndRunsNothing) {
    writeSets({1, 2, 3, 4, 5, 6});
    quessen("3.0");
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_TRUE(q().CheckTableFiles());
    EXPECT_EQ(q().TableFiles().size(), 72u);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty()) << "set 7 is optional";

    std::filesystem::remove(tables_ / "serc0004.tab");
    struct Seen {
        QVDiagnosticEvent event;
        int32_t board, test, status;
        std::u16string boardText, testText, statusText;
    };
    std::vector<Seen> seen;
    q().SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        seen.push_back({event, info.GetBoardToken(), info.GetTestToken(), info.GetStatusToken(),
                        info.GetBoardDescription(), info.GetTestDescription(),
                        info.GetStatusText()});
    });
    const size_t from = persona_->commands().size();
    EXPECT_EQ(q().StartTest(2, 5), static_cast<HRESULT>(0x8000010B));
    q().SetDiagnosticEventSink(nullptr);
    EXPECT_TRUE(commandsSince(from).empty());
    ASSERT_EQ(seen.size(), 2u);
    const struct {
        QVDiagnosticEvent event;
        const char16_t* status;
    } expected[] = {{QVDiagnosticEvent::TestStatus, u"ERROR"},
                    {QVDiagnosticEvent::TestComplete, u"Invalid Table Files Directory!"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].event, expected[i].event);
        EXPECT_EQ(seen[i].statusText, expected[i].status);
        EXPECT_EQ(seen[i].status, 0);
        EXPECT_EQ(seen[i].board, 2);
        EXPECT_EQ(seen[i].test, 5);
        EXPECT_TRUE(seen[i].boardText.empty());
        EXPECT_TRUE(seen[i].testText.empty());
    }
}

// A missing required set ends the check with its own message, shown and
// traced, after listing the sets before it; a directory without its last
// backslash gets one.
TEST_F(QuessenTest, AMissingRequiredSetIsNamedAfterTheSetsBeforeItAreListed) {
    writeSets({1, 2, 4, 5, 6});
    quessen("3.0");
    q().SetTablePath("C:\\Tab1");
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_FALSE(q().CheckTableFiles());
    ASSERT_EQ(q().TableFiles().size(), 24u);
    EXPECT_EQ(q().TableFiles().front(), "C:\\Tab1\\serc0001.tab");
    EXPECT_EQ(q().TableFiles().back(), "C:\\Tab1\\pard0002.tab");
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              u"Couldn't Find Table Files ADC2-1Mhz - file name[C:\\Tab1\\serc0003.tab]");
    EXPECT_EQ(asked[0].caption, u"Table File Error");
}

// The Quessen's chip geometry is the one "Z328,0" command with values 1 to
// 16 and the two totals, without the Tricen's constant planes; a refusal
// fails it.
TEST_F(QuessenTest, TheChipGeometryIsOneCommandAndARefusalFailsIt) {
    writeCcdLoad(chip());
    quessen("3.0");
    size_t from = persona_->commands().size();
    EXPECT_EQ(q().SendChipGeometry(), S_OK);
    EXPECT_EQ(commandsSince(from),
              (std::vector<std::string>{"Z328,0,0,16,4,1,2,3,4,0,9,10,11,12,13,14,15,16,11,19"}));
    persona_->setReply("Z328", "b");
    from = persona_->commands().size();
    EXPECT_EQ(q().SendChipGeometry(), E_FAIL);
    EXPECT_EQ(commandsSince(from).size(), 1u);
}

TEST_F(QuessenTest, AnAptHeadUploadsNothingAndADamagedFileNothingOfItself) {
    writeSets({1, 2, 3, 4, 5});
    quessen("3.0", 9);
    ASSERT_TRUE(q().CheckTableFiles());
    size_t from = persona_->commands().size();
    EXPECT_EQ(q().LoadTables(), S_OK);
    EXPECT_TRUE(commandsSince(from).empty());
    controller_.reset();

    writeTable("serc0001.tab", {"00000001"}, "FFFFFFFF");
    quessen("3.0", 3);
    ASSERT_TRUE(q().CheckTableFiles());
    from = persona_->commands().size();
    EXPECT_EQ(q().LoadTables(), E_FAIL);
    EXPECT_TRUE(commandsSince(from).empty());
}

// Numbers from the controller beyond 32 bits become the nearest 32-bit
// integer: the data size and the gain.
// A gain or temperature reply that never comes fails its command instead of
// answering the number of the reply before.
TEST_F(QuessenTest, AReadingWhoseReplyNeverComesFailsInsteadOfAnsweringTheLastOne) {
    quessen("3.0");
    const struct {
        qvStdCmdSet cmd;
        const char* word;
    } cases[] = {
        {qv_std_detector_read_gain, "Z303"},
        {qv_std_detector_read_current_temperature, "Z408"},
    };
    for (const auto& c : cases) {
        persona_->setReply(c.word, "o2\r");
        ASSERT_EQ(run(c.cmd), S_OK) << c.word;
        persona_->setReply(c.word, "o");
        EXPECT_TRUE(FAILED(run(c.cmd))) << c.word;
    }
    // A confirmed ADC choice whose row-prefix reply never comes fails too,
    // but the ADC chosen is the one in use.
    persona_->setReply("Z352", "o");
    EXPECT_TRUE(
        FAILED(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(1))}})));
    EXPECT_EQ(q().Adc(), 1);
}

TEST_F(QuessenTest, ControllerNumbersBeyondThirtyTwoBitsAreHeldToTheRange) {
    quessen("3.0");
    persona_->setReply("Z427", "o9999999999,1e10,2\r");
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    EXPECT_EQ(output(qv_pid_ccd_data_buf_size).lVal, 2147483647);
    EXPECT_EQ(output(qv_pid_ccd_total_data_points_plus1).lVal, 2147483647 / 2);
    persona_->setReply("Z563", "o-9999999999\r");
    persona_->setReply("Z303", "o-9999999999\r");
    ASSERT_EQ(run(qv_std_detector_read_gain), S_OK);
    EXPECT_EQ(output(qv_pid_gain).lVal, -2147483647 - 1);
    // A clean count beyond the range is kept at its end, not wrapped.
    persona_->setReply("Z543", "o1e10\r");
    ASSERT_EQ(run(qv_std_mcd_get_multiacq_clean_count,
                  {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(1))}}),
              S_OK);
    EXPECT_EQ(q().SmartScan().m_cleanCount1, 2147483647);
}

TEST_F(QuessenTest, ASeriesIsOneTransferHandedOutOnePerCall) {
    quessen("3.0");
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(5))}}),
        S_OK);
    defineAreas({{6, 2, 1, 1}});
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_get_data_size);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    const size_t afterRead = persona_->commands().size();
    for (int32_t k = 1; k <= 5; ++k) {
        if (k > 1) {
            results = newResults();
            ASSERT_EQ(getResult(results.get()), S_OK);
        }
        const std::u16string name = u"0001:AREA1:" + std::u16string(1, char16_t(u'0' + k));
        const auto pixels = elements(results.get(), name);
        ASSERT_EQ(pixels.size(), 12u) << k;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(pixels[y * 6 + x], CcdPersona::PixelValue(k, 1, x, y)) << k;
    }
    EXPECT_EQ(persona_->commands().size(), afterRead);  // 2 to 5 from memory
    EXPECT_EQ(q().SmartScan().m_active, 0);
    // The reference sum of acquisition 5 waits, answered without traffic.
    run(qv_std_detector_ccd_read_ref_value);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 77 + 5);
    EXPECT_EQ(persona_->commands().size(), afterRead);
    // It is handed out once: the sums are gone and the next read asks.
    EXPECT_FALSE(q().SmartScan().IsReferencePending());
    EXPECT_TRUE(q().SmartScan().m_referenceSums.empty());
    persona_->setReply("Z605", "o123\r");
    run(qv_std_detector_ccd_read_ref_value);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 123);
    EXPECT_EQ(persona_->commands().size(), afterRead + 1);
}

// A result parameter that is no interface takes nothing of the series: the
// next call with a results object still reads it and hands out acquisition 1.
TEST_F(QuessenTest, AResultParameterThatIsNoInterfaceChangesNothing) {
    quessen("3.0");
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(2))}}),
        S_OK);
    defineAreas({{6, 2, 1, 1}});
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_get_data_size);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    EXPECT_EQ(run(qv_std_detector_get_result, {{qv_pid_detector_result, Variant(int32_t(5))}}),
              S_OK);
    EXPECT_EQ(q().SmartScan().m_active, 1);
    EXPECT_EQ(q().SmartScan().m_lastAcqRead, 0);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1").size(), 12u);
    EXPECT_EQ(q().SmartScan().m_lastAcqReturned, 1);
}

// A series whose reference sums never come back fails its result instead of
// keeping the numbers of the reply before as the sums; the series ends.
TEST_F(QuessenTest, ASeriesWhoseReferenceSumsNeverComeFailsItsResult) {
    quessen("3.0");
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(2))}}),
        S_OK);
    defineAreas({{6, 2, 1, 1}});
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_get_data_size);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    persona_->setReply("Z605", "o");  // the reply never ends
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(q().SmartScan().m_active, 0);
    EXPECT_FALSE(q().SmartScan().IsReferencePending());
    EXPECT_TRUE(q().SmartScan().m_referenceSums.empty());
}

// Regression: the read size of a series, m_readSize x count, was a 32-bit
// product: 858993460 x 5 wrapped to 4 bytes, read as the whole series. A read
// size the chip cannot fill is refused before anything is read.
TEST_F(QuessenTest, AReadSizeBeyondWhatTheChipHoldsIsRefused) {
    struct Case {
        int32_t count;
        const char* points;
    } cases[] = {{5, "214748365"}, {1, "536870000"}, {1, "100000"}};
    for (const Case& c : cases) {
        quessen("3.0");
        if (c.count > 1) {
            ASSERT_EQ(run(qv_std_detector_set_multiacq_count,
                          {{qv_pid_parameter_value, Variant(c.count)}}),
                      S_OK);
        }
        defineAreas({{6, 2, 1, 1}});
        run(qv_std_detector_ready_for_acquisition);
        persona_->setReply("Z427", std::string("o1000,") + c.points + ",4\r");
        run(qv_std_detector_get_data_size);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), E_INVALIDARG) << c.points;
        EXPECT_NE(postedError().find(u"more than its chip"), std::u16string::npos) << c.points;
        int32_t objects = -1;
        results->get_DataObjectCount(&objects);
        EXPECT_EQ(objects, 0) << c.points;
        EXPECT_EQ(q().SmartScan().m_active, 0) << c.points;
        controller_.reset();
    }
}

// Regression: the set point went out in the caller's unit (-40 degrees
// Celsius as "-40") where the controller takes Kelvin; one that is no number
// went out as text. It is refused before anything is sent, with a device or
// without.
TEST_F(QuessenTest, TheSetPointGoesOutInKelvinAndEmptyWithoutADevice) {
    quessen("3.0");
    const auto setPoint = [&] {
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_temperature_set_point,
                      {{qv_pid_temperature, Variant(-40.0)}}),
                  S_OK);
        return commandsSince(from);
    };
    const auto refused = [&] {
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_temperature_set_point,
                      {{qv_pid_temperature, Variant(std::nan(""))}}),
                  E_INVALIDARG);
        EXPECT_NE(postedError().find(u"The set point is no number"), std::u16string::npos);
        return commandsSince(from).empty();
    };
    EXPECT_EQ(setPoint(), std::vector<std::string>{"Z507,0,"});
    EXPECT_TRUE(refused());
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuDegreesKelvin, 1.0}, {qvuDegreesCelcius, 1.0}};
    converter->offsets = {{qvuDegreesCelcius, 273.0}};
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeMCD);
    detector->SetConverter(converter.get());
    detector->SetDefaultUnit(qvutTemperature, qvuDegreesCelcius);
    q().AddControlledDevice(detector.get());
    EXPECT_EQ(setPoint(), std::vector<std::string>{"Z507,0,233"});
    EXPECT_TRUE(refused());
}

// An area's sub-timer goes to the controller in milliseconds and comes back
// in the caller's unit, by the detector's converter; without one nothing is
// sent and the reply is not taken in a unit it may not have.
TEST_F(QuessenTest, AreaSubTimersAreMillisecondsOnTheWireAndTheCallersUnitOutside) {
    quessen("3.0");
    const Params inSeconds = {{qv_pid_device_number, Variant(int32_t(0))},
                              {qv_pid_ccd_area_number, Variant(int32_t(2))},
                              {qv_pid_integration_time, Variant(1.5)},
                              {qv_pid_units_default, Variant(int32_t(qvuSeconds))}};
    size_t from = persona_->commands().size();
    run(qv_std_mcd_set_area_subtimer, inSeconds);
    EXPECT_NE(postedError().find(u"Converter NULL"), std::u16string::npos);
    EXPECT_TRUE(commandsSince(from).empty());
    const Params readInSeconds = {{qv_pid_device_number, Variant(int32_t(0))},
                                  {qv_pid_ccd_area_number, Variant(int32_t(2))},
                                  {qv_pid_units_default, Variant(int32_t(qvuSeconds))}};
    persona_->setReply("Z502", "o250\r");
    EXPECT_EQ(run(qv_std_mcd_get_area_subtimer, readInSeconds), E_POINTER);
    EXPECT_EQ(output(qv_pid_integration_time).vt, VT_EMPTY);

    AddTimeConvertingDetector();
    from = persona_->commands().size();
    EXPECT_EQ(run(qv_std_mcd_set_area_subtimer, inSeconds), S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z501,0,1,1500"});
    ASSERT_EQ(run(qv_std_mcd_get_area_subtimer, readInSeconds), S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_integration_time).dblVal, 0.25);
}

// A series delay or an area time that is no number is refused before
// anything goes out: they were read as 0 and sent as 0 ms.
TEST_F(QuessenTest, ADelayOrAreaTimeThatIsNoNumberIsRefusedUnsent) {
    quessen("3.0");
    AddTimeConvertingDetector();
    ASSERT_EQ(run(qv_std_detector_set_multiacq_delay,
                  {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(2))},
                   {qv_pid_detector_multiacq_delay, Variant(1.5)}}),
              S_OK);
    for (const Variant& bad : {Variant(u"soon"), Variant()}) {
        SCOPED_TRACE(bad.vt);
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_multiacq_delay,
                      {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(2))},
                       {qv_pid_detector_multiacq_delay, bad}}),
                  E_INVALIDARG);
        EXPECT_EQ(run(qv_std_mcd_set_area_subtimer,
                      {{qv_pid_ccd_area_number, Variant(int32_t(2))},
                       {qv_pid_integration_time, bad},
                       {qv_pid_units_default, Variant(int32_t(qvuSeconds))}}),
                  E_INVALIDARG);
        EXPECT_NE(postedError().find(u"The area time is no number"), std::u16string::npos);
        EXPECT_TRUE(commandsSince(from).empty());
        EXPECT_DOUBLE_EQ(q().SmartScan().m_delay2, 1.5);
    }
}

// The three-field lists (ADCs, controller-specific parameters) pass on an
// end of list of two fields, "-1,End Of List", as its token and text.
TEST_F(QuessenTest, ThreeFieldListsPassOnTheirTwoFieldEnd) {
    quessen("3.0");
    persona_->setReply("Z511", "o0,16 Bit,16 Bit ADC\r");
    persona_->setReply("Z512", "o-1,End Of List\r");
    const auto text = [&](qvParamId id) {
        std::u16string value;
        output(id).toText(&value);
        return value;
    };
    ASSERT_EQ(run(qv_std_mcd_get_first_available_adc), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 0);
    EXPECT_EQ(text(qv_pid_short_description), u"16 Bit");
    EXPECT_EQ(text(qv_pid_long_description), u"16 Bit ADC");
    ASSERT_EQ(run(qv_std_mcd_get_next_available_adc), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
    EXPECT_EQ(text(qv_pid_short_description), u"End Of List");
    persona_->setReply("Z701", "o4,Bias,12\r");
    persona_->setReply("Z702", "o-1,End\r");
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 4);
    EXPECT_EQ(text(qv_pid_short_description), u"Bias");
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 12);
    ASSERT_EQ(run(qv_std_get_next_controller_specific_parameter), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
    EXPECT_EQ(text(qv_pid_short_description), u"End");
}

// A token or a last number beyond 32 bits is held at the range's end: it is
// not wrapped into the end marker -1 (or into another entry's token).
TEST_F(QuessenTest, ATokenBeyondThirtyTwoBitsIsHeldNotReadAsTheEnd) {
    quessen("3.0");
    struct Case {
        qvStdCmdSet cmd;
        const char* word;
        const char* reply;
        qvParamId id;
        int32_t value;
    } cases[] = {
        {qv_std_detector_get_first_available_gain, "Z516", "o4294967295,Big\r",
         qv_pid_value_token, 2147483647},
        {qv_std_detector_get_next_available_gain, "Z517", "o-4294967297,Low\r",
         qv_pid_value_token, -2147483647 - 1},
        {qv_std_mcd_get_first_available_adc, "Z511", "o4294967296,16 Bit,16 Bit ADC\r",
         qv_pid_value_token, 2147483647},
        {qv_std_get_first_controller_specific_parameter, "Z701", "o4,Bias,4294967295\r",
         qv_pid_parameter_value, 2147483647},
        {qv_std_get_first_supported_input_trigger, "Z522", "o99999999999999999999,Front\r",
         qv_pid_trig_address_token, 2147483647},
    };
    for (const Case& c : cases) {
        persona_->setReply(c.word, c.reply);
        ASSERT_EQ(run(c.cmd), S_OK) << c.word;
        ASSERT_EQ(output(c.id).vt, VT_I4) << c.word;
        EXPECT_EQ(output(c.id).lVal, c.value) << c.word;
    }
}

// A token list without a comma: an enumeration gives only its text, from
// the second character on, and an empty reply nothing; a trigger
// enumeration gives token 0 with the text, empty or not.
TEST_F(QuessenTest, ATokenListWithoutACommaGivesItsTextOnly) {
    quessen("3.0");
    const auto text = [&](qvParamId id) {
        std::u16string value;
        output(id).toText(&value);
        return value;
    };
    struct Case {
        qvStdCmdSet cmd;
        const char* word;
        const char* reply;
        qvParamId tokenId, textId;
        bool hasToken;
        int32_t token;
        bool hasText;
        std::u16string text;
    } cases[] = {
        {qv_std_detector_ccd_get_first_ref_gain, "Z600", "oLow\r", qv_pid_value_token,
         qv_pid_short_description, false, 0, true, u"ow"},
        {qv_std_detector_ccd_get_next_ref_gain, "Z601", "o\r", qv_pid_value_token,
         qv_pid_short_description, false, 0, false, u""},
        {qv_std_detector_get_first_available_gain, "Z516", "o-1\r", qv_pid_value_token,
         qv_pid_short_description, false, 0, true, u"1"},
        {qv_std_get_first_supported_input_trigger, "Z522", "oFront\r",
         qv_pid_trig_address_token, qv_pid_trig_address_string, true, 0, true, u"Front"},
        {qv_std_get_next_supported_output_trigger, "Z532", "o\r", qv_pid_trig_address_token,
         qv_pid_trig_address_string, true, 0, true, u""},
        {qv_std_detector_ccd_get_first_ref_gain, "Z600", "o-1,End\r", qv_pid_value_token,
         qv_pid_short_description, true, -1, true, u"End"},
    };
    for (const Case& c : cases) {
        persona_->setReply(c.word, c.reply);
        ASSERT_EQ(run(c.cmd), S_OK) << c.word;
        EXPECT_EQ(output(c.tokenId).vt != VT_EMPTY, c.hasToken) << c.word << c.reply;
        if (c.hasToken) {
            EXPECT_EQ(output(c.tokenId).lVal, c.token) << c.word;
        }
        EXPECT_EQ(output(c.textId).vt != VT_EMPTY, c.hasText) << c.word << c.reply;
        if (c.hasText) {
            EXPECT_EQ(text(c.textId), c.text) << c.word;
        }
    }
}

TEST_F(QuessenTest, TheStreamCountFollowsWhatTheControllerAccepts) {
    quessen("3.0");
    struct Case {
        int32_t maxStream, asked, stored;
    } cases[] = {{50, 100, 50}, {1000, 7, 7}, {0, 9, 9}};
    for (const Case& c : cases) {
        persona_->setMaxStream(c.maxStream);
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(c.asked)}});
        EXPECT_EQ(q().SmartScan().m_acquisitionCount, c.stored) << c.asked;
    }
}

// The replies that carry one value or a short list, each into its
// outputs and, where the controller keeps it, its member.
TEST_F(QuessenTest, EachReplyFillsItsOutputs) {
    quessen("3.0");
    const auto text = [&](qvParamId id) {
        std::u16string value;
        output(id).toText(&value);
        return value;
    };
    persona_->setReply("Z539", "o2\r");
    ASSERT_EQ(run(qv_std_detector_get_multiacq_shutter_mode), S_OK);
    EXPECT_EQ(output(qv_pid_detector_multiacq_shutter_mode).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_detector_multiacq_shutter_mode).lVal, 2);
    EXPECT_EQ(q().SmartScan().m_shutterMode, 2);

    persona_->setReply("Z541", "o0.25\r");
    ASSERT_EQ(run(qv_std_detector_get_multiacq_delay,
                  {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(2))}}),
              S_OK);
    EXPECT_EQ(output(qv_pid_detector_multiacq_delay).vt, VT_R8);
    EXPECT_DOUBLE_EQ(output(qv_pid_detector_multiacq_delay).dblVal, 0.25);
    EXPECT_DOUBLE_EQ(q().SmartScan().m_delay2, 0.25);
    EXPECT_NE(q().SmartScan().m_delay1, 0.25);

    persona_->setReply("Z545", "o3\r");
    ASSERT_EQ(run(qv_std_mcd_get_flush_mode), S_OK);
    EXPECT_EQ(output(qv_pid_ccd_flush_mode).lVal, 3);

    persona_->setReply("Z518", "o1\r");
    ASSERT_EQ(run(qv_std_mcd_get_current_adc), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 1);

    persona_->setReply("Z552", "o1\r");
    ASSERT_EQ(run(qv_std_device_can_set_hardware_address), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_BOOL);
    EXPECT_NE(output(qv_pid_parameter_value).boolVal, 0);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 0);

    persona_->setReply("Z516", "o2,High\r");
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    EXPECT_EQ(output(qv_pid_value_token).lVal, 2);
    EXPECT_EQ(text(qv_pid_short_description), u"High");

    // The value in force first, the value last set second.
    persona_->setReply("Z704", "o3,7\r");
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(4))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_parameter_value).dblVal, 7.0);
    EXPECT_DOUBLE_EQ(output(qv_pid_parameter_last_set_value).dblVal, 3.0);

    for (const auto& [reply, ready] : {std::pair{"o0\r", true}, std::pair{"o5\r", false}}) {
        persona_->setReply("Z521", reply);
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).boolVal != 0, ready) << reply;
    }
}

// Firmware before 2.3 cannot move its hardware address: no question goes
// out and the answer is false with the end token.
TEST_F(QuessenTest, OldFirmwareCannotSetItsHardwareAddress) {
    quessen("2.2");
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_device_can_set_hardware_address), S_OK);
    EXPECT_TRUE(commandsSince(from).empty());
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_BOOL);
    EXPECT_EQ(output(qv_pid_parameter_value).boolVal, 0);
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
}

// The send step alone, command by command: the text that goes out (none
// for the rows that send nothing) and a success.
TEST_F(QuessenTest, EachCommandGoesOutAsItsWordAndArguments) {
    quessen("3.0");
    const Variant dev(int32_t(0));
    const struct {
        qvStdCmdSet cmd;
        std::vector<std::pair<qvParamId, Variant>> params;
        std::vector<std::string> sent;
    } cases[] = {
        {qv_std_mcd_define_area,
         {{qv_pid_device_number, dev},
          {qv_pid_ccd_area_number, Variant(int32_t(1))},
          {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
          {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
          {qv_pid_ccd_area_x_size, Variant(int32_t(6))},
          {qv_pid_ccd_area_y_size, Variant(int32_t(1))},
          {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
          {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}},
         {"Z326,0,0,0,0,6,1,1,1"}},
        {qv_std_disable_input_trigger,
         {{qv_pid_device_number, dev},
          {qv_pid_trig_address_token, Variant(int32_t(2))},
          {qv_pid_trig_event_token, Variant(int32_t(3))}},
         {"Z529,2,3"}},
        {qv_std_disable_all_input_triggers, {{qv_pid_device_number, dev}}, {"Z530"}},
        {qv_std_disable_output_trigger, {{qv_pid_device_number, dev}}, {}},
        {qv_std_disable_all_output_triggers, {{qv_pid_device_number, dev}}, {}},
        {qv_std_bias_set, {{qv_pid_device_number, dev}}, {}},
        {qv_std_bias_read, {{qv_pid_device_number, dev}}, {}},
        {qv_std_enable_output_trigger,
         {{qv_pid_device_number, dev},
          {qv_pid_trig_address_token, Variant(int32_t(9))},
          {qv_pid_trig_event_token, Variant(int32_t(6))},
          {qv_pid_trig_signal_token, Variant(int32_t(1))}},
         {"Z537,9,6,1"}},
        {qv_std_mcd_trigger_enable,
         {{qv_pid_device_number, dev},
          {qv_pid_trig_address_token, Variant(int32_t(0))},
          {qv_pid_trig_event_token, Variant(int32_t(0))},
          {qv_pid_trig_signal_token, Variant(int32_t(1))}},
         {"Z528,0,0,1"}},
        {qv_std_detector_set_multiacq_shutter_mode,
         {{qv_pid_device_number, dev}, {qv_pid_detector_multiacq_shutter_mode, Variant(int32_t(3))}},
         {"Z538,0,2"}},
        {qv_std_detector_set_multiacq_delay,
         {{qv_pid_device_number, dev},
          {qv_pid_detector_multiacq_delay_mode, Variant(int32_t(2))},
          {qv_pid_detector_multiacq_delay, Variant(1.5)}},
         {"Z540,0,2,1.5"}},
        {qv_std_mcd_set_multiacq_clean_count,
         {{qv_pid_device_number, dev},
          {qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(1))},
          {qv_pid_ccd_multiacq_clean_count, Variant(int32_t(4))}},
         {"Z542,0,1,4"}},
        {qv_std_detector_set_multiacq_time_interval,
         {{qv_pid_device_number, dev}, {qv_pid_parameter_value, Variant(int32_t(250))}},
         {}},
        {qv_std_mcd_set_flush_mode,
         {{qv_pid_device_number, dev}, {qv_pid_ccd_flush_mode, Variant(int32_t(2))}},
         {"Z544,0,2"}},
        {qv_std_detector_ccd_set_ref_mode,
         {{qv_pid_device_number, dev}, {qv_pid_value_token, Variant(int32_t(2))}},
         {"Z604,0,2"}},
        {qv_std_device_set_hardware_address,
         {{qv_pid_device_number, dev}, {qv_pid_parameter_value, Variant(int32_t(7))}},
         {"Z550,0,7"}},
        {qv_std_device_hardware_reboot, {{qv_pid_device_number, dev}}, {"Z551,0"}},
        {qv_std_diag_start_test,
         {{qv_pid_device_number, dev},
          {qv_pid_diag_board_token, Variant(int32_t(1))},
          {qv_pid_diag_test_token, Variant(int32_t(2))}},
         {"Z804,1,2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        auto in = kestrola::com::makeObject<CQVParameterList>();
        for (const auto& [id, value] : c.params) in->AddParameter(value, id);
        const size_t from = persona_->commands().size();
        EXPECT_EQ(q().SendCommandEx(c.cmd, in.get()), S_OK);
        EXPECT_EQ(commandsSince(from), c.sent);
    }
    EXPECT_EQ(q().SmartScan().m_shutterMode, 3);
    EXPECT_DOUBLE_EQ(q().SmartScan().m_delay2, 1.5);
    EXPECT_EQ(q().SmartScan().m_cleanCount1, 4);
    EXPECT_EQ(q().SmartScan().m_interval, 250);
}

// The rest of the command table: the device's forms, the sub-timer forms
// from firmware 2.3, the reference-gain commands from firmware 2.0, and the
// commands that the series gate holds back while a series is running.
TEST_F(QuessenTest, TheOtherCommandsGoOutByFirmwareDeviceAndSeriesGate) {
    const Variant dev(int32_t(0)), sub(int32_t(5));
    using Params = std::vector<std::pair<qvParamId, Variant>>;
    const struct {
        const char* firmware;
        bool seriesRunning;
        qvStdCmdSet cmd;
        Params params;
        std::vector<std::string> sent;
    } cases[] = {
        {"3.0", false, qv_std_init, {{qv_pid_device_number, dev}}, {"Z300,0"}},
        {"3.0", false, qv_std_detector_set_gain,
         {{qv_pid_device_number, dev}, {qv_pid_gain, Variant(int32_t(2))}}, {"Z302,0,2"}},
        {"3.0", false, qv_std_detector_read_temperature_set_point, {{qv_pid_device_number, dev}},
         {"Z508,0"}},
        {"3.0", false, qv_std_detector_status, {{qv_pid_device_number, sub}}, {"Z565,5"}},
        {"2.2", false, qv_std_detector_status, {{qv_pid_device_number, sub}}, {}},
        {"3.0", false, qv_std_detector_stop, {{qv_pid_device_number, sub}}, {"Z566,5"}},
        {"3.0", false, qv_std_detector_select_adc,
         {{qv_pid_device_number, dev}, {qv_pid_detector_adc, Variant(int32_t(1))}}, {"Z352,0,1"}},
        {"3.0", false, qv_std_detector_get_next_available_gain, {{qv_pid_device_number, dev}},
         {"Z517,0"}},
        {"3.0", false, qv_std_detector_get_first_available_gain, {{qv_pid_device_number, sub}},
         {"Z568,5"}},
        {"3.0", false, qv_std_detector_get_next_available_gain, {{qv_pid_device_number, sub}},
         {"Z569,5"}},
        {"2.2", false, qv_std_detector_get_first_available_gain, {{qv_pid_device_number, sub}}, {}},
        {"3.0", false, qv_std_i2c_read,
         {{qv_pid_device_number, dev}, {qv_pid_binary_data_length, Variant(int32_t(4))}},
         {"Z546,0,4"}},
        {"3.0", false, qv_std_i2c_write,
         {{qv_pid_device_number, dev}, {qv_pid_binary_data_length, Variant(int32_t(4))}},
         {"Z547,0,4"}},
        {"3.0", false, qv_std_mcd_define_acq_format,
         {{qv_pid_device_number, dev},
          {qv_pid_acq_format, Variant(int32_t(1))},
          {qv_pid_ccd_num_areas, Variant(int32_t(2))}},
         {"Z325,0,1,2"}},
        {"3.0", false, qv_std_diag_get_first_test,
         {{qv_pid_device_number, dev}, {qv_pid_diag_board_token, Variant(int32_t(1))}}, {"Z802,1"}},
        {"3.0", false, qv_std_diag_get_next_test,
         {{qv_pid_device_number, dev}, {qv_pid_diag_board_token, Variant(int32_t(1))}}, {"Z803,1"}},
        {"3.0", false, qv_std_detector_ccd_get_first_ref_gain, {{qv_pid_device_number, dev}},
         {"Z600,0"}},
        {"3.0", false, qv_std_detector_ccd_get_next_ref_gain, {{qv_pid_device_number, dev}},
         {"Z601,0"}},
        {"3.0", false, qv_std_detector_ccd_set_ref_gain,
         {{qv_pid_device_number, dev}, {qv_pid_gain, Variant(int32_t(2))}}, {"Z602,0,2"}},
        {"3.0", false, qv_std_detector_ccd_get_ref_gain, {{qv_pid_device_number, dev}}, {"Z603,0"}},
        {"1.9", false, qv_std_detector_ccd_get_ref_gain, {{qv_pid_device_number, dev}}, {}},
        {"1.9", false, qv_std_detector_ccd_set_ref_gain,
         {{qv_pid_device_number, dev}, {qv_pid_gain, Variant(int32_t(2))}}, {}},
        // Held back by a running series (answered without the controller).
        {"3.0", true, qv_std_detector_status, {{qv_pid_device_number, dev}}, {}},
        {"3.0", true, qv_std_detector_get_data_size, {{qv_pid_device_number, dev}}, {}},
        {"3.0", true, qv_std_detector_ready_for_acquisition, {{qv_pid_device_number, dev}}, {}},
        {"3.0", true, qv_std_mcd_define_acq_format,
         {{qv_pid_device_number, dev},
          {qv_pid_acq_format, Variant(int32_t(1))},
          {qv_pid_ccd_num_areas, Variant(int32_t(2))}},
         {}},
        {"3.0", true, qv_std_mcd_set_flush_mode,
         {{qv_pid_device_number, dev}, {qv_pid_ccd_flush_mode, Variant(int32_t(2))}}, {}},
        {"3.0", true, qv_std_disable_all_input_triggers, {{qv_pid_device_number, dev}}, {}},
        {"3.0", true, qv_std_detector_ccd_read_ref_value, {{qv_pid_device_number, dev}}, {}},
        // Not gated: asked even while a series runs.
        {"3.0", true, qv_std_detector_read_current_temperature, {{qv_pid_device_number, dev}},
         {"Z408,0"}},
    };
    std::string firmware;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << GetStdCommandName(c.cmd) << " at " << c.firmware
                                        << (c.seriesRunning ? ", series running" : ""));
        if (firmware != c.firmware) {
            controller_.reset();
            quessen(c.firmware);
            firmware = c.firmware;
        }
        CQVSmartScanState& series = q().SmartScan();
        series.m_acquisitionCount = c.seriesRunning ? 3 : 1;
        series.m_active = c.seriesRunning ? 1 : 0;
        auto in = kestrola::com::makeObject<CQVParameterList>();
        for (const auto& [id, value] : c.params) in->AddParameter(value, id);
        const size_t from = persona_->commands().size();
        EXPECT_EQ(q().SendCommandEx(c.cmd, in.get()), S_OK);
        EXPECT_EQ(commandsSince(from), c.sent);
        // The reply data after the confirmation are the reply step's: the
        // next command starts on an empty line.
        ASSERT_EQ(port_->FlushInputBuffer(), S_OK);
    }
    controller_.reset();
}

// The controller-specific parameters may take long: the send step gives the
// stream five minutes for their reply, and the reply step puts the stream's
// own time-out back.
TEST_F(QuessenTest, AControllerSpecificParameterWaitsFiveMinutesForItsReply) {
    quessen("3.0");
    const auto timeout = [&] {
        Variant value;
        EXPECT_EQ(port_->get_TimeOut(value.put()), S_OK);
        return value.ulVal;
    };
    const uint32_t own = timeout();
    ASSERT_NE(own, 300000u);
    for (const auto& [cmd, word, sent] :
         {std::tuple{qv_std_set_controller_specific_parameter, "Z703", "Z703,0,3,9"},
          std::tuple{qv_std_get_controller_specific_parameter, "Z704", "Z704,0,3"}}) {
        SCOPED_TRACE(word);
        // A setting is only confirmed; a reading brings the value in force
        // and the one last set.
        if (cmd == qv_std_get_controller_specific_parameter) persona_->setReply(word, "o3,7\r");
        freshLists({{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_value_token, Variant(int32_t(3))},
                    {qv_pid_parameter_value, Variant(int32_t(9))}});
        const size_t from = persona_->commands().size();
        ASSERT_EQ(q().SendCommandEx(cmd, in_.get()), S_OK);
        EXPECT_EQ(commandsSince(from), std::vector<std::string>{sent});
        EXPECT_EQ(timeout(), 300000u) << "while the reply is awaited";
        EXPECT_EQ(q().PostCommandEx(cmd, in_.get(), out_.get()), S_OK);
        EXPECT_EQ(timeout(), own) << "the stream's own time-out again";
    }
}

TEST_F(QuessenTest, SubTimerCommandsNeedFirmware23) {
    for (const auto& [firmware, sent] : {std::pair{"2.2", false}, std::pair{"2.3", true}}) {
        quessen(firmware);
        const size_t from = persona_->commands().size();
        EXPECT_EQ(run(qv_std_detector_set_gain, {{qv_pid_device_number, Variant(int32_t(5))},
                                                 {qv_pid_gain, Variant(int32_t(2))}}),
                  S_OK);
        const auto commands = commandsSince(from);
        EXPECT_EQ(!commands.empty() && commands.front() == "Z562,5,2", sent) << firmware;
        controller_.reset();
    }
}

// The exposure goes out in milliseconds; a time the converter cannot take
// sends nothing and keeps the shortest interval the series knew.
TEST_F(QuessenTest, AnExposureTheConverterCannotTakeSendsNothing) {
    quessen("3.0");
    AddTimeConvertingDetector();
    // The command step itself: its result is what the asynchronous path reports.
    const auto exposure = [this](qvUnits units) {
        auto in = kestrola::com::makeObject<CQVParameterList>();
        in->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
        in->AddParameter(Variant(1.5), qv_pid_integration_time);
        in->AddParameter(Variant(int32_t(units)), qv_pid_units_default);
        return q().SendCommandEx(qv_std_detector_set_exposure_time, in.get());
    };
    size_t from = persona_->commands().size();
    EXPECT_EQ(exposure(qvuSeconds), S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z301,0,1500"});

    from = persona_->commands().size();
    kestrola::com::SetErrorInfo(0, nullptr);
    EXPECT_TRUE(FAILED(exposure(qvuMinutes)));
    EXPECT_TRUE(commandsSince(from).empty());
    EXPECT_FALSE(postedError().empty());
    EXPECT_DOUBLE_EQ(q().SmartScan().m_minInterval, 1500.0);
}

// A sub-timer's exposure on a firmware before 2.3 has no converter to use:
// it fails as a missing converter does, sending nothing.
TEST_F(QuessenTest, ASubTimerExposureBefore23FailsForWantOfAConverter) {
    quessen("2.2");
    const size_t from = persona_->commands().size();
    kestrola::com::SetErrorInfo(0, nullptr);
    auto in = kestrola::com::makeObject<CQVParameterList>();
    in->AddParameter(Variant(int32_t(5)), qv_pid_device_number);
    in->AddParameter(Variant(1.0), qv_pid_integration_time);
    EXPECT_EQ(q().SendCommandEx(qv_std_detector_set_exposure_time, in.get()), E_POINTER);
    EXPECT_NE(postedError().find(u"Converter NULL"), std::u16string::npos);
    EXPECT_TRUE(commandsSince(from).empty());
}

// A sub-timer channel's data is one value: it becomes the single point of the
// first data object of the results given, with its over-range flag, and the
// three outputs.
TEST_F(QuessenTest, ASubTimerValueFillsTheFirstDataObjectOfTheResults) {
    quessen("2.3");
    // The over-range indicator counts as the integer it truncates to.
    for (const auto& [reply, over] : {std::pair{"o1234.5,1,3\r", int32_t(-1)},
                                      std::pair{"o17.25,0,2\r", int32_t(0)},
                                      std::pair{"o17.25,0.5,2\r", int32_t(0)},
                                      std::pair{"o1234.5,-1.5,3\r", int32_t(-1)}}) {
        persona_->setReply("Z567", reply);
        auto results = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
        auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
        int32_t one = 1;
        ASSERT_EQ(data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()),
                  S_OK);
        data->AppendDataPoint(Variant(-5.0));
        results->AppendDataObject(data.get(), Variant(u"sub"));
        ASSERT_EQ(run(qv_std_detector_get_data,
                      {{qv_pid_device_number, Variant(int32_t(4))},
                       {qv_pid_detector_result,
                        Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}}),
                  S_OK);
        const double expected = over ? 1234.5 : 17.25;
        Variant pointer;
        ASSERT_EQ(data->GetDataPtr(pointer.put()), S_OK);
        ASSERT_NE(pointer.byref, nullptr);
        EXPECT_DOUBLE_EQ(*static_cast<const double*>(pointer.byref), expected) << reply;
        Variant flag;
        ASSERT_EQ(data->GetPropertyValue(qvDIPDataOverrange, flag.put()), S_OK);
        ASSERT_EQ(flag.changeType(VT_I4), S_OK);
        EXPECT_EQ(flag.lVal, over) << reply;
        EXPECT_DOUBLE_EQ(output(qv_pid_binary_data).dblVal, expected);
        EXPECT_EQ(output(qv_pid_acq_over_range_status).boolVal != 0, over != 0);
        EXPECT_EQ(output(qv_pid_gain).lVal, over ? 3 : 2);
    }
}

TEST_F(QuessenTest, InitReadsTheCataloguesAndTriggersAreThenAnsweredLocally) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(q().Catalogue().size(), 2u);
    EXPECT_EQ(q().Catalogue().front().text, u"Tab1 Catalogue");
    const size_t from = persona_->commands().size();
    run(qv_std_get_first_supported_input_trigger);
    EXPECT_EQ(output(qv_pid_trig_address_token).lVal, 0);
    std::u16string name;
    output(qv_pid_trig_address_string).toText(&name);
    EXPECT_EQ(name, u"CCD In 1");
    EXPECT_TRUE(commandsSince(from).empty());
}

// The init walks each side's lines, their events and each event's signals
// with the address and event they belong to, and the catalogue then answers
// all three levels of the output side without traffic.
TEST_F(QuessenTest, TheTriggerCataloguesWalkLinesEventsAndSignals) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_init), S_OK);
    std::vector<std::string> walk;
    for (const std::string& command : commandsSince(from))
        if (command.rfind("Z52", 0) == 0 || command.rfind("Z53", 0) == 0) walk.push_back(command);
    EXPECT_EQ(walk, (std::vector<std::string>{"Z522", "Z524,0", "Z526,0,0", "Z527,0,0", "Z525,0",
                                              "Z523", "Z531", "Z533,9", "Z535,9,6", "Z536,9,6",
                                              "Z534,9", "Z532"}));
    const size_t after = persona_->commands().size();
    const auto text = [&](qvParamId id) {
        std::u16string t;
        output(id).toText(&t);
        return t;
    };
    const auto expectEntry = [&](qvParamId token, qvParamId name, int32_t value,
                                 const std::u16string& shown) {
        EXPECT_EQ(output(token).lVal, value);
        EXPECT_EQ(text(name), shown);
    };
    run(qv_std_get_first_supported_output_trigger);
    expectEntry(qv_pid_trig_address_token, qv_pid_trig_address_string, 9, u"CCD Out 1");
    run(qv_std_get_first_supported_output_trigger_event,
        {{qv_pid_trig_address_token, Variant(int32_t(9))}});
    expectEntry(qv_pid_trig_event_token, qv_pid_trig_event_string, 6, u"Scan Start");
    run(qv_std_get_first_supported_output_trigger_signal,
        {{qv_pid_trig_address_token, Variant(int32_t(9))},
         {qv_pid_trig_event_token, Variant(int32_t(6))}});
    expectEntry(qv_pid_trig_signal_token, qv_pid_trig_signal_string, 0, u"TTL High");
    EXPECT_TRUE(commandsSince(after).empty());
}

// The init ends by sending the attached CCD's target temperature as it
// stands, in Kelvin, after the trigger catalogues; a negative target, a
// detector of another type or none at all send no set point.
TEST_F(QuessenTest, InitSendsTheDetectorsTargetTemperatureLast) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    struct Case {
        const char* name;
        bool attach;
        qvDeviceType type;
        Variant target;
        std::string sent;  // empty: no "Z507"
    };
    const Case cases[] = {
        {"target 233", true, qvDevTypeMCD, Variant(int32_t(233)), "Z507,0,233"},
        {"target 0", true, qvDevTypeMCD, Variant(int32_t(0)), "Z507,0,0"},
        {"negative", true, qvDevTypeMCD, Variant(int32_t(-1)), ""},
        {"no target", true, qvDevTypeMCD, Variant(), ""},
        {"other type", true, qvDevTypeSCD, Variant(int32_t(233)), ""},
        {"no device", false, qvDevTypeMCD, Variant(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quessen("3.0");
        q().CheckTableFiles();
        kestrola::com::ComPtr<qvhardware_testing::FakeSystemDevice> detector;
        if (c.attach) {
            detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
                qvDevClassDetector, c.type);
            if (!c.target.isEmpty()) detector->config[qvDevConfigCCDTargetTemperature] = c.target;
            q().AddControlledDevice(detector.get());
        }
        const size_t from = persona_->commands().size();
        run(qv_std_init);
        const auto sent = commandsSince(from);
        std::vector<std::string> setPoints;
        for (const std::string& command : sent)
            if (command.rfind("Z507", 0) == 0) setPoints.push_back(command);
        if (c.sent.empty()) {
            EXPECT_TRUE(setPoints.empty());
        } else {
            EXPECT_EQ(setPoints, std::vector<std::string>{c.sent});
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back(), c.sent);
        }
        controller_.reset();
    }
}

// A "Z513" reply whose value is -1 is its group's only entry (no "Z514" is
// asked); a value beyond 32 bits is held to the range, not wrapped into the
// end marker.
TEST_F(QuessenTest, ACatalogueGroupEndsAtMinusOneAndLargeValuesAreHeld) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    persona_->setReply("Z513", "o-1,Only\r");
    size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(q().Catalogue().size(), 1u);
    EXPECT_EQ(q().Catalogue().front().value, -1);
    EXPECT_EQ(q().Catalogue().front().text, u"Only");
    for (const std::string& command : commandsSince(from))
        EXPECT_NE(command.rfind("Z514", 0), 0u) << command;

    persona_->setReply("Z513", "o3,4294967295,Big\r");
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(q().Catalogue().size(), 2u);
    EXPECT_EQ(q().Catalogue().front().value, 2147483647);
    EXPECT_EQ(q().Catalogue().front().text, u"Big");
}

// A controller without diagnostic boards: none are listed, and done is set.
TEST_F(QuessenTest, AControllerWithoutBoardsListsNoneAndIsDone) {
    quessen("3.0");
    persona_->setReply("Z800", "o-1,No More Boards\r");
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(q().InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    int32_t token = 0;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(q().GetFirstBoard(&token, &text), S_OK);
    EXPECT_EQ(token, -1);
    kestrola::com::SysFreeString(text);
}

// Regression: the group count of "Z515" had no bound: a controller reporting
// millions of groups was asked for every one of them during the init.
TEST_F(QuessenTest, ACatalogueGroupCountBeyondTheBoundReadsNoGroup) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    persona_->setReply("Z515", "o300\r");
    const size_t from = persona_->commands().size();
    EXPECT_EQ(run(qv_std_init), E_INVALIDARG);
    EXPECT_NE(postedError().find(u"more catalogue groups"), std::u16string::npos);
    EXPECT_TRUE(q().Catalogue().empty());
    bool triggersRead = false;
    for (const std::string& command : commandsSince(from)) {
        EXPECT_NE(command.rfind("Z513", 0), 0u) << command;
        triggersRead = triggersRead || command.rfind("Z531", 0) == 0;
    }
    EXPECT_TRUE(triggersRead);  // the rest of the init was done
}

// A controller that never ends a catalogue group (every "Z514" gives the
// same entry) is asked again only until the entry repeats: the group keeps
// its entries once, the rest of the init is done, and the init says that the
// catalogue did not end instead of asking thousands of times.
TEST_F(QuessenTest, ACatalogueGroupThatNeverEndsIsReadOnceAndSaid) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    persona_->setReply("Z515", "o2\r");
    persona_->setReply("Z513", "o1,First\r");
    persona_->setReply("Z514", "o5,Again\r");
    const size_t from = persona_->commands().size();
    EXPECT_EQ(run(qv_std_init), E_FAIL);
    EXPECT_NE(postedError().find(u"catalogue group 0 did not end"), std::u16string::npos);
    int asked = 0;
    bool triggersRead = false;
    for (const std::string& command : commandsSince(from)) {
        asked += command.rfind("Z514", 0) == 0 ? 1 : 0;
        triggersRead = triggersRead || command.rfind("Z531", 0) == 0;
    }
    EXPECT_LE(asked, 4);  // two groups, each asked until the entry repeats
    EXPECT_TRUE(triggersRead);
    ASSERT_EQ(q().Catalogue().size(), 4u);
    EXPECT_EQ(q().Catalogue()[1].value, 5);
    EXPECT_EQ(q().Catalogue()[1].text, u"Again");
    EXPECT_EQ(q().Catalogue()[3].group, 1);
}

// Trigger replies without a comma read as token 0 every time: each level of
// the trigger catalogue ends at a token it has already given, so the
// initialisation asks a few times instead of 256 at each of three levels.
TEST_F(QuessenTest, TriggerRepliesThatNeverMoveOnEndTheCatalogue) {
    writeSets({1, 2, 3, 4, 5});
    writeCcdLoad(chip());
    quessen("3.0");
    q().CheckTableFiles();
    for (const char* word : {"Z522", "Z523", "Z524", "Z525", "Z526", "Z527"})
        persona_->setReply(word, "oGarbled\r");
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_init), S_OK);
    int asked = 0;
    for (const std::string& command : commandsSince(from))
        for (const char* word : {"Z522", "Z523", "Z524", "Z525", "Z526", "Z527"})
            asked += command.rfind(word, 0) == 0 ? 1 : 0;
    EXPECT_LE(asked, 6);
    // The output catalogue, answered properly, is still read whole.
    run(qv_std_get_first_supported_output_trigger);
    EXPECT_EQ(output(qv_pid_trig_address_token).lVal, 9);
}

// A chip of a two-output kind (chip type 2 from the controller, a chip-file
// type below 150) has its row rearranged as for the Tricen series, odd
// pixels first, for either point width; a chip-file type of 150 or more is
// left alone.
TEST_F(QuessenTest, ATwoOutputChipsRowIsRearrangedOddPixelsFirst) {
    for (const auto& [width, fileType, reordered] :
         {std::tuple{2, 0, true}, std::tuple{4, 0, true}, std::tuple{2, 150, false}}) {
        PrepareSixPixelRow(width, fileType);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK) << width;
        std::vector<int32_t> sent;
        for (int32_t x = 0; x < 6; ++x) sent.push_back(CcdPersona::PixelValue(1, 1, x, 0));
        // A B C D E F becomes B D F A C E.
        std::vector<int32_t> expected = sent;
        if (reordered) expected = {sent[1], sent[3], sent[5], sent[0], sent[2], sent[4]};
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected) << width << " " << fileType;
        controller_.reset();
    }
}

// Read-out register location 3 sends each acquisition's rows last first:
// the rows come back in order, acquisition by acquisition; location 2 sends
// them in order.
TEST_F(QuessenTest, LocationThreeReversesTheRowsOfEachAcquisition) {
    for (const int32_t location : {2, 3}) {
        auto values = chip();
        values[1] = 150;                      // one output: no pixel rearrangement
        values[8] = location == 3 ? 5 : 2;  // the chip file's 5 is location 3
        writeCcdLoad(values);
        connect<CQVCCDQuessenCtrlr>("3.0");
        persona_->setQuessen(3, 2);
        persona_->setReply("Z310", "o2,6,3,0,0,0,0,0,150,300,1,100000,1,4,26,26,3,6,3,0\r");
        run(qv_std_mcd_read_chip_info);
        q().LoadCCDLoadIni();
        ASSERT_EQ(q().ChipInfo().readOutDirection, location);
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(2))}});
        defineAreas({{6, 2, 1, 1}, {6, 1, 1, 1}});
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_get_data_size);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        for (int32_t k = 1; k <= 2; ++k) {
            auto results = newResults();
            ASSERT_EQ(getResult(results.get()), S_OK) << location;
            const std::u16string n = std::u16string(1, char16_t(u'0' + k));
            const auto first = elements(results.get(), u"0001:AREA1:" + n);
            const auto second = elements(results.get(), u"0002:AREA2:" + n);
            ASSERT_EQ(first.size(), 12u);
            ASSERT_EQ(second.size(), 6u);
            // Raw rows A1r0 A1r1 A2r0; reversed A2r0 A1r1 A1r0.
            const auto raw = [k](int area, int x, int y) {
                return int32_t(CcdPersona::PixelValue(k, area, x, y));
            };
            for (int x = 0; x < 6; ++x) {
                const bool flipped = location == 3;
                EXPECT_EQ(first[x], flipped ? raw(2, x, 0) : raw(1, x, 0)) << location << k;
                EXPECT_EQ(first[6 + x], raw(1, x, 1)) << location << k;
                EXPECT_EQ(second[x], flipped ? raw(1, x, 0) : raw(2, x, 0)) << location << k;
            }
        }
        controller_.reset();
    }
}

// Points of three bytes are no width the read-out knows: the user is told
// once, the result fails with the same words and hands out nothing.
TEST_F(QuessenTest, AnUnknownPointWidthFailsWithItsOwnText) {
    PrepareSixPixelRow(3, 150);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    QVHeadlessErrorPrompt().ClearLog();
    kestrola::com::SetErrorInfo(0, nullptr);
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Unsupported Data Type");
    EXPECT_EQ(asked[0].caption, u"Error");
    EXPECT_NE(postedError().find(u"Unsupported Data Type"), std::u16string::npos);
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);
}

// A row prefix near the top of the 32-bit range (the electronics' number)
// makes a row longer than any block: the read-out fails and hands out nothing.
TEST_F(QuessenTest, ARowPrefixBeyondTheBlockFailsTheReadOut) {
    PrepareSixPixelRow(2, chip()[1]);
    q().SetRowPrefixCount(INT32_MAX - 2);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    int32_t count = -1;
    results->get_DataObjectCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(QuessenTest, ADarkStartInASeriesTakesOneAcquisitionAndKeepsTheCount) {
    quessen("3.0");
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(10))}});
    const size_t from = persona_->commands().size();
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}});
    const auto sent = commandsSince(from);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "Z520,0");  // the count in force, asked first
    EXPECT_EQ(sent[1], "Z519,0,1");
    EXPECT_EQ(sent.back(), "Z311,0,0");
    EXPECT_EQ(q().SmartScan().m_acquisitionCount, 10);
}

// A second dark pass in a series is taken and read as the first was: the
// dark results kept from the pass before are not what the new start makes.
// (They closed the gate, so the result command was held back and the read
// waited for data the controller was never asked for.)
TEST_F(QuessenTest, EachDarkPassInASeriesIsReadFromTheController) {
    quessen("3.0");
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(3))}}),
        S_OK);
    defineAreas({{6, 2, 1, 1}});
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_get_data_size);
        const size_t from = persona_->commands().size();
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}});
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        const auto sent = commandsSince(from);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "Z311,0,0"), sent.end());
        EXPECT_EQ(sent.back(), "Z315,0");
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1").size(), 12u);
        EXPECT_EQ(q().SmartScan().m_acquisitionCount, 3);
    }
}

// A light start sends the series count again and keeps what the controller
// accepted of it: a controller that can stream only 4 of 10 acquisitions
// leaves 4, so the read-out takes the series the controller streams.
TEST_F(QuessenTest, ALightStartInASeriesKeepsTheCountTheControllerAccepts) {
    quessen("3.0");
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(10))}});
    ASSERT_EQ(q().SmartScan().m_acquisitionCount, 10);
    persona_->setMaxStream(4);
    const size_t from = persona_->commands().size();
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    const auto sent = commandsSince(from);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[1], "Z519,0,10");
    EXPECT_EQ(sent.back(), "Z311,0,1");
    EXPECT_EQ(q().SmartScan().m_acquisitionCount, 4);
    EXPECT_FALSE(q().SmartScan().m_doingDark);
}

// A new count is sent after the one in force has been asked.
TEST_F(QuessenTest, ACountAsksTheCountInForceBeforeItSendsTheNewOne) {
    quessen("3.0");
    const size_t from = persona_->commands().size();
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(10))}});
    const auto sent = commandsSince(from);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "Z520,0");
    EXPECT_EQ(sent[1], "Z519,0,10");
    EXPECT_EQ(q().SmartScan().m_acquisitionCount, 10);
}

// A stop while a series streams waits for its end, no longer than its limit.
TEST_F(QuessenTest, AStopDuringASeriesEndsWithAnErrorAfterItsLimit) {
    quessen("3.0");
    q().SmartScan().m_acquisitionCount = 3;
    q().SmartScan().m_active = 1;
    q().SetStopLimit(50);
    const size_t from = persona_->commands().size();
    auto in = kestrola::com::makeObject<CQVParameterList>();
    EXPECT_EQ(q().SendCommandEx(qv_std_detector_stop, in.get()), E_FAIL);
    EXPECT_TRUE(commandsSince(from).empty());
    q().SmartScan().m_active = 0;
    EXPECT_EQ(q().SendCommandEx(qv_std_detector_stop, in.get()), S_OK);
    EXPECT_EQ(commandsSince(from), std::vector<std::string>{"Z314,0"});
}

// The stop's limit counts on the program's clock, which its waits move: a
// series that never ends is given up after the limit's time on that clock,
// not after as many half-second waits as fit into the limit in real time.
TEST_F(QuessenTest, AStopGivesUpAfterItsLimitOnTheProgramsClock) {
    quessen("3.0");
    q().SmartScan().m_acquisitionCount = 3;
    q().SmartScan().m_active = 1;
    q().SetStopLimit(2000);
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    auto in = kestrola::com::makeObject<CQVParameterList>();
    const HRESULT hr = q().SendCommandEx(qv_std_detector_stop, in.get());
    kestrola::os::installClockForTests(nullptr);
    q().SmartScan().m_active = 0;
    EXPECT_EQ(hr, E_FAIL);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed());
    EXPECT_GE(waited.count(), 2000);
    EXPECT_LE(waited.count(), 2500) << "four or five half-second waits";
}

// A series that ends while the stop waits for it needs no stop: nothing is
// sent. The clock's sleep stands in for the series' last hand-out.
TEST_F(QuessenTest, AStopWaitsForTheSeriesToEndAndSendsNothing) {
    class SeriesEndsClock final : public kestrola::os::Clock {
    public:
        explicit SeriesEndsClock(int32_t& active) : active_(active) {}
        time_point now() override { return std::chrono::steady_clock::now(); }
        bool sleepUntil(time_point, const std::atomic<bool>*) override {
            ++sleeps;
            active_ = 0;
            return true;
        }
        bool waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, time_point,
                       const std::function<bool()>& done) override {
            return done();
        }
        void interrupt() override {}
        int sleeps = 0;

    private:
        int32_t& active_;
    };
    quessen("3.0");
    q().SmartScan().m_acquisitionCount = 3;
    q().SmartScan().m_active = 1;
    SeriesEndsClock clock(q().SmartScan().m_active);
    kestrola::os::installClockForTests(&clock);
    const size_t from = persona_->commands().size();
    auto in = kestrola::com::makeObject<CQVParameterList>();
    const HRESULT hr = q().SendCommandEx(qv_std_detector_stop, in.get());
    kestrola::os::installClockForTests(nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_TRUE(commandsSince(from).empty());
}

// --- diagnostics --------------------------------------------------------------

class QuessenDiagnosticsTest : public QuessenTest {
protected:
    void SetUp() override {
        QuessenTest::SetUp();
        writeSets({1, 2, 3, 4, 5});
    }
    void listen(CQVControllerBase& controller) {
        controller.SetDiagnosticEventSink(
            [this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
                if (event != QVDiagnosticEvent::TestComplete) return;
                {
                    std::lock_guard lock(mutex_);
                    completed_.push_back({info.GetStatusToken(), info.GetStatusText()});
                }
                completedChanged_.notify_all();
            });
    }
    // Waits until `n` tests have completed; false after a minute (a hang).
    bool waitForCompletions(size_t n) {
        std::unique_lock lock(mutex_);
        return completedChanged_.wait_for(lock, std::chrono::minutes(1),
                                          [&] { return completed_.size() >= n; });
    }
    size_t completions() {
        std::lock_guard lock(mutex_);
        return completed_.size();
    }
    // Diagnostics of a "3.0" controller past one bypassed operator step (the
    // tables checked), and the tokens of the two "Config Path" choices.
    void startWithConfigPaths(int32_t* first, int32_t* second) {
        quessen("3.0");
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(q().InitializeDiagnostics(&done), S_OK);
        q().SetVariable(q().GetBypassOperatorInputToken(), Variant(true));
        persona_->setTestResult("10,Look\tCONNECT THE PROBE");
        listen(q());
        ASSERT_EQ(q().StartTest(1, 1), S_OK);
        ASSERT_TRUE(waitForCompletions(1));
        int32_t token = 0, type = 0;
        kestrola::com::BStr description;
        Variant value;
        for (HRESULT hr = q().GetFirstVariable(&token, description.put(), value.put(), &type);
             hr == S_OK && token != -1;
             hr = q().GetNextVariable(&token, description.put(), value.put(), &type)) {
            const std::u16string_view name = kestrola::com::bstrView(description.get());
            if (name == u"Config Path 1") *first = token;
            if (name == u"Config Path 2") *second = token;
        }
        ASSERT_GE(*second, 0);
    }
    // The "Config Path" choice in force.
    int32_t selectedConfigPath() {
        Variant current;
        q().GetVariable(q().ConfigPathToken(), current.put(), nullptr, nullptr);
        int32_t which = -1;
        current.toInt32(&which);
        return which;
    }
    std::mutex mutex_;
    std::condition_variable completedChanged_;
    std::vector<std::pair<int32_t, std::u16string>> completed_;
};

// Without bypass or continuous operation the operator answers in the modal
// dialog: "Redo Test" runs the same test again before anything is reported,
// "Passed" and "Failed" report the verdict with the instruction.
TEST_F(QuessenDiagnosticsTest, TheModalOperatorStepReportsTheVerdictOrRunsTheTestAgain) {
    class Operator final : public IQVErrorPrompt {
    public:
        int32_t Ask(const QVPromptRequest&) override { return IDOK; }
        int32_t AskOperator(const QVOperatorInputRequest& request) override {
            std::lock_guard lock(m_);
            asked.push_back(request.board + u"::" + request.test + u"|" + request.instruction);
            const int32_t answer = answers.empty() ? kQVVerdictFailed : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        }
        std::mutex m_;
        std::vector<int32_t> answers;
        std::vector<std::u16string> asked;
    } op;
    QVSetErrorPrompt(&op);
    quessen("3.0");
    q().InitializeDiagnostics(nullptr);
    listen(q());
    persona_->setTestResult("10,Look\t  CONNECT THE PROBE");
    const struct {
        std::vector<int32_t> answers;
        int32_t status;
        const char16_t* text;
        size_t runs;
    } kCases[] = {
        {{kQVVerdictNone, kQVVerdictPassed}, 1, u"OPERATOR PASSED\tOPERATOR INPUTCONNECT THE PROBE", 2},
        {{kQVVerdictFailed}, 0, u"OPERATOR FAILED\tOPERATOR INPUTCONNECT THE PROBE", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.status);
        {
            std::lock_guard lock(op.m_);
            op.answers = c.answers;
            op.asked.clear();
        }
        const size_t before = completions();
        const size_t from = persona_->commands().size();
        ASSERT_EQ(q().StartTest(1, 1), S_OK);
        ASSERT_TRUE(waitForCompletions(before + 1));
        {
            std::lock_guard lock(mutex_);
            ASSERT_EQ(completed_.size(), before + 1);
            EXPECT_EQ(completed_.back().first, c.status);
            EXPECT_EQ(completed_.back().second, c.text);
        }
        size_t runs = 0;
        for (const std::string& command : commandsSince(from)) runs += command == "Z804,1,1";
        EXPECT_EQ(runs, c.runs);
        std::lock_guard lock(op.m_);
        ASSERT_EQ(op.asked.size(), c.runs);
        EXPECT_EQ(op.asked[0].substr(op.asked[0].find(u'|')), u"|CONNECT THE PROBE");
    }
    controller_.reset();
    QVSetErrorPrompt(nullptr);
}

TEST_F(QuessenDiagnosticsTest, BoardsComeFromTheControllerAndAnOperatorStepCanBeBypassed) {
    quessen("3.0");
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(q().InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    int32_t token = 0;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(q().GetFirstBoard(&token, &text), S_OK);
    EXPECT_EQ(token, 1);
    kestrola::com::SysFreeString(text);
    ASSERT_EQ(q().GetNextBoard(&token, &text), S_OK);
    EXPECT_EQ(token, 2);
    kestrola::com::SysFreeString(text);

    q().SetVariable(q().GetBypassOperatorInputToken(), Variant(true));
    persona_->setTestResult("10,Look\tCONNECT THE PROBE");
    listen(q());
    ASSERT_EQ(q().StartTest(1, 1), S_OK);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(completed_[0].first, 2);
    EXPECT_EQ(completed_[0].second, u"OP Input Skipped\tOPERATOR INPUTCONNECT THE PROBE");
}

// Once the tables are checked, "Config Path" switches to the other directory
// only when its sets are complete: an incomplete one is refused and the old
// directory and value stay; a complete one is checked and uploaded.
TEST_F(QuessenDiagnosticsTest, TheConfigPathSwitchesOnlyToACompleteTableDirectory) {
    int32_t first = -1, second = -1;
    ASSERT_NO_FATAL_FAILURE(startWithConfigPaths(&first, &second));

    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(q().SetVariable(q().ConfigPathToken(), Variant(second)),
              static_cast<HRESULT>(0x8000010B));
    EXPECT_EQ(q().TablePath(), "C:\\Tab1\\");
    EXPECT_EQ(selectedConfigPath(), first);

    tables_ = kestrola::os::userDataFolder() / "Tab2";
    std::filesystem::create_directories(tables_);
    writeSets({1, 2, 3, 4, 5});
    const size_t from = persona_->commands().size();
    EXPECT_EQ(q().SetVariable(q().ConfigPathToken(), Variant(second)), S_OK);
    EXPECT_EQ(q().TablePath(), "C:\\Tab2\\");
    EXPECT_EQ(selectedConfigPath(), second);
    EXPECT_EQ(commandsSince(from).size(), 60u);
}

// Regression: a table directory that passed the check but whose upload
// failed (a damaged file) was switched to with success, the controller
// holding no complete set of either directory.
TEST_F(QuessenDiagnosticsTest, AConfigPathWhoseUploadFailsIsRefused) {
    int32_t first = -1, second = -1;
    ASSERT_NO_FATAL_FAILURE(startWithConfigPaths(&first, &second));
    tables_ = kestrola::os::userDataFolder() / "Tab2";
    std::filesystem::create_directories(tables_);
    writeSets({1, 2, 3, 4, 5});
    writeTable("serc0001.tab", {"00000001"}, "FFFFFFFF");
    EXPECT_TRUE(FAILED(q().SetVariable(q().ConfigPathToken(), Variant(second))));
    EXPECT_EQ(q().TablePath(), "C:\\Tab1\\");
    EXPECT_EQ(selectedConfigPath(), first);
    EXPECT_EQ(q().LoadTables(), S_OK);  // from the directory before
}

// In continuous operation the operator step shows the modeless dialog once;
// when continuous operation is switched off, the next step closes it. No
// operator judges these tests: each is reported skipped, none failed.
TEST_F(QuessenDiagnosticsTest, TheModelessOperatorDialogClosesWhenContinuousOperationEnds) {
    class Watcher final : public IQVErrorPrompt {
    public:
        int32_t Ask(const QVPromptRequest&) override { return IDOK; }
        void ShowOperatorInput(uint64_t id, const QVOperatorInputRequest&,
                               std::function<void(int32_t)>) override {
            std::lock_guard lock(m_);
            if (std::find(shown.begin(), shown.end(), id) == shown.end()) shown.push_back(id);
        }
        void HideOperatorInput(uint64_t id) override {
            std::lock_guard lock(m_);
            hidden.push_back(id);
        }
        std::mutex m_;
        std::vector<uint64_t> shown, hidden;
    } watcher;
    QVSetErrorPrompt(&watcher);
    quessen("3.0");
    q().InitializeDiagnostics(nullptr);
    listen(q());
    q().SetVariable(0x10001, Variant(true));  // "Continuous Operation"
    persona_->setTestResult("10,Look\tCONNECT THE PROBE");
    ASSERT_EQ(q().StartTest(1, 1), S_OK);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(completed_[0].first, 2);
    {
        std::lock_guard lock(watcher.m_);
        EXPECT_EQ(watcher.shown.size(), 1u);
        EXPECT_TRUE(watcher.hidden.empty());
    }
    ASSERT_EQ(q().StartTest(1, 1), S_OK);
    ASSERT_TRUE(waitForCompletions(2));
    q().SetVariable(0x10001, Variant(false));
    ASSERT_EQ(q().StartTest(1, 1), S_OK);
    ASSERT_TRUE(waitForCompletions(3));
    {
        std::lock_guard lock(watcher.m_);
        EXPECT_EQ(watcher.shown.size(), 1u);
        EXPECT_EQ(watcher.hidden, watcher.shown);
    }
    for (const auto& [status, text] : completed_) {
        EXPECT_EQ(status, 2);
        EXPECT_EQ(text, u"OP Input Skipped\tOPERATOR INPUTCONNECT THE PROBE");
    }
    controller_.reset();
    QVSetErrorPrompt(nullptr);
}

// A result field that is no number, or one beyond 32 bits, is reported
// as a number all the same.
TEST_F(QuessenDiagnosticsTest, AResultThatIsNoNumberIsReportedAsZero) {
    quessen("3.0");
    q().InitializeDiagnostics(nullptr);
    listen(q());
    const std::pair<const char*, int32_t> cases[] = {{"PASS,Board fine", 0},
                                                     {"99999999999,Board fine", 2147483647}};
    for (const auto& [reply, result] : cases) {
        persona_->setTestResult(reply);
        const size_t before = completions();
        ASSERT_EQ(q().StartTest(1, 1), S_OK);
        ASSERT_TRUE(waitForCompletions(before + 1)) << reply;
        std::lock_guard lock(mutex_);
        EXPECT_EQ(completed_.back().first, result) << reply;
        EXPECT_EQ(completed_.back().second, u"Board fine") << reply;
    }
}

// The worker is stuck in a test whose reply is held: the abort gives up
// after its limit; once the reply comes, the queued abort drops the queued
// second test and a test started afterwards runs.
TEST_F(QuessenDiagnosticsTest, AbortReturnsWithinItsBoundAndANewTestRuns) {
    quessen("3.0");
    q().InitializeDiagnostics(nullptr);
    listen(q());
    persona_->holdReply("Z804");
    ASSERT_EQ(q().StartTest(1, 1), S_OK);
    ASSERT_EQ(q().StartTest(1, 2), S_OK);
    ASSERT_TRUE(persona_->waitForCommand("Z804,1,1"));
    q().SetAbortLimit(50);
    EXPECT_EQ(q().Abort(), kQVAbortNotAcknowledged);
    EXPECT_EQ(completions(), 0u);
    persona_->releaseReply("Z804");
    q().SetAbortLimit(60000);  // only against a hang
    EXPECT_EQ(q().Abort(), S_OK);
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(q().StartTest(1, 2), S_OK);
    ASSERT_TRUE(waitForCompletions(2));
    // Whatever is still queued runs before the worker rests.
    ASSERT_TRUE(q().WaitForTestEnd(std::chrono::minutes(1)));
    EXPECT_EQ(completions(), 2u);
    size_t runs = 0;
    for (const std::string& c : persona_->commands()) runs += c == "Z804,1,2";
    EXPECT_EQ(runs, 1u);
}

// The controller goes while its worker waits for a held reply: the
// destructor returns once the worker has ended.
TEST_F(QuessenDiagnosticsTest, DestructionMidTestJoinsTheWorker) {
    quessen("3.0");
    q().InitializeDiagnostics(nullptr);
    persona_->holdReply("Z804");
    ASSERT_EQ(q().StartTest(1, 1), S_OK);
    ASSERT_TRUE(persona_->waitForCommand("Z804,1,1"));
    std::thread releaser([&] { persona_->releaseReply("Z804"); });
    controller_.reset();
    releaser.join();
    SUCCEED();
}

TEST_F(QuessenDiagnosticsTest, TwoControllersNeverWakeEachOther) {
    quessen("3.0");
    auto first = std::move(controller_);
    auto firstPersona = std::move(persona_);
    // The second on its own port.
    persona_ = std::make_unique<CcdPersona>("3.0");
    persona_->mapToPort(6);
    auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    ASSERT_EQ(port->Create(Variant(u"S:6,19200")), S_OK);
    qvstream stream;
    stream.SetCommInterface(port.get());
    stream.SetTimeout(Variant(int32_t(3000)));
    CQVCCDQuessenCtrlr second(stream);
    second.SetTablePath("C:\\Tab1\\");
    persona_->setQuessen(3);
    static_cast<CQVCCDQuessenCtrlr&>(*first).InitializeDiagnostics(nullptr);
    second.InitializeDiagnostics(nullptr);
    listen(*first);
    ASSERT_EQ(first->StartTest(1, 1), S_OK);
    ASSERT_TRUE(waitForCompletions(1));
    for (const std::string& c : persona_->commands()) EXPECT_NE(c.rfind("Z804", 0), 0u) << c;
    first.reset();
    persona_ = std::move(firstPersona);
}

// One board only: the enumeration through the command path ends instead of
// reading the boards again and again.
TEST_F(QuessenDiagnosticsTest, ASingleBoardIsEnumeratedWithoutReadingItAgain) {
    quessen("3.0");
    persona_->setReply("Z801", "o-1,No More Boards\r");
    ASSERT_EQ(q().InitializeDiagnostics(nullptr), S_OK);
    const size_t from = persona_->commands().size();
    ASSERT_EQ(run(qv_std_diag_get_first_board), S_OK);
    EXPECT_EQ(output(qv_pid_diag_board_token).lVal, 1);
    run(qv_std_diag_get_next_board);
    EXPECT_EQ(output(qv_pid_diag_board_token).lVal, -1);
    EXPECT_TRUE(commandsSince(from).empty());
}

}  // namespace
}  // namespace qvhardware_ccd_testing
