#include "image_export.h"

#include "sdk/vq_codes.h"

int32_t ExportPicture(int32_t, const char16_t*, const int32_t*, int32_t, CVQStatus*) {
    return E_NOTIMPL;
}
