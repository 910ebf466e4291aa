#pragma once
// Every interface of the hardware type library QVSYSTEMLIBLib.

#include "hardware/QVSystemLib/qv_accessory_interfaces.h"
#include "hardware/QVSystemLib/qv_data_interfaces.h"
#include "hardware/QVSystemLib/qv_detector_interfaces.h"
#include "hardware/QVSystemLib/qv_device_interfaces.h"
#include "hardware/QVSystemLib/qv_mono_interfaces.h"
#include "hardware/QVSystemLib/qv_support_interfaces.h"
