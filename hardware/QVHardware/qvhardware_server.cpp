// The in-process server QVHardware: its class objects, in the order of the
// component's object map, and the registration of its classes and type
// library.

#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/diagnostic_event_info.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "platform/com/inproc_server.h"

namespace {

using kestrola::com::createAggregatedAs;
using kestrola::com::createObjectAs;

const kestrola::com::ServerClass kClasses[] = {
    {QVControllerFactoryRegistration(), &CQVControllerFactory::CreateSingleton},
    {QVControllerInterfaceRegistration(), &createObjectAs<CQVControllerInterface>,
     &createAggregatedAs<CQVControllerInterface>},
    {QVHardwareParameterListRegistration(), &createObjectAs<CQVParameterList>},
    {QVDiagnosticEventInfoRegistration(), &createObjectAs<CQVDiagnosticEventInfo>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &qvHardwareTypeLibrary())
