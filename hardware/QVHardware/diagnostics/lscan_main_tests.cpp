// The line-scan main board's tests: memories and programming through the
// board's own controller, the offset DACs, the FPGA wrap, the CCD clocks,
// the serial port and slave I2C, the shutter and the power-off.

#include <cmath>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/lscan_board_test.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/QVSystemLib/qv_data_interfaces.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Puts a line-scan main board through its tests on the fixture and gives each a status: 1 passed,
// 0 failed, 3 aborted or unable to run. Every test except the power-off begins with
// CheckMainBoardPowerOn, and goes on only when that gave 1 and the board's controller exists. The
// board is then driven through m_pDevice, while ReadVolts and the fixture's lines and I2C bus work
// on it from outside. m_bStop, polled in the measuring and operator loops, cuts a run short.
// Failures set the status and fall through instead of returning, so that each test reaches its
// ReportTestResult.
constexpr auto line = qvboardtests::text<>;

std::u16string wide(const std::string& text) {
    return kestrola::os::utf8ToUtf16(text);
}

// Only S_OK itself passes: another success code such as S_FALSE gives 0, as an error does. E_ABORT
// is kept apart as 3, so that a stopped test is not reported as a bad board.
int32_t statusOf(HRESULT hr) {
    return hr == S_OK ? 1 : hr == E_ABORT ? 3 : 0;
}

// The elements of a one-dimensional numeric array.
std::vector<int64_t> elements(const Variant& array) {
    std::vector<int64_t> out;
    // An empty variant, a scalar or a null array gives no elements, and the caller's loop over
    // them does nothing.
    if (!(array.vt & VT_ARRAY) || !array.parray) return out;
    const uint64_t n = kestrola::com::safeArrayElementCount(array.parray);
    const void* p = array.parray->pvData;
    // The data is walked as one flat block of the type left when VT_ARRAY is masked off. The
    // 64-bit results hold a VT_UI4 above 0x7FFFFFFF without a change of sign.
    for (uint64_t i = 0; i < n; ++i) switch (array.vt & ~VT_ARRAY) {
            case VT_I4:
                out.push_back(static_cast<const int32_t*>(p)[i]);
                break;
            case VT_UI4:
                out.push_back(static_cast<const uint32_t*>(p)[i]);
                break;
            case VT_I2:
                out.push_back(static_cast<const int16_t*>(p)[i]);
                break;
            case VT_UI2:
                out.push_back(static_cast<const uint16_t*>(p)[i]);
                break;
            case VT_R4:
                // Fractions are cut toward zero, not rounded: 41.9 becomes 41.
                out.push_back(static_cast<int64_t>(static_cast<const float*>(p)[i]));
                break;
            case VT_R8:
                out.push_back(static_cast<int64_t>(static_cast<const double*>(p)[i]));
                break;
            default:
                // Reached at the first element, so an element type not listed gives an empty
                // result.
                return out;
        }
    return out;
}

}  // namespace

// Called before the controller is put to work, so that its event record names this board and test
// and not those of an earlier run.
void CQVLScanBoardTest::copyEventInfo() {
    if (!m_pDevice) return;
    m_pDevice->EventRecord().SetBoardInfo(BoardToken(), wide(BoardName()));
    m_pDevice->EventRecord().SetTestInfo(TestToken(), wide(TestName()));
}

// Only 1 is reported as a pass; 0 and 3 both give a pass flag of 0, and the second argument tells
// them apart.
int32_t CQVLScanBoardTest::finish(int32_t status) {
    ReportTestResult(status == 1 ? 1 : 0, status, ElapsedSeconds());
    return status;
}

// Does nothing without a controller, so callers need no check of their own.
void CQVLScanBoardTest::setDeviceDacVolts(uint16_t address, float volts) {
    if (m_pDevice) m_pDevice->WriteDACVolts(address, volts);
}

int32_t CQVLScanBoardTest::TestMainBoardSRAM() {
    int32_t status = CheckMainBoardPowerOn();
    // Comes after the power check and overrides it: with no controller the status is 3 even when
    // the voltages had failed with 0.
    if (!m_pDevice) status = 3;
    if (status == 1) {
        ReportTaggedText("Main Board SRAM Memory Test");
        copyEventInfo();
        // The memory test itself runs in the controller; only its HRESULT comes back to be turned
        // into a status.
        status = statusOf(m_pDevice->TestSram());
    }
    return finish(status);
}

int32_t CQVLScanBoardTest::TestMainBoardEEPROM(const std::string& tableFile) {
    int32_t status = CheckMainBoardPowerOn();
    if (!m_pDevice) status = 3;
    if (status == 1) {
        ReportTaggedText("Main EEPROM Test");
        copyEventInfo();
        status = statusOf(m_pDevice->TestEeprom(tableFile));
    }
    return finish(status);
}

int32_t CQVLScanBoardTest::ProgramMainBoard(const kestrola::com::VARIANT& folder) {
    int32_t status = CheckMainBoardPowerOn();
    if (!m_pDevice) status = 3;
    if (status == 1) {
        ReportTaggedText("Program Main Board");
        copyEventInfo();
        // A variant that holds no string, or a null one, gives an empty path, so a null pointer
        // never reaches the conversion.
        const std::string path =
            folder.vt == VT_BSTR && folder.bstrVal ? kestrola::os::utf16ToUtf8(folder.bstrVal) : "";
        status = statusOf(m_pDevice->DownloadFirmware(path));
    }
    return finish(status);
}

// Works in two stages. First each DAC is stepped up until its readback rises, and the difference
// between setting and reading there is its offset. Then both are driven to six levels with that
// offset added, and the readback must lie within 0.15 V of the level. DAC 12 is the main one, read
// on channel 4; DAC 14 is the shadow, read on channel 7.
int32_t CQVLScanBoardTest::TestMainBoardDACOffset() {
    int32_t status = CheckMainBoardPowerOn();
    if (!m_pDevice) status = 3;
    if (status == 1) {
        ReportTaggedText("Main Board DAC Offset Test");
        copyEventInfo();
        setDeviceDacVolts(12, 0.0f);
        setDeviceDacVolts(14, 0.0f);
        // The reading at rest is both the base and the first setting, and the first reading above
        // the base ends the walk. With a base of 0.01 V, a setting of 0.05 V that first reads 0.03
        // V gives an offset of 0.02 V.
        auto offsetOf = [&](uint16_t dac, int32_t channel, float step) {
            float base = 0, reading = 0, last = 0;
            ReadVolts(72, channel, &base, 5, 100);
            float setting = base;
            // A DAC that never responds ends the walk at 1 V. With readings near 0 the offset is
            // then about 1, far outside the limits of 0.1, so the test fails without a separate
            // check.
            while (setting < 1.0f && !m_bStop) {
                setDeviceDacVolts(dac, setting);
                pause(50);
                ReadVolts(72, channel, &reading, 5, 100);
                last = reading;
                if (reading > base) break;
                setting += step;
            }
            return setting - last;
        };
        ReportTestLine("Getting Main Board DAC Offset", "Getting Main Board DAC Offset");
        pause(3000);
        // The step is 1/16384 V, so a full walk from 0 to 1 V takes 16384 passes of at least 50
        // ms, over 13 minutes. The shadow DAC's coarser step needs about 1240.
        const float main = offsetOf(12, 4, 0.00006103515625f);
        bool ok = InRange(main, -0.1f, 0.1f);
        ReportReadout("     Main board DAC Offset     ", "MN_DAC_OFFSET", main, -0.1f, 0.1f, ok);
        // An offset outside its limits fails the test but does not end it: the levels below are
        // still measured, with that offset added.
        if (!ok) status = 0;
        ReportTestLine("Getting Shadow DAC Offset", "Getting Shadow DAC Offset");
        const float shadow = offsetOf(14, 7, 0.00080566405f);
        ok = InRange(shadow, -0.1f, 0.1f);
        ReportReadout("       Shadow DAC Offset       ", "TEST_I2C", shadow, -0.1f, 0.1f, ok);
        if (!ok) status = 0;
        for (const float level : {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}) {
            if (m_bStop) break;
            // The offset makes up for what the output lacks: with 0.02 V, the 1.5 V level is set
            // as 1.52 V and must read between 1.35 and 1.65 V.
            setDeviceDacVolts(12, level + main);
            setDeviceDacVolts(14, level + shadow);
            ReportSetValueFloat("MainBoardOffsetDAC", "MainBoardOffsetDAC", level, 1);
            ReportSetValueFloat("ShadowOffsetDAC", "ShadowOffsetDAC", level, 1);
            pause(3000);
            const float low = level - 0.15f, high = level + 0.15f;
            float v = 0;
            ReadVolts(72, 4, &v, 5, 100);
            ok = InRange(v, low, high);
            ReportReadout("        Main board DAC         ", "MN_DAC_OFFSET", v, low, high, ok);
            if (!ok) status = 0;
            ReadVolts(72, 7, &v, 5, 100);
            ok = InRange(v, low, high);
            ReportReadout("    Main board I2C shadow DAC  ", "TEST_I2C", v, low, high, ok);
            if (!ok) status = 0;
        }
        // Reached on a stop as well, since the loop above is left by a break, so neither DAC keeps
        // its last level.
        m_pDevice->WriteDACCounts(12, 0);
        m_pDevice->WriteDACCounts(14, 0);
    }
    return finish(status);
}

// Takes acquisitions with control flag 1 set and checks that their elements count up by one from
// 0, on across acquisitions. The walk ends once the count is past 0x8000, after the eleventh
// error, on a stop, or when the device stays busy.
int32_t CQVLScanBoardTest::TestFPGAWrap() {
    int32_t status = CheckMainBoardPowerOn();
    if (!m_pDevice) status = 3;
    if (status == 1) {
        const bool results = ensureResults();
        ReportTaggedText("FPGA Wrap Test");
        copyEventInfo();
        m_pDevice->SetControlFlag(1);
        ReportTestLine("FPGA Wrap Test", "Wrap Test in Progress");
        if (!results) {
            // No acquisition can be read: no address is checked.
            ReportTestLine("FPGA Wrap Test", "No results object: the acquisitions cannot be read");
            status = 0;
        }
        int64_t expected = 0;
        int32_t errors = 0;
        auto& clock = kestrola::os::currentClock();
        while (expected <= 0x8000 && errors <= 10 && !m_bStop && m_pResults) {
            // The lists are shared with AcquireCounts and hold the last run's parameters, so both
            // are emptied before each start.
            m_pIn->Clear();
            m_pOut->Clear();
            m_pIn->AddParameter(Variant(static_cast<kestrola::com::IDispatch*>(m_pResults.get())),
                                qv_pid_detector_result);
            m_pDevice->ExecuteCommandExLocal(qv_std_detector_start, m_pIn.get(), m_pOut.get());
            const auto deadline = clock.now() + std::chrono::seconds(5);
            bool busy = false;
            for (;;) {
                m_pDevice->ExecuteCommandExLocal(qv_std_detector_status, m_pIn.get(), m_pOut.get());
                Variant value;
                busy = false;
                // Without a status in the reply busy stays false, and the device counts as done.
                if (SUCCEEDED(m_pOut->GetParameterById(qv_pid_status, &value))) value.toBool(&busy);
                if (!busy) break;
                if (clock.now() >= deadline || m_bStop) {
                    ReportText("Aquisition Failed");
                    break;
                }
                clock.sleepFor(std::chrono::milliseconds(10), &m_bStop);
            }
            // Still true only when the poll gave up, at the five-second limit or on a stop; both
            // end the test as 3.
            if (busy) {
                status = 3;
                break;
            }
            m_pDevice->ExecuteCommandExLocal(qv_std_detector_get_result, m_pIn.get(), m_pOut.get());
            kestrola::com::ComPtr<IQVDataObject> data;
            m_pResults->GetFirstDataObject(data.put());
            if (data) {
                Variant array;
                data->GetDataAsArray(array.put(), Variant::missing(), Variant::missing());
                for (const int64_t element : elements(array)) {
                    // The count goes on past a wrong address, the last one too.
                    const int64_t compared = expected++;
                    // One bad element costs one error: if 5, 9, 7 arrive when 5 is due, only the 9
                    // is reported, against 6, and the 7 matches again.
                    if (element == compared) continue;
                    ReportTestLine("FPGA Wrap Test",
                                   line("!! Wrap Error !! Expected Address %i, Actual Address %i",
                                        int(compared), int(element)));
                    status = 0;
                    // Leaves the element loop at the eleventh error; the condition of the outer
                    // loop then ends the walk.
                    if (++errors > 10) break;
                }
            } else {
                // Nothing came back: the walk cannot go on.
                status = 0;
                // The address count does not advance here, so the error count is what bounds the
                // loop: eleven empty acquisitions end it.
                ++errors;
            }
            // Emptied so that the next GetFirstDataObject gives the next acquisition and not this
            // one.
            m_pResults->Clear();
        }
        if (status == 3)
            ReportTestLine("FPGA Wrap Test",
                           "Aquisition Failure. The Device is still reporting busy");
        ReportTestLine("FPGA Wrap Test", line("Last Address Wrapped %i", int(expected)));
        // The breaks out of the loop pass here too, so a failed walk does not leave the flag set
        // for the tests that follow.
        m_pDevice->SetControlFlag(0);
        m_pDevice->LoadTable(m_pFixture->GetTableFilePath());
    }
    return finish(status);
}

// Sets all three dialog texts before polling, so that none is left over from an earlier question.
int32_t CQVLScanBoardTest::operatorLoop(const std::string& testName,
                                        const std::string& instruction) {
    OperatorDialog().SetBoardDescription(wide(BoardName()));
    OperatorDialog().SetTestDescription(wide(testName));
    OperatorDialog().SetInstruction(wide(instruction));
    return PollOperatorInput();
}

int32_t CQVLScanBoardTest::TestCCDClocks() {
    int32_t status = CheckMainBoardPowerOn();
    if (!m_pDevice) status = 3;
    if (status == 1) {
        ReportTaggedText("CCD Clock Tests");
        const int32_t head = m_pFixture->HeadBoardType();
        const int32_t hamamatsu[] = {35, 55, 75, 100}, toshiba[] = {55, 100, 140, 180};
        int32_t number = 0;
        for (const int32_t l : {3, 2, 1, 0}) {
            ++number;
            OperatorDialog().SetBoardDescription(wide(BoardName()));
            OperatorDialog().SetTestDescription(u"CCD Clock Tests");
            SetFixtureLine(1, l, 1);
            do {
                ReportTestLine("Frequency/Duty Cycle", line("BUSEXP={PORT:1;PIN:0x%x}", l));
                if (head == CQVUSBLScanFixture::kHamamatsu)
                    OperatorDialog().SetInstruction(wide(
                        line("Clock Test %i\n Expect %i usec +/- 5 usec\nExpect 3.7KHz +/- 0.1 KHz",
                             number, hamamatsu[number - 1])));
                else if (head == CQVUSBLScanFixture::kToshiba)
                    OperatorDialog().SetInstruction(wide(
                        line("Clock Test %i\n Expect %i usec +/- 5 usec\nExpect 2.1KHz +/- 0.1 KHz",
                             number, toshiba[number - 1])));
            } while (PollOperatorInput() != 1 && !m_bStop);
            // Lowered before the answer is looked at, so an answer that ends the test does not
            // leave the line high.
            SetFixtureLine(1, l, 0);
            const int32_t answer = OperatorResult();
            ReportOperatorInput(answer);
            if (answer != 1) {
                status = answer;
                break;
            }
        }
    }
    return finish(status);
}

int32_t CQVLScanBoardTest::TestSignalProcessor() {
    // The frame of every main-board test: the analog tests measure a board
    // that is powered and has its controller.
    int32_t status = CheckMainBoardPowerOn();
    if (!m_pDevice) status = 3;
    if (status == 1) {
        switch (m_pFixture ? m_pFixture->HeadBoardType() : 0) {
            case CQVUSBLScanFixture::kToshiba: {
                // Both tests run whatever either gives, and the product folds their statuses: 1 x
                // 1 is 1, a 0 in either gives 0, and 1 x 3 or 3 x 3 ends as 3. A failure thus
                // outranks an abort.
                const int32_t product = TestOffsetDacBalance() * TestGainLinearity();
                status = product == 0 ? 0 : product == 1 ? 1 : 3;
                break;
            }
            case CQVUSBLScanFixture::kHamamatsu:
                status = TestHamamatsuGainLinearity();
                break;
            default:
                break;
        }
    }
    // The analog tests report their lines; the result is reported here.
    return finish(status);
}

// --- serial, slave I2C, shutter, power-off -------------------------------------------------

int32_t CQVLScanBoardTest::TestSerialAndSlaveI2C() {
    int32_t result = CheckMainBoardPowerOn();
    if (!m_pDevice) result = 3;
    // result is the status to report; ok gates the serial loop back, which runs only if the slave
    // I2C part before it found no error.
    int32_t ok = 1;
    if (result == 1) {
        const bool i2c = m_pFixture->IsI2CVariant();
        auto boardRequest = [&](uint16_t value) {
            uint8_t byte = 0;
            m_pDevice->EzUsb().VendorRequest(0, 0xB2, 123, value, &byte, 1);
        };
        // Keeps an expander that failed in the first part from being asked, and reported, a second
        // time before the loop back.
        bool silentExpander = false;
        // The supply expander's second byte is written back as read: a read
        // that does not answer gives nothing to write, and the test fails.
        auto expander = [&](uint8_t first) {
            uint8_t bytes[2] = {0, 0};
            if (FAILED(m_pFixture->I2CRead(0x24, bytes, 2))) {
                const std::string text = "ERROR! Supply expander did not answer";
                ReportTestLine(text, text);
                result = 0;
                ok = 0;
                silentExpander = true;
                return false;
            }
            bytes[0] = first;
            m_pFixture->I2CWrite(0x24, bytes, 2);
            return true;
        };
        if (i2c) {
            ReportTaggedText("Main Board RS232/Slave I2C Test");
            boardRequest(0);
            if (expander(0xFC)) {
                boardRequest(1);
                ReportTestLine("Testing Slave I2C", "Testing Slave I2C");
                ReportTestLine("Set Integration time", "Set Integration time");
                uint8_t set[8] = {0x02, 0x00, 0x44, 0x33, 0x22, 0x11, 0x00, 0x53};
                uint8_t reply[8] = {};
                for (int i = 0; i < 2; ++i) {
                    m_pFixture->I2CWrite(16, set, 8);
                    m_pFixture->I2CRead(16, reply, 8);
                }
                ReportTestLine("Read Back Integration time", "Read Back Integration time");
                uint8_t get[8] = {0x03, 0, 0, 0, 0, 0, 0, 0xFC};
                // Cleared so that the reply to the set command cannot pass for the value read
                // back.
                std::fill(std::begin(reply), std::end(reply), 0);
                m_pFixture->I2CWrite(16, get, 8);
                pause(5);
                // A reply short of its eight bytes carries no integration
                // time: nothing of it is compared as if the board had sent it.
                if (FAILED(m_pFixture->I2CRead(16, reply, 8)))
                    std::fill(std::begin(reply), std::end(reply), 0);
                ReportTestLine("Verify Results Match", "Verify Results Match");
                const uint8_t expected[4] = {0x11, 0x22, 0x33, 0x44};
                for (int i = 0; i < 4; ++i) {
                    // The reply is compared from the back: the 0x11 sent in set[5] is looked for
                    // in reply[5], the 0x44 of set[2] in reply[2]. The other four bytes are not
                    // compared.
                    const uint8_t got = reply[5 - i];
                    if (got == expected[i]) continue;
                    const std::string text =
                        line("ERROR! Sent: %2.0xH  Received: %2.0xH", expected[i], got);
                    ReportTestLine(text, text);
                    result = 0;
                    ok = 0;
                }
            }
        } else {
            ReportTaggedText("Main Board RS232 Test");
        }
        const int32_t port = 0;
        if (!silentExpander) {
            boardRequest(0);
            expander(0xFE);
        }
        if (ok == 1) {
            ReportTaggedText(line("Serial Port %d Loop Back", port));
            m_pDevice->SelectSerialPort(port);
            // The loop back needs the port shorted; on this variant the operator is asked to see
            // to it before the first bytes go out.
            if (!i2c) {
                QVPromptRequest box;
                box.text = wide(line("Make sure serial Port %d is shorted", port));
                box.caption = u"FYI";
                QVErrorPrompt().Ask(box);
            }
            for (const uint8_t pattern :
                 {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x55), uint8_t(0xAA)}) {
                // A wrong byte ends the test before the next pattern, but the wrong bytes of the
                // current one are all reported, each on its own line.
                if (ok != 1) break;
                uint8_t buffer[48];
                std::fill(std::begin(buffer), std::end(buffer), pattern);
                m_pDevice->SendSerialBytes(buffer, 48);
                pause(25);
                uint32_t received = 48;
                m_pDevice->ReceiveSerialBytes(buffer, &received);
                const auto count = static_cast<uint16_t>(received);
                // The count is checked before the bytes because the buffer still holds the pattern
                // that was sent: with 40 bytes back, the last 8 could compare as right without
                // having been received.
                if (count != 48) {
                    result = 0;
                    ok = 0;
                    ReportTestLine(line("ERROR! SerailPort %d, Sent %d bytes, Read %d bytes ", port,
                                        48, count),
                                   line("SERIAL_PORT_LOOPBACK={PORT:0x%x;TxBYTES:%d;RxBYTES:%d}",
                                        port, 48, count));
                    break;
                }
                for (const uint8_t byte : buffer) {
                    if (byte == pattern) continue;
                    result = 0;
                    ok = 0;
                    ReportTestLine(line("ERROR! SerailPort %d, Set to 0x%02X, Read 0x%02X ", port,
                                        pattern, byte),
                                   line("SERIAL_PORT_LOOPBACK={PORT:0x%x;ReadVal:0x%x;ExpVal:0x%x}",
                                        port, byte, pattern));
                }
            }
        }
    }
    ReportTestResult(result == 1 ? 1 : 0, result, ElapsedSeconds());
    return result;
}

// Keeps the board acquiring, up to 2000 times a round, while the operator watches the signal, then
// asks for the verdict. A poll that gives anything but 1 starts another round. The counts
// themselves are not used, only whether an acquisition failed.
int32_t CQVLScanBoardTest::TestShutter() {
    int32_t result = CheckMainBoardPowerOn();
    OperatorDialog().SetBoardDescription(wide(BoardName()));
    OperatorDialog().SetTestDescription(u"Main Board Shutter Test");
    if (result == 1 && m_pDevice) {
        ReportTaggedText("Main Board Shutter Test");
        for (;;) {
            ReportTestLine(
                "Shutter Test In Progress....   Use an Oscilloscope to Verify the Signal ",
                "Shutter Test In Progress");
            OperatorDialog().SetInstruction(
                u"Shutter Test Completed... Test Result - Pass or Fail?");
            bool all = true;
            for (int i = 0; i < 2000 && !m_bStop; ++i) {
                double mean = 0, sd = 0;
                if (AcquireCounts(&mean, &sd) != 0) {
                    all = false;
                    break;
                }
            }
            // A failed acquisition is the board's failure, not an answer
            // the dialog kept from an earlier question.
            if (!all || m_bStop) {
                OperatorDialog().SetVerdict(kOperatorFailed);
                break;
            }
            if (PollOperatorInput() == 1) break;
        }
        result = OperatorResult();
        ReportOperatorInput(result);
        ReportTestLine("Shutter Test In Progress....   Use an Oscilloscope to Verify the Signal ",
                       result == 1 ? "Passed Shutter Test" : "Failed Shutter Test");
    } else if (result == 1) {
        // The voltages passed, but there is no controller to acquire with.
        result = 3;
    }
    ReportTestResult(result == 1 ? 1 : 0, result, ElapsedSeconds());
    return result;
}

// Skips CheckMainBoardPowerOn, which would switch the supplies on again. It measures nothing and
// needs no controller.
int32_t CQVLScanBoardTest::TestPowerOff() {
    SetBoardPower(false);
    ReportTestResult(1, 1, ElapsedSeconds());
    return 1;
}
