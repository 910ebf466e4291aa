// The compact microscope's 27 motor records, written at every start: the
// selector entry, identity and forced Mode bits each time, every other value
// only where it is missing. An older configuration's "FilterR" wheel becomes
// the base of the second filter wheel.

#include <vector>

#include "modules/acquisition/shared/sorvex/sorvex_motor_records.h"
#include "quintar.h"

namespace {

// Brings the stored configuration to the set of motor records the module works with, keeping
// values the user already has. The order in WriteQuintarTree matters: FilterV comes first because
// its Mode decides how the combined Filter is recorded, then an old FilterR wheel is taken over,
// then come VideoF and Filter, and the remaining rows last. WriteRow stands between the row tables
// and the shared record writer and adjusts the spectrometer's Mode where it has no address.
const std::vector<VQMotorRecord>& FirstRows() {
    // The first Mode word is for a new record, the second is forced onto a stored one whose bits 0
    // and 16 are kept. Microscope with 0x431 and 0x430 therefore starts out of use, and once the
    // user clears bit 0 it stays in use.
    static const std::vector<VQMotorRecord> rows = {
        {"Spectro", "Spectro", 0x804C22, 0x804C22,
         {{"Addr", 1}, {"Type", 0}, {"Speed", 2000}, {"Accel", 0}, {"Back", 100}, {"MinSpeed", 200}, {"MaxSpeed", 12000}},
         {}, {}, {}},
        {"Grating", "Grating", 0x25464, 0x25464, {{"Type", 0}}, {}, {}, {}},
        {"Microscope", "Microscope", 0x431, 0x430, {{"Addr", 8}, {"Type", 2}}, {0, 1}, {0, 1}, {"Principal", "AFM"}},
        {"FilterV", "Filter", 0x900C23, 0x900C22,
         {{"Addr", 2}, {"Type", 1}, {"Speed", 350}, {"Accel", 1}, {"Back", 100}},
         {7, 70, 135, 200, 265, 330}, {100, 50, 25, 10, 1, 0.1}, {"100%", "50%", "25%", "10%", "1%", "0.1%"}},
    };
    return rows;
}

// Written only while the second filter wheel is in use. It has the same Type and Addr as Video, so
// both drive one output.
const VQMotorRecord& VideoFRow() {
    static const VQMotorRecord row = {"VideoF", "VideoF", 0xCB0, 0xCB0, {{"Addr", 1}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}};
    return row;
}

// The extra bits go into both Mode words. 0x100000 gives 0x900422 for a single wheel. 0x4000004
// gives 0x4800426, where bit 2 keeps Filter itself from being sent to the board, as MotorHook
// moves FilterV and VideoF in its place.
VQMotorRecord FilterRow(int32_t extra) {
    return {"Filter", "Filter", extra | 0x800422, extra | 0x800422,
            {{"Addr", 2}, {"Type", 1}, {"Speed", 350}, {"Accel", 1}, {"Back", 100}},
            {7, 70, 135, 200, 265, 330}, {100, 50, 25, 10, 1, 0.1}, {"100%", "50%", "25%", "10%", "1%", "0.1%"}};
}

// The order of the stops is part of the contract with SwitchVideo and MotorHook, which index Steps
// directly. Laser entry 3 is the viewing place. TandPos entry 0 serves the trinocular path, entry
// 1 is the default Raman place and entry 2 the scan-mirror place.
const std::vector<VQMotorRecord>& LastRows() {
    // The laser shutters' addresses 1, 2 and 4 are masks in one output byte: all three open give
    // 0x07, so a further shutter would need a bit of its own.
    static const std::vector<VQMotorRecord> rows = {
        {"Laser", "Laser", 0x8A0422, 0x8A0422, {{"Addr", 4}, {"Skip", 8}, {"Type", 1}, {"Speed", 200}, {"Accel", 0}},
         {280, 145, 5, 0}, {786.704, 637.572, 532, 0}, {"786 nm", "637 nm", "532 nm", "VISU"}},
        {"Slit", "Slit", 0x808422, 0x808422, {{"Addr", 5}, {"Back", 0}, {"Type", 1}, {"Speed", 200}, {"Accel", 0}},
         {0, 110, 70, 30}, {0, 50, 100, 200}, {"0 \xB5m", "50 \xB5m", "100 \xB5m", "200 \xB5m"}},
        {"Hole", "Hole", 0x808422, 0x808422, {{"Addr", 3}, {"Back", 0}, {"Type", 1}, {"Speed", 200}, {"Accel", 0}},
         {24, 73, 126}, {100, 300, 500}, {"100 \xB5m", "300 \xB5m", "500 \xB5m"}},
        {"LaserPol", "Laser pol", 0x800422, 0x800422, {{"Addr", 2}, {"Type", 1}, {"Speed", 200}, {"Accel", 0}},
         {20, 50, 90}, {0, 1, 2}, {"Horizontal", "Vertical", "Circular"}},
        {"RamanPol", "Raman pol", 0x800422, 0x800422, {{"Addr", 6}, {"Type", 1}, {"Speed", 200}, {"Accel", 0}},
         {10, 20, 30}, {0, 1, 2}, {"Horizontal", "Vertical", "None"}},
        {"TandPos", "TandPos", 0xCA3, 0xCA2, {{"Addr", 2}, {"Type", 1}, {"Speed", 200}, {"Accel", 0}},
         {0, 3600, 6500}, {0, 1, 2}, {"Camera", "Mirror", "Tandrel"}},
        {"Video", "Video", 0xCB0, 0xCB0, {{"Addr", 1}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"VideoAFM", "VideoAFM", 0xCB1, 0xCB0, {{"Addr", 5}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Trino", "Trino", 0xCB0, 0xCB0, {{"Addr", 6}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Fiber", "Fiber", 0x431, 0x430, {{"Addr", 7}, {"Type", 2}}, {}, {0, 1}, {"Off", "On"}},
        {"Output", "Output", 0x100C35, 0x100C34, {{"Addr", -1}}, {}, {0, 1}, {"Camera", "Trinocular"}},
        {"Illuminator", "Illuminator", 0xCB1, 0xCB0, {{"Addr", 5}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"LaserShutter1", "LaserShutter1", 0xCB0, 0xCB0, {{"Addr", 1}, {"Type", 3}}, {}, {}, {}},
        {"LaserShutter2", "LaserShutter2", 0xCB0, 0xCB0, {{"Addr", 2}, {"Type", 3}}, {}, {}, {}},
        {"LaserShutter3", "LaserShutter3", 0xCB0, 0xCB0, {{"Addr", 4}, {"Type", 3}}, {}, {}, {}},
        {"LaserShutter", "Laser", 0x101CA4, 0x101CA4, {{"Type", 0}}, {}, {0, 1}, {"Off", "On"}},
        {"WhiteLamp", "White lamp", 0x500CA0, 0x500CA0, {{"Addr", 3}, {"Type", 4}}, {}, {}, {}},
        {"StageXYPath", "StageXYPath", 0x1CA4, 0x1CA4, {{"Type", -1}}, {}, {}, {}},
        {"ReadDiode", "ReadDiode", 0xCA0, 0xCA0, {{"Addr", 1}}, {}, {}, {}},
        {"LaserFilter", "Filter type", 0x20425, 0x20424, {{"Type", -1}}, {0, 1, 2}, {0, 1, 2}, {"Notch", "Edge", "PL"}},
        {"IlluminatorV", "Illuminator", 0x100C25, 0x100C24, {{"Type", -1}, {"ExtMode", 1}}, {}, {0, 1},
         {"Dark field", "Bright field"}},
    };
    return rows;
}

// The Quintar rule on top of the shared one: a spectrometer without a motor
// address (the fixed-spectrometer types) gets bit 21 in both Mode values.
void WriteRow(const CVQVar& cfg, int32_t moduleKey, const VQMotorRecord& r) {
    // A missing address reads 0 and so counts as a motor with an address; a first start thus
    // writes the plain row.
    if (CVQInstrument::Hash(r.id) == CVQInstrument::Hash("Spectro") &&
        static_cast<int32_t>(cfg["Hardware"]["Motors"][r.id][moduleKey]["Addr"]) < 0) {
        // The row tables are shared static data, so the change is made on a copy. A stored Mode of
        // 0x10000 with address -1 becomes 0xA14C22: the row's bits, bit 21 and the user's bit 16.
        VQMotorRecord fixed = r;
        fixed.newMode |= 0x200000;
        fixed.startMode |= 0x200000;
        WriteMotorRecord(cfg, moduleKey, fixed);
        return;
    }
    WriteMotorRecord(cfg, moduleKey, r);
}

}  // namespace

void WriteQuintarTree(CVQStatus* ctx, int32_t moduleKey) {
    const CVQVar cfg = ConfigRoot(ctx);
    const CVQVar motors = cfg["Hardware"]["Motors"];
    // These rows make sure that FilterV has its Mode before it is tested below.
    for (const VQMotorRecord& r : FirstRows()) WriteRow(cfg, moduleKey, r);
    // An older configuration's wheel becomes the base of the second filter wheel.
    const CVQVar old = motors["FilterR"][moduleKey];
    // The old record is removed whether or not it was in use, so the takeover happens once.
    // Records of other modules under FilterR stay.
    if (old.Exists()) {
        if (!(static_cast<int32_t>(old["Mode"]) & 1)) {
            const CVQVar filter = motors["Filter"][moduleKey];
            // Copied before the Filter row is written, which then only fills what is missing: an
            // old wheel with 100, 30 and 3 keeps these and gets the default 10 as its fourth
            // value.
            for (const char* list : {"Values", "Steps", "Names"}) filter[list].CopyFrom(old[list]);
            // Puts the second wheel in use, so the test below also writes VideoF and gives Filter
            // its combined Mode in this same start.
            motors["FilterV"][moduleKey]["Mode"] &= ~1;
        }
        old.Remove(1);
    }
    int32_t extra = 0x100000;
    // Reads the Mode as it is after the takeover, not as it was stored.
    if (!(static_cast<int32_t>(motors["FilterV"][moduleKey]["Mode"]) & 1)) {
        WriteRow(cfg, moduleKey, VideoFRow());
        extra = 0x4000004;
    }
    WriteRow(cfg, moduleKey, FilterRow(extra));
    for (const VQMotorRecord& r : LastRows()) WriteRow(cfg, moduleKey, r);
}
