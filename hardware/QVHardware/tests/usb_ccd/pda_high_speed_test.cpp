// The high-speed photodiode array on its FX2 board persona.

#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"

#include <tuple>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/usb_ccd/pda_high_speed_controller.h"
#include "hardware/testing/usb_ccd/pda_persona.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::HighSpeedPdaPersona;
using kestrola::hw::testing::PdaPersona;

class PdaHighSpeedTest : public UsbCcdTest {
protected:
    CQVUSBPDAHighSpeedCtrl& board(uint16_t raw = 1030, uint8_t leading = 3, uint8_t trailing = 3) {
        persona_ = std::make_unique<HighSpeedPdaPersona>(usb_, 9, raw, leading, trailing);
        auto& pda = connect<CQVUSBPDAHighSpeedCtrl>(9);
        EXPECT_EQ(run(qv_std_init), S_OK);
        return pda;
    }
    void prepare(int32_t columns, int32_t count, bool hardwareTimed = true) {
        ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_ccd_num_areas, Variant(int32_t(1))}}), S_OK);
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_size, Variant(columns)},
                                               {qv_pid_ccd_area_y_size, Variant(int32_t(1))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                        {qv_pid_parameter_value, Variant(hardwareTimed)}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(count)}}), S_OK);
        ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    }
    std::vector<int32_t> expected(int32_t spectrum, int32_t columns, int32_t leading = 3) {
        std::vector<int32_t> v;
        for (int32_t c = 0; c < columns; ++c) v.push_back(PdaPersona::Value(c + leading, spectrum));
        return v;
    }

    std::unique_ptr<HighSpeedPdaPersona> persona_;
};

TEST_F(PdaHighSpeedTest, InitTakesTheDarkPixelsAndTheBoardsOwnRecords) {
    auto& pda = board();
    EXPECT_EQ(pda.PixelCount(), 1024);
    EXPECT_EQ(pda.LeadingDark(), 3);
    EXPECT_EQ(pda.GetFirmwareVersionText(), u"HS-PDA 2.0");
    EXPECT_EQ(pda.GetSerialNumber(), u"4711");
    EXPECT_EQ(pda.BadPixels(), (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {17, 0}}));
    EXPECT_EQ(fitAsTheDetectorReads(pda.FitCoefficients()),
              (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_serial_before_pixels), 3);
    EXPECT_EQ(outputDouble(qv_pid_ccd_horizontal_pixel_spacing), 25);
}

TEST_F(PdaHighSpeedTest, ASeriesIsReadOnceAndHandedOutFrameByFrame) {
    auto& pda = board();
    prepare(1024, 3);
    EXPECT_EQ(persona_->seriesCount(), 3);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 47).size(), 1u);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{3 * 2060});
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, 1024));
    const size_t asked = persona_->board().requests().size();
    for (int32_t k = 2; k <= 3; ++k) {
        auto next = newResults();
        ASSERT_EQ(getResult(next.get()), S_OK);
        const std::u16string name = u"0001:AREA1:" + std::u16string(1, char16_t(u'0' + k));
        EXPECT_EQ(elements(next.get(), name), expected(k - 1, 1024)) << k;
        if (k == 3) break;  // the last frame ends the series
        ASSERT_EQ(run(qv_std_detector_status), S_OK);
        EXPECT_FALSE(output(qv_pid_status).boolVal);
    }
    EXPECT_EQ(persona_->board().requests().size(), asked);  // nothing asked of the board
    EXPECT_EQ(pda.SmartScan().m_active, 0);
}

// The last frame handed out ends the series but keeps its count: the next
// start is again one series of three frames read at once (the count had
// fallen back to 1, so the next start took a single frame).
TEST_F(PdaHighSpeedTest, AFinishedSeriesKeepsItsCountForTheNextStart) {
    auto& pda = board();
    prepare(1024, 3);
    for (int32_t series = 0; series < 2; ++series) {
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
        EXPECT_EQ(persona_->seriesCount(), 3) << series;
        for (int32_t k = 1; k <= 3; ++k) {
            auto results = newResults();
            ASSERT_EQ(getResult(results.get()), S_OK) << series << k;
            const std::u16string name = u"0001:AREA1:" + std::u16string(1, char16_t(u'0' + k));
            EXPECT_EQ(elements(results.get(), name), expected(3 * series + k - 1, 1024))
                << series << k;
            if (k == 1) {
                EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{3 * 2060}) << series;
            }
        }
        EXPECT_EQ(pda.SmartScan().m_active, 0) << series;
        EXPECT_EQ(pda.SmartScan().m_acquisitionCount, 3) << series;
    }
    EXPECT_EQ(persona_->board().requests(0xB0, 47).size(), 2u);
}

// This board's frames reach the areas as sent: the family's on-board sum
// divisor, which the identification reads, does not divide them.
TEST_F(PdaHighSpeedTest, FramesAreNotDividedByTheSumDivisor) {
    persona_ = std::make_unique<HighSpeedPdaPersona>(usb_, 9, 1030, 3, 3);
    persona_->setDivisor(4);
    connect<CQVUSBPDAHighSpeedCtrl>(9);
    ASSERT_EQ(run(qv_std_init), S_OK);
    prepare(1024, 1);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, 1024));
}

// The read chunk comes from the pipe's transfer limit, not its packet size:
// a pipe that reports no packet size still reads its frame whole. A read
// that reaches the chunk with no transfer granule from the board fails
// instead of looping on empty reads.
TEST_F(PdaHighSpeedTest, APipeWithoutPacketSizeReadsAndAMissingGranuleFailsTheRead) {
    persona_ = std::make_unique<HighSpeedPdaPersona>(usb_, 9, 26218, 3, 3);
    for (auto& endpoint : persona_->board().state().endpoints) endpoint.maxPacketSize = 0;
    auto& pda = connect<CQVUSBPDAHighSpeedCtrl>(9);
    ASSERT_EQ(run(qv_std_init), S_OK);
    prepare(26212, 1);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{26218 * 2});
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, 26212));

    persona_->setGranule(0);
    prepare(26212, 40);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    auto series = newResults();
    EXPECT_EQ(getResult(series.get()), E_FAIL);
    EXPECT_TRUE(pda.LastReads().empty());
    EXPECT_EQ(dataObjectCount(series.get()), 0);
}

// The exposure goes out in microseconds from the detector's unit, held at
// the 32-bit end (a plain conversion of 1e13 us was undefined).
TEST_F(PdaHighSpeedTest, TheExposureGoesOutInMicrosecondsHeldAtThirtyTwoBits) {
    board();
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuSeconds, 1e6}, {qvuMicroseconds, 1.0}};
    detector_->SetConverter(converter.get());
    detector_->SetDefaultUnit(qvutTime, qvuSeconds);
    for (const auto& [seconds, sent] : {std::pair{0.25, 250000}, std::pair{1e7, 2147483647}}) {
        ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                      {{qv_pid_integration_time, Variant(seconds)}}),
                  S_OK);
        EXPECT_EQ(persona_->exposureMicroseconds(), sent) << seconds;
    }
}

// A dark with the shutter closed before a series takes one frame (the board
// is told a count of 1, the series keeps its 3) and is kept; a dark asked
// while the series runs is that kept frame again, with no start and no read.
TEST_F(PdaHighSpeedTest, ADarkIsOneFrameKeptAndHandedOutAgainDuringTheSeries) {
    auto& pda = board();
    prepare(1024, 3);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    ASSERT_EQ(persona_->board().requests(0xB0, 47).size(), 1u);
    EXPECT_EQ(persona_->board().requests(0xB0, 47)[0].value, 0);
    EXPECT_EQ(persona_->seriesCount(), 1);
    EXPECT_EQ(pda.SmartScan().m_acquisitionCount, 3);
    EXPECT_TRUE(pda.SmartScan().m_doingDark);
    EXPECT_EQ(pda.SmartScan().m_active, 0);
    auto dark = newResults();
    ASSERT_EQ(getResult(dark.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{2060});
    EXPECT_EQ(dataObjectCount(dark.get()), 1);
    EXPECT_EQ(elements(dark.get(), u"0001:AREA1:1"), expected(0, 1024));
    EXPECT_FALSE(pda.SmartScan().m_doingDark);
    EXPECT_TRUE(pda.SmartScan().m_darkResults);

    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    EXPECT_EQ(persona_->seriesCount(), 3);
    EXPECT_EQ(pda.SmartScan().m_active, 1);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    auto again = newResults();
    ASSERT_EQ(getResult(again.get()), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 47).size(), 2u);
    EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{2060}) << "no frame was read for it";
    EXPECT_EQ(elements(again.get(), u"0001:AREA1:1"), expected(0, 1024));
    EXPECT_FALSE(pda.SmartScan().m_doingDark);
    // The series itself is read next, all three frames at once.
    auto first = newResults();
    ASSERT_EQ(getResult(first.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{3 * 2060});
    EXPECT_EQ(elements(first.get(), u"0001:AREA1:1"), expected(1, 1024));
}

TEST_F(PdaHighSpeedTest, WithoutHardwareTimingTheCountSentIsOne) {
    board();
    prepare(1024, 10, false);
    EXPECT_EQ(persona_->seriesCount(), 1);
}

// The board takes the count as a 16-bit word: a count it cannot carry is
// refused and the series set before stays, on the board and here.
TEST_F(PdaHighSpeedTest, ACountTheBoardsWordCannotCarryIsRefusedAndTheSeriesStays) {
    auto& pda = board();
    prepare(1024, 3);
    for (const int32_t count : {65536, 70000, -1, INT32_MIN}) {
        EXPECT_EQ(run(qv_std_detector_set_multiacq_count,
                      {{qv_pid_parameter_value, Variant(count)}}),
                  E_INVALIDARG)
            << count;
        EXPECT_EQ(persona_->seriesCount(), 3) << count;
        EXPECT_EQ(pda.SmartScan().m_acquisitionCount, 3) << count;
    }
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(65535)}}),
              S_OK);
    EXPECT_EQ(persona_->seriesCount(), 65535);
    EXPECT_EQ(pda.SmartScan().m_acquisitionCount, 65535);
}

TEST_F(PdaHighSpeedTest, ReadsFollowTheFrameSize) {
    auto& pda = board(150, 0, 0);  // 300 bytes: one short packet of 512
    prepare(150, 1);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), std::vector<uint32_t>{512});
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, 150, 0));
}

// A series longer than the read chunk: the chunk is read rounded down to the
// board's transfer granule, and a remainder below 512 bytes as one 512-byte
// block; the frames come out whole across the reads' seams.
TEST_F(PdaHighSpeedTest, ASeriesPastTheReadChunkIsReadInGranulesAndAShortBlock) {
    // 26218 raw points of 2 bytes, 40 frames: 2097440 bytes. The transport's
    // 4 MiB limit gives a chunk of 2097152; a granule of 3000 cuts it to
    // 2097000 and leaves 440 bytes.
    constexpr int32_t kFrames = 40, kActive = 26212;
    const uint32_t chunk = kestrola::hw::kUsbMaxTransferSize / 2 / 512 * 512;
    ASSERT_EQ(chunk, 2097152u);
    auto& pda = board(26218, 3, 3);
    persona_->setGranule(3000);
    prepare(kActive, kFrames);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), (std::vector<uint32_t>{2097000, 512}));
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, kActive));
    for (int32_t k = 2; k <= kFrames; ++k) {
        auto next = newResults();
        ASSERT_EQ(getResult(next.get()), S_OK) << k;
        if (k == kFrames) {
            EXPECT_EQ(elements(next.get(), u"0001:AREA1:40"), expected(kFrames - 1, kActive));
        }
    }
    EXPECT_EQ(pda.SmartScan().m_active, 0);
}

// The read chunk is half the pipe's transfer limit whatever its packet
// size: a pipe of 1000-byte packets still reads 2097152 bytes (at a granule
// of 512), not a chunk cut to whole packets first.
TEST_F(PdaHighSpeedTest, TheReadChunkIsHalfThePipesTransferLimit) {
    constexpr int32_t kFrames = 40, kActive = 26212;
    persona_ = std::make_unique<HighSpeedPdaPersona>(usb_, 9, 26218, 3, 3);
    persona_->board().state().endpoints[2].maxPacketSize = 1000;
    auto& pda = connect<CQVUSBPDAHighSpeedCtrl>(9);
    ASSERT_EQ(run(qv_std_init), S_OK);
    persona_->setGranule(512);
    prepare(kActive, kFrames);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(pda.LastReads(), (std::vector<uint32_t>{2097152, 512}));
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, kActive));
}

TEST_F(PdaHighSpeedTest, AResultWithoutReadyForAcquisitionFails) {
    board();
    ASSERT_EQ(run(qv_std_mcd_define_acq_format), S_OK);
    auto results = newResults();
    EXPECT_EQ(getResult(results.get()), E_FAIL);
}

TEST_F(PdaHighSpeedTest, ControllerParametersAndCoefficientTexts) {
    board();
    ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(7))}, {qv_pid_parameter_value, Variant(2.6)}}),
              S_OK);
    EXPECT_EQ(persona_->lastSetParameter(), 3);
    // Values beyond 32 bits are held at the ends (1e12 went out wrapped).
    for (const auto& [value, sent] : {std::pair{1e12, 2147483647}, std::pair{-1e12, -2147483647 - 1},
                                      std::pair{-2.5, -3}}) {
        ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                      {{qv_pid_value_token, Variant(int32_t(7))}, {qv_pid_parameter_value, Variant(value)}}),
                  S_OK);
        EXPECT_EQ(persona_->lastSetParameter(), sent) << value;
    }
    EXPECT_EQ(CQVUSBPDAHighSpeedCtrl::FitText3(1.23456e-15), "1.23456e-015");
    EXPECT_EQ(CQVUSBPDAHighSpeedCtrl::FitText3(-2.0), "-2.00000e+000");
}

// Coefficients of any number type go out as their texts, one write each; an
// element that is no number sends none of them, and more than five is no
// coefficient set.
TEST_F(PdaHighSpeedTest, FitCoefficientsGoOutAsTextsOnlyWhenEachIsANumber) {
    namespace com = kestrola::com;
    const auto floats = [] {
        com::SAFEARRAY* a = com::SafeArrayCreateVector(VT_R4, 1, 2);
        const float v[2] = {1.5f, -2.0f};
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t at = i + 1;
            com::SafeArrayPutElement(a, &at, &v[i]);
        }
        return Variant::adoptArray(a, VT_R4);
    };
    const auto integers = [] {
        com::SAFEARRAY* a = com::SafeArrayCreateVector(VT_I4, 0, 2);
        const int32_t v[2] = {3, 40};
        for (int32_t i = 0; i < 2; ++i) com::SafeArrayPutElement(a, &i, &v[i]);
        return Variant::adoptArray(a, VT_I4);
    };
    const auto withText = [] {
        com::SAFEARRAY* a = com::SafeArrayCreateVector(VT_VARIANT, 0, 2);
        Variant one(1.0), text(std::u16string(u"abc"));
        int32_t at = 0;
        com::SafeArrayPutElement(a, &at, &one);
        at = 1;
        com::SafeArrayPutElement(a, &at, &text);
        return Variant::adoptArray(a, VT_VARIANT);
    };
    const auto six = [] { return Variant::adoptArray(com::SafeArrayCreateVector(VT_R8, 0, 6), VT_R8); };
    struct Case {
        const char* what;
        Variant array;
        bool ok;
        std::vector<std::string> texts;
    };
    Case cases[] = {
        {"floats", floats(), true, {"1.50000e+000", "-2.00000e+000"}},
        {"integers", integers(), true, {"3.00000e+000", "4.00000e+001"}},
        {"a text among them", withText(), false, {}},
        {"six of them", six(), true, {}},
    };
    board();
    for (Case& c : cases) {
        persona_->board().clearLog();
        const HRESULT hr = run(qv_std_detector_ccd_set_fit_parameters, {{qv_pid_parameter_value, c.array}});
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.what;
        std::vector<std::string> sent;
        for (const auto& write : persona_->board().requests(0xB0, 10)) {
            EXPECT_EQ(write.value, sent.size()) << c.what;
            sent.emplace_back(write.data.begin(), write.data.end());
        }
        EXPECT_EQ(sent, c.texts) << c.what;
    }
}

// The controller-specific parameters as the board lays out its replies: an
// entry's token at byte 0, its value at 6 and its description from 10; a
// single parameter's value at 0 and the last value set at 4, as texts.
TEST_F(PdaHighSpeedTest, ControllerParametersAreReadFromTheirReplyFields) {
    board();
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 7);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), 120);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Gain trim");
    ASSERT_EQ(run(qv_std_get_next_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 9);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), -5);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Offset");
    ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(9))}, {qv_pid_parameter_value, Variant(41.7)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(int32_t(9))}}), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB4, 3).back().value, 9);
    EXPECT_EQ(outputText(qv_pid_parameter_value), u"-5");
    EXPECT_EQ(outputText(qv_pid_parameter_last_set_value), u"42");
}

// The exposure read back is the reply's first byte, in microseconds, given
// in the detector's unit; without a converter nothing is answered.
TEST_F(PdaHighSpeedTest, TheExposureReadBackIsItsFirstByteInTheDetectorsUnit) {
    board();
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuMilliseconds, 1e3}, {qvuMicroseconds, 1.0}};
    detector_->SetConverter(converter.get());
    detector_->SetDefaultUnit(qvutTime, qvuMilliseconds);
    ASSERT_EQ(run(qv_std_detector_set_exposure_time, {{qv_pid_integration_time, Variant(0.3)}}), S_OK);
    ASSERT_EQ(persona_->exposureMicroseconds(), 300);  // 0x012C: byte 0 is 0x2C
    ASSERT_EQ(run(qv_std_detector_get_exposure_time), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 41).size(), 1u);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 0x2C / 1e3);
    detector_->SetConverter(nullptr);
    ASSERT_EQ(run(qv_std_detector_get_exposure_time), S_OK);
    EXPECT_TRUE(output(qv_pid_parameter_value).isEmpty());
}

// Two areas of one frame: the second starts after the first's rows, each
// row framed by the dark pixels, and the trailing ones once after the area.
TEST_F(PdaHighSpeedTest, ASecondAreaStartsAfterTheFirstWithItsDarkPixels) {
    board();
    ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_ccd_num_areas, Variant(int32_t(2))}}), S_OK);
    for (const auto& [number, origin, columns] : {std::tuple{1, 1, 500}, std::tuple{2, 501, 400}})
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(number))},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(origin))},
                                               {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_size, Variant(int32_t(columns))},
                                               {qv_pid_ccd_area_y_size, Variant(int32_t(1))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected(0, 500));
    std::vector<int32_t> second;
    for (int32_t c = 0; c < 400; ++c) second.push_back(PdaPersona::Value((3 + 500 + 3) + 3 + c, 0));
    EXPECT_EQ(elements(results.get(), u"0002:AREA2:1"), second);
}

// The series count goes to the board after the count it holds was asked.
TEST_F(PdaHighSpeedTest, TheSeriesCountIsAskedBeforeItIsSent) {
    board();
    ASSERT_EQ(run(qv_std_set_operating_mode_value,
                  {{qv_pid_value_token, Variant(int32_t(1))}, {qv_pid_parameter_value, Variant(true)}}),
              S_OK);
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(4))}}), S_OK);
    std::vector<uint16_t> indexes;
    for (const auto& entry : persona_->board().requests(0xB0)) indexes.push_back(entry.index);
    EXPECT_EQ(indexes, (std::vector<uint16_t>{45, 44}));
    EXPECT_EQ(persona_->seriesCount(), 4);
}

}  // namespace
}  // namespace usb_ccd_testing
