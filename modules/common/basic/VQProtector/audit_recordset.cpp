/*
 * Keeps one ODBC connection with a prepared insert, through which audit rows are written and old
 * rows deleted. OpenAuditTable() builds the handles in the order environment, connection,
 * statement; AddRecord() needs the statement, PurgeOlderThan() the connection and the table name
 * kept at opening, and Close() takes the handles down in reverse. Column names and kinds come from
 * the two arrays of the class, so the table, the insert and the bound parameters follow one order.
 * Errors are read from the handle that failed and kept as the last error, which has to happen
 * before that handle is freed.
 */
#include "audit_recordset.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstring>

namespace {

// Nothing inside the name is escaped, so a double quote must have been refused earlier;
// OpenAuditTable() does that through IsUsableTableName(). The quotes are needed for column names
// such as Action ID, which holds a space.
std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// A text of as many characters as its column's width or more is cut to
// width - 1 characters; widths count characters, not the bytes of UTF-8.
std::string Cut(const std::string& text, int32_t width) {
    // A width of 0 or 1 would leave no character to keep, so such a text passes uncut.
    if (width <= 1) return text;
    const auto keep = static_cast<size_t>(width - 1);
    size_t characters = 0, end = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a cut can
        // only fall where a character begins.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // With width 32, keep is 31, and end becomes the byte offset at which the 32nd character
        // starts. A text of 40 characters thus keeps its first 31, while one of 31 characters
        // returns whole.
        if (characters == keep) end = i;
        ++characters;
    }
    return characters < static_cast<size_t>(width) ? text : text.substr(0, end);
}

// Gives local time in whole seconds; the fraction stays 0 from the initialisation. Inserts and the
// purge both convert through here, so stored times and the purge limit are on the same clock.
SQL_TIMESTAMP_STRUCT Stamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    SQL_TIMESTAMP_STRUCT s{};
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    s.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
    s.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
    s.day = static_cast<SQLUSMALLINT>(local.tm_mday);
    s.hour = static_cast<SQLUSMALLINT>(local.tm_hour);
    s.minute = static_cast<SQLUSMALLINT>(local.tm_min);
    s.second = static_cast<SQLUSMALLINT>(local.tm_sec);
    return s;
}

}  // namespace

CVQRecordset::CVQRecordset() = default;
// Copying is deleted in the class, so each handle has one owner and is freed once.
CVQRecordset::~CVQRecordset() {
    Close();
}

bool CVQRecordset::IsUsableTableName(const std::string& table) {
    // The limit of 128 counts bytes, so a name with accented letters in UTF-8 reaches it with
    // fewer characters.
    if (table.empty() || table.size() > 128) return false;
    // Taken as unsigned char, the bytes of UTF-8 letters are 0x80 or more; as signed values they
    // would be negative and fail the test for control characters.
    for (unsigned char c : table)
        if (c == '"' || c == '[' || c == ']' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::vector<VQDataSource> CVQRecordset::DataSources() {
    std::vector<VQDataSource> sources;
    SQLHENV env = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return sources;
    if (SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        // The first fetch picks the list, and the SQL_FETCH_NEXT calls after it stay within that
        // list. Two passes therefore tell which list a source belongs to.
        for (const SQLUSMALLINT first : {SQL_FETCH_FIRST_USER, SQL_FETCH_FIRST_SYSTEM}) {
            SQLUSMALLINT direction = first;
            SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
            SQLCHAR description[512];
            SQLSMALLINT nameLength = 0, descriptionLength = 0;
            // Ends at the end of the list or at an error. A description too long for its buffer is
            // cut and still counts as success.
            while (SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &nameLength,
                                                description, sizeof description,
                                                &descriptionLength))) {
                direction = SQL_FETCH_NEXT;
                VQDataSource source;
                source.name = reinterpret_cast<char*>(name);
                source.description = reinterpret_cast<char*>(description);
                source.system = first == SQL_FETCH_FIRST_SYSTEM;
                if (!source.name.empty()) sources.push_back(std::move(source));
            }
        }
    }
    // Reached also when the version could not be set, so the environment is released on both
    // paths.
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return sources;
}

bool CVQRecordset::ProbeDataSource(const std::string& connect, std::string* databaseName,
                                   std::string* error) {
    // A local recordset owns the handles, so its destructor disconnects and frees them on every
    // return below.
    CVQRecordset probe;
    // The order matters: ODBC wants the version set on the environment before a connection is
    // allocated from it. The first failure stops the chain, and handles not yet made stay null.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &probe.m_hEnv)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(probe.m_hEnv, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, probe.m_hEnv, &probe.m_hDbc))) {
        if (error) *error = "ODBC driver manager unavailable";
        return false;
    }
    // SQLDriverConnect takes a pointer to non-const text, hence the copy.
    std::string text = connect;
    const SQLRETURN rc =
        SQLDriverConnect(probe.m_hDbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // The message is copied out before the connection handle is freed, since the diagnostics
        // go with the handle.
        probe.TakeError(SQL_HANDLE_DBC, probe.m_hDbc);
        if (error) *error = probe.m_LastError;
        SQLFreeHandle(SQL_HANDLE_DBC, probe.m_hDbc);
        // The handle never got connected; set to null, it makes Close() skip the disconnect and a
        // second free.
        probe.m_hDbc = nullptr;
        return false;
    }
    SQLCHAR name[512] = {};
    SQLSMALLINT length = 0;
    // A null pointer skips the query, and a query that fails does not make the probe fail.
    if (databaseName) {
        databaseName->clear();
        if (SQL_SUCCEEDED(SQLGetInfo(probe.m_hDbc, SQL_DATABASE_NAME, name, sizeof name, &length)))
            *databaseName = reinterpret_cast<char*>(name);
    }
    return true;
}

// Reads the first diagnostic record alone. Call it right after the failure: another ODBC call on
// the same handle replaces its diagnostics. A message longer than the buffer is cut but still
// taken.
void CVQRecordset::TakeError(int16_t type, void* handle) {
    SQLCHAR state[8] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
        m_LastError = reinterpret_cast<char*>(text);
    else
        m_LastError = "ODBC error";
}

// Runs one statement on a handle of its own, so the prepared insert is not disturbed. With quiet
// set, a failure leaves the last error as it was, which suits statements that are expected to
// fail.
bool CVQRecordset::Exec(const std::string& sql, bool quiet) {
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_hDbc, &stmt))) return false;
    const SQLRETURN rc =
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // SQL_NO_DATA means that the statement ran but touched no row.
    const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!ok && !quiet) TakeError(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

bool CVQRecordset::OpenAuditTable(const std::string& connect, const std::string& table) {
    // Dropping an earlier connection first lets the same object be opened again without leaking
    // handles.
    Close();
    m_LastError.clear();
    if (!IsUsableTableName(table)) {
        m_LastError = "Invalid audit table name";
        return false;
    }
    // PurgeOlderThan() builds its statement from this name later.
    m_Table = table;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_hEnv)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(m_hEnv, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_hEnv, &m_hDbc))) {
        m_LastError = "ODBC driver manager unavailable";
        Close();
        return false;
    }
    std::string text = connect;
    // A text without an equals sign is a bare source name: Sales becomes DSN=Sales. Anything else
    // passes as a full connection string.
    if (text.find('=') == std::string::npos) text = "DSN=" + text;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        SQLDriverConnect(m_hDbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out,
                         sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        TakeError(SQL_HANDLE_DBC, m_hDbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
        // As in the probe, Close() must not disconnect a handle that was never connected; it still
        // frees the environment.
        m_hDbc = nullptr;
        Close();
        return false;
    }
    const std::string t = Quoted(table);
    // The table usually exists; an older one gains the columns it lacks.
    const std::string first = Quoted(kColumns[0]);
    // Creates the table with its first column only. The second form, without a width, runs only if
    // the first fails, for instance on a driver that takes no width, and both fail quietly when
    // the table is there.
    Exec("CREATE TABLE " + t + " (" + first + " TEXT(32))", true) ||
        Exec("CREATE TABLE " + t + " (" + first + " TEXT)", true);
    // Tries to add every column, the first included; adding one that exists fails and is ignored.
    // This completes new and older tables by the same path.
    for (int i = 0; i < 8; ++i) {
        const std::string head = "ALTER TABLE " + t + " ADD " + Quoted(kColumns[i]);
        if (kKinds[i] == 0)
            Exec(head + " INTEGER", true);
        else if (kKinds[i] == 1)
            Exec(head + " TIMESTAMP", true);
        else {
            Exec(head + " TEXT(" + std::to_string(kKinds[i]) + ")", true);
            // Runs even after the form with a width succeeded; it then fails quietly because the
            // column exists.
            Exec(head + " TEXT", true);
        }
    }
    std::string sql = "INSERT INTO " + t + " (";
    // Column order here must match the order in which AddRecord() binds its parameters, and the
    // number of columns the question marks below.
    for (int i = 0; i < 8; ++i) sql += (i ? ", " : "") + Quoted(kColumns[i]);
    sql += ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_hDbc, &m_hInsert)) ||
        !SQL_SUCCEEDED(SQLPrepare(m_hInsert, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS))) {
        if (m_hInsert) TakeError(SQL_HANDLE_STMT, m_hInsert);
        Close();
        return false;
    }
    return true;
}

bool CVQRecordset::AddRecord(const VQAuditRow& row) {
    if (!m_hInsert) {
        m_LastError = "Audit table not open";
        return false;
    }
    // ODBC reads bound buffers when the statement executes, so these texts, the lengths, the
    // number and the time must all live until SQLExecute().
    const std::string texts[6] = {Cut(row.action, kKinds[0]), Cut(row.result, kKinds[2]),
                                  Cut(row.data, kKinds[3]),   Cut(row.user, kKinds[4]),
                                  Cut(row.level, kKinds[5]),  Cut(row.extra, kKinds[7])};
    SQLLEN lengths[8] = {};
    SQLINTEGER id = row.actionId;
    SQL_TIMESTAMP_STRUCT time = Stamp(row.time);
    // Leads from a column to its place in texts, with -1 for the two columns that are not text:
    // column 4, User, takes texts[3], and column 7, Extra, takes texts[5].
    const int textColumn[8] = {0, -1, 1, 2, 3, 4, -1, 5};
    SQLRETURN rc = SQL_SUCCESS;
    // ODBC numbers parameters from 1, hence i + 1. All eight are bound anew for each row, because
    // the buffers are locals of this call.
    for (SQLUSMALLINT i = 0; i < 8 && SQL_SUCCEEDED(rc); ++i) {
        if (kKinds[i] == 0) {
            rc = SQLBindParameter(m_hInsert, i + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &id, 0, nullptr);
        } else if (kKinds[i] == 1) {
            // 19 is the length of a timestamp written as yyyy-mm-dd hh:mm:ss, without a fraction.
            rc = SQLBindParameter(m_hInsert, i + 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                  SQL_TYPE_TIMESTAMP, 19, 0, &time, sizeof time, nullptr);
        } else {
            const std::string& value = texts[textColumn[i]];
            // The length is in bytes, whereas the column size passed below is the width in
            // characters.
            lengths[i] = static_cast<SQLLEN>(value.size());
            rc = SQLBindParameter(m_hInsert, i + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  static_cast<SQLULEN>(kKinds[i]), 0,
                                  const_cast<char*>(value.c_str()), lengths[i], &lengths[i]);
        }
    }
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(m_hInsert);
    if (!SQL_SUCCEEDED(rc)) {
        TakeError(SQL_HANDLE_STMT, m_hInsert);
        // Closes the cursor but keeps the prepared statement, so a later row can be tried after a
        // failure. The error has to be taken before this call.
        SQLFreeStmt(m_hInsert, SQL_CLOSE);
        return false;
    }
    SQLFreeStmt(m_hInsert, SQL_CLOSE);
    return true;
}

int64_t CVQRecordset::PurgeOlderThan(double days) {
    // Written as !(days >= 0) so that a NaN is caught too, as it fails every comparison. Infinity
    // also gives -1.
    if (!m_hDbc || !(days >= 0) || !std::isfinite(days)) return -1;
    // In seconds: 30 days give 2,592,000 and half a day 43,200. The bound below also keeps the
    // conversion to time_t in range.
    const double span = days * 3600.0 * 24.0;
    // A keeping time beyond any stored date: nothing is old enough.
    if (span > 1e11) return 0;
    const std::time_t limit = std::time(nullptr) - static_cast<std::time_t>(span);
    SQL_TIMESTAMP_STRUCT stamp = Stamp(limit);
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_hDbc, &stmt))) return -1;
    // Rows without a valid time are kept.
    std::string sql = "DELETE FROM " + Quoted(m_Table) + " WHERE " + Quoted("Time") +
                      " IS NOT NULL AND " + Quoted("Time") + " < ?";
    // Stays -1 unless the delete runs, so a failed bind or delete reports an error.
    SQLLEN count = -1;
    SQLRETURN rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                    SQL_TYPE_TIMESTAMP, 19, 0, &stamp, sizeof stamp, nullptr);
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    // A delete that matches no row may answer SQL_NO_DATA, which counts as 0 rows and not as an
    // error.
    if (SQL_SUCCEEDED(rc))
        SQLRowCount(stmt, &count);
    else if (rc == SQL_NO_DATA)
        count = 0;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return count;
}

// Statement, connection and environment go in that order, as ODBC requires children to be freed
// before their parent. Each handle is nulled, so calling it again does nothing. The last error
// survives, which lets a failed opening close first and be explained afterwards.
void CVQRecordset::Close() {
    if (m_hInsert) SQLFreeHandle(SQL_HANDLE_STMT, m_hInsert);
    m_hInsert = nullptr;
    if (m_hDbc) {
        // A connection must be disconnected before its handle can be freed.
        SQLDisconnect(m_hDbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
    }
    m_hDbc = nullptr;
    if (m_hEnv) SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
    m_hEnv = nullptr;
}
