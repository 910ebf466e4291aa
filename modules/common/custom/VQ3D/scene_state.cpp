// Settings into the scene: the idle watcher, the light and cursor edits and
// the height probe.

#include <algorithm>
#include <cmath>

#include "platform/os/case_compare.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"
#include "view3d.h"

namespace {

// Lets a user enter a range backwards: 200 as the low setting and 50 as the high one come out as
// lo = 50, hi = 200, so code using the range may rely on lo <= hi.
void Ordered(const CVQVar& s, const char* low, const char* high, int32_t& lo, int32_t& hi) {
    const int32_t a = s[low], b = s[high];
    lo = std::min(a, b);
    hi = std::max(a, b);
}

// The change stamp of a source area: its data list, its limits and each shown document.
int32_t AreaStamp(const CVQVar& cur, const CVQVar& area) {
    // The largest stamp stands for the whole area, so Idle needs just one saved number to compare:
    // a list at 4, limits at 7 and documents at 5 and 9 give 9. With no documents the list and the
    // limits decide alone.
    int32_t stamp = std::max(area["Datas"].GetStamp(), area["Limits"].GetStamp());
    const int32_t n = area["Datas"].GetSize();
    for (int32_t i = 0; i < n; ++i)
        stamp = std::max(stamp, cur["Datas"][area["Datas"][i].GetID()].GetStamp());
    return stamp;
}

}  // namespace

// Copies the settings into m_Scene and the working cursors and lights in m_Wnd under one lock,
// then has the two edit methods clamp those working values and derive scene positions from them.
// The lock's scope ends first because both methods take m_Lock themselves.
void CVQManager::ApplySettings(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    {
        std::lock_guard lock(m_Lock);
        CVQSceneSettings& c = m_Scene;
        // Opacity is the complement of the setting: a transparency of 0.3 gives 0.7. opacity1
        // belongs to voxels inside the threshold box, opacity0 to those outside.
        c.opacity1 = 1 - s["Transparency"].Get(0.0);
        c.opacity0 = 1 - s["HiddenTransparency"].Get(0.0);
        c.tolerance = ColourTolerance(s["MixedTransparency"].SetDefault(100));
        c.showAxes = s["ShowAxes"];
        c.smoothColours = static_cast<int32_t>(s["SmoothColors"].SetDefault(0)) != 0;
        c.smoothSurface = s["SmoothSurface"].SetDefault(0);
        c.keepRatio = s["KeepXYZRatio"];
        // The part of each cell a cube fills: a distance of 0.5 leaves half the cell empty along
        // that axis.
        c.shrinkZ = 1 - s["ZDistance"].Get(0.0);
        c.shrinkY = 1 - s["YDistance"].Get(0.0);
        c.shrinkX = 1 - s["XDistance"].Get(0.0);
        static const char* ch[4] = {"R", "G", "B", "I"};
        for (int i = 0; i < 4; ++i) {
            // Lows sit at 0 to 3 and their highs four places on, in the order R, G, B, I; green is
            // threshold[1] to threshold[5].
            Ordered(s, (std::string("Threshold") + ch[i]).c_str(),
                    (std::string("Threshold") + ch[i] + "Max").c_str(), c.threshold[i], c.threshold[i + 4]);
            Ordered(s, (std::string("Filter") + ch[i]).c_str(),
                    (std::string("Filter") + ch[i] + "Max").c_str(), c.filter[i], c.filter[i + 4]);
        }
        // Unlike the thresholds, slice bounds are stored in pairs: Y takes slice[2] and slice[3].
        // The high bound is one past the last voxel, so 0 to nx is the full width.
        static const char* ax[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i)
            Ordered(s, (std::string("MinSlice") + ax[i]).c_str(), (std::string("MaxSlice") + ax[i]).c_str(),
                    c.slice[2 * i], c.slice[2 * i + 1]);
        c.binning = 1;
        c.backColour = static_cast<uint32_t>(static_cast<int32_t>(s["BackColor"].SetDefault(1)));
        c.frontColour = static_cast<uint32_t>(static_cast<int32_t>(s["FrontColor"].SetDefault(33023)));
        c.lighting = s["Light"].SetDefault(1);
        c.ambient = static_cast<float>(s["AmbiantLight"].SetDefault(0.5).Get(0.0));
        c.light0 = static_cast<float>(s["Light0"].SetDefault(0.5).Get(0.0));
        c.light1 = static_cast<float>(s["Light1"].SetDefault(0.5).Get(0.0));
        c.light0Type = s["Light0Type"].SetDefault(0);
        c.light1Type = s["Light1Type"].SetDefault(0);
        c.showLightSources = s["ShowLightSources"].SetDefault(0);
        for (int k = 0; k < 3; ++k) {
            m_Wnd.cursors[0][k] = static_cast<float>(s["Cursor0Pos"][k].SetDefault(0).Get(0.0));
            m_Wnd.cursors[1][k] = static_cast<float>(s["Cursor1Pos"][k].SetDefault(0).Get(0.0));
            // Each light type has its own stored position, so the type must already have been read
            // above.
            m_Wnd.lights[0][k] = s["Light0Pos"][c.light0Type][k];
            m_Wnd.lights[1][k] = s["Light1Pos"][c.light1Type][k];
        }
        // The fourth element is the brightness. ApplyLightEdits writes it back to the settings, so
        // without this copy an older working value would replace the one just loaded.
        m_Wnd.lights[0][3] = c.light0;
        m_Wnd.lights[1][3] = c.light1;
    }
    ApplyLightEdits(ctx);
    ApplyCursorEdits(ctx);
    Oper(CHANGE_TOOL, 0, ctx);
    static const double view[6] = {30, 60, 5, 0, 0, 0};
    for (int i = 0; i < 6; ++i) s["BackupView"][i].SetDefault(view[i]);
    RequestRedraw(ctx, VQRL_REBUILD);
}

// Polls for changes and requests a rebuild when one is found: another user, a camera come to rest,
// or new source data. What was last seen is kept in members and settings, so a change is acted on
// once. Returns 0 on every path.
int32_t CVQManager::Idle(CVQStatus* ctx) {
    if (!m_hTabWnd || !kestrola::ui::IsWindowVisible(m_hTabWnd)) return 0;
    const CVQVar s = Settings(ctx);
    const CVQVar cur = Data(ctx);
    std::string user = kestrola::os::utf16ToCp1252(
        (*ctx->m_pConfigVars)["Common"]["Temp"]["User"]["Name"].GetWString().c_str());
    if (user.empty()) user = "Default";
    // Case is ignored, so going from "Guest" to "GUEST" does not reload the settings.
    if (kestrola::os::compareNoCase(user, m_LastUser) != 0) {
        m_LastUser = user;
        ApplySettings(ctx);
    }
    // Translucent voxels are drawn back to front for one view direction, so turning the camera
    // calls for a new build. Transparencies of exactly 0 or 1 need no such order and skip this.
    if (static_cast<int32_t>(s["3DSEnable"]) != 1 && static_cast<int32_t>(s["TransparencyFix"]) >= 1) {
        const double h = s["HiddenTransparency"], t = s["Transparency"];
        if ((h > 0 && h < 1) || (t > 0 && t < 1)) {
            const CVQCamera c = GetCamera();
            const uint32_t now = kestrola::os::tickCount();
            // Rebuilds once the angles have held for more than 200 ticks, not during the turn;
            // m_fViewRest stops a repeat until the camera turns again. The signed difference
            // survives the counter's wrap: from 100 before the wrap to 50 after it counts as 150.
            if (m_fViewRest == 0 && c.longitude == m_fLastLongitude && c.latitude == m_fLastLatitude &&
                static_cast<int32_t>(now - m_nViewTime) > 200) {
                m_fViewRest = 1;
                RequestRedraw(ctx, VQRL_REBUILD);
            }
            if (c.longitude != m_fLastLongitude || c.latitude != m_fLastLatitude) {
                m_fLastLongitude = c.longitude;
                m_fLastLatitude = c.latitude;
                m_fViewRest = 0;
                m_nViewTime = now;
            }
        }
    }
    const CVQVar back = cur["Areas"]["Open3D"]["BackPar"][2];
    if (static_cast<uint32_t>(back["BackColor"].Get(0xFFFFFF)) != m_nBackColour) Wake();
    if (static_cast<uint32_t>(back["AxesBack"].Get(0)) != m_nAxesColour) Wake();
    const int32_t mode = s["3DSEnable"];
    if (mode == 0) {
        const CVQVar area = cur["Areas"][static_cast<int32_t>(s["3DSource"]["AreaID"])];
        const int32_t stamp = AreaStamp(cur, area);
        // Only the style bits in this mask can cause a rebuild; a change in any other bit is
        // ignored.
        const int32_t style = static_cast<int32_t>(area["Style"]) & 0x730;
        if (stamp != static_cast<int32_t>(s["BackupDirty"]) ||
            style != static_cast<int32_t>(s["BackupStyle"])) {
            {
                std::lock_guard lock(m_Lock);
                m_SavedCtx = *ctx;
            }
            // Saved before the request, so the next idle pass finds equal values and does not ask
            // again.
            s["BackupDirty"] = stamp;
            s["BackupStyle"] = style;
            RequestRedraw(ctx, VQRL_REBUILD);
        }
    } else if (mode == 1) {
        const uint32_t tick = static_cast<uint32_t>(static_cast<int32_t>(s["3DSBackupTopoRedrawTick"].SetDefault(0)));
        const uint32_t wait = static_cast<uint32_t>(static_cast<int32_t>(s["3DTopoMinRefreshTime"].SetDefault(10000)));
        const uint32_t now = kestrola::os::tickCount();
        // A tick of 0 means no rebuild has been stamped yet, so there is no wait. Otherwise, with
        // tick 5001 and a wait of 10000, nothing happens until the clock passes 15001.
        if (tick != 0 && static_cast<int32_t>(now - (tick + wait)) <= 0) return 0;
        const CVQVar topo = cur["Datas"][static_cast<int32_t>(s["3DSTopoID"])];
        // A missing document counts as -1, so its appearing or vanishing also shows as a change.
        const int32_t topoStamp = topo.Exists() ? topo.GetStamp() : -1;
        const CVQVar area = cur["Areas"][static_cast<int32_t>(s["3DSource"]["3DSAreaID"])];
        const int32_t stamp = AreaStamp(cur, area);
        const int32_t style = static_cast<int32_t>(area["Style"]) & 0x730;
        if (topoStamp == static_cast<int32_t>(s["3DSBackupTopoDirty"]) &&
            stamp == static_cast<int32_t>(s["3DSBackupDirty"]) &&
            style == static_cast<int32_t>(s["3DSBackupStyle"]))
            return 0;
        {
            std::lock_guard lock(m_Lock);
            m_SavedCtx = *ctx;
        }
        s["3DSBackupDirty"] = stamp;
        s["3DSBackupStyle"] = style;
        s["3DSBackupTopoDirty"] = topoStamp;
        // Setting the lowest bit keeps the stamp from being 0, which would read as "never"; it
        // shifts the time by at most one tick, 5000 to 5001.
        s["3DSBackupTopoRedrawTick"] = static_cast<int32_t>(now | 1);
        RequestRedraw(ctx, VQRL_REBUILD);
    }
    return 0;
}

// Brings the working lights into range, derives their scene positions and, once the lock is
// released, stores the corrected values in the settings.
int32_t CVQManager::ApplyLightEdits(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    const int32_t types[2] = {s["Light0Type"], s["Light1Type"]};
    std::array<std::array<float, 4>, 2> lights;
    std::array<std::array<float, 3>, 2> positions;
    {
        // Held from the read to the write: a mouse step made meanwhile on the
        // GUI thread would otherwise be overwritten by the older values.
        std::lock_guard lock(m_Lock);
        for (int i = 0; i < 2; ++i) {
            auto& l = m_Wnd.lights[i];
            l[3] = std::clamp(l[3], 0.0f, 3.0f);
            // Type 1 holds a position x, y, z; any other type holds two angles, and its third
            // element is unused.
            if (types[i] == 1) {
                for (int k = 0; k < 3; ++k) l[k] = std::clamp(l[k], -0.6f, 0.6f);
                positions[i] = {l[0], l[1], l[2]};
            } else {
                const float pi = 3.1415927f;
                for (int k = 0; k < 2; ++k) {
                    // An angle past one end jumps to the other end and the excess is dropped: 3.2
                    // becomes -pi, not 3.2 - 2 pi.
                    if (l[k] < -pi) l[k] = pi;
                    else if (l[k] > pi) l[k] = -pi;
                }
                // l[0] is the elevation and l[1] the turn about z, on a sphere of radius 0.5: (0,
                // 0) gives (0.5, 0, 0), and an elevation of pi / 2 gives (0, 0, 0.5).
                positions[i] = {0.5f * std::cos(l[0]) * std::cos(l[1]),
                                0.5f * std::cos(l[0]) * std::sin(l[1]), 0.5f * std::sin(l[0])};
            }
        }
        lights = m_Wnd.lights;
        m_Scene.light0 = lights[0][3];
        m_Scene.light1 = lights[1][3];
        m_Scene.light0Pos = positions[0];
        m_Scene.light1Pos = positions[1];
    }
    s["Light0"] = static_cast<double>(lights[0][3]);
    s["Light1"] = static_cast<double>(lights[1][3]);
    for (int i = 1; i >= 0; --i) {
        // Written under the light's current type only, so the position stored for the other type
        // survives a switch.
        const CVQVar pos = s[i ? "Light1Pos" : "Light0Pos"][types[i]];
        for (int k = 0; k < (types[i] == 1 ? 3 : 2); ++k) pos[k] = static_cast<double>(lights[i][k]);
    }
    return 0;
}

// Takes scene positions, -0.5 for the first column or row and 0.5 for the last, and gives the
// height in the grid's own units. The result is 0 while ParsingMap is 1 or before a grid exists.
// It takes m_Lock, so ApplyCursorEdits calls it between its own locked blocks.
float CVQManager::SurfaceHeightAt(float x, float y, CVQStatus* ctx) {
    if (static_cast<int32_t>(Settings(ctx)["ParsingMap"]) == 1) return 0.0f;
    std::shared_ptr<const CVQHeightGrid> grid;
    {
        std::lock_guard lock(m_Lock);
        grid = m_pGrid;  // kept alive while read, even when a build replaces it
    }
    if (!grid) return 0.0f;
    return ProbeHeight(grid->heights.data(), grid->mx, grid->my, x, y);
}

// Turns the two working cursors into scene positions for drawing and data coordinates for the
// readouts, with the distances between them. Modes other than 0 and 1 leave everything as it is.
int32_t CVQManager::ApplyCursorEdits(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    const int32_t mode = s["3DSEnable"];
    if (mode != 0 && mode != 1) return 0;
    const CVQVar info = s[mode == 0 ? "VolumeInfo" : "SurfaceInfo"];
    std::array<double, 3> K;
    if (mode == 0) {
        // The factors divide scene positions: with the ratio kept, extents 10, 10, 5 give 1, 1, 2,
        // so z takes up half the length.
        K = ScaleFactors(s["KeepXYZRatio"], info["Size"][0].Get(0) * info["dX"].Get(0.0),
                         info["Size"][1].Get(0) * info["dY"].Get(0.0),
                         info["Size"][2].Get(0) * info["dZ"].Get(0.0));
    } else {
        const double nx = info["Size"][0].Get(0), ny = info["Size"][1].Get(0);
        const double sx = (info["Limits"]["X"][1].Get(0.0) - info["Limits"]["X"][0].Get(0.0)) / (nx - 1);
        const double sy = (info["Limits"]["Y"][1].Get(0.0) - info["Limits"]["Y"][0].Get(0.0)) / (ny - 1);
        K = ScaleFactors(s["KeepXYZRatio"], nx * sx, ny * sy, 0);
        // Height does not follow the x and y proportions; in this mode the scene z comes from
        // DepthFactor below.
        K[2] = 1;
    }
    std::array<std::array<float, 3>, 2> cursors;
    {
        std::lock_guard lock(m_Lock);
        for (auto& c : m_Wnd.cursors)
            for (int k = 0; k < (mode == 0 ? 3 : 2); ++k) c[k] = std::clamp(c[k], -0.5f, 0.5f);
        cursors = m_Wnd.cursors;
    }
    static const char* axes[3] = {"X", "Y", "Z"};
    double data[2][3];
    std::array<std::array<float, 3>, 2> scene;
    const CVQVar pane = Data(ctx)["Info"]["Pane"];
    for (int i = 0; i < 2; ++i) {
        const CVQVar pos = s[i ? "Cursor1Pos" : "Cursor0Pos"];
        for (int k = 0; k < (mode == 0 ? 3 : 2); ++k) {
            pos[k] = static_cast<double>(cursors[i][k]);
            scene[i][k] = static_cast<float>(cursors[i][k] / K[k]);
            const double lo = info["Limits"][axes[k]][0], hi = info["Limits"][axes[k]][1];
            // Position -0.5 is the low limit and 0.5 the high one: with limits 10 to 30, a
            // position of 0.25 reads 25.
            data[i][k] = lo + (pos[k].Get(0.0) + 0.5) * (hi - lo);
        }
        if (mode == 1) {
            const float h = SurfaceHeightAt(cursors[i][0], cursors[i][1], ctx);
            const double zl = info["ZRange"][0], zh = info["ZRange"][1];
            const double depth = s["DepthFactor"];
            // The middle of the height range lies at z = 0: for a range of 0 to 10 and a depth of
            // 0.5, a height of 10 gives 0.25.
            scene[i][2] = static_cast<float>(depth * ((h - zl) / (zh - zl) - 0.5));
            // A level surface has zh equal to zl, and the division gives no finite number; the
            // cursor then goes to the middle.
            if (!std::isfinite(scene[i][2])) scene[i][2] = 0;
            data[i][2] = h;
        }
    }
    const double dx = data[1][0] - data[0][0], dy = data[1][1] - data[0][1], dz = data[1][2] - data[0][2];
    const double xyz = std::sqrt(dx * dx + dy * dy + dz * dz);
    pane[1] = data[0][2];
    pane[2] = data[1][2];
    pane[3] = xyz;
    const CVQVar out = s["Cursors"];
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) out[i][axes[k]] = data[i][k];
    // Axis distances lose their sign: differences of -3, 4 and 12 give 3, 4 and 12, with XY = 5
    // and XYZ = 13.
    out["Distance"]["X"] = std::fabs(dx);
    out["Distance"]["Y"] = std::fabs(dy);
    out["Distance"]["Z"] = std::fabs(dz);
    out["Distance"]["XY"] = std::sqrt(dx * dx + dy * dy);
    out["Distance"]["XYZ"] = xyz;
    // Locked again only now, after the height probes, so that both cursors reach the scene
    // together.
    std::lock_guard lock(m_Lock);
    m_Scene.cursor0 = scene[0];
    m_Scene.cursor1 = scene[1];
    return 0;
}
