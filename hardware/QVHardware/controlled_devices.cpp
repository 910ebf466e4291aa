// The device objects registered with a controller.

#include "hardware/QVHardware/controller_base.h"

using kestrola::com::ComPtr;
using kestrola::com::IUnknown;
using kestrola::com::Variant;
using kestrola::com::VARIANT;
using QVSYSTEMLIBLib::qvDevConfigDeviceNum;
using QVSYSTEMLIBLib::qvDeviceClass;
using QVSYSTEMLIBLib::qvDevTypeMCD;

namespace {

// The value as a 32-bit integer, or none when it has no such form.
bool asInt(const VARIANT& value, int32_t* out) {
    // The conversion goes into a copy, so the caller's value keeps its type and `out` is written
    // only on success.
    Variant converted;
    if (FAILED(kestrola::com::VariantChangeType(&converted, &value, 0, VT_INT))) return false;
    *out = converted.intVal;
    return true;
}

struct DeviceFacts {
    qvDeviceClass deviceClass{};
    qvDeviceType deviceType{};
};

// False as soon as one property cannot be read; the searches below then pass over the device.
bool readFacts(IQVSystemReqd* device, DeviceFacts* facts) {
    return SUCCEEDED(device->get_DeviceClass(&facts->deviceClass)) &&
           SUCCEEDED(device->get_DeviceType(&facts->deviceType));
}

}  // namespace

HRESULT CQVControllerBase::AddControlledDevice(IUnknown* device) {
    static const char* const kFunction = "CQVControllerBase::AddControlledDevice";
    {
        // The system device is forgotten before the checks, so after this call it is set only if
        // the device was accepted and is an MCD.
        std::lock_guard guard(m_DeviceLock);
        m_pSystemDevice.reset();
    }
    ComPtr<IQVSystemReqd> system;
    // A null device becomes E_POINTER and takes the same error path as one without the interface.
    HRESULT hr = device ? kestrola::com::queryInterface(device, system.put()) : E_POINTER;
    qvDeviceType type{};
    if (SUCCEEDED(hr) && system) hr = system->get_DeviceType(&type);
    if (FAILED(hr) || !system) {
        // A device that cannot say what it is cannot be checked against the
        // types this controller accepts.
        m_ErrHandler.Reset();
        m_ErrHandler.SetError(FAILED(hr) ? hr : E_NOINTERFACE, "Invalid Device");
        m_ErrHandler.AddFunctionName(kFunction);
        m_ErrHandler.PostErrorInfo();
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    if (!IsSupportedDeviceType(type)) {
        m_ErrHandler.Reset();
        m_ErrHandler.SetError(E_FAIL, "Invalid Controller");
        m_ErrHandler.AddFunctionName(kFunction);
        m_ErrHandler.PostErrorInfo();
        return E_FAIL;
    }
    std::lock_guard guard(m_DeviceLock);
    // Duplicates are not looked for: a device added twice is held twice, and each
    // RemoveControlledDevice drops one entry.
    m_ControlledDevices.push_back(system);
    if (type == qvDevTypeMCD) m_pSystemDevice = system;
    return S_OK;
}

IQVSystemReqd* CQVControllerBase::FindControlledDevice(int32_t deviceClass, int32_t deviceType,
                                                       int32_t deviceNumber) {
    // The search runs on a copy, so the device calls are made without the lock while the copied
    // references keep the devices alive.
    std::vector<ComPtr<IQVSystemReqd>> devices;
    {
        std::lock_guard guard(m_DeviceLock);
        devices = m_ControlledDevices;
    }
    for (const auto& device : devices) {
        DeviceFacts facts;
        if (!readFacts(device.get(), &facts)) continue;
        if (facts.deviceClass != deviceClass || facts.deviceType != deviceType) continue;
        // -1 stands for any number; otherwise a device whose number cannot be read does not match.
        if (deviceNumber != -1) {
            Variant number;
            int32_t value = 0;
            if (FAILED(device->GetDeviceConfigProperty(qvDevConfigDeviceNum, &number)) ||
                !asInt(number, &value) || value != deviceNumber)
                continue;
        }
        // The caller gets a reference of its own and must release it. Without it the pointer would
        // rest only on the list's reference once the local copy goes.
        device->AddRef();
        return device.get();
    }
    return nullptr;
}

HRESULT CQVControllerBase::GetControlledDeviceConverter(IQVConverter** out, int32_t deviceClass,
                                                        const VARIANT& channel,
                                                        int32_t deviceType) {
    int32_t wanted = 0;
    // A null `out` or a channel that is no integer is not an error: the call returns S_OK and
    // leaves `out` as it was. S_OK therefore does not tell whether a converter was found.
    if (!out || !asInt(channel, &wanted)) return S_OK;
    std::vector<ComPtr<IQVSystemReqd>> devices;
    {
        std::lock_guard guard(m_DeviceLock);
        devices = m_ControlledDevices;
    }
    bool filled = false;
    for (const auto& device : devices) {
        DeviceFacts facts;
        Variant index;
        int32_t value = 0;
        // The channel index is asked for only after class and type match, so other devices are not
        // troubled with it.
        if (!readFacts(device.get(), &facts) || facts.deviceClass != deviceClass ||
            facts.deviceType != deviceType || FAILED(device->get_ControllerChannelIndex(&index)) ||
            !asInt(index, &value) || value != wanted)
            continue;
        // A later match replaces an earlier one's converter, which this
        // call put there and so releases.
        if (filled && *out) {
            (*out)->Release();
            *out = nullptr;
        }
        // False after a failed call, so the next match does not release something this call did
        // not obtain.
        filled = SUCCEEDED(device->GetConverterReference(out));
    }
    return S_OK;
}

void CQVControllerBase::RemoveControlledDevice(IUnknown* device) {
    // Declared before the guard, so it is destroyed after the guard has unlocked.
    ComPtr<IQVSystemReqd> dropped;
    std::lock_guard guard(m_DeviceLock);
    for (auto it = m_ControlledDevices.begin(); it != m_ControlledDevices.end(); ++it) {
        if (!kestrola::com::isSameObject(it->get(), device)) continue;
        // This cannot be the last reference, since the list entry still holds the device.
        if (m_pSystemDevice.get() == it->get()) m_pSystemDevice.reset();
        dropped = std::move(*it);  // released after the lock
        m_ControlledDevices.erase(it);
        return;
    }
}

void CQVControllerBase::ReleaseControlledDevices() {
    std::vector<ComPtr<IQVSystemReqd>> dropped;
    ComPtr<IQVSystemReqd> system;
    {
        std::lock_guard guard(m_DeviceLock);
        // Swapping empties the list under the lock and moves the releases to the end of the
        // method.
        dropped.swap(m_ControlledDevices);
        system = std::move(m_pSystemDevice);
    }
    // Released outside the lock: a device's last release may call back.
}

size_t CQVControllerBase::ControlledDeviceCount() {
    std::lock_guard guard(m_DeviceLock);
    return m_ControlledDevices.size();
}

// Returns a copy whose references keep the devices alive, even if the list changes meanwhile.
std::vector<ComPtr<IQVSystemReqd>> CQVControllerBase::ControlledDevices() {
    std::lock_guard guard(m_DeviceLock);
    return m_ControlledDevices;
}

ComPtr<IQVSystemReqd> CQVControllerBase::GetSystemDevice() {
    std::lock_guard guard(m_DeviceLock);
    return m_pSystemDevice;
}
