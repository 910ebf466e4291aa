// The main window's declarations as a widget service sees them: order,
// kinds, flags, values, identity words and command keys, for the main menu,
// the right tabs, the status bar with its error list and the data column.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/basic/VQPlayer/tests/player_fixture.h"
#include "platform/os/clock.h"
#include "sdk/vq_general_call.h"

namespace {

// The record without the bound node's part, so tables can be written plainly.
std::string Plain(const std::string& line) {
    const size_t at = line.find(" @");
    return at == std::string::npos ? line : line.substr(0, at);
}

std::vector<std::string> Slice(const std::vector<std::string>& lines, int32_t from, size_t count) {
    std::vector<std::string> out;
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size() && out.size() < count;
         ++i)
        out.push_back(Plain(lines[i]));
    return out;
}

std::string W(int32_t kind, const char* text, uint32_t flags, int32_t a = 0, int32_t b = 0,
              const char* name = nullptr, const char* tip = nullptr) {
    std::string line = "W " + std::to_string(kind);
    if (text) line += std::string(" \"") + text + "\"";
    char words[96];
    std::snprintf(words, sizeof words, " f=0x%x a=%d b=%d", flags, a, b);
    line += words;
    if (name) line += std::string(" n=") + name;
    if (tip) line += std::string(" t=") + tip;
    return line;
}
const std::string kOpen = W(VQW_KIND_OPEN_GROUP, nullptr, 0);
const std::string kClose = W(VQW_KIND_CLOSE_GROUP, nullptr, 0);

std::string P(int32_t code, int32_t a, int32_t b = 0) {
    return "P " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b);
}

int32_t Balance(const std::vector<std::string>& lines) {
    int32_t depth = 0;
    for (const std::string& line : lines) {
        if (line.rfind("W 1 ", 0) == 0) ++depth;
        if (line.rfind("W 2 ", 0) == 0) --depth;
        if (depth < 0) return -1000;
    }
    return depth;
}

std::vector<std::string> Texts(const std::vector<std::string>& lines, int32_t kind) {
    std::vector<std::string> out;
    const std::string head = "W " + std::to_string(kind) + " \"";
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
            out.push_back(line.substr(head.size(), line.find('"', head.size()) - head.size()));
    return out;
}

}  // namespace

TEST_F(PlayerTest, MainMenuFollowsTheEntryPattern) {
    const auto& lines = Build("Main");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Plain(lines[0]), W(VQW_KIND_MAIN, "Kestrola 6 - Vantrel Scientific", 0));
    EXPECT_EQ(Balance(lines), 0);

    const char* config = "&CVQManager::Oper,GetParam_(VQI_PL_CONFIG),GetParam_()";
    const std::vector<std::string> menu = {
        W(VQW_KIND_CONTEXT_POPUP, nullptr, 0x101000, 1),
        kOpen,
        P(VQWP_NEXT_OPTION_WORDS, 4194304),
        P(VQWP_NEXT_OPTION_WORDS, 0x800000),
        W(VQW_KIND_CHECK_ENTRY, "Configuration", 0x100, 1),
        CommandLine(config, 36, 0),
        kOpen,
        IdLine(320),
        W(VQW_KIND_GRID, nullptr, 1073741826, 100),
        kOpen,
        W(VQW_KIND_CHECK, nullptr, 0x200100, 1),
        CommandLine(config, 36, 0),
        W(VQW_KIND_SEPARATOR, nullptr, 2),
        kClose,
        W(VQW_KIND_LABEL, "Configuration", 0x10000),
        kClose,
        P(VQWP_NEXT_OPTION_WORDS, 4194304),
        P(VQWP_NEXT_OPTION_WORDS, 0x800000),
        W(VQW_KIND_CHECK_ENTRY, "Service mode", 0x100, 2),
        KeyOnlyLine(),
        kOpen,
        IdLine(321),
        W(VQW_KIND_GRID, nullptr, 1073741826, 100),
        kOpen,
        W(VQW_KIND_CHECK, nullptr, 0x200100, 2),
        KeyOnlyLine(),
        W(VQW_KIND_SEPARATOR, nullptr, 2),
        kClose,
        W(VQW_KIND_LABEL, "Service mode", 0x10000),
        kClose,
        W(VQW_KIND_MENU_ENTRY, "Password", 0),
        KeyOnlyLine(),
        kOpen,
        IdLine(324),
        W(VQW_KIND_GRID, nullptr, 1073741826, 100),
        kOpen,
        W(VQW_KIND_LABEL, nullptr, 0x200000),
        W(VQW_KIND_SEPARATOR, nullptr, 2),
        kClose,
        W(VQW_KIND_LABEL, "Password", 0x10000),
        IdLine(326),
        W(VQW_KIND_GRID, nullptr, 1073741825, 100),
        kOpen,
        P(VQWP_NEXT_OPTIONS, 0x20),
        // Committed on Enter (0x2000): one check per typed text.
        W(VQW_KIND_EDIT, nullptr, 0x8000000 | 0x2000, 7),
        KeyOnlyLine(),
        P(VQWP_SIZE, 7),
        kClose,
        kClose,
        W(VQW_KIND_SEPARATOR, nullptr, 1),
        W(VQW_KIND_MENU_ENTRY, "Float active tab", 0),
        CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_FLY),GetParam_(m_IndexFly)", 39, -1),
    };
    EXPECT_EQ(Slice(lines, Recorder().Find("W 20 "), menu.size()), menu);
    // The entries bind the menu's mode word with their masks.
    const int32_t entry = Recorder().Find("W 39 \"Configuration\"");
    ASSERT_GE(entry, 0);
    char node[32];
    std::snprintf(node, sizeof node, "@2:0x%x", GetHash("Modules"));
    EXPECT_NE(lines[entry].find(node), std::string::npos) << lines[entry];
}

TEST_F(PlayerTest, AdministratorRightsEnableTheModeEntries) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x4000, 0, nullptr, nullptr, nullptr, nullptr);
    const auto& lines = Build("Main");
    EXPECT_EQ(Plain(lines[Recorder().Find("W 39 \"Configuration\"")]),
              W(VQW_KIND_CHECK_ENTRY, "Configuration", 0, 1));
    EXPECT_EQ(Recorder().Find("W 28 \"Password\""), -1);  // no password field with the rights
}

TEST_F(PlayerTest, RightTabsFollowTheModuleWord) {
    struct Case {
        int32_t modules;
        uint32_t skinMode;
        bool noAcquisition;
        std::vector<std::string> tabs;
    };
    const std::vector<Case> cases = {
        {0, 0, false, {"File", "Acq", "Info", "Treat", "Map", "View", "Analysis", "Maintenance"}},
        // The first tab is never hidden together with the next five.
        {0x3f0, 0, false, {"File", "Analysis", "Maintenance"}},
        {0,
         0x200000,
         false,
         {"Browser", "Acquisition", "Info", "Treatment", "Analysis", "Display", "Maintenance"}},
        {0x80, 0, true, {"File", "Info", "Map", "View", "Analysis"}},
    };
    for (const Case& c : cases) {
        Data()["Info"]["Modules"] = c.modules;
        Config()["Setup"]["Custom"]["SkinMode"][0] = static_cast<int32_t>(c.skinMode);
        root.RootCall(VQR_APP_FLAGS, gui, c.noAcquisition ? 0x400 : 0, c.noAcquisition ? 0 : 0x400,
                      nullptr, nullptr, nullptr, nullptr);
        std::vector<std::string> tabs;
        const auto& lines = Build("Main");
        EXPECT_EQ(Balance(lines), 0);
        for (int32_t at = Recorder().Find(IdLine(589)); at >= 0;
             at = Recorder().Find(IdLine(589), static_cast<size_t>(at) + 1)) {
            const std::string& tab = lines[static_cast<size_t>(at) + 1];
            tabs.push_back(tab.substr(5, tab.find('"', 5) - 5));
        }
        EXPECT_EQ(tabs, c.tabs) << "modules 0x" << std::hex << c.modules;
        // Each tab's panel is the place of its hooks, named by the hook.
        EXPECT_EQ(Recorder().Count(IdLine(597)), static_cast<int32_t>(c.tabs.size()));
    }
}

// The right panel follows the skin's mode word: bit 0x100 puts the switch in
// the "Curve" row, bit 0x400 marks the panel's rows (0x1000000); the tab
// strip's window style follows "MultiLines" (several lines unless bit 0,
// tabs of equal width with bit 1), and the Acq tab is marked busy while the
// core's state word has bit 1 and not bit 2.
TEST_F(PlayerTest, TheRightPanelFollowsTheSkinTheLineModeAndTheBusyState) {
    uint32_t state = 0;
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        r = static_cast<int32_t>(state);
        return true;
    });
    const struct {
        uint32_t skinMode;
        int32_t multiLines;
        uint32_t state;
        uint32_t style;  // of the tab strip; 0: none asked
        uint32_t busy;
    } cases[] = {
        {0, 0, 0, 0x200, 0},
        {0x100 | 0x400, 3, 2, 0x400, 0x100},
        {0, 1, 2 | 4, 0, 0},
        {0x400, 2, 2, 0x600, 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skin 0x" << std::hex << c.skinMode << ", lines "
                                        << c.multiLines << ", state " << c.state);
        Config()["Setup"]["Custom"]["SkinMode"][0] = static_cast<int32_t>(c.skinMode);
        Params()["MultiLines"] = c.multiLines;
        state = c.state;
        const auto& lines = Build("Main");
        EXPECT_EQ(Balance(lines), 0);
        const uint32_t R = (c.skinMode & 0x400) ? 0x1000000 : 0;
        if (c.skinMode & 0x100) {
            const int32_t row = Recorder().Find(IdLine(488));
            ASSERT_GE(row, 0);
            EXPECT_EQ(Plain(lines[static_cast<size_t>(row) + 1]),
                      W(VQW_KIND_GRID, nullptr, 1073741826, 1, 0, "Curve"));
            EXPECT_GE(Recorder().Find(W(VQW_KIND_IMAGE, nullptr, 0x10007, 0, 0, "Curve")), row);
            EXPECT_GE(Recorder().Find(W(VQW_KIND_IMAGE, nullptr, 0x8480003, 0, 0, "SmRight", "Hide right tabs")),
                      row);
            EXPECT_EQ(Recorder().Find(IdLine(499)), -1);
        } else {
            const int32_t row = Recorder().Find(IdLine(499));
            ASSERT_GE(row, 0);
            EXPECT_EQ(Plain(lines[static_cast<size_t>(row) + 1]), W(VQW_KIND_GRID, nullptr, 2, 1));
            EXPECT_GE(Recorder().Find(W(VQW_KIND_IMAGE, nullptr, 0x80000, 0, 0, "SmRight", "Hide right tabs")),
                      row);
            EXPECT_EQ(Recorder().Find(IdLine(488)), -1);
        }
        const int32_t panel = Recorder().Find(IdLine(561));
        ASSERT_GE(panel, 0);
        EXPECT_EQ(Plain(lines[static_cast<size_t>(panel) + 1]), W(VQW_KIND_GRID, nullptr, R | 3, 1));
        const int32_t strip = Recorder().Find("W 17 ", static_cast<size_t>(panel));
        ASSERT_GT(strip, panel + 1);
        EXPECT_EQ(Plain(lines[static_cast<size_t>(strip)]), W(VQW_KIND_TAB, nullptr, R | 0x203));
        const std::string before = lines[static_cast<size_t>(strip) - 1];
        if (c.style)
            EXPECT_EQ(before, P(VQWP_NEXT_OPTIONS, static_cast<int32_t>(c.style)));
        else
            EXPECT_TRUE(before == P(VQWP_NEXT_OPTIONS, 0) || before.rfind("P 2 ", 0) != 0)
                << "no window style but " << before;
        EXPECT_GE(Recorder().Find(W(VQW_KIND_GRID, "Acq", R | 0x100003 | c.busy, 1)), strip);
        EXPECT_GE(Recorder().Find(W(VQW_KIND_GRID, "Info", R | 0x100003, 1)), strip) << "only Acq is busy";
    }
}

TEST_F(PlayerTest, HiddenRightPanelDeclaresNoTabRow) {
    Own("Widgets")["HideTabs"] = 1;
    const auto& lines = Build("Main");
    EXPECT_EQ(Balance(lines), 0);
    EXPECT_EQ(Recorder().Find(IdLine(509)), -1);
    const int32_t button = Recorder().Find("W 22 f=0x80000 a=0 b=0 n=SmLeft");
    ASSERT_GE(button, 0);
    EXPECT_EQ(lines[static_cast<size_t>(button) + 1],
              CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_OPEN_CLOSE),GetParam_()", 0, 0));
}

TEST_F(PlayerTest, ErrorListHoldsOneEntryPerLine) {
    {
        const auto& lines = Build("Main");
        EXPECT_GE(Recorder().Find("W 22 f=0x80000 a=0 b=0 n=Val t=No error and warning"), 0);
        EXPECT_EQ(Recorder().Find("W 35 "), -1);
        (void)lines;
    }
    for (int i = 0; i < 150; ++i) AddError("short", ("full line " + std::to_string(i)).c_str());
    Data()["Info"]["Temp"]["ErrType"] = 1;
    const auto& lines = Build("Main");
    EXPECT_EQ(Balance(lines), 0);
    const int32_t button = Recorder().Find("W 22 f=0x80000 a=0 b=0 n=Err t=Error and warning list");
    ASSERT_GE(button, 0);
    const int32_t list = Recorder().Find("W 35 ", static_cast<size_t>(button));
    ASSERT_GE(list, 0);
    EXPECT_EQ(Slice(lines, list + 1, 3),
              (std::vector<std::string>{KeyOnlyLine(), P(VQWP_SIZE, 24, 10), kOpen}));
    int32_t entries = 0;
    for (size_t i = static_cast<size_t>(list) + 4; i < lines.size() && lines[i] != kClose; ++i)
        entries += lines[i].rfind("W 28 \"full line ", 0) == 0;
    EXPECT_EQ(entries, 150);
    const std::vector<std::string> buttons = Texts(lines, VQW_KIND_BUTTON);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Copy", "Copy All", "Clear"}));
    const int32_t copyAll = Recorder().Find("W 4 \"Copy All\"");
    EXPECT_EQ(lines[static_cast<size_t>(copyAll) + 1],
              CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_COPY_ERROR),GetParam_(1)", 7, 1));
}

TEST_F(PlayerTest, ErrorCommandsClearTheListAndSwitchItsWindow) {
    AddError("a", "first");
    AddError("b", "second");
    Build("Main");
    EXPECT_EQ(Press("W 22 f=0x0 a=0 b=0 n=Extend"), 0);
    Build("Main");
    EXPECT_GE(Recorder().Find("W 42 \"Errors and Warnings\" f=0x800003 a=1"), 0);
    EXPECT_EQ(Recorder().Find("W 19 f=0x1000 a=1"), -1);
    EXPECT_EQ(Run(8), 0);  // clear
    EXPECT_EQ(Data()["Info"]["Temp"]["Error"].GetSize(), 0);
    EXPECT_EQ(Data()["Info"]["Temp"]["ErrFull"].GetSize(), 0);
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 35 "), -1);
}

TEST_F(PlayerTest, AreasOfTheFixedTabsAreSetUpOnce) {
    Build("Main");
    const CVQVar spectrum = Data()["Areas"]["Spectrum"];
    EXPECT_EQ(static_cast<int32_t>(spectrum["Type"]), static_cast<int32_t>(GetHash("Spectrum")));
    EXPECT_EQ(static_cast<int32_t>(spectrum["Style"]), 0x10000);
    EXPECT_EQ(static_cast<int32_t>(spectrum["ActTool"]), static_cast<int32_t>(GetHash("Line")));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Spectrum"]["ActIndex"]), 4);
    const CVQVar video = Data()["Areas"]["Video"];
    EXPECT_EQ(static_cast<int32_t>(video["Style"]), 0xa800001);
    EXPECT_EQ(static_cast<int32_t>(video["CursorTool"]), static_cast<int32_t>(GetHash("Point")));
    spectrum["Style"] = 0x1;
    Build("Main");
    EXPECT_EQ(static_cast<int32_t>(spectrum["Style"]), 0x1);  // the user's style stays
}

TEST_F(PlayerTest, InstrumentModeLeavesEmptyVideoAndMapTabsOut) {
    // Position of the motor "Instrument" is 0 without an instrument.
    Config()["Hardware"]["Devices"][0]["CommonMode"] = 0x200;
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 6 \"Video\""), -1);
    EXPECT_EQ(Recorder().Find("W 6 \"Maps\""), -1);
    Data()["Areas"]["Video"]["Datas"][4097]["ID"] = 4097;
    Build("Main");
    EXPECT_GE(Recorder().Find("W 6 \"Video\""), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["MainTab"]), 1);
}

// The instrument's position answers as a double; one that is no number or
// past the integer range names no device by an undefined conversion: it is
// taken like every other reader of that position takes it (no number: 0).
TEST_F(PlayerTest, AnInstrumentPositionThatIsNoNumberNamesTheFirstDevice) {
    struct Motors final : IVQMotorService {
        double MoveMotor(const char* motor, CVQStatus*, uint32_t, int32_t*, double*) override {
            return std::string(motor) == "Instrument" ? std::nan("") : 0.0;
        }
        int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double,
                          double) override {
            return 0;
        }
        int32_t JobCount() const override { return 0; }
    } motors;
    VQServices services = root.Services();
    IVQMotorService* const kept = services.pMotors;
    services.pMotors = &motors;
    root.SetServices(services);
    Config()["Hardware"]["Devices"][0]["CommonMode"] = 0x200;
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 6 \"Video\""), -1);
    services.pMotors = kept;
    root.SetServices(services);
}

TEST_F(PlayerTest, NewExtraTabBecomesCurrentOnce) {
    Recorder().childCount = 4;
    Build("Main");
    Own("Widgets")["MainTab"] = 0;
    Data()["Info"]["Modules"] = 0x4;  // the report tab arrives
    Build("Main");
    EXPECT_GE(Recorder().Find("W 6 \"Report\" f=0x3 a=1"), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["MainTab"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Own("Locals")["Temp"]["Report"]), 4);
    Own("Widgets")["MainTab"] = 0;
    Build("Main");
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["MainTab"]), 0);  // present already
}

// Without acquisition the configuration and detector-image main tabs stay out
// whatever the module word says, and so do the right panel's check boxes of
// the acquisition and maintenance tabs; report and script tabs stay in.
TEST_F(PlayerTest, NoAcquisitionLeavesTheInstrumentTabsAndChecksOut) {
    Data()["Info"]["Modules"] = 0x1 | 0x4 | 0x8 | 0x1000;
    for (const bool noAcquisition : {false, true}) {
        root.RootCall(VQR_APP_FLAGS, gui, noAcquisition ? 0x400 : 0, noAcquisition ? 0 : 0x400,
                      nullptr, nullptr, nullptr, nullptr);
        const auto& lines = Build("Main");
        EXPECT_EQ(Balance(lines), 0);
        std::vector<std::string> extra;
        for (int32_t at = Recorder().Find(IdLine(462)); at >= 0;
             at = Recorder().Find(IdLine(462), static_cast<size_t>(at) + 1)) {
            const std::string& tab = lines[static_cast<size_t>(at) + 1];
            extra.push_back(tab.substr(5, tab.find('"', 5) - 5));
        }
        const std::vector<std::string> checks = Texts(lines, VQW_KIND_CHECK);
        const bool acqCheck =
            std::find(checks.begin(), checks.end(), "Acquisition") != checks.end();
        const bool serviceCheck =
            std::find(checks.begin(), checks.end(), "Maintenance") != checks.end();
        if (noAcquisition) {
            EXPECT_EQ(extra, (std::vector<std::string>{"Report", "Script"}));
            EXPECT_FALSE(acqCheck);
            EXPECT_FALSE(serviceCheck);
        } else {
            EXPECT_EQ(extra, (std::vector<std::string>{"Config", "CCD Image", "Report", "Script"}));
            EXPECT_TRUE(acqCheck);
            EXPECT_TRUE(serviceCheck);
        }
    }
}

// Without acquisition the Acq and Maintenance right tabs are left out, but the
// place of the extra right tabs (before the last one) still calls its hooks.
TEST_F(PlayerTest, NoAcquisitionStillCallsTheExtraRightTabHooks) {
    int32_t calls = 0;
    root.Host().RegisterHook(
        "ExtraRightTab",
        [](void* counter, intptr_t, intptr_t, CVQStatus*) {
            ++*static_cast<int32_t*>(counter);
            return 0;
        },
        &calls, 0, VQH_BUILDER, nullptr);
    for (const bool noAcquisition : {false, true}) {
        calls = 0;
        root.RootCall(VQR_APP_FLAGS, gui, noAcquisition ? 0x400 : 0, noAcquisition ? 0 : 0x400,
                      nullptr, nullptr, nullptr, nullptr);
        const auto& lines = Build("Main");
        EXPECT_EQ(Balance(lines), 0);
        std::vector<std::string> tabs;
        for (int32_t at = Recorder().Find(IdLine(589)); at >= 0;
             at = Recorder().Find(IdLine(589), static_cast<size_t>(at) + 1)) {
            const std::string& tab = lines[static_cast<size_t>(at) + 1];
            tabs.push_back(tab.substr(5, tab.find('"', 5) - 5));
        }
        EXPECT_EQ(calls, 1) << noAcquisition;
        EXPECT_EQ(std::find(tabs.begin(), tabs.end(), "Maintenance") != tabs.end(), !noAcquisition);
        EXPECT_EQ(std::find(tabs.begin(), tabs.end(), "Acq") != tabs.end(), !noAcquisition);
    }
}

// On an instrument that leaves empty tabs out, the strip jumps to the map tab
// in the pass in which the first spectral image arrives, and only then.
TEST_F(PlayerTest, TheFirstSpectralImageBringsTheMapTabForward) {
    Config()["Hardware"]["Devices"][0]["CommonMode"] = 0x200;
    Data()["Areas"]["Video"]["Datas"][4097]["ID"] = 4097;
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 6 \"Maps\""), -1);
    Own("Widgets")["MainTab"] = 0;
    Data()["Areas"]["SpIm"]["Datas"][4098]["ID"] = 4098;
    Build("Main");
    EXPECT_GE(Recorder().Find("W 6 \"Maps\""), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["MainTab"]), 2);
    Own("Widgets")["MainTab"] = 0;
    Build("Main");
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["MainTab"]), 0);
}

TEST_F(PlayerTest, ObserverCanForbidTheLayout) {
    struct Refuse {
        static int32_t Observe(void*, int32_t event, int32_t, void* p1, void*, void*, void*,
                               CVQStatus*) {
            if (event == 46 && p1) *static_cast<int32_t*>(p1) = -1;
            return 0;
        }
    };
    VQRegisterEventObserver(&root, &Refuse::Observe, this, gui);
    const auto& lines = Build("Main");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Plain(lines[0]), W(VQW_KIND_MAIN, "Kestrola 6 - Vantrel Scientific", 0));
}

TEST_F(PlayerTest, EmbeddedStartDeclaresOnlyTheHostFrame) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x80000, 0, nullptr, nullptr, nullptr, nullptr);
    const auto& lines = Build("Main");
    EXPECT_EQ(Slice(lines, 0, 4),
              (std::vector<std::string>{W(VQW_KIND_MAIN, "Kestrola - Embedded", 0), kOpen,
                                        W(VQW_KIND_LABEL, "Controls", 0), kClose}));
}

TEST_F(PlayerTest, RightsObserverHidesAdministrationAndScriptTab) {
    struct Rights {
        static int32_t Observe(void*, int32_t event, int32_t, void* p1, void* p2, void*, void*,
                               CVQStatus*) {
            if (event == 47) {
                *static_cast<int32_t*>(p1) = 1;  // no administrator entries
                *static_cast<int32_t*>(p2) = 1;  // no script tab
            }
            return 0;
        }
    };
    VQRegisterEventObserver(&root, &Rights::Observe, this, gui);
    Data()["Info"]["Modules"] = 0x8 | 0x4;
    const auto& lines = Build("Main");
    EXPECT_EQ(Balance(lines), 0);
    EXPECT_EQ(Recorder().Find("W 39 \"Configuration\""), -1);
    EXPECT_EQ(Recorder().Find("W 28 \"Password\""), -1);
    EXPECT_GE(Recorder().Find("W 28 \"Float active tab\""), 0);
    EXPECT_GE(Recorder().Find("W 6 \"Report\""), 0);
    EXPECT_EQ(Recorder().Find("W 6 \"Script\""), -1);
}

TEST_F(PlayerTest, SplashAtStartUpHoldsTheLayoutUntilItCloses) {
    Config()["Setup"][ownKey]["Mode"] = 0;  // "Show on startup"
    const auto& lines = Build("Main");
    ASSERT_EQ(lines.size(), 1u);  // only the title window while the splash is up
    EXPECT_EQ(root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1, 1);
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 33 \"SplashOv\""), 0);
    // Closing it before any log-in is pending only ends the splash here (no
    // user-rights module asks for a log-in).
    EXPECT_EQ(Press("W 22 f=0x5 a=0 b=0 n=Cut t=Close"), 0);
    EXPECT_EQ(root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1, 0);
    EXPECT_GT(Build("Main").size(), 100u);
}

// Left alone, the splash closes three seconds after the start, by the
// program's clock: the pass before its time keeps it, the pass at its time
// ends it and gives the whole layout back.
TEST_F(PlayerTest, TheSplashClosesAtItsTimeOnTheProgramsClock) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    struct Uninstall {
        ~Uninstall() { kestrola::os::installClockForTests(nullptr); }
    } uninstall;
    auto splashUp = [&] {
        return root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1;
    };
    Config()["Setup"][ownKey]["Mode"] = 0;  // "Show on startup"
    ASSERT_EQ(Build("Main").size(), 1u);
    clock.advance(std::chrono::milliseconds(2999));
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 33 \"SplashOv\""), 0);
    EXPECT_EQ(splashUp(), 1);
    clock.advance(std::chrono::milliseconds(1));
    Build("MainOverlay");
    EXPECT_EQ(splashUp(), 0);
    EXPECT_GT(Build("Main").size(), 100u);
}

// The main window holds what other modules declare at their places: a module
// whose hooks leave a group open or close one too many moves the rest of the
// window into the wrong container. With the data manager staged beside the
// layout, the whole window and each of its places stay balanced.
TEST_F(PlayerTest, MainWindowStaysBalancedWithTheDataManager) {
    ASSERT_NE(root.Host().LoadModule("VQApplicator", gui, 0, false), nullptr);
    Data()["Info"]["Modules"] = 0xFF;
    EXPECT_EQ(Balance(Build("Main")), 0);
    EXPECT_GE(Recorder().Find("W 6 \"TopToolBar\""), 0);
    for (const char* place :
         {"TopToolBar", "RightDisplay", "RightInfo", "Dialog", "DownMouseTool", "AreaMenu"})
        EXPECT_EQ(Balance(Build(place)), 0) << place;
    // The range panel in the fitting module's place.
    root.RootCall(VQR_APP_FLAGS, gui, 0x200000, 0, nullptr, nullptr, nullptr, nullptr);
    const auto& sizes = Build("TreatSizes");
    EXPECT_FALSE(sizes.empty());
    EXPECT_EQ(Balance(sizes), 0);
}

// The script module declares its panel at the right-hand treatment place, its
// shortcut bar on the custom top bar and its editor in the script tab.
TEST_F(PlayerTest, MainWindowStaysBalancedWithTheScriptModule) {
    ASSERT_NE(root.Host().LoadModule("VQScript", gui, 0, false), nullptr);
    Data()["Info"]["Modules"] = 0xFF;
    EXPECT_EQ(Balance(Build("Main")), 0);
    for (const char* place : {"RightTreat", "CustomTopbar", "Script", "Dialog"})
        EXPECT_EQ(Balance(Build(place)), 0) << place;
    Build("RightTreat");
    EXPECT_GE(Recorder().Find("W 7 \"Script\""), 0);
}

// The preview indicator takes the compact variant in every pass that has no
// right tab strip: hidden right tabs, or a right panel without its strip.
TEST_F(PlayerTest, ThePreviewIndicatorIsCompactWithoutTheRightTabStrip) {
    Data()["Info"]["AppMode"] = 0x400 | 0x200000;
    const struct {
        int32_t hideTabs, rightMode;
        uint32_t flags;
    } cases[] = {{0, 0, 0}, {1, 0, 0x80000}, {0, 1, 0x80000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "HideTabs " << c.hideTabs << ", RightMode " << c.rightMode);
        Own("Widgets")["HideTabs"] = c.hideTabs;
        Params()["RightMode"] = c.rightMode;
        const auto& lines = Build("Main");
        EXPECT_EQ(Balance(lines), 0);
        EXPECT_GE(Recorder().Find(W(VQW_KIND_FRAMED_LABEL, "ANTI", c.flags, 0, 0, nullptr, "Anticipation")), 0);
    }
}

// Hiding the first right tab together with the next five shows it again, and
// its check box in the tabs' menu says so from the next pass on.
TEST_F(PlayerTest, TheFirstRightTabIsNeverHiddenWithTheNextFive) {
    Data()["Info"]["Modules"] = 0x3f0 | 0x1000;
    Build("Main");
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Modules"]), 0x3e0 | 0x1000);
    Data()["Info"]["Modules"] = 0x3e0;
    Build("Main");
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Modules"]), 0x3e0) << "the other tabs stay hidden";
}

// The status bar's two floating tips: "Measurement setup" once a set-up is
// more than 100 ms old while acquiring, and the error tip, whose flags say
// how serious the last line is until the user clicks it away (bit 0 of the
// mark handed along), which holds only while the count of lines stays.
TEST_F(PlayerTest, StatusTipsFollowTheMeasurementSetUpAndTheErrorCount) {
    struct Tip {
        uint32_t flags;
        std::string text;
        int32_t* mark;
    };
    std::vector<Tip> tips;
    uint32_t state = 0;
    // Each code keeps one handler: the program's own ones go first.
    root.Calls().Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_SHOW_TIP, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        tips.push_back({static_cast<uint32_t>(c.i1), c.p1 ? static_cast<const char*>(c.p1) : "",
                        static_cast<int32_t*>(c.p2)});
        r = 0;
        return true;
    });
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        r = static_cast<int32_t>(state);
        return true;
    });
    auto tipNamed = [&](const std::string& text) -> const Tip* {
        for (const Tip& tip : tips)
            if (tip.text == text) return &tip;
        return nullptr;
    };
    auto build = [&] {
        tips.clear();
        Build("Main");
    };
    // The module keeps its own tick counter, which a test cannot hold: the
    // set-ups lie far on either side of now.
    const CVQVar setUp = (*gui->m_pParamVars)["Locals"]["VQAcquisition"]["Temp"]["MeasSetup"];
    const uint32_t now = kestrola::os::tickCount();
    const uint32_t old = now - 60000, coming = now + 600000;
    const struct {
        uint32_t state;
        uint32_t setUp;
        uint32_t flags;
    } measurement[] = {
        {0, old, 0},     // not acquiring
        {1, 0, 0},       // no set-up made
        {2, coming, 0},  // not yet 100 ms old
        {4, old, 0},     // other state bits do not count
        {1, old, 4},
        {2, old, 4},
    };
    for (const auto& c : measurement) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", set-up " << c.setUp);
        state = c.state;
        setUp = static_cast<int32_t>(c.setUp);
        build();
        const Tip* tip = tipNamed("Measurement setup");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->flags, c.flags);
    }
    state = 0;

    build();
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[1].flags, 0x10u) << "no lines, no tip";
    AddError("first warning", "full first");
    build();
    EXPECT_EQ(tips[1].text, "first warning");
    EXPECT_EQ(tips[1].flags, 0x14u);
    ASSERT_NE(tips[1].mark, nullptr);
    Data()["Info"]["Temp"]["ErrType"] = 1 | 4;
    AddError("serious", "full serious");
    build();
    EXPECT_EQ(tips[1].text, "serious");
    EXPECT_EQ(tips[1].flags, 0x15u);
    *tips[1].mark |= 1;  // the user clicked the tip away
    build();
    EXPECT_EQ(tips[1].flags, 0x10u);
    AddError("third", "full third");
    build();
    EXPECT_EQ(tips[1].flags, 0x15u) << "a new line brings the tip back";
}
