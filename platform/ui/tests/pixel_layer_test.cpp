// Pixel layers: what a context draws while a layer records lands on the
// surface exactly as drawn directly; a kept layer laid over another
// picture gives what drawing there gives; drawing that reads what lies
// beneath is drawn right and not kept; a context in another state refuses
// a replay.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_blend.h"
#include "platform/ui/pixel_layer.h"
#include "platform/ui/tests/test_app.h"

namespace kestrola::ui {
namespace {

// The picture laid by Beneath(1) counts on this width: x * 4 reaches 252 at x = 63 and still fits
// one colour byte.
constexpr int32_t kW = 64, kH = 48;

// Gives each test a fresh memory context drawing into a 64 by 48 bitmap whose pixels the test can
// write and read directly, so a drawing can be compared pixel by pixel.
class PixelLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        dc = CreateCompatibleDC(0);
        bitmap = CreateDIBSection32(kW, kH, &bits);
        previous = SelectObject(dc, bitmap);
    }
    // The earlier object is selected back first, so the bitmap is no longer in use by the context
    // when it is deleted.
    void TearDown() override {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Two different pictures beneath: stripes of two colours, or a plain fill.
    void Beneath(int32_t which) {
        // Picture 0 alternates blocks 3 wide and 5 high: (0, 0) is white, (3, 0) coloured, (3, 5)
        // white again. Picture 1 changes with both coordinates: (10, 5) is 0xFF002805.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                bits[y * kW + x] = which == 0 ? ((x / 3 + y / 5) % 2 ? 0xFF20A040u : 0xFFFFFFFFu)
                                              : 0xFF000000u | static_cast<uint32_t>(x * 4 << 8 | y);
    }
    // Returns a copy, so a snapshot stays as it was while later drawing changes the bitmap.
    std::vector<uint32_t> Pixels() const { return {bits, bits + kW * kH}; }

    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ previous = 0;
    // Points into the bitmap's own memory, set by CreateDIBSection32, and must not be used once
    // TearDown has deleted the bitmap.
    uint32_t* bits = nullptr;
};

// Draws each case directly, then while a layer records, and for a kept layer compares a replay
// over picture 1 with drawing straight onto picture 1.
TEST_F(PixelLayerTest, RecordedDrawingIsTheDirectOneAndReplaysOverAnyPicture) {
    struct Case {
        const char* name;
        // Whether the layer is expected to be replayable; false where the result depends on pixels
        // beneath or on another context.
        bool kept;
        std::function<void(HDC)> draw;
    };
    // An 8 by 8 green source for the copying and blending cases. The lambdas hold only its handle,
    // so it has to outlive the loop below.
    const HDC other = CreateCompatibleDC(0);
    const HBITMAP otherBitmap = CreateCompatibleBitmap(other, 8, 8);
    const HGDIOBJ otherOld = SelectObject(other, otherBitmap);
    RECT otherAll{0, 0, 8, 8};
    const HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    FillRect(other, &otherAll, green);
    const Case cases[] = {
        {"lines, level, upright and slanted", true,
         [](HDC d) {
             const HGDIOBJ pen = SelectObject(d, CreatePen(PS_SOLID, 1, RGB(200, 0, 0)));
             MoveToEx(d, 2, 3, nullptr), LineTo(d, 50, 3);
             MoveToEx(d, 5, 2, nullptr), LineTo(d, 5, 40);
             MoveToEx(d, 0, 0, nullptr), LineTo(d, 60, 45);
             const POINT path[] = {{10, 10}, {30, 10}, {30, 30}, {12, 30}};
             Polyline(d, path, 4);
             // Selecting the old pen back returns the one created above, which is then free to be
             // deleted.
             DeleteObject(SelectObject(d, pen));
         }},
        {"dotted and wide pens", true,
         [](HDC d) {
             const HGDIOBJ pen = SelectObject(d, CreatePen(PS_DOT, 1, RGB(0, 0, 160)));
             SetBkMode(d, TRANSPARENT);
             MoveToEx(d, 1, 20, nullptr), LineTo(d, 63, 20);
             // SelectObject returns the dotted pen here, so that one is deleted, while `pen` still
             // holds the context's original for the last step.
             DeleteObject(SelectObject(d, CreatePen(PS_SOLID, 4, RGB(90, 0, 90))));
             MoveToEx(d, 10, 40, nullptr), LineTo(d, 55, 8);
             DeleteObject(SelectObject(d, pen));
             // The cases share one context, so the mode is put back for the next.
             SetBkMode(d, OPAQUE);
         }},
        {"fills, outlines, ellipse and hatch", true,
         [](HDC d) {
             RECT r{4, 4, 30, 20};
             const HBRUSH b = CreateSolidBrush(RGB(255, 255, 100));
             FillRect(d, &r, b);
             DeleteObject(b);
             const HBRUSH h = CreateHatchBrush(HS_CROSS, RGB(0, 90, 0));
             SetBkMode(d, TRANSPARENT);
             RECT q{30, 20, 60, 44};
             FillRect(d, &q, h);
             const HGDIOBJ old = SelectObject(d, h);
             Ellipse(d, 8, 22, 28, 46);
             Rectangle(d, 34, 2, 62, 16);
             SelectObject(d, old);
             DeleteObject(h);
             SetBkMode(d, OPAQUE);
         }},
        {"text, plain and wrapped", true,
         [](HDC d) {
             SetTextColor(d, RGB(10, 30, 200));
             SetBkMode(d, TRANSPARENT);
             TextOutW(d, 2, 2, u"Peak", 4);
             RECT box{2, 16, 60, 46};
             DrawTextW(d, u"a wrapped note text", -1, &box, DT_WORDBREAK | DT_CENTER);
             SetBkMode(d, OPAQUE);
             TextOutW(d, 30, 2, u"ok", 2);
         }},
        {"a pixel drawn then read back", true,
         [](HDC d) {
             SetPixel(d, 7, 7, RGB(1, 2, 3));
             // The value read was drawn by the layer itself, so it is the same over any picture
             // and the layer can be kept.
             SetPixel(d, 8, 7, GetPixel(d, 7, 7) ^ 0xFFFFFF);
         }},
        {"a pixel read from beneath", false,
         [](HDC d) {
             // Each new pixel is the inverse of what lies beneath, so pixels recorded over one
             // picture would be wrong over another.
             for (int32_t x = 0; x < 40; x += 2) SetPixel(d, x, 9, GetPixel(d, x, 9) ^ 0xFFFFFF);
         }},
        {"a copy from another context", false,
         [other](HDC d) {
             const HGDIOBJ pen = SelectObject(d, CreatePen(PS_SOLID, 1, RGB(200, 0, 0)));
             MoveToEx(d, 0, 30, nullptr), LineTo(d, 63, 30);
             BitBlt(d, 20, 10, 8, 8, other, 0, 0, SRCCOPY);
             // A line on either side of the copy checks that drawing before and after it still
             // lands on the surface.
             MoveToEx(d, 0, 35, nullptr), LineTo(d, 63, 35);
             DeleteObject(SelectObject(d, pen));
         }},
        {"a blended picture", false,
         [other](HDC d) { AlphaBlend(d, 4, 4, 8, 8, other, 0, 0, 8, 8, 128); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beneath(0);
        // This first run also leaves the position and text colour as the drawing ends with them.
        // The recording then starts from that state, and the later run over picture 1 ends in it
        // again, so the replay is not refused for a changed context.
        c.draw(dc);
        const std::vector<uint32_t> direct = Pixels();
        // The picture is laid afresh, since a second drawing on top of the first could differ:
        // inverting pixels twice would restore them.
        Beneath(0);
        ASSERT_TRUE(BeginPixelLayer(dc));
        c.draw(dc);
        PixelLayer layer;
        ASSERT_TRUE(EndPixelLayer(dc, &layer));
        EXPECT_EQ(Pixels(), direct);
        EXPECT_EQ(layer.kept(), c.kept);
        if (!c.kept) {
            EXPECT_FALSE(ReplayPixelLayer(dc, layer));
            continue;
        }
        // Guards against an empty layer being counted as kept.
        EXPECT_GT(layer.pixels(), 0u);
        Beneath(1);
        c.draw(dc);
        const std::vector<uint32_t> elsewhere = Pixels();
        Beneath(1);
        ASSERT_TRUE(ReplayPixelLayer(dc, layer));
        EXPECT_EQ(Pixels(), elsewhere);
    }
    SelectObject(other, otherOld);
    DeleteObject(otherBitmap);
    DeleteDC(other);
    DeleteObject(green);
}

TEST_F(PixelLayerTest, AContextInAnotherStateRefusesTheReplayAndDrawsNothing) {
    // Records one red line starting from position (0, 0) and returns the layer with the context
    // back in the state it had when recording began, so that only a case's own change can cause a
    // refusal.
    auto record = [&] {
        Beneath(0);
        MoveToEx(dc, 0, 0, nullptr);
        BeginPixelLayer(dc);
        const HGDIOBJ pen = SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(200, 0, 0)));
        MoveToEx(dc, 2, 3, nullptr), LineTo(dc, 50, 3);
        DeleteObject(SelectObject(dc, pen));
        PixelLayer layer;
        EndPixelLayer(dc, &layer);
        MoveToEx(dc, 0, 0, nullptr);  // the line left the position at its end
        return layer;
    };
    struct Case {
        const char* name;
        std::function<void()> change, undo;
    };
    // Carries the earlier pen from `change` to `undo`, which both capture it by reference.
    HGDIOBJ pen = 0;
    const Case cases[] = {
        {"another pen", [&] { pen = SelectObject(dc, CreatePen(PS_SOLID, 2, 0)); },
         [&] { DeleteObject(SelectObject(dc, pen)); }},
        {"another origin", [&] { SetViewportOrgEx(dc, 3, 1, nullptr); },
         [&] { SetViewportOrgEx(dc, 0, 0, nullptr); }},
        {"another clip", [&] { IntersectClipRect(dc, 0, 0, 20, 20); },
         [&] { SelectClipRect(dc, nullptr); }},
        {"another text colour", [&] { SetTextColor(dc, RGB(1, 1, 1)); },
         [&] { SetTextColor(dc, 0); }},
        {"another position", [&] { MoveToEx(dc, 5, 5, nullptr); },
         [&] { MoveToEx(dc, 0, 0, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelLayer layer = record();
        ASSERT_TRUE(layer.kept());
        Beneath(1);
        const std::vector<uint32_t> before = Pixels();
        c.change();
        EXPECT_FALSE(ReplayPixelLayer(dc, layer));
        EXPECT_EQ(Pixels(), before);
        c.undo();
        // The same layer replays once the change is undone, so the refusal came from the change
        // alone and did not spoil the layer.
        EXPECT_TRUE(ReplayPixelLayer(dc, layer));
        // Picture 1 has no red in it, so the red line must alter some pixels.
        EXPECT_NE(Pixels(), before);
    }
}

}  // namespace
}  // namespace kestrola::ui
