#pragma once
// The audit table in an outside database through ODBC (unixODBC): creation
// and completion of its eight columns, parameterised inserts, and the purge
// of old rows.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A data source the ODBC driver manager knows.
struct VQDataSource {
    std::string name, description;  // as the driver manager keeps them
    bool system = false;            // in the system's list, not the user's
};

struct VQAuditRow {
    std::string action, result, data, user, level, extra;  // UTF-8
    int32_t actionId = 0;
    std::time_t time = 0;
};

class CVQRecordset {
public:
    CVQRecordset();
    ~CVQRecordset();
    CVQRecordset(const CVQRecordset&) = delete;
    CVQRecordset& operator=(const CVQRecordset&) = delete;

    // A table name with a double quote, a bracket or a control character is
    // refused (the audit trail then stays off).
    static bool IsUsableTableName(const std::string& table);

    // The user's data sources, then the system's, each list in the order the
    // driver manager gives it.
    static std::vector<VQDataSource> DataSources();
    // Connects once without asking anything: the database's name (the data
    // source's when the driver names none), or nothing with the driver's
    // message in *error.
    static bool ProbeDataSource(const std::string& connect, std::string* databaseName,
                                std::string* error);

    // Connects, creates the table or adds the columns it lacks, prepares the
    // insert. False with LastError() when the database cannot be used.
    bool OpenAuditTable(const std::string& connect, const std::string& table);
    bool AddRecord(const VQAuditRow& row);
    // Deletes the rows whose time lies more than days before now; the number
    // deleted, -1 on a database error or for days that are negative or not a
    // number (nothing is deleted then).
    int64_t PurgeOlderThan(double days);
    // True at the first failure of this recordset only: a failing database
    // is in the error list once.
    bool FirstFailure() { return !std::exchange(m_bErrorReported, true); }
    void Close();
    bool IsOpen() const { return m_hDbc != nullptr; }
    const std::string& LastError() const { return m_LastError; }

    // Column names and kinds: 0 integer, 1 timestamp, else a text of that width.
    static constexpr const char* kColumns[8] = {"Action", "Action ID", "Result", "Data",
                                                "User",   "Level",     "Time",   "Extra"};
    static constexpr int32_t kKinds[8] = {32, 0, 32, 32, 32, 32, 1, 255};

private:
    bool Exec(const std::string& sql, bool quiet);
    void TakeError(int16_t type, void* handle);

    void* m_hEnv = nullptr;
    void* m_hDbc = nullptr;
    void* m_hInsert = nullptr;
    std::string m_Table;
    std::string m_LastError;
    bool m_bErrorReported = false;
};
