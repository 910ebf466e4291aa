// The configuration page of each detector instance ("ConfigTree") and the
// buttons of its list of registered CCDs: "-" unregisters the chosen one
// after asking, "+" runs the CCD configuration wizard.

#include <string>

#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "platform/com/class_registry.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace vqqv {

namespace {

constexpr int32_t kServiceMode = 2;
constexpr int32_t kIdYes = 6;
// Both command texts carry the same argument pair as the Bind calls in ConfigPage: -1 with the
// chosen entry to remove, 1 to add.
constexpr const char* kRemoveCommand =
    "&CVQDetector::List,GetParam_(-1),GetParam_((int)Detector[\"RegEntry\"])";
constexpr const char* kAddCommand = "&CVQDetector::List,GetParam_(1),GetParam_()";

// The cast is unchecked, so the object must be a CVQDetector; ConfigPage hands its own `this` to
// the panel writer.
int32_t ListProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQDetector*>(object)->ListCommand(p1, p2, ctx);
}

// Draws one menu entry per name, in index order, so the entry's position is its index in `names`.
// A count of zero or less gives an empty list, and entries past 256 are dropped.
void Combo(CVQPanelWriter& p, const CVQVar& node, const CVQVar& names, int32_t count) {
    p.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001, 0);
    p.NoCommand();
    p.Open();
    for (int32_t i = 0; i < count && i < 256; ++i) {
        const std::string text = names[i].GetString().c_str();
        p.Add(VQW_KIND_MENU_ENTRY, text.c_str());
        p.NoCommand();
    }
    p.Close();
}

// `bit` is the mask within the node's integer, which lets several boxes share one node: SuppMode
// 21 is 16 + 4 + 1, three boxes ticked.
void Check(CVQPanelWriter& p, const char* text, const CVQVar& node, int32_t bit,
           uint32_t flags = 0) {
    p.Add(VQW_KIND_CHECK, text, &node, flags, bit);
    p.NoCommand();
}

}  // namespace

// The sign of p1 picks the action: positive runs the wizard, negative removes entry p2, zero only
// lists again. A removal returns List's negative results and turns the others into 0.
int32_t CVQDetector::ListCommand(int32_t p1, int32_t p2, CVQStatus* ctx) {
    if (p1 > 0) {
        com::ComPtr<QVDEVICECONFIGLib::IQVDevConfigInterface> wizard;
        if (FAILED(com::createInstance<QVDEVICECONFIGLib::IQVDevConfigInterface>(
                QVDEVICECONFIGLib::kDevConfigIndependentProgId, &wizard)) ||
            !wizard)
            return E_FAIL;
        // The list is read again whatever the wizard returns; -1 names no entry to remove.
        wizard->DoCCDConfig();
        return List(ctx, -1);
    }
    if (p1 < 0) {
        // Without a root the question cannot be asked, so nothing is unregistered.
        if (!Root()) return 0;
        const int32_t answer =
            Root()->ShowMessage("Selected detector will be unregistered. Are you sure?", ctx,
                                "Trelm detector", 0x1004 /* Yes/No, system-modal */, 0, 0, 0, 0);
        if (answer != kIdYes) return 0;
        const int32_t listed = List(ctx, p2);
        return listed < 0 ? listed : 0;
    }
    return List(ctx, -1);
}

int32_t CVQDetector::ConfigPage(IVQWidger* widger, const char* instance, CVQStatus* ctx) {
    if (!widger) return 0;
    // A name that matches none of the five instances gets the page of the first. `instance` must
    // not be null, as a string is built from it.
    int32_t index = 0;
    for (int32_t i = 0; i < 5; ++i)
        if (std::string(instance) == kInstances[i]) index = i;
    const char* title = kDisplayNames[index];
    CVQPanelWriter p(widger, ctx, g_Module.Key(), this);
    const CVQVar dev = Dev(ctx, index), par = Par(ctx, index);
    const bool service = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & kServiceMode;
    OpenPanelFrame(p, {title, 0x180400, 0x10010400, 0x188000, 1}, ctx);
    if (index == 4) {
        p.Grid(2167, 1, 4);
        p.Label("Registered Name ", 0x200000);
        // The selection gets its default before the combo shows it and the remove button binds it
        // as a number.
        dev["RegEntry"].SetDefault(int32_t{0});
        const CVQVar entry = dev["RegEntry"];
        p.Add(VQW_KIND_COMBO, nullptr, &entry, 0x8000001, 0);
        p.NoCommand();
        p.Open();
        // Stops at the shorter of the two lists: three ids with two names show two entries.
        for (size_t i = 0; i < m_aIds.size() && i < m_aNames.size(); ++i) {
            const std::string text = kestrola::os::utf16ToCp1252(m_aIds[i]) + ": " + m_aNames[i];
            p.Add(VQW_KIND_MENU_ENTRY, text.c_str());
            p.NoCommand();
        }
        p.Close();
        if (service) {
            p.Add(VQW_KIND_BUTTON, "-", nullptr, m_aIds.empty() ? 0x100 : 0, 0, 0, nullptr,
                  "Remove selected CCD");
            p.Bind(ListProc, -1, static_cast<int32_t>(entry), kRemoveCommand);
            p.Add(VQW_KIND_BUTTON, "+", nullptr, 0, 0, 0, nullptr, "Add new CCD");
            p.Bind(ListProc, 1, 0, kAddCommand);
        }
        p.Close();
    }
    p.Grid(2189, 0, 2);
    // The literal is split because a hex escape takes every hex digit that follows, and the C
    // would be read as part of it.
    p.Label(
        "Temperature (\xB0"
        "C)   ",
        0x200000);
    const CVQVar setTemp = dev["SetTemp"];
    p.Add(VQW_KIND_EDIT, nullptr, &setTemp, 0x8000000, 5);
    p.NoCommand();
    p.Label("Default ADC");
    Combo(p, dev["DefaultADC"], par["ADCName"], par["ADCs"]);
    p.Label("Default gain");
    Combo(p, dev["DefaultGain"], par["GainName"], par["Gains"]);
    if (static_cast<int32_t>(par["VSpeeds"]) > 1) {
        p.Label("Default v.speed");
        Combo(p, dev["DefaultVSpeed"], par["VSpeedName"], par["VSpeeds"]);
    }
    p.Label("KESTO ADC");
    Combo(p, dev["KestoADC"], par["ADCName"], par["ADCs"]);
    // Runs before the readout field below takes its KestoDelay entry.
    UpdateKestoDelay(dev, ctx);
    p.Label("Readout time (ms)");
    p.Grid(2236, 0x40000001, 100);
    // Shows the entry of the ADC chosen here, in milliseconds: 25 adds 0.025 s to the exposure in
    // RunKestoLocked. That method may shift the index by 3 according to EMCCD, so a series can use
    // another entry than this one.
    const CVQVar delay = dev["KestoDelay"][static_cast<int32_t>(dev["KestoADC"])];
    const CVQVar autoDelay = dev["AutoDelay"];
    const bool automatic = static_cast<int32_t>(autoDelay) & 1;
    if (automatic) p.Property(VQWP_NEXT_OPTIONS, 2048);
    p.Add(VQW_KIND_EDIT, nullptr, &delay, 0x8000001, automatic ? 0 : 5);
    p.NoCommand();
    Check(p, "Auto", autoDelay, 1);
    p.Close();
    p.Close();
    p.Open();
    p.Label("Support XYZ KESTO");
    p.Grid(2250, 0x40000001, 100);
    const CVQVar supp = dev["SuppMode"];
    Check(p, "", supp, 1);
    const uint32_t kestoOff = (static_cast<int32_t>(supp) & 1) ? 0 : 0x100;
    if (service) {
        p.Label(" XS", kestoOff);
        Check(p, "", supp, 16, kestoOff);
    }
    p.Close();
    p.Close();
    p.Grid(2260, 0, 2);
    p.Label("Extra pixel", kestoOff);
    // Ticked, a fast series discards two frames before the kept ones instead of one, plus the
    // caller's extra steps.
    Check(p, "", dev["Extra"], 1, kestoOff);
    p.Label("Support ext. trigger");
    Check(p, "", supp, 4);
    if (static_cast<int32_t>(supp) & 4) {
        // Switches the trigger on and off again, only while no signal is recorded and the
        // component is open, before the signal count is read below.
        if (!par["TrigSignal"].Exists() && m_qvCCD) {
            SetExtTrigger(1, ctx);
            SetExtTrigger(0, ctx);
        }
        if (static_cast<int32_t>(par["TrigSignals"]) > 1) {
            p.Label("Ext. trigger signal");
            Combo(p, par["TrigSignal"], par["TrigSignalName"], par["TrigSignals"]);
        }
    }
    p.Label("Support trigger out");
    Check(p, "", par["TrigOut"], 1);
    if (service) {
        SetTriggerOut(0, par, ctx);
        if (static_cast<int32_t>(par["TrigOut"]) & 1) {
            p.Label("Trigger out mode");
            Combo(p, par["TrigOutEvent"], par["TrigOutEventName"], par["TrigOutEvents"]);
            p.Label("Trigger out signal");
            Combo(p, par["TrigOutSignal"], par["TrigOutSignalName"], par["TrigOutSignals"]);
        }
    }
    p.Label("Allow multiple zones");
    Check(p, "", par["MultiZone"]["Mode"], 1);
    if (service) {
        p.Label("ADC switch delay");
        Check(p, "", dev["FastADCSwitch"], -2);
        if (index == 1) {
            p.Label("Dark double expo");
            Check(p, "", supp, 32);
        }
        p.Label("Debug");
        Check(p, "", dev["Debug"], 1);
        // The trace level follows the Debug node only when this page is built in service mode; the
        // fast series reads it for its trace lines.
        m_nTrace = static_cast<int32_t>(dev["Debug"]);
    }
    p.Close();
    p.Close();
    return 0;
}

}  // namespace vqqv
