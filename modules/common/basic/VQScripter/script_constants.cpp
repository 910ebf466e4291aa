/*
 * Turns named constants from a file into "Const" lines for scripts, and macro text with
 * "[name:choices]" placeholders into finished code. Both halves keep their state in the params
 * tree: LoadScriptConstants fills the list that ConstantDeclarations searches, and SelectMacro
 * stores the variables that FillMacroBody reads back. Loading therefore comes before checking, and
 * selecting before filling. A declaration is added in two steps: find which constants a text uses,
 * then let DeclarationLine choose the place or report that the line is there already.
 */
#include "script_constants.h"

#include <vector>

#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "script_file.h"
#include "scripter.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string Trim(std::u16string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && IsBlank(text[a])) ++a;
    while (b > a && IsBlank(text[b - 1])) --b;
    return std::u16string(text.substr(a, b - a));
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return text;
}

std::u16string WithoutBlanks(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u' ' && c != u'\t') out += c;
    return out;
}

bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

// 99 lies above every base used here, so the one test "digit < base" in ParseConstantValue ends a
// number both at a foreign character and at a digit too large for the base, such as 8 in octal.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 99;
}

}  // namespace

int32_t ParseConstantValue(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'&') {
        ++i;
        base = 8;
        if (i < text.size() && (text[i] == u'H' || text[i] == u'h')) {
            base = 16;
            ++i;
        } else if (i < text.size() && (text[i] == u'O' || text[i] == u'o')) {
            ++i;
        }
    }
    // Unsigned arithmetic lets a number of more than 32 bits wrap; overflow of a signed value
    // would be undefined.
    uint32_t value = 0;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i)
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(text[i]));
    // "&HFFFF" is a 16-bit literal: the language reads it as -1.
    int32_t result = static_cast<int32_t>(value);
    // Example: "&H8000" gives 0x8000 - 0x10000 = -32768, while "&H8000&" stops at the type mark
    // and stays 32768. A decimal 32768 is left alone too.
    if (base != 10 && value <= 0xFFFF && value >= 0x8000 && !(i < text.size() && text[i] == u'&'))
        result = static_cast<int32_t>(value) - 0x10000;
    // negated as unsigned: "-2147483648" is INT_MIN, and -INT_MIN wraps to it
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(result)) : result;
}

bool LoadScriptConstants(const CVQVar& params, const std::filesystem::path& file) {
    std::u16string text;
    if (!ReadScriptFile(file, text)) return false;
    CVQVar list = params["MACRO_CONSTANTS"];
    list.Remove(1);
    std::vector<std::u16string> lines;
    if (SplitText(text, u"\n", lines) == 0) lines = {text};
    std::u16string function;
    int32_t count = 0;
    for (const std::u16string& raw : lines) {
        const std::u16string line = Trim(raw);
        // A comment line names the function for the constants below it, until the next comment
        // line replaces that name.
        if (line.starts_with(u"'")) function = Trim(line.substr(1));
        if (line.size() < 5 || Lower(line.substr(0, 5)) != u"const") continue;
        std::vector<std::u16string> pieces;
        // The name starts after "const" and one separating character. "Const A = 5" splits into "A
        // " and " 5"; a line without "=" or with two of them gives another piece count and is
        // skipped.
        if (SplitText(line.size() > 6 ? line.substr(6) : std::u16string(), u"=", pieces) != 2)
            continue;
        // count moves only for accepted lines, so the entries are numbered from 0 without gaps, as
        // the loop in ConstantDeclarations expects.
        CVQVar entry = list[count++];
        entry["Constant"] = kestrola::os::utf16ToCp1252(Trim(pieces[0])).c_str();
        entry["Value"] = ParseConstantValue(Trim(pieces[1]));
        entry["Function"] = kestrola::os::utf16ToCp1252(function).c_str();
    }
    return true;
}

int32_t DeclarationLine(const std::vector<std::u16string>& lines,
                        const std::u16string& declaration) {
    const std::u16string wanted = Lower(WithoutBlanks(declaration));
    size_t head = lines.size();
    // The loop runs on past head because an equal line may stand anywhere in the script. For "'
    // title", "Const A = 1", "x = A" head is 2. An empty line counts as code; when only comments
    // and constants are found, head stays lines.size(), which means appending.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string line = Lower(Trim(lines[i]));
        if (i < head && !line.starts_with(u"'") && !line.starts_with(u"rem") &&
            !line.starts_with(u"const"))
            head = i;
        if (WithoutBlanks(line) == wanted) return -1;
    }
    return static_cast<int32_t>(head);
}

std::u16string InsertConstDeclaration(const std::u16string& text,
                                      const std::u16string& declaration) {
    std::vector<std::u16string> lines;
    if (SplitText(text, u"\n", lines) == 0) lines = {text};
    const int32_t head = DeclarationLine(lines, declaration);
    if (head < 0) return text;
    if (text.empty()) return declaration + u"\n";
    // Lines keep the ending the script already uses.
    const bool crlf = text.find(u"\r\n") != std::u16string::npos;
    // The text was split at "\n" alone, so the lines of a CRLF script still carry their "\r" and
    // the new line needs its own.
    lines.insert(lines.begin() + head, crlf ? declaration + u"\r" : declaration);
    std::u16string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? u"\n" : u"") + lines[i];
    return out;
}

std::vector<std::u16string> ConstantDeclarations(const CVQVar& params, const std::u16string& text) {
    std::vector<std::u16string> declarations;
    CVQVar list = params["MACRO_CONSTANTS"];
    const int32_t count = list.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string name = NodeText(list[i]["Constant"]);
        if (name.empty()) continue;
        for (size_t p = text.find(name); p != std::u16string::npos; p = text.find(name, p + 1)) {
            const size_t end = p + name.size();
            // Only a whole word counts: for MAX in "xMAX + MAX" the hit at 1 has a word character
            // before it, so the search goes on to the hit at 7. Letter case must match.
            if ((p > 0 && IsWordChar(text[p - 1])) || (end < text.size() && IsWordChar(text[end])))
                continue;
            declarations.push_back(
                kestrola::os::formatW(u"Const %s = %i", name.c_str(), list[i]["Value"].Get(0)));
            break;
        }
    }
    return declarations;
}

std::u16string CheckScriptConstants(const CVQVar& params, std::u16string text) {
    // The declarations are worked out once, before the loop changes text. Each new one lands below
    // the Const lines that already head the script, which keeps the list order.
    for (const std::u16string& declaration : ConstantDeclarations(params, text))
        text = InsertConstDeclaration(text, declaration);
    return text;
}

std::u16string FillMacroBody(const CVQVar& params, std::u16string body) {
    CVQVar variables = params["MACRO_VARIABLE"];
    // One pass over the macro's own text: a value goes in as typed, and is
    // never searched for placeholders itself.
    std::u16string filled;
    size_t from = 0;
    size_t scan = 0;
    for (;;) {
        const size_t open = body.find(u'[', scan);
        if (open == std::u16string::npos) break;
        const size_t close = body.find(u']', open + 1);
        const std::u16string inner =
            close == std::u16string::npos ? u"" : body.substr(open + 1, close - open - 1);
        // A bracket that turns out to be no placeholder moves scan but not from, so its text is
        // copied later with the rest. An unclosed bracket has an empty inner and goes the same
        // way.
        scan = open + 1;
        const size_t colon = inner.find(u':');
        if (colon == std::u16string::npos || colon == 0) continue;
        const std::u16string name = inner.substr(0, colon);
        std::vector<std::u16string> choices;
        SplitText(inner.substr(colon + 1), u";", choices);
        CVQVar variable = variables[kestrola::os::utf16ToCp1252(name).c_str()];
        // For "[dir:Left;Right]" SelectMacro stored "Left" under 0 and "Right" under 1, so an
        // INDEX of 1 gives "Right". With fewer than two choices the variable itself holds the
        // value.
        const std::u16string value =
            choices.size() < 2 ? NodeText(variable) : NodeText(variable[variable["INDEX"].Get(0)]);
        filled += body.substr(from, open - from);
        filled += value;
        from = scan = close + 1;
    }
    filled += body.substr(from);
    return filled;
}

CVQVar SelectedMacro(const CVQVar& params) {
    const int32_t selected = params["MACRO_INDEX"].Get(0);
    const int32_t categoryIndex = params["MACRO_CATEGORIES_INDEX"].Get(0);
    // Selection 0 means no category filter, so the position in MACRO_CATEGORIES is one less than
    // the selection.
    const std::string category =
        categoryIndex > 0 ? params["MACRO_CATEGORIES"][categoryIndex - 1].GetString().c_str() : "";
    CVQVar list = params["MACRO_LIST"];
    int32_t counter = 0;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (!category.empty() && category != list[i]["CATEGORY"].GetString().c_str()) continue;
        // counter moves only for macros that pass the filter: selected is a position within the
        // category, not within MACRO_LIST.
        if (counter++ == selected) return list[i];
    }
    // Reached when fewer macros pass the filter than selected asks for; the index then applies to
    // the unfiltered list.
    return list[selected];
}

void SelectMacro(const CVQVar& params) {
    const CVQVar macro = SelectedMacro(params);
    const std::u16string text = NodeText(macro["TEXT"]);
    // The old variables must go first, because the Exists() test below takes a name that is
    // present for a repeated placeholder.
    params["MACRO_VARIABLE"].Remove(1);
    params["MACRO_VARIABLES"].Remove(1);
    params["MACRO_DESCRIPTION"] = macro["Description"].GetString().c_str();
    CVQVar variables = params["MACRO_VARIABLES"];
    int32_t n = 0;
    size_t scan = 0;
    for (;;) {
        const size_t open = text.find(u'[', scan);
        if (open == std::u16string::npos) break;
        const size_t close = text.find(u']', open + 1);
        scan = open + 1;
        const std::u16string inner =
            close == std::u16string::npos ? u"" : text.substr(open + 1, close - open - 1);
        const size_t colon = inner.find(u':');
        if (colon == std::u16string::npos || colon == 0) continue;
        const std::string name = kestrola::os::utf16ToCp1252(inner.substr(0, colon));
        CVQVar variable = params["MACRO_VARIABLE"][name.c_str()];
        if (variable.Exists()) continue;
        // MACRO_VARIABLES lists the names in order of first appearance, MACRO_VARIABLE holds the
        // values by name. A name used twice keeps the choices of its first placeholder.
        variables[n++] = name.c_str();
        std::vector<std::u16string> choices;
        if (SplitText(inner.substr(colon + 1), u";", choices) >= 2) {
            for (size_t i = 0; i < choices.size(); ++i)
                variable[static_cast<int32_t>(i)] = kestrola::os::utf16ToCp1252(choices[i]).c_str();
        } else {
            variable = kestrola::os::utf16ToCp1252(inner.substr(colon + 1)).c_str();
        }
    }
}
