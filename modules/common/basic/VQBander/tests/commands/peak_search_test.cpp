// The peak search and the search and fit commands of the peak panel, on this
// program's copy of the module attached to the assembled root.

#include <string>

#include "modules/common/basic/VQBander/peaker.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

class PeakCommands : public Bander {
protected:
    PeakCommands() {
        VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui);
        VQRegisterEventObserver(&root, Observe, this, gui);
    }
    int32_t Call(const char* service, CVQParList* params) override {
        return VQEntryPoint(&root, static_cast<int32_t>(GetHash(service)), params, gui);
    }
    int32_t Find(int32_t id, double fraction, int32_t halfWindow, int32_t flags = 0) {
        return FindPeaks(Peaker(), id, halfWindow, flags, gui, fraction);
    }
    std::vector<double> Positions(int32_t id) {
        const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
        std::vector<double> p;
        for (int32_t j = 0; j < table.GetSize(); ++j) p.push_back(table[j]["p"]);
        return p;
    }
    static int32_t Observe(void* object, int32_t event, int32_t, void* answer, void*, void* p3,
                           void* p4, CVQStatus*) {
        auto* self = static_cast<PeakCommands*>(object);
        if (event == 32 && self->refuse && answer) *static_cast<int32_t*>(answer) = -1;
        if (event == 32)
            self->events.push_back(std::string(static_cast<const char*>(p3)) + ":" +
                                   static_cast<const char*>(p4));
        return 0;
    }
    std::vector<std::string> events;
    bool refuse = false;  // the observer refuses every operation (no rights)
};

std::vector<float> Axis(int n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i);
    return x;
}

TEST_F(PeakCommands, SearchFindsTheDominantMaximaOfTheSpectrum) {
    const struct {
        const char* name;
        std::vector<float> y;
        double fraction;
        int32_t window;
        std::vector<double> positions;
    } cases[] = {
        {"flat top", {0, 0, 0, 1, 3, 3, 1, 0, 0, 0}, 0.5, 15, {4.5}},
        {"equal maxima", {0, 1, 5, 1, 0, 1, 5, 1, 0}, 0.5, 15, {2, 6}},
        {"higher at j + window", {0, 4, 0, 5, 0, 0}, 0.5, 2, {1, 3}},
        {"higher at j - window", {0, 5, 0, 4, 0, 0}, 0.5, 2, {1}},
        {"below the threshold", {0, 2, 0, 0, 0, 0, 10, 0}, 0.5, 2, {6}},
        // At the minimum even the flat floor between them dominates its window.
        {"fraction 0: the minimum", {0, 2, 0, 0, 0, 0, 10, 0}, 0.0, 2, {1, 3.5, 6}},
        // A window of any size: the largest covers the spectrum (its ends
        // overflowed, and every point above the threshold was a peak).
        {"the largest window", {0, 4, 0, 5, 0, 0}, 0.1, 2147483647, {3}},
        {"the most negative window", {0, 4, 0, 5, 0, 0}, 0.1, -2147483647 - 1, {1, 3}},
        // The limits of a flat spectrum are one unit wide, ending at its
        // value: the whole span reaches it, and its flat top is one peak at
        // its middle; a threshold past the span finds nothing.
        {"a flat spectrum at the whole span", {3, 3, 3, 3, 3, 3}, 1.0, 2, {2.5}},
        {"a flat spectrum past the span", {3, 3, 3, 3, 3, 3}, 1.01, 2, {}},
    };
    for (const auto& c : cases) {
        const int32_t id = NewData(Axis(static_cast<int>(c.y.size())), {c.y});
        EXPECT_EQ(Find(id, c.fraction, c.window), 0) << c.name;
        EXPECT_EQ(Positions(id), c.positions) << c.name;
        EXPECT_EQ(static_cast<int32_t>(Data()["Datas"][id]["AppoxPeaks"]), c.positions.size())
            << c.name;  // initialised for the new table
    }
}

// The baseline's value at a point of the curve: the point's own value, the
// mean of the points around it, or the fallback when not attached.
TEST_F(PeakCommands, CurveValueIsTheNearestPointOrTheMeanAroundIt) {
    const std::vector<float> axis{10, 20, 30, 40, 50};
    const std::vector<float> values{1, 2, 6, 0, -6};
    const struct {
        const char* name;
        int32_t mode;
        float x;
        bool attach;
        int32_t points;
        float expected;
    } cases[] = {
        {"not attached by the mode", 0x4, 30, true, 3, 99},
        {"not attached by the caller", 0x2, 30, false, 3, 99},
        {"the nearest point", 0x2, 33, true, 3, 6},
        {"the nearest point of the first", 0x2, -100, true, 3, 1},
        {"the nearest point of the last", 0x2, 1000, true, 3, -6},
        {"the mean of three", 0x6, 30, true, 3, (2 + 6 + 0) / 3.0f},
        {"two points: a half-width of one", 0x6, 30, true, 2, (2 + 6 + 0) / 3.0f},
        {"four points: a half-width of two", 0x6, 30, true, 4, (1 + 2 + 6 + 0 - 6) / 5.0f},
        {"only the points inside the axis", 0x6, 10, true, 5, (1 + 2 + 6) / 3.0f},
        {"a mean of zero is zero, not the fallback", 0x6, 40, true, 2, 0},
        {"one point", 0x6, 40, true, 1, 0},
        {"one point of value", 0x6, 20, true, 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CurveValue(c.mode, c.x, 99, values.data(), c.attach, c.points, axis.data(),
                                   static_cast<int32_t>(axis.size())),
                        c.expected)
            << c.name;
}

TEST_F(PeakCommands, SearchPlacesAtMost176PeaksFromTheLeftAndReplacesTheTable) {
    std::vector<float> y(400);
    for (size_t i = 1; i < y.size(); i += 2) y[i] = 1;
    const int32_t id = NewData(Axis(400), {y});
    Data()["Datas"][id]["Peaks"]["Table"][0]["p"] = 3.5;  // gone after the search
    ASSERT_EQ(Find(id, 0.5, 1), 0);
    const std::vector<double> p = Positions(id);
    ASSERT_EQ(p.size(), 176u);
    EXPECT_EQ(p.front(), 1.0);
    EXPECT_EQ(p.back(), 351.0);
}

TEST_F(PeakCommands, SearchOfPlantedPeaksAboveAFittedBaselineInitialisesThem) {
    const int32_t id = NewSpectrum();
    CVQParList base("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree", CVQPar(int32_t{1}),
                    "Mode", CVQPar(int32_t{1}));
    ASSERT_EQ(Call("TreatBase", &base), 0);
    ASSERT_EQ(Find(id, 0.1, 15), 0);
    EXPECT_EQ(Positions(id), (std::vector<double>{250, 300}));
    const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
    EXPECT_NEAR(static_cast<double>(table[0]["a"]), 100.0, 1.5);
    EXPECT_NEAR(static_cast<double>(table[0]["w"]), 12.0, 2.0);
    EXPECT_NEAR(static_cast<double>(table[1]["a"]), 60.0, 1.5);
    EXPECT_NEAR(static_cast<double>(table[1]["w"]), 8.0, 2.0);
}

TEST_F(PeakCommands, MapSearchUsesTheUpperEnvelopeOfAllSpectra) {
    const int n = 80;
    std::vector<std::vector<float>> lines(4, std::vector<float>(n, 1.0f));
    for (int i = 0; i < n; ++i) {
        lines[1][i] += static_cast<float>(Gauss(i, 50, 20, 4));
        lines[2][i] += static_cast<float>(Gauss(i, 30, 60, 6));
    }
    const int32_t id = NewData(Axis(n), lines, 2);
    const CVQVar data = Data()["Datas"][id];
    data["Matrix"]["Axis"][0]["Stamp"]["Bounds"] = 1;  // not a block: refused
    EXPECT_EQ(Find(id, 0.1, 10), E_FAIL);
    {
        BlockAccess shortBounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_NEW_BLOCK,
                                VQ_FLOAT, n);
    }
    data["Peaks"]["Table"][0]["p"] = 5.0;
    EXPECT_EQ(Find(id, 0.1, 10), E_FAIL);
    EXPECT_EQ(Positions(id), std::vector<double>{5.0});  // untouched

    WriteBounds(id);
    ASSERT_EQ(Find(id, 0.1, 10), 0);
    EXPECT_EQ(Positions(id), (std::vector<double>{20, 60}));
    // Every spectrum has its own row of start values.
    BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
    ASSERT_TRUE(rows.isFloats());
    EXPECT_EQ(rows.count() % 4, 0);
}

// The start width: twice the distance to the nearer half-height point, or
// twice the axis span without one; then raised to the least width and cut to
// the greatest, in that order (so a greatest width below the least wins).
TEST_F(PeakCommands, StartWidthsComeFromTheHalfHeightAndTheLimitsInOrder) {
    const struct {
        const char* name;
        double step, minW, maxW;
        bool flat;
        double width;
    } cases[] = {
        {"half height", 1, 0.01, 200, false, 4},
        {"no crossing: twice the span", 1, 0.01, 200, true, 40},
        {"no crossing, cut to the greatest", 1, 0.01, 30, true, 30},
        {"raised to the least", 0.0001, 0.01, 200, false, 0.01},
        {"greatest below the least", 1, 5, 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(21), y(21, c.flat ? 10.0f : 0.0f);
        for (int i = 0; i < 21; ++i) x[i] = static_cast<float>(i * c.step);
        if (!c.flat) {
            y[10] = 10;
            y[9] = y[11] = 6;
        }
        const int32_t id = NewData(x, {y});
        Params()["RelUnit"]["MinW"] = c.minW;
        Params()["RelUnit"]["MaxW"] = c.maxW;
        const CVQVar rec = Data()["Datas"][id]["Peaks"]["Table"][0];
        rec["Formula"] = "Gauss()";
        rec["p"] = 10 * c.step;
        ASSERT_EQ(InitialisePeaks(Peaker(), Data()["Datas"][id], 0, gui, false), 0);
        EXPECT_NEAR(static_cast<double>(rec["w"]), c.width, 1e-6 * c.width);
    }
}

// The baseline's degree is the user's number, or a file's: a polynomial
// through c points is the same curve at any degree from c - 1 on, and a fit
// of more terms than the spectrum has points is refused before anything
// changes (a degree of two thousand million asked for 16 GB and more).
TEST_F(PeakCommands, BaselineDegreesOfAnySizeAreEvaluatedOrRefused) {
    std::vector<float> y(10);
    for (int i = 0; i < 10; ++i) y[i] = static_cast<float>(2 * i + 1 + (i == 5 ? 30 : 0));
    const int32_t id = NewData(Axis(10), {y});
    const CVQVar data = Data()["Datas"][id];
    const CVQVar base = data["Base"];
    base["Mode"] = 1;
    base["Points"][0].SetPoint({0, 1});
    base["Points"][1].SetPoint({9, 19});
    const std::vector<float> x = Axis(10);
    for (const int32_t degree : {1, 5, 2000000000}) {
        SCOPED_TRACE(degree);
        base["Degree"] = degree;
        std::vector<float> out(10, -1.0f);
        ASSERT_EQ(EvaluateBaseline(out.data(), x.data(), data, x.data(), 10, nullptr, 0, false,
                                   gui, nullptr, 0),
                  0);
        for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i], 2 * i + 1, 1e-4) << i;
    }
    base["Points"].Remove(1);
    base["Degree"] = 1;
    for (const int32_t degree : {10, 2000000000}) {
        SCOPED_TRACE(degree);
        for (const int32_t operation : {0, 1}) {  // fit, and fit with subtraction
            EXPECT_EQ(TreatBase(id, operation, 0, 0, 1, 0, degree, 3, gui), E_FAIL);
            EXPECT_EQ(static_cast<int32_t>(base["Degree"]), 1);
            EXPECT_FALSE(base["Table"].Exists());
            EXPECT_EQ(Values(data), y);
            EXPECT_EQ(data["Tables"]["History"].GetSize(), 0);
        }
    }
    EXPECT_EQ(TreatBase(id, 0, 0, 0, 1, 0, 9, 3, gui), 0);
    EXPECT_EQ(static_cast<int32_t>(base["Degree"]), 9);
    // The peak fit writes the baseline formula of the data's own degree for
    // a baseline of points.
    base.Remove(1);
    base["Mode"] = 1;
    base["Degree"] = 2000000000;
    base["Points"][0].SetPoint({0, 1});
    base["Points"][1].SetPoint({9, 19});
    const CVQVar peak = data["Peaks"]["Table"][0];
    peak["Formula"] = "Gauss()";
    peak["p"] = 5.0;
    EXPECT_EQ(FitPeaks(0, 0, Peaker(), id, 0, 10, 0, gui), E_FAIL);
    EXPECT_FALSE(base["Table"].Exists());
}

TEST_F(PeakCommands, StoppedSearchKeepsThePeaksFoundSoFar) {
    const int32_t id = NewData(Axis(6), {{0, 3, 0, 3, 0, 0}});
    gui->m_pStopWord->fetch_or(gui->m_nStopMask);
    EXPECT_EQ(Find(id, 0.5, 1, 1), 0);
    gui->m_pStopWord->store(0);
    EXPECT_TRUE(Positions(id).empty());
}

TEST_F(PeakCommands, NegativeShapeLeavesTheTableEmpty) {
    Params()["PeakShape"] = -1;
    const int32_t id = NewData(Axis(6), {{0, 3, 0, 3, 0, 0}});
    EXPECT_EQ(Find(id, 0.5, 1), 0);
    EXPECT_TRUE(Positions(id).empty());
}

TEST_F(PeakCommands, SearchesFromThePanelsEditsAreAnnouncedAndBackedUpOnce) {
    const int32_t id = NewData(Axis(6), {{0, 3, 0, 3, 0, 0}});
    gui->m_nCurrData = id;
    Params()["PeakAmpl"] = 50.0;
    Params()["PeakSize"] = 1;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIND, 1, gui), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"Peaks:Find:Start", "Peaks:Find:OK"}));
    const CVQVar history = Data()["Datas"][id]["Tables"]["History"];
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_EQ(ReadNarrowText(history[0]["Name"]), "Peaks:Find");
    EXPECT_EQ(ReadNarrowText(history[0]["Params"]), "Ampl=50,Size=1");
    EXPECT_EQ(Positions(id), (std::vector<double>{1, 3}));

    events.clear();
    EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIND, 0, gui), 0);  // the button announces again
    EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIND, 1, gui), 0);  // and so does the edit after it
    EXPECT_EQ(events.size(), 4u);
    gui->m_nCurrData = 0;
}

// A search the observer refuses (a user without the right to treat data)
// changes nothing, the searches of the same run from the panel's edits
// neither: each is announced again until one is accepted.
TEST_F(PeakCommands, ARefusedSearchFindsNothingAndTheNextOneAsksAgain) {
    const int32_t id = NewData(Axis(6), {{0, 3, 0, 3, 0, 0}});
    gui->m_nCurrData = id;
    Params()["PeakAmpl"] = 50.0;
    Params()["PeakSize"] = 1;
    refuse = true;
    for (const int32_t second : {0, 1, 1}) {
        EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIND, second, gui), E_FAIL) << second;
        EXPECT_FALSE(Data()["Datas"][id]["Peaks"].Exists()) << second;
    }
    EXPECT_EQ(events, (std::vector<std::string>(3, "Peaks:Find:Start")));
    EXPECT_FALSE(Data()["Datas"][id]["Tables"]["History"].Exists());

    refuse = false;
    events.clear();
    EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIND, 1, gui), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"Peaks:Find:Start", "Peaks:Find:OK"}));
    EXPECT_EQ(Positions(id), (std::vector<double>{1, 3}));
    gui->m_nCurrData = 0;
}

// A baseline operation the observer refuses, or one on data -1, fails with
// only the settings written: no points, no formula, no subtraction and no
// history entry. Copy makes no log and is never refused.
TEST_F(PeakCommands, ARefusedBaselineOperationChangesOnlyItsSettings) {
    const struct {
        const char* name;
        int32_t operation;
        bool refused;  // else data -1
        const char* event;
    } cases[] = {{"fit refused", 0, true, "Base:Fit:Start"},
                 {"fit and subtract refused", 1, true, "Base:Fit Sub:Start"},
                 {"fit of data -1", 0, false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const int32_t id = NewSpectrum();
        const CVQVar data = Data()["Datas"][id];
        const std::vector<float> before = Values(data);
        refuse = c.refused;
        EXPECT_EQ(TreatBase(c.refused ? id : -1, c.operation, 0, 0, 1, 0, 2, 3, gui), E_FAIL);
        refuse = false;
        EXPECT_EQ(Values(data), before);
        EXPECT_FALSE(data["Base"]["Points"].Exists());
        EXPECT_FALSE(data["Base"]["Table"].Exists());
        EXPECT_FALSE(data["Tables"]["History"].Exists());
        if (c.refused) {
            EXPECT_EQ(static_cast<int32_t>(data["Base"]["Degree"]), 2);
            EXPECT_EQ(static_cast<int32_t>(data["Base"]["Mode"]), 1);
            EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        }
    }
    const int32_t id = NewSpectrum();
    Data()["Datas"][id]["Base"]["Degree"] = 3;
    refuse = true;
    EXPECT_EQ(TreatBase(id, 2, 0, 0, 1, 0, 2, 3, gui), 0);
    refuse = false;
    EXPECT_EQ(static_cast<int32_t>(Params()["BaseCopy"]["Degree"]), 3);
    EXPECT_TRUE(events.empty());
}

// With no current data ("ActData" 0 or -1 and no data in the context) the
// baseline commands of the panel find no data: the data that stands first
// in the list keeps its baseline and its values.
TEST_F(PeakCommands, BaselineCommandsWithoutACurrentDataLeaveTheFirstDataAlone) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    ASSERT_EQ(TreatBase(id, 0, 0, 0, 1, 0, 1, 3, gui), 0);
    const int32_t points = data["Base"]["Points"].GetSize();
    ASSERT_GE(points, 4);
    const std::vector<float> values = Values(data);
    gui->m_nCurrData = 0;
    for (const int32_t active : {0, -1}) {
        Data()["ActData"] = active;
        Params()["ActData"] = active;
        for (const int32_t operation : {4, 3, 1, 0}) {
            SCOPED_TRACE(testing::Message() << "ActData " << active << " operation " << operation);
            OperBase(&Peaker(), operation, 0, gui);
            EXPECT_EQ(data["Base"]["Points"].GetSize(), points);
            EXPECT_EQ(Values(data), values);
        }
    }
}

TEST_F(PeakCommands, FitCommandRecordsItsParametersAndIsUndone) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    data["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    data["Peaks"]["Table"][0]["p"] = 249.0;
    data["Peaks"]["Table"][0]["Origin"]["p"] = 249.0;
    Params()["FitMode"] = 0x1;  // the baseline is not fitted with the peaks
    gui->m_nCurrData = id;
    EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIT, 0, gui), 0);
    gui->m_nCurrData = 0;
    EXPECT_EQ(events, (std::vector<std::string>{"Peaks:Fit:Start", "Peaks:Fit:OK"}));
    const CVQVar history = data["Tables"]["History"];
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_EQ(ReadNarrowText(history[0]["Params"]), "Iterations=25,FitBase=No");
    EXPECT_NE(static_cast<double>(data["Peaks"]["Table"][0]["p"]), 249.0);
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(static_cast<double>(Data()["Datas"][id]["Peaks"]["Table"][0]["p"]), 249.0);
}

}  // namespace

namespace {

TEST_F(PeakCommands, FailuresOfTheSearchAreTheCommandsResult) {
    const int n = 40;
    std::vector<std::vector<float>> lines(2, std::vector<float>(n, 0.0f));
    lines[0][10] = 5;
    lines[1][30] = 5;
    const int32_t id = NewData(Axis(n), lines);
    const CVQVar data = Data()["Datas"][id];
    // Without the painter's bounds the search takes line 0, whose start values
    // then cannot be made for the map: the search fails rather than succeed.
    EXPECT_EQ(Find(id, 0.5, 5), E_FAIL);
    EXPECT_EQ(Positions(id), std::vector<double>{10});
    {
        BlockAccess shortBounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_NEW_BLOCK,
                                VQ_FLOAT, n);
    }
    gui->m_nCurrData = id;
    EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIND, 0, gui), E_FAIL);
    gui->m_nCurrData = 0;
    EXPECT_EQ(Positions(id), std::vector<double>{10});
}

}  // namespace

namespace {

// The spectral axis rewritten as a block of another kind, holding the same values.
void StoreAxisAs(const CVQVar& data, int32_t kind) {
    const CVQVar node = data["Matrix"]["Axis"][1]["Values"];
    std::vector<float> x;
    {
        BlockAccess floats(node, VQT_GET_BLOCK);
        x.assign(floats.floats(), floats.floats() + floats.count());
    }
    node.Remove(1);
    BlockAccess block(node, VQT_NEW_BLOCK, kind, static_cast<int32_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        if (kind == VQ_FLOAT) block.floats()[i] = x[i];
        if (kind == VQ_DOUBLE) static_cast<double*>(block.data())[i] = x[i];
        if (kind == VQ_INT) static_cast<int32_t*>(block.data())[i] = static_cast<int32_t>(x[i]);
        if (kind == VQ_BYTES || kind == VQ_GRAY)
            static_cast<uint8_t*>(block.data())[i] = static_cast<uint8_t>(x[i]);
    }
}

// Search, start values, fit, areas and baseline read the spectral axis in the
// kind it is kept in and through its own tables, as every other reader does.
TEST_F(PeakCommands, TheSpectralAxisIsReadInItsKindAndThroughItsTables) {
    const struct {
        const char* name;
        int32_t kind;
        std::vector<int32_t> lookUp;  // the axis's "LookUp" table, when not empty
        int32_t search;
    } cases[] = {
        {"floats", VQ_FLOAT, {}, 0},
        {"doubles", VQ_DOUBLE, {}, 0},
        {"32-bit integers", VQ_INT, {}, 0},
        {"bytes", VQ_BYTES, {}, 0},
        {"grey pixels", VQ_GRAY, {}, 0},
        {"a look-up of the one line", VQ_FLOAT, {1}, 0},
        // The table names a line the axis does not hold: the axis cannot be read.
        {"a look-up past the line", VQ_FLOAT, {2}, E_FAIL},
    };
    for (const auto& c : cases) {
        std::vector<float> x(kPoints), y(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = static_cast<float>(i);
            y[i] = static_cast<float>(Model(200 + i));
        }
        const int32_t id = NewData(x, {y});
        const CVQVar data = Data()["Datas"][id];
        StoreAxisAs(data, c.kind);
        if (!c.lookUp.empty()) {
            BlockAccess table(data["Matrix"]["Axis"][1]["LookUp"], VQT_NEW_BLOCK, VQ_INT,
                              static_cast<int32_t>(c.lookUp.size()));
            std::copy(c.lookUp.begin(), c.lookUp.end(), static_cast<int32_t*>(table.data()));
        }
        data["Peaks"]["Table"][0]["p"] = 7.0;
        const int32_t search = Find(id, 0.1, 15);
        EXPECT_EQ(search, c.search) << c.name;
        if (search != c.search) continue;
        if (c.search != 0) {
            EXPECT_EQ(Positions(id), std::vector<double>{7.0}) << c.name;  // untouched
            gui->m_nCurrData = id;
            EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIT, 0, gui), E_FAIL) << c.name;
            gui->m_nCurrData = 0;
            EXPECT_EQ(ComputePeakAreas(id, gui), E_FAIL) << c.name;
            continue;
        }
        EXPECT_EQ(Positions(id), (std::vector<double>{50, 100})) << c.name;
        const CVQVar table = data["Peaks"]["Table"];
        EXPECT_NEAR(static_cast<double>(table[0]["w"]), 12.0, 2.0) << c.name;
        EXPECT_NEAR(static_cast<double>(table[0]["a"]), 106.0, 2.0) << c.name;
        table[0]["p"] = 49.0;
        table[0]["Origin"]["p"] = 49.0;
        gui->m_nCurrData = id;
        EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_FIT, 0, gui), 0) << c.name;
        gui->m_nCurrData = 0;
        EXPECT_NEAR(static_cast<double>(table[0]["p"]), 50.0, 0.3) << c.name;
        EXPECT_EQ(ComputePeakAreas(id, gui), 0) << c.name;
        EXPECT_EQ(ComputeFitStatistics(data, gui), 0) << c.name;
        CVQParList base("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree",
                        CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{1}));
        EXPECT_EQ(Call("TreatBase", &base), 0) << c.name;
    }
}

}  // namespace
