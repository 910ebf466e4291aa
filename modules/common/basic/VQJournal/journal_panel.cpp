// The "Journal" frame of the information panel: the journal folder with a
// folder dialog and "Restore default", the page opened in the browser, and
// the switch for acquired data.

#include "journal.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQJournaler*>(object)->Oper(p1, p2, ctx);
}

}  // namespace

int32_t CVQJournaler::BuildJournalPanel(IVQWidger* widgets, CVQStatus* ctx) {
    if (!ctx->m_pCurrVars) return 0;
    const int32_t mk = m_Module.Key();
    CVQPanelWriter p(widgets, ctx, mk, this);
    p.Property(VQWP_CURRENT_FRAME, static_cast<int32_t>(GetHash("Journal")));
    // The section header every panel opens with, its state in
    // "Widgets"/<module>/"Journal" (folded at first); the frame takes over
    // only the folded and hidden bits of that state.
    p.Section("Journal", "Journal", 0x400, 2, true, CVQPanelWriter::SkinMode(ctx), 115, 0, 0x10400);
    p.Add(VQW_KIND_LINK, "Data folder");
    p.NoCommand();
    // The pop-up is the link's child: a click on "Data folder" opens it.
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    p.Add(VQW_KIND_MENU_ENTRY, "Restore default");
    p.Bind(OperProc, VQI_COMMAND_SET_DEFAULT, 0,
           "&CVQJournaler::Oper,GetParam_(VQI_COMMAND_SET_DEFAULT),GetParam_()");
    p.Close();
    p.Close();
    p.Grid(31, 1u | 0x40000000u, 100);
    const CVQVar folder = Params(ctx)["Folder"];
    folder.SetDefault(u"My Journal");
    p.Add(VQW_KIND_EDIT, nullptr, &folder, 0x8000001, 8);
    p.NoCommand();
    p.Add(VQW_KIND_BUTTON, "...");
    p.Bind(OperProc, VQI_COMMAND_GET_FOLDER, 0,
           "&CVQJournaler::Oper,GetParam_(VQI_COMMAND_GET_FOLDER),GetParam_()");
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Open", "Open journal in browser");
    p.Bind(OperProc, VQI_COMMAND_OPEN, 0,
           "&CVQJournaler::Oper,GetParam_(VQI_COMMAND_OPEN),GetParam_()");
    p.Close();
    p.Label("");
    const CVQVar mode = Params(ctx)["Mode"];
    p.Add(VQW_KIND_CHECK, "Use for acquired data", &mode, 0, 1);
    p.NoCommand();
    p.Close();
    return 0;
}
