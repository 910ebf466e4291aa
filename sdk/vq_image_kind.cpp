#include "sdk/vq_image_kind.h"

int32_t GetMatrixKind(IVQRoot* root, const CVQVar& data, int32_t* width, int32_t* height) {
    if (!root) return 0;
    CVQVar path = data;
    int32_t lengths[VQ_MAX_AXES] = {};
    int32_t highest = 0;
    root->GetMatrixSize(&path, &highest, lengths, nullptr, nullptr, nullptr);
    if (highest <= 1) return 0;
    if (width) *width = lengths[0];
    if (height) *height = lengths[1];
    const int32_t type = data["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
    return type == VQ_RGB || type == VQ_PIXEL ? 3 : 1;
}
