// Point sets and point measurements over the wire: a grid measured point by
// point into the Raman map and an extra map, a point list with the spectral
// response, points outside the set, an empty grid, and the end of the
// measurement state when the client leaves mid-series.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "afm_world.h"
#include "app/assembly/module_world.h"
#include "app/core/root.h"
#include "modules/acquisition/testing/synthetic_data.h"
#include "platform/os/clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"

using kestrola::acquisition_testing::kSpectrumPoints;
using kestrola::acquisition_testing::SyntheticSpectrum;
using kestrola::afm_testing::AfmClient;
using kestrola::afm_testing::AfmWorld;
using kestrola::afm_testing::Paged;

namespace {

class AfmMeasurementTest : public ::testing::Test {
protected:
    AfmMeasurementTest() {
        w.Load();
        greeting = w.Connect(client);
    }
    void Idle() { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); }
    uint32_t StateWord() {
        uint32_t state = 0;
        w.world->Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 0, &state, nullptr, nullptr, nullptr);
        return state;
    }
    AfmWorld w;
    AfmClient client;
    std::string greeting;
};

TEST_F(AfmMeasurementTest, AGridIsMeasuredPointByPointIntoTheRamanAndExtraMaps) {
    ASSERT_EQ(greeting, "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("2 SetPointGrid 0 0 1 1 4 3 0 BACKANDFORTH um"), "2 OK 1");
    EXPECT_EQ(client.Ask("3 SetExtraMap Height[nm]"), "3 OK");
    for (int i = 0; i < 12; ++i) {
        // Each point's own exposure makes its spectrum tell where it went.
        ASSERT_EQ(client.Ask("4 SetRamanParams " + std::to_string(i + 1) + " 1"), "4 OK");
        ASSERT_EQ(client.Ask(std::to_string(10 + i) + " StartRamanMeasurement " +
                             std::to_string(i) + " 1.5"),
                  std::to_string(10 + i) + " OK");
    }
    EXPECT_EQ(w.CallCount("Acq "), 12);
    EXPECT_EQ(client.Ask("5 StartRamanMeasurement 12"), "600 Error Point 12 not in the list");

    // Main map: id of its first entry; 3 rows x 1024 x 4 columns.
    const std::vector<int32_t> extra = w.Items("Height");
    ASSERT_EQ(extra.size(), 1u);
    const CVQVar datas = w.Data()["Datas"];
    int32_t mainId = -1;
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (w.Floats(datas[i]["Matrix"]["Axis"][0]["Values"]).size() == 12u * kSpectrumPoints)
            mainId = datas[i].GetID();
    ASSERT_GE(mainId, 0);
    const std::vector<float> map = w.Floats(datas[mainId]["Matrix"]["Axis"][0]["Values"]);
    EXPECT_EQ(w.Floats(datas[mainId]["Matrix"]["Axis"][2]["Values"]),
              (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(w.Floats(datas[mainId]["Matrix"]["Axis"][3]["Values"]),
              (std::vector<float>{0, 1, 2}));
    // Narrow texts are Windows-1252: "µm" is the byte 0xB5 and an "m".
    EXPECT_EQ(std::string(datas[mainId]["Matrix"]["Axis"][2]["Unit"].GetString().c_str()), "\xB5m");
    for (int i = 0; i < 12; ++i) {
        const int row = i / 4, column = row % 2 ? 3 - i % 4 : i % 4;
        const int place = row * 4 + column;
        EXPECT_FLOAT_EQ(map[place * kSpectrumPoints + 7],
                        SyntheticSpectrum(7, kSpectrumPoints, i + 1))
            << "point " << i;
    }
    const std::vector<float> height = w.Floats(datas[extra[0]]["Matrix"]["Axis"][0]["Values"]);
    EXPECT_EQ(height, std::vector<float>(12, 1.5f));
    EXPECT_EQ(std::string(datas[extra[0]]["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), "nm");
    // The last point ended the measurement state.
    EXPECT_EQ(StateWord() & 2, 0u);
    // The acquired spectra left the data list: the maps and nothing else.
    EXPECT_EQ(datas.GetSize(), 2);
}

TEST_F(AfmMeasurementTest, APointListInNanometresAndTheSpectralResponse) {
    EXPECT_EQ(client.Ask("1 SetPointList 3 nm"), "OK Ready to receive 3 points");
    EXPECT_EQ(client.Ask("1000 2000"), "OK Point 0 1 2");
    EXPECT_EQ(client.Ask("1500 2000"), "OK Point 1 1.5 2");
    EXPECT_EQ(client.Ask("2000 2000"), "1 OK 1");
    const std::string response = client.Ask("8 EnableSpectralResponse");
    EXPECT_EQ(response.rfind("8 OK 1024 520 ", 0), 0u) << response.substr(0, 40);
    const std::string reply = client.Ask("12 StartRamanMeasurement 2");
    std::istringstream words(reply);
    std::string id, ok;
    int count = 0;
    words >> id >> ok >> count;
    EXPECT_EQ(id + " " + ok + " " + std::to_string(count), "12 OK 1024");
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 1024u);
    EXPECT_NEAR(values[300], SyntheticSpectrum(300, kSpectrumPoints, 1.0), 0.01);
    EXPECT_EQ(client.Ask("2 SetPointList 2.5 um"), "2 Error incorrect list size : 2.5");
    EXPECT_EQ(client.Ask("2 SetPointList -1 um"), "2 Error incorrect list size : -1");
}

// A point list's axes are its distinct coordinates in ascending order,
// whatever the order and repeats of the points; a long list is sorted too.
TEST(AfmMeasurement, APointListsAxesAreItsDistinctCoordinatesAscending) {
    struct Case {
        std::vector<std::pair<int, int>> points;
        std::vector<float> x, y;
    };
    std::vector<std::pair<int, int>> many;
    for (int i = 0; i < 3000; ++i) many.push_back({(i * 7919) % 1000, i % 3});
    std::vector<float> thousand(1000);
    for (int i = 0; i < 1000; ++i) thousand[static_cast<size_t>(i)] = static_cast<float>(i);
    const Case cases[] = {
        {{{1, 2}, {3, 2}, {1, 2}, {3, 4}}, {1, 3}, {2, 4}},
        {{{5, -1}, {-2, -1}, {5, 7}, {0, 7}, {-2, 7}}, {-2, 0, 5}, {-1, 7}},
        {many, thousand, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.size());
        AfmWorld w;
        w.Load();
        AfmClient client;
        ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
        const std::string n = std::to_string(c.points.size());
        ASSERT_EQ(client.Ask("1 SetPointList " + n + " um"), "OK Ready to receive " + n + " points");
        for (const auto& [px, py] : c.points) client.Ask(std::to_string(px) + " " + std::to_string(py));
        ASSERT_EQ(client.Ask("2 StartRamanMeasurement 0"), "2 OK");
        const CVQVar datas = w.Data()["Datas"];
        CVQVar axes;
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            if (datas[i]["Matrix"]["Axis"][3]["Values"].Exists()) axes = datas[i]["Matrix"]["Axis"];
        ASSERT_TRUE(axes.Exists()) << "a map with X and Y axes";
        EXPECT_EQ(w.Floats(axes[2]["Values"]), c.x);
        EXPECT_EQ(w.Floats(axes[3]["Values"]), c.y);
    }
}

// A point set of one row is a line along X, one of a column a line along Y:
// the Raman map's axis 2 holds the varying coordinate, typed by it, and the
// map has no axis 3; an extra map keeps both axes.
TEST(AfmMeasurement, ARowOrAColumnOfPointsIsALineMapAlongItsAxis) {
    struct Case {
        std::vector<std::pair<int, int>> points;
        const char* type;
        std::vector<float> axis, extraX, extraY;
    } cases[] = {
        {{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, "X", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {2}},
        {{{7, 4}, {7, 1}, {7, 3}, {7, 2}}, "Y", {1, 2, 3, 4}, {7}, {1, 2, 3, 4}},
        {{{6, 6}}, "X", {6}, {6}, {6}},  // a single point: both tests hold, the row wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::to_string(c.points.size()));
        AfmWorld w;
        w.Load();
        AfmClient client;
        ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
        ASSERT_EQ(client.Ask("1 SetExtraMap Height[nm]"), "1 OK");
        const std::string n = std::to_string(c.points.size());
        ASSERT_EQ(client.Ask("2 SetPointList " + n + " um"), "OK Ready to receive " + n + " points");
        for (const auto& [px, py] : c.points) client.Ask(std::to_string(px) + " " + std::to_string(py));
        ASSERT_EQ(client.Ask("4 SetRamanParameter MapName Flake"), "4 OK");
        ASSERT_EQ(client.Ask("3 StartRamanMeasurement 0"), "3 OK");
        const CVQVar datas = w.Data()["Datas"];
        CVQVar raman, extra;
        for (int32_t i = 0; i < datas.GetSize(); ++i) {
            const CVQVar d = datas[datas[i].GetID()];
            if (std::string(d["Type"].GetString().c_str()) == "ExtraImage") extra = d;
            else if (d["Matrix"]["Axis"][2]["Values"].Exists()) raman = d;
        }
        ASSERT_TRUE(raman.Exists());
        ASSERT_TRUE(extra.Exists());
        const CVQVar axes = raman["Matrix"]["Axis"];
        EXPECT_EQ(w.Floats(axes[2]["Values"]), c.axis);
        EXPECT_STREQ(axes[2]["Type"].GetString().c_str(), c.type);
        EXPECT_FALSE(axes[3].Exists());
        EXPECT_EQ(w.Floats(axes[0]["Values"]).size(), c.points.size() * w.Floats(axes[1]["Values"]).size());
        EXPECT_EQ(w.Floats(extra["Matrix"]["Axis"][1]["Values"]), c.extraX);
        EXPECT_EQ(w.Floats(extra["Matrix"]["Axis"][2]["Values"]), c.extraY);
        EXPECT_STREQ(extra["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "nm");
        // The titles are the wide texts every reader of a title takes.
        EXPECT_EQ(raman["Title"].GetKind() & VQ_KIND_MASK, VQ_WTEXT);
        EXPECT_EQ(AfmWorld::TitleOf(raman), "Flake");
        EXPECT_EQ(extra["Title"].GetKind() & VQ_KIND_MASK, VQ_WTEXT);
        EXPECT_EQ(AfmWorld::TitleOf(extra), "Height");
    }
}

// A spectrum whose length is not the map's goes into no row of it (written
// at its own length it overwrote the rows after its own); the point is still
// answered. The map is the link's own (no mapping module), so that the test
// can give it spectra of half the length.
TEST(AfmMeasurement, ASpectrumOfAnotherLengthThanTheMapsIsNotWrittenIntoIt) {
    AfmWorld w;
    std::filesystem::remove(w.folder / "tree/MODULES/COMMON/BASIC/VQMapping.so");
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 4 1 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 StartRamanMeasurement 0"), "2 OK");
    const CVQVar datas = w.Data()["Datas"];
    ASSERT_EQ(datas.GetSize(), 1);
    const CVQVar axes = datas[datas[0].GetID()]["Matrix"]["Axis"];
    constexpr int32_t kHalf = kSpectrumPoints / 2;
    float* block = nullptr;
    ASSERT_EQ(axes[1]["Values"].Call(VQ_FLOAT, &block, kHalf, VQT_NEW_BLOCK), kHalf);
    for (int32_t k = 0; k < kHalf; ++k) block[k] = static_cast<float>(k);
    axes[1]["Values"].Release(block, VQT_NEW_BLOCK);
    ASSERT_EQ(axes[0]["Values"].Call(VQ_FLOAT, &block, 4 * kHalf, VQT_NEW_BLOCK), 4 * kHalf);
    std::fill(block, block + 4 * kHalf, -1.0f);
    axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
    EXPECT_EQ(client.Ask("3 StartRamanMeasurement 1"), "3 OK");
    EXPECT_EQ(w.Floats(axes[0]["Values"]), std::vector<float>(4 * kHalf, -1.0f));
}

// Numbers of a request past the 32-bit range name no point or size inside
// it: cut to their lower bits, point 4294967296 was point 0 and a grid of
// 4294967299 columns one of 3.
TEST_F(AfmMeasurementTest, NumbersPastTheIntegerRangeNameNoPointInside) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 4 1 0 X um"), "1 OK 1");
    EXPECT_EQ(client.Ask("2 StartRamanMeasurement 4294967296"),
              "600 Error Point 2147483647 not in the list");
    EXPECT_EQ(client.Ask("3 SetActivePoint 4294967297").rfind("600 Error Point 2147483647", 0), 0u);
    EXPECT_EQ(w.CallCount("Acq "), 0);
    EXPECT_EQ(client.Ask("4 SetPointGrid 0 0 1 1 4294967299 1 0 X um"),
              "4 Error incorrect grid size : 4294967299 1");
}

TEST_F(AfmMeasurementTest, AGridWithoutColumnsMakesNoDataAndTheServerGoesOn) {
    EXPECT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 0 3 0 BACKANDFORTH um"), "1 OK 1");
    EXPECT_EQ(client.Ask("2 SetExtraMap Height[nm]"), "2 OK");
    EXPECT_EQ(client.Ask("3 SendAFMData 0 1"), "3 Error No point set");
    EXPECT_EQ(w.Data()["Datas"].GetSize(), 0);
    EXPECT_EQ(client.Ask("4 StartRamanMeasurement 0"), "600 Error Point 0 not in the list");
    EXPECT_EQ(client.Ask("5 SetOption ShutterOpen"), "5 OK");
}

// A grid whose Raman map no block can hold (2048 x 2048 spectra of 1024
// values) is answered with that reason, not as a missing point set, and the
// server goes on.
TEST_F(AfmMeasurementTest, AMapNoBlockHoldsIsAnsweredWithItsReason) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2048 2048 0 X um"), "1 OK 1");
    EXPECT_EQ(client.Ask("2 StartRamanMeasurement 0"), "2 Error Maps cannot be made");
    EXPECT_EQ(client.Ask("3 SetOption ShutterOpen"), "3 OK");
}

// Maps larger than a page of the tree's paging are made whole: the Raman map
// of a 16 x 16 grid (256 spectra of 1024 values) and the extra map of a
// 512 x 512 grid.
TEST_F(AfmMeasurementTest, MapsLargerThanAPageAreMadeWhole) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 16 16 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetRamanParams 1 1"), "2 OK");
    ASSERT_EQ(client.Ask("3 StartRamanMeasurement 255"), "3 OK");
    const CVQVar datas = w.Data()["Datas"];
    std::vector<float> map;
    for (int32_t i = 0; i < datas.GetSize() && map.empty(); ++i) {
        std::vector<float> values = w.Floats(datas[i]["Matrix"]["Axis"][0]["Values"]);
        if (values.size() == 256u * kSpectrumPoints) map = std::move(values);
    }
    ASSERT_EQ(map.size(), 256u * kSpectrumPoints);
    EXPECT_FLOAT_EQ(map[255 * kSpectrumPoints + 7], SyntheticSpectrum(7, kSpectrumPoints, 1));
    EXPECT_EQ(std::count(map.begin(), map.end(), 0.0f), 255 * kSpectrumPoints);

    ASSERT_EQ(client.Ask("4 SetPointGrid 0 0 1 1 512 512 0 X um"), "4 OK 2");
    ASSERT_EQ(client.Ask("5 SetExtraMap Height"), "5 OK");
    ASSERT_EQ(client.Ask("6 SendAFMData 262143 7"), "6 OK");
    const std::vector<int32_t> extra = w.Items("Height");
    ASSERT_EQ(extra.size(), 1u);
    const std::vector<float> height = w.Floats(datas[extra[0]]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(height.size(), 512u * 512u);
    EXPECT_EQ(height.back(), 7.0f);
    EXPECT_EQ(std::count(height.begin(), height.end(), 0.0f), 512 * 512 - 1);
}

// The measurement's expected end from a huge exposure is as far ahead as a
// tick can look, not a number the tick cannot hold.
TEST_F(AfmMeasurementTest, AHugeExposureEndsTheMeasurementAsLateAsATickCanSay) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetRamanParams 1e300 1"), "2 OK");
    ASSERT_EQ(client.Ask("3 StartRamanMeasurement 0"), "3 OK");
    client.Close();
    w.clock.advance(std::chrono::hours(24));
    Idle();
    EXPECT_EQ(StateWord() & 2, 2u);
    w.clock.advance(std::chrono::milliseconds(2147483647LL + 6001));
    Idle();
    EXPECT_EQ(StateWord() & 2, 0u);
}

TEST_F(AfmMeasurementTest, AClientGoneMidSeriesLeavesTheIdleHandlerToEndTheMeasurement) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetRamanParams 1 1"), "2 OK");
    ASSERT_EQ(client.Ask("3 StartRamanMeasurement 0"), "3 OK");
    client.Close();
    EXPECT_EQ(StateWord() & 2, 2u);
    // The expected end is 1000 ms on: 6000 ms after it the idle handler steps in.
    w.clock.advance(std::chrono::milliseconds(7000));
    Idle();
    EXPECT_EQ(StateWord() & 2, 2u);
    w.clock.advance(std::chrono::milliseconds(1));
    Idle();
    EXPECT_EQ(StateWord() & 2, 0u);
    AfmClient next;
    EXPECT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
}

}  // namespace

namespace {

TEST_F(AfmMeasurementTest, AThreePointMeasurementFillsContactNonContactAndTheirDifference) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetExtraMap - - - Height[nm]"), "2 OK");
    ASSERT_EQ(client.Ask("3 Set3PointMeasurement enable"), "3 OK");
    ASSERT_EQ(client.Ask("4 SetRamanParams 1 1"), "4 OK");
    ASSERT_EQ(client.Ask("5 StartRamanMeasurement 1 contact 0.5"), "5 OK");
    ASSERT_EQ(client.Ask("4 SetRamanParams 3 1"), "4 OK");
    ASSERT_EQ(client.Ask("6 StartRamanMeasurement 1 noncontact 1.5"), "6 OK");
    const CVQVar datas = w.Data()["Datas"];
    const std::vector<int32_t> contact = w.Items("CONTACT"), non = w.Items("NON_CONTACT"),
                               difference = w.Items("DIFFERENCE"), height = w.Items("Height");
    ASSERT_EQ(contact.size(), 1u);
    ASSERT_EQ(non.size(), 1u);
    ASSERT_EQ(difference.size(), 1u);
    ASSERT_EQ(height.size(), 1u);
    for (int32_t id : {contact[0], non[0], difference[0], height[0]})
        EXPECT_EQ(datas[id]["Title"].GetKind() & VQ_KIND_MASK, VQ_WTEXT) << AfmWorld::TitleOf(datas[id]);
    const int k = 300, at = kSpectrumPoints + k;  // map place 1
    const float c = SyntheticSpectrum(k, kSpectrumPoints, 1.0),
                n = SyntheticSpectrum(k, kSpectrumPoints, 3.0);
    EXPECT_FLOAT_EQ(w.Floats(datas[contact[0]]["Matrix"]["Axis"][0]["Values"])[at], c);
    EXPECT_FLOAT_EQ(w.Floats(datas[non[0]]["Matrix"]["Axis"][0]["Values"])[at], n);
    EXPECT_FLOAT_EQ(w.Floats(datas[difference[0]]["Matrix"]["Axis"][0]["Values"])[at], c - n);
    EXPECT_EQ(w.Floats(datas[height[0]]["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 1.5f}));
    // The active point moves the probe cursor; outside the set it is refused.
    EXPECT_EQ(client.Ask("7 SetActivePoint 1"), "7 OK");
    EXPECT_EQ(w.Data()["Cursors"]["Probe"]["Values"][0]["X"].Get(-1.0), 1.0);
    EXPECT_EQ(client.Ask("7 SetActivePoint 2"), "600 Error Point 2 not in the list");
}

// Each channel value goes into its own extra map at the point's map place:
// on a map three columns wide, place 4 is row 1, column 1; a snake grid's
// second row runs backwards, so each place is checked against its point.
TEST_F(AfmMeasurementTest, ChannelValuesGoIntoTheirExtraMapsAtThePointsPlace) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 3 2 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetExtraMap Height[nm] Phase[deg]"), "2 OK");
    for (int i = 0; i < 6; ++i) {
        const std::string id = std::to_string(10 + i);
        ASSERT_EQ(client.Ask(id + " StartRamanMeasurement " + std::to_string(i) + " " +
                             std::to_string(i + 0.5) + " " + std::to_string(20 + i)),
                  id + " OK")
            << i;
    }
    const CVQVar datas = w.Data()["Datas"];
    const std::vector<int32_t> height = w.Items("Height"), phase = w.Items("Phase");
    ASSERT_EQ(height.size(), 1u);
    ASSERT_EQ(phase.size(), 1u);
    const std::vector<float> h = w.Floats(datas[height[0]]["Matrix"]["Axis"][0]["Values"]),
                             f = w.Floats(datas[phase[0]]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(h.size(), 6u);
    ASSERT_EQ(f.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const int row = i / 3, column = row % 2 ? 2 - i % 3 : i % 3, place = row * 3 + column;
        EXPECT_FLOAT_EQ(h[size_t(place)], float(i + 0.5)) << "point " << i;
        EXPECT_FLOAT_EQ(f[size_t(place)], float(20 + i)) << "point " << i;
    }
    EXPECT_FLOAT_EQ(h[4], 4.5f);  // place 4: row 1, column 1
    EXPECT_EQ(std::string(datas[height[0]]["Matrix"]["Axis"][1]["Type"].GetString().c_str()), "X");
    EXPECT_EQ(std::string(datas[height[0]]["Matrix"]["Axis"][2]["Type"].GetString().c_str()), "Y");
}

// Only the phase word NONCONTACT, in any letter case, goes into the
// NON_CONTACT map and recomputes the difference; any other word is a contact
// measurement that leaves the other two maps as they were.
TEST_F(AfmMeasurementTest, APhaseWordOtherThanNonContactIsAContactMeasurement) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("3 Set3PointMeasurement enable"), "3 OK");
    ASSERT_EQ(client.Ask("4 SetRamanParams 1 1"), "4 OK");
    ASSERT_EQ(client.Ask("5 StartRamanMeasurement 1 contact"), "5 OK");
    ASSERT_EQ(client.Ask("4 SetRamanParams 3 1"), "4 OK");
    ASSERT_EQ(client.Ask("6 StartRamanMeasurement 1 NonContact"), "6 OK");
    const CVQVar datas = w.Data()["Datas"];
    const std::vector<int32_t> contact = w.Items("CONTACT"), non = w.Items("NON_CONTACT"),
                               difference = w.Items("DIFFERENCE");
    ASSERT_EQ(contact.size(), 1u);
    ASSERT_EQ(non.size(), 1u);
    ASSERT_EQ(difference.size(), 1u);
    const int k = 300, at = kSpectrumPoints + k;  // map place 1
    const auto value = [&](int32_t id) {
        return w.Floats(datas[id]["Matrix"]["Axis"][0]["Values"])[at];
    };
    const float c1 = SyntheticSpectrum(k, kSpectrumPoints, 1.0),
                n3 = SyntheticSpectrum(k, kSpectrumPoints, 3.0);
    EXPECT_FLOAT_EQ(value(difference[0]), c1 - n3);
    struct Case {
        const char* word;
        double exposure;
    } cases[] = {{"foo", 2.0}, {"CONTACT", 5.0}, {"non-contact", 4.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(client.Ask("4 SetRamanParams " + std::to_string(c.exposure) + " 1"), "4 OK");
        ASSERT_EQ(client.Ask(std::string("7 StartRamanMeasurement 1 ") + c.word), "7 OK") << c.word;
        EXPECT_FLOAT_EQ(value(contact[0]), SyntheticSpectrum(k, kSpectrumPoints, c.exposure))
            << c.word;
        EXPECT_FLOAT_EQ(value(non[0]), n3) << c.word;
        EXPECT_FLOAT_EQ(value(difference[0]), c1 - n3) << c.word;
    }
}

}  // namespace

namespace {

TEST_F(AfmMeasurementTest, AnAcquisitionWithoutDataOrOneThatNeverEndsIsHandled) {
    w.StandIn()["NoData"] = 1;
    EXPECT_EQ(client.Ask("3 EnableSpectralResponse"), "3 Error sending the spectal response");
    w.StandIn()["NoData"] = 0;
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 BACKANDFORTH um"), "1 OK 1");
    // The sequencer hangs until stopped: stopping the server ends it, and
    // the measurement without data sends no reply.
    w.StandIn()["Hang"] = 1;
    client.Request("4 StartRamanMeasurement 0");
    ASSERT_TRUE(w.WaitForCalls("Acq ", 2));
    CVQParList stop("Mode", CVQPar(int32_t{1}));
    EXPECT_EQ(w.world->Root().CallModule("VQVEVIrezuv", "Oper", &stop, w.Ctx(), 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(w.Data()["Datas"].GetSize(), 0);
}

}  // namespace

// The probe cursor shows where a grid puts each point: the back-and-forth
// order only for the mode in capitals, a quarter turn takes the first row
// onto the Y direction, and the image offset joins a grid before its unit
// scale but a list after it.
TEST_F(AfmMeasurementTest, TheGridOrderTurnAndImageOffsetPlaceThePoints) {
    const CVQVar probe = w.Data()["Cursors"]["Probe"]["Values"][0];
    auto at = [&](const std::string& index) {
        EXPECT_EQ(client.Ask("9 SetActivePoint " + index), "9 OK");
        return std::pair{probe["X"].Get(-99.0), probe["Y"].Get(-99.0)};
    };
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 3 2 0 BACKANDFORTH um"), "1 OK 1");
    EXPECT_EQ(at("2"), (std::pair{2.0, 0.0}));
    EXPECT_EQ(at("3"), (std::pair{2.0, 1.0})) << "the second row runs back";
    EXPECT_EQ(at("5"), (std::pair{0.0, 1.0}));
    ASSERT_EQ(client.Ask("2 SetPointGrid 0 0 1 1 3 2 0 backandforth um"), "2 OK 2");
    EXPECT_EQ(at("3"), (std::pair{0.0, 1.0})) << "every row runs forth";
    ASSERT_EQ(client.Ask("3 SetPointGrid 0 0 1 1 3 1 1.5707963 X um"), "3 OK 3");
    const auto [x, y] = at("2");
    EXPECT_NEAR(x, 0.0, 1e-5);
    EXPECT_NEAR(y, 2.0, 1e-5);

    const CVQVar offset = w.Link()["AFMImageOffset"];
    offset["X"] = 1.0;
    offset["Y"] = 2.0;
    ASSERT_EQ(client.Ask("4 SetPointGrid 1000 0 1000 1 2 1 0 X nm"), "4 OK 4");
    const auto [gx, gy] = at("1");
    EXPECT_NEAR(gx, (1000 + 1 + 1000) * 0.001, 1e-5);
    EXPECT_NEAR(gy, 2 * 0.001, 1e-6);
    ASSERT_EQ(client.Ask("5 SetPointList 2 nm"), "OK Ready to receive 2 points");
    EXPECT_EQ(client.Ask("1000 0"), "OK Point 0 2 2");
    EXPECT_EQ(client.Ask("2000 4000"), "5 OK 5");
    EXPECT_EQ(at("1"), (std::pair{3.0, 6.0}));
}

// A point line without a space, or with its space first, is the point
// (0, 0), image offset left out, and is answered like any other; the list
// goes on to its last point.
TEST_F(AfmMeasurementTest, APointLineWithoutASpaceBeforeItsSecondNumberIsTheOrigin) {
    const CVQVar offset = w.Link()["AFMImageOffset"];
    offset["X"] = 1.0;
    offset["Y"] = 2.0;
    ASSERT_EQ(client.Ask("7 SetPointList 4 um"), "OK Ready to receive 4 points");
    const std::pair<const char*, const char*> lines[] = {
        {"12", "OK Point 0 0 0"},
        {" 3 4", "OK Point 1 0 0"},
        {"5 6", "OK Point 2 6 8"},
        {"x", "7 OK 1"},
    };
    for (const auto& [line, reply] : lines) EXPECT_EQ(client.Ask(line), reply) << line;
    const CVQVar probe = w.Data()["Cursors"]["Probe"]["Values"][0];
    EXPECT_EQ(client.Ask("8 SetActivePoint 3"), "8 OK");
    EXPECT_EQ(probe["X"].Get(-99.0), 0.0);
    EXPECT_EQ(probe["Y"].Get(-99.0), 0.0);
}

namespace {

// The map with that title, or the one of `lines` spectra when the title is empty.
CVQVar MapOf(AfmWorld& w, const std::string& title, size_t lines) {
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i) {
        const CVQVar d = datas[i];
        if (!title.empty() ? AfmWorld::TitleOf(d) == title
                           : d["Matrix"]["Axis"][0]["Values"].Call(0, nullptr, 0,
                                                                   VQT_GET_BLOCK_SIZE) ==
                                 static_cast<int32_t>(lines * kSpectrumPoints))
            return datas[d.GetID()];
    }
    return CVQVar();
}

// A point goes into its line of a large map through the map's line access:
// the map (and, in three-point mode, the contact, non-contact and difference
// maps) stays paged, and a line past the first page gets the spectrum (the
// whole map was brought into memory for every point).
TEST_F(AfmMeasurementTest, APointGoesIntoItsLineOfALargeMapWhichStaysPaged) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 16 16 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetRamanParams 2 1"), "2 OK");
    ASSERT_EQ(client.Ask("3 StartRamanMeasurement 200"), "3 OK");
    const CVQVar map = MapOf(w, "", 256);
    ASSERT_TRUE(map.Exists());
    EXPECT_TRUE(Paged(map["Matrix"]["Axis"][0]["Values"]));
    ASSERT_EQ(client.Ask("4 StartRamanMeasurement 255"), "4 OK");
    EXPECT_TRUE(Paged(map["Matrix"]["Axis"][0]["Values"]));
    const std::vector<float> values = w.Floats(map["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 256u * kSpectrumPoints);
    for (int place : {200, 255})
        EXPECT_FLOAT_EQ(values[place * kSpectrumPoints + 9], SyntheticSpectrum(9, kSpectrumPoints, 2))
            << place;
    EXPECT_EQ(std::count(values.begin(), values.end(), 0.0f), 254 * kSpectrumPoints);
}

TEST_F(AfmMeasurementTest, AThreePointDifferenceOfLargeMapsIsMadeLineByLine) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 16 16 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 Set3PointMeasurement enable"), "2 OK");
    ASSERT_EQ(client.Ask("3 SetRamanParams 1 1"), "3 OK");
    ASSERT_EQ(client.Ask("4 StartRamanMeasurement 250 contact"), "4 OK");
    ASSERT_EQ(client.Ask("5 SetRamanParams 4 1"), "5 OK");
    ASSERT_EQ(client.Ask("6 StartRamanMeasurement 250 noncontact"), "6 OK");
    const int at = 250 * kSpectrumPoints + 300;
    const float c = SyntheticSpectrum(300, kSpectrumPoints, 1.0),
                n = SyntheticSpectrum(300, kSpectrumPoints, 4.0);
    const struct {
        const char* title;
        float expected;
    } cases[] = {{"CONTACT", c}, {"NON_CONTACT", n}, {"DIFFERENCE", c - n}};
    for (const auto& k : cases) {
        const CVQVar map = MapOf(w, k.title, 0);
        ASSERT_TRUE(map.Exists()) << k.title;
        EXPECT_TRUE(Paged(map["Matrix"]["Axis"][0]["Values"])) << k.title;
        EXPECT_FLOAT_EQ(w.Floats(map["Matrix"]["Axis"][0]["Values"])[at], k.expected) << k.title;
    }
}

// A Raman map closed during a series cannot take the point's spectrum: the
// request ends without an answer and the acquired spectrum stays in the data
// list (it was closed with an "OK", and the spectrum was lost).
TEST_F(AfmMeasurementTest, AClosedMapKeepsThePointsSpectrumInTheDataList) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 StartRamanMeasurement 0"), "2 OK");
    const CVQVar map = MapOf(w, "", 2);
    ASSERT_TRUE(map.Exists());
    ASSERT_EQ(w.world->Root().DataOperation(VQD_CLOSE, map.GetID(), w.Ctx(), nullptr, nullptr, 0,
                                            nullptr, nullptr, nullptr),
              S_OK);
    ASSERT_FALSE(map.Exists());
    client.Request("3 StartRamanMeasurement 1");
    ASSERT_TRUE(w.WaitForCalls("Acq ", 2));
    EXPECT_EQ(client.Ask("4 SetOption ShutterOpen"), "4 OK");
    EXPECT_EQ(w.Items("Raman spectrum").size(), 1u);
}

// The extended mode word goes with a point measurement only; a single
// spectrum and the spectral response send none.
TEST_F(AfmMeasurementTest, OnlyAPointMeasurementSendsTheExtendedModeWord) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 X um"), "1 OK 1");
    const auto last = [&] {
        const CVQVar calls = w.Calls();
        const std::string note = calls[calls.GetSize() - 1].GetString().c_str();
        const size_t at = note.find(" ext ");
        return at == std::string::npos ? note : note.substr(at + 5, note.find(' ', at + 5) - at - 5);
    };
    ASSERT_EQ(client.Ask("2 StartRamanMeasurement 0"), "2 OK");
    EXPECT_EQ(last(), "1310720");
    EXPECT_EQ(client.Ask("3 GetSingleSpectrum").rfind("2 OK 1024 ", 0), 0u);
    EXPECT_EQ(last(), "-");
    EXPECT_EQ(client.Ask("4 EnableSpectralResponse").rfind("4 OK 1024 ", 0), 0u);
    EXPECT_EQ(last(), "-");
}

}  // namespace

namespace {

// The measurement's expected end is accumulations x exposure on; with the
// extended range (mode bit 0, when the link allows it) ten times that and
// 10 s more. The idle handler ends the state 6000 ms after it.
TEST_F(AfmMeasurementTest, TheExpectedEndOfAPointFollowsTheExposureAndTheExtendedRange) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetRamanParams 0.5 3"), "2 OK");
    const struct {
        int32_t acqMode, extendedRange;
        int64_t span;
    } cases[] = {{0, 0, 1500}, {1, 0, 1500}, {1, 1, 25000}};
    for (const auto& c : cases) {
        w.Acq()["AcqMode"] = c.acqMode;
        w.Link()["EnableExtendedRange"] = c.extendedRange;
        ASSERT_EQ(client.Ask("3 StartRamanMeasurement 0"), "3 OK");
        ASSERT_EQ(StateWord() & 2, 2u);
        w.clock.advance(std::chrono::milliseconds(c.span + 6000));
        Idle();
        EXPECT_EQ(StateWord() & 2, 2u) << c.span;
        w.clock.advance(std::chrono::milliseconds(1));
        Idle();
        EXPECT_EQ(StateWord() & 2, 0u) << c.span;
    }
}

// The motor service as the root reaches it: records each stage move.
struct RecordingMotors final : IVQMotorService {
    struct Move {
        std::string motor;
        double target;
        uint32_t flags;
        bool operator==(const Move&) const = default;
    };
    double MoveMotor(const char*, CVQStatus*, uint32_t, int32_t*, double*) override { return 0.0; }
    int32_t MoveStage(const char* motor, double target, CVQStatus*, uint32_t flags, const char*,
                      double, double, double) override {
        moves.push_back({motor ? motor : "", target, flags});
        return 0;
    }
    int32_t JobCount() const override { return 0; }
    std::vector<Move> moves;
};

// A measurement overdue by more than 6 s is ended by the idle handler once:
// the state bit cleared, the detector run again and the laser shutter
// closed, unless the acquisition mode keeps the shutter as it is.
TEST_F(AfmMeasurementTest, AnOverdueMeasurementIsEndedOnceAndTheShutterClosedUnlessKeptOpen) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 BACKANDFORTH um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetRamanParams 1 1"), "2 OK");
    // The selected detector is the stand-in sequencer, which notes each "Run".
    w.Config()["Hardware"]["Selectors"]["Detector"] = 90;
    w.Config()["Common"]["MotorPos"][90][0] = 0;
    w.Config()["Hardware"]["Motors"]["Detector"][0]["Modules"][0] = "VQAcquisition";
    const struct {
        int32_t acqMode;
        std::vector<RecordingMotors::Move> moves;
    } cases[] = {{0, {{"LaserShutter", 0.0, 0u}}}, {16384 | 1, {}}};
    int point = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(client.Ask("3 StartRamanMeasurement " + std::to_string(point++)), "3 OK");
        w.Acq()["AcqMode"] = c.acqMode;
        const int runs = w.CallCount("Run 1");
        RecordingMotors motors;
        const VQServices kept = w.world->Root().Services();
        VQServices services = kept;
        services.pMotors = &motors;
        w.world->Root().SetServices(services);
        Idle();  // not yet overdue
        EXPECT_EQ(w.CallCount("Run 1"), runs);
        w.clock.advance(std::chrono::milliseconds(7001));
        Idle();
        Idle();  // the tick was cleared: nothing twice
        w.world->Root().SetServices(kept);
        EXPECT_EQ(StateWord() & 2, 0u) << c.acqMode;
        EXPECT_EQ(w.CallCount("Run 1"), runs + 1) << c.acqMode;
        EXPECT_EQ(motors.moves, c.moves) << c.acqMode;
    }
}

// Every idle pass sets the device's support word from the controller type:
// exactly 1 for type 1, else its bit 0 cleared and the other bits kept.
TEST_F(AfmMeasurementTest, TheIdleHandlerSetsTheSupportWordFromTheControllerType) {
    const struct {
        int32_t type, before, after;
    } cases[] = {{1, 6, 1}, {1, 0, 1}, {0, 7, 6}, {2, 0x41, 0x40}, {5, 2, 2}};
    for (const auto& c : cases) {
        w.Device()["AFMType"] = c.type;
        w.Device()["SuppMode"] = c.before;
        Idle();
        EXPECT_EQ(static_cast<int32_t>(w.Device()["SuppMode"]), c.after)
            << c.type << " " << c.before;
    }
}

// An acquisition's data item takes the map name; without one, the first
// item's title becomes the name the next items of the map are given.
TEST_F(AfmMeasurementTest, AnAcquiredItemTakesTheMapNameOrGivesItsTitleAsTheName) {
    const auto item = [&](const char* title) {
        int32_t id = 0;
        EXPECT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr,
                                                nullptr, nullptr),
                  0);
        w.Data()["Datas"][id]["Title"] = title;
        return id;
    };
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 BACKANDFORTH um"), "1 OK 1");
    EXPECT_EQ(client.Ask("2 GetRamanParam MapName"), "2 ");
    const int32_t first = item("Quartz edge");
    VQCallHooks(&w.world->Root(), "AcqTrigger", 3, first, w.Ctx());
    EXPECT_EQ(client.Ask("3 GetRamanParam MapName"), "3 Quartz edge");
    const int32_t second = item("Untitled 2");
    VQCallHooks(&w.world->Root(), "AcqTrigger", 3, second, w.Ctx());
    EXPECT_EQ(std::string(w.Data()["Datas"][second]["Title"].GetString().c_str()), "Quartz edge");
    // Other events leave the titles and the name alone.
    const int32_t third = item("Untitled 3");
    VQCallHooks(&w.world->Root(), "AcqTrigger", 4, third, w.Ctx());
    EXPECT_EQ(std::string(w.Data()["Datas"][third]["Title"].GetString().c_str()), "Untitled 3");
    EXPECT_EQ(client.Ask("4 GetRamanParam MapName"), "4 Quartz edge");
    // An acquisition reported under a context of other data titles the item
    // of those data, not the item of the same ID in the link's own.
    const CVQVar elsewhere = w.Data()["Elsewhere"];
    elsewhere["Datas"][third]["Title"] = "Untitled 4";
    CVQStatus other = *w.Ctx();
    CVQVar otherRoot = elsewhere;
    other.m_pCurrVars = &otherRoot;
    VQCallHooks(&w.world->Root(), "AcqTrigger", 3, third, &other);
    EXPECT_EQ(std::string(elsewhere["Datas"][third]["Title"].GetString().c_str()), "Quartz edge");
    EXPECT_EQ(std::string(w.Data()["Datas"][third]["Title"].GetString().c_str()), "Untitled 3");
}

// Event 10 names the acquired item by the address of its ID (the hooks'
// second value given as an address): the fast-map data are then read from
// that item; a plain 0 (no address) changes nothing.
TEST_F(AfmMeasurementTest, AnAcquisitionEventNamingItsItemByAddressMakesItTheLinksItem) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 2 0 BACKANDFORTH um"), "1 OK 1");
    const auto byAddress = [&](int32_t id) {
        w.world->Root().RootCall(VQR_CALL_HOOKS_SIMPLE, w.Ctx(), 10, 0,
                                 const_cast<char*>("AcqTrigger"), &id, nullptr, nullptr);
    };
    int32_t id = 0;
    ASSERT_EQ(w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr,
                                            nullptr, nullptr),
              0);
    EXPECT_EQ(client.Ask("2 GetKESTOData 5 text"), "2 Error No KESTO data");
    byAddress(id);
    // A complete item (no "MaxRow") that holds no fifth line of the grid.
    EXPECT_EQ(client.Ask("3 GetKESTOData 5 text"), "3 Error Line num is outside the KESTO map range");
    VQCallHooks(&w.world->Root(), "AcqTrigger", 10, 0, w.Ctx());
    EXPECT_EQ(client.Ask("4 GetKESTOData 5 text"), "4 Error Line num is outside the KESTO map range");
    byAddress(id + 100000);
    EXPECT_EQ(client.Ask("5 GetKESTOData 5 text"), "5 Error No KESTO data");
}

}  // namespace

namespace {

// The user's stop (the program's stop of all its contexts) ends an
// acquisition the AFM asked for: the point gets no data and no reply, and
// the link goes on serving.
TEST_F(AfmMeasurementTest, TheProgramsStopEndsAnAcquisitionTheAfmAskedFor) {
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 BACKANDFORTH um"), "1 OK 1");
    w.StandIn()["Hang"] = 1;
    client.Request("4 StartRamanMeasurement 0");
    ASSERT_TRUE(w.WaitForCalls("Acq ", 1));
    w.world->Root().RootCall(VQR_STOP, w.Ctx(), -1, 0, nullptr, nullptr, nullptr, nullptr);
    w.StandIn()["Hang"] = 0;
    EXPECT_EQ(client.Ask("5 GetRamanParam MapName"), "5 ");
    EXPECT_EQ(w.Items("").size(), 0u);
    // The next measurement clears the stop and runs.
    EXPECT_EQ(client.Ask("6 StartRamanMeasurement 1"), "6 OK");
    EXPECT_EQ(w.CallCount("Acq "), 2);
}

// A single spectrum asked for while the user's stop is still raised on the
// server context gets no spectrum: it is answered with an error line, so
// the AFM is not left waiting, and the next request is answered as usual.
TEST_F(AfmMeasurementTest, ASingleSpectrumStoppedByTheUserIsAnsweredWithAnError) {
    w.world->Root().RootCall(VQR_STOP, w.Ctx(), -1, 0, nullptr, nullptr, nullptr, nullptr);
    client.Request("7 GetSingleSpectrum");
    client.Request("8 GetRamanParam Binning");
    EXPECT_EQ(client.Line(), "0 Error No spectrum was acquired");
    EXPECT_EQ(client.Line().rfind("8 ", 0), 0u);
}

// The log-out stops the work under the server context; the next session
// does not start stopped: its single spectrum is taken and sent.
TEST_F(AfmMeasurementTest, TheNextSessionAfterALogOutIsNotStopped) {
    ASSERT_EQ(client.Ask("1 LogOut"), "1 OK");
    AfmClient next;
    ASSERT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
    const std::string reply = next.Ask("2 GetSingleSpectrum");
    EXPECT_NE(reply.find(" OK " + std::to_string(kSpectrumPoints)), std::string::npos) << reply;
}

}  // namespace

namespace {

// The maps' refresh requests carry the delay "SetRefreshMaps" chose (none
// with ENABLE, 10 s otherwise), except at the last point of the set, whose
// requests carry none; the delay chosen holds again for the next points.
TEST_F(AfmMeasurementTest, RefreshRequestsCarryTheChosenDelayAndNoneAtTheLastPoint) {
    namespace os = kestrola::os;
    ASSERT_EQ(client.Ask("1 SetPointGrid 0 0 1 1 2 1 0 X um"), "1 OK 1");
    ASSERT_EQ(client.Ask("2 SetExtraMap Height[nm]"), "2 OK");
    std::atomic<uint32_t>& deadline = w.world->Root().Runner().m_BusyDeadline;
    os::holdTickCountForTests(5000);
    const auto measure = [&](const char* refresh, int point) {
        EXPECT_EQ(client.Ask(std::string("3 SetRefreshMaps ") + refresh), "3 OK");
        deadline = 0;
        EXPECT_EQ(client.Ask("4 StartRamanMeasurement " + std::to_string(point)), "4 OK");
        return deadline.load() - 5000u;
    };
    EXPECT_EQ(measure("DISABLE", 0), 10000u);
    EXPECT_EQ(measure("DISABLE", 1), 0u) << "the last point";
    EXPECT_EQ(measure("DISABLE", 0), 10000u) << "the delay comes back after the last point";
    EXPECT_EQ(measure("enable", 0), 0u);
    EXPECT_EQ(measure("off", 0), 10000u);
    os::resetTickCountForTests();
}

// A three-point measurement makes three Raman maps titled by its phases; its
// extra maps take the titles and units from entry 3 on, and the first of them
// is the one the AFM's values of channel 0 go to. A grid's axes are in its
// unit times the scale to micrometres. A second measurement of the same set
// makes no maps again.
TEST_F(AfmMeasurementTest, AThreePointSetMakesThreeRamanMapsAndItsExtraMapsFromEntryThree) {
    ASSERT_EQ(client.Ask("1 Set3PointMeasurement ENABLE"), "1 OK");
    ASSERT_EQ(client.Ask("2 SetExtraMap CONTACT NON_CONTACT DIFFERENCE Height[nm]"), "2 OK");
    ASSERT_EQ(client.Ask("3 SetPointGrid 1 1 0.5 0.5 3 2 0 X mm"), "3 OK 1");
    ASSERT_EQ(client.Ask("4 StartRamanMeasurement 0 CONTACT"), "4 OK");
    const CVQVar datas = w.Data()["Datas"];
    ASSERT_EQ(datas.GetSize(), 4);
    for (const char* title : {"CONTACT", "NON_CONTACT", "DIFFERENCE"}) {
        const std::vector<int32_t> ids = w.Items(title);
        ASSERT_EQ(ids.size(), 1u) << title;
        const CVQVar axes = datas[ids[0]]["Matrix"]["Axis"];
        EXPECT_EQ(w.Floats(axes[2]["Values"]), (std::vector<float>{1000, 1500, 2000})) << title;
        EXPECT_EQ(w.Floats(axes[3]["Values"]), (std::vector<float>{1000, 1500})) << title;
        EXPECT_EQ(w.Floats(axes[0]["Values"]).size(), 6u * kSpectrumPoints) << title;
    }
    const std::vector<int32_t> extra = w.Items("Height");
    ASSERT_EQ(extra.size(), 1u);
    const CVQVar height = datas[extra[0]];
    EXPECT_STREQ(height["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "nm");
    EXPECT_EQ(w.Floats(height["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{1000, 1500, 2000}));
    EXPECT_EQ(w.Floats(height["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{1000, 1500}));
    // An extra image, shown as one, that depends on the first Raman map.
    EXPECT_EQ(static_cast<int32_t>(height["Mode"]), 16);
    EXPECT_STREQ(height["Type"].GetString().c_str(), "ExtraImage");
    EXPECT_EQ(static_cast<int32_t>(height["ShowType"]), 1);
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Areas"]["ExtraImage"]["Style"]) & 0x2000000, 0x2000000);
    const int32_t contact = w.Items("CONTACT")[0];
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Depends"][contact]["Afm"][extra[0]]), extra[0]);
    ASSERT_EQ(client.Ask("5 SendAFMData 4 2.5"), "5 OK");
    EXPECT_EQ(w.Floats(height["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{0, 0, 0, 0, 2.5f, 0}));
    ASSERT_EQ(client.Ask("6 StartRamanMeasurement 1 NONCONTACT"), "6 OK");
    EXPECT_EQ(datas.GetSize(), 4);
}

}  // namespace
