// The "Main" hook: the whole main window, declared in a fixed order on every
// GUI pass; most content comes from other modules' hooks at fixed places.

#include "declare.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

constexpr uint32_t kNoMargins3 = 1073741827;  // no margins, stretch both ways
constexpr uint32_t kNoMargins1 = 1073741825;  // no margins, stretch across
// 81984 is 0x14040, three separate bits. AddMainMenu masks the flags with it and tests for
// non-zero, so one of the three is enough.
constexpr int32_t kAdminFlags = 81984;        // "Config", "Admin" or super user

// One row per built-in page of the right panel. label1 is shown unless the skin word has bit
// 0x200000, then label2. hook does triple duty: the hook to call, the name of the page's grid and
// the key under which its section frames are recorded.
struct RightTab {
    const char* label1;
    const char* label2;
    const char* hook;
    const char* scroll;
};
// The position in this table has a meaning: row i is hidden by bit 0x10 << i of "Info"/"Modules",
// and AddRightPanel treats rows 1, 5, 6 and 7 specially by number. Moving a row therefore means
// changing the checks in the popup and those tests as well. Rows 4 and 6 have similar names for
// hook and scroll, but they are different keys.
constexpr RightTab kRightTabs[8] = {
    {"File", "Browser", "RightFile", "FileScroll"},
    {"Acq", "Acquisition", "RightAcq", "AcqScroll"},
    {"Info", "Info", "RightInfo", "InfoScroll"},
    {"Treat", "Treatment", "RightTreat", "TreatScroll"},
    {"Map", "Analysis", "RightMapi", "MapScroll"},
    {"View", "Display", "RightDisplay", "DisplayScroll"},
    {"Analysis", "Multivariate", "RightMap", "ChemoScroll"},
    {"Maintenance", "Maintenance", "RightService", "ServiceScroll"},
};

// bit is the bit of "Info"/"Modules" that brings the page in. Rows with acqOnly are left out when
// the application flags carry 0x400.
struct ExtraTab {
    int32_t bit;
    const char* label;
    const char* hook;
    bool acqOnly;
};
constexpr ExtraTab kExtraTabs[4] = {
    {0x1, "Config", "Config", true},
    {0x1000, "CCD Image", "Service", true},
    {0x4, "Report", "Report", false},
    {0x8, "Script", "Script", false},
};

// Area set-up of the fixed areas "Spectrum" and "Video".
void SetUpArea(const CVQVar& cur, const char* name, const char* type, int32_t styleMask,
               int32_t defaultStyle, const char* cursor, int32_t actIndex, const char* tool) {
    const CVQVar area = cur["Areas"][name];
    // This comes before the early return, so an area that was set up on an earlier pass still gets
    // its required style bits. Spectrum passes 0 and is left as it is; Video passes 0xa800000,
    // which its default 0xa800001 already contains.
    if (area["Style"].Exists()) area["Style"] |= styleMask;
    // An existing "Type" marks the area as set up, so the rest runs once and does not touch later
    // changes of cursor or tool.
    if (area["Type"].Exists()) return;
    area["Type"] = type;
    area["Style"].SetDefault(defaultStyle);
    area["Cursor"].SetDefault(NameKey(cursor));
    cur["Cursors"][cursor]["ActIndex"].SetDefault(actIndex);
    area["CursorTool"].SetDefault(NameKey(tool));
    area["ActTool"].SetDefault(NameKey(tool));
}

// The area's window is on screen: the widget system keeps its handle in the
// area while the window is there, also on a tab page that is not shown.
bool WindowVisible(const CVQVar& area) {
    // Zero means that the area has no window; it is tested first, so the visibility query is made
    // for a real handle only.
    const auto window = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
    return window != 0 && kestrola::ui::IsWindowVisible(window);
}

}  // namespace

// What the sections of the main window share during one pass.
struct CVQManager::MainPass {
    // Holds a reference to BuildMain's declaration object, so it must not outlive that call. The
    // last three members are not in BuildMain's initialiser: AddMainMenu fills modules and
    // noScript, AddRightPanel fills noRightStrip, and later sections read them.
    CVQDecl& d;
    IVQWidger* widger;
    CVQStatus* ctx;
    const CVQVar cur, cfg, par, widgets, locals;
    uint32_t flags;
    uint32_t noAcq;
    int32_t F;                // bit 0: no map tab, bit 1: no video tab
    CVQVar modules{};         // "Info"/"Modules", read by the main menu
    int32_t noScript = 0;     // the main menu's observer hides the script tab
    bool noRightStrip = false;  // no right tab strip: tabs hidden, or a panel without it
};

// Gives code outside this file access to the file-local WindowVisible.
bool AreaWindowShown(const CVQVar& area) {
    return WindowVisible(area);
}

namespace {

// The camera place shows live video only through the video module, started
// from the sequencer's Acq tab: without either it says so above its area
// rather than stay a blank area. The lines and the area then share one
// column. Answers whether it opened that column.
bool OpenVideoNotice(CVQDecl& d, CVQStatus* ctx) {
    // The acquisition module is asked about first, so if both modules are absent the line names
    // that one only.
    const char* line = nullptr;
    if (!VQIsModuleLoaded(PlayerRoot(), "VQAcquisition", ctx))
        line = "No live video: the acquisition module is not installed.";
    else if (!VQIsModuleLoaded(PlayerRoot(), "VQVideo", ctx))
        line = "No live video: the video module is not installed.";
    if (!line) return false;
    // This grid is left open on purpose, so that the area declared next lands under the line. A
    // caller that gets true owes one extra Close.
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 3, 1);
    d.Open();
    d.Label(line);
    return true;
}

}  // namespace

// "Use script customization" (bit 0 of "Info"/"Scripts"/"Mode") is what puts
// the Script tab with the editor (bit 3 of "Info"/"Modules") in the main
// window: the bit follows each change of the setting, so other writers of the
// word keep their say in between.
void CVQManager::FollowScriptCustomization(const CVQVar& cur) {
    const int32_t mode = cur["Info"]["Scripts"]["Mode"].Get(0) & 1;
    // m_nScriptMode keeps the setting seen last, and a negative value means none seen yet. Without
    // this return the bit would be rewritten on each pass and override the other writers.
    if (mode == m_nScriptMode) return;
    const bool first = m_nScriptMode < 0;
    m_nScriptMode = mode;
    // On the first pass a setting that is off leaves the word alone: Modules 0x8 stays 0x8. Only a
    // later change from 1 to 0 clears the bit, while a setting that is on sets it at once.
    if (first && !mode) return;
    const CVQVar modules = cur["Info"]["Modules"];
    modules = mode ? (modules.Get(0) | 0x8) : (modules.Get(0) & ~0x8);
}

// Declares as much of the window as the state allows: the embedded frame, the title window alone,
// or the full layout. Each Open needs its Close within the pass, and some pairs are split between
// this method and the section methods. The sections must run in the order given here because they
// hand values on through MainPass.
int32_t CVQManager::BuildMain(IVQWidger* widger, CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    const CVQVar cur = Cur(ctx), cfg = Cfg(ctx), par = Par(ctx);
    const CVQVar widgets = Own(cur, "Widgets"), locals = Own(cur, "Locals");
    const int32_t own = PlayerKey();

    // 1. Automatic main-tab switching on instruments that ask for it.
    const int32_t position =
        VQClampToInt32(PlayerRoot()->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr));
    // F is 0 when the instrument does not ask for switching, and then neither tab is left out.
    // Otherwise it is 0x200 plus bit 0 for no map data and bit 1 for no video data, for example
    // 0x203 when both are empty.
    int32_t F = cfg["Hardware"]["Devices"][position]["CommonMode"].Get(0) & 0x200;
    if (F) {
        if (cur["Areas"]["SpIm"]["Datas"].GetSize() == 0) F |= 1;
        if (cur["Areas"]["Video"]["Datas"].GetSize() == 0) F |= 2;
    }
    // A negative word means that there is no earlier pass to compare with, so the first pass only
    // records F and leaves the stored tab selection alone.
    if (m_nAreaWord >= 0) {
        // Acts only when a bit goes from set to clear, so the user can switch away afterwards.
        // Going from 0x203 to 0x201 differs in bit 1, now clear, and selects tab 1. If both bits
        // clear in the same pass, the second test wins and tab 2 is selected.
        if (((m_nAreaWord ^ F) & 2) && !(F & 2)) widgets["MainTab"] = 1;
        if (((m_nAreaWord ^ F) & 1) && !(F & 1)) widgets["MainTab"] = 2;
    }
    m_nAreaWord = F;

    // 2. Embedded in a host window: a bare frame for the host's controls.
    uint32_t flags = AppFlags(ctx);
    // The embedded case returns before the start-up state is touched, so m_SplashTime and
    // m_SplashMode keep their values.
    if (flags & 0x80000) {
        d.Add(VQW_KIND_MAIN, "Kestrola - Embedded");
        d.Open();
        d.Add(VQW_KIND_LABEL, "Controls");
        d.Hooks("Embedded");
        d.Close();
        return 0;
    }

    // 3, 4. The title window, then the start-up state (once per run).
    const uint32_t noAcq = flags & 0x400;
    d.Add(VQW_KIND_MAIN, "Kestrola 6 - Vantrel Scientific");
    if (m_SplashTime == 0) {
        // Set to non-zero before the conditions are tested, so the block is not entered again even
        // if neither branch applies.
        m_SplashTime = 1;
        if (!(cfg["Setup"][own]["Mode"].Get(0) & 1) && !(flags & 262144)) {
            flags = AppFlags(ctx, 1);
            m_SplashTime = VQTickCount(PlayerRoot(), ctx) + 3000;
            m_SplashMode = 1;
        } else if (flags & 0x10) {
            flags = AppFlags(ctx, 1);
            m_SplashMode = 2;
        }
    }
    // While the mode is non-zero only the title window is declared. This method raises the mode
    // but does not lower it; the layout follows on the first pass that finds it 0.
    if (m_SplashMode != 0) return 0;

    // 5. A user-rights observer may forbid the layout.
    int32_t answer = 0;
    RootCall(VQR_OPERATION_EVENT, ctx, VQEV_MAIN_WINDOW, 0, &answer, widger);
    if (answer < 0) return 0;

    // A. Window frame.
    const CVQVar mainScroll = widgets["MainScroll"];
    d.Open();
    d.Add(VQW_KIND_SCROLL, nullptr, &mainScroll, kNoMargins3, 3);
    d.Open();
    d.Identity(302);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, kNoMargins3, 1);
    d.Open();
    // This popup is the main menu. It is opened here, but its Close is at the end of AddMainMenu.
    d.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
    d.Open();

    // The members are filled by position, so this list must keep the order of MainPass.
    MainPass pass{d, widger, ctx, cur, cfg, par, widgets, locals, flags, noAcq, F};
    // Has to come before the tabs and the right panel, which read the modules node and the script
    // answer that it stores in the pass.
    AddMainMenu(pass);

    // C. Tool bar with the mouse tools.
    d.Identity(358);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 3, 3);
    d.Open();
    d.Identity(360);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 3, 1);
    d.Open();
    d.Hooks("TopToolBar");
    d.Identity(365);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 3, 3);
    d.Open();
    AddMouseTools(pass);
    AddMainTabs(pass);
    AddDataScroll(widger, ctx);
    d.Close();  // id 365
    d.Close();  // id 360

    AddRightPanel(pass);
    d.Close();  // id 358

    AddStatusBar(pass);
    d.Close();  // id 302
    d.Close();  // "MainScroll"
    d.Close();  // the top window
    (void)own;
    return 0;
}

// B. The main menu.
void CVQManager::AddMainMenu(MainPass& p) {
    CVQDecl& d = p.d;
    CVQStatus* ctx = p.ctx;
    const CVQVar& cur = p.cur;
    const CVQVar& locals = p.locals;
    const uint32_t flags = p.flags, noAcq = p.noAcq;
    // Starts as 0 or 0x400, so without acquisition the configuration, service and password entries
    // are already dropped. The scripting event gets the address and can change that, and can also
    // set noScript.
    int32_t hide = static_cast<int32_t>(noAcq), noScript = 0, unused = 0;
    RootCall(VQR_OPERATION_EVENT, ctx, VQEV_SCRIPTING, 0, &hide, &noScript);
    RootCall(VQR_OPERATION_EVENT, ctx, VQEV_PRINT_MODE, 0, &unused);
    const CVQVar modules = cur["Info"]["Modules"];
    // Done before the tabs are declared, so a changed script setting shows its effect on the
    // Script tab in the same pass.
    FollowScriptCustomization(cur);
    if (hide == 0) {
        const uint32_t ok = flags & kAdminFlags;
        uint32_t gate = 0;
        if (!ok) {
            // The typed text is taken before Granted is asked, so that it counts for the gate in
            // this very pass. Users with one of the kAdminFlags bits skip both steps and get no
            // password field.
            m_Admin.TakeTypedText(locals["Temp"]["Password"], ctx);
            gate = m_Admin.Granted() ? 0 : 0x100;
        }
        const char* configCommand = "&CVQManager::Oper,GetParam_(VQI_PL_CONFIG),GetParam_()";
        d.NextFlags(4194304);
        d.NextFlags(0x800000);
        // The check works on bit 1 of the modules word, the same bit that brings in the "Config"
        // row of kExtraTabs.
        d.WholeEntry(VQW_KIND_CHECK_ENTRY, "Configuration", &modules, gate, 1, 0, 320,
                     [&] { d.Oper(configCommand, VQI_PL_CONFIG, 0); });
        d.NextFlags(4194304);
        d.NextFlags(0x800000);
        d.WholeEntry(VQW_KIND_CHECK_ENTRY, "Service mode", &modules, gate, 2, 0, 321,
                     [&] { d.NoCommand(); });
        if (!ok) {
            // Unlike WholeEntry, Entry leaves its level open for the field below. That is why two
            // Closes follow: one for the grid and one for this entry.
            d.Entry(VQW_KIND_MENU_ENTRY, "Password", nullptr, 0, 0, 0, 324, [&] { d.NoCommand(); });
            d.Identity(326);
            d.Add(VQW_KIND_GRID, nullptr, nullptr, kNoMargins1, 100);
            d.Open();
            d.NextOptions(0x20);
            // The edit field writes to the same node that TakeTypedText reads near the top of this
            // method.
            const CVQVar password = locals["Temp"]["Password"];
            // Committed on Enter only, so one check runs per typed text.
            d.Add(VQW_KIND_EDIT, nullptr, &password, 0x8000000 | VQWF_COMMIT_ON_ENTER, 7);
            d.NoCommand();
            d.Size(7, 0);
            d.Close();
            d.Close();
        }
    }
    d.Hooks("MainMenu");
    d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    // The menu is declared before the tabs, and AddMainTabs is what resets m_IndexFly to -1. The
    // value used here is therefore the one left by the pass before.
    d.WholeEntry(VQW_KIND_MENU_ENTRY, "Float active tab", nullptr, 0, 0, 0, 350, [&] {
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_FLY),GetParam_(m_IndexFly)", VQI_PL_FLY,
               m_IndexFly);
    });
    d.WholeEntry(VQW_KIND_MENU_ENTRY, "Initialize float tab", nullptr, 0, 0, 0, 351, [&] {
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_FLY),GetParam_(-2)", VQI_PL_FLY, -2);
    });
    d.Close();  // the main menu
    // Hands the results to the later sections; until this point p.modules is only a default
    // object.
    p.modules = modules;
    p.noScript = noScript;
}

// C. The mouse tools of the tool bar.
void CVQManager::AddMouseTools(MainPass& p) {
    CVQDecl& d = p.d;
    CVQStatus* ctx = p.ctx;
    d.Identity(368);
    d.Add(VQW_KIND_GRID, "MouseTools", nullptr, 0x8000, 1);
    d.Open();
    const CVQVar active = ActiveArea(ctx);
    const int32_t areaModule = active["Module"];
    const bool visible = WindowVisible(active);
    // An area that belongs to a module gets that module's own tools, selected by its number, but
    // only while its window is visible.
    if (areaModule && visible) d.Hooks("MouseModule", areaModule);
    // h is 0 only for a visible area with module number 0. With module 5, or with no visible
    // window, both grids below are still declared and their hooks still run, but with 0x10000 in
    // their flags.
    const uint32_t h = (visible && areaModule == 0) ? 0 : 0x10000;
    d.NextFlags(0x20);
    d.Identity(376);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 2 | h, 1);
    d.Open();
    d.Hooks("MouseTool");
    d.Close();
    d.NextFlags(0x100);
    d.Identity(382);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, h, 1);
    d.Open();
    d.Hooks("DownMouseTool");
    d.Close();
    d.Close();  // "MouseTools"
}

// D. The main tab strip.
void CVQManager::AddMainTabs(MainPass& p) {
    CVQDecl& d = p.d;
    IVQWidger* widger = p.widger;
    CVQStatus* ctx = p.ctx;
    const CVQVar& cur = p.cur;
    const CVQVar& widgets = p.widgets;
    const CVQVar& locals = p.locals;
    const CVQVar& modules = p.modules;
    const uint32_t noAcq = p.noAcq;
    const int32_t F = p.F, noScript = p.noScript;
    // Reset before the pages are declared, so an index from the pass before does not survive this
    // one.
    m_IndexFly = -1;
    const CVQVar mainTab = widgets["MainTab"];
    d.NextFlags(0x10000000);
    d.Add(VQW_KIND_TAB, nullptr, &mainTab, 0x203);
    d.Open();
    d.Identity(408);
    d.Add(VQW_KIND_GRID, "Spectra", nullptr, 3, 2, 0, "SpSmall");
    d.Open();
    SetUpArea(cur, "Spectrum", "Spectrum", 0, 0x10000, "Spectrum", 4, "Line");
    const CVQVar spectrum = cur["Areas"]["Spectrum"];
    d.Add(VQW_KIND_AREA, "Spectrum", &spectrum, 3);
    d.Property(VQWP_SELECT_ELEMENT, locals["Temp"]["SpectrumID"]);
    d.Close();
    if (!(F & 2)) {
        d.Identity(415);
        d.Add(VQW_KIND_GRID, "Video", nullptr, 3, 2, 0, "VideoSmall");
        d.Open();
        // The result must be kept until after the area is closed, because it decides whether the
        // extra column needs its own Close.
        const bool notice = OpenVideoNotice(d, ctx);
        SetUpArea(cur, "Video", "Video", 0xa800000, 0xa800001, "Probe", 0, "Point");
        const CVQVar video = cur["Areas"]["Video"];
        d.Add(VQW_KIND_AREA, "Video", &video, 3);
        d.Property(VQWP_SELECT_ELEMENT, locals["Temp"]["AreaID"]);
        video["Style"] |= 0xa800000;
        d.Open();
        d.Hooks("CameraArea");
        d.Close();
        if (notice) d.Close();
        d.Close();
    }
    if (!(F & 1)) {
        d.Identity(427);
        d.Add(VQW_KIND_GRID, "Maps", nullptr, 3, 1);
        d.Open();
        d.Hooks("MainTabMaps");
        d.Close();
    }
    AddDataTabs(widger, ctx);
    d.Hooks("MainTab");
    // The data tabs and the "MainTab" hook add a varying number of pages, so the next page index
    // is read back rather than assumed. With just Spectra, Video and Maps it is 3, and the first
    // extra tab becomes page 3.
    int32_t n = d.Property(VQWP_GROUP_CHILD_COUNT, 0);
    // A local copy: masking out the script bit hides the tab for this pass without changing the
    // stored word.
    int32_t M = modules;
    if (noScript) M &= ~0x8;
    // On the first pass the previous word is set equal to the current one, so tabs that are there
    // from the start do not count as new and do not take the selection.
    if (m_nTabsWord == -1) m_nTabsWord = M;
    for (const ExtraTab& tab : kExtraTabs) {
        if (tab.acqOnly && noAcq) continue;
        if (!(M & tab.bit)) continue;
        // A tab whose bit was clear on the last pass has just appeared, so it is selected. With
        // the word going from 0x4 to 0xc and n starting at 3, Report is page 3 and Script page 4,
        // and 4 is selected. If several appear together, the last one wins.
        if (!(m_nTabsWord & tab.bit)) mainTab = n;
        d.Identity(462);
        d.Add(VQW_KIND_GRID, tab.label, nullptr, 3, 1);
        d.Open();
        d.Hooks(tab.hook);
        d.Close();
        // The index of the Report page shifts with the pages before it, so it is stored anew on
        // each pass that declares the page.
        if (tab.bit == 0x4) locals["Temp"]["Report"] = n;
        ++n;
    }
    // Updated after the loop, because the loop compares against the previous word.
    m_nTabsWord = M;
    d.Close();  // the tab strip
}

// E, F. The right-panel switch and the right tab panel.
void CVQManager::AddRightPanel(MainPass& p) {
    CVQDecl& d = p.d;
    IVQWidger* widger = p.widger;
    CVQStatus* ctx = p.ctx;
    const CVQVar& cur = p.cur;
    const CVQVar& cfg = p.cfg;
    const CVQVar& par = p.par;
    const CVQVar& widgets = p.widgets;
    const CVQVar& modules = p.modules;
    const uint32_t noAcq = p.noAcq;
    const int32_t skin = cfg["Setup"]["Custom"]["Skin"];
    // Mode word of the chosen skin. Here bit 0x100 selects the form of the switch button, 0x400
    // adds a flag throughout the panel, and 0x200000 selects the second set of labels and drops
    // row 6.
    const uint32_t S =
        static_cast<uint32_t>(static_cast<int32_t>(cfg["Setup"]["Custom"]["SkinMode"][skin]));
    const bool tabsHidden = widgets["HideTabs"].Get(0) & 1;
    // Picture and tip show what a click will do, not the present state: with the tabs hidden it
    // offers to show them.
    auto switchButton = [&](uint32_t buttonFlags) {
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, buttonFlags, 0, 0,
              tabsHidden ? "SmLeft" : "SmRight",
              tabsHidden ? "Show right tabs" : "Hide right tabs");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_OPEN_CLOSE),GetParam_()", VQI_PL_OPEN_CLOSE, 0);
    };
    if (S & 0x100) {
        d.Identity(488);
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741826, 1, 0, "Curve");
        d.Open();
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x10007, 0, 0, "Curve");
        d.NoCommand();
        switchButton(0x8480003);
        d.Close();
    } else {
        d.Identity(499);
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 2, 1);
        d.Open();
        d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        switchButton(0x80000);
        d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        d.Close();
    }

    // F. Right tab panel.
    if (!tabsHidden) {
        const uint32_t R = (S & 0x400) ? 0x1000000 : 0;
        d.Identity(509);
        d.Add(VQW_KIND_GRID, "RightTab", nullptr, R | 0x2000 | 0x8000, 1);
        // Read only while the panel is declared, so m_RightWidth keeps its last value while the
        // tabs are hidden.
        m_RightWidth = d.Property(VQWP_READ_SIZE, 1);
        d.Open();
        d.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
        d.Open();
        d.Add(VQW_KIND_SMALL_LABEL, "Right Tabs");
        d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
        // A complemented mask makes the check work on the inverted bit. A set bit hides a tab, so
        // "File" with ~0x10 is ticked while 0x10 is clear. "EqSize" passes a plain 2 and is ticked
        // while that bit is set.
        auto check = [&](const char* text, const CVQVar& node, int32_t mask) {
            d.Add(VQW_KIND_CHECK, text, &node, 0, mask);
            d.NoCommand();
        };
        check("File", modules, ~0x10);
        if (!noAcq) check("Acquisition", modules, ~0x20);
        check("Info", modules, ~0x40);
        check("Treatment", modules, ~0x80);
        check("Map", modules, ~0x100);
        check((S & 0x200000) ? "Display" : "View", modules, ~0x200);
        check("Analysis", modules, ~0x400);
        if (!noAcq) check("Maintenance", modules, ~0x800);
        const CVQVar multiLines = par["MultiLines"];
        check("MultiLines", multiLines, ~1);
        check("EqSize", multiLines, 2);
        d.Close();

        const bool set2 = (S & 0x200000) != 0;
        const uint32_t state = static_cast<uint32_t>(RootCall(VQR_STATE_FLAGS, ctx));
        // Set while bit 1 of the state is on and bit 2 is off: state 2 gives 0x100, state 6 gives
        // 0. It is added to the flags of the Acquisition page only.
        const uint32_t busy = ((state & 2) && !(state & 4)) ? 0x100 : 0;
        // 0x3f0 covers rows 0 to 5. If all six are hidden, the File tab is brought back by
        // clearing 0x10, so 0x3f0 becomes 0x3e0. Rows 6 and 7 do not count, as they can be absent
        // for other reasons.
        if ((modules.Get(0) & 0x3f0) == 0x3f0) modules = modules.Get(0) & ~0x10;
        // Must be read after the step above, or the loop would still skip the File tab in this
        // pass.
        const int32_t hidden = modules;
        const int32_t lines = par["MultiLines"];
        d.Identity(561);
        d.Add(VQW_KIND_GRID, nullptr, nullptr, R | 3, 1);
        d.Open();
        if (!(par["RightMode"].Get(0) & 1)) {
            // The two bits work in opposite senses, like their checks above: a clear bit 0 gives
            // option 0x200, a set bit 1 gives 0x400.
            d.NextOptions(((lines & 1) ? 0 : 0x200) | ((lines & 2) ? 0x400 : 0));
            const CVQVar rightTab = widgets["RightTab"];
            d.Add(VQW_KIND_TAB, nullptr, &rightTab, R | 0x203);
            d.Open();
            for (int32_t i = 0; i < 8; ++i) {
                const RightTab& tab = kRightTabs[i];
                // Stands before the skips, so the hook runs even when the Maintenance page is left
                // out, and its pages come ahead of that one.
                if (i == 7) d.Hooks("ExtraRightTab");
                if (noAcq && (i == 1 || i == 7)) continue;
                if (i == 6 && set2) continue;
                // Row 4, "Map", is tested with 0x10 << 4 = 0x100, the same bit that its check in
                // the popup switches.
                if (hidden & (0x10 << i)) continue;
                d.Identity(589);
                d.Add(VQW_KIND_GRID, set2 ? tab.label2 : tab.label1, nullptr,
                      R | 0x100003 | (i == 1 ? busy : 0), 1);
                d.Open();
                const CVQVar scroll = widgets[tab.scroll];
                d.Add(VQW_KIND_SCROLL, nullptr, &scroll, R | 3, 2);
                d.Open();
                d.Identity(597);
                d.Add(VQW_KIND_GRID, tab.hook, nullptr, R | 0x20203, 1);
                d.Open();
                // Set before the hook runs, so that the frames the hook declares are recorded
                // under its name. The section menu further down reads them back by the same key.
                d.Property(VQWP_RECORD_FRAME, NameKey(tab.hook));
                d.Hooks(tab.hook);
                if (i == 5) AddOptions(widger, ctx);
                if (i == 6 && !VQIsModuleLoaded(PlayerRoot(), "VQMultivariate", ctx)) {
                    // Only the multivariate analysis module fills this tab:
                    // without it the tab says so and where maps are analysed.
                    // Short lines: a label's width widens the whole right panel.
                    for (const char* line : {"The multivariate analysis module", "is not installed.",
                                             "PCA, MCR, k-means and HCA of maps:", "Map tab, CLS, Creation."})
                        d.Label(line);
                }
                d.Property(VQWP_PERSISTENT_FLAGS, 0);
                const CVQVar frames = cur["Widgets"]["Temp"]["Frames"][tab.hook];
                // A page without recorded sections gets neither the section menu nor the popup.
                if (const int32_t k = frames["Names"].GetSize(); k > 0) {
                    AddSectionMenu(widger, frames, k, i, static_cast<int32_t>(S), ctx);
                    d.Add(VQW_KIND_CONTEXT_POPUP, "MenuFrame", nullptr, 0x101000, 1);
                    d.Open();
                    AddSectionChecks(widger, frames, k, ctx);
                    d.Close();
                }
                d.Close();
                d.Close();
                d.Close();
            }
            d.Close();  // the strip
        }
        d.Close();  // id 561
        d.Close();  // "RightTab"
    }
    // Stands outside the block above so that it is also set when the panel is hidden. AddStatusBar
    // reads it and so has to run later.
    p.noRightStrip = tabsHidden || (par["RightMode"].Get(0) & 1);
}

// H. The status bar.
void CVQManager::AddStatusBar(MainPass& p) {
    CVQDecl& d = p.d;
    CVQStatus* ctx = p.ctx;
    const CVQVar& cur = p.cur;
    const CVQVar& widgets = p.widgets;
    const bool noRightStrip = p.noRightStrip;
    const CVQVar info = cur["Info"];
    const CVQVar statusScroll = widgets["StatusScroll"];
    d.Add(VQW_KIND_SCROLL, nullptr, &statusScroll, kNoMargins1, 65);
    d.Open();
    d.Identity(632);
    d.Add(VQW_KIND_GRID, "StatusBar", nullptr, 0x200, 100);
    d.Open();
    d.NextOptions(0x800);
    const CVQVar pane0 = info["Pane"][0];
    d.Add(VQW_KIND_EDIT, nullptr, &pane0, 0x8000001);
    d.NoCommand();
    d.Hooks("StatusBar");
    const int32_t appMode = info["AppMode"];
    // Both bits are needed, as in 0x200400; otherwise the preview state is not even requested.
    if ((appMode & 0x400) && (appMode & 0x200000)) {
        const int32_t preview = RootCall(VQR_PREVIEW_STATE, ctx);
        d.NextOptions(1);
        d.Add(VQW_KIND_FRAMED_LABEL, "ANTI", nullptr, noRightStrip ? 0x80000 : 0, 0, 0, nullptr,
              "Anticipation");
        d.Property(VQWP_COLOURS, 0, (preview & 1) ? 0x19ff0f : 0);
    }
    const CVQVar run = info["Run"];
    d.Add(VQW_KIND_ANIMATION, nullptr, &run, 138412032, 0, 0, "RMan");
    d.NoCommand();
    uint32_t tipFlags = 0;
    if (const uint32_t state = static_cast<uint32_t>(RootCall(VQR_STATE_FLAGS, ctx)); state & 3) {
        const auto t = static_cast<uint32_t>(
            static_cast<int32_t>(ParRoot(ctx)["Locals"]["VQAcquisition"]["Temp"]["MeasSetup"]));
        // A zero t means that no set-up is running. The tip waits until more than 100 ticks have
        // passed, and the signed difference keeps this right when the counter wraps: for t =
        // 0xfffffff0 the limit is 0x54, so a count of 0x60 gives 12 and shows the tip.
        if (t != 0 && static_cast<int32_t>(kestrola::os::tickCount() - (t + 100)) > 0) tipFlags = 4;
    }
    RootCall(VQR_SHOW_TIP, ctx, static_cast<int32_t>(tipFlags), 0,
             const_cast<char*>("Measurement setup"));
    const CVQVar progress = info["Progress"];
    d.Add(VQW_KIND_PROGRESS, nullptr, &progress);

    const CVQVar errors = info["Temp"];
    const int32_t errType = errors["ErrType"];
    const int32_t count = errors["Error"].GetSize();
    // A change of the count, up or down, clears bit 0 of the mark, so the tip may appear again for
    // the newest message. While the count stays the same the mark is left alone.
    if (count != m_nErrorCount) {
        m_ErrorMark &= ~1;
        m_nErrorCount = count;
    }
    d.Add(VQW_KIND_LABEL);
    {
        // With no messages, or with bit 0 of the mark set, the request carries no tip bits.
        // Otherwise it is 5 if the error type has bit 2 and 4 if not, so the call gets 0x15 or
        // 0x14.
        const int32_t f = (count == 0 || (m_ErrorMark & 1)) ? 0 : ((errType & 4) ? 5 : 4);
        const CVQString last = errors["Error"][count - 1].GetString();
        RootCall(VQR_SHOW_TIP, ctx, 0x10 | f, 0, const_cast<char*>(last.c_str()), &m_ErrorMark);
    }
    if (count > 0) {
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, (errType & 1) ? "Err" : "Info",
              "Error and warning list");
    } else {
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Val", "No error and warning");
    }
    d.NoCommand();
    // Must directly follow the picture, because AddErrorList begins with an Open that makes the
    // list a child of the item declared last.
    if (count > 0) AddErrorList(p, errors, count);
    for (int32_t k = 1; k <= 3; ++k) {
        d.NextOptions(0x800);
        const CVQVar pane = info["Pane"][k];
        const CVQString tip = info["ToolTip"][k].GetString();
        d.Add(VQW_KIND_EDIT, nullptr, &pane, 0x28080000, 0, 0, nullptr, tip.c_str());
        d.NoCommand();
    }
    d.Hooks("RightStatusBar");
    d.Close();  // status row
    d.Close();  // status scroll
}

// The error and warning list below the status bar's error picture.
void CVQManager::AddErrorList(MainPass& p, const CVQVar& errors, int32_t count) {
    CVQDecl& d = p.d;
    const CVQVar& widgets = p.widgets;
    d.Open();
    // The same list has two housings. The floating window issues the extend command with 0 and the
    // popup's button issues it with 1, so each offers the way to the other form.
    if (m_ErrorMode) {
        const CVQVar small = widgets["SmErrors"];
        d.Add(VQW_KIND_FLOATING, "Errors and Warnings", &small, 0x800003, 1);
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_EXTEND_ERROR),GetParam_(0)", VQI_PL_EXTEND_ERROR,
               0);
    } else {
        d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    }
    d.Open();
    if (!m_ErrorMode) {
        d.Identity(704);
        d.Add(VQW_KIND_GRID, nullptr, nullptr, kNoMargins1, 100);
        d.Open();
        d.Add(VQW_KIND_SMALL_LABEL, "Errors and Warnings", nullptr, 1);
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Extend", "Open as separete window");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_EXTEND_ERROR),GetParam_(1)", VQI_PL_EXTEND_ERROR,
               1);
        d.Close();
    }
    const CVQVar selected = errors["ErrNumb"];
    d.Add(VQW_KIND_LIST, nullptr, &selected, 3);
    d.NoCommand();
    d.Size(24, 10);
    d.Open();
    for (int32_t j = 0; j < count; ++j) {
        // count was taken from "Error" while the text comes from "ErrFull", so the two lists have
        // to be kept in step.
        const CVQString line = errors["ErrFull"][j].GetString();
        d.Add(VQW_KIND_MENU_ENTRY, line.c_str());
        d.NoCommand();
    }
    d.Close();
    d.Identity(722);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    d.Open();
    // The empty labels with flag 1 stretch across; placed before, between and after the buttons,
    // they spread them over the width.
    d.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    d.Add(VQW_KIND_BUTTON, "Copy");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_COPY_ERROR),GetParam_()", VQI_PL_COPY_ERROR, 0);
    d.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    d.Add(VQW_KIND_BUTTON, "Copy All");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_COPY_ERROR),GetParam_(1)", VQI_PL_COPY_ERROR, 1);
    d.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    d.Add(VQW_KIND_BUTTON, "Clear");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_CLEAR_ERROR),GetParam_()", VQI_PL_CLEAR_ERROR, 0);
    d.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    d.Close();
    d.Close();
    // The three Closes end the button grid, the popup or floating window, and the level opened
    // under the status bar picture.
    d.Close();
}
