#pragma once
// Combining every data object of the active graph area into one (maps too),
// and the "Combine data" section of the treatment panel.

#include <cstdint>

#include "sdk/vq_status.h"

class IVQWidger;

// The sources (all with the same number of significant axes) into a new
// data object, shown; its ID goes to *newID. The mode ("CombMode" & 1)
// selects nothing itself: each row merge reads the overlap switch. 0 or E_FAIL.
int32_t CombineArea(int32_t mode, const int32_t* ids, int32_t count, int32_t* newID,
                    CVQStatus* ctx);

// "&CVQBeter::Oper,GetParam_(VQI_MATH_COMBINE),GetParam_()". Always 0.
int32_t BeterOper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);

void DeclareCombineSection(IVQWidger* widger, CVQStatus* ctx);
