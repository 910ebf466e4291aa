#include "hardware/devicebase/qv_accessory_dialog_model.h"

#include <cstdlib>

#include "hardware/devicebase/qv_device.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/field_numbers.h"

namespace {

constexpr CQVAccessoryDialog::Entry kLogLevelEntries[] = {
    {u"Errors Only", 0},
    {u"Warnings and Errors", 1},
    {u"Success, Warnings, and Errors", 2},
    {u"All Information", 3}};

}  // namespace

const std::span<const CQVAccessoryDialog::Entry> CQVAccessoryDialog::kLogLevels = kLogLevelEntries;

int32_t CQVAccessoryDialog::Run() {
    OnInitDialog();
    return QVErrorPrompt().RunComponentDialog(Request());
}

void CQVAccessoryDialog::ShowModeless(const std::shared_ptr<CQVAccessoryDialog>& model) {
    model->OnInitDialog();
    QVComponentDialogRequest request = model->Request();
    request.act = [alive = std::weak_ptr<CQVAccessoryDialog>(model),
                   act = std::move(request.act)](const std::u16string& action,
                                                 const std::u16string& argument) {
        const std::shared_ptr<CQVAccessoryDialog> held = alive.lock();
        return held && act ? act(action, argument) : std::u16string();
    };
    QVErrorPrompt().ShowComponentDialog(model->WindowId(), request);
}

void CQVAccessoryDialog::HideModeless() {
    QVErrorPrompt().HideComponentDialog(WindowId());
}

void CQVAccessoryDialog::OnEnableLogging(bool enabled) {
    m_Fields[u"LoggingEnabled"] = enabled ? u"1" : u"0";
    m_Fields[u"LoggingLevel.enabled"] = enabled ? u"1" : u"0";
}

void CQVAccessoryDialog::ReadControls(const QVDialogFields& edited) {
    for (const auto& [key, value] : edited) m_Fields[key] = value;
}

void CQVAccessoryDialog::ShowLogging(bool enabled, int32_t level) {
    OnEnableLogging(enabled);
    m_Fields[u"LoggingLevel"] = Decimal(Listed(kLogLevels, level));
}

void CQVAccessoryDialog::StoreLogging(CQVDevice& device) const {
    using kestrola::com::Variant;
    device.SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigLogEnabled,
                                   Variant(ToInt(Field(u"LoggingEnabled")) ? 1 : 0), Variant(),
                                   Variant(), Variant());
    device.SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigLogLevel,
                                   Variant(ToInt(Field(u"LoggingLevel"), -1)), Variant(), Variant(),
                                   Variant());
}

std::u16string CQVAccessoryDialog::Decimal(int64_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

int32_t CQVAccessoryDialog::ToInt(const std::u16string& text, int32_t fallback) {
    const std::string narrow(text.begin(), text.end());
    char* end = nullptr;
    const long value = std::strtol(narrow.c_str(), &end, 10);
    return end == narrow.c_str() ? fallback : static_cast<int32_t>(value);
}

std::u16string CQVAccessoryDialog::ListEntries(std::span<const Entry> entries) {
    std::u16string text;
    for (const auto& [name, value] : entries) {
        if (!text.empty()) text += u'|';
        text += name;
        text += u'=';
        text += Decimal(value);
    }
    return text;
}

int32_t CQVAccessoryDialog::Listed(std::span<const Entry> entries, int32_t value) {
    for (const auto& [name, listed] : entries)
        if (listed == value) return value;
    return -1;
}

int32_t CQVAccessoryDialog::LongOf(const kestrola::com::VARIANT& value, int32_t fallback) {
    int32_t number = fallback;
    CQVDevice::VariantToLong(value, &number);
    return number;
}

std::u16string CQVAccessoryDialog::Field(const char16_t* key) const {
    const auto found = m_Fields.find(key);
    return found == m_Fields.end() ? std::u16string() : found->second;
}

QVComponentDialogRequest CQVAccessoryDialog::NewRequest(const char16_t* name,
                                                        const char16_t* caption) {
    QVComponentDialogRequest request;
    request.name = name;
    request.texts = m_Fields;
    request.texts[u"caption"] = caption;
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        m_Refusal.clear();
        if (!OnAction(action, QVDecodeDialogAction(argument))) return std::u16string();
        if (!m_Refusal.empty()) return QVEncodeDialogFields({{kQVDialogRefusal, m_Refusal}});
        return QVEncodeDialogFields(m_Fields);
    };
    return request;
}

bool CQVAccessoryDialog::ExchangeInt(const char16_t* key, int32_t* value) {
    if (QVWholeInteger(Field(key), value)) return true;
    m_Refusal = kQVEnterInteger;
    return false;
}

bool CQVAccessoryDialog::ExchangeDouble(const char16_t* key, double* value) {
    if (QVWholeNumber(Field(key), value)) return true;
    m_Refusal = kQVEnterNumber;
    return false;
}

void CQVAccessoryDialog::AddLoggingFields(QVComponentDialogRequest& request) {
    QVAddDialogField(request, u"LoggingGroup", u"group", u"Logging");
    QVAddDialogField(request, u"LoggingEnabled", u"check", u"Enable");
    QVAddDialogField(request, u"LoggingLevel", u"list", u"", ListEntries(kLogLevels));
}
