// Raman parameters, instrument parts and options over the wire, the wire
// format's splitting, and the WSxM export of a map read back by a reader of
// the file layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "afm_world.h"
#include "app/core/root.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

using kestrola::afm_testing::AfmClient;
using kestrola::afm_testing::AfmWorld;

namespace {

class AfmParametersTest : public ::testing::Test {
protected:
    AfmParametersTest() {
        w.Acq()["Expo"] = 4.0;
        w.Acq()["Accum"] = 5;
        w.Load();
        EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    }
    AfmWorld w;
    AfmClient client;
};

TEST_F(AfmParametersTest, ExposureAccumulationsBinningAndMapName) {
    EXPECT_EQ(client.Ask("5 GetRamanParam AcquisitionTime"), "5 20");
    EXPECT_EQ(client.Ask("4 SetRamanParams 0.5 3"), "4 OK");
    EXPECT_EQ(client.Ask("5 GetRamanParam AcquisitionTime"), "5 1.5");
    EXPECT_EQ(client.Ask("6 SetRamanParameter Accumulations 2.9"), "6 OK");
    EXPECT_EQ(client.Ask("5 GetRamanParam AcquisitionTime"), "5 1");
    EXPECT_EQ(client.Ask("6 SetRamanParameter binning 2"), "6 OK");
    EXPECT_EQ(static_cast<int32_t>(w.Acq()["Binning"]), 2);
    EXPECT_EQ(client.Ask("7 GetRamanParam Binning"), "7 2");
    EXPECT_EQ(client.Ask("7 SetRamanParameter MapName Flake"), "7 OK");
    EXPECT_EQ(client.Ask("7 GetRamanParam MapName"), "7 Flake");
    EXPECT_EQ(client.Ask("7 GetRamanParam KESTOTime"), "7 0.5");
    EXPECT_EQ(client.Ask("8 GetRamanParam ExtendedRange"), "8 0");
    EXPECT_EQ(client.Ask("8 GetRamanParam Colour"), "8 Unknown Command Colour");
    EXPECT_EQ(client.Ask("9 SetRamanParameter Colour 1"), "9 Error 700 Invalid parameter : Colour");
    EXPECT_EQ(client.Ask("9 SetRamanParameter Slit 100"), "9 Error 700 Invalid parameter : Slit");
    EXPECT_EQ(client.Ask("9 GetRamanParam Slit"), "9 Slit motor not present");
    EXPECT_EQ(client.Ask("6 SetOption shutteropen"), "6 OK");
    EXPECT_EQ(client.Ask("6 SetOption Lamp"), "6 600 Error Option not supported");
}

// An exposure set alone leaves the accumulations to the settings; the
// extended range needs both the acquisition mode's bit 0 and the link's
// "EnableExtendedRange" at exactly 1; the laser and diode answers are the
// motors' positions.
TEST_F(AfmParametersTest, AnExposureAloneTheExtendedRangeAndTheMotorPositions) {
    EXPECT_EQ(client.Ask("4 SetRamanParameter Exposure 2"), "4 OK");
    EXPECT_EQ(client.Ask("5 GetRamanParam AcquisitionTime"), "5 10") << "2 s times the 5 stored";
    EXPECT_EQ(client.Ask("5 GetRamanParam KESTOTime"), "5 2");
    const struct {
        int32_t mode, enable;
        const char* reply;
    } ranges[] = {{0, 1, "6 0"}, {1, 0, "6 0"}, {1, 2, "6 0"}, {3, 1, "6 1"}};
    for (const auto& r : ranges) {
        w.Acq()["AcqMode"] = r.mode;
        w.Link()["EnableExtendedRange"] = r.enable;
        EXPECT_EQ(client.Ask("6 GetRamanParam ExtendedRange"), r.reply) << r.mode << " " << r.enable;
    }
    for (const auto& [name, at] : {std::pair{"Laser", 532.5}, {"Diode", 785.0}}) {
        const CVQVar motor = w.Config()["Hardware"]["Motors"][name]["VQSim"];
        motor["Mode"] = VQMM_SIMULATED;
        motor["Af"] = 0.5;
        w.Config()["Common"]["MotorPos"][name]["VQSim"] = static_cast<int32_t>(at / 0.5);
    }
    EXPECT_EQ(client.Ask("7 GetRamanParam LaserWavelength"), "7 532.5");
    EXPECT_EQ(client.Ask("7 GetRamanParam diode"), "7 785");
}

// A count no integer holds is refused, and the one set before stays.
TEST_F(AfmParametersTest, AnAccumulationCountNoIntegerHoldsIsInvalid) {
    EXPECT_EQ(client.Ask("4 SetRamanParams 0.5 3"), "4 OK");
    for (const char* count : {"1e30", "-1e30", "nan", "inf", "2147483648"})
        EXPECT_EQ(client.Ask(std::string("6 SetRamanParameter Accumulations ") + count),
                  "6 Error 700 Invalid parameter : Accumulations")
            << count;
    EXPECT_EQ(client.Ask("5 GetRamanParam AcquisitionTime"), "5 1.5");
    EXPECT_EQ(client.Ask("6 SetRamanParameter Accumulations 2147483647"), "6 OK");
}

TEST_F(AfmParametersTest, SetExtraMapSplitsNamesAndUnits) {
    EXPECT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 BACKANDFORTH um"), "1 OK 1");
    EXPECT_EQ(client.Ask("2 SetExtraMap Height[nm] Phase"), "2 OK");
    EXPECT_EQ(client.Ask("3 SendAFMData 1 4.5 7"), "3 OK");
    const std::vector<int32_t> height = w.Items("Height"), phase = w.Items("Phase");
    ASSERT_EQ(height.size(), 1u);
    ASSERT_EQ(phase.size(), 1u);
    const CVQVar datas = w.Data()["Datas"];
    EXPECT_EQ(w.Floats(datas[height[0]]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 4.5f}));
    EXPECT_EQ(w.Floats(datas[phase[0]]["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{0, 7}));
    EXPECT_EQ(std::string(datas[phase[0]]["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), "");
    EXPECT_EQ(client.Ask("4 SendAFMStream 0 1.25 2.5"), "4 OK");
    EXPECT_EQ(w.Floats(datas[height[0]]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1.25f, 2.5f}));
}

// A stream line that reaches the link in pieces, cut inside a number and
// between its CR and LF, is joined up to its line end before it is read:
// the row holds both values, not the first piece's.
TEST_F(AfmParametersTest, AStreamLineSentInPiecesIsJoinedUpToItsLineEnd) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 RASTER um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetExtraMap Height[nm]"), "2 OK");
    for (const char* piece : {"4 SendAFM", "Stream 0 1.", "25 2", ".5\r", "\n"}) client.Send(piece);
    EXPECT_EQ(client.Line(), "4 OK");
    const std::vector<int32_t> height = w.Items("Height");
    ASSERT_EQ(height.size(), 1u);
    EXPECT_EQ(w.Floats(w.Data()["Datas"][height[0]]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1.25f, 2.5f}));
    EXPECT_EQ(client.Ask("5 SetOption ShutterOpen"), "5 OK") << "one reply for the joined line";
}

// A point's channel value fills its column from its row down (the rows below
// hold it until they are measured); a stream line fills its row, never past
// the row's length, and a row beyond the map is answered and writes nothing.
TEST_F(AfmParametersTest, ChannelDataFillTheirColumnDownAndStreamLinesStayInTheirRow) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 3 0 RASTER um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetExtraMap Height[nm]"), "2 OK");
    const struct {
        const char* request;
        std::vector<float> values;
    } steps[] = {
        {"3 SendAFMData 1 4.5", {0, 4.5f, 0, 4.5f, 0, 4.5f}},
        {"4 SendAFMData 2 6", {0, 4.5f, 6, 4.5f, 6, 4.5f}},
        {"5 SendAFMStream 2 1 2 3 4", {0, 4.5f, 6, 4.5f, 1, 2}},
        {"6 SendAFMStream 7 9 9", {0, 4.5f, 6, 4.5f, 1, 2}},
        {"7 SendAFMStream -1 8 8", {0, 4.5f, 6, 4.5f, 1, 2}},
    };
    for (const auto& step : steps) {
        const std::string request = step.request;
        EXPECT_EQ(client.Ask(request), request.substr(0, 1) + " OK");
        const std::vector<int32_t> height = w.Items("Height");
        ASSERT_EQ(height.size(), 1u) << request;
        EXPECT_EQ(w.Floats(w.Data()["Datas"][height[0]]["Matrix"]["Axis"][0]["Values"]),
                  step.values)
            << request;
    }
}

// In three-point mode the first three names are the contact, non-contact
// and difference maps: the channels of "SendAFMData" and the stream lines
// go to the extra maps after them, the first channel to the fourth name.
TEST_F(AfmParametersTest, ThreePointChannelDataGoToTheMapsAfterTheThreeMainOnes) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 RASTER um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetExtraMap - - - Height[nm] Phase"), "2 OK");
    ASSERT_EQ(client.Ask("3 Set3PointMeasurement Enable"), "3 OK");
    ASSERT_EQ(client.Ask("4 SendAFMData 1 4.5 7"), "4 OK");
    ASSERT_EQ(client.Ask("5 SendAFMStream 1 8 9 10"), "5 OK");
    const CVQVar datas = w.Data()["Datas"];
    const std::vector<int32_t> height = w.Items("Height"), phase = w.Items("Phase");
    ASSERT_EQ(height.size(), 1u);
    ASSERT_EQ(phase.size(), 1u);
    EXPECT_EQ(w.Floats(datas[height[0]]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 4.5f, 8, 9}));
    EXPECT_EQ(w.Floats(datas[phase[0]]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 7, 0, 7}));
    const CVQVar axes = datas[height[0]]["Matrix"]["Axis"];
    EXPECT_EQ(std::string(axes[1]["UNIT"].GetString().c_str()), "\xB5m");
    EXPECT_EQ(std::string(axes[2]["UNIT"].GetString().c_str()), "\xB5m");
    EXPECT_TRUE(w.Items("-").empty()) << "the three main maps take the three-point names";
}

// The WSxM layout as a reader of such files takes it: the header size from
// its third line, samples int16 little-endian right after it.
struct WsxmFile {
    explicit WsxmFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line) && header.size() < 18;) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            header.push_back(line);
        }
    }
    size_t HeaderSize() const {
        const std::string prefix = "Image header size: ";
        return header.size() > 2 && header[2].rfind(prefix, 0) == 0
                   ? std::stoul(header[2].substr(prefix.size()))
                   : 0;
    }
    std::vector<int16_t> Samples() const {
        std::vector<int16_t> samples;
        for (size_t i = HeaderSize(); i + 1 < bytes.size(); i += 2)
            samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                   (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        return samples;
    }
    std::string bytes;
    std::vector<std::string> header;
};

TEST_F(AfmParametersTest, TheWsxmExportWritesTheHeaderAndTheSamples) {
    struct Case {
        float scale;
        const char* gain;
        std::vector<int16_t> samples;
    };
    // Intensities 0.5 .. 15.9 (gain 1000) and up to 2000 (gain 0.1); samples
    // are truncated, and 15.9 as a float lies just below it.
    const std::vector<Case> cases = {{1.0f, "Z Gain: 1000", {500, 1000, 2000, 4000, 8000, 15899}},
                                     {2000.0f / 15.9f, "Z Gain: 0.1", {6, 12, 25, 50, 100, 200}}};
    for (const Case& c : cases) {
        int32_t id = 0;
        ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr,
                                                nullptr, nullptr),
                  0);
        const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
        const float base[6] = {0.5f, 1, 2, 4, 8, 15.9f};
        float* block = nullptr;
        ASSERT_EQ(axes[0]["Values"].Call(VQ_FLOAT, &block, 6, VQT_NEW_BLOCK), 6);
        for (int i = 0; i < 6; ++i) block[i] = base[i] * c.scale;
        axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
        ASSERT_EQ(axes[1]["Values"].Call(VQ_FLOAT, &block, 3, VQT_NEW_BLOCK), 3);
        for (int i = 0; i < 3; ++i) block[i] = static_cast<float>(i * 2);
        axes[1]["Values"].Release(block, VQT_NEW_BLOCK);
        ASSERT_EQ(axes[2]["Values"].Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK), 2);
        block[0] = 0;
        block[1] = 3;
        axes[2]["Values"].Release(block, VQT_NEW_BLOCK);
        axes[1]["Unit"] = "\xB5m";
        const std::string file = (w.folder / ("map" + std::to_string(id) + ".stp")).string();
        CVQParList oper("Mode", CVQPar(int32_t{4}), "DataID", CVQPar(id), "File",
                        CVQPar::ByPointer(VQ_TEXT, const_cast<char*>(file.c_str())));
        ASSERT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0), 0);
        const WsxmFile wsxm(file);
        ASSERT_EQ(wsxm.header.size(), 18u);
        EXPECT_EQ(wsxm.header[17], "[Header end]");
        size_t size = 0;
        for (const std::string& line : wsxm.header) size += line.size() + 2;
        EXPECT_EQ(wsxm.HeaderSize(), size);
        EXPECT_EQ(wsxm.bytes.size(), size + 12);
        EXPECT_EQ(wsxm.header[5], "X Amplitude: 4 \xB5m");
        EXPECT_EQ(wsxm.header[6], "Y Amplitude: 3 ");
        EXPECT_EQ(wsxm.header[7], c.gain);
        EXPECT_EQ(wsxm.header[10], "Number of columns: 3");
        EXPECT_EQ(wsxm.header[11], "Number of rows: 2");
        EXPECT_EQ(wsxm.header[15], "X Calibration: 1.000000 \xB5m/V");
        EXPECT_EQ(wsxm.Samples(), c.samples);
    }
}

// A map still being measured: only its rows up to "Temp"/"MaxRow" are read,
// the others stay 0; intensities past the 16-bit range take its nearest end
// (gain 1 above 160000) instead of wrapping, a NaN gives 0.
TEST_F(AfmParametersTest, TheWsxmExportReadsTheMeasuredRowsAndKeepsSamplesInRange) {
    int32_t id = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr,
                                            nullptr, nullptr),
              0);
    const CVQVar data = w.Data()["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    const std::vector<std::vector<float>> values = {
        {1.5f, -2.5f, 3e5f, -3e5f, std::nanf(""), 5e9f, 7, 8}, {0, 1}, {0, 1, 2, 3}};
    for (int axis = 0; axis < 3; ++axis) {
        float* block = nullptr;
        const auto n = static_cast<int32_t>(values[axis].size());
        ASSERT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        std::copy(values[axis].begin(), values[axis].end(), block);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    // The largest row limit lets every row through.
    const struct {
        int32_t maxRow;
        std::vector<int16_t> samples;
    } cases[] = {{2, {1, -2, 32767, -32768, 0, 32767, 0, 0}},
                 {INT32_MAX, {1, -2, 32767, -32768, 0, 32767, 7, 8}}};
    for (const auto& c : cases) {
        data["Temp"]["MaxRow"] = c.maxRow;
        const std::string file = (w.folder / "measuring.stp").string();
        CVQParList oper("Mode", CVQPar(int32_t{4}), "DataID", CVQPar(id), "File",
                        CVQPar::ByPointer(VQ_TEXT, const_cast<char*>(file.c_str())));
        ASSERT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0), 0);
        const WsxmFile wsxm(file);
        ASSERT_EQ(wsxm.header.size(), 18u);
        EXPECT_EQ(wsxm.header[7], "Z Gain: 1");
        EXPECT_EQ(wsxm.Samples(), c.samples) << "MaxRow " << c.maxRow;
    }
    // Values for three of the four rows: the fourth is 0, as a row not yet
    // measured (the export failed).
    data["Temp"]["MaxRow"].Remove(1);
    float* block = nullptr;
    ASSERT_EQ(axes[0]["Values"].Call(VQ_FLOAT, &block, 6, VQT_NEW_BLOCK), 6);
    axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
    const std::string file = (w.folder / "short.stp").string();
    CVQParList oper("Mode", CVQPar(int32_t{4}), "DataID", CVQPar(id), "File",
                    CVQPar::ByPointer(VQ_TEXT, const_cast<char*>(file.c_str())));
    ASSERT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0), 0);
    EXPECT_EQ(WsxmFile(file).Samples(),
              (std::vector<int16_t>{1, -2, 32767, -32768, 0, 32767, 0, 0}));
}

// A map image of one row: `values` in axis 0, one X position each.
int32_t OneRowMap(AfmWorld& w, const std::vector<float>& values, int32_t rows = 1) {
    int32_t id = 0;
    if (w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr,
                                      nullptr) != 0)
        return -1;
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    const auto n = static_cast<int32_t>(values.size());
    for (int32_t axis = 0; axis < 3; ++axis) {
        const int32_t count = axis == 2 ? rows : n;
        if (count == 0) continue;
        float* block = nullptr;
        if (axes[axis]["Values"].Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count) return -1;
        for (int32_t i = 0; i < count; ++i)
            block[i] = axis == 0 ? values[i] : static_cast<float>(i);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    return id;
}

int32_t ExportTo(AfmWorld& w, int32_t id, const std::string& file) {
    CVQParList oper("Mode", CVQPar(int32_t{4}), "DataID", CVQPar(id), "File",
                    CVQPar::ByPointer(VQ_TEXT, const_cast<char*>(file.c_str())));
    return w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0);
}

// The Z amplitude: the intensity factor times the span of the intensities,
// truncated and taken as a signed 16-bit value, for every span a map can
// have (a span past the 64-bit integers was converted to one).
TEST_F(AfmParametersTest, TheZAmplitudeIsTheScaledSpanTakenAsASixteenBitValue) {
    const struct {
        std::vector<float> values;
        const char* line;
    } cases[] = {{{0, 100}, "Z Amplitude: 10000 counts"},
                 {{0, 70000}, "Z Amplitude: 7000 counts"},
                 {{0, 400000}, "Z Amplitude: 6784 counts"},
                 {{-32768, 9.223372036854775808e18f}, "Z Amplitude: -32768 counts"}};
    for (const auto& c : cases) {
        const int32_t id = OneRowMap(w, c.values);
        ASSERT_GT(id, 0);
        const std::string file = (w.folder / "amplitude.stp").string();
        ASSERT_EQ(ExportTo(w, id, file), 0);
        const WsxmFile wsxm(file);
        ASSERT_EQ(wsxm.header.size(), 18u);
        EXPECT_EQ(wsxm.header[12], c.line) << c.values[1];
    }
}

// The rows come through the map's "LookUp" table: its count is the number of
// rows, though fewer lines are stored; an entry of 0, or one past the stored
// lines, is a row without values and the rows after it are still read.
TEST_F(AfmParametersTest, TheWsxmRowsFollowTheMapsLookUpTable) {
    const int32_t id = OneRowMap(w, {1, 2, 3}, 4);
    ASSERT_GT(id, 0);
    const CVQVar axis0 = w.Data()["Datas"][id]["Matrix"]["Axis"][0];
    int32_t* table = nullptr;
    ASSERT_EQ(axis0["LookUp"].Call(VQ_INT, &table, 4, VQT_NEW_BLOCK), 4);
    const int32_t entries[4] = {0, 1, 5, 1};
    std::copy(entries, entries + 4, table);
    axis0["LookUp"].Release(table, VQT_NEW_BLOCK);
    const std::string file = (w.folder / "lookup.stp").string();
    ASSERT_EQ(ExportTo(w, id, file), 0);
    const WsxmFile wsxm(file);
    ASSERT_EQ(wsxm.header.size(), 18u);
    EXPECT_EQ(wsxm.header[11], "Number of rows: 4");
    EXPECT_EQ(wsxm.Samples(), (std::vector<int16_t>{0, 0, 0, 1000, 2000, 3000, 0, 0, 0, 1000,
                                                    2000, 3000}));
}

// A map the export cannot read, or whose axes claim more points than a block
// holds (the samples were written past their end), writes no file and the
// user is told.
TEST_F(AfmParametersTest, AMapTheExportCannotReadIsToldAndWritesNoFile) {
    const int32_t missing = OneRowMap(w, {1, 2});
    ASSERT_GT(missing, 0);
    w.Data()["Datas"][missing]["Matrix"]["Axis"][0]["Values"].Remove(1);
    const int32_t damaged = OneRowMap(w, std::vector<float>(65536, 1.0f), 65536);
    ASSERT_GT(damaged, 0);
    for (const int32_t id : {missing, damaged}) {
        SCOPED_TRACE(id);
        w.prompt.ClearLog();
        const std::string file = (w.folder / ("unread" + std::to_string(id) + ".stp")).string();
        EXPECT_EQ(ExportTo(w, id, file), static_cast<int32_t>(E_FAIL));
        EXPECT_FALSE(std::filesystem::exists(file));
        const std::vector<VQPromptRequest> asked = w.prompt.Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find(u"Cannot save"), std::u16string::npos);
    }
}

// A map image larger than a page of the tree's paging is read line by line:
// it stays paged, and its rows past the first page come into the file (the
// whole map was brought into memory).
TEST_F(AfmParametersTest, TheWsxmExportOfALargeMapReadsItLineByLineAndLeavesItPaged) {
    constexpr int32_t kColumns = 300, kRows = 300;
    auto value = [](int32_t r, int32_t c) { return static_cast<float>((r * 7 + c) % 10) + 0.5f; };
    const int32_t id = w.PagedLines(kColumns, kRows, value);
    ASSERT_GT(id, 0);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    float* block = nullptr;
    ASSERT_EQ(axes[2]["Values"].Call(VQ_FLOAT, &block, kRows, VQT_NEW_BLOCK), kRows);
    for (int32_t r = 0; r < kRows; ++r) block[r] = static_cast<float>(r);
    axes[2]["Values"].Release(block, VQT_NEW_BLOCK);
    ASSERT_TRUE(kestrola::afm_testing::Paged(axes[0]["Values"]));
    const std::string file = (w.folder / "large.stp").string();
    CVQParList oper("Mode", CVQPar(int32_t{4}), "DataID", CVQPar(id), "File",
                    CVQPar::ByPointer(VQ_TEXT, const_cast<char*>(file.c_str())));
    ASSERT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0), 0);
    EXPECT_TRUE(kestrola::afm_testing::Paged(axes[0]["Values"]));
    const WsxmFile wsxm(file);
    ASSERT_EQ(wsxm.header.size(), 18u);
    EXPECT_EQ(wsxm.header[7], "Z Gain: 1000");
    EXPECT_EQ(wsxm.header[11], "Number of rows: 300");
    const std::vector<int16_t> samples = wsxm.Samples();
    ASSERT_EQ(samples.size(), static_cast<size_t>(kColumns * kRows));
    int wrong = 0;
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kColumns; ++c)
            wrong += samples[static_cast<size_t>(r * kColumns + c)] !=
                     static_cast<int16_t>(value(r, c) * 1000);
    EXPECT_EQ(wrong, 0);
}

// Regression: the export looked for the active map under a type key the
// program never writes, so it was never offered; the link's map images are
// the program's documents of type "ExtraImage".
TEST_F(AfmParametersTest, TheExportWithoutADataIdTakesTheProgramsActiveMap) {
    const std::string file = (w.folder / "active.stp").string();
    CVQParList oper("Mode", CVQPar(int32_t{4}), "File",
                    CVQPar::ByPointer(VQ_TEXT, const_cast<char*>(file.c_str())));
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0), -1)
        << "no active map";
    int32_t id = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr,
                                            nullptr, nullptr),
              0);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    float* block = nullptr;
    for (int axis = 0; axis < 3; ++axis) {
        const int n = axis == 0 ? 4 : 2;
        ASSERT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        for (int i = 0; i < n; ++i) block[i] = static_cast<float>(i + 1);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    w.Data()["ActDataType"]["ExtraImage"] = id;
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, w.Ctx(), 0), 0);
    EXPECT_EQ(WsxmFile(file).header.size(), 18u);
}

// The file-saving panel: only for the AFM type that reads WSxM files and
// with an active map, the export entry with its row: a blank mark cell, a
// spacer, its caption.
TEST_F(AfmParametersTest, TheSavePanelOffersTheExportWithItsRowForTheWsxmType) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    int32_t id = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr,
                                            nullptr, nullptr),
              0);
    w.Data()["ActDataType"]["ExtraImage"] = id;
    const std::vector<std::string> entry = {"28 0 0 WSxM export", "(", "6 0x40000002 100 +2225", "(",
                                            "5 0x200000 0", "32 0x2 0", ")", "5 0x10000 0 WSxM export",
                                            ")"};
    for (const int32_t type : {5, 3}) {
        SCOPED_TRACE(type);
        w.Device()["AFMType"] = type;
        const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "FileSave", 0).Lines(key);
        EXPECT_EQ(lines, type == 5 ? entry : std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// A grating turret of three positions, the second hidden, standing at the third.
TEST_F(AfmParametersTest, AGratingReportsItsVisiblePositionsAndIsSetByNumber) {
    const CVQVar config = w.Config();
    config["Hardware"]["RunMode"] = 1;
    const int32_t sim = static_cast<int32_t>(GetHash("VQSim"));
    const CVQVar grating = config["Hardware"]["Motors"]["Grating"][sim];
    grating["Mode"] = VQMM_SIMULATED;
    const char* names[] = {"600", "1200", "1800"};
    for (int32_t i = 0; i < 3; ++i) {
        grating["Names"][i] = names[i];
        grating["Values"][i] = static_cast<double>(i + 1);
        grating["Steps"][i] = i;
    }
    grating["Skip"] = 2;
    config["Hardware"]["Selectors"]["Grating"] = 5;
    config["Common"]["MotorPos"][5][0] = sim;
    config["Common"]["MotorPos"]["Grating"]["VQSim"] = 2;
    EXPECT_EQ(client.Ask("1 GetRamanParam Grating"), "1 1 600#1800#");
    EXPECT_EQ(client.Ask("2 SetRamanParameter Grating 0"), "2 OK");
    EXPECT_EQ(w.Acq()["Setup"]["Grating"].Get(-1.0), 0.0);
    EXPECT_EQ(client.Ask("3 GetRamanParam Grating"), "3 0 600#1800#");
    // The side's mask hides positions as well: only 1800 is left.
    config["Common"]["MotorPos"]["Grating"]["Side"]["Skip"] = 1;
    EXPECT_EQ(client.Ask("4 SetRamanParameter Grating 0"), "4 OK");
    EXPECT_EQ(client.Ask("5 GetRamanParam Grating"), "5 0 1800#");
}

// The motor service as the root reaches it: answers each visible position's
// query from a table of indexes, and the current position.
struct PositionMotors final : IVQMotorService {
    std::vector<double> indexes;
    double MoveMotor(const char*, CVQStatus*, uint32_t flags, int32_t*, double* target) override {
        if (flags == 0x80003 && target && *target >= 0 &&
            *target < static_cast<double>(indexes.size()))
            return indexes[static_cast<size_t>(*target)];
        return 1.0;
    }
    int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double,
                      double) override {
        return 0;
    }
    int32_t JobCount() const override { return 0; }
};

// A visible position whose index the motor service gives as no whole number
// (not a number, or past the integers) names no position: its name is empty,
// and no node is read for it.
TEST_F(AfmParametersTest, APositionIndexNoIntegerHoldsNamesNoPosition) {
    const CVQVar config = w.Config();
    const int32_t sim = static_cast<int32_t>(GetHash("VQSim"));
    const CVQVar grating = config["Hardware"]["Motors"]["Grating"][sim];
    grating["Mode"] = VQMM_SIMULATED;
    const char* names[] = {"600", "1200", "1800"};
    for (int32_t i = 0; i < 3; ++i) {
        grating["Names"][i] = names[i];
        grating["Values"][i] = static_cast<double>(i + 1);
    }
    // Where a conversion past the integers would land on this processor.
    grating["Names"][INT_MIN] = "none";
    config["Hardware"]["Selectors"]["Grating"] = 5;
    config["Common"]["MotorPos"][5][0] = sim;
    PositionMotors motors;
    const VQServices kept = w.world->Root().Services();
    VQServices services = kept;
    services.pMotors = &motors;
    w.world->Root().SetServices(services);
    const struct {
        double index;
        const char* reply;
    } cases[] = {{1.0, "1 1 600#1800#1200#"},
                 {std::nan(""), "1 1 600#1800##"},
                 {1e20, "1 1 600#1800##"},
                 {-1e20, "1 1 600#1800##"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        motors.indexes = {0.0, 2.0, c.index};
        EXPECT_EQ(client.Ask("1 GetRamanParam Grating"), c.reply);
    }
    w.world->Root().SetServices(kept);
}

// A motor with a position list but no positions in it is set and reported
// by value; one without a list is not present and is not moved.
TEST_F(AfmParametersTest, AMotorWithoutPositionsIsSetByValueAndOneWithoutAListIsNotPresent) {
    const CVQVar config = w.Config();
    config["Hardware"]["RunMode"] = 1;
    const int32_t sim = static_cast<int32_t>(GetHash("VQSim"));
    const CVQVar hole = config["Hardware"]["Motors"]["Hole"][sim];
    hole["Mode"] = VQMM_SIMULATED;
    hole["Af"] = 0.5;
    config["Hardware"]["Selectors"]["Hole"] = 6;
    config["Common"]["MotorPos"][6][0] = sim;
    EXPECT_EQ(client.Ask("1 SetRamanParameter Hole 300"), "1 OK");
    EXPECT_EQ(w.Acq()["Setup"]["Hole"].Get(-1.0), 300.0);
    EXPECT_EQ(client.Ask("2 GetRamanParam Hole"), "2 300");
    // Bit 0 of the mode: no list of positions.
    hole["Mode"] = VQMM_SIMULATED | 1;
    EXPECT_EQ(client.Ask("3 SetRamanParameter Hole 100"), "3 Error 700 Invalid parameter : Hole");
    EXPECT_EQ(w.Acq()["Setup"]["Hole"].Get(-1.0), 300.0);
    EXPECT_EQ(client.Ask("4 GetRamanParam Hole"), "4 Hole motor not present");
}

}  // namespace

namespace {

// The fold buttons of the configuration page ("AFM Server") and of the
// acquisition panel ("AFM Server" and "Image Offset") take the skin's side:
// 0x80005 where the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(AfmParametersTest, ThePanelsFoldButtonsFollowTheSkin) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree",
                                          static_cast<int32_t>(GetHash("VQVEVIrezuv"))),
              1);
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "RightAcq", 0), 2);
}

}  // namespace

namespace {

// The acquisition panel's "AFM Server" frame holds the fold picture "Cutb"
// in its header while the frame's word is 2, and only then.
TEST_F(AfmParametersTest, TheServerFrameHeaderHoldsTheFoldPictureAtWordTwo) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    const CVQVar word = w.Data()["Widgets"][key]["AFM Server"];
    for (const int32_t stored : {2, 1024}) {
        SCOPED_TRACE(stored);
        word = stored;
        const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightAcq", 0).Lines(key);
        ASSERT_GE(lines.size(), 5u);
        // Frame, header group, fold button, then the picture or the group's end.
        EXPECT_EQ(lines[3], stored == 2 ? "44 0 0 Cutb" : ")") << lines[3];
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "44 0 0 Cutb"), stored == 2 ? 1 : 0);
    }
}

}  // namespace

namespace {

// The "Image Offset" frame keeps its word at "Widgets"/<module>/"ImageOffset":
// a word stored there gives the frame its kept bits, and an empty one starts
// at 0x180400.
TEST_F(AfmParametersTest, TheImageOffsetFrameKeepsItsWordUnderImageOffset) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    const CVQVar widgets = w.Data()["Widgets"][key];
    const auto frameLine = [&] {
        for (const std::string& line : BuildHook<RowRecorder>(*w.world, w.Ctx(), "RightAcq", 0).Lines(key))
            if (line.rfind("7 ", 0) == 0 && line.find("Image Offset") != std::string::npos) return line;
        return std::string("<no frame>");
    };
    EXPECT_EQ(frameLine(), "7 0x188400 1 Image Offset");
    EXPECT_EQ(static_cast<int32_t>(widgets["ImageOffset"]), 0x180400);
    EXPECT_FALSE(widgets["Image Offset"].Exists());
    widgets["ImageOffset"] = 0x10010000;
    EXPECT_EQ(frameLine(), "7 0x10198000 1 Image Offset");
}

}  // namespace

namespace {

// The configuration page: the seven controller types in their order, the
// port with its default, the server button, the log switches (the full
// switch only while the log is on) and the fast-map line delay.
TEST_F(AfmParametersTest, TheConfigurationPageDeclaresItsRowsAndTheFullSwitchOnlyWithTheLog) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQVEVIrezuv"));
    const std::vector<std::string> head = {
        "7 0x188400 1 AFM Server", "(", "18 0x80004 0 Plus", ")", "(", "6 0x40000001 2 +1", "(",
        "5 0 0 Type", "14 0x8000001 -1", "(", "5 0 0 Agilent", "5 0 0 AIST-NT", "5 0 0 Asylum",
        "5 0 0 Bruker", "5 0 0 JPK", "5 0 0 Nanonics", "5 0 0 Park", ")", ")", "6 0x40000001 2 +2", "(",
        "5 0 0 Port", "8 0x8000000 4", ")", "4 0 0 Stop Server", "9 0 1 Trace debug"};
    const std::vector<std::string> full = {"6 0x40000001 2 +3", "(", "5 0 0      ", "9 0 1 Full debug", ")"};
    const std::vector<std::string> tail = {"6 0x40000001 2 +4", "(", "5 0 0 KESTO line delay (ms)",
                                           "8 0x8000000 4", ")", ")"};
    for (const int32_t trace : {0, 1}) {
        SCOPED_TRACE(trace);
        w.Link()["tracedebug"] = trace;
        std::vector<std::string> expected = head;
        if (trace == 1) expected.insert(expected.end(), full.begin(), full.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key), expected);
    }
    EXPECT_EQ(static_cast<int32_t>(w.Device()["KESTOLineDelay"]), 0);
}

}  // namespace
