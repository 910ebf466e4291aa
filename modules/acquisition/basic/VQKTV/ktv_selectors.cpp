// VQKTV in two selectors at once: the offered choice "KTV" of "Detector"
// (the board as the imaging detector) and the skipped choice "Analog
// inputs" of "Accessory" (its channels beside another detector).

#include "ktv.h"
#include "modules/acquisition/shared/selector_registration.h"

namespace {

const VQSelectorChoice kDetector{"Detector", "VQKTV", "KTV"};
const VQSelectorChoice kAccessory{"Accessory", "VQKTV", "Analog inputs"};

}  // namespace

int32_t KtvRegisterSelectors(int32_t mode, const CVQStatus* ctx) {
    RegisterSelectorModule(kDetector, mode, ctx);
    RegisterSelectorModule(kAccessory, mode, ctx, true);
    return 0;
}

int32_t KtvOfferedDetectorChoice(const CVQStatus* ctx) {
    const int32_t j = FindSelectorChoice(kDetector, ctx);
    if (j < 0 || j >= 32) return j < 0 ? -1 : j;
    const int32_t skip = SelectorRecord("Detector", ctx)["Skip"];
    return (skip & (1 << j)) ? -1 : j;
}
