// The in-process server entry points of the filter-wheel component.

// The filter-wheel library carries the version of its device data (the version
// its GetComponentVersion answers), not the one of the other components.
#define KESTROLA_COMPONENT_VERSION "3.8.1.12"

#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVFILTERWHEELLib::filterWheelRegistration(),
     &kestrola::com::createObjectAs<QVFILTERWHEELLib::CQVFilterWheelInterface>,
     &kestrola::com::createAggregatedAs<QVFILTERWHEELLib::CQVFilterWheelInterface>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVFILTERWHEELLib::filterWheelLibrary())
