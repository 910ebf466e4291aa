// General calls of users and their work: log-in and log-out, user-level
// names, numbered temporary files, and undo and redo across data and areas.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "app/core/root.h"
#include "platform/os/secret_hash.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "sdk/vq_data_codes.h"

namespace {

constexpr uint32_t kCombinedUndo = 0x2000000;  // of the widget system's flag word
constexpr int32_t kTempAttempts = 100;
constexpr int32_t kAuditNow = 33;  // an audit row without the reason check
constexpr int32_t kRefused = static_cast<int32_t>(0x80070005u);  // E_ACCESSDENIED

bool SameText(const char* a, const char* b) {
    return a && b && kestrola::os::equalsNoCaseAscii(a, b);
}

FILE* OpenNew(const std::u16string& name) {
    const std::string path = kestrola::os::utf16ToUtf8(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "w+b");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

void CVQRoot::RegisterUserCalls() {
    auto& calls = m_Runner.m_Calls;
    CVQRunner& run = m_Runner;
    calls.Register(VQR_TEMP_FILE, VQCallLock::Locked, [&run](VQGeneralCall& c, int32_t& r) {
        r = 0;
        auto** slot = static_cast<FILE**>(c.p1);
        if (!slot) return true;
        if (c.i1 != 0) {
            if (*slot) std::fclose(*slot);
            *slot = nullptr;
            if (run.m_TempCount == 1) {
                std::remove(kestrola::os::utf16ToUtf8(run.m_TempPath).c_str());
                std::erase(run.m_NumberedFiles, run.m_TempPath);
                run.m_TempCount = 0;
            }
            return true;
        }
        *slot = run.m_TempCount == 0 ? std::tmpfile() : nullptr;
        if (*slot) return true;
        if (run.m_TempStem.empty()) {
            const auto thread = static_cast<uint32_t>(::syscall(SYS_gettid));
            run.m_TempStem = run.m_TempFolder + kestrola::os::formatW(u"%u", thread);
        }
        for (int32_t attempt = 0; attempt < kTempAttempts && !*slot; ++attempt) {
            const std::u16string name =
                run.m_TempStem + kestrola::os::formatW(u"Temp%i.tmp", run.m_TempCount++);
            if ((*slot = OpenNew(name))) {
                run.m_TempPath = name;
                run.m_NumberedFiles.push_back(name);
            }
        }
        return true;
    });
    calls.Register(VQR_USER_LEVEL, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        r = LogIn(c);
        return true;
    });
    calls.Register(VQR_LOG_OUT, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        m_Runner.m_AppFlags &= ~VQAF_LOGGED_IN;
        if (c.pCtx && c.pCtx->m_pConfigVars)
            (*c.pCtx->m_pConfigVars)["Common"]["Temp"]["User"].Remove(1);
        if (m_Services.pWidgets) {
            m_Services.pWidgets->SetUserLevel(0, true);
            m_Services.pWidgets->RequestDeclarationReset();
        }
        r = 0;
        return true;
    });
    calls.Register(
        VQR_LEVEL_NAME, VQCallLock::Unlocked, [this, &run](VQGeneralCall& c, int32_t& r) {
            r = 0;
            if (!c.p1) return true;
            static constexpr const char* kNames[] = {"Administrator", "Expert", "Operator (full)",
                                                     "Operator (basic)"};
            // Counted from 1; worked out in unsigned so the lowest integer does not overflow.
            int32_t level = static_cast<int32_t>(static_cast<uint32_t>(c.i1) - 1u);
            if (c.i1 == 0)
                level = (c.pCtx && c.pCtx->m_pConfigVars)
                            ? static_cast<int32_t>(
                                  (*c.pCtx->m_pConfigVars)["Common"]["Temp"]["User"]["Level"])
                            : 0;
            level &= 3;
            std::lock_guard guard(run.m_Lock);
            if (level != run.m_LastLevelName) {
                run.m_LastLevelName = level;
                const std::u16string plain = kestrola::os::cp1252ToUtf16(kNames[level]);
                std::copy_n(plain.c_str(), plain.size() + 1, run.m_LevelName);
                RootCall(VQR_TRANSLATE, c.pCtx, static_cast<int32_t>(std::size(run.m_LevelName)), 0,
                         const_cast<char*>(kNames[level]), run.m_LevelName, nullptr, nullptr);
            }
            *static_cast<const char16_t**>(c.p1) = run.m_LevelName;
            return true;
        });
    calls.Register(VQR_UNDO, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        r = Undo(c);
        return true;
    });
}

namespace {

// A built-in account's secret against its hash setting, in constant time.
// The typed text keeps its letter case; narrow texts are UTF-8 or 1252.
bool SecretMatches(const std::string& hash, const char* typed) {
    if (!typed || !kestrola::os::isSecretHash(hash)) return false;
    std::string plain = typed;
    if (kestrola::os::utf16ToUtf8(kestrola::os::utf8ToUtf16(plain)) != plain)
        plain = kestrola::os::cp1252ToUtf8(typed);
    const bool ok = kestrola::os::verifySecret(hash, std::string_view(plain));
    kestrola::os::wipeSecret(plain);
    return ok;
}

// Every log-in under a built-in name is on record (when the rights module listens).
void AuditBuiltIn(CVQRoot& root, CVQStatus* ctx, const char* name, bool accepted) {
    const std::u16string detail = kestrola::os::cp1252ToUtf16(
        (SameText(name, "SuperUser") ? std::string("Built-in super user ")
                                     : std::string("Built-in service account ")) +
        name);
    root.RootCall(VQR_OPERATION_EVENT, ctx, kAuditNow, 0, nullptr, const_cast<char*>("Login"),
                  const_cast<char16_t*>(detail.c_str()),
                  const_cast<char*>(accepted ? "OK" : "FAIL"));
}

}  // namespace

int32_t CVQRoot::LogIn(VQGeneralCall& c) {
    const char* name = static_cast<const char*>(c.p1);
    const char* password = static_cast<const char*>(c.p2);
    const bool super = SameText(name, "SuperUser");
    const bool service = SameText(name, "service");
    if ((c.i2 & 1) && !(c.i2 & 2)) {
        // Naming a built-in account grants nothing; a given secret must verify.
        if (super) return !password || SecretMatches(m_Runner.m_SuperUserHash, password) ? 1 : 0;
        if (service)
            return password ? (SecretMatches(m_Runner.m_ServiceHash, password) ? 6 : 0) : 2;
        if (!name && SecretMatches(m_Runner.m_ServiceHash, password)) return 4;
        return 0;
    }
    // No level for a built-in name without its verified secret (p2).
    if (!(c.i2 & 2) && (super || service)) {
        const bool accepted =
            SecretMatches(super ? m_Runner.m_SuperUserHash : m_Runner.m_ServiceHash, password);
        AuditBuiltIn(*this, c.pCtx, name, accepted);
        if (!accepted) return kRefused;
    }
    const CVQVar* config = c.pCtx ? c.pCtx->m_pConfigVars : nullptr;
    IVQWidgetService* widgets = m_Services.pWidgets;
    if (c.i2 & 2) {
        if (m_Runner.m_SaveUserSettings) m_Runner.m_SaveUserSettings();
        m_Runner.m_AppFlags |= VQAF_PROFILE;
        if (config && name) (*config)["Common"]["Temp"]["Profile"]["Name"] = name;
        if (m_Runner.m_LoadProfile && name) m_Runner.m_LoadProfile(name);
    } else {
        m_Runner.m_AppFlags |= VQAF_LOGGED_IN;
        int32_t level = c.i1;
        if (name) {
            m_Runner.m_LoggedInByName = true;
            if (m_Runner.m_SaveUserSettings) m_Runner.m_SaveUserSettings();
            if (super) name = "SuperUser";
            if (super || service) level = 0;
            if (super)
                m_Runner.m_AppFlags |= VQAF_SUPER_USER;
            else
                m_Runner.m_AppFlags &= ~VQAF_SUPER_USER;
            if (config) (*config)["Common"]["Temp"]["User"]["Name"] = name;
        }
        if (config) (*config)["Common"]["Temp"]["User"]["Level"] = level;
        if (widgets) widgets->SetUserLevel(level, false);
        if (name && m_Runner.m_LoadUserSettings) m_Runner.m_LoadUserSettings(name);
    }
    if (widgets) widgets->RequestDeclarationReset();
    if (name && !(c.i2 & 2)) SayRegistryNoticeOnce(c.pCtx);
    m_Runner.m_AppFlags &= ~VQAF_MODULES;
    return 0;
}

void CVQRoot::SayRegistryNoticeOnce(CVQStatus* ctx) {
    {
        std::lock_guard guard(m_Runner.m_Lock);
        if (m_Runner.m_RegistryNotice.empty() || !m_Runner.m_RegistryNoticePending) return;
        m_Runner.m_RegistryNoticePending = false;
    }
    ReportError("Registry", 0, "Run as Administrator to update.", 0, 0, ctx, 0);
}

int32_t CVQRoot::Undo(VQGeneralCall& c) {
    if (!c.pCtx || !c.pCtx->m_pCurrVars) return 0;
    const CVQVar& data = *c.pCtx->m_pCurrVars;
    // The active data lies at the data root, where every treatment takes it from.
    int32_t id = c.pCtx->m_nCurrData ? c.pCtx->m_nCurrData : static_cast<int32_t>(data["ActData"]);
    if (const int32_t parent = data["Datas"][id]["Temp"]["BackParent"]; parent != 0) id = parent;
    CVQVar area = data["Areas"][static_cast<int32_t>(data["ActArea"])];
    IVQAreaService* areas = m_Services.pAreas;
    const bool combined = m_Services.pWidgets && (m_Services.pWidgets->Flags() & kCombinedUndo);
    static const char16_t kAskTime[] = u"";
    auto backupStep = [&](int32_t direction) {
        return DataOperation(VQD_BACKUP_TIME, id, c.pCtx, nullptr, nullptr, direction, kAskTime,
                             nullptr, nullptr);
    };
    switch (c.i1) {
        case 5:
            // -1: no widget index, so a following widget edit never merges into it.
            if (areas) areas->BackUpArea(-1, 0, &area, c.pCtx);
            return 0;
        case 2:
        case 3:
        case 4: {
            const int32_t direction = c.i1 == 2 ? -1 : 1;
            const int32_t step = backupStep(direction);
            if (step < 0 && combined && areas)
                return areas->StepBackUp(&area, direction, true, c.pCtx);
            return step;
        }
        case 0:
        case 1: {
            const int32_t direction = c.i1 == 0 ? -1 : 1;
            if (combined && areas) {
                const int32_t dataStep = backupStep(direction);
                const int32_t areaStep = areas->StepBackUp(&area, direction, true, c.pCtx);
                if (areaStep != 0 &&
                    (static_cast<uint32_t>(areaStep) >= static_cast<uint32_t>(dataStep) ||
                     dataStep < 0)) {
                    areas->RestoreArea(&area, direction, c.pCtx);
                    if (c.pCtx->m_nCurrData) c.pCtx->m_nCurrData = -1;
                    return 0;
                }
            }
            DataOperation(c.i1 == 0 ? VQD_UNDO : VQD_REDO, id, c.pCtx, nullptr, nullptr, 0, nullptr,
                          nullptr, nullptr);
            return 0;
        }
        default:
            return 0;
    }
}
