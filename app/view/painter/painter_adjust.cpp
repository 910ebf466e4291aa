// Pixel operations on finished pictures: the grey display and the hue,
// light and saturation of an area; the rotation of an imposed item's index
// image; the share of the pixels and of the area each item of a multi-data
// map covers. Empty pixels (0, 0, 0) are never changed, and no changed pixel
// is left at 0, 0, 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/view/drawer/drawer.h"
#include "app/view/painter/painter.h"
#include "platform/os/text.h"

namespace {

// The text between the first "(" of a title and the first ")" after it.
std::string UnitOf(const std::string& title) {
    // "Energy (keV)" yields "keV". The search for the closing bracket starts behind the opening
    // one, so an earlier ")" is ignored; a missing bracket yields an empty string.
    const size_t open = title.find('(');
    if (open == std::string::npos) return {};
    const size_t close = title.find(')', open + 1);
    if (close == std::string::npos) return {};
    return title.substr(open + 1, close - open - 1);
}

}  // namespace

void CVQPainter::AdjustColours(CVQDrawer* drawer, uint8_t* picture, int32_t width, int32_t height,
                               int32_t rowStride, int32_t pixelStride) {
    if (!picture) return;
    if ((drawer->m_nStyle & 0x700) == 0x400 || (drawer->m_nPaint & VQPF_MONO))
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* p = picture + static_cast<size_t>(y) * rowStride;
            for (int32_t x = 0; x < width; ++x, p += pixelStride) {
                if (p[0] + p[1] + p[2] == 0) continue;
                // Bytes lie in the order blue, green, red. The weights add up to 100, so white
                // stays 255 and the result fits a byte.
                int32_t g = (11 * p[0] + 59 * p[1] + 30 * p[2]) / 100;
                // A dark pixel can round down to nothing: blue 9 alone gives 99 / 100 = 0. Grey 1
                // keeps it from counting as empty.
                if (g == 0) g = 1;
                p[0] = p[1] = p[2] = static_cast<uint8_t>(g);
            }
        }
    // Runs after the grey conversion, so a positive "Satur" can tint a grey picture again.
    ApplyHueLightSaturation(drawer, picture, width, height, rowStride, pixelStride);
}

void CVQPainter::ApplyHueLightSaturation(CVQDrawer* drawer, uint8_t* picture, int32_t width,
                                         int32_t height, int32_t rowStride, int32_t pixelStride) {
    if (!picture) return;
    // A setting that is not a number counts as no setting.
    auto setting = [drawer](const char* name) {
        const double v = drawer->m_Area[name];
        return std::isfinite(v) ? v : 0.0;
    };
    const double h = setting("Hue"), l = setting("Light"), s = setting("Satur");
    // Leaving early keeps the bytes exact; the conversion below truncates and could alter them
    // even with neutral settings.
    if (h == 0 && l == 0 && s == 0) return;
    // The shift is in turns of the colour circle, so a setting of 100 is three full turns. Adding
    // 3 makes a negative shift positive without changing the hue: -50 gives -1.5, then 1.5.
    double shift = h * 3 / 100;
    if (shift < 0) shift += 3;
    // Beyond the sliders' range the shift is the same hue a whole number of
    // turns nearer, so that the sector stays a small number.
    if (shift < 0 || shift > 3) {
        // fmod keeps the sign of its argument, hence the second correction: -250 gives -7.5, then
        // -4.5, then -1.5 and finally 1.5.
        shift = std::fmod(shift, 3.0);
        if (shift < 0) shift += 3;
    }
    const double light = l / 100, sat = s / 100;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = picture + static_cast<size_t>(y) * rowStride;
        for (int32_t x = 0; x < width; ++x, p += pixelStride) {
            if (!(p[0] | p[1] | p[2])) continue;
            const double R = p[2] / 255.0, G = p[1] / 255.0, B = p[0] / 255.0;
            double V = std::max({R, G, B});
            const double m = std::min({R, G, B}), d = V - m;
            double S = V > 0 ? d / V : 0;
            double H = 0;
            // Grey pixels have d = 0 and keep hue 0, which avoids a division by zero. For the
            // others H counts sixths of a turn, and the added 6 keeps reds that lean to blue from
            // going negative.
            if (m != V) {
                if (R == V)
                    H = (G - B) / d + (B > G ? 6 : 0);
                else if (G == V)
                    H = (B - R) / d + 2;
                else
                    H = (R - G) / d + 4;
            }
            // Converts sixths to turns and adds the shift. Pure green has H = 2; with "Hue" 10 it
            // becomes 0.333 + 0.3 = 0.633, so 6 * H is 3.8: sector 3 with f = 0.8. Whole turns
            // drop out in sector % 6.
            H = H / 6 + shift;
            // Clamping S and V keeps P, Q and T within 0 to 1 as well, so the products with 255
            // below fit a byte.
            S = std::clamp(S + sat, 0.0, 1.0);
            V = std::clamp(V + light, 0.0, 1.0);
            const auto sector = static_cast<int64_t>(6 * H);
            const double f = 6 * H - sector;
            const double P = (1 - S) * V, Q = (1 - f * S) * V, T = (1 - (1 - f) * S) * V;
            double rgb[3];
            switch (sector % 6) {
                case 0:
                    rgb[0] = V, rgb[1] = T, rgb[2] = P;
                    break;
                case 1:
                    rgb[0] = Q, rgb[1] = V, rgb[2] = P;
                    break;
                case 2:
                    rgb[0] = P, rgb[1] = V, rgb[2] = T;
                    break;
                case 3:
                    rgb[0] = P, rgb[1] = Q, rgb[2] = V;
                    break;
                case 4:
                    rgb[0] = T, rgb[1] = P, rgb[2] = V;
                    break;
                default:
                    rgb[0] = V, rgb[1] = P, rgb[2] = Q;
                    break;
            }
            p[2] = static_cast<uint8_t>(rgb[0] * 255);
            p[1] = static_cast<uint8_t>(rgb[1] * 255);
            p[0] = static_cast<uint8_t>(rgb[2] * 255);
            // A strongly negative "Light" can bring V to 0; blue 1 then still marks the pixel as
            // occupied.
            if (!(p[0] | p[1] | p[2])) p[0] = 1;
        }
    }
}

int32_t CVQPainter::RotateIndices(CVQDrawer* drawer, CVQVar* data, uint8_t* index, int32_t width,
                                  int32_t height, CVQStatus*) {
    // Only items painted in an imposition pass are turned; pass 0 leaves the index image as it is.
    if (m_nImpoPass == 0 || !index || width <= 0 || height <= 0) return S_OK;
    const double theta = (*data)["Angle"][0];
    if (theta == 0) return S_OK;
    // The centre of rotation is given in axis values, not pixels, and the angle goes to cos and
    // sin as radians.
    const double cx = (*data)["Angle"][1], cy = (*data)["Angle"][2];
    // The result is written in place while source pixels are fetched from arbitrary positions, so
    // they must come from an untouched copy.
    const std::vector<uint8_t> copy(index, index + static_cast<size_t>(width) * height);
    const RECT& plot = drawer->m_rcPlot;
    const double xL = drawer->PixelToValue(plot.left, 0), xR = drawer->PixelToValue(plot.right, 0);
    const double yT = drawer->PixelToValue(plot.top, 1), yB = drawer->PixelToValue(plot.bottom, 1);
    // The negated angle maps backwards: each target pixel looks up where it came from, so the
    // turned image has no holes.
    const double c = std::cos(-theta), s = std::sin(-theta);
    const double rows = height - 1, cols = width - 1;
    // An axis whose two borders have the same value would make the divisor zero; the pixel span
    // stands in for it.
    const double dyT = yB != yT ? yB - yT : rows, dxL = xR != xL ? xR - xL : cols;
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) {
            // First and last row fall exactly on the plot's borders, with even steps between them.
            // The max avoids dividing by zero for a picture one row high.
            const double y = yT + (yB - yT) * i / std::max(rows, 1.0);
            const double x = xL + (xR - xL) * j / std::max(cols, 1.0);
            const double dx = x - cx, dy = y - cy;
            const double xr = cx + c * dx + s * dy, yr = cy + c * dy - s * dx;
            // Compared before they become integers: far or undefined
            // positions are outside.
            const double row = std::round((yr - yT) * rows / dyT);
            const double col = std::round(cols * (xr - xL) / dxL);
            const bool inside = row >= 0 && row < height && col >= 0 && col < width;
            // Targets whose source lies outside the picture get index 0.
            index[static_cast<size_t>(i) * width + j] =
                inside ? copy[static_cast<size_t>(row) * width + static_cast<size_t>(col)] : 0;
        }
    return S_OK;
}

void CVQPainter::CountDataShares(CVQDrawer* drawer, const uint8_t* planes, int32_t width,
                                 int32_t height, CVQStatus* ctx) {
    const uint32_t style = drawer->m_nStyle;
    if (!planes || !((style & VQAS_SEVERAL) && !(style & VQAS_TILES))) return;
    CVQVar& area = drawer->m_Area;
    const int32_t N = area["Datas"].GetSize();
    if (N <= 1) return;
    std::vector<int64_t> count(static_cast<size_t>(N), 0);
    int64_t total = 0;
    // The second plane follows directly behind the first and holds item number + 1 for each pixel.
    // Values outside 1 to N belong to no item and are left out of the total too.
    const uint8_t* owner = planes + static_cast<size_t>(width) * height;
    for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
        const int32_t d = owner[p];
        if (d < 1 || d > N) continue;
        ++count[static_cast<size_t>(d) - 1];
        ++total;
    }
    // With no owned pixel, every share becomes 0 instead of a division by zero.
    if (total == 0) total = 1;
    const RECT& plot = drawer->m_rcPlot;
    const int32_t pw = plot.right - plot.left, ph = plot.bottom - plot.top;
    if (pw == 0 || ph == 0) return;
    // Axis values per pixel, signed by the axis direction: 0 to 300 over 600 pixels gives -0.5.
    // The fabs below removes the sign.
    const double px =
        (drawer->PixelToValue(plot.left, 0) - drawer->PixelToValue(plot.right, 0)) / pw;
    const double py =
        (drawer->PixelToValue(plot.top, 1) - drawer->PixelToValue(plot.bottom, 1)) / ph;
    CVQVar shares = area["Static"];
    for (int32_t i = 0; i < N; ++i) {
        const double n = static_cast<double>(count[static_cast<size_t>(i)]);
        // Percentages refer to owned pixels, not to the whole plot. With 300 and 100 pixels the
        // items get 75 and 25; at 0.5 by 0.2 axis units per pixel the first covers 300 * 0.1 = 30.
        VQQuietSet(shares["Colors"][i], n * 100 / static_cast<double>(total));
        VQQuietSet(shares["Areas"][i], std::fabs(n * px * py));
    }
    std::string across, down;
    GetAxisTitle(drawer, &area, ctx, 0, &drawer->m_Data, &across, 1, nullptr);
    GetAxisTitle(drawer, &area, ctx, 1, &drawer->m_Data, &down, 2, nullptr);
    const std::string u1 = UnitOf(across), u2 = UnitOf(down);
    // Units that match apart from case are written once with a superscript two, byte B2 in
    // Latin-1; different ones are joined, as in "(nmxs)".
    const std::string unit =
        kestrola::os::equalsNoCase(u1, u2) ? "(" + u1 + "\xB2)" : "(" + u1 + "x" + u2 + ")";
    shares["Unit"].Set(unit.c_str(), VQT_OPT_QUIET);
}
