#pragma once
// Small helpers both particle modules use: the kind and size of an image
// document, and the float comparison of their sorts.

#include <cstdint>

#include "sdk/vq_root.h"
#include "sdk/vq_tree.h"

// 0 when the data is not an image (the highest axis with more than one point
// is 1 or less; width and height are then left as they are); else width and
// height are the lengths of axes 1 and 2, and the answer is 3 for colour
// pixels (three- or four-byte elements) or 1 for other values.
int32_t GetMatrixKind(IVQRoot* root, const CVQVar& data, int32_t* width, int32_t* height);

// qsort order of two floats: -1, 0 or 1, ascending; 0 when one is not a number.
int CompareFloats(const void* a, const void* b);
