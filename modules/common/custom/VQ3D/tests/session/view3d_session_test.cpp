// The staged program as a new user meets the 3-D view: a stack of images
// opened from its file, "Set as 3D volume source" picked from its area's
// menu, the volume on the "3D" tab, a drag turning it, and the 3-D sections
// among the display options. Screenshots go to the build folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/program/tests/document_session_support.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// A 24 x 24 x 12 stack of a colour gradient with a bright ball in it.
void PutStack(const CVQVar& data) {
    const int32_t n = 24, planes = 12;
    std::vector<float> values(static_cast<size_t>(n) * n * planes);
    for (int32_t z = 0; z < planes; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const double d = (x - 12.0) * (x - 12.0) + (y - 12.0) * (y - 12.0) + 4 * (z - 6.0) * (z - 6.0);
                values[(static_cast<size_t>(z) * n + y) * n + x] =
                    static_cast<float>(x + y + 4 * z + (d < 40 ? 80 : 0));
            }
    PutFloats(data["Matrix"]["Axis"][0]["Values"], values);
    std::vector<float> axis(n), depth(planes);
    for (int32_t i = 0; i < n; ++i) axis[i] = static_cast<float>(i);
    for (int32_t i = 0; i < planes; ++i) depth[i] = static_cast<float>(2 * i);
    PutFloats(data["Matrix"]["Axis"][1]["Values"], axis);
    PutFloats(data["Matrix"]["Axis"][2]["Values"], axis);
    PutFloats(data["Matrix"]["Axis"][3]["Values"], depth);
    data["Type"] = static_cast<int32_t>(GetHash("Gradient"));
    data["Matrix"]["Axis"][1]["Type"] = static_cast<int32_t>(GetHash("X"));
    data["Matrix"]["Axis"][2]["Type"] = static_cast<int32_t>(GetHash("Y"));
    data["Matrix"]["Axis"][3]["Type"] = static_cast<int32_t>(GetHash("Z"));
    data["Title"] = u"Stack";
}

// A 32 x 32 topography: a low hill in a dark plain.
void PutTopography(const CVQVar& data) {
    const int32_t n = 32;
    std::vector<float> values(static_cast<size_t>(n) * n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const double dx = x - 15.5, dy = y - 15.5;
            values[static_cast<size_t>(y) * n + x] = static_cast<float>(10.0 * std::exp(-(dx * dx + dy * dy) / 60.0));
        }
    PutFloats(data["Matrix"]["Axis"][0]["Values"], values);
    std::vector<float> axis(n);
    for (int32_t i = 0; i < n; ++i) axis[i] = static_cast<float>(i);
    PutFloats(data["Matrix"]["Axis"][1]["Values"], axis);
    PutFloats(data["Matrix"]["Axis"][2]["Values"], axis);
    data["Matrix"]["Axis"][1]["Type"] = static_cast<int32_t>(GetHash("X"));
    data["Matrix"]["Axis"][2]["Type"] = static_cast<int32_t>(GetHash("Y"));
    data["Title"] = u"Height";
}

class View3DSession : public DocumentSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-view3d", 640);
        // The view's redraw steps in the log a failure prints.
        environment.push_back("KESTROLA_LOG=debug");
    }
    size_t Colours(const ShownWindow& w) {
        const std::string rgb = Pixels(w);
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            colours.insert((static_cast<uint8_t>(rgb[i]) << 16) | (static_cast<uint8_t>(rgb[i + 1]) << 8) |
                           static_cast<uint8_t>(rgb[i + 2]));
        return colours.size();
    }
};

TEST_F(View3DSession, AStackPickedFromItsAreaMenuIsShownAndTurnedOnTheThreeDTab) {
    ASSERT_TRUE(StartSessionOnDocument("stack.k6gs", PutStack));
    Click(WaitForWindow(Both(Kind("tab"), TextHas("tack")), "of the stack's tab", 60));
    const ShownWindow area = DarkImageArea();
    Click(area, 3);
    const ShownWindow entry = WaitForWindow(TextIs("Set as 3D volume source"), "of the menu entry");
    Shot("view3d_menu");
    Click(entry);
    const auto view = [&] {
        return WaitForWindow([](const ShownWindow& w) { return w.kind == "VQ3DView" && w.width > 100; },
                             "of the 3-D window", 60);
    };
    ShownWindow shown = view();
    size_t colours = 0;
    EXPECT_TRUE(WaitFor([&] { return (colours = Colours(shown = view())) > 50; }, 60))
        << colours << " colours; log:\n" << Log("program.log");
    const fs::path first = Shot("view3d_volume");
    const std::string before = Pixels(shown);
    Drag(shown.CentreX(), shown.CentreY(), shown.CentreX() + 80, shown.CentreY() + 10);
    EXPECT_TRUE(WaitFor([&] { return Pixels(view()) != before; }, 30)) << "the drag turned nothing";
    Shot("view3d_turned");
    // The 3-D sections among the display options of the "Display" tab.
    Click(WaitForWindow(Tab("View"), "of the display tab", 30));
    WaitForWindow(TextHas("3D volume"), "of the 3-D panel", 60);
    Shot("view3d_panel");
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "view3d_windows.txt") << Probe("windows");
}

// A topography picked as the surface source: the "Colors" and "Correction"
// sections of the surface panel show every control they declare.
TEST_F(View3DSession, TheSurfacePanelShowsItsColourAndCorrectionControls) {
    ASSERT_TRUE(StartSessionOnDocument("height.k6gs", PutTopography));
    Click(WaitForWindow(Both(Kind("tab"), TextHas("eight")), "of the topography's tab", 60));
    const ShownWindow area = DarkImageArea();
    Click(area, 3);
    Click(WaitForWindow(TextIs("Set as 3D surface source"), "of the menu entry"));
    WaitForWindow([](const ShownWindow& w) { return w.kind == "VQ3DView" && w.width > 100; },
                  "of the 3-D window", 60);
    Click(WaitForWindow(Tab("View"), "of the display tab", 30));
    const ShownWindow top = Unfold("3D surface");
    const ShownWindow colours = Unfold("Colors", top.y);
    const ShownWindow correction = Unfold("Correction", top.y);
    Shot("view3d_surface_panel");
    const auto inside = [](const ShownWindow& frame) {
        return [frame](const ShownWindow& w) {
            return w.y >= frame.y && w.y + w.height <= frame.y + frame.height && w.x >= frame.x &&
                   w.x + w.width <= frame.x + frame.width;
        };
    };
    for (const char* text : {"Color data", "Set", "Clear", "Gradation"})
        EXPECT_TRUE(Find(Both(TextIs(text), inside(colours)))) << text << "\n" << Probe("windows");
    for (const char* tip : {"Set texture data", "Clear texture data"})
        EXPECT_TRUE(Find(Both(TipHas(tip), inside(colours)))) << tip;
    for (const char* text : {"Depth", "inv", "Tilt X", "Tilt Y", "<<", "<", ">", ">>", "Tilt correction", "Undo"})
        EXPECT_TRUE(Find(Both(TextIs(text), inside(correction)))) << text << "\n" << Probe("windows");
    for (const char* tip : {"Depth factor", "Inverse depth", "Auto Tilt correction", "Undo Auto Tilt"})
        EXPECT_TRUE(Find(Both(TipHas(tip), inside(correction)))) << tip;
    // "Set" is chosen while the picture's page shows, and brings the 3-D page forward.
    const WindowTest view3d = [](const ShownWindow& w) { return w.kind == "VQ3DView" && w.width > 100; };
    Click(WaitForWindow(Both(Kind("tab"), TextHas("eight")), "of the topography's tab"));
    EXPECT_TRUE(Gone(view3d)) << "the picture's page did not come forward";
    Click(WaitForWindow(Both(TextIs("Set"), inside(colours)), "of the \"Set\" button"));
    WaitForWindow(view3d, "of the 3-D window after \"Set\"", 30);
    Shot("view3d_surface_textured");
    // With a surface shown, the picture's area menu also offers it as the texture.
    Click(WaitForWindow(Both(Kind("tab"), TextHas("eight")), "of the topography's tab"));
    EXPECT_TRUE(Gone(view3d)) << "the picture's page did not come forward";
    Click(DarkImageArea(), 3);
    WaitForWindow(TextIs("Set as 3D surface source"), "of the ticked source entry");
    Click(WaitForWindow(TextIs("Overlay image on 3D surface"), "of the overlay entry"));
    WaitForWindow(view3d, "of the 3-D window after the overlay entry", 30);
}

}  // namespace
