// The triple spectrometer's branch of the configuration tree: 26 motor
// classes, each with its selector entry, identity, Mode word, motor
// parameters and value tables. Identity and Mode are written at every start,
// everything else only where it is missing, so user settings survive.

#include <cmath>
#include <vector>

#include "v58000.h"

namespace {

// Fills the configuration tree with this module's motor entries from one static table.
// WriteDeviceTree walks the rows in order and hands each to WriteClass, which writes under the
// class id and the module key and finds the class-specific extras by comparing name hashes. Some
// entries are removed beforehand, and that must happen before the write, because SetDefault leaves
// existing values alone.
constexpr double kNone = NAN;  // a parameter the class does not write

// newMode and forced differ where a bit is only a starting value. DetShutter begins with 0xcb1 but
// forces 0xcb0, so bit 0 is set on a new entry and, being in keep, stays cleared once a user
// clears it.
struct ClassRow {
    const char* id;
    const char* name;  // nullptr: the class name
    int32_t newMode;   // written on a new entry
    int32_t forced;    // ORed into the kept bits at every start
    uint32_t keep;     // bits taken over from a stored Mode
    bool savedBits;    // orders 15-26: bits 31 and 3 of the stored word survive
    // Doubles let kNone mark an absent parameter, since 0 and -1 are values that do get written,
    // such as the filter's Accel of 0.
    double type, addr, speed, accel, back;
};

// Rows are filled by position, so a new field in ClassRow shifts every row. The ids double as tree
// nodes and hash keys, and renaming one also detaches it from the comparisons in the functions
// below.
const ClassRow kClasses[] = {
    {"Laser", "Laser", 0x200a0428, 0x200a0428, 0x10001, false, -1, kNone, kNone, kNone, kNone},
    {"Grating", "Grating", 0x24460, 0x24460, 0x10001, false, 2, 7, kNone, kNone, kNone},
    {"MonoGrating", "Mono grating", 0x20420, 0x20420, 0x10001, false, -1, kNone, kNone, kNone,
     kNone},
    {"Entrance", "Entrance", 0x424, 0x424, 0x10001, false, -1, kNone, kNone, kNone, kNone},
    {"Spectrograph", "V58000 Mode", 0x424, 0x424, 0x10001, false, -1, kNone, kNone, kNone, kNone},
    {"Fluorescence", "Fluorescence", 0x424, 0x424, 0x10001, false, -1, kNone, kNone, kNone, kNone},
    {"Hole", "Hole", 0x8420, 0x8420, 0x10001, false, kNone, kNone, kNone, kNone, kNone},
    {"FirstSlit", "First Slit", 0x888422, 0x888422, 0x10001, false, 1, 5, 3000, kNone, kNone},
    {"SecondSlit", "Second Slit", 0x888422, 0x888422, 0x10001, false, 1, 4, 3000, kNone, kNone},
    {"Spectro", "Spectro", 0x804c22, 0x804c22, 0x10001, false, 1, 1, 10000, 5000, 2000},
    {"PreMono", "PreMono", 0x804c22, 0x804c22, 0x10001, false, 1, 2, 10000, 5000, 2000},
    {"Filter", "Filter", 0x900422, 0x900422, 0x10001, false, 1, 3, 50, 0, 0},
    {"DetPath", "DetPath", 0x1ca4, 0x1ca4, 0x10001, false, -1, kNone, kNone, kNone, kNone},
    {"DetShutter", "Detector Shutter", 0xcb1, 0xcb0, 0x10001, false, 3, 2, kNone, kNone, kNone},
    {"FilterShutter", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 6, kNone, kNone, kNone},
    {"com1stStageLateralEntrance", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 1, kNone, kNone,
     kNone},
    {"comAnalysisMode", nullptr, 0xcb8, 0xcb0, 0x80010009, true, 2, 1, kNone, kNone, kNone},
    {"comSpectrograph1", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 5, kNone, kNone, kNone},
    {"comSpectrograph2", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 0, kNone, kNone, kNone},
    {"comPremonochromator1", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 2, kNone, kNone, kNone},
    {"comPremonochromator2", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 3, kNone, kNone, kNone},
    {"com2nd3rdStage1", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 4, kNone, kNone, kNone},
    {"com2nd3rdStage2", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 5, kNone, kNone, kNone},
    {"comDetection", nullptr, 0xcb0, 0xcb0, 0x80010009, true, 2, 4, kNone, kNone, kNone},
    {"Video", "Video", 0xcb0, 0xcb0, 0x80010009, true, 2, 8, kNone, kNone, kNone},
    {"LaserShutter", "LaserShutter", 0xcb0, 0xcb0, 0x80010009, true, 3, 4, kNone, kNone, kNone},
};

struct TableEntry {
    double value;
    const char* name;
};

// Gives the default choices of a selector, or null for a class without any. The lists are static,
// so the returned pointer stays valid. An entry's position becomes its index in the tree, and
// OnSetupTree masks modes and fluorescence by that index, so reordering a list changes what gets
// masked.
const std::vector<TableEntry>* ValueTable(const char* id) {
    static const std::vector<TableEntry> laser = {
        {512, "512 nm"}, {656, "666 nm"}, {400, "400 nm"}};
    static const std::vector<TableEntry> mono = {
        {1800, "1800"}, {1200, "1200"}, {600, "600"}, {300, "300"}, {2400, "2400"}};
    static const std::vector<TableEntry> entrance = {{0, "Micro"}, {1, "Macro"}, {2, "Lateral"}};
    static const std::vector<TableEntry> modes = {
        {0, "Triple Additive"}, {1, "Triple Subtractive"}, {2, "Single"}};
    static const std::vector<TableEntry> fluorescence = {{0, "Direct"}, {1, "Adaptation"}};
    const int32_t key = CVQV58000::Hash(id);
    if (key == CVQV58000::Hash("Laser")) return &laser;
    if (key == CVQV58000::Hash("MonoGrating")) return &mono;
    if (key == CVQV58000::Hash("Entrance")) return &entrance;
    if (key == CVQV58000::Hash("Spectrograph")) return &modes;
    if (key == CVQV58000::Hash("Fluorescence")) return &fluorescence;
    return nullptr;
}

void InitIfSet(const CVQVar& entry, const char* node, double value) {
    // NaN compares unequal even to itself, so only isnan can detect the marker.
    if (!std::isnan(value)) entry[node].SetDefault(value);
}

// The three arrays run in parallel over nine positions about 19.2 steps apart, rounded: the third
// is 57.6, stored as 58. The last two are placeholders named "---".
void WriteFilterTables(const CVQVar& entry) {
    const int32_t steps[] = {19, 38, 58, 77, 96, 115, 134, 154, 173};
    const double values[] = {100, 50, 25, 10, 1, 0.1, 0.01, 100, 100};
    const char* names[] = {"100%", "50%", "25%", "10%", "1%", "0.1%", "0.01%", "---", "---"};
    for (int32_t i = 0; i < 9; ++i) {
        entry["Steps"][i].SetDefault(steps[i]);
        entry["Values"][i].SetDefault(values[i]);
        entry["Names"][i].SetDefault(names[i]);
    }
}

// The hole entry is written fresh at every start, also where the module
// active for the hole's selector keeps one.
void RemoveHoleEntries(const CVQVar& cfg, int32_t moduleKey) {
    const CVQVar motors = cfg["Hardware"]["Motors"]["Hole"];
    motors[moduleKey].Remove(1);
    // This reads the selector before WriteClass replaces it, so it still names the previous
    // choice. That leads through MotorPos to the key of the module whose hole entry has to go.
    const int32_t selector = cfg["Hardware"]["Selectors"]["Hole"].Get(-1);
    const CVQVar position = cfg["Common"]["MotorPos"][selector][0];
    // Without the existence test a missing position would be turned into a key and used for the
    // removal.
    if (position.Exists()) motors[static_cast<int32_t>(position)].Remove(1);
}

void WriteClass(const CVQVar& cfg, int32_t moduleKey, const ClassRow& c) {
    const CVQVar entry = cfg["Hardware"]["Motors"][c.id][moduleKey];
    int32_t saved = 0;
    // Collects bits 31 and 3 before the Mode word is touched. For a new comAnalysisMode entry the
    // fallback 8 supplies bit 3; once the word is stored, the user's own bit counts.
    if (c.savedBits) {
        const auto first = static_cast<uint32_t>(entry["Mode"].Get(0));
        const bool analysis = CVQV58000::Hash(c.id) == CVQV58000::Hash("comAnalysisMode");
        const auto second = static_cast<uint32_t>(entry["Mode"].Get(analysis ? 8 : 0));
        saved = static_cast<int32_t>((first & 0x80000000u) | (second & 8u));
    }
    // The selector holds the hash of "Instrument", not the module key under which the entry itself
    // is stored.
    cfg["Hardware"]["Selectors"][c.id] = static_cast<int32_t>(GetHash("Instrument"));
    entry["ID"] = c.id;
    entry["Name"] = c.name ? c.name : c.id;
    // A missing Mode is created first, so the read that follows finds a value in either case.
    entry["Mode"].SetDefault(c.newMode | saved);
    const auto stored = static_cast<uint32_t>(static_cast<int32_t>(entry["Mode"]));
    // Only the keep bits of the stored word survive; the rest comes from the table. A stored
    // 0x24469 for Grating keeps bit 0, loses bit 3 and ends as 0x24461.
    entry["Mode"] =
        static_cast<int32_t>((stored & c.keep) | static_cast<uint32_t>(c.forced | saved));
    const int32_t key = CVQV58000::Hash(c.id);
    // The hole gets only a neutral scale, factor 1 and offset 0, and leaves before the motor
    // parameters.
    if (key == CVQV58000::Hash("Hole")) {
        entry["Af"].SetDefault(1.0);
        entry["Bf"].SetDefault(0.0);
        return;
    }
    // The order in which each class's parameters are first written.
    const bool addrFirst = key == CVQV58000::Hash("Grating") || key == CVQV58000::Hash("Filter") ||
                           c.savedBits || key == CVQV58000::Hash("DetShutter");
    if (addrFirst) {
        InitIfSet(entry, "Addr", c.addr);
        InitIfSet(entry, "Type", c.type);
    } else {
        InitIfSet(entry, "Type", c.type);
        InitIfSet(entry, "Addr", c.addr);
    }
    InitIfSet(entry, "Speed", c.speed);
    InitIfSet(entry, "Accel", c.accel);
    InitIfSet(entry, "Back", c.back);
    // Both slits share the default scale, while AlignID is rewritten at each start with the slit's
    // own id.
    if (key == CVQV58000::Hash("FirstSlit") || key == CVQV58000::Hash("SecondSlit")) {
        entry["Af"].SetDefault(-0.625);
        entry["Bf"].SetDefault(0.0);
        entry["AlignID"] = c.id;
    }
    if (key == CVQV58000::Hash("Filter")) {
        // 384 is 128 + 256, bits 7 and 8, which are the two placeholder positions of the filter
        // tables.
        entry["Skip"].SetDefault(384.0);
        WriteFilterTables(entry);
    }
    // Each element has its own default, so a renamed choice is kept while missing ones are filled
    // in.
    if (const std::vector<TableEntry>* table = ValueTable(c.id)) {
        for (size_t i = 0; i < table->size(); ++i) {
            const auto n = static_cast<int32_t>(i);
            entry["Values"][n].SetDefault((*table)[i].value);
            entry["Names"][n].SetDefault((*table)[i].name);
        }
    }
}

}  // namespace

// Writes every class for the given module key. The flag old affects just the three path selectors.
void WriteDeviceTree(CVQStatus* ctx, int32_t moduleKey, bool old) {
    const CVQVar cfg = ConfigRoot(ctx);
    for (const ClassRow& c : kClasses) {
        const int32_t key = CVQV58000::Hash(c.id);
        // An old configuration's path selectors are rebuilt from their
        // defaults; only this module's entries go, other modules keep theirs.
        if (old && (key == CVQV58000::Hash("Entrance") || key == CVQV58000::Hash("Spectrograph") ||
                    key == CVQV58000::Hash("Fluorescence")))
            cfg["Hardware"]["Motors"][c.id][moduleKey].Remove(1);
        // Must come before WriteClass, which would otherwise keep the old Mode bits, Af and Bf and
        // overwrite the selector needed for the removal.
        if (key == CVQV58000::Hash("Hole")) RemoveHoleEntries(cfg, moduleKey);
        WriteClass(cfg, moduleKey, c);
    }
}
