#pragma once
// Editing spectra with the mouse, a part of the graph-area object: adding
// or multiplying a constant chosen by a vertical drag, redrawing a stretch
// with the pen, clipping spikes (mouse_edit.cpp). The edit's drag state is
// its own; the tools run on the GUI thread as mouse hooks.

#include <cstdint>
#include <vector>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQDrawer;
class CVQRoot;

// The editing tools' drag: the line at the press and the previous pointer.
struct VQEditState {
    bool active = false;
    bool failed = false;  // some step of this edit failed: its audit is not "OK"
    double start = 0;
    int32_t points = 0;
    std::vector<float> line;
    double previousX = 0, previousY = 0;
};

class CVQEditTools {
public:
    explicit CVQEditTools(CVQRoot& root) : m_Root(root) {}
    CVQEditTools(const CVQEditTools&) = delete;
    CVQEditTools& operator=(const CVQEditTools&) = delete;

    int32_t AddConstantTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t MultiplyConstantTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t PenTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t SpikeTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);

private:
    int32_t EditByConstant(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx, int32_t mode);
    int32_t EditByPen(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx, int32_t mode);

    CVQRoot& m_Root;
    VQEditState m_Edit;
};
