#pragma once
// The module's one state object and the operations its services share: the
// peak table, the evaluators, the initialisation, the fit, the statistics and
// the baseline.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

inline constexpr int32_t kMaxPeaks = 176;

// The baseline point the last press of the tool "Base" picked (index = count:
// the place of a new point), with what the drags check it against.
struct CVQBaseSelection {
    bool valid = false;
    int32_t dataID = 0;
    int32_t index = 0;
    int32_t count = 0;  // the data's points at the press (or after the last drag)
    VQPoint point{};    // the picked point as it was last read or written
};

class IVQDrawer;
class IVQWidger;

inline constexpr int32_t kMaxCurvePoints = 1024;
inline constexpr int32_t kNameCells = 8;

// The peak table, the peak copy and the formula variable rows keep a
// parameter's whole name (the formula parser's names have at most seven
// characters): the peak placement and the fit write and read its value, its
// initial value and its limits under that name.
inline constexpr int32_t kVarNameWidth = 8;

// The first kNameCells parameter names of a formula list into cells; answers how many it has.
int32_t ListParameterNames(CVQVar& list, char (&cells)[kNameCells][kVarNameWidth]);

// A class whose name other modules also use lives in namespace bander, so one program
// holding both never mixes them; the module names it unqualified.
namespace bander {
// The command object of the floating peak table window.
struct CVQBeter {
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
};
}  // namespace bander
using bander::CVQBeter;

struct CVQPeaker {
    // Held by the initialisation, the search and the fit; only tried by the background refresh.
    CVQCriticalSection m_TableLock;
    int32_t m_nFitFirst = 0;
    int32_t m_nFitLast = 0;
    // Menu target: the peak (kind 0) or baseline point (kind 1) picked; marker 9 once picked.
    int32_t m_nMenuIndex = 0;
    int32_t m_nMenuKind = 0;
    int32_t m_nMenuMarker = 0;
    CVQBaseSelection m_BaseSelection;
    // Label rectangles of the last drawing in an interactive area: what the peak tool picks.
    RECT m_Labels[kMaxPeaks] = {};
    int32_t m_nLabels = 0;
    // The active peak's curve as last drawn, and the point nearest to its position.
    POINT m_Curve[kMaxCurvePoints] = {};
    int32_t m_nCurve = 0;
    int32_t m_nCurveNearest = 0;
    // Parameter names (the peak table, its copy, the pop-up menu) and the formula variables.
    char m_Names[kNameCells][kVarNameWidth] = {};
    int32_t m_nNames = 0;
    char m_Vars[kNameCells][kVarNameWidth] = {};
    // Set by the precision radios; the next table build drops its value cells once.
    uint8_t m_bTableRefresh = 0;
    CVQBeter m_Beter;
};

// Kept from the first call.
IVQRoot* BanderRoot();
int32_t BanderKey();
CVQPeaker& Peaker();

CVQVar DataPath(CVQStatus* ctx, int32_t id);
CVQVar ModuleParams(CVQStatus* ctx);
CVQVar ModuleLocals(CVQStatus* ctx);
// Spectra of a data: the product of the axis lengths from axis 2 on.
int32_t SpectrumCount(const CVQVar& data);
// Lines of a matrix of values / n values, limited by a growing data's "Temp"/"MaxRow".
int32_t RowCount(const CVQVar& data, int32_t values, int32_t n);

// Peak table.
int32_t SetPeak(CVQPeaker& module, const CVQVar& data, int32_t n, bool height, bool width,
                CVQStatus* ctx, bool checkShape, double position, double heightValue);
int32_t ClampWidth(const CVQVar& record, double* width, CVQStatus* ctx);
int32_t InitialiseWithMode(CVQPeaker& module, const CVQVar& data, CVQStatus* ctx, bool background);
int32_t InitialisePeaks(CVQPeaker& module, const CVQVar& data, int32_t mode, CVQStatus* ctx,
                        bool background);

// Evaluators: peak n alone, or the whole table (index -1).
// row/rowLength: the peak's own start of a spectrum's parameter row, or none for the table.
int32_t EvaluatePeak(const CVQVar& data, int32_t n, const float* x, float* out, int32_t count,
                     const float* row = nullptr, int32_t rowLength = 0);
int32_t EvaluateAllPeaks(const CVQVar& data, int32_t index, const float* x, float* out,
                         int32_t count);

// Fit and statistics.
int32_t FitPeaks(int32_t from, int32_t to, CVQPeaker& module, int32_t dataID, uint32_t type,
                 int32_t iterations, int32_t flag, CVQStatus* ctx);
int32_t ComputeFitStatistics(const CVQVar& data, CVQStatus* ctx);
int32_t RefreshFitStatistics(const CVQVar& data, CVQStatus* ctx);
int32_t BackgroundRefresh(void* module, intptr_t, intptr_t, CVQStatus* ctx);
int32_t ComputePeakAreas(int32_t dataID, CVQStatus* ctx);

// Peak search over a data (its upper envelope for a map), then the new table's initialisation.
int32_t FindPeaks(CVQPeaker& module, int32_t dataID, int32_t halfWindow, int32_t flags,
                  CVQStatus* ctx, double fraction);

// Peak commands of the panel, the table and the pop-up menu.
enum {
    VQI_PEAK_FIND = 0,
    VQI_PEAK_FIT = 1,
    VQI_PEAK_COPY = 2,
    VQI_PEAK_PASTE = 3,
    VQI_PEAK_CLEAR = 4,
    VQI_PEAK_CHANGE = 5,
    VQI_PEAK_CONV = 6,
    VQI_PEAK_REMOVE = 7,
    VQI_PEAK_REMOVE_ALL = 8,
    VQI_PEAK_SELECT = 9,
    VQI_PEAK_SCONV = 11,
    VQI_PEAK_REFRESH = 12,
    VQI_PEAK_ADJUST = 13,
    VQI_PEAK_INTENS = 15,
};
enum { VQI_PEAK_TABLE = 0, VQI_PEAK_TABLE_REFRESH = 1 };
inline constexpr int32_t kMaxBand = 35;  // rows of one page of the peak table
struct CVQPeakCommand {
    CVQPeaker* module = nullptr;
    int32_t dataID = -1;
    int32_t code = 0;
    int32_t second = 0;
    int32_t halfWindow = 15;  // "PeakSize"
    int32_t flags = 0;        // bit 0: a user operation (announced, stoppable, restored)
    CVQStatus* ctx = nullptr;
    double fraction = 0.1;  // "PeakAmpl" / 100
};
int32_t RunPeakCommand(const CVQPeakCommand& request);
// The widget command (object: the module's CVQPeaker).
int32_t OperPeak(void* object, int32_t code, int32_t second, CVQStatus* ctx);
// Paging and refresh of the peak table.
int32_t OperTable(void* object, int32_t code, int32_t second, CVQStatus* ctx);
// The baseline panel's command: fit, subtract, copy, paste or clear the current data's baseline.
int32_t OperBase(void* object, int32_t code, int32_t second, CVQStatus* ctx);
// Replaces every spectrum by baseline plus peaks (index -1: all) and drops the fit tables.
int32_t ConvertToModel(int32_t dataID, int32_t flags, int32_t peakIndex, CVQStatus* ctx);
// The peak table as tab-separated text on the clipboard; the text is also returned.
int32_t CopyPeakTable(CVQPeaker& module, const CVQVar& data, CVQStatus* ctx,
                      std::string* text = nullptr);
// The name of band file z next to the whole model's file <stem><extension>:
// <stem>_<z><extension>, or the next free <stem>_<z>-<k><extension>.
std::u16string FreeBandName(const std::u16string& stem, int32_t z, const std::u16string& extension);
// Shape texts of PeakShape 0-6.
const char* ShapeText(int32_t shape);
// The shape new peaks get until the user picks another: Gauss. Shape 0, the
// blank formula, draws and fits no curve, so a first fit would show peaks
// without their height and width.
inline constexpr int32_t kDefaultPeakShape = 1;

// Drawing and mouse hooks: (module, data path, drawer, context).
int32_t DrawPeaks(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);
int32_t DrawBaseline(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);
int32_t EditPeakWithMouse(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);
// The drawer of a curve hook's call, or null when the hook draws nothing: no
// data path or drawer, a stale paint, or an area that shows no curves.
IVQDrawer* CurveDrawer(intptr_t dataPath, intptr_t drawer);
// Builder hooks: (module, widget service, 0, context).
int32_t BuildPeakMenu(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildMouseTools(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildBaselinePanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildMapPeakPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildPeakPanel(CVQStatus* ctx, CVQPeaker& module, IVQWidger& widger);
int32_t BuildPeakTable(IVQWidger& widger, CVQStatus* ctx, CVQPeaker& module, const CVQVar& data,
                       const CVQVar& owner);
int32_t BuildVariableTable(CVQPeaker& module, IVQWidger& widger, CVQStatus* ctx);
// The data the panels and commands work on, and the owner of a single spectrum's peaks.
CVQVar CurrentSpectralData(CVQStatus* ctx);
CVQVar ResolveParentData(const CVQVar& data, CVQStatus* ctx);

// Baseline.
int32_t EvaluateBaseline(float* out, const float* curveX, const CVQVar& data, const float* xs,
                         int32_t n, const float* curve, int32_t m, bool hasCurve, CVQStatus* ctx,
                         const float* row, int32_t rowLength, IVQDrawer* drawer = nullptr);
// A baseline point's y: the stored one, or with "Attach to curve" (mode 0x2)
// the curve's value at x, averaged over the noise window with mode 0x4.
float CurveValue(int32_t mode, float x, float fallback, const float* values, bool attach,
                 int32_t points, const float* axis, int32_t n);
// The data's baseline settings from the panel's, where the data has none.
void InitBaseFromParams(const CVQVar& data, CVQStatus* ctx);
// The "Mouse" hook of the tool "Base": (module, data path, drawer, context).
int32_t EditBaselinePoint(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);
// Whether a baseline polynomial of this degree fits a spectrum of the given
// points: a degree is the user's number (or a file's), and one that is not
// below the point count would only ask for room and terms no fit can fill.
inline bool FittableDegree(int32_t degree, int32_t points) {
    return degree < (points > 1 ? points : 1);
}
void WriteBaseFormula(const CVQVar& data, const double* coefficients, int32_t degree);
double NoiseMean(const float* values, int32_t n, double fallback, int32_t half, int32_t centre);
double EstimateNoise(const float* values, int32_t n);
int32_t TreatBase(int32_t dataID, int32_t type, int32_t from, int32_t to, int32_t mode,
                  int32_t method, int32_t degree, int32_t flag, CVQStatus* ctx);

// A float block of the tree taken whole; empty when missing or with access code 0.
struct CVQFloatBlock {
    CVQVar node;
    float* data = nullptr;
    int32_t count = 0;
    int32_t code = 0;
    CVQFloatBlock(const CVQVar& path, int32_t accessCode, int32_t size = 0);
    ~CVQFloatBlock();
    void Release();
    // Releases what is held and takes the same node under another access.
    void Open(int32_t accessCode, int32_t size);
    CVQFloatBlock(const CVQFloatBlock&) = delete;
    CVQFloatBlock& operator=(const CVQFloatBlock&) = delete;
};

// The intensity lines of a data through the matrix access (its "Mask",
// "Real" and "LookUp" tables), opened with a block-access code; a line is a
// zeroed one when the tables hide it. Lines(): the logical lines, limited by
// "Temp"/"MaxRow".
class CVQLineReader {
public:
    CVQLineReader(const CVQVar& data, int32_t points, int32_t code);
    ~CVQLineReader();
    CVQLineReader(const CVQLineReader&) = delete;
    CVQLineReader& operator=(const CVQLineReader&) = delete;
    bool IsOpen() const { return m_pAccess != nullptr; }
    int32_t Lines() const { return m_nLines; }
    int32_t Kind() const { return m_nKind; }
    // Whether the root's row workers (general call 55) reach every line: float
    // values and no real table without a look-up table.
    bool ForWorkers() const { return m_nKind == VQ_FLOAT && m_bWorkersSeeAll; }
    // The floats of line r (written back, for a writing access, when the next
    // line is taken or the reader closes); null past the last line.
    float* Line(int32_t r);
    void Close() { m_pAccess.reset(); }

private:
    bool Open(const CVQVar& data, int32_t code);
    CVQVar m_Axis, m_Values;
    int32_t m_nPoints = 0, m_nStored = 0, m_nLines = 0, m_nKind = 0;
    bool m_bWorkersSeeAll = false;
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
};

// The data's x axis ("Matrix"/"Axis"/1) as floats through the matrix access:
// read in its stored kind (floats, doubles, 32-bit integers, bytes or pixels)
// and through the axis's own "Mask", "Real" and "LookUp" tables, so an axis
// kept as other numbers or behind a table reads as the values it stands for.
// data is null when the axis cannot be opened.
class CVQAxisLine {
public:
    explicit CVQAxisLine(const CVQVar& document);
    ~CVQAxisLine();
    CVQAxisLine(const CVQAxisLine&) = delete;
    CVQAxisLine& operator=(const CVQAxisLine&) = delete;
    const float* data = nullptr;
    int32_t count = 0;

private:
    CVQVar m_Axis, m_Values;
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
};

int32_t FitBaseline(CVQPeaker& module, const CVQVar& data, int32_t degree, float* y, const float* x,
                    int32_t count, float* rows, int32_t rowIndex, int32_t m, int32_t flags,
                    int32_t maxPoints, int32_t noisePoints);
