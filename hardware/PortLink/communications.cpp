#include "hardware/PortLink/communications.h"

#include <cstring>
#include <string>
#include <vector>

#include "hardware/PortLink/crt_text.h"
#include "hardware/PortLink/device_string.h"
#include "hardware/PortLink/serial_port.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

namespace kestrola::hw {

namespace {

using com::BStr;
using com::Variant;

constexpr char16_t kNotCreated[] = u"Device Not Created";
// The most bytes one ReadData takes: far beyond any instrument's reply. The
// buffer is made before anything arrives, so a larger count from a client
// would take gigabytes for nothing.
constexpr uint32_t kMostReadBytes = 1u << 24;

std::string narrowOf(BSTR text) {
    return os::utf16ToCp1252(com::bstrView(text));
}

BSTR wideOf(std::string_view text) {
    return com::allocBstr(os::cp1252ToUtf16(text));
}

bool isText(const VARIANT& v) {
    return v.vt == VT_BSTR;
}

}  // namespace

CICommunications::CICommunications() : events_(identity(), DIID__IICommunicationsEvents) {
    points_.add(&events_);
}

CICommunications::~CICommunications() {
    events_.unadviseAll();
    // The last release reports nothing: the releasing caller may still be
    // about to read the error record of an earlier call.
    if (transport_ && open_) {
        try {
            transport_->Close();
        } catch (const CqvErr&) {
        }
    }
    transport_.reset();
}

HRESULT CICommunications::report(const char16_t* text, HRESULT hr, const char16_t* helpFile,
                                 uint32_t helpContext) {
    return com::reportError(kPortLinkProgId, text, IICommunications::iid, hr, helpFile,
                            helpContext);
}

HRESULT CICommunications::reportTransport(const CqvErr& e) {
    const std::u16string text = os::cp1252ToUtf16(e.what());
    return report(text.c_str(), e.hr());
}

HRESULT CICommunications::requestResult(HRESULT hr) {
    if (SUCCEEDED(hr)) return S_OK;
    return report(u"Device Request Failed", hr);
}

HRESULT CICommunications::notCreated() {
    return report(kNotCreated, E_FAIL);
}

template <class Body>
HRESULT CICommunications::onTransport(Body body) {
    if (!transport_) return notCreated();
    try {
        return body(*transport_);
    } catch (const CqvErr& e) {
        return reportTransport(e);
    }
}

HRESULT CICommunications::Create(VARIANT Device) {
    std::lock_guard lock(mutex_);
    // Every Create gives up the present transport (closing it) before it
    // looks at the new request: a refused request leaves no port behind.
    transport_.reset();
    open_ = false;
    if (!isText(Device)) return E_INVALIDARG;
    const std::optional<DeviceRequest> request = parseDeviceString(com::bstrView(Device.bstrVal));
    if (!request) return report(u"First Char Has to be S-G-I-U", E_INVALIDARG, u"First.chm", 1);
    transport_ = makeTransport(*request);
    return openLocked();
}

HRESULT CICommunications::CreateSerial(VARIANT Port, VARIANT Baud, VARIANT DataBits, VARIANT Parity,
                                       VARIANT StopBits) {
    std::lock_guard lock(mutex_);
    if (transport_) return report(u"Device Already Created", E_FAIL);
    SerialSettings s;
    variantToLong(Port, &s.port);
    variantToLong(Baud, &s.baud);
    variantToLong(DataBits, &s.dataBits);
    variantToLong(Parity, &s.parity);
    variantToLong(StopBits, &s.stopBits);
    // Flow mode 0 keeps the handshake the port already has.
    transport_ = std::make_unique<CSerialPort>(s.port, s.baud, s.dataBits, s.parity, s.stopBits, 0);
    return openLocked();
}

HRESULT CICommunications::OpenComm() {
    std::lock_guard lock(mutex_);
    return openLocked();
}

HRESULT CICommunications::openLocked() {
    if (transport_ && open_) return S_OK;
    return onTransport([&](CCommDev& t) {
        t.Open();
        open_ = true;
        return S_OK;
    });
}

HRESULT CICommunications::CloseComm() {
    std::lock_guard lock(mutex_);
    if (transport_ && !open_) return S_OK;
    return onTransport([&](CCommDev& t) {
        t.Close();
        open_ = false;
        return S_OK;
    });
}

HRESULT CICommunications::FlushInputBuffer() {
    std::lock_guard lock(mutex_);
    return onTransport([](CCommDev& t) {
        t.Flush();
        return S_OK;
    });
}

HRESULT CICommunications::get_TimeOut(VARIANT* value) {
    if (!value) return E_POINTER;
    std::lock_guard lock(mutex_);
    com::VariantClear(value);
    value->vt = VT_UI4;
    value->ulVal = timeout_;
    return S_OK;
}

HRESULT CICommunications::put_TimeOut(VARIANT value) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        Variant ms;
        if (FAILED(com::VariantChangeType(&ms, &value, 0, VT_UI4))) return E_FAIL;
        if (FAILED(t.SetTimeout(ms.ulVal))) return E_FAIL;
        timeout_ = ms.ulVal;
        return S_OK;
    });
}

HRESULT CICommunications::get_Mode(VARIANT* value) {
    if (!value) return E_POINTER;
    std::lock_guard lock(mutex_);
    com::VariantClear(value);
    value->vt = VT_UI4;
    value->ulVal = mode_;
    return S_OK;
}

HRESULT CICommunications::put_Mode(VARIANT value) {
    std::lock_guard lock(mutex_);
    // A value that is no number leaves the mode as it was.
    Variant mode;
    if (SUCCEEDED(com::VariantChangeType(&mode, &value, 0, VT_UI4))) mode_ = mode.ulVal;
    return S_OK;
}

HRESULT CICommunications::ReadData(VARIANT NumberOfBytes, VARIANT* result) {
    if (!result) return E_POINTER;
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        auto readLine = [&] {
            std::string line;
            t.ReadLine(line);
            com::VariantClear(result);
            result->vt = VT_BSTR;
            result->bstrVal = wideOf(line);
            return S_OK;
        };
        if (NumberOfBytes.vt == VT_ERROR) return readLine();
        com::VariantClear(result);
        Variant count;
        if (FAILED(com::VariantChangeType(&count, &NumberOfBytes, 0, VT_UI4))) return E_INVALIDARG;
        if (count.ulVal == 0) return readLine();
        if (count.ulVal > kMostReadBytes) {
            const std::string text = "ReadData: " + std::to_string(count.ulVal) +
                                     " bytes asked for; a read takes at most " +
                                     std::to_string(kMostReadBytes);
            const std::u16string wide(text.begin(), text.end());
            return report(wide.c_str(), E_INVALIDARG);
        }

        std::vector<uint8_t> buffer(size_t(count.ulVal) + 1, 0);
        uint32_t received = 0;
        if (FAILED(t.Read(buffer.data(), count.ulVal, &received))) return E_INVALIDARG;
        if (received == 0) return E_ABORT;
        if (mode_ == 0) {
            result->vt = VT_BSTR;
            result->bstrVal = wideOf(reinterpret_cast<const char*>(buffer.data()));
            return S_OK;
        }
        com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_UI1, 0, received);
        if (!array) return E_OUTOFMEMORY;
        std::memcpy(array->pvData, buffer.data(), received);
        result->vt = VT_ARRAY | VT_UI1;
        result->parray = array;
        return S_OK;
    });
}

HRESULT CICommunications::SendData(VARIANT Data) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        uint32_t written = 0;
        if (Data.vt == VT_BSTR) {
            if (!Data.bstrVal) return E_INVALIDARG;
            t.WriteString(narrowOf(Data.bstrVal).c_str(), &written);
            return S_OK;
        }
        if (Data.vt == (VT_ARRAY | VT_UI1) && Data.parray) {
            const uint64_t count = com::safeArrayElementCount(Data.parray);
            std::vector<uint8_t> bytes(static_cast<size_t>(count));
            if (count) std::memcpy(bytes.data(), Data.parray->pvData, bytes.size());
            t.WriteBytes(bytes.data(), static_cast<uint32_t>(count), &written);
            return S_OK;
        }
        return E_INVALIDARG;
    });
}

HRESULT CICommunications::SendDataNullTerm(VARIANT Data) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        if (Data.vt != VT_BSTR || !Data.bstrVal) return E_INVALIDARG;
        uint32_t written = 0;
        t.WriteStringNul(narrowOf(Data.bstrVal).c_str(), &written);
        return S_OK;
    });
}

HRESULT CICommunications::SendDataCR(VARIANT Data) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        if (Data.vt != VT_BSTR || !Data.bstrVal) return E_INVALIDARG;
        uint32_t written = 0;
        t.WriteString((narrowOf(Data.bstrVal) + '\r').c_str(), &written);
        return S_OK;
    });
}

HRESULT CICommunications::GetConfirm(VARIANT* result) {
    if (!result) return E_POINTER;
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        std::string text;
        t.ReadChar(text);
        com::VariantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = wideOf(text);
        return S_OK;
    });
}

HRESULT CICommunications::ReadDevice(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                     uint8_t* DestBuffer, uint32_t BuffSize) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        return requestResult(t.ReadDevice(OpCode, OpStruct, OpStructSize, DestBuffer, BuffSize));
    });
}

HRESULT CICommunications::WriteDevice(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                      uint8_t* SourceBuffer, uint32_t BuffSize) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        return requestResult(t.WriteDevice(OpCode, OpStruct, OpStructSize, SourceBuffer, BuffSize));
    });
}

HRESULT CICommunications::ReadDeviceWithResult(uint32_t OpCode, uint8_t* OpStruct,
                                               uint32_t OpStructSize, uint8_t* DestBuffer,
                                               uint32_t BuffSize, uint32_t* BytesRead,
                                               HRESULT* hRes) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        const HRESULT hr =
            t.ReadDeviceWithResult(OpCode, OpStruct, OpStructSize, DestBuffer, BuffSize, BytesRead);
        if (hRes) *hRes = hr;
        return S_OK;
    });
}

HRESULT CICommunications::ReadDeviceWithUsbStatus(uint32_t OpCode, uint8_t* OpStruct,
                                                  uint32_t OpStructSize, uint8_t* DestBuffer,
                                                  uint32_t BuffSize, uint32_t* UsbStatus) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        // The request's outcome goes out through the USB status, which the
        // callers read.
        t.ReadDeviceWithUsbStatus(OpCode, OpStruct, OpStructSize, DestBuffer, BuffSize, UsbStatus);
        return S_OK;
    });
}

HRESULT CICommunications::WriteDeviceWithUsbStatus(uint32_t OpCode, uint8_t* OpStruct,
                                                   uint32_t OpStructSize, uint8_t* SourceBuffer,
                                                   uint32_t BuffSize, uint32_t* UsbStatus) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        t.WriteDeviceWithUsbStatus(OpCode, OpStruct, OpStructSize, SourceBuffer, BuffSize,
                                   UsbStatus);
        return S_OK;
    });
}

HRESULT CICommunications::GetStatus(VARIANT* status) {
    if (!status) return E_POINTER;
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        t.GetStatus(status);
        return S_OK;
    });
}

HRESULT CICommunications::SetLogLevel(uint32_t loglevel) {
    std::lock_guard lock(mutex_);
    logLevel_ = loglevel;
    logger_.SetLogLevel(static_cast<int32_t>(loglevel));
    return S_OK;
}

HRESULT CICommunications::ReadBinary(uint8_t* pData, uint32_t size) {
    std::lock_guard lock(mutex_);
    return onTransport([&](CCommDev& t) {
        uint32_t received = 0;
        const HRESULT hr = t.Read(pData, size, &received);
        // The caller learns no count: a read that gave up short is no success,
        // or the rest of its buffer would pass for data.
        if (SUCCEEDED(hr) && received < size) return E_ABORT;
        return hr;
    });
}

HRESULT CICommunications::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    return points_.enumerate(points);
}

HRESULT CICommunications::FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) {
    return points_.find(iid, point);
}

HRESULT CICommunications::InterfaceSupportsErrorInfo(com::REFIID iid) {
    return iid == IICommunications::iid ? S_OK : S_FALSE;
}

const com::ClassRegistration& portLinkRegistration() {
    static const com::ClassRegistration registration{
        CLSID_ICommunications,    kPortLinkProgId, kPortLinkIndependentProgId,
        u"ICommunications Class", u"Both",         LIBID_PORTLINKLib};
    return registration;
}

HRESULT registerPortLinkClass() {
    return com::ClassRegistry::instance().registerClass(portLinkRegistration(),
                                                        &com::createObjectAs<CICommunications>);
}

}  // namespace kestrola::hw
