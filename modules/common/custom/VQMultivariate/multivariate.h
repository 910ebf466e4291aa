#pragma once
// VQMultivariate: PCA, MCR, HCA, DCA and PLS of spectral data through an
// outside chemometrics engine driven by automation. The module computes none
// of the analyses: it writes the data into exchange files, sends the
// engine its scripts, parses the answers and turns them into data documents,
// links and panels of the program's tree.
//
// Threads: the panels and the pop-up are declared on the GUI thread, the
// idle hook runs on the idle thread, the paint hook where areas are painted,
// and the "Apply" commands on the "CallT" call thread. The command object's
// flags are atomics; one lock (m_EngineLock) is held around every use of the
// engine, and m_ClassLock around the DCA class list.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "sdk/module_utils.h"
#include "sdk/vq_block.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

// Analysis indices (DCA before HCA).
enum VQSoloAnalysis : int32_t {
    VQ_SOLO_PCA = 0,
    VQ_SOLO_MCR = 1,
    VQ_SOLO_DCA = 2,
    VQ_SOLO_HCA = 3,
    VQ_SOLO_PLS = 4
};

// The node names of one analysis.
struct CVQAnalysisNames {
    const char* name;    // area and result branch
    const char* models;  // model link list
    const char* scores;  // score link list
    const char* count;
    const char* mode;
    const char* dirty;
    const char* dirtyTime;
    const char* show;  // score scatter components
    const char* check;
    const char* colours;
    const char* axisLabel;
    const char* header;  // first column of the panel's table
    const char* countLabel;
    const char* stat1;
    const char* stat2;
};
// The most components or classes a run computes.
inline constexpr int32_t kSoloMaxCount = 64;
// A count node as the loops over results read it: a typed or stored count
// beyond what a run computes names results there are none of.
inline int32_t ResultCount(int32_t count) { return count < kSoloMaxCount ? count : kSoloMaxCount; }
// The table by index; an index outside 0..4 is clamped.
const CVQAnalysisNames& Analysis(int32_t index);

// Command values of the analysis panels (CVQManager::Oper).
enum : int32_t {
    VQI_SOLO_PCA_CHECK = 5,
    VQI_SOLO_MCR_CHECK = 6,
    VQI_SOLO_DCA_CHECK = 7,
    VQI_SOLO_HCA_CHECK = 8,
    VQI_SOLO_PLS_CHECK = 9,
    VQI_SOLO_SHOW_SCATTER_PCA = 12,
    VQI_SOLO_SHOW_SCATTER_MCR = 13,
    VQI_SOLO_SHOW_DENDO = 15,
    VQI_SOLO_PCA_DELETE = 19,
    VQI_SOLO_PCA_SAVE = 22,
    VQI_SOLO_PCA_POPUP = 24,
    VQI_SOLO_MCR_DELETE = 27,
    VQI_SOLO_MCR_SAVE = 30,
    VQI_SOLO_MCR_POPUP = 31,
    VQI_SOLO_MCR_COPYSTAT = 32,
    VQI_SOLO_MCR_SAVESTAT = 33,
    VQI_SOLO_PCA_COPYSTAT = 35,
    VQI_SOLO_PCA_SAVESTAT = 36,
    VQI_SOLO_POPUPCLOSE = 37,
    VQI_SOLO_HCA_DELETE = 38,
    VQI_SOLO_HCA_POPUP = 39,
    VQI_SOLO_HCA_COPYSTAT = 40,
    VQI_SOLO_HCA_SAVESTAT = 41,
    VQI_SOLO_DCA_COPYSTAT = 42,
    VQI_SOLO_DCA_SAVESTAT = 43,
    VQI_SOLO_DCA_DELETE = 44,
    VQI_SOLO_DCA_POPUP = 45,
    VQI_SOLO_HCA_SAVE = 48,
    VQI_SOLO_DCA_SAVE = 51,
};
// The engine error dialog requested through "Temp"/"PLSDialog".
inline constexpr int32_t VQI_SOLO_PLS_DIALOG_ERROR_SOLO = 78;

// The eleven curve colours (0x00BBGGRR); item n takes entry n mod 11.
uint32_t DefaultColour(int32_t n);

// The automation client of the engine: its dispatch interface, called by
// the fixed dispatch identifiers.
class CVQExchangeFolder;

class CVQEngineDriver {
public:
    // Runs one script; 0 when it ran without error (-1 without a connection
    // or when the call itself failed).
    int32_t RunScript(std::u16string_view script);
    // The answer of the last script (after a failed start: its reason).
    std::u16string GetAnswer();
    // The same in the system code page, converted straight from the engine's text.
    std::string GetNarrowAnswer();
    // ":whos", its answer read and dropped; nothing without a connection.
    void ListWorkspace();
    // Whether the last call (a script or the reading of its answer) could
    // not be made at all: no connection, or the engine's link is gone. A
    // script the engine ran and refused is no failed call.
    bool LastCallFailed() const { return m_bCallFailed; }

protected:
    kestrola::com::ComPtr<kestrola::com::IDispatch> m_pDispatch;
    bool m_bCallFailed = false;
};

class CVQManager : public CVQEngineDriver {
public:
    std::u16string m_strWriteFolder;
    std::mutex m_ClassLock;  // guards m_aClasses
    CVQIntArray m_aClasses;
    std::atomic<int32_t> m_nNesting{0};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bPopupPCA{false}, m_bPopupMCR{false}, m_bPopupHCA{false},
        m_bPopupDCA{false};
    std::atomic<int32_t> m_bBusy{0};
    std::atomic<int32_t> m_bModelToEngine{0};
    std::atomic<int32_t> m_bModelCreated{0};
    // Held for the whole of an engine run, and by StartEngine and ReleaseEngine.
    std::recursive_mutex m_EngineLock;
    // The folder of the model file last handed to the engine: the engine's
    // model names that file, so it stays while the module runs.
    std::unique_ptr<CVQExchangeFolder> m_pModelFolder;

    // Connects the engine (nothing when connected): S_OK or E_FAIL.
    HRESULT StartEngine(CVQStatus* ctx);
    void SetEngineProperties(CVQStatus* ctx, const std::filesystem::path& preferences);
    // ":whos", then releases the dispatch interface; returns 0.
    int32_t ReleaseEngine();
    // The panels' command method (VQCommandProc form through OperProc).
    int32_t Oper(int32_t command, int32_t second, CVQStatus* ctx);
    // The calibration area's "Add" (through AddPLSModelProc): id is the active
    // spectral data when the panel was declared; the second parameter is not read.
    int32_t Add_PLSModel(int32_t id, int32_t unused, CVQStatus* ctx);
    int32_t BuildPanels(IVQWidger* widger, CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);
    int32_t OnScorePopup(IVQWidger* widger, CVQStatus* ctx);
};

CVQManager& Manager();
// The module's root and own key.
IVQRoot* SoloRoot();
int32_t SoloKey();
int32_t OperProc(void* object, int32_t command, int32_t second, CVQStatus* ctx);

// Node paths of a call.
CVQVar Cur(const CVQStatus* ctx);           // current-data root
CVQVar SoloParams(const CVQStatus* ctx);    // "Params"/<module>
CVQVar SoloLocals(const CVQStatus* ctx);    // "Locals"/<module>
int32_t ActiveImage(const CVQStatus* ctx);  // "ActDataType"/"SpIm", -1 when missing

// ---- Tree helpers ----------------------------------------------------------

std::u16string WideText(const CVQVar& node);
std::string NarrowText(const CVQVar& node);
std::u16string Widen(std::string_view ascii);
// The line count of a data document's values: total / points, lowered to
// "Temp"/"MaxRow" + 1 when that is neither 0 nor -1.
int32_t LineCount(const CVQVar& data, int32_t total, int32_t points);

// A printf format filled in, as the engine's scripts are written.
std::string Fill(const char* format, ...);
// The text with its ASCII letters in lower case.
std::string Lower(std::string text);

// Sizes of a data document (GetMatrixSize).
struct CVQSizes {
    int32_t dims = 0;    // highest axis with more than one value
    int32_t points = 0;  // axis 1
    int32_t l2 = 1, l3 = 1;
    int32_t spectra = 1;  // product of axes 2 and up
};
CVQSizes SizesOf(const CVQVar& data);

// ---- Shared services (result deletion, history) ------------------------------

int32_t DeleteAnalysisResults(CVQManager& m, int32_t index, CVQStatus* ctx);
int32_t GetHistoryMark(CVQStatus* ctx);
void WriteGeneratedHistory(const CVQVar& data, const char* text, CVQStatus* ctx);
int32_t MarkResultOrigin(const CVQVar& result, const CVQVar& source, int32_t kind, CVQStatus* ctx);
// Whether the engine's scripts and answers go to the debug log.
bool DebugLogOn(CVQStatus* ctx);
void WriteDebugLog(CVQStatus* ctx, std::u16string_view text);
// The same for a zero-terminated text (none: an empty message).
void WriteDebugLogText(const char16_t* text, CVQStatus* ctx);

// ---- Engine connection and plot flags -------------------------------------

int32_t FindShownAnalysisPlot(CVQStatus* ctx);
HRESULT IsOtherAnalysisPlotShown(int32_t index, CVQStatus* ctx);
int32_t MakeAnalysisPlotExclusive(int32_t index, CVQStatus* ctx);
// The engine preferences file: "default.xml" of the user's data folder,
// else of the install tree; where neither holds one, the install tree's.
std::filesystem::path PreferencesFile();
// The write folder a preferences text names ("$tempdir": the system
// temporary folder); the text unchanged without "$tempdir".
std::u16string WriteFolderFromPreferences(std::u16string_view folder);
// The write folder of a preferences file's text (Preferences / socketserver /
// writefilefolder); none when the file names none.
std::optional<std::u16string> PreferencesWriteFolder(const std::string& xml);

// ---- Runs --------------------------------------------------------------------

// A private folder for one run's exchange files (mode 0700, a lower-case
// path without quotes), removed with everything in it when it goes.
class CVQExchangeFolder {
public:
    explicit CVQExchangeFolder(CVQStatus* ctx);
    ~CVQExchangeFolder();
    CVQExchangeFolder(const CVQExchangeFolder&) = delete;
    CVQExchangeFolder& operator=(const CVQExchangeFolder&) = delete;
    bool Ok() const { return !m_Path.empty(); }
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};
// True when a path can go into a lower-cased, single-quoted script unchanged.
bool IsScriptSafePath(const std::string& path);

// Runs the engine steps of a run and gives their answer. Whatever is raised
// on the way (memory running out, the engine's link) is told once in the
// "Can not run SOLO server" box and gives no answer: the caller then ends
// the run as a finished one does.
std::optional<HRESULT> RunEngineSteps(CVQStatus* ctx, const std::function<HRESULT()>& steps);
HRESULT RunComponentAnalysis(CVQManager& m, int32_t mode, int32_t id, int32_t count, int32_t kind,
                             CVQStatus* ctx);
HRESULT RunHCAClustering(CVQManager& m, int32_t mode, int32_t id, int32_t count, CVQStatus* ctx);
HRESULT RunDCAClustering(CVQManager& m, int32_t mode, int32_t id, int32_t count, CVQStatus* ctx);
// Where the score of spectrum i on component j goes when a ZMC exchange
// file was used (blocks of l2 x l3 spectra).
int32_t ZmcScorePosition(int32_t i, int32_t j, int32_t spectra, int32_t l2, int32_t l3);
// The value count of a result block of `blocks` x `rows` x `length` values;
// -1 when it is more than a block's 32-bit count holds.
int32_t ResultBlockCount(int32_t blocks, int32_t rows, int32_t length);

// ---- Result import -----------------------------------------------------------

HRESULT ImportModelSpectra(int32_t id, int32_t count, int32_t kind, CVQStatus* ctx);
HRESULT ImportDCAModelSpectra(int32_t id, int32_t count, CVQStatus* ctx);
HRESULT ImportHCAModelSpectra(int32_t id, int32_t count, CVQStatus* ctx);
HRESULT ImportScoreImages(int32_t id, int32_t count, int32_t kind, CVQStatus* ctx);
HRESULT ImportDCAClassImages(CVQManager& m, int32_t id, int32_t count, int32_t progress,
                             CVQStatus* ctx);
HRESULT ImportHCAClassImages(int32_t id, int32_t count, CVQStatus* ctx);
HRESULT UpdateScoreScatter(int32_t mode, int32_t id, int32_t count, int32_t kind, CVQStatus* ctx);
HRESULT BuildDendrogram(int32_t mode, int32_t key, int32_t count, int32_t index, CVQStatus* ctx);
int32_t PaintLimitLines(void* object, intptr_t data, intptr_t drawer, CVQStatus* ctx);

// ---- Display -----------------------------------------------------------------

int32_t ShowAnalysisResults(CVQManager& m, int32_t index, int32_t mode, CVQStatus* ctx);
int32_t ShowExtraDisplay(int32_t index, int32_t mode, CVQStatus* ctx);
int32_t CheckStaleResults(CVQStatus* ctx);
bool FormatPCAStatistics(std::u16string& text, CVQStatus* ctx);
bool FormatMCRStatistics(std::u16string& text, CVQStatus* ctx);
bool FormatHCAStatistics(std::u16string& text, CVQStatus* ctx);
bool FormatDCAStatistics(std::u16string& text, CVQStatus* ctx);
// The module's clipboard texts: a copy goes as Unicode text, a paste reads
// the clipboard's text whole (no code page in between, so nothing is lost).
int32_t CopyTextToClipboard(std::u16string text);
int32_t PasteTextFromClipboard(std::u16string& text);

// ---- Panels --------------------------------------------------------------------

int32_t BuildAnalysisPanel(CVQManager& m, int32_t index, IVQWidger* widger, CVQStatus* ctx);
void CheckResultsUpToDate(int32_t index, CVQStatus* ctx);
void PrepareResultArea(int32_t index, CVQStatus* ctx);
// The same for the area of that name (the PLS calibration area).
void PrepareResultArea(const char* name, CVQStatus* ctx);
void SeedDcaColours(int32_t i, CVQStatus* ctx);
// The pending dialog of "Temp"/"PLSDialog" (none when missing or unknown).
int32_t DeclarePLSDialog(CVQStatus* ctx, IVQWidger* widger, void* object);
// The command of every dialog widget: closes the dialog, then the follow-up.
int32_t DialogCompleteProc(void* object, int32_t command, int32_t param, CVQStatus* ctx);
