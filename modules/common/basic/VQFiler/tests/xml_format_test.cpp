// XML data files through "LoadSave": the exact text written, the values read
// back, and files that are refused.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../filer_state.h"
#include "../xml_format.h"
#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "filer_fixture.h"
#include "platform/os/log.h"
#include "sdk/name_key.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class XmlTest : public FilerTest {
protected:
    // A 3-row map whose values do not survive "%g": thirds, tiny and huge numbers.
    int32_t Fixture() {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Map";
        data["Title"] = u"a&b<c>d'e\"f \u00b5m";
        data["Note"] = "caf\xe9";
        data["Count"] = 42;
        data["Step"] = 0.1;
        data["Ratio"] = 1.0 / 3.0;
        data["Corner"].SetPoint({0.1f, -2.5e-7f});
        data["Temp"]["MaxRow"] = 0;
        data["Temp"]["Scratch"] = 7;
        {
            BlockAccess ints(data["Tables"]["Flags"], VQT_NEW_BLOCK, VQ_INT, 3);
            static_cast<int32_t*>(ints.data())[0] = -1;
            static_cast<int32_t*>(ints.data())[1] = 0;
            static_cast<int32_t*>(ints.data())[2] = 2147483647;
        }
        std::vector<float> x, y = {0.0f, 1.0f / 3.0f};
        for (int i = 0; i < 17; ++i) x.push_back(500.0f + static_cast<float>(i) / 3.0f);
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], {0.0f, 1.5f, 3.0f});
        std::vector<float> values(17 * 3, 0.0f);
        for (int i = 0; i < 17; ++i) {
            values[static_cast<size_t>(i)] = 1e-30f * static_cast<float>(i + 1);
            values[static_cast<size_t>(34 + i)] = 3.4e38f / static_cast<float>(i + 1);
        }
        SetFloats(data["Matrix"]["Axis"][0]["Values"], values);
        return id;
    }

    int32_t Import(const std::u16string& name, int32_t* status) {
        int32_t id = 0, size = 0;
        *status = LoadSave(0x2, &id, &name, &size);
        return id;
    }

    // The data written to the file and read back: the data read (-1 when the
    // write or the read failed).
    int32_t WrittenAndRead(int32_t id, const char* file) {
        const std::u16string name = FileName(file);
        int32_t save = id, size = 0, status = 0;
        if (LoadSave(0x1, &save, &name, &size) != S_OK) return -1;
        const int32_t back = Import(name, &status);
        return status == S_OK ? back : -1;
    }

    // A map of rows x points on positions 0, 1 ... with the values given,
    // written plainly or line by line as a paged block.
    int32_t Map(int points, int rows, const std::vector<float>& values, bool paged) {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Map";
        std::vector<float> x, positions;
        for (int i = 0; i < points; ++i) x.push_back(100.0f + static_cast<float>(i) / 3.0f);
        for (int r = 0; r < rows; ++r) positions.push_back(static_cast<float>(r));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], positions);
        if (paged)
            SetPagedFloats(data["Matrix"]["Axis"][0]["Values"], values, points);
        else
            SetFloats(data["Matrix"]["Axis"][0]["Values"], values);
        return id;
    }

    void WriteFile(const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    // The data written to the file and read back, then that written and read
    // again: the three texts and the data first read back (-1 when a read
    // failed). The data is given the title and file name a read gives it, so
    // each text can equal the one before.
    struct RoundTrip {
        std::string first, once, twice;
        int32_t back = -1;
    };
    RoundTrip WriteReadTwice(int32_t id, const char* file) {
        const std::u16string name = FileName(file);
        const auto write = [&](int32_t data) {
            // The change stamps differ from data to data.
            DataNode(data)["Stamp"].Remove(1);
            int32_t save = data, size = 0;
            return LoadSave(0x1, &save, &name, &size) == S_OK ? ReadAll(folder / file)
                                                                : std::string();
        };
        const auto read = [&] {
            int32_t status = 0;
            const int32_t data = Import(name, &status);
            return status == S_OK ? data : -1;
        };
        RoundTrip trip;
        DataNode(id)["Title"] = std::filesystem::path(file).stem().u16string().c_str();
        DataNode(id)["File"] = name.c_str();
        trip.first = write(id);
        trip.back = read();
        if (trip.back < 0) return trip;
        trip.once = write(trip.back);
        const int32_t again = read();
        if (again >= 0) trip.twice = write(again);
        return trip;
    }
};

TEST_F(XmlTest, ExportEqualsTheGoldenFileAndIsWellFormed) {
    const int32_t id = Fixture();
    const std::u16string name = FileName("fixture.xml");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    const std::string written = ReadAll(folder / "fixture.xml");
    const std::filesystem::path golden =
        std::filesystem::path(KESTROLA_TEST_DATA_DIR) / "fixture.xml";
    // Renewed only on purpose: KESTROLA_RENEW_GOLDEN=1 writes the new text.
    if (std::getenv("KESTROLA_RENEW_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
    EXPECT_EQ(written, ReadAll(golden));
    EXPECT_EQ(written.find("Scratch"), std::string::npos);
    EXPECT_EQ(written.find('\r'), std::string::npos);

    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint is not installed: the well-formedness check is skipped";
    }
    const std::string check = "xmllint --noout '" + (folder / "fixture.xml").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(XmlTest, ImportGivesBackTheSameValues) {
    const int32_t id = Fixture();
    const std::u16string name = FileName("roundtrip.xml");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    int32_t status = 0;
    const int32_t back = Import(name, &status);
    ASSERT_EQ(status, S_OK);
    ASSERT_GE(back, VQ_FIRST_DATA_ID);
    const CVQVar a = DataNode(id), b = DataNode(back);
    EXPECT_EQ(std::u16string(b["Title"].GetWString().c_str()), u"roundtrip");
    EXPECT_EQ(std::u16string(b["File"].GetWString().c_str()), name);
    // What was just read counts as unchanged.
    EXPECT_EQ(static_cast<int32_t>(b["Stamp"]["FileDirty"]), b.GetStamp());
    EXPECT_EQ(static_cast<int32_t>(b["Stamp"]["DependDirty"]), Data()["Depends"][back].GetStamp());
    EXPECT_STREQ(b["Note"].GetString().c_str(), "caf\xe9");
    EXPECT_STREQ(b["Type"].GetString().c_str(), "Map");
    EXPECT_EQ(static_cast<int32_t>(b["Count"]), 42);
    EXPECT_EQ(static_cast<double>(b["Step"]), 0.1);
    EXPECT_EQ(static_cast<double>(b["Ratio"]), 1.0 / 3.0);
    EXPECT_EQ(b["Corner"].GetPoint().x, 0.1f);
    EXPECT_EQ(b["Corner"].GetPoint().y, -2.5e-7f);
    EXPECT_FALSE(b["Temp"]["Scratch"].Exists());
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(FloatsOf(b["Matrix"]["Axis"][axis]["Values"]),
                  FloatsOf(a["Matrix"]["Axis"][axis]["Values"]));
    }
    BlockAccess ints(b["Tables"]["Flags"], VQT_GET_BLOCK);
    ASSERT_EQ(ints.count(), 3);
    EXPECT_EQ(static_cast<const int32_t*>(ints.data())[2], 2147483647);
    EXPECT_EQ(static_cast<const int32_t*>(ints.data())[0], -1);
}

// Values of another kind than floats are written with their own element
// size: read as floats, a byte block was read four times past its end.
TEST_F(XmlTest, ValuesOfEveryKindAreWrittenAsTheyHold) {
    struct Case {
        const char* name;
        int32_t kind;
        void (*fill)(void* block);
    };
    const Case cases[] = {
        {"bytes", VQ_GRAY,
         [](void* b) { for (int i = 0; i < 6; ++i) static_cast<uint8_t*>(b)[i] = uint8_t(i + 1); }},
        {"ints", VQ_INT,
         [](void* b) { for (int i = 0; i < 6; ++i) static_cast<int32_t*>(b)[i] = i + 1; }},
        {"doubles", VQ_DOUBLE,
         [](void* b) { for (int i = 0; i < 6; ++i) static_cast<double*>(b)[i] = i + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Image";
        SetFloats(data["Matrix"]["Axis"][1]["Values"], {0, 1, 2});
        SetFloats(data["Matrix"]["Axis"][2]["Values"], {0, 1});
        {
            BlockAccess values(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, c.kind, 6);
            c.fill(values.data());
        }
        const std::string file = std::string(c.name) + ".xml";
        const std::u16string name = FileName(file.c_str());
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
        const std::string text = ReadAll(folder / file);
        EXPECT_NE(text.find("\n\t\t1 2 3 \n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n\t\t4 5 6 \n"), std::string::npos) << text;
    }
}

// Blocks of kinds the format has no element for (pairs, plain bytes) are
// left out, not written as one value they do not hold; a single pair is
// written as ever.
TEST_F(XmlTest, BlocksOfPairsAndPlainBytesAreLeftOut) {
    const int32_t id = Fixture();
    const CVQVar data = DataNode(id);
    {
        BlockAccess pairs(data["Outline"], VQT_NEW_BLOCK, VQ_PAIR, 3);
        auto* points = static_cast<VQPoint*>(pairs.data());
        for (int i = 0; i < 3; ++i) points[i] = {1.5f + static_cast<float>(i), -2.0f};
        BlockAccess bytes(data["Raw"], VQT_NEW_BLOCK, VQ_BYTES, 4);
        std::memset(bytes.data(), 7, 4);
    }
    ASSERT_EQ(data["Outline"].GetKind(), VQ_PAIR | VQ_BLOCK_FLAG);
    const std::u16string name = FileName("pairs.xml");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    const std::string text = ReadAll(folder / "pairs.xml");
    char outline[32], raw[32];
    std::snprintf(outline, sizeof outline, "ID=\"0x%X\"", GetHash("Outline"));
    std::snprintf(raw, sizeof raw, "ID=\"0x%X\"", GetHash("Raw"));
    EXPECT_EQ(text.find(outline), std::string::npos) << text;
    EXPECT_EQ(text.find(raw), std::string::npos) << text;
    EXPECT_NE(text.find("0.1 -2.5e-07</KRX>"), std::string::npos) << "the single pair";
    int32_t status = 0;
    const int32_t back = Import(name, &status);
    ASSERT_EQ(status, S_OK);
    EXPECT_FALSE(DataNode(back)["Outline"].Exists());
    EXPECT_FALSE(DataNode(back)["Raw"].Exists());
}

// A map whose values lie mostly in the page file is written line by line
// through the paged access and reads back exactly.
TEST_F(XmlTest, PagedMapIsWrittenFromItsPagesAndReadsBack) {
    constexpr int kPoints = 256, kRows = 300;  // 76,800 values: the tail is paged
    std::vector<float> want(static_cast<size_t>(kPoints) * kRows);
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = (i / kPoints) % 7 == 3 ? 0.0f : 1.0f / static_cast<float>(i % 977 + 3);
    const int32_t back = WrittenAndRead(Map(kPoints, kRows, want, true), "paged.xml");
    ASSERT_GE(back, VQ_FIRST_DATA_ID);
    EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]), want);
}

// A large map read from its file is held as a map read from a data file is:
// its tail stays in the page file, and every row comes back in place.
TEST_F(XmlTest, ALargeMapReadFromItsFileStaysPaged) {
    constexpr int kPoints = 256, kRows = 300;  // 76,800 values: more than the pages keep
    std::vector<float> want(static_cast<size_t>(kPoints) * kRows);
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = (i / kPoints) % 5 == 2 ? 0.0f : static_cast<float>(i % 1009) + 0.25f;
    const int32_t back = WrittenAndRead(Map(kPoints, kRows, want, false), "large.xml");
    ASSERT_GE(back, VQ_FIRST_DATA_ID);
    const CVQVar values = DataNode(back)["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    ASSERT_EQ(values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED), kPoints * kRows);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(VQPagingStore::Instance().IsPaged(BlockHeaderOf(static_cast<uint8_t*>(block))));
    values.Release(block, VQT_GET_BLOCK_PAGED);
    EXPECT_EQ(FloatsOf(values), want);
}

TEST_F(XmlTest, MaxRowLimitsTheRowsWritten) {
    const int32_t id = Fixture();
    DataNode(id)["Temp"]["MaxRow"] = 1;
    const std::u16string name = FileName("maxrow.xml");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    const std::string written = ReadAll(folder / "maxrow.xml");
    EXPECT_NE(written.find("Index=\"0\""), std::string::npos);
    // Row 1 is all zero and row 2 lies past MaxRow.
    EXPECT_EQ(written.find("Index=\"1\""), std::string::npos);
    EXPECT_EQ(written.find("Index=\"2\""), std::string::npos);
    // The largest "MaxRow" limits nothing: its + 1 does not wrap to no rows.
    DataNode(id)["Temp"]["MaxRow"] = INT32_MAX;
    save = id;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    EXPECT_NE(ReadAll(folder / "maxrow.xml").find("Index=\"2\""), std::string::npos);
}

// A row of zeros is its start and end lines alone: no line of values, and
// it reads back as zeros.
TEST_F(XmlTest, ARowOfZerosHasNoLineOfValues) {
    const int32_t id = Fixture();
    SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], std::vector<float>(17 * 3, 0.0f));
    const int32_t back = WrittenAndRead(id, "zeros.xml");
    const std::string written = ReadAll(folder / "zeros.xml");
    EXPECT_NE(written.find("\t<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"51\">\n"
                           "\t\t<KRX_Row Format=\"6\" Index=\"0\" Size=\"17\">\n"
                           "\n"
                           "\t\t</KRX_Row>\n"
                           "\t</KRX_Matrix>\n"),
              std::string::npos)
        << written;
    ASSERT_GE(back, VQ_FIRST_DATA_ID);
    EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]),
              std::vector<float>(17 * 3, 0.0f));
}

// Without map axes the reader counts the rows written: rows of zeros are
// written too, where they were once left out and the file refused.
TEST_F(XmlTest, ZeroRowsOfADataWithoutMapAxesAreWrittenAndReadBack) {
    const int32_t id = Fixture();
    const CVQVar data = DataNode(id);
    data["Type"].Remove(1);  // rows without positions: no map
    data["Matrix"]["Axis"][2].Remove(1);
    std::vector<float> values(17 * 3, 0.0f);
    for (int i = 0; i < 17; ++i) values[static_cast<size_t>(i)] = 1.0f + static_cast<float>(i);
    SetFloats(data["Matrix"]["Axis"][0]["Values"], values);
    const std::u16string name = FileName("zero_rows.xml");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    int32_t status = 0;
    const int32_t back = Import(name, &status);
    ASSERT_EQ(status, S_OK) << ReadAll(folder / "zero_rows.xml");
    EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]), values);
}

// A spectrum of one point has no axis longer than 1: it is written and read
// back like any spectrum.
TEST_F(XmlTest, ASpectrumOfOnePointIsWrittenAndReadBack) {
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "Spectrum";
    SetFloats(data["Matrix"]["Axis"][1]["Values"], {520.5f});
    SetFloats(data["Matrix"]["Axis"][0]["Values"], {1234.25f});
    const RoundTrip trip = WriteReadTwice(id, "one_point.xml");
    ASSERT_FALSE(trip.first.empty());
    ASSERT_GE(trip.back, VQ_FIRST_DATA_ID) << trip.first;
    EXPECT_EQ(FloatsOf(DataNode(trip.back)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1234.25f}));
    EXPECT_EQ(FloatsOf(DataNode(trip.back)["Matrix"]["Axis"][1]["Values"]),
              (std::vector<float>{520.5f}));
    EXPECT_EQ(trip.once, trip.first);
}

// Rows stored through "Real" (rows 0 and 2 of 3 held in two stored rows)
// come back to the same stored places.
TEST_F(XmlTest, RowsHeldThroughTheRowMapComeBackInPlace) {
    const int32_t id = Fixture();
    const CVQVar data = DataNode(id);
    std::vector<float> stored(34);
    for (int i = 0; i < 34; ++i) stored[static_cast<size_t>(i)] = 1.0f + static_cast<float>(i);
    SetFloats(data["Matrix"]["Axis"][0]["Values"], stored);
    {
        BlockAccess real(data["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK, VQ_GRAY, 1);
        static_cast<uint8_t*>(real.data())[0] = 0x5;
    }
    const std::u16string name = FileName("real.xml");
    int32_t save = id, size = 0;
    ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
    const std::string written = ReadAll(folder / "real.xml");
    EXPECT_NE(written.find("Index=\"2\""), std::string::npos);
    EXPECT_EQ(written.find("Index=\"1\""), std::string::npos);
    int32_t status = 0;
    const int32_t back = Import(name, &status);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]), stored);
}

// A values block of bytes, integers or doubles is written row by row as its
// numbers and read back into a block of its kind with those numbers, as a
// float block is; it was read back as zeros. Integers past 2^24 and doubles
// a float cannot hold come back whole: written as floats they came back
// rounded, and a tiny double ending a row was taken for a trailing zero.
TEST_F(XmlTest, ValuesOfEveryNumberKindComeBackInTheirKind) {
    const struct {
        const char* file;
        int32_t kind;
        std::vector<double> values;
    } cases[] = {
        {"grey.xml", VQ_GRAY, {0, 1, 2, 7, 100, 128, 200, 255, 3, 0, 9, 250}},
        {"ints.xml", VQ_INT, {-5, 0, 7, 1000000, -123456, 42, 3, 1, 0, 0, 16777216, -1}},
        {"doubles.xml", VQ_DOUBLE, {0.5, -1.25, 3, 1e-3, 2.5e10, 0, 0, 4, 5, 6, 7, 8}},
        {"wide_ints.xml", VQ_INT,
         {16777217, -16777217, 2147483647, -2147483647 - 1, 123456789, 0, 0, 0, 1, 2, 3, 4}},
        {"fine_doubles.xml", VQ_DOUBLE,
         {0.1, 1.0 / 3, 123456789.123, -2.718281828459045, 1e-300, 7, 8, 1e-50, 9, 1, 2, 1e300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Map";
        SetFloats(data["Matrix"]["Axis"][1]["Values"], {1, 2, 3, 4});
        SetFloats(data["Matrix"]["Axis"][2]["Values"], {0, 1, 2});
        {
            BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, c.kind, 12);
            for (size_t i = 0; i < 12; ++i) {
                if (c.kind == VQ_GRAY)
                    static_cast<uint8_t*>(block.data())[i] = static_cast<uint8_t>(c.values[i]);
                else if (c.kind == VQ_INT)
                    static_cast<int32_t*>(block.data())[i] = static_cast<int32_t>(c.values[i]);
                else
                    static_cast<double*>(block.data())[i] = c.values[i];
            }
        }
        const std::u16string name = FileName(c.file);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
        int32_t status = 0;
        const int32_t back = Import(name, &status);
        ASSERT_EQ(status, S_OK) << ReadAll(folder / c.file);
        BlockAccess block(DataNode(back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), c.kind);
        ASSERT_EQ(block.count(), 12);
        for (size_t i = 0; i < 12; ++i) {
            double got = 0;
            if (c.kind == VQ_GRAY)
                got = static_cast<const uint8_t*>(block.data())[i];
            else if (c.kind == VQ_INT)
                got = static_cast<const int32_t*>(block.data())[i];
            else
                got = static_cast<const double*>(block.data())[i];
            EXPECT_EQ(got, c.values[i]) << "at " << i;
        }
    }
}

// A colour image is written a colour plane per row line; every plane of
// every pixel comes back as it was (they came back as zeros), and the text
// written from what was read is the text first written.
TEST_F(XmlTest, AColourImageComesBackPixelForPixel) {
    const struct {
        const char* file;
        int32_t kind;
        int32_t planes;
    } cases[] = {{"rgb.xml", VQ_RGB, 3}, {"pixels.xml", VQ_PIXEL, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Image";
        SetFloats(data["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3, 4});
        SetFloats(data["Matrix"]["Axis"][2]["Values"], {0, 1, 2});
        std::vector<uint8_t> pixels(static_cast<size_t>(15 * c.planes));
        // Every byte differs from its neighbours in the row, the plane and
        // the next row; row 1's first plane is all zeros.
        for (size_t i = 0; i < pixels.size(); ++i) {
            const size_t element = i / static_cast<size_t>(c.planes);
            const bool zeroPlane = element / 5 == 1 && i % static_cast<size_t>(c.planes) == 0;
            pixels[i] = zeroPlane ? 0 : static_cast<uint8_t>(255 - 4 * i);
        }
        {
            BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, c.kind, 15);
            std::memcpy(block.data(), pixels.data(), pixels.size());
        }
        const RoundTrip trip = WriteReadTwice(id, c.file);
        ASSERT_GE(trip.back, 0) << trip.first;
        BlockAccess block(DataNode(trip.back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), c.kind);
        ASSERT_EQ(block.count(), 15);
        const auto* back = static_cast<const uint8_t*>(block.data());
        EXPECT_EQ(std::vector<uint8_t>(back, back + pixels.size()), pixels);
        EXPECT_EQ(trip.once, trip.first);
        EXPECT_EQ(trip.twice, trip.first);
    }
}

// The look-up table maps rows as the line access does: only a table of
// 32-bit entries is one, and an entry of 0 or below is a missing row (zeros),
// not the end of the rows. The rows after it are written and come back.
TEST_F(XmlTest, LookUpTablesMapRowsAsTheLineAccessReadsThem) {
    struct Case {
        const char* file;
        int32_t kind;
        std::vector<int32_t> entries;
        bool row2;  // whether row 2 (stored row 2) is written
    };
    const Case cases[] = {
        {"lookup_negative.xml", VQ_INT, {1, -1, 3}, true},
        {"lookup_zero.xml", VQ_INT, {1, 0, 3}, true},
        {"lookup_short.xml", VQ_INT, {1, 0}, false},
        // A byte table is no look-up table: rows are stored rows.
        {"lookup_bytes.xml", VQ_GRAY, {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t id = Fixture();
        const CVQVar data = DataNode(id);
        const std::vector<float> stored = FloatsOf(data["Matrix"]["Axis"][0]["Values"]);
        {
            BlockAccess table(data["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, c.kind,
                              static_cast<int32_t>(c.entries.size()));
            for (size_t i = 0; i < c.entries.size(); ++i) {
                if (c.kind == VQ_INT)
                    static_cast<int32_t*>(table.data())[i] = c.entries[i];
                else
                    static_cast<uint8_t*>(table.data())[i] = static_cast<uint8_t>(c.entries[i]);
            }
        }
        const std::u16string name = FileName(c.file);
        int32_t save = id, size = 0;
        ASSERT_EQ(LoadSave(0x1, &save, &name, &size), S_OK);
        const std::string written = ReadAll(folder / c.file);
        EXPECT_NE(written.find("Index=\"0\""), std::string::npos) << written;
        EXPECT_EQ(written.find("Index=\"1\""), std::string::npos);
        EXPECT_EQ(written.find("Index=\"2\"") != std::string::npos, c.row2) << written;
        if (!c.row2) continue;
        int32_t status = 0;
        const int32_t back = Import(name, &status);
        ASSERT_EQ(status, S_OK);
        EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]), stored);
    }
}

// A child set at a position past its branch's end grows the branch by
// children of key 0; one of them given a value later was written with ID 0
// and read back over the branch's first child.
TEST_F(XmlTest, ChildrenAtPositionsComeBackAtTheirPositions) {
    const int32_t id = Fixture();
    const CVQVar list = DataNode(id)["List"];
    list["Name"] = "first";
    list[4] = 2.5;
    list[2] = 7;
    const RoundTrip trip = WriteReadTwice(id, "positions.xml");
    ASSERT_GE(trip.back, VQ_FIRST_DATA_ID) << trip.once;
    const CVQVar read = DataNode(trip.back)["List"];
    EXPECT_STREQ(read["Name"].GetString().c_str(), "first") << trip.once;
    EXPECT_EQ(static_cast<int32_t>(read[2]), 7) << trip.once;
    EXPECT_EQ(static_cast<double>(read[4]), 2.5) << trip.once;
    EXPECT_EQ(read.GetSize(), 5);
    EXPECT_EQ(trip.once, trip.first);
    EXPECT_EQ(trip.twice, trip.once);
}

// Values the file once gave back otherwise, or not at all, so that what was
// read wrote another text: a carriage return (read as a line feed), a text of
// blanks (read as the whitespace between elements), a branch holding only an
// empty text (written, never made again), the children left out of a file
// counted in their branch's Size, and a named axis after the one that holds
// only the matrix values (read before that was made, it took its place).
TEST_F(XmlTest, WhatWasReadWritesTheSameText) {
    struct Case {
        const char* name;
        void (*edit)(const CVQVar& data);
        void (*check)(const CVQVar& read);
    };
    const Case cases[] = {
        {"carriage return", [](const CVQVar& d) { d["Note"] = u"a\rb\r\n"; },
         [](const CVQVar& r) {
             EXPECT_EQ(std::u16string(r["Note"].GetWString().c_str()), u"a\rb\r\n");
         }},
        {"blanks", [](const CVQVar& d) { d["Note"] = " \t\r\n "; },
         [](const CVQVar& r) { EXPECT_STREQ(r["Note"].GetString().c_str(), " \t\r\n "); }},
        {"empty text in a branch",
         [](const CVQVar& d) {
             d["Group"]["Empty"] = "";
             d["Tables"]["Empty"] = u"";
         },
         [](const CVQVar& r) {
             EXPECT_EQ(r["Group"].GetKind() & VQ_KIND_MASK, VQ_BRANCH);
             EXPECT_EQ(r["Group"].GetSize(), 0);
             EXPECT_EQ(r["Tables"].GetSize(), 1);
         }},
        {"named axis",
         [](const CVQVar& d) {
             const CVQVar axes = d["Matrix"]["Axis"];
             axes.Remove(1);
             SetFloats(axes[0]["Values"], std::vector<float>(51, 1.0f));
             std::vector<float> x;
             for (int i = 0; i < 17; ++i) x.push_back(static_cast<float>(i));
             SetFloats(axes["Named"]["Values"], x);
             SetFloats(axes[2]["Values"], {0.0f, 1.5f, 3.0f});
         },
         [](const CVQVar& r) {
             const CVQVar axes = r["Matrix"]["Axis"];
             EXPECT_EQ(axes[1].GetID(), static_cast<int32_t>(GetHash("Named")));
             EXPECT_EQ(FloatsOf(axes[1]["Values"]).size(), 17u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = Fixture();
        c.edit(DataNode(id));
        const RoundTrip trip = WriteReadTwice(id, "same.xml");
        ASSERT_GE(trip.back, VQ_FIRST_DATA_ID) << trip.once;
        c.check(DataNode(trip.back));
        EXPECT_EQ(trip.once, trip.first);
        EXPECT_EQ(trip.twice, trip.once);
    }
}

TEST_F(XmlTest, HostileOrDamagedFilesAreRefusedWithNothingChanged) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string tree =
        "<KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">"
        "<KRX Format=\"7\" ID=\"0x1\">x</KRX></KRX_Tree>";
    std::string deep = head + "<KRX_Data>";
    for (int i = 0; i < 3000; ++i) deep += "<KRX Format=\"9\" ID=\"0x1\" Size=\"1\">";
    // A spectral axis of 3 points and a map axis of 2 positions, then a matrix.
    auto mapWith = [&](const std::string& matrix, const std::string& extra = "") {
        return head + "<KRX_Data><KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">" +
               "<KRX Format=\"9\" ID=\"0x7A74D9D6\" Size=\"1\">"
               "<KRX Format=\"9\" ID=\"0x7B697861\" Size=\"3\">"
               "<KRX Format=\"9\" ID=\"0x0\" Size=\"0\"></KRX>"
               "<KRX Format=\"9\" ID=\"0x1\" Size=\"1\">"
               "<KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">1 2 3</KRX></KRX>"
               "<KRX Format=\"9\" ID=\"0x2\" Size=\"1\">"
               "<KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"2\">0 1</KRX></KRX>"
               "</KRX></KRX>" +
               extra + "</KRX_Tree>" + matrix + "</KRX_Data>\n";
    };
    // A spectral axis alone (no map axes), then a matrix.
    auto spectrumWith = [&](const std::string& axis, const std::string& matrix) {
        return head + "<KRX_Data><KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">" +
               "<KRX Format=\"9\" ID=\"0x7A74D9D6\" Size=\"1\">"
               "<KRX Format=\"9\" ID=\"0x7B697861\" Size=\"2\">"
               "<KRX Format=\"9\" ID=\"0x0\" Size=\"0\"></KRX>"
               "<KRX Format=\"9\" ID=\"0x1\" Size=\"1\">" +
               axis + "</KRX></KRX></KRX></KRX_Tree>" + matrix + "</KRX_Data>\n";
    };
    const std::string floatAxis = "<KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">1 2 3</KRX>";
    const std::string row = "<KRX_Row Format=\"6\" Index=\"1\" Size=\"3\">4 5 6</KRX_Row>";
    // The matrix of the two positions, the second one's row written.
    const std::string matrix =
        "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"6\">" + row + "</KRX_Matrix>";
    // The bounds refuse nothing our writer writes.
    WriteFile("sound.xml", mapWith(matrix));
    int32_t sound = 0;
    const int32_t good = Import(FileName("sound.xml"), &sound);
    ASSERT_EQ(sound, S_OK);
    EXPECT_EQ(FloatsOf(DataNode(good)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 0, 0, 4, 5, 6}));

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        // More rows than the map axes have positions (and than the file holds).
        {"matrix-beyond-axes",
         mapWith("<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"300000\">" + row +
                 "</KRX_Matrix>")},
        // Two rows of a spectrum without map axes, one listed twice: three rows
        // declared, two held.
        {"row-listed-twice",
         spectrumWith(floatAxis,
                      "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"9\">"
                      "<KRX_Row Format=\"6\" Index=\"0\" Size=\"3\">4 5 6</KRX_Row>"
                      "<KRX_Row Format=\"6\" Index=\"2\" Size=\"3\">4 5 6</KRX_Row>"
                      "<KRX_Row Format=\"6\" Index=\"2\" Size=\"3\">4 5 6</KRX_Row>"
                      "</KRX_Matrix>")},
        // Three rows declared, rows 0 and 2 held and one past the end: read, it
        // was saved as two rows its reader refused.
        {"row-past-the-end",
         spectrumWith(floatAxis,
                      "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"9\">"
                      "<KRX_Row Format=\"6\" Index=\"0\" Size=\"3\">4 5 6</KRX_Row>"
                      "<KRX_Row Format=\"6\" Index=\"3\" Size=\"3\">4 5 6</KRX_Row>"
                      "<KRX_Row Format=\"6\" Index=\"2\" Size=\"3\">4 5 6</KRX_Row>"
                      "</KRX_Matrix>")},
        // A spectral axis of 3-byte pixels: rows along it could not be written back.
        {"axis-not-floats",
         spectrumWith("<KRX Format=\"2\" ID=\"0x7D6CD4DB\" Size=\"3\">1 2 3</KRX>",
                      "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">"
                      "<KRX_Row Format=\"6\" Index=\"0\" Size=\"3\">4 5 6</KRX_Row>"
                      "</KRX_Matrix>")},
        {"matrix-not-whole-rows",
         mapWith("<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"5\">" + row + "</KRX_Matrix>")},
        {"row-longer-than-axis",
         mapWith("<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"6\">"
                 "<KRX_Row Format=\"6\" Index=\"0\" Size=\"100\">4 5 6</KRX_Row>"
                 "</KRX_Matrix>")},
        // A block is written whole: one that claims more than its text holds.
        {"block-beyond-text",
         mapWith(matrix, "<KRX Format=\"6\" ID=\"0x2\" Size=\"300\">1 2 3</KRX>")},
        // An ID must be whole hex: read as far as it goes, "0x697$61E1" was the
        // child index 0x697 and grew the data by 1,688 empty children.
        {"id-not-hex",
         mapWith(matrix, "<KRX Format=\"6\" ID=\"0x697$61E1\" Size=\"1\">1</KRX>")},
        {"id-too-long",
         mapWith(matrix, "<KRX Format=\"6\" ID=\"0x1697461D7\" Size=\"1\">1</KRX>")},
        {"id-empty",
         mapWith(matrix, "<KRX Format=\"6\" ID=\"\" Size=\"1\">1</KRX>")},
        {"huge-block", head + "<KRX_Data>" +
                           "<KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">"
                           "<KRX Format=\"6\" ID=\"0x2\" Size=\"2000000000\">1 2 3</KRX>"
                           "</KRX_Tree></KRX_Data>\n"},
        // A size whose count of characters overflows 64 bits.
        {"size-past-64-bits", head + "<KRX_Data>" +
                                  "<KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">"
                                  "<KRX Format=\"2\" ID=\"0x2\" Size=\"9223372036854775807\">1"
                                  "</KRX></KRX_Tree></KRX_Data>\n"},
        {"huge-matrix", head + "<KRX_Data>" + tree +
                            "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"2000000000\">"
                            "</KRX_Matrix></KRX_Data>\n"},
        // No values: a matrix whose Size is missing with a row of no format
        // (so the row is dropped), or no matrix at all.
        {"matrix-without-size",
         mapWith("<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\">"
                 "<KRX_Row Index=\"0\" Size=\"3\">4 5 6</KRX_Row></KRX_Matrix>")},
        {"no-matrix", mapWith("")},
        {"bad-format", head + "<KRX_Data>" + tree +
                           "<KRX_Matrix Format=\"9\" ID=\"0x7D6CD4DB\" Size=\"4\"></KRX_Matrix>"
                           "</KRX_Data>\n"},
        {"deep", deep},
        {"external-entity",
         head + "<!DOCTYPE KRX_Data [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<KRX_Data>" +
             "<KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">"
             "<KRX Format=\"7\" ID=\"0x1\">&x;</KRX></KRX_Tree></KRX_Data>\n"},
        {"dtd", head + "<!DOCTYPE KRX_Data SYSTEM \"http://example.invalid/k.dtd\">\n<KRX_Data>" +
                    tree + "</KRX_Data>\n"},
        {"truncated", head + "<KRX_Data>" + tree.substr(0, tree.size() - 6)},
        {"empty-root", head + "<KRX_Data></KRX_Data>\n"},
        {"other-root", head + "<Other>" + tree + "</Other>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".xml";
        WriteFile(file.c_str(), c.text);
        const int32_t before = DataCount();
        int32_t status = 0;
        EXPECT_EQ(Import(FileName(file.c_str()), &status), -1);
        EXPECT_EQ(status, E_FAIL);
        EXPECT_EQ(DataCount(), before);
    }
}

// Every axis the format allows (15 besides the values): the reader's axis
// lengths once went into a four-entry array on the stack.
TEST_F(XmlTest, DataWithEveryAxisImports) {
    std::string axes = "<KRX Format=\"9\" ID=\"0x0\" Size=\"0\"></KRX>"
                       "<KRX Format=\"9\" ID=\"0x1\" Size=\"1\">"
                       "<KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">1 2 3</KRX></KRX>";
    for (int axis = 2; axis <= 15; ++axis) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%X", axis);
        axes += std::string("<KRX Format=\"9\" ID=\"") + id +
                "\" Size=\"1\"><KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"1\">7</KRX></KRX>";
    }
    WriteFile("axes.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KRX_Data>"
              "<KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">"
              "<KRX Format=\"9\" ID=\"0x7A74D9D6\" Size=\"1\">"
              "<KRX Format=\"9\" ID=\"0x7B697861\" Size=\"16\">" +
                  axes +
                  "</KRX></KRX></KRX_Tree>"
                  "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">"
                  "<KRX_Row Format=\"6\" Index=\"0\" Size=\"3\">4 5 6</KRX_Row>"
                  "</KRX_Matrix></KRX_Data>\n");
    int32_t status = 0;
    const int32_t id = Import(FileName("axes.xml"), &status);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][15]["Values"]), (std::vector<float>{7}));
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{4, 5, 6}));
}

// Numbers are read as strtod reads them, to the bit: the short decimals the
// writer writes by a quicker way, every other form (signs, hex, exponents,
// long digit strings, values out of range, trailing text) as before.
TEST_F(XmlTest, NumbersReadAsStrtodReadsThem) {
    const char* const tokens[] = {"0.1", "-0", "123.456", ".5", "7.", "-12.5e-3", "1e5", "+2",
                                  "0x10", "1.2.3", "123456789012345678", "9007199254740993",
                                  "0.30000000000000004", "1.7976931348623157e308", "1e400",
                                  "0.0000000000000000000000001", "999999999999999.9", "-inf"};
    // And decimals of every length the writer gives, where a product with the
    // reciprocal power of ten would be off in the last bit.
    std::vector<std::string> numbers(std::begin(tokens), std::end(tokens));
    for (int k = 1; k <= 300; ++k) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*f", 1 + k % 12, std::sin(k) * std::pow(10.0, k % 7));
        numbers.push_back(text);
    }
    std::string items;
    for (size_t i = 0; i < numbers.size(); ++i) {
        char id[24];
        std::snprintf(id, sizeof id, "0x%zX", i + 3);
        items += std::string("<KRX Format=\"5\" ID=\"") + id + "\">" + numbers[i] + "</KRX>";
    }
    WriteFile("numbers.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KRX_Data>"
              "<KRX_Tree Format=\"9\" ID=\"0x697461D7\" Size=\"1\">"
              "<KRX Format=\"9\" ID=\"0x7A74D9D6\" Size=\"1\">"
              "<KRX Format=\"9\" ID=\"0x7B697861\" Size=\"2\">"
              "<KRX Format=\"9\" ID=\"0x0\" Size=\"0\"></KRX>"
              "<KRX Format=\"9\" ID=\"0x1\" Size=\"1\">"
              "<KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">1 2 3</KRX></KRX>"
              "</KRX></KRX>" +
                  items +
                  "</KRX_Tree>"
                  "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">"
                  "<KRX_Row Format=\"6\" Index=\"0\" Size=\"3\">4 5 6</KRX_Row>"
                  "</KRX_Matrix></KRX_Data>\n");
    int32_t status = 0;
    const int32_t id = Import(FileName("numbers.xml"), &status);
    ASSERT_EQ(status, S_OK);
    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        const double read = static_cast<double>(DataNode(id)[static_cast<int32_t>(i + 3)]);
        const double expected = std::strtod(numbers[i].c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << read << " vs " << expected;
    }
}

// A data root whose ID is not the name key of "Datas" (hand-written files
// had the key of "Data") is read as the data root, with a warning.
TEST_F(XmlTest, ADataRootOfAnotherIdIsReadWithAWarning) {
    auto file = [](const char* rootId) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KRX_Data>"
                           "<KRX_Tree Format=\"9\" ID=\"") +
               rootId +
               "\" Size=\"2\">"
               "<KRX Format=\"7\" ID=\"0x7C6F7275\">note</KRX>"
               "<KRX Format=\"9\" ID=\"0x7A74D9D6\" Size=\"1\">"
               "<KRX Format=\"9\" ID=\"0x7B697861\" Size=\"2\">"
               "<KRX Format=\"9\" ID=\"0x0\" Size=\"0\"></KRX>"
               "<KRX Format=\"9\" ID=\"0x1\" Size=\"1\">"
               "<KRX Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">1 2 3</KRX></KRX>"
               "</KRX></KRX></KRX_Tree>"
               "<KRX_Matrix Format=\"6\" ID=\"0x7D6CD4DB\" Size=\"3\">"
               "<KRX_Row Format=\"6\" Index=\"0\" Size=\"3\">4 5 6</KRX_Row>"
               "</KRX_Matrix></KRX_Data>\n";
    };
    struct Case {
        const char* rootId;
        bool warned;
    };
    StartFiler();
    for (const Case& c : {Case{"0x697461D7", false}, Case{"0x69746164", true}}) {
        SCOPED_TRACE(c.rootId);
        WriteFile("root.xml", file(c.rootId));
        std::vector<std::string> warnings;
        kestrola::os::setLogSinkForTests(
            [&](kestrola::os::LogLevel level, const std::string& source, const std::string& text) {
                if (level == kestrola::os::LogLevel::warning && source == "XML Reader")
                    warnings.push_back(text);
            });
        // The reader of this program (the staged module logs to its own log).
        int32_t id = 0;
        const int32_t status = XmlImport(0, &id, FileName("root.xml").c_str(), gui);
        kestrola::os::resetLogForTests();
        ASSERT_EQ(status, S_OK);
        ASSERT_GE(id, VQ_FIRST_DATA_ID);
        EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>{4, 5, 6}));
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned && !warnings.empty()) {
            EXPECT_NE(warnings[0].find("0x69746164"), std::string::npos) << warnings[0];
        }
    }
}

TEST_F(XmlTest, ExportThatCannotCreateItsFileSaysSo) {
    const int32_t id = Fixture();
    { std::ofstream(folder / "plain") << "x"; }
    const std::u16string name = FileName("plain/out.xml");
    int32_t save = id, size = 0;
    EXPECT_TRUE(FAILED(LoadSave(0x1, &save, &name, &size)));
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.starts_with(u"Cannot save <"));
    EXPECT_TRUE(asked[0].text.ends_with(u"/plain/out.xml> file: the folder does not exist."));
}

}  // namespace
