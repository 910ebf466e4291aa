#pragma once
// The cursor tool, a part of the graph-area object: the pointer shape over a
// cursor, which part a press grabs, the drag of that part, the arrow keys on
// line and point cursors, the vertices of polygons and their traces, the
// command that makes a cursor current and the cursor part of the area
// pop-up menu (cursor_tool.cpp, cursor_model.cpp). Everything here runs on
// the thread that runs the areas' mouse hooks, except the menu vertex, which
// the menu reads.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/os/win_constants.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQDrawer;
class CVQMouser;
class CVQRoot;
class IVQWidger;

// The cursor tool's drag: the grabbed part and the positions at the press.
struct VQCursorDrag {
    int32_t g = 0;
    double X[2] = {}, Y[2] = {};
    double vx = 0, vy = 0;  // the pointer at the press, in the cursor's own frame
    double ax = 0, ay = 0;  // the same, unturned
};

class CVQCursorTool {
public:
    CVQCursorTool(CVQMouser& areas, CVQRoot& root) : m_Areas(areas), m_Root(root) {}
    CVQCursorTool(const CVQCursorTool&) = delete;
    CVQCursorTool& operator=(const CVQCursorTool&) = delete;

    int32_t SetCursor(int32_t key, int32_t index, CVQStatus* ctx);
    int32_t OperCursor(int32_t code, int32_t index, CVQStatus* ctx);
    int32_t BuildCursorMenu(IVQWidger* widger, CVQStatus* ctx);
    int32_t CursorTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t StepCursorValue(CVQVar* data, CVQVar* node, int32_t n, int32_t axis);
    void TracePolygon(CVQDrawer* drawer, CVQVar* points, bool goOn);
    static bool StackingMode(CVQDrawer* drawer);
    // The drag in progress (tests).
    const VQCursorDrag& Drag() const { return m_CursorDrag; }

private:
    struct CursorCall;
    void CursorKeys(CursorCall& call, CVQVar* data, uint32_t key);
    void CursorHitTest(CursorCall& call, CVQStatus* ctx);
    void CursorMove(CursorCall& call, CVQStatus* ctx);
    void TurnedRectangleMove(CursorCall& call);
    // Point cursors of video images kept in step with the acquisition points.
    void CursorLinks(CursorCall& call, CVQStatus* ctx);
    // What the cursor tool asks of the graph-area object.
    HCURSOR GetToolCursor(uint32_t code);
    void RedrawMeasureAreas(int32_t which, CVQStatus* ctx);

    CVQMouser& m_Areas;
    CVQRoot& m_Root;
    VQCursorDrag m_CursorDrag;
    // The vertex scratch of polygons.
    std::vector<VQPoint> m_Shape;
    // The vertex the pointer last rested on: the cursor menu acts on it.
    std::atomic<int32_t> m_nMenuVertex{0};
    // The polygon trace: write index, last touched vertex, direction.
    int32_t m_nTraceWrite = 0;
    int32_t m_nTraceLast = -1;
    int32_t m_nTraceDirection = 1;
};
