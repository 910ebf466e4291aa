// The memory tests of the CCD boards' units under test: the connection of
// the board (its program loaded when it has none, the FPGA register
// checked), the external RAM under the RAM-test program and the two
// EEPROMs, and the pattern passes the compact board's tests share.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

namespace {

using qvboardtests::text;
using qvboardtests::kRamTestRecords;
using qvboardtests::kRamTestProductId;
using qvboardtests::check;

}  // namespace

// Checks a connected board's external RAM, its two EEPROMs and its LEDs, and ramps an LED of the
// fixture. The RAM, EEPROM and LED tests go through ConnectBoardUnderTest first and stop unless it
// returns S_OK, which means m_board is open on a running main program. The two memory tests then
// replace that program with the RAM-test program, run their pattern passes through m_board, and
// load a main program again before handing back the passes' result. In those passes a mismatch
// gives E_FAIL, and an abort without a mismatch gives E_ABORT. CycleFixtureLED connects to the
// fixture instead and talks to it over I2C.
uint32_t CQVNoctane::RamStart() {
    uint8_t revision = 0;
    check(m_board.ReadMemory(0xE60A, 1, &revision, true));
    // Below revision 4 the answer is fixed at 16384 (0x4000) and the register at 0xE628 is left
    // untouched.
    if (revision < 4) return 16384;
    // The read-back bytes start at the values that fail the probe: 0xFF has bit 0 set where 0 is
    // wanted, and 0 has it clear where 1 is wanted. Bytes that were never filled in therefore give
    // 0x2000.
    uint8_t saved = 0, zero = 0, one = 1, back0 = 0xFF, back1 = 0;
    check(m_board.ReadMemory(0xE628, 1, &saved, true));
    check(m_board.WriteMemory(0xE628, 1, &zero, true));
    check(m_board.ReadMemory(0xE628, 1, &back0, true));
    check(m_board.WriteMemory(0xE628, 1, &one, true));
    check(m_board.ReadMemory(0xE628, 1, &back1, true));
    // The register gets its first value back before the answer is worked out, so the probe leaves
    // no trace for the pattern passes that follow.
    check(m_board.WriteMemory(0xE628, 1, &saved, true));
    // Only bit 0 counts, and it must follow both writes. Reading back 0x00 and then 0x01 gives
    // 16384, while a bit stuck at either level gives 0x2000.
    return ((back0 & 1) == 0 && (back1 & 1) == 1) ? 16384 : 0x2000;
}

// Overwrites everything from the start address through 0xCFFF and restores nothing, so the program
// running meanwhile must not need that range. Four constant patterns come first, then two passes
// whose data depend on the address.
HRESULT CQVNoctane::RunRamPatterns(const std::string& title, uint32_t from) {
    auto aborted = [this] {
        bool abort = false;
        GetAbortFlags(&abort, nullptr);
        return abort;
    };
    // The end is inclusive. From 0x4000 the range holds 0x9000 bytes, or 144 blocks of 256; from
    // 0x2000 it holds 0xB000 bytes, or 176 blocks.
    const uint32_t to = 0xCFFF, blockSize = 256;
    HRESULT status = S_OK;
    std::vector<uint8_t> block(blockSize), back(blockSize);
    // Cuts the last block so that no transfer goes past the end. At 0xCF00 the room left is 0xD000
    // - 0xCF00 = 256, a full block, so both starting addresses RamStart can return divide evenly.
    auto lengthAt = [&](uint32_t at) { return std::min(blockSize, to + 1 - at); };
    // Compares what was last written with what was last read, so both buffers must still belong to
    // the same block when it is called. Each differing byte gets its own report line, and the scan
    // goes on to the end of the block.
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
        // A mismatch does not cut its own pattern short; the remaining patterns are skipped here
        // instead.
        if (aborted() || status != S_OK) break;
        ReportTestResult(title, text("SRAM Test 0x%04X-0x%04X [0x%04X]", from, to, unsigned(pattern)), 0, 0);
        std::fill(block.begin(), block.end(), pattern);
        // The whole range is written before any of it is read back, so a write that also disturbs
        // another address shows up in the reading pass.
        for (uint32_t at = from; at < to && !aborted(); at += blockSize)
            check(m_board.WriteMemory(static_cast<uint16_t>(at), lengthAt(at), block.data(), true));
        ReportTestResult(title, text("Reading RAM 0x%04X-0x%04X", from, to), 0, 0);
        for (uint32_t at = from; at < to && !aborted(); at += blockSize) {
            check(m_board.ReadMemory(static_cast<uint16_t>(at), lengthAt(at), back.data(), true));
            compare(at, lengthAt(at));
        }
    }
    // These passes look only at the abort flag, so they also run after a constant pattern has
    // failed.
    for (int n = 1; n <= 2 && !aborted(); ++n) {
        ReportTestResult(title, text("SRAM Test 0x%04X-0x%04X Increment Pattern %d", from, to, n), 0, 0);
        for (uint32_t at = from; at < to && !aborted(); at += blockSize) {
            const uint32_t length = lengthAt(at);
            for (uint32_t j = 0; j < length; ++j) {
                const uint8_t high = static_cast<uint8_t>((at + j) >> 8);
                const uint8_t low = static_cast<uint8_t>((at + j) & 0xFF);
                // Pass 1 puts the high address byte at even offsets and the low one at odd
                // offsets; pass 2 swaps them. Address 0x4012 holds 0x40 and then 0x12, and 0x4013
                // holds 0x13 and then 0x40. Unlike a constant fill, this can reveal address lines
                // that select the wrong cell.
                block[j] = ((j % 2 == 0) == (n == 1)) ? high : low;
            }
            check(m_board.WriteMemory(static_cast<uint16_t>(at), length, block.data(), true));
            check(m_board.ReadMemory(static_cast<uint16_t>(at), length, back.data(), true));
            compare(at, length);
        }
    }
    // A mismatch found before the abort keeps its E_FAIL, so a real failure is not reported as a
    // mere abort.
    if (status == S_OK && aborted()) status = E_ABORT;
    return status;
}

// Overwrites both EEPROMs completely and keeps no copy of their contents. After a full run each
// byte was last written with 0xFF, the second pattern.
HRESULT CQVNoctane::RunEepromPatterns(const std::string& title) {
    auto aborted = [this] {
        bool abort = false;
        GetAbortFlags(&abort, nullptr);
        return abort;
    };
    // The end is inclusive here too: 32 blocks of 2048 bytes make 65536, the last one starting at
    // 0xF800, so every transfer is a full block.
    constexpr uint32_t kEnd = 0xFFFF, kBlock = 2048;
    HRESULT status = S_OK;
    std::vector<uint8_t> block(kBlock), back(kBlock);
    const uint16_t addresses[2] = {0x51, 0x56};
    for (int e = 1; e <= 2; ++e) {
        ReportTestResult(title, text("*** TESTING EEPROM %i at I2C ADDRESS 0x%x", e, unsigned(addresses[e - 1])), 0,
                         0);
        if (status != S_OK) continue;  // a failure leaves the second untested
        // The block calls below name no chip, only an offset, so this request with the I2C address
        // has to come before them.
        check(m_board.VendorRequest(0, 0xA4, 1, addresses[e - 1], nullptr, 0));
        for (uint8_t pattern : {0x00, 0xFF}) {
            if (aborted() || status != S_OK) break;
            ReportTestResult(title, text("EEPROM %i Test 0x%04X-0x%04X [0x%02X]", e, 0u, kEnd, unsigned(pattern)), 0,
                             0);
            std::fill(block.begin(), block.end(), pattern);
            for (uint32_t at = 0; at < kEnd && !aborted(); at += kBlock) {
                ReportTestResult(
                    title, text("Setting EEPROM %i 0x%04X-0x%04X to 0x%02X", e, at, at + kBlock - 1, unsigned(pattern)),
                    0, 0);
                check(m_board.WriteEEPROM(static_cast<uint16_t>(at), kBlock, block.data()));
            }
            ReportTestResult(title, text("Reading EEPROM %i from 0x%04X to 0x%04X", e, 0u, kEnd), 0, 0);
            // Reading stops after the first block with a mismatch, but that block is still
            // compared to its end, so one bad block can give up to 2048 report lines.
            for (uint32_t at = 0; at < kEnd && !aborted() && status == S_OK; at += kBlock) {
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
    if (status == S_OK && aborted()) status = E_ABORT;
    return status;
}

// Returns the port's own result, E_POINTER for a null port, or 1 when the time runs out. FAILED()
// does not catch that 1, so a caller has to compare with S_OK.
HRESULT CQVNoctane::OpenBoardPort(kestrola::hw::IICommunications* port) {
    if (!port) return E_POINTER;
    // The open on a thread of its own, awaited at most 3 s; a late one ends
    // unobserved (its state outlives this call).
    struct Open {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        HRESULT result = 1;
    };
    auto open = std::make_shared<Open>();
    kestrola::com::ComPtr<kestrola::hw::IICommunications> held(port);
    // The lambda holds its own copies of both pointers, because the detached thread may still be
    // inside Create after the caller has gone.
    std::thread([open, held] {
        HRESULT hr = E_FAIL;
        // An exception that leaves a thread's function ends the process, so a _com_error is turned
        // into a result code here.
        try {
            hr = held->Create(Variant(u"USB:,7,"));
        } catch (const _com_error& error) {
            hr = error.Error();
        }
        std::lock_guard hold(open->lock);
        open->result = hr;
        open->finished = true;
        open->done.notify_all();
    }).detach();
    std::unique_lock hold(open->lock);
    // The predicate covers an open that finished before the wait began, as well as a spurious
    // wake-up.
    if (!open->done.wait_for(hold, std::chrono::seconds(3), [&] { return open->finished; })) return 1;
    return open->result;
}

// Any code other than S_OK counts as a failure, success codes included, and comes back as E_FAIL.
HRESULT CQVNoctane::PreliminaryFPGATest() {
    ReportText("Testing FPGA");
    if (TestFPGARegister() != S_OK) {
        ReportText("....+++ FAILED Preliminary FPGA Test");
        return E_FAIL;
    }
    ReportText("....Preliminary FPGA Test Passed");
    return S_OK;
}

HRESULT CQVNoctane::ConnectBoardUnderTest() {
    // Every failure of the connection ends with the same line.
    const HRESULT result = FindBoardUnderTest();
    if (FAILED(result)) ReportText("Failed to Download Test Software");
    return result;
}

// Takes one of two routes. A board showing product 0x8613 gets its RAM and EEPROM address lines
// tested and the main program downloaded; otherwise a board already running as product 7 is used
// as it is. Both end in PreliminaryFPGATest.
HRESULT CQVNoctane::FindBoardUnderTest() {
    HRESULT result = S_OK;
    try {
        // The port is opened anew on the product found: whatever board it
        // held before is not the one checked.
        m_board.Attach(m_Stream);
        ReportText("Looking for the Missing EEPROM Device ID");
        // This count decides the route, so with both products on the bus the blank board is the
        // one tested.
        const bool blank = CQVEzUsbDevice::CountDevices(0x8613) > 0;
        if (!blank) {
            ReportText("Missing EEPROM Device ID not Found");
            ReportText("Looking for the Noctane Device ID");
            if (CQVEzUsbDevice::CountDevices(7) == 0 || FAILED(m_board.Renumerate(7, 0))) {
                ReportText("Noctane ID not Found");
                return E_FAIL;
            }
            const std::string product = GetProductString();
            // Boards reporting this product string are turned away unless the selected board is
            // 192.
            if (product.find("0.65.4.3") != std::string::npos && m_boardId != 192) {
                ReportTestResult(kDiagnosticsVersion, "Found Noctane PreAmp 20KHz Device ID", 0, 0);
                ReportTestResult(kDiagnosticsVersion, "THESE TESTS CAN NOT BE RUN ON THIS BOARD", 0, 0);
                return E_FAIL;
            }
            ReportText("Found Noctane Device ID");
            ReportText("Main Program Download Succeeded");
            ReportText(product);
            result = PreliminaryFPGATest();
            if (result == S_OK && m_boardId == 7) {
                // The board's images invalidated: it comes up blank next time.
                uint8_t erased = 0xFF;
                for (uint16_t at : {0x0000, 0x2000, 0x2100, 0x2200, 0x2400, 16384})
                    check(m_board.WriteEEPROM(at, 1, &erased));
            }
            return result;
        }
        check(m_board.Renumerate(0x8613, 0));
        ReportText("Board Detected with Missing EEPROM ID");
        // RAM and EEPROM are checked before the download, so a board that fails either never gets
        // the main program.
        if (TestRAMWithLoader() != S_OK) return E_FAIL;
        ReportText("....RAM Test Passed");
        if (TestEEPROMAddressLines() != S_OK) {
            ReportText("....+++ FAILED EEPROM Test");
            return E_FAIL;
        }
        ReportText("....EEPROM Test Passed");
        ReportText("Attempting to Download the Main Program");
        const std::string image = DownloadFolder() + "Noctane.hex";
        if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
        check(m_board.DownloadHexFile(image));
        ReportText("Main Program Download Successful");
        // The board leaves the bus and returns under product 7 once the new program runs, so it
        // gets time before it is looked for.
        Pause(6000);
        if (WaitForDevice(7, 5) == 0) {
            ReportText("Main Program Not Running");
            return E_FAIL;
        }
        check(m_board.Renumerate(7, 500));
        ReportText("Main Program is Running");
        ReportText(GetProductString());
        return PreliminaryFPGATest();
    } catch (const _com_error& error) {
        // An error object carrying a success code still has to end as a failure, hence the
        // fallback to E_FAIL.
        return FAILED(error.Error()) ? error.Error() : E_FAIL;
    }
}

HRESULT CQVNoctane::TestRAM() {
    const HRESULT connected = ConnectBoardUnderTest();
    // A success code other than S_OK also means there is no usable board, and it must not leave
    // here looking like a pass.
    if (connected != S_OK) return FAILED(connected) ? connected : E_FAIL;
    const std::string title = "Diagnostic RAM Test";
    ReportTaggedText(title);
    // For these two boards the EEPROM byte at 0x2000 is 0xFF while the RAM-test program is loaded.
    // It is read before it is overwritten and written back once that program answers under its own
    // product ID.
    const bool keepsByte = m_boardId == 192 || m_boardId == 4288;
    uint8_t saved = 0xFF;
    if (keepsByte) {
        check(m_board.ReadEEPROM(0x2000, 1, &saved));
        uint8_t erased = 0xFF;
        check(m_board.WriteEEPROM(0x2000, 1, &erased));
    }
    m_board.DownloadFirmwareRecords(kRamTestRecords, false, 1);
    Pause(3500);
    check(m_board.Renumerate(kRamTestProductId, 500));
    if (keepsByte) check(m_board.WriteEEPROM(0x2000, 1, &saved));
    // RamStart is evaluated here, with the RAM-test program already running, because it probes the
    // board through the same memory requests as the passes.
    const HRESULT status = RunRamPatterns(title, RamStart());
    // The unit's own program again.
    const std::string image = DownloadFolder() + (m_boardId == 7 ? "Noctane.hex" : "PreAmp20KHzFixture.hex");
    if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
    check(m_board.DownloadHexFile(image));
    Pause(3500);
    check(m_board.Renumerate(7, 500));
    // The pattern result is held back until the main program is running again, so a failed RAM
    // test still leaves a unit that answers as product 7.
    return status;
}

HRESULT CQVNoctane::TestEEPROM() {
    const HRESULT connected = ConnectBoardUnderTest();
    if (connected != S_OK) return FAILED(connected) ? connected : E_FAIL;
    const std::string title = "EEPROM Tests";
    ReportTaggedText(title);
    m_board.DownloadFirmwareRecords(kRamTestRecords, false, 1);
    Pause(3000);
    check(m_board.Renumerate(kRamTestProductId, 500));
    // A mismatch or an abort does not return at once; the main program is loaded again first.
    const HRESULT status = RunEepromPatterns(title);
    const std::string image = DownloadFolder() + "Noctane.hex";
    if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
    check(m_board.DownloadHexFile(image));
    Pause(3000);
    check(m_board.Renumerate(7, 1500));
    return status;
}

// The USB CCD board's LEDs: the bi-colour LED 4 and the power LED 2 through
// five states, each shown on the port while the operator judges it.
HRESULT CQVNoctane::TestLEDs() {
    const HRESULT connected = ConnectBoardUnderTest();
    if (connected != S_OK) return FAILED(connected) ? connected : E_FAIL;
    ReportTaggedText("Noctane USB_CCD_BOARD LED Tests");
    struct Step {
        const char* test;
        const char* instruction;
        uint8_t port;
    };
    // The last member is the byte sent to the port: 0x02 for green, 0x10 for yellow, 0x04 for the
    // power LED, and 0x00 for everything off.
    static constexpr Step kSteps[] = {
        {"BICOLOR LED4", " BI-COLOR LED 4 IS OFF ", 0x00},
        {"BICOLOR LED4", " BI-COLOR LED 4 IS GREEN ", 0x02},
        {"BICOLOR LED4", " BI-COLOR LED 4 IS YELLOW ", 0x10},
        {"POWER LED2", " POWER LED 2 IS ON ", 0x04},
        {"POWER LED2", " POWER LED 2 IS OFF ", 0x00},
    };
    auto wide = [](const char* text) { return kestrola::os::cp1252ToUtf16(text); };
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.EnableButtons(true);
    m_OperatorDlg.EnableRedo(false);
    m_OperatorDlg.SetBoardDescription(wide("Noctane LED TESTS"));
    HRESULT result = S_OK;
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& step = kSteps[i];
        m_OperatorDlg.SetTestDescription(wide(step.test));
        m_OperatorDlg.SetInstruction(wide(step.instruction));
        if (i < 4) ReportTestLine(step.test, step.instruction);
        // The LEDs show the state before the operator is asked about it,
        // and keep being driven until the answer comes (an abort fails it).
        // A state the board refused to show cannot have been seen: it fails.
        uint8_t byte = step.port;
        bool shown = SUCCEEDED(m_board.VendorRequest(0, 0xB2, 10, 0xA0, &byte, 1));
        m_OperatorDlg.ShowModeless();
        int32_t verdict = m_OperatorDlg.GetVerdict();
        while (verdict != kQVVerdictPassed && verdict != kQVVerdictFailed) {
            bool abort = false;
            GetAbortFlags(&abort, nullptr);
            if (abort) {
                verdict = kQVVerdictFailed;
                break;
            }
            kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(50));
            m_OperatorDlg.BringToTop();
            // The request takes the byte through a non-const pointer, so it is set anew before
            // each repeat.
            byte = step.port;
            // One refused repeat marks the step as not shown for good; later successes do not undo
            // it, and even a Passed from the operator then counts as Failed.
            if (FAILED(m_board.VendorRequest(0, 0xB2, 10, 0xA0, &byte, 1))) shown = false;
            verdict = m_OperatorDlg.GetVerdict();
        }
        const bool passed = shown && verdict == kQVVerdictPassed;
        if (!passed) result = E_FAIL;
        ReportTestLine(step.test, passed ? "Passed" : "Failed");
        // Without this reset the old answer would still stand at the next step, and the waiting
        // loop would be skipped before the operator had judged the new state.
        m_OperatorDlg.SetVerdict(kQVVerdictNone);
        m_OperatorDlg.EnableButtons(true);
    }
    return result;
}

HRESULT CQVNoctane::CycleFixtureLED() {
    const HRESULT connected = ConnectFixture();
    if (connected != S_OK) return connected;
    // A failed transfer is the ramp's result, not an error thrown past it.
    auto write = [this](uint8_t address, uint8_t* bytes, uint8_t length) -> HRESULT {
        try {
            CheckedI2C(0, address, bytes, length);
            return S_OK;
        } catch (const _com_error& error) {
            return FAILED(error.Error()) ? error.Error() : E_FAIL;
        }
    };
    uint8_t control = 5;  // channel 1
    write(0x71, &control, 1);
    uint8_t dac[2] = {4, 0x80};
    ReportTaggedText("DAC at Address 0x0F through Channel 1 of I2CMUX@71");
    std::string previous = "Cycle LED Dark to Bright 10 Times";
    ReportTestLine(previous, previous);
    // The first DAC byte runs from 4 to 10, and the 10 is sent before it falls back to 4. That
    // makes seven writes a cycle, about 560 ms at 80 ms each, and some 5.6 s for all ten cycles.
    for (int32_t cycles = 0; cycles < 10;) {
        // The transfer gets a copy, so the ramp's own counter does not depend on what the call
        // does with its buffer.
        uint8_t bytes[2] = {dac[0], dac[1]};
        const HRESULT written = write(0x0F, bytes, 2);
        if (dac[0] > 9) {
            dac[0] = 4;
            ++cycles;
            const std::string done = text("%i Cycle%s Completed", cycles, cycles > 1 ? "s" : "");
            ReportTestLine(previous, done);
            previous = done;
        } else {
            ++dac[0];
        }
        if (FAILED(written)) break;
        Wait(80);
    }
    // The LED is darkened while channel 1 is still selected; after the switch below, address 0x0F
    // is no longer reached through that channel.
    uint8_t dark[2] = {0, 0};
    write(0x0F, dark, 2);
    control = 7;  // channel 3
    write(0x71, &control, 1);
    uint8_t back = 0;
    try {
        CheckedI2C(1, 0x71, &back, 1);
    } catch (const _com_error&) {
        // Nothing read: reported as 0.
    }
    const std::string read = text("Read I2CMUX@71  %i", int(back));
    ReportTestLine(read, read);
    uint8_t last[2] = {9, 0x80};
    return write(0x0F, last, 2);
}
