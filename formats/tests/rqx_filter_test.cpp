// The X-ray analyser cube reader.

#include <cstring>
#include <fstream>

#include "formats/ZMBRQX/rqx_filter.h"
#include "zmb_test_host.h"

namespace {

// Builds the pair of files a load needs. The sizes are fixed at 2 x 1 pixels by 3 deep, so six
// values make a whole cube and fewer make a short one. The caller passes the OFFSET line whole,
// which lets a test vary its spacing as well as its number.
void WriteCube(const std::filesystem::path& header, const std::string& offsetLine,
               const std::vector<uint16_t>& values) {
    // The stream is a temporary, closed at the end of the statement, so the header is complete on
    // disk before a test calls Load. Opening it also truncates, which is why the tests can reuse
    // one name.
    std::ofstream(header) << "(\n(MLX::WIDTH 2)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 3)\n"
                          << offsetLine << "\n(MLX::DATA-LENGTH 2)\n)\n";
    std::filesystem::path raw = header;
    // Header and data share a stem and differ in the extension: cube.rpl goes with cube.raw.
    raw.replace_extension(".raw");
    // Two bytes per value, matching DATA-LENGTH 2 in the header: six values give a 12-byte file in
    // the byte order of the machine running the test.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
}

TEST(RqxFilter, TwoPixelCubeGivesOneSpectrumPerPixel) {
    ZMBTestHost host;
    // A header without its OFFSET line reads the data from the start.
    for (const char* offsetLine : {"(MLX::OFFSET 0 )", "(MLX::OFFSET 0)", "(MLX::OFFSET   0    )", ""}) {
        // The loop runs one body over several spellings, so the trace tells which one a failure
        // belongs to.
        SCOPED_TRACE(offsetLine);
        const auto header = ScratchFile("cube.rpl");
        WriteCube(header, offsetLine, {1, 2, 3, 4, 5, 6});
        auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        // ASSERT rather than EXPECT, since out[0] is dereferenced below and holds nothing usable
        // after a failed load.
        ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
        ASSERT_EQ(count, 1);
        auto* m = static_cast<IZMBDataMatrix*>(out[0]);
        int32_t n = 0;
        const int32_t* sizes = nullptr;
        m->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
        // The matrix is height, width, depth, while the header lists width first. Depth comes
        // last, so the values of one pixel lie next to each other.
        EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), std::vector<int32_t>({1, 2, 3}));
        std::vector<float> v(6);
        for (uint32_t i = 0; i < 6; ++i) m->GetValue(i, &v[i], ZMB_FLOAT);
        // The data file holds one whole plane after another: 1,2 at depth 0, 3,4 at depth 1, 5,6
        // at depth 2. The matrix turns this round, so pixel 0 gets 1,3,5 and pixel 1 gets 2,4,6.
        EXPECT_EQ(v, std::vector<float>({1, 3, 5, 2, 4, 6}));
        const char* shortName = nullptr;
        // Dimension 2 is the depth, the axis along which a pixel's spectrum runs.
        m->GetAxis(2, nullptr, nullptr, nullptr, &shortName, nullptr, 0, nullptr);
        EXPECT_STREQ(shortName, "Spectr");
        // Save reports success yet creates no file; both halves are pinned here.
        EXPECT_EQ(filter->Save(ScratchFile("never.rpl").c_str(), out, 1), S_OK);
        EXPECT_FALSE(std::filesystem::exists(ScratchFile("never.rpl")));
    }
}

// Only the six header lines are read: a header file that goes on past them
// for longer than any header (notes an exporter appended) still loads.
TEST(RqxFilter, AHeaderLongerThanItsLinesStillLoads) {
    ZMBTestHost host;
    const auto header = ScratchFile("long.rpl");
    WriteCube(header, "(MLX::OFFSET 0 )", {1, 2, 3, 4, 5, 6});
    // Append mode keeps the header just written and puts one line of 100,000 semicolons after its
    // closing bracket.
    std::ofstream(header, std::ios::app) << std::string(100000, ';') << "\n";
    auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
    ASSERT_EQ(count, 1);
    float last = 0;
    // Index 5 is the last value in file order and in matrix order alike, so 6 here shows that the
    // cube was read to its end.
    static_cast<IZMBDataMatrix*>(out[0])->GetValue(5, &last, ZMB_FLOAT);
    EXPECT_EQ(last, 6.0f);
    // No test writes this header, so the load fails at the first file it needs. The filter has
    // just loaded a cube, and that earlier success must not carry over.
    EXPECT_EQ(filter->Load(ScratchFile("missing.rpl").c_str(), &reserved, &out, &count), E_FAIL);
}

// Each value is read by the header's value length: one- and two-byte values
// as unsigned integers (the top bit a value of its own, never a sign), four
// bytes as a float.
TEST(RqxFilter, ValuesAreReadAsTheirLengthHoldsThem) {
    ZMBTestHost host;
    // One value length with six values in file order. The bytes are kept as 32-bit patterns, of
    // which only the first `length` bytes go into the data file.
    struct Case {
        int length;
        std::vector<uint32_t> bytes;  // each value's low bytes
        std::vector<float> values;
    };
    // Copies the float's bit pattern with memcpy, because reading a float through an integer
    // pointer is undefined behaviour.
    auto bits = [](float f) {
        uint32_t b = 0;
        std::memcpy(&b, &f, 4);
        return b;
    };
    // The last value of each case has its top bit set. Read as signed, 200 would come out as -56
    // and 65000 as -536; the four-byte case ends in a negative float.
    for (const Case& c :
         {Case{1, {1, 2, 3, 4, 5, 200}, {1, 2, 3, 4, 5, 200}},
          Case{2, {1, 2, 3, 4, 5, 65000}, {1, 2, 3, 4, 5, 65000}},
          Case{4, {bits(1.5f), bits(2), bits(3), bits(4), bits(5), bits(-6.25f)}, {1.5f, 2, 3, 4, 5, -6.25f}}}) {
        SCOPED_TRACE(c.length);
        const auto header = ScratchFile("cube.rpl");
        std::ofstream(header) << "(\n(MLX::WIDTH 2)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 3)\n(MLX::OFFSET 3 )\n"
                              << "(MLX::DATA-LENGTH " << c.length << ")\n)\n";
        // Three filler bytes match OFFSET 3. A reader that ignored the offset would take them as
        // values, and being an odd number they also put the wider values at odd file positions.
        std::string raw(3, 'h');
        // Taking the first bytes of v yields its low bytes on a little-endian machine.
        for (uint32_t v : c.bytes) raw.append(reinterpret_cast<const char*>(&v), static_cast<size_t>(c.length));
        std::ofstream(std::filesystem::path(header).replace_extension(".raw"), std::ios::binary) << raw;
        auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
        std::vector<float> v(6);
        for (uint32_t i = 0; i < 6; ++i) static_cast<IZMBDataMatrix*>(out[0])->GetValue(i, &v[i], ZMB_FLOAT);
        const std::vector<float>& w = c.values;
        // The expected values are in file order, so they are picked plane by plane: for length 1
        // the matrix reads 1,3,5,2,4,200.
        EXPECT_EQ(v, std::vector<float>({w[0], w[2], w[4], w[1], w[3], w[5]}));
    }
}

TEST(RqxFilter, TheDataFileIsFoundWhateverTheCaseOfItsExtension) {
    ZMBTestHost host;
    for (const char* extension : {".RAW", ".Raw"}) {
        SCOPED_TRACE(extension);
        // The header's own name is in capitals here, while WriteCube gives the data file a small
        // .raw that is renamed next.
        const auto header = ScratchFile("CUBE.RPL");
        WriteCube(header, "(MLX::OFFSET 0 )", {1, 2, 3, 4, 5, 6});
        std::filesystem::path raw = header;
        // replace_extension changes `raw` in place and returns it, so after the rename `raw` names
        // the new file, ready for the removal below.
        std::filesystem::rename(std::filesystem::path(header).replace_extension(".raw"),
                                raw.replace_extension(extension));
        auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
        float v = 0;
        static_cast<IZMBDataMatrix*>(out[0])->GetValue(5, &v, ZMB_FLOAT);
        EXPECT_EQ(v, 6);
        // Without this the .RAW of the first pass would still be there in the second, and that
        // load could succeed without finding .Raw.
        std::filesystem::remove(raw);
    }
}

// Only the cube is read from the data file: one followed by a long tail
// (here 9 GiB, a hole that takes no disk) loads as the cube alone would.
TEST(RqxFilter, OnlyTheCubeIsReadFromALongDataFile) {
    ZMBTestHost host;
    const auto header = ScratchFile("cube.rpl");
    WriteCube(header, "(MLX::OFFSET 0 )", {1, 2, 3, 4, 5, 6});
    // The cube needs 12 bytes and the file now claims 9,663,676,416, more than 32 bits can count.
    // The ull suffix matters, as 9 << 30 does not fit an int.
    std::filesystem::resize_file(std::filesystem::path(header).replace_extension(".raw"), 9ull << 30);
    auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
    std::vector<float> v(6);
    for (uint32_t i = 0; i < 6; ++i) static_cast<IZMBDataMatrix*>(out[0])->GetValue(i, &v[i], ZMB_FLOAT);
    EXPECT_EQ(v, std::vector<float>({1, 3, 5, 2, 4, 6}));
    std::filesystem::remove(std::filesystem::path(header).replace_extension(".raw"));
}

TEST(RqxFilter, MissingOrShortDataAndBadHeadersAreRefused) {
    ZMBTestHost host;
    auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
    const auto header = ScratchFile("cube.rpl");
    // One way for the data file to disagree with its header. The offset line has a default, so
    // only the offset cases spell it out.
    struct Case {
        const char* what;
        std::vector<uint16_t> values;
        bool removeRaw;
        const char* offsetLine = "(MLX::OFFSET 0 )";
    };
    // The cube needs 12 bytes. Three values give 6; an offset of 2 leaves 10 of the 12; an offset
    // of 100 starts beyond the end.
    for (const Case& c : {Case{"short data", {1, 2, 3}, false}, Case{"no data file", {1, 2, 3, 4, 5, 6}, true},
                          Case{"offset past the data", {1, 2, 3, 4, 5, 6}, false, "(MLX::OFFSET 2 )"},
                          Case{"offset past the file", {1, 2, 3, 4, 5, 6}, false, "(MLX::OFFSET 100 )"}}) {
        // Both files are written anew for each case, which also brings back the data file that an
        // earlier case removed.
        WriteCube(header, c.offsetLine, c.values);
        if (c.removeRaw) std::filesystem::remove(std::filesystem::path(header).replace_extension(".raw"));
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        EXPECT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), E_FAIL) << c.what;
        // A refused load must also report no objects, so a caller that loops up to count touches
        // none.
        EXPECT_EQ(count, 0);
    }
    // A malformed width, a width past 32 bits whose product with the height
    // wraps to the 4 pixels the data file holds, and sizes whose pixels times
    // depth wrap 64 bits to nothing: refused before a matrix is made.
    struct Sizes {
        // Text rather than numbers, so that a letter or a value too wide for 32 bits reaches the
        // header exactly as given.
        const char *width, *height, *depth;
    };
    // 4611686018427387905 is 2^62 + 1, and times 4 it wraps to 4. In the last case 2^21 * 2^21 *
    // 2^22 is 2^64, which wraps to 0.
    for (const Sizes& z : {Sizes{"x", "4", "1"}, Sizes{"4611686018427387905", "4", "1"},
                           Sizes{"2097152", "2097152", "4194304"}}) {
        SCOPED_TRACE(z.width);
        std::ofstream(header) << "(\n(MLX::WIDTH " << z.width << ")\n(MLX::HEIGHT " << z.height
                              << ")\n(MLX::DEPTH " << z.depth << ")\n"
                              << "(MLX::OFFSET 0)\n(MLX::DATA-LENGTH 2)\n)\n";
        // Four values at depth 1 are just what the wrapped product asks for, so comparing that
        // product with the file length would not catch the width.
        const uint16_t values[4] = {1, 2, 3, 4};
        std::ofstream(std::filesystem::path(header).replace_extension(".raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(values), sizeof values);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        // Taken before the load and compared after it: a refused header must leave no new row in
        // the host.
        const size_t rows = host.RowCount();
        EXPECT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), E_FAIL);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(host.RowCount(), rows);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// A cube larger than the memory there is (here 1 GiB of values in a data
// file that is one hole) fails the load instead of ending the program.
TEST(RqxFilterDeathTest, ACubeLargerThanTheMemoryFailsTheLoad) {
    // In this style the child process runs the test binary again instead of going on from a fork,
    // so the setup below is executed in the child too. It has to be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto header = ScratchFile("huge.rpl");
    // 16384 * 16384 * 2 values of two bytes are exactly 2^30 bytes, the length given to the data
    // file below, so the load cannot fail for short data.
    std::ofstream(header) << "(\n(MLX::WIDTH 16384)\n(MLX::HEIGHT 16384)\n(MLX::DEPTH 2)\n"
                          << "(MLX::OFFSET 0 )\n(MLX::DATA-LENGTH 2)\n)\n";
    const auto raw = std::filesystem::path(header).replace_extension(".raw");
    // resize_file needs an existing file, so one byte is written first.
    std::ofstream(raw, std::ios::binary).put('\0');
    std::filesystem::resize_file(raw, 1ull << 30);
    ZMBTestHost host;
    auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
    // The check holds only if Load returns E_FAIL and count is still 0. A child ended by a signal
    // does not count as an exit with code 1, so a crash fails the test.
    EXPECT_EXIT(ExitOfCheckWithLittleMemory([&] {
                    IZMBObject** out = nullptr;
                    int32_t count = 0, reserved = 0;
                    return filter->Load(header.c_str(), &reserved, &out, &count) == E_FAIL &&
                           count == 0;
                }),
                testing::ExitedWithCode(1), "");
    // Reached in the parent alone, as the child ends inside EXPECT_EXIT.
    std::filesystem::remove(raw);
}
#endif

}  // namespace
