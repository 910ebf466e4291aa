#pragma once
// Layout helpers of the instrument and component dialogs: dialog units of
// the 8-point dialog font and controls placed by rectangle, as the dialogs'
// resources lay them out.

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include "platform/ui/window_object.h"

namespace kestrola::ui::dialog_layout {

// Dialog units of the 8-point dialog font (4 x 8 units per character cell of
// 6 x 13 pixels).
inline int dluX(int units) {
    return units * 6 / 4;
}
inline int dluY(int units) {
    return units * 13 / 8;
}
inline QRect dluRect(int x, int y, int w, int h) {
    return QRect(dluX(x), dluY(y), dluX(w), dluY(h));
}

template <typename Widget>
Widget* place(QWidget* parent, const char* name, QRect rect) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(rect);
    return widget;
}

inline QPushButton* button(QWidget* parent, const char* name, const char16_t* text, QRect rect) {
    auto* b = place<QPushButton>(parent, name, rect);
    b->setText(toQString(text));
    return b;
}

inline QLabel* label(QWidget* parent, const char* name, const char16_t* text, QRect rect,
                     Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = place<QLabel>(parent, name, rect);
    l->setText(toQString(text));
    l->setAlignment(align);
    l->setWordWrap(true);
    return l;
}

struct OkCancel {
    QPushButton* ok;
    QPushButton* cancel;
};

// The foot of a dialog laid out by layouts: "OK" (the default) and "Cancel"
// at the right of a row added to outer.
inline OkCancel addOkCancelRow(QWidget* dialog, QBoxLayout* outer) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    return {ok, cancel};
}

}  // namespace kestrola::ui::dialog_layout
