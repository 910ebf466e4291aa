// The service configuration page of the second microscope: the edge filter,
// bench and injection table per laser, the detectors' exits, the settle
// delays of the switching motors, the fan set points, the polarisers'
// element tables, the lasers that use the beam expander, the debug move and
// the boards section of both links. Each widget writes its node; the filter
// table re-runs the cut-off limits, the polariser fields the calibration,
// the debug widgets move.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/acquisition/shared/sorvex/sorvex_boards_panel.h"
#include "modules/acquisition/shared/sorvex/sorvex_debug_panel.h"
#include "modules/acquisition/shared/sorvex/sorvex_edge_table.h"
#include "sdk/vq_widget_kinds.h"
#include "zelt.h"

namespace {

constexpr uint32_t kDisabled = 0x100;
constexpr uint32_t kEdit = 0x8000000;
constexpr const char* kCheckShift = "&CVQInstrument::CheckShift,GetParam_(3),GetParam_()";

// The filter table binds this with operation 3, which recomputes the cut-off limits and moves
// nothing.
int32_t CheckShiftProc(void* object, int32_t op, int32_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(object)->CheckShift(op, ctx);
}

// The first bound number becomes the move flags of Debug, which adds bit 0 itself.
int32_t DebugProc(void* object, int32_t p1, int32_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(object)->Debug(p1, ctx);
}

int32_t SetPolProc(void* object, int32_t, int32_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(object)->SetPol(ctx);
}

// The bit number wraps at 32, so bit 32 would read bit 0; callers keep their indexes below that.
bool Bit(int32_t word, int32_t bit) {
    return (static_cast<uint32_t>(word) >> (static_cast<uint32_t>(bit) % 32)) & 1;
}

}  // namespace

// Builds the filter table with one column per laser. The columns carry the measurement kind whose
// tables they edit, so the same rows write to different nodes depending on the kind chosen on the
// page. The cells are meant to point at the values MeasureEdge and LaserChange read.
void CVQInstrument::AddEdgePanel(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar l = Motor(ctx, "Laser");
    const CVQVar par = ZeltModule().Params(ctx);
    // At most 16 lasers are shown. The mount row below indexes cols up to n, so EdgeTableColumns
    // has to supply at least that many columns.
    const int32_t n = std::min(l["Names"].GetSize(), 16);
    // The default 2 has only bit 1 set: laser 1 puts "Edge" at 1 and the other lasers at 0.
    l["Edge"].SetDefault(2);
    const bool measurement = Fitted(ctx, "Measurement");
    // This is the kind selected on the page for editing, not the one currently measured. Without a
    // measurement selector only kind 0 exists.
    const int32_t m = measurement ? static_cast<int32_t>(par["MeasMode"]) : 0;
    const std::vector<VQEdgeColumn> cols = EdgeTableColumns(l, m, n);
    // Kind 0 keeps its mounts directly under the laser motor, the other kinds under their own
    // EdgeMeas table, as LaserChange expects.
    auto mountNode = [&](const VQEdgeColumn& c) {
        return c.mode == 0 ? l["Mounts"][c.laser] : l["EdgeMeas"][c.mode]["Mounts"][c.laser];
    };
    BuildEdgeLaserRow(panel, l, cols, measurement, m, 1150);
    panel.Label("Location");
    for (const VQEdgeColumn& c : cols) {
        const CVQVar location = l["Location"][c.laser];
        // By default a laser uses the path positions of its own number.
        location.SetDefault(c.laser);
        panel.Add(VQW_KIND_EDIT, nullptr, &location, (c.skipped ? kDisabled : 0) | kEdit, 4);
        panel.NoCommand();
    }
    if (!Fitted(ctx, "Edge41")) {
        if (Fitted(ctx, "Edge")) BuildEdgeSideRows(panel, l, cols);
        BuildEdgeMountNumbers(panel, l, cols);
        panel.Close();
    } else {
        const bool cutFitted = Fitted(ctx, "EdgeCut");
        panel.Label("Mount pos.(0-3)", m > 1 ? kDisabled : 0);
        for (int32_t c = 0; c < n; ++c) {
            const CVQVar mount = mountNode(cols[c]);
            uint32_t flags = cols[c].skipped ? kDisabled : 0;
            // Kind 2 always uses mount 3, the first one changed by hand. The number is written
            // while the page is being built and the field is greyed, so it cannot be edited to
            // something else.
            if (cols[c].mode > 1) {
                flags = kDisabled;
                mount = 3;
            }
            // Lasers 0, 1 and 2 start on the mount of their own number; every later one starts on
            // mount 3.
            mount.SetDefault(std::min(c, 3));
            panel.Add(VQW_KIND_EDIT, nullptr, &mount, flags | kEdit, 4);
            panel.NoCommand();
            panel.Size(3, 0);
            const int32_t p = mount;
            // A number outside 0 to 3, such as 4, only changes the field's colours; the entry
            // itself is not corrected.
            panel.Property(VQWP_COLOURS, p < 0 || p > 3 ? 0x101ff : 0);
        }
        if (measurement) {
            panel.Label("B/S type", m == 1 ? 0 : kDisabled);
            for (const VQEdgeColumn& c : cols) {
                // The type matters only for a kind 1 column on mount 3, so the field is greyed
                // everywhere else.
                const bool off = c.skipped || c.mode != 1 ||
                                 static_cast<int32_t>(l["EdgeMeas"][1]["Mounts"][c.laser]) != 3;
                const CVQVar type = l["EdgeMeas"][c.mode]["MountTypes"][c.laser];
                panel.Add(VQW_KIND_EDIT_COMBO, nullptr, &type, (off ? kDisabled : 0) | kEdit, 7);
                panel.NoCommand();
                panel.Size(3, 0);  // before the entries: it sizes the widget declared last
                panel.Open();
                for (const char* entry : {"UVB", "NUV", "VIS-NIR"}) {
                    panel.Add(VQW_KIND_MENU_ENTRY, entry);
                    panel.NoCommand();
                }
                panel.Close();
            }
        }
        for (int32_t r = 0; r < 7; ++r) {
            // Kinds other than 0 and 2 share label set 1, which keeps the index within the three
            // sets used here.
            const int32_t labelMode = m == 0 || m == 2 ? m : 1;
            panel.Label(kEdgeTableRows[r].labels[labelMode], r >= 2 && m == 1 ? kDisabled : 0);
            for (const VQEdgeColumn& c : cols) {
                // The rows from the third on do not apply to kind 1, whose angle is not limited,
                // nor to kind 0 without a cut-off motor. Kind 2 keeps them in both cases.
                const bool rowOff = r >= 2 && (m == 1 || (m <= 1 && !cutFitted));
                CVQVar node = l["EdgeMeas"][c.mode][kEdgeTableRows[r].field][c.laser];
                if (r == 0) {
                    // The first row shows the changer's steps for the laser's mount, not for the
                    // laser. Two lasers on mount 1 therefore share one value, and editing it in
                    // one column changes it for both.
                    node = Motor(ctx, "Edge41")["Steps"][static_cast<int32_t>(mountNode(c))];
                } else if (r == 1 && c.mode == 0) {
                    // Kind 0 keeps its nominal angle with the "Edge42" motor, where MeasureEdge
                    // looks it up.
                    node = Motor(ctx, "Edge42")["Steps"][c.laser];
                } else if (c.mode == 1) {
                    const int32_t type = l["EdgeMeas"][1]["MountTypes"][c.laser];
                    // With a mount type set, the value belongs to the type and is shared by its
                    // lasers; with type 0 the column keeps the laser's own entry.
                    if (type != 0) node = l["EdgeMeasType"][type][kEdgeTableRows[r].field];
                }
                panel.Add(VQW_KIND_EDIT, nullptr, &node,
                          (rowOff || c.skipped ? kDisabled : 0) | kEdit, kEdgeTableRows[r].kind);
                panel.Bind(CheckShiftProc, 3, 0, kCheckShift);
                panel.Size(3, 0);
            }
        }
        if (measurement) {
            panel.Label("Configuration", m == 1 ? 0 : kDisabled);
            const CVQVar mode = l["EdgeMeas"][m]["Mode"];
            for (const VQEdgeColumn& c : cols) {
                // A clear bit in kind 1's Mode word sends the laser back to the kind 0 tables, so
                // "Raman" stands for the clear bit and the mask is passed inverted: laser 2 gives
                // ~4.
                panel.Add(VQW_KIND_CHECK, "Raman", &mode, m == 1 && !c.skipped ? 0 : kDisabled,
                          m <= 1 ? ~(1 << c.laser) : 1 << c.laser);
                panel.NoCommand();
            }
        }
        panel.Close();
    }
    if (measurement)
        BuildMeasurementChooser(panel, Motor(ctx, "Measurement"), par["MeasMode"], 1381);
    panel.Grid(1387, 0, 10);
    panel.Close();
    BuildInjectionKind(panel, Motor(ctx, "InjFiber"), 1407);
}

// Builds the detector exits, the motor delays and the fan set points. The exits belong to the
// detector motor that currently serves the selector.
void CVQInstrument::AddDetectorPanels(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar cfg = ConfigRoot(ctx);
    OpenMicroscopeFrame(panel, "Detectors", 0x80400, 0x88000, 1);
    const int32_t selector = cfg["Hardware"]["Selectors"]["Detector"].Get(-1);
    // The same lookup as in Move for "DetPath": selector, then the motor that owns it, then that
    // motor's record. The page thus edits the record the moves read.
    const int32_t owner = cfg["Common"]["MotorPos"][selector][0];
    const CVQVar d = cfg["Hardware"]["Motors"]["Detector"][owner];
    BuildDetectorExits(panel, d, 1427, VQExitSlot::Row);
    panel.Close();

    BuildMotorDelaysFrame(panel, cfg, Key());
    BuildFansFrame(panel, cfg["Hardware"]["Devices"][Key()]);
}

// Builds one table per fitted polariser, with a column per selector element and a row per
// calibration value. Each edit runs SetPol, which applies the tables of both polarisers again.
void CVQInstrument::AddPolarizationPanel(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar cfg = ConfigRoot(ctx);
    OpenMicroscopeFrame(panel, "Polarization", 0x80400, 0x88000, 1);
    struct Row {
        const char* label;
        const char* node;
    };
    static const Row rows[4] = {
        {"Cf(\xB0/s)", "Af"}, {"Off(\xB0)", "Bf"}, {"Min(\xB0)", "Minz"}, {"Max(\xB0)", "Maxz"}};
    for (int pol = 0; pol < 2; ++pol) {
        const char* motorName = pol == 0 ? "Pol1" : "Pol2";
        const char* selectorName = pol == 0 ? "PolSel1" : "PolSel2";
        // Polarisers and their selectors are found through the number of the motor serving them,
        // so the page follows whichever device currently has the role.
        auto served = [&](const char* name) {
            const int32_t c = cfg["Hardware"]["Selectors"][name].Get(-1);
            const int32_t k = cfg["Common"]["MotorPos"][c][0];
            return cfg["Hardware"]["Motors"][name][k];
        };
        const CVQVar motor = served(motorName);
        const CVQVar selector = served(selectorName);
        // Bit 0 of Mode marks a motor that is not used; Move ignores such a motor as well.
        if (static_cast<int32_t>(motor["Mode"]) & 1) continue;
        const int32_t elements = pol == 0 ? 6 : 3;
        panel.Add(VQW_KIND_SEPARATOR, pol == 0 ? "Laser" : "Raman", nullptr, 1);
        // One column for the row labels plus the elements: 6 + 1 on the laser side, 3 + 1 on the
        // Raman side.
        panel.Grid(1491, 0, pol == 0 ? 7 : 4);
        const int32_t skip = selector["Skip"];
        panel.Label("Name");
        for (int32_t i = 0; i < elements; ++i) {
            const CVQVar name = selector["Names"][i];
            // Elements whose bit is set in the selector's Skip stay visible but greyed, so the
            // column count does not change.
            panel.Add(VQW_KIND_EDIT, nullptr, &name, kEdit | (Bit(skip, i) ? kDisabled : 0), 0);
            panel.NoCommand();
            panel.Size(7, 0);
        }
        for (int r = 0; r < 4; ++r) {
            panel.Label(rows[r].label);
            for (int32_t i = 0; i < elements; ++i) {
                const CVQVar node = motor["Chooser"][rows[r].node][i];
                // The last three laser elements default to an offset of -45 and a range of -45 to
                // 45. The others get a maximum of 90, and no default is set here for their offset
                // and minimum.
                const bool quarter = pol == 0 && i >= 3;
                if (r == 0) node.SetDefault(0.00535625);
                if ((r == 1 || r == 2) && quarter) node.SetDefault(-45.0);
                if (r == 3) node.SetDefault(quarter ? 45.0 : 90.0);
                panel.Add(VQW_KIND_EDIT, nullptr, &node, kEdit | (Bit(skip, i) ? kDisabled : 0), 5);
                panel.Bind(SetPolProc, 0, 0, "&CVQInstrument::SetPol,GetParam_(),GetParam_()");
                panel.Size(7, 0);
            }
        }
        panel.Close();
    }
    panel.Close();
}

void CVQInstrument::AddDebugPanel(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar cfg = ConfigRoot(ctx);
    const CVQVar par = ZeltModule().Params(ctx);
    // currentMotor is the motor DriveMotor last took up; it is read once, when the page is built.
    BuildDebugPanel(panel, {1572, DebugProc, cfg, par, Key(), currentMotor.load()});
}

int32_t CVQInstrument::OnConfigTree(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    panel.Grid(1132, 0, 4);
    panel.Grid(1134, 0, 1);
    OpenMicroscopeFrame(panel, "Edge & Bench & Injection", 0x180400, 0x188000, 1);
    AddEdgePanel(panel, ctx);
    panel.Close();
    AddDetectorPanels(panel, ctx);
    panel.Close();
    panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
    panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
    panel.Grid(1475, 0, 1);
    AddPolarizationPanel(panel, ctx);
    if (Fitted(ctx, "BeamExp")) {
        const CVQVar l = Motor(ctx, "Laser");
        OpenMicroscopeFrame(panel, "Beam Expander", 0x80400, 0x88000, 1);
        // A laser past the 32 bits of "Skip" and "BeamExpSkip" has no bit of
        // its own to keep its choice in: it gets no column.
        std::vector<int32_t> visible;
        // Skipped lasers get no column, so j stays the laser's number while the column position
        // may differ. The grid has one extra column for the labels.
        for (int32_t j = 0; j < std::min(l["Names"].GetSize(), 32); ++j)
            if (!Bit(l["Skip"], j)) visible.push_back(j);
        panel.Grid(1544, 0, static_cast<int32_t>(visible.size()) + 1);
        panel.Label("Laser");
        panel.Size(0, 3.5);
        for (int32_t j : visible) panel.Label(l["Names"][j].GetString().c_str());
        panel.Label("Use");
        const CVQVar skip = l["BeamExpSkip"];
        const CVQVar shadow = l["Temp"]["BeamExpSkip"];
        for (int32_t j : visible) {
            // Shifting an unsigned 1 keeps laser 31 well defined.
            const auto bit = static_cast<int32_t>(1u << j);
            // The same limit as in CoupleBeamExpander, which never uses the expander at 400 nm or
            // below; those boxes are greyed. Above it, "Use" means the skip bit is clear, hence
            // the inverted mask: laser 3 has bit 8 and passes ~8.
            if (static_cast<double>(l["Values"][j]) > 400.0)
                panel.Add(VQW_KIND_CHECK, nullptr, &skip, 0x400000, ~bit);
            else
                panel.Add(VQW_KIND_CHECK, nullptr, &shadow, 0x400100, bit);
            panel.NoCommand();
        }
        panel.Close();
        panel.Close();
    }
    AddDebugPanel(panel, ctx);
    // The order matches the board indexes used by DriveMotor: the first link, then the second.
    const CVQSorvex* both[] = {&boards[0], &boards[1]};
    BuildBoardsPanel(panel, both, 2, {1176, 1185, 1188, 1192});
    panel.Close();
    panel.Close();
    return 0;
}
