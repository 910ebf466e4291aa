// "Combine" through the assembled program: axis union, pieces, tent weights
// and the common title.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analyser_fixture.h"
#include "sdk/name_key.h"

namespace {

using CombineTest = AnalyserTest;

std::vector<float> Range(int from, int to) {
    std::vector<float> x;
    for (int v = from; v <= to; ++v) x.push_back(static_cast<float>(v));
    return x;
}

TEST_F(CombineTest, OverlappingRangesJoinWithTentWeights) {
    const auto x1 = Range(100, 200), x2 = Range(180, 300);
    const int32_t a = NewData(x1, std::vector<float>(x1.size(), 10.f));
    const int32_t b = NewData(x2, std::vector<float>(x2.size(), 20.f));
    DataNode(a)["Title"] = u"Sample_1";
    DataNode(b)["Title"] = u"sample_2";
    // b first in the list: the sources are taken by their lower limit.
    int32_t ids[] = {b, a};
    int32_t result = 0;
    ASSERT_EQ(Combine(ids, 2, &result, 2), 0);
    ASSERT_GT(result, 0);
    const CVQVar data = DataNode(result);
    EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][1]["Values"]), Range(100, 300));
    EXPECT_EQ(data["Matrix"]["Axis"][1]["Pieces"].GetSize(), 0);
    EXPECT_EQ(std::u16string(data["Title"].GetWString().c_str()), u"sample");

    // Source a covers result points [0, 101), b covers [80, 201); each point is
    // the mean of the sources weighted by (span - |2i - lo - hi| + 1).
    const auto values = Values(result);
    ASSERT_EQ(values.size(), 201u);
    auto tent = [](int i, int lo, int hi) {
        return double((hi - lo) - std::abs(2 * i - lo - hi) + 1);
    };
    for (int i = 0; i <= 200; ++i) {
        const double wa = i < 101 ? tent(i, 0, 101) : 0;
        const double wb = i >= 80 ? tent(i, 80, 201) : 0;
        EXPECT_NEAR(values[i], (10 * wa + 20 * wb) / (wa + wb), 1e-4) << i;
    }
    EXPECT_FLOAT_EQ(values[90],
                    static_cast<float>((10 * tent(90, 0, 101) + 20 * tent(90, 80, 201)) /
                                       (tent(90, 0, 101) + tent(90, 80, 201))));
}

// With "Adjust overlapping intensities" each source is levelled against the
// row so far by the corrections module before it is blended in: the first
// source is raised towards the overlap, the second lowered from it.
TEST_F(CombineTest, TheOverlapSwitchLevelsEachSourceBeforeItIsBlended) {
    const auto x1 = Range(100, 200), x2 = Range(180, 300);
    const int32_t a = NewData(x1, std::vector<float>(x1.size(), 10.f));
    const int32_t b = NewData(x2, std::vector<float>(x2.size(), 20.f));
    const CVQVar mode =
        (*gui->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQAnalyser"))]["CombMode"];
    int32_t ids[] = {a, b};
    for (const int32_t on : {0, 1}) {
        mode = on;
        int32_t result = 0;
        ASSERT_EQ(Combine(ids, 2, &result, 2), 0);
        const auto values = Values(result);
        ASSERT_EQ(values.size(), 201u);
        // b covers [80, 201) over 21 points of a at 10 against 20: the mean
        // difference a = -5 raises point k of a by 5k/90 and lowers point j of
        // b by 5(121 - j)/111.
        EXPECT_NEAR(values[50], on ? 10 + 5.0 * 50 / 90 : 10, 1e-3) << on;
        EXPECT_NEAR(values[200], on ? 20 - 5.0 / 111 : 20, 1e-3) << on;
    }
}

TEST_F(CombineTest, GapStartsAPieceAndTitlesWithoutCommonStartGiveCombine) {
    const auto x1 = Range(100, 200), x2 = Range(250, 300);
    const int32_t a = NewData(x1, std::vector<float>(x1.size(), 1.f));
    const int32_t b = NewData(x2, std::vector<float>(x2.size(), 2.f));
    DataNode(a)["Title"] = u"abc";
    DataNode(b)["Title"] = u"xyz";
    int32_t ids[] = {a, b};
    int32_t result = 0;
    ASSERT_EQ(Combine(ids, 2, &result, 2), 0);
    const CVQVar data = DataNode(result);
    EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][1]["Values"]).size(), 152u);
    ASSERT_EQ(data["Matrix"]["Axis"][1]["Pieces"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(data["Matrix"]["Axis"][1]["Pieces"][0]), 101);
    EXPECT_EQ(std::u16string(data["Title"].GetWString().c_str()), u"Combine");
}

// The new data is no copy of a file: it names none, in either mode, so
// saving it asks for a name instead of writing over its first source's file;
// nor does it keep the piece boundaries of a source stitched before.
TEST_F(CombineTest, TheNewDataNamesNoFileOfItsSources) {
    const auto x1 = Range(100, 110), x2 = Range(105, 120);
    for (const int32_t mode : {2, 8 | 2}) {
        SCOPED_TRACE(mode);
        const int32_t a = NewData(x1, std::vector<float>(x1.size(), 1.f));
        const int32_t b = NewData(x2, std::vector<float>(x2.size(), 2.f));
        DataNode(a)["File"] = u"/data/first.txt";
        DataNode(b)["File"] = u"/data/second.txt";
        DataNode(a)["Matrix"]["Axis"][1]["Pieces"][0] = 5;
        int32_t ids[] = {a, b};
        int32_t result = 0;
        ASSERT_EQ(Combine(ids, 2, &result, mode), 0);
        EXPECT_FALSE(DataNode(result)["File"].Exists());
        EXPECT_FALSE(DataNode(result)["Matrix"]["Axis"][1]["Pieces"].Exists());
        EXPECT_EQ(static_cast<int32_t>(DataNode(result)["FileType"]), 1);
    }
}

TEST_F(CombineTest, InlineIDsCarryOneSourceAndMissingAxisFails) {
    const auto x = Range(10, 20);
    const int32_t a = NewData(x, std::vector<float>(x.size(), 3.f));
    int32_t result = 0;
    CVQParList params("ResID", CVQPar::ByPointer(VQ_INT, &result), "Size", CVQPar(1), "IDs",
                      CVQPar(a), "Mode", CVQPar(2));
    ASSERT_EQ(module->CallModule("VQAnalyser", "Combine", &params, gui, 0), 0);
    EXPECT_EQ(Values(result), std::vector<float>(x.size(), 3.f));
    // A larger "Size" with inline IDs still has one ID to read, not more.
    for (const int32_t size : {2, 64}) {
        result = 0;
        CVQParList more("ResID", CVQPar::ByPointer(VQ_INT, &result), "Size", CVQPar(size), "IDs",
                        CVQPar(a), "Mode", CVQPar(2));
        ASSERT_EQ(module->CallModule("VQAnalyser", "Combine", &more, gui, 0), 0) << size;
        EXPECT_EQ(Values(result), std::vector<float>(x.size(), 3.f)) << size;
    }

    DataNode(a)["Matrix"]["Axis"][1]["Values"].Remove(0);
    int32_t ids[] = {a};
    EXPECT_EQ(Combine(ids, 1, &result, 2), E_FAIL);
}

TEST_F(CombineTest, MergeInterleavesScaledPointsAndModeFourClosesSources) {
    const int32_t a = NewData({1, 3, 5}, {1, 2, 3});
    const int32_t b = NewData({2, 4, 6}, {10, 20, 30});
    int32_t ids[] = {a, b};
    int32_t result = 0;
    ASSERT_EQ(Combine(ids, 2, &result, 8 | 2), 0);
    const CVQVar data = DataNode(result);
    EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][1]["Values"]),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The second source's pairwise-minimum sum is 30 against 3: scaled by 1/10.
    EXPECT_EQ(Values(result), (std::vector<float>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(data["Matrix"]["Axis"][1]["Pieces"].GetSize(), 0);

    ASSERT_EQ(Combine(ids, 2, &result, 2 | 4), 0);
    EXPECT_TRUE(DataNode(result).Exists());
    EXPECT_FALSE(DataNode(a).Exists());
    EXPECT_FALSE(DataNode(b).Exists());
}

// Without the value 2 the new data goes into the areas of its type; with it
// the new data is made but shown nowhere. The sources stay unless 4 is given.
TEST_F(CombineTest, TheNewDataIsShownUnlessModeTwoAndSourcesStayUnlessModeFour) {
    const CVQVar area = (*gui->m_pCurrVars)["Areas"]["Spectrum"];
    area["Type"] = static_cast<int32_t>(GetHash("Spectrum"));
    const struct {
        int32_t mode;
        bool shown, closed;
    } cases[] = {{0, true, false}, {2, false, false}, {8, true, false}, {8 | 2, false, false},
                 {4, true, true}, {8 | 4 | 2, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const int32_t a = NewData({1, 3, 5}, {1, 2, 3});
        const int32_t b = NewData({2, 4, 6}, {10, 20, 30});
        int32_t ids[] = {a, b};
        int32_t result = -1;
        ASSERT_EQ(Combine(ids, 2, &result, c.mode), 0);
        ASSERT_TRUE(DataNode(result).Exists());
        EXPECT_EQ(static_cast<int32_t>(area["Datas"][result]["ID"]) == result, c.shown);
        EXPECT_NE(DataNode(a).Exists(), c.closed);
        EXPECT_NE(DataNode(b).Exists(), c.closed);
    }
}

// Both modes read each source's rows through its line access: a spectrum
// kept as doubles and a "LookUp" table that puts a logical row after a later
// stored one are both honoured, and the new data keeps no such table.
TEST_F(CombineTest, BothModesReadTheRowsThroughTheSourcesLineAccess) {
    const int32_t a = NewData({1, 3, 5}, {1, 2, 3}, 2);  // rows {1, 2, 3} and {2, 3, 4}
    const int32_t b = NewData({2, 4, 6}, {0, 0, 0}, 2);
    const CVQVar axis0 = DataNode(b)["Matrix"]["Axis"][0];
    {
        BlockAccess values(axis0["Values"], VQT_NEW_BLOCK, VQ_DOUBLE, 6);
        ASSERT_NE(values.data(), nullptr);
        const double stored[] = {10, 20, 30, 20, 40, 60};
        std::copy(std::begin(stored), std::end(stored), static_cast<double*>(values.data()));
    }
    {
        BlockAccess table(axis0["LookUp"], VQT_NEW_BLOCK, VQ_INT, 2);
        ASSERT_NE(table.data(), nullptr);
        const int32_t lines[] = {2, 1};  // logical row r is stored row lines[r] - 1
        std::copy(std::begin(lines), std::end(lines), static_cast<int32_t*>(table.data()));
    }
    int32_t ids[] = {a, b};
    int32_t result = 0;
    // Stitching b alone gives its logical rows in order.
    int32_t alone[] = {b};
    ASSERT_EQ(Combine(alone, 1, &result, 2), 0);
    EXPECT_EQ(Values(result), (std::vector<float>{20, 40, 60, 10, 20, 30}));
    // The new rows are stored in that order: no table moves them again.
    EXPECT_FALSE(DataNode(result)["Matrix"]["Axis"][0]["LookUp"].Exists());
    ASSERT_EQ(Combine(ids, 2, &result, 8 | 2), 0);
    // Row 0: b's logical row {20, 40, 60} scaled by 3 / 60; row 1: {10, 20, 30} by 5 / 30.
    const std::vector<float> want{1, 1, 2, 2, 3, 3, 2, 10.f / 6, 3, 20.f / 6, 4, 5};
    const auto got = Values(result);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
}

// The new data is made before the rows are merged into it: a source whose
// spectra cannot be read fails the request, and what was made stays.
TEST_F(CombineTest, ASourceWithoutSpectraFailsAfterTheNewDataIsMade) {
    const auto x1 = Range(100, 110), x2 = Range(105, 120);
    const int32_t a = NewData(x1, std::vector<float>(x1.size(), 1.f));
    const int32_t b = NewData(x2, std::vector<float>(x2.size(), 2.f));
    DataNode(b)["Matrix"]["Axis"][0]["Values"].Remove(1);
    const CVQVar datas = (*gui->m_pCurrVars)["Datas"];
    const int32_t before = datas.GetSize();
    int32_t ids[] = {a, b};
    int32_t result = 0;
    EXPECT_EQ(Combine(ids, 2, &result, 2), E_FAIL);
    ASSERT_EQ(datas.GetSize(), before + 1);
    EXPECT_EQ(FloatsOf(datas[before]["Matrix"]["Axis"][1]["Values"]), Range(100, 120));
}

// A spectral axis that is not a float block is refused in both modes before
// anything is made, and so is a request without sources.
TEST_F(CombineTest, ASpectralAxisOfAnotherKindOrNoSourceIsRefused) {
    const CVQVar datas = (*gui->m_pCurrVars)["Datas"];
    const int32_t a = NewData({1, 3, 5}, {1, 2, 3});
    const int32_t b = NewData({2, 4, 6}, {10, 20, 30});
    {
        BlockAccess axis(DataNode(b)["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_DOUBLE, 3);
        ASSERT_NE(axis.data(), nullptr);
        const double x[] = {2, 4, 6};
        std::copy(std::begin(x), std::end(x), static_cast<double*>(axis.data()));
    }
    const struct {
        int32_t mode;
        int32_t count;
    } cases[] = {{8 | 2, 2}, {2, 2}, {2, 0}, {8 | 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.count);
        int32_t ids[] = {a, b};
        int32_t result = -7;
        const int32_t before = datas.GetSize();
        EXPECT_EQ(Combine(ids, c.count, &result, c.mode), E_FAIL);
        EXPECT_EQ(result, -7) << "no new ID handed back";
        EXPECT_EQ(datas.GetSize(), before) << "nothing made";
        EXPECT_TRUE(DataNode(a).Exists());
        EXPECT_TRUE(DataNode(b).Exists());
    }
}

TEST_F(CombineTest, AcquisitionRangeAndWindowsTextsAreJoinedWhenStitching) {
    const auto x1 = Range(100, 200), x2 = Range(180, 300), x3 = Range(290, 320);
    const int32_t a = NewData(x1, std::vector<float>(x1.size(), 1.f));
    const int32_t b = NewData(x2, std::vector<float>(x2.size(), 2.f));
    const int32_t c = NewData(x3, std::vector<float>(x3.size(), 3.f));
    const CVQVar acqA = DataNode(a)["Tables"]["Acq"];
    acqA["Range"]["Value"] = u"100-200";
    acqA["Windows"]["Value"] = 2.5;
    DataNode(b)["Tables"]["Acq"]["Range"]["Value"] = u"180-300";
    DataNode(b)["Tables"]["Acq"]["Windows"]["Value"] = u"";  // empty text: left out
    DataNode(c)["Tables"]["Acq"]["Range"]["Value"] = 7;
    int32_t ids[] = {a, b, c};
    int32_t result = 0;
    ASSERT_EQ(Combine(ids, 3, &result, 2), 0);
    const CVQVar acq = DataNode(result)["Tables"]["Acq"];
    EXPECT_EQ(std::u16string(acq["Range"]["Value"].GetWString().c_str()), u"100-200 & 180-300 & 7");
    EXPECT_EQ(std::u16string(acq["Windows"]["Value"].GetWString().c_str()), u"2.5");

    // The merge mode joins nothing: the first source's texts stay as copied.
    int32_t merged = 0;
    ASSERT_EQ(Combine(ids, 3, &merged, 8 | 2), 0);
    EXPECT_EQ(
        std::u16string(DataNode(merged)["Tables"]["Acq"]["Range"]["Value"].GetWString().c_str()),
        u"100-200");
}

// The new data, a copy of the lowest source, keeps that source's
// "Temp"/"MaxRow": its rows past that limit stay 0 even where another source
// has rows; a limit on another source only drops that source's rows.
TEST_F(CombineTest, StitchedRowsStopAtTheFirstSourcesMaxRow) {
    const auto x1 = Range(100, 110), x2 = Range(200, 210);
    struct Case {
        const char* what;
        int32_t firstMaxRow, secondMaxRow;
        float row2Low, row2High;  // row 2 over the first's points and over the second's
    } cases[] = {
        {"no limit", 0, 0, 3.f, 7.f},
        {"-1: no limit", -1, 0, 3.f, 7.f},
        {"the first's limit", 1, 0, 0.f, 0.f},
        {"the second's limit", 0, 1, 3.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t a = NewData(x1, std::vector<float>(x1.size(), 1.f), 3);
        const int32_t b = NewData(x2, std::vector<float>(x2.size(), 5.f), 3);
        DataNode(a)["Temp"]["MaxRow"] = c.firstMaxRow;
        DataNode(b)["Temp"]["MaxRow"] = c.secondMaxRow;
        int32_t ids[] = {b, a};
        int32_t result = 0;
        ASSERT_EQ(Combine(ids, 2, &result, 2), 0);
        const auto values = Values(result);
        const size_t n = x1.size() + x2.size();
        ASSERT_EQ(values.size(), 3 * n) << "the block keeps every row of the first source";
        EXPECT_FLOAT_EQ(values[n + 0], 2.f) << "row 1 is below every limit";
        EXPECT_FLOAT_EQ(values[2 * n + 0], c.row2Low);
        EXPECT_FLOAT_EQ(values[2 * n + n - 1], c.row2High);
    }
}

// Merged, the new data keeps the first source's "Temp"/"MaxRow" too: no
// other source fills its rows past that limit.
TEST_F(CombineTest, MergedRowsStopAtTheFirstSourcesMaxRow) {
    struct Case {
        const char* what;
        int32_t firstMaxRow, secondMaxRow;
        std::vector<float> row2;  // over x 1 .. 4
    } cases[] = {
        {"no limit", 0, 0, {3.f, 3.f, 3.f, 3.f}},
        {"the first's limit", 1, 0, {0.f, 0.f, 0.f, 0.f}},
        {"the second's limit", 0, 1, {3.f, 0.f, 3.f, 0.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t a = NewData({1, 3}, {1.f, 1.f}, 3);
        const int32_t b = NewData({2, 4}, {5.f, 5.f}, 3);
        DataNode(a)["Temp"]["MaxRow"] = c.firstMaxRow;
        DataNode(b)["Temp"]["MaxRow"] = c.secondMaxRow;
        int32_t ids[] = {a, b};
        int32_t result = 0;
        ASSERT_EQ(Combine(ids, 2, &result, 8 | 2), 0);
        const auto values = Values(result);
        ASSERT_EQ(values.size(), 12u);
        EXPECT_EQ(std::vector<float>(values.begin() + 8, values.end()), c.row2);
    }
}

// A result of more than one page of the tree (2 rows x 70,000 points, an axis
// of 70,000): its values past the first 65,536 reach the block, in both the
// stitching and the merge mode.
TEST_F(CombineTest, ResultsLargerThanOnePageKeepEveryValue) {
    const auto x1 = Range(0, 39999), x2 = Range(30000, 69999);
    const int32_t a = NewData(x1, std::vector<float>(x1.size(), 5.f), 2);
    const int32_t b = NewData(x2, std::vector<float>(x2.size(), 5.f), 2);
    for (const int32_t mode : {2, 8 | 2}) {
        SCOPED_TRACE(mode);
        int32_t ids[] = {a, b};
        int32_t result = 0;
        ASSERT_EQ(Combine(ids, 2, &result, mode), 0);
        const CVQVar data = DataNode(result);
        const std::vector<float> axis = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
        const size_t n = mode & 8 ? 80000 : 70000;
        ASSERT_EQ(axis.size(), n);
        EXPECT_EQ(axis.back(), 69999.f);
        EXPECT_TRUE(std::is_sorted(axis.begin(), axis.end()));
        const auto values = Values(result);
        ASSERT_EQ(values.size(), 2 * n);
        // Row r of both sources is 5 + r everywhere, whatever the weights.
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], i < n ? 5.f : 6.f, 1e-4) << i;
    }
}

}  // namespace

namespace {

// Requests the module does not serve, its own name among them, answer
// E_NOTIMPL and change nothing; a value handed as outside data is read
// through its pointer.
TEST_F(CombineTest, UnservedKeysAnswerNotImplementedAndOutsideValuesAreRead) {
    const auto x = Range(0, 4);
    const std::vector<float> y = {1, 2, 100, 4, 5};
    const int32_t id = NewData(x, y);
    for (const char* command : {"VQAnalyser", "Smooth", "Spikes", ""}) {
        SCOPED_TRACE(command);
        CVQParList params("DataID", CVQPar(id), "x", CVQPar(2.0), "y", CVQPar(0.0));
        EXPECT_EQ(module->CallModule("VQAnalyser", command, &params, gui, 0),
                  static_cast<int32_t>(0x80004001));
        module->RootCall(VQR_CALL_HOOKS_SIMPLE, gui, 0, 0, const_cast<char*>("Background"),
                         nullptr, nullptr, nullptr);
        EXPECT_EQ(Values(id), y);
    }
    int32_t outside = id;
    double clicked = 2.0;
    CVQParList spike("DataID", CVQPar::ByPointer(VQ_INT, &outside), "x",
                     CVQPar::ByPointer(VQ_DOUBLE, &clicked), "y", CVQPar(0.0));
    ASSERT_EQ(module->CallModule("VQAnalyser", "Spike", &spike, gui, 0), 0);
    module->RootCall(VQR_CALL_HOOKS_SIMPLE, gui, 0, 0, const_cast<char*>("Background"), nullptr,
                     nullptr, nullptr);
    EXPECT_EQ(Values(id), (std::vector<float>{1, 2, 3, 4, 5}));
}

}  // namespace

namespace {

// A map whose "Real" table stores only some of its lines (lines 0 and 2 of
// four, as rows 0 and 1): the new data holds every line of the map, each
// from its own stored row, the absent ones zero, in both modes.
TEST_F(CombineTest, ASparseMapGivesEveryOneOfItsLines) {
    const int32_t a = NewData({1, 2, 3}, {10, 10, 10}, 2);  // rows of 10 and 11
    SetFloats(DataNode(a)["Matrix"]["Axis"][2]["Values"], {0, 1, 2, 3});
    DataNode(a)["Type"] = "Map";
    {
        BlockAccess real(DataNode(a)["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK, VQ_BYTES, 1);
        ASSERT_NE(real.data(), nullptr);
        static_cast<uint8_t*>(real.data())[0] = 0x05;
    }
    const std::vector<float> want{10, 10, 10, 0, 0, 0, 11, 11, 11, 0, 0, 0};
    for (int32_t mode : {2, 8 | 2}) {
        SCOPED_TRACE(mode);
        int32_t alone[] = {a};
        int32_t result = 0;
        ASSERT_EQ(Combine(alone, 1, &result, mode), 0);
        EXPECT_EQ(Values(result), want);
    }
}

}  // namespace

namespace {

// A spectrum over a descending axis (wavelengths written from the red end)
// gives an ascending union holding each of its points once, its values
// turned round with it; a second source beyond it adds its own points.
TEST_F(CombineTest, ADescendingAxisGivesAnAscendingUnionOfItsPoints) {
    constexpr int kPoints = 20000;
    std::vector<float> x, y, x2, y2;
    for (int i = 0; i < kPoints; ++i) {
        x.push_back(static_cast<float>(kPoints - i));
        y.push_back(static_cast<float>(3 * (kPoints - i)));
    }
    for (int i = 0; i < 10; ++i) {
        x2.push_back(static_cast<float>(kPoints + 100 - i));  // 20100 ... 20091
        y2.push_back(7.0f);
    }
    const int32_t a = NewData(x, y), b = NewData(x2, y2);
    int32_t ids[] = {b, a};
    int32_t result = 0;
    ASSERT_EQ(Combine(ids, 2, &result, 2), 0);
    const std::vector<float> axis = FloatsOf(DataNode(result)["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> values = Values(result);
    ASSERT_EQ(axis.size(), static_cast<size_t>(kPoints + 10));
    ASSERT_EQ(values.size(), axis.size());
    for (int i = 0; i < kPoints; ++i) {
        ASSERT_EQ(axis[i], static_cast<float>(i + 1)) << i;
        ASSERT_EQ(values[i], static_cast<float>(3 * (i + 1))) << i;
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(axis[kPoints + i], static_cast<float>(kPoints + 91 + i));
        EXPECT_EQ(values[kPoints + i], 7.0f);
    }
    EXPECT_EQ(DataNode(result)["Matrix"]["Axis"][1]["Pieces"][0].Get(0), kPoints);
}

}  // namespace

namespace {

// The common start of the titles is found without regard to case, for
// accented letters as for plain ones, whatever the process locale; a
// closing '_' goes, and a start that differs gives "Combine".
TEST_F(CombineTest, TitlesShareTheirStartWithoutRegardToCase) {
    const struct {
        std::u16string first, second, title;
    } cases[] = {
        {u"Sample_1", u"SAMPLE_2", u"Sample"},
        {u"\u00C4pfel_1", u"\u00E4PFEL_2", u"\u00C4pfel"},
        {u"\u00E9tude", u"\u00C9TUDE b", u"\u00E9tude"},
        {u"abc", u"xyz", u"Combine"},
    };
    for (const auto& c : cases) {
        const auto x1 = Range(100, 110), x2 = Range(105, 120);
        const int32_t a = NewData(x1, std::vector<float>(x1.size(), 1.f));
        const int32_t b = NewData(x2, std::vector<float>(x2.size(), 2.f));
        DataNode(a)["Title"] = c.first.c_str();
        DataNode(b)["Title"] = c.second.c_str();
        int32_t ids[] = {a, b};
        int32_t result = 0;
        ASSERT_EQ(Combine(ids, 2, &result, 2), 0);
        EXPECT_EQ(std::u16string(DataNode(result)["Title"].GetWString().c_str()), c.title);
    }
}

}  // namespace
