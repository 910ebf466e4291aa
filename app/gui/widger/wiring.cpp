#include "app/gui/widger/wiring.h"

#include <memory>

#include "app/core/instrument/motor_moves.h"
#include "app/core/messages/message_service.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/script_host/script_host.h"
#include "app/gui/translation/translation_calls.h"
#include "app/gui/widger/help/closing_splash.h"
#include "app/gui/widger/loop.h"
#include "app/gui/widger/widger.h"
#include "app/gui/widger/widget_services.h"
#include "platform/ui/window.h"

namespace {

struct WidgetSystem {
    std::unique_ptr<CVQWidger> widger;
    std::unique_ptr<CVQGuiPrompt> prompt;
    std::unique_ptr<CVQClosingSplash> splash;
    bool splashShown = false;  // during the last shutdown
    CVQApplication* app = nullptr;
};

// Not destroyed by exit(): when the process ends without its shutdown (Qt
// ends it on a lost display connection) there is no window left to close.
WidgetSystem& System() {
    static WidgetSystem* const system = new WidgetSystem;
    return *system;
}

VQPassLinks PassLinks(CVQApplication& app, const VQWidgetSystemLinks& links) {
    VQPassLinks pass;
    pass.onQuit = [&app] { app.Loop().Quit(); };
    pass.idleWork = [&app](CVQStatus* ctx) { app.Idle().OnIdle(ctx); };
    if (links.scripter) {
        pass.scriptRequestBuild = [&app, links](CVQStatus* ctx) {
            if (CVQScripter* scripter = links.scripter(app)) scripter->RequestBuild(ctx);
        };
        pass.scriptSwapBuffers = [&app, links](int32_t step) {
            if (CVQScripter* scripter = links.scripter(app)) scripter->SwapBuffers(step);
        };
    }
    if (links.tidy)
        pass.tidy = [&app, links](int32_t mode, CVQStatus* ctx) { links.tidy(app, mode, ctx); };
    return pass;
}

// A quit that did not close the main window (a signal, a script) keeps its
// placement too, before the settings are written.
void KeepMainPlacement() {
    CVQWidger* widger = System().widger.get();
    if (widger && widger->Count() > 0 && widger->Wid(0).m_hWnd)
        widger->SaveMainPlacement(widger->Wid(0).m_hWnd, true, widger->Context(0));
}

void InstallPrompt(WidgetSystem& system, CVQApplication& app) {
    CVQRoot& root = app.Root();
    system.prompt = std::make_unique<CVQGuiPrompt>(
        [&root] { return root.Runner().IsGuiThread(); },
        [&app](std::function<void()> task) { app.Loop().PostTask(std::move(task)); },
        [] {
            CVQWidger* widger = VQWidger();
            return widger ? widger->Wid(0).m_hWnd : HWND(0);
        },
        [&app] { return app.Loop().QuitRequested(); });
    VQSetUserPrompt(system.prompt.get());
}

void MakeWidgetSystem(CVQApplication& app, CVQStatus* context0, const VQWidgetSystemLinks& links) {
    WidgetSystem& system = System();
    if (system.widger) {
        if (system.app == &app) return;
        VQEndWidgetSystem();  // left by an application that did not shut down
    }
    system.app = &app;
    system.widger = std::make_unique<CVQWidger>(app.Root(), app.Contexts());
    CVQWidger& widger = *system.widger;
    widger.SetStartFlags(app.StartFlags());
    widger.Pass().SetLinks(PassLinks(app, links));
    widger.RegisterWindowClasses();
    widger.Input().InstallInputFilter();
    widger.RegisterCalls();
    VQRegisterTranslationCalls(app.Root(), widger.Translator());
    widger.Runner().RegisterCalls(app.Root());
    InstallPrompt(system, app);
    widger.Input().SetMessageBoxProbe([&root = app.Root()] {
        auto* messages = dynamic_cast<CVQMessageService*>(root.Services().pMessages);
        return messages && messages->Requests().IsPending();
    });
    widger.SetupFonts(2, context0);
}

// The script host declares its entries with the frame composite's flags.
void LendToScriptHost(CVQApplication& app, const VQWidgetSystemLinks& links) {
    CVQWidger* widger = VQWidgetSystem();
    CVQScripter* scripter = links.scripter ? links.scripter(app) : nullptr;
    if (!widger || !scripter) return;
    VQScriptWidgetHooks hooks;
    hooks.displayFlags = [widger] { return widger->Build().DisplayFlags() & 3u; };
    hooks.setFrameKey = [widger](int32_t key) { widger->Build().SetFrameKey(key); };
    hooks.pScriptBitmaps = &widger->Declarations().ScriptBitmaps();
    scripter->SetWidgetHooks(std::move(hooks));
    widger->Declarations().SetScriptMenuHook(
        [scripter](IVQWidger* target, int32_t key, int32_t position, CVQStatus* ctx) {
            scripter->OnMenuHook(target, key, position, ctx);
        });
}

// The splash speaks the interface's language in its font, while the widget
// system still exists; without one it still shows, in the default font.
void StartClosingSplash(CVQApplication& app) {
    WidgetSystem& system = System();
    CVQClosingSplash::Hooks hooks;
    hooks.translate = [](const char* text) -> std::u16string {
        CVQWidger* widger = VQWidgetSystem();
        if (!widger) return {};
        char16_t buffer[256];
        const char16_t* shown = widger->Translator().Translate(text, buffer, 256);
        return shown ? std::u16string(shown) : std::u16string();
    };
    hooks.font = [] {
        CVQWidger* widger = VQWidgetSystem();
        return widger ? widger->Build().Font(0) : HFONT(0);
    };
    system.splashShown = false;
    system.splash = std::make_unique<CVQClosingSplash>(std::move(hooks));
    system.splash->Start((app.Root().Runner().m_AppFlags & VQAF_EMBEDDED) != 0);
}

void StopClosingSplash() {
    if (System().splash) System().splash->Stop();
    System().splash.reset();
}

}  // namespace

void VQWireWidgetSystem(VQApplicationWiring& wiring, VQWidgetSystemLinks links) {
    wiring.makeLoop = [] { return std::make_unique<CVQWidgerLoop>(); };
    wiring.subsystems.emplace_back("version view", [](CVQApplication& app, CVQStatus* context0) {
        std::u16string folder = app.Root().Runner().m_ProgramFolder;
        if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
        // Settings stored by an older version: the module folders drop what it kept.
        app.Root().Runner().m_Folders.SetFormerVersion(CVQHelp::ShowVersion(folder, context0));
    });
    wiring.subsystems.emplace_back("fonts", [links](CVQApplication& app, CVQStatus* context0) {
        MakeWidgetSystem(app, context0, links);
        CVQMotors::SetRunningCommands([](int32_t delta) {
            if (CVQWidger* widger = VQWidgetSystem()) widger->Runner().AddRunning(delta);
        });
    });
    wiring.subsystems.emplace_back("script host", [links](CVQApplication& app, CVQStatus*) {
        LendToScriptHost(app, links);
        // The last set-up step: from here on modules see a started program.
        if (CVQWidger* widger = VQWidgetSystem()) widger->Pass().MarkStarted();
    });
    wiring.updatePass = [](CVQApplication& app) {
        CVQWidger* widger = VQWidgetSystem();
        if (!widger) {
            app.Idle().OnIdle(app.GuiContext());
            return;
        }
        widger->UpdateRunInfo(app.GuiContext());
        widger->Update();
    };
    // Others may have joined these steps already (the automation control does).
    auto closing = wiring.closingSplash;
    wiring.closingSplash = [closing](CVQApplication& app, CVQStatus* ctx) {
        if (closing) closing(app, ctx);
        KeepMainPlacement();
        StartClosingSplash(app);
    };
    auto tick = wiring.shutdownTick;
    wiring.shutdownTick = [tick](CVQApplication& app) {
        if (tick) tick(app);
        if (CVQClosingSplash* splash = System().splash.get()) {
            splash->Tick();
            if (splash->TimesShown() > 0) System().splashShown = true;
        }
    };
    wiring.afterShutDown = [](CVQApplication& app, CVQStatus*) {
        StopClosingSplash();
        if (System().app == &app) VQEndWidgetSystem();
    };
}

bool VQClosingSplashWasShown() {
    return System().splashShown;
}

CVQWidger* VQWidgetSystem() {
    return System().widger.get();
}

void VQEndWidgetSystem() {
    WidgetSystem& system = System();
    if (!system.widger) return;
    VQSetUserPrompt(nullptr);
    CVQWidger& widger = *system.widger;
    widger.Pass().UninstallServices();
    const HWND main = widger.Wid(0).m_hWnd;
    if (main && kestrola::ui::IsWindow(main)) kestrola::ui::DestroyWindow(main);
    widger.Wid(0).m_hWnd = 0;
    // These two calls hold parts of the widget system itself.
    CVQRoot& root = widger.Root();
    root.Calls().Register(VQR_TRANSLATE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_IS_CALL_THREAD, VQCallLock::Unlocked, {});
    StopClosingSplash();
    system.widger.reset();
    system.prompt.reset();
    system.app = nullptr;
}
