#pragma once
// A picture setting between a percentage of the control's range and the
// control's value: value = minimum + trunc(p × range ÷ 100 ÷ step + 0.49) ×
// step (step at least 1), p = trunc(((value − minimum) × 100 + 0.49) ÷
// range) (range at least 1).

#include <cstdint>

int32_t VideoValueOfPercent(int32_t percent, int32_t minimum, int32_t maximum, int32_t step);
int32_t VideoPercentOfValue(int32_t value, int32_t minimum, int32_t maximum);
