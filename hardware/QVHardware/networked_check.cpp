// The start-up check of the networked CCD detectors.

#include "hardware/QVHardware/controller_interface.h"

int32_t CQVControllerInterface::CarilloPreFlightCheck(IQVParameterList*) {
    return 0;
}
