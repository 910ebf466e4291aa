#pragma once
// Translation of user-interface texts into the current language. Texts are
// written in English (narrow, code page 1252) and looked up in the language
// file under the owning module's section, then under "Common"; a text without
// a translation stays English. Thread-safe: the widget system calls it on the
// GUI thread and modules call it through general call 66 from any thread; the
// buffer that receives a text with its argument put back is per thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/gui/translation/language_files.h"

struct CVQStatus;

inline constexpr uint32_t VQTR_TWO_HALVES = 0x10;  // "Name:Value" is translated in halves

struct VQTranslatorSetup {
    // The "...\INTERFACE\" folder below the program folder.
    std::function<std::u16string()> interfaceFolder;
    // The start switch "SaveLang" (application flag 0x800).
    std::function<bool()> collectUntranslated;
    // The name key of the module that is current in the root (section key 0).
    std::function<int32_t()> currentModuleKey;
};

class CVQTranslator {
public:
    static constexpr int32_t kResultChars = 1024;

    explicit CVQTranslator(VQTranslatorSetup setup);

    // Selects the language from "Info"/"Lang" of the context's data. Unless
    // forced, only the very first call does anything. Answers true when the
    // language changed, so the caller sets every widget text again.
    bool LoadLanguage(bool force, CVQStatus* ctx, bool liveMode = false);

    // With translate set: text is narrow and destination receives at most
    // capacity - 1 wide characters and a zero; the answer is destination, a
    // per-thread result buffer of kResultChars when an argument was put back,
    // or null for a null or empty text. Section key 0 means the current
    // module. With translate clear: text is wide and is only converted into
    // destination as narrow text of at most capacity bytes.
    const void* Translate(const void* text, void* destination, int32_t capacity, bool translate,
                          int32_t sectionKey, uint32_t options);
    const char16_t* Translate(const char* text, char16_t* destination, int32_t capacity,
                              int32_t sectionKey = 0, uint32_t options = 0);

    int32_t LanguageNumber() const;
    std::u16string LanguageName() const;
    bool TranslationOn() const;

private:
    const char16_t* TranslateLocked(const char* text, char16_t* destination, int32_t capacity,
                                    int32_t sectionKey, uint32_t options);
    const char16_t* TranslateHalves(const char* text, const char* colon, char16_t* destination,
                                    int32_t capacity, int32_t sectionKey);
    std::u16string TranslateArgument(std::u16string_view section,
                                     const std::u16string& argument) const;

    VQTranslatorSetup m_Setup;
    mutable std::mutex m_Lock;
    CVQLanguageFiles m_Files;
    bool m_bLoaded = false;
};

// Copies text into destination, cut to capacity - 1 characters and a zero;
// nothing for a capacity below 1.
void VQCopyCut(std::u16string_view text, char16_t* destination, int32_t capacity);
