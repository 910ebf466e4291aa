// The configuration pages of the benchtop spectrometer: the instrument page
// ("InstrGratings": the monochromator and filter wheel with their buttons,
// the spectrometer speeds, the microscope, lasers and CCD read-out
// switches) and the "Slits limits" page of the configuration tree.

#include <string>

#include "modules/acquisition/basic/VQBenchel/benchel.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace benchel {

namespace {

// Describes two settings pages to a panel writer, control by control, with the controls tied to
// nodes of the parameter and configuration trees that the rest of the module reads. Device buttons
// carry a list index, which DeviceCommand turns into an identifier under the list lock. The slit
// page hashes the names below to find motor records, so they must match the names
// ImportMonochromatorSettings uses, whose Mode bits decide which slits appear. A widget is added
// first and its binding follows, and each grid is closed before the next begins.
constexpr const char* kSlits[6] = {"FrontEntrance", "FrontExit",         "SideEntrance",
                                   "SideExit",      "FirstIntermediate", "SecondIntermediate"};

// The command is given twice, as code and param for Oper and as its text form, so a change to one
// needs the same change in the other.
void Button(CVQPanelWriter& p, const char* text, int32_t code, int32_t param, const char* command) {
    p.Add(VQW_KIND_BUTTON, text);
    p.Bind(Oper, code, param, command);
}

// A list of wide display names bound to node.
void Names(CVQPanelWriter& p, const CVQVar& node, const std::vector<std::u16string>& names) {
    // Called right after the combo is added and bound, since the entries opened here belong to it.
    // Their order must stay that of the identifier list, because the chosen position is later used
    // as the index into it.
    p.Size(12);
    p.Open();
    for (const std::u16string& name : names) {
        p.AddWide(VQW_KIND_MENU_ENTRY, name.c_str(), nullptr, 0x80000000u);
        p.NoCommand();
    }
    p.Close();
    static_cast<void>(node);
}

}  // namespace

// Without a widget writer it returns before touching the trees, so no defaults are set either.
int32_t InstrGratingsPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& m = *static_cast<CVQInstrument*>(object);
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger) return 0;
    CVQPanelWriter p(widger, ctx, g_Module.Key(), &m);
    const CVQVar params = ParamRoot(ctx)["Params"][g_Module.Key()];
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
    std::vector<std::u16string> monos, wheels;
    {
        // The lock covers just the copying of both lists; the page is then written from the copies
        // while a refresh may replace the originals.
        std::lock_guard lock(m.m_ListLock);
        monos = m.m_aMonoNames;
        wheels = m.m_aWheelNames;
    }
    p.Grid(795, 0, 7);
    p.Label("Mono");
    const CVQVar mono = params["Mono"];
    p.Add(VQW_KIND_COMBO, nullptr, &mono, 0x8000000);
    // The 0 is not the choice: DeviceCommand reads the index from the "Mono" node for this code,
    // then goes on as for an import, question included.
    p.Bind(Oper, VQI_BENCHEL_CHANGE_MONO, 0,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_CHANGE_MONO),GetParam_()");
    Names(p, mono, monos);
    // Read once while the page is written, and handed to the three buttons below. An index outside
    // the list, such as 0 with no monochromators, makes their commands do nothing.
    const int32_t chosenMono = mono;
    Button(p, "Add", VQI_BENCHEL_ADD, 0,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_ADD),GetParam_(0)");
    Button(p, "Edit", VQI_BENCHEL_EDIT, chosenMono,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_EDIT),GetParam_((int)(*Status.m_pParamVars)["
           "\"Params\"][_Module][\"Mono\"])");
    Button(p, "Delete", VQI_BENCHEL_DEL, chosenMono,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_DEL),GetParam_((int)(*Status.m_pParamVars)["
           "\"Params\"][_Module][\"Mono\"])");
    Button(p, "Import to KR", VQI_BENCHEL_COPY, chosenMono,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_COPY),GetParam_((int)(*Status.m_pParamVars)["
           "\"Params\"][_Module][\"Mono\"])");
    // Fills the seventh cell: label, combo, four buttons and this one make a row, so the filter
    // wheel starts on the next.
    p.Label("");
    p.Label("FilterWheel");
    const CVQVar wheel = params["FilterWheel"];
    p.Add(VQW_KIND_COMBO, nullptr, &wheel, 0x8000000);
    p.NoCommand();
    Names(p, wheel, wheels);
    const int32_t chosenWheel = wheel;
    // The parameter tells the wizard's follow-up apart: 0 goes on to the monochromator import, 1
    // to Oper's code 10.
    Button(p, "Add", VQI_BENCHEL_ADD, 1,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_ADD),GetParam_(1)");
    Button(p, "Edit", VQI_BENCHEL_EDIT_FW, chosenWheel,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_EDIT_FW),GetParam_((int)(*Status.m_"
           "pParamVars)[\"Params\"][_Module][\"FilterWheel\"])");
    Button(p, "Delete", VQI_BENCHEL_DEL_FW, chosenWheel,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_DEL_FW),GetParam_((int)(*Status.m_"
           "pParamVars)[\"Params\"][_Module][\"FilterWheel\"])");
    Button(p, "Import to KR", VQI_BENCHEL_COPY_FW, chosenWheel,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_COPY_FW),GetParam_((int)(*Status.m_"
           "pParamVars)[\"Params\"][_Module][\"FilterWheel\"])");
    // Gives permission only: SetupTreePanel offers the actual switch, "FilterWheelAutomation",
    // while this is 1, and otherwise resets that switch to 0.
    const CVQVar allow = params["AllowFilterWheelAutomation"];
    p.Add(VQW_KIND_CHECK, " Allow dynamic filter control", &allow, 0, 1, 0, nullptr,
          "Automatic filter selection");
    p.Bind(Oper, VQI_BENCHEL_CHANGE_FW_MODE, 0,
           "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_CHANGE_FW_MODE),GetParam_(0)");
    p.Close();

    p.Label("Spectrometer speed :");
    p.Grid(826, 0, 7);
    // Bit 0 of "UseCustomSpeeds" decides: set, the three edits get no extra flag; clear, they get
    // 0x100.
    const uint32_t fixed = (static_cast<int32_t>(params["UseCustomSpeeds"]) & 1) ? 0 : 0x100;
    const struct {
        const char* label;
        const char* node;
    } speeds[3] = {{"Frequency Min", "FrequencyMin"},
                   {"Frequency Max", "FrequencyMax"},
                   {"RampTime", "RampTime"}};
    for (const auto& s : speeds) {
        p.Label(s.label);
        const CVQVar node = params[s.node];
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000 | fixed, 5, 0, nullptr, s.node);
        p.NoCommand();
    }
    const CVQVar custom = params["UseCustomSpeeds"];
    p.Add(VQW_KIND_CHECK, " Use custom frequencies", &custom, 0, 1, 0, nullptr,
          "Use custom frequencies / ramps");
    p.NoCommand();
    p.Close();

    // Set before the two checks below use the node. They share it with
    // ImportMonochromatorSettings, which keeps the laser model in bit 0x200, so each must change
    // its own bit alone.
    device["CommonMode"].SetDefault(int32_t{1});
    const CVQVar common = device["CommonMode"];
    const char* refresh = "&CVQInstrument::Oper,GetParam_(VQI_REFRESH_CONFIG),GetParam_()";
    p.Add(VQW_KIND_CHECK, "Enable microscope", &common, 0, static_cast<int32_t>(0xFFFFFFFEu), 0,
          nullptr, "Enable Microscope");
    p.Bind(Oper, VQI_REFRESH_CONFIG, 0, refresh);
    // Bit 0 of a motor's Mode is set for a part that is absent, hence the complement mask
    // 0xFFFFFFFE (~1) here, against the plain 0x100 of the CCD check.
    const CVQVar lasers = MotorRecord(ctx, static_cast<int32_t>(GetHash("Laser")))["Mode"];
    p.Add(VQW_KIND_CHECK, "Enable lasers", &lasers, 0, static_cast<int32_t>(0xFFFFFFFEu), 0,
          nullptr, "Enable lasers");
    p.NoCommand();
    if (LaserModel(ctx)) {
        p.Grid(840, 0, 2);
        p.Label("Laser stabilization time (ms)");
        // SwitchLaser sleeps this long after switching the laser on, 4 seconds by default; 0 or
        // less means no wait.
        device["LaserStabilizationTime"].SetDefault(int32_t{4000});
        const CVQVar settle = device["LaserStabilizationTime"];
        p.Add(VQW_KIND_EDIT, nullptr, &settle, 0x8000000, 4);
        p.NoCommand();
        p.Close();
    }
    p.Add(VQW_KIND_CHECK, "Allow user to set up CCD readout", &common, 0, 0x100, 0, nullptr,
          "Allow CCD Readout");
    p.Bind(Oper, VQI_REFRESH_CONFIG, 0, refresh);
    return 0;
}

int32_t SlitsLimitsPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger) return 0;
    CVQPanelWriter p(widger, ctx, g_Module.Key(), object);
    OpenPanelFrame(p, {"Slits limits", 0x180400, 0x10010400, 0x188000, 1}, ctx);
    p.Grid(1034, 0, 2);
    for (const char* slit : kSlits) {
        const CVQVar record = MotorRecord(ctx, static_cast<int32_t>(GetHash(slit)));
        // The import sets bit 0 for a slit the monochromator lacks; such a slit gets neither a row
        // nor a default limit.
        if (static_cast<int32_t>(record["Mode"]) & 1) continue;
        p.Label(slit);
        record["Maxz"].SetDefault(int32_t{2000});
        const CVQVar limit = record["Maxz"];
        // Read as the node's own kind, a whole number: "12.5" or "abc" is refused, not stored.
        p.Add(VQW_KIND_EDIT, nullptr, &limit, 0x8000000, 0);
        p.NoCommand();
    }
    p.Close();
    // The first close ends the grid, this one the frame opened by OpenPanelFrame.
    p.Close();
    return 0;
}

}  // namespace benchel
