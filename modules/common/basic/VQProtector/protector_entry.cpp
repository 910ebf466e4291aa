// VQProtector's entry point, its hooks, the start-up decision, the shutdown
// and the idle lock.

#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "audit_recordset.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "protector.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_builder_hook.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "store_link.h"
#include "system_logon.h"

// Connects one process-wide manager to the host program, decides at start-up who runs at which
// level, locks the idle session and shuts the module down. The entry point's first call rebuilds
// the manager in place and runs Init, which registers the hooks; from then on the host reaches the
// manager through small static adapters. StartUp marks the session active, and OnIdle locks only
// an active session. PreClose writes pending settings and the last audit row before the audit
// table is freed.
int32_t UserFileEvent(CVQManager& m, int32_t kind, int32_t slot, void* p1, void* p2, void* p3,
                      CVQStatus* ctx);

namespace {

CVQModuleState g_Module;

int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return ctx ? static_cast<CVQManager*>(object)->OnIdle(ctx) : 0;
}

int32_t Receiver(void* object, int32_t kind, int32_t i2, void* p1, void* p2, void* p3, void* p4,
                 CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OnOperationEvent(kind, i2, p1, p2, p3, p4, ctx);
}

void ShowSafeplex(const char* text, CVQStatus* ctx) {
    const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
    const std::u16string title = kestrola::os::cp1252ToUtf16(kSafeplex);
    ProtectorRoot()->ShowMessage(wide.c_str(), ctx, title.c_str(), 0, 0, 0, VQB_WIDE, 0);
}

}  // namespace

IVQRoot* ProtectorRoot() {
    return g_Module.Root();
}
int32_t ProtectorKey() {
    return g_Module.Key();
}
// For example, ("Oper", "0", "i") gives "&CVQManager::Oper,GetParam_(0),GetParam_(i)". Changing
// this layout changes the keys by which widgets are found.
std::string ProtectorCommand(const char* method, const std::string& first, const std::string& second) {
    return std::string("&CVQManager::") + method + ",GetParam_(" + first + "),GetParam_(" + second + ")";
}
CVQVar Settings(CVQStatus* ctx) {
    return (*ctx->m_pConfigVars)["Setup"][g_Module.Key()];
}
// The leading :: picks the two-argument function of the SDK, so this overload does not call
// itself.
CVQVar Locals(CVQStatus* ctx) {
    return ::Locals(ctx, g_Module.Key());
}
CVQVar Params(CVQStatus* ctx) {
    return ::Params(ctx, g_Module.Key());
}
// A current data number of 0 means that the call carries no data of its own.
int32_t ActiveDataId(const CVQStatus* ctx) {
    return ctx->m_nCurrData ? ctx->m_nCurrData : static_cast<int32_t>((*ctx->m_pCurrVars)["ActData"]);
}

// Built at the first call. The entry point renews the object at the same address, so references
// and registered pointers to it stay good.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

CVQManager::CVQManager() = default;
CVQManager::~CVQManager() = default;

void CVQManager::Init(CVQStatus* ctx) {
    IVQRoot* root = ProtectorRoot();
    uint32_t flags = 0;
    // These are the same three bits that StartUp passes in the next argument when nothing is
    // configured. The flags have to be read before the hooks are registered, because the "MainTab"
    // hook depends on them.
    root->RootCall(VQR_APP_FLAGS, ctx, 0x10 | 0x1000000 | 0x2000000, 0, &flags, nullptr, nullptr,
                   nullptr);
    m_nAppFlags = flags;
    VQRegisterEventObserver(root, Receiver, this, ctx);
    m_SystemAccount = kestrola::os::utf8ToUtf16(protector::SystemAccountName());
    const int32_t* owner = g_Module.KeyAddress();
    auto builder = [&](const char* hook, VQHookProc proc) {
        VQRegisterHook(root, hook, proc, this, 0, VQH_BUILDER, owner, ctx);
    };
    builder("FileSave", VQBuilderHook<&CVQManager::BuildSignBar>);
    builder("RightStatusBar", VQBuilderHook<&CVQManager::BuildStatusBar>);
    if (m_nAppFlags & 0x20000000) builder("MainTab", VQBuilderHook<&CVQManager::BuildSafeplexPanel>);
    builder("MainWindowCFR", VQBuilderHook<&CVQManager::BuildSafeplexPanel>);
    builder("PrintMenu", VQBuilderHook<&CVQManager::BuildModeMenu>);
    builder("Dialog", VQBuilderHook<&CVQManager::BuildDialog>);
    builder("SplashLogin", VQBuilderHook<&CVQManager::BuildLoginBox>);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, owner, ctx);
}

bool CVQManager::IsConfigured(CVQStatus* ctx) const {
    const CVQVar settings = Settings(ctx);
    return settings["UserMode"].Exists() || settings["Users"].GetSize() > 0 ||
           settings["UsersW"].GetSize() > 0;
}

// Every path returns 0; the outcome is in the members, such as m_bProtected, m_bLockedOut and
// m_nProgramLevel.
int32_t CVQManager::StartUp(CVQStatus* ctx) {
    m_StoreHelper = protector::StoreHelper(ctx);
    m_nStoreStamp = protector::GovernedStamp(ctx);
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    // Settings stored under "VQCFR" move to this module's key. This has to come before
    // IsConfigured, which looks only under that key, and the old node goes so that a later start
    // does not copy it over newer settings.
    if (setup["VQCFR"].Exists()) {
        setup[g_Module.Key()].CopyFrom(setup["VQCFR"]);
        setup["VQCFR"].Remove(1);
    }
    // An installation nobody has set up for the protected mode starts as
    // the program does without this module.
    if (!IsConfigured(ctx)) {
        ProtectorRoot()->RootCall(VQR_APP_FLAGS, ctx, 0, 0x10 | 0x1000000 | 0x2000000, nullptr,
                                  nullptr, nullptr, nullptr);
        return 0;
    }
    m_bProtected = true;
    const CVQVar settings = Settings(ctx);
    m_bSessionActive = true;
    // Without a stored mode, 0x21 has bit 0x20 set, so the group test below is skipped and the
    // level stays 0.
    const int32_t userMode = settings["UserMode"].Get(0x21);
    int32_t level = 0;
    const uint32_t accountKey = GetHashW(m_SystemAccount.c_str());
    // The running account's entry, looked up only by the folder test.
    const CVQVar systemAccount = userMode & 0x20 ? CVQVar() : settings["Users"][accountKey];
    if (!(userMode & 0x20)) {
        // Authorisation by the account's groups, not by what it can write:
        // a member of a mapped administrator group runs at level 0.
        const std::string name = kestrola::os::utf16ToUtf8(m_SystemAccount);
        m_bParametersWritable = false;
        for (const std::string& g : protector::AccountGroups(name)) {
            for (int32_t i = 0; i < 2; ++i) {
                const std::string mapped =
                    kestrola::os::utf16ToUtf8(settings["Groups"][i].GetWString().c_str());
                // An empty mapping is skipped, so an unset group matches nobody. Only the first
                // two of the panel's five groups, its two administrator rows, count here.
                if (!mapped.empty() && strcasecmp(mapped.c_str(), g.c_str()) == 0)
                    m_bParametersWritable = true;
            }
        }
        if (m_bParametersWritable) {
            level = 0;
        } else if (!systemAccount.Exists()) {
            // The order matters: the "FAIL" row has to be written before PreClose, which closes
            // the audit trail to later events.
            Audit("Application",
                  "Incorrect username/password for <" +
                      kestrola::os::utf16ToCp1252(Params(ctx)["User"].GetWString().c_str()) + ">",
                  "FAIL", ctx);
            PreClose(ctx);
            m_bLockedOut = true;
            ShowSafeplex("You are not confirmed programm user", ctx);
            EndProgram(ctx);
            return 0;
        } else {
            level = systemAccount["Level"];
        }
    } else {
        m_bParametersWritable = false;
    }
    // With 0x100 set, groups decide and no account list is needed. Otherwise two empty lists give
    // this run level 0 and security administration, so that the first account can be created.
    if (!(userMode & 0x100) && settings["Users"].GetSize() == 0 &&
        settings["UsersW"].GetSize() == 0) {
        ShowSafeplex(
            "Kestrola 6 has no authorized users defined.\nPlease create one or more user "
            "accounts.",
            ctx);
        m_bSecurityAdmin = true;
        level = 0;
        m_bNoAccounts = true;
    }
    const CVQVar user = (*ctx->m_pConfigVars)["Common"]["Temp"]["User"];
    user["Name"] = kestrola::os::utf16ToCp1252(m_SystemAccount).c_str();
    // The mask keeps the level within 0 to 3: a stored 5 becomes 1.
    user["Level"] = level & 3;
    m_nProgramLevel = level & 3;
    // The host gets the level now only if no application log-in has to follow; otherwise it is
    // just noted here.
    if (m_bParametersWritable || !(userMode & 1) || m_bNoAccounts)
        ProtectorRoot()->RootCall(VQR_USER_LEVEL, ctx, m_nProgramLevel, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    // Bit 2 of "Mode" marks a security administrator. Membership in a mapped group gives level 0
    // but not this right.
    if (m_bNoAccounts ||
        (!m_bParametersWritable && (static_cast<int32_t>(systemAccount["Mode"]) & 2))) {
        ProtectorRoot()->RootCall(VQR_APP_FLAGS, ctx, 0x400, 0, nullptr, nullptr, nullptr, nullptr);
        m_bSecurityAdmin = true;
    }
    m_nCurrentUserKey = static_cast<int32_t>(accountKey);
    m_bNoUserLoggedIn = true;
    Audit("Application", "", "Start", ctx);
    return 0;
}

int32_t CVQManager::PreClose(CVQStatus* ctx) {
    PersistGoverned(ctx);
    m_SigningKey.Clear();
    // A shutdown's own "Stop" is on record even after an earlier shutdown
    // freed the table; rows of other events after it are not.
    m_bAuditClosed = false;
    Audit("Application", "", "Stop", ctx);
    // The flags and the release go together under the lock that guards the recordset, so a thread
    // holding it does not lose the table midway.
    std::lock_guard guard(m_Lock);
    m_bClosing = true;
    m_bAuditClosed = true;
    m_pRecordset.reset();
    return 0;
}

int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    PersistGoverned(ctx);
    uint32_t last = static_cast<uint32_t>(
        ProtectorRoot()->RootCall(VQR_COUNTERS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    const CVQVar enter = Settings(ctx)["Enter"];
    // 0x40 is bit 6 of the password options, "Lock a session after" in the settings panel.
    if (!(static_cast<int32_t>(enter["Type"]) & 0x40)) return 0;
    // The field takes any whole number: minutes below 0 or beyond what a tick
    // difference can hold would wrap into a lock that never comes, or comes early.
    constexpr int32_t kMostMinutes = (UINT32_MAX - 10000u) / 60000u;
    const int32_t minutes = std::clamp(enter["Lock"].Get(30), 0, kMostMinutes);
    // 30 minutes give 1810000, and 0 still leaves ten seconds. The upper limit of 71582 minutes
    // gives 4294930000, just below UINT32_MAX.
    const uint32_t timeout = static_cast<uint32_t>(minutes) * 60000u + 10000u;
    const uint32_t now = kestrola::os::tickCount();
    // Unsigned subtraction stays right when the tick count wraps: last 4294962296 and now 5000
    // differ by 10000.
    if (!m_bSessionActive || now - last <= timeout) return 0;
    if (!m_bVerificationPending)
        ProtectorRoot()->RootCall(VQR_CLOSE_OR_LOCK, ctx, 2, 0, nullptr, nullptr, nullptr, nullptr);
    ProtectorRoot()->RootCall(VQR_REFRESH, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Clearing this makes the lock happen once; later idle calls return above until the session is
    // active again.
    m_bSessionActive = false;
    m_bLocked = true;
    m_bVerificationPending = true;
    m_bSignatureVerification = false;
    Audit("Lock", "Timeout", "OK", ctx);
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        CVQManager& m = Manager();
        {
            // The inner block releases the lock before the destructor destroys the mutex itself.
            std::lock_guard guard(m.m_Lock);
            m.m_pRecordset.reset();
        }
        m.~CVQManager();
        new (&m) CVQManager();
        m.Init(ctx);
        return 0;
    }
    // The message key is the hash of its name. Any key other than this one and the first call gets
    // E_NOTIMPL.
    if (key == static_cast<int32_t>(GetHash("PreClose"))) return Manager().PreClose(ctx);
    return E_NOTIMPL;
}
