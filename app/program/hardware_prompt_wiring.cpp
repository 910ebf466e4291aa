#include "app/program/hardware_prompt_wiring.h"

#include <memory>
#include <vector>

#include "app/core/application_loop.h"
#include "app/core/root.h"
#include "app/program/hardware_prompt.h"
#include "platform/ui/application.h"

namespace {

std::unique_ptr<CQVGuiErrorPrompt>& Prompt() {
    static auto* prompt = new std::unique_ptr<CQVGuiErrorPrompt>;
    return *prompt;
}

// Instrument threads may still hold a prompt after shutdown: it is cancelled
// then and kept to the end of the process.
void Retire() {
    static auto* retired = new std::vector<std::unique_ptr<CQVGuiErrorPrompt>>;
    QVSetErrorPrompt(nullptr);
    Prompt()->Cancel();
    retired->push_back(std::move(Prompt()));
}

void Install(CVQApplication& app) {
    if (kestrola::ui::isHeadless() || Prompt()) return;
    CVQRoot& root = app.Root();
    Prompt() = VQMakeHardwarePrompt(
        {[&root] { return root.Runner().IsGuiThread(); },
         [&app](std::function<void()> task) { app.Loop().PostTask(std::move(task)); },
         [&app] { return app.Loop().QuitRequested(); }});
    QVSetErrorPrompt(Prompt().get());
}

}  // namespace

void VQWireHardwarePrompt(VQApplicationWiring& wiring) {
    // Right after the widget system, before the instruments connect.
    wiring.subsystems.emplace_back("fonts", [](CVQApplication& app, CVQStatus*) { Install(app); });
    auto previous = std::move(wiring.afterShutDown);
    wiring.afterShutDown = [previous](CVQApplication& app, CVQStatus* ctx) {
        if (Prompt()) Retire();
        if (previous) previous(app, ctx);
    };
}
