// The stand-in sequencer as a CCD detector (acquisition_stand_in_ccd.h).

#include "acquisition_stand_in_ccd.h"

#include "sdk/name_key.h"
#include "sdk/vq_tree.h"
#include "synthetic_data.h"

namespace kestrola::acquisition_testing {

namespace {

// Dereferences ctx and m_pParamVars unchecked, so callers test both first.
CVQVar StandInNode(CVQStatus* ctx) {
    return (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"];
}

}  // namespace

// Without parameter variables both sizes keep what the caller put in them, which is how
// StandInGetSizes falls back to the default chip.
void StandInImageSize(CVQStatus* ctx, int32_t& width, int32_t& height) {
    if (!ctx || !ctx->m_pParamVars) return;
    const CVQVar chip = StandInNode(ctx)["Chip"];
    width = chip[0].Get(kImageWidth);
    height = chip[1].Get(kImageHeight);
}

void StandInSpectrumSize(CVQStatus* ctx, int32_t& width, int32_t& height) {
    if (!ctx || !ctx->m_pParamVars) return;
    const CVQVar size = StandInNode(ctx)["Spectrum"];
    // The incoming sizes are themselves the defaults, so the caller must set them before the call.
    // No range is enforced: zero or negative values pass through.
    width = size[0].Get(width);
    height = size[1].Get(height);
}

void StandInSpectrumAnswered(CVQStatus* ctx, int32_t& width) {
    if (!ctx || !ctx->m_pParamVars) return;
    const CVQVar answered = StandInNode(ctx)["Spectrum"][2];
    if (answered.Exists()) width = answered;
}

bool StandInImageGrows(CVQStatus* ctx, int32_t& width, int32_t&) {
    if (!ctx || !ctx->m_pParamVars) return false;
    const CVQVar node = StandInNode(ctx);
    // "Images" advances only while "GrowAfter" is positive. With 3, calls one and two return
    // false; the third and later ones add a column and return true. The height stays as it was.
    const int32_t after = node["GrowAfter"];
    if (after <= 0) return false;
    const int32_t images = (node["Images"] += 1);
    if (images < after) return false;
    width += 1;
    return true;
}

void StandInImageDelivered(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pParamVars) return;
    const CVQVar node = StandInNode(ctx);
    const int32_t delivered = (node["Delivered"] += 1);
    const int32_t after = node["StopAfter"];
    // Later images raise the stop word again, since the test is >=. The atomic OR sets only this
    // caller's mask bits and keeps the others.
    if (after > 0 && delivered >= after && ctx->m_pStopWord)
        ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
}

bool StandInNeedsDetector(const CVQVar& detectorMotor) {
    // The service record is discounted: a motor holding only "VQService" has size 1 against 1 and
    // still needs a detector, while one more entry makes it 2 and the answer false.
    const int32_t service = detectorMotor[GetHash("VQService")].Exists() ? 1 : 0;
    return detectorMotor.GetSize() <= service;
}

void StandInPutFirst(const CVQVar& record) {
    int32_t offset = -record.GetSize() - 1000;  // clamped at the front
    record.Call(0, nullptr, 0, VQT_MOVE, &offset);
}

int32_t StandInGetSizes(CVQParList*, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return 0;
    int32_t width = kImageWidth, height = kImageHeight;
    StandInImageSize(ctx, width, height);
    const CVQVar zones = (*ctx->m_pConfigVars)["Hardware"]["Devices"][GetHash("VQAcquisition")]["Zonesd"];
    zones[0] = width;
    zones[1] = height;
    // The sequencer offers its "CCD Image" tab once a CCD detector is in use.
    if (ctx->m_pCurrVars) (*ctx->m_pCurrVars)["Info"]["Modules"] |= 0x1000;
    return 0;
}

}  // namespace kestrola::acquisition_testing
