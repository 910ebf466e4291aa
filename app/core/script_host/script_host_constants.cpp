#include "app/core/script_host/script_host_constants.h"

#include <array>
#include <utility>

#include "platform/os/text.h"

namespace {

constexpr std::array<std::pair<const char*, int32_t>, 28> kConstants{{
    {"KR_AA", KR_AA},           {"KR_VV", KR_VV},           {"KR_BUTTON", KR_BUTTON},
    {"KR_STATIC", KR_STATIC},   {"KR_ROWCOL", KR_ROWCOL},   {"KR_FRAME", KR_FRAME},
    {"KR_EDIT", KR_EDIT},       {"KR_CHECK", KR_CHECK},     {"KR_RADIO", KR_RADIO},
    {"KR_TOGGLE", KR_TOGGLE},   {"KR_AREA", KR_AREA},       {"KR_COMBO", KR_COMBO},
    {"KR_SPINNER", KR_SPINNER}, {"KR_SLIDER", KR_SLIDER},   {"KR_IMAGE", KR_IMAGE},
    {"KR_EDITSP", KR_EDITSP},   {"KR_INSERT", KR_INSERT},   {"KR_RESULT", KR_RESULT},
    {"KR_SIZES", KR_SIZES},     {"KR_INT", KR_INT},         {"KR_REAL", KR_REAL},
    {"KR_CSTR", KR_CSTR},       {"KR_WSTR", KR_WSTR},       {"KR_DISABLED", KR_DISABLED},
    {"KR_ATTACHX", KR_ATTACHX}, {"KR_ATTACHY", KR_ATTACHY}, {"KR_SMALL_MARG", KR_SMALL_MARG},
    {"KR_SMFRAME", KR_SMFRAME},
}};

std::u16string BuildConstantsText() {
    std::string text;
    for (const auto& [name, value] : kConstants)
        text += std::string("Const ") + name + " = " + std::to_string(value) + "\n\t\t\t";
    return kestrola::os::cp1252ToUtf16(text);
}

}  // namespace

const std::u16string& ScriptConstantsText() {
    static const std::u16string text = BuildConstantsText();
    return text;
}

int32_t ScriptConstantsLines() {
    return static_cast<int32_t>(kConstants.size());
}
