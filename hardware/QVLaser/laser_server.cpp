// The in-process server entry points of the laser component.

#include "hardware/QVLaser/laser_interface.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVLASERLib::laserRegistration(), &kestrola::com::createObjectAs<QVLASERLib::CQVLaserInterface>,
     &kestrola::com::createAggregatedAs<QVLASERLib::CQVLaserInterface>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVLASERLib::laserLibrary())
