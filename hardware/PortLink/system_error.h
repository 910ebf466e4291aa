#pragma once
// System error codes of the transports are the C library's error numbers
// (errno): a failure's HRESULT is QVStatusFromSystemError(code) (0x80070000
// plus the low 16 bits, 0 for 0) and its text the system's message for it.

#include <string>

#include "hardware/support/qv_status.h"

namespace kestrola::hw {

// The system's message for an error number (empty when it has none).
std::string systemErrorMessage(int code);

}  // namespace kestrola::hw
