// The concentration legends drawn over a fitted spectrum, recorded by a drawer of the test.

#include <array>
#include <string>
#include <vector>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_drawer.h"

namespace {

// Captures what CVQMapper::PaintLegends draws and compares the concentration lines, colours and
// positions with values worked out by hand. The fixture stores models, links and results in the
// data tree, picks a legend through "ModelMode", then paints into a fresh recorder, so no labels
// carry over from an earlier paint. The recorder remembers the last text colour selected and
// attaches it to the next labels, so a colour has to be selected before its text is drawn. Its
// fixed plot rectangle and fixed character size make each expected coordinate computable.
class RecordingDrawer final : public CVQQuietDrawer {
public:
    RecordingDrawer() {
        // Expected positions follow from this rectangle: labels sit at x 392, 8 inside the right
        // edge of 400, and the first line at y 14, 4 below the top of 10.
        m_rcPlot = RECT{0, 10, 400, 300};
        m_nStyle = VQAS_LEGEND;
    }
    struct Label {
        int32_t x, y;
        std::u16string text;
        int32_t colour;
    };
    int32_t ValueToPixel(double, int32_t) override { return 0; }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, x2, y2, double(flags)});
    }
    HGDIOBJ SelectStyle(CVQVar* colour, CVQVar*, int32_t def, int32_t, int32_t, uint32_t kind,
                        void**) override {
        // Only a text colour request changes the ink. An existing colour node wins over the
        // default passed with it, and the result holds until the next such request.
        if (kind == VQST_TEXT_COLOUR) ink = colour && colour->Exists() ? colour->Get(0) : def;
        return 0;
    }
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double,
                   RECT*) override {
        EXPECT_EQ(flags, 0x900u);
        // The text arrives behind a char pointer but is read as UTF-16 up to its terminator, and
        // it is copied because the label outlives the call.
        labels.push_back({x, y, reinterpret_cast<const char16_t*>(text), ink});
    }
    void TextExtent(const char* text, SIZE* size, uint32_t flags) override {
        const size_t n = (flags & VQDL_WIDE)
                             ? std::u16string(reinterpret_cast<const char16_t*>(text)).size()
                             : std::string(text).size();
        // Every character counts as 8 wide and 16 high, so "Talc=61.23 %" with its 12 characters
        // measures 96 by 16, and legend lines are 16 apart.
        size->cx = static_cast<int32_t>(8 * n);
        size->cy = 16;
    }
    std::vector<Label> labels;
    std::vector<std::array<double, 5>> boxes;
    int32_t ink = 0;
};

class MapperLegend : public MappingFixture {
protected:
    MapperLegend() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }
    int32_t Model(const char16_t* title, int32_t colour) {
        const int32_t id = NewImage(1, 1, 4, [](int, int) { return 1.0f; }, false);
        Data()["Datas"][id]["Title"] = title;
        Data()["Datas"][id]["Type"] = "Model";
        // A colour of 0 leaves the "Color" node absent rather than storing black, which is how the
        // tests make a model without a colour.
        if (colour) Data()["Datas"][id]["Color"] = colour;
        return id;
    }
    RecordingDrawer Paint(int32_t probe) {
        RecordingDrawer drawer;
        drawer.m_Area = Data()["Areas"]["Probe"];
        CVQVar path = Data()["Datas"][probe];
        // The two objects travel as integers holding their addresses, so both must stay alive
        // until the call returns.
        CVQMapper::PaintLegends(&mapper, reinterpret_cast<intptr_t>(&path),
                                reinterpret_cast<intptr_t>(&drawer), gui);
        return drawer;
    }
    CVQMapper mapper;
};

TEST_F(MapperLegend, TwoModelsInPercentAndTheErrorFramedWithARule) {
    const int32_t probe = NewImage(1, 1, 4, [](int, int) { return 1.0f; }, false);
    const CVQVar p = Data()["Datas"][probe];
    const int32_t a = Model(u"Talc", 0x0000FF), b = Model(u"Mica", 0x00FF00);
    Data()["Links"][probe]["Models"][a] = a;
    Data()["Links"][probe]["Models"][b] = b;
    // Percentages are indexed by model, while the error stands in "Conc" just after the last
    // model: index 2 for two models.
    p["Perc"][0] = 61.234, p["Perc"][1] = 38.5, p["Conc"][2] = 1.5;
    p["ConcDraw"]["TextColor"] = 0x0FCDD7;
    Params()["ModelMode"] = 0x10;
    RecordingDrawer d = Paint(probe);
    ASSERT_EQ(d.labels.size(), 3u);
    EXPECT_EQ(d.labels[0].text, u"Talc=61.23 %");
    EXPECT_EQ(d.labels[0].colour, 0x0000FF);
    EXPECT_EQ(d.labels[1].text, u"Mica=38.50 %");
    EXPECT_EQ(d.labels[1].colour, 0x00FF00);
    EXPECT_EQ(d.labels[2].text, u"Err=1.50 %");
    EXPECT_EQ(d.labels[2].colour, 0x0FCDD7);
    EXPECT_EQ(d.labels[0].x, 392);
    EXPECT_EQ(d.labels[0].y, 14);
    EXPECT_EQ(d.labels[1].y, 30);
    ASSERT_EQ(d.boxes.size(), 2u);  // the frame and the rule above the error line
    // The frame ends below three lines, at 14 + 48 = 62, and the rule lies at 14 + 32 = 46, where
    // the third line begins.
    EXPECT_EQ(d.boxes[0][3], 14.0 + 3 * 16);
    EXPECT_EQ(d.boxes[1][3], 14.0 + 2 * 16);
    // The model area's own colour comes first; no error line, no rule; no frame by style.
    Data()["Areas"]["Model"]["Datas"][a]["Color"] = 0x123456;
    p["ConcDraw"]["Mode"] = 1;
    Data()["Areas"]["Probe"]["Axis"]["Style"] = 0x100000;
    d = Paint(probe);
    ASSERT_EQ(d.labels.size(), 2u);
    EXPECT_EQ(d.labels[0].colour, 0x123456);
    EXPECT_TRUE(d.boxes.empty());
    // Raw values; a model without a colour ends the lines.
    Params()["ModelMode"] = 0;
    p["Real"][0] = 2.0;
    const int32_t c = Model(u"Grey", 0);
    Data()["Links"][probe]["Models"][c] = c;
    p["ConcDraw"]["Mode"] = 0;
    d = Paint(probe);
    // The error line is allowed again here, yet the count stays at 2: the colourless third model
    // adds no line and no error follows.
    ASSERT_EQ(d.labels.size(), 2u);
    EXPECT_EQ(d.labels[0].text, u"Talc=2.00");
    // A value of many digits is shown whole.
    p["Real"][0] = 1e70;
    d = Paint(probe);
    ASSERT_FALSE(d.labels.empty());
    // 1e70 has 71 digits before the point, plus ".00". A double cannot hold that power of ten
    // exactly, so only the length, the leading digits and the ending are compared.
    EXPECT_EQ(d.labels[0].text.size(), std::u16string(u"Talc=").size() + 71 + 3);
    EXPECT_EQ(d.labels[0].text.substr(0, 7), u"Talc=10");
    EXPECT_EQ(d.labels[0].text.substr(d.labels[0].text.size() - 3), u".00");
    // Paint flags with all of 0xF000 draw nothing; CLS off draws no CLS legend.
    RecordingDrawer quiet;
    quiet.m_nPaint = 0xF000;
    CVQVar path = p;
    CVQMapper::PaintLegends(&mapper, reinterpret_cast<intptr_t>(&path),
                            reinterpret_cast<intptr_t>(&quiet), gui);
    EXPECT_TRUE(quiet.labels.empty());
    Params()["ModelMode"] = 0x2000000;
    EXPECT_TRUE(Paint(probe).labels.empty());
}

TEST_F(MapperLegend, PlsComponentsAndTheDeltaError) {
    const int32_t probe = NewImage(1, 1, 4, [](int, int) { return 1.0f; }, false);
    const CVQVar p = Data()["Datas"][probe];
    const int32_t model = Model(u"Cal", 0);
    Data()["Datas"][model]["PLSCount"] = 2;
    Data()["Datas"][model]["PLSName"][0] = u"Fe";
    Data()["Datas"][model]["PLSName"][1] = u"Cr";
    // Component models are linked by position, here slot 0, whereas the "Models" links above are
    // keyed by data ID.
    Data()["Links"][probe]["PLS"][0] = model;
    p["PLSConc"][0] = 70.0, p["PLSConc"][1] = 30.0, p["PLSConc"][2] = 0.25;
    Params()["ModelMode"] = 0x20;
    const RecordingDrawer d = Paint(probe);
    ASSERT_EQ(d.labels.size(), 3u);
    EXPECT_EQ(d.labels[0].text, u"Fe=70.00 %");
    // The model has no "Color", but unlike in the other legend its components are still listed,
    // each with a colour of its own.
    EXPECT_EQ(d.labels[0].colour, 0x0000FF);
    EXPECT_EQ(d.labels[1].colour, 0x00FF00);
    EXPECT_EQ(d.labels[2].text, u"\u2206=0.25 %");
    // The extra bit switches this legend off although its own bit 0x20 is still set.
    Params()["ModelMode"] = 0x20 | 0x4000000;
    EXPECT_TRUE(Paint(probe).labels.empty());
}

}  // namespace

namespace {

// The legend counts the components as the prediction does (1 to 10): with
// a "PLSCount" of 15 the probe holds ten values and the error after them,
// and the error line shows that error, not a component that is not there.
TEST_F(MapperLegend, PlsComponentCountIsTheOneThePredictionUsed) {
    const int32_t probe = NewImage(1, 1, 4, [](int, int) { return 1.0f; }, false);
    const CVQVar p = Data()["Datas"][probe];
    const int32_t model = Model(u"Cal", 0);
    Data()["Links"][probe]["PLS"][0] = model;
    Params()["ModelMode"] = 0x20;
    const struct {
        int32_t count;
        int32_t used;
    } cases[] = {{15, 10}, {-3, 1}, {10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Clears the case before: after ten values and an error, the one-component case rewrites
        // only entries 0 and 1, and entries 2 to 10 would linger.
        p["PLSConc"].Remove(1);
        for (int k = 0; k < c.used; ++k) p["PLSConc"][k] = double(k);
        // The components are whole numbers, so a last line of 0.50 can only come from this error
        // entry.
        p["PLSConc"][c.used] = 0.5;
        Data()["Datas"][model]["PLSCount"] = c.count;
        const RecordingDrawer d = Paint(probe);
        // One line per component used plus the error: a count of 15 gives 11 lines, and -3 gives
        // 2.
        ASSERT_EQ(d.labels.size(), static_cast<size_t>(c.used + 1));
        EXPECT_EQ(d.labels.back().text, u"\u2206=0.50 %");
    }
}

}  // namespace
