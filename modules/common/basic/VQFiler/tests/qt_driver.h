#pragma once
// Drives the toolkit's file dialogs from a test as a person would.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "filer_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Acts on the next file dialog once it is shown; gives up after 10 s.
inline void Drive(std::function<void(QFileDialog&)> act) {
    auto* timer = new QTimer(&App());
    auto tries = std::make_shared<int>(0);
    auto shown = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, tries, shown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            // Acts once the dialog has read its folder (it selects its
            // proposed name again when the folder arrives).
            if (dialog && dialog->isVisible() && ++*shown > 10) {
                timer->stop();
                timer->deleteLater();
                act(*dialog);
                return;
            }
        }
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

inline void ChooseFilter(QFileDialog& dialog, const QString& startsWith) {
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(startsWith, Qt::MatchStartsWith);
    ASSERT_GE(index, 0) << startsWith.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    emit combo->textActivated(combo->itemText(index));
}


// Types the name into the dialog's name field and presses OK.
inline void TypeAndAccept(QFileDialog& dialog, const QString& typed) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(typed);
    static_cast<QDialog&>(dialog).accept();
}
