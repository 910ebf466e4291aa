// The stand-in sequencer's acquisition of a detector with several read-out
// zones (acquisition_stand_in_zones.h).

#include "acquisition_stand_in_zones.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_tree.h"

namespace kestrola::acquisition_testing {

namespace {

// Set by StandInZonesStart and not owned. Trigger and Ask use it unchecked, so they may run only
// after StandInZoneAcq has tested it for null.
IVQRoot* g_pZonesRoot = nullptr;

// The kind word decides, not the value: a parameter passed as 0 stays 0, and `def` stands in only
// for a null list or a value without a kind.
int32_t IntOf(CVQParList* params, const char* name, int32_t def) {
    const CVQPar value = params ? params->GetParam(name) : CVQPar();
    return value.m_nKind ? value.GetInt() : def;
}

// The pointer is read as text only when the block flag is set, so a plain number under this name
// gives `def`. The text is copied before `value` goes away.
std::string TextOf(CVQParList* params, const char* name, const char* def) {
    const CVQPar value = params ? params->GetParam(name) : CVQPar();
    if ((value.m_nKind & VQ_BLOCK_FLAG) && value.m_pValue) return static_cast<const char*>(value.m_pValue);
    return def;
}

// The hooks with a value, or with the address of a word they may write.
void Trigger(int32_t code, int32_t value, int32_t* word, CVQStatus* ctx) {
    g_pZonesRoot->RootCall(VQR_CALL_HOOKS_SIMPLE, ctx, code, value, const_cast<char*>("AcqTrigger"), word,
                           nullptr, nullptr);
}

// The hooks' answer to an event, `none` when nobody answered.
int32_t Ask(int32_t code, int32_t value, int32_t none, CVQStatus* ctx) {
    int32_t answer = none;
    g_pZonesRoot->RootCall(VQR_ASK_HOOKS, ctx, code, value, const_cast<char*>("AcqTrigger"), &answer, nullptr,
                           nullptr);
    return answer;
}

// `from` must hold at least `n` elements; extra ones are ignored, which lets one vector serve axes
// of different lengths.
bool Fill(const CVQVar& values, int32_t n, const std::vector<float>& from) {
    float* block = nullptr;
    if (values.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return false;
    std::copy(from.begin(), from.begin() + n, block);
    values.Release(block, VQT_NEW_BLOCK);
    return true;
}

}  // namespace

void StandInZonesStart(IVQRoot* root) { g_pZonesRoot = root; }

int32_t StandInZoneAcq(CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = g_pZonesRoot;
    if (!root || !ctx || !ctx->m_pParamVars || !ctx->m_pCurrVars) return E_FAIL;
    const std::string module = TextOf(params, "Module", "VQQV");
    const std::string title = TextOf(params, "Title", "Zones");
    int32_t mode = IntOf(params, "AcqMode", 0);
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];

    // The answer is dropped here; the zone count is asked for again below, once the mode is final.
    Ask(12, mode, 1, ctx);  // the preparation
    // The hooks get the address of `mode` and may replace it, so everything after this line works
    // with their choice.
    Trigger(7, 0, &mode, ctx);
    // No answer counts as one zone; an answer of 0 becomes 1 and 250 becomes 100, so the buffer
    // size below is never zero or negative.
    const int32_t zones = std::clamp(Ask(12, mode, 1, ctx), 1, 100);
    CVQParList none;
    int32_t rc = root->CallModule(module.c_str(), "GetSizes", &none, ctx, 0);
    // The zone of the detector instance the "Detector" selector stands on.
    // A damaged stored value names no instance rather than an undefined one.
    const int32_t instance =
        VQClampToInt32(root->MoveMotor("Detector", ctx, VQMF_VALUE, nullptr, nullptr));
    const CVQVar zonesd = (*ctx->m_pParamVars)["Params"][instance]["Zonesd"];
    // Without a zone of its own the whole chip the detector reported, fully binned.
    if (ctx->m_pConfigVars) {
        const CVQVar chip = (*ctx->m_pConfigVars)["Hardware"]["Devices"][instance]["Zonesd"];
        // First and last positions count from 1: a chip of 1024 by 256 gives {1, 1024, 1, 256, 1,
        // 0}. A chip size of 0 becomes 1.
        const int32_t whole[6] = {1, std::max(1, static_cast<int32_t>(chip[0])), 1,
                                  std::max(1, static_cast<int32_t>(chip[1])), 1, 0};
        for (int32_t i = 0; i < 6; ++i) zonesd[i].SetDefault(whole[i]);
    }
    const int32_t binning = std::max(1, static_cast<int32_t>(zonesd[4]));
    // Both ends belong to the zone: 1 to 1024 with binning 4 gives 256 points, 1 to 10 gives 2 and
    // drops the remainder. A reversed range still gives one point.
    const int32_t points =
        std::max(1, (static_cast<int32_t>(zonesd[1]) - static_cast<int32_t>(zonesd[0]) + 1) / binning);
    const int32_t samples = zones * points;
    // Room for 32-bit samples: the format is known only once the data are in.
    std::vector<int32_t> buffer(static_cast<size_t>(samples), 0);
    int32_t format = 0;
    if (rc >= 0) {
        // "Size" counts samples, not bytes. "Format" is passed by address; if the module leaves it
        // at 0, the call ends in E_FAIL below.
        CVQParList get("pData", CVQPar(static_cast<void*>(buffer.data())), "Size", CVQPar(samples), "AcqMode",
                       CVQPar(mode), "AcqExtMode", CVQPar(int32_t{0}), "Format",
                       CVQPar::ByPointer(VQ_INT, &format));
        rc = root->CallModule(module.c_str(), "GetData", &get, ctx, 0);
    }
    // Noted before the result is checked, so a failed call leaves its code too; format 0 is noted
    // when GetData was skipped.
    calls[calls.GetSize()] =
        ("ZoneAcq " + std::to_string(rc) + " " + std::to_string(zones) + " " + std::to_string(format)).c_str();
    if (rc < 0) return rc;
    std::vector<float> values(static_cast<size_t>(samples), 0.0f);
    // Two-byte samples lie packed at the front of the buffer: 768 of them fill 1536 of its 3072
    // bytes, so they are copied out before being widened.
    if (format == 2) {
        std::vector<uint16_t> narrow(static_cast<size_t>(samples));
        std::memcpy(narrow.data(), buffer.data(), narrow.size() * sizeof(uint16_t));
        std::copy(narrow.begin(), narrow.end(), values.begin());
    } else if (format == 4) {
        std::copy(buffer.begin(), buffer.end(), values.begin());
    } else {
        return E_FAIL;  // a layout the sequencer does not know
    }
    // The document is made only after the samples are converted, so a detector failure or unknown
    // format leaves none behind.
    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr))) return E_FAIL;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    data["Type"] = "Spectrum";
    data["Title"] = std::u16string(title.begin(), title.end()).c_str();  // a document's title is wide text
    const CVQVar axes = data["Matrix"]["Axis"];
    // One ramp 1, 2, 3 and so on, as long as the longer axis; points and zones each take its
    // beginning.
    std::vector<float> pixels(static_cast<size_t>(std::max(points, zones)));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i + 1);
    if (!Fill(axes[0]["Values"], samples, values) || !Fill(axes[1]["Values"], points, pixels)) return E_FAIL;
    if (zones > 1 && !Fill(axes[2]["Values"], zones, pixels)) return E_FAIL;
    // Written before the events below, so the caller's word already holds the ID when the hooks
    // run.
    if (CVQPar* out = params ? params->FindParam("DataID") : nullptr)
        if ((out->m_nKind & VQ_BLOCK_FLAG) && out->m_pValue) *static_cast<int32_t*>(out->m_pValue) = id;
    Trigger(3, id, nullptr, ctx);
    int32_t shown = id;
    // The hooks may put another document's ID into `shown`, or -1 to have nothing shown.
    Trigger(9, 0, &shown, ctx);
    if (shown != -1) root->DataOperation(VQD_SHOW_ACTIVE, shown, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    Trigger(8, 0, nullptr, ctx);
    return 0;
}

}  // namespace kestrola::acquisition_testing
