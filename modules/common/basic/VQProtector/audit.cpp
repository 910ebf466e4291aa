// Audit rows: every announced operation of kinds 32 and 33 becomes one row
// of the audit table, written under the manager's lock. A row that cannot
// be written is an error in the error list, never a silent loss.

#include "audit_recordset.h"
#include "platform/os/text.h"
#include "protector.h"

namespace {

constexpr const char* kLevelNames[8] = {
    "Administrator(configuration)",   "Expert",   "Operator (full)",   "Operator (basic)",
    "Administrator(configuration) *", "Expert *", "Operator (full) *", "Operator (basic) *"};

void ReportAuditError(const std::string& message, CVQStatus* ctx) {
    ProtectorRoot()->ReportError("Event Log", 0, message.substr(0, 63).c_str(), 0, 0, ctx, 0);
}

}  // namespace

void CVQManager::Audit(const char* title, const std::string& detail, const char* state,
                       CVQStatus* ctx) {
    ProtectorRoot()->RootCall(VQR_OPERATION_EVENT, ctx, 32, 0, nullptr, const_cast<char*>(title),
                              const_cast<char*>(detail.c_str()), const_cast<char*>(state));
}

// A row with the user and level of the moment.
VQAuditRow CVQManager::NewRow(const char* action, int32_t id, const char* result,
                              const int64_t* time) const {
    VQAuditRow row;
    row.action = action ? action : "";
    row.actionId = id;
    row.result = result ? result : "";
    row.user = kestrola::os::utf16ToUtf8(m_bLoggedIn ? m_LoginName : m_SystemAccount);
    row.level = m_bSecurityAdmin ? "Administrator(security)" : kLevelNames[m_nProgramLevel & 7];
    row.time = time ? static_cast<std::time_t>(*time) : std::time(nullptr);
    return row;
}

int32_t CVQManager::WriteAuditRecord(int32_t kind, int32_t dataId, int32_t* operation,
                                     const char* title, const void* detail, const char* state,
                                     CVQStatus* ctx, const int64_t* time) {
    if (m_bAuditOff || !ctx) return 0;
    std::lock_guard guard(m_Lock);
    if (m_bAuditOff) return 0;
    if (!m_pRecordset) {
        const CVQVar log = Settings(ctx)["Log"];
        const int32_t mode = log["Mode"];
        const std::string connect = kestrola::os::utf16ToUtf8(log["Connect"].GetWString().c_str());
        if (!(mode & 1) || connect.empty()) {
            m_bAuditOff = true;
            return 0;
        }
        std::string table = kestrola::os::utf16ToUtf8(log["Table"].GetWString().c_str());
        if (table.empty()) table = "KREventLog";
        auto recordset = std::make_unique<CVQRecordset>();
        if (!recordset->OpenAuditTable(connect, table)) {
            m_bAuditOff = true;
            ReportAuditError(recordset->LastError(), ctx);
            return 0;
        }
        m_pRecordset = std::move(recordset);
        if (mode & 2) {
            const double days = log["Time"].Get(30.0);
            const int64_t purged = m_pRecordset->PurgeOlderThan(days);
            // The purge itself is on record.
            VQAuditRow row = NewRow("Audit trail", 0, purged >= 0 ? "OK" : "FAIL", nullptr);
            row.extra = "Purge of rows older than " + std::to_string(static_cast<int64_t>(days)) +
                        " days: " + std::to_string(purged < 0 ? 0 : purged);
            if (!m_pRecordset->AddRecord(row)) ReportAuditError(m_pRecordset->LastError(), ctx);
        }
    }
    if (operation && *operation == 0) *operation = ++m_nOperationCounter;
    VQAuditRow row = NewRow(title, (dataId != 0 || !operation) ? dataId : *operation, state, time);
    if (dataId != 0)
        row.data = kestrola::os::utf16ToUtf8(
            (*ctx->m_pCurrVars)["Datas"][dataId]["Title"].GetWString().c_str());
    if (detail)
        row.extra = kind == 33 ? kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(detail))
                               : kestrola::os::cp1252ToUtf8(static_cast<const char*>(detail));
    if (!m_pRecordset->AddRecord(row)) ReportAuditError(m_pRecordset->LastError(), ctx);
    return 0;
}

int32_t CVQManager::Security(int32_t mode, int32_t, CVQStatus* ctx) {
    if (mode == 2) {
        if (!m_bLocked)
            ProtectorRoot()->RootCall(VQR_CLOSE_OR_LOCK, ctx, 2, 0, nullptr, nullptr, nullptr,
                                      nullptr);
        m_bLocked = true;
        m_bVerificationPending = true;
        m_bSignatureVerification = false;
        m_bSessionActive = false;
        Audit("Lock", "User", "OK", ctx);
    }
    // Choosing the data source needs the driver manager's own dialog, which
    // this system does not have: the connection is a setting.
    return 0;
}
