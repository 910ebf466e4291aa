#pragma once
// The status package, feedback mail and web links.

#include <cstdint>
#include <string>

#include "sdk/vq_status.h"

int32_t SendProblem(std::u16string& packagePath, int32_t addressee, CVQStatus* ctx);
