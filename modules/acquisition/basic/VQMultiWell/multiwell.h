#pragma once
// VQMultiWell: multi-well plates on a motorised stage. The plate is set up
// and aligned on its markers under live video and measured well by well
// through the acquisition sequencer into one spectral image. One command
// object, `CVQManager`, holds the module's state; its buttons and menu
// entries all run `CVQManager::Oper`.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/module_utils.h"
#include "sdk/vq_module.h"
#include "sdk/vq_stage_adjustment.h"
#include "sdk/vq_widger.h"

// Command codes of CVQManager::Oper.
enum : int32_t {
    VQI_MW_OPEN = 0,
    VQI_MW_SAVE = 1,
    VQI_MW_IMPORT = 2,
    VQI_MW_LOAD = 3,
    VQI_MW_SETUP = 4,
    VQI_MW_ALIGN = 5,
    VQI_MW_RUN = 6,
    VQI_MW_CENTR = 7,
    VQI_MW_MOVE = 8,
    VQI_MW_NAME = 9,
    VQI_MW_SHOW = 10,
    VQI_MW_HIDE = 11,
};

// Plate states.
enum : int32_t {
    VQ_MW_IDLE = 0,
    VQ_MW_ALIGNING = 3,
    VQ_MW_ALIGNED = 5,
    VQ_MW_RUNNING = 6,
    VQ_MW_MOVING = 8,
};

// Message kinds of the module's dialog (low four bits) and its flags.
enum : int32_t {
    VQ_MW_MSG_OK = 0,
    VQ_MW_MSG_OKCANCEL = 1,
    VQ_MW_MSG_YESNO = 4,
    VQ_MW_MSG_WAIT = 6,
    VQ_MW_MSG_POSTED = 0x10000,
    VQ_MW_MSG_KEEP = 0x20000,
};

// What the plate tab copies for the plate view on every pass.
struct CVQPlate {
    int32_t columns = 0, rows = 0, shape = 0;
    double pitchX = 0, pitchY = 0;    // pixels per well
    double originX = 0, originY = 0;  // pixel origin of the grid
    int32_t textHeight = 0;           // pixels, of the labels' font
    double spacingX = 0, spacingY = 0, sizeX = 0, sizeY = 0;  // micrometres
    double clickX = 0, clickY = 0;  // last click, pixels
    std::atomic<int32_t> menuOpened{0};
    CVQStatus* ctx = nullptr;
    // Whether the plate view is shown, as the plate tab's pass on the GUI
    // thread last saw it: the idle worker may not ask the window itself.
    std::atomic<bool> viewShown{false};
};

class CVQManager {
public:
    // Module start: state, hooks.
    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t Key() const { return m_Module.Key(); }
    CVQVar Params(const CVQStatus* ctx) const { return m_Module.Params(ctx); }
    CVQVar Locals(const CVQStatus* ctx) const { return m_Module.Locals(ctx); }
    CVQVar SkipList(const CVQStatus* ctx) const { return Locals(ctx)["Skip"]; }
    CVQVar RenameList(const CVQStatus* ctx) const { return Locals(ctx)["Rename"]; }
    CVQModuleState& Module() { return m_Module; }

    int32_t Oper(int32_t code, int32_t param, CVQStatus* ctx);
    int32_t MsgOper(int32_t code, int32_t, CVQStatus* ctx);
    int32_t ShowMessageWait(const char* text, const char* title, int32_t kind, CVQStatus* ctx);
    // Posts a message as ShowMessageWait does, without waiting.
    void PostMessage(const char* text, const char* title, int32_t kind);
    // Waits for the answer of a posted message; 0 when the context stopped first.
    int32_t WaitAnswer(CVQStatus* ctx);

    // Panels.
    int32_t BuildMessageDialog(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildSetupPanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildStartButton(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildPlateTab(IVQWidger* widger, CVQStatus* ctx);

    // Well names and hidden wells.
    std::string DefaultWellName(int32_t row, int32_t column) const;
    std::string WellDisplayName(int32_t row, int32_t column, const CVQStatus* ctx) const;
    int32_t IsWellHidden(int32_t index, const CVQStatus* ctx) const;
    void Rename(int32_t param, CVQStatus* ctx);
    void ShowHide(int32_t param, int32_t value, CVQStatus* ctx);
    void CountHidden(CVQStatus* ctx);

    // Plate configuration.
    int32_t LoadSaveConfigFile(int32_t mode, CVQStatus* ctx);
    int32_t TransferConfigTable(CVQStatus* ctx, int32_t mode, const CVQVar& data);
    std::string HiddenWellText(const CVQStatus* ctx) const;
    void ParseHiddenWells(const char* text, CVQStatus* ctx);

    // Geometry and moves.
    int32_t MoveToWell(CVQStatus* ctx, int32_t column, int32_t row, double dx, double dy, double dz);
    int32_t MoveStageSafely(double x, double y, double z, CVQStatus* ctx);
    int32_t IsInCurrentWell(CVQStatus* ctx, double x, double y);
    int32_t OnIdle(int32_t, int32_t, CVQStatus* ctx);

    // Alignment and the run.
    int32_t PlateWizard(int32_t mode, CVQStatus* ctx);
    int32_t RunAcquisition(CVQStatus* ctx);
    // The focus height of the sample's fill level, with the user; false ends the well.
    bool DefineFillLevel(CVQStatus* ctx);
    // Queues the live-video job on the wizard's (0) or the run's (1) worker.
    void StartLiveVideo(int32_t which, CVQStatus* ctx);
    void StopLiveVideo(CVQStatus* ctx);
    // True while a live-video job runs or waits in a worker's queue.
    bool LiveVideoPending() const;
    // Ends the worker threads when the program closes.
    void StopWorkers();

    uint32_t CoreState(CVQStatus* ctx, int32_t set = 0, int32_t clear = 0) const {
        return static_cast<uint32_t>(
            Root()->RootCall(VQR_STATE_FLAGS, ctx, set, clear, nullptr, nullptr, nullptr, nullptr));
    }

    // Objective position over the plate (pitch units); x = -1e6: none.
    double m_aObjective[3] = {-1000000.0, 0, 0};
    std::atomic<int32_t> m_nState{VQ_MW_IDLE};
    std::atomic<int32_t> m_nColumn{-1}, m_nRow{-1};
    CVQPlate m_Plate;
    int32_t m_nParamStamp = -1, m_nAlignStamp = -1;
    int32_t m_nColumns = 0, m_nRows = 0;
    std::atomic<int32_t> m_nDone{0}, m_nTotal{0};
    std::atomic<int32_t> m_nHidden{0};
    std::atomic<int32_t> m_nFillLevel{0};
    std::atomic<uint32_t> m_nEndTick{0};
    // The dialog's words: the kind, text, title and answer of a message are
    // changed together under the lock and a dialog is built from one reading
    // of them; the routine waiting for an answer reads the answer alone.
    std::atomic<int32_t> m_nMsgKind{-1}, m_nMsgResult{-1};
    // The plate's stage adjustment, null while it has none. The wizard
    // replaces it on a call thread or the idle thread while the idle pass and
    // the moves map through it elsewhere: each takes the one it finds and
    // keeps it until it is done.
    std::shared_ptr<const VQStageAdjustment> Adjustment() const { return m_Adjustment.load(); }
    void SetAdjustment(std::shared_ptr<const VQStageAdjustment> adjustment) {
        m_Adjustment.store(std::move(adjustment));
    }
    std::string m_sTitle, m_sText;
    mutable std::mutex m_TextLock;
    double m_aLastStage[3] = {0, 0, 0};
    double m_dFillHeight = 0;
    std::atomic<int32_t> m_nVideoJob{0};
    // The tick before which the idle pass waits; none before the first pass
    // (a stored 0 would read as later than any tick past the counter's middle).
    uint32_t m_nNextIdleTick = 0;
    bool m_bIdleTickSet = false;
    int32_t m_nTabStamp = 0;

private:
    CVQModuleState m_Module;
    std::atomic<std::shared_ptr<const VQStageAdjustment>> m_Adjustment;
};

CVQManager& Manager();

// Small helpers shared by the module's files.
namespace multiwell {
// Runs a command of another module with one "Mode".
int32_t CallMode(IVQRoot* root, const char* module, const char* command, int32_t mode,
                 CVQStatus* ctx, uint32_t flags = 0);
// "%g %g %g" of three doubles, and the reverse (missing numbers 0).
std::string Triple(const double* v);
void ParseTriple(const char* text, double* v);
// The largest plate the set-up panel offers; files and tables beyond it are refused.
inline constexpr int32_t kMaxRows = 26;
inline constexpr int32_t kMaxColumns = 99;
// A plate's "W" and "H" within what the set-up panel holds them to (0 while
// unset), for the walks over its wells before the panel has seen them.
inline int32_t HeldColumns(int32_t w) { return std::clamp(w, 0, kMaxColumns); }
inline int32_t HeldRows(int32_t h) { return std::clamp(h, 0, kMaxRows); }
// Empty when rows x columns is a plate, else the reason for `source` (a file or the table).
std::string PlateSizeError(const std::string& source, int64_t rows, int64_t columns);
// The instrument's current position name ("Trucal" switches the fill level off).
std::string InstrumentPositionName(IVQRoot* root, CVQStatus* ctx);
}  // namespace multiwell
