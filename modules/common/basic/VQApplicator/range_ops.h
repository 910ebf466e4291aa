#pragma once
// Data range operations (extract, resize, rescale, bin) and the "ReSize" service.

#include <cstdint>

#include "sdk/vq_status.h"

// code: 71 extract, 72 resize, 73 rescale, 74 bin.
int32_t RangeOperation(int32_t dataID, int32_t code, int32_t flag, CVQStatus* ctx);
int32_t ResizeService(int32_t dataID, int32_t type, const int32_t* newSizes, int32_t flag,
                      CVQStatus* ctx);
