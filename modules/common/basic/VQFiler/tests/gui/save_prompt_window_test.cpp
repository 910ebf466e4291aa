// The save-changes prompt through the real widget system: asking waits in
// general call 42 while the prompt is open, and answers with the button the
// user pressed (here by its mnemonic) or 0 when the prompt was closed.

#include <functional>

#include "../../filer_state.h"
#include "../../save_prompt.h"
#include "app/gui/tests/widger_pass_support.h"
#include "platform/ui/input_state.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

class SavePromptWindow : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        ui::ResetInputStateForTests();
        widger->Input().InstallInputFilter();
        widger->Runner().RegisterCalls(*root);
        Filer().Start(root.get(), static_cast<int32_t>(GetHash("VQFiler")));
        root->Host().RegisterHook("Main", &SavePromptWindow::Main, this, 0, VQH_BUILDER, nullptr);
        root->Host().RegisterHook("Dialog", &SavePromptWindow::Dialog, this, 0, VQH_BUILDER,
                                  nullptr);
        widger->RequestFirstLayout();
        for (int i = 0; i < 3; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
        ASSERT_NE(widger->Wid(0).m_hWnd, 0u);
    }
    void TearDown() override {
        Filer().m_nPromptAnswer = 0;
        PassFixture::TearDown();
    }

    static int32_t Main(void* object, intptr_t widgerWord, intptr_t, CVQStatus*) {
        auto* self = static_cast<SavePromptWindow*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        w.AddWidget(VQW_KIND_MAIN, "Probe", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Main panel", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        if (self->onBuild) self->onBuild(++self->builds);
        return 0;
    }
    static int32_t Dialog(void*, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        return BuildSavePrompt(reinterpret_cast<IVQWidger*>(widgerWord), ctx);
    }

    HWND PromptWindow() const {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == VQW_KIND_DIALOG && !widger->Wid(i).IsFree())
                return widger->Wid(i).m_hWnd;
        return 0;
    }
    int32_t Document() {
        const int32_t id = VQ_FIRST_DATA_ID + Data()["Datas"].GetSize();
        Data()["Datas"][id] = 0;
        Data()["Datas"][id]["Title"] = u"sample_07";
        return id;
    }

    std::function<void(int32_t build)> onBuild;
    int32_t builds = 0;
};

}  // namespace

// The user answers in a later pass: by a button's mnemonic (a key the pump
// takes from the queue) or by the prompt's caption. Until then the asking
// call keeps the passes going; afterwards the prompt is gone.
TEST_F(SavePromptWindow, AskingWaitsForTheAnswerGivenInThePrompt) {
    struct Case {
        UINT message;
        WPARAM key;
        int32_t answer;
    };
    for (const Case c : {Case{WM_KEYDOWN, 'N', VQ_PROMPT_NO}, Case{WM_KEYDOWN, 'S', VQ_PROMPT_SAVE},
                         Case{WM_CLOSE, 0, VQ_PROMPT_CLOSED}}) {
        SCOPED_TRACE(c.answer);
        int32_t shownAt = 0, answeredAt = 0;
        builds = 0;
        onBuild = [&](int32_t build) {
            const HWND prompt = PromptWindow();
            if (!prompt || answeredAt) return;
            if (!shownAt) shownAt = build;
            if (build == shownAt + 2) {
                answeredAt = build;
                ui::PostMessageW(prompt, c.message, c.key, 0);
            }
        };
        EXPECT_EQ(AskSaveChanges(Document(), Context(0)), c.answer);
        onBuild = nullptr;
        EXPECT_GT(shownAt, 0);
        EXPECT_GT(answeredAt, 0);
        EXPECT_GT(builds, answeredAt);  // the pass after the answer took the prompt away
        EXPECT_EQ(PromptWindow(), 0u);
        EXPECT_EQ(widger->Input().DialogIndex(), 0);
    }
}
