#pragma once
// CColorizer: the colour of every character of a script line, and the proper
// letter case of the keywords in it. Comments green, strings grey, keywords
// blue, the line of the last script error red, everything else black.

#include <cstdint>
#include <string>
#include <vector>

class CScripter;

using ColorRef = uint32_t;  // 0x00BBGGRR

class CColorizer {
public:
    static constexpr ColorRef kPlain = 0x000000;
    static constexpr ColorRef kComment = 0x007800;
    static constexpr ColorRef kError = 0x0000FF;
    static constexpr ColorRef kString = 0x808080;
    static constexpr ColorRef kKeyword = 0xA00000;

    virtual ~CColorizer() = default;
    void SetHost(const CScripter* host) { m_pHost = host; }
    virtual void LoadKeywords();
    virtual bool IsKeyword(const std::u16string& word) const;
    // Colours one line and, with a host, rewrites keywords in their proper case.
    virtual void ColorLine(int32_t index, std::u16string& text,
                           std::vector<ColorRef>& colours) const;
    void Canonicalize(std::u16string& word) const;

private:
    const CScripter* m_pHost = nullptr;
    int32_t m_bCaseInsensitive = 1;
    std::vector<std::u16string> m_List;      // upper-cased
    std::vector<std::u16string> m_Keywords;  // as written
};
