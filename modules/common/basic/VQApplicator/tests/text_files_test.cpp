// Text and CSV files through "LoadSave": layouts read, written back, and
// numbers independent of the process locale.

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <random>
#include <thread>

#include "app/assembly/testing/number_blocks.h"
#include "applicator_fixture.h"

namespace {

const char kMapText[] =
    "\t\t100\t200\r\n"
    "1\t1\t5\t6\r\n"
    "1\t2\t7\t8\r\n"
    "2\t1\t9\t10\r\n"
    "2\t2\t11\t12\r\n";

TEST_F(ApplicatorTest, MapTextReadsIntoTheMapAndWritesBackByteForByte) {
    WriteFile(Path("map.txt"), kMapText);
    Data()["Info"]["IndexUnit"] = 2;
    Data()["Info"]["NameUnits"][2] = "cm-1";
    int32_t id = 0;
    // Read as spectral data (0x4), not shown (0x2).
    ASSERT_EQ(LoadSave(0x4 | 0x2, &id, FileName("map.txt")), S_OK);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{100, 200}));
    EXPECT_EQ(Text(axes[1]["Type"]), "Spectr");
    EXPECT_EQ(Text(axes[1]["Unit"]), "cm-1");
    // Axis 2 closes when its values turn back from 2 to 1.
    EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{1, 2}));
    EXPECT_EQ(Text(axes[2]["Type"]), "X");
    EXPECT_EQ(Text(axes[2]["Unit"]), "\xB5m");
    EXPECT_EQ(FloatsOf(axes[3]["Values"]), (std::vector<float>{1, 2}));
    EXPECT_EQ(Text(axes[3]["Type"]), "Y");
    EXPECT_EQ(FloatsOf(axes[0]["Values"]), (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Text(DataNode(id)["Type"]), "SpIm");
    EXPECT_EQ(WText(DataNode(id)["Title"]), "map");

    int32_t save = id;
    ASSERT_EQ(LoadSave(0x1 | 0x2, &save, FileName("again.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("again.txt")), kMapText);
}

// A name in its Windows form (backslashes, another letter case), as scripts
// and stored lists hand it, reaches the same file for a load as for a save,
// and the title is the name the file has.
TEST_F(ApplicatorTest, AWindowsFormNameLoadsTheFileItSaves) {
    WriteFile(Path("Table.txt"), "100\t5\r\n200\t6\r\n");
    std::u16string windows = FileName("TABLE.TXT");
    std::replace(windows.begin(), windows.end(), u'/', u'\\');
    int32_t id = 0;
    ASSERT_EQ(LoadSave(0x2, &id, windows.c_str()), S_OK);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{100, 200}));
    EXPECT_EQ(WText(DataNode(id)["Title"]), "Table");
}

// A map whose values are grey bytes is written as their numbers, the text
// of the same values held as floats; integers hold no lines and fail.
TEST_F(ApplicatorTest, AGreyMapIsWrittenAsItsBytes) {
    WriteFile(Path("map.txt"), kMapText);
    for (const int32_t kind : {VQ_GRAY, VQ_INT}) {
        SCOPED_TRACE(kind);
        int32_t id = 0;
        ASSERT_EQ(LoadSave(0x4 | 0x2, &id, FileName("map.txt")), S_OK);
        {
            BlockAccess block(DataNode(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind, 8);
            ASSERT_TRUE(block.data());
            for (int k = 0; k < 8; ++k) {
                if (kind == VQ_GRAY)
                    static_cast<uint8_t*>(block.data())[k] = static_cast<uint8_t>(5 + k);
                else
                    static_cast<int32_t*>(block.data())[k] = 5 + k;
            }
        }
        int32_t save = id;
        const HRESULT saved = LoadSave(0x1 | 0x2, &save, FileName("grey.txt"));
        if (kind == VQ_INT) {
            EXPECT_EQ(saved, E_FAIL);
            continue;
        }
        ASSERT_EQ(saved, S_OK);
        EXPECT_EQ(ReadFile(Path("grey.txt")), kMapText);
    }
}

// Axes stored as doubles or integers are written as their numbers, the same
// text as float axes give.
TEST_F(ApplicatorTest, AxesOfEveryNumberKindAreWrittenAsTheirValues) {
    WriteFile(Path("map.txt"), kMapText);
    for (const int32_t kind : {VQ_FLOAT, VQ_DOUBLE, VQ_INT}) {
        SCOPED_TRACE(kind);
        int32_t id = 0;
        ASSERT_EQ(LoadSave(0x4 | 0x2, &id, FileName("map.txt")), S_OK);
        const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
        const std::vector<std::vector<int32_t>> values = {{100, 200}, {1, 2}, {1, 2}};
        for (int32_t a = 1; a <= 3; ++a)
            kestrola::testing::SetNumbers(axes[a]["Values"], kind, values[static_cast<size_t>(a - 1)]);
        int32_t save = id;
        ASSERT_EQ(LoadSave(0x1 | 0x2, &save, FileName("kinds.txt")), S_OK);
        EXPECT_EQ(ReadFile(Path("kinds.txt")), kMapText);
    }
}

// The positions of a row count from the matrix sizes of the lower axes, whose
// product may pass 32 bits (axes of 65536 positions each, as a damaged file
// can hold beside a few spectra): the row is still placed on every axis.
TEST_F(ApplicatorTest, ARowIsPlacedWhenTheLowerAxesMultiplyPast32Bits) {
    std::vector<float> wide(65536);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<float>(i);
    int32_t id = NewMatrix("SpIm", {{100, 200}, wide, wide, {1, 2}}, {5, 6, 7, 8});
    ASSERT_EQ(LoadSave(0x1 | 0x2, &id, FileName("wide.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("wide.txt")),
              "\t\t\t100\t200\r\n1\t0\t0\t5\t6\r\n1\t0\t1\t7\t8\r\n");
}

// A CSV file leads a map with empty header cells that are commas: read back,
// they name the coordinate axes as leading tabs do, so the data keeps its shape.
TEST_F(ApplicatorTest, MapWrittenAsCsvReadsBackWithTheSameAxes) {
    WriteFile(Path("map.txt"), kMapText);
    int32_t id = 0;
    ASSERT_EQ(LoadSave(0x4 | 0x2, &id, FileName("map.txt")), S_OK);
    int32_t save = id;
    ASSERT_EQ(LoadSave(0x1 | 0x2, &save, FileName("map.csv")), S_OK);
    ASSERT_EQ(ReadFile(Path("map.csv")).substr(0, 10), ",,100,200\r");
    int32_t back = 0;
    ASSERT_EQ(LoadSave(0x4 | 0x2, &back, FileName("map.csv")), S_OK);
    const CVQVar axes = DataNode(back)["Matrix"]["Axis"];
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{100, 200}));
    EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{1, 2}));
    EXPECT_EQ(FloatsOf(axes[3]["Values"]), (std::vector<float>{1, 2}));
    EXPECT_EQ(FloatsOf(axes[0]["Values"]), (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));
    // The same commas in a ".txt" file are empty values, not header cells.
    WriteFile(Path("commas.txt"), ReadFile(Path("map.csv")));
    int32_t plain = 0;
    ASSERT_EQ(LoadSave(0x4 | 0x2, &plain, FileName("commas.txt")), S_OK);
    EXPECT_EQ(FloatsOf(DataNode(plain)["Matrix"]["Axis"][1]["Values"]).size(), 4u);
}

TEST_F(ApplicatorTest, TextLayoutsReadAsTheirFirstLineSays) {
    struct Case {
        const char* name;
        const char* text;
        int32_t mode;
        std::vector<float> x, values;
        const char* type;
    };
    const Case cases[] = {
        {"two columns", "100\t5\r\n200\t6\r\n", 0x2, {100, 200}, {5, 6}, "Spectrum"},
        {"one column", "5\r\n6\r\n7\r\n", 0x2, {1, 2, 3}, {5, 6, 7}, "Spectrum"},
        {"NaN leaves an empty token",
         "1\tNaN\t3\r\n4\t5\t6\r\n",
         0x2,
         {1, 2, 3},
         {1, 0, 3, 4, 5, 6},
         "Image"},
        {"decimal comma", "1,5;2,5\r\n", 0x2 | 0x8, {1.5f}, {2.5f}, "Spectrum"},
        {"comment lines",
         "#Name=\tx\n#Other=\t2\n10\t1\r\n20\t2\r\n",
         0x2,
         {10, 20},
         {1, 2},
         "Spectrum"},
        {"single line without line end", "7 8", 0x2, {7}, {8}, "Spectrum"},
        // An empty line is no row and no token: the X and value columns of a
        // spectrum stay paired, a table keeps its rows.
        {"empty line in a spectrum", "100\t5\r\n\r\n200\t6\r\n", 0x2, {100, 200}, {5, 6}, "Spectrum"},
        {"empty line in a table", "1\t2\t3\n\n4\t5\t6\n", 0x2, {1, 2, 3}, {1, 2, 3, 4, 5, 6}, "Image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("case.txt"), c.text);
        int32_t id = 0;
        ASSERT_EQ(LoadSave(c.mode, &id, FileName("case.txt")), S_OK);
        EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]), c.x);
        EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]), c.values);
        EXPECT_EQ(Text(DataNode(id)["Type"]), c.type);
    }
}

TEST_F(ApplicatorTest, PlainTableReadAsImageGetsNumberedAxes) {
    WriteFile(Path("table.txt"), "1\t2\t3\r\n4\t5\t6\r\n");
    int32_t id = 0;
    ASSERT_EQ(LoadSave(0x2, &id, FileName("table.txt")), S_OK);
    const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{1, 2}));
    EXPECT_EQ(Text(axes[1]["Type"]), "X");
    EXPECT_EQ(Text(axes[2]["Type"]), "Y");
    EXPECT_EQ(Text(DataNode(id)["Type"]), "Image");
}

std::string RandomBytes(size_t count) {
    std::mt19937 random(11);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST_F(ApplicatorTest, BadTextIsRefusedAndMakesNoData) {
    const int32_t before = Data()["Datas"].GetSize();
    struct Case {
        const char* name;
        std::string text;
    };
    // A map whose leading columns all climb: every column a new axis value, so
    // the positions multiply to lines^columns.
    auto climbing = [](int columns, int lines) {
        std::string text = std::string(static_cast<size_t>(columns), '\t') + "1\t2\r\n";
        for (int line = 1; line <= lines; ++line) {
            for (int c = 0; c < columns; ++c) text += std::to_string(line) + "\t";
            text += "5\t6\r\n";
        }
        return text;
    };
    std::string wideFirstLine;
    for (int i = 1; i <= 200; ++i) wideFirstLine += std::to_string(i) + "\t";
    wideFirstLine += "0\r\n";
    for (int i = 0; i < 2000; ++i) wideFirstLine += "1\r\n";
    const Case cases[] = {{"no digits", "abc\r\n"},
                          {"sixteen leading tabs", std::string(16, '\t') + "1\t2\r\n"},
                          // fifteen coordinate columns would make an axis 16, past the last axis
                          {"fifteen leading tabs", climbing(15, 1)},
                          {"positions beyond the text", climbing(3, 100)},
                          {"positions wrapping the size", climbing(14, 40)},
                          {"rows beyond the text", wideFirstLine},
                          {"empty", ""},
                          // Random bytes named .txt: their digits made a map of a few points.
                          {"random bytes", RandomBytes(4000)},
                          {"a control byte among numbers", "100\t5\r\n200\x01\t6\r\n"},
                          {"words with digits and no number", "mp3 player v2\r\nsee page4\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("bad.txt"), c.text);
        VQHeadlessPrompt().ClearLog();
        int32_t id = 5;
        EXPECT_EQ(LoadSave(0x2, &id, FileName("bad.txt")), E_FAIL);
        EXPECT_EQ(Data()["Datas"].GetSize(), before);
        // The user hears which file did not open.
        const auto asked = VQHeadlessPrompt().Asked();
        EXPECT_EQ(asked.size(), 1u);
        if (asked.empty()) continue;
        EXPECT_NE(asked[0].text.find(FileName("bad.txt")), std::u16string::npos);
        EXPECT_NE(asked[0].text.find(u"not a text table"), std::u16string::npos);
    }
    int32_t id = 0;
    EXPECT_EQ(LoadSave(0x2, &id, FileName("absent.txt")), E_FAIL);
    EXPECT_EQ(LoadSave(0x2, &id, u""), E_FAIL);
}

TEST_F(ApplicatorTest, MapWithEveryCoordinateAxisReads) {
    std::string text = std::string(14, '\t') + "100\t200\r\n";
    for (int c = 0; c < 14; ++c) text += "1\t";
    text += "5\t6\r\n";
    WriteFile(Path("axes.txt"), text);
    int32_t id = 0;
    ASSERT_EQ(LoadSave(0x2, &id, FileName("axes.txt")), S_OK);
    EXPECT_EQ(DataNode(id)["Matrix"]["Axis"][15]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE),
              1);
    EXPECT_FALSE(DataNode(id)["Matrix"]["Axis"][16].Exists());
}

TEST_F(ApplicatorTest, InfiniteValuesReadBackAfterAWrite) {
    WriteFile(Path("infinite.txt"), "100\t1e999\r\n200\t-1e999\r\n");
    int32_t id = 0;
    ASSERT_EQ(LoadSave(0x2, &id, FileName("infinite.txt")), S_OK);
    const std::vector<float> infinite{HUGE_VALF, -HUGE_VALF};
    ASSERT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]), infinite);
    int32_t save = id;
    ASSERT_EQ(LoadSave(0x1 | 0x2, &save, FileName("infinite-again.txt")), S_OK);
    int32_t again = 0;
    ASSERT_EQ(LoadSave(0x2, &again, FileName("infinite-again.txt")), S_OK);
    EXPECT_EQ(FloatsOf(DataNode(again)["Matrix"]["Axis"][0]["Values"]), infinite);
}

// Positions that "%g" would write alike must stay apart, or the map read back
// loses spectra and writes a different text.
TEST_F(ApplicatorTest, PositionsApartPastSixDigitsKeepTheMapShape) {
    struct Case {
        const char* name;
        std::vector<float> positions;
        int32_t saveMode, loadMode;
        const char* firstPosition;
    };
    const Case cases[] = {
        {"seven digits", {1111111, 1111112, 1111113}, 0, 0, "\r\n1111111\t"},
        {"fraction", {0.1234567f, 0.1234568f}, 0, 0, "\r\n0.1234567\t"},
        {"exponent form, falling", {123456792, 123456784}, 0, 0, "\r\n1.2345679e+08\t"},
        {"decimal comma", {1111111.5f, 1111111.625f}, 0x10, 0x8, "\r\n1111111,5\t"},
        {"six digits do", {0.5f, 1250.25f}, 0, 0, "\r\n0.5\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> values(2 * c.positions.size(), 1.0f);
        int32_t id = NewMatrix("SpIm", {{100, 200}, c.positions}, values);
        ASSERT_EQ(LoadSave(0x1 | 0x2 | c.saveMode, &id, FileName("positions.txt")), S_OK);
        const std::string once = ReadFile(Path("positions.txt"));
        EXPECT_NE(once.find(c.firstPosition), std::string::npos) << once;
        int32_t back = 0;
        ASSERT_EQ(LoadSave(0x2 | c.loadMode, &back, FileName("positions.txt")), S_OK);
        EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][2]["Values"]), c.positions);
        EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]), values);
        ASSERT_EQ(LoadSave(0x1 | 0x2 | c.saveMode, &back, FileName("positions.txt")), S_OK);
        EXPECT_EQ(ReadFile(Path("positions.txt")), once);
    }
}

TEST_F(ApplicatorTest, LoadedTextCountsAsSaved) {
    WriteFile(Path("saved.txt"), "100\t5\r\n200\t6\r\n");
    int32_t id = 0;
    ASSERT_EQ(LoadSave(0x2, &id, FileName("saved.txt")), S_OK);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Stamp"]["FileDirty"]), DataNode(id).GetStamp());
    EXPECT_EQ(WText(DataNode(id)["File"]), kestrola::os::utf16ToUtf8(FileName("saved.txt")));
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Stamp"]["DependDirty"]),
              Data()["Depends"][id].GetStamp());
}

// A load shows the new data unless the caller asks it not to (0x2).
TEST_F(ApplicatorTest, LoadedTextIsShownUnlessAskedNotTo) {
    WriteFile(Path("shown.txt"), "100\t5\r\n200\t6\r\n");
    auto listed = [&](int32_t id) {
        const CVQVar areas = Data()["Areas"];
        for (int32_t a = 0; a < areas.GetSize(); ++a)
            if (areas[a]["Datas"][id].Exists()) return true;
        return false;
    };
    int32_t hidden = 0;
    ASSERT_EQ(LoadSave(0x2, &hidden, FileName("shown.txt")), S_OK);
    EXPECT_FALSE(listed(hidden));
    int32_t shown = 0;
    ASSERT_EQ(LoadSave(0, &shown, FileName("shown.txt")), S_OK);
    EXPECT_TRUE(listed(shown));
}

TEST_F(ApplicatorTest, WriterHonoursOrderRowLimitCsvAndDecimalComma) {
    const int32_t spectrum = NewMatrix("Spectrum", {{300, 200, 100}}, {1.5f, 2.5f, 3.5f});
    struct Case {
        const char* name;
        const char* file;
        int32_t mode;
        const char* expected;
    };
    const Case cases[] = {
        {"stored order", "a.txt", 0x1 | 0x2, "300\t1.5\r\n200\t2.5\r\n100\t3.5\r\n"},
        {"rising X", "b.txt", 0x1 | 0x2 | 0x4, "100\t3.5\r\n200\t2.5\r\n300\t1.5\r\n"},
        {"values only, one per line", "c.txt", 0x1, "1.5\r\n2.5\r\n3.5\r\n"},
        {"CSV in capitals", "d.CSV", 0x1 | 0x2, "300,1.5\r\n200,2.5\r\n100,3.5\r\n"},
        {"CSV with decimal comma", "e.csv", 0x1 | 0x2 | 0x10, "300,1,5\r\n200,2,5\r\n100,3,5\r\n"},
        {"text with decimal comma", "f.txt", 0x1 | 0x2 | 0x10,
         "300\t1,5\r\n200\t2,5\r\n100\t3,5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = spectrum;
        ASSERT_EQ(LoadSave(c.mode, &id, FileName(c.file)), S_OK);
        EXPECT_EQ(ReadFile(Path(c.file)), c.expected);
    }

    std::vector<float> values(6 * 2);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    const int32_t rows = NewMatrix("Image", {{1, 2}, {1, 2, 3, 4, 5, 6}}, values);
    // The largest "MaxRow" limits nothing: its + 1 does not wrap to no rows.
    for (int32_t maxRow : {4, 0, -1, INT32_MAX}) {
        SCOPED_TRACE(maxRow);
        DataNode(rows)["Temp"]["MaxRow"] = maxRow;
        int32_t id = rows;
        ASSERT_EQ(LoadSave(0x1, &id, FileName("rows.txt")), S_OK);
        const std::string text = ReadFile(Path("rows.txt"));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), maxRow == 4 ? 5 : 6);
    }
}

TEST_F(ApplicatorTest, ParameterLinesComeFirstWithLineFeeds) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    const CVQVar acq = DataNode(id)["Tables"]["Acq"];
    acq[0]["Name"] = "Exposure";
    acq[0]["Value"] = 1.25;
    acq[1]["Name"] = "Grating";
    acq[1]["Value"] = 600;
    DataNode(id)["Tables"]["History"][0]["Name"] = "Who";
    DataNode(id)["Tables"]["History"][0]["Value"] = u"me";
    int32_t save = id;
    ASSERT_EQ(LoadSave(0x1 | 0x2 | 0x8, &save, FileName("p.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("p.txt")),
              "#Exposure=\t1.25\n#Grating=\t600\n#Who=\tme\n1\t3\r\n2\t4\r\n");
    // With decimal comma the whole save writes commas, its parameter lines too.
    ASSERT_EQ(LoadSave(0x1 | 0x2 | 0x8 | 0x10, &save, FileName("comma.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("comma.txt")),
              "#Exposure=\t1,25\n#Grating=\t600\n#Who=\tme\n1\t3\r\n2\t4\r\n");
    // The comment lines are skipped when it is read back.
    int32_t back = 0;
    ASSERT_EQ(LoadSave(0x2, &back, FileName("p.txt")), S_OK);
    EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{3, 4}));
}

// The decimal comma once switched the process locale, so other threads wrote
// commas into settings files meanwhile.
TEST_F(ApplicatorTest, DecimalCommaNeverLeaksIntoOtherThreadsNumbers) {
    std::string csv;
    for (int i = 0; i < 2000; ++i) csv += std::to_string(i) + ",5;" + std::to_string(i) + ",25\r\n";
    WriteFile(Path("comma.csv"), csv);
    const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
    std::atomic<bool> reading{true};
    std::atomic<int> commas{0};
    std::thread writer([&] {
        int n = 0;
        while (reading.load() || n < 50) {
            char line[64];
            std::snprintf(line, sizeof line, "%g", 1.5 + n);
            if (std::string(line).find(',') != std::string::npos) ++commas;
            ++n;
        }
    });
    for (int round = 0; round < 5; ++round) {
        int32_t id = 0;
        ASSERT_EQ(LoadSave(0x2 | 0x8, &id, FileName("comma.csv")), S_OK);
        const std::vector<float> x = FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]);
        ASSERT_EQ(x.size(), 2000u);
        EXPECT_FLOAT_EQ(x[3], 3.5f);
        int32_t save = id;
        ASSERT_EQ(LoadSave(0x1 | 0x2 | 0x10, &save, FileName("out.csv")), S_OK);
    }
    reading = false;
    writer.join();
    EXPECT_EQ(commas.load(), 0);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), locale);
    EXPECT_EQ(ReadFile(Path("out.csv")).substr(0, 10), "0,5,0,25\r\n");
}

}  // namespace

namespace {

void SetDoubles(const CVQVar& node, const std::vector<double>& values) {
    void* block = nullptr;
    node.Call(VQ_DOUBLE, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK);
    ASSERT_NE(block, nullptr);
    std::copy(values.begin(), values.end(), static_cast<double*>(block));
    node.Release(block, VQT_NEW_BLOCK);
}

}  // namespace

// A double copy newer than the floats gives their values as far as it lasts,
// with 15 digits where values are written and six in the point lines of a
// spectrum; an older one is stale and leaves the data.
TEST_F(ApplicatorTest, DoubleCopyIsUsedWhenNewerAndRemovedWhenStale) {
    const int32_t fresh = NewMatrix("Spectrum", {{1, 2, 3}}, {1.5f, 2.5f, 3.5f});
    SetDoubles(DataNode(fresh)["DoubleData"], {1.0 / 3.0, 2.0 / 3.0});
    int32_t id = fresh;
    ASSERT_EQ(LoadSave(0x1 | 0x2, &id, FileName("fresh.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("fresh.txt")), "1\t0.333333\r\n2\t0.666667\r\n3\t3.5\r\n");
    ASSERT_EQ(LoadSave(0x1, &id, FileName("fresh-values.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("fresh-values.txt")),
              "0.333333333333333\t0.666666666666667\t3.5\r\n");

    // Values past the double copy's end are the floats, written as floats are.
    const int32_t shorter = NewMatrix("Image", {{1, 2}, {1, 2}}, {1.5f, 2.5f, 2.1f, 0.1f});
    SetDoubles(DataNode(shorter)["DoubleData"], {1.0 / 3.0, 2.0 / 3.0, 0.1});
    id = shorter;
    ASSERT_EQ(LoadSave(0x1, &id, FileName("shorter.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("shorter.txt")),
              "0.333333333333333\t0.666666666666667\r\n0.1\t0.1\r\n");

    const int32_t stale = NewData("Spectrum");
    SetDoubles(DataNode(stale)["DoubleData"], {9.25});
    SetFloats(DataNode(stale)["Matrix"]["Axis"][1]["Values"], {1});
    SetFloats(DataNode(stale)["Matrix"]["Axis"][0]["Values"], {4.5f});
    id = stale;
    ASSERT_EQ(LoadSave(0x1 | 0x2, &id, FileName("stale.txt")), S_OK);
    EXPECT_EQ(ReadFile(Path("stale.txt")), "1\t4.5\r\n");
    EXPECT_FALSE(DataNode(stale)["DoubleData"].Exists());
}

namespace {

// A save names its data by ID: 0 (no data given) or another small number
// names no data, where it took the data at that place in "Datas" and wrote
// its numbers under the name the caller chose.
TEST_F(ApplicatorTest, ASaveOfADataIdThatNamesNoDataWritesNoFile) {
    NewMatrix("Spectrum", {{100, 200}}, {5, 6});
    NewMatrix("Spectrum", {{100, 200}}, {7, 8});
    for (int32_t id : {0, 1, 4096}) {
        SCOPED_TRACE(id);
        const std::filesystem::path file = Path("none.txt");
        std::filesystem::remove(file);
        int32_t named = id;
        EXPECT_EQ(LoadSave(0x1 | 0x2, &named, FileName("none.txt")), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(file)) << ReadFile(file);
    }
}

}  // namespace
