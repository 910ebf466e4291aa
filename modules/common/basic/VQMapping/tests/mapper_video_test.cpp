// The video areas zoomed to the map's extent and back.

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"

namespace {

class MapperVideo : public MappingFixture {
protected:
    MapperVideo() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }
    CVQVar Area() const { return Data()["Areas"]["ZoomVideo"]; }
    CVQMapper mapper;
};

TEST_F(MapperVideo, TheZoomFollowsTheOptionAndTheMapsAxes) {
    const int32_t image = NewImage(5, 4, 8, [](int r, int i) { return float(r + i); });
    const CVQVar map = Data()["Datas"][image];
    Area()["Style"] = 0x1;
    Params()["ZoomG"] = 1;
    // Only the video mode zooms.
    mapper.ZoomVideoToMap(map, 1, "ZoomVideo", image, gui);
    EXPECT_EQ(Area()["Style"].Get(0), 0x1);
    mapper.ZoomVideoToMap(map, 3, "ZoomVideo", image, gui);
    EXPECT_NE(Area()["Style"].Get(0) & static_cast<int32_t>(0x80000000u), 0);
    EXPECT_EQ(Area()["Axis"]["Mode"].Get(0) & 0x6, 0x6);
    EXPECT_EQ(Area()["Limits"][1][0].Get(-1.0), 0.0);
    EXPECT_EQ(Area()["Limits"][1][1].Get(-1.0), 4.0);
    EXPECT_EQ(Area()["ImLim"][3].Get(-1.0), 3.0);
    // Off: undone at the next pass; on again: zoomed again.
    Params()["ZoomG"] = 0;
    mapper.ZoomVideoToMap(map, 3, "ZoomVideo", image, gui);
    EXPECT_EQ(Area()["Style"].Get(0), 0x1);
    EXPECT_EQ(Area()["Axis"]["Mode"].Get(-1) & 0x7, 0);
    Params()["ZoomG"] = 1;
    mapper.ZoomVideoToMap(map, 3, "ZoomVideo", image, gui);
    EXPECT_NE(Area()["Style"].Get(0) & static_cast<int32_t>(0x80000000u), 0);
    // A map without a "Y" axis removes the zoom; a curve area is marked but keeps its limits.
    map["Matrix"]["Axis"][3]["Type"] = "Z";
    mapper.ZoomVideoToMap(map, 3, "ZoomVideo", image, gui);
    EXPECT_EQ(Area()["Style"].Get(0) & static_cast<int32_t>(0x80000000u), 0);
    map["Matrix"]["Axis"][3]["Type"] = "Y";
    Area()["Style"] = 0x200001;
    Area()["Limits"].Remove(1);
    mapper.ZoomVideoToMap(map, 3, "ZoomVideo", image, gui);
    EXPECT_NE(Area()["Style"].Get(0) & static_cast<int32_t>(0x80000000u), 0);
    EXPECT_FALSE(Area()["Limits"].Exists());
}

// A map that is gone or has no ID above 0 removes the zoom; each video area
// keeps its own memory of the stamps, so the map video zooms to a map the
// zoom video has already zoomed to.
TEST_F(MapperVideo, AMissingMapUnzoomsAndEachAreaZoomsOnItsOwn) {
    const int32_t image = NewImage(5, 4, 8, [](int r, int i) { return float(r + i); });
    const CVQVar map = Data()["Datas"][image];
    const CVQVar mapVideo = Data()["Areas"]["MapVideo"];
    Params()["ZoomG"] = 1;
    for (const CVQVar& area : {Area(), mapVideo}) {
        area["Style"] = 0x2;
        area["Axis"]["Mode"] = 0x18;
    }
    mapper.ZoomVideoToMap(map, 3, "ZoomVideo", image, gui);
    mapper.ZoomVideoToMap(map, 3, "MapVideo", image, gui);
    for (const CVQVar& area : {Area(), mapVideo}) {
        EXPECT_EQ(area["Style"].Get(0), static_cast<int32_t>(0x80000002u));
        EXPECT_EQ(area["Axis"]["Mode"].Get(0), 0x1E);
        EXPECT_EQ(area["ImLim"][1].Get(-1.0), 4.0);
    }
    const struct {
        const char* what;
        bool exists;
        int32_t id;
    } gone[] = {{"ID 0", true, 0}, {"no map", false, image}};
    for (const auto& c : gone) {
        SCOPED_TRACE(c.what);
        Area()["Style"] = static_cast<int32_t>(0x80000002u);
        Area()["Axis"]["Mode"] = 0x1E;
        const CVQVar target = c.exists ? map : Data()["Datas"][image + 999];
        mapper.ZoomVideoToMap(target, 3, "ZoomVideo", c.id, gui);
        EXPECT_EQ(Area()["Style"].Get(0), 0x2);
        EXPECT_EQ(Area()["Axis"]["Mode"].Get(0), 0x18);
    }
}

}  // namespace
