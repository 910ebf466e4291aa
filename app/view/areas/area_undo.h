#pragma once
// Undo and redo of area settings, a part of the graph-area object: before a
// change the area, or the one member about to change, is copied into
// "BackUpAreas"/<area ID>; the root's undo steps back through whichever is
// newer, the data's or the area's. A run of edits by one widget merges into
// one step.

#include <cstdint>
#include <mutex>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQRoot;

class CVQAreaUndo {
public:
    explicit CVQAreaUndo(CVQRoot& root) : m_Root(root) {}
    CVQAreaUndo(const CVQAreaUndo&) = delete;
    CVQAreaUndo& operator=(const CVQAreaUndo&) = delete;

    void BackUpArea(int32_t change, int32_t kind, CVQVar* path, CVQStatus* ctx);
    int32_t StepBackUp(CVQVar* area, int32_t step, bool query, CVQStatus* ctx);
    int32_t RestoreArea(CVQVar* area, int32_t direction, CVQStatus* ctx);
    void DropBackUp(int32_t areaID, CVQStatus* ctx);
    void TrimBackUp(int32_t areaID, CVQStatus* ctx);

private:
    CVQVar UndoRoot(CVQStatus* ctx);
    CVQVar BackUpBranch(int32_t areaID, CVQStatus* ctx);

    CVQRoot& m_Root;
    // The last area backup, to merge a run of edits by one widget.
    std::mutex m_UndoLock;
    int32_t m_nLastBackUpChange = 0;
    int32_t m_nLastBackUpArea = 0;
};
