#include "app/core/messages/message_text.h"

namespace {

constexpr size_t kMostArgument = 80;

}  // namespace

std::u16string VQFormatTranslated(std::u16string_view format, std::u16string_view argument) {
    std::u16string out;
    out.reserve(format.size() + argument.size());
    bool argumentUsed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t next = i + 1 < format.size() ? format[i + 1] : u'\0';
        if (format[i] == u'%' && next == u'%') {
            out += u'%';
            ++i;
        } else if (format[i] == u'%' && next == u's' && !argumentUsed) {
            out += argument;
            argumentUsed = true;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::u16string VQInsertMessageArgument(const std::u16string& format, std::u16string argument) {
    if (argument.size() > kMostArgument)
        argument = u"..." + argument.substr(argument.size() - kMostArgument);
    return VQFormatTranslated(format, argument);
}
