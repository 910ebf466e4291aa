// What the users module declares on each GUI pass: the top-bar entries, the
// users tab with its list, the log-in dialog and the log-in content.

#include <string>

#include "accounts.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "users.h"

namespace {

constexpr uint32_t kPasswordStyle = 32;
// Indexed by level, so the order is fixed: 0 is the administrator. The combos in BuildUserList
// list the same names in the same order, and their texts must be kept in step.
constexpr const char* kLevelNames[] = {"Administrator", "Expert", "Operator (Full)",
                                       "Operator (Basic)"};

}  // namespace

// The users' panels on the kit's panel writer: the manager's Oper and the
// masked password field.
class CVQUsersDecl : public CVQPanelWriter {
public:
    // The manager becomes the object of the bound commands; ManagerOper casts it back to that
    // type.
    CVQUsersDecl(IVQWidger* widger, CVQStatus* ctx)
        : CVQPanelWriter(widger, ctx, UsersKey(), &Manager()) {}
    // Applies to the widget added next, so it has to be called right before that field's Add.
    void PasswordStyle() { NextOptions(kPasswordStyle); }
    // Bound under the key of its own command text: the operation, then the
    // row ("i") for the row operations, 0 or nothing for the others, so that
    // every button is found by its key (a method's replay, a procedure).
    void Oper(int32_t operation, int32_t row = 0) {
        const char* second = "";
        switch (operation) {
            // The key holds the letter, not the number: Oper(5, 3) gives
            // "&CVQManager::Oper,GetParam_(5),GetParam_(i)", and 3 is passed as the bound row. The
            // remove buttons of all rows thus share one text.
            case 4: case 5: case 6: case 8: second = "i"; break;
            case 7: case 17: case 18: case 24: case 26: second = "0"; break;
            // Operations not named above, such as 1, end in "GetParam_()".
            default: break;
        }
        const std::string command =
            "&CVQManager::Oper,GetParam_(" + std::to_string(operation) + "),GetParam_(" + second + ")";
        Bind(ManagerOper, operation, row, command.c_str());
    }
    static uint32_t Active(bool on) { return on ? 0u : VQWF_DISABLED; }
};

int32_t CVQManager::BuildTopBar(IVQWidger* widger, CVQStatus* ctx) {
    CVQUsersDecl d(widger, ctx);
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 16384, 0, 0, "User", "User login");
    // A command belongs to the widget added just before it, so each Oper must directly follow its
    // Add.
    d.Oper(17, 0);
    d.Open();
    d.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
    d.Open();
    d.Add(VQW_KIND_MENU_ENTRY, "Show user list");
    d.Oper(18, 0);
    d.Add(VQW_KIND_MENU_ENTRY, "Change password");
    d.Oper(24, 0);
    d.Close();
    d.Close();
    return 0;
}

int32_t CVQManager::BuildMainTab(IVQWidger* widger, CVQStatus* ctx) {
    // Shown only after operation 18; operation 26, bound to the Close image below, sets the mode
    // back to 0.
    if (m_nDialogMode != 2) return 0;
    CVQUsersDecl d(widger, ctx);
    d.Identity(65);
    d.Add(VQW_KIND_GRID, "Users", nullptr, 0, 1);
    d.Open();
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 5, 0, 0, "Cut", "Close");
    d.Oper(26, 0);
    d.Identity(68);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    d.Identity(70);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    BuildUserList(d, ctx);
    d.Hooks("UserList");
    d.Close();
    return 0;
}

void CVQManager::BuildUserList(CVQUsersDecl& d, CVQStatus* ctx) {
    const CVQVar locals = users::Locals(ctx);
    // Taken once for the whole list, so all rows are judged by the same user and level.
    const users::CVQRights rights = users::CVQRights::Of(ctx);
    // Disabling is only for display. Oper asks for the rights again when a command arrives.
    auto active = [&](int32_t operation, const CVQVar& account) {
        return CVQUsersDecl::Active(!rights.Refusal(operation, account));
    };
    const CVQVar scroll = (*ctx->m_pCurrVars)["Widgets"][UsersKey()]["ScrollList"];
    d.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 2);
    d.Size(0, 30);  // 30 units high
    d.Open();
    // The panel scrolls its first child: the whole list is one grid, its
    // columns the header's (the account's buttons and name, its level, the
    // level's edit button).
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    d.Open();
    d.Add(VQW_KIND_SMALL_LABEL, "User");
    d.Size(30);
    d.Add(VQW_KIND_SMALL_LABEL, "Level");
    d.Size(19);
    d.Add(VQW_KIND_SMALL_LABEL, "");
    const CVQVar table = users::Table(ctx);
    const int32_t editRow = locals["EditLevel"];
    for (int32_t i = 0, n = table.GetSize(); i < n; ++i) {
        const CVQVar account = table[i];
        // This inner grid packs the two buttons and the name into one cell, so that each account
        // fills exactly the three columns of the header.
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
        d.Open();
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, active(4, account), 0, 0, "Reset",
              "Reset password");
        d.Oper(4, i);
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, active(5, account), 0, 0, "Del", "Remove user");
        d.Oper(5, i);
        d.AddWide(VQW_KIND_FRAMED_LABEL, account["Name"].GetWString().c_str());
        d.Close();
        // At most one row matches, and none while "EditLevel" is -1. That row shows a combo in
        // place of its level text.
        if (i == editRow) {
            const CVQVar level = locals["Level"];
            d.Add(VQW_KIND_COMBO, "Administrator\nExpert\nOperator (Full)\nOperator (Basic)",
                  &level, active(8, account));
            // The row passed here equals "EditLevel", the one Refusal and ChangeLevel go by.
            d.Oper(8, i);
        } else {
            // The mask keeps the index inside the four names even for a stored level out of range:
            // 7 shows the name of level 3.
            d.Add(VQW_KIND_FRAMED_LABEL, kLevelNames[static_cast<int32_t>(account["Level"]) & 3]);
        }
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, active(6, account), 0, 0, "Edit",
              "Edit user level");
        d.Oper(6, i);
    }
    const CVQVar name = locals["Name"];
    // The same node serves the combo of an edited row and the one for a new user, and LoggedIn
    // writes it too. A choice made in one therefore appears in the other.
    const CVQVar level = locals["Level"];
    d.Add(VQW_KIND_EDIT, nullptr, &name, VQW_WIDE_TEXT);
    d.Add(VQW_KIND_COMBO, "Administrator\nExpert\nOperator (Full)\nOperator (Basic)", &level);
    const std::u16string typed = name.GetWString().c_str();
    // Enabled for an administrator once a name is typed that is not built in. A name already in
    // the table is not caught here; CreateUser reports it in a message.
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr,
          CVQUsersDecl::Active(!rights.Refusal(7, CVQVar()) && !typed.empty() &&
                               BuiltInAnswer(typed.c_str(), ctx) == 0),
          0, 0, "adduser", "Create new user");
    d.Oper(7, 0);
    d.Close();
    d.Close();
}

int32_t CVQManager::BuildDialog(IVQWidger* widger, CVQStatus* ctx) {
    if (m_nDialogMode != 1) return 0;
    CVQUsersDecl d(widger, ctx);
    const CVQVar locals = users::Locals(ctx);
    d.Add(VQW_KIND_DIALOG, locals["Caption"].GetString().c_str(), nullptr, VQWF_TOP_LEVEL);
    // Operation 19 may leave the mode at 1, and then the dialog is declared again on the next
    // pass.
    d.Oper(19, 0);
    d.Open();
    BuildLogInContent(d, ctx);
    d.Close();
    return 0;
}

// The same content without a dialog around it, and drawn whatever the mode is.
int32_t CVQManager::BuildSplashLogin(IVQWidger* widger, CVQStatus* ctx) {
    CVQUsersDecl d(widger, ctx);
    BuildLogInContent(d, ctx);
    return 0;
}

// Chooses one of four forms from the log-in and the account's state: forced change, requested
// change, confirmation, or the log-in fields. It keeps no step of its own, so an operation moves
// the user on by changing the shared tree.
void CVQManager::BuildLogInContent(CVQUsersDecl& d, CVQStatus* ctx) {
    const CVQVar locals = users::Locals(ctx);
    const CVQVar newPass = locals["NewPass"];
    const CVQVar confPass = locals["ConfPass"];
    auto passwordFields = [&] {
        d.Add(VQW_KIND_LABEL, "New password");
        d.PasswordStyle();
        d.Add(VQW_KIND_EDIT, nullptr, &newPass, VQW_WIDE_TEXT);
        d.Add(VQW_KIND_LABEL, "Confirm password");
        d.PasswordStyle();
        d.Add(VQW_KIND_EDIT, nullptr, &confPass, VQW_WIDE_TEXT);
    };
    const std::u16string user = locals["LoginUser"].GetWString().c_str();
    const CVQVar account = users::Account(user.c_str(), ctx);
    const bool hasAccount = !user.empty() && account.Exists();
    // Only enables the OK button; SetNewPassword compares the two texts again before it stores
    // anything.
    const bool same = std::u16string(newPass.GetWString().c_str()) ==
                      std::u16string(confPass.GetWString().c_str());
    // -1 matches no case, so without a log-in or without an account the log-in fields are shown.
    // State 0 leads there as well.
    int32_t state = -1;
    if (static_cast<int32_t>(locals["Login"]) >= 1) {
        // Happens once per opened log-in: StartLogin is cleared below, so later passes leave the
        // fields alone.
        if (static_cast<int32_t>(locals["StartLogin"]) == 1) {
            locals["User"] = u"";
            WipeTextNode(locals["Pass"]);
            locals["Pass"] = u"";
            locals["StartLogin"] = 0;
        }
        if (hasAccount) state = account["State"];
    }
    switch (state) {
        // The numbers are the manager's kState values. This form offers no Cancel, because a
        // temporary password has to be replaced.
        case 1:
            // BuildDialog has already read the caption when this runs, so the dialog shows the new
            // one from the next pass on.
            locals["Caption"] = "Change Password";
            d.Add(VQW_KIND_LABEL, "Your password has expired, and must be changed.");
            d.Add(VQW_KIND_LABEL, "Please enter and confirm a new password for your account.");
            passwordFields();
            d.Add(VQW_KIND_BUTTON, "OK", nullptr, CVQUsersDecl::Active(hasAccount && same));
            d.Oper(21, 0);
            return;
        case 2:
            d.Add(VQW_KIND_LABEL, "Please enter and confirm");
            d.Add(VQW_KIND_LABEL, "a new password for your account.");
            passwordFields();
            d.Add(VQW_KIND_BUTTON, "OK", nullptr, CVQUsersDecl::Active(hasAccount && same));
            d.Oper(23, 0);
            d.Add(VQW_KIND_BUTTON, "Cancel");
            // CompleteLogIn accepts this state, so cancelling keeps the old password and finishes
            // the log-in.
            d.Oper(22, 0);
            return;
        case 3:
            d.Add(VQW_KIND_LABEL, "Your password has been changed");
            d.Add(VQW_KIND_BUTTON, "OK");
            d.Oper(25, 0);
            return;
        default:
            break;
    }
    const CVQVar typedUser = locals["User"];
    const CVQVar typedPass = locals["Pass"];
    d.Add(VQW_KIND_LABEL, "User");
    d.Add(VQW_KIND_EDIT, nullptr, &typedUser, VQW_WIDE_TEXT);
    d.Size(15);  // the width of the widget declared last: the field
    d.Add(VQW_KIND_LABEL, "Password");
    d.PasswordStyle();
    d.Add(VQW_KIND_EDIT, nullptr, &typedPass, VQW_WIDE_TEXT);
    // Asked on each pass; while name, password and stored entry stay the same, WouldAccept answers
    // from its memory and does not hash again.
    const bool accept =
        WouldAccept(typedUser.GetWString().c_str(), typedPass.GetWString().c_str(), ctx);
    d.Add(VQW_KIND_BUTTON, "Log in", nullptr, CVQUsersDecl::Active(accept));
    d.Oper(1, 0);
    d.Hooks("ExtraLogin");
}
