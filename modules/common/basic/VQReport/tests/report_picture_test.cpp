// Picture frames: a picture fitted into its frame at its own proportions, the
// logo, and pictures faded to light grey for grey-scale reports.

#include <fstream>
#include <vector>

#include <QImage>

#include "report_fixture.h"

namespace reporttest {
namespace {

class PictureTest : public ReportTest {
protected:
    // A picture file of w x h filled with colour, its first pixels set to pixels.
    std::u16string PictureFile(const char* name, int32_t w, int32_t h, COLORREF colour,
                               const std::vector<COLORREF>& pixels = {}) {
        Picture picture(w, h);
        const RECT all{0, 0, w, h};
        const HBRUSH brush = ui::CreateSolidBrush(colour);
        ui::FillRect(picture.dc, &all, brush);
        ui::DeleteObject(brush);
        for (size_t i = 0; i < pixels.size(); ++i)
            ui::SetPixel(picture.dc, static_cast<int32_t>(i), 0, pixels[i]);
        const std::filesystem::path path = folder / name;
        ui::SelectObject(picture.dc, picture.previous);
        ui::SaveBitmapFile(picture.bitmap, path.string());
        picture.previous = ui::SelectObject(picture.dc, picture.bitmap);
        return kestrola::os::utf8ToUtf16(path.string());
    }
};

TEST_F(PictureTest, APictureIsFittedAtItsOwnProportions) {
    NewSpectrum();
    const std::u16string file = PictureFile("wide.png", 400, 100, 0x0000FF);
    Picture target(200, 200);
    ASSERT_EQ(DrawPictureFile(target.dc, RECT{0, 0, 200, 200}, file.c_str(), Ctx()), 0);
    EXPECT_EQ(ui::GetPixel(target.dc, 100, 74), 0xFFFFFFu);
    EXPECT_EQ(ui::GetPixel(target.dc, 100, 75), 0x0000FFu);
    EXPECT_EQ(ui::GetPixel(target.dc, 100, 124), 0x0000FFu);
    EXPECT_EQ(ui::GetPixel(target.dc, 100, 125), 0xFFFFFFu);
    // Too small a frame, a missing file and an empty name leave the frame empty.
    EXPECT_EQ(DrawPictureFile(target.dc, RECT{0, 0, 5, 200}, file.c_str(), Ctx()), E_FAIL);
    EXPECT_EQ(DrawPictureFile(target.dc, RECT{0, 0, 200, 200}, u"/no/such.bmp", Ctx()), E_FAIL);
    EXPECT_EQ(DrawPictureFile(target.dc, RECT{0, 0, 200, 200}, u"", Ctx()), E_FAIL);
}

TEST_F(PictureTest, GreyScaleFadesPicturesButNotTheLogo) {
    NewSpectrum();
    // Black, white, red, green and blue pixels (colours are 0x00BBGGRR).
    const std::u16string file = PictureFile("colours.png", 5, 1, 0xFFFFFF,
                                            {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000});
    Picture target(5, 1);
    DrawFadedPictureFile(0, 0, 5, 1, target.dc, file.c_str());
    const int expected[] = {128, 255, 166, 204, 140};
    for (int32_t i = 0; i < 5; ++i) {
        const COLORREF c = ui::GetPixel(target.dc, i, 0);
        EXPECT_NEAR(static_cast<int>(c & 0xFF), expected[i], 1) << i;
        EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF) << i;
    }
    // The logo of a grey-scale report is "logom.bmp" in its own colours.
    std::filesystem::create_directories(folder / "BITMAPS");
    PictureFile("BITMAPS/logom.bmp", 50, 50, 0x0000FF);
    Module()["Mode"] = 1;
    Picture logo(100, 100);
    ASSERT_EQ(DrawPictureFile(logo.dc, RECT{0, 0, 100, 100}, nullptr, Ctx()), 0);
    EXPECT_EQ(ui::GetPixel(logo.dc, 50, 50), 0x0000FFu);
    // A missing file, a damaged one and no name draw nothing and do not fail
    // the caller: the target keeps what it held.
    std::vector<COLORREF> before;
    for (int32_t i = 0; i < 5; ++i) before.push_back(ui::GetPixel(target.dc, i, 0));
    const std::filesystem::path damaged = folder / "damaged.png";
    std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\n not a picture";
    for (const std::u16string& name :
         {std::u16string(u"/no/such.png"), kestrola::os::utf8ToUtf16(damaged.string()),
          std::u16string()}) {
        DrawFadedPictureFile(0, 0, 5, 1, target.dc, name.c_str());
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ui::GetPixel(target.dc, i, 0), before[i]) << i;
    }
    DrawFadedPictureFile(0, 0, 5, 1, target.dc, nullptr);
    EXPECT_EQ(ui::GetPixel(target.dc, 0, 0), before[0]);
}

// A zero width or height draws the picture at its own size, centred there.
TEST_F(PictureTest, AFadedPictureOfNoSizeIsDrawnAtItsOwnSizeCentred) {
    NewSpectrum();
    const std::u16string file = PictureFile("black.png", 4, 2, 0x000000);
    Picture target(20, 10);
    DrawFadedPictureFile(10, 5, 10, 5, target.dc, file.c_str());
    for (int32_t x = 7; x <= 12; ++x)
        for (int32_t y = 3; y <= 6; ++y) {
            const bool inside = x >= 8 && x < 12 && y >= 4 && y < 6;
            EXPECT_NEAR(static_cast<int>(ui::GetPixel(target.dc, x, y) & 0xFF), inside ? 128 : 255,
                        1)
                << x << "," << y;
        }
}

// Clear pixels of a faded picture leave what lies under them; half-clear ones
// blend the faded grey over it; opaque ones are faded as usual.
TEST_F(PictureTest, AFadedPictureKeepsItsTransparency) {
    NewSpectrum();
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));        // clear
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));      // opaque black: grey 128
    image.setPixel(2, 0, qRgba(0, 0, 0, 128));      // half-clear black over blue
    const std::filesystem::path path = folder / "clear.png";
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    Picture target(3, 1);
    const RECT all{0, 0, 3, 1};
    const HBRUSH blue = ui::CreateSolidBrush(0xFF0000);
    ui::FillRect(target.dc, &all, blue);
    ui::DeleteObject(blue);
    DrawFadedPictureFile(0, 0, 3, 1, target.dc,
                         kestrola::os::utf8ToUtf16(path.string()).c_str());
    EXPECT_EQ(ui::GetPixel(target.dc, 0, 0), 0xFF0000u);
    const COLORREF opaque = ui::GetPixel(target.dc, 1, 0);
    EXPECT_NEAR(static_cast<int>(opaque & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>((opaque >> 16) & 0xFF), 128, 1);
    // Half of grey 128 over blue 255: red and green about 64, blue about 192.
    const COLORREF half = ui::GetPixel(target.dc, 2, 0);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 64, 3);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 191, 3);
}

// A grey-scale report shows an image frame's picture faded on a white ground
// of the fitted size: its clear pixels are white there, the rest of the frame
// is left as it was.
TEST_F(PictureTest, AFadedFramePictureLiesOnWhite) {
    NewSpectrum();
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));    // clear
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));  // opaque black: grey 128
    const std::filesystem::path path = folder / "clear2.png";
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    Module()["Mode"] = 1;
    Picture target(20, 20);
    const RECT all{0, 0, 20, 20};
    const HBRUSH blue = ui::CreateSolidBrush(0xFF0000);
    ui::FillRect(target.dc, &all, blue);
    ui::DeleteObject(blue);
    ASSERT_EQ(
        DrawPictureFile(target.dc, all, kestrola::os::utf8ToUtf16(path.string()).c_str(), Ctx()),
        0);
    // Fitted into (0, 5, 20, 15).
    EXPECT_EQ(ui::GetPixel(target.dc, 4, 10), 0xFFFFFFu);
    EXPECT_NEAR(static_cast<int>(ui::GetPixel(target.dc, 15, 10) & 0xFF), 128, 1);
    EXPECT_EQ(ui::GetPixel(target.dc, 4, 2), 0xFF0000u);
    EXPECT_EQ(ui::GetPixel(target.dc, 15, 17), 0xFF0000u);
}

}  // namespace
}  // namespace reporttest
