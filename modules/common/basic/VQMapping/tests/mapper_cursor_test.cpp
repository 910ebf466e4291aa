// The cursor spectrum's description of where it was taken: planes of images
// with more than three axes, maps of acquired points, and the exposure of a
// spectrum taken with its own.

#include <cmath>
#include <string>
#include <vector>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"

namespace {

constexpr int kPoints = 8;

class MapperCursor : public MappingFixture {
protected:
    MapperCursor() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }

    int32_t NewData() {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        return id;
    }
    static void Axis(const CVQVar& axis, const std::vector<float>& values) {
        BlockAccess block(axis["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                          static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), block.floats());
    }
    // A spectral image whose spectrum r holds the value r at every point.
    int32_t Image(const std::vector<std::vector<float>>& axes) {
        const int32_t id = NewData();
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "SpIm";
        std::vector<float> spectral(kPoints);
        for (int i = 0; i < kPoints; ++i) spectral[i] = static_cast<float>(100 + i);
        Axis(data["Matrix"]["Axis"][1], spectral);
        int spectra = 1;
        for (size_t a = 0; a < axes.size(); ++a) {
            Axis(data["Matrix"]["Axis"][static_cast<int32_t>(a) + 2], axes[a]);
            spectra *= static_cast<int>(axes[a].size());
        }
        BlockAccess v(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                      spectra * kPoints);
        for (int r = 0; r < spectra; ++r)
            for (int i = 0; i < kPoints; ++i) v.floats()[r * kPoints + i] = static_cast<float>(r);
        return id;
    }
    CVQVar Cursor(int32_t image, int32_t probe, double x1, double y1, double x2, double y2,
                  int32_t type, int32_t plane) {
        const CVQVar data = Data()["Datas"][image];
        const CVQVar spectrum = Data()["Datas"][probe];
        EXPECT_EQ(mapper.MakeCursorSpectrum(data, spectrum, x1, y1, x2, y2, type, plane, false,
                                            Data()["Cursors"]["Probe"]["Values"][15]["Points"],
                                            gui),
                  0);
        return spectrum;
    }
    static std::string Text(const CVQVar& node) { return node.GetString().c_str(); }

    CVQMapper mapper;
};

// A 3 x 2 map over two depths and two times: the plane index counts the depth
// fastest, and each axis above the map's own is described at its plane.
TEST_F(MapperCursor, AxesAboveTheMapAreDescribedAtTheCursorsPlane) {
    const int32_t image = Image({{0, 1, 2}, {0, 1}, {5, 7}, {10, 20}});
    const CVQVar data = Data()["Datas"][image];
    data["Matrix"]["Axis"][2]["Type"] = "X";
    data["Matrix"]["Axis"][3]["Type"] = "Y";
    data["Matrix"]["Axis"][4]["Type"] = "Z";
    data["Matrix"]["Axis"][5]["Type"] = "Time";
    data["Matrix"]["Axis"][5]["Unit"] = "s";
    const struct {
        int32_t plane;
        double depth, time;
    } cases[] = {{0, 5, 10}, {1, 7, 10}, {2, 5, 20}, {3, 7, 20}, {9, 7, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plane);
        const int32_t probe = NewData();
        const CVQVar custom = Cursor(image, probe, 1, 1, 1, 1, 0, c.plane)["Tables"]["Custom"];
        EXPECT_EQ(Text(custom["Z"]["Name"]), "Z (\xB5m)");
        EXPECT_FALSE(custom["Z"]["Unit"].Exists());
        EXPECT_DOUBLE_EQ(custom["Z"]["Value"].Get(0.0), c.depth);
        EXPECT_DOUBLE_EQ(custom["Z"]["Pos"].Get(0.0), c.depth);
        EXPECT_EQ(Text(custom["Time"]["Name"]), "Time (s)");
        EXPECT_EQ(Text(custom["Time"]["Unit"]), "s");
        EXPECT_DOUBLE_EQ(custom["Time"]["Value"].Get(0.0), c.time);
        EXPECT_DOUBLE_EQ(custom["Time"]["Pos"].Get(0.0), c.time);
        EXPECT_EQ(Text(custom["X"]["Name"]), "X (\xB5m)");
        EXPECT_DOUBLE_EQ(custom["X"]["Value"].Get(-1.0), 1.0);
    }
}

// A map of acquired points (its axis has no type): the description names the
// points and gives the x and y of the cursor's points from the acquisition
// list, clamped to it.
TEST_F(MapperCursor, AMapOfPointsIsDescribedByTheAcquiredPositions) {
    const int32_t image = Image({{0, 1, 2, 3}, {0}});
    const CVQVar data = Data()["Datas"][image];
    data["Matrix"]["Axis"][3]["Type"] = "Y";
    const CVQVar points = data["AcqCursor"]["Points"];
    const float xy[][2] = {{10, -1}, {12.5f, -2}, {15, -3}, {17.5f, -4}};
    for (int i = 0; i < 4; ++i) points[i].SetPoint({xy[i][0], xy[i][1]});

    CVQVar custom = Cursor(image, NewData(), 2, 0, 2, 0, 0, 0)["Tables"]["Custom"];
    EXPECT_EQ(Text(custom["Points"]["Name"]), "Points");
    EXPECT_DOUBLE_EQ(custom["Points"]["Value"].Get(-1.0), 2.0);
    EXPECT_EQ(Text(custom["X"]["Name"]), "X (\xB5m)");
    EXPECT_EQ(Text(custom["X"]["Unit"]), "\xB5m");
    EXPECT_DOUBLE_EQ(custom["X"]["Value"].Get(0.0), 15.0);
    EXPECT_DOUBLE_EQ(custom["X"]["Pos"].Get(0.0), 15.0);
    EXPECT_EQ(Text(custom["Y"]["Name"]), "Y (\xB5m)");
    EXPECT_DOUBLE_EQ(custom["Y"]["Value"].Get(0.0), -3.0);

    custom = Cursor(image, NewData(), 1, 0, 9, 0, 1, 0)["Tables"]["Custom"];
    EXPECT_EQ(Text(custom["Points"]["Value"]), "1 ... 3");
    EXPECT_EQ(Text(custom["X"]["Value"]), "12.5 ... 17.5");
    EXPECT_EQ(Text(custom["Y"]["Value"]), "-2 ... -4");
    EXPECT_DOUBLE_EQ(custom["X"]["Pos"].Get(0.0), 12.5);

    // A cursor at no number, or beyond the integers, names the list's first or
    // last point.
    const struct {
        double x;
        double pointX;
    } ends[] = {{std::nan(""), 10}, {-1e300, 10}, {1e300, 17.5}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.x);
        custom = Cursor(image, NewData(), e.x, 0, e.x, 0, 0, 0)["Tables"]["Custom"];
        EXPECT_DOUBLE_EQ(custom["X"]["Value"].Get(0.0), e.pointX);
    }
}

// Each spectrum with its own exposure: the cursor spectrum carries the
// exposure of the last spectrum it took.
TEST_F(MapperCursor, TheExposureIsThatOfTheLastSpectrumTaken) {
    const int32_t image = Image({{0, 1, 2}, {0, 1}});
    const CVQVar data = Data()["Datas"][image];
    data["Matrix"]["Axis"][2]["Type"] = "X";
    data["Matrix"]["Axis"][3]["Type"] = "Y";
    {
        BlockAccess expo(data["Expo"], VQT_NEW_BLOCK, VQ_FLOAT, 6);
        for (int i = 0; i < 6; ++i) expo.floats()[i] = 0.5f * static_cast<float>(i + 1);
    }
    const struct {
        double x1, y1, x2, y2;
        int32_t type;
        double exposure;
    } cases[] = {{2, 0, 2, 0, 0, 1.5}, {0, 1, 0, 1, 0, 2.0}, {0, 0, 1, 1, 1, 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exposure);
        const CVQVar probe = Cursor(image, NewData(), c.x1, c.y1, c.x2, c.y2, c.type, 0);
        EXPECT_DOUBLE_EQ(probe["Tables"]["Acq"]["Expo"]["Value"].Get(0.0), c.exposure);
    }
    data["Expo"].Remove(1);
    EXPECT_FALSE(
        Cursor(image, NewData(), 1, 1, 1, 1, 0, 0)["Tables"]["Acq"]["Expo"]["Value"].Exists());
}

// While spectra are acquired, a point past "MaxRow" shows the spectrum
// MaxRow - 1 instead; a point already acquired shows its own.
TEST_F(MapperCursor, APointPastTheAcquiredRowsShowsTheLastOneAcquired) {
    const int32_t image = Image({{0, 1, 2}, {0, 1}});
    const CVQVar data = Data()["Datas"][image];
    data["Temp"]["MaxRow"] = 2;
    const struct {
        double x, y;
        int32_t index;
    } cases[] = {{1, 1, 1}, {2, 1, 1}, {1, 0, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x + 10 * c.y);
        const CVQVar probe = Cursor(image, NewData(), c.x, c.y, c.x, c.y, 0, 0);
        EXPECT_EQ(probe["MapIndex"].Get(-2), c.index);
        BlockAccess values(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        ASSERT_NE(values.floats(), nullptr);
        EXPECT_FLOAT_EQ(values.floats()[0], static_cast<float>(c.index));
    }
}

// A sample lies in the ellipse inscribed in the corners when the ellipse
// reaches within half a sample of it; corners sharing an X or a Y, or an axis
// without samples, hold none.
TEST_F(MapperCursor, TheEllipseTakesTheSamplesItReachesWithinHalfASample) {
    const float ax[] = {0, 1, 2, 3, 4}, ay[] = {0, 1, 2};
    const struct {
        int32_t col, line;
        double x1, y1, x2, y2;
        int32_t nx;
        bool inside;
    } cases[] = {
        {4, 1, 0, 0, 4, 2, 5, true},    // on the rim, in the middle line
        {0, 0, 0, 0, 4, 2, 5, true},    // a corner: moved half a sample inward both ways
        {4, 0, 1, 0, 3, 2, 5, false},   // one sample beyond the end of the X half-axis
        {2, 1, 2, 0, 2, 2, 5, false},   // corners sharing an X
        {2, 1, 0, 1, 4, 1, 5, false},   // corners sharing a Y
        {0, 0, 0, 0, 4, 2, 0, false},   // no samples on the axis
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col * 10 + c.line);
        EXPECT_EQ(CVQMapper::InEllipseCell(c.nx ? ax : nullptr, c.nx, ay, 3, c.col, c.line, c.x1,
                                           c.y1, c.x2, c.y2),
                  c.inside);
    }
}

// Region cursors: a one-sample rectangle is an average of one; an ellipse
// whose corners share an X holds nothing and keeps the last spectrum; a
// rectangle moved within the same samples makes no new spectrum.
TEST_F(MapperCursor, RegionsCountTheirSpectraAndSameSamplesMakeNothingNew) {
    const int32_t image = Image({{0, 1, 2, 3}, {0, 1, 2}});
    const int32_t probeId = NewData();
    const auto first = [](const CVQVar& probe) {
        BlockAccess values(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        return values.floats() ? values.floats()[0] : -1.0f;
    };
    CVQVar probe = Cursor(image, probeId, 2, 1, 2, 1, 1, 0);
    EXPECT_EQ(std::u16string(probe["Title"].GetWString().c_str()), u"Cursor spectrum (average)");
    EXPECT_EQ(Text(probe["Tables"]["Custom"]["Cursor"]["Value"]), "Rectangle 1 point");
    EXPECT_FLOAT_EQ(first(probe), 1 * 4 + 2);

    probe = Cursor(image, probeId, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(Text(probe["Tables"]["Custom"]["Cursor"]["Value"]), "Rectangle 4 points");
    EXPECT_FLOAT_EQ(first(probe), 2.5f);  // the average of 0, 1, 4 and 5
    const int32_t stamp = probe["Matrix"]["Axis"][0]["Values"].GetStamp();
    probe = Cursor(image, probeId, 0.2, 0.1, 1.2, 0.9, 1, 0);
    EXPECT_EQ(probe["Matrix"]["Axis"][0]["Values"].GetStamp(), stamp);
    EXPECT_EQ(Text(probe["Tables"]["Custom"]["Cursor"]["Value"]), "Rectangle 4 points");

    probe = Cursor(image, probeId, 2, 0, 2, 2, 2, 0);
    EXPECT_EQ(Text(probe["Tables"]["Custom"]["Cursor"]["Value"]), "Ellipse 0 point");
    EXPECT_FLOAT_EQ(first(probe), 2.5f);
}

// Hiding applies the last selection to the image's mask: nothing before any
// cursor spectrum, exactly the point's spectrum, a region's inside and then
// its outside (together everything); restoring brings every spectrum back.
TEST_F(MapperCursor, HidingAppliesTheLastSelectionAndRestoringShowsAll) {
    const int32_t image = Image({{0, 1, 2, 3}, {0, 1, 2}});
    const CVQVar data = Data()["Datas"][image];
    Data()["ActDataType"]["SpIm"] = image;
    const CVQVar mask = data["Matrix"]["Axis"][0]["Mask"];
    const auto visible = [&] {
        std::vector<int> shown;
        BlockAccess bytes(mask, VQT_GET_BLOCK);
        for (int i = 0; i < 12; ++i)
            if (!bytes.data() || (static_cast<const uint8_t*>(bytes.data())[i / 8] >> (i % 8)) & 1)
                shown.push_back(i);
        return shown;
    };
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) all[i] = i;

    EXPECT_EQ(mapper.HideSpectra(0, gui), 0);
    EXPECT_FALSE(mask.Exists());

    Cursor(image, NewData(), 2, 1, 2, 1, 0, 0);
    EXPECT_EQ(mapper.HideSpectra(0, gui), 0);
    std::vector<int> expected = all;
    expected.erase(expected.begin() + 6);
    EXPECT_EQ(visible(), expected);
    EXPECT_EQ(mapper.HideSpectra(2, gui), 0);
    EXPECT_FALSE(mask.Exists());

    Cursor(image, NewData(), 1, 0, 2, 1, 1, 0);
    EXPECT_EQ(mapper.HideSpectra(0, gui), 0);
    EXPECT_EQ(visible(), (std::vector<int>{0, 3, 4, 7, 8, 9, 10, 11}));
    EXPECT_EQ(mapper.HideSpectra(1, gui), 0);
    EXPECT_EQ(visible(), std::vector<int>{});
    EXPECT_EQ(mapper.HideSpectra(2, gui), 0);
    EXPECT_EQ(visible(), all);
}

// Axes above the map whose sizes multiply past the integers (a damaged
// file): the plane stays the one asked for, no spectrum lies there, and each
// axis is described at its own index of that plane.
TEST_F(MapperCursor, AxesAboveTheMapTooLongToCountStillDescribeThePlane) {
    const int32_t image = Image({{0, 1, 2}, {0, 1}});
    const CVQVar data = Data()["Datas"][image];
    std::vector<float> depth(50000), time(50000);
    for (int i = 0; i < 50000; ++i) depth[i] = static_cast<float>(i), time[i] = 0.5f * i;
    Axis(data["Matrix"]["Axis"][4], depth);
    Axis(data["Matrix"]["Axis"][5], time);
    data["Matrix"]["Axis"][4]["Type"] = "Z";
    data["Matrix"]["Axis"][5]["Type"] = "Time";
    const struct {
        int32_t plane;
        double depth, time;
    } cases[] = {{0, 0, 0}, {50003, 3, 0.5}, {2147483647, 33647, 21474.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plane);
        const CVQVar probe = Cursor(image, NewData(), 1, 1, 1, 1, 0, c.plane);
        EXPECT_EQ(probe["MapParam"]["Index"].Get(-1), c.plane);
        EXPECT_EQ(probe["MapIndex"].Get(-2), c.plane ? -1 : 4);
        const CVQVar custom = probe["Tables"]["Custom"];
        EXPECT_DOUBLE_EQ(custom["Z"]["Pos"].Get(-1.0), c.depth);
        EXPECT_DOUBLE_EQ(custom["Time"]["Pos"].Get(-1.0), c.time);
    }
}

// A pass that cannot read the image builds nothing and is tried again: once
// the image can be read, the same cursor gives its spectrum.
TEST_F(MapperCursor, ACursorSpectrumThatFailedIsBuiltByTheNextPass) {
    const int32_t image = Image({{0, 1, 2}, {0, 1}});
    const CVQVar data = Data()["Datas"][image];
    const CVQVar spectral = data["Matrix"]["Axis"][1]["Values"];
    {
        BlockAccess ints(spectral, VQT_NEW_BLOCK, VQ_INT, kPoints);
        for (int i = 0; i < kPoints; ++i) static_cast<int32_t*>(ints.data())[i] = 100 + i;
    }
    const int32_t probeId = NewData();
    const CVQVar probe = Data()["Datas"][probeId];
    const auto make = [&] {
        return mapper.MakeCursorSpectrum(data, probe, 2, 1, 2, 1, 0, 0, false,
                                         Data()["Cursors"]["Probe"]["Values"][15]["Points"], gui);
    };
    EXPECT_EQ(make(), E_FAIL);
    Axis(data["Matrix"]["Axis"][1], std::vector<float>(kPoints, 1.0f));
    EXPECT_EQ(make(), 0);
    EXPECT_EQ(probe["MapIndex"].Get(-2), 1 * 3 + 2);
    BlockAccess values(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
    ASSERT_NE(values.floats(), nullptr);
    EXPECT_FLOAT_EQ(values.floats()[0], 5.0f);
}

}  // namespace
