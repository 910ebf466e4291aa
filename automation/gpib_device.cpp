/*
 * Talks to a GPIB instrument through four C entry points resolved at run time, so the program
 * starts without the driver installed. Open, Write and Read each fetch the same process-wide
 * function table and do nothing on the bus unless it is complete. Open must come first, since its
 * descriptor is what the other two pass on.
 */
#include "automation/gpib_device.h"

#include <dlfcn.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/PortLink/portlink_settings.h"

namespace VQAUTOMATIONLib {

namespace {

struct GpibLibrary {
    using Find = int (*)(const char*);
    using Tmo = int (*)(int, int);
    using Wrt = int (*)(int, const void*, long);
    using Rd = int (*)(int, void*, long);
    Find ibfind = nullptr;
    Tmo ibtmo = nullptr;
    Wrt ibwrt = nullptr;
    Rd ibrd = nullptr;
    bool Complete() const { return ibfind && ibtmo && ibwrt && ibrd; }
};

const GpibLibrary& Library() {
    static GpibLibrary library;
    static std::once_flag once;
    // The search runs once per process, even when it finds nothing; a driver installed later is
    // not picked up until a restart.
    std::call_once(once, [] {
        std::vector<std::string> names;
        for (const auto& folder : kestrola::hw::driverFolders())
            for (const char* file : {"GPIB-32.so", "libGPIB-32.so"})
                names.push_back((folder / file).string());
        // Bare names come last and leave the search to the loader; two driver folders thus give
        // six candidates.
        names.push_back("GPIB-32.so");
        names.push_back("libGPIB-32.so");
        for (const auto& name : names) {
            void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) continue;
            GpibLibrary found;
            found.ibfind = reinterpret_cast<GpibLibrary::Find>(::dlsym(handle, "ibfind"));
            found.ibtmo = reinterpret_cast<GpibLibrary::Tmo>(::dlsym(handle, "ibtmo"));
            found.ibwrt = reinterpret_cast<GpibLibrary::Wrt>(::dlsym(handle, "ibwrt"));
            found.ibrd = reinterpret_cast<GpibLibrary::Rd>(::dlsym(handle, "ibrd"));
            // A library lacking one of the four functions is closed and the next name tried; the
            // accepted handle stays open because the pointers lead into it.
            if (found.Complete()) {
                library = found;
                return;
            }
            ::dlclose(handle);
        }
    });
    return library;
}

}  // namespace

void CVQGPIB::Open(int32_t board, int32_t address) {
    const GpibLibrary& lib = Library();
    if (!lib.Complete()) {
        m_nDescriptor = -1;
        return;
    }
    // Open(0, 5) looks up "GPIB0", then "Dev5".
    lib.ibfind(("GPIB" + std::to_string(board)).c_str());
    m_nDescriptor = lib.ibfind(("Dev" + std::to_string(address)).c_str());
}

void CVQGPIB::Write(const std::string& bytes) {
    const GpibLibrary& lib = Library();
    if (m_nDescriptor < 0 || !lib.Complete()) return;
    lib.ibtmo(m_nDescriptor, kTimeout30s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lib.ibwrt(m_nDescriptor, bytes.data(), static_cast<long>(bytes.size()));
}

std::string CVQGPIB::Read(int32_t count) {
    const GpibLibrary& lib = Library();
    if (m_nDescriptor < 0 || !lib.Complete() || count <= 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One zero byte beyond count ends the text even when the reply fills the buffer: count 10
    // allocates 11.
    std::vector<char> buffer(static_cast<size_t>(count) + 1, 0);
    lib.ibrd(m_nDescriptor, buffer.data(), count);
    return std::string(buffer.data());
}

}  // namespace VQAUTOMATIONLib
