#pragma once
// Status codes of the hardware layer beyond the standard ones, and how the
// transports turn system and GPIB error codes into statuses.

#include <cstdint>

#include "platform/com/hresult.h"

// The instrument answered 'b': it did not understand the command.
inline constexpr HRESULT QV_E_INSTRUMENT_BAD_COMMAND = static_cast<HRESULT>(0x80040203u);
// The instrument answered 'e' and an error number (traced with its firmware name).
inline constexpr HRESULT QV_E_INSTRUMENT_ERROR = static_cast<HRESULT>(0x80040204u);
// Success codes that stop a command before it is sent: the wavelength or the
// slit target lies outside the instrument's range.
inline constexpr HRESULT QV_S_WAVELENGTH_OUT_OF_RANGE = static_cast<HRESULT>(0x00040604u);
inline constexpr HRESULT QV_S_SLIT_OUT_OF_RANGE = static_cast<HRESULT>(0x00040605u);

// A system error code of a transport (errno here): 0x80070000 plus its low 16
// bits; a code of 0 stays 0.
constexpr HRESULT QVStatusFromSystemError(uint32_t code) {
    return code == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

// An NI-488.2 error code (iberr): 0x80040000 plus 0x300 plus the code.
constexpr HRESULT QVStatusFromGpibError(int32_t iberr) {
    return static_cast<HRESULT>(0x80040300u + static_cast<uint32_t>(iberr));
}
