// VQReport: report pages of graph areas, tables and pictures, edited on the
// page window, kept in report files and printed. The entry keeps the root,
// registers the panel and answers "Print".

#include <atomic>

#include "modules/common/basic/VQReport/reporter.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

namespace {

std::atomic<IVQRoot*> g_pRoot{nullptr};
int32_t g_nKey = 0;

int32_t Named(CVQParList* params, const char* name) {
    if (!params) return 0;
    const CVQPar value = params->GetParam(name);
    return value.m_nKind ? value.GetInt() : 0;
}

int32_t Print(CVQParList* params, CVQStatus* ctx) {
    return PrintReport(ctx, &Reporter(), Named(params, "AreaID"), Named(params, "Mode"),
                       Named(params, "Offset"), Named(params, "Full"));
}

// "Print" is the module's one request; everything else is the panel's.
const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Print", Print}};
    return table;
}

}  // namespace

IVQRoot* ReportRoot() {
    return g_pRoot.load();
}
int32_t ReportModuleKey() {
    return g_nKey;
}
CVQReporter& Reporter() {
    static CVQReporter reporter;
    return reporter;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call of a root (tests start several in one process) carries
    // the module's own key and no parameter list; it never prints.
    if (!g_pRoot.load() || (!params && key == g_nKey)) {
        g_nKey = key;
        g_pRoot = root;
        VQSetModuleRoot(root);
        VQRegisterHook(root, "Report", &CVQReporter::BuildReportPanel, &Reporter(), 0, VQH_BUILDER,
                       &g_nKey, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
