// Axis scales (nice steps, ticks, grid and tick labels) and axis titles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "app/view/painter/painter_geometry.h"
#include "app/view/painter/painter_scale.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

// "cm-" with the raised one, "µm" and the raised dot of the power of ten,
// in the Western code page.
constexpr const char* kWavenumber = "cm-\xB9";
constexpr const char* kMicrometre = "\xB5m";
constexpr const char* kTimesTen =
    "\xB7"
    "10";

// The split of a step's decimal exponent E into the digits shown (L) and a
// power of ten written after the numbers (X = E - L).
struct ExponentSplit {
    int32_t shown;
    int32_t power;
};

ExponentSplit SplitExponent(int32_t E) {
    if (E >= 6) return {E % 3, E - E % 3};
    if (E >= -5) return {E, 0};
    // Small steps: a multiple of three that leaves the step between 0.01 and
    // 1 times the power, so "%.2f" keeps the step's digits.
    const auto X = static_cast<int32_t>(3 * std::floor((E + 2) / 3.0));
    return {E - X, X};
}

// Whole: a decade label of a logarithmic axis can have hundreds of digits.
// Formatted once into a small buffer; only a longer label is formatted again.
std::string Format(const char* format, double value) {
    char buffer[64];
    const int size = std::snprintf(buffer, sizeof buffer, format, value);
    if (size <= 0) return {};
    if (static_cast<size_t>(size) < sizeof buffer) return std::string(buffer, static_cast<size_t>(size));
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<size_t>(size));
    return text;
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
        text->replace(at, from.size(), to);
        at += to.size();
    }
}

struct TitleRow {
    const char* composed;
    const char* shown;
};

const TitleRow kTitles[] = {
    {"Spectr (nm)", "Wavelength (nm)"},
    {"Spectr (1/cm)", "Raman shift (cm-\xB9)"},
    {"Spectr (cm-\xB9)", "Raman shift (cm-\xB9)"},
    {"Spectr (cm-1)", "Wavenumber (cm-\xB9)"},
    {"Spectr (1/cm abs)", "Wavenumber (cm-\xB9)"},
    {"Spectr (eV)", "Energy (eV)"},
    {"Intens (Cnt)", "Intensity (counts)"},
    {"Intens (Cnt/sec)", "Intensity (counts/s)"},
    {"Intens (Counts)", "Intensity (counts)"},
    {"Intens (Abs)", "Intensity (Abs)"},
    {"Intens (a.u.)", "Intensity(a.u.)"},
};

}  // namespace

bool vqpaint::LayOutScale(double value0, double value1, double length, int32_t spacing,
                          bool logarithmic, VQScaleLayout* out) {
    if (!out || value0 == value1 || length == 0.0) return false;
    if (logarithmic) {
        value0 = std::log10(std::max(value0, 1.0));
        value1 = std::log10(std::max(value1, 1.0));
        if (value0 == value1) return false;
    }
    const double raw = std::fabs(value0 - value1) / (length / std::max(spacing, 1));
    if (!(raw > 0.0) || !std::isfinite(raw)) return false;
    const auto E = static_cast<int32_t>(std::log10(raw) + 1000.0) - 1000;
    const double G = raw / PowInt(10.0, E);
    double multiplier = 1.0;
    if (logarithmic)
        multiplier = G > 1 ? 10.0 : 1.0;
    else if (G > 5)
        multiplier = 10.0;
    else if (G > 2)
        multiplier = 5.0;
    else if (G > 1)
        multiplier = 2.0;
    const double step = multiplier * PowInt(10.0, E);
    const ExponentSplit split = SplitExponent(E);
    const int32_t L = split.shown, X = split.power;
    out->step = step, out->exponent = E, out->shown = L, out->power = X;
    out->ticks.clear();

    // Past 2^53 steps from zero neighbouring ticks are one double, and the
    // tick numbers may not fit an integer.
    const double q0 = std::min(value0, value1) / step, q1 = std::max(value0, value1) / step;
    if (!(std::fabs(q0) <= 0x1p53 && std::fabs(q1) <= 0x1p53)) return false;
    const auto k0 = static_cast<int64_t>(q0);
    const auto k1 = static_cast<int64_t>(q1);
    if (k1 - k0 > 100000) return false;  // a degenerate range: far more ticks than pixels
    for (int32_t h = 0; h <= 1; ++h)
        for (int64_t k = k0 - 2; k <= k1 + 1; ++k) {
            VQTick tick;
            tick.half = h != 0;
            tick.value = (static_cast<double>(k) + h / 2.0) * step;
            tick.position = (tick.value - value0) * length / (value1 - value0);
            if (tick.position < 0 || tick.position > length) continue;
            if (!h) {
                const double labelValue = logarithmic ? std::pow(10.0, tick.value) : tick.value;
                const double shown = labelValue / PowInt(10.0, X);
                if (L < 0 && X == 0) {
                    char format[16];
                    std::snprintf(format, sizeof format, "%%.%if", -L);
                    tick.label = Format(format, shown);
                } else {
                    tick.label = Format(E < 0 ? "%.2f" : "%.0f", shown);
                    if (E >= 0) CVQPainter::GroupThousands(&tick.label);
                    if (X != 0 && (std::fabs(shown) >= 1.0 || E < 0)) {
                        tick.label += kTimesTen;
                        tick.raised = true;
                    }
                }
            }
            out->ticks.push_back(std::move(tick));
        }
    return true;
}

void CVQPainter::DrawScale(CVQDrawer* drawer, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t tickDx, int32_t tickDy, int32_t grid, uint32_t labelFlags,
                           double value0, double value1, int32_t spacing, int32_t subGridColour,
                           int32_t mainGridColour, bool valuesGiven, bool markLabels,
                           bool logarithmic, int32_t namesAxis) {
    if (!drawer) return;
    if (!valuesGiven) {
        if (std::abs(x0 - x1) < std::abs(y0 - y1)) {
            value0 = drawer->PixelToValue(y0, 1);
            value1 = drawer->PixelToValue(y1, 1);
        } else {
            value0 = drawer->PixelToValue(x0, 0);
            value1 = drawer->PixelToValue(x1, 0);
        }
    }
    const double len = std::hypot(static_cast<double>(x1 - x0), static_cast<double>(y1 - y0));
    vqpaint::VQScaleLayout scale;
    if (!vqpaint::LayOutScale(value0, value1, len, spacing, logarithmic, &scale)) return;

    uint32_t flags = labelFlags | 2 | 0x10000;
    if (markLabels) flags |= x0 == x1 ? 0x8000 : 0x4000;
    char powerText[16];
    std::snprintf(powerText, sizeof powerText, "%i", scale.power);

    CVQVar& area = drawer->m_Area;
    // Main ticks with their labels, sub ticks, then the main and the sub grid.
    for (int sweep = 0; sweep < 4; ++sweep) {
        const bool ticks = sweep < 2;
        const bool half = (sweep & 1) != 0;
        if (!ticks && subGridColour == -1) break;
        CVQVar branch = ticks ? area["Axis"]["Values"]
                              : (half ? area["Axis"]["SubGrid"] : area["Axis"]["MainGrid"]);
        CVQVar colour = branch["Color"], style = branch["Pen"];
        const int32_t defColour =
            ticks ? static_cast<int32_t>(0x80010000u) : (half ? subGridColour : mainGridColour);
        CVQDrawScope pen(drawer, VQST_PEN, &colour, &style, defColour, 1, 0);
        const int32_t h = half ? 1 : 0;
        for (const vqpaint::VQTick& tick : scale.ticks) {
            if (tick.half != half) continue;
            const auto x = static_cast<int32_t>(x0 + (x1 - x0) * tick.position / len);
            const auto y = static_cast<int32_t>(y0 + (y1 - y0) * tick.position / len);
            if (!ticks) {
                const int32_t gx = tickDx * grid / std::max(std::abs(tickDx), 1);
                const int32_t gy = tickDy * grid / std::max(std::abs(tickDy), 1);
                drawer->DrawBox(x - gx, y - gy, x, y, 0x90000);
                continue;
            }
            drawer->DrawBox(x + tickDx - tickDx * h / 2, y + tickDy - tickDy * h / 2, x, y,
                            0x90000);
            if (half) continue;
            std::string text = tick.label;
            GetTickName(drawer, &text, namesAxis);
            drawer->DrawLabel(x + tickDx + tickDx / 2, y + tickDy + tickDy / 2, text.c_str(), flags,
                              tick.raised ? powerText : nullptr, 0.0, nullptr);
        }
    }
}

void CVQPainter::GroupThousands(std::string* text) {
    if (!text) return;
    // Blanks go only between digits: a sign never gets one after it.
    for (auto p = static_cast<int64_t>(text->size()) - 3; p > 0; p -= 3) {
        const char before = (*text)[static_cast<size_t>(p - 1)];
        if (before < '0' || before > '9') break;
        text->insert(static_cast<size_t>(p), 1, ' ');
    }
}

void CVQPainter::GetTickName(CVQDrawer* drawer, std::string* text, int32_t axis) {
    if (!drawer || !text || axis == -1) return;
    const CVQVar names = drawer->m_Data["Matrix"]["Axis"][axis]["Names"];
    if (!names.Exists()) return;
    const size_t point = text->find('.');
    if (point != std::string::npos && point > 0 &&
        text->find_first_not_of('0', point + 1) != std::string::npos) {
        text->clear();
        return;
    }
    // The label's thousands are grouped with blanks: "1 000" is the value 1000.
    std::string digits = *text;
    digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
    const long long n = std::strtoll(digits.c_str(), nullptr, 10);
    *text = n >= 1 && n <= names.GetSize()
                ? vqpaint::NodeText(names[static_cast<int32_t>(n - 1)])
                : std::string();
}

void CVQPainter::GetAxisTitle(CVQDrawer* drawer, CVQVar* area, CVQStatus*, int32_t slot,
                              CVQVar* data, std::string* title, int32_t axis, const char* name) {
    if (!title) return;
    title->clear();
    if (drawer && area && (drawer->m_nAxisStyle >> (12 + slot) & 1)) {
        *title = vqpaint::NodeText((*area)["Axis"]["Custom"][slot]);
        return;
    }
    if (!data) return;
    const CVQVar node = (*data)["Matrix"]["Axis"][axis];
    const std::string type = vqpaint::NodeText(node["Type"]);
    std::string label = vqpaint::NodeText(node["Label"]);
    std::string unit = vqpaint::NodeText(node["Unit"]);

    if (label.empty()) {
        label = type;
    } else {
        const size_t open = label.find('('), close = label.find(')');
        if (open != std::string::npos && open > 0 && close != std::string::npos && close > 0 &&
            label.find("%s") == std::string::npos) {
            *title = label;
            return;
        }
    }
    if (os::equalsNoCase(unit, "\x83\xCAm")) unit = kMicrometre;
    if (name) label = name;
    if (unit.empty() &&
        (os::equalsNoCase(type, "X") || os::equalsNoCase(type, "Y") || os::equalsNoCase(type, "Z")))
        unit = kMicrometre;
    if (axis == 0) {
        if (label.empty()) label = "Intensity";
        if (unit.empty()) unit = "counts";
    }
    if (os::equalsNoCase(unit, "au"))
        unit = "a.u.";
    else if (os::equalsNoCase(unit, "1/cm"))
        unit = kWavenumber;
    else if (!os::equalsNoCase(label, "Intens")) {
        if (os::equalsNoCase(unit, "Cnt"))
            unit = "counts";
        else if (os::equalsNoCase(unit, "Cnt/sec"))
            unit = "counts/s";
    }

    const size_t marker = label.find("%s");
    if (marker != std::string::npos && marker > 0) {
        *title = label;
        title->replace(marker, 2, unit);
    } else {
        *title = label + " (" + (unit.empty() ? std::string("a.u.") : unit) + ")";
    }
    for (const TitleRow& row : kTitles)
        if (os::equalsNoCase(*title, row.composed)) {
            *title = row.shown;
            break;
        }
    ReplaceAll(title, "1/cm", kWavenumber);
}
