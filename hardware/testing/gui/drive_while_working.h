#pragma once
// For the tests of dialogs that an instrument thread opens: the work runs on
// a worker thread while a timer drives the windows on the GUI thread. A
// timer drives, so it also runs inside the dialogs' own loops. Header only:
// Qt Widgets and GoogleTest come from the test that includes it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace kestrola::hw::testing {

// Runs `work` on a worker thread and calls `drive` on this (the GUI) thread
// every 10 ms until the work returns. Past `limit` the test fails and every
// window is closed, so a hang ends the test instead of the run.
inline void driveWhileWorking(const std::function<void()>& work, const std::function<void()>& drive,
                              std::chrono::seconds limit) {
    using namespace std::chrono_literals;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() < deadline) {
            drive();
            return;
        }
        ADD_FAILURE() << "dialogs left open";
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
    });
    driver.start(10);
    while (!done) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    driver.stop();
    worker.join();
}

}  // namespace kestrola::hw::testing
