/*
 * Wraps the configuration browser component so that callers get id lists and booleans in place of
 * COM calls. The constructor leaves m_Browser either set, with Load called, or null, and that
 * pointer is tested before the component is used. The list methods differ only in the pair of
 * enumeration calls they hand to Collect, which does the looping and frees the strings. The free
 * function at the end searches such a list and touches no component.
 */
#include "hardware/QVDeviceConfig/wizard/browser_link.h"

#include "hardware/QVDeviceConfig/wizard/device_calls.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/os/case_compare.h"

namespace com = kestrola::com;
using QVCONFIGBROWSERCOMPONENTLib::IQVConfigBrowerInterface;

CQVBrowserLink::CQVBrowserLink() {
    // A failure code and a null pointer are treated alike, so a null m_Browser is the one sign of
    // a missing browser that the other methods need to test.
    if (com::createInstance(QVCONFIGBROWSERCOMPONENTLib::kBrowserIndependentProgId, &m_Browser) < 0 ||
        !m_Browser) {
        m_Browser.reset();
        return;
    }
    m_Browser->Load();
}

CQVBrowserLink::~CQVBrowserLink() = default;

template <class First, class Next>
std::vector<std::u16string> CQVBrowserLink::Collect(First first, Next next) {
    std::vector<std::u16string> ids;
    if (!m_Browser) return ids;
    com::BSTR name = nullptr, id = nullptr;
    first(&name, &id);
    // Every enumeration ends with an empty id.
    for (size_t guard = 0; guard < 100000; ++guard) {
        // The name is not kept, but it must still be taken because TakeText is what frees its
        // BSTR.
        qv_device::TakeText(name);
        std::u16string text = qv_device::TakeText(id);
        // Both strings are freed by now. Clearing the pointers keeps an output that next leaves
        // unwritten from being read and freed a second time.
        name = id = nullptr;
        if (text.empty()) break;
        ids.push_back(std::move(text));
        next(&name, &id);
    }
    return ids;
}

std::vector<std::u16string> CQVBrowserLink::Monos() {
    IQVConfigBrowerInterface* b = m_Browser.get();
    // b may be null here; Collect returns before it calls either lambda when there is no browser.
    return Collect([b](com::BSTR* n, com::BSTR* i) { b->GetFirstMono(n, i); },
                   [b](com::BSTR* n, com::BSTR* i) { b->GetNextMono(n, i); });
}

std::vector<std::u16string> CQVBrowserLink::LightSources() {
    IQVConfigBrowerInterface* b = m_Browser.get();
    return Collect([b](com::BSTR* n, com::BSTR* i) { b->GetFirstLightSource(n, i); },
                   [b](com::BSTR* n, com::BSTR* i) { b->GetNextLightSource(n, i); });
}

std::vector<std::u16string> CQVBrowserLink::Detectors() {
    IQVConfigBrowerInterface* b = m_Browser.get();
    return Collect([b](com::BSTR* n, com::BSTR* i) { b->GetFirstDetector(n, i); },
                   [b](com::BSTR* n, com::BSTR* i) { b->GetNextDetector(n, i); });
}

std::vector<std::u16string> CQVBrowserLink::Accessories(int32_t type) {
    IQVConfigBrowerInterface* b = m_Browser.get();
    // The type is captured by value in both lambdas, so the whole enumeration asks for the same
    // kind.
    return Collect([b, type](com::BSTR* n, com::BSTR* i) { b->GetFirstAccessory(type, n, i); },
                   [b, type](com::BSTR* n, com::BSTR* i) { b->GetNextAccessory(type, n, i); });
}

std::vector<std::u16string> CQVBrowserLink::AllDevices() {
    IQVConfigBrowerInterface* b = m_Browser.get();
    return Collect([b](com::BSTR* n, com::BSTR* i) { b->GetFirstDevice(n, i); },
                   [b](com::BSTR* n, com::BSTR* i) { b->GetNextDevice(n, i); });
}

std::u16string CQVBrowserLink::NextAvailableId(int32_t deviceClass, int32_t deviceType) {
    if (!m_Browser) return {};
    com::BSTR id = nullptr;
    m_Browser->GetNextAvailableID(deviceClass, deviceType, &id);
    return qv_device::TakeText(id);
}

bool CQVBrowserLink::DeleteDeviceById(std::u16string_view id) {
    if (!m_Browser) return false;
    com::BSTR text = com::allocBstr(id);
    const HRESULT hr = m_Browser->DeleteDeviceById(text);
    com::SysFreeString(text);
    // Only S_OK counts as removed; another success code such as S_FALSE answers false, just like a
    // failure.
    return hr == S_OK;
}

void CQVBrowserLink::Unload() {
    if (m_Browser) m_Browser->Unload();
}

bool QVContainsId(const std::vector<std::u16string>& ids, std::u16string_view id) {
    for (const std::u16string& stored : ids)
        if (kestrola::os::equalsNoCase(stored, id)) return true;
    return false;
}
