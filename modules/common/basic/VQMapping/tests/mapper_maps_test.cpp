// Colour maps, the probe and hidden spectra on a synthetic map of two bands.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "modules/common/basic/VQMapping/map_points.h"
#include "modules/common/basic/VQMapping/model_team.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"
#include "modules/common/basic/VQMapping/tests/reference_nnls.h"
#include "platform/os/clock.h"

namespace {

constexpr int kNx = 100, kNy = 100, kS = 512;

float AmplitudeA(int r) {
    const int x = r % kNx, y = r / kNx;
    return static_cast<float>(60 + 40 * std::sin(x / 9.0) * std::cos(y / 13.0));
}
float AmplitudeB(int r) {
    const int x = r % kNx, y = r / kNx;
    return static_cast<float>(30 + 25 * std::cos((x + y) / 17.0));
}

class MapperMaps : public MappingFixture {
protected:
    MapperMaps() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }

    // Two Gaussian bands (at axis values 250 and 450) with known amplitude images.
    int32_t TwoBandImage(int nx = kNx, int ny = kNy) {
        std::mt19937 rng(2);
        std::normal_distribution<double> noise(0.0, 0.3);
        std::vector<float> n(static_cast<size_t>(nx) * ny * kS);
        for (auto& v : n) v = static_cast<float>(noise(rng));
        const int32_t id = NewImage(nx, ny, kS, [&](int r, int i) {
            return static_cast<float>(AmplitudeA(r) * MappingGauss(100 + i, 250, 20) +
                                      AmplitudeB(r) * MappingGauss(100 + i, 450, 25)) +
                   n[static_cast<size_t>(r) * kS + i];
        });
        Data()["Areas"]["SpIm"]["Datas"][0] = id;
        return id;
    }
    // Layer 0 over [from, to] with the given kind; layers 1 and 2 off.
    void OneLayer(double from, double to, int kind) {
        Params()["Mode"] = (1 << 4) | (1 << 7);
        Params()["MapType"][0] = kind;
        Data()["Cursors"]["Map"]["Values"][0]["Spectr"][0] = from;
        Data()["Cursors"]["Map"]["Values"][0]["Spectr"][1] = to;
    }
    std::vector<float> LayerMap(int32_t image, int layer = 0) {
        return Floats(Data()["Datas"][Data()["Children"][image]["Maps"][layer].Get(0)]["Matrix"]
                            ["Axis"][0]["Values"]);
    }
    void Pass() { CVQMapper::Background(&mapper, 0, 0, gui); }
    CVQVar Probe(int32_t image) {
        return Data()["Datas"][Data()["Children"][image]["Spectr"][0].Get(0)];
    }
    void PointProbe(double x, double y) {
        const CVQVar probe = Data()["Cursors"]["Probe"];
        probe["ActIndex"] = 0;
        probe["Values"][0]["X"][0] = x;
        probe["Values"][0]["Y"][0] = y;
    }

    // A model data holding one pure band on the image's axis, in the image's list.
    int32_t AddBandModel(int32_t image, double centre, double width) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar model = Data()["Datas"][id];
        {
            BlockAccess x(model["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kS);
            BlockAccess y(model["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kS);
            for (int i = 0; i < kS; ++i) {
                x.floats()[i] = static_cast<float>(100 + i);
                y.floats()[i] = static_cast<float>(MappingGauss(100 + i, centre, width));
            }
        }
        model["Type"] = "Model";
        Data()["Depends"][image]["Model"][id] = id;
        return id;
    }
    std::vector<float> Score(int32_t image, int n) {
        return Floats(Data()["Datas"][Data()["Depends"][image]["Score"][n].Get(0)]["Matrix"]["Axis"]
                            [0]["Values"]);
    }

    CVQMapper mapper;
};

TEST_F(MapperMaps, MaxHeightMapIsTheAmplitudeImageAfterTheCoarsePicture) {
    const int32_t image = TwoBandImage();
    OneLayer(230, 270, 0);
    Pass();
    const CVQVar map = Data()["Datas"][Data()["Children"][image]["Maps"][0].Get(0)];
    // The first pass of a new map shows a coarse picture and asks for another.
    EXPECT_EQ(map["MapParam"]["ShowMode"].Get(0) & 1, 1);
    EXPECT_EQ(map["MapParam"]["Option"].Get(0), -1);
    Pass();
    const auto values = LayerMap(image);
    ASSERT_EQ(values.size(), static_cast<size_t>(kNx * kNy));
    double worst = 0;
    for (int r = 0; r < kNx * kNy; ++r)
        worst = std::max(worst, std::fabs(double(values[r]) - AmplitudeA(r)));
    EXPECT_LT(worst, 1.5);
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][0]["Label"].GetString().c_str()), "Max height");
    EXPECT_EQ(map["Parent"].Get(0), image);
    EXPECT_EQ(std::string(map["Tables"]["History"][0]["Name"].GetString().c_str()), "Generated");
    // The map's axes are the image's map axes.
    EXPECT_EQ(Floats(map["Matrix"]["Axis"][1]["Values"]).size(), static_cast<size_t>(kNx));
    EXPECT_EQ(Floats(map["Matrix"]["Axis"][2]["Values"]).size(), static_cast<size_t>(kNy));
    // Nothing changed: the next pass computes nothing.
    const int32_t stamp = map["Matrix"]["Axis"][0]["Values"].GetStamp();
    Pass();
    EXPECT_EQ(map["Matrix"]["Axis"][0]["Values"].GetStamp(), stamp);
}

TEST_F(MapperMaps, AMapOfAnotherLayerIsClosedAndMadeAgain) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    Pass();
    const CVQVar maps = Data()["Children"][image]["Maps"];
    const int32_t first = maps[0];
    ASSERT_TRUE(Data()["Datas"][first].Exists());
    EXPECT_EQ(Data()["Datas"][first]["MapID"].Get(0), static_cast<int32_t>(GetHash("Red map")));
    EXPECT_EQ(Data()["Datas"][first]["Color"].Get(0), 0xFF);
    Data()["Datas"][first]["MapID"] = static_cast<int32_t>(GetHash("Blue map"));
    Pass();
    EXPECT_NE(maps[0].Get(0), first);
    EXPECT_EQ(Data()["Datas"][maps[0].Get(0)]["MapID"].Get(0),
              static_cast<int32_t>(GetHash("Red map")));
    // Layers switched off (bits 4 and 7) get no map data.
    EXPECT_EQ(maps[1].Get(0), 0);
    EXPECT_EQ(maps[2].Get(0), 0);
}

// A map whose "MapID" is another layer's closes its own layer's document and
// those of the later layers; the earlier layers keep theirs.
TEST_F(MapperMaps, AMapOfAnotherLayerClosesTheLaterLayersMapsToo) {
    for (const int wrong : {0, 1}) {
        SCOPED_TRACE(wrong);
        const int32_t image = TwoBandImage(10, 10);
        for (int layer = 0; layer < 3; ++layer) {
            Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][0] = 230.0;
            Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][1] = 270.0;
        }
        Params()["Mode"] = 0;
        Pass();
        const CVQVar maps = Data()["Children"][image]["Maps"];
        int32_t before[3];
        for (int layer = 0; layer < 3; ++layer) {
            before[layer] = maps[layer];
            ASSERT_TRUE(Data()["Datas"][before[layer]].Exists()) << layer;
        }
        Data()["Datas"][before[wrong]]["MapID"] = static_cast<int32_t>(GetHash("Blue map")) + 1;
        Pass();
        for (int layer = 0; layer < 3; ++layer) {
            const int32_t now = maps[layer];
            ASSERT_NE(now, 0) << layer;
            if (layer < wrong) {
                EXPECT_EQ(now, before[layer]) << layer;
                continue;
            }
            EXPECT_NE(now, before[layer]) << layer;
            EXPECT_FALSE(Data()["Datas"][before[layer]].Exists()) << layer << " closed";
            EXPECT_EQ(Data()["Datas"][now]["MapID"].Get(0),
                      static_cast<int32_t>(GetHash(layer == 0   ? "Red map"
                                                   : layer == 1 ? "Green map"
                                                                : "Blue map")))
                << layer;
            EXPECT_EQ(Data()["Datas"][now]["Color"].Get(0), 0xFF << (8 * layer)) << layer;
        }
    }
}

// Whether a data is listed in any area.
bool ShownIn(const CVQVar& areas, int32_t id) {
    for (int32_t a = 0; a < areas.GetSize(); ++a)
        for (int32_t i = 0; i < areas[a]["Datas"].GetSize(); ++i) {
            const CVQVar entry = areas[a]["Datas"][i];
            if ((entry["ID"].Exists() ? entry["ID"].Get(0) : entry.Get(0)) == id) return true;
        }
    return false;
}

TEST_F(MapperMaps, AnotherImageHidesTheDerivedDataOfTheLastAndShowsItsExtraMaps) {
    const int32_t first = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    Pass();
    const int32_t firstMap = Data()["Children"][first]["Maps"][0];
    const int32_t firstProbe = Data()["Children"][first]["Spectr"][0];
    const int32_t listed = NewImage(
        10, 10, 1, [](int, int) { return 3.0f; }, false);
    Data()["Depends"][first]["Listed"][0] = listed;
    root.DataOperation(VQD_SHOW, listed, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ShownIn(Data()["Areas"], firstMap));
    ASSERT_TRUE(ShownIn(Data()["Areas"], firstProbe));
    ASSERT_TRUE(ShownIn(Data()["Areas"], listed));

    const int32_t second = TwoBandImage(10, 10);
    const int32_t extra = NewImage(
        10, 10, 1, [](int, int) { return 1.0f; }, false);
    Data()["Datas"][extra]["Type"] = "Map";
    Data()["Depends"][second]["ExtraMaps"][0] = extra;
    Pass();
    EXPECT_FALSE(ShownIn(Data()["Areas"], firstMap));
    EXPECT_FALSE(ShownIn(Data()["Areas"], firstProbe));
    EXPECT_FALSE(ShownIn(Data()["Areas"], listed));
    EXPECT_TRUE(ShownIn(Data()["Areas"], extra));
    EXPECT_TRUE(ShownIn(Data()["Areas"], Data()["Children"][second]["Maps"][0].Get(0)));
    EXPECT_TRUE(ShownIn(Data()["Areas"], Data()["Children"][second]["Spectr"][0].Get(0)));
    // The derived data are hidden, not closed.
    EXPECT_TRUE(Data()["Datas"][firstMap].Exists());
}

TEST_F(MapperMaps, LayersSwitchedOffAreComputedUnshownWhileTheRatioMapIsOn) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    for (int layer = 1; layer < 3; ++layer) {
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][0] = 430.0;
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][1] = 470.0;
    }
    Params()["Mode"] = (1 << 4) | (1 << 7) | 0x400;
    Pass();
    const CVQVar maps = Data()["Children"][image]["Maps"];
    for (int layer = 1; layer < 3; ++layer) {
        const int32_t map = maps[layer];
        ASSERT_NE(map, 0) << layer;
        EXPECT_EQ(Data()["Datas"][map]["Color"].Get(0), 255 << (8 * layer)) << layer;
        EXPECT_FALSE(ShownIn(Data()["Areas"], map)) << layer;
    }
    EXPECT_TRUE(ShownIn(Data()["Areas"], maps[0].Get(0)));
    // Layer 0 switched off is not computed even with the ratio map on; its map leaves the areas.
    const int32_t red = maps[0];
    Params()["Mode"] = (1 << 1) | (1 << 4) | (1 << 7) | 0x400;
    Pass();
    EXPECT_FALSE(ShownIn(Data()["Areas"], red));
}

// All three layers switched off without the ratio map: their maps only leave
// the areas and none is computed again.
TEST_F(MapperMaps, AllLayersSwitchedOffLeaveTheAreasUncomputed) {
    const int32_t image = TwoBandImage(10, 10);
    for (int layer = 0; layer < 3; ++layer) {
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][0] = 230.0;
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][1] = 270.0;
    }
    Params()["Mode"] = 0;
    Pass();
    const CVQVar maps = Data()["Children"][image]["Maps"];
    std::vector<std::vector<float>> before;
    for (int layer = 0; layer < 3; ++layer) {
        ASSERT_NE(maps[layer].Get(0), 0) << layer;
        EXPECT_TRUE(ShownIn(Data()["Areas"], maps[layer].Get(0))) << layer;
        before.push_back(LayerMap(image, layer));
        ASSERT_FALSE(before.back().empty()) << layer;
    }
    const int32_t ids[3] = {maps[0], maps[1], maps[2]};
    for (int layer = 0; layer < 3; ++layer) {
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][0] = 430.0;
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][1] = 470.0;
    }
    Params()["Mode"] = (1 << 1) | (1 << 4) | (1 << 7);
    Pass();
    for (int layer = 0; layer < 3; ++layer) {
        EXPECT_EQ(maps[layer].Get(0), ids[layer]) << layer;
        EXPECT_FALSE(ShownIn(Data()["Areas"], ids[layer])) << layer;
        EXPECT_EQ(LayerMap(image, layer), before[layer]) << layer;
    }
}

// A layer whose map cannot be computed stops the layers not yet started.
// Asked for from inside another team step, the three layers run one after
// the other: the first fails on a spectral axis of integers, and the other
// two get no map data at all.
TEST_F(MapperMaps, AFailingLayerStopsTheLayersNotYetStarted) {
    const int32_t image = TwoBandImage(10, 10);
    for (int layer = 0; layer < 3; ++layer) {
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][0] = 230.0;
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][1] = 270.0;
    }
    Params()["Mode"] = 0;
    const CVQVar axis1 = Data()["Datas"][image]["Matrix"]["Axis"][1]["Values"];
    const auto points = static_cast<int32_t>(Floats(axis1).size());
    { BlockAccess ints(axis1, VQT_NEW_BLOCK, VQ_INT, points); }
    CVQTeam::Run(2, [&](int32_t k, int32_t) {
        if (k == 0) Pass();
    });
    const CVQVar maps = Data()["Children"][image]["Maps"];
    const int32_t first = maps[0];
    ASSERT_NE(first, 0);
    EXPECT_EQ(Data()["Datas"][first]["MapParam"]["Integral"].Get(0), -1) << "the first layer failed";
    EXPECT_EQ(maps[1].Get(0), 0);
    EXPECT_EQ(maps[2].Get(0), 0);
}

// A failing layer stops only the layers: the ratio map still follows the
// mode word, and leaves the areas once it is switched off.
TEST_F(MapperMaps, AFailingLayerStillLetsTheRatioMapFollowTheMode) {
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;  // the widget system has started: the ratio map runs
        return true;
    });
    const int32_t image = TwoBandImage(10, 10);
    for (int layer = 0; layer < 3; ++layer) {
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][0] = 230.0;
        Data()["Cursors"]["Map"]["Values"][layer]["Spectr"][1] = 270.0;
    }
    Params()["Mode"] = 0x400;
    Pass();
    const int32_t ratio = Data()["Children"][image]["Maps"][3];
    ASSERT_NE(ratio, 0);
    ASSERT_TRUE(ShownIn(Data()["Areas"], ratio));
    const CVQVar axis1 = Data()["Datas"][image]["Matrix"]["Axis"][1]["Values"];
    const auto points = static_cast<int32_t>(Floats(axis1).size());
    { BlockAccess ints(axis1, VQT_NEW_BLOCK, VQ_INT, points); }
    Params()["Mode"] = 0;
    Pass();
    EXPECT_EQ(Data()["Datas"][Data()["Children"][image]["Maps"][0].Get(0)]["MapParam"]["Integral"]
                  .Get(0),
              -1)
        << "the red layer failed";
    EXPECT_FALSE(ShownIn(Data()["Areas"], ratio));
}

// An image the pass must not keep (another type, not listed in its area, a
// single spectrum) gets no probe and no maps.
TEST_F(MapperMaps, AnImageOfAnotherTypeUnlistedOrOfOneDimensionGetsNoDerivedData) {
    const struct {
        const char* name;
        std::function<void(int32_t)> spoil;
    } cases[] = {
        {"another type", [&](int32_t id) { Data()["Datas"][id]["Type"] = "Spectr"; }},
        {"not listed", [&](int32_t) { Data()["Areas"]["SpIm"]["Datas"].Remove(1); }},
        {"one spectrum",
         [&](int32_t id) {
             Data()["Datas"][id]["Matrix"]["Axis"][3].Remove(1);
             Data()["Datas"][id]["Matrix"]["Axis"][2].Remove(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t image = TwoBandImage(10, 10);
        OneLayer(230, 270, 0);
        c.spoil(image);
        Pass();
        EXPECT_FALSE(Data()["Children"][image].Exists());
    }
}

// With no spectral image active or shown the pass makes no data and no
// derived lists, and writes no cursor.
TEST_F(MapperMaps, WithNoSpectralImageThePassTouchesNoData) {
    const int32_t datas = Data()["Datas"].GetSize();
    OneLayer(230, 270, 0);
    Pass();
    Pass();
    EXPECT_EQ(Data()["Datas"].GetSize(), datas);
    EXPECT_FALSE(Data()["Children"].Exists());
    EXPECT_FALSE(Data()["Cursors"]["Map"]["DataID"].Exists());
    EXPECT_FALSE(Data()["Cursors"]["Probe"]["DataID"].Exists());
}

// With no data IDs left to give (a stored counter at the end of the range)
// the pass makes no probe and no maps: no ID of -1 is stored and no document
// appears under it for the three layers to share.
TEST_F(MapperMaps, WithNoNewDataIdsThePassStoresNoProbeOrMapUnderAFailedId) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    const int32_t documents = Data()["Datas"].GetSize();
    (*gui->m_pConfigVars)["MaxDataID"] = 2147483647;
    root.Services().pDocuments->UpdateIDs(gui);
    Pass();
    const CVQVar children = Data()["Children"][image];
    EXPECT_LE(children["Spectr"][0].Get(0), 0);
    EXPECT_FALSE(children["Spectr"][0].Get(0) < 0);
    for (int layer = 0; layer < 3; ++layer) EXPECT_GE(children["Maps"][layer].Get(0), 0) << layer;
    // No document was taken over or added.
    EXPECT_EQ(Data()["Datas"].GetSize(), documents);
    EXPECT_EQ(std::string(Data()["Datas"][image]["Type"].GetString().c_str()), "SpIm");
    for (int32_t i = 0; i < documents; ++i) {
        const std::string type = Data()["Datas"][i]["Type"].GetString().c_str();
        EXPECT_TRUE(type != "Probe" && type != "Map") << i;
    }
}

TEST_F(MapperMaps, ThePointProbeAndTheProfileCursorFollowWhicheverMovedLast) {
    TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    const CVQVar profile = Data()["Cursors"]["Profile"]["Values"][0];
    Data()["Cursors"]["Profile"]["ActIndex"] = 0;
    PointProbe(2, 3);
    profile["X"][0] = 5.0;
    profile["Y"][0] = 6.0;
    Pass();
    EXPECT_EQ(probe["X"][0].Get(0.0), 5.0);
    EXPECT_EQ(probe["Y"][0].Get(0.0), 6.0);
    PointProbe(7, 8);
    Pass();
    EXPECT_EQ(profile["X"][0].Get(0.0), 7.0);
    EXPECT_EQ(profile["Y"][0].Get(0.0), 8.0);
    // An area probe (active index not 0) leaves the profile cursor alone.
    Data()["Cursors"]["Probe"]["ActIndex"] = 1;
    Data()["Cursors"]["Probe"]["Values"][1]["X"][0] = 1.0;
    Pass();
    EXPECT_EQ(profile["X"][0].Get(0.0), 7.0);
}

// The score and band images derived from the map are shown by the pass.
TEST_F(MapperMaps, ThePassShowsTheMapsScoreAndBandChildren) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    const int32_t score = NewImage(
        10, 10, 1, [](int, int) { return 1.0f; }, false);
    const int32_t band = NewImage(
        10, 10, 1, [](int, int) { return 2.0f; }, false);
    Data()["Datas"][score]["Type"] = "Map";
    Data()["Datas"][band]["Type"] = "Map";
    Data()["Children"][image]["Score"][0] = score;
    Data()["Children"][image]["Band"][0] = band;
    auto Show = [&](int32_t code, int32_t id) {
        root.DataOperation(code, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    };
    auto shown = [&](int32_t id) {
        const CVQVar areas = Data()["Areas"];
        for (int32_t a = 0; a < areas.GetSize(); ++a)
            for (int32_t i = 0; i < areas[a]["Datas"].GetSize(); ++i) {
                const CVQVar entry = areas[a]["Datas"][i];
                if ((entry["ID"].Exists() ? entry["ID"].Get(0) : entry.Get(0)) == id) return true;
            }
        return false;
    };
    ASSERT_FALSE(shown(score));
    ASSERT_FALSE(shown(band));
    Pass();
    EXPECT_TRUE(shown(score));
    // Directly, for another map: both lists, once per map.
    const int32_t other = TwoBandImage(10, 10);
    Data()["Children"][other]["Score"][0] = band;
    Show(VQD_HIDE, band);
    ASSERT_FALSE(shown(band));
    EXPECT_EQ(mapper.ShowMapChildren(other, gui), 0);
    EXPECT_TRUE(shown(band));
    Show(VQD_HIDE, band);
    mapper.ShowMapChildren(other, gui);
    EXPECT_FALSE(shown(band)) << "the same map again: nothing shown";
}

// A document listed as a map that is no map (it has no "MapID") is left as it
// was and a new map is made beside it.
TEST_F(MapperMaps, ADocumentThatIsNoMapIsNeverTakenOver) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    int32_t other = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &other, 0, nullptr, nullptr, nullptr);
    const CVQVar spectrum = Data()["Datas"][other];
    spectrum["Type"] = "Spectrum";
    spectrum["Title"] = u"Reference";
    {
        BlockAccess values(spectrum["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 5);
        for (int i = 0; i < 5; ++i) values.floats()[i] = static_cast<float>(i + 1);
    }
    Data()["Children"][image]["Maps"][0] = other;
    Pass();
    ASSERT_TRUE(spectrum.Exists());
    EXPECT_EQ(std::string(spectrum["Type"].GetString().c_str()), "Spectrum");
    EXPECT_EQ(std::u16string(spectrum["Title"].GetWString().c_str()), u"Reference");
    EXPECT_FALSE(spectrum["MapID"].Exists());
    EXPECT_EQ(Floats(spectrum["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{1, 2, 3, 4, 5}));
    const int32_t map = Data()["Children"][image]["Maps"][0];
    EXPECT_NE(map, other);
    EXPECT_EQ(LayerMap(image).size(), 100u);
}

// A title the user typed stays through the next passes.
TEST_F(MapperMaps, TheMapsOwnTitleStays) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    Pass();
    const CVQVar map = Data()["Datas"][Data()["Children"][image]["Maps"][0].Get(0)];
    EXPECT_EQ(map["Title"].GetKind() & VQ_KIND_MASK, VQ_WTEXT);  // wide, as every other title
    EXPECT_EQ(std::u16string(map["Title"].GetWString().c_str()), u"Red map");
    map["Title"] = u"Silicon band";
    OneLayer(240, 260, 0);  // a new band: the map is computed again
    Pass();
    Pass();
    EXPECT_EQ(std::u16string(map["Title"].GetWString().c_str()), u"Silicon band");
}

// Without data-specific cursors the maps follow the module's settings; with
// "Mode" bit 0x10000000 the image's own mode word, kinds and ranges instead.
TEST_F(MapperMaps, DataSpecificCursorsTakeTheImagesOwnSettings) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    const CVQVar own = Data()["Datas"][image];
    own["MapMode"] = (1 << 4) | (1 << 7);
    own["MapType"][0] = 0;
    own["Cursor"]["Map"]["Values"][0]["Spectr"][0] = 430.0;
    own["Cursor"]["Map"]["Values"][0]["Spectr"][1] = 470.0;
    auto worst = [&](float (*truth)(int)) {
        Pass();
        Pass();
        const auto values = LayerMap(image);
        double w = values.size() == 100u ? 0.0 : 1e9;
        for (int r = 0; r < static_cast<int>(values.size()); ++r)
            w = std::max(w, std::fabs(double(values[r]) - truth(r)));
        return w;
    };
    EXPECT_LT(worst(AmplitudeA), 1.5);
    EXPECT_EQ(Data()["Cursors"]["Map"]["DataMode"].Get(-1), 0);
    Params()["Mode"] = Params()["Mode"].Get(0) | 0x10000000;
    EXPECT_LT(worst(AmplitudeB), 1.5);
    EXPECT_EQ(Data()["Cursors"]["Map"]["DataMode"].Get(0), 0x10000000);
    EXPECT_EQ(Data()["Cursors"]["Map"]["DataID"].Get(0), image);
}

// With data-specific cursors the probe is the image's own cursor record, a
// polygon's points included: the points the cursor tool keeps with the image
// make the cursor spectrum, not a polygon left in the module's record.
TEST_F(MapperMaps, DataSpecificCursorsTakeTheImagesOwnProbeAndPolygon) {
    const int32_t image = TwoBandImage(40, 40);
    OneLayer(230, 270, 0);
    const CVQVar global = Data()["Cursors"]["Probe"];
    const CVQVar own = Data()["Datas"][image]["Cursor"]["Probe"];
    global["Values"][1]["X"][0] = 0.0;
    global["Values"][1]["Y"][0] = 0.0;
    global["Values"][1]["X"][1] = 2.0;
    global["Values"][1]["Y"][1] = 2.0;
    const VQPoint small[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    for (int i = 0; i < 4; ++i) global["Values"][15]["Points"][i].SetPoint(small[i]);
    own["Values"][1]["X"][0] = 10.0;
    own["Values"][1]["Y"][0] = 10.0;
    own["Values"][1]["X"][1] = 30.0;
    own["Values"][1]["Y"][1] = 30.0;
    const VQPoint square[4] = {{30, 30}, {10, 10}, {10, 30}, {30, 10}};
    for (int i = 0; i < 4; ++i) own["Values"][15]["Points"][i].SetPoint(square[i]);
    Params()["Mode"] = Params()["Mode"].Get(0) | 0x10000000;
    const auto cursorText = [&] {
        return std::string(Probe(image)["Tables"]["Custom"]["Cursor"]["Value"].GetString().c_str());
    };
    const struct {
        int32_t type;
        const char* text;
    } cases[] = {{1, "Rectangle 441 points"}, {15, "Polygon 441 points"}};
    for (const auto& c : cases) {
        global["ActIndex"] = c.type;
        Pass();
        EXPECT_EQ(cursorText(), c.text) << c.type;
        EXPECT_EQ(global["DataMode"].Get(0), 0x10000000);
        EXPECT_EQ(global["DataID"].Get(0), image);
    }
    // Off again, the module's own records hold.
    Params()["Mode"] = Params()["Mode"].Get(0) & ~0x10000000;
    Pass();
    EXPECT_EQ(cursorText(), "Polygon 9 points");
    EXPECT_EQ(global["DataMode"].Get(-1), 0);
}

// A grey image is mapped as its bytes: its map is the map of the same values
// held as floats (taken as floats, the bytes were read four at a time, past
// the block's end); a block of integers gives no map.
TEST_F(MapperMaps, AGreyImageIsMappedAsItsBytes) {
    constexpr int nx = 12, ny = 10;
    const auto byteOf = [](int r, int i) {
        return static_cast<uint8_t>(
            std::lround(2 * AmplitudeA(r) * MappingGauss(100 + i, 250, 20) + (r * 7 + i) % 5));
    };
    OneLayer(230, 270, 0);
    const int32_t floats =
        NewImage(nx, ny, kS, [&](int r, int i) { return static_cast<float>(byteOf(r, i)); });
    Data()["Areas"]["SpIm"]["Datas"][0] = floats;
    Pass();
    Pass();
    const auto expected = LayerMap(floats);
    ASSERT_EQ(expected.size(), size_t(nx) * ny);
    for (const int32_t kind : {VQ_GRAY, VQ_INT}) {
        SCOPED_TRACE(kind);
        const int32_t image = NewImage(nx, ny, kS, [](int, int) { return 0.0f; });
        {
            BlockAccess v(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK,
                          kind, nx * ny * kS);
            ASSERT_TRUE(v.data());
            for (int r = 0; r < nx * ny; ++r)
                for (int i = 0; i < kS; ++i) {
                    if (kind == VQ_GRAY)
                        static_cast<uint8_t*>(v.data())[r * kS + i] = byteOf(r, i);
                    else
                        static_cast<int32_t*>(v.data())[r * kS + i] = byteOf(r, i);
                }
        }
        Data()["Areas"]["SpIm"]["Datas"][0] = image;
        Pass();
        Pass();
        const auto values = LayerMap(image);
        if (kind == VQ_INT) {
            for (float v : values) EXPECT_EQ(v, 0.0f);
            continue;
        }
        ASSERT_EQ(values.size(), expected.size());
        for (size_t n = 0; n < values.size(); ++n) ASSERT_EQ(values[n], expected[n]) << n;
    }
}

TEST_F(MapperMaps, MapKindsOnOneSpectrum) {
    const float x[7] = {0, 1, 2, 3, 4, 5, 6};
    const float y[7] = {0, 1, 4, 9, 4, 1, 0};
    float map[1];
    CVQMapPointArgs a;
    a.y = y;
    a.x = x;
    a.points = 7;
    a.map = map;
    a.mapCount = 1;
    a.from = 0;
    a.to = 6;
    const double expect[6] = {9, 19, 3, 2, 19.0 / 7, 19};
    for (int kind = 0; kind < 6; ++kind) {
        a.kind = kind;
        EXPECT_NEAR(ComputeMapPoint(a), expect[kind], 1e-6) << "kind " << kind;
    }
    // A flat spectrum with the baseline switch gives 0 for every kind.
    const float flat[7] = {5, 5, 5, 5, 5, 5, 5};
    a.y = flat;
    a.baseline = true;
    for (int kind = 0; kind < 6; ++kind) {
        a.kind = kind;
        EXPECT_EQ(ComputeMapPoint(a), 0.0) << "kind " << kind;
    }
    a.baseline = false;
    // A width whose maximum is the range's first point starts at x[From].
    const float falling[7] = {0, 0, 9, 8, 4, 1, 0};
    a.y = falling;
    a.kind = 3;
    a.from = 2;
    EXPECT_EQ(ComputeMapPoint(a), 2.0);  // from x 2 to x 4, where 4 < 9 / 2
    a.from = 0;
    a.hidden = true;
    a.y = y;
    a.kind = 0;
    EXPECT_EQ(ComputeMapPoint(a), 0.0);
}

// "Disable negative intensities": every corrected value below 0 counts as 0,
// after the baseline when that is on too.
TEST_F(MapperMaps, NegativeIntensitiesAreClampedAfterTheBaseline) {
    const float x[5] = {0, 1, 2, 3, 4};
    const float y[5] = {-2, 3, -1, 5, -4};
    float map[1];
    CVQMapPointArgs a;
    a.y = y;
    a.x = x;
    a.points = 5;
    a.map = map;
    a.mapCount = 1;
    a.from = 0;
    a.to = 4;
    const struct {
        const char* name;
        bool baseline;
        int32_t options, kind;
        double expected;
    } cases[] = {
        {"sum as stored", false, 0, 5, 1},
        {"sum clamped", false, 0x20000000, 5, 8},
        {"mean clamped", false, 0x20000000, 4, 8.0 / 5},
        {"area clamped", false, 0x20000000, 1, 8},
        {"height clamped", false, 0x20000000, 0, 5},
        // The ends average to 0.5: 2.5 and 4.5 stay, the rest falls below 0.
        {"sum over the baseline, clamped", true, 0x20000000, 5, 7},
        {"sum over the baseline", true, 0, 5, 1 - 5 * 0.5},
        {"bit 30 alone changes nothing", false, 0x40000000, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.baseline = c.baseline;
        a.options = c.options;
        a.kind = c.kind;
        EXPECT_NEAR(ComputeMapPoint(a), c.expected, 1e-6);
        EXPECT_FLOAT_EQ(map[0], static_cast<float>(c.expected));
    }
}

// A coarse block of e x e points runs from e/2 + 1 before the point to
// e - e/2 - 2 after it, in lines and in columns, within the map.
TEST(MapBlockStore, TheBlockAroundAPointStaysInsideTheMap) {
    constexpr int32_t width = 5;
    const struct {
        const char* name;
        int32_t count, index, block;
        std::vector<int32_t> written;
    } cases[] = {
        {"one point", 20, 12, 1, {12}},
        {"inside", 20, 12, 3, {0, 1, 2, 5, 6, 7, 10, 11, 12}},
        {"at the last point", 20, 19, 3, {7, 8, 9, 12, 13, 14, 17, 18, 19}},
        {"no line before the first", 20, 6, 4, {0, 1, 5, 6}},
        {"no column before the first", 20, 5, 3, {0, 5}},
        {"cut at the end of the values", 12, 12, 3, {0, 1, 2, 5, 6, 7, 10, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> map(static_cast<size_t>(c.count), 0.0f);
        StoreMapValue(map.data(), c.count, c.index, c.index % width, width, c.block, 1.0f);
        std::vector<int32_t> written;
        for (int32_t i = 0; i < c.count; ++i)
            if (map[static_cast<size_t>(i)] != 0.0f) written.push_back(i);
        EXPECT_EQ(written, c.written);
    }
}

// The window average behind a map's baseline: only the values inside the
// spectrum count, and a mean of 0 (or no value at all) gives the default.
TEST(MapWindowAverage, AveragesTheValuesInsideAndFallsBackOnAZeroMean) {
    const float y[5] = {2, 4, -3, -1, 9};
    const struct {
        const char* name;
        int32_t index, halfWidth;
        double expected;
    } cases[] = {
        {"index 0 takes values 0 and 1", 0, 1, 3.0},
        {"last index takes the last two", 4, 1, 4.0},
        {"inside: three values", 1, 1, 1.0},
        {"values summing to 0 give the default", 2, 1, -7.0},
        {"a window past the end gives the default", 9, 2, -7.0},
        {"half-width 0 is the value itself", 3, 0, -1.0},
        {"the widest half-width takes every value", 2, std::numeric_limits<int32_t>::max(), 2.2},
        {"a window at the lowest index", std::numeric_limits<int32_t>::min(), 1, -7.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AverageAround(y, 5, c.index, c.halfWidth, -7.0), c.expected, 1e-12) << c.name;
}

TEST_F(MapperMaps, RegisteredKindsAreComputedByTheirModule) {
    // The module receives the range's axis values and the corrected intensities.
    const float x[7] = {0, 1, 2, 3, 4, 5, 6};
    const float y[7] = {3, 4, 7, 12, 7, 4, 3};
    float map[1];
    CVQMapPointArgs a;
    a.y = y, a.x = x, a.points = 7, a.map = map, a.mapCount = 1, a.from = 1, a.to = 5;
    a.kind = 4, a.index = 0, a.baseline = true;
    std::vector<float> seenX, seenY;
    a.external = [&](const float* px, const float* py, int32_t size, int32_t) {
        seenX.assign(px, px + size);
        seenY.assign(py, py + size);
        return 42.0;
    };
    EXPECT_EQ(ComputeMapPoint(a), 42.0);
    EXPECT_EQ(map[0], 42.0f);
    EXPECT_EQ(seenX, (std::vector<float>{1, 2, 3, 4, 5}));
    ASSERT_EQ(seenY.size(), 5u);
    // The baseline runs through the averages around both ends: 14 / 3 each.
    EXPECT_NEAR(seenY[0], 4.0f - 14.0f / 3, 1e-5);
    EXPECT_NEAR(seenY[2], 12.0f - 14.0f / 3, 1e-5);
    // On the tree: a registered module that does not answer leaves every point 0,
    // and a kind past the registered ones is 0 too.
    const int32_t image = TwoBandImage(20, 20);
    const CVQVar types = (*gui->m_pConfigVars)["Common"]["Temp"][0xECE9DC39u];
    types[static_cast<int32_t>(GetHash("VQNobody"))]["Name"] = "Dominant";
    for (int kind : {4, 5}) {
        OneLayer(230, 270, kind);
        Pass();
        Pass();
        const auto values = LayerMap(image);
        ASSERT_EQ(values.size(), 400u) << kind;
        for (float v : values) EXPECT_EQ(v, 0.0f) << kind;
    }
}

TEST_F(MapperMaps, ProgressiveStepsFollowTheMapSize) {
    EXPECT_EQ(FirstMapStep(100 * 100, false), 7);
    EXPECT_EQ(FirstMapStep(1000 * 1000, false), 61);
    EXPECT_EQ(FirstMapStep(1000 * 1000, true), 1);
    // 1000 x 1000: passes at steps 61, 26, 11, then 1.
    int32_t p = 0, q = 0, r = 0, s = 61;
    std::vector<int32_t> steps{s};
    while (r < 4) {
        NextMapPoint(&p, &q, &r, &s, 1000, 1000000, false);
        if (r < 4 && s != steps.back()) steps.push_back(s);
    }
    EXPECT_EQ(steps, (std::vector<int32_t>{61, 26, 11, 1}));
}

// One layer's request on `image` into `map`, as the update pass makes it.
CVQMapRequest LayerRequest(const CVQVar& data, const CVQVar& params, const CVQVar& image,
                           const CVQVar& map, double from, double to, int32_t kind) {
    params["MapType"][0] = kind;
    data["Cursors"]["Map"]["Values"][0]["Spectr"][0] = from;
    data["Cursors"]["Map"]["Values"][0]["Spectr"][1] = to;
    CVQMapRequest q;
    q.image = image;
    q.map = map;
    q.from = from;
    q.to = to;
    q.kind = kind;
    q.kindNode = params["MapType"][0];
    q.modeNode = params["Mode"];
    q.probeValues = data["Cursors"]["Probe"]["Values"];
    q.rangeNode = data["Cursors"]["Map"]["Values"][0]["Spectr"];
    q.active = data["ActDataType"]["SpIm"];
    return q;
}

// While spectra are acquired ("MaxRow" set) every point is computed at step
// 1, none after "MaxRow"; more spectra acquired compute the map again.
TEST_F(MapperMaps, AMapDuringAcquisitionTakesTheSpectraUpToMaxRowOneByOne) {
    const int32_t image = NewImage(100, 100, 16, [](int r, int) { return float(r + 1); });
    int32_t mapId = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &mapId, 0, nullptr, nullptr, nullptr);
    const CVQVar img = Data()["Datas"][image], map = Data()["Datas"][mapId];
    const CVQMapRequest q = LayerRequest(Data(), Params(), img, map, 102, 110, 0);
    for (int32_t maxRow : {5, 50}) {
        img["Temp"]["MaxRow"] = maxRow;
        ASSERT_EQ(mapper.MakeCursorMap(q, gui), 0) << maxRow;
        const std::vector<float> values = Floats(map["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), 10000u);
        for (int32_t r = 0; r < 200; ++r)
            ASSERT_EQ(values[r], r <= maxRow ? float(r + 1) : 0.0f) << maxRow << " " << r;
        EXPECT_EQ(map["MapParam"]["ShowMode"].Get(0) & 1, 0);  // no coarse picture
    }
}

// A spectral axis that is no float block gives E_FAIL; once it is mended the
// next pass computes the map.
TEST_F(MapperMaps, AMapThatCouldNotBeComputedIsComputedOnTheNextPass) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int) { return float(r + 1); });
    int32_t mapId = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &mapId, 0, nullptr, nullptr, nullptr);
    const CVQVar img = Data()["Datas"][image], map = Data()["Datas"][mapId];
    const CVQVar axis = img["Matrix"]["Axis"][1]["Values"];
    const std::vector<float> kept = Floats(axis);
    {
        BlockAccess ints(axis, VQT_NEW_BLOCK, VQ_INT, 16);  // an axis that is no float block
    }
    const CVQMapRequest q = LayerRequest(Data(), Params(), img, map, 102, 110, 0);
    EXPECT_EQ(mapper.MakeCursorMap(q, gui), E_FAIL);
    {
        BlockAccess floats(axis, VQT_NEW_BLOCK, VQ_FLOAT, 16);
        std::copy(kept.begin(), kept.end(), floats.floats());
    }
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(mapper.MakeCursorMap(q, gui), 0);
    const std::vector<float> values = Floats(map["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 12u);
    for (int32_t r = 0; r < 12; ++r) EXPECT_EQ(values[r], float(r + 1)) << r;
    // An area map's unit is the spectral unit times the intensity unit, "Cnt"
    // (in any case) written "counts".
    img["Matrix"]["Axis"][1]["Unit"] = "cm-1";
    img["Matrix"]["Axis"][0]["Unit"] = "cnt";
    EXPECT_EQ(mapper.MakeCursorMap(LayerRequest(Data(), Params(), img, map, 102, 110, 1), gui), 0);
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), "cm-1 x counts");
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][0]["Label"].GetString().c_str()), "Area");
    // "Cnt/sec" is written "counts/s"; any other unit stays as it is.
    const struct {
        const char* intensity;
        const char* expected;
    } units[] = {{"CNT/Sec", "cm-1 x counts/s"}, {"V", "cm-1 x V"}, {"Cnts", "cm-1 x Cnts"}};
    for (const auto& u : units) {
        img["Matrix"]["Axis"][0]["Unit"] = u.intensity;
        EXPECT_EQ(mapper.MakeCursorMap(LayerRequest(Data(), Params(), img, map, 102, 110, 1), gui),
                  0);
        EXPECT_EQ(std::string(map["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), u.expected);
    }
}

// The first pass of a new 100 x 100 map computes its first point at step 7
// and shows it as a block: of the 7 x 7 block around point 0 the part inside
// the map, lines and columns 0 to 2. The change of step ends that pass; the
// next one computes every point.
TEST_F(MapperMaps, TheFirstPassOfANewMapShowsItsFirstPointAsACoarseBlock) {
    const int32_t image = NewImage(100, 100, 16, [](int r, int) { return float(r + 1); });
    int32_t mapId = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &mapId, 0, nullptr, nullptr, nullptr);
    const CVQVar img = Data()["Datas"][image], map = Data()["Datas"][mapId];
    const CVQMapRequest q = LayerRequest(Data(), Params(), img, map, 102, 110, 0);
    ASSERT_EQ(mapper.MakeCursorMap(q, gui), 0);
    EXPECT_EQ(map["MapParam"]["ShowMode"].Get(0) & 1, 1);
    EXPECT_EQ(map["MapParam"]["Option"].Get(0), -1);
    std::vector<float> values = Floats(map["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 10000u);
    for (int32_t line = 0; line < 100; ++line)
        for (int32_t column = 0; column < 100; ++column)
            ASSERT_EQ(values[line * 100 + column], line < 3 && column < 3 ? 1.0f : 0.0f)
                << line << ", " << column;
    ASSERT_EQ(mapper.MakeCursorMap(q, gui), 0);
    values = Floats(map["Matrix"]["Axis"][0]["Values"]);
    for (int32_t r = 0; r < 10000; ++r) ASSERT_EQ(values[r], float(r + 1)) << r;
}

// A map whose blocks cannot be read is no map brought up to date: every pass
// tries it again and says so, until the blocks can be read.
TEST_F(MapperMaps, AMapThatFailedIsTriedAgainByEveryPass) {
    enum Damage { kIntegerAxis, kNoIntensities, kLookUpPastTheLines };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {{"spectral axis of integers", kIntegerAxis},
                 {"no intensities", kNoIntensities},
                 {"a look-up entry past the stored lines", kLookUpPastTheLines}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t image = NewImage(4, 3, 16, [](int r, int) { return float(r + 1); });
        int32_t mapId = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &mapId, 0, nullptr, nullptr, nullptr);
        const CVQVar img = Data()["Datas"][image], map = Data()["Datas"][mapId];
        const CVQVar axis1 = img["Matrix"]["Axis"][1]["Values"];
        if (c.damage == kIntegerAxis) {
            const auto points = static_cast<int32_t>(Floats(axis1).size());
            BlockAccess ints(axis1, VQT_NEW_BLOCK, VQ_INT, points);
        } else if (c.damage == kNoIntensities) {
            img["Matrix"]["Axis"][0]["Values"].Remove(1);
        } else {
            // Line 5 names stored line 100 of 12 (entries count from 1).
            BlockAccess lookUp(img["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 12);
            auto* entries = static_cast<int32_t*>(lookUp.data());
            for (int32_t r = 0; r < 12; ++r) entries[r] = r == 5 ? 100 : r + 1;
        }
        const CVQMapRequest q = LayerRequest(Data(), Params(), img, map, 102, 110, 0);
        for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(mapper.MakeCursorMap(q, gui), E_FAIL) << pass;
    }
}

// A pass told that the stamps were renewed computes nothing for a new
// intensity stamp alone, and keeps that stamp: the passes after it compute
// nothing either. A change of the values after it is one again.
TEST_F(MapperMaps, RenewedStampsAloneComputeNoMapNowOrLater) {
    const int32_t image = NewImage(4, 3, 16, [](int r, int) { return float(r + 1); });
    int32_t mapId = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &mapId, 0, nullptr, nullptr, nullptr);
    const CVQVar img = Data()["Datas"][image], map = Data()["Datas"][mapId];
    CVQMapRequest q = LayerRequest(Data(), Params(), img, map, 102, 110, 0);
    const CVQVar values = img["Matrix"]["Axis"][0]["Values"];
    const CVQVar out = map["Matrix"]["Axis"][0]["Values"];
    for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(mapper.MakeCursorMap(q, gui), 0);
    const auto renewStamp = [&] { BlockAccess edit(values, VQT_EDIT_BLOCK); };
    renewStamp();
    const int32_t computed = out.GetStamp();
    q.renewed = true;
    EXPECT_EQ(mapper.MakeCursorMap(q, gui), 0);
    q.renewed = false;
    EXPECT_EQ(mapper.MakeCursorMap(q, gui), 0);
    EXPECT_EQ(out.GetStamp(), computed) << "the map was computed again";
    renewStamp();
    EXPECT_EQ(mapper.MakeCursorMap(q, gui), 0);
    EXPECT_NE(out.GetStamp(), computed) << "a change of the values after it is one";
}

// A clock that moves two seconds each time the test's thread reads it and,
// from the second reading on (the first is the computation's start), runs a
// hook. Other threads read it without moving it.
class SteppingClock final : public kestrola::os::Clock {
public:
    explicit SteppingClock(std::function<void()> hook) : hook_(std::move(hook)) {}
    time_point now() override {
        if (std::this_thread::get_id() != owner_)
            return origin_ + std::chrono::seconds(2 * readings_.load());
        const int32_t n = ++readings_;
        if (n > 1 && hook_) hook_();
        return origin_ + std::chrono::seconds(2 * n);
    }
    bool sleepUntil(time_point, const std::atomic<bool>*) override { return true; }
    bool waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, time_point,
                   const std::function<bool()>& done) override {
        return done();
    }
    void interrupt() override {}

private:
    const time_point origin_ = std::chrono::steady_clock::now();
    const std::thread::id owner_ = std::this_thread::get_id();
    std::function<void()> hook_;
    std::atomic<int32_t> readings_{0};
};

// A computation that runs past one second stops when its layer's kind
// changes or a stop is asked: E_FAIL, the map marked out of date, and the
// next pass computes it whole.
TEST_F(MapperMaps, AComputationPastOneSecondEndsWhenItsInputsChangeOrAStopIsAsked) {
    std::atomic<uint32_t> stopWord{0};
    const struct {
        const char* name;
        bool kindChanges, stop;
    } cases[] = {{"the layer's kind changes", true, false}, {"a stop is asked", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t image = NewImage(20, 20, 16, [](int r, int) { return float(r + 1); });
        int32_t mapId = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &mapId, 0, nullptr, nullptr, nullptr);
        const CVQVar img = Data()["Datas"][image], map = Data()["Datas"][mapId];
        const CVQMapRequest q = LayerRequest(Data(), Params(), img, map, 102, 110, 0);
        const CVQVar kindNode = q.kindNode;
        SteppingClock clock([&] {
            if (c.kindChanges) kindNode = 3;
        });
        stopWord = c.stop ? 1u : 0u;
        gui->m_pStopWord = &stopWord;
        kestrola::os::installClockForTests(&clock);
        const int32_t result = mapper.MakeCursorMap(q, gui);
        kestrola::os::installClockForTests(nullptr);
        gui->m_pStopWord = nullptr;
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(map["MapParam"]["Integral"].Get(0), -1);
        EXPECT_EQ(map["MapParam"]["Option"].Get(0), -1);
        kindNode = 0;
        for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(mapper.MakeCursorMap(q, gui), 0) << pass;
        const std::vector<float> values = Floats(map["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), 400u);
        for (int32_t r = 0; r < 400; ++r) ASSERT_EQ(values[r], float(r + 1)) << r;
    }
}

// With data-specific cursors a long computation watches the image's own
// probe: moved while the map is computed, the probe spectrum follows at once.
TEST_F(MapperMaps, ALongMapFollowsTheImagesOwnProbeWithDataSpecificCursors) {
    const int32_t image = TwoBandImage(40, 40);
    OneLayer(230, 270, 0);
    PointProbe(5, 5);
    Params()["Mode"] = Params()["Mode"].Get(0) | 0x10000000;
    const CVQVar own = Data()["Datas"][image];
    own["MapMode"] = (1 << 4) | (1 << 7);
    own["MapType"][0] = 0;
    own["Cursor"]["Map"]["Values"][0]["Spectr"][0] = 230.0;
    own["Cursor"]["Map"]["Values"][0]["Spectr"][1] = 270.0;
    const CVQVar point = own["Cursor"]["Probe"]["Values"][0];
    point["X"][0] = 5.0;
    point["Y"][0] = 5.0;
    Pass();
    ASSERT_EQ(Probe(image)["MapIndex"].Get(-1), 5 * 40 + 5);
    own["Cursor"]["Map"]["Values"][0]["Spectr"][0] = 430.0;  // the map is computed again
    own["Cursor"]["Map"]["Values"][0]["Spectr"][1] = 470.0;
    std::vector<int32_t> seen;  // the probe's map point at each clock reading
    // Run inside a team step, the layers run on this thread, which owns the clock.
    CVQTeam::Run(2, [&](int32_t k, int32_t) {
        if (k != 0) return;
        SteppingClock clock([&] {
            if (seen.empty()) point["X"][0] = 12.0;
            seen.push_back(Probe(image)["MapIndex"].Get(-1));
        });
        kestrola::os::installClockForTests(&clock);
        Pass();
        kestrola::os::installClockForTests(nullptr);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 5 * 40 + 12) << "refreshed while the map was computed";
    EXPECT_EQ(Probe(image)["MapIndex"].Get(-1), 5 * 40 + 12);
}

TEST_F(MapperMaps, HidingASpectrumZeroesItsMapPointAndRestoringBringsItBack) {
    const int32_t image = TwoBandImage(20, 20);
    OneLayer(230, 270, 0);
    PointProbe(5, 7);
    Pass();
    Pass();
    const int index = 7 * 20 + 5;
    EXPECT_EQ(Probe(image)["MapIndex"].Get(-1), index);
    ASSERT_GT(LayerMap(image)[index], 10.0f);
    mapper.Oper(VQI_MAPPER_MASK, 0, gui);
    Pass();
    EXPECT_EQ(LayerMap(image)[index], 0.0f);
    EXPECT_GT(LayerMap(image)[index + 1], 10.0f);
    mapper.Oper(VQI_MAPPER_MASK, 2, gui);
    EXPECT_FALSE(Data()["Datas"][image]["Matrix"]["Axis"][0]["Mask"].Exists());
    Pass();
    EXPECT_GT(LayerMap(image)[index], 10.0f);
}

// A region probe on a grey image averages its bytes: the spectrum of the
// same values held as floats.
TEST_F(MapperMaps, ARegionProbeOfAGreyImageAveragesItsBytes) {
    constexpr int side = 12, points = 64;
    const auto byteOf = [](int r, int i) { return static_cast<uint8_t>((r * 7 + i * 3) % 251); };
    OneLayer(120, 140, 0);
    const CVQVar probe = Data()["Cursors"]["Probe"];
    probe["ActIndex"] = 1;
    probe["Values"][1]["X"][0] = 2.0;
    probe["Values"][1]["Y"][0] = 3.0;
    probe["Values"][1]["X"][1] = 8.0;
    probe["Values"][1]["Y"][1] = 9.0;
    std::vector<float> expected;
    for (const int32_t kind : {VQ_FLOAT, VQ_GRAY}) {
        SCOPED_TRACE(kind);
        const int32_t image = NewImage(
            side, side, points, [&](int r, int i) { return static_cast<float>(byteOf(r, i)); });
        if (kind == VQ_GRAY) {
            BlockAccess v(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK,
                          VQ_GRAY, side * side * points);
            ASSERT_TRUE(v.data());
            for (int r = 0; r < side * side; ++r)
                for (int i = 0; i < points; ++i)
                    static_cast<uint8_t*>(v.data())[r * points + i] = byteOf(r, i);
        }
        Data()["Areas"]["SpIm"]["Datas"][0] = image;
        // The rectangle moved away and back: the probe is made anew for this image.
        probe["Values"][1]["X"][0] = 0.0;
        Pass();
        probe["Values"][1]["X"][0] = 2.0;
        Pass();
        const auto spectrum = Floats(Probe(image)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(spectrum.size(), static_cast<size_t>(points));
        EXPECT_EQ(
            std::string(Probe(image)["Tables"]["Custom"]["Cursor"]["Value"].GetString().c_str()),
            "Rectangle 49 points");
        if (kind == VQ_FLOAT) {
            expected = spectrum;
            continue;
        }
        for (int i = 0; i < points; ++i) ASSERT_EQ(spectrum[i], expected[i]) << i;
    }
}

TEST_F(MapperMaps, RegionProbesAverageTheirSpectra) {
    const int32_t image = TwoBandImage(40, 40);
    OneLayer(230, 270, 0);
    const CVQVar probe = Data()["Cursors"]["Probe"];
    probe["ActIndex"] = 1;
    probe["Values"][1]["X"][0] = 10.0;
    probe["Values"][1]["Y"][0] = 10.0;
    probe["Values"][1]["X"][1] = 30.0;
    probe["Values"][1]["Y"][1] = 30.0;
    Pass();
    const auto rectangle = Floats(Probe(image)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(rectangle.size(), static_cast<size_t>(kS));
    EXPECT_EQ(std::string(Probe(image)["Tables"]["Custom"]["Cursor"]["Value"].GetString().c_str()),
              "Rectangle 441 points");
    // The average of the rectangle's spectra, independently.
    double peak = 0;
    for (int y = 10; y <= 30; ++y)
        for (int x = 10; x <= 30; ++x) peak += AmplitudeA(y * 40 + x);
    peak /= 441;
    EXPECT_NEAR(rectangle[150], peak, 0.1);
    // The same square as a polygon, its corners in any order, is the same region.
    probe["ActIndex"] = 15;
    const CVQVar points = probe["Values"][15]["Points"];
    const VQPoint corners[4] = {{30, 30}, {10, 10}, {10, 30}, {30, 10}};
    for (int i = 0; i < 4; ++i) points[i].SetPoint(corners[i]);
    Pass();
    const auto polygon = Floats(Probe(image)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(polygon.size(), rectangle.size());
    for (int i = 0; i < kS; ++i) EXPECT_NEAR(polygon[i], rectangle[i], 1e-4);
    EXPECT_EQ(std::string(Probe(image)["Tables"]["Custom"]["Cursor"]["Value"].GetString().c_str()),
              "Polygon 441 points");
    // A triangle holds fewer spectra, and hiding outside it leaves only those.
    points[3].Remove(1);
    Pass();
    const std::string text =
        Probe(image)["Tables"]["Custom"]["Cursor"]["Value"].GetString().c_str();
    int inside = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "Polygon %d points", &inside), 1);
    EXPECT_LT(inside, 441);
    EXPECT_GT(inside, 200);
    Data()["Locals"][GetHash("VQMapping")]["Hide"] = 1;
    mapper.Oper(VQI_MAPPER_MASK, 0, gui);
    BlockAccess bytes(Data()["Datas"][image]["Matrix"]["Axis"][0]["Mask"], VQT_GET_BLOCK);
    int visible = 0;
    for (int i = 0; i < 40 * 40; ++i)
        visible += (static_cast<const uint8_t*>(bytes.data())[i / 8] >> (i % 8)) & 1;
    EXPECT_EQ(visible, inside);
}

TEST_F(MapperMaps, ClsScoreImagesAreTheAmplitudeImages) {
    const int32_t image = TwoBandImage();
    OneLayer(230, 270, 0);
    AddBandModel(image, 250, 20);
    AddBandModel(image, 450, 25);
    PointProbe(5, 7);
    Pass();
    const auto a = Score(image, 0), b = Score(image, 1);
    ASSERT_EQ(a.size(), static_cast<size_t>(kNx * kNy));
    ASSERT_EQ(b.size(), a.size());
    double worstA = 0, worstB = 0;
    for (int r = 0; r < kNx * kNy; ++r) {
        worstA = std::max(worstA, std::fabs(double(a[r]) - AmplitudeA(r)));
        worstB = std::max(worstB, std::fabs(double(b[r]) - AmplitudeB(r)));
    }
    EXPECT_LT(worstA, 0.4);
    EXPECT_LT(worstB, 0.4);
    const CVQVar score0 = Data()["Datas"][Data()["Depends"][image]["Score"][0].Get(0)];
    EXPECT_EQ(std::string(score0["Type"].GetString().c_str()), "Score");
    EXPECT_EQ(Floats(score0["Matrix"]["Axis"][1]["Values"]).size(), static_cast<size_t>(kNx));
    // The probe's concentrations are those of its spectrum.
    const CVQVar probe = Probe(image);
    EXPECT_NEAR(probe["Conc"][0].Get(0.0), AmplitudeA(7 * kNx + 5), 0.4);
    EXPECT_NEAR(probe["Conc"][1].Get(0.0), AmplitudeB(7 * kNx + 5), 0.4);
    // Each score pixel agrees with an independent non-negative solve of its spectrum.
    const auto spectra = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
    Eigen::MatrixXd m(kS, 2);
    for (int i = 0; i < kS; ++i) {
        m(i, 0) = static_cast<float>(MappingGauss(100 + i, 250, 20));
        m(i, 1) = static_cast<float>(MappingGauss(100 + i, 450, 25));
    }
    for (int r = 0; r < kNx * kNy; r += 197) {
        Eigen::VectorXd y(kS);
        for (int i = 0; i < kS; ++i) y[i] = spectra[static_cast<size_t>(r) * kS + i];
        const Eigen::VectorXd c = ReferenceNnls(m, y);
        EXPECT_NEAR(a[r], c[0], 1e-5 * std::max(1.0, c[0])) << r;
        EXPECT_NEAR(b[r], c[1], 1e-5 * std::max(1.0, c[1])) << r;
    }
    // Once the score list is counted, nothing changed means no new fit.
    Pass();
    const int32_t stamp = score0["Matrix"]["Axis"][0]["Values"].GetStamp();
    Pass();
    EXPECT_EQ(score0["Matrix"]["Axis"][0]["Values"].GetStamp(), stamp);
    // A negative band amount is not allowed: a model absent from a pixel scores 0.
    Params()["ModelMode"] = 0x8;  // with the error map
    Pass();
    EXPECT_EQ(Data()["Depends"][image]["Score"].GetSize(), 3);
    for (float e : Score(image, 2)) EXPECT_LT(e, 0.05f);
}

TEST_F(MapperMaps, AnUnreadableMapAxisGivesNoPositionRatherThanAStatusNumber) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    PointProbe(3, 4);
    // Axis 2 holds integers instead of floats: no position can be looked up.
    const CVQVar x = Data()["Datas"][image]["Matrix"]["Axis"][2];
    {
        BlockAccess ints(x["Values"], VQT_NEW_BLOCK, VQ_INT, 10);
        for (int i = 0; i < 10; ++i) static_cast<int32_t*>(ints.data())[i] = i;
    }
    Pass();
    const CVQVar entry = Probe(image)["Tables"]["Custom"]["X"];
    EXPECT_TRUE(entry["Name"].Exists());
    EXPECT_FALSE(entry["Value"].Exists());
    EXPECT_NEAR(Probe(image)["Tables"]["Custom"]["Y"]["Value"].Get(0.0), 4.0, 1e-9);
}

TEST_F(MapperMaps, CorrectionWaitsForTheDocumentsLockOfTheBackgroundPass) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    PointProbe(2, 2);
    Pass();
    {
        // The probe's spectrum edited, so that the write is seen.
        BlockAccess probe(Probe(image)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        std::fill(probe.floats(), probe.floats() + probe.count(), 9.0f);
    }
    root.RootCall(VQR_DATA_LOCK, gui, 0, 0, nullptr, nullptr, nullptr, nullptr);
    std::atomic<int> done{0};
    std::thread correction([&] {
        mapper.Correct(0, 0, gui);
        done = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(done.load(), 0);  // held off while the lock is taken
    root.RootCall(VQR_DATA_LOCK, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    correction.join();
    EXPECT_EQ(done.load(), 1);
    // Once the lock was given back, the edited spectrum went into the map.
    const auto values = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
    for (int i = 0; i < kS; ++i) EXPECT_EQ(values[(2 * 10 + 2) * kS + i], 9.0f) << i;
}

// A correction whose pass throws gives the documents lock back: another
// thread takes it at once, where it would wait for ever.
TEST_F(MapperMaps, ACorrectionThatThrowsGivesTheDocumentsLockBack) {
    TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    root.Calls().Register(VQR_BUSY_TIMER, VQCallLock::Unlocked, {});  // the pass's first call throws
    ASSERT_TRUE(root.Calls().Register(VQR_BUSY_TIMER, VQCallLock::Unlocked,
                                      [](VQGeneralCall&, int32_t&) -> bool {
                                          throw std::runtime_error("the pass failed");
                                      }));
    EXPECT_THROW(mapper.Correct(0, 0, gui), std::runtime_error);
    std::promise<void> taken;
    std::thread other([&] {
        root.RootCall(VQR_DATA_LOCK, gui, 0, 0, nullptr, nullptr, nullptr, nullptr);
        root.RootCall(VQR_DATA_LOCK, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
        taken.set_value();
    });
    const bool free = taken.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(free);
    // Left held, it is this thread's: given back so the other can finish.
    if (!free) root.RootCall(VQR_DATA_LOCK, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    other.join();
}

// Correcting a spectrum and hiding spectra are operations on record: a refusal
// changes nothing, and undo brings the overwritten spectrum back.
TEST_F(MapperMaps, CorrectionAndHidingAreRefusableAndUndone) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    PointProbe(2, 2);
    Pass();
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const size_t at = (2 * 10 + 2) * kS;
    const auto before = Floats(values);
    std::vector<std::string> events;
    int32_t answer = 0;
    RecordOperations(&events, &answer);
    auto edited = [&](float value) {
        BlockAccess probe(Probe(image)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        std::fill(probe.floats(), probe.floats() + probe.count(), value);
    };
    auto spectrum = [&] {
        const auto now = Floats(values);
        return std::vector<float>(now.begin() + at, now.begin() + at + kS);
    };
    const std::vector<float> original(before.begin() + at, before.begin() + at + kS);

    answer = -1;  // refused: nothing changes
    edited(7.0f);
    mapper.Correct(0, 0, gui);
    EXPECT_EQ(spectrum(), original);
    EXPECT_EQ(mapper.HideSpectra(0, gui), E_FAIL);
    EXPECT_FALSE(Data()["Datas"][image]["Matrix"]["Axis"][0]["Mask"].Exists());

    answer = 0;
    events.clear();
    edited(7.0f);
    mapper.Correct(0, 0, gui);
    EXPECT_EQ(spectrum(), std::vector<float>(kS, 7.0f));
    EXPECT_NE(std::find(events.begin(), events.end(), "Cursor:Correct spectrum"), events.end());
    root.DataOperation(VQD_UNDO, image, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(spectrum(), original);

    // Hiding is on record and undone too.
    events.clear();
    mapper.Oper(VQI_MAPPER_MASK, 0, gui);
    EXPECT_NE(std::find(events.begin(), events.end(), "Hide cursor spectra"), events.end());
    const CVQVar mask = Data()["Datas"][image]["Matrix"]["Axis"][0]["Mask"];
    EXPECT_TRUE(mask.Exists());
    root.DataOperation(VQD_UNDO, image, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(mask.Exists());
    StopRecordingOperations();
}

// Correcting the spectra of a triangle on a map larger than one page of the
// tree: the spectra inside become the edited probe, every other spectrum of
// the triangle's rectangle stays as it was, and undo brings the inside back.
TEST_F(MapperMaps, CorrectingARegionOfALargeMapChangesOnlyTheSpectraInside) {
    constexpr int kSide = 40;
    const int32_t image = TwoBandImage(kSide, kSide);
    OneLayer(230, 270, 0);
    const CVQVar probe = Data()["Cursors"]["Probe"];
    probe["ActIndex"] = 15;
    const CVQVar corners = probe["Values"][15]["Points"];
    const VQPoint triangle[3] = {{10, 10}, {30, 10}, {10, 30}};
    for (int i = 0; i < 3; ++i) corners[i].SetPoint(triangle[i]);
    Pass();
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const auto before = Floats(values);
    ASSERT_GT(before.size(), 65536u);
    {
        BlockAccess edited(Probe(image)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_TRUE(edited.isFloats());
        std::fill(edited.floats(), edited.floats() + edited.count(), 7.0f);
    }
    std::vector<std::string> events;
    const int32_t answer = 0;
    RecordOperations(&events, &answer);
    mapper.Correct(0, 0, gui);
    const auto after = Floats(values);
    ASSERT_EQ(after.size(), before.size());
    int inside = 0, outside = 0;
    for (int r = 0; r < kSide * kSide; ++r) {
        const int x = r % kSide, y = r / kSide;
        const bool inBox = x >= 10 && x <= 30 && y >= 10 && y <= 30;
        const bool corrected = after[static_cast<size_t>(r) * kS] == 7.0f;
        for (int i = 0; i < kS; ++i) {
            const size_t at = static_cast<size_t>(r) * kS + i;
            ASSERT_EQ(after[at], corrected ? 7.0f : before[at]) << r << " " << i;
        }
        if (corrected) {
            ASSERT_TRUE(inBox) << r;
            ++inside;
        } else if (inBox) {
            ++outside;
        }
    }
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 150);  // the half of the rectangle beyond the triangle's long side
    root.DataOperation(VQD_UNDO, image, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Floats(values), before);
    StopRecordingOperations();
}

TEST_F(MapperMaps, AMovingBandIsPutBackInsideAndNeverJumpsPastTheRange) {
    const int32_t image = TwoBandImage(10, 10);
    const CVQVar band = Data()["Cursors"]["Map"]["Values"][0]["Spectr"];
    band[0] = 590.0;  // beyond the axis end (611) once the width is added
    band[1] = 640.0;
    CVQMotionState state;
    int32_t direction = 1;
    double factor = 1.0;
    const CVQVar data = Data()["Datas"][image];
    // The first step moves nothing but puts the band back inside, turning it.
    ASSERT_TRUE(mapper.Motion().MoveAlongAxis(state, data, 1, direction, band[0], band[1], 5000, 0,
                                              &factor, gui));
    EXPECT_EQ(direction, -1);
    EXPECT_NEAR(band[1].Get(0.0), 611.0, 1e-3);
    EXPECT_NEAR(band[1].Get(0.0) - band[0].Get(0.0), 50.0, 1e-3);
    // Every reflection draws a share of the speed in [0, 1): one second at
    // "MoveSpeed" 1 never moves the band by more than the axis range.
    for (int i = 0; i < 200; ++i) {
        band[0] = 700.0, band[1] = 750.0;
        const double before = band[0].Get(0.0);
        mapper.Motion().MoveAlongAxis(state, data, 1, direction, band[0], band[1], 2000, 1000,
                                      &factor, gui);
        EXPECT_GE(factor, 0.0);
        EXPECT_LT(factor, 1.0);
        EXPECT_LE(std::fabs(band[0].Get(0.0) - (611.0 - 50.0)), 511.0 + 1e-3) << before;
    }
    // A flat map (axes X and Y, no depth) has no planes to move through.
    OneLayer(230, 270, 0);
    Pass();
    const CVQVar map = Data()["Datas"][Data()["Children"][image]["Maps"][0].Get(0)];
    ASSERT_TRUE(map.Exists());
    int32_t d = 1;
    const CVQVar depth = Data()["Areas"]["Map"]["Depth"];
    EXPECT_FALSE(
        mapper.Motion().MoveAlongAxis(state, map, -1, d, depth, depth, 2000, 1000, &factor, gui));
}

// The planes of a map are the product of its depth axes: two planes move
// the plane, and depth axes whose product passes the 32-bit range still
// count as many planes (held at the range's end), never as a wrapped count.
TEST_F(MapperMaps, ThePlaneMotionCountsThePlanesOfEveryDepthAxis) {
    struct Case {
        int32_t axis3, axis4;
        bool moves;
    };
    for (const Case& c : {Case{2, 1, true}, Case{1, 1, false}, Case{50000, 50000, true}}) {
        SCOPED_TRACE(testing::Message() << c.axis3 << " x " << c.axis4);
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        const int32_t lengths[] = {1, 2, 2, c.axis3, c.axis4};
        for (int32_t axis = 0; axis < 5; ++axis) {
            BlockAccess values(data["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                               lengths[axis]);
            for (int32_t i = 0; i < lengths[axis]; ++i) values.floats()[i] = static_cast<float>(i);
        }
        const CVQVar depth = Data()["Areas"]["Map"]["Depth"];
        depth = 0.0;
        CVQMotionState state;
        int32_t direction = 1;
        double factor = 1.0;
        EXPECT_EQ(mapper.Motion().MoveAlongAxis(state, data, -1, direction, depth, depth, 2000,
                                                1000, &factor, gui),
                  c.moves);
        if (c.moves) {
            EXPECT_GT(depth.Get(0.0), 0.0);
        }
    }
}

// One step of "MoveType": the probe (4) is put back inside the X and Y
// ranges at once and a refresh is asked; 0 and values outside the list
// ("No" .. "Map plane") move nothing and ask for nothing.
TEST_F(MapperMaps, OneMotionStepMovesOnlyTheItemTheMoveTypeNames) {
    TwoBandImage(10, 10);
    int32_t refreshes = 0;
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 == 4) ++refreshes;
        r = 0;
        return true;
    });
    // A map of two planes shown in the "Map" area.
    int32_t planes = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &planes, 0, nullptr, nullptr, nullptr);
    const int32_t lengths[] = {1, 2, 2, 2, 1};
    for (int32_t axis = 0; axis < 5; ++axis) {
        BlockAccess values(Data()["Datas"][planes]["Matrix"]["Axis"][axis]["Values"],
                           VQT_NEW_BLOCK, VQ_FLOAT, lengths[axis]);
        for (int32_t i = 0; i < lengths[axis]; ++i) values.floats()[i] = static_cast<float>(i);
    }
    Data()["Areas"]["Map"]["Datas"][0]["ID"] = planes;
    Data()["Areas"]["Map"]["ActData"] = 0;
    const CVQVar depth = Data()["Areas"]["Map"]["Depth"];
    for (const int32_t type : {0, -1, -7, 4, 5}) {
        SCOPED_TRACE(type);
        PointProbe(-5.0, 50.0);
        depth = 3.0;
        refreshes = 0;
        Params()["MoveType"] = type;
        mapper.Motion().MoveItem(gui);
        const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
        if (type == 4) {
            EXPECT_EQ(refreshes, 1);
            EXPECT_NEAR(probe["X"][0].Get(0.0), 0.0, 1e-9);
            EXPECT_NEAR(probe["Y"][0].Get(0.0), 9.0, 1e-9);
        } else if (type == 5) {
            EXPECT_EQ(refreshes, 1);
            // Back inside the two planes; how far it then steps follows the
            // time since the last step, so only the range is certain.
            EXPECT_LE(depth.Get(0.0), 1.0);
            EXPECT_GE(depth.Get(0.0), 0.0);
        } else {
            EXPECT_EQ(refreshes, 0);
            EXPECT_EQ(probe["X"][0].Get(0.0), -5.0);
            EXPECT_EQ(probe["Y"][0].Get(0.0), 50.0);
            EXPECT_EQ(depth.Get(0.0), 3.0);
        }
    }
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, {});
}

// Without an active spectral image ("SpIm" 0) a motion step moves nothing:
// 0 names no data, not the first data in the list.
TEST_F(MapperMaps, AMotionStepWithoutAnActiveImageMovesNothing) {
    TwoBandImage(10, 10);
    Data()["ActDataType"]["SpIm"] = 0;
    PointProbe(-5.0, 50.0);
    Params()["MoveType"] = 4;
    mapper.Motion().MoveItem(gui);
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    EXPECT_EQ(probe["X"][0].Get(0.0), -5.0);
    EXPECT_EQ(probe["Y"][0].Get(0.0), 50.0);
}

// A motion step takes the data and the area it names by their IDs: a cursor
// record of a data whose ID is missing, an area entry without an ID and no
// active area name nothing, never the first data or area of the list.
TEST_F(MapperMaps, AMotionStepTakesNoDataOrAreaByItsPlaceInTheList) {
    // First in the lists: a map of two planes and an area showing it.
    int32_t planes = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &planes, 0, nullptr, nullptr, nullptr);
    const int32_t lengths[] = {1, 2, 2, 2, 1};
    for (int32_t axis = 0; axis < 5; ++axis) {
        BlockAccess values(Data()["Datas"][planes]["Matrix"]["Axis"][axis]["Values"],
                           VQT_NEW_BLOCK, VQ_FLOAT, lengths[axis]);
        for (int32_t i = 0; i < lengths[axis]; ++i) values.floats()[i] = static_cast<float>(i);
    }
    const CVQVar first = Data()["Areas"]["First"];
    first["Style"] = 1;
    first["Depth"] = 3.0;
    first["Datas"][0]["ID"] = planes;
    first["ActData"] = 0;
    TwoBandImage(10, 10);
    ASSERT_EQ(Data()["Datas"][0].GetID(), planes);
    ASSERT_EQ(Data()["Areas"][0].GetID(), first.GetID());
    int32_t refreshes = 0;
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 == 4) ++refreshes;
        r = 0;
        return true;
    });
    struct TickRelease {
        ~TickRelease() { kestrola::os::resetTickCountForTests(); }
    } release;
    kestrola::os::holdTickCountForTests(5000);

    // The data's own cursors with no "DataID": the band of the first data stays.
    const CVQVar band = Data()["Datas"][planes]["Cursor"]["Map"]["Values"][0]["Spectr"];
    band[0] = 40.0;
    band[1] = 60.0;
    Params()["Mode"] = 0x10000000;
    Params()["MoveType"] = 1;
    mapper.Motion().MoveItem(gui);
    EXPECT_EQ(band[0].Get(0.0), 40.0);
    EXPECT_EQ(band[1].Get(0.0), 60.0);

    // The plane with no active area and a "Map" entry without an ID: nothing moves.
    const CVQVar map = Data()["Areas"]["Map"];
    map["Depth"] = 3.0;
    map["Datas"][0]["Name"] = "no ID";
    map["ActData"] = 0;
    Params()["Mode"] = 0;
    Params()["MoveType"] = 5;
    refreshes = 0;
    mapper.Motion().MoveItem(gui);
    EXPECT_EQ(first["Depth"].Get(0.0), 3.0);
    EXPECT_EQ(map["Depth"].Get(0.0), 3.0);
    EXPECT_EQ(refreshes, 0);

    // With the entry's ID the "Map" plane is put back inside its two planes;
    // the first area, not the active one, keeps its own.
    map["Datas"][0]["ID"] = planes;
    mapper.Motion().MoveItem(gui);
    EXPECT_EQ(first["Depth"].Get(0.0), 3.0);
    EXPECT_EQ(map["Depth"].Get(0.0), 1.0);
    EXPECT_EQ(refreshes, 1);
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, {});
}

// The step of a band inside the axis (100 .. 611): elapsed ms x factor x range
// / max(1, "MoveSpeed") / 1000, nothing on the first step, and the elapsed
// time taken across a wrap of the tick counter.
TEST_F(MapperMaps, AMovingBandStepsByTheElapsedTimeAndSpeed) {
    const int32_t image = TwoBandImage(10, 10);
    const CVQVar band = Data()["Cursors"]["Map"]["Values"][0]["Spectr"];
    struct Case {
        uint32_t now, last;
        double speed, step;
    };
    const double range = 511.0;
    const Case cases[] = {{5000, 0, 1, 0.0},
                          {2000, 1000, 0, 1000 * 0.1 * range / 1000},
                          {2000, 1000, 1, 1000 * 0.1 * range / 1000},
                          {2000, 1000, 10, 1000 * 0.1 * range / 10 / 1000},
                          {400, 0xFFFFFE70u, 1, 800 * 0.1 * range / 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " " << c.last << " " << c.speed);
        band[0] = 200.0, band[1] = 210.0;
        Params()["MoveSpeed"] = c.speed;
        CVQMotionState state;
        int32_t direction = 1;
        double factor = 0.1;
        ASSERT_TRUE(mapper.Motion().MoveAlongAxis(state, Data()["Datas"][image], 1, direction,
                                                  band[0], band[1], c.now, c.last, &factor, gui));
        EXPECT_EQ(direction, 1);
        EXPECT_DOUBLE_EQ(factor, 0.1);
        EXPECT_NEAR(band[0].Get(0.0), 200.0 + c.step, 1e-9);
        EXPECT_NEAR(band[1].Get(0.0), 210.0 + c.step, 1e-9);
    }
}

// "MoveType" 1 to 3 move the band of the red, green or blue map cursor, of
// the shared cursors or, with "Mode" bit 0x10000000, of the cursors kept
// with the data "Cursors"/"Map"/"DataID" names; no other band moves. A band
// below the axis (100 .. 611) is put back at its start with its width.
TEST_F(MapperMaps, AMapCursorStepMovesOnlyTheBandTheMoveTypeNames) {
    const int32_t image = TwoBandImage(10, 10);
    Data()["Cursors"]["Map"]["DataID"] = image;
    const CVQVar records[] = {Data()["Cursors"]["Map"]["Values"],
                              Data()["Datas"][image]["Cursor"]["Map"]["Values"]};
    struct TickRelease {
        ~TickRelease() { kestrola::os::resetTickCountForTests(); }
    } release;
    kestrola::os::holdTickCountForTests(5000);  // no time passes: only the reflection moves
    for (const int32_t own : {0, 1})
        for (const int32_t type : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "own " << own << " type " << type);
            for (const CVQVar& values : records)
                for (int32_t k = 0; k < 3; ++k) {
                    values[k]["Spectr"][0] = 40.0;
                    values[k]["Spectr"][1] = 60.0;
                }
            Params()["Mode"] = own ? 0x10000000 : 0;
            Params()["MoveType"] = type;
            mapper.Motion().MoveItem(gui);
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t k = 0; k < 3; ++k) {
                    const bool moved = r == own && k == type - 1;
                    const CVQVar band = records[r][k]["Spectr"];
                    EXPECT_NEAR(band[0].Get(0.0), moved ? 100.0 : 40.0, 1e-3) << r << " " << k;
                    EXPECT_NEAR(band[1].Get(0.0), moved ? 120.0 : 60.0, 1e-3) << r << " " << k;
                }
        }
}

// The plane motion steps by the program's tick count: the first step of a
// start records the tick and moves nothing, each later one moves by the
// milliseconds since the step before (across a wrap of the counter), and
// "MoveType" 0 makes the next start a first step again.
TEST_F(MapperMaps, ThePlaneMotionStepsByTheTicksSinceTheStepBefore) {
    TwoBandImage(10, 10);
    int32_t refreshes = 0;
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 == 4) ++refreshes;
        r = 0;
        return true;
    });
    // Three planes (0 .. 2) shown in the "Map" area.
    int32_t planes = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &planes, 0, nullptr, nullptr, nullptr);
    const int32_t lengths[] = {1, 2, 2, 3, 1};
    for (int32_t axis = 0; axis < 5; ++axis) {
        BlockAccess values(Data()["Datas"][planes]["Matrix"]["Axis"][axis]["Values"],
                           VQT_NEW_BLOCK, VQ_FLOAT, lengths[axis]);
        for (int32_t i = 0; i < lengths[axis]; ++i) values.floats()[i] = static_cast<float>(i);
    }
    Data()["Areas"]["Map"]["Datas"][0]["ID"] = planes;
    Data()["Areas"]["Map"]["ActData"] = 0;
    const CVQVar depth = Data()["Areas"]["Map"]["Depth"];
    depth = 0.25;
    Params()["MoveSpeed"] = 4.0;  // 2 planes of range in 4 s: 0.5 a second
    struct Step {
        int32_t type;
        uint32_t tick;
        double depth;
    };
    const Step steps[] = {{5, 1000, 0.25},
                          {5, 2000, 0.75},
                          {5, 2600, 1.05},
                          {0, 2700, 1.05},
                          {5, 0xFFFFFE0Cu, 1.05},  // started again just before the wrap
                          {5, 500, 1.55}};
    struct TickRelease {
        ~TickRelease() { kestrola::os::resetTickCountForTests(); }
    } release;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.type << " at " << step.tick);
        Params()["MoveType"] = step.type;
        refreshes = 0;
        kestrola::os::holdTickCountForTests(step.tick);
        mapper.Motion().MoveItem(gui);
        EXPECT_NEAR(depth.Get(0.0), step.depth, 1e-9);
        EXPECT_EQ(refreshes, step.type == 0 ? 0 : 1);
    }
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, {});
}

// The root's first call registers the seven hooks in their order, each with
// sub key 0, the one mapper object and the module's own key as owner; the
// later "Modify" answers 0 even with no spectral image to write into.
TEST_F(MapperMaps, TheFirstCallRegistersTheSevenHooksInOrder) {
    struct Registration {
        std::string name;
        int32_t subKey, kind, owner;
        void* object;
        bool hasProc;
    };
    std::vector<Registration> seen;
    const int32_t key = static_cast<int32_t>(GetHash("VQMapping"));
    const auto registerHook = [this](VQGeneralCall& c, int32_t& r) {
        r = root.Host().RegisterHook(static_cast<const char*>(c.p1),
                                     VQPointerAsProc<VQHookProc>(c.p2), c.p3, c.i1, c.i2,
                                     static_cast<const int32_t*>(c.p4));
        return true;
    };
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    ASSERT_TRUE(root.Calls().Register(
        VQR_REGISTER_HOOK, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
            const int32_t owner = c.p4 ? *static_cast<const int32_t*>(c.p4) : 0;
            if (owner == key)
                seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2, owner, c.p3,
                                c.p2 != nullptr});
            return registerHook(c, r);
        }));
    CVQParList none;
    const int32_t modify = root.CallModule("VQMapping", "Modify", &none, gui, 0);
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, registerHook);
    EXPECT_EQ(modify, 0);

    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Paint", VQH_PAINT},         {"RightMapi", VQH_BUILDER}, {"RightTreat", VQH_BUILDER},
        {"DispTag", VQH_BUILDER},     {"MainTabMaps", VQH_BUILDER},
        {"AreaMenu", VQH_BUILDER},    {"Background", VQH_CALL}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].name);
        EXPECT_EQ(std::pair(seen[i].name, seen[i].kind), expected[i]);
        EXPECT_EQ(seen[i].subKey, 0);
        EXPECT_EQ(seen[i].object, seen[0].object) << "one mapper object";
        EXPECT_NE(seen[i].object, nullptr);
        EXPECT_TRUE(seen[i].hasProc);
    }
}

TEST_F(MapperMaps, TheEntryPointRegistersTheBackgroundPass) {
    const int32_t image = TwoBandImage(20, 20);
    OneLayer(430, 470, 0);
    CVQParList none;
    root.CallModule("VQMapping", "Nothing", &none, gui, 0);  // loads the module
    VQCallHooks(&root, "Background", 0, 0, gui);
    VQCallHooks(&root, "Background", 0, 0, gui);
    const auto values = LayerMap(image);
    ASSERT_EQ(values.size(), 400u);
    for (int r = 0; r < 400; ++r) EXPECT_NEAR(values[r], AmplitudeB(r), 1.5);
}

}  // namespace

namespace {

// The pass keeps off the data while the areas' lock is held (an acquisition
// or a range operation changing it), and while a module's busy deadline
// that an earlier pass saw has not come.
TEST_F(MapperMaps, ThePassWaitsForTheAreaLockAndTheBusyDeadline) {
    const int32_t image = TwoBandImage(10, 10);
    OneLayer(230, 270, 0);
    std::atomic<int32_t> held{1};
    root.Calls().Register(VQR_AREA_LOCK, VQCallLock::Unlocked, nullptr);  // in place of the view's
    root.Calls().Register(VQR_AREA_LOCK, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        r = (c.i1 & 2) ? held.load() : 0;
        return true;
    });
    const CVQVar maps = Data()["Children"][image]["Maps"];
    Pass();
    EXPECT_EQ(maps[0].Get(0), 0);
    EXPECT_FALSE(Data()["Children"][image]["Spectr"].Exists());
    held = 0;
    Pass();
    ASSERT_NE(maps[0].Get(0), 0);

    // A deadline 100 s away: the pass that first sees it runs, the next waits.
    root.RootCall(VQR_BUSY_TIMER, gui, 1, 100000, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(root.RootCall(VQR_BUSY_TIMER, gui, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    maps.Remove(1);
    Pass();
    ASSERT_NE(maps[0].Get(0), 0);
    maps.Remove(1);
    Pass();
    EXPECT_EQ(maps[0].Get(0), 0);
    root.Runner().m_BusyDeadline = 0;
    Pass();
    EXPECT_NE(maps[0].Get(0), 0);
}

}  // namespace

namespace {

// A map shaped after a spectral image of axes 1 (spectral), 2 (X), 3 (Y)
// takes X and Y as its axes 1 and 2, loses a third axis it had, carries the
// image's tables with the first history entry only, and is shaped again
// only when the image's matrix or the number of axes taken changes.
TEST_F(MapperMaps, DerivedDataTakeTheirSourcesAxesTablesAndParent) {
    const int32_t image = NewImage(4, 3, 8, [](int r, int i) { return float(r + i); }, false);
    const CVQVar source = Data()["Datas"][image];
    source["Matrix"]["Axis"][0]["Unit"] = "cts";
    source["Matrix"]["Axis"][0]["Label"] = "Counts";
    source["Tables"]["History"][0]["Name"] = "Acquired";
    source["Tables"]["History"][1]["Name"] = "Smoothed";
    source["Angle"] = 30.0;
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar map = Data()["Datas"][id];
    map["Matrix"]["Axis"][3]["Type"] = "Z";
    const CVQVar record = map["MapParam"];
    record["Intensity"] = 5;
    int32_t points = 0;
    EXPECT_EQ(mapper.SetupDerived(source, source["Matrix"], map, record, 2, 16, &points, false), 0);
    EXPECT_EQ(points, 12);
    EXPECT_EQ(Floats(map["Matrix"]["Axis"][1]["Values"]).size(), 4u);
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][1]["Type"].GetString().c_str()), "X");
    EXPECT_EQ(Floats(map["Matrix"]["Axis"][2]["Values"]).size(), 3u);
    EXPECT_FALSE(map["Matrix"]["Axis"][3].Exists());
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][0]["Label"].GetString().c_str()), "Counts");
    EXPECT_FALSE(map["Matrix"]["Axis"][0]["Unit"].Exists());  // not kept unless asked
    EXPECT_EQ(map["Tables"]["History"].GetSize(), 1);
    EXPECT_EQ(map["Parent"].Get(0), image);
    EXPECT_EQ(map["ParentType"].Get(0), 2);
    EXPECT_EQ(map["Angle"].Get(0.0), 30.0);
    EXPECT_EQ(record["Intensity"].Get(-1), 0);
    // Unchanged source: nothing is shaped again, even over edited axes.
    map["Matrix"]["Axis"][1]["Type"] = "edited";
    record["Intensity"] = 5;
    mapper.SetupDerived(source, source["Matrix"], map, record, 2, 16, &points, false);
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][1]["Type"].GetString().c_str()), "edited");
    EXPECT_EQ(record["Intensity"].Get(-1), 5);
    // A cursor spectrum: the spectral axis alone, with the unit kept.
    int32_t spectrumId = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &spectrumId, 0, nullptr, nullptr, nullptr);
    const CVQVar spectrum = Data()["Datas"][spectrumId];
    mapper.SetupDerived(source, source["Matrix"], spectrum, spectrum["Rec"], 1, 2, &points, true);
    EXPECT_EQ(points, 8);
    EXPECT_TRUE(spectrum["Matrix"]["Axis"][1].Exists());
    EXPECT_FALSE(spectrum["Matrix"]["Axis"][2].Exists());
    EXPECT_EQ(std::string(spectrum["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), "cts");
    // A store of the value already there writes nothing.
    const CVQVar node = record["G"];
    EXPECT_EQ(CVQMapper::SetIfChanged(node, 7), 1);
    const int32_t stamp = node.GetStamp();
    EXPECT_EQ(CVQMapper::SetIfChanged(node, 7), 0);
    EXPECT_EQ(node.GetStamp(), stamp);
    // The generated history replaces the copied one.
    mapper.WriteGeneratedHistory(map, "From Map", gui);
    EXPECT_EQ(map["Tables"]["History"].GetSize(), 1);
    EXPECT_EQ(std::string(map["Tables"]["History"][0]["Name"].GetString().c_str()), "Generated");
    EXPECT_EQ(std::string(map["Tables"]["History"][0]["Params"].GetString().c_str()), "From Map");
    EXPECT_FALSE(map["Tables"]["History"][0]["User"].Exists());
    // With the user records on, the entry names the user; the map's backups go.
    const CVQVar user = (*gui->m_pConfigVars)["Common"]["Temp"]["User"];
    user["Name"] = "ana";
    user["Level"] = 3;
    Data()["BackUp"][id]["Step"] = 1;
    Data()["BackUp"][spectrumId]["Step"] = 1;
    root.Runner().m_AppFlags |= 0x1000000;
    mapper.WriteGeneratedHistory(map, "Peak Fitting", gui);
    root.Runner().m_AppFlags &= ~0x1000000u;
    const CVQVar entry = map["Tables"]["History"][0];
    EXPECT_EQ(std::string(entry["Params"].GetString().c_str()), "Peak Fitting");
    EXPECT_EQ(std::string(entry["User"].GetString().c_str()), "ana");
    EXPECT_EQ(entry["Level"].Get(0), 3);
    EXPECT_FALSE(Data()["BackUp"][id].Exists());
    EXPECT_TRUE(Data()["BackUp"][spectrumId].Exists());
    // A reset store puts -1 only over another value.
    EXPECT_EQ(CVQMapper::ResetIfChanged(node, 7), 0);
    EXPECT_EQ(node.Get(0), 7);
    EXPECT_EQ(CVQMapper::ResetIfChanged(node, 8), 1);
    EXPECT_EQ(node.Get(0), -1);
    // A re-shaping after the source changed takes its sub-type.
    source["SubType"] = "Depth";
    map["SubType"] = "Plane";
    source["Matrix"]["Axis"][0]["Label"] = "Counts 2";
    mapper.SetupDerived(source, source["Matrix"], map, record, 2, 16, &points, false);
    EXPECT_EQ(std::string(map["SubType"].GetString().c_str()), "Depth");
    EXPECT_EQ(std::string(map["Matrix"]["Axis"][1]["Type"].GetString().c_str()), "X");
}

// A damaged image whose map axes claim more points than a count holds gives
// the largest count (as the matrix size does), not a wrapped one.
TEST_F(MapperMaps, DerivedPointCountOfOversizedAxesStopsAtTheLargestCount) {
    int32_t image = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &image, 0, nullptr, nullptr, nullptr);
    const CVQVar source = Data()["Datas"][image];
    for (int32_t axis : {1, 2, 3}) {
        BlockAccess values(source["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                           axis == 1 ? 4 : 70000);
        std::fill(values.floats(), values.floats() + values.count(), 0.0f);
    }
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar map = Data()["Datas"][id];
    int32_t points = 0;
    mapper.SetupDerived(source, source["Matrix"], map, map["MapParam"], 2, 16, &points, false);
    EXPECT_EQ(points, std::numeric_limits<int32_t>::max());
}

// The derived intensity axis takes the source's describing children only:
// never its values, stamp, mask, real part or look-up table (a copied mask
// would hide lines of the map), and its type and unit only when asked.
TEST_F(MapperMaps, DerivedIntensityAxisTakesNoValuesMaskOrTablesOfItsSource) {
    const int32_t image = NewImage(3, 2, 4, [](int r, int i) { return float(r * 4 + i); }, false);
    const CVQVar source = Data()["Datas"][image];
    const CVQVar axis0 = source["Matrix"]["Axis"][0];
    axis0["Stamp"] = 7;
    axis0["Mask"] = 1;
    axis0["Real"] = 2;
    axis0["LookUp"] = 3;
    axis0["Type"] = "Intensity";
    axis0["Unit"] = "cts";
    axis0["Label"] = "Counts";
    const char* const never[] = {"Values", "Stamp", "Mask", "Real", "LookUp"};
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "type and unit kept" : "type and unit left");
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar map = Data()["Datas"][id];
        int32_t points = 0;
        mapper.SetupDerived(source, source["Matrix"], map, map["MapParam"], 2, 16, &points, keep);
        const CVQVar to = map["Matrix"]["Axis"][0];
        for (const char* name : never) EXPECT_FALSE(to[name].Exists()) << name;
        EXPECT_EQ(std::string(to["Label"].GetString().c_str()), "Counts");
        EXPECT_EQ(to["Type"].Exists() != 0, keep);
        EXPECT_EQ(to["Unit"].Exists() != 0, keep);
    }
}

// The number of axes taken is part of the change test: over an unchanged
// image, taking fewer axes shapes the data again and drops the axes left.
TEST_F(MapperMaps, DerivedDataAreShapedAgainWhenTheAxesTakenChange) {
    const int32_t image = NewImage(3, 2, 4, [](int r, int i) { return float(r + i); }, false);
    const CVQVar source = Data()["Datas"][image];
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar map = Data()["Datas"][id];
    const CVQVar record = map["MapParam"];
    int32_t points = 0;
    mapper.SetupDerived(source, source["Matrix"], map, record, 2, 16, &points, false);
    ASSERT_EQ(points, 6);
    ASSERT_TRUE(map["Matrix"]["Axis"][2].Exists());
    EXPECT_EQ(record["ParentDim"].Get(0), 14);
    record["Intensity"] = 5;
    mapper.SetupDerived(source, source["Matrix"], map, record, 2, 3, &points, false);
    EXPECT_EQ(points, 3) << "the X axis alone";
    EXPECT_EQ(record["ParentDim"].Get(0), 1);
    EXPECT_EQ(Floats(map["Matrix"]["Axis"][1]["Values"]).size(), 3u);
    EXPECT_FALSE(map["Matrix"]["Axis"][2].Exists());
    EXPECT_EQ(record["Intensity"].Get(-1), 0);
}

// The sub-type is an integer or a text key: a source's sub-type of any kind
// that differs from the derived data's is taken over, an equal one is left.
TEST_F(MapperMaps, DerivedDataTakeTheirSourcesSubTypeOfEveryKind) {
    const int32_t image = NewImage(3, 2, 4, [](int r, int i) { return float(r + i); }, false);
    const CVQVar source = Data()["Datas"][image];
    enum class Kind { None, Int, Text, Wide };
    const auto put = [](const CVQVar& node, Kind kind, int32_t number, const char* text) {
        node.Remove(1);
        if (kind == Kind::Int) node = number;
        if (kind == Kind::Text) node = text;
        if (kind == Kind::Wide) node = kestrola::os::utf8ToUtf16(text).c_str();
    };
    const struct {
        Kind source;
        int32_t sourceNumber;
        Kind derived;
        int32_t derivedNumber;
        const char* text;
        bool taken;
    } cases[] = {
        {Kind::Int, 5, Kind::None, 0, "", true},
        {Kind::Int, 5, Kind::Int, 3, "", true},
        {Kind::Text, 0, Kind::Int, 3, "Depth", true},
        {Kind::Wide, 0, Kind::None, 0, "Depth", true},
        {Kind::Text, 0, Kind::Text, 0, "Depth", false},
        {Kind::Int, 5, Kind::Int, 5, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.source) << "/" << c.sourceNumber << " over "
                                        << int(c.derived) << "/" << c.derivedNumber);
        put(source["SubType"], c.source, c.sourceNumber, c.text);
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar map = Data()["Datas"][id];
        put(map["SubType"], c.derived, c.derivedNumber, c.text);
        const int32_t before = map["SubType"].Exists() ? map["SubType"].GetStamp() : 0;
        int32_t points = 0;
        mapper.SetupDerived(source, source["Matrix"], map, map["MapParam"], 2, 16, &points, false);
        EXPECT_EQ(map["SubType"].Get(0), source["SubType"].Get(0));
        if (c.taken)
            EXPECT_EQ(map["SubType"].GetKind(), source["SubType"].GetKind());
        else
            EXPECT_EQ(map["SubType"].GetStamp(), before) << "left as it was";
    }
}

}  // namespace

namespace {

// The overlay choice keeps the overlay of one area only; the common overlay
// copies the map video's overlay bit to the video; the CLS switch flips; other
// codes change nothing. Every code answers 0. An unknown request is refused.
TEST_F(MapperMaps, OperatorCodesOfTheMappingCommands) {
    const CVQVar areas = Data()["Areas"];
    const char* const names[3] = {"Map", "Score", "Band"};
    const auto impositions = [&] {
        std::vector<int32_t> out;
        for (const char* name : names) out.push_back(areas[name]["Imposition"].Get(0));
        return out;
    };
    struct Clear {
        int32_t p2;
        std::vector<int32_t> want;
    };
    for (const Clear& c : {Clear{1, {0x2, 0x23, 0x2}}, Clear{0, {0x23, 0x2, 0x2}},
                           Clear{5, {0x2, 0x2, 0x2}}, Clear{-1, {0x2, 0x2, 0x2}}}) {
        for (const char* name : names) areas[name]["Imposition"] = 0x23;
        EXPECT_EQ(mapper.Oper(VQI_OVERLAY_CLEAR, c.p2, gui), 0);
        EXPECT_EQ(impositions(), c.want) << c.p2;
    }
    struct Common {
        int32_t mapVideo, video, want;
    };
    for (const Common& c : {Common{0x10000000, 0x5, 0x10000005}, Common{0, 0x10000005, 0x5},
                            Common{0x10000000, 0x10000001, 0x10000001}, Common{0, 0x1, 0x1}}) {
        areas["MapVideo"]["Style"] = c.mapVideo;
        areas["Video"]["Style"] = c.video;
        EXPECT_EQ(mapper.Oper(VQI_OVERLAY_COMMON, 0, gui), 0);
        EXPECT_EQ(areas["Video"]["Style"].Get(0), c.want);
    }
    Params()["ModelMode"] = 0x8;
    EXPECT_EQ(mapper.Oper(VQI_MODEL_SHOW_CLS, 0, gui), 0);
    EXPECT_EQ(Params()["ModelMode"].Get(0), 0x2000008);
    EXPECT_EQ(mapper.Oper(VQI_MODEL_SHOW_CLS, 0, gui), 0);
    EXPECT_EQ(Params()["ModelMode"].Get(0), 0x8);
    for (const int32_t code : {3, 4, 5, 6, 8, -1}) {
        for (const char* name : names) areas[name]["Imposition"] = 0x23;
        EXPECT_EQ(mapper.Oper(code, 0, gui), 0) << code;
        EXPECT_EQ(impositions(), (std::vector<int32_t>{0x23, 0x23, 0x23})) << code;
        EXPECT_EQ(Params()["ModelMode"].Get(0), 0x8) << code;
    }
    CVQParList none;
    EXPECT_EQ(root.CallModule("VQMapping", "Unknown", &none, gui, 0), E_NOTIMPL);
}

}  // namespace

// A correction keeps the spectra it overwrites beside the data's backup, line
// by line with their map indexes, up to 1000 of them; a larger one keeps none,
// also where an undone correction had kept its lines, so that its undo takes
// the data's backup as it is and writes back no older spectra.
TEST_F(MapperMaps, ACorrectionKeepsTheSpectraItOverwritesUpToAThousand) {
    const int32_t image = TwoBandImage(40, 40);
    OneLayer(230, 270, 0);
    const CVQVar probe = Data()["Cursors"]["Probe"];
    probe["ActIndex"] = 1;
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    std::vector<std::string> events;
    const int32_t answer = 0;
    RecordOperations(&events, &answer);
    auto correct = [&](double x1, double y1, double x2, double y2) {
        const CVQVar rect = probe["Values"][1];
        rect["X"][0] = x1, rect["Y"][0] = y1, rect["X"][1] = x2, rect["Y"][1] = y2;
        Pass();
        {
            BlockAccess edited(Probe(image)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
            ASSERT_TRUE(edited.isFloats());
            std::fill(edited.floats(), edited.floats() + edited.count(), 7.0f);
        }
        mapper.Correct(0, 0, gui);
    };
    auto kept = [&] {
        const CVQVar backups = Data()["BackUp"][image];
        return backups["CursorSp"][backups["Index"].Get(0) - 1];
    };
    auto undo = [&] {
        root.DataOperation(VQD_UNDO, image, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    };
    const auto before = Floats(values);
    const struct {
        double x1, y1, x2, y2;
        int32_t lines;
        std::vector<int32_t> first;  // map indexes of the first lines kept
    } cases[] = {
        {2, 3, 2, 3, 1, {3 * 40 + 2}},
        {2, 3, 3, 4, 4, {3 * 40 + 2, 3 * 40 + 3, 4 * 40 + 2, 4 * 40 + 3}},
        {0, 0, 39, 24, 1000, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        correct(c.x1, c.y1, c.x2, c.y2);
        const CVQVar entry = kept();
        ASSERT_EQ(entry["CountSp"].Get(0), c.lines);
        BlockAccess lines(entry["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_TRUE(lines.isFloats());
        ASSERT_EQ(lines.count(), c.lines * kS);
        for (size_t k = 0; k < c.first.size(); ++k) {
            const int32_t row = c.lines == 1 ? entry["IndexSp"].Get(-1)
                                             : entry["IndexSp"][static_cast<int32_t>(k)].Get(-1);
            EXPECT_EQ(row, c.first[k]) << k;
            const auto at = before.begin() + static_cast<ptrdiff_t>(row) * kS;
            EXPECT_EQ(std::vector<float>(lines.floats() + k * kS, lines.floats() + (k + 1) * kS),
                      std::vector<float>(at, at + kS))
                << k;
        }
        undo();
        EXPECT_EQ(Floats(values), before);
    }
    // Spectrum 0 changes outside any operation (a map still being written),
    // then a correction of 39 x 26 = 1014 spectra is made and undone.
    {
        BlockAccess now(values, VQT_GET_BLOCK);
        ASSERT_TRUE(now.isFloats());
        std::fill(now.floats(), now.floats() + kS, 5.0f);
    }
    correct(0, 0, 38, 25);
    EXPECT_FALSE(kept().Exists());
    undo();
    const auto after = Floats(values);
    EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + kS), std::vector<float>(kS, 5.0f));
    StopRecordingOperations();
}
