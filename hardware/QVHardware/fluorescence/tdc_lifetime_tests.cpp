// The counting main board's lifetime-division tests, on the counting device.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/fluorescence/tdc_board_controller.h"
#include "platform/com/safe_array.h"

using kestrola::com::Variant;

namespace {

constexpr auto format = qvboardtests::text<>;
// The wrap array has this many channels, and the wrap test checks at least this many even when the
// device hands back fewer.
constexpr uint32_t kWrapChannels = 4096;

// A VT_ARRAY|VT_I4 array of `count` zeros in a VARIANT; its elements.
Variant histogram(uint32_t count) {
    return Variant::adoptArray(kestrola::com::SafeArrayCreateVector(VT_I4, 0, count), VT_I4);
}

// The elements of the VT_ARRAY|VT_I4 array the VARIANT holds; an array of
// another element type (or none) holds no values a test can read.
std::vector<int32_t> elements(const Variant& array) {
    std::vector<int32_t> out;
    if (array.vt != (VT_ARRAY | VT_I4) || !array.parray ||
        kestrola::com::SafeArrayGetElemsize(array.parray) != sizeof(int32_t))
        return out;
    // Sized before the data is accessed: if SafeArrayAccessData fails, the caller gets the right
    // count of zeros, not an empty vector.
    out.resize(size_t(kestrola::com::safeArrayElementCount(array.parray)));
    void* data = nullptr;
    if (!out.empty() && SUCCEEDED(kestrola::com::SafeArrayAccessData(array.parray, &data))) {
        // The element size was checked above, so 4 bytes per element stays within the array.
        std::memcpy(out.data(), data, out.size() * 4);
        kestrola::com::SafeArrayUnaccessData(array.parray);
    }
    return out;
}

}  // namespace

// The strict comparison keeps the earlier of two equal maxima: {3, 7, 7} gives peak 7 at channel
// 1. With a count of 0 nothing is read, so the data pointer of an empty vector will do.
void CQVTDCBoardCtrlr::FindPeak(const int32_t* values, int32_t count, int32_t* peak, int32_t* channel) {
    *peak = 0;
    *channel = 0;
    for (int32_t i = 0; i < count; ++i)
        if (values[i] > *peak) {
            *peak = values[i];
            *channel = i;
        }
}

// Passes when channel i of the array read in mode 3 holds exactly i. The loop goes on after an
// error, so each bad channel gets its own line; an array left at its initial zeros matches at
// channel 0 alone and gives 4095 lines.
HRESULT CQVTDCBoardCtrlr::TestZHKFPGAWrap() {
    ICountingDevice& d = *m_pCounting;
    Variant array = histogram(kWrapChannels);
    d.SetMode(3);
    d.ReadArray(&array);
    HRESULT result = S_OK;
    const auto values = elements(array);
    // Every channel of the wrap array: one the device did not hand back (an
    // array too short, or none) is a wrap error too, not a pass.
    const size_t channels = std::max<size_t>(values.size(), kWrapChannels);
    for (size_t i = 0; i < channels; ++i)
        if (i >= values.size() || values[i] != int32_t(i)) {
            result = E_FAIL;
            const std::string line = format("Wrap error at channel %d", int32_t(i));
            ReportTestLine(line, line);
        }
    d.SetMode(3);
    return result;
}

// The operator's answer is the verdict. Position 41 is called after either answer, so a failed
// test ends with the same calls as a passed one.
HRESULT CQVTDCBoardCtrlr::TestZHKLED() {
    m_pCounting->Call(40, nullptr, 0);
    const bool lit = AskOperator("Is the on-board LED labeled 'STATUS' lit?");
    m_pCounting->Call(41, nullptr, 0);
    return lit ? S_OK : E_FAIL;
}

HRESULT CQVTDCBoardCtrlr::TestZHKSerialPort() {
    ICountingDevice& d = *m_pCounting;
    Variant array = histogram(4);
    // What these reads return is dropped, so that input already waiting is not taken for the
    // answer to the byte sent next.
    for (int i = 0; i < 40; ++i) d.ReceiveSerial(1, &array);
    d.SendSerial(171, 0, &array);
    // A fresh zeroed array: a 171 left from the earlier reads cannot pass, and a receive that
    // stores nothing leaves 0, which fails.
    array = histogram(4);
    d.ReceiveSerial(1, &array);
    const auto values = elements(array);
    return !values.empty() && values[0] == 171 ? S_OK : E_FAIL;
}

HRESULT CQVTDCBoardCtrlr::TestZHKCore() {
    // Both start at 0, below the lower limit, so a read that stores nothing fails the test.
    float vddc = 0, vddcHo = 0;
    m_pCounting->ReadAnalog(5, &vddc);
    m_pCounting->ReadAnalog(6, &vddcHo);
    const float low = 2.4f, high = 3.6f;
    if (vddc >= low && vddc <= high && vddcHo >= low && vddcHo <= high) return S_OK;
    ReportTestLine("", format("VDDC is %f VDDC_HO is %f Limits- Min: %f, Max: %f", vddc, vddcHo, low, high));
    return E_FAIL;
}

HRESULT CQVTDCBoardCtrlr::TestZHKTemperature() {
    float v = 0;
    m_pCounting->ReadAnalog(7, &v);
    // Linear conversion: 0.48 gives 0 and 0.87 gives 25. The limits 10 and 50 correspond to
    // readings of about 0.636 and 1.26, and a reading left at 0 gives about -30.8, which fails.
    const float t = float((double(v) - 0.48) * 25 / 0.39);
    if (t >= 10 && t <= 50) return S_OK;
    ReportTestLine("", format("Temperature read is %f Limits-  Min: 10, Max: 50", t));
    return E_FAIL;
}

HRESULT CQVTDCBoardCtrlr::TestZHKRegister() {
    int32_t value = 0;
    m_pCounting->WriteRegister(1, 123);
    m_pCounting->ReadRegister(1, &value);
    // Just the low 24 bits are compared; whatever the top byte reads back is ignored.
    if ((value & 0xFFFFFF) == 123) return S_OK;
    ReportTestLine("", "Failed while trying to verify TDC register No. 1");
    return E_FAIL;
}

// Puts all four DACs on one level, then checks the four ADCs in turn. DAC channels count from 1,
// ADC channels from 0. With level 2.0 and tolerance 0.2 a reading from 1.8 to 2.2 passes.
bool CQVTDCBoardCtrlr::TestADCDACLevel(float level, float tolerance) {
    const float low = level - tolerance, high = level + tolerance;
    for (int32_t channel = 1; channel <= 4; ++channel) m_pCounting->SetDac(channel, level);
    bool passed = true;
    for (int32_t a = 0; a < 4; ++a) {
        float discard = 0;
        // All four inputs are read once and dropped, then a second passes before the reading that
        // counts, so one level takes at least four seconds.
        for (int32_t c = 0; c < 4; ++c) m_pCounting->ReadAnalog(c, &discard);
        Pause(1000);
        float reading = 0;
        m_pCounting->ReadAnalog(a, &reading);
        if (reading >= low && reading <= high) continue;
        passed = false;
        ReportTestLine("", format("ADC No. %d reads: %f Limits-  Min: %f, Max: %f", a, reading, low, high));
    }
    return passed;
}

HRESULT CQVTDCBoardCtrlr::TestZHKADCDAC() {
    bool passed = true;
    // The call stands left of && so that the remaining levels are still measured and reported
    // after one has failed.
    for (float level : {-2.0f, 0.0f, 2.0f}) passed = TestADCDACLevel(level, 0.2f) && passed;
    return passed ? S_OK : E_FAIL;
}

HRESULT CQVTDCBoardCtrlr::TestZHKInternalSpike() {
    ICountingDevice& d = *m_pCounting;
    Variant array = histogram(4096);
    d.WriteRegister(3, int32_t(0xF8000000u));
    d.SetMode(1);
    int32_t ignored = 0;
    d.StartAcquisition(1, &ignored);
    d.AfterStart();
    int32_t peak = 0, channel = 0;
    // Polls up to 20 times, about two seconds of pauses, until the peak reaches 500. If it never
    // does, the last array read still decides, by its peak channel.
    for (int attempt = 0; attempt < 20; ++attempt) {
        d.ReadArray(&array);
        const auto values = elements(array);
        FindPeak(values.data(), int32_t(values.size()), &peak, &channel);
        Pause(100);
        if (peak >= 500) break;
    }
    // Both limits are exclusive: 1801 to 1999 pass. An empty array gives channel 0 and so fails.
    const HRESULT result = channel > 1800 && channel < 2000 ? S_OK : E_FAIL;
    ReportTestLine("", format("Int. Spike Test, peak at: %d Limits- Min: %d, Max: %d", channel, 1800, 2000));
    // Register 3 and the mode are set again here on a pass and on a failure alike.
    d.WriteRegister(3, int32_t(0xF0000000u));
    d.SetMode(2);
    return result;
}

HRESULT CQVTDCBoardCtrlr::TestZHKRatemeter() {
    ICountingDevice& d = *m_pCounting;
    auto call = [&](int32_t position, std::initializer_list<int32_t> args) {
        d.Call(position, args.begin(), int32_t(args.size()));
    };
    call(48, {1});
    call(34, {0});
    call(34, {0});
    call(35, {1, 0});
    for (int32_t channel = 1; channel <= 3; ++channel) d.SetDac(channel, 1.0f);
    call(50, {1});
    for (int32_t input = 1; input <= 4; ++input) d.ConfigureInput(input, 1);
    Pause(1000);
    HRESULT result = S_OK;
    for (int32_t r : {0, 2}) {
        // Starts below the lower limit, so a read that stores nothing fails. From 900000 to
        // 1100000 inclusive passes, and the line is reported either way.
        int32_t count = 0;
        d.ReadRatemeter(r, &count);
        if (count < 900000 || count > 1100000) result = E_FAIL;
        ReportTestLine("", format("Ratemeter No. %d reads %d MHz. Limits- Min: %fMHz, Max: %f MHz //////Note- a positive "
                                  "100ns wide pulse should be supplied to start and stop inputs when running this test",
                                  r, count / 1000000, 0.9, 1.1));
    }
    return result;
}

HRESULT CQVTDCBoardCtrlr::TestOrbisqueLED() {
    ICountingDevice& d = *m_pCounting;
    Variant array = histogram(4096);
    const int32_t zero[1] = {0};
    d.Call(66, zero, 1);
    const int32_t start[6] = {1, 0, 300000000, 1, 0, 11};
    d.Call(61, start, 6);
    // The array is not examined; the operator's answer alone decides.
    d.ReadArray(&array);
    const bool visible = AskOperator("Is the Orbisque output visible");
    d.AfterStart();
    const int32_t stop[6] = {0, 0, 0, 0, 0, 0};
    // The same position as the start call, now with zeros in all six arguments, sent whatever the
    // operator answered.
    d.Call(61, stop, 6);
    return visible ? S_OK : E_FAIL;
}
