// The save and open panel of the options bar's drop-downs and the project
// part of the browser's menu, declared through the widget service. Every
// button is followed by its picture row, as the module's menus show them.

#include "save_panel.h"

#include "../file_options.h"
#include "../filer_state.h"
#include "beter_commands.h"
#include "browser_panel.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kSmallMargins = 0x40000000;
// The active-data state word: the active data has one dimension.
constexpr int32_t kSingleSpectrum = 0x10;
constexpr int32_t kDataActive = 0x2;

int32_t StateWord(CVQStatus* ctx) {
    return ctx && ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0;
}

struct Button {
    const char* text;
    const char* binding;
    VQCommandProc method;
    int32_t p1;
    int32_t p2;
    uint32_t row;
    const char* image;
    bool boundImage;  // the picture runs the button's command too (with option word 14)
};

// A button, then its row: the picture and a gap in a small-margin line, and the text.
void Declare(IVQWidger* w, const Button& b, uint32_t flags) {
    CVQPanelWriter p(w, nullptr, Filer().ModuleKey());
    p.Add(VQW_KIND_MENU_ENTRY, b.text, nullptr, flags, 0, 0, nullptr, nullptr);
    p.BindTo(nullptr, b.method, b.p1, b.p2, b.binding);
    p.Open();
    p.Identity(b.row);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, kSmallMargins | 2, 100, 0, nullptr, nullptr);
    p.Open();
    if (b.boundImage) p.Property(VQWP_NEXT_OPTIONS, 14, 0);
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, b.image, nullptr);
    if (b.boundImage) p.BindTo(nullptr, b.method, b.p1, b.p2, b.binding);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
    p.Close();
    p.Add(VQW_KIND_LABEL, b.text, nullptr, 0x10000, 0, 0, nullptr, nullptr);
    p.Close();
}

void DeclareSaveGroup(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    int32_t answer = 0;
    Filer().Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_BATCH_EXPORT, 0, &answer, nullptr,
                             nullptr, nullptr);
    vqfiler::DeclareBatchGroup(w, 0, 0, ctx);
    Declare(w,
            {"Save to group file", "&CVQBeter::SaveAll,GetParam_(),GetParam_()", BeterSaveAll, 0,
             0, 907, "SaveAll", true},
            0);
    Declare(w,
            {"Save all files", "&CVQBeter::SaveArea,GetParam_(),GetParam_()", BeterSaveArea, 0, 0,
             912, nullptr, false},
            0);
    Declare(w,
            {"Split array", "&CVQBeter::Split,GetParam_(),GetParam_()", BeterSplit, 0, 0, 914,
             nullptr, false},
            (StateWord(ctx) & kSingleSpectrum) ? VQWF_DISABLED : 0);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1, 0, nullptr, nullptr);
    Declare(w,
            {"Save as file list ", "&CVQBeter::Oper,GetParam_(VQI_COMMAND_SAVE_LIST),GetParam_(1)",
             BeterOper, VQI_COMMAND_SAVE_LIST, 1, 917, nullptr, false},
            static_cast<uint32_t>(answer));
    Filer().Root()->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>("FileSave"), nullptr,
                             nullptr, nullptr);
}

}  // namespace

void DeclareSaveOpenPanel(IVQWidger* w, int32_t flags, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return;
    if (flags & 2) DeclareSaveGroup(w, ctx);
    if (flags & 1) vqfiler::DeclareOpenGroup(w, flags, ctx);
}

void DeclareProjectPanel(IVQWidger* w, bool* goOn, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return;
    const bool items = !vqfiler::ModuleBrowser().Tree().IsEmpty();
    if (!items && goOn) *goOn = false;
    if (Filer().Root()->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) <= 0)
        return;
    const int32_t mode = ModuleParams(ctx)["TreeMode"];
    if (mode == 2) {
        Declare(w,
                {"Add file", "&CVQBeter::Oper,GetParam_(VQI_COMMAND_NEW_FILE),GetParam_()",
                 BeterOper, VQI_COMMAND_NEW_FILE, 0, 963, nullptr, false},
                (StateWord(ctx) & kDataActive) ? 0 : VQWF_DISABLED);
        if (items) {
            Declare(w,
                    {"Remove line", "&CVQBeter::Oper,GetParam_(VQI_COMMAND_DEL_FILE),GetParam_()",
                     BeterOper, VQI_COMMAND_DEL_FILE, 0, 966, nullptr, false},
                    0);
            p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1, 0, nullptr, nullptr);
        }
    } else if (mode == 0 && !items) {
        Declare(w,
                {"New folder", "&CVQBeter::Oper,GetParam_(VQI_COMMAND_NEW),GetParam_()", BeterOper,
                 VQI_COMMAND_NEW, 0, 977, "New", true},
                0);
    }
}
