// The CCD image panel of the service tools ("Service" hook): the start
// button and the "CCD" graph area of the whole chip, the chip size and dark
// offsets, the zone rows, the read-out options and the exposure.

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_codes.h"
#include "service.h"

namespace service {

namespace {

constexpr uint32_t kFrameKeep = 0x10010400;

void ZoneEdits(CVQPanelWriter& panel, const CVQVar& zones, int32_t from, int32_t to, uint32_t firstFlags,
               const char* fromLabel = "From", const char* toLabel = "To") {
    const CVQVar lo = zones[from], hi = zones[to];
    panel.Label(fromLabel, 0x200000);
    panel.NextFlags(8192);
    panel.Add(VQW_KIND_EDIT, nullptr, &lo, firstFlags, 4);
    panel.NoCommand();
    panel.Label(toLabel);
    panel.NextFlags(8192);
    panel.Add(VQW_KIND_EDIT, nullptr, &hi, 0x8002000, 4);
    panel.NoCommand();
}

void Binning(CVQPanelWriter& panel, const char* label, const CVQVar& node, int32_t identity) {
    panel.Label(label);
    panel.NextFlags(8192);
    panel.Grid(identity, 0x40000001, 100);
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8100001, 4);
    panel.NoCommand();
    panel.Size(3.5);
    panel.Add(VQW_KIND_SPINNER, nullptr, &node, 0x100000);
    panel.NoCommand();
    panel.Close();
}

void SizesAndOffset(CVQPanelWriter& panel, const CVQVar& device, const CVQVar& zones, int32_t darkIndex) {
    OpenPanelFrameWithSecondToggle(panel, {"Sizes & Offset", 0, kFrameKeep, 0x8000, 2},
                                   panel.Ctx());
    for (int32_t i = 0; i < 2; ++i) {
        const CVQVar size = zones[i];
        panel.Label(i == 0 ? "Width" : "Height", i == 0 ? 0x200000 : 0);
        panel.NextOptions(2048);
        panel.Add(VQW_KIND_EDIT, nullptr, &size, 0x8000000, 0);
        panel.NoCommand();
    }
    panel.Add(VQW_KIND_LINK, "Dark offset");
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    panel.Add(VQW_KIND_MENU_ENTRY, "Use current minimum");
    panel.Bind(CVQManager::Oper, VQI_SERVICE_DARK, 0,
               "&CVQManager::Oper,GetParam_(VQI_SERVICE_DARK),GetParam_()");
    panel.Close();
    panel.Close();
    const CVQVar dark = device["Dark"][darkIndex], extra = device["ExtraDark"][darkIndex];
    const CVQVar current = OwnLocals(panel.Ctx())["Dark"];
    panel.Add(VQW_KIND_EDIT, nullptr, &dark, 0x8000000, 5);
    panel.NoCommand();
    panel.Label("Curr Min");
    panel.Add(VQW_KIND_EDIT, nullptr, &current, 0x8000000, 0);
    panel.NoCommand();
    panel.Label("Extra offset");
    panel.Add(VQW_KIND_EDIT, nullptr, &extra, 0x8000000, 5);
    panel.NoCommand();
    panel.Close();
}

void ReadOutOptions(CVQPanelWriter& panel, const CVQVar& readOut, uint32_t yOff, uint32_t startOff) {
    CVQStatus* ctx = panel.Ctx();
    OpenPanelFrameWithSecondToggle(panel, {"RTD Options", 0, kFrameKeep, yOff | 0x8000, 2},
                                   panel.Ctx());
    ZoneEdits(panel, readOut, 11, 12, 0x8002001, "From Y", "To Y");
    Binning(panel, "Bin X", readOut[9], 2463);
    Binning(panel, "Bin Y", readOut[10], 2465);
    panel.Label("Acq. time (s)");
    const CVQVar expo = OwnParams(ctx)["Expo"];
    expo.SetDefault(1.0);
    panel.Add(VQW_KIND_EDIT, nullptr, &expo, 0x8000000, 5);
    panel.NoCommand();
    Root()->RootCall(VQR_RECORD_INPUT, ctx, 2, 0, panel.Widger(), nullptr, nullptr, nullptr);
    panel.NextFlags(64);
    panel.Label("X spectral unit");
    const CVQVar option = OwnParams(ctx)["CCDOption"];
    panel.Add(VQW_KIND_CHECK, nullptr, &option, 0, 1);
    panel.NoCommand();
    panel.Label("");
    panel.Add(VQW_KIND_BUTTON, "Start", nullptr, 0x10 | startOff);
    panel.Bind(CVQManager::CCD, 0, 0, "&CVQManager::CCD,GetParam_(0),GetParam_()");
    panel.Close();
}

}  // namespace

int32_t CVQManager::BuildCCDImagePanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter panel(widger, ctx, OwnKey(), this);
    const int32_t d = MotorKeyPosition("Detector", ctx);
    const CVQVar device = Devices(ctx)[d];
    const CVQVar zones = device["Zonesd"];
    const CVQVar readOut = Par(ctx)["Params"][d]["Zonesd"];
    const uint32_t yOff = static_cast<int32_t>(zones[1]) < 2 ? VQWF_DISABLED : 0;
    int32_t binY = static_cast<int32_t>(zones[10]) >= 1 ? static_cast<int32_t>(readOut[10]) : 1;
    if (binY < 1) binY = 1;  // a binning below 1 counts as none
    // The row range in 64 bits: rows far apart are many rows, not a wrapped count.
    const int64_t rows =
        (int64_t{static_cast<int32_t>(readOut[12])} - static_cast<int32_t>(readOut[11]) + 1) / binY;
    const uint32_t startOff = rows < 2 ? VQWF_DISABLED : 0;

    panel.Grid(2397, 3 | (m_Result < 0 ? VQWF_DISABLED : 0), 2);
    OpenPanelFrameWithSecondToggle(panel, {"CCD Image", 0, kFrameKeep, yOff | 0x8003, 1},
                                   panel.Ctx());
    // The picture that starts an image stands only where the skin keeps the
    // expanders on the right.
    if (!(CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS)) {
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x15 | startOff, 0, 0, "Run",
                  "Start CCD image acquisition");
        panel.Bind(CVQManager::CCD, 0, 0, "&CVQManager::CCD,GetParam_(0),GetParam_()");
    }
    const CVQVar area = Cur(ctx)["Areas"]["CCD"];
    if (area["Style"].Exists()) area["Style"] |= 0x1000000;
    if (!area["Type"].Exists()) {
        area["Type"] = "CCD";
        area["Style"].SetDefault(0x1000101);
        area["ActTool"].SetDefault(static_cast<int32_t>(GetHash("CCD")));
    }
    panel.Add(VQW_KIND_AREA, "CCD", &area, 3);
    area["Style"] |= 0x800000;
    area["ZonesDirty"] = zones.GetStamp();
    panel.Close();

    panel.Grid(2410, 0x100000, 1);
    const int32_t instrument = MotorDeviceKey("Instrument", ctx);
    const bool zoneFrames = (static_cast<int32_t>(Cur(ctx)["Info"]["Modules"]) & 2) ||
                            (static_cast<int32_t>(Devices(ctx)[instrument]["CommonMode"]) & 0x100);
    if (zoneFrames) {
        SizesAndOffset(panel, device, zones, Par(ctx)["Params"][d]["DarkIndex"]);
        OpenPanelFrameWithSecondToggle(panel, {"SpectrumX", 0, kFrameKeep, 0x8000, 2}, panel.Ctx());
        ZoneEdits(panel, zones, 2, 3, 0x8002000);
        panel.Close();
        OpenPanelFrameWithSecondToggle(panel, {"SpectrumY", 0, kFrameKeep, yOff | 0x8000, 2},
                                       panel.Ctx());
        ZoneEdits(panel, zones, 4, 5, 0x8002000);
        panel.Close();
        if (!(SelectedRecord(ctx, "Scanner")["Mode"].Get(1) & 1)) {
            OpenPanelFrameWithSecondToggle(panel, {"ScannerY", 0, kFrameKeep, yOff | 0x8000, 2},
                                           panel.Ctx());
            ZoneEdits(panel, zones, 6, 7, 0x8002000);
            panel.Close();
        }
    }
    panel.Hooks("CCDImage", 0);
    ReadOutOptions(panel, readOut, yOff, startOff);
    panel.Close();
    panel.Close();
    return 0;
}

}  // namespace service
