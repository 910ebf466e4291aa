#include "app/gui/translation/language_files.h"

#include <system_error>

#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/wide_format.h"

namespace os = kestrola::os;

namespace {

constexpr std::u16string_view kCommonSection = u"Common";

// A key whose value is empty (left unfilled in a copied collection file) holds
// no translation.
std::optional<std::u16string> Filled(std::optional<std::u16string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

int32_t CVQLanguageFiles::ClampLanguage(int32_t number) {
    return (number >= 0 && number < kLastLanguage) ? number : kLastLanguage;
}

const char16_t* CVQLanguageFiles::LanguageName(int32_t clamped) {
    static constexpr const char16_t* kNames[] = {u"en", u"fr", u"de", u"jp", u"ch", u"ru"};
    return kNames[ClampLanguage(clamped)];
}

bool CVQLanguageFiles::Select(int32_t number, bool liveMode, const std::u16string& interfaceFolder,
                              bool collect) {
    number = ClampLanguage(number);
    const size_t mode = liveMode ? 1 : 0;
    if (number == m_Remembered[mode]) return false;
    m_Remembered[1 - mode] = -1;
    m_Remembered[mode] = number;
    m_nNumber = number;
    m_Name = LanguageName(number);

    m_LanguageFile = os::formatW(u"%sLang_%s.ini", interfaceFolder.c_str(), m_Name.c_str());
    m_LanguagePath = os::mapPath(m_LanguageFile);
    std::error_code error;
    m_bTranslationOn = std::filesystem::is_regular_file(m_LanguagePath, error);
    m_CollectionFile = collect
                           ? os::formatW(u"%sLangw_%s.ini", interfaceFolder.c_str(), m_Name.c_str())
                           : std::u16string();
    return true;
}

std::optional<std::u16string> CVQLanguageFiles::FindInSection(std::u16string_view section,
                                                              std::u16string_view key) const {
    if (m_LanguagePath.empty()) return std::nullopt;
    return Filled(os::loadIniFile(m_LanguagePath)->value(section, key));
}

std::optional<std::u16string> CVQLanguageFiles::Find(std::u16string_view section,
                                                     std::u16string_view key) const {
    if (m_LanguagePath.empty()) return std::nullopt;
    const auto document = os::loadIniFile(m_LanguagePath);
    if (auto found = Filled(document->value(section, key))) return found;
    return Filled(document->value(kCommonSection, key));
}

void CVQLanguageFiles::Collect(std::u16string_view section, std::u16string_view key) const {
    if (m_CollectionFile.empty()) return;
    const std::filesystem::path source = os::mapPath(m_CollectionFile);
    if (os::loadIniFile(source)->value(section, key)) return;
    const std::filesystem::path target = os::mapPath(m_CollectionFile, os::PathAccess::write);
    os::updateIniFile(source, target, [&](os::IniDocument& document) {
        if (document.value(section, key)) return false;
        document.setValue(section, key, u"");
        return true;
    });
}
