// VQAcquisition, the stand-in of the acquisition sequencer for tests. The
// sequencer is not part of the system; the modules that call it by name are
// tested against this module, which is built into a module tree of the build
// folder and never staged. It answers what those callers rely on:
//
//   "GetData"  "Mode" 6: without "pBuff", writes the image size into "SizeX"
//              and "SizeY" (passed by address); with it, fills the SizeX x
//              SizeY floats row after row with the synthetic map.
//              "Mode" 2048: the same for one spectrum (SizeY 1, unless the
//              test chose another size: acquisition_stand_in_ccd.h).
//              "Mode" with bit 0x2000: one detector line of SizeX floats.
//   "Setup"    any "Mode": accepted, unless refused for it
//              (acquisition_stand_in_plates.cpp); with an "Axis" (a stage
//              set-up) accepted and noted as "Setup axis <axis>".
//   "Acq"      with "StandIn"/"PlateAcq" set, a spectrum that depends on
//              the stage position (the same file); else the AFM link's.
//   "Close"    accepted.
//   "Acq" otherwise, and "Command" with the fast-map mode: the AFM link's
//              acquisitions (acquisition_stand_in_afm.cpp).
//   "ZoneAcq"  an acquisition of a detector with several read-out zones,
//              through the "AcqTrigger" hooks (acquisition_stand_in_zones.h).
//
// Values are scaled by "Expo" (synthetic_data.h). Every call is noted, as
// "<command> <mode>", in PAR "Locals"/"VQAcquisition"/"StandIn"/"Calls", so a
// test sees what its module asked for. Other commands answer E_NOTIMPL.

#include <atomic>
#include <cstdint>
#include <string>

#include "sdk/vq_command_table.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "acquisition_stand_in_ccd.h"
#include "acquisition_stand_in_particles.h"
#include "acquisition_stand_in_instant.h"
#include "acquisition_stand_in_maps.h"
#include "acquisition_stand_in_mosaic.h"
#include "acquisition_stand_in_plates.h"
#include "acquisition_stand_in_points.h"
#include "acquisition_stand_in_zones.h"
#include "stand_in_video.h"
#include "synthetic_data.h"

// The spectrometer drivers' panels (acquisition_stand_in_spectrometer.cpp).
void StartStandInSpectrometers(IVQRoot* root, int32_t key, CVQStatus* ctx);
// The AFM link's acquisitions (acquisition_stand_in_afm.cpp).
void StandInAfmStart(IVQRoot* root);
int32_t StandInAcq(CVQParList* params, CVQStatus* ctx);
int32_t StandInCommandOrFastMap(CVQParList* params, CVQStatus* ctx);
int32_t StandInRefreshInstrument(CVQParList* params, CVQStatus* ctx);

namespace {

using namespace kestrola::acquisition_testing;

constexpr int32_t kImageMode = 6;
constexpr int32_t kSpectrumMode = 2048;
constexpr int32_t kLineFlag = 0x2000;

std::atomic<int32_t> g_ownKey{0};

int32_t IntParam(const CVQParList* params, const char* name, int32_t def = 0) {
    const CVQPar value = params ? params->GetParam(name) : CVQPar();
    return value.m_nKind ? value.GetInt() : def;
}

double DoubleParam(const CVQParList* params, const char* name, double def = 0.0) {
    const CVQPar value = params ? params->GetParam(name) : CVQPar();
    return value.m_nKind ? value.GetDouble() : def;
}

// The caller's integer behind a value passed by address, else null.
int32_t* IntByAddress(CVQParList* params, const char* name) {
    CVQPar* value = params ? params->FindParam(name) : nullptr;
    if (!value || !(value->m_nKind & VQ_BLOCK_FLAG) || !value->m_pValue) return nullptr;
    return static_cast<int32_t*>(value->m_pValue);
}

float* Buffer(CVQParList* params) {
    const CVQPar value = params ? params->GetParam("pBuff") : CVQPar();
    return value.m_nKind ? static_cast<float*>(value.m_pValue) : nullptr;
}

void NoteCall(CVQStatus* ctx, const char* command, int32_t mode) {
    if (!ctx || !ctx->m_pParamVars) return;
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    calls[calls.GetSize()] = (std::string(command) + " " + std::to_string(mode)).c_str();
}

int32_t GetData(CVQParList* params, CVQStatus* ctx) {
    const int32_t mode = IntParam(params, "Mode");
    NoteCall(ctx, "GetData", mode);
    int32_t* sizeX = IntByAddress(params, "SizeX");
    int32_t* sizeY = IntByAddress(params, "SizeY");
    float* buffer = Buffer(params);
    const double expo = DoubleParam(params, "Expo");
    if (mode & kLineFlag) {
        const int32_t points = sizeX ? *sizeX : 0;
        if (buffer)
            for (int32_t i = 0; i < points; ++i) buffer[i] = SyntheticSpectrum(i, points, expo);
        return 0;
    }
    if (mode != kImageMode && mode != kSpectrumMode) return E_INVALIDARG;
    if (!sizeX || !sizeY) return E_INVALIDARG;
    if (!buffer) {
        *sizeX = mode == kImageMode ? kImageWidth : kSpectrumPoints;
        *sizeY = mode == kImageMode ? kImageHeight : 1;
        if (mode == kImageMode) StandInImageSize(ctx, *sizeX, *sizeY);
        else StandInSpectrumSize(ctx, *sizeX, *sizeY);
        return 0;
    }
    // The caller's sizes say how large its buffer is.
    if (mode == kImageMode && StandInImageGrows(ctx, *sizeX, *sizeY)) return 0;
    const int32_t width = *sizeX, height = *sizeY;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            buffer[y * width + x] = mode == kImageMode ? SyntheticMap(x, y, width, height, expo)
                                                       : SyntheticSpectrum(x, width, expo);
    if (mode == kSpectrumMode) StandInSpectrumAnswered(ctx, *sizeX);
    if (mode == kImageMode) StandInImageDelivered(ctx);
    return 0;
}

int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    // Chosen as the XY stage, the stand-in is set up for an axis.
    if (params && params->GetParam("Axis").m_nKind) {
        NoteCall(ctx, "Setup axis", IntParam(params, "Axis"));
        return 0;
    }
    NoteCall(ctx, "Setup", IntParam(params, "Mode"));
    return StandInSetupRefused(ctx, IntParam(params, "Mode")) ? -1 : 0;
}

int32_t Close(CVQParList*, CVQStatus* ctx) {
    NoteCall(ctx, "Close", 0);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetData", GetData}, {"Setup", Setup}, {"Close", Close},
                                       {"Acq", StandInAcq},
                                       {"PointDone", StandInPointDone},
                                       {"GetPMTData", StandInCountingReading},
                                       {"ResetReadings", StandInResetReadings},
                                       {"Run", StandInRun},
                                       {"Command", StandInCommandOrFastMap},
                                       {"RefreshInstrument", StandInRefreshInstrument},
                                       {"GetSizes", StandInGetSizes},
                                       {"RunMap", StandInRunMap},
                                       {"Trigger", StandInTrigger},
                                       {"ZoneAcq", StandInZoneAcq}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    // The first call of a root carries the module's own key and no list.
    if (!params && (g_ownKey.load() == 0 || key == g_ownKey.load())) {
        g_ownKey = key;
        StandInStart(root, key, ctx);
        StandInParticlesStart(root);
        StandInPlatesStart(root);
        StandInMapsStart(root, ctx);
        StartStandInVideo(root, key, ctx);
        StartStandInStages(root, key, ctx);
        StartStandInSpectrometers(root, key, ctx);
        StandInAfmStart(root);
        StandInInstantStart(root);
        StandInZonesStart(root);
        return 0;
    }
    const int32_t mosaic = RunStandInMosaic(root, key, params, ctx);
    if (mosaic != E_NOTIMPL) return mosaic;
    const int32_t video = RunStandInVideoCommand(key, params, ctx);
    return video != E_NOTIMPL ? video : Commands().Run(key, params, ctx);
}
