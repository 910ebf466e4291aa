// The protected-mode settings panel: its user-accounts section, with the
// account commands.

#include <algorithm>
#include <vector>

#include "platform/os/text.h"
#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr const char* kChoices =
    "Administrator(security)\nAdministrator(configuration)\nExpert\nOperator (full)\nOperator "
    "(basic)";

int32_t OperCommand(void* object, int32_t operation, int32_t account, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(operation, account, ctx);
}

int32_t LoadSaveCommand(void* object, int32_t save, int32_t source, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->LoadSave(save, source, ctx);
}

}  // namespace

int32_t CVQManager::BuildAccountsPanel(IVQWidger* widger, CVQStatus* ctx) {
    auto add = [&](int32_t kind, const char* text, const CVQVar* node = nullptr, uint32_t flags = 0,
                   int32_t a = 0, const char* image = nullptr, const char* tip = nullptr) {
        widger->AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, 0, image, tip);
    };
    auto oper = [&](int32_t operation, int32_t account) {
        widger->SetCommand(this, OperCommand, operation, account,
                           static_cast<int32_t>(GetHash("&CVQManager::Oper") + static_cast<uint32_t>(ProtectorKey())));
    };
    const CVQVar settings = Settings(ctx);
    settings["UserMode"].SetDefault(0x21);
    const int32_t userMode = settings["UserMode"];
    const bool app = (userMode & 0x11) == 0x11;
    add(VQW_KIND_FRAME, "User accounts");
    add(VQW_KIND_OPEN_GROUP, nullptr);
    // Six columns: enabled, name, level, remove, reset, spare.
    add(VQW_KIND_GRID, nullptr, nullptr, 3, 6);
    add(VQW_KIND_OPEN_GROUP, nullptr);
    const CVQVar list = AccountList(ctx);
    add(VQW_KIND_SMALL_LABEL, "");
    add(VQW_KIND_SMALL_LABEL, app ? "Application username" : "Windows username");
    add(VQW_KIND_SMALL_LABEL, "User level");
    for (int i = 0; i < 3; ++i) add(VQW_KIND_SMALL_LABEL, "");
    // Rows in ascending order of their names, letter case ignored.
    std::vector<std::pair<std::u16string, int32_t>> rows;
    for (int32_t i = 0, n = list.GetSize(); i < n; ++i) {
        std::u16string name = list[i]["Name"].GetWString().c_str();
        for (char16_t& ch : name)
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
        rows.emplace_back(name, list[i].GetID());
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [sortName, key] : rows) {
        const CVQVar account = list[key];
        const bool own = key == m_nCurrentUserKey && (app ? !m_bNoUserLoggedIn : m_bNoUserLoggedIn);
        const bool disabled = (static_cast<int32_t>(account["Mode"]) & 1) != 0;
        const CVQVar mode = account["Mode"];
        add(VQW_KIND_CHECK, nullptr, &mode, own ? VQWF_DISABLED : 0, 1, nullptr, "Disable user");
        oper(3, key);
        const CVQVar name = account["Name"];
        widger->AddWidget(VQW_KIND_EDIT, nullptr, const_cast<CVQVar*>(&name),
                          VQW_WIDE_TEXT | VQWF_NATURAL_HEIGHT | VQWF_STRETCH_X | VQWF_DISABLED,
                          VQ_WTEXT, 0, nullptr, nullptr);
        const int32_t level = account["Level"];
        const int32_t choice =
            level == 0 && (static_cast<int32_t>(account["Mode"]) & 2) ? 0 : level + 1;
        const char* names[] = {"Administrator(security)", "Administrator(configuration)", "Expert",
                               "Operator (full)", "Operator (basic)"};
        add(VQW_KIND_FRAMED_LABEL, names[std::clamp(choice, 0, 4)]);
        add(VQW_KIND_IMAGE, nullptr, nullptr, (own || disabled) ? VQWF_DISABLED : 0, 0, "Cut",
            "Remove user");
        oper(0, key);
        if (app) {
            add(VQW_KIND_IMAGE, nullptr, nullptr, disabled ? VQWF_DISABLED : 0, 0, "Init",
                "Reset user password");
            oper(2, key);
        } else {
            add(VQW_KIND_SMALL_LABEL, "");
        }
        add(VQW_KIND_SMALL_LABEL, "");
    }
    const CVQVar newName = Locals(ctx)["Name"];
    const CVQVar newLevel = Locals(ctx)["Level"];
    newLevel.SetDefault(4);
    add(VQW_KIND_SMALL_LABEL, "");
    widger->AddWidget(VQW_KIND_EDIT, nullptr, const_cast<CVQVar*>(&newName),
                      VQW_WIDE_TEXT | VQWF_NATURAL_HEIGHT | VQWF_STRETCH_X, VQ_WTEXT, 0, nullptr,
                      nullptr);
    add(VQW_KIND_COMBO, kChoices, &newLevel, list.GetSize() == 0 ? VQWF_DISABLED : 0);
    const std::u16string typed = newName.GetWString().c_str();
    add(VQW_KIND_IMAGE, nullptr, nullptr, typed.empty() || typed[0] == u' ' ? VQWF_DISABLED : 0, 0,
        "Add", "Add user");
    oper(1, 0);
    add(VQW_KIND_SMALL_LABEL, "");
    add(VQW_KIND_SMALL_LABEL, "");
    add(VQW_KIND_CLOSE_GROUP, nullptr);
    add(VQW_KIND_CLOSE_GROUP, nullptr);
    add(VQW_KIND_FRAME, "Configuration");
    add(VQW_KIND_OPEN_GROUP, nullptr);
    add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    add(VQW_KIND_OPEN_GROUP, nullptr);
    for (int32_t source : {1, 2}) {
        add(VQW_KIND_BUTTON,
            source == 1 ? "Default - full protection" : "Default - full functionality");
        widger->SetCommand(this, LoadSaveCommand, 0, source,
                           static_cast<int32_t>(GetHash("&CVQManager::LoadSave") + static_cast<uint32_t>(ProtectorKey())));
    }
    add(VQW_KIND_CLOSE_GROUP, nullptr);
    return 0;
}
