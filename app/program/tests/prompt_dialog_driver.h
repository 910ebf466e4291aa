#pragma once
// What the hardware dialogs' tests share: the program's hardware prompt
// installed for the test, clicks and shown windows, and a question asked on
// an instrument thread while the GUI thread drives the dialogs.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "app/program/hardware_prompt.h"
#include "hardware/testing/gui/drive_while_working.h"
#include "platform/ui/application.h"

namespace prompt_dialog_testing {

inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    const QPointF local(widget->rect().center()), global(widget->mapToGlobal(widget->rect().center()));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

inline QWidget* shown(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return widget;
    return nullptr;
}

class PromptDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        prompt = VQMakeHardwarePrompt({[] { return kestrola::ui::isGuiThread(); },
                                       [](std::function<void()> task) {
                                           QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
                                       },
                                       [] { return false; }});
        QVSetErrorPrompt(prompt.get());
    }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        prompt.reset();
    }
    // Runs `question` on an instrument thread while `drive` acts on the GUI
    // thread until the question returns.
    void ask(const std::function<void()>& question, const std::function<void()>& drive) {
        kestrola::hw::testing::driveWhileWorking(question, drive, std::chrono::seconds(20));
        QApplication::processEvents();
    }

    std::unique_ptr<CQVGuiErrorPrompt> prompt;
};

}  // namespace prompt_dialog_testing
