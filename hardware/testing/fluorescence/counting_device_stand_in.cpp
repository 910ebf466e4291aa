// The counting-device stand-in: an ICountingDevice with a healthy board
// behind it (wrap data counting up, a serial loop-back, registers, DACs
// read back by the ADCs, a spike histogram), settable by the test. Every
// operation is logged by its position in the device's interface with the
// arguments it got, and checked against the device's own list of positions
// and their arguments (below, from the device's description, not from the
// driver): a call that does not fit is logged as a fault and refused.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVHardware/fluorescence/counting_device.h"
#include "hardware/testing/fluorescence/counting_device_control.h"
#include "platform/com/safe_array.h"

namespace {

// What the test sets and what the devices record, in one place. `lock` guards everything except
// `calls`, which is atomic and can be counted and read without it. The initial values describe the
// healthy device and are repeated in CountingStandInReset, so a new field or another default has
// to be entered in both.
struct Settings {
    std::mutex lock;
    int32_t spikeChannel = 1900, spikeHeight = 1000;
    int32_t wrapLength = -1;  // -1: the caller's array is filled
    VARTYPE wrapType = VT_I4;  // the element type of an array of its own
    bool present = true;
    int32_t failing = 0;  // a position without an operation of its own that answers E_FAIL
    int32_t serialAnswer = -1;  // -1: the byte sent comes back
    int32_t registerBits = -1;  // the bits a register keeps
    std::map<int32_t, float> analog;
    std::map<int32_t, int32_t> ratemeters;
    std::atomic<int32_t> calls{0};
    std::vector<std::string> log;  // "<position> <arguments>", faults as "fault: ..."
    int32_t faults = 0;
};

// One instance serves all devices and all exported functions. It is returned unlocked: callers
// take `lock` themselves, and since the mutex is not recursive, they must not hold it when calling
// note() or fault().
Settings& settings() {
    static Settings s;
    return s;
}

// The positions a caller may use, with the arguments each takes: a fixed
// value, or any value (kAny) where the device takes a choice.
constexpr int64_t kAny = INT64_MIN;
// One row of the device's list. A call fits if it equals any one of the forms, in number of
// arguments and in each value.
struct Position {
    int32_t position;
    std::vector<std::vector<int64_t>> forms;  // the argument lists it accepts
};
const std::vector<Position>& positions() {
    // An inner {} is a form with no arguments, so {{}} accepts a bare call, which differs from
    // having no form at all. Position 61 accepts two whole argument lists, its settings or six
    // zeros, and no mixture of them. Position 17 takes inputs 1 to 4, each followed by 1. A
    // position absent from this table is refused whatever its arguments.
    static const std::vector<Position> table = {
        {7, {{}}},
        {8, {{1}, {2}, {3}}},
        {9, {{}}},
        {11, {{kAny}}},
        {12, {{kAny, kAny}}},
        {14, {{1}, {2}, {3}, {4}}},  // and the volts, a float
        {15, {{1}}},
        {16, {{}}},
        {17, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {18, {{}}},
        {19, {{kAny}}},
        {21, {{0}}}, {22, {{0}}},
        {25, {{0}}}, {26, {{0}}}, {28, {{0}}}, {29, {{0}}}, {32, {{0}}},
        {27, {{1, 0, 1}}},
        {30, {{1}}}, {31, {{1}}}, {33, {{1}}},
        {34, {{0}}},
        {35, {{1, 0}}},
        {40, {{}}}, {41, {{}}},
        {42, {{}}}, {51, {{}}},
        {48, {{1}}}, {50, {{1}}},
        {52, {{0}, {1}, {2}, {3}, {5}, {6}, {7}}},
        {55, {{kAny, 0}}},
        {56, {{1}}},
        {61, {{1, 0, 300000000, 1, 0, 11}, {0, 0, 0, 0, 0, 0}}},
        {66, {{0}}},
    };
    return table;
}

// Logs the call and answers whether it fits the device's list.
bool note(int32_t position, std::vector<int64_t> arguments, bool float1 = false, double volts = 0) {
    // The log text is built before the check, so a refused call shows the arguments it came with.
    // SetDac(2, 1.5f) gives "14 2 1.50"; the volts are only logged and never compared.
    std::string entry = std::to_string(position);
    for (size_t i = 0; i < arguments.size(); ++i) entry += " " + std::to_string(arguments[i]);
    if (float1) {
        char text[32];
        std::snprintf(text, sizeof text, " %.2f", volts);
        entry += text;
    }
    bool fits = false;
    for (const Position& p : positions()) {
        if (p.position != position) continue;
        for (const auto& form : p.forms) {
            // Comparing the lengths first keeps the loop below inside both lists. For position 12,
            // any two arguments fit, but one or three do not.
            if (form.size() != arguments.size()) continue;
            bool same = true;
            for (size_t i = 0; i < form.size(); ++i) same = same && (form[i] == kAny || form[i] == arguments[i]);
            fits = fits || same;
        }
    }
    Settings& s = settings();
    // Counts refused calls as well as fitting ones.
    ++s.calls;
    std::lock_guard hold(s.lock);
    s.log.push_back(fits ? entry : "fault: " + entry);
    if (!fits) ++s.faults;
    return fits;
}

// The array a VARIANT must hold for positions 9 and 56: VT_ARRAY|VT_I4.
bool holdsLongs(const kestrola::com::VARIANT* array) {
    // The type has to match exactly, so an array of doubles or a by-reference VARIANT is turned
    // down, as is a VARIANT without an array behind it.
    return array && array->vt == (VT_ARRAY | VT_I4) && array->parray;
}

// Fills the array by its own element type: 32-bit integers, or doubles.
void fill(kestrola::com::VARIANT* array, const std::function<int32_t(int32_t)>& value) {
    // Having no array is a normal case here, not an error: ReadArray relies on this return when
    // the test asked for no array at all.
    if (!array || !(array->vt & VT_ARRAY) || !array->parray) return;
    const auto n = int32_t(kestrola::com::safeArrayElementCount(array->parray));
    void* data = nullptr;
    if (FAILED(kestrola::com::SafeArrayAccessData(array->parray, &data))) return;
    // `value` is called with the element index from 0, and its integer result is widened for
    // doubles. Arrays of other element types are left as they are.
    if ((array->vt & VT_TYPEMASK) == VT_R8) {
        for (int32_t i = 0; i < n; ++i) static_cast<double*>(data)[i] = value(i);
    } else if ((array->vt & VT_TYPEMASK) == VT_I4) {
        for (int32_t i = 0; i < n; ++i) static_cast<int32_t*>(data)[i] = value(i);
    }
    // Pairs with the access call above, which locks the array; a return added between the two
    // would leave it locked.
    kestrola::com::SafeArrayUnaccessData(array->parray);
}

// Each operation first passes its position and arguments to note(), which logs them and decides
// whether the call goes on; only then does it touch state or take the settings lock. A refused
// call changes nothing in the device. Mode, registers, DACs and the serial byte belong to each
// device, while everything the test controls is shared through settings().
class StandInDevice final : public ICountingDevice {
public:
    HRESULT IsPresent(VARIANT_BOOL* present) override {
        // note() stands first in the condition so that a call with a null pointer is logged too.
        if (!note(7, {}) || !present) return E_INVALIDARG;
        std::lock_guard hold(settings().lock);
        *present = settings().present ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT SetMode(int32_t mode) override {
        if (!note(8, {mode})) return E_INVALIDARG;
        // Kept for ReadArray, where mode 3 selects the wrap data and the other modes the spike
        // histogram.
        mode_ = mode;
        return S_OK;
    }
    HRESULT ReadArray(kestrola::com::VARIANT* array) override {
        if (!note(9, {})) return E_INVALIDARG;
        // The call has already been logged as fitting, so a wrong array adds a second line,
        // "fault: 9: ...", and one fault. The comma expression logs first and then returns
        // E_INVALIDARG.
        if (!holdsLongs(array)) return fault("9: no VT_ARRAY|VT_I4"), E_INVALIDARG;
        if (mode_ == 3) {
            int32_t length = -1;
            VARTYPE type = VT_I4;
            {
                std::lock_guard hold(settings().lock);
                // Copied out under the lock, so the array work below runs without holding it.
                length = settings().wrapLength;
                type = settings().wrapType;
            }
            if (length >= 0) {
                // An array of its own in place of the caller's, or none.
                kestrola::com::VariantClear(array);
                if (length > 0) {
                    // The array is created before the type is set, so the VARIANT never claims an
                    // array it does not yet have. With length 5 and VT_R8 the caller gets 0.0 to
                    // 4.0.
                    array->parray = kestrola::com::SafeArrayCreateVector(type, 0, uint32_t(length));
                    array->vt = VARTYPE(VT_ARRAY | type);
                }
            }
            fill(array, [](int32_t i) { return i; });
        } else {
            std::lock_guard hold(settings().lock);
            const int32_t channel = settings().spikeChannel, height = settings().spikeHeight;
            fill(array, [&](int32_t i) {
                // A parabola seven channels wide. With the defaults, channel 1900 holds 1000, its
                // neighbours 1899 and 1901 hold 990, channels 1897 and 1903 hold 910, and
                // everything beyond is 0.
                const int32_t d = i - channel;
                return height > 0 && d >= -3 && d <= 3 ? height - 10 * d * d : 0;
            });
        }
        return S_OK;
    }
    HRESULT ReadRegister(int32_t reg, int32_t* value) override {
        if (!note(11, {reg}) || !value) return E_INVALIDARG;
        int32_t bits = -1;
        {
            std::lock_guard hold(settings().lock);
            bits = settings().registerBits;
        }
        *value = (registers_[reg] & bits) | int32_t(0x5A000000);
        return S_OK;
    }
    HRESULT WriteRegister(int32_t reg, int32_t value) override {
        // Passing through uint32_t logs the bit pattern as a positive number: -1 appears as
        // 4294967295.
        if (!note(12, {reg, int64_t(uint32_t(value))})) return E_INVALIDARG;
        // Stored in full; the mask set by the test is applied at reading, so changing it also
        // affects values written earlier.
        registers_[reg] = value;
        return S_OK;
    }
    HRESULT SetDac(int32_t channel, float volts) override {
        if (!note(14, {channel}, true, volts)) return E_INVALIDARG;
        dacs_[channel] = volts;
        return S_OK;
    }
    HRESULT StartAcquisition(int32_t one, int32_t* ignored) override {
        if (!note(15, {one})) return E_INVALIDARG;
        if (ignored) *ignored = 0;
        return S_OK;
    }
    // Has no effect beyond its log line, like ConfigureInput and FinishInitialisation; it answers
    // only whether the arguments fit.
    HRESULT AfterStart() override { return note(16, {}) ? S_OK : E_INVALIDARG; }
    HRESULT ConfigureInput(int32_t input, int32_t one) override {
        return note(17, {input, one}) ? S_OK : E_INVALIDARG;
    }
    HRESULT FinishInitialisation() override { return note(18, {}) ? S_OK : E_INVALIDARG; }
    HRESULT ReadRatemeter(int32_t index, int32_t* count) override {
        if (!note(19, {index}) || !count) return E_INVALIDARG;
        std::lock_guard hold(settings().lock);
        *count = settings().ratemeters.count(index) ? settings().ratemeters[index] : 1000000;
        return S_OK;
    }
    HRESULT ReadAnalog(int32_t channel, float* volts) override {
        if (!note(52, {channel}) || !volts) return E_INVALIDARG;
        std::lock_guard hold(settings().lock);
        // A reading set by the test takes precedence over the DAC loop-back. Without one, channel
        // 1 gives the volts last written to DAC 2, or 0 if none were.
        if (settings().analog.count(channel)) {
            *volts = settings().analog[channel];
        } else if (channel <= 3) {
            *volts = dacs_[channel + 1];  // ADC n reads DAC n + 1
        } else if (channel == 7) {
            *volts = 0.9f;  // about 27 degrees
        } else {
            *volts = 3.3f;
        }
        return S_OK;
    }
    HRESULT SendSerial(int32_t byte, int32_t zero, kestrola::com::VARIANT* array) override {
        if (!note(55, {byte, zero})) return E_INVALIDARG;
        if (!holdsLongs(array)) return fault("55: no VT_ARRAY|VT_I4"), E_INVALIDARG;
        // Holds a single byte, so a second send before a receive replaces the first.
        loop_ = byte;
        return S_OK;
    }
    HRESULT ReceiveSerial(int32_t count, kestrola::com::VARIANT* array) override {
        if (!note(56, {count})) return E_INVALIDARG;
        if (!holdsLongs(array)) return fault("56: no VT_ARRAY|VT_I4"), E_INVALIDARG;
        int32_t byte = loop_;
        // Receiving uses the byte up: another receive without a send finds -1 in the first
        // element.
        loop_ = -1;
        {
            std::lock_guard hold(settings().lock);
            // The substitute applies only when a byte was sent, so it cannot make an answer appear
            // out of nothing.
            if (byte >= 0 && settings().serialAnswer >= 0) byte = settings().serialAnswer;
        }
        fill(array, [&](int32_t i) { return i == 0 ? byte : 0x55; });
        return S_OK;
    }
    // The positions without an operation of their own; one that has its
    // own operation is not reached this way.
    HRESULT Call(int32_t position, const int32_t* arguments, int32_t count) override {
        static const int32_t named[] = {7, 8, 9, 11, 12, 14, 15, 16, 17, 18, 19, 52, 55, 56};
        std::vector<int64_t> values;
        // The loop does not run for a null list, which is then refused below when `count` is above
        // 0.
        for (int32_t i = 0; i < count && arguments; ++i) values.push_back(arguments[i]);
        if (count < 0 || count > 6 || (count > 0 && !arguments)) return fault("bad argument list"), E_INVALIDARG;
        // These positions are also in the table, so note() alone would let them through. The check
        // comes before it, so such a call is logged as a fault without raising `calls`.
        for (int32_t p : named)
            if (p == position) return fault("a position with its own operation, through Call"), E_INVALIDARG;
        if (!note(position, values)) return E_INVALIDARG;
        std::lock_guard hold(settings().lock);
        // Reached only by calls that fit, so a refused call answers E_INVALIDARG even at the
        // failing position. The default 0 matches nothing, as position 0 is not in the table.
        return position == settings().failing ? E_FAIL : S_OK;
    }

private:
    // For refusals that the position table cannot express; adds a line and a fault but leaves
    // `calls` alone.
    static void fault(const char* what) {
        Settings& s = settings();
        std::lock_guard hold(s.lock);
        s.log.push_back(std::string("fault: ") + what);
        ++s.faults;
    }
    int32_t mode_ = 0, loop_ = -1;
    std::map<int32_t, int32_t> registers_;
    std::map<int32_t, float> dacs_;
};

}  // namespace

extern "C" {
// The default visibility keeps the function exported from a library built with hidden symbols, and
// extern "C" keeps its name unmangled for a lookup by name.
__attribute__((visibility("default"))) ICountingDevice* QVCreateCountingDevice() { return new StandInDevice; }

__attribute__((visibility("default"))) void CountingStandInReset() {
    // Restores the shared settings only; a device that already exists keeps its mode, registers,
    // DAC volts and pending serial byte.
    Settings& s = settings();
    std::lock_guard hold(s.lock);
    s.spikeChannel = 1900;
    s.spikeHeight = 1000;
    s.wrapLength = -1;
    s.wrapType = VT_I4;
    s.present = true;
    s.failing = 0;
    s.serialAnswer = -1;
    s.registerBits = -1;
    s.analog.clear();
    s.ratemeters.clear();
    s.calls = 0;
    s.log.clear();
    s.faults = 0;
}
__attribute__((visibility("default"))) void CountingStandInSetFailing(int32_t position) {
    std::lock_guard hold(settings().lock);
    settings().failing = position;
}
__attribute__((visibility("default"))) void CountingStandInSetSerialAnswer(int32_t byte) {
    std::lock_guard hold(settings().lock);
    settings().serialAnswer = byte;
}
__attribute__((visibility("default"))) void CountingStandInSetRegisterBits(int32_t bits) {
    std::lock_guard hold(settings().lock);
    settings().registerBits = bits;
}
__attribute__((visibility("default"))) int32_t CountingStandInCalls() { return settings().calls.load(); }
__attribute__((visibility("default"))) int32_t CountingStandInFaults() {
    std::lock_guard hold(settings().lock);
    return settings().faults;
}
__attribute__((visibility("default"))) int32_t CountingStandInLog(char* text, int32_t size) {
    std::lock_guard hold(settings().lock);
    std::string all;
    for (const std::string& entry : settings().log) all += entry + "\n";
    if (text && size > 0) {
        // With the log "7\n8 3\n" and size 4, three characters and the 0 are written and 6 is
        // returned. A null text or size 0 just asks for the length, which does not count the
        // closing 0.
        const size_t n = std::min(all.size(), size_t(size - 1));
        std::memcpy(text, all.data(), n);
        text[n] = 0;
    }
    return int32_t(all.size());
}
__attribute__((visibility("default"))) void CountingStandInClearLog() {
    std::lock_guard hold(settings().lock);
    // Leaves the call and fault counts standing, so they can exceed what the log now shows.
    settings().log.clear();
}
__attribute__((visibility("default"))) void CountingStandInSetSpike(int32_t channel, int32_t height) {
    std::lock_guard hold(settings().lock);
    settings().spikeChannel = channel;
    settings().spikeHeight = height;
}
__attribute__((visibility("default"))) void CountingStandInSetWrapLength(int32_t length) {
    std::lock_guard hold(settings().lock);
    settings().wrapLength = length;
}
__attribute__((visibility("default"))) void CountingStandInSetWrapType(int32_t vt) {
    std::lock_guard hold(settings().lock);
    settings().wrapType = VARTYPE(vt);
}
__attribute__((visibility("default"))) void CountingStandInSetPresent(int32_t present) {
    std::lock_guard hold(settings().lock);
    settings().present = present != 0;
}
__attribute__((visibility("default"))) void CountingStandInSetAnalog(int32_t channel, float volts) {
    std::lock_guard hold(settings().lock);
    // Stays in force until the next reset; no call removes a single entry.
    settings().analog[channel] = volts;
}
__attribute__((visibility("default"))) void CountingStandInSetRatemeter(int32_t index, int32_t count) {
    std::lock_guard hold(settings().lock);
    settings().ratemeters[index] = count;
}
}
