#pragma once
// VQ3D, the 3-D view: volumes of image stacks and lit surfaces of
// topographies, drawn with OpenGL by a render thread of the module's own.
//
// Threads: the GUI thread (hooks, window input), command threads (widget
// commands), the idle worker ("Idle"), the area painter ("Display") and the
// render thread, the only one that calls OpenGL. The scene settings, the
// camera and the window's tool records are guarded by the manager's lock;
// the render thread draws from a copy taken per frame. Words that several
// threads test are atomics.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "scene_kernels.h"
#include "sdk/module_utils.h"
#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class IVQWidger;
namespace kestrola::ui {
class GLOffscreen;
}

// Command codes of CVQManager::Oper.
enum VQ3DCommand : int32_t {
    UPDATE_KEEP_RATIO = 0,
    UPDATE_SHOW_AXES = 2,
    UPDATE_TRANSPARENCY = 4,
    UPDATE_THRESHOLD_R = 8,
    UPDATE_THRESHOLD_G = 9,
    UPDATE_THRESHOLD_B = 10,
    UPDATE_THRESHOLD_I = 11,
    UPDATE_FILTER_R = 12,
    UPDATE_FILTER_G = 13,
    UPDATE_FILTER_B = 14,
    UPDATE_FILTER_I = 15,
    UPDATE_SLICES = 18,
    SET_VIEW = 19,
    START_DEMO = 20,
    STOP_DEMO = 21,
    SELECT_SOURCE = 22,
    UPDATE_INTERPOLATION = 24,
    UPDATE_MIXED_TRANSPARENCY = 25,
    UPDATE_SMOOTH_SHADES = 26,
    UPDATE_LIGHTS = 27,
    RESET_NAVIGATION = 28,
    CHANGE_TOOL = 30,
    CHANGE_LIGHT_TYPE = 31,
    UPDATE_CURSORS = 32,
    UPDATE_INVERSE_DEPTH = 33,
    SET_TOPO_ID = 34,
    UPDATE_DEPTH_FACTOR = 35,
    UPDATE_FACE_TINTS = 36,
    SET_TEXTURE_ID = 37,
    CLEAR_TEXTURE_ID = 38,
    SET_TILT = 39,
    AUTO_TILT = 40,
    UNDO_TILT = 41,
    UPDATE_SMOOTH_SURFACE = 42,
    UPDATE_SERVICE_POSITION = 46,
    SHOW_OMNIFOCUS = 47,
};

// Redraw levels: 1 rebuild when the signature changed, 2 draw, 3 the view changed.
enum VQRedrawLevel : int32_t { VQRL_NONE = 0, VQRL_REBUILD = 1, VQRL_DRAW = 2, VQRL_VIEW = 3 };

// The tool records of the 3-D window, edited by its mouse handlers.
struct CVQWndState {
    int32_t tool = 0;  // 0 rotation, 1 flight, 2 light, 3 cursor
    int32_t selectedLight = 0;
    int32_t selectedCursor = 0;
    int32_t lightType = 0;
    int32_t shift = -1;  // 0 while Shift is down
    std::array<std::array<float, 4>, 2> lights{};
    std::array<std::array<float, 3>, 2> cursors{};
};

// The build results the render thread keeps for drawing.
struct CVQSceneOutput {
    int32_t messageMode = 0;
    std::string message;
    int32_t faceCount = 0;
    std::array<double, 3> gridSteps{0, 0, 0};
    std::array<std::string, 3> axisTexts;
    float axisColour[3] = {0, 0, 0};
};

// A surface height grid shared with the height probe, so a probe keeps the
// grid it reads while a build replaces it.
struct CVQHeightGrid {
    int32_t mx = 0, my = 0;
    std::vector<float> heights;
};

class CVQManager {
public:
    CVQManager();
    ~CVQManager();

    // Command handler of every widget; returns 0.
    int32_t Oper(int32_t code, int32_t argument, CVQStatus* ctx);
    int32_t ShowTopoTexture(int32_t topoID, int32_t areaID, CVQStatus* ctx);

    // Hooks.
    int32_t BuildMainTab(IVQWidger* w, CVQStatus* ctx);
    int32_t Build3DPanel(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildAreaMenu(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildMouseTools(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildReadout(IVQWidger* w, CVQStatus* ctx);
    int32_t Idle(CVQStatus* ctx);

    // Services.
    int32_t PreClose(CVQStatus* ctx);
    int32_t Display(CVQParList* params, CVQStatus* ctx);
    int32_t AutoLoadOmnifocus(CVQStatus* ctx, int32_t topoID, int32_t textureID);

    // Render protocol.
    int32_t RequestRedraw(CVQStatus* ctx, int32_t level);
    // Raises the pending redraw level; a pending rebuild (1) is never
    // replaced by a plain draw, so no thread's request is lost.
    void Raise(int32_t level);
    void Wake();
    void StartRenderThread(CVQStatus* ctx);
    void StopRenderThread();
    // Waits (with a deadline) until the render thread reports GL state 2.
    bool WaitReady(uint32_t timeoutMs);

    // The camera under the lock.
    void SetCamera(float longitude, float latitude, double distance, double sx, double sy,
                   double sz);
    CVQCamera GetCamera();
    // The camera with a negative longitude or latitude raised by 360 and kept so.
    CVQCamera RaiseNegativeAngles();

    // Settings and scene.
    void WriteDefaults(CVQStatus* ctx);
    void ApplySettings(CVQStatus* ctx);
    std::string Signature(CVQStatus* ctx);
    CVQSceneSettings SceneCopy();
    // Light and cursor edits of the current tool, into settings and scene.
    int32_t ApplyLightEdits(CVQStatus* ctx);
    int32_t ApplyCursorEdits(CVQStatus* ctx);
    float SurfaceHeightAt(float x, float y, CVQStatus* ctx);

    // Builds (render thread).
    int32_t BuildVolume(CVQStatus* ctx);
    int32_t BuildSurface(CVQStatus* ctx);
    CVQVar StartBuild(CVQStatus* ctx);
    int32_t NoBuildSource(CVQStatus* ctx, bool forgetArea);
    int32_t FitTiltPlane(CVQStatus* ctx);

    // The 3-D window.
    void PlaceWindow(HWND area);
    void AnimateViewTo(float L1, float B1, double D1, int32_t steps, double x1, double y1,
                       double z1);
    void RunAnimation(CVQStatus* ctx);

    // Display list 8 replaces the data by the text.
    void ShowMessage(const std::string& text);
    CVQVar Settings(const CVQStatus* ctx) const;
    CVQVar Data(const CVQStatus* ctx) const { return *ctx->m_pCurrVars; }
    void SelectTab(CVQStatus* ctx);
    CVQStatus SavedContext();

    // The last frame shown (32-bit, bottom row first).
    struct Frame {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    Frame LastFrame();

    std::mutex m_Lock;  // scene settings, camera, window records, saved context
    CVQSceneSettings m_Scene;
    CVQCamera m_Camera;
    CVQWndState m_Wnd;
    CVQStatus m_SavedCtx{};

    std::atomic<int32_t> m_nRunning{0};
    std::atomic<int32_t> m_nRedraw{0};
    std::atomic<int32_t> m_nGLState{0};
    std::atomic<int32_t> m_nAbort{0};
    std::atomic<int32_t> m_nAnimating{0};
    std::atomic<double> m_fProgress{0.0};
    std::atomic<int32_t> m_nWidth{0}, m_nHeight{0};
    std::atomic<int32_t> m_nTabIndex{-1};
    std::atomic<int32_t> m_nDialogMode{-1};
    std::atomic<uint32_t> m_nBackColour{0xFFFFFFFFu}, m_nAxesColour{0xFFFFFFFFu};
    HWND m_hAreaWnd = 0;
    HWND m_hTabWnd = 0;
    HWND m_hWnd = 0;  // the 3-D window

    std::array<int32_t, 3> m_Sizes{1, 1, 1};
    int32_t m_nVolumePresent = 0;
    std::shared_ptr<const CVQHeightGrid> m_pGrid;  // under m_Lock

    // Idle watcher memory.
    std::string m_LastUser;
    double m_fViewRest = 0, m_fLastLongitude = 0, m_fLastLatitude = 0;
    uint32_t m_nViewTime = 0;

    // Render thread.
    CVQSceneOutput m_Out;  // render thread only
    std::mutex m_WakeLock;
    std::condition_variable m_WakeCv;
    bool m_bWake = false;
    std::thread m_Thread;
    std::atomic<int32_t> m_nStop{0};
    std::unique_ptr<kestrola::ui::GLOffscreen> m_pGL;
    std::mutex m_FrameLock;
    // Signalled when a pass has taken the request word, when the context is
    // ready (GL state 2), when a frame is published and when one is captured.
    std::condition_variable m_FrameCv;
    Frame m_Frame;
    int32_t m_nCaptureCount = 0;  // frames captured for "Display", under m_FrameLock
    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    std::atomic<int32_t> m_nCommands{0};        // commands run, for the panel's watch
    std::atomic<int32_t> m_nFailNextBuild{0};  // a fault to inject into the next build
    std::atomic<int32_t> m_nStopNextBuild{0};  // a stop to inject into the next volume build

private:
    void Populate();
    void RenderPass();
    void Rebuild(CVQStatus* ctx);
    // *created: a new context was made (it holds no display lists yet).
    bool AttachContext(bool* created);
    void DrawFrame();
    void Publish();
};

CVQManager& Manager3D();
int32_t ModuleKey3D();
IVQRoot* Root3D();
// Arms the 3-D panel's change watch as at loading: every watched place's next
// build only primes its slot, which then starts from 0.
void ArmPanelWatch();
// The document the active area shows, or an empty path (Exists() is 0)
// where the area, its data entry or the document is missing.
CVQVar ActiveAreaData(const CVQVar& cur);
// The colour tolerance: 255 less "MixedTransparency", held to the integer
// range (255 less the lowest integer does not fit).
int32_t ColourTolerance(int32_t mixedTransparency);

// The first and last value of line 0 of an axis's values, read through the
// axis's "Mask", "Real" and "LookUp" tables (a line they leave out reads as
// 0, a line past the block as 0 too); false when the values are no floats.
bool VolumeAxisEnds(const CVQVar& data, int32_t axis, float* first, float* last);

// The view's default settings that shape nothing else.
int32_t Translate(const char* english, CVQStatus* ctx, std::string* out);

// The redraw protocol's steps in the log at level "debug" (KESTROLA_LOG=debug),
// for a view that stays blank.
void Trace3D(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Please select a valid data source", the no-source message.
inline constexpr const char* kNoSourceText = "Please select a valid data source";
