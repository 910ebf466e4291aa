// Exec, Load and LoadAll, Send, Paint, InitNA and the binding of instances,
// and the registration of the control library.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/core/script_host/script_host.h"
#include "app/core/tree/tree_object.h"
#include "automation/automation_interface.h"
#include "automation/tests/automation_fixture.h"
#include "platform/com/class_registry.h"
#include "platform/com/process_services.h"
#include "platform/os/clock.h"
#include "platform/os/file_lock.h"
#include "platform/os/registry.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/tests/recording_root.h"
#include "sdk/vq_app_flags.h"

namespace automation_test {
namespace {

using VQAUTOMATIONLib::CVQRS232;

int32_t Exec(CVQAutomationCtrl& c, int32_t id, int32_t command, VARIANT* param) {
    int32_t result = 0;
    EXPECT_EQ(c.Exec(id, command, param, &result), S_OK);
    return result;
}

TEST_F(AutomationTest, ExecThreeDuplicatesAndAnnouncesIt) {
    EventObserver observer;
    observer.Install(&root, gui);
    const int32_t id = NewData(3, 16);
    Variant none;
    const int32_t copy = Exec(*control, id, 3, &none);
    EXPECT_GE(copy, 4097);
    EXPECT_NE(copy, id);
    EXPECT_EQ(FloatsOf(DataNode(copy)["Matrix"]["Axis"][0]["Values"]),
              FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
    EXPECT_EQ(Exec(*control, 4321, 3, &none), 0);  // no such item: nothing created
    // The copy is an item of its own: its own key, and a write to it leaves
    // the source as it was.
    EXPECT_EQ(DataNode(copy).GetID(), copy);
    const std::vector<float> source = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
    {
        const CVQVar values = DataNode(copy)["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        ASSERT_GT(values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK), 0);
        ASSERT_NE(block, nullptr);
        static_cast<float*>(block)[0] = 12345.0f;
        values.Release(block, VQT_EDIT_BLOCK);
    }
    EXPECT_EQ(FloatsOf(DataNode(copy)["Matrix"]["Axis"][0]["Values"])[0], 12345.0f);
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]), source);
    ASSERT_FALSE(observer.events.empty());
    EXPECT_EQ(observer.events.front().detail, "Exec 3");
    EXPECT_EQ(observer.events.front().phase, "Start");
    EXPECT_EQ(observer.events.back().phase, "OK");

    // A refused duplicate creates nothing.
    observer.refuse = 1;
    const int32_t before = Data()["Datas"].GetSize();
    EXPECT_EQ(Exec(*control, id, 3, &none), -1);
    EXPECT_EQ(Data()["Datas"].GetSize(), before);
}

TEST_F(AutomationTest, ExecAreaOptionsSetAndClearTheirBits) {
    Data()["Areas"]["Main"]["Style"] = 0;
    const CVQVar area = Data()["Areas"][0];
    Data()["ActArea"] = 0;
    struct Case {
        int32_t command, value, before, after;
        const char* word;
    } cases[] = {
        {4, 2, 0x3, 0x53, "Style"},   {4, 4, 0x52, 0x51, "Style"},  {4, 0, 0x53, 0x3, "Style"},
        {6, 3, 0x1, 0x6001, "Style"}, {6, 2, 0x6001, 0x1, "Style"},
    };
    for (const auto& c : cases) {
        area[c.word] = c.before;
        Variant v(c.value);
        EXPECT_EQ(Exec(*control, 0, c.command, &v), 0);
        EXPECT_EQ(static_cast<int32_t>(area[c.word]), c.after) << c.command << " " << c.value;
    }
    area["Axis"]["Mode"] = 0;
    area["Limits"][0] = 1.0;
    area["Limits"][1] = 2.0;
    Variant both(int32_t(30000));
    EXPECT_EQ(Exec(*control, 0, 5, &both), 0);
    EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), 0x5);
    EXPECT_EQ(area["Limits"].GetSize(), 0);
    EXPECT_EQ(Exec(*control, 0, 4, nullptr), -1);
    Variant any(int32_t(1));
    for (int32_t unknown : {8, 9, 13, -1}) EXPECT_EQ(Exec(*control, 0, unknown, &any), -1);
}

// Every display-style and axis-scaling value against a word with all its
// bits: which bits each one clears, sets or leaves, and which stored limit
// goes (the other one keeps its value and moves up).
TEST_F(AutomationTest, ExecAreaOptionsChangeExactlyTheBitsOfEachValue) {
    Data()["Areas"]["Main"]["Style"] = 0;
    const CVQVar area = Data()["Areas"][0];
    Data()["ActArea"] = 0;
    struct Style {
        int32_t value, style, imageMode;
    } styles[] = {{-1, 0x23, 0}, {0, 0x23, 0}, {1, 0x33, 0},   {2, 0x73, 0}, {3, 0x70, 0},
                  {4, 0x71, 0},  {5, 0x72, 0}, {6, 0x73, 0x3}, {7, 0x70, 0}, {100, 0x70, 0}};
    for (const auto& c : styles) {
        area["Style"] = 0x73;
        area["ImageMode"] = 0x100;
        Variant v(c.value);
        EXPECT_EQ(Exec(*control, 0, 4, &v), 0);
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), c.style) << "style " << c.value;
        EXPECT_EQ(static_cast<int32_t>(area["ImageMode"]), 0x100 | c.imageMode)
            << "style " << c.value;
    }
    struct Scale {
        int32_t value, before, after;
        std::vector<double> limits;
    } scales[] = {
        {100, 0x7, 0x6, {1, 2}},  {200, 0x7, 0x3, {1, 2}},  {300, 0x7, 0x2, {1, 2}},
        {1000, 0x2, 0x3, {1, 2}}, {2000, 0x2, 0x6, {1, 2}}, {3000, 0x2, 0x7, {1, 2}},
        {10000, 0x2, 0x3, {1}},   {20000, 0x2, 0x6, {2}},   {30000, 0x2, 0x7, {}},
        {0, 0x7, 0x7, {1, 2}},    {400, 0x2, 0x2, {1, 2}},  {-300, 0x7, 0x7, {1, 2}},
    };
    for (const auto& c : scales) {
        area["Axis"]["Mode"] = c.before;
        area["Limits"].Remove(1);
        area["Limits"][0] = 1.0;
        area["Limits"][1] = 2.0;
        Variant v(c.value);
        EXPECT_EQ(Exec(*control, 0, 5, &v), 0);
        EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), c.after) << "scale " << c.value;
        std::vector<double> limits;
        for (int32_t k = 0; k < area["Limits"].GetSize(); ++k)
            limits.push_back(static_cast<double>(area["Limits"][k]));
        EXPECT_EQ(limits, c.limits) << "scale " << c.value;
    }
}

// The last area that shows the data item is changed; a data ID of 0 or of no
// item leaves the active area the target, and a value that is no number
// changes nothing.
TEST_F(AutomationTest, ExecAreaOptionsFindTheLastAreaShowingTheData) {
    const int32_t id = NewData(3, 16);
    for (const char* key : {"First", "Second", "Third"}) Data()["Areas"][key]["Style"] = 0;
    const CVQVar areas = Data()["Areas"];
    areas[1]["Datas"][id] = 1;
    areas[2]["Datas"][id] = 1;
    Data()["ActArea"] = 0;
    auto styles = [&] {
        return std::vector<int32_t>{areas[0]["Style"], areas[1]["Style"], areas[2]["Style"]};
    };
    Variant one(int32_t(1));
    EXPECT_EQ(Exec(*control, id, 4, &one), 0);
    EXPECT_EQ(styles(), (std::vector<int32_t>{0, 0, 0x10}));
    for (const int32_t other : {0, 4321}) {
        areas[0]["Style"] = 0;
        EXPECT_EQ(Exec(*control, other, 4, &one), 0);
        EXPECT_EQ(styles(), (std::vector<int32_t>{0x10, 0, 0x10})) << other;
    }
    Variant word(kestrola::os::utf8ToUtf16("wide"));
    int32_t result = 0;
    EXPECT_NE(control->Exec(id, 6, &word, &result), S_OK);
    EXPECT_EQ(styles(), (std::vector<int32_t>{0x10, 0, 0x10}));
}

// Seven empties the data list of the active area only; with no active area
// and no area showing the item, neither command writes anything.
TEST_F(AutomationTest, ExecSevenEmptiesTheActiveAreaAndNoAreaMeansNoWrite) {
    const int32_t id = NewData(3, 16);
    for (const char* key : {"First", "Second"}) Data()["Areas"][key]["Datas"][id] = 1;
    const CVQVar areas = Data()["Areas"];
    Data()["ActArea"] = 1;
    Variant none;
    EXPECT_EQ(Exec(*control, 0, 7, &none), 0);
    EXPECT_FALSE(areas[1]["Datas"].Exists());
    EXPECT_TRUE(areas[0]["Datas"][id].Exists());

    Data()["ActArea"].Remove(1);
    areas[0]["Datas"].Remove(1);
    const int32_t count = areas.GetSize();
    Variant one(int32_t(1)), scale(int32_t(30000)), odd(int32_t(3)), image(int32_t(6));
    EXPECT_EQ(Exec(*control, id, 4, &one), 0);
    EXPECT_EQ(Exec(*control, id, 4, &image), 0);
    EXPECT_EQ(Exec(*control, id, 5, &scale), 0);
    EXPECT_EQ(Exec(*control, id, 6, &odd), 0);
    EXPECT_EQ(Exec(*control, 0, 7, &none), 0);
    EXPECT_EQ(areas.GetSize(), count);
    for (int32_t a = 0; a < count; ++a)
        for (const char* word : {"Style", "ImageMode", "Axis", "Limits"})
            EXPECT_FALSE(areas[a][word].Exists()) << a << " " << word;
    EXPECT_FALSE(areas[-1].Exists());
}

TEST_F(AutomationTest, ExecTwelveStartsTheProgramWithoutAShell) {
    const auto made = folder / "a;b";
    Variant line(kestrola::os::utf8ToUtf16("touch \"" + made.string() + "\""));
    EXPECT_EQ(Exec(*control, 0, 12, &line), -1);
    for (int i = 0; i < 3000 && !std::filesystem::exists(made); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No shell splits the name at ";".
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));

    // Protected mode: the start is announced, and a refusal starts nothing.
    EventObserver observer;
    observer.Install(&root, gui);
    root.RootCall(VQR_APP_FLAGS, gui, VQAF_CFR, 0, nullptr, nullptr, nullptr, nullptr);
    observer.refuse = 1;
    const auto refused = folder / "refused";
    Variant second(kestrola::os::utf8ToUtf16("touch " + refused.string()));
    EXPECT_EQ(Exec(*control, 0, 12, &second), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(refused));
    ASSERT_EQ(observer.Count(32), 1);
    EXPECT_EQ(observer.events[0].detail, "Exec 12 touch " + refused.string());
}

TEST_F(AutomationTest, LoadGoesThroughTheFileModule) {
    const int32_t id = NewData(1, 32);
    std::u16string file = Wide(folder / "spectrum.k6s");
    int32_t saved = id;
    CVQParList params("Mode", CVQPar(1), "DataID", CVQPar::ByPointer(VQ_INT, &saved), "FileName",
                      CVQPar(static_cast<void*>(file.data())));
    ASSERT_EQ(root.CallModule("VQFiler", "LoadSave", &params, control->Status(), 0), S_OK);
    ASSERT_TRUE(std::filesystem::exists(folder / "spectrum.k6s"));

    int32_t loaded = 0;
    ASSERT_EQ(control->Load(Text(file), &loaded), S_OK);
    EXPECT_GT(loaded, id);
    EXPECT_EQ(FloatsOf(DataNode(loaded)["Matrix"]["Axis"][0]["Values"]),
              FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
    Variant all;
    ASSERT_EQ(control->LoadAll(Text(file), &all), S_OK);
    EXPECT_EQ(DoublesOf(all).size(), 1u);
    Variant missing;
    ASSERT_EQ(control->LoadAll(Text(Wide(folder / "none.kvq")), &missing), S_OK);
    EXPECT_EQ(missing.vt, VT_EMPTY);

    // The rights observer refuses the file: nothing is loaded.
    EventObserver observer;
    observer.Install(&root, gui);
    observer.refuse = 1;
    const int32_t count = Data()["Datas"].GetSize();
    ASSERT_EQ(control->Load(Text(file), &loaded), S_OK);
    EXPECT_EQ(loaded, -1);
    EXPECT_EQ(Data()["Datas"].GetSize(), count);
    EXPECT_EQ(observer.Count(28), 1);
    // LoadAll of a refused file: nothing loaded, nothing to list.
    Variant refusedAll;
    ASSERT_EQ(control->LoadAll(Text(file), &refusedAll), S_OK);
    EXPECT_EQ(refusedAll.vt, VT_EMPTY);
    EXPECT_EQ(Data()["Datas"].GetSize(), count);
    EXPECT_EQ(observer.Count(28), 2);
}

// Command 10 raises the stop bits 0x10 and 0x20 (the contexts of those
// threads) and returns only once the core state word shows neither running
// work (0x20) nor a map (0x02).
TEST_F(AutomationTest, ExecTenStopsTheWorkAndWaitsUntilNoneRuns) {
    kestrola::os::TestClock clock;  // its looks at the state word come at once
    kestrola::os::installClockForTests(&clock);
    struct Uninstall {
        ~Uninstall() { kestrola::os::installClockForTests(nullptr); }
    } uninstall;
    CVQStatus* first = contexts.Context(2);
    CVQStatus* second = contexts.Context(3);
    auto flags = [&](uint32_t set, uint32_t clear) {
        root.RootCall(VQR_STATE_FLAGS, gui, static_cast<int32_t>(set), static_cast<int32_t>(clear),
                      nullptr, nullptr, nullptr, nullptr);
    };
    Variant none;
    ASSERT_FALSE(first->IsStopped());
    ASSERT_FALSE(second->IsStopped());
    EXPECT_EQ(Exec(*control, 0, 10, &none), -1);  // nothing runs: at once
    EXPECT_TRUE(first->IsStopped());
    EXPECT_TRUE(second->IsStopped());

    first->m_pStopWord->store(0);
    second->m_pStopWord->store(0);
    flags(0x22, 0);
    auto stopped = std::async(std::launch::async, [&] { return Exec(*control, 0, 10, &none); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(first->IsStopped() && second->IsStopped()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_TRUE(first->IsStopped() && second->IsStopped());
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    flags(0, 0x20);  // the work ended, the map still runs
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    flags(0, 0x02);
    EXPECT_EQ(stopped.get(), -1);
}

// A turn held elsewhere is waited for two minutes of the program's clock,
// then the load is given up; once free, the turn comes at once, and every
// path lets it go again.
TEST_F(AutomationTest, ExportedLoadsWaitForTheirTurnOnlySoLong) {
    std::u16string file = Wide(folder / "x.kvq");
    std::ofstream(folder / "x.kvq") << "not a data file";
    control->SetExportedInstance(true);
    kestrola::os::FileLock other;
    ASSERT_TRUE(other.tryLock(kestrola::os::runtimeFolder() / "KRSDK.lock"));
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    struct Uninstall {
        ~Uninstall() { kestrola::os::installClockForTests(nullptr); }
    } uninstall;
    int32_t loaded = 7;
    ASSERT_EQ(control->Load(Text(file), &loaded), S_OK);
    EXPECT_EQ(loaded, 0);
    EXPECT_GE(clock.elapsed(), std::chrono::minutes(2));
    EXPECT_LT(clock.elapsed(), std::chrono::minutes(2) + std::chrono::seconds(1));
    Variant all;
    ASSERT_EQ(control->LoadAll(Text(file), &all), S_OK);
    EXPECT_EQ(all.vt, VT_EMPTY);
    EXPECT_GE(clock.elapsed(), std::chrono::minutes(4));
    other.release();
    const auto waited = clock.elapsed();
    ASSERT_EQ(control->LoadAll(Text(Wide(folder / "none")), &all), S_OK);
    ASSERT_EQ(control->Load(Text(file), &loaded), S_OK);
    EXPECT_EQ(clock.elapsed(), waited);
    EXPECT_TRUE(other.tryLock(kestrola::os::runtimeFolder() / "KRSDK.lock"));
}

TEST_F(AutomationTest, AboutBoxShowsTheControlsNameAndVersion) {
    VQHeadlessPrompt().ClearLog();
    EXPECT_EQ(control->AboutBox(), S_OK);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].text, u"VQAutomation Control, Version 1.0");
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"About VQAutomation Control");
}

TEST_F(AutomationTest, InitNATakesOnlyTheLiveRootAndItsContexts) {
    auto fresh = makeObject<CVQAutomationCtrl>();
    CVQRecordingRoot stranger;
    CVQStatus record;
    struct Case {
        int64_t root, status;
        int32_t result;
    } cases[] = {
        {Address(&stranger), Address(gui), -1},
        {Address(&root), Address(&record), -1},
        {12345, 678, -1},
        {0, 0, -1},
        {Address(&root), Address(contexts.Context(3)), 0},
    };
    for (const auto& c : cases) {
        int32_t result = 99;
        EXPECT_EQ(fresh->InitNA(c.root, c.status, &result), S_OK);
        EXPECT_EQ(result, c.result);
    }
}

// The first binding registers the control's hooks, which takes the program's
// core lock. A thread holding that lock (a module loading and binding its own
// control) must still get at the binding meanwhile, or neither goes on.
TEST_F(AutomationTest, FirstBindingRegistersItsHooksWithoutHoldingTheBinding) {
    VQAUTOMATIONLib::ResetLibraryBindingForTests();
    std::unique_lock core(root.Runner().m_Lock);
    std::thread first([&] { VQAUTOMATIONLib::SetLibraryBinding(&root, *gui); });
    // Let the first binding reach the core lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::promise<bool> read;
    std::future<bool> done = read.get_future();
    std::thread second([&] {
        VQAUTOMATIONLib::VQLibraryBinding binding;
        read.set_value(VQAUTOMATIONLib::LibraryBinding(&binding));
    });
    const bool freed = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    core.unlock();
    first.join();
    second.join();
    EXPECT_TRUE(freed) << "the binding was held while waiting for the core lock";
    EXPECT_TRUE(done.get());
}

TEST_F(AutomationTest, EachInstanceKeepsItsOwnBinding) {
    // A second run binds its own instance; the first goes on in its own.
    auto second = makeObject<CVQAutomationCtrl>();
    CVQRecordingRoot other;
    CVQTree tree;
    CVQVar path(&tree);
    CVQStatus status;
    status.m_pCurrVars = status.m_pParamVars = status.m_pConfigVars = &path;
    processServices().vouchForAddress(static_cast<IVQRoot*>(&other), kVouchedRoot, true);
    processServices().vouchForAddress(&status, kVouchedCallContext, true);
    int32_t result = 0;
    second->InitNA(Address(&other), Address(&status), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second->Root(), &other);
    EXPECT_EQ(control->Root(), &root);
    EXPECT_NE(second->Status(), control->Status());
    Variant v(3.5);
    EXPECT_EQ(Put(0, "KestrolaExposureTime", &v), 0);
    Variant back;
    int32_t r = 0;
    second->GetValue(0, Text("KestrolaExposureTime"), &back, &r);
    EXPECT_EQ(back.dblVal, 0.0);  // the other program's tree
    EXPECT_EQ(Get(0, "KestrolaExposureTime", &back), -7);
    EXPECT_EQ(back.dblVal, 3.5);
    processServices().vouchForAddress(static_cast<IVQRoot*>(&other), kVouchedRoot, false);
    processServices().vouchForAddress(&status, kVouchedCallContext, false);
}

TEST_F(AutomationTest, PaintKeepsOverlaysPerItem) {
    const int32_t id = NewData(1, 8);
    int32_t result = -1;
    for (int i = 0; i < 3; ++i)
        control->Paint(0, id, 1.5f, 10.9, 2, -3.7, 4, Text("line"), &result);
    control->Paint(0, id + 1, 0, 0, 0, 0, 0, Text(""), &result);
    const CVQVar box =
        (*control->Status()->m_pParamVars)["Params"]["VQAutomation"]["Temp"]["PaintBox"];
    EXPECT_EQ(box[id].GetSize(), 3);
    EXPECT_EQ(box[id][2]["PosX"].Get(0.0), 10.9);
    control->Paint(1, id, 0, 0, 0, 0, 0, Text(""), &result);
    EXPECT_FALSE(box[id].Exists());
    EXPECT_EQ(box[id + 1].GetSize(), 1);
}

// Records the lines the overlays draw.
class OverlayDrawer final : public CVQQuietDrawer {
public:
    int32_t DrawCurve(POINT* points, float*, int32_t count, double, uint32_t) override {
        for (int32_t i = 0; i < count; ++i) drawn.push_back(points[i]);
        return 0;
    }
    std::vector<POINT> drawn;
};

// Overlay ends are truncated to device units; one past the device range
// stops at its end (the conversion was undefined), NaN is 0.
TEST_F(AutomationTest, OverlaysAreDrawnInWholeDeviceUnitsHeldToTheirRange) {
    const int32_t id = NewData(1, 8);
    int32_t result = -1;
    control->Paint(0, id, 0, 10.9, 2, -3.7, 4, Text(""), &result);
    control->Paint(0, id, 0, 1e12, -1e12, std::nan(""), 0, Text(""), &result);
    const CVQVar item = (*gui->m_pCurrVars)["Datas"][id];
    OverlayDrawer drawer;
    root.Host().CallHooks("Paint", 0, 0, gui, reinterpret_cast<intptr_t>(&item),
                          reinterpret_cast<intptr_t>(&drawer), 0);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (const POINT& p : drawer.drawn) points.emplace_back(p.x, p.y);
    EXPECT_EQ(points, (std::vector<std::pair<int32_t, int32_t>>{
                          {10, 2}, {-3, 4}, {INT32_MAX, INT32_MIN}, {0, 0}}));
}

class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master, &slave, name, &raw, nullptr) == 0) device = name;
    }
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        CVQRS232::SetDeviceOverrideForTests("");
    }
    // The next `count` bytes the port sent (fewer only when the line ends or
    // stays silent for 10 s, which a working port never does).
    std::string Receive(size_t count) {
        std::string got;
        char buffer[256];
        while (got.size() < count) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    int master = -1, slave = -1;
    std::string device;
};

Variant SendTo(CVQAutomationCtrl& c, const char* to, const char* command, int32_t mode,
               VARIANT* status = nullptr, Variant param = Variant()) {
    Variant result;
    EXPECT_EQ(c.Send(Text(to), Text(command), param, mode, status, &result), S_OK);
    return result;
}

TEST_F(AutomationTest, SendTalksToASerialInstrument) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.device.empty());
    CVQRS232::SetDeviceOverrideForTests(pty.device);
    Variant opened = SendTo(*control, "RS232", "COM3;9600,n,8,1;1000", 0);
    ASSERT_EQ(opened.vt, VT_I4);
    EXPECT_EQ(opened.lVal, 0);
    Variant written = SendTo(*control, "rs232", "*IDN?", 1);
    EXPECT_EQ(written.lVal, 0);
    EXPECT_EQ(pty.Receive(5), "*IDN?");
    ASSERT_EQ(::write(pty.master, "OK 12\r\n", 7), 7);
    Variant reply = SendTo(*control, "RS232", "20", 2);
    ASSERT_EQ(reply.vt, VT_BSTR);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(reply.bstrVal), "OK 12");
    // A bad line setting fails, with the port it opened left open; an
    // unknown mode answers nothing.
    EXPECT_EQ(SendTo(*control, "RS232", "COM3;9600,q,8,1;100", 0).lVal, -1);
    CVQRS232::SetDeviceOverrideForTests("/nonexistent/tty");  // no other line opens now
    EXPECT_EQ(SendTo(*control, "RS232", "*CLS", 1).lVal, 0);
    EXPECT_EQ(pty.Receive(4), "*CLS");
    EXPECT_EQ(SendTo(*control, "RS232", "x", 7).vt, VT_EMPTY);
}

// The state of one instance (made first) that a second one joins before it
// is bound.
ComPtr<IUnknown> StateOf(CVQAutomationCtrl& c) {
    IUnknown* state = nullptr;
    EXPECT_EQ(c.GetSharedState(&state), S_OK);
    ComPtr<IUnknown> kept(state);
    if (state) state->Release();
    return kept;
}

// Instances joined to one state (one per script run) find the AddID list
// and the open serial line the other left, each in its own binding; an
// instance nobody joins keeps its own; a bound instance or anything but a
// state is not joined.
TEST_F(AutomationTest, InstancesJoinedToOneStateShareItAndKeepTheirOwnBinding) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.device.empty());
    const ComPtr<IUnknown> state = StateOf(*control);
    auto next = makeObject<CVQAutomationCtrl>();
    ASSERT_EQ(next->UseSharedState(state.get()), S_OK);
    int32_t result = -99;
    EXPECT_EQ(next->InitNA(Address(&root), Address(contexts.Context(3)), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_NE(next->Status(), control->Status()) << "each instance keeps its own binding";

    int32_t count = 0;
    control->AddID(5, &count);
    control->AddID(6, &count);
    next->AddID(7, &count);
    EXPECT_EQ(count, 3);

    CVQRS232::SetDeviceOverrideForTests(pty.device);
    EXPECT_EQ(SendTo(*control, "RS232", "COM3;9600,n,8,1;1000", 0).lVal, 0);
    // No other line opens now: the next instance writes on the open one.
    CVQRS232::SetDeviceOverrideForTests("/nonexistent/tty");
    EXPECT_EQ(SendTo(*next, "RS232", "*IDN?", 1).lVal, 0);
    EXPECT_EQ(pty.Receive(5), "*IDN?");

    auto alone = makeObject<CVQAutomationCtrl>();
    alone->AddID(9, &count);
    EXPECT_EQ(count, 1) << "an outside program's instance has its own list";
    EXPECT_EQ(SendTo(*alone, "RS232", "x", 1).lVal, -1);

    // Once bound an instance stays with its state; only a state is taken.
    EXPECT_EQ(alone->UseSharedState(state.get()), E_UNEXPECTED);
    auto fresh = makeObject<CVQAutomationCtrl>();
    EXPECT_EQ(fresh->UseSharedState(static_cast<IDispatch*>(control.get())), E_INVALIDARG);
    EXPECT_EQ(fresh->UseSharedState(nullptr), E_INVALIDARG);
    fresh->AddID(1, &count);
    EXPECT_EQ(count, 1);
    alone->AddID(10, &count);
    EXPECT_EQ(count, 2);
}

// Send's web addresses: a port only after a ":" that follows the host's
// first character, read from its leading digits.
TEST(AutomationSend, AWebAddressGivesItsHostPathAndPort) {
    const struct {
        const char* text;
        const char* host;
        const char* path;
        int32_t port;
    } cases[] = {
        {"HTTP://lab.example:8080/data/file.txt", "lab.example", "/data/file.txt", 8080},
        {"lab.example", "lab.example", "/", 80},
        {"/lab.example/x", "/lab.example/x", "/", 80},
        {":8080/data", ":8080", "/data", 80},
        {"lab.example:+81/x", "lab.example", "/x", 0},
        {"lab.example: 81/x", "lab.example", "/x", 0},
        {"lab.example:99999999999/x", "lab.example", "/x", INT32_MAX},
    };
    for (const auto& c : cases) {
        const VQAUTOMATIONLib::CVQWebAddress a = VQAUTOMATIONLib::ParseWebAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.path, c.path) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST_F(AutomationTest, SendReachesTheWebModuleAndAnswersForAMissingLibrary) {
    Variant status(int32_t(5));
    EXPECT_EQ(SendTo(*control, "HTTP", "host", 0, &status).vt, VT_EMPTY);
    EXPECT_EQ(status.lVal, 5);  // an unknown channel leaves Status alone
    // The web module answers for a host that cannot exist.
    Variant reply =
        SendTo(*control, "http_get", "http://example.invalid:8080/data/file.txt", 0, &status);
    EXPECT_EQ(reply.vt, VT_BSTR);
    EXPECT_EQ(status.vt, VT_I4);
    EXPECT_EQ(status.lVal, -1);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(reply.bstrVal), "Host not found");
    SendTo(*control, "GPIB", "GPIB0;Dev5", 0);
    Variant gpib = SendTo(*control, "GPIB", "20", 2);
    ASSERT_EQ(gpib.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(gpib.bstrVal), 0u);
}

// A web peer on 127.0.0.1 that answers each request with `reply` and keeps
// what it was sent; requests are served one after another.
class WebPeer {
public:
    explicit WebPeer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        server_ = std::thread([this] { Serve(); });
    }
    ~WebPeer() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        if (server_.joinable()) server_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    // The requests received so far.
    std::vector<std::string> Requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }
    int port = 0;

private:
    void Serve() {
        for (;;) {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            std::string request;
            char buffer[4096];
            size_t expected = std::string::npos;
            while (expected == std::string::npos || request.size() < expected) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos || expected != std::string::npos) continue;
                std::string head = request.substr(0, end);
                std::transform(head.begin(), head.end(), head.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                const size_t length = head.find("content-length:");
                expected = end + 4 +
                           (length == std::string::npos
                                ? 0
                                : std::strtoul(head.c_str() + length + 15, nullptr, 10));
            }
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " +
                                       std::to_string(reply_.size()) + "\r\n\r\n" + reply_;
            [[maybe_unused]] const ssize_t sent = ::write(peer, answer.data(), answer.size());
            ::close(peer);
        }
    }
    const std::string reply_;
    int listener_ = -1;
    std::thread server_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

// The three web channels hand their host, path and port to the web module
// and answer its reply text: a form's text is cut at its first "#" into the
// fields and the files to send, a download goes into the file Param names;
// a Param that is no text sends nothing of its own.
TEST_F(AutomationTest, SendPostsFieldsAndFilesAndDownloadsIntoTheFileNamed) {
    WebPeer peer("stored 1234");
    ASSERT_GT(peer.port, 0);
    const std::string address = "HTTP://127.0.0.1:" + std::to_string(peer.port);
    const std::filesystem::path picture = folder / "shot.jpg";
    { std::ofstream(picture, std::ios::binary) << "JPEGBYTES"; }

    Variant status(int32_t(5));
    Variant posted = SendTo(*control, "Http_Post", (address + "/upload").c_str(), 0, &status,
                            Variant(kestrola::os::utf8ToUtf16("a=1&b=2#pic=" + picture.string())));
    ASSERT_EQ(posted.vt, VT_BSTR);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(posted.bstrVal), "stored 1234");
    ASSERT_EQ(status.vt, VT_I4);
    EXPECT_EQ(status.lVal, 0);
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::string form = peer.Requests()[0];
    EXPECT_EQ(form.rfind("POST /upload HTTP/1.0\r\nHost: 127.0.0.1\r\n", 0), 0u) << form;
    for (const char* part : {"name=\"a\"\r\n\r\n1\r\n", "name=\"b\"\r\n\r\n2\r\n",
                             "name=\"pic\"; filename=\"shot.jpg\"", "\r\n\r\nJPEGBYTES\r\n"})
        EXPECT_NE(form.find(part), std::string::npos) << part << " in " << form;

    status = Variant(int32_t(5));
    posted = SendTo(*control, "HTTP_POST", (address + "/upload").c_str(), 0, &status,
                    Variant(int32_t(5)));
    EXPECT_EQ(status.lVal, 0);
    ASSERT_EQ(peer.Requests().size(), 2u);
    const std::string empty = peer.Requests()[1];
    EXPECT_EQ(empty.find("\r\n\r\n5\r\n"), std::string::npos) << "an integer is no form text";
    EXPECT_NE(empty.find("filename=\"\""), std::string::npos) << empty;

    const std::filesystem::path target = folder / "got.txt";
    status = Variant(int32_t(5));
    Variant downloaded = SendTo(*control, "http_download", (address + "/data/file.txt").c_str(), 0,
                                &status, Variant(kestrola::os::utf8ToUtf16(target.string())));
    EXPECT_EQ(status.lVal, 0);
    ASSERT_EQ(downloaded.vt, VT_BSTR);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(downloaded.bstrVal), "11") << "the bytes written";
    ASSERT_EQ(peer.Requests().size(), 3u);
    EXPECT_EQ(peer.Requests()[2].rfind("GET /data/file.txt HTTP/1.0\r\n", 0), 0u);
    std::ifstream got(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "stored 1234");
}

// Every member of _DVQAutomation under its fixed dispatch id, found by its
// name in any case, with its parameters and result as the control takes
// them: B text, L 32-bit integer, D double, F float, V a VARIANT read, R a
// VARIANT the member may write; N a 64-bit address (InitNA: an address does
// not fit 32 bits here). SetSingleScriptParam writes the caller's variable.
TEST_F(AutomationTest, EveryMemberHasItsDispatchIdAndTheTypesItTakes) {
    struct Member {
        DISPID id;
        const char16_t* name;
        const char* params;
        char result;  // as the parameters, '-' for none
    } const members[] = {
        {1, u"GetValue", "LBR", 'L'},
        {2, u"PutValue", "LBR", 'L'},
        {3, u"Exec", "LLR", 'L'},
        {4, u"Load", "B", 'L'},
        {5, u"Acq", "LDLDD", 'L'},
        {6, u"GetAcqID", "", 'L'},
        {7, u"MoveMotor", "BDBL", 'L'},
        {8, u"GetMotorPosition", "BL", 'V'},
        {9, u"GetLastErrorInfo", "", 'V'},
        {10, u"Pause", "D", 'L'},
        {11, u"MessageEx", "BL", 'B'},
        {12, u"Message", "BL", 'L'},
        {13, u"SetScriptPath", "B", 'L'},
        {14, u"GetConfigParam", "RRRR", 'L'},
        {15, u"SetConfigParam", "BRRRRL", 'L'},
        {16, u"GetMotorAction", "RR", 'L'},
        {17, u"SetMotorInfo", "DL", 'L'},
        {18, u"SaveConfig", "BL", 'L'},
        {19, u"LoadConfig", "BL", 'L'},
        {20, u"Treat", "LBLRRRRRR", 'L'},
        {21, u"Video", "L", 'L'},
        {22, u"CreateDataObject", "BLLL", 'L'},
        {23, u"GetActiveData", "B", 'L'},
        {24, u"GetValueSimple", "LBDL", 'V'},
        {25, u"ConvertUnit", "DL", 'D'},
        {26, u"Save", "LBB", 'L'},
        {27, u"GetMotorStatus", "BL", 'L'},
        {28, u"GetDetectorZone", "RRRRRR", 'L'},
        {29, u"SetDetectorZone", "LLLLLL", 'L'},
        {30, u"SetScale", "DDDD", 'L'},
        {31, u"Map", "LRRLVVVVFF", 'L'},
        {32, u"PutDataInfo", "LBBB", 'L'},
        {33, u"Send", "BBVLR", 'V'},
        {34, u"SetSingleScriptParam", "BBRL", 'L'},
        {35, u"SetScriptParamOptions", "BL", 'L'},
        {36, u"SetMappingParams", "BDDDLL", 'L'},
        {37, u"Profile", "LLLDBB", 'L'},
        {38, u"AutoFocus", "L", 'L'},
        {39, u"SetAutoExposure", "DDDD", 'L'},
        {40, u"Translate", "B", 'B'},
        {41, u"GetTriggerMode", "B", 'L'},
        {42, u"Paint", "LLFDDDDB", 'L'},
        {43, u"Template", "LBR", 'L'},
        {44, u"Print", "L", 'L'},
        {45, u"GUI", "LBBLRLL", 'L'},
        {46, u"OperVar", "LBRL", 'L'},
        {47, u"PutGUI", "VVL", 'L'},
        {48, u"PutArrGUI", "VRL", 'L'},
        {49, u"AddID", "L", 'L'},
        {50, u"LoadAll", "B", 'V'},
        {51, u"TickCount", "", 'L'},
        {52, u"MapEx", "LLLLVVVV", 'L'},
        {53, u"ManageTemperature", "LDDDDD", 'L'},
        {54, u"Dialog", "LBBBB", 'V'},
        {55, u"OpenCL", "LLLLBLLL", 'V'},
        {56, u"GetMappingParams", "BRRRRR", 'L'},
        {57, u"SetScaleEx", "LDDDD", 'L'},
        {58, u"GetValueSimplePart", "LBDLLL", 'V'},
        {59, u"MoveXY", "DDL", 'L'},
        {-552, u"AboutBox", "", '-'},
        {100, u"InitNA", "NN", 'L'},
    };
    const auto code = [](VARTYPE vt) {
        switch (vt) {
            case VT_BSTR: return 'B';
            case VT_I4: return 'L';
            case VT_R8: return 'D';
            case VT_R4: return 'F';
            case VT_VARIANT: return 'V';
            case VT_BYREF | VT_VARIANT: return 'R';
            case VT_I8: return 'N';
            case VT_EMPTY: return '-';
            default: return '?';
        }
    };
    const auto& described = VQAUTOMATIONLib::automationInterfaceInfo();
    ASSERT_EQ(described.memberCount, std::size(members));
    for (const Member& m : members) {
        const std::string name = kestrola::os::utf16ToUtf8(m.name);
        SCOPED_TRACE(name);
        const kestrola::com::MemberInfo* info = nullptr;
        for (size_t i = 0; i < described.memberCount; ++i)
            if (described.members[i].dispid == m.id) info = &described.members[i];
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(std::u16string(info->name), m.name);
        EXPECT_EQ(info->kind, DISPATCH_METHOD);
        EXPECT_EQ(info->optionalCount, 0u);
        std::string params;
        for (uint16_t p = 0; p < info->paramCount; ++p) params += code(info->params[p]);
        EXPECT_EQ(params, m.params);
        EXPECT_EQ(code(info->returnType), m.result);
        std::u16string lower;
        for (char16_t c : std::u16string(m.name)) lower += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        for (const std::u16string& spelled : {std::u16string(m.name), lower}) {
            DISPID found = 0;
            const char16_t* names[] = {spelled.c_str()};
            EXPECT_EQ(control->GetIDsOfNames(GUID{}, names, 1, 0, &found), S_OK);
            EXPECT_EQ(found, m.id);
        }
    }
}

TEST(AutomationLibrary, RegistrationComesAndGoesWithTheServer) {
    using namespace VQAUTOMATIONLib;
    const std::filesystem::path library = KESTROLA_VQAUTOMATION;
    ClassRegistry::instance().addTrustedFolder(library.parent_path());
    ASSERT_EQ(ClassRegistry::instance().registerServer(library), S_OK);
    CLSID clsid;
    for (const char16_t* progId :
         {u"VQAutomation.VQAutomationCtrl.1", u"vqautomation.vqautomationctrl.1",
          u"VQAUTOMATION.VQAutomationCtrl.1"}) {
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_VQAutomation);
    }
    // The marks of an insertable control that containers read.
    const std::u16string key = u"CLSID\\{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}";
    const auto text = [](const std::u16string& at) {
        return kestrola::os::regGetString(HKEY_CLASSES_ROOT, at, u"").value_or(u"<none>");
    };
    EXPECT_EQ(text(key + u"\\MiscStatus\\1"), u"131473");
    EXPECT_EQ(text(key + u"\\Version"), u"1.0");
    EXPECT_TRUE(text(key + u"\\ToolboxBitmap32").ends_with(u", 1"));
    EXPECT_EQ(text(u"TypeLib\\{8E2C42D5-A3C9-4D8D-996C-DD2D669F59DA}\\1.0"),
              u"VQAutomation ActiveX Control module");
    const auto subkeys = kestrola::os::regSubkeyNames(HKEY_CLASSES_ROOT, key);
    for (const char16_t* mark : {u"Control", u"Insertable"})
        EXPECT_NE(std::find(subkeys.begin(), subkeys.end(), mark), subkeys.end());
    const auto progIdKeys = kestrola::os::regSubkeyNames(HKEY_CLASSES_ROOT, kControlProgId);
    EXPECT_NE(std::find(progIdKeys.begin(), progIdKeys.end(), u"Insertable"), progIdKeys.end());
    ComPtr<IDispatch> control;
    ASSERT_EQ(createInstance<IDispatch>(u"VQAutomation.VQAutomationCtrl.1", &control), S_OK);
    // The type information lists the members and an event interface without any.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(control->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_EQ(automationEventsInfo().memberCount, 0u);
    EXPECT_EQ(automationInterfaceInfo().memberCount, 61u);
    control.reset();
    ASSERT_EQ(ClassRegistry::instance().unregisterServer(library), S_OK);
    EXPECT_NE(CLSIDFromProgID(u"VQAutomation.VQAutomationCtrl.1", &clsid), S_OK);
    EXPECT_FALSE(kestrola::os::regGetString(HKEY_CLASSES_ROOT,
                                            u"CLSID\\{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}", u""));
    EXPECT_FALSE(kestrola::os::regGetString(HKEY_CLASSES_ROOT, kControlProgId, u""));
    EXPECT_TRUE(kestrola::os::regSubkeyNames(HKEY_CLASSES_ROOT,
                                             u"TypeLib\\{8E2C42D5-A3C9-4D8D-996C-DD2D669F59DA}")
                    .empty());
}

// The host's services, except that no type library can be registered; the
// classes written are counted.
class RefusingTypeLibraries final : public kestrola::com::ProcessServices {
public:
    using IErrorInfo = kestrola::com::IErrorInfo;
    using IUnknown = kestrola::com::IUnknown;
    int classesWritten = 0;

    void setErrorInfo(IErrorInfo* record) override { host_.setErrorInfo(record); }
    IErrorInfo* takeErrorInfo() override { return host_.takeErrorInfo(); }
    kestrola::com::ThreadDispatcher& currentDispatcher() override { return host_.currentDispatcher(); }
    HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) override {
        return host_.createInstance(clsid, outer, iid, object);
    }
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) override {
        return host_.getClassObject(clsid, iid, object);
    }
    HRESULT clsidFromProgId(const char16_t* progId, CLSID* clsid) override {
        return host_.clsidFromProgId(progId, clsid);
    }
    HRESULT writeClassRegistration(const kestrola::com::ClassRegistration& r, const char* library) override {
        ++classesWritten;
        return host_.writeClassRegistration(r, library);
    }
    HRESULT removeClassRegistration(const kestrola::com::ClassRegistration& r) override {
        return host_.removeClassRegistration(r);
    }
    HRESULT writeTypeLibraryRegistration(const kestrola::com::TypeLibraryInfo&, const char*) override {
        return SELFREG_E_TYPELIB;
    }
    HRESULT removeTypeLibraryRegistration(const kestrola::com::TypeLibraryInfo& library) override {
        return host_.removeTypeLibraryRegistration(library);
    }
    void vouchForAddress(const void* address, uint32_t kind, bool live) override {
        host_.vouchForAddress(address, kind, live);
    }
    bool isVouchedAddress(const void* address, uint32_t kind) override {
        return host_.isVouchedAddress(address, kind);
    }
    HRESULT writeAppIdRegistration(const kestrola::com::AppIdRegistration& r, const char* library) override {
        return host_.writeAppIdRegistration(r, library);
    }
    HRESULT removeAppIdRegistration(const kestrola::com::AppIdRegistration& r, const char* library) override {
        return host_.removeAppIdRegistration(r, library);
    }
    HRESULT registerActiveObject(IUnknown* object, REFCLSID clsid, uint32_t flags, uint32_t* cookie) override {
        return host_.registerActiveObject(object, clsid, flags, cookie);
    }
    HRESULT getActiveObject(REFCLSID clsid, IUnknown** object) override {
        return host_.getActiveObject(clsid, object);
    }
    HRESULT revokeActiveObject(uint32_t cookie) override { return host_.revokeActiveObject(cookie); }

private:
    kestrola::com::ProcessServices& host_ = kestrola::com::localProcessServices();
};

// The control's type library is registered before its classes: when it
// cannot be, the registration answers so and no class of the control is
// left registered.
TEST(AutomationLibrary, ARefusedTypeLibraryLeavesNoClassRegistered) {
    void* library = dlopen(KESTROLA_VQAUTOMATION, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Attach = void (*)(kestrola::com::ProcessServices*);
    using Register = HRESULT (*)();
    const auto attach = reinterpret_cast<Attach>(dlsym(library, "KestrolaComAttach"));
    const auto registerServer = reinterpret_cast<Register>(dlsym(library, "DllRegisterServer"));
    ASSERT_TRUE(attach && registerServer);
    RefusingTypeLibraries refusing;
    attach(&refusing);
    const HRESULT result = registerServer();
    attach(&kestrola::com::localProcessServices());
    dlclose(library);
    EXPECT_EQ(result, SELFREG_E_TYPELIB);
    EXPECT_EQ(refusing.classesWritten, 0);
    CLSID clsid;
    EXPECT_NE(CLSIDFromProgID(VQAUTOMATIONLib::kControlProgId, &clsid), S_OK);
}

// Without the program's library beside the control (the test program's
// folder has none), a member finds no root: it answers its failure without
// calling one, call after call; SetScriptPath needs no program at all.
TEST(AutomationLibrary, WithoutTheProgramsLibraryMembersAnswerTheirFailure) {
    VQAUTOMATIONLib::ResetLibraryBindingForTests();
    auto control = makeObject<CVQAutomationCtrl>();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(control->EnsureRoot());
        EXPECT_EQ(control->Root(), nullptr);
        Variant value;
        int32_t result = 0;
        EXPECT_EQ(control->GetValue(0, Text("SubVersion"), &value, &result), S_OK);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(value.vt, VT_EMPTY);
        EXPECT_EQ(control->PutValue(0, Text("KestrolaAccumulation"), &value, &result), S_OK);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(control->Exec(0, 0, &value, &result), S_OK);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(control->Message(Text("Saved"), 0, &result), S_OK);
        EXPECT_EQ(result, -1);
        result = 5;
        EXPECT_EQ(control->Load(Text("/no/such/file.k6s"), &result), S_OK);
        EXPECT_EQ(result, 0);
        Variant all;
        EXPECT_EQ(control->LoadAll(Text("/no/such/file.k6s"), &all), S_OK);
        EXPECT_EQ(all.vt, VT_EMPTY);
        Variant simple;
        EXPECT_EQ(control->GetValueSimple(0, Text("SubVersion"), 0, 0, &simple), S_OK);
        EXPECT_EQ(simple.vt, VT_EMPTY);
    }
    int32_t result = -1;
    EXPECT_EQ(control->SetScriptPath(Text("C:\\Scripts\\run.vbs"), &result), S_OK);
    EXPECT_EQ(result, 0);
}

TEST(AutomationLibrary, TheInstallFolderLiesAboveRegisterCommon) {
    using VQAUTOMATIONLib::InstallFolderOf;
    EXPECT_EQ(InstallFolderOf("/apps/prog/register/common/VQAutomation.so"), "/apps/prog/");
    EXPECT_EQ(InstallFolderOf("/APPS/PROG/REGISTER/COMMON/VQAutomation.so"), "/APPS/PROG/");
    EXPECT_EQ(InstallFolderOf("/tools/VQAutomation.so"), "/tools/");
    // The search runs from the start of the path: its first occurrence counts.
    EXPECT_EQ(InstallFolderOf("/a/register/common/b/Register/Common/VQAutomation.so"), "/a/");

    // The program's library in the folder itself, else in its "Vantrel" subfolder.
    using VQAUTOMATIONLib::MainerLibraryIn;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-mainer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_EQ(MainerLibraryIn(folder), folder / "Vantrel" / "VQMainer.so");
    std::ofstream(folder / "VQMainer.so") << "";
    EXPECT_EQ(MainerLibraryIn(folder), folder / "VQMainer.so");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

TEST_F(AutomationTest, ALaterInitNAMovesTheSavedDialogButRegistersNoMoreHooks) {
    const size_t hooks = root.Host().HookCount();
    const int32_t key = static_cast<int32_t>(GetHash("VQAutomation"));
    const CVQVar saved = (*control->Status()->m_pConfigVars)["Setup"][key]["CUSTOM_DIALOG"];
    saved["ITEMS"]["Title"] = "Ask";
    auto second = makeObject<CVQAutomationCtrl>();
    int32_t result = -1;
    ASSERT_EQ(second->InitNA(Address(&root), Address(contexts.Context(1)), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(root.Host().HookCount(), hooks);
    EXPECT_FALSE(saved.Exists());
    EXPECT_STREQ(Data()["Locals"][key]["CUSTOM_DIALOG"]["ITEMS"]["Title"].GetString().c_str(),
                 "Ask");
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

TEST_F(AutomationTest, ExecClosesItemsAndCopiesTheirTables) {
    const int32_t a = NewData(1, 4), b = NewData(1, 4);
    DataNode(a)["Tables"]["Acq"]["Expo"]["Value"] = 3.0;
    Variant target(b);
    EXPECT_EQ(Exec(*control, a, 11, &target), -1);
    EXPECT_EQ(DataNode(b)["Tables"]["Acq"]["Expo"]["Value"].Get(0.0), 3.0);
    EXPECT_EQ(DataNode(a)["Tables"]["Acq"]["Expo"]["Value"].Get(0.0), 3.0);
    Variant none;
    Exec(*control, a, 2, &none);
    EXPECT_FALSE(DataNode(a).Exists());
    EXPECT_TRUE(DataNode(b).Exists());
}

TEST_F(AutomationTest, PaintExportsAndActivatesAreas) {
    const int32_t id = NewData(1, 4);
    Data()["Areas"]["Spectra"]["Style"] = 0;
    DataNode(id)["Type"] = 0;  // shown in area 0
    const CVQVar area = Data()["Areas"][0];
    int32_t result = -1;
    struct Case {
        float value;
        int32_t style;
    } cases[] = {{1.0f, 0x10}, {0.0f, 0}, {11.0f, 0x10}, {10.0f, 0}};
    for (const auto& c : cases) {
        control->Paint(2, id, c.value, 0, 0, 0, 0, Text("picture.jpg"), &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), c.style) << c.value;
    }
    Data()["ActData"] = id;
    control->Paint(3, 0, 0, 0, 0, 0, 0, Text("Spectra"), &result);
    EXPECT_EQ(static_cast<int32_t>(Data()["ActArea"]), area.GetID());
    EXPECT_EQ(result, id);
}

// The picture is of the area that shows the item, whose active entry becomes
// the item's (the last entry showing it); an item that does not exist has
// the active area exported.
TEST_F(AutomationTest, PaintExportsTheAreaShowingTheItemOrElseTheActiveOne) {
    const int32_t id = NewData(1, 4), other = NewData(1, 4);
    DataNode(id)["Type"] = 0;
    Data()["Areas"]["Spectra"]["Style"] = 0;
    Data()["Areas"]["Maps"]["Style"] = 0;
    const CVQVar shown = Data()["Areas"][0], active = Data()["Areas"][1];
    ASSERT_TRUE(active.Exists());
    shown["Datas"][other]["ID"] = other;
    shown["Datas"][id]["ID"] = id;
    shown["ActData"] = 0;
    Data()["ActArea"] = active.GetID();
    int32_t result = -1;
    control->Paint(2, id, 1.0f, 0, 0, 0, 0, Text("picture.jpg"), &result);
    EXPECT_EQ(static_cast<int32_t>(shown["ActData"]), 1);
    EXPECT_EQ(static_cast<int32_t>(shown["Style"]), 0x10);
    EXPECT_EQ(static_cast<int32_t>(active["Style"]), 0);
    control->Paint(2, id + 1000, 11.0f, 0, 0, 0, 0, Text("picture.jpg"), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<int32_t>(active["Style"]), 0x10);
    EXPECT_EQ(static_cast<int32_t>(shown["ActData"]), 1);
}

// OperVar hands its request to the program's script host: 0x200 answers the
// active data's ID, in the result and in Value.
TEST_F(AutomationTest, OperVarAsksTheScriptHostForTheActiveData) {
    const int32_t id = NewData(1, 4);
    Data()["ActData"] = id;
    Variant value;
    int32_t result = -1;
    EXPECT_EQ(control->OperVar(0x200, Text(""), &value, 0, &result), S_OK);
    EXPECT_EQ(result, id);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, id);
}

// GUI hands its declaration to the script host as one widget row: the kind,
// the label, the node, the id and the (State, Format) pair in their places;
// the result kind with no finished dialog answers 0 and adds no row.
// PutGUI and PutArrGUI take anything and do nothing.
TEST_F(AutomationTest, GuiDeclaresOneWidgetRowOfTheScriptDialog) {
    CVQScripter& scripter = world->Subsystems().Scripter();
    Variant value(int32_t(5));
    int32_t result = -1;
    EXPECT_EQ(control->GUI(3, Text("Exposure"), Text(""), 17, &value, 0x40, 9, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(control->GUI(-2, Text(""), Text(""), 0, &value, 0, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    scripter.SwapBuffers(0);
    const VQScriptTable& table = scripter.FrontTable();
    ASSERT_EQ(table.entries.size(), 1u);
    const VQScriptEntry& row = table.entries[0];
    EXPECT_EQ(row.nKind, 3);
    EXPECT_EQ(row.nID, 17);
    EXPECT_EQ(row.nFlags, 0x40);
    EXPECT_EQ(row.nValue, 9);
    ASSERT_NE(table.Text(row.nLabel), nullptr);
    EXPECT_EQ(*table.Text(row.nLabel), u"Exposure");
    EXPECT_EQ(row.nNode, 0);

    Variant index(int32_t(1));
    EXPECT_EQ(control->PutGUI(index, value, 1, &result), S_OK);
    EXPECT_EQ(result, 0);
    result = -1;
    EXPECT_EQ(control->PutArrGUI(index, &value, 1, &result), S_OK);
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

// Command 11 copies a "Tables" branch between two data items that exist: a
// target ID of no item makes no item, and a source of no item takes nothing
// away from the target.
TEST_F(AutomationTest, ExecElevenCopiesTablesOnlyBetweenItemsThatExist) {
    const int32_t a = NewData(1, 4);
    DataNode(a)["Tables"]["Acq"]["Expo"]["Value"] = 3.0;
    const int32_t items = Data()["Datas"].GetSize();
    Variant nowhere(int32_t(4321));
    EXPECT_EQ(Exec(*control, a, 11, &nowhere), -1);
    EXPECT_FALSE(DataNode(4321).Exists());
    EXPECT_EQ(Data()["Datas"].GetSize(), items);
    Variant target(a);
    EXPECT_EQ(Exec(*control, 4322, 11, &target), -1);
    EXPECT_FALSE(DataNode(4322).Exists());
    EXPECT_EQ(DataNode(a)["Tables"]["Acq"]["Expo"]["Value"].Get(0.0), 3.0);
}

std::filesystem::path NoModules() {
    const auto tree = std::filesystem::temp_directory_path() /
                      ("kestrola-automation-nomodules-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tree);
    return tree;
}

// The program without its file module: nothing loads, and LoadAll says so
// with an empty list, not with a thousand IDs of 0.
class AutomationWithoutFilerTest : public AutomationTest {
protected:
    AutomationWithoutFilerTest() : AutomationTest(NoModules()) {}
};

TEST_F(AutomationWithoutFilerTest, LoadAndLoadAllReportNothingLoaded) {
    const auto path = folder / "spectrum.k6s";
    std::ofstream(path) << "data";
    const std::u16string file = Wide(path);
    int32_t loaded = 7;
    ASSERT_EQ(control->Load(Text(file), &loaded), S_OK);
    EXPECT_EQ(loaded, 0);
    Variant all;
    ASSERT_EQ(control->LoadAll(Text(file), &all), S_OK);
    ASSERT_EQ(all.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(DoublesOf(all).size(), 0u);
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

// A write before any open takes COM2's default line (57600 baud, no parity,
// 8 data bits, 1 stop bit, 500 ms); a read that times out gives what came so
// far. A port that cannot be opened fails its writes and reads with -1
// rather than answering as if the exchange had taken place.
TEST_F(AutomationTest, SendOpensTheDefaultLineAndFailsWhereNoPortOpens) {
    {
        PseudoTerminal pty;
        ASSERT_FALSE(pty.device.empty());
        CVQRS232::SetDeviceOverrideForTests(pty.device);
        Variant written = SendTo(*control, "RS232", "*RST", 1);
        ASSERT_EQ(written.vt, VT_I4);
        EXPECT_EQ(written.lVal, 0);
        EXPECT_EQ(pty.Receive(4), "*RST");
        termios line{};
        ASSERT_EQ(::tcgetattr(pty.slave, &line), 0);
        EXPECT_EQ(::cfgetospeed(&line), speed_t(B57600));
        EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
        ASSERT_EQ(::write(pty.master, "par", 3), 3);
        Variant part = SendTo(*control, "RS232", "20", 2);
        ASSERT_EQ(part.vt, VT_BSTR);
        EXPECT_EQ(VQAUTOMATIONLib::Narrow(part.bstrVal), "par");
    }
    CVQRS232::SetDeviceOverrideForTests((folder / "no-such-port").string());
    for (const char* open : {"COM9;9600,n,8,1;100", "COM-99999999999;9600,n,8,1;100"}) {
        Variant opened = SendTo(*control, "RS232", open, 0);
        ASSERT_EQ(opened.vt, VT_I4) << open;
        EXPECT_EQ(opened.lVal, -1) << open;
    }
    Variant written = SendTo(*control, "RS232", "*RST", 1);
    ASSERT_EQ(written.vt, VT_I4);
    EXPECT_EQ(written.lVal, -1);
    Variant read = SendTo(*control, "RS232", "20", 2);
    ASSERT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, -1);
    CVQRS232::SetDeviceOverrideForTests("");
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

// A file the file module cannot read loads nothing: ID 0 from Load, an empty
// list from LoadAll, and no data item appears.
TEST_F(AutomationTest, ADamagedFileLoadsNothing) {
    const auto path = folder / "damaged.k6s";
    std::ofstream(path) << "not a data file";
    const std::u16string file = Wide(path);
    const int32_t items = Data()["Datas"].GetSize();
    int32_t loaded = 7;
    ASSERT_EQ(control->Load(Text(file), &loaded), S_OK);
    EXPECT_EQ(loaded, 0);
    Variant all;
    ASSERT_EQ(control->LoadAll(Text(file), &all), S_OK);
    ASSERT_EQ(all.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(DoublesOf(all).size(), 0u);
    EXPECT_EQ(Data()["Datas"].GetSize(), items);
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

// Command 0 shows the item in the areas of its type; a parameter that is a
// 16- or 32-bit integer other than 0 also makes it the area's active data. A
// text is no number here, whatever it says.
TEST_F(AutomationTest, ExecZeroMakesTheItemActiveOnlyForANonZeroInteger) {
    const int32_t id = NewData(1, 4);
    DataNode(id)["Type"] = 5;
    Data()["Areas"]["Spectra"]["Type"] = 5;
    const CVQVar area = Data()["Areas"][0];
    Variant five(int32_t(5)), zero(int32_t(0)), text(kestrola::os::utf8ToUtf16("5"));
    Variant minusOne;
    minusOne.vt = VT_I2;
    minusOne.iVal = -1;
    const struct {
        const char* what;
        VARIANT* param;
        bool active;
    } cases[] = {{"VT_I4 5", &five, true},
                 {"VT_I2 -1", &minusOne, true},
                 {"VT_I4 0", &zero, false},
                 {"text 5", &text, false},
                 {"no value", nullptr, false}};
    for (const auto& c : cases) {
        area["Datas"].Remove(1);
        area["ActData"] = 99;
        EXPECT_EQ(Exec(*control, id, 0, c.param), 0) << c.what;
        EXPECT_EQ(static_cast<int32_t>(area["Datas"][id]["ID"]), id) << c.what;
        EXPECT_EQ(static_cast<int32_t>(area["ActData"]) != 99, c.active) << c.what;
    }
}

}  // namespace
}  // namespace automation_test
