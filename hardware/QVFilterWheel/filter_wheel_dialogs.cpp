// The filter wheel's setup and configure dialogs, and the engine's Setup and
// Configure that run them.

#include "hardware/QVFilterWheel/filter_wheel_dialogs.h"

#include <cmath>
#include <cstdlib>

#include "hardware/support/error_prompt.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
namespace os = kestrola::os;
using com::Variant;

namespace {

std::u16string Decimal(int64_t value) {
    return os::formatW(u"%lld", static_cast<long long>(value));
}

int32_t ToInt(const std::u16string& text, int32_t fallback = 0) {
    const std::string narrow(text.begin(), text.end());
    char* end = nullptr;
    const long value = std::strtol(narrow.c_str(), &end, 10);
    return end == narrow.c_str() ? fallback : static_cast<int32_t>(value);
}

double ToDouble(const std::u16string& text) {
    const std::string narrow(text.begin(), text.end());
    return std::strtod(narrow.c_str(), nullptr);
}

std::u16string Field(const QVDialogFields& fields, const char16_t* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::u16string() : found->second;
}

std::u16string VariantText(const Variant& value) {
    std::u16string text;
    if (value.vt != VT_EMPTY) value.toText(&text);
    return text;
}

constexpr std::pair<const char16_t*, int32_t> kInterfaces[] = {
    {u"GPIB", 1}, {u"IP", 3}, {u"Serial", 2}, {u"USB", 4}};  // sorted, as the list shows them
constexpr std::pair<const char16_t*, int32_t> kLogLevels[] = {
    {u"Errors Only", 0},
    {u"Warnings and Errors", 1},
    {u"Success, Warnings, and Errors", 2},
    {u"All Information", 3}};

template <size_t N>
std::u16string ListEntries(const std::pair<const char16_t*, int32_t> (&entries)[N]) {
    std::u16string text;
    for (const auto& [name, value] : entries) {
        if (!text.empty()) text += u'|';
        text += name;
        text += u'=';
        text += Decimal(value);
    }
    return text;
}

}  // namespace

std::u16string QVWholeWavelengthText(double value) {
    return Decimal(static_cast<int64_t>(std::llround(std::fabs(value))));
}

std::u16string QVWavelengthText(double value) {
    return os::formatW(u"%.10g", value);
}

// ---- setup ----

void CFilterWheelSetupDlg::OnInitDialog() {
    m_pDevice->GetIndexPosition(&m_Position, Variant(int32_t{0}));
    m_pDevice->GetIndexMaxPosition(&m_MaxPosition, Variant());
    m_pDevice->GetIndexMinPosition(&m_MinPosition, Variant());
    m_Fields[u"Min"] = Decimal(m_MinPosition);
    m_Fields[u"Max"] = Decimal(m_MaxPosition);
    ShowFilter(m_Position);
}

void CFilterWheelSetupDlg::ShowFilter(int32_t position) {
    std::u16string description;
    double low = 0, high = 0;
    m_pDevice->GetFilterInfo(position, &description, &low, &high);
    m_Fields[u"Position"] = Decimal(position);
    m_Fields[u"Description"] = description;
    m_Fields[u"MinWavelength"] = QVWholeWavelengthText(low);
    m_Fields[u"MaxWavelength"] = QVWholeWavelengthText(high);
}

void CFilterWheelSetupDlg::OnDeltaposPositionSpin(int32_t delta) {
    const int32_t next = m_Position + delta;
    if (next < m_MinPosition || next > m_MaxPosition) return;
    m_pDevice->SetIndexPosition(next, Variant(int32_t{0}));
    m_Position = next;
    ShowFilter(next);
}

QVComponentDialogRequest CFilterWheelSetupDlg::Request() {
    QVComponentDialogRequest request;
    request.name = kQVFilterWheelSetupDialog;
    request.texts = m_Fields;
    request.texts[u"caption"] = u"Filter Wheel Setup";
    const std::u16string range = Decimal(m_MinPosition) + u"|" + Decimal(m_MaxPosition);
    QVAddDialogField(request, u"Position", u"spin", u"Position", range);
    QVAddDialogField(request, u"Min", u"readonly", u"Min:");
    QVAddDialogField(request, u"Max", u"readonly", u"Max:");
    QVAddDialogField(request, u"FilterGroup", u"group", u"Filter Information");
    QVAddDialogField(request, u"Description", u"readonly", u"Description");
    QVAddDialogField(request, u"MinWavelength", u"readonly", u"Min Wavelength");
    QVAddDialogField(request, u"MaxWavelength", u"readonly", u"Max Wavelength");
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        if (action != u"spin") return std::u16string();
        OnDeltaposPositionSpin(ToInt(QVDecodeDialogAction(argument).value));
        return QVEncodeDialogFields(m_Fields);
    };
    return request;
}

int32_t CFilterWheelSetupDlg::Run() {
    OnInitDialog();
    return QVErrorPrompt().RunComponentDialog(Request());
}

// ---- configure ----

void CFilterWheelConfigDlg::OnInitDialog() {
    qvCommType commType = qvCommType(0);
    int32_t port = 0;
    Variant deviceName;
    m_pDevice->GetCommParams(&commType, &port, &deviceName, nullptr, nullptr, nullptr, nullptr);
    std::u16string name, uniqueId;
    m_pDevice->GetName(&name);
    m_pDevice->GetUniqueId(&uniqueId);
    int32_t position = 0;
    m_pDevice->GetIndexPosition(&position, Variant(int32_t{0}));
    m_pDevice->GetIndexMinPosition(&m_MinPosition, Variant());
    m_pDevice->GetIndexMaxPosition(&m_MaxPosition, Variant());
    Variant motor;
    m_pDevice->GetDeviceConfigProperty(qvDevConfigMotorIndex, &motor);
    Variant logEnabled, logLevel;
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogEnabled, &logEnabled);
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogLevel, &logLevel);
    int32_t enabled = 0;
    CQVDevice::VariantToLong(logEnabled, &enabled);
    double level = -1;
    if (SUCCEEDED(logLevel.changeType(VT_R8))) level = logLevel.dblVal;

    m_Fields[u"Interface"] = Decimal(static_cast<int32_t>(commType));
    m_Fields[u"Port"] = Decimal(port);
    m_Fields[u"DeviceName"] = VariantText(deviceName);
    m_Fields[u"Name"] = name;
    m_Fields[u"UniqueID"] = uniqueId;
    m_Fields[u"MinPosition"] = Decimal(m_MinPosition);
    m_Fields[u"MaxPosition"] = Decimal(m_MaxPosition);
    int32_t motorIndex = 0;
    CQVDevice::VariantToLong(motor, &motorIndex);
    m_Fields[u"Motor"] = Decimal(motorIndex);
    m_Fields[u"LoggingEnabled"] = enabled ? u"1" : u"0";
    m_Fields[u"LoggingLevel"] = Decimal(static_cast<int32_t>(level));
    m_Fields[u"LoggingLevel.enabled"] = enabled ? u"1" : u"0";
    LoadPosition(position);
}

void CFilterWheelConfigDlg::LoadPosition(int32_t position) {
    std::u16string description;
    double low = 0, high = 0;
    m_pDevice->GetFilterInfo(position, &description, &low, &high);
    Variant extended;
    m_pDevice->GetExtendedPositionInfo(position, &extended);
    int32_t extendedValue = 0;
    CQVDevice::VariantToLong(extended, &extendedValue);
    m_Fields[u"Position"] = Decimal(position);
    m_Fields[u"FilterDescription"] = description;
    m_Fields[u"MinWavelength"] = QVWavelengthText(low);
    m_Fields[u"MaxWavelength"] = QVWavelengthText(high);
    m_Fields[u"ExtendedInfo"] = Decimal(extendedValue);
}

void CFilterWheelConfigDlg::StorePosition(int32_t position, const QVDialogFields& fields) {
    m_pDevice->SetFilterInfo(position, Field(fields, u"FilterDescription"),
                             ToDouble(Field(fields, u"MinWavelength")),
                             ToDouble(Field(fields, u"MaxWavelength")));
    m_pDevice->SetExtendedPositionInfo(position, Variant(Field(fields, u"ExtendedInfo")));
}

void CFilterWheelConfigDlg::OnDeltaposPositionSpin(const QVDialogFields& edited, int32_t delta) {
    for (const auto& [key, value] : edited) m_Fields[key] = value;
    const int32_t leaving = ToInt(Field(m_Fields, u"Position"));
    const int32_t next = leaving + delta;
    if (next < m_MinPosition || next > m_MaxPosition) return;
    StorePosition(leaving, m_Fields);
    LoadPosition(next);
}

void CFilterWheelConfigDlg::OnEnableLogging(bool enabled) {
    m_Fields[u"LoggingEnabled"] = enabled ? u"1" : u"0";
    m_Fields[u"LoggingLevel.enabled"] = enabled ? u"1" : u"0";
}

void CFilterWheelConfigDlg::OnOK(const QVDialogFields& edited) {
    for (const auto& [key, value] : edited) m_Fields[key] = value;
    StorePosition(ToInt(Field(m_Fields, u"Position")), m_Fields);
    m_pDevice->SetDeviceConfigProperty(qvDevConfigLogEnabled,
                                       Variant(ToInt(Field(m_Fields, u"LoggingEnabled")) ? 1 : 0),
                                       Variant(), Variant(), Variant());
    m_pDevice->SetDeviceConfigProperty(qvDevConfigLogLevel,
                                       Variant(ToInt(Field(m_Fields, u"LoggingLevel"), -1)),
                                       Variant(), Variant(), Variant());
    m_pDevice->Save();
}

QVComponentDialogRequest CFilterWheelConfigDlg::Request() {
    QVComponentDialogRequest request;
    request.name = kQVFilterWheelConfigDialog;
    request.texts = m_Fields;
    request.texts[u"caption"] = u"Filter Wheel Configure";
    const std::u16string range = Decimal(m_MinPosition) + u"|" + Decimal(m_MaxPosition);
    QVAddDialogField(request, u"CommGroup", u"group", u"Communications Settings");
    QVAddDialogField(request, u"Interface", u"list", u"Interface:", ListEntries(kInterfaces));
    QVAddDialogField(request, u"Port", u"digits", u"Port:");
    QVAddDialogField(request, u"DeviceName", u"edit", u"Device Name:");
    QVAddDialogField(request, u"Name", u"edit", u"Description:");
    QVAddDialogField(request, u"UniqueID", u"readonly", u"Unique ID:");
    QVAddDialogField(request, u"WheelGroup", u"group", u"Filter Wheel Properties");
    QVAddDialogField(request, u"MinPosition", u"readonly", u"Min Position");
    QVAddDialogField(request, u"MaxPosition", u"readonly", u"Max Position:");
    QVAddDialogField(request, u"FilterGroup", u"group", u"Filter Settings");
    QVAddDialogField(request, u"Position", u"spin", u"Position:", range);
    QVAddDialogField(request, u"MinWavelength", u"edit", u"Min Wavelength:");
    QVAddDialogField(request, u"MaxWavelength", u"edit", u"Max Wavelength:");
    QVAddDialogField(request, u"FilterDescription", u"edit", u"Description:");
    QVAddDialogField(request, u"ExtendedInfo", u"edit", u"Extended Info:");
    QVAddDialogField(request, u"LoggingGroup", u"group", u"Logging");
    QVAddDialogField(request, u"LoggingEnabled", u"check", u"Enable");
    QVAddDialogField(request, u"LoggingLevel", u"list", u"", ListEntries(kLogLevels));
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        const QVDialogAction decoded = QVDecodeDialogAction(argument);
        if (action == u"spin") {
            OnDeltaposPositionSpin(decoded.fields, ToInt(decoded.value));
        } else if (action == u"check") {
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

int32_t CFilterWheelConfigDlg::Run() {
    OnInitDialog();
    return QVErrorPrompt().RunComponentDialog(Request());
}

// ---- the engine's dialogs ----

HRESULT CQVFilterWheelObject::Configure() {
    CFilterWheelConfigDlg dialog(this);
    dialog.Run();
    return S_OK;
}

// The setup window is shown through the prompt, which owns it; each call
// shows it anew with the wheel's current state.
HRESULT CQVFilterWheelObject::Setup() {
    CFilterWheelSetupDlg dialog(this);
    dialog.Run();
    return S_OK;
}
