// The in-process server entry points of the laser component.

// The laser library carries the version of its device data (the version
// its GetComponentVersion answers), not the one of the other components.
#define KESTROLA_COMPONENT_VERSION "3.8.1.12"

#include "hardware/QVLaser/laser_interface.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVLASERLib::laserRegistration(), &kestrola::com::createObjectAs<QVLASERLib::CQVLaserInterface>,
     &kestrola::com::createAggregatedAs<QVLASERLib::CQVLaserInterface>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVLASERLib::laserLibrary())
