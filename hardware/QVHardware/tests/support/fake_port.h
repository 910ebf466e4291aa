#pragma once
// A port object that stands in for PortLink's class in connection tests: it
// records every call, answers reads from a queue of replies and, with
// nothing queued, fails after its time-out like a port whose instrument is
// silent. Its waits and those of the connection sequence run on a
// simulated clock, so a search over every baud rate costs no real time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/PortLink/portlink_interface.h"
#include "platform/os/clock.h"
#include "hardware/QVHardware/tests/support/no_late_binding.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace qvhardware_testing {

using kestrola::com::VARIANT;

// Adds up the time it was asked to wait. A simulated instrument on a real
// port answers on its own thread: with a real pause each wait also gives it
// up to that much real time, as the wait after a command does for a real one.
using SimulatedClock = kestrola::os::TestClock;

struct PortLog {
    std::mutex lock;
    std::vector<std::string> calls;  // "Create SERIAL:1,9600,...", "SendData  ", ...
    int reads = 0;
    int spaces = 0;  // probe tries: single spaces sent
    // Answers by call: the bytes a read of `count` returns (nullopt: time out).
    std::function<std::string(const std::string& sent, int32_t count)> reply;
    // The confirmation GetConfirm gives (unset: not implemented, as before).
    std::function<std::string()> confirm;
    std::string lastSent;
    SimulatedClock* clock = nullptr;
    uint32_t timeoutMs = 1000;
    uint32_t logLevel = 0;  // the last SetLogLevel
};

class FakePort final : public kestrola::com::Object<NoLateBinding<kestrola::hw::IICommunications>> {
public:
    explicit FakePort(std::shared_ptr<PortLog> log) : log_(std::move(log)) {}

    HRESULT Create(VARIANT device) override { return note("Create", device); }
    HRESULT OpenComm() override { return note("OpenComm"); }
    HRESULT CloseComm() override { return note("CloseComm"); }
    HRESULT FlushInputBuffer() override { return note("Flush"); }
    HRESULT get_TimeOut(VARIANT* value) override {
        const kestrola::com::Variant v(static_cast<int32_t>(log_->timeoutMs));
        return kestrola::com::VariantCopy(value, &v);
    }
    HRESULT put_TimeOut(VARIANT value) override {
        kestrola::com::Variant v;
        kestrola::com::VariantChangeType(&v, &value, 0, VT_I4);
        log_->timeoutMs = static_cast<uint32_t>(v.lVal);
        return note("TimeOut", value);
    }
    HRESULT ReadData(VARIANT count, VARIANT* result) override {
        int32_t n = 0;
        if (count.vt != VT_ERROR) {
            kestrola::com::Variant v;
            kestrola::com::VariantChangeType(&v, &count, 0, VT_I4);
            n = v.lVal;
        }
        std::string bytes;
        {
            std::lock_guard guard(log_->lock);
            ++log_->reads;
            if (log_->reply) bytes = log_->reply(log_->lastSent, n);
        }
        if (bytes.empty()) {
            // Nothing within the time-out, as the real port reports it.
            if (log_->clock) log_->clock->advance(std::chrono::milliseconds(log_->timeoutMs));
            return E_ABORT;
        }
        const std::u16string wide = kestrola::os::cp1252ToUtf16(bytes);
        const kestrola::com::Variant v{std::u16string_view(wide)};
        return kestrola::com::VariantCopy(result, &v);
    }
    HRESULT get_Mode(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Mode(VARIANT) override { return E_NOTIMPL; }
    HRESULT SendData(VARIANT data) override { return sent("SendData", data); }
    HRESULT SendDataNullTerm(VARIANT data) override { return sent("SendDataNullTerm", data); }
    HRESULT SendDataCR(VARIANT data) override { return sent("SendDataCR", data); }
    HRESULT CreateSerial(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetConfirm(VARIANT* result) override {
        std::function<std::string()> confirm;
        {
            std::lock_guard guard(log_->lock);
            confirm = log_->confirm;
        }
        if (!confirm) return E_NOTIMPL;
        const std::u16string wide = kestrola::os::cp1252ToUtf16(confirm());
        const kestrola::com::Variant v{std::u16string_view(wide)};
        return kestrola::com::VariantCopy(result, &v);
    }
    HRESULT ReadDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) override {
        return E_NOTIMPL;
    }
    HRESULT WriteDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetStatus(VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetLogLevel(uint32_t level) override {
        std::lock_guard guard(log_->lock);
        log_->logLevel = level;
        return S_OK;
    }
    HRESULT ReadBinary(uint8_t*, uint32_t) override { return E_NOTIMPL; }
    HRESULT ReadDeviceWithResult(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*,
                                 HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT ReadDeviceWithUsbStatus(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                    uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT WriteDeviceWithUsbStatus(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                     uint32_t*) override {
        return E_NOTIMPL;
    }

private:
    static std::string textOf(const VARIANT& value) {
        std::u16string wide;
        kestrola::com::Variant copy;
        kestrola::com::VariantCopy(&copy, &value);
        copy.toText(&wide);
        return kestrola::os::utf16ToCp1252(wide);
    }
    HRESULT note(const char* what, const VARIANT& value) {
        std::lock_guard guard(log_->lock);
        log_->calls.push_back(std::string(what) + " " + textOf(value));
        return S_OK;
    }
    HRESULT note(const char* what) {
        std::lock_guard guard(log_->lock);
        log_->calls.push_back(what);
        return S_OK;
    }
    HRESULT sent(const char* what, const VARIANT& value) {
        const std::string bytes = textOf(value);
        std::lock_guard guard(log_->lock);
        log_->calls.push_back(std::string(what) + " " + bytes);
        log_->lastSent = bytes;
        if (bytes == " ") ++log_->spaces;
        return S_OK;
    }

    std::shared_ptr<PortLog> log_;
};

// Registers FakePort in place of PortLink's class; every port created
// shares `log`.
HRESULT RegisterFakePort(std::shared_ptr<PortLog> log);

}  // namespace qvhardware_testing
