#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/instrument/instrument_units.h"
#include "app/data/tests/document_test_support.h"

namespace {

using testdocs::DocumentsTest;
using testdocs::Key;
using testdocs::setFloats;

class UnitsTest : public DocumentsTest {
protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        const CVQVar info = ctx.data["Info"];
        const char* names[] = {"nm", "1/cm", "eV", "1/cm abs"};
        for (int i = 0; i < 4; ++i) info["NameUnits"][i] = names[i];
        info["NameIUnits"][0] = "cnt";
        info["NameIUnits"][1] = "cnt/sec";
        choose(0, 0);
        ctx.data["Areas"]["A1"]["Type"] = "Spectrum";
    }
    void choose(int spectral, int intensity) {
        ctx.data["Info"]["IndexUnit"] = spectral;
        ctx.data["Info"]["IndexIUnit"] = intensity;
    }
    int32_t shownSpectrum(const std::vector<float>& axis, const std::vector<float>& values) {
        const int32_t id = newData();
        const CVQVar d = data(id);
        d["Type"] = "Spectrum";
        d["Matrix"]["Axis"][1]["Type"] = "Spectr";
        d["Matrix"]["Axis"][1]["Unit"] = "nm";
        d["Matrix"]["Axis"][0]["Type"] = "Intens";
        d["Matrix"]["Axis"][0]["Unit"] = "cnt";
        d["Tables"]["Acq"]["Laser"]["Pos"] = 532.0;
        setFloats(d["Matrix"]["Axis"][1]["Values"], axis);
        setFloats(d["Matrix"]["Axis"][0]["Values"], values);
        op(VQD_SHOW, id);
        return id;
    }
    std::vector<float> axisOf(int32_t id) {
        return testdocs::floatsOf(data(id)["Matrix"]["Axis"][1]["Values"]);
    }
};

TEST_F(UnitsTest, ShownSpectrumIsConvertedOnce) {
    const int32_t id = shownSpectrum({550, 560}, {1, 1});
    choose(1, 0);
    docs->Tidy(0, ctx);
    const auto once = axisOf(id);
    EXPECT_NEAR(once[0], 615.17, 0.01);
    EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][1]["Unit"]), Key("1/cm"));
    shownSpectrum({550, 560}, {1, 1});  // new data moves the show counter: another pass
    docs->Tidy(0, ctx);
    EXPECT_EQ(axisOf(id), once);
}

TEST_F(UnitsTest, ASpectrumPutIntoACustomAreaIsConvertedToo) {
    shownSpectrum({550, 560}, {1, 1});
    choose(1, 0);
    docs->Tidy(0, ctx);
    // A kind no area shows goes to a free custom area: new data in an area.
    const int32_t id = newData();
    const CVQVar d = data(id);
    d["Type"] = "Raw";
    d["Matrix"]["Axis"][1]["Type"] = "Spectr";
    d["Matrix"]["Axis"][1]["Unit"] = "nm";
    d["Tables"]["Acq"]["Laser"]["Pos"] = 532.0;
    setFloats(d["Matrix"]["Axis"][1]["Values"], {550, 560});
    op(VQD_SHOW, id);
    ASSERT_TRUE(ctx.data["Areas"]["CustAr0"]["Datas"][id].Exists());
    docs->Tidy(0, ctx);
    EXPECT_NEAR(axisOf(id)[0], 615.17, 0.01);
    EXPECT_EQ(static_cast<int32_t>(d["Matrix"]["Axis"][1]["Unit"]), Key("1/cm"));
}

TEST_F(UnitsTest, PeakWidthsConvertAsTheDistanceOfTheirEnds) {
    const int32_t id = shownSpectrum({550, 560}, {1, 1});
    const CVQVar peak = data(id)["Peaks"]["Table"][0];
    peak["P"] = 555.0;
    peak["W"] = 2.0;
    choose(1, 0);
    docs->Tidy(0, ctx);
    double lo = 554, hi = 556;
    VQConvertSpectralValues(&lo, &lo, 1, false, VQU_NM, VQU_RAMAN_SHIFT, 532);
    VQConvertSpectralValues(&hi, &hi, 1, false, VQU_NM, VQU_RAMAN_SHIFT, 532);
    EXPECT_NEAR(ReadDouble(peak["W"]), std::fabs(hi - lo), 1e-9);
    choose(2, 0);
    docs->Tidy(0, ctx);
    choose(0, 0);
    docs->Tidy(0, ctx);
    EXPECT_NEAR(ReadDouble(peak["P"]), 555, 1e-6);
    EXPECT_NEAR(ReadDouble(peak["W"]), 2, 1e-4);  // ends convert non-linearly
}

TEST_F(UnitsTest, CountsBecomeCountsPerSecondPerSpectrum) {
    const int32_t id = shownSpectrum({550, 560}, {4, 8, 6, 12});
    data(id)["Tables"]["Acq"]["Expo"]["Value"] = "2";
    choose(0, 1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{2, 4, 3, 6}));

    const int32_t each = shownSpectrum({550, 560}, {4, 8, 6, 12});
    setFloats(data(each)["Expo"], {2, 3});
    choose(0, 0);
    docs->Tidy(0, ctx);
    choose(0, 1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(testdocs::floatsOf(data(each)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{2, 4, 2, 4}));
}

// The exposure comes from a number: a text that gives none ("0", "", "auto")
// leaves the counts as they are, never scaled by the text's name key; a
// number stored as such is used.
TEST_F(UnitsTest, AnExposureTextWithoutANumberConvertsNothing) {
    for (const char* text : {"0", "", "auto"}) {
        SCOPED_TRACE(text);
        const int32_t id = shownSpectrum({550, 560}, {4, 8});
        data(id)["Tables"]["Acq"]["Expo"]["Value"] = text;
        choose(0, 0);
        docs->Tidy(0, ctx);
        choose(0, 1);
        docs->Tidy(0, ctx);
        EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>{4, 8}));
        EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][0]["Unit"]), Key("cnt"));
    }
    const int32_t number = shownSpectrum({550, 560}, {4, 8});
    data(number)["Tables"]["Acq"]["Expo"]["Value"] = 4.0;
    choose(0, 0);
    docs->Tidy(0, ctx);
    choose(0, 1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(testdocs::floatsOf(data(number)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1, 2}));
}

// An exposure that is 0, NaN or infinite cannot scale counts. As the whole
// data's first exposure it converts nothing (the unit stays); as one
// spectrum's own exposure it leaves that spectrum's values as they are, and
// the peaks take the last exposure used.
TEST_F(UnitsTest, AnUnusableExposureLeavesTheCountsItWouldScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float first : {nan, inf, -inf}) {
        SCOPED_TRACE(first);
        const int32_t id = shownSpectrum({550, 560}, {4, 8, 6, 12});
        setFloats(data(id)["Expo"], {first, 2});
        choose(0, 1);
        docs->Tidy(0, ctx);
        EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>{4, 8, 6, 12}));
        EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][0]["Unit"]), Key("cnt"));
        choose(0, 0);
        docs->Tidy(0, ctx);
    }

    const int32_t id = shownSpectrum({550, 560}, {4, 8, 6, 12, 10, 20, 14, 28, 16, 32});
    setFloats(data(id)["Expo"], {2, 0, nan, inf, -1});
    data(id)["Peaks"]["Table"][0]["A"] = 8.0;
    choose(0, 1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{2, 4, 6, 12, 10, 20, 14, 28, 16, 32}));
    EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][0]["Unit"]), Key("cnt/sec"));
    EXPECT_EQ(ReadDouble(data(id)["Peaks"]["Table"][0]["A"]), 4.0);
    choose(0, 0);
    docs->Tidy(0, ctx);  // and back: the same spectra change
    EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{4, 8, 6, 12, 10, 20, 14, 28, 16, 32}));
    EXPECT_EQ(ReadDouble(data(id)["Peaks"]["Table"][0]["A"]), 8.0);
}

// The values of a paged map are converted line by line and stay paged; paging
// the whole map in would need all of it in memory.
TEST_F(UnitsTest, PagedMapIsConvertedLineByLineAndStaysPaged) {
    const int points = 100, lines = 900;  // 90,000 values
    const int32_t id = shownSpectrum(testdocs::ramp(points, 500, 1), {1});
    std::vector<float> values(size_t(points) * lines);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(2 * (i % 977));
    const CVQVar node = data(id)["Matrix"]["Axis"][0]["Values"];
    testdocs::setPagedFloats(node, values, points);
    std::vector<float> expo(lines, 2.f);
    expo[lines - 1] = 4.f;  // a line in the page file gets its own exposure
    setFloats(data(id)["Expo"], expo);
    choose(0, 1);
    docs->Tidy(0, ctx);
    for (size_t i = 0; i < values.size(); ++i) values[i] /= i >= values.size() - points ? 4 : 2;
    EXPECT_EQ(testdocs::pagedFloatsOf(node, points), values);
    EXPECT_TRUE(testdocs::isPaged(node));
}

// A paged map whose tail cannot be read back from its page file (a folder
// stands in its place) fails the pass: no line is converted and the unit stays.
TEST_F(UnitsTest, APagedMapWhoseTailCannotBeReadIsLeftAsItWas) {
    const int points = 100, lines = 900;
    const int32_t id = shownSpectrum(testdocs::ramp(points, 500, 1), {1});
    std::vector<float> values(size_t(points) * lines, 6.f);
    const CVQVar node = data(id)["Matrix"]["Axis"][0]["Values"];
    testdocs::setPagedFloats(node, values, points);
    data(id)["Tables"]["Acq"]["Expo"]["Value"] = "2";
    char folder[] = "/tmp/kestrola-unreadable-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    void* block = nullptr;
    node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
    ASSERT_NE(block, nullptr);
    VQBlockHeader* header = BlockHeaderOf(static_cast<const uint8_t*>(block));
    node.Release(block, VQT_GET_BLOCK_PAGED);
    auto& paging = VQPagingStore::Instance();
    paging.Drop(header);
    ASSERT_TRUE(paging.RegisterBorrowed(header, points * lines, folder, 0));
    choose(0, 1);
    EXPECT_EQ(docs->ApplyUnits(ctx), E_FAIL);
    paging.Drop(header);
    paging.Register(header, points * lines);
    rmdir(folder);
    const auto kept = testdocs::pagedFloatsOf(node, points);
    ASSERT_EQ(kept.size(), values.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + 65536, values.begin()));
    EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][0]["Unit"]), Key("cnt"));
}

TEST_F(UnitsTest, ASavedDataStaysSavedAfterConversion) {
    const int32_t id = shownSpectrum({550, 560}, {1, 1});
    op(VQD_MARK_SAVED, id);
    choose(1, 0);
    docs->Tidy(0, ctx);
    EXPECT_NE(axisOf(id)[0], 550);
    EXPECT_EQ(static_cast<int32_t>(data(id)["Stamp"]["FileDirty"]), data(id).GetStamp());
}

// A saved data whose intensities cannot change (no exposure) still counts as
// saved after the intensity unit changes: only its applied unit was noted.
TEST_F(UnitsTest, ASavedDataWithoutExposureStaysSavedAfterAnIntensityChange) {
    const int32_t id = shownSpectrum({550, 560}, {4, 8});
    op(VQD_MARK_SAVED, id);
    choose(0, 1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][0]["ApplyIUnit"]), Key("cnt/sec"));
    EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{4, 8}));
    EXPECT_EQ(static_cast<int32_t>(data(id)["Stamp"]["FileDirty"]), data(id).GetStamp());
}

TEST_F(UnitsTest, UnconvertibleDataKeepsItsValuesAndUnit) {
    const int32_t id = shownSpectrum({600, 40}, {1, 1});
    choose(1, 0);
    docs->Tidy(0, ctx);
    EXPECT_EQ(axisOf(id), (std::vector<float>{600, 40}));
    EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][1]["Unit"]), Key("nm"));
    EXPECT_EQ(static_cast<int32_t>(data(id)["Matrix"]["Axis"][1]["ApplyUnit"]), Key("1/cm"));
}

TEST_F(UnitsTest, EntriesOfClosedDataAreRemoved) {
    const int32_t id = shownSpectrum({550, 560}, {1, 1});
    data(id).Remove(1);
    choose(1, 0);
    docs->Tidy(0, ctx);
    EXPECT_EQ(ctx.data["Areas"]["A1"]["Datas"].GetSize(), 0);
}

}  // namespace

namespace {

// Each area's intensities follow its own spectral axes: an area further on
// whose values cannot be opened stops the pass only from there.
TEST_F(UnitsTest, AnAreaThatCannotBeOpenedStopsThePassAfterTheAreasBeforeIt) {
    const int32_t first = shownSpectrum({550, 560}, {4, 8});
    data(first)["Tables"]["Acq"]["Expo"]["Value"] = "2";
    data(first)["Peaks"]["Table"][0]["Origin"]["P"] = 555.0;  // a row without its own "P"
    const int32_t broken = newData();
    const CVQVar d = data(broken);
    d["Matrix"]["Axis"][1]["Type"] = "Spectr";
    d["Matrix"]["Axis"][1]["Unit"] = "eV";
    d["Matrix"]["Axis"][1]["Values"] = 5;  // no float block
    ctx.data["Areas"]["A2"]["Type"] = "Spectrum";
    ctx.data["Areas"]["A2"]["Datas"][0]["ID"] = broken;
    choose(0, 1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(testdocs::floatsOf(data(first)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{2, 4}));
    EXPECT_EQ(static_cast<int32_t>(data(first)["Matrix"]["Axis"][0]["Unit"]), Key("cnt/sec"));

    choose(1, 1);
    ctx.data["Areas"]["A2"].Remove(1);
    docs->Tidy(0, ctx);
    double origin = 555;
    VQConvertSpectralValues(&origin, &origin, 1, false, VQU_NM, VQU_RAMAN_SHIFT, 532);
    EXPECT_NEAR(ReadDouble(data(first)["Peaks"]["Table"][0]["Origin"]["P"]), origin, 1e-6);
}

}  // namespace

namespace {

struct LaserHost : IVQDocumentHost {
    double CurrentLaser() override { return 532.0; }
};

double converted(double v, VQSpectralUnit from, VQSpectralUnit to) {
    VQConvertSpectralValues(&v, &v, 1, false, from, to, 532.0);
    return v;
}

}  // namespace

// Cursor positions and the unit-bearing module parameters follow the chosen
// unit once: absolute values as values, widths as the distance of their ends
// from the laser line.
TEST_F(UnitsTest, CursorsAndModuleParametersFollowTheChosenUnitOnce) {
    LaserHost host;
    docs->SetHost(&host);
    shownSpectrum({550, 560}, {1, 1});
    const CVQVar cursor = ctx.data["Cursors"]["Integral"];
    cursor["Unit"] = "nm";
    cursor["Values"][0]["Spectr"][0] = 540.0;
    cursor["Values"][0]["Spectr"][1] = 545.0;
    const CVQVar params = ctx.data["Params"]["VQBander"];
    params["OldUnit"] = "nm";
    params["Unit"][0] = 550.0;
    params["Unit"][1][0] = 560.0;
    params["RelUnit"][0] = 2.0;
    const CVQVar untouched = ctx.data["Params"]["VQOther"];
    untouched["Width"] = 3.0;

    choose(3, 0);  // "1/cm abs"
    docs->Tidy(0, ctx);
    EXPECT_EQ(static_cast<int32_t>(cursor["Unit"]), Key("1/cm abs"));
    EXPECT_NEAR(ReadDouble(cursor["Values"][0]["Spectr"][0]), 1e7 / 540, 1e-6);
    EXPECT_NEAR(ReadDouble(cursor["Values"][0]["Spectr"][1]), 1e7 / 545, 1e-6);
    EXPECT_EQ(static_cast<int32_t>(params["OldUnit"]), Key("1/cm abs"));
    EXPECT_NEAR(ReadDouble(params["Unit"][0]), 1e7 / 550, 1e-6);
    EXPECT_NEAR(ReadDouble(params["Unit"][1][0]), 1e7 / 560, 1e-6);
    const double width = std::fabs(converted(532, VQU_NM, VQU_WAVENUMBER) -
                                   converted(534, VQU_NM, VQU_WAVENUMBER));
    EXPECT_NEAR(ReadDouble(params["RelUnit"][0]), width, 1e-6);
    EXPECT_EQ(ReadDouble(untouched["Width"]), 3.0);

    // The same unit again (new data shown): nothing is converted twice.
    shownSpectrum({550, 560}, {1, 1});
    docs->Tidy(0, ctx);
    EXPECT_NEAR(ReadDouble(cursor["Values"][0]["Spectr"][0]), 1e7 / 540, 1e-6);
    EXPECT_NEAR(ReadDouble(params["Unit"][0]), 1e7 / 550, 1e-6);
    docs->SetHost(nullptr);
}

namespace {

// The area's limits and scale range follow its active entry, and the cursors
// take the laser of the active data, though another data was converted first.
TEST_F(UnitsTest, TheActiveEntryCarriesTheAreasLimitsAndTheCursorsTakeItsLaser) {
    shownSpectrum({550, 560}, {4, 8});  // laser 532, converted first
    const int32_t second = shownSpectrum({650, 660}, {4, 8});
    data(second)["Tables"]["Acq"]["Laser"]["Pos"] = 633.0;
    data(second)["Tables"]["Acq"]["Expo"]["Value"] = "2";
    VQPoint pt{};
    pt.x = 655;
    pt.y = 6;
    data(second)["Base"]["Points"][0].SetPoint(pt);
    ctx.data["ActData"] = second;
    const CVQVar area = ctx.data["Areas"]["A1"];
    ASSERT_EQ(static_cast<int32_t>(area["Datas"][1]["ID"]), second);
    area["ActData"] = 1;
    area["Limits"][1][0] = 650.0;
    area["Limits"][1][1] = 660.0;
    area["Limits"][0][0] = 4.0;
    area["Limits"][0][1] = 8.0;
    area["Scale"]["From"] = 652.0;
    area["Scale"]["To"] = 658.0;
    const CVQVar cursor = ctx.data["Cursors"]["Integral"];
    cursor["Unit"] = "nm";
    cursor["Values"][0]["Spectr"][0] = 640.0;
    choose(1, 1);
    docs->Tidy(0, ctx);
    auto shift = [](double v, double laser) {
        VQConvertSpectralValues(&v, &v, 1, false, VQU_NM, VQU_RAMAN_SHIFT, laser);
        return v;
    };
    EXPECT_NEAR(ReadDouble(area["Limits"][1][0]), shift(650, 633), 1e-3);
    EXPECT_NEAR(ReadDouble(area["Limits"][1][1]), shift(660, 633), 1e-3);
    EXPECT_NEAR(ReadDouble(area["Scale"]["From"]), shift(652, 633), 1e-3);
    EXPECT_NEAR(ReadDouble(area["Scale"]["To"]), shift(658, 633), 1e-3);
    EXPECT_NEAR(ReadDouble(area["Limits"][0][0]), 2, 1e-9);
    EXPECT_NEAR(ReadDouble(area["Limits"][0][1]), 4, 1e-9);
    EXPECT_NEAR(ReadDouble(cursor["Values"][0]["Spectr"][0]), shift(640, 633), 1e-3);
    const VQPoint after = data(second)["Base"]["Points"][0].GetPoint();
    EXPECT_NEAR(after.x, shift(655, 633), 1e-2);
    EXPECT_NEAR(after.y, 3, 1e-6);
}

}  // namespace
