// The parameter table, class "Table": cells by name or index, given in the
// type asked for, and its own storage in native files.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/ZMBBaseTable/base_table.h"
#include "formats/common/zmb_archive.h"

namespace {

std::vector<std::string> EntryNames(IZMBTable& table) {
    std::vector<std::string> names;
    for (int32_t e = 0;; ++e) {
        const char* name = nullptr;
        table.GetEntryName(e, &name);
        if (!name) break;
        names.emplace_back(name);
    }
    return names;
}

TEST(ZMBBaseTable, CellsComeBackInTheTypeAskedForOrFail) {
    CZMBBaseTable table;
    const int32_t seconds = 1700000000;
    const float laser = 532.25f;
    const double time = 0.125;
    ASSERT_EQ(table.SetField("Date", nullptr, "Value", nullptr, &seconds, ZMB_CELL_TIME), S_OK);
    ASSERT_EQ(table.SetField("Laser", nullptr, "Value", nullptr, &laser, ZMB_CELL_FLOAT), S_OK);
    ASSERT_EQ(table.SetField("Laser", nullptr, "Unit", nullptr, "nm", ZMB_CELL_TEXT), S_OK);
    ASSERT_EQ(table.SetField("Time", nullptr, "Value", nullptr, &time, ZMB_CELL_DOUBLE), S_OK);
    ASSERT_EQ(table.SetField("Grating", nullptr, "Value", nullptr, "600", ZMB_CELL_NUMBER), S_OK);
    ASSERT_EQ(table.SetField("Huge", nullptr, "Value", nullptr, "1e300", ZMB_CELL_TEXT), S_OK);
    ASSERT_EQ(table.SetField("Big", nullptr, "Value", nullptr, "3000000000", ZMB_CELL_TEXT), S_OK);

    int32_t entries = 0, fields = 0;
    ASSERT_EQ(table.GetCount(&entries, &fields), S_OK);
    EXPECT_EQ(entries, 6);
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(EntryNames(table),
              (std::vector<std::string>{"Date", "Laser", "Time", "Grating", "Huge", "Big"}));
    const char* field = "x";
    EXPECT_EQ(table.GetFieldName(1, &field, 0), S_OK);
    EXPECT_STREQ(field, "Unit");
    EXPECT_LT(table.GetFieldName(2, &field, 0), 0);
    EXPECT_EQ(field, nullptr);

    int32_t i = 0;
    float f = 0;
    double d = 0;
    const char* text = nullptr;
    EXPECT_EQ(table.GetField("date", nullptr, "value", nullptr, &i, ZMB_CELL_TIME), S_OK);
    EXPECT_EQ(i, seconds);
    EXPECT_EQ(table.GetField("Laser", nullptr, "Value", nullptr, &f, ZMB_CELL_FLOAT), S_OK);
    EXPECT_EQ(f, laser);
    EXPECT_EQ(table.GetField("Laser", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), S_OK);
    EXPECT_EQ(d, 532.25);
    const int32_t laserRow = 1, unitColumn = 1;
    EXPECT_EQ(table.GetField(nullptr, &laserRow, nullptr, &unitColumn, &text, ZMB_CELL_TEXT), S_OK);
    EXPECT_STREQ(text, "nm");
    EXPECT_EQ(table.GetField("Time", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), S_OK);
    EXPECT_EQ(d, time);
    EXPECT_EQ(table.GetField("Grating", nullptr, "Value", nullptr, &i, ZMB_CELL_INT), S_OK);
    EXPECT_EQ(i, 600);

    struct Refused {
        const char* entry;
        const char* field;
        int32_t type;
    };
    // Not a number of that type, no such cell, or a type no caller passes.
    const Refused refused[] = {{"Laser", "Unit", ZMB_CELL_DOUBLE},
                               {"Laser", "Value", ZMB_CELL_INT},
                               {"Huge", "Value", ZMB_CELL_FLOAT},
                               {"Big", "Value", ZMB_CELL_INT},
                               {"Date", "Unit", ZMB_CELL_TEXT},
                               {"Nothing", "Value", ZMB_CELL_TEXT},
                               {"Laser", "Value", 7}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.entry) + " " + r.field + " " + std::to_string(r.type));
        double out = -1;
        EXPECT_LT(table.GetField(r.entry, nullptr, r.field, nullptr, &out, r.type), 0);
        EXPECT_EQ(out, -1);
    }
    EXPECT_EQ(table.GetField("Huge", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), S_OK);
    EXPECT_EQ(d, 1e300);
}

TEST(ZMBBaseTable, AWriteThatFailsLeavesTheTableAsItWas) {
    CZMBBaseTable table;
    const float v = 1;
    ASSERT_EQ(table.SetField("Laser", nullptr, "Value", nullptr, &v, ZMB_CELL_FLOAT), S_OK);
    const int32_t farField = 5000, farEntry = 500000, badType = 7;
    EXPECT_LT(table.SetField("Grating", nullptr, nullptr, &farField, &v, ZMB_CELL_FLOAT), 0);
    EXPECT_LT(table.SetField(nullptr, &farEntry, "Unit", nullptr, &v, ZMB_CELL_FLOAT), 0);
    EXPECT_LT(table.SetField("Grating", nullptr, "Unit", nullptr, &v, badType), 0);
    EXPECT_LT(table.SetField("Grating", nullptr, nullptr, nullptr, &v, ZMB_CELL_FLOAT), 0);
    int32_t entries = 0, fields = 0;
    table.GetCount(&entries, &fields);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(EntryNames(table), std::vector<std::string>{"Laser"});
    EXPECT_EQ(table.m_nChanges, 1);
}

TEST(ZMBBaseTable, StoredTablesComeBackAndDamagedOnesChangeNothing) {
    CZMBBaseTable stored;
    const int32_t second = 1, when = 1234;
    stored.SetField("Laser", nullptr, "Value", nullptr, "532", ZMB_CELL_NUMBER);
    stored.SetField("Laser", nullptr, "Unit", nullptr, "nm", ZMB_CELL_TEXT);
    stored.SetField(nullptr, &second, "Date", nullptr, &when, ZMB_CELL_TIME);
    stored.SetEntryName(second, "Taken");
    CZMBArchive out;
    ASSERT_EQ(stored.Serialize(out), S_OK);
    const std::vector<uint8_t> bytes = out.Bytes();

    CZMBBaseTable back;
    CZMBArchive in(bytes);
    ASSERT_EQ(back.Serialize(in), S_OK);
    EXPECT_EQ(EntryNames(back), (std::vector<std::string>{"Laser", "Taken"}));
    const char* text = nullptr;
    int32_t i = 0;
    EXPECT_EQ(back.GetField("Laser", nullptr, "Unit", nullptr, &text, ZMB_CELL_TEXT), S_OK);
    EXPECT_STREQ(text, "nm");
    EXPECT_EQ(back.GetField("Taken", nullptr, "Date", nullptr, &i, ZMB_CELL_TIME), S_OK);
    EXPECT_EQ(i, when);
    EXPECT_LT(back.GetField("Taken", nullptr, "Unit", nullptr, &text, ZMB_CELL_TEXT), 0);

    // Every cut, and a count far past the record, fails and keeps the old table.
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t n = 0; n < bytes.size(); ++n)
        damaged.emplace_back(bytes.begin(), bytes.begin() + n);
    std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    huge.insert(huge.end(), bytes.begin() + 2, bytes.end());
    damaged.push_back(huge);
    for (const std::vector<uint8_t>& d : damaged) {
        SCOPED_TRACE(d.size());
        CZMBBaseTable kept;
        kept.SetField("Old", nullptr, "Value", nullptr, "1", ZMB_CELL_TEXT);
        CZMBArchive ar(d);
        EXPECT_LT(kept.Serialize(ar), 0);
        EXPECT_EQ(EntryNames(kept), std::vector<std::string>{"Old"});
    }
}

}  // namespace
