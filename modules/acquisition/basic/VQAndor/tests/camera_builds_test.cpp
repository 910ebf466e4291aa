// The three builds side by side: two cameras for VQAndor and VQAndorB, the
// selector choices of "2 detectors" and of the intensified camera, the
// configuration page's reactions and the gate of VQiCCD.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/assembly/testing/recording_widger.h"
#include "camera_world.h"
#include "platform/os/win_constants.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::camera_testing::AwaitCall;
using kestrola::camera_testing::CameraWorld;

namespace {

int32_t Occurrences(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<int32_t>(std::count(names.begin(), names.end(), name));
}

TEST(CameraBuilds, OneCameraAnswersGetSizesWhileTheOtherIsInsideAnExposure) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.sdk.add(222, 2048, 64);
    k.Config("VQAndor")["SN"] = 111;
    k.Config("VQAndorB")["SN"] = 222;
    k.Load("VQAndor");
    k.Load("VQAndorB");
    k.Zone();
    k.Params()["Expo"] = 1e6;
    std::vector<int32_t> frame(1024, -1);
    int32_t result = -1;
    std::thread exposure([&] { result = k.GetData(frame.data(), 1024); });
    AwaitCall(k.sdk, "StartAcquisition(");
    const int32_t speeds = k.sdk.Count("SetVSSpeed(");
    EXPECT_EQ(k.GetSizes("VQAndorB"), 0);
    EXPECT_EQ(k.sdk.Count("SetVSSpeed("), speeds + 1) << "the second camera's settings went out";
    EXPECT_EQ(static_cast<int32_t>(k.Config("VQAndorB")["Zonesd"][0]), 2048);
    EXPECT_EQ(static_cast<int32_t>(k.Config("VQAndor")["Zonesd"][0]), 1024);
    k.Params()["Expo"] = 0.0;
    exposure.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(k.w.Messages().empty());
}

// The second camera's configuration page reaches its own camera, whichever
// camera the thread served last: a set point that stops the cooler of the
// second leaves the first cooling.
TEST(CameraBuilds, TheSecondCamerasPageReachesOnlyItsOwnCamera) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.sdk.add(222, 2048, 64);
    k.Config("VQAndor")["SN"] = 111;
    k.Config("VQAndorB")["SN"] = 222;
    k.Load("VQAndor");
    k.Load("VQAndorB");
    ASSERT_EQ(k.GetSizes("VQAndorB"), 0);
    ASSERT_EQ(k.GetSizes("VQAndor"), 0);  // this thread's camera is now the first
    k.Config("VQAndorB")["UseTemp"][0] = 25;
    k.Declare("ConfigTree", "VQAndorB");
    ASSERT_TRUE(k.sdk.Has("CoolerOFF()"));
    const auto cameraTemperature = reinterpret_cast<int32_t (*)(int32_t)>(::dlsym(k.sdk.handle, "CamSdkTemperature"));
    ASSERT_NE(cameraTemperature, nullptr);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(k.GetSizes("VQAndor"), 0);
    EXPECT_LT(cameraTemperature(0), 20) << "the first camera still cools";
    EXPECT_EQ(static_cast<int32_t>(k.Params("VQAndor")["CurTemp"]), cameraTemperature(0));
}

TEST(CameraBuilds, TwoDetectorsOnTheFirstCamerasPageOffersTheSecondOnce) {
    CameraWorld k;
    k.Load();
    k.Config()["2CCD"] = 1;
    k.Declare("ConfigTree");
    k.Declare("ConfigTree");
    EXPECT_EQ(Occurrences(k.DetectorNames(), "Andor B"), 1);
    const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    EXPECT_EQ(std::string(table["Modules"][1].GetString().c_str()), "VQAndorB");
    k.Config()["2CCD"] = 0;
    k.Declare("ConfigTree");
    EXPECT_EQ(Occurrences(k.DetectorNames(), "Andor B"), 0);
    EXPECT_TRUE(k.sdk.Log().empty()) << "the page loads no camera";
}

// The first pass decides from "2 detectors" alone (without the service rows):
// a choice left from an earlier run goes when the box is clear, a table that
// already holds it is left as it is when the box is ticked. Afterwards only a
// change of the box acts: ticking appends the choice at the end, clears its
// skip bit and gives it a step; clearing leaves the skip word as it is. The
// second camera's own box changes nothing.
TEST(CameraBuilds, TheFirstPassSettlesALeftSecondCameraChoiceAndThenOnlyTheBoxActs) {
    const int32_t key = static_cast<int32_t>(GetHash("VQAndorB"));
    auto leaveChoice = [&](CameraWorld& k) {
        const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
        table["Names"][1] = "Andor B";
        table["Modules"][1] = "VQAndorB";
        table["Values"][1] = key;
        table["Steps"][1] = key;
        table["Skip"] = 0x6;
        return table;
    };
    {
        CameraWorld k;
        const CVQVar table = leaveChoice(k);
        k.Config()["Fan"] = 1;  // no fan reaction without the service rows
        k.Load();
        k.Declare("ConfigTree");
        EXPECT_TRUE(k.w.Messages().empty());
        EXPECT_EQ(k.sdk.Count("SetFanMode("), 0);
        EXPECT_FALSE(k.Params()["Fan"].Exists());
        EXPECT_EQ(k.DetectorNames(), std::vector<std::string>{"VQAndor"});
        EXPECT_EQ(table["Modules"].GetSize(), 1);
        EXPECT_EQ(table["Values"].GetSize(), 1);
        EXPECT_EQ(table["Steps"].GetSize(), 1);
        EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 0x6) << "removing keeps the skip word";
        k.Declare("ConfigTree");
        EXPECT_EQ(table["Names"].GetSize(), 1);

        k.Config()["2CCD"] = 1;
        k.Declare("ConfigTree");
        EXPECT_EQ(k.DetectorNames(), (std::vector<std::string>{"VQAndor", "Andor B"}));
        EXPECT_EQ(static_cast<int32_t>(table["Values"][1]), key);
        EXPECT_EQ(static_cast<int32_t>(table["Steps"][1]), key);
        EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 0x4) << "the new choice is not skipped";
    }
    {
        CameraWorld k;
        const CVQVar table = leaveChoice(k);
        k.Config()["2CCD"] = 1;
        k.Load();
        k.Declare("ConfigTree");
        k.Declare("ConfigTree");
        EXPECT_EQ(Occurrences(k.DetectorNames(), "Andor B"), 1);
        EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 0x6) << "a table holding it is not changed";
        k.Config()["2CCD"] = 0;
        k.Declare("ConfigTree");
        EXPECT_EQ(Occurrences(k.DetectorNames(), "Andor B"), 0);
    }
    {
        CameraWorld k("VQAndorB");
        const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
        k.Config()["2CCD"] = 1;
        k.Load();
        k.Declare("ConfigTree");
        EXPECT_EQ(Occurrences(k.DetectorNames(), "Andor B"), 0);
        EXPECT_EQ(table["Names"].GetSize(), 1);
    }
}

TEST(CameraBuilds, TheIntensifiedCameraIsAlwaysTypeThreeAndEntersItsChoiceOnce) {
    CameraWorld k("VQiCCD");
    k.w.SetDetectors({"VQSimCamera"}, 0);
    k.Config()["Type"] = 1;
    k.Load();
    EXPECT_EQ(static_cast<int32_t>(k.Config()["Type"]), 3);
    EXPECT_EQ(k.Mode("AttachModule", 1), 0);
    EXPECT_EQ(k.Mode("AttachModule", 1), 0);
    EXPECT_EQ(Occurrences(k.DetectorNames(), "iCCD"), 1);
    EXPECT_EQ(k.Mode("AttachModule", 0), 0);
    EXPECT_EQ(Occurrences(k.DetectorNames(), "iCCD"), 0);

    CameraWorld plain;
    plain.Load();
    EXPECT_EQ(plain.Mode("AttachModule", 1), 0);
    EXPECT_EQ(Occurrences(plain.DetectorNames(), "iCCD"), 0) << "only a type 3 camera is offered";
}

TEST(CameraBuilds, TheGateOfTheIntensifiedCameraGoesOutInPicoseconds) {
    CameraWorld k("VQiCCD");
    k.sdk.add(333, 1024, 256);
    k.Load();
    const CVQVar iccd = k.Params()["iccd"];
    iccd["pulse"][0] = 1.5;
    iccd["unit"][0] = 3;  // s
    iccd["pulse"][1] = 20.0;
    iccd["unit"][1] = 0;  // ns
    iccd["trig"] = 2;     // continuous
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_TRUE(k.sdk.Has("SetDDGGateTime(1500000000000,20000)"));
    EXPECT_TRUE(k.sdk.Has("SetGateMode(3)"));
    k.sdk.clear();
    iccd["ioc"] = 1;
    iccd["pulses"] = 40;
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_TRUE(k.sdk.Has("SetDDGIOC(1)"));
    EXPECT_TRUE(k.sdk.Has("SetDDGIOCNumber(40)"));
    k.sdk.clear();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Log(), (std::vector<std::string>{"SetDDGIOCNumber(40)", "GetTemperature()"}))
        << "unchanged: the pulse count again and the temperature";
}

// Gate times go out as whole picoseconds: a negative time as 0, one beyond
// the 64-bit range as the longest time.
TEST(CameraBuilds, AGateTimeOutsideThePicosecondRangeGoesOutAtItsEnd) {
    struct Case {
        double delay;
        int32_t unit;
        const char* sent;
    } const cases[] = {{-20.0, 0, "SetDDGGateTime(0,20000)"},
                       {1e10, 3, "SetDDGGateTime(18446744073709551615,20000)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        CameraWorld k("VQiCCD");
        k.sdk.add(333, 1024, 256);
        k.Load();
        const CVQVar iccd = k.Params()["iccd"];
        iccd["pulse"][0] = c.delay;
        iccd["unit"][0] = c.unit;
        iccd["pulse"][1] = 20.0;
        iccd["unit"][1] = 0;  // ns
        ASSERT_EQ(k.GetSizes(), 0);
        EXPECT_TRUE(k.sdk.Has(c.sent));
    }
}

// The gate goes out whole when anything under "iccd" changed, in its order:
// the exposure, the times in picoseconds, both outside outputs, gain,
// trigger, insertion delay, intelligate, the integrate-on-chip frequency and
// switch, and the gate mode the switches choose; another setting's change
// leaves the gate alone.
TEST(CameraBuilds, TheGateGoesOutInItsOrderOnlyWhenItChanged) {
    CameraWorld k("VQiCCD");
    k.sdk.add(333, 1024, 256);
    k.Load();
    const CVQVar iccd = k.Params()["iccd"];
    const double pulses[3] = {2.0, 3.0, 4.0};
    const int32_t units[3] = {1, 0, 2};  // µs, ns, ms
    for (int32_t i = 0; i < 3; ++i) {
        iccd["pulse"][i] = pulses[i];
        iccd["unit"][i] = units[i];
    }
    iccd["gain"] = 7;
    iccd["freq"] = 500.0;
    k.Params()["Expo"] = 0.5;
    const struct {
        int32_t trig, idelay, ioc, mode;
    } cases[] = {{0, 3, 0, 5}, {2, 2, 0, 3}, {1, 1, 1, 5}, {3, 0, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "trig " << c.trig << " idelay " << c.idelay << " ioc "
                                        << c.ioc);
        iccd["trig"] = c.trig;
        iccd["idelay"] = c.idelay;
        iccd["ioc"] = c.ioc;
        k.sdk.clear();
        ASSERT_EQ(k.GetSizes(), 0);
        // The gate's calls follow one another, from its exposure to its mode.
        const std::vector<std::string> log = k.sdk.Log();
        const auto times = std::find_if(log.begin(), log.end(), [](const std::string& call) {
            return call.rfind("SetDDGTimes", 0) == 0;
        });
        ASSERT_NE(times, log.end());
        ASSERT_NE(times, log.begin());
        const auto mode = std::find_if(times, log.end(), [](const std::string& call) {
            return call.rfind("SetGateMode", 0) == 0;
        });
        ASSERT_NE(mode, log.end());
        const std::vector<std::string> gate(times - 1, mode + 1);
        const std::vector<std::string> expected = {
            "SetExposureTime(0.5)",
            "SetDDGTimes(4e+06,2e+06,3000)",
            "SetDDGGateTime(2000000,3000)",
            "SetDDGExternalOutputEnabled(0,1)",
            "SetDDGExternalOutputTime(0,0,100000000)",
            "SetDDGExternalOutputEnabled(1,1)",
            "SetDDGExternalOutputTime(1,4000000000,100000000)",
            "SetDDGGain(7)",
            "SetDDGTriggerMode(" + std::to_string(c.trig & 1) + ")",
            "SetDDGInsertionDelay(" + std::to_string(c.idelay & 1) + ")",
            "SetDDGIntelligate(" + std::to_string(c.idelay >> 1) + ")",
            "SetDDGIOCFrequency(500)",
            "SetDDGIOC(" + std::to_string(c.ioc & 1) + ")",
            "SetGateMode(" + std::to_string(c.mode) + ")",
        };
        EXPECT_EQ(gate, expected);
    }
    k.Params()["Expo"] = 0.25;  // not a gate setting
    k.sdk.clear();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Count("SetDDG"), 0);
    EXPECT_EQ(k.sdk.Count("SetGateMode("), 0);
    EXPECT_TRUE(k.sdk.Has("SetExposureTime(0.25)"));
}

class CameraPage : public ::testing::Test {
protected:
    void SetUp() override {
        k.sdk.add(111, 1024, 128);
        k.Load();
        k.w.Data()["Info"]["Modules"] = 2;  // the service rows
    }
    CameraWorld k;
};

TEST_F(CameraPage, ASetPointChangeReachesTheReadyCameraWithTheCooler) {
    k.Declare("ConfigTree");
    EXPECT_TRUE(k.sdk.Log().empty()) << "before initialisation only the node changes";
    ASSERT_EQ(k.GetSizes(), 0);
    struct Case {
        int32_t t;
        const char* cooler;
    } const cases[] = {{25, "CoolerOFF()"}, {-70, "CoolerON()"}};
    for (const Case& c : cases) {
        k.Config()["UseTemp"][0] = c.t;
        k.sdk.clear();
        k.Declare("ConfigTree");
        EXPECT_TRUE(k.sdk.Has("SetTemperature(" + std::to_string(c.t) + ")")) << c.t;
        EXPECT_TRUE(k.sdk.Has(c.cooler)) << c.t;
        EXPECT_EQ(static_cast<int32_t>(k.Config()["SetTemp"]), c.t);
    }
}

// 20 degrees exactly stops the cooler; a set point of another camera type
// waits until that type is chosen, which then sends its own set point.
TEST_F(CameraPage, TheSetPointOfTheChosenTypeIsSentAtTwentyDegreesWithoutCooling) {
    ASSERT_EQ(k.GetSizes(), 0);
    k.Config()["UseTemp"][0] = 20;
    k.sdk.clear();
    k.Declare("ConfigTree");
    EXPECT_EQ(k.sdk.Log(), (std::vector<std::string>{"SetTemperature(20)", "CoolerOFF()"}));
    k.Config()["UseTemp"][1] = -45;
    k.sdk.clear();
    k.Declare("ConfigTree");
    EXPECT_TRUE(k.sdk.Log().empty()) << "another type's set point";
    k.Config()["Type"] = 1;
    k.Declare("ConfigTree");
    EXPECT_EQ(k.sdk.Log(), (std::vector<std::string>{"SetTemperature(-45)", "CoolerON()"}));
    EXPECT_EQ(static_cast<int32_t>(k.Config()["SetTemp"]), -45);
}

// "Low" to "Off" asks again and a refusal sends "Standard", not "Low";
// back to "Standard" goes out without a question.
TEST_F(CameraPage, EveryNonStandardFanModeAsksAndStandardNeverDoes) {
    ASSERT_EQ(k.GetSizes(), 0);
    const struct {
        int32_t fan, answer, sent;
        size_t asked;
    } steps[] = {{1, IDOK, 1, 1}, {2, IDCANCEL, 0, 1}, {2, IDOK, 2, 1}, {0, IDCANCEL, 0, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.fan);
        k.Config()["Fan"] = s.fan;
        k.w.prompt.SetFixedAnswer(s.answer);
        k.w.prompt.ClearLog();
        k.sdk.clear();
        k.Declare("ConfigTree");
        EXPECT_EQ(k.w.Messages().size(), s.asked);
        EXPECT_EQ(k.sdk.Log(), (std::vector<std::string>{"SetFanMode(" + std::to_string(s.sent) + ")"}));
        EXPECT_EQ(static_cast<int32_t>(k.Params()["Fan"]), s.sent);
        EXPECT_EQ(static_cast<int32_t>(k.Config()["Fan"]), s.sent);
    }
}

TEST_F(CameraPage, ANonStandardFanModeIsSentOnlyAfterTheWarningIsAccepted) {
    ASSERT_EQ(k.GetSizes(), 0);
    struct Case {
        int32_t fan, answer, sent, shown;
    } const cases[] = {{1, IDOK, 1, 1}, {2, IDCANCEL, 0, 0}};
    for (const Case& c : cases) {
        k.Config()["Fan"] = c.fan;
        k.w.prompt.SetFixedAnswer(c.answer);
        k.w.prompt.ClearLog();
        k.sdk.clear();
        k.Declare("ConfigTree");
        ASSERT_EQ(k.w.Messages().size(), 1u) << c.fan;
        EXPECT_EQ(k.w.Messages()[0].rfind(" WARNING |The CCD requires external cooling", 0), 0u);
        // OK and Cancel, Cancel the default, the warning icon, modal to the task, on top
        EXPECT_EQ(k.w.prompt.Asked()[0].boxType, 0x42131u);
        EXPECT_TRUE(k.sdk.Has("SetFanMode(" + std::to_string(c.sent) + ")")) << c.fan;
        EXPECT_EQ(static_cast<int32_t>(k.Config()["Fan"]), c.shown);
        EXPECT_EQ(static_cast<int32_t>(k.Params()["Fan"]), c.sent);
    }
    k.w.prompt.ClearLog();
    k.Declare("ConfigTree");
    EXPECT_TRUE(k.w.Messages().empty()) << "no question again";
}

TEST_F(CameraPage, AFanModeChosenBeforeTheLibraryIsBoundIsNotSent) {
    k.Config()["Fan"] = 1;
    k.w.prompt.SetFixedAnswer(IDOK);
    k.Declare("ConfigTree");
    EXPECT_TRUE(k.sdk.Log().empty());
    EXPECT_EQ(static_cast<int32_t>(k.Params()["Fan"]), 1);
}

// A fan mode chosen while a request holds the camera: the page is declared
// without waiting for the camera, and the pass after the request has ended
// sends the mode without asking again.
TEST_F(CameraPage, AFanModeChosenWhileTheCameraIsBusyIsSentByALaterPass) {
    k.Zone();
    ASSERT_EQ(k.GetSizes(), 0);
    std::vector<int32_t> frame(1024, -1);
    k.sdk.hold("StartAcquisition", 1);
    int32_t result = -1;
    std::thread request([&] { result = k.GetData(frame.data(), 1024); });
    k.sdk.awaitHeld();
    k.sdk.clear();
    k.Config()["Fan"] = 1;
    k.w.prompt.SetFixedAnswer(IDOK);
    // Should the page wait for the camera, the request is let go after a
    // while so that the test ends and reports it.
    std::mutex m;
    std::condition_variable declared;
    bool done = false, letGo = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        if (!declared.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            letGo = true;
            k.sdk.release();
        }
    });
    k.Declare("ConfigTree");
    {
        std::lock_guard lock(m);
        done = true;
    }
    declared.notify_one();
    guard.join();
    EXPECT_FALSE(letGo) << "the page waited for the camera";
    EXPECT_EQ(k.sdk.Count("SetFanMode("), 0) << "not while the request holds the camera";
    EXPECT_EQ(k.w.Messages().size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(k.Params()["Fan"]), 1);
    if (!letGo) k.sdk.release();
    request.join();
    EXPECT_EQ(result, 0);
    k.w.prompt.ClearLog();
    k.Declare("ConfigTree");
    EXPECT_EQ(k.sdk.Count("SetFanMode(1)"), 1);
    EXPECT_TRUE(k.w.Messages().empty()) << "no question again";
    k.Declare("ConfigTree");
    EXPECT_EQ(k.sdk.Count("SetFanMode("), 1) << "sent once";
}

TEST_F(CameraPage, TheFanWarningAtInitialisationLeavesTheFanOnNo) {
    k.Config()["Fan"] = 2;
    k.w.prompt.SetFixedAnswer(IDNO);
    ASSERT_EQ(k.GetSizes(), 0);
    ASSERT_EQ(k.w.Messages().size(), 1u);
    EXPECT_EQ(k.w.Messages()[0].rfind(" WARNING |Detector cooling fan mode is not standard.", 0), 0u);
    EXPECT_EQ(k.sdk.Count("SetFanMode("), 0);
    EXPECT_EQ(static_cast<int32_t>(k.Params()["Fan"]), 2);
}

}  // namespace

namespace {

// While the camera question is open, the configuration page is built on
// another thread and sends a fan mode: it needs the camera lock.
class PageDuringQuestion final : public IVQUserPrompt {
public:
    explicit PageDuringQuestion(CameraWorld& k) : m_k(k) {}
    int32_t Ask(const VQPromptRequest& request) override {
        if (request.text.rfind(u"Use CCD SN", 0) == 0) {
            std::thread page([&] { m_k.Declare("ConfigTree"); });
            page.join();  // would never end if the question held the lock
            pageDone = true;
        }
        return IDOK;
    }
    bool pageDone = false;

private:
    CameraWorld& m_k;
};

TEST(CameraQuestion, TheCameraQuestionIsAskedWithTheCameraLockReleased) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Config()["SN"] = 222;
    k.Config()["Fan"] = 1;
    k.w.Data()["Info"]["Modules"] = 2;
    PageDuringQuestion prompt(k);
    VQSetUserPrompt(&prompt);
    k.Load();
    const int32_t result = k.GetSizes();
    VQSetUserPrompt(&k.w.prompt);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(prompt.pageDone);
    EXPECT_EQ(k.sdk.Count("SetFanMode(1)"), 1) << "by the page, while the question was open (the start warning is not answered Yes)";
}

// "Close" arrives while a question of the start is open (the program ends
// and the question is answered for it): the start ends with E_FAIL instead of
// calling into the released library, and the next request starts afresh.
class CloseDuringQuestion final : public IVQUserPrompt {
public:
    CloseDuringQuestion(CameraWorld& k, std::u16string question, int32_t answer)
        : m_k(k), m_Question(std::move(question)), m_nAnswer(answer) {}
    int32_t Ask(const VQPromptRequest& request) override {
        if (request.text.rfind(m_Question, 0) == 0) {
            std::thread close([&] { closed = m_k.Request("Close"); });
            close.join();
        }
        return m_nAnswer;
    }
    int32_t closed = -1;

private:
    CameraWorld& m_k;
    std::u16string m_Question;
    int32_t m_nAnswer;
};

TEST(CameraQuestion, ACloseWhileAStartQuestionIsOpenEndsTheStart) {
    const struct {
        const char16_t* question;
        int32_t answer;
    } cases[] = {{u"Use CCD SN", IDOK}, {u"Detector cooling fan", IDNO}, {u"Detector cooling fan", IDYES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.Config()["SN"] = c.answer == IDOK ? 222 : 111;  // the fan question: the camera is the one configured
        k.Config()["Fan"] = 1;
        CloseDuringQuestion prompt(k, c.question, c.answer);
        VQSetUserPrompt(&prompt);
        k.Load();
        const int32_t result = k.GetSizes();
        VQSetUserPrompt(&k.w.prompt);
        EXPECT_EQ(prompt.closed, 0);
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(k.sdk.Count("SetFanMode("), 0);
        EXPECT_EQ(k.sdk.Count("GetNumberVSSpeeds("), 0) << "nothing after the close";
        k.w.prompt.SetFixedAnswer(IDOK);
        EXPECT_EQ(k.GetSizes(), 0) << "the next request initialises again";
        k.w.prompt.SetFixedAnswer(0);
    }
}

// The choice is appended after the shown names (a shorter "Values" list
// reads 0 where it ends), unskipped, and with a "Steps" entry only where the
// table has that list; taking it out leaves the skip bits where they are.
TEST(CameraSelector, TheChoiceIsAppendedUnskippedAndTakenOutWithoutMovingTheSkipBits) {
    for (const bool steps : {true, false}) {
        SCOPED_TRACE(steps);
        CameraWorld k("VQiCCD");
        k.w.SetDetectors({"VQSimA", "VQSimB", "VQSimC"}, 0);
        const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
        table["Values"][2].Remove(1);  // three names, two values
        table["Skip"] = 0b1100;
        if (!steps) table["Steps"].Remove(1);
        k.Load();
        EXPECT_EQ(k.Mode("AttachModule", 1), 0);
        const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
        EXPECT_EQ(std::string(table["Names"][3].GetString().c_str()), "iCCD");
        EXPECT_EQ(std::string(table["Modules"][3].GetString().c_str()), "VQiCCD");
        EXPECT_EQ(static_cast<int32_t>(table["Values"][3]), key);
        EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 0b0100);
        EXPECT_EQ(table["Steps"].Exists() != 0, steps);
        if (steps) {
            EXPECT_EQ(static_cast<int32_t>(table["Steps"][3]), key);
        }
        table["Skip"] = 0b1000;
        EXPECT_EQ(k.Mode("AttachModule", 0), 0);
        EXPECT_EQ(table["Names"].GetSize(), 3);
        EXPECT_EQ(table["Modules"].GetSize(), 3);
        EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 0b1000) << "the bits stay";
        EXPECT_EQ(table["Steps"].Exists() != 0, steps);
        if (steps) {
            EXPECT_EQ(table["Steps"].GetSize(), 3);
        }
    }
}

// Only a camera configured as type 3, read under the build's own key, enters
// the choice; any other writes nothing. With no detector table at all, the
// choice makes the first one, without a "Steps" list.
TEST(CameraSelector, OnlyATypeThreeCameraEntersTheChoiceAndMakesAMissingTable) {
    const struct {
        const char* module;
        int32_t type;
    } cases[] = {{"VQAndor", 0}, {"VQAndor", 2}, {"VQAndor", 3}, {"VQAndorB", 1}, {"VQAndorB", 3}};
    const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
    for (const auto& c : cases) {
        for (const bool table : {true, false}) {
            SCOPED_TRACE(std::string(c.module) + " type " + std::to_string(c.type) + (table ? "" : ", no table"));
            CameraWorld k(c.module);
            const CVQVar detector = k.w.Config()["Hardware"]["Motors"]["Detector"];
            if (!table) detector.Remove(1);
            k.Config()["Type"] = c.type;
            k.Load();
            const CVQVar t = detector[0];
            const int32_t names = t["Names"].GetSize(), skip = t["Skip"].Get(-5);
            EXPECT_EQ(k.Mode("AttachModule", 1), 0);
            if (c.type != 3) {
                EXPECT_EQ(detector.Exists() != 0, table);
                EXPECT_EQ(t["Names"].GetSize(), names);
                EXPECT_EQ(t["Values"].GetSize(), names);
                EXPECT_EQ(t["Skip"].Get(-5), skip);
                continue;
            }
            ASSERT_EQ(t["Names"].GetSize(), names + 1);
            EXPECT_EQ(std::string(t["Names"][names].GetString().c_str()), "iCCD");
            EXPECT_EQ(std::string(t["Modules"][names].GetString().c_str()), "VQiCCD");
            EXPECT_EQ(static_cast<int32_t>(t["Values"][names]), key);
            EXPECT_EQ(static_cast<int32_t>(t["Skip"]) & (1 << names), 0);
            EXPECT_EQ(t["Steps"].Exists() != 0, table);
            EXPECT_EQ(k.Mode("AttachModule", 0), 0);
            EXPECT_EQ(t["Names"].GetSize(), names);
            EXPECT_EQ(t["Values"].GetSize(), names);
        }
    }
}

// A table that holds the choice twice loses only the first: the entries
// after it move up in every list, the second stays the module's choice.
TEST(CameraSelector, TakingTheChoiceOutRemovesOnlyItsFirstEntry) {
    CameraWorld k("VQiCCD");
    k.w.SetDetectors({"VQSimA", "VQiCCD", "VQSimB", "VQiCCD"}, 0);
    const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    table["Skip"] = 0b0101;
    k.Load();
    EXPECT_EQ(k.Mode("AttachModule", 0), 0);
    EXPECT_EQ(k.w.Texts(table["Names"]), (std::vector<std::string>{"VQSimA", "VQSimB", "VQiCCD"}));
    EXPECT_EQ(k.w.Texts(table["Modules"]), (std::vector<std::string>{"VQSimA", "VQSimB", "VQiCCD"}));
    ASSERT_EQ(table["Values"].GetSize(), 3);
    EXPECT_EQ(static_cast<int32_t>(table["Values"][1]), static_cast<int32_t>(GetHash("VQSimB")));
    EXPECT_EQ(static_cast<int32_t>(table["Values"][2]), static_cast<int32_t>(GetHash("VQiCCD")));
    ASSERT_EQ(table["Steps"].GetSize(), 3);
    EXPECT_EQ(static_cast<int32_t>(table["Steps"][1]), 2) << "the step of the entry that moved up";
    EXPECT_EQ(static_cast<int32_t>(table["Skip"]), 0b0101) << "the bits stay";
    // Attaching again finds the remaining entry and adds none.
    EXPECT_EQ(k.Mode("AttachModule", 1), 0);
    EXPECT_EQ(table["Names"].GetSize(), 3);
}

TEST(CameraSelector, OnlyTheNamedChoicesAreSearchedForTheModule) {
    CameraWorld k("VQiCCD");
    k.w.SetDetectors({"VQSimA", "VQSimB"}, 0);
    const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
    table["Values"][2] = key;  // a value left past the last name
    k.Load();
    EXPECT_EQ(k.Mode("AttachModule", 0), 0);
    EXPECT_EQ(table["Names"].GetSize(), 2) << "no named choice is the module: nothing to take out";
    EXPECT_EQ(table["Values"].GetSize(), 3);
    EXPECT_EQ(k.Mode("AttachModule", 1), 0);
    EXPECT_EQ(std::string(table["Names"][2].GetString().c_str()), "iCCD");
    EXPECT_EQ(std::string(table["Modules"][2].GetString().c_str()), "VQiCCD");
    EXPECT_EQ(static_cast<int32_t>(table["Values"][2]), key);
    EXPECT_EQ(k.Mode("AttachModule", 0), 0);
    EXPECT_EQ(table["Names"].GetSize(), 2);
    EXPECT_EQ(table["Values"].GetSize(), 2);
}

TEST(CameraSelector, AChoiceBeyondTheSkipMaskLeavesTheMaskAlone) {
    CameraWorld k("VQiCCD");
    std::vector<std::string> many;
    for (int32_t i = 0; i < 32; ++i) many.push_back("VQSim" + std::to_string(i));
    k.w.SetDetectors(many, 0);
    const CVQVar table = k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    table["Skip"] = -1;
    k.Load();
    EXPECT_EQ(k.Mode("AttachModule", 1), 0);
    EXPECT_EQ(std::string(table["Names"][32].GetString().c_str()), "iCCD");
    EXPECT_EQ(static_cast<int32_t>(table["Skip"]), -1);
}

}  // namespace

namespace {

TEST(CameraBuilds, TheOtherBuildsReportWithTheirOwnSourceAndCallTexts) {
    CameraWorld k("VQiCCD");
    k.sdk.add(333, 1024, 256);
    k.Load();
    k.Zone();
    ASSERT_EQ(k.GetSizes(), 0);
    std::vector<int32_t> frame(1024);
    k.sdk.fail("SetImage", 20066, 2);
    EXPECT_EQ(k.GetData(frame.data(), 1024), 0);
    EXPECT_EQ(k.GetData(frame.data(), 1024), E_FAIL);
    const auto errors = k.w.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("iCCD"), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find("SetImage(Zones[VQI_DETP_XB],Zones[VQI_DETP_YB],x1,x2,Zones[VQI_DETP_Y1],"
                             "Zones[VQI_DETP_Y2])"),
              std::string::npos)
        << errors[1];
}

// The second camera's own forms: its EM switch is bit 0 of "EmUse" (the
// first camera's bit of "EMCCD" does nothing there), its pages carry their
// own group keys and no shutter, soft binning, debug or second-camera rows,
// and its reports name it.
TEST(CameraBuilds, TheSecondCameraHasItsOwnEmSwitchPagesAndReports) {
    CameraWorld k("VQAndorB");
    k.sdk.add(222, 1024, 128);
    k.Config()["Type"] = 2;
    k.Load();
    k.Zone();
    k.w.Data()["Info"]["Modules"] = 2;  // the service rows
    const struct {
        int32_t emUse, emccd;
        const char* amplifier;
    } cases[] = {{1, 0, "SetOutputAmplifier(0)"}, {0, 2, "SetOutputAmplifier(1)"}};
    for (const auto& c : cases) {
        k.Params()["EmUse"] = c.emUse;
        k.Params()["EMCCD"] = c.emccd;
        k.sdk.clear();
        ASSERT_EQ(k.GetSizes(), 0);
        EXPECT_TRUE(k.sdk.Has(c.amplifier)) << c.emUse << c.emccd;
    }
    const auto key = static_cast<int32_t>(GetHash("VQAndorB"));
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto Groups = [&] {
        const RowRecorder settings = BuildHook<RowRecorder>(*k.w.world, k.w.Ctx(), "GuiAcq", key);
        std::vector<uint32_t> groups;
        for (const int64_t id : settings.identities)
            if (id) groups.push_back(static_cast<uint32_t>(id) - static_cast<uint32_t>(key));
        return groups;
    };
    EXPECT_EQ(Groups(), (std::vector<uint32_t>{777, 809}));
    k.Config()["Type"] = 3;  // the page's gate rows as well
    EXPECT_EQ(Groups(), (std::vector<uint32_t>{777, 824, 827, 852, 866}));
    k.Config()["Type"] = 2;
    const RowRecorder config = BuildHook<RowRecorder>(*k.w.world, k.w.Ctx(), "ConfigTree", key);
    std::vector<std::string> texts;
    for (const auto& widget : config.widgets)
        if (!widget.text.empty()) texts.push_back(widget.text);
    EXPECT_EQ(Occurrences(texts, "Invert Limits"), 1);
    for (const char* absent : {"Invert limits", "Invert shutter", "Soft EM binning", "Debug", "2 detectors"})
        EXPECT_EQ(Occurrences(texts, absent), 0) << absent;
    bool grid = false;
    for (size_t i = 0; i < config.widgets.size(); ++i)
        grid = grid || (config.widgets[i].kind == VQW_KIND_GRID && config.identities[i] &&
                        static_cast<uint32_t>(config.identities[i]) - static_cast<uint32_t>(key) == 900);
    EXPECT_TRUE(grid) << "the page's grid is keyed 900 past the module";
    std::vector<int32_t> frame(1024);
    k.Params()["Expo"] = 0.25;  // the settings go out again
    k.sdk.fail("SetExposureTime", 20066, 1);
    EXPECT_EQ(k.GetData(frame.data(), 1024), E_FAIL);
    const auto errors = k.w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("AndorB"), std::string::npos) << errors.back();
    EXPECT_NE(errors.back().find("SetExposureTime(max((float)(double)Params[\"Expo\"],0))"), std::string::npos)
        << errors.back();
}

// The second camera has no soft EM binning, no shutter polarity and no
// trace: with the first camera's settings for all three in its branch, the
// zone goes out with its binning, the frame is read straight into the
// caller's buffer, the shutter level stays 1 and "Close" leaves no trace.
TEST(CameraBuilds, TheSecondCameraBinsOnTheChipKeepsItsShutterLevelAndWritesNoTrace) {
    const std::filesystem::path trace = kestrola::os::userDataFolder() / "Debug" / "andor.txt";
    std::filesystem::remove(trace);
    CameraWorld k("VQAndorB");
    k.sdk.add(222, 1024, 128);
    k.Config()["Type"] = 2;
    k.Config()["Shutter"] = 1;
    k.Config()["Debug"] = 1;
    k.Load();
    k.Params()["EMCCD"] = 6;
    k.Zone(1, 1024, 4);
    const auto detector = static_cast<int32_t>(k.w.Position("Detector"));
    k.w.Config()["Hardware"]["Devices"][detector]["Dark"][0] = 100;
    std::vector<int32_t> frame(1024, -1);
    ASSERT_EQ(k.GetData(frame.data(), 256, 1 << 13), 0);
    EXPECT_TRUE(k.sdk.Has("SetImage(4,1,1,1024,1,128)"));
    EXPECT_TRUE(k.sdk.Has("GetAcquiredData(256)"));
    EXPECT_FALSE(k.sdk.Has("GetAcquiredData(1024)"));
    EXPECT_TRUE(k.sdk.Has("SetShutter(1,2,1,1)")) << "the shutter level is not inverted";
    EXPECT_EQ(frame[256], -1) << "nothing beyond the count";
    EXPECT_EQ(k.Request("Close"), 0);
    EXPECT_FALSE(std::filesystem::exists(trace)) << "no trace of the second camera";
    EXPECT_TRUE(k.w.Errors().empty());
}

// Each change of a gate row's unit rescales its time from the unit it last
// saw (ns before any change); an unchanged unit leaves it alone. A stored
// unit outside the four only wraps in the factor table, never runs away.
TEST(CameraBuilds, ChangingAGateUnitKeepsTheTimeItself) {
    CameraWorld k("VQiCCD");
    k.Load();
    const CVQVar iccd = k.Params()["iccd"];
    const auto page = k.Declare("GuiAcq");
    const kestrola::acquisition_testing::CommandRecorder::Widget* unit = nullptr;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.method && widget.p1 == 1) unit = &widget;
    ASSERT_NE(unit, nullptr);
    iccd["pulse"][1] = 5000.0;  // ns
    const struct {
        int32_t unit;
        double pulse;
    } steps[] = {{1, 5.0},    {1, 5.0},          {0, 5000.0},     {3, 5e-6},  {0, 5000.0}, {2, 5e-3},
                 {1, 5.0},    {3, 5e-6},         {2, 5e-3},       {0, 5000.0},
                 // 0 to 5: (5 + 3) AND 7 picks the first factor, 1e9.
                 {5, 5e12},   {5, 5e12},
                 // 5 to a unit far below: the step wraps into the table too,
                 // (-1000000 - 5 + 3) AND 7 = 6, 1e-9.
                 {-1000000, 5000.0}};
    for (const auto& s : steps) {
        iccd["unit"][1] = s.unit;
        EXPECT_EQ(kestrola::acquisition_testing::Press(unit, k.w.Ctx()), 0);
        EXPECT_NEAR(static_cast<double>(iccd["pulse"][1]), s.pulse, s.pulse * 1e-12) << s.unit;
    }
    // A row beyond the three is ignored.
    EXPECT_EQ(unit->method(unit->object, 3, 0, k.w.Ctx()), 0);
    EXPECT_EQ(unit->method(unit->object, -1, 0, k.w.Ctx()), 0);
}

TEST(CameraKesto, AnExternallyTriggeredSeriesSaysItWaitsBeforeItStarts) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    k.sdk.clear();
    ASSERT_EQ(k.Kesto(4, 10, 0.05), 0);
    EXPECT_EQ(std::string(k.w.Data()["Info"]["Pane"][0].GetString().c_str()), "Waiting trigger signal");
    EXPECT_TRUE(k.sdk.Has("SetTriggerMode(1)"));
    EXPECT_TRUE(k.sdk.Has("SetNumberKinetics(10)"));
    EXPECT_EQ(k.sdk.Count("StartAcquisition("), 1);
    ASSERT_EQ(k.Kesto(1, 0, 0.0), 0);
    EXPECT_TRUE(k.sdk.Has("SetReadMode(4)")) << "back to single images";
}

// The intensified camera's frame has its fold button in the skin's form:
// 0x80005 where the skin puts expanders on the left.
TEST(CameraBuilds, TheIntensifiedCamerasFoldButtonFollowsTheSkin) {
    CameraWorld k("VQiCCD");
    k.Load();
    const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*k.w.world, k.w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'iCCD'(+80004)", "F'iCCD'(+80005)"}));
}

}  // namespace

namespace {

// The configuration page row by row, before the camera is initialised (no
// speed lists yet): the first camera's with its service rows, and the
// intensified camera's frame without the model, shutter, binning, second
// camera and debug rows.
TEST(CameraConfigPage, DeclaresItsRowsInOrderForEachBuild) {
    const struct {
        const char* module;
        int32_t type;
        std::vector<std::string> lines;
    } builds[] = {
        {"VQAndor", 2,
         {"6 0 2 +966", "(", "5 0 0 CCD model", "14 0x8000000 -1", "(", "5 0 0 iDus", "5 0 0 iVac", "5 0 0 EM CCD", ")",
          "5 0 0 Temperature (\xB0""C)", "8 0x8000001 0", "5 0 0 Readout time (ms)", "8 0x8000000 5",
          "5 0 0 Support XYZ KESTO", "9 0 1", "5 0 0 Support ext. trigger", "9 0 4", "5 0 0 Invert limits", "9 0 1",
          "5 0 0 Invert shutter", "9 0 1", "5 0 0 Soft EM binning", "9 0 4", "5 0 0 Fan mode", "14 0x8000000 -1",
          "(", "5 0 0 Standard", "5 0 0 Low", "5 0 0 Off", ")", "5 0 0 2 detectors", "9 0 1", "5 0 0 Debug", "9 0 1",
          ")"}},
        {"VQiCCD", 3,
         {"7 0x188400 2 iCCD", "(", "18 0x80004 0 Plus", ")", "(", "5 0 0 Temperature (\xB0""C)", "8 0x8000001 0",
          "5 0 0 Readout time (ms)", "8 0x8000000 5", "5 0 0 Support XYZ KESTO", "9 0 1", "5 0 0 Support ext. trigger",
          "9 0 4", "5 0 0 Invert Limits", "9 0 1", "5 0 0 Fan mode", "14 0x8000000 -1", "(", "5 0 0 Standard",
          "5 0 0 Low", "5 0 0 Off", ")", ")"}},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.module);
        CameraWorld k(b.module);
        k.Config()["Type"] = b.type;
        k.Load();
        k.w.Data()["Info"]["Modules"] = 2;
        const auto key = static_cast<int32_t>(GetHash(b.module));
        const auto page = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(*k.w.world, k.w.Ctx(),
                                                                                             "ConfigTree", key);
        EXPECT_EQ(page.Lines(key), b.lines);
    }
}

// Once the camera is initialised, its speed lists give the four speed rows
// between the set point and the readout time, each entry a label of its list.
TEST(CameraConfigPage, TheSpeedRowsFollowTheCamerasLists) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    const auto key = static_cast<int32_t>(GetHash("VQAndor"));
    const std::vector<std::string> lines =
        kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(*k.w.world, k.w.Ctx(),
                                                                                             "ConfigTree", key)
            .Lines(key);
    const auto first = std::find(lines.begin(), lines.end(), "8 0x8000001 0");
    const auto last = std::find(lines.begin(), lines.end(), "5 0 0 Readout time (ms)");
    ASSERT_LT(first, last);
    std::vector<std::string> rows;
    int32_t entries = 0;
    for (auto it = first + 1; it != last; ++it) {
        if (it->rfind("28 0 0 ", 0) == 0) ++entries;
        else if (*it != "(" && *it != ")") rows.push_back(*it);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"5 0x200000 0 Default V. Speed", "14 0x8000001 0",
                                              "5 0 0 Default H. Speed x Gain", "14 0x8000001 0",
                                              "5 0x200000 0 KESTO V. Speed", "14 0x8000001 0",
                                              "5 0 0 KESTO H. Speed x Gain", "14 0x8000001 0"}));
    EXPECT_GE(entries, 8);
}

}  // namespace

namespace {

// The intensified camera's settings page: its own group keys, with the gate
// rows of its type and no EM row, whatever type the configuration held.
TEST(CameraBuilds, TheIntensifiedCamerasSettingsPageCarriesItsOwnGroupKeys) {
    CameraWorld k("VQiCCD");
    k.Config()["Type"] = 2;
    k.Load();
    const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
    const auto settings = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
        *k.w.world, k.w.Ctx(), "GuiAcq", key);
    std::vector<uint32_t> groups;
    for (const int64_t id : settings.identities)
        if (id) groups.push_back(static_cast<uint32_t>(id) - static_cast<uint32_t>(key));
    EXPECT_EQ(groups, (std::vector<uint32_t>{777, 824, 827, 852, 866}));
    for (const auto& widget : settings.widgets) EXPECT_NE(widget.text, "EM Gain");
}

// The intensified camera's settings page row by row: the trigger section
// with the integrate-on-chip rows, the delay generator's three rows with
// their widths, and the options, each group with its key.
TEST(CameraBuilds, TheIntensifiedCamerasSettingsPageDeclaresItsSectionsInOrder) {
    CameraWorld k("VQiCCD");
    k.Load();
    k.Params()["iccd"]["ioc"] = 1;
    const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
    const auto lines = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
                           *k.w.world, k.w.Ctx(), "GuiAcq", key)
                           .Lines(key);
    std::vector<std::string> expected = {
        "6 0 2 +777", "(", ")", "6 0 1 +824", "(", "32 0x1 0  Trigger ", "6 0 2 +827", "(",
        "5 0x200000 0 Mode", "14 0x8000001 -1", "(", "5 0 0 External", "5 0 0 Internal", "5 0 0 CW", ")",
        "5 0 0 Integrate on\nchip (IOC)", "9 0 1", "5 0 0 Frequency (Hz)", "8 0x8000001 5", "5 0 0 Pulse number",
        "8 0x8000001 4", "5 0 0 External gate", "9 0 2", ")", "32 0x1 0  Digital delay generator ", "6 0 3 +852",
        "("};
    for (const char* row : {"5 0x200000 0 Delay", "5 0 0 Pulse width", "5 0 0 Delay output"})
        for (const std::string& line : {std::string(row), std::string("8 0x8000001 5"), std::string("size 4"),
                                       std::string("14 0x8000000 -1"), std::string("size 7"), std::string("("),
                                       std::string("5 0 0 ns"), std::string("5 0 0 \xB5s"), std::string("5 0 0 ms"),
                                       std::string("5 0 0 s"), std::string(")")})
            expected.push_back(line);
    for (const char* line : {")", "32 0x1 0  Options ", "6 0 2 +866", "(", "5 0x200000 0 MCP Gain", "8 0x8000001 4",
                             "5 0 0 Insertion\nDelay", "14 0x8000001 -1", "(", "5 0 0 Normal", "5 0 0 Fast",
                             "5 0 0 Intelligate", ")", ")", ")"})
        expected.push_back(line);
    EXPECT_EQ(lines, expected);
}

// The intensified camera's settings page: the integrate-on-chip rows only
// with the box ticked, their tips and warning styles at the range ends, the
// delay generator hidden by the external gate, and the MCP gain's warning.
TEST(CameraBuilds, TheGateRowsWarnOutsideTheirRangesAndFollowTheBoxes) {
    using kestrola::testing::RecordingWidger;
    CameraWorld k("VQiCCD");
    k.Load();
    const auto key = static_cast<int32_t>(GetHash("VQiCCD"));
    const CVQVar iccd = k.Params()["iccd"];
    // The style word given right after the edit whose tip or node is `field`.
    const auto StyleAfter = [](const RecordingWidger& page, size_t index) {
        for (const auto& property : page.properties)
            if (property.code == VQWP_COLOURS && property.after == index + 1) return property.a;
        return -1.0;
    };
    const struct {
        int32_t ioc, idelay;
        double freq;
        int32_t pulses, gain;
        const char* tip;  // of the frequency edit; nullptr: no such row
        double freqStyle, pulsesStyle, gainStyle;
        bool delays;
    } cases[] = {
        {0, 0, 20000, 0, 0, nullptr, 0, 0, 0, true},
        {3, 2, 20000, 0, -1, "<5000", 0x80FF, 0x80FF, 0x80FF, false},
        {1, 1, 20000, 1000001, 4096, "<50000", 0, 0x80FF, 0x80FF, true},
        {1, 2, 0.001, 1, 0, "<5000", 0, 0, 0, true},
        {1, 2, 5000, 1000000, 4095, "<5000", 0, 0, 0, true},
        {1, 0, 0.0009, 1, 4095, "<50000", 0x80FF, 0, 0, true},
        {1, 3, 50000, 1, 4095, "<5000", 0x80FF, 0, 0, true},
        {1, 0, 50000.5, 1, 4095, "<50000", 0x80FF, 0, 0, true},
    };
    for (const auto& c : cases) {
        iccd["ioc"] = c.ioc;
        iccd["idelay"] = c.idelay;
        iccd["freq"] = c.freq;
        iccd["pulses"] = c.pulses;
        iccd["gain"] = c.gain;
        const auto page = kestrola::acquisition_testing::BuildHook<RecordingWidger>(*k.w.world, k.w.Ctx(),
                                                                                   "GuiAcq", key);
        const std::string label = std::to_string(c.ioc) + "/" + std::to_string(c.idelay) + "/" +
                                  std::to_string(c.freq);
        EXPECT_TRUE(page.Balanced()) << label;
        // Each edit follows its label.
        size_t freq = page.widgets.size(), pulses = freq, gain = freq;
        for (size_t i = 0; i + 1 < page.widgets.size(); ++i) {
            const auto& widget = page.widgets[i];
            if (widget.kind != VQW_KIND_LABEL || page.widgets[i + 1].kind != VQW_KIND_EDIT) continue;
            if (widget.text == "Frequency (Hz)") freq = i + 1;
            if (widget.text == "Pulse number") pulses = i + 1;
            if (widget.text == "MCP Gain") gain = i + 1;
        }
        ASSERT_LT(gain, page.widgets.size()) << label;
        EXPECT_EQ(page.widgets[gain].tip, "0..4095");
        EXPECT_EQ(StyleAfter(page, gain), c.gainStyle) << label;
        if (!c.tip) {
            EXPECT_EQ(freq, page.widgets.size()) << label;
            EXPECT_EQ(pulses, page.widgets.size()) << label;
        } else {
            ASSERT_LT(freq, page.widgets.size()) << label;
            ASSERT_LT(pulses, page.widgets.size()) << label;
            EXPECT_EQ(page.widgets[freq].tip, c.tip) << label;
            EXPECT_EQ(StyleAfter(page, freq), c.freqStyle) << label;
            EXPECT_EQ(StyleAfter(page, pulses), c.pulsesStyle) << label;
        }
        EXPECT_EQ(page.Find(" Digital delay generator ", 32) != nullptr, c.delays) << label;
        EXPECT_EQ(page.Find(VQW_KIND_LABEL, "Pulse width") != nullptr, c.delays) << label;
        EXPECT_NE(page.Find(" Options ", 32), nullptr) << label;
    }
}

}  // namespace

namespace {

// The intensified camera beside the instrument's camera: its own branch
// (always type 3, the other keeps its type), its own camera lock (it
// answers while the other is inside an exposure), and neither the
// "Shutter" nor the "Debug" node of its branch means anything to it: its
// shutter level stays 1 and it writes no trace.
TEST(CameraBuilds, TheIntensifiedCameraBesideTheFirstKeepsItsOwnBranchLockAndForms) {
    const std::filesystem::path trace = kestrola::os::userDataFolder() / "Debug" / "andor.txt";
    std::filesystem::remove(trace);
    CameraWorld k("VQiCCD");
    k.sdk.add(111, 1024, 128);
    k.sdk.add(333, 1024, 256);
    k.Config("VQAndor")["SN"] = 111;
    k.Config("VQAndor")["Type"] = 0;
    k.Config("VQiCCD")["SN"] = 333;
    k.Config("VQiCCD")["Type"] = 1;
    k.Config("VQiCCD")["Shutter"] = 1;
    k.Config("VQiCCD")["Debug"] = 1;
    k.Load("VQAndor");
    k.Load("VQiCCD");
    EXPECT_EQ(static_cast<int32_t>(k.Config("VQiCCD")["Type"]), 3);
    EXPECT_EQ(static_cast<int32_t>(k.Config("VQAndor")["Type"]), 0);
    for (const char* module : {"VQAndor", "VQiCCD"}) {
        const int32_t values[6] = {1, 1024, 1, 128, 1, 1};
        for (int32_t i = 0; i < 6; ++i) k.Params(module)["Zonesd"][i] = values[i];
    }
    k.Params("VQAndor")["Expo"] = 1e6;
    std::vector<int32_t> frame(1024, -1);
    int32_t result = -1;
    CVQParList list("pData", CVQPar(static_cast<void*>(frame.data())), "Size", CVQPar(1024), "AcqMode",
                    CVQPar(0), "AcqExtMode", CVQPar(0));
    std::thread exposure([&] { result = k.Request("GetData", &list, "VQAndor"); });
    AwaitCall(k.sdk, "StartAcquisition(");
    const int32_t speeds = k.sdk.Count("SetVSSpeed(");
    EXPECT_EQ(k.GetSizes("VQiCCD"), 0);
    EXPECT_EQ(k.sdk.Count("SetVSSpeed("), speeds + 1) << "the intensified camera's settings went out";
    EXPECT_EQ(static_cast<int32_t>(k.Config("VQiCCD")["Zonesd"][1]), 256);
    k.Params("VQAndor")["Expo"] = 0.0;
    exposure.join();
    EXPECT_EQ(result, 0);

    k.sdk.clear();
    EXPECT_EQ(k.GetData(frame.data(), 1024, 1 << 13), 0);
    EXPECT_TRUE(k.sdk.Has("SetShutter(1,2,1,1)")) << "the shutter level is not inverted";
    EXPECT_EQ(k.Request("Close"), 0);
    EXPECT_FALSE(std::filesystem::exists(trace)) << "no trace of the intensified camera";
    EXPECT_TRUE(k.w.Errors().empty());
}

}  // namespace

namespace {

// The settings page of an initialised EM CCD in the first build: with
// "Custom" chosen the speed rows list the camera's speeds, and the gain edit
// and slider beside the "EM Gain" box are greyed while bit 1 of "EMCCD" is
// clear, whatever its soft-binning bit holds.
TEST(CameraSettingsPage, TheSpeedAndEmRowsFollowTheListsAndTheEmBit) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Config()["Type"] = 2;
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    const auto key = static_cast<int32_t>(GetHash("VQAndor"));
    const auto Rows = [&] {
        std::vector<std::string> rows;
        for (const std::string& line : BuildHook<RowRecorder>(*k.w.world, k.w.Ctx(), "GuiAcq", key).Lines(key))
            if (line.rfind("28 0 0 ", 0) != 0) rows.push_back(line);
        return rows;
    };
    k.Params()["Custom"] = 0;
    k.Params()["EMCCD"] = 4;
    const std::vector<std::string> plain = {"6 0 2 +843", "(", "5 0x200000 0 Settings", "14 0x8000001 -1", "(",
                                            "5 0 0 Default", "5 0 0 Custom", ")", "9 0 2 EM Gain", "6 0x40000001 100 +875",
                                            "(", "8 0x8000100 4", "16 0x8000101 0", ")", ")"};
    EXPECT_EQ(Rows(), plain);
    k.Params()["Custom"] = 1;
    k.Params()["EMCCD"] = 6;
    const std::vector<std::string> custom = {"6 0 2 +843", "(", "5 0x200000 0 Settings", "14 0x8000001 -1", "(",
                                             "5 0 0 Default", "5 0 0 Custom", ")", "5 0x200000 0 V. Speed",
                                             "14 0x8000001 0", "(", ")", "5 0 0 H.Speed x Gain", "14 0x8000001 0", "(",
                                             ")", "9 0 2 EM Gain", "6 0x40000001 100 +875", "(", "8 0x8000000 4",
                                             "16 0x8000001 0", ")", ")"};
    EXPECT_EQ(Rows(), custom);
    EXPECT_EQ(static_cast<int32_t>(k.Params()["EMCCD"]), 6);
}

}  // namespace
