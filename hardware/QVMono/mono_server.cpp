// The in-process server entry points of the monochromator component.

#include "hardware/QVMono/monochromator.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVMONOLib::CMonochromator::registration(),
     &kestrola::com::createObjectAs<QVMONOLib::CMonochromator>,
     &kestrola::com::createAggregatedAs<QVMONOLib::CMonochromator>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVMONOLib::CMonochromator::library())
