// Channel expressions and conversion tables on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modules/acquisition/shared/expression.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/win_constants.h"

namespace {

CVQConversionTables Tables(std::initializer_list<std::pair<const char*, const char*>> tables) {
    CVQConversionTables loaded;
    for (const auto& [name, text] : tables) {
        std::istringstream in(text);
        EXPECT_EQ(loaded.Add(name, in), S_OK) << name;
    }
    return loaded;
}

struct Case {
    const char* text;
    float channels[3];
    float expected;  // NaN: must not compile
};

TEST(Expression, EvaluatesAsStoredExpressionsExpect) {
    const float fail = std::nanf("");
    const Case cases[] = {
        {"(ai0+ai1)/2", {3, 5, 0}, 4},
        {"ai0-ai1-ai2", {5, 1, 1}, 5},   // groups to the right: 5 - (1 - 1)
        {"ai0/ai1/ai2", {8, 4, 2}, 4},   // 8 / (4 / 2)
        {"-ai0", {2.5f, 0, 0}, -2.5f},   // 0 minus ai0
        {"ai0*-1", {7, 0, 0}, -1},       // (ai0 * 0) - 1
        {"ai1/ai0", {0, 1, 0}, 1e9f},    // a zero divisor counts as 1e-9
        {" AI0 + 0.5 ", {1, 0, 0}, 1.5f},
        {"ai0^2", {3, 0, 0}, 9},
        {"(ai0)", {4, 0, 0}, 4},
        {"2", {0, 0, 0}, 2},
        {"1e3", {0, 0, 0}, fail},        // no exponent notation
        {"(ai0", {0, 0, 0}, fail},
        {"ai0)", {0, 0, 0}, fail},
        {"ai3", {0, 0, 0}, fail},        // beyond the inputs compiled
        {"foo(ai0)", {0, 0, 0}, fail},
        // A constant is a float: beyond its range the expression does not compile.
        {"ai0*100000000000000000000000000000000000000", {2, 0, 0}, 2e38f},
        {"ai0*1000000000000000000000000000000000000000", {0, 0, 0}, fail},
        {"0.0000000000000000000000000000000000000000000000001+ai0", {3, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        CVQExpression e;
        const int32_t r = e.Compile(c.text, 3);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(r, -1) << c.text;
            continue;
        }
        ASSERT_EQ(r, 0) << c.text;
        EXPECT_FLOAT_EQ(e.Evaluate(c.channels), c.expected) << c.text;
        // As a line of 300 points (more than one block), each the same.
        std::vector<float> sets(300 * 8), out(300);
        for (size_t i = 0; i < 300; ++i) std::copy_n(c.channels, 3, &sets[i * 8]);
        e.EvaluateLine(sets.data(), 8, 300, out.data());
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.text;
        EXPECT_FLOAT_EQ(out[299], c.expected) << c.text;
        // As columns of the same line, read in place.
        std::vector<float> cols(300 * 3);
        for (size_t i = 0; i < 300; ++i)
            for (size_t m = 0; m < 3; ++m) cols[m * 300 + i] = c.channels[m];
        const float* columns[8] = {&cols[0], &cols[300], &cols[600]};
        std::fill(out.begin(), out.end(), -1.0f);
        e.EvaluateColumns(columns, 300, out.data());
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.text;
        EXPECT_FLOAT_EQ(out[299], c.expected) << c.text;
        EXPECT_FLOAT_EQ(cols[0], c.channels[0]) << "the columns are only read";
    }
}

TEST(Expression, AConstantOfMoreDigitsThanADoubleHoldsDoesNotCompile) {
    CVQExpression e;
    EXPECT_EQ(e.Compile("ai0*1" + std::string(400, '0'), 1), -1);
    EXPECT_EQ(e.Compile("ai0+0." + std::string(400, '0') + "1", 1), 0);
    const float v[8] = {2};
    EXPECT_FLOAT_EQ(e.Evaluate(v), 2.0f);
}

TEST(Expression, TheLongestTableNameThatBeginsTheTextIsApplied) {
    // "pmtx" is listed first, as a longer path loads first.
    const CVQConversionTables tables = Tables({{"pmtx", "1;10"}, {"pmt", "1;2"}});
    CVQExpression e;
    ASSERT_EQ(e.Compile("pmtx(ai0)", 1, &tables), 0);
    const float v[8] = {0.5f};
    EXPECT_FLOAT_EQ(e.Evaluate(v), 5.0f);
    float line = 0.0f;
    e.EvaluateLine(v, 8, 1, &line);
    EXPECT_FLOAT_EQ(line, 5.0f);
    ASSERT_EQ(e.Compile("pmt ai0", 1, &tables), 0);
    EXPECT_FLOAT_EQ(e.Evaluate(v), 1.0f);
}

TEST(Expression, MoreThan256RegistersFailToCompileInsteadOfOverrunning) {
    // Every constant takes a register of its own.
    std::string text = "ai0";
    for (int i = 0; i < 300; ++i) text += "+1";
    CVQExpression e;
    EXPECT_EQ(e.Compile(text, 1), -1);
    EXPECT_LE(e.Registers(), CVQExpression::kMaxRegisters);
    for (const uint32_t step : e.Steps()) EXPECT_LT((step >> 16), static_cast<uint32_t>(e.Registers()));
    std::string fits = "ai0";
    for (int i = 0; i < 100; ++i) fits += "+1";
    ASSERT_EQ(e.Compile(fits, 1), 0);
    const float v[8] = {1};
    EXPECT_FLOAT_EQ(e.Evaluate(v), 101.0f);
}

TEST(ConversionTable, ReadsPairsSortsAndMergesThem) {
    // The y of the last line stands at character 64, then at character 63.
    const std::string pastTheCut = "0,0\n2,4\n1," + std::string(61, ' ') + "9";
    const std::string atTheCut = "0,0\n2,4\n1," + std::string(60, ' ') + "9";
    struct TableCase {
        const char* text;
        bool ok;
        float x, y;  // one lookup
    } const cases[] = {
        {"1;2", true, 0.5f, 1.0f},                // one pair: the line through the origin
        {"1;2", true, 3.0f, 6.0f},                // extrapolated above
        {"0,5", false, 0, 0},                     // a single pair with x 0
        {"1 10\n1 20\n2 30", true, 1.0f, 15.0f},  // equal x merge to their mean
        {"1 10\n1 20\n1 40\n2 0", true, 1.0f, 27.5f},  // a third one into that mean
        {"x y\n# comment\n1=1\n3=5\n\n", true, 2.0f, 3.0f},
        {"2,4\n0,0\n1,1", true, 1.5f, 2.5f},      // sorted by x
        {"2,4\n0,0\n1,1", true, -1.0f, -1.0f},    // below: the first segment's line
        {"2,4\n0,0\n1,1", true, 3.0f, 7.0f},      // above: the last segment's line
        {"1,1\n1,2\n1,4", false, 0, 0},           // one x only
        {"plain text", false, 0, 0},
        {"0,0\nnan,5\n2,4", true, 1.0f, 2.0f},  // a pair that is no point is skipped
        {"0,0\n1,nan\n2,4", true, 1.0f, 2.0f},
        {"inf;1\n0;0\n1;1\n-inf;3", true, 0.5f, 0.5f},
        {"nan,nan\n1,inf", false, 0, 0},
        {"--1,5\n+-2,4\n1,2", true, 0.5f, 1.0f},  // a doubled sign is no number
        // Only the first 63 characters of a line count.
        {pastTheCut.c_str(), true, 1.0f, 2.0f},
        {atTheCut.c_str(), true, 1.0f, 9.0f},
    };
    for (const TableCase& c : cases) {
        std::istringstream in(c.text);
        CVQConversionTable table;
        EXPECT_EQ(table.Read(in) == S_OK, c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(table.Lookup(c.x), c.y) << c.text;
        }
    }
    std::istringstream merged("1 10\n1 20\n2 30");
    CVQConversionTable table;
    ASSERT_EQ(table.Read(merged), S_OK);
    ASSERT_EQ(table.Pairs().size(), 2u);
    EXPECT_FLOAT_EQ(table.Pairs()[0].y, 15.0f);
    EXPECT_FLOAT_EQ(table.Pairs()[1].x, 2.0f);
}

TEST(ConversionTable, AFolderLoadsSubFoldersSkipsDotFilesAndPlainText) {
    const kestrola::testing::ScratchFolder scratch("ktv-tables");
    const std::filesystem::path& folder = scratch.path();
    std::filesystem::create_directories(folder / "sub");
    auto write = [&](const std::filesystem::path& file, const char* text) { std::ofstream(folder / file) << text; };
    write("gain.txt", "1;2\n");
    write("sub/pmt.dat", "0 0\n1 3\n");
    write(".hidden.txt", "0 0\n1 1\n");
    write("readme.txt", "just words\n");
    CVQConversionTables tables;
    tables.Load(folder);
    std::vector<std::string> names;
    for (int32_t j = 0; j < tables.Count(); ++j) names.push_back(tables.Name(j));
    EXPECT_EQ(names, (std::vector<std::string>{"pmt", "gain"}));  // the longer path first
    CVQExpression e;
    EXPECT_EQ(e.Compile("readme(ai0)", 1, &tables), -1);
    ASSERT_EQ(e.Compile("gain(ai0)", 1, &tables), 0);
    const float v[8] = {0.5f};
    EXPECT_FLOAT_EQ(e.Evaluate(v), 1.0f);
    tables.Load(folder / "missing");
    EXPECT_EQ(tables.Count(), 0);
}

// A sub-folder's link back to the table folder does not walk it again:
// each table is loaded once (the walk went round down to the system's link
// limit, a copy of each table at every level; two such links never ended).
TEST(ConversionTable, AFolderReachedAgainThroughALinkIsWalkedOnce) {
    const kestrola::testing::ScratchFolder scratch("ktv-linked");
    const std::filesystem::path& folder = scratch.path();
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "gain.txt") << "1;2\n";
    std::ofstream(folder / "sub" / "pmt.dat") << "0 0\n1 3\n";
    std::filesystem::create_directory_symlink("..", folder / "sub" / "back");
    std::vector<std::filesystem::path> list;
    ListFiles(folder, "", list);
    EXPECT_EQ(list.size(), 2u);
    CVQConversionTables tables;
    tables.Load(folder);
    std::vector<std::string> names;
    for (int32_t j = 0; j < tables.Count(); ++j) names.push_back(tables.Name(j));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gain", "pmt"}));
}

// With an extension only files that carry it are listed, whatever its
// letter case, sub-folders included; dot entries never.
TEST(ConversionTable, AListWithAnExtensionKeepsOnlyItsFiles) {
    const kestrola::testing::ScratchFolder scratch("ktv-list");
    const std::filesystem::path& folder = scratch.path();
    std::filesystem::create_directories(folder / "sub.txt");
    for (const char* file : {"a.TXT", "b.dat", "sub.txt/c.txt", ".d.txt", "txt", "e.txt.bak"})
        std::ofstream(folder / file) << "1;2\n";
    std::vector<std::filesystem::path> list;
    ListFiles(folder, "txt", list);
    std::vector<std::string> names;
    for (const auto& path : list) names.push_back(path.lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.TXT", "sub.txt/c.txt"}));
}

}  // namespace
