// VQReport: report pages of graph areas, tables and pictures, edited on the
// page window, kept in report files and printed. The entry keeps the root,
// registers the panel and answers "Print".

#include "modules/common/basic/VQReport/reporter.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t Print(CVQParList* params, CVQStatus* ctx) {
    return PrintReport(ctx, &Reporter(), Int(params, "AreaID"), Int(params, "Mode"),
                       Int(params, "Offset"), Int(params, "Full"));
}

// "Print" is the module's one request; everything else is the panel's.
const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Print", Print}};
    return table;
}

}  // namespace

IVQRoot* ReportRoot() {
    return g_Module.Root();
}
int32_t ReportModuleKey() {
    return g_Module.Key();
}
CVQReporter& Reporter() {
    static CVQReporter reporter;
    return reporter;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call of a root never prints.
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        VQRegisterHook(root, "Report", &CVQReporter::BuildReportPanel, &Reporter(), 0, VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
