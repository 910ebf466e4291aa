// The InGaAs array on the CCD persona: a line of signed points.

#include "hardware/QVHardware/tests/ccd/ccd_fixture.h"

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/usb_ccd/iga_controller.h"

namespace qvhardware_ccd_testing {
namespace {

class IgaTest : public CcdTest {
protected:
    CQVIGACtrlr& prepare() {
        writeCcdLoad(chip());
        auto& iga = connect<CQVIGACtrlr>("2.0");
        EXPECT_EQ(iga.LoadCCDLoadIni(), S_OK);
        defineAreas({{16, 1, 1, 1}});
        return iga;
    }
    HRESULT acquire(IQVResultsProvider* results) {
        run(qv_std_detector_ready_for_acquisition);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        run(qv_std_detector_get_data_size);
        return getResult(results);
    }
};

// A controller that names itself "CCD_TricenIR" is the InGaAs array; the
// plain "CCD_Tricen" and "CCD_Quessen" controllers keep their own classes.
TEST(IgaSelection, TheIdentityOfTheInGaAsArrayCreatesItsController) {
    QVResetControllerCatalogForTests();
    QVRegisterCCDControllers();
    qvstream stream;
    const std::string connection = "SERIAL:1";
    const QVControllerContext context{stream, 0, 0, connection, nullptr};
    const auto iga = QVCreateSerialController(context, "*CCD_TricenIR 2.0");
    EXPECT_NE(dynamic_cast<CQVIGACtrlr*>(iga.get()), nullptr);
    const auto tricen = QVCreateSerialController(context, "*CCD_Tricen 2.0");
    ASSERT_NE(dynamic_cast<CQVCCDTricenCtrlr*>(tricen.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CQVIGACtrlr*>(tricen.get()), nullptr);
    EXPECT_NE(dynamic_cast<CQVCCDQuessenCtrlr*>(QVCreateSerialController(context, "*CCD_Quessen").get()),
              nullptr);
    QVResetControllerCatalogForTests();
}

TEST_F(IgaTest, SignedPointsAreShiftedIntoTheUnsignedRangeUnlessFlagged) {
    auto& iga = prepare();
    struct Case {
        int32_t raw;
        bool signedData;
        int32_t value;
    };
    for (const Case& c : {Case{0x0000, false, 32768}, Case{0xFFFF, false, 32767},
                          Case{0x7FFF, false, 65535}, Case{0xFFFF, true, -1}}) {
        iga.SetSignedData(c.signedData);
        persona_->setConstantPoint(c.raw);
        auto results = newResults();
        ASSERT_EQ(acquire(results.get()), S_OK);
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), std::vector<int32_t>(16, c.value))
            << c.raw;
    }
}

// A series of 16x32 frames is one block longer than one delivery of the
// line: it is gathered whole, and its last frame's last point is in place.
TEST_F(IgaTest, AHardwareSeriesIsOneTransferAndLaterResultsAskNothing) {
    auto& iga = prepare();
    iga.BuildOperatingModeList();
    run(qv_std_set_operating_mode_value,
        {{qv_pid_value_token, Variant(int32_t(1))}, {qv_pid_parameter_value, Variant(true)}});
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(3))}});
    run(qv_std_detector_set_multiacq_time_interval, {{qv_pid_parameter_value, Variant(int32_t(2500))}});
    defineAreas({{16, 32, 1, 1}});
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_get_data_size);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(iga.SmartScan().m_lastAcqRead, 3);
    const size_t asked = persona_->commands().size();
    for (int32_t k = 2; k <= 3; ++k) {
        auto next = newResults();
        ASSERT_EQ(getResult(next.get()), S_OK);
        const std::u16string name = u"0001:AREA1:" + std::u16string(1, char16_t(u'0' + k));
        const auto pixels = elements(next.get(), name);
        ASSERT_EQ(pixels.size(), 16u * 32u) << k;
        EXPECT_EQ(pixels[0], (CcdPersona::PixelValue(k, 1, 0, 0) + 32768) % 65536);
        EXPECT_EQ(pixels.back(), (CcdPersona::PixelValue(k, 1, 15, 31) + 32768) % 65536);
    }
    EXPECT_EQ(persona_->commands().size(), asked);
    EXPECT_EQ(iga.SmartScan().m_active, 0);
    // The series' end clears its progress, not the user's settings: the next
    // start is a series of three again.
    EXPECT_EQ(iga.SmartScan().m_acquisitionCount, 3);
    EXPECT_EQ(iga.SmartScan().m_interval, 2500);
    EXPECT_EQ(iga.SmartScan().m_lastAcqRead, 0);
    EXPECT_EQ(iga.SmartScan().m_lastAcqReturned, 0);
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    auto again = newResults();
    ASSERT_EQ(getResult(again.get()), S_OK);
    EXPECT_EQ(iga.SmartScan().m_lastAcqRead, 3);
}

// Each row of the detector's block starts with the leading skip; two areas
// of different widths in a series of three: every area of every frame is
// read from its own place behind the areas and frames before it.
TEST_F(IgaTest, TheLeadingSkipOfEveryRowIsPassedOverInEachAreaAndFrame) {
    writeCcdLoad(chip());
    auto& iga = connect<CQVIGACtrlr>("2.0");
    persona_->setRowPrefix(4);
    ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(0))}}), S_OK);
    ASSERT_EQ(iga.LoadCCDLoadIni(), S_OK);
    iga.BuildOperatingModeList();
    run(qv_std_set_operating_mode_value,
        {{qv_pid_value_token, Variant(int32_t(1))}, {qv_pid_parameter_value, Variant(true)}});
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(3))}});
    const std::array<int32_t, 4> areas[] = {{10, 3, 1, 1}, {6, 2, 1, 1}};
    defineAreas({areas[0], areas[1]});
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_get_data_size);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    for (int32_t frame = 1; frame <= 3; ++frame) {
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK) << frame;
        for (int32_t a = 1; a <= 2; ++a) {
            const int32_t columns = areas[a - 1][0], rows = areas[a - 1][1];
            std::vector<int32_t> expected;
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x)
                    expected.push_back((CcdPersona::PixelValue(frame, a, x, y) + 32768) % 65536);
            const std::u16string name = u"000" + std::u16string(1, char16_t(u'0' + a)) + u":AREA" +
                                        std::u16string(1, char16_t(u'0' + a)) + u":" +
                                        std::u16string(1, char16_t(u'0' + frame));
            EXPECT_EQ(elements(results.get(), name), expected) << "frame " << frame << " area " << a;
        }
    }
}

// The dark pass of a series: the whole series block is read, frame 1 goes
// out and is kept; the next dark request hands the kept objects back without
// a word to the detector. The port's own time-out is back after the read.
TEST_F(IgaTest, ADarkPassIsKeptAndTheNextDarkRequestReadsNothing) {
    auto& iga = prepare();
    iga.BuildOperatingModeList();
    run(qv_std_set_operating_mode_value,
        {{qv_pid_value_token, Variant(int32_t(1))}, {qv_pid_parameter_value, Variant(true)}});
    run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(3))}});
    defineAreas({{16, 32, 1, 1}});
    run(qv_std_detector_ready_for_acquisition);
    run(qv_std_detector_get_data_size);
    run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
    ASSERT_EQ(port_->put_TimeOut(Variant(int32_t(1234))), S_OK);
    iga.SmartScan().m_doingDark = true;
    auto first = newResults();
    ASSERT_EQ(getResult(first.get()), S_OK);
    Variant timeout;
    ASSERT_EQ(port_->get_TimeOut(timeout.put()), S_OK);
    int32_t ms = 0;
    timeout.toInt32(&ms);
    EXPECT_EQ(ms, 1234) << "the read's long time-out is put back";
    const auto dark = elements(first.get(), u"0001:AREA1:1");
    ASSERT_EQ(dark.size(), 16u * 32u);
    EXPECT_EQ(dark.back(), (CcdPersona::PixelValue(1, 1, 15, 31) + 32768) % 65536);
    EXPECT_TRUE(iga.SmartScan().m_darkResults);
    EXPECT_FALSE(iga.SmartScan().m_doingDark);
    EXPECT_EQ(iga.SmartScan().m_lastAcqRead, 0) << "a dark pass is no frame of the series";

    iga.SmartScan().m_doingDark = true;
    const size_t asked = persona_->commands().size();
    auto again = newResults();
    ASSERT_EQ(getResult(again.get()), S_OK);
    EXPECT_EQ(persona_->commands().size(), asked);
    EXPECT_EQ(elements(again.get(), u"0001:AREA1:1"), dark);
    EXPECT_FALSE(iga.SmartScan().m_doingDark);
}

// Regression: (b - 1) x n + 1 of a series was a 32-bit product (a read size
// of 1431655766 in three frames came to 0 bytes), and a read size the chip
// cannot fill was read as it stood.
TEST_F(IgaTest, AReadSizeBeyondWhatTheChipHoldsIsRefused) {
    for (const auto& [count, size] : {std::pair{3, "1431655766"}, std::pair{1, "2147483000"}}) {
        auto& iga = prepare();
        iga.BuildOperatingModeList();
        run(qv_std_set_operating_mode_value,
            {{qv_pid_value_token, Variant(int32_t(1))}, {qv_pid_parameter_value, Variant(true)}});
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(count))}});
        defineAreas({{16, 1, 1, 1}});
        run(qv_std_detector_ready_for_acquisition);
        persona_->setReply("Z327", std::string("o1000,") + size + "\r");
        run(qv_std_detector_get_data_size);
        run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}});
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), E_INVALIDARG) << size;
        EXPECT_NE(postedError().find(u"more than its chip"), std::u16string::npos) << size;
        EXPECT_EQ(iga.SmartScan().m_active, 0) << size;
        controller_.reset();
    }
}

TEST_F(IgaTest, TwoGainsThenTheEnd) {
    connect<CQVIGACtrlr>("2.0");
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    std::vector<std::u16string> names;
    for (int i = 0; i < 3; ++i) {
        std::u16string name;
        output(qv_pid_short_description).toText(&name);
        names.push_back(name);
        run(qv_std_detector_get_next_available_gain);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"1x", u"3x", u"End Of List"}));
}

}  // namespace
}  // namespace qvhardware_ccd_testing
