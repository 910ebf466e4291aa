// The image side of the skin painter: colour matrices by state, the slicing
// rules of the source rectangle, natural sizes, slots and replacement pictures.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/gui/tests/widger_show_support.h"
#include "app/gui/widger/show/skin.h"
#include "platform/os/folders.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/window.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;
namespace ui = kestrola::ui;

namespace {

// A memory context over a white bitmap of the given size.
class Surface {
public:
    Surface(int32_t width, int32_t height)
        : dc_(ui::CreateCompatibleDC(0)),
          bitmap_(ui::CreateCompatibleBitmap(dc_, width, height)),
          old_(ui::SelectObject(dc_, bitmap_)) {
        const RECT all{0, 0, width, height};
        ui::FillRect(dc_, &all, static_cast<HBRUSH>(ui::GetStockObject(WHITE_BRUSH)));
    }
    ~Surface() {
        ui::SelectObject(dc_, old_);
        ui::DeleteObject(bitmap_);
        ui::DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF at(int32_t x, int32_t y) const { return ui::GetPixel(dc_, x, y) & 0xFFFFFF; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// A picture whose column i has the grey level 20 * i (or one colour everywhere).
HBITMAP Picture(int32_t width, int32_t height, COLORREF colour, bool columns) {
    Surface s(1, 1);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(s.dc(), width, height);
    HDC dc = ui::CreateCompatibleDC(0);
    HGDIOBJ old = ui::SelectObject(dc, bitmap);
    for (int32_t x = 0; x < width; ++x) {
        const COLORREF c = columns ? RGB(20 * x, 20 * x, 20 * x) : colour;
        HBRUSH brush = ui::CreateSolidBrush(c);
        const RECT column{x, 0, x + 1, height};
        ui::FillRect(dc, &column, brush);
        ui::DeleteObject(brush);
    }
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    return bitmap;
}

void ExpectNear(COLORREF actual, int32_t r, int32_t g, int32_t b, const char* what) {
    EXPECT_LE(std::abs(static_cast<int32_t>(GetRValue(actual)) - r), 1) << what;
    EXPECT_LE(std::abs(static_cast<int32_t>(GetGValue(actual)) - g), 1) << what;
    EXPECT_LE(std::abs(static_cast<int32_t>(GetBValue(actual)) - b), 1) << what;
}

class SkinImages : public ::testing::Test {
protected:
    void SetUp() override { ui::ensureApplication(); }
};

// (200, 100, 50) drawn in each state: the colour matrices of the skin.
TEST_F(SkinImages, EachStateRecoloursThePictureByItsMatrix) {
    struct Case {
        const char* what;
        uint32_t state;
        COLORREF tint;
        bool dark;
        int32_t r, g, b;
    };
    // disabled: 0.15 R + 0.3 G + 0.05 B = 0.245 (+0.5 or +0.15); tint: (R+G+B)/3 x tint.
    const Case cases[] = {
        {"enabled", CVQSkin::kEnabled, 0, false, 200, 100, 50},
        {"hot", CVQSkin::kEnabled | CVQSkin::kHot, 0, false, 208, 123, 38},
        {"pressed", CVQSkin::kEnabled | CVQSkin::kPressed, 0, false, 208, 149, 132},
        {"pressed and hot", CVQSkin::kEnabled | CVQSkin::kPressed | CVQSkin::kHot, 0, false, 208,
         149, 132},
        {"disabled", 0, 0, false, 190, 190, 190},
        {"dark disabled", 0, 0, true, 101, 101, 101},
        {"tinted red", CVQSkin::kEnabled, RGB(255, 0, 0), false, 117, 0, 0},
        {"tinted", CVQSkin::kEnabled, RGB(0, 128, 255), false, 0, 59, 117},
        {"tint ignored when disabled", 0, RGB(255, 0, 0), false, 190, 190, 190},
    };
    const HBITMAP picture = Picture(4, 4, RGB(200, 100, 50), false);
    for (const Case& c : cases) {
        CVQSkin skin;
        skin.SetDarkDisabled(c.dark);
        Surface s(8, 8);
        skin.DrawImage(s.dc(), picture, 2, 2, 4, 4, c.state, c.tint);
        ExpectNear(s.at(3, 3), c.r, c.g, c.b, c.what);
        EXPECT_EQ(s.at(0, 0), 0xFFFFFFu) << c.what;  // outside the picture
    }
    ui::DeleteObject(picture);
}

TEST_F(SkinImages, SourceRectanglesFollowTheSlicingRules) {
    const HBITMAP picture = Picture(10, 2, 0, true);  // column i has grey 20 i
    CVQSkin skin;
    const auto column = [&](int32_t sx, int32_t sw, int32_t margin, int32_t destWidth,
                            int32_t destX) {
        Surface s(20, 2);
        skin.DrawImage(s.dc(), picture, 0, 0, destWidth, 2, CVQSkin::kEnabled, 0, sx, 0, sw, 2,
                       margin, 0);
        return static_cast<int32_t>(GetRValue(s.at(destX, 0))) / 20;
    };
    // x = -5, width 5: the columns 4 ... 8 (image width - 6 ... image width - 2).
    EXPECT_EQ(column(-5, 5, 0, 5, 0), 4);
    EXPECT_EQ(column(-5, 5, 0, 5, 4), 8);
    // Width 0 with the margin equal to the width, or one less: one column.
    EXPECT_EQ(column(0, 0, 10, 4, 3), 0);
    EXPECT_EQ(column(0, 0, 9, 4, 3), 0);
    // Width 0 with a margin of 3: columns 0 ... 6.
    EXPECT_EQ(column(0, 0, 3, 7, 6), 6);
    // A negative width counts from the far edge: from 2 to width - 2.
    EXPECT_EQ(column(2, -2, 0, 6, 5), 7);
    ui::DeleteObject(picture);
}

TEST_F(SkinImages, AWidthOfZeroCentresThePictureAndRecordsItsNaturalSize) {
    const HBITMAP picture = Picture(6, 4, RGB(0, 0, 255), false);
    CVQSkin skin;
    Surface s(20, 20);
    skin.DrawImage(s.dc(), picture, 10, 10, 0, 0, CVQSkin::kEnabled);
    EXPECT_EQ(skin.LastNaturalWidth(), 6);
    EXPECT_EQ(skin.LastNaturalHeight(), 4);
    EXPECT_EQ(s.at(7, 8), 0xFF0000u);  // 0x00BBGGRR: blue
    EXPECT_EQ(s.at(12, 11), 0xFF0000u);
    EXPECT_EQ(s.at(6, 10), 0xFFFFFFu);
    EXPECT_EQ(s.at(13, 10), 0xFFFFFFu);
    ui::DeleteObject(picture);
}

class SkinFiles : public SkinImages {
protected:
    void SetUp() override {
        SkinImages::SetUp();
        scratch = fs::temp_directory_path() / ("kestrola-skin-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "BITMAPS" / "SKINS" / "2" / "DataButtons");
        os::resetFolderMapForTests();
        os::setInstallRoot(scratch);
        os::setUserDataFolderForTests(scratch / "user");
    }
    void TearDown() override {
        os::resetFolderMapForTests();
        fs::remove_all(scratch);
    }
    fs::path scratch;
};

TEST_F(SkinFiles, AMissingSlotPictureDrawsNothingAndIsNotRetried) {
    CVQSkin skin;
    skin.Settings().nSkin = 2;
    EXPECT_EQ(skin.SlotImage(0), 0u);
    const HBITMAP picture = Picture(16, 16, RGB(255, 255, 255), false);
    ASSERT_TRUE(ui::SaveBitmapFile(
        picture, (scratch / "BITMAPS" / "SKINS" / "2" / "DataButtons" / "Normal.png").string()));
    EXPECT_EQ(skin.SlotImage(0), 0u);  // kept empty for the run
    CVQSkin fresh;
    fresh.Settings().nSkin = 2;
    EXPECT_NE(fresh.SlotImage(0), 0u);
    ui::DeleteObject(picture);
}

TEST_F(SkinFiles, ABitmapKeepsItsFirstReplacementPicture) {
    const HBITMAP red = Picture(4, 4, RGB(255, 0, 0), false);
    const HBITMAP green = Picture(4, 4, RGB(0, 255, 0), false);
    const std::string first = (scratch / "first.png").string();
    const std::string second = (scratch / "second.png").string();
    ASSERT_TRUE(ui::SaveBitmapFile(red, first));
    ASSERT_TRUE(ui::SaveBitmapFile(green, second));
    CVQSkin skin;
    const HBITMAP button = Picture(4, 4, 0, false);
    EXPECT_FALSE(skin.LoadImage(button, (scratch / "missing.png").string()));
    EXPECT_TRUE(skin.LoadImage(button, first));
    EXPECT_FALSE(skin.LoadImage(button, second));
    Surface s(4, 4);
    EXPECT_TRUE(skin.DrawRegisteredImage(s.dc(), button, 0, 0, 4, 4, CVQSkin::kEnabled));
    EXPECT_EQ(s.at(1, 1), 0x0000FFu);
    EXPECT_FALSE(skin.DrawRegisteredImage(s.dc(), red, 0, 0, 4, 4, CVQSkin::kEnabled));
    for (HBITMAP b : {red, green, button}) ui::DeleteObject(b);
}

// The default skin fills every slot; a data button drawn with it takes its
// data's colour through the tint matrix.
TEST_F(SkinFiles, TheDefaultSkinFillsEverySlotAndTintsTheDataButton) {
    os::setInstallRoot(fs::path(KESTROLA_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "resources");
    CVQSkin skin;
    skin.Settings().nSkin = 1;
    for (int32_t slot = 0; slot < CVQSkin::kSlots; ++slot)
        EXPECT_NE(skin.SlotImage(slot), 0u) << "slot " << slot;
    Surface s(24, 24);
    skin.DrawDataButtonImage(s.dc(), {0, 0, 24, 24}, RGB(255, 0, 0), 2, false);  // pressed
    // The pressed picture's centre is grey 0xC0: (3 x 0.753) / 3 x red.
    ExpectNear(s.at(12, 12), 192, 0, 0, "tinted centre");
    EXPECT_EQ(skin.LastNaturalWidth(), 16);
}

// The data button's picture by its state: pressed takes "Press" and gets a
// frame of the picture's natural size, hot takes "High", at rest "Normal" or,
// with the at-rest flag, "Press"; without a tint nothing is drawn.
TEST_F(SkinFiles, TheDataButtonPicksItsPictureByStateAndFramesItWhenPressed) {
    const fs::path folder = scratch / "BITMAPS" / "SKINS" / "2" / "DataButtons";
    const struct {
        const char* name;
        int32_t grey;
    } files[] = {{"Normal", 30}, {"Press", 120}, {"High", 210}};
    for (const auto& f : files) {
        const HBITMAP picture = Picture(8, 8, RGB(f.grey, f.grey, f.grey), false);
        ASSERT_TRUE(ui::SaveBitmapFile(picture, (folder / (std::string(f.name) + ".png")).string()));
        ui::DeleteObject(picture);
    }
    struct Case {
        uint32_t state;
        bool atRest;
        COLORREF tint;
        int32_t grey;  // at the centre; -1: nothing drawn
        bool framed;
    };
    const Case cases[] = {
        {0x1, false, RGB(255, 255, 255), 30, false},  {0x1, true, RGB(255, 255, 255), 120, false},
        {0x5, false, RGB(255, 255, 255), 210, false}, {0x5, true, RGB(255, 255, 255), 210, false},
        {0x3, false, RGB(255, 255, 255), 120, true},  {0x7, false, RGB(255, 255, 255), 120, true},
        {0x3, false, 0, -1, false},
    };
    for (const Case& c : cases) {
        const std::string what = "state " + std::to_string(c.state) + (c.atRest ? " at rest" : "") +
                                 (c.tint ? "" : " untinted");
        CVQSkin skin;
        skin.Settings().nSkin = 2;
        Surface s(24, 24);
        skin.DrawDataButtonImage(s.dc(), {0, 0, 24, 24}, c.tint, c.state, c.atRest);
        if (c.grey < 0) {
            EXPECT_EQ(s.at(12, 12), 0xFFFFFFu) << what;
            EXPECT_EQ(s.at(7, 12), 0xFFFFFFu) << what;
            continue;
        }
        ExpectNear(s.at(12, 12), c.grey, c.grey, c.grey, what.c_str());
        // the picture spans 8 ... 15; the frame's 3-pixel pen lies on its edge
        EXPECT_EQ(s.at(7, 12), c.framed ? COLORREF{0xF5EBCD} : COLORREF{0xFFFFFF}) << what;
        EXPECT_EQ(s.at(12, 2), 0xFFFFFFu) << what;
    }
}

// A spinner shows "Normal" unless it is the window held down; then the half
// under the cursor decides: above the centre "PressU", from the centre down
// "PressD".
TEST_F(SkinFiles, ASpinnerHeldDownShowsTheHalfUnderTheCursor) {
    const fs::path folder = scratch / "BITMAPS" / "SKINS" / "2" / "Spinners";
    fs::create_directories(folder);
    const struct {
        const char* name;
        int32_t grey;
    } files[] = {{"Normal", 30}, {"PressU", 120}, {"PressD", 210}};
    for (const auto& f : files) {
        const HBITMAP picture = Picture(8, 8, RGB(f.grey, f.grey, f.grey), false);
        ASSERT_TRUE(ui::SaveBitmapFile(picture, (folder / (std::string(f.name) + ".png")).string()));
        ui::DeleteObject(picture);
    }
    static const bool registered =
        ui::RegisterWindowClass(u"SpinnerProbe", &ui::DefWindowProcW, -1, 0);
    ASSERT_TRUE(registered);
    const HWND spinner = ui::CreateWindowExW(0, u"SpinnerProbe", u"", WS_POPUP, 0, 0, 16, 24, 0, 0);
    const HWND other = ui::CreateWindowExW(0, u"SpinnerProbe", u"", WS_POPUP, 0, 0, 16, 24, 0, 0);
    ASSERT_TRUE(spinner && other);
    RECT client{};
    ui::GetClientRect(spinner, &client);
    const int32_t middle = (client.top + client.bottom) / 2;
    struct Case {
        HWND pressed;
        int32_t cursorY;
        int32_t grey;
    };
    const Case cases[] = {
        {0, middle - 1, 30},          {other, middle - 1, 30},      {spinner, middle - 1, 120},
        {spinner, client.top, 120},   {spinner, middle, 210},       {spinner, client.bottom, 210},
    };
    for (const Case& c : cases) {
        CVQSkin skin;
        skin.Settings().nSkin = 2;
        skin.SetPressedWindow(c.pressed);
        Surface s(16, 24);
        skin.DrawSpinner(spinner, s.dc(), POINT{8, c.cursorY});
        const std::string what = "cursor at " + std::to_string(c.cursorY) +
                                 (c.pressed == spinner ? ", held" : ", not held");
        ExpectNear(s.at((client.left + client.right) / 2, middle), c.grey, c.grey, c.grey,
                   what.c_str());
    }
    ui::DestroyWindow(spinner);
    ui::DestroyWindow(other);
}

// A slider's track runs from one thumb size in to one thumb size short of
// the far end at its natural thickness, centred across; the thumb is a
// square of the thumb's smaller side on the centre line at the thumb's place.
TEST_F(SkinFiles, ASliderStretchesItsTrackBetweenThumbSizesAndSquaresItsThumb) {
    const fs::path folder = scratch / "BITMAPS" / "SKINS" / "2" / "Sliders";
    fs::create_directories(folder);
    const struct {
        const char* name;
        int32_t width, height, grey;
    } files[] = {{"BackH", 6, 4, 60}, {"BackV", 4, 6, 90}, {"PointerH", 6, 6, 200}, {"PointerV", 6, 6, 150}};
    for (const auto& f : files) {
        const HBITMAP picture = Picture(f.width, f.height, RGB(f.grey, f.grey, f.grey), false);
        ASSERT_TRUE(ui::SaveBitmapFile(picture, (folder / (std::string(f.name) + ".png")).string()));
        ui::DeleteObject(picture);
    }
    static RECT thumb{};
    static const bool registered = ui::RegisterWindowClass(
        u"SliderProbe",
        [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == TBM_GETTHUMBRECT) {
                *reinterpret_cast<RECT*>(lParam) = thumb;
                return 0;
            }
            return ui::DefWindowProcW(window, message, wParam, lParam);
        },
        -1, 0);
    ASSERT_TRUE(registered);
    const struct Case {
        const char* what;
        int32_t width, height;
        RECT thumb;
        // (x, y) and the grey expected there; 255 is the untouched background.
        std::vector<std::tuple<int32_t, int32_t, int32_t>> points;
    } cases[] = {
        {"horizontal", 60, 20, {20, 2, 30, 18},
         {{12, 10, 60}, {47, 10, 60}, {8, 10, 255}, {52, 10, 255}, {12, 6, 255}, {12, 12, 255},
          {25, 10, 200}, {21, 6, 200}, {29, 14, 200}, {25, 4, 255}, {25, 16, 255}, {18, 10, 60}}},
        {"vertical", 20, 60, {2, 20, 18, 30},
         {{10, 12, 90}, {10, 47, 90}, {10, 8, 255}, {10, 52, 255}, {6, 12, 255}, {12, 12, 255},
          {10, 25, 150}, {6, 21, 150}, {14, 29, 150}, {4, 25, 255}, {16, 25, 255}, {10, 18, 90}}},
    };
    for (const Case& c : cases) {
        thumb = c.thumb;
        const HWND slider =
            ui::CreateWindowExW(0, u"SliderProbe", u"", WS_POPUP, 0, 0, c.width, c.height, 0, 0);
        ASSERT_TRUE(slider) << c.what;
        CVQSkin skin;
        skin.Settings().nSkin = 2;
        Surface s(c.width, c.height);
        skin.DrawSlider(slider, s.dc());
        for (const auto& [x, y, grey] : c.points) {
            const std::string what = std::string(c.what) + " at " + std::to_string(x) + "," + std::to_string(y);
            ExpectNear(s.at(x, y), grey, grey, grey, what.c_str());
        }
        ui::DestroyWindow(slider);
    }
}

// The combo box's arrow is the "Arrow" picture at its natural size on the
// centre of the arrow area, in the disabled look while the box is disabled
// and unchanged while it is enabled, dropped down or not.
TEST_F(SkinFiles, TheComboArrowSitsOnItsAreaAndTakesTheDisabledLook) {
    const fs::path folder = scratch / "BITMAPS" / "SKINS" / "2" / "Combos";
    fs::create_directories(folder);
    const HBITMAP picture = Picture(6, 6, RGB(200, 200, 200), false);
    ASSERT_TRUE(ui::SaveBitmapFile(picture, (folder / "Arrow.png").string()));
    ui::DeleteObject(picture);
    static bool dropped = false;
    static const bool registered = ui::RegisterWindowClass(
        u"ComboProbe",
        [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == CB_GETDROPPEDSTATE) return dropped ? 1 : 0;
            return ui::DefWindowProcW(window, message, wParam, lParam);
        },
        -1, 0);
    ASSERT_TRUE(registered);
    const HWND combo = ui::CreateWindowExW(0, u"ComboProbe", u"", WS_POPUP, 0, 0, 40, 20, 0, 0);
    ASSERT_TRUE(combo);
    // 0.15 R + 0.3 G + 0.05 B + 0.5 of the grey 200.
    const struct {
        bool enabled, dropped;
        int32_t grey;
    } cases[] = {{true, false, 200}, {true, true, 200}, {false, false, 228}};
    for (const auto& c : cases) {
        dropped = c.dropped;
        ui::EnableWindow(combo, c.enabled ? 1 : 0);
        CVQSkin skin;
        skin.Settings().nSkin = 2;
        Surface s(40, 20);
        skin.DrawComboArrow(combo, s.dc(), 1, RECT{20, 0, 40, 20});
        const std::string what = std::string(c.enabled ? "enabled" : "disabled") + (c.dropped ? ", dropped" : "");
        ExpectNear(s.at(27, 7), c.grey, c.grey, c.grey, what.c_str());
        ExpectNear(s.at(32, 12), c.grey, c.grey, c.grey, what.c_str());
        EXPECT_EQ(s.at(26, 10), 0xFFFFFFu) << what;
        EXPECT_EQ(s.at(33, 10), 0xFFFFFFu) << what;
        EXPECT_EQ(s.at(30, 13), 0xFFFFFFu) << what;
    }
    ui::DestroyWindow(combo);
}

// The default skin's slider thumb is a disc on a transparent square: its
// corners show what lies below in every state, as does the same picture
// registered in place of a bitmap.
TEST_F(SkinFiles, SkinPicturesShowWhatLiesBelowTheirTransparentParts) {
    const fs::path resources =
        fs::path(KESTROLA_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "resources";
    os::setInstallRoot(resources);
    CVQSkin skin;
    skin.Settings().nSkin = 1;
    for (const uint32_t state : {CVQSkin::kEnabled, CVQSkin::kEnabled | CVQSkin::kHot, 0u}) {
        Surface s(24, 24);
        skin.DrawImage(s.dc(), skin.SlotImage(CVQSkin::kSliderThumbH), 12, 12, 0, 0, state);
        EXPECT_EQ(s.at(6, 6), 0xFFFFFFu) << "state " << state;
        EXPECT_NE(s.at(12, 12), 0xFFFFFFu) << "state " << state;
    }
    ExpectNear([&] {
        Surface s(24, 24);
        skin.DrawImage(s.dc(), skin.SlotImage(CVQSkin::kSliderThumbH), 12, 12, 0, 0,
                       CVQSkin::kEnabled);
        return s.at(12, 12);
    }(), 0x3c, 0x78, 0xb4, "the thumb's own colour");
    const HBITMAP button = Picture(12, 12, 0, false);
    ASSERT_TRUE(skin.LoadImage(
        button, (resources / "BITMAPS" / "SKINS" / "1" / "Sliders" / "PointerH.png").string()));
    Surface s(12, 12);
    EXPECT_TRUE(skin.DrawRegisteredImage(s.dc(), button, 0, 0, 12, 12, CVQSkin::kEnabled));
    EXPECT_EQ(s.at(0, 0), 0xFFFFFFu);
    EXPECT_NE(s.at(6, 6), 0xFFFFFFu);
    ui::DeleteObject(button);
}

// A picture re-encoded by MIME type: the type is matched exactly, and no
// match writes nothing.
TEST_F(SkinFiles, ConvertingAPictureWritesTheFormatItsMimeTypeNames) {
    const HBITMAP picture = Picture(6, 4, RGB(10, 200, 30), false);
    const std::string source = (scratch / "source.png").string();
    ASSERT_TRUE(ui::SaveBitmapFile(picture, source));
    ui::DeleteObject(picture);
    struct Case {
        const char* mime;
        const char* magic;  // null: nothing written
    };
    const Case cases[] = {
        {"image/bmp", "BM"},   {"image/png", "\x89PNG"}, {"image/jpeg", "\xFF\xD8\xFF"},
        {"IMAGE/BMP", nullptr}, {"image/x-none", nullptr}, {"", nullptr},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        const fs::path target = scratch / ("target" + std::to_string(n++));
        EXPECT_EQ(CVQSkin::ConvertImage(source, target.string(), c.mime), c.magic != nullptr)
            << c.mime;
        if (!c.magic) {
            EXPECT_FALSE(fs::exists(target)) << c.mime;
            continue;
        }
        std::string head;
        if (FILE* f = std::fopen(target.c_str(), "rb")) {
            char bytes[4] = {};
            head.assign(bytes, std::fread(bytes, 1, std::strlen(c.magic), f));
            std::fclose(f);
        }
        EXPECT_EQ(head, c.magic) << c.mime;
        SIZE size{0, 0};
        const HBITMAP back = ui::LoadBitmapFile(target.string());
        EXPECT_TRUE(back && ui::GetBitmapSize(back, &size) && size.cx == 6 && size.cy == 4)
            << c.mime;
        if (back) ui::DeleteObject(back);
    }
    EXPECT_FALSE(CVQSkin::ConvertImage((scratch / "missing.png").string(),
                                       (scratch / "never.bmp").string(), "image/bmp"));
    EXPECT_FALSE(fs::exists(scratch / "never.bmp"));
}

}  // namespace
