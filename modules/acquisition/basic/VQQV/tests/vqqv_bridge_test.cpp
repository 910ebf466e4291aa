// VQQV staged in the assembled program: the defaults of its five instances,
// the instance the "Detector" selector chooses, and a detector whose
// component classes are not registered.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modules/acquisition/basic/VQQV/tests/vqqv_steps.h"
#include "modules/acquisition/testing/server_registry.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/os/registry.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

class VqqvBridge : public ::testing::Test {
protected:
    VqqvBridge() : w("vqqv") {}
    ~VqqvBridge() override {
        CVQParList none;
        w.Call("VQQV", "Close", &none);
    }
    int32_t GetData(int32_t* buffer, int32_t size, int32_t* format) {
        return vqqv_testing::GetData(w, buffer, size, format);
    }
    size_t ErrorsWith(const std::string& text) { return vqqv_testing::ErrorsWith(w, text); }
    StageWorld w;
};

TEST_F(VqqvBridge, EachInstanceGetsItsSetPointExtraPixelAndKestoBitOnceAndKeepsTheUsersValues) {
    w.Device("VQQV2")["SetTemp"] = -40.0;
    w.Device("VQQV3")["UseKesto"] = 1;
    w.Device("VQQV4")["SuppMode"] = 0x10;
    w.Load("VQQV");
    struct Case {
        const char* instance;
        double setTemp;
        int32_t extra, suppMode;
    };
    const Case cases[] = {{"VQQV0", -75.0, 1, 2},
                          {"VQQV1", -75.0, 0, 2},
                          {"VQQV2", -40.0, 0, 2},
                          {"VQQV3", -60.0, 0, 3},
                          {"VQQV4", -60.0, 0, 0x12}};
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<double>(w.Device(c.instance)["SetTemp"]), c.setTemp) << c.instance;
        EXPECT_EQ(static_cast<int32_t>(w.Device(c.instance)["Extra"]), c.extra) << c.instance;
        EXPECT_EQ(static_cast<int32_t>(w.Device(c.instance)["SuppMode"]), c.suppMode) << c.instance;
    }
}

TEST_F(VqqvBridge, WithTheSelectorOnAnotherModuleADataRequestFailsAndOpensNothing) {
    w.SetDetectors({"VQEmulator", "VQQV0"}, 0);
    w.Load("VQQV");
    int32_t buffer[16] = {}, format = 0;
    EXPECT_EQ(GetData(buffer, 16, &format), E_FAIL);
    EXPECT_EQ(format, 4);
    EXPECT_EQ(ErrorsWith("QVCCD"), 0u) << "no component was asked for";
    CVQParList none;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0) << "GetSizes answers 0 whatever happened";
    EXPECT_EQ(w.Call("VQQV", "Nonsense", &none), E_NOTIMPL);
}

// A damaged selector value, far past 32 bits, names none of the instances:
// the request fails the same way and opens nothing.
TEST_F(VqqvBridge, ASelectorValuePastThirtyTwoBitsSelectsNoInstance) {
    w.SetDetectors({"VQQV0"}, 0);
    w.Load("VQQV");
    const CVQVar value = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0];
    for (const double damaged : {1e12, -1e12}) {
        SCOPED_TRACE(damaged);
        value = damaged;
        ASSERT_EQ(w.world->Root().MoveMotor("Detector", w.Ctx(), VQMF_VALUE, nullptr, nullptr),
                  damaged);
        int32_t buffer[16] = {}, format = 0;
        EXPECT_EQ(GetData(buffer, 16, &format), E_FAIL);
        EXPECT_EQ(ErrorsWith("QVCCD"), 0u);
        EXPECT_EQ(ErrorsWith("Failed to register"), 0u) << "no detector was opened";
    }
}

// The module is a server without a class of its own: it serves none and
// offers no installation by command line.
TEST_F(VqqvBridge, TheServerServesNoClassAndRefusesAnInstallation) {
    w.Load("VQQV");
    const auto library = w.folder / "tree/MODULES/ACQUISITION/BASIC/VQQV.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << library;
    using Install = HRESULT (*)(int32_t, const char16_t*);
    using ClassObject = HRESULT (*)(const kestrola::com::GUID&, const kestrola::com::GUID&, void**);
    const auto install = reinterpret_cast<Install>(::dlsym(handle, "DllInstall"));
    const auto classObject = reinterpret_cast<ClassObject>(::dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(install, nullptr);
    ASSERT_NE(classObject, nullptr);
    EXPECT_EQ(install(1, u""), E_FAIL);
    EXPECT_EQ(install(0, nullptr), E_FAIL);
    void* object = nullptr;
    const auto id = kestrola::com::makeGuid("{1844F4EB-CC76-4427-A298-3B4990319D53}");
    EXPECT_TRUE(FAILED(classObject(id, id, &object)));
    EXPECT_EQ(object, nullptr);
    ::dlclose(handle);
}

// The module's own registration: its application id under its name and its
// library's file, and its type library, which declares no type; removal takes
// them away again and leaves the "AppID" key.
TEST(VqqvServer, RegistersItsApplicationIdAndTypeLibraryAndRemovesThem) {
    namespace fs = std::filesystem;
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    const fs::path stage = KESTROLA_STAGE_DIR;
    const fs::path library = stage / "MODULES/ACQUISITION/BASIC/VQQV.so";
    const std::u16string appId = kestrola::com::guidToU16String(
        kestrola::com::makeGuid("{1844F4EB-CC76-4427-A298-3B4990319D53}"));
    const std::u16string version = u"TypeLib\\" +
                                   kestrola::com::guidToU16String(kestrola::com::makeGuid(
                                       "{C4E77E03-C134-4045-94DC-5211CBEC5D0F}")) +
                                   u"\\1.0";
    const std::u16string appKey = u"AppID\\" + appId, fileKey = u"AppID\\VQQV.so";
    kestrola::acquisition_testing::ServerRegistryScratch registry{"kestrola-vqqv-server"};
    registry.ReadStagedManifest(stage);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, appKey, u""), u"VQQV")
        << "in the staged manifest";
    registry.UseEmptyStores(stage);
    ASSERT_EQ(ClassRegistry::instance().registerServer(library), S_OK);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, appKey, u""), u"VQQV");
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, fileKey, u"AppID"), appId);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, version, u""), u"VQQV 1.0 Type Library");
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"CLSID").empty());
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(library), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, appKey, u""));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, fileKey, u"AppID"));
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, version, u""));
}

// Nothing of the CCD component is registered in the world's store: the
// first missing library is named once, the creation fails and is listed,
// and every request ends at once with E_FAIL.
TEST_F(VqqvBridge, AnUnregisteredComponentGivesFailedToRegisterAndFailsWithoutHanging) {
    w.SetDetectors({"VQQV0"}, 0);
    w.Load("VQQV");
    int32_t buffer[16] = {}, format = 0;
    EXPECT_EQ(GetData(buffer, 16, &format), E_FAIL);
    EXPECT_EQ(ErrorsWith("Failed to register"), 1u);
    EXPECT_EQ(ErrorsWith("PortLink.dll"), 1u);
    EXPECT_EQ(ErrorsWith("QVCCD.QVMCD"), 1u);
    // The identity stays: the same instance fails at once, nothing is created again.
    EXPECT_EQ(GetData(buffer, 16, &format), E_FAIL);
    EXPECT_EQ(ErrorsWith("QVCCD.QVMCD"), 1u);
    EXPECT_EQ(ErrorsWith("Failed to register"), 1u) << "the libraries are checked once per load";
    // A replaced parameter branch makes the idle pass forget the detector: the next request tries
    // again.
    w.ModuleParams("VQQV0").Remove(1);
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_EQ(GetData(buffer, 16, &format), E_FAIL);
    EXPECT_EQ(ErrorsWith("QVCCD.QVMCD"), 2u);
}

// With the service trace on, the idle pass that finds the parameter branch
// replaced writes its "ReInit" entry.
TEST_F(VqqvBridge, TheIdlePassThatForgetsTheDetectorWritesItsReInitEntry) {
    w.SetDetectors({"VQQV0"}, 0);
    w.Load("VQQV");
    w.Data()["Info"]["Modules"] = 2;  // service mode: the page takes over "Debug"
    const auto trace = [&](int32_t level) {
        w.Device("VQQV0")["Debug"] = level;
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                                 static_cast<int32_t>(GetHash("VQQV0")));
    };
    const std::filesystem::path file = vqqv_testing::EmptyTraceFile();
    trace(1);
    int32_t buffer[16] = {}, format = 0;
    EXPECT_EQ(GetData(buffer, 16, &format), E_FAIL);
    w.ModuleParams("VQQV0").Remove(1);
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    trace(0);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    EXPECT_NE(text.find("ReInit("), std::string::npos) << text;
    EXPECT_NE(text.find("ReInit)"), std::string::npos);
}

}  // namespace

namespace {

// The generic instance's page in service mode: with no CCD registered the
// "-" button is disabled, and its command asks before it unregisters
// anything; a No leaves everything as it was.
TEST_F(VqqvBridge, RemovingARegisteredCcdAsksFirstAndANoKeepsIt) {
    w.SetDetectors({"VQQV4"}, 0);
    w.Load("VQQV");
    w.Data()["Info"]["Modules"] = 2;
    const auto page = kestrola::acquisition_testing::BuildHook(
        *w.world, w.Ctx(), "ConfigTree", static_cast<int32_t>(GetHash("VQQV4")));
    const auto* remove = page.Find(VQW_KIND_BUTTON, "-");
    ASSERT_NE(remove, nullptr);
    EXPECT_NE(remove->flags & 0x100, 0) << "disabled without a registered CCD";
    EXPECT_EQ(remove->tip, "Remove selected CCD");
    w.prompt.SetFixedAnswer(7);  // No
    EXPECT_EQ(kestrola::acquisition_testing::Press(remove, w.Ctx()), 0);
    EXPECT_EQ(
        StageWorld::Count(w.Messages(),
                          "Trelm detector|Selected detector will be unregistered. Are you sure?"),
        1u);
    ASSERT_NE(page.Find(VQW_KIND_BUTTON, "+"), nullptr);
    EXPECT_EQ(page.Find(VQW_KIND_BUTTON, "+")->tip, "Add new CCD");
}

}  // namespace

namespace {

// Each instance's detector frame takes the skin's side for its fold button:
// 0x80005 where the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(VqqvBridge, TheDetectorFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    w.Load("VQQV");
    for (const char* instance : {"VQQV0", "VQQV4"}) {
        SCOPED_TRACE(instance);
        EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                              static_cast<int32_t>(GetHash(instance))),
                  1);
    }
}

// The multi-zone frame of the acquisition panel takes the skin's side too.
TEST_F(VqqvBridge, TheMultiZoneFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    w.Load("VQQV");
    w.ModuleParams("VQQV0")["MultiZone"]["Mode"] = 3;  // multiple zones, chosen automatically
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "GuiAcq", static_cast<int32_t>(GetHash("VQQV0"))),
              1);
}

}  // namespace
