// The 256-entry colour table of maps and images.
#include <algorithm>
#include <cmath>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"

namespace {

// Channels are signed 32-bit values, so a channel that falls from one stop to the next, such as
// 255 to 0, gives a negative difference in the interpolation.
struct Stop {
    int32_t r, g, b;
};

// Colour stops of the palette kinds 0x200 .. 0x700 (index by kind >> 8).
const std::vector<Stop>& StopsOf(uint32_t kind) {
    // An empty list is the answer for a kind without stops; BuildPalette tests for it and goes on
    // to its grey and single-colour ramps.
    static const std::vector<Stop> none;
    static const std::vector<Stop> heat{{0, 0, 0}, {255, 0, 0}, {255, 255, 0}, {255, 255, 255}};
    // The first and last stops are both red, so the two ends of the table meet in nearly the same
    // colour.
    static const std::vector<Stop> hue{{255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                       {0, 0, 255}, {255, 0, 255}, {255, 0, 0}};
    static const std::vector<Stop> jet{{0, 0, 128},   {0, 0, 255}, {0, 255, 255}, {0, 255, 0},
                                       {255, 255, 0}, {255, 0, 0}, {128, 0, 0}};
    static const std::vector<Stop> copper{{0, 0, 0}, {190, 67, 34}, {255, 255, 0}, {255, 255, 255}};
    static const std::vector<Stop> fire{
        {0, 0, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 0}, {255, 255, 255}};
    switch (kind) {
        case VQ_PALETTE_HEAT:
            return heat;
        case VQ_PALETTE_HUE:
            return hue;
        case VQ_PALETTE_JET:
            return jet;
        case VQ_PALETTE_COPPER:
            return copper;
        case VQ_PALETTE_FIRE:
            return fire;
        default:
            return none;
    }
}

uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

}  // namespace

// Fills m_Palette in a fixed order: bands or a ramp, then brightness and contrast, then, unless
// VQPM_RAW is set, the limits and the background entry. The caller gets a pointer to the member,
// not a copy, so the next call overwrites what it points to.
void CVQDrawer::BuildPalette(uint8_t** table, int32_t mode) {
    BreakLayer();  // the palette reads the area's colour settings
    uint8_t* pal = m_Palette;  // entries of blue, green, red
    uint32_t kind = m_nStyle & VQ_PALETTE_MASK;
    const bool white = (m_nColor & 0xFFFFFF) == 0xFFFFFF;
    // Mono painting forces grey, except for a colour ramp whose colour is not white.
    if ((m_nPaint & VQPF_MONO) && (!(m_nPaint & VQPF_COLOUR_RAMP) || white)) kind = VQ_PALETTE_GREY;

    CVQVar colours = m_Data["Colors"];
    const int32_t bands = colours.GetSize();
    if (bands > 0) {
        // Entries that no band covers stay zero here.
        std::fill(pal, pal + 768, uint8_t{0});
        CVQVar keys = m_Data["KfColors"];
        for (int32_t i = 0; i < bands; ++i) {
            // Band i lies between keys i and i + 1, so n colours read n + 1 keys.
            int32_t k0 = ValueToPixel(static_cast<double>(keys[i]), VQ_AXIS_COLOUR);
            int32_t k1 = ValueToPixel(static_cast<double>(keys[i + 1]), VQ_AXIS_COLOUR);
            if (k0 > k1) std::swap(k0, k1);
            // The end k1 is exclusive, hence its range of 1 to 256. A band that maps to 300..400
            // becomes 255..256 and still paints entry 255, while one with both ends at 10 paints
            // nothing.
            k0 = std::clamp(k0, 0, 255);
            k1 = std::clamp(k1, 1, 256);
            const int32_t c = colours[i];
            for (int32_t e = k0; e < k1; ++e) {
                // The colour value has red in its low byte and the table has blue first, so the
                // bytes are stored in reverse.
                pal[3 * e] = static_cast<uint8_t>((c >> 16) & 0xFF);
                pal[3 * e + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
                pal[3 * e + 2] = static_cast<uint8_t>(c & 0xFF);
            }
        }
    } else {
        const std::vector<Stop>& stops = StopsOf(kind);
        const int32_t colour = m_nColor;
        const bool fromBlack = (mode & VQPM_FROM_BLACK) ||
                               ((m_nStyle & VQAS_3D) && !(m_nStyle & VQAS_CURVES)) ||
                               !(m_nPaint & VQPF_COLOUR_RAMP) || white;
        for (int32_t i = 0; i < 256; ++i) {
            int32_t rgb[3] = {0, 0, 0};  // red, green, blue
            if (kind == VQ_PALETTE_CUBE) {
                // The ramp walks the cube corners 0 to 7. Entry 100 has corner 2 (green) and next
                // corner 3 (green and blue), with start 72 and end 109; blue becomes 255 * 28 / 37
                // = 192 and green stays 255.
                const int32_t c = i * 7 / 255;
                const int32_t next = c > 5 ? 7 : c + 1;
                const int32_t start = c * 255 / 7;
                int32_t end = next * 255 / 7;
                // Entry 255 is at corner 7, whose next corner is also 7; without this step the
                // division below would be by zero.
                if (end == start) ++end;
                // channel b of the cube corner: blue bit 0, green bit 1, red bit 2
                for (int32_t b = 0; b < 3; ++b) {
                    const int32_t from = (c >> b) & 1 ? 255 : 0;
                    const int32_t to = (next >> b) & 1 ? 255 : 0;
                    rgb[2 - b] = from + (to - from) * (i - start) / (end - start);
                }
            } else if (!stops.empty()) {
                const auto s = static_cast<int32_t>(stops.size());
                // g is the gap between two stops and is at most s - 2, as i stays below 256. For
                // entry 100 of the heat stops, g is 1, start 85 and end 170, so green is 255 * 15
                // / 85 = 45 and the entry is (255, 45, 0).
                const int32_t g = i * (s - 1) / 256;
                const int32_t start = g * 256 / (s - 1);
                const int32_t end = (g + 1) * 256 / (s - 1);
                const Stop& a = stops[static_cast<size_t>(g)];
                const Stop& b = stops[static_cast<size_t>(std::min(g + 1, s - 1))];
                rgb[0] = a.r + (b.r - a.r) * (i - start) / (end - start);
                rgb[1] = a.g + (b.g - a.g) * (i - start) / (end - start);
                rgb[2] = a.b + (b.b - a.b) * (i - start) / (end - start);
            } else if (kind == VQ_PALETTE_GREY) {
                rgb[0] = rgb[1] = rgb[2] = i;
            } else {
                const int32_t channel[3] = {colour & 0xFF, (colour >> 8) & 0xFF,
                                            (colour >> 16) & 0xFF};
                // Both ramps end at the full colour in entry 255. A channel of 64 at entry 128
                // gives 32 when rising from black and 160 when falling from white.
                for (int32_t k = 0; k < 3; ++k)
                    rgb[k] = fromBlack ? channel[k] * i / 255 : 255 + (channel[k] - 255) * i / 255;
            }
            pal[3 * i] = Clamp255(rgb[2]);
            pal[3 * i + 1] = Clamp255(rgb[1]);
            pal[3 * i + 2] = Clamp255(rgb[0]);
        }
    }

    // Brightness and contrast: k = 0 all channels, 1 red, 2 green, 3 blue;
    // only channels that occur in the table are changed.
    bool used[3] = {false, false, false};  // in table order: blue, green, red
    bool noted = false;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t b = m_Area["Bright"][k];
        int32_t c = m_Area["Contr"][k];
        if (b == 0 && c == 0) continue;
        // The channels in use are noted once, before the first change, so a channel that an
        // earlier k darkens to zero still counts as used for the later ones.
        if (!noted) {
            noted = true;
            for (int32_t e = 0; e < 256; ++e)
                for (int32_t ch = 0; ch < 3; ++ch) used[ch] = used[ch] || pal[3 * e + ch] != 0;
        }
        // Keeps 256 - c at 1 or more, so the contrast division never meets zero or a negative
        // divisor.
        if (c > 254) c = 255;
        for (int32_t ch = 0; ch < 3; ++ch) {
            if (!used[ch]) continue;
            if (k > 0 && ch != 3 - k) continue;  // k 1 red (index 2), 2 green (1), 3 blue (0)
            for (int32_t e = 0; e < 256; ++e) {
                int64_t v = pal[3 * e + ch];
                // Brightness is added and clamped before contrast scales the result: 100 with b =
                // 20 and c = 128 becomes 120, then 240. A negative c lowers the value, so c = -256
                // halves it.
                if (b != 0) v = std::clamp<int64_t>(v + b, 0, 255);
                if (c != 0) v = Clamp255(static_cast<int64_t>(v * 256.0 / (256.0 - c)));
                pal[3 * e + ch] = static_cast<uint8_t>(v);
            }
        }
    }

    if (!(mode & VQPM_RAW)) {
        CVQVar palette = m_Area["Palette"];
        if (static_cast<int32_t>(palette["Mode"]) & 1) {
            // Limits past the 32-bit range stop at its ends.
            int32_t lo = vqdraw::RoundToInt(static_cast<double>(palette["Min"]));
            int32_t hi = vqdraw::RoundToInt(static_cast<double>(palette["Max"]));
            if (lo > hi) std::swap(lo, hi);
            // Entries outside lo..hi turn black here, and the pass after this one then gives them
            // a blue of 1.
            for (int32_t e = 0; e < 256; ++e)
                if (e < lo || e > hi) pal[3 * e] = pal[3 * e + 1] = pal[3 * e + 2] = 0;
        }
        // No data colour may equal the background.
        for (int32_t e = 1; e < 256; ++e)
            if (!pal[3 * e] && !pal[3 * e + 1] && !pal[3 * e + 2]) pal[3 * e] = 1;
        const uint32_t style = m_nStyle;
        // Slot 0 serves curves and styles with both low bits clear; otherwise bit 0 selects slot
        // 1, even when bit 1 is set too, and bit 1 alone selects slot 2.
        const uint32_t slot = (style & 3) && !(style & VQAS_CURVES) ? ((style & 1) ? 1 : 2) : 0;
        const int32_t back =
            m_Area["BackPar"][static_cast<int32_t>(slot)]["BackColor"].Get(0xFFFFFF);
        // Entry 0 is written last, so it holds the exact background colour, untouched by
        // brightness, contrast or limits.
        pal[0] = static_cast<uint8_t>((back >> 16) & 0xFF);
        pal[1] = static_cast<uint8_t>((back >> 8) & 0xFF);
        pal[2] = static_cast<uint8_t>(back & 0xFF);
    }
    if (table) *table = pal;
}
