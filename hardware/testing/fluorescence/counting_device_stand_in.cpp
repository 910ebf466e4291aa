// The counting-device stand-in: an ICountingDevice with a healthy board
// behind it (wrap data counting up, a serial loop-back, registers, DACs
// read back by the ADCs, a spike histogram), settable by the test.

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "hardware/QVHardware/fluorescence/counting_device.h"
#include "hardware/testing/fluorescence/counting_device_control.h"
#include "platform/com/safe_array.h"

namespace {

struct Settings {
    std::mutex lock;
    int32_t spikeChannel = 1900, spikeHeight = 1000;
    bool present = true;
    std::map<int32_t, float> analog;
    std::map<int32_t, int32_t> ratemeters;
    std::atomic<int32_t> calls{0};
};

Settings& settings() {
    static Settings s;
    return s;
}

void fill(kestrola::com::VARIANT* array, const std::function<int32_t(int32_t)>& value) {
    if (!array || !(array->vt & VT_ARRAY) || !array->parray) return;
    const auto n = int32_t(kestrola::com::safeArrayElementCount(array->parray));
    void* data = nullptr;
    if (FAILED(kestrola::com::SafeArrayAccessData(array->parray, &data))) return;
    auto* values = static_cast<int32_t*>(data);
    for (int32_t i = 0; i < n; ++i) values[i] = value(i);
    kestrola::com::SafeArrayUnaccessData(array->parray);
}

class StandInDevice final : public ICountingDevice {
public:
    HRESULT IsPresent(VARIANT_BOOL* present) override {
        note();
        std::lock_guard hold(settings().lock);
        *present = settings().present ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT SetMode(int32_t mode) override {
        note();
        mode_ = mode;
        return S_OK;
    }
    HRESULT ReadArray(kestrola::com::VARIANT* array) override {
        note();
        if (mode_ == 3) {
            fill(array, [](int32_t i) { return i; });
        } else {
            std::lock_guard hold(settings().lock);
            const int32_t channel = settings().spikeChannel, height = settings().spikeHeight;
            fill(array, [&](int32_t i) {
                const int32_t d = i - channel;
                return height > 0 && d >= -3 && d <= 3 ? height - 10 * d * d : 0;
            });
        }
        return S_OK;
    }
    HRESULT ReadRegister(int32_t reg, int32_t* value) override {
        note();
        *value = registers_[reg] | int32_t(0x5A000000);
        return S_OK;
    }
    HRESULT WriteRegister(int32_t reg, int32_t value) override {
        note();
        registers_[reg] = value;
        return S_OK;
    }
    HRESULT SetDac(int32_t channel, float volts) override {
        note();
        dacs_[channel] = volts;
        return S_OK;
    }
    HRESULT StartAcquisition(int32_t, int32_t* ignored) override {
        note();
        if (ignored) *ignored = 0;
        return S_OK;
    }
    HRESULT AfterStart() override { return note(), S_OK; }
    HRESULT ConfigureInput(int32_t, int32_t) override { return note(), S_OK; }
    HRESULT FinishInitialisation() override { return note(), S_OK; }
    HRESULT ReadRatemeter(int32_t index, int32_t* count) override {
        note();
        std::lock_guard hold(settings().lock);
        *count = settings().ratemeters.count(index) ? settings().ratemeters[index] : 1000000;
        return S_OK;
    }
    HRESULT ReadAnalog(int32_t channel, float* volts) override {
        note();
        std::lock_guard hold(settings().lock);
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
    HRESULT SendSerial(int32_t byte, int32_t, kestrola::com::VARIANT*) override {
        note();
        loop_ = byte;
        return S_OK;
    }
    HRESULT ReceiveSerial(int32_t, kestrola::com::VARIANT* array) override {
        note();
        const int32_t byte = loop_;
        loop_ = -1;
        fill(array, [&](int32_t i) { return i == 0 ? byte : 0; });
        return S_OK;
    }
    HRESULT Call(int32_t, const int32_t*, int32_t) override { return note(), S_OK; }

private:
    void note() { ++settings().calls; }
    int32_t mode_ = 0, loop_ = -1;
    std::map<int32_t, int32_t> registers_;
    std::map<int32_t, float> dacs_;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) ICountingDevice* QVCreateCountingDevice() { return new StandInDevice; }

__attribute__((visibility("default"))) void CountingStandInReset() {
    Settings& s = settings();
    std::lock_guard hold(s.lock);
    s.spikeChannel = 1900;
    s.spikeHeight = 1000;
    s.present = true;
    s.analog.clear();
    s.ratemeters.clear();
    s.calls = 0;
}
__attribute__((visibility("default"))) int32_t CountingStandInCalls() { return settings().calls.load(); }
__attribute__((visibility("default"))) void CountingStandInSetSpike(int32_t channel, int32_t height) {
    std::lock_guard hold(settings().lock);
    settings().spikeChannel = channel;
    settings().spikeHeight = height;
}
__attribute__((visibility("default"))) void CountingStandInSetPresent(int32_t present) {
    std::lock_guard hold(settings().lock);
    settings().present = present != 0;
}
__attribute__((visibility("default"))) void CountingStandInSetAnalog(int32_t channel, float volts) {
    std::lock_guard hold(settings().lock);
    settings().analog[channel] = volts;
}
__attribute__((visibility("default"))) void CountingStandInSetRatemeter(int32_t index, int32_t count) {
    std::lock_guard hold(settings().lock);
    settings().ratemeters[index] = count;
}
}
