#pragma once
// The data manager's one module object and the module-wide values kept from
// the first entry call. Everything a panel button does goes through
// CVQDataManager::Oper; the services other modules call by name go through
// VQEntryPoint.

#include <atomic>
#include <cstdint>
#include <string>

#include "sdk/module_utils.h"
#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Outcome values of a close request, read back by the caller from
// Locals/<module key>/"CloseRequests"/<request id>.
inline constexpr int32_t kCloseWaiting = 256;
inline constexpr int32_t kCloseDone = 0;
inline constexpr int32_t kCloseCancelled = -1;

// State of the parallel range jobs (resize, bin, rescale).
struct CVQRangeWorker {
    int32_t m_nState = 0;
    int32_t m_nRows = 0;
    int32_t m_nFailed = 0;
    CVQCriticalSection m_Lock;
};

class CVQPanel;

class CVQDataManager {
public:
    CVQDataManager();
    ~CVQDataManager();
    CVQDataManager(const CVQDataManager&) = delete;
    CVQDataManager& operator=(const CVQDataManager&) = delete;

    // The command method of the panels: code, argument, context; answers 0.
    int32_t Oper(int32_t code, int32_t argument, CVQStatus* ctx);
    static int32_t OperProc(void* object, int32_t code, int32_t argument, CVQStatus* ctx) {
        return static_cast<CVQDataManager*>(object)->Oper(code, argument, ctx);
    }

    // The close and save dialog's buttons: 2 cancel, 6 save (argument 1 save,
    // 5 save with a file dialog), 7 close without saving.
    int32_t OperDialog(int32_t choice, int32_t argument, CVQStatus* ctx);
    static int32_t OperDialogProc(void* object, int32_t choice, int32_t argument, CVQStatus* ctx) {
        return static_cast<CVQDataManager*>(object)->OperDialog(choice, argument, ctx);
    }

    // The cursor-tool buttons: the cursor kind and variant of the area under the mouse.
    int32_t SetCursor(int32_t kind, int32_t index, CVQStatus* ctx);
    static int32_t SetCursorProc(void* object, int32_t kind, int32_t index, CVQStatus* ctx) {
        return static_cast<CVQDataManager*>(object)->SetCursor(kind, index, ctx);
    }
    // The Z depth of the active image area goes to every image area showing
    // data derived from the same source.
    int32_t SetZ(CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);
    // Range parameters in step with the data; answers the enable bits.
    int32_t UpdateRangeParameters(const CVQVar& data, CVQStatus* ctx);
    int32_t ByteValueLimits(const CVQVar& data, int32_t axis, int32_t kind, double* low,
                            double* high, CVQStatus* ctx);
    int32_t CursorIndexRange(const CVQVar& data, const CVQVar& cursors, int32_t* first,
                             int32_t* last, CVQStatus* ctx);
    void BuildRangePanel(CVQPanel& panel, CVQStatus* ctx);
    void BuildHistogramPanel(CVQPanel& panel, CVQStatus* ctx);
    void BuildBackgroundOptions(CVQPanel& panel, const CVQVar& area, int32_t style, CVQStatus* ctx);
    // The fonts of the display options: 0 and 1 font dialogs, 2 refresh, 3 and 4 reset.
    int32_t OutLook(int32_t code, CVQStatus* ctx);

    // "OperData": closes an unchanged data at once or queues it for the prompts.
    // requestOut (may be null) receives the close request's id when the data was queued.
    int32_t OperData(int32_t dataID, int32_t* requestOut, CVQStatus* ctx);

    // Appends to the close queue (takes the lock itself).
    void QueueClose(int32_t dataID);
    // Marks a close request started by a command: pending, answer type reset,
    // bit 0 of "AllOper" cleared.
    void StartCloseRequest(CVQStatus* ctx);

    // Writes the outcome of every waiting close request and forgets them.
    void FinishCloseRequests(int32_t outcome, CVQStatus* ctx);

    // Quitting with changed data (GUI pass): while any data would be asked
    // about, the main window's close lock is held; a refused close asks about
    // every data, and once all are closed the program ends.
    void GuardQuit(CVQStatus* ctx);
    // The close request ended: done (all queued data closed) or cancelled.
    void EndQuitRequest(int32_t outcome, CVQStatus* ctx);

    int32_t m_nClosePending = 0;
    // The close lock of the main window is held; refused closes seen; a
    // refused close started the current close request.
    bool m_bCloseLocked = false;
    int32_t m_nRefusedCloses = 0;
    bool m_bQuitting = false;
    CVQIntArray m_CloseQueue;
    CVQCriticalSection m_Lock;
    // Close requests of "OperData" whose outcome nodes are still waiting.
    CVQIntArray m_WaitingRequests;
    int32_t m_nNextRequest = 0;
    double m_aHistoRange[2] = {0.0, 0.0};
    int32_t m_nParamsHeight = 0;
    std::u16string m_StatusPackagePath;
    CVQRangeWorker m_RangeWorker;
    int32_t m_nAnswerType = -1;
    int32_t m_nAnswerArg = 0;
    uint8_t m_bHistoShown = 0;
    uint8_t m_bStopConfirm = 0;
    uint8_t m_bDiscardAll = 0;
    int32_t m_nRangeWord = 0;
    double m_aRangeLow[16] = {};
    double m_aRangeHigh[16] = {};
    uint8_t m_aRangeFlags[64] = {};

    // Range parameters: the data stamp handled last and the limits seen last.
    int32_t m_nRangeStamp = 0;
    bool m_bRangeStampValid = false;
    double m_aSeenLow[16] = {};
    double m_aSeenHigh[16] = {};
    int32_t m_aSeenSize[16] = {};
    // Histogram cache key and mean range.
    int32_t m_nHistoStamp = 0;
    double m_aHistoKey[2] = {0.0, 0.0};
    int32_t m_nHistoBins = 0;
    bool m_bHistoValid = false;
    int32_t m_aMeanRange[2] = {0, 255};

    // Drag of the parameters panel (GUI thread only).
    int32_t m_nDragStartY = 0;
    int32_t m_nDragStartHeight = 0;
    int32_t m_nDragLastY = 0;
};

// The colour bar's "Initialize all colors" button.
class CVQPanel;

// A class whose name other modules also use lives in namespace applicator, so one program
// holding both never mixes them; the module names it unqualified.
namespace applicator {
class CVQBeter {
public:
    void BuildScaleBarOptions(CVQPanel& panel, const CVQVar& area, const CVQVar& axisWord,
                              uint32_t rowFlag, CVQStatus* ctx);
    void BuildColorBarOptions(CVQPanel& panel, CVQStatus* ctx);
    int32_t Oper(int32_t code, int32_t argument, CVQStatus* ctx);
    static int32_t OperProc(void* object, int32_t code, int32_t argument, CVQStatus* ctx) {
        return static_cast<CVQBeter*>(object)->Oper(code, argument, ctx);
    }
};
}  // namespace applicator
using applicator::CVQBeter;

CVQDataManager& DataManager();
CVQBeter& Beter();
IVQRoot* ApplicatorRoot();
int32_t ApplicatorKey();

// Node paths of a command's context, beside the kit's (sdk/vq_module.h).
CVQVar ActiveArea(const CVQStatus* ctx);
CVQVar MouseArea(const CVQStatus* ctx);
// The command's data: the context's current-data override, else "ActData".
int32_t CommandDataID(const CVQStatus* ctx);
CVQVar ModuleParams(const CVQStatus* ctx);
CVQVar ModuleLocals(const CVQStatus* ctx);

// A node read as an int where a text reads as the name key of its text.
int32_t IntOrTextKey(const CVQVar& node);
// An area in image view: (style & 3) != 0 and not cancelled by 0x200000.
inline bool IsImageStyle(int32_t style) {
    return (style & 3) != 0 && (style & 0x200000) == 0;
}
