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

// A class whose name other modules also use lives in namespace users, so one program
// holding both never mixes them; the module names it unqualified.
namespace users {
class CVQManager {
public:
    // The command of every button; returns 0.
    int32_t Oper(int32_t operation, int32_t row, CVQStatus* ctx);

    int32_t BuildTopBar(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildMainTab(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildDialog(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildSplashLogin(IVQWidger* widger, CVQStatus* ctx);

    // First entry call: working nodes, migration of an old table.
    void Start(CVQStatus* ctx);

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
