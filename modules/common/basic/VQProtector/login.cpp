// Log-in, signature verification, lock and unlock: the credential checks
// against application accounts or the system's (PAM and groups), the
// persistent per-account lock-out, password expiry and the new-password rules.

#include <sodium.h>
#include <strings.h>

#include "passwords.h"
#include "platform/os/base64.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"
#include "store_link.h"
#include "system_logon.h"

namespace {

// Marks a field of VQCredentials as set; the code below tests those fields only for zero or not
// zero.
constexpr int32_t kBad = 256;

std::u16string Typed(const CVQVar& node) {
    return node.GetWString().c_str();
}

// The three typed fields: child 0 is the current password, 1 the new one and 2 its confirmation.
CVQVar Passwords(CVQStatus* ctx) {
    return Locals(ctx)["Temp"]["Password"];
}

// The text is widened from code page 1252 because the message is sent with VQB_WIDE.
void ShowSafeplex(const char* text, CVQStatus* ctx, uint32_t type = 0) {
    const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
    const std::u16string title = kestrola::os::cp1252ToUtf16(kSafeplex);
    ProtectorRoot()->ShowMessage(wide.c_str(), ctx, title.c_str(), type, 0, 0, VQB_WIDE, 0);
}

// Wants at least one digit and one character that is not a digit among the first 256. Any
// non-digit will do, so "abc1" and "!!1" pass while "1234" and "abcd" fail.
bool IsAlphanumeric(const std::u16string& text) {
    bool digit = false, other = false;
    for (size_t i = 0; i < text.size() && i < 256; ++i)
        (text[i] >= u'0' && text[i] <= u'9' ? digit : other) = true;
    return digit && other;
}

std::string Narrow(const std::u16string& text) {
    return kestrola::os::utf16ToCp1252(text);
}

}  // namespace

// The first number passed is 0 here to end the program; the unlock in OperLogin() sends the same
// call with 3.
void CVQManager::EndProgram(CVQStatus* ctx) {
    ProtectorRoot()->RootCall(VQR_CLOSE_OR_LOCK, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Clears the three password fields but leaves the user name, which callers remove themselves where
// it has to go.
void CVQManager::WipeTyped(CVQStatus* ctx) {
    const CVQVar passwords = Passwords(ctx);
    // From the last: removing a child renumbers the ones after it.
    for (int32_t i = 2; i >= 0; --i) WipeTextNode(passwords[i]);
}

// Judges what is typed and returns one flag for each finding, zero meaning no objection. It also
// switches to password change when the account has expired, so calling it can alter the dialog's
// mode. In system mode OperLogin() replaces the bad flag by the system's own answer.
VQCredentials CVQManager::CheckCredentials(CVQStatus* ctx) {
    VQCredentials c;
    const CVQVar settings = Settings(ctx);
    const std::u16string user = Typed(Params(ctx)["User"]);
    const CVQVar account = settings["UsersW"][GetHashW(user.c_str())];
    const std::u16string typed = Typed(Passwords(ctx)[0]);
    // A signer proves himself with the logged-in user's own name, letter case
    // kept; a locked session opens only to the account that holds it, named
    // in any letter case as at the log-in.
    const bool otherSigner = m_bSignatureVerification && user != m_LoginName;
    // With no log-in name held there is no holder to compare with, and the name passes on to the
    // ordinary checks.
    const bool otherUnlocker = !m_bSignatureVerification && !m_LoginName.empty() &&
                               GetHashW(user.c_str()) != GetHashW(m_LoginName.c_str());
    if (m_bVerificationPending && (otherSigner || otherUnlocker)) {
        c.bad = kBad;
    } else if (user.empty() || !account.Exists() || (static_cast<int32_t>(account["Mode"]) & 1)) {
        // Accounts are looked up by the hash of the name. Bit 1 of Mode refuses an account
        // whatever its password.
        c.bad = kBad;
    } else if (protector::LockOutRuns(account)) {
        // Tested before the password, so that even the right one does not end a running lock-out.
        c.bad = kBad;  // locked out until the timed unlock
    } else if (!(m_nVerifiedKey != 0 && !m_bFirstStage &&
                 m_nVerifiedKey == static_cast<int32_t>(GetHashW(user.c_str()))) &&
               !PasswordProven(user, account, typed)) {
        // Reached when the password is wrong and no earlier proof stands. After the first stage of
        // a password change the current password has been wiped, so m_nVerifiedKey vouches for it,
        // but only for the same user key.
        c.bad = kBad;
    }
    if (!c.bad) {
        // Zero means no expiry. The stored number is signed, so it is read as unsigned: -1 becomes
        // 4294967295, not a moment long past.
        const int32_t fresh = account["New"];
        if (fresh != 0 && protector::Now() > static_cast<int64_t>(static_cast<uint32_t>(fresh))) {
            c.expired = kBad;
            m_nChangePasswordMode = 1;
        }
    }
    const std::u16string n1 = Typed(Passwords(ctx)[1]);
    const std::u16string n2 = Typed(Passwords(ctx)[2]);
    // Uses the mode that an expiry may just have set above, so an expired account with empty new
    // fields gets this flag too; OperLogin() clears it during the first stage.
    if (m_nChangePasswordMode && (n1 != n2 || n1.empty())) c.badNew = kBad;
    if (!n1.empty() || !n2.empty()) c.newUsed = kBad;
    return c;
}

bool CVQManager::PasswordProven(const std::u16string& user, const CVQVar& account,
                                const std::u16string& typed) {
    // Without a store helper, or when the account's hash is already in the tree, the password is
    // matched here. A match with an old key counts as well as one with a hash.
    if (m_StoreHelper.empty() || account["Password"].Exists())
        return protector::MatchPassword(account["Password"], typed) !=
               protector::VQPasswordMatch::No;
    // The store keeps the hashes from its users: its helper proves the
    // password and hands back the account's own.
    std::string plain = kestrola::os::utf16ToUtf8(typed);
    // The helper is given UTF-8, and this plain copy is wiped as soon as it has answered.
    const bool proven = protector::CheckStorePassword(m_StoreHelper, user, plain, account).ok;
    sodium_memzero(plain.data(), plain.size());
    // A yes from the helper is not enough alone: the later steps of the log-in read the account's
    // hash from the tree.
    return proven && account["Password"].Exists();
}

// Returns the lines to show for the first rule broken, or an empty list when the new password may
// be taken. OperLogin() asks it again before logging in.
std::vector<std::string> CVQManager::NewPasswordRule(CVQStatus* ctx) {
    const CVQVar enter = Settings(ctx)["Enter"];
    // A set of bits: 1 asks for a minimum length, 2 for digits mixed with other characters, 4 for
    // a password not used lately. Bit 0x20 turns the mixing rule off, and CountFailure() reads
    // 0x10.
    const int32_t type = enter["Type"];
    const std::u16string n1 = Typed(Passwords(ctx)[1]);
    const std::u16string n2 = Typed(Passwords(ctx)[2]);
    if (n1.empty()) return {"New password field must not be empty"};
    if (n1 != n2) return {"New and Confirm fields must be the same"};
    // The default is 8, and the message then says more than 7, hence the length - 1. The length is
    // counted in UTF-16 units.
    const int32_t length = enter["Length"].Get(8);
    if ((type & 1) && static_cast<int32_t>(n1.size()) < length)
        return {kestrola::os::formatA("Password should be > <%%1%i> characters", length - 1)};
    if ((type & 2) && !(type & 0x20) && !IsAlphanumeric(n1))
        return {"Password should be alphanumerical"};
    if (type & 4) {
        const std::u16string user = Typed(Params(ctx)["User"]);
        const CVQVar history = Settings(ctx)["UsersW"][GetHashW(user.c_str())]["OldPassword"];
        const int32_t n = history.GetSize();
        const int32_t r = enter["Recent"].Get(3);
        // Looks at the last r entries of the history: with 5 entries and r of 3 it checks 2, 3 and
        // 4. When r exceeds the number of entries, the start is held at 0.
        for (int32_t i = std::max(0, n - r); i < n; ++i)
            if (protector::MatchPassword(history[i], n1) != protector::VQPasswordMatch::No)
                return {"New password cannot be the same as last",
                        kestrola::os::formatA("<%%1%i> previous passwords", n)};
    }
    return {};
}

// Counts one failed attempt and returns true when that reached the limit. By then the account is
// locked, the user told, the typed fields cleared and the program asked to close.
bool CVQManager::CountFailure(int32_t userKey, bool systemMode, CVQStatus* ctx) {
    const CVQVar enter = Settings(ctx)["Enter"];
    // Without this bit, failures are neither counted nor punished with a lock-out.
    if (!(static_cast<int32_t>(enter["Type"]) & 0x10)) return false;
    const int32_t allowed = enter["Attempt"].Get(3);
    // An account's failures are kept with the account, so a restart does not
    // reset them; names without an account are counted for this run.
    const CVQVar account = Settings(ctx)["UsersW"][userKey];
    int32_t failures = 0;
    if (!systemMode && userKey && account.Exists()) {
        // Changes only the tree; OperLogin() calls PersistGoverned() afterwards to carry the count
        // to the store.
        account["Failed"] += 1;
        failures = account["Failed"];
    } else {
        // This counter is shared by system log-ins and by unknown names.
        failures = ++m_nFailedAttempts;
    }
    // With 3 attempts allowed, the first two failures return here and the third locks.
    if (failures < allowed) return false;
    const std::u16string user = Typed(Params(ctx)["User"]);
    Audit("Application", "Incorrect username/password for <" + Narrow(user) + ">", "FAIL", ctx);
    if (!systemMode && account.Exists()) {
        // In minutes, 30 unless set; a negative setting counts as 0.
        const int32_t minutes = std::max(enter["Unlock"].Get(30), 0);
        // A lock-out that already ends later is not shortened.
        const double end = static_cast<double>(protector::Now() + int64_t{minutes} * 60);
        // The end is replaced if no lock-out is running or the running one would end sooner.
        if (!protector::LockOutRuns(account) || account["LockedUntil"].Get(0.0) < end)
            account["LockedUntil"] = end;
        // The count starts again from zero, so that once the lock-out is over a single mistake
        // does not lock the account at once.
        account["Failed"] = 0;
    }
    // From here OperLogin() returns at once for this manager, whatever is typed.
    m_bLockedOut = true;
    {
        const char* english = systemMode ? "Number of allowed login attempts has been exceeded."
                                         : "You have been locked out of Kestrola 6. Please contact a system "
                                           "security administrator to have your account unlocked.";
        // Told in the user's language; without a translation, as it stands.
        char16_t translated[200] = {};
        // The 200 passed here is the size of the buffer for the translation in characters.
        ProtectorRoot()->RootCall(VQR_TRANSLATE, ctx, 200, 0, const_cast<char*>(english), translated,
                                  nullptr, nullptr);
        const std::u16string text = translated[0] ? std::u16string(translated) : kestrola::os::cp1252ToUtf16(english);
        const std::u16string title = kestrola::os::cp1252ToUtf16(kSafeplex);
        ProtectorRoot()->ShowMessage(text.c_str(), ctx, title.c_str(), 0x1000, 0, 0, VQB_WIDE, 0);
    }
    // The name can go now because the audit entry above has already used it.
    Params(ctx)["User"].Remove(1);
    WipeTyped(ctx);
    PreClose(ctx);
    EndProgram(ctx);
    return true;
}

// Handles the dialog's actions. Operation 1 toggles password change, button 2 cancels, and
// anything else is an attempt to log in, unlock or sign. An attempt is checked first, then
// failures are counted and reported, and only then do the paths for first stage, pending
// verification and full log-in part.
int32_t CVQManager::OperLogin(int32_t operation, int32_t button, CVQStatus* ctx) {
    if (m_bLockedOut) return 0;
    // Bit 0x100 chooses system accounts; with no setting the mode is 0x21, which means application
    // accounts.
    const int32_t userMode = Settings(ctx)["UserMode"].Get(0x21);
    const bool systemMode = (userMode & 0x100) != 0;
    VQCredentials c = CheckCredentials(ctx);
    if (operation == 1) {
        // The new-password fields open only to someone who has proved the current password.
        if (!c.bad) m_nChangePasswordMode ^= 1;
        return 0;
    }
    const char* credentials = systemMode ? "Windows credentials" : "Application credentials";
    if (button == 2) {
        // Cancelling an unlock or a signature just empties the fields and leaves the verification
        // pending. Cancelling the log-in goes on record and closes the program.
        if (m_bVerificationPending) {
            Params(ctx)["User"].Remove(1);
            WipeTyped(ctx);
        } else {
            Audit("Login", credentials, "FAIL", ctx);
            WipeTyped(ctx);
            PreClose(ctx);
            EndProgram(ctx);
        }
        return 0;
    }
    // A copy is needed because a lock-out in CountFailure() removes the node while the name is
    // still used below.
    const std::u16string user = Typed(Params(ctx)["User"]);
    // System accounts prove themselves to the system in every dialog: the
    // log-in, the unlock and the signer's proof.
    if (systemMode) {
        // Starts from refusal: the result of the account check is dropped, and only a proven
        // password together with a mapped group clears it.
        c.bad = kBad;
        m_nSystemGroup = -1;
        const std::string name = kestrola::os::utf16ToUtf8(user);
        std::string password = kestrola::os::utf16ToUtf8(Typed(Passwords(ctx)[0]));
        const std::string service = Settings(ctx)["PamService"].GetString().c_str();
        // The name must equal the system account letter for letter before PAM is asked at all. An
        // empty service setting means "kestrola".
        if (name == kestrola::os::utf16ToUtf8(m_SystemAccount) &&
            protector::PamAuthenticate(service.empty() ? "kestrola" : service, name, password)) {
            const CVQVar groups = Settings(ctx)["Groups"];
            // The first of the account's groups that has a mapping decides, not the lowest index.
            // If the groups come as users, admins, with users mapped at 3 and admins at 0, the
            // result is 3.
            for (const std::string& g : protector::AccountGroups(name)) {
                for (int32_t i = 0; i < 5 && m_nSystemGroup < 0; ++i) {
                    const std::string mapped = kestrola::os::utf16ToUtf8(Typed(groups[i]));
                    // Unset mappings are skipped, and letter case does not matter in group names.
                    if (!mapped.empty() && strcasecmp(mapped.c_str(), g.c_str()) == 0)
                        m_nSystemGroup = i;
                }
                if (m_nSystemGroup >= 0) break;
            }
            if (m_nSystemGroup >= 0) c.bad = 0;
        }
        sodium_memzero(password.data(), password.size());
    }
    // A wrong password at the unlock returns before CountFailure(), so it does not count towards a
    // lock-out.
    if (m_bVerificationPending && c.bad && !m_bSignatureVerification) {
        Audit("Application", "Not confirmed user password for unlock", "FAIL", ctx);
        WipeTyped(ctx);
        ShowSafeplex("Invalid password. Please try again.", ctx);
        return 0;
    }
    const int32_t userKey = static_cast<int32_t>(GetHashW(user.c_str()));
    if (c.bad) {
        CountFailure(userKey, systemMode, ctx);  // a lock-out still gets the rejection below
        // Writes the raised count or the lock-out to the store straight away, so it outlasts a
        // restart.
        PersistGoverned(ctx);
    }
    // New passwords matter only in the second stage of a log-in. Without this, an expired account
    // could not get past the first stage, where the new fields are still empty.
    if (m_bSignatureVerification || m_bVerificationPending || m_bFirstStage) c.badNew = 0;
    // An unlock does not change passwords, even if the check above found the account expired.
    if (m_bVerificationPending && !m_bSignatureVerification) m_nChangePasswordMode = 0;
    if (c.bad || c.badNew) {
        Audit(m_bSignatureVerification ? "Signature" : "Application",
              "Incorrect username/password for <" + Narrow(user) + ">", "FAIL", ctx);
        // The typed password leaves the tree after every check.
        WipeTyped(ctx);
        ShowSafeplex("Invalid username/password. Please try again.", ctx);
        return 0;
    }
    // Left out during a password change, when the new password is about to replace the old entry.
    if (!systemMode && !m_nChangePasswordMode && !m_bVerificationPending) {
        const CVQVar account = Settings(ctx)["UsersW"][userKey];
        // An older table's key is replaced by a hash at its first good log-in.
        const std::u16string typed = Typed(Passwords(ctx)[0]);
        if (protector::MatchPassword(account["Password"], typed) ==
            protector::VQPasswordMatch::OldKey)
            account["Password"] = protector::HashPassword(typed).c_str();
    }
    if (m_bFirstStage && !m_bVerificationPending) {
        m_bFirstStage = false;
        // An expired password, or bit 1 of the dialog's Mode, holds the log-in here so that a new
        // password can be typed. Otherwise the first stage runs straight on into the log-in.
        if (c.expired || (static_cast<int32_t>(Locals(ctx)["Temp"]["Mode"]) & 1)) {
            m_nChangePasswordMode = 1;
            // Remembers whose password was proved, because the next line wipes it and the next
            // check would otherwise refuse the user.
            m_nVerifiedKey = userKey;
            WipeTextNode(Passwords(ctx)[0]);
            return 0;
        }
    }
    if (m_bVerificationPending) {
        // A signature changes nothing but the flags below; an unlock is also put on record and
        // passed to the root.
        if (!m_bSignatureVerification) {
            Audit("Unlock", credentials, "OK", ctx);
            ProtectorRoot()->RootCall(VQR_CLOSE_OR_LOCK, ctx, 3, 0, nullptr, nullptr, nullptr,
                                      nullptr);
        }
        WipeTyped(ctx);
        m_bVerificationPending = false;
        m_bSessionActive = true;
        m_bLocked = false;
        // Returns before the log-in functions, so the session keeps its user, level and rights.
        return 0;
    }
    // The Enter key of a field logs in as the OK button does: a new password
    // that breaks a rule the box shows is not taken, whichever sent it.
    if (!systemMode && m_nChangePasswordMode && !NewPasswordRule(ctx).empty()) return 0;
    // The group was found above and lies between 0 and 4, as no group would have left c.bad set.
    return systemMode ? LogInSystem(m_nSystemGroup, ctx) : LogInApplication(userKey, c, ctx);
}

// Opens the session for the system account, taking its rights from the index of the mapped group
// alone.
int32_t CVQManager::LogInSystem(int32_t group, CVQStatus* ctx) {
    m_bLoggedIn = true;
    m_LoginName = m_SystemAccount;
    WipeTyped(ctx);
    Audit("Login", "Windows credentials", "OK", ctx);
    // Groups 0 and 1 both get level 0; groups 2, 3 and 4 get 1, 2 and 3.
    m_nProgramLevel = group <= 1 ? 0 : group - 1;
    const std::string name = Narrow(Typed(Params(ctx)["User"]));
    ProtectorRoot()->RootCall(VQR_USER_LEVEL, ctx, m_nProgramLevel, 0,
                              const_cast<char*>(name.c_str()), nullptr, nullptr, nullptr);
    m_bVerificationPending = false;
    m_bSessionActive = true;
    m_nCurrentUserKey = static_cast<int32_t>(GetHashW(m_LoginName.c_str()));
    m_bNoUserLoggedIn = false;
    // Group 0 differs from group 1 in this right alone: both run at level 0, but only group 0 is
    // security administrator and adds the 0x400 flag below.
    m_bSecurityAdmin = group == 0;
    uint32_t set = m_nProgramLevel == 0 ? 16384u : 0u;
    if (group == 0) set |= 0x400;
    if (set)
        ProtectorRoot()->RootCall(VQR_APP_FLAGS, ctx, static_cast<int32_t>(set), 0, nullptr,
                                  nullptr, nullptr, nullptr);
    return 0;
}

// Opens the session for an application account. Order matters: the passwords are copied before the
// fields are wiped, and the rights, signing key and store proof are set before PersistGoverned()
// writes the changes.
int32_t CVQManager::LogInApplication(int32_t userKey, const VQCredentials&, CVQStatus* ctx) {
    const CVQVar account = Settings(ctx)["UsersW"][userKey];
    // The store still knows the password the user proved, not a new one.
    std::u16string proven = Typed(Passwords(ctx)[0]);
    // Stays empty without a password change, which TakeSigningKey() takes as a sign that the
    // proven password still holds.
    std::u16string fresh = m_nChangePasswordMode ? Typed(Passwords(ctx)[1]) : std::u16string();
    // The name as typed goes to the store, while the session below takes the account's own
    // spelling.
    const std::u16string typedName = Typed(Params(ctx)["User"]);
    if (m_nChangePasswordMode) {
        SetPassword(userKey, Typed(Passwords(ctx)[1]), false, ctx);
        m_nChangePasswordMode = 0;
        ProtectorRoot()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_AUDIT, 0, nullptr,
                                  const_cast<char*>("User account"), const_cast<char16_t*>(u""),
                                  const_cast<char*>("Change password"));
    }
    WipeTyped(ctx);
    // The proof from the first stage serves for one log-in only.
    m_nVerifiedKey = 0;
    // A good log-in clears the failures and any lock-out time left behind.
    account["Failed"].Remove(1);
    account["LockedUntil"].Remove(1);
    m_bLoggedIn = true;
    // The stored spelling becomes the session's name, and a signer later has to match it in letter
    // case.
    m_LoginName = account["Name"].GetWString().c_str();
    const int32_t level = account["Level"];
    // The session keeps the two low bits as its level, so 5 becomes 1; the root is given the whole
    // number below.
    m_nProgramLevel = level & 3;
    m_bNoUserLoggedIn = false;
    m_nCurrentUserKey = userKey;
    // Has to be set before RememberStoreProof(), which chooses between a session token and the
    // password by it.
    m_bSecurityAdmin = (static_cast<int32_t>(account["Mode"]) & 2) != 0;
    {
        std::string provenText = kestrola::os::utf16ToUtf8(proven);
        std::string freshText = kestrola::os::utf16ToUtf8(fresh);
        TakeSigningKey(account, provenText, freshText);
        sodium_memzero(provenText.data(), provenText.size());
        sodium_memzero(freshText.data(), freshText.size());
    }
    RememberStoreProof(typedName, proven, ctx);
    // The size counts char16_t units, so it is multiplied to wipe every byte.
    sodium_memzero(proven.data(), proven.size() * sizeof(char16_t));
    sodium_memzero(fresh.data(), fresh.size() * sizeof(char16_t));
    PersistGoverned(ctx);
    Audit("Login", "Application credentials", "OK", ctx);
    const std::string name = Narrow(m_LoginName);
    ProtectorRoot()->RootCall(VQR_USER_LEVEL, ctx, level, 0, const_cast<char*>(name.c_str()),
                              nullptr, nullptr, nullptr);
    m_bVerificationPending = false;
    m_bSessionActive = true;
    uint32_t set = level == 0 ? 16384u : 0u;
    if (m_bSecurityAdmin) set |= 0x400;
    if (set)
        ProtectorRoot()->RootCall(VQR_APP_FLAGS, ctx, static_cast<int32_t>(set), 0, nullptr,
                                  nullptr, nullptr, nullptr);
    (*ctx->m_pCurrVars)["Info"]["Lang"] = static_cast<int32_t>(Settings(ctx)["Lang"]);
    // The start-up that waited for the log-in goes on.
    CVQVar init = (*ctx->m_pParamVars)["Params"]["VQTiler"]["Init"];
    // Clears the lowest bit here and in the temporary start-up flags and sets it in StartUp,
    // before the Instrument module is called below.
    init &= ~1;
    (*ctx->m_pConfigVars)["Common"]["Acq"]["StartUp"] |= 1;
    (*ctx->m_pConfigVars)["Common"]["Acq"]["Temp"]["StartUp"] &= ~1;
    CVQParList none;
    ProtectorRoot()->CallModule("Instrument", nullptr, &none, ctx, VQM_NAME_IS_SELECTOR);
    return 0;
}

void CVQManager::RememberStoreProof(const std::u16string& account, const std::u16string& password,
                                    CVQStatus* ctx) {
    // Without a helper there is no store to prove anything to, and the password is not kept.
    if (m_StoreHelper.empty()) return;
    // The characters are overwritten before clear(), which only resets the length and can leave
    // them in memory.
    sodium_memzero(m_StorePassword.data(), m_StorePassword.size());
    m_StorePassword.clear();
    m_StoreToken.clear();
    m_StoreAccount = account;
    std::string plain = kestrola::os::utf16ToUtf8(password);
    // An administrator gets a session token that serves for many writes, and his password is not
    // kept. Another user's password is kept until the next write.
    if (m_bSecurityAdmin) {
        const protector::StoreAnswer session =
            protector::OpenStoreSession(m_StoreHelper, account, plain);
        // The answer's text is the token on success and the reason on failure. A failure is
        // reported, but the log-in stands.
        if (session.ok)
            m_StoreToken = session.text;
        else
            ProtectorRoot()->ReportError(
                kSafeplex, 0,
                ("The protected settings cannot be changed in this session: " + session.text)
                    .c_str(),
                0, 0, ctx, 0);
    } else {
        m_StorePassword = plain;
    }
    sodium_memzero(plain.data(), plain.size());
}

// Makes the user's signing key ready, sealed with the password valid from now on. The proven
// password opens the present seal; fresh is empty unless the password was changed in this log-in.
void CVQManager::TakeSigningKey(const CVQVar& account, const std::string& proven,
                                const std::string& fresh) {
    const std::string seal = account["SignSeal"].GetString().c_str();
    const std::string& now = fresh.empty() ? proven : fresh;
    // The same key is kept through a password change: it is opened with the old password and
    // sealed again with the new one, so the public half stays as it was.
    if (!seal.empty() && m_SigningKey.Unseal(seal, proven)) {
        if (!fresh.empty()) account["SignSeal"] = m_SigningKey.Seal(fresh).c_str();
        return;
    }
    // No key yet, or one sealed with a password an administrator reset: a new
    // key, the earlier public halves kept so that earlier signatures verify.
    const std::string earlier = account["SignKey"].GetString().c_str();
    if (!earlier.empty()) {
        const CVQVar old = account["OldSignKey"];
        // The index equal to the size appends: with two earlier keys stored, this one becomes
        // number 2.
        old[old.GetSize()] = earlier.c_str();
    }
    // If no key can be made, the account's present public half and seal stay unchanged.
    if (!m_SigningKey.Generate()) return;
    // Both entries come from the one key just made and belong together; replacing one alone would
    // part the public half from its seal.
    account["SignKey"] = m_SigningKey.PublicHex().c_str();
    account["SignSeal"] = m_SigningKey.Seal(now).c_str();
}

// Writes what the store governs when it changed since it was last written,
// with the best proof this session has: the administrator's session, the
// password of the last log-in (used once), or none (failed attempts only).
void CVQManager::PersistGoverned(CVQStatus* ctx) {
    // Does nothing without a helper, so callers need not ask whether a store is in use.
    if (m_StoreHelper.empty() || !ctx) return;
    const int32_t stamp = protector::GovernedStamp(ctx);
    if (stamp == m_nStoreStamp) return;
    // Noted before the write, so a write that fails is reported once and tried again only after a
    // further change.
    m_nStoreStamp = stamp;
    std::string proof = "none";
    std::u16string account;
    // The proofs are tried in this order, the token first. With none of them, the account name
    // stays empty too.
    if (!m_StoreToken.empty()) {
        proof = "token " + m_StoreToken;
        account = m_StoreAccount;
    } else if (!m_StorePassword.empty()) {
        proof = "password " + kestrola::os::encodeBase64(m_StorePassword);
        account = m_StoreAccount;
    } else if (m_bSystemKeyPending) {
        proof = "system";
        account = m_SystemAccount;
    }
    // Cleared whichever proof was chosen, so a pending system key is offered for one write at
    // most.
    m_bSystemKeyPending = false;
    const protector::StoreAnswer written =
        protector::WriteStore(m_StoreHelper, account, proof, ctx);
    // The proof can hold the token or the encoded password, so it is wiped whether or not the
    // write succeeded.
    sodium_memzero(proof.data(), proof.size());
    sodium_memzero(m_StorePassword.data(), m_StorePassword.size());
    m_StorePassword.clear();
    if (!written.ok)
        ProtectorRoot()->ReportError(
            kSafeplex, 0, ("The protected settings were not saved: " + written.text).c_str(), 0, 0,
            ctx, 0);
}
