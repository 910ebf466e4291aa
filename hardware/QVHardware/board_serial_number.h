#pragma once
// The serial-number assignment of the USB boards' tests: the number the
// operator put in a serial-number variable, the five-digit field written to
// the board and read back, and what the variable shows afterwards.

#include <cstdint>
#include <string>

#include "hardware/QVHardware/controller_base.h"

namespace qvserial {

// The number in the controller's variable `token` (0 when it is empty; one
// too long to write when it holds a text that is no number). `announced`,
// when given, receives what the "Writing Serial Number" line shows: the
// expected field of a number, the variable's own text when it holds none.
int64_t NumberOf(CQVControllerBase& controller, int32_t token, std::string* announced = nullptr);
// The field the read-back must match: the number's digits, zero-padded to
// five.
std::string ExpectedField(int64_t number);
// The field written to the board: the number's digits zero-padded to
// five; false (nothing to write) when it is negative or has more than five.
bool RecordField(int64_t number, std::string* field);
// The read-back field when the assignment passed and it is not "00000",
// else "UNASSIGNED".
std::string Shown(const std::string& readBack, bool passed);
// Puts `shown` into the controller's variable `token`.
void Show(CQVControllerBase& controller, int32_t token, const std::string& shown);

}  // namespace qvserial
