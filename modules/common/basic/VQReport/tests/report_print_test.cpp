// Printing into PDF files: the sheets of pages and their continuation sheets,
// their numbers in the footers, the job name, and failures of the spooler.

#include <QImage>
#include <limits>
#include <vector>

#include "app/core/general_call.h"
#include "platform/os/win_constants.h"
#include "platform/ui/printer.h"
#include "report_fixture.h"
#include "sdk/vq_par.h"

namespace reporttest {
namespace {

class PrintTest : public ReportTest {
protected:
    // A two-page report: page 0 holds the graph and an information table of
    // the data's 25 records, page 1 a text; the footer numbers every sheet.
    void TwoPageReport() {
        NewSpectrum(25);
        WriteDefaultLayout(Report());
        Report()["Skip"] = 0;
        Report()["SizePage"] = 2;
        Frames()[3]["Type"] = VQI_FRAME_HISTORY;
        Frames()[3]["X2"] = 0.95;
        Frames()[4].Remove(1);
        const CVQVar text = AddFrame(VQI_FRAME_TEXT, 0.1, 0.2, 0.9, 0.6, 1);
        text["Text"] = u"Second page: the wafer was measured at three points across its diameter.";
        text["Mode"] = 1;
        for (int32_t i = 0; i < 4; ++i) Frames()[i]["Mode"] = 1;
    }
    int32_t Print(CVQParList* params) {
        return VQEntryPoint(root, static_cast<int32_t>(GetHash("Print")), params, Ctx());
    }
    std::string pdf = (folder / "report.pdf").string();
};

TEST_F(PrintTest, TwoPagesWithContinuationSheetsMakeFourNumberedSheets) {
    TwoPageReport();
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    CVQParList params;
    ASSERT_EQ(Print(&params), 0);
    ASSERT_TRUE(std::filesystem::exists(pdf));

    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
    EXPECT_NE(info.find("KR6-[Silicon wafer]"), std::string::npos) << info;
    for (int32_t sheet = 1; sheet <= 4; ++sheet) {
        const std::string text = Shell("pdftotext -f " + std::to_string(sheet) + " -l " +
                                       std::to_string(sheet) + " -layout '" + pdf + "' -");
        EXPECT_NE(text.find(std::to_string(sheet) + "/4"), std::string::npos) << text;
        EXPECT_NE(text.find("Silicon wafer"), std::string::npos) << sheet;
    }
    // Sheet 1 lists records 0 ... 9, sheet 2 records 10 ... 19, sheet 3 the rest.
    const std::string second = Shell("pdftotext -f 2 -l 2 '" + pdf + "' -");
    EXPECT_NE(second.find("Step 10"), std::string::npos);
    EXPECT_EQ(second.find("Step 09"), std::string::npos);
    const std::string fourth = Shell("pdftotext -f 4 -l 4 '" + pdf + "' -");
    EXPECT_NE(fourth.find("three points"), std::string::npos);

    const std::filesystem::path pictures = OutputFolder() / "printed";
    Shell("pdftoppm -r 40 -png '" + pdf + "' '" + pictures.string() + "'");
    EXPECT_TRUE(std::filesystem::exists(OutputFolder() / "printed-1.png"));
    std::filesystem::copy_file(pdf, OutputFolder() / "printed.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

// Every sheet of page 0 shows the graph with its axes: numbers beside the
// plot and the turned y-axis label as glyphs, not as a solid block. The
// first sheet is the area's first paint ever; the later ones draw it straight
// onto the printer's page, which cannot be read back.
TEST_F(PrintTest, EverySheetDrawsTheGraphWithItsAxes) {
    TwoPageReport();
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    CVQParList params;
    ASSERT_EQ(Print(&params), 0);
    ASSERT_EQ(static_cast<int32_t>(Frames()[2]["Type"]), VQI_FRAME_GRAPH);

    const std::filesystem::path sheets = folder / "sheet";
    Shell("pdftoppm -r 100 -gray -png -f 1 -l 3 '" + pdf + "' '" + sheets.string() + "'");
    for (int32_t sheet = 1; sheet <= 3; ++sheet) {
        const QImage image(
            QString::fromStdString(sheets.string() + "-" + std::to_string(sheet) + ".png"));
        ASSERT_FALSE(image.isNull()) << sheet;
        const int32_t W = image.width(), H = image.height();
        auto dark = [&](int32_t x, int32_t y) { return qGray(image.pixel(x, y)) < 100; };
        // The graph frame spans the page's upper half; its left border is the
        // first ink met from the left about a third of the way down (the border
        // is dotted, so a few rows are looked at), and the axis
        // numbers and label lie in the strip to the right of it.
        const int32_t probe = H / 3;
        int32_t border = 0;
        auto column = [&](int32_t x) {
            for (int32_t y = probe; y < probe + 4; ++y)
                if (dark(x, y)) return true;
            return false;
        };
        while (border < W / 4 && !column(border)) ++border;
        ASSERT_LT(border, W / 4) << "sheet " << sheet << ": no graph frame";
        const int32_t left = border + 3, right = border + W * 7 / 100;
        const int32_t top = H / 5, bottom = H / 2;
        int32_t inked = 0, solid = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                if (!dark(x, y)) continue;
                ++inked;
                bool square = x + 6 <= right && y + 6 <= bottom;
                for (int32_t dy = 0; dy < 6 && square; ++dy)
                    for (int32_t dx = 0; dx < 6 && square; ++dx) square = dark(x + dx, y + dy);
                solid += square;
            }
        EXPECT_GT(inked, 40) << "sheet " << sheet << ": no axis numbers or label";
        EXPECT_EQ(solid, 0) << "sheet " << sheet << ": a solid block beside the axis";
    }
}

// The header's and footer's words have the same height on the first sheet as
// on the later ones (the first sheet is drawn before any graph area is).
TEST_F(PrintTest, HeaderAndFooterHaveOneSizeOnEverySheet) {
    TwoPageReport();
    Data()["Info"]["OutLook"]["FontDataSize"] = 14;
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    CVQParList params;
    ASSERT_EQ(Print(&params), 0);
    // Height of the first word on the sheet (the header's date) and of the
    // sheet number "n/4" (the footer), from the PDF's word boxes.
    auto heights = [&](int32_t sheet) {
        const std::string boxes = Shell("pdftotext -bbox -f " + std::to_string(sheet) + " -l " +
                                        std::to_string(sheet) + " '" + pdf + "' -");
        auto height = [&](size_t at) {
            double y0 = 0, y1 = 0;
            const size_t a = boxes.rfind("yMin=\"", at), b = boxes.rfind("yMax=\"", at);
            if (a == std::string::npos || b == std::string::npos) return 0.0;
            std::sscanf(boxes.c_str() + a, "yMin=\"%lf", &y0);
            std::sscanf(boxes.c_str() + b, "yMax=\"%lf", &y1);
            return y1 - y0;
        };
        const size_t first = boxes.find("<word");
        const size_t number = boxes.find(">" + std::to_string(sheet) + "/4<");
        return std::pair{first == std::string::npos ? 0.0 : height(boxes.find('>', first)),
                         number == std::string::npos ? 0.0 : height(number)};
    };
    const auto [header1, footer1] = heights(1);
    ASSERT_GT(header1, 0.0);
    ASSERT_GT(footer1, 0.0);
    for (int32_t sheet = 2; sheet <= 4; ++sheet) {
        const auto [header, footer] = heights(sheet);
        EXPECT_NEAR(header, header1, 0.05) << "sheet " << sheet;
        EXPECT_NEAR(footer, footer1, 0.05) << "sheet " << sheet;
    }
}

TEST_F(PrintTest, SeriesNumberingContinuesAcrossReports) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Skip"] = 0;
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    // A value passed by address reads as the same value passed inline.
    int32_t offset = 1, full = 3;
    CVQParList byAddress("Offset", CVQPar::ByPointer(VQ_INT, &offset), "Full",
                         CVQPar::ByPointer(VQ_INT, &full));
    CVQParList byValue("Offset", CVQPar(offset), "Full", CVQPar(full));
    for (CVQParList* params : {&byAddress, &byValue}) {
        std::filesystem::remove(pdf);
        ASSERT_EQ(Print(params), 0);
        const std::string text = Shell("pdftotext '" + pdf + "' -");
        EXPECT_NE(text.find("2/3"), std::string::npos) << text;
        EXPECT_EQ(text.find("1/1"), std::string::npos) << text;
    }
}

// A series whose sheet numbers no integer holds (an offset or a count far
// out) prints nothing and says so; a long series that fits numbers on. Every
// run shows "Printing." and resets the progress, and leaves the lock free.
TEST_F(PrintTest, ASeriesBeyondTheIntegersPrintsNothingAndALongOneNumbersOn) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Skip"] = 0;
    Report()["SizePage"] = 2;
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    struct Step {
        int32_t value, total;
        std::string text;
    };
    std::vector<Step> steps;
    root->Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        steps.push_back({c.i1, c.i2, c.p1 ? static_cast<const char*>(c.p1) : ""});
        r = 0;
        return true;
    });
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        int32_t offset, full;
    } far[] = {{0, kMax}, {kMax, 1}, {kMin, 1}, {kMax / 2, kMax / 2}};
    for (const auto& c : far) {
        SCOPED_TRACE(std::to_string(c.offset) + " of " + std::to_string(c.full));
        std::filesystem::remove(pdf);
        steps.clear();
        CVQParList params("Offset", CVQPar(c.offset), "Full", CVQPar(c.full));
        EXPECT_EQ(Print(&params), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(pdf));
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps.front().text, "Printing.");
        EXPECT_EQ(steps.front().total, -1);
        EXPECT_EQ((std::pair{steps.back().value, steps.back().total}), (std::pair{-1, -1}));
    }
    std::filesystem::remove(pdf);
    steps.clear();
    CVQParList last("Offset", CVQPar(int32_t{999}), "Full", CVQPar(int32_t{1000}));
    ASSERT_EQ(Print(&last), 0);
    EXPECT_EQ((std::pair{steps.back().value, steps.back().total}), (std::pair{-1, -1}));
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("1999/2000"), std::string::npos) << text;
    EXPECT_NE(text.find("2000/2000"), std::string::npos) << text;
    root->Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
}

// A table that would need more continuation sheets stops its page at 256
// sheets, and the next page still prints.
TEST_F(PrintTest, APageStopsAtTwoHundredAndFiftySixSheets) {
    NewSpectrum(2700);
    WriteDefaultLayout(Report());
    Report()["SizePage"] = 2;
    Frames()[3]["Type"] = VQI_FRAME_HISTORY;
    // Only the table, the header and the footer are drawn: the graph is skipped.
    Report()["Skip"] = 1 << VQI_FRAME_GRAPH;
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    CVQParList params;
    ASSERT_EQ(Print(&params), 0);
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           257"), std::string::npos) << info;
}

TEST_F(PrintTest, LandscapePaperTurnsThePrinter) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(pdf).c_str();
    struct Case {
        int32_t x, y;
        bool landscape;
    };
    for (const Case c :
         {Case{11000, 8500, true}, Case{8500, 8500, false}, Case{8267, 11692, false}}) {
        Report()["X"] = c.x;
        Report()["Y"] = c.y;
        CVQParList params;
        ASSERT_EQ(Print(&params), 0);
        const std::string info = Shell("pdfinfo '" + pdf + "'");
        const size_t at = info.find("Page size:");
        ASSERT_NE(at, std::string::npos) << info;
        double width = 0, height = 0;
        ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height), 2)
            << info;
        EXPECT_EQ(width > height, c.landscape) << info;
    }
}

// A print at once (mode 0) never shows a dialog: with no default printer it
// fails; mode 1 asks with the print set-up dialog, whose Cancel fails too.
TEST_F(PrintTest, APrintAtOnceWithoutAPrinterFailsWithoutADialog) {
    if (HDC installed = ui::CreatePrinterDC({})) {
        ui::DeleteDC(installed);
        GTEST_SKIP() << "a default printer is installed here";
    }
    NewSpectrum();
    struct Answers {
        ~Answers() { ui::setPrintDialogAnswerForTests(0); }
    } answers;
    ui::setPrintDialogAnswerForTests(IDOK);
    const int32_t before = ui::printDialogsForTests();
    CVQParList atOnce("Mode", CVQPar(0));
    EXPECT_EQ(Print(&atOnce), E_FAIL);
    EXPECT_EQ(ui::printDialogsForTests(), before);
    ui::setPrintDialogAnswerForTests(IDCANCEL);
    CVQParList asking("Mode", CVQPar(1));
    EXPECT_EQ(Print(&asking), E_FAIL);
    EXPECT_EQ(ui::printDialogsForTests(), before + 1);
}

TEST_F(PrintTest, ADocumentThatCannotStartFailsWithoutPrinting) {
    NewSpectrum();
    const std::string unwritable = (folder / "missing" / "folder" / "report.pdf").string();
    Module()["PrintFile"] = kestrola::os::utf8ToUtf16(unwritable).c_str();
    CVQParList params;
    EXPECT_EQ(Print(&params), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

}  // namespace
}  // namespace reporttest
