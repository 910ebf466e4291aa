/*
 * Checks undo, redo, restore and the processing history of a document store by sending it
 * operation codes and then reading the data tree in ctx. A backup is asked for before the data is
 * changed, so the copies under "BackUp" hold earlier states, and "Index" says how many of them lie
 * behind the current one. History entries sit inside the data itself, under "Tables", and so move
 * with its copies. Map treatments that edit rows in place are a special case: their old rows are
 * saved under "CursorSp" and must be written back by the undo.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "app/data/tests/document_test_support.h"

namespace {

using testdocs::DocumentsTest;
using testdocs::Key;

// Tests here treat one float value as the whole state of a spectrum: change() sets it and
// valueOf() reads it back, so a sequence of states can be written as a sequence of numbers.
class BackupTest : public DocumentsTest {
protected:
    // The order matters: the operation stores the state as it is before the new value goes in.
    // Swapped, the backup would already hold the new value and an undo would show no difference.
    void change(int32_t id, float value, int32_t code = VQD_BACKUP, const char* name = "Smooth") {
        op(code, id, nullptr, 0, name);
        testdocs::setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {value, value});
    }
    // change() writes the same number to both points, so the first one stands for the state.
    float valueOf(int32_t id) {
        return testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"])[0];
    }
    // Counts the entries in the data's own node, so the result can drop when an undo or a
    // replacing backup puts an older copy in its place.
    int32_t historyCount(int32_t id) { return data(id)["Tables"]["History"].GetSize(); }
};

// The states are 0, 1 and 2, with 2 current at the start. Two undos step to 1 and 0, two redos
// climb back to 1 and 2, and the fifth call finds nothing further to redo and must leave 2 alone.
TEST_F(BackupTest, UndoAndRedoWalkThroughTheStates) {
    const int32_t id = newSpectrum(2);
    // A known starting value is needed, since the second undo is compared with it.
    testdocs::setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {0, 0});
    change(id, 1);
    change(id, 2);
    const float expected[] = {1, 0, 1, 2, 2};
    const int32_t codes[] = {VQD_UNDO, VQD_UNDO, VQD_REDO, VQD_REDO, VQD_REDO};
    for (int i = 0; i < 5; ++i) {
        op(codes[i], id);
        EXPECT_EQ(valueOf(id), expected[i]) << i;
    }
}

// After the undo the data is 1 and state 2 waits for a redo. The change to 3 backs up state 1 and
// drops state 2.
TEST_F(BackupTest, NewChangeAfterUndoCutsTheRedoBranch) {
    const int32_t id = newSpectrum(2);
    change(id, 1);
    change(id, 2);
    op(VQD_UNDO, id);
    change(id, 3);
    // Two copies remain, the starting state and 1. A third would be the abandoned state 2, which
    // the redo below would then bring back in place of 3.
    EXPECT_EQ(ctx.data["BackUp"][id]["Copy"].GetSize(), 2);
    op(VQD_REDO, id);
    EXPECT_EQ(valueOf(id), 3);
    op(VQD_UNDO, id);
    EXPECT_EQ(valueOf(id), 1);
}

// Models a setting tried repeatedly under one name: each repeat goes back to the state before the
// first try instead of stacking another copy.
TEST_F(BackupTest, ReplacingBackupKeepsOneStateForARepeatedOperation) {
    const int32_t id = newSpectrum(2);
    testdocs::setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {0, 0});
    // Values 1 to 5 are written in turn, but copy 0 keeps the starting 0 throughout. With plain
    // backups the index would reach 5, and one undo would give 4 instead of 0.
    for (int i = 1; i <= 5; ++i) change(id, float(i), VQD_BACKUP_REPLACE, "Zoom");
    EXPECT_EQ(static_cast<int32_t>(ctx.data["BackUp"][id]["Index"]), 1);
    EXPECT_EQ(historyCount(id), 1);  // the history travels with the restored copy
    op(VQD_UNDO, id);
    EXPECT_EQ(valueOf(id), 0);
}

// Restore differs from undo in what it leaves behind: both go from 2 back to 1, but after a
// restore the state 2 is discarded, so the redo has nothing to apply and the value stays 1.
TEST_F(BackupTest, RestoreDropsTheBrokenState) {
    const int32_t id = newSpectrum(2);
    change(id, 1);
    change(id, 2);
    op(VQD_RESTORE, id);
    EXPECT_EQ(valueOf(id), 1);
    op(VQD_REDO, id);
    EXPECT_EQ(valueOf(id), 1);
}

// A backup carries the run ID that was current when it was made, here 11. With the filter at 12
// the undo is refused and the value stays 1; with the matching filter it goes through.
TEST_F(BackupTest, FilterLimitsUndoToTheRunThatMadeTheBackup) {
    const int32_t id = newSpectrum(2);
    ctx.runId = 11;
    change(id, 1);
    docs->SetBackupFilter(12);
    op(VQD_UNDO, id);
    EXPECT_EQ(valueOf(id), 1);
    docs->SetBackupFilter(11);
    op(VQD_UNDO, id);
    // The starting value comes from newSpectrum and is not set here, so the test asks just for a
    // value other than 1.
    EXPECT_NE(valueOf(id), 1);
}

// The number is a step relative to the current state, negative for undo and positive for redo.
// Without a text argument the answer is plain success or failure; with "t" the result carries the
// time in seconds instead.
TEST_F(BackupTest, BackupTimeTellsWhetherAStepExists) {
    const int32_t id = newSpectrum(2);
    EXPECT_EQ(op(VQD_BACKUP_TIME, id, nullptr, -1), E_FAIL);
    // Taken before the backup, so together with the clock read afterwards it brackets the stored
    // time without needing an exact match.
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    change(id, 1);
    EXPECT_EQ(op(VQD_BACKUP_TIME, id, nullptr, -1), S_OK);
    const HRESULT t = op(VQD_BACKUP_TIME, id, nullptr, -1, "t");
    EXPECT_GE(t, before);
    EXPECT_LE(t, static_cast<int32_t>(std::time(nullptr)));
    // Nothing has been undone yet, so there is no step forward.
    EXPECT_EQ(op(VQD_BACKUP_TIME, id, nullptr, 1), E_FAIL);
}

// The time of a step is the backup's own, never later than now, and 1 for
// a stored time below 2, so that "no time" never reads as the earliest one.
TEST_F(BackupTest, BackupTimeIsHeldBelowNowAndAboveOne) {
    const int32_t id = newSpectrum(2);
    change(id, 1);
    change(id, 2);
    // With two backups made, step -2 names Time/0 and step -1 names Time/1.
    const CVQVar times = ctx.data["BackUp"][id]["Time"];
    const struct {
        int32_t stored, expected;  // -1: at most now, below the stored time
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {1000, 1000}, {INT32_MAX, -1}};
    // The time travels back as an HRESULT, so an unadjusted -5 would read as a failure and 0 would
    // look the same as S_OK. Both come back as 1 instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        times[0] = c.stored;
        times[1] = 7;
        const HRESULT time = op(VQD_BACKUP_TIME, id, nullptr, -2, "t");
        if (c.expected < 0) {
            // INT32_MAX lies ahead of the clock and is brought down to the present. The exact
            // second is unknown here, hence a range instead of an equality.
            EXPECT_LT(time, c.stored);
            EXPECT_GE(time, 2);
        } else {
            EXPECT_EQ(time, c.expected);
        }
        EXPECT_EQ(op(VQD_BACKUP_TIME, id, nullptr, -1, "t"), 7) << "the step names the backup";
        EXPECT_EQ(op(VQD_BACKUP_TIME, id, nullptr, -2), S_OK) << "no time asked";
    }
}

TEST_F(BackupTest, BackupRecordsFunctionRunAndHistory) {
    const int32_t id = newSpectrum(2);
    ctx.runId = 5;
    // Each initialiser sets the union member that matches its kind. "Mode" is a pixel value, a
    // kind the parameter text leaves out.
    const VQNamedValue values[] = {
        {"Gain", VQ_INT, {.i = 2}},
        {"Width", VQ_DOUBLE, {.d = 1.5}},
        {"Mode", VQ_PIXEL, {.i = 3}},
        {"Name", VQ_TEXT, {.text = "abc"}},
    };
    const VQNamedValueList list{4, values};
    op(VQD_BACKUP, id, nullptr, 0, "Smooth", &list);
    // The data remembers which function asked for the backup (by name key), in which run, and with
    // which code.
    EXPECT_EQ(static_cast<int32_t>(data(id)["BackFunc"]), Key("Smooth"));
    EXPECT_EQ(static_cast<int32_t>(data(id)["BackID"]), 5);
    EXPECT_EQ(static_cast<int32_t>(data(id)["BackMode"]), VQD_BACKUP);
    const CVQVar entry = data(id)["Tables"]["History"][0];
    EXPECT_EQ(ReadNarrowText(entry["Name"]), "Smooth");
    // Three of the four values appear, in list order and joined by commas; "Mode" is absent
    // without leaving an empty place.
    EXPECT_EQ(ReadNarrowText(entry["Params"]), "Gain=2,Width=1.5,Name=abc");
    // Nineteen characters are the bare date and time, such as 01.02.2024 10:20:30, with no zone
    // suffix.
    EXPECT_EQ(ReadNarrowText(entry["Value"]).size(), 19u);
    EXPECT_FALSE(entry["User"].Exists());
}

TEST_F(BackupTest, AWideEntryMakesTheWholeParameterTextWide) {
    const int32_t id = newSpectrum(2);
    // The entry is added first, since the parameter operation fills in an entry that already
    // exists.
    op(VQD_HISTORY_ADD, id, nullptr, 0, "Note");
    const VQNamedValue values[] = {
        {"A", VQ_INT, {.i = 1}},
        {"B", VQ_WTEXT, {.wtext = u"\u00b5m"}},
        {"C", VQ_DOUBLE, {.d = 0.25}},
    };
    const VQNamedValueList list{3, values};
    op(VQD_HISTORY_PARAMS, id, nullptr, 0, nullptr, &list);
    // The integer and the double are written as wide text too, so the reader never meets two
    // encodings in one string.
    EXPECT_EQ(ReadWideText(data(id)["Tables"]["History"][0]["Params"]), u"A=1,B=\u00b5m,C=0.25");
}

// Only the four plain kinds are written: an integer or a double handed by
// address (kind with the block flag) holds a pointer, not the number.
TEST_F(BackupTest, ParameterKindsWithFlagBitsAreSkipped) {
    const int32_t id = newSpectrum(2);
    op(VQD_HISTORY_ADD, id, nullptr, 0, "Note");
    int32_t gain = 9;
    double width = 2.5;
    VQNamedValue values[] = {
        {"Gain", VQ_INT | VQ_BLOCK_FLAG, {}},
        {"Width", VQ_DOUBLE | VQ_BLOCK_FLAG, {}},
        {"Name", VQ_TEXT, {.text = "abc"}},
    };
    // The union's pointer member carries the address. Printed as a number it would give part of
    // that address, not 9 or 2.5, which is why the result below holds "Name" alone.
    values[0].value.text = reinterpret_cast<const char*>(&gain);
    values[1].value.text = reinterpret_cast<const char*>(&width);
    const VQNamedValueList list{3, values};
    op(VQD_HISTORY_PARAMS, id, nullptr, 0, nullptr, &list);
    EXPECT_EQ(ReadNarrowText(data(id)["Tables"]["History"][0]["Params"]), "Name=abc");
}

TEST_F(BackupTest, LongParameterNamesAreKeptWhole) {
    const int32_t id = newSpectrum(2);
    op(VQD_HISTORY_ADD, id, nullptr, 0, "Note");
    // At 600 characters a name is longer than a typical fixed formatting buffer. The full text is
    // 1207 characters: two names, "=7", a comma and "=0.5".
    const std::string name(600, 'n');
    // Both entries share one name on purpose: they are written out separately, not merged.
    const VQNamedValue values[] = {
        {name.c_str(), VQ_INT, {.i = 7}},
        {name.c_str(), VQ_DOUBLE, {.d = 0.5}},
    };
    const VQNamedValueList list{2, values};
    op(VQD_HISTORY_PARAMS, id, nullptr, 0, nullptr, &list);
    EXPECT_EQ(ReadNarrowText(data(id)["Tables"]["History"][0]["Params"]),
              name + "=7," + name + "=0.5");
}

// The two codes differ in the encoding of the parameter text, and each keeps its own. Neither
// takes a copy of the data, so no backup node may appear.
TEST_F(BackupTest, HistoryEntriesWithoutBackup) {
    const int32_t id = newSpectrum(2);
    op(VQD_HISTORY_ADD, id, nullptr, 0, "Narrow", "x=1");
    op(VQD_HISTORY_ADD_WIDE, id, nullptr, 0, "Wide", u"y=2");
    EXPECT_EQ(historyCount(id), 2);
    EXPECT_EQ(ReadNarrowText(data(id)["Tables"]["History"][0]["Params"]), "x=1");
    EXPECT_EQ(ReadWideText(data(id)["Tables"]["History"][1]["Params"]), u"y=2");
    EXPECT_FALSE(ctx.data["BackUp"][id].Exists());
}

// Turns on both additions to a history entry: 0x1000000 records the user, 0x2000000 appends the
// zone name to the stamp.
class UserHost : public IVQDocumentHost {
public:
    uint32_t ApplicationFlags() override { return 0x1000000 | 0x2000000; }
    std::string TimeZoneName() override { return "CET"; }
};

TEST_F(BackupTest, UserAndTimeZoneFollowTheApplicationFlags) {
    UserHost host;
    docs->SetHost(&host);
    // Name and level are read from the configuration, not from the host, which supplies just the
    // flags and the zone.
    ctx.config["Common"]["Temp"]["User"]["Name"] = "alice";
    ctx.config["Common"]["Temp"]["User"]["Level"] = 3;
    const int32_t id = newSpectrum(2);
    op(VQD_HISTORY_ADD, id, nullptr, 0, "Sign");
    const CVQVar entry = data(id)["Tables"]["History"][0];
    EXPECT_EQ(ReadNarrowText(entry["User"]), "alice");
    EXPECT_EQ(static_cast<int32_t>(entry["Level"]), 3);
    const std::string stamp = ReadNarrowText(entry["Value"]);
    EXPECT_EQ(stamp.substr(stamp.size() - 6), " (CET)");
}

// Takes flags and zone from the test case, so the zone name can be given while its flag is off.
class ZoneHost : public IVQDocumentHost {
public:
    explicit ZoneHost(uint32_t flags, std::string zone) : flags_(flags), zone_(std::move(zone)) {}
    uint32_t ApplicationFlags() override { return flags_; }
    std::string TimeZoneName() override { return zone_; }

private:
    uint32_t flags_;
    std::string zone_;
};

// The zone's name follows the stamp in brackets, cut to 60 characters; a
// name in brackets of its own follows two blanks; without the flag, or with
// the user flag alone, the stamp ends with its seconds.
TEST_F(BackupTest, TheTimeZoneSuffixTakesTheZonesOwnBrackets) {
    const std::string longName(70, 'z');
    // The suffix is measured from position 19, where the seconds end. The 70-character name is cut
    // to 60 and gains a blank and two brackets, so its stamp is 82 characters long; the name with
    // its own brackets gives 40.
    const struct {
        uint32_t flags;
        std::string zone, suffix;
    } cases[] = {
        {0x2000000, "CET", " (CET)"},
        {0x2000000, "(UTC+01:00) Central", "  (UTC+01:00) Central"},
        {0x2000000, longName, " (" + longName.substr(0, 60) + ")"},
        {0x1000000, "CET", ""},
        {0, "CET", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneHost host(c.flags, c.zone);
        // A new store for each case, attached to that case's host.
        docs = std::make_unique<CVQDocuments>();
        docs->SetHost(&host);
        const int32_t id = newSpectrum(2);
        op(VQD_HISTORY_ADD, id, nullptr, 0, "Sign");
        const std::string stamp = ReadNarrowText(data(id)["Tables"]["History"][0]["Value"]);
        ASSERT_EQ(stamp.size(), 19 + c.suffix.size()) << stamp;
        EXPECT_EQ(stamp.substr(19), c.suffix);
        // These three positions pin the layout of the stamp: day first with dots, a blank before
        // the time, colons within it.
        EXPECT_EQ(stamp[2], '.');
        EXPECT_EQ(stamp[10], ' ');
        EXPECT_EQ(stamp[16], ':');
        // The store holds a pointer to the host, which is destroyed at the end of this pass, so
        // the store has to go first.
        docs.reset();
    }
}

// Four rows of four points, so row 2 is floats 8 to 11. Putting the copied node back is not enough
// here, because the edit also reaches the block that the copy shares.
TEST_F(BackupTest, UndoPutsSavedCursorSpectraBack) {
    const int32_t id = newMap(2, 2, 4);
    const auto original = testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]);
    op(VQD_BACKUP, id, nullptr, 0, "Despike");
    // The treatment saves row 2 and changes it in place, in the shared block.
    const CVQVar saved = ctx.data["BackUp"][id]["CursorSp"][0];
    saved["CountSp"] = 1;
    saved["IndexSp"] = 2;
    testdocs::setFloats(saved["Matrix"]["Axis"][0]["Values"],
                        {original.begin() + 8, original.begin() + 12});
    testdocs::setFloats(saved["Matrix"]["Axis"][1]["Values"], testdocs::ramp(4, 100, 1));
    {
        // The access is confined to this scope, so the block is released before the undo needs it.
        BlockAccess values(data(id)["Matrix"]["Axis"][0]["Values"], VQT_ACCESS_BLOCK_PAGED_W);
        for (int i = 8; i < 12; ++i) values.floats()[i] = -1;
    }
    op(VQD_UNDO, id);
    EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]), original);
}

// The treatment read the row through the map's tables; the undo writes it
// back through them, into the line it came from.
TEST_F(BackupTest, CursorSpectraGoBackThroughTheMatrixTables) {
    const int32_t id = newMap(2, 2, 4);
    const CVQVar values = data(id)["Matrix"]["Axis"][0]["Values"];
    {
        BlockAccess lookUp(data(id)["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 4);
        const int32_t reversed[] = {4, 3, 2, 1};  // logical row r is stored line 3 - r
        std::copy(reversed, reversed + 4, static_cast<int32_t*>(lookUp.data()));
    }
    const auto original = testdocs::floatsOf(values);
    op(VQD_BACKUP, id, nullptr, 0, "Despike");
    const CVQVar saved = ctx.data["BackUp"][id]["CursorSp"][0];
    saved["CountSp"] = 1;
    saved["IndexSp"] = 1;  // stored line 2
    testdocs::setFloats(saved["Matrix"]["Axis"][0]["Values"],
                        {original.begin() + 8, original.begin() + 12});
    testdocs::setFloats(saved["Matrix"]["Axis"][1]["Values"], testdocs::ramp(4, 100, 1));
    {
        BlockAccess block(values, VQT_ACCESS_BLOCK_PAGED_W);
        for (int i = 8; i < 12; ++i) block.floats()[i] = -1;
    }
    op(VQD_UNDO, id);
    EXPECT_EQ(testdocs::floatsOf(values), original);
}

// A paged map holds only its first 65,536 values in memory: spectra restored
// by an undo used to be written past the block (or, for a far row, into
// whatever memory lay there).
TEST_F(BackupTest, UndoPutsCursorSpectraBackIntoAPagedMap) {
    // The count has to exceed 65,536, or the map would fit in one page and the test would prove
    // nothing.
    const int nx = 30, ny = 30, points = 100;  // 90,000 values
    const int32_t id = newMap(nx, ny, points, true);
    const CVQVar values = data(id)["Matrix"]["Axis"][0]["Values"];
    const auto original = testdocs::pagedFloatsOf(values, points);
    ASSERT_EQ(original.size(), size_t(nx * ny * points));
    auto row = [&](int r) {
        return std::vector<float>(original.begin() + r * points,
                                  original.begin() + (r + 1) * points);
    };
    // Row 656 begins at value 65,600, 64 values beyond the first page. The second case mixes a row
    // in the first page with two far ones, 899 being the last row.
    const struct {
        std::vector<int> rows;
    } cases[] = {{{656}}, {{3, 700, 899}}};  // 656 starts just past the first page
    for (const auto& c : cases) {
        op(VQD_BACKUP, id, nullptr, 0, "Despike");
        // "Index" already counts the backup just made, so its slot is one lower.
        const int32_t n = static_cast<int32_t>(ctx.data["BackUp"][id]["Index"]) - 1;
        const CVQVar saved = ctx.data["BackUp"][id]["CursorSp"][n];
        // The undo of the first case takes the index back to 0, so the second case uses slot 0
        // again and must not inherit the earlier rows.
        saved.Remove(0);
        saved["CountSp"] = static_cast<int32_t>(c.rows.size());
        std::vector<float> savedValues, rowIndex;
        for (size_t k = 0; k < c.rows.size(); ++k) {
            // A single row number is stored in "IndexSp" itself, several as its numbered children.
            if (c.rows.size() == 1) {
                saved["IndexSp"] = c.rows[k];
            } else {
                saved["IndexSp"][int32_t(k)] = c.rows[k];
            }
            const auto r = row(c.rows[k]);
            savedValues.insert(savedValues.end(), r.begin(), r.end());
            // This is the position within the saved rows, not the row in the map: rows 3, 700 and
            // 899 are listed as 0, 1 and 2.
            rowIndex.push_back(float(k));
        }
        testdocs::setFloats(saved["Matrix"]["Axis"][0]["Values"], savedValues);
        testdocs::setFloats(saved["Matrix"]["Axis"][1]["Values"], testdocs::ramp(points, 100, 1));
        if (c.rows.size() > 1) testdocs::setFloats(saved["Matrix"]["Axis"][2]["Values"], rowIndex);
        // The treatment changes the rows in place, in the shared block.
        {
            void* block = nullptr;
            // The number of lines comes from the count this call returns, not from nx * ny, since
            // the block need not hold the whole map.
            const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_ACCESS_BLOCK_PAGED_W);
            int32_t linePoints = points, lines = count / points;
            CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_ACCESS_BLOCK_PAGED_W,
                                   VQ_FLOAT, &linePoints);
            for (int r : c.rows) {
                // Rows are fetched through the matrix access because a far row has no place in the
                // block at its plain offset.
                float* line = access.GetLine(r, nullptr, nullptr, points, &lines, nullptr, nullptr);
                ASSERT_NE(line, nullptr);
                std::fill(line, line + points, -1.f);
            }
        }
        // Guards the comparison after the undo: if the edit had not reached the map, that check
        // would pass without any restoring.
        ASSERT_NE(testdocs::pagedFloatsOf(values, points), original);
        op(VQD_UNDO, id);
        EXPECT_EQ(testdocs::pagedFloatsOf(values, points), original) << c.rows.size();
        // The undo has to write through the pages, not replace the map with one kept wholly in
        // memory.
        EXPECT_TRUE(testdocs::isPaged(values));
    }
}

}  // namespace

namespace {

// A backup record read from a damaged file can name a next backup that its
// copies do not reach (or one below 0): undo, redo and new backups keep to the
// copies there are and never put an empty node in place of the data.
TEST_F(BackupTest, DamagedBackupCountsKeepToTheCopiesThereAre) {
    struct Case {
        int32_t index, limit;
    };
    // One copy exists in each case. The pairs cover an index and limit past the copies, an index
    // past its own limit, both below zero, and a correct index with too high a limit.
    const Case cases[] = {{3, 3}, {7, 2}, {-4, -4}, {1, 9}};
    for (const Case& c : cases) {
        const int32_t id = newSpectrum(2);
        testdocs::setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {0, 0});
        change(id, 1);  // Copy/0 holds the state 0, the data 1
        const CVQVar backups = ctx.data["BackUp"][id];
        backups["Index"] = c.index;
        backups["Limit"] = c.limit;
        const std::string label = std::to_string(c.index) + "/" + std::to_string(c.limit);

        op(VQD_UNDO, id);
        ASSERT_TRUE(data(id)["Matrix"]["Axis"][0]["Values"].Exists()) << label;
        // Too high an index is brought back to the one copy, giving 0. A negative index has no
        // earlier step, so the data keeps 1.
        EXPECT_EQ(valueOf(id), c.index < 0 ? 1 : 0) << label;
        op(VQD_REDO, id);
        EXPECT_EQ(valueOf(id), 1) << label;

        // a new backup lands right after the copies and can be undone
        backups["Index"] = c.index;
        change(id, 2);
        // A backup stored at the damaged index would leave empty nodes between the copies, and a
        // later undo could put one of them in place of the data.
        for (int32_t k = 0; k < backups["Copy"].GetSize(); ++k)
            EXPECT_TRUE(backups["Copy"][k]["Matrix"].Exists()) << label << " copy " << k;
        op(VQD_UNDO, id);
        EXPECT_EQ(valueOf(id), 1) << label;
    }
}

}  // namespace

namespace {

// Backups and history entries asked for a data that is not open (a stale or
// wrong ID) make no document of their own.
TEST_F(BackupTest, BackupsAndHistoryOfAMissingDataMakeNoDocument) {
    const int32_t open = newSpectrum(2);
    // An ID well past the open one, checked below to name nothing.
    const int32_t missing = open + 7;
    ASSERT_FALSE(data(missing).Exists());
    for (int32_t code : {VQD_BACKUP, VQD_BACKUP_REPLACE, VQD_HISTORY_ADD, VQD_HISTORY_ADD_WIDE,
                         VQD_UNDO, VQD_REDO, VQD_RESTORE}) {
        const void* text = code == VQD_HISTORY_ADD_WIDE ? nullptr : "Smooth";
        op(code, missing, nullptr, 0, text);
        EXPECT_FALSE(data(missing).Exists()) << code;
        // A stored copy of nothing would be just as harmful as a new document, since an undo could
        // later bring it in.
        EXPECT_FALSE(ctx.data["BackUp"][missing]["Copy"].Exists()) << code;
    }
    // The requests must not fall back to the data that is open either.
    EXPECT_EQ(historyCount(open), 0);
}

}  // namespace

namespace {

// Saved spectra go back only into rows the data shows: rows past "MaxRow"
// stay as they are; a row list that holds no floats restores none, while the
// undo itself still goes through. An undo also clears the data's mode bits
// 0x4 and 0x8 and keeps the others.
TEST_F(BackupTest, CursorSpectraKeepToTheShownRowsAndAFaultyListRestoresNone) {
    // A "MaxRow" of 0 or -1 sets no limit. With 1, row 1 still comes back and row 3 does not, so
    // the bound itself counts as shown. The last case swaps the row list for text.
    const struct {
        int32_t maxRow;
        bool floatList;
        std::vector<bool> restored;  // rows 1 and 3
    } cases[] = {{0, true, {true, true}}, {-1, true, {true, true}}, {1, true, {true, false}},
                 {0, false, {false, false}}};
    for (const auto& c : cases) {
        const int32_t id = newMap(2, 2, 4);
        const CVQVar values = data(id)["Matrix"]["Axis"][0]["Values"];
        data(id)["Temp"]["MaxRow"] = c.maxRow;
        // The bits add up to 0x1D; without 0x4 and 0x8 the undo leaves 0x11.
        data(id)["Mode"] = 0x1 | 0x4 | 0x8 | 0x10;
        const auto original = testdocs::floatsOf(values);
        op(VQD_BACKUP, id, nullptr, 0, "Despike");
        const CVQVar saved = ctx.data["BackUp"][id]["CursorSp"][0];
        saved["CountSp"] = 2;
        saved["IndexSp"][0] = 1;
        saved["IndexSp"][1] = 3;
        // Rows 1 and 3 are saved back to back, floats 4 to 7 and 12 to 15 of the map.
        std::vector<float> rows(original.begin() + 4, original.begin() + 8);
        rows.insert(rows.end(), original.begin() + 12, original.end());
        testdocs::setFloats(saved["Matrix"]["Axis"][0]["Values"], rows);
        testdocs::setFloats(saved["Matrix"]["Axis"][1]["Values"], testdocs::ramp(4, 100, 1));
        if (c.floatList) {
            testdocs::setFloats(saved["Matrix"]["Axis"][2]["Values"], {0, 1});
        } else {
            saved["Matrix"]["Axis"][2]["Values"] = "0 1";
        }
        {
            BlockAccess block(values, VQT_ACCESS_BLOCK_PAGED_W);
            // Rows 1 to 3 are overwritten, one more than was saved, so that row 2 shows whether
            // the undo touches rows outside the list.
            for (int i = 4; i < 16; ++i) block.floats()[i] = -1;
        }
        op(VQD_UNDO, id);
        const std::string label = std::to_string(c.maxRow) + (c.floatList ? "" : " text list");
        const auto now = testdocs::floatsOf(values);
        EXPECT_EQ(now[8], -1) << label << ": row 2 was not saved";
        // The first float stands for its row: it equals the original just when the row was written
        // back.
        EXPECT_EQ(now[4] == original[4], c.restored[0]) << label;
        EXPECT_EQ(now[12] == original[12], c.restored[1]) << label;
        EXPECT_EQ(static_cast<int32_t>(data(id)["Mode"]), 0x11) << label;
        // The index falls to 0 even in the case where no row comes back: the step counts as
        // undone.
        EXPECT_EQ(static_cast<int32_t>(ctx.data["BackUp"][id]["Index"]), 0) << label;
    }
}

}  // namespace
