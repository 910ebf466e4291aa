// The update pass: quiet passes, wake-ups, posted and held commands, the
// panel-file hand-over and quitting.
#include <chrono>
#include <future>
#include <thread>

#include "app/core/tests/quiet_areas.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/tests/widger_pass_support.h"
#include "platform/ui/input_state.h"
#include "sdk/name_key.h"

using namespace std::chrono_literals;

TEST_F(PassFixture, FourFullPassesFollowAChangeThenPassesAreIdle) {
    PassesUntilIdle();  // the first build settles
    Data()["Probe"]["Value"] = 7;
    EXPECT_EQ(PassesUntilIdle(), 5);  // the changing pass and four quiet ones
    const int32_t full = widger->Pass().FullPasses();
    for (int i = 0; i < 20; ++i) widger->Update();
    EXPECT_EQ(widger->Pass().FullPasses(), full);  // nothing changed: idle from then on
    widger->RequestUpdate();
    EXPECT_EQ(PassesUntilIdle(), 5);
}

TEST_F(PassFixture, EveryPassIsFullWhileApplicationFlagZeroIsSet) {
    PassesUntilIdle();
    root->Runner().m_AppFlags.fetch_or(1);
    const int32_t full = widger->Pass().FullPasses();
    for (int i = 0; i < 12; ++i) widger->Update();
    EXPECT_EQ(widger->Pass().FullPasses(), full + 12);
}

// Idle passes ask the areas for a check while the area check's own word has
// its hover bit; the mouse-state word (the left button) has no say in it.
TEST_F(PassFixture, IdlePassesAskForAnAreaCheckWhileTheViewStateHasItsHoverBit) {
    struct Areas final : CVQQuietAreas {
        uint32_t MouseState() const override { return mouse; }
        uint32_t ViewState() const override { return view; }
        void QueueRefresh(bool, CVQStatus*) override { ++refreshes; }
        uint32_t mouse = 0, view = 0;
        int32_t refreshes = 0;
    } areas;
    const VQServices before = root->Services();
    VQServices services = before;
    services.pAreas = &areas;
    root->SetServices(services);
    PassesUntilIdle();
    struct Case {
        uint32_t mouse, view;
        int32_t refreshes;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0x20001, 0x10000, 0}, Case{0, 0x30000, 4}}) {
        areas.mouse = c.mouse, areas.view = c.view, areas.refreshes = 0;
        const int32_t idle = widger->Pass().IdlePasses();
        for (int i = 0; i < 4; ++i) widger->Update();
        ASSERT_EQ(widger->Pass().IdlePasses(), idle + 4);
        EXPECT_EQ(areas.refreshes, c.refreshes) << std::hex << c.mouse << " " << c.view;
    }
    root->SetServices(before);
}

TEST_F(PassFixture, TenWakesFromAThreadQueueThreeMessages) {
    UseCountingMainWindow();
    widger->Update();
    std::thread([this] {
        for (int i = 0; i < 10; ++i) root->RootCall(VQR_REFRESH, Context(0), 4, 0, 0, 0, 0, 0);
    }).join();
    widger->Update();
    EXPECT_EQ(Received()[WM_APP], 3);
    // The pump cleared the count: three more may come.
    for (int i = 0; i < 10; ++i) widger->Wake();
    widger->Update();
    EXPECT_EQ(Received()[WM_APP], 6);
}

TEST_F(PassFixture, QuitEndsPumpUpdatesAfterOnePass) {
    PassesUntilIdle();
    bool loopTold = false;
    VQPassLinks links;
    links.onQuit = [&loopTold] { loopTold = true; };
    widger->Pass().SetLinks(links);
    EXPECT_EQ(root->RootCall(VQR_CLOSE_OR_LOCK, Context(0), 0, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(widger->QuitRequested());
    EXPECT_TRUE(loopTold);
    widger->Input().SetDialog(5);  // would keep general call 42 pumping
    const int32_t full = widger->Pass().FullPasses();
    EXPECT_EQ(root->RootCall(VQR_REFRESH_NOW, Context(0), 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(widger->Pass().FullPasses(), full);  // after quitting a pass only drains messages
    widger->Input().SetDialog(0);
}

TEST_F(PassFixture, PumpUpdatesRunsWhileADialogIsOpenAndFlagsAllow) {
    // The dialog closes during the third build.
    struct Closer {
        CVQWidger* widger;
        int builds = 0;
        static int32_t Hook(void* object, intptr_t, intptr_t, CVQStatus*) {
            auto* self = static_cast<Closer*>(object);
            if (++self->builds == 3) self->widger->Input().SetDialog(0);
            return 0;
        }
    } closer{widger.get()};
    PassesUntilIdle();
    root->Host().RegisterHook("Main", &Closer::Hook, &closer, 0, VQH_CALL, nullptr);
    widger->Input().SetDialog(3);
    int32_t flags = 0;  // bit 0 clear: one pass only
    widger->PumpUpdates(Context(0), &flags);
    EXPECT_EQ(closer.builds, 1);
    widger->PumpUpdates(Context(0), nullptr);
    EXPECT_EQ(closer.builds, 3);
    EXPECT_EQ(widger->Input().DialogIndex(), 0);
}

TEST_F(PassFixture, CloseLockCountsUpAndDown) {
    widger->Wid(0).m_nKind = VQW_KIND_MAIN;
    const HWND main =
        kestrola::ui::CreateWindowExW(0, u"VQGui", u"Probe", WS_POPUP, 0, 0, 50, 50, 0, 0);
    kestrola::ui::SetWindowLongPtrW(main, GWLP_USERDATA, 0);
    widger->Wid(0).m_hWnd = main;
    // Locked twice and released once, the lock still holds.
    EXPECT_EQ(root->RootCall(VQR_CLOSE_OR_LOCK, Context(0), 2, 0, 0, 0, 0, 0), 0);
    root->RootCall(VQR_CLOSE_OR_LOCK, Context(0), 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(root->RootCall(VQR_CLOSE_OR_LOCK, Context(0), 3, 0, 0, 0, 0, 0), 0);
    kestrola::ui::SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(kestrola::ui::IsWindow(main));
    EXPECT_FALSE(widger->QuitRequested());
    // Released: the answer counts the refused close, and the next close goes through.
    EXPECT_EQ(root->RootCall(VQR_CLOSE_OR_LOCK, Context(0), 3, 0, 0, 0, 0, 0), 1);
    kestrola::ui::SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(widger->QuitRequested());
    if (kestrola::ui::IsWindow(main)) kestrola::ui::DestroyWindow(main);
}

TEST_F(PassFixture, PostedCommandReachesTheMainPopUpHooksOnEveryBuild) {
    Recorder recorder;
    RecordHooks(recorder);
    // The posted code picks the pop-up: only the hooks registered under it as
    // sub key declare their entries; those under 0 answer a posted 0.
    Named frame{&recorder, "Frame"};
    const int32_t frameKey = static_cast<int32_t>(GetHash("Frame"));
    root->Host().RegisterHook("MainPopUp", &NamedHook, &frame, frameKey, VQH_CALL, nullptr);
    widger->Update();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Main:0,0", "MainField:0,0",
                                                        "MainOverlay:0,0", "Dialog:0,0"}));
    int32_t argument = 9, delay = 0;
    root->RootCall(VQR_POST_COMMAND, Context(0), frameKey, 0, &argument, &delay, 0, 0);
    recorder.calls.clear();
    widger->Update();
    const std::string framePopUp = "Frame:" + std::to_string(frameKey) + ",0";
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Main:0,0", framePopUp, "MainField:0,0",
                                                        "MainOverlay:0,0", "Dialog:0,0"}));
    int32_t code = 0, value = 0, posted = 0;
    EXPECT_TRUE(widger->Pass().PostedCommand(&code, &value, &posted));
    EXPECT_EQ(posted, 9);
    recorder.calls.clear();
    widger->RequestUpdate();
    widger->Update();
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1], framePopUp);  // handed again on the next build

    // A module posts 0 with its owner word: of the hooks under sub key 0,
    // only that owner's declare the pop-up.
    const int32_t owners[] = {3, 4};
    Named mine{&recorder, "Owner3"}, other{&recorder, "Owner4"};
    root->Host().RegisterHook("MainPopUp", &NamedHook, &mine, 0, VQH_CALL, &owners[0]);
    root->Host().RegisterHook("MainPopUp", &NamedHook, &other, 0, VQH_CALL, &owners[1]);
    root->RootCall(VQR_POST_COMMAND, Context(0), 0, 3, nullptr, nullptr, 0, 0);
    recorder.calls.clear();
    widger->Update();
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"Main:0,0", "Owner3:0,3", "MainField:0,0",
                                        "MainOverlay:0,0", "Dialog:0,0"}));
}

TEST_F(PassFixture, CommandPostedWhileHoveringIsHeldThenDeliveredOrDropped) {
    struct Case {
        POINT moveTo;
        uint32_t wait;
        bool byPass;
        bool delivered;
        bool deliveredLater;
    };
    const Case cases[] = {
        {{102, 98}, 600, true, true, true},     // within 2 pixels: the pass releases it at 600
        {{100, 100}, 599, true, false, true},   // the pass waits 100 ms beyond the due time
        {{100, 100}, 500, false, true, true},   // the right-button release needs no extra wait
        {{103, 100}, 600, true, false, false},  // moved 3 pixels: dropped
        {{100, 97}, 600, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.moveTo.x) + "," + std::to_string(c.moveTo.y));
        Renew();  // nothing posted or held yet
        // Messages the pass drains carry the platform's cursor: keep both in step.
        kestrola::ui::SetCursorPos(100, 100);
        widger->Input().SetLastCursor(POINT{100, 100});
        widger->Pass().SetHoverTest(1);
        widger->PostCommand(41, 2, 3, 200);
        widger->Pass().SetHoverTest(-1);
        EXPECT_FALSE(widger->Pass().PostedCommand(nullptr, nullptr, nullptr));
        kestrola::ui::SetCursorPos(c.moveTo.x, c.moveTo.y);
        widger->Input().SetLastCursor(c.moveTo);
        Advance(c.wait);
        if (c.byPass)
            widger->Update();
        else
            widger->Pass().ReleaseHeldCommand(0);
        int32_t code = 0;
        EXPECT_EQ(widger->Pass().PostedCommand(&code, nullptr, nullptr), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(code, 41);
        }
        Advance(1000);
        widger->Update();
        EXPECT_EQ(widger->Pass().PostedCommand(nullptr, nullptr, nullptr), c.deliveredLater);
    }
}

TEST_F(PassFixture, GraphViewStatePostsTheGraphCommand) {
    root->Runner().m_ViewState = 0x20000 | 0x100;
    widger->Update();
    int32_t code = 0;
    ASSERT_TRUE(widger->Pass().PostedCommand(&code, nullptr, nullptr));
    EXPECT_EQ(code, static_cast<int32_t>(GetHash("Graph")));
}

// A hover over a widget window is the last mouse message: the view-state's
// "Graph" command is held until the cursor rests, as any command posted on a hover.
TEST_F(PassFixture, GraphCommandAfterAHoverIsHeldUntilTheCursorRests) {
    PassesUntilIdle();
    kestrola::ui::SetCursorPos(100, 100);
    widger->Input().SetLastCursor(POINT{100, 100});
    widger->Input().WindowProc(0, WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    root->Runner().m_ViewState = 0x20000 | 0x100;
    widger->Update();
    EXPECT_FALSE(widger->Pass().PostedCommand(nullptr, nullptr, nullptr));
    Advance(400);
    widger->Update();
    int32_t code = 0;
    ASSERT_TRUE(widger->Pass().PostedCommand(&code, nullptr, nullptr));
    EXPECT_EQ(code, static_cast<int32_t>(GetHash("Graph")));
}

class PanelFileFixture : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        root->Calls().Register(VQR_SAVE_WIDGET_VARS, VQCallLock::Locked,
                               [this](VQGeneralCall& c, int32_t& r) {
                                   served.push_back(c.i1);
                                   files.emplace_back(static_cast<const char16_t*>(c.p2));
                                   r = 0;
                                   return true;
                               });
        // A panel named "RightAcq" with one bound child.
        while (widger->Count() < 3) widger->Table().Append();
        widger->Table().BindVar(Data()["Panel"]["Value"]);
        CVQWid& panel = widger->Wid(1);
        panel.m_nKind = VQW_KIND_GRID;
        panel.m_nNameKey = static_cast<int32_t>(GetHash("RightAcq"));
        panel.m_nFirstChild = 2;
        panel.m_nChildCount = 1;
        CVQWid& child = widger->Wid(2);
        child.m_nKind = VQW_KIND_EDIT;
        child.m_nParent = 1;
        child.m_nState = VQWS_HAS_NODE;
        child.m_nVarIndex = 0;
    }
    // Until the caller's request is taken, or the call ended without it.
    void WaitForRequest(std::future<int32_t>& sent) {
        while (widger->Pass().PanelFileRequest() == 0 &&
               sent.wait_for(1ms) != std::future_status::ready) {
        }
    }
    std::vector<int32_t> served;
    std::vector<std::u16string> files;
};

TEST_F(PanelFileFixture, SendToMainLoopWaitsForThePassThatServesIt) {
    auto sent = std::async(std::launch::async,
                           [this] { return widger->SendToMainLoop(1, u"panel.ini", Context(2)); });
    WaitForRequest(sent);
    EXPECT_EQ(sent.wait_for(150ms), std::future_status::timeout);
    widger->Update();
    ASSERT_EQ(sent.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(served, std::vector<int32_t>{1});  // saved
}

TEST_F(PanelFileFixture, StoppingTheCallerReleasesBothWaits) {
    // An earlier load from another thread still waits for its pass.
    auto earlier = std::async(
        std::launch::async, [this] { return widger->SendToMainLoop(0, u"first.ini", Context(3)); });
    WaitForRequest(earlier);
    ASSERT_EQ(widger->Pass().PanelFileRequest(), 1);
    auto sent = std::async(std::launch::async,
                           [this] { return widger->SendToMainLoop(1, u"panel.ini", Context(2)); });
    EXPECT_EQ(sent.wait_for(250ms), std::future_status::timeout);
    Context(2)->m_pStopWord->fetch_or(Context(2)->m_nStopMask);
    ASSERT_EQ(sent.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(widger->Pass().PanelFileRequest(), 1);  // the earlier request is left to the pass
    widger->Update();
    EXPECT_EQ(served, std::vector<int32_t>{0});  // the earlier load, not the stopped save
    ASSERT_EQ(earlier.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(widger->Pass().PanelFileRequest(), 0);
}

// A request of the GUI thread itself is served at once, but never in place of
// one another thread is still waiting for: that one is served first.
TEST_F(PanelFileFixture, APanelFileOfTheGuiThreadServesTheWaitingRequestFirst) {
    auto earlier = std::async(
        std::launch::async, [this] { return widger->SendToMainLoop(0, u"first.ini", Context(3)); });
    WaitForRequest(earlier);
    ASSERT_EQ(widger->Pass().PanelFileRequest(), 1);
    EXPECT_EQ(root->RootCall(VQR_PANEL_FILE, Context(0), 1, 0, (void*)u"second.ini", 0, 0, 0), 0);
    ASSERT_EQ(earlier.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(served, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(files, (std::vector<std::u16string>{u"first.ini", u"second.ini"}));
    EXPECT_EQ(widger->Pass().PanelFileRequest(), 0);
}

TEST_F(PanelFileFixture, PanelFileOnTheGuiThreadIsServedAtOnceAndLoadsAreCounted) {
    EXPECT_EQ(root->RootCall(VQR_PANEL_FILE, Context(0), 0, 0, (void*)u"a.ini", 0, 0, 0), 0);
    EXPECT_EQ(root->RootCall(VQR_PANEL_FILE, Context(0), 0, 0, (void*)u"a.ini", 0, 0, 0), 0);
    EXPECT_EQ(served, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(root->RootCall(VQR_PANEL_FILE, Context(0), 4, 0, 0, 0, 0, 0), 2);
}

TEST_F(PassFixture, RunInformationCountsRunningCommandsAndPresentData) {
    constexpr int32_t kData = 5000;
    Data()["ActData"] = kData;
    Data()["Datas"][kData] = 0;
    Data()["ActData1"] = kData + 1;
    widger->UpdateRunInfo(Context(0));
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Run"]), 0);
    EXPECT_EQ(widger->Pass().RunStateWord().load() & 0xFF, 2);  // ActData exists, ActData1 does not
    EXPECT_EQ(Context(0)->m_pBusyWord, &widger->Pass().RunStateWord());
}

TEST_F(PassFixture, CurrentMessageAndCountersThroughGeneralCalls) {
    widger->Pass().NoteQueuedMessage(0, WM_MOUSEMOVE, 1, 2, POINT{5, 6});
    widger->Pass().SetLastScrollPart(4);
    void* message = nullptr;
    HDC dc = 1;
    int32_t zero = 7, part = 0;
    root->RootCall(VQR_LAYOUT_INFO, Context(0), 0, 0, &message, &dc, &zero, &part);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(static_cast<MSG*>(message)->message, WM_MOUSEMOVE);
    EXPECT_EQ(static_cast<MSG*>(message)->pt.y, 6);
    EXPECT_EQ(dc, HDC(0));
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(part, 4);
    root->RootCall(VQR_LAYOUT_INFO, Context(0), 0, 0, nullptr, nullptr, nullptr, &part);
    EXPECT_EQ(part, -1);  // handed out once
    // A move of more than 4 pixels is the last mouse movement; a smaller one is not.
    widger->Input().SetLastCursor(POINT{40, 40});
    widger->OnWidgetMessage(WM_MOUSEMOVE, 0, 0, 0, true);
    Advance(50);
    widger->Input().SetLastCursor(POINT{43, 42});
    widger->OnWidgetMessage(WM_MOUSEMOVE, 0, 0, 0, true);
    EXPECT_EQ(root->RootCall(VQR_COUNTERS, Context(0), 0, 0, 0, 0, 0, 0),
              static_cast<int32_t>(now - 50));
    // Any other first integer still asks the tree's renewals after a stamp wrap.
    EXPECT_EQ(root->RootCall(VQR_COUNTERS, Context(0), 1, 0, 0, 0, 0, 0),
              TreeCounters().nRenewedAfterWrap.load());
    int32_t leftDown = -1;
    root->RootCall(VQR_DELAY_REFRESH, Context(0), 250, 0, &leftDown, 0, 0, 0);
    EXPECT_EQ(leftDown, 0);
}

TEST_F(PassFixture, DuringABusyDragFullPassesRunAtMostEvery300Ms) {
    PassesUntilIdle();
    root->Runner().m_StateFlags.fetch_or(0x2);
    widger->Input().WindowProc(0, WM_MOUSEMOVE, MK_LBUTTON, 0);  // dragging
    auto fullPassesOver = [this](int passes, uint32_t stepMs) {
        const int32_t before = widger->Pass().FullPasses();
        for (int i = 0; i < passes; ++i) {
            widger->RequestUpdate();
            widger->Update();
            Advance(stepMs);
        }
        return widger->Pass().FullPasses() - before;
    };
    EXPECT_EQ(fullPassesOver(10, 20), 1);  // 200 ms of dragging
    Advance(300);
    EXPECT_EQ(fullPassesOver(7, 50), 2);  // at 0 and at 300 ms
    widger->Input().WindowProc(0, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(fullPassesOver(3, 10), 3);  // the drag is over
}

TEST_F(PassFixture, QuitClearsTheStartFlagsTheWidgetSystemKeeps) {
    widger->SetStartFlags(0x1008);
    ASSERT_NE(root->Services().pWidgets, nullptr);
    EXPECT_EQ(root->Services().pWidgets->Flags(), 0x1008u);
    widger->Quit();
    EXPECT_TRUE(widger->QuitRequested());
    EXPECT_EQ(root->Services().pWidgets->Flags(), 0u);
}

namespace {

// Records when the pass asks the treatment preview to wait (flags bit 0: input pending).
class HoldingPreview final : public IVQPreviewService {
public:
    int32_t AddCall(const CVQWid*) override { return 0; }
    void Reset(int32_t) override {}
    void Schedule(uint32_t flags, CVQStatus* ctx) override {
        if (flags & 1) held.push_back(ctx);
    }
    bool QueuePreview(uint32_t, VQCommandProc, void*, int32_t, int32_t, int32_t*,
                      CVQStatus*) override {
        return false;
    }
    void NoteResult(int32_t, CVQStatus*) override {}
    void ClearPending() override {}

    std::vector<CVQStatus*> held;
};

}  // namespace

TEST_F(PassFixture, PendingInputHoldsTheTreatmentPreviewBack) {
    HoldingPreview preview;
    VQServices services = root->Services();
    services.pPreview = &preview;
    root->SetServices(services);
    widger->Input().InstallInputFilter();  // input is counted as it reaches the widget system
    UseCountingMainWindow();
    kestrola::ui::ShowWindow(counter, SW_SHOW);
    kestrola::ui::GetInputState();  // what came before is no longer pending
    widger->Update();
    EXPECT_TRUE(preview.held.empty());
    kestrola::ui::SimulateKey(counter, 'A', u"a");
    widger->Update();
    EXPECT_EQ(preview.held, std::vector<CVQStatus*>{Context(0)});
    widger->Update();  // taken once: the next pass sees no new input
    EXPECT_EQ(preview.held.size(), 1u);
    services.pPreview = nullptr;
    root->SetServices(services);
}
