#pragma once
// Text work of message boxes: putting the argument into a translated message
// and cutting a message into the lines of a box.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A translated message that carries one "%s" for its argument. Translations
// come from files anyone can edit, so they are never handed to a printf-style
// formatter: the first "%s" takes the argument as plain text, "%%" stands for
// "%", and every other "%" sequence (a second "%s", "%n", "%d" ...) stays as
// written.
std::u16string VQFormatTranslated(std::u16string_view format, std::u16string_view argument);

// The argument of a message box put in as VQFormatTranslated does; an
// argument of more than 80 characters is shortened to "..." and its last 80.
std::u16string VQInsertMessageArgument(const std::u16string& format, std::u16string argument);

// At most this many cuts at line feeds; the rest of the text is the last line.
inline constexpr size_t kMessageLineCuts = 16;

// The lines of a message: cut at each of the first 16 line feeds; whatever
// follows the last cut (the whole text when it has no line feed, further line
// feeds included) is the last line.
template <typename Text>
std::vector<Text> VQMessageLines(const Text& message) {
    std::vector<Text> lines;
    size_t start = 0;
    while (lines.size() < kMessageLineCuts) {
        const size_t feed = message.find(typename Text::value_type('\n'), start);
        if (feed == Text::npos) break;
        lines.push_back(message.substr(start, feed - start));
        start = feed + 1;
    }
    lines.push_back(message.substr(start));
    return lines;
}
