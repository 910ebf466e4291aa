#pragma once
// VQMover: the navigator. A field navigator (the graph area "Field") holds a
// navigation map of the sample assembled from video frames by stage
// position, with a field cursor where the camera looks and a live insert of
// the current frame; a spectrum navigator (the area "SpectrumField") holds a
// reference spectrum with a cursor on the detector's window. Dragging with
// the shift tool in the live video moves the stage, in a spectrum area the
// spectrometer. The module serves no command: it lives in its hooks and in
// the widget commands of `CVQManager` and its embedded `CVQSpectrum`.

#include <atomic>
#include <cstdint>

#include "sdk/vq_drawer.h"
#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"

enum : int32_t {
    VQI_MOVER_ADD = 0,
    VQI_MOVER_INIT = 1,
    VQI_MOVER_CHANGE = 2,
    VQI_MOVER_CLOSE = 3,
    VQI_MOVER_RENEW = 4,
    VQI_MOVER_INSERT = 5,
    VQI_MOVER_HELP = 6,
    VQI_MOVER_CONV = 7,
};

// The spectral cursor key under which cursor positions on a spectral axis are kept.
inline constexpr uint32_t kSpectralCursorKey = 0x6B65E2E7u;

class CVQSpectrum {
public:
    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    int32_t OnBackground(CVQStatus* ctx);
    void BuildPanel(IVQWidger* widger, CVQStatus* ctx);

    std::atomic<int32_t> m_SpectrumFieldMode{0};
    std::atomic<int32_t> m_SpectrumAreaKey{-1};
    std::atomic<int64_t> m_nHoldUntil{0};  // end of the hold after a swap, on NowMs(); 0 none
    double m_SpectrumCursorLo = 0, m_SpectrumCursorHi = 0;

private:
    // The detector window and cursor ends a pass leaves for the next.
    void RememberCursor(const float window[2], double c0, double c1);

    bool m_bFirstPass = true;
    float m_aLastWindow[2] = {0, 0};
    double m_aLastEnds[2] = {0, 0};
    int32_t m_nLastStamp = -1, m_nLastMode = -1;
    int32_t m_aWindow[4] = {0, 0, 0, 0};  // right, top, width, height
};

class CVQManager {
public:
    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);
    CVQModuleState& Module() { return m_Module; }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t Key() const { return m_Module.Key(); }
    CVQVar Params(const CVQStatus* ctx) const { return m_Module.Params(ctx); }
    CVQVar Locals(const CVQStatus* ctx) const { return m_Module.Locals(ctx); }
    uint32_t Ticks() const;
    // The program clock in milliseconds, whole (it does not wrap).
    int64_t NowMs() const;

    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    int32_t OnMouse(IVQDrawer* drawer, CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);
    int32_t OnBackground(CVQStatus* ctx);
    int32_t OnPaint(IVQDrawer* drawer, CVQStatus* ctx);
    int32_t BuildFieldPanel(IVQWidger* widger, CVQStatus* ctx);
    void SetFieldCursor(CVQStatus* ctx, double x, double y);
    // The camera field's width and height in stage units ("OperScale", 100 x 100 without it).
    void FieldSize(CVQStatus* ctx, double& width, double& height) const;
    // A copy of the data source in copy; false when none was made.
    bool DuplicateData(int32_t source, CVQStatus* ctx, int32_t& copy) const;

    std::atomic<uint8_t> m_SpectroDragged{0};
    std::atomic<int32_t> m_VideoAreaKey{-1};
    std::atomic<int32_t> m_FieldMode{0};
    std::atomic<int64_t> m_HoldUntil{0};  // end of the hold after a swap, on NowMs(); 0 none
    double m_MapCenterX = 0, m_MapCenterY = 0;
    double m_CursorCenterX = 0, m_CursorCenterY = 0;
    double m_LastStageX = 0, m_LastStageY = 0;
    std::atomic<uint8_t> m_CursorOffscreen{0};
    std::atomic<int32_t> m_Blink{0};
    std::atomic<uint8_t> m_Renewing{0}, m_WaitFocus{0}, m_InsertNow{0};
    int32_t m_LastXYZ = 0;
    CVQSpectrum m_Spectrum;

private:
    void DragStage(IVQDrawer* drawer, CVQStatus* ctx);
    void DragSpectrometer(IVQDrawer* drawer, CVQStatus* ctx);
    int32_t AddMap(int32_t p2, CVQStatus* ctx);
    int32_t RenewMap(CVQStatus* ctx);
    int32_t FieldPass(CVQStatus* ctx);
    void LayOutZone(CVQStatus* ctx, int32_t fid, double cx, double cy, double width);
    int32_t Merge(CVQStatus* ctx, int32_t vid);
    // The field area's style bit 26 and axis directions after the video area's.
    static void FollowVideoArea(const CVQVar& current, int32_t mode);

    CVQModuleState m_Module;
    // Drags and the idle hook.
    double m_aDragStart[2] = {0, 0}, m_aStageStart[2] = {0, 0};
    int32_t m_nSpectroPixel = 0;
    double m_dSpectroStart = 0;
    double m_aLastTargets[2] = {0, 0};
    bool m_bTargetsSent = false;
    // The background pass.
    bool m_bFirstPass = true;
    double m_aLast[4] = {0, 0, 0, 0};  // dx, dy, width, height
    int32_t m_nLastMap = -1;
    double m_aZone[5] = {0, 0, 0, 0, 0};  // cursor centre, width, zoom of the last layout
    int32_t m_nZoneStamp = -1, m_nZoneMode = -1;
    double m_aTimerOffset[2] = {-1, -1};
    uint32_t m_nInsertDeadline = 0;
    int32_t m_nInsertedStamp = 0;
    int64_t m_nNextBlink = 0;  // on NowMs()
    // The panel.
    bool m_bFirstBuild = true;
    int32_t m_aWindow[2] = {0, 0};
};

CVQManager& Manager();

namespace mover {
// The zoom-out factor used: clamped to 1 .. 20.
double ClampZoom(double zoom);
// The zone's growth factor of a zoom: 1 + (zoom - 1)^2 / 12.
double ZoneFactor(double zoom);
// The navigator window for a video window of width x height and a map range r
// (0: none) with the aspect flag: w and h.
void NavigatorSize(int32_t width, int32_t height, double range, bool follow, int32_t& w, int32_t& h);
// Halves away from zero.
int32_t Nearest(double v);
}  // namespace mover
