// The data toolbar of the main window: close, print, undo and redo, rescale,
// cursors, copy and paste with their menus, display mode, help and stop.

#include <string>

#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panel_builder.h"
#include "modules/common/basic/VQApplicator/panels.h"
#include "sdk/vq_codes.h"

namespace {

// Builds the data tool bar as nested widget groups written through one CVQPanel. BuildDataToolBar
// first gathers what greys the buttons (the undo and redo answers, the widget state word, the busy
// bit of the command data) and then hands the same panel to the group helpers in the order the
// buttons appear. Buttons carry a numeric command together with a text form that names
// CVQDataManager::Oper. Open and Close must balance over the whole build, and StopGroup leaves one
// group open for its caller. General passes requests to the root and answers 0 when there is no
// root.
int32_t General(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
                void* p2 = nullptr, void* p3 = nullptr) {
    IVQRoot* root = ApplicatorRoot();
    return root ? root->RootCall(code, ctx, i1, i2, p1, p2, p3, nullptr) : 0;
}

// Without a context or a state word the result is 0, which the callers read as no data and nothing
// running, so the close and stop buttons come out greyed.
int32_t GuiState(const CVQStatus* ctx) {
    // The widget system's state word is renewed on every pass.
    return ctx && ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0;
}

// The first Open goes below the image button and the second into its drop-down, hence the two
// Close calls at the end. The other groups with a menu nest in the same way.
void CloseGroup(CVQPanel& panel, uint32_t noData, uint32_t busy, CVQStatus* ctx) {
    // Closing the active data needs data that is present and not busy; either word alone greys the
    // button.
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, noData | busy | 0x4000, 0, 0, "Cut",
              "Close active data");
    panel.Oper(0, 0, "&CVQDataManager::Oper,GetParam_(0),GetParam_()");
    panel.Open();
    panel.DropDown(busy);
    panel.Open();
    panel.SimpleEntry("Close all data in active window", noData, 64, 0,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_REMOVE_AREA),GetParam_()");
    const int32_t core = General(VQR_STATE_FLAGS, ctx, 0, 0);
    // Closing everything is blocked by bit 0x2 of the core flags even when the window has data,
    // while the entry for the active window looks at noData alone.
    const uint32_t closeAll = (noData || (core & 2)) ? VQWF_DISABLED : 0;
    panel.SimpleEntry("Close all data in Kestrola", closeAll, 65, 0,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_REMOVE_ALL),GetParam_()");
    panel.Close();
    panel.Close();
}

void PrintGroup(CVQPanel& panel, uint32_t printWord, uint32_t reportWord, CVQStatus* ctx) {
    const int32_t print = ModuleParams(ctx)["Print"];
    // Bit 0x2 of the "Print" parameter leaves out the whole group, button and menu; bit 0x1 keeps
    // the button but greys it. The value 3 therefore hides it.
    if (print & 2) return;
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr,
              ((print & 1) ? VQWF_DISABLED : 0) | 0x100000 | printWord | 0x40 | 0x4000, 0, 0,
              "Print", "Print active data (CTRL+P)");
    panel.Oper(77, 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_PRINT),GetParam_()");
    panel.Open();
    panel.DropDown();
    panel.Open();
    // The entry toggles bit 0x4 of the Modules word itself, and reportWord, filled by the
    // VQEV_PRINT_MODE event, sets its flags.
    panel.CheckEntry("Report page", CurrentRoot(ctx)["Info"]["Modules"], 0x4, reportWord);
    panel.PlainEntry("Print...", printWord, 77, 1,
                     "&CVQDataManager::Oper,GetParam_(VQI_DM_PRINT),GetParam_(1)");
    panel.Hooks("PrintMenu");
    panel.Close();
    panel.Close();
}

// printWord comes in by reference because the formats event below may change it. The Copy button
// uses the value from before that event, the text entries the value after it.
void CopyGroup(CVQPanel& panel, uint32_t noData, uint32_t& printWord, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    const CVQVar copyFormat = params["CopyFormat"];
    const CVQVar pasteFormat = params["PasteFormat"];
    const CVQVar textMode = params["CopyTextMode"];
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, noData | printWord | 0x4000, 0, 0, "Copy",
              "Copy (Ctrl+C)");
    panel.Oper(5, 0, "&CVQDataManager::Oper,GetParam_(5),GetParam_()");
    panel.Open();
    panel.DropDown(0x200, "CopyMenu");
    panel.Open();
    panel.Add(VQW_KIND_SMALL_LABEL, "Formats");
    panel.Separator();
    panel.RadioEntry("Data", copyFormat, 0, 0);
    panel.Separator();
    // The group opened after this entry hangs the picture options below it, so nothing may be
    // added between the two.
    panel.RadioEntry("Picture", copyFormat, 1, 0, -1, 0, nullptr, 0x4000 | 0x800 | 0x4800);
    panel.Open();
    BuildCopyOptions(panel, 0, ctx);
    panel.Close();
    panel.Separator();
    // The event takes non-const pointers, so it gets local path objects instead of the const ones
    // used for the entries.
    CVQVar copyPath = copyFormat, pastePath = pasteFormat;
    General(VQR_OPERATION_EVENT, ctx, VQEV_COPY_PASTE_FORMATS, 0, &printWord, &copyPath,
            &pastePath);
    // Read after the event, so that a flag the event puts into printWord reaches the text entries
    // of both the copy and the paste menu.
    const uint32_t textWord = printWord;
    panel.RadioEntry("Text with axis", copyFormat, 2, textWord);
    panel.RadioEntry("Text intensities", copyFormat, 3, textWord);
    // Both checks share the CopyTextMode word: bit 0x1 orders the x axis, bit 0x2 selects the
    // decimal comma, so 3 means both.
    panel.CheckEntry("Order x axis", textMode, 0x1, textWord);
    panel.CheckEntry("Comma decimal separator", textMode, 0x2, textWord);
    panel.Hooks("CopyMenu");
    panel.Close();
    panel.Close();

    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x4000, 0, 0, "Paste", "Paste (Ctrl+V)");
    panel.Oper(6, 0, "&CVQDataManager::Oper,GetParam_(6),GetParam_()");
    panel.Open();
    panel.DropDown();
    panel.Open();
    panel.Add(VQW_KIND_SMALL_LABEL, "Formats");
    panel.Separator();
    // Unlike the copy formats, the paste entries also carry a command, 21 plus the format value:
    // format 2, "Text->Image", goes with command 23.
    panel.RadioEntry("Data", pasteFormat, 0, 0, 21, 0,
                     "&CVQDataManager::Oper,GetParam_(21),GetParam_()");
    panel.RadioEntry("Text->Spectral data", pasteFormat, 1, textWord, 22, 0,
                     "&CVQDataManager::Oper,GetParam_(22),GetParam_()");
    panel.RadioEntry("Text->Image", pasteFormat, 2, textWord, 23, 0,
                     "&CVQDataManager::Oper,GetParam_(23),GetParam_()");
    // The same node and bit as in the copy menu, so a change in one menu shows in the other.
    panel.CheckEntry("Comma decimal separator", textMode, 0x2, textWord);
    panel.Close();
    panel.Close();
}

void HelpGroup(CVQPanel& panel, CVQStatus* ctx) {
    // The copy keeps the characters alive for the Add below; a pointer taken from the temporary
    // string would dangle after this statement.
    const std::string version = ConfigRoot(ctx)["OutLook"]["Version"].GetString().c_str();
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x4000, 0, 0, "Help", version.c_str());
    panel.Oper(102, 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_OPEN_HELP),GetParam_()");
    panel.Open();
    panel.DropDown();
    panel.Open();
    // Bit 0x1 of the Mode word greys the menu entry for context help, not the Help button above
    // it.
    const bool noHelp = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Mode"]) & 1;
    panel.SimpleEntry("Show context help    F1", noHelp ? VQWF_DISABLED : 0, 102, 0,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_OPEN_HELP),GetParam_()");
    struct Link {
        const char* caption;
        int32_t addressee;
        const char* command;
    };
    // With command -1 and no command text this entry serves as the parent of the popup opened
    // below it.
    panel.SimpleEntry("Web links    ", 0x4800, -1, 0, nullptr);
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    // All links share command 99 and are told apart by the addressee number, which must stay in
    // step with the symbol named in the command text. The table order is the menu order.
    static const Link kLinks[] = {
        {"Vantrel", 4,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_VANTREL)"},
        {"Vantrel Scientific", 3,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_SCIENCE)"},
        {"Raman Spectroscopy", 7,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_SPECTRO)"},
        {"Learning centre", 5,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_RAMAN)"},
    };
    for (const Link& link : kLinks)
        panel.SimpleEntry(link.caption, 0, 99, link.addressee, link.command);
    panel.Close();
    panel.Close();
    panel.SimpleEntry("Technical support        ", 0x4800, -1, 0, nullptr);
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    panel.SimpleEntry("Save configuration report", 0xB0, 99, 1,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(1)");
    panel.SimpleEntry(
        "Local contacts", 0, 99, 6,
        "&CVQDataManager::Oper,GetParam_(VQI_DM_SEND_PROBLEM),GetParam_(VQI_SOLV_LOCAL)");
    panel.Close();
    panel.Close();
    panel.Separator();
    panel.Hooks("AboutMenu");
    panel.SimpleEntry("About Kestrola", 0, 83, 0,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_ABOUT),GetParam_()");
    panel.Close();
    panel.Close();
}

// Adds the stop grid next to the tool bar grid, with the confirmation entries below the button.
void StopGroup(CVQPanel& panel, int32_t state, CVQStatus* ctx) {
    CVQDataManager& dm = DataManager();
    panel.Identity(kRowToolBarStop);
    panel.Add(VQW_KIND_GRID, "TopToolBar", nullptr, 0x8000, 1);
    panel.Open();
    const bool running = (state & 0x100) != 0;
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, running ? 0 : VQWF_DISABLED, 0, 0, "Stop",
              "Stop all processes (Ctrl+Q)");
    panel.Oper(30, 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_STOP),GetParam_()");
    // A pending confirmation is dropped as soon as nothing runs; otherwise the question would
    // still be up when the next process starts.
    if (!running) dm.m_bStopConfirm = 0;
    // The tip request is sent on every build, with 0x24 while a confirmation is pending and 0x22
    // when it is not.
    General(VQR_SHOW_TIP, ctx, dm.m_bStopConfirm ? 0x24 : 0x22, 0,
            const_cast<char*>("Confirm stop"));
    panel.Open();
    panel.NextFlags(0x8000);
    // Yes and No share command 98 and differ in the argument: 0 for yes, 1 for no.
    panel.SimpleEntry("Yes", 0x80000, 98, 0,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_CONFIRM_STOP),GetParam_(0)");
    panel.NextFlags(0x8000);
    panel.SimpleEntry("No", 0x80000, 98, 1,
                      "&CVQDataManager::Oper,GetParam_(VQI_DM_CONFIRM_STOP),GetParam_(1)");
    // This ends the group of the two answers. The grid's own group stays open, and
    // BuildDataToolBar closes it after the call.
    panel.Close();
}

}  // namespace

int32_t BuildDataToolBar(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    // A negative answer greys the button further down. Zero leaves it enabled, which is also what
    // General gives without a root.
    const int32_t undo = General(VQR_UNDO, ctx, 2);
    const int32_t redo = General(VQR_UNDO, ctx, 3);
    const int32_t state = GuiState(ctx);
    const CVQVar area = ActiveArea(ctx);
    const CVQVar data = DataNode(ctx, CommandDataID(ctx));
    // Bit 0x1 of the data's Temp Mode word marks it as busy, which blocks closing it.
    const uint32_t busy = (static_cast<int32_t>(data["Temp"]["Mode"]) & 1) ? VQWF_DISABLED : 0;
    // The test is inverted: a set bit 0x2 in the state word means there is data, and a clear one
    // yields the disabled flag that the close and copy groups combine with their own.
    const uint32_t noData = (state & 2) ? 0 : VQWF_DISABLED;

    panel.Identity(kRowToolBarOuter);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.NextFlags(0x10);
    panel.Identity(kRowToolBar);
    panel.Add(VQW_KIND_GRID, "TopToolBar", nullptr, 0x201, 100);
    panel.Open();

    CloseGroup(panel, noData, busy, ctx);
    int32_t printWord = 0, reportWord = 0;
    // Both words start at 0, so the print and copy entries stay enabled unless the event writes a
    // flag into them.
    General(VQR_OPERATION_EVENT, ctx, VQEV_PRINT_OR_COPY, 0, &printWord);
    General(VQR_OPERATION_EVENT, ctx, VQEV_PRINT_MODE, 0, &reportWord);
    panel.Hooks("FileTopBar");
    // An unsigned variable of its own, since CopyGroup takes it by reference. The print group is
    // built before that, so a change made by the formats event does not reach it.
    uint32_t print = static_cast<uint32_t>(printWord);
    PrintGroup(panel, print, static_cast<uint32_t>(reportWord), ctx);

    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, (undo < 0 ? VQWF_DISABLED : 0) | 0x2000000 | 0x800,
              0, 0, "Undo", "Undo (Ctrl+Z)");
    panel.Oper(1, 0, "&CVQDataManager::Oper,GetParam_(1),GetParam_()");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, (redo < 0 ? VQWF_DISABLED : 0) | 0x2000000 | 0x800,
              0, 0, "Redo", "Redo (Ctrl+Y)");
    panel.Oper(2, 0, "&CVQDataManager::Oper,GetParam_(2),GetParam_()");

    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x4000, 0, 0, "Norma", "Rescale");
    panel.Oper(3, 0, "&CVQDataManager::Oper,GetParam_(3),GetParam_()");
    panel.Open();
    panel.DropDown();
    panel.Open();
    const CVQVar axisMode = area["Axis"]["Mode"];
    panel.Add(VQW_KIND_CHECK, "Fix X Scale", &axisMode, 0, 0x2);
    panel.NoCommand();
    // X uses bit 0x2 of the axis mode in every style. Y uses 0x4 for image styles and 0x1 for the
    // others, so the Y choice for an image does not disturb the one for curves in the same word.
    panel.Add(VQW_KIND_CHECK, "Fix Y Scale", &axisMode, 0, IsImageStyle(area["Style"]) ? 0x4 : 0x1);
    panel.NoCommand();
    panel.Close();
    panel.Close();

    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x800, 0, 0, "Cursor", "Initialize cursors");
    panel.Oper(4, 0, "&CVQDataManager::Oper,GetParam_(4),GetParam_()");

    CopyGroup(panel, noData, print, ctx);

    // Bit 0x20 of the area style changes the picture on the button; the menu below it is built
    // either way.
    const bool alternate = static_cast<int32_t>(area["Style"]) & 0x20;
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x4800, 0, 0, alternate ? "ShowA" : "Show", "");
    panel.NoCommand();
    panel.Open();
    BuildDisplayModeMenu(panel, area, ctx);
    panel.Close();

    HelpGroup(panel, ctx);

    panel.Separator(2);
    // The child count before and after the hooks shows whether they added anything. With 14
    // children before and 14 after, no second separator follows; with 16 after, one does.
    const int32_t before = panel.Property(VQWP_GROUP_CHILD_COUNT);
    panel.Hooks("CustomTopBar");
    if (panel.Property(VQWP_GROUP_CHILD_COUNT) != before) panel.Separator(2);
    panel.Hooks("AcqFullTopBar");
    panel.Hooks("ExtraTopBar");
    panel.Close();
    // Read once the tool bar group is closed and before the stop grid is added, then reported to
    // the root as the GUI index.
    const int32_t index = panel.Property(VQWP_READ_SIZE, 1);
    General(VQR_GUI_INDEX, ctx, index, 0);

    StopGroup(panel, state, ctx);
    // Closes the grid that StopGroup left open; the Close after it ends the outer grid.
    panel.Close();
    panel.Close();
    return 0;
}
