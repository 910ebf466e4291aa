#pragma once
// VQPlayer, the main layout module: it owns no window; its hooks declare the
// main window, its menus, tab strips, status bar and pop-ups on every GUI
// pass, and every button it declares runs CVQManager::Oper or CVQBeter::Oper.

#include <cstdint>
#include <mutex>
#include <string>

#include "sdk/vq_drawer.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

// Command codes of CVQManager::Oper and CVQBeter::Oper.
enum VQPlayerCommand : int32_t {
    VQI_PL_OPEN_CLOSE = 0,
    VQI_PL_INI_LOAD = 1,
    VQI_PL_INI_SAVE = 2,
    VQI_PL_INI_DEF = 3,
    VQI_PL_INI_EXISTS = 4,
    VQI_PL_CUT = 5,
    VQI_PL_RESTORE = 6,
    VQI_PL_COPY_ERROR = 7,
    VQI_PL_CLEAR_ERROR = 8,
    VQI_PL_LOAD = 9,
    VQI_PL_SAVE = 10,
    VQI_PL_INT = 11,
    VQI_PL_OPENA = 12,
    VQI_PL_CLOSEA = 13,
    VQI_PL_CLOSE_SPLASH = 14,
    VQI_PL_RESIZE = 15,
    VQI_PL_DEF_COLOR = 16,
    VQI_PL_DEF_SIZE = 17,
    VQI_PL_OPENS = 18,
    VQI_PL_QFORMAT = 19,
    VQI_PL_PROFILE = 21,
    VQI_PL_DATA_SHIFT = 22,
    VQI_PL_RIGHT_WIDTH = 23,
    VQI_PL_DATA_SCROLL = 24,
    VQI_PL_REFRESH_SPLASH = 25,
    VQI_PL_SET_USER = 26,
    VQI_PL_SET_LEVEL = 27,
    VQI_PL_START_LEVEL = 28,
    VQI_PL_CLEAR_GRAPH = 29,
    VQI_PL_SPACE_SET = 30,
    VQI_PL_SPACE_CLEAR = 31,
    VQI_PL_REFRESH = 32,
    VQI_PL_SHOW_POPUP = 33,
    VQI_PL_COPY_BACK = 34,
    VQI_PL_CLEAR_LEVEL = 35,
    VQI_PL_CONFIG = 36,
    VQI_PL_START_INIT = 37,
    VQI_PL_CLOSE_HELP = 38,
    VQI_PL_FLY = 39,
    VQI_PL_EXTEND_ERROR = 40,
    VQI_PL_SHOWEXTRA = 41,
    VQI_PL_UP = 42,
    VQI_PL_DEMO = 43,
};

// Module globals, written once by the first entry call.
IVQRoot* PlayerRoot();
int32_t PlayerKey();
const int32_t* PlayerKeyAddress();

// v x 1000 truncated toward zero: slider positions are thousandths.
int32_t ToSliderUnits(double v);

// Classes whose names other modules also use live in namespace player, so one
// program holding both never mixes them; the module names them unqualified.
namespace player {
// The command object of the quick axis format and of the line profile.
class CVQBeter {
public:
    int32_t Oper(int32_t code, int32_t value, CVQStatus* ctx);
    int32_t AddQuickFormat(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddProfileOptions(IVQWidger* widger, CVQStatus* ctx);
    int32_t PaintProfile(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx);

private:
    int32_t m_nLimitsStamp = -1;
};
}  // namespace player
using player::CVQBeter;

// Where the administrator access is checked; the typed text is never kept.
class CVQAdminAccess {
public:
    // Takes the text typed into the node, checks it and removes the node.
    void TakeTypedText(const CVQVar& node, CVQStatus* ctx);
    bool Granted() const { return m_bGranted; }
    // The stored form of an access text (a salted hash); empty on failure.
    static std::string HashAccessText(const char* text, bool fastForTests = false);

private:
    bool m_bGranted = false;
};

namespace player {
// The module object: context of every hook and object of every command.
class CVQManager {
public:
    CVQManager();
    ~CVQManager();

    int32_t RegisterHooks(CVQStatus* ctx);
    int32_t RunMode(int32_t mode, CVQStatus* ctx) { return Oper(mode, 0, ctx); }
    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    int32_t Swap(int32_t moduleID, int32_t id, CVQStatus* ctx);
    static const char16_t* TemplateFileName(char16_t* buffer, int32_t i);

    // Builders.
    int32_t BuildMain(IVQWidger* widger, CVQStatus* ctx);
    void FollowScriptCustomization(const CVQVar& cur);
    int32_t AddDataScroll(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddDataTabs(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildAreaMenu(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddIntegralPanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddLengthPanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildFramePopup(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildGraphPopup(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddOptions(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildOverlays(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddSplash(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddHelpWindow(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddStartUpChoice(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildQuickFormat(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddSetup(IVQWidger* widger, CVQStatus* ctx);
    int32_t AddSectionMenu(IVQWidger* widger, const CVQVar& frames, int32_t count, int32_t tab,
                           int32_t tabFlags, CVQStatus* ctx);
    int32_t AddSectionChecks(IVQWidger* widger, const CVQVar& frames, int32_t count,
                             CVQStatus* ctx);
    int32_t PaintAfter(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx);

    // The cut file waiting for a restore (empty when none) and the folder cuts go to.
    const std::u16string& CutFile() const { return m_CutFile; }
    static std::u16string CutFolder();
    // Forgets the state of earlier tests (the module is one per process).
    void ResetForTests();

    int32_t m_SplashMode = 0;
    uint32_t m_SplashTime = 0;
    int32_t m_DefaultRequest = 0;
    int32_t m_CutAreaKey = 0;
    std::u16string m_CutFile;    // the moved file in the private cut folder
    std::u16string m_CutOrigin;  // where it came from, extension included
    int32_t m_RightWidth = 0;
    int32_t m_ScrollBase = 0;
    CVQBeter m_Beter;
    int32_t m_SetupMode = 0;
    int32_t m_PickItem = -1;
    int32_t m_PickGroup = -1;
    int32_t m_ClearGraph = 0;
    int32_t m_ErrorMark = 0;
    int32_t m_IndexFly = -1;
    int32_t m_ErrorMode = 0;
    int32_t m_UpMode = 0;
    CVQAdminAccess m_Admin;

private:
    // The sections of the main window (main_layout.cpp).
    struct MainPass;
    void AddMainMenu(MainPass& p);
    void AddMouseTools(MainPass& p);
    void AddMainTabs(MainPass& p);
    void AddRightPanel(MainPass& p);
    void AddStatusBar(MainPass& p);
    void AddErrorList(MainPass& p, const CVQVar& errors, int32_t count);

    int32_t Cut(int32_t dataID, CVQStatus* ctx);
    int32_t Restore(CVQStatus* ctx);
    int32_t TemplateDialog(int32_t code, int32_t panelID, CVQStatus* ctx);
    int32_t CopyIntegrals(int32_t withNames, CVQStatus* ctx);
    int32_t CopyErrors(int32_t all, CVQStatus* ctx);
    void DropEarlierCut(CVQStatus* ctx);

    // Static words of the main layout (kept between passes).
    int32_t m_nAreaWord = -1;
    int32_t m_nTabsWord = -1;
    int32_t m_nScriptMode = -1;  // "Info"/"Scripts"/"Mode" bit 0 at the last pass
    int32_t m_nErrorCount = 0;
    // The splash's first-pass flags (-1 until the first pass).
    int64_t m_nFirstFlags = -1;
    // Start values of the right panel's width drag.
    int32_t m_nDragStartX = 0;
    int32_t m_nDragStartWidth = 0;
    int32_t m_nDragLimit = 0;
    int32_t m_nDragLastX = 0;
    // The frame the frame pop-up was opened on: its template ID and the keys
    // of its word (the pop-up is declared again on every pass while it is up,
    // when the last click may lie in the pop-up itself).
    struct PopupFrame {
        bool known = false;
        int32_t id = 0, owner = 0, name = 0;
    } m_PopupFrame;
};
}  // namespace player
using player::CVQManager;

CVQManager& Manager();

// Thunks: commands and hooks are plain functions with the object first.
int32_t ManagerOper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
int32_t ManagerSwap(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
int32_t BeterOper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
