// The second microscope's motor records, written at every start: the
// selector entry, identity and forced Mode bits each time, every other value
// only where it is missing; the conversions of older configurations and the
// polarisers' calibration from their element tables.

#include <vector>

#include "modules/acquisition/shared/sorvex/sorvex_motor_records.h"
#include "zelt.h"

namespace {

using R = VQMotorRecord;
// The literal is above the int32_t maximum, so bit 31 makes the result negative. The explicit cast
// is needed because brace initialisation of a record refuses the narrowing from unsigned.
constexpr int32_t kInverse = static_cast<int32_t>(0x80000cb0u);
// Spacing is about 19 steps per stop. These are also the first seven entries of the Filter row's
// nine-stop list. The Density row copies the vector when Rows() first runs, so that first call
// must come after this file's static initialisation.
const std::vector<int32_t> kSteps7 = {19, 38, 58, 77, 96, 115, 134};

// Builds a row without position lists. Card and Delay are optional: SecExit (3, 2, false, 1000)
// gets Addr 3, Type 2 and Delay 1000, while ThirdExit (3, 2, true) gets the same Addr and Type
// with Card 1 and no Delay.
R Switch(const char* id, const char* name, int32_t addr, int32_t type, bool card1,
         int32_t delay = 0) {
    // The initialisers are positional and must follow the field order of VQMotorRecord. The casts
    // to double are required, as braces do not accept a non-constant integer where a double is
    // expected.
    R r{id,
        name,
        0xcb1,
        0xcb0,
        {{"Addr", static_cast<double>(addr)}, {"Type", static_cast<double>(type)}},
        {},
        {},
        {}};
    // For a false flag the entry is left out of the row altogether, not listed as 0.
    if (card1) r.values.push_back({"Card", 1});
    // Zero means "no Delay entry", so a row cannot ask for an explicit delay of 0 through this
    // helper.
    if (delay) r.values.push_back({"Delay", static_cast<double>(delay)});
    return r;
}

// Af here is only a starting value. For Pol1 and Pol2, WriteZeltTree goes on to call ApplyChooser,
// which sets Af, Bf, Minz and Maxz from the selected element when that element has a non-zero Af;
// Pol3 gets no such call there.
R Polariser(const char* id, const char* name, int32_t addr) {
    return {id,
            name,
            0x808423,
            0x808422,
            {{"Af", 0.00535625},
             {"Addr", static_cast<double>(addr)},
             {"Type", 1},
             {"Speed", 50},
             {"Back", 100},
             {"Card", 1}},
            {},
            {},
            {}};
}

// The order of the rows matters: WriteZeltTree hangs extra work on the PolSel2 and Pol3 rows and
// counts on PolSel1, Pol1 and Pol2 standing before them. Addresses do not identify a row, since
// Edge, BeamExp and InjFiber all have Addr 1 with Type 7, and rows of Type -1 have no Addr at all.
const std::vector<R>& Rows() {
    // Built once, on the first call. The last three lists of a row run in parallel: in MonoHead,
    // index 1 joins 2, 1 and "B". The first may be empty while the other two are filled, as in
    // Laser, but filled lists must keep equal lengths.
    static const std::vector<R> rows = {
        {"Grating",
         "Grating",
         0x24470,
         0x24470,
         {{"Addr", 8}, {"Type", 2}, {"Delay", 9000}},
         {},
         {},
         {}},
        {"Filter",
         "ND Filter",
         0x900422,
         0x900422,
         {{"Addr", 3}, {"Type", 1}, {"Speed", 50}, {"Back", 100}},
         {19, 38, 58, 77, 96, 115, 134, 153, 172},
         {100, 50, 25, 10, 5, 3.2, 1, 0.1, 0.01},
         {"100%", "50%", "25%", "10%", "5%", "3.2%", "1%", "0.1%", "0.01%"}},
        {"Measurement",
         "Measurement",
         0xa0425,
         0xa0424,
         {{"Type", -1}},
         {},
         {0, 1, 2},
         {"Raman", "PL", "ULF"}},
        {"Laser",
         "Laser",
         0x200a1424,
         0x200a1424,
         {{"Type", -1}},
         {},
         {512, 656, 400, 670, 700},
         {"512 nm", "656 nm", "400 nm", "670 nm", "700 nm"}},
        {"LaserFilter",
         "Filter type",
         0x20425,
         0x20424,
         {{"Type", -1}},
         {0, 1, 2},
         {0, 1, 2},
         {"Notch", "Edge", "PL"}},
        {"MonoHead", "Mono head", 0x425, 0x424, {{"Type", -1}}, {0, 2}, {0, 1}, {"A", "B"}},
        {"Spectro",
         "Spectro",
         0x804c22,
         0x804c22,
         {{"Type", 1}, {"Back", 8000}, {"Addr", 1}, {"Speed", 15000}},
         {},
         {},
         {}},
        {"Slit",
         "Slit",
         0x808422,
         0x808422,
         {{"Type", 1},
          {"Addr", 5},
          {"Af", 0.06125},
          {"Bf", 200},
          {"DefPos", 150},
          {"Back", 200},
          {"Speed", 1000}},
         {},
         {},
         {}},
        {"Hole",
         "Hole",
         0x808422,
         0x808422,
         {{"Type", 1},
          {"Addr", 4},
          {"Af", 0.06125},
          {"Bf", 200},
          {"DefPos", 70},
          {"Back", 200},
          {"Speed", 1000}},
         {},
         {},
         {}},
        {"Video",
         "Video",
         kInverse,
         kInverse,
         {{"Addr", 2}, {"Type", 2}, {"Delay", 2000}},
         {},
         {},
         {}},
        {"VideoAFM",
         "VideoAFM",
         static_cast<int32_t>(0x80000cb1u),
         kInverse,
         {{"Addr", 8}, {"Type", 2}, {"Card", 1}},
         {},
         {},
         {}},
        {"LaserShutter",
         "Laser",
         0x100ca0,
         0x100ca0,
         {{"Addr", 4}, {"Type", 3}, {"Delay", 1000}},
         {},
         {0, 1},
         {"Off", "On"}},
        {"Edge",
         "Edge 2Pos",
         0xcb1,
         0xcb0,
         {{"Addr", 1}, {"Type", 7}, {"Delay", 1000}},
         {},
         {},
         {}},
        {"BeamExp",
         "Beam Expander",
         0xcb1,
         0xcb0,
         {{"Addr", 1}, {"Type", 7}, {"Delay", 1000}},
         {},
         {},
         {}},
        {"Diode", "Diode", 0xcb0, 0xcb0, {{"Addr", 1}, {"Type", 3}}, {}, {}, {}},
        {"VisUV", "Range", 0x431, 0x430, {{"Addr", 4}, {"Type", 2}}, {}, {0, 1}, {"UV", "Visible"}},
        {"DetPath", "DetPath", 0x1ca4, 0x1ca4, {{"Type", -1}}, {}, {}, {}},
        {"AFM", "AFM", 0x431, 0x430, {{"Addr", 1}, {"Type", 2}}, {}, {0, 1}, {"Off", "On"}},
        Switch("Fiber", "Fiber Entrance", 5, 2, true),
        Switch("SecExit", "2nd Exit", 3, 2, false, 1000),
        Switch("ThirdExit", "3rd Exit", 3, 2, true),
        Switch("Laser2", "LaserInt/Ext Motor", 5, 2, false, 1000),
        Switch("Laser3", "BenchMotor Laser2", 6, 2, false, 1000),
        Switch("Laser4", "BenchMotor Laser3", 7, 2, false, 1000),
        Switch("Laser5", "BenchMotor Laser4", 4, 2, true),
        Switch("Laser6", "BenchMotor Laser5", 5, 2, true),
        Switch("DetShutter", "Detector Shutter", 2, 3, false),
        {"Splitter",
         "Splitter",
         0x800423,
         0x800422,
         {{"Addr", 1}, {"Type", 1}, {"Speed", 50}, {"Back", 100}, {"Card", 1}},
         {10, 100, 1000},
         {0, 1, 2},
         {"Off", "Tandrel", "Video"}},
        {"Density",
         "Density",
         0x900423,
         0x900422,
         {{"Addr", 3}, {"Type", 1}, {"Speed", 50}, {"Back", 100}, {"Card", 1}},
         kSteps7,
         {100, 50, 25, 10, 1, 0.1, 0.01},
         {"100%", "50%", "25%", "10%", "1%", "0.1%", "0.01%"}},
        {"PolSel1",
         "Laser. Pol.",
         0x425,
         0x424,
         {{"Type", -1}},
         {},
         {0, 1, 2, 3, 4, 5, 6},
         {"L/2 vis", "L/2 uv", "L/2 nir", "L/4 vis", "L/4 uv", "L/4 nir", "No"}},
        {"PolSel2",
         "Raman. Pol.",
         0x425,
         0x424,
         {{"Type", -1}},
         {},
         {0, 1, 2, 3},
         {"Ana vis", "Ana uv", "Ana nir", "No"}},
        Polariser("Pol1", "Laser Pol.", 2),
        Polariser("Pol2", "Raman Pol.", 3),
        Polariser("Pol3", "SpecialMotor4", 4),
        {"Transmission",
         "Transmission",
         0x800423,
         0x800422,
         {{"Addr", 8}, {"Type", 1}, {"Speed", 50}, {"Back", 100}, {"Card", 1}},
         {19, 38, 58, 77},
         {0, 1, 2, 3},
         {"A", "B", "C", "D"}},
        Switch("TrFiber", "Transmission Entrance", 6, 2, true),
        Switch("InjFiber", "Fiber Injection", 1, 7, false, 1000),
        {"Edge41",
         "Edge Position",
         0x800ca3,
         0x800ca2,
         {{"Addr", 2}, {"Type", 1}, {"Speed", 50}, {"Back", 100}},
         {19, 38, 58, 77},
         {0, 1, 2, 3},
         {"1", "2", "3", "4"}},
        {"Edge42",
         "Edge Angle",
         0x800ca3,
         0x800ca2,
         {{"Addr", 6}, {"Type", 1}, {"Speed", 50}, {"Back", 100}},
         {19, 38, 58, 77},
         {0, 1, 2, 3},
         {"1", "2", "3", "4"}},
        {"Entrance",
         "Collection",
         0x425,
         0x424,
         {{"Type", -1}},
         {},
         {0, 1, 2},
         {"Microscope", "Fiber", "Transmission"}},
        {"EdgeCut", "Cut-off", 0xc08425, 0xc08424, {{"Type", -1}, {"Af", 0.0001}}, {}, {}, {}},
        {"StageXYPath", "StageXYPath", 0x1ca4, 0x1ca4, {{"Type", -1}}, {}, {}, {}},
    };
    return rows;
}

// The match rests on the hashes alone, so a new row's id must not share a hash with an id tested
// in WriteZeltTree, or that row would trigger the same special step.
bool Is(const R& r, const char* id) {
    return CVQInstrument::Hash(r.id) == CVQInstrument::Hash(id);
}

}  // namespace

// Takes the calibration of one optical element from the motor's Chooser tables, with the
// selector's position as the index: position 3 of PolSel1, "L/4 vis", reads entry 3 of each table.
// The results also go back through a and b.
void CVQInstrument::ApplyChooser(const CVQVar& motor, int32_t position, double& a, double& b) {
    a = motor["Chooser"]["Af"][position].Get(0.0);
    // An absent or zero Af means there is no calibration for this position. Leaving here avoids
    // the division by zero below and keeps the motor's values as they are; a is then 0 and b still
    // holds whatever the caller passed in.
    if (a == 0.0) return;
    // This is the point x where a * x + Bf becomes zero. With Af 0.005 and Bf 10 it is -10 / 0.005
    // = -2000, so the motor's own Bf differs in meaning from the table's.
    b = -static_cast<double>(motor["Chooser"]["Bf"][position]) / a;
    motor["Af"].Set(a, 1);
    motor["Bf"].Set(b, 1);
    // The travel limits belong to the element as well and are copied unscaled, with no check that
    // Minz lies below Maxz.
    motor["Minz"].Set(static_cast<double>(motor["Chooser"]["Minz"][position]), 1);
    motor["Maxz"].Set(static_cast<double>(motor["Chooser"]["Maxz"][position]), 1);
}

// The key picks this microscope's branch beneath each motor and each stored position. The work is
// one pass over Rows(), with some steps placed before a row is written and others after it.
void WriteZeltTree(CVQStatus* ctx, int32_t key) {
    const CVQVar cfg = ConfigRoot(ctx);
    // The const applies to the handle, not to the tree: the assignments below go through it into
    // the configuration.
    const CVQVar motors = cfg["Hardware"]["Motors"];
    const CVQVar pos = cfg["Common"]["MotorPos"];
    for (const R& r : Rows()) {
        // A seven-stop filter list keeps the two stops the defaults append hidden.
        if (Is(r, "Filter") && motors["Filter"][key]["Values"].GetSize() == 7)
            motors["Filter"][key]["Skip"] |= 0x180;
        // Without the two-axis mount the laser mask of the measurement kinds goes.
        if (Is(r, "Edge41") && !motors["Edge41"][key].Exists())
            pos["Laser"]["Side"]["Skip"].Remove(1);
        // Both tests above must see the configuration as it was stored. Writing the Filter row can
        // lengthen a list of seven to nine, whose indexes 7 and 8 are the bits of 0x180, and
        // writing Edge41 creates the very record whose absence is tested. The laser mask is
        // therefore removed only while Edge41 has no record yet.
        WriteMotorRecord(cfg, key, r);
        // Each selector and its polariser point at each other, so a renamed id has to change on
        // both sides. The links are assigned on each run, before the rows of Pol1 and Pol2 have
        // had their turn.
        if (Is(r, "PolSel2")) {
            motors["PolSel1"][key]["LinkTo"] = "Pol1";
            motors["PolSel2"][key]["LinkTo"] = "Pol2";
            motors["Pol1"][key]["LinkFrom"] = "PolSel1";
            motors["Pol2"][key]["LinkFrom"] = "PolSel2";
        }
        // Pol3 is the last of the three polariser rows, so the records of Pol1 and Pol2 are
        // already filled in. Pol3 itself receives neither the unit nor a calibration here.
        if (Is(r, "Pol3")) {
            // A single byte, the degree sign in Latin-1. Typing the character into a UTF-8 source
            // would store two bytes instead.
            motors["Pol1"][key]["Unit"] = "\xB0";
            motors["Pol2"][key]["Unit"] = "\xB0";
            // These only satisfy ApplyChooser's reference parameters; the lasting result is what
            // it writes into the motor's record.
            double a = 0.0, b = 0.0;
            // The index is the selector's stored position, so the calibration is worked out afresh
            // from the tables on each run.
            CVQInstrument::ApplyChooser(motors["Pol1"][key], pos["PolSel1"][key], a, b);
            CVQInstrument::ApplyChooser(motors["Pol2"][key], pos["PolSel2"][key], a, b);
        }
    }
    // An older configuration's records of the ULF mount go.
    if (motors["ULF"][key].Exists())
        for (const char* old : {"ULF", "ULF41", "ULF42"}) motors[old][key].Remove(1);
}
