// The two small widgets the module adds to the main window: the signature
// state of the current data with the lock button, and the print-mode menu.

#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr int32_t kLockOperation = 2;  // VQI_CFR_OPER_LOCK
constexpr int32_t kTreeOption = 1;
constexpr int32_t kModeMarkRows = 10;  // identities of the print-mode entries' faces

int32_t SecurityCommand(void* object, int32_t mode, int32_t argument, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Security(mode, argument, ctx);
}

}  // namespace

int32_t CVQManager::SignatureState(CVQStatus* ctx) const {
    const CVQVar data = *ctx->m_pCurrVars;
    const CVQVar item = data["Datas"][ActiveDataId(ctx)];
    const CVQVar sign = item["Sign"];
    if (static_cast<int32_t>(sign["Level"]) == 0) return 1;
    const int32_t table = sign["Table"];
    if (table == -1 || item["Tables"]["History"].GetSize() != table ||
        data["BackUp"][item.GetID()].Exists()) {
        // Once modified the data stays "modified", even if its history is cut back.
        if (table != -1) sign["Table"].Exchange(-1, kTreeOption);
        return 2;
    }
    return 0;
}

int32_t CVQManager::BuildStatusBar(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    const CVQVar settings = Settings(ctx);
    if (static_cast<int32_t>(settings["SignMode"]) & 1) {
        static constexpr const char* kBitmaps[] = {"Sign", "NoSign", "ModiSign"};
        static constexpr const char* kTips[] = {"Data is signed", "Data is not signed",
                                                "Data is signed and modified"};
        const int32_t state = SignatureState(ctx);
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, kBitmaps[state], kTips[state]);
    }
    const int32_t policies = settings["Options"][0][0];
    if (!m_bNoUserLoggedIn && (policies & 0x800)) {
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, m_bVerificationPending ? "LockR" : "Lock",
              "Lock application session");
        p.BindTo(this, SecurityCommand, kLockOperation, 0,
                 ProtectorCommand("Security", "VQI_CFR_OPER_LOCK", "").c_str());
    }
    return 0;
}

int32_t CVQManager::BuildModeMenu(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    const CVQVar mode = Settings(ctx)["PrintMode"];
    // Entries of the drop-down the hook is called in, each in the menu's
    // entry form: a radio entry whose face is its radio mark and caption.
    int32_t value = 0;
    for (const char* text : {"Normal mode", "Safeplex mode"}) {
        p.NextFlags(0x400000);
        p.Add(VQW_KIND_RADIO_ENTRY, text, &mode, 0, -1, value);
        p.NoCommand();
        p.OpenMarkRow(kModeMarkRows + value, VQW_KIND_RADIO, &mode, 0, -1, value, [&] { p.NoCommand(); });
        p.Label(text, 0x10000);
        p.Close();
        p.Close();
        ++value;
    }
    return 0;
}
