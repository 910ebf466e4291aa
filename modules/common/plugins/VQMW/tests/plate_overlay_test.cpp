// The plate painter over a drawer of the test's own: a memory bitmap on which
// an image of 12 x 8 wells (20 pixels each) was painted in one colour; the
// painter covers it except inside the wells. Pictures go to the build folder.

#include <array>
#include <cmath>

#include "modules/common/plugins/VQMW/plate_overlay.h"
#include "modules/common/plugins/testing/plugin_world.h"
#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/window.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kScale = 20, kColumns = 12, kRows = 8;
constexpr COLORREF kImage = 0x2080E0;  // what the image painter left
constexpr COLORREF kBody = 0xC0C0C0;

class PlateDrawer final : public CVQQuietDrawer {
public:
    explicit PlateDrawer(bool upwards, bool leftwards = false) : m_bUpwards(upwards), m_bLeftwards(leftwards) {
        m_hDC = ui::CreateCompatibleDC(0);
        m_Bitmap = ui::CreateCompatibleBitmap(m_hDC, kColumns * kScale, kRows * kScale);
        m_Old = ui::SelectObject(m_hDC, m_Bitmap);
        const RECT all{0, 0, kColumns * kScale, kRows * kScale};
        const HBRUSH ground = ui::CreateSolidBrush(kImage);
        ui::FillRect(m_hDC, &all, ground);
        ui::DeleteObject(ground);
        m_rcPlot = all;
        m_nStyle = 1;
    }
    ~PlateDrawer() {
        ui::SelectObject(m_hDC, m_Old);
        ui::DeleteDC(m_hDC);
        ui::DeleteObject(m_Bitmap);
    }
    // Well c spans pixels (c - 1) * scale .. c * scale; an upward y axis
    // mirrors rows, a leftward x axis columns.
    int32_t ValueToPixel(double value, int32_t axis) override {
        const int32_t p = static_cast<int32_t>(std::floor((value - 0.5) * kScale));
        if (axis == VQ_AXIS_X && m_bLeftwards) return kColumns * kScale - 1 - p;
        return axis == VQ_AXIS_Y && m_bUpwards ? kRows * kScale - p : p;
    }
    double PixelToValue(int32_t pixel, int32_t axis) override {
        if (axis == VQ_AXIS_Y && m_bUpwards) pixel = kRows * kScale - pixel - 1;
        if (axis == VQ_AXIS_X && m_bLeftwards) pixel = kColumns * kScale - 1 - pixel;
        return (pixel + 0.5) / kScale + 0.5;
    }
    void DrawBox(double x1, double y1, double, double, uint32_t flags) override {
        ASSERT_TRUE(flags & VQDB_PIXELS);
        const auto x = static_cast<int32_t>(x1), y = static_cast<int32_t>(y1);
        if ((flags & VQDB_KIND_MASK) == VQDB_MOVE) ui::MoveToEx(m_hDC, x, y, nullptr);
        if ((flags & VQDB_KIND_MASK) == VQDB_LINE_TO) ui::LineTo(m_hDC, x, y);
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t, int32_t, uint32_t flags,
                        void** saved) override {
        if ((flags & VQST_KIND_MASK) != VQST_PEN) return 0;
        HGDIOBJ made = ui::CreatePen(0, 1, static_cast<COLORREF>(colour));
        *saved = reinterpret_cast<void*>(static_cast<intptr_t>(ui::SelectObject(m_hDC, made)));
        ++pens;
        return made;
    }
    void RestoreStyle(uint32_t, HGDIOBJ made, void* saved) override {
        if (!made) return;
        ui::SelectObject(m_hDC, static_cast<HGDIOBJ>(reinterpret_cast<intptr_t>(saved)));
        ui::DeleteObject(made);
        --pens;
    }

    // The colour at well coordinates (column, row from 1).
    COLORREF At(double column, double row) {
        int32_t x = static_cast<int32_t>(std::floor((column - 0.5) * kScale));
        int32_t y = static_cast<int32_t>(std::floor((row - 0.5) * kScale));
        if (m_bUpwards) y = kRows * kScale - y - 1;
        if (m_bLeftwards) x = kColumns * kScale - x - 1;
        return ui::GetPixel(m_hDC, x, y);
    }
    void Save(const std::string& path) { ui::SaveBitmapFile(m_Bitmap, path); }
    int32_t pens = 0;

private:
    bool m_bUpwards;
    bool m_bLeftwards;
    HBITMAP m_Bitmap = 0;
    HGDIOBJ m_Old = 0;
};

class Plate : public plugin_testing::World {
protected:
    Plate() {
        CVQParList none;
        root.CallModule("VQMW", "Load", &none, gui, 0);
        Current()["Areas"]["Image"]["BackPar"][0]["BackColor"] = static_cast<int32_t>(kBody);
    }
    // An image data of kColumns x kRows wells with its plate table (or its parent's).
    int32_t Image(int32_t shape, const char* skip, bool onParent = false) {
        const int32_t id = NewSpectrum({1}, {1});
        const CVQVar data = Current()["Datas"][id];
        CVQVar tableOwner = data;
        if (onParent) {
            const int32_t parent = NewSpectrum({1}, {1});
            data["Parent"] = parent;
            tableOwner = Current()["Datas"][parent];
        }
        const CVQVar table = tableOwner["Tables"]["MW"];
        auto row = [&](int32_t i, const char* name) {
            table[i]["Name"] = name;
            return table[i]["Value"];
        };
        row(0, "No. of columns") = kColumns;
        row(1, "No. of rows") = kRows;
        row(2, "Well shape") = shape;
        if (skip) row(3, "Skip") = skip;
        return id;
    }
    std::unique_ptr<PlateDrawer> Paint(int32_t id, bool upwards = false, bool leftwards = false,
                                       uint32_t axisStyle = 0) {
        auto drawer = std::make_unique<PlateDrawer>(upwards, leftwards);
        drawer->m_nAxisStyle = axisStyle;
        drawer->m_Area = Current()["Areas"]["Image"];
        CVQVar data = Current()["Datas"][id];
        root.Host().CallHooks("PaintImage", 0, 0, gui, reinterpret_cast<intptr_t>(&data),
                              reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(drawer.get())), 0);
        return drawer;
    }
};

TEST(PlateWells, SkipListNames) {
    struct Case {
        const char* skip;
        int32_t column, row;
        int32_t listed;
    };
    for (const Case& c : {Case{"A1A10", 0, 0, 1}, Case{"A1A10", 9, 0, 1}, Case{"A1A10", 10, 0, 0},
                          Case{"A10", 0, 0, 0}, Case{"A10", 9, 0, 1}, Case{"B3C4", 2, 1, 1},
                          Case{"B30", 2, 1, 0}, Case{"", 0, 0, 0}, Case{"B3C10", 9, 2, 1}})
        EXPECT_EQ(mw::IsWellListed(c.skip, c.column, c.row), c.listed) << c.skip << " " << c.column << " " << c.row;
}

// Whichever way the axes run (rows upwards, columns leftwards), the same wells.
TEST_F(Plate, RoundWellsShowTheImageOnlyInsideTheirCircles) {
    const struct {
        bool upwards, leftwards;
        const char* picture;
    } axes[] = {{false, false, "/plate_round.png"}, {true, false, "/plate_round_up.png"},
                {false, true, "/plate_round_left.png"}};
    for (const auto& axis : axes) {
        SCOPED_TRACE(axis.picture);
        auto drawer = Paint(Image(0, "A1A10"), axis.upwards, axis.leftwards);
        EXPECT_EQ(drawer->pens, 0);  // every pen given back
        for (int32_t r = 1; r <= kRows; ++r)
            for (int32_t c = 1; c <= kColumns; ++c) {
                const bool skipped = r == 1 && (c == 1 || c == 10);
                // Inside radius 0.3 the image, unless the well is covered.
                EXPECT_EQ(drawer->At(c, r), skipped ? kBody : kImage) << c << " " << r;
                // (off the rim's shading, which keeps its place on the screen)
                const double right = axis.leftwards ? -0.2 : 0.2;
                EXPECT_EQ(drawer->At(c + right, r - 0.2), skipped ? kBody : kImage) << c << " " << r;
                // Between the wells and in the cell's corner (radius 0.64) the plate.
                EXPECT_EQ(drawer->At(c - 0.48, r), kBody) << c << " " << r;
                EXPECT_EQ(drawer->At(c - 0.33, r - 0.33), kBody) << c << " " << r;
            }
        drawer->Save(std::string(PLATE_TEST_OUTPUT) + axis.picture);
    }
}

TEST_F(Plate, SquareWellsAndTheParentsTable) {
    auto drawer = Paint(Image(1, nullptr, true));
    for (int32_t c = 1; c <= kColumns; ++c) {
        EXPECT_EQ(drawer->At(c + 0.3, 3 - 0.3), kImage) << c;  // inside the square of half-width 0.4
        EXPECT_EQ(drawer->At(c - 0.48, 3), kBody) << c;
    }
    drawer->Save(std::string(PLATE_TEST_OUTPUT) + "/plate_square.png");
}

// A square well's rim is a bevel over its opening of half-width 0.4: the top
// and left edges dark, the right and bottom edges light, the two corners they
// share light; a covered well gets none.
TEST_F(Plate, SquareWellsHaveABevelDarkAboveAndLeftAndLightBelowAndRight) {
    constexpr COLORREF kDark = 0x281400, kLight = 0xFFF0DC;
    for (const bool upwards : {false, true}) {
        SCOPED_TRACE(upwards);
        auto drawer = Paint(Image(1, "C3"), upwards);
        const auto pixel = [&](int32_t x, int32_t y) { return ui::GetPixel(drawer->m_hDC, x, y); };
        const auto edges = [&](int32_t c, int32_t r) {
            const double sy = upwards ? -0.4 : 0.4;
            const int32_t x0 = drawer->ValueToPixel(c - 0.4, VQ_AXIS_X);
            const int32_t x1 = drawer->ValueToPixel(c + 0.4, VQ_AXIS_X) + 1;
            const int32_t y0 = drawer->ValueToPixel(r - sy, VQ_AXIS_Y);
            const int32_t y1 = drawer->ValueToPixel(r + sy, VQ_AXIS_Y) + 1;
            return std::array<int32_t, 4>{x0, y0, x1, y1};
        };
        const auto [x0, y0, x1, y1] = edges(5, 3);
        ASSERT_GT(x1 - x0, 4);
        ASSERT_GT(y1 - y0, 4);
        const int32_t mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        const struct {
            int32_t x, y;
            COLORREF colour;
            const char* where;
        } points[] = {{mx, y0, kDark, "top"},          {x0, my, kDark, "left"},
                      {x0, y0, kDark, "top left"},     {x1 - 1, my, kLight, "right"},
                      {mx, y1 - 1, kLight, "bottom"},  {x1 - 1, y1 - 1, kLight, "bottom right"},
                      {x1 - 1, y0, kLight, "top right"}, {x0, y1 - 1, kLight, "bottom left"},
                      {mx, my, kImage, "inside"}};
        for (const auto& p : points) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.where;
        const auto [cx0, cy0, cx1, cy1] = edges(3, 3);
        EXPECT_EQ(pixel(cx0, cy0), kBody) << "C3 is covered, without a rim";
        EXPECT_EQ(pixel(cx1 - 1, cy1 - 1), kBody) << "C3 is covered, without a rim";
        EXPECT_EQ(drawer->pens, 0);
    }
}

// The rows are found by their names without regard to the case of letters.
TEST_F(Plate, TableRowsAreFoundWhateverTheCaseOfTheirNames) {
    const int32_t id = Image(1, nullptr);
    const CVQVar table = Current()["Datas"][id]["Tables"]["MW"];
    table[0]["Name"] = "no. of COLUMNS";
    table[1]["Name"] = "NO. OF ROWS";
    table[2]["Name"] = "well Shape";
    table[3]["Name"] = "SKIP";
    table[3]["Value"] = "C3";
    auto drawer = Paint(id);
    EXPECT_EQ(drawer->At(5 + 0.3, 3 - 0.3), kImage);  // a square well of half-width 0.4
    EXPECT_EQ(drawer->At(5 - 0.48, 3), kBody);
    EXPECT_EQ(drawer->At(3, 3), kBody);  // C3 is covered
}

// A table of more rows or columns than a plate has (26 x 99) is no plate:
// the image stays as it is.
TEST_F(Plate, ATableBeyondAPlatesRowsOrColumnsIsNotPainted) {
    const std::pair<int32_t, int32_t> plates[] = {{100, kRows}, {kColumns, 27}, {2000000000, 2000000000}};
    for (const auto& [columns, rows] : plates) {
        SCOPED_TRACE(columns);
        const int32_t id = Image(0, nullptr);
        const CVQVar table = Current()["Datas"][id]["Tables"]["MW"];
        table[0]["Value"] = columns;
        table[1]["Value"] = rows;
        EXPECT_EQ(Paint(id)->At(5.52, 5), kImage);
    }
}

// The plate body takes the background of the area's set (1 for Style bit 1,
// 2 for bit 2 alone, 0 with neither or with 0x200000): its colour, white
// when it has none, or with a negative direction the first of the area's
// two colours, uniform when both are the same or no window gives a height.
TEST_F(Plate, TheBodyTakesTheBackgroundOfTheAreasSet) {
    const CVQVar area = Current()["Areas"]["Image"];
    area["BackPar"][1]["BackColor"] = 0x102030;
    area["BackPar"][2]["BackColor"] = 0x304050;
    const struct {
        int32_t style;
        int32_t direction;  // the set's "BackColorDir", a signed byte; 0 for none
        COLORREF second;    // "ParColor"/1
        bool noColour;      // the set has no "BackColor"
        COLORREF body;
    } cases[] = {{0, 0, 0, false, kBody},         {1, 0, 0, false, 0x102030},
                 {3, 0, 0, false, 0x102030},      {2, 0, 0, false, 0x304050},
                 {0x200001, 0, 0, false, kBody},  {2, 0, 0, true, 0xFFFFFF},
                 {2, 255, 0x607080, false, 0x607080}, {2, 255, 0x0A0B0C, false, 0x607080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.direction << " " << c.second);
        area["Style"] = c.style;
        area["ParColor"][0] = 0x607080;
        area["ParColor"][1] = static_cast<int32_t>(c.second);
        if (c.direction) area["BackPar"][2]["BackColorDir"] = c.direction;
        else area["BackPar"][2]["BackColorDir"].Remove(1);
        if (c.noColour) area["BackPar"][2]["BackColor"].Remove(1);
        else area["BackPar"][2]["BackColor"] = 0x304050;
        auto drawer = Paint(Image(0, nullptr));
        EXPECT_EQ(drawer->At(5.52, 5), c.body);
        EXPECT_EQ(drawer->At(5, 5), kImage) << "inside the well";
        EXPECT_EQ(drawer->pens, 0) << "every pen given back";
    }
}

TEST_F(Plate, NothingWithoutATableOrADrawingPass) {
    const int32_t plain = NewSpectrum({1}, {1});
    auto drawer = Paint(plain);
    EXPECT_EQ(drawer->At(5.52, 5), kImage);
    const int32_t orphan = NewSpectrum({1}, {1});
    Current()["Datas"][orphan]["Parent"] = 99999;
    EXPECT_EQ(Paint(orphan)->At(5.52, 5), kImage);
}

// A painted plate clears the area's two image-mode bits 0 and 1 and keeps
// the others; an image without a plate leaves the word alone.
TEST_F(Plate, APaintedPlateClearsTheAreasImageModeBits) {
    const CVQVar mode = Current()["Areas"]["Image"]["ImageMode"];
    mode = 0x17;
    Paint(NewSpectrum({1}, {1}));
    EXPECT_EQ(static_cast<int32_t>(mode), 0x17) << "no table";
    Paint(Image(0, nullptr));
    EXPECT_EQ(static_cast<int32_t>(mode), 0x14);
}

// A plate hides the scale bar and keeps the rest of the axis style; an
// image without a plate keeps its bar.
TEST_F(Plate, APaintedPlateHidesTheScaleBar) {
    constexpr uint32_t kBar = 0x1000000, kAxes = 0x80000333;
    EXPECT_EQ(Paint(NewSpectrum({1}, {1}), false, false, kBar | kAxes)->m_nAxisStyle, kBar | kAxes);
    EXPECT_EQ(Paint(Image(0, nullptr), false, false, kBar | kAxes)->m_nAxisStyle, kAxes);
}

// With a negative "BackColorDir" and two colours the body runs from the
// first to the second down the top-level window: line y of the painted
// window, 40 pixels below the top of a 200-pixel window, takes
// c0 + (c1 - c0) * (y + 40) / 200 in each channel.
TEST_F(Plate, TheBodyGradientRunsDownTheTopLevelWindow) {
    ui::ensureApplication();
    ui::RegisterWindowClass(u"PlateGradientTest", ui::DefWindowProcW, -1, 0);
    HWND top = ui::CreateWindowExW(0, u"PlateGradientTest", u"plate", WS_POPUP, 0, 0,
                                   kColumns * kScale, 200, 0, 0);
    HWND pane = ui::CreateWindowExW(0, u"PlateGradientTest", u"image", WS_CHILD, 0, 40,
                                    kColumns * kScale, kRows * kScale, top, 0);
    ASSERT_TRUE(top && pane);
    const CVQVar area = Current()["Areas"]["Image"];
    area["Style"] = 2;
    area["BackPar"][2]["BackColorDir"] = 255;  // -1 as a signed byte
    area["ParColor"][0] = 0x102000;
    area["ParColor"][1] = 0x1020C8;
    auto drawer = std::make_unique<PlateDrawer>(false);
    drawer->m_hWnd = pane;
    drawer->m_Area = area;
    CVQVar data = Current()["Datas"][Image(0, nullptr)];
    root.Host().CallHooks("PaintImage", 0, 0, gui, reinterpret_cast<intptr_t>(&data),
                          reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(drawer.get())), 0);
    for (const double row : {1.0, 5.0, 8.0}) {
        const int32_t y = static_cast<int32_t>(std::floor((row - 0.5) * kScale));
        EXPECT_EQ(drawer->At(5.52, row), static_cast<COLORREF>(0x102000 + (200 * (y + 40)) / 200))
            << "line " << y;
    }
    EXPECT_EQ(drawer->At(5, 5), kImage) << "inside the well";
    EXPECT_EQ(drawer->pens, 0) << "every pen given back";
    ui::DestroyWindow(pane);
    ui::DestroyWindow(top);
}

TEST_F(Plate, MatchesTheReferencePicture) {
    auto drawer = Paint(Image(0, "B3C10"));
    const std::string produced = std::string(PLATE_TEST_OUTPUT) + "/plate_reference_check.png";
    drawer->Save(produced);
    const std::string reference = std::string(PLATE_TEST_DATA) + "/plate_round_reference.png";
    HBITMAP expected = ui::LoadBitmapFile(reference);
    ASSERT_NE(expected, HBITMAP{0}) << "renew with " << produced;
    HDC dc = ui::CreateCompatibleDC(0);
    HGDIOBJ old = ui::SelectObject(dc, expected);
    // At most 1 % of the pixels may differ by more than 8 per channel.
    int32_t differing = 0;
    for (int32_t y = 0; y < kRows * kScale; ++y)
        for (int32_t x = 0; x < kColumns * kScale; ++x) {
            const COLORREF a = ui::GetPixel(dc, x, y), b = ui::GetPixel(drawer->m_hDC, x, y);
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) {
                    ++differing;
                    break;
                }
        }
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(expected);
    EXPECT_LE(differing, kColumns * kScale * kRows * kScale / 100);
}

}  // namespace
