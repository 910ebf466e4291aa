// The in-process server entry points of the device configuration wizard.

#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVDEVICECONFIGLib::devConfigRegistration(),
     &kestrola::com::createObjectAs<QVDEVICECONFIGLib::CQVDevConfigInterface>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVDEVICECONFIGLib::devConfigLibrary)
