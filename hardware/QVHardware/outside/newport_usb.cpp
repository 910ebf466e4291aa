#include "hardware/QVHardware/outside/newport_usb.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/portlink_settings.h"
#include "platform/os/dynamic_library.h"

namespace {

class DynamicNewportLibrary final : public INewportUSBLibrary {
public:
    using Init = int32_t (*)();
    using Info = int32_t (*)(char*);
    using Send = int32_t (*)(int32_t, const char*, unsigned long);
    using Get = int32_t (*)(int32_t, char*, unsigned long, unsigned long*);
    using Uninit = int32_t (*)();

    bool Load() {
        if (!m_Library.openByName("M530DLL.dll", kestrola::hw::driverFolders())) return false;
        m_Init = m_Library.function<Init>("newp_usb_init_system");
        m_Info = m_Library.function<Info>("newp_usb_get_device_info");
        m_Send = m_Library.function<Send>("newp_usb_send_ascii");
        m_Get = m_Library.function<Get>("newp_usb_get_ascii");
        m_Uninit = m_Library.function<Uninit>("newp_usb_uninit_system");
        return m_Init && m_Info && m_Send && m_Get && m_Uninit;
    }
    int32_t InitSystem() override { return m_Init(); }
    int32_t GetDeviceInfo(char* buffer) override { return m_Info(buffer); }
    int32_t SendAscii(int32_t device, const char* text, uint32_t length) override {
        return m_Send(device, text, length);
    }
    int32_t GetAscii(int32_t device, char* buffer, uint32_t length, uint32_t* count) override {
        unsigned long received = 0;
        const int32_t result = m_Get(device, buffer, length, &received);
        *count = static_cast<uint32_t>(received);
        return result;
    }
    void UninitSystem() override { m_Uninit(); }

private:
    kestrola::os::DynamicLibrary m_Library;
    Init m_Init = nullptr;
    Info m_Info = nullptr;
    Send m_Send = nullptr;
    Get m_Get = nullptr;
    Uninit m_Uninit = nullptr;
};

}  // namespace

std::unique_ptr<INewportUSBLibrary> LoadNewportUSBLibrary() {
    auto library = std::make_unique<DynamicNewportLibrary>();
    if (!library->Load()) return nullptr;
    return library;
}

CNewportUSB::CNewportUSB(std::unique_ptr<INewportUSBLibrary> library)
    : m_pLibrary(std::move(library)) {}

CNewportUSB::~CNewportUSB() = default;

std::vector<NewportUSBDevice> CNewportUSB::ParseDeviceList(const std::string& text) {
    std::vector<NewportUSBDevice> devices;
    int32_t field = 0;
    int32_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(",;", at);
        const std::string piece = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (piece.empty()) continue;
        if (++field % 2 == 1) {
            // A garbled number beyond 32 bits is held to the range.
            const long long read = std::strtoll(piece.c_str(), nullptr, 10);
            number = static_cast<int32_t>(std::clamp<long long>(read, INT32_MIN, INT32_MAX));
        } else {
            devices.push_back({number, piece});
        }
    }
    return devices;
}

bool CNewportUSB::Open() {
    if (m_bOpen) return true;
    try {
        if (!m_pLibrary) m_pLibrary = LoadNewportUSBLibrary();
        if (!m_pLibrary) return false;
        m_bOpen = m_pLibrary->InitSystem() == 0;
        if (m_bOpen) {
            std::vector<char> buffer(kDeviceInfoSize + 1, 0);
            if (m_pLibrary->GetDeviceInfo(buffer.data()) != 0) {
                Close();
            } else {
                buffer[kDeviceInfoSize] = 0;
                m_Devices = ParseDeviceList(buffer.data());
            }
        }
    } catch (...) {
        Close();
    }
    return m_bOpen;
}

void CNewportUSB::Close() {
    if (!m_bOpen) return;
    m_bOpen = false;
    m_Devices.clear();
    try {
        if (m_pLibrary) m_pLibrary->UninitSystem();
    } catch (...) {
    }
}

std::vector<NewportUSBDevice> CNewportUSB::GetDevices() {
    try {
        m_Scratch = m_Devices;
    } catch (...) {
    }
    return m_Scratch;
}

int32_t CNewportUSB::Write(int32_t device, const std::string& text) {
    if (!m_pLibrary) return -1;
    try {
        return m_pLibrary->SendAscii(device, text.c_str(), static_cast<uint32_t>(text.size()));
    } catch (...) {
        return -1;
    }
}

int32_t CNewportUSB::ReadLine(int32_t device, char* buffer, uint32_t length, uint32_t* count) {
    if (!m_pLibrary || !buffer || length == 0 || !count) return -1;
    int32_t result = -1;
    *count = 0;
    try {
        result = m_pLibrary->GetAscii(device, buffer, length, count);
    } catch (...) {
        return -1;
    }
    // The text handed on ends within the bytes received.
    if (*count > length) *count = length;
    const uint32_t n = *count;
    for (uint32_t i = n; i >= 2; --i)
        if (buffer[i - 2] == '\r' && buffer[i - 1] == '\n') {
            buffer[i - 2] = 0;
            *count = i - 2;
            return result;
        }
    // A buffer filled to its end loses its last byte to the terminator, and
    // the count says so.
    if (n < length) {
        buffer[n] = 0;
    } else {
        buffer[length - 1] = 0;
        *count = length - 1;
    }
    return result;
}
