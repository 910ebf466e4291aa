#include "app/gui/translation/translation_format.h"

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
