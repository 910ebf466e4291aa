/*
 * Implements the whole graph-area interface without state, so a derived test class can be created
 * and bound as a service at once. Nothing is remembered between calls: after Lock, IsLockHeld
 * still answers 0.
 */
#pragma once
// Graph areas that do nothing and answer no: a test's own areas override only
// what it watches.

#include "app/core/root_services.h"

// Each method is marked override, so a signature changed in the interface stops the build here
// instead of leaving an unrelated overload behind.
class CVQQuietAreas : public IVQAreaService {
public:
    int32_t PaintArea(CVQVar*, HDC, HDC, RECT*, CVQStatus*, uint32_t, double, RECT*) override {
        return 0;
    }
    // Null means no drawer; a test whose code draws has to override this and keep its drawer alive
    // itself.
    IVQDrawer* SelectDrawer(int32_t, int32_t) override { return nullptr; }
    void Lock(int32_t) override {}
    int32_t IsLockHeld() const override { return 0; }
    void BackUpArea(int32_t, int32_t, CVQVar*, CVQStatus*) override {}
    int32_t StepBackUp(CVQVar*, int32_t, bool, CVQStatus*) override { return 0; }
    int32_t RestoreArea(CVQVar*, int32_t, CVQStatus*) override { return 0; }
    void DropBackUp(int32_t, CVQStatus*) override {}
    bool IsPainting() const override { return false; }
    void RequestRepaintAll() override {}
    uint32_t MouseState() const override { return 0; }
    uint32_t PreviewState() const override { return 0; }
    void RegisterMouseHooks(CVQStatus*) override {}
    void RegisterPaintHooks(CVQStatus*) override {}
    void QueueRefresh(bool, CVQStatus*) override {}
    // Areas count as up to date, so this answer gives a caller no reason to refresh.
    bool IsStale(CVQStatus*) const override { return false; }
    intptr_t OnAreaMouse(CVQVar*, int32_t, int32_t, uint32_t, const RECT*, HWND, CVQStatus*) override {
        return 0;
    }
    void OnAreaSize(CVQVar*, HWND, int32_t, CVQStatus*) override {}
    void PrepareAreaPaint(int32_t, CVQVar*, HWND, HDC, const RECT*, CVQStatus*) override {}
    void DetachWindow(HWND, CVQStatus*) override {}
    void SendCursorKey(CVQVar*, HWND, uint32_t, int32_t, CVQStatus*) override {}
    void RedrawMeasureAreas(int32_t, CVQStatus*) override {}
    void ClearToolState() override {}
};
