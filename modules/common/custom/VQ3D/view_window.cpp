// The 3-D window over the "Open3D" area: it shows the render thread's last
// frame and turns mouse and keyboard input into camera, light and cursor
// changes. Also the "3D" main tab, the area menu entries, the mouse-tool
// menu and the cursor readout.

#include <cmath>
#include <cstring>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "view3d.h"

namespace ui = kestrola::ui;

namespace {

// Carries a loop between the window and the render thread. PlaceWindow makes or resizes the child
// window and waits for a drawing context. ViewProc hands drags and wheel turns to ApplyDrag and
// ApplyWheel, which change the camera or the tool records, raise a redraw level and wake the
// render thread; its new frame comes back as a window message that leads to a repaint. The Build
// methods add widgets around this window, and their commands return to the manager through two
// small adapters.
constexpr const char16_t* kClass = u"VQ3DView";
constexpr double kPi = 3.141592653589793;

int32_t OperProc(void* object, int32_t code, int32_t arg, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, arg, ctx);
}

int32_t TopoTextureProc(void* object, int32_t topo, int32_t area, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->ShowTopoTexture(topo, area, ctx);
}

// Cuts an angle into steps of 45 degrees by truncation: 44.9 gives 0, 45 gives 1 and 359 gives 7.
// ApplyDrag compares the step before and after a move.
int32_t Sector(float a) { return static_cast<int32_t>(a / 45.0f); }

// Touched by the window procedure alone, hence no lock. The last button pressed decides the kind
// of drag, and releasing either button ends it.
struct DragState {
    int32_t down = 0;
    int32_t button = 0;  // 2 left, 1 right
    int32_t lastX = 0, lastY = 0;
} g_Drag;

// Paints from a copy of the last frame, so the render thread may publish meanwhile. BeginPaint and
// EndPaint run even without a frame, since an area left invalid would bring WM_PAINT again and
// again.
void PaintFrame(CVQManager& m, HWND window) {
    PAINTSTRUCT paint;
    const HDC dc = ui::BeginPaint(window, &paint);
    const CVQManager::Frame frame = m.LastFrame();
    RECT client;
    ui::GetClientRect(window, &client);
    if (dc && frame.width > 0 && frame.height > 0) {
        uint32_t* bits = nullptr;
        const HBITMAP bitmap = ui::CreateDIBSection32(frame.width, frame.height, &bits);
        if (bitmap && bits) {
            // The frame starts with its bottom row and the bitmap with its top one: at height 4,
            // bitmap row 0 takes frame row 3.
            for (int32_t y = 0; y < frame.height; ++y)
                std::memcpy(bits + static_cast<size_t>(y) * frame.width,
                            frame.pixels.data() + static_cast<size_t>(frame.height - 1 - y) * frame.width,
                            static_cast<size_t>(frame.width) * 4);
            // Sets the top byte of each pixel to 255, making it opaque: 0x00102030 becomes
            // 0xFF102030.
            for (size_t i = 0; i < static_cast<size_t>(frame.width) * frame.height; ++i) bits[i] |= 0xFF000000u;
            const HDC memory = ui::CreateCompatibleDC(0);
            const HGDIOBJ previous = ui::SelectObject(memory, bitmap);
            // Not scaled, so after a resize the old frame shows at its own size until a fitting
            // one arrives.
            ui::BitBlt(dc, 0, 0, frame.width, frame.height, memory, 0, 0, SRCCOPY);
            ui::SelectObject(memory, previous);
            ui::DeleteDC(memory);
        }
        if (bitmap) ui::DeleteObject(bitmap);
    }
    ui::EndPaint(window, &paint);
    // A window without a frame of its size asks for one; a shown frame is not redrawn again.
    if (frame.width != client.right || frame.height != client.bottom) {
        Trace3D("window %d x %d shows a frame of %d x %d", client.right, client.bottom, frame.width,
                frame.height);
        int32_t expected = 0;
        // Replaces the request word only if it is 0. A pending rebuild or draw stays as it is and
        // will bring a new frame anyway.
        m.m_nRedraw.compare_exchange_strong(expected, VQRL_VIEW);
        m.Wake();
    }
}

}  // namespace

// The drag of one mouse move with a button down (dx = last x - x, dy = last y - y).
void ApplyDrag(CVQManager& m, int32_t button, int32_t dx, int32_t dy) {
    const CVQCamera c = m.GetCamera();
    const double L = c.longitude, B = c.latitude, D = c.distance;
    int32_t tool, light, cursor, lightType;
    {
        std::lock_guard lock(m.m_Lock);
        // A held Shift turns the drag into a rotation whatever tool is chosen; the tool itself is
        // not changed.
        tool = m.m_Wnd.shift == 0 ? 0 : m.m_Wnd.tool;
        light = m.m_Wnd.selectedLight;
        cursor = m.m_Wnd.selectedCursor;
        lightType = m.m_Wnd.lightType;
    }
    const double lambda = L * kPi / 180.0;
    if (button == 1) {
        // Dragging up by 50 pixels gives dy = 50 and shortens the distance by 0.5.
        if (tool == 0) m.SetCamera(c.longitude, c.latitude, D - dy / 100.0, c.shiftX, c.shiftY, c.shiftZ);
        // Moves the shift along axes turned by the longitude, sideways at a third of the speed. At
        // longitude 0, dx = 30 adds 0.01 to shiftX and dy = 30 takes 0.03 from shiftY.
        if (tool == 1)
            m.SetCamera(c.longitude, c.latitude, D,
                        c.shiftX + (dx / 1000.0 / 3) * std::cos(lambda) - (dy / 1000.0) * std::sin(lambda),
                        c.shiftY - (dy / 1000.0) * std::cos(lambda) - (dx / 1000.0 / 3) * std::sin(lambda),
                        c.shiftZ);
        {
            std::lock_guard lock(m.m_Lock);
            // From latitude 180 on the sense is turned round. The value reaches cursors and lights
            // of type 1; for other lights a right drag changes nothing but still asks for a draw.
            const float dz = static_cast<float>(B < 180 ? dy / 1000.0 : -dy / 1000.0);
            if (tool == 2 && lightType == 1) m.m_Wnd.lights[light][2] += dz;
            if (tool == 3) m.m_Wnd.cursors[cursor][2] += dz;
        }
        m.Raise(VQRL_DRAW);
        m.Wake();
        return;
    }
    if (tool == 0 || tool == 1) {
        const double dyd = -dy;
        double nb, nl;
        if (tool == 0) {
            // Past latitude 180 the horizontal drag changes sense. A rotation turns half a degree
            // a pixel, flight a tenth.
            const double sgn = B > 180 ? -1 : 1;
            nb = B - dyd * 0.5;
            nl = L - dx * sgn * 0.5;
        } else {
            nb = B - dyd / 10;
            nl = L - dx / 10.0;
        }
        // Negative angles are raised first because fmod keeps the sign. Longitude 10 with dx = 30
        // at latitude 90 gives -5, stored as 355, and a result of 365 becomes 5.
        if (nb < 0) nb += 360;
        if (nl < 0) nl += 360;
        nb = std::fmod(nb, 360.0);
        nl = std::fmod(nl, 360.0);
        m.SetCamera(static_cast<float>(nl), static_cast<float>(nb), D, c.shiftX, c.shiftY, c.shiftZ);
        int32_t level = VQRL_DRAW;
        // Going from 44 to 46 degrees enters another 45-degree step, so the higher level is
        // raised; from 46 to 48 a plain draw is enough.
        if (Sector(static_cast<float>(nb)) != Sector(static_cast<float>(B)) ||
            Sector(static_cast<float>(nl)) != Sector(static_cast<float>(L)))
            level = VQRL_VIEW;
        m.Raise(level);
        m.Wake();
        return;
    }
    // Held to the end of the function, across Raise and Wake. Nothing below may call GetCamera or
    // SetCamera, which would wait for this same lock.
    std::lock_guard lock(m.m_Lock);
    if ((tool == 2 && lightType == 1) || tool == 3) {
        float* p = tool == 2 ? m.m_Wnd.lights[light].data() : m.m_Wnd.cursors[cursor].data();
        const double Lr = L * kPi / 180, Br = B * kPi / 180;
        double fa, fb;
        // The step per pixel grows with the distance, and the divisor stays between 1500 and 3500,
        // so it can't reach zero. At longitude 0, latitude 90 and distance 5, fa is 5 / 2500 =
        // 0.002 and fb is 5 / 1500 = 0.0033.
        if (L > 315 || L <= 45 || (L > 135 && L <= 225)) {
            fa = D / (2500 - 1000 * std::sin(Lr));
            fb = D / (2500 - 1000 * std::sin(Br));
        } else {
            fa = D / (2500 - 1000 * std::sin(Br));
            fb = D / (2500 - 1000 * std::cos(Lr));
        }
        // Between latitudes 90 and 270 the vertical drag works the other way round. At longitude 0
        // the sines vanish, so dy moves p[1] alone and dx moves p[0] alone: 10 pixels to the right
        // with fa = 0.002 add 0.02 to p[0].
        if (B >= 270 || B < 90) {
            p[1] += static_cast<float>(dy * fb * std::cos(lambda));
            p[0] += static_cast<float>(dy * fa * std::sin(lambda));
        } else {
            p[1] -= static_cast<float>(dy * fb * std::cos(lambda));
            p[0] -= static_cast<float>(dy * fa * std::sin(lambda));
        }
        p[1] += static_cast<float>(dx * fb * std::sin(lambda));
        p[0] -= static_cast<float>(dx * fa * std::cos(lambda));
    } else if (tool == 2) {
        float* p = m.m_Wnd.lights[light].data();
        double sa, sb;
        // The sign for p[0] depends on whether it lies within a quarter turn of 0, and latitude
        // 180 swaps both signs. Below 180 with p[0] = 0, dy = 50 raises it by 0.1.
        if (B < 180) {
            sa = (p[0] > -kPi / 2 && p[0] < kPi / 2) ? -1 : 1;
            sb = 1;
        } else {
            sa = (p[0] < -kPi / 2 || p[0] > kPi / 2) ? -1 : 1;
            sb = -1;
        }
        p[0] -= static_cast<float>(dy * sa / 500);
        p[1] -= static_cast<float>(dx * sb / 500);
    }
    m.Raise(VQRL_DRAW);
    m.Wake();
}

// Serves flight, where it changes the vertical shift, and lights, where it changes the fourth
// value. One usual notch of 120 subtracts 0.024. Other tools return before the redraw request, and
// Shift is not looked at here.
void ApplyWheel(CVQManager& m, int32_t delta) {
    int32_t tool, light;
    {
        std::lock_guard lock(m.m_Lock);
        tool = m.m_Wnd.tool;
        light = m.m_Wnd.selectedLight;
    }
    if (tool == 1) {
        const CVQCamera c = m.GetCamera();
        m.SetCamera(c.longitude, c.latitude, c.distance, c.shiftX, c.shiftY, c.shiftZ - delta / 5000.0);
    } else if (tool == 2) {
        std::lock_guard lock(m.m_Lock);
        m.m_Wnd.lights[light][3] -= static_cast<float>(delta / 5000.0);
    } else {
        return;
    }
    m.Raise(VQRL_DRAW);
    m.Wake();
}

namespace {

// Cases that break go on to the default procedure, those that return 0 end here. The window stores
// no pointer to its manager, so the single instance is fetched for each message.
LRESULT ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CVQManager& m = Manager3D();
    switch (message) {
    case WM_PAINT:
        PaintFrame(m, window);
        return 0;
    case WM_APP + 3:  // a new frame from the render thread
        // Only marks the window, so painting stays on the window's own thread. The 0 leaves the
        // background unerased, which avoids a flicker between frames.
        ui::InvalidateRect(window, nullptr, 0);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        g_Drag.button = message == WM_LBUTTONDOWN ? 2 : 1;
        g_Drag.down = 1;
        g_Drag.lastX = GET_X_LPARAM(lParam);
        g_Drag.lastY = GET_Y_LPARAM(lParam);
        // Keeps moves and the button's release coming when the pointer leaves the window; without
        // it a release outside would leave the drag on.
        ui::SetCapture(window);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        g_Drag.down = 0;
        ui::ReleaseCapture();
        break;
    case WM_MOUSEMOVE:
        // Takes the keyboard focus without a click, so that the Shift messages below reach this
        // window.
        ui::SetFocus(window);
        if (g_Drag.down) {
            const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            // The differences are old less new, so a move to the right gives a negative dx.
            // Storing the position afterwards makes each message count its own step, not the whole
            // way since the button went down.
            ApplyDrag(m, g_Drag.button, g_Drag.lastX - x, g_Drag.lastY - y);
            g_Drag.lastX = x;
            g_Drag.lastY = y;
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (wParam == VK_SHIFT) {
            std::lock_guard lock(m.m_Lock);
            m.m_Wnd.shift = message == WM_KEYDOWN ? 0 : -1;
        }
        return 0;
    case WM_MOUSEWHEEL:
        ApplyWheel(m, static_cast<int16_t>(GET_WHEEL_DELTA_WPARAM(wParam)));
        return 0;
    default:
        break;
    }
    return ui::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Callers must not hold the manager's lock, which is taken below, and must expect to block for up
// to 5 seconds. The state word tells the render thread what is wanted: 1 after a new window, 3
// after a resize, and it answers with 2.
void CVQManager::PlaceWindow(HWND area) {
    RECT rect;
    ui::GetClientRect(area, &rect);
    // The two extra rows are the ones that Display leaves out when it copies a frame.
    rect.bottom += 2;
    const int32_t w = rect.right - rect.left, h = std::max<int32_t>(rect.bottom - rect.top, 1);
    // A child window is destroyed together with its parent, so a stored handle may be dead when
    // the tab is built again.
    if (!m_hWnd || !ui::IsWindow(m_hWnd)) {
        if (!ui::IsWindowClassRegistered(kClass)) ui::RegisterWindowClass(kClass, ViewProc, -1, 0);
        m_hWnd = ui::CreateWindowExW(0, kClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, area,
                                     static_cast<uintptr_t>(-1));
        {
            std::lock_guard lock(m_Lock);
            m_Wnd.tool = 0;
        }
        // The size is stored before the state word, so a render thread that sees the new state
        // finds the size that belongs to it.
        m_nWidth = w;
        m_nHeight = h;
        m_nGLState = 1;
        Wake();
        const bool ready = WaitReady(5000);  // the render thread makes its context; never without limit
        Trace3D("window made, %d x %d, context %s", w, h, ready ? "ready" : "not ready in 5 s");
        return;
    }
    // With an unchanged size nothing happens, so rebuilding the tab keeps the context and its
    // frame.
    if (w != m_nWidth || h != m_nHeight) {
        ui::MoveWindow(m_hWnd, 0, 0, w, h, 1);
        m_nWidth = w;
        m_nHeight = h;
        m_nGLState = 3;
        Wake();
        const bool ready = WaitReady(5000);
        Trace3D("window resized, %d x %d, context %s", w, h, ready ? "ready" : "not ready in 5 s");
    }
}

int32_t CVQManager::BuildMainTab(IVQWidger* widger, CVQStatus* ctx) {
    if (static_cast<int32_t>(Settings(ctx)["Enable3DModule"]) == 0) return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    // The number of children before the tab is added is the index the tab will get: after three
    // tabs it is 3.
    m_nTabIndex = w.Property(VQWP_GROUP_CHILD_COUNT, 0);
    w.Identity(2427);
    m_hTabWnd = static_cast<HWND>(w.Add(VQW_KIND_GRID, "3D", nullptr, 3, 1));
    w.Open();
    const CVQVar area = Data(ctx)["Areas"]["Open3D"];
    // Fills the area's record once, when it has no type yet; the "Module" entry below is written
    // on every build.
    if (!area["Type"].Exists()) {
        area["Type"] = "Open3D";
        area["Style"].SetDefault(2);
        area["ActTool"].SetDefault(static_cast<int32_t>(GetHash("Open3D")));
    }
    w.Add(VQW_KIND_AREA, "Open3D", &area, 3);
    w.Open();
    area["Module"] = m_nKey;
    m_hAreaWnd = static_cast<HWND>(w.Add(VQW_KIND_HOST, nullptr, nullptr, 3));
    if (m_hAreaWnd) PlaceWindow(m_hAreaWnd);
    w.Identity(2442);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 8);
    w.Open();
    // Three closes match the opens of the tab, the area and this empty grid; the host is never
    // opened.
    w.Close();
    w.Close();
    w.Close();
    return 0;
}

// The number of axes of the area's document decides the entries: 3 offers the volume source, 2 the
// surface entries, and another count adds nothing.
int32_t CVQManager::BuildAreaMenu(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    if (static_cast<int32_t>(s["Enable3DModule"]) == 0) return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    const CVQVar cur = Data(ctx);
    const CVQVar A = cur["Areas"][cur["MouseArea"].Get(-1)];
    const int32_t a = A.GetID();
    // Both marks are cleared and worked out anew for each menu, since the same two nodes serve
    // whichever area was clicked.
    s["3DSource"]["Value"] = 0;
    if (static_cast<int32_t>(s["3DSource"]["AreaID"]) == a) s["3DSource"]["Value"] = 1;
    s["3DSSource"]["Value"] = 0;
    // An area that lists no document shows none: its missing entry reads 0,
    // and "Datas" 0 would be the first document by position.
    const int32_t d = A["Datas"][static_cast<int32_t>(A["ActData"])]["ID"].Get(-1);
    const bool shows = A["Datas"].GetSize() > 0 && d != 0 && d != -1;
    const CVQVar D = cur["Datas"][shows ? d : -1];
    if (shows && D.GetID() == static_cast<int32_t>(s["3DSTopoID"])) s["3DSSource"]["Value"] = 1;
    int32_t lengths[VQ_MAX_AXES] = {};
    CVQVar path = D;
    const int32_t n = shows && D.Exists() ? Root3D()->GetMatrixSize(&path, nullptr, lengths, nullptr, nullptr, nullptr) : 0;
    Trace3D("area menu: area %d (window %s), data %d of %d axes", a,
            ui::IsWindowVisible(static_cast<HWND>(A["Temp"]["Hwnd"].Get(0))) ? "shown" : "hidden",
            D.GetID(), n);
    // Builds an entry and then, inside it, the grid that lays out its content. A checkable entry
    // binds the command to the entry and to its inner check box, so a click on either runs it.
    const auto entry = [&](const char* text, const CVQVar* node, int32_t number, VQCommandProc proc,
                           int32_t p1, int32_t p2, const char* command) {
        if (node) {
            w.Property(VQWP_NEXT_OPTION_WORDS, static_cast<double>(1 << 22));
            w.Property(VQWP_NEXT_OPTION_WORDS, static_cast<double>(1 << 23));
            w.Add(VQW_KIND_CHECK_ENTRY, text, node, 0, 1);
        } else {
            w.Add(VQW_KIND_MENU_ENTRY, text);
        }
        w.BindTo(this, proc, p1, p2, command);
        w.Open();
        w.Identity(number);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002, 100);
        w.Open();
        if (node) {
            w.Add(VQW_KIND_CHECK, nullptr, node, 0x200000, 1);
            w.BindTo(this, proc, p1, p2, command);
        } else {
            w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
        }
        w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        w.Close();
        w.Add(VQW_KIND_LABEL, text, nullptr, 0x10000);
        w.Close();
    };
    if (n == 3) {
        const CVQVar mark = s["3DSource"]["Value"];
        entry("Set as 3D volume source", &mark, 1699, OperProc, SELECT_SOURCE, a,
              "&CVQManager::Oper,GetParam_(SELECT_SOURCE),GetParam_(Area.GetID())");
    } else if (n == 2) {
        const CVQVar mark = s["3DSSource"]["Value"];
        entry("Set as 3D surface source", &mark, 1703, OperProc, SET_TOPO_ID, D.GetID(),
              "&CVQManager::Oper,GetParam_(SET_TOPO_ID),GetParam_(Data.GetID())");
        if (static_cast<int32_t>(s["3DSEnable"]) == 1)
            entry("Overlay image on 3D surface", nullptr, 1707, OperProc, SET_TEXTURE_ID, D.GetID(),
                  "&CVQManager::Oper,GetParam_(SET_TEXTURE_ID),GetParam_(Data.GetID())");
        // The status's current document comes first, the active one is the fallback. IDs 0 and -1
        // both count as no document, here and for the topography found next.
        const int32_t v = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : cur["ActData"].Get(-1);
        const int32_t V = cur["Datas"][v].GetID();
        if (V != 0 && V != -1) {
            const int32_t t = cur["Depends"][V]["Topo"][0];
            if (t != 0 && t != -1)
                entry("View video in 3D", nullptr, 1714, OperProc, SHOW_OMNIFOCUS, t,
                      "&CVQManager::Oper,GetParam_(SHOW_OMNIFOCUS),GetParam_(id)");
        }
        int32_t p = D.GetID();
        // Dependent maps are looked up under the parent where there is one, so a derived image
        // finds the maps of the document it came from.
        if (D["Parent"].Exists() && D["Parent"].GetID() != 0) p = D["Parent"];
        int32_t t = 0;
        const int32_t topo = cur["Depends"][p]["Topo"][0];
        if (static_cast<int32_t>(cur["Datas"][topo]["Topo"]) != 0) t = topo;
        // A map counts if its document has a nonzero "Topo", and the last such map wins: with 12
        // as the first topography and 15 and 18 as extra maps, all marked, 18 is shown.
        const CVQVar extra = cur["Depends"][p]["ExtraMaps"];
        for (int32_t i = 0; i < extra.GetSize(); ++i) {
            const int32_t map = extra[i];
            if (static_cast<int32_t>(cur["Datas"][map]["Topo"]) != 0) t = map;
        }
        if (t != 0)
            entry("View spectral map in 3D", nullptr, 1727, TopoTextureProc, t, a,
                  "&CVQManager::ShowTopoTexture,GetParam_(TopoDataID),GetParam_(Area.GetID())");
    }
    return 0;
}

int32_t CVQManager::BuildMouseTools(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    if (static_cast<int32_t>(s["Enable3DModule"]) == 0 || static_cast<int32_t>(s["3DSEnable"]) == -1)
        return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    struct Tool {
        const char* text;
        const char* name;
        int32_t bit, arg;
        const char* command;
    };
    // The bit marks the toggle in the shared "ToolMode" node and is 1 shifted by the argument:
    // argument 4 has bit 16. The arguments are not the window's tool numbers, as 2 and 3 are both
    // lights and 4 and 5 both cursors.
    static const Tool tools[6] = {
        {"3D rotation", "3D", 1, 0, "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(0)"},
        {"Flight mode", "FLIGHT", 2, 1, "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(1)"},
        {"Red cursor", "RED_CURSOR", 16, 4, "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(4)"},
        {"Green cursor", "GREEN_CURSOR", 32, 5, "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(5)"},
        {"Set Light 1 position", "LIGHT1", 4, 2, "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(2)"},
        {"Set Light 2 position", "LIGHT2", 8, 3, "&CVQManager::Oper,GetParam_(CHANGE_TOOL),GetParam_(3)"}};
    const CVQVar mode = s["ToolMode"];
    for (const Tool& t : tools) {
        w.Add(VQW_KIND_TOGGLE, nullptr, &mode, 0, t.bit, 0, t.name, t.text);
        w.BindTo(this, OperProc, CHANGE_TOOL, t.arg, t.command);
    }
    return 0;
}

int32_t CVQManager::BuildReadout(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    if (static_cast<int32_t>(s["Enable3DModule"]) == 0) return 0;
    // A stopped status resets the mode, so the test below fails and the popup is not built again.
    if (ctx->IsStopped()) m_nDialogMode = 0;
    if (m_nDialogMode != 44 || !m_hWnd || !ui::IsWindowVisible(m_hWnd)) return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    RECT rect;
    ui::GetWindowRect(m_hWnd, &rect);
    w.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800001, 1, 220);
    // Window rectangles are in screen coordinates, so the popup hangs at the lower left corner of
    // the 3-D window.
    w.Property(VQWP_POSITION, rect.left, rect.bottom);
    const auto edit = [&](const CVQVar& node) {
        w.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000100);
        w.NoCommand();
    };
    w.Open();
    w.Identity(93);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    w.Open();
    w.Add(VQW_KIND_LABEL, "");
    w.Add(VQW_KIND_SMALL_LABEL, "Red");
    w.Add(VQW_KIND_SMALL_LABEL, "Green");
    const CVQVar cursors = s["Cursors"];
    // The grid has three columns, so each row must add exactly three widgets or the later ones
    // slip sideways; the empty labels here and below fill such places. Cursor 0 is the red one,
    // cursor 1 the green one.
    for (const char* axis : {"X", "Y", "Z"}) {
        w.Add(VQW_KIND_LABEL, axis);
        edit(cursors[0][axis]);
        edit(cursors[1][axis]);
    }
    w.Close();
    w.Identity(114);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    w.Open();
    w.Add(VQW_KIND_LABEL, "");
    w.Add(VQW_KIND_SMALL_LABEL, "Distance");
    w.Add(VQW_KIND_LABEL, "");
    char unit[8];
    // Character 181 is the micro sign in code page 1252; given as a number, it does not depend on
    // the encoding of the source.
    std::snprintf(unit, sizeof unit, "%cm", static_cast<char>(181));
    for (const char* row : {"X", "Y", "Z", "XY", "XYZ"}) {
        w.Add(VQW_KIND_LABEL, row);
        edit(cursors["Distance"][row]);
        w.Add(VQW_KIND_LABEL, unit);
    }
    const CVQCamera c = GetCamera();
    // The edit fields show settings nodes, so the camera is copied into them first and the fields
    // hold its values as of this build.
    s["Longitude"] = static_cast<double>(c.longitude);
    s["Latitude"] = static_cast<double>(c.latitude);
    s["Radius"] = c.distance;
    const char* rows[3][2] = {{"long", "Longitude"}, {"lat", "Latitude"}, {"radius", "Radius"}};
    for (const auto& r : rows) {
        w.Add(VQW_KIND_LABEL, r[0]);
        edit(s[r[1]]);
        w.Add(VQW_KIND_LABEL, "");
    }
    w.Close();
    w.Close();
    return 0;
}
