// Pictures of every image kind the file module draws (grey floats, grey
// bytes, 3-byte colour pixels, three documents combined into one colour
// picture) in each format it writes (TIFF, BMP, JPEG), read back by readers
// that share nothing with the writer: libtiff's tiffinfo, a small BMP reader
// of the published layout and libjpeg's decoder.

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../filer_state.h"
#include "../image_export.h"
#include "filer_fixture.h"
#include "sdk/name_key.h"

namespace {

constexpr int kColumns = 8, kRows = 4;

// Smooth channels that reach 0 and 255, so the export's scaling keeps them
// and JPEG changes them little.
uint8_t Channel(int channel, int c, int r) {
    const int steps[3] = {c + r, (kColumns - 1 - c) + r, c + (kRows - 1 - r)};
    return static_cast<uint8_t>(std::lround(255.0 * steps[channel] / (kColumns - 1 + kRows - 1)));
}

struct Decoded {
    int columns = 0, rows = 0, samples = 0;
    std::vector<uint8_t> pixels;  // rows from the smallest y, samples R, G, B
};

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

int FieldAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// tiffinfo's description of the first page and its strip, dumped in hex.
Decoded ReadTiff(const std::filesystem::path& file) {
    const std::string text = Run("tiffinfo -d -0 '" + file.string() + "' 2>&1");
    Decoded d;
    d.columns = FieldAfter(text, "Image Width: ");
    d.rows = FieldAfter(text, "Image Length: ");
    d.samples = FieldAfter(text, "Samples/Pixel: ");
    EXPECT_NE(text.find("Bits/Sample: 8"), std::string::npos) << text;
    EXPECT_NE(text.find(d.samples == 3 ? "Photometric Interpretation: RGB"
                                       : "Photometric Interpretation: min-is-black"),
              std::string::npos)
        << text;
    const size_t strip = text.find("Strip 0:");
    if (strip == std::string::npos) return d;
    std::istringstream hex(text.substr(text.find('\n', strip) + 1));
    std::string word;
    const size_t bytes = static_cast<size_t>(std::max(d.columns * d.rows * d.samples, 0));
    while (d.pixels.size() < bytes && hex >> word)
        d.pixels.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    return d;
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    return v;
}

// BITMAPFILEHEADER and BITMAPINFOHEADER, 24-bit rows bottom-up in B, G, R
// order, each padded to four bytes.
Decoded ReadBmp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    Decoded d;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return d;
    EXPECT_EQ(Le(b, 2, 4), b.size());
    EXPECT_EQ(Le(b, 28, 2), 24u);
    EXPECT_EQ(Le(b, 30, 4), 0u);  // no compression
    const uint32_t offset = Le(b, 10, 4);
    d.columns = static_cast<int>(Le(b, 18, 4));
    d.rows = static_cast<int>(Le(b, 22, 4));
    d.samples = 3;
    const size_t stride = (static_cast<size_t>(d.columns) * 3 + 3) & ~size_t{3};
    for (int r = 0; r < d.rows; ++r) {
        const size_t row = offset + stride * static_cast<size_t>(d.rows - 1 - r);
        for (int c = 0; c < d.columns; ++c)
            for (int s = 2; s >= 0; --s) d.pixels.push_back(b.at(row + c * 3 + s));
    }
    return d;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void JpegJump(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}

Decoded ReadJpeg(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    Decoded d;
    if (bytes.empty()) return d;
    jpeg_decompress_struct info;
    JpegFailure errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegJump;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        ADD_FAILURE() << "libjpeg refused " << file;
        return Decoded();
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    d.columns = static_cast<int>(info.output_width);
    d.rows = static_cast<int>(info.output_height);
    d.samples = info.output_components;
    d.pixels.resize(static_cast<size_t>(d.columns) * d.rows * d.samples);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.pixels.data() + static_cast<size_t>(info.output_scanline) * d.columns *
                                             d.samples;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return d;
}

enum class Kind { GreyFloats, GreyBytes, ColourPixels, ThreeCombined };

class PictureReadBackTest : public FilerTest {
protected:
    PictureReadBackTest() { StartFiler(); }

    int32_t Image(const char* title) {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Image";
        data["Title"] = title;
        std::vector<float> x, y;
        for (int c = 0; c < kColumns; ++c) x.push_back(static_cast<float>(c));
        for (int r = 0; r < kRows; ++r) y.push_back(static_cast<float>(r));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
        return id;
    }
    int32_t GreyFloats(int channel) {
        const int32_t id = Image("grey");
        std::vector<float> v;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) v.push_back(Channel(channel, c, r));
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], v);
        return id;
    }
    int32_t Pixels(int32_t kind, int bytesPerPixel, const char* title) {
        const int32_t id = Image(title);
        BlockAccess block(DataNode(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind,
                          kColumns * kRows);
        EXPECT_TRUE(block.data());
        if (!block.data()) return id;
        auto* p = static_cast<uint8_t*>(block.data());
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c, p += bytesPerPixel) {
                if (bytesPerPixel == 1) {
                    p[0] = Channel(0, c, r);
                } else {  // stored blue, green, red
                    p[0] = Channel(2, c, r);
                    p[1] = Channel(1, c, r);
                    p[2] = Channel(0, c, r);
                }
            }
        return id;
    }
    std::vector<int32_t> Documents(Kind kind) {
        switch (kind) {
            case Kind::GreyFloats:
                return {GreyFloats(0)};
            case Kind::GreyBytes:
                return {Pixels(VQ_GRAY, 1, "bytes")};
            case Kind::ColourPixels:
                return {Pixels(VQ_RGB, 3, "colour")};
            case Kind::ThreeCombined:
                return {GreyFloats(0), GreyFloats(1), GreyFloats(2)};
        }
        return {};
    }
};

TEST_F(PictureReadBackTest, EveryKindInEveryFormatReadsBackAsDrawn) {
    struct Case {
        Kind kind;
        const char* name;
        int samples;  // of the picture the document gives
    };
    const Case kinds[] = {{Kind::GreyFloats, "grey-floats", 1},
                          {Kind::GreyBytes, "grey-bytes", 1},
                          {Kind::ColourPixels, "colour-pixels", 3},
                          {Kind::ThreeCombined, "three-combined", 3}};
    struct Format {
        int32_t code;
        const char* extension;
        Decoded (*read)(const std::filesystem::path&);
        int worst;      // largest difference a sample may show
        double mean;    // largest mean difference over the samples
    };
    // JPEG at quality 90 halves the colour resolution: the tiny picture's
    // colour gradients come back within these bounds, a misread block far
    // outside them.
    const Format formats[] = {{kPictureTiff, ".tif", ReadTiff, 0, 0.0},
                              {kPictureBmp, ".bmp", ReadBmp, 0, 0.0},
                              {kPictureJpeg, ".jpg", ReadJpeg, 48, 10.0}};
    for (const Case& k : kinds) {
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string(k.name) + f.extension);
            const std::vector<int32_t> ids = Documents(k.kind);
            const std::filesystem::path file = folder / (std::string(k.name) + f.extension);
            ASSERT_EQ(ExportPicture(f.code, Wide(file).c_str(), ids.data(),
                                    static_cast<int32_t>(ids.size()), gui),
                      S_OK);
            const Decoded d = f.read(file);
            ASSERT_EQ(d.columns, kColumns);
            ASSERT_EQ(d.rows, kRows);
            // BMP is always 24-bit: a grey picture has three equal samples.
            const int samples = f.code == kPictureBmp ? 3 : k.samples;
            ASSERT_EQ(d.samples, samples);
            ASSERT_EQ(d.pixels.size(), static_cast<size_t>(kColumns * kRows * samples));
            int worst = 0;
            double total = 0;
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kColumns; ++c)
                    for (int s = 0; s < samples; ++s) {
                        // A grey document shows its one channel in every sample.
                        const int expected = Channel(k.samples == 1 ? 0 : s, c, r);
                        const int got = d.pixels[(static_cast<size_t>(r) * kColumns + c) * samples +
                                                 s];
                        worst = std::max(worst, std::abs(got - expected));
                        total += std::abs(got - expected);
                    }
            EXPECT_LE(worst, f.worst);
            EXPECT_LE(total / (kColumns * kRows * samples), f.mean);
        }
    }
}

// Documents go to the channels in turn: the first to red, the second to
// green, the third to blue, and a fourth to red again, where the brighter of
// the two wins at each pixel.
TEST_F(PictureReadBackTest, AFourthDocumentAddsToRed) {
    const int32_t ids[] = {GreyFloats(0), GreyFloats(1), GreyFloats(2), GreyFloats(1)};
    const std::filesystem::path file = folder / "four.tif";
    ASSERT_EQ(ExportPicture(kPictureTiff, Wide(file).c_str(), ids, 4, gui), S_OK);
    const Decoded d = ReadTiff(file);
    ASSERT_EQ(d.columns, kColumns);
    ASSERT_EQ(d.rows, kRows);
    ASSERT_EQ(d.samples, 3);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const uint8_t* p = &d.pixels[(static_cast<size_t>(r) * kColumns + c) * 3];
            EXPECT_EQ(p[0], std::max(Channel(0, c, r), Channel(1, c, r))) << c << "," << r;
            EXPECT_EQ(p[1], Channel(1, c, r)) << c << "," << r;
            EXPECT_EQ(p[2], Channel(2, c, r)) << c << "," << r;
        }
}

// Documents of other extents are drawn on the grid of the reference
// document: the context's current one when it is listed, else the first
// listed. Where a document has no points (outside its own x or y range) its
// channel stays black.
TEST_F(PictureReadBackTest, DocumentsAreDrawnOnTheReferenceGridWithinTheirOwnRanges) {
    const int32_t small = Image("small");  // 4 x 2 over x 0 ... 3, y 0 ... 1, all bright
    SetFloats(DataNode(small)["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    SetFloats(DataNode(small)["Matrix"]["Axis"][2]["Values"], {0, 1});
    SetFloats(DataNode(small)["Matrix"]["Axis"][0]["Values"], std::vector<float>(8, 255.0f));
    const int32_t wide = GreyFloats(0);  // kColumns x kRows
    const int32_t elsewhere = GreyFloats(0);
    const int32_t ids[] = {small, wide};
    const struct {
        int32_t current;
        int columns, rows;
    } cases[] = {{wide, kColumns, kRows}, {elsewhere, 4, 2}};
    for (const auto& c : cases) {
        gui->m_nCurrData = c.current;
        const std::filesystem::path file = folder / "extents.tif";
        ASSERT_EQ(ExportPicture(kPictureTiff, Wide(file).c_str(), ids, 2, gui), S_OK);
        const Decoded d = ReadTiff(file);
        ASSERT_EQ(d.columns, c.columns);
        ASSERT_EQ(d.rows, c.rows);
        ASSERT_EQ(d.samples, 3);
        for (int r = 0; r < d.rows; ++r)
            for (int x = 0; x < d.columns; ++x) {
                const uint8_t* p = &d.pixels[(static_cast<size_t>(r) * d.columns + x) * 3];
                EXPECT_EQ(p[0], x < 4 && r < 2 ? 255 : 0) << c.columns << ": " << x << "," << r;
                EXPECT_EQ(p[1], Channel(0, x, r)) << c.columns << ": " << x << "," << r;
                EXPECT_EQ(p[2], 0);
            }
    }
    gui->m_nCurrData = 0;
}

}  // namespace
