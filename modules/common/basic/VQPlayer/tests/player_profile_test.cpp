// The line profile of the length cursor over an image, painted through a
// drawer that records what it is asked to draw: one curve for a single line,
// the band's outline for a wider one, the width clamped, and the "Profile"
// data made on the module's call thread, never inside the paint call.
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "modules/common/basic/VQPlayer/tests/player_fixture.h"
#include "sdk/tests/quiet_drawer.h"

namespace {

// Linear mapping of the plot; every DrawBox is kept.
class RecordingDrawer final : public CVQQuietDrawer {
public:
    RecordingDrawer() {
        m_rcPlot = RECT{0, 0, 400, 200};
        m_ptMouse = POINT{0, 0};
        m_rcFull = m_rcTile = m_rcClip = m_rcBand = m_rcPlot;
    }
    int32_t ValueToPixel(double value, int32_t axis) override {
        if (axis == VQ_AXIS_X) return static_cast<int32_t>(value * 20);
        if (axis == VQ_AXIS_Y) return static_cast<int32_t>(200 - value * 20);
        return static_cast<int32_t>((value - 500) / 4);  // 500 .. 1520 onto the palette
    }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, x2, y2, flags});
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t, int32_t, uint32_t,
                        void**) override {
        colours.push_back(colour);
        return 0;
    }

    struct Box {
        double x1, y1, x2, y2;
        uint32_t flags;
    };
    int32_t Count(uint32_t kind, bool pixels) const {
        int32_t n = 0;
        for (const Box& b : boxes)
            n += (b.flags & VQDB_KIND_MASK) == kind && ((b.flags & VQDB_PIXELS) != 0) == pixels;
        return n;
    }
    std::vector<Box> boxes;
    std::vector<int32_t> colours;
};

void Floats(const CVQVar& node, const std::vector<float>& values) {
    float* block = nullptr;
    ASSERT_EQ(node.Call(VQ_FLOAT, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK),
              static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), block);
    node.Release(block, VQT_NEW_BLOCK);
}

std::vector<float> FloatsOf(const CVQVar& node) {
    float* block = nullptr;
    const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
    std::vector<float> out;
    if (block) out.assign(block, block + n);
    if (block) node.Release(block, VQT_GET_BLOCK);
    return out;
}

class PlayerProfileTest : public PlayerTest {
protected:
    PlayerProfileTest() {
        root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
            r = 1;
            return true;
        });
        // A 20 x 10 grey image, value 500 + column + 100 x row.
        image = NewData();
        const CVQVar data = Data()["Datas"][image];
        data["Type"] = "Image";
        const CVQVar axes = data["Matrix"]["Axis"];
        axes[1]["Type"] = "X";
        axes[2]["Type"] = "Y";
        std::vector<float> xs, ys, values;
        for (int i = 0; i < 20; ++i) xs.push_back(static_cast<float>(i));
        for (int j = 0; j < 10; ++j) ys.push_back(static_cast<float>(j));
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 20; ++i) values.push_back(static_cast<float>(500 + i + 100 * j));
        Floats(axes[1]["Values"], xs);
        Floats(axes[2]["Values"], ys);
        Floats(axes[0]["Values"], values);
        area = Data()["Areas"]["CustAr3"];
        area["Datas"][image]["ID"] = image;
        area["ActTool"] = static_cast<int32_t>(GetHash("Length"));
        const CVQVar length = Data()["Cursors"]["Length"];
        length["Prof"] = 1;
        length["ProfW"] = 1;
        Line(2, 5, 17, 5);
        drawer.m_Area = area;
        drawer.m_nStyle = 1;
        drawer.m_nItem = 1 | 2 | 4 | 8;
    }
    void Line(double x0, double y0, double x1, double y1) {
        const CVQVar ends = Data()["Cursors"]["Length"]["Values"][13];
        ends[static_cast<int32_t>(GetHash("X"))][0] = x0;
        ends[static_cast<int32_t>(GetHash("X"))][1] = x1;
        ends[static_cast<int32_t>(GetHash("Y"))][0] = y0;
        ends[static_cast<int32_t>(GetHash("Y"))][1] = y1;
    }
    void Paint() {
        drawer.boxes.clear();
        CVQVar path = Data()["Datas"][image];
        root.Host().CallHooks("PaintAfter", 0, 0, gui, reinterpret_cast<intptr_t>(&path),
                              reinterpret_cast<intptr_t>(&drawer), 0);
    }
    // The profile p of a tab: its data document.
    CVQVar ProfileOf(const CVQVar& tab, int32_t p) {
        return Data()["Datas"][static_cast<int32_t>(tab["Datas"][p]["ID"])];
    }
    // Returns once the module's call thread has written the profiles posted so far.
    static void WaitForProfileData() {
        const std::string module = std::string(KESTROLA_STAGE_DIR) + "/MODULES/COMMON/BASIC/VQPlayer.so";
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << module;
        auto wait = reinterpret_cast<void (*)()>(::dlsym(handle, "VQPlayerWaitForProfileDataForTests"));
        ASSERT_NE(wait, nullptr);
        wait();
        ::dlclose(handle);
    }
    // Paints, waits until the call thread has written what the painting
    // posted, and tells whether the tab holds `count` profiles, each written
    // whole: their colours, which it sets last, are back.
    bool PaintAndWrite(const CVQVar& tab, int32_t count) {
        for (int32_t p = 0; p < tab["Datas"].GetSize(); ++p) ProfileOf(tab, p)["Color"] = 0;
        Paint();
        WaitForProfileData();
        if (tab["Datas"].GetSize() != count) return false;
        for (int32_t p = 0; p < count; ++p)
            if (static_cast<int32_t>(ProfileOf(tab, p)["Color"]) == 0) return false;
        return true;
    }

    int32_t image = 0;
    CVQVar area;
    RecordingDrawer drawer;
};

}  // namespace

TEST_F(PlayerProfileTest, SingleLineDrawsOneCurveLiftedOffTheLine) {
    Paint();
    EXPECT_EQ(drawer.Count(VQDB_MOVE, true), 1);
    EXPECT_GE(drawer.Count(VQDB_LINE_TO, true), 14);
    EXPECT_EQ(drawer.Count(VQDB_LINE, false), 0);  // no band outline
    // Along a horizontal line the curve rises with the values: offset = index x scale + 10.
    const double scale = 400 * 30.0 / 51000;
    const auto& first = drawer.boxes.front();
    EXPECT_NEAR(first.x1, 2 * 20, 1e-9);
    EXPECT_NEAR(first.y1, 200 - 5 * 20 - (125 * scale + 10), 1e-9);  // value 1002: index 125
}

TEST_F(PlayerProfileTest, BandDrawsItsOutlineAndTheMeanCurve) {
    Data()["Cursors"]["Length"]["ProfW"] = 2;
    Paint();
    EXPECT_EQ(drawer.Count(VQDB_LINE, false), 1);
    EXPECT_EQ(drawer.Count(VQDB_LINE_TO, false), 3);
    EXPECT_EQ(drawer.Count(VQDB_MOVE, true), 1);
    EXPECT_EQ(drawer.colours.front(), 0xfa6e);  // the outline's default colour
    // The outline joins the band's two lines, at -step and +step off the
    // cursor's line (step: the mean pixel size, (19 / 20 + 9 / 10) / 2).
    const double step = (19.0 / 20 + 9.0 / 10) / 2;
    std::vector<RecordingDrawer::Box> outline;
    for (const auto& box : drawer.boxes)
        if (!(box.flags & VQDB_PIXELS)) outline.push_back(box);
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_NEAR(outline[0].y1, 5 - step, 1e-9);
    EXPECT_NEAR(outline[0].y2, 5 - step, 1e-9);
    EXPECT_NEAR(outline[1].x1, 17, 1e-9);
    EXPECT_NEAR(outline[1].y1, 5 + step, 1e-9);
    EXPECT_NEAR(outline[2].x1, 2, 1e-9);
    EXPECT_NEAR(outline[2].y1, 5 + step, 1e-9);
    EXPECT_NEAR(outline[3].y1, 5 - step, 1e-9);
}

TEST_F(PlayerProfileTest, WidthOutOfRangeIsWrittenBackClamped) {
    const CVQVar width = Data()["Cursors"]["Length"]["ProfW"];
    for (const auto& [given, kept] : {std::pair{0, 1}, std::pair{20, 15}, std::pair{7, 7}}) {
        width = given;
        Paint();
        EXPECT_EQ(static_cast<int32_t>(width), kept) << given;
    }
}

TEST_F(PlayerProfileTest, NothingWithoutTheLengthToolOrOnCurves) {
    area["ActTool"] = static_cast<int32_t>(GetHash("Zoom"));
    Paint();
    EXPECT_TRUE(drawer.boxes.empty());
    area["ActTool"] = static_cast<int32_t>(GetHash("Length"));
    drawer.m_nStyle = 0x200001;  // a raster area showing curves
    Paint();
    EXPECT_TRUE(drawer.boxes.empty());
    drawer.m_nStyle = 1;
    Line(30, 5, 40, 5);  // wholly outside the image
    Paint();
    EXPECT_TRUE(drawer.boxes.empty());
}

TEST_F(PlayerProfileTest, ProfileDataIsMadeOnTheCallThreadNotWhilePainting) {
    const CVQVar tab = Data()["Areas"]["CustAr0"];
    tab["Type"] = "Profile";
    area["Temp"]["Profile"] = 1;  // "Open profile in Tab"
    const int32_t before = Data()["Datas"].GetSize();
    {
        // The painting holds the tree for the whole paint: the writer waits.
        std::lock_guard hold(TreeLock());
        Paint();
        EXPECT_EQ(Data()["Datas"].GetSize(), before);
        EXPECT_EQ(static_cast<int32_t>(area["Temp"]["Profile"]), 0);  // consumed by the last item
    }
    WaitForProfileData();
    ASSERT_EQ(tab["Datas"].GetSize(), 1);
    const int32_t id = tab["Datas"][0]["ID"];
    const CVQVar profile = Data()["Datas"][id];
    EXPECT_EQ(static_cast<int32_t>(profile["Color"]), 0xff0000);
    EXPECT_EQ(static_cast<int32_t>(profile["Type"]), static_cast<int32_t>(GetHash("Profile")));
    EXPECT_EQ(static_cast<int32_t>(profile["Matrix"]["Axis"][1]["Type"]),
              static_cast<int32_t>(GetHash("Distance")));
    const std::vector<float> values = FloatsOf(profile["Matrix"]["Axis"][0]["Values"]);
    ASSERT_GE(values.size(), 15u);
    for (size_t k = 0; k < 15; ++k) EXPECT_FLOAT_EQ(values[k], 1002.0f + k) << k;
    const std::vector<float> distance = FloatsOf(profile["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(distance.size(), values.size());
    EXPECT_FLOAT_EQ(distance.back(), 15.0f);
}

TEST_F(PlayerProfileTest, PlaneShownIsTheOneRead) {
    // Three planes; the area asks for plane 5, which is clamped to the last.
    const CVQVar data = Data()["Datas"][image];
    std::vector<float> values;
    for (int p = 0; p < 3; ++p)
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 20; ++i)
                values.push_back(static_cast<float>(500 + i + 100 * j + 10000 * p));
    Floats(data["Matrix"]["Axis"][0]["Values"], values);
    Floats(data["Matrix"]["Axis"][3]["Values"], {0.0f, 1.0f, 2.0f});
    area["Depth"] = 5;
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    area["Temp"]["Profile"] = 1;
    ASSERT_TRUE(PaintAndWrite(tab, 1));
    const std::vector<float> profile =
        FloatsOf(Data()["Datas"][static_cast<int32_t>(tab["Datas"][0]["ID"])]["Matrix"]["Axis"][0]
                       ["Values"]);
    ASSERT_GE(profile.size(), 15u);
    EXPECT_FLOAT_EQ(profile[0], 21002.0f);
}

TEST_F(PlayerProfileTest, ColourImageGivesOneCurveAndOneProfilePerChannel) {
    // The same 20 x 10 image as 3-byte pixels (blue, green, red).
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    uint8_t* block = nullptr;
    const int32_t pixels = 20 * 10;
    ASSERT_GE(values.Call(VQ_RGB, &block, pixels, VQT_NEW_BLOCK), pixels);
    for (int32_t k = 0; k < pixels; ++k) {
        block[3 * k] = static_cast<uint8_t>(10 + k % 20);  // blue follows the column
        block[3 * k + 1] = 100;
        block[3 * k + 2] = 200;
    }
    values.Release(block, VQT_NEW_BLOCK);
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    area["Temp"]["Profile"] = 1;
    ASSERT_TRUE(PaintAndWrite(tab, 3));
    EXPECT_EQ(drawer.Count(VQDB_MOVE, true), 3);  // one curve per channel
    std::vector<int32_t> colours;
    for (int32_t p = 0; p < 3; ++p)
        colours.push_back(Data()["Datas"][static_cast<int32_t>(tab["Datas"][p]["ID"])]["Color"]);
    EXPECT_EQ(colours, (std::vector<int32_t>{0xff0000, 0x00ff00, 0x0000ff}));
}

// A band over a colour image averages every channel over all its lines, not
// only the last channel read.
TEST_F(PlayerProfileTest, ColourBandAveragesEveryChannelOverAllItsLines) {
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    uint8_t* block = nullptr;
    const int32_t pixels = 20 * 10;
    ASSERT_GE(values.Call(VQ_RGB, &block, pixels, VQT_NEW_BLOCK), pixels);
    for (int32_t k = 0; k < pixels; ++k) {
        const int32_t row = k / 20;
        for (int32_t b = 0; b < 3; ++b) block[3 * k + b] = static_cast<uint8_t>(row * row + b);
    }
    values.Release(block, VQT_NEW_BLOCK);
    // Three lines about y = 5, 1.5 steps apart: rows 4, 5 and 6.
    Data()["Cursors"]["Length"]["ProfW"] = 3;
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    area["Temp"]["Profile"] = 1;
    ASSERT_TRUE(PaintAndWrite(tab, 3));
    EXPECT_EQ(drawer.Count(VQDB_MOVE, true), 3);  // one mean curve per channel
    std::vector<float> means;
    for (int32_t p = 0; p < 3; ++p) {
        const std::vector<float> profile = FloatsOf(ProfileOf(tab, p)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_GE(profile.size(), 15u) << p;
        for (size_t k = 0; k < 15; ++k) EXPECT_FLOAT_EQ(profile[k], profile.front()) << p;
        means.push_back(profile.front());
    }
    std::sort(means.begin(), means.end());
    const float grey = (16 + 25 + 36) / 3.0f;
    EXPECT_FLOAT_EQ(means[0], grey);
    EXPECT_FLOAT_EQ(means[1], grey + 1);
    EXPECT_FLOAT_EQ(means[2], grey + 2);
}

// The profile written to data holds one value per sample, each at its
// distance from the line's start, whichever way the line was drawn: the last
// column of a horizontal line included, an upward line not read backwards.
TEST_F(PlayerProfileTest, ProfileDataRunsFromTheLineStartToItsEnd) {
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    struct Case {
        double x0, y0, x1, y1;
        int32_t width;
    };
    const Case cases[] = {{2, 5, 17, 5, 1}, {17, 5, 2, 5, 1}, {4, 1, 4, 8, 1}, {4, 8, 4, 1, 1},
                          {1, 1, 8, 8, 1},  {8, 8, 1, 1, 1},  {2, 5, 17, 5, 3}, {17, 5, 2, 5, 3},
                          {4, 1, 4, 8, 3},  {4, 8, 4, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1
                                        << " width " << c.width);
        Line(c.x0, c.y0, c.x1, c.y1);
        Data()["Cursors"]["Length"]["ProfW"] = c.width;
        const int32_t n =
            static_cast<int32_t>(std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0))) + 1;
        std::vector<float> expected;
        for (int32_t k = 0; k < n; ++k) {
            const double f = static_cast<double>(k) / (n - 1);
            expected.push_back(static_cast<float>(500 + c.x0 + (c.x1 - c.x0) * f +
                                                  100 * (c.y0 + (c.y1 - c.y0) * f)));
        }
        area["Temp"]["Profile"] = 1;
        ASSERT_TRUE(PaintAndWrite(tab, 1));
        EXPECT_EQ(FloatsOf(ProfileOf(tab, 0)["Matrix"]["Axis"][0]["Values"]), expected);
    }
}

// A grey image after a colour one leaves one profile in the tab: the other
// channels' profiles are closed.
TEST_F(PlayerProfileTest, GreyImageAfterAColourOneClosesTheSurplusProfiles) {
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const std::vector<float> grey = FloatsOf(values);
    uint8_t* block = nullptr;
    ASSERT_GE(values.Call(VQ_RGB, &block, 200, VQT_NEW_BLOCK), 200);
    std::fill(block, block + 600, uint8_t{50});
    values.Release(block, VQT_NEW_BLOCK);
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    area["Temp"]["Profile"] = 1;
    ASSERT_TRUE(PaintAndWrite(tab, 3));
    std::vector<int32_t> ids;
    for (int32_t p = 0; p < 3; ++p) ids.push_back(tab["Datas"][p]["ID"]);

    Floats(values, grey);
    ASSERT_TRUE(PaintAndWrite(tab, 1));  // the open tab follows the line: no new request needed
    EXPECT_EQ(static_cast<int32_t>(tab["Datas"][0]["ID"]), ids[0]);
    EXPECT_FALSE(Data()["Datas"][ids[1]].Exists());
    EXPECT_FALSE(Data()["Datas"][ids[2]].Exists());
    const std::vector<float> profile = FloatsOf(Data()["Datas"][ids[0]]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(profile.front(), 1002.0f);
}

// Axis coordinates stored as doubles or integers are read as the numbers
// they are, not as floats: the profile is the one of a float axis.
TEST_F(PlayerProfileTest, AxisCoordinatesOfAnyNumberKindGiveTheSameProfile) {
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    const CVQVar axes = Data()["Datas"][image]["Matrix"]["Axis"];
    auto store = [&](const CVQVar& node, int32_t kind, int32_t n) {
        void* block = nullptr;
        ASSERT_EQ(node.Call(kind, &block, n, VQT_NEW_BLOCK), n);
        for (int32_t i = 0; i < n; ++i) {
            if (kind == VQ_DOUBLE) static_cast<double*>(block)[i] = i;
            if (kind == VQ_INT) static_cast<int32_t*>(block)[i] = i;
        }
        node.Release(block, VQT_NEW_BLOCK);
    };
    // A short diagonal near the origin, inside the data whichever limits the
    // axes give: samples (0, 0) and (1, 1).
    Line(0, 0, 1, 1);
    for (int32_t kind : {VQ_DOUBLE, VQ_INT}) {
        SCOPED_TRACE(kind);
        store(axes[1]["Values"], kind, 20);
        store(axes[2]["Values"], kind, 10);
        area["Temp"]["Profile"] = 1;
        ASSERT_TRUE(PaintAndWrite(tab, 1));
        EXPECT_EQ(drawer.Count(VQDB_MOVE, true), 1);
        EXPECT_EQ(FloatsOf(ProfileOf(tab, 0)["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>{500, 601}));
    }
}

// An image whose rows are not all there yet (its last row to read is above
// the line): a band finds no samples, and its profile holds zeros as a
// single line's does, rather than reading past the curves it has.
TEST_F(PlayerProfileTest, BandOverRowsNotYetReadWritesAnEmptyProfile) {
    Data()["Datas"][image]["Temp"]["MaxRow"] = 2;
    const CVQVar tab = Data()["Areas"]["CustAr1"];
    tab["Type"] = "Profile";
    for (int32_t width : {1, 3}) {
        SCOPED_TRACE(width);
        Data()["Cursors"]["Length"]["ProfW"] = width;
        area["Temp"]["Profile"] = 1;
        ASSERT_TRUE(PaintAndWrite(tab, 1));
        EXPECT_EQ(drawer.Count(VQDB_MOVE, true), 0);
        EXPECT_EQ(FloatsOf(ProfileOf(tab, 0)["Matrix"]["Axis"][0]["Values"]),
                  std::vector<float>(16, 0.0f));
    }
}
