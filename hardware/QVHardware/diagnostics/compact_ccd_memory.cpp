// The compact CCD board's memory tests: its external RAM through the
// RAM-test program, and its two EEPROMs. Both run on the board under test
// and leave the access object on the fixture again; a port error ends the
// test failed with its code.

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"

namespace {

std::string text(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// The RAM-test program's records: a reset vector into the program the
// board keeps for the external RAM test (it enumerates as 496).
const CQVFirmwareRecord kRamTestRecords[] = {
    {3, 0x0000, 0, {0x02, 0x1E, 0x00}},
    {0, 0x0000, 1, {}},
};
constexpr uint16_t kRamTestProductId = 496;

// A request the board refused is a port error: it ends the test.
void check(HRESULT hr) {
    if (FAILED(hr)) throw _com_error(hr);
}

}  // namespace

bool CQVCompactCCDCtrlr::Aborted() {
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    return abort;
}

uint32_t CQVCompactCCDCtrlr::RamTestStart() {
    uint8_t revision = 0;
    check(m_board.ReadMemory(0xE60A, 1, &revision, true));
    if (revision < 4) return 16384;
    uint8_t saved = 0, zero = 0, one = 1, back0 = 0xFF, back1 = 0;
    check(m_board.ReadMemory(0xE628, 1, &saved, true));
    check(m_board.WriteMemory(0xE628, 1, &zero, true));
    check(m_board.ReadMemory(0xE628, 1, &back0, true));
    check(m_board.WriteMemory(0xE628, 1, &one, true));
    check(m_board.ReadMemory(0xE628, 1, &back1, true));
    check(m_board.WriteMemory(0xE628, 1, &saved, true));
    return ((back0 & 1) == 0 && (back1 & 1) == 1) ? 16384 : 0x2000;
}

HRESULT CQVCompactCCDCtrlr::ConnectBoardUnderTest() {
    const std::string title = "Connect to the Board Under Test";
    uint16_t product = 8;
    if (WaitForDevice(8, 5) == 0) {
        product = 0x8613;
        if (WaitForDevice(0x8613, 5) == 0) {
            ReportText("Couldn't Connect to a USB Device");
            return E_FAIL;
        }
    }
    try {
        SelectBoardDevice();
        if (FAILED(m_board.Renumerate(product, 0))) return E_FAIL;
        bool running = true;
        if (product == 0x8613) {
            ReportText("Attempting to Download the Main Program");
            const std::string image = DownloadFolder() + "CompactCCDdiag.hex";
            if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
            m_board.DownloadHexFile(image);
            ReportText("Main Program Download Successful");
            if (WaitForDevice(8, 25) == 0) {
                ReportText(text("Couldn't Connect to USB Device - Product ID: %#0.4x", 8u));
                running = false;
            }
        }
        if (!running || FAILED(m_board.Renumerate(8, 500))) {
            ReportText("Main Program Not Running");
            return E_FAIL;
        }
        SetDeviceName("USB:,8,");
        ReportText("Main Program is Running");
        ReportText(GetProductString());
        ReportText("Testing FPGA");
        if (TestFPGARegister() != S_OK) {
            ReportText("....+++ FAILED Preliminary FPGA Test");
            return E_FAIL;
        }
        ReportText("....Preliminary FPGA Test Passed");
        return S_OK;
    } catch (const _com_error& error) {
        ReportTestResult(title, text("+++ Port Error 0x%08X", unsigned(error.Error())), 0, 0);
        return error.Error();
    }
}

bool CQVCompactCCDCtrlr::AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest,
                                                     int32_t* largest, int32_t* onCounts, int32_t* offCounts) {
    SelectBoardDevice();
    return CQVNoctane::AcquireDiagnosticStatistics(mean, deviation, smallest, largest, onCounts, offCounts);
}

HRESULT CQVCompactCCDCtrlr::TestRAM() {
    const std::string title = "RAM Tests";
    try {
        ReportTaggedText(title);
        ReportTestResult(title, "Diagnostic RAM Tests", 0, 0);
        SelectBoardDevice();
        // The board's program image is invalidated: test 56 programs it again.
        uint8_t byte = 0xFF;
        check(m_board.ReadEEPROM(0x2000, 1, &byte));
        byte = 0xFF;
        check(m_board.WriteEEPROM(0x2000, 1, &byte));
        m_board.DownloadFirmwareRecords(kRamTestRecords, false, 1);
        Pause(3500);
        check(m_board.Renumerate(kRamTestProductId, 500));

        const uint32_t from = RamTestStart(), to = 0xCFFF, blockSize = 256;
        HRESULT status = S_OK;
        std::vector<uint8_t> block(blockSize), back(blockSize);
        auto lengthAt = [&](uint32_t at) { return std::min(blockSize, to + 1 - at); };
        auto compare = [&](uint32_t at, uint32_t length) {
            for (uint32_t j = 0; j < length; ++j) {
                if (block[j] == back[j]) continue;
                ReportTestLine(text("ERROR! SRAM@0x%04X, Set to 0x%02X, Read 0x%02X ", at + j, unsigned(block[j]),
                                    unsigned(back[j])),
                               text("SRAM_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", at + j, unsigned(back[j]),
                                    unsigned(block[j])));
                status = E_FAIL;
            }
        };
        for (uint8_t pattern : {0x00, 0xFF, 0x55, 0xAA}) {
            if (Aborted() || status != S_OK) break;
            ReportTestResult(title, text("SRAM Test 0x%04X-0x%04X [0x%04X]", from, to, unsigned(pattern)), 0, 0);
            std::fill(block.begin(), block.end(), pattern);
            for (uint32_t at = from; at < to && !Aborted(); at += blockSize)
                check(m_board.WriteMemory(static_cast<uint16_t>(at), lengthAt(at), block.data(), true));
            ReportTestResult(title, text("Reading RAM 0x%04X-0x%04X", from, to), 0, 0);
            for (uint32_t at = from; at < to && !Aborted(); at += blockSize) {
                check(m_board.ReadMemory(static_cast<uint16_t>(at), lengthAt(at), back.data(), true));
                compare(at, lengthAt(at));
            }
        }
        for (int n = 1; n <= 2 && !Aborted(); ++n) {
            ReportTestResult(title, text("SRAM Test 0x%04X-0x%04X Increment Pattern %d", from, to, n), 0, 0);
            for (uint32_t at = from; at < to && !Aborted(); at += blockSize) {
                const uint32_t length = lengthAt(at);
                for (uint32_t j = 0; j < length; ++j) {
                    const uint8_t high = static_cast<uint8_t>((at + j) >> 8);
                    const uint8_t low = static_cast<uint8_t>((at + j) & 0xFF);
                    block[j] = ((j % 2 == 0) == (n == 1)) ? high : low;
                }
                check(m_board.WriteMemory(static_cast<uint16_t>(at), length, block.data(), true));
                check(m_board.ReadMemory(static_cast<uint16_t>(at), length, back.data(), true));
                compare(at, length);
            }
        }
        if (status == S_OK && Aborted()) status = E_ABORT;
        // The diagnostic program again, and the fixture.
        const std::string image = DownloadFolder() + "CompactCCDdiag.hex";
        if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
        m_board.DownloadHexFile(image);
        Pause(3500);
        check(m_board.Renumerate(8, 1500));
        SelectFixtureDevice();
        return status;
    } catch (const _com_error& error) {
        ReportTestResult(title, text("+++ Port Error 0x%08X", unsigned(error.Error())), 0, 0);
        SelectFixtureDevice();
        return error.Error();
    }
}

HRESULT CQVCompactCCDCtrlr::TestEEPROM() {
    const std::string title = "EEPROM Tests";
    try {
        ReportTaggedText(title);
        SelectBoardDevice();
        constexpr uint32_t kEnd = 0xFFFF, kBlock = 2048;
        HRESULT status = S_OK;
        std::vector<uint8_t> block(kBlock), back(kBlock);
        const uint16_t addresses[2] = {0x51, 0x56};
        for (int e = 1; e <= 2; ++e) {
            ReportTestResult(title, text("*** TESTING EEPROM %i at I2C ADDRESS 0x%x", e, unsigned(addresses[e - 1])),
                             0, 0);
            if (status != S_OK) continue;  // a failure leaves the second untested
            check(m_board.VendorRequest(0, 0xA4, 1, addresses[e - 1], nullptr, 0));
            for (uint8_t pattern : {0x00, 0xFF}) {
                if (Aborted() || status != S_OK) break;
                ReportTestResult(title, text("EEPROM %i Test 0x%04X-0x%04X [0x%02X]", e, 0u, kEnd, unsigned(pattern)),
                                 0, 0);
                std::fill(block.begin(), block.end(), pattern);
                for (uint32_t at = 0; at < kEnd && !Aborted(); at += kBlock) {
                    ReportTestResult(title,
                                     text("Setting EEPROM %i 0x%04X-0x%04X to 0x%02X", e, at, at + kBlock - 1,
                                          unsigned(pattern)),
                                     0, 0);
                    check(m_board.WriteEEPROM(static_cast<uint16_t>(at), kBlock, block.data()));
                }
                ReportTestResult(title, text("Reading EEPROM %i from 0x%04X to 0x%04X", e, 0u, kEnd), 0, 0);
                for (uint32_t at = 0; at < kEnd && !Aborted() && status == S_OK; at += kBlock) {
                    check(m_board.ReadEEPROM(static_cast<uint16_t>(at), kBlock, back.data()));
                    for (uint32_t j = 0; j < kBlock; ++j) {
                        if (back[j] == pattern) continue;
                        ReportTestLine(text("ERROR! EEPROM %i @0x%04X, Set to 0x%02X, Read 0x%02X ", e, at + j,
                                            unsigned(pattern), unsigned(back[j])),
                                       text("EEPROM_%i_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", e, at + j,
                                            unsigned(back[j]), unsigned(pattern)));
                        status = E_FAIL;
                    }
                }
            }
        }
        if (status == S_OK && Aborted()) status = E_ABORT;
        // The boot EEPROM selected again, where programming writes.
        check(m_board.VendorRequest(0, 0xA4, 1, 0x51, nullptr, 0));
        SelectFixtureDevice();
        return status;
    } catch (const _com_error& error) {
        ReportTestResult(title, text("+++ Port Error 0x%08X", unsigned(error.Error())), 0, 0);
        SelectFixtureDevice();
        return error.Error();
    }
}
