/*
 * Reads and writes nothing: reading reports false, writing leaves its arguments untouched.
 */
#include "app/core/tree_ini.h"

bool ReadIniTree(VQNodeRecord&, const char16_t*) {
    return false;
}
void WriteIniTree(const VQNodeRecord&, const char16_t*, VQIniEntries*, const VQNodeRecord*) {}
