#pragma once
// VQVessar: an older microscope spectrometer whose motors (grating, filter
// wheel, drive, slit, confocal hole) a GPIB controller moves with 4-byte
// commands, and whose camera, laser and notch switching goes through the
// outputs of a switch box driven as motors by another module.

#include <cstdint>

#include "modules/acquisition/shared/gpib_link.h"
#include "sdk/vq_module.h"

struct VessarState {
    CVQGPIB gpib;
    int32_t device = 0;  // 0 not opened yet, -1 the open failed, else opened
};

CVQModuleState& VessarModule();

// One exchange: the command, then, with a reply buffer, the reply. 0 or E_FAIL.
int32_t SendReceiveIEEE(VessarState& s, const uint8_t command[4], uint8_t* reply, int32_t length);
// The "Motor" hook: moves the motor of that name key to target.
int32_t VessarMoveMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx);
// The "ConfigTree" hook: the "Flipsel" panel.
int32_t VessarBuildFlipsel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

// The instrument device node, "Hardware"/"Devices"/<current "Instrument">.
CVQVar VessarInstrument(CVQStatus* ctx);
// "Hardware"/"Motors"/<motor>/<module key> and "Common"/"MotorPos"/<motor>/<module key>.
CVQVar VessarMotor(const CVQStatus* ctx, const char* motor);
CVQVar VessarMotor(const CVQStatus* ctx, int32_t motorKey);
CVQVar VessarPosition(const CVQStatus* ctx, int32_t motorKey);
