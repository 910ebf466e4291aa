// Audit rows: every announced operation of kinds 32 and 33 becomes one row
// of the audit table, written under the manager's lock. The first row that
// cannot be added is an error in the error list, later ones are not; a table
// that cannot be opened is reported once and opened again at the next row.

#include <cstdio>
#include <optional>
#include <vector>

#include "audit_recordset.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "protector.h"

namespace {

constexpr const char* kLevelNames[8] = {
    "Administrator(configuration)",   "Expert",   "Operator (full)",   "Operator (basic)",
    "Administrator(configuration) *", "Expert *", "Operator (full) *", "Operator (basic) *"};

void ShowDefault(const std::u16string& text, CVQStatus* ctx) {
    ProtectorRoot()->ShowMessage(text.c_str(), ctx, nullptr, 0, 0, 0, VQB_WIDE, 0);
}

void ReportAuditError(const std::string& message, CVQStatus* ctx) {
    ProtectorRoot()->ReportError("Event Log", 0, message.substr(0, 63).c_str(), 0, 0, ctx, 0);
}

}  // namespace

void CVQManager::Audit(const char* title, const std::string& detail, const char* state,
                       CVQStatus* ctx) {
    ProtectorRoot()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_AUDIT_WITH_REASON, 0, nullptr,
                              const_cast<char*>(title), const_cast<char*>(detail.c_str()),
                              const_cast<char*>(state));
}

// A row with the user and level of the moment.
VQAuditRow CVQManager::NewRow(const char* action, int32_t id, const char* result,
                              const int64_t* time) const {
    VQAuditRow row;
    // The program's narrow texts are of its code page; the table holds UTF-8.
    row.action = action ? kestrola::os::cp1252ToUtf8(action) : "";
    row.actionId = id;
    row.result = result ? kestrola::os::cp1252ToUtf8(result) : "";
    row.user = kestrola::os::utf16ToUtf8(m_bLoggedIn ? m_LoginName : m_SystemAccount);
    row.level = m_bSecurityAdmin ? "Administrator(security)" : kLevelNames[m_nProgramLevel & 7];
    row.time = time ? static_cast<std::time_t>(*time) : std::time(nullptr);
    return row;
}

int32_t CVQManager::WriteAuditRecord(int32_t kind, int32_t dataId, int32_t* operation,
                                     const char* title, const void* detail, const char* state,
                                     CVQStatus* ctx, const int64_t* time) {
    // Any row between two changes of one settings section puts the second on record too.
    m_nLastLoggedSection = 0;
    if (m_bAuditOff || m_bAuditClosed || !ctx) return 0;
    std::lock_guard guard(m_Lock);
    if (m_bAuditOff || m_bAuditClosed) return 0;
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
            // A table name that is refused stays refused; a database that
            // cannot be reached is tried again at the next row, so an outage
            // does not end the trail for the rest of the run. Its error is in
            // the error list once.
            if (!CVQRecordset::IsUsableTableName(table)) m_bAuditOff = true;
            if (!m_bAuditOpenReported) ReportAuditError(recordset->LastError(), ctx);
            m_bAuditOpenReported = true;
            return 0;
        }
        m_pRecordset = std::move(recordset);
        if (mode & 2) {
            const double days = log["Time"].Get(30.0);
            const int64_t purged = m_pRecordset->PurgeOlderThan(days);
            // The purge itself is on record.
            VQAuditRow row = NewRow("Audit trail", 0, purged >= 0 ? "OK" : "FAIL", nullptr);
            char daysText[32];
            std::snprintf(daysText, sizeof daysText, "%g", days);
            row.extra = std::string("Purge of rows older than ") + daysText +
                        " days: " + std::to_string(purged < 0 ? 0 : purged);
            if (!m_pRecordset->AddRecord(row) && m_pRecordset->FirstFailure())
                ReportAuditError(m_pRecordset->LastError(), ctx);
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
    if (!m_pRecordset->AddRecord(row) && m_pRecordset->FirstFailure())
        ReportAuditError(m_pRecordset->LastError(), ctx);
    return 0;
}

int32_t CVQManager::Security(int32_t mode, int32_t argument, CVQStatus* ctx) {
    if (mode == 0) {
        ChooseEnforcedFolder(argument, ctx);
    } else if (mode == 1) {
        ChooseDataSource(ctx);
    } else if (mode == 2) {
        if (!m_bLocked)
            ProtectorRoot()->RootCall(VQR_CLOSE_OR_LOCK, ctx, 2, 0, nullptr, nullptr, nullptr,
                                      nullptr);
        m_bLocked = true;
        m_bVerificationPending = true;
        m_bSignatureVerification = false;
        m_bSessionActive = false;
        Audit("Lock", "User", "OK", ctx);
    }
    return 0;
}

int32_t CVQManager::ChooseDataSource(CVQStatus* ctx) {
    if (!ctx) return 0;
    const std::vector<VQDataSource> sources = CVQRecordset::DataSources();
    if (sources.empty()) {
        ShowDefault(u"No ODBC data source is defined.", ctx);
        return 0;
    }
    const CVQVar log = Settings(ctx)["Log"];
    const std::string current = kestrola::os::utf16ToUtf8(log["Connect"].GetWString().c_str());
    kestrola::ui::ChoiceDialogRequest request;
    request.title = u"Select Data Source";
    request.prompt = u"Data sources of this computer (user and system):";
    request.selected = sources.size() == 1 ? 0 : -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        const VQDataSource& s = sources[i];
        std::string entry = s.name;
        if (!s.description.empty()) entry += " (" + s.description + ")";
        entry += s.system ? " - system" : " - user";
        request.entries.push_back(kestrola::os::utf8ToUtf16(entry));
        if (current == "DSN=" + s.name || current == s.name)
            request.selected = static_cast<int32_t>(i);
    }
    const std::optional<size_t> chosen = kestrola::ui::RunChoiceDialog(request);
    if (!chosen) return 0;
    // The data source keeps the driver, the database and any credentials;
    // the setting only names it, so no secret of the source is copied here.
    const std::string connect = "DSN=" + sources[*chosen].name;
    std::string name, error;
    if (!CVQRecordset::ProbeDataSource(connect, &name, &error)) {
        ShowDefault(kestrola::os::utf8ToUtf16(error.substr(0, 63)), ctx);
        return 0;
    }
    if (name.empty()) name = sources[*chosen].name;
    // The change goes through the event-log guard at once: it is on record,
    // and put back unless the security administrator made it.
    GuardLogSettings(ctx);
    log["Connect"] = kestrola::os::utf8ToUtf16(connect).c_str();
    log["Name"] = kestrola::os::utf8ToUtf16(name).c_str();
    GuardLogSettings(ctx);
    return 0;
}
