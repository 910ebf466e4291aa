// VQNikon in the assembled program with the Z-drive stand-in library: the
// moves through the motor service, the read-back, the SDK's absence and
// failures, and the module's server registration.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/acquisition/testing/server_registry.h"
#include "modules/acquisition/testing/stage_world.h"
#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

constexpr const char* kModule = "VQNikon";

// The stand-in's test entries, from the copy the module loads.
struct StandIn {
    StandIn() : library(::dlopen(KESTROLA_ZDRIVE_STAND_IN_DIR "/NikonTiZDrive.so", RTLD_NOW)) {}
    ~StandIn() {
        if (library) ::dlclose(library);
    }
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(::dlsym(library, name));
    }
    void* library;
};

StandIn& Drive() {
    static StandIn drive;
    return drive;
}

void ZDriveStandInReset() { Drive().Get<void (*)()>("ZDriveStandInReset")(); }
void ZDriveStandInSet(int32_t present, int32_t mounted, double step, double value, int32_t offset) {
    Drive().Get<void (*)(int32_t, int32_t, double, double, int32_t)>("ZDriveStandInSet")(present, mounted, step,
                                                                                          value, offset);
}
void ZDriveStandInFail(const char* name, int32_t times) {
    Drive().Get<void (*)(const char*, int32_t)>("ZDriveStandInFail")(name, times);
}
int32_t ZDriveStandInLogCount() { return Drive().Get<int32_t (*)()>("ZDriveStandInLogCount")(); }
int32_t ZDriveStandInLogEntry(int32_t i, char* text, int32_t size) {
    return Drive().Get<int32_t (*)(int32_t, char*, int32_t)>("ZDriveStandInLogEntry")(i, text, size);
}

class NikonTest : public ::testing::Test {
protected:
    explicit NikonTest(bool withLibrary = true) : w("nikon") {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   withLibrary ? kestrola::os::utf8ToUtf16(KESTROLA_ZDRIVE_STAND_IN_DIR)
                                               : kestrola::os::utf8ToUtf16(w.folder.string()));
        if (!withLibrary) w.Device(kModule)["Library"] = "NoSuchZDrive";
        ZDriveStandInReset();
    }
    // As the program closes it: the worker ends before the world goes.
    ~NikonTest() override { Close(w); }
    static void Close(StageWorld& world) {
        CVQParList none;
        world.Call(kModule, "Close", &none);
    }
    std::vector<std::string> Log() {
        std::vector<std::string> entries;
        for (int32_t i = 0; i < ZDriveStandInLogCount(); ++i) {
            char text[64];
            ZDriveStandInLogEntry(i, text, sizeof text);
            entries.emplace_back(text);
        }
        return entries;
    }
    CVQVar Record() { return w.Record("Z", kModule); }
    StageWorld w;
};

class NikonWithoutLibraryTest : public NikonTest {
protected:
    NikonWithoutLibraryTest() : NikonTest(false) {}
};

TEST_F(NikonTest, StartUpWritesTheZMotorAndKeepsTheUsersBits) {
    Record()["Mode"] = 0x10003;
    // What an earlier run or a user left: all rewritten but the kept bits.
    Record()["ID"] = "X";
    Record()["Name"] = "Focus";
    Record()["Unit"] = "mm";
    Record()["Af"] = 0.1;
    w.Config()["Hardware"]["Selectors"]["Z"] = 5;
    w.Load(kModule);
    EXPECT_EQ(static_cast<int32_t>(Record()["Mode"]), 0x11058001);
    EXPECT_STREQ(Record()["ID"].GetString().c_str(), "Z");
    EXPECT_STREQ(Record()["Name"].GetString().c_str(), "Z");
    EXPECT_STREQ(Record()["Unit"].GetString().c_str(), "\xB5m");
    EXPECT_DOUBLE_EQ(Record()["Af"].Get(0.0), 0.025);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Z"]),
              static_cast<int32_t>(GetHash("StageZ")));
    CVQParList attach("Mode", CVQPar(1));
    EXPECT_EQ(w.Call(kModule, "AttachModule", &attach), 0);
    EXPECT_STREQ(w.Config()["Hardware"]["Motors"]["StageZ"][0]["Names"][0].GetString().c_str(), "Nikon Ti");
    EXPECT_TRUE(Log().empty()) << "the SDK is reached only by a job";
}

TEST_F(NikonTest, AMoveIsOneRelativeMoveFromTheCurrentSteps) {
    ZDriveStandInSet(1, 1, 0.025, 1.0, 0);  // at 1 um: 40 steps
    w.Load(kModule);
    ASSERT_EQ(w.Move("Z", 3.0), 0);  // 120 steps
    EXPECT_EQ(Log(), (std::vector<std::string>{"Connect", "MoveRelative(80)"}));
    ASSERT_EQ(w.Move("Z", 3.0), 0);
    for (size_t i = 2; i < Log().size(); ++i) EXPECT_EQ(Log()[i], "MoveRelative(0)") << "already there";
    ZDriveStandInSet(1, 1, 0.025, 3.0, 7);
    EXPECT_NEAR(w.Read("Z"), (120 + 7) * 0.025, 1e-9) << "the read-back adds the value object's integer";
    EXPECT_EQ(w.Steps("Z", kModule), 127);
    EXPECT_TRUE(w.Errors().empty());
}

// The "Motor" hook as the motor service calls it: a target for "Z" is kept
// until the call with motor key 0 starts it, once; another motor's key is
// refused and keeps nothing.
TEST_F(NikonTest, TheMotorHookStartsAKeptTargetOnceAndRefusesOtherMotors) {
    ZDriveStandInSet(1, 1, 0.025, 1.0, 0);  // at 1 um: 40 steps
    w.Load(kModule);
    const int32_t module = static_cast<int32_t>(GetHash(kModule));
    auto motor = [&](const char* name, intptr_t target) {
        const intptr_t key = name ? static_cast<int32_t>(GetHash(name)) : 0;
        return w.world->Root().Host().CallHooks("Motor", module, 0, w.Ctx(), 0, key, target);
    };
    EXPECT_EQ(motor("X", 500), E_FAIL);
    EXPECT_EQ(motor(nullptr, 0), 0);
    EXPECT_TRUE(Log().empty()) << "another motor's target is not kept";
    EXPECT_EQ(motor("Z", 120), 0);
    EXPECT_TRUE(Log().empty()) << "nothing moves before the start call";
    EXPECT_EQ(motor(nullptr, 0), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Connect", "MoveRelative(80)"}));
    EXPECT_EQ(motor(nullptr, 0), 0);
    EXPECT_EQ(Log().size(), 2u) << "a start call without a new target does nothing";
}

// A drive far beyond what 32-bit steps can count: the move still goes toward
// the target, by the most one command carries, and the read-back stops at
// the end of the range on the drive's side.
TEST_F(NikonTest, ADriveBeyondTheStepRangeMovesTowardTheTargetAndReadsBackTheRangesEnd) {
    const struct {
        double micrometres;
        const char* move;
        int32_t steps;
    } rows[] = {{-1e12, "MoveRelative(2147483647)", INT32_MIN}, {1e12, "MoveRelative(-2147483648)", INT32_MAX}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.move);
        StageWorld fresh("nikon-far");
        ZDriveStandInReset();
        ZDriveStandInSet(1, 1, 0.025, row.micrometres, 0);
        fresh.Load(kModule);
        fresh.Move("Z", 3.0);
        ASSERT_GE(Log().size(), 2u);
        EXPECT_EQ(Log()[1], row.move);
        ZDriveStandInSet(1, 1, 0.025, row.micrometres, 0);
        fresh.Read("Z");
        EXPECT_EQ(fresh.Steps("Z", kModule), row.steps);
        Close(fresh);
    }
}

TEST_F(NikonTest, AStepSizeOfZeroBecomesTheDefault) {
    ZDriveStandInSet(1, 1, 0.0, 0.0, 0);
    w.Load(kModule);
    Record()["Af"] = 0.5;
    w.Read("Z");
    EXPECT_DOUBLE_EQ(Record()["Af"].Get(0.0), 0.025);
}

TEST_F(NikonTest, SetupZeroWritesTheNegatedIntegerAndOtherModesNothing) {
    ZDriveStandInSet(1, 1, 0.5, 0.0, 4);
    w.Load(kModule);
    CVQParList other("Mode", CVQPar(0x101), "Axis", CVQPar(2));
    EXPECT_EQ(w.Call(kModule, "Setup", &other), 0);
    EXPECT_TRUE(Log().empty());
    CVQParList zero("Mode", CVQPar(0x100), "Axis", CVQPar(2));
    EXPECT_EQ(w.Call(kModule, "Setup", &zero), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Connect", "SetValue(-2)"}));
    // A write the drive refuses is reported and the set-up not answered done.
    ZDriveStandInFail("SetValue", 1);
    EXPECT_EQ(w.Call(kModule, "Setup", &zero), E_FAIL);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Nikon _ZDrive: the Z drive's value write failed"), std::string::npos)
        << w.Errors()[0];
    EXPECT_EQ(w.Call(kModule, "Setup", &zero), 0) << "the worker goes on";
}

TEST_F(NikonTest, ADriveMissingNotMountedOrWithoutAStepSizeIsReportedOnceAndStaysDisconnected) {
    const struct {
        int32_t present, mounted;
        const char* failing;  // a call of the drive that fails, or null
        const char* message;
    } rows[] = {{0, 1, nullptr, "Nikon Z drive is not found"},
                {1, 0, nullptr, "Nikon Z drive is not mounted"},
                {1, 1, "StepSize", "Nikon _ZDrive: the Z drive's step size failed"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        StageWorld fresh("nikon-missing");
        ZDriveStandInReset();
        ZDriveStandInSet(row.present, row.mounted, 0.025, 0, 0);
        if (row.failing) ZDriveStandInFail(row.failing, 1);
        fresh.Load(kModule);
        EXPECT_LT(fresh.Move("Z", 3.0), 0);
        EXPECT_LT(fresh.Move("Z", 4.0), 0);
        // A refresh reads nothing back and writes 0 over the position kept before.
        fresh.Config()["Common"]["MotorPos"]["Z"][static_cast<int32_t>(GetHash(kModule))] = 55;
        fresh.Read("Z");
        EXPECT_EQ(fresh.Steps("Z", kModule), 0);
        ASSERT_EQ(fresh.Errors().size(), 1u);
        EXPECT_NE(fresh.Errors()[0].find(row.message), std::string::npos) << fresh.Errors()[0];
        EXPECT_EQ(Log(), std::vector<std::string>{"Connect"}) << "tried once";
        Close(fresh);
    }
}

TEST_F(NikonTest, AFailingCallOnTheWorkerGoesToTheErrorListNotToTheUser) {
    w.Load(kModule);
    w.Read("Z");
    ZDriveStandInFail("MoveRelative", 1);
    EXPECT_EQ(w.Move("Z", 2.0), E_FAIL) << "a move the drive refused is not answered done";
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Nikon _ZDrive: the Z drive's move failed"), std::string::npos);
    EXPECT_TRUE(w.Messages().empty());
    ASSERT_EQ(w.Move("Z", 5.0), 0) << "the worker goes on";
    EXPECT_EQ(Log().back(), "MoveRelative(200)");
}

// A drive whose value is no number has no current steps to move from: the
// move is not made and the failure goes to the error list; the worker goes
// on once the drive answers a number again.
TEST_F(NikonTest, ADriveValueThatIsNoNumberFailsTheMoveWithAReport) {
    ZDriveStandInSet(1, 1, 0.025, std::nan(""), 0);
    w.Load(kModule);
    EXPECT_EQ(w.Move("Z", 3.0), E_FAIL);
    EXPECT_EQ(Log(), std::vector<std::string>{"Connect"}) << "no move from an unknown place";
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Nikon _ZDrive: the Z drive's value is no number"), std::string::npos)
        << w.Errors()[0];
    ZDriveStandInSet(1, 1, 0.025, 1.0, 0);
    ASSERT_EQ(w.Move("Z", 3.0), 0);
    EXPECT_EQ(Log().back(), "MoveRelative(80)");
}

TEST_F(NikonWithoutLibraryTest, WithoutTheLibraryOneSdkIsNotFoundAndEveryMoveFails) {
    w.Load(kModule);
    EXPECT_LT(w.Move("Z", 3.0), 0);
    EXPECT_LT(w.Move("Z", 4.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Nikon SDK is not found"), std::string::npos);
}

// The module's own registration: its empty type library, no class.
TEST(NikonServer, RegistersAndRemovesItsTypeLibrary) {
    namespace fs = std::filesystem;
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    const fs::path stage = KESTROLA_STAGE_DIR;
    const fs::path library = stage / "MODULES/ACQUISITION/BASIC/VQNikon.so";
    const std::u16string version =
        u"TypeLib\\" + kestrola::com::guidToU16String(kestrola::com::makeGuid("{2DE71688-704B-4936-AEE5-F75A4584E66C}")) +
        u"\\1.0";
    kestrola::acquisition_testing::ServerRegistryScratch registry{"kestrola-nikon-server"};
    registry.ReadStagedManifest(stage);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, version, u""), u"VQNikon") << "in the staged manifest";
    registry.UseEmptyStores(stage);
    ASSERT_EQ(ClassRegistry::instance().registerServer(library), S_OK);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, version, u""), u"VQNikon");
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"CLSID").empty());
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(library), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, version, u""));
}

}  // namespace
