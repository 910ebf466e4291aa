// VQLinkam's panel with three ramp rows and its configuration page through
// the real widget system under the offscreen platform.

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"
#include "sdk/vq_motor_codes.h"

namespace {

class LinkamSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQLinkam"]; }
};

TEST_F(LinkamSheet, ThePanelShowsThreeRampRows) {
    const std::filesystem::path script = modulesOnly.path() / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 3;
    for (int32_t r = 0; r < 3; ++r) {
        Params()["RampFrom"][r] = 20.0 + 10 * r;
        Params()["RampTo"][r] = 30.0 + 10 * r;
        Params()["RampActive"][r] = 1;
    }
    Frame("VQLinkam", "LinkamGUI", 0x100000);
    Frame("VQLinkam", "LinkamRamps", 0x100000);
    Load("BASIC", "VQLinkam", "AcqTab", "Linkam", 0);
    Shoot("linkam_panel.png", 460, 760);
    EXPECT_EQ(Count(VQW_KIND_FRAME), 2);
}

// The motor service's position queries, noted.
struct NotedQueries final : IVQMotorService {
    double MoveMotor(const char* motor, CVQStatus*, uint32_t flags, int32_t*, double*) override {
        std::lock_guard guard(lock);
        queries.push_back(std::string(motor) + " " + std::to_string(flags));
        return 0.0;
    }
    int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double, double) override {
        return 0;
    }
    int32_t JobCount() const override { return 0; }
    std::vector<std::string> Taken() {
        std::lock_guard guard(lock);
        return std::exchange(queries, {});
    }
    std::mutex lock;
    std::vector<std::string> queries;
};

// The "Idle" hook asks the motor service for the temperature (a position
// query that refreshes it) only while the "Linkam" frame shows.
TEST_F(LinkamSheet, TheIdleRefreshAsksOnlyWhileThePanelShows) {
    Config()["Hardware"]["Devices"]["VQLinkam"]["Emul"] = 1;
    Frame("VQLinkam", "LinkamGUI", 0x100000);
    Load("BASIC", "VQLinkam", "AcqTab", "Linkam", 0);
    Passes(4);
    NotedQueries motors;
    const VQServices kept = root->Services();
    VQServices services = kept;
    services.pMotors = &motors;
    root->SetServices(services);
    // On a worker, as the program's idle work runs.
    const auto idle = [&] {
        std::thread worker([&] { root->Host().CallHooks("Idle", 0, 0, Context(0), 0, 0, 0); });
        worker.join();
        return motors.Taken();
    };
    const HWND main = widger->Wid(0).m_hWnd;
    kestrola::ui::ShowWindow(main, SW_HIDE);
    EXPECT_TRUE(idle().empty()) << "hidden";
    kestrola::ui::ShowWindow(main, SW_SHOW);
    Passes(2);
    EXPECT_EQ(idle(), std::vector<std::string>{"Temperature " + std::to_string(VQMS_REFRESH)}) << "shown";
    EXPECT_TRUE(idle().empty()) << "at most every 5 s";
    root->SetServices(kept);
}

// The panel's controls as a person uses them: the row's number opens its
// pop-up, whose "Insert" adds a row; the unit's second radio and the pump's
// "Maximum" store their values.
TEST_F(LinkamSheet, TheRowPopupAndTheRadiosAreUsable) {
    Config()["Hardware"]["Devices"]["VQLinkam"]["Emul"] = 1;
    const std::filesystem::path script = modulesOnly.path() / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 1;
    Params()["TemperatureUnit"] = 0;
    Frame("VQLinkam", "LinkamGUI", 0x100000);
    Frame("VQLinkam", "LinkamRamps", 0x100000);
    Load("BASIC", "VQLinkam", "AcqTab", "Linkam", 0);
    Shoot("linkam_panel_used.png", 460, 760);

    const int32_t row = FindShown(VQW_KIND_LINK, u"1");
    ASSERT_GE(row, 0);
    EXPECT_LT(FindShown(VQW_KIND_BUTTON, u"Insert"), 0) << "inside the closed pop-up";
    Click(row);
    const int32_t insert = FindShown(VQW_KIND_BUTTON, u"Insert");
    ASSERT_GE(insert, 0) << "the row's pop-up is open";
    Click(insert);
    EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), 2);

    const int32_t time = FindShown(VQW_KIND_RADIO, nullptr, -1, 0, 1);  // the unit's second radio
    ASSERT_GE(time, 0);
    Click(time);
    EXPECT_EQ(static_cast<int32_t>(Params()["TemperatureUnit"]), 1);
    const int32_t maximum = FindShown(VQW_KIND_RADIO, u"Maximum");
    ASSERT_GE(maximum, 0);
    Click(maximum);
    EXPECT_EQ(static_cast<int32_t>(Params()["LN2Pump"]), 1);
}

TEST_F(LinkamSheet, TheConfigurationPage) {
    Unfold("VQLinkam", "Linkam");
    LoadAcquisitionModule("BASIC", "VQLinkam", "ConfigTree", "Linkam");
    Shoot("linkam_config_page.png", 360, 260, 1000);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 5);
}

}  // namespace
