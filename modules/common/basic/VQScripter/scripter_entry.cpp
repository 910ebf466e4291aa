// VQScript: the script module. Its entry point starts the module, registers
// its hooks and serves "StartScriptFromFile" and "Close".

#include <cstdint>
#include <filesystem>

#include "platform/com/process_services.h"
#include "script_file.h"
#include "scripter.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

namespace {

// The hooks here share one shape: the registration hands over the CVQScripter as an untyped
// object, and each hook casts it back and forwards to one method, whose result it returns
// unchanged. The cast is unchecked, so the object registered must be exactly a CVQScripter
// pointer.
int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->OnIdle(ctx);
}

// The widger travels as an integer argument and is turned back into a pointer here; the second
// argument is unused.
int32_t ScriptPanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->BuildScriptPanel(reinterpret_cast<IVQWidger*>(widger),
                                                               ctx);
}

int32_t EditorPanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->BuildEditorPanel(reinterpret_cast<IVQWidger*>(widger),
                                                               ctx);
}

int32_t ShortcutBarHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->BuildShortcutBar(reinterpret_cast<IVQWidger*>(widger),
                                                               ctx);
}

int32_t DialogHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->OnDialog(reinterpret_cast<IVQWidger*>(widger), ctx);
}

// Unlike the panel hooks, both arguments are plain numbers here, cut to 32 bits on the way.
int32_t TriggerHook(void* object, intptr_t event, intptr_t extra, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->OnAcqTrigger(static_cast<int32_t>(event),
                                                           static_cast<int32_t>(extra), ctx);
}

// The result is 0 whether or not a script ran, so a caller cannot learn from it that the path
// named no file.
int32_t StartScriptFromFile(CVQParList* params, CVQStatus* ctx) {
    const auto* text = static_cast<const char*>(Pointer(params, "ScriptPath"));
    return RunScriptFile(text, &Scripter(), ctx);
}

// Also drops the state the controls share: a script run after this still works but starts with an
// empty AddID list.
int32_t CloseModule(CVQParList*, CVQStatus* ctx) {
    Scripter().Close(ctx);
    return 0;
}

// Built on the first call and then reused, so later commands only look up their name.
const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"StartScriptFromFile", StartScriptFromFile},
                                       {"Close", CloseModule}};
    return table;
}

// Takes the root and key from the scripter, so Start must have run before.
void RegisterHooks(CVQScripter& scripter, CVQStatus* ctx) {
    IVQRoot* root = scripter.Root();
    // The hooks get the key's address, not its value, so it must point into the scripter's own
    // state and not at a local copy.
    const int32_t* key = scripter.ModuleKeyWord();
    VQRegisterHook(root, "Script", EditorPanelHook, &scripter, 0, 1, key, ctx);
    VQRegisterHook(root, "RightTreat", ScriptPanelHook, &scripter, 0, 1, key, ctx);
    VQRegisterHook(root, "CustomTopbar", ShortcutBarHook, &scripter, 0, 1, key, ctx);
    VQRegisterHook(root, "Idle", IdleHook, &scripter, 0, 2, key, ctx);
    VQRegisterHook(root, "AcqTrigger", TriggerHook, &scripter, 0, 3, key, ctx);
    VQRegisterHook(root, "Dialog", DialogHook, &scripter, 0, 1, key, ctx);
}

}  // namespace

// The program's object layer serves this module too: one class registry and
// one list of vouched addresses, so the control it creates can check the
// root and contexts this module hands it.
extern "C" __attribute__((visibility("default"))) void KestrolaComAttach(
    kestrola::com::ProcessServices* host) {
    kestrola::com::attachProcessServices(host);
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQScripter& scripter = Scripter();
    // The first call only sets the module up and returns 0; it runs no command. Later calls skip
    // this block, so the hooks are not registered again.
    if (scripter.Module().IsFirstCall(key, params)) {
        scripter.Start(root, key, ctx);
        RegisterHooks(scripter, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
