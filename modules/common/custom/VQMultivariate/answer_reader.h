#pragma once
// Reading the engine's answers with bounds: every read stays inside the
// text, a number that is missing reads 0 (and consumes nothing), blanks
// (space, tab, line breaks) before a number are skipped.

#include <charconv>
#include <cstdint>
#include <string_view>

class CVQAnswerReader {
public:
    explicit CVQAnswerReader(std::string_view text) : m_Text(text) {}

    double Number() { return Read<double>(); }
    int32_t Integer() { return Read<int32_t>(); }
    // Skips n characters (never past the end).
    void Skip(size_t n = 1) { m_nPos = m_nPos + n < m_Text.size() ? m_nPos + n : m_Text.size(); }
    // Skips c when it comes next.
    bool SkipIf(char c) {
        if (m_nPos < m_Text.size() && m_Text[m_nPos] == c) {
            ++m_nPos;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return m_nPos >= m_Text.size(); }

    // The sized start of an XML answer: after `size="[` the row and column
    // counts, then the values right after the tag's end `]">`. 1 when the
    // size attribute is missing, 2 when the tag's end is, 0 on success.
    int32_t SizedStart(int32_t& rows, int32_t& columns) {
        rows = columns = 0;
        const size_t size = m_Text.find("size=\"[", m_nPos);
        if (size == std::string_view::npos) return 1;
        m_nPos = size + 7;
        rows = Integer();
        Skip();
        columns = Integer();
        const size_t end = m_Text.find("]\">", m_nPos);
        if (end == std::string_view::npos) return 2;
        m_nPos = end + 3;
        if (rows < 0) rows = 0;
        if (columns < 0) columns = 0;
        return 0;
    }

private:
    template <class T>
    T Read() {
        SkipBlanks();
        T value = 0;
        const char* first = m_Text.data() + m_nPos;
        const char* last = m_Text.data() + m_Text.size();
        if (first < last && *first == '+') ++first;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc()) return 0;
        m_nPos = static_cast<size_t>(end - m_Text.data());
        return value;
    }
    void SkipBlanks() {
        while (m_nPos < m_Text.size() && (m_Text[m_nPos] == ' ' || m_Text[m_nPos] == '\t' ||
                                          m_Text[m_nPos] == '\r' || m_Text[m_nPos] == '\n'))
            ++m_nPos;
    }
    std::string_view m_Text;
    size_t m_nPos = 0;
};
