/*
 * Draws into SVG and PDF documents with the usual GDI calls and checks the result with independent
 * command-line readers. CreateVectorDC opens a document, EndVectorDocument hands over its bytes
 * once, and DeleteDC comes after that. The tools rsvg-convert, pdfinfo and pdftotext have to be on
 * the path for the first test to pass. The second test covers the input that both calls refuse.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/vector_canvas.h"

namespace kestrola::ui {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and collects its standard output in pieces of up to 4096 bytes. A nonzero
// exit adds "[failed]", so a command that runs gives an empty string only if it printed nothing
// and succeeded.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        if (::pclose(pipe) != 0) out += "[failed]";
    }
    return out;
}

// A line and a text drawn through the context come out as elements of the
// document, which independent readers open.
TEST(VectorCanvasTest, LinesAndTextStayVectorElements) {
    testing::ensureApp();
    const fs::path folder = fs::path(KESTROLA_UI_TEST_OUTPUT_DIR) / "vector";
    fs::create_directories(folder);
    for (const VectorFormat format : {VectorFormat::Svg, VectorFormat::Pdf}) {
        const bool svg = format == VectorFormat::Svg;
        const HDC dc = CreateVectorDC(format, 400, 300, 96, u"Test picture");
        ASSERT_NE(dc, 0u);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
        const HPEN pen = CreatePen(PS_SOLID, 2, 0x0000FF);
        const HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 10, 10, nullptr);
        LineTo(dc, 390, 290);
        SelectObject(dc, old);
        DeleteObject(pen);
        const std::u16string text = u"Raman shift";
        TextOutW(dc, 50, 50, text.c_str(), static_cast<int32_t>(text.size()));
        std::string document;
        ASSERT_TRUE(EndVectorDocument(dc, &document));
        EXPECT_FALSE(EndVectorDocument(dc, &document)) << "a document ends once";
        DeleteDC(dc);
        const fs::path file = folder / (svg ? "picture.svg" : "picture.pdf");
        // Binary mode keeps the PDF bytes unchanged, and the temporary stream closes here, before
        // the readers open the file.
        std::ofstream(file, std::ios::binary) << document;
        if (svg) {
            EXPECT_NE(document.find("<text"), std::string::npos);
            EXPECT_NE(document.find("Raman shift"), std::string::npos);
            EXPECT_TRUE(document.find("<polyline") != std::string::npos ||
                        document.find("<path") != std::string::npos);
            // An image element would mean that the drawing had been turned into pixels.
            EXPECT_EQ(document.find("<image"), std::string::npos);
            // The 2>&1 brings error messages into the output, so even a warning from the converter
            // breaks the comparison.
            EXPECT_EQ(Output("rsvg-convert -o '" + (folder / "picture-svg.png").string() + "' '" +
                             file.string() + "' 2>&1"),
                      "");
        } else {
            const std::string info = Output("pdfinfo '" + file.string() + "'");
            // 400 x 300 pixels at 96 per inch, with 72 points to the inch: 400 * 72 / 96 = 300 and
            // 300 * 72 / 96 = 225.
            EXPECT_NE(info.find("300 x 225 pts"), std::string::npos) << info;
            EXPECT_NE(info.find("Test picture"), std::string::npos) << info;
            EXPECT_NE(Output("pdftotext '" + file.string() + "' -").find("Raman"),
                      std::string::npos);
        }
    }
}

TEST(VectorCanvasTest, SizesOutOfRangeAndOtherContextsAreRefused) {
    testing::ensureApp();
    // Each call has one value out of range and the rest usable: a width of 0, a height of 80001, a
    // resolution of 0.
    EXPECT_EQ(CreateVectorDC(VectorFormat::Svg, 0, 10, 96, u""), 0u);
    EXPECT_EQ(CreateVectorDC(VectorFormat::Pdf, 10, 80001, 96, u""), 0u);
    EXPECT_EQ(CreateVectorDC(VectorFormat::Pdf, 10, 10, 0, u""), 0u);
    const HDC memory = CreateCompatibleDC(0);
    // The text shows that a refused call leaves the caller's string untouched.
    std::string document = "kept";
    EXPECT_FALSE(EndVectorDocument(memory, &document));
    EXPECT_EQ(document, "kept");
    DeleteDC(memory);
}

}  // namespace
}  // namespace kestrola::ui
