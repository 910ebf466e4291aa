// Picture export through "LoadSave": TIFF and BMP read back by small
// readers of the published layouts, not by the writer's code.

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "filer_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

struct Field {
    uint32_t type = 0, count = 0, value = 0;  // value: the inline value or the offset
};
using Ifd = std::map<uint32_t, Field>;

// Every IFD of a little-endian TIFF 6.0 file.
std::vector<Ifd> ReadTiff(const std::vector<uint8_t>& b) {
    std::vector<Ifd> pages;
    EXPECT_EQ(b.at(0), 'I');
    EXPECT_EQ(b.at(1), 'I');
    EXPECT_EQ(U16(b, 2), 42u);
    for (uint32_t at = U32(b, 4); at != 0 && pages.size() < 100;) {
        EXPECT_EQ(at % 2, 0u) << "IFDs start on a word boundary";
        Ifd ifd;
        const uint32_t n = U16(b, at);
        for (uint32_t e = 0; e < n; ++e) {
            const size_t p = at + 2 + 12 * e;
            Field f{U16(b, p + 2), U32(b, p + 4), 0};
            f.value = f.type == 3 && f.count == 1 ? U16(b, p + 8) : U32(b, p + 8);
            ifd[U16(b, p)] = f;
        }
        pages.push_back(ifd);
        at = U32(b, at + 2 + 12 * n);
    }
    return pages;
}

double RationalAt(const std::vector<uint8_t>& b, uint32_t at) {
    const uint32_t den = U32(b, at + 4);
    EXPECT_NE(den, 0u);
    return den ? static_cast<double>(U32(b, at)) / den : 0.0;
}

class ImageTest : public FilerTest {
protected:
    // columns x rows x pages of a ramp over x 0 ... columns-1 µm, y from y0 in steps of 1 µm.
    int32_t Map(int columns, int rows, int pages, float y0 = 0.0f) {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Map";
        data["Title"] = u"ab";
        std::vector<float> x, y, z, values;
        for (int i = 0; i < columns; ++i) x.push_back(static_cast<float>(i));
        for (int i = 0; i < rows; ++i) y.push_back(y0 + static_cast<float>(i));
        for (int i = 0; i < pages; ++i) z.push_back(static_cast<float>(i));
        for (int p = 0; p < pages; ++p)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) values.push_back(static_cast<float>(c + p));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
        if (pages > 1) SetFloats(data["Matrix"]["Axis"][3]["Values"], z);
        SetFloats(data["Matrix"]["Axis"][0]["Values"], values);
        return id;
    }
    int32_t Save(int32_t id, const char* file) {
        const std::u16string name = FileName(file);
        int32_t save = id, size = 0;
        return LoadSave(0x1, &save, &name, &size);
    }
};

TEST_F(ImageTest, GreyImageGivesATiffAtItsRealSize) {
    const int32_t id = Map(100, 50, 1);
    ASSERT_EQ(Save(id, "grey.TIFF"), S_OK);
    const std::vector<uint8_t> b = Bytes(folder / "grey.TIFF");
    const std::vector<Ifd> pages = ReadTiff(b);
    ASSERT_EQ(pages.size(), 1u);
    Ifd ifd = pages[0];
    EXPECT_EQ(ifd[256].value, 100u);
    EXPECT_EQ(ifd[257].value, 50u);
    EXPECT_EQ(ifd[258].value, 8u);
    EXPECT_EQ(ifd[259].value, 1u);
    EXPECT_EQ(ifd[262].value, 1u);
    EXPECT_EQ(ifd[277].value, 1u);
    EXPECT_EQ(ifd[278].value, 50u);
    EXPECT_EQ(ifd[279].value, 5000u);
    EXPECT_EQ(ifd[284].value, 1u);
    EXPECT_EQ(ifd.count(296), 0u) << "no ResolutionUnit: readers take inches";
    EXPECT_NEAR(RationalAt(b, ifd[282].value), 25400.0, 0.01);
    EXPECT_NEAR(RationalAt(b, ifd[283].value), 25400.0, 0.01);
    EXPECT_EQ(RationalAt(b, ifd[286].value), 0.0);
    // "ab" padded to four bytes sits in the entry itself.
    EXPECT_EQ(ifd[269].count, 4u);
    EXPECT_EQ(ifd[269].value, uint32_t{'a'} | uint32_t{'b'} << 8);
    // The ramp: column 0 is black, the last one white.
    const uint32_t strip = ifd[273].value;
    EXPECT_EQ(b.at(strip), 0);
    EXPECT_EQ(b.at(strip + 99), 255);
}

// A map of byte values is read with its own element size (read as floats,
// the block was read four times past its end).
TEST_F(ImageTest, ByteMapIsDrawnFromItsBytes) {
    const int32_t id = Map(10, 4, 1);
    {
        BlockAccess values(DataNode(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY,
                           40);
        for (int i = 0; i < 40; ++i) static_cast<uint8_t*>(values.data())[i] = uint8_t(i % 10 * 3);
    }
    ASSERT_EQ(Save(id, "bytes.tif"), S_OK);
    const std::vector<uint8_t> b = Bytes(folder / "bytes.tif");
    const std::vector<Ifd> pages = ReadTiff(b);
    ASSERT_EQ(pages.size(), 1u);
    Ifd ifd = pages[0];
    ASSERT_EQ(ifd[256].value, 10u);
    const uint32_t strip = ifd[273].value;
    // byte values keep their own scale of 0 to 255
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 10; ++column)
            EXPECT_EQ(b.at(strip + row * 10 + column), column * 3) << row << "," << column;
}

TEST_F(ImageTest, FourPageMapGivesFourPages) {
    const int32_t id = Map(20, 10, 4, -5.0f);
    DataNode(id)["Title"] = u"abcde";
    ASSERT_EQ(Save(id, "pages.tif"), S_OK);
    const std::vector<uint8_t> b = Bytes(folder / "pages.tif");
    const std::vector<Ifd> pages = ReadTiff(b);
    ASSERT_EQ(pages.size(), 4u);
    for (Ifd ifd : pages) {
        EXPECT_EQ(ifd[256].value, 20u);
        EXPECT_EQ(ifd[257].value, 10u);
        EXPECT_EQ(ifd[269].count, 8u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b.at(ifd[269].value))), "abcde");
        EXPECT_EQ(ifd.count(286), 1u);
        EXPECT_EQ(ifd.count(287), 0u) << "a negative position is left out";
    }
    // Each page is scaled against the whole map: page 3 is brighter at column 0.
    EXPECT_LT(b.at(pages[0].at(273).value), b.at(pages[3].at(273).value));
}

// A map whose values lie mostly in the page file is drawn from its pages:
// every row of the ramp, also those past the first 65,536 values.
TEST_F(ImageTest, PagedMapIsDrawnFromItsPages) {
    const int32_t id = Map(256, 300, 1);
    std::vector<float> values;
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 256; ++c) values.push_back(static_cast<float>(c));
    SetPagedFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], values, 256);
    ASSERT_EQ(Save(id, "paged.tif"), S_OK);
    const std::vector<uint8_t> b = Bytes(folder / "paged.tif");
    const std::vector<Ifd> pages = ReadTiff(b);
    ASSERT_EQ(pages.size(), 1u);
    const uint32_t strip = pages[0].at(273).value;
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(b.at(strip + static_cast<size_t>(r) * 256 + c), c) << r << " " << c;
}

// Sizes past SHORT and far-off positions stay correct: LONG dimensions and
// no zero denominator.
TEST_F(ImageTest, LargeSizesAndPositionsAreEncodedSoundly) {
    const int32_t id = Map(70000, 2, 1, 3.0e9f);
    ASSERT_EQ(Save(id, "wide.tif"), S_OK);
    const std::vector<uint8_t> b = Bytes(folder / "wide.tif");
    const std::vector<Ifd> pages = ReadTiff(b);
    ASSERT_EQ(pages.size(), 1u);
    Ifd ifd = pages[0];
    EXPECT_EQ(ifd[256].type, 4u);
    EXPECT_EQ(ifd[256].value, 70000u);
    EXPECT_EQ(ifd[279].value, 140000u);
    for (uint32_t tag : {282u, 283u, 286u, 287u}) EXPECT_NE(U32(b, ifd[tag].value + 4), 0u) << tag;
    EXPECT_NEAR(RationalAt(b, ifd[287].value), 3.0e9 / 25400.0, 1.0);
}

TEST_F(ImageTest, BmpIsWrittenDirectlyWithNoTemporaryFile) {
    const int32_t id = Map(10, 4, 1);
    ASSERT_EQ(Save(id, "picture.bmp"), S_OK);
    const std::vector<uint8_t> b = Bytes(folder / "picture.bmp");
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 18), 10u);
    EXPECT_EQ(U32(b, 22), 4u);
    EXPECT_EQ(U16(b, 28), 24u);
    const uint32_t data = U32(b, 10), stride = 32;
    EXPECT_EQ(b.size(), data + stride * 4);
    // Grey ramp written as equal B, G, R bytes; column 9 white.
    EXPECT_EQ(b[data], 0);
    EXPECT_EQ(b[data + 27], 255);
    EXPECT_EQ(b[data + 28], 255);
    EXPECT_EQ(b[data + 29], 255);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "temp"));
}

// A data saved as a BMP picture takes the file's name as its title, as other
// foreign formats do; a copy, or a picture that could not be written, does not.
TEST_F(ImageTest, BmpSaveRetitlesTheDataUnlessItIsACopy) {
    const int32_t map = Map(6, 3, 1);
    ASSERT_EQ(Save(map, "renamed.bmp"), S_OK);
    EXPECT_EQ(std::u16string(DataNode(map)["Title"].GetWString().c_str()), u"renamed");

    const std::u16string copy = FileName("copy.bmp");
    int32_t save = map, size = 0;
    ASSERT_EQ(LoadSave(0x1 | 0x10000, &save, &copy, &size), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder / "copy.bmp"));
    EXPECT_EQ(std::u16string(DataNode(map)["Title"].GetWString().c_str()), u"renamed");

    const int32_t spectrum = NewSpectrum(16);
    const std::u16string title = DataNode(spectrum)["Title"].GetWString().c_str();
    EXPECT_EQ(Save(spectrum, "spectrum.bmp"), E_FAIL);
    EXPECT_EQ(std::u16string(DataNode(spectrum)["Title"].GetWString().c_str()), title);
}

// A value that is no number (a pixel never measured) is drawn black and the
// others keep the scale of the finite values; an infinite one makes the
// scale itself no number. Neither is converted to a byte as it stands.
TEST_F(ImageTest, ValuesThatAreNoNumberAreDrawnBlack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float odd;
        std::vector<uint8_t> pixels;
    } cases[] = {{nan, {0, 0, 170, 255, 0, 85, 170, 255}}, {inf, {0, 0, 0, 0, 0, 0, 0, 0}}};
    for (const auto& c : cases) {
        const int32_t id = Map(4, 2, 1);
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], {0, c.odd, 2, 3, 0, 1, 2, 3});
        ASSERT_EQ(Save(id, "odd.tif"), S_OK) << c.odd;
        const std::vector<uint8_t> b = Bytes(folder / "odd.tif");
        const std::vector<Ifd> pages = ReadTiff(b);
        ASSERT_EQ(pages.size(), 1u);
        const auto strip = b.begin() + pages[0].at(273).value;
        EXPECT_EQ(std::vector<uint8_t>(strip, strip + 8), c.pixels) << c.odd;
    }
}

// A picture whose file could not hold it (TIFF and BMP count its bytes in
// 32 bits) is refused before anything is drawn, and the earlier file stays:
// axes of 65,536 x 65,537 points would need more than 4 GiB of pixels.
TEST_F(ImageTest, APictureTooLargeForItsFileIsRefusedBeforeItIsDrawn) {
    const int32_t id = Map(2, 2, 1);
    std::vector<float> x(65536), y(65537);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i);
    SetFloats(DataNode(id)["Matrix"]["Axis"][1]["Values"], x);
    SetFloats(DataNode(id)["Matrix"]["Axis"][2]["Values"], y);
    for (const char* file : {"huge.tif", "huge.bmp"}) {
        std::ofstream(folder / file) << "earlier";
        EXPECT_EQ(Save(id, file), E_FAIL) << file;
        std::ifstream in(folder / file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier") << file;
    }
}

TEST_F(ImageTest, SingleSpectrumIsNoPicture) {
    const int32_t id = NewSpectrum(16);
    EXPECT_EQ(Save(id, "spectrum.tif"), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "spectrum.tif"));
}

}  // namespace
