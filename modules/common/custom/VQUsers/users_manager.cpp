// The operations behind the users module's buttons.

#include <sodium.h>

#include <string>

#include "accounts.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "users.h"

namespace {

// The one answer that lets a deletion, creation or level change go ahead; a box closed in another
// way counts as no.
constexpr int32_t kIdYes = 6;
constexpr uint32_t kBoxOk = 0;
constexpr uint32_t kBoxYesNo = 4;

// The life of a password, kept in the account's "State". CreateUser and ResetPassword set
// temporary, AskForChange sets asked, SetNewPassword turns either into changed, and CompleteLogIn
// returns it to normal. CVQManager::BuildLogInContent switches on the same values as plain
// numbers, so both places must change together.
enum : int32_t { kStateNormal = 0, kStateTemporary = 1, kStateAsked = 2, kStateChanged = 3 };

using users::Locals;

std::u16string Wide(const char* text) {
    return kestrola::os::cp1252ToUtf16(text);
}

// The text in the current language (at most 64 characters), the English text without one.
std::u16string Tr(const char* english, CVQStatus* ctx) {
    // Zeroed so that a root which writes nothing leaves an empty text, which selects the English
    // one below.
    char16_t buffer[64] = {};
    UsersRoot()->RootCall(VQR_TRANSLATE, ctx, 64, 0, const_cast<char*>(english), buffer, nullptr,
                          nullptr);
    return buffer[0] ? std::u16string(buffer) : Wide(english);
}

// `flags` adds VQB_SECRET for a text that holds a password.
int32_t Ask(const std::u16string& text, const std::u16string& title, uint32_t type, CVQStatus* ctx,
            uint32_t flags = 0) {
    // Text and title are UTF-16, so VQB_WIDE is added here for all callers and they pass only
    // extra flags.
    return UsersRoot()->ShowMessage(text.c_str(), ctx, title.c_str(), type, 0, 0, VQB_WIDE | flags,
                                    0);
}

// Account changes and built-in log-ins go to the audit trail when one listens.
void Audit(const char* title, const std::u16string& detail, const char* state, CVQStatus* ctx) {
    // Title and state travel as narrow text, the detail as UTF-16. The casts are there because
    // RootCall takes pointers to non-const.
    UsersRoot()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_AUDIT, 0, nullptr,
                          const_cast<char*>(title), const_cast<char16_t*>(detail.c_str()),
                          const_cast<char*>(state));
}

// Without a random source no account gets a password anyone could guess.
void NoTemporaryPassword(CVQStatus* ctx) {
    Ask(u"No temporary password can be made: the system's random source fails.",
        Tr("User accounts", ctx), kBoxOk, ctx);
}

// A translated text is no format: the name takes its first "%s" and every
// other sign stays as written, so a translation cannot read past the name.
std::u16string FillName(std::u16string text, const std::u16string& name) {
    // "level for <%s>?" with the name Ann gives "level for <Ann>?". Only one replacement is made,
    // so a name that itself contains "%s" is not expanded again, and a translation without "%s"
    // comes back unchanged.
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
    return text;
}

// Returns a copy of the node's text. LogIn depends on this: it wipes the node and goes on working
// with the copy.
std::u16string Text(const CVQVar& node) {
    return node.GetWString().c_str();
}

// The root's log-in mode: name (narrow) and level of the user now logged in;
// a built-in account hands its secret on, which the main program verifies again.
int32_t RootLogIn(const std::u16string& name, int32_t level, CVQStatus* ctx,
                  const std::u16string* secret = nullptr) {
    // The name goes out in code page 1252 but the secret in UTF-8, so a password keeps characters
    // that the code page lacks.
    const std::string narrow = kestrola::os::utf16ToCp1252(name);
    std::string plain = secret ? kestrola::os::utf16ToUtf8(*secret) : std::string();
    // The 0 after the level makes this a log-in; BuiltInAnswer passes 1 there and only asks. LogIn
    // reads a result of 0 as granted.
    const int32_t r =
        UsersRoot()->RootCall(VQR_USER_LEVEL, ctx, level, 0, const_cast<char*>(narrow.c_str()),
                              secret ? plain.data() : nullptr, nullptr, nullptr);
    // The UTF-8 copy of the secret is cleared before its memory is released; with no secret the
    // length is 0 and nothing happens.
    sodium_memzero(plain.data(), plain.size());
    return r;
}

// WipeTextNode works on the text a node still holds, so it has to run before the node is given its
// empty value.
void ClearForms(const CVQVar& locals) {
    locals["Name"] = u"";
    WipeTextNode(locals["NewPass"]);
    WipeTextNode(locals["ConfPass"]);
    locals["NewPass"] = u"";
    locals["ConfPass"] = u"";
}

constexpr const char* kNotAdministrator = "Only an administrator can manage user accounts.";
constexpr const char* kAccountInUse =
    "The account in use cannot be removed or given another level.";

}  // namespace

namespace users {

// Works out from the shared tree what the logged-in user may do. It is computed anew on each call,
// so a log-out or a changed level takes effect at the next check.
CVQRights CVQRights::Of(CVQStatus* ctx) {
    CVQRights rights;
    const CVQVar locals = Locals(ctx);
    const std::u16string user = Text(locals["LoginUser"]);
    // With nobody logged in, no account or built-in name is looked up.
    if (user.empty()) return rights;
    const CVQVar own = Account(user.c_str(), ctx);
    rights.hasOwn = own.Exists();
    // The hash of the name is the form in which Refusal compares an account's ID, so the own row
    // is recognised without comparing texts.
    rights.ownKey = rights.hasOwn ? GetHashW(user.c_str()) : 0u;
    // Two ways lead to administrator rights: a completed log-in whose own row has level 0 or
    // lower, or a name the root knows as built in, which needs no row in the table.
    rights.admin = (static_cast<int32_t>(locals["Login"]) == 1 && rights.hasOwn &&
                    static_cast<int32_t>(own["Level"]) < 1) ||
                   BuiltInAnswer(user.c_str(), ctx) != 0;
    return rights;
}

// Returns null when the operation is allowed, otherwise the English reason, which Oper translates
// and shows. The user list asks the same method to disable its buttons, so display and check
// agree.
const char* CVQRights::Refusal(int32_t operation, const CVQVar& account) const {
    switch (operation) {
        // Resetting a password and creating a user need an administrator but have no bar on the
        // own account.
        case 4:
        case 7:
            return admin ? nullptr : kNotAdministrator;
        case 5:
        case 6:
        case 8:
            if (!admin) return kNotAdministrator;
            // Keeps administrators from deleting or demoting themselves. A built-in user without a
            // row has hasOwn false and is not held back here, and neither is an account that does
            // not exist.
            if (hasOwn && account.Exists() && static_cast<uint32_t>(account.GetID()) == ownKey)
                return kAccountInUse;
            return nullptr;
        default:
            return nullptr;
    }
}

}  // namespace users

const char* CVQManager::Refusal(int32_t operation, int32_t row, CVQStatus* ctx) {
    // ChangeLevel works on the row in "EditLevel", not on the one passed in, so the check must
    // look at the same row. If a caller passes 5 while row 2 is being edited, row 2 is judged and
    // row 2 is changed.
    if (operation == 8) row = Locals(ctx)["EditLevel"];
    const CVQVar table = users::Table(ctx);
    // A row outside the table becomes an empty variable, which matches no own account. The
    // operations test the range themselves before they touch a row.
    const CVQVar account = row >= 0 && row < table.GetSize() ? table[row] : CVQVar();
    return users::CVQRights::Of(ctx).Refusal(operation, account);
}

// Puts the shared tree into the state of nobody logged in, so values left there from before do not
// count as a log-in.
void CVQManager::Start(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    locals["Login"] = 0;
    WipeTextNode(locals["Pass"]);
    locals["Pass"] = u"";
    locals["LoginUser"] = u"";
    locals["StartLogin"] = 0;
    // -1 means that no row is being edited; the list compares it with row numbers from 0 up.
    locals["EditLevel"] = -1;
    locals["Caption"] = "Login";
    // An entry is written only when the migration reports a count above 0.
    if (const int32_t n = users::MigrateTable(ctx); n > 0)
        Audit("User account", Wide("Password table migrated"), "OK", ctx);
}

// Tells whether this name and password would log in, without logging in. The log-in content asks
// on each pass to enable its button and LogIn asks again on the click, so the last question's
// digest and its answer are remembered.
bool CVQManager::WouldAccept(const char16_t* name, const char16_t* typed, CVQStatus* ctx) {
    if (!name || !*name) return false;
    const int32_t builtIn = BuiltInAnswer(name, ctx);
    const CVQVar account = users::Account(name, ctx);
    // A name that is neither built in nor in the table is refused before any digest is made, and
    // the remembered answer stays untouched.
    if (!builtIn && !account.Exists()) return false;
    // What was asked, digested with a per-process key: the same question
    // gets the same answer without hashing the typed text on every pass.
    static unsigned char key[crypto_generichash_KEYBYTES];
    // Runs once per process: the key is filled only if libsodium starts, and the comma expression
    // then yields true. If it fails, keyed stays false and each later question is refused too.
    static const bool keyed = (sodium_init() >= 0 && (randombytes_buf(key, sizeof key), true));
    if (!keyed) return false;
    // The stored entry is part of the question, so a changed or reset password makes the
    // remembered answer stop matching. A built-in account has no entry here.
    const std::string entry = builtIn ? std::string() : account["Password"].GetString().c_str();
    const std::u16string who(name);
    const std::u16string pass(typed ? typed : u"");
    crypto_generichash_state state;
    crypto_generichash_init(&state, key, sizeof key, 32);
    const int32_t kind = builtIn;
    // The fields are kept apart: the kind has a fixed size, and name and entry include their
    // closing zero. Without that, name "ab" with entry "c" would feed the same bytes as "a" with
    // "bc". The password comes last and needs no end mark.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&kind), sizeof kind);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(who.data()),
                              who.size() * 2 + 2);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(entry.data()),
                              entry.size() + 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(pass.data()),
                              pass.size() * 2);
    std::array<unsigned char, 32> asked{};
    crypto_generichash_final(&state, asked.data(), asked.size());
    // Refusals are remembered as well as acceptances. The comparison takes the same time wherever
    // the digests differ.
    if (m_bAsked && sodium_memcmp(asked.data(), m_LastAsked.data(), asked.size()) == 0)
        return m_bLastAnswer;
    // The costly part, reached only for a new question. The answer is stored before m_LastAsked
    // and m_bAsked mark it as valid.
    m_bLastAnswer = builtIn ? users::BuiltInAccepts(builtIn, name, pass.c_str(), ctx)
                            : users::Accepts(account, pass.c_str());
    m_LastAsked = asked;
    m_bAsked = true;
    return m_bLastAnswer;
}

// The single entrance for button commands. It returns E_ACCESSDENIED when the rights check refuses
// and 0 in the other cases, including those where an operation found nothing to do.
int32_t CVQManager::Oper(int32_t operation, int32_t row, CVQStatus* ctx) {
    if (!ctx || !UsersRoot()) return 0;
    const CVQVar locals = Locals(ctx);
    // Whoever calls (a button, a script, another module), accounts change
    // only for the administrator the user list is active for.
    if (const char* refusal = Refusal(operation, row, ctx)) {
        Ask(Tr(refusal, ctx), Tr("User accounts", ctx), kBoxOk, ctx);
        return E_ACCESSDENIED;
    }
    switch (operation) {
        case 1:
            LogIn(ctx);
            break;
        case 4:
            ResetPassword(row, ctx);
            break;
        case 5:
            RemoveUser(row, ctx);
            break;
        case 6: {
            const CVQVar account = users::Table(ctx)[row];
            if (row < 0 || row >= users::Table(ctx).GetSize()) break;
            locals["EditLevel"] = row;
            locals["Level"] = static_cast<int32_t>(account["Level"]);
            break;
        }
        case 7:
            CreateUser(ctx);
            break;
        case 8:
            ChangeLevel(ctx);
            break;
        case 17:
            // Stays 1 while nobody is logged in. After the next log-in, BuildLogInContent sees it,
            // clears the typed name and password once and sets it back to 0.
            locals["StartLogin"] = 1;
            locals["Login"] = 0;
            locals["LoginUser"] = u"";
            locals["User"] = u"";
            WipeTextNode(locals["Pass"]);
            locals["Pass"] = u"";
            locals["EditLevel"] = -1;
            locals["Caption"] = "Login";
            // The mode decides what is drawn: 1 the dialog, 2 the tab with the user list, 0
            // neither of them.
            m_nDialogMode = 1;
            break;
        case 18:
            m_nDialogMode = 2;
            break;
        // Bound to the dialog itself, not to one of its buttons. The early break leaves the mode
        // alone, so the dialog is drawn again on the next pass.
        case 19: {
            const std::u16string user = Text(locals["LoginUser"]);
            const CVQVar account = users::Account(user.c_str(), ctx);
            // A temporary password must be replaced before the dialog lets go.
            if (!user.empty() && account.Exists() &&
                static_cast<int32_t>(account["State"]) == kStateTemporary)
                break;
            m_nDialogMode = 0;
            break;
        }
        // A forced change (21) and a requested one (23) store the password in the same way; they
        // differ only in the form that is shown.
        case 21:
        case 23:
            SetNewPassword(ctx);
            break;
        // Cancel (22) and the final OK (25) both complete the log-in. After Cancel the state goes
        // from asked back to normal and the old password remains.
        case 22:
        case 25:
            CompleteLogIn(ctx);
            break;
        case 24:
            AskForChange(ctx);
            break;
        case 26:
            m_nDialogMode = 0;
            break;
        default:
            break;
    }
    return 0;
}

// Records the log-in in the module's own shared tree only. Telling the root is left to the
// callers, LogIn and CompleteLogIn.
void CVQManager::LoggedIn(const CVQVar& account, const char16_t* name, int32_t level,
                          CVQStatus* ctx) {
    (void)account;
    const CVQVar locals = Locals(ctx);
    // Passwords typed for a change must not show up again in a later form.
    ClearForms(locals);
    locals["Login"] = 1;
    locals["LoginUser"] = name;
    locals["Level"] = level;
    locals["EditLevel"] = -1;
}

void CVQManager::LogIn(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    if (!locals["User"].Exists()) {
        if (static_cast<int32_t>(locals["Login"]) == 0)
            Ask(Wide("User or Password is wrong"), Wide("Login"), kBoxOk, ctx);
        return;
    }
    // Both texts are copied first, because the password node is wiped before the check runs.
    const std::u16string name = Text(locals["User"]);
    std::u16string typed = Text(locals["Pass"]);
    // The typed password leaves the shared tree right after the check.
    WipeTextNode(locals["Pass"]);
    locals["Pass"] = u"";
    // A disabled button is no proof, since the operation can be called by other means, so the
    // password is checked again here.
    const bool accepted = WouldAccept(name.c_str(), typed.c_str(), ctx);
    // Forgets the remembered answer, so the next question is worked out afresh. This matters most
    // for built-in accounts, whose digest holds no stored entry that would change.
    m_bAsked = false;
    // Built-in names are handled first and return in this branch, so a row of the same name in the
    // table is not consulted.
    if (const int32_t builtIn = BuiltInAnswer(name.c_str(), ctx)) {
        // The main program writes the row of a log-in it grants; a refused
        // secret never reaches it, so that row is written here.
        const bool granted = accepted && RootLogIn(name, 0, ctx, &typed) == 0;
        sodium_memzero(typed.data(), typed.size() * sizeof(char16_t));
        if (!granted) {
            if (!accepted)
                Audit(
                    "Login",
                    (builtIn == 1 ? u"Built-in super user " : u"Built-in service account ") + name,
                    "FAIL", ctx);
            return;
        }
        m_nDialogMode = 0;
        // A built-in user is entered with level 0, the administrator level, and has no row to pass
        // on.
        LoggedIn(CVQVar(), name.c_str(), 0, ctx);
        return;
    }
    // Cleared before the refusal below returns, so both outcomes leave this copy empty.
    sodium_memzero(typed.data(), typed.size() * sizeof(char16_t));
    if (!accepted) return;
    const CVQVar account = users::Account(name.c_str(), ctx);
    const int32_t state = account["State"];
    const int32_t level = account["Level"];
    // Only a temporary password entered while no dialog or list is open (mode 0, as on the splash
    // screen) skips the root here. CompleteLogIn makes that call once the password has been
    // changed.
    if (m_nDialogMode != 0 || state != kStateTemporary) RootLogIn(name, level, ctx);
    LoggedIn(account, name.c_str(), level, ctx);
    // With a temporary password the mode stays, so an open dialog goes on to the form for the new
    // password.
    if (state != kStateTemporary) m_nDialogMode = 0;
}

void CVQManager::ResetPassword(int32_t row, CVQStatus* ctx) {
    const CVQVar table = users::Table(ctx);
    if (row < 0 || row >= table.GetSize()) return;
    const CVQVar account = table[row];
    std::u16string temp = TemporaryPassword();
    // An empty text means that none could be made. Returning here leaves the old password and
    // state in force.
    if (temp.empty()) {
        NoTemporaryPassword(ctx);
        return;
    }
    const std::u16string name = Text(account["Name"]);
    const std::u16string text = kestrola::os::formatW(
        u"%s <%s>\n%s <%s>\n%s", Tr("The password has been reset for", ctx).c_str(), name.c_str(),
        Tr("The temporary new password is", ctx).c_str(), temp.c_str(),
        Tr("A new password will be requested at next login.", ctx).c_str());
    // The box only informs: its answer is not looked at, and the reset follows once it closes.
    Ask(text, Tr("User accounts", ctx), kBoxOk, ctx, VQB_SECRET);
    users::SetPassword(account, temp);
    sodium_memzero(temp.data(), temp.size() * sizeof(char16_t));
    // This state is what brings up the forced change at the next log-in and keeps the dialog from
    // closing until then.
    account["State"] = kStateTemporary;
    Audit("User account", name, "Reset password", ctx);
}

void CVQManager::RemoveUser(int32_t row, CVQStatus* ctx) {
    const CVQVar table = users::Table(ctx);
    if (row < 0 || row >= table.GetSize()) return;
    const CVQVar account = table[row];
    // Copied before the row goes, because the audit entry below still needs the name.
    const std::u16string name = Text(account["Name"]);
    const std::u16string text = kestrola::os::formatW(
        u"%s <%s>?", Tr("Are you sure you want to permanently delete user", ctx).c_str(),
        name.c_str());
    if (Ask(text, Tr("User accounts", ctx), kBoxYesNo, ctx) != kIdYes) return;
    account.Remove(1);
    Audit("User account", name, "Deleted", ctx);
}

void CVQManager::CreateUser(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    const std::u16string name = Text(locals["Name"]);
    if (name.empty()) return;
    // Asked before anything is written, as SetPassword on an existing name would replace that
    // user's password.
    if (users::HasAccount(name.c_str(), ctx)) {
        Ask(Tr("User with same name already exists", ctx), Tr("User accounts", ctx), kBoxOk, ctx);
        return;
    }
    // A built-in name would shadow the main program's account.
    if (BuiltInAnswer(name.c_str(), ctx)) return;
    std::u16string temp = TemporaryPassword();
    if (temp.empty()) {
        NoTemporaryPassword(ctx);
        return;
    }
    const std::u16string text = kestrola::os::formatW(
        u"<%s>\n%s\n%s %s", name.c_str(),
        Tr("Are you sure you want to create this new user account?", ctx).c_str(),
        Tr("Temporary password is", ctx).c_str(), temp.c_str());
    // The row is written only after yes. The password is made beforehand so that the question can
    // show it, and after no it is simply dropped.
    if (Ask(text, Tr("User accounts", ctx), kBoxYesNo, ctx, VQB_SECRET) == kIdYes) {
        const CVQVar account = users::Account(name.c_str(), ctx);
        users::SetPassword(account, temp);
        account["Name"] = name.c_str();
        // The mask keeps the level within the four known ones, 0 to 3: 2 stays 2, and -1 becomes
        // 3, the lowest.
        account["Level"] = static_cast<int32_t>(locals["Level"]) & 3;
        account["State"] = kStateTemporary;
        Audit("User account", name, "Created", ctx);
    }
    // Runs after yes and after no.
    sodium_memzero(temp.data(), temp.size() * sizeof(char16_t));
}

void CVQManager::ChangeLevel(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    const int32_t row = locals["EditLevel"];
    const CVQVar table = users::Table(ctx);
    if (row >= 0 && row < table.GetSize()) {
        const CVQVar account = table[row];
        const std::u16string name = Text(account["Name"]);
        // Here the name belongs inside the translated sentence, so FillName is used; the other
        // questions pass their translations to formatW as arguments.
        const std::u16string question =
            FillName(Tr("Are you sure you want to change the user level for <%s>?", ctx), name);
        if (Ask(question, Tr("User accounts", ctx), kBoxYesNo, ctx) == kIdYes) {
            account["Level"] = static_cast<int32_t>(locals["Level"]) & 3;
            Audit("User account", name, "Level changed", ctx);
        }
    }
    // Done after yes, no or an invalid row alike, so the list goes back from the combo to the
    // plain level text.
    locals["EditLevel"] = -1;
}

void CVQManager::SetNewPassword(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    const std::u16string user = Text(locals["LoginUser"]);
    const CVQVar account = users::Account(user.c_str(), ctx);
    // Built-in users without a row end here; their passwords are not kept in this table.
    if (user.empty() || !account.Exists()) return;
    std::u16string fresh = Text(locals["NewPass"]);
    std::u16string confirm = Text(locals["ConfPass"]);
    // Passwords keep their letter case, so the confirmation must match exactly.
    const bool same = fresh == confirm;
    // On a mismatch nothing is stored and the typed texts stay in their fields, so the user can
    // correct them.
    if (same) {
        users::SetPassword(account, fresh);
        // Leads to the form that confirms the change, whose OK runs CompleteLogIn.
        account["State"] = kStateChanged;
        WipeTextNode(locals["NewPass"]);
        WipeTextNode(locals["ConfPass"]);
        locals["NewPass"] = u"";
        locals["ConfPass"] = u"";
        Audit("User account", user, "Change password", ctx);
    }
    sodium_memzero(fresh.data(), fresh.size() * sizeof(char16_t));
    sodium_memzero(confirm.data(), confirm.size() * sizeof(char16_t));
}

// Ends a password change by doing what LogIn may have put off: telling the root and recording the
// user.
void CVQManager::CompleteLogIn(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    const std::u16string user = Text(locals["LoginUser"]);
    const CVQVar account = users::Account(user.c_str(), ctx);
    if (!user.empty() && account.Exists()) {
        // A temporary password is never kept: only a changed one completes.
        const int32_t state = account["State"];
        // Returns before the mode is reset, so the dialog remains open.
        if (state == kStateTemporary) return;
        account["State"] = kStateNormal;
        const int32_t level = account["Level"];
        RootLogIn(user, level, ctx);
        LoggedIn(account, user.c_str(), level, ctx);
    }
    // Also reached when no account is found, so the dialog can still be closed.
    m_nDialogMode = 0;
}

void CVQManager::AskForChange(CVQStatus* ctx) {
    const CVQVar locals = Locals(ctx);
    const std::u16string user = Text(locals["LoginUser"]);
    // Without a log-in there is no one to change, and a built-in password is not in this table.
    if (user.empty() || BuiltInAnswer(user.c_str(), ctx) != 0) return;
    const CVQVar account = users::Account(user.c_str(), ctx);
    if (!account.Exists()) return;
    // The state alone selects the form with the two password fields; mode 1 below brings up the
    // dialog that shows it.
    account["State"] = kStateAsked;
    locals["Caption"] = "Change Password";
    m_nDialogMode = 1;
}
