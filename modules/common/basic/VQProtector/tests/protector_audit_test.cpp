// The audit table over ODBC: creation, operation numbers, cut texts, a bad
// data source reported once, refused table names, and the purge on record.

#include <cmath>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"

TEST_F(ProtectorTest, OperationsShareTheirNumberAndTextsAreCut) {
    AuditOn();
    int32_t operation = 0;
    const std::string title(40, 'T');
    const std::string detail(300, 'd');
    Event(32, 0, &operation, const_cast<char*>(title.c_str()), const_cast<char*>("Smooth"),
          const_cast<char*>("Start"));
    EXPECT_EQ(operation, 1);
    Event(32, 0, &operation, const_cast<char*>("Treatment"), const_cast<char*>(detail.c_str()),
          const_cast<char*>("OK"));
    int32_t other = 0;
    Event(32, 4097, &other, const_cast<char*>("Treatment"), nullptr, const_cast<char*>("Start"));
    const auto rows = AuditRows();
    ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], std::string(31, 'T') + "|1|Start|Smooth");
    EXPECT_EQ(rows[1], "Treatment|1|OK|" + std::string(254, 'd'));
    EXPECT_EQ(rows[2], "Treatment|4097|Start|");
    EXPECT_EQ(ErrorCount(), 0);
}

// Widths count characters: accented texts keep as many as plain ones, and
// the program's narrow texts reach the table as UTF-8.
TEST_F(ProtectorTest, AccentedTextsAreCutAtTheSameNumberOfCharacters) {
    AuditOn();
    const std::string title(40, '\xE9');  // é in the program's code page
    const std::u16string detail(300, u'\u00c5');
    Event(33, 0, nullptr, const_cast<char*>(title.c_str()), const_cast<char16_t*>(detail.c_str()),
          const_cast<char*>("OK"));
    // Characters, bytes and the first character of each text, as the database holds them.
    EXPECT_EQ(AuditRows("length(\"Action\"), length(CAST(\"Action\" AS BLOB)),"
                        " hex(substr(\"Action\", 1, 1)), length(\"Extra\"),"
                        " length(CAST(\"Extra\" AS BLOB))"),
              std::vector<std::string>{"31|62|C3A9|254|508"});
}

TEST_F(ProtectorTest, AnOlderTableGainsItsMissingColumns) {
    const std::filesystem::path sql = folder / "old.sql";
    std::ofstream(sql)
        << "CREATE TABLE \"KREventLog\" (\"Action\" TEXT(32), \"Result\" TEXT(32));\n";
    ASSERT_EQ(std::system(("isql -b KestrolaAudit < " + sql.string() + " > /dev/null").c_str()), 0);
    AuditOn();
    Event(33, 0, nullptr, const_cast<char*>("User account"), const_cast<char16_t*>(u"\u00c5sa"),
          const_cast<char*>("Created"));
    EXPECT_EQ(AuditRows("\"Action\",\"Result\",\"Extra\""),
              std::vector<std::string>{"User account|Created|\xC3\x85sa"});
}

TEST_F(ProtectorTest, ABadDataSourceIsReportedOnceAndNothingElseHappens) {
    struct Case {
        const char* table;
        const char16_t* connect;
        int32_t errors;
    };
    for (const Case c :
         {Case{"KREventLog", u"DSN=NoSuchSource", 1},
          Case{"x\"; DROP TABLE y; --", u"DSN=KestrolaAudit", 1}, Case{"KREventLog", u"", 0}}) {
        Restart();
        const int32_t before = ErrorCount();
        AuditOn(c.table, c.connect);
        for (int i = 0; i < 3; ++i)
            Event(32, 0, nullptr, const_cast<char*>("Lock"), const_cast<char*>("User"),
                  const_cast<char*>("OK"));
        EXPECT_EQ(ErrorCount() - before, c.errors) << c.table;
    }
}

// A database that cannot be opened at the first row (here its file's place
// is taken by a folder) is reported once and opened at a later row: the
// rows after it are written, not dropped until the program ends.
TEST_F(ProtectorTest, AnAuditTableThatCouldNotBeOpenedIsOpenedAtALaterRow) {
    const std::filesystem::path database =
        std::filesystem::temp_directory_path() /
        ("kestrola-protector-odbc-" + std::to_string(::getpid())) / "audit.db";
    ASSERT_TRUE(std::filesystem::create_directory(database));
    AuditOn();
    const int32_t before = ErrorCount();
    auto lock = [&](const char* state) {
        Event(32, 0, nullptr, const_cast<char*>("Lock"), const_cast<char*>("User"),
              const_cast<char*>(state));
    };
    lock("Lost");
    lock("Lost");
    EXPECT_EQ(ErrorCount() - before, 1);
    std::filesystem::remove(database);
    lock("OK");
    lock("Stop");
    EXPECT_EQ(AuditRows("\"Action\",\"Result\""),
              (std::vector<std::string>{"Lock|OK", "Lock|Stop"}));
    EXPECT_EQ(ErrorCount() - before, 1);
}

TEST_F(ProtectorTest, PurgeKeepsRecentAndUndatedRowsAndIsItselfOnRecord) {
    const std::filesystem::path sql = folder / "rows.sql";
    std::ofstream(sql)
        << "CREATE TABLE \"KREventLog\" (\"Action\" TEXT(32), \"Action ID\" INTEGER, \"Result\" "
           "TEXT(32), \"Data\" TEXT(32), \"User\" TEXT(32), \"Level\" TEXT(32), \"Time\" "
           "TIMESTAMP, \"Extra\" TEXT(255));\n"
           "INSERT INTO \"KREventLog\" (\"Action\",\"Time\") VALUES ('Old', '2001-01-01 "
           "10:00:00');\n"
           "INSERT INTO \"KREventLog\" (\"Action\",\"Time\") VALUES ('Undated', NULL);\n";
    ASSERT_EQ(std::system(("isql -b KestrolaAudit < " + sql.string() + " > /dev/null").c_str()), 0);
    AuditOn();
    Log()["Mode"] = 3;
    Log()["Time"] = 30.0;
    Event(32, 0, nullptr, const_cast<char*>("Lock"), const_cast<char*>("User"),
          const_cast<char*>("OK"));
    const auto rows = AuditRows("\"Action\",\"Result\",\"Extra\"");
    ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], "Undated||");
    EXPECT_EQ(rows[1], "Audit trail|OK|Purge of rows older than 30 days: 1");
    EXPECT_EQ(rows[2], "Lock|OK|User");
}

// A table taken away after the first row: every later row fails, and the
// failure is one entry in the error list, not one per row.
TEST_F(ProtectorTest, RowsThatCannotBeAddedAreReportedOnce) {
    AuditOn();
    auto lock = [&](const char* state) {
        Event(32, 0, nullptr, const_cast<char*>("Lock"), const_cast<char*>("User"),
              const_cast<char*>(state));
    };
    lock("OK");
    ASSERT_EQ(AuditRows("\"Result\""), std::vector<std::string>{"OK"});
    const std::filesystem::path sql = folder / "drop.sql";
    std::ofstream(sql) << "DROP TABLE \"KREventLog\";\n";
    ASSERT_EQ(std::system(("isql -b KestrolaAudit < " + sql.string() + " > /dev/null").c_str()), 0);
    const int32_t before = ErrorCount();
    for (const char* state : {"Lost", "Lost", "Lost"}) lock(state);
    EXPECT_EQ(ErrorCount() - before, 1);
}

// A keeping time that is negative, not a number or beyond any date deletes
// nothing: only a real number of days purges.
TEST_F(ProtectorTest, APurgeWithAKeepingTimeThatIsNoNumberOfDaysDeletesNothing) {
    struct Case {
        double days;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {-1.0, {"Old", "Recent", "Lock"}},
        {std::nan(""), {"Old", "Recent", "Lock"}},
        {1e300, {"Old", "Recent", "Lock"}},
        {30.0, {"Recent", "Lock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        Restart();
        const std::filesystem::path sql = folder / "rows.sql";
        std::ofstream(sql)
            << "DROP TABLE IF EXISTS \"KREventLog\";\n"
               "CREATE TABLE \"KREventLog\" (\"Action\" TEXT(32), \"Action ID\" INTEGER, "
               "\"Result\" TEXT(32), \"Data\" TEXT(32), \"User\" TEXT(32), \"Level\" TEXT(32), "
               "\"Time\" TIMESTAMP, \"Extra\" TEXT(255));\n"
               "INSERT INTO \"KREventLog\" (\"Action\",\"Time\") VALUES ('Old', '2001-01-01 "
               "10:00:00');\n"
               "INSERT INTO \"KREventLog\" (\"Action\",\"Time\") VALUES ('Recent', '2999-01-01 "
               "10:00:00');\n";
        ASSERT_EQ(std::system(("isql -b KestrolaAudit < " + sql.string() + " > /dev/null").c_str()),
                  0);
        AuditOn();
        Log()["Mode"] = 3;
        Log()["Time"] = c.days;
        Event(32, 0, nullptr, const_cast<char*>("Lock"), const_cast<char*>("User"),
              const_cast<char*>("OK"));
        std::vector<std::string> rows;
        for (const std::string& row : AuditRows("\"Action\""))
            if (row != "Audit trail") rows.push_back(row);
        EXPECT_EQ(rows, c.rows);
    }
}
