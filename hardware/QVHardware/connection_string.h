#pragma once
// The text that names a connection, built from a device's parameter list:
// "GPIB:<port>", "SERIAL:<port>,<baud>,<data>,<parity>,<stop>,<flow>",
// "IP:<host>,<port>", "USB:<prefix>,<port>,<serial>" or "PCI:<name>". The
// factory shares controllers by it ("Emulation:" for comm type 0); the port
// object is created from it (empty for comm type 0).
//
// A value that has no text form throws a _com_error with the conversion's
// status.

#include <string>

#include "hardware/QVHardware/parameter_list.h"

enum class QVConnectionStringUse { Factory, Port };

std::string QVBuildConnectionString(IQVParameterList* list, QVConnectionStringUse use);
// The comm type of the list (0 when missing).
int32_t QVCommTypeOf(IQVParameterList* list);
