#pragma once
// The calls the wizard's pages and controller make on a device component,
// in the form they make them: configuration properties with the three
// optional values left out, communication settings, identity. A component
// that refuses a configuration property keeps its value: the refusal is
// counted and told to the user once by `RefusedWritesTold` at the end of the
// step that wrote it. Reads that fail answer the fallback.

#include <cstdint>
#include <string>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/variant.h"

namespace qv_device {

using QVSYSTEMLIBLib::IQVSystemReqd;
using QVSYSTEMLIBLib::qvCommParamType;
using QVSYSTEMLIBLib::qvDeviceConfigProperty;

// The device's answer; a refusal is counted for the user.
HRESULT SetConfig(IQVSystemReqd* device, qvDeviceConfigProperty property,
                  const kestrola::com::Variant& value);

// Configuration writes the devices refused since they were last told.
int32_t RefusedWrites();
// A step of the wizard (a page left, a device configured): at its end the
// writes refused during it, if any, are told in one message and forgotten.
class RefusedWritesTold {
public:
    RefusedWritesTold() = default;
    RefusedWritesTold(const RefusedWritesTold&) = delete;
    RefusedWritesTold& operator=(const RefusedWritesTold&) = delete;
    ~RefusedWritesTold();
};
kestrola::com::Variant GetConfig(IQVSystemReqd* device, qvDeviceConfigProperty property);
int32_t GetConfigInt(IQVSystemReqd* device, qvDeviceConfigProperty property, int32_t fallback = 0);
std::u16string GetConfigText(IQVSystemReqd* device, qvDeviceConfigProperty property);

void UpdateComm(IQVSystemReqd* device, qvCommParamType field, const kestrola::com::Variant& value);
int32_t ReadCommInt(IQVSystemReqd* device, qvCommParamType field, int32_t fallback = 0);
std::u16string ReadCommText(IQVSystemReqd* device, qvCommParamType field);

std::u16string UniqueId(IQVSystemReqd* device);
void PutUniqueId(IQVSystemReqd* device, std::u16string_view id);
std::u16string Name(IQVSystemReqd* device);
void PutName(IQVSystemReqd* device, std::u16string_view name);
int32_t DeviceClass(IQVSystemReqd* device);
int32_t DeviceType(IQVSystemReqd* device);
std::u16string SupportFilesPath(IQVSystemReqd* device);

// A BSTR output read into a text and freed.
std::u16string TakeText(kestrola::com::BSTR text);

}  // namespace qv_device
