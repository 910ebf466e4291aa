// The camera's selector choice, its settings page ("GuiAcq") and its
// configuration page ("ConfigTree"). The pages are declared again on every
// GUI pass; the configuration page's set point and fan changes reach the
// camera under the camera lock and only once the library is bound, and the
// fan warning is asked before the lock is tried. The page never waits for the
// camera: while a request holds it, a later pass sends the change.

#include <mutex>
#include <string>

#include "camera.h"
#include "modules/acquisition/shared/selector_registration.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace camera {
namespace {

// Declares two pages whose widgets are bound to nodes of the data tree, so an edit lands in the
// tree. The settings page sends nothing itself; its values go out when ApplyCameraSettings next
// runs. The configuration page also compares the tree with what was last taken over
// (appliedSetPoint, the Fan copy in Params, secondCamera) and acts only on a difference. Each
// Follow helper therefore runs after the widget it follows.
constexpr VQSelectorChoice kIntensifiedChoice{"Detector", "VQiCCD", "iCCD"};
constexpr VQSelectorChoice kSecondChoice{"Detector", "VQAndorB", "Andor B"};
// Cancel is the default button, so a bare Enter refuses the fan mode.
constexpr uint32_t kFanWarningBox =
    MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST;

constexpr const char* kGateCommands[3] = {"&CVQDetector::Oper,GetParam_(0),GetParam_()",
                                          "&CVQDetector::Oper,GetParam_(1),GetParam_()",
                                          "&CVQDetector::Oper,GetParam_(2),GetParam_()"};

// The node holds the zero-based position of the chosen entry, so the order of the entries is the
// stored code: reordering the fan list, for instance, would change which mode is sent as 0.
template <size_t N>
void Combo(CVQPanelWriter& p, const CVQVar& node, uint32_t flags, int32_t first, const char* const (&entries)[N]) {
    p.Add(VQW_KIND_COMBO, nullptr, &node, flags, first);
    p.NoCommand();
    p.Open();
    for (const char* entry : entries) p.Label(entry);
    p.Close();
}

void ListCombo(CVQPanelWriter& p, const CVQVar& node, const std::vector<std::string>& labels) {
    p.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001, 0);
    p.NoCommand();
    p.Open();
    for (const std::string& label : labels) {
        p.Add(VQW_KIND_MENU_ENTRY, label.c_str());
        p.NoCommand();
    }
    p.Close();
}

// The mask picks one bit of the node, which lets several boxes share it: ioc is 3 with both the
// on-chip integration and the external gate ticked.
void Check(CVQPanelWriter& p, const char* label, const CVQVar& node, int32_t mask) {
    p.Label(label);
    p.Add(VQW_KIND_CHECK, nullptr, &node, 0, mask);
    p.NoCommand();
}

// Marks a value without correcting it: the tree keeps what was typed. Colour 0 is written too, so
// the mark goes once the value is back in range.
void Warn(CVQPanelWriter& p, bool out) {
    p.Property(VQWP_COLOURS, out ? 0x80FF : 0, 0);
}

// The unit chooser of gate row i changed: the stored time is rescaled so the
// time itself stays the same.
int32_t OnGateSettings(void*, int32_t i, int32_t, CVQStatus* ctx) {
    if (static_cast<uint32_t>(i) > 2) return 0;
    const CVQVar iccd = Params(ctx)["iccd"];
    // The tree holds only the new unit, so the last one handled is kept in the locals. Once that
    // is updated, a repeated call for the same unit returns early and cannot scale twice.
    const CVQVar seen = Module().Locals(ctx)["unit"][i];
    const int32_t now = iccd["unit"][i], old = seen;
    if (now == old) return 0;
    seen = now;
    // Indexed by the step from the old unit to the new one, plus 3: each step
    // up in unit divides the number by 1000.
    static constexpr double kFactors[8] = {1e9, 1e6, 1e3, 1, 1e-3, 1e-6, 1e-9, 1e-12};
    // From ns to ms the index is 2 - 0 + 3 = 5, so 1500000 becomes 1.5; from s to ns it is 0, and
    // 2 becomes 2e9. The mask keeps a unit outside 0..3 within the table.
    const double factor =
        kFactors[(static_cast<uint32_t>(now) - static_cast<uint32_t>(old) + 3u) & 7u];
    iccd["pulse"][i] = static_cast<double>(iccd["pulse"][i]) * factor;
    return 0;
}

bool AskFanWarning(CVQStatus* ctx) {
    static constexpr const char* kText =
        "The CCD requires external cooling to operate correctly\n"
        "if the fan is not in standard mode. Please ensure that\n"
        "suitable cooling (such as water cooling) is available.\n"
        "Failure to use proper cooling will damage the CCD.";
    if constexpr (kIntensified) {
        const std::u16string text = kestrola::os::utf8ToUtf16(kText);
        return Root()->ShowMessage(text.c_str(), ctx, u" WARNING ", kFanWarningBox, 0, 0, VQB_WIDE, 0) == IDOK;
    }
    return Root()->ShowMessage(kText, ctx, " WARNING ", kFanWarningBox, 0, 0, 0, 0) == IDOK;
}

bool Ready(const CVQCamera& c) {
    return c.initialised && c.initStatus == 0 && c.load == SdkLoad::Loaded;
}

// Compares with appliedSetPoint, which ApplyCameraSettings uses too, so whichever runs first sends
// the change and the other finds nothing to do. The new value is recorded only under the lock;
// while the camera is busy the difference remains for a later pass.
void FollowSetPoint(CVQCamera& c, const CVQVar& config) {
    if (!Ready(c)) return;
    const int32_t type = config["Type"];
    const int32_t t = config["UseTemp"][type];
    if (t == c.appliedSetPoint) return;
    std::unique_lock guard(c.lock, std::try_to_lock);
    if (!guard.owns_lock() || !Ready(c)) return;  // busy: the next pass sends it
    SelectCamera(c);
    c.appliedSetPoint = t;
    c.sdk.SetTemperature(t);
    config["SetTemp"] = t;
    if (t < 20)
        c.sdk.CoolerON();
    else
        c.sdk.CoolerOFF();
}

// Params holds the fan mode last taken over, so a difference means a new choice. Refusing the
// warning does not bring back the earlier mode: going from Low (1) to Off (2) and cancelling
// stores 0 in both nodes and makes Standard the pending mode. The dialog comes before the lock
// because it waits for the user, and requests would have to wait with it.
void FollowFan(CVQCamera& c, const CVQVar& config, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    if (static_cast<int32_t>(config["Fan"]) != static_cast<int32_t>(params["Fan"])) {
        if (static_cast<int32_t>(config["Fan"]) != 0 && !AskFanWarning(ctx)) config["Fan"] = 0;
        const int32_t v = config["Fan"];
        params["Fan"] = v;
        c.pendingFan = v;
    }
    if (c.pendingFan.load() < 0) return;
    // The page never waits for the camera: while a request holds it, the
    // chosen mode stays pending and a later pass sends it.
    std::unique_lock guard(c.lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    // Taking and clearing are one atomic step, so a chosen mode is taken once. A value of -1 means
    // nothing is pending, and it is tested again because the mode may have been taken since the
    // first look.
    const int32_t v = c.pendingFan.exchange(-1);
    if (v < 0 || c.load != SdkLoad::Loaded) return;
    SelectCamera(c);
    c.sdk.SetFanMode(v);
}

// Testing against 1 and 0 separately lets a secondCamera value that is neither count as not yet
// settled: the first pass then runs one of the two branches, whichever way the box is set.
void FollowSecondCamera(CVQCamera& c, const CVQVar& config, const CVQStatus* ctx) {
    const bool wanted = static_cast<int32_t>(config["2CCD"]) != 0;
    if (c.secondCamera != 1 && wanted) {
        c.secondCamera = 1;
        RegisterSelectorModule(kSecondChoice, 1, ctx);
    } else if (c.secondCamera != 0 && !wanted) {
        c.secondCamera = 0;
        RegisterSelectorModule(kSecondChoice, 0, ctx);
    }
}

}  // namespace

int32_t RegisterCameraSelector(int32_t mode, const CVQStatus* ctx) {
    if (static_cast<int32_t>(Config(ctx)["Type"]) != 3) return 0;
    return RegisterSelectorModule(kIntensifiedChoice, mode, ctx);
}

int32_t BuildCameraSettingsPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto& c = *static_cast<CVQCamera*>(object);
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, Module().Key(), object);
    const CVQVar config = Config(ctx), params = Params(ctx);
    const int32_t base = kMain ? 843 : 777;
    const CVQCamera::Labels labels = c.CopyLabels();
    const int32_t vCount = static_cast<int32_t>(labels.vSpeeds.size());
    const int32_t hCount = static_cast<int32_t>(labels.readouts.size());
    p.Grid(base, 0, 2);
    if (vCount > 1 || hCount > 1) {
        p.Label("Settings", 0x200000);
        static const char* const settings[] = {"Default", "Custom"};
        Combo(p, params["Custom"], 0x8000001, -1, settings);
        // ApplyCameraSettings makes the same test: 0 sends the defaults of the configuration page,
        // otherwise VSpeed and HGain go out, except for a series longer than 1, which has its own
        // pair.
        if (static_cast<int32_t>(params["Custom"]) != 0) {
            if (vCount > 1) {
                p.Label("V. Speed", 0x200000);
                ListCombo(p, params["VSpeed"], labels.vSpeeds);
            }
            p.Label("H.Speed x Gain");
            ListCombo(p, params["HGain"], labels.readouts);
        }
    }
    const int32_t type = config["Type"];
    if (type == 2) {
        const CVQVar use = kMain ? params["EMCCD"] : params["EmUse"];
        // The main build keeps two switches in EMCCD: 2 is the EM gain and 4 the soft binning, so
        // 6 means both.
        const int32_t bit = kMain ? 2 : 1;
        use.SetDefault(int32_t{0});
        p.Add(VQW_KIND_CHECK, "EM Gain", &use, 0, bit);
        p.NoCommand();
        p.Grid(base + 32, 0x40000001, 100);
        const bool off = !(static_cast<int32_t>(use) & bit);
        const CVQVar gain = params["EmGain"];
        p.Add(VQW_KIND_EDIT, nullptr, &gain, 0x8000000u | (off ? 0x100u : 0u), 4);
        p.NoCommand();
        p.Add(VQW_KIND_SLIDER, nullptr, &gain, 0x8000001u | (off ? 0x100u : 0u), 0, 255000);
        p.NoCommand();
        p.Close();
    }
    p.Close();
    if (type != 3) return 0;

    const CVQVar iccd = params["iccd"];
    p.Grid(base + 47, 0, 1);
    p.Add(VQW_KIND_SEPARATOR, " Trigger ", nullptr, 1);
    p.Grid(base + 50, 0, 2);
    p.Label("Mode", 0x200000);
    static const char* const triggers[] = {"External", "Internal", "CW"};
    // SendGate splits this code: trig & 1 goes out as the trigger mode of the delay generator, and
    // trig & 2 is taken off 5 to give the gate mode. External and Internal thus give gate mode 5
    // and CW gives 3, unless the external gate forces 2.
    Combo(p, iccd["trig"], 0x8000001, -1, triggers);
    Check(p, "Integrate on\nchip (IOC)", iccd["ioc"], 1);
    const int32_t ioc = iccd["ioc"];
    if (ioc & 1) {
        // Intelligate is entry 2 of the insertion delay list further down; 6000 Hz is unmarked
        // with Normal but marked with Intelligate.
        const bool intelligate = (static_cast<int32_t>(iccd["idelay"]) & 2) != 0;
        const double limit = intelligate ? 5000 : 50000;
        p.Label("Frequency (Hz)");
        const CVQVar freq = iccd["freq"];
        p.Add(VQW_KIND_EDIT, nullptr, &freq, 0x8000001, 5, 0, nullptr, intelligate ? "<5000" : "<50000");
        p.NoCommand();
        const double f = freq;
        Warn(p, f < 0.001 || f > limit);
        p.Label("Pulse number");
        const CVQVar pulses = iccd["pulses"];
        p.Add(VQW_KIND_EDIT, nullptr, &pulses, 0x8000001, 4);
        p.NoCommand();
        const int32_t n = pulses;
        Warn(p, n < 1 || n > 1000000);
    }
    Check(p, "External gate", iccd["ioc"], 2);
    p.Close();
    // The rows are hidden, not cleared: SendGate still reads the stored times and units.
    if (!(ioc & 2)) {
        p.Add(VQW_KIND_SEPARATOR, " Digital delay generator ", nullptr, 1);
        p.Grid(base + 75, 0, 3);
        static const char* const rows[3] = {"Delay", "Pulse width", "Delay output"};
        static const char* const units[] = {"ns", "\xB5s", "ms", "s"};
        for (int32_t i = 0; i < 3; ++i) {
            p.Label(rows[i], i == 0 ? 0x200000 : 0);
            const CVQVar pulse = iccd["pulse"][i], unit = iccd["unit"][i];
            p.Add(VQW_KIND_EDIT, nullptr, &pulse, 0x8000001, 5);
            p.NoCommand();
            p.Size(4);
            // Written out rather than through Combo because this list needs a command,
            // OnGateSettings, where Combo gives none.
            p.Add(VQW_KIND_COMBO, nullptr, &unit, 0x8000000, -1);
            p.Bind(OnGateSettings, i, 0, kGateCommands[i]);
            p.Size(7);
            p.Open();
            for (const char* u : units) p.Label(u);
            p.Close();
        }
        p.Close();
    }
    p.Add(VQW_KIND_SEPARATOR, " Options ", nullptr, 1);
    p.Grid(base + 89, 0, 2);
    p.Label("MCP Gain", 0x200000);
    const CVQVar gain = iccd["gain"];
    p.Add(VQW_KIND_EDIT, nullptr, &gain, 0x8000001, 4, 0, nullptr, "0..4095");
    p.NoCommand();
    const int32_t g = gain;
    Warn(p, g < 0 || g > 4095);
    p.Label("Insertion\nDelay");
    static const char* const delays[] = {"Normal", "Fast", "Intelligate"};
    Combo(p, iccd["idelay"], 0x8000001, -1, delays);
    p.Close();
    p.Close();
    return 0;
}

int32_t BuildCameraConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto& c = *static_cast<CVQCamera*>(object);
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, Module().Key(), object);
    const CVQVar config = Config(ctx), params = Params(ctx);
    const bool service = (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) != 0;
    if (static_cast<int32_t>(config["Type"]) == 3) {
        p.SetCurrentFrame("iCCD");
        const CVQVar state = p.WidgetState("iCCD");
        state.SetDefault(int32_t{0x180400});
        const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(state));
        // Only the bits of 0x10010400 are carried over from the stored state, and those of
        // 0x188000 are set on each pass, so the default 0x180400 is declared as 0x188400.
        p.Add(VQW_KIND_FRAME, "iCCD", &state, (w & 0x10010400u) | 0x188000u, 2);
        p.Open();
        const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, left ? 0x80005 : 0x80004, 0, 0, "Plus");
        p.Close();
    } else {
        p.Identity(kMain ? 966 : 900);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    }
    p.Open();
    // The list offers types 0 to 2 and is left out for type 3, so its choices neither lead to the
    // intensified type nor away from it.
    if (static_cast<int32_t>(config["Type"]) != 3) {
        p.Label("CCD model");
        static const char* const models[] = {"iDus", "iVac", "EM CCD"};
        Combo(p, config["Type"], 0x8000000, -1, models);
    }
    // The literal is split because C is a hex digit and would be read as part of the escape.
    p.Label("Temperature (\xB0""C)");
    const CVQVar setPoint = config["UseTemp"][static_cast<int32_t>(config["Type"])];
    p.Add(VQW_KIND_EDIT, nullptr, &setPoint, 0x8000001, 0);
    p.NoCommand();
    FollowSetPoint(c, config);
    const CVQCamera::Labels labels = c.CopyLabels();
    const bool speeds = labels.vSpeeds.size() > 1, readouts = labels.readouts.size() > 1;
    if (speeds) {
        p.Label("Default V. Speed", 0x200000);
        ListCombo(p, config["DefVSpeed"], labels.vSpeeds);
    }
    if (readouts) {
        p.Label("Default H. Speed x Gain");
        ListCombo(p, config["DefHGain"], labels.readouts);
    }
    if (speeds) {
        p.Label("KESTO V. Speed", 0x200000);
        ListCombo(p, config["KestoVSpeed"], labels.vSpeeds);
    }
    if (readouts) {
        p.Label("KESTO H. Speed x Gain");
        ListCombo(p, config["KestoHGain"], labels.readouts);
    }
    // Called for its key and for filling an entry that is not above 0: type 1 with readout 4 and
    // speed 1 gives 4 + 8 + 64 = 76 and 15 ms. Entering 0 therefore brings the default back.
    const int32_t key = GetKestoReadoutTime(c, nullptr, ctx);
    p.Label("Readout time (ms)");
    const CVQVar readout = config["KestoRT"][key];
    p.Add(VQW_KIND_EDIT, nullptr, &readout, 0x8000000, 5);
    p.NoCommand();
    Check(p, "Support XYZ KESTO", config["SuppMode"], 1);
    Check(p, "Support ext. trigger", config["SuppMode"], 4);
    if (service) {
        Check(p, kMain ? "Invert limits" : "Invert Limits", config["InvLim"], 1);
        if constexpr (kMain) {
            Check(p, "Invert shutter", config["Shutter"], 1);
            // Only stored here; SetCameraReadMode passes it on the next time it sets the shutter.
            c.shutterTtl = (static_cast<int32_t>(config["Shutter"]) & 1) ? 0 : 1;
            // Works only together with the EM gain: SetCameraZones wants 2 and 4 both set before
            // it sends a column binning of 1 in place of the stored one.
            if (static_cast<int32_t>(config["Type"]) == 2) Check(p, "Soft EM binning", params["EMCCD"], 4);
        }
        p.Label("Fan mode");
        static const char* const fans[] = {"Standard", "Low", "Off"};
        Combo(p, config["Fan"], 0x8000000, -1, fans);
        FollowFan(c, config, ctx);
        if constexpr (kMain) {
            Check(p, "2 detectors", config["2CCD"], 1);
            Check(p, "Debug", config["Debug"], 1);
            c.debugLevel = config["Debug"];
            SetTraceLevel(c.debugLevel);
        }
    }
    p.Close();
    if constexpr (kMain) FollowSecondCamera(c, config, ctx);
    return 0;
}

}  // namespace camera
