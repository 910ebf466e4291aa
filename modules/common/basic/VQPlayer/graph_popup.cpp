// The graph pop-up (colour, line width and units of the element under the
// pointer) and the GUI options at the end of the "RightDisplay" tab.

#include "declare.h"

namespace {

// Declares the popup that edits colour, width and units of a graph element, and the option
// sections for the skin. Both bind their widgets directly to the stored nodes, so most edits need
// no command of their own. The popup gets its nodes from the root, carries out a pending reset on
// them and only then declares the widgets. The option sections read the current skin first, since
// the switches and sizes are stored per skin. The number of closes depends on the pass flags in
// one place, the header of the first section.
struct SkinSwitch {
    const char* text;
    int32_t bit;
    bool refresh;
};
// The order here is the order of the check boxes. Each bit belongs to one switch, and a new entry
// needs a free one. Entries marked true bind the refresh command; two of them, 0x8000 and 0x10000,
// are the bits PassFlags reads.
constexpr SkinSwitch kSkinSwitches[] = {
    {"Show section frame", 0x1, false},
    {"Show image button border", 0x2, false},
    {"Show text button border", 0x4, false},
    {"Big button margin", 0x800000, false},
    {"Small button margin", 0x1000000, false},
    {"Standard check/radio button", 0x8, false},
    {"Standard static", 0x10, false},
    {"Standard tab", 0x20, false},
    {"Standard message box", 0x40, false},
    {"Standard slider", 0x80, false},
    {"Standard right separator", 0x100, false},
    {"Leave right separator space", 0x400, false},
    {"Standard data button", 0x800, false},
    {"Standard menu item", 0x1000, false},
    {"Standard scroll bars", 0x2000, false},
    {"Standard combo", 16384, false},
    {"Standard spinner", 0x100000, false},
    {"Left expander mode", 0x8000, true},
    {"Enable hiding of tab sections", 0x10000, true},
    {"Use text in status bar", 0x20000, true},
    {"Standard acquisition sections", 262144, false},
    {"Standard hardware security", 0x80000, false},
    {"Use map tab", 0x200000, false},
};

// The combo is bound to the index node and filled from the list of names in order, so reordering
// the names changes what a stored index refers to.
void UnitCombo(CVQDecl& d, const CVQVar& info, const char* unit, const char* names) {
    const CVQVar node = info[unit];
    d.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001);
    d.NoCommand();
    d.Open();
    const CVQVar list = info[names];
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const CVQString text = list[i].GetString();
        d.Add(VQW_KIND_MENU_ENTRY, text.c_str());
        d.NoCommand();
    }
    d.Close();
}

// A section header: the current section key, its node initialised once.
CVQVar Section(CVQDecl& d, CVQStatus* ctx, const char* keyName, int32_t initial) {
    const int32_t key = NameKey(keyName);
    // Must come before the caller adds the frame. The same key names the section and its node
    // under "Widgets".
    d.Property(VQWP_CURRENT_FRAME, key);
    const CVQVar node = Own(Cur(ctx), "Widgets")[key];
    node.SetDefault(initial);
    return node;
}

}  // namespace

int32_t CVQManager::BuildGraphPopup(IVQWidger* widger, CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    CVQVar C, S;
    int32_t Cw = 0, Sw = 0;
    // One call fills the two nodes and their two parameter words. The returned bits tell which
    // unit choosers apply.
    const uint32_t W = static_cast<uint32_t>(RootCall(VQR_VIEW_STATE, ctx, 0, 0, &C, &Cw, &S, &Sw));
    // A reset is done here because the nodes of the element are known only after the call above.
    // It precedes all reads, so the widgets show the reset state, and the request is cleared so
    // that it acts once.
    if (m_DefaultRequest == VQI_PL_DEF_COLOR) C.Remove(1);
    if (m_DefaultRequest == VQI_PL_DEF_SIZE) S["Width"].Remove(1);
    m_DefaultRequest = 0;
    const bool mayBeAuto = (static_cast<uint32_t>(Cw) & 0x80000000u) != 0;
    // Automatic colour is the state with this bit clear, so a removed colour, read as 0, counts as
    // automatic.
    const bool automatic = !(C.Get(0) & 0x40000000);

    d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x101000, 2);
    d.Open();
    d.Add(VQW_KIND_LABEL, "Color");
    d.Identity(1695);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    d.Open();
    d.Add(VQW_KIND_COLOUR_LIST, nullptr, &C, 0x200000 | ((mayBeAuto && automatic) ? 0x100 : 0), Cw);
    if (mayBeAuto) {
        // The mask is the complement of 0x40000000, the bit tested for automatic above.
        d.Add(VQW_KIND_CHECK, nullptr, &C, 0, static_cast<int32_t>(0xBFFFFFFF), 0, nullptr,
              "Use auto color");
    }
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Default color");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_DEF_COLOR),GetParam_()", VQI_PL_DEF_COLOR, 0);
    d.Close();

    d.Add(VQW_KIND_LABEL, "Size");
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    d.Open();
    if (!mayBeAuto) d.NextFlags(0x400);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    d.Open();
    const CVQVar width = S["Width"];
    // The field and the spinner share the node and the same parameter word, so they must be
    // changed together. 137363456 is 0x8300000.
    d.Add(VQW_KIND_EDIT, nullptr, &width, mayBeAuto ? 137363456u : 0x8100001u, 4, Sw);
    d.Size(3.5, 0);
    d.Add(VQW_KIND_SPINNER, nullptr, &width, 0x100000, 0, Sw);
    d.Close();
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Default size");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_DEF_SIZE),GetParam_()", VQI_PL_DEF_SIZE, 0);
    d.Close();

    // The two bits are independent, so one label may be followed by one combo or by both.
    if (W & (0x80000 | 0x100000)) {
        const CVQVar info = Cur(ctx)["Info"];
        d.Add(VQW_KIND_LABEL, "Unit");
        if (W & 0x80000) UnitCombo(d, info, "IndexUnit", "NameBUnits");
        if (W & 0x100000) UnitCombo(d, info, "IndexIUnit", "NameBIUnits");
    }
    d.Close();
    return 0;
}

int32_t CVQManager::AddOptions(IVQWidger* widger, CVQStatus* ctx) {
    // The options appear with application flag 0x40 or while a setup mode is on. Otherwise the tab
    // gets nothing from here.
    if (!(AppFlags(ctx) & 0x40) && m_SetupMode == 0) return 0;
    CVQDecl d(widger, ctx);
    const uint32_t P = PassFlags(ctx);
    const CVQVar custom = Cfg(ctx)["Setup"]["Custom"];
    const int32_t skin = custom["Skin"];

    // "Super User"
    d.NextFlags(4);
    const CVQVar superNode = Section(d, ctx, "Super User", 0x400);
    // Only the bits in 0x10010400 pass from the stored word to the frame. The initial 0x400 is
    // among them.
    d.Add(VQW_KIND_FRAME, "Super User", &superNode, 0x8000 | (superNode.Get(0) & 0x10010400), 1);
    d.Open();
    if (!(P & 1)) d.Add(VQW_KIND_COLLAPSE, nullptr, &superNode, 0x80004, 0, 0, "Plus");
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741829, 100);
    d.Open();
    if (P & 1)
        d.Add(VQW_KIND_COLLAPSE, nullptr, &superNode, (P & 2) ? 0x80005 : 0x80000, 0, 0, "Plus");
    if (!(P & 2)) d.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, (P & 1) ? 0 : 0x80005, 0, 0, "Cutb");
    // The header grid is closed exactly once. With left expanders and hiding allowed (P is 1) it
    // closes here and the buttons go straight into the frame; for P of 0, 2 or 3 it stays open
    // around the buttons and closes after them. This test and the one after the buttons must stay
    // exact opposites.
    if ((P & 1) && !(P & 2)) d.Close();
    d.Add(VQW_KIND_BUTTON, "Start Level Set Up");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_START_LEVEL),GetParam_()", VQI_PL_START_LEVEL, 0);
    // Skin 0 gives this button the extra flag, as it does the grid of switches below.
    d.Add(VQW_KIND_BUTTON, "Start GUI Set Up", nullptr, skin == 0 ? 0x100 : 0);
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_START_LEVEL),GetParam_(1)", VQI_PL_START_LEVEL, 1);
    d.Add(VQW_KIND_BUTTON, "Show popup");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_SHOW_POPUP),GetParam_()", VQI_PL_SHOW_POPUP, 0);
    d.Add(VQW_KIND_BUTTON, "Copy colors background");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_COPY_BACK),GetParam_()", VQI_PL_COPY_BACK, 0);
    if (!((P & 1) && !(P & 2))) d.Close();
    d.Close();

    // "Options"
    const CVQVar optionsNode = Section(d, ctx, "SuperOptions", 0x80400);
    d.Add(VQW_KIND_FRAME, "Options", &optionsNode, 0x88000 | (optionsNode.Get(0) & 0x10010400), 1);
    d.Open();
    d.Add(VQW_KIND_COLLAPSE, nullptr, &optionsNode, (P & 1) ? 0x80005 : 0x80004, 0, 0, "Plus");
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 4);
    d.Open();
    d.Add(VQW_KIND_LABEL, "Margin");
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    d.Open();
    const CVQVar margin = Cur(ctx)["Info"]["OutLook"]["Spaces"]["Margin"][1];
    const char* spaceSet = "&CVQManager::Oper,GetParam_(VQI_PL_SPACE_SET),GetParam_()";
    d.Add(VQW_KIND_EDIT, nullptr, &margin, 0x8100001, 4);
    // Both the field and the spinner bind the command, so a margin changed either way is applied.
    d.Oper(spaceSet, VQI_PL_SPACE_SET, 0);
    d.Add(VQW_KIND_SPINNER, nullptr, &margin, 0x100000);
    d.Oper(spaceSet, VQI_PL_SPACE_SET, 0);
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Initialize");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_SPACE_CLEAR),GetParam_()", VQI_PL_SPACE_CLEAR, 0);
    d.Close();
    d.Add(VQW_KIND_GRID, nullptr, nullptr, skin == 0 ? 0x100 : 0, 1);
    d.Open();
    const CVQVar skinMode = custom["SkinMode"][skin];
    for (const SkinSwitch& s : kSkinSwitches) {
        // The mask is the complement of the switch's bit, the form the automatic colour box uses
        // too: 0x1 gives 0xFFFFFFFE.
        d.Add(VQW_KIND_CHECK, s.text, &skinMode, 0, ~s.bit);
        if (s.refresh)
            d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_REFRESH),GetParam_()", VQI_PL_REFRESH, 0);
        else
            d.NoCommand();
    }
    d.Close();
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    d.Open();
    const struct {
        const char* text;
        const char* node;
    } rounds[] = {{"Button round+/-", "SkinRad"},
                  {"Menu item round+/-", "SkinMRad"},
                  {"Area frame width+/-", "SkinAFrame"}};
    for (const auto& r : rounds) {
        d.Add(VQW_KIND_LABEL, r.text);
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        d.Open();
        // The value is stored per skin, so another skin shows and edits its own.
        const CVQVar node = custom[r.node][skin];
        d.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000, 4);
        d.Add(VQW_KIND_SPINNER, nullptr, &node);
        d.Close();
    }
    d.Close();
    d.Close();
    d.Close();
    return 0;
}
