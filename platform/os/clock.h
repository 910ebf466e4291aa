#pragma once
// The 32-bit millisecond tick of the original: it wraps after about 49.7 days,
// so two ticks are only ever compared by their signed difference.

#include <cstdint>

namespace kestrola::os {

uint32_t tickCount();

inline int32_t tickDiff(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}

// Test hooks: make tickCount() read `value` now (and go on counting from
// there), so a wrap-around can be reached; the reset returns to the real tick.
void setTickCountForTests(uint32_t value);
// The tick stands still at value until the next set or reset.
void holdTickCountForTests(uint32_t value);
void resetTickCountForTests();

}  // namespace kestrola::os
