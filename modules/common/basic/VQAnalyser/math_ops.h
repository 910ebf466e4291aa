#pragma once
// Arithmetic on one data object (formula in x and y) and on two (formula in
// a and b), and the panel commands that run them.

#include <cstdint>

#include "sdk/vq_status.h"

// First parameters of the two-object command.
enum VQMathCommand : int32_t {
    VQI_MATH_FUNC2 = 0,    // "Apply equation"
    VQI_MATH_ADD2 = 5,     // "Set second data"
    VQI_MATH_DEL2 = 6,     // "Clear second data"
    VQI_MATH_COMBINE = 7,  // "Combine" of the active area
};

// Every spectrum of the data: y = formula(x, y). Flag as for a filter run.
// 0, or E_FAIL / the formula service's failure (a logged run is then undone).
int32_t RunMathXY(int32_t dataID, const char* formula, int32_t flag, CVQStatus* ctx);
// Every spectrum of a on the points b's range covers (plus one each side):
// a = formula(a, b), b interpolated from b's spectrum at the same map
// position. A formula naming neither b nor y uses a as b.
int32_t RunMathAB(int32_t a, const char* formula, int32_t b, int32_t flag, CVQStatus* ctx);

// Panel commands (object, parameter 1, parameter 2, context).
int32_t MathA(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
int32_t MathB(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
