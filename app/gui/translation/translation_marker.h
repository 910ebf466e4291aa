#pragma once
// The one argument a user-interface text may carry: "<%1" + argument + ">".
// When the character after the first ">" is another ">", that one closes the
// marker, so an argument may end with ">". The text is looked up with the
// argument taken out ("Copy <%1Map 3>" as "Copy <%1>") and the argument is put
// back into the translation as plain text, never through a format.

#include <string>
#include <string_view>

struct VQArgumentText {
    std::string lookup;    // the text with "<%1>" in place of the marker
    std::string argument;  // what stood between "<%1" and the closing ">"
    bool hasArgument = false;
};

// A text without a complete marker is its own lookup text.
VQArgumentText VQSplitArgument(std::string_view text);

inline constexpr std::u16string_view kVQArgumentPlace = u"<%1>";

// result with its first "<%1>" replaced by argument; unchanged without one.
std::u16string VQPutArgumentBack(std::u16string_view result, std::u16string_view argument);
