// The acquisition controller's panels: the acquisition panel ("GuiAcq"),
// the extra panel ("ExtraGui") and the configuration frame ("ConfigTree").

#include <algorithm>
#include <cstdint>

#include "modules/acquisition/shared/panel_frame.h"
#include "ordavex.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Builds the acquisition, extra and configuration panels. Most widgets are tied directly to
// configuration nodes, so an edit changes the tree without calling the device, and a later pass
// picks the value up; the high-voltage menu and the offset button call Oper instead. The extra
// panel reuses the body of the acquisition panel, so both edit the same settings and differ in the
// exposure. Mode, channel and gain are read while a panel is built, and they decide which fields
// are disabled and which nodes they edit.
constexpr uint32_t kDisabled = 0x100;
constexpr uint32_t kSmallMarginAttach = 0x40000001;
constexpr int32_t kIntText = 4, kRealText = 5;
constexpr int32_t kSequenceRunning = 2;  // core state bit while acquisition sequences run

// The order matters, because the link takes the stored list position and adds one: "COM3" is
// position 2.
const char* const kComPorts[] = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                 "COM6", "COM7", "COM8", "COM9"};

// The code comes from the Bind call of the widget: 0 to 2 set a high-voltage mode, -1 measures the
// dark offset.
int32_t OperHook(void* object, int32_t code, int32_t, CVQStatus* ctx) {
    return static_cast<CVQOrdavexDetector*>(object)->Oper(code, ctx);
}

// A drop-down list with its items; a size (in characters) belongs to the list
// itself, so it is given before the items' group.
void Combo(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags,
           std::initializer_list<const char*> items, int32_t size = 0) {
    panel.Add(VQW_KIND_COMBO, nullptr, &node, flags, -1);
    panel.NoCommand();
    if (size) panel.Size(size, 0);
    panel.Open();
    for (const char* item : items) panel.Label(item);
    panel.Close();
}

void PortList(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags, int32_t size = 0) {
    panel.Add(VQW_KIND_COMBO, nullptr, &node, flags, -1);
    panel.NoCommand();
    if (size) panel.Size(size, 0);
    panel.Open();
    for (const char* port : kComPorts) panel.Label(port);
    panel.Close();
}

void HighVoltageRow(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar params = OrdavexModule().Params(ctx);
    const int32_t mode = params["HVset"];
    static const char* const kTitles[] = {"HV OFF", "HV ON", "HV auto"};
    struct Item {
        const char* text;
        int32_t mode;
        const char* command;
    };
    static const Item kOff{"OFF", HV_OFF, "&CVQOrdavexDetector::Oper,GetParam_(HV_OFF),GetParam_()"};
    static const Item kOn{"ON", HV_ON, "&CVQOrdavexDetector::Oper,GetParam_(HV_ON),GetParam_()"};
    static const Item kAuto{"Auto", HV_AUTO,
                            "&CVQOrdavexDetector::Oper,GetParam_(HV_AUTO),GetParam_()"};
    // Offers the two modes that are not current: Auto and ON when off, OFF and Auto when on, OFF
    // and ON in auto.
    const Item* items[2] = {mode == HV_OFF ? &kAuto : &kOff, mode == HV_ON ? &kAuto : &kOn};
    panel.Grid(440, 0, 2);
    panel.Add(VQW_KIND_LINK, kTitles[(mode >= 0 && mode <= 2) ? mode : 0]);
    panel.NoCommand();
    panel.Size(6, 0);
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    panel.Open();
    for (const Item* item : items) {
        panel.Add(VQW_KIND_MENU_ENTRY, item->text);
        panel.Bind(OperHook, item->mode, 0, item->command);
    }
    panel.Close();
    // The outer grid is still open here; the voltage row goes inside it, and the last Close of
    // this function ends it.
    panel.Close();
    // While the mode is off a pass requests 0 instead of "HV", so the number set here is kept for
    // the next switch-on.
    const uint32_t v = mode == HV_OFF ? kDisabled : 0;
    panel.Grid(475, kSmallMarginAttach, 100);
    const CVQVar hv = params["HV"];
    hv.SetDefault(int32_t{0});
    // A typed number is not checked here. With the voltage on, the next pass cuts one above
    // "HVmax" to that limit, or a negative one to 0, and writes it back to this node.
    panel.Add(VQW_KIND_EDIT, nullptr, &hv, v | 0x8000000, kIntText);
    panel.NoCommand();
    panel.Size(5, 0);
    // The slider's end in thousandths, held to what the widget's value holds.
    const int64_t most = static_cast<int32_t>(OrdavexDeviceNode(ctx)["HVmax"]);
    // A limit of 1250 gives 1250000. The product is formed in 64 bits, so a limit above 2147483
    // reaches the clamp instead of overflowing.
    panel.Add(VQW_KIND_SLIDER, nullptr, &hv, v | 0x8000001, 0,
              static_cast<int32_t>(std::clamp<int64_t>(most * 1000, INT32_MIN, INT32_MAX)));
    panel.NoCommand();
    panel.Close();
    panel.Close();
}

void AcqPanel(CVQPanelWriter& panel, CVQStatus* ctx) {
    WriteOrdavexExtraRecord(ctx);
    const CVQVar params = OrdavexModule().Params(ctx);
    const CVQVar device = OrdavexDeviceNode(ctx);
    const int32_t channel = params["Channel"];
    const int32_t gain = params["Gain"];
    // Photon counting sends no gain and skips the conversion, so gain, inversion, units and offset
    // have no effect on channel 0.
    const uint32_t p = channel == 0 ? kDisabled : 0;
    const int32_t state =
        OrdavexModule().Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // A running sequence locks the channel, the units and the offset measurement; gain, inversion
    // and the offset number stay editable.
    const uint32_t b = (state & kSequenceRunning) ? kDisabled : 0;
    panel.Grid(414, 0, 2);
    // The same bit makes ChoosePort read the port from the module's parameters instead of the
    // device node.
    if (static_cast<int32_t>(device["UserPort"]) & 1) {
        panel.Label("Port");
        PortList(panel, params["Port"], 0x8000001);
    }
    panel.Label("Channel", 0x200000);
    Combo(panel, params["Channel"], b | 0x8000001, {"Photon counting", "Voltage", "Current"});
    panel.Close();
    panel.Grid(422, 0, 3);
    panel.Label("Gain", p | 0x200000);
    // "Auto" is gain 4, which has no factor of its own: the reading is converted with the gain the
    // controller reports in its reply, and one outside 0 to 3 counts as 0.
    Combo(panel, params["Gain"], p | 0x8000000, {"1", "10", "100", "1000", "Auto"});
    const CVQVar invert = params["Invert"];
    // One word holds the inversion of all channels, and the box edits a single bit: 2 for channel
    // 1, 4 for channel 2.
    panel.Add(VQW_KIND_CHECK, "Invert", &invert, p, InvertBit(channel), 0, nullptr, "Invert signal");
    panel.NoCommand();
    panel.Label("Units", p | b);
    // The index must match the "channel & 1" of the conversion: current (2) uses entry 0, voltage
    // (1) entry 1. The list position picks the factor, so "mA" is 1 and multiplies by 1e3.
    if (channel == 2)
        Combo(panel, params["Units"][0], p | b | 0x8000000, {"A", "mA", "\xB5" "A", "nA", "pA", "fA"});
    else
        Combo(panel, params["Units"][1], p | b | 0x8000000, {"V", "mV", "\xB5" "V", "nV", "pV"});
    panel.Label(nullptr);
    const uint32_t o = p | (gain > 3 ? kDisabled : 0);
    panel.Label("Offset", o);
    // The offset is kept per channel and gain, and the field stays tied to the pair read when the
    // panel was built.
    const CVQVar offset = params["Offset"][channel][gain];
    offset.SetDefault(0.0);
    panel.Add(VQW_KIND_EDIT, nullptr, &offset, o | 0x8000001, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_BUTTON, "Measure", nullptr, o | b);
    // Being no high-voltage mode, -1 makes Oper take its ten offset readings; it refuses when
    // another thread holds the lock or the gain is "Auto".
    panel.Bind(OperHook, -1, 0, "&CVQOrdavexDetector::Oper,GetParam_(-1),GetParam_()");
    panel.Close();
    HighVoltageRow(panel, ctx);
}

}  // namespace

void WriteOrdavexExtraRecord(CVQStatus* ctx) {
    const CVQVar record = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"][OrdavexModule().Key()];
    if (record.Exists()) return;
    record["Name"] = "Ordavex2";
    record["Unit"] = "";
    record["Type"] = "Ordavex2";
    record["Mode"] = int32_t{1};
}

int32_t BuildOrdavexAcqPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, OrdavexModule().Key(), object);
    AcqPanel(panel, ctx);
    return 0;
}

int32_t BuildOrdavexExtraPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, OrdavexModule().Key(), object);
    panel.Add(VQW_KIND_LINK, "Ordavex2", nullptr, 0x200000, 0, 0, nullptr, "Aux.Ordavex");
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    panel.Open();
    panel.Grid(487, 0, 3);
    panel.Label("Acq.time", 0x200000);
    const CVQVar extra = OrdavexModule().Params(ctx)["ExtraTime"];
    // In seconds, cut to even milliseconds and held between 2 and 300000 ms: 0.0333 becomes 32 ms,
    // and 0 becomes 2 ms.
    panel.Add(VQW_KIND_EDIT, nullptr, &extra, 0x8000001, kRealText);
    panel.NoCommand();
    panel.Label("s");
    panel.Close();
    AcqPanel(panel, ctx);
    panel.Close();
    panel.Close();
    return 0;
}

int32_t BuildOrdavexConfigPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, OrdavexModule().Key(), object);
    const CVQVar device = OrdavexDeviceNode(ctx);
    OpenPanelFrame(panel, {"Ordavex2", 0x180400, 0x10400, 0x188000, 1}, ctx);
    const CVQVar userPort = device["UserPort"];
    panel.Add(VQW_KIND_CHECK, "Allow user to control port", &userPort, 0, 1);
    panel.NoCommand();
    panel.Grid(504, kSmallMarginAttach, 100);
    if (static_cast<int32_t>(userPort) == 0) {
        panel.Label("Port");
        PortList(panel, device["Port"], 0x8000000, 9);
        panel.Label("  ");
    }
    panel.Label("TTLout");
    // The list position is the number sent after "m", so "10" goes out as "m2".
    Combo(panel, device["Out"], 0x8000000, {"00", "01", "10", "11"}, 8);
    panel.Close();
    panel.Grid(513, kSmallMarginAttach, 100);
    panel.Label("HV limit");
    const CVQVar most = device["HVmax"];
    most.SetDefault(int32_t{1250});
    panel.Add(VQW_KIND_EDIT, nullptr, &most, 0x8000000, kIntText, 0, nullptr, "Maximal HV value");
    panel.NoCommand();
    panel.Size(6, 0);
    panel.Label("  HV scale");
    const CVQVar scale = device["HVScale"];
    // The limit is applied before the scale: with a limit of 1250 and a scale of 2, a setting of
    // 1300 is cut to 1250 and sent as 2500.
    scale.SetDefault(1.0);
    panel.Add(VQW_KIND_EDIT, nullptr, &scale, 0x8000000, kRealText, 0, nullptr, "HV scale factor");
    panel.NoCommand();
    panel.Size(6, 0);
    panel.Close();
    panel.Close();
    return 0;
}
