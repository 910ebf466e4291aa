// Spike editing with the mouse: carried out on the background pass.

#include "treater.h"

// Not delivered yet: the request is consumed and nothing is edited.
int32_t SpikeEdit(const VQSpikeRequest&, CVQStatus*) {
    return E_NOTIMPL;
}
