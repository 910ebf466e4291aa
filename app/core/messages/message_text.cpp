#include "app/core/messages/message_text.h"

namespace {

constexpr size_t kMostArgument = 80;

}  // namespace

std::u16string VQInsertMessageArgument(const std::u16string& format, std::u16string argument) {
    if (argument.size() > kMostArgument)
        argument = u"..." + argument.substr(argument.size() - kMostArgument);
    std::u16string text;
    text.reserve(format.size() + argument.size());
    bool inserted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t next = i + 1 < format.size() ? format[i + 1] : u'\0';
        if (format[i] == u'%' && next == u'%') {
            text += u'%';
            ++i;
        } else if (format[i] == u'%' && next == u's' && !inserted) {
            text += argument;
            inserted = true;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}
