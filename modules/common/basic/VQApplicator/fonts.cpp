// The font settings of the display options: reset, refresh and the dialogs.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "modules/common/basic/VQApplicator/area_tools.h"
#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/pictures.h"
#include "platform/os/text.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_codes.h"

namespace {

// a * b / c rounded to the nearest integer (halves away from zero); -1 when
// c is 0 or the result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    // Two 32-bit factors always fit in a 64-bit product, so only the final result needs a range
    // check.
    const int64_t product = static_cast<int64_t>(a) * b;
    // Adding half the divisor before the truncating division gives the rounding: 10 * 96 / 72
    // becomes (960 + 36) / 72 = 13. Signs are split off first, as integer division truncates
    // towards zero.
    const int64_t half = std::abs(static_cast<int64_t>(c)) / 2;
    const int64_t rounded = (product >= 0) == (c > 0) ? (std::abs(product) + half) / std::abs(c)
                                                       : -((std::abs(product) + half) / std::abs(c));
    if (rounded < INT32_MIN || rounded > INT32_MAX) return -1;
    return static_cast<int32_t>(rounded);
}

// The text of a node as UTF-16: wide text is taken as it is, other kinds are read as a cp1252
// string and converted.
std::u16string WideText(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return node.GetWString().c_str();
    return kestrola::os::cp1252ToUtf16(node.GetString().c_str());
}

// The system font dialog on the font of the size and name nodes; false on Cancel.
bool ChooseFont(const CVQVar& sizeNode, const CVQVar& nameNode) {
    const int32_t dpi = kestrola::ui::ScreenPixelsPerInch();
    LOGFONTW font{};
    // Points become pixels, 72 points to the inch. The minus sign asks for a character height
    // rather than a cell height: 12 points at 96 dpi give -16.
    font.lfHeight = -MulDiv(static_cast<int32_t>(sizeNode), dpi, 72);
    font.lfWeight = 400;
    font.lfCharSet = 1;
    font.lfOutPrecision = 7;
    // The face name array has 32 places. Cutting at 31 leaves the last one at the zero set by the
    // initialiser, so the name stays terminated.
    const std::u16string face = WideText(nameNode).substr(0, 31);
    std::copy(face.begin(), face.end(), font.lfFaceName);
    const std::optional<LOGFONTW> chosen = kestrola::ui::RunFontDialog(font);
    if (!chosen) return false;
    // The search is bounded by the array, so a name that fills all 32 places is still read
    // correctly.
    const char16_t* end = std::find(chosen->lfFaceName, chosen->lfFaceName + 32, u'\0');
    nameNode = std::u16string(chosen->lfFaceName, end).c_str();
    // Back to points without the sign of the height: -16 at 96 dpi gives -12, stored as 12.
    sizeNode = std::abs(MulDiv(chosen->lfHeight, 72, dpi));
    return true;
}

}  // namespace

// Codes 0 and 1 run the dialog for the display and the data font, 3 and 4 reset them, and 2 only
// refreshes. Other codes do nothing and return 0.
int32_t CVQDataManager::OutLook(int32_t code, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    const CVQVar outlook = CurrentRoot(ctx)["Info"]["OutLook"];
    auto refresh = [&](int32_t mode) {
        if (root) root->RootCall(VQR_REFRESH, ctx, mode, 0, nullptr, nullptr, nullptr, nullptr);
    };
    switch (code) {
        case 0:
        case 1: {
            const bool data = code == 1;
            // On Cancel neither node has been written, so there is nothing to refresh.
            if (!ChooseFont(outlook[data ? "FontDataSize" : "FontSize"],
                            outlook[data ? "FontDataName" : "FontName"]))
                return E_FAIL;
            // Code 0 refreshes with mode 1 and code 1 with mode 2, the same modes the two resets
            // use.
            refresh(code + 1);
            return 0;
        }
        case 2:
            refresh(2);
            return 0;
        case 3:
            outlook["FontSize"] = 12;
            outlook["FontName"] = u"MS Sans Serif";
            refresh(1);
            return 0;
        case 4:
            outlook["FontDataSize"] = 12;
            outlook["FontDataName"] = u"Times";
            refresh(2);
            return 0;
        default:
            return 0;
    }
}

int32_t OutLookProc(void* object, int32_t code, int32_t, CVQStatus* ctx) {
    return static_cast<CVQDataManager*>(object)->OutLook(code, ctx);
}

int32_t SavePictureAsFileProc(void*, int32_t, int32_t, CVQStatus* ctx) {
    return SavePictureAsFile(ctx);
}
