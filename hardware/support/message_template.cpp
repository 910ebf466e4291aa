#include "hardware/support/message_template.h"

std::optional<std::string> QVExpandMessageTemplate(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) break;  // a final lone '%' gives nothing
        const char c = text[i];
        switch (c) {
            case '0':
                return out;
            case 'n':
                out += "\r\n";
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                if (c >= '1' && c <= '9') return std::nullopt;
                out += c;
        }
    }
    return out;
}
