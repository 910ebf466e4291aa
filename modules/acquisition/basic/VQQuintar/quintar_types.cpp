// The instrument-type page: four buttons that overwrite the configuration
// with the fixed values of one build of the compact microscope (its lasers,
// gratings, motors on or off the electronics, illuminator drive and the
// instrument's constants). Nothing moves.

#include <optional>

#include "modules/acquisition/shared/selector_registration.h"
#include "platform/os/win_constants.h"
#include "quintar.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Offers four buttons whose number is the build type, and rewrites the configuration for the
// chosen one. Oper asks for confirmation, checks that "Plus" has an entry to replace, writes the
// values special to the type and ends with writes common to all types. These last writes go over
// what the type's own branch stored, so their order matters. A type outside the four gets only the
// common part, with the "Standard" values.
constexpr int32_t kStandard = 0, kOne532 = 1, kOne785 = 2, kPlus = 3;

const char* InstrumentName(int32_t type) {
    switch (type) {
        case kOne532:
        case kOne785:
            return "Quintar One";
        case kPlus:
            return "Quintar Plus";
        default:
            return "Quintar";
    }
}

// The two overloads keep the kind of number: 786.704 is stored as a double, while 532 or 600 is
// stored as an integer. Changing a literal's type at a call changes the stored kind.
void SetEntry(const CVQVar& motor, int32_t i, double value, const char* name) {
    motor["Values"][i] = value;
    motor["Names"][i] = name;
}

void SetEntry(const CVQVar& motor, int32_t i, int32_t value, const char* name) {
    motor["Values"][i] = value;
    motor["Names"][i] = name;
}

// The device entry the instrument motor's value names, truncated; a value
// that is no 32-bit number (NaN, past the range) names none.
std::optional<int32_t> DeviceIndex(double value) {
    // The limits allow for truncation: -2147483648.5 still becomes the lowest 32-bit number. NaN
    // fails both comparisons and is turned away by the negation, which keeps the cast from being
    // undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;
    return static_cast<int32_t>(value);
}

// The "Plus" build's constants in the instrument's device entry.
void WritePlusDevice(const CVQVar& device) {
    const double bf[4] = {62500.0, 212000.0, 362000.0, 511000.0};
    const double spMax[4] = {1138.0, 1112.0, 935.0, 690.0};
    for (int32_t i = 0; i < 4; ++i) {
        device["Gamma"][i] = 8.0;
        device["Af"][i] = 0.000010475;
        device["Bf"][i] = bf[i];
        device["SpMin"][i] = 100.0;
        device["SpMax"][i] = spMax[i];
    }
    // Oper removes the old entry first, so this starts from a missing value and leaves 1, even
    // where SpMode was 4 before.
    device["SpMode"] |= 1;
}

}  // namespace

int32_t CVQInstrument::AddInstrumentTypePage(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    panel.Grid(837, 0, 10);
    panel.Label("Instrument type");
    const char* buttons[] = {"Standard", "One 532", "One 785", "Plus"};
    const char* commands[] = {
        "&CVQInstrument::Oper,GetParam_(0),0", "&CVQInstrument::Oper,GetParam_(1),0",
        "&CVQInstrument::Oper,GetParam_(2),0", "&CVQInstrument::Oper,GetParam_(3),0"};
    // The index is also the type passed to Oper, so the order of buttons and commands has to
    // follow the type constants.
    for (int32_t t = 0; t < 4; ++t) {
        panel.Add(VQW_KIND_BUTTON, buttons[t]);
        panel.Bind(Oper, t, 0, commands[t]);
    }
    panel.Close();
    return 0;
}

int32_t CVQInstrument::Oper(void* object, int32_t t, int32_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    IVQRoot* root = self.Root();
    // An answer other than Yes leaves before the first write.
    if (root->ShowMessage("Replace instrument configuration ? (current one will be loosed)", ctx,
                          nullptr, 0x34, 0, 0, 0, 0) != IDYES)
        return 0;
    const CVQVar cfg = ConfigRoot(ctx);
    const std::optional<int32_t> d = DeviceIndex(self.Value("Instrument", ctx));
    // An instrument value that is no entry number looks up -1 here. The entry is used for "Plus"
    // alone, which is refused in that case before anything is written.
    const CVQVar device = cfg["Hardware"]["Devices"][d.value_or(-1)];
    // "Plus" replaces the instrument's device entry: without one there is nothing to replace.
    if (t == kPlus && (!d || !device.Exists())) {
        root->ReportError("Quintar", 1, "No instrument entry to replace", 0, 0, ctx, 2);
        return 0;
    }
    const CVQVar spectro = self.Motor(ctx, "Spectro");
    const CVQVar laser = self.Motor(ctx, "Laser");
    const CVQVar grating = self.Motor(ctx, "Grating");
    const bool one = t == kOne532 || t == kOne785;
    if (t == kStandard) {
        // Clears bit 21, the mark of a spectrometer without a motor address that the "One" builds
        // set.
        spectro["Mode"] &= static_cast<int32_t>(0xFFDFFFFFu);
        laser["Skip"] = 8;
        grating["Skip"] = 0;
        // Only the first stop is replaced; the laser's other stops and its Steps keep what is
        // configured.
        SetEntry(laser, 0, 786.704, "786 nm");
        SetEntry(grating, 0, 600, "600 gr/mm");
    } else if (one) {
        spectro["Mode"] |= 0x200000;
        laser["Skip"] = 14;
        grating["Skip"] = -2;
        SetEntry(laser, 0, t == kOne532 ? 532 : 785, t == kOne532 ? "532 nm" : "785 nm");
        SetEntry(grating, 0, t == kOne532 ? 900 : 400, t == kOne532 ? "900 gr/mm" : "400 gr/mm");
    } else if (t == kPlus) {
        // Removing the whole entry takes all its settings with it. If the instrument is this
        // module's own entry, fan modes, shutter options and link settings go too.
        device.Remove(1);
        WritePlusDevice(cfg["Hardware"]["Devices"][*d]);
        const CVQVar illuminator = self.Motor(ctx, "Illuminator");
        illuminator["Mode"] &= -2;
        illuminator["Addr"] = 8;
        spectro["Back"] = 4000;
        self.Motor(ctx, "Hole")["Back"] = 600;
        self.Motor(ctx, "Filter")["Back"] = 0;
        const double values[3] = {785.0, 638.0, 532.0};
        const double steps[3] = {280.0, 145.0, 10.0};
        const char* names[3] = {"785 nm", "638 nm", "532 nm"};
        for (int32_t i = 0; i < 3; ++i) {
            SetEntry(laser, i, values[i], names[i]);
            laser["Steps"][i] = steps[i];
        }
        SetEntry(grating, 0, 600, "600 gr/mm");
    }
    // This module's own entry, which may be the one "Plus" has just written. Then Bf / 0 changes
    // from 62500 to 44950 while entries 1 to 3 keep the build's values.
    const CVQVar own = cfg["Hardware"]["Devices"]["VQQuintar"];
    own["Af"][0] = one ? 0.001 : 0.000010475;
    own["Bf"][0] = one ? 1000 : 44950;
    // Goes to the record of the module that the instrument selector has now, which need not be the
    // first one.
    SelectorRecord("Instrument", ctx)["Names"][3] = InstrumentName(t);
    // A negative address takes the motor off the electronics. At the next start WriteRow sees the
    // spectrometer's -1 and forces bit 21 again, so Mode and address stay in agreement.
    spectro["Addr"] = one ? -1 : 1;
    laser["Addr"] = one ? -4 : 4;
    own["CommonMode"] = one ? 2 : 0;
    for (const char* motor : {"Hole", "Slit", "Grating"})
        self.Motor(ctx, motor)["Skip"] = one ? -2 : 0;
    return 0;
}
