// Start values of the peaks: the position search, negative peaks, the rows of
// a map and the runs that find nothing to do or cannot be done.

#include <string>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

class PeakStarts : public Bander {
protected:
    PeakStarts() { VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui); }
    static std::vector<float> Axis(int n) {
        std::vector<float> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i);
        return x;
    }
    // One Gauss peak at p, its search centred on p too.
    static void Place(const CVQVar& rec, double p) {
        rec["Formula"] = "Gauss()";
        rec["p"] = p;
        rec["Origin"]["p"] = p;
    }
    int32_t Initialise(const CVQVar& data, int32_t mode, bool background = false) {
        return InitialisePeaks(Peaker(), data, mode, gui, background);
    }
    std::string Pane() const { return Data()["Info"]["Pane"][0].GetString().c_str(); }
    int32_t Slot(const CVQVar& table, int item, const char* name) {
        CVQVar list = table;
        int32_t index = -1;
        root.ExchangeParameters(&list, nullptr, 0, nullptr, 0, item, 0, name, &index);
        return index;
    }
};

// With the position bit the peak walks to the extremum of its neighbourhood,
// but never across a dip below a quarter of the best value found; with the
// negative bit a peak below zero is searched for its minimum and measured by
// its absolute values. Without the bits the peak stays where it was put.
TEST_F(PeakStarts, ThePositionSearchFollowsTheExtremumUpToAQuarterOfIt) {
    const std::vector<float> flank = {0,  0,  0,  0,  0,  0,  20, 30, 60, 90, 100, 90, 70, 50, 40,
                                      30, 20, 10, 0,  0,  0,  0,  0,  0,  0,  0,   0,  0,  0,  0};
    std::vector<float> dip = flank;
    dip[12] = 8;  // below a quarter of the small peak at 14
    dip[13] = 30;
    dip[15] = 30;
    std::vector<float> negative(21, 0.0f);
    const float depth[] = {-4, -6, -8, -10, -8, -6, -4};
    for (int i = 0; i < 7; ++i) negative[7 + i] = depth[i];
    const struct {
        const char* name;
        std::vector<float> y;
        double placed;
        int32_t mode;
        double p, a, w;
    } cases[] = {
        {"flank: to the top", flank, 14, 0x20, 10, 100, 6},
        {"flank without the position bit", flank, 14, 0, 14, 40, 6},
        {"dip below a quarter stops the walk", dip, 14, 0x20, 14, 40, 4},
        {"negative peak: its minimum", negative, 12, 0x60, 10, -10, 6},
        {"negative peak without the negative bit", negative, 12, 0x20, 12, -6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewData(Axis(static_cast<int>(c.y.size())), {c.y});
        const CVQVar data = Data()["Datas"][id];
        const CVQVar rec = data["Peaks"]["Table"][0];
        Place(rec, c.placed);
        ASSERT_EQ(Initialise(data, c.mode), 0);
        EXPECT_EQ(static_cast<double>(rec["p"]), c.p);
        EXPECT_NEAR(static_cast<double>(rec["a"]), c.a, 1e-6);
        EXPECT_NEAR(static_cast<double>(rec["w"]), c.w, 1e-6);
    }
}

// The width is twice the distance to the nearer half-height point, or twice
// the axis span without one, held between the least and the greatest width.
TEST_F(PeakStarts, WidthsAreHeldBetweenTheLeastAndTheGreatest) {
    std::vector<float> spike(21, 0.0f);
    spike[10] = 10;
    const std::vector<float> flat(21, 10.0f);
    const struct {
        const char* name;
        std::vector<float> y;
        float step;
        double w;
    } cases[] = {
        {"0.001 becomes the least width", spike, 0.0005f, 0.01},
        {"no crossing: twice the span", flat, 1.0f, 40},
        {"twice the span beyond the greatest width", flat, 10.0f, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x = Axis(21);
        for (float& v : x) v *= c.step;
        const int32_t id = NewData(x, {c.y});
        const CVQVar data = Data()["Datas"][id];
        const CVQVar rec = data["Peaks"]["Table"][0];
        Place(rec, 10 * c.step);
        ASSERT_EQ(Initialise(data, 0), 0);
        EXPECT_NEAR(static_cast<double>(rec["w"]), c.w, 1e-6);
    }
}

// A map's rows are estimated spectrum by spectrum: empty spectra and rows past
// "Temp"/"MaxRow" get no estimate, yet the common width is the sum of the rows
// done divided by every spectrum of the map.
TEST_F(PeakStarts, MapWidthsAreSummedOverTheRowsDoneAndDividedByAllSpectra) {
    std::vector<float> line(21, 0.0f);
    const float peak[] = {2, 6, 10, 6, 2};  // width 4 at half height
    for (int i = 0; i < 5; ++i) line[8 + i] = peak[i];
    const std::vector<float> empty(21, 0.0f);
    const struct {
        const char* name;
        std::vector<std::vector<float>> lines;
        int32_t maxRow;
        int done;
    } cases[] = {
        {"second half empty", {line, line, line, empty, empty, empty}, 0, 3},
        {"rows up to MaxRow 4 of 10", std::vector<std::vector<float>>(10, line), 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int spectra = static_cast<int>(c.lines.size());
        const int32_t id = NewData(Axis(21), c.lines, spectra);
        WriteBounds(id);
        const CVQVar data = Data()["Datas"][id];
        data["Temp"]["MaxRow"] = c.maxRow;
        const CVQVar table = data["Peaks"]["Table"];
        Place(table[0], 10);
        ASSERT_EQ(Initialise(data, 0), 0);
        EXPECT_NEAR(static_cast<double>(table[0]["w"]), 4.0 * c.done / spectra, 1e-6);
        EXPECT_NEAR(static_cast<double>(table[0]["a"]), 10.0, 1e-6);  // the upper bound
        BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
        ASSERT_TRUE(rows.isFloats());
        const int length = rows.count() / spectra;
        const int32_t w = Slot(table, 0, "w"), a = Slot(table, 0, "a");
        for (int r = 0; r < spectra; ++r) {
            const float* row = rows.floats() + r * length;
            EXPECT_EQ(row[w], r < c.done ? 4.0f : 0.0f) << "row " << r;
            EXPECT_EQ(row[a], r < c.done ? 10.0f : 0.0f) << "row " << r;
        }
    }
}

// "Heights stay" (0x100) keeps a height the table has and measures the width
// at half of it; "widths stay" (0x4) keeps a width the table has; with both a
// peak that has its height and width is not estimated at all: on one spectrum
// and on a map, whose rows then carry the table's own values.
TEST_F(PeakStarts, TheKeepBitsHoldTheTablesHeightAndWidth) {
    std::vector<float> line(21, 0.0f);
    const float peak[] = {3, 6, 10, 6, 3};  // 4 wide at half of 10, 6 wide at half of 4
    for (int i = 0; i < 5; ++i) line[8 + i] = peak[i];
    const struct {
        const char* name;
        int32_t mode;
        double a, w;
    } cases[] = {
        {"nothing kept", 0, 10, 4},
        {"height kept", 0x100, 4, 6},
        {"width kept", 0x4, 10, 7},
        {"both kept", 0x104, 4, 7},
    };
    for (const int spectra : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (spectra > 1 ? ", map" : ""));
            const int32_t id =
                NewData(Axis(21), std::vector<std::vector<float>>(size_t(spectra), line), spectra);
            if (spectra > 1) WriteBounds(id);
            const CVQVar data = Data()["Datas"][id];
            const CVQVar table = data["Peaks"]["Table"];
            Place(table[0], 10);
            table[0]["a"] = 4.0;
            table[0]["w"] = 7.0;
            ASSERT_EQ(Initialise(data, c.mode), 0);
            EXPECT_NEAR(static_cast<double>(table[0]["a"]), c.a, 1e-6);
            EXPECT_NEAR(static_cast<double>(table[0]["w"]), c.w, 1e-6);
            if (spectra < 2) continue;
            BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
            ASSERT_TRUE(rows.isFloats());
            const int length = rows.count() / spectra;
            for (int r = 0; r < spectra; ++r) {
                const float* row = rows.floats() + r * length;
                EXPECT_EQ(row[Slot(table, 0, "a")], static_cast<float>(c.a)) << "row " << r;
                EXPECT_EQ(row[Slot(table, 0, "w")], static_cast<float>(c.w)) << "row " << r;
            }
        }
    }
}

// A table initialised for its peak count and unit is left as it is; a new
// unit starts the estimate again.
TEST_F(PeakStarts, AnInitialisedTableIsLeftAloneUntilItsUnitChanges) {
    std::vector<float> y(21, 0.0f);
    y[9] = y[11] = 6;
    y[10] = 10;
    const int32_t id = NewData(Axis(21), {y});
    const CVQVar data = Data()["Datas"][id];
    const CVQVar rec = data["Peaks"]["Table"][0];
    Place(rec, 10);
    ASSERT_EQ(Initialise(data, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(data["AppoxPeaks"]), 1);
    EXPECT_NEAR(static_cast<double>(rec["w"]), 4.0, 1e-6);
    rec["w"] = 123.0;
    ASSERT_EQ(Initialise(data, 0), 0);
    EXPECT_EQ(static_cast<double>(rec["w"]), 123.0);
    data["Matrix"]["Axis"][1]["ApplyUnit"] = 3;
    ASSERT_EQ(Initialise(data, 0), 0);
    EXPECT_NEAR(static_cast<double>(rec["w"]), 4.0, 1e-6);
    EXPECT_EQ(static_cast<int32_t>(data["AppoxUnit"]), 3);
}

// A table without peaks has nothing to estimate, but its run still ends as
// every run does: the background marks it initialised and the double rows of
// an earlier fit go.
TEST_F(PeakStarts, AnEmptyTableIsMarkedInitialisedInTheBackgroundToo) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        const std::vector<float> y = {0, 1, 2, 1, 0};
        const int32_t id = NewData(Axis(5), {y});
        const CVQVar data = Data()["Datas"][id];
        data["AppoxPeaks"] = 3;  // the table had three peaks, now deleted
        data["PeaksDArray"] = 1.0;
        ASSERT_EQ(Initialise(data, 0, background), 0);
        EXPECT_EQ(static_cast<int32_t>(data["AppoxPeaks"]), 0);
        EXPECT_FALSE(data["PeaksDArray"].Exists());
    }
}

// Runs that cannot be done answer E_FAIL and leave no progress display
// behind: a map whose rows could not be held shows none at all, a data
// without an x axis or a map without its bounds ends the one it showed.
TEST_F(PeakStarts, FailedRunsLeaveNoProgressDisplayBehind) {
    Data()["Info"]["Pane"][0] = "before";
    {
        constexpr int n = 16, side = 16384;  // 2^28 spectra of 2 peaks: too many values
        const int32_t id = NewData(Axis(n), {std::vector<float>(n), std::vector<float>(n)}, 2);
        const CVQVar data = Data()["Datas"][id];
        for (int axis : {2, 3}) {
            BlockAccess values(data["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                               side);
            for (int i = 0; i < side; ++i) values.floats()[i] = static_cast<float>(i);
        }
        Place(data["Peaks"]["Table"][0], 5);
        Place(data["Peaks"]["Table"][1], 9);
        EXPECT_EQ(Initialise(data, 0), E_FAIL);
        EXPECT_EQ(Pane(), "before");
        EXPECT_FALSE(data["PeaksArray"].Exists());
    }
    {
        const std::vector<float> y = {0, 1, 2, 1, 0};
        const int32_t id = NewData(Axis(5), {y});
        const CVQVar data = Data()["Datas"][id];
        data["Matrix"]["Axis"][1]["Values"].Remove(1);
        Place(data["Peaks"]["Table"][0], 2);
        EXPECT_EQ(Initialise(data, 0), E_FAIL);
        EXPECT_EQ(Pane(), "");
    }
    {
        Data()["Info"]["Pane"][0] = "before";
        const std::vector<float> line = {0, 1, 2, 1, 0};
        const int32_t id = NewData(Axis(5), {line, line}, 2);  // no bounds written
        const CVQVar data = Data()["Datas"][id];
        Place(data["Peaks"]["Table"][0], 2);
        EXPECT_EQ(Initialise(data, 0), E_FAIL);
        EXPECT_EQ(Pane(), "");
        BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);  // the rows were written
        ASSERT_TRUE(rows.isFloats());
        EXPECT_EQ(rows.floats()[Slot(data["Peaks"]["Table"], 0, "a")], 2.0f);
    }
}

// A run that failed has not initialised the table: the next one does the
// work again, here once the map's bounds exist, instead of answering at once
// with the common table still without its height and width.
TEST_F(PeakStarts, AFailedRunLeavesTheTableToBeInitialisedAgain) {
    const std::vector<float> line = {0, 1, 2, 1, 0};
    const int32_t id = NewData(Axis(5), {line, line}, 2);  // no bounds yet
    const CVQVar data = Data()["Datas"][id];
    const CVQVar rec = data["Peaks"]["Table"][0];
    Place(rec, 2);
    data["AppoxPeaks"] = 4;
    ASSERT_EQ(Initialise(data, 0), E_FAIL);
    EXPECT_FALSE(rec["a"].Exists());
    EXPECT_EQ(static_cast<int32_t>(data["AppoxPeaks"]), 4) << "not marked initialised";
    WriteBounds(id);
    ASSERT_EQ(Initialise(data, 0), 0);
    EXPECT_NEAR(static_cast<double>(rec["a"]), 2.0, 1e-6);
    EXPECT_TRUE(rec["w"].Exists());
    EXPECT_EQ(static_cast<int32_t>(data["AppoxPeaks"]), 1);
}

}  // namespace
