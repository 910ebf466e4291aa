// The account lists and the settings panel's account commands: add, remove,
// reset, activate; storing a password with its expiry and history; the
// private, owner-stamped per-user settings files.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "passwords.h"
#include "platform/os/folders.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "protector.h"
#include "sdk/name_key.h"

namespace {

constexpr int32_t kIdYes = 6;
constexpr uint32_t kYesNo = 4;

std::u16string Wide(const char* text) {
    return kestrola::os::cp1252ToUtf16(text);
}

// `flags` adds VQB_SECRET for a text that holds a password.
int32_t Show(const std::u16string& text, uint32_t type, CVQStatus* ctx, uint32_t flags = 0) {
    const std::u16string title = Wide(kSafeplex);
    return ProtectorRoot()->ShowMessage(text.c_str(), ctx, title.c_str(), type, 0, 0,
                                        VQB_WIDE | flags, 0);
}

void AuditAccount(const std::u16string& name, const char* state, CVQStatus* ctx) {
    ProtectorRoot()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_AUDIT, 0, nullptr,
                              const_cast<char*>("User account"),
                              const_cast<char16_t*>(name.c_str()), const_cast<char*>(state));
}

// The user folder: the account's data folder and "Kestrola", private to it.
std::filesystem::path UserFolder(bool users) {
    std::filesystem::path folder = kestrola::os::userDataFolder().parent_path() / "Kestrola";
    if (users) folder /= "USERS";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

}  // namespace

std::u16string ProtectorUserFolder() {
    return kestrola::os::utf8ToUtf16(UserFolder(false).string()) + u"/";
}

CVQVar CVQManager::AccountList(CVQStatus* ctx) const {
    const int32_t mode = Settings(ctx)["UserMode"].Get(0x21);
    return Settings(ctx)[(mode & 0x11) == 0x11 ? "UsersW" : "Users"];
}

void CVQManager::SetPassword(int32_t key, const std::u16string& password, bool temporary,
                             CVQStatus* ctx) {
    const CVQVar account = Settings(ctx)["UsersW"][key];
    const CVQVar enter = Settings(ctx)["Enter"];
    const int32_t type = enter["Type"];
    // The earlier password as it was stored: a hash, or an older table's name
    // key (0 is none, -1 the lock-out mark, neither a password).
    const bool oldIsText = (account["Password"].GetKind() & 0xFF) == 7;
    const std::string old =
        oldIsText ? std::string(account["Password"].GetString().c_str()) : std::string();
    const int32_t oldKey = account["Password"].Exists() && !oldIsText
                               ? static_cast<int32_t>(account["Password"])
                               : 0;
    account["Password"] = protector::HashPassword(password).c_str();
    if (temporary)
        account["New"] = 1;
    else if (type & 8) {
        // The stamp is read as an unsigned 32-bit time: a lifetime past its
        // end lasts to the end, rather than wrapping into the past.
        const int64_t due =
            protector::Now() + static_cast<int64_t>(enter["Delay"].Get(30)) * 86400;
        account["New"] =
            static_cast<int32_t>(static_cast<uint32_t>(std::clamp<int64_t>(due, 2, UINT32_MAX)));
    }
    else
        account["New"].Remove(1);
    // A new password ends a lock-out.
    account["Failed"].Remove(1);
    account["LockedUntil"].Remove(1);
    const CVQVar history = account["OldPassword"];
    if (!(type & 4)) {
        history.Remove(1);
        return;
    }
    if (protector::IsHash(old) || (oldKey != 0 && oldKey != -1)) {
        const int32_t count = history.GetSize();
        if (protector::IsHash(old))
            history[count] = old.c_str();
        else
            history[count] = oldKey;
        const int32_t recent = enter["Recent"].Get(3);
        if (recent < count) history[0].Remove(count - recent);
    }
}

int32_t CVQManager::Oper(int32_t operation, int32_t key, CVQStatus* ctx) {
    const CVQVar list = AccountList(ctx);
    const CVQVar locals = Locals(ctx);
    // A temporary password, or a message and false when none can be made.
    auto madeTemporary = [&](std::u16string& password) {
        password = TemporaryPassword();
        if (password.empty())
            Show(Wide("No temporary password can be made: the system's random source fails."), 0,
                 ctx);
        return !password.empty();
    };
    auto giveTemporary = [&](int32_t accountKey, std::u16string& password) {
        // The password is the argument of the marker form, kept out of the
        // text the translation looks up.
        Show(kestrola::os::formatW(u"Temporary password is <%%1%s>", password.c_str()), 0, ctx,
             VQB_SECRET);
        SetPassword(accountKey, password, true, ctx);
        sodium_memzero(password.data(), password.size() * sizeof(char16_t));
    };
    // The accounts are the security administrator's: a command reaching this
    // method from anywhere else (a recorded method, another module) changes
    // nothing, and the refusal is on record.
    if (m_bProtected && !m_bSecurityAdmin) {
        const CVQVar account = list[key];
        std::u16string name = account["Name"].GetWString().c_str();
        if (operation == 1) name = locals["Name"].GetWString().c_str();
        // The check box flipped the account's "disabled" bit already: put it back.
        if (operation == 3 && account.Exists())
            account["Mode"] = static_cast<int32_t>(account["Mode"]) ^ 1;
        if (operation >= 0 && operation <= 3) {
            AuditAccount(name + u" (refused: not a security administrator)", "FAIL", ctx);
            Show(Wide("Only a security administrator can manage user accounts."), 0, ctx);
        }
        return E_ACCESSDENIED;
    }
    switch (operation) {
        case 0: {
            const CVQVar account = list[key];
            if (!account.Exists()) return 0;
            const std::u16string name = account["Name"].GetWString().c_str();
            const std::u16string question = kestrola::os::formatW(
                u"Are you sure you want to delete user <%s> and all associated user files?",
                name.c_str());
            if (Show(question, kYesNo, ctx) != kIdYes) return 0;
            AuditAccount(name, "Deleted", ctx);
            // A name read from a settings file may be anything: only a plain
            // name's files, directly in the user folder, are deleted.
            if (const auto base = kestrola::os::childPath(UserFolder(true), name + u".bin")) {
                std::error_code ignored;
                std::filesystem::remove(*base, ignored);
                for (int i = 0; i < 64; ++i)
                    std::filesystem::remove(base->string() + std::to_string(i), ignored);
            }
            account.Remove(1);
            return 0;
        }
        case 1: {
            const std::u16string name = locals["Name"].GetWString().c_str();
            if (name.empty()) return 0;
            const uint32_t accountKey = GetHashW(name.c_str());
            // The main program's built-in names are taken too: it grants them
            // nothing without their own secret.
            const std::string narrow = kestrola::os::utf16ToCp1252(name);
            const int32_t builtIn = ProtectorRoot()->RootCall(VQR_USER_LEVEL, ctx, 0, 1,
                                                              const_cast<char*>(narrow.c_str()),
                                                              nullptr, nullptr, nullptr);
            if (list[accountKey].Exists() || builtIn == 1 || builtIn == 2) {
                Show(Wide("That user name already exists and cannot be reused.\nPlease choose "
                          "another user name."),
                     0, ctx);
                return 0;
            }
            // Names end up in file names: a separator would leave the user folder.
            if (name.find_first_of(u"/\\:") != std::u16string::npos || name == u"." ||
                name == u".." || name.size() > 200) {
                Show(Wide("Invalid user name."), 0, ctx);
                return 0;
            }
            int32_t choice = locals["Level"];
            if (list.GetSize() == 0) choice = 0;
            // The five levels the panel offers; any other value names none.
            if (choice < 0 || choice > 4) {
                Show(Wide("Invalid user level."), 0, ctx);
                return 0;
            }
            const int32_t mode = Settings(ctx)["UserMode"].Get(0x21);
            const bool withPassword = (mode & 0x11) == 0x11;
            std::u16string password;
            if (withPassword && !madeTemporary(password)) return 0;
            const CVQVar account = list[accountKey];
            account["Name"] = name.c_str();
            account["Mode"] = choice == 0 ? 2 : 0;
            account["Level"] = choice == 0 ? 0 : choice - 1;
            locals["Name"].Remove(1);
            if (withPassword) giveTemporary(static_cast<int32_t>(accountKey), password);
            AuditAccount(name, "Created", ctx);
            locals["Level"] = 4;
            return 0;
        }
        case 2: {
            const CVQVar account = Settings(ctx)["UsersW"][key];
            if (!account.Exists()) return 0;
            std::u16string password;
            if (!madeTemporary(password)) return 0;
            AuditAccount(account["Name"].GetWString().c_str(), "Reset password", ctx);
            giveTemporary(key, password);
            return 0;
        }
        case 3: {
            const CVQVar account = list[key];
            if (!account.Exists()) return 0;
            const int32_t mode = account["Mode"];
            AuditAccount(account["Name"].GetWString().c_str(),
                         (mode & 1) ? "Deactivated" : "Activated", ctx);
            return 0;
        }
        default:
            return 0;
    }
}

// Per-user settings files of the main program (events 1, 2, 3, 4, 6).
int32_t UserFileEvent(CVQManager& m, int32_t kind, int32_t slot, void* p1, void* p2, void* p3,
                      CVQStatus*) {
    const uint32_t owner = GetHashW(m.m_SystemAccount.c_str());
    switch (kind) {
        case 6:
            if (p1) *static_cast<uint8_t*>(p1) = 0;
            return 0;
        case 3: {
            // p1: the name buffer (1024 wide characters), p2: the save word,
            // p3: 1 for user files.
            if (slot != 0 || !p3 || !*static_cast<int32_t*>(p3) || !p1 || !p2) return 0;
            const bool writing = *static_cast<int32_t*>(p2) != 0;
            auto* buffer = static_cast<char16_t*>(p1);
            const bool own = (!writing || m.m_bUserFileWritten) && m.m_bLoggedIn;
            const std::u16string file = own ? m.m_LoginName : std::u16string(buffer);
            if (file.empty() || file.find_first_of(u"/\\") != std::u16string::npos || file == u"..")
                return 0;
            const std::string path =
                (UserFolder(own) / (kestrola::os::utf16ToUtf8(file) + ".bin")).string();
            const std::u16string wide = kestrola::os::utf8ToUtf16(path);
            if (wide.size() >= 1024) return 0;
            auto handBack = [&] {
                std::char_traits<char16_t>::copy(buffer, wide.c_str(), wide.size() + 1);
            };
            if (writing) {
                m.m_bUserFileWritten = true;
                handBack();
                return 0;
            }
            FILE* f = std::fopen(path.c_str(), "rb");
            if (!f) return 0;
            uint8_t stamp[4] = {};
            const bool read = std::fseek(f, 20, SEEK_SET) == 0 && std::fread(stamp, 1, 4, f) == 4;
            std::fclose(f);
            const uint32_t value =
                stamp[0] | stamp[1] << 8 | stamp[2] << 16 | static_cast<uint32_t>(stamp[3]) << 24;
            if (read && value == owner) handBack();
            return 0;
        }
        case 2:
            if (slot == 0 && p1) *static_cast<int32_t*>(p1) |= 2;
            return 0;
        case 4:
            if (slot == 0 && p1) {
                const uint8_t stamp[4] = {
                    static_cast<uint8_t>(owner), static_cast<uint8_t>(owner >> 8),
                    static_cast<uint8_t>(owner >> 16), static_cast<uint8_t>(owner >> 24)};
                FILE* file = static_cast<FILE*>(p1);
                // The settings of one account are its own to read.
                ::fchmod(::fileno(file), 0600);
                std::fwrite(stamp, 1, 4, file);
            }
            return 0;
        case 1:
            if (p1 && (*static_cast<int32_t*>(p1) & 2) && p2) {
                uint8_t stamp[4];
                if (std::fread(stamp, 1, 4, static_cast<FILE*>(p2)) != 4) return 0;
                *static_cast<int32_t*>(p1) &= ~2;
            }
            return 0;
        default:
            return 0;
    }
}
