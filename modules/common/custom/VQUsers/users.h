#pragma once
// The users module: accounts with four levels under "Setup" / "Users" /
// "Table", log-in at start and on demand, password changes, temporary
// passwords and the administrator's user list.

#include <array>
#include <cstdint>
#include <string>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

IVQRoot* UsersRoot();
int32_t UsersKey();

// The root's check of a name (and password) against the main program's
// built-in accounts: 1 super user, 2 service name, 0 none.
int32_t BuiltInAnswer(const char16_t* name, CVQStatus* ctx);

class CVQUsersDecl;  // the panels' declarer (users_panels.cpp)

namespace users {
// Who may manage accounts: the logged-in account when its level is 0, or a
// built-in account of the main program; no administrator removes or changes
// the level of the account in use. The user list greys its buttons and Oper
// refuses by this same answer.
struct CVQRights {
    bool admin = false;
    bool hasOwn = false;  // the logged-in user has a row of the table
    uint32_t ownKey = 0;  // that row's key

    static CVQRights Of(CVQStatus* ctx);
    // Empty when the account operation (4 reset, 5 remove, 6 edit level,
    // 7 create, 8 change level) may run on `account` (its row; none for 7);
    // otherwise the text of the refusal. Other operations need no right.
    const char* Refusal(int32_t operation, const CVQVar& account) const;
};
}  // namespace users

// A class whose name other modules also use lives in namespace users, so one program
// holding both never mixes them; the module names it unqualified.
namespace users {
class CVQManager {
public:
    // The command of every button; returns 0, or E_ACCESSDENIED (with a
    // message, nothing changed) for an account operation the logged-in user
    // has no right to.
    int32_t Oper(int32_t operation, int32_t row, CVQStatus* ctx);

    int32_t BuildTopBar(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildMainTab(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildDialog(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildSplashLogin(IVQWidger* widger, CVQStatus* ctx);

    // First entry call: working nodes, migration of an old table.
    void Start(CVQStatus* ctx);

    // The refusal text for an account operation on `row`; empty when allowed.
    const char* Refusal(int32_t operation, int32_t row, CVQStatus* ctx);

    // Whether the typed name and password would log in (the "Log in" button).
    bool WouldAccept(const char16_t* name, const char16_t* typed, CVQStatus* ctx);

    int32_t m_nDialogMode = 0;  // 0 none, 1 log-in dialog, 2 user list

private:
    void LogIn(CVQStatus* ctx);
    void ResetPassword(int32_t row, CVQStatus* ctx);
    void RemoveUser(int32_t row, CVQStatus* ctx);
    void CreateUser(CVQStatus* ctx);
    void ChangeLevel(CVQStatus* ctx);
    void SetNewPassword(CVQStatus* ctx);
    void CompleteLogIn(CVQStatus* ctx);
    void AskForChange(CVQStatus* ctx);
    void LoggedIn(const CVQVar& account, const char16_t* name, int32_t level, CVQStatus* ctx);
    void BuildLogInContent(class CVQUsersDecl& d, CVQStatus* ctx);
    void BuildUserList(class CVQUsersDecl& d, CVQStatus* ctx);

    // The last answer of WouldAccept, keyed by a keyed digest of what was
    // asked, so a GUI pass does not hash the typed text again.
    std::array<unsigned char, 32> m_LastAsked{};
    bool m_bLastAnswer = false;
    bool m_bAsked = false;
};
}  // namespace users
using users::CVQManager;

CVQManager& Manager();
int32_t ManagerOper(void* object, int32_t operation, int32_t row, CVQStatus* ctx);
