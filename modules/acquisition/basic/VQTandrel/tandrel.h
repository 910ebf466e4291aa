#pragma once
// VQTandrel's state and the pieces that meet across its files: the scan
// mirror on an RTC4 card, its macro spot and its KESTO lines.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQStage {
public:
    // Serialises spot drawing, "Setup" and the KESTO line runs.
    std::recursive_mutex lock;
    int32_t offsetX = 0, offsetY = 0;  // spot centre, steps of X and Y (tenths)
    int32_t sizeX = 0, sizeY = 0;      // the last drawn spot, tenths
    // 0 never loaded, 1 loaded, -1 failed; written under the lock, also read
    // without it by the requests that give up at once on a failed card.
    std::atomic<int32_t> cardState{0};
    int32_t spotFlag = 0;
    int32_t lineAxis = 0;
    int32_t pointsPerLine = 0;
    double dwell = 0;
    double lineStep = 0;

    static int32_t OnMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx);
    int32_t Setup(int32_t mode, CVQStatus* ctx);
    int32_t Close(CVQStatus* ctx);
    int32_t DrawSpot(int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shape,
                     CVQStatus* ctx);
    int32_t SetSpot(int32_t mode, CVQStatus* ctx, double sizeXIn, double sizeYIn);
    static int32_t RunSpot(void* object, int32_t kind, int32_t, CVQStatus* ctx);
    int32_t FastMap(int32_t mode, int32_t count, CVQStatus* ctx, double delay, double* step);
    int32_t LoadScanCard(CVQStatus* ctx);
    static int32_t BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);

private:
    int32_t RunLines(int32_t mode, int32_t count, CVQStatus* ctx, double between);
    // Waits while the card runs a list of `listTicks` ticks, and a limit more.
    bool WaitIdle(CVQStatus* ctx, double listTicks);
};

CVQStage& TandrelStage();
CVQModuleState& TandrelModule();
// The card units per length unit on X and Y for the current objective.
void GetScanScale(CVQStatus* ctx, double* fx, double* fy);
CVQVar TandrelDevice(const CVQStatus* ctx);
CVQVar TandrelParams(const CVQStatus* ctx);
int32_t TandrelObjective(CVQStatus* ctx);

int32_t BuildAcqTab(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildAcqTand1(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildAcqTand2(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
