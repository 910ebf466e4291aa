#pragma once
// The language in use and its two ini files: the language file the
// translations come from (read-only) and, with the start switch "SaveLang",
// the collection file that gathers every text the language file lacks.
// Sections are the owning module's name key as a signed decimal, or "Common".

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class CVQLanguageFiles {
public:
    static constexpr int32_t kLastLanguage = 5;

    // 0 to 4 stay, every other number (negative ones too) selects 5.
    static int32_t ClampLanguage(int32_t number);
    static const char16_t* LanguageName(int32_t clamped);

    // Selects the language for normal or live mode. Does nothing and answers
    // false when the number is the one remembered for that mode; otherwise the
    // other mode forgets its number, the file paths are built below
    // interfaceFolder ("...\INTERFACE\") and translation is on when the
    // language file exists.
    bool Select(int32_t number, bool liveMode, const std::u16string& interfaceFolder, bool collect);

    int32_t Number() const { return m_nNumber; }
    const std::u16string& Name() const { return m_Name; }
    bool TranslationOn() const { return m_bTranslationOn; }
    const std::u16string& LanguageFile() const { return m_LanguageFile; }
    const std::u16string& CollectionFile() const { return m_CollectionFile; }

    // The translation of key in section of the language file (no fallback);
    // an empty value is none.
    std::optional<std::u16string> FindInSection(std::u16string_view section,
                                                std::u16string_view key) const;
    // The translation of key in section, else in "Common"; empty values are none.
    std::optional<std::u16string> Find(std::u16string_view section, std::u16string_view key) const;
    // With a collection file: adds key with an empty value to its section
    // unless it is there already (so repeated texts do not rewrite the file
    // every pass). Without one nothing happens.
    void Collect(std::u16string_view section, std::u16string_view key) const;

private:
    int32_t m_nNumber = 0;
    std::u16string m_Name = u"en";
    std::array<int32_t, 2> m_Remembered{-1, -1};  // normal mode, live mode
    std::u16string m_LanguageFile;
    std::u16string m_CollectionFile;
    std::filesystem::path m_LanguagePath;  // native, fixed when selected
    bool m_bTranslationOn = false;
};
