#pragma once
// Every enumeration of the hardware type library QVSYSTEMLIBLib. All are
// 32-bit; the names are the library's own, so they live in its namespace.

#include "hardware/QVSystemLib/qv_command_enums.h"
#include "hardware/QVSystemLib/qv_data_enums.h"
#include "hardware/QVSystemLib/qv_detector_enums.h"
#include "hardware/QVSystemLib/qv_device_enums.h"
#include "hardware/QVSystemLib/qv_experiment_enums.h"
#include "hardware/QVSystemLib/qv_lifetime_enums.h"
#include "hardware/QVSystemLib/qv_mono_accessory_enums.h"
#include "hardware/QVSystemLib/qv_trigger_enums.h"
#include "hardware/QVSystemLib/qv_units_enums.h"
