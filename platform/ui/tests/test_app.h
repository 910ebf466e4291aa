#pragma once
// One QApplication for the whole test program (offscreen platform), and the
// wait for a window that a dialog's own event loop shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "platform/ui/application.h"

namespace kestrola::ui::testing {

inline void ensureApp() {
    ensureApplication();
}

// Runs `action` on the widget `ready` answers, once it answers one: polled
// on the event loop every 5 ms. After 10 s the test fails and every window
// is closed, so that the dialog waiting for it returns.
inline void whenReady(std::function<QWidget*()> ready, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, ready, action] {
        QWidget* widget = ready();
        if (!widget) {
            if (++*tries > 2000) {
                timer->stop();
                timer->deleteLater();
                ADD_FAILURE() << "the awaited window did not show";
                for (QWidget* top : QApplication::topLevelWidgets()) top->close();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        action(widget);
    });
    timer->start(5);
}

// The modal dialog named `name`, once it is shown.
inline QDialog* shownDialog(const char* name) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->objectName() == QLatin1String(name) && dialog->isVisible() ? dialog
                                                                                        : nullptr;
}

// Runs `action` on the modal dialog named `name` once it is shown.
inline void whenShown(const char* name, std::function<void(QDialog*)> action) {
    whenReady([name] { return shownDialog(name); },
              [action](QWidget* widget) { action(static_cast<QDialog*>(widget)); });
}

}  // namespace kestrola::ui::testing
