// The board checks the CCD boards' diagnostics share: the FPGA register
// check and the board's product string.

#include <cstdio>
#include <vector>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "platform/os/text.h"

namespace {

std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

HRESULT CQVNoctane::TestFPGARegister() {
    uint8_t old = 0, value = 0xAA, back = 0;
    m_board.VendorRequest(1, 0xB2, 202, 0x8000, &old, 1);
    m_board.VendorRequest(0, 0xB2, 203, 0x8000, &value, 1);
    m_board.VendorRequest(1, 0xB2, 202, 0x8000, &back, 1);
    HRESULT result = S_OK;
    if (back != 0xAA) {
        ReportTestLine(m_strReportHeading, format("+++ Failure: Set FPGA Address 0x%X to %u  Read back %u", 0x8000, 0xAA, back));
        result = E_FAIL;
    }
    m_board.VendorRequest(0, 0xB2, 203, 0x8000, &old, 1);
    m_board.VendorRequest(1, 0xB2, 202, 0x8000, &back, 1);
    return result;
}

std::u16string CQVNoctane::ReadProductString() {
    auto* port = m_Stream.GetCommInterface();
    if (!port) return {};
    std::vector<uint8_t> descriptor(18, 0);
    if (FAILED(port->ReadDevice(0x222004, nullptr, 0, descriptor.data(), 18))) return {};
    // Descriptor 0's language, else English.
    uint8_t zero[4] = {0, 0, 0, 0};
    std::vector<uint8_t> languages(512, 0);
    uint16_t language = 0x0409;
    if (SUCCEEDED(port->ReadDevice(0x222044, zero, 4, languages.data(), 512)) && languages[0] >= 4 &&
        languages[1] == 3 && (languages[2] | languages[3]))
        language = uint16_t(languages[2] | (languages[3] << 8));
    uint8_t request[4] = {descriptor[15], 0, uint8_t(language), uint8_t(language >> 8)};
    std::vector<uint8_t> text(512, 0);
    if (FAILED(port->ReadDevice(0x222044, request, 4, text.data(), 512))) return {};
    std::u16string product;
    const size_t end = std::min<size_t>(text[0] >= 2 ? text[0] : 512, 512);
    for (size_t b = 2; b + 1 < end; b += 2) {
        const char16_t c = char16_t(text[b] | (text[b + 1] << 8));
        if (!c) break;
        product.push_back(c);
    }
    return product;
}


std::string CQVNoctane::GetProductString() { return kestrola::os::utf16ToUtf8(ReadProductString()); }
