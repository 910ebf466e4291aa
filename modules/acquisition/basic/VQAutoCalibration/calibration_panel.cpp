// The service panel's frames "AutoAlignment" and "AutoCalibration" and the
// alignment configuration page.

#include <string>

#include "calibration.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

constexpr uint32_t kSmallMargin = 1073741824;

// 2 is the one good state. -1, which the idle pass writes after a mirror move, reads the same as 0
// and 1, and an unlisted status shows an empty text.
const char* StatusText(int32_t status, bool alignment) {
    switch (status) {
        case 2: return alignment ? "ALIGNED" : "CALIBRATED";
        case 1:
        case 0:
        case -1: return alignment ? "NOT ALIGNED" : "NOT CALIBRATED";
        case -2: return "EXPIRED";
        default: return "";
    }
}

// The texts and numbers that set the two frames apart. showCommand and runCommand spell out the
// same operations as the codes showLog and run, so each pair must be changed together.
struct FrameTexts {
    const char* name;
    int32_t header;  // the identity of the header's expander row; the toolbar's is 7 on
    int32_t toolbar;
    int32_t rows;
    int32_t showLog;
    const char* showCommand;
    int32_t run;
    const char* runTip;
    const char* runCommand;
};

// Builds the title row and the toolbar with its log and run buttons. It leaves the frame's body
// open: the caller adds its rows and then closes that level.
void OpenFrame(CVQPanelWriter& panel, const FrameTexts& f, CVQStatus* ctx) {
    panel.SetCurrentFrame(f.name);
    const CVQVar frame = panel.WidgetState(f.name);
    // Set before the value is read, so a frame without stored state starts from 0x400.
    frame.SetDefault(0x400);
    const auto s = static_cast<uint32_t>(static_cast<int32_t>(frame));
    // Just two bits of the stored state are taken over and 0x8000 is added: a fresh 0x400 becomes
    // 0x8400.
    panel.Add(VQW_KIND_FRAME, f.name, &frame, (s & 0x10400) | 0x8000, 1);
    panel.Open();
    TitleExpander(panel, frame, ctx);
    ClosePanelHeader(panel, frame, f.header, {kSmallMargin | 5, 0x80005, 0x80000, 0x80005}, ctx);
    panel.Open();
    panel.Grid(f.toolbar, kSmallMargin | 5, 100);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "log", "Show log file");
    // Bind belongs to the widget added just before it, so the two calls must stay together.
    panel.Bind(CVQCalibration::Oper, f.showLog, 0, f.showCommand);
    panel.Label(" ");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x800c0, 0, 0, "Run", f.runTip);
    panel.Bind(CVQCalibration::Oper, f.run, 0, f.runCommand);
    ClosePanelHeader(panel, frame, f.header + 7, {kSmallMargin, 0x80000, 0x80000, 0x80000}, ctx);
}

}  // namespace

// What the current accessory position offers decides which frames appear. With neither function
// offered, it returns before a panel writer exists and declares nothing.
int32_t BuildCalibrationPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQCalibration*>(object);
    int32_t alignment = 0, calibration = 0;
    self.GetCalibrationFunctions(ctx, alignment, calibration);
    if (!alignment && !calibration) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    const CVQVar setup = self.Setup(ctx);
    if (alignment) {
        OpenFrame(panel, {"AutoAlignment", 720, 722, 729, VQI_SCRIPT_SHOW_ALIGNMENT_LOG,
                          "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_ALIGNMENT_LOG),GetParam_()",
                          VQI_SCRIPT_START_AUTOALIGNEMENT, "Run AutoAlignment",
                          "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_START_AUTOALIGNEMENT),GetParam_()"},
                  ctx);
        panel.Grid(729, 0, 2);
        panel.Label("Last run on :");
        // Building the panel writes to the setup here: a missing stamp is stored as "Undefined",
        // not merely shown so.
        if (std::string(setup["AutoAlignmentTimeStamp"].GetString().c_str()).empty())
            setup["AutoAlignmentTimeStamp"] = "Undefined";
        panel.Label(setup["AutoAlignmentTimeStamp"].GetString().c_str());
        panel.Label("Current status :");
        // An alignment counts only for the laser it was made with. After a change of laser the
        // status reads "NOT ALIGNED" even if 2 is stored; RunScript applies the same test before
        // its warning.
        const bool sameLaser = setup["AutoAlignmentLaser"].Get(0.0) == self.LaserPosition(ctx);
        panel.Label(sameLaser ? StatusText(setup["AutoAlignmentStatus"], true) : "NOT ALIGNED");
        panel.Close();
        // The service pad button depends on the bit of value 2 in the module information.
        if (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) {
            panel.Grid(751, 0, 2);
            panel.Add(VQW_KIND_BUTTON, "Service Pad", nullptr, 0xc0, 0, 0, nullptr, "Start AutoAlignment Service Pad");
            panel.Bind(CVQCalibration::Oper, VQI_SCRIPT_START_AUTOALIGNEMENT_PAD, 0,
                       "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_START_AUTOALIGNEMENT_PAD),GetParam_()");
            // Fills the second cell of the two-column grid beside the button.
            panel.Label("");
            panel.Close();
        }
        // Ends the body that OpenFrame left open.
        panel.Close();
    }
    if (calibration) {
        OpenFrame(panel, {"AutoCalibration", 761, 763, 771, VQI_SCRIPT_SHOW_CALIBRATION_LOG,
                          "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_CALIBRATION_LOG),GetParam_()",
                          VQI_SCRIPT_START_AUTOCALIBRATION, "Run AutoCalibration",
                          "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_START_AUTOCALIBRATION),GetParam_()"},
                  ctx);
        panel.Grid(771, 0, 2);
        panel.Label("Last run on :");
        // One entry number serves both the stamp and the status, so the two rows describe the same
        // laser and grating; laser 1 with grating 2 reads entry 12 of both.
        const int32_t i = self.CalibrationIndex(ctx);
        const std::string stamp = setup["CalibrationTable"][i].GetString().c_str();
        // The zeros matter: ParseTimeStamp leaves the fields alone for an empty stamp, and a zero
        // year, month or day is shown as "Undefined".
        int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
        ParseTimeStamp(stamp, year, month, day, hour, minute);
        panel.Label(year && month && day ? stamp.c_str() : "Undefined");
        panel.Label("Current status :");
        panel.Label(StatusText(setup["CalibrationStatus"][i], false));
        panel.Close();
        panel.Close();
    }
    return 0;
}

// Adds the alignment's port, offsets and expiration time to the configuration. Without an
// alignment on the current accessory it returns E_FAIL, where the service panel returns 0.
int32_t BuildAlignmentConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQCalibration*>(object);
    int32_t alignment = 0, calibration = 0;
    self.GetCalibrationFunctions(ctx, alignment, calibration);
    if (!alignment) return E_FAIL;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    const CVQVar device = self.Device(ctx), setup = self.Setup(ctx);
    panel.SetCurrentFrame("AutoAlignment");
    const CVQVar frame = panel.WidgetState("AutoAlignment");
    frame.SetDefault(0x180400);
    const auto s = static_cast<uint32_t>(static_cast<int32_t>(frame));
    // A fresh state of 0x180400 keeps 0x400 under the mask, and the fixed bits make it 0x188400.
    panel.Add(VQW_KIND_FRAME, "AutoAlignment", &frame, (s & 0x10400) | 0x188000, 1);
    panel.Open();
    // The skin decides the side of the expander, and the widget's flags differ in their lowest bit
    // for it.
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    panel.Grid(827, 0, 2);
    // Defaults are put in before the widgets are added, so a new configuration shows usable values
    // at once.
    device["Port"].SetDefault(1);
    PortCombo(panel, device["Port"], 9);
    device["PortParam"].SetDefault("115200,n,8,1");
    device["PortTimeOut"].SetDefault(500);
    // The first four values belong to the device and the expiration time to the setup; the table
    // lets one loop treat them alike. A new row needs only a label, a node and a default.
    const struct {
        const char* label;
        CVQVar node;
        int32_t init;
    } rows[] = {{"Offset X", device["1su"], 40},
                {"Offset Y", device["2su"], 40},
                {"Factory X", device["absX"], 500},
                {"Factory Y", device["absY"], 500},
                {"Expiration time (days)", setup["AutoAlignmentExpirationTime"], 0}};
    for (const auto& row : rows) {
        panel.Label(row.label);
        row.node.SetDefault(row.init);
        panel.Add(VQW_KIND_EDIT, nullptr, &row.node, 0x8000000);
        panel.NoCommand();
    }
    // Closes the grid, then the frame's body.
    panel.Close();
    panel.Close();
    return 0;
}
