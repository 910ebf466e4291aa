// The "Notes" frame of the display panel: the settings of the current note,
// each bound to its node, and the action row (undo, redo, copy, paste,
// remove) with the "Apply to all" switch, bound to CVQManager::Oper.

#include "notes.h"

#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Serves all five action buttons below. The cast is unchecked, so object has to be the manager
// itself; p1 and p2 go on as Oper's two arguments, for example VQI_NOTES_UNDO_REDO with -1 for
// undo.
int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(p1, p2, ctx);
}

// BuildNotesPanel dereferences m_pCurrVars without a test of its own, so a call lacking widgets,
// context or variables has to end here. The 0 returned then is also what a built panel returns.
int32_t PanelHook(void* object, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    if (!widgets || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    return static_cast<CVQManager*>(object)->BuildNotesPanel(reinterpret_cast<IVQWidger*>(widgets),
                                                             ctx);
}

constexpr uint32_t kOff = VQWF_DISABLED;

// An edit with its spinner in a row of their own (identity), over node.
void EditSpinner(CVQPanelWriter& p, int32_t identity, const CVQVar& node, uint32_t editFlags,
                 uint32_t spinFlags, double width = 0) {
    // Both widgets are bound to the same node, so a typed and a spun value land in one place. The
    // Close at the end matches this Grid and leaves the caller's grid current again; a width of 0
    // skips the Size call.
    p.Property(VQWP_NEXT_OPTION_WORDS, 1024);
    p.Grid(identity, 0x40000001, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &node, editFlags, 4);
    p.NoCommand();
    if (width > 0) p.Size(width);
    p.Add(VQW_KIND_SPINNER, nullptr, &node, spinFlags);
    p.NoCommand();
    p.Close();
}

// The settings of the current note: text, show mode, selector, border,
// text colour and size, background, connectors, margins and attachment.
void BuildNoteSettings(CVQPanelWriter& p, const CVQVar& area, const CVQVar& owner, int32_t n,
                       int32_t c, uint32_t dis) {
    // With no notes there is nothing valid at c, so the writes below (the three defaults and the
    // connector clamp) each wait for n > 0, while dis greys the settings.
    const CVQVar note = owner["Notes"][c];
    const int32_t mode = note["Mode"];
    const auto when = [](bool on) { return on ? kOff : 0u; };
    // For the spinners: their flags leave out bit 0 of dis, while the edits beside them set that
    // bit outright, as in 0x8100001.
    const uint32_t disNoBit0 = dis & ~1u;
    p.Property(VQWP_NEXT_OPTIONS, 196);
    const CVQVar text = note["Text"];
    p.Add(VQW_KIND_EDIT, nullptr, &text, 0x8000000 | dis, 8);
    p.NoCommand();
    p.Size(0, 20);
    p.Grid(122, 0, 3);
    p.Label("Show mode");
    const CVQVar show = area["NotesShow"];
    p.Add(VQW_KIND_COMBO, nullptr, &show, 0x8000000, -1);
    p.NoCommand();
    p.Open();
    for (const char* entry : {"Common", "Data specific", "Hide"}) p.Label(entry);
    p.Close();
    p.Label("");
    p.Label("Active", dis);
    const CVQVar index = owner["NotesIndex"];
    const uint32_t none = when(n == 0) | dis;
    EditSpinner(p, 129, index, none | 0x8000001, none & ~1u);
    p.Label("");
    // The painter draws the connectors with the border's colour and size too, so a note without a
    // border but with connectors still needs these settings. They are greyed only when both are
    // off.
    const uint32_t b = when((mode & VQN_NO_BORDER) && !(mode & VQN_CONNECTORS));
    p.Label("Border", b | dis);
    p.Grid(137, b | dis | 0x40000000, 100);
    const CVQVar border = note["Border"];
    p.Add(VQW_KIND_COLOUR_LIST, nullptr, &border, 0, kNoteDefaultBorder);
    const CVQVar borderSize = note["BorderSize"];
    if (n > 0) borderSize.SetDefault(1);
    EditSpinner(p, 140, borderSize, 0x8100001 | dis, 0x100000 | disNoBit0, 3.5);
    p.Close();
    const CVQVar modeNode = note["Mode"];
    // The checks of this grid all share the one Mode node and differ in their last number. The
    // negative ones are complements of a single bit: -3 is ~2, -5 is ~4, -2 is ~1 and -17 is ~16.
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, -3);
    p.NoCommand();
    const uint32_t t = when(mode & VQN_NO_TEXT);
    p.Label("Text", t | dis);
    p.Grid(145, t | 0x40000000 | dis, 100);
    const CVQVar textColour = note["TextColor"];
    p.Add(VQW_KIND_COLOUR_LIST, nullptr, &textColour, 0, kNoteDefaultText);
    const CVQVar size = note["Size"];
    if (n > 0) size.SetDefault(10);
    EditSpinner(p, 148, size, 0x8100001 | dis, 0x100000 | disNoBit0, 3.5);
    p.Close();
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, -5);
    p.NoCommand();
    const uint32_t back = when(mode & VQN_NO_BACK);
    p.Label("Background", back | dis);
    const CVQVar backColour = note["Back"];
    p.Add(VQW_KIND_COLOUR_LIST, nullptr, &backColour, back | dis, kNoteDefaultBack);
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, -2);
    p.NoCommand();
    const uint32_t pointers = when(!(mode & VQN_CONNECTORS));
    p.Label("Pointers", pointers | dis);
    p.Grid(159, 0x40000001, 100);
    const CVQVar connectors = note["Connectors"];
    EditSpinner(p, 161, connectors, pointers | dis | 0x8000001, pointers | disNoBit0, 1);
    if (n > 0) {
        // The stored count is brought into 0 to kMostConnectors at each build, so -2 becomes 0. A
        // count already in range is not written, so showing the panel does not touch it.
        const int32_t q = connectors;
        if (q < 0) connectors = 0;
        if (q > kMostConnectors) connectors = kMostConnectors;
    }
    p.Close();
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, 8);
    p.NoCommand();
    p.Label("Text margins (px)", when(mode & VQN_NO_MARGINS) | dis);
    const CVQVar margins = note["Margins"];
    if (n > 0) margins.SetDefault(10);
    EditSpinner(p, 172, margins, back | dis | 0x8100001, back | 0x100000 | disNoBit0, 3.5);
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, -17);
    p.NoCommand();
    // The painter reads an offset for placing the box only when that axis is attached, so each
    // offset is greyed on its own while its attach bit is clear.
    const uint32_t ax = when(!(mode & VQN_ATTACH_X)), ay = when(!(mode & VQN_ATTACH_Y));
    p.Label("X attach offset(px)", ax | dis);
    const CVQVar offsetX = note["OffsetX"], offsetY = note["OffsetY"];
    EditSpinner(p, 176, offsetX, ax | dis | 0x8000001, ax | disNoBit0);
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, 32);
    p.NoCommand();
    p.Label("Y attach offset(px)", ay | dis);
    EditSpinner(p, 180, offsetY, ay | dis | 0x8000001, ay | disNoBit0);
    p.Add(VQW_KIND_CHECK, nullptr, &modeNode, dis, 64);
    p.NoCommand();
    // Matches Grid(122); the inner grids have closed themselves, so the caller is back in its own
    // section.
    p.Close();
}

}  // namespace

VQHookProc NotesPanelHook() { return PanelHook; }

// The owner and its current note are resolved first, because the settings, the button states and
// the undo history all hang on them. The settings grid and the action row then go into one
// section.
int32_t CVQManager::BuildNotesPanel(IVQWidger* widgets, CVQStatus* ctx) {
    const int32_t mk = m_Module.Key();
    CVQPanelWriter p(widgets, ctx, mk, this);
    const CVQVar root = *ctx->m_pCurrVars;
    const CVQVar area = root["Areas"][root["ActArea"].Get(-1)];
    const CVQVar owner = NotesOwner(ctx);
    const int32_t n = owner["Notes"].GetSize();
    const int32_t c = CurrentNote(owner["NotesIndex"], n);
    const uint32_t hidden = static_cast<int32_t>(area["Show"]) == 2 ? VQWF_DISABLED : 0;
    // A negative c means there is no current note. The settings and the "Apply to all" switch take
    // dis, the action row's grid only hidden.
    const uint32_t dis = (hidden || c < 0) ? VQWF_DISABLED : 0;
    const CVQVar history = History(owner, ctx);
    // Index is a place among the hc kept states. With hc = 3, place 0 allows only redo, place 1
    // both, and place 2 only undo, since redo needs hi < 2; with hc = 0 both are off.
    const int32_t hi = history["Index"], hc = history["Value"].GetSize();
    const CVQVar locals = m_Module.Locals(ctx);

    // The frame starts closed; its header's tail follows the skin's layout.
    p.SetCurrentFrame("Notes");
    p.Section("Notes", nullptr, 0x100400, 1, true, CVQPanelWriter::SkinMode(ctx), 119);
    BuildNoteSettings(p, area, owner, n, c, dis);
    // Without a note the row stays open: Paste and Undo are what the user
    // then needs, and each button carries its own state.
    p.Grid(184, hidden, 10);
    // what and arg are the values handed to OperProc, and command spells the same call as text.
    // The two forms have to be changed together.
    struct Action {
        const char* image;
        const char* tip;
        bool enabled;
        int32_t what, arg;
        const char* command;
    };
    const Action actions[] = {
        {"Undo", "Undo notes", hc != 0 && hi != 0, VQI_NOTES_UNDO_REDO, -1,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_UNDO_REDO),GetParam_(-1)"},
        {"Redo", "Redo notes", hc != 0 && hi < hc - 1, VQI_NOTES_UNDO_REDO, 1,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_UNDO_REDO),GetParam_(1)"},
        {"Copy", "Copy notes", n != 0, VQI_NOTES_COPY, 0,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_COPY),GetParam_()"},
        {"Paste", "Paste notes",
         locals["NotesCopy"].Exists() != 0 || locals["NotesSingle"].Exists() != 0,
         VQI_NOTES_PASTE, 0, "&CVQManager::Oper,GetParam_(VQI_NOTES_PASTE),GetParam_()"},
        {"Rem", "Remove notes", n != 0, VQI_NOTES_CLEAR, 0,
         "&CVQManager::Oper,GetParam_(VQI_NOTES_CLEAR),GetParam_()"},
    };
    for (const Action& a : actions) {
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, a.enabled ? 0 : VQWF_DISABLED, 0, 0, a.image, a.tip);
        p.Bind(OperProc, a.what, a.arg, a.command);
    }
    p.Label("Apply to all", dis);
    // This Mode belongs to the module's parameters, not to a note, so the switch is not part of
    // any note's own Mode bits.
    const CVQVar mode = m_Module.Params(ctx)["Mode"];
    p.Add(VQW_KIND_CHECK, nullptr, &mode, dis, 256);
    p.NoCommand();
    // Ends the action row; the next Close ends the section.
    p.Close();
    p.Close();
    // The first pass over an owner starts its undo history.
    if (!history["Dirty"].Exists()) history["Dirty"] = owner["Notes"].GetStamp();
    return 0;
}
