/*
 * Turns the COM calls on a device component into functions over plain values that accept a null
 * device. Strings coming out of the device pass through TakeText, which frees them, and strings
 * going in are allocated and freed around the call. SetConfig alone feeds the per-thread count of
 * refusals, which the destructor of RefusedWritesTold reports and clears when its scope ends.
 */
#include "hardware/QVDeviceConfig/wizard/device_calls.h"

#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "platform/com/bstr.h"
#include "platform/os/wide_format.h"

namespace qv_device {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;

// Takes ownership of the BSTR: the characters are copied before it is freed, and the caller must
// not use or free the pointer afterwards.
std::u16string TakeText(com::BSTR text) {
    std::u16string out(com::bstrView(text));
    com::SysFreeString(text);
    return out;
}

namespace {
// The wizard runs on one thread; each thread counts its own refusals.
thread_local int32_t t_refused = 0;
}  // namespace

HRESULT SetConfig(IQVSystemReqd* device, qvDeviceConfigProperty property, const com::Variant& value) {
    // A null device returns before the counter, so it is an error for the caller but not a refusal
    // told to the user.
    if (!device) return E_POINTER;
    const HRESULT hr = device->SetDeviceConfigProperty(property, value, com::Variant::missing(),
                                                       com::Variant::missing(), com::Variant::missing());
    // Only negative codes count; a success code such as S_FALSE is no refusal.
    if (hr < 0) ++t_refused;
    return hr;
}

int32_t RefusedWrites() {
    return t_refused;
}

RefusedWritesTold::~RefusedWritesTold() {
    // The count belongs to the thread and not to this object, so refusals from before its
    // construction are told too, and of two nested objects the inner one reports first.
    if (t_refused == 0) return;
    const int32_t count = t_refused;
    // Cleared before the message is shown, so that a write refused while QVWizardMessage runs is
    // kept for the next report and not wiped.
    t_refused = 0;
    QVWizardMessage(count == 1 ? std::u16string(u"The device did not accept one of its settings; it keeps "
                                                u"its previous value.")
                               : kestrola::os::formatW(u"The device did not accept %d of its settings; they "
                                                       u"keep their previous values.",
                                                       count));
}

com::Variant GetConfig(IQVSystemReqd* device, qvDeviceConfigProperty property) {
    com::Variant value;
    if (device) device->GetDeviceConfigProperty(property, value.put());
    return value;
}

int32_t GetConfigInt(IQVSystemReqd* device, qvDeviceConfigProperty property, int32_t fallback) {
    int32_t out = fallback;
    // The fallback is returned explicitly, so whatever a failed conversion may have left in out
    // does not reach the caller.
    if (GetConfig(device, property).toInt32(&out) < 0) return fallback;
    return out;
}

std::u16string GetConfigText(IQVSystemReqd* device, qvDeviceConfigProperty property) {
    const com::Variant value = GetConfig(device, property);
    std::u16string out;
    // An empty value and one that cannot be converted both give an empty text; callers cannot tell
    // them apart.
    if (value.isEmpty() || value.toText(&out) < 0) return {};
    return out;
}

void UpdateComm(IQVSystemReqd* device, qvCommParamType field, const com::Variant& value) {
    if (device) device->UpdateCommSetting(field, value);
}

int32_t ReadCommInt(IQVSystemReqd* device, qvCommParamType field, int32_t fallback) {
    com::Variant value;
    // The fallback covers two failures, the read here and the conversion below: with a fallback of
    // 5, a value that toInt32 rejects still answers 5.
    if (!device || device->ReadCommSetting(field, value.put()) < 0) return fallback;
    int32_t out = fallback;
    if (value.toInt32(&out) < 0) return fallback;
    return out;
}

std::u16string ReadCommText(IQVSystemReqd* device, qvCommParamType field) {
    com::Variant value;
    if (!device || device->ReadCommSetting(field, value.put()) < 0) return {};
    std::u16string out;
    if (value.isEmpty() || value.toText(&out) < 0) return {};
    return out;
}

std::u16string UniqueId(IQVSystemReqd* device) {
    com::BSTR id = nullptr;
    if (!device || device->get_Uniqueid(&id) < 0) return {};
    return TakeText(id);
}

void PutUniqueId(IQVSystemReqd* device, std::u16string_view id) {
    if (!device) return;
    // The BSTR stays ours: by COM rules the callee copies an input string it wants to keep, so it
    // is freed right after the call.
    com::BSTR text = com::allocBstr(id);
    device->put_Uniqueid(text);
    com::SysFreeString(text);
}

std::u16string Name(IQVSystemReqd* device) {
    com::BSTR name = nullptr;
    if (!device || device->get_Name(&name) < 0) return {};
    return TakeText(name);
}

void PutName(IQVSystemReqd* device, std::u16string_view name) {
    if (!device) return;
    com::BSTR text = com::allocBstr(name);
    device->put_Name(text);
    com::SysFreeString(text);
}

int32_t DeviceClass(IQVSystemReqd* device) {
    // The result code is not looked at; the starting value is the answer for a null device or a
    // call that writes nothing.
    qvDeviceClass value = qvDevClassUndefined;
    if (device) device->get_DeviceClass(&value);
    return value;
}

int32_t DeviceType(IQVSystemReqd* device) {
    qvDeviceType value = qvDevTypeUndefined;
    if (device) device->get_DeviceType(&value);
    return value;
}

std::u16string SupportFilesPath(IQVSystemReqd* device) {
    com::BSTR path = nullptr;
    if (!device || device->get_SupportFilesPath(&path) < 0) return {};
    return TakeText(path);
}

}  // namespace qv_device
