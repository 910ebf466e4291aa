// The "Flipsel" panel of the configuration page: which switch-box outputs
// the instrument has, and per laser whether "FSLaser" and "FSNotch" go up.

#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"
#include "vessar.h"

namespace {

// Each laser has one row with two boxes on the same "FS" word: bit i for "FSLaser", bit i + 8 for
// "FSNotch".
void LaserRows(CVQPanelWriter& p, const CVQVar& laser, uint32_t laserOff, uint32_t notchOff) {
    const CVQVar fs = laser["FS"];
    const int32_t skip = laser["Skip"];
    const int32_t count = laser["Names"].GetSize();
    // The ninth laser's bit 8 would already be laser 0's notch bit, so rows stop at eight;
    // SwitchLaser ignores positions above 7 as well.
    for (int32_t i = 0; i < count && i < 8; ++i) {
        const uint32_t row = (skip & (1 << i)) ? 0x100 : 0;
        p.Grid(225, 0x40000000, 1);
        const std::string name = laser["Names"][i].GetString().c_str();
        p.Add(VQW_KIND_SMALL_LABEL, name.c_str(), nullptr, row);
        // The complemented mask ticks the box while the bit is clear, matching SwitchLaser, which
        // sends 1 for a clear bit and 0 for a set one.
        p.Add(VQW_KIND_CHECK, nullptr, &fs, 0x400000 | row | laserOff, ~(1 << i), 0, nullptr,
              "Check for up position");
        p.NoCommand();
        p.Add(VQW_KIND_CHECK, nullptr, &fs, 0x400000 | row | notchOff, ~(256 << i), 0, nullptr,
              "Check for up position");
        p.NoCommand();
        p.Close();
    }
}

}  // namespace

int32_t VessarBuildFlipsel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, VessarModule().Key(), object);
    OpenPanelFrame(p, {"Flipsel", 0x80400, 0x10400, 0x88000, 1}, ctx);
    const CVQVar instrument = VessarInstrument(ctx);
    const CVQVar flipsel = instrument["Flipsel"];
    const CVQVar laser = VessarMotor(ctx, "Laser");
    p.Grid(214, 1073741825, 100);
    // 257 is bits 0 and 8: laser 0 starts with both outputs down, the other lasers with both up.
    laser["FS"].SetDefault(int32_t{257});
    const int32_t f = flipsel;
    // With just one output fitted, the other's column stays in place but disabled (0x100).
    const uint32_t laserOff = (f & 2) ? 0 : 0x100;
    const uint32_t notchOff = (f & 4) ? 0 : 0x100;
    const bool rows = !laserOff || !notchOff;
    p.Grid(225, 0x40000000, 1);
    // An empty cell above the laser names keeps the two headings over their own columns.
    if (rows) p.Add(VQW_KIND_SMALL_LABEL);
    p.Add(VQW_KIND_CHECK, "Laser", &flipsel, 0, 2);
    p.NoCommand();
    p.Add(VQW_KIND_CHECK, "Notch", &flipsel, 0, 4);
    p.NoCommand();
    p.Close();
    if (rows) {
        LaserRows(p, laser, laserOff, notchOff);
    } else if (laser["Names"].GetSize() > 0) {
        // Without either output the list stops after the first row, left empty.
        p.Grid(225, 0x40000000, 1);
        p.Close();
    }
    p.Close();
    p.Add(VQW_KIND_CHECK, "Video", &flipsel, 0, 1);
    p.NoCommand();
    p.Grid(252, 1073741825, 100);
    p.Add(VQW_KIND_CHECK, "Uv-Vis", &flipsel, 0, 8);
    p.NoCommand();
    instrument["Uv-Vis"].SetDefault(400.0);
    // The wavelength field can be edited only while the "Uv-Vis" bit is set.
    const uint32_t uvOff = (f & 8) ? 0 : 0x100;
    const CVQVar uv = instrument["Uv-Vis"];
    p.Add(VQW_KIND_EDIT, nullptr, &uv, 0x8000000 | uvOff, 5);
    p.NoCommand();
    p.Label("nm", uvOff);
    p.Close();
    // Closes the frame that OpenPanelFrame opened; the grids are closed by now.
    p.Close();
    return 0;
}
