// The notes painter: after the area's data, every note of the area's owner
// (background, border, text, connectors) and the selection marks of the
// current note while the notes tool is active. Connector ends are kept on
// the box outline, and the undo history is fed after each paint.

#include <algorithm>

#include "notes.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"

namespace {

// A selected style, handed back when the scope ends (also by an exception).
struct Box {
    int32_t x1, y1, x2, y2;
};

// Keeps the attach point on the side of the box that faces the tip.
void FaceTip(const Box& b, int32_t tx, int32_t ty, int32_t& ax, int32_t& ay) {
    if (tx <= b.x1 && ty <= b.y1) {
        if (ax != b.x1) ay = b.y1;
    } else if (tx <= b.x1 && ty < b.y2) {
        ax = b.x1;
    } else if (tx < b.x1) {
        if (ax != b.x1) ay = b.y2;
    } else if (tx <= b.x2 && ty <= b.y1) {
        ay = b.y1;
    } else if (tx < b.x2 && ty >= b.y2) {
        ay = b.y2;
    } else if (ty > b.y1 && ty <= b.y2) {
        ax = b.x2;
    } else if (ty <= b.y1) {
        if (ax != b.x2) ay = b.y1;
    } else {
        if (ax != b.x2) ay = b.y2;
    }
}

void DrawNotes(IVQDrawer& drawer, const CVQVar& owner, const CVQVar& notes, int32_t selected);

// The place of the display tab on the main layout's right-hand tab strip,
// whose value counts only the tabs it shows: the acquisition tab is not
// there on an installation without acquisition, nor is a tab the user hid
// ("Info"/"Modules" bit 0x10 << tab; the file tab is never hidden together
// with the next five). -1 while the display tab itself is hidden.
int32_t DisplayTabPlace(uint32_t appFlags, int32_t hidden) {
    if ((hidden & 0x3f0) == 0x3f0) hidden &= ~0x10;
    constexpr int32_t kDisplayTab = 5;
    if (hidden & (0x10 << kDisplayTab)) return -1;
    int32_t place = 0;
    for (int32_t tab = 0; tab < kDisplayTab; ++tab) {
        if (tab == 1 && (appFlags & VQAF_NO_ACQUISITION)) continue;
        if (!(hidden & (0x10 << tab))) ++place;
    }
    return place;
}

void Connectors(IVQDrawer& drawer, const CVQVar& note, const Box& b, bool selected) {
    const int32_t q = NoteConnectors(note);
    for (int32_t k = 0; k < q; ++k) {
        const CVQVar link = note["Links"][k];
        const int32_t yk = ConnectorHeight(b.y1, b.y2, k, q);
        const double rise = static_cast<double>(yk) - b.y1;
        const int32_t tx0 = NoteAt(b.x1, link[0].Get(-30.0)), ty0 = NoteAt(b.y1, link[1].Get(rise));
        const int32_t ax0 = NoteAt(b.x1, link[2].Get(0.0)), ay0 = NoteAt(b.y1, link[3].Get(rise));
        int32_t tx = tx0, ty = ty0, ax = ax0, ay = ay0;
        if (b.x1 < tx && tx < b.x2 && b.y1 < ty && ty < b.y2) {
            tx = b.x1;
            ty = b.y1;
        }
        if (b.x1 < ax && ax < b.x2 && b.y1 < ay && ay < b.y2) {
            ax = b.x1;
            ay = b.y1;
        } else {
            ax = std::clamp(ax, std::min(b.x1, b.x2), std::max(b.x1, b.x2));
        }
        ay = std::clamp(ay, std::min(b.y1, b.y2), std::max(b.y1, b.y2));
        FaceTip(b, tx, ty, ax, ay);
        if (tx != tx0) link[0] = NoteAt(tx, -static_cast<double>(b.x1));
        if (ty != ty0) link[1] = NoteAt(ty, -static_cast<double>(b.y1));
        if (ax != ax0) link[2] = NoteAt(ax, -static_cast<double>(b.x1));
        if (ay != ay0) link[3] = NoteAt(ay, -static_cast<double>(b.y1));
        drawer.DrawBox(tx, ty, ax, ay, 0x10000);
        if (selected) {
            drawer.DrawBox(tx, ty, 0, 0, 0x10005);
            drawer.DrawBox(ax, ay, 0, 0, 0x10005);
        }
    }
}

// What the notes' drawing depends on besides the drawer: the notes and
// style branches (their stamps follow every change below them), the
// current note when its marks show, and which owner's notes they are.
struct NotesLayerKey {
    int32_t area, owner, show, count, selected, notes;
    int32_t styles[8];
};

// Hands the layer back to the shelf when the paint ends.
class LayerLoan {
public:
    LayerLoan(CVQNotesLayers& shelf, uint64_t key) : m_Shelf(shelf), m_nKey(key) {
        layer = shelf.Take(key);
    }
    ~LayerLoan() { m_Shelf.Put(m_nKey, layer); }
    LayerLoan(const LayerLoan&) = delete;
    LayerLoan& operator=(const LayerLoan&) = delete;
    VQDrawnLayer* layer = nullptr;

private:
    CVQNotesLayers& m_Shelf;
    uint64_t m_nKey;
};

int32_t PaintHook(void* object, intptr_t dataPath, intptr_t drawerWord, CVQStatus* ctx) {
    const auto* data = reinterpret_cast<const CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    if (!data || !drawer || !ctx || !ctx->m_pCurrVars) return 0;
    return static_cast<CVQManager*>(object)->PaintNotes(*data, *drawer, ctx);
}

}  // namespace

VQHookProc NotesPaintHook() {
    return PaintHook;
}

CVQNotesLayers::~CVQNotesLayers() {
    for (auto& [key, layer] : m_Layers)
        if (layer) layer->Release(layer);
}

VQDrawnLayer* CVQNotesLayers::Take(uint64_t key) {
    std::lock_guard<std::mutex> hold(m_Lock);
    const auto found = m_Layers.find(key);
    if (found == m_Layers.end()) return nullptr;
    VQDrawnLayer* layer = found->second;
    m_Layers.erase(found);
    return layer;
}

void CVQNotesLayers::Put(uint64_t key, VQDrawnLayer* layer) {
    if (!layer) return;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Layers.size() >= kMostLayers) {
        for (auto& [k, kept] : m_Layers)
            if (kept) kept->Release(kept);
        m_Layers.clear();
    }
    VQDrawnLayer*& slot = m_Layers[key];
    if (slot) slot->Release(slot);  // another thread kept one meanwhile
    slot = layer;
}

int32_t CVQManager::PaintNotes(const CVQVar& data, IVQDrawer& drawer, CVQStatus* ctx) {
    const CVQVar area = drawer.m_Area;
    const CVQVar root = *ctx->m_pCurrVars;
    const int32_t key = area.GetID();
    const int32_t tool = area["ActTool"];
    const int32_t notesTool = static_cast<int32_t>(GetHash("Notes"));
    if (key == m_nLastArea && tool == notesTool && tool != m_nLastTool) {
        // The notes tool has just been chosen: the notes frame opens in the display tab.
        const uint32_t appFlags = static_cast<uint32_t>(m_Module.Root()->RootCall(
            VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
        if (const int32_t tab = DisplayTabPlace(appFlags, root["Info"]["Modules"]); tab >= 0)
            root["Widgets"]["VQPlayer"]["RightTab"] = tab;
        root["Widgets"][m_Module.Key()]["Notes"] &= -1025;
        for (const char* frame : {"Scales", "Axes", "Spectra", "Images", "Color & Text",
                                  "Superposition", "Kestrola options"})
            root["Widgets"]["VQApplicator"][frame] |= 0x400;
    }
    m_nLastArea = key;
    m_nLastTool = tool;
    const int32_t show = area["NotesShow"];
    if (show == 2) return 0;
    const CVQVar owner = show ? data : area;
    const CVQVar notes = owner["Notes"];
    const int32_t n = notes.GetSize();
    if (n == 0) return 0;
    const int32_t c = CurrentNote(owner["NotesIndex"], n);
    owner["NotesIndex"] = c;
    const int32_t selected = (tool != notesTool || (drawer.m_nPaint & 1)) ? -1 : c;
    NotesLayerKey k{key, owner.GetID(), show, n, selected, notes.GetStamp(), {}};
    int32_t* stamp = k.styles;
    for (const char* branch : {"NotesBack", "NotesStyle", "NotesBorder", "NotesBorderStyle",
                               "NotesColor", "NotesFont", "NotesAttach", "NotesAttachStyle"})
        *stamp++ = owner[branch].GetStamp();
    LayerLoan loan(m_Layers, (static_cast<uint64_t>(static_cast<uint32_t>(key)) << 32) |
                                 static_cast<uint32_t>(k.owner));
    if (drawer.BeginLayer(&loan.layer, &k, sizeof k) == VQLAYER_DRAW) {
        DrawNotes(drawer, owner, notes, selected);
        drawer.EndLayer(&loan.layer);
    }
    if (m_nState != kBusy) BackupNotes(owner, 0, ctx);
    return 0;
}

namespace {

// Every note of the owner, and the current one's marks (selected >= 0).
void DrawNotes(IVQDrawer& drawer, const CVQVar& owner, const CVQVar& notes, int32_t selected) {
    const int32_t n = notes.GetSize();
    for (int32_t i = 0; i < n; ++i) {
        const CVQVar note = notes[i];
        const int32_t mode = note["Mode"];
        Box b{note["Point"][0], note["Point"][1], note["Point"][2], note["Point"][3]};
        // A box from a file may span more than the integer range: its size
        // and an attached corner are worked out wide and held to pixels.
        if (mode & VQN_ATTACH_X) {
            const double w = static_cast<double>(b.x2) - b.x1;
            b.x1 = NoteAt(note["OffsetX"], drawer.ValueToPixel(note["x"].Get(0.0), VQ_AXIS_X));
            b.x2 = NoteAt(b.x1, w);
        }
        if (mode & VQN_ATTACH_Y) {
            const double h = static_cast<double>(b.y2) - b.y1;
            b.y1 = NoteAt(note["OffsetY"], drawer.ValueToPixel(note["y"].Get(0.0), VQ_AXIS_Y));
            b.y2 = NoteAt(b.y1, h);
        }
        const int32_t border = note["Border"].Get(kNoteDefaultBorder);
        if (!(mode & VQN_NO_BACK)) {
            CVQDrawScope s(drawer, VQST_BRUSH, owner["NotesBack"][i], owner["NotesStyle"][i],
                           note["Back"].Get(kNoteDefaultBack));
            drawer.DrawBox(b.x1, b.y1, b.x2, b.y2, 0x10008);
        }
        if (!(mode & VQN_NO_BORDER)) {
            CVQDrawScope s(drawer, VQST_PEN, owner["NotesBorder"][i], owner["NotesBorderStyle"],
                           border, note["BorderSize"]);
            drawer.DrawBox(b.x1, b.y1, b.x2, b.y2, 0x10003);
        }
        const int32_t m = (mode & VQN_NO_MARGINS) ? 0 : note["Margins"].Get(10);
        if (!(mode & VQN_NO_TEXT)) {
            CVQDrawScope s(drawer, VQST_FONT, owner["NotesColor"][i], owner["NotesFont"][i],
                           note["TextColor"].Get(kNoteDefaultText), note["Size"].Get(10));
            RECT text{NoteAt(b.x1, m), NoteAt(b.y1, m), NoteAt(b.x2, -static_cast<double>(m)),
                      NoteAt(b.y2, -static_cast<double>(m))};
            const CVQWString words = note["Text"].GetWString();
            drawer.DrawLabel(text.left, text.top, reinterpret_cast<const char*>(words.c_str()),
                             0x200801, nullptr, 0.0, &text);
        }
        if (i == selected) {
            if ((mode & (VQN_ATTACH_X | VQN_ATTACH_Y)) &&
                (static_cast<int32_t>(note["OffsetX"]) || static_cast<int32_t>(note["OffsetY"]))) {
                CVQDrawScope s(drawer, VQST_PEN, owner["NotesAttach"], owner["NotesAttachStyle"],
                               0xEC371E);
                const int32_t ax = (mode & VQN_ATTACH_X)
                                       ? drawer.ValueToPixel(note["x"].Get(0.0), VQ_AXIS_X)
                                       : b.x1;
                const int32_t ay = (mode & VQN_ATTACH_Y)
                                       ? drawer.ValueToPixel(note["y"].Get(0.0), VQ_AXIS_Y)
                                       : b.y1;
                drawer.DrawBox(ax, ay, ax + 6, ay, 0x10000);
                drawer.DrawBox(ax, ay, ax, ay + 6, 0x10000);
            }
            {
                CVQDrawScope s(drawer, VQST_PEN, owner["NotesBorder"][i], owner["NotesBorderStyle"],
                               border);
                drawer.DrawBox(b.x1, b.y1, b.x2, b.y2, 0x50003);
            }
            if (!(mode & VQN_NO_MARGINS)) {
                CVQDrawScope s(drawer, VQST_DOTTED, owner["NotesBorder"][i],
                               owner["NotesBorderStyle"], kNoteDefaultBorder);
                drawer.DrawBox(NoteAt(b.x1, m), NoteAt(b.y1, m), NoteAt(b.x2, -static_cast<double>(m)),
                               NoteAt(b.y2, -static_cast<double>(m)), 0x10003);
            }
        }
        if (mode & VQN_CONNECTORS) {
            CVQDrawScope s(drawer, VQST_PEN, owner["NotesBorder"][i], owner["NotesBorderStyle"],
                           border, note["BorderSize"]);
            Connectors(drawer, note, b, i == selected);
        }
    }
}

}  // namespace
