// The import of the previous version's configuration from a fixture folder
// written from the tables of its sections, with the exchange module's
// stand-in loading the old response files.

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/ini_file.h"
#include "platform/os/registry.h"
#include "platform/os/registry_store.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "service_test_support.h"

namespace fs = std::filesystem;

namespace service_testing {
namespace {

constexpr const char16_t* kCurrentVersion = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class ImportTest : public ServiceTest {
protected:
    ImportTest() {
        SetAccessCodes();
        kestrola::acquisition_testing::LinkModules(
            fs::path(KESTROLA_SERVICE_EXCHANGER_TREE) / "MODULES/COMMON/BASIC",
            w.folder / "tree" / "MODULES/COMMON/BASIC");
        old = w.folder / "kr5";
        fs::create_directories(old / "PlugIns/Acquisition/Responses");
        // A camera this version lists, which the old file knows by its identifier.
        const CVQVar camera = w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"];
        camera["Names"][0] = "Cam";
        camera["IDs"][0] = "usb-cam-1";
        Load();
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kCurrentVersion, u"ProgramFilesDir",
                                   kestrola::os::utf8ToUtf16((w.folder / "pf").string()));
    }
    void Set(const char* section, const std::string& key, const std::string& value) {
        kestrola::os::writePrivateProfileString(section, key.c_str(), value.c_str(), Ini().c_str());
    }
    fs::path Ini() const { return old / "ZMBConfig.ini"; }
    // The compact instrument with an Andor camera, the XYZ stage and one video device.
    void WriteFixture() {
        const char* devices[][2] = {{"Instrument", "Quintar"},
                                    {"Detector", "Detector.Andor2"},
                                    {"Stage", "Controller.XYZStage"},
                                    {"Grating", "Controller.GratingManual"}};
        Set("Spectrometer(0)", "DevicesArraySize", "8");
        for (int i = 0; i < 4; ++i) {
            Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i) + "]", devices[i][0]);
            Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i + 1) + "]", devices[i][1]);
        }
        for (int i = 0; i < 4; ++i)
            Set("Spectrometer(0)", "DetLim[" + std::to_string(i) + "]",
                std::to_string(10 * (i + 1)));
        Set("Spectrometer(0)", "VideoLimits[0]", "-50");
        Set("Spectrometer(0)", "VideoLimits[2]", "50");
        Set("Spectrometer(0)", "VideoLimits[3]", "40");
        Set("Spectrometer(0)", "VideoLaser[0]", "1.5");
        Set("Spectrometer(0)", "VideoLaser[1]", "-2");
        Set("Detector.Andor(0)", "Name", "DU401");
        Set("Detector.Andor(0)", "Path", "C:\\Andor\\");
        Set("Controller.XYZStage(0)", "Type", "5");
        Set("Controller.XYZStage(0)", "Shift[0]", "12");
        Set("Controller.XYZStage(0)", "Scale[1]", "-1");
        Set("Controller.XYZStage(0)", "AxesDir", "0");
        Set("Controller.XYZStage(0)", "Speed[0]", "2.5");
        const char* t = "Controller.Tricen(0)";
        Set(t, "Focal[0]", "200.5");
        Set(t, "Position1[4]", "44950");
        Set(t, "InvSpectrum", "1");
        Set(t, "NbPositions[4]", "1");
        Set(t, "ValueName1[4]", "1800");
        Set(t, "Values1[4]", "1800");
        Set(t, "NbPositions[5]", "3");
        const char* lasers[][2] = {{"514nm", "514"}, {"532nm", "532"}, {"632.8nm", "632.8"}};
        for (int i = 0; i < 3; ++i) {
            Set(t, "ValueName" + std::to_string(i + 1) + "[5]", lasers[i][0]);
            Set(t, "Values" + std::to_string(i + 1) + "[5]", lasers[i][1]);
        }
        Set("Video.WDM(0)", "Count", "1");
        Set("Video.WDM(0)", "Device[0]", "USB-CAM-1");
        Set("Video.WDM(0)", "Name[0]", "Camera Color");
        Set("Video.WDM(0)", "uEyeIni[0]", (old / "missing.ini").string());
        for (size_t i = 0; i < sizeof format; ++i) format[i] = static_cast<uint8_t>(i * 7);
        const int32_t width = 640, height = 480;
        std::memcpy(format + 52, &width, 4);
        std::memcpy(format + 56, &height, 4);
        kestrola::os::writePrivateProfileStruct("Video.WDM(0)", "Format[0][1]", format,
                                                sizeof format, Ini().c_str());
        // The 633 nm response of the 1800 gr/mm grating (tried after 632).
        std::ofstream(old / "PlugIns/Acquisition/Responses/response_Andor Idus DU401_633_1800.zmb")
            << "1 2 3 4\n";
        std::ofstream(old / "1.lin") << "lin one\n";
    }
    void Import(int32_t location) { ASSERT_EQ(CVQManager_Oper(4, location), 0); }
    int32_t CVQManager_Oper(int32_t p1, int32_t p2) {
        Type("admin-two");
        const RecordingWidger menu = Build("Config");
        const auto* entry =
            menu.Find(VQW_KIND_MENU_ENTRY, p2 == 0 ? "Load KR5 config from standard location"
                                                   : "Load KR5 config from custom location");
        EXPECT_NE(entry, nullptr);
        EXPECT_EQ(entry ? entry->p1 : -1, p1);
        return Run(entry);
    }
    // The previous installation below the "ProgramFilesDir" registry value.
    void PlaceAtStandardLocation() {
        fs::create_directories(w.folder / "pf/VantrelQV");
        fs::rename(old, w.folder / "pf/VantrelQV/ZMBKestrola");
        old = w.folder / "pf/VantrelQV/ZMBKestrola";
    }
    // The first axis of a spectrum the program opens from `file` (empty when it does not open).
    std::vector<float> OpenedValues(const fs::path& file) {
        std::vector<float> out;
        if (!fs::exists(file)) return out;
        int32_t id = 0;
        const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
        w.Root().DataOperation(VQD_OPEN, 0, Ctx(), nullptr, &id, 0, name.c_str(), nullptr, nullptr);
        if (id <= 0) return out;
        const CVQVar node = w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
        float* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        if (block && n > 0) out.assign(block, block + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        w.Data()["Datas"][id].Remove(1);
        return out;
    }

    fs::path old;
    uint8_t format[88] = {};
};

TEST_F(ImportTest, TheOldConfigurationBecomesTheTreesNodes) {
    WriteFixture();
    PlaceAtStandardLocation();
    const fs::path target = AcqFolder() / "Video1.ini";
    std::ofstream(target) << "[kept]\n";
    std::ofstream(AcqFolder() / "2.lin") << "before the import\n";
    Import(0);
    const CVQVar cfg = w.Config();
    const CVQVar marz = cfg["Hardware"]["Devices"]["VQMarz"];
    const CVQVar andor = cfg["Hardware"]["Devices"]["VQAndor"];
    const struct {
        const char* what;
        double value;
        double expected;
    } nodes[] = {
        {"instrument entry", static_cast<double>(OwnParams()["Setup"]["Instrument"]), 3},
        {"Andor enabled", static_cast<double>(static_cast<int32_t>(Own("Detector")["Skip"]) & 2),
         0},
        {"Simulator hidden", static_cast<double>(static_cast<int32_t>(Own("Detector")["Skip"]) & 1),
         1},
        {"stage type", static_cast<double>(marz["Type"]), 2},
        {"stage port", static_cast<double>(marz["Port"]), -1},
        {"stage speed X", static_cast<double>(marz["SpeedX"]), 2.5},
        {"stage inv", static_cast<double>(marz["Inv"]), 2},
        {"stage Z off", static_cast<double>(static_cast<int32_t>(marz["Z"]) & 1), 1},
        {"X backlash", static_cast<double>(cfg["Hardware"]["Motors"]["X"]["VQMarz"]["Back"]), 120},
        {"Y backlash", static_cast<double>(cfg["Hardware"]["Motors"]["Y"]["VQMarz"]["Back"]), 120},
        {"Andor zone", static_cast<double>(andor["Zonesd"][4]), 30},
        {"objective field X", static_cast<double>(SelectedRecordOf("Objective")["ScalesX"][0]),
         100},
        {"objective field Y", static_cast<double>(SelectedRecordOf("Objective")["ScalesY"][0]), 40},
        {"objective laser x", SelectedRecordOf("Objective")["LaserPos"][0].GetPoint().x, 1.5},
        {"camera order", static_cast<double>(SelectedRecordOf("Camera")["Values"][0]), 0},
        {"camera offered",
         static_cast<double>(static_cast<int32_t>(SelectedRecordOf("Camera")["Skip"]) & 1), 0},
        {"laser 3 skipped",
         static_cast<double>(static_cast<int32_t>(SelectedRecordOf("Laser")["Skip"]) & 8), 8},
        {"laser 632.8", static_cast<double>(SelectedRecordOf("Laser")["Values"][2]), 632.8},
    };
    for (const auto& n : nodes) EXPECT_NEAR(n.value, n.expected, 1e-4) << n.what;
    EXPECT_STREQ(SelectedRecordOf("Camera")["Names"][0].GetString().c_str(), "Color");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(andor["LoadFolder"].GetWString().c_str()), "C:\\Andor\\");
    // The compact instrument's constants under its device node.
    const CVQVar device =
        cfg["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    EXPECT_DOUBLE_EQ(static_cast<double>(device["Focal"][0]), 200.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(device["Bf"][0]), 44950);
    EXPECT_EQ(static_cast<int32_t>(device["Inv"][3]), 1);
    // The capture format is written back byte for byte.
    uint8_t back[88] = {};
    ASSERT_TRUE(kestrola::os::getPrivateProfileStruct("WDM", "Format[0]", back, 88,
                                                      (AcqFolder() / "VQVideo.ini").c_str()));
    EXPECT_EQ(std::memcmp(back, format, 88), 0);
    // A camera ini file whose source is missing keeps its target.
    EXPECT_EQ(ReadFile(target), "[kept]\n");
    EXPECT_EQ(ReadFile(AcqFolder() / "1.lin"), "lin one\n");
    EXPECT_FALSE(fs::exists(AcqFolder() / "2.lin")) << "the old installation has none";
    // The response became both new names, which the program opens again.
    const fs::path numeric = AcqFolder() / "Responses" / "Response_1_2_0.k6s";
    ASSERT_TRUE(fs::exists(numeric));
    EXPECT_TRUE(fs::exists(AcqFolder() / "Responses" / "Response_Andor CCD_632.8nm_1800.k6s"));
    int32_t id = 0;
    const std::u16string name = kestrola::os::utf8ToUtf16(numeric.string());
    w.Root().DataOperation(VQD_OPEN, 0, Ctx(), nullptr, &id, 0, name.c_str(), nullptr, nullptr);
    EXPECT_GT(id, 0);
    // The configuration before the import is a backup of its own.
    EXPECT_TRUE(fs::exists(AcqFolder() / "VQConfig0.ini"));
}

// Every row of the XYZ stage's section in its node: the bit rows change
// only their own bits of "Inv" and "Z", the backlash of X and Y both come
// from the first shift, no key with the index 1 is read for speed,
// acceleration or backlash.
TEST_F(ImportTest, EveryStageRowLandsInItsNodeAndTheOtherBitsStay) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Stage");
    Set("Spectrometer(0)", "Devices[1]", "Controller.XYZStage");
    const char* s = "Controller.XYZStage(0)";
    const char* rows[][2] = {{"Type", "3"},      {"ComPort", "4"},   {"Speed[3]", "1.25"}, {"Speed[0]", "2.5"},
                             {"Speed[1]", "99"}, {"Speed[2]", "3.5"}, {"Accel[0]", "4.5"}, {"Accel[1]", "99"},
                             {"Accel[2]", "5.5"}, {"Pitch[0]", "6.5"}, {"Pitch[1]", "7.5"}, {"Axes", "3"},
                             {"Shift[0]", "12"}, {"Shift[1]", "99"}, {"Shift[2]", "7"},   {"Blast", "2"},
                             {"Scale[0]", "1"},  {"Scale[1]", "-1"}, {"Scale[2]", "0"},   {"AxesDir", "4"}};
    for (const auto& row : rows) Set(s, row[0], row[1]);
    const CVQVar marz = w.Config()["Hardware"]["Devices"]["VQMarz"];
    marz["Inv"] = 0x31;
    marz["Z"] = 7;
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const struct {
        const char* node;
        double value, expected;
    } nodes[] = {
        {"Type", marz["Type"], 0},
        {"Port", marz["Port"], 3},
        {"JoyStick", marz["JoyStick"], 1.25},
        {"SpeedX", marz["SpeedX"], 2.5},
        {"SpeedZ", marz["SpeedZ"], 3.5},
        {"AccelX", marz["AccelX"], 4.5},
        {"AccelZ", marz["AccelZ"], 5.5},
        {"PitchX", marz["PitchX"], 6.5},
        {"PitchZ", marz["PitchZ"], 7.5},
        {"Z", marz["Z"], 6},  // bit 0 cleared for three axes
        {"X Back", motors["X"]["VQMarz"]["Back"], 120},
        {"Y Back", motors["Y"]["VQMarz"]["Back"], 120},
        {"Z Back", motors["Z"]["VQMarz"]["Back"], 70},
        {"Mode", marz["Mode"], 2},
        {"Inv", marz["Inv"], 0x36},  // bit 0 cleared, 1 set, 2 from AxesDir, 4 and 5 kept
    };
    for (const auto& n : nodes) EXPECT_DOUBLE_EQ(n.value, n.expected) << n.node;
}

// The stage's type counts from 4 (0 to 3 are type 0), a missing port gives
// -1, two axes or fewer (a missing "Axes" too) set bit 0 of "Z"; a switch box
// whose section names only its first output stores four outputs, three of
// them empty, none in use.
TEST_F(ImportTest, StageTypesPortsAndAxesAndASwitchBoxWithOneName) {
    Set("Spectrometer(0)", "DevicesArraySize", "4");
    Set("Spectrometer(0)", "Devices[0]", "Stage");
    Set("Spectrometer(0)", "Devices[1]", "Controller.XYZStage");
    Set("Spectrometer(0)", "Devices[2]", "Flipsel");
    Set("Spectrometer(0)", "Devices[3]", "Controller.Flipsel");
    Set("Controller.Flipsel(0)", "MotorName[0]", "FSLaser");
    PlaceAtStandardLocation();
    const CVQVar marz = w.Config()["Hardware"]["Devices"]["VQMarz"];
    const CVQVar box = w.Config()["Hardware"]["Devices"]["VQFlipsel"];
    box["Use"] = 15;
    box["Inv"] = 15;
    const struct {
        const char *type, *port, *axes;
        int32_t stageType, stagePort, z;
    } cases[] = {
        {"5", nullptr, "2", 2, -1, 0x11},
        {"3", "1", nullptr, 0, 0, 0x11},
        {"0", "2", "3", 0, 1, 0x10},
        {"4", "3", "1", 1, 2, 0x11},
        // The lowest port number the file can hold stays the lowest index
        // instead of wrapping round to the highest.
        {"4", "-2147483648", "1", 1, INT32_MIN, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const char* s = "Controller.XYZStage(0)";
        kestrola::os::writePrivateProfileString(s, nullptr, nullptr, Ini().c_str());
        Set(s, "Type", c.type);
        if (c.port) Set(s, "ComPort", c.port);
        if (c.axes) Set(s, "Axes", c.axes);
        marz["Z"] = 0x10;
        Import(0);
        EXPECT_EQ(static_cast<int32_t>(marz["Type"]), c.stageType);
        EXPECT_EQ(static_cast<int32_t>(marz["Port"]), c.stagePort);
        EXPECT_EQ(static_cast<int32_t>(marz["Z"]), c.z);
    }
    ASSERT_EQ(box["Names"].GetSize(), 4);
    ASSERT_EQ(box["Sleeps"].GetSize(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(box["Names"][i].GetString().c_str(), i == 0 ? "FSLaser" : "") << i;
        EXPECT_EQ(static_cast<int32_t>(box["Sleeps"][i]), 0) << i;
    }
    EXPECT_EQ(static_cast<int32_t>(box["Use"]), 0);
    EXPECT_EQ(static_cast<int32_t>(box["Inv"]), 0);
}

// Numbers the old file holds as text and beyond the integers stand at the
// nearest end of them: the stage's "Blast" and backlash, the scanner's flags
// and speed.
TEST_F(ImportTest, TextNumbersBeyondTheIntegersStandAtTheirNearestEnd) {
    Set("Spectrometer(0)", "DevicesArraySize", "4");
    Set("Spectrometer(0)", "Devices[0]", "Stage");
    Set("Spectrometer(0)", "Devices[1]", "Controller.XYZStage");
    Set("Spectrometer(0)", "Devices[2]", "Stage");
    Set("Spectrometer(0)", "Devices[3]", "Controller.Scanlab");
    Set("Controller.XYZStage(0)", "Blast", "99999999999");
    Set("Controller.XYZStage(0)", "Shift[2]", "-99999999999");
    Set("Controller.Scanlab(0)", "X<>Y", "  -4294967297");
    Set("Controller.Scanlab(0)", "Speed", "12abc");
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar marz = w.Config()["Hardware"]["Devices"]["VQMarz"];
    const CVQVar scanner = w.Config()["Hardware"]["Devices"]["VQTandrel"];
    EXPECT_EQ(static_cast<int32_t>(marz["Mode"]), INT32_MAX);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Config()["Hardware"]["Motors"]["Z"]["VQMarz"]["Back"]),
                     10.0 * INT32_MIN);
    EXPECT_EQ(static_cast<int32_t>(scanner["MacroFlags"]), INT32_MIN);
    EXPECT_EQ(static_cast<int32_t>(scanner["MacroSpeed"]), 12) << "read as far as its digits go";
}

// The imported switch box sets its module up again: the outputs in use
// with a name become that module's channel records, the one without a name
// or not in use does not.
TEST_F(ImportTest, AnImportedSwitchBoxSetsItsModuleUpAgain) {
    w.Load("VQFlipsel");
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Flipsel");
    Set("Spectrometer(0)", "Devices[1]", "Controller.Flipsel");
    const char* s = "Controller.Flipsel(0)";
    Set(s, "MotorName[0]", "FSLaser");
    Set(s, "MotorPresent[0]", "1");
    Set(s, "MotorName[1]", "FSNotch");
    Set(s, "MotorName[2]", "");
    Set(s, "MotorPresent[2]", "1");
    Set(s, "MotorName[3]", "FSCamera");
    Set(s, "MotorPresent[3]", "1");
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const int32_t flipsel = Key("VQFlipsel");
    ASSERT_TRUE(motors["FSLaser"][flipsel].Exists()) << "the module was not set up";
    EXPECT_EQ(static_cast<int32_t>(motors["FSLaser"][flipsel]["Channel"]), 0);
    EXPECT_EQ(static_cast<int32_t>(motors["FSCamera"][flipsel]["Channel"]), 3);
    EXPECT_FALSE(motors["FSNotch"][flipsel].Exists()) << "an output not in use";
}

// The Vessar controller: eight gratings on two paths, coefficients scaled
// from each path's first grating, the gratings offered by "ModeGrating[0]".
TEST_F(ImportTest, TheVessarGratingsTakeTheirPathsCoefficients) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "Vessar");
    Set("Spectrometer(0)", "SelGrating[2]", "600");  // file index 2: grating 1
    Set("Spectrometer(0)", "SuffGrating[2]", "Vis");
    Set("Spectrometer(0)", "ModeGrating[0]", "6");
    Set("Spectrometer(0)", "Param[1]", "640");  // focal length of path 1
    Set("Controller.Vessar(0)", "Kf[4]", "2.0");
    Set("Controller.Vessar(0)", "Kf[5]", "15");
    Set("Controller.Vessar(0)", "SelKf[18]", "0.5");  // grating 7 (file index 9) of its own
    Set("Controller.Vessar(0)", "SelKf[19]", "3");
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar g = SelectedRecordOf("Grating");
    const CVQVar d =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    EXPECT_EQ(static_cast<double>(g["Values"][0]), 1800.0);
    EXPECT_EQ(static_cast<double>(g["Values"][1]), 600.0);
    EXPECT_STREQ(g["Names"][1].GetString().c_str(), "600 Vis");
    EXPECT_STREQ(g["Names"][6].GetString().c_str(), "1800");
    EXPECT_EQ(static_cast<int32_t>(g["Skip"]), -12) << "gratings 0, 1 and 3 offered";
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Af"][1]), 6.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Bf"][1]), 15.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Af"][7]), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Bf"][7]), 3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Focal"][4]), 640.0);
    EXPECT_EQ(static_cast<int32_t>(d["Flipsel"]), 0) << "no switch box";
}

// Without grating keys only gratings 0 and 3 are offered; a grating of its
// own coefficients ("SelKf") keeps them, also the path's first one; one of
// value 0 keeps its "Af" and takes the path's "Bf"; every grating gets its
// path's optical mode and no "Df" or "Gamma"; the manual grating marks the
// video motor as not fitted.
TEST_F(ImportTest, TheVessarGratingsOwnCoefficientsAndZeroValuesAndTheManualGrating) {
    Set("Spectrometer(0)", "DevicesArraySize", "4");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "Vessar");
    Set("Spectrometer(0)", "Devices[2]", "Grating");
    Set("Spectrometer(0)", "Devices[3]", "Controller.GratingManual");
    Set("Spectrometer(0)", "SelGrating[4]", "0");  // file index 4: grating 2
    Set("Spectrometer(0)", "OptMode[0]", "2");
    Set("Spectrometer(0)", "OptMode[1]", "5");
    const char* v = "Controller.Vessar(0)";
    Set(v, "Kf[4]", "2.0");
    Set(v, "Kf[5]", "15");
    Set(v, "Kf[6]", "4.0");
    Set(v, "Kf[7]", "25");
    Set(v, "SelKf[0]", "1.5");  // grating 0 of its own
    Set(v, "SelKf[1]", "11");
    Set(v, "SelKf[2]", "9");  // grating 3: only one of the two, so scaled
    PlaceAtStandardLocation();
    const CVQVar d =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    d["Af"][2] = 42.0;
    d["Df"][5] = 3.0;
    d["Gamma"][6] = 4.0;
    SelectedRecordOf("Video")["Mode"] = 0;
    Import(0);
    const CVQVar g = SelectedRecordOf("Grating");
    const CVQVar dev =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    EXPECT_EQ(static_cast<int32_t>(g["Skip"]), -10) << "gratings 0 and 3 offered";
    EXPECT_STREQ(g["Names"][2].GetString().c_str(), "0");
    const struct {
        int32_t h;
        double af, bf;
        int32_t inv;
    } rows[] = {{0, 1.5, 11.0, 2}, {1, 2.0, 15.0, 2}, {2, 42.0, 15.0, 2},
                {3, 4.0, 25.0, 5}, {7, 4.0, 25.0, 5}};
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(static_cast<double>(dev["Af"][r.h]), r.af) << r.h;
        EXPECT_DOUBLE_EQ(static_cast<double>(dev["Bf"][r.h]), r.bf) << r.h;
        EXPECT_EQ(static_cast<int32_t>(dev["Inv"][r.h]), r.inv) << r.h;
    }
    for (int32_t h = 0; h < 8; ++h) {
        EXPECT_EQ(static_cast<double>(dev["Df"][h]), 0.0) << h;
        EXPECT_EQ(static_cast<double>(dev["Gamma"][h]), 0.0) << h;
    }
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Video")["Mode"]) & 1, 1);
}

// The Vessar controller with the switch box, the scanner and the hand-typed
// lists: the motors' fitted bits and backlash, the switch box's outputs and
// the outputs the instrument switches, and the list values.
TEST_F(ImportTest, TheSwitchBoxScannerMotorsAndTypedListsOfAVessar) {
    const char* devices[][2] = {{"Instrument", "Vessar"},
                                {"Flipsel", "Controller.Flipsel"},
                                {"Stage", "Controller.Scanlab"}};
    Set("Spectrometer(0)", "DevicesArraySize", "6");
    for (int i = 0; i < 3; ++i) {
        Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i) + "]", devices[i][0]);
        Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i + 1) + "]", devices[i][1]);
    }
    const char* f = "Controller.Flipsel(0)";
    Set(f, "MotorName[0]", "FSLaser");
    Set(f, "MotorPresent[0]", "1");
    Set(f, "MotorWaitTime[0]", "250");
    Set(f, "MotorName[2]", "fsnotch");
    Set(f, "MotorPresent[2]", "3");
    Set(f, "MotorInv[2]", "1");
    Set(f, "MotorName[3]", "FSCamera");
    Set(f, "MotorPresent[3]", "2");  // present, but bit 0 is what the instrument reads
    Set("Controller.Scanlab(0)", "X<>Y", "3");
    Set("Controller.Scanlab(0)", "Speed", "120");
    const char* v = "Controller.Vessar(0)";
    Set(v, "Use", "5");  // slit and spectrometer fitted, hole not
    Set(v, "Back[0]", "3");
    Set(v, "Back[1]", "4");
    Set(v, "Back[2]", "5");
    Set(v, "Kf[1]", "7");
    Set(v, "Kf[3]", "8");
    Set("Controller.LaserManual(0)", "ValueArraySize", "2");
    Set("Controller.LaserManual(0)", "Value[0]", "532");
    Set("Controller.LaserManual(0)", "Value[1]", "633");
    const char* o = "Controller.ObjectiveManual(0)";
    Set(o, "NameArraySize", "3");
    Set(o, "Name[0]", "x10");
    Set(o, "Name[1]", "x");
    Set(o, "Name[2]", "x100");
    SelectedRecordOf("Objective")["Values"].Remove(1);
    SelectedRecordOf("Objective")["Values"][2] = 77.0;  // a value of its own stays
    SelectedRecordOf("Spectro")["Bf"] = 99;
    PlaceAtStandardLocation();
    Import(0);

    const CVQVar cfg = w.Config();
    const CVQVar box = cfg["Hardware"]["Devices"]["VQFlipsel"];
    const char* names[] = {"FSLaser", "", "fsnotch", "FSCamera"};
    const int32_t sleeps[] = {250, 0, 0, 0};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(box["Names"][i].GetString().c_str(), names[i]) << i;
        EXPECT_EQ(static_cast<int32_t>(box["Sleeps"][i]), sleeps[i]) << i;
    }
    EXPECT_EQ(static_cast<int32_t>(box["Use"]), 13);
    EXPECT_EQ(static_cast<int32_t>(box["Inv"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Own("Accessory")["Skip"]) & 2, 0) << "the switch box is offered";
    const CVQVar d =
        cfg["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    EXPECT_EQ(static_cast<int32_t>(d["Flipsel"]), 6) << "laser and notch outputs";
    const CVQVar scanner = cfg["Hardware"]["Devices"]["VQTandrel"];
    EXPECT_EQ(static_cast<int32_t>(scanner["MacroFlags"]), 3);
    EXPECT_EQ(static_cast<int32_t>(scanner["MacroSpeed"]), 120);

    const struct {
        const char* motor;
        int32_t notFitted, back, bf;
    } motors[] = {{"Slit", 0, 3, 7}, {"Hole", 1, 4, 8}, {"Spectro", 0, 5, 99}};
    for (const auto& m : motors) {
        const CVQVar r = SelectedRecordOf(m.motor);
        EXPECT_EQ(static_cast<int32_t>(r["Mode"]) & 1, m.notFitted) << m.motor;
        EXPECT_EQ(static_cast<int32_t>(r["Back"]), m.back) << m.motor;
        EXPECT_EQ(static_cast<int32_t>(r["Bf"]), m.bf) << m.motor;
    }
    const CVQVar lasers = SelectedRecordOf("Laser");
    EXPECT_STREQ(lasers["Names"][1].GetString().c_str(), "633");
    EXPECT_DOUBLE_EQ(static_cast<double>(lasers["Values"][0]), 532.0);
    EXPECT_EQ(static_cast<int32_t>(lasers["Skip"]), -4);
    const CVQVar objectives = SelectedRecordOf("Objective");
    const double values[] = {10.0, 1.0, 77.0};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(static_cast<double>(objectives["Values"][i]), values[i]) << i;
    EXPECT_EQ(static_cast<int32_t>(objectives["Skip"]), -8);
}

// The Belcour microscope: gratings and constants of the new-generation
// controller, its communication motors with their groups, the lasers, the
// polarisers and the slit and hole offsets.
TEST_F(ImportTest, TheBelcourAccessoriesTurnTheirMotorsOnAndOff) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "BELCOUR");
    Set("Spectrometer(0)", "Focal[0]", "800");
    const char* n = "Controller.NewGen(0)";
    Set(n, "Gratings[0]", "1800");
    Set(n, "Gratings[1]", "600abc");
    Set(n, "Gratings[2]", "none");
    Set(n, "Focal[0]", "1");  // the focal lengths come from "Spectrometer(0)"
    Set(n, "KoefSpectro[0]", "1.5");
    Set(n, "EAngles[1]", "2.25");
    Set(n, "UVBelcour", "1");
    const char* comm[][3] = {{"video", "0", ""},       {"PinHole", "0", ""},
                             {"Laser3", "1", ""},      {"Scrambler", "1", "500"},
                             {"Fiber Exit", "1", "0"}, {"Unheard of", "1", ""}};
    for (int i = 0; i < 6; ++i) {
        Set(n, "CommName[" + std::to_string(i) + "]", comm[i][0]);
        Set(n, "CommPresent[" + std::to_string(i) + "]", comm[i][1]);
        if (*comm[i][2]) Set(n, "CommPosition1[" + std::to_string(i) + "]", comm[i][2]);
    }
    Set(n, "Laser[0]", "632.8");
    Set(n, "LaserName[0]", "  Laser 633nm ");
    Set(n, "Laser[1]", "9.99");
    Set(n, "LaserName[1]", "too short");
    Set(n, "Laser[2]", "10");
    Set(n, "LaserName[2]", "LASER 10x laser");
    Set(n, "Name[5]", "camerapolarization");
    Set(n, "Present[5]", "1");
    Set(n, "Offset[0]", "12");
    Set(n, "Offset[1]", "99");
    Set(n, "Offset[2]", "7");
    const CVQVar scrambler = SelectedRecordOf("ComScrambler");
    const int32_t steps[] = {0, 100, 500};
    for (int32_t i = 0; i < 3; ++i) scrambler["Steps"][i] = steps[i];
    const std::string laser1 = SelectedRecordOf("Laser")["Names"][1].GetString().c_str();
    SelectedRecordOf("CameraPol")["Mode"] = 3;  // not fitted; bit 1 is another flag
    SelectedRecordOf("Location")["Mode"] = 0;
    PlaceAtStandardLocation();
    Import(0);

    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 2);
    const CVQVar g = SelectedRecordOf("Grating");
    const CVQVar d =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    EXPECT_DOUBLE_EQ(static_cast<double>(g["Values"][1]), 600.0);
    EXPECT_STREQ(g["Names"][1].GetString().c_str(), "600abc");
    EXPECT_DOUBLE_EQ(static_cast<double>(g["Values"][2]), 0.0);
    EXPECT_STREQ(g["Names"][2].GetString().c_str(), "none");
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Focal"][0]), 800.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Af"][0]), 1.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["Ef"][1]), 2.25);
    for (const char* node : {"Gamma", "Df", "Inv"}) EXPECT_FALSE(d[node].Exists()) << node;

    const auto notFitted = [&](const char* kind) {
        return (static_cast<int32_t>(SelectedRecordOf(kind)["Mode"]) & 1) != 0;
    };
    const struct {
        const char* kind;
        bool notFitted;
    } motors[] = {
        {"Video", true},              // matched in any case, present 0
        {"ComScrambler", false},      // present, group 1
        {"ComFiber", false},          // present, group 1
        {"Location", false},          // group 1 counted: left as it was
        {"LaserPol", true},           // no group 3 motor
        {"Measure", true},            // a group 2 motor and the UV flag
        {"UvVisible", false},
        {"ComPinHoleStep", true},     // enabled in the loop, disabled for presence 0
        {"ComPinHoleDC", false},
        {"ComLinePointStep", true},   // no line/point entry
        {"ComLinePointDC", false},
        {"CameraPol", false},         // present
    };
    for (const auto& m : motors) EXPECT_EQ(notFitted(m.kind), m.notFitted) << m.kind;
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("CameraPol")["Mode"]), 2) << "other bits stay";
    EXPECT_FALSE(SelectedRecordOf("LightPol")["Mode"].Exists());
    EXPECT_EQ(static_cast<int32_t>(scrambler["Steps"][1]), 500);
    EXPECT_EQ(static_cast<int32_t>(scrambler["Steps"][2]), 1500);
    EXPECT_FALSE(SelectedRecordOf("ComFiber")["Steps"].Exists()) << "no steps to change";

    const CVQVar lasers = SelectedRecordOf("Laser");
    EXPECT_EQ(static_cast<int32_t>(lasers["Skip"]), -6) << "lasers 0 and 2 offered";
    EXPECT_STREQ(lasers["Names"][0].GetString().c_str(), "633nm");
    EXPECT_STREQ(lasers["Names"][2].GetString().c_str(), "10x laser");
    EXPECT_DOUBLE_EQ(static_cast<double>(lasers["Values"][0]), 632.8);
    EXPECT_EQ(lasers["Names"][1].GetString().c_str(), laser1) << "a laser below 10 nm keeps its entry";
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Slit")["Bf"]), 12);
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Hole")["Bf"]), 7);
}

// The groups of the communication motors decide the Belcour's switches: a
// line/point entry enables the measure switch (the UV switch with
// "UVBelcour"), none leaves both off whatever "UVBelcour" holds; a name at
// two indexes counts twice, the names recognised without a motor change
// nothing; a second position below the end position leaves that.
TEST_F(ImportTest, TheBelcourGroupsDecideItsSwitches) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "BELCOUR");
    PlaceAtStandardLocation();
    const char* n = "Controller.NewGen(0)";
    const auto notFitted = [&](const char* kind) {
        return (static_cast<int32_t>(SelectedRecordOf(kind)["Mode"]) & 1) != 0;
    };
    const struct {
        const char* uv;
        std::vector<std::pair<const char*, const char*>> comm;  // name, present
        std::vector<std::pair<const char*, bool>> notFittedAfter;
    } cases[] = {
        {"0",
         {{"Line/Point", "1"}, {"Micro/Macro", "1"}},
         {{"Measure", false}, {"UvVisible", true}, {"ComLinePointStep", false}, {"ComLinePointDC", true},
          {"ComPinHoleStep", true}, {"ComPinHoleDC", false}, {"Location", false}, {"LaserPol", true}}},
        {"1",
         {{"Line/Point", "0"}},
         {{"Measure", true}, {"UvVisible", false}, {"ComLinePointStep", true}, {"ComLinePointDC", false},
          {"Location", true}}},
        {"1",
         {{"Laser3", "1"}, {"CCD/PMT", "1"}, {"laser polarization", "1"}, {"Laser Polarization", "0"}},
         {{"Measure", true}, {"UvVisible", true}, {"LaserPol", false}, {"ComLaserPol1", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comm.front().first);
        kestrola::os::writePrivateProfileString(n, nullptr, nullptr, Ini().c_str());
        Set(n, "UVBelcour", c.uv);
        for (size_t i = 0; i < c.comm.size(); ++i) {
            Set(n, "CommName[" + std::to_string(i) + "]", c.comm[i].first);
            Set(n, "CommPresent[" + std::to_string(i) + "]", c.comm[i].second);
        }
        for (const char* kind : {"Measure", "UvVisible", "Location", "LaserPol", "ComLaserPol1"})
            SelectedRecordOf(kind)["Mode"] = 0;
        Import(0);
        for (const auto& [kind, off] : c.notFittedAfter) EXPECT_EQ(notFitted(kind), off) << kind;
    }

    // A second position below the end position leaves the end as it is.
    kestrola::os::writePrivateProfileString(n, nullptr, nullptr, Ini().c_str());
    Set(n, "CommName[0]", "Scrambler");
    Set(n, "CommPresent[0]", "1");
    Set(n, "CommPosition1[0]", "100");
    const CVQVar scrambler = SelectedRecordOf("ComScrambler");
    for (int32_t i = 0; i < 3; ++i) scrambler["Steps"][i] = 250 * i;
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(scrambler["Steps"][1]), 100);
    EXPECT_EQ(static_cast<int32_t>(scrambler["Steps"][2]), 500);
}

// A damaged accessory list: a second position at the top of the integer
// range raises the end position no further than that range, a laser whose
// wavelength is no number ("nan") is no laser, and an offset padded with
// zeros past a text buffer's length is still read whole as an integer key.
TEST_F(ImportTest, ADamagedAccessoryListKeepsItsPositionsAndOffersNoNonNumberLaser) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "BELCOUR");
    const char* n = "Controller.NewGen(0)";
    Set(n, "CommName[0]", "Scrambler");
    Set(n, "CommPresent[0]", "1");
    Set(n, "CommPosition1[0]", "2147483000");
    Set(n, "Laser[0]", "532");
    Set(n, "Laser[1]", "nan");
    Set(n, "LaserName[1]", "broken");
    Set(n, "Offset[2]", std::string(300, '0') + "7");
    const CVQVar scrambler = SelectedRecordOf("ComScrambler");
    for (int32_t i = 0; i < 3; ++i) scrambler["Steps"][i] = 100 * i;
    SelectedRecordOf("Laser")["Values"][1] = 633.0;
    PlaceAtStandardLocation();
    Import(0);

    EXPECT_EQ(static_cast<int32_t>(scrambler["Steps"][1]), 2147483000);
    EXPECT_EQ(static_cast<int32_t>(scrambler["Steps"][2]), INT32_MAX) << "above the position";
    const CVQVar lasers = SelectedRecordOf("Laser");
    EXPECT_EQ(static_cast<int32_t>(lasers["Skip"]), ~1) << "only the 532 nm laser offered";
    EXPECT_DOUBLE_EQ(static_cast<double>(lasers["Values"][1]), 633.0);
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Hole")["Bf"]), 7);
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Slit")["Bf"]), 0) << "no Offset[0]";
}

// The compact instrument's constants: every key of its controller section
// lands in its own node and entry ("Position<n>[4]" fills "Bf" in order,
// "InvSpectrum" all four "Inv" entries); an import whose file has lost the
// section writes 0 over every one of them and still skips the fourth laser.
TEST_F(ImportTest, TheCompactInstrumentsConstantsFillTheirNodesOrZeroThem) {
    WriteFixture();
    const char* t = "Controller.Tricen(0)";
    const struct {
        const char* pattern;
        const char* node;
        int first;  // the index of the first key
    } rows[] = {{"Focal[%i]", "Focal", 0},     {"Angle[%i]", "Angle", 0},
                {"Gamma[%i]", "Gamma", 0},     {"SpectroKoeff[%i]", "Af", 0},
                {"Position%i[4]", "Bf", 1},    {"LinOffset[%i]", "Df", 0}};
    for (size_t r = 0; r < std::size(rows); ++r) {
        for (int i = 0; i < 4; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, rows[r].pattern, rows[r].first + i);
            Set(t, key, std::to_string(10 * r + i) + ".5x");
        }
    }
    Set(t, "InvSpectrum", "1");
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar d =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    for (size_t r = 0; r < std::size(rows); ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(static_cast<double>(d[rows[r].node][i]), 10.0 * r + i + 0.5)
                << rows[r].node << " " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int32_t>(d["Inv"][i]), 1) << i;

    kestrola::os::writePrivateProfileString(t, nullptr, nullptr, Ini().c_str());
    SelectedRecordOf("Laser")["Skip"] = 0;
    Import(0);
    for (const auto& row : rows)
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(d[row.node][i].Exists()) << row.node << " " << i;
            EXPECT_EQ(static_cast<double>(d[row.node][i]), 0.0) << row.node << " " << i;
        }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int32_t>(d["Inv"][i]), 0) << i;
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Laser")["Skip"]) & 8, 8);
}

// An instrument entry whose value names no module key (0 from an entry
// with no module, a small number) is a place in the device list: the old
// file's spectrometer constants then belong to no device, never to the
// device that stands at that place.
TEST_F(ImportTest, AnInstrumentValueBelowTheFirstKeyGivesTheConstantsToNoDevice) {
    WriteFixture();
    Set("Controller.Tricen(0)", "Angle[0]", "12.25");
    PlaceAtStandardLocation();
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    devices[Key("VQSpareOne")]["S/N"] = "spare";
    devices[Key("VQSpareTwo")]["S/N"] = "spare";
    ASSERT_GE(devices.GetSize(), 3);
    for (const double at : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(at);
        SelectedRecordOf("Instrument")["Values"][3] = at;  // the compact instrument's entry
        Import(0);
        ASSERT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 3);
        ASSERT_EQ(static_cast<int32_t>(w.Position("Instrument")), static_cast<int32_t>(at));
        for (int32_t i = 0; i < devices.GetSize(); ++i) {
            EXPECT_NE(devices[i]["Focal"][0].Get(-1.0), 200.5) << i;
            EXPECT_NE(devices[i]["Angle"][0].Get(-1.0), 12.25) << i;
        }
    }
}

// An instrument of neither the compact nor the Belcour kind takes none of
// their constants: the grating and laser records and the device's
// constants stay as they were, whatever the old file's sections hold.
TEST_F(ImportTest, AnotherInstrumentTakesNoSpectrometerConstants) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "V58000");
    Set("Spectrometer(0)", "Focal[0]", "800");
    Set("Controller.Tricen(0)", "Focal[0]", "200.5");
    Set("Controller.Tricen(0)", "InvSpectrum", "1");
    Set("Controller.NewGen(0)", "Gratings[0]", "1800");
    const CVQVar g = SelectedRecordOf("Grating");
    g["Values"][0] = 77.0;
    g["Names"][0] = "kept";
    SelectedRecordOf("Laser")["Skip"] = 0;
    PlaceAtStandardLocation();
    Import(0);
    ASSERT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 4);
    const CVQVar d =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))];
    EXPECT_NE(static_cast<double>(d["Focal"][0]), 800.0);
    EXPECT_NE(static_cast<double>(d["Focal"][0]), 200.5);
    EXPECT_FALSE(d["Inv"].Exists() && static_cast<int32_t>(d["Inv"][0]) == 1);
    EXPECT_EQ(static_cast<double>(g["Values"][0]), 77.0);
    EXPECT_STREQ(g["Names"][0].GetString().c_str(), "kept");
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Laser")["Skip"]) & 8, 0);
}

TEST_F(ImportTest, WithoutTheSpectrometerSectionOnlyTheSimulatorIsOffered) {
    Set("Other(0)", "Key", "1");
    PlaceAtStandardLocation();
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]), -2);
    EXPECT_EQ(static_cast<int32_t>(Own("StageXY")["Skip"]), -1);
    EXPECT_EQ(static_cast<int32_t>(Own("Accessory")["Skip"]), -5);
}

// A position's value and steps are read as far as its name is: the first 39
// characters of the key.
TEST_F(ImportTest, APositionsValueAndStepsAreReadAsFarAsItsName) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "Quintar");
    const char* t = "Controller.Tricen(0)";
    const std::string zeros(38, '0');
    Set(t, "NbPositions[3]", "1");
    Set(t, "ValueName1[3]", zeros + "25");
    Set(t, "Values1[3]", zeros + "25");
    Set(t, "Position1[3]", zeros + "12");
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar filter = SelectedRecordOf("Filter");
    EXPECT_STREQ(filter["Names"][0].GetString().c_str(), (zeros + "2").c_str());
    EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][0]), 2.0);
    EXPECT_EQ(static_cast<int32_t>(filter["Steps"][0]), 1);
}

// The motors of the compact instrument's controller, each with its own row
// of the call table: what its flags skip is never read ("Present" of the
// grating, "Speed", "Acceleration" and "Back" of the trino, the positions of
// the spectrometer), a position whose "<motor>Active[i]" key reads 0 is not
// offered, a motor without positions offers none, and a motor listing more
// positions than its mask holds keeps the first 32 and says so.
TEST_F(ImportTest, TheCompactControllersMotorsReadWhatTheirFlagsLeave) {
    Set("Spectrometer(0)", "DevicesArraySize", "2");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "Quintar");
    const char* t = "Controller.Tricen(0)";
    for (int a : {0, 1, 2, 3, 4, 8}) {
        const std::string i = "[" + std::to_string(a) + "]";
        Set(t, "Present" + i, "1");
        Set(t, "Address" + i, std::to_string(10 + a));
        Set(t, "Speed" + i, std::to_string(100 + a));
        Set(t, "Acceleration" + i, std::to_string(200 + a));
        Set(t, "Back" + i, std::to_string(300 + a));
        Set(t, "NbPositions" + i, "3");
        for (int p = 1; p <= 3; ++p) {
            Set(t, "ValueName" + std::to_string(p) + i, "P" + std::to_string(p));
            Set(t, "Values" + std::to_string(p) + i, std::to_string(p) + ".5");
            Set(t, "Position" + std::to_string(p) + i, std::to_string(1000 * p));
        }
    }
    Set(t, "FilterActive[1]", "0");
    Set(t, "NbPositions[2]", "0");
    Set(t, "NbPositions[0]", "40");
    // Nodes the import must leave as they are.
    const struct {
        const char* motor;
        const char* node;
        int32_t value;
    } kept[] = {{"Grating", "Mode", 5}, {"Trino", "Speed", -2}, {"Trino", "Accel", -3},
                {"Trino", "Back", -4},  {"Trino", "Skip", -5},  {"Spectro", "Skip", -6}};
    for (const auto& k : kept) SelectedRecordOf(k.motor)[k.node] = k.value;
    SelectedRecordOf("Grating")["Steps"][0] = 77;
    // An objective list of no entries offers no objective.
    SelectedRecordOf("Objective")["Skip"] = 0;
    Set("Controller.ObjectiveManual(0)", "NameArraySize", "0");
    Set("Controller.ObjectiveManual(0)", "ValueArraySize", "0");
    PlaceAtStandardLocation();
    Import(0);

    const struct {
        const char* motor;
        int32_t notFitted, addr, speed, accel, back, skip;
    } motors[] = {
        {"Slit", 0, 10, 100, 200, 300, 0},  // 32 positions, all offered
        {"Spectro", 0, 11, 101, 201, 301, -6},
        {"Hole", 0, 12, 102, 202, 302, -1},  // no positions: none offered
        {"Filter", 0, 13, 103, 203, 303, ~5},
        {"Grating", 1, 14, 104, 204, 304, ~7},
        {"Trino", 0, 18, -2, -3, -4, -5},
    };
    for (const auto& m : motors) {
        SCOPED_TRACE(m.motor);
        const CVQVar r = SelectedRecordOf(m.motor);
        EXPECT_EQ(static_cast<int32_t>(r["Mode"]) & 1, m.notFitted);
        EXPECT_EQ(static_cast<int32_t>(r["Addr"]), m.addr);
        EXPECT_EQ(static_cast<int32_t>(r["Speed"]), m.speed);
        EXPECT_EQ(static_cast<int32_t>(r["Accel"]), m.accel);
        EXPECT_EQ(static_cast<int32_t>(r["Back"]), m.back);
        EXPECT_EQ(static_cast<int32_t>(r["Skip"]), m.skip);
    }
    const CVQVar filter = SelectedRecordOf("Filter");
    EXPECT_STREQ(filter["Names"][2].GetString().c_str(), "P3");
    EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][2]), 3.5);
    EXPECT_EQ(static_cast<int32_t>(filter["Steps"][2]), 3000);
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Grating")["Steps"][0]), 77) << "steps skipped";
    EXPECT_FALSE(SelectedRecordOf("Trino")["Names"][0].Exists());
    EXPECT_FALSE(SelectedRecordOf("Slit")["Names"][32].Exists());
    EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Objective")["Skip"]), -1);
    const auto errors = w.Errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("NbPositions[0] in [Controller.Tricen(0)] is 40") != std::string::npos;
    }));
}

// The cameras matched by identifier in two passes: plain cameras are ordered
// first, those of the maker's old frame grabber, the "standard" ones and the
// names that begin with "*" after them; a second entry with the same
// identifier is left alone and one no old device knows stays hidden. Only
// the word Camera in front is cut off a name (what stays is in lower case,
// its first letter raised; a name without the word keeps its own case). The
// main camera's device gives the objectives' fields and laser spots, the
// other device's first field the cameras' scales. A camera without an ini
// file of its own loses the old copy; one whose file cannot be copied keeps
// it, and says so.
TEST_F(ImportTest, CamerasAreOrderedRenamedScaledAndGetTheirOwnIniFiles) {
    PlaceAtStandardLocation();
    const char* s = "Video.WDM(0)";
    const char* devices[][2] = {{"Videology-X", "Camera Videology"},
                                {"DEV-B", "Camera color"},
                                {"DEV-C", "Side View Cam"},
                                {"DEV-D", "*Camera top"},
                                {"DEV-E", "Trinocular"},
                                {"DEV-F", "Standard"},
                                {"DEV-G", "CameraX1"}};
    Set(s, "Count", std::to_string(std::size(devices)));
    for (size_t k = 0; k < std::size(devices); ++k) {
        Set(s, "Device[" + std::to_string(k) + "]", devices[k][0]);
        Set(s, "Name[" + std::to_string(k) + "]", devices[k][1]);
    }
    const struct {
        const char* id;
        const char* before;
        const char* name;  // after the import
        int32_t order;     // -1: none given
    } cameras[] = {{"videology-x", "A", "Videology", 4},
                   {"dev-b", "B", "Color", 0},
                   {"DEV-B", "Dup", "Dup", -1},
                   {"dev-c", "C", "Side View Cam", 1},
                   {"dev-d", "D", "Top", 5},
                   {"dev-e", "E", "Trinocular", 2},
                   {"dev-f", "F", "Standard", 6},
                   {"nope", "Keep", "Keep", -1},
                   {"dev-g", "G", "X1", 3}};
    const CVQVar camera = SelectedRecordOf("Camera");
    for (size_t w = 0; w < std::size(cameras); ++w) {
        camera["Names"][static_cast<int32_t>(w)] = cameras[w].before;
        camera["IDs"][static_cast<int32_t>(w)] = cameras[w].id;
    }
    // Device 1 (the main camera's) and device 0, objective 0 of each.
    const char* limits[][2] = {
        {"VideoLimits[32]", "-10"}, {"VideoLimits[33]", "-5"}, {"VideoLimits[34]", "30"},
        {"VideoLimits[35]", "15"},  {"VideoLimits[2]", "20"},  {"VideoLimits[3]", "10"},
        {"VideoLaser[16]", "3.5"},  {"VideoLaser[17]", "-1"},  {"VideoLaser[0]", "99"}};
    for (const auto& l : limits) Set("Spectrometer(0)", l[0], l[1]);
    std::ofstream(old / "own.ini") << "[own]\n";
    Set(s, "uEyeIni[0]", (old / "own.ini").string());
    Set(s, "uEyeIni[2]", (old / "gone.ini").string());
    fs::create_directories(AcqFolder());
    for (int i = 1; i <= 3; ++i)
        std::ofstream(AcqFolder() / ("Video" + std::to_string(i) + ".ini")) << "[ours]\n";
    Import(0);

    int32_t offered = 0;
    for (size_t w = 0; w < std::size(cameras); ++w) {
        SCOPED_TRACE(cameras[w].id);
        const int32_t i = static_cast<int32_t>(w);
        EXPECT_STREQ(camera["Names"][i].GetString().c_str(), cameras[w].name);
        if (cameras[w].order < 0) continue;
        EXPECT_EQ(static_cast<int32_t>(camera["Values"][i]), cameras[w].order);
        offered |= 1 << i;
    }
    EXPECT_EQ(static_cast<int32_t>(camera["Skip"]), -1 & ~offered);
    EXPECT_EQ(static_cast<int32_t>(camera["Main"]), 1);
    const CVQVar objective = SelectedRecordOf("Objective");
    ASSERT_GT(objective["Names"].GetSize(), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(objective["ScalesX"][0]), 40);
    EXPECT_DOUBLE_EQ(static_cast<double>(objective["ScalesY"][0]), 20);
    EXPECT_FLOAT_EQ(static_cast<float>(objective["LaserPos"][0].GetPoint().x), 3.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(objective["LaserPos"][0].GetPoint().y), -1.0f);
    for (int32_t k = 1; k < static_cast<int32_t>(std::size(cameras)); ++k) {
        EXPECT_DOUBLE_EQ(static_cast<double>(camera["ScalesX"][k]), 0.5) << k;
        EXPECT_DOUBLE_EQ(static_cast<double>(camera["ScalesY"][k]), 0.5) << k;
    }
    EXPECT_EQ(ReadFile(AcqFolder() / "Video1.ini"), "[own]\n");
    EXPECT_FALSE(fs::exists(AcqFolder() / "Video2.ini")) << "no file of its own";
    EXPECT_EQ(ReadFile(AcqFolder() / "Video3.ini"), "[ours]\n") << "its source is missing";
    const auto errors = w.Errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("gone.ini") != std::string::npos && e.find("Video3.ini") != std::string::npos;
    }));
}

// The first camera matched is the previous version's third device: the
// fields of view come from that device, the relative scales from keys that
// do not exist (0), and a format without a width or a height is not kept.
TEST_F(ImportTest, AMainDeviceAboveOneAndAFormatWithoutASizeAreTakenAsTheyStand) {
    WriteFixture();
    const char* s = "Video.WDM(0)";
    Set(s, "Count", "3");
    Set(s, "Device[0]", "OTHER-0");
    Set(s, "Device[1]", "OTHER-1");
    Set(s, "Device[2]", "USB-CAM-1");
    Set(s, "Name[2]", "Camera Color");
    Set(s, "uEyeIni[0]", "");
    const char* limits[][2] = {{"VideoLimits[64]", "2"}, {"VideoLimits[65]", "1"}, {"VideoLimits[66]", "10"},
                               {"VideoLimits[67]", "5"}, {"VideoLaser[32]", "0.25"}, {"VideoLaser[33]", "4"}};
    for (const auto& l : limits) Set("Spectrometer(0)", l[0], l[1]);
    const CVQVar camera = w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"];
    camera["Names"][1] = "Second";
    camera["IDs"][1] = "usb-cam-2";
    camera["ScalesX"][1] = 7.0;
    PlaceAtStandardLocation();
    const struct {
        int32_t width, height;
        bool stored;
    } cases[] = {{0, 480, false}, {640, 0, false}, {640, 480, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        std::memcpy(format + 52, &c.width, 4);
        std::memcpy(format + 56, &c.height, 4);
        kestrola::os::writePrivateProfileStruct(s, "Format[2][1]", format, sizeof format, Ini().c_str());
        std::error_code ec;
        fs::remove(AcqFolder() / "VQVideo.ini", ec);
        Import(0);
        uint8_t back[88] = {};
        EXPECT_EQ(kestrola::os::getPrivateProfileStruct("WDM", "Format[0]", back, 88,
                                                        (AcqFolder() / "VQVideo.ini").c_str()),
                  c.stored);
        const CVQVar cam = SelectedRecordOf("Camera");
        EXPECT_STREQ(cam["Names"][0].GetString().c_str(), "Color");
        EXPECT_EQ(static_cast<int32_t>(cam["Main"]), 0);
        EXPECT_EQ(static_cast<int32_t>(cam["Skip"]), -2) << "the second camera matches nothing";
        const CVQVar objective = SelectedRecordOf("Objective");
        ASSERT_GT(objective["Names"].GetSize(), 0);
        EXPECT_DOUBLE_EQ(static_cast<double>(objective["ScalesX"][0]), 8);
        EXPECT_DOUBLE_EQ(static_cast<double>(objective["ScalesY"][0]), 4);
        EXPECT_FLOAT_EQ(static_cast<float>(objective["LaserPos"][0].GetPoint().x), 0.25f);
        EXPECT_FLOAT_EQ(static_cast<float>(objective["LaserPos"][0].GetPoint().y), 4.0f);
        EXPECT_DOUBLE_EQ(static_cast<double>(cam["ScalesX"][1]), 0.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cam["ScalesY"][1]), 0.0);
    }
}

// No camera matched: the fields of view and laser spots are device 0's and
// the other cameras' scales come from device 1, relative to objective 0's
// field; an objective 0 without a field gives no relative scale, and no
// objective at all leaves the raw field sizes.
TEST_F(ImportTest, WithoutAMatchedCameraTheFirstDeviceGivesTheFields) {
    PlaceAtStandardLocation();
    Set("Video.WDM(0)", "Count", "1");
    Set("Video.WDM(0)", "Device[0]", "UNKNOWN");
    const char* fixed[][2] = {{"VideoLimits[1]", "0"},   {"VideoLimits[3]", "2"},
                              {"VideoLaser[0]", "1.5"},  {"VideoLaser[1]", "2.5"},
                              {"VideoLimits[32]", "1"},  {"VideoLimits[33]", "2"},
                              {"VideoLimits[34]", "9"},  {"VideoLimits[35]", "6"}};
    for (const auto& f : fixed) Set("Spectrometer(0)", f[0], f[1]);
    const struct {
        const char* what;
        const char* xEnd;  // "VideoLimits[2]": objective 0's x end on device 0
        bool objectives;
        double scaleX, scaleY;  // the second camera's scales after the import
    } cases[] = {{"fields", "4", true, 8.0 / 4, 4.0 / 2},
                 {"objective 0 without a width", "0", true, 7, 7},
                 {"no objective", "4", false, 8, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Set("Spectrometer(0)", "VideoLimits[2]", c.xEnd);
        const CVQVar camera = SelectedRecordOf("Camera");
        camera["Names"].Remove(1);
        camera["IDs"].Remove(1);
        camera["Names"][0] = "Main";
        camera["IDs"][0] = "cam-0";
        camera["Names"][1] = "Second";
        camera["IDs"][1] = "cam-1";
        camera["ScalesX"][1] = 7.0;
        camera["ScalesY"][1] = 7.0;
        const CVQVar objective = SelectedRecordOf("Objective");
        if (c.objectives) {
            objective["Names"][0] = "x10";
        } else {
            objective["Names"].Remove(1);
        }
        objective["ScalesX"].Remove(1);
        Import(0);
        const CVQVar cam = SelectedRecordOf("Camera");
        EXPECT_EQ(static_cast<int32_t>(cam["Skip"]), -1) << "no camera is offered";
        EXPECT_STREQ(cam["Names"][0].GetString().c_str(), "Main");
        EXPECT_DOUBLE_EQ(static_cast<double>(cam["ScalesX"][1]), c.scaleX);
        EXPECT_DOUBLE_EQ(static_cast<double>(cam["ScalesY"][1]), c.scaleY);
        const CVQVar o = SelectedRecordOf("Objective");
        if (!c.objectives) {
            EXPECT_FALSE(o["ScalesX"].Exists());
            continue;
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(o["ScalesX"][0]), std::atof(c.xEnd));
        EXPECT_DOUBLE_EQ(static_cast<double>(o["ScalesY"][0]), 2.0);
        EXPECT_FLOAT_EQ(o["LaserPos"][0].GetPoint().x, 1.5f);
        EXPECT_FLOAT_EQ(o["LaserPos"][0].GetPoint().y, 2.5f);
    }
}

// A capture format the video settings file cannot take is said, and the
// rest of the camera is still imported.
TEST_F(ImportTest, ACaptureFormatThatCannotBeStoredIsReported) {
    WriteFixture();
    fs::create_directories(AcqFolder() / "VQVideo.ini");  // no file can be written there
    PlaceAtStandardLocation();
    Import(0);
    const auto errors = w.Errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("capture format") != std::string::npos &&
               e.find("Color") != std::string::npos;
    }));
    EXPECT_STREQ(SelectedRecordOf("Camera")["Names"][0].GetString().c_str(), "Color");
}

// Counts far beyond any list are not walked: the listed devices are read and
// the import goes on to its end (a second camera is not among the old video
// devices, so their whole list is searched for it).
TEST_F(ImportTest, ListCountsBeyondAnyListReadTheListedEntries) {
    WriteFixture();
    Set("Spectrometer(0)", "DevicesArraySize", "2147483647");
    Set("Video.WDM(0)", "Count", "2147483647");
    const CVQVar camera = SelectedRecordOf("Camera");
    camera["Names"][1] = "Other";
    camera["IDs"][1] = "usb-cam-9";
    PlaceAtStandardLocation();
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 3);
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]) & 2, 0)
        << "the Andor camera is offered";
    EXPECT_EQ(static_cast<int32_t>(Own("StageXY")["Skip"]) & 1, 0) << "the XYZ stage is offered";
    EXPECT_STREQ(camera["Names"][0].GetString().c_str(), "Color");
}

// The device list read entry by entry: kinds in any case, the later of two
// matching instruments, a detector name with one trailing "2" dropped (two
// such characters name nothing), an instrument name not in the list ignored.
TEST_F(ImportTest, TheDeviceListEnablesWhatItNamesAndTheLaterInstrumentWins) {
    const char* devices[][2] = {{"Instrument", "BELCOUR"},          {"instrument", "V58000"},
                                {"Instrument", "Nothing"},          {"Detector", "Detector.Andor22"},
                                {"DETECTOR", "Detector.Tricen2"},   {"Detector", "Detector.FTIR"},
                                {"Stage", "Controller.Scanlab"},    {"Linkam", "Controller.Linkam"}};
    Set("Spectrometer(0)", "DevicesArraySize", std::to_string(2 * std::size(devices)));
    for (size_t i = 0; i < std::size(devices); ++i) {
        Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i) + "]", devices[i][0]);
        Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i + 1) + "]", devices[i][1]);
    }
    PlaceAtStandardLocation();
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]), -1 & ~(1 << 4) & ~(1 << 7))
        << "Tricen and FTIR offered; neither the Andor nor, once a detector is named, the Simulator";
    EXPECT_EQ(static_cast<int32_t>(Own("StageXY")["Skip"]), -1 & ~2) << "the scanner only";
    EXPECT_EQ(static_cast<int32_t>(Own("Accessory")["Skip"]), -5 & ~1) << "the temperature stage";
}

// Two detectors in the list are both offered, and the later one is the
// detector the rest of the import works for: its device node takes the
// detector limits, the earlier one's takes nothing.
TEST_F(ImportTest, OfTwoListedDetectorsBothAreOfferedAndTheLaterIsImported) {
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    const auto node = [&](const char16_t* module) { return devices[static_cast<int32_t>(GetHashW(module))]; };
    const struct {
        const char *first, *second;
        const char16_t *imported, *other;
    } cases[] = {{"Detector.Tricen", "Detector.Noctane2", u"VQQV0", u"VQQV2"},
                 {"Detector.Noctane", "Detector.Tricen", u"VQQV2", u"VQQV0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        fs::remove(Ini());
        WriteFixture();
        Set("Spectrometer(0)", "Devices[3]", c.first);
        Set("Spectrometer(0)", "DevicesArraySize", "10");
        Set("Spectrometer(0)", "Devices[8]", "Detector");
        Set("Spectrometer(0)", "Devices[9]", c.second);
        node(u"VQQV0")["Zonesd"].Remove(1);
        node(u"VQQV2")["Zonesd"].Remove(1);
        PlaceAtStandardLocation();
        Import(0);
        EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]), -1 & ~(1 << 2) & ~(1 << 4));
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<int32_t>(node(c.imported)["Zonesd"][2 + i]), 10 * (i + 1)) << i;
        EXPECT_FALSE(node(c.other)["Zonesd"].Exists());
    }
}

// With no instrument named, a Sorvex link makes the instrument the second one.
TEST_F(ImportTest, ASorvexLinkWithoutAnInstrumentSelectsTheSecondInstrument) {
    Set("Spectrometer(0)", "DevicesArraySize", "4");
    Set("Spectrometer(0)", "Devices[0]", "Instrument");
    Set("Spectrometer(0)", "Devices[1]", "Vessar 2");
    Set("Spectrometer(0)", "Devices[2]", "Sorvex");
    Set("Spectrometer(0)", "Devices[3]", "Communication.Sorvex");
    PlaceAtStandardLocation();
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 1);
}

// The Sorvex link is the last "Sorvex" entry's word: a later entry naming
// another link takes it back, and the first instrument stays; a named first
// instrument with the link still becomes the second one.
TEST_F(ImportTest, TheLastSorvexEntryDecidesWhetherTheSecondInstrumentIsTaken) {
    PlaceAtStandardLocation();
    const struct {
        std::vector<std::pair<const char*, const char*>> devices;
        int32_t instrument;
    } cases[] = {
        {{{"Sorvex", "Communication.Sorvex"}, {"SORVEX", "Communication.Serial"}}, 0},
        {{{"Sorvex", "Communication.Serial"}, {"sorvex", "communication.sorvex"}}, 1},
        {{{"Instrument", "Vessar"}, {"Sorvex", "Communication.Sorvex"}}, 1},
        {{{"Instrument", "Quintar"}, {"Sorvex", "Communication.Sorvex"}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.devices.front().second << ", " << c.devices.back().second);
        fs::remove(Ini());
        Set("Spectrometer(0)", "DevicesArraySize", std::to_string(2 * c.devices.size()));
        for (size_t i = 0; i < c.devices.size(); ++i) {
            Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i) + "]", c.devices[i].first);
            Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i + 1) + "]", c.devices[i].second);
        }
        Import(0);
        EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), c.instrument);
    }
}

// The second instrument takes the video motor's fitted bit from bit 0 of
// the Sorvex link's "Params[14]" (over the manual grating's) and the slit's
// from bit 0 of "Use".
TEST_F(ImportTest, TheSecondInstrumentsVideoAndSlitMotorsFollowTheirBitZero) {
    const char* devices[][2] = {{"Instrument", "VessarTricen"},
                                {"Grating", "Controller.GratingManual"}};
    Set("Spectrometer(0)", "DevicesArraySize", "4");
    for (int i = 0; i < 2; ++i) {
        Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i) + "]", devices[i][0]);
        Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i + 1) + "]", devices[i][1]);
    }
    PlaceAtStandardLocation();
    const struct {
        const char *params, *use;
        int32_t videoNotFitted, slitNotFitted;
    } cases[] = {{"2", "3", 0, 0}, {"1", "2", 1, 1}};
    for (const auto& c : cases) {
        Set("Communication.Sorvex(0)", "Params[14]", c.params);
        Set("Controller.Vessar(0)", "Use", c.use);
        Import(0);
        EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 1);
        EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Video")["Mode"]) & 1, c.videoNotFitted)
            << c.params;
        EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Slit")["Mode"]) & 1, c.slitNotFitted)
            << c.use;
    }
}

// The manual grating is the last "Grating" entry's word: a later entry of
// another controller takes it back, and the video motor stays fitted. An
// odd count reads its last name from beyond the list: an empty name, which
// is not the manual grating either.
TEST_F(ImportTest, TheLastGratingEntryDecidesTheManualGrating) {
    PlaceAtStandardLocation();
    const struct {
        std::vector<std::pair<const char*, const char*>> devices;
        int32_t count;
        int32_t videoNotFitted;
    } cases[] = {
        {{{"Grating", "Controller.GratingManual"}}, 2, 1},
        {{{"Grating", "Controller.GratingManual"}, {"GRATING", "Controller.Vessar"}}, 4, 0},
        {{{"Grating", "Controller.Vessar"}, {"grating", "controller.gratingmanual"}}, 4, 1},
        {{{"Grating", "Controller.GratingManual"}, {"Grating", nullptr}}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.devices.size() << " entries, count " << c.count);
        fs::remove(Ini());
        Set("Spectrometer(0)", "DevicesArraySize", std::to_string(c.count));
        for (size_t i = 0; i < c.devices.size(); ++i) {
            Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i) + "]", c.devices[i].first);
            if (c.devices[i].second)
                Set("Spectrometer(0)", "Devices[" + std::to_string(2 * i + 1) + "]",
                    c.devices[i].second);
        }
        Import(0);
        EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 0);
        EXPECT_EQ(static_cast<int32_t>(SelectedRecordOf("Video")["Mode"]) & 1, c.videoNotFitted);
    }
}

// Without the "ProgramFilesDir" registry value the standard location is
// still tried, below the previous version's "c:\Program Files"; a folder
// setting in the tree is not where the standard location comes from.
TEST_F(ImportTest, WithoutTheProgramFilesSettingTheStandardLocationIsStillTried) {
    HKEY key = 0;
    ASSERT_EQ(kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, kCurrentVersion, &key), ERROR_SUCCESS);
    ASSERT_EQ(kestrola::os::regDeleteValue(key, u"ProgramFilesDir"), ERROR_SUCCESS);
    kestrola::os::regCloseKey(key);
    WriteFixture();
    PlaceAtStandardLocation();
    w.Config()["Setup"][Key("VQService")]["ProgramFilesDir"] = (w.folder / "pf").string().c_str();
    w.Config()["Hardware"]["RunMode"] = 7;
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 4);
    const auto errors = w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("/Program Files/VantrelQV/ZMBKestrola"), std::string::npos)
        << errors.back();
    EXPECT_FALSE(fs::exists(AcqFolder() / "VQConfig0.ini"));
}

// The installed program's registry names the system's program files folder
// under the key the standard location is read from, so a user registry that
// holds nothing of its own still finds it.
TEST(InstalledRegistry, TheSystemKeyNamesTheProgramFilesFolder) {
    kestrola::testing::ScratchFolder user("service-registry");
    kestrola::os::RegistryStore store(user.path(), fs::path(KESTROLA_STAGE_DIR) / "REGISTRY");
    const auto value = store.value(kestrola::os::RegRoot::localMachine,
                                   kestrola::os::splitRegPath(kCurrentVersion), u"ProgramFilesDir");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, REG_SZ);
    std::u16string text(value->data.size() / 2, u'\0');
    std::memcpy(text.data(), value->data.data(), text.size() * 2);
    EXPECT_EQ(text.substr(0, text.find(u'\0')), u"c:\\Program Files");
}

// Without the registry key that holds the program files folder the standard
// import stops after clearing the run-mode bits, and says why.
TEST_F(ImportTest, WithoutTheCurrentVersionKeyTheStandardImportStopsAndSaysSo) {
    WriteFixture();
    PlaceAtStandardLocation();
    ASSERT_EQ(kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, kCurrentVersion), ERROR_SUCCESS);
    w.Config()["Hardware"]["RunMode"] = 7;
    const int32_t skip = Own("Detector")["Skip"];
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]), skip);
    EXPECT_FALSE(fs::exists(AcqFolder() / "VQConfig0.ini"));
    const auto errors = w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("ProgramFilesDir"), std::string::npos) << errors.back();
}

// A program files folder too long for the import's path is refused whole.
TEST_F(ImportTest, AProgramFilesFolderTooLongForThePathIsRefused) {
    WriteFixture();
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kCurrentVersion, u"ProgramFilesDir",
                               std::u16string(300, u'a'));
    w.Config()["Hardware"]["RunMode"] = 7;
    Import(0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 4);
    EXPECT_FALSE(fs::exists(AcqFolder() / "VQConfig0.ini"));
    const auto errors = w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("too long"), std::string::npos) << errors.back();
}

TEST_F(ImportTest, ACancelledFolderChoiceChangesOnlyTheRunModeBits) {
    w.Config()["Hardware"]["RunMode"] = 7;
    const int32_t skip = Own("Detector")["Skip"];
    auto answer = Module<void (*)(const char16_t*)>("VQServiceFolderDialogAnswerForTests");
    ASSERT_NE(answer, nullptr);
    answer(u"");
    Import(1);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]), skip);
    EXPECT_FALSE(fs::exists(AcqFolder() / "VQConfig0.ini"));
}

// A chosen folder that ends in a separator still finds its file; a chosen
// folder without "ZMBConfig.ini" changes only the run-mode bits, says so and
// keeps the folder as the start of the next choice.
TEST_F(ImportTest, AChosenFolderFindsItsFileWithOrWithoutItsLastSeparator) {
    WriteFixture();
    auto answer = Module<void (*)(const char16_t*)>("VQServiceFolderDialogAnswerForTests");
    ASSERT_NE(answer, nullptr);
    const fs::path empty = w.folder / "no old installation";
    fs::create_directories(empty);
    const std::u16string none = kestrola::os::utf8ToUtf16(empty.string());
    w.Config()["Hardware"]["RunMode"] = 3;
    const int32_t skip = Own("Detector")["Skip"];
    answer(none.c_str());
    Import(1);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Skip"]), skip);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("ZMBConfig.ini"), std::string::npos);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(w.Data()["Locals"][Key("VQService")]["KR5Folder"].GetWString().c_str()),
              empty.string());

    const std::u16string folder = kestrola::os::utf8ToUtf16(old.string() + "/");
    answer(folder.c_str());
    Import(1);
    EXPECT_NE(static_cast<int32_t>(Own("Detector")["Skip"]), skip) << "the old device list was read";
}

TEST_F(ImportTest, ADetectorNameClimbingOutStaysInTheResponsesFolder) {
    WriteFixture();
    Own("Detector")["Names"][1] = "..\\..\\evil/x";
    auto answer = Module<void (*)(const char16_t*)>("VQServiceFolderDialogAnswerForTests");
    ASSERT_NE(answer, nullptr);
    const std::u16string folder = kestrola::os::utf8ToUtf16(old.string());
    answer(folder.c_str());
    Import(1);
    std::vector<std::string> inside;
    for (const auto& e : fs::directory_iterator(AcqFolder() / "Responses"))
        inside.push_back(e.path().filename().string());
    EXPECT_NE(std::find(inside.begin(), inside.end(), "Response_______evil_x_632.8nm_1800.k6s"),
              inside.end());
    EXPECT_EQ(inside.size(), 2u);
    EXPECT_FALSE(fs::exists(AcqFolder().parent_path() / "evil"));
    EXPECT_EQ(kestrola::os::utf16ToUtf8(
                  w.Data()["Locals"][Key("VQService")]["KR5Folder"].GetWString().c_str()),
              old.string());
}

TEST_F(ImportTest, ACaptureFormatWithABadChecksumIsSkipped) {
    WriteFixture();
    std::string text = ReadFile(Ini());
    const size_t at = text.find("Format[0][1]=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find_first_of("\r\n", at);
    text[end - 1] = text[end - 1] == '0' ? '1' : '0';  // the checksum byte
    std::ofstream(Ini(), std::ios::trunc) << text;
    kestrola::os::clearIniCacheForTests();
    PlaceAtStandardLocation();
    Import(0);
    uint8_t back[88] = {};
    EXPECT_FALSE(kestrola::os::getPrivateProfileStruct("WDM", "Format[0]", back, 88,
                                                       (AcqFolder() / "VQVideo.ini").c_str()));
    EXPECT_STREQ(SelectedRecordOf("Camera")["Names"][0].GetString().c_str(), "Color")
        << "the rest is imported";
}

// Numbers of a hostile old file name the keys and files they stand for, with
// no overflow: the dark offset is the entry before "OffsetArraySize" (-1
// when it is missing), and a wavelength beyond the integers still tries the
// next number above it.
TEST_F(ImportTest, OutOfRangeNumbersOfTheOldFileNameTheirKeysAndFiles) {
    WriteFixture();
    PlaceAtStandardLocation();
    Set("Controller.Tricen(0)", "Values1[5]", "3e9");
    std::ofstream(old /
                  "PlugIns/Acquisition/Responses/response_Andor Idus DU401_2147483648_1800.zmb")
        << "5 6 7\n";
    const struct {
        const char* size;  // null: no key
        const char* key;
    } cases[] = {{nullptr, "Offset[-1]"},
                 {"0", "Offset[-1]"},
                 {"3", "Offset[2]"},
                 {"-2147483648", "Offset[-2147483649]"}};
    int32_t expected = 70;
    for (const auto& c : cases) {
        Set("Detector.Andor(0)", "OffsetArraySize", c.size ? c.size : "");
        Set("Detector.Andor(0)", c.key, std::to_string(++expected));
        kestrola::os::clearIniCacheForTests();
        Import(0);
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Devices"]["VQAndor"]["Dark"][0]),
                  expected)
            << (c.size ? c.size : "missing");
        Set("Detector.Andor(0)", c.key, "");
    }
    EXPECT_TRUE(fs::exists(AcqFolder() / "Responses" / "Response_1_0_0.k6s"))
        << "the wavelength's next number was not tried";
}

// A name from the tree is cut to 40 characters, not 40 bytes: a letter of
// two bytes at the end stays whole in the file name.
TEST_F(ImportTest, ALongDetectorNameIsCutToFortyCharacters) {
    WriteFixture();
    PlaceAtStandardLocation();
    const std::string forty = std::string(39, 'x') + "\xc3\xa9";  // 39 letters and an e acute
    Own("Detector")["Names"][1] = (forty + "tail").c_str();
    Import(0);
    EXPECT_TRUE(
        fs::exists(AcqFolder() / "Responses" / ("Response_" + forty + "_632.8nm_1800.k6s")));
}

// A linearisation whose copy fails keeps the file that was there and says
// so; one the old installation lacks is still removed.
TEST_F(ImportTest, AFailedLinearisationCopyKeepsTheFileAndIsReported) {
    WriteFixture();
    PlaceAtStandardLocation();
    std::ofstream(old / "3.lin") << "old three\n";
    std::ofstream(AcqFolder() / "3.lin") << "ours three\n";
    std::ofstream(AcqFolder() / "4.lin") << "ours four\n";
    // The copy's temporary name is taken by a folder that is not empty.
    fs::create_directories(AcqFolder() / "3.lin.part" / "inside");
    Import(0);
    EXPECT_EQ(ReadFile(AcqFolder() / "3.lin"), "ours three\n");
    EXPECT_EQ(ReadFile(AcqFolder() / "1.lin"), "lin one\n");
    EXPECT_FALSE(fs::exists(AcqFolder() / "4.lin")) << "the old installation has none";
    const auto errors = w.Errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("3.lin") != std::string::npos;
    }));
}

// A detector other than the Andor camera: its zone limits go to its own
// device node, its old responses are known by its previous file name and the
// grating's density, and the names are tried in their order (the wavelength
// cut to an integer, the next number, the laser's index), the first that
// loads winning. A skipped laser is not tried, and a '/' of a grating's name
// becomes '_' in the descriptive name only.
TEST_F(ImportTest, AnotherDetectorsResponsesAreTriedInTheirOrderUnderItsOwnNames) {
    WriteFixture();
    Set("Spectrometer(0)", "Devices[3]", "Detector.Noctane");
    Set("Controller.Tricen(0)", "ValueName1[4]", "1800/500");
    const fs::path from = old / "PlugIns/Acquisition/Responses";
    const struct {
        const char* number;
        float value;
    } files[] = {{"515", 5}, {"0", 6}, {"1", 3}, {"632", 1}, {"633", 2}};
    for (const auto& f : files)
        std::ofstream(from / (std::string("response_Noctane CCD_") + f.number + "_1800.zmb"))
            << f.value << "\n";
    PlaceAtStandardLocation();
    Import(0);
    const CVQVar device =
        w.Config()["Hardware"]["Devices"][static_cast<int32_t>(GetHashW(u"VQQV0"))];
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<int32_t>(device["Zonesd"][2 + i]), 10 * (i + 1)) << i;
    const fs::path to = AcqFolder() / "Responses";
    const struct {
        int32_t laser;
        const char* laserName;
        std::vector<float> values;  // empty: no file
    } expected[] = {{0, "514nm", {5}}, {1, "532nm", {3}}, {2, "632.8nm", {1}}, {3, "", {}}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.laser);
        EXPECT_EQ(OpenedValues(to / ("Response_2_" + std::to_string(e.laser) + "_0.k6s")),
                  e.values);
        if (!e.values.empty()) {
            EXPECT_EQ(OpenedValues(to / (std::string("Response_Noctane CCD_") + e.laserName +
                                         "_1800_500.k6s")),
                      e.values);
        }
    }
    EXPECT_FALSE(fs::exists(to / "Response_1_2_0.k6s")) << "the Andor camera's name was tried";
}

// The camera's model prefix comes from bit 0 of "Type" alone, and the names
// with the prefix are tried before those without it.
TEST_F(ImportTest, TheAndorPrefixIsBitZeroOfTheTypeAndTriedFirst) {
    WriteFixture();
    const fs::path from = old / "PlugIns/Acquisition/Responses";
    std::ofstream(from / "response_Andor Newtow DU401_633_1800.zmb") << "9\n";
    std::ofstream(from / "response_Andor DU401_632_1800.zmb") << "8\n";
    PlaceAtStandardLocation();
    const struct {
        const char* type;  // empty: no key
        std::vector<float> values;
    } cases[] = {{"", {1, 2, 3, 4}}, {"2", {1, 2, 3, 4}}, {"1", {9}}, {"3", {9}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Set("Detector.Andor(0)", "Type", c.type);
        kestrola::os::clearIniCacheForTests();
        Import(0);
        EXPECT_EQ(OpenedValues(AcqFolder() / "Responses" / "Response_1_2_0.k6s"), c.values);
    }
}

// The camera's name from the old file is part of the old response names,
// never a path: a name that climbs out of the responses folder reads no file
// there, and the rest of the import goes on.
TEST_F(ImportTest, AnOldCameraNameClimbingOutReadsNothingOutsideTheResponses) {
    WriteFixture();
    Set("Detector.Andor(0)", "Name", "..\\..\\..\\..\\stolen");
    const fs::path from = old / "PlugIns/Acquisition/Responses";
    fs::create_directories(from / "response_Andor Idus ..");
    std::ofstream(old / "PlugIns/stolen_632_1800.zmb") << "7\n";
    PlaceAtStandardLocation();
    Import(0);
    EXPECT_FALSE(fs::exists(AcqFolder() / "Responses" / "Response_1_2_0.k6s"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Devices"]["VQAndor"]["Zonesd"][5]), 40);
}

// The same import through the program's own exchange module and its format
// libraries: an old response file that module wrote becomes the new
// response file with the same values.
class ImportThroughExchangerTest : public ImportTest {
protected:
    ImportThroughExchangerTest() {
        kestrola::acquisition_testing::LinkModules(
            fs::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC",
            w.folder / "tree" / "MODULES/COMMON/BASIC");
    }
    // A spectrum of `values` saved by the exchange module in the previous version's format.
    void WriteOldResponse(const fs::path& file, const std::vector<float>& values) {
        int32_t id = -1;
        ASSERT_GE(w.Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr,
                                         nullptr),
                  0);
        const CVQVar data = w.Data()["Datas"][id];
        data["Type"] = "Spectrum";
        const auto n = static_cast<int32_t>(values.size());
        for (int32_t axis = 0; axis < 2; ++axis) {
            float* block = nullptr;
            const CVQVar node = data["Matrix"]["Axis"][axis]["Values"];
            ASSERT_EQ(node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
            for (int32_t i = 0; i < n; ++i)
                block[i] = axis == 0 ? values[i] : static_cast<float>(500 + i);
            node.Release(block, VQT_NEW_BLOCK);
        }
        std::u16string name = kestrola::os::utf8ToUtf16(file.string());
        CVQParList list("Mode", CVQPar(3), "DataID", CVQPar::ByPointer(VQ_INT, &id), "FileName",
                        CVQPar::ByPointer(VQ_WTEXT, name.data()));
        ASSERT_EQ(w.Root().CallModule("VQExchanger", "LoadSave", &list, Ctx(), 0), 0);
        ASSERT_TRUE(fs::exists(file)) << "the exchange module wrote no file";
        data.Remove(1);
    }
    std::vector<float> Values(int32_t id) {
        const CVQVar node = w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
        float* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> out;
        if (block && n > 0) out.assign(block, block + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    }
};

TEST_F(ImportThroughExchangerTest, AnOldResponseFileBecomesTheNewResponseWithItsValues) {
    WriteFixture();
    const fs::path response =
        old / "PlugIns/Acquisition/Responses/response_Andor Idus DU401_633_1800.zmb";
    const std::vector<float> values{1.5f, 2.5f, 4.0f, 8.0f, 16.0f};
    WriteOldResponse(response, values);
    PlaceAtStandardLocation();
    Import(0);
    const fs::path numeric = AcqFolder() / "Responses" / "Response_1_2_0.k6s";
    ASSERT_TRUE(fs::exists(numeric)) << "the response was not converted";
    int32_t id = 0;
    const std::u16string name = kestrola::os::utf8ToUtf16(numeric.string());
    w.Root().DataOperation(VQD_OPEN, 0, Ctx(), nullptr, &id, 0, name.c_str(), nullptr, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Values(id), values);
    // The names tried for files that are not there cost no error entries.
    for (const std::string& e : w.Errors())
        EXPECT_EQ(e.find("Cannot open"), std::string::npos) << e;
}

// The Andor camera's dark files through the exchange module: each old file
// of this camera ("Andor DU401_...") becomes the detector's dark file with
// the same values, in the dark folder that is already there; a file of
// another camera is left alone.
TEST_F(ImportThroughExchangerTest, TheCamerasOldDarkFilesBecomeTheDetectorsDarkFiles) {
    WriteFixture();
    const fs::path dark = old / "PlugIns/Acquisition/Dark";
    fs::create_directories(dark);
    const std::vector<float> values{3.0f, 5.0f, 7.0f, 11.0f, 13.0f};
    WriteOldResponse(dark / "Andor DU401_600s.zmb", values);
    WriteOldResponse(dark / "Andor DV420_600s.zmb", {9.0f, 9.5f, 10.0f, 10.5f, 11.0f});
    // Every ".zmb" of the name becomes ".k6s", not only its suffix.
    WriteOldResponse(dark / "Andor DU401_a.zmb_60s.zmb", values);
    PlaceAtStandardLocation();
    fs::create_directories(AcqFolder() / "Dark");
    Import(0);
    const std::string detector = SelectedRecordOf("Detector")["Names"][1].GetString().c_str();
    ASSERT_FALSE(detector.empty());
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(AcqFolder() / "Dark"))
        made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{detector + "_600s.k6s", detector + "_a.k6s_60s.k6s"}));
    int32_t id = 0;
    const std::u16string name =
        kestrola::os::utf8ToUtf16((AcqFolder() / "Dark" / (detector + "_600s.k6s")).string());
    w.Root().DataOperation(VQD_OPEN, 0, Ctx(), nullptr, &id, 0, name.c_str(), nullptr, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Values(id), values);
}

}  // namespace
}  // namespace service_testing
