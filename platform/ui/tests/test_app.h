#pragma once
// One QApplication for the whole test program (offscreen platform), and the
// wait for a window that a dialog's own event loop shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

#include "platform/ui/application.h"

namespace kestrola::ui::testing {

inline void ensureApp() {
    ensureApplication();
}

// Asks `ready` for its widget at the next pass of the event loop and again
// after each window shows, hides or is (de)activated, the events that change
// which dialog is up; once it answers one, runs `action` on it and goes.
class ReadyWatch : public QObject {
public:
    ReadyWatch(std::function<QWidget*()> ready, std::function<void(QWidget*)> action)
        : m_Ready(std::move(ready)), m_Action(std::move(action)) {
        QCoreApplication::instance()->installEventFilter(this);
        Recheck();
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                if (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) Recheck();
                break;
            default:
                break;
        }
        return false;
    }

private:
    // After the event: the application's idea of the active dialog changes
    // once the event is handled.
    void Recheck() {
        if (m_bQueued || m_bDone) return;
        m_bQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_bQueued = false;
            Check();
        }, Qt::QueuedConnection);
    }
    void Check() {
        if (m_bDone) return;
        QWidget* widget = m_Ready();
        if (!widget) return;
        m_bDone = true;
        QCoreApplication::instance()->removeEventFilter(this);
        const std::function<void(QWidget*)> action = std::move(m_Action);
        deleteLater();
        action(widget);
    }

    std::function<QWidget*()> m_Ready;
    std::function<void(QWidget*)> m_Action;
    bool m_bQueued = false;
    bool m_bDone = false;
};

// Runs `action` on the widget `ready` answers, once it answers one (a
// dialog's own event loop shows it): waited for on the window events, not
// on a clock.
inline void whenReady(std::function<QWidget*()> ready, std::function<void(QWidget*)> action) {
    new ReadyWatch(std::move(ready), std::move(action));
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
