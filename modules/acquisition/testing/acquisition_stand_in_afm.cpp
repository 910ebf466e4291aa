// The stand-in sequencer's acquisitions as the AFM link drives them:
//
//   "Acq"      a new data item of one synthetic Raman spectrum (synthetic_data.h,
//              scaled by "Expo"; kSpectrumPoints points, axis 1 a wavelength
//              ramp in nm), its ID written through "DataID"; the hooks
//              "AcqTrigger" 7, 0, 5, 1, 8, 3 (the ID) and 10 (value 0:
//              a hook value is 32 bits, no address). With PAR "Params"/"VQAcquisition"/"StandIn"/"Hang"
//              = 1 it answers only once the caller's stop word is set (the hooks
//              "StandInHangs" are called first); with
//              "NoData" = 1 it ends early without a data item.
//   "Command"  with "AcqMode" 0x410080: a fast map over the grid of the
//              acquisition cursor ("Cursors"/"Acq"/"Values"/<ActIndex>/"Acq"/
//              "X"|"Y"/"Size"): a data item of X × Y spectra of
//              "StandIn"/"KestoPoints" points (16 when missing), "map ready"
//              and each "line ready" through the link's KESTO command (which
//              waits), each line's rows filled and "Temp"/"MaxRow" moved on,
//              and at the end "Setup" "Mode" 2 into the link. "StandIn"/
//              "KestoDelay" is the Delay of "map ready" (s); "StandIn"/
//              "KestoLines" = n ends the map after n lines;
//              "KestoLinePauseMs" (real time, for benchmarks) comes before
//              each line-ready, whose steady-clock time (ns, taken as the
//              KESTO call starts) goes to "StandIn"/"LineReadyNs" once that
//              call returned, then the line's number to "LineReadyLine".
//              "KestoThrow" = 1 makes the map throw before "map ready" (a
//              sequencer that fails in a way it does not report).
//              "KestoHoldLine" = n holds back line n's ready until the map
//              is stopped (a sequencer still busy with the line before).
//
//   "RefreshInstrument"  noted, then returns.
//
// Every call is noted in "StandIn"/"Calls" with its parameters, then
// reported to the hooks "StandInCall" with the note's index.

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <string>

#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "acquisition_stand_in_plates.h"
#include "synthetic_data.h"

int32_t StandInCommand(CVQParList* params, CVQStatus* ctx);

namespace {

using namespace kestrola::acquisition_testing;

IVQRoot* g_pAfmRoot = nullptr;

const CVQPar* Find(CVQParList* params, const char* name) {
    return params ? params->FindParam(name) : nullptr;
}
int32_t IntOf(CVQParList* params, const char* name) {
    const CVQPar* p = Find(params, name);
    return p && p->m_nKind ? p->GetInt() : 0;
}
double DoubleOf(CVQParList* params, const char* name) {
    const CVQPar* p = Find(params, name);
    return p && p->m_nKind ? p->GetDouble() : 0.0;
}

CVQVar StandIn(CVQStatus* ctx) {
    return (*ctx->m_pParamVars)["Params"]["VQAcquisition"]["StandIn"];
}

void Note(CVQStatus* ctx, const std::string& text) {
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    const int32_t index = calls.GetSize();
    calls[index] = text.c_str();
    // A test waits for the call it needs on this report instead of looking
    // at the list again and again.
    if (g_pAfmRoot) VQCallHooks(g_pAfmRoot, "StandInCall", index, 0, ctx);
}

bool NewBlock(const CVQVar& node, int32_t n, float* (*fill)(float*, int32_t, double), double arg) {
    float* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return false;
    fill(block, n, arg);
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

float* Spectrum(float* block, int32_t n, double expo) {
    for (int32_t i = 0; i < n; ++i) block[i] = SyntheticSpectrum(i, n, expo);
    return block;
}
float* Wavelengths(float* block, int32_t n, double) {
    for (int32_t i = 0; i < n; ++i) block[i] = static_cast<float>(520.0 + 0.05 * i);
    return block;
}
float* Ramp(float* block, int32_t n, double) {
    for (int32_t i = 0; i < n; ++i) block[i] = static_cast<float>(i);
    return block;
}

int32_t Acq(CVQParList* params, CVQStatus* ctx) {
    char note[200];
    // An extended mode word not sent at all shows as "-".
    const CVQPar* ext = Find(params, "AcqExtMode");
    const std::string extText = ext && ext->m_nKind ? std::to_string(ext->GetInt()) : "-";
    std::snprintf(note, sizeof note, "Acq %d ext %s expo %g accum %d from %g to %g", IntOf(params, "AcqMode"),
                  extText.c_str(), DoubleOf(params, "Expo"), IntOf(params, "Accum"), DoubleOf(params, "From"),
                  DoubleOf(params, "To"));
    Note(ctx, note);
    const CVQVar standIn = StandIn(ctx);
    if (static_cast<int32_t>(standIn["Hang"]) == 1) {
        // A test waits on this notice for the request to be inside.
        VQCallHooks(g_pAfmRoot, "StandInHangs", 0, 0, ctx);
        while (!ctx->IsStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (static_cast<int32_t>(standIn["NoData"]) == 1 || ctx->IsStopped()) return 0;
    IVQRoot* root = g_pAfmRoot;
    VQCallHooks(root, "AcqTrigger", 7, 0, ctx);
    VQCallHooks(root, "AcqTrigger", 0, 0, ctx);
    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr))) return E_FAIL;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    if (!NewBlock(axes[0]["Values"], kSpectrumPoints, Spectrum, DoubleOf(params, "Expo")) ||
        !NewBlock(axes[1]["Values"], kSpectrumPoints, Wavelengths, 0))
        return E_FAIL;
    axes[1]["Unit"] = "nm";
    data["Title"] = "Raman spectrum";
    VQCallHooks(root, "AcqTrigger", 5, 0, ctx);
    VQCallHooks(root, "AcqTrigger", 1, 0, ctx);
    VQCallHooks(root, "AcqTrigger", 8, 0, ctx);
    VQCallHooks(root, "AcqTrigger", 3, id, ctx);
    VQCallHooks(root, "AcqTrigger", 10, 0, ctx);
    if (CVQPar* out = params ? params->FindParam("DataID") : nullptr)
        if ((out->m_nKind & VQ_BLOCK_FLAG) && out->m_pValue) *static_cast<int32_t*>(out->m_pValue) = id;
    return 0;
}

CVQParList KestoParams(int32_t mode, double delay) {
    return CVQParList("Delay", CVQPar(delay), "Step", CVQPar(int32_t{0}), "Count", CVQPar(int32_t{0}), "Mode",
                      CVQPar(mode));
}

int32_t Kesto(CVQStatus* ctx, CVQParList& kesto) {
    return g_pAfmRoot->CallModule("VQVEVIrezuv", "KESTO", &kesto, ctx, 0);
}

int32_t Kesto(CVQStatus* ctx, int32_t mode, double delay) {
    CVQParList kesto = KestoParams(mode, delay);
    return Kesto(ctx, kesto);
}

double SteadyNs() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int32_t FastMap(CVQParList* params, CVQStatus* ctx) {
    Note(ctx, "Command " + std::to_string(IntOf(params, "AcqMode")) + " ext " +
                  std::to_string(IntOf(params, "AcqExtMode")));
    IVQRoot* root = g_pAfmRoot;
    const CVQVar cursor = (*ctx->m_pCurrVars)["Cursors"]["Acq"];
    const CVQVar grid = cursor["Values"][static_cast<int32_t>(cursor["ActIndex"]) & 0x3f]["Acq"];
    const int32_t nx = static_cast<int32_t>(grid["X"]["Size"].Get(0.0));
    const int32_t ny = static_cast<int32_t>(grid["Y"]["Size"].Get(0.0));
    const CVQVar standIn = StandIn(ctx);
    const int32_t points = standIn["KestoPoints"].Get(int32_t{16});
    const int32_t stopAfter = standIn["KestoLines"];
    if (nx <= 0 || ny <= 0 || points <= 0) return E_INVALIDARG;
    if (static_cast<int32_t>(standIn["KestoThrow"]) == 1) throw std::runtime_error("fast map failed");
    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr))) return E_FAIL;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    float* block = nullptr;
    if (axes[0]["Values"].Call(VQ_FLOAT, &block, nx * ny * points, VQT_NEW_BLOCK) != nx * ny * points) return E_FAIL;
    axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
    NewBlock(axes[1]["Values"], points, Wavelengths, 0);
    NewBlock(axes[2]["Values"], nx, Ramp, 0);
    NewBlock(axes[3]["Values"], ny, Ramp, 0);
    data["Temp"]["MaxRow"] = -1;
    VQCallHooks(root, "AcqTrigger", 3, id, ctx);
    Kesto(ctx, 0, standIn["KestoDelay"].Get(0.0125));
    int32_t line = 0;
    for (; line < ny && !ctx->IsStopped(); ++line) {
        if (stopAfter > 0 && line >= stopAfter) break;
        const int32_t pause = standIn["KestoLinePauseMs"];
        if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        if (static_cast<int32_t>(standIn["KestoHoldLine"]) == line + 1) {
            while (!ctx->IsStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            break;
        }
        // The moment of the report is the call itself; it is written down
        // once the call returned.
        CVQParList ready = KestoParams(4, 0.0);
        const double readyNs = SteadyNs();
        Kesto(ctx, ready);
        standIn["LineReadyNs"] = readyNs;
        standIn["LineReadyLine"] = line + 1;
        if (ctx->IsStopped()) break;
        float* values = nullptr;
        const int32_t n = axes[0]["Values"].Call(VQ_FLOAT, &values, 0, VQT_EDIT_BLOCK);
        if (values) {
            for (int32_t r = line * nx; r < (line + 1) * nx && (r + 1) * points <= n; ++r)
                for (int32_t k = 0; k < points; ++k) values[r * points + k] = static_cast<float>(r * 1000 + k);
            axes[0]["Values"].Release(values, VQT_EDIT_BLOCK);
        }
        data["Temp"]["MaxRow"] = (line + 1) * nx - 1;
        Note(ctx, "line ready " + std::to_string(line + 1));
    }
    if (line == ny) data["Temp"]["MaxRow"].Remove(1);
    CVQParList setup("Mode", CVQPar(int32_t{2}));
    root->CallModule("VQVEVIrezuv", "Setup", &setup, ctx, 0);
    return 0;
}

}  // namespace

void StandInAfmStart(IVQRoot* root) {
    g_pAfmRoot = root;
}

int32_t StandInAfmAcq(CVQParList* params, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pParamVars || !ctx->m_pCurrVars || !g_pAfmRoot) return E_FAIL;
    return Acq(params, ctx);
}

// "Acq": the plates' spectrum of the stage position where a test asks for
// it, else the AFM link's acquisition.
int32_t StandInAcq(CVQParList* params, CVQStatus* ctx) {
    const bool plate =
        ctx && ctx->m_pParamVars &&
        static_cast<int32_t>((*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["PlateAcq"]) != 0;
    return plate ? StandInPlateAcq(params, ctx) : StandInAfmAcq(params, ctx);
}

int32_t StandInRefreshInstrument(CVQParList*, CVQStatus* ctx) {
    if (ctx && ctx->m_pParamVars) Note(ctx, "RefreshInstrument");
    return 0;
}

// "Command": the AFM link's fast map, else the particle finder's command.
int32_t StandInCommandOrFastMap(CVQParList* params, CVQStatus* ctx) {
    if (IntOf(params, "AcqMode") == 0x410080 && ctx && ctx->m_pParamVars && g_pAfmRoot) return FastMap(params, ctx);
    return StandInCommand(params, ctx);
}
