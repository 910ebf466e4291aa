// VQNotes's entry point: the first call keeps the root and registers the
// painter, the notes tool and the panel; the module answers no command.

#include "notes.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

VQHookProc NotesPaintHook();
VQHookProc NotesPanelHook();
VQHookProc NotesMouseHook();
VQHookProc NotesToolHook();

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQManager& manager = NotesManager();
    if (!manager.Module().IsFirstCall(key, params)) return E_NOTIMPL;
    manager.Module().Start(root, key, ctx);
    VQRegisterHook(root, "Paint", NotesPaintHook(), &manager, 0, VQH_PAINT,
                   manager.Module().KeyAddress(), ctx);
    VQRegisterHook(root, "MouseTool", NotesToolHook(), &manager, 0, VQH_BUILDER,
                   manager.Module().KeyAddress(), ctx);
    VQRegisterHook(root, "Mouse", NotesMouseHook(), &manager, static_cast<int32_t>(GetHash("Notes")),
                   VQH_PAINT, manager.Module().KeyAddress(), ctx);
    VQRegisterHook(root, "RightDisplay", NotesPanelHook(), &manager, 0, VQH_BUILDER,
                   manager.Module().KeyAddress(), ctx);
    return 0;
}
