// The colour tables of maps and images.
#include <gtest/gtest.h>

#include <climits>

#include "app/view/tests/view_test_support.h"

namespace {

using viewtest::ViewTest;

struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bgr& c) {
    return out << "(b" << c.b << " g" << c.g << " r" << c.r << ")";
}

class Palettes : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        area = NewArea("M", {NewSpectrum()}, 1);
        drawer.m_Area = area;
        drawer.m_Data = Doc(static_cast<int32_t>(area["Datas"][0]["ID"]));
        drawer.m_nStyle = 1;                 // a map, laid out
        drawer.m_fC0 = 0, drawer.m_fKc = 1;  // colour index = value
    }
    Bgr Entry(int i) const { return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}; }
    void Build(uint32_t kind, int32_t mode) {
        drawer.m_nStyle = (drawer.m_nStyle & ~VQ_PALETTE_MASK) | kind;
        drawer.BuildPalette(&palette, mode);
    }
    CVQVar area;
    CVQDrawer drawer;
    uint8_t* palette = nullptr;
};

TEST_F(Palettes, KindsSpreadTheirStopsOverTheTable) {
    const struct {
        uint32_t kind;
        int entry;
        Bgr colour;
    } cases[] = {
        {VQ_PALETTE_GREY, 0, {0, 0, 0}},
        {VQ_PALETTE_GREY, 77, {77, 77, 77}},
        {VQ_PALETTE_HEAT, 0, {0, 0, 0}},
        {VQ_PALETTE_HEAT, 85, {0, 0, 255}},       // second stop: red
        {VQ_PALETTE_HEAT, 170, {0, 255, 255}},    // third stop: yellow
        {VQ_PALETTE_HEAT, 255, {252, 255, 255}},  // almost white
        {VQ_PALETTE_HUE, 0, {0, 0, 255}},
        {VQ_PALETTE_JET, 0, {128, 0, 0}},  // dark blue
        {VQ_PALETTE_COPPER, 85, {34, 67, 190}},
        {VQ_PALETTE_FIRE, 64, {255, 0, 0}},  // second of five stops: blue
        {VQ_PALETTE_CUBE, 0, {0, 0, 0}},
        {VQ_PALETTE_CUBE, 36, {255, 0, 0}},    // corner 1: blue
        {VQ_PALETTE_CUBE, 54, {128, 127, 0}},  // half way from blue to green
        {VQ_PALETTE_CUBE, 255, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        Build(c.kind, VQPM_RAW);
        EXPECT_EQ(Entry(c.entry), c.colour) << std::hex << c.kind << std::dec << " " << c.entry;
    }
}

TEST_F(Palettes, PlainKindRampsToTheDataColour) {
    drawer.m_nColor = 0x0000C8;  // red 200
    Build(VQ_PALETTE_COLOUR, VQPM_RAW);
    EXPECT_EQ(Entry(0), (Bgr{0, 0, 0}));
    EXPECT_EQ(Entry(255), (Bgr{0, 0, 200}));
    // With the colour-ramp paint flag the ramp starts at white instead.
    drawer.m_nPaint = VQPF_COLOUR_RAMP;
    Build(VQ_PALETTE_COLOUR, VQPM_RAW);
    EXPECT_EQ(Entry(0), (Bgr{255, 255, 255}));
    EXPECT_EQ(Entry(255), (Bgr{0, 0, 200}));
    Build(VQ_PALETTE_COLOUR, VQPM_RAW | VQPM_FROM_BLACK);
    EXPECT_EQ(Entry(0), (Bgr{0, 0, 0}));
}

TEST_F(Palettes, ColourBandsAreHardEdgedAndStopAtTheTableEnd) {
    CVQVar data = drawer.m_Data;
    const int32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    const double keys[4] = {0, 50, 100, 300};
    for (int i = 0; i < 3; ++i) data["Colors"][i] = colours[i];
    for (int i = 0; i < 4; ++i) data["KfColors"][i] = keys[i];
    Build(VQ_PALETTE_GREY, VQPM_RAW);
    EXPECT_EQ(Entry(0), (Bgr{0, 0, 255}));
    EXPECT_EQ(Entry(49), (Bgr{0, 0, 255}));
    EXPECT_EQ(Entry(50), (Bgr{0, 255, 0}));
    EXPECT_EQ(Entry(99), (Bgr{0, 255, 0}));
    EXPECT_EQ(Entry(100), (Bgr{255, 0, 0}));
    EXPECT_EQ(Entry(255), (Bgr{255, 0, 0}));
}

TEST_F(Palettes, RangeLimitAndBackgroundEntry) {
    area["Palette"]["Mode"] = 1;
    area["Palette"]["Min"] = 10.0;
    area["Palette"]["Max"] = 200.0;
    area["BackPar"][1]["BackColor"] = 0x123456;
    Build(VQ_PALETTE_GREY, 0);
    EXPECT_EQ(Entry(0), (Bgr{0x12, 0x34, 0x56}));  // the background, in blue-green-red order
    EXPECT_EQ(Entry(9), (Bgr{1, 0, 0}));           // black, kept apart from an empty pixel
    EXPECT_EQ(Entry(10), (Bgr{10, 10, 10}));
    EXPECT_EQ(Entry(200), (Bgr{200, 200, 200}));
    EXPECT_EQ(Entry(201), (Bgr{1, 0, 0}));
    EXPECT_EQ(Entry(255), (Bgr{1, 0, 0}));
}

TEST_F(Palettes, RangeLimitsPastTheTableKeepEveryEntry) {
    // Limits typed far past the 256 entries, or not numbers, hide nothing
    // they do not cover.
    const struct {
        double min, max;
        int firstShown, lastShown;
    } cases[] = {
        {0.0, 4294967296.0, 1, 255},  // 2^32
        {-1e300, 1e300, 1, 255},
        {20.0, 9.3e18, 20, 255},
        {-3e9, 30.0, 1, 30},
    };
    area["Palette"]["Mode"] = 1;
    for (const auto& c : cases) {
        area["Palette"]["Min"] = c.min;
        area["Palette"]["Max"] = c.max;
        Build(VQ_PALETTE_GREY, 0);
        for (int e = 1; e < 256; ++e) {
            const bool shown = e >= c.firstShown && e <= c.lastShown;
            ASSERT_EQ(Entry(e), (shown ? Bgr{e, e, e} : Bgr{1, 0, 0}))
                << c.min << " .. " << c.max << " entry " << e;
        }
    }
}

TEST_F(Palettes, BrightnessAndContrastChangeOnlyChannelsInUse) {
    area["Bright"][1] = 40;  // red
    Build(VQ_PALETTE_HEAT, VQPM_RAW);
    EXPECT_EQ(Entry(0), (Bgr{0, 0, 40}));
    EXPECT_EQ(Entry(85), (Bgr{0, 0, 255}));
    // A blue ramp has no red: the red brightness changes nothing.
    drawer.m_nColor = 0xFF0000;
    Build(VQ_PALETTE_COLOUR, VQPM_RAW);
    EXPECT_EQ(Entry(0), (Bgr{0, 0, 0}));
    EXPECT_EQ(Entry(255), (Bgr{255, 0, 0}));
    area["Bright"][1] = 0;
    area["Contr"][0] = 128;  // doubles every used channel
    Build(VQ_PALETTE_GREY, VQPM_RAW);
    EXPECT_EQ(Entry(60), (Bgr{120, 120, 120}));
    EXPECT_EQ(Entry(200), (Bgr{255, 255, 255}));
    // The lowest contrast a damaged file can hold darkens to black, no overflow.
    area["Contr"][0] = INT32_MIN;
    Build(VQ_PALETTE_GREY, VQPM_RAW);
    EXPECT_EQ(Entry(200), (Bgr{0, 0, 0}));
}

TEST_F(Palettes, BlackAndWhiteOutputIsGrey) {
    drawer.m_nPaint = VQPF_MONO;
    Build(VQ_PALETTE_JET, VQPM_RAW);
    EXPECT_EQ(Entry(0), (Bgr{0, 0, 0}));
    EXPECT_EQ(Entry(128), (Bgr{128, 128, 128}));
}

}  // namespace
