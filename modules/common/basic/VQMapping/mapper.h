#pragma once
// The command object of the mapping module: its state, the map update pass,
// the probe, and the model operations that reach the tree.
//
// CVQMapper is the facade: it keeps the operations the panels, hooks and
// commands name, and owns its parts (mapper_part.h), each of which keeps
// its state to itself:
//   mapper_motion.h  CVQMapMotion (cursor motion across a map)
//   mapper_video.h   CVQMapVideo (the video areas zoomed to the map)
//   mapper_ratio.h   CVQMapRatio (the ratio map, the average under the cursor)
//   mapper_pls.h     CVQMapPls (PLS prediction of maps, the probe and spectra)
//   mapper_profile.h CVQMapProfiles (spectral profiles)
//   mapper_cls.h     CVQMapCls (CLS fits of targets and probes)
//   mapper_classes.h CVQMapClasses (the class-distribution view, the dendrogram view)
//   mapper_peaks.h   CVQMapPeaks (peak-fit maps, the probe's peak tables)

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_classes.h"
#include "modules/common/basic/VQMapping/mapper_cls.h"
#include "modules/common/basic/VQMapping/mapper_motion.h"
#include "modules/common/basic/VQMapping/mapper_peaks.h"
#include "modules/common/basic/VQMapping/mapper_pls.h"
#include "modules/common/basic/VQMapping/mapper_profile.h"
#include "modules/common/basic/VQMapping/mapper_ratio.h"
#include "modules/common/basic/VQMapping/mapper_video.h"
#include "modules/common/basic/VQMapping/model_engine.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class IVQDrawer;

// Codes of CVQMapper::Oper.
inline constexpr int32_t VQI_OVERLAY_CLEAR = 0;
inline constexpr int32_t VQI_MAPPER_MASK = 1;
inline constexpr int32_t VQI_OVERLAY_COMMON = 2;
inline constexpr int32_t VQI_MODEL_SHOW_CLS = 7;
// Codes of CVQMapper::OperModel.
inline constexpr int32_t VQI_MODEL_REMOVE = 0;
inline constexpr int32_t VQI_MODEL_CUT = 1;
inline constexpr int32_t VQI_MODEL_COPY = 2;
inline constexpr int32_t VQI_MODEL_PASTE = 3;
inline constexpr int32_t VQI_MODEL_OPEN = 5;
inline constexpr int32_t VQI_MODEL_SAVE = 6;
inline constexpr int32_t VQI_MODEL_CONVERT = 8;
inline constexpr int32_t VQI_MODEL_NEW_SPIM = 9;
// Codes of CVQMapper::GenerSpIm.
inline constexpr int32_t VQI_SPIM_ADD = 0;
inline constexpr int32_t VQI_SPIM_INSERT = 1;
inline constexpr int32_t VQI_SPIM_NEW = 2;
inline constexpr int32_t VQI_SPIM_CONVERT = 3;
inline constexpr int32_t VQI_SPIM_ADD_ALL = 4;
inline constexpr int32_t VQI_SPIM_INSERT_ALL = 5;
inline constexpr int32_t VQI_SPIM_DEL = 6;
inline constexpr int32_t VQI_SPIM_DEL_ALL = 7;

// The spectra under the last cursor region.
class CVQCursorSelection {
public:
    void Collect(int32_t index, int32_t spectra, int32_t type);
    CVQCriticalSection m_Lock;
    int32_t m_nType = -1;  // 0 point, a region type, -1 before any cursor spectrum
    int32_t m_nPoint = -1;
    int32_t m_nBytes = 0;
    std::vector<uint8_t> m_Bits;
};

struct CVQMapNavigation {
    int32_t m_nStep = 0;
};

// One colour layer's map request of the update pass.
struct CVQMapRequest {
    CVQVar image, map;
    bool baseline = false;
    double from = 0.0, to = 0.0;
    int32_t kind = 0;
    int32_t options = 0;
    CVQVar kindNode, modeNode, probeValues, rangeNode, active;
    int32_t layer = 0;
    bool renewed = false;
};

// The prepared inputs of a CLS fit: models (H rows of S, normalised when
// asked), their subset inverses, and what a row job checks for changes.
struct CVQClsFit {
    const float* models = nullptr;
    const CVQGramTable* inverses = nullptr;
    int32_t H = 0, K = 0, S = 0, L = 0;
    int32_t allowNegative = 0;
    float* table = nullptr;  // K floats per spectrum
    int32_t rows = 0;
    int32_t spectra = 0;     // spectra of the target, fitted or not
    bool acquiring = false;  // the program's state word was set at the start
    CVQVar list, probeValues;
    int32_t probeStamp = 0;
    int32_t remembered = 0;  // "ModelMode" & the fit mask at the start
    // A pending sum or subtraction of the selected models (0 none, 1 sum, 2
    // subtract) rewrites the rows of sumImage from the row fits.
    CVQVar scores;              // the target's score image list
    std::atomic<int32_t>* highest = nullptr;  // the highest row fitted so far
    int32_t sum = 0;
    uint32_t sumMask = 0;
    CVQVar sumImage;
    const std::vector<float>* norms = nullptr;
};

// The data whose ID the slot holds, made when missing (its ID then stored
// in the slot), with the given "Type".
CVQVar DerivedData(IVQRoot* root, const CVQVar& slot, const char* type, CVQStatus* ctx);

class CVQMapper {
public:
    void Attach(IVQRoot* root, int32_t key) {
        m_pRoot = root;
        m_nKey = key;
        m_Engine.m_pRoot = root;
        // A new root is a new session: nothing selected or remembered of the last one.
        {
            CVQLock lock(&m_Selection.m_Lock);
            m_Selection.m_nType = -1;
            m_Selection.m_nPoint = -1;
            m_Selection.m_nBytes = 0;
            m_Selection.m_Bits.clear();
        }
        m_nCursorFirst = m_nCursorLast = 0;
        m_dCursorX1 = m_dCursorX2 = 0.0;
        m_Profiles.Reset();
        m_Pls.Reset();
        m_Video.Reset();
        m_nSelectedModels = 0;
        m_nNormalised = -1;
    }

    // The "Background" hook: the update pass under the documents lock.
    static int32_t Background(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    int32_t UpdateMaps(bool correct, CVQStatus* ctx);
    // Writes the probe's spectrum back into the selected spectra.
    int32_t Correct(int32_t, int32_t, CVQStatus* ctx);
    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    // Moves the window under the mouse within or between the two tiled rows.
    int32_t OperWindow(int32_t p1, int32_t, CVQStatus* ctx);

    // Spectral profiles: spectra added, inserted or deleted one at a time (mapper_profile.h).
    int32_t GenerSpIm(int32_t operation, int32_t argument, CVQStatus* ctx) {
        return m_Profiles.GenerSpIm(operation, argument, ctx);
    }
    int32_t AddToProfile(const CVQVar& profile, const CVQVar& source, int32_t kind, int32_t flags,
                         int32_t* newId, int32_t position, CVQStatus* ctx) {
        return m_Profiles.AddToProfile(profile, source, kind, flags, newId, position, ctx);
    }

    // The "Paint" hook: concentration legends of a spectrum fitted by CLS or PLS.
    static int32_t PaintLegends(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx);
    // y: the top of the legend; receives the line below its last line.
    void DrawClsLegend(const CVQVar& data, IVQDrawer* drawer, int32_t* y, CVQStatus* ctx);
    void DrawPlsLegend(const CVQVar& data, IVQDrawer* drawer, int32_t y, CVQStatus* ctx);

    // Builder hooks: called with the widget service as their first value.
    static int32_t BuildMainTab(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    static int32_t BuildAreaMenu(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    static int32_t BuildMappingPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    static int32_t BuildRightTreat(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    static int32_t BuildDispTag(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    // The path of the data the models act on (it may not exist).
    CVQVar GetModelTarget(CVQStatus* ctx, int32_t dataId) const;

    int32_t MakeCursorMap(const CVQMapRequest& request, CVQStatus* ctx);
    // The ratio map and the average under the cursor (mapper_ratio.h).
    int32_t UpdateRatioMap(const CVQVar& image, int32_t id, int32_t mode, CVQStatus* ctx) {
        return m_Ratio.UpdateRatioMap(image, id, mode, ctx);
    }
    int32_t UpdateAreaAverage(CVQStatus* ctx) { return m_Ratio.UpdateAreaAverage(ctx); }
    int32_t MakeCursorSpectrum(const CVQVar& image, const CVQVar& probe, double x1, double y1,
                               double x2, double y2, int32_t type, int32_t plane, bool correct,
                               const CVQVar& polygon, CVQStatus* ctx);
    void RefreshProbe(bool correct, CVQStatus* ctx);
    int32_t HideSpectra(int32_t mode, CVQStatus* ctx);

    // The CLS results of a target and its probe, recomputed when out of date (mapper_cls.h).
    int32_t UpdateModels(const CVQVar& target, const CVQVar& probe, CVQStatus* ctx) {
        return m_Cls.UpdateModels(target, probe, ctx);
    }
    void KeepStoredModelResults(const CVQVar& stamps, bool* size, bool* geometry, bool* values,
                                CVQStatus* ctx) {
        m_Cls.KeepStoredModelResults(stamps, size, geometry, values, ctx);
    }
    CVQMapCls& Cls() { return m_Cls; }
    // The models fitted to the active single data ("ActData1") when they are
    // used for a spectrum.
    void UpdateActiveModels(CVQStatus* ctx);
    // Shows the score and band images derived from a map once per map.
    int32_t ShowMapChildren(int32_t mapId, CVQStatus* ctx);

    // The video areas zoomed to the map (mapper_video.h).
    int32_t ZoomVideoToMap(const CVQVar& map, int32_t displayMode, const char* areaName,
                           int32_t mapId, CVQStatus* ctx) {
        return m_Video.ZoomVideoToMap(map, displayMode, areaName, mapId, ctx);
    }
    int32_t UpdateMapVideo(const CVQVar& image, int32_t id, CVQStatus* ctx) {
        return m_Video.UpdateMapVideo(image, id, ctx);
    }

    // One map per parameter of the peak table marked for mapping (mapper_peaks.h).
    int32_t UpdatePeakMaps(const CVQVar& image, bool dataChanged, CVQStatus* ctx, int32_t n) {
        return m_Peaks.UpdatePeakMaps(image, dataChanged, ctx, n);
    }
    // The peak and base tables of map point index into the probe, or back
    // from the probe into the image with correct.
    void CopyPointTables(const CVQVar& image, const CVQVar& probe, bool correct, int32_t index) {
        m_Peaks.CopyPointTables(image, probe, correct, index);
    }
    CVQMapPeaks& Peaks() { return m_Peaks; }

    // PLS prediction of map q and probe r, recomputed when its inputs changed (mapper_pls.h).
    int32_t UpdatePls(int32_t q, int32_t r, int32_t previous, CVQStatus* ctx) {
        return m_Pls.UpdatePls(q, r, previous, ctx);
    }
    CVQMapPls& Pls() { return m_Pls; }

    // The class-distribution view of data q in the "Distr" area (mapper_classes.h).
    int32_t UpdateClassView(int32_t q, CVQStatus* ctx) { return m_Classes.UpdateClassView(q, ctx); }
    CVQMapClasses& Classes() { return m_Classes; }

    // One step of the cursor motion; the map panel builder calls it per pass.
    void MoveItem(CVQStatus* ctx) { m_Motion.MoveItem(ctx); }
    CVQMapMotion& Motion() { return m_Motion; }

    // Derived data.
    int32_t SetupDerived(const CVQVar& source, const CVQVar& matrix, const CVQVar& derived,
                         const CVQVar& record, int32_t first, int32_t end, int32_t* points,
                         bool keepTypeAndUnit);
    void WriteGeneratedHistory(const CVQVar& derived, const char* text, CVQStatus* ctx);
    static int32_t SetIfChanged(const CVQVar& node, int32_t value);
    static int32_t SetIfChanged(const CVQVar& node, double value);
    static int32_t ResetIfChanged(const CVQVar& node, int32_t value);
    int32_t FindRangeIndexes(const CVQVar& data, int32_t axis, double start, double end,
                             int32_t* from, int32_t* to);
    // The axis value nearest to value (the value itself for an ellipse);
    // nothing when the axis cannot be read.
    std::optional<double> AxisPositionAt(const CVQVar& data, int32_t type, int32_t axis,
                                         double value);
    static bool InEllipseCell(const float* ax, int32_t nx, const float* ay, int32_t ny, int32_t col,
                              int32_t line, double x1, double y1, double x2, double y2);
    static bool InPolygonCell(const float* ax, int32_t nx, const float* ay, int32_t ny, int32_t col,
                              int32_t line, const std::vector<VQPoint>& sorted);
    static std::vector<VQPoint> SortedPolygon(const CVQVar& points);

    // "SubFit": subtracts the fit by n models and l baseline terms from every spectrum.
    int32_t SubtractModels(int32_t dataId, const int32_t* modelIds, int32_t n, int32_t l,
                           CVQStatus* ctx);
    // Replaces every spectrum of a data by its reconstruction from its first
    // count principal components. 0 (also when stopped), E_FAIL otherwise.
    int32_t SmoothByPca(int32_t dataId, int32_t count, CVQStatus* ctx);
    // Loadings of the active spectral image as its models.
    int32_t RunPcaModel(double thresholdPercent, int32_t count, int32_t modelMode, bool replace,
                        CVQStatus* ctx);
    // The model panel's "Create": PCA or the multivariate routine by the
    // method of "ModelMode", with the engine marked busy. Returns 0.
    int32_t NewModel(int32_t, int32_t, CVQStatus* ctx);
    // A single spectrum becomes the next model of the list.
    int32_t AddModel(int32_t sourceId, int32_t, CVQStatus* ctx);
    int32_t OperModel(int32_t operation, int32_t argument, CVQStatus* ctx);
    int32_t RemoveModels(CVQStatus* ctx);
    void PasteModels(const CVQVar& clipboard, CVQStatus* ctx);
    // The probe's spectrum replaced by the residual of its fitted models (one
    // undo step); E_FAIL, nothing changed, when there is none to take.
    int32_t ConvertResidual(int32_t id, CVQStatus* ctx);
    // Models by the multivariate routine (every method but PCA).
    int32_t BuildModels(double threshold, int32_t count, int32_t mode, bool replace,
                        CVQStatus* ctx);
    // The model list in force: the module's own, or "Depends"/<id>/"Model".
    CVQVar GetModelList(CVQStatus* ctx, int32_t dataId) const;
    // Turns a new data into the next model of the list and shows it.
    int32_t AttachModel(const CVQVar& image, const CVQVar& model, int32_t id, CVQStatus* ctx,
                        int32_t source);

    CVQVar Params(CVQStatus* ctx) const;
    CVQVar Locals(CVQStatus* ctx) const;

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    CVQCursorSelection m_Selection;
    std::atomic<int32_t> m_bBusy{0};  // a spectral-profile operation runs
    int32_t m_nCursorFirst = 0, m_nCursorLast = 0;
    int32_t m_nPendingSum = 0;     // 1 sum, 2 subtract the selected models on the next pass
    double m_dCursorX1 = 0.0, m_dCursorX2 = 0.0;
    CVQModelEngine m_Engine;
    CVQMapNavigation m_Navigation;
    // The models checked for sum or subtraction in the last panel pass.
    int32_t m_nSelectedModels = 0;
    // "Normalize loadings" as last applied to the model area (-1: never).
    int32_t m_nNormalised = -1;
    // Parameter names of the peak being mapped, three characters each (the
    // peak maps on the background pass; the panel lists its own).
    char m_aPeakNames[8][4] = {};

private:
    friend class CVQMapPanel;
    friend class CVQMapperPart;
    // The parts, each with its own state (see the list at the top).
    CVQMapMotion m_Motion{*this};
    CVQMapVideo m_Video{*this};
    CVQMapRatio m_Ratio{*this};
    CVQMapPls m_Pls{*this, m_Engine};
    CVQMapProfiles m_Profiles{*this};
    CVQMapCls m_Cls{*this};
    CVQMapClasses m_Classes{*this, m_Engine};
    CVQMapPeaks m_Peaks{*this};
    void DeclareMapWindows(class CVQMapPanel& panel, const int32_t* list, int32_t count);
    void DeclareCharacterisation(class CVQMapPanel& panel);
    void DeclarePeakFit(class CVQMapPanel& panel);
    void DeclareModelPanel(class CVQMapPanel& panel);
    void DeclareModelSections(class CVQMapPanel& panel, const CVQVar& target, const CVQVar& list);
    void DeclareDisplayOptions(class CVQMapPanel& panel);
    void DeclareVideoRow(class CVQMapPanel& panel);
    void DeclarePlsOptions(class CVQMapPanel& panel);
    void DeclareProfilePanel(class CVQMapPanel& panel);
    int32_t LoadKeptModels(const CVQVar& image, const CVQVar& list, int32_t t, int32_t s,
                           float* rows, CVQStatus* ctx);
    // What a written model's own "ModelMode" becomes: removed (the
    // multivariate routine), kept as it is (the serial PCA build), or given
    // bit 0x1 on top of what it holds (the parallel PCA build).
    enum class ModelModeMark { Removed, Kept, PcaBit };
    // A new model joins the model list of listSource (0: the one in force).
    int32_t WriteModel(const CVQVar& image, const float* row, int32_t s, int32_t reuseId,
                       ModelModeMark mark, CVQStatus* ctx, int32_t listSource = 0);
    int32_t Show(int32_t code, int32_t id, CVQStatus* ctx);
    CVQVar ActiveImage(CVQStatus* ctx, int32_t* id) const;
    void RefreshProbeAt(const CVQVar& image, int32_t id, bool correct, CVQStatus* ctx);

    CVQCriticalSection m_ModuleLock;
    std::mutex m_ProbeLock;
    int32_t m_aLastImage[2] = {0, 0};
    int32_t m_aLastActive[2] = {0, 0};  // "ActData1" of the previous pass, per context kind
    int32_t m_nLastShownMap = 0;
    int32_t m_nLastRenewals = 0;
    uint32_t m_nLastBusyDeadline = 0;  // the busy timer's deadline seen by the last pass
    int32_t m_nLastRenewalImage = -1;
};

CVQMapper& Mapper();
