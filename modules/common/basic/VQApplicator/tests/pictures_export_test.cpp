// Pictures of areas written for other modules. A stand-in painter answers
// the picture call here; the files are then checked with independent readers
// (rsvg-convert, ImageMagick).

#include <dlfcn.h>

#include <cstdlib>

#include "applicator_fixture.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/vector_canvas.h"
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

    // The vector route: a black frame on a document of the asked format.
    int32_t PaintVector(uint32_t flags, VQAreaVector& picture) {
        namespace ui = kestrola::ui;
        ++vectorCalls;
        lastFlags = flags;
        lastWidth = picture.width;
        if (FAILED(answer)) return answer;
        const HDC dc = ui::CreateVectorDC(
            picture.format == VQ_VECTOR_PDF ? ui::VectorFormat::Pdf : ui::VectorFormat::Svg,
            picture.width, picture.height, picture.dpi, u"chart");
        if (!dc) return E_OUTOFMEMORY;
        ui::SelectObject(dc, ui::GetStockObject(NULL_BRUSH));
        ui::Rectangle(dc, 0, 0, picture.width, picture.height);
        const bool ended = ui::EndVectorDocument(dc, &picture.document);
        ui::DeleteDC(dc);
        picture.drawn = ended ? 1 : 0;
        return ended ? answer : E_FAIL;
    }

    int32_t answer = S_OK;
    int32_t calls = 0;
    int32_t vectorCalls = 0;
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
        root.Calls().Register(
            VQR_PAINT_VECTOR, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
                r = painter.PaintVector(static_cast<uint32_t>(c.i1),
                                        *static_cast<VQAreaVector*>(c.p2));
                return true;
            });
        Area(0)["Style"] = 1;
    }
    ~PicturesTest() override {
        root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
        root.Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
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

// A module gives an absolute folder of its own; the name stays a plain one,
// and the full path written (a metafile request as ".svg") comes back.
TEST_F(PicturesTest, AModulesFolderTakesThePictureAndTheNameWrittenComesBack) {
    const std::filesystem::path journal = folder / "journal";
    struct Case {
        std::u16string name, folderGiven;
        int32_t answer;
        std::filesystem::path written;
    } cases[] = {
        {u"p1.wmf", kestrola::os::utf8ToUtf16(journal.string()), S_OK, journal / "p1.svg"},
        {u"p2.png", kestrola::os::utf8ToUtf16(journal.string()), S_OK, journal / "p2.png"},
        {u"p3.png", u"relative/folder", E_INVALIDARG, {}},
        {u"../p4.png", kestrola::os::utf8ToUtf16(journal.string()), E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        std::u16string text = c.name, where = c.folderGiven;
        char16_t written[260] = {};
        int32_t mode = 0;
        CVQParList params("AreaID", CVQPar(AreaKey(0)), "Mode", CVQPar::ByPointer(VQ_INT, &mode),
                          "Name", CVQPar::ByPointer(VQ_WTEXT, text.data()), "Folder",
                          CVQPar::ByPointer(VQ_WTEXT, where.data()), "Written",
                          CVQPar::ByPointer(VQ_WTEXT, written), "WrittenSize", CVQPar(260));
        EXPECT_EQ(module->CallModule("VQApplicator", "GetMF", &params, gui, 0), c.answer)
            << kestrola::os::utf16ToUtf8(c.name);
        if (c.answer != S_OK) continue;
        EXPECT_EQ(std::u16string(written), kestrola::os::utf8ToUtf16(c.written.string()));
        EXPECT_TRUE(std::filesystem::exists(c.written)) << c.written;
    }
    // Without a folder a plain name still goes into the export folder only.
    EXPECT_EQ(GetMF(u"plain.png", 0), S_OK);
    EXPECT_FALSE(std::filesystem::exists(journal / "plain.png"));
}

// A failed drawing used to answer success with no file.
TEST_F(PicturesTest, AFailedDrawingAnswersItsErrorAndLeavesNoFile) {
    painter.answer = E_FAIL;
    EXPECT_EQ(GetMF(u"chart.bmp", 0), E_FAIL);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(GetMF(u"chart.pdf", 0), E_FAIL);
    EXPECT_EQ(GetMF(u"chart.svg", 0), E_FAIL);
    EXPECT_TRUE(Written().empty());
    // A program without graph areas leaves the calls unanswered.
    painter.answer = S_OK;
    root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
    EXPECT_EQ(GetMF(u"chart.png", 0), E_NOTIMPL);
    EXPECT_EQ(GetMF(u"chart.svg", 0), E_NOTIMPL);
    EXPECT_TRUE(Written().empty());
}

// SVG and PDF are vector documents painted by the program, unless an image
// area's data are too large for vectors; the bitmap then lies embedded in
// the document.
TEST_F(PicturesTest, VectorDocumentsUnlessTheImageIsTooLarge) {
    struct Case {
        const char* name;
        bool largeImage;
        bool vector;
        int32_t style = 1;
    };
    // The same large image in a spectrum-style area (0x200000) stays a vector picture.
    const Case cases[] = {{"v.svg", false, true},
                          {"v.pdf", false, true},
                          {"large.svg", true, false},
                          {"large.pdf", true, false},
                          {"spectrum-style.svg", true, true, 1 | 0x200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area(0)["Style"] = c.style;
        Area(0)["Datas"].Remove(1);
        if (c.largeImage) {
            const int32_t id = NewMatrix("Image", {std::vector<float>(3001, 1.0f), {0, 1}},
                                         std::vector<float>(6002, 0.0f));
            Area(0)["Datas"][0]["ID"] = id;
            Area(0)["ActData"] = 0;
        }
        painter.calls = painter.vectorCalls = 0;
        ASSERT_EQ(GetMF(kestrola::os::utf8ToUtf16(c.name), 0, 300, 200), S_OK);
        EXPECT_EQ(painter.vectorCalls, c.vector ? 1 : 0);
        EXPECT_EQ(painter.calls, c.vector ? 0 : 1);
        std::filesystem::path target;
        for (const auto& f : Written())
            if (f.filename() == c.name) target = f;
        ASSERT_FALSE(target.empty());
        const std::string bytes = ReadFile(target);
        if (target.extension() == ".svg") {
            EXPECT_EQ(Shell("rsvg-convert -o '" + (folder / "check.png").string() + "' '" +
                            target.string() + "'"),
                      0);
            EXPECT_EQ(bytes.find("<image") == std::string::npos, c.vector);
        } else {
            EXPECT_EQ(Shell("pdfinfo '" + target.string() + "' > /dev/null"), 0);
        }
    }
}

// A bitmap is filled white before the painter draws; the painter is told
// so (0x200) for a white or transparent background, and paints the screen
// colours (0x400) itself.
TEST_F(PicturesTest, ABitmapTellsThePainterOfItsWhiteUnlessScreenColoursAreAsked) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool whiteTold;
    } cases[] = {{"white.png", 0, true},
                 {"transparent.png", 0x200, true},
                 {"screen.png", 0x400, false},
                 {"screen-forced-white.png", 0x20000400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(GetMF(kestrola::os::utf8ToUtf16(c.name), static_cast<int32_t>(c.mode), 100, 100),
                  S_OK);
        EXPECT_EQ((painter.lastFlags & 0x200) != 0, c.whiteTold);
        std::filesystem::path target;
        for (const auto& f : Written())
            if (f.filename() == c.name) target = f;
        ASSERT_FALSE(target.empty());
        const std::string out = (folder / "pixel.txt").string();
        ASSERT_EQ(Shell("convert '" + target.string() + "' -format '%[hex:p{50,50}]' info: > '" +
                        out + "'"),
                  0);
        EXPECT_EQ(ReadFile(out).substr(0, 6), "FFFFFF") << "never uninitialised pixels";
    }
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

// "Copy to file" as the copy options bind it, its save dialog answered with
// `answer` (empty: Cancel) through the module's own dialog layer.
class CopyToFileTest : public PicturesTest {
protected:
    CopyToFileTest() {
        // A started program offers the typed dialog.
        root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
            r = 1;
            return true;
        });
        SetActiveArea(0);
    }
    ~CopyToFileTest() override {
        AnswerDialog(nullptr);
        root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, {});
    }
    static bool AnswerDialog(const char16_t* answer) {
        const std::filesystem::path so =
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQApplicator.so";
        void* handle = ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return false;
        auto set = reinterpret_cast<void (*)(const char16_t*)>(
            ::dlsym(handle, "VQApplicatorFileDialogAnswerForTests"));
        ::dlclose(handle);
        if (set) set(answer);
        return set != nullptr;
    }
    int32_t CopyToFile(const std::u16string& answer) {
        EXPECT_TRUE(AnswerDialog(answer.c_str()));
        const RecordingWidger bar = Build("TopToolBar");
        for (const RecordingWidger::Widget& w : bar.widgets)
            if (w.kind == VQW_KIND_MENU_ENTRY && w.text == "Copy to file" && w.method)
                return w.method(w.object, w.p1, w.p2, gui);
        ADD_FAILURE() << "no \"Copy to file\" entry";
        return E_FAIL;
    }
};

// The copy options reach the painter, but not for an area another module
// draws; bitmap files are white whatever background is asked for; the type
// and folder chosen are kept, and a cancel keeps the earlier ones.
TEST_F(CopyToFileTest, OptionsTypesAndFolderOfTheChosenFile) {
    const std::filesystem::path pictures = folder / "pictures";
    std::filesystem::create_directories(pictures);
    struct Case {
        const char* name;
        int32_t module;
        uint32_t copyMode;
        uint32_t painted;  // the flags the painter gets
        int32_t index;     // "CopyIndex" after
        const char* format;
    } cases[] = {
        {"own.svg", 0, 0x210, 0x212, 1, "SVG"},
        {"foreign.svg", 5, 0x210, 0x202, 1, "SVG"},
        {"transparent.jpg", 0, 0x200, 0x202, 2, "JPEG"},
        {"screen.bmp", 0, 0x400, 0x602, 3, "BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area(0)["Module"] = c.module;
        Params()["CopyMode"] = static_cast<int32_t>(c.copyMode);
        Params()["ExtraMode"] = 0;
        const std::filesystem::path target = pictures / c.name;
        ASSERT_EQ(CopyToFile(Wide(target)), S_OK);
        EXPECT_EQ(painter.lastFlags, c.painted);
        EXPECT_EQ(Params()["CopyIndex"].Get(0), c.index);
        EXPECT_EQ(Params()["Path"].GetWString().c_str(), Wide(pictures) + u"/");
        if (std::string(c.format) == "SVG") {
            EXPECT_NE(ReadFile(target).find("<svg"), std::string::npos);
            continue;
        }
        const std::string out = (folder / "id.txt").string();
        ASSERT_EQ(Shell("identify -format '%m %[hex:p{40,40}]\\n' '" + target.string() +
                        "' > '" + out + "'"),
                  0);
        const std::string id = ReadFile(out);
        EXPECT_EQ(id.substr(0, id.find(' ')).rfind(c.format, 0), 0u) << id;  // BMP3 is a BMP
        EXPECT_EQ(id.substr(id.find(' ') + 1, 6), "FFFFFF") << "a white background";
    }
    // Cancel: E_FAIL, nothing written, the earlier type and folder stay.
    Params()["CopyIndex"] = 3;
    Params()["Path"] = u"/kept/";
    const int32_t calls = painter.calls + painter.vectorCalls;
    EXPECT_EQ(CopyToFile(u""), E_FAIL);
    EXPECT_EQ(painter.calls + painter.vectorCalls, calls);
    EXPECT_EQ(Params()["CopyIndex"].Get(0), 3);
    EXPECT_EQ(Params()["Path"].GetWString().c_str(), std::u16string(u"/kept/"));
}

}  // namespace
