#pragma once
// The "nice" scale of an axis: the step between main ticks chosen from the
// space available, the split of the step's decimal exponent into shown
// digits and a power of ten written after the numbers, and the ticks with
// their labels. The axes painters draw what this lays out.

#include <cstdint>
#include <string>
#include <vector>

namespace vqpaint {

struct VQTick {
    double value = 0;     // on the axis (log10 of the value on a logarithmic axis)
    bool half = false;    // a sub tick halfway between main ticks
    double position = 0;  // pixels from the axis start
    std::string label;    // main ticks only; "·10" ends it when `raised` is set
    bool raised = false;  // the power of ten follows, drawn raised
};

struct VQScaleLayout {
    double step = 0;
    int32_t exponent = 0;       // E: floor(log10) of the raw step
    int32_t shown = 0;          // L: decimal exponent the labels show
    int32_t power = 0;          // X = E - L: power of ten after the labels
    std::vector<VQTick> ticks;  // main ticks, then sub ticks
};

// The ticks of an axis `length` pixels long from value0 to value1, with about
// `spacing` pixels between main ticks; on a logarithmic axis the values are
// taken as log10 of at least 1 and labelled with their powers of ten. False
// when nothing is to be drawn (equal values, an axis of no length).
bool LayOutScale(double value0, double value1, double length, int32_t spacing, bool logarithmic,
                 VQScaleLayout* out);

}  // namespace vqpaint
