// Corrections through the treatment panel's commands: the modes of the
// kernel against values computed here, thresholds that zero or hide
// spectra, and the corrector spectrum kept as a data object of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "panel_commands.h"
#include "sdk/vq_general_call.h"

namespace {

std::string Command(const char* constant) {
    return std::string("&CVQTreater::Corr,GetParam_(") + constant + "),0";
}

std::vector<float> Ramp(int n, float from, float step) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(from + step * static_cast<float>(i));
    return v;
}

class CorrectionTest : public PanelTest {
protected:
    int32_t Run(const char* constant) { return Press(Command(constant).c_str()); }
    // Every panel pass makes thresholds hide spectra ("CorrectMode" bit 0x200);
    // a mode set without it between passes (by a script) zeroes them instead.
    int32_t RunWithMode(const char* constant, int32_t mode) {
        BuildPanel();
        Params()["CorrectMode"] = mode;
        return Invoke(Command(constant).c_str());
    }
    void Range(double from, double to) {
        const CVQVar range = (*gui->m_pCurrVars)["Cursors"]["Corrector"]["Values"][3]["Spectr"];
        range[0] = from;
        range[1] = to;
    }
    CVQVar Range(int i) const {
        return (*gui->m_pCurrVars)["Cursors"]["Corrector"]["Values"][3]["Spectr"][i];
    }
    // Makes the data the active one (and, for a single spectrum, the last active spectrum).
    void Activate(int32_t id) {
        ShowInArea({id});
        (*gui->m_pCurrVars)["ActData1"] = id;
    }
};

TEST_F(CorrectionTest, NormalisationModesScaleByTheirRangeQuantity) {
    // x 0 ... 9, y = 2 + i with y[4] = -30 (so only the unit and variate
    // references differ in sign), range x 2 ... 6 (points 2 ... 6).
    const auto x = Ramp(10, 0, 1);
    auto y = Ramp(10, 2, 1);
    y[4] = -30;
    struct Case {
        int mode;
        double want;  // the reference over points 2 ... 6 after the correction
        double (*reference)(const std::vector<float>&);
    };
    auto sum = [](const std::vector<float>& v) { return double(v[2]) + v[3] + v[4] + v[5] + v[6]; };
    auto area = [](const std::vector<float>& v) {
        double a = 0;
        for (int i = 2; i < 6; ++i) a += (double(v[i]) + v[i + 1]) / 2;
        return a;
    };
    auto maximum = [](const std::vector<float>& v) {
        return double(*std::max_element(v.begin() + 2, v.begin() + 7));
    };
    auto unit = [](const std::vector<float>& v) {
        double q = 0;
        for (int i = 2; i <= 6; ++i) q += double(v[i]) * v[i];
        return std::sqrt(q);
    };
    auto variance = [](const std::vector<float>& v) {
        double m = 0, q = 0;
        for (int i = 2; i <= 6; ++i) m += v[i], q += double(v[i]) * v[i];
        m /= 5;
        return q / 5 - m * m;
    };
    const Case cases[] = {
        {0, 100, +sum}, {1, 100, +area}, {2, 100, +maximum}, {3, 1, +unit}, {4, 1, +variance}};
    Params()["CorrectMode"] = 0x1;
    Range(2, 6);
    for (const Case& c : cases) {
        const int32_t id = NewData(x, y);
        Activate(id);
        Params()["NormaMode"] = c.mode;
        ASSERT_EQ(Run("VQI_CORRECTOR_NORMA"), 0) << c.mode;
        const auto got = Values(id);
        EXPECT_NEAR(c.reference(got), c.want, 1e-4) << "mode " << c.mode;
        // The factor applies to every point, also outside the range.
        if (c.mode < 4) {
            EXPECT_NEAR(got[9] / got[0], y[9] / y[0], 1e-5) << "mode " << c.mode;
        }
        ASSERT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 1);
        EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Name"].GetString().c_str(),
                     "Correction:Norma");
        static const char* const kModeNames[] = {"Sum", "Area", "Maximum", "Unit", "Variate"};
        EXPECT_EQ(DataNode(id)["Tables"]["History"][0]["Params"].GetString().c_str(),
                  std::string("Mode=") + kModeNames[c.mode] + ",From=2,To=6");
    }
    // A range given from high to low is the same range; the point nearest
    // "To" is included.
    Range(6.2, 1.9);
    const int32_t reversed = NewData(x, y);
    Activate(reversed);
    Params()["NormaMode"] = 0;
    ASSERT_EQ(Run("VQI_CORRECTOR_NORMA"), 0);
    EXPECT_NEAR(sum(Values(reversed)), 100, 1e-4);
    Range(2, 6);

    // A zero reference (or no variance) leaves the spectrum alone; a negative
    // maximum flips it.
    for (int mode : {0, 1, 2, 3, 4}) {
        const int32_t id = NewData(x, std::vector<float>(10, 0.0f));
        Activate(id);
        Params()["NormaMode"] = mode;
        ASSERT_EQ(Run("VQI_CORRECTOR_NORMA"), 0);
        EXPECT_EQ(Values(id), std::vector<float>(10, 0.0f)) << mode;
    }
    const int32_t negative = NewData(x, std::vector<float>(10, -4.0f));
    Activate(negative);
    Params()["NormaMode"] = 2;
    ASSERT_EQ(Run("VQI_CORRECTOR_NORMA"), 0);
    for (float v : Values(negative)) EXPECT_FLOAT_EQ(v, 100.0f);

    // An instrument that normalises by area offers it as the first mode.
    (*gui->m_pConfigVars)["Hardware"]["Devices"]["Device0"]["CommonMode"] = 0x200;
    const int32_t byArea = NewData(x, y);
    Activate(byArea);
    Params()["NormaMode"] = 0;
    ASSERT_EQ(Run("VQI_CORRECTOR_NORMA"), 0);
    EXPECT_NEAR(area(Values(byArea)), 100, 1e-4);
}

TEST_F(CorrectionTest, ThresholdZeroesOrHidesSpectraAndSlidersReplaceTheirStep) {
    // Four spectra: all 100; 150 with one point of 250; all 300; all 200.
    const auto x = Ramp(6, 0, 1);
    const int32_t id = NewData(x, std::vector<float>(6, 0.0f), 4);
    std::vector<float> values;
    for (float level : {100.0f, 150.0f, 300.0f, 200.0f})
        for (int i = 0; i < 6; ++i) values.push_back(level);
    values[6 + 3] = 250;
    SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], values);
    Activate(id);
    // 50 % of 100 ... 300 is 200; "Below" removes what never rises above it.
    Params()["CorrectThr"] = 50.0;
    ASSERT_EQ(RunWithMode("VQI_CORRECTOR_THR", 0), 0);
    auto got = Values(id);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i], 0.0f);
        EXPECT_EQ(got[18 + i], 0.0f);  // equal to the threshold does not exceed it
        EXPECT_EQ(got[12 + i], 300.0f);
    }
    EXPECT_EQ(got[9], 250.0f);
    EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Name"].GetString().c_str(),
                 "Correction:Threshold");

    // Hiding clears mask bits instead, and never shows a hidden spectrum
    // again; alike on the calling thread and on the workers.
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "parallel");
        SerialOnly(serial);
        const int32_t hidden = NewData(x, std::vector<float>(6, 0.0f), 4);
        SetFloats(DataNode(hidden)["Matrix"]["Axis"][0]["Values"], values);
        Activate(hidden);
        Params()["CorrectMode"] = 0x200;
        ASSERT_EQ(Run("VQI_CORRECTOR_THR"), 0);
        EXPECT_EQ(Values(hidden), values);
        auto mask = [&] {
            BlockAccess block(DataNode(hidden)["Matrix"]["Axis"][0]["Mask"], VQT_GET_BLOCK);
            return block.count() > 0 ? static_cast<const uint8_t*>(block.data())[0] & 0xF : -1;
        };
        EXPECT_EQ(mask(), 0b0110);
        Params()["CorrectThr"] = 60.0;           // 220: now spectrum 1 falls below too
        Params()["CorrectMode"] = 0x200 | 0x10;  // average test
        ASSERT_EQ(Run("VQI_CORRECTOR_THR"), 0);
        EXPECT_EQ(mask(), 0b0100);
        Params()["CorrectThr"] = 0.0;
        ASSERT_EQ(Run("VQI_CORRECTOR_THR"), 0);
        EXPECT_EQ(mask(), 0b0100);
        Params()["CorrectThr"] = 50.0;
    }
    SerialOnly(false);

    // The slider replaces its previous step instead of adding history.
    const int32_t slid = NewData(x, std::vector<float>(6, 0.0f), 4);
    SetFloats(DataNode(slid)["Matrix"]["Axis"][0]["Values"], values);
    Activate(slid);
    Params()["CorrectThr"] = 50.0;
    ASSERT_EQ(RunWithMode("VQI_CORRECTOR_THRS", 0), 0);
    ASSERT_EQ(RunWithMode("VQI_CORRECTOR_THRS", 0), 0);
    EXPECT_EQ(DataNode(slid)["Tables"]["History"].GetSize(), 1);
    EXPECT_EQ(Values(slid)[0], 0.0f);
}

// With a "Real" table the "Mask" counts logical lines: a spectrum hidden by
// the threshold clears its own line's bit, not the bit of its stored row, and
// a mask longer than the stored lines keeps its tail.
TEST_F(CorrectionTest, HidingClearsTheBitOfTheSpectrumsOwnLine) {
    const auto x = Ramp(6, 0, 1);
    // Ten lines, line 2 absent: nine stored spectra, those of lines 0 and 6
    // (stored rows 0 and 5) at 100, the others at 300.
    std::vector<float> values;
    for (int line = 0; line < 10; ++line) {
        if (line == 2) continue;
        for (int i = 0; i < 6; ++i) values.push_back(line == 0 || line == 6 ? 100.0f : 300.0f);
    }
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "parallel");
        SerialOnly(serial);
        const int32_t id = NewData(x, std::vector<float>(6, 0.0f), 9);
        const CVQVar axis0 = DataNode(id)["Matrix"]["Axis"][0];
        SetFloats(axis0["Values"], values);
        {
            BlockAccess real(axis0["Real"], VQT_NEW_BLOCK, VQ_BYTES, 2);
            auto* bits = static_cast<uint8_t*>(real.data());
            bits[0] = 0xFB;  // every line but 2
            bits[1] = 0x03;
            BlockAccess mask(axis0["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 3);
            std::fill_n(static_cast<uint8_t*>(mask.data()), 3, uint8_t{0xFF});
        }
        Activate(id);
        Params()["CorrectThr"] = 50.0;
        Params()["CorrectMode"] = 0x200;
        ASSERT_EQ(Run("VQI_CORRECTOR_THR"), 0);
        BlockAccess mask(axis0["Mask"], VQT_GET_BLOCK);
        ASSERT_EQ(mask.count(), 3);
        const auto* bytes = static_cast<const uint8_t*>(mask.data());
        EXPECT_EQ(bytes[0], 0xBE);  // lines 0 and 6 hidden
        EXPECT_EQ(bytes[1], 0xFF);
        EXPECT_EQ(bytes[2], 0xFF);
    }
    SerialOnly(false);
}

TEST_F(CorrectionTest, ShiftsAndMaxRowLimitTheSpectraTreated) {
    const auto x = Ramp(12, 0, 1);
    const int32_t id = NewData(x, Ramp(12, 10, 1), 10);
    DataNode(id)["Temp"]["MaxRow"] = 4;
    Activate(id);
    Params()["CorrectMode"] = 0;
    Params()["ShiftMode"] = 0;
    ASSERT_EQ(Run("VQI_CORRECTOR_ZERO"), 0);
    const auto got = Values(id);
    for (int r = 0; r < 10; ++r)
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(got[r * 12 + i], r <= 4 ? float(i) : float(10 + i + r)) << r << " " << i;
    EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Name"].GetString().c_str(),
                 "Correction:Shift");

    // Above the noise: a straight line has no curvature noise, so its lowest
    // point that is not a local minimum becomes 0.
    const int32_t line = NewData(x, Ramp(12, 10, 1));
    Activate(line);
    Params()["ShiftMode"] = 1;
    ASSERT_EQ(Run("VQI_CORRECTOR_ZERO"), 0);
    const auto shifted = Values(line);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(shifted[i], float(i - 1)) << i;
}

// The noise shift lowers the spectrum by its level point plus twice the mean
// curvature of a window around that point (the whole spectrum without one),
// the mean taken over the window's length; with more than ten points inside
// the first pass's limit the second pass's mean replaces it.
TEST_F(CorrectionTest, NoiseShiftSubtractsTheCurvatureNoiseAroundItsLevelPoint) {
    struct Case {
        const char* name;
        std::vector<float> y;
        double from, to;  // the measuring range; from > to: none
        double shift;
    };
    // A line with one raised point: level point 1 (11), window points 1 ... 3,
    // one inner curvature of 3 over a length of 3.
    std::vector<float> raised = Ramp(20, 10, 1);
    raised[2] = 15;
    // Alternating 0, 1: a range of two points has no level point, so the
    // whole spectrum's twelve inner curvatures of 1 all pass the limit.
    std::vector<float> alternating(14);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<float>(i % 2);
    const Case cases[] = {
        {"window around the level point", raised, 1, 0, 11 + 2 * 1.0},
        {"whole spectrum, second pass", alternating, 0, 1, 0 + 2 * 1.0},
    };
    Params()["ShiftMode"] = 1;
    for (const Case& c : cases) {
        const auto x = Ramp(static_cast<int>(c.y.size()), 0, 1);
        Params()["CorrectMode"] = c.from > c.to ? 0 : 0x1;
        if (c.from <= c.to) Range(c.from, c.to);
        const int32_t id = NewData(x, c.y);
        Activate(id);
        ASSERT_EQ(Run("VQI_CORRECTOR_ZERO"), 0) << c.name;
        const auto got = Values(id);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], c.y[i] - c.shift, 1e-5) << c.name << " point " << i;
    }
}

// The curvature of bright spectra is taken in double precision: the mean of
// 1 and 2^24 is 8388608.5, so the middle point 2^23 curves by 0.5 (a float
// sum of its neighbours would round it away). Over the window of three points
// the mean is 0.5 / 3; the one curvature lies above the limit, so the first
// pass stands and the level point 1 goes to -2 * 0.5 / 3.
TEST_F(CorrectionTest, NoiseShiftTakesTheCurvatureOfBrightSpectraInDoublePrecision) {
    const std::vector<float> y = {1.0f, 8388608.0f, 16777216.0f};
    const int32_t id = NewData(Ramp(3, 0, 1), y);
    Activate(id);
    Params()["ShiftMode"] = 1;
    Params()["CorrectMode"] = 0x1;
    Range(0, 1);
    ASSERT_EQ(Run("VQI_CORRECTOR_ZERO"), 0);
    EXPECT_NEAR(Values(id)[0], -1.0 / 3.0, 1e-6);
}

TEST_F(CorrectionTest, CorrectorIsAddedSubtractedAndRemovedOnlyWhileItIsTheSame) {
    const auto x = Ramp(20, 100, 1);
    const int32_t map = NewData(x, Ramp(20, 1, 0), 3);
    SetAxis(map, 2, {0.0f, 1.0f, 2.0f});
    Activate(map);
    const int32_t before = DataCount();
    EXPECT_EQ(Run("VQI_CORRECTOR_ADD_SP"), E_FAIL);  // a map is no corrector
    EXPECT_EQ(DataCount(), before);

    std::vector<float> c(20, 1.0f);
    c[10] = 5;
    const int32_t source = NewData(x, c);
    DataNode(source)["Title"] = u"lamp";
    DataNode(source)["File"] = u"/tmp/lamp.spc";
    Activate(source);
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    const int32_t corrector = Params()["CorrID"].Get(0);
    ASSERT_NE(corrector, 0);
    ASSERT_NE(corrector, source);
    EXPECT_STREQ(DataNode(corrector)["Type"].GetString().c_str(), "Corrector");
    EXPECT_FALSE(DataNode(corrector)["File"].Exists());
    EXPECT_STREQ(DataNode(corrector)["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "Spectr");
    EXPECT_EQ(Values(corrector), c);
    // Adding again overwrites the same corrector.
    const int32_t withCorrector = DataCount();
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    EXPECT_EQ(Params()["CorrID"].Get(0), corrector);
    EXPECT_EQ(DataCount(), withCorrector);

    // y - c * (sum y / sum c): here y = 2c, so nothing is left.
    std::vector<float> y(c);
    for (float& v : y) v *= 2;
    const int32_t data = NewData(x, y, 2);
    std::vector<float> twice(y);
    twice.insert(twice.end(), y.begin(), y.end());
    SetFloats(DataNode(data)["Matrix"]["Axis"][0]["Values"], twice);
    Activate(data);
    Params()["CorrectMode"] = 0;
    Params()["CorrConst"] = 0.0;
    ASSERT_EQ(Run("VQI_CORRECTOR_CORR"), 0);
    for (float v : Values(data)) EXPECT_NEAR(v, 0.0f, 1e-5);
    // An absolute coefficient of 0 subtracts nothing.
    const int32_t kept = NewData(x, y);
    Activate(kept);
    Params()["CorrectMode"] = 0x100;
    ASSERT_EQ(Run("VQI_CORRECTOR_CORR"), 0);
    EXPECT_EQ(Values(kept), y);

    // "Initialize" puts the range on the inner third of the corrector's axis.
    ASSERT_EQ(Run("VQI_CORRECTOR_INIT"), 0);
    EXPECT_NEAR(Range(0).Get(0.0), 100 + 19.0 / 3, 1e-9);
    EXPECT_NEAR(Range(1).Get(0.0), 100 + 19.0 * 2 / 3, 1e-9);

    // The kept ID now names another document (as after a workspace reload):
    // nothing uses, overwrites or closes it.
    DataNode(corrector)["Title"] = u"someone else's";
    const auto foreign = Values(corrector);
    Range(0, 0);
    const int32_t stale = NewData(x, y);
    Activate(stale);
    Params()["CorrectMode"] = 0;
    EXPECT_EQ(Run("VQI_CORRECTOR_CORR"), E_FAIL);
    EXPECT_EQ(Values(stale), y);
    ASSERT_EQ(Run("VQI_CORRECTOR_INIT"), 0);
    EXPECT_EQ(Range(0).Get(-1.0), 0.0);
    ASSERT_EQ(Run("VQI_CORRECTOR_DEL_SP"), 0);
    EXPECT_TRUE(DataNode(corrector).Exists());
    Activate(source);
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    const int32_t fresh = Params()["CorrID"].Get(0);
    EXPECT_NE(fresh, corrector);
    EXPECT_EQ(Values(corrector), foreign);
    EXPECT_EQ(WideText(DataNode(corrector)["Title"]), u"someone else's");

    // Removing the valid corrector closes it through the data store.
    ASSERT_EQ(Run("VQI_CORRECTOR_DEL_SP"), 0);
    EXPECT_FALSE(DataNode(fresh).Exists());
    EXPECT_EQ(Run("VQI_CORRECTOR_CORR"), E_FAIL);
    // "Initialize" with the removed corrector, or with none, leaves the range.
    Range(5, 6);
    for (int32_t id : {fresh, 0}) {
        Params()["CorrID"] = id;
        ASSERT_EQ(Run("VQI_CORRECTOR_INIT"), 0);
        EXPECT_EQ(Range(0).Get(0.0), 5.0) << id;
        EXPECT_EQ(Range(1).Get(0.0), 6.0) << id;
    }
}

TEST_F(CorrectionTest, CoefficientLimitAndDespike) {
    Params()["CorrConst"] = 0.005;
    ASSERT_EQ(Run("VQI_CORRECTOR_LIM"), 0);
    EXPECT_FALSE(Params()["CorrLim"].Exists());
    Params()["CorrConst"] = -3.0;
    ASSERT_EQ(Run("VQI_CORRECTOR_LIM"), 0);
    EXPECT_DOUBLE_EQ(Params()["CorrLim"].Get(0.0), 3.0);

    // A spike on a flat line goes; the size defaults to 3.
    const auto x = Ramp(60, 0, 1);
    std::vector<float> y(60, 10.0f);
    uint32_t state = 7;
    for (float& v : y) {
        state = state * 1664525u + 1013904223u;
        v += static_cast<float>((state >> 8) / double(1 << 24)) - 0.5f;
    }
    std::vector<float> spiked(y);
    spiked[30] += 200;
    const int32_t id = NewData(x, spiked);
    Activate(id);
    Params()["CorrectMode"] = 0;
    ASSERT_EQ(Run("VQI_CORRECTOR_DESPIKE"), 0);
    EXPECT_EQ(Params()["CorrDespike"].Get(0), 3);
    EXPECT_NEAR(Values(id)[30], 10.0f, 1.0f);
    EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Name"].GetString().c_str(),
                 "Correction:Despike");
    // A range of 9 points is too short to despike.
    const int32_t shortRange = NewData(x, spiked);
    Activate(shortRange);
    Params()["CorrectMode"] = 0x1;
    Range(26, 34);
    ASSERT_EQ(Run("VQI_CORRECTOR_DESPIKE"), 0);
    EXPECT_EQ(Values(shortRange), spiked);
    // A size typed below 1 gives no window: the spectrum stays as it is
    // (and nothing is read outside it).
    for (int32_t size : {0, -4, -1000}) {
        const int32_t id2 = NewData(x, spiked);
        Activate(id2);
        Params()["CorrectMode"] = 0;
        Params()["CorrDespike"] = size;
        ASSERT_EQ(Run("VQI_CORRECTOR_DESPIKE"), 0) << size;
        EXPECT_EQ(Values(id2), spiked) << size;
    }
    // A stored size that is no number, or past any integer, is read as the
    // integer the tree gives for it: no window, or one wider than the data.
    for (double size : {std::nan(""), -1e300, 1e300}) {
        const int32_t id3 = NewData(x, spiked);
        Activate(id3);
        Params()["CorrectMode"] = 0;
        Params()["CorrDespike"] = size;
        ASSERT_EQ(Run("VQI_CORRECTOR_DESPIKE"), 0) << size;
        EXPECT_EQ(Values(id3).size(), spiked.size()) << size;
    }
}

// The measuring range decides, the whole spectrum changes: a removed
// spectrum is zeroed also where it lies outside the range, and the corrector
// is scaled to the spectrum's sum over the range (and "CorrConst" percent
// more) and subtracted from every point.
TEST_F(CorrectionTest, TheRangeDecidesAndEveryPointOfTheSpectrumChanges) {
    const auto x = Ramp(10, 0, 1);
    // Inside points 2 ... 5 the spectrum stays at 1; point 8 is a peak of 500.
    std::vector<float> y(10, 1.0f);
    y[8] = 500;
    Range(2, 5);
    Params()["CorrectThr"] = 100.0;
    struct Case {
        const char* name;
        int32_t mode;
        bool removed;
    } cases[] = {
        {"below by maximum", 0x1 | 0x40, true},
        {"above by maximum", 0x1 | 0x40 | 0x2, false},
        {"below by average", 0x1 | 0x40 | 0x10, true},
        {"whole spectrum, below", 0x40, false},
    };
    for (const Case& c : cases) {
        const int32_t id = NewData(x, y);
        Activate(id);
        ASSERT_EQ(RunWithMode("VQI_CORRECTOR_THR", c.mode), 0) << c.name;
        EXPECT_EQ(Values(id), c.removed ? std::vector<float>(10, 0.0f) : y) << c.name;
    }

    // Corrector 1, 2, 3, ... ; spectrum 10 + 2i: over points 2 ... 5 the sums
    // are 18 and 68, so with "CorrConst" 50 the factor is 68 / 18 * 1.5.
    const auto c = Ramp(10, 1, 1);
    const int32_t source = NewData(x, c);
    DataNode(source)["Title"] = u"lamp";
    Activate(source);
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    const auto spectrum = Ramp(10, 10, 2);
    const int32_t id = NewData(x, spectrum);
    Activate(id);
    Params()["CorrConst"] = 50.0;
    Params()["CorrectMode"] = 0x1;
    ASSERT_EQ(Run("VQI_CORRECTOR_CORR"), 0);
    const double k = 68.0 / 18.0 * 1.5;
    const auto got = Values(id);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(got[i], spectrum[i] - c[i] * k, 1e-4) << i;
    Params()["CorrConst"] = 0.0;
}

// Damaged data fail without changing a value; a refused run fails before
// any backup; a slider's run is not announced.
TEST_F(CorrectionTest, DamagedOrRefusedRunsFailAndChangeNothingAndSlidersAreNotAnnounced) {
    const auto x = Ramp(12, 0, 1);
    const auto y = Ramp(12, 10, 1);
    Params()["CorrectMode"] = 0;
    Params()["NormaMode"] = 0;
    for (const auto& c : TwelvePointDamages()) {
        const int32_t id = NewData(x, y);
        c.damage(DataNode(id));
        Activate(id);
        const auto before = Values(id);
        EXPECT_EQ(Run("VQI_CORRECTOR_NORMA"), E_FAIL) << c.name;
        EXPECT_EQ(Values(id), before) << c.name;
    }

    OperationObserver observer;
    VQRegisterEventObserver(module, &OperationObserver::Seen, &observer, gui);
    observer.answer = -1;
    const int32_t refused = NewData(x, y);
    Activate(refused);
    EXPECT_EQ(Run("VQI_CORRECTOR_NORMA"), E_FAIL);
    EXPECT_EQ(Values(refused), y);
    EXPECT_EQ(DataNode(refused)["Tables"]["History"].GetSize(), 0);
    observer.answer = 0;
    observer.events.clear();
    ASSERT_EQ(Run("VQI_CORRECTOR_THRS"), 0);
    EXPECT_TRUE(observer.events.empty());
    ASSERT_EQ(Run("VQI_CORRECTOR_THR"), 0);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"Treatment:Correction:Threshold:Start",
                                        "Treatment:Correction:Threshold:OK"}));
    VQRegisterEventObserver(module, nullptr, nullptr, gui);
}

}  // namespace

// "Initialize" with a corrector whose spectral axis holds no values (a
// damaged document) fails and leaves the range where the user put it.
TEST_F(CorrectionTest, InitializeWithACorrectorWithoutAxisKeepsTheRange) {
    const auto x = Ramp(20, 100, 1);
    const int32_t source = NewData(x, std::vector<float>(20, 1.0f));
    DataNode(source)["Title"] = u"lamp";
    Activate(source);
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    const int32_t corrector = Params()["CorrID"].Get(0);
    ASSERT_NE(corrector, 0);
    DataNode(corrector)["Matrix"]["Axis"][1]["Values"].Remove(1);
    Range(610, 790);
    EXPECT_EQ(Run("VQI_CORRECTOR_INIT"), E_FAIL);
    EXPECT_EQ(Range(0).Get(0.0), 610.0);
    EXPECT_EQ(Range(1).Get(0.0), 790.0);
}

// "Normalize" takes one of the five normalisations "NormaMode" names; a
// stored value outside them (a script's, a damaged profile's) runs no other
// correction in their place: the run fails and changes nothing.
TEST_F(CorrectionTest, NormalizeWithAModeOutsideTheFiveFailsAndChangesNothing) {
    const auto x = Ramp(20, 100, 1);
    const int32_t source = NewData(x, std::vector<float>(20, 1.0f));
    DataNode(source)["Title"] = u"lamp";
    Activate(source);
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    const int32_t corrector = Params()["CorrID"].Get(0);
    ASSERT_NE(corrector, 0);
    const auto y = Ramp(20, 3, 2);
    const int32_t data = NewData(x, y);
    Activate(data);
    Range(100, 119);
    Params()["CorrectMode"] = 0;
    for (int32_t mode : {5, 6, 9, 10, 11, 16, -1}) {
        Params()["NormaMode"] = mode;
        EXPECT_EQ(Run("VQI_CORRECTOR_NORMA"), E_FAIL) << mode;
        EXPECT_EQ(Values(data), y) << mode;
        EXPECT_EQ(Params()["CorrID"].Get(0), corrector) << mode;
        EXPECT_TRUE(DataNode(corrector).Exists()) << mode;
        EXPECT_EQ(DataNode(data)["Tables"]["History"].GetSize(), 0) << mode;
    }
}

// The corrector is resampled onto the data's own axis before it is
// subtracted: linearly between its two bracketing points, its end values
// outside its range, and only its first spectrum.
TEST_F(CorrectionTest, TheCorrectorIsResampledOntoTheDataAxis) {
    const auto cx = Ramp(20, 100, 1);  // 100 ... 119
    const auto c = Ramp(20, 10, 1);    // 10 ... 29
    const int32_t source = NewData(cx, c);
    DataNode(source)["Title"] = u"lamp";
    Activate(source);
    ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
    const int32_t corrector = Params()["CorrID"].Get(0);
    ASSERT_NE(corrector, 0);
    std::vector<float> two(c);
    two.insert(two.end(), 20, 1000.0f);  // a second spectrum, never used
    SetFloats(DataNode(corrector)["Matrix"]["Axis"][0]["Values"], two);

    const auto x = Ramp(20, 95, 1.5f);  // 95 ... 123.5
    const int32_t data = NewData(x, std::vector<float>(20, 100.0f));
    Activate(data);
    Params()["CorrectMode"] = 0x100;  // absolute coefficient
    Params()["CorrConst"] = 1.0;
    ASSERT_EQ(Run("VQI_CORRECTOR_CORR"), 0);
    const auto got = Values(data);
    for (size_t i = 0; i < x.size(); ++i) {
        const double resampled = std::clamp(static_cast<double>(x[i]), 100.0, 119.0) - 90.0;
        EXPECT_NEAR(got[i], 100.0 - resampled, 1e-4) << "x " << x[i];
    }
}

// A corrector that lost its spectral axis or its intensities cannot be
// subtracted: the run fails before any spectrum changes, and the backup it
// made leaves no step behind.
TEST_F(CorrectionTest, ACorrectorWithoutAxisOrValuesFailsBeforeAnySpectrumChanges) {
    const auto x = Ramp(20, 100, 1);
    for (int axis : {1, 0}) {
        SCOPED_TRACE(axis);
        const int32_t source = NewData(x, Ramp(20, 1, 1));
        DataNode(source)["Title"] = u"lamp";
        Activate(source);
        ASSERT_EQ(Run("VQI_CORRECTOR_ADD_SP"), 0);
        const int32_t corrector = Params()["CorrID"].Get(0);
        ASSERT_NE(corrector, 0);
        DataNode(corrector)["Matrix"]["Axis"][axis]["Values"].Remove(1);
        const auto y = Ramp(20, 50, 3);
        const int32_t data = NewData(x, y, 1);
        Activate(data);
        Params()["CorrectMode"] = 0;
        Params()["CorrConst"] = 0.0;
        EXPECT_EQ(Run("VQI_CORRECTOR_CORR"), E_FAIL);
        EXPECT_EQ(Values(data), y);
        EXPECT_EQ(DataNode(data)["Tables"]["History"].GetSize(), 0);
    }
}

namespace {

// A command finding its nodes missing (a script cleared them after the panel
// was built) writes their defaults and runs with them: a threshold of 50 %,
// the range 600 ... 800.
TEST_F(CorrectionTest, MissingThresholdAndRangeAreWrittenWithTheirDefaults) {
    const auto x = Ramp(6, 0, 1);
    std::vector<float> values;
    for (float level : {100.0f, 300.0f, 200.0f})
        for (int i = 0; i < 6; ++i) values.push_back(level);
    const int32_t explicitly = NewData(x, std::vector<float>(6, 0.0f), 3);
    const int32_t missing = NewData(x, std::vector<float>(6, 0.0f), 3);
    for (int32_t id : {explicitly, missing})
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], values);
    Activate(explicitly);
    Params()["CorrectThr"] = 50.0;
    ASSERT_EQ(RunWithMode("VQI_CORRECTOR_THR", 0), 0);
    ASSERT_NE(Values(explicitly), values);

    Activate(missing);
    BuildPanel();
    Params()["CorrectMode"] = 0;
    Params()["CorrectThr"].Remove(1);
    (*gui->m_pCurrVars)["Cursors"]["Corrector"]["Values"][3]["Spectr"].Remove(1);
    ASSERT_EQ(Invoke(Command("VQI_CORRECTOR_THR").c_str()), 0);
    EXPECT_EQ(Params()["CorrectThr"].Get(0.0), 50.0);
    EXPECT_EQ(Range(0).Get(0.0), 600.0);
    EXPECT_EQ(Range(1).Get(0.0), 800.0);
    EXPECT_EQ(Values(missing), Values(explicitly));
}

}  // namespace
