// CVQManager::Oper: every button, menu item and check box of the module's
// own panels runs one of these codes; Swap shows or hides a section.

#include <cstdio>
#include <optional>
#include <string>

#include "declare.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"

namespace {

// Turns the command codes of the player's panels into changes of the stored variable tree, the app
// flags and a few request members, often followed by a root call that lays the widgets out again.
// Oper does the short commands itself and passes templates, dialogs and clipboard copies to
// helpers. Swap and the two AddSection methods share bit 0x10000 of a widget's value, which marks
// a section as hidden. The nodes reached through Cur, Cfg and Par are live: an assignment is
// already the stored change, so a layout request has to come after it.
constexpr int32_t kSpecialPanel = static_cast<int32_t>(0x32C49EBF);

// One root call serves every template action, told apart by mode: Oper uses 0 to load, 1 to save,
// 2 for the default and 3 to ask whether the file exists.
int32_t TemplateCall(int32_t mode, int32_t scope, const char16_t* file, CVQStatus* ctx) {
    return RootCall(VQR_TEMPLATE_FILE, ctx, mode, scope, const_cast<char16_t*>(file));
}

constexpr int32_t kTemplateSlots = 5;  // A.ini to E.ini

// A slot names one of the five files; any other would name another file of
// the template folder, or with a separator or a dot for its letter a file
// outside it.
bool IsTemplateSlot(int32_t slot, CVQStatus* ctx) {
    if (slot >= 0 && slot < kTemplateSlots) return true;
    const std::string text = kestrola::os::formatA(
        "There is no template slot %i: the slots are 0 to %i (A.ini to E.ini).", slot,
        kTemplateSlots - 1);
    PlayerRoot()->ReportError("VQPlayer", 0, text.c_str(), 0, 0, ctx, 0);
    return false;
}

}  // namespace

CVQManager::CVQManager() = default;

// A pending cut file stays where it is: it is the user's data and is only
// deleted when the user says so.
CVQManager::~CVQManager() = default;

void ResetSetupForTests();

// Puts the members listed here back to their start values. Indexes go to -1 because 0 is a real
// item. A new member that carries state between commands needs its line here, or one test
// influences the next.
void CVQManager::ResetForTests() {
    ResetSetupForTests();
    CVQBeter beter;
    m_Beter = beter;
    m_SplashMode = 0;
    m_SplashTime = 0;
    m_DefaultRequest = 0;
    m_CutAreaKey = 0;
    m_CutFile.clear();
    m_CutOrigin.clear();
    m_RightWidth = 0;
    m_ScrollBase = 0;
    m_SetupMode = 0;
    m_PickItem = -1;
    m_PickGroup = -1;
    m_ClearGraph = 0;
    m_ErrorMark = 0;
    m_IndexFly = -1;
    m_ErrorMode = 0;
    m_UpMode = 0;
    m_Admin = CVQAdminAccess();
    m_nAreaWord = -1;
    m_nTabsWord = -1;
    m_nErrorCount = 0;
    m_nFirstFlags = -1;
    m_PopupFrame = PopupFrame();
}

// Writes the letter and the five characters of the tail, its terminating zero included, so the
// buffer needs room for six. Slot 2 gives C.ini. Callers check the slot first.
const char16_t* CVQManager::TemplateFileName(char16_t* buffer, int32_t i) {
    buffer[0] = static_cast<char16_t>(u'A' + i);
    const char16_t tail[] = u".ini";
    for (int32_t k = 0; k < 5; ++k) buffer[1 + k] = tail[k];
    return buffer;
}

// Flips the hidden bit alone and keeps the other bits of the value. The links made by
// AddSectionMenu run this method, and the menu reads the same bit to choose their flags.
int32_t CVQManager::Swap(int32_t moduleID, int32_t id, CVQStatus* ctx) {
    Cur(ctx)["Widgets"][moduleID][id] ^= 0x10000;
    RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0);
    return 0;
}

// p2 means something else for each command: a slot, a step, a window handle or a packed number.
// The result is 0 even when nothing was done; only the question whether a template exists can give
// another.
int32_t CVQManager::Oper(int32_t p1, int32_t p2, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx), cfg = Cfg(ctx), par = Par(ctx);
    const CVQVar widgets = Own(cur, "Widgets"), locals = Own(cur, "Locals");
    char16_t file[8];
    switch (p1) {
        case VQI_PL_OPEN_CLOSE:
            widgets["HideTabs"] ^= 1;
            break;
        case VQI_PL_INI_LOAD:
        case VQI_PL_INI_SAVE:
            if (!IsTemplateSlot(p2, ctx)) break;
            TemplateCall(p1 == VQI_PL_INI_LOAD ? 0 : 1, locals["FrameMode"],
                         TemplateFileName(file, p2), ctx);
            break;
        case VQI_PL_INI_DEF:
            TemplateCall(2, locals["FrameMode"], nullptr, ctx);
            break;
        case VQI_PL_INI_EXISTS:
            if (!IsTemplateSlot(p2, ctx)) return -1;  // as for a file that does not exist
            return TemplateCall(3, locals["FrameMode"], TemplateFileName(file, p2), ctx);
        case VQI_PL_CUT:
            Cut(p2, ctx);
            break;
        case VQI_PL_RESTORE:
            Restore(ctx);
            break;
        case VQI_PL_COPY_ERROR:
            m_ErrorMark = 0;
            CopyErrors(p2, ctx);
            break;
        case VQI_PL_CLEAR_ERROR:
            m_ErrorMark = 0;
            cur["Info"]["Temp"]["Error"].Remove(1);
            cur["Info"]["Temp"]["ErrFull"].Remove(1);
            cur["Info"]["Temp"]["ErrType"] = 0;
            break;
        case VQI_PL_LOAD:
        case VQI_PL_SAVE:
            TemplateDialog(p1, p2, ctx);
            break;
        case VQI_PL_INT:
            CopyIntegrals(p2, ctx);
            break;
        case VQI_PL_OPENA: {
            const CVQVar mouse = cur["Areas"][cur["MouseArea"].Get(-1)];
            // The first of the eight custom tabs that holds no data takes the copy. When all eight
            // hold data, the loop runs out and nothing is opened.
            for (int32_t i = 0; i < 8; ++i) {
                const std::string name = kestrola::os::formatA("CustAr%i", i);
                const CVQVar tab = cur["Areas"][name.c_str()];
                if (tab["Datas"].GetSize() != 0) continue;
                tab.CopyFrom(mouse);
                // Bits 12 to 15 do not pass to the copy: a Style of 0x9010 becomes 0x0010. Among
                // them is 0x8000, which keeps an area out of VQI_PL_COPY_BACK.
                tab["Style"] &= static_cast<int32_t>(0xFFFF0FFF);
                tab["Temp"].Remove(1);
                RootCall(VQR_SET_FOCUS_AREA, ctx, tab.GetID());
                break;
            }
            break;
        }
        case VQI_PL_CLOSEA: {
            const std::string name = kestrola::os::formatA("CustAr%i", p2);
            // Without data the tab counts as free, and the next VQI_PL_OPENA can take it.
            cur["Areas"][name.c_str()]["Datas"].Remove(1);
            break;
        }
        case VQI_PL_CLOSE_SPLASH: {
            const uint32_t flags = AppFlags(ctx);
            // With both bits set the root decides about closing and no splash state changes here;
            // with one or neither, the splash is just put away.
            if ((flags & 0x1) && (flags & 0x10)) {
                RootCall(VQR_CLOSE_OR_LOCK, ctx, 0);
            } else {
                // The second argument of AppFlags names the bits to set, the third those to clear.
                AppFlags(ctx, 0, 0x1);
                m_SplashMode = 0;
                cfg["Setup"][PlayerKey()]["Mode"] &= ~2;
            }
            break;
        }
        case VQI_PL_RESIZE:
            RootCall(VQR_REBUILD_WIDGETS, ctx, 0, p2);
            break;
        case VQI_PL_DEF_COLOR:
        case VQI_PL_DEF_SIZE:
            m_DefaultRequest = p1;
            break;
        case VQI_PL_OPENS: {
            const CVQVar mouse = cur["Areas"][cur["MouseArea"].Get(-1)];
            // Style bit 0x10 selects all data of the area. With three data and ActData 1, the loop
            // covers 0 to 2 with the bit and 1 alone without it.
            const bool all = mouse["Style"].Get(0) & 0x10;
            const int32_t count = mouse["Datas"].GetSize();
            const int32_t from = all ? 0 : mouse["ActData"].Get(0);
            const int32_t to = all ? count : from + 1;
            for (int32_t i = from; i < to; ++i) {
                PlayerRoot()->DataOperation(12, mouse["Datas"][i]["ID"], ctx, nullptr, nullptr,
                                            NameKey("Spectrum"), nullptr, nullptr, nullptr);
            }
            break;
        }
        case VQI_PL_DATA_SHIFT:
            ActiveArea(ctx)["Stamp"]["DataShift"] += p2;
            break;
        case VQI_PL_RIGHT_WIDTH: {
            // The splitter's mouse messages come through "Run", which passes
            // no argument: the drag follows the cursor itself.
            POINT cursor{};
            kestrola::ui::GetCursorPos(&cursor);
            const int32_t x = cursor.x;
            // Message 513 opens the drag and records cursor, width and limit. Later calls measure
            // from that start instead of from the previous call, so skipped mouse moves add no
            // error. An unchanged x causes no layout.
            if (ctx && ctx->m_nMessage == 513) {
                m_nDragStartX = x;
                m_nDragStartWidth = m_RightWidth;
                m_nDragLimit = RootCall(VQR_GUI_INDEX, ctx, 0, 0);
            } else if (x != m_nDragLastX) {
                // Moving left widens the column. From x 800, width 200 and limit 303, x 760 gives
                // a width of 240; x 400 gives dx 400, which is held at 300, and a width of 500.
                int32_t dx = m_nDragStartX - x;
                if (dx > m_nDragLimit - 3) dx = m_nDragLimit - 3;
                locals["RightW"] = m_nDragStartWidth + dx;
                RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0);
            }
            m_nDragLastX = x;
            break;
        }
        case VQI_PL_DATA_SCROLL: {
            if (p2 == 0) break;
            const int32_t v = locals["DataScroll"];
            const CVQVar stored = widgets["DataScroll"];
            // Has to be read before SetPoint overwrites it, as the window moves by the difference
            // of the two offsets. With a scroll base of 500, a value of 380 and an old offset of
            // 100, the new offset is 120 and the window goes up by 20.
            const float before = stored.GetPoint().y;
            const float offset = static_cast<float>(m_ScrollBase - v);
            stored.SetPoint(VQPoint{0.0f, offset});
            locals["DataScrollI"] = m_ScrollBase - v;
            // The column's window goes up by what the offset grew; the
            // widget system's next layout places it from the stored offset
            // too. Windows belong to the GUI thread: a request from another
            // waits for that layout.
            if (!RootCall(VQR_IS_GUI_THREAD, ctx)) break;
            const auto column = static_cast<HWND>(p2);
            if (!kestrola::ui::IsWindow(column)) break;
            RECT box{};
            kestrola::ui::GetWindowRect(column, &box);
            // GetWindowRect answers in screen coordinates, but MoveWindow places a child relative
            // to its parent's client area, hence the conversion when there is a parent.
            POINT at{box.left, box.top};
            if (const HWND parent = kestrola::ui::GetParent(column))
                kestrola::ui::ScreenToClient(parent, &at);
            const int32_t top = VQClampToInt32(static_cast<double>(at.y) - offset + before);
            kestrola::ui::MoveWindow(column, at.x, top, box.right - box.left, box.bottom - box.top,
                                     1);
            break;
        }
        case VQI_PL_REFRESH_SPLASH:
            m_SplashTime = VQTickCount(PlayerRoot(), ctx) + 3000;
            break;
        case VQI_PL_SET_USER: {
            const int32_t s = locals["Temp"]["SuperShow"];
            // SuperShow 0 and 1 both ask for level 0, 2 asks for 1 and 3 for 2. Flag 0x40 below
            // tells 0 from 1.
            RootCall(VQR_USER_LEVEL, ctx, s - 1 > 0 ? s - 1 : 0, 0);
            if (s == 0)
                AppFlags(ctx, 0x40, 0);
            else
                AppFlags(ctx, 0, 0x40);
            break;
        }
        case VQI_PL_SET_LEVEL: {
            // p2 packs a bit pattern and a level as m * 1024 + l, and the stored mask keeps four
            // bits per level. 1025 means pattern 1 at level 1, so bit is 0x10. If it is set, 0x100
            // and 0x1000 are set for levels 2 and 3, otherwise both are cleared. Level l itself is
            // only read.
            const int32_t m = p2 / 1024, l = p2 % 1024;
            const CVQVar mask = cfg["Setup"]["UserGUI"][m_PickGroup][m_PickItem];
            const int32_t bit = m << (4 * l);
            const bool set = (mask.Get(0) & bit) != 0;
            for (int32_t j = l + 1; j <= 3; ++j) {
                if (set)
                    mask |= m << (4 * j);
                else
                    mask &= ~(m << (4 * j));
            }
            break;
        }
        case VQI_PL_START_LEVEL:
            // Shifted by one so that level 0 differs from 0, the value after a reset.
            m_SetupMode = p2 + 1;
            break;
        case VQI_PL_CLEAR_GRAPH:
            m_ClearGraph = 1;
            break;
        case VQI_PL_SPACE_SET:
            RootCall(VQR_REBUILD_WIDGETS, ctx, 2, 0);
            break;
        case VQI_PL_SPACE_CLEAR:
            cur["Info"]["OutLook"]["Spaces"]["Margin"][1].Remove(1);
            RootCall(VQR_REBUILD_WIDGETS, ctx, 2, 0);
            break;
        case VQI_PL_REFRESH:
        case VQI_PL_DEMO:
            RootCall(VQR_REFRESH, ctx, 3);
            break;
        case VQI_PL_SHOW_POPUP:
            if (AppFlags(ctx) & 0x200)
                AppFlags(ctx, 0, 0x200);
            else
                AppFlags(ctx, 0x200, 0);
            break;
        case VQI_PL_COPY_BACK: {
            const CVQVar active = ActiveArea(ctx);
            if (!active["BackPar"].Exists()) break;
            const CVQVar areas = cur["Areas"];
            for (int32_t j = 0; j < areas.GetSize(); ++j) {
                const CVQVar other = areas[j];
                // The active area is not copied onto itself, and areas with Style bit 0x8000 keep
                // their own BackPar.
                if (other.GetID() == active.GetID() || (other["Style"].Get(0) & 0x8000)) continue;
                other["BackPar"].CopyFrom(active["BackPar"]);
            }
            break;
        }
        case VQI_PL_CLEAR_LEVEL:
            cfg["Setup"]["UserGUI"][m_PickGroup].Remove(1);
            RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0);
            break;
        case VQI_PL_CONFIG:
            AppFlags(ctx, 0x1000, 0);
            break;
        case VQI_PL_START_INIT:
            cfg["Common"]["Acq"]["Temp"]["StartUp"] |= 1;
            return Oper(VQI_PL_CLOSE_SPLASH, 0, ctx);
        case VQI_PL_CLOSE_HELP:
            cur["Info"]["Mode"] &= ~1;
            cur["Info"]["Help"]["Mode"] &= ~2;
            break;
        case VQI_PL_FLY: {
            const int32_t t = widgets["MainTab"];
            // The node one key after MainTab belongs to the tab: [0] is the value in use, [1]
            // holds one value per tab and [2] is a mark. For p2 = -2 a nonzero value in use is
            // kept; otherwise the current tab's value replaces it.
            const CVQVar companion = widgets[NameKey("MainTab") + 1];
            if (p2 == -2) {
                if (static_cast<int32_t>(companion[0]) == 0)
                    companion[0] = static_cast<int32_t>(companion[1][t]);
                companion[2] = 1;
                RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0);
            } else {
                companion[0] = static_cast<int32_t>(companion[1][t]);
            }
            break;
        }
        case VQI_PL_EXTEND_ERROR:
            m_ErrorMode = p2;
            break;
        case VQI_PL_UP:
            m_UpMode = p2;
            break;
        default:  // 19, 20, 21, 41 and codes out of range
            break;
    }
    (void)par;
    return 0;
}

// Load or save a frame template from or to a file the user picks. Observers
// see the request before the dialog and its answer after it.
int32_t CVQManager::TemplateDialog(int32_t code, int32_t panelID, CVQStatus* ctx) {
    // The special panel has its own dialog codes and its own folder: the offset 2 goes into both
    // the event number and the key of the stored path.
    const int32_t variant = panelID == kSpecialPanel ? 2 : 0;
    const int32_t dialog =
        (code == VQI_PL_LOAD ? VQEV_DIALOG_TEMPLATE_OPEN : VQEV_DIALOG_TEMPLATE_SAVE) + variant;
    const CVQVar folder =
        Par(ctx)[static_cast<int32_t>(GetHash("Path") + static_cast<uint32_t>(variant))];
    kestrola::ui::FileDialogRequest request;
    request.save = code == VQI_PL_SAVE;
    request.overwritePrompt = true;
    request.filter = u"Template (*.ini)|*.ini||";
    request.defaultExtension = u"ini";
    request.initialFolder = folder.GetWString().c_str();
    request.initialFolder = VQAnnounceFileDialog(PlayerRoot(), ctx, dialog, request.initialFolder);
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    int32_t result = chosen ? IDOK : IDCANCEL;
    std::u16string path = chosen ? *chosen : std::u16string();
    // The event also goes out after a cancel, with an empty path. The result is passed by address
    // and read again afterwards; anything but IDOK stops before the folder is stored or a template
    // is touched.
    RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_CHOSEN, dialog, &result, path.data());
    // A listener may refuse the choice (a folder the user may not use).
    if (!chosen || result != IDOK || path.empty()) return 0;
    const size_t slash = path.find_last_of(u"/\\");
    // Remembers the folder with its trailing separator: D:/sets/A.ini stores D:/sets/. A name
    // without a separator leaves the stored folder alone.
    if (slash != std::u16string::npos) folder = path.substr(0, slash + 1).c_str();
    TemplateCall(code == VQI_PL_LOAD ? 0 : 1, Own(Cur(ctx), "Locals")["FrameMode"], path.c_str(),
                 ctx);
    return 0;
}

std::string IntegralText(const CVQVar& integral, bool withNames) {
    const int32_t mask = integral[0];
    std::string text;
    for (int32_t k = 0; k < 12; ++k) {
        if (!(mask & (1 << k))) continue;
        // Entry 0 is the mask of kinds present. Kinds 0 to 7 lie at entries 1 to 8 and kinds 8 to
        // 11 at 11 to 14, so a mask of 0x101 takes entries 1 and 11.
        const double value = integral[k < 8 ? k + 1 : k + 3];
        text += withNames ? kestrola::os::formatA("%s=\t%g\n", kIntegralKinds[k], value)
                          : kestrola::os::formatA("%g\n", value);
    }
    return text;
}

// One error is entry ErrNumb, or entry 0 if that is unset, without a line end; with all, each
// entry is followed by one, the last included.
std::string ErrorText(const CVQVar& temp, bool all) {
    const CVQVar full = temp["ErrFull"];
    if (!all) return std::string(full[temp["ErrNumb"].Get(0)].GetString().c_str());
    std::string text;
    for (int32_t j = 0; j < full.GetSize(); ++j) {
        text += full[j].GetString().c_str();
        text += '\n';
    }
    return text;
}

namespace {

// The clipboard takes the text as plain text; when it cannot be had (another
// thread, no display) nothing happens.
void ToClipboard(const std::string& text) {
    kestrola::ui::SetClipboardText(kestrola::os::cp1252ToUtf16(text));
}

}  // namespace

int32_t CVQManager::CopyIntegrals(int32_t withNames, CVQStatus* ctx) {
    ToClipboard(IntegralText(Cur(ctx)["Info"]["Integral"], withNames != 0));
    return 0;
}

int32_t CVQManager::CopyErrors(int32_t all, CVQStatus* ctx) {
    ToClipboard(ErrorText(Cur(ctx)["Info"]["Temp"], all != 0));
    return 0;
}

// Adds a collapsible frame with one link per section, each bound to Swap with its module and id.
// Tab flag 0x10000 leaves the whole menu out.
int32_t CVQManager::AddSectionMenu(IVQWidger* widger, const CVQVar& frames, int32_t count, int32_t,
                                   int32_t tabFlags, CVQStatus* ctx) {
    if (tabFlags & 0x10000) return 0;
    CVQDecl d(widger, ctx);
    const int32_t key = NameKey("Sections");
    d.Property(VQWP_CURRENT_FRAME, key);
    const CVQVar node = Own(Cur(ctx), "Widgets")[key];
    // The default has to be in place before the frame flags are taken from the node. A fresh node
    // gives 0x80400, of which the mask lets 0x400 through, so the frame is added with 0x88400.
    node.SetDefault(0x80400);
    const uint32_t passFlags = PassFlags(ctx);
    d.Add(VQW_KIND_FRAME, "Sections", &node, 0x88000 | (node.Get(0) & 0x10010400), 2);
    d.Open();
    d.Add(VQW_KIND_COLLAPSE, nullptr, &node, (passFlags & 1) ? 0x80005 : 0x80004, 0, 0, "Plus");
    d.Close();
    d.Open();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t module = frames["Modules"][i], id = frames["IDs"][i];
        const bool hidden = Cur(ctx)["Widgets"][module][id].Get(0) & 0x10000;
        const CVQWString name = frames["Names"][i].GetWString();
        d.AddWide(VQW_KIND_LINK, name.c_str(), nullptr, hidden ? 0x80000001 : 0x80000101, 0, 0,
                  nullptr, name.c_str());
        d.BindTo(this, ManagerSwap, module, id,
                 "&CVQManager::Swap,GetParam_(ModuleID),GetParam_(ID)");
        d.Size(1, 0);
    }
    d.Close();
    return 0;
}

// The check boxes sit directly on the stored widget value, so a click changes it without Swap, and
// the bound command only has to request the layout. The value 0xFFFEFFFF leaves out just bit
// 0x10000, the one Swap flips.
int32_t CVQManager::AddSectionChecks(IVQWidger* widger, const CVQVar& frames, int32_t count,
                                     CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    for (int32_t i = 0; i < count; ++i) {
        const CVQVar node = Cur(ctx)["Widgets"][static_cast<int32_t>(frames["Modules"][i])]
                                    [static_cast<int32_t>(frames["IDs"][i])];
        const CVQWString name = frames["Names"][i].GetWString();
        d.AddWide(VQW_KIND_CHECK, name.c_str(), &node, 0, static_cast<int32_t>(0xFFFEFFFF));
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_RESIZE),GetParam_()", VQI_PL_RESIZE, 0);
    }
    return 0;
}
