#pragma once
// The error names of the instrument controllers' firmware: an instrument
// that answers 'e' sends its error number next, and traces name it.

#include <cstddef>
#include <cstdint>

// "UNKNOWN ERROR CODE" for a number the firmware does not name.
const char* FirmwareErrorName(int32_t number);
size_t FirmwareErrorCount();
