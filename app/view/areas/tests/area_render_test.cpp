// One area painted off-screen by a pass, through plain layers that draw a
// frame, a title, axis labels and the curve of a spectrum, written as a
// picture under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cmath>

#include "app/view/drawer/draw_scopes.h"
#include "app/view/tests/view_test_support.h"

namespace {

using viewtest::ViewTest;
namespace ui = kestrola::ui;

TEST_F(ViewTest, SimpleAreaIsRenderedOffScreen) {
    std::vector<float> x, y;
    for (int i = 0; i < 400; ++i) {
        const double shift = 100 + i * 3.0;
        x.push_back(static_cast<float>(shift));
        y.push_back(static_cast<float>(200 * std::exp(-std::pow((shift - 700) / 40, 2)) +
                                       60 * std::exp(-std::pow((shift - 1000) / 90, 2)) + 10));
    }
    const int32_t id = NewSpectrum(x, y);
    Doc(id)["Color"] = 0xC04000;
    CVQVar area = NewArea("Render", {id});
    area["BackPar"][0]["AxesBack"] = 0xF4F0EC;
    area["BackPar"][0]["BackColor"] = 0xFFFFFF;
    area["Datas"][0]["Pen"]["Width"] = 2;
    area["Axis"]["Style"] = 0x30307F7;  // title, axes, numbers and labels: margins for them
    Data()["Info"]["OutLook"]["FontDataName"] = "DejaVu Sans";
    Data()["Info"]["OutLook"]["FontDataSize"] = 9;
    const HWND window = Show(area, 480, 300);

    AddLayer("PaintFull", [](CVQVar*, CVQDrawer* d, CVQStatus*) {
        const RECT& p = d->m_rcPlot;
        d->DrawBox(p.left, p.top, p.right, p.bottom, VQDB_OUTLINE | VQDB_PIXELS);
        for (double v = 200; v <= 1300; v += 200) {
            const int32_t px = d->ValueToPixel(v, 0);
            d->DrawBox(px, p.bottom, px, p.bottom + 4, VQDB_LINE | VQDB_PIXELS);
            char text[16];
            std::snprintf(text, sizeof text, "%g", v);
            d->DrawLabel(px, p.bottom + 5, text, VQDL_CENTRE, nullptr, 0.0, nullptr);
        }
        d->DrawLabel(p.left + 4, p.top + 4, "Raman shift (cm-\xB9) of a test spectrum", VQDL_UNIT,
                     nullptr, 0.0, nullptr);
        d->DrawLabel(p.left - 18, (p.top + p.bottom) / 2, "Intensity", VQDL_VERTICAL | VQDL_MIDDLE,
                     nullptr, 0.0, nullptr);
    });
    AddLayer("Paint", [](CVQVar* data, CVQDrawer* d, CVQStatus*) {
        CVQVar axis = (*data)["Matrix"]["Axis"][1]["Values"];
        CVQVar values = (*data)["Matrix"]["Axis"][0]["Values"];
        BlockAccess xs(axis, VQT_GET_BLOCK), ys(values, VQT_GET_BLOCK);
        if (!xs.isFloats() || !ys.isFloats()) return;
        d->DrawCurve(reinterpret_cast<POINT*>(xs.floats()), ys.floats(), xs.count(), 1.0, 0);
    });

    ASSERT_EQ(Pass(), 1);
    const auto picture = static_cast<HBITMAP>(static_cast<int32_t>(area["Temp"]["Bitmap"]));
    ASSERT_NE(picture, 0u);
    const std::string path = PicturePath("area_render.png");
    ASSERT_TRUE(ui::SaveBitmapFile(picture, path));

    // The curve's colour is there, the peak near the top, the baseline near the bottom.
    const HDC dc = ui::CreateCompatibleDC(0);
    const HGDIOBJ old = ui::SelectObject(dc, picture);
    int32_t curve = 0, highest = 300;
    for (int32_t py = 0; py < 300; ++py)
        for (int32_t px = 0; px < 480; ++px)
            if (ui::GetPixel(dc, px, py) == 0xC04000u) {
                ++curve;
                highest = std::min(highest, py);
            }
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    EXPECT_GT(curve, 300);
    EXPECT_LT(highest, 60);
    (void)window;
}

}  // namespace
