// The previous version's TIFF spectrum and video files, and plain TIFF pictures.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "formats/ZMBOrvelleFile/xtiff_filter.h"
#include "zmb_test_host.h"

namespace {

// Fixture that gives the tests a way to build a spectrum, save it with the shared `filter` and
// read it back through `Load`, which uses a filter of its own. What a test compares therefore
// comes from the file and not from anything the saving filter may still hold.
class XTiffTest : public ::testing::Test {
protected:
    // Builds a one-dimensional float matrix with known coordinates, which later tests use as
    // expected numbers. A linear spectrum of 16 points runs from 100 to 100 + 2 * 15 = 130. With
    // `linear` false a quadratic term bends the axis, so it cannot be described by its two ends:
    // of 1024 points the last lies at 100 + 2046 + 1046.529 = 3192.529.
    IZMBDataMatrix* Spectrum(int32_t points, bool linear) {
        auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
        m->Allocate(1, &points, ZMB_FLOAT, -1);
        std::vector<float> x(static_cast<size_t>(points));
        for (int32_t i = 0; i < points; ++i) {
            // The sine keeps the values between 700 and 1300, so a long spectrum has a value range
            // of about 600. That range fixes the size of a quantisation step in the comparison
            // after a save.
            const float v = 1000.0f + 300.0f * std::sin(i * 0.05f);
            m->SetValue(static_cast<uint32_t>(i), &v, ZMB_FLOAT);
            x[i] = linear ? 100.0f + 2.0f * i : 100.0f + 2.0f * i + 0.001f * i * i;
        }
        // Axis 0 is the data axis. The index equal to the number of dimensions, here 1, addresses
        // the axis of the values, as in the `GetLimits(1, ...)` calls below.
        m->SetAxis(0, x.data(), points, "Raman shift", "Spectr", "1/cm", 0, 8);
        return m;
    }
    // Loads a file with a fresh filter, checks the result code against `expected` and returns the
    // objects in the order the reader gives them. Each object is cast to a matrix without a check,
    // so the helper suits files that hold nothing else.
    std::vector<IZMBDataMatrix*> Load(const std::filesystem::path& file, HRESULT expected = S_OK) {
        IZMBObject** out = nullptr;
        // A count of 0 beforehand keeps the loop below from touching `out` when a refused load
        // leaves both alone; the caller then gets an empty vector.
        int32_t count = 0, reserved = 0;
        auto* reader = host.Make<CZMBXTiffFilter>("FileFilter.XTIFF");
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot stand
        // in a function that returns one. After a wrong result the test goes on, so callers check
        // the number of objects themselves.
        EXPECT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), expected);
        std::vector<IZMBDataMatrix*> objects;
        for (int32_t i = 0; i < count; ++i) objects.push_back(static_cast<IZMBDataMatrix*>(out[i]));
        return objects;
    }
    // `host` has to stay declared before `filter`: members are initialised in declaration order,
    // and the initialiser of `filter` calls `host.Make`.
    ZMBTestHost host;
    CZMBXTiffFilter* filter = host.Make<CZMBXTiffFilter>("FileFilter.XTIFF");
};

TEST_F(XTiffTest, SpectraComeBackWithinTheQuantisationAndKeepTheirAxes) {
    struct Case {
        int32_t points;
        bool linear;
        // The largest error allowed in an axis coordinate. The 0 of the seven-point case asks for
        // the exact float back, although that axis is curved too.
        double xTolerance;
    };
    for (const Case& c : {Case{1024, false, 0.05}, Case{1024, true, 1e-3}, Case{7, false, 0}}) {
        SCOPED_TRACE(c.points);
        IZMBDataMatrix* m = Spectrum(c.points, c.linear);
        IZMBObject* acq = nullptr;
        host.GetObject("Table", "Acq", &acq, m, nullptr);
        // The number and its unit go into two cells here but are expected back as one text, "532
        // nm", in the Value cell.
        ZMBSetCellText(static_cast<IZMBTable*>(acq), "Laser", "Value", "532");
        ZMBSetCellText(static_cast<IZMBTable*>(acq), "Laser", "Unit", "nm");
        const auto file = ScratchFile("spectrum.tsf");
        IZMBObject* objects[] = {m};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        const auto back = Load(file);
        ASSERT_EQ(back.size(), 1u);
        float lo = 0, hi = 0;
        m->GetLimits(1, &lo, &hi, 0, 8);
        // The allowed error is one part in 32768 of the value range. A range of 600 gives a step
        // of about 0.018, so a sample of 1000 may come back as 1000.018 but not as 1000.1.
        const double step = (hi - lo) / 32768.0;
        for (int32_t i = 0; i < c.points; ++i) {
            float a = 0, b = 0, xa = 0, xb = 0;
            m->GetValue(static_cast<uint32_t>(i), &a, ZMB_FLOAT);
            back[0]->GetValue(static_cast<uint32_t>(i), &b, ZMB_FLOAT);
            ASSERT_NEAR(a, b, step) << i;
            m->GetAxisValue(0, i, &xa, 0, 8);
            back[0]->GetAxisValue(0, i, &xb, 0, 8);
            ASSERT_NEAR(xa, xb, c.xTolerance) << i;
        }
        const char *name = nullptr, *shortName = nullptr, *unit = nullptr;
        back[0]->GetAxis(0, nullptr, nullptr, &name, &shortName, &unit, 0, nullptr);
        EXPECT_STREQ(name, "Raman shift");
        EXPECT_STREQ(shortName, "Spectr");
        EXPECT_STREQ(unit, "1/cm");
        const float* explicitValues = nullptr;
        back[0]->GetAxis(0, &explicitValues, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        // A linear axis must come back without a coordinate array, described by its limits alone,
        // while a curved one must bring its array. This holds for the curved axis of seven points
        // as well as for the one of 1024.
        EXPECT_EQ(explicitValues == nullptr, c.linear);
        IZMBTable* table = ZMBTableOf(&host, back[0], "Acq", false);
        EXPECT_EQ(ZMBCellText(table, "Laser", "Value"), "532 nm");
    }
    // tiffdump, written from the TIFF layout alone, lists the private tags.
    const auto file = ScratchFile("spectrum.tsf");
    // Error output is merged into the text, so a failed expectation below prints what the tool
    // complained about as well.
    const std::string command = "tiffdump '" + file.string() + "' 2>&1";
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        std::string text;
        char buffer[4096];
        while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
        // The check depends on the tool being there. Without it the shell ends with a non-zero
        // status, and the tags go unchecked instead of failing the test.
        if (pclose(pipe) == 0) {
            // Each tag is looked for at the start of a line and followed by its hexadecimal form,
            // so the same digits inside an offset or a value do not count as a match.
            for (const char* tag : {"50000", "50004", "50009", "50014", "50021"})
                EXPECT_NE(text.find(std::string("\n") + tag + " (0x"), std::string::npos) << tag << text;
        }
    }
}

// Saves a three-dimensional map and a spectrum in one call and expects them back in that order,
// told apart by their number of dimensions.
TEST_F(XTiffTest, SeveralDirectoriesGiveOneObjectEachInFileOrder) {
    auto* map = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {4, 5, 32};
    map->Allocate(3, sizes, ZMB_FLOAT, -1);
    // 4 * 5 * 32 = 640 values, counted through in one flat index whatever the shape. They repeat
    // from 0 to 96, so the value range is 96.
    for (uint32_t i = 0; i < 640; ++i) {
        const float v = static_cast<float>(i % 97);
        map->SetValue(i, &v, ZMB_FLOAT);
    }
    IZMBDataMatrix* spectrum = Spectrum(64, true);
    const auto file = ScratchFile("two.tvf");
    IZMBObject* objects[] = {map, spectrum};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 2), S_OK);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 2u);
    int32_t n = 0;
    const int32_t* got = nullptr;
    back[0]->GetShape(&n, &got, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(got, got + n), std::vector<int32_t>({4, 5, 32}));
    float v = 0;
    back[0]->GetValue(639, &v, ZMB_FLOAT);
    // The last value is 639 - 6 * 97 = 57. The tolerance is again one step of the range, 96 /
    // 32768 or about 0.003.
    EXPECT_NEAR(v, 639 % 97, 96.0 / 32768);
    back[1]->GetShape(&n, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 1);
}

TEST_F(XTiffTest, ABytePictureKeepsItsColourYAndXAxesAndAModelFindsItsParent) {
    // A colour picture as three planes of bytes, then a spectrum that the
    // file marks as a model of the picture (data kind 7).
    auto* picture = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[] = {3, 4, 6};
    picture->Allocate(3, sizes, ZMB_UINT8, -1);
    // 3 * 4 * 6 = 72 bytes; the largest is 71 * 3 = 213, so no value wraps around.
    for (uint32_t i = 0; i < 72; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 3);
        picture->SetValue(i, &v, ZMB_UINT8);
    }
    picture->SetAxis(0, nullptr, 0, "", "Color", "", 0, 8);
    picture->SetAxis(1, nullptr, 0, "", "Y", "\xC2\xB5m", 0, 8);
    picture->SetAxis(2, nullptr, 0, "", "X", "\xC2\xB5m", 0, 8);
    IZMBDataMatrix* spectrum = Spectrum(64, true);
    const auto file = ScratchFile("picture.tvf");
    // The spectrum is listed twice so that the file gets two directories that can become models,
    // which the colour check at the end needs.
    IZMBObject* objects[] = {picture, spectrum, spectrum};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 3), S_OK);

    // Mark the second and third directories' data kind as a model.
    std::vector<uint8_t> b;
    {
        std::ifstream in(file, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Little-endian readers over the file's bytes. `u16` returns an unsigned 32-bit number, so
    // `u32` can shift the upper half by 16 without running into a sign bit.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t ifd = u32(4);
    // Walks the chain of directories: a 2-byte entry count, entries of 12 bytes each, then the
    // 4-byte offset of the next directory, 0 after the last. With 10 entries the link lies at ifd
    // + 2 + 120.
    for (int page = 0; ifd != 0; ++page) {
        const uint32_t entries = u16(ifd);
        // Page 0 is the picture and keeps its kind; it has to remain an ordinary image for the
        // models to find a parent. An entry's value field begins 8 bytes into it, and in a
        // little-endian file its first byte is the low one, so writing 7 there sets the kind.
        for (uint32_t e = 0; e < entries && page > 0; ++e)
            if (u16(ifd + 2 + 12 * e) == 50003) b[ifd + 2 + 12 * e + 8] = 7;
        ifd = u32(ifd + 2 + 12 * entries);
    }
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the load that follows. The other tests that write files this way depend on the
    // same thing.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));

    const auto back = Load(file);
    ASSERT_EQ(back.size(), 3u);
    const char* names[3] = {};
    for (int32_t d = 0; d < 3; ++d) {
        const char* unit = nullptr;
        back[0]->GetAxis(d, nullptr, nullptr, nullptr, &names[d], &unit, 0, nullptr);
        EXPECT_STREQ(unit, d == 0 ? "" : "\xC2\xB5m") << d;
    }
    EXPECT_STREQ(names[0], "Color");
    EXPECT_STREQ(names[1], "Y");
    EXPECT_STREQ(names[2], "X");
    uint8_t v = 0;
    back[0]->GetValue(71, &v, ZMB_UINT8);
    EXPECT_EQ(v, 213);
    // Both models must hang under the picture, not one under the other, and their colours follow
    // their order: 0x0000FF for the first, 0x00FF00 for the second.
    for (int i : {1, 2}) {
        const char* type = nullptr;
        IZMBObject* parent = nullptr;
        host.GetObjectInfo(back[static_cast<size_t>(i)], nullptr, nullptr, &type, &parent, nullptr, nullptr, nullptr);
        EXPECT_STREQ(type, "Model") << i;
        EXPECT_EQ(parent, back[0]) << i;
        int32_t colour = 0;
        back[static_cast<size_t>(i)]->GetShape(nullptr, nullptr, nullptr, nullptr, &colour);
        EXPECT_EQ(colour, i == 1 ? 0x0000FF : 0x00FF00) << i;
    }
}

// Writes a small TIFF by hand, without any of the private tags, and expects the interleaved pixels
// to be taken apart into planes. The second half moves the directory out of the file and expects a
// refusal.
TEST_F(XTiffTest, PlainRgbTiffOpensAsThreePlanes) {
    // A 2 x 1 RGB picture, uncompressed, big-endian: red pixel, blue pixel.
    std::vector<uint8_t> b = {'M', 'M', 0, 42, 0, 0, 0, 8};
    auto u16 = [&](uint16_t v) { b.push_back(static_cast<uint8_t>(v >> 8)); b.push_back(static_cast<uint8_t>(v)); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v >> 16)); u16(static_cast<uint16_t>(v)); };
    // Appends one 12-byte directory entry. A value shorter than the 4-byte field is left-justified
    // in TIFF, so in big-endian order a single 16-bit number takes the first two bytes and zeros
    // fill the rest: a width of 2 becomes 00 02 00 00, not 00 00 00 02.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(static_cast<uint16_t>(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    // The pixels come straight after the directory: 8 bytes of header, 2 of entry count, 6 entries
    // of 12 bytes and 4 of link make 86. An entry added below has to be counted here and in
    // `u16(6)`, or the strip offset points to the wrong bytes.
    const uint32_t pixelsAt = 8 + 2 + 6 * 12 + 4;
    u16(6);
    entry(256, 3, 1, 2);
    entry(257, 3, 1, 1);
    entry(259, 3, 1, 1);
    entry(273, 4, 1, pixelsAt);
    entry(277, 3, 1, 3);
    entry(284, 3, 1, 1);
    u32(0);
    // Red, green and blue of the first pixel, then of the second, as planar configuration 1 (tag
    // 284) lays them out.
    for (uint8_t v : {255, 0, 0, 0, 0, 255}) b.push_back(v);
    const auto file = ScratchFile("rgb.tif");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    back[0]->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), std::vector<int32_t>({3, 1, 2}));
    // plane 0 blue, plane 2 red
    uint8_t blueOfSecond = 0, redOfFirst = 0;
    // The shape is {3, 1, 2}, so a flat index is plane * 2 + x. Index 1 is plane 0 at the second
    // pixel, index 4 is plane 2 at the first.
    back[0]->GetValue(1, &blueOfSecond, ZMB_UINT8);
    back[0]->GetValue(4, &redOfFirst, ZMB_UINT8);
    EXPECT_EQ(blueOfSecond, 255);
    EXPECT_EQ(redOfFirst, 255);
    // The samples of a pixel end the axes at the last data axis: the values
    // keep their own name, not the time of the picture's missing codes.
    const char *valueName = nullptr, *valueUnit = nullptr;
    // Three data axes make index 3 the axis of the values.
    back[0]->GetAxis(3, nullptr, nullptr, nullptr, &valueName, &valueUnit, 0, nullptr);
    EXPECT_STRNE(valueName, "Time");
    EXPECT_STRNE(valueUnit, "Sec");

    // A directory past the end of the file is refused.
    b[7] = 200;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
    EXPECT_TRUE(Load(file, E_FAIL).empty());
}

// Loads 2000 damaged copies of one good file. The result of a load is not looked at, since a small
// change may still leave a readable file; the test passes when all of the loads return. The damage
// follows from `i` alone, so a failing round can be repeated.
TEST_F(XTiffTest, CutsAndFlipsNeverCrash) {
    IZMBDataMatrix* m = Spectrum(300, false);
    const auto file = ScratchFile("good.tsf");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), {});
    const auto damaged = ScratchFile("damaged.tsf");
    for (size_t i = 0; i < 2000; ++i) {
        std::vector<uint8_t> b = good;
        // Odd rounds cut the file to a length spread over its whole size, from nothing up to one
        // byte less than all. Even rounds flip one bit: round 2 changes bit 2 of byte 15838 modulo
        // the size.
        if (i % 2)
            b.resize((i * 131) % b.size());
        else
            b[(i * 7919) % b.size()] ^= static_cast<uint8_t>(1u << (i % 8));
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        // The row count is taken before the load, because `TrimObjects` gets it afterwards to take
        // the host back to that state. Without this the objects of up to 2000 loads would pile up
        // in the host.
        const size_t rows = host.RowCount();
        filter->Load(damaged.c_str(), &reserved, &out, &count);
        host.TrimObjects(rows);
    }
}

// Axis limits of no number give no resolution or position: the rationals
// are written as 0 (a conversion of NaN to an integer is undefined), and
// the axis reads back as a linear one from 0.
TEST_F(XTiffTest, AxisLimitsOfNoNumberAreWrittenAsAZeroResolutionAndPosition) {
    auto* map = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {4, 5};
    map->Allocate(2, sizes, ZMB_FLOAT, -1);
    const float none = NAN;
    // Axis 1 is the last dimension of the map, the one that the X resolution (282) and X position
    // (286) checked below describe.
    map->SetLimits(1, &none, &none, 0, 8);
    const auto file = ScratchFile("nan.tvf");
    IZMBObject* objects[] = {map};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    const size_t ifd = u32(4);
    const uint32_t entries = b[ifd] | b[ifd + 1] << 8;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = ifd + 2 + 12 * e;
        const uint32_t tag = b[at] | b[at + 1] << 8;
        if (tag != 282 && tag != 286) continue;
        SCOPED_TRACE(tag);
        // A rational takes 8 bytes and does not fit the 4-byte value field, so the field holds an
        // offset to the numerator, with the denominator 4 bytes behind it.
        const uint32_t value = u32(at + 8);
        EXPECT_EQ(u32(value), 0u);
        // The denominator stays at 2^30 even when the numerator is 0, so the stored fraction is a
        // proper zero and not 0 / 0.
        EXPECT_EQ(u32(value + 4), 1u << 30);
    }
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    float first = -1, last = -1;
    back[0]->GetLimits(1, &first, &last, 0, 8);
    EXPECT_EQ(first, 0.0f);
    // Five samples from 0 with a step of 1 end at 4.
    EXPECT_EQ(last, 4.0f);
}

// Appending needs a little-endian file whose last directory link is 0; any
// other file is refused and stays as it was.
TEST_F(XTiffTest, AppendingToAFileThatIsNotOursFailsAndLeavesItAlone) {
    IZMBDataMatrix* m = Spectrum(16, true);
    IZMBObject* objects[] = {m, m};
    const auto file = ScratchFile("append.tsf");
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    std::vector<uint8_t> good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Reads the file again on each call, so the comparison sees what is on disk after the refused
    // append and not a buffer in memory.
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // Gives the position of the first directory's link to the next one. The file was saved with a
    // single object, so this is also the last link, the one an append would have to change.
    const auto link = [&](std::vector<uint8_t>& b) {
        const size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | static_cast<size_t>(b[7]) << 24;
        return ifd + 2 + 12 * (b[ifd] | b[ifd + 1] << 8);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The first case changes just the byte-order mark and leaves the numbers little-endian, which
    // is enough to be refused. The second makes the last link point somewhere.
    const Case cases[] = {{"big-endian", [](std::vector<uint8_t>& b) { b[0] = b[1] = 'M'; }},
                          {"last link not 0", [&](std::vector<uint8_t>& b) { b[link(b)] = 0xF0; }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.damage(b);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
        EXPECT_EQ(filter->WriteTiff(file.c_str(), true, objects, 1), E_FAIL);
        // The whole content is compared, so a refusal that came after a partial write would show
        // up here.
        EXPECT_EQ(read(), b);
    }
    // The undamaged bytes go back first. That the same call then succeeds and gives two objects
    // shows that the refusals came from the damage and not from the call.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(good.data()), static_cast<std::streamsize>(good.size()));
    EXPECT_EQ(filter->WriteTiff(file.c_str(), true, objects, 1), S_OK);
    EXPECT_EQ(Load(file).size(), 2u);
}

}  // namespace

namespace {

// The bytes of a file, and the value field of an entry of its first directory.
struct TiffFile {
    std::vector<uint8_t> b;
    explicit TiffFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    // `U16` and `U32` read little-endian numbers and do not check the position against the size,
    // so offsets must come from a file that was just saved. `U32` builds on `U16`, whose unsigned
    // result makes the shift by 16 well defined.
    uint32_t U16(size_t at) const { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
    // Overwrites four bytes in place. The file keeps its length, so the offsets stored elsewhere
    // in it stay valid.
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Where the entry of tag lies (its tag field) in directory number
    // `directory`, 0 when there is none.
    size_t Entry(uint32_t tag, int directory = 0) const {
        // Follows `directory` links, then searches that directory's entries. The header takes up
        // offset 0, so 0 can mean "not found". From the returned position the type lies at + 2,
        // the count at + 4 and the value or its offset at + 8.
        size_t ifd = U32(4);
        for (; directory > 0; --directory) ifd = U32(ifd + 2 + 12 * U16(ifd));
        for (uint32_t e = 0; e < U16(ifd); ++e)
            if (U16(ifd + 2 + 12 * e) == tag) return ifd + 2 + 12 * e;
        return 0;
    }
    void Write(const std::filesystem::path& file) const {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

}  // namespace

// A whole number held as a rational is its integer quotient, also the
// lowest numerator over -1, whose quotient is past the 32-bit range.
TEST_F(XTiffTest, AWidthHeldAsTheLowestRationalOverMinusOneIsReadWithoutATrap) {
    const auto file = ScratchFile("rational.tsf");
    IZMBObject* objects[] = {Spectrum(16, true)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    TiffFile t(file);
    const size_t width = t.Entry(256), resolution = t.Entry(282);
    ASSERT_TRUE(width && resolution);
    // The width borrows the 8 bytes of the X resolution, so the file needs no new space. Both
    // entries then point to the same fraction.
    const uint32_t rational = t.U32(resolution + 8);
    // Read as signed numbers this is -2147483648 / -1 = 2147483648, one more than a signed 32-bit
    // integer can hold. A plain 32-bit division would trap on some processors.
    t.Put32(rational, 0x80000000u);
    t.Put32(rational + 4, 0xFFFFFFFFu);
    // Type 5 is RATIONAL. The entry's value field has to become an offset along with it, since the
    // fraction does not fit into the entry.
    t.b[width + 2] = 5;
    t.b[width + 3] = 0;
    t.Put32(width + 8, rational);
    t.Write(file);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    back[0]->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
    // The spectrum keeps its 16 points, so its length does not follow the damaged width.
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), std::vector<int32_t>({16}));
}

// An axis past the value axis comes back when it carries limits (a
// spectrum's time here, in minutes).
TEST_F(XTiffTest, AnAxisPastTheValuesComesBackWithItsLimitsAndNames) {
    const auto file = ScratchFile("extra.tsf");
    IZMBObject* objects[] = {Spectrum(16, true)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    TiffFile t(file);
    // These four tags hold one element per axis: 4-byte floats for the first and last values,
    // single bytes for the type and unit codes.
    const size_t firsts = t.U32(t.Entry(50007) + 8), lasts = t.U32(t.Entry(50008) + 8);
    const size_t types = t.U32(t.Entry(50012) + 8), units = t.U32(t.Entry(50011) + 8);
    const float first = 12.5f, last = 14.5f;
    // Element 2 is the first one past the spectrum's own two axes, 0 for the data and 1 for the
    // values. Its floats start 8 bytes into each array, its codes at byte 2.
    std::memcpy(&t.b[firsts + 4 * 2], &first, 4);
    std::memcpy(&t.b[lasts + 4 * 2], &last, 4);
    // Type 0 with unit code 1 is a time in minutes, which the names checked at the end confirm.
    t.b[types + 2] = 0;
    t.b[units + 2] = 1;
    t.Write(file);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    float a = 0, b = 0;
    ASSERT_EQ(back[0]->GetLimits(2, &a, &b, 0, 8), S_OK);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, last);
    const char *shortName = nullptr, *unit = nullptr;
    back[0]->GetAxis(2, nullptr, nullptr, nullptr, &shortName, &unit, 0, nullptr);
    EXPECT_STREQ(shortName, "Time");
    EXPECT_STREQ(unit, "Min");
}

// Limits another writer stored as doubles keep their fractions (the float
// targets take the exact value, not a whole number).
TEST_F(XTiffTest, FirstValuesStoredAsDoublesKeepTheirFractions) {
    const auto file = ScratchFile("doubles.tsf");
    IZMBObject* objects[] = {Spectrum(16, true)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    TiffFile t(file);
    const size_t entry = t.Entry(50007);
    const size_t floats = t.U32(entry + 8);
    // The doubles need twice the room of the floats, so they go to the end of the file, where they
    // move nothing that other offsets point to.
    const uint32_t at = static_cast<uint32_t>(t.b.size());
    for (int i = 0; i < 16; ++i) {
        float f = 0;
        std::memcpy(&f, &t.b[floats + 4 * i], 4);
        // Just the first value changes, from 100 to 100.25. A float holds 100.25 exactly, so the
        // test can ask for equality; a reader that went through a whole number would give 100.
        const double d = i == 0 ? 100.25 : f;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&d);
        t.b.insert(t.b.end(), bytes, bytes + 8);
    }
    // Both the element type and the offset of the entry have to change. With the old type the
    // reader would take the halves of the doubles for floats.
    t.b[entry + 2] = 7;
    t.Put32(entry + 8, at);
    t.Write(file);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    float first = 0, last = 0;
    back[0]->GetLimits(0, &first, &last, 0, 8);
    EXPECT_EQ(first, 100.25f);
    EXPECT_EQ(last, 130.0f);
}

// A page that cannot be written fails the save with its reason.
TEST_F(XTiffTest, ASaveIntoAMissingFolderFails) {
    const auto file = ScratchFile("missing") / "folder" / "spectrum.tsf";
    IZMBObject* objects[] = {Spectrum(16, true)};
    EXPECT_TRUE(FAILED(filter->Save(file.c_str(), objects, 1)));
    EXPECT_EQ(filter->m_nLastError, 2);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Samples the block cannot hold (a value that is no number) fail the save
// and write nothing, where a file without its samples would not open again.
TEST_F(XTiffTest, ASampleThatIsNoNumberFailsTheSaveAndWritesNothing) {
    IZMBDataMatrix* m = Spectrum(16, true);
    const float none = NAN;
    m->SetValue(5, &none, ZMB_FLOAT);
    const auto file = ScratchFile("nan-sample.tsf");
    // A file left by an earlier run would make the check for a missing file fail although the save
    // wrote nothing.
    std::filesystem::remove(file);
    IZMBObject* objects[] = {m};
    EXPECT_TRUE(FAILED(filter->Save(file.c_str(), objects, 1)));
    EXPECT_FALSE(std::filesystem::exists(file));
}

namespace {

// The last directory cut short (its link and entries past the end) ends the
// file there: the objects of the directories before it come back.
// A directory whose samples per pixel the reader refuses (outside 1 to 4)
// is the file's last; the objects of the directories before it come back.
TEST_F(XTiffTest, ARefusedSamplesPerPixelEndsTheFileAndKeepsTheObjectsBeforeIt) {
    const auto file = ScratchFile("samples.tvf");
    IZMBObject* objects[] = {Spectrum(16, true), Spectrum(32, false), Spectrum(8, true)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 3), S_OK);
    TiffFile t(file);
    // Directory number 1 is the second one. The third stays intact in the file but is not reached,
    // so just the object of 16 points is expected and none of 32 or 8.
    const size_t samples = t.Entry(277, 1);
    ASSERT_NE(samples, 0u);
    t.b[samples + 8] = 7;
    t.Write(file);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    back[0]->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), std::vector<int32_t>({16}));
}

TEST_F(XTiffTest, ADirectoryCutShortEndsTheFileAndKeepsTheObjectsBeforeIt) {
    const auto file = ScratchFile("cut.tvf");
    IZMBObject* objects[] = {Spectrum(16, true), Spectrum(32, false)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 2), S_OK);
    // Three bytes off the end reach into the second directory. The load still answers S_OK, the
    // default that `Load` expects, with the object of the first directory.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    back[0]->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), std::vector<int32_t>({16}));
}

// A spectrum whose axis carries no limits (another writer's file) is placed
// by the Y resolution and position, as a picture's axes are; the values
// keep their own limits.
TEST_F(XTiffTest, ASpectrumAxisWithoutLimitsIsPlacedByTheYResolutionAndPosition) {
    const auto file = ScratchFile("placed.tsf");
    IZMBObject* objects[] = {Spectrum(16, true)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    TiffFile t(file);
    const size_t firsts = t.U32(t.Entry(50007) + 8), lasts = t.U32(t.Entry(50008) + 8);
    const float zero = 0;
    // Just element 0 of both arrays is cleared, since equal limits of 0 count as no limits.
    // Element 1 belongs to the values and must stay, as the last two checks compare it with the
    // saved object.
    std::memcpy(&t.b[firsts], &zero, 4);
    std::memcpy(&t.b[lasts], &zero, 4);
    // 12700 samples per inch (a step of 2), the first at 1/254 inch (100).
    const size_t resolution = t.U32(t.Entry(283) + 8), position = t.U32(t.Entry(287) + 8);
    // An inch is 25400 micrometres, hence the step 25400 / 12700 = 2 and the start 25400 / 254 =
    // 100. The sixteenth sample then lies at 100 + 15 * 2 = 130.
    t.Put32(resolution, 12700);
    t.Put32(resolution + 4, 1);
    t.Put32(position, 1);
    t.Put32(position + 4, 254);
    t.Write(file);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    float first = 0, last = 0;
    ASSERT_EQ(back[0]->GetLimits(0, &first, &last, 0, 8), S_OK);
    EXPECT_FLOAT_EQ(first, 100.0f);
    EXPECT_FLOAT_EQ(last, 130.0f);
    float lo = 0, hi = 0, wantLo = 0, wantHi = 0;
    back[0]->GetLimits(1, &lo, &hi, 0, 8);
    static_cast<IZMBDataMatrix*>(objects[0])->GetLimits(1, &wantLo, &wantHi, 0, 8);
    EXPECT_FLOAT_EQ(lo, wantLo);
    EXPECT_FLOAT_EQ(hi, wantHi);
}

// A parameter is read back whatever the length of its name.
TEST_F(XTiffTest, AParameterWithALongNameComesBack) {
    IZMBDataMatrix* m = Spectrum(16, true);
    IZMBObject* param = nullptr;
    host.GetObject("Table", "Param", &param, m, nullptr);
    // 23 characters and 100 more make a name of 123. The same string is used to look the cell up
    // afterwards, so a name cut short on the way would not be found.
    const std::string name = "Sample holder position " + std::string(100, 'x');
    ZMBSetCellText(static_cast<IZMBTable*>(param), name.c_str(), "Value", "left");
    const auto file = ScratchFile("long-name.tsf");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const auto back = Load(file);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(ZMBCellText(ZMBTableOf(&host, back[0], "Param", false), name.c_str(), "Value"), "left");
}

// The names an axis's type and unit codes stand for; a spectral axis in
// code 0 is in nanometres unless its first coordinate lies below 0 or above
// 2000 (absolute wavenumbers).
TEST_F(XTiffTest, TheAxisCodesGiveTheirShortNamesAndUnits) {
    // Each row gives the codes to put into the file, the first coordinate and the names expected
    // back. The rows also cover a code past the end of its type's units, such as 1/9, which leaves
    // the unit empty, and types without a name, 7 and 200, which leave both empty.
    const struct {
        uint8_t type, code;
        float first;
        const char *shortName, *unit;
    } cases[] = {
        {1, 0, 100, "Spectr", "nm"},          {1, 0, 2500, "Spectr", "1/cm abs"},
        {1, 0, -5, "Spectr", "1/cm abs"},     {1, 1, 100, "Spectr", "1/cm"},
        {1, 2, 100, "Spectr", ""},            {1, 3, 100, "Spectr", "KBar"},
        {1, 9, 100, "Spectr", ""},            {0, 0, 100, "Time", "Sec"},
        {0, 2, 100, "Time", "Hour"},          {0, 3, 100, "Time", ""},
        {2, 3, 100, "Z", "\xC2\xB5m"},        {3, 0, 100, "XY", "\xC2\xB5m"},
        {4, 1, 100, "X", "\xC2\xB5m"},        {5, 7, 100, "Y", "\xC2\xB5m"},
        {6, 0, 100, "Intens", "Cnt"},         {6, 1, 100, "Intens", "Cnt/sec"},
        {6, 2, 100, "Intens", ""},            {7, 0, 100, "", ""},
        {200, 0, 100, "", ""},
    };
    const auto file = ScratchFile("codes.tsf");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.code) + " " + std::to_string(c.first));
        // A curved axis, so that its coordinates are stored as an array. Saving anew in each round
        // keeps the patches of one case out of the next.
        IZMBObject* objects[] = {Spectrum(16, false)};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        TiffFile t(file);
        const size_t types = t.U32(t.Entry(50012) + 8), units = t.U32(t.Entry(50011) + 8);
        const size_t firsts = t.U32(t.Entry(50007) + 8);
        // The codes are single bytes, one per axis, so the first byte of each array is that of the
        // data axis.
        t.b[types] = c.type;
        t.b[units] = c.code;
        // The coordinates are decoded from the axis's first value.
        std::memcpy(&t.b[firsts], &c.first, 4);
        t.Write(file);
        const auto back = Load(file);
        ASSERT_EQ(back.size(), 1u);
        const char *shortName = nullptr, *unit = nullptr;
        back[0]->GetAxis(0, nullptr, nullptr, nullptr, &shortName, &unit, 0, nullptr);
        EXPECT_STREQ(shortName, c.shortName);
        EXPECT_STREQ(unit, c.unit);
    }
}

// The same file in big-endian byte order: every 16- and 32-bit number and
// every 2- and 4-byte element swapped, the samples' block as it is.
std::vector<uint8_t> BigEndian(std::vector<uint8_t> b) {
    // Both readers take little-endian numbers from a buffer that is being swapped in place. A
    // number therefore has to be read before its own bytes are swapped, which decides the order of
    // the steps below.
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const auto swap2 = [&](size_t at) { std::swap(b[at], b[at + 1]); };
    const auto swap4 = [&](size_t at) {
        std::swap(b[at], b[at + 3]);
        std::swap(b[at + 1], b[at + 2]);
    };
    b[0] = b[1] = 'M';
    // `link` is where the offset of the current directory is stored: first the header's field at
    // 4, later the end of the directory before. It is swapped one round later than it is read.
    size_t link = 4;
    for (size_t ifd = u32(4); ifd != 0;) {
        const size_t next = ifd + 2 + 12 * u16(ifd);
        for (size_t e = ifd + 2; e < next; e += 12) {
            const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4), value = u32(e + 8);
            // The low seven bits of the type give the element: 2 bytes for type 3, 1 byte for
            // types 1 and 2, otherwise 4. A rational, type 5, is handled as two 4-byte halves.
            const size_t size = (type & 0x7F) == 3 ? 2 : (type & 0x7F) == 1 || (type & 0x7F) == 2 ? 1 : 4;
            // Tells whether the value sits in the entry itself. That needs at most 4 bytes in all,
            // so one 16-bit number is inline and a rational of 8 bytes is not. Tag 269 and tags
            // 50004 to 50014 hold an offset however short their data is, as do entries with the
            // high type bit.
            const bool inline_ = !(type & 0x80) && tag != 269 && !(tag >= 50004 && tag <= 50014) &&
                                 count * ((type & 0x7F) == 5 ? 8 : size) <= 4;
            // The high bit of the type marks a table of pairs, 8 bytes each: the offset of an
            // array and its number of elements. The arrays need swapping as well as the pairs.
            if (!inline_ && (type & 0x80)) {
                for (uint32_t i = 0; i < count; ++i) {
                    const size_t pair = value + 8 * i;
                    const uint32_t at = u32(pair), n = u32(pair + 4);
                    if (tag == 50009 && n > 0) {
                        // The upper half of a little-endian float lies at + 2, and 0xFFFF there
                        // would be a NaN, which no coordinate is. That makes the word usable as
                        // the mark of the compressed form.
                        if (u16(at + 2) == 0xFFFF) {  // the compressed form: 16-bit words
                            // The first word tells whether the data behind the two header words
                            // are bytes, which have no order to swap. It is read before the header
                            // is swapped.
                            const bool bytes = u16(at) == 1;
                            swap2(at);
                            swap2(at + 2);
                            if (!bytes)
                                for (size_t w = at + 4; w + 2 <= at + 4 * size_t{n}; w += 2) swap2(w);
                        } else {
                            for (uint32_t k = 0; k < n; ++k) swap4(at + 4 * k);
                        }
                    }
                    if (tag == 50014) {  // a record's float (type byte 3)
                        // A record is a name ended by a zero byte, a type byte and the value. The
                        // float therefore starts two bytes past the zero, and the text of other
                        // records stays as it is.
                        size_t z = at;
                        while (b[z]) ++z;
                        if (b[z + 1] == 3) swap4(z + 2);
                    }
                    swap4(pair);
                    swap4(pair + 4);
                }
            } else if (!inline_ && size > 1) {
                // A rational counts as two numbers, so `count` is doubled. The sizes under tag
                // 50004 fill sixteen places whatever the entry's count says, and all of them are
                // swapped.
                const uint32_t elements = (type & 0x7F) == 5 ? 2 * count : tag == 50004 ? 16 : count;
                for (uint32_t k = 0; k < elements; ++k) size == 2 ? swap2(value + 2 * k) : swap4(value + 4 * k);
            }
            // A lone 16-bit number stays in the first two bytes of the field in either byte order:
            // 10 00 00 00 becomes 00 10 00 00. Swapping all four bytes would move it into the
            // second half and the reader would see 0.
            if (inline_ && size == 2) {
                swap2(e + 8);  // the number in the field's first two bytes
            } else {
                swap4(e + 8);
            }
            // The entry's own fields come last; tag, type, count and value were copied to locals
            // at the top of the loop.
            swap2(e);
            swap2(e + 2);
            swap4(e + 4);
        }
        // The next offset is read while still little-endian. Its own swap waits for the next
        // round, or for the line after the loop.
        const size_t following = u32(next);
        swap2(ifd);
        swap4(link);
        link = next;
        ifd = following;
    }
    // The loop ends with the last directory's link still unswapped, since each round handles the
    // link that led to it.
    swap4(link);
    std::swap(b[2], b[3]);
    return b;
}

TEST_F(XTiffTest, ABigEndianFileReadsAsItsLittleEndianTwin) {
    IZMBDataMatrix* spectrum = Spectrum(16, false);
    IZMBObject* acq = nullptr;
    host.GetObject("Table", "Acq", &acq, spectrum, nullptr);
    ZMBSetCellText(static_cast<IZMBTable*>(acq), "Laser", "Value", "632.8");
    // Two objects give the file two directories, so the link between them is tested too, and two
    // curved axes of different lengths.
    IZMBObject* objects[] = {spectrum, Spectrum(7, false)};
    const auto little = ScratchFile("little.tsf"), big = ScratchFile("big.tsf");
    ASSERT_EQ(filter->Save(little.c_str(), objects, 2), S_OK);
    TiffFile t(little);
    // A float parameter too (type byte 3), which the reader also takes.
    {
        const size_t entry = t.Entry(50014);
        // The entry's value field points to the table of records, one pair of offset and length
        // for each.
        const uint32_t records = t.U32(entry + 4), table = t.U32(entry + 8);
        const uint32_t at = static_cast<uint32_t>(t.b.size());
        const float power = 12.5f;
        for (char c : std::string("Power")) t.b.push_back(static_cast<uint8_t>(c));
        // The record is the 5 letters, a zero byte, the type byte 3, the 4 bytes of the float and
        // a closing zero, 12 bytes in all; that is the length written into the new pair.
        t.b.push_back(0);
        t.b.push_back(3);
        t.b.insert(t.b.end(), reinterpret_cast<const uint8_t*>(&power), reinterpret_cast<const uint8_t*>(&power) + 4);
        t.b.push_back(0);
        // The record table again at the end, one pair longer.
        const uint32_t moved = static_cast<uint32_t>(t.b.size());
        // The pairs are copied out first, because inserting a vector's own range into itself is
        // undefined: the insertion may move its storage while it is read.
        const std::vector<uint8_t> pairs(t.b.begin() + table, t.b.begin() + table + 8 * records);
        t.b.insert(t.b.end(), pairs.begin(), pairs.end());
        t.b.resize(t.b.size() + 8);
        // With `records` old pairs copied, the new one starts at 8 * `records` behind the table's
        // new start. Afterwards the entry gets the larger count and the new offset together, so
        // both describe the same table.
        t.Put32(moved + 8 * records, at);
        t.Put32(moved + 8 * records + 4, 12);
        t.Put32(entry + 4, records + 1);
        t.Put32(entry + 8, moved);
    }
    t.Write(little);
    // `BigEndian` takes its bytes by value, so `t.b` stays the little-endian twin. It runs after
    // the float record was added, and so both files carry it.
    const std::vector<uint8_t> swapped = BigEndian(t.b);
    std::ofstream(big, std::ios::binary)
        .write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size()));
    const auto a = Load(little), b = Load(big);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (size_t o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        int32_t na = 0, nb = 0;
        const int32_t *sa = nullptr, *sb = nullptr;
        a[o]->GetShape(&na, &sa, nullptr, nullptr, nullptr);
        b[o]->GetShape(&nb, &sb, nullptr, nullptr, nullptr);
        ASSERT_EQ(std::vector<int32_t>(sb, sb + nb), std::vector<int32_t>(sa, sa + na));
        // The loop includes `na` itself, the axis of the values.
        for (int32_t axis = 0; axis <= na; ++axis) {
            float fa = 0, la = 0, fb = 0, lb = 0;
            a[o]->GetLimits(axis, &fa, &la, 0, 8);
            b[o]->GetLimits(axis, &fb, &lb, 0, 8);
            EXPECT_EQ(fb, fa) << axis;
            EXPECT_EQ(lb, la) << axis;
            const char *nameA = nullptr, *nameB = nullptr, *unitA = nullptr, *unitB = nullptr;
            a[o]->GetAxis(axis, nullptr, nullptr, &nameA, nullptr, &unitA, 0, nullptr);
            b[o]->GetAxis(axis, nullptr, nullptr, &nameB, nullptr, &unitB, 0, nullptr);
            EXPECT_STREQ(nameB, nameA) << axis;
            EXPECT_STREQ(unitB, unitA) << axis;
        }
        // Exact equality is asked here, with no quantisation step allowed: both files hold the
        // same stored numbers and must decode to the same floats.
        for (int32_t i = 0; i < sa[0]; ++i) {
            float va = 0, vb = 0, xa = 0, xb = 0;
            a[o]->GetValue(static_cast<uint32_t>(i), &va, ZMB_FLOAT);
            b[o]->GetValue(static_cast<uint32_t>(i), &vb, ZMB_FLOAT);
            a[o]->GetAxisValue(0, i, &xa, 0, 8);
            b[o]->GetAxisValue(0, i, &xb, 0, 8);
            EXPECT_EQ(vb, va) << i;
            EXPECT_EQ(xb, xa) << i;
        }
    }
    IZMBTable* table = ZMBTableOf(&host, b[0], "Acq", false);
    EXPECT_EQ(ZMBCellText(table, "Laser", "Value"), "632.8");
    float power = 0;
    ASSERT_TRUE(SUCCEEDED(table->GetField("Power", nullptr, "Value", nullptr, &power, ZMB_CELL_FLOAT)));
    EXPECT_EQ(power, 12.5f);
}

#if !defined(__SANITIZE_ADDRESS__)
// A page whose file cannot be built in the memory there is fails the save,
// instead of ending the program, and writes nothing; with more memory it is
// written. Whichever allocation runs short (the block's working memory, the
// file's bytes), the save answers.
TEST_F(XTiffTest, ASaveLargerThanTheMemoryFailsInsteadOfEndingTheProgram) {
    // In this style the child process starts the test program again and runs this test up to the
    // statement under test, instead of carrying on in a forked copy of the parent. The matrix is
    // thus built anew in each child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IZMBDataMatrix* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    // 6 * 2^20 floats are 24 MiB of samples, in the middle of the memory sizes tried below.
    const int32_t sizes[] = {6, 1 << 20};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_FLOAT, -1), S_OK);
    uint32_t state = 12345;
    for (uint32_t i = 0; i < (6u << 20); ++i) {
        // A pseudo-random sequence, so that the samples hardly compress and the file's bytes need
        // much memory too. The unsigned product wraps around by definition, and the shift by 8
        // leaves 24 bits, which a float holds exactly.
        state = state * 1664525u + 1013904223u;
        const float v = static_cast<float>(state >> 8);
        m->SetValue(i, &v, ZMB_FLOAT);
    }
    const auto file = ScratchFile("large.tvf");
    IZMBObject* objects[] = {m};
    // Seven sizes, 16 to 64 in steps of 8, so that different allocations are the first to run
    // short. Which of them still succeed is left open; the check holds for either outcome.
    for (unsigned megabytes = 16; megabytes <= 64; megabytes += 8) {
        // The check compares success with the presence of the file, so a file from an earlier
        // round must not be there.
        std::filesystem::remove(file);
        EXPECT_EXIT(ExitOfCheckWithLittleMemory(
                        [&] {
                            const HRESULT hr = filter->Save(file.c_str(), objects, 1);
                            // A lack of memory must come with the error number 1; another failure
                            // passes this part whatever its number is.
                            const bool memory = hr != E_OUTOFMEMORY || filter->m_nLastError == 1;
                            // A save that succeeds must leave a file and one that fails must leave
                            // none.
                            return memory && SUCCEEDED(hr) == std::filesystem::exists(file);
                        },
                        megabytes << 20),
                    testing::ExitedWithCode(1), "")
            << megabytes << " MB";
    }
}

// A file whose objects do not fit in the memory there is fails its load (or
// keeps what fitted) instead of ending the program.
TEST_F(XTiffTest, ALoadLargerThanTheMemoryAnswersInsteadOfEndingTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IZMBDataMatrix* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {6, 1 << 20};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_FLOAT, -1), S_OK);
    for (uint32_t i = 0; i < (6u << 20); ++i) {
        // A short repeating pattern is enough here, as it is the object's memory that has to run
        // short and not the block of the file.
        const float v = static_cast<float>(i % 7);
        m->SetValue(i, &v, ZMB_FLOAT);
    }
    const auto file = ScratchFile("large-load.tvf");
    IZMBObject* objects[] = {m};
    // The file is saved before the limits apply, so a failure in the children comes from the load.
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    m->Allocate(2, sizes, ZMB_FLOAT, -1);
    for (unsigned megabytes = 16; megabytes <= 64; megabytes += 8) {
        EXPECT_EXIT(ExitOfCheckWithLittleMemory(
                        [&] {
                            IZMBObject** out = nullptr;
                            int32_t count = 0, reserved = 0;
                            auto* reader = host.Make<CZMBXTiffFilter>("FileFilter.XTIFF");
                            const HRESULT hr = reader->Load(file.c_str(), &reserved, &out, &count);
                            // Success has to come with the one object and a failure without it. A
                            // success with an empty list, or an error that still counts an object,
                            // fails the check.
                            return SUCCEEDED(hr) == (count == 1);
                        },
                        megabytes << 20),
                    testing::ExitedWithCode(1), "")
            << megabytes << " MB";
    }
}
#endif

}  // namespace

namespace {

// The directory gives the bits per sample and the strip's bytes of the
// object's own element type, whatever kind the samples are stored as; the
// samples still come back.
TEST_F(XTiffTest, TheDirectoryGivesTheBitsAndBytesOfTheElementType) {
    // An element type and the number of bits tag 258 has to give for it.
    struct Case {
        int32_t type;
        uint32_t bits;
    };
    for (const Case& c : {Case{ZMB_UINT8, 8}, Case{ZMB_INT16, 16}, Case{ZMB_INT32, 32},
                          Case{ZMB_FLOAT, 32}, Case{ZMB_DOUBLE, 64}}) {
        SCOPED_TRACE(c.type);
        auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
        const int32_t sizes[] = {3, 5};
        ASSERT_EQ(m->Allocate(2, sizes, c.type, -1), S_OK);
        for (uint32_t i = 0; i < 15; ++i) {
            // The values are handed over as floats for all of the types. The largest is 14 * 7 =
            // 98, which fits the smallest of them, the unsigned byte.
            const float v = static_cast<float>(i * 7);
            m->SetValue(i, &v, ZMB_FLOAT);
        }
        const auto file = ScratchFile("element.tvf");
        IZMBObject* objects[] = {m};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        const TiffFile t(file);
        ASSERT_NE(t.Entry(258), 0u);
        EXPECT_EQ(t.U16(t.Entry(258) + 8), c.bits);
        // Fifteen samples times the bits, in bytes: 15 for the unsigned bytes, 30 for the 16-bit
        // integers and 120 for the doubles.
        EXPECT_EQ(t.U32(t.Entry(279) + 8), 5u * 3u * c.bits / 8);
        const auto back = Load(file);
        ASSERT_EQ(back.size(), 1u);
        float v = 0;
        back[0]->GetValue(14, &v, ZMB_FLOAT);
        EXPECT_NEAR(v, 98.0, 98.0 / 32768 + 1e-3);
    }
}

// Only a compressed file's coordinate arrays can be in the compressed form:
// in an uncompressed one the same words are floats, and an array of another
// length than its dimension leaves the axis linear.
TEST_F(XTiffTest, CoordinatesAreCompressedOnlyInACompressedFile) {
    const auto file = ScratchFile("coordinates.tsf");
    IZMBObject* objects[] = {Spectrum(16, false)};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    // 4101 is the compression value with which the coordinates must come back as an array; 1 is
    // TIFF's code for no compression. Everything else in the two patched files is the same, so the
    // difference comes from this tag alone.
    for (const uint32_t coding : {4101u, 1u}) {
        SCOPED_TRACE(coding);
        TiffFile t(file);
        const size_t compression = t.Entry(259);
        ASSERT_NE(compression, 0u);
        // Low byte first: 4101 is 0x1005, so 05 and then 10.
        t.b[compression + 8] = static_cast<uint8_t>(coding);
        t.b[compression + 9] = static_cast<uint8_t>(coding >> 8);
        const auto patched = ScratchFile("coordinates-patched.tsf");
        t.Write(patched);
        const auto back = Load(patched);
        ASSERT_EQ(back.size(), 1u);
        const float* values = nullptr;
        int32_t count = 0;
        back[0]->GetAxis(0, &values, &count, nullptr, nullptr, nullptr, 0, nullptr);
        // With 1 the words of the array are taken as plain floats. Their number does not match the
        // 16 points, so the array is dropped and the axis comes back without explicit values,
        // while the object itself still loads.
        EXPECT_EQ(values != nullptr, coding != 1);
    }
}

// A file that is no TIFF is marked as of another kind; one of ours cut short
// before its first link fails without the mark.
TEST_F(XTiffTest, OnlyAFileOfAnotherKindIsMarkedAsSuch) {
    struct Case {
        std::string bytes;
        int32_t reserved;
    };
    // The last case gives its length because the text contains a zero byte, at which a plain
    // string literal would end. A lone "I" is too short for a byte-order mark and counts as
    // another kind; "II" and the big-endian start without a link are TIFF files cut short.
    for (const Case& c : {Case{"GIF89a\x01\x00", 1}, Case{"I", 1}, Case{"II", 0}, Case{std::string("MM\0*", 4), 0}}) {
        SCOPED_TRACE(c.bytes);
        const auto file = ScratchFile("kind.tsf");
        std::ofstream(file, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        IZMBObject** out = nullptr;
        // Starts at -1, so a load that left the mark unset would match neither expected value.
        int32_t count = 0, reserved = -1;
        EXPECT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), E_FAIL);
        EXPECT_EQ(reserved, c.reserved);
        EXPECT_EQ(count, 0);
    }
}

// Sixteen dimensions leave the value axis no place among the sixteen first
// and last values: such an object is not saved, and such a directory is not
// read.
TEST_F(XTiffTest, SixteenDimensionsAreNeitherWrittenNorRead) {
    auto* deep = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    std::vector<int32_t> ones(16, 1);
    // Fifteen dimensions of 1 and one of 4 hold just four values, so the object is refused for its
    // depth and not for its size.
    ones[15] = 4;
    ASSERT_EQ(deep->Allocate(16, ones.data(), ZMB_FLOAT, -1), S_OK);
    const auto file = ScratchFile("deep.tvf");
    IZMBObject* objects[] = {deep};
    EXPECT_EQ(filter->Save(file.c_str(), objects, 1), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(file));

    // A file of two dimensions that claims sixteen, the others of size 1.
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Image");
    const int32_t sizes[] = {3, 5};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_FLOAT, -1), S_OK);
    IZMBObject* two[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), two, 1), S_OK);
    TiffFile t(file);
    // The number of dimensions sits in the entry itself, so changing its low byte is enough.
    t.b[t.Entry(50000) + 8] = 16;
    const size_t sizesAt = t.U32(t.Entry(50004) + 8);
    // The table has sixteen places, so these writes stay inside it. Sizes of 1 keep the product at
    // 3 * 5 = 15 samples, in agreement with the stored block, which leaves the number of
    // dimensions as the reason for the refusal.
    for (size_t d = 2; d < 16; ++d) t.Put32(sizesAt + 4 * d, 1);
    t.Write(file);
    Load(file, E_FAIL);
}

}  // namespace
