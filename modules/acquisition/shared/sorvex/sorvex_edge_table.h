#pragma once
// The edge-filter table of the microscope spectrometers' configuration
// pages: its seven rows (the node field each edits, its edit kind and its
// label in each measurement mode) and the order of the laser columns.
// Header-only.

#include <cstdint>

#include "sdk/vq_tree.h"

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

// The laser entry shown in column i of n: the first whose "Steps" is i, else i.
inline int32_t EdgeTableColumn(const CVQVar& laser, int32_t i, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        if (laser["Steps"][j].Exists() && static_cast<int32_t>(laser["Steps"][j]) == i) return j;
    return i;
}
