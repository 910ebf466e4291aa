// The camera modules' pages and the emulator's panel through the real widget
// system under the offscreen platform; the cameras are initialised on the
// camera SDK stand-in first, so the speed lists show. The pictures go to
// "pictures" beside the stage.

#include <dlfcn.h>

#include "hardware/testing/camera_sdk/camera_sdk_control.h"
#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

// Opens the SDK library directly to drive its control functions (reset, clock, cameras), while the
// DriverFolder setting names the same directory for the program. A test fills the settings, loads
// a page, initialises the camera where the page needs it, takes the picture and then counts the
// widgets by kind.
class CameraSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    void SetUp() override {
        AcquisitionModuleSheet::SetUp();
        kestrola::os::installClockForTests(&clock);
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_CAMERA_SDK_DIR));
        sdk = ::dlopen(KESTROLA_CAMERA_SDK_DIR "/libatmcd32d.so", RTLD_NOW);
        reinterpret_cast<decltype(&CamSdkReset)>(::dlsym(sdk, "CamSdkReset"))();
        // The SDK gets the same clock object that is installed for the program, so both see one
        // test time.
        reinterpret_cast<decltype(&CamSdkSetClock)>(::dlsym(sdk, "CamSdkSetClock"))(&clock);
        reinterpret_cast<decltype(&CamSdkAddCamera)>(::dlsym(sdk, "CamSdkAddCamera"))(111, 1024, 128);
    }
    // The base class is torn down with the test clock still installed. The clock must be
    // uninstalled here, because it is a member of this fixture and is gone before the base class
    // destructor runs.
    void TearDown() override {
        reinterpret_cast<decltype(&CamSdkReset)>(::dlsym(sdk, "CamSdkReset"))();
        AcquisitionModuleSheet::TearDown();
        kestrola::os::installClockForTests(nullptr);
    }
    // Closed only here because TearDown still looks up CamSdkReset through the handle.
    ~CameraSheet() override {
        if (sdk) ::dlclose(sdk);
    }
    CVQVar Config(const char* module) { return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"][module]; }
    CVQVar Params(const char* module) { return (*Context(0)->m_pParamVars)["Params"][module]; }
    // The camera initialised, as the first detector request does.
    void Initialise(const char* module) {
        // A failed ASSERT leaves only this helper; the calling test goes on to its picture and
        // counts.
        CVQParList none;
        ASSERT_EQ(root->CallModule(module, "GetSizes", &none, Context(0), 0), 0);
    }
    kestrola::os::TestClock clock;
    void* sdk = nullptr;
};

TEST_F(CameraSheet, TheEmCcdSettingsShowTheSpeedsAndTheEmGain) {
    // Type 2 is the EM CCD, and bit 1 of "EMCCD" (value 2) selects its EM amplifier. The settings
    // are in place before the page is loaded.
    Config("VQAndor")["Type"] = 2;
    Params("VQAndor")["Custom"] = 1;
    Params("VQAndor")["EMCCD"] = 2;
    Params("VQAndor")["EmGain"] = 120;
    LoadAcquisitionModule("BASIC", "VQAndor", "GuiAcq", "Camera");
    Initialise("VQAndor");
    Shoot("camera_settings_emccd.png", 360, 220);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 3) << "settings, vertical speed, speed x gain";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 1);
    EXPECT_EQ(Count(VQW_KIND_SLIDER), 1);
}

TEST_F(CameraSheet, TheIntensifiedCameraSettingsShowTriggerDelayGeneratorAndOptions) {
    const CVQVar iccd = Params("VQiCCD")["iccd"];
    iccd["ioc"] = 1;
    iccd["freq"] = 1000.0;
    iccd["pulses"] = 50;
    iccd["pulse"][0] = 25.0;
    iccd["pulse"][1] = 5.0;
    iccd["unit"][1] = 1;
    // The counts below do not look at the mark; it can be seen only in the picture.
    iccd["gain"] = 5000;  // out of range: marked
    LoadAcquisitionModule("CONFIG", "VQiCCD", "GuiAcq", "iCCD");
    Initialise("VQiCCD");
    Shoot("camera_settings_iccd.png", 380, 420);
    EXPECT_EQ(Count(VQW_KIND_SEPARATOR), 3) << "trigger, delay generator, options";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 6) << "settings, mode, three units, insertion delay";
}

TEST_F(CameraSheet, TheConfigurationPageShowsModelCoolingSpeedsAndServiceRows) {
    Data()["Info"]["Modules"] = 2;
    LoadAcquisitionModule("BASIC", "VQAndor", "ConfigTree", "Andor");
    Initialise("VQAndor");
    Shoot("camera_config.png", 420, 460);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 6) << "model, four speed lists, fan";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 6) << "XYZ KESTO, trigger, limits, shutter, 2 detectors, debug";
}

TEST_F(CameraSheet, TheEmulatorPanelShowsNoiseSceneDataAndVideo) {
    Unfold("VQEmulator", "Emulator");
    LoadAcquisitionModule("BASIC", "VQEmulator", "GuiAcq", "Emulator");
    Shoot("emulator_panel.png", 360, 380);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 6);
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 3) << "use current data, clear, use current video";
    // The three actions are image widgets, so this count fails if one of them becomes a push
    // button.
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 0);
}

}  // namespace
