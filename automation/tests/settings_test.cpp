// Acquisition templates and settings by name, the autofocus bits,
// automatic exposure, printing, the temperature profile and the GPU
// requests through the control.

#include <fstream>
#include <string>
#include <vector>

#include "automation_fixture.h"

namespace automation_test {
namespace {

class SettingsTest : public AutomationTest {
protected:
    CVQVar S() { return control->Parameters()["Params"]["VQAcquisition"]; }
    int32_t Set(const char* name, double value) {
        Variant v;
        VQAUTOMATIONLib::SetDouble(v, value);
        int32_t r = -1;
        EXPECT_EQ(control->Template(3, Text(name), &v, &r), S_OK);
        return r;
    }
    int32_t Mode() { return S()["AcqMode"]; }
};

TEST_F(SettingsTest, SettingsByNameWriteTheAcquisitionBranch) {
    S()["AcqMode"] = 0x600;
    Set("AutoFocus", 1);
    EXPECT_EQ(Mode(), 0x700) << "0x100 is added, 0x200 and 0x400 stay";
    Set("autofocus", 0);
    EXPECT_EQ(Mode(), 0);
    Set("SPIKE", 2);
    EXPECT_EQ(Mode(), 0x40);
    Set("Spike", 0);
    EXPECT_EQ(Mode(), 0);
    Set("ExtendedRange", 1);
    Set("AutoExposure", 1);
    EXPECT_EQ(Mode(), 0x200001);
    Set("AutoExposure", 5);  // neither 0 nor 1: nothing
    EXPECT_EQ(Mode(), 0x200001);
    Set("Expo", 2.5);
    Set("Accum", 3.7);
    Set("PositionFrom", 520);
    Set("Grating", 1800);
    Set("Nonsense", 1);
    EXPECT_EQ(S()["Expo"].Get(0.0), 2.5);
    EXPECT_EQ(static_cast<int32_t>(S()["Accum"]), 4);
    EXPECT_EQ(S()["Unit"]["FromW"][0].Get(0.0), 520.0);
    EXPECT_EQ(static_cast<int32_t>(S()["Setup"]["Grating"]), 1800);
    // A continuous slit takes the value itself.
    Set("Slit", 120.5);
    EXPECT_EQ(S()["Setup"]["Slit"].Get(0.0), 120.5);

    Variant bad;
    VQAUTOMATIONLib::SetText(bad, "not a number");
    int32_t r = 0;
    EXPECT_NE(control->Template(3, Text("Expo"), &bad, &r), S_OK);
    EXPECT_EQ(S()["Expo"].Get(0.0), 2.5);

    EXPECT_EQ(control->Template(8, Text("no such template"), nullptr, &r), S_OK);
    EXPECT_EQ(r, 0);
}

// A hole or slit motor with named positions stores the visible number of
// the position nearest the size asked: the hole as an integer, the slit as
// a real.
TEST_F(SettingsTest, HoleAndSlitWithNamedPositionsTakeTheNearestPositionsNumber) {
    const CVQVar config = control->Configuration();
    const double sizes[] = {100.0, 200.0, 400.0, 800.0};
    for (const char* motor : {"Hole", "Slit"}) {
        config["Hardware"]["Selectors"][motor] = 3;
        config["Common"]["MotorPos"][3][0] = 1;
        const CVQVar entry = config["Hardware"]["Motors"][motor][1];
        entry["Mode"] = 0;
        for (int32_t k = 0; k < 4; ++k) {
            entry["Values"][k] = sizes[k];
            entry["Steps"][k] = 10 * k;
            entry["Names"][k] = std::to_string(static_cast<int>(sizes[k])).c_str();
        }
    }
    Set("Hole", 230.0);
    const CVQVar hole = S()["Setup"]["Hole"];
    EXPECT_EQ(hole.GetKind() & VQ_KIND_MASK, VQ_INT);
    EXPECT_EQ(static_cast<int32_t>(hole), 1);
    Set("Slit", 700.0);
    const CVQVar slit = S()["Setup"]["Slit"];
    EXPECT_EQ(slit.GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
    EXPECT_EQ(slit.Get(-1.0), 3.0);
}

// A template is a name in the program's template folder unless its first
// colon follows a drive letter; loads and saves hand that path to the
// panel's file service, the existence test looks for it.
TEST_F(SettingsTest, TemplatesAreNamesInTheTemplateFolderOrPathsWithADrive) {
    kestrola::os::setInstallRoot(KESTROLA_STAGE_DIR);
    const std::filesystem::path templates = folder / "user" / "Parameters" / "Acquisition" / "Templates";
    std::filesystem::create_directories(templates);
    std::ofstream(templates / "Mine.ini") << "[RightAcq]\n";
    std::ofstream(templates / "Mine:2.ini") << "[RightAcq]\n";
    // A name outside the Windows code page (an omega) names its own file.
    const std::string omega = "\xCE\xA9mega";
    std::ofstream(templates / (omega + ".ini")) << "[RightAcq]\n";
    std::filesystem::create_directories(folder / "elsewhere");
    const std::string own = (folder / "elsewhere" / "own.ini").string();
    std::ofstream(own) << "[RightAcq]\n";
    std::vector<std::pair<int32_t, std::u16string>> asked;
    root.Calls().Register(VQR_PANEL_FILE, VQCallLock::Unlocked, [&asked](VQGeneralCall& c, int32_t& r) {
        asked.emplace_back(c.i1, c.p1 ? static_cast<const char16_t*>(c.p1) : u"");
        r = 0;
        return true;
    });
    const std::u16string program = Wide(KESTROLA_STAGE_DIR) + u"/";
    const std::u16string named = program + u"Parameters\\Acquisition\\Templates\\Mine.ini";
    struct Case {
        int32_t mode;
        std::string param;
        int32_t result;
        int32_t panelMode;  // -1: the panel's file service is not asked
        std::u16string path;
    } cases[] = {
        {8, "Mine", 1, -1, {}},
        {8, "Missing", 0, -1, {}},
        {8, "Mine:2", 1, -1, {}},  // the first colon is no drive's: a name
        {8, "C:" + own, 1, -1, {}},
        {8, "C:" + own + ".none", 0, -1, {}},
        {0, "Mine", 0, 0, named},
        {1, "Mine", 0, 1, named},
        {7, "Mine", 0, 1, named},
        {7, "D:" + own, 0, 1, Wide(std::filesystem::path("D:" + own))},
        {2, "Mine", 0, -1, {}},
        {8, omega, 1, -1, {}},
        {1, omega, 0, 1, program + u"Parameters\\Acquisition\\Templates\\\u03A9mega.ini"},
    };
    for (const Case& c : cases) {
        asked.clear();
        int32_t r = -1;
        EXPECT_EQ(control->Template(c.mode, Text(c.param.c_str()), nullptr, &r), S_OK) << c.param;
        EXPECT_EQ(r, c.result) << c.mode << " " << c.param;
        if (c.panelMode < 0) {
            EXPECT_TRUE(asked.empty()) << c.mode << " " << c.param;
            continue;
        }
        ASSERT_EQ(asked.size(), 1u) << c.mode << " " << c.param;
        EXPECT_EQ(asked[0].first, c.panelMode) << c.mode << " " << c.param;
        EXPECT_EQ(asked[0].second, c.path) << c.mode << " " << c.param;
    }
}

TEST_F(SettingsTest, AutofocusBitsAndAutomaticExposure) {
    auto focus = [&](int32_t mode) {
        int32_t r = -1;
        control->AutoFocus(mode, &r);
        return r;
    };
    S()["CurrAutoF"] = 0x200;
    EXPECT_EQ(focus(4), 0);
    focus(5);
    EXPECT_EQ(Mode() & 0x700, 0x700);
    EXPECT_EQ(focus(4), 1);
    focus(6);
    EXPECT_EQ(Mode() & 0x700, 0x200);
    focus(12);
    EXPECT_EQ(static_cast<int32_t>(control->Parameters()["Params"]["VQAccessory"]["Type"]), 2);

    int32_t r = -1;
    control->SetAutoExposure(0.1, 0.5, 20, 30000, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(S()["AutoTest"].Get(0.0), 0.1);
    EXPECT_EQ(S()["AutoFrom"].Get(0.0), 0.5);
    EXPECT_EQ(S()["AutoTo"].Get(0.0), 20.0);
    EXPECT_EQ(S()["AutoIntens"].Get(0.0), 30000.0);
}

// "Print" 3 prints the active area at once through the report module (here
// to the module's print file); 1 only marks the data and prints nothing.
TEST_F(SettingsTest, PrintThreePrintsAtOnceAndOneOnlyMarksTheData) {
    const std::filesystem::path pdf = folder / "printed.pdf";
    control->Parameters()["Params"][static_cast<int32_t>(GetHash("VQReport"))]["PrintFile"] =
        kestrola::os::utf8ToUtf16(pdf.string()).c_str();
    int32_t r = -1;
    control->Print(1, &r);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    control->Print(7, &r);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    control->Print(3, &r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
}

TEST_F(SettingsTest, PrintTemperatureProfilesAndGpuRequests) {
    int32_t r = -1;
    control->Print(1, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Modules"]) & 4, 4);

    const CVQVar L = control->Parameters()["Params"]["VQLinkam"];
    // The profile's five values, in the order the arguments give them.
    auto profile = [&] {
        std::vector<double> values;
        for (const char* name :
             {"HeatingSpeed", "HeatingTime", "CoolingSpeed", "CoolingTime", "HoldingTime"})
            values.push_back(L[name].Get(-1.0));
        return values;
    };
    auto kindOf = [&](const char* name) { return L[name].GetKind() & VQ_KIND_MASK; };
    control->ManageTemperature(1, 10, 60, 5, 30, 120, &r);
    EXPECT_EQ(static_cast<int32_t>(L["TemperatureUnit"]), 1);
    EXPECT_EQ(kindOf("TemperatureUnit"), VQ_INT);
    EXPECT_EQ(profile(), (std::vector<double>{10, 60, 5, 30, 120}));
    control->ManageTemperature(3, 0, 0, 0, 0, 0, &r);
    EXPECT_EQ(L["Backup"]["HoldingTime"].Get(-1.0), 120.0);
    EXPECT_EQ(L["Backup"]["TemperatureUnit"].GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
    control->ManageTemperature(0, 1, 2, 3, 4, 5, &r);
    EXPECT_EQ(profile(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(static_cast<int32_t>(L["TemperatureUnit"]), 0);
    control->ManageTemperature(4, 0, 0, 0, 0, 0, &r);
    EXPECT_EQ(profile(), (std::vector<double>{10, 60, 5, 30, 120}));
    // Restored from the backup, the unit is held as a double now.
    EXPECT_EQ(L["TemperatureUnit"].Get(0.0), 1.0);
    EXPECT_EQ(kindOf("TemperatureUnit"), VQ_DOUBLE);
    control->ManageTemperature(5, 7, 7, 7, 7, 7, &r);
    EXPECT_EQ(profile(), (std::vector<double>{10, 60, 5, 30, 120}));
    // Without the temperature stage's module the release is a request to nobody.
    control->ManageTemperature(2, 0, 0, 0, 0, 0, &r);
    EXPECT_EQ(r, 0);

    Variant count, name, none;
    control->OpenCL(0, 0, 0, 0, Text(""), 0, 0, 0, &count);
    EXPECT_EQ(count.vt, VT_I4);
    EXPECT_EQ(count.lVal, static_cast<int32_t>(E_NOTIMPL));
    control->OpenCL(1, 0, 0, 0, Text(""), 0, 0, 0, &name);
    ASSERT_EQ(name.vt, VT_BSTR);
    EXPECT_EQ(bstrView(name.bstrVal), u"");
    control->OpenCL(4, 4096, 0, 0, Text("__kernel void k() {}"), 64, 8, 1, &none);
    EXPECT_EQ(none.vt, VT_EMPTY);
}

// The program with the GPU module's stand-in (tests/peers): what each GPU
// request hands the module, and what the control answers from it.
class GpuRequestTest : public AutomationTest {
protected:
    GpuRequestTest() : AutomationTest(KESTROLA_AUTOMATION_PEERS_TREE) {}
    CVQVar Own() { return control->Parameters()["Params"]["VQOpenCL"]; }
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        const CVQVar calls = Own()["Calls"];
        for (int32_t i = 0; i < calls.GetSize(); ++i) lines.push_back(calls[i].GetString().c_str());
        return lines;
    }
    Variant OpenCL(int32_t mode, const char* source = "") {
        Variant out;
        EXPECT_EQ(control->OpenCL(mode, 4100, 2, 1, Text(source), 64, 8, 16, &out), S_OK);
        return out;
    }
};

TEST_F(GpuRequestTest, EachRequestHandsTheModuleItsEntriesAndAnswersItsResult) {
    const Variant platforms = OpenCL(0), devices = OpenCL(2);
    ASSERT_EQ(platforms.vt, VT_I4);
    EXPECT_EQ(platforms.lVal, 3);
    ASSERT_EQ(devices.vt, VT_I4);
    EXPECT_EQ(devices.lVal, 5);
    Own()["Text"] = "Peer platform";
    const Variant platform = OpenCL(1);
    ASSERT_EQ(platform.vt, VT_BSTR);
    EXPECT_EQ(bstrView(platform.bstrVal), u"Peer platform");
    // A text that fills the buffer comes back cut to its 999 characters.
    Own()["Text"] = std::string(1500, 'd').c_str();
    const Variant device = OpenCL(3);
    ASSERT_EQ(device.vt, VT_BSTR);
    EXPECT_EQ(bstrView(device.bstrVal), std::u16string(999, u'd'));
    EXPECT_EQ(OpenCL(4, "__kernel void k() {}").vt, VT_EMPTY);
    EXPECT_EQ(OpenCL(5, "__kernel void k() {}").vt, VT_EMPTY);
    EXPECT_EQ(OpenCL(6).vt, VT_EMPTY);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  "GetPlatformInformation Mode=0 PlatformNum=2 PlatformName=0 Size=1000",
                  "GetDeviceInformation Mode=0 PlatformNum=2 DeviceNum=1 DeviceType=0 Size=1000",
                  "GetPlatformInformation Mode=1 PlatformNum=2 PlatformName=& Size=1000",
                  "GetDeviceInformation Mode=1 PlatformNum=2 DeviceNum=1 DeviceType=& Size=1000",
                  "StartCLProgram DataID=4100 KernelSource=\"__kernel void k() {}\" PlatformNum=2 "
                  "DeviceNum=1 CL_globalWorkSize=64 CL_localWorkSize=8 ResultSize=16 Mode=0",
                  "StartCLProgram DataID=4100 KernelSource=\"__kernel void k() {}\" PlatformNum=2 "
                  "DeviceNum=1 CL_globalWorkSize=64 CL_localWorkSize=8 ResultSize=16 Mode=1",
              }));
}

}  // namespace
}  // namespace automation_test
