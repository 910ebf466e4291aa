// The float order of the particle modules' sorts, apart from the image
// kind: a module that asks only the kind of an image links no second
// definition beside the main program's painter, which has one of its own.

#include "sdk/vq_image_kind.h"

int CompareFloats(const void* a, const void* b) {
    const float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}
