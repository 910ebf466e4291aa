// The field navigator's panel in the camera place: the field area with the
// navigation map, its buttons, and the frames that make it a docked,
// floating or minimized window; the map and the live video swap places.

#include <cmath>

#include "mover.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Gives the panel's buttons a plain function to call; the object bound with it must be a
// CVQManager, as the cast is unchecked.
int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(p1, p2, ctx);
}

}  // namespace

namespace mover {

// A quarter of the window each way, then one side is shortened to the map's ratio, range being
// width over height. A window of 800 by 600 gives 200 by 150; range 2 makes that 200 by 100, range
// 0.5 makes it 75 by 150.
void NavigatorSize(int32_t width, int32_t height, double range, bool follow, int32_t& w, int32_t& h) {
    w = width / 4;
    h = height / 4;
    // A ratio that is no number (a map whose axes are not) follows nothing.
    if (!follow || range == 0 || std::isnan(range)) return;
    // The ratio is held between 1:4 and 4:1 so a very long map still gets a usable panel: range 8
    // on 200 by 150 gives 200 by 50.
    if (range < 0.25)
        w = static_cast<int32_t>(0.25 * h);
    else if (range > 4)
        h = static_cast<int32_t>(w / 4.0);
    else if (range > 1)
        h = static_cast<int32_t>(w / range);
    else
        w = static_cast<int32_t>(range * h);
}

}  // namespace mover

// Writes the navigator's panel in one of three forms, minimized, floating or docked, and finally
// aligns the field area with the video area. Each Open needs its Close on the same path, including
// the early return for the minimized form.
int32_t CVQManager::BuildFieldPanel(IVQWidger* widger, CVQStatus* ctx) {
    m_Spectrum.BuildPanel(widger, ctx);
    const CVQVar current = CurrentRoot(ctx);
    // Bit 0 of the member m_FieldMode says that map and video have swapped places; it is separate
    // from the stored FieldMode parameter, whose bit 0 switches the navigator on.
    const bool swapped = (m_FieldMode.load() & 1) != 0;
    ParamRoot(ctx)["Locals"]["VQPlayer"]["Temp"]["AreaID"] = swapped ? static_cast<int32_t>(GetHash("Field")) : 0;
    const CVQVar modeNode = Params(ctx)["FieldMode"];
    if (!(static_cast<int32_t>(modeNode) & 1)) {
        m_FieldMode = 0;
        return 0;
    }
    const CVQVar field = current["Areas"]["Field"];
    // Cleared at once, so a map made later in this run is never thrown away by a rebuild.
    if (m_bFirstBuild) {
        m_bFirstBuild = false;
        // A map left in the tree by an earlier run: the data goes, and the
        // area's entry naming it.
        const int32_t old = field["Datas"][0]["ID"].Get(-1);
        if (old != 0 && old != -1) {
            DataNode(ctx, old).Remove(1);
            field["Datas"][old].Remove(1);
        }
    }
    // The area now in the camera place; its window decides whether and how large the navigator is
    // built.
    const CVQVar shown = current["Areas"][swapped ? "Field" : "Video"];
    const auto hwnd = static_cast<HWND>(static_cast<int32_t>(shown["Temp"]["HWND"]));
    // Until this time an invisible window is accepted and its size not measured, so the last known
    // size in m_aWindow is used.
    const bool hold = NowMs() < m_HoldUntil.load();
    // Set ahead of the returns below, because AddMap looks up its source area by this key.
    m_VideoAreaKey = static_cast<int32_t>(GetHash("Video"));
    if (!kestrola::ui::IsWindowVisible(hwnd) && !hold) return 0;
    if (shown["Datas"].GetSize() == 0) return 0;
    int32_t mode = modeNode;
    current["Cursors"]["Field"]["Temp"]["Drag"] = (mode & 0x10) ? 3 : 1;
    // The size is kept in a member so that it outlasts a hold.
    if (!hold && hwnd) {
        RECT r{};
        kestrola::ui::GetWindowRect(hwnd, &r);
        m_aWindow[0] = r.right - r.left;
        m_aWindow[1] = r.bottom - r.top;
    }
    int32_t w = 0, h = 0;
    // Range comes from LayOutZone; mode bit 2 makes the panel follow it.
    mover::NavigatorSize(m_aWindow[0], m_aWindow[1], Locals(ctx)["Range"].Get(0.0), (mode & 2) != 0, w, h);
    field["BackPar"][1]["BackColorDir"].SetDefault(64);
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["WhiteLamp"].Get(-1);
    const int32_t position = config["Common"]["MotorPos"][selector][0];
    // True when bit 0 of the Mode for the lamp's current position is clear; a missing Mode counts
    // as 1 and gives false. It puts the buttons in a row above the map instead of inside the area.
    const bool lamp = !(config["Hardware"]["Motors"]["WhiteLamp"][position]["Mode"].Get(1) & 1);
    const bool minimized = (mode & 0x80) != 0, floating = (mode & 8) != 0;
    constexpr uint32_t b30 = 1u << 30;
    CVQPanelWriter p(widger, ctx, Key(), this);
    // Shared by both button places; it must be called while the grid that takes the buttons is
    // open.
    auto mapButtons = [&] {
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x40, 0, 0, "Add", "Update NavMap");
        p.Bind(OperProc, VQI_MOVER_ADD, 0, "&CVQManager::Oper,GetParam_(VQI_MOVER_ADD),GetParam_()");
        p.NextFlags(0x10000);
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Reset NavMap");
        p.Bind(OperProc, VQI_MOVER_INIT, 0, "&CVQManager::Oper,GetParam_(VQI_MOVER_INIT),GetParam_()");
    };
    // The collapsed bar holds only the expand button and the hooks, but the field area still has
    // to follow the video area before returning.
    if (minimized) {
        p.Identity(496);
        p.Add(VQW_KIND_GRID, "FieldArea", nullptr, b30 | (swapped ? 0x10000 : 0x8005), 100);
        p.Open();
        p.NextFlags(0x10000);
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Low", "Expand window");
        p.Bind(OperProc, VQI_MOVER_CONV, 0, "&CVQManager::Oper,GetParam_(VQI_MOVER_CONV),GetParam_()");
        p.Hooks("FieldBarA");
        p.Hooks("FieldBar");
        p.Close();
        FollowVideoArea(current, mode);
        return 0;
    }
    if (floating) {
        const CVQVar window = current["Widgets"][Key()]["SmField"];
        p.Add(VQW_KIND_FLOATING, "Navigation", &window, 0x800003, 1);
        p.Bind(OperProc, VQI_MOVER_CLOSE, 0, "&CVQManager::Oper,GetParam_(VQI_MOVER_CLOSE),GetParam_()");
        // A size is proposed only while no window state is stored; afterwards the user's own size
        // stands.
        if (!window.Exists()) p.Size(-w, -h);
    } else {
        p.Identity(516);
        p.Add(VQW_KIND_GRID, "FieldArea", nullptr, 0x8005, 1);
        p.Property(VQWP_COLOUR_SCHEME, -13537868, 8929805);
    }
    p.Open();
    if (lamp) {
        // The map's buttons above the map: a "FieldArea" row of their own.
        p.Identity(523);
        p.Add(VQW_KIND_GRID, "FieldArea", nullptr, b30 | (swapped ? 0x10000 : 0x8000), 100);
        p.Open();
        mapButtons();
        p.Hooks("FieldBarA");
        p.Hooks("FieldBar");
        p.Close();
    }
    // A Style not there yet is left to the default below, whose 0xF001 already contains 0x1000.
    if (field["Style"].Exists()) field["Style"] |= 0x1000;
    if (!field["Type"].Exists()) {
        field["Type"] = "Field";
        field["Style"].SetDefault(0xF001);
        field["Cursor"].SetDefault(static_cast<int32_t>(GetHash("Field")));
        current["Cursors"]["Field"]["ActIndex"].SetDefault(1);
        field["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("Field")));
        field["ActTool"].SetDefault(static_cast<int32_t>(GetHash("Field")));
    }
    p.Add(VQW_KIND_AREA, "Field", &field, 3);
    if (swapped) p.Property(VQWP_SELECT_ELEMENT, static_cast<int32_t>(GetHash("Video")), 0);
    // The docked form sizes the area itself, the floating one has sized its window above.
    if (!floating) p.Size(-w, -h);
    p.Open();
    if (!lamp) {
        p.Grid(545, b30 | (swapped ? 0x10000 : 0x4), 100);
        mapButtons();
        p.Close();
        p.Hooks("FieldBar1");
    }
    p.Grid(552, b30 | (swapped ? 0x10000 : 0x5), 100);
    // Without application flag 0x40, bits 2 and 4 are forced on. The local copy is changed too,
    // since FollowVideoArea gets it below.
    if (!(Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x40)) {
        modeNode |= 0x06;
        mode |= 0x06;
    }
    if (!lamp) p.Hooks("FieldBar");
    p.Close();
    p.NextFlags(0x10000);
    // The same corner button swaps the places back while they are swapped and minimizes the panel
    // otherwise, so icon and command must be chosen by the same test.
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 6, 0, 0, swapped ? "Switch" : "High", "Minimize window");
    if (swapped)
        p.Bind(OperProc, VQI_MOVER_CHANGE, 0,
               "&CVQManager::Oper,GetParam_((m_FieldMode&1)?VQI_MOVER_CHANGE:VQI_MOVER_CONV),GetParam_()");
    else
        p.Bind(OperProc, VQI_MOVER_CONV, 0,
               "&CVQManager::Oper,GetParam_((m_FieldMode&1)?VQI_MOVER_CHANGE:VQI_MOVER_CONV),GetParam_()");
    // Closes the field area; the next one closes the window or grid opened before the lamp row.
    p.Close();
    p.Close();
    FollowVideoArea(current, mode);
    return 0;
}

// The field area's style and axis directions follow the video area's.
void CVQManager::FollowVideoArea(const CVQVar& current, int32_t mode) {
    const CVQVar field = current["Areas"]["Field"];
    const CVQVar video = current["Areas"]["Video"];
    // With bit 2 set the style flag is cleared whatever the video area has; otherwise the field
    // takes the video's flag, toggling its own only if the two differ.
    if (mode & 2) {
        field["Style"] &= ~67108864;
    } else if ((static_cast<int32_t>(video["Style"]) ^ static_cast<int32_t>(field["Style"])) & 67108864) {
        field["Style"] ^= 67108864;
    }
    for (int32_t i = 0; i < 3; ++i) {
        const double v = video["Limits"][i][1].Get(0.0) - video["Limits"][i][0].Get(0.0);
        const double f = field["Limits"][i][1].Get(0.0) - field["Limits"][i][0].Get(0.0);
        // A negative product means opposite directions: video limits 10 to 0 and field limits 0 to
        // 5 give -10 * 5 = -50, and the field becomes 5 to 0. An empty span gives 0 and changes
        // nothing.
        if (v * f < 0) {
            // Both ends are read before either is written, or the second would get the value just
            // stored.
            const double lo = field["Limits"][i][0].Get(0.0), hi = field["Limits"][i][1].Get(0.0);
            field["Limits"][i][0] = hi;
            field["Limits"][i][1] = lo;
        }
    }
}
