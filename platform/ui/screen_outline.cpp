#include "platform/ui/screen_outline.h"

#include <algorithm>
#include <array>

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

QColor colourOf(COLORREF c) {
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)),
                  static_cast<int>(GetBValue(c)));
}

QWidget* overlayWindow(QWidget* window) {
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAutoFillBackground(true);
    return window;
}

// The windows are made once and kept (the toolkit holds every top-level
// window until the end): the outline only moves and hides.
struct Outline {
    std::array<QPointer<QWidget>, 4> sides;
    QPointer<QLabel> note;
    RECT rect{};
    std::u16string text;
};

Outline& outline() {
    static Outline state;
    return state;
}

}  // namespace

void ShowScreenOutline(HWND window, COLORREF colour, const std::u16string& note, POINT noteAt,
                       COLORREF noteColour) {
    RECT r{};
    if (!isGuiThread() || !window || !IsWindow(window) || !GetWindowRect(window, &r)) {
        HideScreenOutline();
        return;
    }
    Outline& o = outline();
    const QColor line = colourOf(colour);
    // Top, bottom, left, right: one pixel wide, on the rectangle's edge.
    const std::array<QRect, 4> edges = {
        QRect(r.left, r.top, std::max(r.right - r.left, 1), 1),
        QRect(r.left, r.bottom - 1, std::max(r.right - r.left, 1), 1),
        QRect(r.left, r.top, 1, std::max(r.bottom - r.top, 1)),
        QRect(r.right - 1, r.top, 1, std::max(r.bottom - r.top, 1))};
    for (size_t i = 0; i < o.sides.size(); ++i) {
        if (!o.sides[i]) o.sides[i] = overlayWindow(new QWidget);
        QPalette palette = o.sides[i]->palette();
        palette.setColor(QPalette::Window, line);
        o.sides[i]->setPalette(palette);
        o.sides[i]->setGeometry(edges[i]);
        o.sides[i]->show();
        o.sides[i]->raise();
    }
    if (!o.note) o.note = static_cast<QLabel*>(overlayWindow(new QLabel));
    QPalette palette = o.note->palette();
    palette.setColor(QPalette::WindowText, colourOf(noteColour));
    o.note->setPalette(palette);
    o.note->setText(QString::fromStdU16String(note));
    o.note->adjustSize();
    o.note->move(noteAt.x, noteAt.y);
    o.note->setVisible(!note.empty());
    if (!note.empty()) o.note->raise();
    o.rect = r;
    o.text = note;
}

void HideScreenOutline() {
    Outline& o = outline();
    for (auto& side : o.sides)
        if (side) side->hide();
    if (o.note) o.note->hide();
    o.rect = RECT{};
    o.text.clear();
}

RECT ScreenOutlineRect() {
    return outline().rect;
}

std::u16string ScreenOutlineNote() {
    return outline().text;
}

}  // namespace kestrola::ui
