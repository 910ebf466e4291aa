// The compact CCD board's memory tests: its external RAM through the
// RAM-test program, and its two EEPROMs. Both run on the board under test
// and leave the access object on the fixture again; a port error ends the
// test failed with its code.

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <vector>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"

namespace {

using qvboardtests::text;
using qvboardtests::kRamTestRecords;
using qvboardtests::kRamTestProductId;
using qvboardtests::check;

// The line of a test ended by a port error; its code is the test's result.
HRESULT reportPortError(CQVCompactCCDCtrlr& c, const std::string& title, const _com_error& error) {
    c.ReportTestResult(title, text("+++ Port Error 0x%08X", unsigned(error.Error())), 0, 0);
    return error.Error();
}

// A memory test on the board's own program: a port error ends it reported,
// with the fixture selected again.
HRESULT onBoard(CQVCompactCCDCtrlr& c, const std::string& title,
                const std::function<HRESULT()>& test) {
    try {
        return test();
    } catch (const _com_error& error) {
        const HRESULT code = reportPortError(c, title, error);
        c.SelectFixtureDevice();
        return code;
    }
}

}  // namespace

bool CQVCompactCCDCtrlr::Aborted() {
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    return abort;
}

uint32_t CQVCompactCCDCtrlr::RamTestStart() { return RamStart(); }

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
        if (product == 0x8613 && TestUnprogrammedBoard() != S_OK) {
            running = false;
        } else if (product == 0x8613) {
            ReportText("Attempting to Download the Main Program");
            const std::string image = DownloadFolder() + "CompactCCDdiag.hex";
            if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
            check(m_board.DownloadHexFile(image));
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
        return PreliminaryFPGATest();
    } catch (const _com_error& error) {
        return reportPortError(*this, title, error);
    }
}

HRESULT CQVCompactCCDCtrlr::AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest,
                                                        int32_t* largest, int32_t* onCounts, int32_t* offCounts) {
    SelectBoardDevice();
    return CQVNoctane::AcquireDiagnosticStatistics(mean, deviation, smallest, largest, onCounts, offCounts);
}

HRESULT CQVCompactCCDCtrlr::TestRAM() {
    const std::string title = "RAM Tests";
    return onBoard(*this, title, [&] {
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

        const HRESULT status = RunRamPatterns(title, RamTestStart());
        // The diagnostic program again, and the fixture.
        const std::string image = DownloadFolder() + "CompactCCDdiag.hex";
        if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
        check(m_board.DownloadHexFile(image));
        Pause(3500);
        check(m_board.Renumerate(8, 1500));
        SelectFixtureDevice();
        return status;
    });
}

HRESULT CQVCompactCCDCtrlr::TestEEPROM() {
    const std::string title = "EEPROM Tests";
    return onBoard(*this, title, [&] {
        ReportTaggedText(title);
        SelectBoardDevice();
        const HRESULT status = RunEepromPatterns(title);
        // The boot EEPROM selected again, where programming writes.
        check(m_board.VendorRequest(0, 0xA4, 1, 0x51, nullptr, 0));
        SelectFixtureDevice();
        return status;
    });
}
