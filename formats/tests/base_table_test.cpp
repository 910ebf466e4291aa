// The parameter table, class "Table": cells by name or index, given in the
// type asked for, and its own storage in native files.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "formats/ZMBBaseTable/base_table.h"
#include "formats/ZMBOrvelleFile/orvelle_filter.h"
#include "formats/ZMBOrvelleFile/xtiff_filter.h"
#include "formats/common/zmb_archive.h"
#include "formats/common/zmb_filter_support.h"
#include "zmb_test_host.h"

namespace {

// Walks indexes upward until GetEntryName leaves the name null, ignoring the result code. The
// pointer is reset on every pass, so a call that writes nothing ends the loop too. Names are
// copied into strings, so the list does not depend on the table's own storage.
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
    // Rows and columns come into being as they are first named, in that order. Laser is written
    // twice but stays one row, so seven writes give six entries, with Value as column 0 and Unit
    // as column 1.
    ASSERT_EQ(table.SetField("Date", nullptr, "Value", nullptr, &seconds, ZMB_CELL_TIME), S_OK);
    ASSERT_EQ(table.SetField("Laser", nullptr, "Value", nullptr, &laser, ZMB_CELL_FLOAT), S_OK);
    ASSERT_EQ(table.SetField("Laser", nullptr, "Unit", nullptr, "nm", ZMB_CELL_TEXT), S_OK);
    ASSERT_EQ(table.SetField("Time", nullptr, "Value", nullptr, &time, ZMB_CELL_DOUBLE), S_OK);
    // A NUMBER cell is handed over as text, here "600", and is read back below as an int.
    ASSERT_EQ(table.SetField("Grating", nullptr, "Value", nullptr, "600", ZMB_CELL_NUMBER), S_OK);
    ASSERT_EQ(table.SetField("Huge", nullptr, "Value", nullptr, "1e300", ZMB_CELL_TEXT), S_OK);
    ASSERT_EQ(table.SetField("Big", nullptr, "Value", nullptr, "3000000000", ZMB_CELL_TEXT), S_OK);

    int32_t entries = 0, fields = 0;
    ASSERT_EQ(table.GetCount(&entries, &fields), S_OK);
    EXPECT_EQ(entries, 6);
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(EntryNames(table),
              (std::vector<std::string>{"Date", "Laser", "Time", "Grating", "Huge", "Big"}));
    // Starts non-null so that the failing call for column 2 can be seen to set the pointer to
    // null, not merely leave it alone.
    const char* field = "x";
    EXPECT_EQ(table.GetFieldName(1, &field, 0), S_OK);
    EXPECT_STREQ(field, "Unit");
    EXPECT_LT(table.GetFieldName(2, &field, 0), 0);
    EXPECT_EQ(field, nullptr);

    int32_t i = 0;
    float f = 0;
    double d = 0;
    const char* text = nullptr;
    // The lower-case names must find "Date" and "Value": lookup ignores case.
    EXPECT_EQ(table.GetField("date", nullptr, "value", nullptr, &i, ZMB_CELL_TIME), S_OK);
    EXPECT_EQ(i, seconds);
    EXPECT_EQ(table.GetField("Laser", nullptr, "Value", nullptr, &f, ZMB_CELL_FLOAT), S_OK);
    EXPECT_EQ(f, laser);
    // Exact comparison is fair here, since 532.25 and 0.125 have exact binary forms and lose
    // nothing between float and double.
    EXPECT_EQ(table.GetField("Laser", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), S_OK);
    EXPECT_EQ(d, 532.25);
    // Indexes count from zero, so row 1 is Laser, the second entry made, and column 1 is Unit.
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
    // Case by case: "nm" is no number; 532.25 has a fraction, so it is no int; 1e300 is past the
    // float range of about 3.4e38; 3000000000 is past the int32 maximum of 2147483647; Date never
    // got a Unit; Nothing is no entry; and 7 is no cell type.
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.entry) + " " + r.field + " " + std::to_string(r.type));
        // A double gives room for whichever type is asked for, and its -1 shows that a refused
        // read leaves the caller's variable untouched.
        double out = -1;
        EXPECT_LT(table.GetField(r.entry, nullptr, r.field, nullptr, &out, r.type), 0);
        EXPECT_EQ(out, -1);
    }
    EXPECT_EQ(table.GetField("Huge", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), S_OK);
    EXPECT_EQ(d, 1e300);
    // Numbers below the normal range are numbers too: a double written comes back.
    for (const double tiny : {std::numeric_limits<double>::denorm_min(), -1e-310}) {
        SCOPED_TRACE(tiny);
        // The first pass adds the entry and the second overwrites the same cell.
        ASSERT_EQ(table.SetField("Tiny", nullptr, "Value", nullptr, &tiny, ZMB_CELL_DOUBLE), S_OK);
        // Set to 1 so that a value left from an earlier read cannot pass for the result.
        d = 1;
        EXPECT_EQ(table.GetField("Tiny", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), S_OK);
        EXPECT_EQ(d, tiny);
        // Too small for a float is not an error, unlike too large: both values round to zero. The
        // negative one may come back as -0.0f, which compares equal to 0.0f.
        f = 1;
        EXPECT_EQ(table.GetField("Tiny", nullptr, "Value", nullptr, &f, ZMB_CELL_FLOAT), S_OK);
        EXPECT_EQ(f, 0.0f);
    }
    // One past the double range is no number.
    ASSERT_EQ(table.SetField("Over", nullptr, "Value", nullptr, "-1e400", ZMB_CELL_TEXT), S_OK);
    // The text itself was accepted above; the range matters only once a number is asked for.
    d = 1;
    EXPECT_LT(table.GetField("Over", nullptr, "Value", nullptr, &d, ZMB_CELL_DOUBLE), 0);
    EXPECT_EQ(d, 1);
}

TEST(ZMBBaseTable, AWriteThatFailsLeavesTheTableAsItWas) {
    CZMBBaseTable table;
    const float v = 1;
    ASSERT_EQ(table.SetField("Laser", nullptr, "Value", nullptr, &v, ZMB_CELL_FLOAT), S_OK);
    // Each refused write below names a row or column that does not exist yet, so one that created
    // it before checking the other arguments would show up in the counts.
    const int32_t farField = 5000, farEntry = 500000, badType = 7;
    EXPECT_LT(table.SetField("Grating", nullptr, nullptr, &farField, &v, ZMB_CELL_FLOAT), 0);
    EXPECT_LT(table.SetField(nullptr, &farEntry, "Unit", nullptr, &v, ZMB_CELL_FLOAT), 0);
    EXPECT_LT(table.SetField("Grating", nullptr, "Unit", nullptr, &v, badType), 0);
    // Here the field has neither a name nor an index, so there is no column to write to.
    EXPECT_LT(table.SetField("Grating", nullptr, nullptr, nullptr, &v, ZMB_CELL_FLOAT), 0);
    EXPECT_LT(table.SetEntryName(3, nullptr), 0);
    EXPECT_LT(table.SetFieldName(2, nullptr, 0), 0);
    int32_t entries = 0, fields = 0;
    table.GetCount(&entries, &fields);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(EntryNames(table), std::vector<std::string>{"Laser"});
    // Only the one successful write counts as a change.
    EXPECT_EQ(table.m_nChanges, 1);
}

TEST(ZMBBaseTable, StoredTablesComeBackAndDamagedOnesChangeNothing) {
    CZMBBaseTable stored;
    const int32_t second = 1, when = 1234;
    stored.SetField("Laser", nullptr, "Value", nullptr, "532", ZMB_CELL_NUMBER);
    stored.SetField("Laser", nullptr, "Unit", nullptr, "nm", ZMB_CELL_TEXT);
    // Index 1 is one past the last row, so this write adds a row without naming it; SetEntryName
    // then gives it the name used for lookup below.
    stored.SetField(nullptr, &second, "Date", nullptr, &when, ZMB_CELL_TIME);
    stored.SetEntryName(second, "Taken");
    CZMBArchive out;
    ASSERT_EQ(stored.Serialize(out), S_OK);
    const std::vector<uint8_t> bytes = out.Bytes();

    CZMBBaseTable back;
    // Serialize works both ways: an archive made empty is written to, one made from bytes is read
    // from.
    CZMBArchive in(bytes);
    ASSERT_EQ(back.Serialize(in), S_OK);
    EXPECT_EQ(EntryNames(back), (std::vector<std::string>{"Laser", "Taken"}));
    const char* text = nullptr;
    int32_t i = 0;
    EXPECT_EQ(back.GetField("Laser", nullptr, "Unit", nullptr, &text, ZMB_CELL_TEXT), S_OK);
    EXPECT_STREQ(text, "nm");
    EXPECT_EQ(back.GetField("Taken", nullptr, "Date", nullptr, &i, ZMB_CELL_TIME), S_OK);
    EXPECT_EQ(i, when);
    // A cell never written must still be missing after the round trip, not turn into empty text.
    EXPECT_LT(back.GetField("Taken", nullptr, "Unit", nullptr, &text, ZMB_CELL_TEXT), 0);

    // Every cut, and a count far past the record, fails and keeps the old table.
    std::vector<std::vector<uint8_t>> damaged;
    // Covers each proper prefix, the empty one included; the full length is left out because it
    // loads.
    for (size_t n = 0; n < bytes.size(); ++n)
        damaged.emplace_back(bytes.begin(), bytes.begin() + n);
    // These six bytes replace the first two of the record, and the rest follows unchanged.
    std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    huge.insert(huge.end(), bytes.begin() + 2, bytes.end());
    damaged.push_back(huge);
    for (const std::vector<uint8_t>& d : damaged) {
        SCOPED_TRACE(d.size());
        CZMBBaseTable kept;
        // An entry absent from the stored table, so a partial load would show as a changed name
        // list.
        kept.SetField("Old", nullptr, "Value", nullptr, "1", ZMB_CELL_TEXT);
        CZMBArchive ar(d);
        EXPECT_LT(kept.Serialize(ar), 0);
        EXPECT_EQ(EntryNames(kept), std::vector<std::string>{"Old"});
    }
}

// Where no "Table" can be made, the previous version's TIFF reader skips
// the rest of the directory (its object keeps its shape, with zero samples)
// and the legacy text reader fails.
TEST(ZMBBaseTable, WithoutTablesTiffSamplesAreSkippedAndLegacyTextFails) {
    ZMBTestHost tables;
    auto* m = tables.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
    const int32_t points = 16;
    ASSERT_EQ(m->Allocate(1, &points, ZMB_FLOAT, -1), S_OK);
    // Samples run from 100 to 100 + 10 * 15 = 250, which is the value expected from the last point
    // after loading.
    for (int32_t i = 0; i < points; ++i) {
        const float v = 100.0f + 10.0f * static_cast<float>(i);
        m->SetValue(static_cast<uint32_t>(i), &v, ZMB_FLOAT);
    }
    m->SetAxis(0, nullptr, 0, "Raman shift", "Spectr", "1/cm", 0, 8);
    const float first = 100, last = 250;
    m->SetLimits(0, &first, &last, 0, 8);
    ZMBSetCellText(ZMBTableOf(&tables, m, "Acq", true), "Laser", "Value", "532");
    ZMBSetCellText(ZMBTableOf(&tables, m, "Param", true), "Sample", "Value", "silicon");
    IZMBObject* objects[] = {m};
    const auto tiff = ScratchFile("spectrum.tsf");
    const auto text = ScratchFile("spectrum.ms0");
    ASSERT_EQ(tables.Make<CZMBXTiffFilter>("FileFilter.XTIFF")->Save(tiff.c_str(), objects, 1), S_OK);
    ASSERT_EQ(tables.Make<CZMBOrvelleFilter>("FileFilter.Orvelle")->Save(text.c_str(), objects, 1), S_OK);

    // Both files were written once by a host that has tables, so the two passes differ only in the
    // reading host.
    for (const bool withTables : {true, false}) {
        SCOPED_TRACE(withTables);
        ZMBTestHost host(withTables);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        ASSERT_EQ(host.Make<CZMBXTiffFilter>("FileFilter.XTIFF")->Load(tiff.c_str(), &reserved, &out, &count),
                  S_OK);
        ASSERT_EQ(count, 1);
        auto* back = static_cast<IZMBDataMatrix*>(out[0]);
        int32_t dims = 0, filled = -1;
        const int32_t* sizes = nullptr;
        ASSERT_EQ(back->GetShape(&dims, &sizes, nullptr, &filled, nullptr), S_OK);
        ASSERT_EQ(dims, 1);
        EXPECT_EQ(sizes[0], points);
        // The shape is the same in both passes; only the filled count tells whether samples were
        // read.
        EXPECT_EQ(filled > 0, withTables);
        float v = -1;
        EXPECT_EQ(SUCCEEDED(back->GetValue(points - 1, &v, ZMB_FLOAT)), withTables);
        if (withTables) {
            EXPECT_NEAR(v, 250.0f, 0.01f);
        }
        EXPECT_EQ(ZMBCellText(ZMBTableOf(&host, back, "Acq", false), "Laser", "Value").empty(), !withTables);

        // Cleared because the TIFF load left a count of 1, which would hide whether the failing
        // text load reports none.
        out = nullptr;
        count = 0;
        const HRESULT read =
            host.Make<CZMBOrvelleFilter>("FileFilter.Orvelle")->Load(text.c_str(), &reserved, &out, &count);
        EXPECT_EQ(SUCCEEDED(read), withTables);
        EXPECT_EQ(count, withTables ? 1 : 0);
    }
}

}  // namespace
