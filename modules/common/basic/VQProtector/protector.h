#pragma once
// The protected-mode module: who may use the program and at which level,
// application and system log-ins, lock-out, the idle lock and the audit
// trail. One manager object per process holds its state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"
#include "signing_key.h"

class CVQRecordset;
struct VQAuditRow;

IVQRoot* ProtectorRoot();
int32_t ProtectorKey();

inline constexpr const char* kSafeplex = "Safeplex";

// The command text a widget's key is made of: "&CVQManager::<method>,
// GetParam_(<first>),GetParam_(<second>)" (each argument as the text the
// command gives it, "i" for a row, empty for none). Every command has a key
// of its own: a replayed method or a procedure finds its widget by it.
std::string ProtectorCommand(const char* method, const std::string& first, const std::string& second);

// "Setup" / module key, "Locals" / module key, "Params" / module key.
CVQVar Settings(CVQStatus* ctx);
CVQVar Locals(CVQStatus* ctx);
CVQVar Params(CVQStatus* ctx);
// The data a command or panel works on: the call status's data, else the
// data root's active data.
int32_t ActiveDataId(const CVQStatus* ctx);

// The credential flags: 0 good, 256 bad.
struct VQCredentials {
    int32_t bad = 0;
    int32_t badNew = 0;
    int32_t newUsed = 0;
    int32_t expired = 0;
};

// A class whose name other modules also use lives in namespace protector, so one program
// holding both never mixes them; the module names it unqualified.
namespace protector {
class CVQManager {
public:
    CVQManager();
    ~CVQManager();

    void Init(CVQStatus* ctx);
    int32_t PreClose(CVQStatus* ctx);
    int32_t StartUp(CVQStatus* ctx);
    // The settings hold a user mode or accounts: the protected mode is set up.
    bool IsConfigured(CVQStatus* ctx) const;
    bool m_bProtected = false;  // the start-up found the protected mode set up
    int32_t OnIdle(CVQStatus* ctx);
    int32_t OnOperationEvent(int32_t kind, int32_t i2, void* p1, void* p2, void* p3, void* p4,
                             CVQStatus* ctx);

    // Accounts (settings panel commands).
    int32_t Oper(int32_t operation, int32_t account, CVQStatus* ctx);
    void SetPassword(int32_t account, const std::u16string& password, bool temporary,
                     CVQStatus* ctx);
    CVQVar AccountList(CVQStatus* ctx) const;

    // Log-in, verification, unlock.
    int32_t OperLogin(int32_t operation, int32_t button, CVQStatus* ctx);
    VQCredentials CheckCredentials(CVQStatus* ctx);
    // Whether the typed password is the account's: against its hash, or,
    // when a store keeps that from its users, through the store's helper.
    bool PasswordProven(const std::u16string& user, const CVQVar& account,
                        const std::u16string& typed);
    // The lines of the first rule a new password breaks, none when it keeps
    // them all.
    std::vector<std::string> NewPasswordRule(CVQStatus* ctx);
    int32_t BuildLoginBox(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildDialog(IVQWidger* widger, CVQStatus* ctx);

    // Electronic signatures.
    int32_t Sign(CVQStatus* ctx);
    int32_t ChooseSignedFile(CVQStatus* ctx);
    int32_t VerifySignature(int32_t dataId, uint32_t fileFlags, CVQStatus* ctx);
    int32_t BuildSignBar(IVQWidger* widger, CVQStatus* ctx);
    std::u16string m_SigningPath;
    bool m_bSigningBusy = false;

    // Treatment reasons.
    bool CheckTreatmentReason(int32_t dataId, int32_t* operation, const char* title,
                              const char* detail, const char* state, CVQStatus* ctx);
    int32_t OperDialog(int32_t answer, CVQStatus* ctx);
    int32_t BuildReasonDialog(IVQWidger* widger, CVQStatus* ctx);
    std::atomic<int32_t> m_nReasonState{0};
    int32_t m_nPendingMouseData = 0;
    std::string m_PendingMouseDetail;
    bool m_bPendingMouseStopped = false;  // the edit ended with "Stop"
    std::atomic<int64_t> m_nLastTreatmentTime{0};

    int32_t LoadSave(int32_t save, int32_t source, CVQStatus* ctx);
    int32_t Modif(int32_t section, CVQStatus* ctx);

    // The main window's widgets: signature state, lock button, print mode.
    int32_t SignatureState(CVQStatus* ctx) const;
    int32_t BuildStatusBar(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildModeMenu(IVQWidger* widger, CVQStatus* ctx);

    int32_t BuildSafeplexPanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildAccountsPanel(IVQWidger* widger, CVQStatus* ctx);
    // The change stamps the settings panel saw last, per section.
    struct VQPanelStamps {
        int32_t accounts = 0, signatures = 0, passwords = 0, log = 0, files = 0;
    };
    VQPanelStamps m_PanelStamps;
    std::atomic<int32_t> m_nLastLoggedSection{0};  // cleared by every audit row
    int32_t m_nModifiedSection = 0;
    int32_t m_nLanguageKey = -1;
    int32_t m_nLanguagePasses = 0;
    // The event-log settings as last accepted: a change by anyone but the
    // security administrator is put back.
    struct VQLogSettings {
        bool known = false;
        int32_t mode = 0;
        std::u16string connect, table, name;
        double days = 30;
    };
    VQLogSettings m_AcceptedLog;
    void GuardLogSettings(CVQStatus* ctx);
    int32_t Security(int32_t mode, int32_t argument, CVQStatus* ctx);
    // The "..." of a file-management row: the folder that policy enforces.
    int32_t ChooseEnforcedFolder(int32_t index, CVQStatus* ctx);
    // The "..." next to the database: a data source of the driver manager.
    int32_t ChooseDataSource(CVQStatus* ctx);

    // The audit trail.
    int32_t WriteAuditRecord(int32_t kind, int32_t dataId, int32_t* operation, const char* title,
                             const void* detail, const char* state, CVQStatus* ctx,
                             const int64_t* time = nullptr);
    void Audit(const char* title, const std::string& detail, const char* state, CVQStatus* ctx);
    VQAuditRow NewRow(const char* action, int32_t id, const char* result,
                      const int64_t* time) const;

    // Fields.
    std::u16string m_SystemAccount;  // the account running the program
    std::u16string m_LoginName;
    int32_t m_nProgramLevel = 0;
    int32_t m_nMeaningsOffered = 0;  // entries of the signing bar's list of meanings
    bool m_bParametersWritable = false;
    std::atomic<bool> m_bClosing{false};
    int32_t m_nChangePasswordMode = 0;
    bool m_bLoggedIn = false;
    bool m_bUserFileWritten = false;
    std::atomic<bool> m_bVerificationPending{false};
    bool m_bSessionActive = false;
    bool m_bNoUserLoggedIn = true;
    int32_t m_nCurrentUserKey = 0;
    bool m_bSecurityAdmin = false;
    std::atomic<bool> m_bSignatureVerification{false};
    bool m_bLocked = false;
    bool m_bFirstStage = true;
    bool m_bLockedOut = false;
    bool m_bReportChanges = true;
    bool m_bNoAccounts = false;
    uint32_t m_nAppFlags = 0;

    // The protected store, when the settings came from one (store_link.h).
    void RememberStoreProof(const std::u16string& account, const std::u16string& password,
                            CVQStatus* ctx);
    void PersistGoverned(CVQStatus* ctx);
    // The logged-in application account's signing key, made at its first
    // log-in and sealed again when its password changes.
    void TakeSigningKey(const CVQVar& account, const std::string& proven, const std::string& fresh);
    // The system account's key (its own private file): registered with it.
    void RegisterSystemKey(const std::string& publicHex, CVQStatus* ctx);
    protector::CVQSigningKey m_SigningKey;
    bool m_bSystemKeyPending = false;
    std::string m_StoreHelper;
    std::u16string m_StoreAccount;  // the account of the proof below
    std::string m_StoreToken;       // a security administrator's session
    std::string m_StorePassword;    // the last log-in's password, until its changes are written
    int32_t m_nStoreStamp = 0;

    std::recursive_mutex m_Lock;  // guards the audit recordset
    std::unique_ptr<CVQRecordset> m_pRecordset;
    std::atomic<bool> m_bAuditOff{false};
    std::atomic<bool> m_bAuditClosed{false};  // shut down: only a shutdown's own row is written
    bool m_bAuditOpenReported = false;  // the audit table's open failure is in the error list
    std::atomic<int32_t> m_nOperationCounter{0};
    int32_t m_nFailedAttempts = 0;  // of names without an account, this run

private:
    int32_t LogInApplication(int32_t userKey, const VQCredentials& c, CVQStatus* ctx);
    int32_t LogInSystem(int32_t group, CVQStatus* ctx);
    bool CountFailure(int32_t userKey, bool systemMode, CVQStatus* ctx);
    // Ends the program through its normal shutdown (the main window closes).
    void EndProgram(CVQStatus* ctx);
    void WipeTyped(CVQStatus* ctx);
    int32_t m_nSystemGroup = -1;
    // The account whose password the first stage verified; the second stage
    // (new password) goes on without the typed password staying in the tree.
    int32_t m_nVerifiedKey = 0;
};
}  // namespace protector
using protector::CVQManager;

CVQManager& Manager();

// The system account's private folder, with a final separator.
std::u16string ProtectorUserFolder();
