// The compact CCD board on its translator, seen from the fixture's own
// controller: its supplies switched and measured, the fixture ID voltage,
// and the forwarding of each of its tests to a compact controller made
// through the controller factory.

#include <chrono>
#include <cstdio>

#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;


namespace {

constexpr uint8_t kSupplyVoltageAdc = 0x49;
// Volts per ADC count, indexed by the supply's f. The -15 V entry is negative because the
// converter's counts are positive: 2730 counts * -0.005513 is about -15.05 V. The +24 V supply
// reads 25.5 V at about 3467 counts.
constexpr double kVoltScale[8] = {0.007355, 0.005513, -0.005513, 0.001528,
                                  0.001528, 0.001221, 0.001528,  0.00061035};

// Filled by position, so the order of the members matters. For a negative supply lower is the more
// negative number: -15.25, with upper -14.85.
struct Limits {
    double expected, lower, upper;
};
// f is both the voltage ADC channel and the index into kVoltScale, so it must stay within 0 to 7;
// c is what ReadSupplyCurrent is given. overCurrent lies above the upper current limits and ends
// the whole power-on, while a value merely outside its limits only fails the measurement.
struct CompactSupply {
    const char* name;
    int32_t f, c;
    Limits voltsOn, voltsOff, ampsOn, ampsOff;
    double overCurrent;
};
// The rows the compact board draws on (+5, +24, +15, -15 V), with the
// limits for a board found on and for one found off.
constexpr CompactSupply kCompactSupplies[] = {
    {"+5 VDC On/Off Control", 4, 4, {4.4, 4.25, 4.55}, {4.5, 4.35, 4.65}, {0.35, 0.3, 0.4}, {0.2, 0, 0.4}, 0.5},
    {"+24 VDC On/Off Control", 0, 0, {25.5, 25.0, 26.0}, {25.5, 25.0, 26.0}, {0.04, 0.03, 0.05}, {0.05, 0, 0.1}, 0.25},
    {"+15 VDC On/Off Control", 1, 1, {14.9, 14.7, 15.1}, {14.85, 14.65, 15.05}, {0.125, 0.1, 0.15}, {0.1, 0, 0.2}, 0.375},
    {"-15 VDC On/Off Control", 2, 2, {-15.05, -15.25, -14.85}, {-15.05, -15.25, -14.85}, {0.095, 0.07, 0.12}, {0.1, 0, 0.2}, 0.375},
};

// The pattern must hold exactly one conversion, for an unsigned value. Results longer than 95
// characters are cut.
std::string text(const char* pattern, unsigned value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

// The sink first (no event reaches a half-gone owner), then the factory's
// reference: the compact controller, its worker joined, goes with it.
static void releaseForwarding(CQVNoctane::CompactForwarding& compact) {
    compact.sink.reset();
    // This interface was queried from the controller, so its reference is dropped before the
    // controller is handed back.
    compact.diagnostics.reset();
    if (compact.factory && compact.controller) {
        // detach passes the reference on without releasing it. If the factory leaves the pointer
        // set, the reference is dropped here; if it clears the pointer, nothing is released twice.
        IQVControllerInterface* released = compact.controller.detach();
        compact.factory->ReleaseControllerInterface(&released);
        if (released) released->Release();
    }
    // Does something only if there was no factory to hand the controller to; otherwise the pointer
    // is already empty.
    compact.controller.reset();
}

// Averages five readings of readout 104 with bit 0 at expander 0x20 held low, then sets the bit
// again and writes the other bits back as first read: 0x0B becomes 0x0A and then 0x0B.
// IdentifyCompactFamily takes a negative average as the sign of a compact CCD board.
double CQVNoctane::ReadCompactFixtureId() {
    uint8_t first = 0, second = 0;
    ReadCCDBoardI2C(0x20, &first, &second);
    WriteCCDBoardI2C(0x20, uint8_t(first & ~0x01), second, 5);
    double sum = 0;
    for (int32_t i = 0; i < 5; ++i) {
        float value = 0;
        GetReadoutValue(104, &value);
        sum += value;
    }
    WriteCCDBoardI2C(0x20, uint8_t(first | 0x01), second, 5);
    return sum / 5;
}

// With 1 it switches the board on and measures its supplies; with 0 it switches it off; other
// values run only the shared steps. E_ABORT means an overcurrent, and the board has then already
// been switched off here. Other failures leave it on and are the caller's to weigh.
HRESULT CQVNoctane::CompactCCDPowerOn(int32_t on) {
    const std::string title = "Compact CCD Power On";
    WriteCCDBoardI2C(0x38, 0xFF, 0xFF, 150);
    SetCCDFixtureDac2(0, 200);  // the video level DAC to 0
    SetCCDFixtureTestSignal(0.25, 200);
    HRESULT result = S_OK;
    bool aborted = false;
    if (on == 1) {
        ReportTestResult(title, title, 1, 1);
        ReportTestResult(title, "Turn On the Compact CCD", 1, 0);
        uint8_t first = 0, second = 0;
        ReadCCDBoardI2C(0x39, &first, &second);
        // Bit 0 is active low, so a set bit means the board was off. It has to be sampled before
        // the next line clears it, since it selects the limits and the longer wait after the
        // measurements.
        const bool wasOff = (first & 0x01) != 0;
        first = uint8_t(first & ~0x01);
        WriteCCDBoardI2C(0x39, first, first, 150);
        uint8_t reset = 0, resetSecond = 0;
        ReadCCDBoardI2C(0x20, &reset, &resetSecond);
        WriteCCDBoardI2C(0x20, uint8_t(reset & ~0x08), resetSecond, 150);
        ReadCCDBoardI2C(0x39, &first, &second);
        // 0xE3 clears bits 2 to 4, after bit 0 here and bit 3 at 0x20 have gone low. Switching off
        // sets the same four bits again with 0x1D: 0xFD goes to 0xFC, then 0xE0, and back to 0xFD.
        first &= 0xE3;
        WriteCCDBoardI2C(0x39, first, first, 150);
        ReportTestResult(title, "Confirm that the Voltages and Currents are within the Limits", 1, 0);
        SelectI2CMuxChannel(0x71, 0, 25);
        SelectI2CMuxChannel(0x74, 3, 25);
        Wait(1000);
        const bool versionC = m_nCompactBoardType == 316;
        for (const CompactSupply& s : kCompactSupplies) {
            // The channel is selected again for each supply, so a voltage reading does not depend
            // on where the previous current reading left the multiplexers.
            SelectI2CMuxChannel(0x71, 0, 25);
            SelectI2CMuxChannel(0x74, 1, 25);
            ReportTestResult(title, s.name, 0, 0);
            const Limits& v = wasOff ? s.voltsOff : s.voltsOn;
            // A copy, because board type 316 replaces the current limits of the +15 V and -15 V
            // supplies, and only if the board was found on.
            Limits a = wasOff ? s.ampsOff : s.ampsOn;
            if (!wasOff && versionC && s.f == 1) a = {0.115, 0.09, 0.14};
            if (!wasOff && versionC && s.f == 2) a = {0.075, 0.06, 0.09};
            double volts = 0;
            if (ReadADS7828(kSupplyVoltageAdc, s.f, &volts, 5, false, 25)) {
                // ORing keeps an earlier failure: S_OK is 0, so a later good measurement cannot
                // clear it.
                result |= ReportMeasurement(volts * kVoltScale[s.f], v.expected, v.lower, v.upper, "NULL",
                                            "NULL", 0, 5, 5);
            } else {
                ReportTestResult(title, "**** Voltage ADC Read Failure  ! ! ! ", 0, 0);
                result = E_FAIL;
            }
            double amps = 0;
            if (ReadSupplyCurrent(s.c, &amps)) {
                result |= ReportMeasurement(amps, a.expected, a.lower, a.upper,
                                            "Counts Convert to a Current of", "Current", 1, 5, 5);
            } else {
                ReportTestResult(title, "**** Current ADC Read Failure  ! ! ! ", 1, 0);
                result = E_FAIL;
            }
            if (amps > s.overCurrent) {
                // Assigned, not ORed: E_FAIL | E_ABORT is 0x80004005 | 0x80004004 = 0x80004005,
                // which is E_FAIL, and the caller's comparison with E_ABORT would miss it.
                result = E_ABORT;
                aborted = true;
                break;
            }
        }
        if (!aborted && wasOff) Wait(5000);
        // An overcurrent is left out because RunCompactBoardTest puts its own question to the
        // operator for E_ABORT.
        if (FAILED(result) && result != E_ABORT)
            QVErrorPrompt().Ask({u"Voltage/Current Failure", u"Voltage/Current Failure", MB_OK});
    }
    Wait(1000);
    // An overcurrent takes the same way off as a request for 0. The bits at 0x39 go high first and
    // bit 3 at 0x20 last.
    if (aborted || on == 0) {
        ReportTestResult(title, "Turn Off the Compact CCD", 1, 0);
        uint8_t first = 0, second = 0;
        ReadCCDBoardI2C(0x39, &first, &second);
        first |= 0x1D;
        WriteCCDBoardI2C(0x39, first, first, 150);
        Wait(1000);
        uint8_t reset = 0, resetSecond = 0;
        ReadCCDBoardI2C(0x20, &reset, &resetSecond);
        WriteCCDBoardI2C(0x20, uint8_t(reset | 0x08), resetSecond, 150);
        Wait(1000);
    }
    Wait(8000);
    return result;
}

// The lock covers only the copying, so neither call below runs with it held. The ComPtr copy keeps
// the interface alive on its own; the sink is borrowed and still belongs to m_compact.
void CQVNoctane::AbortCompactDiagnostics() {
    ComPtr<IQVSimpleDiagnosticProtocol> diagnostics;
    CQVDiagnosticEventSink* sink = nullptr;
    {
        std::lock_guard hold(m_compactLock);
        if (!m_compact) return;
        diagnostics = m_compact->diagnostics;
        sink = m_compact->sink.get();
    }
    // The compact test's question closes; the wait here ends at once.
    if (diagnostics) diagnostics->Abort();
    if (sink) sink->Wake();
}

bool CQVNoctane::CompactDiagnosticsMade() const {
    std::lock_guard hold(m_compactLock);
    return m_compact && m_compact->diagnostics;
}

// Moves the forwarding out under the lock and takes it down outside it, because joining the
// compact worker may take time. A second call finds nothing and returns.
void CQVNoctane::ReleaseCompactDiagnostics() {
    std::unique_ptr<CompactForwarding> compact;
    {
        std::lock_guard hold(m_compactLock);
        compact = std::move(m_compact);
    }
    if (compact) releaseForwarding(*compact);
}

// Powers the board, waits for its USB device, makes the compact controller or reuses the one kept
// from an earlier test, starts the test there and waits for it. The answer is S_OK, E_ABORT or a
// failure code; the numbered results 1003 to 1006 are folded into pass or fail before the return.
HRESULT CQVNoctane::RunCompactBoardTest(int32_t board, int32_t test) {
    // The board goes off on every way out but a pass with more tests queued.
    auto switchOff = [this] {
        try {
            CompactCCDPowerOn(0);
        } catch (const _com_error&) {
            // The fixture does not answer: nothing more can be switched.
        }
    };
    HRESULT powered = S_OK;
    try {
        powered = CompactCCDPowerOn(1);
    } catch (const _com_error& error) {
        // The exception may have come halfway through the power-on, so the board may be partly on.
        switchOff();
        return FAILED(error.Error()) ? error.Error() : E_FAIL;
    }
    // No switchOff is needed here, as CompactCCDPowerOn has already taken the board down. Any
    // other failure in powered lets the test run and is ORed in at the end.
    if (powered == E_ABORT) {
        QVErrorPrompt().Ask({u"Power On Failure - Check Board", u"Voltage/Current Failure", MB_OK});
        return E_ABORT;
    }
    // The product found first wins, 8 before 0x8613. It also selects the serial number string
    // given to the factory below.
    uint16_t product = 8;
    if (WaitForDevice(8, 5) == 0) {
        product = 0x8613;
        if (WaitForDevice(0x8613, 5) == 0) {
            ReportTestResult(kDiagnosticsVersion, "Couldn't Connect to a USB Device", 1, 1);
            switchOff();
            return E_ABORT;
        }
    }
    ReportTestResult(kDiagnosticsVersion, text("Connected to USB Device - Product ID: %#0.4x", product), 1, 1);

    CompactForwarding* compact = nullptr;
    {
        // Held while the controller is made, so an abort or release from another thread finds
        // either no forwarding or a complete one.
        std::lock_guard hold(m_compactLock);
        if (!m_compact || !m_compact->diagnostics) {
            auto made = std::make_unique<CompactForwarding>();
            // Each step runs only while hr is still a success, so the first failure is the code
            // returned. A success that delivers no pointer is turned into E_POINTER.
            HRESULT hr = S_OK;
            try {
                kestrola::com::CLSID clsid;
                hr = kestrola::com::CLSIDFromProgID(kQVControllerFactoryProgId, &clsid);
                if (SUCCEEDED(hr))
                    hr = kestrola::com::CoCreateInstance(clsid, nullptr, kestrola::com::CLSCTX_ALL,
                                                         IQVControllerFactory::iid, made->factory.putVoid());
                ComPtr<IQVParameterList> inputs;
                if (SUCCEEDED(hr)) hr = kestrola::com::CLSIDFromProgID(kQVParameterListProgId, &clsid);
                if (SUCCEEDED(hr))
                    hr = kestrola::com::CoCreateInstance(clsid, nullptr, kestrola::com::CLSCTX_ALL,
                                                         IQVParameterList::iid, inputs.putVoid());
                if (SUCCEEDED(hr) && (!made->factory || !inputs)) hr = E_POINTER;
                if (SUCCEEDED(hr)) {
                    inputs->Clear();
                    inputs->AddParameter(Variant(int32_t{4}), qv_pid_comm_type);
                    inputs->AddParameter(Variant(int32_t{product}), qv_pid_comm_port_num);
                    inputs->AddParameter(Variant(int32_t{8}), qv_pid_diag_usb_prod_id);
                    inputs->AddParameter(Variant(product == 0x8613 ? u"0" : u"Camera SN: 1"),
                                         qv_pid_serial_num_string);
                    inputs->AddParameter(Variant(int32_t{0}), qv_pid_controller_type);
                    inputs->AddParameter(Variant(u"USB Compact CCD Board"), qv_pid_comm_device_name);
                    hr = made->factory->GetControllerInterface(inputs.get(), made->controller.put());
                }
                if (SUCCEEDED(hr) && !made->controller) hr = E_POINTER;
                if (SUCCEEDED(hr))
                    hr = kestrola::com::queryInterface(made->controller.get(), made->diagnostics.put());
                if (SUCCEEDED(hr)) {
                    // Ours: the factory makes its interfaces in process.
                    if (auto* own = dynamic_cast<CQVControllerInterface*>(made->controller.get()))
                        made->source = own->Controller();
                    if (!made->source) hr = E_FAIL;
                }
            } catch (const _com_error& error) {
                hr = FAILED(error.Error()) ? error.Error() : E_FAIL;
            }
            if (FAILED(hr)) {
                // The forwarding may be half made, and releaseForwarding copes with the missing
                // pieces. m_compact is not set, so the next test tries again from the start.
                releaseForwarding(*made);
                switchOff();
                return hr;
            }
            made->sink = std::make_unique<CQVDiagnosticEventSink>(*this, *made->source);
            kestrola::com::VariantBool clear(int16_t(-2));
            made->diagnostics->InitializeDiagnostics(&clear);
            m_compact = std::move(made);
        }
        // Borrowed for the rest of the function, so m_compact has to stay in place until the test
        // is over.
        compact = m_compact.get();
    }
    // InitializeDiagnostics is called twice through the same argument: first with the board type,
    // then with the translator flag. Only the second result decides whether the test goes on.
    kestrola::com::VariantBool request(static_cast<VARIANT_BOOL>(m_nCompactBoardType));
    compact->diagnostics->InitializeDiagnostics(&request);
    request = kestrola::com::VariantBool(static_cast<VARIANT_BOOL>(m_bTranslator ? -1 : 0));
    // Used up by this test: later ones pass 0 until IdentifyCompactFamily sets the flag again.
    m_bTranslator = false;
    const HRESULT initialised = compact->diagnostics->InitializeDiagnostics(&request);
    if (FAILED(initialised) || initialised != S_OK) {
        switchOff();
        return FAILED(initialised) ? initialised : E_FAIL;
    }

    // A test the compact controller does not list would be dropped by its
    // worker unreported: the wait would never end.
    if (FAILED(compact->source->GetBoardAndTestDescription(board, test, nullptr, nullptr))) {
        ReportTestResult(kDiagnosticsVersion, "This Test is Not Available on the Compact CCD Board   +++ FAILED", 1, 0);
        switchOff();
        return E_FAIL;
    }
    // Armed before the start, because a short test may complete before the wait below begins.
    compact->sink->Arm();
    compact->diagnostics->StartTest(board, test);
    // The wait ends with the test's completion, an abort here or there, or
    // the end of either worker.
    const bool finished = compact->sink->Wait([this, compact] {
        bool abort = false, terminate = false;
        GetAbortFlags(&abort, &terminate);
        if (abort || terminate) return true;
        bool compactAbort = false, compactTerminate = false;
        compact->source->GetAbortFlags(&compactAbort, &compactTerminate);
        return compactAbort || compactTerminate;
    });
    // An abort here wins over a completion the compact test sent as it was
    // being stopped: the test was aborted, not finished.
    bool abortHere = false, terminateHere = false;
    GetAbortFlags(&abortHere, &terminateHere);
    const bool completed = finished && !abortHere && !terminateHere;
    HRESULT word = completed ? compact->sink->Result() : E_ABORT;
    if (!completed) {
        // Whatever the compact controller still runs is told to stop, and
        // its worker is let out of the test before its board list is made
        // anew (below, or at the next start) under it.
        compact->diagnostics->Abort();
        compact->source->WaitForTestEnd(std::chrono::seconds(30));
    }
    Wait(10);
    // Read once, so that switching off and clearing the compact controller act on the same answer.
    const bool queueEmpty = IsTestQueueEmpty();
    // Results 1003 to 1006 switch the board off even with tests still queued, while a plain S_OK
    // leaves it on for the next one. The switching comes before the jumper message, so the
    // operator is not asked to move it first.
    if (queueEmpty || !completed || (word >= 1003 && word <= 1006)) {
        switchOff();
        if (word == 1005 || word == 1006)
            QVErrorPrompt().Ask({u"Please Move Noise Test Jumper to Normal Operating Position",
                                 u"Noise Test Cleanup Message", MB_OK | MB_SETFOREGROUND});
    }
    if (queueEmpty) {
        kestrola::com::VariantBool clear(int16_t(-2));
        compact->diagnostics->InitializeDiagnostics(&clear);
    }
    // Returned before the mapping below, which would make it E_FAIL; RunTest sets its abort latch
    // only on E_ABORT.
    if (!completed) return E_ABORT;
    word = (word == S_OK || word == 1004 || word == 1005) ? S_OK : E_FAIL;
    // A supply outside its limits fails a test that itself passed: S_OK | E_FAIL is E_FAIL.
    return word | powered;
}
