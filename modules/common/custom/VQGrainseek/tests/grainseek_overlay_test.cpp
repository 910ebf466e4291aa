// The "PaintImage" hook over a drawer of the test's own: a memory bitmap whose
// plot shows the image pixel for pixel (scale 4), so that every overlay pixel
// can be checked; the pictures of each colour mode go to the build folder.

#include <cmath>

#include "grainseek_world.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "sdk/vq_drawer.h"

namespace {

using namespace grainseek_testing;
namespace ui = kestrola::ui;

constexpr int32_t kScale = 4;
constexpr COLORREF kGround = 0x404040;  // what the image painter left

class TestDrawer final : public IVQDrawer {
public:
    TestDrawer(int32_t width, int32_t height) : m_nWidth(width), m_nHeight(height) {
        m_hDC = ui::CreateCompatibleDC(0);
        m_Bitmap = ui::CreateCompatibleBitmap(m_hDC, width * kScale, height * kScale);
        m_Old = ui::SelectObject(m_hDC, m_Bitmap);
        const RECT all{0, 0, width * kScale, height * kScale};
        const HBRUSH ground = ui::CreateSolidBrush(kGround);
        ui::FillRect(m_hDC, &all, ground);
        ui::DeleteObject(ground);
        m_rcPlot = all;
        m_nStyle = 1;  // an image area
    }
    ~TestDrawer() {
        ui::SelectObject(m_hDC, m_Old);
        ui::DeleteDC(m_hDC);
        ui::DeleteObject(m_Bitmap);
    }
    // Pixel centres of x = 0 .. width - 1 at (x + 0.5) * scale.
    int32_t ValueToPixel(double value, int32_t axis) override {
        (void)axis;
        return static_cast<int32_t>(std::floor((value + 0.5) * kScale));
    }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel / double(kScale) - 0.5; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        const int32_t cx = ValueToPixel(x1, 0), cy = ValueToPixel(y1, 1);
        if ((flags & 0xFF) == VQDB_ELLIPSE && (flags & VQDB_HALF_SIZES))
            ui::Ellipse(m_hDC, cx - static_cast<int32_t>(x2), cy - static_cast<int32_t>(y2),
                        cx + static_cast<int32_t>(x2) + 1, cy + static_cast<int32_t>(y2) + 1);
        ++boxes;
        boxCalls.push_back({x1, y1, x2, y2, flags});
    }
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar* colour, CVQVar*, int32_t defColour, int32_t, int32_t,
                        uint32_t flags, void** saved) override {
        const COLORREF c = colour && colour->Exists() ? static_cast<int32_t>(*colour) : defColour;
        HGDIOBJ made = 0;
        if ((flags & VQST_KIND_MASK) == VQST_BRUSH) made = ui::CreateSolidBrush(c);
        if ((flags & VQST_KIND_MASK) == VQST_PEN) made = ui::CreatePen(0, 1, c);
        if (made) *saved = reinterpret_cast<void*>(static_cast<intptr_t>(ui::SelectObject(m_hDC, made)));
        return made;
    }
    void RestoreStyle(uint32_t, HGDIOBJ made, void* saved) override {
        if (!made) return;
        ui::SelectObject(m_hDC, static_cast<HGDIOBJ>(reinterpret_cast<intptr_t>(saved)));
        ui::DeleteObject(made);
    }
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override { return 0; }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double,
                   RECT*) override {
        ++labels;
        labelCalls.push_back({x, y, text ? text : "", flags});
    }
    void TextExtent(const char*, SIZE*, uint32_t) override {}

    COLORREF At(int32_t x, int32_t y) {
        return ui::GetPixel(m_hDC, x * kScale + kScale / 2, y * kScale + kScale / 2);
    }
    void Save(const std::string& name) {
        ui::SaveBitmapFile(m_Bitmap, std::string(GRAINSEEK_TEST_OUTPUT) + "/" + name + ".png");
    }
    int32_t boxes = 0, labels = 0;
    struct Box {
        double x1, y1, x2, y2;
        uint32_t flags;
    };
    struct Label {
        int32_t x, y;
        std::string text;
        uint32_t flags;
    };
    std::vector<Box> boxCalls;
    std::vector<Label> labelCalls;

private:
    int32_t m_nWidth, m_nHeight;
    HBITMAP m_Bitmap = 0;
    HGDIOBJ m_Old = 0;
};

// Channel-wise source-over of a COLORREF colour at alpha over the ground.
COLORREF Blend(int32_t colour, int32_t alpha) {
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t s = ((colour >> shift) & 0xFF) * alpha / 255;
        const int32_t d = (kGround >> shift) & 0xFF;
        out |= static_cast<COLORREF>(s + d * (255 - alpha) / 255) << shift;
    }
    return out;
}

bool Near(COLORREF a, COLORREF b, int32_t tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

struct OverlayWorld {
    GrainseekWorld w;
    int32_t id = 0;
    OverlayWorld() {
        // Twelve squares, so that the colour table wraps.
        std::vector<float> v(48 * 36, 10.0f);
        for (int32_t k = 0; k < 12; ++k) {
            const int32_t x0 = 2 + (k % 6) * 7, y0 = 3 + (k / 6) * 14;
            for (int32_t y = y0; y < y0 + 5; ++y)
                for (int32_t x = x0; x < x0 + 5; ++x) v[y * 48 + x] = 200.0f;
        }
        id = w.NewImage(48, 36, v);
        w.BrightParticles();
        w.Segment(id);
    }
    // Paints through the registered hook; the picture under the build folder.
    // The plot, when given, is narrowed to screen columns 0 .. plotRight.
    TestDrawer& Paint(int32_t colorMode, const char* name, int32_t plotRight = -1,
                      uint32_t drawerFlags = 1) {
        w.Settings()["ColorMode"] = colorMode;
        drawer = std::make_unique<TestDrawer>(48, 36);
        drawer->m_nStyle = drawerFlags;
        if (plotRight >= 0) drawer->m_rcPlot.right = plotRight;
        CVQVar data = w.Doc(id);
        w.Root().Host().CallHooks("PaintImage", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&data),
                                  reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(drawer.get())), 0);
        drawer->Save(name);
        return *drawer;
    }
    std::unique_ptr<TestDrawer> drawer;
};

// Inner pixel (2, 2) of square k, an edge pixel (0, 0), and the background.
int32_t InnerX(int32_t k) { return 2 + (k % 6) * 7 + 2; }
int32_t InnerY(int32_t k) { return 3 + (k / 6) * 14 + 2; }

TEST(GrainseekOverlay, PlainModeColoursAreasEdgesAndCentres) {
    OverlayWorld o;
    TestDrawer& d = o.Paint(0, "overlay_plain");
    EXPECT_EQ(d.At(InnerX(0) - 1, InnerY(0) - 1), 0xFF7F00u) << "area in ColorArea";
    EXPECT_EQ(d.At(InnerX(0) - 2, InnerY(0) - 2), 0x00FF00u) << "edge in ColorEdge";
    EXPECT_EQ(d.At(0, 0), kGround) << "background left as it was";
    EXPECT_EQ(d.boxes, 12);
    EXPECT_EQ(d.labels, 0);
}

TEST(GrainseekOverlay, ColourByNumberWrapsAfterEleven) {
    OverlayWorld o;
    TestDrawer& d = o.Paint(0x2 | 0x4 | 0x8, "overlay_by_number");
    // Mode bit 0x2 is the panel's to clear: painted as set.
    EXPECT_EQ(d.At(InnerX(0), InnerY(0)), 0x00FF00u) << "particle 1 green";
    EXPECT_EQ(d.At(InnerX(1), InnerY(1)), 0xFF0000u) << "particle 2 blue";
    EXPECT_EQ(d.At(InnerX(10), InnerY(10)), 0x0000FFu) << "particle 11 red";
    EXPECT_EQ(d.At(InnerX(11), InnerY(11)), 0x00FF00u) << "particle 12 green";
    EXPECT_EQ(d.boxes, 0);
}

TEST(GrainseekOverlay, TransparencyBlendsAndBlackIsTheKeyWithout) {
    OverlayWorld o;
    o.w.Settings()["Transp"] = 128;
    o.w.Settings()["ColorArea"] = 0x0000FF;
    TestDrawer& t = o.Paint(0x10 | 0x20 | 0x1000, "overlay_transparent");
    const COLORREF area = t.At(InnerX(3) - 1, InnerY(3) - 1);
    EXPECT_TRUE(Near(area, Blend(0x0000FF, 128))) << std::hex << area;
    EXPECT_TRUE(Near(t.At(0, 0), Blend(0x7F7F7F, 128))) << "background painted, blended";
    EXPECT_EQ(t.labels, 12);
    o.w.Settings()["ColorArea"] = 0;
    TestDrawer& k = o.Paint(0x4 | 0x8, "overlay_black_key");
    EXPECT_EQ(k.At(InnerX(3), InnerY(3)), kGround) << "a black area is invisible";
    TestDrawer& e = o.Paint(0x1 | 0x8, "overlay_edges_only");
    EXPECT_EQ(e.At(InnerX(3), InnerY(3)), kGround);
    EXPECT_EQ(e.At(InnerX(3) - 2, InnerY(3) - 2), 0x00FF00u);
}

// The overlay covers the image's columns from the outer edge of the first to
// the outer edge of the last, both edge pixels included, as the image painter
// draws them: each column of the 48 takes its 4 screen pixels, up to the
// rightmost square's last column and the last screen column.
TEST(GrainseekOverlay, TheOverlayCoversTheImagesColumnsPixelForPixel) {
    OverlayWorld o;
    TestDrawer& d = o.Paint(0x20 | 0x8, "overlay_columns");
    const int32_t row = InnerY(5) * kScale + kScale / 2;
    const int32_t last = (InnerX(5) + 2) * kScale + kScale - 1;  // square 5's right edge column
    EXPECT_EQ(ui::GetPixel(d.m_hDC, last, row), 0x00FF00u) << "edge";
    EXPECT_EQ(ui::GetPixel(d.m_hDC, last + 1, row), 0x7F7F7Fu) << "background";
    EXPECT_EQ(ui::GetPixel(d.m_hDC, 48 * kScale - 1, row), 0x7F7F7Fu) << "the last screen column";
}

// Down the rows the image painter draws from one pixel above the first row's
// outer edge to one pixel above the last row's outer edge (36 rows over the
// screen rows -1 .. 141 here). The overlay ends with the image's last row:
// the screen row below it is left as the painter left it, and the rows
// between keep their places (square 6's lower edge ends at screen row 86).
TEST(GrainseekOverlay, TheOverlayEndsWithTheImagesLastRow) {
    OverlayWorld o;
    TestDrawer& d = o.Paint(0x20 | 0x8, "overlay_rows");
    const int32_t column = InnerX(6) * kScale + kScale / 2;
    const int32_t edge = (InnerY(6) + 2) * kScale + kScale - 2;  // square 6's lower edge row
    EXPECT_EQ(ui::GetPixel(d.m_hDC, column, edge), 0x00FF00u) << "edge";
    EXPECT_EQ(ui::GetPixel(d.m_hDC, column, edge + 1), 0x7F7F7Fu) << "background";
    EXPECT_EQ(ui::GetPixel(d.m_hDC, column, 36 * kScale - 3), 0x7F7F7Fu) << "the image's last screen row";
    EXPECT_EQ(ui::GetPixel(d.m_hDC, column, 36 * kScale - 2), kGround) << "below the image";
}

// With mode bit 0x100 the analysis's colours paint the particles they
// cover (an entry 0 takes the first entry's colour, a particle past the last
// entry stays transparent); a colour block of another kind holds no colours
// and the areas keep "ColorArea".
TEST(GrainseekOverlay, AnalysisColoursComeOnlyFromAnIntBlock) {
    const int32_t colours[] = {0xFF0000, 0, 0x00FF00};
    const float asFloats[] = {16711680.0f, 0.0f, 65280.0f};
    const struct {
        const char* name;
        int32_t kind;
        const void* block;
        COLORREF particles[4];
    } cases[] = {
        {"int", VQ_INT, colours, {0xFF0000u, 0xFF0000u, 0x00FF00u, kGround}},
        {"float", VQ_FLOAT, asFloats, {0xFF7F00u, 0xFF7F00u, 0xFF7F00u, 0xFF7F00u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayWorld o;
        const CVQVar doc = o.w.Doc(o.id);
        GrainseekWorld::Put(doc["PartColor"], c.kind, c.block, 3);
        TestDrawer& d = o.Paint(0x100 | 0x4 | 0x8, "overlay_analysis_colours");
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(d.At(InnerX(k), InnerY(k)), c.particles[k]) << "particle " << k + 1;
    }
}

// Zoomed so far that the plot shows only the border column, the overlay is
// not drawn; with two columns shown it is.
TEST(GrainseekOverlay, APlotShowingOnlyTheBorderColumnGetsNoOverlay) {
    const struct {
        int32_t plotRight;
        COLORREF corner;
    } cases[] = {{kScale / 2, kGround}, {2 * kScale, 0x7F7F7Fu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plotRight);
        OverlayWorld o;
        EXPECT_EQ(o.Paint(0x20 | 0x8, "overlay_border_column", c.plotRight).At(0, 0), c.corner);
    }
}

// A data switched off by its mode, a drawer that paints no image area and
// one whose flag word carries 0x200000 get no overlay and no marks; the
// image area beside them does.
TEST(GrainseekOverlay, SampleImagesAndCurveAreasShowNoOverlay) {
    const struct {
        const char* name;
        int32_t partMode;
        uint32_t drawerFlags;
        bool drawn;
    } cases[] = {{"image area", 0, 1, true},
                 {"switched off", 1, 1, false},
                 {"no image area", 0, 0, false},
                 {"flag 0x200000", 0, 1 | 0x200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayWorld o;
        o.w.Doc(o.id)["PartMode"] = c.partMode;
        TestDrawer& d = o.Paint(0, "overlay_sample_image", -1, c.drawerFlags);
        EXPECT_EQ(d.At(InnerX(0) - 1, InnerY(0) - 1), c.drawn ? 0xFF7F00u : kGround);
        EXPECT_EQ(d.boxes, c.drawn ? 12 : 0);
    }
}

// Centre marks are circles of half size 3 around each particle's centre;
// numbers stand 9 pixels right of the mark, vertically centred, or on the
// centre itself when no marks are drawn.
TEST(GrainseekOverlay, MarksAndNumbersStandAtEachParticlesCentre) {
    const struct {
        int32_t mode;
        int32_t boxes;
        int32_t dx;
        uint32_t labelFlags;
    } cases[] = {{0x1000, 12, 9, VQDL_MIDDLE}, {0x8 | 0x1000, 0, 0, VQDL_CENTRE | VQDL_MIDDLE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        OverlayWorld o;
        TestDrawer& d = o.Paint(c.mode, "overlay_marks");
        ASSERT_EQ(d.boxCalls.size(), static_cast<size_t>(c.boxes));
        ASSERT_EQ(d.labelCalls.size(), 12u);
        for (int32_t k = 0; k < 12; ++k) {
            SCOPED_TRACE(k);
            if (c.boxes) {
                const TestDrawer::Box& b = d.boxCalls[k];
                EXPECT_NEAR(b.x1, InnerX(k), 1e-4);
                EXPECT_NEAR(b.y1, InnerY(k), 1e-4);
                EXPECT_EQ(b.x2, 3);
                EXPECT_EQ(b.y2, 3);
                EXPECT_EQ(b.flags, 0x20004u);
            }
            const TestDrawer::Label& l = d.labelCalls[k];
            EXPECT_EQ(l.text, std::to_string(k + 1));
            EXPECT_EQ(l.x, d.ValueToPixel(InnerX(k), 0) + c.dx);
            EXPECT_EQ(l.y, d.ValueToPixel(InnerY(k), 1));
            EXPECT_EQ(l.flags, c.labelFlags);
        }
    }
}

// A label mask that is no byte block is not read as labels: it draws
// nothing, as a missing mask.
TEST(GrainseekOverlay, AMaskOfAnotherKindIsNotTakenForLabels) {
    OverlayWorld o;
    const CVQVar doc = o.w.Doc(o.id);
    const std::vector<int32_t> mask = GrainseekWorld::Get<int32_t>(doc["PartMask"]);
    ASSERT_EQ(mask.size(), 48u * 36);
    const std::vector<float> floats(mask.begin(), mask.end());
    doc["PartMask"].Remove(1);
    GrainseekWorld::Put(doc["PartMask"], VQ_FLOAT, floats.data(), static_cast<int32_t>(floats.size()));
    EXPECT_EQ(o.Paint(0, "overlay_float_mask").At(InnerX(0), InnerY(0)), kGround);
}

}  // namespace
