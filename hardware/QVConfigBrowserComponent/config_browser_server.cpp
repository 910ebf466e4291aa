// The in-process server entry points of the configuration browser component.

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "platform/com/inproc_server.h"

namespace {

// The class may be aggregated into a client's own object.
const kestrola::com::ServerClass kClasses[] = {
    {QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
     &kestrola::com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>,
     &kestrola::com::createAggregatedAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVCONFIGBROWSERCOMPONENTLib::browserLibrary)
