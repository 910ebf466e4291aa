// The in-process server entry points of the communications component.

#include "hardware/PortLink/communications.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {kestrola::hw::portLinkRegistration(),
     &kestrola::com::createObjectAs<kestrola::hw::CICommunications>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &kestrola::hw::portLinkLibrary)
