// The line-scan step's measurements: the board's offset DAC, the DAC walk to
// a count, limit lines, the firmware file, the board's acquisition and the
// power-on checks of the main and head boards.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "hardware/QVHardware/checked_copy.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/lscan_board_test.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/QVSystemLib/qv_data_interfaces.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Takes the measurements the line-scan board tests are built on, and powers the boards up for
// them. AcquireCounts runs one detector acquisition through the controller and gives its mean and
// deviation; TrackDacToCounts and AcquireUntilQuiet repeat it until the counts settle or the noise
// falls. It works on the parameter lists and results object that ensureResults makes and the step
// keeps, so acquisitions must not overlap. The power-on checks set the fixture's lines, switch a
// supply on, hold the readings against a table of limits, and switch the supply off when a row
// fails.
struct SupplyRow {
    uint16_t adc;
    int32_t channel;
    double lower, upper;
    const char* name;
};

}  // namespace

// Corrects the device's DAC 12 until the averaged readback equals the count that volts stands for,
// then sends the voltage to the board in millivolts. Another address, or no controller, gives 0
// without a walk.
int32_t CQVLScanBoardTest::TrackDeviceOffsetDac(uint16_t address, float volts, int32_t samples,
                                                int32_t delayMs) {
    SetFixtureLine(1, 6, 1);
    SetFixtureLine(1, 5, 1);
    if (address != 12 || !m_pDevice) return 0;
    const double exact = volts / kAdc72VoltsPerCount;
    auto target = static_cast<int32_t>(exact);
    // Rounds to the nearest count, an exact half going down: 1000.6 gives 1001, 1000.5 gives 1000.
    if (exact - target > 0.5) ++target;
    auto count = static_cast<int32_t>(volts * kDacCountsPerVolt);
    m_pDevice->WriteDACCounts(12, count);
    pause(1000);
    for (int32_t pass = 0; pass < 10 && !m_bStop; ++pass) {
        m_pDevice->WriteDACCounts(12, count);
        pause(200);
        int32_t read = 0;
        ReadCountsAveraged(72, 4, &read, samples, delayMs);
        float readout = 0.0f;
        // Read for the trace only; the correction uses the averaged counts.
        ReadVolts(72, 4, &readout, 5, 5);
        // The readback error is taken off the DAC count one for one: with a target of 1000, a
        // reading of 1010 takes a count of 5000 to 4990.
        const int32_t adjusted = count - (read - target);
        CQVLogger::Trace("fReadout: %f/iTarget: %d/iCount: %d/iAdjusted: %d/Diff: % d\r\n", readout,
                         target, count, adjusted, read - target);
        if (read == target) break;
        count = adjusted;
    }
    const auto millivolts =
        static_cast<int32_t>(static_cast<float>(count / kDacCountsPerVolt) * 1000.0f);
    uint8_t reply[2] = {0, 0};
    m_pDevice->EzUsb().VendorRequest(1, 0xB2, 15, static_cast<uint16_t>(millivolts), reply, 2);
    SetFixtureLine(1, 6, 0);
    SetFixtureLine(1, 5, 0);
    return 1;
}

// Moves a DAC until the acquired mean stays at the target. With direction 1 a mean that is too
// high lowers the DAC (for a positive gain), otherwise it raises it. The result is 1 only after
// ten settled readings in a row; a failed acquisition, a stop or 200 writes give 0. *count
// receives the last value in each case.
int32_t CQVLScanBoardTest::TrackDacToCounts(int32_t fixtureDac, int32_t direction,
                                            uint16_t address, int32_t* count, int32_t target,
                                            double gain) {
    const int32_t sign = direction == 1 ? 1 : -1;
    int32_t value = count ? *count : 0;
    // A stop before the counts settled leaves the walk undone: 0.
    int32_t stable = 0, writes = 0, result = 0;
    while (!m_bStop) {
        double first = 0, second = 0, sd = 0;
        HRESULT hr = S_OK;
        // Two acquisitions must agree within one count before the first is used, so that a signal
        // still moving after the last write does not steer the next step.
        do {
            hr = AcquireCounts(&first, &sd);
            if (SUCCEEDED(hr)) hr = AcquireCounts(&second, &sd);
        } while (SUCCEEDED(hr) && std::fabs(first - second) > 1.0 && !m_bStop);
        if (FAILED(hr)) break;
        const double diff = (first - target) * gain;
        CQVLogger::Trace("----> dAdjust %0.3f iAdjusted %0.3f \n", diff, double(value));
        if (std::fabs(diff) <= 1.0) {
            CQVLogger::Trace("WaitStable %i\n", stable);
            if (++stable >= 10) {
                result = 1;
                break;
            }
            continue;
        }
        stable = 0;
        // Held to a 16-bit DAC's span before it becomes an integer.
        const int32_t step = std::fabs(diff) >= 10 ? static_cast<int32_t>(std::clamp(diff / 4, -65535.0, 65535.0))
                             : diff > 0            ? 1
                                                   : -1;
        value -= step * sign;
        if (fixtureDac == 1)
            SetFixtureDacCount(address, value);
        else if (m_pDevice)
            m_pDevice->WriteDACCounts(address, value);
        if (++writes >= 200) break;
    }
    if (count) *count = value;
    CQVLogger::Trace("iInitDACVal = iAdjusted %0.3f \n", double(value));
    return result;
}

HRESULT CQVLScanBoardTest::CheckValue(double reading, double expected, double lower, double upper,
                                      std::string label, std::string quantity, int32_t after,
                                      int32_t readingFormat, int32_t limitFormat) {
    const qvboardtests::Measurement m = qvboardtests::Measure(
        reading, expected, lower, upper, std::move(label), std::move(quantity), readingFormat, limitFormat);
    ReportTestLine(m_strHeading, m.readingLine);
    ReportLine(m_strHeading, m.limitLine, after, 0);
    return m.result;
}

HRESULT CQVLScanBoardTest::LocateFirmwareFile(const std::string& path) {
    return QVLocateFirmwareFile(path, kestrola::os::utf8ToUtf16(path)) ? S_OK : E_FAIL;
}

// --- acquisition ---------------------------------------------------------------------------

bool CQVLScanBoardTest::ensureResults() {
    // Made once and kept. If the class cannot be created the pointer stays null and the next call
    // tries again, so callers must check the result.
    if (m_pResults) return true;
    m_pIn = kestrola::com::makeObject<CQVParameterList>();
    m_pOut = kestrola::com::makeObject<CQVParameterList>();
    kestrola::com::CLSID results{};
    if (SUCCEEDED(kestrola::com::CLSIDFromProgID(u"QVCommonObjects.QVResultsInterface", &results)))
        kestrola::com::CoCreateInstance(results, nullptr, kestrola::com::CLSCTX_ALL,
                                        IQVResultsProvider::iid,
                                        reinterpret_cast<void**>(m_pResults.put()));
    return m_pResults != nullptr;
}

HRESULT CQVLScanBoardTest::AcquireCounts(double* mean, double* stdDev) {
    // Zeroed first, so that after a failure the caller finds 0 and not an earlier acquisition's
    // values; either pointer may be null.
    if (mean) *mean = 0;
    if (stdDev) *stdDev = 0;
    if (!m_pDevice) return E_POINTER;
    if (!ensureResults()) return E_FAIL;
    m_pIn->Clear();
    m_pOut->Clear();
    m_pIn->AddParameter(Variant(static_cast<kestrola::com::IDispatch*>(m_pResults.get())),
                        qv_pid_detector_result);
    // The commands' own failures are not examined: the controller has
    // reported them, and a board that did not acquire shows in its status or
    // in the result it leaves.
    const auto run = [this](qvStdCmdSet cmd) {
        try {
            m_pDevice->ExecuteCommandExLocal(cmd, m_pIn.get(), m_pOut.get());
        } catch (const _com_error&) {
        }
    };
    run(qv_std_detector_start);
    // A steady deadline: a slow poll cannot step over it, and a poll that
    // finds the board ready before it never fails.
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::seconds(5);
    for (;;) {
        run(qv_std_detector_status);
        Variant status;
        bool busy = false;
        if (SUCCEEDED(m_pOut->GetParameterById(qv_pid_status, &status))) status.toBool(&busy);
        // A status that cannot be read counts as not busy; a board that gave nothing then shows in
        // the missing data object below.
        if (!busy) break;
        if (clock.now() >= deadline || m_bStop) {
            ReportText("Aquisition Failed");
            return E_FAIL;
        }
        clock.sleepFor(std::chrono::milliseconds(10), &m_bStop);
    }
    run(qv_std_detector_get_result);
    kestrola::com::ComPtr<IQVDataObject> data;
    const HRESULT hr = m_pResults->GetFirstDataObject(data.put());
    if (SUCCEEDED(hr) && data) {
        Variant avg, sd;
        data->PerformAnalysis(qvAnalysisAvg, &avg);
        data->PerformAnalysis(qvAnalysisStdDev, &sd);
        if (mean) avg.toDouble(mean);
        if (stdDev) sd.toDouble(stdDev);
    }
    m_pResults->Clear();
    // A call that succeeded without giving an object becomes E_FAIL; a failing code is passed on
    // as it is.
    return SUCCEEDED(hr) && !data ? E_FAIL : hr;
}

// Returns the last acquisition's result even if the noise never fell to the limit, so a caller
// that needs quiet must compare *stdDev itself. A failed acquisition leaves 0 there, which ends
// the loop at once for a limit of 0 or more and hands back the failure.
HRESULT CQVLScanBoardTest::AcquireUntilQuiet(double* mean, double* stdDev, double limit,
                                             int32_t tries) {
    HRESULT hr = 0;
    for (int32_t i = 0; i < tries; ++i) {
        hr = AcquireCounts(mean, stdDev);
        if (!stdDev || *stdDev <= limit) break;
    }
    return hr;
}

// Both limits belong to the range, and a NaN gives 0.
int32_t CQVLScanBoardTest::InRange(double value, double lower, double upper) {
    return value >= lower && value <= upper ? 1 : 0;
}

// --- power-on checks ----------------------------------------------------------------------

int32_t CQVLScanBoardTest::SetMainBoardLines() {
    for (int32_t port = 0; port < 2; ++port)
        for (int32_t l = 0; l < 8; ++l) {
            SetFixtureLine(port, l, port == 0 && l < 6 ? 1 : 0);
            pause(50);
        }
    // Only the low bits change: a byte that did not come back is not written,
    // so the head-board type in bits 3 to 5 is never replaced by a guess.
    uint8_t config = 0;
    const HRESULT read = m_pFixture->ReadRegister(0xA0, &config);
    if (FAILED(read)) return read;
    // Clears bits 0 to 2 and keeps the rest: 0x17 is written back as 0x10.
    return m_pFixture->WriteRegister(0xA0, static_cast<uint8_t>(config & ~0x07));
}

int32_t CQVLScanBoardTest::SetImagerBoardLines() {
    for (int32_t port = 0; port < 2; ++port)
        for (int32_t l = 0; l < 8; ++l) {
            SetFixtureLine(port, l, 0);
            pause(50);
        }
    uint8_t config = 0;
    m_pFixture->ReadRegister(0xA0, &config);
    return m_pFixture->WriteRegister(0xA0, 7);
}

// Powers the main board in two steps: the supply alone first, and SetBoardPower(true) only after
// every voltage has passed. The main-board tests rely on its 1 before they touch the board.
int32_t CQVLScanBoardTest::CheckMainBoardPowerOn() {
    if (!m_pFixture) return 0;
    ReportTaggedText("Main Board Voltage Checks");
    const bool i2c = m_pFixture->IsI2CVariant();
    // The limits apply to the volts ReadVolts gives, not to the nominal voltage in the name: the
    // plus 5 row wants 1.95 to 2.1. On the I2C variant MAIN POWER_IN must be off, at most 0.05.
    const SupplyRow rows[] = {
        {73, 0, 1.95, 2.25, "TestFixture Plus 7.5 (V)"},
        {73, 4, 1.95, 2.1, "TestFixture Plus 5 (V)"},
        {73, 1, i2c ? 0.0 : 1.865, i2c ? 0.05 : 2.145, "MAIN POWER_IN (V)"},
        {72, 0, 1.956, 2.036, "MN_AP_REG_AVCC (V)"},
        {72, 1, 3.2, 3.342, "MN_+3.3V (V)"},
        {72, 2, i2c ? 1.375 : 1.865, i2c ? 1.485 : 2.145, "MN_PWER_FILT (V)"},
    };
    SetMainBoardLines();
    // True while the supply has been switched on and no row has failed. If the expander or power
    // register cannot be read it stays false, and no row is measured.
    bool armed = false;
    if (i2c) {
        uint8_t bytes[2] = {0, 0};
        if (m_pFixture->I2CRead(0x24, bytes, 2) == 0) {
            armed = true;
            bytes[0] = 0xFE;
            m_pFixture->I2CWrite(0x24, bytes, 2);
        }
    } else {
        uint8_t power = 0;
        if (m_pFixture->ReadRegister(0xB1, &power) == 0) {
            armed = true;
            // Sets bit 7 and keeps the others, so the head board's supply in bit 6 is not
            // disturbed: 0x40 becomes 0xC0.
            m_pFixture->WriteRegister(0xB1, static_cast<uint8_t>(power | 0x80));
        }
    }
    ReportTestLine("Main Board Voltage Check", "Checking Main Board Voltages");
    for (const SupplyRow& row : rows) {
        if (!armed || m_bStop) {
            armed = false;
            break;
        }
        // A reading the converter did not answer passes no row, whatever
        // its volts (a supply that should be off reads near 0).
        float v = 0;
        const bool measured = SUCCEEDED(ReadVolts(row.adc, row.channel, &v, 5, 100));
        const bool passed = measured && !(v < row.lower || v > row.upper);
        ReportReadout(row.name, row.name, v, float(row.lower), float(row.upper), passed ? 1 : 0);
        // Ends the checks at the next turn of the loop, so no further supply is measured on a
        // board that has already failed.
        if (!passed) armed = false;
    }
    if (!armed) {
        SetBoardPower(false);
        ReportTestLine("Main Board Voltage Check", "Main Board Voltage Checks Failed");
        return 0;
    }
    ReportTestLine("Main Board Voltage Check", "Main Board Voltage Checks Passed");
    ReportTaggedText("Test Software Download");
    ReportTestLine("Test Software Download", "Downloading Software Required for the Test");
    if (FAILED(SetBoardPower(true))) return 0;
    if (m_pDevice) m_pDevice->IsHardwarePresent();
    return 1;
}

// The head board's counterpart of the main-board check. It goes through all five rows even after
// one has failed, and downloads nothing.
int32_t CQVLScanBoardTest::CheckImagerBoardPowerOn() {
    if (!m_pFixture) return 0;
    ReportTaggedText("Imager Board Power-On Test");
    SetImagerBoardLines();
    SetImagerBoardPower(true);
    const SupplyRow rows[] = {
        {73, 0, 1.865, 2.145, "TestFixture Plus 7.5 (V)"}, {73, 4, 1.865, 2.145, "TestFixture Plus 5 (V)"},
        {73, 5, 1.865, 2.145, "IB_P3.3V_DIG (V)"},         {73, 2, 1.865, 2.145, "IB_AP_REG_AVCC (V)"},
        {73, 6, 1.865, 2.145, "IB_PWR_FILT (V)"},
    };
    bool passed = true;
    for (const SupplyRow& row : rows) {
        float v = 0;
        const bool measured = SUCCEEDED(ReadVolts(row.adc, row.channel, &v, 5, 100));
        if (!measured || v < row.lower || v > row.upper) passed = false;
        ReportReadout(row.name, row.name, v, float(row.lower), float(row.upper), passed ? 1 : 0);
    }
    // A stop counts as a failure here, so an interrupted check does not leave the head board
    // powered.
    if (!passed || m_bStop) {
        SetImagerBoardPower(false);
        return 0;
    }
    return 1;
}
