// Replies of an instrument on the text command stream: each line of the
// input is what the port gives to the next read or confirmation. Any reply
// is parsed without fault into no more numbers than it has fields, and past
// the last number the stream answers -1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/PortLink/portlink_interface.h"
#include "hardware/QVHardware/qvstream.h"
#include "hardware/QVHardware/tests/support/no_late_binding.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace {

namespace com = kestrola::com;
using com::VARIANT;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

// Gives the replies one by one; sends go nowhere.
class ReplyPort final
    : public com::Object<qvhardware_testing::NoLateBinding<kestrola::hw::IICommunications>> {
public:
    explicit ReplyPort(std::vector<std::string> replies) : replies_(std::move(replies)) {}

    HRESULT ReadData(VARIANT, VARIANT* result) override { return Next(result); }
    HRESULT GetConfirm(VARIANT* result) override { return Next(result); }
    HRESULT Create(VARIANT) override { return S_OK; }
    HRESULT OpenComm() override { return S_OK; }
    HRESULT CloseComm() override { return S_OK; }
    HRESULT FlushInputBuffer() override { return S_OK; }
    HRESULT get_TimeOut(VARIANT* value) override {
        const com::Variant v(int32_t{1000});
        return com::VariantCopy(value, &v);
    }
    HRESULT put_TimeOut(VARIANT) override { return S_OK; }
    HRESULT get_Mode(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Mode(VARIANT) override { return E_NOTIMPL; }
    HRESULT SendData(VARIANT) override { return S_OK; }
    HRESULT SendDataNullTerm(VARIANT) override { return S_OK; }
    HRESULT SendDataCR(VARIANT) override { return S_OK; }
    HRESULT CreateSerial(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT ReadDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) override {
        return E_NOTIMPL;
    }
    HRESULT WriteDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetStatus(VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetLogLevel(uint32_t) override { return S_OK; }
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
    // Nothing left reads as a time-out, as the real port reports it.
    HRESULT Next(VARIANT* result) {
        if (next_ >= replies_.size()) return E_ABORT;
        const std::u16string wide = kestrola::os::cp1252ToUtf16(replies_[next_++]);
        const com::Variant v{std::u16string_view(wide)};
        return com::VariantCopy(result, &v);
    }
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    return lines;
}

void CheckValues(const qvstream& stream) {
    const std::string& reply = stream.GetReply();
    Require(stream.GetValueCount() <= reply.size() + 1, "no more numbers than fields");
    Require(stream.GetValue(static_cast<int32_t>(stream.GetValueCount())) == -1.0,
            "past the last number the stream answers -1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    com::ComPtr<ReplyPort> port = com::makeObject<ReplyPort>(Lines(data, size));
    qvstream stream;
    stream.SetCommInterface(port.get());
    try {
        stream << "Z" << 3 << 5 << qvsendCR;
    } catch (...) {
        Require(false, "a send to the port does not fail");
    }
    // A read, a confirmation (an error number read after 'e'), and text reads
    // until the replies run out.
    if (SUCCEEDED(stream.Read())) CheckValues(stream);
    // The numbers stay those of the last read; the reply is the confirmation.
    stream.Confirm();
    for (int i = 0; i < 64 && SUCCEEDED(stream.Read()); ++i) CheckValues(stream);
    return 0;
}
