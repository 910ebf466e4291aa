// The green/blue ratio map and the average intensity under an area's cursor.

#include <limits>

#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"

namespace {

class MapperRatio : public MappingFixture {
protected:
    MapperRatio() {
        mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping")));
        // The widget system has started: the ratio map and the average run.
        root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
            r = 1;
            return true;
        });
    }
    // A map data of lines x length values with its own axis 1.
    int32_t NewMap(int lines, int length, const std::vector<float>& values) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar d = Data()["Datas"][id];
        BlockAccess x(d["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, length);
        for (int i = 0; i < length; ++i) x.floats()[i] = static_cast<float>(i);
        BlockAccess v(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, lines * length);
        std::copy(values.begin(), values.end(), v.floats());
        return id;
    }
    // Axis 1 X (0..5), axis 2 Y (0..3), value 10 y + x held as the given
    // kind (floats or grey bytes); it becomes the active data.
    int32_t TenYPlusX(int32_t kind) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar d = Data()["Datas"][id];
        {
            BlockAccess ax(d["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 6);
            for (int i = 0; i < 6; ++i) ax.floats()[i] = float(i);
            BlockAccess ay(d["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 4);
            for (int i = 0; i < 4; ++i) ay.floats()[i] = float(i);
            BlockAccess v(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind, 24);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) {
                    if (kind == VQ_FLOAT)
                        v.floats()[y * 6 + x] = float(10 * y + x);
                    else
                        static_cast<uint8_t*>(v.data())[y * 6 + x] = uint8_t(10 * y + x);
                }
        }
        d["Matrix"]["Axis"][1]["Type"] = "X";
        d["Matrix"]["Axis"][2]["Type"] = "Y";
        Data()["ActData"] = id;
        return id;
    }
    CVQMapper mapper;
};

// Green over blue, 0 where blue is 0, over the common line length only; the
// inputs' stamps decide when it is computed again; off keeps the data.
TEST_F(MapperRatio, RatioOfTheGreenAndBlueMaps) {
    const int32_t image = NewImage(4, 3, 8, [](int r, int i) { return float(r + i); });
    const CVQVar maps = Data()["Children"][image]["Maps"];
    // Green has 3 points per line where the image has 4: the fourth column stays 0.
    maps[1] = NewMap(3, 3, {2, 4, 6, 8, 10, 12, 14, 16, 18});
    maps[2] = NewMap(3, 4, {1, 2, 0, 9, 4, 5, 7, 9, 2, 8, 6, 9});
    ASSERT_EQ(mapper.UpdateRatioMap(Data()["Datas"][image], image, 0x400, gui), 0);
    const int32_t ratioId = maps[3];
    const CVQVar ratio = Data()["Datas"][ratioId];
    ASSERT_TRUE(ratio.Exists());
    const std::vector<float> expected = {2, 2, 0, 0, 2, 2, 12.0f / 7, 0, 7, 2, 3, 0};
    EXPECT_EQ(Floats(ratio["Matrix"]["Axis"][0]["Values"]), expected);
    EXPECT_EQ(ratio["Color"].Get(0), 0xFFFF0F);
    EXPECT_EQ(std::string(ratio["Type"].GetString().c_str()), "Map");
    EXPECT_EQ(ratio["Parent"].Get(0), image);
    EXPECT_EQ(std::string(ratio["Tables"]["History"][0]["Params"].GetString().c_str()), "From Map");
    // Unchanged inputs: nothing is written again.
    const int32_t stamp = StampOf(ratio["Matrix"]["Axis"][0]["Values"]);
    mapper.UpdateRatioMap(Data()["Datas"][image], image, 0x400, gui);
    EXPECT_EQ(StampOf(ratio["Matrix"]["Axis"][0]["Values"]), stamp);
    // A new blue map is read again.
    maps[2] = NewMap(3, 4, std::vector<float>(12, 2.0f));
    mapper.UpdateRatioMap(Data()["Datas"][image], image, 0x400, gui);
    EXPECT_FLOAT_EQ(Floats(ratio["Matrix"]["Axis"][0]["Values"])[4], 4.0f);
    // Switched off: the data is kept.
    EXPECT_EQ(mapper.UpdateRatioMap(Data()["Datas"][image], image, 0, gui), 0);
    EXPECT_TRUE(Data()["Datas"][ratioId].Exists());
    EXPECT_EQ(maps[3].Get(0), ratioId);
}

TEST_F(MapperRatio, AMissingBlueMapFailsAndIsTriedAgain) {
    const int32_t image = NewImage(2, 2, 4, [](int r, int i) { return float(r + i); });
    const CVQVar maps = Data()["Children"][image]["Maps"];
    maps[1] = NewMap(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(mapper.UpdateRatioMap(Data()["Datas"][image], image, 0x400, gui), E_FAIL);
    maps[2] = NewMap(2, 2, {1, 1, 1, 2});
    EXPECT_EQ(mapper.UpdateRatioMap(Data()["Datas"][image], image, 0x400, gui), 0);
    EXPECT_EQ(Floats(Data()["Datas"][maps[3].Get(0)]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1, 2, 3, 2}));
}

// Maps of 75,000 points kept paged: the ratio is read and written line by
// line, the maps stay paged, and the lines past the first page are right.
TEST_F(MapperRatio, TheRatioOfLargePagedMapsLeavesThemPaged) {
    constexpr int kWidth = 250, kLines = 300, kPoints = kWidth * kLines;
    const int32_t image = NewImage(kWidth, kLines, 2, [](int, int) { return 1.0f; });
    const CVQVar maps = Data()["Children"][image]["Maps"];
    std::vector<float> green(kPoints), blue(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        green[k] = float(k % 97);
        blue[k] = float(k % 5);
    }
    maps[1] = NewMap(kLines, kWidth, green);
    maps[2] = NewMap(kLines, kWidth, blue);
    const auto paged = [](const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK_PAGED);
        return block.data() && VQPagingStore::Instance().IsPaged(
                                   BlockHeaderOf(static_cast<const uint8_t*>(block.data())));
    };
    const auto values = [this](int32_t id) { return Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]; };
    for (int n = 1; n <= 2; ++n) {
        { BlockAccess edit(values(maps[n]), VQT_EDIT_BLOCK_PAGED); }  // kept paged, as large maps are
        ASSERT_TRUE(paged(values(maps[n])));
    }
    ASSERT_EQ(mapper.UpdateRatioMap(Data()["Datas"][image], image, 0x400, gui), 0);
    EXPECT_TRUE(paged(values(maps[1])));
    EXPECT_TRUE(paged(values(maps[2])));
    const CVQVar ratio = values(maps[3]);
    EXPECT_TRUE(paged(ratio));
    const std::vector<float> got = Floats(ratio);
    ASSERT_EQ(got.size(), size_t{kPoints});
    for (int k = 0; k < kPoints; ++k)
        ASSERT_FLOAT_EQ(got[k], blue[k] != 0 ? green[k] / blue[k] : 0.0f) << k;
}

// The background pass keeps the ratio map while "Mode" asks for it.
TEST_F(MapperRatio, TheUpdatePassMakesTheRatioMap) {
    const int32_t image = NewImage(
        5, 4, 16, [](int r, int i) { return float((i == 4 ? r + 1 : 0) + (i == 12 ? 2 : 0)); });
    Data()["Areas"]["SpIm"]["Datas"][0] = image;
    Params()["Mode"] = 0x400;
    Params()["MapType"][1] = 0;
    Params()["MapType"][2] = 0;
    const CVQVar ranges = Data()["Cursors"]["Map"]["Values"];
    ranges[1]["Spectr"][0] = 103.0;
    ranges[1]["Spectr"][1] = 105.0;
    ranges[2]["Spectr"][0] = 111.0;
    ranges[2]["Spectr"][1] = 113.0;
    for (int i = 0; i < 3; ++i) CVQMapper::Background(&mapper, 0, 0, gui);
    const int32_t ratioId = Data()["Children"][image]["Maps"][3];
    ASSERT_NE(ratioId, 0);
    const auto values = Floats(Data()["Datas"][ratioId]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 20u);
    for (int r = 0; r < 20; ++r) EXPECT_FLOAT_EQ(values[r], (r + 1) / 2.0f) << r;
}

// The average over the rectangle or ellipse of the active area's cursor,
// written to status pane 3 and computed again only when the data or the
// cursor changed.
TEST_F(MapperRatio, AverageIntensityUnderTheAreaCursor) {
    TenYPlusX(VQ_FLOAT);
    const int32_t areaKey = static_cast<int32_t>(GetHash("Map"));
    const int32_t cursorKey = static_cast<int32_t>(GetHash("Probe"));
    Data()["ActArea"] = areaKey;
    const CVQVar area = Data()["Areas"][areaKey];
    area["Style"] = 1;
    area["Cursor"] = cursorKey;
    const CVQVar cursor = Data()["Cursors"][cursorKey];
    auto corners = [&](int type, double x1, double x2, double y1, double y2) {
        cursor["ActIndex"] = type;
        cursor["Values"][type]["X"][0] = x1;
        cursor["Values"][type]["X"][1] = x2;
        cursor["Values"][type]["Y"][0] = y1;
        cursor["Values"][type]["Y"][1] = y2;
    };
    const CVQVar pane = Data()["Info"]["Pane"][3];
    // Rectangle x 1..3, y 1..2: mean of 10y + x = 15 + 2.
    corners(1, 3, 1, 2, 1);
    ASSERT_EQ(mapper.UpdateAreaAverage(gui), 0);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 17.0);
    EXPECT_EQ(std::string(Data()["Info"]["ToolTip"][3].GetString().c_str()), "Average intensity");
    // Nothing changed: not computed again, even from another area with the same cursor.
    pane = 99.0;
    const int32_t other = static_cast<int32_t>(GetHash("Score"));
    Data()["Areas"][other]["Style"] = 1;
    Data()["Areas"][other]["Cursor"] = cursorKey;
    Data()["ActArea"] = other;
    mapper.UpdateAreaAverage(gui);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 99.0);
    // An ellipse over x 0..4, y 0..2 keeps the centre line's points and drops the corners.
    corners(2, 0, 4, 0, 2);
    mapper.UpdateAreaAverage(gui);
    const double ellipse = pane.Get(0.0);
    EXPECT_GT(ellipse, 11.0);
    EXPECT_LT(ellipse, 13.0);
    // A flat ellipse counts nothing.
    corners(2, 0, 4, 1, 1);
    mapper.UpdateAreaAverage(gui);
    EXPECT_DOUBLE_EQ(pane.Get(-1.0), 0.0);
    // A point cursor or an area without style bit 0 leaves the pane alone.
    pane = 5.0;
    corners(0, 1, 1, 1, 1);
    mapper.UpdateAreaAverage(gui);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 5.0);
    corners(1, 0, 5, 0, 3);
    Data()["Areas"][other]["Style"] = 0;
    mapper.UpdateAreaAverage(gui);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 5.0);
}

}  // namespace

namespace {

// A grey camera image (a byte a pixel) is averaged by its pixel values, as
// the same values held as floats are; the ellipse of x 0..4, y 0..2 keeps
// 11 of its 15 points (those inside it once moved half a sample toward
// its centre): (1 + 2 + 3) + (10 * 5 + 10) + (20 * 3 + 6) over 11 = 12.
TEST_F(MapperRatio, AverageOfAGreyImageIsThatOfItsPixelValues) {
    const struct {
        int32_t kind;
        const char* what;
    } kinds[] = {{VQ_FLOAT, "floats"}, {VQ_GRAY, "grey bytes"}};
    const int32_t areaKey = static_cast<int32_t>(GetHash("Map"));
    const int32_t cursorKey = static_cast<int32_t>(GetHash("Probe"));
    Data()["ActArea"] = areaKey;
    Data()["Areas"][areaKey]["Style"] = 1;
    Data()["Areas"][areaKey]["Cursor"] = cursorKey;
    const CVQVar cursor = Data()["Cursors"][cursorKey];
    const CVQVar pane = Data()["Info"]["Pane"][3];
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        TenYPlusX(k.kind);
        for (int type : {1, 2}) {
            cursor["ActIndex"] = type;
            cursor["Values"][type]["X"][0] = type == 1 ? 3.0 : 0.0;
            cursor["Values"][type]["X"][1] = type == 1 ? 1.0 : 4.0;
            cursor["Values"][type]["Y"][0] = type == 1 ? 2.0 : 0.0;
            cursor["Values"][type]["Y"][1] = type == 1 ? 1.0 : 2.0;
            pane = -1.0;
            ASSERT_EQ(mapper.UpdateAreaAverage(gui), 0) << type;
            EXPECT_DOUBLE_EQ(pane.Get(0.0), type == 1 ? 17.0 : 12.0) << type;
        }
    }
}

}  // namespace

namespace {

// A data of two planes along a third axis: every plane's lines in the range
// take part, up to the lines "Temp"/"MaxRow" lets through.
TEST_F(MapperRatio, TheAverageTakesEveryPlaneUpToMaxRow) {
    const int32_t id = TenYPlusX(VQ_FLOAT);
    const CVQVar d = Data()["Datas"][id];
    {
        BlockAccess v(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 48);
        for (int k = 0; k < 48; ++k) v.floats()[k] = float(10 * ((k / 6) % 4) + k % 6 + (k >= 24 ? 100 : 0));
    }
    const int32_t areaKey = static_cast<int32_t>(GetHash("Map"));
    const int32_t cursorKey = static_cast<int32_t>(GetHash("Probe"));
    Data()["ActArea"] = areaKey;
    Data()["Areas"][areaKey]["Style"] = 1;
    Data()["Areas"][areaKey]["Cursor"] = cursorKey;
    const CVQVar cursor = Data()["Cursors"][cursorKey];
    cursor["ActIndex"] = 1;
    cursor["Values"][1]["X"][0] = 1.0;
    cursor["Values"][1]["X"][1] = 9.0;  // past the axis: up to its last point
    cursor["Values"][1]["Y"][0] = 1.0;
    cursor["Values"][1]["Y"][1] = 2.0;
    const CVQVar pane = Data()["Info"]["Pane"][3];
    // Lines 1, 2 of each plane, x 1..5: 10 y + x averages 18; the second plane
    // (lines 4 to 7) adds 100. "MaxRow" 5 lets line 1 of the second plane in.
    const struct {
        int32_t maxRow;  // 0: not set
        double average;
    } cases[] = {{0, 68.0}, {-1, 68.0}, {3, 18.0}, {4, 18.0}, {5, (13.0 + 23.0 + 113.0) / 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxRow);
        if (c.maxRow)
            d["Temp"]["MaxRow"] = c.maxRow;
        else
            d["Temp"]["MaxRow"].Remove(1);
        cursor["Values"][1]["X"][1] = 9.0 + c.maxRow;  // a change each time
        ASSERT_EQ(mapper.UpdateAreaAverage(gui), 0);
        EXPECT_NEAR(pane.Get(0.0), c.average, 1e-9);
    }
}

// A session or a file whose change stamps stand near the top of their range:
// the sum of the data's and the cursor's stamps does not overflow, and the
// average is computed and then kept as before.
TEST_F(MapperRatio, TheAverageKeepsWorkingWithStampsNearTheirLimit) {
    auto& counters = TreeCounters();
    const int32_t before = counters.nStamp.load();
    counters.nStamp = std::numeric_limits<int32_t>::max() - 100000;
    TenYPlusX(VQ_FLOAT);
    const int32_t areaKey = static_cast<int32_t>(GetHash("Map"));
    const int32_t cursorKey = static_cast<int32_t>(GetHash("Probe"));
    Data()["ActArea"] = areaKey;
    Data()["Areas"][areaKey]["Style"] = 1;
    Data()["Areas"][areaKey]["Cursor"] = cursorKey;
    const CVQVar cursor = Data()["Cursors"][cursorKey];
    cursor["ActIndex"] = 1;
    cursor["Values"][1]["X"][0] = 3.0;
    cursor["Values"][1]["X"][1] = 1.0;
    cursor["Values"][1]["Y"][0] = 2.0;
    cursor["Values"][1]["Y"][1] = 1.0;
    const CVQVar pane = Data()["Info"]["Pane"][3];
    EXPECT_EQ(mapper.UpdateAreaAverage(gui), 0);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 17.0);
    pane = 99.0;
    EXPECT_EQ(mapper.UpdateAreaAverage(gui), 0);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 99.0) << "nothing changed: not computed again";
    // The stamps handed out here belong to this test's trees alone.
    counters.nStamp = before;
}

}  // namespace

namespace {

// Points that land exactly on the ellipse once moved half a sample toward
// its centre are outside it: x 0.25..1.75 gives indexes 0..2 (samples of
// 0.5), so (0, 1) and (2, 1) touch the ellipse and only the middle column
// counts. A block that cannot be read fails and leaves the pane alone.
TEST_F(MapperRatio, TheEllipseCountsOnlyPointsStrictlyInsideIt) {
    const int32_t id = TenYPlusX(VQ_FLOAT);
    {
        BlockAccess v(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        v.floats()[1 * 6 + 2] = 100.0f;  // (2, 1), on the ellipse
    }
    const int32_t areaKey = static_cast<int32_t>(GetHash("Map"));
    const int32_t cursorKey = static_cast<int32_t>(GetHash("Probe"));
    Data()["ActArea"] = areaKey;
    Data()["Areas"][areaKey]["Style"] = 1;
    Data()["Areas"][areaKey]["Cursor"] = cursorKey;
    const CVQVar cursor = Data()["Cursors"][cursorKey];
    cursor["ActIndex"] = 2;
    cursor["Values"][2]["X"][0] = 0.25;
    cursor["Values"][2]["X"][1] = 1.75;
    cursor["Values"][2]["Y"][0] = 0.0;
    cursor["Values"][2]["Y"][1] = 2.0;
    const CVQVar pane = Data()["Info"]["Pane"][3];
    ASSERT_EQ(mapper.UpdateAreaAverage(gui), 0);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), (1.0 + 11.0 + 21.0) / 3);

    // Without a second axis there is no rectangle to average over.
    Data()["Datas"][id]["Matrix"]["Axis"][2].Remove(1);
    pane = 7.0;
    EXPECT_EQ(mapper.UpdateAreaAverage(gui), E_FAIL);
    EXPECT_DOUBLE_EQ(pane.Get(0.0), 7.0);
}

}  // namespace
