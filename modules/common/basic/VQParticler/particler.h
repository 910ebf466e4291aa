#pragma once
// VQParticler, the particle analysis: the particle table of the active
// particle data with its order, filters and classes, statistics and
// distributions, the threshold histogram, the probe and the selected
// particle, the text form, the main-tab page and the area menu.
//
// The GUI, widget-call, idle and report threads all reach the manager:
// flags and counts are atomics, the lists under the module mutex.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "particle_kernels.h"
#include "sdk/module_utils.h"
#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQPanelWriter;

class IVQDrawer;
class IVQWidger;

enum VQParticlerCommand : int32_t {
    VQI_PARTICLER_EXTEND = 0,
    VQI_PARTICLER_SELECT = 1,
    VQI_PARTICLER_CURSOR = 2,
    VQI_PARTICLER_INCLUDE = 3,
    VQI_PARTICLER_ID = 4,
    VQI_PARTICLER_OPEN = 5,
    VQI_PARTICLER_SAVE = 6,
    VQI_PARTICLER_COPY = 7,
    VQI_PARTICLER_PASTE = 8,
    VQI_PARTICLER_PRINT = 9,
    VQI_PARTICLER_ACT_TABLE = 10,
    VQI_PARTICLER_MEASUREMENT = 11,
    VQI_PARTICLER_ROW = 12,
    VQI_PARTICLER_ZOOM = 13,
    VQI_PARTICLER_COPY_TO_GRADIENT = 14,
    VQI_PARTICLER_CORRECT_SPECTRUM = 15,
    VQI_PARTICLER_BROWSE = 16,
};

// Where the result table's columns and rows lie, as its last build measured them.
struct CVQTableLayout {
    int32_t borders[17] = {};
    int32_t widths[16] = {};
    int32_t headerHeight = 0;
    uint32_t headerWords[16] = {};  // each header title's third option word (its sort mark)
    bool headerShown[16] = {};      // the title had its window (and so its natural size) on the last build
    int32_t rowTop[256] = {};
    int32_t rowHeight[256] = {};
};

// The grid of a video mosaic as the sequencer announced it.
struct CVQVideoGrid {
    double first[2] = {0, 0}, last[2] = {0, 0};  // centres of the first and last tile
    int32_t count[2] = {1, 1};                   // tiles per row, per column
    double size[2] = {0, 0};                     // extent of one tile
};

// Whether tile (column, row) of the grid belongs to a sample of width W and
// height H centred on 0 (shape bit 0 ellipse, bits 0 and 1 its negative
// quadrant); survey > 0 spreads that many tiles evenly over the sample.
bool TileInsideSample(int32_t column, int32_t row, const CVQVideoGrid& grid, int32_t shape, int32_t survey,
                      double W, double H);
// The same for every tile of the grid at once, row by row, in one pass.
std::vector<bool> TilesInsideSample(const CVQVideoGrid& grid, int32_t shape, int32_t survey, double W, double H);

class CVQManager {
public:
    int32_t Oper(int32_t code, int32_t arg, CVQStatus* ctx);

    // Hooks.
    int32_t BuildMainTab(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildAreaMenu(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildTopBar(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildResultPanel(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildThresholdPanel(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildExperimentPanel(IVQWidger* w, CVQStatus* ctx);
    int32_t Idle(CVQStatus* ctx);
    int32_t IdlePass(CVQStatus* ctx);

    // The idle pass's upkeep: finder settings kept with each particle data
    // ("PartPar"), and the particle-image area "SpImP" showing only images
    // linked to the active particle data.
    void ExchangeFinderSettings(const CVQVar& P, CVQStatus* ctx);
    void KeepParticleImageArea(const CVQVar& P, CVQStatus* ctx);

    // Recomputations of the idle pass.
    int32_t ComputeTableStatistics(CVQStatus* ctx);
    int32_t RefreshResultRows(int32_t* rows, CVQStatus* ctx);
    // Whether particle `index` of `table` passes every active filter of the
    // settings; text gets the 1-based numbers of the filter columns it
    // satisfies, separated by ",".
    bool TestParticleFilters(std::string* text, int32_t index, const float* table, CVQStatus* ctx);
    int32_t UpdateFeatureStatistics(CVQStatus* ctx);
    int32_t UpdateThresholdHistogram(CVQStatus* ctx);
    int32_t ComputeParticleColors(const CVQVar& P, int32_t rows, int32_t first, int32_t* colours,
                                  int32_t capacity, int32_t n, CVQStatus* ctx);

    // Mouse messages on the result table (code 2): header clicks sort and
    // pick the histogram column, row clicks place the probe, a border
    // dragged sets its column's width.
    int32_t TableMouse(int32_t a, uint32_t message, int32_t x, int32_t y, CVQStatus* ctx);
    int32_t ChooseTableCursor(uint32_t message, int32_t x, int32_t y);
    // The result table's scroll column: the rows follow its vertical bar,
    // and the table frame's horizontal scroll snaps to column borders.
    void ScrollRows(CVQPanelWriter& w, CVQStatus* ctx);
    void ColourChoices(CVQPanelWriter& w, CVQStatus* ctx);
    void SnapColumns(int32_t frame, CVQStatus* ctx);
    int32_t m_nLastScrollY = -1, m_nLastScrollCount = -1, m_nLastScrollX = -1, m_nLastScrollSlv = -1;  // GUI thread only
    CVQTableLayout m_Layout;  // GUI thread only
    uint32_t m_hTableWindow = 0;
    // The guide line of a border drag: a 1 px window over the table's window.
    void MoveDragGuide(int32_t x);
    void RemoveDragGuide();
    uint32_t m_hDragGuide = 0;
    int32_t m_nDraggedBorder = 0, m_DragStart[2] = {0, 0}, m_nLastLineX = -10;

    // The sample schema and particle marks over an experiment's sample image.
    int32_t PaintSchema(const CVQVar& data, IVQDrawer* drawer, CVQStatus* ctx);

    // Probe and selection.
    int32_t PlaceProbeOnParticle(int32_t row, CVQStatus* ctx);
    int32_t SelectParticleAtProbe(CVQStatus* ctx, double x, double y);
    int32_t UpdateSelectedParticleExcluded(int32_t row, CVQStatus* ctx);

    // Text form.
    int32_t BuildText(CVQStatus* ctx, std::string* text);
    int32_t ReadText(const std::string& text, bool replace, CVQStatus* ctx);
    int32_t SaveText(CVQStatus* ctx);
    int32_t OpenText(CVQStatus* ctx);
    int32_t CopyText(CVQStatus* ctx);
    int32_t PasteText(CVQStatus* ctx);

    // "Send to Grainseek": the image under the mouse becomes a new sample image.
    int32_t SendToGrainseek(CVQStatus* ctx);
    int32_t MakeSampleImage(int32_t source, int32_t* sample, CVQStatus* ctx, bool experiment = false);

    // Particle experiments (code 11): on the active Grainseek image or over a
    // mosaic the sequencer takes, calling back for every tile.
    int32_t RunParticleExperiment(CVQStatus* ctx);
    int32_t RunExperiment(CVQStatus* ctx);
    int32_t MeasurementMode(CVQStatus* ctx) const;
    int32_t MeasurementRequest(int32_t data, int32_t ix, int32_t iy, CVQStatus* ctx);
    int32_t ExperimentIdle(CVQStatus* ctx);
    void MakeExperimentName(const std::u16string& base);
    static int32_t CreateFolders(const std::filesystem::path& file);
    int32_t CallBackVideoInit(int32_t video, double minX, double minY, double maxX, double maxY, int32_t countX,
                              int32_t countY, CVQStatus* ctx);
    int32_t CallBackVideo(int32_t data, int32_t video, int32_t ix, int32_t iy, double shiftX, double shiftY,
                          int32_t* result, CVQStatus* ctx);
    int32_t GradientParticleCount(CVQStatus* ctx);
    // Calls of other modules (tests put their own in).
    int32_t CallOther(const char* module, const char* command, CVQParList* params, CVQStatus* ctx);
    std::function<int32_t(const char*, const char*, CVQParList*, CVQStatus*)> m_ModuleCall;
    // One wait step of a tile for the sample image, and for the motors after
    // its measurement (null: 100 ms).
    std::function<void(CVQStatus*)> m_WaitForSample;
    std::function<void(CVQStatus*)> m_WaitForMotors;
    int32_t m_nSampleWaitSteps = 300;  // wait steps of a tile for the sample image (30 s)

    // Tiles of a survey: the tile's particles beyond its limits are dropped,
    // the rest join the sample's table (at most 10,000) with their clips.
    int32_t DropParticlesBeyondLimits(int32_t tile, CVQStatus* ctx, double limitX, double limitY);
    int32_t MergeTileParticles(int32_t sample, int32_t tile, CVQStatus* ctx, double limitX, double limitY,
                               double onlyWithin);
    int32_t AppendParticleClip(const CVQVar& sample, const CVQVar& tile, const float* record, int32_t index);

    // Shown particles (neither excluded nor filtered) below p in data; p
    // itself when the data has no selection bits.
    int32_t ParticleRank(const CVQVar& data, int32_t p);
    // A visible row's particle was reached by the running experiment.
    bool RowMeasured(int32_t row, CVQStatus* ctx);
    // The row's particle has a line in the spectra image linked to the particle data.
    bool RowHasSpectrum(int32_t row, bool absolute, CVQStatus* ctx);

    // An area shows the particle of a display position: zoomed in the
    // particle image, or its stored clip in a clone of it (in place: in the
    // particle image itself, whose full matrix is kept in "FullVideo").
    int32_t ShowParticle(const CVQVar& area, int32_t position, bool inPlace, CVQStatus* ctx);
    // Row row of a 2-D source into the one spectrum of destination.
    int32_t CopyMatrixRow(const CVQVar& source, const CVQVar& destination, int32_t row);
    // The spectrum of a row's particle in a small spectrum area (row -12345
    // only notes the scroll position, refresh counter and spectra image).
    int32_t ParticleSpectrum(const CVQVar& area, int32_t row, int32_t visible, bool absolute, CVQStatus* ctx);

    // The particle index of a display position (row order, then clamped to
    // count particles, or to the module's count when count is negative).
    int32_t ParticleAt(int32_t position, int32_t count = -1);
    // The particle table line `line` shows (counted from the first row shown), or `fallback`.
    int32_t ShownParticle(int32_t line, int32_t fallback);
    std::vector<int32_t> Order();

    CVQVar Settings(const CVQStatus* ctx) const { return Params(ctx, m_nKey); }
    CVQVar LocalsOf(const CVQStatus* ctx) const { return Locals(ctx, m_nKey); }
    CVQVar ParticleData(const CVQStatus* ctx) const;

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;

    std::atomic<int32_t> m_nRowsFilled{0};
    std::atomic<int32_t> m_nVisibleRows{0};
    std::atomic<int32_t> m_nAnchorRow{-1};
    std::atomic<int32_t> m_nParticleCount{0};
    std::atomic<int32_t> m_nSelectedCount{0};
    std::atomic<int32_t> m_nRefreshCounter{0};
    std::atomic<bool> m_bWasRunning{true};
    std::atomic<bool> m_bMeasuring{false};
    std::atomic<bool> m_bMainTabVisible{false};
    std::atomic<bool> m_bProbeMovedByModule{false};
    std::atomic<int32_t> m_nSelectedExcluded{1};
    std::atomic<uint64_t> m_nCalls{0};  // idle passes that recomputed something
    // Experiment progress: particles found by the survey, spectra measured;
    // the table-full warning is given once per measurement.
    std::atomic<int32_t> m_nFoundParticles{0};
    std::atomic<int32_t> m_nMeasuredSpectra{0};
    std::atomic<bool> m_bNewMeasurement{true};
    std::atomic<int32_t> m_nClipsReady{0};
    // Experiment state: the sample image (-1 until the idle pass made it),
    // the survey data of the last tile, the grid, the border, the base name.
    std::atomic<int32_t> m_nSampleImage{-1};
    std::atomic<int32_t> m_nSurveyData{-1};
    int32_t m_nSurveyStamp = -1;
    std::atomic<int32_t> m_nLastTile{0};
    double m_fTileBorder = 0;
    std::u16string m_ExpBase;
    CVQVideoGrid m_Grid;  // under m_Lock
    // Particle spectrum: the spectrum data last shown and what it was made from
    // (first visible row, refresh counter, spectra image key and stamp).
    std::atomic<int32_t> m_nParticleSpectrum{-1};
    int32_t m_SpectrumCache[4] = {-1, -1, -1, -1};
    int32_t m_nLastClipCounter = -1;
    int32_t m_nLastPartParKey = -1;

    // Rank cache: entry i is 1 + the shown particles below i, 0 not filled.
    static constexpr int32_t kRankCache = 8192;
    std::mutex m_RankLock;
    int32_t m_Rank[kRankCache] = {};
    int32_t m_RankStamps[3] = {-1, -1, -1};  // "SelMode", "ClassMode" stamps, data key

    std::mutex m_Lock;                    // the lists below
    std::vector<int32_t> m_RowOrder;      // display position to particle
    std::vector<int32_t> m_RowOrderCopy;  // as used by the last row refresh
    std::vector<int32_t> m_VisibleRows;   // visible row to particle
    int32_t m_RowColours[256] = {};       // colour of each visible row, 0 none

    // Remembered stamps of the recomputations (-1: recompute).
    int32_t m_nStatStamp = -1;
    int32_t m_nFeatureStamp = -1;
    int32_t m_nHistogramStamp = -1;
    int32_t m_nRowsStamp = -1, m_nRowsRemembered = -1;
    int32_t m_nRowsSlv = -1, m_nRowsWanted = -1;
    // The colour area's "ActData", "Style", "ImageMode" and the spectra data's key at the last refresh.
    int32_t m_nRowsArea[4] = {-1, -1, -1, -1};
    // Idle driver's last-seen values.
    double m_fLastProbeX = 0, m_fLastProbeY = 0;
    int32_t m_nLastSelPart = -1, m_nLastDataStamp = 0, m_nLastSpimStamp = 0;
    int32_t m_nLastColours[3] = {-1, -1, -1};
    int32_t m_nLastAreaKey = -1;
    // Both trees' stamps, the visible rows and the main tab's visibility
    // after the last pass.
    int32_t m_nLastTreeStamps[4] = {-1, -1, -1, -1};
    // The last pass skipped the probe and selection steps (a measurement ran):
    // the next one runs whatever the trees say, to catch up what they missed.
    bool m_bLastPassQuiet = true;
};

// Width of the colour strip of n particles: at least 16, a multiple of 4.
int32_t StripWidth(int32_t n);

CVQManager& Particler();
IVQRoot* ParticlerRoot();
