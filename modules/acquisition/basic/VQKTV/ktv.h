#pragma once
// VQKTV: an analog-input board as a point detector. Up to eight channels are
// sampled and combined by user expressions into detector values, extra
// channels recorded beside another detector's spectra, and a normalisation
// value; fast confocal images are acquired by raster, line or point scans.
//
// All state lives in the one CVQDetector. Requests, hooks and widget
// commands reach it from the sequencer's, the GUI's and the widget-call
// threads: every acquisition holds the module mutex for its whole length.

#include <array>
#include <map>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "modules/acquisition/shared/expression.h"
#include "sdk/vq_module.h"

// The analog-input board library "cbw32", bound by name. `long` arguments
// are 32-bit; the scan buffer handle is pointer-sized.
struct CVQBoardLibrary {
    using ErrHandling = int (*)(int reporting, int handling);
    using SetTrigger = int (*)(int board, int type, uint16_t low, uint16_t high);
    using AIn = int (*)(int board, int channel, int range, uint16_t* sample);
    using ToEngUnits = int (*)(int board, int range, uint16_t sample, float* volts);
    using ALoadQueue = int (*)(int board, int16_t* channels, int16_t* ranges, int count);
    using AInScan = int (*)(int board, int low, int high, int32_t count, int32_t* rate, int range,
                            intptr_t buffer, int options);
    using GetIOStatus = int (*)(int board, int16_t* status, int32_t* count, int32_t* index, int function);
    using WinBufToArray = int (*)(intptr_t buffer, uint16_t* samples, int32_t first, int32_t count);
    using WinBufAlloc = intptr_t (*)(int32_t samples);
    using WinBufFree = int (*)(intptr_t buffer);
    using StopIOBackground = int (*)(int board, int function);

    ErrHandling errHandling = nullptr;
    AInScan aInScan = nullptr;
    AIn aIn = nullptr;
    GetIOStatus getIOStatus = nullptr;
    StopIOBackground stopIOBackground = nullptr;
    ToEngUnits toEngUnits = nullptr;
    WinBufAlloc winBufAlloc = nullptr;
    WinBufToArray winBufToArray = nullptr;
    WinBufFree winBufFree = nullptr;
    ALoadQueue aLoadQueue = nullptr;
    SetTrigger setTrigger = nullptr;
};

enum class KtvLibrary { NeverTried, Loaded, Missing };

class CVQDetector {
public:
    // Held by each board call and each change of the fields below; a scan
    // takes it call by call, never for its whole run.
    std::recursive_mutex lock;

    int32_t board = 0;
    int32_t scanSizes[3] = {};
    int32_t imagingMode = 2;  // 1 Size set last, 2 Step set last; 5, 6 recompute requests
    double scanSteps[3] = {}, scanStarts[3] = {}, scanEnds[3] = {};
    double exposure = 0.0;
    double normValue = 0.0, firstNormValue = 0.0;

    KtvLibrary library = KtvLibrary::NeverTried;
    CVQBoardLibrary cb;
    int32_t bufferCount = 0;
    int32_t firstSample = 0;
    intptr_t libraryBuffer = 0;
    int32_t leadIn = 0;
    int32_t usageStamp = 0;
    int32_t scannedChannels = 0;
    int32_t detectorCount = 0, extraCount = 0, normIndex = -1;
    int32_t extraMapIndex = 0;
    int32_t extraFreshness = 0;
    int32_t detectorIndex = 0;
    int32_t errorMask = 0;
    int32_t accumulationIndex = 0, accumulationsPerPoint = 0;
    int32_t live = 0;
    int32_t shutterPosition = -1, detectorPositionIndex = 0;
    int16_t rangeCodes[8] = {};
    int64_t scanDeadline = 0;  // ms on the program's clock; 0 when no scan runs
    std::vector<uint16_t> samples;
    // The library's volts of every raw sample, by board and range code, asked
    // once: a line of 50,000 points converts at the speed of a look-up.
    std::map<int32_t, std::vector<float>> voltTables;
    std::vector<float> lineSets, lineValues;  // a line read's channel values and results
    uint8_t lowest[9] = {}, highest[9] = {};
    CVQExpression expressions[16];
    float extraValues[8] = {};
    CVQConversionTables tables;

    // Widget commands: Oper(0) real-time display, Oper(1) image acquisition.
    static int32_t Oper(void* self, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t SetUsage(void* self, int32_t p1, int32_t p2, CVQStatus* ctx);
};

CVQModuleState& KtvModule();
CVQDetector& KtvDetector();
inline IVQRoot* KtvRoot() {
    return KtvModule().Root();
}
// configuration "Hardware"/"Devices"/<key>; parameters "Params"/<key>.
CVQVar KtvConfig(const CVQStatus* ctx);
CVQVar KtvParams(const CVQStatus* ctx);
void KtvReport(const char* message, int32_t number, CVQStatus* ctx);
// Milliseconds on the program's clock.
int64_t KtvNow(CVQStatus* ctx);

// The board (ktv_board.cpp). Mode -1 stops the scan; mode 0 detector values
// (count 1 a point read, 2 or more a clocked line read); mode 1 the extra
// values. Without values the call only (re)starts the scan.
int32_t AcquireBoard(CVQDetector& d, CVQStatus* ctx, int32_t mode, float* values, int32_t count,
                     int32_t accumulation);
int32_t ReadDetectorValue(CVQDetector& d, CVQStatus* ctx, double* value);
int32_t ReadExtraValue(CVQDetector& d, CVQStatus* ctx, int32_t channel, double* value);
void CloseBoard(CVQDetector& d);

// Channel usage (ktv_usage.cpp).
void CompileUsage(CVQDetector& d, CVQStatus* ctx);

// Extra channels beside other detectors (ktv_trigger.cpp).
int32_t KtvOnAcqTrigger(CVQDetector& d, int32_t event, intptr_t argument, CVQStatus* ctx);
int32_t RunDetectorModules(CVQDetector& d, CVQStatus* ctx, int32_t runMode);

// The two selector choices (ktv_selectors.cpp).
int32_t KtvRegisterSelectors(int32_t mode, const CVQStatus* ctx);
// The module's index in the "Detector" table when it is offered there, else -1.
int32_t KtvOfferedDetectorChoice(const CVQStatus* ctx);

// Panels (ktv_panels.cpp, ktv_config_page.cpp).
int32_t BuildImagingPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildExtraPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildTopBar(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildDetectorConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
// The estimated time text of one image, from the parameters.
std::string EstimatedTimeText(const CVQVar& params);
// The dwell time per point of a "Speed" index, in seconds.
double DwellTime(int32_t speed);

inline constexpr const char* kOperRealTime = "&CVQDetector::Oper,GetParam_(0),GetParam_()";
inline constexpr const char* kOperImage = "&CVQDetector::Oper,GetParam_(1),GetParam_()";
inline constexpr const char* kSetUsage = "&CVQDetector::SetUsage,GetParam_(),GetParam_()";
