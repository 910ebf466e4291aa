// The hook table of the data manager.

#include "modules/common/basic/VQApplicator/hooks.h"

#include "sdk/vq_codes.h"

// Holds the hooks as one constant table, seven panel or tool builders followed by the idle
// callback. It is built at the first call and lives until the program ends, so callers may keep
// the reference.
const std::vector<VQHookEntry>& HookTable() {
    static const std::vector<VQHookEntry> table{
        {"TopToolBar", VQH_BUILDER, BuildDataToolBar},
        {"RightDisplay", VQH_BUILDER, BuildDisplayPanel},
        {"RightInfo", VQH_BUILDER, BuildParametersPanel},
        {"Dialog", VQH_BUILDER, BuildClosePrompts},
        {"DownMouseTool", VQH_BUILDER, BuildDepthTool},
        {"AreaMenu", VQH_BUILDER, BuildAreaMenu},
        {"TreatSizes", VQH_BUILDER, BuildRangePanel},
        {"Idle", VQH_CALL, IdlePass},
    };
    return table;
}
