// The notes tool: its button among the area's mouse tools, and the mouse
// handler that makes a note by press and drag on empty space, moves a note
// by its inside, sizes it by its corners and sides, and drags the ends of
// its connectors (a tip never enters the box, an attach point slides along
// the outline).

#include <algorithm>

#include "notes.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kSetCursor = 32, kMove = 512, kDown = 513, kUp = 514;
// Indexed by hit code: 0 none, 1 a new note, 2 to 5 corners, 6 to 9 sides, 10 the inside. Opposite
// corners share an entry, as do opposite sides.
constexpr int32_t kCursors[11] = {1, 1, 3, 2, 2, 3, 4, 4, 5, 5, 0};

// Connector codes start at 20, so the clamp gives them the entry of the inside, 0.
int32_t CursorOf(int32_t code) { return kCursors[std::clamp(code, 0, 10)]; }

// The drag in progress.
struct Drag {
    int32_t code = 0;    // hit code D
    int32_t note = -1;   // edited note E
    // Mouse position at the press, then the note's box at that moment with its corners sorted;
    // both stay fixed until the next hit.
    int32_t px = 0, py = 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
};
// Kept between calls: a press fills it, moves work from it, and a release clears code and note
// after the last position is written.
Drag g_Drag;

// The two words carry pointers, to the data node and to the drawer; object is the manager given at
// registration.
int32_t MouseHook(void* object, intptr_t dataPath, intptr_t drawerWord, CVQStatus* ctx) {
    const auto* data = reinterpret_cast<const CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    if (!data || !drawer || !ctx || !ctx->m_pCurrVars) return 0;
    return static_cast<CVQManager*>(object)->OnNotesMouse(*data, *drawer, ctx);
}

int32_t ToolHook(void* object, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    if (!widgets || !ctx || !ctx->m_pCurrVars) return 0;
    return static_cast<CVQManager*>(object)->BuildNotesToolButton(
        reinterpret_cast<IVQWidger*>(widgets), ctx);
}

}  // namespace

VQHookProc NotesMouseHook() { return MouseHook; }
VQHookProc NotesToolHook() { return ToolHook; }

int32_t CVQManager::BuildNotesToolButton(IVQWidger* widgets, CVQStatus* ctx) {
    const CVQVar root = *ctx->m_pCurrVars;
    const CVQVar area = root["Areas"][root["ActArea"].Get(-1)];
    if (static_cast<int32_t>(area["Style"]) & 0x8000) return 0;
    const int32_t notes = static_cast<int32_t>(GetHash("Notes"));
    const CVQVar tool = area["ActTool"];
    // Writes to the area's node, so an area with no tool chosen yet gets the notes tool.
    if (static_cast<int32_t>(tool) == 0) tool = notes;
    CVQPanelWriter p(widgets, ctx, m_Module.Key(), this);
    p.Add(VQW_KIND_IMAGE_BUTTON, nullptr, &tool, 0, -1, notes, "Notes", "Edit window notes");
    p.NoCommand();
    return 0;
}

int32_t CVQManager::OnNotesMouse(const CVQVar& data, IVQDrawer& drawer, CVQStatus* ctx) {
    const CVQVar area = drawer.m_Area;
    const int32_t show = area["NotesShow"];
    if (show == 2) return 0;
    // The same choice as in NotesOwner: 0 takes the area's own notes, otherwise those of the data
    // passed in.
    const CVQVar owner = show ? data : area;
    const CVQVar notes = owner["Notes"];
    const int32_t n = notes.GetSize();
    const uint32_t msg = drawer.m_nMouseMsg;
    const int32_t mx = drawer.m_ptMouse.x, my = drawer.m_ptMouse.y;
    const int32_t entry = g_Drag.code;
    bool test = false;
    if (msg == kDown) {
        m_nState = kBusy;
        // Assumes empty space: index n is one past the last note, so writing there adds one. A hit
        // below replaces both note and code.
        g_Drag.note = n;
        g_Drag.code = 1;
        test = true;
    } else if (msg == kUp) {
        m_nState = kIdle;
    } else if (msg == kSetCursor) {
        // During a drag no shape is tested, so the cursor stays that of the part being dragged.
        test = g_Drag.code == 0;
    }
    int32_t found = 0;
    for (int32_t i = 0; test && i < n && !found; ++i) {
        const CVQVar note = notes[i];
        const int32_t mode = note["Mode"];
        int32_t l = std::min<int32_t>(note["Point"][0], note["Point"][2]);
        int32_t r = std::max<int32_t>(note["Point"][0], note["Point"][2]);
        int32_t t = std::min<int32_t>(note["Point"][1], note["Point"][3]);
        int32_t b = std::max<int32_t>(note["Point"][1], note["Point"][3]);
        // Sizes and attached corners wide, held to pixels (a box from a
        // file may span more than the integer range).
        if (mode & VQN_ATTACH_X) {
            // The anchor value gives the left side and the width is kept. With Point 100 to 160,
            // OffsetX 10 and the value at pixel 300, the box runs from 310 to 370. The right side
            // is worked out first because it needs the old l.
            const int32_t at =
                NoteAt(note["OffsetX"], drawer.ValueToPixel(note["x"].Get(0.0), VQ_AXIS_X));
            r = NoteAt(at, static_cast<double>(r) - l);
            l = at;
        }
        if (mode & VQN_ATTACH_Y) {
            const int32_t at =
                NoteAt(note["OffsetY"], drawer.ValueToPixel(note["y"].Get(0.0), VQ_AXIS_Y));
            b = NoteAt(at, static_cast<double>(b) - t);
            t = at;
        }
        const int32_t q = NoteConnectors(note);
        // Connector ends are tested before the box, so an attach point lying on a side can still
        // be grabbed. Even codes are tips, odd ones attach points; without stored offsets the tip
        // lies 30 pixels left of the box.
        for (int32_t k = 0; k < q && !found; ++k) {
            const CVQVar c = note["Links"][k];
            const int32_t yk = ConnectorHeight(t, b, k, q);
            const double rise = static_cast<double>(yk) - t;
            if (drawer.DrawShape(VQDS_POINT, 0, NoteAt(l, c[0].Get(-30.0)),
                                 NoteAt(t, c[1].Get(rise)), 0, 0))
                found = 20 + 2 * k;
            else if (drawer.DrawShape(VQDS_POINT, 0, NoteAt(l, c[2].Get(0.0)),
                                      NoteAt(t, c[3].Get(rise)), 0, 0))
                found = 21 + 2 * k;
        }
        struct Shape {
            int32_t kind, code;
            int32_t x1, y1, x2, y2;
        };
        // Order decides where shapes overlap: corners come before the sides they end, and the
        // inside is last.
        const Shape shapes[] = {
            {VQDS_POINT, 2, l, t, 0, 0}, {VQDS_POINT, 3, r, t, 0, 0}, {VQDS_POINT, 4, l, b, 0, 0},
            {VQDS_POINT, 5, r, b, 0, 0}, {VQDS_EDGE, 6, l, t, r, t},  {VQDS_EDGE, 7, l, b, r, b},
            {VQDS_EDGE, 8, l, t, l, b},  {VQDS_EDGE, 9, r, t, r, b},  {VQDS_BOX, 10, l, t, r, b},
        };
        for (const Shape& s : shapes) {
            if (found) break;
            if (drawer.DrawShape(s.kind, CursorOf(s.code), s.x1, s.y1, s.x2, s.y2)) found = s.code;
        }
        // Only a press gets here. The sorted box, already moved to its anchor, goes back into
        // Point, so that the drag starts from what was hit and code 2 really means the left top
        // corner.
        if (found && msg != kSetCursor) {
            note["Point"][0] = l;
            note["Point"][1] = t;
            note["Point"][2] = r;
            note["Point"][3] = b;
            g_Drag = Drag{found, i, mx, my, l, t, r, b};
            // Makes the pressed note current, the one Oper copies or removes.
            owner["NotesIndex"] = i;
        }
    }
    drawer.DrawShape(VQDS_ANY, CursorOf(found ? found : (test ? entry : g_Drag.code)), 0, 0, 0, 0);
    if (msg == kSetCursor) return 0;
    if (msg != kMove && msg != kUp && msg != kDown) return 0;
    const CVQVar note = notes[g_Drag.note];
    const Drag& d = g_Drag;
    // Measured from the press, not from the last event, so each move recomputes the box from its
    // starting place and rounding can't add up. Doubles keep the subtraction from overflowing.
    const double dx = static_cast<double>(mx) - d.px, dy = static_cast<double>(my) - d.py;
    const CVQVar point = note["Point"];
    // A new note starts as an empty box under the pointer; later moves pull its second corner.
    if (msg == kDown && d.code == 1) {
        point[0] = mx;
        point[1] = my;
        point[2] = mx;
        point[3] = my;
    } else if (msg != kDown) {
        switch (d.code) {
        case 1: point[2] = mx; point[3] = my; break;
        case 2: point[0] = NoteAt(d.l, dx); point[1] = NoteAt(d.t, dy); break;
        case 3: point[2] = NoteAt(d.r, dx); point[1] = NoteAt(d.t, dy); break;
        case 4: point[0] = NoteAt(d.l, dx); point[3] = NoteAt(d.b, dy); break;
        case 5: point[2] = NoteAt(d.r, dx); point[3] = NoteAt(d.b, dy); break;
        case 6: point[1] = NoteAt(d.t, dy); break;
        case 7: point[3] = NoteAt(d.b, dy); break;
        case 8: point[0] = NoteAt(d.l, dx); break;
        case 9: point[2] = NoteAt(d.r, dx); break;
        case 10:
            point[0] = NoteAt(d.l, dx); point[1] = NoteAt(d.t, dy);
            point[2] = NoteAt(d.r, dx); point[3] = NoteAt(d.b, dy);
            break;
        default:
            if (d.code >= 20) {
                // Codes 24 and 25 both give connector 2; the odd one is its attach point.
                const int32_t k = (d.code - 20) / 2;
                const CVQVar c = note["Links"][k];
                const int32_t yk = ConnectorHeight(d.t, d.b, k, NoteConnectors(note));
                // Offsets from the box's corner, held to the integer range
                // (the box is normalised, so width and height are not negative).
                const auto from = [](int32_t at, int32_t corner) {
                    return NoteAt(at, -static_cast<double>(corner));
                };
                const int32_t rise = from(yk, d.t);
                // All four offsets are read with their defaults and written together, so a
                // connector that had none stored keeps its other end where it was.
                int32_t c0 = c[0].Get(-30), c1 = c[1].Get(rise), c2 = c[2].Get(0),
                        c3 = c[3].Get(rise);
                const int32_t w = from(d.r, d.l), h = from(d.b, d.t);
                if (d.code & 1) {
                    c[0] = c0;
                    c[1] = c1;
                    // x may move only on the top or bottom side, y only on the left or right; a
                    // corner lets the point change sides. With w 100 and h 50, a point at (0, 25)
                    // and the pointer at (40, -5) goes to (0, 0), and the next move takes it to
                    // (40, 0). The y test must see the new c2, or the point would leave the
                    // outline.
                    if ((c2 != 0 && c2 != w) || c3 == 0 || c3 == h) c2 = std::clamp(from(mx, d.l), 0, w);
                    if ((c3 != 0 && c3 != h) || c2 == 0 || c2 == w) c3 = std::clamp(from(my, d.t), 0, h);
                    c[2] = c2;
                    c[3] = c3;
                } else {
                    const int32_t tx = from(mx, d.l), ty = from(my, d.t);
                    // With w 100, tx from 1 to 99 counts as inside. If ty is inside too, nothing
                    // is written and the tip stays at its last place.
                    if (tx < 1 || tx >= w || ty < 1 || ty >= h) {
                        c[0] = tx;
                        c[1] = ty;
                        c[2] = c2;
                        c[3] = c3;
                    }
                }
            }
            break;
        }
    }
    // The reverse of the anchor step in the hit test: the corner less its offset becomes the axis
    // value, so an attached note stays where it was dragged. Code 0 skips this, as a move without
    // a drag has no note to write.
    if (d.code != 0) {
        note["x"] = drawer.PixelToValue(static_cast<int32_t>(point[0]) -
                                            static_cast<int32_t>(note["OffsetX"]), VQ_AXIS_X);
        note["y"] = drawer.PixelToValue(static_cast<int32_t>(point[1]) -
                                            static_cast<int32_t>(note["OffsetY"]), VQ_AXIS_Y);
    }
    if (msg == kUp) {
        // d refers to g_Drag, so the reset must follow its last use.
        g_Drag.code = 0;
        g_Drag.note = -1;
        // Force drops the three second wait between backups; a state is still stored only if the
        // stamp differs from a nonzero "Dirty".
        BackupNotes(owner, 1, ctx);
    }
    return 0;
}
