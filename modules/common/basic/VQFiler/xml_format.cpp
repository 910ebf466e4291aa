#include "xml_format.h"

#include "sdk/vq_codes.h"

// Delivered with the XML reader and writer.
int32_t XmlExport(int32_t, const char16_t*, CVQStatus*) {
    return E_NOTIMPL;
}
int32_t XmlImport(int32_t, int32_t* dataID, const char16_t*, CVQStatus*) {
    *dataID = -1;
    return E_NOTIMPL;
}
