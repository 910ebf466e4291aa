/*
 * Finds an instrument through the loaded GPIB functions and exchanges commands and replies with
 * it. Open comes first; each transfer then leaves its outcome in m_nStatus. These methods take no
 * lock, so callers hold Pass() from a write to its reply.
 */
#include "gpib_link.h"

#include <vector>

#include "modules/acquisition/shared/gpib_library.h"
#include "sdk/vq_clock.h"

void CVQGPIB::Pause(int64_t ms) const {
    VQPause(m_pRoot, ms);
}

int32_t CVQGPIB::Open(int32_t board, int32_t device) {
    GpibLibrary& lib = GpibDriver();
    if (!lib.Complete()) return m_nDevice = -1;
    m_nDevice = lib.find(("GPIB" + std::to_string(board)).c_str());
    m_nDevice = lib.find(("Dev" + std::to_string(device)).c_str());
    return m_nDevice;
}

int32_t CVQGPIB::Write(const char* text, int32_t length) {
    GpibLibrary& lib = GpibDriver();
    // Set before the checks, so a write that is not made cannot leave the previous status
    // standing.
    m_nStatus = kErrBit;
    if (m_nDevice == -1 || !lib.Complete()) return E_FAIL;
    lib.tmo(m_nDevice, kTimeout30s);
    Pause(100);
    m_nStatus = lib.wrt(m_nDevice, text, length);
    return (m_nStatus & kErrBit) ? E_FAIL : S_OK;
}

void CVQGPIB::Send(const std::string& text) {
    Write(text.c_str(), static_cast<int32_t>(text.size()));
}

std::string CVQGPIB::Read(int32_t maxBytes, bool* failed) {
    GpibLibrary& lib = GpibDriver();
    if (failed) *failed = true;
    m_nStatus = kErrBit;
    if (m_nDevice == -1 || !lib.Complete() || maxBytes <= 0) return {};
    Pause(100);
    std::string buffer(static_cast<size_t>(maxBytes), '\0');
    m_nStatus = lib.rd(m_nDevice, buffer.data(), maxBytes);
    if (failed) *failed = (m_nStatus & kErrBit) != 0;
    // The text ends at the first zero byte, whether the device sent it or it is left from the
    // fill.
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    return buffer;
}

// Unlike Read it keeps zero bytes and adds no terminator; buffer must have room for length bytes.
int32_t CVQGPIB::ReadBytes(char* buffer, int32_t length) {
    GpibLibrary& lib = GpibDriver();
    m_nStatus = kErrBit;
    if (m_nDevice == -1 || !lib.Complete() || !buffer || length <= 0) return E_FAIL;
    Pause(100);
    m_nStatus = lib.rd(m_nDevice, buffer, length);
    return (m_nStatus & kErrBit) ? E_FAIL : S_OK;
}
