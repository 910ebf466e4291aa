// The configuration pages of the microscope spectrometer: the edge filter,
// laser bench and injection table per laser, the detectors' exits, the
// settle delays of the switching motors, the fan set points, the debug move
// and the boards section of both links. Each widget writes its node; the
// filter-table fields re-run the cut-off set-up, the debug widgets move.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/acquisition/shared/selector_registration.h"
#include "modules/acquisition/shared/sorvex/sorvex_boards_panel.h"
#include "modules/acquisition/shared/sorvex/sorvex_debug_panel.h"
#include "modules/acquisition/shared/sorvex/sorvex_edge_table.h"
#include "sdk/vq_widget_kinds.h"
#include "tricen.h"

namespace {

// Each frame is opened, filled by AddEdgePage or a shared builder, and closed before the next one
// starts. Widgets are bound directly to configuration and parameter nodes, and building the page
// also writes defaults into them. AddEdgePage lays out one column per laser and picks its rows by
// the fitted motors and the measurement page shown. Two callbacks lead back into the instrument,
// one recomputing the cut-off after a table edit, the other ordering a debug move.
constexpr uint32_t kDisabled = 0x100;
constexpr uint32_t kEdit = 0x8000000;
constexpr const char* kCheckShift = "&CVQInstrument::CheckShift,GetParam_(3),GetParam_()";

// The bound numbers are ignored: every field passes -1, as the start-up does, so the outcome does
// not depend on which field was edited.
int32_t CheckShift(void* object, int32_t, int32_t, CVQStatus* ctx) {
    static_cast<CVQInstrument*>(object)->SetupEdgeCut(-1, ctx);
    return 0;
}

// Bit 0 is always added to the move flags in p1, so p1 = 2 sends 3. The result of the move is
// dropped.
int32_t Debug(void* object, int32_t p1, int32_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const CVQVar par = TricenModule().Params(ctx);
    const std::string motor = par["MDebug"].GetString().c_str();
    self.Root()->MoveStage(motor.c_str(), static_cast<double>(par["PDebug"]), ctx,
                           static_cast<uint32_t>(p1) | 1, nullptr, 0, 0, 0);
    return 0;
}

}  // namespace

void CVQInstrument::AddEdgePage(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar l = Motor(ctx, "Laser");
    const CVQVar par = TricenModule().Params(ctx);
    const bool measurement = Fitted(ctx, "Measurement");
    const int32_t page = measurement ? static_cast<int32_t>(par["MeasMode"]) : 0;
    l["Edge"].SetDefault(2);
    const int32_t n = std::min(l["Names"].GetSize(), 10);
    const std::vector<VQEdgeColumn> cols = EdgeTableColumns(l, page, n);
    // The column's mode picks the table, not the page: on page 1 a column of mode 0 still edits
    // the laser's own Mounts.
    auto mountNode = [&](const VQEdgeColumn& c) {
        return c.mode == 0 ? l["Mounts"][c.laser] : l["EdgeMeas"][c.mode]["Mounts"][c.laser];
    };
    BuildEdgeLaserRow(panel, l, cols, measurement, page, 1082);
    if (!Fitted(ctx, "Edge41")) {
        BuildEdgeSideRows(panel, l, cols);
        BuildEdgeMountNumbers(panel, l, cols);
    } else {
        panel.Label("Mount pos.(0-3)", page == 0 || page == 1 ? 0 : kDisabled);
        for (int32_t i = 0; i < n; ++i) {
            const CVQVar mount = mountNode(cols[i]);
            bool off = cols[i].skipped;
            // Building page 2 stores 3 in the node and locks the field, so the default below
            // changes nothing there.
            if (page == 2) {
                mount = 3;
                off = true;
            }
            // A missing mount takes its column number, held at 3: columns 0 to 5 get 0, 1, 2, 3,
            // 3, 3.
            mount.SetDefault(std::min(i, 3));
            panel.Add(VQW_KIND_EDIT, nullptr, &mount, kEdit | (off ? kDisabled : 0), 4);
            panel.NoCommand();
            panel.Size(3, 0);
            // The unsigned comparison covers both ends of the range: -1 becomes 0xffffffff and is
            // marked just like 4.
            panel.Property(VQWP_COLOURS,
                           static_cast<uint32_t>(static_cast<int32_t>(mount)) > 3 ? 0x101ff : 0);
        }
        if (measurement) {
            panel.Label("B/S type", page == 1 ? 0 : kDisabled);
            for (const VQEdgeColumn& c : cols) {
                const CVQVar type = l["EdgeMeas"][c.mode]["MountTypes"][c.laser];
                // A type can be chosen only for a mode 1 column whose mount is 3.
                const bool off = c.skipped || c.mode != 1 ||
                                 static_cast<int32_t>(l["EdgeMeas"][1]["Mounts"][c.laser]) != 3;
                panel.Add(VQW_KIND_EDIT_COMBO, nullptr, &type, kEdit | (off ? kDisabled : 0), 7);
                panel.NoCommand();
                panel.Size(3, 0);  // before the entries: it sizes the widget declared last
                panel.Open();
                for (const char* entry : {"UVB", "NUV", "VIS-NIR"})
                    panel.Add(VQW_KIND_MENU_ENTRY, entry);
                panel.Close();
            }
        }
        const bool cutOn = Fitted(ctx, "EdgeCut");
        for (int32_t r = 0; r < 7; ++r) {
            // Rows 0 and 1 stay open here. The later rows are locked on page 1, and on page 0
            // while EdgeCut is not fitted; page 2 keeps them open.
            const bool rowOff = r >= 2 && (page == 1 || ((page == 0 || page == 1) && !cutOn));
            panel.Label(kEdgeTableRows[r].labels[std::clamp(page, 0, 2)],
                        page == 1 && r >= 2 ? kDisabled : 0);
            for (const VQEdgeColumn& c : cols) {
                CVQVar node = l["EdgeMeas"][c.mode][kEdgeTableRows[r].field][c.laser];
                const std::string type =
                    l["EdgeMeas"][1]["MountTypes"][c.laser].GetString().c_str();
                // Row 0 is tested first, so even a column with a type edits the Edge41 stop its
                // mount stands at, a stop shared by every column on that mount. From row 1 on, a
                // mode 1 column with a type such as "NUV" edits that type's table, which changes
                // it for all lasers of the type.
                if (r == 0)
                    node = Motor(ctx, "Edge41")["Steps"][static_cast<int32_t>(mountNode(c))];
                else if (r == 1 && c.mode == 0)
                    node = Motor(ctx, "Edge42")["Steps"][c.laser];
                else if (c.mode == 1 && !type.empty())
                    node = l["EdgeMeasType"][static_cast<int32_t>(GetHash(type.c_str()))]
                            [kEdgeTableRows[r].field];
                panel.Add(VQW_KIND_EDIT, nullptr, &node,
                          kEdit | (c.skipped || rowOff ? kDisabled : 0), kEdgeTableRows[r].kind);
                panel.Bind(CheckShift, 3, 0, kCheckShift);
                panel.Size(3, 0);
            }
        }
        if (measurement) {
            panel.Label("Configuration", page == 1 ? 0 : kDisabled);
            const CVQVar mode = l["EdgeMeas"][page]["Mode"];
            for (const VQEdgeColumn& c : cols) {
                const bool on = page == 1 && !c.skipped;
                // All boxes share one word. For laser 2 the mask is 4 on page 2 but ~4 elsewhere,
                // where the box is ticked while the bit is clear.
                panel.Add(VQW_KIND_CHECK, "Raman", &mode, on ? 0 : kDisabled,
                          page == 2 ? 1 << c.laser : ~(1 << c.laser));
                panel.NoCommand();
            }
        }
    }
    // The laser bench: the positions of its motors per laser, or which it uses.
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    // Both defaults must be in place before UseBench is read below to decide which boxes are
    // allowed.
    device["UseBench"].SetDefault(0x2bde9ce1);
    device["MoveBench"].SetDefault(0x3989ca0);
    const bool using_ = static_cast<int32_t>(par["BenchMode"]) & 1;
    const CVQVar word = device[using_ ? "UseBench" : "MoveBench"];
    const auto use = static_cast<uint32_t>(static_cast<int32_t>(device["UseBench"]));
    int32_t benches = 0;
    for (int32_t k = 0; k < 5; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "Laser%i", k + 2);
        const CVQVar bench = Motor(ctx, name);
        if (static_cast<int32_t>(bench["Mode"]) & 1) continue;
        ++benches;
        panel.Label(bench["Name"].GetString().c_str());
        for (int32_t i = 0; i < n; ++i) {
            // This must stay the bit formula of SetLightPath, which reads the same words on a
            // laser change. Laser 3 with motor Laser4 (k = 2) gives 2 + 15 = bit 17 in both
            // places.
            const int32_t bit = (k + 5 * i) % 32;
            const bool allowed = using_ || ((use >> bit) & 1);
            panel.Add(VQW_KIND_CHECK, nullptr, &word,
                      0x400000 | (allowed ? 0 : 0x10000) | (cols[i].hidden ? kDisabled : 0),
                      static_cast<int32_t>(1u << bit));
            panel.NoCommand();
        }
    }
    panel.Close();
    if (measurement)
        BuildMeasurementChooser(panel, Motor(ctx, "Measurement"), par["MeasMode"], 1310);
    panel.Grid(1316, 0, 10);
    // Without a fitted bench motor there are no boxes to switch between, so the radios are left
    // out.
    if (benches > 0) {
        panel.Label("Show mode", 0x200000);
        const CVQVar benchMode = par["BenchMode"];
        panel.Add(VQW_KIND_RADIO, "Position", &benchMode, 0, -1, 0);
        panel.NoCommand();
        panel.Add(VQW_KIND_RADIO, "Using", &benchMode, 0, -1, 1);
        panel.NoCommand();
    }
    panel.Close();
    BuildInjectionKind(panel, Motor(ctx, "InjFiber"), 1336);
}

int32_t CVQInstrument::AddConfigPages(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const CVQVar cfg = ConfigRoot(ctx);
    const CVQVar par = TricenModule().Params(ctx);

    OpenMicroscopeFrame(panel, "Edge & Bench & Injection", 0x180400, 0x188000, 1);
    AddEdgePage(panel, ctx);
    panel.Close();

    OpenMicroscopeFrame(panel, "Detectors", 0x80400, 0x88000, 1);
    BuildDetectorExits(panel, SelectorRecord("Detector", ctx), 1356, VQExitSlot::Detector);
    panel.Close();

    BuildMotorDelaysFrame(panel, cfg, Key());
    BuildFansFrame(panel, cfg["Hardware"]["Devices"][Key()]);

    BuildDebugPanel(panel, {1462, Debug, cfg, par, Key(), currentMotor});

    const CVQSorvex* both[] = {&boards[0], &boards[1]};
    BuildBoardsPanel(panel, both, 2, {1176, 1185, 1188, 1192});
    return 0;
}
