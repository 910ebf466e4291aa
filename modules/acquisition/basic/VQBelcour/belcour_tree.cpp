// The device records written at every start: the selector entry, "ID",
// "Name" and the forced "Mode" bits each time (the absent bit 0 is the
// configuration's), every parameter and stop only where it is missing; the
// filter wheels named and flagged after the density selector and the second
// wheel as the previous start left them, and the density table written
// whole when it is missing.

#include <cstdio>
#include <vector>

#include "belcour.h"

namespace {

// A numeric field of a device record. It is written as a default only, so a configured value
// survives.
struct DeviceParam {
    const char* name;
    double value;
};

// Template of one device record. "id" is the key the code looks the motor up by, "name" is only
// the text shown. Steps, values and names are parallel lists over the stops, so an entry added to
// one usually needs its partner in the others.
struct Device {
    const char* id;
    const char* name;
    // defaultMode applies only when the record has no mode yet, which is how a device starts as
    // absent. The forced bits replace everything but bit 0 at every start.
    int32_t defaultMode, forced;  // forced 0: the filter wheels' rule
    std::vector<DeviceParam> params;
    std::vector<int32_t> steps;
    std::vector<double> values;
    std::vector<const char*> names;
};

// End, middle and end of a three-stop switch. SetMotorState takes only the middle one from here;
// for the ends it uses targets of its own.
const std::vector<int32_t> kSwitchSteps = {-1, 10, 10000};
const std::vector<double> kThree = {0, 1, 2};
const std::vector<const char*> kOffMedOn = {"Off", "Med", "On"};
// Stop i of a wheel lies at 4 + 5 * i, so the 10% stop, index 3, is at step 19.
const std::vector<int32_t> kWheelSteps = {4, 9, 14, 19, 24, 29, 34, 39, 44};
// Transmissions in percent, from density 0 up to 6. SelectDensityFilters computes with these
// values; the names below are only shown and must keep the same order.
const std::vector<double> kWheelValues = {100, 50, 25, 10, 1, 0.1, 0.01, 0.001, 0.0001};
const std::vector<const char*> kWheelNames = {"100%", "50%",   "25%",    "10%",    "1%",
                                              "0.1%", "0.01%", "0.001%", "0.0001%"};

// The densities offered by "FilterOD", whose position is an index into this list. The loop in
// WriteBelcourTree repeats the length 31, so both have to change together.
const double kDensities[31] = {0.0, 0.3, 0.6, 0.9, 1.0, 1.2, 1.3, 1.5, 1.6, 1.8, 1.9,
                               2.0, 2.1, 2.3, 2.5, 2.6, 2.8, 3.0, 3.3, 3.5, 3.6, 4.0,
                               4.3, 4.5, 4.6, 5.0, 5.3, 5.5, 6.0, 7.0, 8.0};

// Builds a motor moved in units. With the range flag it gets Range 1000, and MoveMotorTo then
// turns a target of 1 into 100000.
Device Stepper(const char* id, int32_t mode, double addr, bool range) {
    Device d{id, id, mode, mode, {{"Addr", addr}, {"Type", 0}, {"Speed", 500}, {"Accel", 10}},
             {}, {}, {}};
    if (range) d.params.push_back({"Range", 1000});
    return d;
}

// Builds a switch with three stops. Having steps at all is what makes SetMotorState treat it as
// one; the middle stop can differ, as with 650 and 150 for the two laser polarisers.
Device Switch(const char* id, int32_t mode, double addr, int32_t middle = 10) {
    return {id,
            id,
            mode,
            mode,
            {{"Type", 0}, {"Addr", addr}, {"Speed", 500}, {"Accel", 10}},
            {-1, middle, 10000},
            kThree,
            kOffMedOn};
}

// The table is built once, on first use. Bit 2 in a mode marks a selector without its own motor;
// "DetPath" and "Diode" rely on it, since the library would refuse their Type of -1. Bit 0 in the
// default mode makes a device start as absent: FilterB, FilterOD, ComCCDCCD, ComLaserInj and
// Diode. Several devices name the same address, for example 11 for the scrambler and ComLaserInj,
// so an address alone does not identify a device.
const std::vector<Device>& Devices() {
    static const std::vector<Device> devices = {
        {"Grating", "Grating", 0x24420, 0x24420, {{"Addr", 0}, {"Type", 1}}, {}, {}, {}},
        {"Filter",
         "Filter A",
         0,
         0,
         {{"Addr", 3}, {"Type", 0}, {"Speed", 30}},
         kWheelSteps,
         kWheelValues,
         kWheelNames},
        {"FilterB",
         "Filter B",
         1,
         0,
         {{"Addr", 19}, {"Type", 0}, {"Speed", 50}},
         kWheelSteps,
         kWheelValues,
         kWheelNames},
        {"FilterOD", "ND filter", 0x100425, 0x100424, {{"Type", 0}}, {}, {}, {}},
        {"Laser",
         "Laser",
         0xa1424,
         0xa1424,
         {{"Type", 0}},
         {},
         {656, 532, 921, 525, 320, 735, 354},
         {"Ext1(565)", "532", "921", "He-Ne(525)", "Ext2(320)", "Ext3(735)", "Ext4(354)"}},
        {"Notch", "Notch", 0xca0, 0xca0, {{"Addr", 2}, {"Type", 1}}, {}, {}, {}},
        {"Slit",
         "Slit",
         0x808422,
         0x808422,
         {{"Type", 0},
          {"Addr", 0},
          {"Speed", 500},
          {"Accel", 10},
          {"Af", 0.25},
          {"Bf", 530},
          {"Back", 400}},
         {},
         {},
         {}},
        {"Hole",
         "Hole",
         0x808422,
         0x808422,
         {{"Type", 0},
          {"Addr", 1},
          {"Speed", 500},
          {"Accel", 10},
          {"Af", 0.25},
          {"Bf", 540},
          {"Back", 400}},
         {},
         {},
         {}},
        {"LaserPol",
         "LaserPol",
         0x424,
         0x424,
         {{"Type", 0}},
         {},
         kThree,
         {"Horizontal", "Vertical", "Circular"}},
        {"RamanPol",
         "RamanPol",
         0x420,
         0x420,
         {{"Type", 0}, {"Addr", 10}, {"Speed", 500}, {"Accel", 10}},
         {-1, 850, 10000},
         kThree,
         {"None", "Lambda/2", "Lambda/4"}},
        {"ComScrambler",
         "Scrambler",
         0x420,
         0x420,
         {{"Type", 0}, {"Addr", 11}, {"Speed", 500}, {"Accel", 10}},
         kSwitchSteps,
         kThree,
         kOffMedOn},
        {"Location",
         "Location",
         0x424,
         0x424,
         {{"Type", 0}},
         {},
         {0, 1, 2, 3},
         {"Macro90", "Retro", "Micro", "External"}},
        {"LinePoint", "LinePoint", 0x1ca4, 0x1ca4, {{"Type", 0}}, {}, {0, 1}, {"Line", "Point"}},
        {"Measure", "Measure", 0x424, 0x424, {{"Type", 0}}, {}, {0, 1}, {"Line", "Point"}},
        {"UvVisible", "Range", 0x424, 0x424, {{"Type", 0}}, {}, {0, 1}, {"Visible", "Uv"}},
        {"CameraPol",
         "CameraPol",
         0xd00ca2,
         0xd00ca2,
         {{"Type", 0}, {"Af", 2}, {"Addr", 17}, {"Speed", 50}, {"Maxz", 180}},
         {},
         {},
         {}},
        {"LightPol",
         "LightPol",
         0xd00ca2,
         0xd00ca2,
         {{"Type", 0}, {"Af", 2}, {"Addr", 18}, {"Speed", 50}, {"Maxz", 180}},
         {},
         {},
         {}},
        {"Spectro",
         "Spectro",
         0x804c22,
         0x804c22,
         {{"Type", 0}, {"Addr", 2}, {"Speed", 20000}, {"Accel", 10}, {"Back", 20000}},
         {},
         {},
         {}},
        {"Trino",
         "Trino",
         0x1004a0,
         0x1004a0,
         {{"Type", 0}, {"Addr", 6}, {"Speed", 500}, {"Accel", 10}},
         {-1, 10, 1000},
         kThree,
         {"Off", "FTIR", "On"}},
        Stepper("Video", 0xcb2, 5, true),
        Stepper("Chopper", 0xcb2, 19, true),
        Stepper("ComCCDPMT", 0xcb2, 16, true),
        {"ComCCDCCD",
         "ComCCDCCD",
         0xcb3,
         0xcb2,
         {{"Addr", 16}, {"Type", 0}, {"Speed", 500}, {"Accel", 10}, {"Range", 1000}},
         {},
         {},
         {}},
        Switch("ComMic90Mac180", 0xca0, 7),
        Switch("ComMicMac", 0xca0, 4),
        Switch("ComFiber", 0xca0, 8),
        {"ComLaserInj",
         "ComLaserInj",
         0xca1,
         0xca0,
         {{"Type", 0}, {"Addr", 11}, {"Speed", 500}, {"Accel", 10}},
         kSwitchSteps,
         kThree,
         kOffMedOn},
        {"LaserShutter",
         "Laser",
         0x100cb0,
         0x100cb0,
         {{"Addr", 1}, {"Type", 1}, {"Range", -1}},
         {},
         {0, 1},
         {"Off", "On"}},
        Stepper("ComPinHoleStep", 0xcb2, 16, true),
        {"ComPinHoleDC", "ComPinHoleDC", 0xcb0, 0xcb0, {{"Addr", 3}, {"Type", 1}}, {}, {}, {}},
        Stepper("ComLinePointStep", 0xcb2, 15, true),
        {"ComLinePointDC", "ComLinePointDC", 0xcb0, 0xcb0, {{"Addr", 4}, {"Type", 1}}, {}, {}, {}},
        Switch("ComHeNe", 0xca0, 13),
        Stepper("ComLaser1", 0xcb2, 12, true),
        Switch("ComLaserPol1", 0xca0, 9, 650),
        Switch("ComLaserPol2", 0xca0, 14, 150),
        {"DetPath", "DetPath", 0x1ca4, 0x1ca4, {{"Type", -1}}, {}, {}, {}},
        {"Diode", "Diode", 0xcb5, 0xcb4, {{"Type", -1}}, {}, {}, {}},
    };
    return devices;
}

}  // namespace

// Brings every device record under this module's key up to date. Running it again on a complete
// record changes nothing but the id, the name, the selector entry and the forced mode bits, so it
// can run at each start without losing settings.
void WriteBelcourTree(CVQStatus* ctx, int32_t key) {
    const CVQVar cfg = ConfigRoot(ctx);
    const CVQVar motors = cfg["Hardware"]["Motors"];
    const int32_t filter = CVQInstrument::Hash("Filter"), filterB = CVQInstrument::Hash("FilterB");
    for (const Device& d : Devices()) {
        const int32_t k = CVQInstrument::Hash(d.id);
        // The two wheels have no fixed mode in the table; theirs depends on whether the density
        // selector is present.
        const bool wheel = k == filter || k == filterB;
        cfg["Hardware"]["Selectors"][d.id] = CVQInstrument::Hash("Instrument");
        const CVQVar entry = motors[d.id][key];
        entry["ID"] = d.id;
        // The first wheel is "Filter A" only beside a second one.
        if (k == filter)
            entry["Name"] =
                (static_cast<int32_t>(motors["FilterB"][key]["Mode"]) & 1) ? "Filter" : "Filter A";
        else
            entry["Name"] = d.name;
        int32_t forced = d.forced;
        // With the density selector absent the wheels get 0x900422, otherwise 0x800c22. The forced
        // value of 0 in the table is not used for them.
        if (wheel)
            forced =
                0x800422 |
                ((static_cast<int32_t>(motors["FilterOD"][key]["Mode"]) & 1) ? 0x100000 : 0x800);
        // This must come before the next line, which reads the mode back: on a new record it
        // supplies the absent bit, so FilterB starts as absent.
        entry["Mode"].SetDefault(wheel ? forced | d.defaultMode : d.defaultMode);
        // Only bit 0 is kept. If the configuration cleared it for ComCCDCCD, the stored 0xcb3 has
        // become 0xcb2 and stays so; any other bit changed by hand is set back here.
        entry["Mode"] = (static_cast<int32_t>(entry["Mode"]) & 1) | forced;
        // Existing values win, so an "Af" measured by the polariser calibration is not overwritten
        // by the default of 2.
        for (const DeviceParam& p : d.params) entry[p.name].SetDefault(p.value);
        if (k == CVQInstrument::Hash("FilterOD")) {
            // The list is tested as a whole, not stop by stop: a shorter list set up by the user
            // stays short instead of being filled up to 31.
            if (!entry["Values"].Exists()) {
                for (int32_t i = 0; i < 31; ++i) {
                    char name[16];
                    // One decimal is enough for every density in the table, so the names stay
                    // distinct: 0.3 is shown as "0.3" and 8 as "8.0".
                    std::snprintf(name, sizeof name, "%.1f", kDensities[i]);
                    entry["Values"][i] = kDensities[i];
                    entry["Names"][i] = name;
                }
            }
            // The density selector has no steps, values or names in the device table, so the loops
            // below have nothing to add.
            continue;
        }
        // A device without steps gets no entry here, and its list size stays 0. SetMotorState
        // depends on that: any step would turn the device into a three-stop switch.
        for (size_t i = 0; i < d.steps.size(); ++i)
            entry["Steps"][static_cast<int32_t>(i)].SetDefault(d.steps[i]);
        // Defaults are set stop by stop, so a single edited transmission is kept while missing
        // ones are filled in.
        for (size_t i = 0; i < d.values.size(); ++i)
            entry["Values"][static_cast<int32_t>(i)].SetDefault(d.values[i]);
        for (size_t i = 0; i < d.names.size(); ++i)
            entry["Names"][static_cast<int32_t>(i)].SetDefault(d.names[i]);
    }
}
