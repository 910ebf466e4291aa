// The user-level and GUI-colour set-up panel: it follows the widget the user
// points at and edits that widget's level masks, fixed width and note, or
// the colours of it, of the main window or of the pop-ups.

#include <string>

#include "declare.h"
#include "platform/os/wide_format.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace {

constexpr int32_t kMaxParentWalk = 256;
constexpr int32_t kDefaultColour = 0xF5F5F5;
constexpr uint32_t kOutlineColour = 0x6480FF;  // 0x00BBGGRR
constexpr uint32_t kNoteColour = 0xFF370A;

const char* const kLevels[4] = {"Administrator", "Expert", "Operator (full)", "Operator (basic)"};
const char* const kShown[5] = {"Super user", "Administrator", "Expert", "Operator (full)",
                               "Operator (basic)"};
const char* const kColourItems[23] = {
    "Foreground",         "Background",       "Sect. Bar",        "Hover",
    "Button Norm.",       "Button&Sect Text", "Button Press.",    "Labels&Separators",
    "Undelined",          "CheckBox",         "CheckBox Frame",   "Tab button norm",
    "Tab button pressed", "Tab button hover", "Tab button text",  "Tab Full Frame",
    "Tab Top Frame",      "Area Frame",       "Menu item normal", "Menu item hover",
    "Menu item text",     "Combo normal",     "Combo press"};

// What the set-up remembers between passes.
struct SetupState {
    int32_t window = 0;  // the last picked window
    int32_t panel = 0;   // the set-up panel's own window
    int32_t tableStamp = -1;
    int32_t colourStamp = -1;
    int32_t filledFor = 0;     // the window the components were filled for
    int32_t filledTable = -1;  // and the table ("SetupMode") and colour item
    int32_t filledItem = -1;
};
SetupState& State() {
    static SetupState state;
    return state;
}

// True when the window lies inside the panel (its parents walked up).
bool InsidePanel(int32_t window, int32_t panel, CVQStatus* ctx) {
    if (!panel) return false;
    for (int32_t i = 0; i < kMaxParentWalk && window; ++i) {
        if (window == panel) return true;
        int32_t item = -1, group = -1;
        RootCall(VQR_POPUP_TARGET, ctx, 2, 0, &window, &item, &group);
    }
    return false;
}

void Combo(CVQDecl& d, const CVQVar& node, uint32_t flags, int32_t value, const char* const* items,
           int32_t count) {
    d.Add(VQW_KIND_COMBO, nullptr, &node, flags, value);
    d.NoCommand();
    d.Open();
    for (int32_t i = 0; i < count; ++i) d.Add(VQW_KIND_MENU_ENTRY, items[i]);
    d.Close();
}

}  // namespace

void ResetSetupForTests() {
    State() = SetupState();
}

int32_t CVQManager::AddSetup(IVQWidger* widger, CVQStatus* ctx) {
    if (m_SetupMode == 0) return 0;
    SetupState& s = State();
    const CVQVar cur = Cur(ctx), cfg = Cfg(ctx);
    const CVQVar locals = Own(cur, "Locals");

    // 1, 2. The pick: the window at the mouse, the one given, or its parent.
    int32_t window = s.window, item = -1, group = -1;
    RootCall(VQR_POPUP_TARGET, ctx, m_UpMode, 0, &window, &item, &group);
    if (m_UpMode != 0) m_UpMode = 1;
    if (window && !InsidePanel(window, s.panel, ctx)) {
        s.window = window;
        m_PickItem = item;
        m_PickGroup = group;
    }
    // 3, 4. The picked window is outlined on the screen with its note; a new
    // pick moves the outline away from the previous window.
    VQPickOutline outline;
    outline.lineColour = kOutlineColour;
    outline.noteColour = kNoteColour;
    const CVQVar notes = cfg["Setup"]["UserInfo"];
    outline.notes = &notes;
    int32_t picked = s.window;
    RootCall(VQR_POPUP_TARGET, ctx, VQR_PICK_OUTLINE, 0, &picked, nullptr, nullptr, &outline);
    locals["Temp"]["WinID"] = outline.controlId;

    CVQDecl d(widger, ctx);
    s.panel = d.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800003, 1, 255);
    d.Property(VQWP_POSITION, 10, 10);
    d.Open();
    if (m_SetupMode == 1) {
        const CVQVar mask = cfg["Setup"]["UserGUI"][m_PickGroup][m_PickItem];
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 4);
        d.Open();
        d.Add(VQW_KIND_LABEL);
        for (const char* head : {"Hide", "Disable", "Remove"}) d.Add(VQW_KIND_LABEL, head);
        const char* commands[3] = {
            "&CVQManager::Oper,GetParam_(VQI_PL_SET_LEVEL),GetParam_((1024*1)+i)",
            "&CVQManager::Oper,GetParam_(VQI_PL_SET_LEVEL),GetParam_((1024*2)+i)",
            "&CVQManager::Oper,GetParam_(VQI_PL_SET_LEVEL),GetParam_((1024*4)+i)"};
        for (int32_t l = 0; l < 4; ++l) {
            d.Add(VQW_KIND_LABEL, kLevels[l]);
            for (int32_t b = 0; b < 3; ++b) {
                const int32_t m = 1 << b;
                d.Add(VQW_KIND_CHECK, nullptr, &mask, 0, m << (4 * l));
                d.Oper(commands[b], VQI_PL_SET_LEVEL, 1024 * m + l);
            }
        }
        d.Close();
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
        d.Open();
        d.Add(VQW_KIND_LABEL, "Show");
        const CVQVar shown = locals["Temp"]["SuperShow"];
        d.Add(VQW_KIND_COMBO, nullptr, &shown, 0x8000001, -1);
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_SET_USER),GetParam_()", VQI_PL_SET_USER, 0);
        d.Open();
        for (const char* level : kShown) d.Add(VQW_KIND_MENU_ENTRY, level);
        d.Close();
        d.Add(VQW_KIND_LABEL, "Extra option");
        d.Add(VQW_KIND_CHECK, nullptr, &mask, 0, 0x10000000);
        d.NoCommand();
        d.Add(VQW_KIND_BUTTON, "Clear");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_CLEAR_LEVEL),GetParam_()", VQI_PL_CLEAR_LEVEL,
               0);
        d.Add(VQW_KIND_LABEL);
        d.Add(VQW_KIND_LABEL, "Fix Width");
        const CVQVar width =
            cfg["Setup"]["GUIOpt"]["Width"][static_cast<int32_t>(cur["Info"]["Lang"])][m_PickGroup]
               [m_PickItem];
        d.NextFlags(0x40);
        d.Add(VQW_KIND_EDIT, nullptr, &width, 0, 5);
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_RESIZE),GetParam_(1)", VQI_PL_RESIZE, 1);
        d.Add(VQW_KIND_BUTTON, "Resize");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_RESIZE),GetParam_(1)", VQI_PL_RESIZE, 1);
        d.Add(VQW_KIND_LABEL);
        d.Add(VQW_KIND_BUTTON, "Up");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_UP),GetParam_(2)", VQI_PL_UP, 2);
        d.Add(VQW_KIND_BUTTON, "By click");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_UP),GetParam_(0)", VQI_PL_UP, 0);
        d.Add(VQW_KIND_LABEL, "Win ID");
        const CVQVar winID = locals["Temp"]["WinID"];
        d.Add(VQW_KIND_EDIT, nullptr, &winID);
        d.NoCommand();
        d.Add(VQW_KIND_LABEL, "Demo");
        const CVQVar demo = locals["Demo"];
        demo.SetDefault("Light");
        d.Add(VQW_KIND_EDIT, nullptr, &demo, 0, 7);
        d.NoCommand();
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Run");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_DEMO),GetParam_()", VQI_PL_DEMO, 0);
        const CVQString demoText = demo.GetString();
        void* core = nullptr;
        RootCall(VQR_EXCHANGE_TEXT, ctx, 0, 0, &core, const_cast<char*>(demoText.c_str()));
        d.Add(VQW_KIND_LABEL, "Info");
        const CVQVar note = cfg["Setup"]["UserInfo"][static_cast<int32_t>(winID)];
        d.Add(VQW_KIND_EDIT, nullptr, &note, 0, 7);
        d.NoCommand();
        d.Close();
    } else {
        const int32_t skin = cfg["Setup"]["Custom"]["Skin"];
        const int32_t setNo = skin > 1 ? skin - 1 : 0;
        const CVQVar graph = cfg["Setup"]["UserGraph"][setNo];
        const int32_t which = locals["SetupMode"];
        const CVQVar T = which == 1   ? graph["Main"]
                         : which == 2 ? graph["PopUp"]
                                      : graph[m_PickGroup][m_PickItem];
        const int32_t n = locals["SuperMode"].Get(0) & 31;
        const CVQVar colours = locals["Temp"]["Colors"];
        if (m_ClearGraph == 1) {
            T.Remove(1);
            m_ClearGraph = 0;
            s.tableStamp = -1;
        } else if (m_ClearGraph == 2 || m_ClearGraph == 3) {
            // The picked widget and its children are painted in their new
            // colours, on two passes running.
            kestrola::ui::RedrawWindow(
                static_cast<HWND>(s.window), nullptr,
                RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            m_ClearGraph = m_ClearGraph == 2 ? 3 : 0;
        }
        // Another table or colour item is filled afresh too, so an edit never
        // writes the components of the one shown before into it.
        if (T.GetStamp() != s.tableStamp || s.window != s.filledFor || which != s.filledTable ||
            n != s.filledItem) {
            for (int32_t j = 0; j < 2; ++j) {
                const int32_t colour = T[2 * n + 1 + j].Get(kDefaultColour);
                for (int32_t c = 0; c < 3; ++c) colours[3 * j + c] = (colour >> (8 * c)) & 255;
            }
            s.filledFor = s.window;
            s.filledTable = which;
            s.filledItem = n;
            s.tableStamp = T.GetStamp();
            s.colourStamp = colours.GetStamp();
            m_ClearGraph = 2;
        } else if (colours.GetStamp() != s.colourStamp) {
            for (int32_t j = 0; j < 2; ++j) {
                int32_t colour = 0;
                for (int32_t c = 0; c < 3; ++c)
                    colour += (static_cast<int32_t>(colours[3 * j + c]) & 255) << (8 * c);
                T[2 * n + 1 + j] = colour;
            }
            s.tableStamp = T.GetStamp();
            s.colourStamp = colours.GetStamp();
            m_ClearGraph = 2;
        }
        for (int32_t j = 0; j < 2; ++j) {
            const CVQVar colour = T[2 * n + 1 + j];
            d.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, 0, kDefaultColour);
            d.Size(15, 0);
            const char* names[3] = {"R", "G", "B"};
            for (int32_t c = 0; c < 3; ++c) {
                const CVQVar component = colours[3 * j + c];
                d.Add(VQW_KIND_LABEL, names[c]);
                d.Add(VQW_KIND_EDIT, nullptr, &component, 0, 4);
                d.Size(4, 0);
                d.Add(VQW_KIND_SLIDER, nullptr, &component, 0x8000001, 0, ToSliderUnits(255));
            }
        }
        const CVQVar flags = T[0];
        d.Add(VQW_KIND_CHECK, "Vertical", &flags, 0, 1 << n);
        d.Add(VQW_KIND_CHECK, "Bottom", &flags, 0, static_cast<int32_t>(0x80000000u));
        Combo(d, locals["SuperMode"], 0, 0, kColourItems, 23);
        d.Add(VQW_KIND_BUTTON, "Clear");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_CLEAR_GRAPH),GetParam_()", VQI_PL_CLEAR_GRAPH,
               0);
        d.Add(VQW_KIND_LABEL, "Setup");
        const char* const modes[3] = {"Selection", "Default", "Popup"};
        Combo(d, locals["SetupMode"], 0, 3, modes, 3);
        locals["Temp"]["Module"] = m_PickGroup;
        d.Add(VQW_KIND_LABEL, "IDm");
        const CVQVar module = locals["Temp"]["Module"];
        d.Add(VQW_KIND_EDIT, nullptr, &module);
        d.NoCommand();
    }
    d.Close();
    return 0;
}
