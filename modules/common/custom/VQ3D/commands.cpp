// The command handler: scene settings, sources, tilt, views, tools and
// lights, and the omnifocus hand-over.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "view3d.h"

namespace {

// Waits in real time, unlike VQPause in AnimateViewTo, which follows the program's clock.
// RunAnimation paces its turns with this one.
void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Numbers the 45-degree sector an angle lies in: 44.9 gives 0, 45 gives 1, 359 gives 7. The cast
// truncates towards zero, so -44 also lands in sector 0. Both animations compare sectors to decide
// whether a frame needs VQRL_VIEW rather than VQRL_DRAW.
int32_t Sector(float angle) { return static_cast<int32_t>(angle / 45.0f); }

}  // namespace

// Follows the links from the active area to the data it shows: ActArea picks the area, the area's
// ActData picks one of its entries, and that entry's ID picks the node in the top-level "Datas".
// With ActArea 2, ActData 0 and an ID of 5 there, the result is Datas[5]. A broken link gives an
// empty variable, so callers test Exists() first.
CVQVar ActiveAreaData(const CVQVar& cur) {
    // A missing area or "ID" reads 0, which as a list position would name
    // the first area or document.
    const int32_t active = cur["ActArea"].Get(-1);
    const CVQVar area = cur["Areas"][active];
    const CVQVar id = area["Datas"][static_cast<int32_t>(area["ActData"])]["ID"];
    // This check must come before the ID is used as an index. The links above were read without
    // testing, and a missing one shows up here.
    if (active == -1 || !area.Exists() || !id.Exists()) return CVQVar();
    const CVQVar data = cur["Datas"][static_cast<int32_t>(id)];
    return data.Exists() ? data : CVQVar();
}

// Turns the transparency sensitivity into a colour tolerance by counting down from 255: 155 gives
// 100 and 255 gives 0. The subtraction runs in 64 bits because a strongly negative setting would
// overflow 32, and the result is then capped at INT32_MAX. There is no lower limit, so 300 gives
// -45.
int32_t ColourTolerance(int32_t mixedTransparency) {
    return static_cast<int32_t>(std::min<int64_t>(255 - int64_t{mixedTransparency}, INT32_MAX));
}

// Brings the 3-D tab to the front by writing its index into the player's MainTab.
// AutoLoadOmnifocus raises the flag tested here while it runs, so its nested commands leave the
// user's tab alone. A negative tab index writes nothing.
void CVQManager::SelectTab(CVQStatus* ctx) {
    if (static_cast<int32_t>(Settings(ctx)["AutoLoadOmnifocus"]) == 1) return;
    if (m_nTabIndex >= 0) Data(ctx)["Widgets"]["VQPlayer"]["MainTab"] = static_cast<int32_t>(m_nTabIndex);
}

// Moves the camera in a straight line from where it stands to the target and blocks the caller
// until it arrives. It draws steps + 1 frames, the last one on the target; with steps at 0 it
// jumps there in one frame without pausing. Angles are not taken the short way round: from
// longitude 350 to 0 the view sweeps back through 350 degrees.
void CVQManager::AnimateViewTo(float L1, float B1, double D1, int32_t steps, double x1, double y1,
                               double z1) {
    const CVQCamera c0 = GetCamera();
    for (int32_t i = 0; i <= steps; ++i) {
        // The fraction reaches exactly 1 on the last frame. The other branch avoids dividing by
        // zero when steps is 0.
        const double f = steps > 0 ? static_cast<double>(i) / steps : 1.0;
        float L = static_cast<float>(c0.longitude + (L1 - c0.longitude) * f);
        float B = static_cast<float>(c0.latitude + (B1 - c0.latitude) * f);
        // One turn is added to a negative angle and fmod then folds a full turn back, so -30
        // becomes 330 and 360 becomes 0. A single addition covers angles down to -360.
        if (L < 0) L += 360;
        if (B < 0) B += 360;
        L = std::fmod(L, 360.0f);
        B = std::fmod(B, 360.0f);
        SetCamera(L, B, c0.distance + (D1 - c0.distance) * f, c0.shiftX + (x1 - c0.shiftX) * f,
                  c0.shiftY + (y1 - c0.shiftY) * f, c0.shiftZ + (z1 - c0.shiftZ) * f);
        int32_t level = VQRL_DRAW;
        // The comparison is with the starting camera, not the previous frame. Starting at
        // longitude 30, a frame at 44 asks for a plain draw, and frames from 45 on ask for
        // VQRL_VIEW until the angle returns to the first sector.
        if (Sector(L) != Sector(c0.longitude) || Sector(B) != Sector(c0.latitude)) level = VQRL_VIEW;
        Raise(level);
        Wake();
        // Paced on the program's clock, so a test's clock moves it at once.
        if (steps > 0) VQPause(Root3D(), 5);
    }
    // The move ends with a VQRL_VIEW request even if no sector was left on the way, so the resting
    // position does not depend on the level of the last frame.
    if (steps > 0) VQPause(Root3D(), 20);
    Raise(VQRL_VIEW);
    Wake();
}

// Turns the scene by half a degree per round on the calling thread, until m_nAnimating stops being
// 1 or the status is stopped. A null ctx is accepted and leaves the flag as the one way out. A
// full turn takes 720 rounds, at least 3.6 seconds at 5 ms each.
void CVQManager::RunAnimation(CVQStatus* ctx) {
    while (m_nAnimating == 1 && !(ctx && ctx->IsStopped())) {
        const CVQCamera c = GetCamera();
        SetCamera(c.longitude - 0.5f, c.latitude, c.distance, c.shiftX, c.shiftY, c.shiftZ);
        int32_t level = VQRL_DRAW;
        // The camera is read back after SetCamera, so the sectors compared are those of the stored
        // longitudes. At half a degree per round a sector lasts 90 rounds, and the rounds between
        // need just VQRL_DRAW.
        if (Sector(GetCamera().longitude) != Sector(c.longitude)) level = VQRL_VIEW;
        Raise(level);
        Wake();
        Sleep(5);
    }
}

// Runs one command. The settings tree holds the user's values and m_Scene the copy used for
// drawing, so most cases read settings, update the scene under m_Lock and then ask for a redraw at
// the level the change needs. The meaning of arg depends on the code, and an unknown code answers
// 0. Some cases call Oper again, and those nested calls are counted in m_nCommands too.
int32_t CVQManager::Oper(int32_t code, int32_t arg, CVQStatus* ctx) {
    ++m_nCommands;
    const CVQVar s = Settings(ctx);
    const CVQVar cur = Data(ctx);
    // Applies a change to m_Scene under the lock and releases it on return, so the RequestRedraw
    // that follows runs without the lock held.
    const auto scene = [this](auto&& f) {
        std::lock_guard lock(m_Lock);
        f(m_Scene);
    };
    switch (code) {
    case UPDATE_KEEP_RATIO:
        scene([&](CVQSceneSettings& c) { c.keepRatio = s["KeepXYZRatio"]; });
        return RequestRedraw(ctx, VQRL_REBUILD);
    case UPDATE_SHOW_AXES:
        scene([&](CVQSceneSettings& c) { c.showAxes = s["ShowAxes"]; });
        return RequestRedraw(ctx, VQRL_REBUILD);
    case UPDATE_TRANSPARENCY: {
        const float h = s["HiddenTransparency"], t = s["Transparency"];
        // Settings hold transparency and the scene holds opacity, so each value is inverted: a
        // Transparency of 0.25 becomes an opacity1 of 0.75.
        scene([&](CVQSceneSettings& c) {
            c.opacity1 = 1 - t;
            c.opacity0 = 1 - h;
        });
        return RequestRedraw(ctx, VQRL_REBUILD);
    }
    case UPDATE_THRESHOLD_R: case UPDATE_THRESHOLD_G: case UPDATE_THRESHOLD_B: case UPDATE_THRESHOLD_I:
    case UPDATE_FILTER_R: case UPDATE_FILTER_G: case UPDATE_FILTER_B: case UPDATE_FILTER_I: {
        static const char* ch[4] = {"R", "G", "B", "I"};
        const bool filter = code >= UPDATE_FILTER_R;
        // The channel comes from the distance between codes, so the eight codes must stay
        // consecutive: threshold R, G, B, I, then filter R, G, B, I. UPDATE_FILTER_B lies 6 past
        // UPDATE_THRESHOLD_R, which gives channel 2 and the settings FilterB and FilterBMax.
        const int32_t c = (code - UPDATE_THRESHOLD_R) % 4;
        const std::string low = std::string(filter ? "Filter" : "Threshold") + ch[c];
        const int32_t a = s[low.c_str()], b = s[(low + "Max").c_str()];
        bool changed = false;
        scene([&](CVQSceneSettings& sc) {
            auto& box = filter ? sc.filter : sc.threshold;
            // Entries 0 to 3 of the box hold the lower limits and 4 to 7 the upper ones. Limits
            // that crossed are sorted here while the settings keep what the user chose: 200 and
            // 100 are stored as 100 and 200. An unchanged box skips the costly rebuild.
            changed = box[c] != std::min(a, b) || box[c + 4] != std::max(a, b);
            box[c] = std::min(a, b);
            box[c + 4] = std::max(a, b);
        });
        return changed ? RequestRedraw(ctx, VQRL_REBUILD) : 0;
    }
    // Brings the slice limits into order, clamps them to the volume and copies them to the scene.
    // With arg 0 the minimum gives way when the limits meet, with 1 the maximum does, and with 3
    // both are recomputed from the stored fractions.
    case UPDATE_SLICES: {
        static const char* ax[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i) {
            const int32_t n = m_Sizes[i];
            const CVQVar mn = s[(std::string("MinSlice") + ax[i]).c_str()];
            const CVQVar mxn = s[(std::string("MaxSlice") + ax[i]).c_str()];
            const CVQVar mnPC = s[(std::string("MinSlice") + ax[i] + "PC").c_str()];
            const CVQVar mxPC = s[(std::string("MaxSlice") + ax[i] + "PC").c_str()];
            if (arg == 3) {
                mnPC.SetDefault(0.0);
                mxPC.SetDefault(1.0);
                // Fractions of 0.25 and 0.75 on a side of 200 planes give limits of 50 and 150, so
                // the same relative cut carries over to a volume of another size.
                mn = static_cast<double>(static_cast<float>(mnPC) * n);
                mxn = static_cast<double>(static_cast<float>(mxPC) * n);
            } else if (n >= 2 && static_cast<int32_t>(mn) >= static_cast<int32_t>(mxn)) {
                // Z keeps a slider's fraction of a plane in the pushed maximum.
                // A limit at the end of the integer range pushes the other one
                // no further than that end; the clamp below brings both in.
                const auto pushed = [](int32_t v, int32_t by) {
                    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
                };
                if (arg == 0) mn = pushed(mxn, -1);
                else if (arg == 1 && i == 2) mxn = static_cast<double>(mn) + 1;
                else if (arg == 1) mxn = pushed(mn, 1);
            }
        }
        // Four passes clamp the minimum up, the maximum up, the minimum down and the maximum down.
        // On a side of 100 planes, limits of 120 and 130 become 99 and 100. A limit is rewritten
        // just when its whole part is out of range, so fractions within range survive.
        for (int step = 0; step < 4; ++step)
            for (int i = 0; i < 3; ++i) {
                const int32_t n = m_Sizes[i];
                const CVQVar mn = s[(std::string("MinSlice") + ax[i]).c_str()];
                const CVQVar mxn = s[(std::string("MaxSlice") + ax[i]).c_str()];
                if (step == 0 && static_cast<int32_t>(mn) < 0) mn = 0;
                if (step == 1 && static_cast<int32_t>(mxn) < 1) mxn = 1;
                if (step == 2 && static_cast<int32_t>(mn) >= n) mn = n - 1;
                if (step == 3 && static_cast<int32_t>(mxn) > n) mxn = n;
            }
        scene([&](CVQSceneSettings& c) {
            for (int i = 0; i < 3; ++i) {
                const int32_t a = s[(std::string("MinSlice") + ax[i]).c_str()];
                const int32_t b = s[(std::string("MaxSlice") + ax[i]).c_str()];
                c.slice[2 * i] = std::min(a, b);
                c.slice[2 * i + 1] = std::max(a, b);
            }
        });
        // The fractions are refreshed from the clamped limits, so a later call with arg 3 starts
        // from what is really shown.
        for (int i = 0; i < 3; ++i) {
            const double n = m_Sizes[i];
            s[(std::string("MinSlice") + ax[i] + "PC").c_str()] =
                static_cast<float>(s[(std::string("MinSlice") + ax[i]).c_str()]) / n;
            s[(std::string("MaxSlice") + ax[i] + "PC").c_str()] =
                static_cast<float>(s[(std::string("MaxSlice") + ax[i]).c_str()]) / n;
        }
        return arg == 3 ? 0 : RequestRedraw(ctx, VQRL_REBUILD);
    }
    // Flies to one of four fixed views and returns when the flight is over. A negative arg keeps
    // CurrentView, which lets the invert check boxes repeat the present view with its new
    // direction.
    case SET_VIEW: {
        if (arg >= 0) s["CurrentView"] = arg;
        RequestRedraw(ctx, VQRL_VIEW);
        const CVQCamera c = GetCamera();
        const int32_t v = s["CurrentView"];
        static const char* inv[4] = {"InvXZView", "InvYZView", "InvXYView", "Inv3DView"};
        // CurrentView comes from the settings and indexes the four-entry tables below, so it is
        // checked before the first lookup.
        if (v < 0 || v > 3) return 0;
        const bool flip = static_cast<int32_t>(s[inv[v]]) != 0;
        // View 3 looks from longitude 30 and latitude 60, or from longitude 240 when inverted.
        // View 2 is inverted through its latitude instead, from 0 to 180.
        const float L[4] = {flip ? 180.0f : 0.0f, flip ? 270.0f : 90.0f, 0.0f, flip ? 240.0f : 30.0f};
        const float B[4] = {90.0f, 90.0f, flip ? 180.0f : 0.0f, 60.0f};
        AnimateViewTo(L[v], B[v], 5, 100, c.shiftX, c.shiftY, c.shiftZ);
        return 0;
    }
    case START_DEMO:
        // The flag must be 1 before the loop starts, since the loop tests it first. The call stays
        // inside RunAnimation, so STOP_DEMO has to arrive through another call to Oper. Clearing
        // the flag afterwards covers the case where the status ended the loop.
        m_nAnimating = 1;
        RunAnimation(ctx);
        m_nAnimating = 0;
        Wake();
        return 0;
    case STOP_DEMO:
        m_nAnimating = 0;
        return 0;
    case SELECT_SOURCE:
        if (static_cast<int32_t>(s["3DSource"]["Value"]) == 1) {
            // Volume mode is 3DSEnable 0, with no surface picture chosen. The panel picks its
            // sections from this value: -1 for no source, 0 for volume, anything else for surface.
            s["3DSEnable"] = 0;
            s["3DSTopoID"] = -1;
            s["3DSource"]["AreaID"] = arg;
            RequestRedraw(ctx, VQRL_REBUILD);
            SelectTab(ctx);
        } else {
            s["3DSource"]["AreaID"] = 0;
        }
        return 0;
    case UPDATE_INTERPOLATION: {
        static const double factors[7] = {0.25, 0.33, 0.5, 1, 2, 3, 4};
        const int32_t mode = s["InterpolationMode"];
        // The mode indexes the factor table: mode 1 stores 0.33 and mode 5 stores 3. Reductions
        // are stored as fractions and the rest as integers. A mode outside 0 to 6 leaves
        // Interpolate as it is.
        if (mode >= 0 && mode <= 2) s["Interpolate"] = factors[mode];
        else if (mode >= 3 && mode <= 6) s["Interpolate"] = static_cast<int32_t>(factors[mode]);
        const float now = s["Interpolate"], backup = s["BackupInterpolate"];
        // The slider moves in fractions of a mode, so 3.2 and 3.8 both mean mode 3. Comparing the
        // factor with the last one used avoids a rebuild for such moves. The backup is written
        // from the float, so it reads back equal.
        if (now == backup) return 0;
        s["BackupInterpolate"] = static_cast<double>(now);
        return RequestRedraw(ctx, VQRL_REBUILD);
    }
    case UPDATE_MIXED_TRANSPARENCY:
        scene([&](CVQSceneSettings& c) { c.tolerance = ColourTolerance(s["MixedTransparency"]); });
        return RequestRedraw(ctx, VQRL_REBUILD);
    case UPDATE_SMOOTH_SHADES:
        scene([&](CVQSceneSettings& c) { c.smoothColours = static_cast<int32_t>(s["SmoothColors"]) != 0; });
        return RequestRedraw(ctx, VQRL_REBUILD);
    case UPDATE_FACE_TINTS:
        scene([&](CVQSceneSettings& c) {
            // The colour passes through int32_t so that the conversion to unsigned keeps its bits
            // even when the setting reads as negative.
            c.backColour = static_cast<uint32_t>(static_cast<int32_t>(s["BackColor"]));
            c.frontColour = static_cast<uint32_t>(static_cast<int32_t>(s["FrontColor"]));
        });
        return RequestRedraw(ctx, VQRL_REBUILD);
    case UPDATE_SMOOTH_SURFACE:
        scene([&](CVQSceneSettings& c) { c.smoothSurface = s["SmoothSurface"]; });
        return RequestRedraw(ctx, VQRL_REBUILD);
    case UPDATE_INVERSE_DEPTH:
    case UPDATE_DEPTH_FACTOR:
        // The surface build reads these itself; the signature leaves them out.
        s["CurrentMapStamp"] = "";
        return RequestRedraw(ctx, VQRL_REBUILD);
    case CHANGE_LIGHT_TYPE:
    case UPDATE_LIGHTS: {
        const int32_t tool = s["ToolMode"];
        // The lock is held for the whole update, Raise and Wake included, so that the scene and
        // the window's light copies change together.
        std::lock_guard lock(m_Lock);
        CVQSceneSettings& c = m_Scene;
        c.lighting = s["Light"];
        c.ambient = s["AmbiantLight"];
        c.light0 = s["Light0"];
        c.light1 = s["Light1"];
        for (int i = 0; i < 2; ++i) {
            const int32_t t = s[i ? "Light1Type" : "Light0Type"];
            const CVQVar p = s[i ? "Light1Pos" : "Light0Pos"][t];
            // The light's type also selects which stored position is read. For type 1 the three
            // numbers are coordinates. For other types the first two are angles in radians on a
            // sphere of radius 0.5: both 0 gives (0.5, 0, 0).
            const float p0 = p[0], p1 = p[1], p2 = p[2];
            std::array<float, 3> pos = t == 1 ? std::array<float, 3>{p0, p1, p2}
                                              : std::array<float, 3>{0.5f * std::cos(p0) * std::cos(p1),
                                                                     0.5f * std::cos(p0) * std::sin(p1),
                                                                     0.5f * std::sin(p0)};
            (i ? c.light1Pos : c.light0Pos) = pos;
            (i ? c.light1Type : c.light0Type) = t;
            // The window keeps the position as stored, angles included, while the scene gets the
            // converted point.
            m_Wnd.lights[i] = {p0, p1, p2, i ? c.light1 : c.light0};
        }
        // ToolMode 4 and 8 are the two light tools set by CHANGE_TOOL, and the sources stay
        // visible while one is in use, whatever the check box says.
        c.showLightSources = (tool == 4 || tool == 8) ? 1 : static_cast<int32_t>(s["ShowLightSources"]);
        m_Wnd.lightType = s[m_Wnd.selectedLight == 1 ? "Light1Type" : "Light0Type"];
        Raise(VQRL_DRAW);
        Wake();
        return 0;
    }
    case RESET_NAVIGATION: {
        const CVQCamera c = GetCamera();
        const int32_t nav = s["Navigation"];
        {
            // The lock covers just the tool change. The flight below lasts many pauses and must
            // not hold it.
            std::lock_guard lock(m_Lock);
            m_Wnd.tool = nav;
        }
        // Without the 3-D window the eye stays where it is.
        const bool centre = nav == 0;
        // Navigation brings the eye in to a distance of 0.1 and keeps its shift. Leaving it goes
        // back to a distance of 5 and centres the scene again.
        if (m_hWnd)
            AnimateViewTo(c.longitude, c.latitude, nav ? 0.1 : 5.0, 100, centre ? 0 : c.shiftX,
                          centre ? 0 : c.shiftY, centre ? 0 : c.shiftZ);
        return 0;
    }
    // Arg 0 is the plain tool, 1 navigation, 2 and 3 the lights, 4 and 5 the cursors. ToolMode
    // stores them as 1, 2, 4, 8, 16 and 32, while m_Wnd.tool has one value for both lights and one
    // for both cursors.
    case CHANGE_TOOL: {
        static const int32_t modes[6] = {1, 2, 4, 8, 16, 32};
        if (arg == 0) {
            {
                std::lock_guard lock(m_Lock);
                m_Wnd.tool = 0;
            }
            // Navigation is cleared before the nested command, which reads it to choose the
            // camera's target. The test keeps the camera still when navigation was already off.
            // The lock above has been released because RESET_NAVIGATION takes it itself.
            if (static_cast<int32_t>(s["Navigation"]) == 1) {
                s["Navigation"] = 0;
                Oper(RESET_NAVIGATION, 5, ctx);
            }
        } else if (arg == 1) {
            {
                std::lock_guard lock(m_Lock);
                m_Wnd.tool = 1;
            }
            s["ToolMode"] = 2;
            s["Navigation"] = 1;
            Oper(RESET_NAVIGATION, 5, ctx);
        }
        if (arg >= 0 && arg <= 5) s["ToolMode"] = modes[arg];
        std::lock_guard lock(m_Lock);
        if (arg == 2 || arg == 3) {
            m_Wnd.tool = 2;
            m_Wnd.selectedLight = arg - 2;
            // Both lights are copied, not just the selected one, so the window starts from the
            // current settings. Arg 3 selects light 1.
            for (int i = 0; i < 2; ++i) {
                const int32_t t = s[i ? "Light1Type" : "Light0Type"];
                const CVQVar p = s[i ? "Light1Pos" : "Light0Pos"][t];
                m_Wnd.lights[i] = {p[0], p[1], p[2], s[i ? "Light1" : "Light0"]};
            }
            m_Wnd.lightType = s[m_Wnd.selectedLight == 1 ? "Light1Type" : "Light0Type"];
            m_Scene.showLightSources = 1;
        } else {
            m_Scene.showLightSources = s["ShowLightSources"];
        }
        if (arg == 4 || arg == 5) {
            m_Wnd.selectedCursor = arg - 4;
            m_Wnd.tool = 3;
            for (int k = 0; k < 3; ++k) {
                m_Wnd.cursors[0][k] = s["Cursor0Pos"][k];
                m_Wnd.cursors[1][k] = s["Cursor1Pos"][k];
            }
            m_Scene.showCursors = 1;
            m_nDialogMode = 44;
        } else {
            m_Scene.showCursors = s["ShowCursors"];
            m_nDialogMode = -1;
        }
        Raise(VQRL_DRAW);
        Wake();
        return 0;
    }
    case UPDATE_CURSORS: {
        const int32_t tool = s["ToolMode"];
        {
            std::lock_guard lock(m_Lock);
            // ToolMode 16 and 32 are the cursor tools, which keep the cursors visible even with
            // the check box off.
            m_Scene.showCursors = (static_cast<int32_t>(s["ShowCursors"]) != 0 || tool == 16 || tool == 32) ? 1 : 0;
        }
        return RequestRedraw(ctx, VQRL_DRAW);
    }
    case UPDATE_SERVICE_POSITION: {
        const CVQCamera c = GetCamera();
        // Jumps to the typed angles without a flight. The distance is kept, and the shift goes
        // back to zero.
        SetCamera(s["tmpLongitude"], s["tmpLatitude"], c.distance, 0, 0, 0);
        return RequestRedraw(ctx, VQRL_VIEW);
    }
    case SET_TOPO_ID: {
        // Without a surface source the state falls back to -1 throughout, which makes the panel
        // show its no-source message.
        if (static_cast<int32_t>(s["3DSSource"]["Value"]) != 1) {
            s["3DSEnable"] = -1;
            s["3DSource"]["AreaID"] = -1;
            s["3DSource"]["3DSAreaID"] = -1;
            s["3DSTopoID"] = -1;
            return RequestRedraw(ctx, VQRL_REBUILD);
        }
        s["3DSEnable"] = 1;
        s["3DSource"]["AreaID"] = -1;
        s["3DSource"]["3DSAreaID"] = -1;
        s["3DSTopoID"] = arg;
        // The lengths start at zero, so if none are filled in, the tests below leave native
        // resolution in place.
        int32_t lengths[VQ_MAX_AXES] = {};
        CVQVar path = cur["Datas"][arg];
        Root3D()->GetMatrixSize(&path, nullptr, lengths, nullptr, nullptr, nullptr);
        const int32_t m = std::max(lengths[0], lengths[1]);
        s["InterpolationMode"] = 3;
        s["Interpolate"] = 1;
        s["TiltX"] = 0.0;
        s["TiltY"] = 0.0;
        // A new surface starts untilted, and the old backup goes with the old surface, so Undo
        // cannot bring its slopes back.
        s["BackupTilt"].Remove(1);
        // The tests run in rising order and a later one overrides the earlier: a longer side of
        // 1100 passes the first two and ends at 0.33 with mode 1. Each pair must match the factor
        // table in UPDATE_INTERPOLATION.
        if (m > 600) {
            s["Interpolate"] = 0.5;
            s["InterpolationMode"] = 2;
        }
        if (m > 1000) {
            s["Interpolate"] = 0.33;
            s["InterpolationMode"] = 1;
        }
        if (m > 1200) {
            s["Interpolate"] = 0.25;
            s["InterpolationMode"] = 0;
        }
        s["3DSBackupTopoDirty"] = path.GetStamp();
        RequestRedraw(ctx, VQRL_REBUILD);
        SelectTab(ctx);
        return 0;
    }
    case SET_TEXTURE_ID: {
        if (!ActiveAreaData(cur).Exists()) return 0;  // the texture stays as it was
        const int32_t active = cur["ActArea"].Get(-1);
        // The area's own ID is stored, not its position in the list.
        s["3DSource"]["3DSAreaID"] = cur["Areas"][active].GetID();
        s["3DSBackupTopoRedrawTick"] = 0;
        s["CurrentMapStamp"] = "";
        RequestRedraw(ctx, VQRL_REBUILD);
        SelectTab(ctx);
        return 0;
    }
    case CLEAR_TEXTURE_ID:
        s["3DSource"]["3DSAreaID"] = -1;
        s["CurrentMapStamp"] = "";
        return RequestRedraw(ctx, VQRL_REBUILD);
    case SHOW_OMNIFOCUS:
        // The source value must be 1 before SET_TOPO_ID runs, or that command would take its
        // clearing branch. The texture then comes from the active area.
        s["3DSSource"]["Value"] = 1;
        Oper(SET_TOPO_ID, arg, ctx);
        return Oper(SET_TEXTURE_ID, 0, ctx);
    case SET_TILT: {
        if (arg < 1 || arg > 8) return RequestRedraw(ctx, VQRL_REBUILD);
        // Args 1 to 4 tilt X and 5 to 8 tilt Y, each as large step down, small down, small up,
        // large up. Arg 7 gives Y and index 2, so an increment of 0.1 raises the slope by 0.01.
        const bool x = arg <= 4;
        const float k = s[x ? "incTiltX" : "incTiltY"];
        const CVQVar node = s[x ? "TiltX" : "TiltY"];
        const float T = node;
        // k / 10 divided, not multiplied by 0.1f, which can differ in the last bit.
        const float steps[4] = {T - k, T - k / 10, T + k / 10, T + k};
        node = static_cast<double>(steps[(arg - 1) % 4]);
        s["CurrentMapStamp"] = "";
        return RequestRedraw(ctx, VQRL_REBUILD);
    }
    case AUTO_TILT: {
        // The slopes before the fit become the backup only when the fit
        // succeeds; a fit that fails (said by the fit) changes nothing, and
        // the command answers 0 as every command does.
        const double x = s["TiltX"].Get(0.0), y = s["TiltY"].Get(0.0);
        if (FAILED(FitTiltPlane(ctx))) return 0;
        // The presence of this backup is what tells the panel that Undo is available.
        s["BackupTilt"]["X"] = x;
        s["BackupTilt"]["Y"] = y;
        s["CurrentMapStamp"] = "";
        return RequestRedraw(ctx, VQRL_REBUILD);
    }
    case UNDO_TILT:
        // The slopes are read before the backup is removed. There is one level of undo: with no
        // backup left, both slopes would read as 0.
        s["TiltX"] = s["BackupTilt"]["X"].Get(0.0);
        s["TiltY"] = s["BackupTilt"]["Y"].Get(0.0);
        s["BackupTilt"].Remove(1);
        s["CurrentMapStamp"] = "";
        return RequestRedraw(ctx, VQRL_REBUILD);
    default:
        return 0;
    }
}

// Shows a surface with the texture of a given area, where SHOW_OMNIFOCUS takes the active one. The
// texture must be set after SET_TOPO_ID, which resets it to -1.
int32_t CVQManager::ShowTopoTexture(int32_t topoID, int32_t areaID, CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    s["3DSSource"]["Value"] = 1;
    Oper(SET_TOPO_ID, topoID, ctx);
    s["3DSource"]["3DSAreaID"] = areaID;
    s["3DSBackupTopoRedrawTick"] = 0;
    RequestRedraw(ctx, VQRL_REBUILD);
    SelectTab(ctx);
    return 0;
}

// Loads a surface with fixed display settings and flies to the 3-D view. The AutoLoadOmnifocus
// flag stays up until the flight ends, which stops SelectTab from changing the user's tab.
int32_t CVQManager::AutoLoadOmnifocus(CVQStatus* ctx, int32_t topoID, int32_t textureID) {
    (void)textureID;  // the texture is the picture the video area shows
    const CVQVar s = Settings(ctx);
    s["invDepth"] = 1;
    s["AutoLoadOmnifocus"] = 1;
    s["KeepXYZRatio"] = 1;
    s["AutoDepthFactor"] = 1;
    {
        // The ratio is copied to the scene by hand because UPDATE_KEEP_RATIO is not run here.
        std::lock_guard lock(m_Lock);
        m_Scene.keepRatio = 1;
    }
    const int32_t video = Data(ctx)["Areas"]["Video"].GetID();
    ShowTopoTexture(topoID, video, ctx);
    Oper(SET_VIEW, 3, ctx);
    s["AutoLoadOmnifocus"] = 0;
    return 0;
}
