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

class CVQManager {
public:
    int32_t Oper(int32_t code, int32_t arg, CVQStatus* ctx);

    // Hooks.
    int32_t BuildMainTab(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildAreaMenu(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildTopBar(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildResultPanel(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildThresholdPanel(IVQWidger* w, CVQStatus* ctx);
    int32_t Idle(CVQStatus* ctx);
    int32_t IdlePass(CVQStatus* ctx);

    // Recomputations of the idle pass.
    int32_t ComputeTableStatistics(CVQStatus* ctx);
    int32_t RefreshResultRows(int32_t* rows, CVQStatus* ctx);
    int32_t UpdateFeatureStatistics(CVQStatus* ctx);
    int32_t UpdateThresholdHistogram(CVQStatus* ctx);
    int32_t ComputeParticleColors(const CVQVar& P, int32_t rows, int32_t first, int32_t* colours,
                                  int32_t capacity, int32_t n, CVQStatus* ctx);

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
    int32_t MakeSampleImage(int32_t source, int32_t* sample, CVQStatus* ctx);

    // The particle index of a display position (row order, then clamped).
    int32_t ParticleAt(int32_t position);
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
    // Idle driver's last-seen values.
    double m_fLastProbeX = 0, m_fLastProbeY = 0;
    int32_t m_nLastSelPart = -1, m_nLastDataStamp = 0, m_nLastSpimStamp = 0;
    int32_t m_nLastColours[3] = {-1, -1, -1};
    int32_t m_nLastAreaKey = -1;
    int32_t m_nLastTreeStamps[3] = {-1, -1, -1};
};

// Width of the colour strip of n particles: at least 16, a multiple of 4.
int32_t StripWidth(int32_t n);

CVQManager& Particler();
IVQRoot* ParticlerRoot();
