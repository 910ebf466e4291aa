#include "hardware/support/qv_err_handler.h"

#include <cstdio>

#include "hardware/support/error_prompt.h"
#include "hardware/support/message_template.h"
#include "platform/com/error_info.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace com = kestrola::com;
namespace os = kestrola::os;

namespace {

constexpr std::u16string_view kLabels[] = {u"ErrorMessage: ", u"System: ",    u"Component: ",
                                           u"Controller: ",   u"Functions: ", u"Suggestion: "};
constexpr char16_t kSeparator = u',';

// The separator that ends the value begun at `from`: a comma followed by the
// line feed and label of a later entry, or the comma that ends the text. A
// value may so hold commas and backslashes as they are, and the text stays
// the plain format every client reads. A text whose entries end otherwise is
// cut at the first comma.
size_t findSeparator(std::u16string_view text, size_t from, int index) {
    for (size_t at = text.find(kSeparator, from); at != std::u16string_view::npos;
         at = text.find(kSeparator, at + 1)) {
        if (at + 1 == text.size()) return at;
        const std::u16string_view next = text.substr(at + 1);
        if (next.front() != u'\n') continue;
        for (size_t later = static_cast<size_t>(index) + 1; later < std::size(kLabels); ++later)
            if (next.substr(1).starts_with(kLabels[later])) return at;
    }
    return text.find(kSeparator, from);
}

std::optional<std::u16string> progIdOf(const com::CLSID& clsid) {
    auto progId = os::regGetString(HKEY_CLASSES_ROOT,
                                   u"CLSID\\" + com::guidToU16String(clsid) + u"\\ProgID", u"");
    if (!progId || progId->empty()) return std::nullopt;
    return progId;
}

}  // namespace

CQVErrHandler::CQVErrHandler(int32_t noThrow, CQVLogger* logger)
    : m_Source(std::u16string()), m_nNoThrow(noThrow), m_pLogger(logger) {}

void CQVErrHandler::Reset() {
    m_Description.clear();
    m_Summary.clear();
    m_Source = u"Unknown source";
    m_hr = S_OK;
    for (Index i : {kMessage, kFunctions, kSuggestion}) {
        m_Values[i].clear();
        m_Inherited[i].clear();
    }
}

void CQVErrHandler::SetError(HRESULT hr, const char* text) {
    m_hr = hr;
    if (!text) return;
    if (auto expanded = QVExpandMessageTemplate(text))
        m_Values[kMessage] = os::cp1252ToUtf16(*expanded);
}

void CQVErrHandler::SetFromComError(const _com_error& error) {
    m_hr = error.Error();
    std::u16string description = error.Description();
    if (!description.empty()) m_Description = std::move(description);
    m_Guid = error.GUID();
    std::u16string source = error.Source();
    if (m_Guid != com::GUID_NULL && source.size() < 2)
        m_Source = progIdOf(m_Guid);
    else if (source.size() > 1)
        m_Source = std::move(source);
    m_Values[kMessage] = QVStandardErrorText(m_hr);

    ParseDescription();

    for (Index i : {kController, kComponent, kSystem, kMessage})
        if (!m_Inherited[i].empty()) m_Values[i] = m_Inherited[i];
    m_Values[kFunctions] = m_Inherited[kFunctions];
    m_Values[kSuggestion] = m_Inherited[kSuggestion];
}

void CQVErrHandler::AddFunctionName(const char* name) {
    m_Values[kFunctions].clear();
    if (name) m_Values[kFunctions] = u"\n\t" + os::cp1252ToUtf16(name);
    m_Values[kFunctions] += m_Inherited[kFunctions];
}

void CQVErrHandler::SetSourceFromCLSID(const com::CLSID& clsid) {
    if (auto progId = progIdOf(clsid)) {
        m_Source = std::move(progId);
        return;
    }
    if (m_pLogger) m_pLogger->Log(3400, "Source name not available\n");
}

std::u16string CQVErrHandler::GetDescription() {
    BuildDescription();
    return m_Description;
}

std::u16string CQVErrHandler::GetSummary() {
    BuildSummary();
    return m_Summary;
}

void CQVErrHandler::BuildDescription() {
    m_Description.clear();
    for (int i = 0; i < kCount; ++i) {
        m_Description += u'\n';
        m_Description += kLabels[i];
        m_Description += m_Values[i];
        m_Description += kSeparator;
    }
}

void CQVErrHandler::BuildSummary() {
    BuildDescription();
    char hr[16];
    std::snprintf(hr, sizeof hr, "%x", static_cast<uint32_t>(m_hr));
    m_Summary = u"HRESULT: 0x" + os::utf8ToUtf16(hr) + u"\nFrom: " +
                (m_Source ? *m_Source : u"<Unknown>") + u"\n\nShow error description details?";
}

void CQVErrHandler::ParseDescription() {
    if (m_Description.size() < 3) {
        m_Description.clear();
        return;
    }
    const std::u16string_view text = m_Description;
    size_t rest = 0;  // the remaining text begins here
    for (int i = 0; i < kCount; ++i) {
        const size_t label = text.find(kLabels[i], rest);
        if (label == std::u16string_view::npos) continue;
        rest = label;
        const size_t valueStart = label + kLabels[i].size();
        const size_t separator = findSeparator(text, valueStart, i);
        if (separator == std::u16string_view::npos) continue;
        m_Inherited[i] = text.substr(valueStart, separator - valueStart);
        rest = separator;
    }
}

void CQVErrHandler::PostErrorInfo() {
    BuildDescription();
    com::ComPtr<com::ICreateErrorInfo> create;
    if (FAILED(com::CreateErrorInfo(create.put())) || !create) return;
    create->SetDescription(m_Description.c_str());
    create->SetSource(m_Source ? m_Source->c_str() : nullptr);
    create->SetGUID(m_Guid);
    com::ComPtr<com::IErrorInfo> info = create.as<com::IErrorInfo>();
    if (!info) return;
    com::SetErrorInfo(0, info.get());
    if (m_nNoThrow == 0) throw _com_error(m_hr, info.detach());
}

void CQVErrHandler::Report() {
    BuildSummary();
    IQVErrorPrompt& prompt = QVErrorPrompt();
    switch (m_nDisplayMode) {
        case 0:
        case 1:
        case 3:
            break;
        case 2:
            if (prompt.Ask({m_Summary, u"Error Information", MB_YESNO}) == IDYES)
                prompt.Ask({m_Description, u"Error Details", MB_OK});
            break;
        default:
            // No caption given: the system's default one.
            prompt.Ask({u"invalid display mode", u"Error", MB_OK});
            break;
    }
    if (m_nDisplayMode == 0 || m_nDisplayMode == 2 || m_nDisplayMode == 3)
        Log(u" *** Error *** " + m_Summary + m_Description);
}

void CQVErrHandler::Log(const std::u16string& text) {
    if (m_pLogger) m_pLogger->Log(3400, "%s", os::utf16ToCp1252(text).c_str());
}
