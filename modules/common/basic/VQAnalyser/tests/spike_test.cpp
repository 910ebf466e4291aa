// Spike editing: the "Spike" request carried out by the background pass.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "analyser_fixture.h"
#include "panel_commands.h"

namespace {

class SpikeTest : public AnalyserTest {
protected:
    int32_t Spike(int32_t id, double x, double y, int32_t depth = 0) {
        CVQParList params("DataID", CVQPar(id), "x", CVQPar(x), "y", CVQPar(y), "Depth",
                          CVQPar(depth));
        return module->CallModule("VQAnalyser", "Spike", &params, gui, 0);
    }
    void BackgroundPass() {
        module->RootCall(VQR_CALL_HOOKS_SIMPLE, gui, 0, 0, const_cast<char*>("Background"), nullptr,
                         nullptr, nullptr);
    }
    // A map of 3 x 3 positions of `points` points holding `all`, on X 100-102
    // and Y 200-202, and the image drawn from it; {map, image}.
    std::pair<int32_t, int32_t> MapAndImage(const std::vector<float>& all, int points) {
        const int32_t map = NewData(Ramp(points), Ramp(points));
        SetFloats(DataNode(map)["Matrix"]["Axis"][0]["Values"], all);
        SetFloats(DataNode(map)["Matrix"]["Axis"][2]["Values"], Ramp(3, 100));
        SetFloats(DataNode(map)["Matrix"]["Axis"][3]["Values"], Ramp(3, 200));
        const int32_t image = NewData(Ramp(3, 100), Ramp(3));
        DataNode(image)["Parent"] = map;
        DataNode(image)["ParentType"] = 2;
        return {map, image};
    }
    static std::vector<float> Ramp(int n, float from = 0) {
        std::vector<float> v(static_cast<size_t>(n));
        std::iota(v.begin(), v.end(), from);
        return v;
    }
};

// The module's first call attaches it whatever its key: a fresh copy of the
// module, first called with the key of "Filter" and no list, answers 0 and
// registers its hooks; a "Spike" sent to it afterwards waits for the
// background pass, whose hook carries it out.
TEST_F(SpikeTest, TheFirstCallAttachesTheModuleEvenWithAServiceKey) {
    namespace fs = std::filesystem;
    const fs::path copy =
        fs::temp_directory_path() / ("kestrola-analyser-first-call-" + std::to_string(::getpid()) + ".so");
    fs::copy_file(fs::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQAnalyser.so", copy,
                  fs::copy_options::overwrite_existing);
    // Kept loaded: its hooks stay registered with this world.
    void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::error_code ignored;
    fs::remove(copy, ignored);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Entry = int32_t (*)(IVQRoot*, int32_t, CVQParList*, CVQStatus*);
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "VQEntryPoint"));
    ASSERT_NE(entry, nullptr);

    const std::vector<float> y = {0, 1, 100, 3, 4};
    const int32_t id = NewData(Ramp(5), y);
    EXPECT_EQ(entry(module, static_cast<int32_t>(GetHash("Filter")), nullptr, gui), 0);
    EXPECT_EQ(Values(id), y) << "the first call filters nothing";
    CVQParList spike("DataID", CVQPar(id), "x", CVQPar(2.0), "y", CVQPar(0.0), "Depth", CVQPar(0));
    EXPECT_EQ(entry(module, static_cast<int32_t>(GetHash("Spike")), &spike, gui), 0);
    EXPECT_EQ(Values(id), y) << "the request waits for the background pass";
    BackgroundPass();
    EXPECT_EQ(Values(id), (std::vector<float>{0, 1, 2, 3, 4}));
}

TEST_F(SpikeTest, PointBecomesMeanOfNeighboursAndOnlyTheLastClickCounts) {
    std::vector<float> y;
    for (int i = 0; i < 10; ++i) y.push_back(static_cast<float>(i * i));
    y[5] = 100;
    const int32_t id = NewData(Ramp(10), y);
    ASSERT_EQ(Spike(id, 5.0, 0), 0);
    ASSERT_EQ(Spike(id, 2.2, 0), 0);  // replaces the request still pending
    BackgroundPass();
    auto got = Values(id);
    EXPECT_EQ(got[5], 100.f);
    EXPECT_EQ(got[2], 5.f);

    ASSERT_EQ(Spike(id, 0.0, 0), 0);
    BackgroundPass();
    EXPECT_EQ(Values(id)[0], 1.f);  // the one neighbour
    ASSERT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 2);
    EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Name"].GetString().c_str(), "Edit:Spike");
    BackgroundPass();  // nothing pending: nothing happens
    EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 2);

    ASSERT_EQ(
        module->DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(Values(id)[0], 0.f);
}

TEST_F(SpikeTest, MapPositionTakesTheMeanOfTheNeighbouringSpectra) {
    // 3 x 3 positions of 4 points; spectrum k holds k + 10 * point.
    std::vector<float> all;
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < 4; ++i) all.push_back(static_cast<float>(k + 10 * i));
    const auto [map, image] = MapAndImage(all, 4);

    ASSERT_EQ(Spike(image, 101, 201), 0);  // the centre: 8 neighbours
    BackgroundPass();
    EXPECT_EQ(static_cast<int32_t>(DataNode(image)["Temp"]["BackParent"]), map);
    auto got = Values(map);
    const float centre = (0 + 1 + 2 + 3 + 5 + 6 + 7 + 8) / 8.0f;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[4 * 4 + i], centre + 10 * i) << i;

    ASSERT_EQ(Spike(image, 100, 200), 0);  // a corner: 3 neighbours
    BackgroundPass();
    got = Values(map);
    EXPECT_FLOAT_EQ(got[0], (1 + 3 + centre) / 3.0f);
    EXPECT_EQ(DataNode(map)["Tables"]["History"].GetSize(), 2);
    EXPECT_EQ(DataNode(image)["Tables"]["History"].GetSize(), 0);
}

// A line scan (3 spectra of 5 points) clicked at point 2 of spectrum 1: the
// history keeps the click; a spectrum the mask hides reads as zeros and still
// counts; a grey image is edited in its bytes.
TEST_F(SpikeTest, ALineScanPointTakesItsEightNeighboursAsTheDataShowsThem) {
    const std::vector<float> y = {0, 10, 20, 30, 40};
    struct Case {
        const char* what;
        int32_t kind;
        bool hideFirst;
        float want;
    };
    for (const Case& c : {Case{"floats", VQ_FLOAT, false, 21.0f},
                          Case{"first spectrum hidden", VQ_FLOAT, true, 108.0f / 8},
                          Case{"grey bytes", VQ_GRAY, false, 21.0f}}) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewData(Ramp(5), y, 3);
        SetFloats(DataNode(id)["Matrix"]["Axis"][2]["Values"], {0.0f, 1.0f, 2.0f});
        const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
        if (c.kind == VQ_GRAY) {
            BlockAccess block(values, VQT_NEW_BLOCK, VQ_GRAY, 15);
            ASSERT_TRUE(block.data());
            for (int r = 0; r < 3; ++r)
                for (int i = 0; i < 5; ++i)
                    static_cast<uint8_t*>(block.data())[r * 5 + i] =
                        static_cast<uint8_t>(r == 1 && i == 2 ? 200 : y[i] + r);
        } else {
            BlockAccess block(values, VQT_EDIT_BLOCK);
            ASSERT_TRUE(block.isFloats());
            block.floats()[5 + 2] = 500.0f;
        }
        if (c.hideFirst) {
            BlockAccess mask(DataNode(id)["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            ASSERT_TRUE(mask.data());
            *static_cast<uint8_t*>(mask.data()) = 0x6;
        }
        ASSERT_EQ(Spike(id, 2.0, 1.0), 0);
        BackgroundPass();
        ASSERT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 1);
        EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Params"].GetString().c_str(), "x=2,y=1");
        BlockAccess block(values, VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), c.kind);
        const float got =
            c.kind == VQ_GRAY ? static_cast<const uint8_t*>(block.data())[7] : block.floats()[7];
        EXPECT_EQ(got, c.want);
        // Only the clicked point changed.
        for (int k = 0; k < 15; ++k) {
            if (k == 7) continue;
            const float v = c.kind == VQ_GRAY ? static_cast<const uint8_t*>(block.data())[k]
                                              : block.floats()[k];
            EXPECT_EQ(v, y[k % 5] + k / 5) << k;
        }
    }
}

// A colour image of 5 x 3 pixels clicked on its centre: each colour plane
// takes the mean of its own eight neighbours; nothing else changes.
TEST_F(SpikeTest, AColourImageTakesTheMeanOfEachPlaneOnItsOwn) {
    constexpr int kWidth = 5, kHeight = 3;
    const auto byte = [](int c, int r, int i) { return static_cast<uint8_t>(10 * c + i + r); };
    const int32_t id = NewData(Ramp(kWidth), Ramp(kWidth), kHeight);
    SetFloats(DataNode(id)["Matrix"]["Axis"][2]["Values"], Ramp(kHeight));
    const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
    {
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_RGB, kWidth * kHeight);
        ASSERT_EQ(block.kind(), VQ_RGB);
        auto* pixels = static_cast<uint8_t*>(block.data());
        for (int r = 0; r < kHeight; ++r)
            for (int i = 0; i < kWidth; ++i)
                for (int c = 0; c < 3; ++c)
                    pixels[3 * (r * kWidth + i) + c] = r == 1 && i == 2 ? 200 : byte(c, r, i);
    }
    ASSERT_EQ(Spike(id, 2.0, 1.0), 0);
    BackgroundPass();
    BlockAccess block(values, VQT_GET_BLOCK);
    ASSERT_EQ(block.kind(), VQ_RGB);
    const auto* pixels = static_cast<const uint8_t*>(block.data());
    for (int r = 0; r < kHeight; ++r)
        for (int i = 0; i < kWidth; ++i)
            for (int c = 0; c < 3; ++c) {
                // The neighbours of plane c hold 10 c + i + r: their mean is 10 c + 3.
                const int want = r == 1 && i == 2 ? 10 * c + 3 : byte(c, r, i);
                EXPECT_EQ(pixels[3 * (r * kWidth + i) + c], want) << r << " " << i << " " << c;
            }
}

// A map of 3 layers of 3 x 3 positions: a click with depth 2 replaces the
// spectrum of layer 2 by the mean of its neighbours in that layer only.
TEST_F(SpikeTest, ADepthTakesTheNeighboursAndTheSpectrumFromItsLayer) {
    constexpr int kPoints = 2, kSide = 3, kLayers = 3;
    constexpr int kTarget = 2 * kSide * kSide + 1 * kSide + 1;
    std::vector<float> all;
    for (int k = 0; k < kSide * kSide * kLayers; ++k)
        for (int i = 0; i < kPoints; ++i)
            all.push_back(k == kTarget ? -50.0f : static_cast<float>(k + 100 * i));
    const int32_t map = NewData(Ramp(kPoints), Ramp(kPoints));
    SetFloats(DataNode(map)["Matrix"]["Axis"][0]["Values"], all);
    SetFloats(DataNode(map)["Matrix"]["Axis"][2]["Values"], Ramp(kSide, 100));
    SetFloats(DataNode(map)["Matrix"]["Axis"][3]["Values"], Ramp(kSide, 200));
    SetFloats(DataNode(map)["Matrix"]["Axis"][4]["Values"], Ramp(kLayers, 300));
    const int32_t image = NewData(Ramp(kSide, 100), Ramp(kSide));
    DataNode(image)["Parent"] = map;
    DataNode(image)["ParentType"] = 2;
    ASSERT_EQ(Spike(image, 101, 201, 2), 0);
    BackgroundPass();
    const auto got = Values(map);
    ASSERT_EQ(got.size(), all.size());
    for (size_t at = 0; at < got.size(); ++at) {
        const int k = static_cast<int>(at) / kPoints, i = static_cast<int>(at) % kPoints;
        // The eight neighbours' mean of k is k itself.
        EXPECT_FLOAT_EQ(got[at], k == kTarget ? static_cast<float>(kTarget + 100 * i) : all[at])
            << at;
    }
}

// A depth that names no layer of the map edits nothing: one past the last, a
// negative one, and one whose layer offset lies past 32 bits (477,218,589
// layers of 9 positions would wrap round to position 5).
TEST_F(SpikeTest, ADepthPastTheLayersOfTheMapEditsNothing) {
    std::vector<float> all;
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < 2; ++i) all.push_back(static_cast<float>(k * k + 100 * i));
    const auto [map, image] = MapAndImage(all, 2);
    for (const int32_t depth : {1, -1, 477218589}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(Spike(image, 100, 200, depth), 0);
        BackgroundPass();
        EXPECT_EQ(Values(map), all);
    }
}

// A click on the last row takes its neighbours from that row and the one
// above only: never the first row of the next colour plane, nor the first row
// of positions of the next layer of a 3-D map.
TEST_F(SpikeTest, ALastRowClickStaysInsideItsPlaneAndItsLayer) {
    constexpr int kWidth = 5, kHeight = 3;
    const int32_t id = NewData(Ramp(kWidth), Ramp(kWidth), kHeight);
    SetFloats(DataNode(id)["Matrix"]["Axis"][2]["Values"], Ramp(kHeight));
    const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
    const auto byte = [](int c, int r, int i) {
        return static_cast<uint8_t>(r == 2 && i == 2 ? 200 : 5 + 50 * c);
    };
    {
        BlockAccess block(values, VQT_NEW_BLOCK, VQ_RGB, kWidth * kHeight);
        auto* pixels = static_cast<uint8_t*>(block.data());
        ASSERT_TRUE(pixels);
        for (int r = 0; r < kHeight; ++r)
            for (int i = 0; i < kWidth; ++i)
                for (int c = 0; c < 3; ++c) pixels[3 * (r * kWidth + i) + c] = byte(c, r, i);
    }
    ASSERT_EQ(Spike(id, 2.0, 2.0), 0);
    BackgroundPass();
    {
        BlockAccess block(values, VQT_GET_BLOCK);
        const auto* pixels = static_cast<const uint8_t*>(block.data());
        ASSERT_TRUE(pixels);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pixels[3 * (2 * kWidth + 2) + c], 5 + 50 * c) << "plane " << c;
    }

    // Two layers of 3 x 3 positions; layer 0 holds 7 everywhere but the clicked
    // position of its last row, layer 1 holds 1000.
    constexpr int kPoints = 2, kSide = 3, kTarget = 2 * kSide + 1;
    std::vector<float> all;
    for (int k = 0; k < 2 * kSide * kSide; ++k)
        for (int i = 0; i < kPoints; ++i)
            all.push_back(k == kTarget ? -50.0f : k < kSide * kSide ? 7.0f : 1000.0f);
    const int32_t map = NewData(Ramp(kPoints), Ramp(kPoints));
    SetFloats(DataNode(map)["Matrix"]["Axis"][0]["Values"], all);
    SetFloats(DataNode(map)["Matrix"]["Axis"][2]["Values"], Ramp(kSide, 100));
    SetFloats(DataNode(map)["Matrix"]["Axis"][3]["Values"], Ramp(kSide, 200));
    SetFloats(DataNode(map)["Matrix"]["Axis"][4]["Values"], Ramp(2, 300));
    const int32_t image = NewData(Ramp(kSide, 100), Ramp(kSide));
    DataNode(image)["Parent"] = map;
    DataNode(image)["ParentType"] = 2;
    ASSERT_EQ(Spike(image, 101, 202), 0);
    BackgroundPass();
    const auto got = Values(map);
    ASSERT_EQ(got.size(), all.size());
    for (int i = 0; i < kPoints; ++i) EXPECT_FLOAT_EQ(got[kTarget * kPoints + i], 7.0f) << i;
}

// A damaged data object: the edit fails and changes nothing, the request is
// dropped all the same, and the background pass goes on as if nothing had
// happened.
TEST_F(SpikeTest, AnEditThatCannotBeMadeLeavesTheDataAndDropsTheRequest) {
    std::vector<float> y = {1, 2, 100, 4, 5};
    struct Case {
        const char* what;
        int32_t axis;  // the block removed
    };
    for (const Case& c : {Case{"no spectral axis", 1}, Case{"no intensities", 0}}) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewData(Ramp(5), y);
        DataNode(id)["Matrix"]["Axis"][c.axis]["Values"].Remove(1);
        ASSERT_EQ(Spike(id, 2.0, 0), 0);
        EXPECT_EQ(module->RootCall(VQR_CALL_HOOKS_SIMPLE, gui, 0, 0,
                                   const_cast<char*>("Background"), nullptr, nullptr, nullptr),
                  0);
        if (c.axis == 1) {
            EXPECT_EQ(Values(id), y);
        }
        // Restoring the values does not bring the dropped request back.
        SetFloats(DataNode(id)["Matrix"]["Axis"][c.axis]["Values"], c.axis == 1 ? Ramp(5) : y);
        BackgroundPass();
        EXPECT_EQ(Values(id), y);
    }
}

// A refused operation changes nothing and leaves no history entry; the edit
// is announced as "Treatment" "Edit:Spike" and ends "OK" when it is made.
TEST_F(SpikeTest, ARefusedEditChangesNothingAndAMadeOneIsAnnounced) {
    const std::vector<float> y = {1, 2, 100, 4, 5};
    OperationObserver observer;
    VQRegisterEventObserver(module, &OperationObserver::Seen, &observer, gui);
    observer.answer = -1;
    const int32_t refused = NewData(Ramp(5), y);
    ASSERT_EQ(Spike(refused, 2.0, 0), 0);
    BackgroundPass();
    EXPECT_EQ(Values(refused), y);
    EXPECT_EQ(DataNode(refused)["Tables"]["History"].GetSize(), 0);
    EXPECT_FALSE((*gui->m_pCurrVars)["BackUp"][refused]["Copy"].Exists());

    observer.answer = 0;
    observer.events.clear();
    const int32_t made = NewData(Ramp(5), y);
    ASSERT_EQ(Spike(made, 2.0, 0), 0);
    BackgroundPass();
    VQRegisterEventObserver(module, nullptr, nullptr, gui);
    EXPECT_EQ(Values(made), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_TRUE((*gui->m_pCurrVars)["BackUp"][made]["Copy"].Exists());
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Treatment:Edit:Spike:Start",
                                                         "Treatment:Edit:Spike:OK"}));
}

TEST_F(SpikeTest, PointsWithoutNeighboursKeepTheirValues) {
    // A map of one position: the clicked spectrum has no neighbour to take.
    const int32_t map = NewData(Ramp(4), Ramp(4, 50));
    SetFloats(DataNode(map)["Matrix"]["Axis"][2]["Values"], {100.0f});
    SetFloats(DataNode(map)["Matrix"]["Axis"][3]["Values"], {200.0f});
    const int32_t image = NewData({100.0f, 101.0f}, {1.0f, 1.0f});
    DataNode(image)["Parent"] = map;
    DataNode(image)["ParentType"] = 2;
    ASSERT_EQ(Spike(image, 100, 200), 0);
    BackgroundPass();
    EXPECT_EQ(Values(map), Ramp(4, 50));
}

// A map larger than one page of the tree (100 x 100 positions of 10 points):
// a position whose spectrum lies past the first 65,536 values is edited in
// place, its neighbours read from there too, and nothing else changes.
TEST_F(SpikeTest, APositionPastTheFirstPageOfALargeMapIsEdited) {
    constexpr int kSide = 100, kPoints = 10, kTarget = 90 * kSide + 50;
    std::vector<float> all;
    for (int k = 0; k < kSide * kSide; ++k)
        for (int i = 0; i < kPoints; ++i)
            all.push_back(k == kTarget ? -1.0f : static_cast<float>(k + 100000 * i));
    const int32_t map = NewData(Ramp(kPoints), Ramp(kPoints));
    SetFloats(DataNode(map)["Matrix"]["Axis"][0]["Values"], all);
    SetFloats(DataNode(map)["Matrix"]["Axis"][2]["Values"], Ramp(kSide, 1000));
    SetFloats(DataNode(map)["Matrix"]["Axis"][3]["Values"], Ramp(kSide, 2000));
    const int32_t image = NewData(Ramp(kSide, 1000), Ramp(kSide));
    DataNode(image)["Parent"] = map;
    DataNode(image)["ParentType"] = 2;

    ASSERT_EQ(Spike(image, 1050, 2090), 0);  // position 90 * 100 + 50 = 9050
    BackgroundPass();
    const auto got = Values(map);
    ASSERT_EQ(got.size(), all.size());
    for (size_t at = 0; at < got.size(); ++at) {
        const int k = static_cast<int>(at) / kPoints, i = static_cast<int>(at) % kPoints;
        // The eight neighbours' mean of k is k itself.
        ASSERT_FLOAT_EQ(got[at], k == kTarget ? static_cast<float>(kTarget + 100000 * i) : all[at])
            << at;
    }
}

}  // namespace
