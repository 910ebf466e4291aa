#pragma once
// CVQGPIB: the GPIB device of one control state, through the NI-488.2
// library "GPIB-32.DLL" (looked up as GPIB-32.so and libGPIB-32.so in the
// driver folder of the settings, then by the loader) bound at the first
// call. Without the library every lookup fails, so the descriptor stays -1
// and writes and reads are skipped.

#include <cstdint>
#include <string>

namespace VQAUTOMATIONLib {

class CVQGPIB {
public:
    static constexpr int32_t kTimeout30s = 14;  // NI-488.2 time-out code T30s

    // Finds "GPIB<board>" and then "Dev<address>"; keeps the second descriptor.
    void Open(int32_t board, int32_t address);
    // Skipped without a device.
    void Write(const std::string& bytes);
    // Up to count bytes, text up to the first NUL; empty without a device.
    std::string Read(int32_t count);
    bool IsOpen() const { return m_nDescriptor >= 0; }
    int32_t Descriptor() const { return m_nDescriptor; }

private:
    int32_t m_nDescriptor = -1;
};

}  // namespace VQAUTOMATIONLib
