// The microscope spectrometer's motor records, written at every start: the
// selector entry, identity and forced Mode bits each time, every other value
// only where it is missing.

#include <vector>

#include "modules/acquisition/shared/sorvex/sorvex_motor_records.h"
#include "tricen.h"

namespace {

// Holds the motor table and writes it into the configuration under the module's key.
// WriteTricenTree runs on the module's first call, before the cut-off set-up, passes each row to
// WriteMotorRecord, then corrects two types and drops outdated records. The table is built once,
// on first use, and lives until the program ends, so the returned reference stays valid. A motor
// without a record is not moved: Move returns 0 for it before reaching the electronics.
const std::vector<VQMotorRecord>& Rows() {
    // The two Mode words are the default and the forced bits. Where they differ, as in 0x431 and
    // 0x430, it is by bit 0, which marks a motor as not fitted: it starts unfitted, but a later
    // choice to fit it survives the next start. The three lists run in parallel, so the filter's
    // third stop is step 58, value 25, name "25%".
    static const std::vector<VQMotorRecord> rows = {
        {"Microscope", "Microscope", 0x431, 0x430, {{"Addr", 1}, {"Type", 2}}, {0, 1}, {0, 1}, {"Principal", "AFM"}},
        {"Grating", "Grating", 0x24470, 0x24470, {{"Addr", 8}, {"Type", 2}, {"Delay", 9000}}, {}, {}, {}},
        {"Filter", "ND Filter", 0x900422, 0x900422, {{"Addr", 3}, {"Type", 1}, {"Speed", 50}, {"Back", 100}},
         {19, 38, 58, 77, 96, 115, 134}, {100, 50, 25, 10, 1, 0.1, 0.01},
         {"100%", "50%", "25%", "10%", "1%", "0.1%", "0.01%"}},
        {"Measurement", "Measurement", 0xa0425, 0xa0424, {{"Type", -1}}, {}, {0, 1, 2}, {"Raman", "PL", "ULF"}},
        {"Laser", "Laser", 0x200a1424, 0x200a1424, {{"Type", -1}}, {}, {512, 656, 400, 670, 700},
         {"512 nm", "656 nm", "400 nm", "670 nm", "700 nm"}},
        {"Spectro", "Spectro", 0x804c22, 0x804c22, {{"Type", 1}, {"Back", 8000}, {"Addr", 1}, {"Speed", 15000}}, {}, {}, {}},
        {"Slit", "Slit", 0x808422, 0x808422,
         {{"Addr", 5}, {"Type", 1}, {"Af", 0.06125}, {"Bf", 200}, {"DefPos", 150}, {"Back", 200}, {"Speed", 1000}},
         {}, {}, {}},
        {"Hole", "Hole", 0x808422, 0x808422,
         {{"Addr", 4}, {"Type", 1}, {"Af", 0.06125}, {"Bf", 200}, {"DefPos", 70}, {"Back", 200}, {"Speed", 1000}},
         {}, {}, {}},
        {"Video", "Video", static_cast<int32_t>(0x80000cb0u), static_cast<int32_t>(0x80000cb0u),
         {{"Addr", 2}, {"Type", 2}, {"Delay", 2000}}, {}, {}, {}},
        {"VideoAFM", "VideoAFM", static_cast<int32_t>(0x80000cb1u), static_cast<int32_t>(0x80000cb0u),
         {{"Addr", 8}, {"Type", 2}, {"Card", 1}}, {}, {}, {}},
        {"LaserShutter", "Laser", 0x100ca0, 0x100ca0, {{"Addr", 6}, {"Type", 2}, {"Delay", 1000}}, {}, {0, 1}, {"Off", "On"}},
        {"Edge", "Edge 2Pos", 0xcb1, 0xcb0, {{"Addr", 3}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Diode", "Diode", 0xcb0, 0xcb0, {{"Addr", 1}, {"Type", 3}}, {}, {}, {}},
        {"VisUV", "Range", 0x431, 0x430, {{"Addr", 4}, {"Type", 2}}, {}, {0, 1}, {"UV", "Visible"}},
        {"Laser2", "LaserInt/Ext Motor", 0xcb1, 0xcb0, {{"Addr", 5}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Laser3", "BenchMotor Laser2", 0xcb1, 0xcb0, {{"Addr", 6}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Laser4", "BenchMotor Laser3", 0xcb1, 0xcb0, {{"Addr", 7}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Laser5", "BenchMotor Laser4", 0xcb1, 0xcb0, {{"Addr", 4}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
        {"Laser6", "BenchMotor Laser5", 0xcb1, 0xcb0, {{"Addr", 5}, {"Type", 2}, {"Delay", 1000}}, {}, {}, {}},
    };
    return rows;
}

}  // namespace

void WriteTricenTree(CVQStatus* ctx, int32_t moduleKey) {
    const CVQVar cfg = ConfigRoot(ctx);
    for (const VQMotorRecord& r : Rows()) {
        WriteMotorRecord(cfg, moduleKey, r);
        const CVQVar entry = cfg["Hardware"]["Motors"][r.id][moduleKey];
        const int32_t key = CVQInstrument::Hash(r.id);
        // WriteMotorRecord fills Type only where it is missing, so these two are overwritten here:
        // a stored 7 becomes 2 again at each start.
        if (key == CVQInstrument::Hash("LaserShutter") || key == CVQInstrument::Hash("Edge")) entry["Type"] = 2;
    }
    // An older configuration's records of the ULF mount go (this module's only).
    const CVQVar motors = cfg["Hardware"]["Motors"];
    // "ULF" itself is the trigger: a configuration holding just ULF41 or ULF42 keeps them.
    if (motors["ULF"][moduleKey].Exists())
        for (const char* old : {"ULF", "ULF41", "ULF42"}) motors[old][moduleKey].Remove(1);
}
