// Pictures of areas written for other modules. A stand-in painter answers
// the picture call here; the files are then checked with independent readers
// (rsvg-convert, ImageMagick).

#include <cstdlib>

#include "applicator_fixture.h"
#include "platform/ui/application.h"
#include "sdk/vq_picture.h"

namespace {

// Answers the picture call as the graph areas do: a black frame over the
// caller's pixels, or the set error.
class StandInPainter {
public:
    int32_t Paint(uint32_t flags, VQAreaPixels& picture) {
        ++calls;
        lastFlags = flags;
        lastWidth = picture.width;
        if (FAILED(answer)) return answer;
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x)
                if (x == 0 || y == 0 || x == picture.width - 1 || y == picture.height - 1)
                    picture.pixels[static_cast<size_t>(y) * (picture.stride / 4) + x] = 0xFF000000;
        picture.drawn = 1;
        return answer;
    }

    int32_t answer = S_OK;
    int32_t calls = 0;
    uint32_t lastFlags = 0;
    int32_t lastWidth = 0;
};

class PicturesTest : public ApplicatorTest {
protected:
    PicturesTest() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        kestrola::ui::ensureApplication();
        savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
        root.Calls().Register(
            VQR_PAINT_PICTURE, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
                r = painter.Paint(static_cast<uint32_t>(c.i1), *static_cast<VQAreaPixels*>(c.p2));
                return true;
            });
        Area(0)["Style"] = 1;
    }
    ~PicturesTest() override {
        root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
        if (savedXdg.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    }
    int32_t GetMF(const std::u16string& name, int32_t mode, int32_t sizeX = 0, int32_t sizeY = 0) {
        std::u16string text = name;
        CVQParList params("AreaID", CVQPar(AreaKey(0)), "Mode", CVQPar::ByPointer(VQ_INT, &mode),
                          "Name", CVQPar::ByPointer(VQ_WTEXT, text.data()), "SizeX", CVQPar(sizeX),
                          "SizeY", CVQPar(sizeY));
        return module->CallModule("VQApplicator", "GetMF", &params, gui, 0);
    }
    std::vector<std::filesystem::path> Written() const {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder / "xdg", error);
             !error && it != std::filesystem::recursive_directory_iterator(); ++it)
            if (it->is_regular_file()) files.push_back(it->path());
        return files;
    }
    static int Shell(const std::string& command) { return std::system(command.c_str()); }

    StandInPainter painter;
    std::string savedXdg;
};

TEST_F(PicturesTest, SvgAndJpegOpenInIndependentReaders) {
    ASSERT_EQ(GetMF(u"chart.svg", 0, 300, 200), S_OK);
    ASSERT_EQ(GetMF(u"chart.JPG", 0, 300, 200), S_OK);
    ASSERT_EQ(GetMF(u"legacy.wmf", 0), S_OK);
    std::filesystem::path svg, jpg, wmf;
    for (const auto& f : Written()) {
        if (f.filename() == "chart.svg") svg = f;
        if (f.filename() == "chart.JPG") jpg = f;
        if (f.filename() == "legacy.svg") wmf = f;
    }
    ASSERT_FALSE(svg.empty());
    ASSERT_FALSE(jpg.empty());
    // The metafile request is named by what it holds.
    ASSERT_FALSE(wmf.empty());
    EXPECT_EQ(Written().size(), 3u);
    EXPECT_EQ(painter.lastFlags & 0x202, 0x202u);
    const std::string out = (folder / "svg.png").string();
    EXPECT_EQ(Shell("rsvg-convert -o '" + out + "' '" + svg.string() + "'"), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(Shell("identify -format '%m %w %h' '" + jpg.string() + "' > '" +
                    (folder / "id.txt").string() + "'"),
              0);
    EXPECT_EQ(ReadFile(folder / "id.txt"), "JPEG 300 200");
}

// A failed drawing used to answer success with no file.
TEST_F(PicturesTest, AFailedDrawingAnswersItsErrorAndLeavesNoFile) {
    painter.answer = E_FAIL;
    EXPECT_EQ(GetMF(u"chart.bmp", 0), E_FAIL);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(GetMF(u"chart.pdf", 0), E_INVALIDARG);
    // A program without graph areas leaves the call unanswered.
    root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
    EXPECT_EQ(GetMF(u"chart.png", 0), E_NOTIMPL);
    EXPECT_TRUE(Written().empty());
}

TEST_F(PicturesTest, SizesFollowTheCopyOptionsWithinTheirLimits) {
    Params()["CopyX"] = 100.0;
    Params()["CopyY"] = 50.0;
    Params()["Resol"] = 100.0;
    ASSERT_EQ(GetMF(u"a.png", static_cast<int32_t>(0x80000000u | 0x100000)), S_OK);
    EXPECT_EQ(painter.lastWidth, 394);
    ASSERT_EQ(GetMF(u"b.png", 0, 50, 50), S_OK);
    EXPECT_EQ(painter.lastWidth, 80);
    ASSERT_EQ(GetMF(u"c.png", 0, 100000, 100), S_OK);
    EXPECT_EQ(painter.lastWidth, 80000);
}

}  // namespace
