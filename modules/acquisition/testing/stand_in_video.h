#pragma once
// The stand-in's live video and its acquisition tab (stand_in_video.cpp).

#include <cstdint>

#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

namespace kestrola::acquisition_testing {

// First call: keeps the root and registers the acquisition tab's panel.
void StartStandInVideo(IVQRoot* root, int32_t ownKey, CVQStatus* ctx);
// "Video" (and at "Close" the end of a live view); E_NOTIMPL for others.
int32_t RunStandInVideoCommand(int32_t key, CVQParList* params, CVQStatus* ctx);

}  // namespace kestrola::acquisition_testing
