// The methods module on the assembled program with the staged modules: replay
// in its two phases (commands found on the GUI thread, run on the call
// thread) against a small table of commands the widget system would find,
// the item operations, "RunMacro" and the panels' states.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "app/core/root_services.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_par.h"
#include "sdk/vq_widget_kinds.h"

namespace fs = std::filesystem;
using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;
using kestrola::acquisition_testing::Press;

namespace {

// What a command saw when it ran: its parameters, the module's "Width" then
// and the context's data override and flags.
struct Ran {
    int32_t key, p1, p2, width, data;
    uint32_t flags;
};
std::vector<Ran> g_Ran;

int32_t Command(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    const int32_t key = static_cast<int32_t>(reinterpret_cast<intptr_t>(object));
    const int32_t width = (*ctx->m_pParamVars)["Params"]["VQSmooth"]["Width"];
    g_Ran.push_back({key, p1, p2, width, ctx->m_nCurrData, ctx->m_nFlags});
    return 0;
}

struct Declared {
    uint32_t flags;
};

// A message service that keeps the error list.
struct ErrorList final : IVQMessageService {
    int32_t ReportError(const char*, int32_t, const char* message, CVQStatus*, uint32_t) override {
        errors.emplace_back(message);
        return 0;
    }
    int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t, uint32_t,
                        int32_t) override {
        return 0;
    }
    std::vector<std::string> errors;
};

class MethodTest : public ::testing::Test {
protected:
    MethodTest() {
        g_Ran.clear();
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        // The widgets declared now, by command key, as general call 40 finds them.
        world->Root().Calls().Register(
            VQR_FIND_COMMAND, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
                const auto it = declared.find(c.i1);
                const bool found = it != declared.end();
                *static_cast<VQCommandProc*>(c.p1) = found ? Command : nullptr;
                *static_cast<void**>(c.p2) =
                    found ? reinterpret_cast<void*>(static_cast<intptr_t>(c.i1)) : nullptr;
                *static_cast<uint32_t*>(c.p3) = found ? it->second.flags : 0;
                r = found ? 1 : 0;
                return true;
            });
        VQServices services = world->Root().Services();
        saved = services.pMessages;
        services.pMessages = &errors;
        world->Root().SetServices(services);
        Params()["VQSmooth"]["Width"] = 3;  // the user's own value
        // Loads the module (its first call registers the panels and the recorder).
        CVQParList none;
        EXPECT_EQ(world->Root().CallModule("VQMethod", "Load", &none, Gui(), 0), E_NOTIMPL);
    }
    ~MethodTest() override {
        VQServices services = world->Root().Services();
        services.pMessages = saved;
        world->Root().SetServices(services);
        world->Root().Calls().Register(VQR_FIND_COMMAND, VQCallLock::Unlocked, {});
        kestrola::testing::EndModuleWorld(world, folder);
    }
    CVQStatus* Gui() { return world->Gui(); }
    CVQVar Params() { return (*Gui()->m_pParamVars)["Params"]; }
    CVQVar Data() { return *Gui()->m_pCurrVars; }
    CVQVar Methods() { return Data()["Info"]["Methods"]; }
    // An item as the widget system records it: key, parameters, the owner's parameters.
    void AddItem(const char16_t* name, int32_t key, int32_t width, uint32_t flags = 0) {
        const CVQVar item = Methods()[Methods().GetSize()];
        item["Name"] = name;
        item["ID"] = key;
        item["Param1"] = key * 10;
        item["Param2"] = key * 100;
        item["Params"]["VQSmooth"]["Width"] = width;
        declared[key] = {flags};
    }
    CommandRecorder Panel(const char* hook = "RightInfo") { return BuildHook(*world, Gui(), hook, 0); }
    // A command as the widget system runs one declared 0xC0: first on the GUI
    // thread, then on the call thread.
    static void Run(const CommandRecorder::Widget* widget, CVQStatus* ctx) {
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->method, nullptr);
        widget->method(widget->object, widget->p1, widget->p2, ctx);
        Press(widget, ctx);
    }
    std::vector<int32_t> RanKeys() const {
        std::vector<int32_t> keys;
        for (const Ran& r : g_Ran) keys.push_back(r.key);
        return keys;
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < Methods().GetSize(); ++i)
            names.emplace_back(Methods()[i]["Name"].GetWString().c_str());
        return names;
    }

    const fs::path folder = fs::temp_directory_path() /
                            ("kestrola-method-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<CVQModuleWorld> world;
    std::map<int32_t, Declared> declared;
    ErrorList errors;
    IVQMessageService* saved = nullptr;
};

TEST_F(MethodTest, ReplayRunsEachItemWithItsParametersAndRestoresTheUsersAfterwards) {
    AddItem(u"Smooth", 11, 5);
    AddItem(u"Baseline", 12, 7);
    AddItem(u"Gone", 13, 9);
    declared.erase(13);  // its module is not loaded now: left out silently
    AddItem(u"Display", 14, 2);
    Methods()[3]["RunMode"] = 2;  // switched off in the list
    Run(Panel().Find(VQW_KIND_IMAGE, "Run"), Gui());

    ASSERT_EQ(RanKeys(), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(g_Ran[0].p1, 110);
    EXPECT_EQ(g_Ran[0].p2, 1100);
    EXPECT_EQ(g_Ran[0].width, 5);
    EXPECT_EQ(g_Ran[1].width, 7);
    EXPECT_EQ(static_cast<int32_t>(Params()["VQSmooth"]["Width"]), 3) << "the user's value is back";
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_EQ(world->Root().Runner().m_AppFlags & 0x20, 0u) << "the running flag is cleared";

    // "Use current parameters": the items' copies are not applied.
    g_Ran.clear();
    Methods()[0]["RunMode"] = 1;
    Run(Panel().Find(VQW_KIND_IMAGE, "Run"), Gui());
    ASSERT_EQ(g_Ran.size(), 2u);
    EXPECT_EQ(g_Ran[0].width, 3);
    EXPECT_EQ(g_Ran[1].width, 3);
}

// A treatment item in per-data mode runs once per data of the active area,
// each run with that data as the current one and the backup filter set for
// the runs; with one data it runs once on the context as it is, with none
// not at all.
TEST_F(MethodTest, ATreatmentItemInPerDataModeRunsOnEveryDataOfTheArea) {
    std::vector<int32_t> backups;
    world->Root().Calls().Register(VQR_SET_BACKUP_ID, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t& r) {
                                       backups.push_back(c.i1);
                                       r = 0;
                                       return true;
                                   });
    AddItem(u"Smooth", 11, 5, 0x2000000);
    AddItem(u"Display", 14, 2);
    Data()["Info"]["Mode"] = 4;
    const int32_t area = static_cast<int32_t>(GetHash("Spectrum"));
    Data()["ActArea"] = area;
    int32_t active = 0;
    world->Root().DataOperation(VQD_NEW_ID, 0, Gui(), nullptr, &active, 0, nullptr, nullptr,
                                nullptr);
    Data()["ActData"] = active;
    Data()["Datas"][active]["BackID"] = 77;
    ASSERT_EQ(static_cast<int32_t>(Data()["Datas"][active]["BackID"]), 77);
    const struct {
        int32_t datas;
        std::vector<int32_t> ranOn;  // the data override of each call, the last item's included
        std::vector<int32_t> backups;
    } cases[] = {
        {0, {0}, {}},
        {1, {0, 0}, {}},
        {3, {5101, 5102, 5103, 0}, {77, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datas);
        g_Ran.clear();
        backups.clear();
        const CVQVar datas = Data()["Areas"][area]["Datas"];
        datas.Remove(1);
        for (int32_t j = 0; j < c.datas; ++j) datas[5101 + j]["ID"] = 5101 + j;
        Run(Panel().Find(VQW_KIND_IMAGE, "Run"), Gui());
        std::vector<int32_t> ranOn;
        for (const Ran& r : g_Ran) ranOn.push_back(r.data);
        EXPECT_EQ(ranOn, c.ranOn);
        EXPECT_EQ(backups, c.backups);
        EXPECT_EQ(Gui()->m_nCurrData, 0);
    }
    world->Root().Calls().Register(VQR_SET_BACKUP_ID, VQCallLock::Unlocked, {});
}

// "Use current parameters" keeps the user's parameters but still applies the
// items' units and cursors; a stop ends the run before the next item, and the
// user's parameters, cursors and unit come back either way.
TEST_F(MethodTest, UseCurrentParametersStillAppliesUnitsAndCursorsAndAStopRestoresAll) {
    AddItem(u"Acquire", 11, 5);
    AddItem(u"Baseline", 12, 7);
    Methods()[0]["RunMode"] = 1;
    Methods()[0]["Unit"] = 3;
    Methods()[0]["Cursors"]["Acq"]["Values"] = 9;
    Data()["Info"]["IndexUnit"] = 1;
    Data()["Cursors"]["Acq"]["Values"] = 2;
    int32_t unitSeen = -1, cursorSeen = -1;
    std::atomic<uint32_t> stop{0};
    CVQStatus call = *Gui();
    call.m_pStopWord = &stop;
    call.m_nStopMask = 1;
    struct Probe {
        static int32_t Run(void* object, int32_t, int32_t, CVQStatus* ctx) {
            auto* seen = static_cast<std::pair<int32_t*, int32_t*>*>(object);
            *seen->first = (*ctx->m_pCurrVars)["Info"]["IndexUnit"];
            *seen->second = (*ctx->m_pCurrVars)["Cursors"]["Acq"]["Values"];
            g_Ran.push_back({11, 0, 0, (*ctx->m_pParamVars)["Params"]["VQSmooth"]["Width"], 0, 0});
            ctx->m_pStopWord->store(1);
            return 0;
        }
    };
    std::pair<int32_t*, int32_t*> seen{&unitSeen, &cursorSeen};
    world->Root().Calls().Register(VQR_FIND_COMMAND, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(
        VQR_FIND_COMMAND, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            *static_cast<VQCommandProc*>(c.p1) = c.i1 == 11 ? Probe::Run : Command;
            *static_cast<void**>(c.p2) =
                c.i1 == 11 ? static_cast<void*>(&seen) : reinterpret_cast<void*>(intptr_t{12});
            *static_cast<uint32_t*>(c.p3) = 0;
            r = 1;
            return true;
        });
    const CommandRecorder panel = Panel();
    const CommandRecorder::Widget* run = panel.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_NE(run, nullptr);
    run->method(run->object, run->p1, run->p2, Gui());
    Press(run, &call);
    EXPECT_EQ(RanKeys(), (std::vector<int32_t>{11})) << "stopped before the second item";
    EXPECT_EQ(g_Ran[0].width, 3) << "the user's parameters";
    EXPECT_EQ(unitSeen, 3);
    EXPECT_EQ(cursorSeen, 9);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["IndexUnit"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Acq"]["Values"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Params()["VQSmooth"]["Width"]), 3);
    EXPECT_EQ(world->Root().Runner().m_AppFlags & 0x20, 0u);
}

TEST_F(MethodTest, AnItemWhoseWidgetIsGreyedNowIsSkippedAndNamed) {
    AddItem(u"Smooth", 11, 5);
    AddItem(u"Protected baseline", 12, 7, VQWF_DISABLED);
    AddItem(u"Display", 14, 2);
    Run(Panel().Find(VQW_KIND_IMAGE, "Run"), Gui());
    EXPECT_EQ(RanKeys(), (std::vector<int32_t>{11, 14}));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_NE(errors.errors[0].find("Protected baseline"), std::string::npos) << errors.errors[0];
}

TEST_F(MethodTest, RunItemRunsThatItemOnly) {
    AddItem(u"Smooth", 11, 5);
    AddItem(u"Baseline", 12, 7);
    world->Root().RootCall(VQR_POST_COMMAND, Gui(), 0, 0, nullptr, nullptr, nullptr, nullptr);
    CommandRecorder panel = Panel();
    const CommandRecorder::Widget* second = panel.Find(VQW_KIND_LINK, "2.");
    ASSERT_NE(second, nullptr);
    second->method(second->object, second->p1, second->p2, Gui());  // opens the item menu
    Run(Panel("MainPopUp").Find(VQW_KIND_MENU_ENTRY, "Run item"), Gui());
    EXPECT_EQ(RanKeys(), (std::vector<int32_t>{12}));
}

TEST_F(MethodTest, RunMacroRunsQuietlyOnTheGivenDataAndMode1StripsStageItems) {
    AddItem(u"Smooth", 11, 5);
    AddItem(u"Acquire", 20, 1, VQWF_CALL_A);
    AddItem(u"Video", 21, 1, VQWF_CALL_V);
    AddItem(u"Baseline", 12, 7);
    CVQVar method = Methods();
    int32_t data = 42;
    CVQParList run("DataID", CVQPar::ByPointer(VQ_INT, &data), "Method",
                   CVQPar::ByPointer(VQ_BRANCH, &method));
    ASSERT_EQ(world->Root().CallModule("VQMethod", "RunMacro", &run, Gui(), 0), 0);
    ASSERT_EQ(RanKeys(), (std::vector<int32_t>{11, 12})) << "stage items are not run";
    for (const Ran& r : g_Ran) {
        EXPECT_EQ(r.data, 42);
        EXPECT_TRUE(r.flags & 8) << "quiet";
    }
    EXPECT_EQ(g_Ran[1].width, 7);
    EXPECT_EQ(static_cast<int32_t>(Params()["VQSmooth"]["Width"]), 3);
    EXPECT_FALSE(Data()["Locals"]["VQMethod"]["Temp"]["MacroParams"].Exists());

    int32_t strip = 1;
    CVQParList clean("Mode", CVQPar::ByPointer(VQ_INT, &strip), "Method",
                     CVQPar::ByPointer(VQ_BRANCH, &method));
    ASSERT_EQ(world->Root().CallModule("VQMethod", "RunMacro", &clean, Gui(), 0), 0);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Smooth", u"Baseline"}));

}

TEST_F(MethodTest, ItemMenuMovesDeletesAndExchangesParameters) {
    AddItem(u"A", 11, 5);
    AddItem(u"B", 12, 7);
    AddItem(u"C", 14, 2);
    const auto select = [&](int32_t i) {
        CommandRecorder panel = Panel();
        const std::string label = std::to_string(i + 1) + ".";
        const CommandRecorder::Widget* number = panel.Find(VQW_KIND_LINK, label);
        ASSERT_NE(number, nullptr) << label;
        number->method(number->object, number->p1, number->p2, Gui());
    };
    const auto entry = [&](const char* label) {
        CommandRecorder menu = Panel("MainPopUp");
        const CommandRecorder::Widget* w = menu.Find(VQW_KIND_MENU_ENTRY, label);
        EXPECT_NE(w, nullptr) << label;
        return w ? *w : CommandRecorder::Widget{};
    };
    select(0);
    const CommandRecorder::Widget up = entry("Move item up");
    EXPECT_TRUE(up.flags & VQWF_DISABLED) << "the first item cannot move up";
    ASSERT_NE(up.method, nullptr);
    up.method(up.object, up.p1, up.p2, Gui());  // run all the same: nothing moves
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    select(2);
    const CommandRecorder::Widget lastDown = entry("Move item down");
    ASSERT_NE(lastDown.method, nullptr);
    lastDown.method(lastDown.object, lastDown.p1, lastDown.p2, Gui());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    select(0);
    EXPECT_TRUE(entry("Move to XYZ position").flags & VQWF_DISABLED) << "recorded without video";
    select(0);
    const CommandRecorder::Widget down = entry("Move item down");
    down.method(down.object, down.p1, down.p2, Gui());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    EXPECT_EQ(static_cast<int32_t>(Params()["VQMethod"]["Index"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Methods()[1]["Params"]["VQSmooth"]["Width"]), 5)
        << "the item moved whole";

    // Apply, then change and update: the item takes the live value for the keys it holds.
    select(1);
    CommandRecorder::Widget apply = entry("Apply item parameters");
    apply.method(apply.object, apply.p1, apply.p2, Gui());
    EXPECT_EQ(static_cast<int32_t>(Params()["VQSmooth"]["Width"]), 5);
    Params()["VQSmooth"]["Width"] = 8;
    Params()["VQOther"]["Gain"] = 1;
    select(1);
    CommandRecorder::Widget update = entry("Update item parameters");
    update.method(update.object, update.p1, update.p2, Gui());
    EXPECT_EQ(static_cast<int32_t>(Methods()[1]["Params"]["VQSmooth"]["Width"]), 8);
    EXPECT_FALSE(Methods()[1]["Params"]["VQOther"].Exists()) << "no key is added";

    select(2);
    CommandRecorder::Widget remove = entry("Delete item");
    remove.method(remove.object, remove.p1, remove.p2, Gui());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"B", u"A"}));
}

TEST_F(MethodTest, PanelButtonsFollowTheItemCountAndTheRecording) {
    struct Case {
        int32_t items;
        bool recording;
        bool recordOff, stopOff, clearOff, runOff, runOnCallThread;
    };
    const Case cases[] = {
        {0, false, false, true, true, true, true},
        {2, false, false, true, false, false, true},
        {2, true, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        Methods().Remove(1);
        for (int32_t i = 0; i < c.items; ++i) AddItem(u"Item", 11 + i, 1);
        CommandRecorder panel = Panel();
        if (c.recording) {
            Press(panel.Find(VQW_KIND_IMAGE, "Record"), Gui());
            EXPECT_TRUE(world->Root().Runner().m_AppFlags & 0x8);
            panel = Panel();
        }
        const auto off = [&](const char* image) {
            const CommandRecorder::Widget* w = panel.Find(VQW_KIND_IMAGE, image);
            return w && (w->flags & VQWF_DISABLED) != 0;
        };
        SCOPED_TRACE(c.items);
        EXPECT_EQ(off("Record"), c.recordOff);
        EXPECT_EQ(off("Stop"), c.stopOff);
        EXPECT_EQ(off("Rem"), c.clearOff);
        EXPECT_EQ(off("Run"), c.runOff);
        EXPECT_EQ((panel.Find(VQW_KIND_IMAGE, "Run")->flags & 0xC0) == 0xC0, c.runOnCallThread);
        const CommandRecorder::Widget* current = panel.Find(VQW_KIND_CHECK, "Use current parameters");
        ASSERT_NE(current, nullptr);
        EXPECT_EQ((current->flags & VQWF_DISABLED) != 0, c.items == 0);
        // The tool bar's run button follows the panel's.
        Data()["Locals"]["VQMethod"]["Mode"] = 1;
        const CommandRecorder bar = Panel("CustomTopBar");
        const CommandRecorder::Widget* topRun = bar.Find(VQW_KIND_IMAGE, "TopRunm");
        ASSERT_NE(topRun, nullptr);
        EXPECT_EQ(topRun->tip, "Run method");
        EXPECT_EQ((topRun->flags & VQWF_DISABLED) != 0, c.runOff);
        EXPECT_EQ((topRun->flags & 0xC0) == 0xC0, c.runOnCallThread);
        Data()["Locals"]["VQMethod"]["Mode"] = 0;
        if (c.recording) {
            Press(panel.Find(VQW_KIND_IMAGE, "Stop"), Gui());
            EXPECT_FALSE(world->Root().Runner().m_AppFlags & 0x8);
        }
    }
    // The separate tab takes the panel out of the information panel.
    Data()["Locals"]["VQMethod"]["Mode"] = 2;
    EXPECT_EQ(Panel().Find(VQW_KIND_FRAME, "Methods"), nullptr);
    EXPECT_NE(Panel("ExtraRightTab").Find(VQW_KIND_FRAME, "Methods"), nullptr);
}

// The item menu of the middle item, whole: a pop-up holding the seven
// entries, each with its flags and its command on the chosen item; and the
// frame takes over only its folded, hidden and restricted bits.
TEST_F(MethodTest, TheItemMenuAndTheFrameCarryTheirFlagsAndCommands) {
    AddItem(u"A", 11, 5);
    AddItem(u"B", 12, 7);
    AddItem(u"C", 14, 2);
    Methods()[1]["XT"] = 1.5;
    {
        const CommandRecorder panel = Panel();
        const CommandRecorder::Widget* number = panel.Find(VQW_KIND_LINK, "2.");
        ASSERT_NE(number, nullptr);
        number->method(number->object, number->p1, number->p2, Gui());
    }
    const CommandRecorder menu = Panel("MainPopUp");
    ASSERT_FALSE(menu.widgets.empty());
    EXPECT_EQ(menu.widgets[0].kind, VQW_KIND_COMMAND_POPUP);
    EXPECT_EQ(menu.widgets[0].flags, 0x1000);
    EXPECT_EQ(menu.widgets[0].a, 1);
    struct Entry {
        const char* label;
        int32_t flags, p1, p2;
    };
    const Entry expected[] = {
        {"Move item up", 0, 4, -1},         {"Move item down", 0, 4, 1},
        {"Delete item", 0, 2, 2},           {"Run item", 0xC0, 0, 2},
        {"Apply item parameters", 0, 9, 1}, {"Update item parameters", 0, 10, 1},
        {"Move to XYZ position", 0, 11, 1},
    };
    std::vector<const CommandRecorder::Widget*> entries;
    for (const CommandRecorder::Widget& w : menu.widgets)
        if (w.kind == VQW_KIND_MENU_ENTRY) entries.push_back(&w);
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(entries[i]->text, expected[i].label);
        EXPECT_EQ(entries[i]->flags, expected[i].flags);
        EXPECT_EQ(entries[i]->p1, expected[i].p1);
        EXPECT_EQ(entries[i]->p2, expected[i].p2);
        EXPECT_NE(entries[i]->method, nullptr);
    }
    const CVQVar state = Data()["Widgets"]["VQMethod"]["Methods"];
    for (const auto& [stored, flags] : {std::pair{0, 0x100400 | 0x108000},
                                        std::pair{0x7FFFFFFF, 0x10010400 | 0x108000},
                                        std::pair{0x10000, 0x10000 | 0x108000}}) {
        SCOPED_TRACE(stored);
        state.Remove(1);
        if (stored) state = stored;
        const CommandRecorder panel = Panel();
        const CommandRecorder::Widget* frame = panel.Find(VQW_KIND_FRAME, "Methods");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->flags, flags);
        EXPECT_EQ(frame->a, 1);
        EXPECT_EQ(static_cast<int32_t>(state), stored ? stored : 0x100400);
    }
}

// The user-rights answers: a refusal of the panel hides the frame, the tab
// and the tool-bar button; the answer about storing goes into the flags of
// "Save" and "Record". A disabled item stays listed, greyed; the tab clears
// the frame's 0x400 bit on every pass.
TEST_F(MethodTest, RightsAnswersHideOrGreyThePanelAndADisabledItemStaysGreyed) {
    AddItem(u"A", 11, 5);
    AddItem(u"B", 12, 7);
    Methods()[1]["RunMode"] = 2;
    int32_t panelAnswer = 0, storeAnswer = 0;
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t&) {
                                       if (c.p1 && c.i1 == 23) *static_cast<int32_t*>(c.p1) = panelAnswer;
                                       if (c.p1 && c.i1 == 24) *static_cast<int32_t*>(c.p1) = storeAnswer;
                                       return true;
                                   });
    const CVQVar mode = Data()["Locals"]["VQMethod"]["Mode"];
    mode = 1;
    storeAnswer = static_cast<int32_t>(VQWF_DISABLED);
    {
        CommandRecorder panel = Panel();
        ASSERT_NE(panel.Find(VQW_KIND_FRAME, "Methods"), nullptr);
        EXPECT_TRUE(panel.Find(VQW_KIND_IMAGE, "Save")->flags & VQWF_DISABLED);
        EXPECT_TRUE(panel.Find(VQW_KIND_IMAGE, "Record")->flags & VQWF_DISABLED);
        EXPECT_FALSE(panel.Find(VQW_KIND_IMAGE, "Open")->flags & VQWF_DISABLED);
        const CommandRecorder::Widget* first = panel.Find(VQW_KIND_LINK, "1.");
        const CommandRecorder::Widget* second = panel.Find(VQW_KIND_LINK, "2.");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(first->flags & VQWF_DISABLED);
        EXPECT_TRUE(second->flags & VQWF_DISABLED) << "the disabled item is greyed, not dropped";
        EXPECT_NE(Panel("CustomTopBar").Find(VQW_KIND_IMAGE, "TopRunm"), nullptr);
    }
    panelAnswer = -1;
    EXPECT_EQ(Panel().Find(VQW_KIND_FRAME, "Methods"), nullptr);
    EXPECT_EQ(Panel("CustomTopBar").Find(VQW_KIND_IMAGE, "TopRunm"), nullptr);
    mode = 3;
    EXPECT_EQ(Panel("ExtraRightTab").Find(VQW_KIND_FRAME, "Methods"), nullptr);
    panelAnswer = 0;
    const CVQVar state = Data()["Widgets"]["VQMethod"]["Methods"];
    state = 0x100403;
    EXPECT_NE(Panel("ExtraRightTab").Find(VQW_KIND_FRAME, "Methods"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(state), 0x100003);
    world->Root().Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
}

// The "Methods" frame's header follows the skin: the expander and the
// header picture on the right, both in a row of their own on the left, or
// the expander alone.
TEST_F(MethodTest, TheMethodsFrameHeaderFollowsTheSkin) {
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQMethod"));
    const CVQVar custom = (*Gui()->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    const auto cases = kestrola::acquisition_testing::FrameHeaderCases(436);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        const auto all = BuildHook<RowRecorder>(*world, Gui(), "RightInfo", 0).Lines(key);
        const auto frame = std::find_if(all.begin(), all.end(), [](const std::string& line) {
            return line.rfind("7 ", 0) == 0 && line.ends_with(" Methods");
        });
        ASSERT_NE(frame, all.end());
        const std::vector<std::string> lines(frame, all.end());
        ASSERT_GE(lines.size(), c.header.size() + 4);
        EXPECT_EQ(lines[1], "(");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + c.header.size()),
                  c.header);
        EXPECT_EQ(lines[2 + c.header.size()], ")");
        EXPECT_EQ(lines[3 + c.header.size()], "(");
    }
}

TEST_F(MethodTest, TheRecorderCallbackIsRegisteredAndLeavesNonStageItemsAsRecorded) {
    ASSERT_TRUE(world->Root().Runner().m_MethodRecorder.IsSet());
    AddItem(u"Smooth", 11, 5);
    world->Root().Runner().m_MethodRecorder.Call(0, 0, nullptr, nullptr, nullptr, nullptr, Gui());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Smooth"}));
    EXPECT_FALSE(Methods()[0]["XT"].Exists());
}

// A stage of three motors that reports where it is and keeps its moves.
struct Stage final : IVQMotorService {
    double MoveMotor(const char* motor, CVQStatus*, uint32_t, int32_t*, double*) override {
        std::lock_guard guard(lock);
        return at[motor];
    }
    int32_t MoveStage(const char* m1, double t1, CVQStatus*, uint32_t, const char* m2, double t2,
                      double, double) override {
        std::lock_guard guard(lock);
        at[m1] = t1;
        moves.emplace_back(m1, t1);
        if (m2) {
            at[m2] = t2;
            moves.emplace_back(m2, t2);
        }
        return 0;
    }
    int32_t JobCount() const override { return 0; }
    void Place(double x, double y, double z) {
        std::lock_guard guard(lock);
        at = {{"XT", x}, {"YT", y}, {"Z", z}};
        moves.clear();
    }
    std::mutex lock;
    std::map<std::string, double> at;
    std::vector<std::pair<std::string, double>> moves;
};

// Recorded while video runs, a stage command keeps its offset from where
// the recording began and says it in its name; replay goes there from where
// the run begins and comes back.
TEST_F(MethodTest, StageItemsRecordTheirOffsetsAndReplayGoesThereAndBack) {
    Stage stage;
    VQServices services = world->Root().Services();
    IVQMotorService* motors = services.pMotors;
    services.pMotors = &stage;
    world->Root().SetServices(services);
    world->Root().Runner().m_StateFlags.fetch_or(0x20);
    stage.Place(100, 200, 10);
    const CommandRecorder recordPanel = Panel();  // the widget lives as long as its panel
    const CommandRecorder::Widget* record = recordPanel.Find(VQW_KIND_IMAGE, "Record");
    ASSERT_NE(record, nullptr);
    record->method(record->object, record->p1, record->p2, Gui());

    struct Case {
        const char16_t* name;
        double x;
        const char16_t* named;
    } cases[] = {
        {u"Acquire", 130.5, u"Acquire(30,-50,2)"},
        {u"Scan (1,2,3) now", 130.5, u"Scan (30,-50,2) now"},   // its old group is replaced
        {u"(x) Map", 130.5, u"(x) Map(30,-50,2)"},              // a "(" in front is not a group
        {u"Far", 1e12, u"Far(2147483647,-50,2)"},               // no integer overflow
    };
    for (const Case& c : cases) {
        AddItem(c.name, 20 + Methods().GetSize(), 1, VQWF_CALL_A);
        stage.Place(c.x, 150, 12);
        const int32_t item = Methods().GetSize() - 1;
        world->Root().Runner().m_MethodRecorder.Call(item, static_cast<int32_t>(VQWF_CALL_A),
                                                     nullptr, nullptr, nullptr, nullptr, Gui());
        EXPECT_EQ(std::u16string(Methods()[item]["Name"].GetWString().c_str()), c.named);
    }
    EXPECT_DOUBLE_EQ(Methods()[0]["XT"].Get(0.0), 30.5);
    EXPECT_DOUBLE_EQ(Methods()[0]["YT"].Get(0.0), -50.0);
    const CommandRecorder stopPanel = Panel();  // the widget lives as long as its panel
    const CommandRecorder::Widget* stop = stopPanel.Find(VQW_KIND_IMAGE, "Stop");
    ASSERT_NE(stop, nullptr);
    stop->method(stop->object, stop->p1, stop->p2, Gui());
    EXPECT_EQ(stage.at["XT"], 100.0) << "back at the origin";
    EXPECT_EQ(stage.at["Z"], 10.0);

    Methods()[1]["RunMode"] = 2;
    Methods()[2]["RunMode"] = 2;
    Methods()[3]["RunMode"] = 2;
    stage.Place(0, 0, 0);
    Run(Panel().Find(VQW_KIND_IMAGE, "Run"), Gui());
    EXPECT_EQ(RanKeys(), (std::vector<int32_t>{20}));
    using Move = std::pair<std::string, double>;
    EXPECT_EQ(stage.moves, (std::vector<Move>{
                               {"XT", 30.5}, {"YT", -50}, {"Z", 2}, {"XT", 0}, {"YT", 0}, {"Z", 0}}))
        << "to the item's offset from where the run began, then back";

    world->Root().Runner().m_StateFlags.fetch_and(~0x20u);
    services.pMotors = motors;
    world->Root().SetServices(services);
}

// "Move to XYZ position" goes to the item's offset from the origin taken at
// the first move; the options for absolute XY and absolute Z take the stored
// values themselves as those targets.
TEST_F(MethodTest, MoveToXyzAddsTheOriginUnlessTheAxesAreAbsolute) {
    Stage stage;
    VQServices services = world->Root().Services();
    IVQMotorService* motors = services.pMotors;
    services.pMotors = &stage;
    world->Root().SetServices(services);
    AddItem(u"Acquire(30,-50,2)", 20, 1, VQWF_CALL_A);
    Methods()[0]["XT"] = 30.0;
    Methods()[0]["YT"] = -50.0;
    Methods()[0]["Z"] = 2.0;
    stage.Place(100, 200, 10);
    // A recording started and stopped without video lets go of any origin held.
    world->Root().Runner().m_StateFlags.fetch_and(~0x20u);
    for (const char* button : {"Record", "Stop"}) {
        const CommandRecorder panel = Panel();
        const CommandRecorder::Widget* w = panel.Find(VQW_KIND_IMAGE, button);
        ASSERT_NE(w, nullptr) << button;
        w->method(w->object, w->p1, w->p2, Gui());
    }
    using Move = std::pair<std::string, double>;
    const struct {
        int32_t options;
        std::vector<Move> moves;
    } cases[] = {
        {0, {{"XT", 130}, {"YT", 150}, {"Z", 12}}},
        {4, {{"XT", 30}, {"YT", -50}, {"Z", 12}}},
        {8, {{"XT", 130}, {"YT", 150}, {"Z", 2}}},
        {12, {{"XT", 30}, {"YT", -50}, {"Z", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Data()["Locals"]["VQMethod"]["Mode"] = c.options;
        {
            CommandRecorder panel = Panel();
            const CommandRecorder::Widget* number = panel.Find(VQW_KIND_LINK, "1.");
            ASSERT_NE(number, nullptr);
            number->method(number->object, number->p1, number->p2, Gui());
        }
        CommandRecorder menu = Panel("MainPopUp");
        const CommandRecorder::Widget* go = menu.Find(VQW_KIND_MENU_ENTRY, "Move to XYZ position");
        ASSERT_NE(go, nullptr);
        EXPECT_FALSE(go->flags & VQWF_DISABLED);
        {
            std::lock_guard guard(stage.lock);
            stage.moves.clear();
        }
        go->method(go->object, go->p1, go->p2, Gui());
        EXPECT_EQ(stage.moves, c.moves);
    }
    Data()["Locals"]["VQMethod"]["Mode"] = 0;
    services.pMotors = motors;
    world->Root().SetServices(services);
}

// Recorded while no video runs, a stage command keeps no positions and its
// name no group; stopping moves nothing, and its replay stays where it is.
TEST_F(MethodTest, StageItemsRecordedWithoutVideoKeepNoPositions) {
    Stage stage;
    VQServices services = world->Root().Services();
    IVQMotorService* motors = services.pMotors;
    services.pMotors = &stage;
    world->Root().SetServices(services);
    world->Root().Runner().m_StateFlags.fetch_and(~0x20u);
    stage.Place(100, 200, 10);
    const CommandRecorder recordPanel = Panel();
    const CommandRecorder::Widget* record = recordPanel.Find(VQW_KIND_IMAGE, "Record");
    ASSERT_NE(record, nullptr);
    record->method(record->object, record->p1, record->p2, Gui());
    AddItem(u"Acquire", 20, 1, VQWF_CALL_A);
    stage.Place(130, 150, 12);
    world->Root().Runner().m_MethodRecorder.Call(0, static_cast<int32_t>(VQWF_CALL_A), nullptr,
                                                 nullptr, nullptr, nullptr, Gui());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Acquire"}));
    for (const char* motor : {"XT", "YT", "Z"}) EXPECT_FALSE(Methods()[0][motor].Exists()) << motor;
    const CommandRecorder stopPanel = Panel();
    const CommandRecorder::Widget* stop = stopPanel.Find(VQW_KIND_IMAGE, "Stop");
    ASSERT_NE(stop, nullptr);
    stop->method(stop->object, stop->p1, stop->p2, Gui());
    EXPECT_TRUE(stage.moves.empty()) << "no origin to go back to";

    Run(Panel().Find(VQW_KIND_IMAGE, "Run"), Gui());
    EXPECT_EQ(RanKeys(), (std::vector<int32_t>{20}));
    EXPECT_TRUE(stage.moves.empty()) << "an item without positions is run where the stage is";

    services.pMotors = motors;
    world->Root().SetServices(services);
}

// Another module's "RunMacro" between the two phases of a replay ran its own
// method and then emptied the replay's commands, so the replay ran nothing.
TEST_F(MethodTest, ARunMacroBetweenTheTwoPhasesOfAReplayLeavesTheReplayWhole) {
    AddItem(u"Smooth", 11, 5);
    AddItem(u"Baseline", 12, 7);
    const CommandRecorder runPanel = Panel();  // the widget lives as long as its panel
    const CommandRecorder::Widget* run = runPanel.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_NE(run, nullptr);
    run->method(run->object, run->p1, run->p2, Gui());  // phase 1 on the GUI thread

    CVQVar other = Data()["Locals"]["Instant"]["Method"];
    other[0]["ID"] = 14;
    declared[14] = {};
    CVQParList macro("Method", CVQPar::ByPointer(VQ_BRANCH, &other));
    ASSERT_EQ(world->Root().CallModule("VQMethod", "RunMacro", &macro, Gui(), 0), 0);

    Press(run, Gui());  // phase 2 on the call thread
    EXPECT_EQ(RanKeys(), (std::vector<int32_t>{14, 11, 12}));
}

// "Load" and "Save" open the frame menu of the "Methods" frame: both hand
// the frame's own window to general call 51, the first widget of the panel
// binds the whole method to the frame's stored values, and the item menu is
// built only after an item's number posted it.
TEST_F(MethodTest, LoadAndSaveOpenTheMenuOfTheMethodsFrameThatHoldsTheWholeMethod) {
    // A widget service that gives every widget a window of its own.
    struct Windows final : kestrola::acquisition_testing::RecordedWidgets<CommandRecorder::Widget> {
        int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                          int32_t, const char* image, const void*) override {
            widgets.push_back({kind, text ? static_cast<const char*>(text) : "", image ? image : "",
                               static_cast<int32_t>(flags), a});
            bound.push_back(node ? *node : CVQVar());
            return 1000 + static_cast<int32_t>(widgets.size());
        }
        int32_t Window(const Widget* w) const {
            return 1001 + static_cast<int32_t>(w - widgets.data());
        }
        std::vector<CVQVar> bound;
    };
    AddItem(u"A", 11, 5);
    std::vector<int32_t> popups;
    world->Root().Calls().Register(VQR_FRAME_POPUP, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t&) {
                                       popups.push_back(c.i1);
                                       return true;
                                   });
    const Windows panel = BuildHook<Windows>(*world, Gui(), "RightInfo", 0);
    const CommandRecorder::Widget* frame = panel.Find(VQW_KIND_FRAME, "Methods");
    ASSERT_NE(frame, nullptr);
    for (const char* image : {"Open", "Save"}) {
        const CommandRecorder::Widget* button = panel.Find(VQW_KIND_IMAGE, image);
        ASSERT_NE(button, nullptr) << image;
        button->method(button->object, button->p1, button->p2, Gui());
    }
    EXPECT_EQ(popups, (std::vector<int32_t>{panel.Window(frame), panel.Window(frame)}));
    // The first widget inside the frame's header and body groups is the edit
    // field bound to the method branch itself.
    const auto edit = std::find_if(panel.widgets.begin(), panel.widgets.end(),
                                   [](const auto& w) { return w.kind == VQW_KIND_EDIT; });
    ASSERT_NE(edit, panel.widgets.end());
    EXPECT_EQ(edit->flags, 0x8010005);
    const CVQVar branch = panel.bound[edit - panel.widgets.begin()], method = Methods();
    EXPECT_EQ(std::vector<int32_t>(branch.m_aKeys, branch.m_aKeys + branch.m_nCount),
              std::vector<int32_t>(method.m_aKeys, method.m_aKeys + method.m_nCount));
    world->Root().Calls().Register(VQR_FRAME_POPUP, VQCallLock::Unlocked, {});

    EXPECT_EQ(Panel("MainPopUp").widgets.size(), 0u) << "no item menu before an item was chosen";
    const CommandRecorder items = Panel();
    const CommandRecorder::Widget* number = items.Find(VQW_KIND_LINK, "1.");
    ASSERT_NE(number, nullptr);
    number->method(number->object, number->p1, number->p2, Gui());
    EXPECT_NE(Panel("MainPopUp").Find(VQW_KIND_MENU_ENTRY, "Delete item"), nullptr);
    EXPECT_EQ(Panel("MainPopUp").widgets.size(), 0u) << "one menu per choice";
}

}  // namespace

// The item list and the options below it: each item's number, name and
// enable box (greyed when the item is off, the box inverting bit 1 of its
// "RunMode"), and the option boxes with the bits they flip.
TEST_F(MethodTest, TheItemRowsAndOptionBoxesFlipTheirOwnBits) {
    using kestrola::acquisition_testing::RowRecorder;
    AddItem(u"A", 11, 5);
    AddItem(u"B", 12, 7);
    Methods()[1]["RunMode"] = 2;
    const int32_t key = static_cast<int32_t>(GetHash("VQMethod"));
    const RowRecorder panel = BuildHook<RowRecorder>(*world, Gui(), "RightInfo", 0);
    const std::vector<std::string> all = panel.Lines(key);
    const auto scroll = std::find(all.begin(), all.end(), "25 0x3 2");
    ASSERT_NE(scroll, all.end());
    const std::vector<std::string> expected = {"25 0x3 2",
                                               "size 0",
                                               "(",
                                               "6 0 3 +390",
                                               "(",
                                               "31 0x200000 0 1.",
                                               "8 0x8000001 8",
                                               "9 0 -3",
                                               "31 0x200100 0 2.",
                                               "8 0x8000101 8",
                                               "9 0 -3",
                                               ")",
                                               ")",
                                               "9 0 1 Use current parameters",
                                               "9 0 4 Use absolute XY coordinates",
                                               "9 0 8 Use absolute Z coordinates",
                                               "9 0 1 Show Run button in toolbar",
                                               "9 0 2 Show in separate tab"};
    ASSERT_GE(static_cast<size_t>(all.end() - scroll), expected.size());
    EXPECT_EQ(std::vector<std::string>(scroll, scroll + static_cast<ptrdiff_t>(expected.size())),
              expected);
    // Each box is bound to the node whose bits it flips.
    const auto path = [](const CVQVar& node) {
        return std::vector<int32_t>(node.m_aKeys, node.m_aKeys + node.m_nCount);
    };
    const CVQVar mode = Data()["Locals"]["VQMethod"]["Mode"];
    const std::vector<std::pair<std::string, CVQVar>> bound = {
        {"Use current parameters", Methods()[0]["RunMode"]},
        {"Use absolute XY coordinates", mode},
        {"Use absolute Z coordinates", mode},
        {"Show Run button in toolbar", mode},
        {"Show in separate tab", mode}};
    for (const auto& [label, node] : bound) {
        const RowRecorder::Widget* box = panel.Find(VQW_KIND_CHECK, label);
        ASSERT_NE(box, nullptr) << label;
        ASSERT_TRUE(box->hasNode) << label;
        EXPECT_EQ(path(box->node), path(node)) << label;
    }
    std::vector<std::vector<int32_t>> items;
    for (const RowRecorder::Widget& w : panel.widgets)
        if (w.kind == VQW_KIND_CHECK && w.a == -3) items.push_back(path(w.node));
    EXPECT_EQ(items, (std::vector<std::vector<int32_t>>{path(Methods()[0]["RunMode"]),
                                                        path(Methods()[1]["RunMode"])}));
    // Each number opens the item menu of its own item.
    for (int32_t i = 0; i < 2; ++i) {
        const RowRecorder::Widget* number = panel.Find(VQW_KIND_LINK, std::to_string(i + 1) + ".");
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->p1, 3) << "SELECT";
        EXPECT_EQ(number->p2, i);
    }
}
