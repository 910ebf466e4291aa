// The report panel: the page window and the buttons of the report commands.

#include "modules/common/basic/VQReport/reporter.h"

int32_t CVQReporter::BuildReportPanel(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto* self = static_cast<CVQReporter*>(object);
    if (ctx) self->m_PageContext = *ctx;
    return 0;
}
