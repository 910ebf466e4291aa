// The widget system inside a whole application: made at the fonts step, its
// passes run by the main loop, a worker's question answered through a message
// box on the GUI thread, general call 43 ending the loop and shutdown freeing
// the widget system.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tests/application_scratch.h"
#include "app/gui/widger/widger.h"
#include "app/gui/widger/wiring.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

using namespace std::chrono_literals;

namespace {

class WidgetWiringTest : public ApplicationScratch {
protected:
    WidgetWiringTest() : ApplicationScratch("kestrola-wiring-") {}
    void SetUp() override {
        ApplicationScratch::SetUp();
        kestrola::ui::ensureApplication();
        kestrola::ui::SetMessageBoxLogger([this](const kestrola::ui::MessageBoxRecord& box) {
            std::lock_guard guard(lock);
            asked.push_back(box.text);
        });
    }
    void TearDown() override {
        kestrola::ui::SetMessageBoxLogger(nullptr);
        ApplicationScratch::TearDown();
    }

    std::mutex lock;
    std::vector<std::u16string> asked;
};

TEST_F(WidgetWiringTest, MainLoopRunsPassesAsksOnTheGuiThreadAndEnds) {
    VQWireWidgetSystem(VQWiring());
    std::atomic<int32_t> passes{0};
    std::atomic<bool> hadWidgetSystem{false};
    std::atomic<CVQRoot*> root{nullptr};
    std::atomic<int32_t> started{-1};
    auto pass = VQWiring().updatePass;
    VQWiring().updatePass = [&, pass](CVQApplication& app) {
        hadWidgetSystem = VQWidgetSystem() != nullptr && VQWidger() == VQWidgetSystem();
        root = &app.Root();
        // Modules see a started program once the main loop runs.
        started = app.Root().RootCall(VQR_VERSION, app.GuiContext(), 0, 0, 0, 0, 0, 0);
        pass(app);
        ++passes;
    };
    std::atomic<int32_t> answer{-1};
    std::thread worker([&] {
        for (int i = 0; i < 500 && passes.load() < 3; ++i) std::this_thread::sleep_for(10ms);
        VQPromptRequest question;
        question.text = u"Cool the detector?";
        question.boxType = MB_YESNO | MB_DEFBUTTON2;
        answer = VQUserPrompt().Ask(question);
        if (CVQRoot* r = root.load()) r->RootCall(VQR_CLOSE_OR_LOCK, nullptr, 0, 0, 0, 0, 0, 0);
    });
    CreateApplication(&handle, nullptr, kMulti | kNoRights, 0, 0, nullptr, nullptr, nullptr);
    worker.join();
    EXPECT_GE(passes.load(), 3);
    EXPECT_TRUE(hadWidgetSystem.load());
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(answer.load(), IDNO);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(asked, std::vector<std::u16string>{u"Cool the detector?"});
    }
    EXPECT_EQ(VQWidgetSystem(), nullptr);  // freed by the last step of shutdown
    EXPECT_EQ(VQWidger(), nullptr);
    const auto trace = VQLastApplicationTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "release instance"), trace.end());
}

// Settings kept by version 6.2 switch the 3-D module on in a way the program
// no longer reads: the version view notes where the settings came from, and
// the first pass that lists the module folders clears that switch.
TEST_F(WidgetWiringTest, SettingsFromVersion62LoseTheir3DModuleSwitchAtTheFirstPass) {
    VQWireWidgetSystem(VQWiring());
    // Runs just before the version view's own step of the same name.
    VQWiring().subsystems.insert(
        VQWiring().subsystems.begin(), {"version view", [](CVQApplication&, CVQStatus* ctx) {
            const CVQVar& config = *ctx->m_pConfigVars;
            config["OutLook"]["Version"] = "Version <%16.2.0>";
            config["Setup"]["Modules"]["Mode"]["VQ3D"] = int32_t{1};
        }});
    std::atomic<int32_t> switchAfterPass{-1};
    auto pass = VQWiring().updatePass;
    VQWiring().updatePass = [&, pass](CVQApplication& app) {
        pass(app);
        if (switchAfterPass.load() >= 0) return;
        const CVQVar& config = *app.GuiContext()->m_pConfigVars;
        switchAfterPass = static_cast<int32_t>(config["Setup"]["Modules"]["Mode"]["VQ3D"]);
        app.Root().RootCall(VQR_CLOSE_OR_LOCK, nullptr, 0, 0, 0, 0, 0, 0);
    };
    CreateApplication(&handle, nullptr, kMulti | kNoRights, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(switchAfterPass.load(), 0);
}

TEST_F(WidgetWiringTest, WithoutTheWidgetSystemTheHeadlessPromptAnswers) {
    EXPECT_EQ(VQWidgetSystem(), nullptr);
    VQPromptRequest question;
    question.text = u"Save?";
    question.boxType = MB_OKCANCEL;
    EXPECT_EQ(VQUserPrompt().Ask(question), IDOK);
    std::lock_guard guard(lock);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
