// Import: the acquisition geometry a map's file carries beside its spectra,
// and axes that come as limits only.

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchanger_fixture.h"

namespace {

struct LimitsAxis {
    std::string shortName;
    uint32_t key;  // dimension + 65536 x axis index
    float first, last;
};

template <class T>
void Put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A native file of one float matrix of rows spectra of points values
// (value i is i), written byte by byte after the first 18 bytes of header:
// its axes are given by their limits only.
std::string NativeMap(const std::string& header, const std::vector<LimitsAxis>& axes, int32_t rows,
                      int32_t points) {
    std::string record;
    Put(record, int32_t{0});
    Put(record, int32_t{8});  // floats
    Put(record, int32_t{0});
    Put(record, rows * points);
    Put(record, uint16_t{2});
    Put(record, rows);
    Put(record, points);
    Put(record, static_cast<uint16_t>(rows * points * 4));
    for (int32_t i = 0; i < rows * points; ++i) Put(record, static_cast<float>(i));
    const auto n = static_cast<uint16_t>(axes.size());
    Put(record, n);
    for (const LimitsAxis& a : axes) record += static_cast<char>(a.shortName.size()) + a.shortName;
    for (int t = 0; t < 2; ++t) {  // units and names: empty
        Put(record, n);
        record.append(n, '\0');
    }
    Put(record, n);
    for (const LimitsAxis& a : axes) Put(record, a.key);
    Put(record, static_cast<uint16_t>(2 * n));
    for (const LimitsAxis& a : axes) {
        Put(record, a.first);
        Put(record, a.last);
    }
    Put(record, n);
    for (size_t i = 0; i < axes.size(); ++i) Put(record, uint32_t{0});

    std::string file = header.substr(0, 18);
    const uint32_t flags = 0, records = 1;
    std::memcpy(&file[10], &flags, 4);
    std::memcpy(&file[14], &records, 4);
    file += std::string("\x0A") + "DataMatrix";
    Put(file, static_cast<uint32_t>(record.size() + 4));
    file += record;
    Put(file, uint32_t{0});  // no children
    return file;
}

// A map whose spectra carry stage positions (axis indexes 1 and 2 of its
// position dimension) opens as an area map with the cursor's limits; the
// second index's short name, unless empty or "X", exchanges X and Y. Axes
// given by their limits come in evenly spaced between them.
TEST_F(ExchangerTest, AMapWhoseSpectraCarryStagePositionsOpensAsAnAreaMap) {
    int32_t save = NewData(8);
    ASSERT_EQ(Exchange(1, &save, File("header.zmb")), S_OK);
    std::ifstream in(File("header.zmb"), std::ios::binary);
    const std::string header((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(header.size(), 18u);

    const struct {
        const char* name;
        const char* secondName;
        bool exchanged;
    } cases[] = {{"plain.zmb", "", false}, {"named.zmb", "x", false}, {"across.zmb", "Y", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LimitsAxis> axes = {{"Pos", 0, 1.0f, 3.0f},
                                              {"", 65536, -10.0f, 10.0f},
                                              {c.secondName, 2 * 65536, 5.0f, 7.0f},
                                              {"Spectr", 1, 100.0f, 170.0f}};
        std::ofstream(File(c.name), std::ios::binary) << NativeMap(header, axes, 3, 8);
        int32_t id = -1;
        ASSERT_EQ(Exchange(2, &id, File(c.name)), S_OK);
        ASSERT_GE(id, VQ_FIRST_DATA_ID);
        const CVQVar data = DataNode(id);
        EXPECT_EQ(static_cast<int32_t>(data["AcqType"]), 7);
        const CVQVar cursor = data["AcqCursor"];
        const char* first = c.exchanged ? "Y" : "X";
        const char* second = c.exchanged ? "X" : "Y";
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[first][0]), -10.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[first][1]), 10.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[second][0]), 5.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[second][1]), 7.0);
        EXPECT_EQ(static_cast<int32_t>(cursor["Acq"]["X"]["Size"]), 3);
        EXPECT_EQ(static_cast<int32_t>(cursor["Acq"]["Y"]["Size"]), 3);
        EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][1]["Values"]),
                  std::vector<float>({100, 110, 120, 130, 140, 150, 160, 170}));
        EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][2]["Values"]), std::vector<float>({1, 2, 3}));
        const std::vector<float> values = FloatsOf(data["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), 24u);
        EXPECT_EQ(values[9], 9.0f) << "row 1, point 1";
    }
}

}  // namespace
