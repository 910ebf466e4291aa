// The stand-in sequencer's "Trigger": one "AcqTrigger" event as the
// sequencer raises it during an acquisition, its handlers given the address
// of an integer:
//
//   "Event" 7: the integer holds "Kind", the acquisition's kind word.
//   "Event" 11: the integer holds "DataID", the data about to be filled; a
//             handler may replace it. The data found there afterwards is
//             filled with one spectrum of "Length" points, value "Level" + i
//             at point i (axis 1 the pixels), and its ID goes to "Filled"
//             (by address).
//   any other event: the integer holds "DataID".
//
// Every event is noted as "Trigger <event>" among the stand-in's calls.

#include "acquisition_stand_in_instant.h"

#include <string>

#include "sdk/vq_codes.h"
#include "sdk/vq_module.h"

namespace {

IVQRoot* g_pRoot = nullptr;

void Fill(const CVQVar& data, int32_t length, float level) {
    const CVQVar axes = data["Matrix"]["Axis"];
    for (int32_t axis : {1, 0}) {
        float* block = nullptr;
        axes[axis]["Values"].Call(VQ_FLOAT, &block, length, VQT_NEW_BLOCK);
        if (!block) continue;
        for (int32_t i = 0; i < length; ++i) block[i] = axis == 1 ? static_cast<float>(i) : level + static_cast<float>(i);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
}

}  // namespace

void StandInInstantStart(IVQRoot* root) { g_pRoot = root; }

int32_t StandInTrigger(CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = g_pRoot;
    if (!root) return E_FAIL;
    const int32_t event = Int(params, "Event");
    if (ctx && ctx->m_pParamVars) {
        const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
        calls[calls.GetSize()] = ("Trigger " + std::to_string(event)).c_str();
    }
    int32_t value = event == 7 ? Int(params, "Kind") : Int(params, "DataID");
    root->RootCall(VQR_CALL_HOOKS_SIMPLE, ctx, event, 0, const_cast<char*>("AcqTrigger"), &value, nullptr,
                   nullptr);
    if (event == 11 && value != 0) {
        Fill(DataNode(ctx, value), Int(params, "Length", 16), static_cast<float>(Double(params, "Level")));
        int32_t local = 0;
        *IntPlace(params, "Filled", &local) = value;
    }
    return 0;
}
