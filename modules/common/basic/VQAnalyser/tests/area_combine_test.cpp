// "Combine data" of the active graph area: maps joined over the union of
// their axes, overlapping tiles cross-faded by how central a position lies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "panel_commands.h"
#include "sdk/vq_general_call.h"

namespace {

constexpr const char* kCombine = "&CVQBeter::Oper,GetParam_(VQI_MATH_COMBINE),GetParam_()";

std::vector<float> Ramp(int n, float from) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(from + static_cast<float>(i));
    return v;
}

class AreaCombineTest : public PanelTest {
protected:
    // A 10 x 10 map over x from ... from + 9 and y 0 ... 9, every value level.
    int32_t Tile(float from, float level) {
        const int32_t id = NewData(Ramp(5, 100), std::vector<float>(5, 0.0f), 100);
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], std::vector<float>(500, level));
        SetAxis(id, 2, Ramp(10, from));
        SetAxis(id, 3, Ramp(10, 0));
        DataNode(id)["Type"] = "Map";
        return id;
    }
    int32_t NewestID() const {
        const CVQVar datas = (*gui->m_pCurrVars)["Datas"];
        return datas[datas.GetSize() - 1].GetID();
    }
};

TEST_F(AreaCombineTest, OverlappingMapsCrossFadeByTheirCentralWeight) {
    const int32_t a = Tile(0, 1), b = Tile(5, 3);
    DataNode(a)["Title"] = u"tile_1";
    DataNode(b)["Title"] = u"tile_2";
    DataNode(a)["Tables"]["Acq"]["Range"]["Value"] = u"100-104";
    DataNode(b)["Tables"]["Acq"]["Range"]["Value"] = 5.0;
    {
        BlockAccess mask(DataNode(a)["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 13);
        std::fill_n(static_cast<uint8_t*>(mask.data()), 13, uint8_t(0xFF));
    }
    const int32_t single = NewData(Ramp(5, 100), std::vector<float>(5, 50.0f));
    ShowInArea({a, b, single});  // the spectrum has fewer axes and is left out
    const int32_t count = DataCount();
    ASSERT_EQ(Press(kCombine), 0);
    ASSERT_EQ(DataCount(), count + 1);
    const int32_t id = NewestID();
    EXPECT_EQ(WideText(DataNode(id)["Title"]), u"tile");
    EXPECT_EQ(WideText(DataNode(id)["Tables"]["Acq"]["Range"]["Value"]), u"100-104 & 5");
    EXPECT_FALSE(DataNode(id)["Matrix"]["Axis"][0]["Mask"].Exists());
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][2]["Values"]), Ramp(15, 0));
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][3]["Values"]), Ramp(10, 0));
    const auto got = Values(id);
    ASSERT_EQ(got.size(), 15u * 10u * 5u);
    auto weight = [](double z, double from) {
        return std::max(0.05, 1 - std::abs(z - (from + 4.5)) / 4.5);
    };
    for (int yi = 0; yi < 10; ++yi)
        for (int xi = 0; xi < 15; ++xi) {
            const double wa = xi <= 9 ? weight(xi, 0) : 0, wb = xi >= 5 ? weight(xi, 5) : 0;
            const double want = (1 * wa + 3 * wb) / (wa + wb);
            for (int i = 0; i < 5; ++i)
                ASSERT_NEAR(got[(yi * 15 + xi) * 5 + i], want, 1e-5) << xi << " " << yi;
        }
    // At x 7 both weigh 1 - 2.5 / 4.5.
    EXPECT_NEAR(got[7 * 5], 2.0, 1e-6);

    // One data object alone: the section's controls are disabled.
    ShowInArea({a});
    BuildPanel();
    const int32_t key = static_cast<int32_t>(GetHash(kCombine)) + ModuleKey();
    ASSERT_NE(recorder.BoundTo(key), nullptr);
    EXPECT_TRUE(recorder.BoundTo(key)->flags & 0x100);
    ShowInArea({a, b});
    BuildPanel();
    ASSERT_NE(recorder.BoundTo(key), nullptr);
    EXPECT_FALSE(recorder.BoundTo(key)->flags & 0x100);
}

// A tile whose values hold fewer rows than its map axes name (a damaged
// file): the positions whose nearest row it lacks take nothing from it, the
// other tile still fills its own, and nothing is read past the values.
TEST_F(AreaCombineTest, ATileMissingRowsGivesNothingAtThem) {
    const int32_t a = Tile(0, 1), b = Tile(5, 3);
    SetFloats(DataNode(b)["Matrix"]["Axis"][0]["Values"], std::vector<float>(150, 3.0f));
    ShowInArea({a, b});
    ASSERT_EQ(Press(kCombine), 0);
    const auto got = Values(NewestID());
    ASSERT_EQ(got.size(), 15u * 10u * 5u);
    auto weight = [](double z, double from) {
        return std::max(0.05, 1 - std::abs(z - (from + 4.5)) / 4.5);
    };
    for (int yi = 0; yi < 10; ++yi)
        for (int xi = 0; xi < 15; ++xi) {
            const bool inA = xi <= 9, inB = xi >= 5 && yi * 10 + (xi - 5) < 30;
            const double wa = inA ? weight(xi, 0) : 0, wb = inB ? weight(xi, 5) : 0;
            const double want = wa + wb > 0 ? (1 * wa + 3 * wb) / (wa + wb) : 0;
            ASSERT_NEAR(got[(yi * 15 + xi) * 5 + 2], want, 1e-5) << xi << " " << yi;
        }
}

// Maps whose axis unions give more values than a block holds: refused before
// anything is made, where the size once wrapped round the integers.
// Grey pictures combine into a grey picture: each cross-faded value rounded
// to its byte.
TEST_F(AreaCombineTest, GreyTilesCombineIntoAGreyPicture) {
    const int32_t a = Tile(0, 0), b = Tile(5, 0);
    for (const auto& [id, level] : {std::pair{a, 10}, std::pair{b, 30}}) {
        BlockAccess block(DataNode(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, 500);
        ASSERT_EQ(block.kind(), VQ_GRAY);
        std::fill_n(static_cast<uint8_t*>(block.data()), 500, static_cast<uint8_t>(level));
    }
    ShowInArea({a, b});
    ASSERT_EQ(Press(kCombine), 0);
    const CVQVar values = DataNode(NewestID())["Matrix"]["Axis"][0]["Values"];
    BlockAccess block(values, VQT_GET_BLOCK);
    ASSERT_EQ(block.kind(), VQ_GRAY);
    ASSERT_EQ(block.count(), 15 * 10 * 5);
    const auto* got = static_cast<const uint8_t*>(block.data());
    auto weight = [](double z, double from) {
        return std::max(0.05, 1 - std::abs(z - (from + 4.5)) / 4.5);
    };
    for (int xi = 0; xi < 15; ++xi) {
        const double wa = xi <= 9 ? weight(xi, 0) : 0, wb = xi >= 5 ? weight(xi, 5) : 0;
        const double want = std::round((10 * wa + 30 * wb) / (wa + wb));
        for (int yi = 0; yi < 10; ++yi)
            ASSERT_EQ(got[(yi * 15 + xi) * 5 + 2], want) << xi << " " << yi;
    }
}

TEST_F(AreaCombineTest, AUnionLargerThanABlockIsRefusedBeforeAnythingIsMade) {
    auto strip = [&](int32_t nx, int32_t ny, float from) {
        const int32_t id = NewData({100}, {1.0f}, nx * ny);
        SetAxis(id, 2, Ramp(nx, from));
        SetAxis(id, 3, Ramp(ny, from));
        DataNode(id)["Type"] = "Map";
        return id;
    };
    const int32_t a = strip(50000, 2, 0), b = strip(2, 60000, 0.5f);
    ShowInArea({a, b});
    const int32_t count = DataCount();
    EXPECT_EQ(Press(kCombine), 0);
    EXPECT_EQ(DataCount(), count);
}

TEST_F(AreaCombineTest, TwoSpectraStitchAsTheCombineServiceDoes) {
    std::vector<float> x1, y1, x2, y2;
    for (int i = 100; i <= 200; ++i) x1.push_back(float(i)), y1.push_back(10);
    for (int i = 180; i <= 300; ++i) x2.push_back(float(i)), y2.push_back(20);
    const int32_t a = NewData(x1, y1), b = NewData(x2, y2);
    ShowInArea({a, b});
    ASSERT_EQ(Press(kCombine), 0);
    const int32_t viaArea = NewestID();
    int32_t ids[] = {a, b};
    int32_t viaService = 0;
    ASSERT_EQ(Combine(ids, 2, &viaService, 0), 0);
    EXPECT_EQ(FloatsOf(DataNode(viaArea)["Matrix"]["Axis"][1]["Values"]),
              FloatsOf(DataNode(viaService)["Matrix"]["Axis"][1]["Values"]));
    const auto got = Values(viaArea), want = Values(viaService);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;

    // An empty area combines nothing.
    ShowInArea({});
    const int32_t count = DataCount();
    EXPECT_EQ(Press(kCombine), 0);
    EXPECT_EQ(DataCount(), count);
}

// The combination is announced to the operation observer for the new data
// and its end reported, whatever the observer answers to the announcement.
TEST_F(AreaCombineTest, TheCombinationIsAnnouncedAndItsEndReportedWhateverTheAnswer) {
    struct Observer {
        int32_t answer = 0;
        std::vector<std::pair<int32_t, std::string>> events;
        static int32_t Seen(void* object, int32_t event, int32_t value, void* answer, void* title,
                            void* detail, void* phase, CVQStatus*) {
            auto* self = static_cast<Observer*>(object);
            if (event != 32 || !title || !detail || !phase) return 0;
            if (std::string(static_cast<const char*>(title)) != "Treatment" ||
                std::string(static_cast<const char*>(detail)) != "Combine datas")
                return 0;
            self->events.emplace_back(value, static_cast<const char*>(phase));
            if (answer) *static_cast<int32_t*>(answer) = self->answer;
            return 0;
        }
    };
    const int32_t a = NewData({100, 101, 102}, {1, 1, 1}), b = NewData({102, 103}, {2, 2});
    ShowInArea({a, b});
    for (const int32_t answer : {0, -1}) {
        Observer observer;
        observer.answer = answer;
        VQRegisterEventObserver(module, &Observer::Seen, &observer, gui);
        ASSERT_EQ(Press(kCombine), 0);
        VQRegisterEventObserver(module, nullptr, nullptr, gui);
        const int32_t id = NewestID();
        using Event = std::pair<int32_t, std::string>;
        EXPECT_EQ(observer.events, (std::vector<Event>{{id, "Start"}, {id, "OK"}})) << answer;
    }
    // A source whose values cannot be read ends the combination after its
    // announcement: the end is told as not done, never as "OK".
    DataNode(b)["Matrix"]["Axis"][0]["Values"].Remove(1);
    Observer observer;
    VQRegisterEventObserver(module, &Observer::Seen, &observer, gui);
    ASSERT_EQ(Press(kCombine), 0);
    VQRegisterEventObserver(module, nullptr, nullptr, gui);
    const int32_t id = NewestID();
    using Event = std::pair<int32_t, std::string>;
    EXPECT_EQ(observer.events, (std::vector<Event>{{id, "Start"}, {id, "Stop"}}));
}

// Two spectra whose union axis (70,000 points) and values lie past the first
// page of the tree: every axis point and value reaches the new data.
TEST_F(AreaCombineTest, AResultLargerThanOnePageKeepsEveryValue) {
    const int32_t a = NewData(Ramp(40000, 0), std::vector<float>(40000, 7.0f));
    const int32_t b = NewData(Ramp(40000, 30000), std::vector<float>(40000, 7.0f));
    ShowInArea({a, b});
    ASSERT_EQ(Press(kCombine), 0);
    const int32_t id = NewestID();
    ASSERT_NE(id, b);
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]), Ramp(70000, 0));
    const auto got = Values(id);
    ASSERT_EQ(got.size(), 70000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], 7.0f, 1e-5) << i;
}

// The section as declared: its header, the check box bound to bit 0 of
// "CombMode" and the "Run" button, both disabled while the area holds fewer
// than two data objects; the check box writes its node only.
TEST_F(AreaCombineTest, TheSectionDeclaresItsCheckBoxAndButtonInOrder) {
    const int32_t a = Tile(0, 1), b = Tile(5, 3);
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two data" : "one data");
        ShowInArea(two ? std::vector<int32_t>{a, b} : std::vector<int32_t>{a});
        BuildPanel();
        const uint32_t d = two ? 0 : 0x100;
        const auto& w = recorder.widgets;
        size_t at = 0;
        while (at < w.size() && !(w[at].kind == VQW_KIND_SEPARATOR && w[at].text == "Combine data"))
            ++at;
        ASSERT_LT(at + 5, w.size());
        EXPECT_EQ(w[at].flags, 1u);
        bool named = false;
        for (const auto& property : recorder.properties)
            if (property.after == at + 1 && property.code == 21 &&
                static_cast<int32_t>(property.a) ==
                    static_cast<int32_t>(GetHash("CombMode")) + 10)
                named = true;
        EXPECT_TRUE(named) << "the grid's key follows the header";
        EXPECT_EQ(w[at + 1].kind, VQW_KIND_GRID);
        EXPECT_EQ(w[at + 1].a, 3);
        EXPECT_EQ(w[at + 1].layout, static_cast<int64_t>(ModuleKey()) + 460);
        EXPECT_EQ(w[at + 2].kind, VQW_KIND_OPEN_GROUP);
        const auto& check = w[at + 3];
        EXPECT_EQ(check.kind, VQW_KIND_CHECK);
        EXPECT_EQ(check.text, "Adjust overlapping intensities");
        EXPECT_EQ(check.flags, d | 1);
        EXPECT_EQ(check.a, 1);
        EXPECT_TRUE(check.bound);
        EXPECT_NE(check.object, nullptr);
        EXPECT_EQ(check.method, nullptr);
        EXPECT_EQ(check.key, ModuleKey());
        ASSERT_TRUE(check.hasNode);
        Params()["CombMode"] = 0;
        CVQVar node = check.node;
        node = 1;
        EXPECT_EQ(static_cast<int32_t>(Params()["CombMode"]), 1);
        const auto& run = w[at + 4];
        EXPECT_EQ(run.kind, VQW_KIND_IMAGE);
        EXPECT_EQ(run.image, "Run");
        EXPECT_EQ(run.tip, "Combine");
        EXPECT_EQ(run.flags, d | 0x2000830);
        EXPECT_EQ(run.key, static_cast<int32_t>(GetHash(kCombine)) + ModuleKey());
        EXPECT_EQ(run.p1, 7);
        EXPECT_EQ(run.p2, 0);
        EXPECT_EQ(run.object, check.object);
        EXPECT_EQ(w[at + 5].kind, VQW_KIND_CLOSE_GROUP);
    }
    // Another parameter of the command does nothing.
    const int32_t count = DataCount();
    const auto* bound = recorder.BoundTo(static_cast<int32_t>(GetHash(kCombine)) + ModuleKey());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->method(bound->object, 6, 0, gui), 0);
    EXPECT_EQ(DataCount(), count);
}

// A tile whose "Real" table stores only some of its lines (0 and 2 of four,
// as rows 0 and 1): each position takes the tile's own line, an absent one
// zeros.
TEST_F(AreaCombineTest, ASparseTileGivesEachPositionItsOwnLine) {
    const int32_t a = NewData(Ramp(3, 100), std::vector<float>(3, 0.0f), 2);
    SetFloats(DataNode(a)["Matrix"]["Axis"][0]["Values"], {1, 1, 1, 3, 3, 3});
    SetAxis(a, 2, Ramp(4, 0));
    DataNode(a)["Type"] = "Map";
    {
        BlockAccess real(DataNode(a)["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK, VQ_BYTES, 1);
        static_cast<uint8_t*>(real.data())[0] = 0x05;
    }
    ShowInArea({a});
    const int32_t count = DataCount();
    ASSERT_EQ(Press(kCombine), 0);
    ASSERT_EQ(DataCount(), count + 1);
    EXPECT_EQ(Values(NewestID()), (std::vector<float>{1, 1, 1, 0, 0, 0, 3, 3, 3, 0, 0, 0}));
}

}  // namespace
