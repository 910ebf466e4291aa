// CQVDevice: status events, the event's source, the default self tests with
// their test log.

#include <locale.h>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

// The current local time as the C format "%c" gives it in the C locale.
std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128] = {};
    locale_t c = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (c != static_cast<locale_t>(nullptr)) {
        strftime_l(text, sizeof text, "%c", &local, c);
        freelocale(c);
    } else {
        std::strftime(text, sizeof text, "%c", &local);
    }
    return text;
}

}  // namespace

void CQVDevice::PostStatusEvent(std::u16string_view description, int32_t status, int32_t value,
                                std::function<void()> onDelivery) {
    ComPtr<IQVEventInfo> info;
    com::createInstance(kQVEventInfoProgId, &info);
    if (!info) throw _com_error(E_POINTER);
    info->put_Description(BStr(description).get());
    info->put_Val(Variant(value));
    // The reference passes to the window, which releases it after the event.
    if (m_pEventWindow) {
        m_pEventWindow->PostMessage(QVMSG_STATUS, status, info.detach(), std::move(onDelivery));
    } else if (onDelivery) {
        onDelivery();
    }
}

HRESULT CQVDevice::PutSourceToEvent(IQVEventInfo* eventInfo) {
    if (!eventInfo) return S_OK;
    ComPtr<QVSYSTEMLIBLib::IQVDeviceReqd> source;
    if (m_pComponentInterface &&
        SUCCEEDED(com::queryInterface(m_pComponentInterface.get(), source.put())) && source) {
        eventInfo->put_Source(source.get());
        return S_OK;
    }
    m_Log.Log(kQVTraceLevel, "[%s]Failed to get source handle\n", m_Name);
    QVErrorPrompt().Ask({u"Failed to get source handle", u"", MB_OK});
    return S_OK;
}

bool CQVDevice::AppendTestLog(const CQVTestLogRecord& record) {
    std::FILE* file = nullptr;
    if (!record.file.empty()) file = std::fopen(os::mapPath(record.file).c_str(), "ab");
    if (!file) {
        m_Log.Log(kQVTraceLevel, "[%s] File Not Found: [%s] Error [%l]", record.tag, record.file,
                  errno);
        return false;
    }
    const std::string line = localTimeText() + "[" + record.tag + "] " + record.text + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // The line is only in the file once the close has flushed it.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        m_Log.Log(kQVTraceLevel, "[%s] File Not Written: [%s] Error [%l]", record.tag, record.file,
                  errno);
        return false;
    }
    return true;
}

HRESULT CQVDevice::Test(BSTR detailedResultsFile, BSTR*, VARIANT_BOOL*) {
    AppendTestLog({"CQVDevice::Test", os::utf16ToCp1252(com::bstrView(detailedResultsFile)),
                   "No Tests Specified"});
    return S_OK;
}

HRESULT CQVDevice::ValidateConfigs(BSTR detailedResultsFile, BSTR*, VARIANT_BOOL*) {
    AppendTestLog({"CQVDevice::ValidateConfigs",
                   os::utf16ToCp1252(com::bstrView(detailedResultsFile)), "No Tests Specified"});
    return S_OK;
}
