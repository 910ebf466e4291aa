/*
 * Colours a script line in two passes and, when the host asks for case correction, rewrites its
 * keywords in place. The first pass marks the comment tail and the error line. The second walks
 * word by word, tracking quotes, and looks up each word outside a string. LoadKeywords has to run
 * first, since the lookups search the lists it fills.
 */
#include "colorizer.h"

#include <algorithm>

#include "script_runner.h"

namespace {

constexpr const char16_t* kKeywordText =
    u"Kestrola\nCall\nClass\nEnd\nConst\nDim\nDo\nLoop\nErase\nExecute\nExit\nFor\nTo\nNext\n"
    u"Each\nFunction\nIf\nThen\nElse\nOn\nError\nOption\nExplicit\nPrivate\nProperty\nGet\nLet\n"
    u"Set\nPublic\nRandomize\nReDim\nRem\nSelect\nCase\nSet\nSub\nWhile\nWith\n";

// Touches only a to z, so the length stays the same and accented letters keep their case.
std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return text;
}

bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

}  // namespace

void CColorizer::LoadKeywords() {
    std::u16string word;
    for (const char16_t* p = kKeywordText; *p; ++p) {
        if (*p == u'\r') continue;
        if (*p != u'\n') {
            word += *p;
            continue;
        }
        // A word is stored only when its line feed arrives, so the last entry of the keyword text
        // needs one too.
        m_Keywords.push_back(word);
        m_List.push_back(m_bCaseInsensitive ? Upper(word) : word);
        word.clear();
    }
}

bool CColorizer::IsKeyword(const std::u16string& word) const {
    const std::u16string key = m_bCaseInsensitive ? Upper(word) : word;
    return std::find(m_List.begin(), m_List.end(), key) != m_List.end();
}

// Ignores case whatever the flag says: "redim" becomes "ReDim". An unknown word stays as it is.
void CColorizer::Canonicalize(std::u16string& word) const {
    const std::u16string upper = Upper(word);
    for (const std::u16string& keyword : m_Keywords)
        if (Upper(keyword) == upper) word = keyword;
}

void CColorizer::ColorLine(int32_t index, std::u16string& text,
                           std::vector<ColorRef>& colours) const {
    if (text.empty()) {
        colours.clear();
        return;
    }
    const size_t n = text.size();
    colours.assign(n, kPlain);
    const bool errorLine = m_pHost && m_pHost->m_nErrorLine == index;
    ColorRef current = kPlain;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == u'\'') current = kComment;
        if (errorLine) current = kError;
        colours[i] = current;
    }
    const bool correct = m_pHost && m_pHost->m_bCaseCorrect;
    bool inString = false;
    size_t i = 0;
    while (i < n) {
        for (; i < n && !IsWordChar(text[i]); ++i) {
            if (text[i] == u'"') inString = !inString;
            if (text[i] == u'"' || inString) colours[i] = kString;
        }
        const size_t start = i;
        while (i < n && IsWordChar(text[i])) ++i;
        if (start == i) break;
        std::u16string word = text.substr(start, i - start);
        // Only plain characters take the colour. In "Dim x ' If" the first pass has coloured
        // indexes 6 to 9 as comment, so "If" stays green.
        auto paint = [&](ColorRef colour) {
            for (size_t k = start; k < i; ++k)
                if (colours[k] == kPlain) colours[k] = colour;
        };
        if (Upper(word) == u"REM") {
            std::fill(colours.begin() + static_cast<std::ptrdiff_t>(start), colours.end(),
                      kComment);
            if (correct) text.replace(start, 3, u"REM");
        } else if (inString) {
            paint(kString);
        } else if (IsKeyword(word)) {
            paint(kKeyword);
            if (correct) {
                Canonicalize(word);
                text.replace(start, word.size(), word);
            }
        } else if (m_pHost && CScripter::IsLangKeyWord(word)) {
            paint(kKeyword);
            // The equal length keeps one colour per character and leaves i valid for the rest of
            // the walk.
            if (correct && word.size() == i - start) text.replace(start, word.size(), word);
        }
    }
}
