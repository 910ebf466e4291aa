#include "app/gui/translation/translation_marker.h"

VQArgumentText VQSplitArgument(std::string_view text) {
    VQArgumentText split;
    const size_t open = text.find("<%1");
    const size_t close = open == std::string_view::npos ? open : text.find('>', open + 3);
    if (close == std::string_view::npos) {
        split.lookup = text;
        return split;
    }
    const size_t end = (close + 1 < text.size() && text[close + 1] == '>') ? close + 1 : close;
    split.hasArgument = true;
    split.argument = text.substr(open + 3, end - open - 3);
    split.lookup = std::string(text.substr(0, open)) + "<%1>" + std::string(text.substr(end + 1));
    return split;
}

std::u16string VQPutArgumentBack(std::u16string_view result, std::u16string_view argument) {
    std::u16string joined(result);
    if (const size_t at = joined.find(kVQArgumentPlace); at != std::u16string::npos)
        joined.replace(at, kVQArgumentPlace.size(), argument);
    return joined;
}
