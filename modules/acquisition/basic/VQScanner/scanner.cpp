// VQScanner: a laser scanner switched between "No" and "Yes" as the motor
// "Scanner". A manual scanner asks the user to switch it; an automatic one
// gets the position as four-byte frames over GPIB (board "GPIB0", device
// Dev3), each answered by one byte. Every move is repeated on the motor
// "LinePoint" of another module through the record's "Doubler".

#include "modules/acquisition/shared/gpib_link.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

CVQModuleState g_Module;

struct ScannerLink {
    CVQGPIB gpib;
    int32_t state = 0;  // 0 never opened, 1 open, -1 the open failed (not retried)
};
ScannerLink g_Link;

CVQVar Record(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Motors"]["Scanner"][g_Module.Key()];
}

int32_t Exchange(ScannerLink& link, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, CVQStatus* ctx) {
    if (link.state == 0) {
        link.gpib.SetRoot(g_Module.Root());
        link.state = link.gpib.Open(0, 3) < 0 ? -1 : 1;
    }
    const char frame[4] = {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
                           static_cast<char>(b3)};
    // The answer's one byte is read and not judged: only the status fails an exchange.
    char answer = 0;
    const bool done = link.state == 1 && link.gpib.Write(frame, 4) == S_OK &&
                      link.gpib.ReadBytes(&answer, 1) == S_OK;
    if (done) return S_OK;
    // The status word of the transfer that failed (the ERR bit alone when none was made).
    const int32_t status = link.state == 1 ? link.gpib.Status() : CVQGPIB::kErrBit;
    g_Module.Root()->ReportError("IEEE", 1, "SendReceiveIEEE", 95, status, ctx, 0);
    return E_FAIL;
}

int32_t OnMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx) {
    auto& link = *static_cast<ScannerLink*>(object);
    const auto p = static_cast<int32_t>(target);
    const auto motor = static_cast<int32_t>(motorKey);
    const CVQVar config = ConfigRoot(ctx);
    const int32_t type = config["Hardware"]["Motors"][motor][g_Module.Key()]["Type"];
    if (type == 0) {
        const int32_t now = config["Common"]["MotorPos"][motor][g_Module.Key()];
        if (p != now)
            g_Module.Root()->ShowMessage(p != 0 ? "Switch ON scanner" : "Switch OFF scanner", ctx,
                                         "Scanner", 0, 0, 0, 0, 0);
    } else if (type == 1) {
        const auto high = static_cast<uint8_t>(p >> 8), low = static_cast<uint8_t>(p & 0xFF);
        Exchange(link, high, low, 0xFF, 4, ctx);
        Exchange(link, high, low, 0xFF, 5, ctx);
        if (p == 0) {
            Exchange(link, 0, 0, 0, 4, ctx);
            Exchange(link, 0, 0, 0, 5, ctx);
        }
    }
    return 0;
}

void Radio(CVQPanelWriter& panel, const char* text, const CVQVar& node, int32_t value) {
    panel.Add(VQW_KIND_RADIO, text, &node, 0, 1, value);
    panel.NoCommand();
}

void Edit(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000 | flags);
    panel.NoCommand();
}

int32_t BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    const CVQVar r = Record(ctx);
    OpenPanelFrame(panel, {"Scanner", 0x80400, 0x10400, 0x88000, 1}, ctx);
    panel.Grid(68, 0, 3);
    panel.Label("Type");
    Radio(panel, "Manual", r["Type"], 0);
    Radio(panel, "Auto", r["Type"], 1);
    panel.Label("Direction");
    Radio(panel, "Horizontal", r["Flag"], 0);
    Radio(panel, "Vertical", r["Flag"], 1);
    const uint32_t d = static_cast<int32_t>(r["Type"]) == 0 ? 0x100 : 0;
    panel.Label("Steps", d);
    Edit(panel, r["Steps"][0], d);
    Edit(panel, r["Steps"][1], d);
    panel.Label("Names");
    Edit(panel, r["Names"][0], 0);
    Edit(panel, r["Names"][1], 0);
    panel.Close();
    panel.Close();
    return 0;
}

void Register(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    VQRegisterHook(root, "ConfigTree", BuildConfigPanel, &g_Link, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Motor", OnMotor, &g_Link, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
    const CVQVar r = Record(ctx);
    r["ID"] = "Scanner";
    r["Name"] = "Scanner";
    const CVQVar mode = r["Mode"];
    mode = (mode.SetDefault(0x14f0).Get(0x14f0) & 1) | 0x14f0;
    r["Type"].SetDefault(0.0);
    r["Steps"][0].SetDefault(0);
    r["Steps"][1].SetDefault(2303);
    r["Values"][0].SetDefault(0.0);
    r["Values"][1].SetDefault(2303.0);
    r["Names"][0].SetDefault("No");
    r["Names"][1].SetDefault("Yes");
    r["Doubler"] = "LinePoint";
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    Register(root, key, ctx);
    return 0;
}
