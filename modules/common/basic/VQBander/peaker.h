#pragma once
// The module's one state object and the operations its services share: the
// peak table, the evaluators, the initialisation, the fit, the statistics and
// the baseline.

#include <atomic>
#include <cstdint>
#include <memory>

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
int32_t PeakAreas(int32_t dataID, CVQStatus* ctx);

// Peak search over a data (its upper envelope for a map), then the new table's initialisation.
int32_t FindPeaks(CVQPeaker& module, int32_t dataID, int32_t halfWindow, int32_t flags,
                  CVQStatus* ctx, double fraction);

// Peak commands of the panel.
enum { VQI_PEAK_FIND = 0, VQI_PEAK_FIT = 1 };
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

// Baseline.
int32_t EvaluateBaseline(float* out, const float* curveX, const CVQVar& data, const float* xs,
                         int32_t n, const float* curve, int32_t m, bool hasCurve, CVQStatus* ctx,
                         const float* row, int32_t rowLength);
// A baseline point's y: the stored one, or with "Attach to curve" (mode 0x2)
// the curve's value at x, averaged over the noise window with mode 0x4.
float CurveValue(int32_t mode, float x, float fallback, const float* values, bool attach,
                 int32_t points, const float* axis, int32_t n);
// The data's baseline settings from the panel's, where the data has none.
void InitBaseFromParams(const CVQVar& data, CVQStatus* ctx);
// The "Mouse" hook of the tool "Base": (module, data path, drawer, context).
int32_t EditBaselinePoint(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);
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

int32_t FitBaseline(CVQPeaker& module, const CVQVar& data, int32_t degree, float* y, const float* x,
                    int32_t count, float* rows, int32_t rowIndex, int32_t m, int32_t flags,
                    int32_t maxPoints, int32_t noisePoints);
