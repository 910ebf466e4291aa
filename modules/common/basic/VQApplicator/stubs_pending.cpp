// Services whose full behaviour is still being built.

#include "modules/common/basic/VQApplicator/clipboard.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panels.h"
#include "modules/common/basic/VQApplicator/pictures.h"
#include "modules/common/basic/VQApplicator/range_ops.h"
#include "modules/common/basic/VQApplicator/status_package.h"
#include "sdk/vq_codes.h"

// Gives each builder declared in the included headers, and the idle pass, a body that ignores its
// arguments. The functions with a result return 0.
int32_t BuildDisplayPanel(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}
int32_t BuildParametersPanel(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}
int32_t BuildDepthTool(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}
int32_t BuildAreaMenu(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}
int32_t BuildRangePanel(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}
int32_t IdlePass(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}
// These two have no result to report: the panel they get by reference comes back exactly as it
// was, with no widget added to it.
void BuildCopyOptions(CVQPanel&, uint32_t, CVQStatus*) {}
void BuildDisplayModeMenu(CVQPanel&, const CVQVar&, CVQStatus*) {}
