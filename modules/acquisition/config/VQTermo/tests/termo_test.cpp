// VQTermo staged in the assembled program, with and without the "nicaiu"
// stand-in, its idle passes run as the idle worker runs them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::PointDetectorWorld;

namespace {

class TermoTest : public ::testing::Test {
protected:
    TermoTest() : w("termo") {}
    void UseDriverFolder(const std::string& folder) {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink",
                                   u"DriverFolder", kestrola::os::utf8ToUtf16(folder));
    }
    // The stand-in the module loads, set to `celsius`.
    void UseStandIn(double celsius, int deviceMissing, int readFails) {
        UseDriverFolder(KESTROLA_NICAIU_STAND_IN_DIR);
        if (!library) library = ::dlopen(KESTROLA_NICAIU_STAND_IN_DIR "/nicaiu.so", RTLD_NOW);
        ASSERT_NE(library, nullptr);
        using Set = void (*)(double, int, int);
        reinterpret_cast<Set>(::dlsym(library, "NicaiuStandInSet"))(celsius, deviceMissing,
                                                                    readFails);
    }
    template <typename F>
    F StandIn(const char* name) {
        return reinterpret_cast<F>(::dlsym(library, name));
    }
    ~TermoTest() override {
        if (library) ::dlclose(library);
    }
    void Idle() { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); }
    double Extra() {
        double z = 99.0;
        CVQParList list("z", CVQPar(static_cast<void*>(&z)), "Channel", CVQPar(3));
        EXPECT_EQ(w.Call("VQTermo", "GetExtra", &list), 0);
        return z;
    }
    std::vector<std::string> TermoErrors() {
        std::vector<std::string> found;
        for (const std::string& e : w.Errors())
            if (e.find("Termo") != std::string::npos) found.push_back(e);
        return found;
    }

    PointDetectorWorld w;
    void* library = nullptr;
};

TEST_F(TermoTest, WithoutTheLibraryOneErrorAndMinusOneFromThenOn) {
    UseDriverFolder((w.folder / "no-drivers").string());
    w.Load("VQTermo");
    EXPECT_EQ(Extra(), 0.0) << "before the first idle pass";
    for (int i = 0; i < 3; ++i) Idle();
    EXPECT_EQ(Extra(), -1.0);
    EXPECT_EQ(w.Data()["Locals"]["VQTermo"]["Temperature"].Get(0.0), -1.0);
    EXPECT_EQ(TermoErrors().size(), 1u);
}

// The extra-map record: the data name as a wide text, the degree sign as the
// one byte 0xB0, and no "Mode".
TEST_F(TermoTest, TheExtraMapRecordNamesATemperatureInDegreesWithoutAMode) {
    UseDriverFolder((w.folder / "no-drivers").string());
    w.Load("VQTermo");
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"]["VQTermo"];
    ASSERT_TRUE(record.Exists());
    EXPECT_EQ(record["Name"].GetKind() & VQ_KIND_MASK, VQ_WTEXT);
    EXPECT_EQ(std::u16string(record["Name"].GetWString().c_str()), u"Temperature");
    EXPECT_EQ(record["Type"].GetKind() & VQ_KIND_MASK, VQ_TEXT);
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Temperature");
    EXPECT_STREQ(record["Unit"].GetString().c_str(), "\xB0");
    EXPECT_FALSE(record["Mode"].Exists());
}

TEST_F(TermoTest, AnIdlePassStoresTheTemperatureThatGetExtraHandsOver) {
    UseStandIn(21.5, 0, 0);
    w.Load("VQTermo");
    Idle();
    EXPECT_DOUBLE_EQ(Extra(), 21.5);
    EXPECT_TRUE(TermoErrors().empty());
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"]["VQTermo"];
    EXPECT_EQ(std::u16string(record["Name"].GetWString().c_str()), u"Temperature");
    EXPECT_EQ(record["Name"].GetKind() & ~VQ_BLOCK_FLAG, VQ_WTEXT);
    EXPECT_STREQ(record["Unit"].GetString().c_str(), "\xB0");
    EXPECT_EQ(record["Unit"].GetKind() & ~VQ_BLOCK_FLAG, VQ_TEXT)
        << "one byte of the Windows code page";
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Temperature");
    EXPECT_FALSE(record["Mode"].Exists());
    EXPECT_EQ(w.Call("VQTermo", "Close", nullptr), E_NOTIMPL) << "nothing stops the task";
    Idle();
    EXPECT_DOUBLE_EQ(Extra(), 21.5);
}

TEST_F(TermoTest, EachFailureKindIsReportedOnceAndTheReadingStaysFailed) {
    struct Case {
        int deviceMissing, readFails;
        const char* text;
    } cases[] = {{1, 0, "Dev1"}, {0, 1, "timed out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PointDetectorWorld fresh("termo-case");
        UseStandIn(21.5, c.deviceMissing, c.readFails);
        fresh.Load("VQTermo");
        auto idle = [&] {
            fresh.world->Root().Host().CallHooks("Idle", 0, 0, fresh.Ctx(), 0, 0, 0);
        };
        idle();
        idle();
        UseStandIn(22.0, 0, 0);  // the device answers again: the cleared task stays unused
        idle();
        EXPECT_EQ(fresh.Data()["Locals"]["VQTermo"]["Temperature"].Get(0.0), -1.0);
        int errors = 0;
        for (const std::string& e : fresh.Errors()) {
            if (e.find("Termo") == std::string::npos) continue;
            ++errors;
            EXPECT_NE(e.find(c.text), std::string::npos) << e;
        }
        EXPECT_EQ(errors, 1);
    }
}

// The one task holds a type-J thermocouple channel on "Dev1/ai0", 0 to
// 100 °C with the built-in cold junction, made once however many passes run.
TEST_F(TermoTest, TheTaskIsATypeJThermocoupleMadeOnce) {
    UseStandIn(30.25, 0, 0);
    w.Load("VQTermo");
    for (int i = 0; i < 4; ++i) Idle();
    EXPECT_DOUBLE_EQ(Extra(), 30.25);
    char physical[64], name[64];
    double range[2], junction = 0;
    int32_t words[3];
    StandIn<void (*)(char*, char*, double*, int32_t*, double*)>("NicaiuStandInChannel")(
        physical, name, range, words, &junction);
    EXPECT_STREQ(physical, "Dev1/ai0");
    EXPECT_STREQ(name, "Temperature");
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 100.0);
    EXPECT_EQ(words[0], 10143) << "degrees Celsius";
    EXPECT_EQ(words[1], 10072) << "type J";
    EXPECT_EQ(words[2], 10200) << "built-in cold junction";
    EXPECT_EQ(junction, 25.0);
    int made = 0, cleared = 0;
    StandIn<void (*)(int*, int*)>("NicaiuStandInCounts")(&made, &cleared);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(TermoErrors().empty());
}

// A reading asks for every sample there is, waits at most 10 s, grouped by
// scan number, into ten places; a reading that brings no sample gives -1
// without a message and leaves the task for the next pass.
TEST_F(TermoTest, AReadingTakesAllSamplesWithinTenSecondsAndNoSampleGivesMinusOne) {
    UseStandIn(24.0, 0, 0);
    w.Load("VQTermo");
    StandIn<void (*)(int)>("NicaiuStandInNoSamples")(1);
    Idle();
    EXPECT_EQ(Extra(), -1.0);
    int32_t perChannel = 0;
    double timeout = 0;
    uint32_t fill = 0, size = 0;
    int reserved = 1;
    StandIn<void (*)(int32_t*, double*, uint32_t*, uint32_t*, int*)>("NicaiuStandInRead")(
        &perChannel, &timeout, &fill, &size, &reserved);
    EXPECT_EQ(perChannel, -1) << "all available";
    EXPECT_EQ(timeout, 10.0);
    EXPECT_EQ(fill, 1u) << "grouped by scan number";
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(reserved, 0);
    StandIn<void (*)(int)>("NicaiuStandInNoSamples")(0);
    Idle();
    EXPECT_DOUBLE_EQ(Extra(), 24.0);
    int made = 0, cleared = 0;
    StandIn<void (*)(int*, int*)>("NicaiuStandInCounts")(&made, &cleared);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(TermoErrors().empty());
}

// A read error after good readings: the task is stopped and cleared, one
// message, and -1 for the rest of the run even when the device answers again.
TEST_F(TermoTest, AReadErrorAfterAGoodStartEndsTheReadingsForTheRun) {
    UseStandIn(20.5, 0, 0);
    w.Load("VQTermo");
    Idle();
    Idle();
    EXPECT_DOUBLE_EQ(Extra(), 20.5);
    UseStandIn(20.5, 0, 1);
    Idle();
    EXPECT_EQ(Extra(), -1.0);
    int made = 0, cleared = 0;
    StandIn<void (*)(int*, int*)>("NicaiuStandInCounts")(&made, &cleared);
    EXPECT_EQ(cleared, 1);
    UseStandIn(21.0, 0, 0);
    Idle();
    Idle();
    EXPECT_EQ(Extra(), -1.0);
    StandIn<void (*)(int*, int*)>("NicaiuStandInCounts")(&made, &cleared);
    EXPECT_EQ(made, 0) << "no second task while loaded";
    ASSERT_EQ(TermoErrors().size(), 1u);
    EXPECT_NE(TermoErrors()[0].find("timed out"), std::string::npos) << TermoErrors()[0];
}

// A task the driver would not make leaves nothing to clear: the next pass
// tries again, and the reading that follows is good; one message only.
TEST_F(TermoTest, ATaskTheDriverWouldNotMakeIsTriedAgain) {
    UseStandIn(19.0, 0, 0);
    StandIn<void (*)(int)>("NicaiuStandInRefuseTasks")(1);
    w.Load("VQTermo");
    Idle();
    Idle();
    EXPECT_EQ(Extra(), -1.0);
    ASSERT_EQ(TermoErrors().size(), 1u);
    EXPECT_NE(TermoErrors()[0].find("could not make the task"), std::string::npos)
        << TermoErrors()[0];
    StandIn<void (*)(int)>("NicaiuStandInRefuseTasks")(0);
    Idle();
    EXPECT_DOUBLE_EQ(Extra(), 19.0);
    EXPECT_EQ(TermoErrors().size(), 1u);
}

// The status bar: an edit field bound to the temperature, with its tip,
// store-only, after the width property.
TEST_F(TermoTest, TheStatusBarShowsTheStoredTemperature) {
    UseStandIn(23.5, 0, 0);
    w.Load("VQTermo");
    Idle();
    const auto bar = kestrola::acquisition_testing::BuildHook<kestrola::testing::RecordingWidger>(
        *w.world, w.Ctx(), "StatusBar", 0);
    ASSERT_EQ(bar.widgets.size(), 1u);
    const auto& field = bar.widgets[0];
    EXPECT_EQ(field.kind, VQW_KIND_EDIT);
    EXPECT_EQ(field.flags, 0x8000000u);
    EXPECT_EQ(field.options, 2048u);
    EXPECT_EQ(field.tip, "Sample temperature");
    EXPECT_TRUE(field.text.empty());
    ASSERT_TRUE(field.hasNode);
    EXPECT_DOUBLE_EQ(field.node.Get(0.0), 23.5);
    EXPECT_TRUE(field.bound);
    EXPECT_EQ(field.method, nullptr);
    EXPECT_EQ(field.key, static_cast<int32_t>(GetHash("VQTermo")));
}

}  // namespace
