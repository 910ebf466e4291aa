#include "app/gui/translation/translation.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/gui/translation/translation_marker.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace os = kestrola::os;

namespace {

constexpr char16_t kKeyLineFeed = u'\uFFA4';
constexpr char16_t kValueLineFeed = u'\u00A4';
constexpr char16_t kValueLineFeedAlt = u'@';

thread_local char16_t t_Result[CVQTranslator::kResultChars];

std::u16string SectionName(int32_t sectionKey) {
    return os::cp1252ToUtf16(std::to_string(sectionKey));
}

// Keys cannot hold line feeds; the files write them as U+FFA4.
std::u16string KeyOf(std::u16string_view text) {
    std::u16string key(text);
    std::replace(key.begin(), key.end(), u'\n', kKeyLineFeed);
    return key;
}

std::u16string ValueLineFeeds(std::u16string text) {
    for (char16_t& c : text)
        if (c == kValueLineFeed || c == kValueLineFeedAlt) c = u'\n';
    return text;
}

bool WorthCollecting(std::u16string_view key) {
    return key.size() >= 2 && !(key[0] >= u'0' && key[0] <= u'9');
}

int32_t ParticlerKey() {
    static const int32_t key = static_cast<int32_t>(GetHash("VQParticler"));
    return key;
}

int32_t ReadLanguageNumber(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    return static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Lang"]);
}

const void* ConvertToNarrow(const char16_t* text, char* destination, int32_t capacity) {
    if (!text || !destination || capacity < 1) return nullptr;
    const std::string narrow = os::utf16ToCp1252(text);
    const size_t count = std::min(narrow.size(), static_cast<size_t>(capacity) - 1);
    std::memcpy(destination, narrow.data(), count);
    destination[count] = 0;
    return destination;
}

}  // namespace

void VQCopyCut(std::u16string_view text, char16_t* destination, int32_t capacity) {
    if (!destination || capacity < 1) return;
    const size_t count = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    std::copy_n(text.data(), count, destination);
    destination[count] = 0;
}

CVQTranslator::CVQTranslator(VQTranslatorSetup setup) : m_Setup(std::move(setup)) {}

bool CVQTranslator::LoadLanguage(bool force, CVQStatus* ctx, bool liveMode) {
    const int32_t number = ReadLanguageNumber(ctx);
    std::lock_guard guard(m_Lock);
    if (!force && m_bLoaded) return false;
    m_bLoaded = true;
    const std::u16string folder = m_Setup.interfaceFolder ? m_Setup.interfaceFolder() : u"";
    const bool collect = m_Setup.collectUntranslated && m_Setup.collectUntranslated();
    return m_Files.Select(number, liveMode, folder, collect);
}

int32_t CVQTranslator::LanguageNumber() const {
    std::lock_guard guard(m_Lock);
    return m_Files.Number();
}

std::u16string CVQTranslator::LanguageName() const {
    std::lock_guard guard(m_Lock);
    return m_Files.Name();
}

bool CVQTranslator::TranslationOn() const {
    std::lock_guard guard(m_Lock);
    return m_Files.TranslationOn();
}

const void* CVQTranslator::Translate(const void* text, void* destination, int32_t capacity,
                                     bool translate, int32_t sectionKey, uint32_t options) {
    if (!translate)
        return ConvertToNarrow(static_cast<const char16_t*>(text), static_cast<char*>(destination),
                               capacity);
    return Translate(static_cast<const char*>(text), static_cast<char16_t*>(destination), capacity,
                     sectionKey, options);
}

const char16_t* CVQTranslator::Translate(const char* text, char16_t* destination, int32_t capacity,
                                         int32_t sectionKey, uint32_t options) {
    if (!text || !*text || !destination || capacity < 1) return nullptr;
    if (!sectionKey && m_Setup.currentModuleKey) sectionKey = m_Setup.currentModuleKey();
    std::lock_guard guard(m_Lock);
    return TranslateLocked(text, destination, capacity, sectionKey, options);
}

const char16_t* CVQTranslator::TranslateLocked(const char* text, char16_t* destination,
                                               int32_t capacity, int32_t sectionKey,
                                               uint32_t options) {
    if (!*text || capacity < 1) return nullptr;
    if (options & VQTR_TWO_HALVES)
        if (const char* colon = std::strchr(text, ':'))
            return TranslateHalves(text, colon, destination, capacity, sectionKey);

    const std::u16string section = SectionName(sectionKey);
    const VQArgumentText split = VQSplitArgument(text);
    // The whole text is the key and the whole translation takes the argument;
    // only what lands in a buffer is cut, so a small buffer gets the
    // translation cut rather than the English.
    const std::u16string english = os::cp1252ToUtf16(split.lookup);
    const std::u16string key = KeyOf(english);
    std::optional<std::u16string> found = m_Files.Find(section, key);
    if (!found && WorthCollecting(key)) m_Files.Collect(section, key);
    std::u16string shown = english;
    if (found && m_Files.TranslationOn()) shown = ValueLineFeeds(std::move(*found));
    VQCopyCut(shown, destination, capacity);

    if (!split.hasArgument || shown.find(kVQArgumentPlace) == std::u16string::npos)
        return destination;
    std::u16string argument = os::cp1252ToUtf16(split.argument);
    if (sectionKey == ParticlerKey()) argument = TranslateArgument(section, argument);
    VQCopyCut(VQPutArgumentBack(shown, argument), t_Result, kResultChars);
    return t_Result;
}

const char16_t* CVQTranslator::TranslateHalves(const char* text, const char* colon,
                                               char16_t* destination, int32_t capacity,
                                               int32_t sectionKey) {
    const std::string name(text, colon);
    const char16_t* first = TranslateLocked(name.c_str(), destination, capacity, sectionKey, 0);
    if (!first || !*first) return nullptr;
    if (first != destination) VQCopyCut(first, destination, capacity);

    const int32_t used = static_cast<int32_t>(std::char_traits<char16_t>::length(destination));
    if (used + 1 >= capacity) return destination;
    destination[used] = u':';
    destination[used + 1] = 0;
    char16_t* rest = destination + used + 1;
    const int32_t restCapacity = capacity - used - 1;
    const char16_t* second = TranslateLocked(colon + 1, rest, restCapacity, sectionKey, 0);
    if (second && second != rest) VQCopyCut(second, rest, restCapacity);
    return destination;
}

std::u16string CVQTranslator::TranslateArgument(std::u16string_view section,
                                                const std::u16string& argument) const {
    if (!m_Files.TranslationOn() || argument.empty()) return argument;
    if (auto found = m_Files.FindInSection(section, KeyOf(argument + u">"))) return *found;
    if (auto found = m_Files.FindInSection(section, KeyOf(argument))) return *found;
    return argument;
}
