/*
 * Runs Qt's modal colour picker for a request, converting COLORREF to QColor on the way in and
 * back on the way out. A preset answer held in a static short-circuits the picker, while the
 * placement callback still runs and its result is remembered.
 */
#include "platform/ui/colour_dialog.h"

#include <QColorDialog>

namespace kestrola::ui {

namespace {

// An empty outer optional means the real dialog runs; an engaged outer one holding an empty inner
// one stands for Cancel.
std::optional<std::optional<COLORREF>>& answerForTests() {
    static std::optional<std::optional<COLORREF>> answer;
    return answer;
}

POINT& lastPlace() {
    static POINT place{0, 0};
    return place;
}

QColor toQt(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF fromQt(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

}  // namespace

void setColourDialogAnswerForTests(std::optional<std::optional<COLORREF>> answer) {
    answerForTests() = answer;
}

POINT lastColourDialogPlaceForTests() {
    return lastPlace();
}

std::optional<COLORREF> RunColourDialog(const ColourDialogRequest& request) {
    if (answerForTests()) {
        if (request.place) lastPlace() = request.place(SIZE{300, 200});
        return *answerForTests();
    }
    QColorDialog dialog(toQt(request.initial));
    if (request.custom)
        for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, toQt((*request.custom)[i]));
    // The placement callback needs the final size, so the layout is settled before width and
    // height are read.
    dialog.adjustSize();
    if (request.place) {
        const POINT at = request.place(SIZE{dialog.width(), dialog.height()});
        lastPlace() = at;
        dialog.move(at.x, at.y);
    }
    const bool chosen = dialog.exec() == QDialog::Accepted;
    // Copied back before the Cancel check, so custom colours edited in a cancelled dialog still
    // reach the caller.
    if (request.custom)
        for (int i = 0; i < 16; ++i) (*request.custom)[i] = fromQt(QColorDialog::customColor(i));
    if (!chosen) return std::nullopt;
    return fromQt(dialog.selectedColor());
}

}  // namespace kestrola::ui
