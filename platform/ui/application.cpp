#include "platform/ui/application.h"

#include <atomic>
#include <clocale>

#include <QApplication>
#include <QThread>

#include "platform/ui/input_state.h"
#include "platform/ui/test_probe.h"

namespace kestrola::ui {

namespace {
std::atomic<int> forcedHeadless{-1};
}

void ensureApplication() {
    if (QCoreApplication::instance()) {
        StartInputTracking();
        return;
    }
    static int argc = 1;
    static char name[] = "Kestrola";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
    // Creating the application takes the user's locale from the environment,
    // decimal comma included; every number the program reads and writes
    // (files, settings, replies of instruments) keeps the point.
    std::setlocale(LC_NUMERIC, "C");
    startTestProbe();
    // Pointer and keys are known from the first event on.
    StartInputTracking();
}

bool hasApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool isGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool isHeadless() {
    int forced = forcedHeadless.load();
    if (forced >= 0) return forced != 0;
    if (!hasApplication()) return true;
    QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void setHeadless(bool headless) {
    forcedHeadless.store(headless ? 1 : 0);
}

}  // namespace kestrola::ui
