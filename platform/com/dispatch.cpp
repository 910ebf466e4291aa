#include "platform/com/dispatch.h"

namespace kestrola::com {

void clearExcepInfo(EXCEPINFO* info) {
    if (!info) return;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO();
}

}  // namespace kestrola::com
