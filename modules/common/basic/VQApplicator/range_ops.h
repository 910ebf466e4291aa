#pragma once
// Data range operations (extract, resize, rescale, bin) and the "ReSize" service.

#include <cstdint>

#include "sdk/vq_status.h"

// code: 71 extract, 72 resize, 73 rescale, 74 bin.
int32_t RangeOperation(int32_t dataID, int32_t code, int32_t flag, CVQStatus* ctx);
// Resize (bin false) or bin the axes 1..n to the sizes requested[1..n]; in
// bin mode the sizes reached are written back.
int32_t ResizeOrBin(int32_t dataID, bool bin, int32_t* requested, int32_t flags, CVQStatus* ctx);
int32_t ResizeService(int32_t dataID, int32_t type, const int32_t* newSizes, int32_t flag,
                      CVQStatus* ctx);
