// Resize, bin, rescale and extract against independent computations.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/core/tests/quiet_areas.h"
#include "applicator_fixture.h"
#include "platform/os/files.h"
#include "sdk/vq_matrix_access.h"

namespace {

class RangeTest : public ApplicatorTest {
protected:
    int32_t ReSize(int32_t id, int32_t type, std::vector<int32_t>& sizes, int32_t flag) {
        CVQParList params("DataID", CVQPar(id), "Type", CVQPar(type), "NewSizes",
                          CVQPar(static_cast<void*>(sizes.data())), "Flag", CVQPar(flag));
        return module->CallModule("VQApplicator", "ReSize", &params, gui, 0);
    }
    // A map of nx points along axis 1, ny along axis 2 and nz along axis 3;
    // value = 100 z + 10 y + x with non-uniform axis 1.
    int32_t NewMap(int32_t nx, int32_t ny, int32_t nz) {
        std::vector<float> x, y, z, v;
        for (int32_t i = 0; i < nx; ++i) x.push_back(static_cast<float>(i * i));
        for (int32_t i = 0; i < ny; ++i) y.push_back(static_cast<float>(2 * i));
        for (int32_t i = 0; i < nz; ++i) z.push_back(static_cast<float>(3 * i));
        for (int32_t k = 0; k < nz; ++k)
            for (int32_t j = 0; j < ny; ++j)
                for (int32_t i = 0; i < nx; ++i)
                    v.push_back(static_cast<float>(100 * k + 10 * j + i * i));
        return NewMatrix("SpIm", {x, y, z}, v);
    }
    std::vector<float> Values(int32_t id) {
        return FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
    }
    std::vector<float> AxisOf(int32_t id, int32_t a) {
        return FloatsOf(DataNode(id)["Matrix"]["Axis"][a]["Values"]);
    }
    // Linear interpolation of (x, y) at t, with the end values beyond.
    static double Lerp(const std::vector<float>& x, const std::vector<double>& y, double t) {
        if (t <= x.front()) return y.front();
        if (t >= x.back()) return y.back();
        size_t i = 1;
        while (x[i] < t) ++i;
        return y[i - 1] + (t - x[i - 1]) * (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    }
};

TEST_F(RangeTest, BinFactorsFollowTheRequestedSizes) {
    struct Case {
        int32_t requested, reached;
        std::vector<float> x;
    };
    const Case cases[] = {{4, 3, {1, 4, 7}},
                          {6, 5, {0.5f, 2.5f, 4.5f, 6.5f, 8.5f}},
                          {9, 5, {0.5f, 2.5f, 4.5f, 6.5f, 8.5f}},
                          {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const int32_t id =
            NewMatrix("Spectrum", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        std::vector<int32_t> sizes{0, c.requested};
        ASSERT_EQ(ReSize(id, 1, sizes, 1), S_OK);
        EXPECT_EQ(sizes[1], c.reached);
        EXPECT_EQ(AxisOf(id, 1), c.x);
        EXPECT_EQ(Values(id), c.x);
    }
}

TEST_F(RangeTest, BinNeverMixesTwoPieces) {
    const int32_t id =
        NewMatrix("Spectrum", {{0, 1, 2, 3, 4, 5, 6, 7, 8}}, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    DataNode(id)["Matrix"]["Axis"][1]["Pieces"][0] = 4;
    std::vector<int32_t> sizes{0, 3};
    ASSERT_EQ(ReSize(id, 1, sizes, 1), S_OK);
    // Groups of 3: {0,1,2}, {3 | 4,5} averaged over 3 alone, {6,7,8}.
    EXPECT_EQ(Values(id), (std::vector<float>{1, 3, 7}));
    EXPECT_EQ(AxisOf(id, 1), (std::vector<float>{1, 3, 7}));
    // The group starting in the second piece is the new piece's first point.
    const CVQVar pieces = DataNode(id)["Matrix"]["Axis"][1]["Pieces"];
    ASSERT_EQ(pieces.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(pieces[0]), 2);
}

TEST_F(RangeTest, ResizeOfAMapAlongEachAxisMatchesLinearInterpolation) {
    const int32_t nx = 5, ny = 4, nz = 3;
    struct Case {
        int32_t axis, size;
    };
    for (const Case c : {Case{1, 9}, Case{1, 3}, Case{2, 7}, Case{3, 2}}) {
        SCOPED_TRACE(c.axis * 100 + c.size);
        const int32_t id = NewMap(nx, ny, nz);
        const std::vector<float> before = Values(id);
        const std::vector<float> oldAxis = AxisOf(id, c.axis);
        std::vector<int32_t> sizes{0, nx, ny, nz};
        sizes[c.axis] = c.size;
        ASSERT_EQ(ReSize(id, 0, sizes, 1), S_OK);
        const std::vector<float> newAxis = AxisOf(id, c.axis);
        ASSERT_EQ(static_cast<int32_t>(newAxis.size()), c.size);
        int32_t dims[4] = {0, nx, ny, nz};
        const int32_t old = dims[c.axis];
        // The new axis: uniform when it grows, sampled at even index steps when it shrinks.
        for (int32_t k = 0; k < c.size; ++k) {
            const double at = static_cast<double>(k) * (old - 1) / (c.size - 1);
            const double expect =
                c.size > old
                    ? oldAxis.front() + k * (oldAxis.back() - oldAxis.front()) / (c.size - 1.0)
                    : oldAxis[static_cast<size_t>(at)] +
                          (at - std::floor(at)) *
                              (oldAxis[std::min<size_t>(static_cast<size_t>(at) + 1, old - 1)] -
                               oldAxis[static_cast<size_t>(at)]);
            EXPECT_NEAR(newAxis[k], expect, 1e-4);
        }
        dims[c.axis] = c.size;
        const std::vector<float> after = Values(id);
        ASSERT_EQ(after.size(), static_cast<size_t>(dims[1] * dims[2] * dims[3]));
        for (int32_t k = 0; k < dims[3]; ++k)
            for (int32_t j = 0; j < dims[2]; ++j)
                for (int32_t i = 0; i < dims[1]; ++i) {
                    int32_t index[4] = {0, i, j, k};
                    std::vector<double> line;
                    for (int32_t q = 0; q < old; ++q) {
                        int32_t src[4] = {0, i, j, k};
                        src[c.axis] = q;
                        line.push_back(before[(src[3] * ny + src[2]) * nx + src[1]]);
                    }
                    const double expect = Lerp(oldAxis, line, newAxis[index[c.axis]]);
                    EXPECT_NEAR(after[(k * dims[2] + j) * dims[1] + i], expect, 1e-3)
                        << i << " " << j << " " << k;
                }
    }
}

TEST_F(RangeTest, AFailingResizeLeavesTheDataExactlyAsBefore) {
    const int32_t id = NewMap(5, 4, 3);
    // Axis 2 holds integers: the resize fails there, after axis 1 was changed.
    DataNode(id)["Matrix"]["Axis"][2]["Values"].Remove(1);
    {
        BlockAccess block(DataNode(id)["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_INT, 4);
        ASSERT_NE(block.data(), nullptr);
    }
    const std::vector<float> values = Values(id), axis1 = AxisOf(id, 1);
    std::vector<int32_t> sizes{0, 9, 7, 3};
    EXPECT_EQ(ReSize(id, 0, sizes, 1), E_FAIL);
    EXPECT_EQ(Values(id), values);
    EXPECT_EQ(AxisOf(id, 1), axis1);

    // Through the range panel's command as well.
    const CVQVar rows = Params()["Sizes"];
    rows[1][0] = 9;
    rows[2][0] = 7;
    rows[3][0] = 3;
    Data()["ActData"] = id;
    Oper(72, 0);
    EXPECT_EQ(Values(id), values);
    EXPECT_EQ(AxisOf(id, 1), axis1);
}

TEST_F(RangeTest, RescaleMapsTheCurrentLimitsOntoTheRequestedRange) {
    const int32_t id = NewMatrix("Spectrum", {{10, 20, 30}}, {1, 2, 5});
    const CVQVar rows = Params()["Sizes"];
    rows[0][1] = 0.0;
    rows[0][2] = 8.0;
    rows[1][1] = 100.0;
    rows[1][2] = 300.0;
    Data()["ActData"] = id;
    Oper(73, 0);
    EXPECT_EQ(AxisOf(id, 1), (std::vector<float>{100, 200, 300}));
    EXPECT_EQ(Values(id), (std::vector<float>{0, 2, 8}));
}

// A rescale and an extract that go line by line show the time left in the
// status pane with each line, as the progress bar does.
TEST_F(RangeTest, LineByLineRangeOperationsShowTheTimeLeft) {
    std::vector<std::pair<int32_t, int32_t>> steps;
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 >= 0) steps.emplace_back(c.i1, c.i2);  // below 0: the run's end
        r = 0;
        return true;
    });
    root.RootCall(VQR_APP_OPTIONS, gui, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const CVQVar rows = Params()["Sizes"];
    for (const int32_t code : {73, 71}) {
        SCOPED_TRACE(code);
        steps.clear();
        const int32_t id = NewMap(5, 4, 1);
        rows[0][1] = 0.0;
        rows[0][2] = 1.0;
        rows[1][1] = 1.0;
        rows[1][2] = 9.0;
        rows[2][1] = 0.0;  // axis 2 (0 2 4 6) whole
        rows[2][2] = 6.0;
        Data()["ActData"] = id;
        Oper(code, 0);
        EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    }
}

// An extract renumbers the piece boundaries it keeps from its first kept
// point; a range inside one piece leaves the axis without boundaries.
TEST_F(RangeTest, ExtractKeepsThePieceBoundariesInsideItsRange) {
    struct Case {
        double from, to;
        std::vector<float> axis;
        std::vector<int32_t> pieces;
    };
    // The whole axis keeps its points and its boundary as they were.
    const Case cases[] = {{3, 7, {3, 4, 5, 6, 7}, {2}},
                          {6, 8, {6, 7, 8}, {}},
                          {0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const int32_t id = NewMatrix("Spectrum", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                     {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
        DataNode(id)["Matrix"]["Axis"][1]["Pieces"][0] = 5;
        const CVQVar rows = Params()["Sizes"];
        rows[1][1] = c.from;
        rows[1][2] = c.to;
        Data()["ActData"] = id;
        Oper(71, 0);
        EXPECT_EQ(AxisOf(id, 1), c.axis);
        std::vector<float> values;
        for (float x : c.axis) values.push_back(x + 10);
        EXPECT_EQ(Values(id), values);
        // The entries, as the drawer and the painters read them.
        std::vector<int32_t> pieces;
        const CVQVar list = DataNode(id)["Matrix"]["Axis"][1]["Pieces"];
        for (int32_t i = 0; i < list.GetSize(); ++i) pieces.push_back(list[i]);
        EXPECT_EQ(pieces, c.pieces);
    }
}

// A derived data with a negative "ParentType": a rescale changes only the
// derived data, an extract the derived data and then its parent, along the
// parent's axis 1 only.
TEST_F(RangeTest, ADerivedDataWithANegativeParentTypeExtractsItsParentToo) {
    const std::vector<float> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<float> map;
    for (int32_t k = 0; k < 3; ++k)
        for (float v : x) map.push_back(v + 100 * k);
    const CVQVar rows = Params()["Sizes"];
    rows[1][1] = 3.0;
    rows[1][2] = 7.0;
    for (const int32_t code : {73, 71}) {
        SCOPED_TRACE(code);
        const int32_t parent = NewMatrix("SpIm", {x, {0, 1, 2}}, map);
        const int32_t derived = NewMatrix("Spectrum", {x}, x);
        DataNode(derived)["Parent"] = parent;
        DataNode(derived)["ParentType"] = -1;
        Data()["ActData"] = derived;
        Oper(code, 0);
        if (code == 73) {
            EXPECT_FLOAT_EQ(AxisOf(derived, 1).back(), 7.0f);
            EXPECT_EQ(AxisOf(parent, 1), x);
            EXPECT_EQ(Values(parent), map);
            continue;
        }
        const std::vector<float> kept{3, 4, 5, 6, 7};
        EXPECT_EQ(AxisOf(derived, 1), kept);
        EXPECT_EQ(AxisOf(parent, 1), kept);
        EXPECT_EQ(AxisOf(parent, 2), (std::vector<float>{0, 1, 2}));
        std::vector<float> values;
        for (int32_t k = 0; k < 3; ++k)
            for (float v : kept) values.push_back(v + 100 * k);
        EXPECT_EQ(Values(parent), values);
    }
}

// A derived data whose source has been closed: the range operation, which
// works on the source, cannot run and says so instead of doing nothing quietly.
TEST_F(RangeTest, ARangeOperationOnADataWhoseSourceIsGoneTellsTheUser) {
    const std::vector<float> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const CVQVar rows = Params()["Sizes"];
    rows[1][0] = 5;
    rows[1][1] = 3.0;
    rows[1][2] = 7.0;
    const struct {
        int32_t code;
        const char* title;
    } cases[] = {{71, "Data Range:Extract"},
                 {72, "Data Range:Resize"},
                 {73, "Data Range:Rescale"},
                 {74, "Data Range:Bin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const int32_t derived = NewMatrix("Spectrum", {x}, x);
        DataNode(derived)["Parent"] = 9999;
        DataNode(derived)["ParentType"] = 1;
        Data()["ActData"] = derived;
        VQHeadlessPrompt().ClearLog();
        Oper(c.code, 0);
        EXPECT_EQ(AxisOf(derived, 1), x);
        const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, u"Cannot change the data range.");
        EXPECT_EQ(kestrola::os::utf16ToUtf8(told[0].title), c.title);
    }
    // Cut on its own first (a negative "ParentType"): that is done, and the
    // missing source is no failure of it.
    const int32_t derived = NewMatrix("Spectrum", {x}, x);
    DataNode(derived)["Parent"] = 9999;
    DataNode(derived)["ParentType"] = -1;
    Data()["ActData"] = derived;
    VQHeadlessPrompt().ClearLog();
    Oper(71, 0);
    EXPECT_EQ(AxisOf(derived, 1), (std::vector<float>{3, 4, 5, 6, 7}));
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
}

// A failing rescale used to leave the values half rescaled.
TEST_F(RangeTest, AFailingRescaleRestoresTheData) {
    const int32_t id = NewMap(3, 2, 2);
    DataNode(id)["Matrix"]["Axis"][2]["Values"].Remove(1);
    {
        BlockAccess block(DataNode(id)["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_INT, 2);
        static_cast<int32_t*>(block.data())[1] = 5;
    }
    const std::vector<float> values = Values(id), axis1 = AxisOf(id, 1);
    const CVQVar rows = Params()["Sizes"];
    for (int32_t e = 0; e <= 3; ++e) {
        rows[e][1] = -1.0;
        rows[e][2] = 1000.0;
    }
    Data()["ActData"] = id;
    Oper(73, 0);
    EXPECT_EQ(Values(id), values);
    EXPECT_EQ(AxisOf(id, 1), axis1);
}

// A failing extract used to leave the axes it had cut.
TEST_F(RangeTest, AFailingExtractRestoresTheData) {
    const int32_t id = NewMap(5, 4, 3);
    DataNode(id)["Matrix"]["Axis"][2]["Values"].Remove(1);
    {
        BlockAccess block(DataNode(id)["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_INT, 4);
        ASSERT_NE(block.data(), nullptr);
    }
    const std::vector<float> values = Values(id), axis1 = AxisOf(id, 1);
    const CVQVar rows = Params()["Sizes"];
    rows[1][1] = 1.0;
    rows[1][2] = 9.0;
    Data()["ActData"] = id;
    Oper(71, 0);
    EXPECT_EQ(Values(id), values);
    EXPECT_EQ(AxisOf(id, 1), axis1);
}

// A failed range operation is restored and the user is told, once, that the
// range did not change; one that succeeds says nothing.
TEST_F(RangeTest, AFailedRangeOperationTellsTheUser) {
    const struct {
        int32_t code;
        const char* title;  // empty: no message
        bool integerAxis;   // axis 2 of integers, which no range operation takes
    } cases[] = {
        {71, "Data Range:Extract", true}, {72, "Data Range:Resize", true},
        {73, "Data Range:Rescale", true}, {74, "Data Range:Bin", true},
        {73, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const int32_t id = NewMap(5, 4, 3);
        if (c.integerAxis) {
            DataNode(id)["Matrix"]["Axis"][2]["Values"].Remove(1);
            BlockAccess block(DataNode(id)["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_INT,
                              4);
            static_cast<int32_t*>(block.data())[1] = 5;
        }
        const std::vector<float> values = Values(id);
        const CVQVar rows = Params()["Sizes"];
        for (int32_t e = 0; e <= 3; ++e) {
            rows[e][0] = e == 3 ? 3 : 2;
            rows[e][1] = -1.0;
            rows[e][2] = 1000.0;
        }
        rows[1][1] = 1.0;
        rows[1][2] = 9.0;
        Data()["ActData"] = id;
        VQHeadlessPrompt().ClearLog();
        Oper(c.code, 0);
        const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
        if (!*c.title) {
            EXPECT_TRUE(told.empty());
            EXPECT_NE(Values(id), values);
            continue;
        }
        EXPECT_EQ(Values(id), values);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, u"Cannot change the data range.");
        EXPECT_EQ(kestrola::os::utf16ToUtf8(told[0].title), c.title);
    }

    // An extract without a store for the old values changes nothing and says so.
    const int32_t id = NewMap(5, 4, 3);
    const std::vector<float> values = Values(id);
    Data()["ActData"] = id;
    VQHeadlessPrompt().ClearLog();
    {
        // The module's temporary folder (it keeps its own copy of the test base).
        const char* was = std::getenv("TMPDIR");
        const std::string kept = was ? was : "";
        const std::string missing = (folder / "missing" / "tmp").string();
        ::setenv("TMPDIR", missing.c_str(), 1);
        kestrola::os::setTempBaseForTests(missing);
        Oper(71, 0);
        kestrola::os::setTempBaseForTests(folder / "tmp");
        if (was)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(Values(id), values);
    const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, u"Cannot change the data range.");
}

TEST_F(RangeTest, ExtractKeepsTheSelectedRectangleInOrder) {
    const int32_t id = NewMap(5, 4, 3);
    const CVQVar rows = Params()["Sizes"];
    // Axis 1 values 0 1 4 9 16: keep 1..9; axis 2 (0 2 4 6): keep 2..4; axis 3 (0 3 6): keep 3..6.
    rows[1][1] = 1.0;
    rows[1][2] = 9.0;
    rows[2][1] = 2.0;
    rows[2][2] = 4.0;
    rows[3][1] = 3.0;
    rows[3][2] = 6.0;
    Data()["ActData"] = id;
    Oper(71, 0);
    EXPECT_EQ(AxisOf(id, 1), (std::vector<float>{1, 4, 9}));
    EXPECT_EQ(AxisOf(id, 2), (std::vector<float>{2, 4}));
    EXPECT_EQ(AxisOf(id, 3), (std::vector<float>{3, 6}));
    std::vector<float> expect;
    for (int32_t k = 1; k <= 2; ++k)
        for (int32_t j = 1; j <= 2; ++j)
            for (int32_t i = 1; i <= 3; ++i)
                expect.push_back(static_cast<float>(100 * k + 10 * j + i * i));
    EXPECT_EQ(Values(id), expect);
}

// The graph areas as far as the range operations reach them: the view lock,
// with the length of the data's axis 1 when it is entered and left.
class LockRecorder final : public CVQQuietAreas {
public:
    explicit LockRecorder(CVQVar axis) : m_Axis(std::move(axis)) {}
    void Lock(int32_t mode) override {
        calls.push_back({mode, BlockSize(m_Axis), held});
        held = (mode & 1) == 0;
    }
    int32_t IsLockHeld() const override { return held; }

    struct Call {
        int32_t mode, axisLength;
        bool wasHeld;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    bool held = false;

private:
    CVQVar m_Axis;
};

// A range operation holds the areas' view lock around its change of the
// matrix: entered once before it, left once after it, also when it fails.
TEST_F(RangeTest, ARangeOperationHoldsTheAreaLockAroundItsChange) {
    struct Case {
        const char* name;
        int32_t code;
        bool failing;
        int32_t after;  // axis 1's length when the lock is left
    };
    const Case cases[] = {{"extract", 71, false, 3}, {"resize", 72, false, 8}, {"failing extract", 71, true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewMap(5, 4, 3);
        if (c.failing) {
            DataNode(id)["Matrix"]["Axis"][2]["Values"].Remove(1);
            BlockAccess block(DataNode(id)["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_INT, 4);
            ASSERT_NE(block.data(), nullptr);
        }
        const CVQVar rows = Params()["Sizes"];
        rows.Remove(1);
        rows[1][0] = c.code == 72 ? 8 : 0;
        rows[1][1] = 1.0;
        rows[1][2] = 9.0;
        for (int32_t a = 2; a <= 3; ++a) {
            rows[a][0] = a == 2 ? 4 : 3;
            rows[a][1] = 0.0;
            rows[a][2] = a == 2 ? 6.0 : 6.0;
        }
        Data()["ActData"] = id;
        LockRecorder areas(DataNode(id)["Matrix"]["Axis"][1]["Values"]);
        VQServices services = root.Services();
        const VQServices kept = services;
        services.pAreas = &areas;
        root.SetServices(services);
        Oper(c.code, 0);
        root.SetServices(kept);
        EXPECT_EQ(areas.calls,
                  (std::vector<LockRecorder::Call>{{0, 5, false}, {1, c.after, true}}));
        EXPECT_FALSE(areas.held);
    }
}

// Pictures of bytes, RGB and 32-bit pixels: each channel is resized, binned or
// cut like a map of floats and stored back as rounded bytes. The expected
// channels are computed here straight from the pixel formula.
TEST_F(RangeTest, PixelImagesAreResizedBinnedAndCutChannelByChannel) {
    constexpr int32_t kNx = 5, kNy = 4;
    // Channel c of pixel (x, y), on uniform axes x = 0 .. 4 and y = 0 .. 3.
    auto channel = [](double x, double y, int32_t c) { return 10 * x + 20 * y + 7 * c + 3; };
    struct Kind {
        int32_t kind, size, channels;
    };
    struct Operation {
        const char* name;
        int32_t code;  // 72 resize, 74 bin, 71 extract
        int32_t nx, ny;  // requested sizes (resize and bin), kept from ... to (extract)
    };
    const Kind kinds[] = {{VQ_GRAY, 1, 1}, {VQ_RGB, 3, 3}, {VQ_PIXEL, 4, 4}};
    const Operation operations[] = {{"resize x", 72, 9, kNy},
                                    {"resize y", 72, kNx, 7},
                                    {"resize both", 72, 3, 2},
                                    {"bin x", 74, 2, kNy},
                                    {"extract", 71, 0, 0}};
    for (const Kind& k : kinds)
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(op.name) + " kind " + std::to_string(k.kind));
            std::vector<float> x, y;
            for (int32_t i = 0; i < kNx; ++i) x.push_back(static_cast<float>(i));
            for (int32_t j = 0; j < kNy; ++j) y.push_back(static_cast<float>(j));
            const int32_t id = NewMatrix("Image", {x, y}, {0});
            const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
            values.Remove(1);
            {
                BlockAccess block(values, VQT_NEW_BLOCK, k.kind, kNx * kNy);
                ASSERT_NE(block.data(), nullptr);
                auto* bytes = static_cast<uint8_t*>(block.data());
                for (int32_t j = 0; j < kNy; ++j)
                    for (int32_t i = 0; i < kNx; ++i)
                        for (int32_t c = 0; c < k.size; ++c)
                            bytes[(j * kNx + i) * k.size + c] =
                                static_cast<uint8_t>(channel(i, j, c));
            }
            // Expected: positions of the new points in old index units.
            std::vector<double> px, py;
            auto positions = [&](int32_t old, int32_t requested, int32_t code) {
                std::vector<double> at;
                if (code == 74 && requested < old) {
                    const int32_t w = std::max(static_cast<int32_t>(std::lround(
                                                   static_cast<double>(old) / requested)),
                                               2);
                    for (int32_t q = 0; q < old / w; ++q) at.push_back(q * w + (w - 1) / 2.0);
                } else if (requested == old) {
                    for (int32_t q = 0; q < old; ++q) at.push_back(q);
                } else {
                    for (int32_t q = 0; q < requested; ++q)
                        at.push_back(static_cast<double>(q) * (old - 1) / (requested - 1));
                }
                return at;
            };
            if (op.code == 71) {
                const CVQVar rows = Params()["Sizes"];
                rows[1][1] = 1.0;  // x 1 ... 3
                rows[1][2] = 3.0;
                rows[2][1] = 1.0;  // y 1 ... 2
                rows[2][2] = 2.0;
                Data()["ActData"] = id;
                Oper(71, 0);
                px = {1, 2, 3};
                py = {1, 2};
            } else {
                std::vector<int32_t> sizes{0, op.nx, op.ny};
                ASSERT_EQ(ReSize(id, op.code == 74 ? 1 : 0, sizes, 1), S_OK);
                px = positions(kNx, op.nx, op.code);
                py = positions(kNy, op.ny, op.code);
            }
            EXPECT_EQ(AxisOf(id, 1).size(), px.size());
            EXPECT_EQ(AxisOf(id, 2).size(), py.size());
            BlockAccess block(values, VQT_GET_BLOCK);
            ASSERT_EQ(block.kind(), k.kind);
            ASSERT_EQ(block.count(), static_cast<int32_t>(px.size() * py.size()));
            const auto* bytes = static_cast<const uint8_t*>(block.data());
            int32_t wrong = 0;
            for (size_t j = 0; j < py.size(); ++j)
                for (size_t i = 0; i < px.size(); ++i)
                    for (int32_t c = 0; c < k.size; ++c) {
                        const double expect = channel(px[i], py[j], c);
                        const int32_t got = bytes[(j * px.size() + i) * k.size + c];
                        if (std::abs(got - expect) > 0.51) {
                            if (++wrong < 5)
                                ADD_FAILURE() << "pixel " << i << "," << j << " channel " << c
                                              << ": " << got << " for " << expect;
                        }
                    }
            EXPECT_EQ(wrong, 0);
        }
}

// A resize along a further axis reports the dump of every old line and then
// each new line with the time left; a stop ends the lines and restores the data.
TEST_F(RangeTest, AResizeAlongAFurtherAxisReportsItsLinesAndHonoursAStop) {
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx = *gui;
    ctx.m_pStopWord = &stop;
    int32_t stopAt = -1;
    int32_t prepared = 0;
    std::vector<std::pair<int32_t, int32_t>> steps;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.p1 && std::string(static_cast<const char*>(c.p1)) == "Data preparation.") ++prepared;
        r = 0;
        return true;
    });
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 >= 0) steps.emplace_back(c.i1, c.i2);
        if (c.i1 == stopAt) stop = 1;
        r = 0;
        return true;
    });
    for (const int32_t at : {-1, 1}) {
        SCOPED_TRACE(at);
        stop = 0;
        stopAt = at;
        prepared = 0;
        steps.clear();
        const int32_t id = NewMap(3, 2, 1);
        const std::vector<float> before = Values(id);
        std::vector<int32_t> sizes{0, 3, 3};
        CVQParList params("DataID", CVQPar(id), "Type", CVQPar(0), "NewSizes",
                          CVQPar(static_cast<void*>(sizes.data())), "Flag", CVQPar(1));
        module->CallModule("VQApplicator", "ReSize", &params, &ctx, 0);
        // Three old lines of two points along axis 2, then three new ones.
        EXPECT_EQ(prepared, 3);
        if (at < 0) {
            EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}}));
            EXPECT_EQ(AxisOf(id, 2), (std::vector<float>{0, 1, 2}));
        } else {
            EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}}));
            EXPECT_EQ(Values(id), before);
            EXPECT_EQ(AxisOf(id, 2), (std::vector<float>{0, 2}));
        }
    }
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, {});
}

// Without a store for the old values nothing is done, whatever the sizes.
TEST_F(RangeTest, AResizeWithoutAStoreFailsBeforeItStarts) {
    const int32_t id = NewMap(5, 4, 3);
    const std::vector<float> values = Values(id);
    const char* was = std::getenv("TMPDIR");
    const std::string kept = was ? was : "";
    const std::string missing = (folder / "missing" / "tmp").string();
    ::setenv("TMPDIR", missing.c_str(), 1);
    kestrola::os::setTempBaseForTests(missing);
    // A size below 2, and a bin that would leave every axis as it is.
    std::vector<int32_t> small{0, 1, 4, 3}, larger{0, 9, 4, 3};
    const int32_t tooSmall = ReSize(id, 0, small, 1);
    const int32_t resized = ReSize(id, 1, larger, 1);
    kestrola::os::setTempBaseForTests(folder / "tmp");
    if (was)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(tooSmall, E_FAIL);
    EXPECT_EQ(resized, E_FAIL);
    EXPECT_EQ(Values(id), values);
    EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
}

// A resize or bin the operation observer refuses answers E_FAIL and leaves
// the data as it was, with no History entry; each is announced by its title.
TEST_F(RangeTest, AResizeOrBinTheObserverRefusesChangesNothing) {
    std::vector<std::string> refused;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 32 && c.p1 && c.p3 && c.p4 &&
                                  std::string(static_cast<char*>(c.p4)) == "Start") {
                                  refused.emplace_back(static_cast<char*>(c.p3));
                                  *static_cast<int32_t*>(c.p1) = -1;
                              }
                              r = 0;
                              return true;
                          });
    for (const int32_t bin : {0, 1}) {
        SCOPED_TRACE(bin);
        const int32_t id = NewMap(6, 4, 1);
        const std::vector<float> values = Values(id), axis = AxisOf(id, 1);
        std::vector<int32_t> sizes{0, 3, 4};
        EXPECT_EQ(ReSize(id, bin, sizes, 1), E_FAIL);
        EXPECT_EQ(Values(id), values);
        EXPECT_EQ(AxisOf(id, 1), axis);
        EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
    }
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    EXPECT_EQ(refused, (std::vector<std::string>{"Data Range:Resize", "Data Range:Bin"}));
}

TEST_F(RangeTest, ATooSmallSizeChangesNothing) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2, 3}}, {4, 5, 6});
    std::vector<int32_t> sizes{0, 1};
    EXPECT_EQ(ReSize(id, 0, sizes, 1), S_OK);
    EXPECT_EQ(Values(id), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
}

// Axes whose sizes multiply past what a value block can hold (a damaged file:
// long axes over a few values) are refused and leave the data as it was.
TEST_F(RangeTest, AxesThatClaimMoreValuesThanABlockHoldsAreRefused) {
    struct Case {
        const char* what;
        std::vector<int32_t> axes;  // points per axis
        int32_t bin;
        std::vector<int32_t> requested;
    };
    const Case cases[] = {
        {"bin of axis 2", {65536, 65536}, 1, {0, 65536, 2}},
        {"resize of axis 3", {2, 65536, 32768}, 0, {0, 2, 65536, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> axes;
        for (int32_t n : c.axes) {
            std::vector<float> axis(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) axis[static_cast<size_t>(i)] = static_cast<float>(i);
            axes.push_back(std::move(axis));
        }
        const int32_t id = NewMatrix("SpIm", axes, {1, 2, 3, 4});
        std::vector<int32_t> sizes = c.requested;
        EXPECT_EQ(ReSize(id, c.bin, sizes, 1), E_FAIL);
        EXPECT_EQ(Values(id), (std::vector<float>{1, 2, 3, 4}));
        EXPECT_EQ(AxisOf(id, 2).size(), static_cast<size_t>(c.axes[1]));
    }
}

// A size no block can hold (typed into the range panel, say) is refused
// before anything is built for it, and the data stays as it was.
TEST_F(RangeTest, ARequestedSizeNoBlockCanHoldIsRefused) {
    struct Case {
        const char* what;
        int32_t lines;  // along axis 2
        int32_t size;   // requested along axis 1
    };
    const Case cases[] = {{"a spectrum of a thousand million points", 1, 1000000000},
                          {"a map of more values than a block counts", 4, 600000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = c.lines > 1 ? NewMap(3, c.lines, 1)
                                       : NewMatrix("Spectrum", {{1, 2, 3}}, {4, 5, 6});
        const std::vector<float> values = Values(id), axis = AxisOf(id, 1);
        std::vector<int32_t> sizes{0, c.size};
        if (c.lines > 1) sizes.push_back(c.lines);
        EXPECT_EQ(ReSize(id, 0, sizes, 1), E_FAIL);
        EXPECT_EQ(Values(id), values);
        EXPECT_EQ(AxisOf(id, 1), axis);
    }
}

// The line mask stays with a resize along axis 1 and goes with any other; a
// data still being acquired carries over only its acquired lines along axis
// 1; sizes as they are still leave one History entry.
TEST_F(RangeTest, TheLineMaskTheAcquiredLinesAndTheHistoryOfAResize) {
    auto withMask = [&](int32_t id) {
        BlockAccess mask(DataNode(id)["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_GRAY, 1);
        ASSERT_NE(mask.data(), nullptr);
        *static_cast<uint8_t*>(mask.data()) = 0xFF;
    };
    struct Case {
        int32_t axis;
        bool maskKept;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.axis);
        const int32_t id = NewMap(5, 4, 1);
        withMask(id);
        std::vector<int32_t> sizes{0, 5, 4};
        sizes[c.axis] = 7;
        ASSERT_EQ(ReSize(id, 0, sizes, 1), S_OK);
        EXPECT_EQ(DataNode(id)["Matrix"]["Axis"][0]["Mask"].Exists(), c.maskKept);
    }

    // Axis 1 of 0, 1, 4, 9 ... grows by one uniform point: value 10 y + x
    // stays linear in x; only lines 0 and 1 were acquired. The larger map
    // keeps part of its values paged.
    for (const auto& [nx, ny] : {std::pair{5, 4}, std::pair{300, 400}}) {
        SCOPED_TRACE(nx);
        const int32_t id = NewMap(nx, ny, 1);
        DataNode(id)["Temp"]["MaxRow"] = 1;
        std::vector<int32_t> sizes{0, nx + 1, ny};
        ASSERT_EQ(ReSize(id, 0, sizes, 1), S_OK);
        const std::vector<float> values = Values(id);
        ASSERT_EQ(values.size(), static_cast<size_t>((nx + 1) * ny));
        const double step = static_cast<double>((nx - 1) * (nx - 1)) / nx;
        int32_t wrong = 0;
        for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = 0; i <= nx; ++i) {
                const double expect = j < 2 ? 10 * j + step * i : 0;
                if (std::abs(values[static_cast<size_t>(j * (nx + 1) + i)] - expect) > 0.05 &&
                    ++wrong < 5)
                    ADD_FAILURE() << i << " " << j << ": "
                                  << values[static_cast<size_t>(j * (nx + 1) + i)];
            }
        EXPECT_EQ(wrong, 0);
    }

    const int32_t same = NewMap(5, 4, 1);
    const std::vector<float> before = Values(same);
    std::vector<int32_t> asTheyAre{0, 5, 4};
    EXPECT_EQ(ReSize(same, 0, asTheyAre, 1), S_OK);
    EXPECT_EQ(Values(same), before);
    EXPECT_EQ(DataNode(same)["Tables"]["History"].GetSize(), 1);
}

// Within each piece the resized axis runs linearly between the piece's end
// values, and the pieces start where the new points change piece.
TEST_F(RangeTest, AResizeKeepsEachPieceLinearAndMovesItsBoundary) {
    const std::vector<float> axis{0, 1, 2, 3, 10, 11, 12, 13, 14};
    const int32_t id = NewMatrix("Spectrum", {axis}, axis);
    DataNode(id)["Matrix"]["Axis"][1]["Pieces"][0] = 4;
    std::vector<int32_t> sizes{0, 5};
    ASSERT_EQ(ReSize(id, 0, sizes, 1), S_OK);
    EXPECT_EQ(AxisOf(id, 1), (std::vector<float>{0, 2, 10, 12, 14}));
    EXPECT_EQ(Values(id), (std::vector<float>{0, 2, 10, 12, 14}));
    // Written as the list of entries the drawer and the painters read.
    const CVQVar pieces = DataNode(id)["Matrix"]["Axis"][1]["Pieces"];
    ASSERT_EQ(pieces.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(pieces[0]), 2);
}

}  // namespace

namespace {

// Values the line access cannot write (doubles, integers) cannot be
// rescaled: the user is told and neither the values nor the axes change.
TEST_F(RangeTest, ARescaleOfValuesOfAKindItCannotWriteChangesNothingAndSaysSo) {
    for (const int32_t kind : {VQ_DOUBLE, VQ_INT}) {
        SCOPED_TRACE(kind);
        const int32_t id = NewMatrix("Spectrum", {{10, 20, 30, 40}}, {1, 2, 5, 6});
        const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        {
            BlockAccess block(values, VQT_NEW_BLOCK, kind, 4);
            ASSERT_NE(block.data(), nullptr);
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t v[] = {1, 2, 5, 6};
                if (kind == VQ_DOUBLE)
                    static_cast<double*>(block.data())[i] = v[i];
                else
                    static_cast<int32_t*>(block.data())[i] = v[i];
            }
        }
        const CVQVar rows = Params()["Sizes"];
        rows[0][1] = 0.0;
        rows[0][2] = 10.0;
        rows[1][1] = 20.0;
        rows[1][2] = 30.0;
        Data()["ActData"] = id;
        VQHeadlessPrompt().ClearLog();
        Oper(73, 0);
        EXPECT_EQ(AxisOf(id, 1), (std::vector<float>{10, 20, 30, 40}));
        EXPECT_EQ(values.GetKind() & VQ_KIND_MASK, kind);
        const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, u"Cannot change the data range.");
        EXPECT_EQ(kestrola::os::utf16ToUtf8(told[0].title), "Data Range:Rescale");
    }
}

// A rescale of a derived data changes only the parent's axes it stands for:
// the others, and the values, keep their points, also when an axis runs from
// high to low.
TEST_F(RangeTest, ARescaleLeavesTheAxesItTakesNoRangeForAsTheyAre) {
    const std::vector<float> x{0, 1, 2, 3}, y{30, 20, 10};
    std::vector<float> map;
    for (int32_t k = 0; k < 3; ++k)
        for (float v : x) map.push_back(v + 100 * k);
    const int32_t parent = NewMatrix("SpIm", {x, y}, map);
    const int32_t derived = NewMatrix("Spectrum", {x}, x);
    DataNode(derived)["Parent"] = parent;
    DataNode(derived)["ParentType"] = 1;
    const CVQVar rows = Params()["Sizes"];
    rows[0][1] = 0.0;
    rows[0][2] = 203.0;  // the values as they are
    rows[1][1] = 10.0;
    rows[1][2] = 40.0;
    Data()["ActData"] = derived;
    Oper(73, 0);
    EXPECT_EQ(AxisOf(parent, 1), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(AxisOf(parent, 2), y);
    EXPECT_EQ(Values(parent), map);
}

// A rescale leaves an axis whose range is its current one and an axis asked
// for an empty range (To = From); a reversed range turns the axis round.
TEST_F(RangeTest, ARescaleLeavesAnAxisAtItsLimitsAndAnEmptyRangeAlone) {
    struct Case {
        const char* what;
        std::vector<float> values;
        double from0, to0, from1, to1;
        std::vector<float> axis, rescaled;
    };
    const Case cases[] = {
        {"the axis at its limits", {1, 2, 5}, 0, 8, 10, 30, {10, 20, 30}, {0, 2, 8}},
        {"an empty range", {1, 2, 5}, 3, 3, 50, 50, {10, 20, 30}, {1, 2, 5}},
        {"a reversed range", {1, 2, 5}, 8, 0, 30, 10, {30, 20, 10}, {8, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewMatrix("Spectrum", {{10, 20, 30}}, c.values);
        const CVQVar rows = Params()["Sizes"];
        rows[0][1] = c.from0;
        rows[0][2] = c.to0;
        rows[1][1] = c.from1;
        rows[1][2] = c.to1;
        Data()["ActData"] = id;
        Oper(73, 0);
        EXPECT_EQ(AxisOf(id, 1), c.axis);
        EXPECT_EQ(Values(id), c.rescaled);
    }
}

// A derived data whose axis 1 stands for its source's axis 2 ("ParentType"
// 2): the source's axis k takes row k - 1, its axis 1 keeps its points and
// its values (row -1, which does not exist) are never rescaled. An axis
// maps its first coordinate onto From and its last onto To.
TEST_F(RangeTest, ADataStandingForItsSourcesAxis2WorksOnThatAxisWithTheRowBelow) {
    const std::vector<float> x{0, 1, 2, 3}, y{30, 20, 10};
    std::vector<float> map;
    for (int32_t k = 0; k < 3; ++k)
        for (float v : x) map.push_back(v + 100 * k);
    const CVQVar rows = Params()["Sizes"];
    for (const int32_t code : {73, 71}) {
        SCOPED_TRACE(code);
        const int32_t parent = NewMatrix("SpIm", {x, y}, map);
        const int32_t derived = NewMatrix("Spectrum", {y}, {1, 2, 3});
        DataNode(derived)["Parent"] = parent;
        DataNode(derived)["ParentType"] = 2;
        rows[0][1] = 0.0;
        rows[0][2] = 999.0;
        rows[1][1] = code == 73 ? 100.0 : 18.0;
        rows[1][2] = code == 73 ? 300.0 : 30.0;
        rows[2][1] = 1.0;  // a row the source's axis 2 must not take
        rows[2][2] = 2.0;
        Data()["ActData"] = derived;
        Oper(code, 0);
        EXPECT_EQ(AxisOf(parent, 1), x);
        EXPECT_EQ(Values(derived), (std::vector<float>{1, 2, 3})) << "the derived data stays";
        if (code == 73) {
            EXPECT_EQ(AxisOf(parent, 2), (std::vector<float>{100, 200, 300}));
            EXPECT_EQ(Values(parent), map);
        } else {
            EXPECT_EQ(AxisOf(parent, 2), (std::vector<float>{30, 20}));
            EXPECT_EQ(Values(parent), std::vector<float>(map.begin(), map.begin() + 8));
        }
    }
}

}  // namespace

namespace {

// Line `n` of `points` values as every reader takes it: through the line
// access with the values' "Mask", "Real" and "LookUp" tables.
std::vector<float> LineOf(const CVQVar& data, int32_t n, int32_t points) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"],
                 lookUp = axis0["LookUp"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    if (!block) return {};
    int32_t linePoints = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK, kind & VQ_KIND_MASK,
                           &linePoints, &mask, &real, &lookUp);
    int32_t lines = total / points;
    const float* line = access.GetLine(n, nullptr, nullptr, points, &lines, nullptr, nullptr);
    return line ? std::vector<float>(line, line + points) : std::vector<float>{};
}

// The lines of a map whose block is reordered by a look-up table, or holds
// only its stored lines, come out of an extract in their own order: the
// new block holds every line in place, so no table of the old block may
// reorder or skip them again.
TEST_F(RangeTest, AnExtractOfAMapWithLineTablesKeepsEachLineInItsPlace) {
    struct Case {
        const char* what;
        const char* table;
        int32_t kind;
        std::vector<int32_t> entries;
        std::vector<float> line0, line1;  // before the extract: 0 1 4 kept as 1 4
        bool oneLineStored = false;        // the block holds 0 1 4 alone
    };
    // Stored lines: 0 1 4 and 10 11 14.
    const Case cases[] = {
        {"lines swapped by a look-up table", "LookUp", VQ_INT, {2, 1}, {10, 11, 14}, {0, 1, 4}},
        {"only line 1 stored", "Real", VQ_GRAY, {2}, {0, 0, 0}, {0, 1, 4}},
        {"a look-up table naming more lines than the block stores", "LookUp", VQ_INT, {0, 1},
         {0, 0, 0}, {0, 1, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewMap(3, 2, 1);
        const CVQVar data = DataNode(id);
        if (c.oneLineStored) {
            BlockAccess values(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 3);
            values.floats()[0] = 0;
            values.floats()[1] = 1;
            values.floats()[2] = 4;
        }
        {
            BlockAccess table(data["Matrix"]["Axis"][0][c.table], VQT_NEW_BLOCK, c.kind,
                              static_cast<int32_t>(c.entries.size()));
            for (size_t k = 0; k < c.entries.size(); ++k) {
                if (c.kind == VQ_INT)
                    static_cast<int32_t*>(table.data())[k] = c.entries[k];
                else
                    static_cast<uint8_t*>(table.data())[k] = static_cast<uint8_t>(c.entries[k]);
            }
        }
        ASSERT_EQ(LineOf(data, 0, 3), c.line0);
        ASSERT_EQ(LineOf(data, 1, 3), c.line1);
        const CVQVar rows = Params()["Sizes"];
        rows[1][1] = 1.0;
        rows[1][2] = 4.0;
        rows[2][1] = 0.0;
        rows[2][2] = 2.0;
        Data()["ActData"] = id;
        Oper(71, 0);
        ASSERT_EQ(AxisOf(id, 1), (std::vector<float>{1, 4}));
        EXPECT_EQ(LineOf(data, 0, 2), (std::vector<float>{c.line0[1], c.line0[2]}));
        EXPECT_EQ(LineOf(data, 1, 2), (std::vector<float>{c.line1[1], c.line1[2]}));
    }
}

}  // namespace

namespace {

// Resize and bin along axis 1 read each line through the look-up and
// stored-line tables and write the new lines one per line, in order: the
// lines keep their places, and no table reorders or skips them again.
TEST_F(RangeTest, AResizeOrBinOfAMapWithLineTablesKeepsEachLineInItsPlace) {
    struct Table {
        const char* what;
        const char* name;
        int32_t kind;
        std::vector<int32_t> entries;
    };
    const Table tables[] = {
        {"lines swapped by a look-up table", "LookUp", VQ_INT, {2, 1}},
        {"only line 1 stored", "Real", VQ_GRAY, {2}},
    };
    const std::vector<float> oldAxis{0, 1, 4, 9};
    for (const Table& t : tables)
        for (const int32_t type : {0, 1}) {
            SCOPED_TRACE(std::string(t.what) + (type ? ", bin" : ", resize"));
            const int32_t id = NewMap(4, 2, 1);
            const CVQVar data = DataNode(id);
            {
                BlockAccess table(data["Matrix"]["Axis"][0][t.name], VQT_NEW_BLOCK, t.kind,
                                  static_cast<int32_t>(t.entries.size()));
                for (size_t k = 0; k < t.entries.size(); ++k) {
                    if (t.kind == VQ_INT)
                        static_cast<int32_t*>(table.data())[k] = t.entries[k];
                    else
                        static_cast<uint8_t*>(table.data())[k] =
                            static_cast<uint8_t>(t.entries[k]);
                }
            }
            const std::vector<float> before[2] = {LineOf(data, 0, 4), LineOf(data, 1, 4)};
            ASSERT_EQ(before[0].size(), 4u);
            std::vector<int32_t> sizes{0, type ? 2 : 10, 2};
            ASSERT_EQ(ReSize(id, type, sizes, 1), S_OK);
            const std::vector<float> newAxis = AxisOf(id, 1);
            ASSERT_EQ(newAxis.size(), static_cast<size_t>(sizes[1]));
            for (int32_t n = 0; n < 2; ++n) {
                const std::vector<float>& b = before[n];
                std::vector<float> expect;
                for (size_t k = 0; k < newAxis.size(); ++k) {
                    const std::vector<double> y(b.begin(), b.end());
                    expect.push_back(type ? (b[2 * k] + b[2 * k + 1]) / 2
                                          : static_cast<float>(Lerp(oldAxis, y, newAxis[k])));
                }
                EXPECT_EQ(LineOf(data, n, sizes[1]), expect) << "line " << n;
            }
        }
}

}  // namespace

namespace {

// Resize and bin along a map axis change the number of lines: lines that a
// look-up or stored-line table reorders or skips are resampled in their own
// places, and no table is left pointing at lines of the old block.
TEST_F(RangeTest, AResizeOrBinAlongAMapAxisOfAMapWithLineTablesKeepsEachLineInItsPlace) {
    struct Table {
        const char* what;
        const char* name;
        int32_t kind;
        std::vector<int32_t> entries;
    };
    const Table tables[] = {
        {"lines reversed by a look-up table", "LookUp", VQ_INT, {4, 3, 2, 1}},
        {"line 1 not stored", "Real", VQ_GRAY, {0x0D}},
    };
    constexpr int32_t kPoints = 2, kLines = 4;
    const std::vector<float> oldY{0, 2, 4, 6};
    for (const Table& t : tables)
        for (const int32_t type : {0, 1}) {
            SCOPED_TRACE(std::string(t.what) + (type ? ", bin" : ", resize"));
            const int32_t id = NewMap(kPoints, kLines, 1);
            const CVQVar data = DataNode(id);
            {
                BlockAccess table(data["Matrix"]["Axis"][0][t.name], VQT_NEW_BLOCK, t.kind,
                                  static_cast<int32_t>(t.entries.size()));
                for (size_t k = 0; k < t.entries.size(); ++k) {
                    if (t.kind == VQ_INT)
                        static_cast<int32_t*>(table.data())[k] = t.entries[k];
                    else
                        static_cast<uint8_t*>(table.data())[k] =
                            static_cast<uint8_t>(t.entries[k]);
                }
            }
            std::vector<std::vector<double>> before(kPoints);  // per point, along the lines
            for (int32_t j = 0; j < kLines; ++j) {
                const std::vector<float> line = LineOf(data, j, kPoints);
                ASSERT_EQ(line.size(), size_t(kPoints));
                for (int32_t i = 0; i < kPoints; ++i) before[i].push_back(line[i]);
            }
            std::vector<int32_t> sizes{0, kPoints, type ? 2 : 7};
            ASSERT_EQ(ReSize(id, type, sizes, 1), S_OK);
            const std::vector<float> newY = AxisOf(id, 2);
            ASSERT_EQ(newY.size(), static_cast<size_t>(sizes[2]));
            EXPECT_FALSE(data["Matrix"]["Axis"][0][t.name].Exists());
            for (int32_t k = 0; k < sizes[2]; ++k) {
                std::vector<float> expect;
                for (int32_t i = 0; i < kPoints; ++i) {
                    const std::vector<double>& b = before[i];
                    expect.push_back(type ? static_cast<float>((b[2 * k] + b[2 * k + 1]) / 2)
                                          : static_cast<float>(Lerp(oldY, b, newY[k])));
                }
                EXPECT_EQ(LineOf(data, k, kPoints), expect) << "line " << k;
            }
        }
}

}  // namespace

namespace {

// Regression: a pixel image kept its look-up and stored-line tables through
// a resize along axis 2, which left them pointing at lines of the old block.
// Its lines are put in their places first, bytes whole, and the tables go.
TEST_F(RangeTest, AResizeAlongAxis2OfAPixelImageWithLineTablesKeepsEachLineInItsPlace) {
    constexpr int32_t kNx = 2, kNy = 4, kNewY = 7;
    auto channel = [](double x, double y, int32_t c) { return 10 * x + 20 * y + 7 * c + 3; };
    struct Case {
        const char* what;
        const char* table;
        int32_t tableKind;
        std::vector<int32_t> entries;
        int32_t kind, size;
    };
    const Case cases[] = {
        {"grey lines reversed by a look-up table", "LookUp", VQ_INT, {4, 3, 2, 1}, VQ_GRAY, 1},
        {"colour lines reversed by a look-up table", "LookUp", VQ_INT, {4, 3, 2, 1}, VQ_RGB, 3},
        {"colour lines all stored", "Real", VQ_GRAY, {0x0F}, VQ_PIXEL, 4},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const bool reversed = std::string(t.table) == "LookUp";
        std::vector<float> x{0, 1}, y{0, 1, 2, 3};
        const int32_t id = NewMatrix("Image", {x, y}, {0});
        const CVQVar data = DataNode(id);
        const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        {
            BlockAccess block(values, VQT_NEW_BLOCK, t.kind, kNx * kNy);
            ASSERT_NE(block.data(), nullptr);
            auto* bytes = static_cast<uint8_t*>(block.data());
            for (int32_t j = 0; j < kNy; ++j)
                for (int32_t i = 0; i < kNx; ++i)
                    for (int32_t c = 0; c < t.size; ++c)
                        bytes[(j * kNx + i) * t.size + c] = static_cast<uint8_t>(channel(i, j, c));
            BlockAccess table(data["Matrix"]["Axis"][0][t.table], VQT_NEW_BLOCK, t.tableKind,
                              static_cast<int32_t>(t.entries.size()));
            for (size_t k = 0; k < t.entries.size(); ++k) {
                if (t.tableKind == VQ_INT)
                    static_cast<int32_t*>(table.data())[k] = t.entries[k];
                else
                    static_cast<uint8_t*>(table.data())[k] = static_cast<uint8_t>(t.entries[k]);
            }
        }
        std::vector<int32_t> sizes{0, kNx, kNewY};
        ASSERT_EQ(ReSize(id, 0, sizes, 1), S_OK);
        EXPECT_FALSE(data["Matrix"]["Axis"][0][t.table].Exists());
        BlockAccess block(values, VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), t.kind);
        ASSERT_EQ(block.count(), kNx * kNewY);
        const auto* bytes = static_cast<const uint8_t*>(block.data());
        for (int32_t k = 0; k < kNewY; ++k) {
            // The logical line at k / 2; a reversed one is stored line 3 - k / 2.
            const double at = k / 2.0, stored = reversed ? kNy - 1 - at : at;
            for (int32_t i = 0; i < kNx; ++i)
                for (int32_t c = 0; c < t.size; ++c)
                    EXPECT_EQ(bytes[(k * kNx + i) * t.size + c], channel(i, stored, c))
                        << "line " << k << " point " << i << " channel " << c;
        }
    }
}

// An extract along axis 2 of a pixel image whose lines a look-up table
// reverses keeps the logical lines of its range, in order, and drops the
// table, which would name lines of the old block.
TEST_F(RangeTest, AnExtractOfAPixelImageWithALookUpKeepsItsLogicalLines) {
    constexpr int32_t kNx = 2, kNy = 4;
    auto channel = [](int32_t x, int32_t y, int32_t c) { return 10 * x + 20 * y + 7 * c + 3; };
    for (const int32_t size : {1, 3}) {
        SCOPED_TRACE(size);
        const int32_t id = NewMatrix("Image", {{0, 1}, {0, 1, 2, 3}}, {0});
        const CVQVar data = DataNode(id);
        const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        {
            BlockAccess block(values, VQT_NEW_BLOCK, size == 1 ? VQ_GRAY : VQ_RGB, kNx * kNy);
            auto* bytes = static_cast<uint8_t*>(block.data());
            for (int32_t j = 0; j < kNy; ++j)
                for (int32_t i = 0; i < kNx; ++i)
                    for (int32_t c = 0; c < size; ++c)
                        bytes[(j * kNx + i) * size + c] = static_cast<uint8_t>(channel(i, j, c));
            BlockAccess table(data["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, kNy);
            for (int32_t k = 0; k < kNy; ++k) static_cast<int32_t*>(table.data())[k] = kNy - k;
        }
        const CVQVar rows = Params()["Sizes"];
        rows[1][1] = 0.0;
        rows[1][2] = 1.0;
        rows[2][1] = 1.0;
        rows[2][2] = 2.0;
        Data()["ActData"] = id;
        Oper(71, 0);
        ASSERT_EQ(AxisOf(id, 2), (std::vector<float>{1, 2}));
        EXPECT_FALSE(data["Matrix"]["Axis"][0]["LookUp"].Exists());
        BlockAccess block(values, VQT_GET_BLOCK);
        ASSERT_EQ(block.count(), kNx * 2);
        const auto* bytes = static_cast<const uint8_t*>(block.data());
        for (int32_t k = 0; k < 2; ++k)  // logical line 1 + k, stored as line 2 - k
            for (int32_t i = 0; i < kNx; ++i)
                for (int32_t c = 0; c < size; ++c)
                    EXPECT_EQ(bytes[(k * kNx + i) * size + c], channel(i, 2 - k, c))
                        << "line " << k << " point " << i << " channel " << c;
    }
}

}  // namespace
