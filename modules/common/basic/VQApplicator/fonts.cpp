// The font settings of the display options: reset, refresh and the dialogs.

#include "modules/common/basic/VQApplicator/area_tools.h"
#include "modules/common/basic/VQApplicator/data_manager.h"
#include "sdk/vq_codes.h"

int32_t CVQDataManager::OutLook(int32_t code, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    const CVQVar outlook = CurrentRoot(ctx)["Info"]["OutLook"];
    auto refresh = [&](int32_t mode) {
        if (root) root->RootCall(VQR_REFRESH, ctx, mode, 0, nullptr, nullptr, nullptr, nullptr);
    };
    switch (code) {
        case 0:
        case 1:
            // The platform layer offers no font dialog to modules yet: the
            // request ends as a cancelled dialog would, with nothing stored.
            return E_FAIL;
        case 2:
            refresh(2);
            return 0;
        case 3:
            outlook["FontSize"] = 12;
            outlook["FontName"] = u"MS Sans Serif";
            refresh(1);
            return 0;
        case 4:
            outlook["FontDataSize"] = 12;
            outlook["FontDataName"] = u"Times";
            refresh(2);
            return 0;
        default:
            return 0;
    }
}

int32_t OutLookProc(void* object, int32_t code, int32_t, CVQStatus* ctx) {
    return static_cast<CVQDataManager*>(object)->OutLook(code, ctx);
}

// "Copy to file" asks for a file name in a save dialog, which the platform
// layer does not offer modules yet: nothing is written and the command says so.
int32_t SavePictureAsFileProc(void*, int32_t, int32_t, CVQStatus*) {
    return E_NOTIMPL;
}
