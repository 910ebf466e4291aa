// The in-process server entry points of the configuration browser component.

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
     &kestrola::com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVCONFIGBROWSERCOMPONENTLib::browserLibrary)
