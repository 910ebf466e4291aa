/*
 * Draws with the GDI-style calls on memory contexts and checks the pixels that result. Tests on
 * the fixture paint a small white bitmap and probe single points with GetPixel; the others mostly
 * paint a WhiteDib, whose words can be read directly, and compare it with a picture that QPainter
 * makes of the same shapes. Objects selected into a context are put back before they are deleted,
 * because a selected one may refuse deletion. The last tests cover the handles' lifetime and
 * drawing from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/tests/test_app.h"

namespace kestrola::ui {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// A COLORREF has red in its low byte, so this is 0x0000FF, while the words of a DIB section have
// blue there. The two kinds of number must not be compared directly, except for colours that read
// the same both ways, such as white.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A white memory context of the given size, cleaned up with the fixture.
class CanvasTest : public ::testing::Test {
protected:
    // A new bitmap is black, so it is filled white before a test draws. Its pixels run from 0 to
    // 39 across and 0 to 29 down.
    void SetUp() override {
        testing::ensureApp();
        dc = CreateCompatibleDC(0);
        bitmap = CreateCompatibleBitmap(dc, 40, 30);
        previous = SelectObject(dc, bitmap);
        RECT all{0, 0, 40, 30};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override {
        // The bitmap has to leave the context first: DeleteObject fails on a selected one, and the
        // bitmap would outlive the test.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ previous = 0;
};

// A white 32-bit DIB section selected into a memory context of its own,
// both released with the scope.
struct WhiteDib {
    WhiteDib(int width, int height) {
        // Sets bits to the section's own pixels, one word each and rows from the top, so a test
        // reads what was drawn without GetPixel.
        dib = CreateDIBSection32(width, height, &bits);
        dc = CreateCompatibleDC(0);
        oldBitmap = SelectObject(dc, dib);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~WhiteDib() {
        // Same order as in the fixture: deselect, then release. After the last line bits points at
        // nothing usable, so it must not be kept beyond the scope.
        SelectObject(dc, oldBitmap);
        DeleteDC(dc);
        DeleteObject(dib);
    }
    // A copy would release the same handles a second time.
    WhiteDib(const WhiteDib&) = delete;
    WhiteDib& operator=(const WhiteDib&) = delete;

    uint32_t* bits = nullptr;
    HBITMAP dib = 0;
    HDC dc = 0;
    HGDIOBJ oldBitmap = 0;
};

// How many pixels of a DIB's bits differ in colour from the picture of the
// same size.
int differingPixels(const uint32_t* bits, const QImage& expected) {
    // Rows are taken as exactly the picture's width with no padding, so the bits must come from a
    // DIB of that size: pixel (2, 1) of a 30-wide picture is word 32. The mask drops the top byte,
    // which carries no colour.
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            differing += (bits[y * expected.width() + x] & 0xFFFFFF) !=
                         (expected.pixel(x, y) & 0xFFFFFF);
    return differing;
}

void bluePolyline(HDC dc, const std::vector<POINT>& points) {
    // One pixel wide and solid, the kind of pen that paintersThinStroke imitates with width 0;
    // both must stay blue for the comparison to hold.
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polyline(dc, points.data(), int(points.size()));
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// What the painter's thin, square-capped blue stroke of the whole path
// leaves on white, the path moved by origin.
QImage paintersThinStroke(int width, int height, const std::vector<POINT>& points,
                          POINT origin) {
    QImage expected(width, height, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        // The painter lives in a scope of its own so that it has finished with the image before
        // the image is returned.
        QPainter p(&expected);
        // Smoothing would blend edge pixels into shades that the plain blue of the context's pen
        // never matches.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.translate(origin.x, origin.y);
        QPen thin(QColor(0, 0, 255));
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform. With the square cap
        // the end pixel is painted too, so callers whiten it when the GDI path leaves it out.
        thin.setWidth(0);
        thin.setCapStyle(Qt::SquareCap);
        p.setPen(thin);
        QPolygon path;
        for (const POINT& v : points) path << QPoint(v.x, v.y);
        p.drawPolyline(path);
    }
    return expected;
}

// Whether a path's last vertex is also one of its earlier ones (then its
// end pixel is drawn).
bool endRevisits(const std::vector<POINT>& points) {
    // The path must not be empty, as back() needs a point.
    const POINT end = points.back();
    bool revisited = false;
    // Stops before the last vertex, which would match itself. Only vertices count, not the pixels
    // between them: a ring from (3, 4) back to (3, 4) gives true, a path that merely crosses its
    // end point gives false.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        revisited |= points[i].x == end.x && points[i].y == end.y;
    return revisited;
}

TEST_F(CanvasTest, FillRectLeavesRightAndBottomEdgesOut) {
    HBRUSH red = CreateSolidBrush(kRed);
    // Right and bottom are exclusive: columns 5 to 9 and rows 6 to 11 turn red, so (9, 11) is the
    // last red pixel and (10, 11) and (9, 12) stay white.
    RECT rect{5, 6, 10, 12};
    FillRect(dc, &rect, red);
    EXPECT_EQ(GetPixel(dc, 5, 6), kRed);
    EXPECT_EQ(GetPixel(dc, 9, 11), kRed);
    EXPECT_EQ(GetPixel(dc, 10, 11), kWhite);
    EXPECT_EQ(GetPixel(dc, 9, 12), kWhite);
    EXPECT_EQ(GetPixel(dc, 4, 6), kWhite);
    DeleteObject(red);
}

TEST_F(CanvasTest, RectangleOutlineLiesInsideRightAndBottomEdges) {
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, red);
    // The outline runs on columns 2 and 11 and rows 3 and 8, one less than the right and bottom
    // given, and the brush fills what lies between.
    Rectangle(dc, 2, 3, 12, 9);
    EXPECT_EQ(GetPixel(dc, 2, 3), kBlue);
    EXPECT_EQ(GetPixel(dc, 11, 8), kBlue);
    EXPECT_EQ(GetPixel(dc, 12, 8), kWhite);
    EXPECT_EQ(GetPixel(dc, 11, 9), kWhite);
    EXPECT_EQ(GetPixel(dc, 5, 5), kRed);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(red);
}

TEST_F(CanvasTest, LineLeavesItsLastPixelOut) {
    struct Case {
        POINT from, to, lastDrawn;
    };
    // Each end is the first pixel not drawn, whichever way the line runs: from 20 to 12 the last
    // drawn column is 13.
    const Case cases[] = {
        {{2, 5}, {10, 5}, {9, 5}},    // horizontal
        {{4, 2}, {4, 20}, {4, 19}},   // vertical
        {{1, 1}, {9, 9}, {8, 8}},     // diagonal
        {{20, 5}, {12, 5}, {13, 5}},  // right to left
    };
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    for (const Case& c : cases) {
        // The cases share one bitmap, so it is whitened again; otherwise an earlier line could
        // colour a pixel that must be white.
        RECT all{0, 0, 40, 30};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        MoveToEx(dc, c.from.x, c.from.y, nullptr);
        LineTo(dc, c.to.x, c.to.y);
        EXPECT_EQ(GetPixel(dc, c.from.x, c.from.y), 0u) << c.to.x << "," << c.to.y;
        EXPECT_EQ(GetPixel(dc, c.lastDrawn.x, c.lastDrawn.y), 0u) << c.to.x << "," << c.to.y;
        EXPECT_EQ(GetPixel(dc, c.to.x, c.to.y), kWhite) << c.to.x << "," << c.to.y;
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Level and upright thin lines are filled, not stroked: each leaves the
// pixels the stroked two-point path leaves, either way it runs, one pixel
// long, partly outside the image, under a moved origin and a clip.
TEST(CanvasStraightLineTest, LevelAndUprightLinesLeaveTheStrokedPixels) {
    testing::ensureApp();
    constexpr int kW = 30, kH = 20;
    struct Case {
        POINT from, to;
        POINT origin{0, 0};
        RECT clip{0, 0, 0, 0};  // empty: none
    };
    const Case cases[] = {
        {{2, 5}, {20, 5}},           {{20, 6}, {2, 6}},         {{4, 1}, {4, 18}},
        {{5, 18}, {5, 1}},           {{7, 7}, {8, 7}},          {{7, 9}, {7, 10}},
        {{9, 9}, {8, 9}},            {{-5, 3}, {40, 3}},        {{40, 4}, {-5, 4}},
        {{3, -9}, {3, 25}},          {{12, 0}, {12, 19}},       {{0, 19}, {29, 19}},
        {{2, 5}, {20, 5}, {3, 4}},   {{6, 1}, {6, 12}, {-2, 5}}, {{2, 8}, {26, 8}, {0, 0}, {5, 0, 15, 20}},
        {{10, 2}, {10, 17}, {0, 0}, {0, 4, 30, 9}}, {{25, 3}, {1, 3}, {2, 1}, {4, 0, 12, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.x << "," << c.from.y << " to " << c.to.x << ","
                                        << c.to.y);
        // The same line goes to two surfaces, by LineTo on the first and as a two-point Polyline
        // on the second, and the two must agree word for word in colour.
        WhiteDib surfaces[2] = {{kW, kH}, {kW, kH}};
        const uint32_t* bits[2] = {surfaces[0].bits, surfaces[1].bits};
        const HDC dcs[2] = {surfaces[0].dc, surfaces[1].dc};
        for (int k = 0; k < 2; ++k) {
            // The origin is set before the clip, and the clip is given in the moved coordinates.
            // With origin (2, 1) and a clip from column 4 to 12, the line on row 3 shows on device
            // columns 6 to 13 of row 4.
            SetViewportOrgEx(dcs[k], c.origin.x, c.origin.y, nullptr);
            if (c.clip.right > c.clip.left)
                IntersectClipRect(dcs[k], c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        }
        HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
        // Unlike a bitmap, one pen may be selected into two contexts at once; both must let go of
        // it before it is deleted.
        HGDIOBJ oldPen[2] = {SelectObject(dcs[0], pen), SelectObject(dcs[1], pen)};
        MoveToEx(dcs[0], c.from.x, c.from.y, nullptr);
        LineTo(dcs[0], c.to.x, c.to.y);
        const POINT path[2] = {c.from, c.to};
        Polyline(dcs[1], path, 2);
        int differing = 0, drawn = 0;
        for (int i = 0; i < kW * kH; ++i) {
            differing += (bits[0][i] & 0xFFFFFF) != (bits[1][i] & 0xFFFFFF);
            // Counts painted pixels so that two blank surfaces cannot pass as equal. Comparing a
            // DIB word with a COLORREF works here only because white is the same number in both.
            drawn += (bits[1][i] & 0xFFFFFF) != kWhite;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(drawn, 0);
        for (int k = 0; k < 2; ++k) SelectObject(dcs[k], oldPen[k]);
        DeleteObject(pen);
    }
}

// Short thin paths of level and upright steps are filled, not stroked: the
// pixels the painter's stroke of the whole path leaves, the end pixel left
// out unless the path came back to it: rectangles, open staircases, steps
// back over drawn pixels, paths leaving the image, a moved origin.
TEST(CanvasStraightLineTest, LevelAndUprightPathsLeaveTheStrokedPixels) {
    testing::ensureApp();
    constexpr int kW = 40, kH = 30;
    struct Case {
        const char* what;
        std::vector<POINT> points;
        POINT origin{0, 0};
    };
    std::vector<Case> cases = {
        {"ring", {{3, 4}, {20, 4}, {20, 15}, {3, 15}, {3, 4}}},
        {"ring drawn the other way", {{3, 4}, {3, 15}, {20, 15}, {20, 4}, {3, 4}}},
        {"open box", {{5, 5}, {30, 5}, {30, 20}, {5, 20}}},
        {"staircase", {{1, 1}, {6, 1}, {6, 6}, {11, 6}, {11, 11}, {16, 11}}},
        {"back over itself", {{5, 10}, {25, 10}, {12, 10}, {12, 2}, {12, 25}}},
        {"one-pixel steps", {{8, 8}, {9, 8}, {9, 9}, {10, 9}, {10, 10}}},
        {"leaves the image", {{-5, 3}, {50, 3}, {50, 40}, {10, 40}, {10, 12}}},
        {"moved origin", {{3, 4}, {20, 4}, {20, 15}, {3, 15}, {3, 4}}, {7, -3}},
    };
    // A fixed start value gives the same paths on each run, so a failure can be repeated.
    uint32_t state = 99;
    // Gives 0 to range - 1. The product wraps around, which is defined for unsigned numbers, and
    // the shift drops the low bits, which repeat quickly in a generator of this kind.
    auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % uint32_t(range));
    };
    // Path k takes 2 + k % 9 steps, so the random paths have between 3 and 11 points. They start
    // inside the image but may walk out of it.
    for (int k = 0; k < 30; ++k) {
        Case c{"random", {{next(kW), next(kH)}}};
        for (int n = 0; n < 2 + k % 9; ++n) {
            // Starts from the last point and changes one coordinate: x on even n, y on odd n, so
            // level and upright steps take turns.
            POINT p = c.points.back();
            // Steps run from -10 to 10; a 0 is drawn again, as it would repeat the point and add
            // no segment.
            int step = 0;
            while (step == 0) step = next(21) - 10;
            (n % 2 ? p.y : p.x) += step;
            c.points.push_back(p);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WhiteDib surface(kW, kH);
        SetViewportOrgEx(surface.dc, c.origin.x, c.origin.y, nullptr);
        bluePolyline(surface.dc, c.points);

        QImage expected = paintersThinStroke(kW, kH, c.points, c.origin);
        const POINT end = c.points.back();
        // The path is in logical coordinates but the picture in device ones, so the origin is
        // added by hand before the end pixel is touched.
        const QPoint device(end.x + c.origin.x, end.y + c.origin.y);
        // The painter draws the end pixel and the GDI path does not, so it is whitened unless an
        // earlier vertex lies there. The contains test is needed because a path may end outside
        // the image, where setPixel has no pixel to set.
        if (!endRevisits(c.points) && expected.rect().contains(device))
            expected.setPixel(device, qRgb(255, 255, 255));
        EXPECT_EQ(differingPixels(surface.bits, expected), 0);
    }
}

// Solid fills and outline-less rectangles are written straight into the
// surface: the pixels a painter filling the same rectangle leaves, with a
// moved origin, a clip, and rectangles partly or wholly outside the image.
TEST(CanvasStraightLineTest, SolidFillsLeaveThePaintersPixels) {
    testing::ensureApp();
    constexpr int kW = 30, kH = 20;
    struct Case {
        RECT rect;
        bool rectangle;  // Rectangle with a null pen, else FillRect
        POINT origin{0, 0};
        RECT clip{0, 0, 0, 0};  // empty: none
    };
    const Case cases[] = {
        {{2, 3, 12, 9}, false},
        {{2, 3, 12, 9}, true},
        {{-5, -4, 50, 40}, false},
        {{20, 10, 40, 30}, true},
        {{40, 2, 50, 8}, false},
        {{2, 3, 12, 9}, false, {5, -2}},
        {{0, 0, 30, 20}, true, {0, 0}, {4, 5, 21, 11}},
        {{1, 1, 25, 18}, false, {3, 2}, {0, 6, 9, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect.left << "," << c.rect.top << " "
                                          << c.rect.right << "," << c.rect.bottom);
        WhiteDib surface(kW, kH);
        const HDC dc = surface.dc;
        SetViewportOrgEx(dc, c.origin.x, c.origin.y, nullptr);
        // A clip whose right is not beyond its left stands for no clip, so the default of zeros
        // leaves the context unclipped.
        const bool clipped = c.clip.right > c.clip.left;
        if (clipped) IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        HBRUSH red = CreateSolidBrush(kRed);
        QRect expectedArea;
        if (c.rectangle) {
            // Without a pen Rectangle fills one column and one row less than FillRect does. For 2,
            // 3, 12, 9 that is columns 2 to 10 and rows 3 to 7, hence the - 1 in the expected
            // width and height.
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            HGDIOBJ oldBrush = SelectObject(dc, red);
            Rectangle(dc, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            expectedArea = QRect(c.rect.left, c.rect.top, c.rect.right - c.rect.left - 1,
                                 c.rect.bottom - c.rect.top - 1);
        } else {
            // The full half-open rectangle: 2, 3, 12, 9 gives columns 2 to 11 and rows 3 to 8. A
            // rectangle beyond the image leaves an entirely white picture on both sides.
            FillRect(dc, &c.rect, red);
            expectedArea = QRect(c.rect.left, c.rect.top, c.rect.right - c.rect.left,
                                 c.rect.bottom - c.rect.top);
        }
        QImage expected(kW, kH, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            // Moved before it is clipped, as in the context. In the last case the rectangle and
            // clip share columns 1 to 8 and rows 6 to 17, which origin (3, 2) puts at device
            // columns 4 to 11 and rows 8 to 19.
            p.translate(c.origin.x, c.origin.y);
            if (clipped)
                p.setClipRect(QRect(c.clip.left, c.clip.top, c.clip.right - c.clip.left,
                                    c.clip.bottom - c.clip.top));
            p.fillRect(expectedArea, QColor(255, 0, 0));
        }
        EXPECT_EQ(differingPixels(surface.bits, expected), 0);
        DeleteObject(red);
    }
}

TEST_F(CanvasTest, FontOfNegativeHeightHasThatEmHeight) {
    // A negative height asks for the em height, a positive one for the whole cell. The em is the
    // cell without the internal leading, which is what the check below computes.
    HFONT font = CreateFontW(-12, FW_NORMAL, false, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);
    SIZE size;
    GetTextExtentPoint32W(dc, u"A", 1, &size);
    // The extent reports the cell's height, leading included, and not the height of the letter's
    // ink.
    EXPECT_EQ(size.cy, tm.tmHeight);
    SelectObject(dc, old);
    DeleteObject(font);
}

TEST_F(CanvasTest, TextIsPlacedByItsTopLeftCorner) {
    HFONT font = CreateFontW(-20, FW_BOLD, false, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    TextOutW(dc, 10, 5, u"H", 1);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    // Start values outside the bitmap, so the first inked pixel replaces them. With no ink at all
    // bottom stays -1 and the baseline check fails.
    int top = 100, left = 100, bottom = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (GetPixel(dc, x, y) != kWhite) {
                top = std::min(top, y);
                left = std::min(left, x);
                bottom = std::max(bottom, y);
            }
    // The glyph lies below the top edge and ends on the baseline.
    EXPECT_GE(top, 5);
    // The letter may begin a few columns right of the given x, because a glyph has some space
    // before its ink; hence a range rather than a single column.
    EXPECT_GE(left, 10);
    EXPECT_LE(left, 13);
    // The baseline lies tmAscent rows below the top at 5, and H has nothing under it, so its last
    // inked row is the one just above.
    EXPECT_EQ(bottom, 5 + tm.tmAscent - 1);
    SelectObject(dc, old);
    DeleteObject(font);
}

// A rounded clip keeps a fill off the corners and nowhere else; the drawn
// height of a transparent text is the one of an opaque one.
TEST_F(CanvasTest, RoundClipCutsOnlyTheCornersAndTextReportsItsHeight) {
    // Covers columns 4 to 35 and rows 4 to 25. The points tested below are its four corner pixels,
    // pixels on its edges and inside, and pixels one step outside.
    const RECT box{4, 4, 36, 26};
    SelectClipRoundRect(dc, &box, 12);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 40, 30};
    FillRect(dc, &all, red);
    // Null lifts the clip. This comes before the reads because GDI's GetPixel gives CLR_INVALID,
    // not a colour, for a point outside the clip.
    SelectClipRect(dc, nullptr);
    // FillRect takes the brush as an argument and nothing has selected it, so it may be deleted
    // straight after use.
    DeleteObject(red);
    for (POINT corner : {POINT{4, 4}, POINT{35, 4}, POINT{4, 25}, POINT{35, 25}})
        EXPECT_EQ(GetPixel(dc, corner.x, corner.y), kWhite) << corner.x << "," << corner.y;
    for (POINT inside :
         {POINT{20, 4}, POINT{4, 15}, POINT{35, 15}, POINT{20, 25}, POINT{8, 8}, POINT{20, 15}})
        EXPECT_EQ(GetPixel(dc, inside.x, inside.y), kRed) << inside.x << "," << inside.y;
    for (POINT outside : {POINT{3, 15}, POINT{36, 15}, POINT{20, 3}, POINT{20, 26}})
        EXPECT_EQ(GetPixel(dc, outside.x, outside.y), kWhite) << outside.x << "," << outside.y;

    RECT a{0, 0, 40, 30}, b{0, 0, 40, 30};
    SetBkMode(dc, TRANSPARENT);
    // A length of -1 means the text runs to its terminating zero. The two modes differ in whether
    // the cell is painted, which must not change the returned height.
    const int32_t clear = DrawTextW(dc, u"Tg", -1, &a, DT_SINGLELINE);
    SetBkMode(dc, OPAQUE);
    EXPECT_EQ(DrawTextW(dc, u"Tg", -1, &b, DT_SINGLELINE), clear);
}

TEST_F(CanvasTest, OpaqueTextFillsItsCellWithTheBackground) {
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kBlue);
    // A space has no ink, so any blue that appears comes from the background cell alone.
    TextOutW(dc, 0, 0, u" ", 1);
    SIZE size;
    GetTextExtentPoint32W(dc, u" ", 1, &size);
    EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(dc, size.cx - 1, size.cy - 1), kBlue);
    // The cell ends at cx - 1; column cx is the first one that must be untouched.
    EXPECT_EQ(GetPixel(dc, size.cx, 0), kWhite);
}

TEST_F(CanvasTest, DrawTextCentresSingleLineAndMeasures) {
    RECT measure{0, 0, 0, 0};
    // DT_CALCRECT only grows the rectangle and draws nothing. As it starts at 0, 0, its right and
    // bottom are the text's width and height.
    DrawTextW(dc, u"Wide text", -1, &measure, DT_CALCRECT | DT_SINGLELINE);
    SIZE size;
    GetTextExtentPoint32W(dc, u"Wide text", 9, &size);
    EXPECT_EQ(measure.right, size.cx);
    EXPECT_EQ(measure.bottom, size.cy);

    RECT box{0, 0, 40, 30};
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, u"I", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    int left = 100, right = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (GetPixel(dc, x, y) != kWhite) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Stops here when no ink was found, since left and right would still hold their start values.
    ASSERT_GE(right, 0);
    // Columns 0 to 39 have their middle at 19.5. The slack of 2 allows for rounding and for uneven
    // space around the glyph.
    EXPECT_NEAR((left + right) / 2.0, 19.5, 2.0);
}

// Measures are kept between calls: a wrapped text keeps its extent wherever
// its box lies, and another font, width or text is measured anew.
TEST_F(CanvasTest, KeptMeasuresFollowTheFontTheWidthAndTheText) {
    const char16_t* text = u"one two three four five six";
    // Measures in a box of no height whose top is 7, so a result that ignored the top would not
    // match: the bottom must end up exactly h below it, and the left edge must stay.
    auto measure = [&](int32_t left, int32_t width, const char16_t* words) {
        RECT r{left, 7, left + width, 7};
        const int32_t h = DrawTextW(dc, words, -1, &r, DT_CALCRECT | DT_WORDBREAK);
        EXPECT_EQ(r.bottom - r.top, h);
        EXPECT_EQ(r.left, left);
        return SIZE{r.right - r.left, h};
    };
    const SIZE first = measure(0, 60, text);
    // A left edge of 300 lies far off the 40-pixel bitmap, which does not matter, since measuring
    // paints nothing.
    const SIZE moved = measure(300, 60, text);
    EXPECT_EQ(first.cx, moved.cx);
    EXPECT_EQ(first.cy, moved.cy);
    EXPECT_LT(measure(0, 400, text).cy, first.cy) << "a wider box takes fewer lines";
    EXPECT_LT(measure(0, 60, u"one").cy, first.cy);
    LOGFONTW big{};
    big.lfHeight = -40;
    const HFONT font = CreateFontIndirectW(&big);
    const HGDIOBJ old = SelectObject(dc, font);
    EXPECT_GT(measure(0, 60, text).cy, first.cy) << "a bigger font is measured anew";
    SelectObject(dc, old);
    DeleteObject(font);
    // With the old font back the first height must return, so a measure taken under the big font
    // may not stand in for the same text and width under this one.
    EXPECT_EQ(measure(0, 60, text).cy, first.cy);
}

TEST_F(CanvasTest, DrawTextPrefixMakesAmpersandAnUnderline) {
    RECT withPrefix{0, 0, 0, 0}, plain{0, 0, 0, 0};
    // Read as a prefix, the ampersand takes no width of its own, so the text measures like the
    // plain word. The second call needs no prefix handling and switches it off.
    DrawTextW(dc, u"&File", -1, &withPrefix, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(dc, u"File", -1, &plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(withPrefix.right, plain.right);
}

TEST_F(CanvasTest, ClipRectangleStopsDrawing) {
    // Leaves columns and rows 0 to 9 open to drawing, so (9, 9) is the last pixel that the larger
    // fill may reach.
    IntersectClipRect(dc, 0, 0, 10, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT rect{0, 0, 40, 30};
    FillRect(dc, &rect, red);
    EXPECT_EQ(GetPixel(dc, 9, 9), kRed);
    SelectClipRect(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 10, 9), kWhite);
    RECT box;
    // With no clip left the box is the whole bitmap, again a single plain rectangle.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 40);
    DeleteObject(red);
}

TEST_F(CanvasTest, SetPixelAndBlitBetweenContexts) {
    EXPECT_EQ(SetPixel(dc, 3, 4, kRed), kRed);
    // Column 40 is one past the last, and reading there gives CLR_INVALID instead of some colour.
    EXPECT_EQ(GetPixel(dc, 40, 0), CLR_INVALID);
    HDC other = CreateCompatibleDC(dc);
    HBITMAP target = CreateCompatibleBitmap(dc, 20, 20);
    HGDIOBJ old = SelectObject(other, target);
    ASSERT_TRUE(BitBlt(other, 0, 0, 10, 10, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(other, 3, 4), kRed);
    // Outside the 10 by 10 block just copied, so it still shows the bitmap's starting colour.
    EXPECT_EQ(GetPixel(other, 10, 10), 0u);  // a new bitmap is black
    // One source pixel, the red one, is stretched over the whole 20 by 20 target, so even its far
    // corner turns red.
    ASSERT_TRUE(StretchBlt(other, 0, 0, 20, 20, dc, 3, 4, 1, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(other, 19, 19), kRed);
    SelectObject(other, old);
    DeleteObject(target);
    DeleteDC(other);
}

TEST_F(CanvasTest, BlitWithinOneBitmapCopiesTheOldPixels) {
    // Scrolling a picture by one pixel: the source overlaps the target.
    for (int x = 0; x < 10; ++x) SetPixel(dc, x, 0, RGB(x * 20, 0, 0));
    // Pixel x holds red 20 * x, and afterwards must hold that of its left neighbour: pixel 5 goes
    // from 100 to 80. A copy from left to right in place would instead carry pixel 0's value along
    // the row.
    ASSERT_TRUE(BitBlt(dc, 1, 0, 9, 1, dc, 0, 0, SRCCOPY));
    for (int x = 1; x < 10; ++x) EXPECT_EQ(GetPixel(dc, x, 0), RGB((x - 1) * 20, 0, 0)) << x;
}

TEST_F(CanvasTest, RasterOperationsCombineSourceAndDestination) {
    HDC other = CreateCompatibleDC(dc);
    HBITMAP source = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(other, source);
    SetPixel(other, 0, 0, RGB(0x0F, 0xF0, 0x00));
    SetPixel(dc, 0, 0, RGB(0xFF, 0x00, 0x33));
    // Bit by bit AND: 0F with FF gives 0F, F0 with 00 gives 00, and 00 with 33 gives 00.
    BitBlt(dc, 0, 0, 1, 1, other, 0, 0, SRCAND);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x0F, 0x00, 0x00));
    SetPixel(dc, 1, 1, RGB(0xF0, 0x00, 0x00));
    // Bit by bit OR: F0 with 0F gives FF, 00 with F0 gives F0, and 00 with 00 stays 00.
    BitBlt(dc, 1, 1, 1, 1, other, 0, 0, SRCPAINT);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0xFF, 0xF0, 0x00));
    // BLACKNESS uses no source, so 0 may be given as the source context.
    BitBlt(dc, 2, 2, 1, 1, 0, 0, 0, BLACKNESS);
    EXPECT_EQ(GetPixel(dc, 2, 2), 0u);
    SelectObject(other, old);
    DeleteObject(source);
    DeleteDC(other);
}

TEST_F(CanvasTest, PolygonAndEllipseFillInsideTheirOutline) {
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(dc, red);
    // Without an outline the colours read below come from the fill alone.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // The slanted side is the line x + y = 20: (3, 3) adds up to 6 and lies inside, (18, 18) to 36
    // and lies outside.
    const POINT triangle[] = {{0, 0}, {20, 0}, {0, 20}};
    Polygon(dc, triangle, 3);
    EXPECT_EQ(GetPixel(dc, 3, 3), kRed);
    EXPECT_EQ(GetPixel(dc, 18, 18), kWhite);
    // The centre is (30, 10) and the radius 10, so (21, 1), about 12.7 away from it, is in the box
    // but beyond the curve.
    Ellipse(dc, 20, 0, 40, 20);
    EXPECT_EQ(GetPixel(dc, 30, 10), kRed);
    EXPECT_EQ(GetPixel(dc, 21, 1), kWhite);  // outside the curve, inside the box
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(red);
}

TEST_F(CanvasTest, WidePenAndBoldFont) {
    // Five pixels spread evenly about row 15 reach rows 13 to 17; row 19 is clear of them.
    HPEN wide = CreatePen(PS_SOLID, 5, kBlue);
    HGDIOBJ oldPen = SelectObject(dc, wide);
    MoveToEx(dc, 5, 15, nullptr);
    LineTo(dc, 35, 15);
    EXPECT_EQ(GetPixel(dc, 20, 13), kBlue);
    EXPECT_EQ(GetPixel(dc, 20, 17), kBlue);
    EXPECT_EQ(GetPixel(dc, 20, 19), kWhite);
    SelectObject(dc, oldPen);
    DeleteObject(wide);

    HFONT normal = CreateFontW(-14, FW_NORMAL, false, u"DejaVu Sans");
    HFONT bold = CreateFontW(-14, FW_BOLD, true, u"DejaVu Sans");
    SIZE normalSize, boldSize;
    HGDIOBJ oldFont = SelectObject(dc, normal);
    GetTextExtentPoint32W(dc, u"Spectrum", -1, &normalSize);
    SelectObject(dc, bold);
    GetTextExtentPoint32W(dc, u"Spectrum", -1, &boldSize);
    EXPECT_GT(boldSize.cx, normalSize.cx);
    LOGFONTW description;
    // The description is read while the font is still selected; reading needs no exclusive use,
    // unlike deletion.
    ASSERT_TRUE(GetFontDescription(bold, &description));
    EXPECT_EQ(description.lfWeight, FW_BOLD);
    EXPECT_EQ(description.lfItalic, 1);
    EXPECT_EQ(std::u16string(description.lfFaceName), u"DejaVu Sans");
    SelectObject(dc, oldFont);
    DeleteObject(normal);
    DeleteObject(bold);
}

TEST_F(CanvasTest, DibSectionBitsAreThePixels) {
    uint32_t* bits = nullptr;
    HBITMAP dib = CreateDIBSection32(4, 3, &bits);
    ASSERT_NE(bits, nullptr);
    // Row 1, column 2 of a 4-wide image is word 6. Red is 10, green 20 and blue 30 in hex, the
    // order that RGB takes its arguments in below.
    bits[1 * 4 + 2] = 0xFF102030;  // 0xAARRGGBB words, top-down rows
    HDC other = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(other, dib);
    EXPECT_EQ(GetPixel(other, 2, 1), RGB(0x10, 0x20, 0x30));
    SelectObject(other, old);
    DeleteDC(other);
    DeleteObject(dib);
    // A negative width gives no handle, so callers can test the result against 0.
    EXPECT_EQ(CreateDIBSection32(-1, 3, nullptr), 0u);
}

// A dense curve (hundreds of vertices per pixel column, walks up and down
// inside columns, an end that comes back to an earlier vertex or not) draws
// the same pixels as every one of its segments stroked by the painter, with
// the last pixel left out as a line leaves it.
TEST(CanvasDenseCurveTest, ThinSolidCurveDrawsTheSamePixelsAsEverySegment) {
    testing::ensureApp();
    constexpr int kW = 60, kH = 50;
    struct Case {
        int perColumn;
        bool endRevisits;
        int seed;
        bool returns = false;  // walks back over the columns it drew
    };
    const Case cases[] = {{1, false, 1},  {3, false, 2}, {5, false, 3},      {40, false, 4},
                          {40, true, 5},  {300, false, 6}, {7, true, 7}, {40, true, 8, true},
                          {300, false, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<POINT> points;
        // Multiplying spreads small neighbouring seeds far apart, so the cases do not begin with
        // similar numbers.
        uint32_t state = uint32_t(c.seed) * 2654435761u;
        auto next = [&state](int range) {
            state = state * 1664525u + 1013904223u;
            return int((state >> 8) % uint32_t(range));
        };
        // Columns 2 to 57 and rows 2 to 47 keep the path inside the image, so the end pixel can be
        // whitened below without a bounds check. At 300 per column this makes 16800 vertices.
        for (int x = 2; x < kW - 2; ++x)
            for (int k = 0; k < c.perColumn; ++k) points.push_back({x, 2 + next(kH - 4)});
        // Goes back leftwards over each third column, from 57 to 3, so pixels drawn on the way out
        // are met again much later in the path.
        if (c.returns)
            for (int x = kW - 3; x >= 2; x -= 3)
                for (int k = 0; k < c.perColumn; ++k) points.push_back({x, 2 + next(kH - 4)});
        // Ends on a vertex from the middle of the path, so the end pixel must stay drawn.
        if (c.endRevisits) points.push_back(points[points.size() / 2]);

        WhiteDib surface(kW, kH);
        bluePolyline(surface.dc, points);

        QImage expected = paintersThinStroke(kW, kH, points, {0, 0});
        const POINT end = points.back();
        // Asks the path itself rather than the case's flag: in a crowded last column random
        // vertices may land on the end point although the flag is false.
        if (!endRevisits(points)) expected.setPixel(end.x, end.y, qRgb(255, 255, 255));
        EXPECT_EQ(differingPixels(surface.bits, expected), 0);
    }
}

// Labels with transparent backgrounds are drawn from pictures kept from an
// earlier draw: the first and the repeated draw leave the pixels a painter
// drawing the text itself leaves, with alignment, wrapping, clipping to the
// box or not, mnemonics, several lines, underlined italics, a moved origin
// and a clip of the context; the returned heights are the text's.
TEST(CanvasKeptTextTest, KeptLabelsDrawTheSamePixelsAsDrawingTheText) {
    testing::ensureApp();
    constexpr int kW = 150, kH = 90;
    struct Case {
        const char16_t* text;
        uint32_t format;
        // The painter's counterpart of format; the two must be changed together or the pictures no
        // longer describe the same label.
        int qtFlags;
        bool italicUnderline;
        RECT box;
        POINT origin;
        RECT clip;  // empty: none
    };
    // Belongs to the cases without DT_NOPREFIX, where an ampersand marks a letter instead of being
    // drawn.
    const int mnemonic = Qt::TextShowMnemonic;
    const Case cases[] = {
        {u"Peak 1,332 cm-1", DT_NOPREFIX, Qt::AlignLeft | Qt::AlignTop, false, {5, 5, 120, 30}},
        {u"Peak 1,332 cm-1", DT_CENTER | DT_VCENTER | DT_SINGLELINE,
         Qt::AlignHCenter | Qt::AlignVCenter | mnemonic, false, {4, 6, 125, 37}},
        {u"Words that wrap in a narrow box", DT_WORDBREAK | DT_NOPREFIX,
         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, false, {10, 3, 61, 30}},
        {u"Far too long for its box", DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_RIGHT,
         Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip | mnemonic, false, {40, 10, 80, 25}},
        {u"&File and &more", DT_SINGLELINE, Qt::AlignLeft | Qt::AlignTop | mnemonic, false,
         {3, 3, 140, 25}},
        {u"Right, italic", DT_RIGHT | DT_NOPREFIX, Qt::AlignRight | Qt::AlignTop, true,
         {0, 2, 117, 40}},
        {u"two\nlines", DT_CENTER | DT_NOPREFIX, Qt::AlignHCenter | Qt::AlignTop, false,
         {20, 4, 91, 50}},
        {u"Moved and clipped", DT_NOPREFIX, Qt::AlignLeft | Qt::AlignTop, false, {2, 2, 140, 30},
         {7, 3}, {10, 0, 60, 14}},
    };
    const QPoint second(3, 41);  // the repeated draw, from the kept picture
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string_view(c.text).size());
        LOGFONTW description{};
        description.lfHeight = -13;
        description.lfWeight = FW_NORMAL;
        description.lfItalic = c.italicUnderline;
        description.lfUnderline = c.italicUnderline;
        // Eleven characters and the terminating zero make 12.
        std::char_traits<char16_t>::copy(description.lfFaceName, u"DejaVu Sans", 12);
        WhiteDib surface(kW, kH);
        const HDC dc = surface.dc;
        const uint32_t* bits = surface.bits;
        HFONT font = CreateFontIndirectW(&description);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetTextColor(dc, kBlue);
        SetBkMode(dc, TRANSPARENT);
        SetViewportOrgEx(dc, c.origin.x, c.origin.y, nullptr);
        if (c.clip.right > c.clip.left)
            IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        // DrawTextW takes the rectangle by a non-const pointer and the case is const, so it gets a
        // copy.
        RECT first = c.box;
        const int firstHeight = DrawTextW(dc, c.text, -1, &first, c.format);
        // The same size at another place. In the clipped case this box starts at row 43, below the
        // clip's last row 13, so nothing of it shows, yet the height must be the same.
        RECT again{c.box.left + second.x(), c.box.top + second.y(), c.box.right + second.x(),
                   c.box.bottom + second.y()};
        const int againHeight = DrawTextW(dc, c.text, -1, &again, c.format);

        QImage expected(kW, kH, QImage::Format_RGB32);
        expected.fill(Qt::white);
        QRect drawnFirst, drawnAgain;
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing, false);
            // Text is compared with smoothing off, so each pixel is either the text colour or the
            // background.
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.translate(c.origin.x, c.origin.y);
            if (c.clip.right > c.clip.left)
                p.setClipRect(QRect(c.clip.left, c.clip.top, c.clip.right - c.clip.left,
                                    c.clip.bottom - c.clip.top));
            p.setFont(fontFromLogFont(description));
            p.setPen(QColor(0, 0, 255));
            const QRect box(c.box.left, c.box.top, c.box.right - c.box.left,
                            c.box.bottom - c.box.top);
            const QString text = QString::fromUtf16(c.text);
            // The last argument receives the rectangle the text really took, which the height
            // checks below rely on.
            p.drawText(box, c.qtFlags, text, &drawnFirst);
            p.drawText(box.translated(second), c.qtFlags, text, &drawnAgain);
        }
        int differing = 0, coloured = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                differing += (bits[y * kW + x] & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
                coloured += (bits[y * kW + x] & 0xFFFFFF) != 0xFFFFFF;
            }
        EXPECT_EQ(differing, 0);
        // Both pictures being blank would also give no difference, so some ink is required.
        EXPECT_GT(coloured, 20);
        // Centred or bottom-aligned text reports its height from the top of the box down to its
        // last row, other text just its own height. If text filled rows 10 to 24 in a box from 6,
        // that would be 25 - 6 = 19 against 15; the + 1 is there because QRect's bottom is the
        // last row itself.
        const bool fromBottom = c.format & (DT_VCENTER | DT_BOTTOM);
        EXPECT_EQ(firstHeight,
                  fromBottom ? drawnFirst.bottom() + 1 - c.box.top : drawnFirst.height());
        EXPECT_EQ(againHeight, firstHeight);
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

// Single texts at a point are drawn from kept pictures too: first and
// repeated draws, each alignment, on an opaque cell or not, as a painter
// drawing the text at its baseline leaves them.
TEST(CanvasKeptTextTest, KeptTextsAtAPointDrawTheSamePixels) {
    testing::ensureApp();
    constexpr int kW = 160, kH = 60;
    struct Case {
        uint32_t align;
        bool opaque;
    };
    for (const Case c : {Case{TA_LEFT | TA_TOP, false}, Case{TA_CENTER | TA_BASELINE, false},
                         Case{TA_RIGHT | TA_BOTTOM, false}, Case{TA_LEFT | TA_TOP, true}}) {
        SCOPED_TRACE(c.align);
        WhiteDib surface(kW, kH);
        const HDC dc = surface.dc;
        HFONT font = CreateFontW(-12, FW_BOLD, false, u"DejaVu Sans");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetTextColor(dc, kRed);
        SetBkColor(dc, RGB(200, 220, 0));
        SetBkMode(dc, c.opaque ? OPAQUE : TRANSPARENT);
        SetTextAlign(dc, c.align);
        const std::u16string text = u"1,332.5 cm-1";
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), int32_t(text.size()), &size);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // 22 rows apart, so that the second text does not cover the first.
        const POINT at[2] = {{80, 25}, {83, 47}};  // the second draw is a kept one
        for (const POINT& a : at) TextOutW(dc, a.x, a.y, text.c_str(), int32_t(text.size()));

        QImage expected(kW, kH, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            LOGFONTW description{};
            GetFontDescription(font, &description);
            p.setFont(fontFromLogFont(description));
            p.setPen(QColor(255, 0, 0));
            for (const POINT& a : at) {
                // Works out the top left corner of the cell from the point and the alignment, as
                // the painter knows nothing of SetTextAlign.
                int x = a.x, top = a.y;
                // TA_CENTER includes the bit of TA_RIGHT, so the masked value is compared as a
                // whole; testing the bit alone would take centred text for right-aligned. An odd
                // width is halved downwards, 81 to 40.
                if ((c.align & TA_CENTER) == TA_CENTER) x -= size.cx / 2;
                if ((c.align & TA_CENTER) == TA_RIGHT) x -= size.cx;
                // TA_BASELINE likewise includes the bit of TA_BOTTOM and has to be asked about
                // first.
                if ((c.align & TA_BASELINE) == TA_BASELINE)
                    top -= tm.tmAscent;
                else if (c.align & TA_BOTTOM)
                    top -= size.cy;
                // Filled before the text is drawn, or it would cover the letters.
                if (c.opaque) p.fillRect(QRect(x, top, size.cx, size.cy), QColor(200, 220, 0));
                // This form of drawText takes the baseline and not the top, so the ascent is added
                // back.
                p.drawText(QPoint(x, top + tm.tmAscent), QString::fromStdU16String(text));
            }
        }
        EXPECT_EQ(differingPixels(surface.bits, expected), 0);
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

TEST(GdiObjectTest, SelectedObjectsCannotBeDeletedAndStaleHandlesFail) {
    testing::ensureApp();
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Refused while selected, and the bitmap stays usable: the same call succeeds once the old one
    // is back in the context.
    EXPECT_FALSE(DeleteObject(bitmap));
    // A bitmap lives in one memory context at a time.
    HDC other = CreateCompatibleDC(0);
    // The refusal shows as 0 instead of a previous object, so the second context is left with what
    // it had and needs nothing put back.
    EXPECT_EQ(SelectObject(other, bitmap), 0u);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bitmap));
    // A handle is spent after its first deletion: deleting or selecting it again fails quietly,
    // and so does reading from a deleted context.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, bitmap), 0u);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_TRUE(DeleteDC(other));
    // Stock objects survive deletion.
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    // Deletion reports success but does nothing, so code may delete a stock brush like any other
    // and others can go on using the same handle.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
}

}  // namespace
}  // namespace kestrola::ui

namespace kestrola::ui {
namespace {

TEST(CanvasThreadTest, WorkersDrawOffScreenAtTheSameTime) {
    // Done on the test's own thread before a worker starts, so that the workers do not race to
    // create the application.
    testing::ensureApp();
    constexpr int kWorkers = 4;
    std::vector<std::thread> workers;
    // One slot for each worker, sized before the threads start: no slot is shared and the storage
    // never moves, so no lock is needed.
    std::vector<COLORREF> seen(kWorkers, 0);
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w, &seen] {
            // Repeated so that creating, drawing and deleting on one thread overlap with the same
            // steps on the others.
            for (int round = 0; round < 50; ++round) {
                HDC dc = CreateCompatibleDC(0);
                HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 32);
                HGDIOBJ old = SelectObject(dc, bitmap);
                HBRUSH brush = CreateSolidBrush(RGB(w * 40, 10, 10));
                RECT all{0, 0, 64, 32};
                FillRect(dc, &all, brush);
                SetBkMode(dc, TRANSPARENT);
                TextOutW(dc, 2, 2, u"Worker", -1);
                // The far corner of the bitmap, away from where the text begins, so it shows the
                // worker's own fill: red 0, 40, 80 or 120.
                seen[w] = GetPixel(dc, 63, 31);
                SelectObject(dc, old);
                DeleteObject(brush);
                DeleteObject(bitmap);
                DeleteDC(dc);
            }
        });
    // Joining comes before the reads, as it is what makes the workers' last writes to seen visible
    // here.
    for (auto& worker : workers) worker.join();
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(seen[w], RGB(w * 40, 10, 10));
}

}  // namespace
}  // namespace kestrola::ui
