#include "video_percent.h"

#include <algorithm>
#include <cmath>

int32_t VideoValueOfPercent(int32_t percent, int32_t minimum, int32_t maximum, int32_t step) {
    step = std::max(step, 1);
    const double steps = std::trunc(static_cast<double>(percent) * (maximum - minimum) / 100.0 / step + 0.49);
    return minimum + static_cast<int32_t>(steps) * step;
}

int32_t VideoPercentOfValue(int32_t value, int32_t minimum, int32_t maximum) {
    const double range = std::max(maximum - minimum, 1);
    return static_cast<int32_t>(std::trunc(((static_cast<double>(value) - minimum) * 100 + 0.49) / range));
}
