// The CCD controllers' common base on its own: no electronics behind it.
// The series commands and their replies, the chip file's reading rules, the
// raw data divisor, the neutral family steps and the bad-pixel correction of
// an area anywhere in the chip's coordinates.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/tests/support/command_lists.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

namespace base_ccd_testing {

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

class BaseCcdTest : public kestrola::hw::testing::ScratchSettingsTest,
                    public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        qvhardware_testing::RegisterDataAndResultsClasses();
        kestrola::os::installClockForTests(&clock_);
        tables_ = kestrola::os::userDataFolder() / "Tab1";
        std::filesystem::create_directories(tables_);
        controller_ = std::make_unique<CQVBaseCCDCtrlr>(qvstream());
    }
    void TearDown() override {
        controller_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    HRESULT run(qvStdCmdSet cmd, const Params& params = {}) {
        freshLists(params);
        return qvhardware_testing::RunCommandPhases(*controller_, cmd, in_.get(), out_.get());
    }
    // The reply's qv_pid_parameter_value (a 32-bit integer), none when absent.
    std::vector<int32_t> replies() {
        const Variant value = output(qv_pid_parameter_value);
        if (value.vt == VT_EMPTY) return {};
        EXPECT_EQ(value.vt, VT_I4);
        return {value.lVal};
    }
    void writeFile(const std::string& text) {
        std::ofstream file(tables_ / "CCDLOAD.INI", std::ios::binary);
        file << text;
    }
    // A header, then values 1 to `count` as 100 + n.
    static std::string numbered(int count) {
        std::string text = "CCD LOAD FILE\n";
        for (int n = 1; n <= count; ++n) text += std::to_string(100 + n) + " ; value\n";
        return text;
    }

    kestrola::os::TestClock clock_;
    std::filesystem::path tables_;
    std::unique_ptr<CQVBaseCCDCtrlr> controller_;
};

// The series settings are stored by the send step and answered by the reply
// step, which adds its value to what the reply list already holds.
TEST_F(BaseCcdTest, SeriesSettingsAreStoredAndAnsweredAfterWhatTheReplyHolds) {
    const struct {
        qvStdCmdSet set, get;
        int32_t value;
        int32_t CQVSmartScanState::*field;
    } cases[] = {
        {qv_std_detector_set_multiacq_time_interval, qv_std_detector_get_multiacq_time_interval, 250,
         &CQVSmartScanState::m_interval},
        {qv_std_detector_set_multiacq_count, qv_std_detector_get_multiacq_count, 4,
         &CQVSmartScanState::m_acquisitionCount},
        {qv_std_detector_set_multiacq_mode, qv_std_detector_get_multiacq_mode, 2,
         &CQVSmartScanState::m_mode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        EXPECT_EQ(run(c.set, {{qv_pid_parameter_value, Variant(c.value)}}), S_OK);
        EXPECT_EQ(controller_->SmartScan().*c.field, c.value);
        // only the count answers its setting
        EXPECT_EQ(replies(), c.set == qv_std_detector_set_multiacq_count
                                 ? std::vector<int32_t>{c.value}
                                 : std::vector<int32_t>{});
        freshLists({});
        out_->AddParameter(Variant(int32_t(-9)), qv_pid_status);
        controller_->SendCommandEx(c.get, in_.get());
        EXPECT_EQ(controller_->PostCommandEx(c.get, in_.get(), out_.get()), S_OK);
        EXPECT_EQ(replies(), std::vector<int32_t>{c.value});
        EXPECT_EQ(output(qv_pid_status).lVal, -9) << "the list is not cleared";
    }
    controller_->SmartScan().m_totalTime = 77;
    EXPECT_EQ(run(qv_std_detector_get_multiacq_time_total), S_OK);
    EXPECT_EQ(replies(), std::vector<int32_t>{77});
}

// A series setting that is no number (a text, or no value) is refused before
// it is stored: it would be kept as 0 (a series of no acquisitions).
TEST_F(BaseCcdTest, ASeriesSettingThatIsNoNumberIsRefusedAndKeepsTheSetting) {
    const struct {
        qvStdCmdSet set;
        int32_t CQVSmartScanState::*field;
    } cases[] = {
        {qv_std_detector_set_multiacq_time_interval, &CQVSmartScanState::m_interval},
        {qv_std_detector_set_multiacq_time_total, &CQVSmartScanState::m_totalTime},
        {qv_std_detector_set_multiacq_count, &CQVSmartScanState::m_acquisitionCount},
        {qv_std_detector_set_multiacq_mode, &CQVSmartScanState::m_mode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        controller_->SmartScan().*c.field = 3;
        for (const bool given : {true, false}) {
            const HRESULT hr = given ? run(c.set, {{qv_pid_parameter_value, Variant(u"three")}})
                                     : run(c.set);
            EXPECT_EQ(hr, E_INVALIDARG) << (given ? "text" : "missing");
            EXPECT_EQ(controller_->SmartScan().*c.field, 3);
        }
    }
}

// The sub-timer commands do nothing here but say so; commands the base does
// not know are the controller base's (which refuses them).
TEST_F(BaseCcdTest, SubTimersAreAcceptedWithoutEffectAndUnknownCommandsGoToTheBase) {
    for (qvStdCmdSet cmd : {qv_std_mcd_set_area_subtimer, qv_std_mcd_get_area_subtimer}) {
        freshLists({});
        EXPECT_EQ(controller_->SendCommandEx(cmd, in_.get()), S_OK) << cmd;
    }
    freshLists({});
    EXPECT_EQ(controller_->SendCommandEx(qv_std_mcd_define_area, in_.get()),
              controller_->CQVControllerBase::SendCommandEx(qv_std_mcd_define_area, in_.get()));
}

// The family steps of the base are neutral: E_NOTIMPL, ready, no reordering.
TEST_F(BaseCcdTest, TheFamilyStepsAreNeutral) {
    EXPECT_EQ(controller_->LoadTables(), E_NOTIMPL);
    EXPECT_EQ(controller_->SendChipGeometry(), E_NOTIMPL);
    EXPECT_EQ(controller_->ReadTableDirectory(), E_NOTIMPL);
    EXPECT_EQ(controller_->ReadAndFillData(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(controller_->ReadAndFillResultsObject(nullptr, nullptr), E_NOTIMPL);
    int32_t code = 5;
    std::u16string message = u"kept";
    EXPECT_EQ(controller_->IsReadyForAcquisition(&code, &message), 1);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(message, u"kept");
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(controller_->ReorderRawDataBasedOnChipType(bytes, 4, 3, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(controller_->IsMultiAcquisition());
    controller_->SmartScan().m_acquisitionCount = 2;
    EXPECT_TRUE(controller_->IsMultiAcquisition());
}

// Raw data are divided as unsigned elements of their width; a divisor of 0
// or 1 leaves them; ScaleData is the 16-bit form.
TEST_F(BaseCcdTest, RawDataAreDividedAsUnsignedElements) {
    const struct {
        uint16_t divisor;
        std::vector<uint16_t> words;    // 65535, 7, 300 after ScaleData16
        std::vector<uint32_t> longs;    // 0xFFFFFFFF, 7 after ScaleData32
    } cases[] = {
        {0, {65535, 7, 300}, {0xFFFFFFFFu, 7}},
        {1, {65535, 7, 300}, {0xFFFFFFFFu, 7}},
        {3, {21845, 2, 100}, {0x55555555u, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisor);
        controller_->SetDataDivisor(c.divisor);
        std::vector<uint16_t> words{65535, 7, 300, 9};
        EXPECT_EQ(controller_->ScaleData16(reinterpret_cast<uint8_t*>(words.data()), 6), 0);
        EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 3), c.words);
        EXPECT_EQ(words[3], 9) << "past the byte count";
        std::vector<uint16_t> again{65535, 7, 300, 9};
        controller_->ScaleData(reinterpret_cast<uint8_t*>(again.data()), 6);
        EXPECT_EQ(again, words);
        std::vector<uint32_t> longs{0xFFFFFFFFu, 7, 11};
        EXPECT_EQ(controller_->ScaleData32(reinterpret_cast<uint8_t*>(longs.data()), 8), 0);
        EXPECT_EQ(std::vector<uint32_t>(longs.begin(), longs.begin() + 2), c.longs);
        EXPECT_EQ(longs[2], 11u);
    }
}

// The chip file's reading rules: blank and comment lines are skipped, the
// first other line is the header, a value is the number before its first
// blank or ";", a last line without its line end is not taken, and values
// the file does not give keep what they held. Directions 3 and 5 change
// places.
TEST_F(BaseCcdTest, TheChipFileIsReadLineByLineAfterItsHeader) {
    writeFile(numbered(20));
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(controller_->CCDLoadValues()[n], 100 + n) << n;
    EXPECT_EQ(controller_->ChipInfo().readOutDirection, 108);

    // Values 1 to 3 again, the fourth without a line end.
    writeFile("; comment\n\n  indented\nheader\n1\n2;x\n5 rest\n4");
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    const auto& values = controller_->CCDLoadValues();
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[2], 2);
    EXPECT_EQ(values[3], 5);
    EXPECT_EQ(values[4], 104) << "an unterminated last line is not taken";
    EXPECT_EQ(values[20], 120);

    for (const auto& [given, stored] : {std::pair{3, 5}, std::pair{5, 3}, std::pair{4, 4}}) {
        std::string text = "header\n";
        for (int n = 1; n <= 20; ++n) text += std::to_string(n == 8 ? given : 0) + "\n";
        writeFile(text);
        ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
        EXPECT_EQ(controller_->ChipInfo().readOutDirection, stored) << given;
        EXPECT_EQ(controller_->CCDLoadValues()[8], stored) << given;
    }
}

// With bad-pixel lines announced but none in the file the values are taken
// and the correction settings stay as they were; a table path without its
// closing backslash gets one.
TEST_F(BaseCcdTest, AnnouncedBadPixelLinesMissingKeepTheCorrectionSettings) {
    std::string text = "header\n";
    for (int n = 1; n <= 20; ++n) text += std::to_string(n == 18 ? 1 : n == 20 ? 2 : 0) + "\n";
    writeFile(text);
    controller_->SetTablePath("C:\\Tab1");
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    EXPECT_EQ(controller_->TablePath(), "C:\\Tab1\\");
    EXPECT_EQ(controller_->CCDLoadValues()[18], 1);
    EXPECT_EQ(controller_->BadPixelMode(), 0);
    writeFile(text + "4 1\n");
    ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
    EXPECT_EQ(controller_->BadPixelMode(), 1);
    EXPECT_EQ(controller_->BadPixels(), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}}));
}

// An area may lie anywhere in the integer range the client gives: a bad
// pixel inside it is replaced, one past its end is not, and the test of
// the area's end does not overflow.
// Readying an acquisition: a sub-timer device changes nothing; otherwise the
// series in progress ends, the count follows the total time and interval,
// the areas are copied to the added acquisitions, and the series settings go
// back to their defaults unless hardware timing is on and more than one
// acquisition results. A hardware-timing mode switched off ends the series.
TEST_F(BaseCcdTest, ReadyingAnAcquisitionKeepsTheSeriesOnlyUnderHardwareTiming) {
    const struct {
        const char* name;
        int32_t device;
        int modeValue;  // -1: the mode is not listed
        int32_t totalTime, interval;
        int32_t count;  // the count afterwards, 1 when reset
        bool active;    // the series still marked active
    } cases[] = {
        {"sub-timer device", 5, 1, 1000, 250, 2, true},
        {"hardware timed", 1, 1, 1000, 250, 5, false},
        {"hardware timed, one acquisition", 1, 1, 100, 250, 1, false},
        {"timing off", 1, 0, 1000, 250, 1, false},
        {"mode not listed", 1, -1, 1000, 250, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_ = std::make_unique<CQVBaseCCDCtrlr>(qvstream());
        if (c.modeValue >= 0) {
            auto mode = std::make_unique<CQVOperatingModeInfo>();
            mode->id = qvDevOpModeAcqHWTimeBased;
            mode->name = u"HW Time Based";
            mode->value = Variant(c.modeValue != 0);
            ASSERT_EQ(controller_->AppendOperatingMode(qvDevOpModeAcqHWTimeBased, std::move(mode)),
                      S_OK);
        }
        controller_->SetAreaCount(1);
        freshLists({{qv_pid_ccd_area_number, Variant(int32_t(1))},
                    {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                    {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                    {qv_pid_ccd_area_x_size, Variant(int32_t(4))},
                    {qv_pid_ccd_area_y_size, Variant(int32_t(1))},
                    {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                    {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}});
        ASSERT_EQ(controller_->DefineArea(in_.get()), S_OK);
        CQVSmartScanState& state = controller_->SmartScan();
        state.m_acquisitionCount = 2;
        state.m_totalTime = c.totalTime;
        state.m_interval = c.interval;
        state.m_active = 1;
        freshLists({{qv_pid_device_number, Variant(c.device)}});
        controller_->PrepareForAcquisition(in_.get());
        EXPECT_EQ(state.m_acquisitionCount, c.count);
        EXPECT_EQ(state.m_active != 0, c.active);
        if (c.count > 2) {
            for (int32_t i = 1; i <= c.count; ++i) {
                CQVAreaInfo* area = controller_->GetAreaInfo(1, i);
                EXPECT_EQ(area->xSize, 4) << "acquisition " << i;
                EXPECT_TRUE(area->data) << "acquisition " << i;
            }
        }
        if (c.modeValue < 0) continue;
        // Switching the hardware timing off ends the series; on keeps it.
        for (const bool on : {true, false}) {
            state.m_active = 1;
            EXPECT_EQ(run(qv_std_set_operating_mode_value,
                          {{qv_pid_value_token, Variant(int32_t(qvDevOpModeAcqHWTimeBased))},
                           {qv_pid_parameter_value, Variant(on)}}),
                      S_OK);
            EXPECT_EQ(state.m_active != 0, on) << "timing " << on;
        }
    }
}

TEST_F(BaseCcdTest, BadPixelsOfAnAreaAtTheEndOfTheRangeAreReplaced) {
    const struct {
        int32_t xOrigin, yOrigin;
        std::string pixel;
        int32_t index;  // element replaced, -1: none
    } cases[] = {
        {INT32_MAX - 3, 1, std::to_string(INT32_MAX - 1) + " 1", 2},
        {INT32_MAX - 3, 1, std::to_string(INT32_MAX) + " 1", 3},
        {1, INT32_MAX - 1, "2 " + std::to_string(INT32_MAX), 5},
        {1, INT32_MAX - 1, "5 " + std::to_string(INT32_MAX), -1},
        {1, 1, "3 2", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        controller_ = std::make_unique<CQVBaseCCDCtrlr>(qvstream());
        std::string text = "header\n";
        for (int n = 1; n <= 20; ++n)
            text += std::to_string(n == 18 ? 1 : n == 19 ? 7 : n == 20 ? 1 : 0) + "\n";
        writeFile(text + c.pixel + "\n");
        ASSERT_EQ(controller_->LoadCCDLoadIni(), S_OK);
        controller_->SetAreaCount(1);
        freshLists({{qv_pid_ccd_area_number, Variant(int32_t(1))},
                    {qv_pid_ccd_area_x_origin, Variant(c.xOrigin)},
                    {qv_pid_ccd_area_y_origin, Variant(c.yOrigin)},
                    {qv_pid_ccd_area_x_size, Variant(int32_t(4))},
                    {qv_pid_ccd_area_y_size, Variant(int32_t(2))},
                    {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                    {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}});
        ASSERT_EQ(controller_->DefineArea(in_.get()), S_OK);
        CQVAreaInfo* area = controller_->GetAreaInfo(1, 1);
        ASSERT_TRUE(area->data);
        Variant pointer;
        ASSERT_EQ(area->data->GetDataPtr(pointer.put()), S_OK);
        auto* elements = static_cast<int32_t*>(pointer.byref);
        for (int i = 0; i < 8; ++i) elements[i] = 100 + i;
        EXPECT_EQ(controller_->CorrectBadPixels(), 1);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(elements[i], i == c.index ? 7 : 100 + i) << i;
    }
}

}  // namespace base_ccd_testing
