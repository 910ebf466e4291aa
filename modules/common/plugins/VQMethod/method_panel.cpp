// The "Methods" frame of the information panel (or a tab of its own), the
// tool-bar button and the item menu. Every pass rebuilds them from the tree
// and the application flags; all commands are bound to CVQMethoder::Oper.

#include <cstdio>

#include "method.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQMethoder*>(object)->Oper(p1, p2, ctx);
}

constexpr uint32_t kOff = VQWF_DISABLED;
// With these bits a command runs twice, first on the GUI thread and then on the call thread, which
// the two phases of a replay depend on.
constexpr uint32_t kCallO = 0xC0;

}  // namespace

// The word starts at 0, so an event nobody answers is permitted. Only a negative word refuses: -1
// returns false, while 0x100 returns true and reaches the caller through answer as flag bits.
bool CVQMethoder::Permitted(int32_t event, CVQStatus* ctx, int32_t* answer) {
    int32_t word = 0;
    m_Module.Root()->RootCall(VQR_OPERATION_EVENT, ctx, event, 0, &word, nullptr, nullptr, nullptr);
    if (answer) *answer = word;
    return word >= 0;
}

int32_t CVQMethoder::BuildMethodsFrame(IVQWidger* widgets, CVQStatus* ctx) {
    // Bit 2 of "Mode" chooses the separate tab. BuildMethodsTab makes the opposite test, so a pass
    // shows the panel in one of the two places; both share the "Methods" widget state.
    if (!Permitted(23, ctx) || (Options(ctx) & 2)) return 0;
    const int32_t mk = m_Module.Key();
    CVQPanelWriter p(widgets, ctx, mk, this);
    p.SetCurrentFrame("Methods");
    const CVQVar state = p.WidgetState("Methods");
    const int32_t w = state.SetDefault(0x100400);
    // Only three stored bits pass the mask, the rest is fixed. The default 0x100400 keeps 0x400
    // and gives 0x108400; a stored 0x10000 gives 0x118000. The returned frame is later the
    // argument of Load and Save.
    const int32_t frame =
        p.Add(VQW_KIND_FRAME, "Methods", &state,
              (static_cast<uint32_t>(w) & 0x10010400u) | 0x108000u, 1);
    p.Open();
    // The header by the skin: expander on the right with the header
    // picture, on the left beside it in a row of their own, or alone.
    const int32_t skin = CVQPanelWriter::SkinMode(ctx);
    // Each form binds its expander to the same state node as the frame, so header and frame share
    // one stored value.
    const bool left = (skin & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool noPicture = (skin & VQ_SKIN_NO_HEADER_PICTURE) != 0;
    if (!left) {
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
        if (!noPicture) p.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80005, 0, 0, "Cutb");
    } else if (!noPicture) {
        p.Grid(436, 0x40000005, 100);
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
        p.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Cutb");
        p.Close();
    } else {
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
    }
    // The first group holds the header and the second the body, so this close and open pair
    // separates them.
    p.Close();
    p.Open();
    BuildMethodsPanel(widgets, ctx, frame);
    p.Close();
    return 0;
}

int32_t CVQMethoder::BuildMethodsTab(IVQWidger* widgets, CVQStatus* ctx) {
    if (!Permitted(23, ctx) || !(Options(ctx) & 2)) return 0;
    const int32_t mk = m_Module.Key();
    CVQPanelWriter p(widgets, ctx, mk, this);
    const CVQVar state = p.WidgetState("Methods");
    state.SetDefault(0x100003);
    // The default above applies only where nothing is stored, and the information panel's own
    // default carries 0x400 in this same node. It is cleared here before the flags are read:
    // 0x100403 becomes 0x100003.
    if (static_cast<int32_t>(state) & 0x400) state &= ~0x400;
    p.Identity(360);
    p.Add(VQW_KIND_GRID, "Methods", nullptr, 0x28000, 1);
    p.Open();
    p.SetCurrentFrame("Methods");
    const int32_t h = state;
    const int32_t frame = p.Add(VQW_KIND_FRAME, "Methods", &state,
                                (static_cast<uint32_t>(h) & 0x10400u) | 0x108003u, 1);
    p.Open();
    BuildMethodsPanel(widgets, ctx, frame);
    p.Close();
    p.Close();
    return 0;
}

int32_t CVQMethoder::BuildRunButton(IVQWidger* widgets, CVQStatus* ctx) {
    if (!Permitted(23, ctx) || !(Options(ctx) & 1)) return 0;
    const int32_t n = Methods(ctx).GetSize();
    // With nothing to set and nothing to clear, AppFlags just reads the application flags.
    const bool recording = AppFlags(0, 0, ctx) & kRecording;
    CVQPanelWriter p(widgets, ctx, m_Module.Key(), this);
    // This is the same rule as for "Run" in the panel, and the two must stay in step: 0xC0 when
    // idle with items, 0x1C0 when the method is empty, 0x100 while recording.
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, (n == 0 || recording ? kOff : 0) | (recording ? 0 : kCallO),
          0, 0, "TopRunm", "Run method");
    p.Bind(OperProc, VQI_METHOD_RUN, 0, "&CVQMethoder::Oper,GetParam_(VQI_METHOD_RUN),GetParam_()");
    return 0;
}

void CVQMethoder::BuildMethodsPanel(IVQWidger* widgets, CVQStatus* ctx, int32_t frame) {
    const int32_t mk = m_Module.Key();
    CVQPanelWriter p(widgets, ctx, mk, this);
    const CVQVar method = Methods(ctx);
    const int32_t n = method.GetSize();
    const bool recording = AppFlags(0, 0, ctx) & kRecording;
    int32_t answer = 0;
    // The return value is not used; the answer word itself is merged into the flags of "Save" and
    // "Record", while "Load" stays available.
    Permitted(24, ctx, &answer);
    const uint32_t a = static_cast<uint32_t>(answer);
    // The whole method belongs to the frame's stored values: method files hold it.
    p.Property(VQWP_NEXT_OPTIONS, 2048);
    p.Add(VQW_KIND_EDIT, nullptr, &method, 0x8010005);
    p.NoCommand();
    p.Grid(377, 1u | 0x40000000u, 100);
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
    p.Size(2.5, 0);
    struct Tool {
        const char* image;
        const char* tip;
        uint32_t flags;
        int32_t p1, p2;
        const char* command;
    };
    // p1 is the operation and p2 its argument. Load and Save bind the same command with the frame,
    // whose menu then offers the choice. For SET, 0 starts and 1 stops recording; for CLEAR and
    // RUN, 0 means the whole method.
    const Tool tools[] = {
        {"Open", "Load", 0, VQI_METHOD_LOAD_SAVE, frame,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_LOAD_SAVE),GetParam_((int)hWnd)"},
        {"Save", "Save", a, VQI_METHOD_LOAD_SAVE, frame,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_LOAD_SAVE),GetParam_((int)hWnd)"},
        {"Record", "Record method", a | (recording ? kOff : 0), VQI_METHOD_SET, 0,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_SET),GetParam_(0)"},
        {"Stop", "Stop method recording", recording ? 0 : kOff, VQI_METHOD_SET, 1,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_SET),GetParam_(1)"},
        {"Rem", "Clear method", n == 0 || recording ? kOff : 0, VQI_METHOD_CLEAR, 0,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_CLEAR),GetParam_()"},
        {"Run", "Run method", (recording ? 0 : kCallO) | (n == 0 || recording ? kOff : 0),
         VQI_METHOD_RUN, 0, "&CVQMethoder::Oper,GetParam_(VQI_METHOD_RUN),GetParam_()"},
    };
    for (const Tool& t : tools) {
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, t.flags, 0, 0, t.image, t.tip);
        p.Bind(OperProc, t.p1, t.p2, t.command);
    }
    p.Close();
    const CVQVar scroll = p.WidgetState("MethodScroll");
    p.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 2);
    p.Size(0, 16);
    p.Open();
    // Three columns: number, name and enable box. The loop must add exactly three widgets per item
    // to keep the rows aligned.
    p.Grid(390, 0, 3);
    for (int32_t i = 0; i < n; ++i) {
        const CVQVar item = method[i];
        // Bit 2 of "RunMode" switches an item off. Its number and name are greyed, but its box
        // stays usable so that the item can be switched on again.
        const bool off = (static_cast<int32_t>(item["RunMode"]) & 2) != 0;
        char number[16];
        std::snprintf(number, sizeof number, "%i.", i + 1);
        p.Add(VQW_KIND_LINK, number, nullptr, 0x200000 | (off ? kOff : 0));
        // The label counts from 1, the bound index from 0: "2." selects item 1.
        p.Bind(OperProc, VQI_METHOD_SELECT, i,
               "&CVQMethoder::Oper,GetParam_(VQI_METHOD_SELECT),GetParam_(i)");
        const CVQVar name = item["Name"];
        p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000001 | (off ? kOff : 0), 8);
        p.NoCommand();
        const CVQVar runMode = item["RunMode"];
        // -3 is ~2, an inverted mask: the box is ticked while bit 2 is clear, so "RunMode" 0 shows
        // as enabled and 2 as disabled.
        p.Add(VQW_KIND_CHECK, nullptr, &runMode, 0, -3);
        p.NoCommand();
    }
    p.Close();
    p.Close();
    // Bit 1 of the first item's "RunMode" decides for the whole run whether the items' parameter
    // copies are applied. Without items there is nowhere to keep it, hence the greyed box.
    const CVQVar first = method[0]["RunMode"];
    // One word holds four options: 1 tool-bar button, 2 separate tab, 4 absolute XY, 8 absolute Z.
    // With a stored XT of 30 and an origin of 100, the target is 130, or 30 once bit 4 is set.
    const CVQVar mode = m_Module.Locals(ctx)["Mode"];
    p.Add(VQW_KIND_CHECK, "Use current parameters", &first, n == 0 ? kOff : 0, 1);
    p.NoCommand();
    p.Add(VQW_KIND_CHECK, "Use absolute XY coordinates", &mode, 0, 4);
    p.NoCommand();
    p.Add(VQW_KIND_CHECK, "Use absolute Z coordinates", &mode, 0, 8);
    p.NoCommand();
    p.Property(VQWP_NEXT_OPTION_WORDS, 4);
    p.Add(VQW_KIND_CHECK, "Show Run button in toolbar", &mode, 0, 1);
    p.NoCommand();
    // Both properties apply to the widget added next, so they must stay directly before its Add.
    p.Property(VQWP_NEXT_NAME, static_cast<int32_t>(GetHash("MethodTab")));
    p.Property(VQWP_NEXT_OPTION_WORDS, 4);
    p.Add(VQW_KIND_CHECK, "Show in separate tab", &mode, 0, 2);
    p.NoCommand();
    p.Hooks("MethodGUI");
}

int32_t CVQMethoder::BuildItemMenu(IVQWidger* widgets, CVQStatus* ctx) {
    if (!m_bMenuPosted) return 0;
    // Cleared before building, so one SELECT gives one menu and the next pass adds none.
    m_bMenuPosted = false;
    const CVQVar method = Methods(ctx);
    const int32_t n = method.GetSize();
    const int32_t s = m_Index;
    CVQPanelWriter p(widgets, ctx, m_Module.Key(), this);
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    struct Entry {
        const char* label;
        uint32_t flags;
        int32_t p1, p2;
        const char* command;
    };
    // CLEAR and RUN take the index plus one because 0 means the whole method; the other item
    // commands take the plain index. For item 1, "Delete item" passes 2 and "Apply item
    // parameters" passes 1. Moves pass only a direction and are greyed at the ends; with a single
    // item both are. A stored "XT" is taken as the sign that the item has a position.
    const Entry entries[] = {
        {"Move item up", s == 0 ? kOff : 0, VQI_METHOD_MOVE, -1,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_MOVE),GetParam_(-1)"},
        {"Move item down", s >= n - 1 ? kOff : 0, VQI_METHOD_MOVE, 1,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_MOVE),GetParam_(1)"},
        {"Delete item", 0, VQI_METHOD_CLEAR, s + 1,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_CLEAR),GetParam_(m_Index+1)"},
        {"Run item", kCallO, VQI_METHOD_RUN, s + 1,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_RUN),GetParam_(m_Index+1)"},
        {"Apply item parameters", 0, VQI_METHOD_GET, s,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_GET),GetParam_(m_Index)"},
        {"Update item parameters", 0, VQI_METHOD_PUT, s,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_PUT),GetParam_(m_Index)"},
        {"Move to XYZ position", method[s]["XT"].Exists() ? 0 : kOff, VQI_METHOD_GO_XYZ, s,
         "&CVQMethoder::Oper,GetParam_(VQI_METHOD_GO_XYZ),GetParam_(m_Index)"},
    };
    for (const Entry& e : entries) {
        p.Add(VQW_KIND_MENU_ENTRY, e.label, nullptr, e.flags);
        p.Bind(OperProc, e.p1, e.p2, e.command);
    }
    p.Close();
    return 0;
}
