#pragma once
// The edge-filter table of the microscope spectrometers' configuration
// pages: its seven rows (the node field each edits, its edit kind and its
// label in each measurement mode), the order of the laser columns and what
// each column shows, and the rows both drivers build alike (the lasers, the
// two-position filter's sides, the filter numbers). Header-only.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_panel.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

struct VQEdgeTableRow {
    const char* field;
    int32_t kind;           // the edit's number kind: 4 steps, 5 a value
    const char* labels[3];  // per measurement mode 0, 1, 2
};

inline constexpr VQEdgeTableRow kEdgeTableRows[7] = {
    {"Steps", 4, {"Position(steps)", "Position(steps)", "Position(steps)"}},
    {"Steps", 4, {"Def. Cut-off (steps)", "Angle (steps)", "Def. Filter Angle (steps)"}},
    {"MinAngle", 4, {"Min. Cut-off (steps)", "Min. Cut-off (steps)", "Min. Filter Angle (steps)"}},
    {"MaxAngle", 4, {"Max. Cut-Off (steps)", "Max. Cut-Off (steps)", "Max. Filter Angle (steps)"}},
    {"Cut", 5, {"Def. Cut-off (1/cm)", "Def. Cut-off (1/cm)", "Def. Filter Angle (a.u.)"}},
    {"MinCut", 5, {"Min. Cut-off (1/cm)", "Min. Cut-off (1/cm)", "Min. Filter Angle(a.u.)"}},
    {"MaxCut", 5, {"Max. Cut-off (1/cm)", "Max. Cut-off (1/cm)", "Max. Filter Angle(a.u.)"}},
};

// The laser entry shown in column i of n: the first whose "Steps" is i, else
// i. A laser without a "Steps" entry stands at 0, so column 0 shows it rather
// than a second copy of another laser.
inline int32_t EdgeTableColumn(const CVQVar& laser, int32_t i, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        if (static_cast<int32_t>(laser["Steps"][j]) == i) return j;
    return i;
}

// One laser column of the table: the laser entry it shows, the measurement
// mode whose tables it edits (PL falls back to Raman for a laser without PL
// settings of its own), hidden (the laser's "Skip" bit) and skipped (hidden,
// or skipped in the page's mode).
struct VQEdgeColumn {
    int32_t laser;
    int32_t mode;
    bool hidden;
    bool skipped;
};

inline bool EdgeTableBit(int32_t word, int32_t bit) {
    return (static_cast<uint32_t>(word) >> (static_cast<uint32_t>(bit) % 32)) & 1;
}

// The first n laser columns of the page of mode `page`.
inline std::vector<VQEdgeColumn> EdgeTableColumns(const CVQVar& laser, int32_t page, int32_t n) {
    std::vector<VQEdgeColumn> columns;
    for (int32_t i = 0; i < n; ++i) {
        VQEdgeColumn c{EdgeTableColumn(laser, i, n), page, false, false};
        c.hidden = EdgeTableBit(laser["Skip"], c.laser);
        c.skipped = c.hidden || EdgeTableBit(laser["EdgeMeas"][page]["Skip"], c.laser);
        if (page == 1 && !EdgeTableBit(laser["EdgeMeas"][1]["Mode"], c.laser)) c.mode = 0;
        columns.push_back(c);
    }
    return columns;
}

inline constexpr uint32_t kEdgeTableOff = 0x100;
inline constexpr uint32_t kEdgeTableEdit = 0x8000000;

// The grid `group` of the table with its "Laser" row: each laser's name, with
// a measurement selector a check of whether the page's mode shows it.
inline void BuildEdgeLaserRow(CVQPanelWriter& panel, const CVQVar& laser,
                              const std::vector<VQEdgeColumn>& columns, bool measurement,
                              int32_t page, int32_t group) {
    panel.Grid(group, 0, static_cast<int32_t>(columns.size()) + 1);
    panel.Label("Laser", 0x200000);
    const CVQVar shown = laser["EdgeMeas"][page]["Skip"];
    for (const VQEdgeColumn& c : columns) {
        const std::string name = laser["Names"][c.laser].GetString().c_str();
        const uint32_t off = c.hidden ? kEdgeTableOff : 0;
        if (!measurement) {
            panel.Label(name.c_str(), off);
        } else {
            panel.Add(VQW_KIND_CHECK, name.c_str(), &shown, off, ~(1 << c.laser));
            panel.NoCommand();
        }
    }
}

// The two-position filter's "Left side" and "Right side" rows, a bit of
// "Edge" per column.
inline void BuildEdgeSideRows(CVQPanelWriter& panel, const CVQVar& laser,
                              const std::vector<VQEdgeColumn>& columns) {
    const CVQVar edge = laser["Edge"];
    const auto n = static_cast<int32_t>(columns.size());
    for (int32_t side = 0; side < 2; ++side) {
        panel.Label(side == 0 ? "Left side" : "Right side");
        for (int32_t i = 0; i < n; ++i) {
            panel.Add(VQW_KIND_RADIO, nullptr, &edge,
                      0x400000 | (columns[i].hidden ? kEdgeTableOff : 0), 1 << i,
                      side == 0 ? 0 : 1 << i);
            panel.NoCommand();
        }
    }
}

// The "Mount" row: the filter number changed by hand per column.
inline void BuildEdgeMountNumbers(CVQPanelWriter& panel, const CVQVar& laser,
                                  const std::vector<VQEdgeColumn>& columns) {
    panel.Label("Mount");
    const auto n = static_cast<int32_t>(columns.size());
    for (int32_t i = 0; i < n; ++i) {
        const CVQVar number = laser["NumberEdge"][i];
        number.SetDefault(i / 2);
        panel.Add(VQW_KIND_EDIT, nullptr, &number,
                  kEdgeTableEdit | (columns[i].hidden ? kEdgeTableOff : 0), 4);
        panel.NoCommand();
        panel.Size(1, 0);
    }
}
