#pragma once
// Registers the controllers of outside instruments with the selection by
// controller type: baths and temperature controllers, the titrator, the
// lock-ins (by manufacturer), the NKT laser and the Dravik III drive.
void QVRegisterOutsideControllers();
