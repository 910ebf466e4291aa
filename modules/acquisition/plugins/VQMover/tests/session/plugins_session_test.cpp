// This plug-ins in the staged program, as a person meets them: an
// opened spectrum with the "FTIR" frame and the calibration frame in the
// Treatment tab, the FTIR buttons converting it; and, in a copy of the stage
// with the stand-in sequencer and simulated live video, the field navigator
// beside the live video taking the frame as its map. Screenshots go to the
// build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/program/tests/document_session_support.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// A transmission spectrum.
void PutSpectrum(const CVQVar& data) {
    std::vector<float> x(600), y(600);
    for (int i = 0; i < 600; ++i) {
        x[i] = 400.f + 6.f * static_cast<float>(i);
        const double band = (x[i] - 1700) / 40.0, second = (x[i] - 2900) / 60.0;
        y[i] = static_cast<float>(90 - 60 * std::exp(-band * band) - 30 * std::exp(-second * second));
    }
    PutFloats(data["Matrix"]["Axis"][1]["Values"], x);
    PutFloats(data["Matrix"]["Axis"][0]["Values"], y);
    data["Type"] = "Spectrum";
    data["Matrix"]["Axis"][0]["Unit"] = "Trans";
    data["Title"] = u"Transmission";
}

class PluginsSession : public DocumentSessionFixture {
protected:
    // The main window at 1270 x 880, where the treatment and video pages
    // show all their frames.
    bool WidenMainWindow() {
        return ResizeMainWindow(1270, 880);
    }
};

TEST_F(PluginsSession, TheTreatmentTabConvertsAnOpenedSpectrum) {
    StartDisplay("kestrola-plugins", 640);
    if (IsSkipped()) return;
    ASSERT_TRUE(StartSessionOnDocument("transmission.k6s", PutSpectrum));
    ASSERT_TRUE(WidenMainWindow());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Click(WaitForWindow(Tab("Treat"), "of the treatment tab", 60));
    WaitForWindow(TextIs("FTIR"), "of the FTIR frame");
    Unfold("FTIR");
    const ShownWindow absorbance = WaitForWindow(TextIs("Absorbance"), "of the Absorbance button");
    WaitForWindow(TextIs("Kramers-Kronig"), "of the Kramers-Kronig button");
    Shot("plugins_ftir_before");
    Click(absorbance);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Shot("plugins_ftir_absorbance");
    // The calibration frame at the end of the fitting panel.
    WaitForWindow(TextIs("Data calibration"), "of the calibration frame");
    Unfold("Data calibration");
    Shot("plugins_calibration_frame");
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "plugins_treat_windows.txt") << Probe("windows");
}

TEST_F(PluginsSession, TheFieldNavigatorStandsBesideLiveVideo) {
    StartDisplay("kestrola-plugins-acq", 640);
    if (IsSkipped()) return;
    const fs::path tree = MirrorStageWithStandIn(KESTROLA_ACQUISITION_STAND_IN);
    environment.push_back(std::string("KESTROLA_VIDEO_SYSTEM_CALLS=") + KESTROLA_FAKE_V4L2_LIBRARY);
    environment.push_back("KESTROLA_STAND_IN_LIVE_VIEW=1");
    ASSERT_TRUE(StartSessionFrom(tree, {}));
    ASSERT_TRUE(WidenMainWindow());
    WaitForWindow(TextIs("PMT scan"), "of the stand-in's status bar button", 60);
    // The field navigator's buttons stand beside the live video.
    Click(WaitForWindow(Tab("Video"), "of the video tab", 60));
    const ShownWindow update = WaitForWindow(TipHas("Update NavMap"), "of the navigator's update button", 60);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("plugins_navigator_live");
    Click(update);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Shot("plugins_navigator_map");
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "plugins_acq_windows.txt") << Probe("windows");
    // The corner button folds the navigator into a bar, whose one button
    // opens it again.
    Click(WaitForWindow(TipHas("Minimize window"), "of the navigator's corner button"));
    const ShownWindow expand =
        WaitForWindow(TipHas("Expand window"), "of the minimized navigator's button");
    EXPECT_FALSE(Find(TipHas("Update NavMap")).has_value()) << Probe("windows");
    Shot("plugins_navigator_minimized");
    Click(expand);
    WaitForWindow(TipHas("Update NavMap"), "of the restored navigator's update button");
}

// In service mode the Maintenance tab holds the acquisition corrections'
// "Acq Treatment" frame: a bad pixel added with "+" is listed with its "-".
TEST_F(PluginsSession, TheAcqTreatmentFrameListsAnAddedBadPixel) {
    StartDisplay("kestrola-plugins-service", 650);
    if (IsSkipped()) return;
    const fs::path tree = MirrorStageWithStandIn(KESTROLA_ACQUISITION_STAND_IN);
    environment.push_back("KESTROLA_STAND_IN_SERVICE_MODE=1");
    ASSERT_TRUE(StartSessionFrom(tree, {}));
    ASSERT_TRUE(WidenMainWindow());
    WaitForWindow(TextIs("PMT scan"), "of the stand-in's status bar button", 60);
    Click(WaitForWindow(Tab("Maintenance"), "of the Maintenance tab", 60));
    WaitForWindow(Both(Kind("VQFrame"), TextIs("Acq Treatment")), "of the Acq Treatment frame", 60);
    Unfold("Acq Treatment");
    const ShownWindow add = WaitForWindow(TextIs("+"), "of the add button");
    EXPECT_TRUE(Find(TextHas("Remove bad pixels")).has_value()) << Probe("windows");
    EXPECT_FALSE(Find(TextIs("-")).has_value()) << "no bad pixel yet";
    Shot("plugins_acq_treatment");
    Click(add);
    WaitForWindow(TextIs("-"), "of the added bad pixel's remove button");
    EXPECT_TRUE(Find(TextIs("1")).has_value()) << Probe("windows");
    Shot("plugins_acq_treatment_added");
}

}  // namespace
