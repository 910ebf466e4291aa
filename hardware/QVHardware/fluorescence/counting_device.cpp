#include "hardware/QVHardware/fluorescence/counting_device.h"

#include <dlfcn.h>

#include "hardware/QVHardware/fluorescence/fluorescence_settings.h"
#include "platform/os/text.h"

namespace {
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);
}

HRESULT QVCreateCountingDevice(std::unique_ptr<ICountingDevice>* device) {
    device->reset();
    const std::u16string library = QVFluorescenceSetting(u"CountingDeviceLibrary");
    if (library.empty()) return kClassNotRegistered;
    // The library stays loaded for the process: its devices' code lives there.
    void* handle = ::dlopen(kestrola::os::utf16ToUtf8(library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return kClassNotRegistered;
    auto create = reinterpret_cast<QVCreateCountingDeviceFn>(::dlsym(handle, "QVCreateCountingDevice"));
    if (!create) return kClassNotRegistered;
    ICountingDevice* made = create();
    if (!made) return E_OUTOFMEMORY;
    device->reset(made);
    return S_OK;
}
