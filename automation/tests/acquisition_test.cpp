// Acquisition requests through the control, on the stand-in sequencer: the
// request's words, exposure, accumulations and range as the sequencer
// receives them, the new data's ID, background requests and their stop.

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "automation_fixture.h"
#include "sdk/vq_motor_codes.h"

namespace automation_test {
namespace {

struct SentAcq {
    int32_t mode = 0, ext = 0, accum = 0;
    double expo = 0, from = 0, to = 0;
};

class AcquisitionTest : public AutomationTest {
protected:
    AcquisitionTest() : AutomationTest(KESTROLA_ACQUISITION_STAND_IN_TREE) {}
    ~AcquisitionTest() override { VQAUTOMATIONLib::EndBackgroundThreadForTests(); }

    CVQVar Settings() { return control->Parameters()["Params"]["VQAcquisition"]; }
    CVQVar Calls() { return control->Parameters()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]; }
    int32_t Acq(int32_t mode, double expo, int32_t accum, double from, double to) {
        int32_t r = -99;
        EXPECT_EQ(control->Acq(mode, expo, accum, from, to, &r), S_OK);
        return r;
    }
    int32_t AcqID() {
        int32_t id = -99;
        control->GetAcqID(&id);
        return id;
    }
    // The last request the stand-in received.
    SentAcq Last() {
        SentAcq a;
        const CVQVar calls = Calls();
        const std::string note = calls[calls.GetSize() - 1].GetString().c_str();
        EXPECT_EQ(std::sscanf(note.c_str(), "Acq %d ext %d expo %lf accum %d from %lf to %lf",
                              &a.mode, &a.ext, &a.expo, &a.accum, &a.from, &a.to),
                  6)
            << note;
        return a;
    }
};

constexpr int32_t kBit26 = 67108864;

// "PMTValue" asks the chosen detector through the selector: the exposure goes
// to the detector's own branch first, "Value" travels by address alone.
TEST_F(AcquisitionTest, PmtValueReadsTheChosenDetectorWithTheExposureOfTheSettings) {
    const CVQVar config = *control->Status()->m_pConfigVars;
    config["Hardware"]["RunMode"] = 1;
    const CVQVar detector = config["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Mode"] = VQMM_SIMULATED;
    detector["Names"][0] = "VQAcquisition";
    detector["Modules"][0] = "VQAcquisition";
    detector["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQAcquisition")));
    detector["Steps"][0] = 0;
    config["Common"]["MotorPos"]["Detector"]["VQSim"] = 0;
    Settings()["Expo"] = 0.25;
    Variant v;
    int32_t result = 0;
    ASSERT_EQ(control->GetValue(0, Text(u"PMTValue").b, &v, &result), S_OK);
    EXPECT_EQ(result, -7);
    ASSERT_EQ(v.vt, VT_R8);
    EXPECT_GT(v.dblVal, 0.0) << "the stand-in's n-th reading";
    const CVQVar noted = control->Parameters()["Locals"]["VQAcquisition"]["StandIn"];
    ASSERT_EQ(noted["Exposures"].GetSize(), 1);
    EXPECT_EQ(noted["Exposures"][0].Get(0.0), 0.25);
    EXPECT_EQ(static_cast<int32_t>(noted["ValueKinds"][0]), VQ_BLOCK_FLAG);
}

// With no detector module chosen (no selector record, or a choice whose value
// is 0 or no 32-bit key) the reading is 0 and no module's parameters receive
// the exposure: the key 0 would be the position of "Params"' first branch.
TEST_F(AcquisitionTest, PmtValueWithoutAChosenDetectorWritesNoModulesParameters) {
    const CVQVar config = *control->Status()->m_pConfigVars;
    config["Hardware"]["RunMode"] = 1;
    const CVQVar params = control->Parameters()["Params"];
    const double none = std::nan("");  // no record at all
    for (const double value : {none, 0.0, 1e12, -1e12}) {
        SCOPED_TRACE(value);
        const CVQVar detector = config["Hardware"]["Motors"]["Detector"]["VQSim"];
        detector.Remove(1);
        if (!std::isnan(value)) {
            detector["Mode"] = VQMM_SIMULATED;
            detector["Modules"][0] = "";
            detector["Values"][0] = value;
            detector["Steps"][0] = 0;
            config["Common"]["MotorPos"]["Detector"]["VQSim"] = 0;
        }
        Settings()["Expo"] = 0.25;
        Variant v;
        int32_t result = 0;
        ASSERT_EQ(control->GetValue(0, Text(u"PMTValue").b, &v, &result), S_OK);
        ASSERT_EQ(v.vt, VT_R8);
        EXPECT_EQ(v.dblVal, 0.0);
        for (int32_t i = 0; i < params.GetSize(); ++i)
            EXPECT_FALSE(params[i]["ExpoTime"].Exists()) << std::hex << params[i].GetID();
    }
}

TEST_F(AcquisitionTest, RequestsCarryTheModeBitsAndTheNewDataComesBack) {
    Settings()["AcqMode"] = 0x2 | 0x4 | 0x80 | 0x40;
    EXPECT_EQ(Acq(0, 1.5, 2, 100, 200), 0);
    SentAcq a = Last();
    EXPECT_EQ(a.mode & (0x1 | 0x2 | 0x4 | 0x80), 0x1);
    EXPECT_TRUE(a.mode & kBit26);
    EXPECT_TRUE(a.mode & 0x40) << "bits the request does not name stay";
    EXPECT_EQ(a.expo, 1.5);
    EXPECT_EQ(a.accum, 2);
    EXPECT_EQ(a.from, 100.0);
    EXPECT_EQ(a.to, 200.0);
    const int32_t id = AcqID();
    EXPECT_GE(id, 4096);
    EXPECT_TRUE(DataNode(id)["Matrix"]["Axis"][0]["Values"].Exists());

    // Mode 12: the stored exposure, accumulations and range (in nm).
    Settings()["AcqMode"] = 0x1;
    Settings()["Expo"] = 3.5;
    Settings()["Accum"] = 4;
    Settings()["Unit"]["FromW"][0] = 500.0;
    Settings()["Unit"]["ToW"][0] = 600.0;
    Data()["Info"]["NameUnits"][0] = "nm";
    Data()["Info"]["IndexUnit"] = 0;
    Acq(12, 9, 9, 1, 2);
    a = Last();
    EXPECT_EQ(a.expo, 3.5);
    EXPECT_EQ(a.accum, 4);
    EXPECT_EQ(a.from, 500.0);
    EXPECT_EQ(a.to, 600.0);
    EXPECT_FALSE(a.mode & kBit26);
    // Mode 3 with its own exposure keeps it but takes the stored range.
    Acq(3, 2.5, 1, 0, 0);
    a = Last();
    EXPECT_EQ(a.expo, 2.5);
    EXPECT_EQ(a.to, 600.0);
    EXPECT_TRUE(a.mode & 0x80);

    struct Case {
        int32_t mode;
        double expo;
        int32_t set, clear;
    } cases[] = {
        {0, 0, 0x200000, 0},              // automatic exposure
        {1200, 1, 0x20 | 0x40, 0},        // 1000 then 200: spike option 1 added
        {100, 1, 0, 0x60},                // both spike options off
        {500, 1, 0, 0x60},                // 400 then 100
        {2000000, 1, 0x20000000, 0},
        {1000000, 1, 0, 0x20000000},
        {200000, 1, 0x8000, 0},
    };
    for (const Case& c : cases) {
        Settings()["AcqMode"] = 0x40;
        Acq(c.mode, c.expo, 1, 0, 0);
        a = Last();
        EXPECT_EQ(a.mode & c.set, c.set) << c.mode;
        EXPECT_EQ(a.mode & c.clear, 0) << c.mode;
    }
    Acq(1000, 1, 1, 100, 200);
    EXPECT_TRUE(Last().mode & 0x1000000);
    Acq(2000, 1, 1, 0, 0);
    EXPECT_TRUE(Last().ext & 0x100000);
}

TEST_F(AcquisitionTest, RequestsThatDoNotReachTheSequencer) {
    const int32_t calls = Calls().GetSize();
    // To the service module, which this program does not have.
    EXPECT_EQ(Acq(1001, 1, 1, 100, 200), -1);
    EXPECT_EQ(AcqID(), -1);
    EXPECT_EQ(Acq(-3, 1, 1, 0, 0), -1);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(Acq(6, 1, 1, 0, 0), -1);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].text, u"Not implemented Acq(6)");
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Active X");
    EXPECT_EQ(Calls().GetSize(), calls);
}

// The notice of the stand-in sequencer that a request is inside it.
struct Inside {
    std::mutex lock;
    std::condition_variable told;
    bool inside = false;
};
int32_t RequestInside(void* object, intptr_t, intptr_t, CVQStatus*) {
    auto* notice = static_cast<Inside*>(object);
    std::lock_guard guard(notice->lock);
    notice->inside = true;
    notice->told.notify_all();
    return 0;
}

TEST_F(AcquisitionTest, ABackgroundRequestReturnsAtOnceAndMode8StopsIt) {
    Settings()["StandIn"]["Hang"] = 1;  // the sequencer answers only once stopped
    Settings()["Expo"] = 0.25;
    Inside notice;
    static const int32_t owner = 0x5EEF;
    ASSERT_EQ(VQRegisterHook(&root, "StandInHangs", RequestInside, &notice, 0, VQH_CALL2, &owner,
                             control->Status()),
              0);
    EXPECT_EQ(Acq(5, 1, 1, 0, 0), 0);
    // The request reaches the sequencer on the control's own thread.
    {
        std::unique_lock guard(notice.lock);
        // A generous bound only, so that a request that never arrives fails the test.
        notice.told.wait_for(guard, std::chrono::seconds(60), [&] { return notice.inside; });
        ASSERT_TRUE(notice.inside);
    }
    ASSERT_EQ(Calls().GetSize(), 1);
    const SentAcq a = Last();
    EXPECT_TRUE(a.mode & 0x10);
    EXPECT_FALSE(a.mode & kBit26);
    EXPECT_EQ(a.ext, 16384);
    EXPECT_EQ(a.expo, 0.25);
    EXPECT_EQ(a.accum, 1);
    EXPECT_EQ(Acq(8, 0, 0, 0, 0), 0);  // returns once the background request ended
    EXPECT_EQ(AcqID(), -1);
    EXPECT_FALSE(control->Status()->IsStopped()) << "only the background request was stopped";
}

// The detector that the motors name as selected, as its parameters' key.
struct SelectedDetector final : IVQMotorService {
    double MoveMotor(const char* motor, CVQStatus*, uint32_t, int32_t*, double*) override {
        return std::string(motor) == "Detector" ? key : 0.0;
    }
    int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double,
                      double) override {
        return 0;
    }
    int32_t JobCount() const override { return 0; }
    double key = 0;
};

// Mode 4 reads the selected detector's temperature. With no detector
// selected (key 0) it read the "CurTemp" of whichever module's parameters
// came first in the tree; now there is no temperature to read.
TEST_F(AcquisitionTest, TheTemperatureIsTheSelectedDetectorsOrNone) {
    SelectedDetector motors;
    VQServices services = root.Services();
    IVQMotorService* saved = services.pMotors;
    services.pMotors = &motors;
    root.SetServices(services);
    const CVQVar params = control->Parameters()["Params"];
    params["AModule"]["Gain"] = 1;
    params["CCD1"]["CurTemp"] = -70;
    ASSERT_NE(params[0].GetID(), static_cast<int32_t>(GetHash("CCD1")));
    params[0]["CurTemp"] = 25;  // the first module's parameters
    const int32_t calls = Calls().GetSize();
    struct Case {
        double key;
        int32_t temperature;
    } cases[] = {{static_cast<double>(static_cast<int32_t>(GetHash("CCD1"))), -70},
                 {0, 0},
                 {std::nan(""), 0},
                 {1e12, 0}};
    for (const Case& c : cases) {
        motors.key = c.key;
        EXPECT_EQ(Acq(4, 0, 0, 0, 0), c.temperature) << c.key;
    }
    EXPECT_EQ(Calls().GetSize(), calls) << "no acquisition";
    // A stop while nothing runs in the background returns at once.
    EXPECT_EQ(Acq(8, 0, 0, 0, 0), 0);
    EXPECT_EQ(Calls().GetSize(), calls);
    services.pMotors = saved;
    root.SetServices(services);
}

int32_t ThrowingTrigger(void*, intptr_t, intptr_t, CVQStatus*) {
    throw std::runtime_error("trigger");
}

// A background acquisition that threw left the control marked busy, so the
// next stop (Mode 8) waited for it for ever.
TEST_F(AcquisitionTest, ABackgroundRequestThatThrowsIsToldAndAStopStillReturns) {
    // The questions asked, told to the test as they come.
    struct TellingPrompt final : IVQUserPrompt {
        std::mutex lock;
        std::condition_variable told;
        std::vector<VQPromptRequest> asked;
        int32_t Ask(const VQPromptRequest& request) override {
            std::lock_guard guard(lock);
            asked.push_back(request);
            told.notify_all();
            return IDOK;
        }
    };
    auto prompt = std::make_shared<TellingPrompt>();
    VQSetUserPrompt(prompt.get());
    struct Restore {
        ~Restore() { VQSetUserPrompt(nullptr); }
    } restore;
    static const int32_t owner = 0x5EED;
    ASSERT_EQ(VQRegisterHook(&root, "AcqTrigger", ThrowingTrigger, nullptr, 0, VQH_CALL2, &owner,
                             control->Status()),
              0);
    EXPECT_EQ(Acq(5, 1, 1, 0, 0), 0);
    std::vector<VQPromptRequest> asked;
    {
        std::unique_lock guard(prompt->lock);
        // A generous bound only, so that a message never shown fails the test.
        prompt->told.wait_for(guard, std::chrono::seconds(60), [&] { return !prompt->asked.empty(); });
        asked = prompt->asked;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"RunRTD");
    EXPECT_EQ(asked[0].title, u"Exception");
    // The stop runs on a thread of its own, so that a stop that never
    // returns fails the test instead of hanging it.
    CVQAutomationCtrl* ctrl = control.get();
    auto stop = std::make_shared<std::packaged_task<int32_t()>>([ctrl] {
        int32_t r = -99;
        ctrl->Acq(8, 0, 0, 0, 0, &r);
        return r;
    });
    std::future<int32_t> stopped = stop->get_future();
    std::thread([stop] { (*stop)(); }).detach();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the stop waits for a request that has ended";
    EXPECT_EQ(stopped.get(), 0);
}

std::atomic<int32_t> g_nTriggerCalls{0};
CVQAutomationCtrl* g_pTriggerControl = nullptr;
// The jobs still queued once the trigger's own request returned, told to the
// test when the trigger has run.
struct TriggerReport {
    std::mutex lock;
    std::condition_variable told;
    int32_t jobs = -1;
};
TriggerReport* g_pTriggerReport = nullptr;

// A script on the acquisition trigger asks for a background acquisition
// while the background acquisition itself runs.
int32_t BackgroundFromTrigger(void*, intptr_t, intptr_t, CVQStatus*) {
    if (g_nTriggerCalls.fetch_add(1) == 0 && g_pTriggerControl) {
        int32_t r = -99;
        g_pTriggerControl->Acq(5, 1, 1, 0, 0, &r);
        if (TriggerReport* report = g_pTriggerReport) {
            std::lock_guard guard(report->lock);
            report->jobs = VQAUTOMATIONLib::BackgroundJobsForTests();
            report->told.notify_all();
        }
    }
    return 0;
}

// Each job would queue the next: the only job queued while the trigger runs
// is the one running.
TEST_F(AcquisitionTest, ABackgroundRequestFromInsideTheBackgroundAcquisitionQueuesNone) {
    static const int32_t owner = 0x5EEE;
    TriggerReport report;
    g_nTriggerCalls = 0;
    g_pTriggerControl = control.get();
    g_pTriggerReport = &report;
    ASSERT_EQ(VQRegisterHook(&root, "AcqTrigger", BackgroundFromTrigger, nullptr, 0, VQH_CALL2,
                             &owner, control->Status()),
              0);
    EXPECT_EQ(Acq(5, 1, 1, 0, 0), 0);
    int32_t jobs = -1;
    {
        std::unique_lock guard(report.lock);
        // A generous bound only, so that a trigger never called fails the test.
        report.told.wait_for(guard, std::chrono::seconds(30), [&] { return report.jobs >= 0; });
        jobs = report.jobs;
    }
    EXPECT_EQ(jobs, 1) << "one request, one background acquisition";
    VQAUTOMATIONLib::EndBackgroundThreadForTests();
    g_pTriggerControl = nullptr;
    g_pTriggerReport = nullptr;
    EXPECT_EQ(Calls().GetSize(), 1);
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

// A detector-image request (units digit 1) goes to the service module with
// the words the request folded in (tests/peers stands in for the module).
class AcquisitionServiceTest : public AutomationTest {
protected:
    AcquisitionServiceTest() : AutomationTest(KESTROLA_AUTOMATION_PEERS_TREE) {}
};

TEST_F(AcquisitionServiceTest, ADetectorImageRequestGoesToTheServiceModuleWithItsWords) {
    const CVQVar settings = control->Parameters()["Params"]["VQAcquisition"];
    settings["AcqMode"] = 0x80;
    settings["AcqExt"] = 0x10;
    int32_t r = -99;
    ASSERT_EQ(control->Acq(1001, 1.5, 2, 100, 200, &r), S_OK);
    EXPECT_EQ(r, 0);
    const CVQVar calls = control->Parameters()["Params"]["VQService"]["Calls"];
    ASSERT_EQ(calls.GetSize(), 1);
    // 0x1 (a range), 0x4 (the service), 0x1000000 (Mode part 1000 with a
    // range) and bit 26 (nothing above the units left) join the stored 0x80.
    EXPECT_STREQ(calls[0].GetString().c_str(),
                 "Acq AcqExtMode=16 AcqMode=83886213 Expo=1.5 Accum=2 DataID=& From=100 To=200");
    int32_t id = 0;
    control->GetAcqID(&id);
    EXPECT_EQ(id, -1) << "the module wrote no ID";
}

// The two set-up commands of the template member reach the sequencer as
// "Setup" with "Mode" 14 and 10; without the sequencer they do nothing and
// still answer 0.
TEST_F(AcquisitionTest, TemplateSetUpModesCallTheSequencersSetup) {
    for (const auto& [mode, sent] : {std::pair{5, "Setup 14"}, std::pair{9, "Setup 10"}}) {
        const int32_t before = Calls().GetSize();
        int32_t r = -1;
        ASSERT_EQ(control->Template(mode, Text("Mine"), nullptr, &r), S_OK);
        EXPECT_EQ(r, 0);
        ASSERT_EQ(Calls().GetSize(), before + 1) << mode;
        EXPECT_STREQ(Calls()[before].GetString().c_str(), sent);
    }
}

TEST_F(AutomationTest, TemplateSetUpModesWithoutTheSequencerAnswerZero) {
    ASSERT_FALSE(VQIsModuleLoaded(&root, "VQAcquisition", control->Status()));
    for (const int32_t mode : {5, 9}) {
        int32_t r = -1;
        EXPECT_EQ(control->Template(mode, Text("Mine"), nullptr, &r), S_OK);
        EXPECT_EQ(r, 0);
    }
}

// Without the sequencer an acquisition request answered 0 and GetAcqID -1,
// and nothing was said: now the request fails and the error list names the
// missing module.
TEST_F(AutomationTest, AnAcquisitionWithoutTheSequencerFailsAndSaysWhy) {
    ASSERT_FALSE(VQIsModuleLoaded(&root, "VQAcquisition", control->Status()));
    for (const int32_t mode : {0, 2, 3, 12}) {
        SCOPED_TRACE(mode);
        int32_t r = 0;
        EXPECT_EQ(control->Acq(mode, 1, 1, 0, 0, &r), S_OK);
        EXPECT_EQ(r, -1);
        int32_t id = 0;
        control->GetAcqID(&id);
        EXPECT_EQ(id, -1);
    }
    const CVQVar errors = control->CurrentData()["Info"]["Temp"]["ErrFull"];
    ASSERT_GT(errors.GetSize(), 0);
    bool named = false;
    for (int32_t i = 0; i < errors.GetSize(); ++i)
        named = named ||
                std::string(errors[i].GetString().c_str()).find("VQAcquisition is not installed") !=
                    std::string::npos;
    EXPECT_TRUE(named) << errors[0].GetString().c_str();
}

}  // namespace
}  // namespace automation_test
