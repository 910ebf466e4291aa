// The in-process server entry points of the filter-wheel component.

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
