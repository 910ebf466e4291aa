// The BMP and JPEG image filter.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "formats/ZMBOrvelleFile/image_filter.h"
#include "formats/common/zmb_names.h"
#include "zmb_test_host.h"

namespace {

// libjpeg's own reading of a saved file, its header read, handed to the check.
template <typename Check>
void ReadJpegHeader(const std::filesystem::path& file, Check check) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    check(info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
}

class ImageTest : public ::testing::Test {
protected:
    IZMBDataMatrix* Load(const std::filesystem::path& file) {
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        auto* reader = host.Make<CZMBImageFilter>("FileFilter.Image");
        EXPECT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
        return count == 1 ? static_cast<IZMBDataMatrix*>(out[0]) : nullptr;
    }
    ZMBTestHost host;
    CZMBImageFilter* filter = host.Make<CZMBImageFilter>("FileFilter.Image");
};

TEST_F(ImageTest, ColourPictureKeepsItsPlanesAndScale) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Video");
    const int32_t sizes[] = {3, 480, 640};
    m->Allocate(3, sizes, ZMB_UINT8, -1);
    // Flat planes: blue 200, green 100, red 30.
    const uint8_t levels[] = {200, 100, 30};
    std::vector<uint8_t> row(640);
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t r = 0; r < 480; ++r) {
            std::fill(row.begin(), row.end(), levels[p]);
            m->SetRow(static_cast<uint32_t>(p * 480 + r), row.data(), 640, 0, ZMB_UINT8);
        }
    const float x0 = 0, x1 = 6400, y0 = 0, y1 = 4800;
    m->SetLimits(2, &x0, &x1, 0, 8);
    m->SetLimits(1, &y0, &y1, 0, 8);
    const auto file = ScratchFile("picture.jpg");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);

    // libjpeg itself reads the density fields as written.
    ReadJpegHeader(file, [&](jpeg_decompress_struct& info) {
        EXPECT_EQ(info.density_unit, 2);
        EXPECT_EQ(info.X_density, 100);
        EXPECT_EQ(info.Y_density, 100);
        EXPECT_EQ(info.num_components, 3);
    });

    IZMBDataMatrix* back = Load(file);
    ASSERT_TRUE(back);
    int32_t n = 0;
    const int32_t* got = nullptr;
    back->GetShape(&n, &got, nullptr, nullptr, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>({3, 480, 640}));
    float first = 0, last = 0;
    back->GetLimits(2, &first, &last, 0, 8);
    EXPECT_EQ(first, -3200);
    EXPECT_EQ(last, 3200);
    for (int32_t p = 0; p < 3; ++p) {
        uint8_t v = 0;
        back->GetValue(static_cast<uint32_t>(p * 480 * 640 + 1000), &v, ZMB_UINT8);
        EXPECT_NEAR(v, levels[p], 2) << p;
    }
    const char* instance = nullptr;
    host.GetObjectInfo(back, nullptr, nullptr, &instance, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(instance, "Video");
}

TEST_F(ImageTest, SmallBmpLoadsAsAnImageWithoutScale) {
    // 2 x 2 pixels, 24 bits, bottom row first, rows padded to 4 bytes.
    std::vector<uint8_t> b(54 + 16, 0);
    b[0] = 'B';
    b[1] = 'M';
    const uint32_t at = 54, header = 40, width = 2, height = 2;
    std::memcpy(&b[10], &at, 4);
    std::memcpy(&b[14], &header, 4);
    std::memcpy(&b[18], &width, 4);
    std::memcpy(&b[22], &height, 4);
    b[26] = 1;
    b[28] = 24;
    b[54] = 10;      // bottom-left blue
    b[54 + 8] = 99;  // top-left blue
    const auto file = ScratchFile("tiny.bmp");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
    IZMBDataMatrix* m = Load(file);
    ASSERT_TRUE(m);
    uint8_t topLeft = 0, bottomLeft = 0;
    m->GetValue(0, &topLeft, ZMB_UINT8);
    m->GetValue(2, &bottomLeft, ZMB_UINT8);
    EXPECT_EQ(topLeft, 99);
    EXPECT_EQ(bottomLeft, 10);
    const char *name = nullptr, *shortName = nullptr;
    m->GetAxis(2, nullptr, nullptr, &name, &shortName, nullptr, 0, nullptr);
    EXPECT_STREQ(shortName, "X");
    EXPECT_STREQ(name, "");
    const char* instance = nullptr;
    host.GetObjectInfo(m, nullptr, nullptr, &instance, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(instance, "Image");

    // A header whose rows lie past the end is refused.
    b.resize(60);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    EXPECT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), E_FAIL);
}

// A scale commander as a plug-in library would make it: it keeps what it is given.
class ScaleCommander : public CZMBCommanderBase {
public:
    static inline int made = 0;
    static inline std::vector<std::pair<std::string, IZMBObject*>> given;
    ScaleCommander() { ++made; }
    HRESULT SetParameter(const char* name, IZMBObject* object, int32_t, int32_t) override {
        given.emplace_back(name, object);
        return S_OK;
    }
};

HRESULT CreateScaleCommander(IZMBObject** out, const char* className, IZMBRoot*) {
    if (!ZMBSameName(className, "Commander.JpegScale")) return E_FAIL;
    *out = new ScaleCommander;
    return S_OK;
}

// The scale commander is made on the first load and given every loaded
// picture; once the host has let it go, no later load makes another.
TEST_F(ImageTest, TheScaleCommanderIsMadeOnTheFirstLoadAndGivenEachPicture) {
    ScaleCommander::made = 0;
    ScaleCommander::given.clear();
    host.AddCreator(CreateScaleCommander);
    std::vector<uint8_t> bgr(8 * 4 * 3, 90);
    const auto file = ScratchFile("scaled.jpg");
    ASSERT_EQ(ZMBWriteJpeg(file.c_str(), 8, 4, true, bgr, 100, 100), S_OK);
    const size_t rows = host.RowCount();
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
        ASSERT_EQ(ScaleCommander::given.size(), size_t(load) + 1);
        EXPECT_EQ(ScaleCommander::given.back().first, "Scale");
        EXPECT_EQ(ScaleCommander::given.back().second, out[0]);
    }
    EXPECT_EQ(ScaleCommander::made, 1);
    host.TrimObjects(rows);
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
    EXPECT_EQ(ScaleCommander::made, 1);
    EXPECT_EQ(ScaleCommander::given.size(), 2u);
}

// A BMP file: headers, then the palette or bit fields, then the pixel bytes.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                         const std::vector<uint8_t>& table, std::vector<uint8_t> row) {
    row.resize((row.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    const uint32_t at = static_cast<uint32_t>(54 + table.size()), header = 40;
    std::memcpy(&b[10], &at, 4);
    std::memcpy(&b[14], &header, 4);
    std::memcpy(&b[18], &width, 4);
    std::memcpy(&b[22], &height, 4);
    b[26] = 1;
    std::memcpy(&b[28], &bits, 2);
    std::memcpy(&b[30], &compression, 4);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), row.begin(), row.end());
    return b;
}

std::vector<uint8_t> OneRowBmp(int32_t width, uint16_t bits, uint32_t compression,
                               const std::vector<uint8_t>& table, std::vector<uint8_t> row) {
    return Bmp(width, 1, bits, compression, table, std::move(row));
}

const std::vector<uint8_t> kThreeColours = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};

// Every depth of a BMP file loads, palette, run-length and bit-field pixels
// widened to blue, green and red bytes, the top row first.
TEST_F(ImageTest, BmpFilesOfEveryDepthLoad) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::array<uint8_t, 3>> bgr;
    } cases[] = {
        {"1 bit", OneRowBmp(3, 1, 0, {0, 0, 0, 0, 10, 20, 30, 0}, {0xA0}),
         {{10, 20, 30}, {0, 0, 0}, {10, 20, 30}}},
        {"4 bits", OneRowBmp(3, 4, 0, kThreeColours, {0x20, 0x10}),
         {{7, 8, 9}, {1, 2, 3}, {4, 5, 6}}},
        {"16 bits, 5-5-5", OneRowBmp(2, 16, 0, {}, {0x1F, 0x00, 0x00, 0x7C}),
         {{255, 0, 0}, {0, 0, 255}}},
        {"16 bits, 5-6-5 fields",
         OneRowBmp(2, 16, 3, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
                   {0xE0, 0x07, 0x10, 0x84}),
         {{0, 255, 0}, {132, 130, 132}}},
        {"32 bits", OneRowBmp(1, 32, 0, {}, {11, 22, 33, 0}), {{11, 22, 33}}},
        // A run of two, an absolute run of three (padded), end of line and of picture.
        {"8-bit runs", OneRowBmp(5, 8, 1, kThreeColours, {2, 1, 0, 3, 0, 1, 2, 0, 0, 0, 0, 1}),
         {{4, 5, 6}, {4, 5, 6}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"4-bit runs", OneRowBmp(5, 4, 2, kThreeColours, {5, 0x12, 0, 1}),
         {{4, 5, 6}, {7, 8, 9}, {4, 5, 6}, {7, 8, 9}, {4, 5, 6}}},
        // Bottom row index 1, then a top row of index 2: the top comes first.
        {"8-bit runs over two rows", Bmp(1, 2, 8, 1, kThreeColours, {1, 1, 0, 0, 1, 2, 0, 1}),
         {{7, 8, 9}, {4, 5, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = ScratchFile("depth.bmp");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        IZMBDataMatrix* m = Load(file);
        ASSERT_TRUE(m);
        const auto pixels = static_cast<uint32_t>(c.bgr.size());
        for (uint32_t i = 0; i < pixels; ++i)
            for (uint32_t plane = 0; plane < 3; ++plane) {
                uint8_t value = 0;
                m->GetValue(plane * pixels + i, &value, ZMB_UINT8);
                EXPECT_EQ(value, c.bgr[i][plane]) << "pixel " << i << " plane " << plane;
            }
    }
    // Runs that end before the picture's last row are a damaged file.
    const std::vector<uint8_t> cut = Bmp(2, 2, 8, 1, kThreeColours, {2, 1});
    const auto file = ScratchFile("cut.bmp");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    EXPECT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), E_FAIL);
}

TEST_F(ImageTest, FloatMapSavesAsAGreyPictureOverItsRange) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {100, 200};
    m->Allocate(2, sizes, ZMB_FLOAT, -1);
    for (uint32_t i = 0; i < 20000; ++i) {
        const float v = i < 10000 ? 5.0f : 15.0f;
        m->SetValue(i, &v, ZMB_FLOAT);
    }
    const auto file = ScratchFile("map.jpg");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    ZMBPicture picture;
    ASSERT_TRUE(ZMBReadJpeg(file.c_str(), picture));
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 100);
    EXPECT_NEAR(picture.bgr[0], 0, 2);
    EXPECT_NEAR(picture.bgr[picture.bgr.size() - 1], 255, 2);
}

// A byte image of two dimensions keeps its bytes: written as one grey
// component and read back as three equal planes.
TEST_F(ImageTest, AByteImageSavesItsBytesAsGreyAndLoadsThemInEveryPlane) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[] = {8, 64};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_UINT8, -1), S_OK);
    std::vector<uint8_t> row(64);
    for (uint32_t r = 0; r < 8; ++r) {
        for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>(100 + (r < 4 ? 0 : 50));
        m->SetRow(r, row.data(), 64, 0, ZMB_UINT8);
    }
    const auto file = ScratchFile("bytes.jpg");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);

    ReadJpegHeader(file, [&](jpeg_decompress_struct& info) {
        EXPECT_EQ(info.num_components, 1);
        EXPECT_EQ(info.jpeg_color_space, JCS_GRAYSCALE);
    });

    IZMBDataMatrix* back = Load(file);
    ASSERT_TRUE(back);
    int32_t n = 0;
    const int32_t* got = nullptr;
    back->GetShape(&n, &got, nullptr, nullptr, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>({3, 8, 64}));
    for (uint32_t p = 0; p < 3; ++p)
        for (const auto& [r, level] : {std::pair{1u, 100}, std::pair{6u, 150}}) {
            uint8_t v = 0;
            back->GetValue((p * 8 + r) * 64 + 10, &v, ZMB_UINT8);
            EXPECT_NEAR(v, level, 1) << "plane " << p << " row " << r;
        }
}

// A pixel that holds no number is black; the others keep their scale.
TEST_F(ImageTest, AFloatMapPixelOfNoNumberIsBlack) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {16, 16};
    m->Allocate(2, sizes, ZMB_FLOAT, -1);
    for (uint32_t i = 0; i < 256; ++i) {
        const float v = i == 0 ? 0.0f : i < 128 ? std::nanf("") : 300.0f;
        m->SetValue(i, &v, ZMB_FLOAT);
    }
    const auto file = ScratchFile("nan.jpg");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    ZMBPicture picture;
    ASSERT_TRUE(ZMBReadJpeg(file.c_str(), picture));
    ASSERT_EQ(picture.bgr.size(), 256u * 3);
    EXPECT_NEAR(picture.bgr[0], 0, 2);          // the bottom of the range
    EXPECT_NEAR(picture.bgr[64 * 3], 0, 2);     // no number
    EXPECT_NEAR(picture.bgr[200 * 3], 255, 2);  // the top of the range
}

// The density fields hold 16 bits: a finer scale than they can say is
// written as the finest they hold, a coarser one as none.
TEST_F(ImageTest, ADensityBeyondItsSixteenBitsIsHeldToTheirRange) {
    struct Case {
        float extent;  // micrometres across 640 pixels
        int xDensity;
    };
    for (const Case& c : {Case{6400, 100}, Case{1, 65535}, Case{1e-9f, 65535}, Case{1e12f, 0}}) {
        SCOPED_TRACE(c.extent);
        auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
        const int32_t sizes[] = {480, 640};
        m->Allocate(2, sizes, ZMB_UINT8, -1);
        const float zero = 0, y1 = 4800;
        m->SetLimits(1, &zero, &c.extent, 0, 8);
        m->SetLimits(0, &zero, &y1, 0, 8);
        const auto file = ScratchFile("scale.jpg");
        IZMBObject* objects[] = {m};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        ZMBPicture picture;
        ASSERT_TRUE(ZMBReadJpeg(file.c_str(), picture));
        EXPECT_EQ(picture.densityUnit, 2);
        EXPECT_EQ(picture.xDensity, c.xDensity);
        EXPECT_EQ(picture.yDensity, 100);
    }
}

}  // namespace

namespace {

// A header may declare a picture far larger than its file holds: one above
// the largest opened is refused, and said so, before anything is allocated
// for it; a file whose data ends early still opens.
TEST_F(ImageTest, AHeaderOfAHugePictureIsRefusedBeforeItsPixelsAreMade) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {16, 16};
    m->Allocate(2, sizes, ZMB_FLOAT, -1);
    const auto file = ScratchFile("small.jpg");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The frame header (FF C0): length, precision, then height and width.
    size_t sof = 0;
    for (size_t i = 0; i + 9 < bytes.size() && !sof; ++i)
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xC0) sof = i;
    ASSERT_NE(sof, 0u);
    const auto declare = [&](uint16_t height, uint16_t width, const char* name) {
        std::vector<char> patched = bytes;
        patched[sof + 5] = static_cast<char>(height >> 8);
        patched[sof + 6] = static_cast<char>(height & 0xFF);
        patched[sof + 7] = static_cast<char>(width >> 8);
        patched[sof + 8] = static_cast<char>(width & 0xFF);
        const auto path = ScratchFile(name);
        std::ofstream(path, std::ios::binary).write(patched.data(), static_cast<std::streamsize>(patched.size()));
        return path;
    };
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    host.TakeMessages();
    EXPECT_EQ(filter->Load(declare(60000, 60000, "huge.jpg").c_str(), &reserved, &out, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    const std::vector<std::string> said = host.TakeMessages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("too large"), std::string::npos) << said[0];
    // 64 x 64 declared over the data of 16 x 16: the rest is filled in.
    ZMBPicture picture;
    ASSERT_TRUE(ZMBReadJpeg(declare(64, 64, "short.jpg").c_str(), picture));
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.bgr.size(), 64u * 64 * 3);
}

// A run-length coded BMP needs no pixel data for its declared size: a few
// bytes of header declaring 65535 x 65535 are refused the same way, while a
// small one of the same kind opens.
TEST_F(ImageTest, ABmpHeaderOfAHugePictureIsRefusedBeforeItsPixelsAreMade) {
    const auto bmp = [&](int32_t width, int32_t height, const char* name) {
        std::vector<uint8_t> b(54 + 4 * 256 + 2, 0);
        b[0] = 'B';
        b[1] = 'M';
        const uint32_t at = 54 + 4 * 256, header = 40, compression = 1;
        std::memcpy(&b[10], &at, 4);
        std::memcpy(&b[14], &header, 4);
        std::memcpy(&b[18], &width, 4);
        std::memcpy(&b[22], &height, 4);
        b[26] = 1;
        b[28] = 8;
        std::memcpy(&b[30], &compression, 4);
        b[at + 1] = 1;  // end of the picture
        const auto path = ScratchFile(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return path;
    };
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    host.TakeMessages();
    EXPECT_EQ(filter->Load(bmp(65535, 65535, "huge.bmp").c_str(), &reserved, &out, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    const std::vector<std::string> said = host.TakeMessages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "The picture is too large to open (65535 x 65535 pixels)");
    IZMBDataMatrix* small = Load(bmp(20, 10, "small.bmp"));
    ASSERT_TRUE(small);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    small->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 3), std::vector<int32_t>({3, 10, 20}));
}

}  // namespace

namespace {

// The library's refusal while writing (a width past its 65500 pixels) is
// told under its title, and the save fails.
TEST_F(ImageTest, AWriteTheLibraryRefusesIsToldAsAJpegFatalError) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[] = {1, 70000};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_UINT8, -1), S_OK);
    host.TakeMessages();
    const auto file = ScratchFile("wide.jpg");
    IZMBObject* objects[] = {m};
    EXPECT_EQ(filter->Save(file.c_str(), objects, 1), E_FAIL);
    const std::vector<std::string> messages = host.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("JPEG Fatal Error\n", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), std::strlen("JPEG Fatal Error\n"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

namespace {

// A picture as another program writes it: libjpeg with the given density
// unit and densities, every pixel of the given R, G, B.
void WriteForeignJpeg(const std::filesystem::path& file, int width, int height, int unit, int xDensity,
                      int yDensity, std::array<uint8_t, 3> rgb) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.density_unit = static_cast<UINT8>(unit);
    info.X_density = static_cast<UINT16>(xDensity);
    info.Y_density = static_cast<UINT16>(yDensity);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), rgb.begin(), rgb.end());
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

// Unit 2 densities are pixels per millimetre as they stand; dots per inch
// are taken at 1/2.57 and truncated; any other unit gives no scale. A scaled
// picture is centred on 0 in micrometres, its axis names kept literally.
TEST_F(ImageTest, TheDensityUnitDecidesTheScale) {
    const struct {
        int unit, xDensity, yDensity;
        float xHalf, yHalf;  // 0: no scale
    } cases[] = {
        {2, 100, 100, 3200, 2400},
        {2, 50, 200, 6400, 1200},
        {1, 254, 254, 640 * 1000.0f / 98 / 2, 480 * 1000.0f / 98 / 2},  // 254 x 0.389 = 98.8
        {1, 2, 254, 0, 0},  // 2 dpi truncates to 0: no scale
        {0, 100, 100, 0, 0},
        {3, 100, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.xDensity));
        const auto file = ScratchFile("density.jpg");
        WriteForeignJpeg(file, 640, 480, c.unit, c.xDensity, c.yDensity, {30, 100, 200});
        IZMBDataMatrix* m = Load(file);
        ASSERT_TRUE(m);
        const char *xName = nullptr, *xShort = nullptr, *xUnit = nullptr;
        const char *yName = nullptr, *yShort = nullptr, *yUnit = nullptr;
        m->GetAxis(2, nullptr, nullptr, &xName, &xShort, &xUnit, 0, nullptr);
        m->GetAxis(1, nullptr, nullptr, &yName, &yShort, &yUnit, 0, nullptr);
        EXPECT_STREQ(xShort, "X");
        EXPECT_STREQ(yShort, "Y");
        if (c.xHalf == 0) {
            EXPECT_STREQ(xName, "");
            EXPECT_STREQ(yName, "");
            continue;
        }
        EXPECT_STREQ(xName, "X (%s)");
        EXPECT_STREQ(yName, "Y (%s)");
        EXPECT_STREQ(xUnit, "\xC2\xB5m");
        EXPECT_STREQ(yUnit, "\xC2\xB5m");
        float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        m->GetLimits(2, &x0, &x1, 0, 8);
        m->GetLimits(1, &y0, &y1, 0, 8);
        EXPECT_FLOAT_EQ(x0, -c.xHalf);
        EXPECT_FLOAT_EQ(x1, c.xHalf);
        EXPECT_FLOAT_EQ(y0, -c.yHalf);
        EXPECT_FLOAT_EQ(y1, c.yHalf);
    }
}

// The file holds red, green and blue; the image holds the planes blue,
// green and red, with the colour and value axes named.
TEST_F(ImageTest, TheFileHoldsRedGreenBlueAndTheImageBlueGreenRed) {
    const auto foreign = ScratchFile("foreign.jpg");
    WriteForeignJpeg(foreign, 40, 30, 2, 10, 10, {30, 100, 200});
    IZMBDataMatrix* m = Load(foreign);
    ASSERT_TRUE(m);
    const char *name = nullptr, *shortName = nullptr, *unit = nullptr;
    m->GetAxis(0, nullptr, nullptr, &name, &shortName, &unit, 0, nullptr);
    EXPECT_STREQ(name, "Color");
    EXPECT_STREQ(shortName, "Color");
    EXPECT_STREQ(unit, "rgb");
    m->GetAxis(3, nullptr, nullptr, &name, &shortName, &unit, 0, nullptr);
    EXPECT_STREQ(name, "Intensity");
    EXPECT_STREQ(shortName, "Intens");
    EXPECT_STREQ(unit, "au");
    const uint8_t bgr[] = {200, 100, 30};
    for (uint32_t p = 0; p < 3; ++p) {
        uint8_t v = 0;
        m->GetValue(p * 40 * 30 + 45, &v, ZMB_UINT8);
        EXPECT_NEAR(v, bgr[p], 2) << p;
    }
    // Saved again, the file's first component is red.
    const auto file = ScratchFile("again.jpg");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    ReadJpegHeader(file, [&](jpeg_decompress_struct& info) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        EXPECT_NEAR(row[0], 30, 3);
        EXPECT_NEAR(row[1], 100, 3);
        EXPECT_NEAR(row[2], 200, 3);
        jpeg_abort_decompress(&info);
    });
}

// A file that cannot be made is said with its path, nothing is written, and
// the save fails rather than answering success over nothing done.
TEST_F(ImageTest, AFileThatCannotBeMadeIsSaidAndTheSaveFails) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[] = {4, 4};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_UINT8, -1), S_OK);
    host.TakeMessages();
    const auto file = ScratchFile("missing-folder") / "picture.jpg";
    IZMBObject* objects[] = {m};
    EXPECT_TRUE(FAILED(filter->Save(file.c_str(), objects, 1)));
    const std::vector<std::string> messages = host.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "JpegFile :\nCan't open " + file.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
