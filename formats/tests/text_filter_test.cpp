// "FileFilter.Text": the layouts a file of numbers is read as, and the
// tab-separated writing with and without axis values.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ZMBOrvelleFile/text_filter.h"
#include "zmb_test_host.h"

namespace {

// Each test gets a fresh fixture, so a write mode set in one test does not reach the next. The
// helpers turn the matrix interface into plain vectors and strings that can be compared directly.
class TextFilterTest : public ::testing::Test {
protected:
    // Sends the text through a real file and returns the one matrix made from it, or null when the
    // load gave none. Callers check for null before using it. Later calls overwrite the file, yet
    // tests go on using matrices from earlier calls.
    IZMBDataMatrix* Read(const std::string& text, HRESULT expected = S_OK) {
        const auto file = ScratchFile("numbers.txt");
        // Binary mode keeps the line ends as the test wrote them, so "\r\n" and "\n" stay distinct
        // cases.
        std::ofstream(file, std::ios::binary) << text;
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        EXPECT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), expected);
        return count == 1 ? static_cast<IZMBDataMatrix*>(out[0]) : nullptr;
    }
    // Saves one matrix and returns the file's full text, so tabs, line ends and number formatting
    // are all part of the comparison.
    std::string Written(IZMBDataMatrix* m) {
        const auto file = ScratchFile("written.txt");
        IZMBObject* objects[] = {m};
        EXPECT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    }
    // Copies the sizes out of the array GetShape points to. A matrix that reports no dimensions
    // gives an empty vector.
    std::vector<int32_t> Shape(IZMBDataMatrix* m) {
        int32_t n = 0;
        const int32_t* sizes = nullptr;
        m->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
        return std::vector<int32_t>(sizes, sizes + n);
    }
    // Reads the values by flat index, the last dimension running fastest: a 2 x 3 map comes back
    // as row 0, then row 1. The number of values is the product of the sizes.
    std::vector<float> Values(IZMBDataMatrix* m) {
        std::vector<float> v;
        uint32_t total = 1;
        for (int32_t s : Shape(m)) total *= static_cast<uint32_t>(s);
        for (uint32_t i = 0; i < total; ++i) {
            float x = 0;
            m->GetValue(i, &x, ZMB_FLOAT);
            v.push_back(x);
        }
        return v;
    }
    // The caller supplies the count, normally the size of that dimension. Entries start at 0, so a
    // value that GetAxisValue did not deliver shows up as 0.
    std::vector<float> Axis(IZMBDataMatrix* m, int32_t dim, int32_t count) {
        std::vector<float> v(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) m->GetAxisValue(dim, i, &v[static_cast<size_t>(i)], 0, 8);
        return v;
    }
    std::string Instance(IZMBDataMatrix* m) {
        const char* name = nullptr;
        host.GetObjectInfo(m, nullptr, nullptr, &name, nullptr, nullptr, nullptr, nullptr);
        // A std::string must not be built from a null pointer, so a missing name becomes an empty
        // one.
        return name ? name : "";
    }

    // Must stay above the filter: members are initialised in the order they are declared, and the
    // filter's initialiser already calls host.Make.
    ZMBTestHost host;
    CZMBTextFilter* filter = host.Make<CZMBTextFilter>("FileFilter.Text");
};

TEST_F(TextFilterTest, TheFirstLineDecidesTheLayout) {
    // An empty axis list means that axis is not checked. Two numbers on the first line are X and
    // value, so "1,2" and "3,4" give values 2,4 on axis 1,3. One number is a bare value, three
    // make a map row, and a leading tab makes the line the header of axis 1.
    const struct {
        const char* text;
        const char* instance;
        std::vector<int32_t> shape;
        std::vector<float> values, axis0, axis1;
    } cases[] = {
        {"1,2\r\n3,4\r\n", "Spectrum", {2}, {2, 4}, {1, 3}, {}},
        {"7\n8\n9\n\n", "Spectrum", {3}, {7, 8, 9}, {}, {}},
        {"5;6;7\n", "Map", {1, 3}, {5, 6, 7}, {}, {}},
        {"\t10\t20\t30\n1\t1\t2\t3\n2\t4\t5\t6\n", "Map", {2, 3}, {1, 2, 3, 4, 5, 6}, {1, 2}, {10, 20, 30}},
        // A first line of text has no numbers: one column, the text line holds no row.
        {"x y\n1 a 2\n", "Spectrum", {1}, {1}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IZMBDataMatrix* m = Read(c.text);
        ASSERT_TRUE(m);
        EXPECT_EQ(Instance(m), c.instance);
        // Has to stop the test on a mismatch, because the sizes are used below as the number of
        // axis values to read.
        ASSERT_EQ(Shape(m), c.shape);
        EXPECT_EQ(Values(m), c.values);
        if (!c.axis0.empty()) {
            EXPECT_EQ(Axis(m, 0, c.shape[0]), c.axis0);
        }
        if (!c.axis1.empty()) {
            EXPECT_EQ(Axis(m, 1, c.shape[1]), c.axis1);
        }
    }
}

// A tabbed header of one number makes a spectrum of the X value and the
// value of each later line; the header is still axis 1's.
TEST_F(TextFilterTest, ATabbedHeaderOfOneNumberIsTheSpectrumsAxisOne) {
    // The leading tab marks 10 as a header. With only one value column the result has a single
    // dimension of two points, X 1 and 3.
    IZMBDataMatrix* m = Read("\t10\n1\t2\n3\t4\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(Instance(m), "Spectrum");
    ASSERT_EQ(Shape(m), std::vector<int32_t>{2});
    EXPECT_EQ(Values(m), (std::vector<float>{2, 4}));
    EXPECT_EQ(Axis(m, 0, 2), (std::vector<float>{1, 3}));
    const float* values = nullptr;
    int32_t count = 0;
    // The matrix has dimension 0 only, so axis 1 lies one past it, and the header's number is kept
    // there.
    ASSERT_EQ(m->GetAxis(1, &values, &count, nullptr, nullptr, nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(count, 1);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 10.0f);
}

TEST_F(TextFilterTest, MoreRowsThanOneAllocationStepAreKept) {
    std::string text;
    // Row i holds i and 2i, so a lost or shifted row shows in the numbers: the last value must be
    // 2 * 199 = 398 and the X of row 150 must be 150.
    for (int i = 0; i < 200; ++i) text += std::to_string(i) + "\t" + std::to_string(2 * i) + "\n";
    IZMBDataMatrix* m = Read(text);
    ASSERT_TRUE(m);
    ASSERT_EQ(Shape(m), std::vector<int32_t>{200});
    const std::vector<float> v = Values(m);
    EXPECT_EQ(v[199], 398);
    EXPECT_EQ(Axis(m, 0, 200)[150], 150);
}

TEST_F(TextFilterTest, AnEmptyFileGivesNoObject) {
    EXPECT_FALSE(Read("", E_FAIL));
    // A first line of text is accepted when numbers follow, as in the layout cases. Here no line
    // has any, so nothing is left to make an object from.
    EXPECT_FALSE(Read("no numbers here\n", E_FAIL));
}

TEST_F(TextFilterTest, RandomBytesGiveAnErrorOrAWholeObject) {
    // The fixed seed makes each run use the same inputs, so a failing round can be repeated.
    std::mt19937 random(11);
    // Length 0 is in the range, so an empty file can turn up among the rounds.
    std::uniform_int_distribution<int> byte(0, 255), length(0, 3000);
    const std::string alphabet = "0123456789.,;:\t\r\n -+eE";
    for (int round = 0; round < 300; ++round) {
        std::string text(static_cast<size_t>(length(random)), '\0');
        // Odd rounds take any byte at all. Even rounds draw from digits, separators and signs,
        // which get much further into the number parsing than raw bytes do.
        for (char& c : text)
            c = round % 2 ? static_cast<char>(byte(random)) : alphabet[static_cast<size_t>(byte(random)) % alphabet.size()];
        const auto file = ScratchFile("random.txt");
        std::ofstream(file, std::ios::binary) << text;
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        const HRESULT hr = filter->Load(file.c_str(), &reserved, &out, &count);
        // Random text may be refused or accepted, and both are fine. What counts is that a failure
        // reports no object and a success reports exactly one, with positive sizes throughout.
        if (FAILED(hr)) {
            EXPECT_EQ(count, 0);
            continue;
        }
        ASSERT_EQ(count, 1);
        auto* m = static_cast<IZMBDataMatrix*>(out[0]);
        const std::vector<int32_t> shape = Shape(m);
        ASSERT_FALSE(shape.empty());
        for (int32_t size : shape) EXPECT_GT(size, 0);
    }
}

TEST_F(TextFilterTest, SpectraAndMapsAreWrittenWithOrWithoutTheirAxes) {
    IZMBDataMatrix* spectrum = Read("100 1.5\n200 2.5\n300 3.5\n");
    ASSERT_TRUE(spectrum);
    // The input was separated by blanks and comes out separated by tabs. The mode has not been
    // touched yet, so this is also the default behaviour.
    EXPECT_EQ(Written(spectrum), "100\t1.5\n200\t2.5\n300\t3.5\n");
    // Mode 0 leaves out the X column; a map written this way loses both its header line and its
    // row labels.
    filter->m_nMode = 0;
    EXPECT_EQ(Written(spectrum), "1.5\n2.5\n3.5\n");

    // Back to writing axes, since the map's table has to carry them to be read again.
    filter->m_nMode = 1;
    IZMBDataMatrix* map = Read("\t10\t20\t30\n1\t1\t2\t3\n2\t4\t5\t6\n");
    ASSERT_TRUE(map);
    const std::string table = Written(map);
    EXPECT_EQ(table, "\t10\t20\t30\n1\t1\t2\t3\n2\t4\t5\t6\n");
    // Read back, the written table is the same map.
    IZMBDataMatrix* again = Read(table);
    ASSERT_TRUE(again);
    // `map` came from the load before `again`, so the first matrix must outlive a second load by
    // the same filter.
    EXPECT_EQ(Values(again), Values(map));
    EXPECT_EQ(Axis(again, 1, 3), (std::vector<float>{10, 20, 30}));
    filter->m_nMode = 0;
    EXPECT_EQ(Written(map), "1\t2\t3\n4\t5\t6\n");
}

}  // namespace

namespace {

// What the filter writes it reads back whole: a map whose rows are longer
// than 64,000 characters and a spectrum of more than 100,000 points. A cut
// there would drop values without a word.
TEST_F(TextFilterTest, LongLinesAndManyLinesAreReadWhole) {
    // The header is a run of "\t" plus number and so begins with a tab, which makes it axis 1. The
    // row starts with its own axis value, 1.
    std::string header, row = "1";
    for (int c = 0; c < 10000; ++c) {
        header += "\t" + std::to_string(1000 + c);
        row += "\t" + std::to_string(123456 + c);
    }
    // Each cell takes a tab and six digits, so the row has 1 + 7 * 10000 = 70001 characters. The
    // check keeps the test meaningful if the numbers are changed.
    ASSERT_GT(row.size(), 64000u);
    // The last row has one value only. It neither narrows the map nor gets dropped: the shape
    // stays 2 x 10000.
    IZMBDataMatrix* map = Read(header + "\n" + row + "\n2\t5\n");
    ASSERT_TRUE(map);
    ASSERT_EQ(Shape(map), (std::vector<int32_t>{2, 10000}));
    const std::vector<float> values = Values(map);
    // 123456 + 9999 = 133455 has six digits and is far below 2^24, so a float holds it exactly and
    // it also survives the writing below.
    EXPECT_EQ(values[9999], 123456.0f + 9999);
    // With 10000 columns, flat index 10000 is the first cell of the second row.
    EXPECT_EQ(values[10000], 5.0f);
    EXPECT_EQ(Axis(map, 1, 10000)[9999], 1000.0f + 9999);
    EXPECT_EQ(Axis(map, 0, 2), (std::vector<float>{1, 2}));
    // Written again (with "%g", which keeps six digits) and read back: the same row.
    IZMBDataMatrix* again = Read(Written(map));
    ASSERT_TRUE(again);
    ASSERT_EQ(Shape(again), Shape(map));
    EXPECT_EQ(Values(again)[9999], 123456.0f + 9999);

    // A number at the end of a long line of blanks is still read.
    IZMBDataMatrix* m = Read(std::string(70000, ' ') + "12345\n3\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(Values(m), (std::vector<float>{12345, 3}));

    std::string many;
    // Line i holds i % 10. The last i is 100004, so the final value has to be 4; a read cut short
    // would give a different shape.
    for (int i = 0; i < 100005; ++i) many += std::to_string(i % 10) + "\n";
    m = Read(many);
    ASSERT_TRUE(m);
    ASSERT_EQ(Shape(m), std::vector<int32_t>{100005});
    EXPECT_EQ(Values(m).back(), 4.0f);
}

}  // namespace

namespace {

// A spectrum's point is written with every axis value it has, axis index 0
// first and then 1, 2, ... while there is one; a map's row with its place on
// each leading dimension as that axis's value.
TEST_F(TextFilterTest, EveryAxisValueOfAPointComesBeforeItsValue) {
    auto* spectrum = host.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
    const int32_t points = 3;
    ASSERT_EQ(spectrum->Allocate(1, &points, ZMB_FLOAT, -1), S_OK);
    // Two scales for the same three points, in different units, go onto the one dimension below.
    const float values[] = {1.5f, 2.5f, 3.5f}, shifts[] = {100, 200, 300}, lengths[] = {0.25f, 0.5f, 0.75f};
    for (uint32_t i = 0; i < 3; ++i) spectrum->SetValue(i, &values[i], ZMB_FLOAT);
    ASSERT_EQ(spectrum->SetAxis(0, shifts, 3, "Raman shift", "Spectr", "1/cm", 0, 8), S_OK);
    // The second to last argument is the axis index. Index 1 adds a second scale beside index 0
    // instead of replacing it.
    ASSERT_EQ(spectrum->SetAxis(0, lengths, 3, "Wavelength", "Spectr", "nm", 1, 8), S_OK);
    EXPECT_EQ(Written(spectrum), "100\t0.25\t1.5\n200\t0.5\t2.5\n300\t0.75\t3.5\n");

    auto* map = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    // Two Y places, two X places and three bands. Value i lies at Y i / 6, X i / 3 % 2 and band i
    // % 3.
    const int32_t sizes[] = {2, 2, 3};
    ASSERT_EQ(map->Allocate(3, sizes, ZMB_FLOAT, -1), S_OK);
    for (uint32_t i = 0; i < 12; ++i) {
        const float v = static_cast<float>(i);
        map->SetValue(i, &v, ZMB_FLOAT);
    }
    const float ys[] = {5, 6}, xs[] = {-1, -2}, bands[] = {10, 20, 30};
    map->SetAxis(0, ys, 2, nullptr, nullptr, nullptr, 0, 8);
    map->SetAxis(1, xs, 2, nullptr, nullptr, nullptr, 0, 8);
    map->SetAxis(2, bands, 3, nullptr, nullptr, nullptr, 0, 8);
    // The header starts with two tabs, one for each leading column. Value 7 stands in the row of Y
    // 6 and X -1, under band 20.
    EXPECT_EQ(Written(map), "\t\t10\t20\t30\n5\t-1\t0\t1\t2\n5\t-2\t3\t4\t5\n6\t-1\t6\t7\t8\n6\t-2\t9\t10\t11\n");
}

}  // namespace
