// VQTermo staged in the assembled program, with and without the "nicaiu"
// stand-in, its idle passes run as the idle worker runs them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "modules/acquisition/testing/point_detector_world.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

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
        reinterpret_cast<Set>(::dlsym(library, "NicaiuStandInSet"))(celsius, deviceMissing, readFails);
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

TEST_F(TermoTest, AnIdlePassStoresTheTemperatureThatGetExtraHandsOver) {
    UseStandIn(21.5, 0, 0);
    w.Load("VQTermo");
    Idle();
    EXPECT_DOUBLE_EQ(Extra(), 21.5);
    EXPECT_TRUE(TermoErrors().empty());
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"]["VQTermo"];
    EXPECT_STREQ(record["Unit"].GetString().c_str(), "\xB0");
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Temperature");
    EXPECT_FALSE(record["Mode"].Exists());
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
        auto idle = [&] { fresh.world->Root().Host().CallHooks("Idle", 0, 0, fresh.Ctx(), 0, 0, 0); };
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

}  // namespace
