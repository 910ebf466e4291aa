// VQMyInstrument with a simulated FTIR control registered under its ProgID
// in this process only, the file module and a stand-in of the data exchange
// module that reads the SPC files the control writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/assembly/testing/test_widget_service.h"
#include "hardware/testing/ftir/ftir_control_stand_in.h"
#include "modules/acquisition/basic/VQMyInstrument/ftir_server.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/server_registry.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "sdk/vq_block.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::PointDetectorWorld;
namespace fake = kestrola::hw::testing;

namespace {

// A widget recorder whose host widget is a real window.
class HostRecorder final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t, int32_t,
                      const char* image, const void*) override {
        texts.push_back(text ? static_cast<const char*>(text) : image ? image : "");
        kinds.push_back(kind);
        flagsOf.push_back(flags);
        commands.emplace_back();
        return kind == VQW_KIND_HOST ? static_cast<int32_t>(host) : 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t) override {
        if (!commands.empty()) commands.back() = {object, method, p1, p2};
        return 0;
    }
    // Runs the command of the widget showing `text`, as a click does.
    bool Press(const std::string& text, CVQStatus* ctx) const {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == text && commands[i].method) {
                commands[i].method(commands[i].object, commands[i].p1, commands[i].p2, ctx);
                return true;
            }
        return false;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    uint32_t FlagsOf(const std::string& text) const {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == text) return flagsOf[i];
        return 0xFFFFFFFF;
    }
    HWND host = 0;
    std::vector<std::string> texts;
    std::vector<int32_t> kinds;
    std::vector<uint32_t> flagsOf;
    struct Command {
        void* object = nullptr;
        VQCommandProc method = nullptr;
        int32_t p1 = 0, p2 = 0;
    };
    std::vector<Command> commands;
};

class FtirTest : public ::testing::Test {
protected:
    FtirTest() : w("ftir") {
        fake::RegisterFtirControl();
        fake::ClearFtirControlCalls();
        const std::filesystem::path common = w.folder / "tree/MODULES/COMMON/BASIC";
        std::filesystem::create_directories(common);
        std::filesystem::copy_file(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQFiler.so",
            common / "VQFiler.so", std::filesystem::copy_options::overwrite_existing);
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_EXCHANGER_STAND_IN_TREE) / "MODULES/COMMON/BASIC",
            common);
        kestrola::ui::ensureApplication();
        kestrola::ui::RegisterWindowClass(
            u"FtirTestHost",
            [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return kestrola::ui::DefWindowProcW(window, message, wParam, lParam);
            },
            -1, 0);
        recorder.host = kestrola::ui::CreateWindowExW(0, u"FtirTestHost", u"", WS_OVERLAPPED, 0, 0,
                                                      300, 67, 0, 0);
        w.Load("VQMyInstrument");
    }
    ~FtirTest() override {
        CVQParList none;
        w.world->Root().CallModule("VQMyInstrument", "Close", &none, w.Ctx(), 0);
        if (recorder.host) kestrola::ui::DestroyWindow(recorder.host);
        fake::RevokeFtirControl();
    }
    CVQVar Params() { return w.Par()["Params"]["VQMyInstrument"]; }
    // One GUI pass of the acquisition panel.
    void Pass() {
        recorder.texts.clear();
        recorder.flagsOf.clear();
        recorder.commands.clear();
        kestrola::testing::TestWidgetService widgets;
        widgets.current = &recorder;
        VQServices services = w.world->Root().Services();
        services.pWidgets = &widgets;
        w.world->Root().SetServices(services);
        w.world->Root().Host().CallHooks("GuiAcq", static_cast<int32_t>(GetHash("VQMyInstrument")),
                                         0, w.Ctx(), 0, 0, 0);
        services.pWidgets = nullptr;
        w.world->Root().SetServices(services);
    }
    // Scanning with the aperture motor off: one request for a new spectrum,
    // answered by one spectrum saved; the DataID it got.
    int32_t FirstSpectrum() {
        Params()["AppMode"] = 1;
        Pass();
        Request r;
        Ask(r, 0x10);
        EXPECT_TRUE(WaitFor("Scan"));
        EXPECT_TRUE(fake::FireFtirEvent(3));
        Finish(r);
        return r.id;
    }
    // The first value of a loaded spectrum (the simulated control's n-th
    // spectrum holds n everywhere).
    float FirstValue(int32_t id) {
        const std::vector<float> values = FloatsOf(w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]);
        return values.empty() ? -1.0f : values[0];
    }
    bool Located(const std::string& entry) {
        const auto locales = fake::FtirControlLocales();
        return std::find(locales.begin(), locales.end(), entry) != locales.end();
    }
    bool Called(const std::string& call) {
        const auto calls = fake::FtirControlCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // "GetDataID" on the sequencer's thread, while this thread runs the GUI.
    struct Request {
        std::thread thread;
        std::atomic<bool> done{false};
        int32_t id = -1;
        int32_t result = -1;
    };
    void Ask(Request& r, int32_t mode) {
        r.thread = std::thread([this, &r, mode] {
            CVQParList list("AcqMode", CVQPar(mode), "DataID", CVQPar(static_cast<void*>(&r.id)));
            r.result = w.world->Root().CallModule("VQMyInstrument", "GetDataID", &list, w.Ctx(), 0);
            r.done = true;
        });
    }
    // Runs GUI passes until `done` holds: what the sequencer's thread does
    // shows only through the passes. The bound only catches a hang.
    bool PassUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            Pass();
            std::this_thread::yield();
        }
        return done();
    }
    // Runs passes until the request was answered.
    void Finish(Request& r) {
        PassUntil([&r] { return r.done.load(); });
        r.thread.join();
    }
    // Passes until the control saw the call.
    bool WaitFor(const std::string& call) {
        return PassUntil([&] { return Called(call); });
    }

    // The first two control calls of the first scan after loading, with the
    // aperture polynomial 0.0326 x x + 5.9205 x + 640.42: the aperture's moves.
    std::vector<std::string> FirstScanMoves(double aperture) {
        Pass();
        const CVQVar config = w.Config()["Hardware"]["Devices"]["VQMyInstrument"];
        config["Af"] = 0.0326;
        config["Bf"] = 5.9205;
        config["Cf"] = 640.42;
        Params()["Aperture"] = aperture;
        Request r;
        Ask(r, 0x10);
        EXPECT_TRUE(WaitFor("Scan"));
        std::vector<std::string> calls = fake::FtirControlCalls();
        calls.resize(std::min<size_t>(calls.size(), 2));
        fake::FireFtirEvent(3);
        Finish(r);
        return calls;
    }

    PointDetectorWorld w;
    HostRecorder recorder;
};

TEST_F(FtirTest, TheModesChooseTheSetupAndScanMembersAndTheInterferogramProperty) {
    Params()["AppMode"] = 1;
    Params()["Mode"] = 2;
    Pass();
    EXPECT_EQ(fake::FtirControlsMade(), 1);
    EXPECT_EQ(recorder.FlagsOf("Setup") & 0x100, 0x100u) << "no set-up for an interferogram";
    Request r;
    Ask(r, 0x10);
    ASSERT_TRUE(WaitFor("Scan"));
    EXPECT_TRUE(Called("IGRAMONLY=1"));
    EXPECT_TRUE(Located("IGRAMONLY=1 0x400 0x400")) << "a property is put in the user's locale";
    ASSERT_TRUE(fake::FireFtirEvent(3));
    Finish(r);
    EXPECT_GT(r.id, 0);

    fake::ClearFtirControlCalls();
    VQCallHooks(&w.Root(), "AcqTrigger", 8, 0, w.Ctx());
    Pass();
    EXPECT_TRUE(Called("HALT")) << "the pass after the acquisition halts the scan";
    Params()["Mode"] = 1;
    fake::ClearFtirControlCalls();
    Request b;
    Ask(b, 0x10);
    ASSERT_TRUE(WaitFor("BScan"));
    EXPECT_TRUE(Called("IGRAMONLY=0"));
    fake::FireFtirEvent(3);
    Finish(b);
}

// Changing the mode halts a scan the sequencer still waits for; with the
// sequencer gone it does nothing and the next pass halts the scan instead.
TEST_F(FtirTest, AModeChangeHaltsAWaitedScanAndLeavesAnUnwaitedOneToTheNextPass) {
    Params()["AppMode"] = 1;
    Pass();
    auto changeMode = [this] {
        for (size_t i = 0; i < recorder.kinds.size(); ++i)
            if (recorder.kinds[i] == VQW_KIND_COMBO && recorder.commands[i].method) {
                const auto& c = recorder.commands[i];
                c.method(c.object, c.p1, c.p2, w.Ctx());
                return true;
            }
        return false;
    };
    Request r;
    Ask(r, 0x10);
    ASSERT_TRUE(WaitFor("Scan"));
    fake::ClearFtirControlCalls();
    ASSERT_TRUE(changeMode());
    EXPECT_TRUE(Called("HALT")) << "armed and scanning";
    ASSERT_TRUE(WaitFor("Scan")) << "the next pass starts the scan again";
    fake::FireFtirEvent(3);
    Finish(r);

    fake::ClearFtirControlCalls();
    VQCallHooks(&w.Root(), "AcqTrigger", 8, 0, w.Ctx());
    ASSERT_TRUE(changeMode());
    EXPECT_FALSE(Called("HALT")) << "scanning, but nobody waits";
    Pass();
    EXPECT_TRUE(Called("HALT"));
}

// The set-up button asks the control for the set-up of the measurement mode:
// a background has its own.
TEST_F(FtirTest, TheSetupButtonCallsTheSetupOfTheMode) {
    struct Case {
        int32_t mode;
        const char* call;
        const char* notCalled;
    } cases[] = {{0, "Setup", "BSetup"}, {1, "BSetup", "Setup"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Params()["Mode"] = c.mode;
        Pass();
        fake::ClearFtirControlCalls();
        ASSERT_TRUE(recorder.Press("Setup", w.Ctx()));
        EXPECT_TRUE(Called(c.call));
        EXPECT_FALSE(Called(c.notCalled));
    }
}

// A control that could not be made leaves the host window empty, and each
// later pass tries again: one made then stays.
TEST_F(FtirTest, AControlThatCouldNotBeMadeIsMadeAtALaterPass) {
    fake::RevokeFtirControl();
    const int made = fake::FtirControlsMade();
    Pass();
    Pass();
    EXPECT_EQ(fake::FtirControlsMade(), made);
    fake::RegisterFtirControl();
    Pass();
    EXPECT_EQ(fake::FtirControlsMade(), made + 1);
    Pass();
    EXPECT_EQ(fake::FtirControlsMade(), made + 1);
    fake::ClearFtirControlCalls();
    ASSERT_TRUE(recorder.Press("Setup", w.Ctx()));
    EXPECT_TRUE(Called("Setup"));
}

// The control lives as long as its host window: passes in the same host keep
// it, a new host gets a new control with its own sink.
TEST_F(FtirTest, ANewHostWindowGetsANewControlAndSink) {
    Pass();
    const int made = fake::FtirControlsMade();
    Pass();
    EXPECT_EQ(fake::FtirControlsMade(), made);
    const HWND first = recorder.host;
    recorder.host = kestrola::ui::CreateWindowExW(0, u"FtirTestHost", u"", WS_OVERLAPPED, 0, 0, 300, 67, 0, 0);
    kestrola::ui::DestroyWindow(first);
    Pass();
    EXPECT_EQ(fake::FtirControlsMade(), made + 1);
    EXPECT_TRUE(fake::FireFtirEvent(1)) << "the new control has a sink";
}

// A method is looked up by its name in the user's default locale and
// called in the system's, with its arguments.
TEST_F(FtirTest, AMethodIsLookedUpInTheUsersLocaleAndCalledInTheSystems) {
    Pass();
    fake::ClearFtirControlCalls();
    ASSERT_TRUE(recorder.Press("Setup", w.Ctx()));
    EXPECT_EQ(fake::FtirControlLocales(), (std::vector<std::string>{"Setup 0x400 0x800"}));
}

TEST_F(FtirTest, TheApertureHomesFirstAndMovesByThePolynomialsSteps) {
    EXPECT_EQ(FirstScanMoves(0.0),
              (std::vector<std::string>{"I2_HOMEMOTOR(0,1)", "I2_RUNMOTOR(1,0,640,1)"}));
    fake::ClearFtirControlCalls();
    Params()["Aperture"] = 10.0;
    VQCallHooks(&w.Root(), "AcqTrigger", 8, 0, w.Ctx());
    Pass();  // halts
    Request s;
    Ask(s, 0x10);
    ASSERT_TRUE(WaitFor("I2_RUNMOTOR(1,0,63,1)")) << "703 steps from 640";
    fake::FireFtirEvent(3);
    Finish(s);
}

// An aperture whose steps pass the motor's count drives to the last count
// instead of wrapping round to a homing at 0.
TEST_F(FtirTest, AnApertureBeyondTheStepRangeDrivesToTheLastStep) {
    EXPECT_EQ(FirstScanMoves(1e6),
              (std::vector<std::string>{"I2_HOMEMOTOR(0,1)", "I2_RUNMOTOR(1,0,2147483647,1)"}));
}

// With the motor switched off (AppMode bit 0) the aperture label and the
// "Move to" button are disabled and neither the button nor a scan start
// drives the motor; switched on, a polynomial below 0 homes the motor and
// leaves it at step 0 without a run.
TEST_F(FtirTest, TheApertureMotorIsLeftAloneWhenOffAndHomedForANegativeTarget) {
    Params()["AppMode"] = 1;
    Params()["Aperture"] = 10.0;
    Pass();
    EXPECT_EQ(recorder.FlagsOf("Aperture") & 0x100, 0x100u);
    EXPECT_EQ(recorder.FlagsOf("Run") & 0x100, 0x100u);
    EXPECT_EQ(recorder.FlagsOf("Setup") & 0x100, 0u);
    fake::ClearFtirControlCalls();
    ASSERT_TRUE(recorder.Press("Run", w.Ctx()));
    Request r;
    Ask(r, 0x10);
    ASSERT_TRUE(WaitFor("Scan"));
    fake::FireFtirEvent(3);
    Finish(r);
    for (const std::string& call : fake::FtirControlCalls())
        EXPECT_NE(call.rfind("I2_", 0), 0u) << call;

    Params()["AppMode"] = 0;
    const CVQVar config = w.Config()["Hardware"]["Devices"]["VQMyInstrument"];
    config["Af"] = 0.0;
    config["Bf"] = 1.0;
    config["Cf"] = -100.0;
    Pass();
    EXPECT_EQ(recorder.FlagsOf("Aperture") & 0x100, 0u);
    fake::ClearFtirControlCalls();
    ASSERT_TRUE(recorder.Press("Run", w.Ctx()));
    EXPECT_EQ(fake::FtirControlCalls(), (std::vector<std::string>{"I2_HOMEMOTOR(0,1)"}));
    // From step 0, an aperture of 150 is 50 steps up.
    Params()["Aperture"] = 150.0;
    fake::ClearFtirControlCalls();
    ASSERT_TRUE(recorder.Press("Run", w.Ctx()));
    EXPECT_EQ(fake::FtirControlCalls(), (std::vector<std::string>{"I2_RUNMOTOR(1,0,50,1)"}));
}

TEST_F(FtirTest, EachSpectrumIsLoadedAndThePreviousDocumentClosed) {
    const int32_t first = FirstSpectrum();
    ASSERT_GT(first, 0);
    const CVQVar data = w.Data()["Datas"][first];
    EXPECT_EQ(data["Matrix"]["Axis"][0]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 1024);
    const auto calls = fake::FtirControlCalls();
    const auto save = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("SaveCollect(", 0) == 0;
    });
    ASSERT_NE(save, calls.end());
    EXPECT_NE(save->find("VQFTIR0.spc"), std::string::npos) << *save;

    // The spectrum ends the wait by its count, whether it comes before the
    // request or during its wait.
    Request second;
    Ask(second, 0x10);
    ASSERT_TRUE(fake::FireFtirEvent(3));
    Finish(second);
    EXPECT_GT(second.id, 0);
    EXPECT_NE(second.id, first);
    EXPECT_FALSE(w.Data()["Datas"][first].Exists())
        << "the previous spectrum's document is closed";
    // The file numbered 0 could be removed, so it was used again.
    const auto later = fake::FtirControlCalls();
    const auto last = std::find_if(later.rbegin(), later.rend(), [](const std::string& c) {
        return c.rfind("SaveCollect(", 0) == 0;
    });
    ASSERT_NE(last, later.rend());
    EXPECT_NE(last->find("VQFTIR0.spc"), std::string::npos) << *last;
    EXPECT_GE(std::count_if(later.begin(), later.end(),
                            [](const std::string& c) { return c.rfind("SaveCollect(", 0) == 0; }),
              2);
}

// Two spectra saved while no request waits: the next request for a new
// spectrum loads once, the file last written (the simulated control's n-th
// spectrum holds n everywhere), and closes the document before.
TEST_F(FtirTest, TwoSpectraSavedBeforeARequestGiveOneLoadOfTheLast) {
    const int32_t first = FirstSpectrum();
    ASSERT_GT(first, 0);
    const float before = FirstValue(first);
    ASSERT_GT(before, 0.0f);

    ASSERT_TRUE(fake::FireFtirEvent(3));
    ASSERT_TRUE(fake::FireFtirEvent(3));
    const size_t datas = w.Data()["Datas"].GetSize();
    Request second;
    Ask(second, 0x10);
    Finish(second);
    ASSERT_GT(second.id, 0);
    EXPECT_EQ(FirstValue(second.id), before + 2) << "the file of the last spectrum";
    EXPECT_FALSE(w.Data()["Datas"][first].Exists());
    EXPECT_EQ(w.Data()["Datas"].GetSize(), datas) << "one document loaded, one closed";
}

// With bit 0x80 the request counts from its own start: a spectrum saved
// before it does not end its wait, the next one does.
TEST_F(FtirTest, WithBit0x80OnlyASpectrumSavedAfterTheRequestEndsTheWait) {
    const int32_t first = FirstSpectrum();
    const float before = FirstValue(first);
    ASSERT_GT(before, 0.0f);

    ASSERT_TRUE(fake::FireFtirEvent(3));  // saved before the request
    const auto moved = w.clock.elapsed();
    Request second;
    Ask(second, 0x90);
    // The request's wait moves the test clock once it counts from its start.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (w.clock.elapsed() == moved && !second.done && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_FALSE(second.done) << "the spectrum saved before the request was delivered";
    ASSERT_TRUE(fake::FireFtirEvent(3));
    Finish(second);
    ASSERT_GT(second.id, 0);
    EXPECT_EQ(FirstValue(second.id), before + 2);
}

// An event that comes without its parameter block is refused and does
// nothing: no spectrum is saved, and a wait for the scan's end goes on.
TEST_F(FtirTest, AnEventWithoutParametersIsRefusedAndRecordsNothing) {
    Params()["AppMode"] = 1;
    Pass();
    Request r;
    Ask(r, 0);
    ASSERT_TRUE(WaitFor("Scan"));
    fake::ClearFtirControlCalls();
    EXPECT_EQ(fake::FireFtirEventWithoutParameters(3), static_cast<HRESULT>(0x80020004));
    EXPECT_EQ(fake::FireFtirEventWithoutParameters(1), static_cast<HRESULT>(0x80020004));
    for (int i = 0; i < 20; ++i) Pass();
    EXPECT_TRUE(fake::FtirControlCalls().empty()) << fake::FtirControlCalls().front();
    EXPECT_FALSE(r.done) << "the end event without parameters ended the wait";
    ASSERT_TRUE(fake::FireFtirEvent(3));
    ASSERT_TRUE(fake::FireFtirEvent(1));
    Finish(r);
    EXPECT_GT(r.id, 0);
}

// A spectrum file of number 0 that cannot be removed (here a folder of that
// name) moves the save to number 1; the spectrum is loaded from there.
TEST_F(FtirTest, ASpectrumFileThatCannotBeRemovedMovesTheSaveToTheNextNumber) {
    const std::filesystem::path blocked = kestrola::os::privateTempFolder() / "VQFTIR0.spc";
    std::filesystem::remove(blocked);  // the file an earlier save left
    std::filesystem::create_directories(blocked);
    const int32_t id = FirstSpectrum();
    std::filesystem::remove(blocked);
    EXPECT_GT(id, 0);
    const auto calls = fake::FtirControlCalls();
    const auto save = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("SaveCollect(", 0) == 0;
    });
    ASSERT_NE(save, calls.end());
    EXPECT_NE(save->find("VQFTIR1.spc"), std::string::npos) << *save;
}

// A wait for the end of the scan (bit 0x10 clear) is not ended by a
// spectrum but by the end event, and then loads the last spectrum saved.
TEST_F(FtirTest, AWaitForTheScansEndEndsOnItsEndEventWithTheLastSpectrum) {
    Params()["AppMode"] = 1;
    Pass();
    Request r;
    Ask(r, 0);
    ASSERT_TRUE(WaitFor("Scan"));
    ASSERT_TRUE(fake::FireFtirEvent(3));
    ASSERT_TRUE(fake::FireFtirEvent(3));
    for (int i = 0; i < 20; ++i) Pass();
    EXPECT_FALSE(r.done) << "a spectrum does not end a wait for the scan's end";
    ASSERT_TRUE(fake::FireFtirEvent(1));
    Finish(r);
    EXPECT_EQ(r.result, 0);
    EXPECT_GT(r.id, 0);
    const auto calls = fake::FtirControlCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("SaveCollect(", 0) == 0; }),
              2);
}

// A scan that ends before any spectrum was saved has no file to load: the
// wait answers no data with an error, and the file module is not asked to
// load a file without a name (it would take it for the settings file and
// replace all data and settings).
TEST_F(FtirTest, AScanThatEndsWithoutASpectrumAnswersNoDataAndLoadsNothing) {
    Params()["AppMode"] = 1;
    Pass();
    Request r;
    Ask(r, 0);
    ASSERT_TRUE(WaitFor("Scan"));
    ASSERT_TRUE(fake::FireFtirEvent(1));
    Finish(r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.id, 0);
    EXPECT_TRUE(w.Messages().empty()) << w.Messages().front();
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No spectrum was collected."), std::string::npos) << errors[0];
}

// A later scan that ends without a spectrum of its own answers no data with
// an error: the file of the previous spectrum is not loaded again as if it
// were new, and that spectrum's document stays.
TEST_F(FtirTest, ALaterScanThatEndsWithoutASpectrumDoesNotReloadThePreviousOne) {
    Params()["AppMode"] = 1;
    Pass();
    auto scans = [] {
        const auto calls = fake::FtirControlCalls();
        return std::count(calls.begin(), calls.end(), std::string("Scan"));
    };
    Request first;
    Ask(first, 0);
    ASSERT_TRUE(WaitFor("Scan"));
    ASSERT_TRUE(fake::FireFtirEvent(3));
    ASSERT_TRUE(fake::FireFtirEvent(1));
    Finish(first);
    ASSERT_GT(first.id, 0);
    ASSERT_TRUE(w.Errors().empty());

    Request second;
    Ask(second, 0);
    ASSERT_TRUE(PassUntil([&] { return scans() >= 2; }));
    ASSERT_EQ(scans(), 2);
    ASSERT_TRUE(fake::FireFtirEvent(1));
    Finish(second);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.id, 0);
    EXPECT_TRUE(w.Data()["Datas"][first.id].Exists()) << "the previous spectrum's document stays";
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No spectrum was collected."), std::string::npos) << errors[0];
}

TEST_F(FtirTest, AStopDuringTheWaitAnswersZeroWithNoData) {
    Params()["AppMode"] = 1;
    Pass();
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx = *w.Ctx();
    ctx.m_pStopWord = &stop;
    ctx.m_nStopMask = 1;
    int32_t id = -1, result = -1;
    std::thread t([&] {
        CVQParList list("AcqMode", CVQPar(int32_t{0x10}), "DataID",
                        CVQPar(static_cast<void*>(&id)));
        result = w.world->Root().CallModule("VQMyInstrument", "GetDataID", &list, &ctx, 0);
    });
    ASSERT_TRUE(WaitFor("Scan"));
    stop = 1;
    t.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(id, 0);
    // The module stays armed: the scan goes on until the acquisition ends.
    fake::ClearFtirControlCalls();
    Pass();
    EXPECT_FALSE(Called("HALT"));
    VQCallHooks(&w.Root(), "AcqTrigger", 8, 0, w.Ctx());
    Pass();
    EXPECT_TRUE(Called("HALT"));
}

TEST(FtirWithoutControl, TheHostWindowStaysEmptyAndTheWaitEndsOnTheStopWord) {
    PointDetectorWorld w("ftir-none");
    w.Load("VQMyInstrument");
    std::atomic<uint32_t> stop{1};
    CVQStatus ctx = *w.Ctx();
    ctx.m_pStopWord = &stop;
    int32_t id = -1;
    CVQParList list("AcqMode", CVQPar(int32_t{0x10}), "DataID", CVQPar(static_cast<void*>(&id)));
    EXPECT_EQ(w.Call("VQMyInstrument", "GetSizes", nullptr), 0);
    std::thread t(
        [&] { w.world->Root().CallModule("VQMyInstrument", "GetDataID", &list, &ctx, 0); });
    t.join();
    EXPECT_EQ(id, 0);
    EXPECT_EQ(
        static_cast<int32_t>(w.Config()["Hardware"]["Devices"]["VQMyInstrument"]["Zonesd"][0]),
        1024);
}

// The detector sizes are the same at every request; a request the module
// does not know is not answered.
TEST_F(FtirTest, TheSizesAreWrittenAtEveryRequestAndOtherRequestsAreRefused) {
    const CVQVar config = w.Config()["Hardware"]["Devices"]["VQMyInstrument"];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        config["Zonesd"][0] = 7;
        config["PixelSize"] = 1.0;
        EXPECT_EQ(w.Call("VQMyInstrument", "GetSizes", nullptr), 0);
        EXPECT_EQ(static_cast<int32_t>(config["Zonesd"][0]), 1024);
        EXPECT_EQ(static_cast<int32_t>(config["Zonesd"][1]), 1);
        EXPECT_EQ(static_cast<double>(config["PixelSize"]), 27.0);
    }
    CVQParList none;
    EXPECT_EQ(w.Call("VQMyInstrument", "GetSize", &none), static_cast<int32_t>(E_NOTIMPL));
    EXPECT_EQ(w.Call("VQMyInstrument", "Start", &none), static_cast<int32_t>(E_NOTIMPL));
}

// The acquisition panel row by row, with the aperture motor off and on: the
// motor's label, field and "Move to" button are disabled together, the set-up
// button for an interferogram; the mode list halts a waited scan (command 3),
// "Setup" is command 0, "Move to" command 1, the field and tick store only.
TEST_F(FtirTest, TheAcquisitionPanelDeclaresItsRowsAndCommands) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQMyInstrument"));
    struct Case {
        int32_t mode, appMode;
        const char *setup, *aperture, *field, *run;
    };
    for (const Case& c : {Case{2, 1, "22 0x100 0 Setup", "5 0x100 0 Aperture", "8 0x8000101 5", "22 0x100 0 Run"},
                          Case{1, 2, "22 0 0 Setup", "5 0 0 Aperture", "8 0x8000001 5", "22 0 0 Run"}}) {
        SCOPED_TRACE(c.mode);
        Params()["Mode"] = c.mode;
        Params()["AppMode"] = c.appMode;
        const RowRecorder panel = BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", key);
        EXPECT_EQ(panel.Lines(key),
                  (std::vector<std::string>{"6 0 1 +146", "(", "27 0x3 0", "size 0", "6 0 3 +149", "(",
                                            "5 0 0 Mode", "14 0x8000001 -1", "(", "5 0 0 Signal",
                                            "5 0 0 Background", "5 0 0 Interferogramm", ")", c.setup,
                                            c.aperture, "6 0x40000001 100 +156", "(", c.field, "9 0 -2", ")",
                                            c.run, ")", ")"}));
        std::vector<std::pair<int32_t, int32_t>> commands;  // kind, command (-1: stores only)
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_COMBO || widget.kind == VQW_KIND_IMAGE || widget.kind == VQW_KIND_EDIT ||
                widget.kind == VQW_KIND_CHECK)
                commands.emplace_back(widget.kind, widget.method ? widget.p1 : -1);
        EXPECT_EQ(commands, (std::vector<std::pair<int32_t, int32_t>>{{VQW_KIND_COMBO, 3},
                                                                      {VQW_KIND_IMAGE, 0},
                                                                      {VQW_KIND_EDIT, -1},
                                                                      {VQW_KIND_CHECK, -1},
                                                                      {VQW_KIND_IMAGE, 1}}));
    }
}

// The settings page stores the aperture polynomial's coefficients where they
// are missing and keeps those set; the frame keeps its stored fold bits.
TEST_F(FtirTest, TheSettingsPageStoresMissingCoefficientsAndKeepsTheFrameBits) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQMyInstrument"));
    const CVQVar config = w.Config()["Hardware"]["Devices"]["VQMyInstrument"];
    config["Bf"] = 2.5;
    const std::vector<std::string> coefficients = {"(", "5 0 0 Coeff", "8 0x8000000 0", "8 0x8000000 0",
                                                   "8 0x8000000 0", ")"};
    std::vector<std::string> expected = {"7 0x88400 10 FTIR", "(", "18 0x80004 0 Plus", ")"};
    expected.insert(expected.end(), coefficients.begin(), coefficients.end());
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key), expected);
    EXPECT_EQ(static_cast<double>(config["Af"]), 0.0326);
    EXPECT_EQ(static_cast<double>(config["Bf"]), 2.5);
    EXPECT_EQ(static_cast<double>(config["Cf"]), 640.42);
    const CVQVar state = w.Data()["Widgets"][key]["FTIR"];
    EXPECT_EQ(static_cast<int32_t>(state), 0x80400);
    // Only the bits 0x10400 of the stored word reach the frame.
    state = int32_t{0x7FFFF};
    expected[0] = "7 0x98400 10 FTIR";
    EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key), expected);
}

// The module's server registration: an application id under its id and its
// file name and a type library without interfaces, no class; in the staged
// manifest after the build, and written and removed by its own entries.
TEST(FtirServer, RegistersAnApplicationIdAndAnEmptyTypeLibraryOnly) {
    namespace fs = std::filesystem;
    namespace os = kestrola::os;
    using kestrola::com::ClassRegistry;
    using kestrola::com::guidToU16String;
    const fs::path stage = KESTROLA_STAGE_DIR;
    const fs::path library = stage / "MODULES/ACQUISITION/BASIC/VQMyInstrument.so";
    const std::u16string id = guidToU16String(kFtirAppId.appId);
    const std::u16string version =
        u"TypeLib\\" + guidToU16String(kFtirTypeLibrary.libid) + u"\\1.0";
    auto expectRegistered = [&](const std::u16string& file) {
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"AppID\\" + id, u""), u"VQMyInstrument");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, u"AppID\\VQMyInstrument.so", u"AppID"), id);
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, version, u""),
                  u"VQMyInstrument 1.0 Type Library");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, version + u"\\0\\linux", u""), file);
    };
    kestrola::acquisition_testing::ServerRegistryScratch registry{"kestrola-ftir-server"};
    registry.ReadStagedManifest(stage);
    expectRegistered(u"MODULES/ACQUISITION/BASIC/VQMyInstrument.so");

    registry.UseEmptyStores(stage);
    // A file of its own: a world of an earlier test may have loaded the staged
    // module through a link to it, and the loader hands out that object, under
    // the link's name, for every name of the same file.
    const kestrola::testing::ScratchFolder folder("kestrola-ftir-module");
    const fs::path module = folder.path() / "VQMyInstrument.so";
    fs::copy_file(library, module);
    ClassRegistry::instance().addTrustedFolder(folder.path());
    ASSERT_EQ(ClassRegistry::instance().registerServer(module), S_OK);
    expectRegistered(os::utf8ToUtf16(fs::canonical(module).string()));
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"CLSID").empty());
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"Interface").empty());
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(module), S_OK);
    EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, u"AppID").empty());
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, version, u""));
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(FtirTest, TheSettingsFramesFoldButtonFollowsTheSkin) {
    const auto key = static_cast<int32_t>(GetHash("VQMyInstrument"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'FTIR'(+80004)", "F'FTIR'(+80005)"}));
}

}  // namespace
