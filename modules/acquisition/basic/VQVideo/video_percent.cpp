#include "video_percent.h"

#include <algorithm>
#include <cmath>

#include "sdk/vq_int_range.h"

// In doubles: a control's range can span the whole integer range, and a
// stored percentage is not bounded.
int32_t VideoValueOfPercent(int32_t percent, int32_t minimum, int32_t maximum, int32_t step) {
    step = std::max(step, 1);
    const double range = static_cast<double>(maximum) - minimum;
    const double steps = std::trunc(static_cast<double>(percent) * range / 100.0 / step + 0.49);
    return VQClampToInt32(minimum + steps * step);
}

int32_t VideoPercentOfValue(int32_t value, int32_t minimum, int32_t maximum) {
    const double range = std::max(static_cast<double>(maximum) - minimum, 1.0);
    return VQClampToInt32(std::trunc(((static_cast<double>(value) - minimum) * 100 + 0.49) / range));
}
