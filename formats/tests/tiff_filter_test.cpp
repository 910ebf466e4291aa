// "FileFilter.TIFF": images, maps and image planes saved together as one
// 24-bit RGB picture, read back through the same filter and listed by
// tiffdump.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "formats/ZMBOrvelleFile/xtiff_filter.h"
#include "zmb_test_host.h"

namespace {

// The tests save pictures through the filter, load them again and compare single pixels, so writer
// and reader are checked together. The fixture is built anew for each test.
class TiffFilterTest : public ::testing::Test {
protected:
    // rows x columns on axes of 1 µm steps; values from value(r, c).
    template <class Value>
    IZMBDataMatrix* Image(int32_t rows, int32_t columns, int32_t type, Value value, bool reversed = false) {
        // value(r, c) may return an int or a double. It is passed on as a float whatever the
        // matrix type, and a byte matrix is filled through the same SetValue call.
        auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
        const int32_t sizes[2] = {rows, columns};
        m->Allocate(2, sizes, type, -1);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                const float v = static_cast<float>(value(r, c));
                // Row by row: the index of a pixel is r * columns + c.
                m->SetValue(static_cast<uint32_t>(r * columns + c), &v, ZMB_FLOAT);
            }
        std::vector<float> y(static_cast<size_t>(rows)), x(static_cast<size_t>(columns));
        // Reversed turns only the axis round, not the values: three rows get Y 2, 1, 0 while row 0
        // keeps the values of row 0.
        for (int32_t r = 0; r < rows; ++r) y[static_cast<size_t>(r)] = static_cast<float>(reversed ? rows - 1 - r : r);
        for (int32_t c = 0; c < columns; ++c) x[static_cast<size_t>(c)] = static_cast<float>(c);
        // The two escapes are the UTF-8 bytes of the micro sign. The letter m is no hex digit, so
        // it ends the second escape.
        m->SetAxis(0, y.data(), rows, "Y", "Y", "\xC2\xB5m", 0, 8);
        m->SetAxis(1, x.data(), columns, "X", "X", "\xC2\xB5m", 0, 8);
        return m;
    }
    // The saved picture read back: planes blue, green, red of rows x columns.
    struct Picture {
        // Stays all zero and without bytes when the load fails, so tests assert the size before
        // they call At.
        int32_t planes = 0, rows = 0, columns = 0;
        std::vector<uint8_t> bytes;
        // Turns the channel into its plane, as red is plane 2 and blue plane 0. In a picture of 3
        // x 4, red at row 1, column 2 is byte (2 * 3 + 1) * 4 + 2 = 30. The indexes are not
        // checked.
        uint8_t At(int channel, int32_t r, int32_t c) const {  // channel 0 red, 1 green, 2 blue
            return bytes[static_cast<size_t>(((2 - channel) * rows + r) * columns + c)];
        }
    };
    // Saves the objects as one picture and reads it with a second filter, so what comes back has
    // gone through the file and not through anything the saving filter kept.
    Picture SaveAndRead(std::vector<IZMBDataMatrix*> objects) {
        const auto file = ScratchFile("picture.tif");
        // An array of matrix pointers cannot be passed as an array of object pointers, so each
        // pointer is converted into a new list.
        std::vector<IZMBObject*> list(objects.begin(), objects.end());
        EXPECT_EQ(filter->Save(file.c_str(), list.data(), static_cast<int32_t>(list.size())), S_OK);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        auto* reader = host.Make<CZMBTiffFilter>("FileFilter.TIFF");
        EXPECT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
        Picture p;
        // Returns the empty picture instead of dereferencing a missing object; the caller's ASSERT
        // on the size then ends the test.
        if (count != 1) return p;
        auto* m = static_cast<IZMBDataMatrix*>(out[0]);
        int32_t n = 0;
        const int32_t* sizes = nullptr;
        m->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
        EXPECT_EQ(n, 3);
        // The three sizes are read next, so a matrix of any other rank must not get past this
        // point.
        if (n != 3) return p;
        p.planes = sizes[0], p.rows = sizes[1], p.columns = sizes[2];
        p.bytes.resize(static_cast<size_t>(p.planes * p.rows * p.columns));
        // Flat index i of the matrix goes to byte i, and At relies on exactly this order of
        // planes, rows and columns.
        for (size_t i = 0; i < p.bytes.size(); ++i) m->GetValue(static_cast<uint32_t>(i), &p.bytes[i], ZMB_UINT8);
        return p;
    }

    // Declared before the filter, whose initialiser calls host.Make.
    ZMBTestHost host;
    CZMBTiffFilter* filter = host.Make<CZMBTiffFilter>("FileFilter.TIFF");
};

TEST_F(TiffFilterTest, AByteImageIsGreyAndItsWidthEven) {
    // The values run from 1 to 200 and are never 0, so the black extra column cannot be mistaken
    // for part of the image.
    IZMBDataMatrix* image = Image(100, 101, ZMB_UINT8, [](int r, int c) { return (r + c) % 200 + 1; });
    const Picture p = SaveAndRead({image});
    ASSERT_EQ(p.planes, 3);
    EXPECT_EQ(p.rows, 100);
    EXPECT_EQ(p.columns, 102) << "101 columns rounded up to even";
    for (int32_t r : {0, 57, 99}) {
        for (int32_t c : {0, 33, 100}) {
            // The same formula as the source, with no scaling: a byte image keeps its values. At
            // row 99, column 100 that is 199 % 200 + 1 = 200.
            const uint8_t v = static_cast<uint8_t>((r + c) % 200 + 1);
            for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(p.At(channel, r, c), v) << r << "," << c;
        }
        for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(p.At(channel, r, 101), 0) << "the extra column";
    }
    // An outside reader sees a plain RGB picture with its resolution.
    const std::string command = "tiffdump '" + ScratchFile("picture.tif").string() + "' 2>&1";
    std::string listing;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) listing += line;
        ::pclose(pipe);
    }
    // On a machine without tiffdump the shell says "not found" or the listing is empty; these
    // checks are then skipped and the pixel checks above still count.
    if (listing.find("not found") == std::string::npos && !listing.empty()) {
        EXPECT_NE(listing.find("Photometric (262) SHORT (3) 1<2>"), std::string::npos) << listing;
        EXPECT_NE(listing.find("SamplesPerPixel (277) SHORT (3) 1<3>"), std::string::npos) << listing;
        EXPECT_NE(listing.find("BitsPerSample (258) SHORT (3) 3<8 8 8>"), std::string::npos) << listing;
        // The image has steps of 1 µm, which is 25400 pixels per inch. Rounding the width up to
        // 102 packs the pixels about 1 % closer, hence the slightly higher figure.
        EXPECT_NE(listing.find("XResolution (282) RATIONAL (5) 1<25654.5>"), std::string::npos) << listing;
    }
}

TEST_F(TiffFilterTest, ThreeMapsAreRedGreenAndBlueOverTheirCommonRange) {
    // Together the three maps span 0 to 1000: the lowest value comes from the first and the third,
    // the highest from the second.
    IZMBDataMatrix* a = Image(4, 6, ZMB_FLOAT, [](int, int c) { return 100.0 * c; });    // 0 .. 500
    IZMBDataMatrix* b = Image(4, 6, ZMB_FLOAT, [](int, int) { return 1000.0; });        // the top
    IZMBDataMatrix* c = Image(4, 6, ZMB_FLOAT, [](int r, int) { return 250.0 * r; });   // 0 .. 750
    const Picture p = SaveAndRead({a, b, c});
    ASSERT_EQ(p.rows, 4);
    ASSERT_EQ(p.columns, 6);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t col = 0; col < 6; ++col) {
            // Fractions are cut, not rounded. Column 1 is 100 * 255 / 1000 = 25.5 and is stored as
            // 25.
            EXPECT_EQ(p.At(0, r, col), static_cast<int>(std::trunc(100.0 * col * 255 / 1000)));
            // On its own a constant map comes out black. Here it is 255, because it is scaled over
            // the range of all three.
            EXPECT_EQ(p.At(1, r, col), 255);
            EXPECT_EQ(p.At(2, r, col), static_cast<int>(std::trunc(250.0 * r * 255 / 1000)));
        }
}

// A pixel that holds no number is black; the others keep their scale.
TEST_F(TiffFilterTest, APixelOfNoNumberIsBlack) {
    // Only one pixel is NaN. The remaining values run from 0 to 300 along the columns.
    IZMBDataMatrix* map = Image(2, 4, ZMB_FLOAT, [](int r, int c) {
        return r == 0 && c == 1 ? std::nan("") : 100.0 * c;
    });
    const Picture p = SaveAndRead({map});
    ASSERT_EQ(p.rows, 2);
    ASSERT_EQ(p.columns, 4);
    EXPECT_EQ(p.At(0, 0, 1), 0);
    // 100 * 255 / 300 = 85, in the same column as the NaN but one row down. This holds only if the
    // NaN is left out when the range is found.
    EXPECT_EQ(p.At(0, 1, 1), 85);
    EXPECT_EQ(p.At(0, 0, 3), 255);
}

// A colour picture (planes blue, green, red, as a TIFF is read) keeps its
// colours: each plane goes to its own channel, not to a grey of the three.
TEST_F(TiffFilterTest, AColourPictureKeepsItsThreeChannels) {
    auto* cube = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    // The planes come first, then rows and columns, the same order in which a saved picture is
    // read back.
    const int32_t rows = 3, columns = 4, sizes[3] = {3, rows, columns};
    cube->Allocate(3, sizes, ZMB_UINT8, -1);
    // Plane 0 blue, 1 green, 2 red; each channel its own pattern.
    const auto value = [](int plane, int r, int c) { return 10 + 70 * plane + 5 * r + c; };
    for (int plane = 0; plane < 3; ++plane)
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                const float v = static_cast<float>(value(plane, r, c));
                cube->SetValue(static_cast<uint32_t>((plane * rows + r) * columns + c), &v, ZMB_FLOAT);
            }
    std::vector<float> y{0, 1, 2}, x{0, 1, 2, 3};
    // Dimension 0 counts the planes, so Y and X sit on dimensions 1 and 2.
    cube->SetAxis(1, y.data(), rows, "Y", "Y", "\xC2\xB5m", 0, 8);
    cube->SetAxis(2, x.data(), columns, "X", "X", "\xC2\xB5m", 0, 8);
    const Picture p = SaveAndRead({cube});
    ASSERT_EQ(p.rows, rows);
    ASSERT_EQ(p.columns, columns);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // The bytes come back unscaled, and red is taken from plane 2, the last of the cube.
            EXPECT_EQ(p.At(0, r, c), value(2, r, c)) << "red " << r << "," << c;
            EXPECT_EQ(p.At(1, r, c), value(1, r, c)) << "green " << r << "," << c;
            EXPECT_EQ(p.At(2, r, c), value(0, r, c)) << "blue " << r << "," << c;
        }
}

TEST_F(TiffFilterTest, AReversedYAxisIsWrittenBottomRowFirst) {
    // The rows hold 10, 20, 30 on a Y axis that falls 2, 1, 0.
    IZMBDataMatrix* image = Image(3, 4, ZMB_UINT8, [](int r, int) { return 10 * (r + 1); }, true);
    const Picture p = SaveAndRead({image});
    ASSERT_EQ(p.rows, 3);
    // The row of the smallest Y is written first, so the picture reads 30, 20, 10 from the top: at
    // r = 0, 10 * (3 - 0) = 30.
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(p.At(0, r, 0), 10 * (3 - r)) << r;
}

TEST_F(TiffFilterTest, OneValueEverywhereGivesBlack) {
    // Highest and lowest value are both 42, which leaves a range of zero to divide by; the
    // expected answer is black rather than an undefined number.
    IZMBDataMatrix* map = Image(3, 4, ZMB_FLOAT, [](int, int) { return 42.0; });
    const Picture p = SaveAndRead({map});
    // Checks that there are 36 bytes before the loop, which would otherwise pass over an empty
    // picture without testing anything.
    ASSERT_EQ(p.bytes.size(), 3u * 3 * 4);
    for (uint8_t v : p.bytes) EXPECT_EQ(v, 0);
}

TEST_F(TiffFilterTest, AnObjectOfFourDimensionsFailsAndWritesNothing) {
    auto* cube = host.Make<IZMBDataMatrix>("DataMatrix", "Cube");
    const int32_t sizes[4] = {2, 2, 3, 4};
    cube->Allocate(4, sizes, ZMB_FLOAT, -1);
    const auto file = ScratchFile("cube.tif");
    IZMBObject* objects[] = {cube};
    // Calls the writer directly, so the refusal is shown to come from there and not only from what
    // Save might check beforehand.
    EXPECT_EQ(filter->WriteTiff(file.c_str(), false, objects, 1), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(file));
    const char* save = nullptr;
    // With four dimensions asked for, the save string must stay at the null it was set to.
    filter->GetStrings(nullptr, &save, nullptr, objects, 1, 4, 4);
    EXPECT_EQ(save, nullptr) << "no save filter for four dimensions";
    // The object passed is still the four-dimensional cube. Only the two dimension numbers have
    // changed, so it is they that decide whether a save filter is offered.
    filter->GetStrings(nullptr, &save, nullptr, objects, 1, 2, 2);
    EXPECT_STREQ(save, "Image TIFF (*.tif)|*.tif");
}


// A host that runs out of memory while the picture is composed: the save
// fails and the exception stays inside the filter.
TEST_F(TiffFilterTest, ASaveThatThrowsFailsWithoutLettingTheExceptionOut) {
    // Fails in one place only, so that making the objects and the filter still works and the
    // exception comes up in the middle of the save.
    class ExhaustedHost final : public ZMBTestHost {
    public:
        HRESULT GetObjectInfo(IZMBObject* object, int32_t* identifier, const char** className,
                              const char** instanceName, IZMBObject** parent, const char** description,
                              const char** fileName, const char** creatorClass) override {
            // Only a request for the description throws; other lookups go on to the normal host.
            if (description) throw std::bad_alloc();
            return ZMBTestHost::GetObjectInfo(object, identifier, className, instanceName, parent,
                                              description, fileName, creatorClass);
        }
    } exhausted;
    auto* image = exhausted.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[2] = {3, 4};
    image->Allocate(2, sizes, ZMB_UINT8, -1);
    auto* saver = exhausted.Make<CZMBTiffFilter>("FileFilter.TIFF");
    const auto file = ScratchFile("exhausted.tif");
    IZMBObject* objects[] = {image};
    // Starts as S_OK so that a save which throws, and therefore never assigns it, also fails the
    // E_FAIL check below.
    HRESULT saved = S_OK;
    EXPECT_NO_THROW(saved = saver->Save(file.c_str(), objects, 1));
    EXPECT_EQ(saved, E_FAIL);
    // A failed save must not leave a started picture behind.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A host that keeps the errors a filter reports, as "text|argument".
class ReportingHost final : public ZMBTestHost {
public:
    // Either text may be null, and building a std::string from null is undefined, so null counts
    // as empty. S_OK tells the filter that the report was taken.
    HRESULT ReportError(IZMBObject*, int32_t, const char* text, const char* argument, int32_t,
                        int32_t) override {
        reported += std::string(text ? text : "") + "|" + (argument ? argument : "");
        return S_OK;
    }
    // Reports are appended one after another, so a test searches for a word in it instead of
    // comparing the whole string.
    std::string reported;
};

// Two images whose steps differ a hundred-thousand-fold ask for a picture
// of more bytes than a TIFF's 32-bit offsets reach: the save is refused and
// told, before any of it is composed.
TEST_F(TiffFilterTest, APictureBeyondTheReachOfTiffOffsetsIsRefused) {
    ReportingHost reporting;
    // Makes a 2 x 2 image whose single step along each axis is `side` long, so the pixel pitch and
    // the extent are the same number.
    const auto square = [&](float side) {
        auto* m = reporting.Make<IZMBDataMatrix>("DataMatrix", "Image");
        const int32_t sizes[2] = {2, 2};
        m->Allocate(2, sizes, ZMB_UINT8, -1);
        const float axis[2] = {0, side};
        m->SetAxis(0, axis, 2, "Y", "Y", "\xC2\xB5m", 0, 8);
        m->SetAxis(1, axis, 2, "X", "X", "\xC2\xB5m", 0, 8);
        return m;
    };
    auto* saver = reporting.Make<CZMBTiffFilter>("FileFilter.TIFF");
    const auto file = ScratchFile("huge.tif");
    // Covering 50 µm at a pitch of 0.001 µm takes about 50,000 pixels a side. At three bytes each
    // that is some 7.5 billion bytes, while 32-bit offsets end at 4,294,967,296.
    IZMBObject* objects[] = {square(0.001f), square(50.0f)};
    EXPECT_EQ(saver->Save(file.c_str(), objects, 2), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The user has to be told why, so the reported text is checked and not just the return value.
    EXPECT_NE(reporting.reported.find("too large"), std::string::npos) << reporting.reported;
}

// Axis limits that are no numbers (a damaged axis, infinite ends) give no
// picture size: the save is refused and told instead of writing a picture
// of no pixels or of a size past the float's reach.
TEST_F(TiffFilterTest, AxisLimitsOfNoNumberRefuseTheSave) {
    const float nan = std::nanf(""), inf = INFINITY;
    // The first and last value of each axis; the values in between are filled in below.
    struct Case {
        const char* what;
        float y0, y1, x0, x1;
    };
    for (const Case& c : {Case{"x of no number", 0, 2, nan, nan}, Case{"y of no number", nan, nan, 0, 3},
                          Case{"infinite x", 0, 2, -inf, inf}}) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so the message found at the end belongs to this save and not
        // to an earlier one.
        ReportingHost reporting;
        auto* m = reporting.Make<IZMBDataMatrix>("DataMatrix", "Image");
        const int32_t sizes[2] = {3, 4};
        m->Allocate(2, sizes, ZMB_UINT8, -1);
        // The middle Y is the mean, so one NaN end makes it NaN as well. X repeats its ends
        // instead, because the mean of -inf and inf would be NaN and the case would no longer be
        // purely infinite.
        const float y[3] = {c.y0, (c.y0 + c.y1) / 2, c.y1}, x[4] = {c.x0, c.x0, c.x1, c.x1};
        m->SetAxis(0, y, 3, "Y", "Y", "\xC2\xB5m", 0, 8);
        m->SetAxis(1, x, 4, "X", "X", "\xC2\xB5m", 0, 8);
        auto* saver = reporting.Make<CZMBTiffFilter>("FileFilter.TIFF");
        const auto file = ScratchFile("damaged.tif");
        // Clears a file left by an earlier run, which would make the check below fail although
        // this save wrote nothing.
        std::filesystem::remove(file);
        IZMBObject* objects[] = {m};
        EXPECT_EQ(saver->Save(file.c_str(), objects, 1), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_NE(reporting.reported.find("axis"), std::string::npos) << reporting.reported;
    }
}

// A grey picture of one sample per pixel opens as rows x columns: axis 0
// "Y" and axis 1 "X" in micrometres placed by the resolution and position
// tags, the value axis named by the codes it does not carry ("Time", "Sec").
TEST_F(TiffFilterTest, AGreyPictureOpensAsRowsByColumnsPlacedByItsResolution) {
    // The file is built by hand because the filter itself saves three samples per pixel. "II"
    // stands for little-endian, 42 marks a TIFF, and the directory starts at byte 8, right after
    // these eight bytes.
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Low byte first, as the "II" at the start promises, whatever the byte order of the machine.
    const auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Writes one directory entry of 12 bytes: tag, type, a count of one, and a four-byte field.
    // That field holds the value itself or, for a rational, the place where it is stored.
    const auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        // Type 3 is a 16-bit value. It fills the first half of the field and zeros pad the rest,
        // so that the next entry starts in the right place.
        if (type == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    // Positions are worked out in advance, as the entries refer to data that follows them: 8 + 2 +
    // 13 * 12 + 4 = 170 for the pixels, and 176 for the rationals after the six pixel bytes.
    // `entries` has to match the number of entry calls below.
    const uint32_t entries = 13, pixelsAt = 8 + 2 + entries * 12 + 4, rationalsAt = pixelsAt + 6;
    u16(entries);
    // Tags are written in rising order, as TIFF requires. No resolution unit is among them, so the
    // default, the inch, applies.
    entry(256, 3, 3);
    entry(257, 3, 2);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    // The six pixels are one strip, so its place, its two rows and its length of 6 have to agree
    // with the bytes appended below.
    entry(273, 4, pixelsAt);
    entry(277, 3, 1);
    entry(278, 3, 2);
    entry(279, 4, 6);
    entry(282, 5, rationalsAt);       // 12700 pixels per inch: 2 µm a column
    entry(283, 5, rationalsAt + 8);   // 25400: 1 µm a row
    entry(286, 5, rationalsAt + 16);  // X from 10 µm
    entry(287, 5, rationalsAt + 24);  // Y from 0
    // No further directory follows. These four bytes are the + 4 in pixelsAt.
    u32(0);
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) b.push_back(v);
    // Four pairs of numerator and denominator, in the order the entries point to them. 25400 µm
    // divided by 12700 pixels is 2 µm a column, and 10 / 25400 of an inch is 10 µm.
    for (uint32_t v : {12700u, 1u, 25400u, 1u, 10u, 25400u, 0u, 1u}) u32(v);
    const auto file = ScratchFile("grey.tif");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));

    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
    ASSERT_EQ(count, 1);
    auto* m = static_cast<IZMBDataMatrix*>(out[0]);
    int32_t n = 0, type = -1;
    const int32_t* sizes = nullptr;
    m->GetShape(&n, &sizes, &type, nullptr, nullptr);
    ASSERT_EQ(n, 2);
    // The width stays at the odd 3. Rounding up to an even width belongs to saving, not to
    // loading.
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(type == ZMB_UINT8 || type == ZMB_INT8) << type;
    uint8_t last = 0;
    // Index 5 is row 1, column 2, the last of the pixels 1 to 6.
    m->GetValue(5, &last, ZMB_UINT8);
    EXPECT_EQ(last, 6);
    // The ends are the positions of the first and last pixel: X starts at 10 and two steps of 2 µm
    // lead to 14, Y goes one step from 0 to 1.
    const struct {
        int32_t dim;
        const char *shortName, *unit;
        float first, last;
    } axes[] = {{0, "Y", "\xC2\xB5m", 0, 1}, {1, "X", "\xC2\xB5m", 10, 14}};
    for (const auto& a : axes) {
        SCOPED_TRACE(a.dim);
        const char *shortName = nullptr, *unit = nullptr;
        m->GetAxis(a.dim, nullptr, nullptr, nullptr, &shortName, &unit, 0, nullptr);
        EXPECT_STREQ(shortName, a.shortName);
        EXPECT_STREQ(unit, a.unit);
        // Start values that no axis here has, so limits that were not filled in are noticed.
        float first = -1, end = -1;
        m->GetLimits(a.dim, &first, &end, 0, 8);
        EXPECT_NEAR(first, a.first, 1e-3);
        EXPECT_NEAR(end, a.last, 1e-3);
    }
    const char *valueName = nullptr, *valueUnit = nullptr;
    // The matrix has dimensions 0 and 1, so index 2, one past them, asks for the axis of the
    // values.
    m->GetAxis(2, nullptr, nullptr, nullptr, &valueName, &valueUnit, 0, nullptr);
    EXPECT_STREQ(valueName, "Time");
    EXPECT_STREQ(valueUnit, "Sec");
}

// The saved picture carries its spatial scale: read back, the columns span
// the objects' X range from their smallest X, the rows their Y range.
TEST_F(TiffFilterTest, TheSavedScaleAndPositionComeBackAsTheAxes) {
    auto* image = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[2] = {5, 11};
    image->Allocate(2, sizes, ZMB_UINT8, -1);
    std::vector<float> y, x;
    // Y starts below zero and has a different step from X, so a lost sign or swapped axes would
    // show in the limits.
    for (int32_t r = 0; r < 5; ++r) y.push_back(-20.0f + 5.0f * static_cast<float>(r));  // -20 .. 0
    for (int32_t c = 0; c < 11; ++c) x.push_back(100.0f + 2.0f * static_cast<float>(c));  // 100 .. 120
    image->SetAxis(0, y.data(), 5, "Y", "Y", "\xC2\xB5m", 0, 8);
    image->SetAxis(1, x.data(), 11, "X", "X", "\xC2\xB5m", 0, 8);
    const auto file = ScratchFile("scaled.tif");
    IZMBObject* objects[] = {image};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    // A new filter reads the file, so the axes can only come from what was stored in it.
    auto* reader = host.Make<CZMBTiffFilter>("FileFilter.TIFF");
    ASSERT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
    ASSERT_EQ(count, 1);
    auto* m = static_cast<IZMBDataMatrix*>(out[0]);
    int32_t n = 0;
    const int32_t* back = nullptr;
    m->GetShape(&n, &back, nullptr, nullptr, nullptr);
    ASSERT_EQ(n, 3);
    // Three planes, five rows, and eleven columns rounded up to twelve.
    EXPECT_EQ(std::vector<int32_t>(back, back + n), (std::vector<int32_t>{3, 5, 12}));
    float first = 0, last = 0;
    // Dimension 0 counts the colour planes, so Y is dimension 1 and X is dimension 2.
    m->GetLimits(1, &first, &last, 0, 8);
    EXPECT_NEAR(first, -20, 1e-3);
    EXPECT_NEAR(last, 0, 1e-3);
    m->GetLimits(2, &first, &last, 0, 8);
    EXPECT_NEAR(first, 100, 1e-3);
    // The twelve columns still end at 120, so the pitch is 20 / 11, about 1.82 µm, rather than the
    // 2 µm of the source.
    EXPECT_NEAR(last, 120, 1e-3);
}

}  // namespace
