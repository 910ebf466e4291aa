/*
 * Holds the module's single CVQFiler, built on the first use of Filer(), and translates messages
 * through its root.
 */
#include "filer_state.h"

#include <vector>

#include "platform/os/text.h"
#include "sdk/vq_codes.h"

CVQFiler::CVQFiler() = default;

CVQFiler& Filer() {
    static CVQFiler filer;
    return filer;
}

std::u16string TranslatedText(const char16_t* english, int32_t room, CVQStatus* ctx) {
    const std::string narrow = kestrola::os::utf16ToCp1252(english);  // the call reads Windows-1252
    // The extra zeroed element ends the text even when the call fills the whole room; a first
    // character still zero means no translation.
    std::vector<char16_t> translated(static_cast<size_t>(room) + 1, u'\0');
    Filer().Root()->RootCall(VQR_TRANSLATE, ctx, room, 0, const_cast<char*>(narrow.c_str()), translated.data(),
                             nullptr, nullptr);
    return translated[0] ? std::u16string(translated.data()) : std::u16string(english);
}
