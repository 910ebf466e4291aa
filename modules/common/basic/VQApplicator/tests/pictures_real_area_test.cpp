// Pictures of a real graph area: the program's graph areas and painter are
// assembled with the module, and what the module writes and puts on the
// clipboard shows the spectrum, not a blank bitmap.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdlib>
#include <memory>

#include "app/view/areas/mouser.h"
#include "app/view/painter/painter_wiring.h"
#include "applicator_fixture.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"

namespace {

namespace ui = kestrola::ui;

class RealAreaPictures : public ApplicatorTest {
protected:
    RealAreaPictures() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::ensureApplication();
        savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
        areas = std::make_unique<CVQMouser>(root);
        areas->AddPaintLayers(VQPainterLayers());
        areas->RegisterPaintHooks(gui);
        VQServices services = root.Services();
        services.pAreas = areas.get();
        root.SetServices(services);
        std::vector<float> x(200), y(200);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = 100.0f + 5.0f * static_cast<float>(i);
            y[i] = static_cast<float>((i * 37) % 50);
        }
        const int32_t id = NewMatrix("Spectrum", {x}, y);
        DataNode(id)["Matrix"]["Axis"][1]["Type"] = "Spectr";
        DataNode(id)["Matrix"]["Axis"][0]["Type"] = "Intens";
        Area(0)["Style"] = 0;
        Area(0)["Axis"]["Style"] = 0x30307F7;
        Area(0)["Datas"][id]["ID"] = id;
        Area(0)["Datas"][id]["Color"] = 0xB04010;
        Area(0)["ActData"] = 0;
    }
    ~RealAreaPictures() override {
        areas->StopChecks();
        VQServices services = root.Services();
        services.pAreas = nullptr;
        root.SetServices(services);
        areas.reset();
        if (savedXdg.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    }
    int32_t GetMF(const std::u16string& name) {
        std::u16string text = name;
        int32_t mode = 0;
        CVQParList params("AreaID", CVQPar(AreaKey(0)), "Mode", CVQPar::ByPointer(VQ_INT, &mode),
                          "Name", CVQPar::ByPointer(VQ_WTEXT, text.data()), "SizeX", CVQPar(300),
                          "SizeY", CVQPar(200));
        return module->CallModule("VQApplicator", "GetMF", &params, gui, 0);
    }
    // Pixels that are neither white nor near it, and those of the curve's colour.
    static void Count(HBITMAP bitmap, int32_t* inked, int32_t* curve) {
        SIZE size{0, 0};
        ASSERT_TRUE(ui::GetBitmapSize(bitmap, &size));
        const HDC dc = ui::CreateCompatibleDC(0);
        const HGDIOBJ old = ui::SelectObject(dc, bitmap);
        *inked = *curve = 0;
        for (int32_t y = 0; y < size.cy; ++y)
            for (int32_t x = 0; x < size.cx; ++x) {
                const COLORREF c = ui::GetPixel(dc, x, y);
                if ((c & 0xFFFFFF) != 0xFFFFFF) ++*inked;
                if ((c & 0xFFFFFF) == 0xB04010) ++*curve;
            }
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
    }

    std::filesystem::path Exported(const char* name) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "xdg"))
            if (entry.path().filename() == name) return entry.path();
        return {};
    }
    static std::string Run(const std::string& command) {
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            if (::pclose(pipe) != 0) out += "\n[failed]";
        }
        return out;
    }
    static void KeepForAPerson(const std::filesystem::path& file, const std::string& name) {
        std::error_code ignored;
        std::filesystem::copy_file(file,
                                   std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }

    std::unique_ptr<CVQMouser> areas;
    std::string savedXdg;
};

}  // namespace

TEST_F(RealAreaPictures, ExportedPictureShowsTheSpectrum) {
    ASSERT_EQ(GetMF(u"real.png"), S_OK);
    // The module keeps its own folders: its export folder lies below XDG_DATA_HOME.
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "xdg"))
        if (entry.path().filename() == "real.png") file = entry.path();
    ASSERT_FALSE(file.empty());
    // Left in the build folder for a person to look at.
    std::error_code ignored;
    std::filesystem::copy_file(
        file, std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "applicator_real_area.png",
        std::filesystem::copy_options::overwrite_existing, ignored);
    const HBITMAP bitmap = ui::LoadBitmapFile(file.string());
    ASSERT_NE(bitmap, 0u);
    int32_t inked = 0, curve = 0;
    Count(bitmap, &inked, &curve);
    ui::DeleteObject(bitmap);
    EXPECT_GT(inked, 300 * 200 / 100) << "the picture is blank";
    EXPECT_GT(curve, 50) << "the spectrum's curve is missing";
}

TEST_F(RealAreaPictures, ClipboardPictureShowsTheSpectrum) {
    SetActiveArea(0);
    ui::SetClipboardText(u"old");
    Oper(17, 0);  // copy format 1: the picture of the active area
    const HBITMAP bitmap = ui::GetClipboardBitmap();
    ASSERT_NE(bitmap, 0u);
    int32_t inked = 0, curve = 0;
    Count(bitmap, &inked, &curve);
    ui::DeleteObject(bitmap);
    EXPECT_GT(inked, 100);
    EXPECT_GT(curve, 50);
}

// The copy options size the picture of format 1; format 4 and an area drawn by
// another module take the default size whatever the options say.
TEST_F(RealAreaPictures, ClipboardPictureOptionsApplyToFormatOneOfTheModulesOwnArea) {
    SetActiveArea(0);
    Params()["CopyMode"] = static_cast<int32_t>(0x80000000u);  // the size of "CopyX" by "CopyY" mm
    Params()["CopyX"] = 50.0;
    Params()["CopyY"] = 40.0;
    const auto copied = [&](int32_t code) {
        ui::SetClipboardText(u"old");
        Oper(code, 0);
        SIZE size{0, 0};
        const HBITMAP bitmap = ui::GetClipboardBitmap();
        if (!bitmap) return size;
        ui::GetBitmapSize(bitmap, &size);
        ui::DeleteObject(bitmap);
        return size;
    };
    SIZE size = copied(17);
    EXPECT_EQ(size.cx, 189);
    EXPECT_EQ(size.cy, 151);
    size = copied(20);
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 480);
    Area(0)["Module"] = static_cast<int32_t>(GetHash("VQMapping"));
    size = copied(17);
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 480);
}

// The SVG of a spectrum area holds the curve, the axes and their texts as
// vector elements, not a bitmap, and renders in an independent reader.
TEST_F(RealAreaPictures, SvgHoldsTheDrawingAsVectorElements) {
    ASSERT_EQ(GetMF(u"real.svg"), S_OK);
    const std::filesystem::path file = Exported("real.svg");
    ASSERT_FALSE(file.empty());
    KeepForAPerson(file, "applicator_real_area.svg");
    const std::string svg = ReadFile(file);
    EXPECT_EQ(svg.find("<image"), std::string::npos);
    EXPECT_TRUE(svg.find("<path") != std::string::npos ||
                svg.find("<polyline") != std::string::npos);
    EXPECT_NE(svg.find("<text"), std::string::npos);
    const std::filesystem::path png = folder / "real-svg.png";
    EXPECT_EQ(Run("rsvg-convert -o '" + png.string() + "' '" + file.string() + "'"), "");
    KeepForAPerson(png, "applicator_real_area_svg.png");
    const HBITMAP bitmap = ui::LoadBitmapFile(png.string());
    ASSERT_NE(bitmap, 0u);
    int32_t inked = 0, curve = 0;
    Count(bitmap, &inked, &curve);
    ui::DeleteObject(bitmap);
    EXPECT_GT(curve, 50) << "the spectrum's curve is missing";
}

// The PDF is a one-page document of the picture's size whose axis titles are
// text a reader finds.
TEST_F(RealAreaPictures, PdfHoldsTheAxisTitlesAsText) {
    ASSERT_EQ(GetMF(u"real.pdf"), S_OK);
    const std::filesystem::path file = Exported("real.pdf");
    ASSERT_FALSE(file.empty());
    KeepForAPerson(file, "applicator_real_area.pdf");
    const std::string info = Run("pdfinfo '" + file.string() + "'");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("225 x 150 pts"), std::string::npos) << info;
    const std::string text = Run("pdftotext '" + file.string() + "' -");
    EXPECT_NE(text.find("Spectr (a.u.)"), std::string::npos) << text;
}

TEST_F(RealAreaPictures, ClipboardHoldsTheSvgBesideTheBitmap) {
    SetActiveArea(0);
    Oper(17, 0);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/svg+xml")));
    const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_FALSE(svg.contains("<image"));
}

// Excluding white space: an image area whose axes keep one scale is pictured
// at the size its image takes, without the room the plot leaves beside it;
// without the option the asked size stays.
TEST_F(RealAreaPictures, ExcludingWhiteSpaceSizesTheImageAreaToItsContent) {
    std::vector<float> across(40), down(25);
    for (size_t i = 0; i < across.size(); ++i) across[i] = static_cast<float>(i);
    for (size_t i = 0; i < down.size(); ++i) down[i] = static_cast<float>(i);
    std::vector<float> values(across.size() * down.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7);
    const int32_t id = NewMatrix("Image", {across, down}, values);
    const auto sizeOf = [&](int32_t style, int32_t mode) {
        Area(0)["Datas"].Remove(1);
        Area(0)["Datas"][0]["ID"] = id;
        Area(0)["ActData"] = 0;
        Area(0)["Style"] = style;
        std::u16string text = u"fit.png";
        CVQParList params("AreaID", CVQPar(AreaKey(0)), "Mode", CVQPar::ByPointer(VQ_INT, &mode),
                          "Name", CVQPar::ByPointer(VQ_WTEXT, text.data()), "SizeX",
                          CVQPar(300), "SizeY", CVQPar(200));
        SIZE size{0, 0};
        if (module->CallModule("VQApplicator", "GetMF", &params, gui, 0) != S_OK) return size;
        const HBITMAP bitmap = ui::LoadBitmapFile(Exported("fit.png").string());
        if (bitmap) ui::GetBitmapSize(bitmap, &size);
        ui::DeleteObject(bitmap);
        return size;
    };
    Data()["Info"]["Areas"]["AxisMode"] = 0;
    Data()["Info"]["Areas"]["AxisStylem"][1] = 0x10000000;
    const SIZE plain = sizeOf(1, 0), fitted = sizeOf(1, 0x40);
    EXPECT_EQ(plain.cx, 300);
    EXPECT_EQ(plain.cy, 200);
    // The image is 40 by 25 points at one scale: the picture loses height, not width.
    EXPECT_GE(fitted.cx, 280);
    EXPECT_LE(fitted.cx, 300);
    EXPECT_LT(fitted.cy, 200);
    EXPECT_GT(fitted.cy, 80);
    std::printf("fitted %d x %d\n", fitted.cx, fitted.cy);
    // Without one scale (no legend) a 2-D view keeps the asked size.
    Data()["Info"]["Areas"]["AxisStylem"][1] = 0;
    const SIZE free = sizeOf(1, 0x40);
    EXPECT_EQ(free.cx, 300);
    EXPECT_EQ(free.cy, 200);
}
