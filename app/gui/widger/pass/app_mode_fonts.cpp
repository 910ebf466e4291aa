// The four interface fonts: one face and size, normal and bold, each also underlined.
#include <algorithm>
#include <string>

#include "app/core/root.h"
#include "app/gui/widger/pass/gui_build_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace {

constexpr int32_t kDefaultSize = 12;
constexpr int32_t kSmallestSize = 8;
constexpr int32_t kLargestSize = 24;
constexpr int32_t kFaceChars = 31;
constexpr int32_t kProfileCall = 35;
constexpr uint32_t kDeleteFonts = 1;
constexpr uint32_t kBuildFonts = 2;
constexpr uint32_t kApplyFonts = 4;

std::u16string Text(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) {
        const CVQWString text = node.GetWString();
        return text.c_str() ? std::u16string(text.c_str()) : std::u16string();
    }
    const CVQString text = node.GetString();
    return text.c_str() ? kestrola::os::cp1252ToUtf16(text.c_str()) : std::u16string();
}

// No value, or a text (narrow or wide) with no characters.
bool IsEmpty(const CVQVar& node) {
    if (!node.Exists()) return true;
    const int32_t kind = node.GetKind() & VQ_KIND_MASK;
    if (kind == VQ_EMPTY || kind == VQ_BRANCH) return true;
    if (kind != VQ_TEXT && kind != VQ_WTEXT) return false;
    return Text(node).empty();
}

// A loaded profile that never had its data font replaces the old default pair.
void SetDataFontDefaults(const CVQVar& outlook, bool profileLoaded, bool& profileDone) {
    const CVQVar size = outlook["FontDataSize"];
    const CVQVar name = outlook["FontDataName"];
    if (profileLoaded && !profileDone) {
        profileDone = true;
        if (static_cast<int32_t>(size) == 12 && kestrola::os::equalsNoCase(Text(name), u"Times")) {
            size = 10;
            name = "Arial";
        } else {
            if (IsEmpty(size)) size = 10;
            if (IsEmpty(name)) name = "Arial";
        }
    }
    if (IsEmpty(size)) size = 12;
    if (IsEmpty(name)) name = "Times";
}

}  // namespace

HFONT CVQGuiBuild::MakeFont(const char16_t* face, int32_t height, int32_t weight, bool underline) {
    LOGFONTW font;
    font.lfHeight = -height;
    font.lfWeight = weight;
    font.lfUnderline = underline ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    for (int32_t i = 0; face && face[i] != 0 && i < kFaceChars; ++i) font.lfFaceName[i] = face[i];
    return kestrola::ui::CreateFontIndirectW(&font);
}

void CVQGuiBuild::SetupFonts(uint32_t flags, CVQStatus* ctx) {
    if (!ctx) ctx = m_Widger.Context(0);
    HFONT made[4] = {};
    if (flags & kBuildFonts) {
        const CVQVar outlook = (*ctx->m_pCurrVars)["Info"]["OutLook"];
        const CVQVar sizeNode = outlook["FontSize"];
        const CVQVar faceNode = outlook["FontName"];
        if (IsEmpty(sizeNode)) sizeNode = kDefaultSize;
        if (IsEmpty(faceNode)) faceNode = "MS Sans Serif";
        const bool profileLoaded = m_Widger.GeneralCall(kProfileCall, ctx) > 0;
        SetDataFontDefaults(outlook, profileLoaded, m_pState->profileFontsDone);
        const int32_t size =
            std::clamp(static_cast<int32_t>(sizeNode), kSmallestSize, kLargestSize);
        const std::u16string face = Text(faceNode);
        made[0] = MakeFont(face.c_str(), size, FW_NORMAL, false);
        made[1] = MakeFont(face.c_str(), size, FW_NORMAL, true);
        made[2] = MakeFont(face.c_str(), size, FW_BOLD, false);
        made[3] = MakeFont(face.c_str(), size, FW_BOLD, true);
    }
    if (flags & kBuildFonts) m_pState->ownsFonts = true;
    if (flags & (kDeleteFonts | kBuildFonts)) {
        for (int32_t i = 0; i < 4; ++i) {
            if ((flags & kDeleteFonts) && m_pState->fonts[i])
                kestrola::ui::DeleteObject(m_pState->fonts[i]);
            if ((flags & kDeleteFonts) || made[i]) m_pState->fonts[i] = made[i];
        }
    }
    if (flags & kApplyFonts) {
        for (CVQWid& widget : m_Table) {
            if (!widget.m_hWnd || !kestrola::ui::IsWindow(widget.m_hWnd)) continue;
            kestrola::ui::SendMessageW(widget.m_hWnd, WM_SETFONT,
                                       static_cast<WPARAM>(m_pState->fonts[0]), 0);
            widget.m_nSignature = -1;
        }
    }
}

int32_t CVQGuiBuild::LetterHeight() {
    auto& build = *m_pState;
    if (build.letterHeight > 0 && build.letterFont == m_pState->fonts[0]) return build.letterHeight;
    HDC dc = kestrola::ui::CreateCompatibleDC(0);
    HGDIOBJ old = m_pState->fonts[0] ? kestrola::ui::SelectObject(dc, m_pState->fonts[0]) : 0;
    SIZE extent{};
    kestrola::ui::GetTextExtentPoint32W(dc, u"A", 1, &extent);
    if (old) kestrola::ui::SelectObject(dc, old);
    kestrola::ui::DeleteDC(dc);
    build.letterFont = m_pState->fonts[0];
    build.letterHeight = extent.cy > 0 ? extent.cy : 13;
    return build.letterHeight;
}

VQGuiBuildState::~VQGuiBuildState() {
    if (!ownsFonts) return;
    for (HFONT font : fonts)
        if (font) kestrola::ui::DeleteObject(font);
}

HFONT CVQGuiBuild::Font(int32_t which) const {
    return m_pState->fonts[which & 3];
}

HFONT CVQGuiBuild::SmallFont() const {
    return m_pState->smallFont;
}

void CVQGuiBuild::SetFonts(HFONT normal, HFONT small) {
    m_pState->fonts[0] = normal;
    m_pState->smallFont = small;
}
