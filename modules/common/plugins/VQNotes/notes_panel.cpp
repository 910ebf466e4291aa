// The "Notes" frame of the display panel: its action row (undo, redo, copy,
// paste, remove) with the "Apply to all" switch, bound to CVQManager::Oper.

#include "notes.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(p1, p2, ctx);
}

int32_t PanelHook(void* object, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    if (!widgets || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    return static_cast<CVQManager*>(object)->BuildNotesPanel(reinterpret_cast<IVQWidger*>(widgets),
                                                             ctx);
}

}  // namespace

VQHookProc NotesPanelHook() { return PanelHook; }

int32_t CVQManager::BuildNotesPanel(IVQWidger* widgets, CVQStatus* ctx) {
    const int32_t mk = m_Module.Key();
    CVQPanelWriter p(widgets, ctx, mk, this);
    const CVQVar root = *ctx->m_pCurrVars;
    const CVQVar area = root["Areas"][root["ActArea"].Get(-1)];
    const CVQVar owner = NotesOwner(ctx);
    const int32_t n = owner["Notes"].GetSize();
    const int32_t c = CurrentNote(owner["NotesIndex"], n);
    const uint32_t dis = (static_cast<int32_t>(area["Show"]) == 2 || c < 0) ? VQWF_DISABLED : 0;
    const CVQVar history = History(owner, ctx);
    const int32_t hi = history["Index"], hc = history["Value"].GetSize();
    const CVQVar locals = m_Module.Locals(ctx);

    p.RecordFrame("Notes");
    const CVQVar state = p.WidgetState("Notes");
    const int32_t f = state.SetDefault(0x100400);
    p.Add(VQW_KIND_FRAME, "Notes", &state, (static_cast<uint32_t>(f) & 0x10010400u) | 0x108000u, 1);
    p.Open();
    p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
    p.Close();
    p.Open();
    p.Grid(184, dis, 10);
    struct Action {
        const char* image;
        const char* tip;
        bool enabled;
        int32_t what, arg;
        const char* command;
    };
    const Action actions[] = {
        {"Undo", "Undo notes", hc != 0 && hi != 0, VQI_NOTES_UNDO_REDO, -1,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_UNDO_REDO),GetParam_(-1)"},
        {"Redo", "Redo notes", hc != 0 && hi < hc - 1, VQI_NOTES_UNDO_REDO, 1,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_UNDO_REDO),GetParam_(1)"},
        {"Copy", "Copy notes", n != 0, VQI_NOTES_COPY, 0,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_COPY),GetParam_()"},
        {"Paste", "Paste notes",
         locals["NotesCopy"].Exists() != 0 || locals["NotesSingle"].Exists() != 0,
         VQI_NOTES_PASTE, 0, "&CVQManager::Oper,GetParam_(VQI_NOTES_PASTE),GetParam_()"},
        {"Rem", "Remove notes", n != 0, VQI_NOTES_CLEAR, 0,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_CLEAR),GetParam_()"},
    };
    for (const Action& a : actions) {
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, a.enabled ? 0 : VQWF_DISABLED, 0, 0, a.image, a.tip);
        p.Bind(OperProc, a.what, a.arg, a.command);
    }
    p.Label("Apply to all", dis);
    const CVQVar mode = m_Module.Params(ctx)["Mode"];
    p.Add(VQW_KIND_CHECK, nullptr, &mode, dis, 256);
    p.NoCommand();
    p.Close();
    p.Close();
    return 0;
}
