#include "platform/ui/font_dialog.h"

#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/application.h"

namespace kestrola::ui {

namespace {

// The screen's logical resolution, as the screen's device context reports it.
double ScreenDpi() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi > 0 ? std::floor(dpi) : 96.0;
}

}  // namespace

std::optional<LOGFONTW> RunFontDialog(const LOGFONTW& initial) {
    ensureApplication();
    const double dpi = ScreenDpi();
    const char16_t* end = std::find(initial.lfFaceName, initial.lfFaceName + 32, u'\0');
    QFont font(QString::fromStdU16String(std::u16string(initial.lfFaceName, end)));
    // A cell height (positive) is taken as the character height: the dialog
    // knows sizes of characters only.
    const int32_t pixels = std::abs(initial.lfHeight);
    if (pixels > 0) font.setPointSizeF(pixels * 72.0 / dpi);
    font.setWeight(initial.lfWeight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(initial.lfItalic != 0);
    font.setUnderline(initial.lfUnderline != 0);
    font.setStrikeOut(initial.lfStrikeOut != 0);

    QFontDialog dialog(font);
    dialog.setObjectName(QStringLiteral("fontDialog"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QFont chosen = dialog.selectedFont();
    LOGFONTW out = initial;
    const double points = chosen.pointSizeF() > 0 ? chosen.pointSizeF()
                                                  : chosen.pixelSize() * 72.0 / dpi;
    out.lfHeight = -static_cast<int32_t>(std::lround(points * dpi / 72.0));
    out.lfWeight = chosen.bold() ? 700 : 400;
    out.lfItalic = chosen.italic() ? 1 : 0;
    out.lfUnderline = chosen.underline() ? 1 : 0;
    out.lfStrikeOut = chosen.strikeOut() ? 1 : 0;
    const std::u16string face = chosen.family().left(31).toStdU16String();
    std::fill(std::begin(out.lfFaceName), std::end(out.lfFaceName), u'\0');
    std::copy(face.begin(), face.end(), out.lfFaceName);
    return out;
}

}  // namespace kestrola::ui
