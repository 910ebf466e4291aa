/*
 * Reads and writes I2C devices behind a USB board, checks measured values against limits and
 * reports them as text lines. WriteI2C and ReadI2C turn a transfer into a request on m_EzUsb; the
 * channel, register and converter helpers are built on these two virtual methods, so an override
 * of either changes the helpers as well. The report methods share m_strStatusText, the title that
 * ReportStatusText stores and later lines reuse. After a reconnection StreamReplaced has to run
 * before further transfers, since the port and m_EzUsb belong to one stream.
 */
#include "hardware/QVHardware/usb_board_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "hardware/QVHardware/checked_copy.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

constexpr uint8_t kI2CRequest = 0xD2;
constexpr uint32_t kVendorRequestCode = 0x222059;

constexpr auto format = qvboardtests::text<512>;

}  // namespace

CQVUSBBoardCtrlr::CQVUSBBoardCtrlr(const qvstream& stream)
    : CQVControllerBase(stream), m_pBoardPort(stream.GetCommInterface()) {}

CQVUSBBoardCtrlr::~CQVUSBBoardCtrlr() = default;

void CQVUSBBoardCtrlr::StreamReplaced() {
    m_pBoardPort = m_Stream.GetCommInterface();
    m_EzUsb.Attach(m_Stream);
}

// The address travels in the packet's third field here, while ReadI2C passes a 0 there and the
// address after it; the two requests are not mirror images.
HRESULT CQVUSBBoardCtrlr::WriteI2C(uint16_t address, uint8_t* data, uint8_t length) {
    CQVVendorRequest packet{0, kI2CRequest, address, 0};
    auto bytes = packet.Packet();
    return m_EzUsb.IoControl(kVendorRequestCode, bytes.data(), bytes.size(), data, length);
}

HRESULT CQVUSBBoardCtrlr::ReadI2C(uint16_t address, uint8_t* buffer, uint8_t length) {
    return m_EzUsb.VendorRequest(1, kI2CRequest, 0, address, buffer, length);
}

bool CQVUSBBoardCtrlr::SelectI2CChannel(uint16_t address, int8_t channel, int32_t waitMs) {
    if (channel >= 4) return false;
    // Bit 2 is set beside the channel number: channel 2 gives 6, and -1 gives 0. The wait below
    // follows a failed write too.
    uint8_t control = channel == -1 ? 0 : static_cast<uint8_t>(channel | 4);
    const HRESULT hr = WriteI2C(address, &control, 1);
    Pause(waitMs);
    return hr == S_OK;
}

bool CQVUSBBoardCtrlr::ReadI2CPair(uint16_t address, uint8_t* first, uint8_t* second) {
    uint8_t bytes[2] = {};
    // Both outputs are written whatever the result, so the caller has to test the return value
    // before using them.
    const HRESULT hr = ReadI2C(address, bytes, 2);
    *first = bytes[0];
    *second = bytes[1];
    return hr == S_OK;
}

bool CQVUSBBoardCtrlr::InitI2CDevice(uint16_t address) {
    static const uint8_t kPairs[][2] = {{0, 0x08}, {0, 0x03}, {3, 0xFF}, {4, 0xFB}, {5, 0x14}};
    bool ok = true;
    // The monitor settles 10 ms before each write, also after the multiplexer's wait.
    for (const auto& pair : kPairs) {
        uint8_t bytes[2] = {pair[0], pair[1]};
        Pause(10);
        // The write stands left of && so that each pair is still sent after an earlier one failed;
        // the result is false if one of them did.
        ok = WriteI2C(address, bytes, 2) == S_OK && ok;
    }
    Pause(2000);
    return ok;
}

// Writing the bare register number selects what the following read returns. The read runs even
// when that write failed, but the result is then false, as the byte may come from another
// register.
bool CQVUSBBoardCtrlr::ReadI2CRegister(uint16_t address, uint8_t reg, uint8_t* value) {
    const bool wrote = WriteI2C(address, &reg, 1) == S_OK;
    return ReadI2C(address, value, 1) == S_OK && wrote;
}

int32_t CQVUSBBoardCtrlr::ReadADS7828Channel(uint16_t address, int32_t channel, double* result,
                                             int32_t samples, bool report, double delayMs) {
    // The channel's lowest bit moves to the top of a three-bit code and the other two follow:
    // channel 5 gives 4 | 2 = 6, so the command is 0x8C | 0x60 = 0xEC.
    uint8_t command =
        static_cast<uint8_t>(0x8C | ((((channel & 1) << 2) | ((channel >> 1) & 3)) << 4));
    if (report)
        ReportStatusText(m_strStatusText, format("Select ADS7828 register %#x", command), 0, 0);
    // Whole milliseconds; a delay that is no number or below 0 waits none.
    const int32_t pause = std::max(kestrola::hw::TruncInt32(delayMs), 0);
    double smallest = 4096.0, largest = 0.0, sum = 0.0;
    bool valid = true;
    uint32_t last = 0;
    // Two extra readings make up for the extremes dropped below: with samples = 2 and readings
    // 100, 102, 104 and 500 the mean is (806 - 100 - 500) / 2 = 103.
    for (int32_t i = 0; i < samples + 2; ++i) {
        // A transfer the converter did not take or answer fails the read as
        // a sample with its top bits set does: its cleared bytes are no 0 V.
        if (WriteI2C(address, &command, 1) != S_OK) valid = false;
        Pause(pause);
        uint8_t bytes[2] = {};
        if (ReadI2C(address, bytes, 2) != S_OK) valid = false;
        last = static_cast<uint32_t>(bytes[0]) * 256 + bytes[1];
        if (last & 0xF000) valid = false;
        const double sample = static_cast<double>(last & 0x0FFF);
        if (sample < smallest) smallest = sample;
        if (sample > largest) largest = sample;
        sum += sample;
    }
    *result = samples > 0 ? (sum - smallest - largest) / samples : 0.0;
    if (report)
        ReportStatusText(m_strStatusText,
                         format("ADS7828 register %#x contained data %#x", command, last), 0, 0);
    return valid ? 1 : 0;
}

int32_t CQVUSBBoardCtrlr::WaitForDevice(uint16_t productId, int16_t timeoutSeconds) {
    // A steady deadline, on the process clock that the pauses take: the
    // wall clock's seconds are no measure of a wait.
    auto& clock = kestrola::os::currentClock();
    const auto deadline =
        clock.now() + std::chrono::seconds(std::max<int16_t>(timeoutSeconds, 0));
    // This second counts against the deadline, which is already fixed. A timeout of 0 or less
    // therefore still pauses once and counts once.
    Pause(1000);
    int32_t count = 0;
    for (;;) {
        count = CQVEzUsbDevice::CountDevices(productId);
        if (count != 0 || clock.now() >= deadline) break;
        Pause(100);
    }
    return count;
}

void CQVUSBBoardCtrlr::ReportStatusText(const std::string& title, const std::string& line,
                                        int32_t blanksAfter, int32_t blanksBefore) {
    // Callers may pass this same member as the title, since assigning a string to itself leaves it
    // unchanged.
    m_strStatusText = title;
    for (int32_t i = 0; i < blanksBefore; ++i) ReportTestLine(title, " ");
    ReportTestLine(title, line);
    for (int32_t i = 0; i < blanksAfter; ++i) ReportTestLine(title, " ");
}

HRESULT CQVUSBBoardCtrlr::LocateFirmwareFile(const std::string& path) {
    const std::filesystem::path expected = kestrola::os::mapPath(path);
    std::error_code error;
    // The error_code form does not throw; a path that cannot be examined counts as absent and
    // leads to the prompt.
    if (std::filesystem::exists(expected, error)) return S_OK;
    QVOpenFileRequest request{u"Firmware Download", u"Hex Files (*.hex)|*.hex|AllFiles (*.*)|*.*||",
                              u".", kestrola::os::cp1252ToUtf16(path.substr(0, 256))};
    std::u16string chosen;
    if (!QVErrorPrompt().AskOpenFile(request, &chosen)) return E_FAIL;
    // The copy is checked; a bad one does not stand in for the firmware.
    if (!QVCopyFileChecked(kestrola::os::mapPath(chosen), expected, true)) return E_FAIL;
    return S_OK;
}

HRESULT CQVUSBBoardCtrlr::CheckMeasuredValue(double measured, double expected, double lower,
                                             double upper, std::string label, std::string quantity,
                                             int32_t blanksAfter, int32_t valueFormat,
                                             int32_t limitsFormat, int32_t blanks) {
    std::string verdict = "   - PASSED";
    HRESULT status = S_OK;
    if (label == "NULL") label = "Counts Convert to a Voltage of";
    if (quantity == "NULL") quantity = "Voltage";
    // Negated comparisons make a NaN fail, which measured < lower would let through. Both limits
    // are inclusive, and expected is printed but plays no part in the verdict.
    if (!(measured >= lower) || !(measured <= upper)) {
        verdict = "  +++ FAILED";
        status = E_FAIL;
    }
    // The truncated value's low 16 bits; 0 for a value that is no number or
    // too large to have any (converting those is undefined).
    auto hex16 = [](double v) -> unsigned {
        if (!(std::fabs(v) < 9.0e15)) return 0;
        return static_cast<unsigned>(static_cast<int64_t>(v) & 0xFFFF);
    };
    std::string first;
    if (valueFormat >= 0 && valueFormat <= 5)
        first = format("%s %0.*f %s", label.c_str(), valueFormat, measured, verdict.c_str());
    else if (valueFormat == 'X' || valueFormat == 'x')
        first = format("%s %#x %s", label.c_str(), hex16(measured), verdict.c_str());
    else
        first = format("%s %f %s", label.c_str(), measured, verdict.c_str());
    ReportTestLine(m_strStatusText, first);
    std::string second;
    // Has to be tested before the general 0 to 5 branch, which would also accept 5 and ignore
    // blanks.
    if (limitsFormat == 5 && blanks >= 0)
        second =
            format("Expected %s: %0.5f%sLower Limit: %0.5f    Upper Limit: %0.5f", quantity.c_str(),
                   expected, std::string(static_cast<size_t>(blanks), ' ').c_str(), lower, upper);
    else if (limitsFormat >= 0 && limitsFormat <= 5)
        second =
            format("Expected %s: %0.*f   Lower Limit: %0.*f  Upper Limit: %0.*f", quantity.c_str(),
                   limitsFormat, expected, limitsFormat, lower, limitsFormat, upper);
    else if (limitsFormat == 'X' || limitsFormat == 'x')
        second = format("Expected %s: %#x   Lower Limit: %#x  Upper Limit: %#x", quantity.c_str(),
                        hex16(expected), hex16(lower), hex16(upper));
    else
        second = format("Expected %s: %f   Lower Limit: %f  Upper Limit: %f", quantity.c_str(),
                        expected, lower, upper);
    ReportStatusText(m_strStatusText, second, blanksAfter, 0);
    return status;
}
