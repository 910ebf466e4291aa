#pragma once
// The application object the tests' windows need, made once for the test
// program (another test may have made it already). It is never destroyed:
// at exit the module's own windows may still stand, and the application's
// destructor would tear them down after Qt's thread storage is gone.

#include <QApplication>
#include <QCoreApplication>

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "scripter_tests";
    static char* argv[] = {name, nullptr};
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
