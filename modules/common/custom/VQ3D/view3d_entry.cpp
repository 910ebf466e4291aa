// The module's entry point: the first call binds the root, registers the
// seven hooks, writes the settings' defaults and starts the render thread;
// later calls answer "PreClose", "Display" and "AutoLoadOmnifocus".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"
#include "sdk/vq_widger.h"
#include "view3d.h"

namespace ui = kestrola::ui;

namespace {

// Adapts the host's plain function calls to one static manager. Hook adapters cast the object
// pointer back to that manager, and the entry point sends later calls to its services by the hash
// of their name. The settings that WriteDefaults fills are read back by Signature, whose text
// tells whether a scene differs from the last one built. Display works across threads: it puts a
// request flag into the settings, wakes the render thread, waits on the frame condition and paints
// a copy of the captured frame. The start must set key, sizes and defaults before the render
// thread runs.
CVQManager g_Manager;
CVQModuleState g_Module;
// The hooks are registered with the address of this variable as their owner, so it has to live as
// long as they do; a local copy would leave them a dangling pointer.
int32_t g_nOwnKey = 0;

// The method is a template argument, so each builder becomes a plain function of the hook's
// signature without a lookup at run time. The object must be the CVQManager pointer given at
// registration, as the cast from void* is unchecked.
template <int32_t (CVQManager::*Method)(IVQWidger*, CVQStatus*)>
int32_t Builder(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return (static_cast<CVQManager*>(object)->*Method)(reinterpret_cast<IVQWidger*>(widger), ctx);
}

// Sets the switch that the tab, area menu, mouse tool and readout builders test first; while it
// reads 0 they add nothing.
int32_t MainMenuHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    static_cast<CVQManager*>(object)->Settings(ctx)["Enable3DModule"] = 1;
    return 0;
}

int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Idle(ctx);
}

// Needs g_nOwnKey to be set already: the mouse hook passes the key's value, not just its address.
void RegisterHooks(IVQRoot* root, CVQStatus* ctx) {
    const int32_t* owner = &g_nOwnKey;
    CVQManager* m = &g_Manager;
    VQRegisterHook(root, "MainTab", Builder<&CVQManager::BuildMainTab>, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Extra3D", Builder<&CVQManager::Build3DPanel>, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AreaMenu", Builder<&CVQManager::BuildAreaMenu>, m, 0, VQH_BUILDER, owner,
                   ctx);
    VQRegisterHook(root, "MouseModule", Builder<&CVQManager::BuildMouseTools>, m, g_nOwnKey,
                   VQH_BUILDER, owner, ctx);
    root->RootCall(VQR_REGISTER_HOOK2, ctx, 0, VQH_BUILDER, const_cast<char*>("Dialog"),
                   VQProcAsPointer(Builder<&CVQManager::BuildReadout>), m,
                   const_cast<int32_t*>(owner));
    VQRegisterHook(root, "MainMenu", MainMenuHook, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Idle", IdleHook, m, 0, VQH_CALL, owner, ctx);
}

constexpr const char* kNotReady = "3D not ready for copy.  Try again";

}  // namespace

CVQManager& Manager3D() { return g_Manager; }
int32_t ModuleKey3D() { return g_nOwnKey; }
IVQRoot* Root3D() { return g_Module.Root(); }

// Falls back to the English text when there is no root, when the call answers 0 or when the buffer
// stays empty. The return value is 0 in every case, so a caller can't tell a translation from the
// fallback.
int32_t Translate(const char* english, CVQStatus* ctx, std::string* out) {
    char16_t buffer[1000] = {};
    IVQRoot* root = Root3D();
    const bool done = root && root->RootCall(VQR_TRANSLATE, ctx, 1000, 0, const_cast<char*>(english),
                                             buffer, nullptr, nullptr) != 0 && buffer[0];
    *out = done ? kestrola::os::utf16ToCp1252(buffer) : english;
    return 0;
}

CVQVar CVQManager::Settings(const CVQStatus* ctx) const { return Params(ctx, m_nKey); }

// The plain assignments here overwrite what is stored on every call, unlike the SetDefault lines.
// "ParsingMap" has to be among them, because a 1 left over from a build would make Display refuse
// each copy.
void CVQManager::WriteDefaults(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    for (const char* name : {"Transparency", "HiddenTransparency"}) {
        s[name].SetDefault(name[0] == 'T' ? 0.0 : 1.0);
        // Narrows the stored number to float precision, so 0.1 is kept as 0.100000001490116.
        s[name] = static_cast<double>(static_cast<float>(s[name].Get(0.0)));
    }
    s["Interpolate"].SetDefault(1.0);
    if (s["Interpolate"].Get(0.0) <= 0.0) s["Interpolate"] = 1.0;
    s["ParsingMap"] = 0;
    s["TransparencyFix"] = 1;
    // Each bound before its maximum, the colours' up to 255, intensity's up to 765.
    for (const char* kind : {"Filter", "Threshold"})
        for (const char* channel : {"R", "G", "B", "I"}) {
            const std::string name = std::string(kind) + channel;
            s[name.c_str()].SetDefault(0);
            s[(name + "Max").c_str()].SetDefault(channel[0] == 'I' ? 765 : 255);
        }
    s["MixedTransparency"].SetDefault(155);
    for (const char* n : {"XDistance", "YDistance", "ZDistance"}) s[n] = 1;
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        s[(std::string("MinSlice") + axes[i]).c_str()].SetDefault(0);
        // Takes the sizes of the moment, which the entry point has just set to 1, so a fresh start
        // gets slices from 0 to 1 on each axis.
        s[(std::string("MaxSlice") + axes[i]).c_str()].SetDefault(m_Sizes[i]);
    }
    for (const char* n : {"AmbiantLight", "Light0", "Light1"}) s[n].SetDefault(1.0);
    s["ShowLightSources"].SetDefault(0);
    s["ShowCursors"].SetDefault(0);
    s["InterpolationMode"].SetDefault(3);
    s["SmoothSurface"].SetDefault(0);
    s["tmpLatitude"].SetDefault(0);
    s["tmpLongitude"].SetDefault(0);
    s["DepthFactor"].SetDefault(0.05);
    s["invDepth"].SetDefault(0);
}

// Two equal texts mean the same scene, so a setting that shapes the built scene has to be added
// here or its change goes unnoticed. Scene values come from one locked copy, the rest straight
// from the settings.
std::string CVQManager::Signature(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    const int32_t area = s["3DSource"]["AreaID"];
    const int32_t dirty = Data(ctx)["Areas"][area].GetStamp();
    const CVQSceneSettings c = SceneCopy();
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Dirty:%i T:%g HT:%g SO:%i KR:%i ZD:%g YD:%g XD:%g TR:%i TRM:%i TG:%i TGM:%i "
                  "TB:%i TBM:%i TI:%i TIM:%i FR:%i FRM:%i FG:%i FGM:%i FB:%i FBM:%i FI:%i FIM:%i "
                  "SX:%i SXM:%i SY:%i SYM:%i SZ:%i SZM:%i InterpolationMode:%i",
                  dirty, c.opacity1, c.opacity0, c.showAxes, c.keepRatio, c.shrinkZ, c.shrinkY,
                  c.shrinkX, c.threshold[0], c.threshold[4], c.threshold[1], c.threshold[5],
                  c.threshold[2], c.threshold[6], c.threshold[3], c.threshold[7], c.filter[0],
                  c.filter[4], c.filter[1], c.filter[5], c.filter[2], c.filter[6], c.filter[3],
                  c.filter[7], c.slice[0], c.slice[1], c.slice[2], c.slice[3], c.slice[4],
                  c.slice[5], static_cast<int32_t>(s["InterpolationMode"]));
    std::string signature = text;
    // The source itself: a new stack, topography or texture is a new scene.
    const int32_t mode = s["3DSEnable"];
    std::snprintf(text, sizeof text, " Source:%i Area:%i", mode, area);
    signature += text;
    // Tilt, depth and texture enter the text in surface mode alone, so changing them while a
    // volume is shown leaves the signature as it was. A missing topography gives stamp -1, a
    // texture ID of -1 gives stamp 0.
    if (mode == 1) {
        const CVQVar cur = Data(ctx);
        const int32_t topo = s["3DSTopoID"], texture = s["3DSource"]["3DSAreaID"];
        const CVQVar t = cur["Datas"][topo];
        std::snprintf(text, sizeof text,
                      " Topo:%i/%i Texture:%i/%i Tilt:%g/%g Depth:%g Inv:%i Scale:%i Smooth:%i "
                      "Tints:%u/%u Interpolate:%g",
                      topo, t.Exists() ? t.GetStamp() : -1, texture,
                      texture != -1 ? cur["Areas"][texture].GetStamp() : 0, s["TiltX"].Get(0.0),
                      s["TiltY"].Get(0.0), s["DepthFactor"].Get(0.0), static_cast<int32_t>(s["invDepth"]),
                      static_cast<int32_t>(s["UseTextureScale"]), c.smoothSurface, c.backColour,
                      c.frontColour, s["Interpolate"].Get(0.0));
        signature += text;
    }
    return signature;
}

int32_t CVQManager::PreClose(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    const CVQCamera c = GetCamera();
    const CVQVar view = s["BackupView"];
    view[0] = static_cast<double>(c.longitude);
    view[1] = static_cast<double>(c.latitude);
    // With "Navigation" on, 5.0 is stored in place of the camera's distance. The entries after it
    // are zeroed, so the camera's shift is not carried into the backup.
    view[2] = static_cast<int32_t>(s["Navigation"]) != 0 ? 5.0 : c.distance;
    for (int i = 3; i < 6; ++i) view[i] = 0.0;
    StopRenderThread();
    return S_OK;
}

int32_t CVQManager::Display(CVQParList* params, CVQStatus* ctx) {
    const int32_t mode = ParamInt(params, "Mode");
    // Tests the top bit of the low byte: 0x80 to 0xFF answer S_OK without painting, while 0x7F and
    // 0x100 go on.
    if (static_cast<int8_t>(mode & 0xFF) < 0) return S_OK;
    IVQRoot* root = Root3D();
    const CVQVar s = Settings(ctx);
    if (static_cast<int32_t>(s["ParsingMap"]) == 1) {
        root->ReportError(kNotReady, 0, "", 0, 0, ctx, VQE_WARNING);
        return E_FAIL;
    }
    CVQStatus saved = SavedContext();
    // The request flag and the build watch use the saved context's settings when it has variables,
    // else the caller's. Errors are still reported on the caller's context.
    CVQStatus* use = saved.m_pCurrVars ? &saved : ctx;
    const CVQVar settings = Settings(use);
    int32_t before = 0;
    {
        std::lock_guard lock(m_FrameLock);
        // The count must be read before the request goes out. Read afterwards, it could already
        // include the answer, and the wait would run to its deadline.
        before = m_nCaptureCount;
    }
    settings["GetGLBuffer"] = 1;
    Wake();
    // The render thread answers within the deadline, or a build that starts
    // meanwhile (its tree node, looked at every 10 ms) makes the copy fail
    // at once, as one under way before, instead of blocking the painter.
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(20000);
    Frame frame;
    bool answered = false, building = false;
    {
        std::unique_lock lock(m_FrameLock);
        const auto captured = [&] { return m_nCaptureCount != before; };
        while (!captured() && !building && clock.now() < deadline) {
            // The slice ends at the deadline if that is nearer than 10 ms, and the predicate ends
            // it early when a capture arrives.
            clock.waitUntil(lock, m_FrameCv,
                            std::min(deadline, clock.now() + std::chrono::milliseconds(10)),
                            captured);
            // A captured frame wins over a build that began in the same slice, so a finished
            // answer is not thrown away.
            building = !captured() && static_cast<int32_t>(settings["ParsingMap"]) == 1;
        }
        answered = captured();
        // Copied under the lock, so the render thread can publish its next frame while this one is
        // painted.
        if (answered) frame = m_Frame;
    }
    if (!answered) {
        // Withdraws the request, so that no later pass captures a frame for a painter that has
        // given up.
        settings["GetGLBuffer"] = 0;
        root->ReportError(kNotReady, 0, "", 0, 0, ctx, building ? VQE_WARNING : 0);
        return E_FAIL;
    }
    const HDC dc = static_cast<HDC>(ParamInt(params, "HDC"));
    const CVQPar rectPar = params ? params->GetParam("Rect") : CVQPar();
    const RECT* rect = static_cast<const RECT*>(rectPar.m_pValue);
    bool painted = false;
    // More than two rows are needed because the stretch below skips the first two, which would
    // leave it an empty source.
    if (dc && rect && frame.width > 0 && frame.height > 2) {
        const int32_t w = frame.width, h = frame.height;
        uint32_t* bits = nullptr;
        const HBITMAP bitmap = ui::CreateDIBSection32(w, h, &bits);
        if (bitmap && bits) {
            for (int32_t y = 0; y < h; ++y)  // bottom-up frame into a top-down bitmap
                std::memcpy(bits + static_cast<size_t>(y) * w,
                            frame.pixels.data() + static_cast<size_t>(h - 1 - y) * w,
                            static_cast<size_t>(w) * 4);
            const HDC memory = ui::CreateCompatibleDC(0);
            const HGDIOBJ previous = ui::SelectObject(memory, bitmap);
            // The frame's rectangle takes the context's background first, so
            // what a smaller stretch leaves uncovered shows no older picture.
            const RECT frameRect{0, 0, w, h};
            const HBRUSH background = ui::CreateSolidBrush(ui::GetBkColor(dc));
            ui::FillRect(dc, &frameRect, background);
            ui::DeleteObject(background);
            const int32_t dw = std::abs(rect->right - rect->left),
                          dh = std::abs(rect->bottom - rect->top);
            // Starts at source row 2 since PlaceWindow makes the window two rows taller than its
            // area: an area of 300 rows gives a frame of 302, of which 300 are copied. Only the
            // rectangle's extents count; the picture goes to the context's origin.
            ui::StretchBlt(dc, 0, 0, dw, dh, memory, 0, 2, w, h - 2, SRCCOPY);
            // The old bitmap goes back first, as GDI does not delete a bitmap that is still
            // selected into a device context.
            ui::SelectObject(memory, previous);
            ui::DeleteDC(memory);
            painted = true;
        }
        if (bitmap) ui::DeleteObject(bitmap);
    }
    // No context, no rectangle, no frame or no bitmap: nothing was copied.
    if (!painted) {
        root->ReportError(kNotReady, 0, "", 0, 0, ctx, 0);
        return E_FAIL;
    }
    root->ReportError(kNotReady, 0, "", 0, 0, ctx, VQE_WARNING | VQE_REMOVE);
    return S_OK;
}

// The key has two meanings: on the first call it is the module's own key, later the hash of a
// service name. An unknown name gets E_NOTIMPL.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        g_nOwnKey = key;
        CVQManager& m = g_Manager;
        m.m_pRoot = root;
        m.m_nKey = key;
        RegisterHooks(root, ctx);
        {
            // Other threads copy the saved context and the grid pointer under this lock, so both
            // are replaced under it too.
            std::lock_guard lock(m.m_Lock);
            m.m_SavedCtx = *ctx;
            m.m_pGrid.reset();
        }
        m.m_nGLState = 0;
        m.m_nRedraw = 0;
        m.m_Sizes = {1, 1, 1};
        m.m_nVolumePresent = 0;
        ArmPanelWatch();
        m.WriteDefaults(ctx);
        // Comes last, so the thread starts with the state words reset and the defaults in place.
        m.StartRenderThread(ctx);
        return 0;
    }
    CVQManager& m = g_Manager;
    if (key == static_cast<int32_t>(GetHash("PreClose"))) return m.PreClose(ctx);
    if (key == static_cast<int32_t>(GetHash("Display"))) return m.Display(params, ctx);
    if (key == static_cast<int32_t>(GetHash("AutoLoadOmnifocus")))
        return m.AutoLoadOmnifocus(ctx, ParamInt(params, "OmnifocusTopoID"),
                                   ParamInt(params, "OmnifocusTextureID"));
    return E_NOTIMPL;
}
