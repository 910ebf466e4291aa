// The grating page: one row per grating of the active instrument with its
// grooves, spectrometer constants, optional spectral range and centre pixels,
// filled once from the instrument type's default table.

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/vq_codes.h"
#include "service.h"
#include "service_pages.h"

namespace service {

namespace {

// The defaults of one instrument type.
struct GratingDefaults {
    // The number of entries sets the number of rows on the page, and the first entry is the
    // reference from which the coefficients of the other rows are scaled.
    std::vector<double> grooves;
    std::vector<double> offsets;  // per row; empty: `offset` for every row
    int32_t side = 0;             // first grating of the turret's second side
    int32_t outOfUse = -1;        // default out-of-use mask; -1: none
    double focal = 0, angle = 0, coefficient = 0, offset = 0;
};

// The two tables differ by the 3800 grating in fourth place, which moves the start of the second
// side from row 3 to row 4.
const std::vector<double> kVessar11 = {1800, 2400, 3600, 600, 1200, 300, 150, 100, 80, 70, 50};
const std::vector<double> kVessar12 = {1800, 2400, 3600, 3800, 600, 1200, 300, 150, 100, 80, 70, 50};

bool IsModule(int32_t key, const char* name) { return key == static_cast<int32_t>(GetHash(name)); }

// The table for the instrument driver K; false when the type has none.
bool DefaultsFor(int32_t k, const CVQVar& gratings, const CVQVar& device, GratingDefaults& d) {
    const int32_t names = gratings["Names"].GetSize();
    if (IsModule(k, "VQVessar") || IsModule(k, "VQVessarTricen") || IsModule(k, "VQVessarZelt")) {
        // A configuration without names yet gets the twelve-row table; any count other than 0 or
        // 12 selects the eleven-row one. The side and mask have to change along with it: 17 is
        // bits 0 and 4, 9 is bits 0 and 3, the first row of each side.
        const bool twelve = names == 0 || names == 12;
        d = {twelve ? kVessar12 : kVessar11, {}, twelve ? 4 : 3, twelve ? 17 : 9, 800.0, 5.7, 0.0040212, 7740.0};
    } else if (IsModule(k, "VQQuintar")) {
        d = {{600, 1200, 1800, 2400}, {44950, 195990, 344612, 495223}, 0, -1, 200.0, 12.5, 0.000010475, 0};
    } else if (IsModule(k, "VQBelcour")) {
        d = {{1800, 1200, 300, 600}, {}, 0, -1, 453.0, 8.3, 0.00200793, 16140.0};
    } else if (IsModule(k, "VQBenchel")) {
        // The row count comes from the configured names, at most 8. With all grooves equal to 1,
        // every row gets the same default coefficient.
        d = {std::vector<double>(static_cast<size_t>(std::min(names, 8)), 1.0), {}, 0, -1, 452.23, 8.35, 0.001, 0};
    } else if (IsModule(k, "VQV58000")) {
        d = {kVessar11, {}, 3, 9, 640.0, 9.85, 0.00099993, 0};
    } else if (IsModule(k, "VQDorn")) {
        d = {{685}, {}, 0, -1, 200.0, 13.0, 0.0001, 0};
    } else if (IsModule(k, "VQTrucal")) {
        // The driver is matched by its hashed name, so the strings here are keys and must not be
        // changed as if they were display text.
        d = {{600}, {}, 0, -1, 200.0, -38.0, 0.0001, 0};
    } else if (static_cast<int32_t>(device["CommonMode"]) & 0x40) {
        // The general case comes last so that the named drivers keep their own tables. Its rows
        // take their defaults from the device's first entries.
        d = {std::vector<double>(static_cast<size_t>(std::min(names, 16)), 1.0), {}, 0, -1,
             device["Focal"][0], device["Angle"][0], device["Af"][0], 0};
    } else {
        // The caller then leaves out the grating rows but still adds the correction check.
        return false;
    }
    return true;
}

// An edit bound to its node with the module's plain command. The texts, the
// spectrometer's constants, the range and the centre pixels follow the row
// (greyed when out of use) at their natural height; the grooves and the
// coefficients are plain cells (PlainCell).
void PlainEdit(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags, int32_t kind,
               int32_t shown = 0, const char* tip = nullptr) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, flags | VQWF_NATURAL_HEIGHT, kind, shown, nullptr,
              tip);
    panel.NoCommand();
}
void PlainCell(CVQPanelWriter& panel, const CVQVar& node) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0, 5);
    panel.NoCommand();
}

void BuildGratingPage(CVQPanelWriter& panel, int32_t k, const GratingDefaults& d) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar g = SelectedRecord(ctx, "Grating");
    const CVQVar dev = Devices(ctx)[MotorDeviceKey("Instrument", ctx)];
    const bool belcour = IsModule(k, "VQBelcour");
    const int32_t configMode = Devices(ctx)[OwnKey()]["ConfigMode"];
    // Either flag hides the rows that are out of use; ConfigMode bit 1 overrides both further down
    // and shows them all.
    bool hide = (configMode & 1) || (static_cast<int32_t>(dev["CommonMode"]) & 2);
    const int32_t spMode = dev["SpMode"];
    const uint32_t rangeOff = (spMode & 1) ? 0 : VQWF_DISABLED;
    const CVQVar detectors = SelectedRecord(ctx, "Detector");
    const uint32_t detectorSkip = static_cast<uint32_t>(static_cast<int32_t>(detectors["Skip"]));
    std::vector<int32_t> shownDetectors;
    // Skip has 32 bits, and shifting by 32 or more is undefined, so detectors beyond that are
    // listed without consulting it.
    if (spMode & 2)
        for (int32_t i = 0; i < detectors["Names"].GetSize(); ++i)
            if (i >= 32 || !((detectorSkip >> i) & 1)) shownDetectors.push_back(i);
    // The mask is complemented on its way into Skip, where a set bit means out of use. A mask of
    // 17 therefore leaves bits 0 and 4 clear, and those two rows start in use. The default is
    // placed before Skip is read so that the first build already sees it.
    if (d.outOfUse >= 0) g["Skip"].SetDefault(~d.outOfUse);
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(g["Skip"]));
    if (configMode & 2) hide = false;
    const bool info = Manager().m_AppBit23 != 0;
    // The 13 fixed columns are number, name, eight constants, two range ends and the use check.
    // The headers and the cells of each row must be added in the same order and under the same
    // conditions, or the grid shifts.
    panel.Grid(1378, 0, 13 + (info ? 1 : 0) + static_cast<int32_t>(shownDetectors.size()) + (belcour ? 1 : 0));
    std::vector<std::pair<const char*, uint32_t>> headers = {{"#", 0}, {"Name", 0}};
    if (info) headers.push_back({"Info", 0});
    for (const char* h : {"Value", "Focal", "Angle", "Gamma", "Inv", "Coeff", "Offset", "Shift"})
        headers.push_back({h, 0});
    if (belcour) headers.push_back({"EAngle", 0});
    headers.push_back({"Min(nm)", rangeOff});
    headers.push_back({"Max(nm)", rangeOff});
    for (const auto& [text, flags] : headers) panel.Add(VQW_KIND_SMALL_LABEL, text, nullptr, flags);
    for (const int32_t i : shownDetectors)
        panel.Add(VQW_KIND_SMALL_LABEL, detectors["Names"][i].GetString().c_str());
    panel.Add(VQW_KIND_SMALL_LABEL, "Use");

    const int32_t rows = static_cast<int32_t>(d.grooves.size());
    int32_t inUse = 0;
    for (int32_t j = 0; j < rows; ++j) {
        const bool out = j < 32 && ((skip >> j) & 1);
        // Counted before hidden rows are skipped, because the decision on the turret sides needs
        // the full number.
        if (!out) ++inUse;
        // A hidden row also gets none of the defaults written below until it is shown.
        if (hide && out) continue;
        const uint32_t f = out ? VQWF_DISABLED : 0;
        const std::string number = d.side == 0 ? std::to_string(j + 1) : (j < d.side ? "A" : "B");
        panel.Label(number.c_str());
        // Steps of the second side start at 8 whatever the length of the first: with the side at
        // 4, row 3 has step 3, row 4 has step 8 and row 5 has step 9.
        const int32_t step = d.side != 0 && j >= d.side ? j - d.side + 8 : j;
        char name[32];
        std::snprintf(name, sizeof name, "%g gr/mm", d.grooves[static_cast<size_t>(j)]);
        g["Names"][j].SetDefault(name);
        PlainEdit(panel, g["Names"][j], f, 7);
        panel.Size(10);
        if (info) {
            PlainEdit(panel, g["UniqNames"][j], f, 7);
            panel.Size(20);
        }
        g["Values"][j].SetDefault(d.grooves[static_cast<size_t>(j)]);
        PlainCell(panel, g["Values"][j]);
        g["Steps"][j].SetDefault(step);
        dev["Focal"][j].SetDefault(d.focal);
        PlainEdit(panel, dev["Focal"][j], f, 5);
        dev["Angle"][j].SetDefault(d.angle);
        PlainEdit(panel, dev["Angle"][j], f, 5);
        PlainEdit(panel, dev["Gamma"][j], f, 5);
        const CVQVar inv = dev["Inv"][j];
        panel.Add(VQW_KIND_CHECK, nullptr, &inv, f, 1);
        panel.NoCommand();
        panel.NextFlags(8);
        // The coefficient varies inversely with the grooves. With 1800 in the first row and a
        // coefficient of 0.0040212, the row with 600 gets 0.0120636.
        dev["Af"][j].SetDefault(d.grooves[0] * d.coefficient / d.grooves[static_cast<size_t>(j)]);
        PlainCell(panel, dev["Af"][j]);
        panel.Size(11);
        dev["Bf"][j].SetDefault(d.offsets.empty() ? d.offset : d.offsets[static_cast<size_t>(j)]);
        PlainCell(panel, dev["Bf"][j]);
        PlainCell(panel, dev["Df"][j]);
        if (belcour) PlainCell(panel, dev["Ef"][j]);
        const double lo = dev["SpMin"][j], hi = dev["SpMax"][j];
        // A range that starts below 50, ends above 7000 or is empty or reversed gets the marked
        // colour. An unset range of 0 to 0 is marked too, while 400 to 1000 is not.
        const int32_t style = (lo < 50 || hi > 7000 || hi <= lo) ? 66047 : 0;
        for (const char* end : {"SpMin", "SpMax"}) {
            panel.NextFlags(64);
            PlainEdit(panel, dev[end][j], f | rangeOff, 5);
            panel.Property(VQWP_COLOURS, style, 0);
        }
        for (const int32_t i : shownDetectors) {
            const int32_t module = detectors["Values"][i];
            // Without a stored centre, half of the detector's first zone size is shown, such as
            // 512 for 1024; Get supplies it for display only.
            const int32_t centre = dev["Center"][j][module].Get(
                static_cast<int32_t>(Devices(ctx)[module]["Zonesd"][0]) / 2);
            PlainEdit(panel, dev["Center"][j][module], f, 4, centre, "Center pixel");
        }
        // All rows share the one Skip node, and the mask picks the row's bit. It is complemented
        // because a set bit means out of use, while the check says "Use".
        const CVQVar use = g["Skip"];
        panel.Add(VQW_KIND_CHECK, nullptr, &use, 0, ~(1 << (j & 31)));
        panel.NoCommand();
    }
    panel.Close();
    const CVQVar sideSkip = Cfg(ctx)["Common"]["MotorPos"][GetHash("Grating")]["Side"]["Skip"];
    // The sides matter only with more than two gratings in use. For a side of 4, the side's Skip
    // defaults to ~17, leaving entries 0 and 4 available. Otherwise both nodes are removed so that
    // no old division remains. The count rests on Skip as read at the start of this build.
    if (inUse > 2 && d.side != 0) {
        g["Side"] = d.side;
        sideSkip.SetDefault(~((1 << d.side) | 1));
    } else {
        g["Side"].Remove(1);
        sideSkip.Remove(1);
    }
    // The two checks are bits 0 and 1 of one node. They were read at the top of the page, so a
    // change shows in the range cells and centre columns at the next build.
    const CVQVar spModeNode = dev["SpMode"];
    panel.Add(VQW_KIND_CHECK, "Limit spectro range", &spModeNode, 0, 1);
    panel.NoCommand();
    panel.Add(VQW_KIND_CHECK, "Setup center pixel", &spModeNode, 0, 2);
    panel.NoCommand();
}

}  // namespace

int32_t BuildInstrumentGratings(CVQPanelWriter& panel) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar dev = Devices(ctx)[MotorDeviceKey("Instrument", ctx)];
    const int32_t k = dev.GetID();
    GratingDefaults defaults;
    if (DefaultsFor(k, SelectedRecord(ctx, "Grating"), dev, defaults)) BuildGratingPage(panel, k, defaults);
    const CVQVar commonMode = dev["CommonMode"];
    panel.Add(VQW_KIND_CHECK, "Enable ICS correction", &commonMode, 0, ~0x10);
    panel.NoCommand();
    panel.Hooks("InstrGratings", k);
    return 0;
}

}  // namespace service
