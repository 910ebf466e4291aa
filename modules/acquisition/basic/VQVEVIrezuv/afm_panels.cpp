// The AFM link's panels: its page of the hardware configuration (type,
// port, server start and stop with the reason a port could not be opened,
// log switches, fast-map line delay), the image offsets on the acquisition
// side and the WSxM entry of the save choices; and the panel commands.

#include <optional>
#include <string>

#include "afm_link.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace kestrola::afm {

namespace {

constexpr uint32_t kField = 0x8000000;
// These command texts go to Bind beside OperProc and an operation code. Text and code have to name
// the same operation, so a new button needs both, and a case in Oper.
constexpr const char* kStart =
    "&CVQVEVIrezuvCommunication::Oper,GetParam_(VQI_START_SERVER),GetParam_()";
constexpr const char* kStop =
    "&CVQVEVIrezuvCommunication::Oper,GetParam_(VQI_STOP_SERVER),GetParam_()";
constexpr const char* kGetOffsets =
    "&CVQVEVIrezuvCommunication::Oper,GetParam_(VQI_GET_IMAGE_OFFSETS),GetParam_()";
constexpr const char* kClearOffsets =
    "&CVQVEVIrezuvCommunication::Oper,GetParam_(VQI_CLEAR_IMAGE_OFFSETS),GetParam_()";
constexpr const char* kExport =
    "&CVQVEVIrezuvCommunication::Oper,GetParam_(VQI_EXPORT_WSXM),GetParam_()";

// The object pointer is cast without a check, so it must be the Communication that the panel
// builders passed to Writer. p1 carries the operation code; Oper leaves p2 unread.
int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<Communication*>(object)->Oper(p1, p2, ctx);
}

CVQPanelWriter Writer(void* object, intptr_t widger, CVQStatus* ctx) {
    return CVQPanelWriter(reinterpret_cast<IVQWidger*>(widger), ctx, Module().Key(), object);
}

}  // namespace

// An unknown operation returns 0, just like one that succeeded. Only the WSxM export reports
// failure: -1 when there is no active map, otherwise whatever ExportWsxm returns.
int32_t Communication::Oper(int32_t operation, int32_t, CVQStatus* ctx) {
    switch (operation) {
        case kStartServer:
            // Also serves as a restart: StartServer stops and joins a running server thread before
            // starting another, which then reads the port and address afresh.
            StartServer();
            return 0;
        case kStopServer:
            // A fast map is ended before the server is. The stop bit goes up before the flag
            // drops, so code that sees the flag at 0 finds the stop already requested.
            if (static_cast<int32_t>(Par(ctx)["KESTOInProgress"]) != 0) {
                m_kestoStopWord |= 1;
                SetFlag("KESTOInProgress", 0, ctx);
            }
            HandleSetup(2, ctx);
            // Joins the server thread, so the command returns only after that thread has ended,
            // except when it runs on that thread itself.
            StopServer();
            return 0;
        case kGetImageOffsets: {
            const CVQVar data = CurrentRoot(ctx);
            // The item the command was called for, else the active one.
            const int32_t id = ctx && ctx->m_nCurrData != 0 ? ctx->m_nCurrData
                                                            : static_cast<int32_t>(data["ActData"]);
            CVQVar d = data["Datas"][id];
            // A child item takes its shift from its parent, one level up only: item 12 with Parent
            // 7 reads Datas[7], and a Parent of item 7 is not followed.
            if (d["Parent"].Exists()) d = data["Datas"][static_cast<int32_t>(d["Parent"])];
            const CVQVar offset = Par(ctx)["AFMImageOffset"];
            // Both axes are zeroed first, so an axis without a stored shift ends at 0 instead of
            // keeping the offset of an earlier item.
            offset["Y"] = 0.0;
            offset["X"] = 0.0;
            if (d["PostAcquisitionShift"]["X"].Exists())
                offset["X"] = d["PostAcquisitionShift"]["X"].Get(0.0);
            if (d["PostAcquisitionShift"]["Y"].Exists())
                offset["Y"] = d["PostAcquisitionShift"]["Y"].Get(0.0);
            return 0;
        }
        case kClearImageOffsets:
            Par(ctx)["AFMImageOffset"]["X"] = 0.0;
            Par(ctx)["AFMImageOffset"]["Y"] = 0.0;
            return 0;
        case kExportWsxm: {
            const int32_t id = ActiveMap(ctx);
            if (id < 0) return -1;
            ui::FileDialogRequest request;
            request.save = true;
            // ExportWsxm replaces an existing file whole, so the question has to be asked here.
            request.overwritePrompt = true;
            request.filter = u"stp (*.stp)|*.stp||";
            request.defaultExtension = u"stp";
            const std::optional<std::u16string> file = ui::RunFileDialog(request);
            // A cancelled dialog is no failure: nothing is written and the command returns 0.
            if (!file || file->empty()) return 0;
            return ExportWsxm(ctx, id, os::utf16ToUtf8(*file));
        }
        default:
            return 0;
    }
}

// The program keeps the active document of each type; the link's map
// images (one value per point, the extra maps) are of type "ExtraImage",
// taken when no "map" entry is written. A spectral image is no map image:
// its first axis is the spectrum's.
int32_t Communication::ActiveMap(CVQStatus* ctx) {
    const CVQVar data = CurrentRoot(ctx);
    const CVQVar types = data["ActDataType"];
    // An existing "map" entry decides alone. If it holds -1 or an item that is gone, the result is
    // -1 even when "ExtraImage" names a valid map.
    const int32_t index = types["map"].Exists() ? types["map"].Get(int32_t{-1})
                                                : types["ExtraImage"].Get(int32_t{-1});
    if (index < 0 || !data["Datas"][index].Exists()) return -1;
    return data["Datas"][index].GetID();
}

// Draws the page from the current settings and server state. Each frame, grid and opened list
// needs its own Close, in nesting order; the last Close ends the frame.
int32_t Communication::BuildConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto* link = static_cast<Communication*>(object);
    CVQPanelWriter panel = Writer(object, widger, ctx);
    const CVQVar device = link->Device(ctx);
    const CVQVar par = link->Par(ctx);
    OpenPanelFrame(panel, {"AFM Server", 0x180400, 0x10400, 0x188000, 1}, ctx);
    panel.Grid(1, 0x40000001, 2);
    panel.Label("Type");
    const CVQVar type = device["AFMType"];
    panel.Add(VQW_KIND_COMBO, nullptr, &type, 0x8000001, -1);
    panel.NoCommand();
    panel.Open();
    // BuildSaveEntry compares AFMType with a fixed number, so the order of these names matters:
    // one inserted further up would shift the numbers of those after it.
    for (const char* name : {"Agilent", "AIST-NT", "Asylum", "Bruker", "JPK", "Nanonics", "Park"})
        panel.Label(name);
    panel.Close();
    panel.Close();
    panel.Grid(2, 0x40000001, 2);
    panel.Label("Port");
    const CVQVar port = device["Port"];
    // StartListening has no default port of its own and refuses values outside 1 to 65535, so the
    // page supplies one here.
    port.SetDefault(kDefaultPagePort);
    panel.Add(VQW_KIND_EDIT, nullptr, &port, kField, 4);
    panel.NoCommand();
    panel.Close();
    if (link->Running()) {
        panel.Add(VQW_KIND_BUTTON, "Stop Server");
        panel.Bind(OperProc, kStopServer, 0, kStop);
    } else {
        panel.Add(VQW_KIND_BUTTON, "Start Server");
        panel.Bind(OperProc, kStartServer, 0, kStart);
        // SetServerState stores the reason in this node. A port of 0, for example, shows as
        // "Server stopped: no port configured".
        const std::string reason = device["ServerError"].GetString().c_str();
        if (!reason.empty()) panel.Label(("Server stopped: " + reason).c_str());
    }
    const CVQVar trace = par["tracedebug"];
    panel.Add(VQW_KIND_CHECK, "Trace debug", &trace, 0, 1, 0, nullptr, "Record command log file");
    panel.NoCommand();
    if (static_cast<int32_t>(trace) == 1) {
        panel.Grid(3, 0x40000001, 2);
        panel.Label("     ");
        const CVQVar full = par["fulltrace"];
        panel.Add(VQW_KIND_CHECK, "Full debug", &full, 0, 1, 0, nullptr,
                  "Record full command log file");
        panel.NoCommand();
        panel.Close();
        // While this is 0, TraceSent cuts its log entries to 100 characters. It is refreshed only
        // in this branch, so with trace debug off it keeps its last value.
        link->m_fullTrace = static_cast<int32_t>(full);
    }
    // The link's copy of the setting is updated while the page is built, not through a command of
    // the check box.
    link->m_traceDebug = static_cast<int32_t>(trace);
    panel.Grid(4, 0x40000001, 2);
    panel.Label("KESTO line delay (ms)");
    const CVQVar delay = device["KESTOLineDelay"];
    delay.SetDefault(int32_t{0});
    panel.Add(VQW_KIND_EDIT, nullptr, &delay, kField, 4);
    panel.NoCommand();
    panel.Close();
    panel.Close();
    return 0;
}

int32_t Communication::BuildAcqPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto* link = static_cast<Communication*>(object);
    CVQPanelWriter panel = Writer(object, widger, ctx);
    OpenPanelFrameWithCut(panel, {"AFM Server", 1024, 0x10400, 0x188000, 1}, 2, ctx);
    OpenPanelFrame(panel, {"Image Offset", 0x180400, 0x10010400, 0x188000, 1, "ImageOffset"}, ctx);
    panel.Grid(5, 0x40000001, 3);
    panel.Label("");
    panel.Add(VQW_KIND_SMALL_LABEL, "X", nullptr, 1);
    panel.Add(VQW_KIND_SMALL_LABEL, "Y", nullptr, 1);
    panel.Close();
    panel.Grid(6, 0x40000001, 3);
    panel.Label("AFM Shift");
    const CVQVar offset = link->Par(ctx)["AFMImageOffset"];
    // The edits work on the same AFMImageOffset nodes that the two buttons below fill or zero
    // through Oper.
    for (const char* axis : {"X", "Y"}) {
        const CVQVar node = offset[axis];
        node.SetDefault(0.0);
        panel.Add(VQW_KIND_EDIT, nullptr, &node, kField, 5);
        panel.NoCommand();
    }
    panel.Close();
    panel.Add(VQW_KIND_BUTTON, "Get current image offsets");
    panel.Bind(OperProc, kGetImageOffsets, 0, kGetOffsets);
    panel.Add(VQW_KIND_BUTTON, "Clear offsets");
    panel.Bind(OperProc, kClearImageOffsets, 0, kClearOffsets);
    panel.Close();
    panel.Close();
    return 0;
}

int32_t Communication::BuildSaveEntry(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto* link = static_cast<Communication*>(object);
    // Returning before the writer is used leaves the save choices without this entry; 0 is still
    // the normal result.
    if (static_cast<int32_t>(link->Device(ctx)["AFMType"]) != 5) return 0;
    // Oper looks up the active map again when the entry is chosen, since it may have changed after
    // the menu was built.
    if (ActiveMap(ctx) < 0) return 0;
    CVQPanelWriter panel = Writer(object, widger, ctx);
    panel.Add(VQW_KIND_MENU_ENTRY, "WSxM export");
    panel.Bind(OperProc, kExportWsxm, 0, kExport);
    // The entry's row: a blank mark cell, a spacer, then its caption.
    panel.OpenMarkRow(2225, VQW_KIND_LABEL, nullptr, 0, 0, 0, [] {});
    panel.Close();
    panel.Label("WSxM export", 0x10000);
    panel.Close();
    return 0;
}

}  // namespace kestrola::afm
