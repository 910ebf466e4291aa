// Graph frames: the painter draws the area into the frame; with white space
// excluded an image is measured first and tells the page how much of the
// frame it fills.

#include "report_fixture.h"

namespace reporttest {
namespace {

class GraphTest : public ReportTest {
protected:
    // A 32 x 32 map shown as an image in the area "Map".
    void NewImageArea() {
        const int32_t id = kDataId + 1;
        const CVQVar d = Data()["Datas"][id];
        d = 0;
        d["Type"] = "Map";
        std::vector<float> values(32 * 32), axis(32);
        for (int32_t i = 0; i < 32 * 32; ++i) values[i] = static_cast<float>((i * 7) % 31);
        for (int32_t i = 0; i < 32; ++i) axis[i] = static_cast<float>(i);
        SetValues(d["Matrix"]["Axis"][0]["Values"], values);
        SetValues(d["Matrix"]["Axis"][1]["Values"], axis);
        SetValues(d["Matrix"]["Axis"][2]["Values"], axis);
        d["Matrix"]["Axis"][1]["Type"] = "X";
        d["Matrix"]["Axis"][2]["Type"] = "Y";
        const CVQVar area = Data()["Areas"]["Map"];
        area["Type"] = "Map";
        area["Style"] = 2;
        area["Datas"][id] = 0;
        area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
    }
    CVQVar NewFrame(int32_t type) {
        const CVQVar frame = Module()["Scratch"][0];
        frame["Type"] = type;
        return frame;
    }
};

TEST_F(GraphTest, ACurveAreaWithoutEqualScalesFillsItsFrame) {
    NewSpectrum();
    const CVQVar frame = NewFrame(VQI_FRAME_GRAPH);
    Picture picture(600, 300);
    double h = 0, v = 0;
    DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_GRAPH,
                     RECT{0, 0, 600, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
    EXPECT_EQ(static_cast<int32_t>(frame["DrawMode"]), 80);  // written when missing
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    // The painter drew the curve (dark pixels) into the frame.
    int32_t dark = 0;
    for (int32_t x = 0; x < 600; x += 3)
        for (int32_t y = 0; y < 300; y += 3) dark += (ui::GetPixel(picture.dc, x, y) & 0xFF) < 128;
    EXPECT_GT(dark, 10);
}

// The measuring pass runs for an image only when white space is excluded;
// its fill ratios reach the page drawing.
TEST_F(GraphTest, AnImageIsMeasuredOnlyWhenWhiteSpaceIsExcluded) {
    NewSpectrum();
    NewImageArea();
    const CVQVar frame = NewFrame(VQI_FRAME_MAP);
    double h = 0, v = 0;
    Picture picture(800, 300);
    DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_MAP,
                     RECT{0, 0, 800, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
    EXPECT_GT(h, 0.0);
    EXPECT_LE(h, 1.0);
    EXPECT_GT(v, 0.0);
    ui::SaveBitmapFile(picture.bitmap, (OutputFolder() / "image_frame.png").string());
    // Without the exclusion bit the ratios are left alone.
    frame["DrawMode"] = 16;
    h = v = 0;
    DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_MAP,
                     RECT{0, 0, 800, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
    EXPECT_EQ(h, 0.0);
}

// A frame with nothing to show leaves its rectangle as it was: a graph frame
// without an active area, a particle table without the particle module, a
// type beyond the known ones; the more-sheets byte stays as it was.
TEST_F(GraphTest, FramesWithNothingToShowLeaveTheirRectangleWhite) {
    NewSpectrum();
    Data()["ActArea"].Remove(1);
    const CVQVar frame = NewFrame(VQI_FRAME_GRAPH);
    for (const int32_t type :
         {int32_t{VQI_FRAME_GRAPH}, int32_t{VQI_FRAME_PARTICLER}, int32_t{20}, int32_t{-1}}) {
        Picture picture(200, 100);
        double h = 0, v = 0;
        uint8_t more = 7;
        DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, type,
                         RECT{0, 0, 200, 100}, 1, &h, &v, &more, -1, 0, 0, Ctx(), 1.0);
        EXPECT_EQ(more, 7) << type;
        int32_t marked = 0;
        for (int32_t x = 0; x < 200; x += 2)
            for (int32_t y = 0; y < 100; y += 2)
                marked += (ui::GetPixel(picture.dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_EQ(marked, 0) << type;
    }
    EXPECT_FALSE(Data()["ActArea"].Exists());
}

}  // namespace
}  // namespace reporttest
