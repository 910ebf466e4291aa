#pragma once
// Pictures of graph areas: vector (SVG, PDF) and bitmap (PNG, JPEG, BMP).

#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// The "GetMF" service.
int32_t GetPictureForModule(int32_t areaID, CVQVar* area, int32_t* mode, const char16_t* name,
                            int32_t sizeX, int32_t sizeY, CVQStatus* ctx);
