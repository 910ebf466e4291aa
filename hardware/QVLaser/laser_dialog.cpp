// The laser setup dialog, and the engine's Configure that runs it.

#include "hardware/QVLaser/laser_dialog.h"

#include <cstdlib>

#include "hardware/support/error_prompt.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
namespace os = kestrola::os;
using com::Variant;

namespace {

using Entry = std::pair<const char16_t*, int32_t>;
constexpr Entry kBaudRates[] = {{u"57600", 57600}, {u"115200", 115200}};
constexpr Entry kDataBits[] = {{u"4", 4}, {u"5", 5}, {u"6", 6}, {u"7", 7}, {u"8", 8}};
constexpr Entry kStopBits[] = {{u"1", 0}, {u"1.5", 1}, {u"2", 2}};
constexpr Entry kParities[] = {
    {u"Even", 2}, {u"Mark", 3}, {u"No Parity", 0}, {u"Odd", 1}, {u"Space", 4}};
constexpr Entry kLogLevels[] = {{u"Errors Only", 0},
                                {u"Warnings and Errors", 1},
                                {u"Success, Warnings, and Errors", 2},
                                {u"All Information", 3}};

template <size_t N>
std::u16string ListEntries(const Entry (&entries)[N]) {
    std::u16string text;
    for (const auto& [name, value] : entries) {
        if (!text.empty()) text += u'|';
        text += os::formatW(u"%s=%ld", name, value);
    }
    return text;
}

// The entry value when the list has it, else -1 (none selected).
template <size_t N>
int32_t Listed(const Entry (&entries)[N], int32_t value) {
    for (const auto& [name, listed] : entries)
        if (listed == value) return value;
    return -1;
}

int32_t ToInt(const QVDialogFields& fields, const char16_t* key, int32_t fallback = -1) {
    const auto found = fields.find(key);
    if (found == fields.end()) return fallback;
    const std::string narrow(found->second.begin(), found->second.end());
    char* end = nullptr;
    const long value = std::strtol(narrow.c_str(), &end, 10);
    return end == narrow.c_str() ? fallback : static_cast<int32_t>(value);
}

int32_t LongOf(const Variant& value) {
    int32_t number = -1;
    CQVDevice::VariantToLong(value, &number);
    return number;
}

std::u16string Decimal(int32_t value) {
    return os::formatW(u"%ld", value);
}

}  // namespace

void CLaserSetupDlg::OnInitDialog() {
    qvCommType commType = qvCommType(0);
    int32_t port = 0;
    Variant deviceName, baud, dataBits, parity, stopBits;
    m_pDevice->GetCommParams(&commType, &port, &deviceName, &baud, &dataBits, &parity, &stopBits);
    std::u16string name, uniqueId;
    m_pDevice->GetName(&name);
    m_pDevice->GetUniqueId(&uniqueId);
    com::BSTR version = nullptr;
    std::u16string versionText;
    if (SUCCEEDED(m_pDevice->GetVersion(&version)) && version)
        versionText = std::u16string(com::bstrView(version));
    com::SysFreeString(version);
    Variant logEnabled, logLevel;
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogEnabled, &logEnabled);
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogLevel, &logLevel);
    const bool enabled = LongOf(logEnabled) != 0;

    std::u16string deviceNameText;
    if (deviceName.vt != VT_EMPTY) deviceName.toText(&deviceNameText);
    m_Fields[u"Port"] = Decimal(port);
    m_Fields[u"DeviceName"] = deviceNameText;
    m_Fields[u"BaudRate"] = Decimal(Listed(kBaudRates, LongOf(baud)));
    m_Fields[u"DataBits"] = Decimal(Listed(kDataBits, LongOf(dataBits)));
    m_Fields[u"Parity"] = Decimal(Listed(kParities, LongOf(parity)));
    m_Fields[u"StopBits"] = Decimal(Listed(kStopBits, LongOf(stopBits)));
    m_Fields[u"Name"] = name;
    m_Fields[u"UniqueID"] = uniqueId;
    m_Fields[u"Version"] = versionText;
    m_Fields[u"LoggingEnabled"] = enabled ? u"1" : u"0";
    m_Fields[u"LoggingLevel"] = Decimal(Listed(kLogLevels, LongOf(logLevel)));
    m_Fields[u"LoggingLevel.enabled"] = enabled ? u"1" : u"0";
}

void CLaserSetupDlg::OnEnableLogging(bool enabled) {
    m_Fields[u"LoggingEnabled"] = enabled ? u"1" : u"0";
    m_Fields[u"LoggingLevel.enabled"] = enabled ? u"1" : u"0";
}

void CLaserSetupDlg::OnOK(const QVDialogFields& edited) {
    for (const auto& [key, value] : edited) m_Fields[key] = value;
    m_pDevice->OpenCommunicationsEx(qvSerial, ToInt(m_Fields, u"Port", 0),
                             Variant(m_Fields[u"DeviceName"]),
                             Variant(ToInt(m_Fields, u"BaudRate")),
                             Variant(ToInt(m_Fields, u"DataBits")),
                             Variant(ToInt(m_Fields, u"Parity")),
                             Variant(ToInt(m_Fields, u"StopBits")));
    m_pDevice->UpdateCommSetting(qvCPTFlowCtrl, Variant(int32_t{4}));
    m_pDevice->SetName(m_Fields[u"Name"]);
    m_pDevice->SetDeviceConfigProperty(qvDevConfigLogEnabled,
                                       Variant(ToInt(m_Fields, u"LoggingEnabled", 0) ? 1 : 0),
                                       Variant(), Variant(), Variant());
    m_pDevice->SetDeviceConfigProperty(qvDevConfigLogLevel,
                                       Variant(ToInt(m_Fields, u"LoggingLevel")), Variant(),
                                       Variant(), Variant());
    m_pDevice->Save();
}

QVComponentDialogRequest CLaserSetupDlg::Request() {
    QVComponentDialogRequest request;
    request.name = kQVLaserSetupDialog;
    request.texts = m_Fields;
    request.texts[u"caption"] = u"Laser";
    QVAddDialogField(request, u"SerialGroup", u"group", u"Serial Communications Parameters");
    QVAddDialogField(request, u"Port", u"digits", u"Port:");
    QVAddDialogField(request, u"DeviceName", u"readonly", u"DevName:");
    QVAddDialogField(request, u"BaudRate", u"list", u"BaudRate:", ListEntries(kBaudRates));
    QVAddDialogField(request, u"DataBits", u"list", u"DataBits:", ListEntries(kDataBits));
    QVAddDialogField(request, u"Parity", u"list", u"Parity:", ListEntries(kParities));
    QVAddDialogField(request, u"StopBits", u"list", u"StopBits:", ListEntries(kStopBits));
    QVAddDialogField(request, u"PropertiesGroup", u"group", u"Properties");
    QVAddDialogField(request, u"Name", u"edit", u"Name:");
    QVAddDialogField(request, u"UniqueID", u"readonly", u"UniqueID:");
    QVAddDialogField(request, u"Version", u"readonly", u"Version:");
    QVAddDialogField(request, u"LoggingGroup", u"group", u"Logging");
    QVAddDialogField(request, u"LoggingEnabled", u"check", u"Enable");
    QVAddDialogField(request, u"LoggingLevel", u"list", u"", ListEntries(kLogLevels));
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        const QVDialogAction decoded = QVDecodeDialogAction(argument);
        if (action == u"check") {
            OnEnableLogging(decoded.value == u"1");
        } else if (action == u"ok") {
            OnOK(decoded.fields);
        } else {
            return std::u16string();
        }
        return QVEncodeDialogFields(m_Fields);
    };
    return request;
}

int32_t CLaserSetupDlg::Run() {
    OnInitDialog();
    return QVErrorPrompt().RunComponentDialog(Request());
}

HRESULT CQVLaserObject::Configure() {
    CLaserSetupDlg dialog(this);
    dialog.Run();
    return S_OK;
}
