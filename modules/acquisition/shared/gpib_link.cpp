#include "gpib_link.h"

#include <mutex>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/vq_clock.h"

namespace {

using IbFind = int (*)(const char*);
using IbTmo = int (*)(int, int);
using IbWrt = int (*)(int, const void*, long);
using IbRd = int (*)(int, void*, long);

struct GpibLibrary {
    kestrola::os::DynamicLibrary library;
    IbFind find = nullptr;
    IbTmo tmo = nullptr;
    IbWrt wrt = nullptr;
    IbRd rd = nullptr;
    bool Complete() const { return find && tmo && wrt && rd; }
};

GpibLibrary& Library() {
    static GpibLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!OpenDriverLibrary(lib.library, "GPIB-32")) return;
        lib.find = lib.library.function<IbFind>("ibfindA");
        if (!lib.find) lib.find = lib.library.function<IbFind>("ibfind");
        lib.tmo = lib.library.function<IbTmo>("ibtmo");
        lib.wrt = lib.library.function<IbWrt>("ibwrt");
        lib.rd = lib.library.function<IbRd>("ibrd");
    });
    return lib;
}

}  // namespace

void CVQGPIB::Pause(int64_t ms) const {
    VQPause(m_pRoot, ms);
}

int32_t CVQGPIB::Open(int32_t board, int32_t device) {
    GpibLibrary& lib = Library();
    if (!lib.Complete()) return m_nDevice = -1;
    m_nDevice = lib.find(("GPIB" + std::to_string(board)).c_str());
    m_nDevice = lib.find(("Dev" + std::to_string(device)).c_str());
    return m_nDevice;
}

int32_t CVQGPIB::Write(const char* text, int32_t length) {
    GpibLibrary& lib = Library();
    if (m_nDevice == -1 || !lib.Complete()) return E_FAIL;
    lib.tmo(m_nDevice, kTimeout30s);
    Pause(100);
    const int status = lib.wrt(m_nDevice, text, length);
    return (status & kErrBit) ? E_FAIL : S_OK;
}

void CVQGPIB::Send(const std::string& text) {
    Write(text.c_str(), static_cast<int32_t>(text.size()));
}

std::string CVQGPIB::Read(int32_t maxBytes) {
    GpibLibrary& lib = Library();
    if (m_nDevice == -1 || !lib.Complete() || maxBytes <= 0) return {};
    Pause(100);
    std::string buffer(static_cast<size_t>(maxBytes), '\0');
    lib.rd(m_nDevice, buffer.data(), maxBytes);
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    return buffer;
}

int32_t CVQGPIB::ReadBytes(char* buffer, int32_t length) {
    GpibLibrary& lib = Library();
    if (m_nDevice == -1 || !lib.Complete() || !buffer || length <= 0) return E_FAIL;
    Pause(100);
    const int status = lib.rd(m_nDevice, buffer, length);
    return (status & kErrBit) ? E_FAIL : S_OK;
}
