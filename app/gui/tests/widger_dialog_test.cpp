// A dialog window declared the way modules declare one: while it is open its
// keys, tab order and mnemonics work, the main panels are disabled, general
// call 42 keeps the passes going until it closes, and the main window gets
// the focus back afterwards.
#include <atomic>
#include <thread>

#include "app/gui/tests/widger_pass_support.h"
#include "platform/ui/input_state.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kAnswerClosed = 0;
constexpr int32_t kAnswerKeep = 1;
constexpr int32_t kAnswerDone = 2;

struct Asking {
    std::atomic<bool> open{false};
    std::atomic<int32_t> answer{-1};
    std::atomic<int32_t> keeps{0};
    std::atomic<int32_t> builds{0};
    // What a build does first, before it declares (closing the dialog from a pass).
    std::function<void(int32_t build)> onBuild;
    // A field that asks for the focus, shown in the main panel once answered.
    bool fieldAfterAnswer = false;
    CVQRoot* root = nullptr;
    std::atomic<int32_t> answerSeenByAsk{-1};

    static int32_t Answer(void* object, int32_t answer, int32_t, CVQStatus*) {
        auto* self = static_cast<Asking*>(object);
        if (answer == kAnswerKeep) {
            ++self->keeps;
            return 0;
        }
        self->answer = answer;
        self->open = false;
        return 0;
    }

    // A module's command that asks and waits for the answer, as the file
    // module's save prompt does.
    static int32_t Ask(void* object, int32_t, int32_t, CVQStatus* ctx) {
        auto* self = static_cast<Asking*>(object);
        self->answer = -1;
        self->open = true;
        self->root->RootCall(VQR_REFRESH_NOW, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        self->answerSeenByAsk = self->answer.load();
        return 0;
    }

    static int32_t Main(void* object, intptr_t widgerWord, intptr_t, CVQStatus*) {
        auto* self = static_cast<Asking*>(object);
        const int32_t build = ++self->builds;
        if (self->onBuild) self->onBuild(build);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, "Probe", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, nullptr, nullptr, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Main panel", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_BUTTON, "Ask", nullptr, 0, 0, 0, nullptr, nullptr);
        w.SetCommand(self, &Asking::Ask, 0, 0, 0x08000104);
        if (self->fieldAfterAnswer && self->answer.load() >= 0) {
            w.SetProperty(VQWP_NEXT_OPTION_WORDS, VQWO2_TAKES_FOCUS, 0);
            w.AddWidget(VQW_KIND_EDIT, "", nullptr, 0, 0, 0, nullptr, nullptr);
        }
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }

    // The "Dialog" hook: declares the dialog while it is asking.
    static int32_t Dialog(void* object, intptr_t widgerWord, intptr_t, CVQStatus*) {
        auto* self = static_cast<Asking*>(object);
        if (!self->open.load()) return 0;
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_DIALOG, "Question", nullptr, VQWF_TOP_LEVEL, 0, 0, nullptr, nullptr);
        w.SetCommand(self, &Asking::Answer, kAnswerClosed, 0, 0x08000101);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_EDIT, "", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Go on?", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_BUTTON, "&Keep", nullptr, 0, 0, 0, nullptr, nullptr);
        w.SetCommand(self, &Asking::Answer, kAnswerKeep, 0, 0x08000102);
        w.AddWidget(VQW_KIND_BUTTON, "&Done", nullptr, 0, 0, 0, nullptr, nullptr);
        w.SetCommand(self, &Asking::Answer, kAnswerDone, 0, 0x08000103);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class DialogFixture : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        ui::ResetInputStateForTests();
        widger->Input().InstallInputFilter();
        widger->Runner().RegisterCalls(*root);
        asking.root = root.get();
        root->Host().RegisterHook("Main", &Asking::Main, &asking, 0, VQH_BUILDER, nullptr);
        root->Host().RegisterHook("Dialog", &Asking::Dialog, &asking, 0, VQH_BUILDER, nullptr);
        widger->RequestFirstLayout();
        Passes(3);
        ASSERT_NE(widger->Wid(0).m_hWnd, 0u);
    }
    void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
        ui::FlushWindowEvents();
    }
    // Opens the dialog with passes of the main loop; its widget index.
    int32_t Open() {
        asking.open = true;
        Passes(2);
        return Find(VQW_KIND_DIALOG);
    }
    int32_t Find(int32_t kind, int32_t nth = 0) const {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == kind && !widger->Wid(i).IsFree() && nth-- == 0) return i;
        return -1;
    }
    HWND Window(int32_t kind, int32_t nth = 0) const {
        const int32_t index = Find(kind, nth);
        return index > 0 ? widger->Wid(index).m_hWnd : HWND(0);
    }
    bool MainPanelEnabled() const { return ui::IsWindowEnabled(Window(VQW_KIND_GRID)); }

    Asking asking;
};

}  // namespace

// The layout notes the dialog while its window is open; closing it by its
// caption, by a button whose command stops the module declaring it, or by
// Esc clears the note, and the main panels are enabled again.
TEST_F(DialogFixture, TheOpenDialogIsNotedUntilItClosesWhicheverWayItCloses) {
    enum class Way { Caption, Button, Escape };
    for (const Way way : {Way::Caption, Way::Button, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        asking.answer = -1;
        const int32_t dialog = Open();
        ASSERT_GT(dialog, 0);
        const HWND window = widger->Wid(dialog).m_hWnd;
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(ui::IsWindowVisible(window));
        EXPECT_EQ(widger->Input().DialogIndex(), dialog);
        EXPECT_FALSE(MainPanelEnabled());
        switch (way) {
            case Way::Caption:
                ui::SendMessageW(window, WM_CLOSE, 0, 0);
                break;
            case Way::Button:
                ui::SendMessageW(Window(VQW_KIND_BUTTON, 2), BM_CLICK, 0, 0);
                break;
            case Way::Escape:
                ui::ActivateWindowForInput(window);
                ui::SimulateKey(Window(VQW_KIND_EDIT), VK_ESCAPE);
                break;
        }
        Passes(2);
        EXPECT_EQ(asking.answer.load(), way == Way::Button ? kAnswerDone : kAnswerClosed);
        EXPECT_EQ(Find(VQW_KIND_DIALOG), -1);
        EXPECT_FALSE(ui::IsWindow(window));
        EXPECT_EQ(widger->Input().DialogIndex(), 0);
        EXPECT_TRUE(MainPanelEnabled());
    }
}

// Moving or resizing the main window while the dialog is open keeps it
// noted: its keys still work and general call 42 still waits for it.
TEST_F(DialogFixture, MovingOrResizingTheMainWindowKeepsTheDialogNoted) {
    const HWND main = widger->Wid(0).m_hWnd;
    const int32_t dialog = Open();
    ASSERT_GT(dialog, 0);
    RECT before{};
    ui::GetWindowRect(main, &before);
    const int32_t width = before.right - before.left, height = before.bottom - before.top;
    ui::MoveWindow(main, before.left + 20, before.top + 10, width, height, 1);
    ui::FlushWindowEvents();
    EXPECT_EQ(widger->Input().DialogIndex(), dialog);
    ui::MoveWindow(main, before.left + 20, before.top + 10, width + 40, height + 30, 1);
    ui::FlushWindowEvents();
    EXPECT_EQ(widger->Input().DialogIndex(), dialog);
    ui::ActivateWindowForInput(widger->Wid(dialog).m_hWnd);
    ui::SimulateKey(Window(VQW_KIND_EDIT), VK_ESCAPE);
    EXPECT_EQ(asking.answer.load(), kAnswerClosed);
}

// Inside the open dialog Tab and the arrows go round its edit field and
// buttons, and a mnemonic runs its button.
TEST_F(DialogFixture, TabAndMnemonicsWorkInTheOpenDialog) {
    const int32_t dialog = Open();
    ASSERT_GT(dialog, 0);
    ui::ActivateWindowForInput(widger->Wid(dialog).m_hWnd);
    const HWND edit = Window(VQW_KIND_EDIT);
    const HWND keep = Window(VQW_KIND_BUTTON, 1);
    const HWND done = Window(VQW_KIND_BUTTON, 2);
    ASSERT_TRUE(edit && keep && done);
    ui::SetFocus(edit);
    ui::SimulateKey(edit, VK_TAB);
    EXPECT_EQ(ui::GetFocus(), keep);
    ui::SimulateKey(keep, VK_TAB);
    EXPECT_EQ(ui::GetFocus(), done);
    ui::SimulateKey(done, VK_TAB);
    EXPECT_EQ(ui::GetFocus(), edit);  // round to the first
    ui::SimulateKey(edit, VK_UP);
    EXPECT_EQ(ui::GetFocus(), done);  // and back to the last
    ui::SimulateKey(done, 'K', u"k");
    EXPECT_EQ(asking.keeps.load(), 1);
    EXPECT_TRUE(asking.open.load());
    ui::SimulateKey(done, 'D', u"d");
    EXPECT_EQ(asking.answer.load(), kAnswerDone);
}

// The pass after the one in which the dialog closed gives the main window the
// focus, even when a field shown in that pass asked for it.
TEST_F(DialogFixture, TheMainWindowGetsTheFocusBackWhenTheDialogCloses) {
    asking.fieldAfterAnswer = true;
    const int32_t dialog = Open();
    ASSERT_GT(dialog, 0);
    ui::ActivateWindowForInput(widger->Wid(dialog).m_hWnd);
    ui::SetFocus(Window(VQW_KIND_EDIT));
    ui::SendMessageW(Window(VQW_KIND_BUTTON, 2), BM_CLICK, 0, 0);
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);  // as the desktop does when it goes
    Passes(1);
    ASSERT_EQ(Find(VQW_KIND_DIALOG), -1);
    ASSERT_GT(Find(VQW_KIND_EDIT), 0);  // the field of the main panel
    EXPECT_EQ(ui::GetFocus(), widger->Wid(0).m_hWnd);
}

// General call 42 on the GUI thread runs passes until the dialog has closed:
// here a later pass closes it, by its caption through a posted message or by
// a button's command. From another thread it only asks for a pass, and once
// the program quits it returns after one pass.
TEST_F(DialogFixture, GeneralCall42WaitsOnTheGuiThreadUntilTheDialogCloses) {
    enum class Way { PostedClose, Command };
    for (const Way way : {Way::PostedClose, Way::Command}) {
        SCOPED_TRACE(static_cast<int>(way));
        const int32_t dialog = Open();
        ASSERT_GT(dialog, 0);
        const int32_t opened = asking.builds.load();
        int32_t closedAt = 0;
        asking.onBuild = [&](int32_t build) {
            if (build != opened + 2) return;
            closedAt = build;
            if (way == Way::PostedClose)
                ui::PostMessageW(widger->Wid(dialog).m_hWnd, WM_CLOSE, 0, 0);
            else
                Asking::Answer(&asking, kAnswerDone, 0, nullptr);
        };
        EXPECT_EQ(root->RootCall(VQR_REFRESH_NOW, Context(0), 0, 0, 0, 0, 0, 0), 0);
        asking.onBuild = nullptr;
        EXPECT_EQ(closedAt, opened + 2);
        EXPECT_FALSE(asking.open.load());
        EXPECT_EQ(Find(VQW_KIND_DIALOG), -1);
        EXPECT_EQ(widger->Input().DialogIndex(), 0);
    }

    // A command of the main panel, run on the GUI thread, asks and waits;
    // the user's click on the dialog's button, taken from the queue by a
    // nested pass, answers it.
    const int32_t before = asking.builds.load();
    asking.onBuild = [&](int32_t build) {
        if (build == before + 3)
            ui::PostMessageW(Window(VQW_KIND_BUTTON, 2), BM_CLICK, 0, 0);
    };
    ui::SendMessageW(Window(VQW_KIND_BUTTON, 0), BM_CLICK, 0, 0);
    asking.onBuild = nullptr;
    EXPECT_EQ(asking.answerSeenByAsk.load(), kAnswerDone);
    EXPECT_GT(asking.builds.load(), before + 3);
    EXPECT_EQ(Find(VQW_KIND_DIALOG), -1);

    // Another thread: a request, no pass on that thread, no wait.
    const int32_t dialog = Open();
    ASSERT_GT(dialog, 0);
    const int32_t builds = asking.builds.load();
    std::thread([this] {
        EXPECT_EQ(root->RootCall(VQR_REFRESH_NOW, Context(0), 0, 0, 0, 0, 0, 0), 0);
    }).join();
    EXPECT_EQ(asking.builds.load(), builds);
    EXPECT_EQ(widger->Input().DialogIndex(), dialog);

    // Quitting: one pass (which only drains the messages), however long the dialog stays.
    EXPECT_EQ(root->RootCall(VQR_CLOSE_OR_LOCK, Context(0), 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(root->RootCall(VQR_REFRESH_NOW, Context(0), 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(asking.builds.load(), builds);
}
