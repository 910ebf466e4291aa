#pragma once
// What the CCD component's tests share: a client sink that keeps every event
// it receives with its record, a stored configuration with a support folder,
// and the chip description file of a 1024 x 256 chip with 13.5 um pixels.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVCCD/ccd_com_object.h"
#include "hardware/QVCommonObjects/analysis_interface.h"
#include "hardware/QVCommonObjects/axis_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVCommonObjects/event_info.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/class_registry.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/os/registry.h"

namespace ccd_testing {

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;
namespace fs = std::filesystem;
namespace os = kestrola::os;
using com::BStr;
using com::ComPtr;
using com::Variant;

struct ReceivedEvent {
    com::DISPID id;
    int32_t value;
    com::ComPtr<IQVEventInfo> info;
    std::u16string description;
};

class RecordingSink final
    : public com::Object<com::DispatchImpl<_IQVDeviceReqdEvents, RecordingSink>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return infoOf<_IQVDeviceReqdEvents>(); }
    HRESULT Initialize(int32_t status, IQVEventInfo* info) override { return Keep(1, status, info); }
    HRESULT OperationStatus(int32_t status, IQVEventInfo* info) override {
        return Keep(2, status, info);
    }
    HRESULT Update(int32_t type, IQVEventInfo* info) override { return Keep(3, type, info); }
    HRESULT CriticalError(int32_t status, IQVEventInfo* info) override {
        return Keep(4, status, info);
    }
    std::vector<ReceivedEvent> Of(com::DISPID id) const {
        std::lock_guard lock(m_Lock);
        std::vector<ReceivedEvent> found;
        for (const ReceivedEvent& event : m_Events)
            if (event.id == id) found.push_back(event);
        return found;
    }

private:
    HRESULT Keep(com::DISPID id, int32_t value, IQVEventInfo* info) {
        ReceivedEvent event{id, value, com::ComPtr<IQVEventInfo>(info), {}};
        com::BSTR text = nullptr;
        if (info && SUCCEEDED(info->get_Description(&text)) && text)
            event.description = com::bstrView(text);
        com::SysFreeString(text);
        std::lock_guard lock(m_Lock);
        m_Events.push_back(std::move(event));
        return S_OK;
    }
    mutable std::mutex m_Lock;
    std::vector<ReceivedEvent> m_Events;
};

// The chip description file: a header, then 21 values of which the 2nd and
// 3rd are the chip size and the 15th and 16th the pixel spacings.
inline void WriteChipDescription(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "CCDLOAD.INI");
    out << "; chip description\nCCD HEADER 1\n5\n1024\n256\n";
    for (int i = 0; i < 11; ++i) out << "0 ; unused\n";
    out << "135\n135\n";
    for (int i = 0; i < 5; ++i) out << "7\n";
}

// A stored CCD configuration below the components' detector folder.
inline void StoreCcdConfiguration(const std::u16string& id, const std::filesystem::path& support) {
    HKEY key = 0;
    const std::u16string path = std::u16string(kQVComponentsRoot) + u"\\Detectors\\" + id;
    ASSERT_EQ(kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
    const std::string text = support.string();
    WriteRegistryWideText(key, u"szConfigFilesPath", std::u16string(text.begin(), text.end()));
    WriteRegistryWideText(key, u"szName", u"Test CCD");
    WriteRegistryWideText(key, u"szUniqueId", id);
    kestrola::os::regCloseKey(key);
}

// The common data objects' classes, registered from code so that they share
// this process's registry store and folders.
inline void RegisterCommonObjects(bool eventInfo = true, bool converter = true) {
    using namespace QVCOMMONOBJECTSLib;
    auto& registry = com::ClassRegistry::instance();
    if (eventInfo) registry.registerClass(eventInfoRegistration(), &com::createObjectAs<CQVEventInfo>);
    registry.registerClass(dataInterfaceRegistration(), &com::createObjectAs<CQVDataInterface>);
    registry.registerClass(axisInterfaceRegistration(), &com::createObjectAs<CQVAxisInterface>);
    registry.registerClass(resultsInterfaceRegistration(), &com::createObjectAs<CQVResultsInterface>);
    if (converter)
        registry.registerClass(converterInterfaceRegistration(),
                               &com::createObjectAs<CQVConverterInterface>);
    registry.registerClass(analysisRegistration(), &com::createObjectAs<CQVAnalysis>);
}

// The CCD class and what it reaches by ProgID, all in this process.
inline void RegisterCcdComponent() {
    RegisterCommonObjects();
    RegisterQVParameterListClass();
    com::ClassRegistry::instance().registerClass(QVCCDLib::CQVMCD::registration(),
                                                 &com::createObjectAs<QVCCDLib::CQVMCD>);
}

}  // namespace ccd_testing
